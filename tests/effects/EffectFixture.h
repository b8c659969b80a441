#pragma once

#include "core/Random.h"
#include "core/TimeMgr.h"
#include "effects/Effect.h"
#include "world/NodeTree.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace KzTest
{
	// The world manager, which builds effect and emitter objects from files, and a time manager whose frames
	// last exactly as long as a test says.
	class EffectFixture : public testing::Test
	{
		protected:

			static inline Kz::uint64 effectTestCounter = 0;

			static Kz::uint64 EffectTestCounter(void)
			{
				return (effectTestCounter);
			}

			void SetUp(void) override
			{
				effectTestCounter = 1000000;
				Kz::Manager<Kz::TimeMgr>::GetManagerObject()->SetCounterProc(&EffectTestCounter, 1000000);
				ASSERT_EQ(Kz::Manager<Kz::TimeMgr>::New(), Kz::kEngineOkay);
				ASSERT_EQ(Kz::WorldMgr::New(), Kz::kEngineOkay);
				const Kz::uint32 seed[4] = {1, 2, 3, 4};
				Kz::Math::SetRandomSeed(seed);
			}

			void TearDown(void) override
			{
				Kz::WorldMgr::Delete();
				Kz::Manager<Kz::TimeMgr>::Delete();
				Kz::Manager<Kz::TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
			}

			// Advances the game clock by the milliseconds, so that the next moves see that frame time.
			static void Tick(Kz::int32 ms)
			{
				effectTestCounter += Kz::uint64(ms) * 1000;
				Kz::TheTimeMgr->TimeTask();
			}

			// One frame: the clock, then the world's motion.
			static void Frame(Kz::World *world, Kz::int32 ms)
			{
				Tick(ms);
				world->Move();
				world->Update();
			}
	};

	// The tree written to its memory form and read back whole.
	inline std::unique_ptr<Kz::Node> RoundTrip(Kz::Node *root, Kz::uint32 packFlags = 0)
	{
		std::vector<Kz::uint8> data(root->GetTreeSize(packFlags));
		EXPECT_EQ(root->PackTree(data.data(), (Kz::uint32) data.size(), packFlags), Kz::kEngineOkay);
		Kz::EngineResult result = Kz::kEngineOkay;
		std::unique_ptr<Kz::Node> read(Kz::Node::UnpackTree(data.data(), (Kz::uint32) data.size(), 0, &result));
		EXPECT_EQ(result, Kz::kEngineOkay);
		return (read);
	}
}
