/*
 * Runs the game's application frame by frame on a clock moved by hand, and replaces the parts it
 * reaches through TheGamePieceHooks with doubles that write down what they were asked. SetUp
 * starts the managers with default hooks, so a test that wants the doubles calls InstallPieces
 * itself. The hooks then create the test message, character and vehicle and keep their findings in
 * the static record pieces, which a test reads or presets between frames. That record and the
 * counter outlive a single test, so SetUp resets both.
 */
#pragma once

#include "application/GameApplication.h"
#include "application/GameMessages.h"
#include "application/GamePlayer.h"
#include "application/GameWorld.h"
#include "vehicles/VehicleController.h"

#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "core/TimeMgr.h"
#include "devices/Compressor.h"
#include "devices/MessageMgr.h"
#include "world/Model.h"
#include "world/WorldMgr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace KzTest
{
	// The driver spawn message as the player character writes it: the spawn's data, the azimuth and the key.
	class TestDriverSpawnMessage final : public Kz::SpawnMessage
	{
		public:

			float		azimuth = 0.0F;
			Kz::int32	playerKey = 0;

			TestDriverSpawnMessage(Kz::int32 index = 0, const Kz::Point3D& position = Kz::Point3D(0.0F, 0.0F, 0.0F), float az = 0.0F, Kz::int32 key = 0) : SpawnMessage(Kz::kSpawnDriver, index, position), azimuth(az), playerKey(key)
			{
			}

			Kz::int32 GetOwningPlayerKey(void) const override
			{
				return (playerKey);
			}

			void Compress(Kz::Compressor& data) const override
			{
				SpawnMessage::Compress(data);
				// The key travels as its low 16 bits, so it must lie between -32768 and 32767 to
				// arrive unchanged. Decompress reads the fields in this same order.
				data << azimuth << Kz::uint16(playerKey);
			}

			bool Decompress(Kz::Decompressor& data) override
			{
				Kz::uint16 key = 0;
				SpawnMessage::Decompress(data);
				data >> azimuth >> key;
				// Going through int16 brings the sign back: a key of -1 is written as 65535 and
				// read as -1 again, where a plain widening would leave 65535.
				playerKey = Kz::int16(key);
				// The base class's own result is dropped above; one check of the stream at the end
				// decides for all the fields.
				return (!data.Failed());
			}
	};

	// The walking character as the flow sees it: what it was told.
	class TestCharacter final : public Kz::Controller
	{
		public:

			float		azimuth = 0.0F;
			float		altitude = 0.0F;
			// Stays -1 until moveCharacter is first called.
			Kz::int32	lastChange = -1;
			Kz::uint32	lastMovement = 0;
			bool		seated = false;
			int			stateCount = 0;
			Kz::Point3D	statePosition;
			float		stateAzimuth = 0.0F;
			// Set by the test; getInteractionNode hands it back to the game.
			Kz::Node	*interactionNode = nullptr;
			Kz::Player	*linkedPlayer = nullptr;

			TestCharacter() : Controller('tchr')
			{
			}
	};

	// A player vehicle that records the commands and controller messages it takes.
	class TestVehicle final : public Kz::VehicleController
	{
		public:

			std::vector<Kz::int32>		begun;
			std::vector<Kz::int32>		ended;
			std::vector<float>			values;
			std::vector<Kz::uint32>		messages;

			explicit TestVehicle(const char *table) : VehicleController('pbus', table)
			{
			}

			void BeginCommand(Kz::int32 command) override
			{
				begun.push_back(command);
			}

			void EndCommand(Kz::int32 command) override
			{
				ended.push_back(command);
			}

			void SetCommandValue(Kz::int32 command, float value) override
			{
				// Shares the list with EndCommand so that the order between the two kinds is kept,
				// the minus sign marking a value. Command 5 set to 0.5 adds -5 here and 0.5 to
				// values.
				ended.push_back(-command);
				values.push_back(value);
			}

			void ReceiveMessage(const Kz::ControllerMessage *message) override
			{
				// Keeps the type alone, so the record does not depend on how long the message
				// lives.
				messages.push_back(message->GetControllerMessageType());
			}
	};

	// What the pieces of other owners were asked.
	struct PieceRecord
	{
		int					hudCreated = 0;
		int					hudDeleted = 0;
		// -1 means never asked; after that 0 for hidden and 1 for shown.
		int					cockpitShown = -1;
		int					counter[3] = {-1, -1, -1};
		std::string			infoText;
		int					doorCalls = 0;
		Kz::int32			door = -1;
		bool				open = false;
		bool				atOnce = false;
		// This and bus are answers the test chooses, not records: the hooks read them at each
		// call, so a change takes effect at once.
		Kz::int32			liftState = -1;
		bool				bus = true;
		// The vehicle and character made last. The record does not own them and never deletes
		// them.
		TestVehicle			*vehicle = nullptr;
		TestCharacter		*character = nullptr;
		int					phone = 0;
		int					radio = 0;
		int					payment = 0;
		int					deviceUpdates = 0;
		int					drivingUpdates = 0;
	};

	// The game's application with the engine's managers that a game needs, without graphics, on the shipped
	// data. Frames run the time task on a counter the test moves, then the application's task.
	class GameFlowFixture : public testing::Test
	{
		protected:

			static inline Kz::uint64 counter = 0;
			static inline PieceRecord pieces;

			Kz::GameApplication		*application = nullptr;
			Kz::ModelRegistration	*driverModel = nullptr;

			static Kz::uint64 Counter(void)
			{
				return (counter);
			}

			void SetUp(void) override
			{
				ASSERT_TRUE(std::filesystem::exists("Data/Game.pak")) << "run from the build folder";
				pieces = PieceRecord();
				Kz::TheGamePieceHooks = Kz::GamePieceHooks();
				counter = 1000000;
				ASSERT_EQ(Kz::Manager<Kz::Engine>::New(), Kz::kEngineOkay);
				ASSERT_EQ(Kz::Manager<Kz::ResourceMgr>::New(), Kz::kEngineOkay);
				// The counter is put in before the time manager starts, so that its start already
				// reads test time. At 1000000 counts a second, one count is a microsecond.
				Kz::Manager<Kz::TimeMgr>::GetManagerObject()->SetCounterProc(&Counter, 1000000);
				ASSERT_EQ(Kz::Manager<Kz::TimeMgr>::New(), Kz::kEngineOkay);
				ASSERT_EQ(Kz::Manager<Kz::MessageMgr>::New(), Kz::kEngineOkay);
				ASSERT_EQ(Kz::WorldMgr::New(), Kz::kEngineOkay);
				application = Kz::GameApplication::New();
				ASSERT_NE(application, nullptr);

				// The player's walking figure, unless the application registers it itself.
				if (!Kz::Registrable<Kz::Model, Kz::ModelRegistration>::FindRegistration('driv'))
				{
					// Made only when no registration was found. Otherwise the pointer stays null
					// and the delete in TearDown does nothing.
					driverModel = new Kz::ModelRegistration('driv', nullptr, "model/characters/player/model", 3, 0);
				}
			}

			void TearDown(void) override
			{
				// The application goes first, while its managers and the hooks still exist; the
				// managers then follow in the reverse of their starting order.
				delete application;
				delete driverModel;
				Kz::TheGamePieceHooks = Kz::GamePieceHooks();
				Kz::WorldMgr::Delete();
				Kz::Manager<Kz::MessageMgr>::Delete();
				Kz::Manager<Kz::TimeMgr>::Delete();
				Kz::Manager<Kz::TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
				Kz::Manager<Kz::ResourceMgr>::Delete();
				Kz::Manager<Kz::Engine>::Delete();
			}

			// One frame of the engine's loop as far as the game takes part in it.
			void Frame(Kz::int32 ms)
			{
				// The counter moves before TimeTask reads it, so this frame already sees the new
				// time. Frame(20) adds 20000 counts; widening before the multiplication keeps long
				// steps from overflowing 32 bits.
				counter += Kz::uint64(ms) * 1000;
				Kz::TheTimeMgr->TimeTask();
				application->ApplicationTask();
			}

			void Frames(int count, Kz::int32 ms)
			{
				for (int a = 0; a < count; a++)
				{
					Frame(ms);
				}
			}

			void StartOnRoute(Kz::int32 route, Kz::int32 weather = 0)
			{
				Kz::GameStartInfo info;
				info.route = route;
				info.startTime = Kz::GameTime(12, 0, 0, 0);
				info.weatherMode = weather;
				info.worldName = "world/m42World";
				info.gameDataName = "game/world";
				application->SetStartSettings(info);
				// The settings have to be in place before the start. A failed assertion leaves
				// only this helper, and the calling test runs on unless it checks for the failure.
				ASSERT_EQ(application->StartGame("world/m42World"), Kz::kEngineOkay);
			}

			// Every piece of other owners as a recording double: the driver, the bus with its doors and lift,
			// the HUD and the player's devices.
			static void InstallPieces(void)
			{
				Kz::GamePieceHooks& h = Kz::TheGamePieceHooks;
				h.newSpawnDriverMessage = [](Kz::int32 index, const Kz::Point3D& position, float azimuth, Kz::int32 key) -> Kz::SpawnMessage *
				{
					return (new TestDriverSpawnMessage(index, position, azimuth, key));
				};

				h.constructSpawnDriverMessage = []() -> Kz::SpawnMessage *
				{
					// Starts with default fields, which Decompress can then fill from the stream.
					return (new TestDriverSpawnMessage);
				};

				h.newDriverController = [](const Kz::SpawnMessage *) -> Kz::Controller *
				{
					pieces.character = new TestCharacter;
					return (pieces.character);
				};

				// The casts here and below are unchecked: they hold only for controllers that
				// newDriverController made.
				h.linkCharacterPlayer = [](Kz::Controller *c, Kz::Player *p) { static_cast<TestCharacter *>(c)->linkedPlayer = p; };
				h.setCharacterOrientation = [](Kz::Controller *c, float az, float alt) { static_cast<TestCharacter *>(c)->azimuth = az; static_cast<TestCharacter *>(c)->altitude = alt; };
				// The altitude passed in is ignored, so the recorded one changes only through
				// setCharacterOrientation.
				h.moveCharacter = [](Kz::Controller *c, Kz::int32 change, Kz::uint32 movement, float az, float) { auto *t = static_cast<TestCharacter *>(c); t->lastChange = change; t->lastMovement = movement; t->azimuth = az; };
				h.getInteractionNode = [](const Kz::Controller *c) -> Kz::Node * { return (static_cast<const TestCharacter *>(c)->interactionNode); };
				h.setCharacterSeated = [](Kz::Controller *c, bool seated) { static_cast<TestCharacter *>(c)->seated = seated; };
				// Kept apart from the character's own azimuth, so a test can tell a sent state
				// from a movement.
				h.sendCharacterState = [](Kz::Controller *c, const Kz::Point3D& p, float az, float) { auto *t = static_cast<TestCharacter *>(c); t->stateCount++; t->statePosition = p; t->stateAzimuth = az; };

				h.newVehicleController = [](Kz::int32, const char *table) -> Kz::VehicleController *
				{
					pieces.vehicle = new TestVehicle(table);
					return (pieces.vehicle);
				};

				h.isBus = [](const Kz::VehicleController *) { return (pieces.bus); };
				h.getLiftState = [](const Kz::VehicleController *) { return (pieces.liftState); };
				// Counts every call but keeps only the last one's arguments.
				h.setBusDoor = [](Kz::VehicleController *, Kz::int32 door, bool open, bool atOnce) { pieces.doorCalls++; pieces.door = door; pieces.open = open; pieces.atOnce = atOnce; };

				h.createHud = []() { pieces.hudCreated++; };
				h.deleteHud = []() { pieces.hudDeleted++; };
				h.showCockpitDisplay = [](bool show) { pieces.cockpitShown = show; };
				// The counter number is used as an index unchecked and must be 0, 1 or 2.
				h.setHudCounter = [](Kz::int32 c, Kz::int32 value) { pieces.counter[c] = value; };
				// A null text is stored as an empty one, because a std::string cannot be assigned
				// from null.
				h.showInfoText = [](const char *text) { pieces.infoText = (text) ? text : ""; };

				// The flag adds 1 when driving and 0 otherwise: ten updates with four at the wheel
				// give 10 and 4.
				h.updatePlayerDevices = [](Kz::GamePlayer *, bool driving) { pieces.deviceUpdates++; pieces.drivingUpdates += driving; };
				h.answerPhone = [](Kz::GamePlayer *) { pieces.phone++; };
				h.answerRadio = [](Kz::GamePlayer *) { pieces.radio++; };
				h.endPayment = [](Kz::GamePlayer *) { pieces.payment++; };
			}

			static Kz::GamePlayer *LocalPlayer(void)
			{
				return (Kz::GamePlayer::GetLocal());
			}
	};
}
