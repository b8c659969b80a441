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

	struct RandomState
	{
		uint32	s[4];

		// Seeded once from the clock: the tick count since boot, and the minute and second of the hour (UTC).
		RandomState()
		{
			uint32 ticks = (uint32) (Platform::Counter() / 1000000ULL);
			int64 now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
			uint32 minute = (uint32) ((now / 60) % 60);
			uint32 second = (uint32) (now % 60);

			s[0] = ticks;
			s[1] = ~ticks;
			s[2] = (minute << 16) | second;
			s[3] = ~s[2];
		}
	};

	RandomState randomState;

	// A draw is a few multiplications, so a spin lock costs far less than sleeping on a mutex; the state's
	// four words always change together.
	std::atomic_flag randomBusy;

	class RandomLock
	{
		public:

			RandomLock()
			{
				while (randomBusy.test_and_set(std::memory_order_acquire))
				{
					while (randomBusy.test(std::memory_order_relaxed))
					{
						Platform::SleepMilliseconds(0);
					}
				}
			}

			~RandomLock()
			{
				randomBusy.clear(std::memory_order_release);
			}

			RandomLock(const RandomLock&) = delete;
			RandomLock& operator =(const RandomLock&) = delete;
	};

	// Steps the four generators and returns the top 16 bits of their sum.
	uint32 StepRandom(void)
	{
		RandomLock lock;
		uint32 *s = randomState.s;
		s[0] = 1 - s[0] * kRandomMultiplier0;
		s[1] = s[1] * kRandomMultiplier1 + 1;
		s[2] = 1 - s[2] * kRandomMultiplier2;
		s[3] = 1 - s[3] * kRandomMultiplier3;
		return ((s[0] + s[1] + s[2] + s[3]) >> 16);
	}
}

void Math::GetRandomSeed(uint32 *seed)
{
	RandomLock lock;
	for (int32 k = 0; k < 4; k++)
	{
		seed[k] = randomState.s[k];
	}
}

void Math::SetRandomSeed(const uint32 *seed)
{
	RandomLock lock;
	for (int32 k = 0; k < 4; k++)
	{
		randomState.s[k] = seed[k];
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
