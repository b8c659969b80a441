/*
 * Pins down the math types and constants: which type each operation yields, which bits a constant
 * holds and which numbers a function returns. The type rules are checked while compiling, so
 * breaking one stops the build before any test runs. The tests share no state and can run in any
 * order; several walk a local table of cases. Comparison is exact where the expected float can be
 * computed exactly or by the same rounding, and takes a tolerance where sines, square roots or
 * repeated rounding come in.
 */
#include "core/Matrix.h"
#include "math/MathExpect.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

using namespace Kz;
using KzTest::Near;

// A point minus a point is a vector; a point moved by a vector stays a point; transforms tell them apart.
static_assert(std::is_same_v<decltype(Point3D() - Point3D()), Vector3D>);
static_assert(std::is_same_v<decltype(Point3D() + Vector3D()), Point3D>);
static_assert(std::is_same_v<decltype(Vector3D() + Point3D()), Point3D>);
static_assert(std::is_same_v<decltype(Point3D() - Vector3D()), Point3D>);
static_assert(std::is_same_v<decltype(Vector3D() + Vector3D()), Vector3D>);
static_assert(std::is_same_v<decltype(Point3D() * 0.5F), Point3D>);
// Set must return the point type itself, or a chained call would go on with a vector and lose the
// distinction.
static_assert(std::is_same_v<decltype(Point3D().Set(1.0F, 2.0F, 3.0F)), Point3D&>);
static_assert(std::is_same_v<decltype(Point2D() - Point2D()), Vector2D>);
static_assert(std::is_same_v<decltype(Point2D() + Vector2D()), Point2D>);
// Without this rule a direction could be passed silently where a position is expected.
static_assert(!std::is_convertible_v<Vector3D, Point3D>);
// Trivial default construction means that a point declared without arguments has indeterminate
// components until it is set.
static_assert(std::is_trivially_copyable_v<Vector3D> && std::is_trivially_default_constructible_v<Point3D>);

TEST(VectorTest, ConstantsHaveTheirStatedValues)
{
	struct ConstantCase { const char *name; float value; double expect; };
	const double pi = 3.14159265358979323846;
	const ConstantCase cases[] =
	{
		{"third", K::third, 1.0 / 3.0}, {"seventh", K::seventh, 1.0 / 7.0}, {"pi", K::pi, pi},
		{"two_pi", K::two_pi, 2.0 * pi}, {"four_pi_over_15", K::four_pi_over_15, 4.0 * pi / 15.0},
		{"pi_over_12", K::pi_over_12, pi / 12.0}, {"sqrt_2_over_3", K::sqrt_2_over_3, std::sqrt(2.0) / 3.0},
		{"sqrt_3_over_3", K::sqrt_3_over_3, std::sqrt(3.0) / 3.0}, {"ln_2", K::ln_2, std::log(2.0)},
		{"one_over_ln_2", K::one_over_ln_2, 1.0 / std::log(2.0)}, {"one_over_four_pi", K::one_over_four_pi, 0.25 / pi},
		{"one_over_31", K::one_over_31, 1.0 / 31.0}, {"one_over_32767", K::one_over_32767, 1.0 / 32767.0},
		{"one_over_65535", K::one_over_65535, 1.0 / 65535.0}, {"radians", K::radians, pi / 180.0},
		{"gravity", K::gravity, -9.8e-6}, {"half_gravity", K::half_gravity, -4.9e-6}, {"seconds", K::seconds, 0.001},
	};

	for (const ConstantCase& c : cases)
	{
		// The expected value is worked out in double and rounded once, so a constant must be
		// exactly the float that this rounding gives.
		EXPECT_EQ(c.value, (float) c.expect) << c.name;
	}

	// This is one float step below the float nearest to 180 / pi, so it is held against its own
	// literal instead of a table row.
	EXPECT_EQ(K::degrees, 57.2957763671875F);
	EXPECT_NEAR(K::degrees * K::radians, 1.0F, 1.0e-7F);
	EXPECT_EQ(std::bit_cast<uint32>(K::infinity), 0x7F800000u);
	EXPECT_EQ(std::bit_cast<uint32>(K::minus_infinity), 0xFF800000u);
	EXPECT_EQ(std::bit_cast<uint32>(K::float_3F800000), 0x3F800000u);
	// Negative zero equals zero under ==, so only the bits can show that the sign is there.
	EXPECT_EQ(std::bit_cast<uint32>(K::float_80000000), 0x80000000u);
}

TEST(VectorTest, ConstantAggregatesReadAsTheirClasses)
{
	// Binding to references shows that the constants serve where a class object is expected, with
	// no cast written out.
	const Vector3D& x = K::x_unit;
	const Point3D& zero = K::zero_3D;
	const ColorRGBA& magenta = K::magenta;
	EXPECT_EQ(x, Vector3D(1.0F, 0.0F, 0.0F));
	EXPECT_EQ(Vector3D(K::minus_z_unit), Vector3D(0.0F, 0.0F, -1.0F));
	EXPECT_EQ(zero, Point3D(0.0F, 0.0F, 0.0F));
	EXPECT_EQ(magenta, ColorRGBA(1.0F, 0.0F, 1.0F, 1.0F));
	EXPECT_EQ(ColorRGBA(K::transparent), ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F));
	EXPECT_EQ(Matrix3D(K::identity_3D), Matrix3D().SetIdentity());
	EXPECT_EQ(Transform4D(K::identity_4D), Transform4D().SetIdentity());
}

TEST(VectorTest, TrigonometricTablesHoldSineAndCosineOfTurnFractions)
{
	for (int32 i = 0; i < 256; i++)
	{
		// The tables store the bits of floats as integers; a numeric cast would give a huge number
		// instead of the sine.
		float sine = std::bit_cast<float>(Math::sineTable[i]);
		float cosine = std::bit_cast<float>(Math::cosineTable[i]);
		// The 256 entries span one full turn, so entry 64 is a quarter turn, where the sine is 1
		// and the cosine 0.
		double angle = 2.0 * 3.14159265358979323846 * i / 256.0;
		EXPECT_NEAR(sine, std::sin(angle), 6.0e-8) << i;
		EXPECT_NEAR(cosine, std::cos(angle), 6.0e-8) << i;
	}

	EXPECT_EQ(std::bit_cast<float>(Math::sineTable[64]), 1.0F);
	EXPECT_EQ(std::bit_cast<float>(Math::sineTable[192]), -1.0F);
	EXPECT_EQ(std::bit_cast<float>(Math::cosineTable[128]), -1.0F);
	// Compared as raw bits, so a negative zero or a tiny remainder such as the library's sine of
	// pi would fail.
	EXPECT_EQ(Math::sineTable[0], 0u);
	EXPECT_EQ(Math::sineTable[128], 0u);
	EXPECT_EQ(Math::cosineTable[64], 0u);
}

TEST(VectorTest, GetHexStringWritesTheLowEightBitsOfEachScaledComponent)
{
	// Each component is scaled by 255 and truncated: 0.5 gives 127.5, then 127, written 7F. 2.0
	// gives 510, or 1FE, of which FE is kept.
	struct HexCase { float red, green, blue; const char *expect; };
	const HexCase cases[] =
	{
		{1.0F, 0.5F, 0.0F, "FF7F00"},
		{0.2F, 0.4F, 0.6F, "336699"},
		{0.999F, 2.0F, -0.5F, "FEFE81"},		// no clamping: 2 wraps to FE, -127 keeps its low bits
		{NAN, 1.0e30F, -1.0e30F, "000000"},		// too large for an integer: nothing converts out of range
	};

	for (const HexCase& c : cases)
	{
		char text[8];
		// The filler makes a missing terminator show, since the six digits would then be followed
		// by an x.
		std::memset(text, 'x', sizeof(text));
		ColorRGB(c.red, c.green, c.blue).GetHexString(text);
		EXPECT_STREQ(text, c.expect);
	}

	// Eight digits and the terminator need nine bytes, because alpha adds a fourth pair.
	char text[10];
	ColorRGBA(1.0F, 0.0F, 0.5F, 0.2F).GetHexString(text);
	EXPECT_STREQ(text, "FF007F33");
}

TEST(VectorTest, SetHexStringReadsPairsAndCountsMissingDigitsAsF)
{
	// The components are byte values before scaling. A lone digit is the high half of its pair, so
	// "123" gives 12, 3F and then FF twice.
	struct HexCase { const char *text; float red, green, blue, alpha; };
	const HexCase cases[] =
	{
		{"", 255.0F, 255.0F, 255.0F, 255.0F},
		{"80", 128.0F, 255.0F, 255.0F, 255.0F},
		{"123", 0x12, 0x3F, 0xFF, 0xFF},
		{"FF7F00", 255.0F, 127.0F, 0.0F, 255.0F},
		{"ff7f00c0", 255.0F, 127.0F, 0.0F, 192.0F},		// lower case reads as upper case
		{"01234567", 0x01, 0x23, 0x45, 0x67},
		{"0123456789", 0x01, 0x23, 0x45, 0x67},			// digits beyond the colour are ignored
	};

	for (const HexCase& c : cases)
	{
		ColorRGBA color;
		color.SetHexString(c.text);
		// The expected side multiplies by the same constant; dividing by 255 could differ in the
		// last bit and fail the exact comparison.
		EXPECT_EQ(color, ColorRGBA(c.red * K::one_over_255, c.green * K::one_over_255, c.blue * K::one_over_255, c.alpha * K::one_over_255)) << c.text;

		ColorRGB rgb;
		rgb.SetHexString(c.text);
		// The colour without alpha must read the same text alike, ignoring a fourth pair.
		EXPECT_EQ(rgb, color.GetColorRGB()) << c.text;
	}

	// A colour written as text reads back to within the rounding of its components.
	ColorRGBA color(0.2F, 0.4F, 0.6F, 0.8F);
	char text[10];
	color.GetHexString(text);
	ColorRGBA back;
	back.SetHexString(text);
	// Writing truncates, so a component can lose up to almost one step of 1/255.
	EXPECT_TRUE(Near(Vector4D(back.red, back.green, back.blue, back.alpha), Vector4D(0.2F, 0.4F, 0.6F, 0.8F), 1.0F / 255.0F));
}

TEST(VectorTest, RotationsTurnCounterClockwiseAboutTheirAxis)
{
	Vector2D v(1.0F, 0.0F);
	v.Rotate(K::pi_over_2);
	// The float nearest to pi / 2 is not exactly a quarter turn, so x comes out near -4.4e-8
	// rather than 0.
	EXPECT_NEAR(v.x, std::cos(K::pi_over_2), 1.0e-7F);
	EXPECT_NEAR(v.y, 1.0F, 1.0e-7F);

	const float angle = 0.7F;
	Vector3D p(0.3F, -1.2F, 2.5F);
	// Pairs a vector's own rotation with the matrix for the same turn. Rotation changes the vector
	// in place, so each case works on a copy of p.
	struct AxisCase { Vector3D result; Matrix3D rotation; };
	const AxisCase cases[] =
	{
		{Vector3D(p).RotateAboutX(angle), Matrix3D().SetRotationAboutX(angle)},
		{Vector3D(p).RotateAboutY(angle), Matrix3D().SetRotationAboutY(angle)},
		{Vector3D(p).RotateAboutZ(angle), Matrix3D().SetRotationAboutZ(angle)},
		{Vector3D(p).RotateAboutAxis(angle, Normalize(Vector3D(1.0F, 2.0F, 2.0F))), Matrix3D().SetRotationAboutAxis(angle, Normalize(Vector3D(1.0F, 2.0F, 2.0F)))},
	};

	for (const AxisCase& c : cases)
	{
		EXPECT_TRUE(Near(c.result, c.rotation * p));
	}

	// The four-component forms rotate x, y and z alike and leave w alone.
	Vector4D plane(p, 9.0F);
	plane.RotateAboutY(angle);
	EXPECT_TRUE(Near(plane, Vector4D(Vector3D(p).RotateAboutY(angle), 9.0F)));
	// Set restores the unrotated x, y and z first, so the earlier turn about y does not carry
	// over.
	plane.Set(p, -3.0F).RotateAboutAxis(angle, K::z_unit);
	EXPECT_TRUE(Near(plane, Vector4D(Vector3D(p).RotateAboutZ(angle), -3.0F)));
}

TEST(VectorTest, PlanesMeasurePointsButNotDirections)
{
	// The fourth component is minus the dot product of normal and point, here -(1 * 2) = -2.
	Vector4D plane(Vector3D(0.0F, 0.0F, 1.0F), Point3D(5.0F, 7.0F, 2.0F));
	EXPECT_EQ(plane, Vector4D(0.0F, 0.0F, 1.0F, -2.0F));
	// A point counts as having w = 1, giving 5 - 2 = 3, its signed distance as the normal has unit
	// length. A vector counts as w = 0 and gives 5.
	EXPECT_EQ(Dot(plane, Point3D(1.0F, 1.0F, 5.0F)), 3.0F);
	EXPECT_EQ(Dot(plane, Vector3D(1.0F, 1.0F, 5.0F)), 5.0F);
	EXPECT_EQ(Dot(plane, Point3D(-4.0F, 0.0F, 2.0F)), 0.0F);
	EXPECT_EQ(Dot(plane, Vector4D(1.0F, 1.0F, 5.0F, 1.0F)), 3.0F);
}

TEST(VectorTest, SharedFunctionsFollowTheirRules)
{
	Vector3D a(1.0F, 2.0F, 3.0F);
	Vector3D b(-2.0F, 0.5F, 4.0F);
	EXPECT_EQ(Dot(a, b), 11.0F);
	// The inputs are small binary fractions, so no step rounds: x is 2 * 4 - 3 * 0.5 = 6.5.
	EXPECT_EQ(Cross(a, b), Vector3D(6.5F, -10.0F, 4.5F));
	EXPECT_EQ(Math::CrossProduct(a, b), Cross(a, b));
	EXPECT_EQ(Dot(Cross(a, b), a), 0.0F);
	EXPECT_EQ(SquaredMagnitude(a), 14.0F);
	EXPECT_NEAR(Magnitude(a) * InverseMagnitude(a), 1.0F, 1.0e-6F);
	EXPECT_NEAR(Magnitude(Normalize(a)), 1.0F, 1.0e-6F);
	EXPECT_EQ(Vector3D(2.0F, 4.0F, 8.0F) / 4.0F, Vector3D(0.5F, 1.0F, 2.0F));
	EXPECT_EQ(Point3D(1.0F, 3.0F, 5.0F) + Point3D(3.0F, 1.0F, -1.0F), Point3D(4.0F, 4.0F, 4.0F));

	Vector3D zero(0.0F, 0.0F, 0.0F);
	// Normalizing does not guard against zero length, so a caller must rule out a zero vector
	// beforehand.
	EXPECT_FALSE(std::isfinite(zero.Normalize().x));

	// The larger of two floats: a tie or a NaN gives the first.
	EXPECT_EQ(Fmax(1.0F, 2.0F), 2.0F);
	// The two zeros compare equal, so the bits are needed to tell which argument came back.
	EXPECT_EQ(std::bit_cast<uint32>(Fmax(0.0F, -0.0F)), 0u);
	EXPECT_EQ(std::bit_cast<uint32>(Fmax(-0.0F, 0.0F)), 0x80000000u);
	EXPECT_TRUE(std::isnan(Fmax(NAN, 1.0F)));
	EXPECT_EQ(Fmax(1.0F, NAN), 1.0F);
}
