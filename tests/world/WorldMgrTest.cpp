/*
 * Checks that Object::Construct builds zone, property and geometry objects while a WorldMgr
 * exists, and gives null for an unknown type or subtype. The construction tests pack type words
 * into a PackedStream, read them through an Unpacker and check the result, in places also how far
 * the cursor moved. The manager is global state: the fixture creates it before a test and deletes
 * it afterwards, so a fixture test that deletes it midway must create it again.
 */
#include "world/WorldMgr.h"
#include "geometry/GeometryObject.h"
#include "support/ObjectPointer.h"
#include "world/World.h"
#include "support/PackedStream.h"
#include "world/Property.h"
#include "world/ZoneObject.h"

#include <gtest/gtest.h>

using namespace Kz;
using KzTest::PackedStream;

namespace
{
	typedef std::unique_ptr<Object, KzTest::ReleaseObject> ObjectPointer;

	// The world manager's object factory is in the constructor list only while the manager exists.
	class WorldMgrTest : public testing::Test
	{
		protected:

			void SetUp(void) override
			{
				// A failure here skips the test body, but TearDown still runs.
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				WorldMgr::Delete();
			}
	};
}

TEST_F(WorldMgrTest, BuildsZoneAndPropertyObjectsFromEitherByteOrder)
{
	for (bool foreign : {false, true})
	{
		PackedStream zoneData(foreign);
		zoneData.Word(kObjectZone).Word(kZoneBox);
		Unpacker zoneReader = zoneData.Read();
		ObjectPointer zone(Object::Construct(zoneReader));
		ASSERT_TRUE(zone);
		EXPECT_EQ(static_cast<ZoneObject *>(zone.get())->GetZoneType(), kZoneBox);
		// Two words make 8 bytes; 4 left means that only the type word was consumed.
		EXPECT_EQ(zoneReader.GetRemainingSize(), 4U) << "the caller steps over the subtype";

		PackedStream propertyData(foreign);
		propertyData.Word('PROP');
		Unpacker propertyReader = propertyData.Read();
		ObjectPointer property(Object::Construct(propertyReader));
		ASSERT_TRUE(property);
		EXPECT_EQ(property->GetObjectType(), (uint32) 'PROP');
		EXPECT_EQ(propertyReader.GetRemainingSize(), 4U) << "the cursor stays on the type";
	}

	PackedStream unknown;
	unknown.Word('ZONE').Word('ZZZZ');
	Unpacker unknownReader = unknown.Read();
	// The temporary pointer releases an object returned against expectation, so a failure here
	// does not leak.
	EXPECT_FALSE(ObjectPointer(Object::Construct(unknownReader)));

	PackedStream other;
	other.Word('XXXX');
	Unpacker otherReader = other.Read();
	EXPECT_FALSE(ObjectPointer(Object::Construct(otherReader)));
	EXPECT_EQ(otherReader.GetRemainingSize(), 4U);
}

// Uses no fixture, because the manager must already be gone when Construct is called.
TEST(WorldMgrLifetimeTest, FactoryLeavesWithTheManager)
{
	ASSERT_EQ(WorldMgr::New(), kEngineOkay);
	WorldMgr::Delete();

	PackedStream zoneData;
	zoneData.Word(kObjectZone).Word(kZoneBox);
	Unpacker zoneReader = zoneData.Read();
	EXPECT_EQ(Object::Construct(zoneReader), nullptr);
}

TEST_F(WorldMgrTest, BuildsGeometryObjectsByTheirGeometryType)
{
	for (bool foreign : {false, true})
	{
		PackedStream meshData(foreign);
		meshData.Word(kObjectGeometry).Word(kGeometryMesh);
		Unpacker meshReader = meshData.Read();
		ObjectPointer mesh(Object::Construct(meshReader));
		ASSERT_TRUE(mesh) << foreign;
		EXPECT_EQ(mesh->GetObjectType(), kObjectGeometry);
		EXPECT_EQ(static_cast<GeometryObject *>(mesh.get())->GetGeometryType(), kGeometryMesh);

		PackedStream unknownData(foreign);
		unknownData.Word(kObjectGeometry).Word('ZZZZ');
		Unpacker unknownReader = unknownData.Read();
		EXPECT_FALSE(ObjectPointer(Object::Construct(unknownReader)));
	}
}

TEST_F(WorldMgrTest, StartMakesTheWorldsDebugRenderables)
{
	const DebugRenderable *octree = World::GetOctreeRenderable();
	const DebugRenderable *light = World::GetLightRegionRenderable();
	ASSERT_TRUE(octree);
	ASSERT_TRUE(light);
	EXPECT_EQ(octree->GetRenderType(), kRenderIndexedLines);
	EXPECT_EQ(octree->GetColor(), ColorRGBA(1.0F, 0.5F, 0.0F, 1.0F));
	EXPECT_EQ(light->GetRenderType(), kRenderLineLoop);
	EXPECT_EQ(light->GetColor(), ColorRGBA(0.0F, 1.0F, 0.0F, 1.0F));

	// The octree's lines run along each triangle's three edges.
	const uint16 *index = octree->GetIndexArray();
	// Each triangle takes six indices, two per edge, and three vertices. For triangle 3, entries
	// 22 and 23 are the third edge, from vertex 11 back to vertex 9, which closes the loop.
	EXPECT_EQ(index[6 * 3 + 4], 3 * 3 + 2);
	EXPECT_EQ(index[6 * 3 + 5], 3 * 3);

	WorldMgr::Delete();
	EXPECT_FALSE(World::GetOctreeRenderable());
	// Gives TearDown a manager to delete.
	ASSERT_EQ(WorldMgr::New(), kEngineOkay);
}
