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

		protected:

			// Call from SetUp (wrapped in ASSERT_NO_FATAL_FAILURE).
			void StartData(const char *name, std::initializer_list<const char *> subfolders);
			void StartGraphics(void);

			void TearDown(void) override;
	};
}
