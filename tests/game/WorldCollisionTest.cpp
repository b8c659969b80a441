#include "GameFixture.h"

#include "newton/Newton.h"
#include "vehicles/PhysicsMgr.h"

#include "core/File.h"
#include "geometry/Geometry.h"
#include "geometry/GeometryLevel.h"
#include "support/WorldTrees.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Kz;

namespace
{
	// The shipped worlds and the collision files that the data build wrote for them, as a game start loads them.
	class WorldCollisionTest : public KzTest::GameFixture
	{
		protected:

			World		*world = nullptr;

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(KzTest::GameFixture::SetUp());
				ASSERT_EQ(Manager<WorldMgr>::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				if (ThePhysicsMgr)
				{
					ThePhysicsMgr->Stop();
				}

				if (TheWorldMgr)
				{
					TheWorldMgr->UnloadWorld();
					Manager<WorldMgr>::Delete();
				}

				KzTest::GameFixture::TearDown();
			}

			void StartIn(const char *worldName, const char *collisionName)
			{
				if ((!world) || (TheWorldMgr->GetWorld() != world) || (loadedName != worldName))
				{
					ASSERT_EQ(TheWorldMgr->LoadWorld(worldName), kEngineOkay) << worldName;
					world = TheWorldMgr->GetWorld();
					loadedName = worldName;
				}

				ThePhysicsMgr->Start(world, collisionName);
				ASSERT_NE(ThePhysicsMgr->GetStaticBody(), nullptr) << "Data/Game/" << collisionName << ".col does not load";
			}

		private:

			std::string		loadedName;
	};

	void Gravity(const NewtonBody *body)
	{
		float mass, ixx, iyy, izz;
		NewtonBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
		float force[3] = {0.0F, 0.0F, -9.81F * mass};
		NewtonBodySetForce(body, force);
	}

	// A crate of 1 m with its bottom at the point; it belongs to no node, so its contacts reach no controller.
	NewtonBody *DropCrate(NewtonWorld *world, const Point3D& bottom)
	{
		NewtonCollision *box = NewtonCreateBox(world, 1.0F, 1.0F, 1.0F, nullptr);
		NewtonBody *body = NewtonCreateBody(world, box);
		NewtonReleaseCollision(world, box);
		NewtonBodySetForceAndTorqueCallback(body, &Gravity);
		NewtonBodySetMassMatrix(body, 10.0F, 1.7F, 1.7F, 1.7F);
		Transform4D matrix(1.0F, 0.0F, 0.0F, bottom.x, 0.0F, 1.0F, 0.0F, bottom.y, 0.0F, 0.0F, 1.0F, bottom.z + 0.5F);
		NewtonBodySetMatrix(body, &matrix(0,0));
		return (body);
	}

	// The world-space box around a geometry's first level, or around a node's position.
	void Extent(const Node *node, Point3D *low, Point3D *high)
	{
		*low = *high = node->GetWorldPosition();
		const GeometryObject *object = (node->GetNodeType() == kNodeGeometry) ? static_cast<const Geometry *>(node)->GetGeometryObject() : nullptr;
		const GeometryLevel *level = ((object) && (object->GetGeometryLevelCount() > 0)) ? object->GetGeometryLevel(0) : nullptr;
		const Point3D *vertex = (level) ? level->GetArray<Point3D>(kArrayPosition) : nullptr;
		for (int32 a = 0; (vertex) && (a < level->GetVertexCount()); a++)
		{
			Point3D p = node->GetWorldTransform() * vertex[a];
			*low = (a == 0) ? p : Point3D(std::min(low->x, p.x), std::min(low->y, p.y), std::min(low->z, p.z));
			*high = (a == 0) ? p : Point3D(std::max(high->x, p.x), std::max(high->y, p.y), std::max(high->z, p.z));
		}
	}

	// The triangles of the world's controller-free "phy" geometry, which its collision file holds.
	int32 CollisionTriangleCount(const Node *root)
	{
		int32 count = 0;
		for (const Node *node = root; node; node = root->GetNextNode(node))
		{
			const char *name = node->GetNodeName();
			if ((node->GetNodeType() == kNodeGeometry) && (!node->GetController()) && (name) && (strncmp(name, "phy", 3) == 0))
			{
				const GeometryObject *object = static_cast<const Geometry *>(node)->GetGeometryObject();
				count += (int32) object->GetGeometryLevel(0)->GetArrayDescriptor(kArrayTriangle)->elementCount;
			}
		}

		return (count);
	}

	NewtonCollision *ReadCollisionFile(NewtonWorld *world, const char *path)
	{
		File file;
		if (file.Open(path) != kEngineOkay)
		{
			return (nullptr);
		}

		return (NewtonCreateTreeCollisionFromSerialization(world, [](void *handle, void *buffer, int size) -> int
		{
			return ((static_cast<File *>(handle)->Read(buffer, (uint32) size) == kEngineOkay) ? 1 : 0);
		}, &file));
	}

	constexpr float kTopOfNode = std::numeric_limits<float>::quiet_NaN();
}

// Every world a game starts in has the collision file of each name that a start reads, holding exactly the
// world's "phy" triangles as they were built into the data.
TEST_F(WorldCollisionTest, EveryGameWorldHasTheCollisionFileAStartReads)
{
	struct Case { const char *world; const char *collision; };
	const Case cases[] = {{"world/m42World", "game/world"}, {"world/m42World", "game/world.coll"}, {"world/m42Tutorial", "game/tutorial"}};
	for (const Case& c : cases)
	{
		ASSERT_NO_FATAL_FAILURE(StartIn(c.world, c.collision));
		int32 triangles = CollisionTriangleCount(world->GetRootNode());
		EXPECT_GT(triangles, 500) << c.world;

		std::string path = std::string("Data/Game/") + c.collision + ".col";
		NewtonCollision *tree = ReadCollisionFile(ThePhysicsMgr->GetNewtonWorld(), path.c_str());
		ASSERT_NE(tree, nullptr) << path;
		EXPECT_EQ(NewtonTreeCollisionGetFaceCount(tree), triangles) << path << " is not the collision of the built " << c.world;
		NewtonReleaseCollision(ThePhysicsMgr->GetNewtonWorld(), tree);
		ThePhysicsMgr->Stop();
	}
}

// A crate dropped from 2 m comes to rest on the loaded collision where it fell: on the streets, the
// pavements, a house's roof, the depot's floor and yard, the tutorial's training ground.
TEST_F(WorldCollisionTest, ACrateDroppedOnTheCityRestsOnItsSurface)
{
	struct Case
	{
		const char		*world;
		const char		*collision;
		const char		*node;
		float			dx, dy;
		float			restZ;			// NaN: the top of the node
	};

	const Case cases[] =
	{
		{"world/m42World", "game/world", "StreetX-1", 0.0F, 0.0F, kTopOfNode},
		{"world/m42World", "game/world", "Pavement-1-1", -28.0F, -28.0F, kTopOfNode},
		{"world/m42World", "game/world", "phyHouse-0-0-0", 0.0F, 0.0F, kTopOfNode},
		{"world/m42World", "game/world", "CL_vehicle", 0.0F, 0.0F, 0.0F},
		{"world/m42World", "game/world", "phyDepotYard", 0.0F, 0.0F, kTopOfNode},
		{"world/m42World", "game/world.coll", "StreetY-2", 0.0F, 40.0F, kTopOfNode},
		{"world/m42Tutorial", "game/tutorial", "StreetX-1", 0.0F, 0.0F, kTopOfNode},
		{"world/m42Tutorial", "game/tutorial", "CL_vehicle", 0.0F, 0.0F, 0.0F},
		{"world/m42Tutorial", "game/tutorial", "phyTrainingGround", 0.0F, 0.0F, kTopOfNode}
	};

	for (const Case& c : cases)
	{
		ASSERT_NO_FATAL_FAILURE(StartIn(c.world, c.collision));
		const Node *node = KzTest::FindNamedNode(world->GetRootNode(), c.node);
		ASSERT_NE(node, nullptr) << c.world << " " << c.node;
		Point3D low, high;
		Extent(node, &low, &high);
		float restZ = (std::isnan(c.restZ)) ? high.z : c.restZ;
		Point3D drop((low.x + high.x) * 0.5F + c.dx, (low.y + high.y) * 0.5F + c.dy, restZ + 2.0F);

		NewtonBody *crate = DropCrate(ThePhysicsMgr->GetNewtonWorld(), drop);
		for (int step = 0; step < 180; step++)
		{
			ThePhysicsMgr->Step();
		}

		float matrix[16];
		float velocity[3];
		NewtonBodyGetMatrix(crate, matrix);
		NewtonBodyGetVelocity(crate, velocity);
		EXPECT_NEAR(matrix[14] - 0.5F, restZ, 0.03F) << c.world << " " << c.node;
		EXPECT_NEAR(matrix[12], drop.x, 0.3F) << c.world << " " << c.node;
		EXPECT_NEAR(matrix[13], drop.y, 0.3F) << c.world << " " << c.node;
		EXPECT_NEAR(velocity[2], 0.0F, 0.05F) << c.world << " " << c.node;
		ThePhysicsMgr->Stop();
	}
}
