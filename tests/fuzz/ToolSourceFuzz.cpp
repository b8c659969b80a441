// libFuzzer target: the content tools' source readers. The first byte chooses the kind of the text that
// follows: a world or model source, a texture recipe, a sound recipe, a font recipe, a glyph font or an
// animation source. What a reader refuses must name its line ("line N: ..."); what it takes goes on through the
// tool's writer, and an animation file it writes must pass the engine's reader.
#include "AnimationSource.h"
#include "FontCompiler.h"
#include "FontRaster.h"
#include "SoundRecipe.h"
#include "TextureRecipe.h"
#include "TextureWriter.h"
#include "WorldSource.h"
#include "application/GameApplication.h"
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "world/Animation.h"
#include "world/WorldMgr.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Kz;
using namespace KzTools;

namespace
{
	void CheckRefusal(bool taken, const std::string& error, const std::string& text)
	{
		if ((!taken) && (error.compare(0, 5, "line ") != 0))
		{
			fprintf(stderr, "a refusal without its line: \"%s\" for:\n%s\n", error.c_str(), text.c_str());
			abort();
		}
	}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	setenv("KZ_NO_MESSAGEBOX", "1", 0);
	if ((Manager<Engine>::New() != kEngineOkay) || (Manager<ResourceMgr>::New() != kEngineOkay) || (Manager<WorldMgr>::New() != kEngineOkay) || (!GameApplication::NewKindsOnly()))
	{
		abort();
	}

	return (0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8 *data, size_t size)
{
	if ((size < 1) || (size > 0x10000))
	{
		return (0);
	}

	std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
	std::string error;
	switch (data[0] % 6)
	{
		case 0:
		{
			Node *root = BuildWorldSource(text, error);
			CheckRefusal(root != nullptr, error, text);
			delete root;
			break;
		}

		case 1:
		{
			TextureDescription description;
			TextureImage image;
			bool taken = ParseTextureRecipe(text, KZ_SOURCE_DIR "/Data-source/Game/texture/city", description, image, error);
			CheckRefusal(taken, error, text);
			Bytes file;
			if (taken)
			{
				WriteTextureFile(description, image, false, file, error);
			}

			break;
		}

		case 2:
		{
			SoundRecipe recipe;
			bool taken = ParseSoundRecipe(text, recipe, error);
			CheckRefusal(taken, error, text);

			// Speech runs the synthesizer in a process of its own: too slow for every input.
			bool speech = false;
			for (const SoundLayer& layer : recipe.layers)
			{
				speech |= (layer.source == 3);
			}

			Bytes file;
			if ((taken) && (!speech))
			{
				WriteSoundFile(recipe, file, nullptr, error);
			}

			break;
		}

		case 3:
		{
			FontRecipe recipe;
			CheckRefusal(ParseFontRecipe(text, recipe, error), error, text);
			break;
		}

		case 4:
		{
			FontSource font;
			bool taken = ParseFontSource(text, font, error);
			CheckRefusal(taken, error, text);
			Bytes fontFile;
			Bytes textureFile;
			if (taken)
			{
				BuildFont(font, false, fontFile, textureFile, error);
			}

			break;
		}

		case 5:
		{
			AnimationSource source;
			bool taken = ParseAnimationSource(text, source, error);
			CheckRefusal(taken, error, text);
			if (taken)
			{
				Bytes file = WriteAnimationFile(source);
				if (AnimationResource::ConvertAnimation(file.data(), (uint32) file.size()) != kEngineOkay)
				{
					fprintf(stderr, "the engine refuses the animation written from:\n%s\n", text.c_str());
					abort();
				}
			}

			break;
		}
	}

	return (0);
}
