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

			static GamePlayer *LocalPlayer(void);
			static MobilePhone *Phone(void);
			static Transceiver *Radio(void);
			static int32 CameraMode(void);
			bool VehicleStill(void) const;

			bool FadedOut(void) const
			{
				return ((GetStoryFlags() & kStoryFadedOut) != 0);
			}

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
