/*
 * Tests how a region, a volume bounded by planes whose normals point inward, classifies polygons,
 * spheres, ellipsoids, boxes and cylinders as visible or occluded. Two tables of member function
 * pointers, one scalar and one SIMD, let the hand-worked cases run the same checks on both. A
 * randomized comparison then draws planes and shapes from a seeded generator, drops cases too near
 * a boundary, and counts the rest to show that the sample was varied. The remaining tests cover
 * the plane limit, region lists and the planes a zone region takes from its parent.
 */
#include "world/Region.h"
#include "world/Zone.h"

#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <random>

using namespace Kz;

namespace
{
	// One form of every test, so that each case runs against the scalar and the SIMD code alike.
	struct RegionForm
	{
		// Streamed into the failure messages, since the same assertion line runs for both forms.
		const char	*name;
		bool (Region::*polygonVisible)(int32, const Point3D *) const;
		bool (Region::*sphereVisible)(const Point3D&, float) const;
		bool (Region::*ellipsoidVisible)(const Point3D&, const Vector3D *) const;
		bool (Region::*boxVisible)(const Point3D&, const Vector3D *) const;
		bool (Region::*cylinderVisible)(const Point3D&, const Point3D&, float) const;
		// Occluded asks for the whole shape on the front side of all planes, whereas visible is
		// lost only once the planes cut the whole shape away.
		bool (Region::*polygonOccluded)(int32, const Point3D *) const;
		bool (Region::*sphereOccluded)(const Point3D&, float) const;
		bool (Region::*ellipsoidOccluded)(const Point3D&, const Vector3D *) const;
		bool (Region::*boxOccluded)(const Point3D&, const Vector3D *) const;
		bool (Region::*cylinderOccluded)(const Point3D&, const Point3D&, float) const;
	};

	// The entries are positional and must follow the field order. Several fields share a
	// signature, such as sphereVisible and sphereOccluded, so two swapped entries would still
	// compile and quietly test the wrong function.
	const RegionForm kScalarForm =
	{
		"scalar", &Region::PolygonVisible, &Region::SphereVisible, &Region::EllipsoidVisible, &Region::BoxVisible,
		&Region::CylinderVisible, &Region::PolygonOccluded, &Region::SphereOccluded, &Region::EllipsoidOccluded,
		&Region::BoxOccluded, &Region::CylinderOccluded
	};

	const RegionForm kSIMDForm =
	{
		"SIMD", &Region::PolygonVisibleSIMD, &Region::SphereVisibleSIMD, &Region::EllipsoidVisibleSIMD,
		&Region::BoxVisibleSIMD, &Region::CylinderVisibleSIMD, &Region::PolygonOccludedSIMD,
		&Region::SphereOccludedSIMD, &Region::EllipsoidOccludedSIMD, &Region::BoxOccludedSIMD,
		&Region::CylinderOccludedSIMD
	};

	const RegionForm *const kForms[2] = {&kScalarForm, &kSIMDForm};

	// The cube |x|, |y|, |z| <= size: six planes, so the SIMD forms see one full and one padded group of four.
	void MakeCube(Region *region, float size)
	{
		// A point is in front of a plane when the dot product with (x, y, z, 1) is not negative.
		// Here that is x + size >= 0, and the next plane gives size - x >= 0.
		region->AddPlane(Vector4D(1.0F, 0.0F, 0.0F, size));
		region->AddPlane(Vector4D(-1.0F, 0.0F, 0.0F, size));
		region->AddPlane(Vector4D(0.0F, 1.0F, 0.0F, size));
		region->AddPlane(Vector4D(0.0F, -1.0F, 0.0F, size));
		region->AddPlane(Vector4D(0.0F, 0.0F, 1.0F, size));
		region->AddPlane(Vector4D(0.0F, 0.0F, -1.0F, size));
	}

	// The quarter space x >= 0, y >= 0.
	void MakeQuadrant(Region *region)
	{
		region->AddPlane(Vector4D(1.0F, 0.0F, 0.0F, 0.0F));
		region->AddPlane(Vector4D(0.0F, 1.0F, 0.0F, 0.0F));
	}

	float Below(float f)
	{
		// Steps to the adjacent float, so a test can place a value just past a limit without
		// choosing a tolerance.
		return (std::nextafter(f, -INFINITY));
	}

	float Above(float f)
	{
		return (std::nextafter(f, INFINITY));
	}
}

TEST(RegionTest, PlanesStopAtFifteen)
{
	Region region;
	for (int32 k = 0; k < Region::kMaxRegionPlaneCount; k++)
	{
		// The offset k marks each plane with its index, which lets the check of entry 14 below
		// show that the last accepted plane was stored in its place.
		EXPECT_TRUE(region.AddPlane(Vector4D(1.0F, 0.0F, 0.0F, (float) k)));
	}

	// The sixteenth plane is refused through the return value, and the count stays at its limit.
	EXPECT_FALSE(region.AddPlane(Vector4D(0.0F, 1.0F, 0.0F, 0.0F)));
	EXPECT_EQ(region.GetPlaneCount(), Region::kMaxRegionPlaneCount);
	EXPECT_EQ(region.GetPlaneArray()[14].w, 14.0F);

	// Counts out of range are clamped rather than refused: 40 becomes 15 and -3 becomes 0.
	region.SetPlaneCount(40);
	EXPECT_EQ(region.GetPlaneCount(), Region::kMaxRegionPlaneCount);
	region.SetPlaneCount(-3);
	EXPECT_EQ(region.GetPlaneCount(), 0);
}

TEST(RegionTest, SphereTouchingAPlaneFromOutsideIsVisible)
{
	// Plane 4 faces +z at z = -10 and plane 5 faces -z at z = 10; plane 5 sits in the SIMD forms' padded group.
	Region region;
	MakeCube(&region, 10.0F);
	const float radius = 0.75F;

	struct TouchCase { float z; bool visible; };
	const TouchCase cases[] =
	{
		{-10.75F, true}, {Below(-10.75F), false}, {10.75F, true}, {Above(10.75F), false}, {0.0F, true}
	};

	// At z = -10.75 plane 4 gives -10.75 + 10 = -0.75, exactly minus the radius, which still
	// counts as visible. One float further out fails. These numbers are exact in binary, so
	// rounding cannot blur the limit.
	for (const RegionForm *form : kForms)
	{
		for (const TouchCase& c : cases)
		{
			EXPECT_EQ((region.*form->sphereVisible)(Point3D(0.0F, 0.0F, c.z), radius), c.visible) << form->name << " z " << c.z;
		}
	}
}

TEST(RegionTest, SphereOccludedWhenEveryValueReachesTheRadius)
{
	Region region;
	MakeCube(&region, 1.0F);
	const Point3D center(0.0F, 0.0F, 0.0F);
	for (const RegionForm *form : kForms)
	{
		// The center is at distance 1 from all six planes, so radius 1 just fits and the next
		// float above it does not. Moved to z = 0.5, the sphere is only 0.5 from plane 5, less
		// than its radius of 0.75.
		EXPECT_TRUE((region.*form->sphereOccluded)(center, 1.0F)) << form->name;
		EXPECT_FALSE((region.*form->sphereOccluded)(center, Above(1.0F))) << form->name;
		EXPECT_FALSE((region.*form->sphereOccluded)(Point3D(0.0F, 0.0F, 0.5F), 0.75F)) << form->name;
	}
}

TEST(RegionTest, EllipsoidAndBoxUseTheirOwnExtents)
{
	// Against this plane the box reaches 0.6 + 0.8 = 1.4 and the ellipsoid sqrt(0.36 + 0.64) = 1; the long y axis
	// lies in the plane and adds nothing.
	Region region;
	const Vector3D normal(0.6F, 0.0F, 0.8F);
	region.AddPlane(Vector4D(normal, 0.0F));
	const Vector3D axis[3] = {Vector3D(1.0F, 0.0F, 0.0F), Vector3D(0.0F, 5.0F, 0.0F), Vector3D(0.0F, 0.0F, 1.0F)};

	struct ExtentCase { float value; bool ellipsoidVisible; bool boxVisible; bool ellipsoidOccluded; bool boxOccluded; };
	// The values bracket the two extents on both sides. At -1.2 the box still reaches the plane
	// (1.4) but the ellipsoid does not (1), and at 1.2 the ellipsoid has cleared it while the box
	// still crosses.
	const ExtentCase cases[] =
	{
		{-1.5F, false, false, false, false},
		{-1.2F, false, true, false, false},
		{-0.9F, true, true, false, false},
		{1.2F, true, true, true, false},
		{1.5F, true, true, true, true}
	};

	for (const RegionForm *form : kForms)
	{
		for (const ExtentCase& c : cases)
		{
			// The normal has unit length and the plane passes through the origin, so this center
			// lies at signed distance c.value from the plane.
			Point3D center(normal * c.value);
			EXPECT_EQ((region.*form->ellipsoidVisible)(center, axis), c.ellipsoidVisible) << form->name << " " << c.value;
			EXPECT_EQ((region.*form->boxVisible)(center, axis), c.boxVisible) << form->name << " " << c.value;
			EXPECT_EQ((region.*form->ellipsoidOccluded)(center, axis), c.ellipsoidOccluded) << form->name << " " << c.value;
			EXPECT_EQ((region.*form->boxOccluded)(center, axis), c.boxOccluded) << form->name << " " << c.value;
		}
	}
}

TEST(RegionTest, PolygonIsRejectedOnlyWhollyBehindOnePlane)
{
	Region region;
	MakeQuadrant(&region);

	// Outside the quadrant (x + y <= -1 on its far edge) yet behind neither plane alone: visible.
	const Point3D corner[3] = {Point3D(1.0F, -2.0F, 0.0F), Point3D(-2.0F, 1.0F, 0.0F), Point3D(-2.0F, -2.0F, 0.0F)};
	// All x are negative, the last one barely, while all y are positive, so only the first plane
	// can reject this triangle.
	const Point3D behind[3] = {Point3D(-1.0F, 5.0F, 0.0F), Point3D(-3.0F, 1.0F, 0.0F), Point3D(-0.001F, 2.0F, 1.0F)};
	const Point3D inside[4] = {Point3D(0.0F, 0.0F, 0.0F), Point3D(1.0F, 0.0F, 0.0F), Point3D(1.0F, 1.0F, 0.0F), Point3D(0.0F, 1.0F, 0.0F)};

	for (const RegionForm *form : kForms)
	{
		// One vertex has x = 1 and another has y = 1, so each plane finds a vertex in front of it
		// and neither rejects the triangle. The answer is conservative: visible does not promise a
		// real overlap.
		EXPECT_TRUE((region.*form->polygonVisible)(3, corner)) << form->name;
		EXPECT_FALSE((region.*form->polygonOccluded)(3, corner)) << form->name;
		EXPECT_FALSE((region.*form->polygonVisible)(3, behind)) << form->name;
		EXPECT_FALSE((region.*form->polygonOccluded)(3, behind)) << form->name;

		// Vertices on the planes count as inside.
		EXPECT_TRUE((region.*form->polygonVisible)(4, inside)) << form->name;
		EXPECT_TRUE((region.*form->polygonOccluded)(4, inside)) << form->name;
	}
}

TEST(RegionTest, PolygonWithoutVerticesIsInvisibleButOccluded)
{
	Region region;
	MakeCube(&region, 1.0F);
	const Point3D vertex(0.0F, 0.0F, 0.0F);
	for (const RegionForm *form : kForms)
	{
		// With no vertices, none can be found in front of a plane, which makes the polygon
		// invisible, and none can be found behind one, which makes it occluded. A negative count
		// must behave like zero.
		for (int32 count : {0, -4})
		{
			EXPECT_FALSE((region.*form->polygonVisible)(count, &vertex)) << form->name << " " << count;
			EXPECT_TRUE((region.*form->polygonOccluded)(count, &vertex)) << form->name << " " << count;
		}
	}
}

TEST(RegionTest, CylinderIsClippedPlaneByPlane)
{
	Region region;
	MakeQuadrant(&region);

	// The field what names the case in failure messages. The expected answers hold for both forms,
	// so the cases keep clear of exact contact with a plane.
	struct CylinderCase { const char *what; Point3D p1; Point3D p2; float radius; bool visible; bool occluded; };
	const CylinderCase cases[] =
	{
		{"both ends beyond one plane", Point3D(-1.0F, 1.0F, 0.0F), Point3D(-3.0F, 4.0F, 2.0F), 0.5F, false, false},
		// The first plane clips it to x >= -0.07, where y <= -0.43: wholly beyond the second plane.
		{"across the corner outside", Point3D(1.0F, -1.5F, 0.0F), Point3D(-1.5F, 1.0F, 0.0F), 0.1F, false, false},
		{"across the corner inside", Point3D(2.0F, -1.0F, 0.0F), Point3D(-1.0F, 2.0F, 0.0F), 0.1F, true, false},
		// Along the plane, the radius reaches back across it; straight at it, the end cap does not count.
		{"parallel just outside", Point3D(-0.05F, 1.0F, 0.0F), Point3D(-0.05F, 3.0F, 0.0F), 0.1F, true, false},
		{"end on just outside", Point3D(-2.0F, 1.0F, 0.0F), Point3D(-0.05F, 1.0F, 0.0F), 0.1F, false, false},
		{"wholly inside", Point3D(1.0F, 1.0F, 0.0F), Point3D(3.0F, 2.0F, 5.0F), 0.5F, true, true},
		{"radius crosses a plane", Point3D(1.0F, 0.25F, 0.0F), Point3D(3.0F, 0.25F, 5.0F), 0.5F, true, false}
	};

	for (const RegionForm *form : kForms)
	{
		for (const CylinderCase& c : cases)
		{
			// A plane moves back by the radius times the sine of the angle between the axis and
			// its normal. For the case parallel to x = 0 that is the full 0.1, which covers x =
			// -0.05; for the end-on case it is 0, so x = -0.05 stays behind.
			EXPECT_EQ((region.*form->cylinderVisible)(c.p1, c.p2, c.radius), c.visible) << form->name << " " << c.what;
			EXPECT_EQ((region.*form->cylinderOccluded)(c.p1, c.p2, c.radius), c.occluded) << form->name << " " << c.what;
		}
	}
}

TEST(RegionTest, CylinderOfZeroLengthIsASphere)
{
	Region region;
	MakeCube(&region, 1.0F);
	// With radius 0.5 these centers cover the possible answers. The first and last are visible and
	// occluded, z = 1.4 is 0.4 outside and so only visible, and y = 1.6 is 0.6 outside and so
	// neither.
	const Point3D centers[] = {Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 1.4F), Point3D(0.0F, 1.6F, 0.0F), Point3D(-0.4F, 0.0F, 0.0F)};
	for (const RegionForm *form : kForms)
	{
		for (const Point3D& p : centers)
		{
			// Equal end points leave no axis direction to normalize, so this also guards against a
			// division by zero length. Both cylinder forms are compared with the scalar sphere
			// test.
			EXPECT_EQ((region.*form->cylinderVisible)(p, p, 0.5F), region.SphereVisible(p, 0.5F)) << form->name << " " << p.x << " " << p.y << " " << p.z;
			EXPECT_EQ((region.*form->cylinderOccluded)(p, p, 0.5F), region.SphereOccluded(p, 0.5F)) << form->name << " " << p.x << " " << p.y << " " << p.z;
		}
	}
}

TEST(RegionTest, RegionWithoutPlanesAcceptsEverything)
{
	Region region;
	const Point3D far(1.0e6F, -1.0e6F, 3.0F);
	const Vector3D axis[3] = {Vector3D(1.0F, 0.0F, 0.0F), Vector3D(0.0F, 1.0F, 0.0F), Vector3D(0.0F, 0.0F, 1.0F)};
	for (const RegionForm *form : kForms)
	{
		// Unlike the same call on a cube, a polygon without vertices is visible here, because
		// there is no plane to reject it.
		EXPECT_TRUE((region.*form->polygonVisible)(0, &far)) << form->name;
		EXPECT_TRUE((region.*form->polygonVisible)(1, &far)) << form->name;
		EXPECT_TRUE((region.*form->sphereVisible)(far, 1.0F)) << form->name;
		EXPECT_TRUE((region.*form->ellipsoidVisible)(far, axis)) << form->name;
		EXPECT_TRUE((region.*form->boxVisible)(far, axis)) << form->name;
		EXPECT_TRUE((region.*form->cylinderVisible)(far, Point3D(0.0F, 0.0F, 0.0F), 1.0F)) << form->name;
		EXPECT_TRUE((region.*form->polygonOccluded)(1, &far)) << form->name;
		EXPECT_TRUE((region.*form->sphereOccluded)(far, 1.0F)) << form->name;
		EXPECT_TRUE((region.*form->ellipsoidOccluded)(far, axis)) << form->name;
		EXPECT_TRUE((region.*form->boxOccluded)(far, axis)) << form->name;
		EXPECT_TRUE((region.*form->cylinderOccluded)(far, Point3D(0.0F, 0.0F, 0.0F), 1.0F)) << form->name;
	}
}

TEST(RegionTest, SIMDFormsReadNoFloatPastAPoint)
{
	// Each point and axis array ends its own heap block, so a sanitizer build catches a fourth float read after it.
	Region region;
	MakeCube(&region, 2.0F);
	std::unique_ptr<Point3D[]> center(new Point3D[1]{Point3D(0.0F, 0.0F, 0.5F)});
	std::unique_ptr<Point3D[]> end(new Point3D[1]{Point3D(0.0F, 0.0F, -0.5F)});
	std::unique_ptr<Vector3D[]> axis(new Vector3D[3]{Vector3D(0.5F, 0.0F, 0.0F), Vector3D(0.0F, 0.5F, 0.0F), Vector3D(0.0F, 0.0F, 0.5F)});
	std::unique_ptr<Point3D[]> polygon(new Point3D[3]{Point3D(1.0F, 0.0F, 0.0F), Point3D(0.0F, 1.0F, 0.0F), Point3D(0.0F, 0.0F, 1.0F)});

	// All the shapes lie inside the cube, so the expected answer is true throughout and no test
	// can stop early at a plane that rejects its shape.
	EXPECT_TRUE(region.PolygonVisibleSIMD(3, polygon.get()));
	EXPECT_TRUE(region.PolygonOccludedSIMD(3, polygon.get()));
	EXPECT_TRUE(region.SphereVisibleSIMD(center[0], 1.0F));
	EXPECT_TRUE(region.SphereOccludedSIMD(center[0], 1.0F));
	EXPECT_TRUE(region.EllipsoidVisibleSIMD(center[0], axis.get()));
	EXPECT_TRUE(region.EllipsoidOccludedSIMD(center[0], axis.get()));
	EXPECT_TRUE(region.BoxVisibleSIMD(center[0], axis.get()));
	EXPECT_TRUE(region.BoxOccludedSIMD(center[0], axis.get()));
	// The end point is passed first and the center second, so both parameters are read from the
	// end of a heap block.
	EXPECT_TRUE(region.CylinderVisibleSIMD(end[0], center[0], 1.0F));
	EXPECT_TRUE(region.CylinderOccludedSIMD(end[0], center[0], 1.0F));
}

namespace
{
	// A random shape of each kind.
	struct RandomShapes
	{
		Point3D		center;
		float		radius;
		Vector3D	axis[3];
		Point3D		p1;
		Point3D		p2;
		// Only the first vertexCount entries of vertex are filled for a trial; later ones may hold
		// points from an earlier trial.
		int32		vertexCount;
		Point3D		vertex[8];
	};

	class RegionRandom
	{
		private:

			// The generator's sequence is fixed by its seed, but the distributions and the
			// evaluation order of constructor arguments may differ between toolchains. A trial
			// number from a failure is therefore repeatable only with the same build setup.
			std::mt19937	generator;

		public:

			explicit RegionRandom(uint32 seed) : generator(seed)
			{
			}

			float Uniform(float low, float high)
			{
				return (std::uniform_real_distribution<float>(low, high)(generator));
			}

			int32 Integer(int32 low, int32 high)
			{
				return (std::uniform_int_distribution<int32>(low, high)(generator));
			}

			// Draws points in a cube and keeps those inside the unit ball, so that directions do
			// not crowd toward the cube's corners. (0.9, 0.9, 0) has squared length 1.62 and is
			// drawn again; (0.5, 0.5, 0.5) has 0.75 and is scaled to unit length. The lower limit
			// avoids dividing by a tiny length.
			Vector3D UnitVector(void)
			{
				for (;;)
				{
					Vector3D v(Uniform(-1.0F, 1.0F), Uniform(-1.0F, 1.0F), Uniform(-1.0F, 1.0F));
					float m = SquaredMagnitude(v);
					if ((m > 0.01F) && (m <= 1.0F))
					{
						return (v / std::sqrt(m));
					}
				}
			}

			Point3D PointIn(float size)
			{
				return (Point3D(Uniform(-size, size), Uniform(-size, size), Uniform(-size, size)));
			}

			void FillRegion(Region *region, int32 count)
			{
				// The same region is refilled for each trial. Without this reset the planes would
				// pile up until AddPlane refused more.
				region->SetPlaneCount(0);
				for (int32 k = 0; k < count; k++)
				{
					// With a unit normal, w is the signed distance of the origin from the plane.
					// The range -1 to 4 puts the origin in front of most planes, so shapes around
					// it are accepted often enough even with many planes.
					region->AddPlane(Vector4D(UnitVector(), Uniform(-1.0F, 4.0F)));
				}
			}

			void FillShapes(RandomShapes *shapes)
			{
				shapes->center = PointIn(5.0F);
				shapes->radius = Uniform(0.1F, 3.0F);

				// Orthogonal axes of lengths 0.1 to 2, so that no extent R comes near zero.
				Vector3D a = UnitVector();
				// Since a and b are perpendicular unit vectors, their cross product c already has
				// unit length and needs no normalizing.
				Vector3D b = Normalize(Cross(a, UnitVector()));
				Vector3D c = Cross(a, b);
				shapes->axis[0] = a * Uniform(0.1F, 2.0F);
				shapes->axis[1] = b * Uniform(0.1F, 2.0F);
				shapes->axis[2] = c * Uniform(0.1F, 2.0F);

				shapes->p1 = PointIn(5.0F);
				do
				{
					// Redraws until the ends are at least 0.1 apart, which keeps the axis
					// direction well defined when AwayFromBoundary normalizes it.
					shapes->p2 = PointIn(5.0F);
				} while (SquaredMagnitude(shapes->p2 - shapes->p1) < 0.01F);

				shapes->vertexCount = Integer(1, 8);
				Point3D middle = PointIn(4.0F);
				for (int32 k = 0; k < shapes->vertexCount; k++)
				{
					// The vertices cluster around one middle point. Spread independently over the
					// whole range, they would seldom all fall on the same side of a plane.
					shapes->vertex[k] = middle + PointIn(1.5F);
				}
			}
	};

	// The values index kTestNames and the counters of the random comparison, so a new kind needs a
	// name at the same position and a case in RunRegionTest. kRegionTestCount must stay last.
	enum RegionTestKind
	{
		kTestPolygonVisible,
		kTestSphereVisible,
		kTestEllipsoidVisible,
		kTestBoxVisible,
		kTestCylinderVisible,
		kTestPolygonOccluded,
		kTestSphereOccluded,
		kTestEllipsoidOccluded,
		kTestBoxOccluded,
		kTestCylinderOccluded,
		kRegionTestCount
	};

	const char *const kTestNames[kRegionTestCount] =
	{
		"PolygonVisible", "SphereVisible", "EllipsoidVisible", "BoxVisible", "CylinderVisible",
		"PolygonOccluded", "SphereOccluded", "EllipsoidOccluded", "BoxOccluded", "CylinderOccluded"
	};

	// One test of one form, with the shape's size (radius or axes) scaled.
	bool RunRegionTest(const Region& region, const RegionForm& form, RegionTestKind test, const RandomShapes& s, float scale)
	{
		// The scale reaches the axes and the radius only. Polygons ignore it, and a cylinder keeps
		// its end points.
		Vector3D axis[3] = {s.axis[0] * scale, s.axis[1] * scale, s.axis[2] * scale};
		switch (test)
		{
			case kTestPolygonVisible: return ((region.*form.polygonVisible)(s.vertexCount, s.vertex));
			case kTestSphereVisible: return ((region.*form.sphereVisible)(s.center, s.radius * scale));
			case kTestEllipsoidVisible: return ((region.*form.ellipsoidVisible)(s.center, axis));
			case kTestBoxVisible: return ((region.*form.boxVisible)(s.center, axis));
			case kTestCylinderVisible: return ((region.*form.cylinderVisible)(s.p1, s.p2, s.radius * scale));
			case kTestPolygonOccluded: return ((region.*form.polygonOccluded)(s.vertexCount, s.vertex));
			case kTestSphereOccluded: return ((region.*form.sphereOccluded)(s.center, s.radius * scale));
			case kTestEllipsoidOccluded: return ((region.*form.ellipsoidOccluded)(s.center, axis));
			case kTestBoxOccluded: return ((region.*form.boxOccluded)(s.center, axis));
			// The default stands for kTestCylinderOccluded and gives the function a return on all
			// paths.
			default: return ((region.*form.cylinderOccluded)(s.p1, s.p2, s.radius * scale));
		}
	}

	// Away from the boundary means: for polygons, no vertex within 1e-4 of a plane; for the other shapes, the
	// scalar answer stays the same when the shape shrinks or grows a little. The cylinder's margin covers the
	// approximate axis of CylinderVisibleSIMD (relative error under 4e-4), whose effect on the extent grows as
	// the axis turns toward a plane's normal; axes within 8 degrees of a normal are left out.
	bool AwayFromBoundary(const Region& region, RegionTestKind test, const RandomShapes& s)
	{
		const Vector4D *plane = region.GetPlaneArray();
		int32 count = region.GetPlaneCount();
		// Polygons have no size to scale, so the scaled comparison at the end would always pass
		// for them. Their distance from the planes is measured directly instead.
		if ((test == kTestPolygonVisible) || (test == kTestPolygonOccluded))
		{
			for (int32 j = 0; j < count; j++)
			{
				for (int32 k = 0; k < s.vertexCount; k++)
				{
					if (std::fabs(Dot(plane[j], s.vertex[k])) < 1.0e-4F)
					{
						return (false);
					}
				}
			}

			return (true);
		}

		float margin = 1.0e-3F;
		if ((test == kTestCylinderVisible) || (test == kTestCylinderOccluded))
		{
			Vector3D u = Normalize(s.p2 - s.p1);
			for (int32 j = 0; j < count; j++)
			{
				// The axis may point either way along the normal, hence the absolute value. A
				// cosine of 0.99 corresponds to about 8.1 degrees.
				if (std::fabs(Dot(plane[j], u)) > 0.99F)
				{
					return (false);
				}
			}

			margin = 0.05F;
		}

		// Growing a shape can only make it easier to see and harder to occlude, so equal answers
		// at both ends mean no change in between. With a margin of 0.05, a cylinder of radius 2 is
		// tried at 1.9 and 2.1.
		return (RunRegionTest(region, kScalarForm, test, s, 1.0F - margin) == RunRegionTest(region, kScalarForm, test, s, 1.0F + margin));
	}
}

TEST(RegionTest, ScalarAndSIMDFormsAgreeAwayFromBoundaries)
{
	RegionRandom random(20240611);
	Region region;
	RandomShapes shapes;

	int32 compared[kRegionTestCount] = {};
	int32 accepted[kRegionTestCount] = {};
	// The counts cover the SIMD grouping by four: 1 and 3 give a lone padded group, 4 and 8 only
	// full groups, and 5, 6 and 15 full groups followed by a padded one.
	const int32 planeCounts[] = {1, 3, 4, 5, 6, 8, 15};
	for (int32 trial = 0; trial < 3000; trial++)
	{
		random.FillRegion(&region, planeCounts[trial % 7]);
		random.FillShapes(&shapes);
		for (int32 t = 0; t < kRegionTestCount; t++)
		{
			RegionTestKind test = static_cast<RegionTestKind>(t);
			if (!AwayFromBoundary(region, test, shapes))
			{
				// Skips this kind of test only; the same shapes may still be compared for the
				// other kinds.
				continue;
			}

			bool scalar = RunRegionTest(region, kScalarForm, test, shapes, 1.0F);
			// The assertion ends the test at the first disagreement, and its message names the
			// kind, the trial and the plane count needed to find the case again.
			ASSERT_EQ(RunRegionTest(region, kSIMDForm, test, shapes, 1.0F), scalar) << kTestNames[t] << " trial " << trial << " planes " << region.GetPlaneCount();
			compared[t]++;
			accepted[t] += scalar;
		}
	}

	// The comparison means something only when most cases were compared and both answers came up often.
	for (int32 t = 0; t < kRegionTestCount; t++)
	{
		// Of the 3000 trials, more than 2400 must survive the boundary filter for each kind. The
		// next two checks demand over 100 accepted and over 100 rejected, so a form that gave one
		// constant answer could not pass.
		EXPECT_GT(compared[t], 2400) << kTestNames[t];
		EXPECT_GT(accepted[t], 100) << kTestNames[t];
		EXPECT_LT(accepted[t], compared[t] - 100) << kTestNames[t];
	}
}

TEST(RegionTest, RegionListHoldsOnlyFreeRegions)
{
	Region *root = new Region;
	Region *subregion = new Region;
	root->AppendSubnode(subregion);

	RegionList list;
	Region *occluder = new Region;
	EXPECT_TRUE(list.Append(occluder));
	// The subregion already belongs to a tree, so the list must refuse it and leave it under its
	// root. The checks below also confirm that the occluder is still the list's only entry.
	EXPECT_FALSE(list.Append(subregion));
	EXPECT_EQ(subregion->GetSuperNode(), root);
	EXPECT_EQ(root->GetFirstSubnode(), subregion);
	EXPECT_EQ(list.First(), occluder);
	EXPECT_EQ(occluder->Next(), nullptr);

	delete root;
}

TEST(RegionTest, ZoneRegionStartsEmptyOrWithItsParentsPlanes)
{
	InfiniteZone zone;
	ZoneRegion *root = new ZoneRegion(&zone);
	EXPECT_EQ(root->GetZone(), &zone);
	EXPECT_EQ(root->GetPlaneCount(), 0);

	MakeCube(root, 2.0F);
	// The second argument supplies planes to copy but does not take the place of linking, which
	// AppendSubnode does. The zone is not inherited either: it stays null as passed.
	ZoneRegion *subregion = new ZoneRegion(nullptr, root);
	root->AppendSubnode(subregion);
	EXPECT_EQ(subregion->GetZone(), nullptr);
	ASSERT_EQ(subregion->GetPlaneCount(), 6);
	for (int32 k = 0; k < 6; k++)
	{
		EXPECT_EQ(subregion->GetPlaneArray()[k], root->GetPlaneArray()[k]) << k;
	}

	// The copy is the subregion's own: planes added to it leave the parent as it was.
	EXPECT_TRUE(subregion->AddPlane(Vector4D(1.0F, 1.0F, 0.0F, 0.0F)));
	EXPECT_EQ(root->GetPlaneCount(), 6);
	// The added plane gives -1.5 - 1.5 = -3, far below minus the radius, so the subregion rejects
	// the sphere. In the root the nearest planes give -1.5 + 2 = 0.5, so it remains visible there.
	EXPECT_FALSE(subregion->SphereVisible(Point3D(-1.5F, -1.5F, 0.0F), 0.5F));
	EXPECT_TRUE(root->SphereVisible(Point3D(-1.5F, -1.5F, 0.0F), 0.5F));

	delete root;
}
