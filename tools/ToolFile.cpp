#include "ToolFile.h"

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
