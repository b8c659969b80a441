/*
 * Packs arrays of fixed-size elements into run-length packets and unpacks them again.
 * CompressPackets and DecompressPackets do the work; the public functions pick a header form, the
 * element sizes and the ElementProc that converts one element on its way through. No state is kept
 * between calls and the packets carry neither their format nor an element count, so a caller must
 * decode with the matching function and supply the count itself.
 */
#include "graphics/Image.h"
#include "core/Packing.h"

#include <cstring>

using namespace Kz;

namespace
{
	// The packet header forms: one byte for texels and blocks, a 16-bit word for depth values.
	struct ByteHeader
	{
		static constexpr uint32 kSize = 1;
		// The bits below the flag hold the length less one, so kMaxLength has to equal kRunFlag:
		// 0x80 leaves seven bits, 0 to 127, for 1 to 128 elements. The two templates build and
		// mask headers on that basis.
		static constexpr uint32 kRunFlag = 0x80;
		static constexpr int32 kMaxLength = 128;

		static uint32 Read(const uint8 *data)
		{
			return (data[0]);
		}

		static void Write(uint32 header, uint8 *data)
		{
			data[0] = (uint8) header;
		}
	};

	struct WordHeader
	{
		static constexpr uint32 kSize = 2;
		static constexpr uint32 kRunFlag = 0x8000;
		static constexpr int32 kMaxLength = 32768;

		static uint32 Read(const uint8 *data)
		{
			uint16 header;
			// Copied bytewise because a packet may start at an address that is not aligned for a
			// 16-bit read.
			memcpy(&header, data, 2);
			return (header);
		}

		static void Write(uint32 header, uint8 *data)
		{
			uint16 word = (uint16) header;
			memcpy(data, &word, 2);
		}
	};

	template <uint32 size> void CopyElement(const uint8 *source, uint8 *target)
	{
		memcpy(target, source, size);
	}

	// Bytes 0 and 2 exchanged, both ways: the stored texel is B, G, R, A.
	void SwapRedBlue(const uint8 *source, uint8 *target)
	{
		// Source and target must not overlap: target[0] is written before source[0] is read, so
		// swapping in place would lose a byte.
		target[0] = source[2];
		target[1] = source[1];
		target[2] = source[0];
		target[3] = source[3];
	}

	void GreyToRGBA(const uint8 *source, uint8 *target)
	{
		target[0] = target[1] = target[2] = source[0];
		target[3] = 255;
	}

	void GreyToLA(const uint8 *source, uint8 *target)
	{
		target[0] = source[0];
		target[1] = 255;
	}

	// Repeats the top three bits below the five given, so that the ends of the range map exactly:
	// 0 gives 0, 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132. The value must be at most 31.
	uint8 Widen5(uint32 value)
	{
		return ((uint8) ((value << 3) | (value >> 2)));
	}

	void RGB16ToRGBA(const uint8 *source, uint8 *target)
	{
		// Built from single bytes, so the result does not depend on the machine's byte order or on
		// alignment. Bytes 00 7C give 0x7C00, which is full red.
		uint32 value = source[0] | ((uint32) source[1] << 8);
		target[0] = Widen5((value >> 10) & 31);
		target[1] = Widen5((value >> 5) & 31);
		target[2] = Widen5(value & 31);
		target[3] = 255;
	}

	void BGRToRGBA(const uint8 *source, uint8 *target)
	{
		target[0] = source[2];
		target[1] = source[1];
		target[2] = source[0];
		target[3] = 255;
	}

	// Converts one element. The type does not carry the sizes, so the template sizes given beside
	// a function must match the bytes it reads and writes.
	typedef void ElementProc(const uint8 *source, uint8 *target);

	// Packets over count elements of elementSize bytes: runs of two or more equal elements, literal packets
	// in between. A literal stops before a pair that starts a run, and one that fills its window leaves
	// its last element for the next packet, which may start a run with it. Gives up with 0 as soon as
	// the packets reach the raw size.
	template <class Header, uint32 elementSize> uint32 CompressPackets(const void *source, uint8 *output, int32 count, ElementProc *store)
	{
		const uint8 *element = static_cast<const uint8 *>(source);
		auto same = [element](int32 a, int32 b) -> bool
		{
			return (memcmp(element + (machine_size) a * elementSize, element + (machine_size) b * elementSize, elementSize) == 0);
		};

		if (count < 1)
		{
			return (0);
		}

		const uint64 rawSize = (uint64) count * elementSize;
		uint64 total = 0;
		int32 i = 0;
		while (i < count)
		{
			int32 window = count - i;
			if (window > Header::kMaxLength)
			{
				window = Header::kMaxLength;
			}

			// Elements are compared with the first of the packet, before conversion. The window
			// keeps the comparison inside the source and the length inside the header.
			int32 run = 1;
			while ((run < window) && (same(i + run, i)))
			{
				run++;
			}

			int32 length = run;
			if (run < 2)
			{
				length = window;
				if (window >= 3)
				{
					// Elements 0 and 1 are known to differ here, so the search starts with the
					// pair 1 and 2. For A B C C it stops at k = 3 and gives length 2: a literal of
					// A B, then a run of C C.
					int32 k = 2;
					while ((k < window) && (!same(i + k, i + k - 1)))
					{
						k++;
					}

					length = k - 1;
				}
			}

			uint32 stored = (run >= 2) ? 1 : (uint32) length;
			// The size is added up and tested before the packet is written, so output never
			// receives as many bytes as the raw elements take. Three equal bytes pack into two,
			// 0x82 and the value; two equal bytes would also need two, which is no gain and gives
			// 0.
			total += Header::kSize + (uint64) stored * elementSize;
			if (total >= rawSize)
			{
				return (0);
			}

			Header::Write((run >= 2) ? Header::kRunFlag | (uint32) (run - 1) : (uint32) (length - 1), output);
			output += Header::kSize;
			for (uint32 a = 0; a < stored; a++)
			{
				(*store)(element + (machine_size) (i + (int32) a) * elementSize, output);
				output += elementSize;
			}

			i += length;
		}

		return ((uint32) total);
	}

	template <class Header, uint32 storedSize, uint32 targetSize> EngineResult DecompressPackets(const void *source, uint32 sourceSize, void *target, int32 count, ElementProc *convert)
	{
		const uint8 *data = static_cast<const uint8 *>(source);
		uint8 *texel = static_cast<uint8 *>(target);
		uint32 remaining = sourceSize;
		int32 written = 0;

		// A count of zero or less succeeds without reading the source or writing the target.
		while (written < count)
		{
			if (remaining < Header::kSize)
			{
				return (kPackDataTruncated);
			}

			uint32 header = Header::Read(data);
			data += Header::kSize;
			remaining -= Header::kSize;

			int32 length = (int32) (header & (Header::kRunFlag - 1)) + 1;
			// Compared with the room left rather than by adding to written, which could overflow
			// for a very large count. This test comes before any texel of the packet is written.
			if (length > count - written)
			{
				return (kPackDataInvalid);
			}

			bool run = ((header & Header::kRunFlag) != 0);
			// A run stores one element whatever its length, so only a literal needs length
			// elements left in the source.
			uint64 stored = (uint64) ((run) ? 1 : length) * storedSize;
			if (stored > remaining)
			{
				return (kPackDataTruncated);
			}

			if (run)
			{
				(*convert)(data, texel);
				// The first texel is already converted, so the rest of the run are copies of it in
				// the target format.
				for (int32 a = 1; a < length; a++)
				{
					memcpy(texel + (machine_size) a * targetSize, texel, targetSize);
				}
			}
			else
			{
				for (int32 a = 0; a < length; a++)
				{
					(*convert)(data + (machine_size) a * storedSize, texel + (machine_size) a * targetSize);
				}
			}

			data += stored;
			remaining -= (uint32) stored;
			texel += (machine_size) length * targetSize;
			written += length;
		}

		// Reaching count ends the decoding; source bytes left after the last packet are ignored.
		return (kEngineOkay);
	}
}

uint32 Image::CompressImageRLE_RGBA32(const void *source, uint8 *output, int32 count)
{
	return (CompressPackets<ByteHeader, 4>(source, output, count, &SwapRedBlue));
}

uint32 Image::CompressImageRLE_LA16(const void *source, uint8 *output, int32 count)
{
	return (CompressPackets<ByteHeader, 2>(source, output, count, &CopyElement<2>));
}

uint32 Image::CompressImageRLE_L8(const void *source, uint8 *output, int32 count)
{
	return (CompressPackets<ByteHeader, 1>(source, output, count, &CopyElement<1>));
}

// The wide header suits long stretches of equal depth: 1000 equal values become one 4-byte packet,
// the header 0x8000 | 999 = 0x83E7 and the value.
uint32 Image::CompressImageRLE_DEPTH16(const void *source, uint8 *output, int32 count)
{
	return (CompressPackets<WordHeader, 2>(source, output, count, &CopyElement<2>));
}

uint32 Image::CompressImageRLE_DXT1(const void *source, uint8 *output, int32 count)
{
	return (CompressPackets<ByteHeader, 8>(source, output, count, &CopyElement<8>));
}

uint32 Image::CompressImageRLE_DXT5(const void *source, uint8 *output, int32 count)
{
	return (CompressPackets<ByteHeader, 16>(source, output, count, &CopyElement<16>));
}

// The exchange that stored the texels is its own inverse, so the same function restores them.
EngineResult Image::DecompressImageRLE_RGBA32(const void *source, uint32 sourceSize, void *target, int32 count)
{
	return (DecompressPackets<ByteHeader, 4, 4>(source, sourceSize, target, count, &SwapRedBlue));
}

EngineResult Image::DecompressImageRLE_LA16(const void *source, uint32 sourceSize, void *target, int32 count)
{
	return (DecompressPackets<ByteHeader, 2, 2>(source, sourceSize, target, count, &CopyElement<2>));
}

EngineResult Image::DecompressImageRLE_L8(const void *source, uint32 sourceSize, void *target, int32 count)
{
	return (DecompressPackets<ByteHeader, 1, 1>(source, sourceSize, target, count, &CopyElement<1>));
}

EngineResult Image::DecompressImageRLE_DEPTH16(const void *source, uint32 sourceSize, void *target, int32 count)
{
	return (DecompressPackets<WordHeader, 2, 2>(source, sourceSize, target, count, &CopyElement<2>));
}

EngineResult Image::DecompressImageRLE_DXT1(const void *source, uint32 sourceSize, void *target, int32 count)
{
	return (DecompressPackets<ByteHeader, 8, 8>(source, sourceSize, target, count, &CopyElement<8>));
}

EngineResult Image::DecompressImageRLE_DXT5(const void *source, uint32 sourceSize, void *target, int32 count)
{
	return (DecompressPackets<ByteHeader, 16, 16>(source, sourceSize, target, count, &CopyElement<16>));
}

// The type of the target pointer selects the overload: uint32 expands grey to RGBA, uint16 to
// luminance-alpha, and any other object pointer converts to void and gets plain bytes. A cast at
// the call therefore changes how much is written per element.
EngineResult Image::DecompressImageRLE_L8(const void *source, uint32 sourceSize, uint32 *target, int32 count)
{
	return (DecompressPackets<ByteHeader, 1, 4>(source, sourceSize, target, count, &GreyToRGBA));
}

EngineResult Image::DecompressImageRLE_L8(const void *source, uint32 sourceSize, uint16 *target, int32 count)
{
	return (DecompressPackets<ByteHeader, 1, 2>(source, sourceSize, target, count, &GreyToLA));
}

EngineResult Image::DecompressImageRLE_RGB16(const void *source, uint32 sourceSize, uint32 *target, int32 count)
{
	return (DecompressPackets<ByteHeader, 2, 4>(source, sourceSize, target, count, &RGB16ToRGBA));
}

EngineResult Image::DecompressImageRLE_RGB24(const void *source, uint32 sourceSize, uint32 *target, int32 count)
{
	return (DecompressPackets<ByteHeader, 3, 4>(source, sourceSize, target, count, &BGRToRGBA));
}

// The stored size of 4 steps over the fourth byte of each pixel, which BGRToRGBA does not read.
EngineResult Image::DecompressImageRLE_RGB32(const void *source, uint32 sourceSize, uint32 *target, int32 count)
{
	return (DecompressPackets<ByteHeader, 4, 4>(source, sourceSize, target, count, &BGRToRGBA));
}
