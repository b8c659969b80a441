#include "texture/TextureFile.h"
#include "core/Packing.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Image.h"
#include "support/DataFolderTest.h"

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
			target.resize((size_t) count * coder.elementSize);
			*result = target;
		}

		return (code);
	}

	uint32 Texel(uint8 r, uint8 g, uint8 b, uint8 a)
	{
		return (r | ((uint32) g << 8) | ((uint32) b << 16) | ((uint32) a << 24));
	}
}

TEST(ImageTest, EveryCoderRoundTripsRunsAndLiteralsExactly)
{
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

	distinct.insert(distinct.end(), 40, e);
	Bytes window = pack(distinct);
	ASSERT_FALSE(window.empty());
	EXPECT_EQ(window[0], 0x7E);
	EXPECT_EQ(window[1 + 127 * 4], 0x01);

	// Depth packets carry a 16-bit header and take up to 32768 values.
	std::vector<uint16> depth(32769, 0x1234);
	Bytes depthPackets(depth.size() * 2 + 1);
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
	ASSERT_EQ(Image::DecompressImageRLE_L8(grey, sizeof(grey), greyAlpha, 2), kEngineOkay);
	EXPECT_EQ(greyAlpha[1], 77 | (255 << 8));

	// 5-5-5 red 31, green 1, blue 16, with bit 15 set and ignored.
	uint16 rgb16 = (uint16) (0x8000 | (31 << 10) | (1 << 5) | 16);
	const uint8 packed16[] = {0x00, (uint8) rgb16, (uint8) (rgb16 >> 8)};
	ASSERT_EQ(Image::DecompressImageRLE_RGB16(packed16, sizeof(packed16), texel, 1), kEngineOkay);
	EXPECT_EQ(texel[0], Texel(255, 8, 132, 255));

	const uint8 packed24[] = {0x01, 1, 2, 3, 4, 5, 6};
	ASSERT_EQ(Image::DecompressImageRLE_RGB24(packed24, sizeof(packed24), texel, 2), kEngineOkay);
	EXPECT_EQ(texel[0], Texel(3, 2, 1, 255));
	EXPECT_EQ(texel[1], Texel(6, 5, 4, 255));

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
				ASSERT_NO_FATAL_FAILURE(StartData("image", {"Tex"}));
				ASSERT_NO_FATAL_FAILURE(StartGraphics());
			}

			static void WriteTexture(const char *name, const std::vector<TextureContent>& contents)
			{
				Bytes data = TextureFileBuilder().Build(contents, false);
				std::ofstream stream(std::string("Data/Test/Tex/") + name + ".tex", std::ios::binary | std::ios::trunc);
				stream.write(reinterpret_cast<const char *>(data.data()), (std::streamsize) data.size());
			}

			static Texture *Load(const char *name, EngineResult *result)
			{
				*result = kEngineOkay;
				return (Texture::Get((std::string("Tex/") + name).c_str(), 0, result));
			}

			static Bytes ReadLevel(const Texture *texture, int32 level, GLenum format, size_t size)
			{
				Render::BindTexture(0, texture->GetTextureObject());
				Bytes image(size, 0xEE);
				glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, image.data());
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
	};

	const FormatCase cases[] = {{'RGBA', 4, &kCoders[0], GL_RGBA}, {'LUMI', 1, &kCoders[2], GL_LUMINANCE}};
	for (const FormatCase& c : cases)
	{
		TextureContent content = MakeCodedContent(c.format, c.texelSize, *c.coder);
		ASSERT_LT(content.images[0].size(), (size_t) (16 * 8 * c.texelSize));
		std::string name = (c.texelSize == 4) ? "codedrgba" : "codedgrey";
		WriteTexture(name.c_str(), {content});

		EngineResult result;
		Texture *texture = Load(name.c_str(), &result);
		ASSERT_NE(texture, nullptr) << result;
		for (int32 level = 0; level < 3; level++)
		{
			size_t size = (size_t) ((16 >> level) * (8 >> level) * c.texelSize);
			Bytes expected = content.images[level];
			if (content.compression[level] != 0)
			{
				ASSERT_EQ(Decompress(*c.coder, content.images[level], (int32) size / c.texelSize, &expected), kEngineOkay);
			}

			EXPECT_EQ(ReadLevel(texture, level, c.readFormat, size), expected) << "level " << level;
		}

		texture->Release();
	}
}

TEST(ImageTest, TexturesPickTheDecoderOfTheirFormat)
{
	TextureMipmapData raw = {0, 0, 0, 0};
	TextureMipmapData coded = {0, 0, 0, 1};
	TextureHeader header = MakeHeader('2D2D', 'S3TC', 4, 4, 1);
	EXPECT_EQ(Texture::GetDecompressor(&header, &raw), nullptr);
	EXPECT_EQ(Texture::GetDecompressor(&header, &coded), &Image::DecompressImageRLE_DXT1);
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
	cut.images[2].pop_back();
	WriteTexture("cut", {cut});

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
