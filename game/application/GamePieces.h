#pragma once

namespace Kz
{
	// Connects the pieces of the game that have their own owners to the flow and to each other: the player's
	// bus, the cockpit display and the player's phone and radio fill in the flow's hooks, and the game player
	// answers what the bus, the display and the conversations ask of it. The application installs them when it
	// is made and removes them before it goes, so that nothing the engine keeps points into the module after it
	// is unloaded.
	void InstallGamePieces(void);
	void RemoveGamePieces(void);
}
