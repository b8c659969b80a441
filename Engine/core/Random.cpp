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

	// One generator for the whole process, so that a seed set on any thread sets every thread's sequence.
	// Its words are atomics read and written without a lock: two draws at the same moment on two threads
	// may repeat or lose a step, which costs nothing but a little randomness, and never race. The words
	// share one cache line of their own.
	struct alignas(64) RandomState
	{
		std::atomic<uint32>		s[4];
	};

	constinit RandomState randomState = {};

	// Seeded from the clock once, before the engine starts: the tick count since boot, and the minute and
	// second of the hour (UTC).
	struct RandomStart
	{
		RandomStart()
		{
			uint32 ticks = (uint32) (Platform::Counter() / 1000000ULL);
			int64 now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
			uint32 minute = (uint32) ((now / 60) % 60);
			uint32 second = (uint32) (now % 60);
			randomState.s[0].store(ticks, std::memory_order_relaxed);
			randomState.s[1].store(~ticks, std::memory_order_relaxed);
			randomState.s[2].store((minute << 16) | second, std::memory_order_relaxed);
			randomState.s[3].store(~((minute << 16) | second), std::memory_order_relaxed);
		}
	};

	RandomStart randomStart;

	// Steps the four generators and returns the top 16 bits of their sum.
	inline uint32 StepRandom(void)
	{
		std::atomic<uint32> *s = randomState.s;
		uint32 s0 = 1 - s[0].load(std::memory_order_relaxed) * kRandomMultiplier0;
		uint32 s1 = s[1].load(std::memory_order_relaxed) * kRandomMultiplier1 + 1;
		uint32 s2 = 1 - s[2].load(std::memory_order_relaxed) * kRandomMultiplier2;
		uint32 s3 = 1 - s[3].load(std::memory_order_relaxed) * kRandomMultiplier3;
		s[0].store(s0, std::memory_order_relaxed);
		s[1].store(s1, std::memory_order_relaxed);
		s[2].store(s2, std::memory_order_relaxed);
		s[3].store(s3, std::memory_order_relaxed);
		return ((s0 + s1 + s2 + s3) >> 16);
	}
}

void Math::GetRandomSeed(uint32 *seed)
{
	for (int32 k = 0; k < 4; k++)
	{
		seed[k] = randomState.s[k].load(std::memory_order_relaxed);
	}
}

void Math::SetRandomSeed(const uint32 *seed)
{
	for (int32 k = 0; k < 4; k++)
	{
		randomState.s[k].store(seed[k], std::memory_order_relaxed);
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
