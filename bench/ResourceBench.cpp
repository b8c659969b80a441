// Resource look-up (hit and miss) and loading many resources from one pack against the same bytes
// as loose files.
#include "core/PackFile.h"
#include "core/ResourceTypes.h"

#include "PackWriter.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace Kz;

namespace
{
	constexpr int32 kResourceCount = 256;
	constexpr uint32 kResourceSize = 4096;

	// The same name serves the pack entry and the loose path, so both catalogs answer to identical
	// requests. Index 17 gives "Bench/Group1/item17", since 17 % 8 is 1.
	std::string MakeName(int32 index)
	{
		return ("Bench/Group" + std::to_string(index % 8) + "/item" + std::to_string(index));
	}

	void WriteFile(const std::filesystem::path& path, const KzTools::Bytes& data)
	{
		std::filesystem::create_directories(path.parent_path());
		std::ofstream stream(path, std::ios::binary | std::ios::trunc);
		stream.write(reinterpret_cast<const char *>(data.data()), (std::streamsize) data.size());
	}

	// One folder with a pack of every resource, one with the same bytes as loose files, and a catalog on each.
	class BenchData
	{
		public:

			std::filesystem::path		folder;
			PackResourceCatalog			*packCatalog = nullptr;
			PackResourceCatalog			*looseCatalog = nullptr;

			BenchData()
			{
				// The process id keeps two runs at the same time apart, and the removal clears
				// what an earlier process with the same id may have left.
				folder = std::filesystem::temp_directory_path() / ("kz-resource-bench-" + std::to_string(getpid()));
				std::filesystem::remove_all(folder);

				KzTools::PackWriter writer;
				std::string error;
				for (int32 a = 0; a < kResourceCount; a++)
				{
					// With 256 resources, each one is filled with its own byte value, 0 to 255.
					KzTools::Bytes data(kResourceSize, (uint8) a);
					writer.AddResource(MakeName(a), ConfigResource::descriptor.GetType(), data, error);
					// A loose file carries its type as the extension, where the pack is given the
					// descriptor's type.
					WriteFile(folder / "Loose" / "Main" / (MakeName(a) + ".cfg"), data);
				}

				KzTools::Bytes pack;
				writer.Write(false, pack, error);
				WriteFile(folder / "Pack" / "Bench.pak", pack);

				Manager<ResourceMgr>::New();
				packCatalog = new PackResourceCatalog((folder.string() + "/Pack/").c_str());
				looseCatalog = new PackResourceCatalog((folder.string() + "/Loose/").c_str());
			}

			~BenchData()
			{
				// Teardown mirrors the constructor: the catalogs go before the manager they were
				// made under, and the folder goes last.
				delete packCatalog;
				delete looseCatalog;
				Manager<ResourceMgr>::Delete();
				std::filesystem::remove_all(folder);
			}
	};

	BenchData& GetBenchData(void)
	{
		// Built on the first call and shared by the benchmarks, which call this before their
		// loops, so writing the files is not timed.
		static BenchData data;
		return (data);
	}

	ResourceBase *Get(ResourceCatalog *catalog, const char *name)
	{
		return (ConfigResource::Get(name, 0, catalog));
	}

	void BM_LookupHit(benchmark::State& state)
	{
		ResourceCatalog *catalog = GetBenchData().packCatalog;
		std::string name = MakeName(17);
		// This extra reference keeps the resource loaded, so the Release in the loop never drops
		// the last one. Without it every pass would load the resource again and measure no hit.
		ResourceBase *held = Get(catalog, name.c_str());
		for (auto _ : state)
		{
			ResourceBase *const resource = Get(catalog, name.c_str());
			benchmark::DoNotOptimize(resource);
			resource->Release();
		}

		held->Release();
	}

	void BM_LookupMissInPack(benchmark::State& state)
	{
		ResourceCatalog *catalog = GetBenchData().packCatalog;
		for (auto _ : state)
		{
			// Group3 exists in both catalogs but the item does not, so the search fails on the
			// last part of the name. The result is null, with nothing to release.
			benchmark::DoNotOptimize(Get(catalog, "Bench/Group3/absent"));
		}
	}

	void BM_LookupMissInLooseFiles(benchmark::State& state)
	{
		ResourceCatalog *catalog = GetBenchData().looseCatalog;
		for (auto _ : state)
		{
			benchmark::DoNotOptimize(Get(catalog, "Bench/Group3/absent"));
		}
	}

	// "cfg" keeps no cache, so every pass loads every resource again.
	void LoadAll(benchmark::State& state, ResourceCatalog *catalog)
	{
		// The names are made ahead so that building strings stays out of the timing.
		std::string names[kResourceCount];
		for (int32 a = 0; a < kResourceCount; a++)
		{
			names[a] = MakeName(a);
		}

		for (auto _ : state)
		{
			for (int32 a = 0; a < kResourceCount; a++)
			{
				ResourceBase *resource = Get(catalog, names[a].c_str());
				if (!resource)
				{
					state.SkipWithError("a resource failed to load");
					return;
				}

				resource->Release();
			}
		}

		// One pass counts 256 items and 256 * 4096 = 1048576 bytes.
		state.SetItemsProcessed(state.iterations() * kResourceCount);
		state.SetBytesProcessed(state.iterations() * kResourceCount * (int64) kResourceSize);
	}

	void BM_LoadFromPack(benchmark::State& state)
	{
		LoadAll(state, GetBenchData().packCatalog);
	}

	void BM_LoadLooseFiles(benchmark::State& state)
	{
		LoadAll(state, GetBenchData().looseCatalog);
	}
}

BENCHMARK(BM_LookupHit);
BENCHMARK(BM_LookupMissInPack);
BENCHMARK(BM_LookupMissInLooseFiles);
BENCHMARK(BM_LoadFromPack);
BENCHMARK(BM_LoadLooseFiles);
