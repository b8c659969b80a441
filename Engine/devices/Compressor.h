#pragma once

#include "core/Types.h"

#include <cstring>

namespace Kz
{
	// Message bytes: integers and floats big-endian with no alignment, texts with their terminating NUL.
	// A compressor never writes past its buffer; a write that would is dropped and the overflow remembered.
	class Compressor
	{
		private:

			uint8		*compressBuffer;
			uint32		compressCapacity;
			uint32		compressSize;
			bool		compressOverflow;

			void Write(const void *data, uint32 size)
			{
				if ((compressOverflow) || (size > compressCapacity - compressSize))
				{
					compressOverflow = true;
					return;
				}

				memcpy(compressBuffer + compressSize, data, size);
				compressSize += size;
			}

		public:

			Compressor(void *buffer, uint32 capacity)
			{
				compressBuffer = static_cast<uint8 *>(buffer);
				compressCapacity = capacity;
				compressSize = 0;
				compressOverflow = false;
			}

			uint32 GetSize(void) const
			{
				return (compressSize);
			}

			bool Overflowed(void) const
			{
				return (compressOverflow);
			}

			Compressor& operator <<(uint8 value)
			{
				Write(&value, 1);
				return (*this);
			}

			Compressor& operator <<(uint16 value)
			{
				uint8 byte[2] = {uint8(value >> 8), uint8(value)};
				Write(byte, 2);
				return (*this);
			}

			Compressor& operator <<(uint32 value)
			{
				uint8 byte[4] = {uint8(value >> 24), uint8(value >> 16), uint8(value >> 8), uint8(value)};
				Write(byte, 4);
				return (*this);
			}

			Compressor& operator <<(int32 value)
			{
				return (*this << (uint32) value);
			}

			Compressor& operator <<(float value)
			{
				uint32 bits;
				memcpy(&bits, &value, 4);
				return (*this << bits);
			}

			// At most max characters of the text, then a NUL.
			void WriteText(const char *text, int32 max)
			{
				int32 length = 0;
				while ((length < max) && (text[length] != 0))
				{
					length++;
				}

				Write(text, length);
				*this << (uint8) 0;
			}
	};

	// Reads message bytes written by a Compressor. It knows where the message ends: a read past the end,
	// or a text without its NUL inside the field's capacity, fails, yields zeros or an empty text, and
	// every later read fails too.
	class Decompressor
	{
		private:

			const uint8		*decompressData;
			uint32			decompressSize;
			uint32			decompressPosition;
			bool			decompressFailed;

			const uint8 *Take(uint32 size)
			{
				if ((decompressFailed) || (size > decompressSize - decompressPosition))
				{
					decompressFailed = true;
					return (nullptr);
				}

				const uint8 *byte = decompressData + decompressPosition;
				decompressPosition += size;
				return (byte);
			}

		public:

			Decompressor(const void *data, uint32 size)
			{
				decompressData = static_cast<const uint8 *>(data);
				decompressSize = size;
				decompressPosition = 0;
				decompressFailed = false;
			}

			bool Failed(void) const
			{
				return (decompressFailed);
			}

			uint32 GetPosition(void) const
			{
				return (decompressPosition);
			}

			uint32 GetRemainingSize(void) const
			{
				return (decompressSize - decompressPosition);
			}

			Decompressor& operator >>(uint8& value)
			{
				const uint8 *byte = Take(1);
				value = (byte) ? byte[0] : 0;
				return (*this);
			}

			Decompressor& operator >>(uint16& value)
			{
				const uint8 *byte = Take(2);
				value = (byte) ? uint16((byte[0] << 8) | byte[1]) : 0;
				return (*this);
			}

			Decompressor& operator >>(uint32& value)
			{
				const uint8 *byte = Take(4);
				value = (byte) ? (uint32(byte[0]) << 24) | (uint32(byte[1]) << 16) | (uint32(byte[2]) << 8) | byte[3] : 0;
				return (*this);
			}

			Decompressor& operator >>(int32& value)
			{
				uint32 word;
				*this >> word;
				value = (int32) word;
				return (*this);
			}

			Decompressor& operator >>(float& value)
			{
				uint32 bits;
				*this >> bits;
				memcpy(&value, &bits, 4);
				return (*this);
			}

			// Reads a text of at most max characters and its NUL into max + 1 bytes, moving past both.
			// A longer text, or one whose NUL lies past the message's end, fails.
			bool ReadText(char *text, int32 max)
			{
				text[0] = 0;
				if (decompressFailed)
				{
					return (false);
				}

				uint32 field = (uint32) max + 1;
				uint32 remaining = GetRemainingSize();
				const void *terminator = memchr(decompressData + decompressPosition, 0, (field < remaining) ? field : remaining);
				if (!terminator)
				{
					decompressFailed = true;
					return (false);
				}

				uint32 length = (uint32) (static_cast<const uint8 *>(terminator) - (decompressData + decompressPosition));
				memcpy(text, Take(length + 1), length + 1);
				return (true);
			}
	};
}
