#pragma once

#include "application/GameApplication.h"

#include "core/Engine.h"
#include "core/ResourceMgr.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace KzTest
{
	// The game's application as the engine makes it, against the shipped tables of the data build.
	class GameFixture : public testing::Test
	{
		protected:

			Kz::GameApplication		*application = nullptr;

			void SetUp(void) override
			{
				ASSERT_TRUE(std::filesystem::exists("Data/Game.pak")) << "run from the build folder";
				ASSERT_EQ(Kz::Manager<Kz::Engine>::New(), Kz::kEngineOkay);
				ASSERT_EQ(Kz::Manager<Kz::ResourceMgr>::New(), Kz::kEngineOkay);
				application = Kz::GameApplication::New();
				ASSERT_NE(application, nullptr);
			}

			void TearDown(void) override
			{
				delete application;
				Kz::Manager<Kz::ResourceMgr>::Delete();
				Kz::Manager<Kz::Engine>::Delete();
			}
	};
}
