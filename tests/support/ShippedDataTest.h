#pragma once

// Tests that read the shipped tables of the data build: the engine and its resource manager over the build
// folder's Data. Base is testing::Test, or testing::TestWithParam<T> for a table of cases.
#include "core/Engine.h"
#include "core/ResourceMgr.h"

#include <gtest/gtest.h>
#include <filesystem>

namespace KzTest
{
	template <class Base = testing::Test>
	class ShippedDataTest : public Base
	{
		protected:

			void SetUp(void) override
			{
				ASSERT_TRUE(std::filesystem::exists("Data/Game.pak")) << "run from the build folder";
				ASSERT_EQ(Kz::Manager<Kz::Engine>::New(), Kz::kEngineOkay);
				ASSERT_EQ(Kz::Manager<Kz::ResourceMgr>::New(), Kz::kEngineOkay);
			}

			void TearDown(void) override
			{
				Kz::Manager<Kz::ResourceMgr>::Delete();
				Kz::Manager<Kz::Engine>::Delete();
			}
	};
}
