/*
 * Saves a running free tour under a name and takes it up again later. SaveGame gathers what lives
 * outside the world's nodes into a GameSaveState, hangs it and the player's state on the root as
 * two properties, and has the world manager write the world with them. RestoreGame first unpacks
 * the save into a separate tree and checks it, and only then ends the running game and has the
 * world manager build the saved one. ResumeSavedGame then starts the game afresh and lays the
 * saved clock, stops, bus, figure and counters over it in that order. GameStateProperty's Pack and
 * UnpackChunk must agree on every chunk's size and field order.
 */
#include "application/GameSave.h"
#include "application/GameApplication.h"
#include "application/GameLinks.h"
#include "application/GameMessages.h"
#include "application/GamePlayer.h"
#include "application/GameProperties.h"
#include "application/GameTime.h"
#include "application/GameWorld.h"

#include "vehicles/VehicleController.h"

#include "controllers/Controller.h"
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "world/Marker.h"
#include "world/NodeTree.h"
#include "world/WorldMgr.h"
#include "world/Zone.h"

#include <algorithm>
#include <cmath>

using namespace Kz;

namespace
{
	constexpr float kRestoreFadeTime = 1.0F;
	constexpr int32 kMillisecondsPerDay = 86400000;

	// Bits of the chunks a restore cannot do without.
	enum : uint32
	{
		kChunkRoute		= 1 << 0,
		kChunkTime		= 1 << 1,
		kChunkView		= 1 << 2
	};

	// The bytes of one passenger's five fields as Pack writes them. Pack sizes the 'wait' chunk
	// with it and UnpackChunk checks the size with it, so a new field must change this number too.
	constexpr uint32 kPassengerRecordSize = 20;

	// False for NaN and both infinities, which a range comparison alone could let through.
	bool ValidFloat(float value)
	{
		return (std::isfinite(value));
	}

	bool ValidPoint(const Point3D& p)
	{
		return ((ValidFloat(p.x)) && (ValidFloat(p.y)) && (ValidFloat(p.z)));
	}

	// The heading of the node's first axis in the ground plane, in radians from -pi to pi; its z
	// is ignored. An axis of (0, 1, 0) gives pi / 2.
	float AxisAzimuth(const Node *node)
	{
		const Transform4D& frame = node->GetWorldTransform();
		return (std::atan2(frame[0].y, frame[0].x));
	}

	void Report(const char *text, const char *name, EngineResult result, uint32 flags)
	{
		String<0> line(text);
		line += " \"";
		line += name;
		line += "\"";
		// A success line ends after the quoted name. A failure adds the engine's text, or the bare
		// result number if the engine has none.
		if (result != kEngineOkay)
		{
			const char *message = Engine::GetResultMessage(result);
			line += ": ";
			line += (message) ? message : "";
			if (!message)
			{
				line += String<15>((int32) result);
			}
		}

		Engine::Report(line, flags);
	}

	// Knows only the results of this save code; null for any other tells ReportFailure to use the
	// engine's own message.
	const char *SaveResultText(EngineResult result)
	{
		switch (result)
		{
			case kSaveNoGame:
				return ("no free tour with a walking figure runs");
			case kSaveBadName:
				return ("the name is not one of the saves folder");
			case kSaveMissing:
				return ("there is no such saved game");
			case kSaveDamaged:
				return ("the saved game is damaged");
			case kSaveMultiplayer:
				return ("not in a multiplayer game");
		}

		return (nullptr);
	}

	// How long the player sees that a save or a restore was done or failed, and its fade.
	constexpr float kSaveMessageTime = 3.0F;
	constexpr float kSaveMessageFade = 500.0F;

	// The log tells the reasons; the player who pressed the key sees a short word on the subtitle line (as long as
	// a game runs to show it), from the table's {GAME, SAVE, key}.
	void ShowSaveMessage(Type key)
	{
		if (TheGameApplication)
		{
			TheGameApplication->ShowSubtitle(TheGameApplication->GetStringTable().GetString(StringID('GAME', 'SAVE', key)), kSaveMessageTime, 0.0F, kSaveMessageFade);
			TheGameApplication->SetSubtitleColor(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
		}
	}

	void ReportFailure(const char *text, const char *name, EngineResult result)
	{
		const char *reason = SaveResultText(result);
		if (reason)
		{
			String<0> line(text);
			line += " \"";
			line += name;
			line += "\": ";
			line += reason;
			Engine::Report(line, kReportError);
		}
		else
		{
			Report(text, name, result, kReportError);
		}
	}

	bool Multiplayer(void)
	{
		return ((TheMessageMgr) && (TheMessageMgr->Multiplayer()));
	}

	// The tests run left to right, so a null name is refused before its first character is read.
	// Every failure, whether null, empty, too long or not a resource name, gives the same
	// kSaveBadName.
	EngineResult CheckSaveName(const char *name)
	{
		return (((name) && (name[0] != 0) && (Text::GetTextLength(name) <= kMaxStartNameLength) && (ResourceMgr::CheckResourceName(name) == kEngineOkay)) ? kEngineOkay : kSaveBadName);
	}

	// The root's own property of the type, not one of its property objects'.
	Property *FindOwnProperty(const Node *root, Type type)
	{
		for (Property *property = root->GetFirstProperty(); property; property = property->Next())
		{
			if (property->GetPropertyType() == type)
			{
				return (property);
			}
		}

		return (nullptr);
	}
}

// Guards the restore against numbers from a damaged save. The default route of -1 fails, so a
// state whose route was not read is refused as well.
bool GameSaveState::Valid(void) const
{
	if ((route < 0) || (route >= kRouteCount) || (weatherMode < 0) || (weatherMode > 2))
	{
		return (false);
	}

	// Both times are milliseconds within one day: 86399999 is the last good value, and 86400000 is
	// refused.
	if ((startTime < 0) || (startTime >= kMillisecondsPerDay) || (currentTime < 0) || (currentTime >= kMillisecondsPerDay))
	{
		return (false);
	}

	if ((cameraMode < kCameraModeCockpit) || (cameraMode > kCameraModeMirror) || (!ValidFloat(azimuth)) || (!ValidFloat(altitude)))
	{
		return (false);
	}

	// The bus numbers count only if a bus was saved; otherwise they are not looked at.
	if ((vehicle) && ((!ValidPoint(vehiclePosition)) || (!ValidFloat(vehicleAzimuth))))
	{
		return (false);
	}

	// An empty name is allowed; only a name that is there must be a proper resource name.
	if ((gameDataName[0] != 0) && (ResourceMgr::CheckResourceName(gameDataName) != kEngineOkay))
	{
		return (false);
	}

	// Here -1 means none: no current stop, or no alighting count to show. The stop indices have no
	// upper limit here because the route is not set up yet; ResumeSavedGame deals with those past
	// its end.
	return ((passengersAboard >= 0) && (waitingCount >= 0) && (alightingCount >= -1) && (currentStop >= -1) && (nextStop >= 0));
}

GameStateProperty::GameStateProperty() : Property(kPropertyGameState)
{
}

GameStateProperty::GameStateProperty(const GameSaveState& state) : Property(kPropertyGameState), gameState(state)
{
	// The state is handed over whole, so the property counts as complete without going through
	// Unpack.
	chunkMask = kChunkRoute | kChunkTime | kChunkView;
}

GameStateProperty::~GameStateProperty()
{
}

// The bus, ride, next stop, passenger and data name chunks are not required; when one is missing,
// its fields keep their defaults.
bool GameStateProperty::Complete(void) const
{
	return ((chunkMask & (kChunkRoute | kChunkTime | kChunkView)) == (kChunkRoute | kChunkTime | kChunkView));
}

// Writes each group as a chunk headed by its type and its size in bytes. The sizes are written by
// hand, so a field added to a group must raise its number: 'ride' has five 4-byte fields, hence
// 20.
void GameStateProperty::Pack(Packer& data, uint32 packFlags) const
{
	Property::Pack(data, packFlags);

	const GameSaveState& s = gameState;
	data << ChunkHeader{'rout', 8} << s.route << s.weatherMode;
	data << ChunkHeader{'data', Packer::GetStringSize(s.gameDataName)};
	data.WriteString(s.gameDataName);
	data << ChunkHeader{'time', 12} << s.startTime << s.currentTime << s.currentDay;
	data << ChunkHeader{'view', 12} << s.cameraMode << s.azimuth << s.altitude;
	// Without a bus the chunk is left out altogether, and the reader's vehicle flag then stays
	// false.
	if (s.vehicle)
	{
		data << ChunkHeader{'vehi', 20} << s.vehiclePosition << s.vehicleAzimuth << s.vehicleFlags;
	}

	data << ChunkHeader{'ride', 20} << s.passengersAboard << s.stopFlags << s.currentStop << s.waitingCount << s.alightingCount;
	data << ChunkHeader{'next', 4} << s.nextStop;

	int32 count = int32(s.passenger.size());
	// The chunk is the count and its records: three passengers make 4 + 3 * 20 = 64 bytes.
	data << ChunkHeader{'wait', 4 + uint32(count) * kPassengerRecordSize} << count;
	for (const SavedPassenger& p : s.passenger)
	{
		data << p.stop << p.place << p.modelType << p.card << p.mood;
	}

	data << TerminatorChunk;
}

void GameStateProperty::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Property::Unpack(data, unpackFlags);
	// The bits must tell what this reading found, so those of an earlier one are cleared first.
	chunkMask = 0;
	UnpackChunkList(this, &GameStateProperty::UnpackChunk, data, unpackFlags);
}

// Reads one chunk into the state, its fields in the order Pack wrote them. Returns false for an
// unknown type or an unfit passenger count.
bool GameStateProperty::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	GameSaveState& s = gameState;
	switch (chunk->chunkType)
	{
		case 'rout':

			data >> s.route >> s.weatherMode;
			// The result is asked after the last field, so a chunk that breaks off sets no bit and
			// Complete stays false.
			chunkMask |= (data.GetResult() == kEngineOkay) ? kChunkRoute : 0;
			return (true);

		case 'data':
		{
			// Read whole before its length is checked, so a name that is too long is dropped
			// rather than cut to a different one.
			String<0> text;
			data.ReadString(text);
			if ((data.GetResult() == kEngineOkay) && (text.Length() <= kMaxStartNameLength))
			{
				s.gameDataName = text;
			}

			return (true);
		}

		case 'time':

			data >> s.startTime >> s.currentTime >> s.currentDay;
			chunkMask |= (data.GetResult() == kEngineOkay) ? kChunkTime : 0;
			return (true);

		case 'view':

			data >> s.cameraMode >> s.azimuth >> s.altitude;
			chunkMask |= (data.GetResult() == kEngineOkay) ? kChunkView : 0;
			return (true);

		case 'vehi':

			data >> s.vehiclePosition >> s.vehicleAzimuth >> s.vehicleFlags;
			// Set only after all three fields were read; a broken chunk leaves a state without a
			// bus.
			s.vehicle = (data.GetResult() == kEngineOkay);
			return (true);

		case 'ride':

			data >> s.passengersAboard >> s.stopFlags >> s.currentStop >> s.waitingCount >> s.alightingCount;
			return (true);

		case 'next':

			data >> s.nextStop;
			return (true);

		case 'wait':
		{
			int32 count = 0;
			data >> count;

			// The count must fill the chunk exactly, so a damaged one is refused before anything is reserved.
			if ((data.GetResult() != kEngineOkay) || (count < 0) || (count > GameSaveState::kMaxSavedPassengers)
					|| (chunk->chunkSize != 4 + uint32(count) * kPassengerRecordSize))
			{
				return (false);
			}

			// A repeated chunk replaces the passengers of the one before instead of adding to
			// them.
			s.passenger.clear();
			for (int32 a = 0; a < count; a++)
			{
				SavedPassenger p;
				data >> p.stop >> p.place >> p.modelType >> p.card >> p.mood;
				if (data.GetResult() != kEngineOkay)
				{
					// A record that cannot be read drops the whole list, so no half-read group of
					// passengers is taken over.
					s.passenger.clear();
					break;
				}

				s.passenger.push_back(p);
			}

			return (true);
		}
	}

	return (false);
}

bool GameStateProperty::ValidNode(const Node *)
{
	return (false);
}

// Checks that the game can be saved, collects the state, puts it on the root, writes the world and
// takes it off again. Each outcome is logged and shown to the player, and the result is returned.
EngineResult GameApplication::SaveGame(const char *name)
{
	EngineResult result = CheckSaveName(name);
	World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	GamePlayer *player = GamePlayer::GetLocal();
	Controller *character = (player) ? player->GetCharacterController() : nullptr;
	if (result == kEngineOkay)
	{
		if (Multiplayer())
		{
			result = kSaveMultiplayer;
		}
		else if ((!world) || (!character) || (!character->GetTargetNode()) || (gameMode != kGameModeFreeTour))
		{
			// A story chapter's own state is not saved, so only a free tour can be taken up again.
			result = kSaveNoGame;
		}
	}

	// Nothing has been changed up to here, so a refusal needs no undoing.
	if (result != kEngineOkay)
	{
		ReportFailure("Game not saved", (name) ? name : "", result);
		ShowSaveMessage('NSAV');
		return (result);
	}

	GameSaveState state;
	state.route = startInfo.route;
	state.weatherMode = startInfo.weatherMode;
	state.gameDataName = startInfo.gameDataName;
	if (TheGameTimer)
	{
		state.startTime = TheGameTimer->GetStartTime().GetTimeValue();
		const GameTime& now = TheGameTimer->GetCurrentTime();
		state.currentTime = now.GetTimeValue();
		// Valid would refuse a time outside the day, so it is rebuilt from the clock's fields,
		// without the milliseconds: 13:05:07 gives 46800000 + 300000 + 7000 = 47107000.
		if ((state.currentTime < 0) || (state.currentTime >= kMillisecondsPerDay))
		{
			state.currentTime = now.GetHour() * 3600000 + now.GetMinute() * 60000 + now.GetSecond() * 1000;
		}

		state.currentDay = now.GetDay();
	}

	state.cameraMode = player->GetCameraMode();
	GetPlayerLink()->GetCharacterAngles(player, &state.azimuth, &state.altitude);

	VehicleController *vehicle = player->GetVehicleController();
	const Node *vehicleModel = (vehicle) ? vehicle->GetTargetNode() : nullptr;
	// A bus controller without a node has no place to save and is treated as no bus.
	if (vehicleModel)
	{
		state.vehicle = true;
		state.vehiclePosition = vehicleModel->GetWorldPosition();
		state.vehicleAzimuth = AxisAzimuth(vehicleModel);
		const BusDisplayState& display = player->GetBusDisplayState();
		state.vehicleFlags = ((display.frontDoorOpen) ? GameSaveState::kVehicleFrontOpen : 0) | ((display.rearDoorOpen) ? GameSaveState::kVehicleRearOpen : 0);
	}

	state.passengersAboard = player->GetPassengersAboard();
	state.stopFlags = player->GetStopFlags();
	state.waitingCount = player->GetWaitingCount();
	state.alightingCount = player->GetAlightingCount();
	state.nextStop = player->GetNextStop();

	// A stop is known in the save by its position in the list. ResumeSavedGame counts the same
	// way, so the route must list its stops in the same order then. With no current stop, the
	// index stays -1.
	int32 index = 0;
	for (const BusStop *stop = busStopList.First(); stop; stop = stop->Next(), index++)
	{
		if (stop == player->GetCurrentStop())
		{
			state.currentStop = index;
		}

		stop->GetSavedPassengers(index, &state.passenger);
	}

	// The property's constructor takes an array of exactly this size, not a pointer, so the values
	// are copied into one.
	int32 values[PlayerStateProperty::kPlayerValueCount];
	for (int32 a = 0; a < PlayerStateProperty::kPlayerValueCount; a++)
	{
		values[a] = player->GetSavedValues()[a];
	}

	// The properties ride on the root only while the world is written.
	Node *root = world->GetRootNode();
	// FindOwnProperty takes the first match, so older properties of these types must go before the
	// new ones are added. Deleting null does nothing.
	delete FindOwnProperty(root, 'play');
	delete FindOwnProperty(root, kPropertyGameState);
	PlayerStateProperty *playerProperty = new PlayerStateProperty(character->GetTargetNode()->GetWorldPosition(), values, character);
	GameStateProperty *stateProperty = new GameStateProperty(state);
	if ((playerProperty) && (stateProperty) && (root->AddProperty(playerProperty)) && (root->AddProperty(stateProperty)))
	{
		// The route switches its stops off while the camera is far from them; the world that a restore
		// builds must find every stop's locator as the base world has it.
		std::vector<Node *> asleep;
		for (BusStop *stop = busStopList.First(); stop; stop = stop->Next())
		{
			Node *locator = stop->GetLocator();
			// Only the locators woken here are noted, so a stop that was already awake is not put
			// to sleep afterwards.
			if (locator->GetNodeFlags() & Node::kNodeDisabled)
			{
				asleep.push_back(locator);
				locator->Enable();
			}
		}

		result = TheWorldMgr->SaveDeltaWorld(name);
		// Runs whether or not the writing succeeded, so the running game gets its stops back as
		// they were.
		for (Node *locator : asleep)
		{
			locator->Disable();
		}
	}
	else
	{
		result = kSaveNoGame;
	}

	// Must come after the world is written, since this is what takes the properties off the root.
	// The walking controller survives, being only borrowed.
	delete playerProperty;
	delete stateProperty;

	if (result == kEngineOkay)
	{
		Report("Game saved", name, kEngineOkay, 0);
		ShowSaveMessage('SAVD');
	}
	else
	{
		ReportFailure("Game not saved", name, result);
		ShowSaveMessage('NSAV');
	}

	return (result);
}

namespace
{
	// Reads the whole saved game as the world manager will, without touching the running world; the player
	// state and game state it carries are copied out.
	EngineResult ReadSavedGame(const char *name, GameSaveState *state, Point3D *position, int32 *values)
	{
		SaveResource *resource = SaveResource::Get(name, 0, TheWorldMgr->GetSaveCatalog());
		if (!resource)
		{
			return (kSaveMissing);
		}

		String<Node::kMaxBaseWorldNameLength> baseName;
		EngineResult result = kEngineOkay;
		Node *root = Node::UnpackDeltaTree(resource->GetData(), resource->GetSize(), &baseName, nullptr, &result);
		resource->Release();
		if (!root)
		{
			// No more exact reason is passed on: whatever stopped the unpacking, the save counts
			// as damaged.
			return (kSaveDamaged);
		}

		const PlayerStateProperty *player = static_cast<const PlayerStateProperty *>(FindOwnProperty(root, 'play'));
		const GameStateProperty *game = static_cast<const GameStateProperty *>(FindOwnProperty(root, kPropertyGameState));
		// Stays damaged until every test below has passed. The null tests come before the calls on
		// the properties, and the outputs are written only on success.
		result = kSaveDamaged;
		if ((root->GetNodeType() == kNodeZone) && (player) && (game) && (game->Complete()) && (game->GetGameState().Valid()) && (ValidPoint(player->GetPlayerPosition())))
		{
			*state = game->GetGameState();
			*position = player->GetPlayerPosition();
			for (int32 a = 0; a < PlayerStateProperty::kPlayerValueCount; a++)
			{
				values[a] = player->GetPlayerValues()[a];
			}

			result = kEngineOkay;
		}

		// Frees the tree together with its properties, which is why the state, position and values
		// were copied out first.
		delete root;
		return (result);
	}
}

// Works in two steps: a trial reading that leaves the running game alone, then the real restore. A
// bad name, a missing save or a damaged one thus costs the player nothing.
EngineResult GameApplication::RestoreGame(const char *name)
{
	EngineResult result = CheckSaveName(name);
	if ((result == kEngineOkay) && (Multiplayer()))
	{
		result = kSaveMultiplayer;
	}

	if ((result == kEngineOkay) && (!TheWorldMgr))
	{
		result = kSaveMissing;
	}

	GameSaveState state;
	Point3D position(0.0F, 0.0F, 0.0F);
	int32 values[PlayerStateProperty::kPlayerValueCount] = {0, 0, 0};
	if (result == kEngineOkay)
	{
		result = ReadSavedGame(name, &state, &position, values);
	}

	if (result != kEngineOkay)
	{
		ReportFailure("Saved game not restored, the game goes on", (name) ? name : "", result);
		ShowSaveMessage('NLOD');
		return (result);
	}

	// As the engine's world loading does, the menu's world gives way first.
	if (TheGamePieceHooks.deleteMenuBackground)
	{
		(*TheGamePieceHooks.deleteMenuBackground)();
	}

	// From here there is no way back: the running game ends before the saved world is built, so a
	// later failure leaves no game to go on with.
	ResetLookInput();
	EndGame();

	BuildCarModelList();
	BuildPedestrianModelList();
	result = TheWorldMgr->RestoreDeltaWorld(name);
	World *world = TheWorldMgr->GetWorld();
	// A good result without a world is still a failure and is reported as a damaged save. The
	// model lists built for the restore are emptied again.
	if ((result != kEngineOkay) || (!world))
	{
		carModelList.Purge();
		pedestrianModelList.Purge();
		ReportFailure("Saved game not restored", name, (result != kEngineOkay) ? result : kSaveDamaged);
		ShowSaveMessage('NLOD');
		return ((result != kEngineOkay) ? result : kSaveDamaged);
	}

	// The save's own properties are no part of the world that goes on.
	Node *root = world->GetRootNode();
	delete FindOwnProperty(root, 'play');
	delete FindOwnProperty(root, kPropertyGameState);

	ResumeSavedGame(state, position, values);
	Report("Game restored", name, kEngineOkay, 0);
	ShowSaveMessage('LOAD');
	return (kEngineOkay);
}

// Turns the restored world into a running free tour. The order matters: the route gives the stops,
// the bus must exist before the driver is placed at its door, and the clock is set running last.
void GameApplication::ResumeSavedGame(const GameSaveState& state, const Point3D& position, const int32 *values)
{
	gameMode = kGameModeFreeTour;
	startInfo.route = state.route;
	startInfo.weatherMode = state.weatherMode;
	startInfo.gameDataName = state.gameDataName;
	startInfo.startTime = GameTime(state.startTime);

	if (TheMessageMgr)
	{
		TheMessageMgr->BeginSinglePlayerGame();
	}

	if (TheGamePieceHooks.createHud)
	{
		(*TheGamePieceHooks.createHud)();
	}

	// Physics, daylight, weather and traffic start afresh; the clock goes on from the saved time.
	InitializeGame();
	if (TheGameTimer)
	{
		// A time is assigned by its fields, whole seconds; the milliseconds of the saved time follow.
		GameTime now(0, 0, 0, state.currentDay);
		now += state.currentTime;
		TheGameTimer->Set(startInfo.startTime, now);
		// Set keeps whole seconds only. A saved 47107250 arrives as 47107000, and this adds the
		// 250 back.
		TheGameTimer->GetCurrentTime() += state.currentTime % 1000;
		TheGameTimer->SetTimerFlags(TheGameTimer->GetTimerFlags() & ~GameTimer::kTimerResetPending);
	}

	// The stops come from the route, so it must be set up before the loop below walks their list.
	SetUpRoute();
	int32 index = 0;
	BusStop *currentStop = nullptr;
	for (BusStop *stop = busStopList.First(); stop; stop = stop->Next(), index++)
	{
		// Each stop is given the whole passenger list along with its own index. A saved current
		// stop of -1, or one past the end of the list, matches none and leaves currentStop null.
		stop->SetSavedPassengers(index, state.passenger);
		if (index == state.currentStop)
		{
			currentStop = stop;
		}
	}

	GamePlayer *player = GamePlayer::GetLocal();
	World *world = TheWorldMgr->GetWorld();
	if ((player) && (world) && (TheMessageMgr))
	{
		if (state.vehicle)
		{
			// Sent before the player is asked for his bus below, so that the new one is found.
			SpawnVehicleMessage message(kSpawnBus, world->NewControllerIndex(), state.vehiclePosition, state.vehicleAzimuth, 'pbus', "game/bus", player->GetPlayerKey());
			TheMessageMgr->SendMessageAll(message, true);
		}

		// A driver in the cockpit takes his seat again from the door.
		VehicleController *vehicle = player->GetVehicleController();
		Point3D start = position;
		const Node *model = (vehicle) ? vehicle->GetTargetNode() : nullptr;
		const Node *entry = (model) ? Node::FindSubnodeByName(model, "driverEntry") : nullptr;
		// Needs both a saved view other than walking and a bus with the entry node. If either is
		// missing, the figure stands at the saved position.
		bool seated = ((state.cameraMode != kCameraModeWalking) && (entry));
		if (seated)
		{
			start = entry->GetWorldPosition();
		}

		// The hook hands over a new message, which is deleted here once it is sent. Without the
		// hook no figure is spawned.
		SpawnMessage *message = (TheGamePieceHooks.newSpawnDriverMessage) ? (*TheGamePieceHooks.newSpawnDriverMessage)(world->NewControllerIndex(), start, state.azimuth, player->GetPlayerKey()) : nullptr;
		if (message)
		{
			TheMessageMgr->SendMessageAll(*message, true);
			delete message;
		}

		if (TheGamePieceHooks.showCockpitDisplay)
		{
			(*TheGamePieceHooks.showCockpitDisplay)(false);
		}

		if (player->GetCharacterController())
		{
			// The controller is already the player's; it is set again to bring in the three saved
			// values.
			player->SetCharacterController(player->GetCharacterController(), values);
			if (TheGamePieceHooks.setCharacterOrientation)
			{
				(*TheGamePieceHooks.setCharacterOrientation)(player->GetCharacterController(), state.azimuth, state.altitude);
			}
		}

		// The new bus stands at rest, as a fresh one does; only its doors are as they were.
		if ((vehicle) && (TheGamePieceHooks.setBusDoor))
		{
			(*TheGamePieceHooks.setBusDoor)(vehicle, 0, (state.vehicleFlags & GameSaveState::kVehicleFrontOpen) != 0, true);
			(*TheGamePieceHooks.setBusDoor)(vehicle, 1, (state.vehicleFlags & GameSaveState::kVehicleRearOpen) != 0, true);
		}

		if (seated)
		{
			// The cockpit is taken first, and the chase or chassis view is then chosen from it.
			// Any other saved riding view, such as the mirror, comes back as the cockpit.
			player->SetCameraMode(kCameraModeCockpit);
			if ((state.cameraMode == kCameraModeChase) || (state.cameraMode == kCameraModeChassis))
			{
				player->SetCameraMode(state.cameraMode);
			}
		}

		player->SetPassengersAboard(state.passengersAboard);
		player->SetStopFlags(state.stopFlags);
		player->SetCurrentStop(currentStop);
		player->SetWaitingCount(state.waitingCount);
		player->SetAlightingCount(state.alightingCount);
		// An index past the route is brought back to the stop count: with 12 stops a saved 15
		// becomes 12, one past the last index.
		player->SetNextStop(std::min(state.nextStop, busStopList.GetElementCount()));
		if (TheGamePieceHooks.setHudCounter)
		{
			(*TheGamePieceHooks.setHudCounter)(0, state.passengersAboard);
			(*TheGamePieceHooks.setHudCounter)(1, state.waitingCount);
			// A count of -1 means there is none, and the display is left as it is.
			if (state.alightingCount >= 0)
			{
				(*TheGamePieceHooks.setHudCounter)(2, state.alightingCount);
			}
		}
	}

	GameWorld *gameWorld = GameWorld::Get();
	if (gameWorld)
	{
		gameWorld->StartScreenFade(ScreenFade::kFadeIn, kRestoreFadeTime);
	}

	// Started only now, so no game time passes while things are being put in place.
	if (TheGameTimer)
	{
		TheGameTimer->SetTimerFlags(TheGameTimer->GetTimerFlags() | GameTimer::kTimerRunning);
	}
}
