/*
 * Replays the random generator's arithmetic beside the real one and checks ranges, repeatability
 * and the number of steps each kind of draw takes. The generator's state is four 32-bit words
 * shared by the whole process, so the fixture saves it, starts each test from zeros and puts it
 * back afterwards. Tests reseed before each sequence they compare, because each draw moves the
 * state on.
 */
#include "core/Random.h"
#include "math/MathExpect.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

using namespace Kz;

namespace
{
	constexpr uint32 A0 = 0x439A7563;
	constexpr uint32 A1 = 0x102F38E5;
	constexpr uint32 A2 = 0x78ED2943;
	constexpr uint32 A3 = 0x62158BFB;

	// Fixes the seed for one test and restores the one before it.
	class RandomTest : public ::testing::Test
	{
		private:

			uint32	savedSeed[4];

		protected:

			void SetUp(void) override
			{
				// The state must be saved before seeding, or TearDown would restore the zeros.
				Math::GetRandomSeed(savedSeed);
				Seed(0, 0, 0, 0);
			}

			void TearDown(void) override
			{
				Math::SetRandomSeed(savedSeed);
			}

			static void Seed(uint32 s0, uint32 s1, uint32 s2, uint32 s3)
			{
				const uint32 seed[4] = {s0, s1, s2, s3};
				Math::SetRandomSeed(seed);
			}

			static std::vector<uint32> State(void)
			{
				// Returned as a vector so that whole states compare with ==.
				std::vector<uint32> state(4);
				Math::GetRandomSeed(state.data());
				return (state);
			}
	};
}

TEST_F(RandomTest, ZeroSeedStepsThroughTheFourGenerators)
{
	// From zero the products vanish and each word becomes 1. The sum 4 shifted right by 16 gives
	// 0.
	EXPECT_EQ(Math::Random(100), 0u);
	EXPECT_EQ(State(), (std::vector<uint32>{1, 1, 1, 1}));

	// From a state of ones the second word adds its product and the other three subtract theirs,
	// all wrapping modulo 2^32.
	uint32 s[4] = {1 - A0, A1 + 1, 1 - A2, 1 - A3};
	uint32 r = (s[0] + s[1] + s[2] + s[3]) >> 16;
	EXPECT_EQ(Math::Random(65536), r);
	EXPECT_EQ(State(), (std::vector<uint32>{s[0], s[1], s[2], s[3]}));

	// The third step, from the second.
	uint32 t[4] = {1 - s[0] * A0, s[1] * A1 + 1, 1 - s[2] * A2, 1 - s[3] * A3};
	uint32 r3 = (t[0] + t[1] + t[2] + t[3]) >> 16;
	// The 16-bit draw is scaled rather than reduced by a remainder: r3 * 1000 / 65536, rounded
	// down, is at most 999.
	EXPECT_EQ(Math::Random(1000), (r3 * 1000) >> 16);
}

TEST_F(RandomTest, RangesHoldForEveryDraw)
{
	for (int32 k = 0; k < 2000; k++)
	{
		EXPECT_EQ(Math::Random(1), 0u);
		EXPECT_LT(Math::Random(7), 7u);
		EXPECT_LT(Math::Random(65536), 65536u);
		float f = Math::RandomFloat(0.001F);
		EXPECT_GE(f, 0.0F);
		EXPECT_LT(f, 0.001F);
	}

	// n <= 0 gives 0 and still takes its step, so a sequence does not depend on the arguments.
	Seed(5, 6, 7, 8);
	EXPECT_EQ(Math::Random(0), 0u);
	EXPECT_EQ(Math::Random(-3), 0u);
	uint32 third = Math::Random(65536);
	Seed(5, 6, 7, 8);
	Math::Random(10);
	Math::Random(10);
	EXPECT_EQ(Math::Random(65536), third);
}

TEST_F(RandomTest, FloatsScaleTheSixteenBitDraw)
{
	Seed(11, 22, 33, 44);
	uint32 r = Math::Random(65536);
	Seed(11, 22, 33, 44);
	EXPECT_EQ(Math::RandomFloat(3.0F), (float) ((double) r * 3.0 / 65536.0));

	// The largest draw stays below x: find a seed whose first r is 65535.
	uint32 s0 = 0;
	// The search must end: A0 is odd, so as s0 runs through its values, 1 - s0 * A0 takes every
	// 32-bit value, including those that bring the top 16 bits of the sum to 65535.
	for (;; s0++)
	{
		Seed(s0, 0, 0, 0);
		if (Math::Random(65536) == 65535)
		{
			break;
		}
	}

	// The search has already used up the draw it found, so the seed is set again.
	Seed(s0, 0, 0, 0);
	EXPECT_LT(Math::RandomFloat(1.0F), 1.0F);
}

TEST_F(RandomTest, SavedSeedRepeatsTheSequence)
{
	Seed(0x12345678, 0x9ABCDEF0, 42, 7);
	// One step first, so that the saved state lies inside a sequence and is not just the seed.
	Math::Random(10);

	uint32 saved[4];
	Math::GetRandomSeed(saved);
	std::vector<float> first;
	for (int32 k = 0; k < 8; k++)
	{
		first.push_back(Math::RandomFloat(100.0F));
	}

	Math::SetRandomSeed(saved);
	for (int32 k = 0; k < 8; k++)
	{
		EXPECT_EQ(Math::RandomFloat(100.0F), first[k]);
	}
}

TEST_F(RandomTest, UnitVectorsAndQuaternionsUseTwoAndThreeDraws)
{
	Seed(1, 2, 3, 4);
	// Random(1) returns 0 but still steps, which makes it a plain counter of draws.
	Math::Random(1);
	Math::Random(1);
	std::vector<uint32> afterTwo = State();
	Math::Random(1);
	std::vector<uint32> afterThree = State();

	Seed(1, 2, 3, 4);
	float sumZ = 0.0F;
	for (int32 k = 0; k < 1000; k++)
	{
		Vector3D v = Math::RandomUnitVector();
		EXPECT_NEAR(Magnitude(v), 1.0F, 1.0e-5F);
		sumZ += v.z;
		if (k == 0)
		{
			EXPECT_EQ(State(), afterTwo);
		}
	}

	// For evenly spread directions the mean of 1000 z values deviates by about 0.018, so 0.1
	// leaves ample room.
	EXPECT_NEAR(sumZ / 1000.0F, 0.0F, 0.1F);

	Seed(1, 2, 3, 4);
	Quaternion q = Math::RandomUnitQuaternion();
	EXPECT_EQ(State(), afterThree);
	for (int32 k = 0; k < 1000; k++)
	{
		EXPECT_NEAR(Magnitude(q), 1.0F, 1.0e-5F);
		q = Math::RandomUnitQuaternion();
	}
}

TEST_F(RandomTest, OneGeneratorServesEveryThread)
{
	Seed(9, 8, 7, 6);
	std::vector<uint32> expected;
	for (int32 k = 0; k < 3; k++)
	{
		expected.push_back(Math::Random(65536));
	}

	// A seed set on one thread is every thread's, and their draws go on with the one sequence.
	Seed(9, 8, 7, 6);
	uint32 first = 0;
	// Joining at once keeps the draws in order, so the sequence can be compared exactly.
	std::thread([&first] { first = Math::Random(65536); }).join();
	uint32 second = Math::Random(65536);
	uint32 third = 0;
	std::thread([&third] { third = Math::Random(65536); }).join();
	EXPECT_EQ((std::vector<uint32>{first, second, third}), expected);

	std::thread([] { Seed(1, 2, 3, 4); }).join();
	EXPECT_EQ(State(), (std::vector<uint32>{1, 2, 3, 4}));

	// Threads drawing at once may repeat or lose a step, but every draw stays in range.
	constexpr int32 kThreadCount = 4;
	std::vector<std::thread> threads;
	std::vector<int32> outside(kThreadCount, 0);
	for (int32 t = 0; t < kThreadCount; t++)
	{
		// t is captured by value because the loop goes on changing it. Each thread adds to its own
		// element of outside, and the counts are read only after every join.
		threads.emplace_back([&outside, t]
		{
			for (int32 k = 0; k < 20000; k++)
			{
				outside[t] += (Math::Random(7) >= 7);
			}
		});
	}

	for (std::thread& thread : threads)
	{
		thread.join();
	}

	EXPECT_EQ(outside, std::vector<int32>(kThreadCount, 0));
}
