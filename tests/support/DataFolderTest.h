#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace KzTest
{
	// A fresh working folder holding the loose folders "Data/Test/<sub>", the engine and the resource manager;
	// StartGraphics adds the window and the display with its graphics manager, in the engine's order. Tear-down
	// checks that every texture was given back and removes the folder.
	class DataFolderTest : public testing::Test
	{
		private:

			std::string		previousFolder;
			std::string		workFolder;
			bool			graphics = false;

			// The textures the graphics manager makes for itself at start-up (its lookup textures).
			int				managerTextureCount = 0;

		protected:

			// Call from SetUp (wrapped in ASSERT_NO_FATAL_FAILURE).
			void StartData(const char *name, std::initializer_list<const char *> subfolders);

			// Runs in the new working folder before the engine and the resource manager start, with the path
			// of the folder the test started in: for packs that must be there from the start.
			virtual void PrepareDataFolder(const std::string& startFolder)
			{
				(void) startFolder;
			}
			void StartGraphics(void);

			// Active textures besides the ones the graphics manager keeps for itself.
			int GetTestTextureCount(void) const;

			void TearDown(void) override;
	};
}
