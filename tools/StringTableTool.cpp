// kzstrings: compiles a string-table source into a "str" resource.
#include "StringTableCompiler.h"
#include "ToolFile.h"

#include <cstdio>
#include <cstring>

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
	KzTools::Bytes source;
	if (!KzTools::ReadFileBytes(sourceName, source))
	{
		fprintf(stderr, "%s: cannot be read\n", sourceName);
		return (1);
	}

	KzTools::Bytes table;
	std::string error;
	if (!KzTools::CompileStringTable(std::string(source.begin(), source.end()), foreign, table, error))
	{
		fprintf(stderr, "%s: %s\n", sourceName, error.c_str());
		return (1);
	}

	if (!KzTools::WriteFileBytes(outputName, table))
	{
		fprintf(stderr, "%s: cannot be written\n", outputName);
		return (1);
	}

	return (0);
}
