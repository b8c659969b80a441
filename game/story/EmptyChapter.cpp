#include "story/EmptyChapter.h"
#include "story/MainMenu.h"

#include "application/GameApplication.h"

using namespace Kz;

namespace
{
	String<31> TableName(int32 number)
	{
		String<31> name("game/Chapter");
		return (name += String<7>(number));
	}

	String<31> Title(int32 number)
	{
		String<31> title("Chapter ");
		return (title += String<7>(number));
	}

	// Nothing follows an empty chapter: its game ends and the menu comes back, as after a scripted chapter.
	// Ending the game deletes the calling chapter, so nothing of it is touched afterwards.
	void EndEmptyChapter(Chapter *, void *)
	{
		GameApplication *application = TheGameApplication;
		if (application)
		{
			application->PauseGame();
			application->EndGame();
			MenuWorldInterface::Create(false);
		}
	}
}

EmptyChapter::EmptyChapter(int32 chapterNumber) : Chapter(TableName(chapterNumber), Title(chapterNumber), chapterNumber)
{
	SetCompletionProc(&EndEmptyChapter);
}

void EmptyChapter::Update(void)
{
	Chapter::Update();

	if ((!ToggleRequestedCamera(cameraToggleRequest)) && (GetStoryState() == 0) && (GetStoryFlags() & kStoryFadedOut))
	{
		Finish();
	}
}
