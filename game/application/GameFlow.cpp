#include "application/GameFlow.h"
#include "application/GameApplication.h"
#include "application/GameMessages.h"
#include "application/GameProperties.h"
#include "application/GamePlayer.h"
#include "application/GameWorld.h"

#include "application/DaylightMgr.h"
#include "application/WeatherMgr.h"
#include "story/GameWindows.h"
#include "vehicles/PhysicsMgr.h"
#include "vehicles/TrafficMgr.h"
#include "vehicles/VehicleController.h"

#include "core/Engine.h"
#include "core/TimeMgr.h"
#include "devices/AudioCaptureMgr.h"
#include "devices/InputMgr.h"
#include "devices/SoundMgr.h"
#include "geometry/Geometry.h"
#include "interface/Font.h"
#include "interface/InterfaceMgr.h"
#include "interface/TextElement.h"
#include "interface/Widgets.h"
#include "world/Marker.h"
#include "world/Trigger.h"
#include "world/WorldMgr.h"

#include <algorithm>
#include <cmath>

using namespace Kz;

namespace Kz
{
	GamePieceHooks TheGamePieceHooks;
}

namespace
{
	constexpr int32 kCarModelCount = 64;
	constexpr int32 kCarKindCount = 8;
	constexpr int32 kPedestrianModelCount = 37;

	constexpr float kStopEnableDistance = 100.0F;
	constexpr int32 kMaxStopPlaceNameLength = 63;

	// Milliseconds of game time between two showings of the route's end on the information line.
	constexpr int32 kRouteLineRepeatTime = 1000;

	// How many stops past the marked one a served stop may lie and still move the route on.
	constexpr int32 kRouteSkipReach = 1;
	constexpr float kFreeTourFadeTime = 2.0F;
	constexpr float kTipShowTime = 5.0F;
	constexpr float kTipRefreshTime = 0.25F;

	// Tips in a pale yellow, told apart from what people say.
	const ColorRGBA kTipColor(1.0F, 1.0F, 0.6F, 1.0F);

	// The traffic draws its cars from the application's car list while a game runs.
	class ApplicationCarModels final : public TrafficCarModelList
	{
		public:

			const List<CarModelEntry>	*list = nullptr;

			int32 GetCarModelCount(void) const override
			{
				return ((list) ? list->GetElementCount() : 0);
			}

			uint32 GetCarModelType(int32 index) const override
			{
				const CarModelEntry *entry = (list) ? list->First() : nullptr;
				for (; (entry) && (index > 0); index--)
				{
					entry = entry->Next();
				}

				return ((entry) ? entry->GetModelType() : 0);
			}
	};

	ApplicationCarModels applicationCarModels;

	// The traffic cars come in eight kinds of eight models each, numbered kind by kind.
	const char *const kCarKind[kCarKindCount] = {"compact", "sedan", "estate", "van", "coupe", "suv", "pickup", "taxi"};

	const char *const kPedestrianFolder[kPedestrianModelCount] =
	{
		"Anna01", "Bernd02", "Clara03", "Dieter04", "Elif05", "Frank06", "Greta07", "Hans08", "Ilse09", "Jonas10",
		"Karin11", "Lukas12", "Marta13", "Nils14", "Olga15", "Paul16", "Rosa17", "Sven18", "Tanja19", "Uwe20",
		"Vera21", "Wolf22", "Yara23", "Zeno24", "Agnes25", "Boris26", "Carla27", "David28", "Emma29", "Felix30",
		"Gisela31", "Henrik32", "Irma33", "Jan34", "Klara35", "Leon36", "Mia37"
	};

	// The stops of each free-tour route, in the order the bus serves them.
	const int32 kRoute0[] = {15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 34, 14};
	const int32 kRoute1[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 15};
	const int32 kRoute2[] = {31, 32, 33, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 34, 14};
	const int32 kRoute3[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 33};

	struct RouteTable
	{
		const int32		*stop;
		int32			count;
		const char		*spawnPrefix;
	};

	const RouteTable kRouteTable[kRouteCount] =
	{
		{kRoute0, sizeof(kRoute0) / sizeof(int32), "CL_"},
		{kRoute1, sizeof(kRoute1) / sizeof(int32), "UN_"},
		{kRoute2, sizeof(kRoute2) / sizeof(int32), "CC_"},
		{kRoute3, sizeof(kRoute3) / sizeof(int32), "UN_"}
	};

	int32 IntegerVariable(const char *name)
	{
		const Variable *variable = (TheEngine) ? TheEngine->GetVariable(name) : nullptr;
		return ((variable) ? Text::StringToInteger(variable->GetValue()) : 0);
	}

	void SetIntegerVariable(const char *name, int32 value)
	{
		Variable *variable = TheEngine->InitVariable(name, "0");
		if (variable)
		{
			variable->SetValue(String<15>(value));
		}
	}

	bool GameRunning(void)
	{
		return ((TheWorldMgr) && (TheWorldMgr->GetWorld()));
	}

	// The dark band under the subtitle line: how dark at full text alpha, and how far it reaches past the lines.
	constexpr float kSubtitleBackingAlpha = 0.6F;
	constexpr float kSubtitleBackingMargin = 8.0F;

	bool Hidden(const Element *element)
	{
		return ((element->GetElementState() & kElementHidden) != 0);
	}
}

CarModelEntry::CarModelEntry(Type type, const char *asset, const char *resourceName) : resourcePath(resourceName), registration(type, nullptr, resourcePath, 3, 0), assetName(asset), modelType(type)
{
}

PedestrianModelEntry::PedestrianModelEntry(Type type, const char *folder, const char *resourceName) : resourcePath(resourceName), registration(type, nullptr, resourcePath, 3, 0), folderPath(folder), modelType(type)
{
}

BusStop::BusStop(Marker *locator, int32 route) : stopLocator(locator), stopRoute(route)
{
	for (Node *node = locator; node; node = locator->GetNextNode(node))
	{
		if (node->GetNodeType() == kNodeTrigger)
		{
			if (!triggerNode)
			{
				triggerNode = node;
			}
		}
		else if ((!infoNode) && (node->GetNodeType() == kNodeGeometry) && (node->GetNodeName()) && (Text::CompareText(node->GetNodeName(), "info")))
		{
			infoNode = node;
		}
	}

	const char *name = (locator) ? locator->GetNodeName() : nullptr;
	const Node *super = (locator) ? locator->GetSuperNode() : nullptr;
	if ((name) && (super))
	{
		String<kMaxStopPlaceNameLength> placeName(name);
		placeName += "Place";
		for (Node *node = super->GetFirstSubnode(); node; node = node->Next())
		{
			if ((node != locator) && (node->GetNodeName()) && (Text::CompareText(node->GetNodeName(), placeName)))
			{
				wayPlace = node;
				break;
			}
		}
	}
}

void BusStop::Initialize(void)
{
}

void BusStop::Enable(void)
{
	enabledFlag = true;
}

void BusStop::Disable(void)
{
	enabledFlag = false;
}

void BusStop::Update(void)
{
}

void BusStop::BusDeparted(void)
{
}

void BusStop::GreetWaitingPassengers(int32)
{
}

void BusStop::GetSavedPassengers(int32, std::vector<SavedPassenger> *) const
{
}

void BusStop::SetSavedPassengers(int32, const std::vector<SavedPassenger>&)
{
}

void GameApplication::InitializeFlow(void)
{
	if (TheMessageMgr)
	{
		TheMessageMgr->playerConstructor = &ConstructPlayer;
		TheMessageMgr->playerConstructorCookie = nullptr;
	}

	// Entries someone else filled in first stay theirs.
	if (!TheGameScreenHooks.startGame)
	{
		TheGameScreenHooks.startGame = &StartGameFromSettings;
	}

	if (!TheGameScreenHooks.endGame)
	{
		TheGameScreenHooks.endGame = &EndGameFromScreen;
	}
	VehicleController::SetWeatherModeQuery(&CurrentWeatherMode);

	// The engine's "load" command starts a free tour before any window has filled in the settings.
	ReadStartSettings();
}

void GameApplication::TerminateFlow(void)
{
	EndGame();

	VehicleController::SetWeatherModeQuery(nullptr);
	if (TheGameScreenHooks.startGame == &StartGameFromSettings)
	{
		TheGameScreenHooks.startGame = nullptr;
	}

	if (TheGameScreenHooks.endGame == &EndGameFromScreen)
	{
		TheGameScreenHooks.endGame = nullptr;
	}

	if ((TheMessageMgr) && (TheMessageMgr->playerConstructor == &ConstructPlayer))
	{
		TheMessageMgr->playerConstructor = nullptr;
		TheMessageMgr->playerConstructorCookie = nullptr;
	}
}

Player *GameApplication::ConstructPlayer(int32 key, void *)
{
	return (new GamePlayer(key));
}

EngineResult GameApplication::StartGameFromSettings(void)
{
	return (TheGameApplication->StartGame(TheGameApplication->startInfo.worldName));
}

void GameApplication::EndGameFromScreen(void)
{
	TheGameApplication->EndGame();
}

int32 GameApplication::CurrentWeatherMode(void)
{
	return ((TheGameApplication) ? TheGameApplication->startInfo.weatherMode : 0);
}

void GameApplication::SetStartSettings(const GameStartInfo& info)
{
	startInfo.route = info.route;
	startInfo.startTime = info.startTime;
	startInfo.weatherMode = info.weatherMode;
	startInfo.chapter = info.chapter;
	startInfo.worldName = info.worldName;
	startInfo.gameDataName = info.gameDataName;
}

void GameApplication::ReadStartSettings(void)
{
	startInfo.route = IntegerVariable("selectedRoute");
	startInfo.startTime = GameTime(IntegerVariable("startHour"), IntegerVariable("startMinute"), 0, 0);
	startInfo.weatherMode = IntegerVariable("weatherMode");
	startInfo.chapter = 0;
	startInfo.worldName = "world/m42World";
	startInfo.gameDataName = "game/world.coll";
}

bool GameApplication::ReadStartChapter(void)
{
	Variable *variable = (TheEngine) ? TheEngine->GetVariable("startChapter") : nullptr;
	if ((!variable) || (variable->GetValue()[0] == 0))
	{
		return (false);
	}

	// A choice for one load: taken (or refused) now, it neither starts the chapter again at a later load nor is
	// written back by the settings dialogs.
	String<0> text(variable->GetValue());
	variable->SetVariableFlags(variable->GetVariableFlags() | kVariableNonpersistent);
	variable->SetValue("");

	int32 chapter = (text[1] == 0) ? text[0] - '0' : -1;
	if ((chapter < 0) || (chapter > 9))
	{
		String<0> line("[#FF8]No such chapter: [#FFF]");
		line += text;
		Engine::Report(line, kReportError);
		return (false);
	}

	startInfo.chapter = chapter;
	startInfo.worldName = (chapter == 0) ? "world/m42Tutorial" : "world/m42World";
	startInfo.gameDataName = (chapter == 0) ? "game/tutorial" : "game/world";
	gameMode = kGameModeStory;
	return (true);
}

void GameApplication::WriteStartSettings(void) const
{
	if (!TheEngine)
	{
		return;
	}

	SetIntegerVariable("selectedRoute", startInfo.route);
	SetIntegerVariable("weatherMode", startInfo.weatherMode);

	// A start time that follows the computer's clock is not a setting to keep.
	if ((IntegerVariable("gameSettings") & 2) == 0)
	{
		SetIntegerVariable("startHour", startInfo.startTime.GetHour());
		SetIntegerVariable("startMinute", startInfo.startTime.GetMinute());
	}

	TheEngine->WriteVariables(kVariablesScriptName);
}

void GameApplication::BuildCarModelList(void)
{
	carModelList.Purge();
	for (int32 n = 1; n <= kCarModelCount; n++)
	{
		String<63> asset(kCarKind[(n - 1) % kCarKindCount]);
		int32 number = (n - 1) / kCarKindCount + 1;
		asset += (number < 10) ? "0" : "";
		asset += String<7>(number);

		String<7> code("c");
		code += (n < 100) ? "0" : "";
		code += (n < 10) ? "0" : "";
		code += String<7>(n);

		CarModelEntry *entry = new CarModelEntry(Text::StringToType(code), asset, String<95>("model/carMdl/") += asset);
		if (entry)
		{
			carModelList.Append(entry);
		}
	}
}

void GameApplication::BuildPedestrianModelList(void)
{
	pedestrianModelList.Purge();
	for (int32 n = 1; n <= kPedestrianModelCount; n++)
	{
		String<95> folder("model/characters/general/");
		folder += kPedestrianFolder[n - 1];

		String<7> code("p");
		code += (n < 100) ? "0" : "";
		code += (n < 10) ? "0" : "";
		code += String<7>(n);

		PedestrianModelEntry *entry = new PedestrianModelEntry(Text::StringToType(code), folder, String<127>(folder) += "/model");
		if (entry)
		{
			pedestrianModelList.Append(entry);
		}
	}
}

const PedestrianModelEntry *GameApplication::FindPedestrianRegistration(Type type) const
{
	for (const PedestrianModelEntry *entry = pedestrianModelList.First(); entry; entry = entry->Next())
	{
		if (entry->GetModelType() == type)
		{
			return (entry);
		}
	}

	return (nullptr);
}

EngineResult GameApplication::StartGame(const char *worldName)
{
	// Every caller (the loading screen, the "load" command, a test) gets the same clean start: no look rate
	// or menu bar left from before, and the scripts' signal block cleared for the new game.
	ResetLookInput();
	ClearSignalState();
	EndGame();

	BuildCarModelList();
	BuildPedestrianModelList();

	EngineResult result = (TheWorldMgr) ? TheWorldMgr->LoadWorld(worldName) : kEngineOkay;
	if ((result != kEngineOkay) || (!GameRunning()))
	{
		carModelList.Purge();
		pedestrianModelList.Purge();
		return (result);
	}

	if (TheMessageMgr)
	{
		TheMessageMgr->BeginSinglePlayerGame();
	}

	if (TheGamePieceHooks.createHud)
	{
		(*TheGamePieceHooks.createHud)();
	}

	switch (gameMode)
	{
		case kGameModeFreeTour:
		{
			InitializeGame();
			SetUpRoute();

			GamePlayer *player = GamePlayer::GetLocal();
			if (player)
			{
				player->SpawnDriver();
				player->SpawnVehicle(kSpawnBus);
				player->SetCameraMode(kCameraModeWalking);
			}

			// The tour opens with the tip's first line, once the figure and the bus stand in the world.
			routeTipDue = true;
			break;
		}

		case kGameModeMission:

			InitializeGame();
			break;

		case kGameModeStory:

			// The chapter finds the clock, the daylight and the weather set up.
			InitializeGame();
			CreateChapter(startInfo.chapter);
			if (storyChapter)
			{
				storyChapter->StartChapter();
			}

			break;
	}

	GameWorld *world = GameWorld::Get();
	if ((gameMode == kGameModeFreeTour) && (world))
	{
		world->StartScreenFade(ScreenFade::kFadeIn, kFreeTourFadeTime);
	}

	if (TheGameTimer)
	{
		TheGameTimer->SetTimerFlags(TheGameTimer->GetTimerFlags() | GameTimer::kTimerRunning);
	}

	return (kEngineOkay);
}

void GameApplication::InitializeGame(void)
{
	if (TheGameTimer)
	{
		TheGameTimer->Initialize(startInfo.startTime);
	}

	World *world = TheWorldMgr->GetWorld();
	if (ThePhysicsMgr)
	{
		ThePhysicsMgr->Start(world, startInfo.gameDataName);
	}

	DaylightMgr::Create();
	if (TheDaylightMgr)
	{
		TheDaylightMgr->Initialize();
	}

	WeatherMgr::Create();
	if (TheWeatherMgr)
	{
		if (startInfo.weatherMode == WeatherMgr::kWeatherRain)
		{
			// Rain from the start, and without end.
			TheWeatherMgr->SetRainTiming(1.0F, -1.0F);
		}

		TheWeatherMgr->SetWeatherMode(startInfo.weatherMode);
	}

	GameWorld *gameWorld = GameWorld::Get();
	applicationCarModels.list = &carModelList;
	TrafficMgr::SetCarModelList(&applicationCarModels);
	TrafficMgr::Create();
	if ((TheTrafficMgr) && (gameWorld))
	{
		TheTrafficMgr->Initialize(gameWorld);
	}

	CreateSubtitleElement();
}

void GameApplication::CreateSubtitleElement(void)
{
	// The line is an interface element; without the interface (the data tools, tests) there is none.
	if ((!TheInterfaceMgr) || (subtitleElement))
	{
		return;
	}

	Font *font = Font::Get("font/Verdana");
	subtitleElement = new TextElement(nullptr, font);
	if (font)
	{
		font->Release();
	}

	if (!subtitleElement)
	{
		return;
	}

	// A dark band under the lines keeps them readable over a bright sky or a lit ceiling; added first, it is
	// drawn below the text.
	subtitleBacking = new QuadElement(0.0F, 0.0F, ColorRGBA(0.0F, 0.0F, 0.0F, kSubtitleBackingAlpha));
	if (subtitleBacking)
	{
		subtitleBacking->Hide();
		TheInterfaceMgr->AddElement(subtitleBacking);
	}

	subtitleElement->SetElementPosition(Point3D(25.0F, 50.0F, 0.0F));
	subtitleElement->SetTextColor(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
	subtitleElement->SetTextFlags(kTextWrapped);
	subtitleElement->SetTextScale(1.0F);
	subtitleElement->SetElementSize((float) (InterfaceMgr::GetDisplayWidth() - 50), 400.0F);
	subtitleElement->SetTextAlignment(kTextAlignCenter);
	TheInterfaceMgr->AddElement(subtitleElement);

	subtitleShowTime = 0.0F;
	subtitleFadeInTime = 0.0F;
	subtitleFadeOutTime = 0.0F;
	subtitleFadeRate = 0.0F;
	storyTipShown = false;
}

void GameApplication::DeleteSubtitleElement(void)
{
	delete subtitleElement;
	subtitleElement = nullptr;
	delete subtitleBacking;
	subtitleBacking = nullptr;
	subtitleShowTime = 0.0F;
	storyTipShown = false;
}

StoryChapter *GameApplication::CreateChapter(int32 index)
{
	delete storyChapter;
	storyChapter = nullptr;

	if ((index >= 0) && (index <= 9) && (TheGamePieceHooks.newChapter))
	{
		storyChapter = (*TheGamePieceHooks.newChapter)(index);
	}

	return (storyChapter);
}

void GameApplication::SetUpRoute(void)
{
	int32 route = startInfo.route;
	if ((route >= 0) && (route < kRouteCount))
	{
		CreateBusStops(route, kRouteTable[route].stop, kRouteTable[route].count);
	}
	else
	{
		busStopList.Purge();
		if (GamePlayer *player = GamePlayer::GetLocal())
		{
			player->SetRoute(route);
		}
	}

	FindSpawnPoints(route);
}

void GameApplication::CreateBusStops(int32 route, const int32 *stopNumber, int32 count)
{
	busStopList.Purge();

	GameWorld *world = GameWorld::Get();
	if (world)
	{
		for (int32 a = 0; a < count; a++)
		{
			String<15> name("BS_");
			name += String<15>(stopNumber[a]);

			Marker *locator = world->FindLocator('stop', name);
			if (!locator)
			{
				continue;
			}

			BusStop *stop = (TheGamePieceHooks.newBusStop) ? (*TheGamePieceHooks.newBusStop)(locator, route) : new BusStop(locator, route);
			if (stop)
			{
				busStopList.Append(stop);
			}
		}

		for (BusStop *stop = busStopList.First(); stop; stop = stop->Next())
		{
			stop->Initialize();
		}
	}

	GamePlayer *player = GamePlayer::GetLocal();
	if (player)
	{
		player->SetRoute(route);
	}
}

void GameApplication::FindSpawnPoints(int32 route)
{
	const char *prefix = ((route >= 0) && (route < kRouteCount)) ? kRouteTable[route].spawnPrefix : "";
	GameWorld *world = GameWorld::Get();

	String<63> playerName(prefix);
	playerName += "player";
	String<63> vehicleName(prefix);
	vehicleName += "vehicle";

	playerSpawnPoint = (world) ? world->FindLocator('play', playerName) : nullptr;
	vehicleSpawnPoint = (world) ? world->FindLocator('vehi', vehicleName) : nullptr;
}

void GameApplication::UpdateBusStops(void)
{
	GameWorld *world = GameWorld::Get();
	if (!world)
	{
		return;
	}

	Point3D camera = world->GetCameraTransform().GetTranslation();
	for (BusStop *stop = busStopList.First(); stop; stop = stop->Next())
	{
		float distance = Magnitude(stop->GetLocator()->GetWorldPosition() - camera);
		if (distance < kStopEnableDistance)
		{
			if (!stop->Enabled())
			{
				stop->Enable();
			}
		}
		else if (stop->Enabled())
		{
			stop->Disable();
		}
	}

	GamePlayer *player = GamePlayer::GetLocal();
	if ((player) && (player->GetStopFlags() & GamePlayer::kStopBusAtStop) && (player->GetCurrentStop()))
	{
		// Standing still on the way through, as a reversing bus does, serves nobody: a door must be open too.
		const VehicleController *vehicle = player->GetVehicleController();
		const BusDisplayState& doors = player->GetBusDisplayState();
		if ((vehicle) && (vehicle->GetSpeed() == 0.0F) && ((doors.frontDoorOpen) || (doors.rearDoorOpen)))
		{
			player->SetStoodAtStop(true);
		}

		player->GetCurrentStop()->Update();
	}

	if ((player) && (gameMode == kGameModeFreeTour))
	{
		ShowRouteWay(player);
		if (routeTipDue)
		{
			routeTipDue = false;
			ShowRouteTip();
		}

		// The way to the bus is done with once the figure sits at the wheel.
		if ((walkTipShown) && (player->GetCameraMode() != kCameraModeWalking))
		{
			walkTipShown = false;
			if (storyTipShown)
			{
				EndStoryTip();
			}
		}
	}
}

void GameApplication::ShowRouteWay(GamePlayer *player)
{
	const int32 count = busStopList.GetElementCount();
	const BusStop *last = busStopList.Last();
	bool atLast = ((last) && (player->GetStopFlags() & GamePlayer::kStopBusAtStop) && (player->GetCurrentStop() == last));
	if ((atLast) && (player->GetNextStop() < count) && (player->CurrentStopServed()))
	{
		player->SetNextStop(count);
		routeDoneTime = 0;
	}

	// Said for as long as the bus stands there, past the line's own few seconds.
	int32 now = (TheTimeMgr) ? TheTimeMgr->GetGameTime() : 0;
	if ((atLast) && (player->GetNextStop() >= count) && ((routeDoneTime == 0) || (TimeDifference(now, routeDoneTime) >= kRouteLineRepeatTime)))
	{
		if (TheGamePieceHooks.showInfoText)
		{
			(*TheGamePieceHooks.showInfoText)(stringTable.GetString(StringID('DISP', 'HINT', 'DONE')));
		}

		routeDoneTime = (now != 0) ? now : 1;
	}

	int32 index = 0;
	for (BusStop *stop = busStopList.First(); stop; stop = stop->Next(), index++)
	{
		Node *place = stop->GetWayPlace();
		if (!place)
		{
			continue;
		}

		bool shown = (index == player->GetNextStop());
		if (shown == ((place->GetNodeFlags() & Node::kNodeDisabled) != 0))
		{
			if (shown)
			{
				place->Enable();
			}
			else
			{
				place->Disable();
			}
		}
	}
}

BusStop *GameApplication::GetNextRouteStop(const GamePlayer *player) const
{
	if ((gameMode != kGameModeFreeTour) || (!player))
	{
		return (nullptr);
	}

	int32 index = player->GetNextStop();
	BusStop *stop = busStopList.First();
	for (; (stop) && (index > 0); index--)
	{
		stop = stop->Next();
	}

	return (stop);
}

const char *GameApplication::GetNextRouteStopName(const GamePlayer *player) const
{
	const BusStop *stop = GetNextRouteStop(player);
	if (!stop)
	{
		return (nullptr);
	}

	const Node *sign = stop->GetInfoNode();
	const CaptionProperty *caption = (sign) ? static_cast<const CaptionProperty *>(sign->GetProperty('capt')) : nullptr;
	if ((caption) && (caption->GetCaptionText()[0] != 0))
	{
		return (caption->GetCaptionText());
	}

	return ((stop->GetLocator()) ? stop->GetLocator()->GetNodeName() : nullptr);
}

void GameApplication::LeaveRouteStop(GamePlayer *player, int32 index)
{
	if ((gameMode != kGameModeFreeTour) || (index < player->GetNextStop()))
	{
		return;
	}

	if ((player->CurrentStopServed()) && (index > player->GetNextStop() + kRouteSkipReach))
	{
		// Another stop of the route, far on: its people ride along, and the marked stop stays the next one.
		if ((player == GamePlayer::GetLocal()) && (TheGamePieceHooks.showInfoText))
		{
			const char *name = GetNextRouteStopName(player);
			(*TheGamePieceHooks.showInfoText)(FillWord(stringTable.GetString(StringID('DISP', 'HINT', 'OTHR')), (name) ? name : ""));
		}
	}
	else if (player->CurrentStopServed())
	{
		// The marked stop, or the one after it when the driver missed it, moves the route on past it. The bus
		// leaves in the world's move, after this frame's way was shown: the marker moves on at once.
		player->SetNextStop(index + 1);
		if (player == GamePlayer::GetLocal())
		{
			ShowRouteWay(player);
		}
	}
	else if (((player->GetStoodAtStop()) || (index == player->GetNextStop())) && (player == GamePlayer::GetLocal()) && (TheGamePieceHooks.showInfoText))
	{
		(*TheGamePieceHooks.showInfoText)(stringTable.GetString(StringID('DISP', 'HINT', 'LEFT')));
	}
}

void GameApplication::EndGame(void)
{
	if (TheAudioCaptureMgr)
	{
		TheAudioCaptureMgr->StopAudioCapture();
	}

	if (TheMessageMgr)
	{
		TheMessageMgr->EndGame();
	}

	// A chapter outlives no game, also when its world went first.
	delete storyChapter;
	storyChapter = nullptr;

	if (!GameRunning())
	{
		return;
	}

	DeleteSubtitleElement();

	TrafficMgr::Release();
	TrafficMgr::SetCarModelList(nullptr);
	if (ThePhysicsMgr)
	{
		ThePhysicsMgr->Stop();
	}

	DaylightMgr::Release();
	WeatherMgr::Release();

	busStopList.Purge();
	carModelList.Purge();
	pedestrianModelList.Purge();
	playerSpawnPoint = nullptr;
	vehicleSpawnPoint = nullptr;

	if (TheGamePieceHooks.deleteHud)
	{
		(*TheGamePieceHooks.deleteHud)();
	}

	if (TheGamePieceHooks.deleteStoryCharacters)
	{
		(*TheGamePieceHooks.deleteStoryCharacters)();
	}

	TheWorldMgr->UnloadWorld();
}

void GameApplication::PauseGame(void)
{
	World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	if (!world)
	{
		return;
	}

	world->SetWorldFlags(world->GetWorldFlags() | kWorldPaused);

	// The task stops while the world is paused, so the physics job learns of the pause here.
	if ((ThePhysicsMgr) && (PhysicsMgr::Running()))
	{
		ThePhysicsMgr->SubmitUpdateJob();
	}

	if (TheGameTimer)
	{
		TheGameTimer->SetTimerFlags(TheGameTimer->GetTimerFlags() & ~GameTimer::kTimerRunning);
	}

	if (TheSoundMgr)
	{
		TheSoundMgr->PauseAllSounds();
	}
}

void GameApplication::ResumeGame(void)
{
	World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	if (!world)
	{
		return;
	}

	world->SetWorldFlags(world->GetWorldFlags() & ~kWorldPaused);
	if (TheGameTimer)
	{
		TheGameTimer->SetTimerFlags(TheGameTimer->GetTimerFlags() | GameTimer::kTimerRunning);
	}

	if (TheSoundMgr)
	{
		TheSoundMgr->ResumeAllSounds();
	}
}

EngineResult GameApplication::LoadWorld(const char *name)
{
	if (TheGamePieceHooks.deleteMenuBackground)
	{
		(*TheGamePieceHooks.deleteMenuBackground)();
	}

	// The variable may have been set at the console since the start; each load reads it anew. Without a chapter
	// the load is a free tour: a story started before, from the menu or by an earlier load, is not carried over.
	if ((!ReadStartChapter()) && (gameMode != kGameModeFreeTour))
	{
		ReadStartSettings();
		gameMode = kGameModeFreeTour;
	}

	// A chapter is played only in its own world: in another one it would look for places that are not there.
	if ((gameMode == kGameModeStory) && (!Text::CompareText(startInfo.worldName, name)))
	{
		String<0> line("[#FF8]Chapter ");
		line += String<7>(startInfo.chapter);
		line += " is played in ";
		line += startInfo.worldName;
		line += ", not started in: [#FFF]";
		line += name;
		Engine::Report(line, kReportError);

		ReadStartSettings();
		gameMode = kGameModeFreeTour;
	}

	return (StartGame(name));
}

void GameApplication::UnloadWorld(void)
{
	EndGame();
}

void GameApplication::ShowSubtitle(const char *text, float showTime, float fadeInTime, float fadeOutTime)
{
	if (!subtitleElement)
	{
		return;
	}

	// Whatever the line shows next, a tip on it is over.
	storyTipShown = false;
	subtitleElement->SetText(text);
	subtitleElement->Hide();

	subtitleShowTime = showTime;
	subtitleFadeInTime = fadeInTime;
	subtitleFadeOutTime = fadeOutTime;
	subtitleFadeRate = (fadeInTime > 0.0F) ? 1.0F / fadeInTime : 0.0F;

	// A fade-in starts from nothing; a text without one shows at once in full.
	subtitleElement->SetTextAlpha((subtitleFadeRate > 0.0F) ? 0.0F : 1.0F);
}

void GameApplication::LingerSubtitle(float seconds)
{
	if ((subtitleElement) && (subtitleShowTime == -1.0F) && (subtitleElement->GetTextLength() != 0))
	{
		subtitleShowTime = seconds;
	}
}

void GameApplication::SetSubtitleColor(const ColorRGBA& color)
{
	if (subtitleElement)
	{
		subtitleElement->SetTextColor(color);
	}
}

void GameApplication::UpdateSubtitle(void)
{
	if (!subtitleElement)
	{
		return;
	}

	RefreshShownTip();
	UpdateSubtitleText();
	UpdateSubtitleBacking();
}

// The band spans the widest line (the whole line's width once the text wraps) and every line, with a margin,
// and fades with the text.
void GameApplication::UpdateSubtitleBacking(void)
{
	if (!subtitleBacking)
	{
		return;
	}

	const Font *font = subtitleElement->GetFont();
	if ((Hidden(subtitleElement)) || (subtitleElement->GetTextLength() == 0) || (!font))
	{
		if (!Hidden(subtitleBacking))
		{
			subtitleBacking->Hide();
		}

		return;
	}

	subtitleElement->SplitLines();
	float scale = subtitleElement->GetTextScale();
	int32 lines = std::max(subtitleElement->GetLineCount(), 1);
	float height = (font->GetGlyphHeight() * float(lines) + (font->GetLineGap() + subtitleElement->GetTextLeading()) * float(lines - 1)) * scale + kSubtitleBackingMargin * 2.0F;
	float lineWidth = subtitleElement->GetElementWidth();
	float width = ((lines > 1) ? lineWidth : std::min(subtitleElement->GetFormattedTextWidth(), lineWidth)) + kSubtitleBackingMargin * 2.0F;
	const Point3D& text = subtitleElement->GetElementPosition();
	Point3D position(text.x + (lineWidth - width) * 0.5F, text.y - kSubtitleBackingMargin, 0.0F);
	if ((subtitleBacking->GetElementWidth() != width) || (subtitleBacking->GetElementHeight() != height))
	{
		subtitleBacking->SetElementSize(width, height);
	}

	if (subtitleBacking->GetElementPosition() != position)
	{
		subtitleBacking->SetElementPosition(position);
		subtitleBacking->Invalidate();
	}

	subtitleBacking->SetQuadAlpha(kSubtitleBackingAlpha * subtitleElement->GetTextColor().alpha);
	if (Hidden(subtitleBacking))
	{
		subtitleBacking->Show();
	}
}

void GameApplication::UpdateSubtitleText(void)
{

	const GameWorld *world = GameWorld::Get();
	if ((world) && (world->GetScreenFade()->GetFadeResult() != ScreenFade::kFadeIn))
	{
		subtitleElement->Hide();
		return;
	}

	if (subtitleElement->GetTextLength() == 0)
	{
		return;
	}

	if (Hidden(subtitleElement))
	{
		subtitleElement->Show();
	}

	float dt = (TheTimeMgr) ? (float) TheTimeMgr->GetGameDeltaTime() : 0.0F;
	float alpha = subtitleElement->GetTextColor().alpha;

	if (subtitleFadeRate > 0.0F)
	{
		alpha += dt * subtitleFadeRate;
		if (alpha >= 1.0F)
		{
			alpha = 1.0F;
			subtitleFadeInTime = 0.0F;
			subtitleFadeRate = 0.0F;
		}

		subtitleElement->SetTextAlpha(alpha);
	}
	else if (subtitleFadeRate == 0.0F)
	{
		if (subtitleShowTime == -1.0F)
		{
			return;
		}

		subtitleShowTime -= dt * 0.001F;
		if (subtitleShowTime > 0.0F)
		{
			return;
		}

		subtitleShowTime = 0.0F;
		if (storyTipShown)
		{
			EndStoryTip();
		}
		else if (subtitleFadeOutTime > 0.0F)
		{
			subtitleFadeRate = -1.0F / subtitleFadeOutTime;
		}
		else
		{
			subtitleElement->SetText(nullptr);
			subtitleElement->SetTextColor(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
		}
	}
	else
	{
		alpha += dt * subtitleFadeRate;
		if (alpha > 0.0F)
		{
			subtitleElement->SetTextAlpha(alpha);
			return;
		}

		subtitleFadeInTime = 0.0F;
		subtitleFadeRate = 0.0F;
		subtitleElement->SetText(nullptr);
		subtitleElement->SetTextColor(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
	}
}

void GameApplication::ShowStoryTip(void)
{
	if ((!subtitleElement) || ((!storyChapter) && (gameMode != kGameModeFreeTour)))
	{
		return;
	}

	// Pressed again while the tip shows, the key takes it away early.
	if (storyTipShown)
	{
		EndStoryTip();
		return;
	}

	if (!storyChapter)
	{
		ShowRouteTip();
		return;
	}

	OfferStoryTip(kTipShowTime);
}

bool GameApplication::OfferStoryTipUnasked(float seconds)
{
	// Unasked, the tip waits for an empty line: what the line shows (a person's name looked at, a line of the
	// story) is what the player is busy with.
	const char *shown = (subtitleElement) ? subtitleElement->GetText() : nullptr;
	if ((shown) && (shown[0] != 0))
	{
		return (false);
	}

	return (OfferStoryTip(seconds));
}

bool GameApplication::OfferStoryTip(float seconds)
{
	String<0> tip;
	if ((subtitleElement) && (storyChapter) && (!storyTipShown) && (BuildStoryTip(&tip)))
	{
		// The tip stands in front of what the line showed; a question the chapter holds comes back after it.
		ShowSubtitle(tip, seconds, 0.0F, 0.0F);
		SetSubtitleColor(kTipColor);
		storyTipShown = true;
		tipRefreshTime = kTipRefreshTime;
		return (true);
	}

	return (false);
}

bool GameApplication::BuildStoryTip(String<0> *tip) const
{
	const StringTable *table = storyChapter->GetChapterTable();
	if (!table)
	{
		return (false);
	}

	String<4> digits(storyChapter->GetStoryState());
	const char *text = table->GetString(StringID('TALK', Text::StringToType(digits), 'TIPP'));
	if ((!text) || (Text::CompareText(text, "<missing>")))
	{
		return (false);
	}

	// Where the next step differs on foot (back to the bus first, or up to a person), a scene has a tip for that.
	const GamePlayer *local = GamePlayer::GetLocal();
	if ((local) && (local->GetCameraMode() == kCameraModeWalking))
	{
		const char *walking = table->GetString(StringID('TALK', Text::StringToType(digits), 'TIPW'));
		if ((walking) && (!Text::CompareText(walking, "<missing>")))
		{
			text = walking;
		}
	}

	// A tip's words assume the player stands where the story expects him; the line below says where the marker of
	// the place to reach lies from where he really is.
	*tip = text;
	Point3D from;
	Vector3D forward;
	Point3D marker;
	if ((GetPlayerHeading(GamePlayer::GetLocal(), &from, &forward)) && (storyChapter->FindNearestWayMarker(from, &marker)))
	{
		*tip += "\n";
		*tip += TellWhereItLies('MARK', nullptr, from, forward, marker);
	}

	return (true);
}

void GameApplication::RefreshShownTip(void)
{
	// The way a shown tip tells follows the player as he turns and moves, for as long as it shows.
	if ((!storyTipShown) || (subtitleShowTime <= 0.0F))
	{
		return;
	}

	tipRefreshTime -= (TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() * 0.001F : 0.0F;
	if (tipRefreshTime > 0.0F)
	{
		return;
	}

	tipRefreshTime = kTipRefreshTime;
	String<0> tip;
	bool built = (storyChapter) ? BuildStoryTip(&tip) : ((gameMode == kGameModeFreeTour) && (BuildRouteTip(&tip, nullptr)));
	const char *shown = subtitleElement->GetText();
	if ((built) && ((!shown) || (!Text::CompareText(tip, shown))))
	{
		subtitleElement->SetText(tip);
	}
}

Type GameApplication::RouteStartStep(const GamePlayer *player, const VehicleController *vehicle)
{
	// On the way from the figure's first steps to the road, the tip names the next thing to do and its key.
	if (player->GetCameraMode() == kCameraModeWalking)
	{
		return ('WALK');
	}

	if (!(vehicle->GetVehicleFlags() & VehicleController::kVehicleMotorRunning))
	{
		return ('MOTR');
	}

	if (vehicle->GetHandBrakeEngaged())
	{
		return ('HAND');
	}

	// In reverse the driver has chosen a way already: the tip tells where the stop lies.
	return ((vehicle->GetDriveDirection() == 0) ? 'GEAR' : 0);
}

Type GameApplication::RouteStartAction(Type step)
{
	switch (step)
	{
		case 'WALK':
			return ('togv');
		case 'MOTR':
			return ('motr');
		case 'HAND':
			return ('hand');
		case 'GEAR':
			return ('back');
	}

	return (0);
}

String<0> GameApplication::FillKeyName(const char *text, Type action)
{
	// Each '#' of the text becomes the name of the key the player has bound to the action.
	Action *bound = ((TheInputMgr) && (action != 0)) ? TheInputMgr->FindAction(action) : nullptr;
	InputControl *control = (bound) ? TheInputMgr->GetActionControl(bound, 1) : nullptr;
	return (FillWord(text, (control) ? control->GetControlName() : "?"));
}

String<0> GameApplication::FillWord(const char *text, const char *word)
{
	String<0> result;
	for (const char *c = (text) ? text : ""; *c != 0; c++)
	{
		if (*c == '#')
		{
			result += word;
		}
		else
		{
			result += *c;
		}
	}

	return (result);
}

void GameApplication::ShowRouteTip(void)
{
	String<0> text;
	Type step = 0;
	if (BuildRouteTip(&text, &step))
	{
		ShowSubtitle(text, kTipShowTime, 0.0F, 0.0F);
		SetSubtitleColor(kTipColor);
		storyTipShown = true;
		walkTipShown = (step == 'WALK');
		tipRefreshTime = kTipRefreshTime;
	}
}

bool GameApplication::BuildRouteTip(String<0> *text, Type *startStep) const
{
	// A free tour's tip: where the route's next stop lies from the bus, by its distance and the side of the bus's
	// heading it is nearest to (the bus's node has its front along -x and its door side along +y).
	GamePlayer *player = GamePlayer::GetLocal();
	const VehicleController *vehicle = (player) ? player->GetVehicleController() : nullptr;
	const Node *bus = (vehicle) ? vehicle->GetTargetNode() : nullptr;
	const BusStop *stop = (player) ? GetNextRouteStop(player) : nullptr;
	if (!bus)
	{
		return (false);
	}

	Type step = RouteStartStep(player, vehicle);
	if (startStep)
	{
		*startStep = step;
	}

	if (step != 0)
	{
		*text = FillKeyName(stringTable.GetString(StringID('DISP', 'TIPS', step)), RouteStartAction(step));
	}
	else if ((!stop) || (!stop->GetLocator()))
	{
		*text = stringTable.GetString(StringID('DISP', 'HINT', 'DONE'));
	}
	else
	{
		const Transform4D& frame = bus->GetWorldTransform();
		const char *name = GetNextRouteStopName(player);
		*text = TellWhereItLies('STOP', (name) ? name : "", frame.GetTranslation(), -frame[0], stop->GetLocator()->GetWorldPosition());

		// A bus that stands ready: the driving keys too, which no step before named.
		if (vehicle->GetSpeed() == 0.0F)
		{
			*text += "  ";
			*text += stringTable.GetString(StringID('DISP', 'TIPS', 'DRIV'));
		}
	}

	return (true);
}

bool GameApplication::GetPlayerHeading(const GamePlayer *player, Point3D *position, Vector3D *forward)
{
	// The player is his figure on foot, heading where he looks; else the vehicle he drives, whose node has its
	// front along -x.
	if (!player)
	{
		return (false);
	}

	if (player->GetCameraMode() == kCameraModeWalking)
	{
		const Controller *figure = player->GetCharacterController();
		const Node *node = (figure) ? figure->GetTargetNode() : nullptr;
		float azimuth = 0.0F;
		float altitude = 0.0F;
		if ((!node) || (!GameWorld::Get()) || (!GameWorld::Get()->GetCharacterViewAngles(figure, &azimuth, &altitude)))
		{
			return (false);
		}

		*position = node->GetWorldPosition();
		*forward = Vector3D(std::cos(azimuth), std::sin(azimuth), 0.0F);
		return (true);
	}

	const VehicleController *vehicle = player->GetVehicleController();
	const Node *node = (vehicle) ? vehicle->GetTargetNode() : nullptr;
	if (!node)
	{
		return (false);
	}

	*position = node->GetWorldPosition();
	*forward = -node->GetWorldTransform()[0];
	return (true);
}

String<0> GameApplication::TellWhereItLies(Type key, const char *name, const Point3D& from, const Vector3D& forward, const Point3D& place) const
{
	// The place's distance along the ground and the side of the heading it is nearest to; right is the heading
	// turned clockwise seen from above.
	Vector3D offset = place - from;
	float ahead = offset.x * forward.x + offset.y * forward.y;
	float right = offset.x * forward.y - offset.y * forward.x;
	Type side = (std::fabs(ahead) >= std::fabs(right)) ? ((ahead >= 0.0F) ? 'AHED' : 'BHND') : ((right >= 0.0F) ? 'RGHT' : 'LEFT');
	String<0> metres;
	metres += int32(std::sqrt(offset.x * offset.x + offset.y * offset.y) + 0.5F);

	// Each '#' of the text takes the next of the place's name (when it has one), the metres and the side, in turn.
	const char *const fill[3] = {name, metres, stringTable.GetString(StringID('DISP', 'TIPS', side))};
	int32 next = (name) ? 0 : 1;
	String<0> text;
	for (const char *c = stringTable.GetString(StringID('DISP', 'TIPS', key)); *c != 0; c++)
	{
		if ((*c == '#') && (next < 3))
		{
			text += (fill[next]) ? fill[next] : "";
			next++;
		}
		else
		{
			text += *c;
		}
	}

	return (text);
}

void GameApplication::EndStoryTip(void)
{
	ColorRGBA color(1.0F, 1.0F, 1.0F, 1.0F);
	const char *held = (storyChapter) ? storyChapter->GetHeldSubtitle(&color) : nullptr;
	ShowSubtitle(held, -1.0F, 0.0F, 0.0F);
	SetSubtitleColor((held) ? color : ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
}
