/*
 * Checks the run-length image coders, the DXT colour and gray block compressors, and the texture
 * loader that picks and runs the decoders. Run-length tests share one path: MakeRuns builds
 * elements, Compress packs them, and Decompress unpacks them in front of guard bytes. Loader tests
 * write texture files with coded levels into the data folder, load them with graphics running and
 * read the levels back from OpenGL. Block tests decode with small decoders written here, so the
 * compressors are measured against the block layout and not against engine code.
 */
#include "texture/TextureFile.h"
#include "core/Packing.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Image.h"
#include "support/DataFolderTest.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace Kz;
using namespace KzTest;

namespace
{
	typedef uint32 CompressProc(const void *source, uint8 *output, int32 count);

	struct Coder
	{
		const char				*name;
		CompressProc			*compress;
		ImageDecompressProc		*decompress;
		uint32					elementSize;
		uint32					headerSize;
		int32					maxLength;
	};

	// The loader tests pick entries by position (0, 2 and 3), so the order matters. The cast on L8
	// selects one overload, since DecompressImageRLE_L8 also exists for other target types.
	const Coder kCoders[] =
	{
		{"RGBA32", &Image::CompressImageRLE_RGBA32, &Image::DecompressImageRLE_RGBA32, 4, 1, 128},
		{"LA16", &Image::CompressImageRLE_LA16, &Image::DecompressImageRLE_LA16, 2, 1, 128},
		{"L8", &Image::CompressImageRLE_L8, static_cast<ImageDecompressProc *>(&Image::DecompressImageRLE_L8), 1, 1, 128},
		{"DEPTH16", &Image::CompressImageRLE_DEPTH16, &Image::DecompressImageRLE_DEPTH16, 2, 2, 32768},
		{"DXT1", &Image::CompressImageRLE_DXT1, &Image::DecompressImageRLE_DXT1, 8, 1, 128},
		{"DXT5", &Image::CompressImageRLE_DXT5, &Image::DecompressImageRLE_DXT5, 16, 1, 128}
	};

	constexpr uint8 kGuard = 0xA5;
	constexpr size_t kGuardSize = 64;

	// Elements of one coder's size made of runs of the given lengths, each run a value of its own; a
	// run of length 1 followed by more runs of 1 makes a literal stretch.
	Bytes MakeRuns(const Coder& coder, const std::vector<int32>& runs)
	{
		Bytes data;
		uint32 value = 0;
		for (int32 run : runs)
		{
			value++;
			for (int32 a = 0; a < run; a++)
			{
				for (uint32 b = 0; b < coder.elementSize; b++)
				{
					// Neighbouring runs must differ in every byte or they would merge into a
					// longer run. Stepping the value by 1 moves each byte by 37, or by 38 where
					// value >> 8 also steps: RGBA run 1 is 37, 48, 59, 70 and run 2 is 74, 85, 96,
					// 107.
					data.push_back((uint8) (value * 37 + b * 11 + (value >> 8)));
				}
			}
		}

		return (data);
	}

	Bytes Compress(const Coder& coder, const Bytes& data)
	{
		int32 count = (int32) (data.size() / coder.elementSize);
		Bytes output(data.size() + 1, 0);
		uint32 size = (*coder.compress)(data.data(), output.data(), count);
		// The compressor returns the bytes it used, or 0 when packing does not pay, so an empty
		// result means the image has to be stored raw.
		output.resize(size);
		return (output);
	}

	// Decodes into a target with guard bytes behind the count elements; any write past them fails the test.
	EngineResult Decompress(const Coder& coder, const Bytes& packets, int32 count, Bytes *result = nullptr)
	{
		Bytes target((size_t) count * coder.elementSize + kGuardSize, kGuard);
		EngineResult code = (*coder.decompress)(packets.data(), (uint32) packets.size(), target.data(), count);
		for (size_t a = (size_t) count * coder.elementSize; a < target.size(); a++)
		{
			EXPECT_EQ(target[a], kGuard) << coder.name << " wrote past its target";
		}

		if (result)
		{
			// The guard bytes are cut off here, leaving just the image. This happens whatever the
			// result code, so a caller has to check the code before using the bytes.
			target.resize((size_t) count * coder.elementSize);
			*result = target;
		}

		return (code);
	}

	uint32 Texel(uint8 r, uint8 g, uint8 b, uint8 a)
	{
		// Red sits in the lowest byte: Texel(1, 2, 3, 4) is 0x04030201.
		return (r | ((uint32) g << 8) | ((uint32) b << 16) | ((uint32) a << 24));
	}
}

TEST(ImageTest, EveryCoderRoundTripsRunsAndLiteralsExactly)
{
	// The lengths straddle the packet limits: 128 fills one packet, 129 spills one element into
	// the next, 257 needs three, and 40000 exceeds even the 32768 of a depth packet. Single
	// elements between the runs make the coder switch between literals and runs.
	const std::vector<std::vector<int32>> patterns =
	{
		{1, 1, 1, 1, 128, 129, 2, 1, 1, 300},
		{200, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
		{2, 3, 1, 1, 40000, 5},
		{1, 127, 1, 128, 1, 129, 1, 130, 1, 256, 1, 257}
	};

	for (const Coder& coder : kCoders)
	{
		for (const std::vector<int32>& pattern : patterns)
		{
			Bytes data = MakeRuns(coder, pattern);
			// A long literal stretch only pays off when runs follow it.
			Bytes packets = Compress(coder, data);
			ASSERT_FALSE(packets.empty()) << coder.name;
			EXPECT_LT(packets.size(), data.size()) << coder.name;

			Bytes decoded;
			int32 count = (int32) (data.size() / coder.elementSize);
			EXPECT_EQ(Decompress(coder, packets, count, &decoded), kEngineOkay) << coder.name;
			EXPECT_EQ(decoded, data) << coder.name;
		}
	}
}

TEST(ImageTest, PacketsSplitAtTheirLimitsAndStopBeforeRuns)
{
	const uint32 a = Texel(1, 2, 3, 4);
	const uint32 b = Texel(5, 6, 7, 8);
	const uint32 c = Texel(9, 10, 11, 12);
	const uint32 d = Texel(13, 14, 15, 16);
	const uint32 e = Texel(17, 18, 19, 20);

	auto pack = [](const std::vector<uint32>& texels) -> Bytes
	{
		Bytes output(texels.size() * 4 + 1);
		output.resize(Image::CompressImageRLE_RGBA32(texels.data(), output.data(), (int32) texels.size()));
		return (output);
	};

	// 128 equal texels are one run stored B, G, R, A; the 129th is a literal of its own.
	EXPECT_EQ(pack(std::vector<uint32>(128, a)), (Bytes{0xFF, 3, 2, 1, 4}));
	EXPECT_EQ(pack(std::vector<uint32>(129, a)), (Bytes{0xFF, 3, 2, 1, 4, 0x00, 3, 2, 1, 4}));

	// The header's top bit marks a run and its low seven bits hold the length minus one. So 0x01
	// announces two literal texels, and 0x82 repeats the one texel behind it three times.
	EXPECT_EQ(pack({a, b, c, c, c}), (Bytes{0x01, 3, 2, 1, 4, 7, 6, 5, 8, 0x82, 11, 10, 9, 12}));

	Bytes literalThenRun = pack({a, b, c, d, e, e, e, e, e, e});
	ASSERT_EQ(literalThenRun.size(), 22U);
	EXPECT_EQ(literalThenRun[0], 0x03);
	EXPECT_EQ(literalThenRun[17], 0x85);

	// A literal that fills its window of 128 leaves the last texel to start the next packet.
	std::vector<uint32> distinct;
	for (uint32 i = 0; i < 129; i++)
	{
		distinct.push_back(Texel((uint8) i, (uint8) (i >> 8), 0, 0));
	}

	// The closing run makes the whole worth packing: 509 + 9 + 5 = 523 bytes against 676 raw. The
	// 129 distinct texels alone would take 518 bytes against 516 and give an empty result.
	distinct.insert(distinct.end(), 40, e);
	Bytes window = pack(distinct);
	ASSERT_FALSE(window.empty());
	EXPECT_EQ(window[0], 0x7E);
	// 0x7E covers 127 texels, so the next header is at byte 509. Its 0x01 takes texels 127 and
	// 128, the last two before the run.
	EXPECT_EQ(window[1 + 127 * 4], 0x01);

	// Depth packets carry a 16-bit header and take up to 32768 values.
	std::vector<uint16> depth(32769, 0x1234);
	Bytes depthPackets(depth.size() * 2 + 1);
	// Two packets of a 2-byte header and a 2-byte value make 8 bytes. The first header is 0x8000 |
	// 32767, a run of 32768; the second, at byte 4, is a literal of one.
	ASSERT_EQ(Image::CompressImageRLE_DEPTH16(depth.data(), depthPackets.data(), (int32) depth.size()), 8U);
	uint16 header;
	memcpy(&header, depthPackets.data(), 2);
	EXPECT_EQ(header, 0xFFFF);
	memcpy(&header, depthPackets.data() + 4, 2);
	EXPECT_EQ(header, 0x0000);

	// Packets no smaller than the raw elements are not used.
	for (const Coder& coder : kCoders)
	{
		Bytes one(coder.elementSize, 7);
		Bytes output(coder.elementSize + 4);
		EXPECT_EQ((*coder.compress)(one.data(), output.data(), 1), 0U) << coder.name;
	}

	std::vector<uint32> noise;
	for (uint32 i = 0; i < 300; i++)
	{
		// The multiplier is odd, so no two of the 300 products are equal modulo 2^32. Without
		// runs, the headers only add to the size.
		noise.push_back(i * 2654435761U);
	}

	EXPECT_TRUE(pack(noise).empty());
}

TEST(ImageTest, DecodersGiveTheTexelsOfTheirLayouts)
{
	uint32 texel[3];
	const uint8 run[] = {0x82, 10, 20, 30, 40};
	ASSERT_EQ(Image::DecompressImageRLE_RGBA32(run, sizeof(run), texel, 3), kEngineOkay);
	EXPECT_EQ(texel[2], Texel(30, 20, 10, 40));

	const uint8 grey[] = {0x81, 77};
	ASSERT_EQ(Image::DecompressImageRLE_L8(grey, sizeof(grey), texel, 2), kEngineOkay);
	EXPECT_EQ(texel[1], Texel(77, 77, 77, 255));

	uint16 greyAlpha[2];
	// The type of the target chooses the overload: the same two packet bytes now give 16-bit
	// texels, gray in the low byte and alpha 255 in the high one.
	ASSERT_EQ(Image::DecompressImageRLE_L8(grey, sizeof(grey), greyAlpha, 2), kEngineOkay);
	EXPECT_EQ(greyAlpha[1], 77 | (255 << 8));

	// 5-5-5 red 31, green 1, blue 16, with bit 15 set and ignored.
	uint16 rgb16 = (uint16) (0x8000 | (31 << 10) | (1 << 5) | 16);
	const uint8 packed16[] = {0x00, (uint8) rgb16, (uint8) (rgb16 >> 8)};
	ASSERT_EQ(Image::DecompressImageRLE_RGB16(packed16, sizeof(packed16), texel, 1), kEngineOkay);
	// Five bits are widened to the full byte range: 31 gives 255, 1 gives 8 (8.2) and 16 gives 132
	// (131.6). Alpha is filled with 255.
	EXPECT_EQ(texel[0], Texel(255, 8, 132, 255));

	const uint8 packed24[] = {0x01, 1, 2, 3, 4, 5, 6};
	ASSERT_EQ(Image::DecompressImageRLE_RGB24(packed24, sizeof(packed24), texel, 2), kEngineOkay);
	EXPECT_EQ(texel[0], Texel(3, 2, 1, 255));
	EXPECT_EQ(texel[1], Texel(6, 5, 4, 255));

	// A run of one texel whose fourth byte, 99, must be dropped in favour of alpha 255.
	const uint8 packed32[] = {0x80, 1, 2, 3, 99};
	ASSERT_EQ(Image::DecompressImageRLE_RGB32(packed32, sizeof(packed32), texel, 1), kEngineOkay);
	EXPECT_EQ(texel[0], Texel(3, 2, 1, 255));
}

TEST(ImageTest, MalformedPacketsAreRefusedWithoutOverrun)
{
	for (const Coder& coder : kCoders)
	{
		Bytes data = MakeRuns(coder, {1, 1, 1, 5, 1, 200, 1, 1});
		int32 count = (int32) (data.size() / coder.elementSize);
		Bytes packets = Compress(coder, data);
		ASSERT_FALSE(packets.empty()) << coder.name;

		// Every cut of the packets runs out of source before the image is complete.
		for (size_t cut = 0; cut < packets.size(); cut++)
		{
			Bytes truncated(packets.begin(), packets.begin() + (ptrdiff_t) cut);
			EXPECT_EQ(Decompress(coder, truncated, count), kPackDataTruncated) << coder.name << " cut at " << cut;
		}

		// The same packets for a smaller image would write past it.
		EXPECT_EQ(Decompress(coder, packets, count - 1), kPackDataInvalid) << coder.name;
		// The runs hold 211 elements. A target of 210 ends inside the last literal pair, and one
		// of 150 ends inside the run of 200, which covers elements 9 to 208; literals and runs
		// thus both have to check the space left.
		EXPECT_EQ(Decompress(coder, packets, 150), kPackDataInvalid) << coder.name;
	}

	// Random bytes never write past the target, whatever they claim.
	std::mt19937 random(12345);
	for (int32 round = 0; round < 200; round++)
	{
		Bytes noise((size_t) (random() % 64));
		for (uint8& byte : noise)
		{
			byte = (uint8) random();
		}

		for (const Coder& coder : kCoders)
		{
			EngineResult result = Decompress(coder, noise, (int32) (random() % 300));
			// Which code comes back depends on the random bytes, so all three are accepted; the
			// real check is the guard comparison inside Decompress. The fixed seed makes a failing
			// round repeatable.
			EXPECT_TRUE((result == kEngineOkay) || (result == kPackDataTruncated) || (result == kPackDataInvalid));
		}
	}
}

namespace
{
	class ImageTextureTest : public DataFolderTest
	{
		protected:

			void SetUp(void) override
			{
				// A fatal failure inside a helper only returns from that helper; the macro carries
				// it on, so that graphics do not start without the data folder.
				ASSERT_NO_FATAL_FAILURE(StartData("image", {"Tex"}));
				ASSERT_NO_FATAL_FAILURE(StartGraphics());
			}

			static void WriteTexture(const char *name, const std::vector<TextureContent>& contents, bool foreign = false)
			{
				Bytes data = TextureFileBuilder().Build(contents, foreign);
				std::ofstream stream(std::string("Data/Test/Tex/") + name + ".tex", std::ios::binary | std::ios::trunc);
				stream.write(reinterpret_cast<const char *>(data.data()), (std::streamsize) data.size());
			}

			static Texture *Load(const char *name, EngineResult *result)
			{
				*result = kEngineOkay;
				return (Texture::Get((std::string("Tex/") + name).c_str(), 0, result));
			}

			static Bytes ReadLevel(const Texture *texture, int32 level, GLenum format, GLenum type, size_t size)
			{
				Render::BindTexture(0, texture->GetTextureObject());
				// The 0xEE fill makes bytes that OpenGL left unwritten show up as a mismatch. The
				// levels read here are 16, 8 and 4 texels wide, so their rows are multiples of
				// four bytes and OpenGL's default pack alignment adds no padding.
				Bytes image(size, 0xEE);
				glGetTexImage(GL_TEXTURE_2D, level, format, type, image.data());
				return (image);
			}
	};

	// Level images of flat colour bands, so that they code smaller; every other level is left raw.
	TextureContent MakeCodedContent(Type format, int32 texelSize, const Coder& coder)
	{
		TextureContent content;
		content.header = MakeHeader('2D2D', format, 16, 8, 3, (texelSize == 4) ? 'ALFA' : 0);
		for (int32 level = 0; level < 3; level++)
		{
			int32 count = (16 >> level) * (8 >> level);
			Bytes image;
			for (int32 a = 0; a < count * texelSize; a++)
			{
				// Every four texels form a band of equal texels, 7 higher than the band before.
				// Level 0 has 128 texels in 32 bands, which RGBA packs into 32 * 5 = 160 bytes
				// instead of 512. The sum stays at 220 or less, so no value wraps.
				image.push_back((uint8) (level * 50 + (a / (texelSize * 4)) * 7 + (a % texelSize)));
			}

			bool coded = (level != 1);
			content.images.push_back((coded) ? Compress(coder, image) : image);
			content.compression.push_back((coded) ? 1 : 0);
		}

		return (content);
	}
}

TEST_F(ImageTextureTest, RunLengthLevelsLoadThroughTheTextureLoader)
{
	struct FormatCase
	{
		Type		format;
		int32		texelSize;
		const Coder	*coder;
		GLenum		readFormat;
		GLenum		readType;
		bool		foreign;
	};

	// Depth packets are 16-bit words throughout, so a foreign file's turned words read the same.
	const FormatCase cases[] =
	{
		{'RGBA', 4, &kCoders[0], GL_RGBA, GL_UNSIGNED_BYTE, false},
		{'LUMI', 1, &kCoders[2], GL_LUMINANCE, GL_UNSIGNED_BYTE, false},
		{'DEP2', 2, &kCoders[3], GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, true}
	};

	for (const FormatCase& c : cases)
	{
		TextureContent content = MakeCodedContent(c.format, c.texelSize, *c.coder);
		ASSERT_LT(content.images[0].size(), (size_t) (16 * 8 * c.texelSize));
		std::string name = "coded" + std::to_string(c.texelSize);
		WriteTexture(name.c_str(), {content}, c.foreign);

		EngineResult result;
		Texture *texture = Load(name.c_str(), &result);
		ASSERT_NE(texture, nullptr) << result;
		for (int32 level = 0; level < 3; level++)
		{
			size_t size = (size_t) ((16 >> level) * (8 >> level) * c.texelSize);
			Bytes expected = content.images[level];
			if (content.compression[level] != 0)
			{
				// The expected texels come from the decoder itself, so this test proves the path
				// through the file and the loader; the decoders' own output is checked against
				// fixed bytes in other tests. Raw level 1 is compared as written.
				ASSERT_EQ(Decompress(*c.coder, content.images[level], (int32) size / c.texelSize, &expected), kEngineOkay);
			}

			EXPECT_EQ(ReadLevel(texture, level, c.readFormat, c.readType, size), expected) << name << " level " << level;
		}

		texture->Release();
	}
}

TEST(ImageTest, TexturesPickTheDecoderOfTheirFormat)
{
	TextureMipmapData raw = {0, 0, 0, 0};
	// The last field is the level's compression code; with 0 there is nothing to decode and no
	// decoder is returned.
	TextureMipmapData coded = {0, 0, 0, 1};
	TextureHeader header = MakeHeader('2D2D', 'S3TC', 4, 4, 1);
	EXPECT_EQ(Texture::GetDecompressor(&header, &raw), nullptr);
	EXPECT_EQ(Texture::GetDecompressor(&header, &coded), &Image::DecompressImageRLE_DXT1);
	// S3TC stands for two block sizes, and the alpha semantic decides between them: 8-byte DXT1
	// blocks without alpha, 16-byte DXT5 blocks with it.
	header.alphaSemantic = 'ALFA';
	EXPECT_EQ(Texture::GetDecompressor(&header, &coded), &Image::DecompressImageRLE_DXT5);
	header.imageFormat = 'BGRA';
	EXPECT_EQ(Texture::GetDecompressor(&header, &coded), &Image::DecompressImageRLE_RGBA32);
	header.imageFormat = 'DEP4';
	EXPECT_EQ(Texture::GetDecompressor(&header, &coded), nullptr);
}

TEST_F(ImageTextureTest, DamagedPacketsAndUncodableFormatsAreRefused)
{
	TextureContent cut = MakeCodedContent('RGBA', 4, kCoders[0]);
	// One byte is missing from the smallest level alone, yet the whole texture has to be refused,
	// with the decoder's own code passed up through the loader.
	cut.images[2].pop_back();
	WriteTexture("cut", {cut});

	// These packets are well formed; the load must fail only because DEP4 has no decoder.
	TextureContent depth = MakeCodedContent('DEP4', 4, kCoders[0]);
	WriteTexture("depth", {depth});

	struct FailureCase
	{
		const char		*name;
		EngineResult	expected;
	};

	const FailureCase cases[] = {{"cut", kPackDataTruncated}, {"depth", kTextureFormatUnsupported}};
	for (const FailureCase& c : cases)
	{
		EngineResult result;
		Texture *texture = Load(c.name, &result);
		EXPECT_EQ(texture, nullptr) << c.name;
		EXPECT_EQ(result, c.expected) << c.name;
	}
}

namespace
{
	struct BlockCase
	{
		const char		*name;
		uint32			texel[16];
		Bytes			expected;
	};

	// The colours a GPU reads from a DXT1 block (a DXT5 colour half when fourColor is forced), as 0-255.
	void DecodeColorBlock(const uint8 *block, bool forceFourColor, int32 (*color)[16][3])
	{
		uint32 c[2] = {block[0] | ((uint32) block[1] << 8), block[2] | ((uint32) block[3] << 8)};
		float palette[4][3];
		for (int32 e = 0; e < 2; e++)
		{
			palette[e][0] = (float) (c[e] >> 11) * 255.0F / 31.0F;
			palette[e][1] = (float) ((c[e] >> 5) & 63) * 255.0F / 63.0F;
			palette[e][2] = (float) (c[e] & 31) * 255.0F / 31.0F;
		}

		bool four = ((forceFourColor) || (c[0] > c[1]));
		for (int32 ch = 0; ch < 3; ch++)
		{
			// With ends 255 and 0, four-colour mode gives 170 and 85 for indices 2 and 3.
			// Otherwise index 2 is the midpoint, 127.5, and index 3 is black.
			palette[2][ch] = (four) ? (2.0F * palette[0][ch] + palette[1][ch]) / 3.0F : (palette[0][ch] + palette[1][ch]) / 2.0F;
			palette[3][ch] = (four) ? (palette[0][ch] + 2.0F * palette[1][ch]) / 3.0F : 0.0F;
		}

		for (int32 k = 0; k < 16; k++)
		{
			// One byte per row, two bits per texel, the leftmost texel in the lowest bits.
			int32 index = (block[4 + k / 4] >> ((k % 4) * 2)) & 3;
			for (int32 ch = 0; ch < 3; ch++)
			{
				(*color)[k][ch] = (int32) std::lround(palette[index][ch]);
			}
		}
	}

	int32 GrayIndex(const uint8 *block, int32 k)
	{
		// Sixteen 3-bit indices fill two groups of three bytes, eight texels in each. Texel 10 is
		// in the second group, at byte 5, shifted down by 6.
		const uint8 *group = block + 2 + (k / 8) * 3;
		uint32 bits = group[0] | ((uint32) group[1] << 8) | ((uint32) group[2] << 16);
		return ((int32) ((bits >> ((k % 8) * 3)) & 7));
	}

	int32 DecodeGray(const uint8 *block, int32 k)
	{
		float a = block[0];
		float b = block[1];
		int32 index = GrayIndex(block, k);
		if (index < 2)
		{
			return (block[index]);
		}

		// A larger first value means six steps between the ends: index 2 is (6a + b) / 7 and index
		// 7 is (a + 6b) / 7. Otherwise there are four steps in fifths, and indices 6 and 7 are
		// fixed at 0 and 255.
		if (block[0] > block[1])
		{
			return ((int32) std::lround(((float) (8 - index) * a + (float) (index - 1) * b) / 7.0F));
		}

		if (index >= 6)
		{
			return ((index == 6) ? 0 : 255);
		}

		return ((int32) std::lround(((float) (6 - index) * a + (float) (index - 1) * b) / 5.0F));
	}
}

TEST(ImageTest, ColorBlocksOfKnownTexelsHaveKnownBytes)
{
	const uint32 red = Texel(255, 0, 0, 0);
	const uint32 white = Texel(255, 255, 255, 7);
	const uint32 black = Texel(0, 0, 0, 9);

	// Pure red is 0xF800 in 5-6-5, stored low byte first. In the halves block white becomes colour
	// 0 and black colour 1, so a row has indices 1, 1, 0, 0, which from the low bits up make 0x05.
	// The texels' differing alpha bytes must leave no trace.
	const BlockCase cases[] =
	{
		{"uniform", {red, red, red, red, red, red, red, red, red, red, red, red, red, red, red, red}, {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}},
		{"halves", {black, black, white, white, black, black, white, white, black, black, white, white, black, black, white, white},
			{0xFF, 0xFF, 0x00, 0x00, 0x05, 0x05, 0x05, 0x05}}
	};

	for (const BlockCase& c : cases)
	{
		for (bool fourColorOnly : {false, true})
		{
			uint8 block[8];
			Image::CompressColorBlock(4, 4, 4, fourColorOnly, c.texel, block);
			EXPECT_EQ(Bytes(block, block + 8), c.expected) << c.name;
		}
	}

	// A 3 x 2 block read from rows 5 texels apart leaves the indices of the missing texels at 0.
	uint32 partial[10] = {black, black, black, 0x00FF00, 0x00FF00, black, black, black, 0x00FF00, 0x00FF00};
	uint8 block[8];
	Image::CompressColorBlock(3, 2, 5, false, partial, block);
	// The green entries lie outside the 3 x 2 block, in the gap between rows, so colour 0 must
	// stay black. The mask 0xC0 picks the fourth texel of a row; bytes 6 and 7 are the two absent
	// rows.
	EXPECT_EQ(block[0] | (block[1] << 8), 0);
	EXPECT_EQ(block[4] & 0xC0, 0);
	EXPECT_EQ(block[5] & 0xC0, 0);
	EXPECT_EQ(block[6], 0);
	EXPECT_EQ(block[7], 0);
}

TEST(ImageTest, ColorBlocksDecodeCloseToTheirTexels)
{
	// Colours on a 5-6-5 line and its thirds decode almost exactly; a smooth ramp stays within the
	// spacing of its four colours.
	std::vector<uint32> ramp;
	std::vector<uint32> gradient;
	for (uint32 k = 0; k < 16; k++)
	{
		uint8 level = (uint8) ((k % 4) * 85);
		ramp.push_back(Texel(level, level, level, 0));
		// Red has the widest range, 40 to 190, so four colours lie about 50 apart and a texel is
		// up to 25 from the nearest. The tolerance of 30 leaves room for 5-6-5 rounding.
		gradient.push_back(Texel((uint8) (40 + k * 10), (uint8) (80 + k * 5), (uint8) (120 - k * 2), 0));
	}

	std::mt19937 random(99);
	for (const auto& [texels, tolerance] : {std::pair{ramp, 3}, std::pair{gradient, 30}})
	{
		for (bool fourColorOnly : {false, true})
		{
			uint8 block[8];
			Image::CompressColorBlock(4, 4, 4, fourColorOnly, texels.data(), block);
			int32 color[16][3];
			DecodeColorBlock(block, fourColorOnly, &color);
			for (int32 k = 0; k < 16; k++)
			{
				for (int32 ch = 0; ch < 3; ch++)
				{
					EXPECT_NEAR(color[k][ch], (int32) ((texels[k] >> (ch * 8)) & 0xFF), tolerance) << "texel " << k;
				}
			}
		}
	}

	// With four colours only, colour 0 is never the smaller number, so a GPU reads the block in that mode.
	for (int32 round = 0; round < 200; round++)
	{
		uint32 texels[16];
		for (uint32& texel : texels)
		{
			// Odd rounds keep each channel at 15 or below, where only a few 5-6-5 values exist;
			// the two end colours then fall close together or coincide, which is why equality is
			// allowed below.
			texel = (uint32) random() & ((round & 1) ? 0x0F0F0FU : 0xFFFFFFU);
		}

		uint8 block[8];
		Image::CompressColorBlock(4, 4, 4, true, texels, block);
		EXPECT_GE(block[0] | (block[1] << 8), block[2] | (block[3] << 8));
	}
}

TEST(ImageTest, GrayBlocksChooseTheirValuesAndIndices)
{
	uint8 twoValues[16];
	for (int32 k = 0; k < 16; k++)
	{
		twoValues[k] = (k % 3 == 0) ? 0 : 255;
	}

	uint8 block[8];
	Image::CompressGrayBlock(4, 4, 4, twoValues, block);
	EXPECT_EQ(block[0], 255);
	EXPECT_EQ(block[1], 0);
	for (int32 k = 0; k < 16; k++)
	{
		// The larger value is stored first, so 255 gets index 0 and 0 gets index 1.
		EXPECT_EQ(GrayIndex(block, k), (twoValues[k] == 0) ? 1 : 0) << k;
	}

	uint8 flat[16];
	memset(flat, 77, sizeof(flat));
	Image::CompressGrayBlock(4, 4, 4, flat, block);
	// A flat block needs just its first value: all indices are 0, and the second value is written
	// as 0, not as a copy of 77.
	EXPECT_EQ(Bytes(block, block + 8), (Bytes{77, 0, 0, 0, 0, 0, 0, 0}));

	// A 2 x 2 block of four values, rows 4 apart: the 12 texels outside keep index 0.
	const uint8 corner[6] = {10, 200, 0, 0, 90, 140};
	Image::CompressGrayBlock(2, 2, 4, corner, block);
	for (int32 k = 0; k < 16; k++)
	{
		if ((k % 4 >= 2) || (k >= 8))
		{
			EXPECT_EQ(GrayIndex(block, k), 0) << k;
		}
	}

	const int32 cornerPlace[4] = {0, 1, 4, 5};
	const uint8 cornerValue[4] = {10, 200, 90, 140};
	for (int32 k = 0; k < 4; k++)
	{
		// The widest step between ends 10 and 200 is 190 / 5 = 38, in the mode with four values
		// between them, so the nearest value is at most 19 away.
		EXPECT_NEAR(DecodeGray(block, cornerPlace[k]), cornerValue[k], 20) << k;
	}

	// A ramp of sixteen values decodes within half the spacing of its eight values.
	uint8 ramp[16];
	for (int32 k = 0; k < 16; k++)
	{
		ramp[k] = (uint8) (20 + k * 10);
	}

	Image::CompressGrayBlock(4, 4, 4, ramp, block);
	for (int32 k = 0; k < 16; k++)
	{
		// From 20 to 170 the eight values are 150 / 7 = 21.4 apart; half of that is 10.7, and the
		// rest of the 12 allows for rounding.
		EXPECT_NEAR(DecodeGray(block, k), ramp[k], 12) << k;
	}
}
