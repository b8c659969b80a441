// kzfont: compiles a font source into a "fnt" resource and its glyph texture: a bitmap glyph source
// (".glyphs") or a face of an installed font rendered by FreeType (".font").
#include "FontCompiler.h"
#include "FontRaster.h"
#include "ToolFile.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
	bool foreign = ((argc == 5) && (strcmp(argv[1], "--foreign") == 0));
	if (argc != 4 + foreign)
	{
		fprintf(stderr, "usage: kzfont [--foreign] source output.fnt output.tex\n");
		return (2);
	}

	const char *sourceName = argv[1 + foreign];
	const char *fontName = argv[2 + foreign];
	const char *textureName = argv[3 + foreign];
	KzTools::Bytes source;
	if (!KzTools::ReadFileBytes(sourceName, source))
	{
		fprintf(stderr, "%s: cannot be read\n", sourceName);
		return (1);
	}

	KzTools::FontSource font;
	KzTools::Bytes fontFile;
	KzTools::Bytes textureFile;
	std::string error;
	std::string text(source.begin(), source.end());
	std::string name(sourceName);
	bool outline = ((name.size() > 5) && (name.compare(name.size() - 5, 5, ".font") == 0));
	KzTools::FontRecipe recipe;
	bool parsed = (outline) ? ((KzTools::ParseFontRecipe(text, recipe, error)) && (KzTools::RasterizeFont(recipe, font, error))) : KzTools::ParseFontSource(text, font, error);
	if ((!parsed) || (!KzTools::BuildFont(font, foreign, fontFile, textureFile, error)))
	{
		fprintf(stderr, "%s: %s\n", sourceName, error.c_str());
		return (1);
	}

	if (!KzTools::WriteFileBytes(fontName, fontFile))
	{
		fprintf(stderr, "%s: cannot be written\n", fontName);
		return (1);
	}

	if (!KzTools::WriteFileBytes(textureName, textureFile))
	{
		fprintf(stderr, "%s: cannot be written\n", textureName);
		return (1);
	}

	return (0);
}
