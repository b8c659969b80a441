/*
 * Converts between values in memory and a flat run of packed bytes. Writes go through Advance,
 * which either hands out the next place to store or only counts, so one Pack routine serves both
 * to measure a buffer and to fill it. Reads compare the request with the bytes left before the
 * cursor moves, and swap words only when the data's byte order differs from the machine's. Both
 * sides remember a failure, so a caller can run a series of operations and check once at the end.
 */
#include "core/Packing.h"
#include "core/Engine.h"
#include "core/Quaternion.h"
#include "core/Text.h"

#include <cstring>

using namespace Kz;

// The chunk loop stops on a zero type alone, so no real chunk may use type 0. Zero also reads the
// same in either byte order.
const ChunkHeader Kz::TerminatorChunk = {0, 0};

void Kz::ReverseWords(void *data, machine_size count)
{
	uint8 *byte = static_cast<uint8 *>(data);
	for (machine_size a = 0; a < count; a++, byte += 4)
	{
		// Copying through a local word lets the data start at any address, aligned or not.
		uint32 word;
		memcpy(&word, byte, 4);
		word = ReverseBytes(word);
		memcpy(byte, &word, 4);
	}
}

void Kz::Reverse(uint32& value)
{
	value = ReverseBytes(value);
}

void Kz::Reverse(int32& value)
{
	// ReverseBytes has only unsigned overloads, of 32 and 16 bits; without the cast an int32
	// argument would be ambiguous.
	value = (int32) ReverseBytes((uint32) value);
}

void Kz::Reverse(float& value)
{
	ReverseWords(&value, 1);
}

void Kz::Reverse(ChunkHeader& header)
{
	header.chunkType = ReverseBytes(header.chunkType);
	header.chunkSize = ReverseBytes(header.chunkSize);
}

void Kz::Reverse(Point& point)
{
	static_assert(sizeof(Point) == 8);
	ReverseWords(&point, 2);
}

// Every record below is made of 32-bit components only; the asserts keep it so.
void Kz::Reverse(Vector2D& v)
{
	static_assert(sizeof(Vector2D) == 8);
	ReverseWords(&v, 2);
}

void Kz::Reverse(Vector3D& v)
{
	static_assert(sizeof(Vector3D) == 12);
	ReverseWords(&v, 3);
}

void Kz::Reverse(Vector4D& v)
{
	static_assert(sizeof(Vector4D) == 16);
	ReverseWords(&v, 4);
}

void Kz::Reverse(ColorRGB& c)
{
	static_assert(sizeof(ColorRGB) == 12);
	ReverseWords(&c, 3);
}

void Kz::Reverse(ColorRGBA& c)
{
	static_assert(sizeof(ColorRGBA) == 16);
	ReverseWords(&c, 4);
}

void Kz::Reverse(Quaternion& q)
{
	static_assert(sizeof(Quaternion) == 16);
	ReverseWords(&q, 4);
}

void Kz::Reverse(Matrix3D& m)
{
	static_assert(sizeof(Matrix3D) == 36);
	ReverseWords(&m, 9);
}

void Kz::Reverse(Matrix4D& m)
{
	static_assert(sizeof(Matrix4D) == 64);
	ReverseWords(&m, 16);
}

// Nothing records which union member was set, so the list the link is put in must tell. The cookie
// has to stay valid until the link is resolved.
ObjectLink::ObjectLink(int32 index, ObjectLinkProc *proc, void *cookie)
{
	linkIndex = index;
	objectLinkProc = proc;
	linkCookie = cookie;
}

ObjectLink::ObjectLink(int32 index, NodeLinkProc *proc, void *cookie)
{
	linkIndex = index;
	nodeLinkProc = proc;
	linkCookie = cookie;
}

Packer::Packer()
{
	packBuffer = nullptr;
	packCapacity = 0;
	packSize = 0;
	writeEnable = false;
	packOverflow = false;
}

Packer::Packer(void *buffer, uint32 capacity)
{
	packBuffer = static_cast<uint8 *>(buffer);
	packCapacity = capacity;
	packSize = 0;
	writeEnable = true;
	packOverflow = false;
}

uint32 Packer::GetStringSize(const char *text)
{
	uint32 length = (uint32) strlen(text);
	// Rounds the text up to whole words with room for at least one zero: 3 characters take 4 bytes
	// of text and 8 in all, 4 characters take 8 and 12.
	return (4 + ((length + 4) & ~3U));
}

uint8 *Packer::Advance(uint32 size)
{
	uint8 *data = nullptr;
	if (writeEnable)
	{
		// packSize never exceeds packCapacity while writing, so the subtraction cannot wrap,
		// whereas packSize + size could. After one overflow even a write that would fit is
		// refused, which leaves no gap in the middle of the output.
		if ((packOverflow) || (size > packCapacity - packSize))
		{
			packOverflow = true;
			return (nullptr);
		}

		data = packBuffer + packSize;
	}

	packSize += size;
	return (data);
}

void Packer::WriteData(const void *data, uint32 size)
{
	uint8 *destination = Advance(size);
	if (destination)
	{
		memcpy(destination, data, size);
	}
}

void Packer::WriteZero(uint32 size)
{
	uint8 *destination = Advance(size);
	if (destination)
	{
		memset(destination, 0, size);
	}
}

void Packer::WriteString(const char *text)
{
	uint32 length = (uint32) strlen(text);
	// The stored length is the padded size, not the text's length; the 1 to 4 zero bytes written
	// last supply the terminator.
	uint32 fieldSize = (length + 4) & ~3U;
	*this << fieldSize;
	WriteData(text, length);
	WriteZero(fieldSize - length);
}

void Packer::WriteHeader(uint32 version)
{
	*this << kPackNativeOrder << version;
}

Packer& Packer::operator <<(uint32 value)
{
	WriteData(&value, 4);
	return (*this);
}

Packer& Packer::operator <<(int32 value)
{
	WriteData(&value, 4);
	return (*this);
}

Packer& Packer::operator <<(float value)
{
	WriteData(&value, 4);
	return (*this);
}

Packer& Packer::operator <<(const ChunkHeader& header)
{
	WriteData(&header, sizeof(ChunkHeader));
	return (*this);
}

Packer& Packer::operator <<(const Vector3D& v)
{
	WriteData(&v, sizeof(Vector3D));
	return (*this);
}

Packer& Packer::operator <<(const ColorRGBA& c)
{
	WriteData(&c, sizeof(ColorRGBA));
	return (*this);
}

Packer& Packer::operator <<(const Transform4D& m)
{
	WriteData(&m, sizeof(Transform4D));
	return (*this);
}

// The marker is passed exactly as it was read, unswapped, since its value is what reveals the byte
// order.
Unpacker::Unpacker(const void *data, uint32 size, int32 marker, uint32 version)
{
	unpackCursor = static_cast<const uint8 *>(data);
	unpackEnd = unpackCursor + size;
	chunkStart = unpackCursor;
	unpackResult = kEngineOkay;
	byteOrder = marker;
	unpackVersion = (marker == kPackNativeOrder) ? version : ReverseBytes(version);
}

// The byte order is not known yet, so the header is read as native and the version corrected
// afterwards. A marker of 1 from a machine of the other order arrives as 0x01000000.
Unpacker::Unpacker(const void *data, uint32 size) : Unpacker(data, size, kPackNativeOrder, 0)
{
	uint32 marker = 0;
	uint32 version = 0;
	*this >> marker >> version;

	byteOrder = (int32) marker;
	unpackVersion = (byteOrder == kPackNativeOrder) ? version : ReverseBytes(version);

	// The header is not part of the data: positions below it are out of reach.
	chunkStart = unpackCursor;
}

void Unpacker::Fail(EngineResult result)
{
	if (unpackResult == kEngineOkay)
	{
		unpackResult = result;
	}
}

void Unpacker::SetCursor(const void *cursor)
{
	// Never back before the current chunk: every pass of a chunk loop then moves forward.
	const uint8 *byte = static_cast<const uint8 *>(cursor);
	if ((byte < chunkStart) || (byte > unpackEnd))
	{
		Fail(kPackDataTruncated);
		return;
	}

	if (unpackResult == kEngineOkay)
	{
		unpackCursor = byte;
	}
}

// On failure the vector keeps what it held, unlike the single values, which become zero.
Unpacker& Unpacker::operator >>(Vector3D& v)
{
	ReadValues(3, 4, &v);
	return (*this);
}

Unpacker& Unpacker::operator >>(ColorRGBA& c)
{
	ReadValues(4, 4, &c);
	return (*this);
}

Unpacker& Unpacker::operator >>(Transform4D& m)
{
	static_assert(sizeof(Transform4D) == 64);
	ReadValues(16, 4, &m);
	return (*this);
}

void Unpacker::ReadString(char *text, int32 maxLength)
{
	// Every failure below leaves an empty string, never a partial one.
	text[0] = 0;

	uint32 fieldSize;
	*this >> fieldSize;

	const uint8 *field;
	if (!Take(fieldSize, &field))
	{
		return;
	}

	// The terminator is part of the form: a field without one is not a packed string, whoever reads it.
	const void *terminator = memchr(field, 0, fieldSize);
	uint32 length = (terminator) ? (uint32) (static_cast<const uint8 *>(terminator) - field) : fieldSize;
	if ((!terminator) || (maxLength < 0) || (length > (uint32) maxLength))
	{
		Fail(kPackDataInvalid);
		return;
	}

	memcpy(text, field, length);
	text[length] = 0;
}

void Unpacker::ReadString(String<0>& text)
{
	uint32 fieldSize;
	*this >> fieldSize;

	const uint8 *field;
	if (!Take(fieldSize, &field))
	{
		return;
	}

	// A field of size zero has no terminator either, so it fails; an empty string is packed as
	// four zero bytes. On any failure the text is left untouched.
	const void *terminator = memchr(field, 0, fieldSize);
	if (!terminator)
	{
		Fail(kPackDataInvalid);
		return;
	}

	text.Set(reinterpret_cast<const char *>(field), (int32) (static_cast<const uint8 *>(terminator) - field));
}

// Also false when an earlier read failed, even if the count itself would fit. A count of zero
// passes.
bool Unpacker::CheckArraySize(int32 count, uint32 elementSize)
{
	if (count < 0)
	{
		Fail(kPackDataInvalid);
	}
	else if ((uint64) count * elementSize > GetRemainingSize())
	{
		// Compared in 64 bits: a count read from the data may be large enough to wrap the byte size.
		Fail(kPackDataTruncated);
	}

	return (unpackResult == kEngineOkay);
}

void Unpacker::ReadValues(int32 count, uint32 width, void *array)
{
	if (!CheckArraySize(count, width))
	{
		return;
	}

	// Cannot wrap: the check above has bounded the product by the remaining size.
	uint32 size = (uint32) count * width;
	memcpy(array, unpackCursor, size);
	unpackCursor += size;
	if (!Foreign())
	{
		return;
	}

	if (width == 4)
	{
		ReverseWords(array, count);
		return;
	}

	uint16 *value = static_cast<uint16 *>(array);
	for (int32 a = 0; a < count; a++)
	{
		value[a] = ReverseBytes(value[a]);
	}
}

void Unpacker::ReadArray(int32 count, uint32 *array)
{
	ReadValues(count, 4, array);
}

void Unpacker::ReadArray(int32 count, int32 *array)
{
	ReadValues(count, 4, array);
}

void Unpacker::ReadArray(int32 count, float *array)
{
	static_assert(sizeof(float) == 4);
	ReadValues(count, 4, array);
}

void Unpacker::ReadArray(int32 count, Vector2D *array)
{
	// Keeps count * 2 within int32: 0x3FFFFFFF gives 0x7FFFFFFE, one more would overflow before
	// ReadValues could check it.
	if (count > 0x3FFFFFFF)
	{
		Fail(kPackDataTruncated);
		return;
	}

	ReadValues(count * 2, 4, array);
}

void Unpacker::ReadArray(int32 count, Vector3D *array)
{
	// The same bound for three components: 0x2AAAAAAA * 3 is 0x7FFFFFFE.
	if (count > 0x2AAAAAAA)
	{
		Fail(kPackDataTruncated);
		return;
	}

	ReadValues(count * 3, 4, array);
}

// No padding is skipped: an odd count leaves the cursor two bytes into a word.
void Unpacker::ReadArray(int32 count, uint16 *array)
{
	ReadValues(count, 2, array);
}

void Unpacker::AddObjectLink(int32 index, ObjectLinkProc *proc, void *cookie)
{
	ObjectLink *link = new ObjectLink(index, proc, cookie);
	if (link)
	{
		objectLinkList.Append(link);
	}
}

void Unpacker::AddNodeLink(int32 index, NodeLinkProc *proc, void *cookie)
{
	ObjectLink *link = new ObjectLink(index, proc, cookie);
	if (link)
	{
		nodeLinkList.Append(link);
	}
}

EngineResult Unpacker::ReadChunkList(ChunkProc *proc, void *object, const void *handler, uint32 flags)
{
	return (ReadChunks([this, proc, object, handler, flags](const ChunkHeader *chunk) -> bool { return ((*proc)(object, handler, chunk, *this, flags)); }));
}

// Rounds up to whole bytes, so a block of 9 bytes gets 2 bytes of marks. The initializer must use
// size, because blockSize is assigned only in the body.
RecordMarks::RecordMarks(uint32 size) : markBlock(((machine_size) size + 7) / 8)
{
	blockSize = size;
	if (markBlock.GetData())
	{
		MemoryMgr::ClearMemory(markBlock.GetData(), ((machine_size) size + 7) / 8);
	}
}

// Needs Ready() to be true. Byte 10 of the block is bit 2 of mark[1]. After marking 16 bytes at
// 16, a record of 16 bytes at 8 marks bytes 8 to 15 and is refused at 16; those marks remain, so a
// refusal should end the walk.
bool RecordMarks::MarkRecord(uint64 offset, uint32 size)
{
	if (offset + size > blockSize)
	{
		return (false);
	}

	uint8 *mark = static_cast<uint8 *>(markBlock.GetData());
	for (uint64 byte = offset; byte < offset + size; byte++)
	{
		uint8 bit = (uint8) (1 << (byte & 7));
		if (mark[byte >> 3] & bit)
		{
			return (false);
		}

		mark[byte >> 3] |= bit;
	}

	return (true);
}

void Packable::PackType(Packer&) const
{
}

void Packable::GetLinkObjects(List<Object> *) const
{
}

uint32 Packable::GetPackTypeSize(void) const
{
	Packer packer;
	PackType(packer);
	return (packer.GetSize());
}

// Runs Pack without a buffer, so Pack must write the same amount whether or not writing is
// enabled, and the real pass needs the same flags.
uint32 Packable::GetPackSize(uint32 packFlags) const
{
	Packer packer;
	Pack(packer, packFlags);
	return (packer.GetSize());
}

bool Kz::UnpackRecord(Packable *packable, uint32 recordSize, Unpacker& data, uint32 unpackFlags)
{
	const uint8 *recordStart = static_cast<const uint8 *>(data.GetCursor());
	packable->Unpack(data, unpackFlags);
	if (data.GetResult() != kEngineOkay)
	{
		return (false);
	}

	uint32 consumed = (uint32) (static_cast<const uint8 *>(data.GetCursor()) - recordStart);
	if (consumed > recordSize)
	{
		// The unpacker's own result is still okay here, so the caller must test the return value.
		return (false);
	}

	// Passes over what the packable left unread: a record of 40 bytes with 32 consumed skips 8, so
	// the next record starts in the right place.
	data.Skip(recordSize - consumed);
	return (data.GetResult() == kEngineOkay);
}
