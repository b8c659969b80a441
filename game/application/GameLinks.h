#pragma once

#include "core/Types.h"
#include "core/Vector.h"

namespace Kz
{
	class Controller;
	class Node;
	class Player;
	class VehicleController;

	// What the application's actions, commands and script methods need of the game player, its walking
	// character and vehicle, its requests to the server and the game's flow, all of which live in other parts
	// of the module. This base answers as a game in which none of them runs: no walking character, no vehicle,
	// the walking camera mode, no bus stops, free tour, and requests that go nowhere. The game installs its
	// own with GameApplication::SetPlayerLink.
	class GamePlayerLink
	{
		public:

			virtual ~GamePlayerLink() = default;

			// The node of the player's walking character, or null when it has none.
			virtual Node *GetCharacterNode(const Player *player) const;

			// The character's view angles, radians; left as they are without a character.
			virtual void GetCharacterAngles(const Player *player, float *azimuth, float *altitude) const;
			virtual void SetCharacterRunning(const Player *player, bool running);

			// The node the character is engaged with (its interactor's node) and the interaction point, or null.
			virtual Node *GetInteractionNode(const Player *player, Point3D *point) const;

			virtual VehicleController *GetVehicle(const Player *player) const;

			// kCameraModeCockpit to kCameraModeMirror.
			virtual int32 GetCameraMode(const Player *player) const;
			virtual void SetCameraMode(Player *player, int32 mode);
			virtual void ToggleMirrorCamera(Player *player, bool left);

			// Bit 1: the bus stands at a stop.
			virtual uint32 GetStopFlags(const Player *player) const;

			// Whether the player's vehicle radio calls and waits for an answer.
			virtual bool RadioCalling(const Player *player) const;

			// Requests to the server (player key -1) as game messages of the type.
			virtual void SendMovement(uint32 type, uint32 bits, float azimuth, float altitude);
			virtual void SendInteraction(uint32 type, const Point3D& point);
			virtual void SendVehicleControl(uint32 type, int32 command, float value);
			virtual void SendDoorRequest(int32 door, int32 action, bool atOnce);
			virtual void SendBusStop(uint32 type, int32 index);
			virtual void SendRequest(uint32 type);

			// 0 free tour, 1 mission, 2 story.
			virtual int32 GetGameMode(void) const;

			// The index in the application's bus-stop list of the first stop whose trigger node is the node, and
			// that stop's info node (null without one); -1 when no stop has it.
			virtual int32 FindBusStop(const Node *trigger, Node **infoNode) const;

			virtual EngineResult SaveGame(const char *name);
			virtual EngineResult RestoreGame(const char *name);
			virtual void ShowStoryTip(void);
	};

	// The running story chapter, as the actions, the "story" command and the script methods reach it. This base
	// answers as a game in which no chapter runs; every operation but ChapterRunning is used only while one does.
	class StoryChapterLink
	{
		public:

			virtual ~StoryChapterLink() = default;

			virtual bool ChapterRunning(void) const;

			virtual int32 GetSceneIndex(void) const;
			virtual int32 GetStoryState(void) const;
			virtual void SetStoryState(int32 state);

			// The player interacted: the chapter cuts the line being spoken short when its flags say so (0x20 and
			// 0x40), else marks the first active, interactive actor as addressed unless its state is 4.
			virtual void HandleInteraction(void);

			// A question is pending and no dialogue line plays (flag 0x20 clear).
			virtual bool WaitsForAnswer(void) const;

			// 1 yes, 2 no.
			virtual void SetAnswer(int32 answer);
			virtual void SetRearDoorFlag(int32 flag);

			// Whether a dialogue line is queued or playing (flag 0x20).
			virtual bool DialogueActive(void) const;

			// A figure says its voice ended or it was told to stop; the chapter's current line ends when that figure
			// speaks it.
			virtual void FinishSpokenLine(const Controller *speaker);
	};

	// The game's menu background. This base answers as a game that has none.
	class GameDisplayLink
	{
		public:

			virtual ~GameDisplayLink() = default;

			// Whether the menu background interface is open; it is opened through TheGameScreenHooks.
			virtual bool MainMenuOpen(void) const;

			// After a display mode change, when the menu background is open.
			virtual void UpdateMenuLayout(void);
	};
}
