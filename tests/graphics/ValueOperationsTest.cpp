#include "core/Packing.h"
#include "core/Text.h"
#include "core/Vector.h"
#include "graphics/ChunkReaders.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <string>
#include <vector>

using namespace Kz;

// The small operations that the chunk readers of materials and shader graphs lean on.

TEST(ValueOperationsTest, ColorComparisonsAreExact)
{
	ColorRGBA color(0.25F, 0.5F, 0.75F, 1.0F);
	EXPECT_TRUE(color == ColorRGBA(0.25F, 0.5F, 0.75F, 1.0F));
	EXPECT_FALSE(color != ColorRGBA(0.25F, 0.5F, 0.75F, 1.0F));

	// Alpha alone makes two colours different.
	EXPECT_FALSE(color == ColorRGBA(0.25F, 0.5F, 0.75F, 0.5F));
	EXPECT_TRUE(color != ColorRGBA(0.25F, 0.5F, 0.75F, 0.5F));

	// A colour with a NaN equals nothing, itself included.
	ColorRGBA strange(NAN, 0.5F, 0.75F, 1.0F);
	EXPECT_FALSE(strange == strange);
	EXPECT_TRUE(strange != strange);

	EXPECT_TRUE(Vector2D(1.0F, 2.0F) != Vector2D(1.0F, 3.0F));
	EXPECT_FALSE(Vector2D(1.0F, 2.0F) != Vector2D(1.0F, 2.0F));
}

TEST(ValueOperationsTest, ColorArithmeticTakesAllFourComponents)
{
	EXPECT_EQ(ColorRGBA(0.5F, 1.0F, 2.0F, 4.0F) * 0.5F, ColorRGBA(0.25F, 0.5F, 1.0F, 2.0F));
	EXPECT_EQ(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F) - ColorRGBA(0.25F, 0.5F, 0.75F, 1.0F), ColorRGBA(0.75F, 0.5F, 0.25F, 0.0F));
	EXPECT_EQ(Math::CrossProduct(Vector3D(1.0F, 2.0F, 3.0F), Vector3D(4.0F, 5.0F, 6.0F)), Vector3D(-3.0F, 6.0F, -3.0F));
}

namespace
{
	std::vector<uint8> Words(std::vector<uint32> words, bool foreign)
	{
		std::vector<uint8> bytes(words.size() * 4);
		for (size_t a = 0; a < words.size(); a++)
		{
			uint32 word = (foreign) ? ReverseBytes(words[a]) : words[a];
			memcpy(&bytes[a * 4], &word, 4);
		}

		return (bytes);
	}
}

TEST(ValueOperationsTest, ReadersSwapForeignDataAndPeekWithoutMoving)
{
	float half = 0.5F;
	uint32 halfBits;
	memcpy(&halfBits, &half, 4);

	for (bool foreign : {false, true})
	{
		std::vector<uint8> bytes = Words({'MATL', 'MATL', 12, 0xFFFFFFF9, halfBits, 'TEXN'}, foreign);
		int32 marker = (foreign) ? 1 << 24 : 1;
		Unpacker data(bytes.data(), (uint32) bytes.size(), marker, 0);

		// A peek and the read after it see the same value.
		EXPECT_EQ(data.PeekType(), 'MATL') << foreign;
		uint32 type = 0;
		data >> type;
		EXPECT_EQ(type, 'MATL');

		ChunkHeader header;
		data >> header;
		EXPECT_EQ(header.chunkType, 'MATL');
		EXPECT_EQ(header.chunkSize, 12U);

		int32 count = 0;
		float value = 0.0F;
		data >> count >> value;
		EXPECT_EQ(count, -7);
		EXPECT_EQ(value, 0.5F);
		EXPECT_EQ(data.PeekType(), 'TEXN');
		EXPECT_EQ(data.GetRemainingSize(), 4U);
		EXPECT_EQ(data.GetResult(), kEngineOkay);
	}
}

TEST(ValueOperationsTest, PackedStringsFitTheNameBuffer)
{
	// The longest name a 96-character buffer holds reads whole; the next read starts after its padding.
	std::string longest(95, 'n');
	std::vector<uint8> bytes(4 + 96 + 4);
	Packer packer(bytes.data(), (uint32) bytes.size());
	packer.WriteString(longest.c_str());
	packer << (uint32) 'NEXT';
	ASSERT_FALSE(packer.Overflowed());

	char name[96];
	Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, 0);
	data.ReadString(name, 95);
	EXPECT_EQ(std::string(name), longest);
	EXPECT_EQ(data.PeekType(), 'NEXT');

	// A longer one is bad data and is refused rather than read as another name.
	std::string tooLong(120, 'n');
	std::vector<uint8> longBytes(Packer::GetStringSize(tooLong.c_str()));
	Packer longPacker(longBytes.data(), (uint32) longBytes.size());
	longPacker.WriteString(tooLong.c_str());
	Unpacker longData(longBytes.data(), (uint32) longBytes.size(), kPackNativeOrder, 0);
	longData.ReadString(name, 95);
	EXPECT_EQ(longData.GetResult(), kPackDataInvalid);
	EXPECT_STREQ(name, "");
}

TEST(ValueOperationsTest, StringsPackInTheirPaddedForm)
{
	// A float setting shows as text of at most 15 characters.
	String<15> value(0.5F);
	EXPECT_STREQ(value, "0.5");

	String<15> name("bus");
	String<0> comment("a comment longer than any fixed string would hold, kept whole by the heap string");
	std::vector<uint8> bytes(256);
	Packer packer(bytes.data(), (uint32) bytes.size());
	packer << name << comment << value;
	EXPECT_EQ(packer.GetSize(), 8U + Packer::GetStringSize(comment) + 8U);

	Packer measure;
	measure << name;
	EXPECT_EQ(measure.GetSize(), 8U);

	// The same bytes with the length words reversed read the same as foreign data.
	std::vector<uint8> foreign(bytes.begin(), bytes.begin() + packer.GetSize());
	uint32 offset = 0;
	for (uint32 a = 0; a < 3; a++)
	{
		uint32 size;
		memcpy(&size, &foreign[offset], 4);
		uint32 swapped = ReverseBytes(size);
		memcpy(&foreign[offset], &swapped, 4);
		offset += 4 + size;
	}

	for (bool swap : {false, true})
	{
		Unpacker data((swap) ? foreign.data() : bytes.data(), packer.GetSize(), (swap) ? 1 << 24 : 1, 0);
		String<15> readName;
		String<0> readComment;
		String<15> readValue;
		data >> readName >> readComment >> readValue;
		EXPECT_EQ(data.GetResult(), kEngineOkay) << swap;
		EXPECT_STREQ(readName, "bus");
		EXPECT_STREQ(readComment, comment);
		EXPECT_STREQ(readValue, "0.5");
		EXPECT_EQ(data.GetRemainingSize(), 0U);
	}
}

TEST(ValueOperationsTest, BadStringFieldsFailTheUnpacker)
{
	String<0> text("keep");

	// A length past the data's end, and one too large for any data.
	const uint32 pastEnd[2] = {64, 0x41414141};
	const uint32 huge[2] = {0xFFFFFFF0, 0x41414141};
	for (const uint32 *words : {pastEnd, huge})
	{
		Unpacker data(words, 8, kPackNativeOrder, 0);
		data >> text;
		EXPECT_NE(data.GetResult(), kEngineOkay);
		EXPECT_STREQ(text, "");
	}

	// A field without a terminator is not the packed form, for this reader as for the unpacker's own.
	const char unterminated[] = {4, 0, 0, 0, 'A', 'B', 'C', 'D'};
	Unpacker data(unterminated, sizeof(unterminated), kPackNativeOrder, 0);
	text = "keep";
	data >> text;
	EXPECT_EQ(data.GetResult(), kPackDataInvalid);
	EXPECT_STREQ(text, "");

	// Too long for a fixed string.
	String<3> small;
	Unpacker tooLong(unterminated, sizeof(unterminated), kPackNativeOrder, 0);
	tooLong >> small;
	EXPECT_EQ(tooLong.GetResult(), kPackDataInvalid);
}
