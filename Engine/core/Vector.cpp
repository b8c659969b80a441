/*
 * Generates the sine and cosine tables while compiling, and carries out the rotations and the
 * hexadecimal colour text of the vector and colour types. The tables come from one stored quarter
 * wave, unfolded by symmetry and spread into the initialisers by macros. Each rotation member
 * passes its own components by reference to a shared helper, which overwrites them, and returns
 * the object so that calls chain.
 */
#include "core/Vector.h"
#include "core/Matrix.h"
#include "core/Text.h"

using namespace Kz;

// The header indexes components from the address of the first and reads the Const structs through
// a cast to their class; padding would break both.
static_assert(sizeof(Vector2D) == 8 && sizeof(Point2D) == 8);
static_assert(sizeof(Vector3D) == 12 && sizeof(Point3D) == 12 && sizeof(ConstPoint3D) == 12);
static_assert(sizeof(Vector4D) == 16 && sizeof(ConstVector4D) == 16);
static_assert(sizeof(ColorRGB) == 12 && sizeof(ColorRGBA) == 16 && sizeof(ConstColorRGBA) == 16);

namespace
{
	// sin(2 pi i / 256) for the first quarter turn, i = 0 to 64, as float bit patterns; the other quarters
	// follow by symmetry, so the quarter turns are exact.
	constexpr uint32 kQuarterSine[65] =
	{
		0x00000000, 0x3CC90AB0, 0x3D48FB30, 0x3D96A905, 0x3DC8BD36, 0x3DFAB273, 0x3E164083, 0x3E2F10A2,
		0x3E47C5C2, 0x3E605C13, 0x3E78CFCC, 0x3E888E93, 0x3E94A031, 0x3EA09AE5, 0x3EAC7CD4, 0x3EB8442A,
		0x3EC3EF15, 0x3ECF7BCA, 0x3EDAE880, 0x3EE63375, 0x3EF15AEA, 0x3EFC5D27, 0x3F039C3D, 0x3F08F59B,
		0x3F0E39DA, 0x3F13682A, 0x3F187FC0, 0x3F1D7FD1, 0x3F226799, 0x3F273656, 0x3F2BEB4A, 0x3F3085BB,
		0x3F3504F3, 0x3F396842, 0x3F3DAEF9, 0x3F41D870, 0x3F45E403, 0x3F49D112, 0x3F4D9F02, 0x3F514D3D,
		0x3F54DB31, 0x3F584853, 0x3F5B941A, 0x3F5EBE05, 0x3F61C598, 0x3F64AA59, 0x3F676BD8, 0x3F6A09A7,
		0x3F6C835E, 0x3F6ED89E, 0x3F710908, 0x3F731447, 0x3F74FA0B, 0x3F76BA07, 0x3F7853F8, 0x3F79C79D,
		0x3F7B14BE, 0x3F7C3B28, 0x3F7D3AAC, 0x3F7E1324, 0x3F7EC46D, 0x3F7F4E6D, 0x3F7FB10F, 0x3F7FEC43,
		0x3F800000,
	};

	// Only the low eight bits of i count, so an index past a full turn wraps. For i = 200, k is 8
	// and the quarter is 3: entry 64 - 8 = 56 with the sign bit flipped, 0xBF7B14BE, about -0.98.
	constexpr uint32 SineBits(int32 i)
	{
		int32 k = i & 63;
		int32 quarter = (i >> 6) & 3;
		// Odd quarters run backwards through the table; at k = 0 they read entry 64, which is why
		// it has 65 entries.
		uint32 bits = (quarter & 1) ? kQuarterSine[64 - k] : kQuarterSine[k];
		// Zero keeps its sign bit clear, so the half turn (i = 128) gives +0 and not -0.
		return (((quarter & 2) && (bits != 0)) ? bits ^ 0x80000000 : bits);
	}

	constexpr uint32 CosineBits(int32 i)
	{
		// Cosine is sine a quarter turn ahead; i + 64 may pass 255, and SineBits wraps it.
		return (SineBits(i + 64));
	}
}

// Each level repeats the one below it four times with a growing offset, so KZ_TABLE_64(f, 64)
// lists f for 64 to 127 in order.
#define KZ_TABLE_4(f, i) f(i), f(i + 1), f(i + 2), f(i + 3)
#define KZ_TABLE_16(f, i) KZ_TABLE_4(f, i), KZ_TABLE_4(f, i + 4), KZ_TABLE_4(f, i + 8), KZ_TABLE_4(f, i + 12)
#define KZ_TABLE_64(f, i) KZ_TABLE_16(f, i), KZ_TABLE_16(f, i + 16), KZ_TABLE_16(f, i + 32), KZ_TABLE_16(f, i + 48)

constinit const uint32 Math::sineTable[256] = {KZ_TABLE_64(SineBits, 0), KZ_TABLE_64(SineBits, 64), KZ_TABLE_64(SineBits, 128), KZ_TABLE_64(SineBits, 192)};
constinit const uint32 Math::cosineTable[256] = {KZ_TABLE_64(CosineBits, 0), KZ_TABLE_64(CosineBits, 64), KZ_TABLE_64(CosineBits, 128), KZ_TABLE_64(CosineBits, 192)};

#undef KZ_TABLE_64
#undef KZ_TABLE_16
#undef KZ_TABLE_4

namespace
{
	// The three- and four-component rotations share one body per axis; any w is left alone.
	void RotateComponentsAboutX(float angle, float& y, float& z)
	{
		float c = std::cos(angle);
		float s = std::sin(angle);
		// Both results are formed before either is stored, because y and z are references to the
		// caller's components and each result needs both old values.
		float ry = c * y - s * z;
		float rz = s * y + c * z;
		y = ry;
		z = rz;
	}

	void RotateComponentsAboutY(float angle, float& x, float& z)
	{
		float c = std::cos(angle);
		float s = std::sin(angle);
		// The sine signs are the other way round from the X and Z helpers: a positive quarter turn
		// takes z to x and x to -z.
		float rx = c * x + s * z;
		float rz = c * z - s * x;
		x = rx;
		z = rz;
	}

	void RotateComponentsAboutZ(float angle, float& x, float& y)
	{
		float c = std::cos(angle);
		float s = std::sin(angle);
		float rx = c * x - s * y;
		float ry = s * x + c * y;
		x = rx;
		y = ry;
	}

	void RotateComponentsAboutAxis(float angle, const Vector3D& axis, float& x, float& y, float& z)
	{
		Matrix3D rotation;
		rotation.SetRotationAboutAxis(angle, axis);
		Vector3D v = rotation * Vector3D(x, y, z);
		x = v.x;
		y = v.y;
		z = v.z;
	}

	// Only the low eight bits of the scaled component show: values outside 0 to 1 wrap.
	// A value too large for an integer (or NaN) writes 00 rather than converting out of range.
	void WriteHexComponent(float component, char *text)
	{
		// The conversion below drops the fraction: 0.5 scales to 127.5 and is written as 7F.
		float scaled = component * 255.0F;
		int32 b = ((scaled > -2147483648.0F) && (scaled < 2147483648.0F)) ? (int32) scaled : 0;
		text[0] = Text::hexDigit[(b >> 4) & 15];
		text[1] = Text::hexDigit[b & 15];
	}

	int32 HexDigitValue(char c)
	{
		// Lower-case digits read as their upper-case forms.
		if ((c >= 'a') && (c <= 'f'))
		{
			c = (char) (c - 32);
		}

		// 'A' is 65, so subtracting 55 gives 10; the characters before ':' are taken as decimal
		// digits.
		return ((c < ':') ? c - '0' : c - 55);
	}

	// Reads count digit pairs; reading stops at the first NUL, and every digit not read counts as 15.
	void ReadHexComponents(const char *text, int32 count, float *component)
	{
		// Once the NUL is met the pointer stays on it, so nothing after the end is read. A lone
		// "8" gives the digits 8 and 15, thus 143 / 255.
		bool ended = false;
		for (int32 k = 0; k < count; k++)
		{
			int32 digit[2] = {15, 15};
			for (int32 h = 0; h < 2; h++)
			{
				if (!ended)
				{
					char c = *text;
					if (c == 0)
					{
						ended = true;
					}
					else
					{
						digit[h] = HexDigitValue(c);
						text++;
					}
				}
			}

			component[k] = (float) (digit[0] * 16 + digit[1]) * K::one_over_255;
		}
	}
}

Vector3D Math::CrossProduct(const Vector3D& a, const Vector3D& b)
{
	return (Cross(a, b));
}

Vector2D& Vector2D::Rotate(float angle)
{
	RotateComponentsAboutZ(angle, x, y);
	return (*this);
}

Vector3D& Vector3D::RotateAboutX(float angle)
{
	RotateComponentsAboutX(angle, y, z);
	return (*this);
}

Vector3D& Vector3D::RotateAboutY(float angle)
{
	RotateComponentsAboutY(angle, x, z);
	return (*this);
}

Vector3D& Vector3D::RotateAboutZ(float angle)
{
	RotateComponentsAboutZ(angle, x, y);
	return (*this);
}

Vector3D& Vector3D::RotateAboutAxis(float angle, const Vector3D& axis)
{
	RotateComponentsAboutAxis(angle, axis, x, y, z);
	return (*this);
}

// A turn about the origin keeps a plane's distance from it, so a plane stays correct with w
// untouched.
Vector4D& Vector4D::RotateAboutX(float angle)
{
	RotateComponentsAboutX(angle, y, z);
	return (*this);
}

Vector4D& Vector4D::RotateAboutY(float angle)
{
	RotateComponentsAboutY(angle, x, z);
	return (*this);
}

Vector4D& Vector4D::RotateAboutZ(float angle)
{
	RotateComponentsAboutZ(angle, x, y);
	return (*this);
}

Vector4D& Vector4D::RotateAboutAxis(float angle, const Vector3D& axis)
{
	RotateComponentsAboutAxis(angle, axis, x, y, z);
	return (*this);
}

void ColorRGB::GetHexString(char *text) const
{
	WriteHexComponent(red, text);
	WriteHexComponent(green, text + 2);
	WriteHexComponent(blue, text + 4);
	// The caller's buffer needs seven characters.
	text[6] = 0;
}

ColorRGB& ColorRGB::SetHexString(const char *text)
{
	float component[3];
	ReadHexComponents(text, 3, component);
	return (Set(component[0], component[1], component[2]));
}

void ColorRGBA::GetHexString(char *text) const
{
	WriteHexComponent(red, text);
	WriteHexComponent(green, text + 2);
	WriteHexComponent(blue, text + 4);
	WriteHexComponent(alpha, text + 6);
	text[8] = 0;
}

ColorRGBA& ColorRGBA::SetHexString(const char *text)
{
	float component[4];
	// A six-digit text leaves the last pair at FF, so the colour comes out opaque.
	ReadHexComponents(text, 4, component);
	return (Set(component[0], component[1], component[2], component[3]));
}
