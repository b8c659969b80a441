#include "world/Zone.h"

#include "core/Engine.h"
#include "math/MathExpect.h"
#include "PackedTree.h"
#include "support/PackedStream.h"
#include "world/Manipulator.h"
#include "world/Marker.h"
#include "world/NodeTree.h"
#include "world/Portal.h"
#include "world/Region.h"
#include "world/Space.h"
#include "world/WorldMgr.h"

#include <gtest/gtest.h>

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

	// Physics nodes are not built by the engine yet: plain nodes of their type stand in for them.
	Node *BuildServiceNode(Unpacker& data, uint32)
	{
		Type type = data.PeekType();
		return ((type == 'PHYS') ? new Node(type) : nullptr);
	}

	const Vector3D kUnitBox(1.0F, 1.0F, 1.0F);

	// Objects of any kind for the auxiliary object.
	class NoteObject : public Object
	{
		public:

			int32	note = 0;

			NoteObject() : Object('NOTE')
			{
			}

			void Pack(Packer& data, uint32) const override
			{
				data << ChunkHeader{'NOTE', 4} << note << TerminatorChunk;
			}

			void Unpack(Unpacker& data, uint32 unpackFlags) override
			{
				UnpackChunkList(this, &NoteObject::UnpackChunk, data, unpackFlags);
			}

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
			{
				if (chunk->chunkType != 'NOTE')
				{
					return (false);
				}

				data >> note;
				return (true);
			}
	};

	Object *BuildNoteObject(Unpacker& data, uint32)
	{
		return ((data.PeekType() == 'NOTE') ? new NoteObject : nullptr);
	}

	// A world's root: an infinite zone with its object and an auxiliary object holding the note.
	void SetUpWorldRoot(InfiniteZone *root, int32 note)
	{
		ZoneObject *rootObject = new InfiniteZoneObject;
		root->SetObject(rootObject);
		rootObject->Release();
		NoteObject *auxiliary = new NoteObject;
		auxiliary->note = note;
		root->SetAuxiliaryObject(auxiliary);
		auxiliary->Release();
	}

	// The world manager reads zone objects; the test kinds fill in the nodes a zone connects to.
	class ZoneTest : public testing::Test
	{
		protected:

			Constructor<Node>		nodeConstructor{&BuildServiceNode};
			Constructor<Object>		objectConstructor{&BuildNoteObject};

			void SetUp(void) override
			{
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);
				Constructable<Node>::constructorList.Append(&nodeConstructor);
				Constructable<Object>::constructorList.Append(&objectConstructor);
			}

			void TearDown(void) override
			{
				Constructable<Object>::constructorList.Remove(&objectConstructor);
				Constructable<Node>::constructorList.Remove(&nodeConstructor);
				WorldMgr::Delete();
			}
	};

	Transform4D MakeTransform(float angle, const Point3D& position)
	{
		Transform4D transform;
		transform.SetRotationAboutZ(angle);
		transform.SetTranslation(position);
		return (transform);
	}

	Region *MakeHalfSpace(const Vector4D& plane)
	{
		Region *region = new Region;
		region->AddPlane(plane);
		return (region);
	}

	ZoneObject *MakeZoneObject(uint32 flags, const ColorRGBA& color)
	{
		BoxZoneObject *object = new BoxZoneObject(Vector3D(1.0F, 1.0F, 1.0F));
		object->SetZoneFlags(flags);
		object->SetAmbientColor(color);
		return (object);
	}

}

TEST_F(ZoneTest, EveryKindHasItsConnectorsInOrderAndTheTransformStep)
{
	const uint32 expectKey[4] = {'ACST', 'AMBT', 'FOG ', 'PHYS'};
	const uint32 expectType[4] = {'SPAC', 'SPAC', 'SPAC', 'PHYS'};
	const uint32 expectSubtype[4] = {'ACST', 'AMBT', 'FOG ', ~0U};

	std::unique_ptr<Zone> zones[] =
	{
		std::make_unique<InfiniteZone>(), std::make_unique<BoxZone>(Vector3D(1.0F, 2.0F, 3.0F)),
		std::make_unique<CylinderZone>(Vector2D(1.0F, 2.0F), 3.0F), std::make_unique<DomeZone>(Vector3D(1.0F, 2.0F, 3.0F)),
		std::make_unique<PolygonZone>(Vector2D(1.0F, 2.0F), 3.0F)
	};

	const uint32 expectZoneType[5] = {kZoneInfinite, kZoneBox, kZoneCylinder, kZoneDome, kZonePolygon};
	for (int k = 0; k < 5; k++)
	{
		Zone *zone = zones[k].get();
		EXPECT_EQ(zone->GetNodeType(), kNodeZone);
		EXPECT_EQ(zone->GetZoneType(), expectZoneType[k]);
		EXPECT_TRUE(zone->GetUpdateMask() & UpdateTree::kUpdatePostTransform1);
		EXPECT_EQ(zone->GetResolvedZone(), zone);
		EXPECT_EQ(zone->GetTraversalMark(), 0U);

		// Every shaped kind made its object of its own type; the infinite zone waits for one.
		ZoneObject *object = zone->GetObject();
		EXPECT_EQ(object == nullptr, k == 0);
		if (object)
		{
			EXPECT_EQ(object->GetZoneType(), expectZoneType[k]);
			EXPECT_EQ(object->GetReferenceCount(), 1);
		}

		const Connector *connector = zone->GetFirstConnector();
		for (int i = 0; i < 4; i++)
		{
			ASSERT_TRUE(connector);
			EXPECT_EQ(connector->GetConnectorKey(), expectKey[i]);
			EXPECT_EQ(connector->GetRequiredNodeType(), expectType[i]);
			EXPECT_EQ(connector->GetRequiredSubtype(), expectSubtype[i]);
			EXPECT_EQ(connector->GetConnectorFlags(), (uint32) Connector::kConnectorMember);
			connector = connector->Next();
		}

		EXPECT_EQ(connector, nullptr);
	}
}

TEST_F(ZoneTest, WorldShapeFollowsTheTransform)
{
	// A quarter turn about z and a move: x goes to y and y to -x.
	Node root;
	root.SetNodeTransform(MakeTransform(K::pi_over_2, Point3D(10.0F, 0.0F, 1.0F)));

	BoxZone *box = new BoxZone(Vector3D(2.0F, 4.0F, 6.0F));
	CylinderZone *cylinder = new CylinderZone(Vector2D(3.0F, 5.0F), 4.0F);
	DomeZone *dome = new DomeZone(Vector3D(2.0F, 7.0F, 3.0F));
	PolygonZone *polygon = new PolygonZone;
	PolygonZoneObject *prism = new PolygonZoneObject;
	const Point3D vertex[4] = {{1.0F, 1.0F, 9.0F}, {5.0F, 1.0F, 0.0F}, {5.0F, 3.0F, 0.0F}, {1.0F, 3.0F, -9.0F}};
	prism->SetVertexArray(4, vertex);
	prism->SetPolygonHeight(2.0F);
	polygon->SetObject(prism);
	prism->Release();

	for (Zone *zone : std::initializer_list<Zone *>{box, cylinder, dome, polygon})
	{
		root.AppendSubnode(zone);
	}

	root.Update();

	EXPECT_TRUE(Near(box->GetWorldCenter(), Point3D(8.0F, 1.0F, 4.0F)));
	EXPECT_TRUE(Near(box->GetWorldAxisArray()[0], Vector3D(0.0F, 1.0F, 0.0F)));
	EXPECT_TRUE(Near(box->GetWorldAxisArray()[1], Vector3D(-2.0F, 0.0F, 0.0F)));
	EXPECT_TRUE(Near(box->GetWorldAxisArray()[2], Vector3D(0.0F, 0.0F, 3.0F)));

	EXPECT_TRUE(Near(cylinder->GetWorldTopCenter(), Point3D(10.0F, 0.0F, 5.0F)));
	EXPECT_FLOAT_EQ(cylinder->GetWorldRadius(), 5.0F);
	EXPECT_FLOAT_EQ(dome->GetWorldRadius(), 7.0F);

	// The vertices' z values play no part: the prism stands on z = 0 up to its height.
	EXPECT_FALSE(polygon->Unbounded());
	EXPECT_TRUE(Near(polygon->GetWorldCenter(), Point3D(8.0F, 3.0F, 2.0F)));
	EXPECT_TRUE(Near(polygon->GetWorldAxisArray()[0], Vector3D(0.0F, 2.0F, 0.0F)));
	EXPECT_TRUE(Near(polygon->GetWorldAxisArray()[1], Vector3D(-1.0F, 0.0F, 0.0F)));
	EXPECT_TRUE(Near(polygon->GetWorldAxisArray()[2], Vector3D(0.0F, 0.0F, 1.0F)));

	// A move of the root reaches the shapes at the next update.
	root.SetNodeTransform(MakeTransform(K::pi_over_2, Point3D(0.0F, 0.0F, 1.0F)));
	root.Invalidate();
	root.Update();
	EXPECT_TRUE(Near(box->GetWorldCenter(), Point3D(-2.0F, 1.0F, 4.0F)));
	EXPECT_TRUE(Near(cylinder->GetWorldTopCenter(), Point3D(0.0F, 0.0F, 5.0F)));
}

TEST_F(ZoneTest, VisibilityUsesTheShapeOfEachKindInBothForms)
{
	struct VisibilityCase
	{
		const char				*label;
		std::function<Zone *()>	make;
		float					lastVisibleLevel;		// the shape reaches up to this z
	};

	// Each zone stands at the origin; the regions are the half spaces z >= level.
	const VisibilityCase cases[] =
	{
		{"box", []() -> Zone * { return (new BoxZone(Vector3D(2.0F, 2.0F, 3.0F))); }, 3.0F},
		{"cylinder", []() -> Zone * { return (new CylinderZone(Vector2D(1.0F, 2.0F), 4.0F)); }, 4.0F},
		{"dome", []() -> Zone * { return (new DomeZone(Vector3D(1.0F, 5.0F, 2.0F))); }, 5.0F},
		{"polygon", []() -> Zone * { return (new PolygonZone(Vector2D(2.0F, 2.0F), 1.5F)); }, 1.5F}
	};

	Manager<Engine>::New();
	for (const VisibilityCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		std::unique_ptr<Zone> zone(c.make());
		zone->Update();

		// The margin leaves room for the SIMD cylinder test, whose axis comes from an approximate square root.
		std::unique_ptr<Region> inside(MakeHalfSpace(Vector4D(0.0F, 0.0F, 1.0F, -(c.lastVisibleLevel - 0.25F))));
		std::unique_ptr<Region> outside(MakeHalfSpace(Vector4D(0.0F, 0.0F, 1.0F, -(c.lastVisibleLevel + 0.25F))));
		for (int pass = 0; pass < 2; pass++)
		{
			// The second pass runs the procedure that preprocessing chose for the processor.
			EXPECT_TRUE(zone->Visible(inside.get()));
			EXPECT_FALSE(zone->Visible(outside.get()));
			zone->Preprocess();
		}
	}

	Manager<Engine>::Delete();

	// A prism without vertices is unbounded sideways, and no region shuts it out.
	std::unique_ptr<PolygonZone> slab(new PolygonZone);
	PolygonZoneObject *empty = new PolygonZoneObject;
	slab->SetObject(empty);
	empty->Release();
	slab->Update();
	std::unique_ptr<Region> far(MakeHalfSpace(Vector4D(1.0F, 0.0F, 0.0F, -1000.0F)));
	EXPECT_TRUE(slab->Unbounded());
	EXPECT_TRUE(slab->Visible(far.get()));

	// An infinite zone keeps the node's test.
	InfiniteZone infinite;
	EXPECT_EQ(infinite.GetVisibilityProc(), Node().GetVisibilityProc());
}

TEST_F(ZoneTest, NodesFindTheirOwningZoneAndZonesKeepTheirMembers)
{
	InfiniteZone *root = new InfiniteZone;
	std::unique_ptr<Node> holder(root);
	Node *group = new Node;
	BoxZone *inner = new BoxZone(Vector3D(4.0F, 4.0F, 4.0F));
	BoxZone *nested = new BoxZone(Vector3D(1.0F, 1.0F, 1.0F));
	Node *leaf = new Node;
	ConnectionMarker *outerMarker = new ConnectionMarker;
	ConnectionMarker *innerMarker = new ConnectionMarker;

	// root -- group -- inner -- nested -- leaf, with a marker below root and one below inner.
	root->AppendSubnode(group);
	root->AppendSubnode(outerMarker);
	group->AppendSubnode(inner);
	inner->AppendSubnode(nested);
	inner->AppendSubnode(innerMarker);
	nested->AppendSubnode(leaf);

	EXPECT_EQ(root->GetOwningZone(), nullptr);
	EXPECT_EQ(group->GetOwningZone(), root);
	EXPECT_EQ(inner->GetOwningZone(), root);
	EXPECT_EQ(nested->GetOwningZone(), inner);
	EXPECT_EQ(leaf->GetOwningZone(), nested);

	root->Preprocess();
	ASSERT_EQ(root->GetSubzoneList()->GetElementCount(), 1);
	EXPECT_EQ(root->GetSubzoneList()->First()->GetNode(), inner);
	ASSERT_EQ(inner->GetSubzoneList()->GetElementCount(), 1);
	EXPECT_EQ(inner->GetSubzoneList()->First()->GetNode(), nested);
	ASSERT_EQ(root->GetMarkerList()->GetElementCount(), 1);
	EXPECT_EQ(root->GetMarkerList()->First()->GetMarker(), outerMarker);
	ASSERT_EQ(inner->GetMarkerList()->GetElementCount(), 1);
	EXPECT_EQ(inner->GetMarkerList()->First()->GetMarker(), innerMarker);

	// A detached zone leaves its super zone's list; moved elsewhere and prepared again, it joins that zone.
	nested->Detach();
	EXPECT_TRUE(inner->GetSubzoneList()->Empty());
	root->AppendSubnode(nested);
	nested->Preprocess();
	EXPECT_EQ(root->GetSubzoneList()->GetElementCount(), 2);

	// A marker that enters another zone leaves the list of the one before.
	innerMarker->EnterZone(root);
	EXPECT_TRUE(inner->GetMarkerList()->Empty());
	EXPECT_EQ(root->GetMarkerList()->GetElementCount(), 2);

	// Members that die leave the lists; a zone that dies takes its own members' links with it.
	delete outerMarker;
	EXPECT_EQ(root->GetMarkerList()->GetElementCount(), 1);
	delete inner;
	EXPECT_EQ(root->GetSubzoneList()->GetElementCount(), 1);
	EXPECT_EQ(root->GetSubzoneList()->First()->GetNode(), nested);
}

TEST_F(ZoneTest, AmbientEnvironmentComesFromTheObjectOrTheAmbientSpace)
{
	InfiniteZone root;
	ZoneObject *rootObject = MakeZoneObject(0, ColorRGBA(0.5F, 0.5F, 0.5F, 1.0F));
	root.SetObject(rootObject);
	rootObject->Release();

	BoxZone *zone = new BoxZone(Vector3D(1.0F, 1.0F, 1.0F));
	root.AppendSubnode(zone);
	// Outside the zone, so that it does not connect itself to the zone as it is prepared.
	AmbientSpace *space = new AmbientSpace(kUnitBox, 8, 8, 8, "");
	space->SetNodePosition(Point3D(1.0F, 2.0F, 3.0F));
	const Object *spaceObject = space->GetObject();
	root.AppendSubnode(space);

	root.Preprocess();
	const AmbientEnvironment *ambient = zone->GetAmbientEnvironment();
	EXPECT_EQ(ambient->ambientMode, kAmbientColor);
	EXPECT_EQ(ambient->ambientColor[0], &zone->GetObject()->GetAmbientColor());
	EXPECT_EQ(ambient->ambientSpaceObject, nullptr);
	EXPECT_EQ(ambient->ambientSpaceTransform, nullptr);

	// With a space connected before preprocessing, the zone takes its ambient light from it.
	ASSERT_TRUE(zone->SetConnectedNode(kZoneConnectorAmbient, space));
	root.Preprocess();
	EXPECT_EQ(ambient->ambientMode, kAmbientSpace);
	EXPECT_EQ(ambient->ambientSpaceObject, spaceObject);
	EXPECT_EQ(ambient->ambientSpaceTransform, &space->GetWorldTransform());

	// Disconnecting clears the space but leaves the mode to the next preprocessing.
	zone->SetAmbientSpaceConnector(nullptr);
	EXPECT_EQ(zone->GetConnectedNode(kZoneConnectorAmbient), nullptr);
	EXPECT_EQ(ambient->ambientSpaceObject, nullptr);
	EXPECT_EQ(ambient->ambientSpaceTransform, nullptr);
	EXPECT_EQ(ambient->ambientMode, kAmbientSpace);

	zone->SetAmbientSpaceConnector(space);
	EXPECT_EQ(ambient->ambientSpaceObject, spaceObject);

	// A space that dies resets the connector like any link.
	delete space;
	EXPECT_EQ(zone->GetConnectedNode(kZoneConnectorAmbient), nullptr);
}

TEST_F(ZoneTest, TransitionsBlendTheNeighboursThroughExactlyTwoDirectPortals)
{
	struct TransitionCase
	{
		const char		*label;
		int				directCount;		// direct portals to A, then B, then the owning zone
		bool			ambientSpace;
		int32			expectMode;
	};

	const TransitionCase cases[] =
	{
		{"none", 0, false, kAmbientColor}, {"one", 1, false, kAmbientColor}, {"two", 2, false, kAmbientTransition},
		{"two and a space", 2, true, kAmbientSpace}, {"three", 3, false, kAmbientColor}
	};

	for (const TransitionCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		InfiniteZone root;
		ZoneObject *rootObject = MakeZoneObject(0, ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));
		root.SetObject(rootObject);
		rootObject->Release();

		BoxZone *a = new BoxZone;
		BoxZone *b = new BoxZone;
		BoxZone *transition = new BoxZone;
		ZoneObject *objects[3] = {MakeZoneObject(0, ColorRGBA(1.0F, 0.0F, 0.0F, 1.0F)), MakeZoneObject(0, ColorRGBA(0.0F, 1.0F, 0.0F, 1.0F)), MakeZoneObject(kZoneTransition, ColorRGBA(0.0F, 0.0F, 1.0F, 1.0F))};
		Zone *zones[3] = {a, b, transition};
		for (int k = 0; k < 3; k++)
		{
			zones[k]->SetObject(objects[k]);
			objects[k]->Release();
			root.AppendSubnode(zones[k]);
		}

		// Portals that are not direct, or lead nowhere, play no part.
		OcclusionPortal *occluder = new OcclusionPortal(Vector2D(1.0F, 1.0F));
		occluder->SetConnectedZone(a);
		RemotePortal *remote = new RemotePortal(Vector2D(1.0F, 1.0F));
		remote->SetConnectedZone(b);
		transition->AppendSubnode(occluder);
		transition->AppendSubnode(remote);
		transition->AppendSubnode(new DirectPortal(Vector2D(1.0F, 1.0F)));

		Zone *destination[3] = {a, b, &root};
		DirectPortal *portal[3] = {};
		for (int k = 0; k < c.directCount; k++)
		{
			portal[k] = new DirectPortal(Vector2D(1.0F, 1.0F));
			portal[k]->SetConnectedZone(destination[k]);
			transition->AppendSubnode(portal[k]);
		}

		if (c.ambientSpace)
		{
			AmbientSpace *space = new AmbientSpace(kUnitBox, 8, 8, 8, "");
			root.AppendSubnode(space);
			transition->SetConnectedNode(kZoneConnectorAmbient, space);
		}

		// Prepared twice: the bonds are made afresh, never doubled.
		root.Preprocess();
		root.Preprocess();

		const AmbientEnvironment *ambient = transition->GetAmbientEnvironment();
		EXPECT_EQ(ambient->ambientMode, c.expectMode);
		EXPECT_EQ(ambient->ambientColor[0], (c.directCount > 0) ? &objects[0]->GetAmbientColor() : &objects[2]->GetAmbientColor());
		EXPECT_EQ(ambient->transitionPortal[0], portal[0]);
		if (c.directCount > 1)
		{
			EXPECT_EQ(ambient->ambientColor[1], &objects[1]->GetAmbientColor());
			EXPECT_EQ(ambient->transitionPortal[1], portal[1]);
		}

		// Each neighbour holds one bond back to the transition zone; the owning zone is its resolved zone once
		// a portal leads there.
		for (int k = 0; k < 3; k++)
		{
			List<Bond> *bonds = destination[k]->GetTransitionBondList();
			ASSERT_EQ(bonds->GetElementCount(), (k < c.directCount) ? 1 : 0) << k;
			if (k < c.directCount)
			{
				EXPECT_EQ(bonds->First()->GetNode(), transition);
				EXPECT_EQ(bonds->First()->GetZone(), destination[k]);
			}
		}

		EXPECT_EQ(transition->GetResolvedZone(), (c.directCount == 3) ? static_cast<Zone *>(&root) : transition);
		EXPECT_EQ(transition->GetBondList()->GetElementCount(), c.directCount);

		// Run again without its portals, the zone forgets them and what came through them.
		if (c.directCount > 0)
		{
			for (int k = 0; k < c.directCount; k++)
			{
				delete portal[k];
			}

			transition->ProcessTransitions();
			EXPECT_EQ(ambient->ambientMode, (c.ambientSpace) ? kAmbientSpace : kAmbientColor);
			EXPECT_EQ(ambient->ambientColor[0], &objects[2]->GetAmbientColor());
			EXPECT_EQ(ambient->ambientColor[1], nullptr);
			EXPECT_EQ(ambient->transitionPortal[0], nullptr);
			EXPECT_EQ(ambient->transitionPortal[1], nullptr);
			EXPECT_EQ(transition->GetResolvedZone(), transition);
		}

		// A transition zone that goes takes its bonds out of its neighbours.
		delete transition;
		EXPECT_TRUE(a->GetTransitionBondList()->Empty());
		EXPECT_TRUE(b->GetTransitionBondList()->Empty());
	}
}

TEST_F(ZoneTest, OrdinaryZoneMakesNoTransitionBonds)
{
	InfiniteZone root;
	BoxZone *a = new BoxZone(Vector3D(1.0F, 1.0F, 1.0F));
	BoxZone *b = new BoxZone(Vector3D(1.0F, 1.0F, 1.0F));
	root.AppendSubnode(a);
	root.AppendSubnode(b);
	DirectPortal *door = new DirectPortal(Vector2D(1.0F, 1.0F));
	door->SetConnectedZone(b);
	a->AppendSubnode(door);

	root.Preprocess();
	EXPECT_TRUE(b->GetTransitionBondList()->Empty());
	EXPECT_EQ(a->GetAmbientEnvironment()->ambientMode, kAmbientColor);
	EXPECT_EQ(a->GetAmbientEnvironment()->transitionPortal[0], nullptr);
	EXPECT_EQ(a->GetResolvedZone(), a);
}

TEST_F(ZoneTest, ConnectorsThatNameRemotePortalsBondThem)
{
	InfiniteZone root;
	BoxZone *zone = new BoxZone(Vector3D(1.0F, 1.0F, 1.0F));
	RemotePortal *mirror = new RemotePortal(Vector2D(1.0F, 1.0F));
	DirectPortal *door = new DirectPortal(Vector2D(1.0F, 1.0F));
	root.AppendSubnode(zone);
	root.AppendSubnode(mirror);
	root.AppendSubnode(door);
	zone->AddConnector(new Connector('MIRR', kNodePortal, mirror));
	zone->AddConnector(new Connector('DOOR', kNodePortal, door));

	root.Preprocess();
	root.Preprocess();
	List<Bond> *bonds = zone->GetRemotePortalBondList();
	ASSERT_EQ(bonds->GetElementCount(), 1);
	EXPECT_EQ(bonds->First()->GetNode(), mirror);
	EXPECT_EQ(mirror->FindBondReference(zone), bonds->First());

	// The bond goes with the portal.
	mirror->Detach();
	EXPECT_TRUE(bonds->Empty());
	delete mirror;
}

TEST_F(ZoneTest, CopiesShareTheObjectButNotTheConnections)
{
	InfiniteZone root;
	NoteObject *auxiliary = new NoteObject;
	root.SetAuxiliaryObject(auxiliary);
	root.SetAuxiliaryObject(auxiliary);
	EXPECT_EQ(auxiliary->GetReferenceCount(), 2);

	CylinderZone *zone = new CylinderZone(Vector2D(1.0F, 2.0F), 3.0F);
	Node *fog = new FogSpace(Vector2D(1.0F, 1.0F));
	Node *outside = new AcousticsSpace(kUnitBox);
	root.AppendSubnode(zone);
	zone->AppendSubnode(fog);
	root.AppendSubnode(outside);
	zone->SetConnectedNode(kZoneConnectorFog, fog);
	zone->SetConnectedNode(kZoneConnectorAcoustics, outside);
	zone->AddConnector(new Connector('USER', 'SPAC', fog));

	std::unique_ptr<Node> replica(zone->Replicate());
	Zone *copy = static_cast<Zone *>(replica.get());
	EXPECT_EQ(copy->GetZoneType(), kZoneCylinder);
	EXPECT_EQ(copy->GetObject(), zone->GetObject());
	EXPECT_EQ(copy->GetConnectedNode(kZoneConnectorFog), nullptr);
	EXPECT_EQ(copy->GetVisibilityProc(), zone->GetVisibilityProc());

	// A clone aims the connectors that point into the copied subtree at the copies, in both groups.
	std::unique_ptr<Node> clone(zone->Clone());
	Zone *cloned = static_cast<Zone *>(clone.get());
	ASSERT_TRUE(cloned->GetFirstSubnode());
	EXPECT_EQ(cloned->GetConnectedNode(kZoneConnectorFog), cloned->GetFirstSubnode());
	EXPECT_EQ(cloned->GetConnectedNode('USER'), cloned->GetFirstSubnode());
	EXPECT_EQ(cloned->GetConnectedNode(kZoneConnectorAcoustics), nullptr);

	std::unique_ptr<Node> rootCopy(root.Replicate());
	EXPECT_EQ(static_cast<InfiniteZone *>(rootCopy.get())->GetAuxiliaryObject(), auxiliary);
	EXPECT_EQ(auxiliary->GetReferenceCount(), 3);
	rootCopy.reset();
	root.SetAuxiliaryObject(nullptr);
	EXPECT_EQ(auxiliary->GetReferenceCount(), 1);
	auxiliary->Release();
}

TEST_F(ZoneTest, TreeKeepsZonesTheirConnectionsAndTheAuxiliaryObjectInEitherByteOrder)
{
	InfiniteZone root;
	SetUpWorldRoot(&root, 77);

	DomeZone *dome = new DomeZone(Vector3D(2.0F, 3.0F, 4.0F));
	dome->SetNodeTransform(MakeTransform(0.5F, Point3D(1.0F, 2.0F, 3.0F)));
	PolygonZone *prism = new PolygonZone(Vector2D(5.0F, 6.0F), 7.0F);
	Node *acoustics = new AcousticsSpace(kUnitBox);
	Node *physics = new Node('PHYS');
	root.AppendSubnode(dome);
	root.AppendSubnode(acoustics);
	dome->AppendSubnode(prism);
	dome->AppendSubnode(physics);
	dome->SetConnectedNode(kZoneConnectorAcoustics, acoustics);
	dome->SetConnectedNode(kZoneConnectorPhysics, physics);
	prism->SetConnectedNode(kZoneConnectorFog, acoustics);

	Bytes data = PackMemoryForm(&root);
	for (bool foreign : {false, true})
	{
		SCOPED_TRACE(foreign);
		std::unique_ptr<Node> read = KzTest::ReadMemoryForm(data, foreign);
		ASSERT_TRUE(read);

		std::vector<Node *> nodes = PreOrder(read.get());
		ASSERT_EQ(nodes.size(), 5U);
		ASSERT_EQ(nodes[0]->GetNodeType(), kNodeZone);
		ASSERT_EQ(nodes[1]->GetNodeType(), kNodeZone);
		ASSERT_EQ(nodes[2]->GetNodeType(), kNodeZone);

		InfiniteZone *readRoot = static_cast<InfiniteZone *>(nodes[0]);
		Zone *readDome = static_cast<Zone *>(nodes[1]);
		Zone *readPrism = static_cast<Zone *>(nodes[2]);
		EXPECT_EQ(readRoot->GetZoneType(), kZoneInfinite);
		EXPECT_EQ(readDome->GetZoneType(), kZoneDome);
		EXPECT_EQ(readPrism->GetZoneType(), kZonePolygon);
		EXPECT_TRUE(readRoot->GetObject());
		ASSERT_TRUE(readDome->GetObject());
		EXPECT_TRUE(Near(static_cast<DomeZoneObject *>(readDome->GetObject())->GetDomeSize(), Vector3D(2.0F, 3.0F, 4.0F)));
		EXPECT_TRUE(Near(readDome->GetNodePosition(), Point3D(1.0F, 2.0F, 3.0F)));

		const Object *readAuxiliary = readRoot->GetAuxiliaryObject();
		ASSERT_TRUE(readAuxiliary);
		ASSERT_EQ(readAuxiliary->GetObjectType(), (uint32) 'NOTE');
		EXPECT_EQ(static_cast<const NoteObject *>(readAuxiliary)->note, 77);

		// The connectors are the zone's own, in their places, and name the same nodes as before.
		EXPECT_EQ(readDome->GetConnectedNode(kZoneConnectorAcoustics), nodes[4]);
		EXPECT_EQ(readDome->GetConnectedNode(kZoneConnectorPhysics), nodes[3]);
		EXPECT_EQ(readDome->GetConnectedNode(kZoneConnectorAmbient), nullptr);
		EXPECT_EQ(readPrism->GetConnectedNode(kZoneConnectorFog), nodes[4]);
		int count = 0;
		for (const Connector *connector = readDome->GetFirstConnector(); connector; connector = connector->Next())
		{
			count++;
		}

		EXPECT_EQ(count, 4);
	}
}

TEST_F(ZoneTest, ZoneChunksAreReadAsTheyAreLaidOut)
{
	// A box zone record as a writer of either order lays it out: the node list, then the zone list with a link
	// chunk, an unknown chunk that is skipped and the terminator.
	for (bool foreign : {false, true})
	{
		SCOPED_TRACE(foreign);
		PackedStream stream(foreign);
		stream.Word(kNodeZone).Word(kZoneBox).Terminator();
		stream.Chunk('ALNK', 4).Word(3).Chunk('ZZZZ', 4).Word(9).Terminator();

		Unpacker data = stream.Read();
		std::unique_ptr<Node> node(Node::Create(data));
		ASSERT_TRUE(node);
		EXPECT_EQ(static_cast<Zone *>(node.get())->GetZoneType(), kZoneBox);
		data.Skip(4);
		node->Unpack(data, 0);
		EXPECT_EQ(data.GetResult(), kEngineOkay);
		EXPECT_EQ(data.GetRemainingSize(), 0U);
		ASSERT_TRUE(data.GetFirstNodeLink());
		EXPECT_EQ(data.GetFirstNodeLink()->GetLinkIndex(), 3);
		EXPECT_EQ(data.GetFirstNodeLink()->Next(), nullptr);
	}

	// Unknown zone types and data that ends before the zone type build nothing.
	PackedStream unknown;
	unknown.Word(kNodeZone).Word('XXXX');
	Unpacker unknownData = unknown.Read();
	EXPECT_EQ(Node::Create(unknownData), nullptr);

	PackedStream cut;
	cut.Word(kNodeZone);
	Unpacker cutData = cut.Read();
	EXPECT_EQ(Node::Create(cutData), nullptr);
}

TEST_F(ZoneTest, ConnectorsTakeOnlyNodesOfTheirType)
{
	// The physics link names the ambient space: a file may say so, but the zone keeps the connector empty.
	InfiniteZone root;
	BoxZone *zone = new BoxZone(Vector3D(1.0F, 1.0F, 1.0F));
	Node *space = new AmbientSpace(kUnitBox, 8, 8, 8, "");
	root.AppendSubnode(zone);
	root.AppendSubnode(space);
	zone->SetConnectedNode(kZoneConnectorAmbient, space);
	zone->SetConnectedNode(kZoneConnectorPhysics, space);

	Bytes data = PackMemoryForm(&root);
	std::unique_ptr<Node> read(Node::UnpackTree(data.data(), (uint32) data.size(), 0));
	ASSERT_TRUE(read);
	Zone *readZone = static_cast<Zone *>(read->GetFirstSubnode());
	Node *readSpace = readZone->Next();
	EXPECT_EQ(readZone->GetConnectedNode(kZoneConnectorAmbient), readSpace);
	EXPECT_EQ(readZone->GetConnectedNode(kZoneConnectorPhysics), nullptr);
}

TEST_F(ZoneTest, DamagedZoneDataIsRefusedOrReadSafely)
{
	InfiniteZone root;
	SetUpWorldRoot(&root, 0);
	BoxZone *zone = new BoxZone(Vector3D(1.0F, 2.0F, 3.0F));
	Node *space = new FogSpace(Vector2D(1.0F, 2.0F));
	root.AppendSubnode(zone);
	zone->AppendSubnode(space);
	zone->SetConnectedNode(kZoneConnectorFog, space);
	Bytes data = PackMemoryForm(&root);

	// The damage includes zones paired with objects of other kinds.
	KzTest::ExpectDamageHandled(data, {0U, 1U, 0xFFFFFFFFU, (uint32) 'NOTE', (uint32) 'DOME'});
}

TEST_F(ZoneTest, SelectionWritesOnlyTheLinksToSelectedNodes)
{
	InfiniteZone root;
	BoxZone *zone = new BoxZone(Vector3D(1.0F, 1.0F, 1.0F));
	Node *fog = new FogSpace(Vector2D(1.0F, 1.0F));
	Node *acoustics = new AcousticsSpace(kUnitBox);
	root.AppendSubnode(zone);
	zone->AppendSubnode(fog);
	zone->AppendSubnode(acoustics);
	zone->SetConnectedNode(kZoneConnectorFog, fog);
	zone->SetConnectedNode(kZoneConnectorAcoustics, acoustics);
	for (Node *node : std::initializer_list<Node *>{&root, zone, fog, acoustics})
	{
		Manipulator *manipulator = new Manipulator(node);
		manipulator->SetManipulatorState((node != acoustics) ? (uint32) Manipulator::kManipulatorSelected : 0U);
		node->SetManipulator(manipulator);
	}

	Bytes data = PackMemoryForm(&root, kPackSelected);
	auto holds = [&](uint32 type) -> bool
	{
		for (size_t i = 0; i + 4 <= data.size(); i += 4)
		{
			if (memcmp(&data[i], &type, 4) == 0)
			{
				return (true);
			}
		}

		return (false);
	};

	EXPECT_TRUE(holds('FLNK'));
	EXPECT_FALSE(holds('SLNK'));

	std::unique_ptr<Node> read(Node::UnpackTree(data.data(), (uint32) data.size(), kPackSelected));
	ASSERT_TRUE(read);
	std::vector<Node *> nodes = PreOrder(read.get());
	ASSERT_EQ(nodes.size(), 3U);
	EXPECT_EQ(nodes[1]->GetConnectedNode(kZoneConnectorFog), nodes[2]);
	EXPECT_EQ(nodes[1]->GetConnectedNode(kZoneConnectorAcoustics), nullptr);
}

TEST_F(ZoneTest, ZoneWithAnObjectOfAnotherKindHasNoShape)
{
	BoxZone zone;
	DomeZoneObject *dome = new DomeZoneObject(Vector3D(1.0F, 1.0F, 1.0F));
	zone.SetObject(dome);
	dome->Release();
	EXPECT_EQ(zone.GetObject(), nullptr);

	zone.Update();
	zone.Preprocess();
	EXPECT_TRUE(Near(zone.GetWorldCenter(), Point3D(0.0F, 0.0F, 0.0F)));
	EXPECT_EQ(zone.GetAmbientEnvironment()->ambientColor[0], nullptr);
}
