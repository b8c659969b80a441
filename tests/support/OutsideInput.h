#pragma once

#include <SDL.h>

namespace KzTest
{
	// Programs driven by pushed events share an X server with others, whose windows can take the focus or move
	// the pointer: input and focus events that the program did not push are dropped.
	inline bool IsOutsideInput(const SDL_Event *event)
	{
		switch (event->type)
		{
			case SDL_KEYDOWN:
			case SDL_KEYUP:
			case SDL_TEXTINPUT:
			case SDL_MOUSEMOTION:
			case SDL_MOUSEBUTTONDOWN:
			case SDL_MOUSEBUTTONUP:
			case SDL_MOUSEWHEEL:
				return (true);

			case SDL_WINDOWEVENT:
				switch (event->window.event)
				{
					case SDL_WINDOWEVENT_FOCUS_GAINED:
					case SDL_WINDOWEVENT_FOCUS_LOST:
					case SDL_WINDOWEVENT_ENTER:
					case SDL_WINDOWEVENT_LEAVE:
						return (true);
				}

				break;
		}

		return (false);
	}
}
