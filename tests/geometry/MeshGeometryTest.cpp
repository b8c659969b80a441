/*
 * Checks what a mesh object stores and how its bounds behave when it is packed, resized or moved
 * into a node's space. PackObject produces the stored bytes in either byte order, and the tests
 * read them back or overwrite a single float to see the data refused. The final test puts meshes
 * into a tree and compares visibility by box with visibility by sphere, then follows a mesh's own
 * sphere through packing and replication. It needs the world manager, and its nodes must be
 * updated before they are tested.
 */
#include "geometry/MeshGeometry.h"
#include "support/MeshBuilder.h"
#include "support/ObjectPointer.h"
#include "support/PackedStream.h"
#include "world/PackedTree.h"
#include "world/Region.h"
#include "world/WorldMgr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace Kz;
using KzTest::ObjectPointer;
using KzTest::PackedStream;

namespace
{
	// The object's stored form after its type data, in either byte order: with no levels every field is a word.
	PackedStream PackObject(const MeshGeometryObject *object, bool foreign)
	{
		// Packs twice: the first pass has no buffer and just measures, the second writes into
		// bytes of exactly that size. Both passes must write the same fields, or the buffer would
		// not fit.
		PackedStream s(foreign);
		Packer measure;
		object->Pack(measure, 0);
		s.bytes.resize(measure.GetSize());
		Packer packer(s.bytes.data(), s.Size());
		object->Pack(packer, 0);
		if (foreign)
		{
			// The object is packed in native order and then turned around word by word. This would
			// scramble a field narrower than a word, which is why the object must have no levels.
			ReverseWords(s.bytes.data(), s.Size() / 4);
		}

		return (s);
	}

	// The box's corners, the sphere, then the list with BBOX and the terminator end the stored form.
	constexpr uint32 kSphereFromEnd = 16 + 8 + 24 + 8;
	// The box is six floats, 24 bytes, followed by an 8-byte terminator, so it begins 32 bytes
	// from the end. The sphere's 16 bytes and the list's 8-byte header lie before it, which puts
	// the sphere at 56.
	constexpr uint32 kBoxFromEnd = 24 + 8;
}

TEST(MeshGeometryTest, MeshObjectKeepsItsSphereAndBoxInEitherByteOrder)
{
	// An object without levels keeps its stored form to plain words, which the byte reversal in
	// PackObject relies on.
	ObjectPointer<MeshGeometryObject> object(new MeshGeometryObject);
	object->SetBoundingSphere(BoundingSphere(Point3D(1.0F, 2.0F, 3.0F), 4.0F));
	object->SetGeometryFlags(kGeometryDark);
	const float size[3] = {2.0F, 3.0F, 4.0F};
	object->SetObjectSize(size);

	for (bool foreign : {false, true})
	{
		PackedStream stored = PackObject(object.get(), foreign);
		ObjectPointer<MeshGeometryObject> read(new MeshGeometryObject);
		Unpacker data = stored.Read();
		read->Unpack(data, 0);
		ASSERT_EQ(data.GetResult(), kEngineOkay) << foreign;
		EXPECT_EQ(read->GetGeometryFlags(), kGeometryDark);
		// The expected values are taken from the object itself, so they include whatever
		// SetObjectSize did to the sphere set before it.
		EXPECT_EQ(read->GetBoundingSphere()->center, object->GetBoundingSphere()->center);
		EXPECT_EQ(read->GetBoundingSphere()->radius, object->GetBoundingSphere()->radius);
		EXPECT_EQ(read->GetBoundingBox()->max, object->GetBoundingBox()->max);
	}

	// A sphere that bounds nothing, or a box that is not a number, is refused.
	float nan = std::numeric_limits<float>::quiet_NaN();
	// Offsets count back from the end. The radius is the sphere's fourth float, 12 bytes after the
	// centre, hence 56 - 12 = 44; likewise 32 - 12 = 20 reaches the fourth float of the box.
	const struct
	{
		const char		*label;
		uint32			fromEnd;
		float			value;
	} cases[] = {{"negative radius", kSphereFromEnd - 12, -1.0F}, {"centre not a number", kSphereFromEnd, nan}, {"box not a number", kBoxFromEnd - 12, nan}};

	for (const auto& c : cases)
	{
		PackedStream stored = PackObject(object.get(), false);
		// Replaces one float in the stored bytes and leaves the rest valid, so a refusal can be
		// put down to that field. The stream is in native order, so the value can be copied in as
		// it is.
		memcpy(&stored.bytes[stored.Size() - c.fromEnd], &c.value, 4);
		ObjectPointer<MeshGeometryObject> read(new MeshGeometryObject);
		Unpacker data = stored.Read();
		read->Unpack(data, 0);
		EXPECT_EQ(data.GetResult(), kPackDataInvalid) << c.label;
	}
}

TEST(MeshGeometryTest, ObjectSizeScalesTheLevelsAndTheBounds)
{
	// A flat box: 2 by 4 and no height, which keeps its scale.
	ObjectPointer<MeshGeometryObject> object(KzTest::NewBoxMeshObject(Vector3D(2.0F, 4.0F, 0.0F), 2));
	float size[3];
	ASSERT_EQ(object->GetObjectSize(size), 3);
	EXPECT_EQ(size[0], 2.0F);
	EXPECT_EQ(size[1], 4.0F);
	EXPECT_EQ(size[2], 0.0F);

	// The factors are 4 / 2 = 2 for x and 2 / 4 = 0.5 for y. The z extent is zero, which allows no
	// factor, so the requested 5 is ignored and the size stays 0.
	const float newSize[3] = {4.0F, 2.0F, 5.0F};
	object->SetObjectSize(newSize);
	ASSERT_EQ(object->GetObjectSize(size), 3);
	EXPECT_EQ(size[0], 4.0F);
	EXPECT_EQ(size[1], 2.0F);
	EXPECT_EQ(size[2], 0.0F);

	// Both levels have to follow the new size, not just the first. The 24 vertices are four for
	// each of the box's six sides.
	for (int32 level = 0; level < 2; level++)
	{
		const Point3D *position = object->GetGeometryLevel(level)->GetArray<Point3D>(kArrayPosition);
		for (int32 a = 0; a < 24; a++)
		{
			EXPECT_LE(position[a].x, 4.0F);
			EXPECT_LE(position[a].y, 2.0F);
			EXPECT_EQ(position[a].z, 0.0F);
		}
	}

	EXPECT_EQ(object->GetBoundingSphere()->center, Point3D(2.0F, 1.0F, 0.0F));
	// The expected radius is about 3.162, more than the 2.236 from the centre to a corner of the 4
	// by 2 rectangle: the sphere still holds the shape but is not the tightest one.
	EXPECT_FLOAT_EQ(object->GetBoundingSphere()->radius, 0.70710677F * std::sqrt(20.0F));
}

TEST(MeshGeometryTest, BoundsOfWorldSpaceVerticesAreInTheNodesSpace)
{
	ObjectPointer<MeshGeometryObject> object(KzTest::NewBoxMeshObject(Vector3D(2.0F, 2.0F, 2.0F)));
	EXPECT_EQ(object->GetBoundingBox()->min, Point3D(0.0F, 0.0F, 0.0F));
	EXPECT_EQ(object->GetBoundingBox()->max, Point3D(2.0F, 2.0F, 2.0F));
	const BoundingSphere *sphere = object->GetBoundingSphere();
	const Point3D *position = object->GetGeometryLevel(0)->GetArray<Point3D>(kArrayPosition);
	for (int32 a = 0; a < 24; a++)
	{
		// The small factor leaves room for rounding at corners that lie right on the sphere.
		EXPECT_LE(Magnitude(position[a] - sphere->center), sphere->radius * 1.0001F) << a;
	}

	MeshGeometry node;
	node.SetNodePosition(Point3D(10.0F, 0.0F, 0.0F));
	node.Update();
	// The vertices are now taken as world positions. With the node at x = 10, the span from 0 to 2
	// becomes -10 to -8 in its space, so the node must be updated before UpdateBounds uses it.
	object->SetGeometrySpace(kGeometrySpaceWorld);
	object->UpdateBounds(&node);
	EXPECT_EQ(object->GetBoundingBox()->min, Point3D(-10.0F, 0.0F, 0.0F));
	EXPECT_EQ(object->GetBoundingBox()->max, Point3D(-8.0F, 2.0F, 2.0F));
}

TEST(MeshGeometryTest, MeshIsTestedByItsBoxUnlessItKeepsItsOwnSphere)
{
	ASSERT_EQ(WorldMgr::New(), kEngineOkay);

	// A 10 by 1 by 1 box: a region whose plane cuts the sphere but misses the box tells the two tests apart.
	Region region;
	// The plane measures y - 2. The box ends at y = 1 and stays below it, while a sphere around
	// the ten-unit length reaches about y = 5.5 and crosses it.
	region.AddPlane(Vector4D(0.0F, 1.0F, 0.0F, -2.0F));

	Node root;
	MeshGeometry *box = KzTest::NewBoxMesh(Vector3D(10.0F, 1.0F, 1.0F), Point3D(0.0F, 0.0F, 0.0F));
	MeshGeometry *own = KzTest::NewBoxMesh(Vector3D(10.0F, 1.0F, 1.0F), Point3D(0.0F, 0.0F, 0.0F));
	MeshGeometry *parent = KzTest::NewBoxMesh(Vector3D(10.0F, 1.0F, 1.0F), Point3D(0.0F, 0.0F, 0.0F));
	own->SetMeshFlags(kMeshOwnBoundingSphere);
	own->SetMeshSphere(BoundingSphere(Point3D(5.0F, 0.0F, 0.0F), 20.0F));
	// The subnode makes the difference for this mesh: without the flag for its own sphere it is
	// still tested by a sphere, where the childless box is tested by its box.
	parent->AppendSubnode(new Node);
	root.AppendSubnode(box);
	root.AppendSubnode(own);
	root.AppendSubnode(parent);
	// Transforms and bounds must be in place before Visible is asked, so the whole tree is
	// prepared here.
	root.UpdateTransforms();
	root.Preprocess();
	root.Update();

	EXPECT_FALSE(box->Visible(&region));
	EXPECT_TRUE(parent->Visible(&region));
	EXPECT_EQ(own->GetBoundingSphere()->radius, 20.0F);
	EXPECT_TRUE(own->Visible(&region));

	// The mesh flags and sphere travel with the node; a copy keeps them.
	KzTest::TreeBytes data = KzTest::PackMemoryForm(&root);
	std::unique_ptr<Node> copy = KzTest::ReadMemoryForm(data, false);
	ASSERT_TRUE(copy);
	// The nodes were appended as box, own, parent, so the second one in the tree read back is the
	// mesh with its own sphere.
	const MeshGeometry *read = static_cast<const MeshGeometry *>(copy->GetFirstSubnode()->Next());
	EXPECT_EQ(read->GetMeshFlags(), kMeshOwnBoundingSphere);
	EXPECT_EQ(read->GetMeshSphere().radius, 20.0F);
	std::unique_ptr<Node> replica(own->Replicate());
	EXPECT_EQ(static_cast<MeshGeometry *>(replica.get())->GetMeshSphere().center, Point3D(5.0F, 0.0F, 0.0F));
	// Destroys the tree that was read back while the world manager still exists.
	copy.reset();

	WorldMgr::Delete();
}
