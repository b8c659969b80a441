#include "GamePlay.h"

#include "application/GamePlayer.h"
#include "application/GameTime.h"
#include "application/GameWorld.h"
#include "vehicles/DrivenVehicle.h"
#include "vehicles/VehicleController.h"

#include "controllers/Controller.h"
#include "world/Marker.h"
#include "world/OrientedCamera.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Kz;
using KzTest::GamePlayFixture;

namespace
{
	class PlaySaveTest : public GamePlayFixture
	{
		protected:

			PlaySaveTest()
			{
				commandLine = "load world/m42World";
			}

			// The free tour the command line starts, once the figure and the bus are there and the fade has ended.
			void StartFreeTour(void)
			{
				ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 30.0F)) << "the free tour starts\n" << log.Errors();
				Wait(3.0F);
			}

			static Point3D FigurePosition(void)
			{
				return (FigureNode()->GetWorldPosition());
			}

			static Point3D BusPosition(void)
			{
				return (BusNode()->GetWorldPosition());
			}

			// Milliseconds since the clock's midnight, days counted.
			static int64_t ClockTime(void)
			{
				const GameTime& now = TheGameTimer->GetCurrentTime();
				return (int64_t(now.GetDay()) * 86400000 + now.GetHour() * 3600000 + now.GetMinute() * 60000 + now.GetSecond() * 1000);
			}

			// Who waits where: stop, place and model of every waiting passenger of the route, and how many ride.
			static std::string Passengers(void)
			{
				std::vector<SavedPassenger> list;
				int32 index = 0;
				std::ostringstream text;
				text << "aboard " << LocalPlayer()->GetPassengersAboard() << "; waiting";
				for (const BusStop *stop = TheGameApplication->GetBusStopList()->First(); stop; stop = stop->Next(), index++)
				{
					stop->GetSavedPassengers(index, &list);
					text << " " << stop->GetWaitingCount();
				}

				text << ";";
				for (const SavedPassenger& p : list)
				{
					text << " " << p.stop << "/" << p.place << "/" << std::hex << p.modelType << std::dec;
				}

				return (text.str());
			}

			std::string SavePath(void) const
			{
				return (workFolder + "/Save/QuickSave.sav");
			}

			bool Logged(const std::string& text) const
			{
				for (const std::string& line : log.lines)
				{
					if (line.find(text) != std::string::npos)
					{
						return (true);
					}
				}

				return (false);
			}

			// The text the subtitle line shows now; empty while it shows none.
			static std::string Shown(void)
			{
				const TextElement *line = TheGameApplication->GetSubtitleElement();
				return (((line) && (line->GetText()) && (PlayFixture::Shown(line))) ? line->GetText() : "");
			}

			// The errors reported, but for the shipped bindings of the lever's keys, whose control names are mended
			// elsewhere.
			std::string Errors(void) const
			{
				return (log.Errors("No such control: Page"));
			}
	};

	float Distance(const Point3D& a, const Point3D& b)
	{
		return (Magnitude(a - b));
	}
}

// The quick-save key writes the free tour to the saves folder; the quick-load key brings the figure, the bus, the
// clock and the passengers back to where they were however the game went on. A save that cannot be read leaves
// the running game alone and says why.
TEST_F(PlaySaveTest, QuickLoadBringsTheTourBackAndADamagedSaveChangesNothing)
{
	// Passengers board at the first stop, and the driver steps out beside the bus to save.
	PassengerBusStop *stop = StartWithPassengersAt("BS_1");
	ASSERT_NE(stop, nullptr) << "passengers wait at the stop\n" << log.Errors();
	DrawOnlyWhenNeeded();
	Wait(2.0F);
	ASSERT_NO_FATAL_FAILURE(GetIn());
	ASSERT_NO_FATAL_FAILURE(ReadyToDrive());
	ASSERT_NO_FATAL_FAILURE(DriveToFirstStop(stop));
	ASSERT_TRUE(BoardPassengers(stop)) << Passengers();
	ASSERT_GT(LocalPlayer()->GetPassengersAboard(), 0);
	Key(SDLK_2);
	Key(SDLK_f);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeWalking); }, 2.0F));
	Wait(1.0F);

	Point3D figure = FigurePosition();
	Point3D bus = BusPosition();
	std::string passengers = Passengers();
	Key(SDLK_F5);
	int64_t clock = ClockTime();
	ASSERT_TRUE(std::filesystem::exists(SavePath())) << Errors();
	EXPECT_TRUE(Logged("Game saved"));

	// The game goes on: the driver gets in again and drives on, and time passes.
	Key(SDLK_f);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeCockpit); }, 2.0F));
	Key(SDLK_q);
	Key(SDLK_b);
	HoldKey(SDLK_UP, 4.0F);
	Wait(1.0F);
	ASSERT_GT(Distance(BusPosition(), bus), 3.0F) << "the bus drove on";
	ASSERT_GT(ClockTime(), clock + 4000);

	Key(SDLK_F9);
	ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 5.0F)) << Errors();
	Wait(0.5F);
	EXPECT_EQ(LocalPlayer()->GetCameraMode(), kCameraModeWalking) << "the driver stands beside the bus again";
	EXPECT_LT(Distance(FigurePosition(), figure), 0.3F);
	EXPECT_LT(Distance(BusPosition(), bus), 0.3F);
	EXPECT_NEAR(double(ClockTime()), double(clock), 2000.0);
	EXPECT_EQ(Passengers(), passengers);
	EXPECT_TRUE(Logged("Game restored"));
	EXPECT_EQ(Errors(), "");

	// Each damaged save in turn: the game that runs stays the one it was.
	std::ifstream in(SavePath(), std::ios::binary);
	std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	in.close();
	ASSERT_GT(bytes.size(), 64U);

	std::string garbled = bytes;
	for (size_t a = 0; a < 16; a++)
	{
		garbled[a] = char(0xA5);
	}

	const std::string damaged[] = {bytes.substr(0, bytes.size() / 2), bytes.substr(0, 12), bytes.substr(0, bytes.size() - 1), garbled};
	for (const std::string& content : damaged)
	{
		std::ofstream(SavePath(), std::ios::binary | std::ios::trunc) << content;
		log.errors.clear();
		HoldKey(SDLK_w, 0.5F);
		World *world = TheWorldMgr->GetWorld();
		Controller *character = LocalPlayer()->GetCharacterController();
		Point3D walked = FigurePosition();
		int64_t before = ClockTime();

		Key(SDLK_F9);
		EXPECT_EQ(TheWorldMgr->GetWorld(), world) << content.size();
		EXPECT_EQ(LocalPlayer()->GetCharacterController(), character) << content.size();
		EXPECT_LT(Distance(FigurePosition(), walked), 0.5F) << content.size();
		EXPECT_GE(ClockTime(), before) << content.size();
		EXPECT_EQ(Passengers(), passengers) << content.size();
		EXPECT_NE(Errors().find("the saved game is damaged"), std::string::npos) << content.size() << "\n" << Errors();
	}

	std::filesystem::remove(SavePath());
	log.errors.clear();
	Key(SDLK_F9);
	EXPECT_NE(Errors().find("there is no such saved game"), std::string::npos) << Errors();
	EXPECT_TRUE(TourRunning());
}

// "ctrlinfo" counts the controllers of the loaded world into a text file; "bench" flies the benchmark camera
// along the world's benchmark locators and reports the frame rate; both run as the console runs a command.
TEST_F(PlaySaveTest, CtrlinfoCountsTheControllersAndBenchFliesTheBenchmarkCamera)
{
	ASSERT_NO_FATAL_FAILURE(StartFreeTour());

	TheEngine->ExecuteCommand("ctrlinfo counts");
	std::ifstream file(workFolder + "/counts.txt");
	ASSERT_TRUE(file.good());
	std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	EXPECT_NE(text.find("\nController: pbus\tCount: 1"), std::string::npos) << text;
	EXPECT_NE(text.find("\nController: driv\tCount: 1"), std::string::npos) << text;

	log.errors.clear();
	TheEngine->ExecuteCommand("ctrlinfo ../outside");
	EXPECT_FALSE(std::filesystem::exists(workFolder + "/../outside.txt"));
	EXPECT_NE(Errors().find("Invalid name"), std::string::npos);
	log.errors.clear();

	// The camera turns a full circle at the world's first benchmark locator, then goes on to the markers after
	// it; the city has many, so the flight is followed to its second stop only.
	World *world = TheWorldMgr->GetWorld();
	const Array<Marker *> *markers = GameWorld::Get()->GetLocatorList('bnch');
	ASSERT_TRUE((markers) && (markers->GetElementCount() > 0));
	const Marker *first = (*markers)[0];
	const FrustumCamera *gameCamera = world->GetCamera();
	TheEngine->ExecuteCommand("bench");
	const FrustumCamera *bench = world->GetCamera();
	ASSERT_NE(bench, gameCamera) << "the benchmark camera looks";
	Frame(2);
	EXPECT_EQ(bench->GetSuperNode(), first);
	EXPECT_LT(Distance(bench->GetWorldPosition(), first->GetWorldPosition()), 0.01F);
	ASSERT_TRUE(RunUntil([&] { return ((world->GetCamera() != bench) || (bench->GetSuperNode() != first)); }, 20.0F));
	if (world->GetCamera() == bench)
	{
		EXPECT_NE(bench->GetSuperNode(), nullptr) << "on to the next marker";
	}
	else
	{
		EXPECT_TRUE(Logged("Benchmark:"));
		EXPECT_EQ(world->GetCamera(), gameCamera) << "the game's camera is back";
	}

	EXPECT_EQ(Errors(), "");
}

// A quick save and a quick load each say so on the subtitle line for a few seconds, and so does a load that fails.
// The loaded bus stands at rest as a fresh one does, whatever it did when saved: motor off, lever in N, parking
// brake set; M starts the motor, and then the door keys open and shut the front door.
TEST_F(PlaySaveTest, AQuickLoadedBusStandsAtRestAndEachKeyIsConfirmed)
{
	ASSERT_NO_FATAL_FAILURE(StartFreeTour());
	DrawOnlyWhenNeeded();
	ASSERT_NO_FATAL_FAILURE(GetIn());
	ASSERT_NO_FATAL_FAILURE(ReadyToDrive());
	const DrivenVehicleController *bus = static_cast<const DrivenVehicleController *>(Bus());
	ASSERT_EQ(bus->GetLeverPosition(), DrivenVehicleController::kLeverDrive);

	Key(SDLK_F5);
	ASSERT_TRUE(std::filesystem::exists(SavePath())) << Errors();
	EXPECT_EQ(Shown(), "Game saved");
	Wait(2.5F);
	EXPECT_EQ(Shown(), "Game saved") << "for a while";
	EXPECT_TRUE(RunUntil([] { return (Shown().empty()); }, 2.0F)) << "and then it goes";

	Key(SDLK_F9);
	ASSERT_TRUE(RunUntil([] { return ((TourRunning()) && (Shown() == "Game loaded")); }, 10.0F)) << Shown() << "\n" << Errors();
	ASSERT_EQ(LocalPlayer()->GetCameraMode(), kCameraModeCockpit);
	bus = static_cast<const DrivenVehicleController *>(Bus());
	EXPECT_EQ(bus->GetVehicleFlags() & VehicleController::kVehicleMotorRunning, 0U);
	EXPECT_EQ(bus->GetLeverPosition(), DrivenVehicleController::kLeverNeutral);
	EXPECT_TRUE(bus->GetHandBrakeEngaged());
	EXPECT_TRUE(RunUntil([] { return (Shown().empty()); }, 4.0F));

	// The first press of M starts the motor, and the front door follows its keys.
	Key(SDLK_m);
	ASSERT_TRUE(RunUntil([bus] { return ((bus->GetVehicleFlags() & VehicleController::kVehicleMotorRunning) != 0); }, 2.0F));
	Key(SDLK_1);
	EXPECT_TRUE(RunUntil([] { return (LocalPlayer()->GetBusDisplayState().frontDoorOpen); }, 2.0F)) << "the door opens";
	Key(SDLK_2);
	EXPECT_TRUE(RunUntil([] { return (!LocalPlayer()->GetBusDisplayState().frontDoorOpen); }, 2.0F)) << "the door shuts";

	// A load that fails says so, and the game goes on.
	std::filesystem::remove(SavePath());
	Key(SDLK_F9);
	EXPECT_EQ(Shown(), "The game could not be loaded");
	EXPECT_TRUE(TourRunning());
	EXPECT_EQ(Errors().find("the saved game is damaged"), std::string::npos);
	EXPECT_NE(Errors().find("there is no such saved game"), std::string::npos) << Errors();
}
