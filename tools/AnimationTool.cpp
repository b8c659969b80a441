// kzanim: builds an animation ("anm") from its readable source (see AnimationSource.h).
#include "AnimationSource.h"
#include "ToolFile.h"

int main(int argc, char **argv)
{
	return (KzTools::RunSourceTool(argc, argv, "kzanim source.anim output.anm", [](const std::string& source, KzTools::Bytes& output, std::string& error)
	{
		KzTools::AnimationSource animation;
		if (!KzTools::ParseAnimationSource(source, animation, error))
		{
			return (false);
		}

		output = KzTools::WriteAnimationFile(animation);
		return (true);
	}));
}
