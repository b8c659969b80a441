// kzfont: compiles font sources into "fnt" resources and their glyph textures, one or more triples a run: a
// bitmap glyph source (".glyphs") or a face of an installed font rendered by FreeType (".font").
#include "FontCompiler.h"
#include "FontRaster.h"
#include "ToolFile.h"

#include <cstdio>
#include <cstring>

namespace
{
	// Nothing is written until the source has been read, parsed and built in memory, so a source
	// with an error leaves both outputs as they were. The font is written before its texture.
	bool WriteFont(const char *sourceName, const char *fontName, const char *textureName, bool foreign)
	{
		KzTools::Bytes source;
		if (!KzTools::ReadFileBytes(sourceName, source))
		{
			fprintf(stderr, "%s: cannot be read\n", sourceName);
			return (false);
		}

		KzTools::FontSource font;
		KzTools::Bytes fontFile;
		KzTools::Bytes textureFile;
		std::string error;
		std::string text(source.begin(), source.end());
		std::string name(sourceName);
		// The ending picks the parser, by exact letter case. The name must be longer than the
		// ending, so a file called just ".font" is read as a glyph source.
		bool outline = ((name.size() > 5) && (name.compare(name.size() - 5, 5, ".font") == 0));
		KzTools::FontRecipe recipe;
		// Both routes fill the same FontSource, so BuildFont needs no case for either.
		// RasterizeFont runs only on a recipe that parsed.
		bool parsed = (outline) ? ((KzTools::ParseFontRecipe(text, recipe, error)) && (KzTools::RasterizeFont(recipe, font, error))) : KzTools::ParseFontSource(text, font, error);
		if ((!parsed) || (!KzTools::BuildFont(font, foreign, fontFile, textureFile, error)))
		{
			fprintf(stderr, "%s: %s\n", sourceName, error.c_str());
			return (false);
		}

		if (!KzTools::WriteFileBytes(fontName, fontFile))
		{
			fprintf(stderr, "%s: cannot be written\n", fontName);
			return (false);
		}

		if (!KzTools::WriteFileBytes(textureName, textureFile))
		{
			fprintf(stderr, "%s: cannot be written\n", textureName);
			return (false);
		}

		return (true);
	}
}

int main(int argc, char **argv)
{
	// As a number the flag is 0 or 1, so the first triple starts at argv[1] or, after "--foreign",
	// at argv[2].
	bool foreign = ((argc > 1) && (strcmp(argv[1], "--foreign") == 0));
	return (KzTools::RunGroupTool(argc, argv, 1 + foreign, 3, "kzfont [--foreign] source output.fnt output.tex [source output.fnt output.tex ...]", [foreign](char **group)
	{
		return (WriteFont(group[0], group[1], group[2], foreign));
	}));
}
