#pragma once

#include "core/Types.h"

namespace Kz
{
	class ColorRGBA;

	// The player's side of the game as the actions, the script methods and the walking figures reach it: the
	// game player with its figure and vehicle, its requests to the server and the flow's subtitles and bus
	// stops. The application installs both links among its pieces and takes them out before it goes, each
	// only while it is still the one installed.
	void InstallPlayerLinks(void);
	void RemovePlayerLinks(void);

	// The subtitle line with no time limit, in the colour; an empty text clears it and makes the colour white
	// again.
	void ShowGameSubtitle(const char *text, const ColorRGBA& color);
}
