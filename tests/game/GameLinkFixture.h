#pragma once

#include "application/GameApplication.h"
#include "application/GameLinks.h"
#include "application/GameWorld.h"

#include "devices/InputMgr.h"
#include "devices/MessageMgr.h"
#include "devices/SoundMgr.h"
#include "platform/PlatformWindow.h"
#include "support/WorldFolderTest.h"
#include "support/WorldTrees.h"
#include "world/WorldMgr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace KzTest
{
	// The game player as the actions, commands and methods see it; every request is written to the log as
	// text, "type value value".
	class FakePlayerLink final : public Kz::GamePlayerLink
	{
		public:

			// The pointers here are handed back as they are and never deleted, so whoever sets
			// them keeps their targets valid.
			Kz::Node					*character = nullptr;
			Kz::Node					*interactionNode = nullptr;
			Kz::Point3D					interactionPoint = Kz::Point3D(1.0F, 2.0F, 3.0F);
			Kz::VehicleController		*vehicle = nullptr;
			Kz::int32					cameraMode = Kz::kCameraModeWalking;
			// Zero means that no mirror view is active, so a view numbered zero could not be
			// remembered here.
			Kz::int32					cameraModeBeforeMirror = 0;
			Kz::uint32					stopFlags = 0;
			Kz::int32					gameMode = 0;
			bool						running = false;

			// FindBusStop finds this trigger at this index.
			const Kz::Node				*stopTrigger = nullptr;
			Kz::int32					stopIndex = -1;
			Kz::Node					*stopInfo = nullptr;

			std::vector<std::string>	log;

			// Values left out are logged as zeros: Record(5) gives "5 0 0", and an expected line
			// has to include them.
			void Record(Kz::uint32 type, Kz::int32 a = 0, Kz::int32 b = 0)
			{
				log.push_back(std::to_string(type) + " " + std::to_string(a) + " " + std::to_string(b));
			}

			Kz::Node *GetCharacterNode(const Kz::Player *) const override
			{
				return (character);
			}

			// SendMovement expects exactly this pair, so the two places change together. Both
			// values are exact in binary, which makes the comparison for equality sound.
			void GetCharacterAngles(const Kz::Player *, float *azimuth, float *altitude) const override
			{
				*azimuth = 0.5F;
				*altitude = 0.25F;
			}

			void SetCharacterRunning(const Kz::Player *, bool run) override
			{
				running = run;
			}

			Kz::Node *GetInteractionNode(const Kz::Player *, Kz::Point3D *point) const override
			{
				*point = interactionPoint;
				return (interactionNode);
			}

			Kz::VehicleController *GetVehicle(const Kz::Player *) const override
			{
				return (vehicle);
			}

			Kz::int32 GetCameraMode(const Kz::Player *) const override
			{
				return (cameraMode);
			}

			void SetCameraMode(Kz::Player *, Kz::int32 mode) override
			{
				log.push_back("mode " + std::to_string(mode));
				cameraMode = mode;
			}

			// As the game player does it: into the mirror view and back to the view before it.
			void ToggleMirrorCamera(Kz::Player *, bool left) override
			{
				log.push_back(left ? "mirror left" : "mirror right");
				// From the walking view, the first call stores that mode and switches to the
				// mirror; the second restores it and clears the store. The side affects only the
				// log.
				if (cameraModeBeforeMirror != 0)
				{
					cameraMode = cameraModeBeforeMirror;
					cameraModeBeforeMirror = 0;
				}
				else
				{
					cameraModeBeforeMirror = cameraMode;
					cameraMode = Kz::kCameraModeMirror;
				}
			}

			Kz::uint32 GetStopFlags(const Kz::Player *) const override
			{
				return (stopFlags);
			}

			void SendMovement(Kz::uint32 type, Kz::uint32 bits, float azimuth, float altitude) override
			{
				EXPECT_EQ(azimuth, 0.5F);
				EXPECT_EQ(altitude, 0.25F);
				Record(type, (Kz::int32) bits);
			}

			void SendInteraction(Kz::uint32 type, const Kz::Point3D& point) override
			{
				EXPECT_EQ(point, interactionPoint);
				Record(type);
			}

			void SendVehicleControl(Kz::uint32 type, Kz::int32 command, float value) override
			{
				// The value is logged in hundredths, cut off toward zero: 0.5 becomes 50, -0.25
				// becomes -25 and 0.999 becomes 99.
				Record(type, command, (Kz::int32) (value * 100.0F));
			}

			void SendDoorRequest(Kz::int32 door, Kz::int32 action, bool atOnce) override
			{
				EXPECT_FALSE(atOnce);
				Record(41, door, action);
			}

			void SendBusStop(Kz::uint32 type, Kz::int32 index) override
			{
				Record(type, index);
			}

			void SendRequest(Kz::uint32 type) override
			{
				Record(type);
			}

			Kz::int32 GetGameMode(void) const override
			{
				return (gameMode);
			}

			// The info node is written on every call, so a trigger that does not match yields null
			// and -1 rather than a stale node.
			Kz::int32 FindBusStop(const Kz::Node *trigger, Kz::Node **infoNode) const override
			{
				*infoNode = (trigger == stopTrigger) ? stopInfo : nullptr;
				return ((trigger == stopTrigger) ? stopIndex : -1);
			}

			Kz::EngineResult SaveGame(const char *name) override
			{
				// The name is appended to a std::string and so must not be null.
				log.push_back(std::string("save ") + name);
				return (Kz::kEngineOkay);
			}

			Kz::EngineResult RestoreGame(const char *name) override
			{
				log.push_back(std::string("restore ") + name);
				return (Kz::kEngineOkay);
			}

			void ShowStoryTip(void) override
			{
				log.push_back("tip");
			}
	};

	class FakeChapterLink final : public Kz::StoryChapterLink
	{
		public:

			bool		running = false;
			bool		waitsForAnswer = false;
			Kz::int32	sceneIndex = 0;
			Kz::int32	storyState = 0;
			Kz::int32	answer = 0;
			// Starts at -1 so that a call passing 0 can be told from no call at all.
			Kz::int32	rearDoorFlag = -1;
			int			interactionCount = 0;

			bool ChapterRunning(void) const override
			{
				return (running);
			}

			Kz::int32 GetSceneIndex(void) const override
			{
				return (sceneIndex);
			}

			Kz::int32 GetStoryState(void) const override
			{
				return (storyState);
			}

			void SetStoryState(Kz::int32 state) override
			{
				storyState = state;
			}

			void HandleInteraction(void) override
			{
				interactionCount++;
			}

			bool WaitsForAnswer(void) const override
			{
				return (waitsForAnswer);
			}

			void SetAnswer(Kz::int32 value) override
			{
				answer = value;
			}

			void SetRearDoorFlag(Kz::int32 flag) override
			{
				rearDoorFlag = flag;
			}
	};

	class FakeDisplayLink final : public Kz::GameDisplayLink
	{
		public:

			bool	menuOpen = false;
			int		layoutCount = 0;

			bool MainMenuOpen(void) const override
			{
				return (menuOpen);
			}

			void UpdateMenuLayout(void) override
			{
				layoutCount++;
			}
	};

	// The game's application in a fresh data folder beside the shipped pack, with the input, sound and message
	// managers and a single-player game, and the other parts of the game replaced by the fakes above.
	// SetVariables runs before the application is made.
	class GameLinkFixture : public WorldFolderTest
	{
		protected:

			Kz::GameApplication		*application = nullptr;
			FakePlayerLink			playerLink;
			FakeChapterLink			chapterLink;
			FakeDisplayLink			displayLink;

			void PrepareDataFolder(const std::string& startFolder) override
			{
				// Data must already exist in the current folder. A relative link target would be
				// resolved from the link's own folder, so startFolder has to be absolute. A link
				// that cannot be made throws.
				std::filesystem::create_symlink(std::filesystem::path(startFolder) / "Data/Game.pak", "Data/Game.pak");
			}

			// An override runs with the managers up but application still null.
			virtual void SetVariables(void)
			{
			}

			void SetUp(void) override
			{
				ASSERT_TRUE(std::filesystem::exists("Data/Game.pak")) << "run from the build folder";
				// A fatal failure inside a called function returns only from that function; the
				// wrapper makes it end SetUp too.
				ASSERT_NO_FATAL_FAILURE(StartWorlds("gamelinks"));
				ASSERT_TRUE(Kz::Platform::InitializeVideo());
				ASSERT_EQ(Kz::Manager<Kz::InputMgr>::New(), Kz::kEngineOkay);
				ASSERT_EQ(Kz::Manager<Kz::SoundMgr>::New(), Kz::kEngineOkay);
				ASSERT_EQ(Kz::Manager<Kz::MessageMgr>::New(), Kz::kEngineOkay);
				Kz::TheMessageMgr->BeginSinglePlayerGame();
				SetVariables();
				StartApplication();
			}

			void StartApplication(void)
			{
				application = Kz::GameApplication::New();
				ASSERT_NE(application, nullptr);
				application->SetPlayerLink(&playerLink);
				application->SetChapterLink(&chapterLink);
				application->SetDisplayLink(&displayLink);
			}

			void TearDown(void) override
			{
				// TearDown also runs after a failed SetUp, when application may still be null,
				// which delete accepts. The application goes while its managers still exist, and
				// these then go in reverse order of their creation.
				delete application;
				Kz::Manager<Kz::MessageMgr>::Delete();
				Kz::Manager<Kz::SoundMgr>::Delete();
				Kz::Manager<Kz::InputMgr>::Delete();
				Kz::Platform::TerminateVideo();
				WorldFolderTest::TearDown();
			}

			// An empty level loaded through the application's world constructor.
			Kz::GameWorld *LoadLevel(void)
			{
				SaveWorld(NewRootZone(), "level");
				world = LoadWorld("level");
				// The cast is unchecked and relies on the application's constructor making a
				// GameWorld, so the application must exist before this is called.
				return (static_cast<Kz::GameWorld *>(world));
			}
	};
}
