/*
 * Answers questions about the player and carries out requests for code that only knows two
 * abstract links: one for actions, commands and script methods, the other for walking figures and
 * passengers. Each call looks the game player up afresh from the engine's player, then follows it
 * to its figure, vehicle, phone or radio, and falls back to a neutral answer when a step is
 * missing. Movement, door, bus stop and similar requests become messages to the server, while
 * subtitles, saves and story state go through the application. Both link objects are file-level
 * statics without fields of their own; installing them merely hands out their addresses.
 */
#include "application/PlayerLinks.h"
#include "application/GameSave.h"
#include "application/GameApplication.h"
#include "application/GameLinks.h"
#include "application/GameMessages.h"
#include "application/GamePlayer.h"
#include "application/GameWorld.h"

#include "vehicles/BusStops.h"
#include "vehicles/PhoneRadio.h"
#include "vehicles/PlayerBus.h"
#include "vehicles/PlayerCharacter.h"

#include "devices/MessageMgr.h"
#include "interface/TextElement.h"

using namespace Kz;

namespace
{
	// The controller type is checked before the downcast, so a character driven by another kind of
	// controller gives null, just as a missing player or character does. Callers therefore need a
	// single null test.
	PlayerController *GetFigure(const GamePlayer *player)
	{
		Controller *controller = (player) ? player->GetCharacterController() : nullptr;
		return (((controller) && (controller->GetControllerType() == kControllerDriver)) ? static_cast<PlayerController *>(controller) : nullptr);
	}

	// Find takes a modifiable player, hence the const_cast. The const queries below use the result
	// for reading; the setters use the same path to change the player.
	GamePlayer *AsGamePlayer(const Player *player)
	{
		return (GamePlayer::Find(const_cast<Player *>(player)));
	}

	// Without a message manager the request is dropped without any report, so callers can't tell
	// from here whether it was sent.
	void SendToServer(const Message& message)
	{
		if (TheMessageMgr)
		{
			TheMessageMgr->SendMessage(kPlayerServer, message);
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

			// Both angles stay untouched when the player has no figure, so the caller has to set
			// them to usable values beforehand.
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
					// Only the running bit changes; the other walker flags are read back and
					// written again as they were.
					uint32 flags = figure->GetWalkerFlags();
					figure->SetWalkerFlags((running) ? (flags | kWalkerRunning) : (flags & ~kWalkerRunning));
				}
			}

			// The point is written only together with a node that is not null; after a null result
			// it still holds whatever the caller put there.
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
				// A player that can't be found counts as walking. The cast gives both branches of
				// the conditional the type int32, since the constant is an enumerator.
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

			// True only while the radio rings. Once the call is being talked on, the state differs
			// and this is false again; SubtitleKept below tests for that later state.
			bool RadioCalling(const Player *player) const override
			{
				const GamePlayer *gamePlayer = AsGamePlayer(player);
				const Transceiver *radio = (gamePlayer) ? gamePlayer->GetTransceiver() : nullptr;
				return ((radio) && (radio->GetDeviceState() == Conversation::kStateRinging));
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
				// The index travels unsigned, so it has to be that of a real stop: a -1, as
				// FindBusStop returns for no match, would arrive as 4294967295.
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

			// Returns the position of the stop in the application's list, counted from 0: a
			// trigger that belongs to the third stop gives 2. The index holds only as long as the
			// list keeps its order. The info node is cleared first, so it is null on every path
			// that returns -1.
			int32 FindBusStop(const Node *trigger, Node **infoNode) const override
			{
				*infoNode = nullptr;
				// The null trigger is turned away here because a stop without a trigger node would
				// otherwise compare equal to it.
				if ((!TheGameApplication) || (!trigger))
				{
					return (-1);
				}

				int32 index = 0;
				for (const BusStop *stop = TheGameApplication->GetBusStopList()->First(); stop; stop = stop->Next())
				{
					if (stop->GetTriggerNode() == trigger)
					{
						*infoNode = stop->GetInfoNode();
						return (index);
					}

					// Counts each stop passed over, including those without a trigger, so that the
					// index stays the place in the whole list.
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

			EngineResult SaveGame(const char *name) override
			{
				// Without the application there is no game to save, and the result says so instead
				// of reporting success; RestoreGame answers the same way.
				return ((TheGameApplication) ? TheGameApplication->SaveGame(name) : kSaveNoGame);
			}

			EngineResult RestoreGame(const char *name) override
			{
				return ((TheGameApplication) ? TheGameApplication->RestoreGame(name) : kSaveNoGame);
			}
	};

	// What the walking figures, people and passengers ask of the game; the ride's part answers the payment,
	// the passenger counts and the alighting passenger.
	class GameCharacterHost final : public BusRideHost
	{
		private:

			// The question the running chapter holds on the line while it waits for the answer, or null.
			static const char *HeldQuestion(ColorRGBA *color)
			{
				const StoryChapter *chapter = (TheGameApplication) ? TheGameApplication->GetStoryChapter() : nullptr;
				// The chapter is tested first: it is null without the application, so the short
				// circuit also guards the use of TheGameApplication in the second half.
				if ((!chapter) || (!TheGameApplication->GetChapterLink()->WaitsForAnswer()))
				{
					return (nullptr);
				}

				// Starts out white, so the colour is defined even if the chapter leaves it alone.
				ColorRGBA held(1.0F, 1.0F, 1.0F, 1.0F);
				const char *text = chapter->GetHeldSubtitle(&held);
				if ((text) && (color))
				{
					*color = held;
				}

				// An empty text counts as no question, which leaves callers with null as the one
				// sign that nothing is held.
				return (((text) && (text[0] != 0)) ? text : nullptr);
			}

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
				// The type test makes the downcast valid. The cast has to go through the bus
				// class, because it is the bus, not the general vehicle, that converts to the
				// CharacterVehicle returned here.
				return (((vehicle) && (vehicle->GetControllerType() == kControllerPlayerBus)) ? static_cast<PlayerBusController *>(vehicle) : nullptr);
			}

			const Node *GetFigureNode(const Player *player) const override
			{
				const PlayerController *figure = GetFigure(AsGamePlayer(player));
				return ((figure) ? figure->GetTargetNode() : nullptr);
			}

			void SendOrientation(float azimuth, float altitude) override
			{
				SendToServer(PlayerOrientationMessage(azimuth, altitude));
			}

			void ShowSubtitle(const char *text, const ColorRGBA& color) override
			{
				ShowGameSubtitle(text, color);
			}

			// Never null: without the application, the element or its text it gives an empty
			// string, so SubtitleKept can compare it directly.
			const char *GetSubtitle(void) const override
			{
				const TextElement *line = (TheGameApplication) ? TheGameApplication->GetSubtitleElement() : nullptr;
				const char *text = (line) ? line->GetText() : nullptr;
				return ((text) ? text : "");
			}

			// Tells whether the line is in use by something that a figure's own speech should
			// leave in place: a conversation on the phone or radio of the local player, or the
			// chapter's held question. The question counts only while it is the text on the line;
			// once other words replace it, the line is free.
			bool SubtitleKept(void) const override
			{
				const GamePlayer *player = GamePlayer::GetLocal();
				const Conversation *phone = (player) ? player->GetMobilePhone() : nullptr;
				const Conversation *radio = (player) ? player->GetTransceiver() : nullptr;
				if (((phone) && (phone->GetDeviceState() == Conversation::kStateTalking)) || ((radio) && (radio->GetDeviceState() == Conversation::kStateTalking)))
				{
					return (true);
				}

				const char *question = HeldQuestion(nullptr);
				return ((question) && (Text::CompareText(GetSubtitle(), question)));
			}

			// Puts the held question back in its own colour. With none held, the empty text clears
			// the line and ShowGameSubtitle makes it white.
			void RestoreSubtitle(void) override
			{
				ColorRGBA color(1.0F, 1.0F, 1.0F, 1.0F);
				const char *question = HeldQuestion(&color);
				ShowGameSubtitle((question) ? question : "", color);
			}

			bool ChapterRunning(void) const override
			{
				return ((TheGameApplication) && (TheGameApplication->GetChapterLink()->ChapterRunning()));
			}

			bool DialogueActive(void) const override
			{
				return ((TheGameApplication) && (TheGameApplication->GetChapterLink()->DialogueActive()));
			}

			// A figure's voice ended or was stopped; the chapter's current line ends only with its speaker's.
			void ClearSpeakerMark(const Controller *speaker) override
			{
				if (TheGameApplication)
				{
					TheGameApplication->GetChapterLink()->FinishSpokenLine(speaker);
				}
			}
	};

	GameSessionLink		sessionLink;
	GameCharacterHost	characterHost;
}

// The colour is set before the text is shown. A null text is treated as an empty one, and a
// missing text element skips just the colour, since the text goes through the application.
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

// The session link needs the application to exist at this point; the character host is set either
// way. Calling this again sets the same two addresses.
void Kz::InstallPlayerLinks(void)
{
	if (TheGameApplication)
	{
		TheGameApplication->SetPlayerLink(&sessionLink);
	}

	SetCharacterHost(&characterHost);
}

// Comparing with this file's own objects leaves a link that someone else has installed since then
// in place.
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
