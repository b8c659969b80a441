#include "ToolFile.h"

#include <cstdio>
#include <fstream>
#include <iterator>

bool KzTools::ReadFileBytes(const std::string& path, Bytes& data)
{
	std::ifstream input(path, std::ios::binary);
	if (!input)
	{
		return (false);
	}

	data.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
	return (!input.bad());
}

bool KzTools::WriteFileBytes(const std::string& path, const Bytes& data)
{
	std::ofstream output(path, std::ios::binary | std::ios::trunc);
	output.write(reinterpret_cast<const char *>(data.data()), (std::streamsize) data.size());
	return (static_cast<bool>(output.flush()));
}

namespace
{
	int ConvertFile(const char *sourcePath, const char *outputPath, const KzTools::SourceConverter& convert)
	{
		KzTools::Bytes source;
		if (!KzTools::ReadFileBytes(sourcePath, source))
		{
			fprintf(stderr, "%s: cannot be read\n", sourcePath);
			return (1);
		}

		KzTools::Bytes output;
		std::string error;
		if (!convert(std::string(source.begin(), source.end()), output, error))
		{
			fprintf(stderr, "%s: %s\n", sourcePath, error.c_str());
			return (1);
		}

		if (!KzTools::WriteFileBytes(outputPath, output))
		{
			fprintf(stderr, "%s: cannot be written\n", outputPath);
			return (1);
		}

		return (0);
	}
}

int KzTools::RunSourceTool(int argc, char **argv, const char *usage, const SourceConverter& convert)
{
	if ((argc < 3) || ((argc & 1) == 0))
	{
		fprintf(stderr, "usage: %s [source output ...]\n", usage);
		return (2);
	}

	// Every pair is tried, so that one run reports every bad source.
	int result = 0;
	for (int a = 1; a + 1 < argc; a += 2)
	{
		if (ConvertFile(argv[a], argv[a + 1], convert) != 0)
		{
			result = 1;
		}
	}

	return (result);
}
