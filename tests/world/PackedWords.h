#pragma once

#include "core/Packing.h"

#include <cstring>
#include <vector>

namespace KzTest
{
	// Packed 32-bit words written in this machine's order or in the other one, read back through an unpacker.
	struct PackedWords
	{
		std::vector<Kz::uint32>		words;
		bool						foreign;

		explicit PackedWords(bool otherOrder = false)
		{
			foreign = otherOrder;
		}

		PackedWords& operator <<(Kz::uint32 value)
		{
			words.push_back((foreign) ? Kz::ReverseBytes(value) : value);
			return (*this);
		}

		PackedWords& operator <<(float value)
		{
			Kz::uint32 word;
			memcpy(&word, &value, 4);
			return (*this << word);
		}

		Kz::uint32 Size(void) const
		{
			return ((Kz::uint32) (words.size() * 4));
		}

		// Data after a header with this order's marker and the given version.
		Kz::Unpacker Read(Kz::uint32 version = 20, Kz::uint32 size = ~0U) const
		{
			Kz::int32 marker = (foreign) ? (Kz::int32) Kz::ReverseBytes((Kz::uint32) Kz::kPackNativeOrder) : Kz::kPackNativeOrder;
			return (Kz::Unpacker(words.data(), (size < Size()) ? size : Size(), marker, (foreign) ? Kz::ReverseBytes(version) : version));
		}

		Kz::uint32 Offset(const Kz::Unpacker& data) const
		{
			return ((Kz::uint32) (static_cast<const Kz::uint8 *>(data.GetCursor()) - reinterpret_cast<const Kz::uint8 *>(words.data())));
		}
	};
}
