#pragma once

#include "core/Quaternion.h"

// The generator shared by the engine and the game module. It is fast, not cryptographic, and its whole state
// (four words) can be saved and restored to repeat a sequence. There is one state for the whole process: a
// seed set on any thread applies to every thread, and draws on other threads move the same sequence on.

namespace Kz
{
	namespace Math
	{
		// Copies the four state words out, or in.
		void GetRandomSeed(uint32 *seed);
		void SetRandomSeed(const uint32 *seed);

		// An integer in 0 .. n - 1 for 1 <= n <= 65536; n <= 0 gives 0.
		uint32 Random(int32 n);

		// A float in [0, x).
		float RandomFloat(float x);

		// Uniform on the sphere: two draws.
		Vector3D RandomUnitVector(void);

		// A random rotation: three draws.
		Quaternion RandomUnitQuaternion(void);
	}
}
