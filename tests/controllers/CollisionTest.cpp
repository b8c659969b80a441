#include "controllers/Collision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

using namespace Kz;

namespace
{
	float Clamp01(float x)
	{
		return (std::min(std::max(x, 0.0F), 1.0F));
	}

	// The distance between the segments p1..q1 and p2..q2, by their closest points with both parameters clamped.
	float SegmentDistance(const Point3D& p1, const Point3D& q1, const Point3D& p2, const Point3D& q2)
	{
		Vector3D d1 = q1 - p1;
		Vector3D d2 = q2 - p2;
		Vector3D r = p1 - p2;
		float a = Dot(d1, d1);
		float e = Dot(d2, d2);
		float f = Dot(d2, r);
		float s = 0.0F;
		float t = 0.0F;
		if ((a <= 1.0e-12F) && (e <= 1.0e-12F))
		{
			return (Magnitude(r));
		}

		if (a <= 1.0e-12F)
		{
			t = Clamp01(f / e);
		}
		else
		{
			float c = Dot(d1, r);
			if (e <= 1.0e-12F)
			{
				s = Clamp01(-c / a);
			}
			else
			{
				float b = Dot(d1, d2);
				float denominator = a * e - b * b;
				s = (denominator > 0.0F) ? Clamp01((b * f - c * e) / denominator) : 0.0F;
				t = (b * s + f) / e;
				if (t < 0.0F)
				{
					t = 0.0F;
					s = Clamp01(-c / a);
				}
				else if (t > 1.0F)
				{
					t = 1.0F;
					s = Clamp01((b - c) / a);
				}
			}
		}

		return (Magnitude((p1 + d1 * s) - (p2 + d2 * t)));
	}

	// The first t in [0, 1) at which the distance falls to r, for a distance that is convex in t: sampled, then
	// bisected. -1 when it never does, -2 when it already is at t = 0: what a swept test answers for a shape that
	// starts inside is left to it.
	float FirstTouch(const std::function<float (float)>& distance, float r)
	{
		if (distance(0.0F) <= r)
		{
			return (-2.0F);
		}

		const int kSamples = 2000;
		for (int k = 1; k < kSamples; k++)
		{
			float t = (float) k / kSamples;
			if (distance(t) <= r)
			{
				float lo = (float) (k - 1) / kSamples;
				float hi = t;
				for (int i = 0; i < 30; i++)
				{
					float mid = (lo + hi) * 0.5F;
					((distance(mid) <= r) ? hi : lo) = mid;
				}

				return (hi);
			}
		}

		return (-1.0F);
	}

	float Uniform(std::mt19937& random, float a, float b)
	{
		return (std::uniform_real_distribution<float>(a, b)(random));
	}

	Vector3D RandomVector(std::mt19937& random, float size)
	{
		return (Vector3D(Uniform(random, -size, size), Uniform(random, -size, size), Uniform(random, -size, size)));
	}
}

TEST(CollisionTest, SweptTestsMeetWhereTheDistanceFirstFallsToTheRadius)
{
	std::mt19937 random(11);
	int contacts = 0;
	for (int i = 0; i < 1500; i++)
	{
		Point3D p = Point3D(0.0F, 0.0F, 0.0F) + RandomVector(random, 3.0F);
		Vector3D a = RandomVector(random, 1.5F);
		Point3D c = Point3D(0.0F, 0.0F, 0.0F) + RandomVector(random, 1.0F);
		Vector3D h = RandomVector(random, 1.5F);
		Vector3D v = (c - p) * Uniform(random, 0.5F, 2.5F) + RandomVector(random, 1.0F);
		float r = Uniform(random, 0.05F, 0.8F);

		// A point and a segment against a sphere.
		ContactData contact;
		float expected = FirstTouch([&](float t) { return (Magnitude(p + v * t - c)); }, r);
		bool hit = Collision::CollideSweptPointAndSphere(p, v, c, r, &contact);
		ASSERT_TRUE((expected == -2.0F) || (hit == (expected >= 0.0F))) << i;
		if ((hit) && (expected >= 0.0F))
		{
			EXPECT_NEAR(contact.parameter, expected, 2.0e-4F) << i;
			EXPECT_NEAR(Magnitude(contact.position - c), r, 1.0e-3F) << i;
		}

		expected = FirstTouch([&](float t) { return (SegmentDistance(p + v * t, p + v * t + a, c, c)); }, r);
		hit = Collision::CollideSweptSegmentAndSphere(p, a, v, c, r, &contact);
		ASSERT_TRUE((expected == -2.0F) || (hit == (expected >= 0.0F))) << i;
		if ((hit) && (expected >= 0.0F))
		{
			contacts++;
			EXPECT_NEAR(contact.parameter, expected, 2.0e-4F) << i;
			EXPECT_NEAR(Magnitude(contact.position - c), r, 1.0e-3F) << i;
			EXPECT_NEAR(Magnitude(contact.normal), 1.0F, 1.0e-3F) << i;
		}

		// The side of a cylinder with the spheres at its two ends is a capsule: the earliest of the three is
		// where the segment first comes within r of the axis segment.
		expected = FirstTouch([&](float t) { return (SegmentDistance(p + v * t, p + v * t + a, c, c + h)); }, r);
		float best = 1.0F;
		bool any = false;
		for (int k = 0; k < 3; k++)
		{
			bool met = (k == 0) ? Collision::CollideSweptSegmentAndCylinder(p, a, v, c, h, r, &contact, best) : Collision::CollideSweptSegmentAndSphere(p, a, v, c + h * (float) (k - 1), r, &contact, best);
			if (met)
			{
				best = contact.parameter;
				any = true;
			}
		}

		ASSERT_TRUE((expected == -2.0F) || (any == (expected >= 0.0F))) << i;
		if ((any) && (expected >= 0.0F))
		{
			EXPECT_NEAR(best, expected, 2.0e-4F) << i;
		}
	}

	EXPECT_GT(contacts, 300);
}

TEST(CollisionTest, SweptTestCases)
{
	ContactData contact;

	// Segment and sphere: the interior root at or beyond tmax means no contact at all.
	EXPECT_TRUE(Collision::CollideSweptSegmentAndSphere(Point3D(-2.0F, 0.0F, 3.0F), Vector3D(4.0F, 0.0F, 0.0F), Vector3D(0.0F, 0.0F, -4.0F), Point3D(0.0F, 0.0F, 0.0F), 1.0F, &contact, 1.0F));
	EXPECT_NEAR(contact.parameter, 0.5F, 1.0e-5F);
	EXPECT_FALSE(Collision::CollideSweptSegmentAndSphere(Point3D(-2.0F, 0.0F, 3.0F), Vector3D(4.0F, 0.0F, 0.0F), Vector3D(0.0F, 0.0F, -4.0F), Point3D(0.0F, 0.0F, 0.0F), 1.0F, &contact, 0.5F));

	// A segment moving along its own line meets a sphere ahead with its leading end.
	ASSERT_TRUE(Collision::CollideSweptSegmentAndSphere(Point3D(0.0F, 0.0F, 3.0F), Vector3D(0.0F, 0.0F, 1.0F), Vector3D(0.0F, 0.0F, -4.0F), Point3D(0.0F, 0.0F, 0.0F), 1.0F, &contact));
	EXPECT_NEAR(contact.parameter, 0.5F, 1.0e-5F);
	EXPECT_EQ(contact.normal, Vector3D(0.0F, 0.0F, 1.0F));

	// Already overlapping at the start, or moving with no motion: no contact.
	EXPECT_FALSE(Collision::CollideSweptPointAndSphere(Point3D(0.5F, 0.0F, 0.0F), Vector3D(1.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F), 1.0F, &contact));
	EXPECT_FALSE(Collision::CollideSweptPointAndSphere(Point3D(3.0F, 0.0F, 0.0F), Vector3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F), 1.0F, &contact));

	// A segment moving along a cylinder's axis never meets its side.
	EXPECT_FALSE(Collision::CollideSweptSegmentAndCylinder(Point3D(0.5F, -1.0F, -2.0F), Vector3D(0.0F, 2.0F, 0.0F), Vector3D(0.0F, 0.0F, 4.0F), Point3D(0.0F, 0.0F, 0.0F), Vector3D(0.0F, 0.0F, 1.0F), 1.0F, &contact));

	// Across the cylinder's side: the normal points from the axis to the segment.
	ASSERT_TRUE(Collision::CollideSweptSegmentAndCylinder(Point3D(-3.0F, -1.0F, 0.5F), Vector3D(0.0F, 2.0F, 0.0F), Vector3D(4.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F), Vector3D(0.0F, 0.0F, 1.0F), 1.0F, &contact));
	EXPECT_NEAR(contact.parameter, 0.5F, 1.0e-5F);
	EXPECT_NEAR(contact.normal.x, -1.0F, 1.0e-5F);
}
