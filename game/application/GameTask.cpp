/*
 * Runs one frame of the game's own work in a fixed order. The clock, daylight, weather, physics
 * and traffic come first and need an unpaused world; the local player's look rates, door guide,
 * bus stops, devices and subtitle follow, and then the story chapter. Each manager is tested for
 * null, so a part that has not been created is passed over.
 */
#include "application/GameApplication.h"
#include "application/GamePlayer.h"

#include "application/DaylightMgr.h"
#include "application/GameTime.h"
#include "application/WeatherMgr.h"
#include "vehicles/PhysicsMgr.h"
#include "vehicles/PlayerCharacter.h"
#include "vehicles/TrafficMgr.h"

#include "core/TimeMgr.h"
#include "world/World.h"
#include "world/WorldMgr.h"

using namespace Kz;

void GameApplication::ApplicationTask(void)
{
	World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	if ((!world) || (world->GetWorldFlags() & kWorldPaused))
	{
		return;
	}

	if (TheGameTimer)
	{
		TheGameTimer->TimerTask();
	}

	if ((TheDaylightMgr) && (TheDaylightMgr->GetActiveFlag()))
	{
		TheDaylightMgr->Update();
	}

	if ((TheWeatherMgr) && (TheWeatherMgr->GetActiveFlag()))
	{
		TheWeatherMgr->Update();
	}

	if ((ThePhysicsMgr) && (PhysicsMgr::Running()))
	{
		ThePhysicsMgr->SubmitUpdateJob();
	}

	if ((TheTrafficMgr) && (TrafficMgr::Running()))
	{
		TheTrafficMgr->Update();
	}

	GamePlayer *player = GamePlayer::GetLocal();
	// As a menu background the world's surroundings have moved on by now, but the player, the
	// subtitle and the story are left alone.
	if ((!player) || (player->GetPlayerFlags() & GamePlayer::kPlayerMenuBackground))
	{
		return;
	}

	// The pad's look input turns the figure at the rate of the player's look settings.
	Controller *character = player->GetCharacterController();
	if ((character) && (character->GetControllerType() == kControllerDriver))
	{
		static_cast<PlayerController *>(character)->SetLookRates(lookRate[0] * lookFactor[0], lookRate[1] * lookFactor[1]);
	}

	player->UpdateDoorGuide((TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0);

	// Both controllers must be there at once, a character and the vehicle it sits in.
	bool driving = ((player->GetCharacterController()) && (player->GetVehicleController()));
	if (driving)
	{
		UpdateBusStops();
	}

	if (TheGamePieceHooks.updatePlayerDevices)
	{
		(*TheGamePieceHooks.updatePlayerDevices)(player, driving);
	}

	UpdateSubtitle();

	if (storyChapter)
	{
		storyChapter->ChapterTask();
	}
}
