#pragma once

#include "core/Types.h"

#include <string>
#include <vector>

namespace KzTools
{
	typedef std::vector<Kz::uint8> Bytes;

	// Whole files in and out for the command-line tools; false when the file cannot be read or written.
	bool ReadFileBytes(const std::string& path, Bytes& data);
	bool WriteFileBytes(const std::string& path, const Bytes& data);
}
