// kzsound: renders a sound from its readable source (see SoundRecipe.h) into a WAV file.
#include "SoundRecipe.h"
#include "ToolFile.h"

#include <cstdio>

int main(int argc, char **argv)
{
	if (argc != 3)
	{
		fprintf(stderr, "usage: kzsound source.sound output.wav\n");
		return (2);
	}

	KzTools::Bytes source;
	if (!KzTools::ReadFileBytes(argv[1], source))
	{
		fprintf(stderr, "%s: cannot be read\n", argv[1]);
		return (1);
	}

	KzTools::SoundRecipe recipe;
	KzTools::Bytes file;
	std::string error;
	if ((!KzTools::ParseSoundRecipe(std::string(source.begin(), source.end()), recipe, error)) || (!KzTools::WriteSoundFile(recipe, file, nullptr, error)))
	{
		fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
		return (1);
	}

	if (!KzTools::WriteFileBytes(argv[2], file))
	{
		fprintf(stderr, "%s: cannot be written\n", argv[2]);
		return (1);
	}

	return (0);
}
