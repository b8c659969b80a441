#pragma once

#include "core/Packing.h"

#include <cstring>
#include <memory>
#include <vector>

namespace KzTest
{
	// Packed data laid out by hand in either byte order: words are swapped for the other order, while a packed
	// string keeps its bytes and has only its length word swapped, as a writer of that order lays it out.
	struct PackedStream
	{
		std::vector<Kz::uint8>		bytes;
		bool						foreign;

		explicit PackedStream(bool otherOrder = false)
		{
			foreign = otherOrder;
		}

		PackedStream& Word(Kz::uint32 value)
		{
			if (foreign)
			{
				value = Kz::ReverseBytes(value);
			}

			const Kz::uint8 *byte = reinterpret_cast<const Kz::uint8 *>(&value);
			bytes.insert(bytes.end(), byte, byte + 4);
			return (*this);
		}

		PackedStream& Float(float value)
		{
			Kz::uint32 word;
			memcpy(&word, &value, 4);
			return (Word(word));
		}

		PackedStream& Text(const char *text)
		{
			Kz::uint32 length = (Kz::uint32) strlen(text);
			Kz::uint32 field = (length + 4) & ~3U;
			Word(field);
			bytes.insert(bytes.end(), text, text + length);
			bytes.insert(bytes.end(), field - length, 0);
			return (*this);
		}

		PackedStream& Chunk(Kz::uint32 type, Kz::uint32 size)
		{
			return (Word(type).Word(size));
		}

		PackedStream& Terminator(void)
		{
			return (Word(0).Word(0));
		}

		Kz::uint32 Size(void) const
		{
			return ((Kz::uint32) bytes.size());
		}

		// The data after a header of this order and version, as a reader that read the header sees it.
		Kz::Unpacker Read(Kz::uint32 size = ~0U, Kz::uint32 version = 0) const
		{
			Kz::int32 marker = (foreign) ? (Kz::int32) Kz::ReverseBytes((Kz::uint32) Kz::kPackNativeOrder) : Kz::kPackNativeOrder;
			return (Kz::Unpacker(bytes.data(), (size < Size()) ? size : Size(), marker, (foreign) ? Kz::ReverseBytes(version) : version));
		}
	};

	// What a packable writes, type data first, in this machine's order.
	template <class type> std::vector<Kz::uint8> PackBytes(const type *packable, Kz::uint32 packFlags = 0)
	{
		Kz::Packer measure;
		packable->PackType(measure);
		packable->Pack(measure, packFlags);

		std::vector<Kz::uint8> bytes(measure.GetSize());
		Kz::Packer packer(bytes.data(), (Kz::uint32) bytes.size());
		packable->PackType(packer);
		packable->Pack(packer, packFlags);
		return (bytes);
	}

	// A new instance of the kind named at the cursor, moved past its type code and unpacked; null when nothing
	// builds the kind.
	template <class type> std::unique_ptr<type> ConstructAndUnpack(Kz::Unpacker& data, Kz::uint32 unpackFlags = 0)
	{
		std::unique_ptr<type> packable(type::Construct(data));
		if (packable)
		{
			data.Skip(4);
			packable->Unpack(data, unpackFlags);
		}

		return (packable);
	}
}
