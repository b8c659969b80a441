#include "graphics/Image.h"

#include <gtest/gtest.h>
#include <vector>

using namespace Kz;

namespace
{
	uint32 Byte(uint32 texel, int32 n)
	{
		return ((texel >> (n * 8)) & 0xFF);
	}

	// Heights rising by 16 per column in byte 0, the same on every row; byte 3 holds a marker.
	std::vector<uint32> HeightRamp(int32 width, int32 height, uint32 step)
	{
		std::vector<uint32> image(width * height);
		for (int32 y = 0; y < height; y++)
		{
			for (int32 x = 0; x < width; x++)
			{
				image[y * width + x] = ((uint32) x * step) | 0x5A000000;
			}
		}

		return (image);
	}
}

TEST(ImageMaps, NormalAndParallaxOfARamp)
{
	std::vector<uint32> heights = HeightRamp(16, 4, 16);
	std::vector<uint32> normals(heights.size());
	std::vector<uint32> parallax(heights.size());
	Image::CalculateNormalMap(16, 4, 4.0F, heights.data(), normals.data());
	Image::CalculateParallaxMap(16, 4, 4.0F, heights.data(), parallax.data());

	// Slope 32/255 per two texels times scale/2: the normal leans against x, not y.
	for (int32 x : {8, 12})
	{
		uint32 n = normals[16 + x];
		EXPECT_EQ(Byte(n, 0), 98U);
		EXPECT_EQ(Byte(n, 1), 128U);
		EXPECT_EQ(Byte(n, 2), 251U);
		EXPECT_EQ(Byte(n, 3), 0x5AU);
		EXPECT_EQ(parallax[16 + x] & 0xFFFFFF, n & 0xFFFFFF);
	}

	// Byte 3 of the parallax map is the height around 0.5, scaled like the normal.
	EXPECT_EQ(Byte(parallax[16 + 8], 3), 128U);
	EXPECT_EQ(Byte(parallax[16 + 12], 3), 190U);

	// The ramp wraps from 240 to 0: the edge columns lean the other way.
	EXPECT_GT(Byte(normals[16], 0), 128U);
}

TEST(ImageMaps, FlatHeightsGiveUpNormalsAndMiddleParallax)
{
	std::vector<uint32> heights(8 * 8, 0x11000080);
	std::vector<uint32> parallax(heights.size());
	Image::CalculateParallaxMap(8, 8, 10.0F, heights.data(), parallax.data());
	for (uint32 texel : parallax)
	{
		ASSERT_EQ(texel, 0x80FF8080U);
	}
}

TEST(ImageMaps, AmbientOcclusionOfPitAndPeak)
{
	// Heights in byte 3; bytes 0 to 2 pass through.
	std::vector<uint32> heights(32 * 32, 0x40123456);
	heights[10 * 32 + 10] = 0x00123456;
	heights[20 * 32 + 20] = 0xFF123456;
	std::vector<uint32> output(heights.size());
	Image::CalculateAmbientOcclusionChannel(32, 32, 8.0F, heights.data(), output.data());

	EXPECT_EQ(output[0], 0xFF123456U);
	EXPECT_EQ(output[20 * 32 + 20], 0xFF123456U);

	// Every direction of the pit is closed in: all bins set and its occlusion byte falls well below 255.
	uint32 pit = output[10 * 32 + 10];
	EXPECT_EQ(pit & 0xFFFFFF, 0x123456U);
	EXPECT_LT(Byte(pit, 3), 128U);

	// Beside the peak one side is closed.
	uint32 beside = output[20 * 32 + 21];
	EXPECT_LT(Byte(beside, 3), 255U);
	EXPECT_GT(Byte(beside, 3), Byte(pit, 3));
}

TEST(ImageMaps, HorizonOfARampRisesTowardTheSlope)
{
	// 64 columns rising by 4: the texel in the middle sees no wrapped neighbour within 31 texels.
	std::vector<uint32> heights = HeightRamp(64, 4, 4);
	std::vector<uint32> first(heights.size());
	std::vector<uint32> second(heights.size());
	Image::CalculateHorizonMap(64, 4, 32.0F, 0, heights.data(), first.data());
	Image::CalculateHorizonMap(64, 4, 32.0F, 1, heights.data(), second.data());

	// The first set: bins around +x (higher ground) strongest, falling with the angle; none behind.
	uint32 t = first[64 + 32];
	EXPECT_GT(Byte(t, 0), Byte(t, 1));
	EXPECT_GT(Byte(t, 1), Byte(t, 2));
	EXPECT_EQ(Byte(t, 3), 0U);

	// The second set covers the other half turn: the lower side is open, toward -y it rises again to +x.
	uint32 u = second[64 + 32];
	EXPECT_EQ(Byte(u, 0), 0U);
	EXPECT_EQ(Byte(u, 1), 0U);
	EXPECT_GT(Byte(u, 3), Byte(u, 2));

	// On flat ground every direction is open.
	std::vector<uint32> flat(16 * 16, 100);
	std::vector<uint32> open(flat.size());
	Image::CalculateHorizonMap(16, 16, 32.0F, 0, flat.data(), open.data());
	EXPECT_EQ(open[5 * 16 + 5], 0U);
}

TEST(ImageMaps, MipmapChainsEndAtOne)
{
	struct Chain
	{
		int32	width, height, depth;
		int32	levels, texels;
	};

	const Chain chains[] =
	{
		{4, 2, 1, 3, 11}, {1, 8, 1, 4, 15}, {8, 1, 1, 4, 15}, {1, 1, 1, 1, 1}, {16, 16, 1, 5, 341},
		{1, 8, 2, 4, 23}, {4, 4, 4, 3, 73}
	};

	for (const Chain& chain : chains)
	{
		int32 texels = 0;
		int32 levels = (chain.depth == 1) ? Image::CalculateMipmapChainSize2D(chain.width, chain.height, &texels) : Image::CalculateMipmapChainSize3D(chain.width, chain.height, chain.depth, &texels);
		EXPECT_EQ(levels, chain.levels) << chain.width << "x" << chain.height << "x" << chain.depth;
		EXPECT_EQ(texels, chain.texels) << chain.width << "x" << chain.height << "x" << chain.depth;
	}
}

TEST(ImageMaps, MipmapsAverageTheBasePerChannel)
{
	// A 4 x 2 image: level 1 is 2 x 1 of 2 x 2 blocks, level 2 the whole image; truncating averages.
	std::vector<uint32> data(11);
	const uint32 base[8] = {0x00000000, 0x04010203, 0x10101010, 0x20202020, 0xFF000001, 0xFF000000, 0x30303030, 0x40404040};
	std::copy(base, base + 8, data.begin());
	Image::GenerateMipmaps2D(1, 4, 2, data.data());
	EXPECT_EQ(data[8], 0x80000001U);
	EXPECT_EQ(data[9], 0x28282828U);
	EXPECT_EQ(data[10], 0x54141414U);

	// Six cube faces of 2 x 2: the level holds one texel per face, in face order.
	std::vector<uint16> faces(6 * 4 + 6);
	for (int32 face = 0; face < 6; face++)
	{
		for (int32 a = 0; a < 4; a++)
		{
			faces[face * 4 + a] = (uint16) ((face * 0x1010) + a * 2);
		}
	}

	Image::GenerateMipmaps2D(6, 2, 2, faces.data());
	for (int32 face = 0; face < 6; face++)
	{
		EXPECT_EQ(faces[24 + face], (uint16) (face * 0x1010 + 3));
	}

	// A 1 x 8 x 2 volume of bytes: 1 x 4 x 1 blocks of four, then eight, then sixteen.
	std::vector<uint8> volume(23);
	for (int32 a = 0; a < 16; a++)
	{
		volume[a] = (uint8) (a * 10);
	}

	Image::GenerateMipmaps3D(1, 8, 2, volume.data());
	EXPECT_EQ(volume[16], (0 + 10 + 80 + 90) / 4);
	EXPECT_EQ(volume[19], (60 + 70 + 140 + 150) / 4);
	EXPECT_EQ(volume[20], (0 + 10 + 20 + 30 + 80 + 90 + 100 + 110) / 8);
	EXPECT_EQ(volume[22], 75);
}

TEST(ImageMaps, MipmapFlagsRenormaliseAndFadeAlpha)
{
	// Normals tilted 45 degrees either way in x average to a short up vector, which comes back to length 1.
	std::vector<uint32> data(4 * 4 + 4 + 1);
	for (int32 a = 0; a < 16; a++)
	{
		data[a] = ((a & 1) ? 0x80D88038 : 0x80D880C8);
	}

	Image::GenerateMipmaps2D(1, 4, 4, data.data(), 3);
	EXPECT_EQ(data[16] & 0xFFFFFF, 0xFF8080U);
	EXPECT_EQ(data[20] & 0xFFFFFF, 0xFF8080U);

	// Byte 3 of level 1 is the plain average, of level 2 halved once more.
	EXPECT_EQ(Byte(data[16], 3), 0x80U);
	EXPECT_EQ(Byte(data[20], 3), 0x40U);
}
