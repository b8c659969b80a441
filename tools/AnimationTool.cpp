// kzanim: builds an animation ("anm") from its readable source (see AnimationSource.h).
#include "AnimationSource.h"
#include "ToolFile.h"

#include <cstdio>

int main(int argc, char **argv)
{
	if (argc != 3)
	{
		fprintf(stderr, "usage: kzanim source.anim output.anm\n");
		return (2);
	}

	KzTools::Bytes source;
	if (!KzTools::ReadFileBytes(argv[1], source))
	{
		fprintf(stderr, "%s: cannot be read\n", argv[1]);
		return (1);
	}

	KzTools::AnimationSource animation;
	std::string error;
	if (!KzTools::ParseAnimationSource(std::string(source.begin(), source.end()), animation, error))
	{
		fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
		return (1);
	}

	if (!KzTools::WriteFileBytes(argv[2], KzTools::WriteAnimationFile(animation)))
	{
		fprintf(stderr, "%s: cannot be written\n", argv[2]);
		return (1);
	}

	return (0);
}
