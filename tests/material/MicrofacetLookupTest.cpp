/*
 * Checks the microfacet lookup images, the sharing of the textures made from them, and the random
 * velocities of the fire noise. The image tests call the static builders directly and compare
 * sampled texels with the same formulas worked out here in double precision, so they need no
 * graphics manager. The fixture tests do need one, because they go through attributes, whose links
 * find or create records in two caches, one for equal slopes and one for unequal slopes.
 */
#include "core/DisplayMgr.h"
#include "graphics/Attribute.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/MicrofacetLookup.h"
#include "support/DataFolderTest.h"

#include <cmath>
#include <gtest/gtest.h>
#include <type_traits>
#include <vector>

using namespace Kz;
using namespace KzTest;

namespace
{
	// Turns a colour channel into a refractive index n and evaluates the Fresnel reflectance at
	// cosine c. At c = 1 it gives the channel back: 0.25 makes s = 0.5, n = 3, g = 3, a = 0.5 and
	// b = 1, hence 0.25. The cap at 0.996 keeps 1 - s from reaching zero.
	double Fresnel(double c, double channel)
	{
		double s = sqrt(std::min(channel, 0.996));
		double n = (1.0 + s) / (1.0 - s);
		double g = sqrt(n * n + c * c - 1.0);
		double a = (g - c) / (g + c);
		double b = (c * (g + c) - 1.0) / (c * (g - c) + 1.0);
		return (0.5 * a * a * (1.0 + b * b));
	}

	// Truncates instead of rounding, so a tiny difference in precision can shift a result by one;
	// the comparisons therefore allow a difference of 1.
	int Channel(double value)
	{
		return ((value >= 255.0) ? 255 : (int) value);
	}

	// Texel (x, y) of slice s (0 for the isotropic image) straight from the formulas.
	int ExpectedRed(double red, double mx, double my, double threshold, int x, int y, int z, bool anisotropic)
	{
		// Column 0 stands for the threshold and column 31 for 1. At x = 31 the exponent is zero,
		// so with slopes of 0.3 D is 1 / (4 pi 0.09), about 0.884; with y = 31 and red 0.8 the
		// texel is 0.884 * 0.8 * 255, cut to 180.
		double t = threshold + x * (1.0 - threshold) / 31.0;
		double u = t * t;
		double D;
		if (anisotropic)
		{
			double s = z / 31.0;
			// The slice blends the two slopes: z = 0 uses my alone and z = 31 uses mx alone. For
			// slopes 0.2 and 0.4, K goes from 6.25 to 25.
			double K = s / (mx * mx) + (1.0 - s) / (my * my);
			D = exp((u - 1.0) * K / u) / (4.0 * M_PI * mx * my * u * u);
		}
		else
		{
			D = exp((u - 1.0) / (u * mx * mx)) / (4.0 * M_PI * mx * mx * u * u);
		}

		return (Channel(D * Fresnel(y / 31.0, red) * 255.0));
	}

	class MicrofacetLookupTest : public DataFolderTest
	{
		protected:

			void SetUp(void) override
			{
				// ASSERT_NO_FATAL_FAILURE is needed because a fatal failure inside a helper
				// returns only from that helper; without it the set-up would carry on.
				ASSERT_NO_FATAL_FAILURE(StartData("microfacet", {"Kz"}));
				ASSERT_NO_FATAL_FAILURE(StartGraphics());
			}
	};
}

TEST(MicrofacetImageTest, ImagesFollowTheDistributionAndFresnelTerms)
{
	const ColorRGBA color(0.8F, 0.5F, 0.2F, 1.0F);
	float threshold = MicrofacetAttribute::CalculateThreshold(Vector2D(0.3F, 0.3F));
	ASSERT_GT(threshold, 0.0F);
	ASSERT_LT(threshold, 1.0F);

	std::vector<uint8> image(32 * 32 * 4);
	MicrofacetRecord::BuildIsotropicImage(color, 0.3F, threshold, image.data());
	for (int y = 0; y < 32; y++)
	{
		// A row is 32 texels of 4 bytes, so y * 128 is its first texel. That column is kept at
		// zero whatever the formula gives, which is why the samples below start at x = 1.
		EXPECT_EQ(image[y * 128], 0);
		EXPECT_EQ(image[y * 128 + 1], 0);
		EXPECT_EQ(image[y * 128 + 3], 0);
	}

	const int samples[][2] = {{1, 0}, {5, 3}, {16, 16}, {31, 31}, {24, 10}};
	for (const auto& sample : samples)
	{
		int x = sample[0], y = sample[1];
		EXPECT_NEAR(image[(y * 32 + x) * 4], ExpectedRed(0.8, 0.3, 0.3, threshold, x, y, 0, false), 1) << x << " " << y;
		EXPECT_EQ(image[(y * 32 + x) * 4 + 3], 0);
	}

	float anisotropicThreshold = MicrofacetAttribute::CalculateThreshold(Vector2D(0.2F, 0.4F));
	std::vector<uint8> volume(32 * 32 * 32 * 4);
	MicrofacetRecord::BuildAnisotropicImage(color, Vector2D(0.2F, 0.4F), anisotropicThreshold, volume.data());
	// The slices cover both ends of the slope blend and a point between them.
	const int volumeSamples[][3] = {{3, 4, 0}, {20, 20, 31}, {10, 28, 15}};
	for (const auto& sample : volumeSamples)
	{
		int x = sample[0], y = sample[1], z = sample[2];
		EXPECT_NEAR(volume[((z * 32 + y) * 32 + x) * 4], ExpectedRed(0.8, 0.2, 0.4, anisotropicThreshold, x, y, z, true), 1) << x << " " << y << " " << z;
	}
}

TEST(MicrofacetImageTest, FullChannelUsesTheClampedIndexAndSmoothSurfacesStayDark)
{
	// A channel of 1.0 is taken as 0.996, so its reflectance is finite and below one.
	float threshold = MicrofacetAttribute::CalculateThreshold(Vector2D(0.3F, 0.3F));
	std::vector<uint8> image(32 * 32 * 4);
	MicrofacetRecord::BuildIsotropicImage(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F), 0.3F, threshold, image.data());
	EXPECT_NEAR(image[(10 * 32 + 20) * 4], ExpectedRed(0.996, 0.3, 0.3, threshold, 20, 10, 0, false), 1);

	// Slope 0 has no finite distribution; the threshold's guard keeps 1 and the image stays dark.
	EXPECT_EQ(MicrofacetAttribute::CalculateThreshold(Vector2D(0.0F, 0.0F)), 1.0F);
	// The buffer still holds the image built above, so finding only zeros proves that the builder
	// writes the dark texels itself.
	MicrofacetRecord::BuildIsotropicImage(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F), 0.0F, 1.0F, image.data());
	for (uint8 byte : image)
	{
		ASSERT_EQ(byte, 0);
	}
}

TEST_F(MicrofacetLookupTest, EqualColourAndSlopesShareOneTexture)
{
	MicrofacetAttribute a(ColorRGBA(0.5F, 0.6F, 0.7F, 1.0F), Vector2D(0.3F, 0.3F), 0.5F);
	// Differs from the first attribute in alpha and in the last argument, neither of which keeps
	// the two from sharing a record.
	MicrofacetAttribute b(ColorRGBA(0.5F, 0.6F, 0.7F, 0.2F), Vector2D(0.3F, 0.3F), 1.0F);
	// Unequal slopes call for a volume texture, and its record goes into the other cache.
	MicrofacetAttribute c(ColorRGBA(0.5F, 0.6F, 0.7F, 1.0F), Vector2D(0.3F, 0.4F), 1.0F);

	Texture *ta = a.GetMicrofacetTexture();
	ASSERT_NE(ta, nullptr);
	EXPECT_EQ(ta->GetTextureType(), (Type) '2D2D');
	EXPECT_EQ(b.GetMicrofacetTexture(), ta);
	EXPECT_EQ(a.GetMicrofacetLink()->GetRecord()->GetReferenceCount(), 2);
	EXPECT_EQ(MicrofacetRecord::GetCache(false)->GetElementCount(), 1);

	Texture *tc = c.GetMicrofacetTexture();
	ASSERT_NE(tc, nullptr);
	EXPECT_EQ(tc->GetTextureType(), (Type) '3D3D');
	EXPECT_EQ(MicrofacetRecord::GetCache(true)->GetElementCount(), 1);

	// A new colour takes the attribute to a record of its own and leaves the other one's alone.
	b.SetAttributeColor(ColorRGBA(0.1F, 0.6F, 0.7F, 1.0F));
	// Changing the colour only drops the old record; the new one is made at the next request for
	// the texture.
	EXPECT_EQ(b.GetMicrofacetLink()->GetRecord(), nullptr);
	EXPECT_EQ(a.GetMicrofacetLink()->GetRecord()->GetReferenceCount(), 1);
	Texture *tb = b.GetMicrofacetTexture();
	EXPECT_NE(tb, ta);
	EXPECT_EQ(a.GetMicrofacetTexture(), ta);
	EXPECT_EQ(MicrofacetRecord::GetCache(false)->GetElementCount(), 2);

	// A replica makes no link of its own until asked.
	std::unique_ptr<Attribute> replica(a.Replicate());
	EXPECT_EQ(static_cast<MicrofacetAttribute *>(replica.get())->GetMicrofacetLink()->GetRecord(), nullptr);
}

TEST_F(MicrofacetLookupTest, RecordsOutlivedByAttributesLeaveThemWithoutOne)
{
	MicrofacetAttribute a(ColorRGBA(0.5F, 0.5F, 0.5F, 1.0F), Vector2D(0.25F, 0.25F), 1.0F);
	ASSERT_NE(a.GetMicrofacetTexture(), nullptr);

	// The graphics manager goes, and with it the caches; the attribute survives without a record and
	// finds a new one when the manager is back.
	Manager<DisplayMgr>::Delete();
	EXPECT_EQ(a.GetMicrofacetLink()->GetRecord(), nullptr);
	EXPECT_EQ(a.GetMicrofacetTexture(), nullptr);
	ASSERT_EQ(Manager<DisplayMgr>::New(), kEngineOkay);
	EXPECT_NE(a.GetMicrofacetTexture(), nullptr);
}

TEST(FireNoiseTest, VelocitiesComeFromTheClassRanges)
{
	// Scales the table's whole numbers to velocities: a vertical entry of 3 becomes -2.5e-5.
	const float k = 8.333333e-6F;
	// One function with one table: a second overload would make the name ambiguous here.
	static_assert(std::is_same_v<decltype(&FireAttribute::CalculateNoiseVelocities), void (*)(int32, Vector2D *)>);

	struct Case
	{
		int32	sizeClass;
		float	vertical[3];
		float	minimum;
		float	maximum;
	};

	// Classes beyond the table clamp to its ends.
	const Case cases[] = {{-5, {3, 7, 13}, 1, 5}, {0, {3, 7, 13}, 1, 5}, {12, {43, 89, 173}, 13, 59}, {99, {101, 199, 401}, 31, 131}};
	for (const Case& c : cases)
	{
		bool positive = false, negative = false;
		// The vertical speed is fixed for a class, while the horizontal one varies in size and
		// sign. Forty rounds of three velocities give 120 draws, enough to expect both signs.
		for (int repeat = 0; repeat < 40; repeat++)
		{
			Vector2D velocity[3];
			FireAttribute::CalculateNoiseVelocities(c.sizeClass, velocity);
			for (int a = 0; a < 3; a++)
			{
				EXPECT_FLOAT_EQ(velocity[a].y, -c.vertical[a] * k);
				float h = fabsf(velocity[a].x) / k;
				// The small margin absorbs the rounding from dividing by k again.
				EXPECT_GE(h, c.minimum - 0.01F);
				EXPECT_LE(h, c.maximum + 0.01F);
				positive |= (velocity[a].x > 0.0F);
				negative |= (velocity[a].x < 0.0F);
			}
		}

		EXPECT_TRUE(positive);
		EXPECT_TRUE(negative);
	}
}
