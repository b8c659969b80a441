#include "BenchRatio.h"
#include "core/Containers.h"
#include "core/Heap.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <list>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

using namespace Kz;

namespace
{
	// One step of an allocation trace: a request of size bytes into a slot, or (size 0) the release of the slot.
	struct TraceStep
	{
		int32		slot;
		uint32		size;
	};

	constexpr int32 kTraceSlots = 2048;

	// Mostly small objects, some buffers, a few blocks above a quarter of the main heap's page; about a third of
	// the slots live at any time, and every block is released by the end.
	const std::vector<TraceStep>& GetTrace(void)
	{
		static const std::vector<TraceStep> trace = []()
		{
			std::vector<TraceStep> steps;
			std::vector<bool> live(kTraceSlots, false);
			std::mt19937 random(2024);
			for (int32 a = 0; a < 100000; a++)
			{
				int32 slot = random() % kTraceSlots;
				if (live[slot])
				{
					steps.push_back({slot, 0});
					live[slot] = false;
					continue;
				}

				uint32 kind = random() % 1000;
				uint32 size = (kind < 800) ? 8 + random() % 120 : (kind < 990) ? 128 + random() % 2000 : 65537 + random() % 100000;
				steps.push_back({slot, size});
				live[slot] = true;
			}

			for (int32 slot = 0; slot < kTraceSlots; slot++)
			{
				if (live[slot])
				{
					steps.push_back({slot, 0});
				}
			}

			return (steps);
		}();

		return (trace);
	}

	// One pass over the trace: each step takes a block into its slot or releases the slot's block.
	template <class Allocator> void ReplayOnce(const std::vector<TraceStep>& trace, std::vector<void *>& slots, Allocator allocator)
	{
		for (const TraceStep& step : trace)
		{
			if (step.size != 0)
			{
				void *data = allocator.Allocate(step.size);
				static_cast<uint8 *>(data)[0] = 1;
				slots[step.slot] = data;
			}
			else
			{
				allocator.Release(slots[step.slot]);
			}
		}
	}

	template <class Allocator> void ReplayTrace(benchmark::State& state, Allocator allocator)
	{
		const std::vector<TraceStep>& trace = GetTrace();
		std::vector<void *> slots(kTraceSlots, nullptr);
		for (auto _ : state)
		{
			ReplayOnce(trace, slots, allocator);

			benchmark::ClobberMemory();
		}

		state.SetItemsProcessed(state.iterations() * int64(trace.size()));
	}

	struct EngineHeapAllocator
	{
		void *Allocate(uint32 size)
		{
			return (MemoryMgr::mainHeap.Allocate(size));
		}

		void Release(void *data)
		{
			Heap::Release(data);
		}
	};

	struct ProcessHeapAllocator
	{
		void *Allocate(uint32 size)
		{
			return (malloc(size));
		}

		void Release(void *data)
		{
			free(data);
		}
	};

	void BM_TraceEngineHeap(benchmark::State& state)
	{
		ReplayTrace(state, EngineHeapAllocator());
	}

	void BM_TraceMalloc(benchmark::State& state)
	{
		ReplayTrace(state, ProcessHeapAllocator());
	}

	BENCHMARK(BM_TraceEngineHeap)->Threads(1)->Threads(8)->UseRealTime();
	BENCHMARK(BM_TraceMalloc)->Threads(1)->Threads(8)->UseRealTime();

	// The trace on the main heap against the process heap, in turns on one thread.
	void BM_TraceVsMalloc(benchmark::State& state)
	{
		const std::vector<TraceStep>& trace = GetTrace();
		std::vector<void *> slots(kTraceSlots, nullptr);
		auto replay = [&](auto allocator) { ReplayOnce(trace, slots, allocator); };

		RatioTimer timer;
		for (auto _ : state)
		{
			timer.TimeProduct([&]() { replay(EngineHeapAllocator()); });
			timer.TimeBaseline([&]() { replay(ProcessHeapAllocator()); });
		}

		timer.Report(state);
	}

	BENCHMARK(BM_TraceVsMalloc);

	// Blocks of one size class that each thread's cache takes from the heap in refills, from a heap of small pages
	// whose own bin for the class holds many free blocks too small for it (kept apart by small blocks in use), as
	// a heap left fragmented by other sizes has. A refill must not cost more the more such blocks there are;
	// the process heap doing the same is the baseline.
	void BM_RefillOverFragmentsVsMalloc(benchmark::State& state)
	{
		constexpr int32 kRequestCount = 512;
		constexpr uint32 kRequestSize = 1088;
		Heap heap("Fragments", 8192);
		std::vector<void *> fragments;
		std::vector<void *> separators;
		for (int64 a = 0; a < state.range(0); a++)
		{
			fragments.push_back(heap.Allocate(1000));
			separators.push_back(heap.Allocate(16));
		}

		for (void *data : fragments)
		{
			Heap::Release(data);
		}

		Heap::FlushThreadCache();
		std::vector<void *> blocks(kRequestCount);
		RatioTimer timer;
		for (auto _ : state)
		{
			timer.TimeProduct([&]()
			{
				for (void *& data : blocks)
				{
					data = heap.Allocate(kRequestSize);
				}
			});

			for (void *data : blocks)
			{
				Heap::Release(data);
			}

			Heap::FlushThreadCache();
			timer.TimeBaseline([&]()
			{
				for (void *& data : blocks)
				{
					data = malloc(kRequestSize);
				}
			});

			for (void *data : blocks)
			{
				free(data);
			}
		}

		timer.Report(state);
		for (void *data : separators)
		{
			Heap::Release(data);
		}

		Heap::FlushThreadCache();
	}

	BENCHMARK(BM_RefillOverFragmentsVsMalloc)->Arg(16)->Arg(4096);

	constexpr int32 kContainerCount = 10000;

	// The container comparisons take their elements from the global new, as the standard containers take their
	// nodes, so that they measure the containers alone; the trace above compares the allocators.

	// Keys in a fixed shuffled order, so both sides of each comparison do the same work.
	const std::vector<uint32>& GetKeys(void)
	{
		static const std::vector<uint32> keys = []()
		{
			std::vector<uint32> values;
			std::mt19937 random(77);
			for (int32 a = 0; a < kContainerCount; a++)
			{
				values.push_back(random());
			}

			return (values);
		}();

		return (keys);
	}

	// The same work on a standard container: insert, find and erase every key.
	template <class Container> void BM_StdAssociative(benchmark::State& state)
	{
		const std::vector<uint32>& keys = GetKeys();
		for (auto _ : state)
		{
			Container container;
			for (uint32 key : keys)
			{
				container.emplace(key, key);
			}

			uint64 sum = 0;
			for (uint32 key : keys)
			{
				sum += container.find(key)->second;
			}

			benchmark::DoNotOptimize(sum);
			for (uint32 key : keys)
			{
				container.erase(key);
			}
		}

		state.SetItemsProcessed(state.iterations() * kContainerCount);
	}

	struct MapEntry : public MapElement<MapEntry>
	{
		uint32	key;
		uint32	value;

		MapEntry(uint32 k, uint32 v) : key(k), value(v) {}

		uint32 GetKey(void) const
		{
			return (key);
		}
	};

	// Insert every key, find every key, then remove every element.
	void BM_MapEngine(benchmark::State& state)
	{
		const std::vector<uint32>& keys = GetKeys();
		for (auto _ : state)
		{
			Map<MapEntry> map;
			for (uint32 key : keys)
			{
				MapEntry *entry = new MapEntry(key, key);
				if (!map.Insert(entry))
				{
					delete entry;
				}
			}

			uint64 sum = 0;
			for (uint32 key : keys)
			{
				sum += map.Find(key)->value;
			}

			benchmark::DoNotOptimize(sum);
			for (uint32 key : keys)
			{
				delete map.Find(key);
			}
		}

		state.SetItemsProcessed(state.iterations() * kContainerCount);
	}

	BENCHMARK(BM_MapEngine);
	BENCHMARK_TEMPLATE(BM_StdAssociative, std::map<uint32, uint32>);

	struct HashEntry : public HashTableElement<HashEntry>
	{
		uint32	key;
		uint32	value;

		HashEntry(uint32 k, uint32 v) : key(k), value(v) {}

		uint32 GetKey(void) const
		{
			return (key);
		}
	};

	uint32 HashKey(uint32 key)
	{
		return (key * 2654435761U);
	}

	// Insert every key (from 16 buckets, growing), find every key, then remove every element.
	void BM_HashEngine(benchmark::State& state)
	{
		const std::vector<uint32>& keys = GetKeys();
		for (auto _ : state)
		{
			HashTable<HashEntry> table(16, 1);
			for (uint32 key : keys)
			{
				if (!table.Find(key, HashKey(key)))
				{
					table.Insert(new HashEntry(key, key), HashKey(key));
				}
			}

			uint64 sum = 0;
			for (uint32 key : keys)
			{
				sum += table.Find(key, HashKey(key))->value;
			}

			benchmark::DoNotOptimize(sum);
			for (uint32 key : keys)
			{
				delete table.Find(key, HashKey(key));
			}
		}

		state.SetItemsProcessed(state.iterations() * kContainerCount);
	}

	BENCHMARK(BM_HashEngine);
	BENCHMARK_TEMPLATE(BM_StdAssociative, std::unordered_map<uint32, uint32>);

	struct ListEntry : public ListElement<ListEntry>
	{
		uint32	value;

		explicit ListEntry(uint32 v) : value(v) {}
	};

	// Append every value, walk the list, then remove the elements in a shuffled order.
	void BM_ListEngine(benchmark::State& state)
	{
		const std::vector<uint32>& keys = GetKeys();
		std::vector<ListEntry *> handles(kContainerCount);
		for (auto _ : state)
		{
			List<ListEntry> list;
			for (int32 a = 0; a < kContainerCount; a++)
			{
				handles[a] = new ListEntry(keys[a]);
				list.Append(handles[a]);
			}

			uint64 sum = 0;
			for (const ListEntry *entry = list.First(); entry; entry = entry->Next())
			{
				sum += entry->value;
			}

			benchmark::DoNotOptimize(sum);
			for (int32 a = 0; a < kContainerCount; a++)
			{
				delete handles[keys[a] % kContainerCount];
				handles[keys[a] % kContainerCount] = nullptr;
			}

			list.Purge();
		}

		state.SetItemsProcessed(state.iterations() * kContainerCount);
	}

	void BM_ListStd(benchmark::State& state)
	{
		const std::vector<uint32>& keys = GetKeys();
		std::vector<std::list<uint32>::iterator> handles(kContainerCount);
		std::vector<bool> present(kContainerCount);
		for (auto _ : state)
		{
			std::list<uint32> list;
			for (int32 a = 0; a < kContainerCount; a++)
			{
				handles[a] = list.insert(list.end(), keys[a]);
				present[a] = true;
			}

			uint64 sum = 0;
			for (uint32 value : list)
			{
				sum += value;
			}

			benchmark::DoNotOptimize(sum);
			for (int32 a = 0; a < kContainerCount; a++)
			{
				int32 index = keys[a] % kContainerCount;
				if (present[index])
				{
					list.erase(handles[index]);
					present[index] = false;
				}
			}
		}

		state.SetItemsProcessed(state.iterations() * kContainerCount);
	}

	BENCHMARK(BM_ListEngine);
	BENCHMARK(BM_ListStd);
}
