/*
 * Answers what the bus, the cockpit display and the conversations ask of the game player, and
 * connects those answers to their callers. Three link objects without data of their own look up
 * the GamePlayer when asked, so they keep no player pointer that could outlive its player. Where
 * there is no game player, they answer with null, false or a default, or do nothing.
 * InstallGamePieces registers the hooks and then fills each link slot that is still empty;
 * RemoveGamePieces empties the slots that hold this file's objects and unregisters the hooks in
 * reverse order.
 */
#include "application/GamePieces.h"
#include "application/DoorController.h"
#include "application/GameApplication.h"
#include "application/GameMessages.h"
#include "application/GamePlayer.h"
#include "application/GameWorld.h"
#include "application/PlayerLinks.h"

#include "story/CockpitDisplay.h"
#include "story/StoryChapter.h"
#include "story/SubtitleInterface.h"
#include "vehicles/BusStops.h"
#include "vehicles/Passenger.h"
#include "vehicles/PhoneRadio.h"
#include "vehicles/PlayerBus.h"
#include "vehicles/PlayerCharacter.h"
#include "vehicles/ServiceCar.h"
#include "vehicles/Wheelchair.h"

#include "core/Text.h"
#include "devices/MessageMgr.h"
#include "world/Marker.h"

using namespace Kz;

namespace
{
	// The controller type is checked before the cast, so null and every other kind of vehicle come
	// back as null and callers need to test only the result.
	PlayerBusController *AsPlayerBus(VehicleController *vehicle)
	{
		return (((vehicle) && (vehicle->GetControllerType() == kControllerPlayerBus)) ? static_cast<PlayerBusController *>(vehicle) : nullptr);
	}

	// What the bus asks of the player that drives it and of the HUD.
	class GameBusLink final : public BusGameLink
	{
		public:

			// Gives the address of the player's state rather than a copy: what is written through
			// it is what GetPlayerState below reads for the cockpit. The pointer must not be kept
			// beyond the player's life.
			BusDisplayState *GetDisplayState(Player *player) override
			{
				GamePlayer *gamePlayer = GamePlayer::Find(player);
				return ((gamePlayer) ? &gamePlayer->GetBusDisplayState() : nullptr);
			}

			int32 GetCameraMode(Player *player) override
			{
				GamePlayer *gamePlayer = GamePlayer::Find(player);
				// A player that is not a game player counts as walking, the same mode a GamePlayer
				// starts in.
				return ((gamePlayer) ? gamePlayer->GetCameraMode() : int32(kCameraModeWalking));
			}

			VehicleController *GetLocalVehicle(void) override
			{
				GamePlayer *gamePlayer = GamePlayer::GetLocal();
				return ((gamePlayer) ? gamePlayer->GetVehicleController() : nullptr);
			}

			// A stop without a trigger is never left by driving away.
			Node *GetStandingStopTrigger(Player *player) override
			{
				GamePlayer *gamePlayer = GamePlayer::Find(player);
				// Both conditions are needed: a current stop alone does not mean that the bus is
				// standing at it, which only the flag tells.
				if ((!gamePlayer) || (!(gamePlayer->GetStopFlags() & GamePlayer::kStopBusAtStop)) || (!gamePlayer->GetCurrentStop()))
				{
					return (nullptr);
				}

				return (gamePlayer->GetCurrentStop()->GetTriggerNode());
			}

			void LeaveStop(Player *player) override
			{
				GamePlayer *gamePlayer = GamePlayer::Find(player);
				const BusStop *current = (gamePlayer) ? gamePlayer->GetCurrentStop() : nullptr;
				if ((!current) || (!TheGameApplication) || (!TheMessageMgr))
				{
					return;
				}

				// The message names the stop by its place in the application's list, counted from
				// 0, so the third stop is sent as 2. The order of that list is therefore part of
				// the message's meaning. A current stop that is not in the list sends nothing.
				uint32 index = 0;
				for (const BusStop *stop = TheGameApplication->GetBusStopList()->First(); stop; stop = stop->Next())
				{
					if (stop == current)
					{
						// The sign comes back for the next time the bus passes.
						TheMessageMgr->SendMessage(kPlayerServer, BusStopMessage(kGameMessageBusDeparted, index));
						if (Node *info = stop->GetInfoNode())
						{
							info->Enable();
						}

						return;
					}

					index++;
				}
			}

			void SetStopFlag(Player *player, uint32 flag, bool set) override
			{
				GamePlayer *gamePlayer = GamePlayer::Find(player);
				BusStop *stop = (gamePlayer) ? gamePlayer->GetCurrentStop() : nullptr;
				if (stop)
				{
					// Only the bits in the flag change: with stop flags 5 and flag 4, clearing
					// leaves 1 and setting leaves 5.
					stop->SetStopFlags((set) ? (stop->GetStopFlags() | flag) : (stop->GetStopFlags() & ~flag));
				}
			}

			void ShowDriveLever(int32 position) override
			{
				if (TheDisplayInterface)
				{
					TheDisplayInterface->SetDriveLever(position);
				}
			}

			void ShowInfoText(const char *text) override
			{
				if (TheDisplayInterface)
				{
					TheDisplayInterface->ShowInfoText(text);
				}
			}

			// The line names the key bound now for what the driver is to do ('#' in the text).
			void ShowRefusal(Type reason) override
			{
				struct RefusalKey
				{
					Type	reason;
					Type	action;
				};

				// Pairs a refusal with the action whose key the line names. Several refusals may
				// share one action, but each has a single row; a new refusal needs a row here as
				// well as a text under 'RFSE'.
				static const RefusalKey kRefusalKey[] =
				{
					{DrivenVehicleController::kRefusalMotorOff, 'motr'}, {DrivenVehicleController::kRefusalHandBrake, 'hand'},
					{DrivenVehicleController::kRefusalNeutral, 'back'}, {DrivenVehicleController::kRefusalReverseMoving, 'brak'},
					{DrivenVehicleController::kRefusalDriveMoving, 'brak'}, {DrivenVehicleController::kRefusalLiftMode, 'lift'},
					{DrivenVehicleController::kRefusalAirPressure, 'motr'}, {DrivenVehicleController::kRefusalLiftMoving, 'brak'},
					{DrivenVehicleController::kRefusalLiftOff, 'lift'}, {DrivenVehicleController::kRefusalRearDoor, 'obdr'},
					{DrivenVehicleController::kRefusalLiftPanel, 'iact'}, {DrivenVehicleController::kRefusalLiftMotor, 'togv'},
					{DrivenVehicleController::kRefusalLiftRolling, 'togv'}
				};

				if ((!TheSubtitleInterface) || (!TheGameApplication))
				{
					return;
				}

				const char *text = TheGameApplication->GetStringTable().GetString(StringID('GAME', 'RFSE', reason));
				// The table answers an unknown identifier with a placeholder text, which must not
				// reach the player as a subtitle.
				if ((!text) || (Text::CompareText(text, "<missing>")))
				{
					return;
				}

				// A reason without a row keeps action 0, and its text is still shown.
				Type action = 0;
				for (const RefusalKey& key : kRefusalKey)
				{
					if (key.reason == reason)
					{
						action = key.action;
					}
				}

				TheSubtitleInterface->AddText(DisplayInterface::NameActionKey(text, action));
			}

			// The figure's trajectory starts over at rest there, so that it stays where its carrier puts it.
			void PlaceCharacter(Controller *character, const Point3D& position) override
			{
				GameCharacterController *figure = AsGameCharacter(character);
				if (figure)
				{
					figure->SetCharacterPosition(position);
				}
			}

			// The four types listed are the ones cast to GameCharacterController. A further kind
			// of figure has to be added here, or PlaceCharacter silently ignores it.
			static GameCharacterController *AsGameCharacter(Controller *controller)
			{
				Type type = (controller) ? controller->GetControllerType() : 0;
				bool figure = (type == kControllerDriver) || (type == kControllerPassenger) || (type == kControllerStoryCharacter) || (type == kControllerWheelchair);
				return ((figure) ? static_cast<GameCharacterController *>(controller) : nullptr);
			}
	};

	// What the cockpit display reads of the local player and its bus.
	class GameCockpitSource final : public CockpitSource
	{
		public:

			// On false the state is left untouched, so the caller must not read it then.
			bool GetPlayerState(CockpitPlayerState *state) const override
			{
				GamePlayer *player = GamePlayer::GetLocal();
				if (!player)
				{
					return (false);
				}

				const BusDisplayState& display = player->GetBusDisplayState();
				state->cameraMode = player->GetCameraMode();
				state->blinkerMode = display.blinkerState;
				state->headlamps = display.lowBeam;
				state->dippedLamps = display.highBeam;
				state->liftMode = display.liftMode;
				state->vehicle = player->GetVehicleController();
				state->seatInReach = player->SeatWithinReach();
				state->nextStop = (TheGameApplication) ? TheGameApplication->GetNextRouteStopName(player) : nullptr;
				return (true);
			}

			void GetVehicleState(VehicleController *vehicle, CockpitVehicleState *state) const override
			{
				// The base class fills the state first; the lines below overwrite only what they
				// know better, so this call has to stay ahead of them.
				CockpitSource::GetVehicleState(vehicle, state);
				Type type = vehicle->GetControllerType();
				// Only these two types are cast to DrivenVehicleController; any other vehicle
				// keeps the base's hand brake and lever values.
				if ((type == kControllerPlayerBus) || (type == kControllerServiceCar))
				{
					const DrivenVehicleController *driven = static_cast<const DrivenVehicleController *>(vehicle);
					state->handBrakeState = (driven->GetHandBrakeEngaged()) ? 1 : 0;
					state->leverPosition = driven->GetLeverPosition();
				}

				const PlayerBusController *bus = AsPlayerBus(vehicle);
				// A service car ends here with its door values as the base left them.
				if (!bus)
				{
					return;
				}

				state->frontDoorState = DoorState(bus->GetDoorController(PlayerBusController::kDoorFrontLeft));
				state->rearDoorState = DoorState(bus->GetDoorController(PlayerBusController::kDoorBackLeft));
			}

			// A missing door, or a controller of another type in its place, reads as state 0.
			static int32 DoorState(const Controller *door)
			{
				return (((door) && (door->GetControllerType() == kControllerDoor)) ? static_cast<const DoorController *>(door)->GetDoorState() : 0);
			}
	};

	// The conversations' subtitles go to the application's subtitle line; the player's own lines are spoken by
	// the player's figure, and last as long as its voice does.
	class GameConversationSource final : public ConversationSource
	{
		private:

			// Null while the local player has no figure or its controller is not a driver's; both
			// methods that use it then answer false.
			static PlayerController *LocalFigure(void)
			{
				const GamePlayer *player = GamePlayer::GetLocal();
				Controller *controller = (player) ? player->GetCharacterController() : nullptr;
				return (((controller) && (controller->GetControllerType() == kControllerDriver)) ? static_cast<PlayerController *>(controller) : nullptr);
			}

		public:

			void ShowSubtitle(const char *text, const ColorRGBA& color) override
			{
				ShowGameSubtitle(text, color);
			}

			bool SendPlayerTalk(const char *voiceName, const char *subtitle, const ColorRGBA& color, int32 motionState) override
			{
				const PlayerController *figure = LocalFigure();
				if ((!figure) || (!TheMessageMgr))
				{
					return (false);
				}

				// The figure goes by its controller index, since the message is sent to all
				// players and a pointer would mean nothing on another machine.
				TheMessageMgr->SendMessageAll(TalkMessage(kPlayerMessageTalk, figure->GetControllerIndex(), voiceName, subtitle, color, motionState));
				return (true);
			}

			bool IsPlayerVoicePlaying(void) const override
			{
				const PlayerController *figure = LocalFigure();
				const OmniSource *source = (figure) ? figure->GetVoiceSource() : nullptr;
				// A source may still exist after its voice has run out, so having one is not
				// enough to count as playing.
				return ((source) && (!CharacterMath::VoiceEnded(source)));
			}
	};

	// The slots keep the addresses of these objects, which therefore live as long as the module.
	// The same addresses let RemoveGamePieces recognize its own links.
	GameBusLink				busLink;
	GameCockpitSource		cockpitSource;
	GameConversationSource	conversationSource;
}

void Kz::InstallGamePieces(void)
{
	// These registrations happen unconditionally, unlike the links below. Each one has its
	// counterpart in RemoveGamePieces, at the mirrored place; a new one must be added to both.
	PlayerBusController::RegisterGameHooks();
	DisplayInterface::RegisterGameHooks();
	RegisterPlayerDeviceHooks();
	PlayerController::RegisterGameHooks();
	RegisterBusStopHooks();
	InstallPlayerLinks();
	StoryChapters::RegisterGameHooks();

	// Links someone else installed first stay theirs.
	if (!PlayerBusController::GetGameLink())
	{
		PlayerBusController::SetGameLink(&busLink);
	}

	if (!CockpitSource::GetInstalled())
	{
		CockpitSource::Install(&cockpitSource);
	}

	if (!ConversationSource::GetInstalled())
	{
		ConversationSource::Install(&conversationSource);
	}
}

void Kz::RemoveGamePieces(void)
{
	// A link that belongs to someone else is left in its slot, matching the test made when
	// installing.
	if (ConversationSource::GetInstalled() == &conversationSource)
	{
		ConversationSource::Install(nullptr);
	}

	if (CockpitSource::GetInstalled() == &cockpitSource)
	{
		CockpitSource::Install(nullptr);
	}

	if (PlayerBusController::GetGameLink() == &busLink)
	{
		PlayerBusController::SetGameLink(nullptr);
	}

	// Last registered goes first, so that a piece is taken out while those registered before it
	// are still in place.
	StoryChapters::UnregisterGameHooks();
	RemovePlayerLinks();
	UnregisterBusStopHooks();
	PlayerController::UnregisterGameHooks();
	UnregisterPlayerDeviceHooks();
	DisplayInterface::UnregisterGameHooks();
	PlayerBusController::UnregisterGameHooks();
}
