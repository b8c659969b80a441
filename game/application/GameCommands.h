#pragma once

#include "core/Heap.h"
#include "core/Variables.h"

namespace Kz
{
	class World;

	// The game's five console commands, all in the engine's command map; each leaves the map as it is
	// destroyed.
	class GameCommandSet : public MainMemory
	{
		public:

			static constexpr int32 kCommandCount = 5;
			static constexpr int32 kMaxSaveNameLength = 95;

		private:

			Command		saveCommand;
			Command		restoreCommand;
			Command		benchCommand;
			Command		storyCommand;
			Command		ctrlinfoCommand;

			static void HandleSaveCommand(const char *text);
			static void HandleRestoreCommand(const char *text);
			static void HandleBenchCommand(const char *text);
			static void HandleStoryCommand(const char *text);
			static void HandleCtrlinfoCommand(const char *text);

		public:

			GameCommandSet();

			GameCommandSet(const GameCommandSet&) = delete;
			GameCommandSet& operator =(const GameCommandSet&) = delete;

			// Inserts the five into the engine's map; false when "story" was there already.
			bool AddCommands(void);

			// The n-th command: "save", "restore", "bench", "story", "ctrlinfo".
			Command *GetCommand(int32 index);

			// Writes one line "\nController: " + type + "\tCount: " + count for each controller type of the
			// world's nodes, in the order the types are first met, to the file. False when it cannot be written.
			static bool WriteControllerInfo(const World *world, const char *fileName);
	};
}
