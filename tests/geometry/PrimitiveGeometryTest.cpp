#include "geometry/PrimitiveGeometry.h"
#include "geometry/PrimitivePath.h"
#include "geometry/PrimitiveShapes.h"

#include "PrimitiveChecks.h"
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "support/ObjectPointer.h"
#include "support/PackedStream.h"
#include "support/TestSupport.h"
#include "world/Manipulator.h"
#include "world/Marker.h"
#include "world/NodeTree.h"
#include "world/Region.h"
#include "world/Registration.h"
#include "world/World.h"
#include "world/WorldMgr.h"
#include "world/Zone.h"
#include "world/ZoneObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Kz;
using KzTest::PackedStream;

namespace
{
	typedef std::vector<uint8> Bytes;

	// A shape that no factory of the engine knows, with its object.
	class UnknownShapeObject final : public PrimitiveGeometryObject
	{
		protected:

			// Reports that nothing was built; the tests need only a type and an object that can be
			// saved.
			bool BuildPrimitiveLevel(int32, const Transformable *, GeometryLevel *) const override
			{
				return (false);
			}

		public:

			UnknownShapeObject() : PrimitiveGeometryObject('ZZZZ')
			{
			}
	};

	// A node of a type that must be registered by hand before a stream can create it. It carries
	// its own object, so it can be saved in a tree like the engine's shapes.
	class UnknownShape final : public PrimitiveGeometry
	{
		public:

			UnknownShape() : PrimitiveGeometry('ZZZZ')
			{
				// The node takes its reference first and the creating one is dropped after; the
				// other way round the object would be gone before the node had it.
				UnknownShapeObject *object = new UnknownShapeObject;
				SetObject(object);
				object->Release();
			}

			Node *Replicate(void) const override
			{
				return (nullptr);
			}
	};

	// Creates a node from the stream's type words, or returns null when no factory takes them. The
	// optional pointer receives how many bytes creation left unread.
	std::unique_ptr<Node> CreateNode(const PackedStream& stream, uint32 *remaining = nullptr)
	{
		Unpacker data = stream.Read();
		std::unique_ptr<Node> node(Node::Create(data));
		if (remaining)
		{
			*remaining = data.GetRemainingSize();
		}

		return (node);
	}

	// A path of a single straight component, the simplest input a tube, extrusion or revolution
	// can be built from.
	Path MakeLinePath(const Point3D& begin, const Point3D& end)
	{
		Path path(Vector3D(0.0F, 0.0F, 1.0F));
		path.AppendComponent(new LinearPathComponent(begin, end));
		return (path);
	}

	// An unselected node gets a manipulator too, with an empty state, so the two cases differ in
	// the state alone.
	void SelectNode(Node *node, bool selected)
	{
		Manipulator *manipulator = new Manipulator(node);
		manipulator->SetManipulatorState((selected) ? (uint32) Manipulator::kManipulatorSelected : 0U);
		node->SetManipulator(manipulator);
	}
}

// Creation has two routes: the engine's own shapes, and constructors that an application registers
// for types the engine does not know.
TEST(PrimitiveGeometryTest, FactoryBuildsTheNodeOfEachShapeFromEitherByteOrder)
{
	for (bool foreign : {false, true})
	{
		for (uint32 type : KzTest::kPrimitiveTypes)
		{
			PackedStream s(foreign);
			// The three type words go from general to particular: a node that is a geometry, a
			// geometry that is a primitive, and then the shape.
			s.Word(kNodeGeometry).Word(kGeometryPrimitive).Word(type);
			uint32 remaining;
			std::unique_ptr<Node> node = CreateNode(s, &remaining);
			ASSERT_TRUE(node);
			// Checked with an assertion because the cast below relies on it.
			ASSERT_EQ(node->GetNodeType(), kNodeGeometry);
			const PrimitiveGeometry *primitive = static_cast<const PrimitiveGeometry *>(node.get());
			EXPECT_EQ(primitive->GetGeometryType(), kGeometryPrimitive);
			EXPECT_EQ(primitive->GetPrimitiveType(), type);
			EXPECT_EQ(primitive->PathPrimitive(), (type == kPrimitiveTube) || (type == kPrimitiveExtrusion) || (type == kPrimitiveRevolution));

			// The reader moves past the last word of the type data itself.
			EXPECT_EQ(remaining, 4U);

			// Without its object the node has no bounds.
			BoundingSphere sphere;
			// The shape's sizes live in the object, which creation from type words does not
			// supply, so there is nothing to bound yet.
			EXPECT_FALSE(primitive->CalculateBoundingSphere(&sphere));
		}
	}

	// A type the engine does not know goes to the application's constructors.
	PackedStream unknown;
	unknown.Word(kNodeGeometry).Word(kGeometryPrimitive).Word('ZZZZ');
	EXPECT_FALSE(CreateNode(unknown));

	// Peeks at the type without consuming it and returns null for others, so a stream it does not
	// know remains intact for the next constructor.
	Constructor<PrimitiveGeometry, Unpacker&> constructor([](Unpacker& data, uint32) -> PrimitiveGeometry *
	{
		return ((data.PeekType() == 'ZZZZ') ? new UnknownShape : nullptr);
	});

	// The list is shared by the whole program and the constructor is a local variable, so it is
	// taken out again right after use, ahead of the assertion that could leave the test early.
	Constructable<PrimitiveGeometry, Unpacker&>::constructorList.Append(&constructor);
	std::unique_ptr<Node> node = CreateNode(unknown);
	Constructable<PrimitiveGeometry, Unpacker&>::constructorList.Remove(&constructor);
	ASSERT_TRUE(node);
	EXPECT_EQ(static_cast<PrimitiveGeometry *>(node.get())->GetPrimitiveType(), 'ZZZZ');

	// The type data of a node is its node, geometry and primitive types.
	uint32 words[3] = {};
	// The buffer has room for exactly three words, the full type data of a primitive node.
	Packer packer(words, sizeof(words));
	TorusGeometry(Vector2D(2.0F, 2.0F), 0.5F).PackType(packer);
	EXPECT_EQ(words[0], kNodeGeometry);
	EXPECT_EQ(words[1], kGeometryPrimitive);
	EXPECT_EQ(words[2], kPrimitiveTorus);
}

TEST(PrimitiveGeometryTest, WorldManagerBuildsThePrimitiveObjects)
{
	// Object::Construct relies on the world manager for geometry objects, so the manager must
	// exist before the first stream is read.
	ASSERT_EQ(WorldMgr::New(), kEngineOkay);
	for (bool foreign : {false, true})
	{
		PackedStream s(foreign);
		s.Word(kObjectGeometry).Word(kGeometryPrimitive).Word(kPrimitiveSphere);
		Unpacker data = s.Read();
		KzTest::ObjectPointer<Object> object(Object::Construct(data));
		ASSERT_TRUE(object);
		EXPECT_EQ(object->GetObjectType(), kObjectGeometry);
		EXPECT_EQ(static_cast<PrimitiveGeometryObject *>(object.get())->GetPrimitiveType(), kPrimitiveSphere);
		// As with nodes, the last type word is left unread: four of the twelve bytes remain.
		EXPECT_EQ(data.GetRemainingSize(), 4U);

		PackedStream unknown(foreign);
		unknown.Word(kObjectGeometry).Word(kGeometryPrimitive).Word('ZZZZ');
		Unpacker unknownData = unknown.Read();
		// No constructor for this type is registered here, so the result is null rather than a
		// general object.
		EXPECT_FALSE(Object::Construct(unknownData));
	}

	WorldMgr::Delete();
}

TEST(PrimitiveGeometryTest, CopiesShareTheObjectAndStartWithoutAPathMarker)
{
	Node root;
	PlateGeometry *plate = new PlateGeometry(Vector2D(1.0F, 2.0F));
	root.AppendSubnode(plate);
	std::unique_ptr<Node> plateCopy(plate->Replicate());
	const PrimitiveGeometry *copy = static_cast<const PrimitiveGeometry *>(plateCopy.get());
	EXPECT_EQ(copy->GetPrimitiveType(), kPrimitivePlate);
	EXPECT_EQ(copy->GetPrimitiveObject(), plate->GetPrimitiveObject());
	// The count of two is the plate and its copy; sharing the object means that a change to it
	// would show in both.
	EXPECT_EQ(plate->GetObject()->GetReferenceCount(), 2);

	Path path = MakeLinePath(Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 2.0F));
	PathMarker *marker = new PathMarker(Vector3D(1.0F, 0.0F, 0.0F));
	TubeGeometry *tube = new TubeGeometry(&path, Vector2D(0.5F, 0.5F));
	root.AppendSubnode(marker);
	root.AppendSubnode(tube);
	tube->SetPathMarker(marker);
	// Fixes the order plate, marker, tube, which the walk through the clone below depends on.
	EXPECT_EQ(root.GetFirstSubnode(), plate);
	std::unique_ptr<Node> tubeCopy(tube->Replicate());
	const TubeGeometry *tubeReplica = static_cast<const TubeGeometry *>(tubeCopy.get());
	EXPECT_TRUE(tubeReplica->PathPrimitive());
	EXPECT_EQ(tubeReplica->GetPrimitiveObject(), tube->GetPrimitiveObject());
	// A single replica stands outside the tree, so it starts without a link rather than pointing
	// at a marker in someone else's tree.
	EXPECT_EQ(tubeReplica->GetPathMarker(), nullptr);
	EXPECT_EQ(tube->GetPathMarker(), marker);

	// A clone of the tree with the marker links the copy to the copied marker.
	std::unique_ptr<Node> clone(root.Clone());
	ASSERT_TRUE(clone);
	const Node *clonedMarker = clone->GetFirstSubnode()->Next();
	const TubeGeometry *clonedTube = static_cast<const TubeGeometry *>(clonedMarker->Next());
	// Cloning the whole tree copies the marker as well, and the link must lead to that copy, not
	// to the marker of the original.
	EXPECT_EQ(clonedTube->GetPathMarker(), clonedMarker);
}

TEST(PrimitiveGeometryTest, BoundingSpheresHoldTheShapeTightly)
{
	// A function makes each node, so shapes with different constructor arguments, some needing a
	// path first, fit one table. The caller owns what it returns.
	struct SphereCase
	{
		const char									*label;
		std::function<PrimitiveGeometry *(void)>	make;
		Point3D										center;
		float										radius;
	};

	// A cone or pyramid no taller than its base is wide sits on its base centre; a taller one gets the sphere
	// through its rim and apex. A truncated cone gets the smallest sphere around both rims: through both when its
	// centre lies between them, else around the larger. An extrusion rises from its path's own z; a revolution
	// reaches the heights its profile's y is scaled to.
	const SphereCase cases[] =
	{
		{"short cone", [] { return (new ConeGeometry(Vector2D(2.0F, 1.0F), 1.0F)); }, Point3D(0.0F, 0.0F, 0.0F), 2.0F},
		{"tall cone", [] { return (new ConeGeometry(Vector2D(1.0F, 0.5F), 3.0F)); }, Point3D(0.0F, 0.0F, 4.0F / 3.0F), 5.0F / 3.0F},
		{"short pyramid", [] { return (new PyramidGeometry(Vector2D(2.0F, 2.0F), 1.0F)); }, Point3D(1.0F, 1.0F, 0.0F), sqrtf(2.0F)},
		{"tall pyramid", [] { return (new PyramidGeometry(Vector2D(2.0F, 2.0F), 4.0F)); }, Point3D(1.0F, 1.0F, 1.75F), 2.25F},
		{"narrowing truncated cone", [] { return (new TruncatedConeGeometry(Vector2D(1.0F, 0.5F), 2.0F, 0.5F)); }, Point3D(0.0F, 0.0F, 0.8125F), sqrtf(1.0F + 0.8125F * 0.8125F)},
		{"widening truncated cone", [] { return (new TruncatedConeGeometry(Vector2D(1.0F, 0.5F), 2.0F, 2.0F)); }, Point3D(0.0F, 0.0F, 1.75F), sqrtf(1.0F + 1.75F * 1.75F)},
		{"flat widening truncated cone", [] { return (new TruncatedConeGeometry(Vector2D(1.0F, 0.5F), 1.0F, 3.0F)); }, Point3D(0.0F, 0.0F, 1.0F), 3.0F},
		{"flat narrowing truncated cone", [] { return (new TruncatedConeGeometry(Vector2D(2.0F, 0.5F), 1.0F, 0.25F)); }, Point3D(0.0F, 0.0F, 0.0F), 2.0F},
		{"cylinder", [] { return (new CylinderGeometry(Vector2D(1.0F, 3.0F), 8.0F)); }, Point3D(0.0F, 0.0F, 4.0F), 5.0F},
		{"torus", [] { return (new TorusGeometry(Vector2D(2.0F, 3.0F), 0.5F)); }, Point3D(0.0F, 0.0F, 0.0F), 3.5F},
		{"hole", [] { return (new HoleGeometry(Vector2D(0.5F, 0.5F), Vector2D(3.0F, 4.0F))); }, Point3D(0.0F, 0.0F, 0.0F), 5.0F},
		{"rising extrusion", [] { Path path = MakeLinePath(Point3D(1.0F, 1.0F, 0.0F), Point3D(3.0F, 2.0F, 4.0F)); return (new ExtrusionGeometry(&path, Vector2D(6.0F, 8.0F), 6.0F)); }, Point3D(3.0F, 4.0F, 5.0F), sqrtf(50.0F)},
		{"raised revolution", [] { Path path = MakeLinePath(Point3D(0.0F, 1.0F, 0.0F), Point3D(1.0F, 3.0F, 0.0F)); return (new RevolutionGeometry(&path, Vector2D(2.0F, 1.0F), 4.0F)); }, Point3D(0.0F, 0.0F, 4.0F), sqrtf(13.0F)}
	};

	// The tall cone has base radius 1 and height 3. A centre at height z is equally far from rim
	// and apex when 1 + z² = (3 - z)², so z = 4/3 and the radius is 5/3. For the tall pyramid the
	// base corners lie √2 from the middle: 2 + z² = (4 - z)² gives z = 1.75 and radius 2.25. In
	// the rising extrusion the path climbs 4 and the height is 6, so the shape is 10 tall around z
	// = 5.
	for (const SphereCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		std::unique_ptr<PrimitiveGeometry> node(c.make());
		BoundingSphere sphere;
		ASSERT_TRUE(node->CalculateBoundingSphere(&sphere));
		EXPECT_NEAR(sphere.center.x, c.center.x, 1.0e-5F);
		EXPECT_NEAR(sphere.center.y, c.center.y, 1.0e-5F);
		EXPECT_NEAR(sphere.center.z, c.center.z, 1.0e-5F);
		EXPECT_NEAR(sphere.radius, c.radius, 1.0e-5F);
		// The sphere must also hold the vertices actually built, not just match the formula. The
		// measure is negative for vertices inside, so only an excess above rounding fails.
		EXPECT_LE(KzTest::MeasureSphereExcess(node->GetPrimitiveObject()->GetGeometryLevel(0), sphere), 1.0e-5F);
	}
}

TEST(PrimitiveGeometryTest, PlateBoxAndCylinderAreTestedByTheirShapeNotTheirSphere)
{
	// Each row has two planes that a bounding sphere and the true shape answer differently, which
	// shows which of the two a node is tested by.
	struct ShapeCase
	{
		const char									*label;
		std::function<PrimitiveGeometry *(void)>	make;
		Vector4D									missingPlane;		// the whole shape lies below it
		Vector4D									holdingPlane;		// the whole shape lies above it
	};

	// Long thin shapes whose spheres reach far beyond them.
	const ShapeCase cases[] =
	{
		{"plate", [] { return (new PlateGeometry(Vector2D(10.0F, 1.0F))); }, Vector4D(0.0F, 1.0F, 0.0F, -3.0F), Vector4D(0.0F, 1.0F, 0.0F, 1.0F)},
		{"box", [] { return (new BoxGeometry(Vector3D(10.0F, 1.0F, 1.0F))); }, Vector4D(0.0F, 1.0F, 0.0F, -3.0F), Vector4D(0.0F, 0.0F, 1.0F, 1.0F)},
		{"cylinder", [] { return (new CylinderGeometry(Vector2D(0.5F, 0.25F), 10.0F)); }, Vector4D(1.0F, 0.0F, 0.0F, -2.0F), Vector4D(1.0F, 0.0F, 0.0F, 1.0F)}
	};

	for (const ShapeCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		Node root;
		PrimitiveGeometry *node = c.make();
		root.AppendSubnode(node);
		// Preprocess and Update come before the tests, so that the bounds and transforms they read
		// are in place.
		root.Preprocess();
		root.Update();

		Region missing;
		missing.AddPlane(c.missingPlane);
		Region holding;
		holding.AddPlane(c.holdingPlane);
		// The plate spans y 0 to 1 and the plane measures y - 3, so the plate stays at least 2
		// below it. Its sphere of radius about 5.02 around y = 0.5 reaches past y = 5 and passes.
		EXPECT_TRUE(Node::BoundingSphereVisible(node, &missing));
		EXPECT_FALSE(node->Visible(&missing));
		// Occlusion needs the whole volume on the plane's positive side. For the plate y + 1 runs
		// from 1 to 2, but its sphere reaches down to about y = -4.5.
		EXPECT_FALSE(Node::BoundingSphereOccluded(node, &holding));
		EXPECT_TRUE(node->Occluded(&holding));
		// A null start means there are no occluders, so nothing is hidden.
		EXPECT_FALSE(node->Occluded(nullptr));

		// The chain of occluders is walked until one holds the shape.
		Region chain;
		// This plane lies at z = 100, far above the shapes, so the region holds none of them and
		// the walk has to go on.
		Region *far = new Region;
		far->AddPlane(Vector4D(0.0F, 0.0F, 1.0F, -100.0F));
		Region *near = new Region;
		near->AddPlane(c.holdingPlane);
		chain.AppendSubnode(far);
		EXPECT_FALSE(node->Occluded(chain.GetFirstSubnode()));
		chain.AppendSubnode(near);
		// The region that holds the shape is second, so stopping after the first would give the
		// wrong answer.
		EXPECT_TRUE(node->Occluded(chain.GetFirstSubnode()));

		// The shape follows the node: moved past the plane it is seen.
		Transform4D transform;
		transform.SetIdentity();
		transform.SetTranslation(Point3D(5.0F, 5.0F, 0.0F));
		node->SetNodeTransform(transform);
		// The new transform is not enough by itself: the node is invalidated and the tree updated,
		// so that the test sees the new place. The plate then spans y 5 to 6, beyond y = 3.
		node->Invalidate();
		root.Update();
		EXPECT_TRUE(node->Visible(&missing));
	}

	// The other kinds keep the sphere tests.
	Node root;
	// The disk reaches only y = 1 and so misses the plane at y = 3, but its sphere has radius 10
	// and crosses it. Being visible here shows the sphere test at work.
	DiskGeometry *disk = new DiskGeometry(Vector2D(10.0F, 1.0F));
	root.AppendSubnode(disk);
	root.Preprocess();
	root.Update();
	Region missing;
	missing.AddPlane(Vector4D(0.0F, 1.0F, 0.0F, -3.0F));
	EXPECT_TRUE(disk->Visible(&missing));
}

// A light's pass is bounded by the box of what a geometry draws: a primitive's box comes from its drawn
// positions and turns with the node.
TEST(PrimitiveGeometryTest, WorldBoxHoldsTheDrawnShapeAndFollowsTheNode)
{
	Node root;
	BoxGeometry *box = new BoxGeometry(Vector3D(10.0F, 2.0F, 1.0F));
	root.AppendSubnode(box);
	root.Preprocess();
	// The box is taken from the positions being drawn, so a level must be selected before
	// GetWorldBox is called.
	box->SelectGeometryLevel(0);

	Transform4D transform;
	// The quarter turn followed by the move takes (x, y, z) to (5 - y, 5 + x, z). The box's middle
	// at (5, 1, 0.5) therefore lands at (4, 10, 0.5).
	transform.SetRotationAboutZ(K::pi_over_2);
	transform.SetTranslation(Point3D(5.0F, 5.0F, 0.0F));
	box->SetNodeTransform(transform);
	box->Invalidate();
	root.Update();

	Point3D center;
	Vector3D axis[3];
	ASSERT_TRUE(box->GetWorldBox(&center, axis));

	// The box spans x 0 to 10, y 0 to 2 and z 0 to 1 in its own space; turned a quarter about z, its long side
	// runs along y from the node's position.
	EXPECT_NEAR(center.x, 4.0F, 1.0e-4F);
	EXPECT_NEAR(center.y, 10.0F, 1.0e-4F);
	EXPECT_NEAR(center.z, 0.5F, 1.0e-4F);
	// The axes are half extents, so the ten-unit side has length 5. After the turn it points along
	// y, and the second axis, of length 1, points along negative x.
	EXPECT_NEAR(Magnitude(axis[0]), 5.0F, 1.0e-4F);
	EXPECT_NEAR(axis[0].y, 5.0F, 1.0e-4F);
	EXPECT_NEAR(axis[1].x, -1.0F, 1.0e-4F);
	EXPECT_NEAR(axis[2].z, 0.5F, 1.0e-4F);
}

TEST(PrimitiveGeometryTest, PathMarkerLinkTravelsWithTheMarkerOnly)
{
	ASSERT_EQ(WorldMgr::New(), kEngineOkay);

	// Written with the selection, the link is kept only when the marker is among the nodes written.
	for (bool markerSelected : {true, false})
	{
		SCOPED_TRACE((markerSelected) ? "marker selected" : "marker not selected");
		Node root;
		PathMarker *marker = new PathMarker(Vector3D(0.0F, 0.0F, 1.0F));
		Path path = MakeLinePath(Point3D(0.0F, 0.0F, 0.0F), Point3D(1.0F, 0.0F, 0.0F));
		ExtrusionGeometry *extrusion = new ExtrusionGeometry(&path, Vector2D(1.0F, 1.0F), 1.0F);
		root.AppendSubnode(marker);
		root.AppendSubnode(extrusion);
		extrusion->SetPathMarker(marker);
		SelectNode(&root, true);
		SelectNode(marker, markerSelected);
		SelectNode(extrusion, true);

		// Size and packing must use the same flags, since the selection decides how much is
		// written.
		Bytes data(root.GetTreeSize(kPackSelected));
		ASSERT_EQ(root.PackTree(data.data(), (uint32) data.size(), kPackSelected), kEngineOkay);
		std::unique_ptr<Node> read(Node::UnpackTree(data.data(), (uint32) data.size(), kPackSelected));
		ASSERT_TRUE(read);
		// The extrusion is last whether or not the marker precedes it, so this finds it in both
		// cases.
		const ExtrusionGeometry *readExtrusion = static_cast<const ExtrusionGeometry *>(read->GetLastSubnode());
		ASSERT_EQ(readExtrusion->GetGeometryType(), kGeometryPrimitive);
		// With the marker written, the link must lead to the new marker in the tree that was read.
		// Without it the link is null, not a leftover reference.
		EXPECT_EQ(readExtrusion->GetPathMarker(), (markerSelected) ? read->GetFirstSubnode() : nullptr);
	}

	WorldMgr::Delete();

	// Without a marker the node's own list is its terminator alone; data of version 13 has no such list.
	Path path = MakeLinePath(Point3D(0.0F, 0.0F, 0.0F), Point3D(1.0F, 0.0F, 0.0F));
	RevolutionGeometry revolution(&path, Vector2D(1.0F, 1.0F), 1.0F);
	// The cast picks the packing of the object as a node, type words included.
	Bytes bytes = KzTest::PackBytes(static_cast<const Node *>(&revolution));
	ASSERT_GE(bytes.size(), 8U);
	// The terminator is eight zero bytes, and with no marker nothing else stands in the node's own
	// list.
	EXPECT_EQ(Bytes(bytes.end() - 8, bytes.end()), Bytes(8, 0));

	for (uint32 version : {13U, 14U})
	{
		uint32 size = (uint32) bytes.size() - ((version == 13) ? 8 : 0);
		// Starts after the three type words, 12 bytes, which Unpack expects to be behind it
		// already. For version 13 the closing list is cut off as well.
		Unpacker data(bytes.data() + 12, size - 12, kPackNativeOrder, version);
		RevolutionGeometry read;
		read.Unpack(data, 0);
		EXPECT_EQ(data.GetResult(), kEngineOkay) << version;
		// Nothing may be left over: reading the list for version 13 would run past the end, and
		// skipping it for version 14 would leave 8 bytes.
		EXPECT_EQ(data.GetRemainingSize(), 0U) << version;
	}
}

TEST(PrimitiveGeometryTest, WorldWithAnUnknownShapeLoadsEverythingElse)
{
	std::string folder = KzTest::MakeTemporaryFolder("primitives");
	ASSERT_FALSE(folder.empty());
	std::filesystem::create_directories(folder + "/Data/Worlds");
	std::string previousFolder = std::filesystem::current_path().string();
	// The world is saved and loaded by paths relative to the current folder, so the test moves
	// into its own and remembers the way back.
	ASSERT_EQ(chdir(folder.c_str()), 0);
	// The managers are created in this order and deleted in reverse at the end.
	ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
	ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
	ASSERT_EQ(WorldMgr::New(), kEngineOkay);

	// root -- box, unknown shape (with a marker of its own), sphere, path marker
	{
		// The tree lives in a block of its own and is destroyed before loading, so the nodes found
		// later can come only from the file.
		InfiniteZone root;
		ZoneObject *zoneObject = new InfiniteZoneObject;
		root.SetObject(zoneObject);
		zoneObject->Release();
		BoxGeometry *box = new BoxGeometry(Vector3D(1.0F, 2.0F, 3.0F));
		box->SetNodeName("box");
		root.AppendSubnode(box);
		UnknownShape *unknown = new UnknownShape;
		// The marker below the unknown shape shows that the loader passes over the whole subtree
		// and picks up again at the sphere.
		unknown->AppendSubnode(new PathMarker(Vector3D(0.0F, 0.0F, 1.0F)));
		root.AppendSubnode(unknown);
		SphereGeometry *sphere = new SphereGeometry(Vector3D(1.0F, 1.0F, 1.0F));
		sphere->SetNodePosition(Point3D(5.0F, 0.0F, 0.0F));
		root.AppendSubnode(sphere);
		root.AppendSubnode(new PathMarker(Vector3D(0.0F, 0.0F, 1.0F)));
		ASSERT_EQ(root.SaveTree("Data/Worlds/shapes.wld", 0), kEngineOkay);
	}

	// The world goes by its bare name here, where saving used the full path with folder and
	// extension.
	ASSERT_EQ(TheWorldMgr->LoadWorld("shapes"), kEngineOkay);
	Zone *root = TheWorldMgr->GetWorld()->GetRootNode();
	std::vector<const Node *> nodes;
	for (const Node *node = root->GetFirstSubnode(); node; node = node->Next())
	{
		nodes.push_back(node);
	}

	// Four nodes were saved below the root and three come back: the unknown shape is gone, and its
	// marker has not moved up to the root.
	ASSERT_EQ(nodes.size(), 3U);
	const BoxGeometry *box = static_cast<const BoxGeometry *>(nodes[0]);
	ASSERT_EQ(box->GetNodeType(), kNodeGeometry);
	EXPECT_STREQ(box->GetNodeName(), "box");
	EXPECT_EQ(box->GetPrimitiveType(), kPrimitiveBox);
	// Four sides and two ends with four vertices each make 24; the object must have been read and
	// not just its type.
	EXPECT_EQ(box->GetPrimitiveObject()->GetGeometryLevel(0)->GetVertexCount(), 4 * 4 + 2 * 4);
	const SphereGeometry *sphere = static_cast<const SphereGeometry *>(nodes[1]);
	EXPECT_EQ(sphere->GetPrimitiveType(), kPrimitiveSphere);
	ASSERT_TRUE(sphere->GetBoundingSphere());
	// The sphere's centre follows the node's position, so the position was read and the bounds
	// were updated on loading.
	EXPECT_EQ(sphere->GetBoundingSphere()->center, Point3D(5.0F, 0.0F, 0.0F));
	EXPECT_EQ(nodes[2]->GetNodeType(), kNodeMarker);

	// The world is unloaded while the managers its nodes may rely on still exist.
	TheWorldMgr->UnloadWorld();
	WorldMgr::Delete();
	Manager<ResourceMgr>::Delete();
	Manager<Engine>::Delete();
	// Leaves the temporary folder before it is removed.
	EXPECT_EQ(chdir(previousFolder.c_str()), 0);
	std::error_code code;
	// The error code form does not throw for a file system error, so a folder that cannot be
	// removed does not fail the test.
	std::filesystem::remove_all(folder, code);
}
