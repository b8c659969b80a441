#include "ToolFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <sys/mman.h>

bool KzTools::ReadFileBytes(const std::string& path, Bytes& data)
{
	std::ifstream input(path, std::ios::binary);
	if (!input)
	{
		return (false);
	}

	// A plain file is read in one piece: the pack tool reads tens of megabytes, and a character at a time
	// costs more than the rest of its work.
	std::error_code code;
	std::uintmax_t size = std::filesystem::file_size(path, code);
	if ((code) || (size > (std::uintmax_t) data.max_size()))
	{
		data.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
		return (!input.bad());
	}

	data.resize((size_t) size);
	input.read(reinterpret_cast<char *>(data.data()), (std::streamsize) size);
	data.resize((size_t) input.gcount());
	return (!input.bad());
}

bool KzTools::MakeParentFolders(const std::string& path)
{
	std::filesystem::path folder = std::filesystem::path(path).parent_path();
	std::error_code code;
	return ((folder.empty()) || (std::filesystem::create_directories(folder, code)) || (!code));
}

bool KzTools::WriteFileBytes(const std::string& path, const Bytes& data)
{
	std::ofstream output(path, std::ios::binary | std::ios::trunc);
	if ((!output) && (MakeParentFolders(path)))
	{
		output.clear();
		output.open(path, std::ios::binary | std::ios::trunc);
	}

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
	return (RunPairTool(argc, argv, 1, usage, [&convert](const char *sourcePath, const char *outputPath)
	{
		return (ConvertFile(sourcePath, outputPath, convert) == 0);
	}));
}

void KzTools::PrepareToolHeap(void)
{
	static bool prepared = false;
	if (prepared)
	{
		return;
	}

	prepared = true;

	// Freed memory stays with the process for the next source: a batch makes buffers of the same sizes source
	// after source, and each page fresh from the system costs a fault.
	mallopt(M_MMAP_THRESHOLD, 256 << 20);
	mallopt(M_TRIM_THRESHOLD, 1 << 30);

	// The heap's first 64 MB in large pages: a page fault costs most on a virtual machine, and more when the
	// build's jobs take theirs at once; the city's world touches some 50 MB, and the speech helper leaves what
	// each text allocates behind. Untouched pages take no memory.
	constexpr size_t kHeapReserve = 64 << 20;
	constexpr uintptr_t kLargePage = 2 << 20;
	void *block = malloc(kHeapReserve);
	if (block)
	{
		uintptr_t start = ((uintptr_t) block + kLargePage - 1) & ~(kLargePage - 1);
		uintptr_t end = ((uintptr_t) block + kHeapReserve) & ~(kLargePage - 1);
		if (end > start)
		{
			madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
		}

		free(block);
	}
}

int KzTools::RunPairTool(int argc, char **argv, int first, const char *usage, const PairConverter& convert)
{
	std::string pairUsage = std::string(usage) + " [source output ...]";
	return (RunGroupTool(argc, argv, first, 2, pairUsage.c_str(), [&convert](char **pair)
	{
		return (convert(pair[0], pair[1]));
	}));
}

int KzTools::RunGroupTool(int argc, char **argv, int first, int groupSize, const char *usage, const GroupConverter& convert)
{
	if ((first < 1) || (groupSize < 1) || (argc < first + groupSize) || ((argc - first) % groupSize != 0))
	{
		fprintf(stderr, "usage: %s\n", usage);
		return (2);
	}

	PrepareToolHeap();

	// Every group is tried, so that one run reports every bad source.
	int result = 0;
	for (int a = first; a + groupSize <= argc; a += groupSize)
	{
		if (!convert(argv + a))
		{
			result = 1;
		}
	}

	return (result);
}
