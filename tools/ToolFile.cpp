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

int KzTools::RunSourceTool(int argc, char **argv, const char *usage, const SourceConverter& convert)
{
	if (argc != 3)
	{
		fprintf(stderr, "usage: %s\n", usage);
		return (2);
	}

	Bytes source;
	if (!ReadFileBytes(argv[1], source))
	{
		fprintf(stderr, "%s: cannot be read\n", argv[1]);
		return (1);
	}

	Bytes output;
	std::string error;
	if (!convert(std::string(source.begin(), source.end()), output, error))
	{
		fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
		return (1);
	}

	if (!WriteFileBytes(argv[2], output))
	{
		fprintf(stderr, "%s: cannot be written\n", argv[2]);
		return (1);
	}

	return (0);
}
