// kztexture: builds a texture file from its readable source (see TextureRecipe.h); with --preview it
// writes the picture (the first face, rows as drawn) as a PNG instead.
#include "PngFile.h"
#include "TextureRecipe.h"
#include "ToolFile.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
	bool foreign = ((argc == 4) && (strcmp(argv[1], "--foreign") == 0));
	bool preview = ((argc == 4) && (strcmp(argv[1], "--preview") == 0));
	if (argc != 3 + (foreign || preview))
	{
		fprintf(stderr, "usage: kztexture [--foreign | --preview] source.texture output.tex|output.png\n");
		return (2);
	}

	std::string sourceName = argv[1 + (foreign || preview)];
	const char *outputName = argv[2 + (foreign || preview)];
	KzTools::Bytes source;
	if (!KzTools::ReadFileBytes(sourceName, source))
	{
		fprintf(stderr, "%s: cannot be read\n", sourceName.c_str());
		return (1);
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
			return (1);
		}

		return (0);
	}

	if ((!KzTools::ParseTextureRecipe(text, folder, description, image, error)) || (!KzTools::WriteTextureFile(description, image, foreign, file, error)))
	{
		fprintf(stderr, "%s: %s\n", sourceName.c_str(), error.c_str());
		return (1);
	}

	if (!KzTools::WriteFileBytes(outputName, file))
	{
		fprintf(stderr, "%s: cannot be written\n", outputName);
		return (1);
	}

	return (0);
}
