/*
 * Compares math values as runs of floats inside gtest assertions. Each overload passes a pointer
 * to its first float and a count to one shared loop, so it relies on the components lying next to
 * each other in memory. The tolerance is absolute, so tests with large values must pass a wider
 * one.
 */
#pragma once

#include "core/Matrix.h"
#include "core/Quaternion.h"

#include <gtest/gtest.h>

// Component-wise near comparisons for the math value types, reporting the first differing component.
namespace KzTest
{
	inline ::testing::AssertionResult FloatsNear(const float *a, const float *b, int count, float tolerance)
	{
		for (int k = 0; k < count; k++)
		{
			// Negating <= instead of testing > makes a NaN difference fail, since every ordered
			// comparison with NaN is false.
			if (!(std::fabs(a[k] - b[k]) <= tolerance))
			{
				return (::testing::AssertionFailure() << "component " << k << ": " << a[k] << " vs " << b[k]);
			}
		}

		return (::testing::AssertionSuccess());
	}

	inline ::testing::AssertionResult Near(const Kz::Vector3D& a, const Kz::Vector3D& b, float tolerance = 1.0e-5F)
	{
		return (FloatsNear(&a.x, &b.x, 3, tolerance));
	}

	inline ::testing::AssertionResult Near(const Kz::Vector4D& a, const Kz::Vector4D& b, float tolerance = 1.0e-5F)
	{
		return (FloatsNear(&a.x, &b.x, 4, tolerance));
	}

	inline ::testing::AssertionResult Near(const Kz::Quaternion& a, const Kz::Quaternion& b, float tolerance = 1.0e-5F)
	{
		return (FloatsNear(&a.x, &b.x, 4, tolerance));
	}

	inline ::testing::AssertionResult Near(const Kz::Matrix3D& a, const Kz::Matrix3D& b, float tolerance = 1.0e-5F)
	{
		return (FloatsNear(a.GetFloats(), b.GetFloats(), 9, tolerance));
	}

	inline ::testing::AssertionResult Near(const Kz::Matrix4D& a, const Kz::Matrix4D& b, float tolerance = 1.0e-5F)
	{
		return (FloatsNear(a.GetFloats(), b.GetFloats(), 16, tolerance));
	}
}
