#pragma once

#include "vehicles/Human.h"

namespace Kz
{
	class Marker;
	class PassengerController;
	class StoryCharacterController;

	enum : uint32
	{
		kControllerPassenger		= 'pass',
		kControllerStoryCharacter	= 'npcc'
	};

	// Passenger flags.
	enum : uint32
	{
		kPassengerRemoveAtEnd		= 1 << 0,
		kPassengerPaying			= 1 << 1
	};

	// Phases of boarding and alighting.
	enum : uint32
	{
		kPassengerWaiting			= 0,
		kPassengerToEntry			= 1,
		kPassengerToPayPoint		= 2,
		kPassengerPayingPhase		= 3,
		kPassengerToSeat			= 4,
		kPassengerSeatedPhase		= 5,
		kPassengerAlighting			= 6,
		kPassengerDone				= 7
	};

	// What of the bus keeps a boarding passenger from walking on.
	enum : uint32
	{
		kBoardingFree,
		kBoardingBusMoving,
		kBoardingDoorShut,
		kBoardingTooFar
	};

	// How the driver greeted a passenger.
	enum : uint32
	{
		kMoodNotGreeted,
		kMoodFriendly,
		kMoodNeutral,
		kMoodUnfriendly
	};

	// A passenger's place in the waiting list of its bus stop. The stop's list owns the entries; the passenger
	// deletes its own when it leaves.
	class PassengerEntry : public ListElement<PassengerEntry>, public MainMemory
	{
		private:

			PassengerController		*entryPassenger;

		public:

			explicit PassengerEntry(PassengerController *passenger);
			~PassengerEntry();

			PassengerController *GetPassenger(void) const
			{
				return (entryPassenger);
			}

			void ClearPassenger(void)
			{
				entryPassenger = nullptr;
			}
	};

	// A passenger of the player's bus. Called by its stop, it walks to the entry, on to the pay point, greets
	// the driver, pays by card or in cash, walks to the seat marker and leaves the scene; an alighting one walks
	// from the exit away. Every step is a controller message, so the whole sequence replicates.
	class PassengerController final : public HumanController
	{
		private:

			uint32					passengerFlags;
			uint32					markerIndex;
			PassengerEntry			*stopEntry;
			bool					paysByCard;
			uint32					mood;
			bool					walkIssued;
			uint32					voiceStage;

			// The way round the bus's body to its entry, when the entry lies on the far side of it: the corners
			// to walk by, and the one walked to now (the count once the walk goes on to the entry itself).
			Point3D					wayCorner[4];
			int32					wayCornerCount;
			int32					wayCornerIndex;

			// On the way off the bus: the least distance left so far, how long (ms) the walk has not come
			// closer, and whether it is held inside the bus's body.
			float					exitBest;
			float					exitStall;
			bool					exitBlocked;

			String<kMaxAnimationNameLength>		animationFolder;

			void InitializePassenger(void);

			// The local player's vehicle, when the local player exists.
			CharacterVehicle *GetVehicle(void) const;

			bool Idle(void) const
			{
				return (GetMotionState() == kHumanMotionIdle);
			}

			bool Arrived(void) const
			{
				return (GetRemainingDistance() == 0.0F);
			}

			// Walks to the vehicle's marker; false when the vehicle lacks it.
			bool WalkToMarker(int32 index);

			// Walks to the vehicle's entry, round its body when the entry lies beyond it; and on from a corner of
			// that way to the next, or to the entry: false once the passenger has reached the entry.
			bool WalkToEntry(void);
			bool WalkOnRound(void);

			void Speak(const char *voice, const char *subtitle, uint32 stage);
			void SpeakGreeting(void);
			void SpeakCashSentence(void);

			// Whether a rider held on the way out has got off where it stands: out of the bus's body, after the
			// walk has not come closer for a while.
			bool StalledOutside(void);

			void StepPhase(void);
			void StepPayment(void);

			// Leaves its stop's list and deletes its node, and with it itself.
			void Remove(void);

			const PassengerController *GetPredecessor(void) const;
			bool Blocked(void) const;
			void UpdateQueue(void);

			String<kMaxAnimationNameLength> AnimationName(const char *name) const;

		public:

			// A rider that cannot get out of the bus: something stands in the doorway.
			bool ExitBlocked(void) const
			{
				return (exitBlocked);
			}


			// Card payment and no greeting, as the passengers a stop makes mostly are.
			PassengerController();

			// At the position, facing the heading; it pays by card two times in three.
			PassengerController(const Point3D& position, float heading);

			~PassengerController() override;

			uint32 GetPassengerFlags(void) const
			{
				return (passengerFlags);
			}

			void SetPassengerFlags(uint32 flags)
			{
				passengerFlags = flags;
			}

			uint32 GetMarkerIndex(void) const
			{
				return (markerIndex);
			}

			PassengerEntry *GetStopEntry(void) const
			{
				return (stopEntry);
			}

			// The stop lists the entry; the passenger deletes it when it leaves.
			void SetStopEntry(PassengerEntry *entry)
			{
				stopEntry = entry;
			}

			bool PaysByCard(void) const
			{
				return (paysByCard);
			}

			void SetPaysByCard(bool card)
			{
				paysByCard = card;
			}

			uint32 GetMood(void) const
			{
				return (mood);
			}

			void SetMood(uint32 value)
			{
				mood = value;
			}

			uint32 GetVoiceStage(void) const
			{
				return (voiceStage);
			}

			// The folder of the model's animations, ending with a slash.
			const char *GetAnimationFolder(void) const
			{
				return (animationFolder);
			}

			void SetAnimationFolder(const char *folder)
			{
				animationFolder = folder;
			}

			// Whether the bus lets the passenger walk to it now: it stands still, its front door is open and the
			// passenger is near enough; else the first of these that fails.
			uint32 GetBoardingHold(void) const;

			// Within the distance of the local player's bus at which boarding people come to it.
			bool WithinBoardingReach(void) const;

			int32 GetWayCornerCount(void) const
			{
				return (wayCornerCount);
			}

			// Back to waiting, walking to its place at the stop (the node's super node), when the bus it was walking
			// to has gone.
			void WaitAgain(void);

			// Sends the new phase to every player and takes it here at once.
			void SendPhase(uint32 phase);

			void SetMotionState(uint32 state) override;

			void ReceiveMessage(const ControllerMessage *message) override;
			void Preprocess(void) override;
			void Move(void) override;
			void Travel(void) override;

			static bool ValidNode(const Node *node);

			// A new passenger of the registered model type at the marker, facing along the marker's x axis, placed
			// below the marker and prepared; null when the type has no model or the marker no world.
			static PassengerController *Spawn(uint32 modelType, Marker *marker);
	};

	// A story character's place in the process-wide list of them.
	class StoryCharacterEntry : public ListElement<StoryCharacterEntry>, public MainMemory
	{
		friend class StoryCharacterController;

		private:

			StoryCharacterController	*entryCharacter;

		public:

			explicit StoryCharacterEntry(StoryCharacterController *character);
			~StoryCharacterEntry();

			StoryCharacterController *GetCharacter(void) const
			{
				return (entryCharacter);
			}
	};

	// A named character of the story chapters: a person with an animation set of its own, maybe seated in a
	// wheelchair.
	class StoryCharacterController final : public HumanController
	{
		friend class StoryCharacterEntry;

		private:

			String<kMaxVoiceNameLength>		animationPrefix;
			StoryCharacterEntry				*listEntry;

			static List<StoryCharacterEntry>	characterList;

			String<kMaxAnimationNameLength> AnimationName(const char *name) const;

		public:

			StoryCharacterController();
			StoryCharacterController(const Point3D& position, float heading, const char *prefix);
			~StoryCharacterController() override;

			const char *GetAnimationPrefix(void) const
			{
				return (animationPrefix);
			}

			void SetMotionState(uint32 state) override;
			void Preprocess(void) override;

			static bool ValidNode(const Node *node);

			static const List<StoryCharacterEntry> *GetCharacterList(void)
			{
				return (&characterList);
			}

			// Loads the model, places a new story character at the position facing the heading, maybe in the
			// wheelchair, in the zone of the loaded world that holds the position, prepares it and lists it;
			// null when the model or the world is missing.
			static StoryCharacterController *Spawn(const char *modelName, const char *prefix, const Point3D& position, float heading, GameCharacterController *chair);

			// Empties the list when a game ends; the characters stay.
			static void PurgeCharacters(void);
	};
}
