#include "story/EmptyChapter.h"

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
}

EmptyChapter::EmptyChapter(int32 chapterNumber) : Chapter(TableName(chapterNumber), Title(chapterNumber), chapterNumber)
{
}

void EmptyChapter::Update(void)
{
	Chapter::Update();

	if ((!ToggleRequestedCamera(cameraToggleRequest)) && (GetStoryState() == 0) && (GetStoryFlags() & kStoryFadedOut))
	{
		Finish();
	}
}
