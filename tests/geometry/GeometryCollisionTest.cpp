#include "CollisionMeshes.h"
#include "CollisionReference.h"

#include "controllers/Collision.h"
#include "geometry/CollisionTree.h"
#include "geometry/GeometryObject.h"
#include "geometry/PrimitiveShapes.h"
#include "support/ObjectPointer.h"
#include "support/PackedStream.h"
#include "world/Node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::MakeMeshObject;
using KzTest::MakeTerrainObject;
using KzTest::ObjectPointer;
using KzTest::PackedStream;
using KzTest::ReferenceHit;
using KzTest::ReferenceMesh;

namespace
{
	ObjectPointer<GeometryObject> MakeBoxObject(const Vector3D& size)
	{
		BoxGeometryObject *object = new BoxGeometryObject(size);
		EXPECT_TRUE(object->Build(nullptr));
		return (ObjectPointer<GeometryObject>(object));
	}

	ObjectPointer<GeometryObject> MakeSphereObject(float radius)
	{
		SphereGeometryObject *object = new SphereGeometryObject(Vector3D(radius, radius, radius));
		object->SetSubdivision(24, 12);
		EXPECT_TRUE(object->Build(nullptr));
		return (ObjectPointer<GeometryObject>(object));
	}

	// City blocks: a height field of 32 by 32 cells whose steps rise to flat roofs, so that many triangles cross
	// the middle planes of the object's box.
	ObjectPointer<GeometryObject> MakeBlocksObject(void)
	{
		constexpr int n = 32;
		std::vector<Point3D> point;
		std::vector<uint16> triangle;
		for (int j = 0; j <= n; j++)
		{
			for (int i = 0; i <= n; i++)
			{
				bool street = ((i % 8) < 2) || ((j % 8) < 2);
				float height = (street) ? 0.0F : 0.5F + 0.5F * (float) (((i / 8) * 3 + (j / 8) * 5) % 4);
				point.emplace_back(6.0F * (float) i / (float) n, 6.0F * (float) j / (float) n, height);
			}
		}

		for (int j = 0; j < n; j++)
		{
			for (int i = 0; i < n; i++)
			{
				uint16 a = (uint16) (j * (n + 1) + i);
				uint16 b = (uint16) (a + 1);
				uint16 c = (uint16) (a + n + 1);
				uint16 d = (uint16) (c + 1);
				triangle.insert(triangle.end(), {a, b, d, a, d, c});
			}
		}

		return (MakeMeshObject(point, triangle));
	}

	struct Shape
	{
		const char							*name;
		ObjectPointer<GeometryObject>		object;
		Point3D								center;		// queries start outside this sphere and cross it
		float								extent;
	};

	std::vector<Shape> MakeShapes(void)
	{
		std::vector<Shape> shape;
		shape.push_back({"box", MakeBoxObject(Vector3D(2.0F, 3.0F, 1.5F)), Point3D(1.0F, 1.5F, 0.75F), 2.0F});
		shape.push_back({"sphere", MakeSphereObject(1.5F), Point3D(0.0F, 0.0F, 0.0F), 1.5F});
		shape.push_back({"terrain", MakeTerrainObject(24, 6.0F), Point3D(3.0F, 3.0F, 0.0F), 4.3F});
		shape.push_back({"blocks", MakeBlocksObject(), Point3D(3.0F, 3.0F, 1.0F), 4.4F});
		return (shape);
	}

	float Uniform(std::mt19937& random, float a, float b)
	{
		return (std::uniform_real_distribution<float>(a, b)(random));
	}

	Vector3D RandomDirection(std::mt19937& random)
	{
		Vector3D v;
		do
		{
			v.Set(Uniform(random, -1.0F, 1.0F), Uniform(random, -1.0F, 1.0F), Uniform(random, -1.0F, 1.0F));
		} while ((SquaredMagnitude(v) > 1.0F) || (SquaredMagnitude(v) < 0.01F));

		return (Normalize(v));
	}

	// A rigid placement, so that the queries also carry their points into object space and their answers back.
	Transformable RandomPlacement(std::mt19937& random)
	{
		Matrix3D rotation;
		rotation.SetRotationAboutAxis(Uniform(random, -3.0F, 3.0F), RandomDirection(random));
		Transformable placement;
		placement.SetWorldTransform(Transform4D(rotation, Point3D(Uniform(random, -5.0F, 5.0F), Uniform(random, -5.0F, 5.0F), Uniform(random, -5.0F, 5.0F))));
		return (placement);
	}

	// A segment from outside the shape's sphere through its neighbourhood, in object space.
	void RandomSweep(std::mt19937& random, const Shape& shape, float radius, Point3D *start, Point3D *end)
	{
		float reach = shape.extent + radius;
		*start = shape.center + RandomDirection(random) * (reach * Uniform(random, 1.05F, 1.6F));
		Point3D target = shape.center + RandomDirection(random) * (shape.extent * Uniform(random, 0.0F, 1.2F));
		*end = *start + (target - *start) * Uniform(random, 0.5F, 2.0F);
	}

	// The normal of the element the reference met, or, when two elements are met at the same moment (a sphere
	// settling into a hollow touches both sides), the normal of another element touched there: the surface
	// point one radius back along it lies on the mesh.
	void ExpectContactNormal(const ReferenceMesh& mesh, const Transformable& placement, const ContactData& contact, float radius, const Vector3D& expected, const std::string& where)
	{
		const Transform4D& inverse = placement.GetInverseWorldTransform();
		Vector3D n = Normalize(inverse * contact.normal);
		if (Dot(n, expected) < 0.999F)
		{
			Point3D surface = inverse * contact.position - n * radius;
			EXPECT_LT(KzTest::DistanceToMesh(mesh, surface), 2.0e-3F) << where;
		}
	}

	// When the capsule's side comes to lie along an edge or a face, every point of the overlap touches at the same
	// moment, and which one is reported turns on the last bits of an angle near zero: two correct answers can lie
	// centimetres apart along the axis, never further than its length. Across the axis the point must agree.
	void ExpectCapsuleContactPoint(const Transformable& placement, const ContactData& contact, const Vector3D& axis, const Point3D& expected, const std::string& where)
	{
		Vector3D offset = placement.GetInverseWorldTransform() * contact.position - expected;
		float length2 = SquaredMagnitude(axis);
		float along = (length2 > 0.0F) ? Dot(offset, axis) / length2 : 0.0F;
		EXPECT_LT(Magnitude(offset - axis * along), 2.0e-3F) << where;
		EXPECT_LE(std::fabs(along), 1.0F) << where;
	}
}

TEST(GeometryCollisionTest, SweepsAgreeWithEveryElementTested)
{
	std::mt19937 random(23);
	for (const Shape& shape : MakeShapes())
	{
		const GeometryLevel *level = shape.object->GetGeometryLevel(0);
		ReferenceMesh mesh(level);
		Transformable placement = RandomPlacement(random);
		const Transform4D& world = placement.GetWorldTransform();
		int hits = 0;

		for (int i = 0; i < 2000; i++)
		{
			// A quarter are rays, which meet faces only.
			float radius = (i % 4 == 0) ? 0.0F : Uniform(random, 0.02F, 0.6F);
			Point3D p, q;
			RandomSweep(random, shape, radius, &p, &q);
			std::string where = std::string(shape.name) + " sphere " + std::to_string(i);

			ReferenceHit expected = KzTest::ReferenceSphereSweep(mesh, p, q, radius);
			ContactData contact;
			int32 triangle = -1;
			bool hit = shape.object->DetectCollision(world * p, world * q, radius, &placement, &contact, &triangle);
			ASSERT_EQ(hit, expected.hit) << where;
			if (hit)
			{
				hits++;
				EXPECT_NEAR(contact.parameter, expected.parameter, 2.0e-4F) << where;
				EXPECT_LT(Magnitude(contact.position - world * expected.center), 2.0e-3F) << where;
				ExpectContactNormal(mesh, placement, contact, radius, expected.normal, where);
				EXPECT_EQ(triangle >= 0, contact.geometryWord != kNoContactTriangle) << where;
			}
		}

		for (int i = 0; i < 2000; i++)
		{
			float radius = Uniform(random, 0.02F, 0.5F);
			Point3D a, unused;
			RandomSweep(random, shape, radius, &a, &unused);
			Vector3D axis = RandomDirection(random) * Uniform(random, 0.0F, 1.5F);
			Vector3D motion = (shape.center - a) * Uniform(random, 0.3F, 2.0F) + RandomDirection(random) * Uniform(random, 0.0F, shape.extent);
			std::string where = std::string(shape.name) + " capsule " + std::to_string(i);

			ReferenceHit expected = KzTest::ReferenceCapsuleSweep(mesh, a, axis, radius, motion);
			ContactData contact;
			bool hit = shape.object->DetectCapsuleCollision(world * a, world * axis, radius, world * motion, &placement, &contact);
			ASSERT_EQ(hit, expected.hit) << where;
			if (hit)
			{
				hits++;
				EXPECT_NEAR(contact.parameter, expected.parameter, 1.0e-4F) << where;
				ExpectCapsuleContactPoint(placement, contact, axis, expected.center, where);
				ExpectContactNormal(mesh, placement, contact, radius, expected.normal, where);
			}
		}

		// The sweeps aim at the shape, so most of them meet it.
		EXPECT_GT(hits, 2000) << shape.name;
	}
}

TEST(GeometryCollisionTest, SpheresTouchConvexShapesWhereTheyFirstReachThem)
{
	std::mt19937 random(7);
	std::vector<Shape> shapes = MakeShapes();
	for (int s = 0; s < 2; s++)
	{
		const Shape& shape = shapes[s];
		ReferenceMesh mesh(shape.object->GetGeometryLevel(0));
		for (int i = 0; i < 300; i++)
		{
			float radius = Uniform(random, 0.05F, 0.5F);
			Point3D p, q;
			RandomSweep(random, shape, radius, &p, &q);
			ContactData contact;
			if (!shape.object->DetectCollision(p, q, radius, nullptr, &contact))
			{
				// A miss passes the whole way at least the radius from the surface.
				for (int k = 0; k <= 64; k++)
				{
					EXPECT_GT(KzTest::DistanceToMesh(mesh, p + (q - p) * ((float) k / 64.0F)), radius - 1.0e-3F) << shape.name << " " << i;
				}

				continue;
			}

			// The centre at the contact is one radius from the surface, and never closer before it.
			EXPECT_NEAR(KzTest::DistanceToMesh(mesh, contact.position), radius, 1.0e-3F) << shape.name << " " << i;
			for (int k = 0; k < 64; k++)
			{
				Point3D c = p + (q - p) * (contact.parameter * (float) k / 64.0F);
				EXPECT_GT(KzTest::DistanceToMesh(mesh, c), radius - 1.0e-3F) << shape.name << " " << i;
			}
		}
	}
}

TEST(GeometryCollisionTest, SphereSweepCases)
{
	// The box from the origin to (2, 3, 1); its top face is z = 1.
	ObjectPointer<GeometryObject> box = MakeBoxObject(Vector3D(2.0F, 3.0F, 1.0F));
	struct Case
	{
		const char	*what;
		Point3D		start;
		Point3D		end;
		float		radius;
		bool		hit;
		float		parameter;
		bool		face;
	};

	const Case kCases[] =
	{
		{"straight down onto the top", {1.0F, 1.0F, 3.0F}, {1.0F, 1.0F, -1.0F}, 0.5F, true, 0.375F, true},
		{"touching the top at the start", {1.0F, 1.0F, 1.5F}, {1.0F, 1.0F, 0.0F}, 0.5F, true, 0.0F, true},
		{"moving away from the top", {1.0F, 1.0F, 1.5F}, {1.0F, 1.0F, 3.0F}, 0.5F, false, 0.0F, false},
		{"parallel to the top", {-1.0F, 1.0F, 1.5F}, {3.0F, 1.0F, 1.5F}, 0.4F, false, 0.0F, false},
		{"a ray past the edge", {-1.0F, 1.0F, 1.1F}, {3.0F, 1.0F, 1.1F}, 0.0F, false, 0.0F, false},
		{"a sphere over the edge", {-1.0F, 1.0F, 1.1F}, {3.0F, 1.0F, 1.1F}, 0.2F, true, (1.0F - std::sqrt(0.03F)) / 4.0F, false},
		{"a sphere at the corner", {-1.0F, -1.0F, 2.0F}, {1.0F, 1.0F, 0.0F}, 0.1F, true, (1.0F - 0.1F / std::sqrt(3.0F)) / 2.0F, false},
		{"no motion", {1.0F, 1.0F, 3.0F}, {1.0F, 1.0F, 3.0F}, 0.5F, false, 0.0F, false}
	};

	for (const Case& c : kCases)
	{
		ContactData contact;
		int32 triangle = -1;
		bool hit = box->DetectCollision(c.start, c.end, c.radius, nullptr, &contact, &triangle);
		ASSERT_EQ(hit, c.hit) << c.what;
		if (hit)
		{
			EXPECT_NEAR(contact.parameter, c.parameter, 1.0e-5F) << c.what;
			EXPECT_EQ(triangle >= 0, c.face) << c.what;
			EXPECT_NEAR(Magnitude(contact.normal), (c.face) ? 1.0F : c.radius, 1.0e-4F) << c.what;
		}
	}

	// Geometry that takes part in no collision, or whose collision level is skinned, has no trees.
	box->SetCollisionExclusionMask(kCollisionExcludeAll);
	ASSERT_TRUE(box->BuildCollisionData());
	EXPECT_TRUE(box->GetCollisionTrees()->Empty());
	ContactData contact;
	EXPECT_FALSE(box->DetectCollision(Point3D(1.0F, 1.0F, 3.0F), Point3D(1.0F, 1.0F, -1.0F), 0.5F, nullptr, &contact));
	EXPECT_FALSE(box->DetectCapsuleCollision(Point3D(1.0F, 1.0F, 3.0F), Vector3D(0.0F, 0.0F, 1.0F), 0.5F, Vector3D(0.0F, 0.0F, -4.0F), nullptr, &contact));

	box->SetCollisionExclusionMask(0);
	GeometryLevel *level = box->GetGeometryLevel(0);
	const ArrayDescriptor kBones = {kArrayBoneTransform, 1, 64, 16};
	int32 skinSize = level->GetVertexCount() * 12;
	ASSERT_TRUE(level->AllocateStorage(level, 1, &kBones, skinSize));
	ASSERT_TRUE(box->BuildCollisionData());
	EXPECT_TRUE(box->GetCollisionTrees()->Empty());
}

TEST(GeometryCollisionTest, CapsuleSweepCases)
{
	// One upright triangle in the plane y = 0, facing -y, with its edges or without.
	const std::vector<Point3D> point = {{0.0F, 0.0F, 0.0F}, {2.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 2.0F}};
	ObjectPointer<GeometryObject> withEdges = MakeMeshObject(point, {0, 1, 2});
	ObjectPointer<GeometryObject> faceOnly = MakeMeshObject(point, {0, 1, 2}, false);
	ContactData contact;

	// An end sphere meets the face.
	ASSERT_TRUE(withEdges->DetectCapsuleCollision(Point3D(0.5F, -2.0F, 0.5F), Vector3D(0.0F, -1.0F, 0.0F), 0.25F, Vector3D(0.0F, 4.0F, 0.0F), nullptr, &contact));
	EXPECT_NEAR(contact.parameter, 1.75F / 4.0F, 1.0e-5F);
	EXPECT_EQ(contact.normal, Vector3D(0.0F, -1.0F, 0.0F));

	// A capsule lying across the triangle with both ends beside it meets two edges with its side; without edges
	// only its end spheres are tried, and they pass beside the triangle.
	const Point3D start(-0.5F, -2.0F, 1.0F);
	const Vector3D axis(2.0F, 0.0F, 0.0F);
	const Vector3D motion(0.0F, 4.0F, 0.0F);
	ASSERT_TRUE(withEdges->DetectCapsuleCollision(start, axis, 0.2F, motion, nullptr, &contact));
	EXPECT_NEAR(contact.parameter, 1.8F / 4.0F, 1.0e-4F);
	EXPECT_EQ(contact.geometryWord, kNoContactTriangle);
	EXPECT_FALSE(faceOnly->DetectCapsuleCollision(start, axis, 0.2F, motion, nullptr, &contact));

	// A capsule moving along its own axis down onto the top corner meets it with its leading end.
	ASSERT_TRUE(withEdges->DetectCapsuleCollision(Point3D(0.0F, 0.0F, 3.0F), Vector3D(0.0F, 0.0F, 1.0F), 0.2F, Vector3D(0.0F, 0.0F, -4.0F), nullptr, &contact));
	EXPECT_NEAR(contact.parameter, 0.8F / 4.0F, 1.0e-4F);
	EXPECT_NEAR(contact.position.z, 2.2F, 1.0e-4F);
}

TEST(GeometryCollisionTest, ScaledAndMovedTreesFollowTheirLevel)
{
	ObjectPointer<GeometryObject> terrain = MakeTerrainObject(10, 4.0F);
	GeometryLevel *level = terrain->GetGeometryLevel(0);
	ASSERT_TRUE(level->ScaleGeometryLevel(Vector3D(2.0F, 2.0F, 2.0F)));
	terrain->ScaleCollisionData(2.0F);
	ASSERT_TRUE(level->TranslateGeometryLevel(Vector3D(3.0F, -1.0F, 0.5F)));
	terrain->OffsetCollisionData(Vector3D(3.0F, -1.0F, 0.5F));

	ReferenceMesh mesh(level);
	std::mt19937 random(5);
	int hits = 0;
	for (int i = 0; i < 500; i++)
	{
		Point3D target(3.0F + Uniform(random, 0.0F, 8.0F), -1.0F + Uniform(random, 0.0F, 8.0F), 0.5F);
		Point3D start = target + RandomDirection(random) * 4.0F;
		Point3D end = target + (target - start);
		float radius = Uniform(random, 0.0F, 0.4F);
		ReferenceHit expected = KzTest::ReferenceSphereSweep(mesh, start, end, radius);
		ContactData contact;
		ASSERT_EQ(terrain->DetectCollision(start, end, radius, nullptr, &contact), expected.hit) << i;
		if (expected.hit)
		{
			hits++;
			EXPECT_NEAR(contact.parameter, expected.parameter, 2.0e-4F) << i;
		}
	}

	EXPECT_GT(hits, 100);
}
