#include "application/GameApplication.h"

#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "world/Marker.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Kz;

namespace
{
	// The application as the engine makes it, against the shipped tables of the data build.
	class GameApplicationTest : public testing::Test
	{
		protected:

			void SetUp(void) override
			{
				ASSERT_TRUE(std::filesystem::exists("Data/Game.pak")) << "run from the build folder";
				ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
				ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				Manager<ResourceMgr>::Delete();
				Manager<Engine>::Delete();
			}
	};
}

TEST_F(GameApplicationTest, RegistersWhileItLivesAndLeavesNothingBehind)
{
	Map<LocatorRegistration> *locators = LocatorMarker::GetRegistrationMap();
	ASSERT_EQ(locators->Find(uint32('spwn')), nullptr);

	GameApplication *application = GameApplication::New();
	ASSERT_NE(application, nullptr);
	EXPECT_EQ(TheGameApplication, application);
	EXPECT_EQ(TheApplication, application);

	const LocatorRegistration *spawn = locators->Find(uint32('spwn'));
	ASSERT_NE(spawn, nullptr);
	EXPECT_STREQ(spawn->GetLocatorName(), "Spawn Point");
	EXPECT_NE(locators->Find(uint32('info')), nullptr);
	EXPECT_EQ(application->GetDisplayName('LOCA', 'zzzz'), nullptr);

	delete application;
	EXPECT_EQ(TheGameApplication, nullptr);
	EXPECT_EQ(TheApplication, nullptr);
	EXPECT_EQ(locators->Find(uint32('spwn')), nullptr);
}

TEST_F(GameApplicationTest, FocalLengthFollowsTheClampedFieldOfView)
{
	struct Case { const char *fov; float focal; };
	const Case cases[] = {{"90", 1.0F}, {"120", 1.0F}, {"60", 1.7320508F}, {"10", 2.4142136F}};
	for (const Case& c : cases)
	{
		TheEngine->InitVariable("fov", "60")->SetValue(c.fov);
		EXPECT_NEAR(GameApplication::CalculateFocalLength(), c.focal, 1e-5F) << c.fov;
	}
}
