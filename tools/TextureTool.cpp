// kztexture: builds a texture file from its readable source (see TextureRecipe.h).
#include "TextureRecipe.h"
#include "ToolFile.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
	bool foreign = ((argc == 4) && (strcmp(argv[1], "--foreign") == 0));
	if (argc != 3 + foreign)
	{
		fprintf(stderr, "usage: kztexture [--foreign] source.texture output.tex\n");
		return (2);
	}

	std::string sourceName = argv[1 + foreign];
	const char *outputName = argv[2 + foreign];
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
	if ((!KzTools::ParseTextureRecipe(std::string(source.begin(), source.end()), folder, description, image, error)) || (!KzTools::WriteTextureFile(description, image, foreign, file, error)))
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
