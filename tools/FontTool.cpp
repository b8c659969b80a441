// kzfont: compiles font sources into "fnt" resources and their glyph textures, one or more triples a run: a
// bitmap glyph source (".glyphs") or a face of an installed font rendered by FreeType (".font").
#include "FontCompiler.h"
#include "FontRaster.h"
#include "ToolFile.h"

#include <cstdio>
#include <cstring>

namespace
{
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
		bool outline = ((name.size() > 5) && (name.compare(name.size() - 5, 5, ".font") == 0));
		KzTools::FontRecipe recipe;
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
	bool foreign = ((argc > 1) && (strcmp(argv[1], "--foreign") == 0));
	int first = 1 + foreign;
	if ((argc < first + 3) || ((argc - first) % 3 != 0))
	{
		fprintf(stderr, "usage: kzfont [--foreign] source output.fnt output.tex [source output.fnt output.tex ...]\n");
		return (2);
	}

	KzTools::PrepareToolHeap();

	// Every triple is tried, so that one run reports every bad source.
	int result = 0;
	for (int a = first; a + 2 < argc; a += 3)
	{
		if (!WriteFont(argv[a], argv[a + 1], argv[a + 2], foreign))
		{
			result = 1;
		}
	}

	return (result);
}
