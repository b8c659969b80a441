// kzstrings: compiles a string-table source into a "str" resource.
#include "StringTableCompiler.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

int main(int argc, char **argv)
{
	bool foreign = ((argc == 4) && (strcmp(argv[1], "--foreign") == 0));
	if (argc != 3 + foreign)
	{
		fprintf(stderr, "usage: kzstrings [--foreign] source output.str\n");
		return (2);
	}

	const char *sourceName = argv[1 + foreign];
	const char *outputName = argv[2 + foreign];
	std::ifstream input(sourceName, std::ios::binary);
	if (!input)
	{
		fprintf(stderr, "%s: cannot be read\n", sourceName);
		return (1);
	}

	std::string source((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
	KzTools::Bytes table;
	std::string error;
	if (!KzTools::CompileStringTable(source, foreign, table, error))
	{
		fprintf(stderr, "%s: %s\n", sourceName, error.c_str());
		return (1);
	}

	std::ofstream output(outputName, std::ios::binary | std::ios::trunc);
	output.write(reinterpret_cast<const char *>(table.data()), (std::streamsize) table.size());
	if (!output.flush())
	{
		fprintf(stderr, "%s: cannot be written\n", outputName);
		return (1);
	}

	return (0);
}
