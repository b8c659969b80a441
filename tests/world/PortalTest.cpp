/*
 * Exercises portals in three settings: as nodes in a tree, as the shared objects that hold their
 * shape and options, and as packed data. The node tests build small trees, run Update or
 * Preprocess, and then look at world geometry, zone lists and remote transforms. The packing tests
 * write an object or a tree, rebuild it through the object factory or the tree reader, and compare
 * the fields in both byte orders. PortalTest keeps a WorldMgr alive around each of its tests
 * because the factory depends on it. The texture test runs on the display fixture instead.
 */
#include "world/Portal.h"
#include "support/ObjectPointer.h"

#include "graphics/DisplayFixture.h"
#include "graphics/Texture.h"
#include "math/MathExpect.h"
#include "PackedTree.h"
#include "support/PackedStream.h"
#include "texture/TextureFile.h"
#include "world/NodeTree.h"
#include "world/WorldMgr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace Kz;
using KzTest::Near;
using KzTest::PackedStream;
using KzTest::PackMemoryForm;
using KzTest::PreOrder;
using KzTest::Reversed;

namespace
{
	typedef KzTest::TreeBytes Bytes;

	// Gives the object up through ReleaseObject instead of plain delete when the pointer goes out
	// of scope.
	typedef std::unique_ptr<PortalObject, KzTest::ReleaseObject> PortalObjectPointer;

	// The world manager's object factory builds portal objects while it exists.
	class PortalTest : public testing::Test
	{
		protected:

			void SetUp(void) override
			{
				// A fatal failure here makes the framework skip the test body, so no test runs
				// without its factory.
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				WorldMgr::Delete();
			}
	};

	// What an object writes, type data first, read back through the world manager's object factory.
	PortalObjectPointer ReadBack(const PortalObject *object, bool foreign)
	{
		// A packer without a buffer just counts. The second pass must make the same calls in the
		// same order, or the buffer would not fit what is written.
		Packer measure;
		object->PackType(measure);
		object->Pack(measure, 0);
		Bytes bytes(measure.GetSize());
		Packer packer(bytes.data(), (uint32) bytes.size());
		object->PackType(packer);
		object->Pack(packer, 0);
		if (foreign)
		{
			bytes = Reversed(bytes);
		}

		// The marker has to be reversed together with the data, since it is what tells the reader
		// to swap words.
		int32 marker = (foreign) ? (int32) ReverseBytes((uint32) kPackNativeOrder) : kPackNativeOrder;
		Unpacker data(bytes.data(), (uint32) bytes.size(), marker, 0);
		// When nothing can be built the pointer is null and is returned as it is, so callers
		// assert on it before use.
		PortalObjectPointer read(static_cast<PortalObject *>(Object::Construct(data)));
		if (read)
		{
			// Two type words come first, the object type and the portal type. Construct leaves the
			// cursor one word short of the chunk lists, so that word is stepped over before
			// Unpack.
			data.Skip(4);
			read->Unpack(data, 0);
			EXPECT_EQ(data.GetResult(), kEngineOkay);
			// Anything left over would mean that the writer and the reader disagree about the
			// layout.
			EXPECT_EQ(data.GetRemainingSize(), 0U);
		}

		return (read);
	}

	// Camera portals render into GL textures, which need the display.
	class CameraPortalTextureTest : public KzTest::DisplayFixture
	{
	};

	// The angle is in radians. A local point is turned about x first and then moved by the
	// position.
	Transform4D MakeTransform(float angle, const Point3D& position)
	{
		Transform4D transform;
		transform.SetRotationAboutX(angle);
		transform.SetTranslation(position);
		return (transform);
	}

}

TEST_F(PortalTest, SizedPortalIsARectangleWithItsSphere)
{
	DirectPortal portal(Vector2D(2.0F, 3.0F));
	const PortalObject *object = portal.GetObject();
	ASSERT_TRUE(object);
	EXPECT_EQ(object->GetPortalType(), kPortalDirect);
	EXPECT_EQ(object->GetObjectSize(nullptr), 0);
	ASSERT_EQ(object->GetVertexCount(), 4);
	// The corners start at the local origin and run counterclockwise in the plane z = 0, seen from
	// positive z.
	const Point3D expect[4] = {{0.0F, 0.0F, 0.0F}, {2.0F, 0.0F, 0.0F}, {2.0F, 3.0F, 0.0F}, {0.0F, 3.0F, 0.0F}};
	for (int32 i = 0; i < 4; i++)
	{
		EXPECT_TRUE(Near(object->GetVertexArray()[i], expect[i])) << i;
	}

	portal.Update();
	const BoundingSphere *sphere = portal.GetBoundingSphere();
	ASSERT_TRUE(sphere);
	EXPECT_TRUE(Near(sphere->center, Point3D(1.0F, 1.5F, 0.0F)));
	// The center is the middle of the rectangle and the radius is its half diagonal: sqrt(1 * 1 +
	// 1.5 * 1.5) = sqrt(3.25).
	EXPECT_FLOAT_EQ(sphere->radius, std::sqrt(3.25F));

	// Two vertices make no polygon: no sphere, so the portal is never seen.
	static_cast<PortalObject *>(portal.GetObject())->SetVertexArray(2, expect);
	// The earlier Update has already produced a sphere, so the node is invalidated to have it
	// worked out again from the new vertices.
	portal.Invalidate();
	portal.Update();
	EXPECT_EQ(portal.GetBoundingSphere(), nullptr);

	// Too many vertices are refused as a whole and the previous two stay. The array holds just
	// four, so the count has to be rejected before anything is copied.
	EXPECT_FALSE(static_cast<PortalObject *>(portal.GetObject())->SetVertexArray(13, expect));
	EXPECT_EQ(portal.GetObject()->GetVertexCount(), 2);
}

TEST_F(PortalTest, EveryKindHasItsZoneConnectorAndTheTransformStep)
{
	// The order matches expectType below, since the two arrays are read with the same index. The
	// camera portal stays at index 2 for the casts after the loop.
	std::unique_ptr<Portal> portals[] =
	{
		std::make_unique<DirectPortal>(Vector2D(1.0F, 1.0F)), std::make_unique<RemotePortal>(Vector2D(1.0F, 1.0F)),
		std::make_unique<CameraPortal>(Vector2D(1.0F, 1.0F), 256, 128), std::make_unique<OcclusionPortal>(Vector2D(1.0F, 1.0F))
	};

	const uint32 expectType[4] = {kPortalDirect, kPortalRemote, kPortalCamera, kPortalOcclusion};
	for (int k = 0; k < 4; k++)
	{
		Portal *portal = portals[k].get();
		EXPECT_EQ(portal->GetNodeType(), kNodePortal);
		EXPECT_EQ(portal->GetPortalType(), expectType[k]);
		ASSERT_TRUE(portal->GetObject());
		EXPECT_EQ(portal->GetObject()->GetPortalType(), expectType[k]);
		EXPECT_TRUE(portal->GetUpdateMask() & UpdateTree::kUpdatePostTransform1);

		const Connector *connector = portal->GetFirstConnector();
		ASSERT_TRUE(connector);
		EXPECT_EQ(connector->GetConnectorKey(), (uint32) 'ZONE');
		EXPECT_EQ(connector->GetRequiredNodeType(), kNodeZone);
		EXPECT_EQ(connector->GetConnectorFlags(), (uint32) Connector::kConnectorMember);
		// The zone connector is the sole one, so a second would fail here.
		EXPECT_EQ(connector->Next(), nullptr);
	}

	// The size given to the node's constructor ends up in its object. Unequal width and height
	// would show a swap.
	EXPECT_EQ(static_cast<const CameraPortalObject *>(portals[2]->GetObject())->GetRenderWidth(), 256);
	EXPECT_EQ(static_cast<const CameraPortalObject *>(portals[2]->GetObject())->GetRenderHeight(), 128);
}

TEST_F(PortalTest, WorldPlaneAndPolygonFollowTheTransform)
{
	// Tilted a quarter turn about x and moved: local y goes to world z, local z to world -y.
	Node root;
	// The turn takes local (x, y, z) to (x, -z, y) before the translation is added.
	root.SetNodeTransform(MakeTransform(K::pi_over_2, Point3D(5.0F, 6.0F, 7.0F)));
	DirectPortal *portal = new DirectPortal(Vector2D(2.0F, 3.0F));
	root.AppendSubnode(portal);
	root.Update();

	// The normal is the local z axis turned to (0, -1, 0), and w is minus its dot product with the
	// portal's origin: -(-1 * 6) = 6.
	EXPECT_TRUE(Near(portal->GetWorldPlane(), Vector4D(0.0F, -1.0F, 0.0F, 6.0F)));
	EXPECT_TRUE(Near(portal->GetWorldVertexArray()[0], Point3D(5.0F, 6.0F, 7.0F)));
	// Corner (2, 3, 0) turns to (2, 0, 3), and adding (5, 6, 7) gives (7, 6, 10).
	EXPECT_TRUE(Near(portal->GetWorldVertexArray()[2], Point3D(7.0F, 6.0F, 10.0F)));

	// The plane's value at a world point is the point's local z.
	Point3D local(0.5F, 0.25F, 4.0F);
	// The point lands at (5.5, 2, 7.25), where the plane gives -2 + 6 = 4, its local z.
	Point3D world = portal->GetWorldTransform() * local;
	const Vector4D& plane = portal->GetWorldPlane();
	EXPECT_NEAR(plane.x * world.x + plane.y * world.y + plane.z * world.z + plane.w, 4.0F, 1.0e-5F);

	ASSERT_TRUE(portal->GetBoundingSphere());
	// The sphere is in world space too: the local center (1, 1.5, 0) turns to (1, 0, 1.5) and
	// moves to (6, 6, 8.5).
	EXPECT_TRUE(Near(portal->GetBoundingSphere()->center, Point3D(6.0F, 6.0F, 8.5F)));
}

TEST_F(PortalTest, PortalsJoinTheListOfTheirKindInTheirZone)
{
	InfiniteZone root;
	DirectPortal *direct = new DirectPortal(Vector2D(1.0F, 1.0F));
	OcclusionPortal *occluder = new OcclusionPortal(Vector2D(1.0F, 1.0F));
	RemotePortal *remote = new RemotePortal(Vector2D(1.0F, 1.0F));
	root.AppendSubnode(direct);
	root.AppendSubnode(occluder);
	root.AppendSubnode(remote);
	// The zone's lists are looked at after Preprocess, once the subnodes are in place.
	root.Preprocess();

	// Direct and remote portals share one list in the order they were appended, while occlusion
	// portals go to a list of their own.
	ASSERT_EQ(root.GetPortalList()->GetElementCount(), 2);
	EXPECT_EQ(root.GetPortalList()->First()->GetNode(), direct);
	EXPECT_EQ(root.GetPortalList()->Last()->GetNode(), remote);
	ASSERT_EQ(root.GetOcclusionPortalList()->GetElementCount(), 1);
	EXPECT_EQ(root.GetOcclusionPortalList()->First()->GetNode(), occluder);

	// Leaving the tree takes the portal off the zone's list at once. A detached node no longer
	// belongs to the tree, so the test deletes it.
	direct->Detach();
	EXPECT_EQ(root.GetPortalList()->GetElementCount(), 1);
	delete direct;
	// This one is deleted while still attached, and the destructor must unlink it from the zone's
	// list as well.
	delete occluder;
	EXPECT_TRUE(root.GetOcclusionPortalList()->Empty());
}

TEST_F(PortalTest, RemotePortalMirrorsUnlessItRefractsOrHasALocator)
{
	struct RemoteCase
	{
		uint32		remoteType;
		uint32		locatorType;
		// The expected (2,2) entry of the remote transform, which tells a mirror (-1), an
		// unchanged view (1) and the placed transform (3) apart.
		float		expectZZ;
	};

	const RemoteCase cases[] = {{0, 0, -1.0F}, {kRemoteReflection, 0, -1.0F}, {kRemoteRefraction, 0, 1.0F}, {0, 'LOCA', 3.0F}};
	for (const RemoteCase& c : cases)
	{
		RemotePortal portal(Vector2D(1.0F, 1.0F));
		// A portal that has not been preprocessed has 0 in the corner where an affine transform
		// has 1.
		EXPECT_EQ(portal.GetPreviousRemoteTransform()(3,3), 0.0F);
		RemotePortalObject *object = static_cast<RemotePortalObject *>(portal.GetObject());
		object->SetRemoteType(c.remoteType);
		object->SetLocatorType(c.locatorType);

		// A transform set by a controller stays when a locator places the view.
		Transform4D placed;
		// The scale of 3 is set in each case, so the rows without a locator also show that
		// Preprocess replaces what was there.
		placed.SetScale(3.0F);
		portal.SetRemoteTransform(placed);
		portal.Preprocess();

		const Transform4D& remote = portal.GetRemoteTransform();
		EXPECT_EQ(remote(2,2), c.expectZZ) << c.remoteType;
		// A mirror flips z and leaves x alone, so (0,0) is 1 with and without reflection.
		EXPECT_EQ(remote(0,0), (c.locatorType) ? 3.0F : 1.0F);
	}
}

TEST_F(PortalTest, ObjectsOfEveryKindReadBackInEitherByteOrder)
{
	DirectPortalObject direct(Vector2D(2.0F, 3.0F));
	direct.SetPortalFlags(kPortalLightInhibit | kPortalFogInhibit);
	// Built without a size, this object gets its vertices from SetVertexArray, so a count other
	// than the rectangle's four is packed as well.
	OcclusionPortalObject occluder;
	const Point3D triangle[3] = {{0.0F, 0.0F, 0.0F}, {4.0F, 0.0F, 0.0F}, {0.0F, 5.0F, 0.0F}};
	occluder.SetVertexArray(3, triangle);
	RemotePortalObject remote(Vector2D(1.0F, 1.0F));
	remote.SetRemoteType(kRemoteRefraction);
	remote.SetLocatorType('SPOT');
	// This bias and the camera's 2.25 are exact in binary, which allows comparison with EXPECT_EQ
	// after the round trip.
	remote.SetDetailBias(-1.5F);
	remote.SetPortalFlags(kPortalRecursive);
	CameraPortalObject camera(Vector2D(1.0F, 2.0F), 320, 240);
	camera.SetDetailBias(2.25F);

	for (bool foreign : {false, true})
	{
		SCOPED_TRACE(foreign);
		PortalObjectPointer readDirect = ReadBack(&direct, foreign);
		ASSERT_TRUE(readDirect);
		EXPECT_EQ(readDirect->GetPortalType(), kPortalDirect);
		EXPECT_EQ(readDirect->GetPortalFlags(), kPortalLightInhibit | kPortalFogInhibit);
		ASSERT_EQ(readDirect->GetVertexCount(), 4);
		EXPECT_TRUE(Near(readDirect->GetVertexArray()[2], Point3D(2.0F, 3.0F, 0.0F)));

		PortalObjectPointer readOccluder = ReadBack(&occluder, foreign);
		ASSERT_TRUE(readOccluder);
		EXPECT_EQ(readOccluder->GetPortalType(), kPortalOcclusion);
		ASSERT_EQ(readOccluder->GetVertexCount(), 3);
		EXPECT_TRUE(Near(readOccluder->GetVertexArray()[2], Point3D(0.0F, 5.0F, 0.0F)));

		PortalObjectPointer readRemote = ReadBack(&remote, foreign);
		ASSERT_TRUE(readRemote);
		const RemotePortalObject *r = static_cast<const RemotePortalObject *>(readRemote.get());
		EXPECT_EQ(r->GetRemoteType(), kRemoteRefraction);
		EXPECT_EQ(r->GetLocatorType(), (uint32) 'SPOT');
		EXPECT_EQ(r->GetDetailBias(), -1.5F);
		EXPECT_EQ(r->GetPortalFlags(), kPortalRecursive);

		PortalObjectPointer readCamera = ReadBack(&camera, foreign);
		ASSERT_TRUE(readCamera);
		const CameraPortalObject *c = static_cast<const CameraPortalObject *>(readCamera.get());
		EXPECT_EQ(c->GetRenderWidth(), 320);
		EXPECT_EQ(c->GetRenderHeight(), 240);
		EXPECT_EQ(c->GetDetailBias(), 2.25F);
		EXPECT_EQ(c->GetVertexCount(), 4);
	}
}

TEST_F(PortalTest, CameraObjectListsAreLaidOutAndReadToTheirTerminator)
{
	for (bool foreign : {false, true})
	{
		SCOPED_TRACE(foreign);
		PackedStream stream(foreign);
		stream.Word(kObjectPortal).Word(kPortalCamera);
		// The 'VERT' chunk holds a count word and three vertices of 12 bytes, 4 + 36 in all.
		stream.Chunk('DATA', 4).Word(kPortalShadowMapInhibit).Chunk('VERT', 4 + 36).Word(3);
		stream.Float(0.0F).Float(0.0F).Float(0.0F).Float(1.0F).Float(0.0F).Float(0.0F).Float(0.0F).Float(1.0F).Float(0.0F);
		// An unknown chunk ahead of the terminator must be skipped without ending the list.
		stream.Chunk('XTRA', 4).Word(1).Terminator();
		// The camera's own chunks form a second list after the common portal list, each closed by
		// its own terminator.
		stream.Chunk('VPRT', 8).Word(64).Word(32).Chunk('BIAS', 4).Float(0.5F).Terminator();
		// This word lies beyond the object. It must be the 4 bytes still unread at the end, since
		// a reader that goes too far would take it.
		stream.Word('NEXT');

		Unpacker data = stream.Read();
		PortalObjectPointer object(static_cast<PortalObject *>(Object::Construct(data)));
		ASSERT_TRUE(object);
		data.Skip(4);
		object->Unpack(data, 0);
		EXPECT_EQ(data.GetResult(), kEngineOkay);
		EXPECT_EQ(data.GetRemainingSize(), 4U) << "the reader stops at the terminator of its list";

		const CameraPortalObject *camera = static_cast<const CameraPortalObject *>(object.get());
		EXPECT_EQ(camera->GetPortalFlags(), kPortalShadowMapInhibit);
		EXPECT_EQ(camera->GetVertexCount(), 3);
		EXPECT_EQ(camera->GetRenderWidth(), 64);
		EXPECT_EQ(camera->GetRenderHeight(), 32);
		EXPECT_EQ(camera->GetDetailBias(), 0.5F);
	}

	// Unknown portal types build nothing, as objects and as nodes.
	PackedStream unknown;
	unknown.Word(kObjectPortal).Word('XXXX');
	Unpacker objectData = unknown.Read();
	EXPECT_EQ(Object::Construct(objectData), nullptr);
	// Constructing moves a reader's cursor, so the node attempt gets a reader of its own.
	Unpacker nodeData = unknown.Read();
	EXPECT_EQ(Node::Create(nodeData), nullptr);
}

TEST_F(PortalTest, VertexCountsBeyondTheBuffersAreRefused)
{
	// The counts are the 13 that SetVertexArray also refuses, a negative one that packs as a huge
	// unsigned word, and one far beyond the data.
	for (int32 count : {13, -1, 1000000})
	{
		PackedStream stream;
		// The chunk really holds 13 vertices, so with a count of 13 the refusal must come from the
		// limit and not from running out of data.
		stream.Word(kObjectPortal).Word(kPortalDirect).Chunk('VERT', 4 + 12 * 13).Word((uint32) count);
		for (int32 i = 0; i < 13 * 3; i++)
		{
			stream.Float(1.0F);
		}

		stream.Terminator();
		Unpacker data = stream.Read();
		PortalObjectPointer object(static_cast<PortalObject *>(Object::Construct(data)));
		ASSERT_TRUE(object);
		data.Skip(4);
		object->Unpack(data, 0);
		EXPECT_EQ(data.GetResult(), kPackDataInvalid) << count;
		// The count must stay 0 after a refusal, so that nobody walks vertices that were not read.
		EXPECT_EQ(object->GetVertexCount(), 0) << count;
	}
}

TEST_F(PortalTest, TreeKeepsPortalsTheirZonesAndRemoteTransformsInEitherByteOrder)
{
	InfiniteZone root;
	BoxZone *room = new BoxZone(Vector3D(4.0F, 4.0F, 4.0F));
	DirectPortal *door = new DirectPortal(Vector2D(1.0F, 2.0F));
	RemotePortal *mirror = new RemotePortal(Vector2D(3.0F, 1.0F));
	CameraPortal *screen = new CameraPortal(Vector2D(1.0F, 1.0F), 128, 64);
	root.AppendSubnode(room);
	root.AppendSubnode(door);
	room->AppendSubnode(mirror);
	room->AppendSubnode(screen);
	door->SetConnectedZone(room);
	// This connection leads back up to the root and the door's leads to a sibling, so links are
	// tested in both directions of the tree.
	mirror->SetConnectedZone(&root);
	Transform4D remote = MakeTransform(0.25F, Point3D(1.0F, 2.0F, 3.0F));
	mirror->SetRemoteTransform(remote);

	Bytes data = PackMemoryForm(&root);
	for (bool foreign : {false, true})
	{
		SCOPED_TRACE(foreign);
		std::unique_ptr<Node> read = KzTest::ReadMemoryForm(data, foreign);
		ASSERT_TRUE(read);
		// Children come before later siblings: root, room, mirror, screen, door. The door is last
		// although it was appended before the room got its subnodes.
		std::vector<Node *> nodes = PreOrder(read.get());
		ASSERT_EQ(nodes.size(), 5U);
		// The static casts below rely on these types, so the check ends the test if one is wrong.
		for (int i : {2, 3, 4})
		{
			ASSERT_EQ(nodes[i]->GetNodeType(), kNodePortal) << i;
		}

		Zone *readRoot = static_cast<Zone *>(nodes[0]);
		Zone *readRoom = static_cast<Zone *>(nodes[1]);
		RemotePortal *readMirror = static_cast<RemotePortal *>(nodes[2]);
		CameraPortal *readScreen = static_cast<CameraPortal *>(nodes[3]);
		DirectPortal *readDoor = static_cast<DirectPortal *>(nodes[4]);
		EXPECT_EQ(readMirror->GetPortalType(), kPortalRemote);
		EXPECT_EQ(readScreen->GetPortalType(), kPortalCamera);
		EXPECT_EQ(readDoor->GetPortalType(), kPortalDirect);
		EXPECT_EQ(readDoor->GetConnectedZone(), readRoom);
		// The link must lead to the node of the tree just read, not to the original root.
		EXPECT_EQ(readMirror->GetConnectedZone(), readRoot);
		// The screen was not connected before packing, and an open connector must read back as
		// null.
		EXPECT_EQ(readScreen->GetConnectedZone(), nullptr);
		EXPECT_TRUE(Near(readMirror->GetRemoteTransform(), remote));
		ASSERT_TRUE(readScreen->GetObject());
		EXPECT_EQ(static_cast<const CameraPortalObject *>(readScreen->GetObject())->GetRenderWidth(), 128);
		ASSERT_TRUE(readDoor->GetObject());
		EXPECT_EQ(readDoor->GetObject()->GetVertexCount(), 4);
	}

	KzTest::ExpectDamageHandled(data, {0U, 0xFFFFFFFFU, 13U, (uint32) 'OCCL', (uint32) 'PORT'});
}

TEST_F(PortalTest, ZoneConnectorTakesOnlyZones)
{
	InfiniteZone root;
	DirectPortal *door = new DirectPortal(Vector2D(1.0F, 1.0F));
	DirectPortal *other = new DirectPortal(Vector2D(1.0F, 1.0F));
	root.AppendSubnode(door);
	root.AppendSubnode(other);

	// Set directly, a connector takes any node; the portal still names no zone through it.
	door->SetConnectedNode('ZONE', other);
	EXPECT_EQ(door->GetConnectedZone(), nullptr);

	Bytes data = PackMemoryForm(&root);
	std::unique_ptr<Node> read(Node::UnpackTree(data.data(), (uint32) data.size(), 0));
	ASSERT_TRUE(read);
	// The writer kept the link, or reading dropped it; either way the connector, which requires a
	// zone, comes back empty instead of naming a portal.
	EXPECT_EQ(read->GetFirstSubnode()->GetConnectedNode('ZONE'), nullptr);
}

TEST_F(PortalTest, CopiesKeepKindAndObjectButNotConnections)
{
	InfiniteZone root;
	CameraPortal *screen = new CameraPortal(Vector2D(1.0F, 1.0F), 16, 16);
	root.AppendSubnode(screen);
	screen->SetConnectedZone(&root);
	// A lambda without captures converts to the plain function pointer that SetSizeProc takes.
	auto proc = [](int32, int32, void *) {};
	screen->SetSizeProc(proc, &root);

	std::unique_ptr<Node> copy(screen->Replicate());
	CameraPortal *copied = static_cast<CameraPortal *>(copy.get());
	EXPECT_EQ(copied->GetPortalType(), kPortalCamera);
	// The copy shares the same object pointer; the object is not duplicated, so changing it
	// through one node would show in both.
	EXPECT_EQ(copied->GetObject(), screen->GetObject());
	EXPECT_EQ(copied->GetConnectedZone(), nullptr);
	// The size callback and its cookie belong to the original node and are not carried over.
	EXPECT_EQ(copied->GetSizeProc(), nullptr);
	EXPECT_EQ(copied->GetSizeCookie(), nullptr);
}

TEST_F(PortalTest, SettingsEditTheFlagsTheTargetAndTheBias)
{
	DirectPortalObject direct(Vector2D(1.0F, 1.0F));
	EXPECT_EQ(direct.GetCategoryCount(), 1);
	const char *title = nullptr;
	EXPECT_EQ(direct.GetCategoryType(0, &title), (Type) kPortalDirect);
	ASSERT_EQ(direct.GetCategorySettingCount(kPortalDirect), 5);

	// Index 0 is the category's own entry and bears its type. The other four are switches, one for
	// each flag.
	const Type directIdentifier[5] = {'DRCT', 'LITE', 'STAT', 'SHAD', 'NFOG'};
	for (int32 i = 0; i < 5; i++)
	{
		std::unique_ptr<Setting> setting(direct.GetCategorySetting(kPortalDirect, i, 0));
		ASSERT_TRUE(setting);
		EXPECT_EQ(setting->GetSettingIdentifier(), directIdentifier[i]);
		if (i > 0)
		{
			static_cast<BooleanSetting *>(setting.get())->SetBooleanValue(true);
			direct.SetCategorySetting(kPortalDirect, setting.get());
			// The switches set the low bits in order and earlier ones stay on: after i = 3 the
			// flags are (1 << 3) - 1 = 7.
			EXPECT_EQ(direct.GetPortalFlags(), (1U << i) - 1) << i;
		}
	}

	// Switching off the third flag must leave the three others as they were.
	std::unique_ptr<Setting> shadow(direct.GetCategorySetting(kPortalDirect, 3, 0));
	static_cast<BooleanSetting *>(shadow.get())->SetBooleanValue(false);
	direct.SetCategorySetting(kPortalDirect, shadow.get());
	EXPECT_EQ(direct.GetPortalFlags(), kPortalLightInhibit | kPortalStaticLightInhibit | kPortalFogInhibit);
	// One index past the last setting gives null, which is how the list ends.
	EXPECT_FALSE(std::unique_ptr<Setting>(direct.GetCategorySetting(kPortalDirect, 5, 0)));

	RemotePortalObject remote(Vector2D(1.0F, 1.0F));
	ASSERT_EQ(remote.GetCategorySettingCount(kPortalRemote), 8);
	const Type remoteIdentifier[8] = {'REMO', 'NSKY', 'RLIT', 'OBLQ', 'RCUR', 'BUFF', 'LOCA', 'BIAS'};
	const uint32 remoteFlag[5] = {0, kPortalSkyboxInhibit, kPortalAllowRemoteLight, kPortalObliqueFrustum, kPortalRecursive};
	for (int32 i = 0; i < 8; i++)
	{
		std::unique_ptr<Setting> setting(remote.GetCategorySetting(kPortalRemote, i, 0));
		ASSERT_TRUE(setting);
		EXPECT_EQ(setting->GetSettingIdentifier(), remoteIdentifier[i]);
		// Indices 1 to 4 are switches. Index 5 is a menu, 6 and 7 are text fields, and casting
		// those to BooleanSetting would be wrong.
		if ((i >= 1) && (i <= 4))
		{
			static_cast<BooleanSetting *>(setting.get())->SetBooleanValue(true);
			remote.SetCategorySetting(kPortalRemote, setting.get());
			EXPECT_TRUE(remote.GetPortalFlags() & remoteFlag[i]) << i;
		}
	}

	// The menu maps its items to the remote types, and back.
	std::unique_ptr<Setting> buffer(remote.GetCategorySetting(kPortalRemote, 5, 0));
	// Ending on 0 shows that the selection can also go back after another item was chosen.
	for (int32 item : {1, 2, 0})
	{
		static_cast<MenuSetting *>(buffer.get())->SetMenuSelection(item);
		remote.SetCategorySetting(kPortalRemote, buffer.get());
		// A new setting is requested from the object, because the one just edited would show its
		// own selection whatever the object had stored.
		std::unique_ptr<Setting> shown(remote.GetCategorySetting(kPortalRemote, 5, 0));
		EXPECT_EQ(static_cast<MenuSetting *>(shown.get())->GetMenuSelection(), item);
	}

	remote.SetRemoteType(kRemoteReflection);
	remote.SetLocatorType('LOCA');
	remote.SetDetailBias(1.5F);
	std::unique_ptr<Setting> locator(remote.GetCategorySetting(kPortalRemote, 6, 0));
	// The four-character locator code is shown and edited as its four letters.
	EXPECT_STREQ(static_cast<TextSetting *>(locator.get())->GetText(), "LOCA");
	std::unique_ptr<Setting> bias(remote.GetCategorySetting(kPortalRemote, 7, 0));
	// The text is parsed back before comparing, so the number of decimals shown does not matter.
	EXPECT_FLOAT_EQ(Text::StringToFloat(static_cast<TextSetting *>(bias.get())->GetText()), 1.5F);
	EXPECT_EQ(static_cast<MenuSetting *>(std::unique_ptr<Setting>(remote.GetCategorySetting(kPortalRemote, 5, 0)).get())->GetMenuSelection(), 1);

	static_cast<TextSetting *>(locator.get())->SetText("SPOT");
	remote.SetCategorySetting(kPortalRemote, locator.get());
	EXPECT_EQ(remote.GetLocatorType(), (uint32) 'SPOT');
	static_cast<TextSetting *>(bias.get())->SetText("-2.5");
	remote.SetCategorySetting(kPortalRemote, bias.get());
	EXPECT_EQ(remote.GetDetailBias(), -2.5F);

	// The other kinds have no settings of their own.
	CameraPortalObject camera(Vector2D(1.0F, 1.0F), 8, 8);
	EXPECT_EQ(camera.GetCategorySettingCount(kPortalRemote), 0);
}

TEST_F(CameraPortalTextureTest, CameraPortalHoldsOneReferenceOnItsTargetTexture)
{
	TextureHeader header = KzTest::MakeHeader('2D2D', 'RGBA', 2, 2, 1);
	// Two by two pixels of four bytes make 16.
	uint8 image[16] = {};
	// Get hands the test one reference, which counts in each total below and is given back on the
	// last line.
	Texture *texture = Texture::Get(&header, image);
	ASSERT_NE(texture, nullptr);

	{
		CameraPortal screen(Vector2D(1.0F, 1.0F), 2, 2);
		screen.SetTargetTexture(texture);
		// Setting the same texture again must not add a reference: the 2 expected below are the
		// test's and the portal's.
		screen.SetTargetTexture(texture);
		EXPECT_EQ(screen.GetTargetTexture(), texture);
		EXPECT_EQ(texture->GetReferenceCount(), 2);

		// The copy starts without a target, so neither making nor destroying it changes the count.
		std::unique_ptr<Node> copy(screen.Replicate());
		EXPECT_EQ(static_cast<CameraPortal *>(copy.get())->GetTargetTexture(), nullptr);
		EXPECT_EQ(texture->GetReferenceCount(), 2);

		// Clearing the target gives the portal's reference back at once, without waiting for the
		// destructor.
		screen.SetTargetTexture(nullptr);
		EXPECT_EQ(texture->GetReferenceCount(), 1);
		screen.SetTargetTexture(texture);
		EXPECT_EQ(texture->GetReferenceCount(), 2);
	}

	// The portal lets go of its texture when it dies.
	EXPECT_EQ(texture->GetReferenceCount(), 1);
	// The portal has died with the inner scope, so this gives up the last reference.
	texture->Release();
}
