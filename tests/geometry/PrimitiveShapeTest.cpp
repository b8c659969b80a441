/*
 * Builds one node of every kind in a shared table and puts it through three tests: the shape of
 * its detail levels, a round trip through packed data, and the reading of damaged data. The path
 * builders and Rebuilt feed the table, whose entries make a fresh node for each test along with
 * the counts expected of it. PackObject and ReadObject are the two halves of the round trip, and
 * the damage test reuses them to tell refused data from data that still gives an object. The nodes
 * need a running world manager, so the fixture starts one before each test and deletes it
 * afterwards.
 */
#include "geometry/PrimitiveGeometry.h"
#include "geometry/PrimitivePath.h"
#include "geometry/PrimitiveShapes.h"

#include "PrimitiveChecks.h"
#include "support/ObjectPointer.h"
#include "support/PackedStream.h"
#include "world/Marker.h"
#include "world/NodeTree.h"
#include "world/WorldMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Kz;

namespace
{
	typedef std::vector<uint8> Bytes;
	typedef KzTest::ObjectPointer<GeometryObject> ObjectPointerType;

	// The world manager builds the geometry objects of the trees.
	class PrimitiveShapeTest : public testing::Test
	{
		protected:

			void SetUp(void) override
			{
				// A fatal failure here makes gtest skip the test body, so no shape is built
				// without a manager; TearDown still runs.
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				WorldMgr::Delete();
			}
	};

	// An open path along x that bends up toward +y: a line, then a curve.
	Path MakeOpenPath(void)
	{
		Path path(Vector3D(0.0F, 0.0F, 1.0F));
		path.AppendComponent(new LinearPathComponent(Point3D(0.0F, 0.0F, 0.0F), Point3D(2.0F, 0.0F, 0.0F)));
		// The first two control points continue the line's direction, so the joint at x = 2 has no
		// corner; the last two turn the path to +y.
		path.AppendComponent(new BezierPathComponent(Point3D(2.0F, 0.0F, 0.0F), Point3D(3.0F, 0.0F, 0.0F), Point3D(4.0F, 1.0F, 0.0F), Point3D(4.0F, 2.0F, 0.0F)));
		return (path);
	}

	// A 2 x 1 rectangle of lines, counter-clockwise seen from above, or clockwise.
	Path MakeSquarePath(bool clockwise = false)
	{
		Point3D corner[4] = {Point3D(0.0F, 0.0F, 0.0F), Point3D(2.0F, 0.0F, 0.0F), Point3D(2.0F, 1.0F, 0.0F), Point3D(0.0F, 1.0F, 0.0F)};
		Path path(Vector3D(0.0F, 0.0F, 1.0F));
		for (int k = 0; k < 4; k++)
		{
			// Clockwise, k = 0 to 3 gives the corner pairs 0-3, 3-2, 2-1 and 1-0; otherwise 0-1,
			// 1-2, 2-3 and 3-0. Either way each line starts where the one before it ended, and the
			// last returns to corner 0.
			int a = (clockwise) ? (4 - k) % 4 : k;
			int b = (clockwise) ? (3 - k) % 4 : (k + 1) % 4;
			path.AppendComponent(new LinearPathComponent(corner[a], corner[b]));
		}

		return (path);
	}

	// A closed circle of radius 1 about the origin: four quarter arcs, counter-clockwise seen from above.
	Path MakeCirclePath(void)
	{
		Point3D point[4] = {Point3D(1.0F, 0.0F, 0.0F), Point3D(0.0F, 1.0F, 0.0F), Point3D(-1.0F, 0.0F, 0.0F), Point3D(0.0F, -1.0F, 0.0F)};
		Path path(Vector3D(0.0F, 0.0F, 1.0F));
		for (int k = 0; k < 4; k++)
		{
			const Point3D& p = point[k];
			// The third point is the corner where the tangents at both ends of the arc meet. For k
			// = 0 it is (1, 0) + ((0, 1) - (0, -1)) * 0.5 = (1, 1).
			path.AppendComponent(new EllipticalPathComponent(p, point[(k + 1) % 4], p + (point[(k + 1) % 4] - point[(k + 3) % 4]) * 0.5F));
		}

		return (path);
	}

	// A closed stadium 3 wide and 2 deep, counter-clockwise: straight sides joined smoothly by quarter arcs.
	Path MakeStadiumPath(void)
	{
		Path path(Vector3D(0.0F, 0.0F, 1.0F));
		path.AppendComponent(new LinearPathComponent(Point3D(0.0F, 0.0F, 0.0F), Point3D(2.0F, 0.0F, 0.0F)));
		path.AppendComponent(new EllipticalPathComponent(Point3D(2.0F, 0.0F, 0.0F), Point3D(3.0F, 1.0F, 0.0F), Point3D(3.0F, 0.0F, 0.0F)));
		path.AppendComponent(new EllipticalPathComponent(Point3D(3.0F, 1.0F, 0.0F), Point3D(2.0F, 2.0F, 0.0F), Point3D(3.0F, 2.0F, 0.0F)));
		path.AppendComponent(new LinearPathComponent(Point3D(2.0F, 2.0F, 0.0F), Point3D(0.0F, 2.0F, 0.0F)));
		path.AppendComponent(new EllipticalPathComponent(Point3D(0.0F, 2.0F, 0.0F), Point3D(-1.0F, 1.0F, 0.0F), Point3D(-1.0F, 2.0F, 0.0F)));
		path.AppendComponent(new EllipticalPathComponent(Point3D(-1.0F, 1.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F), Point3D(-1.0F, 0.0F, 0.0F)));
		return (path);
	}

	// A profile rising from the base ellipse, then curving in by half a unit.
	Path MakeProfilePath(void)
	{
		Path path(Vector3D(0.0F, 0.0F, 1.0F));
		path.AppendComponent(new LinearPathComponent(Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 1.0F, 0.0F)));
		path.AppendComponent(new EllipticalPathComponent(Point3D(0.0F, 1.0F, 0.0F), Point3D(-0.5F, 1.5F, 0.0F), Point3D(0.0F, 1.5F, 0.0F)));
		return (path);
	}

	// Changes the settings of a node's object, builds it again and hands back the same pointer
	// with its own type, so a table entry can wrap a new expression. The build is checked with
	// EXPECT_TRUE because the fatal ASSERT macros need a function that returns void.
	template <class type> type *Rebuilt(type *node, int32 x, int32 y, uint32 flags = kPrimitiveCaps)
	{
		PrimitiveGeometryObject *object = node->GetPrimitiveObject();
		object->SetSubdivision(x, y);
		object->SetPrimitiveFlags(flags);
		EXPECT_TRUE(object->Build(node));
		return (node);
	}

	// The value also picks the edge check: a closed surface may have no open edge on any level,
	// while the other two must have some on each level.
	enum Facing
	{
		kFacingClosed,		// a closed surface: the triangles enclose a positive volume
		kFacingUp,			// flat, facing +z
		kFacingOpen			// open: only the agreement of normals and triangles is checked
	};

	// Holds a function instead of a node: the table outlives a single test, while the world
	// manager does not, and the tests change the nodes they get.
	struct KindCase
	{
		const char								*label;
		uint32									primitiveType;
		// Returns a new node at each call, which the caller must take over.
		std::function<PrimitiveGeometry *(void)>	make;
		// Both counts are for level 0 only; coarser levels are checked by their topology, normals
		// and bounds.
		int32									vertexCount;
		uint32									triangleCount;
		Facing									facing;
	};

	const std::vector<KindCase>& GetKindCases(void)
	{
		// The counts are exact, so a change in how a kind is divided must be matched here. A plate
		// of 3 x 2 cells has 4 * 3 = 12 vertices and 3 * 2 * 2 = 12 triangles. The box's four
		// sides give 4 * (3 * 4) = 48 vertices and 4 * (2 * 3 * 2) = 48 triangles, and its caps
		// add 18 and 16 to reach 66 and 64.
		static const std::vector<KindCase> cases =
		{
			{"plate 3 x 2", kPrimitivePlate, [] { return (Rebuilt(new PlateGeometry(Vector2D(2.0F, 3.0F)), 3, 2)); }, 12, 12, kFacingUp},
			{"disk, one ring", kPrimitiveDisk, [] { return (new DiskGeometry(Vector2D(1.0F, 0.5F))); }, 32, 30, kFacingUp},
			{"disk, two rings", kPrimitiveDisk, [] { return (Rebuilt(new DiskGeometry(Vector2D(1.0F, 0.5F)), 32, 2)); }, 65, 96, kFacingUp},
			{"hole", kPrimitiveHole, [] { return (new HoleGeometry(Vector2D(0.5F, 0.25F), Vector2D(1.0F, 1.0F))); }, 36, 36, kFacingUp},
			{"hole of 10 segments", kPrimitiveHole, [] { return (Rebuilt(new HoleGeometry(Vector2D(0.5F, 0.25F), Vector2D(1.0F, 1.0F)), 10, 1)); }, 14, 14, kFacingUp},
			{"annulus", kPrimitiveAnnulus, [] { return (new AnnulusGeometry(Vector2D(0.5F, 0.25F), Vector2D(1.0F, 0.75F))); }, 64, 64, kFacingUp},
			{"box 2 x 3", kPrimitiveBox, [] { return (Rebuilt(new BoxGeometry(Vector3D(1.0F, 2.0F, 3.0F)), 2, 3)); }, 66, 64, kFacingClosed},
			{"box without caps", kPrimitiveBox, [] { return (Rebuilt(new BoxGeometry(Vector3D(1.0F, 2.0F, 3.0F)), 2, 3, 0)); }, 48, 48, kFacingOpen},
			{"pyramid 2 x 3", kPrimitivePyramid, [] { return (Rebuilt(new PyramidGeometry(Vector2D(2.0F, 1.0F), 3.0F), 2, 3)); }, 49, 48, kFacingClosed},
			{"cylinder", kPrimitiveCylinder, [] { return (new CylinderGeometry(Vector2D(1.0F, 0.5F), 2.0F)); }, 130, 124, kFacingClosed},
			{"cone", kPrimitiveCone, [] { return (new ConeGeometry(Vector2D(1.0F, 0.5F), 2.0F)); }, 130, 126, kFacingClosed},
			{"truncated cone narrowing", kPrimitiveTruncatedCone, [] { return (new TruncatedConeGeometry(Vector2D(1.0F, 0.5F), 2.0F, 0.5F)); }, 130, 124, kFacingClosed},
			{"truncated cone widening", kPrimitiveTruncatedCone, [] { return (new TruncatedConeGeometry(Vector2D(1.0F, 0.5F), 2.0F, 1.5F)); }, 130, 124, kFacingClosed},
			{"sphere", kPrimitiveSphere, [] { return (new SphereGeometry(Vector3D(1.0F, 0.5F, 2.0F))); }, 559, 960, kFacingClosed},
			{"dome", kPrimitiveDome, [] { return (new DomeGeometry(Vector3D(1.0F, 0.5F, 2.0F))); }, 289, 510, kFacingClosed},
			{"torus", kPrimitiveTorus, [] { return (new TorusGeometry(Vector2D(2.0F, 1.5F), 0.5F)); }, 561, 1024, kFacingClosed},
			{"tube along an open path", kPrimitiveTube, [] { Path path = MakeOpenPath(); return (new TubeGeometry(&path, Vector2D(0.25F, 0.125F))); }, 187, 284, kFacingClosed},
			{"tube around a closed path", kPrimitiveTube, [] { Path path = MakeCirclePath(); return (new TubeGeometry(&path, Vector2D(0.25F, 0.125F))); }, 612, 1024, kFacingClosed},
			{"extrusion of a rectangle", kPrimitiveExtrusion, [] { Path path = MakeSquarePath(); return (new ExtrusionGeometry(&path, Vector2D(4.0F, 4.0F), 2.0F)); }, 24, 12, kFacingClosed},
			{"extrusion of a clockwise rectangle", kPrimitiveExtrusion, [] { Path path = MakeSquarePath(true); return (new ExtrusionGeometry(&path, Vector2D(4.0F, 4.0F), 2.0F)); }, 24, 12, kFacingClosed},
			{"extrusion of a stadium", kPrimitiveExtrusion, [] { Path path = MakeStadiumPath(); return (new ExtrusionGeometry(&path, Vector2D(6.0F, 2.0F), 1.0F)); }, 276, 260, kFacingClosed},
			{"extrusion of an open path", kPrimitiveExtrusion, [] { Path path = MakeOpenPath(); return (new ExtrusionGeometry(&path, Vector2D(2.0F, 1.0F), 1.0F)); }, 38, 34, kFacingOpen},
			{"revolution", kPrimitiveRevolution, [] { Path path = MakeProfilePath(); return (new RevolutionGeometry(&path, Vector2D(1.0F, 1.0F), 3.0F)); }, 691, 1148, kFacingClosed}
		};

		return (cases);
	}

	// Packs with the same kPackEditor flag that ReadObject passes to Unpack; the two must change
	// together.
	Bytes PackObject(const GeometryObject *object)
	{
		return (KzTest::PackBytes(object, kPackEditor));
	}

	// The object in packed data read back by the geometry factory; null when the data is refused.
	ObjectPointerType ReadObject(const Bytes& bytes, uint32 version = kNodeTreeVersion)
	{
		Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, version);
		uint32 type;
		data >> type;
		if ((data.GetResult() != kEngineOkay) || (type != kObjectGeometry))
		{
			return (nullptr);
		}

		// Construct takes what it needs to choose the object from the stream, so it must run after
		// the type word is read and before Unpack.
		ObjectPointerType object(GeometryObject::Construct(data));
		if (!object)
		{
			return (nullptr);
		}

		// One word lies between the part Construct reads and the part Unpack reads; it is passed
		// over without a look at its value.
		data.Skip(4);
		object->Unpack(data, kPackEditor);
		// Errors during Unpack show up in the stream's result. Bytes left over count as a refusal
		// too, so a reader that stops early cannot pass for a good one.
		if ((data.GetResult() != kEngineOkay) || (data.GetRemainingSize() != 0))
		{
			return (nullptr);
		}

		return (object);
	}
}

TEST_F(PrimitiveShapeTest, EveryKindBuildsClosedOutwardLevelsInsideItsSphere)
{
	for (const KindCase& c : GetKindCases())
	{
		SCOPED_TRACE(c.label);
		std::unique_ptr<PrimitiveGeometry> node(c.make());
		EXPECT_EQ(node->GetPrimitiveType(), c.primitiveType);
		const PrimitiveGeometryObject *object = node->GetPrimitiveObject();
		ASSERT_TRUE(object);
		ASSERT_GE(object->GetGeometryLevelCount(), 1);

		const GeometryLevel *level = object->GetGeometryLevel(0);
		EXPECT_EQ(level->GetVertexCount(), c.vertexCount);
		EXPECT_EQ(KzTest::CountTriangles(level), c.triangleCount);

		BoundingSphere sphere;
		// One sphere is taken from the node and must hold the vertices of all the levels, not just
		// those of the finest.
		ASSERT_TRUE(node->CalculateBoundingSphere(&sphere));
		for (int32 i = 0; i < object->GetGeometryLevelCount(); i++)
		{
			SCOPED_TRACE(i);
			const GeometryLevel *lod = object->GetGeometryLevel(i);

			// The standard arrays are there on every level.
			for (int32 slot : {(int32) kArrayTangent, (int32) kArrayTexcoord, (int32) kArrayPlane, (int32) kArrayPlaneIndex, (int32) kArrayEdge})
			{
				EXPECT_TRUE(lod->GetArray(slot)) << slot;
			}

			KzTest::LevelTopology topology = KzTest::MeasureTopology(lod);
			EXPECT_EQ(topology.degenerateTriangles, 0);
			EXPECT_EQ(topology.repeatedEdges, 0);
			EXPECT_EQ(KzTest::CountBackwardNormals(lod), 0);
			// The tolerance grows with the shape: a sphere of radius 2 allows 0.00002 of
			// overshoot.
			EXPECT_LE(KzTest::MeasureSphereExcess(lod, sphere), sphere.radius * 1.0e-5F);

			if (c.facing == kFacingClosed)
			{
				EXPECT_EQ(topology.openEdges, 0);
				// The normal check only compares normals with triangles, so a shape turned wholly
				// inside out would pass it. The sign of the volume catches that case, and it means
				// something only when no edge is open.
				EXPECT_GT(lod->CalculateVolume(), 0.0F);
			}
			else
			{
				EXPECT_GT(topology.openEdges, 0);
			}

			if (c.facing == kFacingUp)
			{
				const Vector3D *normal = lod->GetArray<Vector3D>(kArrayNormal);
				for (int32 v = 0; v < lod->GetVertexCount(); v++)
				{
					EXPECT_EQ(normal[v], Vector3D(0.0F, 0.0F, 1.0F)) << v;
				}
			}
		}
	}
}

TEST_F(PrimitiveShapeTest, EveryKindReadsBackAsItWasWrittenAloneAndInATree)
{
	for (const KindCase& c : GetKindCases())
	{
		SCOPED_TRACE(c.label);
		Node root;
		PrimitiveGeometry *node = c.make();
		node->SetNodePosition(Point3D(1.0F, 2.0F, 3.0F));
		root.AppendSubnode(node);
		if (node->PathPrimitive())
		{
			// Appended straight after the node, so the marker is the node's next sibling; the
			// check on the copy relies on this order.
			PathMarker *marker = new PathMarker(Vector3D(0.0F, 0.0F, 1.0F));
			root.AppendSubnode(marker);
			static_cast<PathPrimitiveGeometry *>(node)->SetPathMarker(marker);
		}

		// The object alone: the same bytes again.
		Bytes objectBytes = PackObject(node->GetPrimitiveObject());
		// Reading and packing again must give identical bytes, which also covers settings that
		// have no check of their own here.
		ObjectPointerType object = ReadObject(objectBytes);
		ASSERT_TRUE(object);
		EXPECT_EQ(PackObject(object.get()), objectBytes);

		// The tree: the node comes back of its kind, with its object, sphere and marker, and packs the same.
		// As the editor reads it: a plain load leaves out the surface records a path shape allocates.
		Bytes tree(root.GetTreeSize(kPackEditor));
		// The buffer was sized by GetTreeSize with the same flag; a different flag here could need
		// a different size.
		ASSERT_EQ(root.PackTree(tree.data(), (uint32) tree.size(), kPackEditor), kEngineOkay);
		EngineResult result;
		std::unique_ptr<Node> copy(Node::UnpackTree(tree.data(), (uint32) tree.size(), kPackEditor, &result));
		ASSERT_TRUE(copy) << result;
		PrimitiveGeometry *read = static_cast<PrimitiveGeometry *>(copy->GetFirstSubnode());
		ASSERT_TRUE(read);
		// The pointer was cast before its kind was known. These two checks are fatal because the
		// calls below are valid only on a primitive geometry.
		ASSERT_EQ(read->GetNodeType(), kNodeGeometry);
		ASSERT_EQ(read->GetGeometryType(), kGeometryPrimitive);
		EXPECT_EQ(read->GetPrimitiveType(), c.primitiveType);
		ASSERT_TRUE(read->GetPrimitiveObject());
		EXPECT_EQ(read->GetPrimitiveObject()->GetGeometryLevel(0)->GetVertexCount(), c.vertexCount);

		BoundingSphere before, after;
		ASSERT_TRUE(node->CalculateBoundingSphere(&before));
		ASSERT_TRUE(read->CalculateBoundingSphere(&after));
		// Compared exactly, without a tolerance: the sphere has to come back bit for bit equal in
		// value, not merely close.
		EXPECT_EQ(after.center, before.center);
		EXPECT_EQ(after.radius, before.radius);

		if (read->PathPrimitive())
		{
			// The link must lead to the marker inside the copied tree, not to the one in the
			// original.
			EXPECT_EQ(static_cast<PathPrimitiveGeometry *>(read)->GetPathMarker(), read->Next());
		}

		Bytes again(copy->GetTreeSize(kPackEditor));
		ASSERT_EQ(copy->PackTree(again.data(), (uint32) again.size(), kPackEditor), kEngineOkay);
		EXPECT_EQ(again, tree);
	}
}

TEST_F(PrimitiveShapeTest, DamagedObjectDataIsRefusedOrReadIntoAnObjectThatBuildsSafely)
{
	for (const KindCase& c : GetKindCases())
	{
		SCOPED_TRACE(c.label);
		std::unique_ptr<PrimitiveGeometry> node(c.make());

		// The smallest shape of the kind keeps the data short.
		PrimitiveGeometryObject *object = node->GetPrimitiveObject();
		// Settings take effect only with the Build below, so both are set first and the object is
		// packed after it.
		object->SetPrimitiveLevelCount(1);
		object->SetSubdivision(1, 1);
		ASSERT_TRUE(object->Build(node.get()));
		Bytes bytes = PackObject(object);

		// Every chunk list must end with its terminator: no prefix is whole.
		for (size_t size = 0; size < bytes.size(); size += 4)
		{
			// Sizes run from 0 up to one word short of the whole, so the intact data is not among
			// them.
			EXPECT_FALSE(ReadObject(Bytes(bytes.begin(), bytes.begin() + (long) size))) << size;
		}

		// Any word may be anything; what arrives builds, or is refused, without harm. The levels' own arrays and the
		// stored collision trees are left whole: their readers have damage tests of their own, and the build makes
		// both again from the primitive's settings.
		auto word = [&bytes](size_t position)
		{
			// Copied out with memcpy, since a byte buffer may not be read through a uint32
			// pointer; the caller must leave four bytes after the position.
			uint32 value;
			memcpy(&value, &bytes[position], 4);
			return (value);
		};

		size_t levelsStart = 0;
		size_t levelsEnd = 0;
		for (size_t position = 0; position + 8 <= bytes.size(); position += 4)
		{
			if (word(position) == 'GLEV')
			{
				// A chunk is a type word, a size word and then that many bytes. The protected
				// range starts one word into the contents, so the header and that first word still
				// get damaged. A chunk at 40 with size 100 is protected from 52 up to 148.
				levelsStart = position + 12;
				levelsEnd = position + 8 + word(position + 4);
				break;
			}
		}

		// Zero can only mean that no such chunk was found, as a found one starts at 12 or later.
		ASSERT_NE(levelsStart, 0U);
		ASSERT_LE(levelsEnd, bytes.size());

		// The chunks after the levels, up to the terminator; the trees are among them.
		size_t treesStart = 0;
		size_t treesEnd = 0;
		// Steps from chunk to chunk by their sizes instead of searching word by word, so contents
		// that happen to look like a type are not mistaken for a header.
		for (size_t position = levelsEnd; position + 8 <= bytes.size();)
		{
			uint32 type = word(position);
			size_t end = position + 8 + word(position + 4);
			// Stops at the terminator, whose type is 0, or at a chunk that claims to run past the
			// end of the data.
			if ((type == 0) || (end > bytes.size()))
			{
				break;
			}

			if (type == 'COLL')
			{
				// Only the contents are protected; the type and size words in front of them are
				// still damaged.
				treesStart = position + 8;
				treesEnd = end;
			}

			position = end;
		}

		ASSERT_NE(treesStart, 0U);
		for (size_t position = 0; position < bytes.size(); position += 4)
		{
			if (((position >= levelsStart) && (position < levelsEnd)) || ((position >= treesStart) && (position < treesEnd)))
			{
				continue;
			}

			// Zero, all bits set (-1 when read as signed), the largest signed value, and 256, a
			// modest number that may pass a range check the huge ones fail.
			for (uint32 value : {0U, 0xFFFFFFFFU, 0x7FFFFFFFU, 0x00000100U})
			{
				// A fresh copy for each value, so exactly one word is replaced at a time.
				Bytes damaged(bytes);
				memcpy(&damaged[position], &value, 4);
				ObjectPointerType read = ReadObject(damaged);
				if (read)
				{
					// Built without a node, and the result is deliberately not checked: the build
					// may fail, but it must return.
					static_cast<PrimitiveGeometryObject *>(read.get())->Build(nullptr);
				}
			}
		}
	}
}
