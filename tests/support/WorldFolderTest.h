#pragma once

#include "support/DataFolderTest.h"

namespace Kz
{
	class Node;
	class World;
}

namespace KzTest
{
	// Worlds saved to a fresh data folder and loaded through the world manager, with a clock that the test
	// advances: each Frame is one time task and one world task of the given length.
	class WorldFolderTest : public DataFolderTest
	{
		protected:

			// Call from SetUp (wrapped in ASSERT_NO_FATAL_FAILURE).
			void StartWorlds(const char *name);

			// Writes the tree as the world file of the name, and deletes it.
			void SaveWorld(Kz::Node *root, const char *name);

			// Loads the world of the name and returns it (null when it could not be loaded).
			Kz::World *LoadWorld(const char *name);

			void Frame(int milliseconds = 16);

			void TearDown(void) override;
	};
}
