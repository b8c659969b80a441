/*
 * Packs objects into byte buffers and checks that Unpacker restores them in either byte order and
 * reports damaged data with the right error. Sample and Leaf write lists of chunks, each a type
 * and size followed by data, and read them back through UnpackChunkList, which calls their
 * UnpackChunk for each chunk. PackStored puts a marker and version in front, and MakeForeignTwin
 * turns that result into what a machine of the other byte order would store. Several tests rely on
 * fixed offsets in Sample's stored form, so a change to Sample::Pack also needs changes to
 * MakeForeignTwin, the malformed cases and the chunk count.
 */
#include "core/Packing.h"
#include "core/Quaternion.h"
#include "core/Text.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

using namespace Kz;

namespace
{
	typedef std::vector<uint8> Bytes;

	// A packable with the shapes real classes use: a string, scalars, a 16-bit array,
	// an embedded packable with its own list, and a chunk a reader does not know.
	class Leaf : public Packable
	{
		public:

			int32		leafValue = 0;

			void Pack(Packer& data, uint32) const override
			{
				// The size in the header counts only the data after it, here one 4-byte value.
				data << ChunkHeader{'LEAF', 4} << leafValue;
				data << TerminatorChunk;
			}

			void Unpack(Unpacker& data, uint32 flags) override
			{
				UnpackChunkList(this, &Leaf::UnpackChunk, data, flags);
			}

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
			{
				if (chunk->chunkType != 'LEAF')
				{
					// Returning false tells UnpackChunkList that the chunk is unknown, and it then
					// skips the chunk by its stored size.
					return (false);
				}

				data >> leafValue;
				return (true);
			}
	};

	class Sample : public Packable
	{
		public:

			char		name[16] = {};
			int32		count = 0;
			float		scale = 0.0F;
			uint16		index[3] = {};
			Leaf		leaf;

			// Pack doesn't write this type word, so stored samples don't contain it; only
			// GetPackTypeSize is checked against its 4 bytes.
			void PackType(Packer& data) const override
			{
				data << (uint32) 'SMPL';
			}

			void Pack(Packer& data, uint32 flags) const override
			{
				// The size is announced before the text is written, so GetStringSize must agree
				// exactly with what WriteString produces. For "bus" that is 8: a length word and
				// four bytes of text.
				data << ChunkHeader{'NAME', Packer::GetStringSize(name)};
				data.WriteString(name);
				data << ChunkHeader{'VALU', 8} << count << scale;
				// UnpackChunk has no case for this type, so every unpacking of a Sample also tests
				// the skipping of unknown chunks.
				data << ChunkHeader{'SKIP', 4} << (uint32) 0xDEADBEEF;
				data << ChunkHeader{'INDX', 8};
				// Three 16-bit values take 6 bytes; two zero bytes bring the chunk to 8 and keep
				// the next header on a multiple of 4. The reader must skip the same two bytes.
				data.WriteData(index, 6);
				data.WriteZero(2);
				// The embedded object's size is its whole chunk list: 8 for the header, 4 for the
				// value and 8 for the terminator, 20 in all. Its own 'LEAF' chunk lies one level
				// deeper, so it doesn't clash with this one.
				data << ChunkHeader{'LEAF', leaf.GetPackSize(flags)};
				leaf.Pack(data, flags);
				data << TerminatorChunk;
			}

			void Unpack(Unpacker& data, uint32 flags) override
			{
				UnpackChunkList(this, &Sample::UnpackChunk, data, flags);
			}

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 flags)
			{
				switch (chunk->chunkType)
				{
					case 'NAME':
						// The limit leaves out the terminator, which takes the sixteenth byte of
						// name.
						data.ReadString(name, 15);
						return (true);
					case 'VALU':
						data >> count >> scale;
						return (true);
					case 'INDX':
						// The count is in elements, not bytes. The element type tells the reader
						// to swap 16-bit values, not whole words, when the data is foreign.
						data.ReadArray(3, index);
						data.Skip(2);
						return (true);
					case 'LEAF':
						leaf.Unpack(data, flags);
						return (true);
				}

				return (false);
			}
	};

	Sample MakeSample(void)
	{
		Sample sample;
		strcpy(sample.name, "bus");
		// A negative number, a 16-bit value with two different bytes and one with its top bit set
		// would each show a wrong swap or sign extension.
		sample.count = -7;
		sample.scale = 2.5F;
		sample.index[0] = 1;
		sample.index[1] = 0x0203;
		sample.index[2] = 0xFFFE;
		sample.leaf.leafValue = 42;
		return (sample);
	}

	// Stored form: marker, version, then the object's chunk lists.
	Bytes PackStored(const Packable& object, uint32 version)
	{
		// GetPackSize measures the object first, so the buffer has exactly the needed size. The
		// checks below then fail if measuring and writing ever disagree, in either direction.
		Bytes bytes(kPackHeaderSize + object.GetPackSize(0));
		Packer packer(bytes.data(), (uint32) bytes.size());
		packer.WriteHeader(version);
		object.Pack(packer, 0);
		EXPECT_FALSE(packer.Overflowed());
		EXPECT_EQ(packer.GetSize(), bytes.size());
		return (bytes);
	}

	void SwapWordAt(Bytes& bytes, size_t offset)
	{
		std::swap(bytes[offset], bytes[offset + 3]);
		std::swap(bytes[offset + 1], bytes[offset + 2]);
	}

	// The same data as a machine of the other byte order writes it. Offsets follow Sample's layout.
	Bytes MakeForeignTwin(const Bytes& native)
	{
		// Walks the stored form field by field, since the bytes alone don't tell how wide a value
		// is: words are reversed by four, the index values by two, and text stays as it is. For
		// MakeSample's object the walk covers 104 bytes.
		Bytes foreign = native;
		size_t offset = 0;
		auto swapWords = [&](int count) { for (int a = 0; a < count; a++, offset += 4) SwapWordAt(foreign, offset); };
		swapWords(2);							// marker, version
		swapWords(3);							// NAME header, string length
		offset += 4;							// "bus" and its terminator are bytes
		swapWords(4);							// VALU header, count, scale
		swapWords(3);							// SKIP header and word
		swapWords(2);							// INDX header
		for (int a = 0; a < 3; a++, offset += 2)
		{
			std::swap(foreign[offset], foreign[offset + 1]);
		}

		// The two padding bytes are zero and have no order.
		offset += 2;
		swapWords(2 + 3 + 2);					// LEAF header, leaf's chunk and value, leaf's terminator
		swapWords(2);							// terminator
		EXPECT_EQ(offset, native.size());
		return (foreign);
	}

	// Isn't derived from Packable: UnpackChunkList takes any object together with a matching
	// member function.
	struct SkipAll
	{
		int32		chunkCount = 0;

		bool Refuse(const ChunkHeader *, Unpacker&, uint32)
		{
			chunkCount++;
			return (false);
		}
	};
}

TEST(PackingTest, StringsTakeLengthWordAndPaddedText)
{
	struct StringCase { const char *text; uint32 size; };
	// The text and its terminator are padded to a multiple of 4 behind the length word: "abc"
	// takes 4 + 4 bytes, while "abcd" needs a second group for its terminator and takes 4 + 8.
	const StringCase cases[] = {{"abc", 8}, {"abcd", 12}, {"", 8}, {"abcdefg", 12}};

	for (const StringCase& c : cases)
	{
		// A Packer without a buffer only counts, which gives the size before any memory exists.
		Packer measure;
		measure.WriteString(c.text);
		EXPECT_EQ(measure.GetSize(), c.size) << c.text;
		EXPECT_EQ(Packer::GetStringSize(c.text), c.size) << c.text;

		// Four extra bytes lie beyond the size given to the packer; the first of them must keep
		// its 0xAA.
		Bytes bytes(c.size + 4, 0xAA);
		Packer packer(bytes.data(), c.size);
		packer.WriteString(c.text);
		EXPECT_EQ(packer.GetSize(), c.size);

		uint32 length;
		memcpy(&length, bytes.data(), 4);
		// The stored length counts the terminator and padding too, so "abcd" stores 8, not 4.
		EXPECT_EQ(length, c.size - 4) << c.text;
		EXPECT_EQ(memcmp(bytes.data() + 4, c.text, strlen(c.text)), 0);
		for (uint32 a = 4 + (uint32) strlen(c.text); a < c.size; a++)
		{
			EXPECT_EQ(bytes[a], 0) << c.text << " byte " << a;
		}

		EXPECT_EQ(bytes[c.size], 0xAA) << "wrote past the string";

		char text[16];
		// Starts with other text, so that the reader has to replace it, even by the empty string.
		String<0> heapText("old");
		Unpacker unpacker(bytes.data(), c.size, kPackNativeOrder, 0);
		unpacker.ReadString(text, 15);
		Unpacker heapUnpacker(bytes.data(), c.size, kPackNativeOrder, 0);
		heapUnpacker.ReadString(heapText);
		EXPECT_EQ(unpacker.GetResult(), kEngineOkay);
		EXPECT_EQ(heapUnpacker.GetResult(), kEngineOkay);
		EXPECT_STREQ(text, c.text);
		EXPECT_STREQ(heapText, c.text);
		EXPECT_EQ(unpacker.GetRemainingSize(), 0U);
	}
}

TEST(PackingTest, PackSizeEqualsBytesWrittenAndEitherByteOrderReadsBack)
{
	Sample sample = MakeSample();
	EXPECT_EQ(sample.GetPackTypeSize(), 4U);
	Bytes native = PackStored(sample, 21);
	Bytes foreign = MakeForeignTwin(native);

	int32 marker;
	memcpy(&marker, foreign.data(), 4);
	// A marker of 1 with its bytes reversed reads as 0x01000000, which is how a reader recognizes
	// foreign data.
	EXPECT_EQ(marker, 1 << 24);

	for (const Bytes *bytes : {&native, &foreign})
	{
		bool other = (bytes == &foreign);
		Unpacker unpacker(bytes->data(), (uint32) bytes->size());
		EXPECT_EQ(unpacker.Foreign(), other);
		EXPECT_EQ(unpacker.GetVersion(), 21U);
		EXPECT_EQ(unpacker.PeekType(), 'NAME');

		Sample copy;
		copy.Unpack(unpacker, 0);
		ASSERT_EQ(unpacker.GetResult(), kEngineOkay) << other;
		EXPECT_EQ(unpacker.GetRemainingSize(), 0U);
		EXPECT_STREQ(copy.name, "bus");
		EXPECT_EQ(copy.count, -7);
		EXPECT_EQ(copy.scale, 2.5F);
		EXPECT_EQ(copy.index[0], 1);
		EXPECT_EQ(copy.index[1], 0x0203);
		EXPECT_EQ(copy.index[2], 0xFFFE);
		EXPECT_EQ(copy.leaf.leafValue, 42);
	}

	// The data's own constructor swaps the version when given a foreign marker.
	Unpacker direct(foreign.data() + 8, (uint32) foreign.size() - 8, 1 << 24, ReverseBytes(21U));
	EXPECT_EQ(direct.GetVersion(), 21U);
}

TEST(PackingTest, RefusingHandlerSkipsEveryChunkToJustAfterTheTerminator)
{
	Bytes bytes = PackStored(MakeSample(), 21);
	bytes.push_back(0x55);		// something after the list must stay unread

	SkipAll skip;
	Unpacker unpacker(bytes.data(), (uint32) bytes.size());
	EXPECT_EQ(Packable::UnpackChunkList(&skip, &SkipAll::Refuse, unpacker, 0), kEngineOkay);
	// NAME, VALU, SKIP, INDX and LEAF. The leaf's inner chunk is skipped along with the outer one,
	// and the terminator isn't handed to the handler.
	EXPECT_EQ(skip.chunkCount, 5);
	EXPECT_EQ(unpacker.GetRemainingSize(), 1U);
	EXPECT_EQ(unpacker.GetCursor(), bytes.data() + bytes.size() - 1);
}

TEST(PackingTest, EveryPrefixOfValidDataFailsCleanly)
{
	Sample sample = MakeSample();
	for (const Bytes& full : {PackStored(sample, 21), MakeForeignTwin(PackStored(sample, 21))})
	{
		// Runs from no data at all, where even the marker is absent, up to one byte short, where
		// only the final terminator is cut.
		for (size_t length = 0; length < full.size(); length++)
		{
			// An exact-size copy, so that a sanitizer build catches any read past the prefix.
			Bytes prefix(full.begin(), full.begin() + length);
			Sample copy;
			Unpacker unpacker(prefix.data(), (uint32) length);
			copy.Unpack(unpacker, 0);
			EXPECT_EQ(unpacker.GetResult(), kPackDataTruncated) << "prefix " << length;
		}
	}
}

TEST(PackingTest, MalformedDataFailsWithItsCode)
{
	struct Word { size_t offset; uint32 value; };
	struct MalformedCase { const char *what; Word patch; EngineResult expect; };

	// Offsets in Sample's native stored layout.
	const MalformedCase cases[] =
	{
		{"chunk size past the end", {12, 0x7FFFFFF0}, kPackDataTruncated},
		{"chunk size wraps the cursor", {12, 0xFFFFFFFC}, kPackDataTruncated},
		{"string field past its chunk", {16, 64}, kPackDataTruncated},
		{"string field wraps", {16, 0xFFFFFFFC}, kPackDataTruncated},
		{"value chunk shorter than its reader", {28, 4}, kPackDataTruncated}
	};

	Bytes valid = PackStored(MakeSample(), 21);
	for (const MalformedCase& c : cases)
	{
		Bytes bytes = valid;
		memcpy(bytes.data() + c.patch.offset, &c.patch.value, 4);
		Sample copy;
		Unpacker unpacker(bytes.data(), (uint32) bytes.size());
		copy.Unpack(unpacker, 0);
		EXPECT_EQ(unpacker.GetResult(), c.expect) << c.what;
	}
}

TEST(PackingTest, ReadersFailOnBadCountsAndKeepTheFirstError)
{
	const uint32 words[] = {5, 1, 2, 3};
	uint32 array[4];

	Unpacker negative(words, sizeof(words), kPackNativeOrder, 0);
	negative.ReadArray(-1, array);
	EXPECT_EQ(negative.GetResult(), kPackDataInvalid);
	// Five words from four would count as truncated by itself, but the earlier error has to stay.
	negative.ReadArray(5, array);
	EXPECT_EQ(negative.GetResult(), kPackDataInvalid);

	Unpacker huge(words, sizeof(words), kPackNativeOrder, 0);
	// Times 4 bytes, this count no longer fits into 32 bits, so the size check must not rely on a
	// 32-bit product.
	huge.ReadArray(0x7FFFFFFF, array + 0);
	EXPECT_EQ(huge.GetResult(), kPackDataTruncated);
	// Once the unpacker has failed, a read gives zero instead of leaving the old value in place.
	uint32 value = 99;
	huge >> value;
	EXPECT_EQ(value, 0U);

	// A string longer than the reader's field is refused, not cut into another name.
	Bytes bytes(4 + 20);
	Packer packer(bytes.data(), (uint32) bytes.size());
	packer.WriteString("a name of 19 chars.");
	char name[16];
	Unpacker longName(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, 0);
	longName.ReadString(name, 15);
	EXPECT_EQ(longName.GetResult(), kPackDataInvalid);
	EXPECT_STREQ(name, "");

	// A field without its terminator is not the packed form, for a fixed buffer and a heap string alike.
	const char unterminated[] = {4, 0, 0, 0, 'A', 'B', 'C', 'D'};
	const char empty[] = {0, 0, 0, 0};
	for (const Bytes& field : {Bytes(unterminated, unterminated + 8), Bytes(empty, empty + 4)})
	{
		for (int32 maxLength : {3, 4, 15})
		{
			Unpacker unpacker(field.data(), (uint32) field.size(), kPackNativeOrder, 0);
			unpacker.ReadString(name, maxLength);
			EXPECT_EQ(unpacker.GetResult(), kPackDataInvalid) << maxLength;
			EXPECT_STREQ(name, "");
		}

		String<0> heapText;
		Unpacker heapUnpacker(field.data(), (uint32) field.size(), kPackNativeOrder, 0);
		heapUnpacker.ReadString(heapText);
		EXPECT_EQ(heapUnpacker.GetResult(), kPackDataInvalid);
	}
}

TEST(PackingTest, HandlerCannotReadIntoTheNextChunkOrMoveBackwards)
{
	struct Greedy
	{
		bool moveBack = false;

		bool Read(const ChunkHeader *, Unpacker& data, uint32)
		{
			if (moveBack)
			{
				// Moves to before the start of the current chunk. If the list accepted this, it
				// could read the same chunks again without end.
				data.SetCursor(static_cast<const uint8 *>(data.GetChunkStart()) - 8);
				return (true);
			}

			// Reads 8 bytes from a 4-byte chunk, so the second word would be the type of the next
			// chunk. The handler still returns true, so the error has to come from the unpacker.
			uint32 words[2];
			data.ReadArray(2, words);
			return (true);
		}
	};

	Bytes bytes(8 * 4);
	Packer packer(bytes.data(), (uint32) bytes.size());
	packer << ChunkHeader{'ONE ', 4} << (uint32) 1 << ChunkHeader{'TWO ', 4} << (uint32) 2 << TerminatorChunk;

	for (bool moveBack : {false, true})
	{
		Greedy greedy{moveBack};
		Unpacker unpacker(bytes.data(), packer.GetSize(), kPackNativeOrder, 0);
		EXPECT_NE(Packable::UnpackChunkList(&greedy, &Greedy::Read, unpacker, 0), kEngineOkay);
	}
}

TEST(PackingTest, WritingPackerNeverPassesItsBuffer)
{
	uint8 bytes[8] = {};
	// The packer is told of 6 bytes while the array has 8, so a write past the limit would land in
	// memory that can be checked. The second word must be dropped whole, without filling the two
	// bytes that are left.
	Packer packer(bytes, 6);
	packer << (uint32) 0x01020304;
	packer << (uint32) 0x05060708;
	EXPECT_TRUE(packer.Overflowed());
	EXPECT_EQ(bytes[4], 0);
	EXPECT_EQ(bytes[5], 0);
}

TEST(PackingTest, ReverseSwapsEachWordInPlace)
{
	ChunkHeader header = {'ABCD', 0x00000010};
	Reverse(header);
	EXPECT_EQ(header.chunkType, 'DCBA');
	EXPECT_EQ(header.chunkSize, 0x10000000U);

	float value = 1.0F;
	Reverse(value);
	uint32 bits;
	// 1.0F has the bits 0x3F800000, which reversed are 0x0000803F. The bits are compared because
	// the swapped value is no meaningful float.
	memcpy(&bits, &value, 4);
	EXPECT_EQ(bits, 0x0000803FU);
}

TEST(PackingTest, MathRecordsReadFromEitherOrder)
{
	Vector3D vector(1.0F, -2.0F, 3.5F);
	ColorRGBA color(0.25F, 0.5F, 0.75F, 1.0F);
	Transform4D transform(1.0F, 2.0F, 3.0F, 4.0F, 5.0F, 6.0F, 7.0F, 8.0F, 9.0F, 10.0F, 11.0F, 12.0F);
	Vector2D pairs[2] = {{1.0F, 2.0F}, {3.0F, 4.0F}};

	// The transform is built from 12 numbers but is stored as a full 64-byte matrix.
	Bytes bytes(12 + 16 + 64 + 16);
	Packer packer(bytes.data(), (uint32) bytes.size());
	packer << vector << color << transform;
	packer.WriteData(pairs, sizeof(pairs));
	ASSERT_EQ(packer.GetSize(), bytes.size());

	Bytes foreign = bytes;
	// These records consist of 4-byte floats alone, so reversing each of the 27 words gives the
	// foreign form.
	ReverseWords(foreign.data(), foreign.size() / 4);

	for (const Bytes *data : {&bytes, &foreign})
	{
		bool other = (data == &foreign);
		Unpacker unpacker(data->data(), (uint32) data->size(), (other) ? 1 << 24 : 1, 0);
		Vector3D v;
		ColorRGBA c;
		Transform4D m;
		Vector2D p[2];
		unpacker >> v >> c >> m;
		unpacker.ReadArray(2, p);
		ASSERT_EQ(unpacker.GetResult(), kEngineOkay);
		EXPECT_TRUE((v.x == 1.0F) && (v.y == -2.0F) && (v.z == 3.5F)) << other;
		EXPECT_TRUE((c.red == 0.25F) && (c.alpha == 1.0F)) << other;
		EXPECT_EQ(memcmp(&m, &transform, sizeof(Transform4D)), 0) << other;
		EXPECT_TRUE((p[1].x == 3.0F) && (p[1].y == 4.0F)) << other;
	}

	// Reverse on a record is its own inverse and swaps every component.
	Quaternion q(1.0F, 2.0F, 3.0F, 4.0F);
	Reverse(q);
	EXPECT_NE(q.x, 1.0F);
	Reverse(q);
	EXPECT_TRUE((q.x == 1.0F) && (q.w == 4.0F));
}

TEST(PackingTest, LinksAreKeptInQueueOrder)
{
	struct Target
	{
		static void Resolve(Object *, void *)
		{
		}

		static void ResolveNode(Node *node, void *cookie)
		{
			*static_cast<Node **>(cookie) = node;
		}
	};

	Node *resolved = nullptr;
	// Queuing links needs no packed data, so the unpacker gets an empty buffer.
	Unpacker unpacker(nullptr, 0, kPackNativeOrder, 0);
	unpacker.AddObjectLink(3, &Target::Resolve, nullptr);
	// An index of -1 is queued like the others; the list doesn't filter it out.
	unpacker.AddObjectLink(-1, &Target::Resolve, nullptr);
	unpacker.AddNodeLink(5, &Target::ResolveNode, &resolved);

	const ObjectLink *link = unpacker.GetFirstObjectLink();
	ASSERT_NE(link, nullptr);
	EXPECT_EQ(link->GetLinkIndex(), 3);
	EXPECT_EQ(link->Next()->GetLinkIndex(), -1);
	// Node links have a list of their own, so the node link comes first there although it was
	// added last.
	EXPECT_EQ(unpacker.GetFirstNodeLink()->GetLinkIndex(), 5);

	// Not a real node: only its address matters, and ResolveNode stores the pointer through the
	// cookie without following it.
	Node *node = reinterpret_cast<Node *>(&resolved);
	unpacker.GetFirstNodeLink()->ResolveNode(node);
	EXPECT_EQ(resolved, node);
}
