#include "core/Heap.h"
#include "core/HeapRequests.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
	#include <sanitizer/asan_interface.h>

	// Functions that walk headers and free blocks, which the sanitizer sees as unaddressable.
	#define KZ_HEAP_INTERNAL __attribute__((no_sanitize_address))
#else
	#define KZ_HEAP_INTERNAL
#endif

using namespace Kz;

namespace Kz
{
	// The engine's heaps, linked in this order at compile time: they exist before any code runs.
	constinit Heap MemoryMgr::mainHeap("MemoryMgr", 0x40000, &Memory<InputDevice>::heap, 0);
	template <> constinit Heap Memory<InputDevice>::heap("InputDevice", 8192, &Memory<MessageMgr>::heap, 1);
	template <> constinit Heap Memory<MessageMgr>::heap("MessageMgr", 8192, &Memory<ObjectLink>::heap, 2);
	template <> constinit Heap Memory<ObjectLink>::heap("Packing", 4112, &Memory<Sound>::heap, 3);
	template <> constinit Heap Memory<Sound>::heap("Sound", 51216, &Memory<ShaderData>::heap, 4);
	template <> constinit Heap Memory<ShaderData>::heap("ShaderData", 45072, &Memory<Process>::heap, 5);
	template <> constinit Heap Memory<Process>::heap("Process", 65536, &Memory<Bond>::heap, 6);
	template <> constinit Heap Memory<Bond>::heap("Bond", 5136, &Memory<Region>::heap, 7);
	template <> constinit Heap Memory<Region>::heap("Region", 16384, &Memory<PortalData>::heap, 8);
	template <> constinit Heap Memory<PortalData>::heap("PortalData", 4096, &Memory<MarkingEffect>::heap, 9);
	template <> constinit Heap Memory<MarkingEffect>::heap("MarkingEffect", 262144, &Memory<ScriptState>::heap, 10);
	template <> constinit Heap Memory<ScriptState>::heap("Script", 65536, &Memory<Contact>::heap, 11);
	template <> constinit Heap Memory<Contact>::heap("Contact", 65536, &Memory<GeometryVertex>::heap, 12);
	template <> constinit Heap Memory<GeometryVertex>::heap("GeometryVertex", 262144, &Memory<GeometryOctree>::heap, 13);
	template <> constinit Heap Memory<GeometryOctree>::heap("GeometryOctree", 14352, &Memory<Block>::heap, 14);
	template <> constinit Heap Memory<Block>::heap("Block", 65536, &Memory<TopoMesh>::heap, 15);
	template <> constinit Heap Memory<TopoMesh>::heap("TopoMesh", 262144, nullptr, 16);

	constinit Heap *Heap::firstHeap = &MemoryMgr::mainHeap;
	constinit Heap *Heap::lastHeap = &Memory<TopoMesh>::heap;
}

namespace Kz
{
	// Capacities up to 256 have a class each; above that, each doubling is cut into 8 classes, up to 4096.
	constexpr machine_size kCacheExactCapacity = 256;
	constexpr machine_size kCacheMaxCapacity = 4096;
	constexpr int32 kCacheExactClassCount = kCacheExactCapacity / kHeapAlignment;
	constexpr int32 kCacheClassCount = kCacheExactClassCount + 8 * 4;

	// The blocks that one thread has released into one heap and keeps for its next requests: one list per class
	// of capacity, linked through the headers' free links. A block serves any request of its class.
	struct HeapCacheSlot
	{
		std::atomic<Heap *>		heap;				// null while the slot serves no heap
		std::atomic<int64>		bytesInUse;			// the thread's requested bytes taken minus those released
		machine_size			cachedBytes;
		machine_size			budget;
		MemBlockHeader			*firstBlock[kCacheClassCount];
		uint16					blockCount[kCacheClassCount];
		uint8					refillCount[kCacheClassCount];		// blocks taken at the next refill
	};

	// One thread's caches, one slot per heap index, and its share of the request counters. Only the owning
	// thread touches the lists; other threads read the counters, and a heap being destroyed takes its blocks
	// back once no thread uses it.
	class ThreadHeapCache
	{
		public:

			ThreadHeapCache						*prevCache;
			ThreadHeapCache						*nextCache;
			std::atomic<uint64>					requestCount;
			std::atomic<uint64>					requestBytes;
			std::atomic<HeapCacheSlot *>		cacheSlot[kMaxCachedHeaps];
			std::atomic<uint64>					failedCount;

			// Only the owning thread sets and reads these.
			bool								requestsLimited;
			uint64								requestsLeft;

			static ThreadHeapCache *Create(void);
			void Retire(void);

			HeapCacheSlot *GetSlot(Heap *heap);
			HeapCacheSlot *ClaimSlot(Heap *heap, uint32 index);

			void CountRequest(machine_size size)
			{
				requestCount.store(requestCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
				requestBytes.store(requestBytes.load(std::memory_order_relaxed) + size, std::memory_order_relaxed);
			}

			static MemBlockHeader *TakeBlock(HeapCacheSlot *slot, int32 index);
			static bool KeepBlock(HeapCacheSlot *slot, MemBlockHeader *block);
			static MemBlockHeader *MakeRoom(HeapCacheSlot *slot, machine_size capacity);
			static MemBlockHeader *DetachOlderHalf(HeapCacheSlot *slot, int32 index, MemBlockHeader *chain);
			static MemBlockHeader *DetachAll(HeapCacheSlot *slot, MemBlockHeader *chain);
	};
}

namespace
{
	constexpr machine_size kLinkBytes = offsetof(MemBlockHeader, flags);

	constexpr machine_size kCacheClassBytes = 32768;
	constexpr machine_size kCacheRefillBytes = 4096;

	// A refill is carved in one piece and looks at no more than this many blocks of the request's own bin before
	// it takes a new page, so that it costs the same however many small blocks the bin holds.
	constexpr uint32 kMaxRefillCount = 32;
	constexpr uint32 kRefillBinProbes = 8;

	// Taken in this order: heap list, thread caches, a heap.
	constinit HeapLock heapListLock;
	constinit HeapLock threadCacheLock;

	// Heap indices not in use by a live heap; the engine's own heaps hold the first ones from the start.
	constexpr int32 kEngineHeapCount = 17;
	constinit uint64 freeCacheIndices = ~0ULL << kEngineHeapCount;

	// Statistics only: relaxed, and never under a heap's lock. Threads count in their own caches; these hold
	// the requests of threads without one and the counts of threads that have ended.
	struct alignas(64) RequestCounters
	{
		std::atomic<uint64>		count{0};
		std::atomic<uint64>		bytes{0};
	};

	constinit RequestCounters requestCounters;
	constinit uint64 requestCountBase = 0;
	constinit uint64 requestBytesBase = 0;

	constinit ThreadHeapCache *firstThreadCache = nullptr;

	// A thread's cache: null until its first request, the empty retired cache once the thread has ended (its
	// last static and thread destructors take the heaps' locks).
	constinit ThreadHeapCache retiredThreadCache{};
	constinit thread_local ThreadHeapCache *threadHeapCache __attribute__((tls_model("initial-exec"))) = nullptr;

	inline ThreadHeapCache *GetThreadHeapCache(void)
	{
		ThreadHeapCache *cache = threadHeapCache;
		return ((cache) ? cache : ThreadHeapCache::Create());
	}

	// A neighbour's flags are read under the heap's lock while the thread holding the block in use or in its
	// cache may change them without it (never to or from free, which only happens under the lock). The plain
	// atomic built-ins, unlike the library's wrappers, stay uninstrumented in the address sanitizer's build.
	KZ_HEAP_INTERNAL inline void SetBlockFlags(MemBlockHeader *block, uint32 flags)
	{
		__atomic_store_n(&block->flags, flags, __ATOMIC_RELAXED);
	}

	KZ_HEAP_INTERNAL inline bool IsBlockFree(MemBlockHeader *block)
	{
		return (__atomic_load_n(&block->flags, __ATOMIC_RELAXED) == 0);
	}

	// Blocks of no capacity (requests of 0 bytes) and the larger page blocks always go through the heap.
	inline bool IsCacheable(machine_size capacity)
	{
		return ((capacity != 0) && (capacity <= kCacheMaxCapacity));
	}

	// The class whose blocks serve a request of the capacity: the smallest class at least as large.
	constexpr int32 GetCacheClass(machine_size capacity)
	{
		if (capacity <= kCacheExactCapacity)
		{
			return (int32(capacity / kHeapAlignment) - 1);
		}

		int32 power = 31 - __builtin_clz(uint32(capacity - 1));
		machine_size step = machine_size(1) << (power - 3);
		return (kCacheExactClassCount + (power - 8) * 8 + int32((capacity - 1 - (machine_size(1) << power)) / step));
	}

	constexpr machine_size GetCacheClassCapacity(int32 index)
	{
		if (index < kCacheExactClassCount)
		{
			return ((index + 1) * kHeapAlignment);
		}

		int32 power = (index - kCacheExactClassCount) / 8 + 8;
		int32 part = (index - kCacheExactClassCount) % 8 + 1;
		return ((machine_size(1) << power) + part * (machine_size(1) << (power - 3)));
	}

	// The class a released block of the capacity can serve: the largest class no larger.
	inline int32 GetCacheClassOfBlock(machine_size capacity)
	{
		int32 index = GetCacheClass(capacity);
		return ((GetCacheClassCapacity(index) == capacity) ? index : index - 1);
	}

	static_assert((GetCacheClass(272) == 16) && (GetCacheClassCapacity(16) == 288) && (GetCacheClass(4096) == kCacheClassCount - 1));

	// How many blocks a class keeps at most, and takes at most in one refill: about kCacheClassBytes, but never
	// fewer than 8 blocks nor more than 128; a refill a quarter of that, and never more than kCacheRefillBytes.
	struct CacheClassLimits
	{
		uint8	limit[kCacheClassCount];
		uint8	refill[kCacheClassCount];

		constexpr CacheClassLimits() : limit{}, refill{}
		{
			for (int32 index = 0; index < kCacheClassCount; index++)
			{
				machine_size capacity = GetCacheClassCapacity(index);
				machine_size count = kCacheClassBytes / capacity;
				limit[index] = uint8((count < 8) ? 8 : ((count > 128) ? 128 : count));
				count = kCacheRefillBytes / capacity;
				count = (count < limit[index] / 4u) ? count : limit[index] / 4u;
				refill[index] = uint8((count < 1) ? 1 : count);
			}
		}
	};

	constexpr CacheClassLimits cacheClassLimits;

	constexpr bool RefillsFit(void)
	{
		for (uint8 count : cacheClassLimits.refill)
		{
			if (count > kMaxRefillCount)
			{
				return (false);
			}
		}

		return (true);
	}

	static_assert(RefillsFit());

	machine_size RoundUpToAlignment(machine_size size)
	{
		return ((size + (kHeapAlignment - 1)) & ~(kHeapAlignment - 1));
	}

	// The process heap's pointer moved up to the next multiple of 16 (by 1 to 16 bytes), the distance kept in the
	// byte in front, so that the original pointer can be found again.
	KZ_HEAP_INTERNAL void *AlignProcessMemory(void *memory)
	{
		uint8 *bytes = static_cast<uint8 *>(memory);
		uint8 skip = static_cast<uint8>(kHeapAlignment - (reinterpret_cast<uintptr>(bytes) & (kHeapAlignment - 1)));
		bytes[skip - 1] = skip;
		return (bytes + skip);
	}

	KZ_HEAP_INTERNAL void *GetProcessMemory(void *aligned)
	{
		uint8 *bytes = static_cast<uint8 *>(aligned);
		return (bytes - bytes[-1]);
	}

#if defined(__SANITIZE_ADDRESS__)

	// A block in use is addressable exactly over its requested bytes (and the header's sizes); links, slack and
	// free blocks are not, so the sanitizer catches overruns, underruns into the links and use after release.
	KZ_HEAP_INTERNAL void MarkBlockUsed(MemBlockHeader *block)
	{
		uint8 *start = reinterpret_cast<uint8 *>(block);
		ASAN_POISON_MEMORY_REGION(start, kMemBlockHeaderSize + block->capacity);
		ASAN_UNPOISON_MEMORY_REGION(start + kLinkBytes, kMemBlockHeaderSize - kLinkBytes + block->size);
	}

	KZ_HEAP_INTERNAL void MarkBlockFree(MemBlockHeader *block)
	{
		uint8 *start = reinterpret_cast<uint8 *>(block);
		ASAN_POISON_MEMORY_REGION(start, kMemBlockHeaderSize + block->capacity);
		ASAN_UNPOISON_MEMORY_REGION(start + kLinkBytes, kMemBlockHeaderSize - kLinkBytes);
	}

	KZ_HEAP_INTERNAL void MarkRegionUnused(void *start, machine_size size)
	{
		ASAN_POISON_MEMORY_REGION(start, size);
	}

	KZ_HEAP_INTERNAL void MarkRegionReturned(void *start, machine_size size)
	{
		ASAN_UNPOISON_MEMORY_REGION(start, size);
	}

#else

	void MarkBlockUsed(MemBlockHeader *)
	{
	}

	void MarkBlockFree(MemBlockHeader *)
	{
	}

	void MarkRegionUnused(void *, machine_size)
	{
	}

	void MarkRegionReturned(void *, machine_size)
	{
	}

#endif

	// Tells the processor that this is a spin loop, so it yields to a sibling thread and saves power.
	inline void RelaxProcessor(void)
	{
#if defined(__x86_64__) || defined(__i386__)
		__builtin_ia32_pause();
#elif defined(__aarch64__)
		__asm__ __volatile__("yield");
#endif
	}

	// A release of a block that is not in use would link it into a bin twice; refuse it.
	void RefuseRelease(const MemBlockHeader *block)
	{
#if defined(KZ_SANITIZE)
		fprintf(stderr, "Heap: release of a block that is not in use (%p)\n", static_cast<const void *>(block));
	#if defined(__SANITIZE_ADDRESS__)
		__sanitizer_print_stack_trace();
	#endif
		abort();
#else
		static_cast<void>(block);
#endif
	}

	// Pages emptied under a heap's lock, chained through their next links, go back to the process heap after
	// the lock is released.
	KZ_HEAP_INTERNAL void ReturnPages(HeapPage *page, machine_size pageSize)
	{
		while (page)
		{
			HeapPage *next = page->nextPage;
			void *memory = GetProcessMemory(page);
			MarkRegionReturned(memory, pageSize + kHeapAlignment);
			free(memory);
			page = next;
		}
	}
}


void HeapLock::Acquire(void)
{
	std::atomic_ref<uint32> state(lockState);
	uint32 expected = 0;
	if (state.compare_exchange_strong(expected, 1, std::memory_order_acquire))
	{
		return;
	}

	// Heap work under the lock is short: spinning a while usually avoids sleeping, and once a thread sleeps every
	// release has to wake it through the kernel.
	for (int32 spin = 0; spin < 1000; spin++)
	{
		RelaxProcessor();
		expected = 0;
		if ((state.load(std::memory_order_relaxed) == 0) && (state.compare_exchange_weak(expected, 1, std::memory_order_acquire)))
		{
			return;
		}
	}

	while (state.exchange(2, std::memory_order_acquire) != 0)
	{
		state.wait(2, std::memory_order_relaxed);
	}
}

void HeapLock::Release(void)
{
	std::atomic_ref<uint32> state(lockState);
	if (state.exchange(0, std::memory_order_release) == 2)
	{
		state.notify_one();
	}
}

Heap::~Heap()
{
	LeaveHeapList();
}

uint32 Heap::GetCacheIndex(void) const
{
	return (std::atomic_ref<const uint32>(cacheIndex).load(std::memory_order_relaxed));
}

void Heap::JoinHeapList(void)
{
	heapListLock.Acquire();
	std::atomic_ref<uint32> state(listState);
	if (state.load(std::memory_order_relaxed) == kHeapUnlisted)
	{
		nextHeap = nullptr;
		if (lastHeap)
		{
			lastHeap->nextHeap = this;
		}
		else
		{
			firstHeap = this;
		}

		lastHeap = this;

		// Without a free index the heap simply has no caches.
		if (freeCacheIndices != 0)
		{
			uint32 index = uint32(__builtin_ctzll(freeCacheIndices));
			freeCacheIndices &= ~(1ULL << index);
			std::atomic_ref<uint32>(cacheIndex).store(index, std::memory_order_relaxed);
		}

		state.store(kHeapListed, std::memory_order_release);
	}

	heapListLock.Release();
}

void Heap::LeaveHeapList(void)
{
	heapListLock.Acquire();
	std::atomic_ref<uint32> state(listState);
	if (state.load(std::memory_order_relaxed) == kHeapListed)
	{
		Heap *previous = nullptr;
		for (Heap *heap = firstHeap; heap; heap = heap->nextHeap)
		{
			if (heap == this)
			{
				break;
			}

			previous = heap;
		}

		if (previous)
		{
			previous->nextHeap = nextHeap;
		}
		else
		{
			firstHeap = nextHeap;
		}

		if (lastHeap == this)
		{
			lastHeap = previous;
		}

		nextHeap = nullptr;
	}

	// A heap destroyed at exit may still serve later static destructors, but never rejoins the list, and from
	// now on it takes its lock for every block.
	state.store(kHeapRetired, std::memory_order_release);
	if (GetCacheIndex() != kHeapNoCacheIndex)
	{
		DrainThreadCaches();
		freeCacheIndices |= 1ULL << cacheIndex;
		std::atomic_ref<uint32>(cacheIndex).store(kHeapNoCacheIndex, std::memory_order_relaxed);
	}

	heapListLock.Release();
}

// Takes the heap's blocks back from every thread's cache; the threads' shares of the bytes in use go with them.
KZ_HEAP_INTERNAL void Heap::DrainThreadCaches(void)
{
	threadCacheLock.Acquire();
	MemBlockHeader *chain = nullptr;
	int64 bytes = 0;
	for (ThreadHeapCache *cache = firstThreadCache; cache; cache = cache->nextCache)
	{
		HeapCacheSlot *slot = cache->cacheSlot[cacheIndex].load(std::memory_order_relaxed);
		if ((slot) && (slot->heap.load(std::memory_order_relaxed) == this))
		{
			chain = ThreadHeapCache::DetachAll(slot, chain);
			bytes += slot->bytesInUse.load(std::memory_order_relaxed);
			slot->heap.store(nullptr, std::memory_order_relaxed);
		}
	}

	heapLock.Acquire();
	bytesInUse += bytes;
	heapLock.Release();
	ReturnCachedBlocks(chain);
	threadCacheLock.Release();
}

KZ_HEAP_INTERNAL void Heap::LinkFreeBlock(MemBlockHeader *block)
{
	int32 bin = GetBin(block->capacity);
	MemBlockHeader *first = freeBlock[bin];
	block->prevFree = nullptr;
	block->nextFree = first;
	if (first)
	{
		first->prevFree = block;
	}

	freeBlock[bin] = block;
	binMask |= 1U << bin;
	MarkBlockFree(block);
}

KZ_HEAP_INTERNAL void Heap::UnlinkFreeBlock(MemBlockHeader *block)
{
	MemBlockHeader *previous = block->prevFree;
	MemBlockHeader *next = block->nextFree;
	if (next)
	{
		next->prevFree = previous;
	}

	if (previous)
	{
		previous->nextFree = next;
		return;
	}

	int32 bin = GetBin(block->capacity);
	freeBlock[bin] = next;
	if (!next)
	{
		binMask &= ~(1U << bin);
	}
}

// Cuts what the block does not need off into a free block of its own behind it; a remainder of 15 bytes or less
// stays inside the block.
KZ_HEAP_INTERNAL void Heap::SplitFreeBlock(MemBlockHeader *block, machine_size capacity)
{
	machine_size remainder = block->capacity - capacity - kMemBlockHeaderSize;
	if ((block->capacity < capacity + kMemBlockHeaderSize) || (remainder <= 15))
	{
		return;
	}

	MemBlockHeader *rest = reinterpret_cast<MemBlockHeader *>(static_cast<uint8 *>(block->GetData()) + capacity);
	MemBlockHeader *next = block->nextBlock;
	rest->page = block->page;
	rest->prevBlock = block;
	rest->nextBlock = next;
	rest->flags = 0;
	rest->size = remainder;
	rest->capacity = remainder;
	if (next)
	{
		next->prevBlock = rest;
	}

	block->nextBlock = rest;
	block->capacity = capacity;
	block->page->blockCount++;
	LinkFreeBlock(rest);
}

// Any block of a bin above the request's own is large enough; only the request's own bin is walked, for a block
// with room for the data and one more header, and at most probeLimit blocks of it.
KZ_HEAP_INTERNAL MemBlockHeader *Heap::TakeFreeBlock(machine_size capacity, int32 bin, uint32 probeLimit)
{
	MemBlockHeader *block = nullptr;
	uint32 higherBins = binMask & ~((2U << bin) - 1);
	if (higherBins)
	{
		block = freeBlock[31 - Cntlz(higherBins)];
	}
	else
	{
		for (block = freeBlock[bin]; (block) && (probeLimit > 0); block = block->nextFree, probeLimit--)
		{
			if (block->capacity >= capacity + kMemBlockHeaderSize)
			{
				break;
			}
		}

		if ((!block) || (probeLimit == 0))
		{
			return (nullptr);
		}
	}

	UnlinkFreeBlock(block);
	SplitFreeBlock(block, capacity);
	return (block);
}

// The free block right behind the block, cut to the capacity; null when that block is not free or has no room for
// the data and one more header, as in the bin walk (a smaller one would land in another class of the cache).
KZ_HEAP_INTERNAL MemBlockHeader *Heap::TakeNextBlock(MemBlockHeader *block, machine_size capacity)
{
	MemBlockHeader *next = block->nextBlock;
	if ((!next) || (!IsBlockFree(next)) || (next->capacity < capacity + kMemBlockHeaderSize))
	{
		return (nullptr);
	}

	UnlinkFreeBlock(next);
	SplitFreeBlock(next, capacity);
	return (next);
}

// A fresh page holds the new block at its start and one free block in the rest.
KZ_HEAP_INTERNAL MemBlockHeader *Heap::NewPage(machine_size capacity)
{
	void *memory = malloc(pageSize + kHeapAlignment);
	if (!memory)
	{
		return (nullptr);
	}

	HeapPage *page = static_cast<HeapPage *>(AlignProcessMemory(memory));

	// The page's own links stay readable: the leak checker reaches every page through the heap's list, even
	// one that holds only blocks in a thread's cache, which are chained through their unreadable links.
	MarkRegionUnused(page + 1, pageSize - kHeapPageRecordSize);
	page->owningHeap = this;
	page->prevPage = nullptr;
	page->nextPage = firstPage;
	page->blockCount = 2;
	if (firstPage)
	{
		firstPage->prevPage = page;
	}

	firstPage = page;

	MemBlockHeader *block = reinterpret_cast<MemBlockHeader *>(page + 1);
	MemBlockHeader *rest = reinterpret_cast<MemBlockHeader *>(static_cast<uint8 *>(block->GetData()) + capacity);
	block->page = page;
	block->prevBlock = nullptr;
	block->nextBlock = rest;
	block->capacity = capacity;

	rest->page = page;
	rest->prevBlock = block;
	rest->nextBlock = nullptr;
	rest->flags = 0;
	rest->capacity = pageSize - capacity - kHeapPageOverhead;
	rest->size = rest->capacity;
	LinkFreeBlock(rest);

	return (block);
}

KZ_HEAP_INTERNAL MemBlockHeader *Heap::NewLargeBlock(machine_size size, uint32 flags)
{
	if (size > ~machine_size(0) - kLargeBlockOverhead - kHeapAlignment)
	{
		return (nullptr);
	}

	machine_size capacity = RoundUpToAlignment(size);
	void *memory = malloc(capacity + kLargeBlockOverhead);
	if (!memory)
	{
		return (nullptr);
	}

	MemBlockHeader *block = static_cast<MemBlockHeader *>(AlignProcessMemory(memory));
	block->page = nullptr;
	block->prevBlock = nullptr;
	block->nextBlock = nullptr;
	block->prevFree = nullptr;
	block->nextFree = nullptr;
	block->flags = flags | kMemBlockInUse | kMemBlockLarge;
	block->size = size;
	block->capacity = capacity;
	MarkBlockUsed(block);
	return (block);
}

// Blocks of the given capacity for a thread's cache that has none: the first for the caller, the others into the
// cache. A class that keeps running out takes more at a time, up to its refill limit. The first block comes from
// the bins (looking at only a few blocks of the request's own bin, so that a refill takes constant time) or a new
// page; the others are carved from the free space right behind it, so that the blocks of a class follow each other
// in address order, and go into the cache highest first, so that it hands them out lowest first. Each is marked
// before the lock is released: a free mark would let a neighbour's release merge it.
KZ_HEAP_INTERNAL MemBlockHeader *Heap::TakeCacheBlocks(HeapCacheSlot *slot, int32 index, machine_size capacity)
{
	uint32 count = slot->refillCount[index];
	uint32 nextCount = count * 2;
	slot->refillCount[index] = uint8((nextCount > cacheClassLimits.refill[index]) ? count : nextCount);

	int32 bin = GetBin(capacity + kMemBlockHeaderSize);
	heapLock.Acquire();
	MemBlockHeader *first = TakeFreeBlock(capacity, bin, kRefillBinProbes);
	if ((!first) && (!(first = NewPage(capacity))))
	{
		heapLock.Release();
		return (nullptr);
	}

	SetBlockFlags(first, kMemBlockInUse);
	MemBlockHeader *carved[kMaxRefillCount];
	uint32 carvedCount = 0;
	for (MemBlockHeader *block = first; carvedCount + 1 < count; carvedCount++)
	{
		block = TakeNextBlock(block, capacity);
		if (!block)
		{
			break;
		}

		SetBlockFlags(block, kMemBlockInUse);
		carved[carvedCount] = block;
	}

	// A block may come out larger than asked for, too large for the cache, or the cache may be full; then it
	// and the blocks below it go back.
	HeapPage *emptyPages = nullptr;
	bool keeping = true;
	while (carvedCount > 0)
	{
		MemBlockHeader *block = carved[--carvedCount];
		keeping = (keeping) && (IsCacheable(block->capacity)) && (ThreadHeapCache::KeepBlock(slot, block));
		if (!keeping)
		{
			HeapPage *page = MergeFreeBlock(block);
			if (page)
			{
				page->nextPage = emptyPages;
				emptyPages = page;
			}
		}
	}

	heapLock.Release();
	ReturnPages(emptyPages, pageSize);
	return (first);
}

namespace
{
	MemBlockHeader *CountFailedRequest(ThreadHeapCache *cache)
	{
		cache->failedCount.fetch_add(1, std::memory_order_relaxed);
		return (nullptr);
	}
}

uint64 Kz::GetThreadFailedRequestCount(void)
{
	return (GetThreadHeapCache()->failedCount.load(std::memory_order_relaxed));
}

void Kz::SetThreadRequestLimit(int64 count)
{
	// A thread without a cache of its own shares the retired one, which takes no limit.
	ThreadHeapCache *cache = GetThreadHeapCache();
	if (cache != &retiredThreadCache)
	{
		cache->requestsLimited = (count >= 0);
		cache->requestsLeft = (count >= 0) ? uint64(count) : 0;
	}
}

KZ_HEAP_INTERNAL MemBlockHeader *Heap::NewMemBlock(machine_size size, uint32 flags)
{
	ThreadHeapCache *cache = GetThreadHeapCache();
	if (cache != &retiredThreadCache)
	{
		cache->CountRequest(size);
	}
	else
	{
		requestCounters.count.fetch_add(1, std::memory_order_relaxed);
		requestCounters.bytes.fetch_add(size, std::memory_order_relaxed);
	}

	if (cache->requestsLimited)
	{
		if (cache->requestsLeft == 0)
		{
			return (CountFailedRequest(cache));
		}

		cache->requestsLeft--;
	}

	if (std::atomic_ref<uint32>(listState).load(std::memory_order_relaxed) == kHeapUnlisted)
	{
		JoinHeapList();
	}

	// The in-use, large and cached bits are the heap's own.
	flags &= ~uint32(kMemBlockInUse | kMemBlockLarge | kMemBlockCached);
	if (size > largeThreshold)
	{
		MemBlockHeader *block = NewLargeBlock(size, flags);
		return ((block) ? block : CountFailedRequest(cache));
	}

	machine_size capacity = RoundUpToAlignment(size);
	HeapCacheSlot *slot = (IsCacheable(capacity)) ? cache->GetSlot(this) : nullptr;
	if (slot)
	{
		int32 index = GetCacheClass(capacity);
		MemBlockHeader *block = ThreadHeapCache::TakeBlock(slot, index);
		if ((!block) && (!(block = TakeCacheBlocks(slot, index, GetCacheClassCapacity(index)))))
		{
			return (CountFailedRequest(cache));
		}

		SetBlockFlags(block, flags | kMemBlockInUse);
		block->size = size;
		slot->bytesInUse.store(slot->bytesInUse.load(std::memory_order_relaxed) + int64(size), std::memory_order_relaxed);
		MarkBlockUsed(block);
		return (block);
	}

	int32 bin = GetBin(capacity + kMemBlockHeaderSize);
	heapLock.Acquire();
	MemBlockHeader *block = TakeFreeBlock(capacity, bin);
	if (!block)
	{
		block = NewPage(capacity);
		if (!block)
		{
			heapLock.Release();
			return (CountFailedRequest(cache));
		}
	}

	block->flags = flags | kMemBlockInUse;
	block->size = size;
	bytesInUse += static_cast<int64>(size);
	MarkBlockUsed(block);
	heapLock.Release();
	return (block);
}

KZ_HEAP_INTERNAL void Heap::ReleaseMemBlock(MemBlockHeader *block, bool)
{
	if (!block)
	{
		return;
	}

	if ((block->flags & kMemBlockInUse) == 0)
	{
		RefuseRelease(block);
		return;
	}

	if (block->flags & kMemBlockLarge)
	{
		void *memory = GetProcessMemory(block);
		MarkRegionReturned(memory, reinterpret_cast<uint8 *>(block->GetData()) + block->capacity - static_cast<uint8 *>(memory));
		free(memory);
		return;
	}

	Heap *heap = block->page->owningHeap;
	HeapCacheSlot *slot = (IsCacheable(block->capacity)) ? GetThreadHeapCache()->GetSlot(heap) : nullptr;
	if (!slot)
	{
		heap->ReleasePageBlock(block);
		return;
	}

	slot->bytesInUse.store(slot->bytesInUse.load(std::memory_order_relaxed) - int64(block->size), std::memory_order_relaxed);
	if (!ThreadHeapCache::KeepBlock(slot, block))
	{
		MemBlockHeader *chain = ThreadHeapCache::MakeRoom(slot, block->capacity);
		ThreadHeapCache::KeepBlock(slot, block);
		heap->ReturnCachedBlocks(chain);
	}
}

// The block takes over the space of the block behind it, header included.
KZ_HEAP_INTERNAL void Heap::AbsorbNextBlock(MemBlockHeader *block)
{
	MemBlockHeader *next = block->nextBlock;
	block->capacity += next->capacity + kMemBlockHeaderSize;
	block->nextBlock = next->nextBlock;
	if (next->nextBlock)
	{
		next->nextBlock->prevBlock = block;
	}

	// The absorbed header keeps no in-use mark, so a second release of it is refused.
	next->flags = 0;
	block->page->blockCount--;
}

// Under the heap's lock: merges a released block with its free neighbours. A page left with a single block is
// entirely free: it leaves the page list and is returned for the caller to give back once the lock is released.
KZ_HEAP_INTERNAL HeapPage *Heap::MergeFreeBlock(MemBlockHeader *block)
{
	HeapPage *page = block->page;
	MemBlockHeader *merged = block;

	MemBlockHeader *next = block->nextBlock;
	if ((next) && (IsBlockFree(next)))
	{
		UnlinkFreeBlock(next);
		AbsorbNextBlock(block);
	}

	MemBlockHeader *previous = block->prevBlock;
	if ((previous) && (IsBlockFree(previous)))
	{
		UnlinkFreeBlock(previous);
		AbsorbNextBlock(previous);
		merged = previous;
	}

	merged->flags = 0;
	merged->size = merged->capacity;
	if (page->blockCount > 1)
	{
		LinkFreeBlock(merged);
		return (nullptr);
	}

	if (page->prevPage)
	{
		page->prevPage->nextPage = page->nextPage;
	}
	else
	{
		firstPage = page->nextPage;
	}

	if (page->nextPage)
	{
		page->nextPage->prevPage = page->prevPage;
	}

	page->nextPage = nullptr;
	return (page);
}

KZ_HEAP_INTERNAL void Heap::ReleasePageBlock(MemBlockHeader *block)
{
	heapLock.Acquire();
	bytesInUse -= static_cast<int64>(block->size);
	HeapPage *page = MergeFreeBlock(block);
	heapLock.Release();
	ReturnPages(page, pageSize);
}

// Merges a chain of cached blocks (linked through their free links) into their pages under one lock.
KZ_HEAP_INTERNAL void Heap::ReturnCachedBlocks(MemBlockHeader *chain)
{
	if (!chain)
	{
		return;
	}

	HeapPage *emptyPages = nullptr;
	heapLock.Acquire();
	while (chain)
	{
		MemBlockHeader *block = chain;
		chain = block->nextFree;
		HeapPage *page = MergeFreeBlock(block);
		if (page)
		{
			page->nextPage = emptyPages;
			emptyPages = page;
		}
	}

	heapLock.Release();
	ReturnPages(emptyPages, pageSize);
}

int64 Heap::GetBytesInUse(void)
{
	threadCacheLock.Acquire();
	heapLock.Acquire();
	int64 bytes = bytesInUse;
	heapLock.Release();

	uint32 index = GetCacheIndex();
	if (index != kHeapNoCacheIndex)
	{
		for (const ThreadHeapCache *cache = firstThreadCache; cache; cache = cache->nextCache)
		{
			const HeapCacheSlot *slot = cache->cacheSlot[index].load(std::memory_order_relaxed);
			if ((slot) && (slot->heap.load(std::memory_order_relaxed) == this))
			{
				bytes += slot->bytesInUse.load(std::memory_order_relaxed);
			}
		}
	}

	threadCacheLock.Release();
	return (bytes);
}

KZ_HEAP_INTERNAL int32 Heap::GetPageCount(void)
{
	heapLock.Acquire();
	int32 count = 0;
	for (const HeapPage *page = firstPage; page; page = page->nextPage)
	{
		count++;
	}

	heapLock.Release();
	return (count);
}

KZ_HEAP_INTERNAL void Heap::FlushThreadCache(void)
{
	ThreadHeapCache *cache = threadHeapCache;
	if ((!cache) || (cache == &retiredThreadCache))
	{
		return;
	}

	for (int32 index = 0; index < kMaxCachedHeaps; index++)
	{
		HeapCacheSlot *slot = cache->cacheSlot[index].load(std::memory_order_relaxed);
		Heap *heap = (slot) ? slot->heap.load(std::memory_order_relaxed) : nullptr;
		if (heap)
		{
			heap->ReturnCachedBlocks(ThreadHeapCache::DetachAll(slot, nullptr));
		}
	}
}

namespace
{
	// Retires the thread's cache when the thread ends, after the thread's later-made thread objects are gone.
	struct ThreadHeapCacheOwner
	{
		ThreadHeapCache		*cache = nullptr;

		~ThreadHeapCacheOwner()
		{
			if (cache)
			{
				cache->Retire();
			}
		}
	};
}

ThreadHeapCache *ThreadHeapCache::Create(void)
{
	ThreadHeapCache *cache = static_cast<ThreadHeapCache *>(calloc(1, sizeof(ThreadHeapCache)));
	if (!cache)
	{
		return (&retiredThreadCache);
	}

	threadCacheLock.Acquire();
	cache->nextCache = firstThreadCache;
	if (firstThreadCache)
	{
		firstThreadCache->prevCache = cache;
	}

	firstThreadCache = cache;
	threadCacheLock.Release();

	threadHeapCache = cache;
	static thread_local ThreadHeapCacheOwner owner;
	owner.cache = cache;
	return (cache);
}

// Gives every cached block back to its heap, moves the thread's counts to the shared ones and frees the cache.
KZ_HEAP_INTERNAL void ThreadHeapCache::Retire(void)
{
	threadHeapCache = &retiredThreadCache;

	threadCacheLock.Acquire();
	if (prevCache)
	{
		prevCache->nextCache = nextCache;
	}
	else
	{
		firstThreadCache = nextCache;
	}

	if (nextCache)
	{
		nextCache->prevCache = prevCache;
	}

	requestCounters.count.fetch_add(requestCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
	requestCounters.bytes.fetch_add(requestBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);

	for (int32 index = 0; index < kMaxCachedHeaps; index++)
	{
		HeapCacheSlot *slot = cacheSlot[index].load(std::memory_order_relaxed);
		if (!slot)
		{
			continue;
		}

		Heap *heap = slot->heap.load(std::memory_order_relaxed);
		if (heap)
		{
			MemBlockHeader *chain = DetachAll(slot, nullptr);
			heap->heapLock.Acquire();
			heap->bytesInUse += slot->bytesInUse.load(std::memory_order_relaxed);
			heap->heapLock.Release();
			heap->ReturnCachedBlocks(chain);
		}

		free(slot);
	}

	threadCacheLock.Release();
	free(this);
}

inline HeapCacheSlot *ThreadHeapCache::GetSlot(Heap *heap)
{
	uint32 index = heap->GetCacheIndex();
	if (index >= uint32(kMaxCachedHeaps))
	{
		return (nullptr);
	}

	HeapCacheSlot *slot = cacheSlot[index].load(std::memory_order_relaxed);
	if ((slot) && (slot->heap.load(std::memory_order_relaxed) == heap))
	{
		return (slot);
	}

	return (ClaimSlot(heap, index));
}

// A heap's first use on this thread binds the slot of its index to it. Under the lock: a heap's destruction may
// have emptied the slot from another thread.
HeapCacheSlot *ThreadHeapCache::ClaimSlot(Heap *heap, uint32 index)
{
	if (this == &retiredThreadCache)
	{
		return (nullptr);
	}

	HeapCacheSlot *slot = cacheSlot[index].load(std::memory_order_relaxed);
	if (!slot)
	{
		slot = static_cast<HeapCacheSlot *>(calloc(1, sizeof(HeapCacheSlot)));
		if (!slot)
		{
			return (nullptr);
		}

		threadCacheLock.Acquire();
		cacheSlot[index].store(slot, std::memory_order_relaxed);
		threadCacheLock.Release();
	}

	threadCacheLock.Acquire();

	// A slot still bound is another heap's that was not destroyed properly: leave it alone.
	if (slot->heap.load(std::memory_order_relaxed))
	{
		threadCacheLock.Release();
		return (nullptr);
	}

	// A small heap keeps less per thread, so that caches do not hold many of its pages.
	machine_size budget = heap->pageSize * 2;
	slot->budget = (budget > kCacheClassBytes) ? budget : kCacheClassBytes;
	slot->cachedBytes = 0;
	for (uint8& count : slot->refillCount)
	{
		count = 1;
	}

	slot->bytesInUse.store(0, std::memory_order_relaxed);
	slot->heap.store(heap, std::memory_order_relaxed);
	threadCacheLock.Release();
	return (slot);
}

KZ_HEAP_INTERNAL inline MemBlockHeader *ThreadHeapCache::TakeBlock(HeapCacheSlot *slot, int32 index)
{
	MemBlockHeader *block = slot->firstBlock[index];
	if (block)
	{
		slot->firstBlock[index] = block->nextFree;
		slot->blockCount[index]--;
		slot->cachedBytes -= block->capacity;
	}

	return (block);
}

// False, keeping nothing, when the block's class is full or the slot would exceed its budget.
KZ_HEAP_INTERNAL inline bool ThreadHeapCache::KeepBlock(HeapCacheSlot *slot, MemBlockHeader *block)
{
	int32 index = GetCacheClassOfBlock(block->capacity);
	if ((slot->blockCount[index] >= cacheClassLimits.limit[index]) || (slot->cachedBytes + block->capacity > slot->budget))
	{
		return (false);
	}

	SetBlockFlags(block, kMemBlockCached);
	block->size = block->capacity;
	block->nextFree = slot->firstBlock[index];
	slot->firstBlock[index] = block;
	slot->blockCount[index]++;
	slot->cachedBytes += block->capacity;
	MarkBlockFree(block);
	return (true);
}

// A block of the capacity did not fit: the older half of its class goes, or of every class when the slot is over
// its budget, chained for the heap to take back in one go.
MemBlockHeader *ThreadHeapCache::MakeRoom(HeapCacheSlot *slot, machine_size capacity)
{
	if (slot->cachedBytes + capacity <= slot->budget)
	{
		return (DetachOlderHalf(slot, GetCacheClassOfBlock(capacity), nullptr));
	}

	MemBlockHeader *chain = nullptr;
	for (int32 index = 0; index < kCacheClassCount; index++)
	{
		chain = DetachOlderHalf(slot, index, chain);
	}

	return (chain);
}

// The newest half of the class stays; the rest is put in front of the chain.
KZ_HEAP_INTERNAL MemBlockHeader *ThreadHeapCache::DetachOlderHalf(HeapCacheSlot *slot, int32 index, MemBlockHeader *chain)
{
	uint32 keep = slot->blockCount[index] / 2;
	MemBlockHeader **link = &slot->firstBlock[index];
	for (uint32 a = 0; a < keep; a++)
	{
		link = &(*link)->nextFree;
	}

	MemBlockHeader *older = *link;
	*link = nullptr;
	slot->blockCount[index] = uint16(keep);
	if (older)
	{
		MemBlockHeader *last = older;
		for (;; last = last->nextFree)
		{
			slot->cachedBytes -= last->capacity;
			if (!last->nextFree)
			{
				break;
			}
		}

		last->nextFree = chain;
		chain = older;
	}

	return (chain);
}

KZ_HEAP_INTERNAL MemBlockHeader *ThreadHeapCache::DetachAll(HeapCacheSlot *slot, MemBlockHeader *chain)
{
	for (int32 index = 0; index < kCacheClassCount; index++)
	{
		MemBlockHeader *block = slot->firstBlock[index];
		while (block)
		{
			MemBlockHeader *next = block->nextFree;
			block->nextFree = chain;
			chain = block;
			block = next;
		}

		slot->firstBlock[index] = nullptr;
		slot->blockCount[index] = 0;
	}

	slot->cachedBytes = 0;
	return (chain);
}

void MemoryMgr::CopyMemory(const void *source, void *destination, machine_size size)
{
	memmove(destination, source, size);
}

void MemoryMgr::InitMemory(void *destination, machine_size size, uint32 value)
{
	uint8 *bytes = static_cast<uint8 *>(destination);
	machine_size wordCount = size >> 2;
	for (machine_size a = 0; a < wordCount; a++)
	{
		memcpy(bytes + a * 4, &value, 4);
	}

	memset(bytes + wordCount * 4, static_cast<uint8>(value), size & 3);
}

void MemoryMgr::FillMemory(void *destination, machine_size size, uint8 value)
{
	memset(destination, value, size);
}

void MemoryMgr::ClearMemory(void *destination, machine_size size)
{
	memset(destination, 0, size);
}

namespace
{
	// The requests counted so far by every thread, ended ones included; under the thread cache lock.
	void SumRequests(uint64 *count, uint64 *bytes)
	{
		*count = requestCounters.count.load(std::memory_order_relaxed);
		*bytes = requestCounters.bytes.load(std::memory_order_relaxed);
		for (const ThreadHeapCache *cache = firstThreadCache; cache; cache = cache->nextCache)
		{
			*count += cache->requestCount.load(std::memory_order_relaxed);
			*bytes += cache->requestBytes.load(std::memory_order_relaxed);
		}
	}

	void GetRequestsSinceReset(uint64 *count, uint64 *bytes)
	{
		threadCacheLock.Acquire();
		SumRequests(count, bytes);
		*count -= requestCountBase;
		*bytes -= requestBytesBase;
		threadCacheLock.Release();
	}
}

uint64 MemoryMgr::GetRequestCount(void)
{
	uint64 count;
	uint64 bytes;
	GetRequestsSinceReset(&count, &bytes);
	return (count);
}

uint64 MemoryMgr::GetRequestBytes(void)
{
	uint64 count;
	uint64 bytes;
	GetRequestsSinceReset(&count, &bytes);
	return (bytes);
}

// The threads' own counters only ever grow: a reset moves the base to where they stand.
void MemoryMgr::ResetRequestCounters(void)
{
	threadCacheLock.Acquire();
	SumRequests(&requestCountBase, &requestBytesBase);
	threadCacheLock.Release();
}
