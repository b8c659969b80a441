/*
 * Defines the float vectors, points, planes and colours that maths code passes by value, together
 * with their arithmetic, the common constants and access to the sine tables. Operators work
 * component by component, and divisions multiply by one reciprocal. Points derive from vectors and
 * add overloads that keep track of which results are positions and which are directions. The Const
 * structs hold constants that convert by reference to the matching class. Rotations, hexadecimal
 * text and the tables themselves are defined out of line in Vector.cpp.
 */
#pragma once

#include <bit>
#include <cmath>

#include "core/Types.h"

// Small float value types: vectors, points, planes and colours.
// A point differs from a vector only in how transforms treat it: a transform applied to a point adds its
// translation (an implied w of 1), applied to a vector it does not (an implied w of 0).

namespace Kz
{
	// The conversion operators below only return references, for which a class that is declared
	// but not yet defined is enough.
	class Vector2D;
	class Vector3D;
	class Point3D;
	class Vector4D;
	class ColorRGBA;

	// Plain aggregates with the layout of their class, so that constants are initialised statically,
	// before any constructor runs.

	struct ConstVector3D
	{
		float	x;
		float	y;
		float	z;

		// Implicit, so a constant such as K::x_unit can be passed wherever a const Vector3D& is
		// expected. The reference is to the struct itself, not to a copy, and lasts as long as the
		// struct does.
		operator const Vector3D&(void) const;
	};

	// Kept apart from ConstVector3D so that overloads can tell a position from a direction:
	// Dot(plane, K::zero_3D) takes the point form and gives the plane's w, while Dot(plane,
	// K::x_unit) gives its x.
	struct ConstPoint3D
	{
		float	x;
		float	y;
		float	z;

		operator const Point3D&(void) const;
	};

	struct ConstVector4D
	{
		float	x;
		float	y;
		float	z;
		float	w;

		operator const Vector4D&(void) const;
	};

	struct ConstColorRGBA
	{
		float	red;
		float	green;
		float	blue;
		float	alpha;

		operator const ColorRGBA&(void) const;
	};

	namespace K
	{
		// Each the float nearest to the value its name states.
		constexpr float third = 0.333333333333333333333F;
		constexpr float minus_third = -0.333333333333333333333F;
		constexpr float sixth = 0.166666666666666666667F;
		constexpr float seventh = 0.142857142857142857143F;
		constexpr float twelfth = 0.0833333333333333333333F;
		constexpr float pi = 3.14159265358979323846F;
		constexpr float two_pi = 6.28318530717958647693F;
		constexpr float four_pi = 12.5663706143591729539F;
		constexpr float three_pi_over_2 = 4.71238898038468985769F;
		constexpr float three_pi_over_4 = 2.35619449019234492885F;
		constexpr float two_pi_over_3 = 2.09439510239319549231F;
		constexpr float four_pi_over_3 = 4.18879020478639098462F;
		constexpr float four_pi_over_15 = 0.837758040957278196923F;
		constexpr float pi_over_2 = 1.57079632679489661923F;
		constexpr float pi_over_3 = 1.04719755119659774615F;
		constexpr float pi_over_4 = 0.785398163397448309616F;
		constexpr float pi_over_6 = 0.523598775598298873077F;
		constexpr float pi_over_8 = 0.392699081698724154808F;
		constexpr float pi_over_12 = 0.261799387799149436539F;
		constexpr float sqrt_2 = 1.41421356237309504880F;
		constexpr float sqrt_2_over_2 = 0.707106781186547524401F;
		// The root is taken before the division: this is sqrt(2) / 3, about 0.471, not sqrt(2 /
		// 3). The sqrt_3 quotients below read the same way.
		constexpr float sqrt_2_over_3 = 0.471404520791031682934F;
		constexpr float sqrt_3 = 1.73205080756887729353F;
		constexpr float sqrt_3_over_2 = 0.866025403784438646764F;
		constexpr float sqrt_3_over_3 = 0.577350269189625764509F;
		constexpr float ln_2 = 0.693147180559945309417F;
		// Multiplying a natural logarithm by this gives the base-2 one: ln 8, about 2.079, becomes
		// 3.
		constexpr float one_over_ln_2 = 1.44269504088896340736F;
		constexpr float one_over_pi = 0.318309886183790671538F;
		constexpr float two_over_pi = 0.636619772367581343076F;
		constexpr float one_over_two_pi = 0.159154943091895335769F;
		constexpr float one_over_four_pi = 0.0795774715459476678844F;
		// Divisors one below a power of two map the largest value of that many bits to 1, as 31
		// does for five bits. The power-of-two reciprocals are exact in a float; the others are
		// rounded.
		constexpr float one_over_31 = 0.0322580645161290322581F;
		constexpr float one_over_32 = 0.03125F;
		constexpr float one_over_63 = 0.0158730158730158730159F;
		constexpr float one_over_64 = 0.015625F;
		constexpr float one_over_127 = 0.00787401574803149606299F;
		constexpr float one_over_128 = 0.0078125F;
		constexpr float one_over_255 = 0.00392156862745098039216F;
		constexpr float one_over_256 = 0.00390625F;
		constexpr float one_over_32767 = 0.0000305185094759971922971F;
		constexpr float one_over_32768 = 0.000030517578125F;
		constexpr float one_over_65535 = 0.0000152590218966964217594F;
		constexpr float one_over_65536 = 0.0000152587890625F;

		// Multiply degrees by radians to get radians, and radians by degrees to get degrees.
		constexpr float radians = 0.0174532925199432957692F;
		// Worked out in float from one_over_pi, about 57.29578, so pi_over_2 * degrees is 90 to
		// float precision.
		constexpr float degrees = one_over_pi * 180.0F;

		// Engine time is in milliseconds, so gravity is in metres per millisecond squared.
		constexpr float gravity = -9.8e-6F;
		// For the distance fallen, half_gravity * t * t with t in milliseconds: after 1000 ms that
		// is -4.9 metres.
		constexpr float half_gravity = -4.9e-6F;
		// Multiply milliseconds by this to get seconds: 250 becomes 0.25.
		constexpr float seconds = 0.001F;

		constexpr float infinity = __builtin_huge_valf();
		constexpr float minus_infinity = -__builtin_huge_valf();
		// These two are named by their bit patterns. The second is negative zero: it compares
		// equal to 0 and differs from it only in the sign bit.
		constexpr float float_3F800000 = 1.0F;
		constexpr float float_80000000 = -0.0F;

		constexpr ConstVector3D x_unit = {1.0F, 0.0F, 0.0F};
		constexpr ConstVector3D y_unit = {0.0F, 1.0F, 0.0F};
		constexpr ConstVector3D z_unit = {0.0F, 0.0F, 1.0F};
		constexpr ConstVector3D minus_x_unit = {-1.0F, 0.0F, 0.0F};
		constexpr ConstVector3D minus_y_unit = {0.0F, -1.0F, 0.0F};
		constexpr ConstVector3D minus_z_unit = {0.0F, 0.0F, -1.0F};
		constexpr ConstPoint3D zero_3D = {0.0F, 0.0F, 0.0F};

		constexpr ConstColorRGBA black = {0.0F, 0.0F, 0.0F, 1.0F};
		constexpr ConstColorRGBA white = {1.0F, 1.0F, 1.0F, 1.0F};
		// Black with an alpha of 0; K::black has an alpha of 1, so the two do not compare equal as
		// ColorRGBA.
		constexpr ConstColorRGBA transparent = {0.0F, 0.0F, 0.0F, 0.0F};
		constexpr ConstColorRGBA red = {1.0F, 0.0F, 0.0F, 1.0F};
		constexpr ConstColorRGBA green = {0.0F, 1.0F, 0.0F, 1.0F};
		constexpr ConstColorRGBA blue = {0.0F, 0.0F, 1.0F, 1.0F};
		constexpr ConstColorRGBA yellow = {1.0F, 1.0F, 0.0F, 1.0F};
		constexpr ConstColorRGBA cyan = {0.0F, 1.0F, 1.0F, 1.0F};
		constexpr ConstColorRGBA magenta = {1.0F, 0.0F, 1.0F, 1.0F};
	}

	namespace Math
	{
		// sin and cos of 2 pi i / 256 as float bit patterns, indexed by an angle in 256ths of a turn.
		KZ_EXPORT extern const uint32 sineTable[256];
		KZ_EXPORT extern const uint32 cosineTable[256];

		// Entry k of either table as a float.
		inline float TableValue(const uint32 *table, uint32 k)
		{
			// The bits are reinterpreted, not converted: 0x3F800000 becomes 1.0, where a
			// conversion would give 1065353216.0. The index is not wrapped here, so k must be
			// below 256; mask an angle with 255 first. Entry 64 of sineTable is 1 and entry 128 of
			// cosineTable is -1.
			return (std::bit_cast<float>(table[k]));
		}

		Vector3D CrossProduct(const Vector3D& a, const Vector3D& b);
	}

	inline float Sqrt(float f)
	{
		// A negative argument gives NaN.
		return (std::sqrt(f));
	}

	inline float InverseSqrt(float f)
	{
		// Zero gives infinity and a negative argument NaN; the Normalize and InverseMagnitude
		// functions below pass this on to their results.
		return (1.0F / std::sqrt(f));
	}

	// The larger of two floats: a tie or a NaN gives the first.
	inline float Fmax(float a, float b)
	{
		// A comparison with NaN is false, so the order of the arguments matters: Fmax(1, NaN) is 1
		// but Fmax(NaN, 1) is NaN. Put the value that may be NaN second.
		return ((b > a) ? b : a);
	}

	// The smaller of two floats: a tie or a NaN gives the first.
	inline float Fmin(float a, float b)
	{
		// As with Fmax, Fmin(1, t) gives 1 when t is NaN, while Fmin(t, 1) would keep the NaN.
		return ((b < a) ? b : a);
	}


	// The base of Point2D as well. It has no virtual functions and nothing but its two floats, so
	// an array of these is a plain run of floats.
	class Vector2D
	{
		public:

			float	x;
			float	y;

			// Leaves the components unset in a plain declaration, so large arrays cost nothing to
			// create; assign before reading.
			Vector2D() = default;

			Vector2D(float r, float s)
			{
				x = r;
				y = s;
			}

			Vector2D& Set(float r, float s)
			{
				x = r;
				y = s;
				return (*this);
			}

			float& operator [](machine_size k)
			{
				// Steps from x to the components stored right after it, so their declaration order
				// is part of the contract. k must be 0 or 1; it is not checked.
				return ((&x)[k]);
			}

			const float& operator [](machine_size k) const
			{
				return ((&x)[k]);
			}

			Vector2D& operator +=(const Vector2D& v)
			{
				x += v.x;
				y += v.y;
				return (*this);
			}

			Vector2D& operator -=(const Vector2D& v)
			{
				x -= v.x;
				y -= v.y;
				return (*this);
			}

			Vector2D& operator *=(float t)
			{
				x *= t;
				y *= t;
				return (*this);
			}

			Vector2D& operator /=(float t)
			{
				// One division and then multiplications, so the last bit may differ from dividing
				// each component. With t = 0 the factor is infinite, and a component that is 0
				// turns into NaN.
				float f = 1.0F / t;
				x *= f;
				y *= f;
				return (*this);
			}

			Vector2D& Normalize(void)
			{
				// (3, 4) has the squared length 25, so the factor is 0.2 and the result (0.6,
				// 0.8). A zero vector becomes NaN, since 0 is multiplied by infinity.
				return (*this *= InverseSqrt(x * x + y * y));
			}

			// Counter-clockwise by the angle in radians.
			Vector2D& Rotate(float angle);
	};

	inline Vector2D operator -(const Vector2D& v)
	{
		return (Vector2D(-v.x, -v.y));
	}

	inline Vector2D operator +(const Vector2D& a, const Vector2D& b)
	{
		return (Vector2D(a.x + b.x, a.y + b.y));
	}

	inline Vector2D operator -(const Vector2D& a, const Vector2D& b)
	{
		return (Vector2D(a.x - b.x, a.y - b.y));
	}

	inline Vector2D operator *(const Vector2D& v, float t)
	{
		return (Vector2D(v.x * t, v.y * t));
	}

	inline Vector2D operator *(float t, const Vector2D& v)
	{
		return (Vector2D(t * v.x, t * v.y));
	}

	inline Vector2D operator /(const Vector2D& v, float t)
	{
		float f = 1.0F / t;
		return (Vector2D(v.x * f, v.y * f));
	}

	inline bool operator ==(const Vector2D& a, const Vector2D& b)
	{
		// Exact comparison without a tolerance: results that differ by rounding are unequal, +0
		// equals -0, and a vector holding a NaN does not even equal itself.
		return ((a.x == b.x) && (a.y == b.y));
	}

	inline bool operator !=(const Vector2D& a, const Vector2D& b)
	{
		return ((a.x != b.x) || (a.y != b.y));
	}

	inline float Dot(const Vector2D& a, const Vector2D& b)
	{
		return (a.x * b.x + a.y * b.y);
	}

	inline float SquaredMagnitude(const Vector2D& v)
	{
		// Saves the root where lengths are only compared: test it against the square of the limit.
		return (v.x * v.x + v.y * v.y);
	}

	inline float Magnitude(const Vector2D& v)
	{
		return (Sqrt(v.x * v.x + v.y * v.y));
	}

	inline float InverseMagnitude(const Vector2D& v)
	{
		return (InverseSqrt(v.x * v.x + v.y * v.y));
	}


	// A position in the plane. It can stand in for a vector, as it derives from one, but a vector
	// becomes a point only through the explicit constructor or an assignment. Functions without a
	// point overload, such as Dot and the comparisons, are the vector ones.
	class Point2D : public Vector2D
	{
		public:

			Point2D() = default;

			Point2D(float r, float s) : Vector2D(r, s)
			{
			}

			// Explicit, so that a direction passed where a position is expected is a compile
			// error.
			explicit Point2D(const Vector2D& v) : Vector2D(v)
			{
			}

			Point2D& operator =(const Vector2D& v)
			{
				x = v.x;
				y = v.y;
				return (*this);
			}

			// Repeated from the base, like the compound operators below, so that the result is a
			// Point2D& and a chained expression remains a point.
			Point2D& Set(float r, float s)
			{
				x = r;
				y = s;
				return (*this);
			}

			Point2D& operator +=(const Vector2D& v)
			{
				x += v.x;
				y += v.y;
				return (*this);
			}

			Point2D& operator -=(const Vector2D& v)
			{
				x -= v.x;
				y -= v.y;
				return (*this);
			}

			Point2D& operator *=(float t)
			{
				x *= t;
				y *= t;
				return (*this);
			}

			Point2D& operator /=(float t)
			{
				float f = 1.0F / t;
				x *= f;
				y *= f;
				return (*this);
			}
	};

	inline Point2D operator -(const Point2D& p)
	{
		return (Point2D(-p.x, -p.y));
	}

	inline Point2D operator +(const Point2D& p, const Vector2D& v)
	{
		return (Point2D(p.x + v.x, p.y + v.y));
	}

	inline Point2D operator +(const Vector2D& v, const Point2D& p)
	{
		return (Point2D(v.x + p.x, v.y + p.y));
	}

	// Sums of points serve averages and midpoints.
	inline Point2D operator +(const Point2D& a, const Point2D& b)
	{
		// Needs an overload of its own: for two points, point plus vector and vector plus point
		// would match equally well and the call would be ambiguous.
		return (Point2D(a.x + b.x, a.y + b.y));
	}

	inline Point2D operator -(const Point2D& p, const Vector2D& v)
	{
		return (Point2D(p.x - v.x, p.y - v.y));
	}

	// The direction from b to a. Without this overload, a difference of points would match point
	// minus vector and yield a point.
	inline Vector2D operator -(const Point2D& a, const Point2D& b)
	{
		return (Vector2D(a.x - b.x, a.y - b.y));
	}

	inline Point2D operator *(const Point2D& p, float t)
	{
		return (Point2D(p.x * t, p.y * t));
	}

	inline Point2D operator *(float t, const Point2D& p)
	{
		return (Point2D(t * p.x, t * p.y));
	}

	inline Point2D operator /(const Point2D& p, float t)
	{
		float f = 1.0F / t;
		return (Point2D(p.x * f, p.y * f));
	}


	// A direction or offset in space, and the base of Point3D. The members change the object and
	// return it; the free functions below leave their arguments alone and return a new value.
	class Vector3D
	{
		public:

			float	x;
			float	y;
			float	z;

			Vector3D() = default;

			Vector3D(float r, float s, float t)
			{
				x = r;
				y = s;
				z = t;
			}

			// Extends a flat vector by a z component; a Point2D is accepted too, through its base
			// class.
			Vector3D(const Vector2D& v, float t)
			{
				x = v.x;
				y = v.y;
				z = t;
			}

			Vector3D& Set(float r, float s, float t)
			{
				x = r;
				y = s;
				z = t;
				return (*this);
			}

			Vector3D& Set(const Vector2D& v, float t)
			{
				x = v.x;
				y = v.y;
				z = t;
				return (*this);
			}

			float& operator [](machine_size k)
			{
				// k must be 0, 1 or 2; it is not checked.
				return ((&x)[k]);
			}

			const float& operator [](machine_size k) const
			{
				return ((&x)[k]);
			}

			Vector2D GetVector2D(void) const
			{
				return (Vector2D(x, y));
			}

			Vector3D& operator +=(const Vector3D& v)
			{
				x += v.x;
				y += v.y;
				z += v.z;
				return (*this);
			}

			Vector3D& operator -=(const Vector3D& v)
			{
				x -= v.x;
				y -= v.y;
				z -= v.z;
				return (*this);
			}

			Vector3D& operator *=(float t)
			{
				x *= t;
				y *= t;
				z *= t;
				return (*this);
			}

			Vector3D& operator /=(float t)
			{
				// The same reciprocal as in Vector2D, with the same effect when t is 0.
				float f = 1.0F / t;
				x *= f;
				y *= f;
				z *= f;
				return (*this);
			}

			// A zero vector gives non-finite components.
			Vector3D& Normalize(void)
			{
				return (*this *= InverseSqrt(x * x + y * y + z * z));
			}

			// Angles in radians; the axis must have unit length.
			Vector3D& RotateAboutX(float angle);
			// Positive quarter turns go round the axes in order: about x takes y to z, about y
			// takes z to x, and about z takes x to y.
			Vector3D& RotateAboutY(float angle);
			Vector3D& RotateAboutZ(float angle);
			Vector3D& RotateAboutAxis(float angle, const Vector3D& axis);
	};

	inline Vector3D operator -(const Vector3D& v)
	{
		return (Vector3D(-v.x, -v.y, -v.z));
	}

	inline Vector3D operator +(const Vector3D& a, const Vector3D& b)
	{
		return (Vector3D(a.x + b.x, a.y + b.y, a.z + b.z));
	}

	inline Vector3D operator -(const Vector3D& a, const Vector3D& b)
	{
		return (Vector3D(a.x - b.x, a.y - b.y, a.z - b.z));
	}

	inline Vector3D operator *(const Vector3D& v, float t)
	{
		return (Vector3D(v.x * t, v.y * t, v.z * t));
	}

	inline Vector3D operator *(float t, const Vector3D& v)
	{
		return (Vector3D(t * v.x, t * v.y, t * v.z));
	}

	inline Vector3D operator /(const Vector3D& v, float t)
	{
		float f = 1.0F / t;
		return (Vector3D(v.x * f, v.y * f, v.z * f));
	}

	inline bool operator ==(const Vector3D& a, const Vector3D& b)
	{
		return ((a.x == b.x) && (a.y == b.y) && (a.z == b.z));
	}

	inline bool operator !=(const Vector3D& a, const Vector3D& b)
	{
		return ((a.x != b.x) || (a.y != b.y) || (a.z != b.z));
	}

	inline float Dot(const Vector3D& a, const Vector3D& b)
	{
		return (a.x * b.x + a.y * b.y + a.z * b.z);
	}

	inline Vector3D Cross(const Vector3D& a, const Vector3D& b)
	{
		// Right-handed: x cross y gives z. Swapping the arguments negates the result, and parallel
		// vectors give zero, which must not be normalized afterwards. The length is the area of
		// the parallelogram the two span.
		return (Vector3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x));
	}

	inline float SquaredMagnitude(const Vector3D& v)
	{
		return (v.x * v.x + v.y * v.y + v.z * v.z);
	}

	inline float Magnitude(const Vector3D& v)
	{
		return (Sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
	}

	inline float InverseMagnitude(const Vector3D& v)
	{
		return (InverseSqrt(v.x * v.x + v.y * v.y + v.z * v.z));
	}

	inline Vector3D Normalize(const Vector3D& v)
	{
		// Returns a unit-length copy, unlike the member, which changes its object. A zero vector
		// gives NaN here too.
		return (v * InverseMagnitude(v));
	}


	// A position in space, related to Vector3D as Point2D is to Vector2D. Since the type alone
	// selects between overloads such as the two plane products below, keep positions in this type.
	class Point3D : public Vector3D
	{
		public:

			Point3D() = default;

			Point3D(float r, float s, float t) : Vector3D(r, s, t)
			{
			}

			Point3D(const Point2D& p, float t) : Vector3D(p, t)
			{
			}

			// Explicit for the same reason as in Point2D; the assignment below accepts a vector
			// without a cast.
			explicit Point3D(const Vector3D& v) : Vector3D(v)
			{
			}

			Point3D& operator =(const Vector3D& v)
			{
				x = v.x;
				y = v.y;
				z = v.z;
				return (*this);
			}

			// Declaring Set here hides both forms in Vector3D, so on a point the two-argument form
			// takes a Point2D and refuses a plain Vector2D.
			Point3D& Set(float r, float s, float t)
			{
				x = r;
				y = s;
				z = t;
				return (*this);
			}

			Point3D& Set(const Point2D& p, float t)
			{
				x = p.x;
				y = p.y;
				z = t;
				return (*this);
			}

			Point2D GetPoint2D(void) const
			{
				return (Point2D(x, y));
			}

			// Moves the point by an offset and returns it as a Point3D&, which the inherited
			// operator would not.
			Point3D& operator +=(const Vector3D& v)
			{
				x += v.x;
				y += v.y;
				z += v.z;
				return (*this);
			}

			Point3D& operator -=(const Vector3D& v)
			{
				x -= v.x;
				y -= v.y;
				z -= v.z;
				return (*this);
			}

			Point3D& operator *=(float t)
			{
				x *= t;
				y *= t;
				z *= t;
				return (*this);
			}

			Point3D& operator /=(float t)
			{
				float f = 1.0F / t;
				x *= f;
				y *= f;
				z *= f;
				return (*this);
			}
	};

	inline Point3D operator -(const Point3D& p)
	{
		return (Point3D(-p.x, -p.y, -p.z));
	}

	inline Point3D operator +(const Point3D& p, const Vector3D& v)
	{
		return (Point3D(p.x + v.x, p.y + v.y, p.z + v.z));
	}

	inline Point3D operator +(const Vector3D& v, const Point3D& p)
	{
		return (Point3D(v.x + p.x, v.y + p.y, v.z + p.z));
	}

	// Sums of points serve averages and midpoints.
	inline Point3D operator +(const Point3D& a, const Point3D& b)
	{
		return (Point3D(a.x + b.x, a.y + b.y, a.z + b.z));
	}

	inline Point3D operator -(const Point3D& p, const Vector3D& v)
	{
		return (Point3D(p.x - v.x, p.y - v.y, p.z - v.z));
	}

	// Two positions differ by a direction, so the result loses its place: Dot with a plane then
	// ignores the plane's w.
	inline Vector3D operator -(const Point3D& a, const Point3D& b)
	{
		return (Vector3D(a.x - b.x, a.y - b.y, a.z - b.z));
	}

	// Scales about the origin and stays a point, so a midpoint can be written (a + b) * 0.5F.
	inline Point3D operator *(const Point3D& p, float t)
	{
		return (Point3D(p.x * t, p.y * t, p.z * t));
	}

	inline Point3D operator *(float t, const Point3D& p)
	{
		return (Point3D(t * p.x, t * p.y, t * p.z));
	}

	inline Point3D operator /(const Point3D& p, float t)
	{
		float f = 1.0F / t;
		return (Point3D(p.x * f, p.y * f, p.z * f));
	}


	// A homogeneous vector, or a plane: normal (x, y, z) and constant w, so that a point p is on the plane
	// when Dot(plane, p) is 0 and on its positive side when it is positive.
	class Vector4D
	{
		public:

			// Contiguous and in this order, as the index operator and ConstVector4D rely on.
			float	x;
			float	y;
			float	z;
			float	w;

			Vector4D() = default;

			Vector4D(float r, float s, float t, float u)
			{
				x = r;
				y = s;
				z = t;
				w = u;
			}

			// With u = 1 this makes the homogeneous form of a point and with u = 0 that of a
			// direction.
			Vector4D(const Vector3D& v, float u)
			{
				x = v.x;
				y = v.y;
				z = v.z;
				w = u;
			}

			// The plane with the given normal through the point.
			Vector4D(const Vector3D& normal, const Point3D& p)
			{
				x = normal.x;
				y = normal.y;
				z = normal.z;
				// Chosen so that Dot(plane, p) is 0. The normal (0, 1, 0) through (5, 2, 7) gives
				// w = -2, and the point (0, 3, 0) then has the value 3 - 2 = 1. The normal is
				// stored as given, not normalized.
				w = -(normal.x * p.x + normal.y * p.y + normal.z * p.z);
			}

			Vector4D& Set(float r, float s, float t, float u)
			{
				x = r;
				y = s;
				z = t;
				w = u;
				return (*this);
			}

			Vector4D& Set(const Vector3D& v, float u)
			{
				x = v.x;
				y = v.y;
				z = v.z;
				w = u;
				return (*this);
			}

			Vector4D& Set(const Vector3D& normal, const Point3D& p)
			{
				x = normal.x;
				y = normal.y;
				z = normal.z;
				// The same constant as in the constructor above; keep the two in step.
				w = -(normal.x * p.x + normal.y * p.y + normal.z * p.z);
				return (*this);
			}

			float& operator [](machine_size k)
			{
				return ((&x)[k]);
			}

			const float& operator [](machine_size k) const
			{
				return ((&x)[k]);
			}

			// For a plane, this is its normal.
			Vector3D GetVector3D(void) const
			{
				return (Vector3D(x, y, z));
			}

			Point3D GetPoint3D(void) const
			{
				// w is dropped and not divided by: (2, 4, 6, 2) gives (2, 4, 6), so a homogeneous
				// point has to be divided by its w beforehand.
				return (Point3D(x, y, z));
			}

			Vector4D& operator +=(const Vector4D& v)
			{
				x += v.x;
				y += v.y;
				z += v.z;
				w += v.w;
				return (*this);
			}

			Vector4D& operator -=(const Vector4D& v)
			{
				x -= v.x;
				y -= v.y;
				z -= v.z;
				w -= v.w;
				return (*this);
			}

			// w scales along with the normal, so a plane multiplied by a positive number keeps its
			// points and sides, though its values are no longer distances if they were before.
			Vector4D& operator *=(float t)
			{
				x *= t;
				y *= t;
				z *= t;
				w *= t;
				return (*this);
			}

			Vector4D& operator /=(float t)
			{
				float f = 1.0F / t;
				x *= f;
				y *= f;
				z *= f;
				w *= f;
				return (*this);
			}

			// Rotate x, y and z as Vector3D does; w is unchanged.
			Vector4D& RotateAboutX(float angle);
			Vector4D& RotateAboutY(float angle);
			Vector4D& RotateAboutZ(float angle);
			Vector4D& RotateAboutAxis(float angle, const Vector3D& axis);
	};

	// For a plane, this keeps the same points but swaps the positive and negative sides.
	inline Vector4D operator -(const Vector4D& v)
	{
		return (Vector4D(-v.x, -v.y, -v.z, -v.w));
	}

	inline Vector4D operator +(const Vector4D& a, const Vector4D& b)
	{
		return (Vector4D(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w));
	}

	inline Vector4D operator -(const Vector4D& a, const Vector4D& b)
	{
		return (Vector4D(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w));
	}

	inline Vector4D operator *(const Vector4D& v, float t)
	{
		return (Vector4D(v.x * t, v.y * t, v.z * t, v.w * t));
	}

	inline Vector4D operator *(float t, const Vector4D& v)
	{
		return (Vector4D(t * v.x, t * v.y, t * v.z, t * v.w));
	}

	inline Vector4D operator /(const Vector4D& v, float t)
	{
		float f = 1.0F / t;
		return (Vector4D(v.x * f, v.y * f, v.z * f, v.w * f));
	}

	inline bool operator ==(const Vector4D& a, const Vector4D& b)
	{
		return ((a.x == b.x) && (a.y == b.y) && (a.z == b.z) && (a.w == b.w));
	}

	inline bool operator !=(const Vector4D& a, const Vector4D& b)
	{
		return ((a.x != b.x) || (a.y != b.y) || (a.z != b.z) || (a.w != b.w));
	}

	inline float Dot(const Vector4D& a, const Vector4D& b)
	{
		// All four components take part, w included; the two overloads below supply the implied w
		// of a point or a direction instead.
		return (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
	}

	// A plane's value at a point: the signed distance when the normal has unit length.
	inline float Dot(const Vector4D& plane, const Point3D& p)
	{
		return (plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w);
	}

	// A direction against a plane: the normal's dot product alone (an implied w of 0).
	inline float Dot(const Vector4D& plane, const Vector3D& v)
	{
		// The declared type selects the overload: a point passed through a const Vector3D& arrives
		// here and loses the plane's w.
		return (plane.x * v.x + plane.y * v.y + plane.z * v.z);
	}


	// Colour components are plain floats, with 1 as full intensity in the constants and the
	// hexadecimal text. The arithmetic does not clamp, so sums can exceed 1 and differences can
	// fall below 0.
	class ColorRGB
	{
		public:

			float	red;
			float	green;
			float	blue;

			ColorRGB() = default;

			ColorRGB(float r, float g, float b)
			{
				red = r;
				green = g;
				blue = b;
			}

			ColorRGB& Set(float r, float g, float b)
			{
				red = r;
				green = g;
				blue = b;
				return (*this);
			}

			float& operator [](machine_size k)
			{
				return ((&red)[k]);
			}

			const float& operator [](machine_size k) const
			{
				return ((&red)[k]);
			}

			ColorRGB& operator +=(const ColorRGB& c)
			{
				red += c.red;
				green += c.green;
				blue += c.blue;
				return (*this);
			}

			ColorRGB& operator -=(const ColorRGB& c)
			{
				red -= c.red;
				green -= c.green;
				blue -= c.blue;
				return (*this);
			}

			// Component by component, as when a light's colour tints a surface: (1, 0.5, 0) times
			// (0.5, 0.5, 0.5) gives (0.5, 0.25, 0).
			ColorRGB& operator *=(const ColorRGB& c)
			{
				red *= c.red;
				green *= c.green;
				blue *= c.blue;
				return (*this);
			}

			ColorRGB& operator *=(float t)
			{
				red *= t;
				green *= t;
				blue *= t;
				return (*this);
			}

			ColorRGB& operator /=(float t)
			{
				// The reciprocal becomes infinite when t is 0, and a component that is 0 then
				// turns into NaN.
				float f = 1.0F / t;
				red *= f;
				green *= f;
				blue *= f;
				return (*this);
			}

			// Six upper-case hexadecimal digits (RRGGBB) and a NUL.
			void GetHexString(char *text) const;

			// Reads up to six digits; a digit missing from a short text counts as F.
			ColorRGB& SetHexString(const char *text);
	};

	inline ColorRGB operator -(const ColorRGB& c)
	{
		return (ColorRGB(-c.red, -c.green, -c.blue));
	}

	inline ColorRGB operator +(const ColorRGB& a, const ColorRGB& b)
	{
		return (ColorRGB(a.red + b.red, a.green + b.green, a.blue + b.blue));
	}

	inline ColorRGB operator -(const ColorRGB& a, const ColorRGB& b)
	{
		return (ColorRGB(a.red - b.red, a.green - b.green, a.blue - b.blue));
	}

	inline ColorRGB operator *(const ColorRGB& a, const ColorRGB& b)
	{
		return (ColorRGB(a.red * b.red, a.green * b.green, a.blue * b.blue));
	}

	inline ColorRGB operator *(const ColorRGB& c, float t)
	{
		return (ColorRGB(c.red * t, c.green * t, c.blue * t));
	}

	inline ColorRGB operator *(float t, const ColorRGB& c)
	{
		return (ColorRGB(t * c.red, t * c.green, t * c.blue));
	}

	inline ColorRGB operator /(const ColorRGB& c, float t)
	{
		float f = 1.0F / t;
		return (ColorRGB(c.red * f, c.green * f, c.blue * f));
	}

	inline bool operator ==(const ColorRGB& a, const ColorRGB& b)
	{
		// Exact, as for vectors: a colour that went through hexadecimal text need not equal the
		// one it came from.
		return ((a.red == b.red) && (a.green == b.green) && (a.blue == b.blue));
	}

	inline bool operator !=(const ColorRGB& a, const ColorRGB& b)
	{
		return ((a.red != b.red) || (a.green != b.green) || (a.blue != b.blue));
	}


	// A colour with an alpha that the operators treat like the other three components: they add,
	// scale and compare it too, and do not premultiply the colour by it.
	class ColorRGBA
	{
		public:

			float	red;
			float	green;
			float	blue;
			float	alpha;

			ColorRGBA() = default;

			ColorRGBA(float r, float g, float b, float a = 1.0F)
			{
				red = r;
				green = g;
				blue = b;
				alpha = a;
			}

			// Implicit, so a ColorRGB can be used where a ColorRGBA is expected and counts as
			// opaque. In a mixed sum its alpha of 1 is added as well: with a colour of alpha 0.5
			// the result has alpha 1.5.
			ColorRGBA(const ColorRGB& c, float a = 1.0F)
			{
				red = c.red;
				green = c.green;
				blue = c.blue;
				alpha = a;
			}

			// Leaving out a resets the alpha to 1; it does not keep the old value.
			ColorRGBA& Set(float r, float g, float b, float a = 1.0F)
			{
				red = r;
				green = g;
				blue = b;
				alpha = a;
				return (*this);
			}

			ColorRGBA& Set(const ColorRGB& c, float a = 1.0F)
			{
				red = c.red;
				green = c.green;
				blue = c.blue;
				alpha = a;
				return (*this);
			}

			float& operator [](machine_size k)
			{
				return ((&red)[k]);
			}

			const float& operator [](machine_size k) const
			{
				// Index 3 is the alpha; k must not go beyond it.
				return ((&red)[k]);
			}

			ColorRGB GetColorRGB(void) const
			{
				// The alpha is discarded and the components are not multiplied by it.
				return (ColorRGB(red, green, blue));
			}

			ColorRGBA& operator +=(const ColorRGBA& c)
			{
				red += c.red;
				green += c.green;
				blue += c.blue;
				alpha += c.alpha;
				return (*this);
			}

			ColorRGBA& operator -=(const ColorRGBA& c)
			{
				red -= c.red;
				green -= c.green;
				blue -= c.blue;
				alpha -= c.alpha;
				return (*this);
			}

			// Multiplying by a colour of alpha 1 leaves the alpha as it is, so an opaque tint
			// changes only the colour.
			ColorRGBA& operator *=(const ColorRGBA& c)
			{
				red *= c.red;
				green *= c.green;
				blue *= c.blue;
				alpha *= c.alpha;
				return (*this);
			}

			// Fades the alpha together with the colour: (1, 0, 0, 1) times 0.5 is (0.5, 0, 0,
			// 0.5). To dim a colour and keep it opaque, scale a ColorRGB.
			ColorRGBA& operator *=(float t)
			{
				red *= t;
				green *= t;
				blue *= t;
				alpha *= t;
				return (*this);
			}

			ColorRGBA& operator /=(float t)
			{
				float f = 1.0F / t;
				red *= f;
				green *= f;
				blue *= f;
				alpha *= f;
				return (*this);
			}

			// Eight upper-case hexadecimal digits (RRGGBBAA) and a NUL.
			void GetHexString(char *text) const;

			// Reads up to eight digits; a digit missing from a short text counts as F.
			ColorRGBA& SetHexString(const char *text);
	};

	inline ColorRGBA operator +(const ColorRGBA& a, const ColorRGBA& b)
	{
		return (ColorRGBA(a.red + b.red, a.green + b.green, a.blue + b.blue, a.alpha + b.alpha));
	}

	inline ColorRGBA operator -(const ColorRGBA& a, const ColorRGBA& b)
	{
		return (ColorRGBA(a.red - b.red, a.green - b.green, a.blue - b.blue, a.alpha - b.alpha));
	}

	inline ColorRGBA operator *(const ColorRGBA& a, const ColorRGBA& b)
	{
		return (ColorRGBA(a.red * b.red, a.green * b.green, a.blue * b.blue, a.alpha * b.alpha));
	}

	inline ColorRGBA operator *(const ColorRGBA& c, float t)
	{
		return (ColorRGBA(c.red * t, c.green * t, c.blue * t, c.alpha * t));
	}

	inline ColorRGBA operator *(float t, const ColorRGBA& c)
	{
		return (ColorRGBA(t * c.red, t * c.green, t * c.blue, t * c.alpha));
	}

	inline ColorRGBA operator /(const ColorRGBA& c, float t)
	{
		float f = 1.0F / t;
		return (ColorRGBA(c.red * f, c.green * f, c.blue * f, c.alpha * f));
	}

	inline bool operator ==(const ColorRGBA& a, const ColorRGBA& b)
	{
		// Two colours that differ only in alpha are unequal.
		return ((a.red == b.red) && (a.green == b.green) && (a.blue == b.blue) && (a.alpha == b.alpha));
	}

	inline bool operator !=(const ColorRGBA& a, const ColorRGBA& b)
	{
		return ((a.red != b.red) || (a.green != b.green) || (a.blue != b.blue) || (a.alpha != b.alpha));
	}


	// These conversions reread the struct's own floats as the class, so each pair must hold the
	// same members in the same order. A member added to or moved in one has to be changed in the
	// other as well.
	inline ConstVector3D::operator const Vector3D&(void) const
	{
		return (reinterpret_cast<const Vector3D&>(*this));
	}

	inline ConstPoint3D::operator const Point3D&(void) const
	{
		return (reinterpret_cast<const Point3D&>(*this));
	}

	inline ConstVector4D::operator const Vector4D&(void) const
	{
		return (reinterpret_cast<const Vector4D&>(*this));
	}

	inline ConstColorRGBA::operator const ColorRGBA&(void) const
	{
		// Relies on red, green, blue and alpha standing in the same order in both types; a swap
		// would compile and silently exchange the channels.
		return (reinterpret_cast<const ColorRGBA&>(*this));
	}
}
