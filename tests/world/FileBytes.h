#pragma once

#include "core/Types.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Whole files as bytes, for tests that write world files and saved games or damage them.
namespace KzTest
{
	typedef std::vector<Kz::uint8> Bytes;

	inline Bytes ReadBytes(const std::string& path)
	{
		std::ifstream stream(path, std::ios::binary);
		return (Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()));
	}

	// Makes the folders of the path first.
	inline void WriteBytes(const std::string& path, const Bytes& data)
	{
		std::filesystem::path folder = std::filesystem::path(path).parent_path();
		if (!folder.empty())
		{
			std::filesystem::create_directories(folder);
		}

		std::ofstream stream(path, std::ios::binary | std::ios::trunc);
		stream.write(reinterpret_cast<const char *>(data.data()), (std::streamsize) data.size());
	}
}
