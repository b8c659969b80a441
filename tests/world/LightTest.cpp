#include "world/Light.h"

#include "PackedTree.h"
#include "graphics/Texture.h"
#include "math/MathExpect.h"
#include "support/DataFolderTest.h"
#include "support/ObjectPointer.h"
#include "texture/TextureFile.h"
#include "world/Marker.h"
#include "world/Portal.h"
#include "world/Space.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::Near;
using KzTest::PackMemoryForm;
using KzTest::PreOrder;
using KzTest::Reversed;

namespace
{
	// The world manager's object factory builds light objects while it exists.
	class LightTest : public testing::Test
	{
		protected:

			void SetUp(void) override
			{
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				WorldMgr::Delete();
			}
	};

	// A frame whose z axis is the given direction.
	Transform4D FacingTransform(const Vector3D& z, const Vector3D& x, const Point3D& position)
	{
		Transform4D transform;
		transform.SetIdentity();
		transform.SetMatrix3D(x, Cross(z, x), z);
		transform.SetTranslation(position);
		return (transform);
	}

	// Three 10 m box zones in a row along x: a (0..10), b (10..20), c (20..30), all 10 m in y and z. A portal
	// at x = 10 leads from a into b (y 3..7, z 3..7) and one at x = 20 from b into c (y 0..10, z 4..6); both
	// face -x, into the zone they belong to.
	struct Rooms
	{
		InfiniteZone	*root;
		BoxZone			*zone[3];
		DirectPortal	*door[2];

		Rooms()
		{
			root = new InfiniteZone;
			ZoneObject *object = new InfiniteZoneObject;
			root->SetObject(object);
			object->Release();

			for (int32 i = 0; i < 3; i++)
			{
				zone[i] = new BoxZone(Vector3D(10.0F, 10.0F, 10.0F));
				zone[i]->SetNodePosition(Point3D(10.0F * (float) i, 0.0F, 0.0F));
				root->AppendSubnode(zone[i]);
			}

			door[0] = AddDoor(zone[0], zone[1], Point3D(10.0F, 3.0F, 7.0F), Vector2D(4.0F, 4.0F));
			door[1] = AddDoor(zone[1], zone[2], Point3D(20.0F, 0.0F, 6.0F), Vector2D(10.0F, 2.0F));
		}

		~Rooms()
		{
			delete root;
		}

		static DirectPortal *AddDoor(Zone *from, Zone *to, const Point3D& corner, const Vector2D& size)
		{
			DirectPortal *door = new DirectPortal(size);
			door->SetNodeTransform(FacingTransform(Vector3D(-1.0F, 0.0F, 0.0F), Vector3D(0.0F, 1.0F, 0.0F), corner - (from->GetNodePosition() - Point3D(0.0F, 0.0F, 0.0F))));
			door->SetConnectedZone(to);
			from->AppendSubnode(door);
			return (door);
		}

		// Places the light in zone a (local to a, which sits at the origin) and prepares and updates the world.
		template <class type> type *Place(type *light, const Point3D& position, Zone *owner = nullptr)
		{
			Transform4D transform = light->GetNodeTransform();
			transform.SetTranslation(position);
			light->SetNodeTransform(transform);
			((owner) ? owner : zone[0])->AppendSubnode(light);
			Prepare();
			return (light);
		}

		void Prepare(void)
		{
			root->UpdateTransforms();
			root->Preprocess();
			root->Update();
		}

		void Refresh(void)
		{
			root->Update();
		}
	};

	int32 CountRegions(Zone *zone)
	{
		int32 count = 0;
		for (ZoneLink<LightRegion> *link = zone->GetLightRegionList()->First(); link; link = link->Next())
		{
			count++;
		}

		return (count);
	}

	LightRegion *FirstRegion(Zone *zone)
	{
		ZoneLink<LightRegion> *link = zone->GetLightRegionList()->First();
		return ((link) ? link->GetNode() : nullptr);
	}

	bool Contains(const Region *region, const Point3D& p)
	{
		return (region->SphereVisible(p, 0.0F));
	}

	Node *NewShadowSpace(const Vector3D& size)
	{
		return (new ShadowSpace(size));
	}

	struct CountedShadow : public LightStencilShadow
	{
		static inline int	liveCount = 0;

		explicit CountedShadow(Light *light) : LightStencilShadow(nullptr, light, nullptr)
		{
			liveCount++;
		}

		~CountedShadow() override
		{
			liveCount--;
		}
	};

	const ColorRGB kWhite(1.0F, 1.0F, 1.0F);

	// Projection textures need the graphics manager and textures under "Data/".
	class LightTextureTest : public KzTest::DataFolderTest
	{
		protected:

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(StartData("light", {"Tex", "Kz"}));
				ASSERT_NO_FATAL_FAILURE(StartGraphics());
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);
				WriteTexture("Tex/wide", 8, 2);
			}

			void TearDown(void) override
			{
				WorldMgr::Delete();
				DataFolderTest::TearDown();
			}

			// A one-level RGBA texture under "Data/Test/".
			static void WriteTexture(const char *name, int32 width, int32 height)
			{
				KzTest::TextureContent content;
				content.header = KzTest::MakeHeader('2D2D', 'RGBA', width, height, 1);
				KzTest::AddChain(content, 4);
				KzTest::Bytes data = KzTest::TextureFileBuilder().Build({content}, false);
				std::ofstream stream(std::string("Data/Test/") + name + ".tex", std::ios::binary | std::ios::trunc);
				stream.write(reinterpret_cast<const char *>(data.data()), (std::streamsize) data.size());
			}
	};
}

TEST_F(LightTest, EachKindBuildsItsObjectConnectorAndUpdateSteps)
{
	struct KindCase
	{
		Light		*light;
		uint32		type;
		uint32		lightClass;
	};

	const KindCase kinds[] =
	{
		{new InfiniteLight(kWhite), kLightInfinite, kLightInfinite},
		{new DepthLight(kWhite), kLightDepth, kLightInfinite},
		{new PointLight(kWhite, 5.0F), kLightPoint, kLightPoint},
		{new CubeLight(kWhite, 5.0F, "Tex/cube"), kLightCube, kLightPoint},
		{new SpotLight(kWhite, 5.0F, 2.0F, "Tex/spot"), kLightSpot, kLightPoint}
	};

	for (const KindCase& c : kinds)
	{
		std::unique_ptr<Light> light(c.light);
		EXPECT_EQ(light->GetNodeType(), kNodeLight);
		EXPECT_EQ(light->GetLightType(), c.type);
		EXPECT_EQ(light->GetLightClass(), c.lightClass);
		ASSERT_TRUE(light->GetObject());
		EXPECT_EQ(light->GetObject()->GetLightType(), c.type);
		EXPECT_EQ(light->GetObject()->GetReferenceCount(), 1);

		// No bounds of its own; its regions follow it through the post-bounding step.
		EXPECT_FALSE(light->GetUpdateMask() & UpdateTree::kUpdateBoundingSphere);
		EXPECT_TRUE(light->GetUpdateMask() & UpdateTree::kUpdatePostBounding);
		BoundingSphere sphere;
		EXPECT_FALSE(light->CalculateBoundingSphere(&sphere));

		const Connector *connector = light->GetFirstConnector();
		ASSERT_TRUE(connector);
		EXPECT_EQ(connector->GetConnectorKey(), (uint32) 'SHAD');
		EXPECT_EQ(connector->GetRequiredNodeType(), (uint32) 'SPAC');
		EXPECT_EQ(connector->GetRequiredSubtype(), (uint32) 'SHAD');
		EXPECT_EQ(connector->GetConnectorFlags(), (uint32) Connector::kConnectorMember);
		EXPECT_EQ(connector->Next(), nullptr);
		EXPECT_EQ(light->GetRootRegion(), nullptr);

		// A copy shares the object and starts without targets.
		Node target;
		light->SetExcludedNode(&target);
		std::unique_ptr<Light> copy(static_cast<Light *>(light->Replicate()));
		EXPECT_EQ(copy->GetLightType(), c.type);
		EXPECT_EQ(copy->GetLightClass(), c.lightClass);
		EXPECT_EQ(copy->GetObject(), light->GetObject());
		EXPECT_EQ(copy->GetExcludedNode(), nullptr);
		ASSERT_TRUE(copy->GetFirstConnector());
		EXPECT_EQ(copy->GetFirstConnector()->Next(), nullptr);
		light->SetExcludedNode(nullptr);
	}
}

TEST_F(LightTest, FactoryBuildsEachKindByTheLightTypeAndRefusesOthers)
{
	const uint32 types[] = {kLightInfinite, kLightDepth, kLightPoint, kLightCube, kLightSpot, 'XXXX'};
	for (uint32 type : types)
	{
		uint32 words[2] = {kNodeLight, type};
		Unpacker data(words, sizeof(words), kPackNativeOrder, kNodeTreeVersion);
		std::unique_ptr<Node> node(Node::Create(data));
		if (type == 'XXXX')
		{
			EXPECT_EQ(node, nullptr);
			continue;
		}

		ASSERT_TRUE(node);
		EXPECT_EQ(node->GetNodeType(), kNodeLight);
		EXPECT_EQ(static_cast<Light *>(node.get())->GetLightType(), type);
		EXPECT_EQ(node->GetObject(), nullptr);
		EXPECT_EQ(data.GetRemainingSize(), 4U);
	}
}

TEST_F(LightTest, TreesKeepKindsObjectsAndLinksInEitherByteOrder)
{
	InfiniteZone *root = new InfiniteZone;
	Node *space = NewShadowSpace(Vector3D(1.0F, 2.0F, 3.0F));
	Node *excluded = new Node;
	root->AppendSubnode(space);
	root->AppendSubnode(excluded);

	// The projectors have no texture names: names are bytes, and reversing words for the other byte order
	// would scramble them.
	Light *lights[5] =
	{
		new InfiniteLight(ColorRGB(0.5F, 0.25F, 1.0F)), new DepthLight(kWhite), new PointLight(kWhite, 7.0F),
		new CubeLight(kWhite, 8.0F, ""), new SpotLight(kWhite, 9.0F, 1.5F, "")
	};

	for (Light *light : lights)
	{
		root->AppendSubnode(light);
	}

	*lights[2]->GetShadowSpaceConnector() = space;
	lights[2]->SetExcludedNode(excluded);
	lights[4]->SetExcludedNode(excluded);
	std::unique_ptr<Node> original(root);

	KzTest::TreeBytes data = PackMemoryForm(root);
	for (bool foreign : {false, true})
	{
		std::unique_ptr<Node> read = KzTest::ReadMemoryForm(data, foreign);
		ASSERT_TRUE(read);

		std::vector<Node *> nodes = PreOrder(read.get());
		ASSERT_EQ(nodes.size(), 8U);
		for (int32 i = 0; i < 5; i++)
		{
			ASSERT_EQ(nodes[3 + i]->GetNodeType(), kNodeLight);
			const Light *light = static_cast<const Light *>(nodes[3 + i]);
			EXPECT_EQ(light->GetLightType(), lights[i]->GetLightType());
			ASSERT_TRUE(light->GetObject()) << i;
			EXPECT_EQ(light->GetObject()->GetLightType(), lights[i]->GetLightType());
		}

		const Light *point = static_cast<const Light *>(nodes[5]);
		EXPECT_FLOAT_EQ(static_cast<const PointLightObject *>(point->GetObject())->GetLightRange(), 7.0F);
		EXPECT_EQ(point->GetShadowSpace(), nodes[1]);
		EXPECT_EQ(point->GetExcludedNode(), nodes[2]);
		EXPECT_EQ(static_cast<const Light *>(nodes[7])->GetExcludedNode(), nodes[2]);
		EXPECT_EQ(static_cast<const Light *>(nodes[7])->GetShadowSpace(), nullptr);
		EXPECT_EQ(static_cast<const Light *>(nodes[3])->GetExcludedNode(), nullptr);
		EXPECT_FLOAT_EQ(static_cast<const Light *>(nodes[3])->GetObject()->GetLightColor().green, 0.25F);
	}

	// A light whose links name nodes that are not written packs without them, and a link that names a node of
	// another type than a space is not taken.
	space->Detach();
	delete space;
	KzTest::TreeBytes partial = PackMemoryForm(root);
	std::unique_ptr<Node> read(Node::UnpackTree(partial.data(), (uint32) partial.size(), 0));
	ASSERT_TRUE(read);
	std::vector<Node *> nodes = PreOrder(read.get());
	ASSERT_EQ(nodes.size(), 7U);
	EXPECT_EQ(static_cast<const Light *>(nodes[4])->GetShadowSpace(), nullptr);
	EXPECT_EQ(static_cast<const Light *>(nodes[4])->GetExcludedNode(), nodes[1]);

	KzTest::ExpectDamageHandled(partial, {0U, 0xFFFFFFFFU, 'LINK', 'EXCL', 5U});
}

TEST_F(LightTest, InfiniteLightReachesThroughTwoPortalsAlongItsDirection)
{
	Rooms rooms;
	InfiniteLight *light = new InfiniteLight(kWhite);
	light->SetNodeTransform(FacingTransform(Vector3D(-1.0F, 0.0F, 0.0F), Vector3D(0.0F, 1.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F)));
	rooms.Place(light, Point3D(5.0F, 5.0F, 5.0F));

	LightRegion *root = light->GetRootRegion();
	ASSERT_TRUE(root);
	EXPECT_EQ(root->GetZone(), rooms.zone[0]);
	EXPECT_EQ(root->GetPlaneCount(), 0);
	EXPECT_EQ(root->GetPortal(), nullptr);
	EXPECT_EQ(FirstRegion(rooms.zone[0]), root);

	// b: the prism of the first door along x.
	LightRegion *b = root->GetFirstSubnode();
	ASSERT_TRUE(b);
	EXPECT_EQ(b->Next(), nullptr);
	EXPECT_EQ(b->GetZone(), rooms.zone[1]);
	EXPECT_EQ(b->GetPortal(), rooms.door[0]);
	EXPECT_EQ(b->GetLight(), light);
	EXPECT_EQ(b->GetPlaneCount(), 4);
	EXPECT_EQ(b->GetFaceCount(), 1);
	EXPECT_EQ(b->GetPortalVertexCount(), 4);
	EXPECT_EQ(FirstRegion(rooms.zone[1]), b);
	EXPECT_TRUE(Contains(b, Point3D(15.0F, 5.0F, 5.0F)));
	EXPECT_TRUE(Contains(b, Point3D(19.0F, 6.9F, 3.1F)));
	EXPECT_FALSE(Contains(b, Point3D(15.0F, 7.5F, 5.0F)));
	EXPECT_FALSE(Contains(b, Point3D(15.0F, 5.0F, 2.5F)));

	// c: the second door cut by b's prism to z 4..6 and y 3..7.
	LightRegion *c = b->GetFirstSubnode();
	ASSERT_TRUE(c);
	EXPECT_EQ(c->GetZone(), rooms.zone[2]);
	EXPECT_EQ(c->GetPortal(), rooms.door[1]);
	EXPECT_EQ(c->GetPlaneCount(), 4);
	EXPECT_EQ(CountRegions(rooms.zone[2]), 1);
	EXPECT_TRUE(Contains(c, Point3D(25.0F, 6.5F, 5.5F)));
	EXPECT_FALSE(Contains(c, Point3D(25.0F, 8.0F, 5.0F)));
	EXPECT_FALSE(Contains(c, Point3D(25.0F, 5.0F, 6.5F)));
	for (int32 i = 0; i < c->GetPortalVertexCount(); i++)
	{
		const Point3D& p = c->GetPolyhedronVertexArray()[i];
		EXPECT_NEAR(p.x, 20.0F, 1.0e-4F);
		EXPECT_TRUE((p.y > 2.999F) && (p.y < 7.001F)) << p.y;
		EXPECT_TRUE((p.z > 3.999F) && (p.z < 6.001F)) << p.z;
	}

	// Its polyhedron: the polygon pushed to the far side of c, then one side per edge.
	light->BuildRegionPolyhedron(c);
	ASSERT_EQ(c->GetFaceCount(), 6);
	const int32 *faceSize = c->GetFaceVertexCountArray();
	EXPECT_EQ(faceSize[0], 4);
	EXPECT_EQ(faceSize[1], 4);
	for (int32 i = 0; i < 4; i++)
	{
		EXPECT_EQ(faceSize[2 + i], 4);
		EXPECT_NEAR(c->GetPolyhedronVertexArray()[4 + i].x, 30.0F, 1.0e-3F);
	}

	// The root has no portal polygon to build from.
	light->BuildRegionPolyhedron(root);
	EXPECT_EQ(root->GetFaceCount(), 0);

	// Turned away from the doors, the light stays in its zone.
	light->SetNodeTransform(FacingTransform(Vector3D(1.0F, 0.0F, 0.0F), Vector3D(0.0F, 1.0F, 0.0F), Point3D(5.0F, 5.0F, 5.0F)));
	light->Invalidate();
	rooms.Refresh();
	ASSERT_TRUE(light->GetRootRegion());
	EXPECT_EQ(light->GetRootRegion()->GetFirstSubnode(), nullptr);
	EXPECT_EQ(CountRegions(rooms.zone[1]), 0);
	EXPECT_EQ(CountRegions(rooms.zone[2]), 0);
}

TEST_F(LightTest, PointLightReachesThroughTwoPortalsWithinItsRange)
{
	Rooms rooms;
	PointLight *light = rooms.Place(new PointLight(kWhite, 30.0F), Point3D(2.0F, 5.0F, 5.0F));

	LightRegion *root = light->GetRootRegion();
	ASSERT_TRUE(root);
	LightRegion *b = root->GetFirstSubnode();
	ASSERT_TRUE(b);
	EXPECT_EQ(b->GetPlaneCount(), 4);
	EXPECT_EQ(b->GetPortalVertexCount(), 4);

	// Every side plane passes through the light.
	for (int32 k = 0; k < 4; k++)
	{
		EXPECT_NEAR(Dot(b->GetPlaneArray()[k], light->GetWorldPosition()), 0.0F, 1.0e-4F);
	}

	// The wedge through the first door widens: at x = 20 it spans y and z 5 +- 4.5.
	LightRegion *c = b->GetFirstSubnode();
	ASSERT_TRUE(c);
	EXPECT_EQ(c->GetZone(), rooms.zone[2]);
	EXPECT_EQ(c->GetPlaneCount(), 4);
	float lowY = 100.0F;
	float highY = -100.0F;
	for (int32 i = 0; i < c->GetPortalVertexCount(); i++)
	{
		lowY = std::fmin(lowY, c->GetPolyhedronVertexArray()[i].y);
		highY = std::fmax(highY, c->GetPolyhedronVertexArray()[i].y);
	}

	EXPECT_NEAR(lowY, 0.5F, 1.0e-3F);
	EXPECT_NEAR(highY, 9.5F, 1.0e-3F);
	EXPECT_TRUE(Contains(c, Point3D(25.0F, 10.5F, 5.0F)));
	EXPECT_TRUE(Contains(c, Point3D(25.0F, 5.0F, 6.2F)));
	EXPECT_FALSE(Contains(c, Point3D(25.0F, 5.0F, 6.4F)));
	EXPECT_FALSE(Contains(c, Point3D(25.0F, 11.0F, 5.0F)));

	// b's polyhedron: each corner of the door carried along its rays to b's far wall, nearer than the range.
	light->BuildRegionPolyhedron(b);
	ASSERT_EQ(b->GetFaceCount(), 6);
	const Point3D *far = b->GetPolyhedronVertexArray() + 4;
	for (int32 i = 0; i < 4; i++)
	{
		EXPECT_NEAR(far[i].x, 20.0F, 1.0e-3F);
		EXPECT_NEAR(std::fabs(far[i].y - 5.0F), 4.5F, 1.0e-3F);
		EXPECT_NEAR(std::fabs(far[i].z - 5.0F), 4.5F, 1.0e-3F);
	}

	// Out of reach of the second door, the light stops in b.
	static_cast<PointLightObject *>(light->GetObject())->SetLightRange(12.0F);
	light->Invalidate();
	rooms.Refresh();
	ASSERT_TRUE(light->GetRootRegion()->GetFirstSubnode());
	EXPECT_EQ(light->GetRootRegion()->GetFirstSubnode()->GetFirstSubnode(), nullptr);
	EXPECT_EQ(CountRegions(rooms.zone[2]), 0);

	// Deleting the light takes its regions out of the zones.
	delete light;
	EXPECT_EQ(CountRegions(rooms.zone[0]), 0);
	EXPECT_EQ(CountRegions(rooms.zone[1]), 0);
}

TEST_F(LightTest, PortalsClosedToStaticLightsStopStaticAndStoredStaticLights)
{
	struct FlagCase
	{
		uint32	lightFlags;
		uint32	portalFlags;
		bool	passes;
	};

	const FlagCase cases[] =
	{
		{0, kPortalStaticLightInhibit, true},
		{kLightStatic, kPortalStaticLightInhibit, false},
		{kLightStaticRegions, kPortalStaticLightInhibit, false},
		{0, kPortalLightInhibit, false},
		{kLightStatic, 0, true},
		{0, kPortalShadowMapInhibit, true}
	};

	for (const FlagCase& c : cases)
	{
		Rooms rooms;
		rooms.door[0]->GetObject()->SetPortalFlags(c.portalFlags);
		PointLight *light = new PointLight(kWhite, 10.0F);
		light->GetObject()->SetLightFlags(c.lightFlags);
		rooms.Place(light, Point3D(5.0F, 5.0F, 5.0F));
		EXPECT_EQ(CountRegions(rooms.zone[1]), (c.passes) ? 1 : 0) << c.lightFlags << " " << c.portalFlags;
	}

	// A disabled portal passes nothing; the zones' invalidation makes the light see it open again.
	Rooms rooms;
	PointLight *light = rooms.Place(new PointLight(kWhite, 10.0F), Point3D(5.0F, 5.0F, 5.0F));
	rooms.door[0]->SetNodeFlags(Node::kNodeDisabled);
	rooms.zone[1]->InvalidateLightRegions();
	EXPECT_TRUE(light->GetPendingUpdateFlags() & UpdateTree::kUpdatePostBounding);
	rooms.Refresh();
	EXPECT_EQ(CountRegions(rooms.zone[1]), 0);

	rooms.door[0]->SetNodeFlags(0);
	rooms.zone[0]->InvalidateLightRegions();
	rooms.Refresh();
	EXPECT_EQ(CountRegions(rooms.zone[1]), 1);
}

TEST_F(LightTest, PointLightInAPortalPlanePassesOnlyInsideThePolygonAndWithoutPlanes)
{
	struct PlaneCase
	{
		Point3D		position;
		bool		passes;
	};

	const PlaneCase cases[] =
	{
		{Point3D(10.0F, 5.0F, 5.0F), true},
		{Point3D(9.9F, 5.0F, 5.0F), true},
		{Point3D(10.0F, 1.0F, 5.0F), false},
		{Point3D(10.1F, 5.0F, 5.0F), true}
	};

	for (const PlaneCase& c : cases)
	{
		Rooms rooms;
		PointLight *light = rooms.Place(new PointLight(kWhite, 5.0F), c.position);
		LightRegion *b = light->GetRootRegion()->GetFirstSubnode();
		EXPECT_EQ(b != nullptr, c.passes) << c.position.x << " " << c.position.y;
		if (b)
		{
			EXPECT_EQ(b->GetZone(), rooms.zone[1]);
			EXPECT_EQ(b->GetPortal(), rooms.door[0]);
			EXPECT_EQ(b->GetPlaneCount(), 0);
			EXPECT_EQ(b->GetFaceCount(), 0);
		}
	}
}

TEST_F(LightTest, RangeSphereInsideAZoneWithoutSubzonesExaminesNoPortals)
{
	// A door in the middle of a, 1 m ahead of a light whose 2 m sphere lies inside a.
	for (bool subzone : {false, true})
	{
		Rooms rooms;
		rooms.door[0]->SetNodePosition(Point3D(6.0F, 3.0F, 7.0F));
		if (subzone)
		{
			BoxZone *closet = new BoxZone(Vector3D(1.0F, 1.0F, 1.0F));
			closet->SetNodePosition(Point3D(8.0F, 8.0F, 8.0F));
			rooms.zone[0]->AppendSubnode(closet);
		}

		PointLight *light = rooms.Place(new PointLight(kWhite, 2.0F), Point3D(5.0F, 5.0F, 5.0F));
		EXPECT_EQ(light->GetRootRegion()->GetFirstSubnode() != nullptr, subzone);
	}

	// Beyond the range, or with the range sphere away from the portal's sphere, nothing passes either.
	Rooms rooms;
	PointLight *light = rooms.Place(new PointLight(kWhite, 4.9F), Point3D(5.0F, 5.0F, 5.0F));
	EXPECT_EQ(light->GetRootRegion()->GetFirstSubnode(), nullptr);
	static_cast<PointLightObject *>(light->GetObject())->SetLightRange(5.1F);
	light->SetNodePosition(Point3D(5.0F, 9.9F, 9.9F));
	light->Invalidate();
	rooms.Refresh();
	EXPECT_EQ(light->GetRootRegion()->GetFirstSubnode(), nullptr);
}

TEST_F(LightTest, StoredStaticPointLightKeepsItsRegionsAndWidensThemByItsCore)
{
	Rooms rooms;
	PointLight *light = new PointLight(kWhite, 20.0F);
	PointLightObject *object = static_cast<PointLightObject *>(light->GetObject());
	object->SetLightFlags(kLightStaticRegions);
	object->SetCoreRadius(1.0F);
	rooms.Place(light, Point3D(5.0F, 5.0F, 5.0F));

	LightRegion *root = light->GetRootRegion();
	ASSERT_TRUE(root);
	LightRegion *b = root->GetFirstSubnode();
	ASSERT_TRUE(b);

	// Each side plane touches the far side of the core: the light lies the core radius outside it.
	for (int32 k = 0; k < b->GetPlaneCount(); k++)
	{
		EXPECT_NEAR(Dot(b->GetPlaneArray()[k], light->GetWorldPosition()), -1.0F, 1.0e-4F) << k;
	}

	EXPECT_TRUE(Contains(b, Point3D(15.0F, 9.5F, 5.0F)));

	// Moved, it keeps the regions it built.
	light->SetNodePosition(Point3D(2.0F, 2.0F, 2.0F));
	light->Invalidate();
	rooms.Refresh();
	EXPECT_EQ(light->GetRootRegion(), root);
	EXPECT_EQ(root->GetFirstSubnode(), b);

	// Without the flag the same light builds them again, with plain planes through it.
	object->SetLightFlags(0);
	light->SetNodePosition(Point3D(5.0F, 5.0F, 5.0F));
	light->Invalidate();
	rooms.Refresh();
	b = light->GetRootRegion()->GetFirstSubnode();
	ASSERT_TRUE(b);
	EXPECT_NEAR(Dot(b->GetPlaneArray()[0], light->GetWorldPosition()), 0.0F, 1.0e-4F);
	EXPECT_FALSE(Contains(b, Point3D(15.0F, 9.5F, 5.0F)));
}

TEST_F(LightTest, SpotLightRootIsItsPyramidAndTheCoreMovesItOut)
{
	for (bool cored : {false, true})
	{
		Rooms rooms;
		SpotLight *light = new SpotLight(kWhite, 3.0F, 1.0F, "");
		SpotLightObject *object = static_cast<SpotLightObject *>(light->GetObject());
		EXPECT_FLOAT_EQ(object->GetTextureAspect(), 1.0F);
		if (cored)
		{
			object->SetLightFlags(kLightStaticRegions);
			object->SetCoreRadius(0.5F);
		}

		light->SetNodeTransform(FacingTransform(Vector3D(1.0F, 0.0F, 0.0F), Vector3D(0.0F, 1.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F)));
		rooms.Place(light, Point3D(5.0F, 5.0F, 5.0F));

		LightRegion *root = light->GetRootRegion();
		ASSERT_TRUE(root);
		ASSERT_EQ(root->GetPlaneCount(), 5);
		float core = (cored) ? 0.5F : 0.0F;
		for (int32 k = 0; k < 5; k++)
		{
			EXPECT_NEAR(Dot(root->GetPlaneArray()[k], light->GetWorldPosition()), core, 1.0e-4F) << k;
		}

		// The pyramid opens along +x with a half-width equal to the distance.
		EXPECT_TRUE(Contains(root, Point3D(7.0F, 6.9F, 5.0F)));
		EXPECT_EQ(Contains(root, Point3D(7.0F, 7.3F, 5.0F)), cored);
		EXPECT_FALSE(Contains(root, Point3D(7.0F, 7.8F, 5.0F)));
		EXPECT_EQ(Contains(root, Point3D(4.8F, 5.0F, 5.0F)), cored);

		// The far corners lie on the cap at the range (widened by the core), 3 m ahead.
		light->BuildRegionPolyhedron(root);
		ASSERT_EQ(root->GetFaceCount(), (cored) ? 6 : 5);
		const Point3D *vertex = root->GetPolyhedronVertexArray();
		const Point3D *far = vertex + ((cored) ? 4 : 0);
		for (int32 j = 0; j < 4; j++)
		{
			EXPECT_NEAR(far[j].x, 8.0F + core, 1.0e-4F);
			EXPECT_NEAR(std::fabs(far[j].y - 5.0F), 3.0F + core + core * std::sqrt(2.0F), 1.0e-3F);
		}

		if (!cored)
		{
			EXPECT_TRUE(Near(vertex[4], light->GetWorldPosition()));
		}
		else
		{
			EXPECT_NEAR(vertex[0].x, 5.0F - 0.5F, 1.0e-4F);
		}

		EXPECT_EQ(root->GetFirstSubnode(), nullptr);
	}

	// Long enough to reach the first door, the spot passes it like a point light.
	Rooms rooms;
	SpotLight *light = new SpotLight(kWhite, 20.0F, 1.0F, "");
	light->SetNodeTransform(FacingTransform(Vector3D(1.0F, 0.0F, 0.0F), Vector3D(0.0F, 1.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F)));
	rooms.Place(light, Point3D(5.0F, 5.0F, 5.0F));
	LightRegion *b = light->GetRootRegion()->GetFirstSubnode();
	ASSERT_TRUE(b);
	EXPECT_EQ(b->GetPlaneCount(), 4);
	light->BuildRegionPolyhedron(b);
	EXPECT_EQ(b->GetFaceCount(), 6);
}

TEST_F(LightTest, LightZoneIsFoundByPositionWhenAsked)
{
	Rooms rooms;
	PointLight *light = new PointLight(kWhite, 1.0F);
	light->GetObject()->SetLightFlags(kLightSearchZone);
	Transform4D transform;
	transform.SetIdentity();
	transform.SetTranslation(Point3D(15.0F, 5.0F, 5.0F));
	light->SetNodeTransform(transform);
	rooms.root->AppendSubnode(light);

	// Without a world there is nothing to search.
	rooms.Prepare();
	EXPECT_EQ(light->GetRootRegion(), nullptr);

	InfiniteZone *root = rooms.root;
	rooms.root = nullptr;
	light->Invalidate();
	World world(root);
	ASSERT_EQ(world.Preprocess(), kEngineOkay);
	ASSERT_TRUE(light->GetRootRegion());
	EXPECT_EQ(light->GetRootRegion()->GetZone(), rooms.zone[1]);
	EXPECT_EQ(world.FindZone(Point3D(25.0F, 1.0F, 1.0F)), rooms.zone[2]);
	EXPECT_EQ(world.FindZone(Point3D(-5.0F, 1.0F, 1.0F)), root);

	// Without the flag it is the owning zone.
	light->GetObject()->SetLightFlags(0);
	light->Invalidate();
	root->Update();
	EXPECT_EQ(light->GetRootRegion()->GetZone(), root);
}

TEST_F(LightTest, DepthLightFitsItsShadowBoxToItsSpaceOrItsZone)
{
	Rooms rooms;
	DepthLight *light = new DepthLight(kWhite);
	rooms.Place(light, Point3D(1.0F, 0.0F, 0.0F), rooms.zone[2]);

	// A zone without bounds gives a unit box about the light.
	const DepthLight::ShadowBox& box = light->GetShadowBox();
	EXPECT_FLOAT_EQ(box.width, 1.0F);
	EXPECT_FLOAT_EQ(box.height, 1.0F);
	EXPECT_FLOAT_EQ(box.depth, 1.0F);
	EXPECT_FLOAT_EQ(box.centerX, 0.0F);
	EXPECT_FLOAT_EQ(box.centerY, 0.0F);
	EXPECT_FLOAT_EQ(box.farZ, 0.0F);

	// A zone with bounds (b holds a door) gives the cube about its sphere.
	light->Detach();
	rooms.zone[1]->AppendSubnode(light);
	rooms.Prepare();
	const BoundingSphere *sphere = rooms.zone[1]->GetBoundingSphere();
	ASSERT_TRUE(sphere);
	EXPECT_FLOAT_EQ(box.width, sphere->radius * 2.0F);
	EXPECT_NEAR(box.centerX, sphere->center.x - 11.0F, 1.0e-4F);
	EXPECT_NEAR(box.farZ, sphere->center.z + sphere->radius, 1.0e-4F);

	// A shadow space gives its own box, seen from the light.
	Node *space = NewShadowSpace(Vector3D(2.0F, 4.0F, 6.0F));
	space->SetNodePosition(Point3D(1.0F, 2.0F, 3.0F));
	rooms.zone[0]->AppendSubnode(space);
	*light->GetShadowSpaceConnector() = space;
	light->Invalidate();
	rooms.Prepare();
	EXPECT_NEAR(box.width, 2.0F, 1.0e-4F);
	EXPECT_NEAR(box.height, 4.0F, 1.0e-4F);
	EXPECT_NEAR(box.depth, 6.0F, 1.0e-4F);
	EXPECT_NEAR(box.centerX, 2.0F - 11.0F, 1.0e-4F);
	EXPECT_NEAR(box.centerY, 4.0F, 1.0e-4F);
	EXPECT_NEAR(box.farZ, 9.0F, 1.0e-4F);
}

TEST_F(LightTest, ReferenceShadowSpaceComesFromTheNearestReferenceMarker)
{
	std::unique_ptr<InfiniteZone> root(new InfiniteZone);
	Node *space = NewShadowSpace(Vector3D(1.0F, 1.0F, 1.0F));
	Node *other = new Node('SPAC');
	root->AppendSubnode(space);
	root->AppendSubnode(other);

	ReferenceMarker *outer = new ReferenceMarker;
	ReferenceMarker *inner = new ReferenceMarker;
	outer->AddConnector(new Connector('SHAD', 'SPAC', other));
	inner->AddConnector(new Connector('SHAD', 'SPAC', space));
	root->AppendSubnode(outer);
	outer->AppendSubnode(inner);

	InfiniteLight *taking = new InfiniteLight(kWhite);
	taking->GetObject()->SetLightFlags(kLightReferenceShadowSpace);
	InfiniteLight *plain = new InfiniteLight(kWhite);
	InfiniteLight *outerLight = new InfiniteLight(kWhite);
	outerLight->GetObject()->SetLightFlags(kLightReferenceShadowSpace);
	inner->AppendSubnode(taking);
	inner->AppendSubnode(plain);
	outer->AppendSubnode(outerLight);

	root->Preprocess();
	EXPECT_EQ(taking->GetShadowSpace(), space);
	EXPECT_EQ(plain->GetShadowSpace(), nullptr);

	// The outer marker names a space node that is not a shadow space.
	EXPECT_EQ(outerLight->GetShadowSpace(), nullptr);
}

TEST_F(LightTest, DetachingALightDeletesItsCachedShadowsAndRegions)
{
	Rooms rooms;
	PointLight *light = new PointLight(kWhite, 10.0F);
	light->GetObject()->SetLightFlags(kLightStatic);
	rooms.Place(light, Point3D(5.0F, 5.0F, 5.0F));
	ASSERT_EQ(CountRegions(rooms.zone[0]), 1);

	new CountedShadow(light);
	new CountedShadow(light);
	CountedShadow *third = new CountedShadow(light);
	EXPECT_EQ(CountedShadow::liveCount, 3);
	delete third;
	EXPECT_EQ(CountedShadow::liveCount, 2);

	light->Detach();
	EXPECT_EQ(CountedShadow::liveCount, 0);
	EXPECT_TRUE(light->GetCachedShadowList()->Empty());
	EXPECT_EQ(light->GetRootRegion(), nullptr);
	EXPECT_EQ(CountRegions(rooms.zone[0]), 0);

	// Back in the world it lights again; destroyed, it takes its shadows along.
	rooms.zone[0]->AppendSubnode(light);
	rooms.Prepare();
	EXPECT_EQ(CountRegions(rooms.zone[0]), 1);
	new CountedShadow(light);
	delete light;
	EXPECT_EQ(CountedShadow::liveCount, 0);
}

TEST_F(LightTest, NodeSettingsAddTheObjectCopySetting)
{
	PointLight light(kWhite, 1.0F);
	int32 nodeCount = light.Node::GetCategorySettingCount('NODE');
	EXPECT_EQ(light.GetCategorySettingCount('NODE'), nodeCount + 2);

	std::unique_ptr<Setting> heading(light.GetCategorySetting('NODE', nodeCount, 0));
	ASSERT_TRUE(heading);
	EXPECT_EQ(heading->GetSettingIdentifier(), (Type) 'LITE');

	std::unique_ptr<Setting> share(light.GetCategorySetting('NODE', nodeCount + 1, 0));
	ASSERT_TRUE(share);
	EXPECT_EQ(share->GetSettingIdentifier(), (Type) 'SHAR');
	EXPECT_FALSE(static_cast<BooleanSetting *>(share.get())->GetBooleanValue());

	BooleanSetting on('SHAR', true, "");
	light.SetCategorySetting('NODE', &on);
	EXPECT_EQ(light.GetNodeFlags(), (uint32) Node::kNodeReplicateObject);
	BooleanSetting off('SHAR', false, "");
	light.SetCategorySetting('NODE', &off);
	EXPECT_EQ(light.GetNodeFlags(), 0U);

	// The node's own settings still reach the node.
	BooleanSetting disabled('DSBL', true, "");
	light.SetCategorySetting('NODE', &disabled);
	EXPECT_EQ(light.GetNodeFlags(), (uint32) Node::kNodeDisabled);
	EXPECT_EQ(light.GetCategorySetting('NODE', nodeCount + 2, 0), nullptr);
}

TEST_F(LightTextureTest, ProjectorsLoadTheirTextureOrTheBuiltInOneOfTheirKind)
{
	// Neither the named texture nor the built-in one: no texture, and a square aspect.
	SpotLightObject lost(kWhite, 5.0F, 1.0F, "Tex/none");
	EXPECT_EQ(lost.GetProjectionTexture(), nullptr);
	EXPECT_FLOAT_EQ(lost.GetTextureAspect(), 1.0F);

	SpotLightObject spot(kWhite, 5.0F, 1.0F, "Tex/wide");
	Texture *wide = spot.GetProjectionTexture();
	ASSERT_TRUE(wide);
	EXPECT_EQ(wide->GetTextureWidth(), 8);
	EXPECT_FLOAT_EQ(spot.GetTextureAspect(), 4.0F);

	// A copy loads its own reference by name.
	{
		std::unique_ptr<Object, KzTest::ReleaseObject> copy(spot.Replicate());
		EXPECT_EQ(static_cast<SpotLightObject *>(copy.get())->GetProjectionTexture(), wide);
		EXPECT_FLOAT_EQ(static_cast<SpotLightObject *>(copy.get())->GetTextureAspect(), 4.0F);
		EXPECT_EQ(wide->GetReferenceCount(), 2);
	}

	EXPECT_EQ(wide->GetReferenceCount(), 1);

	// Names that cannot be loaded fall back to the kind's own texture, and the old texture is let go.
	WriteTexture("Kz/spot", 6, 3);
	WriteTexture("Kz/cube", 4, 4);
	for (const char *name : {"Tex/none", ""})
	{
		EXPECT_TRUE(spot.SetProjectionMap(name));
		ASSERT_TRUE(spot.GetProjectionTexture()) << name;
		EXPECT_EQ(spot.GetProjectionTexture()->GetTextureWidth(), 6);
		EXPECT_FLOAT_EQ(spot.GetTextureAspect(), 2.0F);
		EXPECT_STREQ(spot.GetTextureName(), name);
	}

	EXPECT_EQ(GetTestTextureCount(), 1);

	// A name that could leave the resource folders is refused, and the texture stays.
	Texture *fallback = spot.GetProjectionTexture();
	EXPECT_FALSE(spot.SetProjectionMap("../Test/Tex/wide"));
	EXPECT_EQ(spot.GetProjectionTexture(), fallback);

	CubeLightObject cube(kWhite, 5.0F, "Tex/none");
	ASSERT_TRUE(cube.GetProjectionTexture());
	EXPECT_EQ(cube.GetProjectionTexture()->GetTextureWidth(), 4);
	EXPECT_EQ(cube.GetProjectionTexture()->GetTextureHeight(), 4);
	EXPECT_TRUE(cube.SetProjectionMap("Tex/wide"));
	EXPECT_EQ(cube.GetProjectionTexture()->GetTextureWidth(), 8);

	// The spot's aspect shapes its light's pyramid: twice as wide in y as in x.
	std::unique_ptr<SpotLight> light(new SpotLight(kWhite, 5.0F, 1.0F, "Kz/spot"));
	BoxZone *zone = new BoxZone(Vector3D(10.0F, 10.0F, 10.0F));
	std::unique_ptr<BoxZone> root(zone);
	light->SetNodePosition(Point3D(5.0F, 5.0F, 1.0F));
	zone->AppendSubnode(light.get());
	SpotLight *placed = light.release();
	zone->Preprocess();
	zone->Update();
	ASSERT_TRUE(placed->GetRootRegion());
	EXPECT_TRUE(Contains(placed->GetRootRegion(), Point3D(5.0F, 6.9F, 2.0F)));
	EXPECT_FALSE(Contains(placed->GetRootRegion(), Point3D(6.1F, 5.0F, 2.0F)));
	EXPECT_TRUE(Contains(placed->GetRootRegion(), Point3D(5.9F, 5.0F, 2.0F)));
}

TEST_F(LightTest, TransitionZonesBondedToTheZoneTakeACopyOfTheRegion)
{
	// A small transition zone in a whose direct portal leads into a: a keeps a bond to it.
	for (float range : {3.0F, 0.5F})
	{
		Rooms rooms;
		BoxZone *passage = new BoxZone(Vector3D(1.0F, 1.0F, 1.0F));
		passage->GetObject()->SetZoneFlags(kZoneTransition);
		passage->SetNodePosition(Point3D(7.0F, 5.0F, 5.0F));
		rooms.root->AppendSubnode(passage);
		Rooms::AddDoor(passage, rooms.zone[0], Point3D(7.5F, 5.0F, 6.0F), Vector2D(1.0F, 1.0F));

		PointLight *light = rooms.Place(new PointLight(kWhite, range), Point3D(5.0F, 5.5F, 5.5F));
		ASSERT_FALSE(rooms.zone[0]->GetTransitionBondList()->Empty());
		LightRegion *region = FirstRegion(passage);
		EXPECT_EQ(region != nullptr, range > 1.0F) << range;
		if (region)
		{
			EXPECT_EQ(region->GetSuperNode(), light->GetRootRegion());
			EXPECT_EQ(region->GetPortal(), nullptr);
			EXPECT_EQ(region->GetPlaneCount(), 0);
		}
	}
}

TEST_F(LightTest, PortalPolygonsAreClippedOnlyByAsManyPlanesAsKeepThemWithinTwelveVertices)
{
	// The second door becomes a polygon of k vertices about (20, 5, 5), radius 4, wider than the prism of the
	// first door (y and z 3..7).
	for (int32 k : {8, 12})
	{
		Rooms rooms;
		rooms.door[1]->SetNodePosition(Point3D(20.0F, 5.0F, 5.0F) - (rooms.zone[1]->GetNodePosition() - Point3D(0.0F, 0.0F, 0.0F)));
		Point3D vertex[12];
		for (int32 i = 0; i < k; i++)
		{
			float angle = K::two_pi * (float) i / (float) k;
			vertex[i].Set(4.0F * std::cos(angle), 4.0F * std::sin(angle), 0.0F);
		}

		ASSERT_TRUE(rooms.door[1]->GetObject()->SetVertexArray(k, vertex));

		InfiniteLight *light = new InfiniteLight(kWhite);
		light->SetNodeTransform(FacingTransform(Vector3D(-1.0F, 0.0F, 0.0F), Vector3D(0.0F, 1.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F)));
		rooms.Place(light, Point3D(5.0F, 5.0F, 5.0F));

		LightRegion *c = FirstRegion(rooms.zone[2]);
		ASSERT_TRUE(c) << k;
		int32 count = c->GetPortalVertexCount();
		EXPECT_LE(count, 12);
		EXPECT_EQ(c->GetPlaneCount(), count);
		bool inside = true;
		for (int32 i = 0; i < count; i++)
		{
			const Point3D& p = c->GetPolyhedronVertexArray()[i];
			inside &= ((p.y > 2.999F) && (p.y < 7.001F) && (p.z > 2.999F) && (p.z < 7.001F));
		}

		// Eight vertices leave room for all four planes of b; twelve leave room for none.
		EXPECT_EQ(inside, k == 8) << k;
		if (k == 12)
		{
			EXPECT_EQ(count, 12);
		}
	}
}
