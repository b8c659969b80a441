#include "GameFlowFixture.h"
#include "GameScreenFixture.h"

#include "application/DaylightMgr.h"
#include "application/GameTime.h"
#include "application/WeatherMgr.h"
#include "story/GameParticles.h"
#include "vehicles/PhysicsMgr.h"
#include "vehicles/TrafficMgr.h"

#include "world/Marker.h"
#include "support/ReportedErrors.h"

#include <cmath>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace Kz;
using KzTest::ReportedErrors;

namespace
{
	typedef Registrable<Model, ModelRegistration> ModelRegistrations;

	class GameFlowTest : public KzTest::GameFlowFixture
	{
		protected:

			// The engine's frame as far as the game takes part in it, with the world's task and the end of its
			// rendering standing in for the frame loop's.
			void WorldFrame(int32 ms)
			{
				Frame(ms);
				World *world = TheWorldMgr->GetWorld();
				world->Move();
				world->Update();
				world->EndRendering();
			}

			std::vector<std::string> StopNames(void) const
			{
				std::vector<std::string> names;
				for (const BusStop *stop = application->GetBusStopList()->First(); stop; stop = stop->Next())
				{
					names.push_back(stop->GetLocator()->GetNodeName());
				}

				return (names);
			}
	};

	const char *NameOf(const Node *node)
	{
		return ((node) ? node->GetNodeName() : "");
	}
}

// A free tour in the rain on the shipped city: the task runs the clock, the daylight, the weather and the traffic;
// a pause holds all of them; the end lets go of every per-game singleton and the model lists.
TEST_F(GameFlowTest, AFreeTourRunsTheManagersPausesAndEnds)
{
	// With traffic on.
	Variable *settings = TheEngine->InitVariable("gameSettings", "0");
	settings->SetValue("1");
	ASSERT_NO_FATAL_FAILURE(StartOnRoute(0, WeatherMgr::kWeatherRain));
	settings->SetValue("0");
	ASSERT_NE(GameWorld::Get(), nullptr);
	ASSERT_NE(LocalPlayer(), nullptr);
	EXPECT_EQ(LocalPlayer()->GetRoute(), 0);
	EXPECT_EQ(LocalPlayer()->GetCameraMode(), kCameraModeWalking);
	EXPECT_NE(TheGameTimer->GetTimerFlags() & GameTimer::kTimerRunning, 0U);
	EXPECT_TRUE(PhysicsMgr::Running());
	EXPECT_TRUE(TrafficMgr::Running());
	ASSERT_NE(TheDaylightMgr, nullptr);
	ASSERT_NE(TheWeatherMgr, nullptr);
	EXPECT_TRUE(TheDaylightMgr->GetActiveFlag());
	EXPECT_TRUE(TheWeatherMgr->GetActiveFlag());
	EXPECT_EQ(TheWeatherMgr->GetWeatherMode(), WeatherMgr::kWeatherRain);
	EXPECT_EQ(TheWeatherMgr->GetRainDuration(), -1.0F);
	EXPECT_EQ(GameWorld::Get()->GetScreenFade()->GetFadeState(), ScreenFade::kFadeIn);

	WorldFrame(50);
	EXPECT_EQ(TheGameTimer->GetCurrentTime().GetTimeValue(), 12 * 3600000 + 50);

	TheGameTimer->SetSpeedFactor(600);
	int32 clock = TheGameTimer->GetCurrentTime().GetTimeValue();
	float dayAngle = TheDaylightMgr->GetDayAngle();
	// The rain's particles rise as they are drawn; without drawing, the test has them rise.
	RainParticleSystem *rain = TheWeatherMgr->GetRainSystem();
	ASSERT_NE(rain, nullptr);
	rain->SetIntensityState(RainParticleSystem::kRainRampUp);
	float wetness = TheWeatherMgr->GetWetness();
	int32 green = TheTrafficMgr->GetGreenTimer();
	for (int a = 0; a < 40; a++)
	{
		WorldFrame(50);
	}

	EXPECT_EQ(TheGameTimer->GetCurrentTime().GetTimeValue() - clock, 40 * 50 * 600);
	EXPECT_NE(TheDaylightMgr->GetDayAngle(), dayAngle);
	EXPECT_GT(TheWeatherMgr->GetWetness(), wetness);
	EXPECT_LT(TheTrafficMgr->GetGreenTimer(), green);

	// The traffic draws its cars from the game's car list.
	auto countCars = []()
	{
		int32 count = 0;
		for (const TrafficRoute *route = TheTrafficMgr->GetFirstRoute(); route; route = route->Next())
		{
			count += route->GetCarCount();
		}

		return (count);
	};

	for (int a = 0; (a < 400) && (countCars() == 0); a++)
	{
		WorldFrame(50);
	}

	EXPECT_GT(countCars(), 0);

	application->PauseGame();
	EXPECT_NE(TheWorldMgr->GetWorld()->GetWorldFlags() & kWorldPaused, 0U);
	clock = TheGameTimer->GetCurrentTime().GetTimeValue();
	dayAngle = TheDaylightMgr->GetDayAngle();
	green = TheTrafficMgr->GetGreenTimer();
	Frames(10, 50);
	EXPECT_EQ(TheGameTimer->GetCurrentTime().GetTimeValue(), clock);
	EXPECT_EQ(TheDaylightMgr->GetDayAngle(), dayAngle);
	EXPECT_EQ(TheTrafficMgr->GetGreenTimer(), green);

	application->ResumeGame();
	EXPECT_EQ(TheWorldMgr->GetWorld()->GetWorldFlags() & kWorldPaused, 0U);
	Frame(50);
	EXPECT_EQ(TheGameTimer->GetCurrentTime().GetTimeValue() - clock, 50 * 600);

	application->EndGame();
	EXPECT_EQ(TheWorldMgr->GetWorld(), nullptr);
	EXPECT_EQ(TheDaylightMgr, nullptr);
	EXPECT_EQ(TheWeatherMgr, nullptr);
	EXPECT_EQ(TheTrafficMgr, nullptr);
	EXPECT_FALSE(TrafficMgr::Running());
	EXPECT_FALSE(PhysicsMgr::Running());
	EXPECT_NE(TheGameTimer, nullptr);
	EXPECT_EQ(TheMessageMgr->GetLocalPlayer(), nullptr);
	EXPECT_TRUE(application->GetCarModelList()->Empty());
	EXPECT_TRUE(application->GetPedestrianModelList()->Empty());
	EXPECT_TRUE(application->GetBusStopList()->Empty());
	EXPECT_EQ(ModelRegistrations::FindRegistration('c001'), nullptr);
	EXPECT_EQ(ModelRegistrations::FindRegistration('p037'), nullptr);
	EXPECT_EQ(application->GetPlayerSpawnPoint(), nullptr);

	// Nothing runs without a game, and ending again is harmless.
	Frame(50);
	application->EndGame();
}

// The engine's "load" command and unloading go through the application, and the HUD comes and goes with the game.
TEST_F(GameFlowTest, LoadingAndUnloadingTheWorldStartAndEndAGame)
{
	static int menuClosed;
	menuClosed = 0;
	KzTest::GameFlowFixture::InstallPieces();
	TheGamePieceHooks.deleteMenuBackground = []() { menuClosed++; };
	ASSERT_EQ(application->LoadWorld("world/m42World"), kEngineOkay);
	EXPECT_EQ(menuClosed, 1);
	EXPECT_EQ(pieces.hudCreated, 1);
	EXPECT_TRUE(TrafficMgr::Running());

	// Starting again ends the running game first.
	ASSERT_EQ(application->StartGame("world/m42World"), kEngineOkay);
	EXPECT_EQ(pieces.hudDeleted, 1);
	EXPECT_EQ(pieces.hudCreated, 2);

	application->UnloadWorld();
	EXPECT_EQ(TheWorldMgr->GetWorld(), nullptr);
	EXPECT_EQ(pieces.hudDeleted, 2);
}

// A story started from the menu sets the game mode, not "startChapter": a later load from the console is a
// free tour of the world it names, not a chapter refused in it.
TEST_F(GameFlowTest, AConsoleLoadAfterAStoryIsAFreeTour)
{
	ReportedErrors errors;

	GameStartInfo tutorial = application->GetStartSettings();
	tutorial.chapter = 0;
	tutorial.worldName = "world/m42Tutorial";
	tutorial.gameDataName = "game/tutorial";
	application->SetStartSettings(tutorial);
	application->SetGameMode(kGameModeStory);

	ASSERT_EQ(application->LoadWorld("world/m42World"), kEngineOkay);
	EXPECT_EQ(application->GetGameMode(), kGameModeFreeTour);
	EXPECT_EQ(application->GetStoryChapter(), nullptr);
	EXPECT_STREQ(application->GetStartSettings().gameDataName, "game/world.coll");
	EXPECT_TRUE(errors.lines.empty()) << errors.lines.front();

	application->UnloadWorld();
}

// Whoever starts a game, it begins without look input left over and with the scripts' signal block cleared,
// also when the world then fails to load.
TEST_F(GameFlowTest, EveryStartClearsLookInputAndSignals)
{
	for (const char *world : {"world/m42World", "world/noSuchWorld"})
	{
		application->SetLookRate(0.5F, -0.25F);
		application->SetSignalValue(0, 3);
		application->SetSignalValue(GameApplication::kSignalValueCount - 1, 7);
		application->StartGame(world);
		EXPECT_EQ(application->GetHorizontalLookRate(), 0.0F) << world;
		EXPECT_EQ(application->GetVerticalLookRate(), 0.0F) << world;
		for (int32 a = 0; a < GameApplication::kSignalValueCount; a++)
		{
			EXPECT_EQ(application->GetSignalValue(a), 0) << world << " " << a;
		}
	}
}

TEST_F(GameFlowTest, AWorldThatDoesNotLoadLeavesNoGame)
{
	EXPECT_NE(application->StartGame("world/noSuchWorld"), kEngineOkay);
	EXPECT_EQ(TheWorldMgr->GetWorld(), nullptr);
	EXPECT_EQ(TheMessageMgr->GetLocalPlayer(), nullptr);
	EXPECT_TRUE(application->GetCarModelList()->Empty());
	EXPECT_TRUE(application->GetPedestrianModelList()->Empty());
	EXPECT_EQ(TheDaylightMgr, nullptr);
	EXPECT_FALSE(PhysicsMgr::Running());

	// Without a world, pausing does nothing.
	application->PauseGame();
	EXPECT_EQ(TheGameTimer->GetTimerFlags() & GameTimer::kTimerRunning, 0U);
}

// The traffic's car models and the pedestrians' models, registered for the game by their type codes.
TEST_F(GameFlowTest, TheModelListsNameTheShippedModels)
{
	ASSERT_NO_FATAL_FAILURE(StartOnRoute(0));
	ASSERT_EQ(application->GetCarModelList()->GetElementCount(), 64);
	ASSERT_EQ(application->GetPedestrianModelList()->GetElementCount(), 37);

	struct Case { int32 index; Type type; const char *asset; };
	const Case cars[] = {{0, 'c001', "compact01"}, {1, 'c002', "sedan01"}, {8, 'c009', "compact02"}, {63, 'c064', "taxi08"}};
	for (const Case& c : cars)
	{
		const CarModelEntry *entry = (*application->GetCarModelList())[c.index];
		EXPECT_EQ(entry->GetModelType(), c.type) << c.asset;
		EXPECT_STREQ(entry->GetAssetName(), c.asset);
	}

	const PedestrianModelEntry *last = application->FindPedestrianRegistration('p037');
	ASSERT_NE(last, nullptr);
	EXPECT_STREQ(last->GetFolderPath(), "model/characters/general/Mia37");
	EXPECT_EQ(application->GetPedestrianModelList()->First()->GetModelType(), uint32('p001'));
	EXPECT_EQ(application->FindPedestrianRegistration('p038'), nullptr);

	// The registrations keep their resource names for as long as the game runs: the passengers find their
	// animations beside their models.
	typedef Registrable<Model, ModelRegistration> Registrations;
	EXPECT_STREQ(Registrations::FindRegistration('p037')->GetResourceName(), "model/characters/general/Mia37/model");
	EXPECT_STREQ(Registrations::FindRegistration('c064')->GetResourceName(), "model/carMdl/taxi08");

	// The names lead to the models of the data.
	for (Type type : {Type('c001'), Type('c064'), Type('p001'), Type('p037')})
	{
		Model *model = Model::Get(type);
		EXPECT_NE(model, nullptr) << Text::TypeToString(type);
		delete model;
	}
}

// Each route takes the stops of its table that the city has, in table order, and its own spawn points.
TEST_F(GameFlowTest, RoutesTakeTheirStopsAndSpawnPoints)
{
	struct Case { int32 route; int32 stops; const char *first; const char *last; const char *player; const char *vehicle; };
	const Case cases[] =
	{
		{0, 16, "BS_15", "BS_14", "CL_player", "CL_vehicle"},
		{1, 16, "BS_16", "BS_15", "UN_player", "UN_vehicle"},
		{2, 18, "BS_31", "BS_14", "CC_player", "CC_vehicle"},
		{3, 17, "BS_16", "BS_33", "UN_player", "UN_vehicle"},
		{7, 0, nullptr, nullptr, "", ""}
	};

	for (const Case& c : cases)
	{
		ASSERT_NO_FATAL_FAILURE(StartOnRoute(c.route));
		std::vector<std::string> names = StopNames();
		ASSERT_EQ((int32) names.size(), c.stops) << c.route;
		if (c.first)
		{
			EXPECT_EQ(names.front(), c.first) << c.route;
			EXPECT_EQ(names.back(), c.last) << c.route;
		}

		EXPECT_STREQ(NameOf(application->GetPlayerSpawnPoint()), c.player) << c.route;
		EXPECT_STREQ(NameOf(application->GetVehicleSpawnPoint()), c.vehicle) << c.route;
		EXPECT_EQ(LocalPlayer()->GetRoute(), c.route);

		if (c.route == 2)
		{
			EXPECT_EQ(names[15], "BS_13");
			EXPECT_EQ(names[16], "BS_34");
			EXPECT_EQ(names[17], "BS_14");
		}
	}
}

// The player's figure and its bus appear at the route's spawn points, facing along them, and belong to the player;
// the free tour opens the bus's front door at once.
TEST_F(GameFlowTest, TheFreeTourSpawnsTheDriverAndTheBusAtTheRoutesPoints)
{
	InstallPieces();
	ASSERT_NO_FATAL_FAILURE(StartOnRoute(2));
	GamePlayer *player = LocalPlayer();
	ASSERT_NE(pieces.character, nullptr);
	ASSERT_NE(pieces.vehicle, nullptr);
	EXPECT_EQ(player->GetCharacterController(), pieces.character);
	EXPECT_EQ(player->GetVehicleController(), pieces.vehicle);
	EXPECT_EQ(pieces.character->linkedPlayer, player);
	EXPECT_EQ(pieces.vehicle->GetOwningPlayer(), player);
	EXPECT_EQ(player->GetSavedValues()[2], 100 << 16);
	EXPECT_NE(pieces.character->GetControllerFlags() & kControllerLocalCharacter, 0U);
	EXPECT_EQ(pieces.cockpitShown, 0);

	const Node *figure = pieces.character->GetTargetNode();
	const Node *bus = pieces.vehicle->GetTargetNode();
	ASSERT_NE(figure, nullptr);
	ASSERT_NE(bus, nullptr);
	const Point3D figurePoint = application->GetPlayerSpawnPoint()->GetWorldPosition();
	const Point3D busPoint = application->GetVehicleSpawnPoint()->GetWorldPosition();
	EXPECT_LT(Magnitude(figure->GetWorldPosition() - figurePoint), 1.0e-3F);
	EXPECT_LT(Magnitude(bus->GetWorldPosition() - busPoint), 1.0e-3F);
	EXPECT_EQ(figure->GetNodeFlags() & kSpawnedNodeFlags, uint32(kSpawnedNodeFlags));
	EXPECT_EQ(bus->GetNodeFlags() & kSpawnedNodeFlags, uint32(kSpawnedNodeFlags));

	// "CC_vehicle" is turned a quarter about z: the bus's x axis points north.
	const Vector3D& axis = bus->GetWorldTransform()[0];
	EXPECT_NEAR(axis.x, 0.0F, 1.0e-4F);
	EXPECT_NEAR(axis.y, 1.0F, 1.0e-4F);

	// Different controller indices, both reachable through the world.
	EXPECT_NE(pieces.character->GetControllerIndex(), pieces.vehicle->GetControllerIndex());
	EXPECT_EQ(pieces.doorCalls, 1);
	EXPECT_EQ(pieces.door, 0);
	EXPECT_TRUE(pieces.open);
	EXPECT_TRUE(pieces.atOnce);

	// Driving: each frame looks after the route's stops by their distance from the camera, and the devices.
	for (int a = 0; a < 3; a++)
	{
		WorldFrame(50);
	}

	EXPECT_EQ(pieces.drivingUpdates, 3);

	// A player of the menu's background world is left alone by the task.
	player->SetPlayerFlags(GamePlayer::kPlayerMenuBackground);
	WorldFrame(50);
	EXPECT_EQ(pieces.deviceUpdates, 3);
	player->SetPlayerFlags(0);
	Point3D camera = GameWorld::Get()->GetCameraTransform().GetTranslation();
	for (const BusStop *stop = application->GetBusStopList()->First(); stop; stop = stop->Next())
	{
		EXPECT_EQ(stop->Enabled(), Magnitude(stop->GetLocator()->GetWorldPosition() - camera) < 100.0F) << stop->GetLocator()->GetNodeName();
	}
}

// Without the pieces that make the figure and the vehicle, the tour starts with neither.
TEST_F(GameFlowTest, WithoutTheFigureAndTheBusTheTourStillRuns)
{
	// The application fills in the figure's and the bus's entries itself; this tour goes without them.
	TheGamePieceHooks.newDriverController = nullptr;
	TheGamePieceHooks.newVehicleController = nullptr;
	ASSERT_NO_FATAL_FAILURE(StartOnRoute(1));
	EXPECT_EQ(LocalPlayer()->GetCharacterController(), nullptr);
	EXPECT_EQ(LocalPlayer()->GetVehicleController(), nullptr);
	Frames(5, 50);
	EXPECT_TRUE(TrafficMgr::Running());
}

TEST_F(GameFlowTest, StartSettingsTravelThroughTheVariables)
{
	TheEngine->InitVariable("selectedRoute", "0")->SetValue("3");
	TheEngine->InitVariable("startHour", "0")->SetValue("7");
	TheEngine->InitVariable("startMinute", "0")->SetValue("45");
	TheEngine->InitVariable("weatherMode", "0")->SetValue("2");
	application->ReadStartSettings();
	const GameStartInfo& info = application->GetStartSettings();
	EXPECT_EQ(info.route, 3);
	EXPECT_EQ(info.startTime.GetHour(), 7);
	EXPECT_EQ(info.startTime.GetMinute(), 45);
	EXPECT_EQ(info.weatherMode, 2);
	EXPECT_STREQ(info.worldName, "world/m42World");
	EXPECT_STREQ(info.gameDataName, "game/world.coll");

	// The settings are saved with the variables; here into a folder of the test's own, not the shipped data.
	const std::filesystem::path home = std::filesystem::current_path();
	const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("kz_flow_" + std::to_string(::getpid()));
	std::filesystem::create_directories(folder / "Data");
	std::filesystem::current_path(folder);

	// With the start time following the computer's clock, the stored hour and minute stay.
	struct Case { const char *settings; const char *hour; };
	const Case cases[] = {{"0", "9"}, {"2", "7"}};
	for (const Case& c : cases)
	{
		TheEngine->GetVariable("startHour")->SetValue("7");
		TheEngine->InitVariable("gameSettings", "0")->SetValue(c.settings);
		GameStartInfo changed = info;
		changed.route = 1;
		changed.startTime = GameTime(9, 10, 0, 0);
		application->SetStartSettings(changed);
		application->WriteStartSettings();
		EXPECT_STREQ(TheEngine->GetVariable("selectedRoute")->GetValue(), "1");
		EXPECT_STREQ(TheEngine->GetVariable("startHour")->GetValue(), c.hour) << c.settings;
	}

	std::filesystem::current_path(home);
	std::ifstream saved(folder / "Data" / "variables.cfg");
	std::string script((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
	EXPECT_NE(script.find("$selectedRoute = \"1\";"), std::string::npos) << script;
	std::filesystem::remove_all(folder);
}

// The story's chapters have no menu entry: a chapter index in "startChapter" makes the next load start it in story
// mode on its world, for this run only; a value that names no chapter is reported and changes nothing.
TEST_F(GameFlowTest, AStartChapterVariableSelectsTheStory)
{
	ReportedErrors errors;

	struct Case { const char *value; int32 chapter; const char *world; const char *data; };
	const Case cases[] =
	{
		{"1", 1, "world/m42World", "game/world"}, {"0", 0, "world/m42Tutorial", "game/tutorial"}, {"9", 9, "world/m42World", "game/world"},
		{"10", -1, nullptr, nullptr}, {"-1", -1, nullptr, nullptr}, {"x", -1, nullptr, nullptr}, {"", -2, nullptr, nullptr}
	};

	for (const Case& c : cases)
	{
		application->SetGameMode(kGameModeFreeTour);
		application->ReadStartSettings();
		errors.lines.clear();
		Variable *variable = TheEngine->InitVariable("startChapter", "");
		variable->SetValue(c.value);
		variable->SetVariableFlags(0);
		EXPECT_EQ(application->ReadStartChapter(), c.chapter >= 0) << c.value;
		EXPECT_STREQ(variable->GetValue(), "") << c.value << " serves one load";

		const GameStartInfo& info = application->GetStartSettings();
		if (c.chapter >= 0)
		{
			EXPECT_EQ(application->GetGameMode(), kGameModeStory) << c.value;
			EXPECT_EQ(info.chapter, c.chapter);
			EXPECT_STREQ(info.worldName, c.world);
			EXPECT_STREQ(info.gameDataName, c.data);
			EXPECT_TRUE(errors.lines.empty()) << c.value;
			EXPECT_NE(variable->GetVariableFlags() & kVariableNonpersistent, 0U) << "not written back";
			continue;
		}

		EXPECT_EQ(application->GetGameMode(), kGameModeFreeTour) << c.value;
		EXPECT_EQ(info.chapter, 0);
		EXPECT_STREQ(info.worldName, "world/m42World");
		EXPECT_EQ(errors.lines.size(), (c.chapter == -1) ? 1U : 0U) << c.value;
	}

	TheEngine->GetVariable("startChapter")->SetValue("");
}

namespace
{
	// A chapter at a story state whose tip the chapter's table holds.
	class TipChapter final : public StoryChapter
	{
		public:

			StringTable		table;
			int32			state = 1020;
			int				started = 0;
			const char		*held = nullptr;

			TipChapter() : table("game/Chapter1")
			{
			}

			void StartChapter(void) override
			{
				started++;
			}

			void ChapterTask(void) override
			{
			}

			int32 GetStoryState(void) const override
			{
				return (state);
			}

			void SetStoryState(int32 s) override
			{
				state = s;
			}

			const StringTable *GetChapterTable(void) const override
			{
				return (&table);
			}

			const char *GetHeldSubtitle(ColorRGBA *color) const override
			{
				*color = ColorRGBA(1.0F, 0.75F, 0.0F, 1.0F);
				return (held);
			}

			void SetPlayerCharacter(Controller *) override
			{
			}

			void SetPlayerVehicle(VehicleController *) override
			{
			}
	};

	// The subtitle line is an interface element: the game on the shipped city with the interface, frames of
	// the screen fade and the subtitle.
	class SubtitleLineTest : public KzTest::GameScreenFixture
	{
		protected:

			TextElement		*line = nullptr;

			void StartGame(int32 mode)
			{
				application->SetGameMode(mode);
				ASSERT_EQ(application->StartGame("world/m42World"), kEngineOkay);
				line = application->GetSubtitleElement();
				ASSERT_NE(line, nullptr);
			}

			void Step(int32 ms)
			{
				for (int32 t = 0; t < ms; t += 50)
				{
					counter += 50;
					TheTimeMgr->TimeTask();

					// As the world's end of rendering does: only while a fade runs.
					if (GameWorld::Get()->GetScreenFade()->GetFadeState() != ScreenFade::kFadeNone)
					{
						GameWorld::Get()->UpdateScreenFade();
					}

					application->UpdateSubtitle();
				}
			}

			bool Visible(void) const
			{
				return ((line->GetElementState() & kElementHidden) == 0);
			}

			std::string Shown(void) const
			{
				return ((line->GetText()) ? line->GetText() : "");
			}

			float Alpha(void) const
			{
				return (line->GetTextColor().alpha);
			}
	};
}

// The line waits for the screen to fade in, stays its time, then fades out and empties.
TEST_F(SubtitleLineTest, ALineWaitsForTheFadeStaysAndFadesOut)
{
	ASSERT_NO_FATAL_FAILURE(StartGame(kGameModeFreeTour));
	EXPECT_EQ(line->GetElementPosition().x, 25.0F);
	EXPECT_EQ(line->GetElementPosition().y, 50.0F);
	EXPECT_EQ(line->GetElementWidth(), float(kWidth - 50));

	// The two-second fade keeps the screen dark for a second first.
	application->ShowSubtitle("Hello", 3.0F, 0.0F, 500.0F);
	EXPECT_FALSE(Visible());
	Step(2950);
	EXPECT_FALSE(Visible());
	Step(100);
	ASSERT_TRUE(Visible());
	EXPECT_EQ(Alpha(), 1.0F);

	Step(2800);
	EXPECT_STREQ(line->GetText(), "Hello");
	EXPECT_EQ(Alpha(), 1.0F);
	Step(300);
	EXPECT_LT(application->GetSubtitleFadeRate(), 0.0F);
	Step(250);
	EXPECT_GT(Alpha(), 0.0F);
	EXPECT_LT(Alpha(), 1.0F);
	Step(400);
	EXPECT_EQ(line->GetTextLength(), 0);
	EXPECT_EQ(Alpha(), 1.0F);
	EXPECT_EQ(application->GetSubtitleFadeRate(), 0.0F);

	application->EndGame();
	EXPECT_EQ(application->GetSubtitleElement(), nullptr);
}

// A line shown until replaced fades in over its fade-in time and then stays.
TEST_F(SubtitleLineTest, ALineUntilReplacedFadesInAndStays)
{
	ASSERT_NO_FATAL_FAILURE(StartGame(kGameModeFreeTour));
	Step(3100);
	application->ShowSubtitle("Stay", -1.0F, 1000.0F, 0.0F);
	Step(500);
	EXPECT_NEAR(Alpha(), 0.5F, 0.06F);
	Step(600);
	EXPECT_EQ(Alpha(), 1.0F);
	EXPECT_EQ(application->GetSubtitleFadeRate(), 0.0F);
	Step(20000);
	EXPECT_STREQ(line->GetText(), "Stay");
	EXPECT_TRUE(Visible());

	application->ShowSubtitle("Next", 1.0F, 0.0F, 0.0F);
	Step(1100);
	EXPECT_EQ(line->GetTextLength(), 0);
}

// A story game starts its chapter; the tip key shows the tip of the story state at its first press, whatever
// the line showed, and hides it again; a question the chapter holds comes back after the tip.
TEST_F(SubtitleLineTest, TheTipKeyShowsTheChaptersTipAndTheQuestionComesBack)
{
	static TipChapter *chapter;
	chapter = nullptr;
	TheGamePieceHooks.newChapter = [](int32 index) -> StoryChapter *
	{
		chapter = (index == 1) ? new TipChapter : nullptr;
		return (chapter);
	};

	GameStartInfo info = application->GetStartSettings();
	info.chapter = 1;
	application->SetStartSettings(info);
	ASSERT_NO_FATAL_FAILURE(StartGame(kGameModeStory));
	ASSERT_NE(chapter, nullptr);
	EXPECT_EQ(application->GetStoryChapter(), chapter);
	EXPECT_EQ(chapter->started, 1);

	// A story game fades in when its chapter says so.
	GameWorld::Get()->StartScreenFade(ScreenFade::kFadeIn, 0.1F);
	Step(200);
	const std::string tip = chapter->table.GetString(StringID('TALK', '1020', 'TIPP'));
	application->ShowStoryTip();
	Step(50);
	EXPECT_EQ(Shown(), tip);
	EXPECT_TRUE(Visible());
	application->ShowStoryTip();
	Step(50);
	EXPECT_FALSE(Visible());

	// A question on the line: the first press shows the tip in its place, and the question comes back when the
	// tip's time is up, or at once with the next press, in its own colour.
	const char question[] = "Ready for the obstacle course?";
	chapter->held = question;
	for (bool again : {false, true})
	{
		application->ShowSubtitle(question, -1.0F, 0.0F, 0.0F);
		application->SetSubtitleColor(ColorRGBA(1.0F, 0.75F, 0.0F, 1.0F));
		Step(50);
		application->ShowStoryTip();
		Step(50);
		EXPECT_EQ(Shown(), tip) << again;
		EXPECT_TRUE(Visible());
		if (again)
		{
			application->ShowStoryTip();
		}
		else
		{
			Step(4900);
			EXPECT_EQ(Shown(), tip);
		}

		Step(200);
		EXPECT_EQ(Shown(), question) << again;
		EXPECT_TRUE(Visible());
		EXPECT_EQ(line->GetTextColor().blue, 0.0F);
		EXPECT_EQ(application->GetSubtitleShowTime(), -1.0F);
	}

	// Without a held question the tip's end leaves the line empty.
	chapter->held = nullptr;
	application->ShowStoryTip();
	Step(5200);
	EXPECT_EQ(line->GetTextLength(), 0);

	// A state without a tip shows nothing.
	chapter->state = 1;
	application->ShowStoryTip();
	Step(50);
	EXPECT_FALSE(Visible());

	application->EndGame();
	EXPECT_EQ(application->GetStoryChapter(), nullptr);
	TheGamePieceHooks = GamePieceHooks();
}
