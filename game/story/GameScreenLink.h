#pragma once

#include "core/Containers.h"

namespace Kz
{
	class Interface;

	// Links a game screen into one of the application's two lists. The lists only borrow: the screen owns
	// its link, and the application deletes what is still listed when it is destroyed.
	class GameScreenLink : public ListElement<GameScreenLink>
	{
		private:

			Interface		*linkScreen;

		public:

			explicit GameScreenLink(Interface *screen)
			{
				linkScreen = screen;
			}

			Interface *GetScreen(void) const
			{
				return (linkScreen);
			}
	};
}
