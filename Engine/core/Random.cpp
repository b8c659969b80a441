#include "core/Random.h"
#include "platform/PlatformTime.h"

#include <atomic>
#include <chrono>

using namespace Kz;

namespace
{
	constexpr uint32 kRandomMultiplier0 = 0x439A7563;
	constexpr uint32 kRandomMultiplier1 = 0x102F38E5;
	constexpr uint32 kRandomMultiplier2 = 0x78ED2943;
	constexpr uint32 kRandomMultiplier3 = 0x62158BFB;

	// Every thread draws from a generator of its own: a shared state written by every draw would keep its
	// words moving between processors. Saving and restoring a state repeats the calling thread's sequence.
	struct RandomState
	{
		uint32	s[4];
		bool	seeded;
	};

	constinit thread_local RandomState threadRandom __attribute__((tls_model("initial-exec"))) = {};
	std::atomic<uint32> randomThreadCount;

	// Seeded from the clock: the tick count since boot, and the minute and second of the hour (UTC). Threads
	// after the first mix their number in, so that threads started in the same millisecond draw differently.
	void SeedRandom(RandomState *state)
	{
		uint32 ticks = (uint32) (Platform::Counter() / 1000000ULL);
		int64 now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
		uint32 minute = (uint32) ((now / 60) % 60);
		uint32 second = (uint32) (now % 60);
		uint32 thread = randomThreadCount.fetch_add(1, std::memory_order_relaxed);

		state->s[0] = ticks ^ (thread * 0x9E3779B9U);
		state->s[1] = ~state->s[0];
		state->s[2] = ((minute << 16) | second) ^ (thread * 0x85EBCA6BU);
		state->s[3] = ~state->s[2];
		state->seeded = true;
	}

	inline uint32 *GetRandomState(void)
	{
		RandomState *state = &threadRandom;
		if (!state->seeded)
		{
			SeedRandom(state);
		}

		return (state->s);
	}

	// The thread that runs the static constructors, the main thread, is seeded first, before the engine starts.
	struct RandomStart
	{
		RandomStart()
		{
			GetRandomState();
		}
	};

	RandomStart randomStart;

	// Steps the four generators and returns the top 16 bits of their sum.
	inline uint32 StepRandom(void)
	{
		uint32 *s = GetRandomState();
		s[0] = 1 - s[0] * kRandomMultiplier0;
		s[1] = s[1] * kRandomMultiplier1 + 1;
		s[2] = 1 - s[2] * kRandomMultiplier2;
		s[3] = 1 - s[3] * kRandomMultiplier3;
		return ((s[0] + s[1] + s[2] + s[3]) >> 16);
	}
}

void Math::GetRandomSeed(uint32 *seed)
{
	const uint32 *s = GetRandomState();
	for (int32 k = 0; k < 4; k++)
	{
		seed[k] = s[k];
	}
}

void Math::SetRandomSeed(const uint32 *seed)
{
	uint32 *s = GetRandomState();
	for (int32 k = 0; k < 4; k++)
	{
		s[k] = seed[k];
	}
}

uint32 Math::Random(int32 n)
{
	// Every call takes a step, so a sequence does not depend on the values of n.
	uint32 r = StepRandom();
	if (n <= 0)
	{
		return (0);
	}

	return ((r * (uint32) n) >> 16);
}

float Math::RandomFloat(float x)
{
	uint32 r = StepRandom();
	return ((float) ((double) r * (double) x * (1.0 / 65536.0)));
}

Vector3D Math::RandomUnitVector(void)
{
	float z = RandomFloat(2.0F) - 1.0F;
	float q = std::sqrt(1.0F - z * z);
	float t = RandomFloat(K::two_pi);
	return (Vector3D(std::cos(t) * q, std::sin(t) * q, z));
}

Quaternion Math::RandomUnitQuaternion(void)
{
	float z = RandomFloat(2.0F) - 1.0F;
	float q = std::sqrt(1.0F - z * z);
	float t = RandomFloat(K::two_pi);
	float h = RandomFloat(K::pi);
	float s = std::sin(h);
	return (Quaternion(std::cos(t) * q * s, std::sin(t) * q * s, z * s, std::cos(h)));
}
