#include "application/PlayerLinks.h"
#include "application/GameApplication.h"
#include "application/GameLinks.h"
#include "application/GameMessages.h"
#include "application/GamePlayer.h"
#include "application/GameWorld.h"

#include "vehicles/PlayerBus.h"
#include "vehicles/PlayerCharacter.h"

#include "devices/MessageMgr.h"
#include "interface/TextElement.h"
#include "geometry/Geometry.h"
#include "world/Marker.h"
#include "world/Trigger.h"

using namespace Kz;

namespace
{
	// The stop's alighting passenger has been made and not yet gone.
	constexpr uint32 kStopAlightingPending = 1 << 4;

	PlayerController *GetFigure(const GamePlayer *player)
	{
		Controller *controller = (player) ? player->GetCharacterController() : nullptr;
		return (((controller) && (controller->GetControllerType() == kControllerDriver)) ? static_cast<PlayerController *>(controller) : nullptr);
	}

	GamePlayer *AsGamePlayer(const Player *player)
	{
		return (GamePlayer::Find(const_cast<Player *>(player)));
	}

	void SendToServer(const Message& message)
	{
		if (TheMessageMgr)
		{
			TheMessageMgr->SendMessage(kPlayerServer, message);
		}
	}

	void SetHudCounter(int32 counter, int32 value)
	{
		if (TheGamePieceHooks.setHudCounter)
		{
			(*TheGamePieceHooks.setHudCounter)(counter, value);
		}
	}

	// What the actions, the commands and the script methods ask of the game player, its figure and vehicle.
	class GameSessionLink final : public GamePlayerLink
	{
		public:

			Node *GetCharacterNode(const Player *player) const override
			{
				GamePlayer *gamePlayer = AsGamePlayer(player);
				Controller *character = (gamePlayer) ? gamePlayer->GetCharacterController() : nullptr;
				return ((character) ? character->GetTargetNode() : nullptr);
			}

			void GetCharacterAngles(const Player *player, float *azimuth, float *altitude) const override
			{
				const PlayerController *figure = GetFigure(AsGamePlayer(player));
				if (figure)
				{
					*azimuth = figure->GetAzimuth();
					*altitude = figure->GetAltitude();
				}
			}

			void SetCharacterRunning(const Player *player, bool running) override
			{
				PlayerController *figure = GetFigure(AsGamePlayer(player));
				if (figure)
				{
					uint32 flags = figure->GetWalkerFlags();
					figure->SetWalkerFlags((running) ? (flags | kWalkerRunning) : (flags & ~kWalkerRunning));
				}
			}

			Node *GetInteractionNode(const Player *player, Point3D *point) const override
			{
				PlayerController *figure = GetFigure(AsGamePlayer(player));
				Interactor *interactor = (figure) ? figure->GetInteractor() : nullptr;
				Node *node = (interactor) ? interactor->GetEngagedNode() : nullptr;
				if (node)
				{
					*point = interactor->GetContactPoint();
				}

				return (node);
			}

			VehicleController *GetVehicle(const Player *player) const override
			{
				const GamePlayer *gamePlayer = AsGamePlayer(player);
				return ((gamePlayer) ? gamePlayer->GetVehicleController() : nullptr);
			}

			int32 GetCameraMode(const Player *player) const override
			{
				const GamePlayer *gamePlayer = AsGamePlayer(player);
				return ((gamePlayer) ? gamePlayer->GetCameraMode() : int32(kCameraModeWalking));
			}

			void SetCameraMode(Player *player, int32 mode) override
			{
				GamePlayer *gamePlayer = AsGamePlayer(player);
				if (gamePlayer)
				{
					gamePlayer->SetCameraMode(mode);
				}
			}

			void ToggleMirrorCamera(Player *player, bool left) override
			{
				GamePlayer *gamePlayer = AsGamePlayer(player);
				if (gamePlayer)
				{
					gamePlayer->ToggleMirrorCamera(left);
				}
			}

			uint32 GetStopFlags(const Player *player) const override
			{
				const GamePlayer *gamePlayer = AsGamePlayer(player);
				return ((gamePlayer) ? gamePlayer->GetStopFlags() : 0);
			}

			void SendMovement(uint32 type, uint32 bits, float azimuth, float altitude) override
			{
				SendToServer(PlayerMovementMessage(type, bits, azimuth, altitude));
			}

			void SendInteraction(uint32 type, const Point3D& point) override
			{
				SendToServer(PlayerInteractionMessage(type, point));
			}

			void SendVehicleControl(uint32 type, int32 command, float value) override
			{
				SendToServer(VehicleControlMessage(type, command, value));
			}

			// Opening and closing both travel as the open request; its action tells them apart.
			void SendDoorRequest(int32 door, int32 action, bool atOnce) override
			{
				SendToServer(DoorRequestMessage(kGameMessageOpenDoor, door, action, atOnce));
			}

			void SendBusStop(uint32 type, int32 index) override
			{
				SendToServer(BusStopMessage(type, uint32(index)));
			}

			void SendRequest(uint32 type) override
			{
				SendToServer(PlayerRequestMessage(type));
			}

			int32 GetGameMode(void) const override
			{
				return ((TheGameApplication) ? TheGameApplication->GetGameMode() : int32(kGameModeFreeTour));
			}

			int32 FindBusStop(const Node *trigger, Node **infoNode) const override
			{
				*infoNode = nullptr;
				if ((!TheGameApplication) || (!trigger))
				{
					return (-1);
				}

				int32 index = 0;
				for (const BusStop *stop = TheGameApplication->GetBusStopList()->First(); stop; stop = stop->Next())
				{
					if (FindStopTrigger(stop) == trigger)
					{
						*infoNode = FindStopInfo(stop);
						return (index);
					}

					index++;
				}

				return (-1);
			}

			void ShowStoryTip(void) override
			{
				if (TheGameApplication)
				{
					TheGameApplication->ShowStoryTip();
				}
			}
	};

	// What the walking figures, people and passengers ask of the game.
	class GameCharacterHost final : public CharacterHost
	{
		public:

			int32 GetCameraMode(const Player *player) const override
			{
				const GamePlayer *gamePlayer = AsGamePlayer(player);
				return ((gamePlayer) ? gamePlayer->GetCameraMode() : int32(kCameraModeWalking));
			}

			// Only the bus carries figures; the service car has no places for them.
			CharacterVehicle *GetVehicle(const Player *player) const override
			{
				const GamePlayer *gamePlayer = AsGamePlayer(player);
				VehicleController *vehicle = (gamePlayer) ? gamePlayer->GetVehicleController() : nullptr;
				return (((vehicle) && (vehicle->GetControllerType() == kControllerPlayerBus)) ? static_cast<PlayerBusController *>(vehicle) : nullptr);
			}

			void SendOrientation(float azimuth, float altitude) override
			{
				SendToServer(PlayerOrientationMessage(azimuth, altitude));
			}

			void ShowSubtitle(const char *text, const ColorRGBA& color) override
			{
				ShowGameSubtitle(text, color);
			}

			const char *GetSubtitle(void) const override
			{
				const TextElement *line = (TheGameApplication) ? TheGameApplication->GetSubtitleElement() : nullptr;
				const char *text = (line) ? line->GetText() : nullptr;
				return ((text) ? text : "");
			}

			bool ChapterRunning(void) const override
			{
				return ((TheGameApplication) && (TheGameApplication->GetChapterLink()->ChapterRunning()));
			}

			bool DialogueActive(void) const override
			{
				return ((TheGameApplication) && (TheGameApplication->GetChapterLink()->DialogueActive()));
			}

			// The figure's voice of the chapter's current line ended or was stopped.
			void ClearSpeakerMark(void) override
			{
				if (TheGameApplication)
				{
					TheGameApplication->GetChapterLink()->FinishSpokenLine();
				}
			}

			void ChangePassengerCounts(int32 waiting, int32 aboard, int32 alighting) override
			{
				GamePlayer *player = GamePlayer::GetLocal();
				if (!player)
				{
					return;
				}

				// A count that does not change keeps its value, the alighting count's "not chosen yet" among them.
				if (aboard != 0)
				{
					player->SetPassengersAboard(Clamped(player->GetPassengersAboard() + aboard));
					SetHudCounter(0, player->GetPassengersAboard());
				}

				if (waiting != 0)
				{
					player->SetWaitingCount(Clamped(player->GetWaitingCount() + waiting));
					SetHudCounter(1, player->GetWaitingCount());
				}

				if (alighting != 0)
				{
					player->SetAlightingCount(Clamped(player->GetAlightingCount() + alighting));
					SetHudCounter(2, player->GetAlightingCount());
				}
			}

			void PassengerAlighted(void) override
			{
				GamePlayer *player = GamePlayer::GetLocal();
				BusStop *stop = (player) ? player->GetCurrentStop() : nullptr;
				if (stop)
				{
					stop->SetStopFlags(stop->GetStopFlags() & ~kStopAlightingPending);
				}
			}

			static int32 Clamped(int32 count)
			{
				return ((count > 0) ? count : 0);
			}
	};

	GameSessionLink		sessionLink;
	GameCharacterHost	characterHost;

	Node *FindStopNode(const BusStop *stop, bool trigger)
	{
		Node *root = (stop) ? stop->GetLocator() : nullptr;
		for (Node *node = root; node; node = root->GetNextNode(node))
		{
			if (trigger)
			{
				if (node->GetNodeType() == kNodeTrigger)
				{
					return (node);
				}
			}
			else if ((node->GetNodeType() == kNodeGeometry) && (node->GetNodeName()) && (Text::CompareText(node->GetNodeName(), "info")))
			{
				return (node);
			}
		}

		return (nullptr);
	}
}

Node *Kz::FindStopTrigger(const BusStop *stop)
{
	return (FindStopNode(stop, true));
}

Node *Kz::FindStopInfo(const BusStop *stop)
{
	return (FindStopNode(stop, false));
}

void Kz::ShowGameSubtitle(const char *text, const ColorRGBA& color)
{
	if (!TheGameApplication)
	{
		return;
	}

	bool empty = ((!text) || (text[0] == 0));
	TextElement *line = TheGameApplication->GetSubtitleElement();
	if (line)
	{
		line->SetTextColor((empty) ? ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F) : color);
	}

	TheGameApplication->ShowSubtitle((text) ? text : "", -1.0F, 0.0F, 0.0F);
}

void Kz::InstallPlayerLinks(void)
{
	if (TheGameApplication)
	{
		TheGameApplication->SetPlayerLink(&sessionLink);
	}

	SetCharacterHost(&characterHost);
}

void Kz::RemovePlayerLinks(void)
{
	if (GetCharacterHost() == &characterHost)
	{
		SetCharacterHost(nullptr);
	}

	if ((TheGameApplication) && (TheGameApplication->GetPlayerLink() == &sessionLink))
	{
		TheGameApplication->SetPlayerLink(nullptr);
	}
}
