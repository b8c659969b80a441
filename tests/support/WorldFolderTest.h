#pragma once

#include "support/DataFolderTest.h"

namespace Kz
{
	class Controller;
	class Node;
	class Point3D;
	class World;
}

namespace KzTest
{
	// Worlds saved to a fresh data folder and loaded through the world manager, with a clock that the test
	// advances: each Frame is one time task and one world task of the given length.
	class WorldFolderTest : public DataFolderTest
	{
		protected:

			// The world StartWithWorld loaded.
			Kz::World		*world = nullptr;

			// Call from SetUp (wrapped in ASSERT_NO_FATAL_FAILURE).
			void StartWorlds(const char *name);

			// As StartWorlds, then saves the tree as the world of the name and loads it.
			void StartWithWorld(const char *name, Kz::Node *root);

			// Places the node with its controller under the root of the loaded world and prepares it.
			Kz::Node *Spawn(Kz::Node *node, Kz::Controller *controller, const Kz::Point3D& position);

			// The node of the loaded world with the name.
			Kz::Node *Find(const char *name) const;

			// Writes the tree as the world file of the name, and deletes it.
			void SaveWorld(Kz::Node *root, const char *name);

			// Loads the world of the name and returns it (null when it could not be loaded).
			Kz::World *LoadWorld(const char *name);

			void Frame(int milliseconds = 16);

			void TearDown(void) override;
	};
}
