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
using KzTest::ObjectPointer;
using KzTest::PackedStream;
using KzTest::ReferenceHit;
using KzTest::ReferenceMesh;

namespace
{
	// A mesh object with one level made of the points and triangles, with its planes, edges and trees.
	ObjectPointer<GeometryObject> MakeMeshObject(const std::vector<Point3D>& point, const std::vector<uint16>& triangle)
	{
		ObjectPointer<GeometryObject> object(new GeometryObject(kGeometryMesh, 1));
		GeometryLevel *level = object->GetGeometryLevel(0);
		const ArrayDescriptor descriptor[2] =
		{
			{kArrayPosition, (uint32) point.size(), 12, 3},
			{kArrayTriangle, (uint32) triangle.size() / 3, 6, 3}
		};

		EXPECT_TRUE(level->AllocateStorage((int32) point.size(), 2, descriptor));
		memcpy(level->GetArray(kArrayPosition), point.data(), point.size() * sizeof(Point3D));
		memcpy(level->GetArray(kArrayTriangle), triangle.data(), triangle.size() * 2);
		EXPECT_TRUE(level->BuildPlaneArray(level));
		EXPECT_TRUE(level->BuildEdgeArray(level));
		EXPECT_TRUE(object->BuildCollisionData());
		return (object);
	}

	// Rolling ground: n by n cells over [0, size] squared, with hills and hollows, so that it has reflex edges.
	ObjectPointer<GeometryObject> MakeTerrainObject(int n, float size)
	{
		std::vector<Point3D> point;
		std::vector<uint16> triangle;
		for (int j = 0; j <= n; j++)
		{
			for (int i = 0; i <= n; i++)
			{
				float x = size * (float) i / (float) n;
				float y = size * (float) j / (float) n;
				point.emplace_back(x, y, 0.4F * std::sin(1.3F * x) * std::cos(0.9F * y));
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
				EXPECT_LT(Magnitude(contact.position - world * expected.center), 2.0e-3F) << where;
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
