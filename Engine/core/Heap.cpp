#include "core/Heap.h"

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
	constinit Heap MemoryMgr::mainHeap("MemoryMgr", 0x40000, &Memory<InputDevice>::heap);
	template <> constinit Heap Memory<InputDevice>::heap("InputDevice", 8192, &Memory<MessageMgr>::heap);
	template <> constinit Heap Memory<MessageMgr>::heap("MessageMgr", 8192, &Memory<ObjectLink>::heap);
	template <> constinit Heap Memory<ObjectLink>::heap("Packing", 4112, &Memory<Sound>::heap);
	template <> constinit Heap Memory<Sound>::heap("Sound", 51216, &Memory<ShaderData>::heap);
	template <> constinit Heap Memory<ShaderData>::heap("ShaderData", 45072, &Memory<Process>::heap);
	template <> constinit Heap Memory<Process>::heap("Process", 65536, &Memory<Bond>::heap);
	template <> constinit Heap Memory<Bond>::heap("Bond", 5136, &Memory<Region>::heap);
	template <> constinit Heap Memory<Region>::heap("Region", 16384, &Memory<PortalData>::heap);
	template <> constinit Heap Memory<PortalData>::heap("PortalData", 4096, &Memory<MarkingEffect>::heap);
	template <> constinit Heap Memory<MarkingEffect>::heap("MarkingEffect", 262144, &Memory<ScriptState>::heap);
	template <> constinit Heap Memory<ScriptState>::heap("Script", 65536, &Memory<Contact>::heap);
	template <> constinit Heap Memory<Contact>::heap("Contact", 65536, &Memory<GeometryVertex>::heap);
	template <> constinit Heap Memory<GeometryVertex>::heap("GeometryVertex", 262144, &Memory<GeometryOctree>::heap);
	template <> constinit Heap Memory<GeometryOctree>::heap("GeometryOctree", 14352, &Memory<Block>::heap);
	template <> constinit Heap Memory<Block>::heap("Block", 65536, &Memory<TopoMesh>::heap);
	template <> constinit Heap Memory<TopoMesh>::heap("TopoMesh", 262144, nullptr);

	constinit Heap *Heap::firstHeap = &MemoryMgr::mainHeap;
	constinit Heap *Heap::lastHeap = &Memory<TopoMesh>::heap;
}

namespace
{
	constexpr machine_size kLinkBytes = offsetof(MemBlockHeader, flags);

	constinit HeapLock heapListLock;

	// Statistics only: relaxed, and never under a heap's lock.
	struct alignas(64) RequestCounters
	{
		std::atomic<uint64>		count{0};
		std::atomic<uint64>		bytes{0};
	};

	constinit RequestCounters requestCounters;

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

	// A heap destroyed at exit may still serve later static destructors, but never rejoins the list.
	state.store(kHeapRetired, std::memory_order_release);
	heapListLock.Release();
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

// Any block of a bin above the request's own is large enough; only the request's own bin is walked, for a block
// with room for the data and one more header.
KZ_HEAP_INTERNAL MemBlockHeader *Heap::TakeFreeBlock(machine_size capacity, int32 bin)
{
	MemBlockHeader *block = nullptr;
	uint32 higherBins = binMask & ~((2U << bin) - 1);
	if (higherBins)
	{
		block = freeBlock[31 - Cntlz(higherBins)];
	}
	else
	{
		for (block = freeBlock[bin]; block; block = block->nextFree)
		{
			if (block->capacity >= capacity + kMemBlockHeaderSize)
			{
				break;
			}
		}

		if (!block)
		{
			return (nullptr);
		}
	}

	UnlinkFreeBlock(block);

	// A remainder of 15 bytes or less stays inside the block.
	machine_size remainder = block->capacity - capacity - kMemBlockHeaderSize;
	if (remainder > 15)
	{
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

	return (block);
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
	MarkRegionUnused(page, pageSize);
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

KZ_HEAP_INTERNAL MemBlockHeader *Heap::NewMemBlock(machine_size size, uint32 flags)
{
	requestCounters.count.fetch_add(1, std::memory_order_relaxed);
	requestCounters.bytes.fetch_add(size, std::memory_order_relaxed);

	if (std::atomic_ref<uint32>(listState).load(std::memory_order_relaxed) == kHeapUnlisted)
	{
		JoinHeapList();
	}

	// The in-use and large bits are the heap's own.
	flags &= ~uint32(kMemBlockInUse | kMemBlockLarge);
	if (size > largeThreshold)
	{
		return (NewLargeBlock(size, flags));
	}

	machine_size capacity = RoundUpToAlignment(size);
	int32 bin = GetBin(capacity + kMemBlockHeaderSize);

	heapLock.Acquire();
	MemBlockHeader *block = TakeFreeBlock(capacity, bin);
	if (!block)
	{
		block = NewPage(capacity);
		if (!block)
		{
			heapLock.Release();
			return (nullptr);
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

	block->page->owningHeap->ReleasePageBlock(block);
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

// Merges the block with free neighbours; a page left with a single block is entirely free and goes back.
KZ_HEAP_INTERNAL void Heap::ReleasePageBlock(MemBlockHeader *block)
{
	heapLock.Acquire();
	bytesInUse -= static_cast<int64>(block->size);

	HeapPage *page = block->page;
	MemBlockHeader *merged = block;

	MemBlockHeader *next = block->nextBlock;
	if ((next) && (next->flags == 0))
	{
		UnlinkFreeBlock(next);
		AbsorbNextBlock(block);
	}

	MemBlockHeader *previous = block->prevBlock;
	if ((previous) && (previous->flags == 0))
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
		heapLock.Release();
		return;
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

	heapLock.Release();

	void *memory = GetProcessMemory(page);
	MarkRegionReturned(memory, pageSize + kHeapAlignment);
	free(memory);
}

int64 Heap::GetBytesInUse(void)
{
	heapLock.Acquire();
	int64 bytes = bytesInUse;
	heapLock.Release();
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

uint64 MemoryMgr::GetRequestCount(void)
{
	return (requestCounters.count.load(std::memory_order_relaxed));
}

uint64 MemoryMgr::GetRequestBytes(void)
{
	return (requestCounters.bytes.load(std::memory_order_relaxed));
}

void MemoryMgr::ResetRequestCounters(void)
{
	requestCounters.count.store(0, std::memory_order_relaxed);
	requestCounters.bytes.store(0, std::memory_order_relaxed);
}
