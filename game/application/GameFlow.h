#pragma once

#include "application/GameTime.h"

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Text.h"
#include "core/Vector.h"
#include "world/Model.h"

#include <vector>

namespace Kz
{
	class Controller;
	class GamePlayer;
	class Marker;
	class Message;
	class Node;
	class Player;
	class SpawnMessage;
	class StringTable;
	class VehicleController;
	class Zone;

	enum : int32
	{
		kGameModeFreeTour	= 0,
		kGameModeMission	= 1,
		kGameModeStory		= 2
	};

	enum : int32
	{
		kMaxStartNameLength		= 95,
		kRouteCount				= 4
	};

	// The player's settings and key bindings are saved under the names the engine runs at start, as loose
	// scripts in "Data/" that come before the shipped ones in the pack.
	constexpr char kVariablesScriptName[] = "variables";
	constexpr char kBindingsScriptName[] = "input";

	// The settings a game starts with; the new-game window fills one in.
	struct GameStartInfo
	{
		int32						route = 0;
		GameTime					startTime;
		int32						weatherMode = 0;
		int32						chapter = 0;
		String<kMaxStartNameLength>	worldName;

		// The collision data of the world for the physics manager.
		String<kMaxStartNameLength>	gameDataName;
	};

	// A model of the game's traffic cars, registered while a game runs: "model/carMdl/" + the asset name as
	// 'c001' to 'c064'.
	class CarModelEntry : public ListElement<CarModelEntry>, public MainMemory
	{
		private:

			// The registration keeps a pointer to its resource's name, which must live as long as it does.
			String<95>			resourcePath;
			ModelRegistration	registration;
			String<63>			assetName;
			Type				modelType;

		public:

			CarModelEntry(Type type, const char *asset, const char *resourceName);

			const char *GetResourcePath(void) const
			{
				return (resourcePath);
			}

			const char *GetAssetName(void) const
			{
				return (assetName);
			}

			Type GetModelType(void) const
			{
				return (modelType);
			}
	};

	// A model of the game's pedestrians: "model/characters/general/" + folder + "/model" as 'p001' to 'p037'.
	class PedestrianModelEntry : public ListElement<PedestrianModelEntry>, public MainMemory
	{
		private:

			String<127>			resourcePath;
			ModelRegistration	registration;
			String<95>			folderPath;
			Type				modelType;

		public:

			PedestrianModelEntry(Type type, const char *folder, const char *resourceName);

			const char *GetResourcePath(void) const
			{
				return (resourcePath);
			}

			const char *GetFolderPath(void) const
			{
				return (folderPath);
			}

			Type GetModelType(void) const
			{
				return (modelType);
			}
	};

	// A passenger who waits at a stop of the route, as a saved game keeps it: the stop's index in the route's
	// list, the place (the n-th passenger place of the stop), the pedestrian model, the payment and the mood.
	struct SavedPassenger
	{
		int32		stop;
		int32		place;
		uint32		modelType;
		int32		card;
		uint32		mood;
	};

	// A stop of the free tour's route at its 'stop' locator. The route keeps it enabled while the camera is near
	// and the bus's arrival and departure mark it; the passengers who wait there are the bus stop's own, which
	// derives from this and is made through TheGamePieceHooks.newBusStop. Without one, a stop has no passengers.
	class BusStop : public ListElement<BusStop>, public MainMemory
	{
		public:

			// The bus sets and clears the door flags; the alighting flag stays until that passenger has gone.
			enum : uint32
			{
				kStopEnabled			= 1 << 0,
				kStopFrontDoorOpen		= 1 << 1,
				kStopRearDoorOpen		= 1 << 2,
				kStopAlighterCreated	= 1 << 4
			};

			typedef void StopCallback(BusStop *stop, void *cookie);

		private:

			Marker			*stopLocator;
			int32			stopRoute;
			bool			enabledFlag = false;

			// The first trigger of the locator's subtree (the locator itself when it is one) and the first
			// geometry named "info" there, found once when the stop is made.
			Node			*triggerNode = nullptr;
			Node			*infoNode = nullptr;

			// Where the bus stands at the stop, with the "go here" marker that a free tour shows while its route
			// leads there: the node named after the locator + "Place" beside it, hidden until shown; or null.
			Node			*wayPlace = nullptr;

		protected:

			uint32			stopFlags = 0;
			int32			waitingCount = 0;
			StopCallback	*stopCallback = nullptr;
			void			*stopCookie = nullptr;

		public:

			BusStop(Marker *locator, int32 route);
			virtual ~BusStop() = default;

			BusStop(const BusStop&) = delete;
			BusStop& operator =(const BusStop&) = delete;

			Marker *GetLocator(void) const
			{
				return (stopLocator);
			}

			int32 GetRoute(void) const
			{
				return (stopRoute);
			}

			bool Enabled(void) const
			{
				return (enabledFlag);
			}

			uint32 GetStopFlags(void) const
			{
				return (stopFlags);
			}

			void SetStopFlags(uint32 flags)
			{
				stopFlags = flags;
			}

			// Passengers still to board.
			virtual int32 GetWaitingCount(void) const
			{
				return (waitingCount);
			}

			// The stop's trigger, which the bus drives through, and the sign it shows until the bus arrives;
			// null when the stop has none.
			Node *GetTriggerNode(void) const
			{
				return (triggerNode);
			}

			Node *GetInfoNode(void) const
			{
				return (infoNode);
			}

			Node *GetWayPlace(void) const
			{
				return (wayPlace);
			}

			// Called when the bus arrives at the stop and when it leaves.
			void SetStopCallback(StopCallback *callback, void *cookie)
			{
				stopCallback = callback;
				stopCookie = cookie;
			}

			void CallStopCallback(void)
			{
				if (stopCallback)
				{
					(*stopCallback)(this, stopCookie);
				}
			}

			virtual void Initialize(void);
			virtual void Enable(void);
			virtual void Disable(void);

			// While the bus stands at the stop, once a frame.
			virtual void Update(void);

			// The bus has left the stop.
			virtual void BusDeparted(void);

			// The waiting passengers who are ready to board and have not been greeted take the greeting kind.
			virtual void GreetWaitingPassengers(int32 kind);

			// The passengers who wait here, as a save keeps them; and those of a restored game in place of the
			// stop's own, taking the records of this stop's index.
			virtual void GetSavedPassengers(int32 stopIndex, std::vector<SavedPassenger> *list) const;
			virtual void SetSavedPassengers(int32 stopIndex, const std::vector<SavedPassenger>& list);
	};

	// The running story chapter, as the flow drives it; the story's chapters derive from it.
	class StoryChapter : public MainMemory
	{
		public:

			StoryChapter() = default;
			virtual ~StoryChapter() = default;

			StoryChapter(const StoryChapter&) = delete;
			StoryChapter& operator =(const StoryChapter&) = delete;

			virtual void StartChapter(void) = 0;

			// Once a frame from the application's task.
			virtual void ChapterTask(void) = 0;

			virtual int32 GetStoryState(void) const = 0;
			virtual void SetStoryState(int32 state) = 0;

			// Where the chapter's texts, its tips among them, come from.
			virtual const StringTable *GetChapterTable(void) const = 0;

			// The line the chapter keeps on screen after it was spoken (a question waiting for its answer), with
			// its colour; null when it keeps none.
			virtual const char *GetHeldSubtitle(ColorRGBA *) const
			{
				return (nullptr);
			}

			// The middle of the nearest way marker the chapter shows, seen from the point; false when it shows none.
			virtual bool FindNearestWayMarker(const Point3D&, Point3D *) const
			{
				return (false);
			}

			virtual void SetPlayerCharacter(Controller *character) = 0;
			virtual void SetPlayerVehicle(VehicleController *vehicle) = 0;
	};

	// What the game's flow, player and messages ask of pieces that live with their own owners: the player's
	// walking character (the driver), the player's vehicles, the cockpit HUD, the passengers and bus stops,
	// the phone, radio and payment, and the story chapters. Each owner fills in its entries while it exists;
	// an entry left null does nothing and answers the neutral value, so no character or vehicle spawns, no
	// HUD shows and no chapter runs without its owner.
	struct GamePieceHooks
	{
		// The driver spawn message for a character at the position, owned by the player; and an empty one for
		// a message received from the network, whose kind byte has been read.
		SpawnMessage	*(*newSpawnDriverMessage)(int32 index, const Point3D& position, float azimuth, int32 playerKey) = nullptr;
		SpawnMessage	*(*constructSpawnDriverMessage)(void) = nullptr;

		// A new driver controller set up from the spawn message's azimuth, altitude, vectors, flags and state.
		Controller		*(*newDriverController)(const SpawnMessage *message) = nullptr;

		// The controller enters the world at the zone and position (a synchronized game).
		void			(*enterWorld)(Controller *character, Zone *zone, const Point3D& position) = nullptr;

		// Registers the player in the character's player link.
		void			(*linkCharacterPlayer)(Controller *character, Player *player) = nullptr;

		void			(*setCharacterOrientation)(Controller *character, float azimuth, float altitude) = nullptr;

		// Change 0 begins, 1 ends and 2 changes the movement of the direction bit.
		void			(*moveCharacter)(Controller *character, int32 change, uint32 movement, float azimuth, float altitude) = nullptr;

		// The node the character is interacting with, or null.
		Node			*(*getInteractionNode)(const Controller *character) = nullptr;

		// Marks the character as seated in a vehicle (its flag value 4) or not.
		void			(*setCharacterSeated)(Controller *character, bool seated) = nullptr;

		// Sends the character's state (at rest at the position, looking along the angles) to every machine and
		// takes it here too.
		void			(*sendCharacterState)(Controller *character, const Point3D& position, float azimuth, float altitude) = nullptr;

		// The vehicle controller of the spawn kind (1 bus, 2 service car) with its parameter table.
		VehicleController	*(*newVehicleController)(int32 kind, const char *table) = nullptr;

		// Whether the vehicle is a bus, its lift's state (-1 without a lift), and its doors (0 front, 1 rear).
		bool			(*isBus)(const VehicleController *vehicle) = nullptr;
		int32			(*getLiftState)(const VehicleController *vehicle) = nullptr;
		void			(*setBusDoor)(VehicleController *vehicle, int32 door, bool open, bool atOnce) = nullptr;

		// The HUD for a game, its cockpit display and its counters (0 aboard, 1 waiting, 2 alighting).
		void			(*createHud)(void) = nullptr;
		void			(*deleteHud)(void) = nullptr;
		void			(*showCockpitDisplay)(bool show) = nullptr;
		void			(*setHudCounter)(int32 counter, int32 value) = nullptr;

		// A line on the HUD's information line, shown for a few seconds.
		void			(*showInfoText)(const char *text) = nullptr;

		// The bus stop with its passengers at a route's stop locator.
		BusStop			*(*newBusStop)(Marker *locator, int32 route) = nullptr;
		void			(*deleteStoryCharacters)(void) = nullptr;

		// The player's phone, radio and payment indicator: the frame's update (radio and payment only while the
		// player has a character and a vehicle), answering a ringing phone or calling radio, ending a payment.
		void			(*updatePlayerDevices)(GamePlayer *player, bool driving) = nullptr;
		void			(*answerPhone)(GamePlayer *player) = nullptr;
		void			(*answerRadio)(GamePlayer *player) = nullptr;
		void			(*endPayment)(GamePlayer *player) = nullptr;

		// Closes the main menu's background when it is open, before the engine's world loading starts a game.
		void			(*deleteMenuBackground)(void) = nullptr;

		// The chapter of the index (0 tutorial, 1 to 9 the story), or null.
		StoryChapter	*(*newChapter)(int32 index) = nullptr;
	};

	extern GamePieceHooks TheGamePieceHooks;

	// An owner that goes clears only the entries that are still its own.
	template <typename T> inline void ClearPieceHook(T& hook, T mine)
	{
		if (hook == mine)
		{
			hook = nullptr;
		}
	}
}
