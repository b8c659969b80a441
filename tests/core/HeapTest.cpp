#include "core/Application.h"
#include "core/Heap.h"
#include "core/HeapRequests.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Kz;

namespace
{
	class PooledThing : public Memory<PooledThing>
	{
		public:

			int32	value[10] = {};
	};

	class PlainThing : public MainMemory
	{
		public:

			int32	value[6] = {};
	};

	// Allocates during static initialisation: the heaps must already be usable, whatever the order of construction.
	struct EarlyUser
	{
		void		*mainBlock;
		PooledThing	*thing;

		EarlyUser()
		{
			mainBlock = MemoryMgr::mainHeap.Allocate(100);
			thing = new PooledThing;
		}
	};

	EarlyUser earlyUser;

	// Constant-initialised, like the engine's heaps; it joins the heap list at its first request.
	constinit Heap lateListedHeap("LateListed", 4096);

	MemBlockHeader *HeaderOf(void *data)
	{
		return (MemBlockHeader::GetHeader(data));
	}

	// The block that follows a page block in memory: its header starts right after the data.
	MemBlockHeader *NextInMemory(void *data)
	{
		return (reinterpret_cast<MemBlockHeader *>(static_cast<uint8 *>(data) + HeaderOf(data)->capacity));
	}

	std::vector<std::string> HeapNames(void)
	{
		std::vector<std::string> names;
		for (const Heap *heap = Heap::GetFirstHeap(); heap; heap = heap->GetNextHeap())
		{
			names.emplace_back(heap->GetHeapName());
		}

		return (names);
	}
}

namespace Kz
{
	template <> constinit Heap Memory<PooledThing>::heap("PooledThing", 4096);
}

TEST(HeapTest, CntlzAndBinsFollowTheSizeClasses)
{
	struct CntlzCase { uint32 value; int32 expect; };
	const CntlzCase cntlzCases[] = {{0, 32}, {1, 31}, {0xFFFF, 16}, {0x10000, 15}, {0x80000000U, 0}};
	for (const CntlzCase& c : cntlzCases)
	{
		EXPECT_EQ(Cntlz(c.value), c.expect) << c.value;
	}

	struct BinCase { machine_size value; int32 expect; };
	const BinCase binCases[] = {{0, 0}, {31, 0}, {32, 1}, {63, 1}, {64, 2}, {80, 2}, {511, 4}, {512, 5}, {65535, 11}, {65536, 12}, {1 << 24, 12}};
	for (const BinCase& c : binCases)
	{
		EXPECT_EQ(Heap::GetBin(c.value), c.expect) << c.value;
	}
}

TEST(HeapTest, QuarterPageComesFromAPageAndOneByteMoreIsLarge)
{
	Heap heap("Quarter", 4096);
	ASSERT_EQ(heap.GetLargeThreshold(), 1024U);

	void *quarter = heap.Allocate(1024);
	void *large = heap.Allocate(1025);
	ASSERT_TRUE((quarter) && (large));

	EXPECT_EQ(HeaderOf(quarter)->flags, uint32(kMemBlockInUse));
	EXPECT_EQ(HeaderOf(quarter)->capacity, 1024U);
	EXPECT_EQ(HeaderOf(large)->flags, uint32(kMemBlockInUse | kMemBlockLarge));
	EXPECT_EQ(HeaderOf(large)->capacity, 1040U);
	EXPECT_EQ(reinterpret_cast<uintptr>(large) % kHeapAlignment, 0U);

	// Large blocks take no page and do not count as bytes in use.
	EXPECT_EQ(heap.GetPageCount(), 1);
	EXPECT_EQ(heap.GetBytesInUse(), 1024);

	Heap::Release(large);
	Heap::Release(quarter);
	Heap::FlushThreadCache();
	EXPECT_EQ(heap.GetPageCount(), 0);
	EXPECT_EQ(heap.GetBytesInUse(), 0);
}

TEST(HeapTest, FirstRequestSplitsAFreshPageAndItsReleaseReturnsThePage)
{
	Heap heap("Fresh", 0x40000);
	void *data = heap.Allocate(1);
	ASSERT_TRUE(data);
	EXPECT_EQ(reinterpret_cast<uintptr>(data) % kHeapAlignment, 0U);
	EXPECT_EQ(HeaderOf(data)->size, 1U);
	EXPECT_EQ(HeaderOf(data)->capacity, 16U);

	MemBlockHeader *rest = NextInMemory(data);
	EXPECT_EQ(rest->flags, 0U);
	EXPECT_EQ(rest->capacity, 0x40000 - 16 - kHeapPageOverhead);
	EXPECT_EQ(heap.GetFirstFreeBlock(12), rest);
	EXPECT_EQ(heap.GetPageCount(), 1);

	Heap::Release(data);
	Heap::FlushThreadCache();
	EXPECT_EQ(heap.GetPageCount(), 0);
	EXPECT_EQ(heap.GetFirstPage(), nullptr);
	EXPECT_EQ(heap.GetFirstFreeBlock(12), nullptr);
}

TEST(HeapTest, ThreeNeighboursMergeInAnyReleaseOrder)
{
	const int32 orders[][3] = {{0, 2, 1}, {0, 1, 2}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
	for (const auto& order : orders)
	{
		Heap heap("Merge", 4096);
		void *before = heap.Allocate(16);
		void *block[3] = {heap.Allocate(100), heap.Allocate(200), heap.Allocate(300)};
		void *after = heap.Allocate(16);

		machine_size sum = 0;
		for (void *data : block)
		{
			sum += HeaderOf(data)->capacity;
		}

		// Each goes straight on to the heap, so that the heap merges them in this order.
		for (int32 index : order)
		{
			Heap::Release(block[index]);
			Heap::FlushThreadCache();
		}

		MemBlockHeader *merged = HeaderOf(block[0]);
		EXPECT_EQ(merged->flags, 0U) << order[0] << order[1] << order[2];
		EXPECT_EQ(merged->capacity, sum + 2 * kMemBlockHeaderSize) << order[0] << order[1] << order[2];
		EXPECT_EQ(heap.GetFirstFreeBlock(Heap::GetBin(merged->capacity)), merged);
		EXPECT_EQ(NextInMemory(block[0]), HeaderOf(after));

		Heap::Release(before);
		Heap::Release(after);
		Heap::FlushThreadCache();
		EXPECT_EQ(heap.GetPageCount(), 0);
	}
}

// A free block of capacity 320 in bin 4 and no larger free block: whether a request reuses it depends on room for
// the data and one more header, and the remainder is split off only when it is over 15 bytes.
TEST(HeapTest, OwnBinNeedsRoomForAHeaderAndSplitsOnlyRemaindersOverFifteen)
{
	struct FitCase { machine_size request; bool reuse; machine_size capacity; machine_size remainder; };
	const FitCase cases[] =
	{
		{320, false, 320, 0},		// capacity exactly the request: not chosen, a new page is made
		{256, true, 320, 0},		// a remainder of 0 stays inside the block
		{240, true, 240, 16},		// a remainder of 16 becomes a free block
	};

	for (const FitCase& c : cases)
	{
		Heap heap("Fit", 4096);
		void *freed = heap.Allocate(320);
		void *filler[3] = {heap.Allocate(1024), heap.Allocate(1024), heap.Allocate(1024)};

		// What is left of the page is too small for the request's bin walk, and no larger bin holds a block.
		MemBlockHeader *tail = NextInMemory(filler[2]);
		ASSERT_EQ(tail->capacity, 352U);
		Heap::Release(freed);
		Heap::FlushThreadCache();
		ASSERT_EQ(heap.GetFirstFreeBlock(4), HeaderOf(freed));

		void *data = heap.Allocate(c.request);
		EXPECT_EQ(data == freed, c.reuse) << c.request;
		EXPECT_EQ(heap.GetPageCount(), (c.reuse) ? 1 : 2) << c.request;
		EXPECT_EQ(HeaderOf(data)->capacity, c.capacity) << c.request;
		if (c.remainder != 0)
		{
			EXPECT_EQ(NextInMemory(data)->flags, 0U);
			EXPECT_EQ(NextInMemory(data)->capacity, c.remainder);
		}
		else if (c.reuse)
		{
			EXPECT_EQ(NextInMemory(data), HeaderOf(filler[0]));
		}

		Heap::Release(data);
		for (void *block : filler)
		{
			Heap::Release(block);
		}

		Heap::FlushThreadCache();
		EXPECT_EQ(heap.GetPageCount(), 0) << c.request;
	}
}

TEST(HeapTest, CallerFlagsAreKeptAndTheHeapsOwnBitsCannotBeForged)
{
	Heap heap("Flags", 4096);
	void *array = heap.Allocate(64, kMemBlockArray);
	void *forged = heap.Allocate(64, kMemBlockLarge);
	void *large = heap.Allocate(2000, kMemBlockArray);

	EXPECT_EQ(HeaderOf(array)->flags, uint32(kMemBlockArray | kMemBlockInUse));
	EXPECT_EQ(HeaderOf(forged)->flags, uint32(kMemBlockInUse));
	EXPECT_EQ(HeaderOf(large)->flags, uint32(kMemBlockArray | kMemBlockLarge | kMemBlockInUse));

	Heap::Release(array, true);
	Heap::Release(forged);
	Heap::Release(large, true);
	Heap::FlushThreadCache();
	EXPECT_EQ(heap.GetPageCount(), 0);
}

TEST(HeapTest, EveryRequestIsCountedWithItsSize)
{
	Heap heap("Counted", 4096);
	uint64 count = MemoryMgr::GetRequestCount();
	uint64 bytes = MemoryMgr::GetRequestBytes();

	void *small = heap.Allocate(10);
	void *large = heap.Allocate(5000);
	Heap::Release(small);
	Heap::Release(large);

	EXPECT_EQ(MemoryMgr::GetRequestCount() - count, 2U);
	EXPECT_EQ(MemoryMgr::GetRequestBytes() - bytes, 5010U);

	MemoryMgr::ResetRequestCounters();
	EXPECT_EQ(MemoryMgr::GetRequestCount(), 0U);
	EXPECT_EQ(MemoryMgr::GetRequestBytes(), 0U);
}

TEST(HeapTest, ARequestLimitFailsTheThreadsLaterRequestsOfEveryHeapAndCountsThem)
{
	Heap heap("Limited", 4096);
	uint64 failed = GetThreadFailedRequestCount();
	SetThreadRequestLimit(2);

	// Small, cached, large and class-heap requests are all counted against the limit.
	void *first = heap.Allocate(10);
	void *second = MemoryMgr::mainHeap.Allocate(5000);
	EXPECT_NE(first, nullptr);
	EXPECT_NE(second, nullptr);
	EXPECT_EQ(heap.Allocate(10), nullptr);
	EXPECT_EQ(MemoryMgr::mainHeap.Allocate(5000), nullptr);
	EXPECT_EQ(new PooledThing, nullptr);
	EXPECT_EQ(GetThreadFailedRequestCount() - failed, 3U);

	// Another thread keeps its memory.
	void *other = nullptr;
	std::thread([&] { other = heap.Allocate(10); }).join();
	EXPECT_NE(other, nullptr);

	// Releasing makes no room under the limit; lifting it does.
	Heap::Release(first);
	EXPECT_EQ(heap.Allocate(10), nullptr);
	SetThreadRequestLimit(-1);
	void *again = heap.Allocate(10);
	EXPECT_NE(again, nullptr);
	EXPECT_EQ(GetThreadFailedRequestCount() - failed, 4U);

	Heap::Release(second);
	Heap::Release(other);
	Heap::Release(again);
}

TEST(HeapTest, ReleasingABlockTwiceIsRefused)
{
	Heap heap("Twice", 4096);
	void *keep = heap.Allocate(32);
	void *twice = heap.Allocate(32);
	Heap::Release(twice);

#if defined(KZ_SANITIZE)
	EXPECT_DEATH(Heap::Release(twice), "not in use");
#else
	Heap::Release(twice);

	// A block linked into its bin twice would be handed out twice.
	void *first = heap.Allocate(32);
	void *second = heap.Allocate(32);
	EXPECT_NE(first, second);
	Heap::Release(first);
	Heap::Release(second);
#endif

	Heap::Release(keep);
	Heap::FlushThreadCache();
	EXPECT_EQ(heap.GetPageCount(), 0);
}

#if defined(__SANITIZE_ADDRESS__)

// Sanitizer builds keep exact bounds: the slack behind the data, the next header and released blocks are unaddressable.
TEST(HeapTest, SanitizerCatchesOverrunsAndUseAfterRelease)
{
	static Heap heap("Checked", 4096);
	for (machine_size size : {machine_size(20), machine_size(32), machine_size(3000)})
	{
		volatile uint8 *data = static_cast<uint8 *>(heap.Allocate(size));
		data[size - 1] = 1;
		EXPECT_DEATH(data[size] = 1, "AddressSanitizer") << size;
		EXPECT_DEATH(static_cast<void>(data[-int32(kMemBlockHeaderSize)]), "AddressSanitizer") << size;
		Heap::Release(const_cast<uint8 *>(data));
		if (size < heap.GetLargeThreshold())
		{
			EXPECT_DEATH(static_cast<void>(data[0]), "AddressSanitizer") << size;
		}
	}
}

#endif

TEST(HeapTest, EngineHeapsAreListedInOrderAndOthersJoinAtTheEnd)
{
	const char *const engineHeaps[] =
	{
		"MemoryMgr", "InputDevice", "MessageMgr", "Packing", "Sound", "ShaderData", "Process", "Bond", "Region",
		"PortalData", "MarkingEffect", "Script", "Contact", "GeometryVertex", "GeometryOctree", "Block", "TopoMesh"
	};

	std::vector<std::string> names = HeapNames();
	ASSERT_GE(names.size(), 17U);
	for (int32 a = 0; a < 17; a++)
	{
		EXPECT_EQ(names[a], engineHeaps[a]);
	}

	EXPECT_EQ(Memory<Sound>::heap.GetPageSize(), 51216U);
	EXPECT_EQ(Memory<ObjectLink>::heap.GetPageSize(), 4112U);
	EXPECT_EQ(MemoryMgr::mainHeap.GetPageSize(), 0x40000U);

	// Other heaps are listed from their first request (this one's came before main) until they are destroyed.
	EXPECT_NE(std::find(names.begin(), names.end(), "PooledThing"), names.end());
	EXPECT_EQ(std::find(names.begin(), names.end(), "LateListed"), names.end());
	Heap::Release(lateListedHeap.Allocate(8));
	{
		Heap local("Local", 4096);
		Heap::Release(local.Allocate(8));
		names = HeapNames();
		EXPECT_EQ(names.back(), "Local");
		EXPECT_NE(std::find(names.begin(), names.end(), "LateListed"), names.end());
	}

	names = HeapNames();
	EXPECT_EQ(std::find(names.begin(), names.end(), "Local"), names.end());
}

TEST(HeapTest, StaticConstructorsAllocateBeforeMain)
{
	ASSERT_TRUE(earlyUser.mainBlock);
	ASSERT_TRUE(earlyUser.thing);
	EXPECT_EQ(HeaderOf(earlyUser.mainBlock)->size, 100U);
	EXPECT_EQ(HeaderOf(earlyUser.thing)->size, sizeof(PooledThing));
}

TEST(HeapTest, ClassesTakeTheirObjectsFromTheirOwnHeap)
{
	int64 pooled = Memory<PooledThing>::heap.GetBytesInUse();
	int64 main = MemoryMgr::mainHeap.GetBytesInUse();

	PooledThing *thing = new PooledThing;
	PooledThing *things = new PooledThing[3];
	PlainThing *plain = new PlainThing;
	Application *application = new Application;
	EXPECT_EQ(HeaderOf(things)->flags, uint32(kMemBlockArray | kMemBlockInUse));

	EXPECT_EQ(Memory<PooledThing>::heap.GetBytesInUse() - pooled, int64(sizeof(PooledThing) * 4));
	EXPECT_EQ(MemoryMgr::mainHeap.GetBytesInUse() - main, int64(sizeof(PlainThing) + sizeof(Application)));

	alignas(16) uint8 buffer[sizeof(PooledThing)];
	PooledThing *placed = new (buffer) PooledThing;
	EXPECT_EQ(static_cast<void *>(placed), buffer);

	delete application;
	delete plain;
	delete[] things;
	delete thing;
	EXPECT_EQ(Memory<PooledThing>::heap.GetBytesInUse(), pooled);
	EXPECT_EQ(MemoryMgr::mainHeap.GetBytesInUse(), main);

	{
		MemoryBlock block(200);
		ASSERT_TRUE(block.GetData());
		EXPECT_EQ(HeaderOf(block.GetData())->flags, uint32(kMemBlockArray | kMemBlockInUse));
		EXPECT_EQ(MemoryMgr::mainHeap.GetBytesInUse() - main, 200);
	}

	EXPECT_EQ(MemoryMgr::mainHeap.GetBytesInUse(), main);
}

TEST(HeapTest, ReleasedSmallBlocksWaitInTheThreadsCacheForTheSameCapacity)
{
	Heap heap("Cached", 0x40000);
	void *data = heap.Allocate(100);
	void *neighbour = heap.Allocate(100);
	Heap::Release(data);

	// Neither free in its page nor in use: a neighbour's release does not merge it, and a second release is refused.
	EXPECT_EQ(HeaderOf(data)->flags, uint32(kMemBlockCached));
	EXPECT_EQ(heap.GetBytesInUse(), 100);
	Heap::Release(neighbour);
	Heap::FlushThreadCache();
	EXPECT_EQ(heap.GetPageCount(), 0);

	data = heap.Allocate(100);
	Heap::Release(data);
	EXPECT_EQ(heap.Allocate(97), data);
	void *other = heap.Allocate(200);
	EXPECT_NE(other, data);
	Heap::Release(other);
	Heap::Release(data);

	// The cache is bounded: of many blocks released at once, the oldest go back to the heap, which gives back
	// the page that held them.
	Heap::FlushThreadCache();
	std::vector<void *> blocks;
	for (int32 a = 0; a < 1000; a++)
	{
		blocks.push_back(heap.Allocate(256));
	}

	ASSERT_EQ(heap.GetPageCount(), 2);
	for (void *block : blocks)
	{
		Heap::Release(block);
	}

	EXPECT_EQ(heap.GetPageCount(), 1);
	EXPECT_EQ(HeaderOf(blocks.back())->flags, uint32(kMemBlockCached));
	EXPECT_EQ(heap.GetBytesInUse(), 0);

	Heap::FlushThreadCache();
	EXPECT_EQ(heap.GetPageCount(), 0);
}

TEST(HeapTest, AnEndingThreadGivesItsCacheAndCountsBack)
{
	Heap heap("Ending", 4096);
	uint64 requests = MemoryMgr::GetRequestCount();
	void *kept = nullptr;
	std::thread([&]()
	{
		Heap::Release(heap.Allocate(40));
		Heap::Release(heap.Allocate(300));
		kept = heap.Allocate(60);
	}).join();

	// Only the block handed over is still in use; the thread's requests stay counted.
	EXPECT_EQ(heap.GetBytesInUse(), 60);
	EXPECT_EQ(heap.GetPageCount(), 1);
	EXPECT_EQ(MemoryMgr::GetRequestCount() - requests, 3U);

	Heap::Release(kept);
	EXPECT_EQ(heap.GetBytesInUse(), 0);
	Heap::FlushThreadCache();
	EXPECT_EQ(heap.GetPageCount(), 0);
}

// A heap destroyed while a live thread still caches its blocks takes them back: a heap made later in its place,
// with its index, must not be handed the old heap's blocks.
TEST(HeapTest, ADestroyedHeapTakesItsBlocksBackFromEveryCache)
{
	alignas(Heap) uint8 storage[sizeof(Heap)];
	Heap *heap = new (storage) Heap("Old", 4096);

	std::mutex mutex;
	std::condition_variable wake;
	int32 step = 0;
	auto advanceTo = [&](int32 next)
	{
		std::lock_guard<std::mutex> lock(mutex);
		step = next;
		wake.notify_all();
	};

	auto waitFor = [&](int32 awaited)
	{
		std::unique_lock<std::mutex> lock(mutex);
		wake.wait(lock, [&]() { return (step == awaited); });
	};

	const uint8 *request = nullptr;
	int64 bytesAfterRequest = -1;
	std::thread worker([&]()
	{
		Heap::Release(heap->Allocate(100));
		advanceTo(1);
		waitFor(2);
		void *data = heap->Allocate(100);
		request = static_cast<const uint8 *>(data);
		bytesAfterRequest = heap->GetBytesInUse();
		Heap::Release(data);
	});

	waitFor(1);
	heap->~Heap();
	heap = new (storage) Heap("New", 4096);
	Heap::Release(heap->Allocate(8));
	advanceTo(2);
	worker.join();

	// The block came from the new heap's only page.
	const uint8 *page = reinterpret_cast<const uint8 *>(heap->GetFirstPage());
	EXPECT_TRUE((request > page) && (request < page + heap->GetPageSize())) << static_cast<const void *>(request);
	EXPECT_EQ(bytesAfterRequest, 100);
	Heap::FlushThreadCache();
	EXPECT_EQ(heap->GetPageCount(), 0);
	heap->~Heap();
}

TEST(HeapTest, ByteFunctionsCopyOverlapsAndFillWordsThenBytes)
{
	struct CopyCase { int32 source; int32 destination; int32 size; };
	const CopyCase copyCases[] = {{0, 5, 40}, {5, 0, 40}, {3, 4, 1}, {1, 17, 0}, {0, 32, 32}};
	for (const CopyCase& c : copyCases)
	{
		uint8 buffer[80];
		uint8 expect[80];
		for (int32 a = 0; a < 80; a++)
		{
			buffer[a] = uint8(a);
		}

		memcpy(expect, buffer, 80);
		for (int32 a = 0; a < c.size; a++)
		{
			expect[c.destination + a] = uint8(c.source + a);
		}

		MemoryMgr::CopyMemory(buffer + c.source, buffer + c.destination, c.size);
		EXPECT_EQ(memcmp(buffer, expect, 80), 0) << c.source << " -> " << c.destination;
	}

	uint8 bytes[12];
	memset(bytes, 0xEE, sizeof(bytes));
	MemoryMgr::InitMemory(bytes + 1, 10, 0x11223344);
	uint32 word;
	memcpy(&word, bytes + 1, 4);
	EXPECT_EQ(word, 0x11223344U);
	memcpy(&word, bytes + 5, 4);
	EXPECT_EQ(word, 0x11223344U);
	EXPECT_EQ(bytes[9], 0x44);
	EXPECT_EQ(bytes[10], 0x44);
	EXPECT_EQ(bytes[0], 0xEE);
	EXPECT_EQ(bytes[11], 0xEE);

	MemoryMgr::FillMemory(bytes, 11, 0x5A);
	EXPECT_EQ(std::count(bytes, bytes + 11, 0x5A), 11);
	MemoryMgr::ClearMemory(bytes + 2, 9);
	EXPECT_EQ(std::count(bytes + 2, bytes + 11, 0), 9);
	EXPECT_EQ(bytes[1], 0x5A);
	EXPECT_EQ(bytes[11], 0xEE);
}

namespace
{
	// Threads allocate from the given heaps, sign each block, check and release blocks in random order, and hand a
	// share of their blocks to a neighbour thread to release, so that releases cross threads and heaps.
	void StressHeaps(const std::vector<Heap *>& heaps, int32 threadCount, int32 rounds)
	{
		struct Shared
		{
			HeapLock				lock;
			std::vector<void *>		handed;
		};

		std::vector<Shared> shared(threadCount);
		std::vector<int32> faults(threadCount, 0);
		std::vector<std::thread> threads;
		for (int32 t = 0; t < threadCount; t++)
		{
			threads.emplace_back([&, t]()
			{
				std::mt19937 random(t + 1);
				std::vector<void *> live;
				auto releaseChecked = [&](void *data)
				{
					MemBlockHeader *header = MemBlockHeader::GetHeader(data);
					const uint8 *bytes = static_cast<const uint8 *>(data);
					if ((header->size != 0) && (bytes[0] != bytes[header->size - 1]))
					{
						faults[t]++;
					}

					Heap::Release(data);
				};

				for (int32 round = 0; round < rounds; round++)
				{
					uint32 choice = random() % 100;
					if ((choice < 55) || (live.empty()))
					{
						machine_size size = (choice < 5) ? 3000 + random() % 9000 : random() % 700;
						Heap *heap = heaps[random() % heaps.size()];
						uint8 *data = static_cast<uint8 *>(heap->Allocate(size));
						if (data)
						{
							memset(data, uint8(t * 31 + round), size);
							live.push_back(data);
						}
					}
					else if (choice < 90)
					{
						machine_size index = random() % live.size();
						releaseChecked(live[index]);
						live[index] = live.back();
						live.pop_back();
					}
					else
					{
						Shared& neighbour = shared[(t + 1) % threadCount];
						neighbour.lock.Acquire();
						neighbour.handed.push_back(live.back());
						neighbour.lock.Release();
						live.pop_back();
					}

					if (round % 64 == 0)
					{
						shared[t].lock.Acquire();
						std::vector<void *> handed;
						handed.swap(shared[t].handed);
						shared[t].lock.Release();
						for (void *data : handed)
						{
							releaseChecked(data);
						}
					}
				}

				for (void *data : live)
				{
					releaseChecked(data);
				}
			});
		}

		for (std::thread& thread : threads)
		{
			thread.join();
		}

		for (Shared& share : shared)
		{
			for (void *data : share.handed)
			{
				Heap::Release(data);
			}
		}

		for (int32 t = 0; t < threadCount; t++)
		{
			EXPECT_EQ(faults[t], 0) << "thread " << t;
		}
	}
}

TEST(HeapTest, ThreadsShareOneHeap)
{
	Heap heap("Shared", 16384);
	StressHeaps({&heap}, 8, 20000);
	Heap::FlushThreadCache();
	EXPECT_EQ(heap.GetBytesInUse(), 0);
	EXPECT_EQ(heap.GetPageCount(), 0);
}

TEST(HeapTest, ThreadsShareSeveralHeaps)
{
	Heap first("First", 8192);
	Heap second("Second", 16384);
	Heap third("Third", 65536);
	int64 main = MemoryMgr::mainHeap.GetBytesInUse();
	StressHeaps({&first, &second, &third, &MemoryMgr::mainHeap}, 8, 20000);
	Heap::FlushThreadCache();
	for (Heap *heap : {&first, &second, &third})
	{
		EXPECT_EQ(heap->GetBytesInUse(), 0) << heap->GetHeapName();
		EXPECT_EQ(heap->GetPageCount(), 0) << heap->GetHeapName();
	}

	EXPECT_EQ(MemoryMgr::mainHeap.GetBytesInUse(), main);
}
