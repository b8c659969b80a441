#pragma once

#include "core/Types.h"

#include <functional>
#include <string>
#include <vector>

namespace KzTools
{
	typedef std::vector<Kz::uint8> Bytes;

	// Whole files in and out for the command-line tools; false when the file cannot be read or written.
	bool ReadFileBytes(const std::string& path, Bytes& data);
	bool WriteFileBytes(const std::string& path, const Bytes& data);

	// Turns source text into the output file's bytes; false with error on failure.
	typedef std::function<bool (const std::string& source, Bytes& output, std::string& error)> SourceConverter;

	// The main function of a tool taking "source output", or several such pairs in one run (one process for
	// a folder of sources costs less than one each): reads, converts and writes each, reporting problems on
	// the error stream; returns the process's exit code (1 when any pair failed, 2 for a wrong command line).
	int RunSourceTool(int argc, char **argv, const char *usage, const SourceConverter& convert);
}
