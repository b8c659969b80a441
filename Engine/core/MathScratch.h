#pragma once

#include <new>
#include <type_traits>

#include "core/Types.h"

namespace Kz
{
	// Scratch storage of the polygon functions (index maps, active flags, contour lists, clipped polygons),
	// taken for the length of one call and released on every path. Only plain values live in it: nothing is
	// constructed or destroyed. Check it before use: a failed allocation leaves it null.
	template <typename T>
	class ScratchBlock
	{
		static_assert(std::is_trivially_copyable_v<T>, "scratch blocks hold plain values");

		private:

			T		*storage;

		public:

			explicit ScratchBlock(machine_size count)
			{
				storage = static_cast<T *>(::operator new((count > 0) ? count * sizeof(T) : 1, std::nothrow));
			}

			~ScratchBlock()
			{
				::operator delete(storage);
			}

			ScratchBlock(const ScratchBlock&) = delete;
			ScratchBlock& operator =(const ScratchBlock&) = delete;

			operator T *(void) const
			{
				return (storage);
			}
	};
}
