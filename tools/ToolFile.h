#pragma once

#include "core/Types.h"

#include <functional>
#include <string>
#include <vector>

namespace KzTools
{
	typedef std::vector<Kz::uint8> Bytes;

	// Whole files in and out for the command-line tools; false when the file cannot be read or written.
	// Writing makes the file's folder when it is missing, so that the data build needs no step of its own
	// for each folder.
	bool ReadFileBytes(const std::string& path, Bytes& data);
	bool WriteFileBytes(const std::string& path, const Bytes& data);

	// Makes the folders above a file that is written some other way; false when they cannot be made.
	bool MakeParentFolders(const std::string& path);

	// Sets up a tool's heap for work in batches: freed memory stays with the process, and the first 64 MB come
	// in large pages. Once a process (a child forked after it has it too); the pair tools call it themselves.
	void PrepareToolHeap(void);

	// Turns source text into the output file's bytes; false with error on failure.
	typedef std::function<bool (const std::string& source, Bytes& output, std::string& error)> SourceConverter;

	// The main function of a tool taking "source output", or several such pairs in one run (one process for
	// a folder of sources costs less than one each): reads, converts and writes each, reporting problems on
	// the error stream; returns the process's exit code (1 when any pair failed, 2 for a wrong command line).
	int RunSourceTool(int argc, char **argv, const char *usage, const SourceConverter& convert);

	// One pair of a tool that reads and writes its files itself: false when it failed, having reported why on
	// the error stream.
	typedef std::function<bool (const char *sourcePath, const char *outputPath)> PairConverter;

	// The same for the pairs from argv[first] on, for tools with options before them or that write their
	// output some other way.
	int RunPairTool(int argc, char **argv, int first, const char *usage, const PairConverter& convert);

	// The same for groups of a given size (a source and its outputs) from argv[first] on; usage is printed
	// whole when the arguments do not make whole groups.
	typedef std::function<bool (char **group)> GroupConverter;
	int RunGroupTool(int argc, char **argv, int first, int groupSize, const char *usage, const GroupConverter& convert);
}
