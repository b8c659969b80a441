/*
 * Recomputes independently what the lookup-texture builders should write and compares it with
 * their output. The four plain tests hand each builder ordinary memory, so they need no display.
 * The fixture test at the end goes through the graphics manager instead: it checks the textures
 * made at start-up, then begins a frame and looks for both volumes in their texture units.
 */
#include "DisplayFixture.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/LookupTextures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace Kz;

namespace
{
	// The falloff straight from its formula.
	int Falloff(double r2)
	{
		// Subtracting exp(-4) and dividing by what is left stretches the curve to 255 at r2 = 0
		// and 0 at r2 = 1. Past 1 the value is negative, so the clamp makes it dark.
		double value = 255.0 * (exp(-4.0 * r2) - exp(-4.0)) / (1.0 - exp(-4.0));
		int byte = (int) value;
		return ((byte < 0) ? 0 : ((byte > 255) ? 255 : byte));
	}

	struct Texel
	{
		int		i, j, k;
	};
}

TEST(LookupTexturesTest, MirrorClampedVolumesHoldOneOctant)
{
	std::vector<uint8> image(LookupTextures::GetAttenuationImageSize(true));
	// Two volumes of 32 * 32 * 32 bytes lie one after the other, so the second begins at byte
	// 32768.
	ASSERT_EQ(image.size(), 65536U);
	LookupTextures::BuildAttenuationVolumes(true, image.data());
	const uint8 *second = image.data() + 32768;

	auto at = [](const uint8 *volume, int i, int j, int k) {return ((int) volume[(k * 32 + j) * 32 + i]);};

	EXPECT_EQ(at(image.data(), 0, 0, 0), 255);
	EXPECT_EQ(at(second, 0, 0, 0), 0);

	const Texel samples[] = {{1, 0, 0}, {5, 7, 3}, {12, 20, 9}, {30, 0, 0}, {17, 17, 17}, {0, 0, 30}};
	for (const Texel& t : samples)
	{
		// Index 31 is distance 1 from the centre at index 0. For {30, 0, 0}, r2 = 900 / 961 and
		// the falloff is 1.4, cut to 1.
		int expected = Falloff((double) (t.i * t.i + t.j * t.j + t.k * t.k) / (31.0 * 31.0));
		EXPECT_NEAR(at(image.data(), t.i, t.j, t.k), expected, 1) << t.i << " " << t.j << " " << t.k;
		EXPECT_NEAR(at(second, t.i, t.j, t.k), (t.k == 0) ? 0 : expected, 1);
	}

	// Every texel on an index of 31 is dark, so the mirror-clamp edge gives no light.
	for (int a = 0; a < 32; a++)
	{
		EXPECT_EQ(at(image.data(), 31, a, 0), 0);
		EXPECT_EQ(at(image.data(), a, 31, a), 0);
		EXPECT_EQ(at(second, 0, a, 31), 0);
	}
}

TEST(LookupTexturesTest, ClampedVolumesSpanTheWholeSphere)
{
	std::vector<uint8> image(LookupTextures::GetAttenuationImageSize(false));
	// 64 * 64 * 64 bytes for the first volume and 64 * 64 * 32 for the second.
	ASSERT_EQ(image.size(), 393216U);
	LookupTextures::BuildAttenuationVolumes(false, image.data());
	const uint8 *second = image.data() + 262144;

	auto coordinate = [](int i) {return (i * 2.0 / 63.0 - 1.0);};
	const Texel samples[] = {{31, 31, 31}, {32, 31, 30}, {10, 40, 20}, {50, 13, 7}};
	for (const Texel& t : samples)
	{
		double x = coordinate(t.i), y = coordinate(t.j);
		// z1 runs from -1 to 1 over 64 slices, z2 from 0 to 1 over 32. Slice 31 is therefore
		// beside the centre of the first volume but on the dark edge of the second.
		double z1 = coordinate(t.k), z2 = t.k / 31.0;
		EXPECT_NEAR(image[(t.k * 64 + t.j) * 64 + t.i], Falloff(x * x + y * y + z1 * z1), 1);
		EXPECT_NEAR(second[(t.k * 64 + t.j) * 64 + t.i], Falloff(x * x + y * y + z2 * z2), 1);
	}

	// The outermost texels of every axis are dark; the second volume's slices 0 and 31 too.
	for (int a = 0; a < 64; a++)
	{
		EXPECT_EQ(image[(a * 64 + 31) * 64 + 0], 0);
		EXPECT_EQ(image[(63 * 64 + a) * 64 + 31], 0);
		// The formula alone would light the middle of slice 0, so its darkness is a separate rule;
		// slice 31 is dark because z2 is 1 there.
		EXPECT_EQ(second[(0 * 64 + 31) * 64 + a], 0);
		EXPECT_EQ(second[(31 * 64 + 31) * 64 + a], 0);
	}
}

TEST(LookupTexturesTest, DirectionCubeMapWeighsTwoNeighbouringDirections)
{
	std::vector<uint8> image(32 * 32 * 4 * 6);
	LookupTextures::BuildDirectionCubeMap(image.data());

	for (int face = 0; face < 6; face++)
	{
		for (int texel = 0; texel < 32 * 32; texel++)
		{
			const uint8 *c = &image[(face * 1024 + texel) * 4];
			int used[4];
			int count = 0;
			int sum = 0;
			for (int channel = 0; channel < 4; channel++)
			{
				if (c[channel] != 128)
				{
					used[count++] = channel;
					sum += std::abs((int) c[channel] - 128);
				}
			}

			ASSERT_LE(count, 2) << face << " " << texel;
			if (count == 2)
			{
				// Neighbouring directions are one channel apart, or three where channel 3 wraps
				// round to channel 0.
				int gap = used[1] - used[0];
				EXPECT_TRUE((gap == 1) || (gap == 3)) << face << " " << texel;
			}

			// The two weights share 127 and each is cut to an integer, so the sum can fall short,
			// as in 65 + 61 = 126.
			EXPECT_NEAR(sum, 127, 2) << face << " " << texel;
		}
	}

	// +Z face, row 5, column 20: s = 20.5/16 - 1, t = 5.5/16 - 1; direction (s, -t, 1).
	double s = 20.5 / 16.0 - 1.0, t = 5.5 / 16.0 - 1.0;
	// The angle in steps of 45 degrees: s = 0.28125 and -t = 0.65625 give a = 1.484, so channel 1
	// holds 128 + 65 = 193 and channel 2 holds 128 + 61 = 189.
	double a = atan2(-t, s) / (M_PI / 4.0);
	ASSERT_GE(a, 1.0);
	ASSERT_LT(a, 2.0);
	const uint8 *c = &image[(4 * 1024 + 5 * 32 + 20) * 4];
	EXPECT_NEAR(c[1], 128 + (int) (127.0 * (2.0 - a)), 1);
	EXPECT_NEAR(c[2], 128 + (int) (127.0 * (a - 1.0)), 1);
	EXPECT_EQ(c[0], 128);
	EXPECT_EQ(c[3], 128);
}

TEST(LookupTexturesTest, DistortionGridEndsExactlyAtOne)
{
	float grid[kDistortionGridVertexCount * 2];
	LookupTextures::BuildDistortionGrid(grid);

	EXPECT_FLOAT_EQ(grid[0], -1.0F);
	EXPECT_FLOAT_EQ(grid[1], -1.0F);
	// Rows hold 17 vertices of two floats, so this is row 12, column 16, the far corner.
	EXPECT_FLOAT_EQ(grid[(12 * 17 + 16) * 2], 1.0F);
	EXPECT_FLOAT_EQ(grid[(12 * 17 + 16) * 2 + 1], 1.0F);
	EXPECT_FLOAT_EQ(grid[3 * 2], 3.0F / 8.0F - 1.0F);
	EXPECT_FLOAT_EQ(grid[(11 * 17) * 2 + 1], 11.0F / 6.0F - 1.0F);

	// The last step in each direction is the short one.
	EXPECT_NEAR(grid[16 * 2] - grid[15 * 2], 1.0F - (15.0F / 8.0F - 1.0F), 1e-6F);
}

namespace
{
	// Google Test does not let TEST and TEST_F share a suite name, so the display test has its
	// own.
	class LookupTexturesGraphicsTest : public KzTest::DisplayFixture
	{
	};
}

TEST_F(LookupTexturesGraphicsTest, StartUpMakesTheTexturesAndTheFirstFrameBindsTheVolumes)
{
	const LookupTextures *lookup = TheGraphicsMgr->GetLookupTextures();
	ASSERT_NE(lookup->GetAttenuationTexture(0), nullptr);
	ASSERT_NE(lookup->GetAttenuationTexture(1), nullptr);
	ASSERT_NE(lookup->GetDirectionTexture(), nullptr);
	EXPECT_EQ(lookup->GetAttenuationTexture(0)->GetTextureType(), (Type) '3D3D');
	EXPECT_EQ(lookup->GetDirectionTexture()->GetTextureType(), (Type) 'CUBE');

	TheGraphicsMgr->BeginFrame();
	EXPECT_TRUE(lookup->GetAttenuationTexture(0)->Active());
	EXPECT_TRUE(lookup->GetDirectionTexture()->Active());
	for (int32 a = 0; a < 2; a++)
	{
		const Render::TextureObject *volume = lookup->GetAttenuationTexture(a)->GetTextureObject();
		EXPECT_NE(volume->GetTextureName(), 0U);
		EXPECT_EQ(Render::GetBoundTexture(kAttenuationTextureUnit + a, Render::kTexture3D), volume->GetTextureName());
	}
	TheGraphicsMgr->EndFrame();
}
