// kzpack: packs every file below a folder into one pack file. "a/b/name.ext" becomes the resource
// "a/b/name" of type 'ext'.
#include "PackWriter.h"
#include "ToolFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

int main(int argc, char **argv)
{
	bool foreign = ((argc == 4) && (strcmp(argv[1], "--foreign") == 0));
	if (argc != 3 + foreign)
	{
		fprintf(stderr, "usage: kzpack [--foreign] output.pak folder\n");
		return (2);
	}

	KzTools::PrepareToolHeap();
	const char *outputName = argv[1 + foreign];
	fs::path folder = argv[2 + foreign];
	std::error_code code;
	std::vector<fs::path> files;
	for (fs::recursive_directory_iterator entry(folder, code), end; (!code) && (entry != end); entry.increment(code))
	{
		if (entry->is_regular_file())
		{
			files.push_back(entry->path());
		}
	}

	if (code)
	{
		fprintf(stderr, "%s: %s\n", folder.c_str(), code.message().c_str());
		return (1);
	}

	// Sorted, so that the same sources always give the same pack.
	std::sort(files.begin(), files.end());

	KzTools::PackWriter writer;
	std::string error;
	for (const fs::path& file : files)
	{
		fs::path relative = file.lexically_relative(folder);
		std::string extension = relative.extension().string();
		Kz::Type type = (extension.empty()) ? 0 : KzTools::MakeResourceType(extension.substr(1));
		if (type == 0)
		{
			fprintf(stderr, "%s: a resource file has a three-letter extension\n", file.c_str());
			return (1);
		}

		// Each file is read as the pack is written: a game's data is tens of megabytes, and holding all of it
		// at once costs more than reading it.
		if (!writer.AddResourceFile(relative.replace_extension().generic_string(), type, file.string(), error))
		{
			fprintf(stderr, "%s: %s\n", file.c_str(), error.c_str());
			return (1);
		}
	}

	if (!writer.WriteFile(outputName, foreign, error))
	{
		fprintf(stderr, "%s: %s\n", outputName, error.c_str());
		return (1);
	}

	return (0);
}
