#pragma once

#include "story/StoryChapter.h"

namespace Kz
{
	class MobilePhone;
	class Transceiver;
	class GamePlayer;

	// What the story's scripted chapters share: the end that returns to the main menu, the one camera toggle
	// at the first update, the lines and device messages read from the chapter's table, and the player's
	// phone, radio, camera and vehicle as the scripts ask for them.
	class ScriptedChapter : public Chapter
	{
		private:

			bool		cameraToggleRequest = true;

		protected:

			ScriptedChapter(const char *tableName, const char *title, int32 chapterNumber);

			// The first update only switches the walking camera and waits the seconds; true in that frame.
			bool ToggleCameraOnce(float delay);

			// The end of every story chapter: pause and end the game and bring the main menu back.
			static void EndStory(Chapter *chapter, void *cookie);

			// Lines of the table in order: the speakers' letters, the actor for each letter other than 'P'.
			void AddLines(StoryActor *actor, Type scene, const Type *speakers, int32 count, int32 playerMotion = -1);

			void AddPhoneMessage(Type scene, Type speaker, float delay = 0.0F);
			void AddRadioMessage(Type scene, Type speaker, float delay = 0.0F);

			void EnableNamedNode(const char *name) const;
			void DisableNamedNode(const char *name) const;

			// The node keeps its world position and becomes a subnode of the hall zone.
			void MoveIntoHall(const char *name) const;

			// The chapter node's world position; the origin when the name is not in the group.
			Point3D NodePosition(const char *name) const;

			// The front door of the player's bus opens at once.
			void OpenFrontDoor(void) const;

			// The cockpit view turns toward the door, as when the door opens while driving.
			static void LookAtDoor(void);

			// The actor walks to the named chapter node; the procedure gets the chapter when it arrives.
			void WalkTo(StoryActor *actor, const char *name, StoryAction::CompletionProc *proc = nullptr);

			// The passenger sits down on the bus seat named after it, seated, and the bus may drive again.
			void SeatPassenger(StoryActor *actor, const char *seatName, const char *infoName);

			// The passenger stands up, steps to the pay place and turns to the door side; the procedure gets
			// the chapter when the turn is done.
			void StepToDoor(StoryActor *actor, StoryAction::CompletionProc *proc);

			// A radio call that sounds with the caller's line, then the conversation, each line after 1 s.
			void RingRadioCall(Type scene, Type caller, const Type *speakers, int32 count);

			// In the park state: once the vehicle stands still the screen fades out (the next state, ten on);
			// in that state the chapter finishes when the screen is dark.
			void ParkAndFinish(int32 parkState);

			// Whether the bus stands still nearer than the distance to the named chapter node.
			bool StoppedNear(const char *name, float distance) const;

			// The stop list of the story's route (1 the evening, 0 the day), which the local player drives.
			static void UseRoute(int32 route);

			// Whether the local player's current stop is the last of the list.
			static bool AtLastStop(void);

			static GamePlayer *LocalPlayer(void);
			static MobilePhone *Phone(void);
			static Transceiver *Radio(void);
			static int32 CameraMode(void);
			bool VehicleStill(void) const;

			bool FadedOut(void) const
			{
				return ((GetStoryFlags() & kStoryFadedOut) != 0);
			}

			static bool FadingOut(void);

		public:

			bool GetCameraToggleRequest(void) const
			{
				return (cameraToggleRequest);
			}
	};

	// A morning with the service car: the phone sends the player to Lena, the radio to the broken-down bus
	// and then to the depot.
	class Chapter1 final : public ScriptedChapter
	{
		private:

			StoryActor		*actorL = nullptr;
			int32			radioDelay = 0;

			static void GuideHook(StoryActor *actor, void *cookie);
			static void DialogueHook(Chapter *chapter);
			static void PhoneHook(MobilePhone *phone, void *cookie);
			static void RadioHook(Transceiver *radio, void *cookie);

		public:

			Chapter1();

			StoryActor *GetActorL(void) const
			{
				return (actorL);
			}

			int32 GetRadioDelay(void) const
			{
				return (radioDelay);
			}

			void Start(void) override;
			void Update(void) override;
	};

	// At the open bus: Jakob walks up and talks, the radio calls until it is answered and sends the player to
	// a parking place.
	class Chapter2 final : public ScriptedChapter
	{
		private:

			StoryActor		*actorJ = nullptr;

			static void ArrivalHook(StoryAction *action, void *cookie);
			static void DialogueHook(Chapter *chapter);
			static void RadioHook(Transceiver *radio, void *cookie);

		public:

			Chapter2();

			StoryActor *GetActorJ(void) const
			{
				return (actorJ);
			}

			void Start(void) override;
			void Update(void) override;
	};
}

namespace Kz
{
	// The depot and the evening shift: Lena, the locker and the roster, a call of the player's own, Ines
	// riding to the garage and a last call after the route.
	class Chapter3 final : public ScriptedChapter
	{
		private:

			StoryActor		*actorL = nullptr;
			StoryActor		*actorI = nullptr;

			static void DialogueHook(Chapter *chapter);
			static void PhoneHook(MobilePhone *phone, void *cookie);
			static void ActionHook(StoryAction *action, void *cookie);

		public:

			Chapter3();

			StoryActor *GetActorL(void) const
			{
				return (actorL);
			}

			StoryActor *GetActorI(void) const
			{
				return (actorI);
			}

			void Start(void) override;
			void Update(void) override;
	};

	// A day shift on route 0: Ines boards at the fourth stop and may get off at the subway; at the depot Lena
	// says one of two things and Jakob has the last word.
	class Chapter4 final : public ScriptedChapter
	{
		private:

			StoryActor		*actorI = nullptr;
			StoryActor		*actorJ = nullptr;
			StoryActor		*actorL = nullptr;
			bool			passengerDelivered = false;

			static void DialogueHook(Chapter *chapter);
			static void PhoneHook(MobilePhone *phone, void *cookie);
			static void ActionHook(StoryAction *action, void *cookie);
			static void JakobHook(StoryActor *actor, void *cookie);

		public:

			Chapter4();

			StoryActor *GetActorI(void) const
			{
				return (actorI);
			}

			StoryActor *GetActorJ(void) const
			{
				return (actorJ);
			}

			StoryActor *GetActorL(void) const
			{
				return (actorL);
			}

			bool GetPassengerDelivered(void) const
			{
				return (passengerDelivered);
			}

			void Start(void) override;
			void Update(void) override;
	};
}

namespace Kz
{
	// A day off in the backyard: cut scenes of the player's figure under the look-at camera between walks of
	// the player's own, with two passers-by seen and once only heard.
	class Chapter5 final : public ScriptedChapter
	{
		private:

			StoryActor		*actorP = nullptr;
			StoryActor		*actorA = nullptr;
			StoryActor		*actorB = nullptr;

			// The look-at camera: placed and moved to a point over the seconds.
			static void MoveCamera(const Point3D& from, const Point3D& to, float seconds);

			// The walking figure takes over from the cut scene's actor at the named marker.
			void StartPlay(const char *startName);

			static void DialogueHook(Chapter *chapter);
			static void WalkHook(StoryAction *action, void *cookie);
			static void PhoneHook(MobilePhone *phone, void *cookie);

		public:

			Chapter5();

			StoryActor *GetActorP(void) const
			{
				return (actorP);
			}

			StoryActor *GetActorA(void) const
			{
				return (actorA);
			}

			StoryActor *GetActorB(void) const
			{
				return (actorB);
			}

			void Start(void) override;
			void Update(void) override;
	};
}
