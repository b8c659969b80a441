// kztexture: builds texture files from their readable sources (see TextureRecipe.h), one or more pairs a
// run; with --preview it writes each picture (the first face, rows as drawn) as a PNG instead.
#include "PngFile.h"
#include "TextureRecipe.h"
#include "ToolFile.h"

#include <cstdio>
#include <cstring>

namespace
{
	bool WriteTexture(const std::string& sourceName, const char *outputName, bool foreign, bool preview)
	{
		KzTools::Bytes source;
		if (!KzTools::ReadFileBytes(sourceName, source))
		{
			fprintf(stderr, "%s: cannot be read\n", sourceName.c_str());
			return (false);
		}

		size_t slash = sourceName.find_last_of('/');
		std::string folder = (slash == std::string::npos) ? std::string() : sourceName.substr(0, slash);
		KzTools::TextureDescription description;
		KzTools::TextureImage image;
		KzTools::Bytes file;
		std::string error;
		std::string text(source.begin(), source.end());
		if (preview)
		{
			// The picture as drawn, whatever order the file stores its rows in.
			text += "\norigin top\n";
			if ((!KzTools::ParseTextureRecipe(text, folder, description, image, error)) || (!KzTools::WritePngFile(outputName, image, error)))
			{
				fprintf(stderr, "%s: %s\n", sourceName.c_str(), error.c_str());
				return (false);
			}

			return (true);
		}

		if ((!KzTools::ParseTextureRecipe(text, folder, description, image, error)) || (!KzTools::WriteTextureFile(description, image, foreign, file, error)))
		{
			fprintf(stderr, "%s: %s\n", sourceName.c_str(), error.c_str());
			return (false);
		}

		if (!KzTools::WriteFileBytes(outputName, file))
		{
			fprintf(stderr, "%s: cannot be written\n", outputName);
			return (false);
		}

		return (true);
	}
}

int main(int argc, char **argv)
{
	bool foreign = ((argc > 1) && (strcmp(argv[1], "--foreign") == 0));
	bool preview = ((argc > 1) && (strcmp(argv[1], "--preview") == 0));
	return (KzTools::RunPairTool(argc, argv, 1 + (foreign || preview), "kztexture [--foreign | --preview] source.texture output.tex|output.png", [foreign, preview](const char *sourceName, const char *outputName)
	{
		return (WriteTexture(sourceName, outputName, foreign, preview));
	}));
}
