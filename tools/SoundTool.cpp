// kzsound: renders a sound from its readable source (see SoundRecipe.h) into a WAV file.
#include "SoundRecipe.h"
#include "ToolFile.h"

int main(int argc, char **argv)
{
	KzTools::StartSpeechHelper();
	return (KzTools::RunSourceTool(argc, argv, "kzsound source.sound output.wav", [](const std::string& source, KzTools::Bytes& output, std::string& error)
	{
		KzTools::SoundRecipe recipe;
		return ((KzTools::ParseSoundRecipe(source, recipe, error)) && (KzTools::WriteSoundFile(recipe, output, nullptr, error)));
	}));
}
