#pragma once

#include "story/StoryChapter.h"

namespace Kz
{
	class PlayerBusController;

	// Chapter 0: Jakob meets the player at the bus and teaches every control of it, lesson by lesson, then an
	// obstacle course, a wheelchair passenger on the lift and a final driving test; its end returns to the menu.
	// The world's scripts lead the driving parts by setting the story states at the places of the lessons.
	class TutorialChapter final : public Chapter
	{
		private:

			StoryActor				*tutor = nullptr;
			PlayerBusController		*bus = nullptr;
			int32					reminderTime = 0;
			int32					timeUpTime = 0;
			int32					countdownTime = 0;
			bool					countdownRunning = false;
			int32					liftStep = 0;
			int32					departureCount = 0;
			int32					collisionCount = 0;
			bool					busStopped = false;
			bool					cameraToggleRequest = true;
			int32					rearDoorOpen = 0;

			// Milliseconds the bus has stood still near the course's start or on it: a moment's zero speed as it
			// turns from reverse to forward is no stop.
			int32					startStandTime = 0;

			// The first tip shows unasked once the screen is light: a new player does not know F4 yet.
			bool					openingTipShown = false;

			// Whether the player was told, since the bus last moved, that it stands too far from the wheelchair.
			bool					liftFarTold = false;

			// A lesson's key pressed while Jakob still spoke, taken once he has finished; replayed when its action
			// was still locked then, so that it does what the key does.
			Type					earlyAction = 0;
			bool					earlyReplay = false;

			// The lift keys held down at the last frame, one bit each in the order of the lesson.
			uint32					liftKeysHeld = 0;

			// E and F held down at the last frame (bits 0 and 1), for the talk at the front door.
			uint32					doorKeysHeld = 0;

			// How long the story has waited in its state, and whether that wait has shown the tip unasked.
			int32					idleState = 0;
			int32					idleTime = 0;
			bool					idleTipShown = false;

			PlayerBusController *GetBus(void) const;
			Node *GetLiftTarget(void) const;
			int32 GetLiftState(void) const;
			bool LiftMovementFinished(void) const;
			bool InBus(void) const;
			float GetBusSpeed(void) const;
			float DistanceToNode(const char *name) const;
			float DistanceToStop(const char *name) const;
			bool CourseStartLinedUp(void) const;
			bool LiftBesideTutor(void);
			void TalkAtTheDoor(void);
			void OfferTipWhenIdle(void);
			void FetchToCourseStart(void);
			void PlaceAtCourseStart(void);
			void TellOnPanel(const char *text) const;
			void EnableNamedNode(const char *name) const;
			void Line(Type scene, Type speaker, float delay = 0.0F, bool keep = false);
			void PlayerLine(Type scene, Type speaker, float delay = 1.0F);
			void Free(Type code);
			void Ask(void);
			void Remind(Type scene, Type speaker);
			void SetCountdown(int32 ms);
			void ResetCollisions(void);
			void SendBackToCourseStart(Type scene, Type speaker, float delay);
			void QueueDone(void);

			void StepState(void);
			void WatchLift(void);

			Type UpcomingLessonAction(void) const;
			void NoteEarlyPress(void);
			void TellLockedLiftKeys(void);
			void TakeEarlyPress(void);

			static void HandleInteraction(StoryActor *actor, void *cookie);
			static void HandleDialogueDone(Chapter *chapter);
			static void HandleAction(Chapter *chapter, Type code);
			static void HandleAnswer(Chapter *chapter);
			static void HandleActionDone(StoryAction *action, void *cookie);
			static void HandleCompletion(Chapter *chapter, void *cookie);

			void Interact(void);
			void DialogueDone(void);
			void ActionPressed(Type code);
			void Answer(bool yes);
			void ActionDone(void);

		public:

			// The lift actions, in the order of the lift lesson.
			static constexpr Type kLiftActions[6] = {'lfex', 'lfup', 'lfrd', 'lfeu', 'lfdn', 'lfre'};

			TutorialChapter();
			~TutorialChapter() override;

			StoryActor *GetTutor(void) const
			{
				return (tutor);
			}

			int32 GetCountdownTime(void) const
			{
				return (countdownTime);
			}

			bool GetCountdownRunning(void) const
			{
				return (countdownRunning);
			}

			int32 GetLiftStep(void) const
			{
				return (liftStep);
			}

			int32 GetDepartureCount(void) const
			{
				return (departureCount);
			}

			int32 GetCollisionCount(void) const
			{
				return (collisionCount);
			}

			bool GetBusStopped(void) const
			{
				return (busStopped);
			}

			int32 GetRearDoorOpen(void) const
			{
				return (rearDoorOpen);
			}

			void SetRearDoorOpen(int32 open) override;

			void Start(void) override;
			void Update(void) override;
	};
}
