#pragma once

#include "core/Application.h"
#include "core/DisplayMgr.h"
#include "core/StringTable.h"
#include "devices/InputMgr.h"
#include "story/GameScreenLink.h"

#include "application/GameFlow.h"

namespace Kz
{
	class BusStopMessage;
	class ControllerRegistration;
	class GameActionSet;
	class LookAction;
	class GameCommandSet;
	class GameDisplayLink;
	class GamePlayerLink;
	class SoundGroup;
	class StoryChapterLink;
	class DoorRequestMessage;
	class GamePlayer;
	class VehicleController;
	class SpawnVehicleMessage;
	class GameInterface;
	class GameWindow;
	class LocatorRegistration;
	class MethodRegistration;
	class ModelRegistration;
	class ParticleSystemRegistration;
	class PropertyRegistration;
	class QuadElement;
	class TextElement;
	class Variable;
	class World;

	// The spine of the game: it owns every registration of the game's own types for the life of the module
	// and takes each of them out of the engine's maps again before the module is unloaded.
	class GameApplication : public Application
	{
		public:

			enum : int32
			{
				kMaxControllerRegistrations = 21,
				kMaxPropertyRegistrations = 11,
				kMaxMethodRegistrations = 10,
				kMaxParticleSystemRegistrations = 5,
				kMaxModelRegistrations = 8,
				kLocatorRegistrationCount = 17
			};

			enum : int32
			{
				kSoundGroupCount = 4,
				kSignalValueCount = 9
			};

			// Bits of the game settings ("gameSettings").
			enum : uint32
			{
				kSettingTraffic			= 1 << 0,
				kSettingSystemClock		= 1 << 1
			};

			// Bits of the look inversion ("invertX", "invertY").
			enum : uint32
			{
				kInvertHorizontal		= 1 << 0,
				kInvertVertical			= 1 << 1
			};

		private:

			StringTable						stringTable;
			StringTable						subtitleTable;

			ControllerRegistration			*controllerRegistration[kMaxControllerRegistrations];
			PropertyRegistration			*propertyRegistration[kMaxPropertyRegistrations];
			MethodRegistration				*methodRegistration[kMaxMethodRegistrations];
			ParticleSystemRegistration		*particleSystemRegistration[kMaxParticleSystemRegistrations];
			ModelRegistration				*modelRegistration[kMaxModelRegistrations];
			LocatorRegistration				*locatorRegistration[kLocatorRegistrationCount];

			int32							controllerRegistrationCount = 0;
			int32							propertyRegistrationCount = 0;
			int32							methodRegistrationCount = 0;
			int32							particleSystemRegistrationCount = 0;
			int32							modelRegistrationCount = 0;

			// 1 selects the twelve-hour clock wherever the game shows a time.
			int32							twelveHourClock = 0;

			// Its change procedure is the application's while the application lives.
			Variable						*fovVariable = nullptr;

			// The game's screens still open; what is listed here when the application goes is deleted.
			BorrowedList<GameScreenLink>	interfaceList;
			BorrowedList<GameScreenLink>	windowList;

			// Set when only the registrations were made (NewKindsOnly).
			bool							kindsOnly = false;

			// Told of display mode changes while the application lives.
			DisplayEventHandler				displayEventHandler;

			GameCommandSet					*commandSet = nullptr;
			SoundGroup						*soundGroup[kSoundGroupCount] = {};
			GameActionSet					*actionSet = nullptr;

			// A pad's stick turns the walking figure through these, horizontal then vertical.
			LookAction						*lookAction[2] = {nullptr, nullptr};

			// The variables whose change procedures are the application's; each loses it when the application goes.
			Variable						*lookVariable[3] = {};
			Variable						*volumeVariable[kSoundGroupCount] = {};
			Variable						*voiceReceiveVariable = nullptr;
			Variable						*voiceSendVariable = nullptr;

			// The input manager's escape procedure before the game took the escape key over.
			InputProc						*savedEscapeProc = nullptr;
			void							*savedEscapeCookie = nullptr;

			uint32							settingsFlags = 0;
			uint32							invertFlags = 0;
			int32							trafficDensity = 1;
			int32							lookSensitivity = 25;
			float							lookFactor[2] = {-0.005F, -0.005F};
			float							lookRate[2] = {0.0F, 0.0F};

			// Signal state, red 1 and 2, yellow 1 and 2, green 1 and 2, walk 1 and 2: only scripts use them.
			int32							signalState[kSignalValueCount] = {};

			// The other parts of the game, as the actions, commands and methods reach them; null answers neutrally.
			GamePlayerLink					*playerLink = nullptr;
			StoryChapterLink				*chapterLink = nullptr;
			GameDisplayLink					*displayLink = nullptr;

			void ConstructControls(void);
			void DestroyControls(void);
			void ReadSettings(void);
			void InitializeVariables(void);
			void ReleaseVariables(void);

			static void HandleDisplayEvent(uint32 eventType, int32 value, void *cookie);
			static void HandleEscapeAction(void *cookie);
			static void HandleLookSensitivityChange(Variable *variable, void *cookie);
			static void HandleInvertXChange(Variable *variable, void *cookie);
			static void HandleInvertYChange(Variable *variable, void *cookie);
			static void HandleVolumeChange(Variable *variable, void *cookie);
			static void HandleVoiceReceiveChange(Variable *variable, void *cookie);
			static void HandleVoiceSendChange(Variable *variable, void *cookie);

			void DeleteScreens(void);

			void ConstructRegistrations(void);
			void DestroyRegistrations(void);

			void AddControllerRegistration(ControllerRegistration *registration);
			void AddPropertyRegistration(PropertyRegistration *registration);
			void AddMethodRegistration(MethodRegistration *registration);
			void AddParticleSystemRegistration(ParticleSystemRegistration *registration);
			void AddModelRegistration(ModelRegistration *registration);

			// Every world the world manager loads while the application lives is a game world.
			static World *ConstructWorld(const char *name, void *cookie);
			static void HandleFovChange(Variable *variable, void *cookie);

			struct KindsOnly
			{
			};

			explicit GameApplication(KindsOnly);

		public:

			GameApplication();
			~GameApplication() override;

			// The application, or null when memory runs out.
			static GameApplication *New(void);

			// Only the registrations of the game's kinds, for the data tools, which build and read the game's
			// controllers, properties and particle systems without running the engine or the game: nothing
			// else of the application is made. Display names come from "game/Game" when it can be found.
			static GameApplication *NewKindsOnly(void);

			const StringTable& GetStringTable(void) const
			{
				return (stringTable);
			}

			const StringTable& GetSubtitleTable(void) const
			{
				return (subtitleTable);
			}

			// On the host: the requests of clients that the game's controllers take.
			bool AcceptClientRequest(const ControllerMessage *message, const Player *sender) const override;

			int32 GetTwelveHourClock(void) const
			{
				return (twelveHourClock);
			}

			void SetTwelveHourClock(int32 option)
			{
				twelveHourClock = option;
			}

			// Lists the screen and hands it to the interface manager.
			void AddInterface(GameInterface *screen);
			void AddWindow(GameWindow *screen);

			const List<GameScreenLink> *GetInterfaceList(void) const
			{
				return (&interfaceList);
			}

			const List<GameScreenLink> *GetWindowList(void) const
			{
				return (&windowList);
			}

			// The display name of a registered type: the text at {kind, type} of "game/Game".
			const char *GetDisplayName(Type kind, Type type) const;

			// 1 / tan(fov / 2) with the "fov" variable clamped to 45 to 90 degrees.
			static float CalculateFocalLength(void);

			GameCommandSet *GetCommandSet(void) const
			{
				return (commandSet);
			}

			GameActionSet *GetActionSet(void) const
			{
				return (actionSet);
			}

			// 'envi', 'efct', 'musi' or 'voic'; null for another type.
			SoundGroup *GetSoundGroup(Type type) const;

			uint32 GetSettingsFlags(void) const
			{
				return (settingsFlags);
			}

			void SetSettingsFlags(uint32 flags)
			{
				settingsFlags = flags;
			}

			uint32 GetInvertFlags(void) const
			{
				return (invertFlags);
			}

			// 1 to 4.
			int32 GetTrafficDensity(void) const
			{
				return (trafficDensity);
			}

			// 1 to 100.
			int32 GetLookSensitivity(void) const
			{
				return (lookSensitivity);
			}

			// Signed look speeds, horizontal and vertical: negative unless that axis is inverted.
			float GetHorizontalLookFactor(void) const
			{
				return (lookFactor[0]);
			}

			float GetVerticalLookFactor(void) const
			{
				return (lookFactor[1]);
			}

			// The look input the player's character takes, horizontal and vertical.
			float GetHorizontalLookRate(void) const
			{
				return (lookRate[0]);
			}

			float GetVerticalLookRate(void) const
			{
				return (lookRate[1]);
			}

			void SetLookRate(float horizontal, float vertical)
			{
				lookRate[0] = horizontal;
				lookRate[1] = vertical;
			}

			// Hides the menu bar and stops any look input.
			void ResetLookInput(void);

			int32 GetSignalValue(int32 index) const
			{
				return (signalState[index]);
			}

			void SetSignalValue(int32 index, int32 value)
			{
				signalState[index] = value;
			}

			// A new game starts with every signal value 0.
			void ClearSignalState(void);

			// The link stays the caller's and must outlive its use; null restores the neutral one.
			void SetPlayerLink(GamePlayerLink *link)
			{
				playerLink = link;
			}

			void SetChapterLink(StoryChapterLink *link)
			{
				chapterLink = link;
			}

			void SetDisplayLink(GameDisplayLink *link)
			{
				displayLink = link;
			}

			GamePlayerLink *GetPlayerLink(void) const;
			StoryChapterLink *GetChapterLink(void) const;
			GameDisplayLink *GetDisplayLink(void) const;
		// The game flow: start settings, the running game, the route's stops, the subtitle line, the player
		// and the game's messages.
		private:

			GameStartInfo					startInfo;
			int32							gameMode = kGameModeFreeTour;
			Node							*playerSpawnPoint = nullptr;
			Node							*vehicleSpawnPoint = nullptr;
			List<BusStop>					busStopList;
			StoryChapter					*storyChapter = nullptr;
			List<CarModelEntry>				carModelList;
			List<PedestrianModelEntry>		pedestrianModelList;

			TextElement						*subtitleElement = nullptr;
			QuadElement						*subtitleBacking = nullptr;		// under the text's lines
			float							subtitleShowTime = 0.0F;		// seconds, -1 until replaced
			float							subtitleFadeInTime = 0.0F;		// milliseconds
			float							subtitleFadeOutTime = 0.0F;		// milliseconds
			float							subtitleFadeRate = 0.0F;		// alpha per millisecond

			// A story tip stands on the subtitle line for its time; the chapter's held line comes back after it.
			bool							storyTipShown = false;
			bool							routeTipDue = false;
			bool							walkTipShown = false;
			float							tipRefreshTime = 0.0F;			// seconds to the tip's next refresh

			void EndStoryTip(void);
			bool BuildStoryTip(String<0> *tip) const;
			bool BuildRouteTip(String<0> *text, Type *startStep) const;
			void RefreshShownTip(void);

			// When the free tour's line last said that the route is done (game time, milliseconds).
			int32							routeDoneTime = 0;

			// The free tour's way along its route: the marker of the stop to serve next stands, the others are
			// hidden; the route's last stop is served once the bus stands there and nobody is left to get off.
			void ShowRouteWay(GamePlayer *player);

			// The bus has left the stop of the index: a stop it served moves the route on past it; one it stood at
			// and left with people still to get on or off stays the stop to serve, and the line says why.
			void LeaveRouteStop(GamePlayer *player, int32 index);

			// Installed while the application lives; every player the message manager makes is a game player.
			static Player *ConstructPlayer(int32 key, void *cookie);
			static EngineResult StartGameFromSettings(void);
			static void EndGameFromScreen(void);
			static int32 CurrentWeatherMode(void);

			void InitializeFlow(void);
			void TerminateFlow(void);

			void InitializeGame(void);
			void CreateSubtitleElement(void);
			void SetUpRoute(void);
			void FindSpawnPoints(int32 route);
			void DeleteSubtitleElement(void);
			void UpdateSubtitleText(void);
			void UpdateSubtitleBacking(void);
			StoryChapter *CreateChapter(int32 index);

			// A restored free tour: the pieces of a game set up again around the restored world, as the save
			// recorded them.
			void ResumeSavedGame(const struct GameSaveState& state, const Point3D& position, const int32 *values);

			void SpawnDriver(const SpawnMessage *message);
			void SpawnVehicle(const SpawnVehicleMessage *message);
			void ReceivePlayerMessage(GamePlayer *sender, const Message *message);
			void ReceiveVehicleMessage(GamePlayer *sender, const Message *message);
			void ReceiveBusStopMessage(GamePlayer *sender, const BusStopMessage *message);
			void ReceiveDoorRequest(GamePlayer *sender, const DoorRequestMessage *message);
			void SetVoiceReceive(Player *receiver, bool receive) const;

		public:

			const GameStartInfo& GetStartSettings(void) const
			{
				return (startInfo);
			}

			void SetStartSettings(const GameStartInfo& info);
			void ReadStartSettings(void);
			void WriteStartSettings(void) const;

			// A chapter index in the variable "startChapter" (0 to 9; set on the command line or at the console) makes
			// the next world load of the "load" command start that chapter of the story; another value is reported and
			// changes nothing. Either way the variable is emptied, so it serves one load. Returns whether a chapter was
			// taken. A story chapter whose world is not the one loaded is refused with a report, and the world starts as
			// a free tour.
			bool ReadStartChapter(void);

			int32 GetGameMode(void) const
			{
				return (gameMode);
			}

			void SetGameMode(int32 mode)
			{
				gameMode = mode;
			}

			// Where the driver and the vehicle spawn: the route's locators, or the nodes a story chapter chose.
			Node *GetPlayerSpawnPoint(void) const
			{
				return (playerSpawnPoint);
			}

			Node *GetVehicleSpawnPoint(void) const
			{
				return (vehicleSpawnPoint);
			}

			void SetPlayerSpawnPoint(Node *node)
			{
				playerSpawnPoint = node;
			}

			void SetVehicleSpawnPoint(Node *node)
			{
				vehicleSpawnPoint = node;
			}

			const List<BusStop> *GetBusStopList(void) const
			{
				return (&busStopList);
			}

			// The stop of a free tour's route that the player's bus is to serve next; null in the other modes and
			// once the route is done.
			BusStop *GetNextRouteStop(const GamePlayer *player) const;

			// That stop's name as its sign shows it; null where there is none.
			const char *GetNextRouteStopName(const GamePlayer *player) const;

			StoryChapter *GetStoryChapter(void) const
			{
				return (storyChapter);
			}

			const List<CarModelEntry> *GetCarModelList(void) const
			{
				return (&carModelList);
			}

			const List<PedestrianModelEntry> *GetPedestrianModelList(void) const
			{
				return (&pedestrianModelList);
			}

			void BuildCarModelList(void);
			void BuildPedestrianModelList(void);
			const PedestrianModelEntry *FindPedestrianRegistration(Type type) const;

			// 0, or the world manager's result when the world does not load.
			EngineResult StartGame(const char *worldName);
			void EndGame(void);

			void PauseGame(void);
			void ResumeGame(void);

			// The running free tour written as the saved game of the name (a name in the saves folder), and a
			// saved game read back in place of the running one. A restore reads the whole save before the running
			// game ends: a missing or damaged one leaves it as it was, with the reason in the log.
			EngineResult SaveGame(const char *name);
			EngineResult RestoreGame(const char *name);

			// Seconds to show (-1 until the next text), fades in milliseconds.
			void ShowSubtitle(const char *text, float showTime, float fadeInTime, float fadeOutTime);
			void SetSubtitleColor(const ColorRGBA& color);

			// A line shown until the next text stays for the given seconds more unless the next text comes first.
			void LingerSubtitle(float seconds);

			TextElement *GetSubtitleElement(void) const
			{
				return (subtitleElement);
			}

			float GetSubtitleShowTime(void) const
			{
				return (subtitleShowTime);
			}

			float GetSubtitleFadeRate(void) const
			{
				return (subtitleFadeRate);
			}

			void UpdateSubtitle(void);
			void UpdateBusStops(void);

			// The stop list made anew from the numbered stops of the city, in order, for the route; the local
			// player drives that route.
			void CreateBusStops(int32 route, const int32 *stopNumber, int32 count);
			// F4: a story chapter's tip for its state (and where its nearest way marker lies from the player), or on a
			// free tour where the route's next stop lies from the bus.
			void ShowStoryTip(void);
			void ShowRouteTip(void);
			// The chapter's tip for its state, unless a tip shows already; unasked, only on an empty line.
			bool OfferStoryTip(float seconds);
			bool OfferStoryTipUnasked(float seconds);
			static bool GetPlayerHeading(const GamePlayer *player, Point3D *position, Vector3D *forward);
			String<0> TellWhereItLies(Type key, const char *name, const Point3D& from, const Vector3D& forward, const Point3D& place) const;
			static Type RouteStartStep(const GamePlayer *player, const VehicleController *vehicle);
			static Type RouteStartAction(Type step);
			static String<0> FillKeyName(const char *text, Type action);

			// Each '#' of the text becomes the word.
			static String<0> FillWord(const char *text, const char *word);

			Message *ConstructMessage(uint32 type, Decompressor& data) const override;
			void ReceiveMessage(Player *sender, const NetworkAddress& address, const Message *message) override;
			EngineResult LoadWorld(const char *name) override;
			void UnloadWorld(void) override;
			void ApplicationTask(void) override;
	};

	// Set for the whole life of the application; every game class reaches the application through it.
	extern GameApplication *TheGameApplication;
}
