#pragma once

#include "core/Types.h"

namespace Kz
{
	class Heap;
	class MemoryMgr;

	// Classes with a heap of their own; their heaps are defined with the main heap.
	class Block;
	class Bond;
	class Contact;
	class GeometryOctree;
	class GeometryVertex;
	class InputDevice;
	class MarkingEffect;
	class MessageMgr;
	class ObjectLink;
	class PortalData;
	class Process;
	class Region;
	class ScriptState;
	class ShaderData;
	class Sound;
	class TopoMesh;

	// The number of leading zero bits of a 32-bit value; 32 for zero.
	inline int32 Cntlz(uint32 value)
	{
		return ((value != 0) ? __builtin_clz(value) : 32);
	}

	enum
	{
		kMemBlockInUse		= 1 << 0,
		kMemBlockLarge		= 1 << 1,		// taken straight from the process heap
		kMemBlockArray		= 1 << 2,		// plain buffers and arrays
		kMemBlockCached		= 1 << 3		// released into a thread's cache: neither free in its page nor in use
	};

	struct HeapPage;
	struct HeapCacheSlot;

	// The record in front of every block's data. The links come first and the sizes last, next to the data:
	// sanitizer builds make the links unaddressable and leave the flags and sizes readable.
	struct MemBlockHeader
	{
		HeapPage			*page;				// null for a large block
		MemBlockHeader		*prevBlock;			// neighbours in the page, in address order
		MemBlockHeader		*nextBlock;
		MemBlockHeader		*prevFree;			// neighbours in the free block's bin
		MemBlockHeader		*nextFree;
		uint32				flags;				// 0 when free
		machine_size		size;				// the requested bytes; a free block's capacity
		machine_size		capacity;			// usable bytes behind the header, a multiple of 16

		void *GetData(void)
		{
			return (this + 1);
		}

		static MemBlockHeader *GetHeader(void *data)
		{
			return (static_cast<MemBlockHeader *>(data) - 1);
		}
	};

	// The start of a page; its blocks follow it.
	struct HeapPage
	{
		Heap				*owningHeap;
		HeapPage			*prevPage;
		HeapPage			*nextPage;
		uint32				blockCount;
	};

	// The block header is 64 bytes: five 8-byte links, the flags padded to 8 and two 8-byte sizes. The page record
	// is 32: three links and a count padded to 8. A fresh page spends its record and two headers on bookkeeping,
	// and a large block one header and an alignment step. Every size below follows from these, and data stays
	// 16-byte aligned.
	constexpr machine_size kHeapAlignment = 16;
	constexpr machine_size kMemBlockHeaderSize = 64;
	constexpr machine_size kHeapPageRecordSize = 32;
	constexpr machine_size kHeapPageOverhead = kHeapPageRecordSize + kMemBlockHeaderSize * 2;		// 160
	constexpr machine_size kLargeBlockOverhead = kMemBlockHeaderSize + kHeapAlignment;				// 80
	constexpr machine_size kHeapMinPageSize = 1024;
	constexpr int32 kHeapBinCount = 13;

	// Each thread keeps the small blocks it releases, up to a budget, and takes its next requests of the same
	// capacity from them without the heap's lock. Heaps are told apart in the caches by an index; a heap beyond
	// the last index (or destroyed) has no caches and always takes its lock.
	constexpr int32 kMaxCachedHeaps = 64;
	constexpr uint32 kHeapNoCacheIndex = ~0U;

	static_assert(sizeof(MemBlockHeader) == kMemBlockHeaderSize);
	static_assert(sizeof(HeapPage) == kHeapPageRecordSize);

	// A futex-style lock that needs no construction at run time, so a heap defined at namespace scope is usable
	// by static constructors in any order.
	class HeapLock
	{
		private:

			uint32		lockState = 0;		// 0 free, 1 held, 2 held with waiters

		public:

			constexpr HeapLock() = default;

			void Acquire(void);
			void Release(void);
	};

	// A named heap of 16-byte aligned blocks carved from pages of the process heap. Every heap has its own lock
	// and may be used from any thread. A heap defined at namespace scope is constant-initialised, so it exists
	// before any static constructor runs.
	class Heap
	{
		friend class MemoryMgr;
		friend class ThreadHeapCache;
		template <class> friend class Memory;

		private:

			// A heap's place in the heap list: not yet in it, in it, or gone for good (destroyed).
			enum
			{
				kHeapUnlisted,
				kHeapListed,
				kHeapRetired
			};

			Heap				*nextHeap;
			HeapPage			*firstPage;
			MemBlockHeader		*freeBlock[kHeapBinCount];
			int64				bytesInUse;
			machine_size		largeThreshold;
			machine_size		pageSize;
			const char			*heapName;
			HeapLock			heapLock;
			uint32				binMask;			// bit n is set while bin n holds a free block
			uint32				listState;
			uint32				cacheIndex;			// the heap's place in every thread's cache, or kHeapNoCacheIndex

			static Heap			*firstHeap;
			static Heap			*lastHeap;

			static constexpr machine_size GetUsablePageSize(machine_size size)
			{
				return ((size < kHeapMinPageSize) ? kHeapMinPageSize : size & ~(kHeapAlignment - 1));
			}

			// Only for the engine's own heaps, whose list and cache indices are fixed at compile time.
			constexpr Heap(const char *name, uint32 size, Heap *next, uint32 index) : Heap(name, size, next, kHeapListed, index)
			{
			}

			constexpr Heap(const char *name, uint32 size, Heap *next, uint32 state, uint32 index) :
				nextHeap(next), firstPage(nullptr), freeBlock{}, bytesInUse(0),
				largeThreshold(GetUsablePageSize(size) / 4), pageSize(GetUsablePageSize(size)),
				heapName(name), binMask(0), listState(state), cacheIndex(index)
			{
			}

			void JoinHeapList(void);
			void LeaveHeapList(void);

			MemBlockHeader *TakeFreeBlock(machine_size capacity, int32 bin, uint32 probeLimit = ~0U);
			MemBlockHeader *TakeNextBlock(MemBlockHeader *block, machine_size capacity);
			void SplitFreeBlock(MemBlockHeader *block, machine_size capacity);
			MemBlockHeader *NewPage(machine_size capacity);
			MemBlockHeader *TakeCacheBlocks(HeapCacheSlot *slot, int32 index, machine_size capacity);
			void LinkFreeBlock(MemBlockHeader *block);
			void UnlinkFreeBlock(MemBlockHeader *block);
			static void AbsorbNextBlock(MemBlockHeader *block);
			HeapPage *MergeFreeBlock(MemBlockHeader *block);
			void ReleasePageBlock(MemBlockHeader *block);
			void ReturnCachedBlocks(MemBlockHeader *chain);
			void DrainThreadCaches(void);

			uint32 GetCacheIndex(void) const;

			static MemBlockHeader *NewLargeBlock(machine_size size, uint32 flags);

		public:

			// Sets fields only, so a heap defined at namespace scope is constant-initialised (define it constinit to
			// make sure). A heap joins the heap list at its first request.
			constexpr Heap(const char *name, uint32 size) : Heap(name, size, nullptr, kHeapUnlisted, kHeapNoCacheIndex)
			{
			}

			// Leaves the heap list and takes its blocks back from every thread's cache. The pages are kept, so
			// blocks still out stay valid, and static objects destroyed after a static heap at exit can still
			// release their blocks into it. No other thread may use the heap while it is destroyed.
			~Heap();

			Heap(const Heap&) = delete;
			Heap& operator =(const Heap&) = delete;

			// Returns null when the process heap has no more memory.
			MemBlockHeader *NewMemBlock(machine_size size, uint32 flags = 0);

			// Releases a block of any heap; the array flag changes nothing. Null is ignored.
			static void ReleaseMemBlock(MemBlockHeader *block, bool array = false);

			void *Allocate(machine_size size, uint32 flags = 0)
			{
				MemBlockHeader *block = NewMemBlock(size, flags);
				return ((block) ? block->GetData() : nullptr);
			}

			static void Release(void *data, bool array = false)
			{
				if (data)
				{
					ReleaseMemBlock(MemBlockHeader::GetHeader(data), array);
				}
			}

			const char *GetHeapName(void) const
			{
				return (heapName);
			}

			machine_size GetPageSize(void) const
			{
				return (pageSize);
			}

			machine_size GetLargeThreshold(void) const
			{
				return (largeThreshold);
			}

			Heap *GetNextHeap(void) const
			{
				return (nextHeap);
			}

			static Heap *GetFirstHeap(void)
			{
				return (firstHeap);
			}

			// The requested bytes of the blocks in use, on every thread; a block in a cache is not in use.
			int64 GetBytesInUse(void);
			int32 GetPageCount(void);

			// Gives the calling thread's cached blocks, of every heap, back to their heaps, which merge them into
			// their pages. For a thread going idle, and for looking at a heap's pages and bins.
			static void FlushThreadCache(void);

			// The newest page and the first block of a bin: for inspection while no other thread uses the heap.
			const HeapPage *GetFirstPage(void) const
			{
				return (firstPage);
			}

			const MemBlockHeader *GetFirstFreeBlock(int32 bin) const
			{
				return (freeBlock[bin]);
			}

			// The size class of a capacity or request: floor(log2(value)) - 4, limited to 0-12.
			static int32 GetBin(machine_size value)
			{
				if (value >> 32)
				{
					return (kHeapBinCount - 1);
				}

				int32 bin = 27 - Cntlz(static_cast<uint32>(value));
				return ((bin < 0) ? 0 : ((bin < kHeapBinCount) ? bin : kHeapBinCount - 1));
			}
	};

	// The engine's general heap and its byte functions. CopyMemory allows the ranges to overlap.
	class MemoryMgr
	{
		public:

			static Heap		mainHeap;

			static void CopyMemory(const void *source, void *destination, machine_size size);
			static void InitMemory(void *destination, machine_size size, uint32 value);
			static void FillMemory(void *destination, machine_size size, uint8 value);
			static void ClearMemory(void *destination, machine_size size);

			// Every request of every heap counts; the memory window reads and zeroes them each frame.
			static uint64 GetRequestCount(void);
			static uint64 GetRequestBytes(void);
			static void ResetRequestCounters(void);
	};

	// Release and placement for the classes whose objects come from a heap.
	class HeapMemory
	{
		public:

			static void *operator new(machine_size, void *where) noexcept
			{
				return (where);
			}

			static void operator delete(void *data)
			{
				Heap::Release(data);
			}

			static void operator delete[](void *data)
			{
				Heap::Release(data, true);
			}

			static void operator delete(void *, void *)
			{
			}
	};

	// Objects of a class derived from Memory<T> come from the heap Memory<T>::heap. A failed allocation makes
	// new return null. Over-aligned classes cannot use a heap: blocks are 16-byte aligned.
	template <class type> class Memory : public HeapMemory
	{
		public:

			static Heap		heap;

			using HeapMemory::operator new;

			static void *operator new(machine_size size) noexcept
			{
				static_assert(alignof(type) <= kHeapAlignment);
				return (heap.Allocate(size, 0));
			}

			static void *operator new[](machine_size size) noexcept
			{
				static_assert(alignof(type) <= kHeapAlignment);
				return (heap.Allocate(size, kMemBlockArray));
			}
	};

	template <> Heap Memory<InputDevice>::heap;
	template <> Heap Memory<MessageMgr>::heap;
	template <> Heap Memory<ObjectLink>::heap;
	template <> Heap Memory<Sound>::heap;
	template <> Heap Memory<ShaderData>::heap;
	template <> Heap Memory<Process>::heap;
	template <> Heap Memory<Bond>::heap;
	template <> Heap Memory<Region>::heap;
	template <> Heap Memory<PortalData>::heap;
	template <> Heap Memory<MarkingEffect>::heap;
	template <> Heap Memory<ScriptState>::heap;
	template <> Heap Memory<Contact>::heap;
	template <> Heap Memory<GeometryVertex>::heap;
	template <> Heap Memory<GeometryOctree>::heap;
	template <> Heap Memory<Block>::heap;
	template <> Heap Memory<TopoMesh>::heap;

	// Objects of a class derived from MainMemory come from the main heap.
	class MainMemory : public HeapMemory
	{
		public:

			using HeapMemory::operator new;

			static void *operator new(machine_size size) noexcept
			{
				return (MemoryMgr::mainHeap.Allocate(size, 0));
			}

			static void *operator new[](machine_size size) noexcept
			{
				return (MemoryMgr::mainHeap.Allocate(size, kMemBlockArray));
			}
	};

	// Owns one plain buffer of the main heap; the data is null when the allocation failed.
	class MemoryBlock
	{
		private:

			void		*blockData;

		public:

			explicit MemoryBlock(machine_size size)
			{
				blockData = MemoryMgr::mainHeap.Allocate(size, kMemBlockArray);
			}

			~MemoryBlock()
			{
				Heap::Release(blockData, true);
			}

			MemoryBlock(const MemoryBlock&) = delete;
			MemoryBlock& operator =(const MemoryBlock&) = delete;

			void *GetData(void) const
			{
				return (blockData);
			}
	};
}
