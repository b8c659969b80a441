/*
 * Connects the story chapters to the rest of the game through two function hooks and one link
 * object. The flow makes a chapter from its index through the first hook and purges the story
 * characters through the second. The link keeps no chapter of its own: its methods ask for the
 * running chapter on every call, so they follow a change of chapter and do nothing, or give false
 * or 0, when none runs.
 */
#include "story/EmptyChapter.h"
#include "story/StoryChapters.h"
#include "story/TutorialChapter.h"

#include "application/GameApplication.h"
#include "application/GameLinks.h"
#include "vehicles/Passenger.h"

using namespace Kz;

namespace
{
	// The running chapter as the actions, the "story" command, the script methods and the figures reach it.
	class GameChapterLink final : public StoryChapterLink
	{
		public:

			bool ChapterRunning(void) const override
			{
				return (StoryChapters::GetRunningChapter() != nullptr);
			}

			int32 GetSceneIndex(void) const override
			{
				const Chapter *chapter = StoryChapters::GetRunningChapter();
				return ((chapter) ? chapter->GetSceneIndex() : 0);
			}

			int32 GetStoryState(void) const override
			{
				const Chapter *chapter = StoryChapters::GetRunningChapter();
				// 0 is also the state a new chapter starts in, so only ChapterRunning tells the
				// two cases apart.
				return ((chapter) ? chapter->GetStoryState() : 0);
			}

			void SetStoryState(int32 state) override
			{
				Chapter *chapter = StoryChapters::GetRunningChapter();
				if (chapter)
				{
					chapter->SetStoryState(state);
				}
			}

			void HandleInteraction(void) override
			{
				Chapter *chapter = StoryChapters::GetRunningChapter();
				if (!chapter)
				{
					return;
				}

				constexpr uint32 kSkipping = kStoryDialogue | kStorySkipLines;
				// Both bits must be set: dialogue alone gives 0x20, not 0x60, so the press goes to
				// the addressed actor instead.
				if ((chapter->GetStoryFlags() & kSkipping) == kSkipping)
				{
					chapter->SkipDialogueLine();
				}
				else
				{
					chapter->MarkInteractedActor();
				}
			}

			bool WaitsForAnswer(void) const override
			{
				const Chapter *chapter = StoryChapters::GetRunningChapter();
				// A question asked while lines are still queued is held back until the dialogue
				// flag clears.
				return ((chapter) && (chapter->GetQuestionPending()) && (!(chapter->GetStoryFlags() & kStoryDialogue)));
			}

			void SetAnswer(int32 answer) override
			{
				Chapter *chapter = StoryChapters::GetRunningChapter();
				if (chapter)
				{
					chapter->SetAnswer(answer);
				}
			}

			void SetRearDoorFlag(int32 flag) override
			{
				Chapter *chapter = StoryChapters::GetRunningChapter();
				if (chapter)
				{
					chapter->SetRearDoorOpen(flag);
				}
			}

			bool DialogueActive(void) const override
			{
				const Chapter *chapter = StoryChapters::GetRunningChapter();
				return ((chapter) && (chapter->GetStoryFlags() & kStoryDialogue));
			}

			void FinishSpokenLine(const Controller *speaker) override
			{
				Chapter *chapter = StoryChapters::GetRunningChapter();
				if (chapter)
				{
					chapter->FinishSpokenLine(speaker);
				}
			}
	};

	GameChapterLink chapterLink;

	// A pointer to a function returning Chapter * does not convert to one returning StoryChapter
	// *, so this wrapper converts the result.
	StoryChapter *NewChapter(int32 index)
	{
		return (Chapter::New(index));
	}

	void DeleteStoryCharacters(void)
	{
		StoryCharacterController::PurgeCharacters();
	}
}

Chapter *Chapter::New(int32 index)
{
	switch (index)
	{
		case 0:

			return (new TutorialChapter);

		case 1:

			return (new Chapter1);

		case 2:

			return (new Chapter2);

		case 3:

			return (new Chapter3);

		case 4:

			return (new Chapter4);

		case 5:

			return (new Chapter5);

		case 6:
		case 7:
		case 8:
		case 9:

			// Four indices share the class, so the index is passed on.
			return (new EmptyChapter(index));
	}

	return (nullptr);
}

void StoryChapters::RegisterGameHooks(void)
{
	GamePieceHooks& hooks = TheGamePieceHooks;
	hooks.newChapter = &NewChapter;
	hooks.deleteStoryCharacters = &DeleteStoryCharacters;

	// Without an application only the two hooks are set.
	if (TheGameApplication)
	{
		TheGameApplication->SetChapterLink(&chapterLink);
	}
}

void StoryChapters::UnregisterGameHooks(void)
{
	ClearPieceHook(TheGamePieceHooks.newChapter, &NewChapter);
	ClearPieceHook(TheGamePieceHooks.deleteStoryCharacters, &DeleteStoryCharacters);

	// A link that someone else has installed since stays in place.
	if ((TheGameApplication) && (TheGameApplication->GetChapterLink() == &chapterLink))
	{
		TheGameApplication->SetChapterLink(nullptr);
	}
}
