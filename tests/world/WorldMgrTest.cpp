#include "world/WorldMgr.h"
#include "support/ObjectPointer.h"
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
	EXPECT_FALSE(ObjectPointer(Object::Construct(unknownReader)));

	PackedStream other;
	other.Word('XXXX');
	Unpacker otherReader = other.Read();
	EXPECT_FALSE(ObjectPointer(Object::Construct(otherReader)));
	EXPECT_EQ(otherReader.GetRemainingSize(), 4U);
}

TEST(WorldMgrLifetimeTest, FactoryLeavesWithTheManager)
{
	ASSERT_EQ(WorldMgr::New(), kEngineOkay);
	WorldMgr::Delete();

	PackedStream zoneData;
	zoneData.Word(kObjectZone).Word(kZoneBox);
	Unpacker zoneReader = zoneData.Read();
	EXPECT_EQ(Object::Construct(zoneReader), nullptr);
}
