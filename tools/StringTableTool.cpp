// kzstrings: compiles string-table sources into "str" resources, one or more pairs a run.
#include "StringTableCompiler.h"
#include "ToolFile.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
	// The option is recognised only as the first argument. Being a bool it adds 0 or 1 to the
	// index passed below, so that the pairs start after it.
	bool foreign = ((argc > 1) && (strcmp(argv[1], "--foreign") == 0));
	return (KzTools::RunPairTool(argc, argv, 1 + foreign, "kzstrings [--foreign] source output.str", [foreign](const char *sourceName, const char *outputName)
	{
		KzTools::Bytes source;
		if (!KzTools::ReadFileBytes(sourceName, source))
		{
			fprintf(stderr, "%s: cannot be read\n", sourceName);
			return (false);
		}

		KzTools::Bytes table;
		std::string error;
		// The table is built completely in memory before the output is written, so a source with
		// an error leaves an existing output file as it was.
		if (!KzTools::CompileStringTable(std::string(source.begin(), source.end()), foreign, table, error))
		{
			fprintf(stderr, "%s: %s\n", sourceName, error.c_str());
			return (false);
		}

		if (!KzTools::WriteFileBytes(outputName, table))
		{
			fprintf(stderr, "%s: cannot be written\n", outputName);
			return (false);
		}

		return (true);
	}));
}
