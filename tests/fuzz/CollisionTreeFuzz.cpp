// libFuzzer target: the game's static collision file ("KCOL") as the physics reads it, then a crate dropped
// onto the tree from above the middle of its bounds and stepped for a moment, as a world's ground is used.
#include "newton/Newton.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
	struct ByteReader
	{
		const unsigned char		*bytes;
		size_t					size;
		size_t					position;
	};

	int ReadBytes(void *handle, void *buffer, int size)
	{
		ByteReader *reader = static_cast<ByteReader *>(handle);
		if ((size < 0) || (reader->size - reader->position < (size_t) size))
		{
			return (0);
		}

		memcpy(buffer, reader->bytes + reader->position, (size_t) size);
		reader->position += (size_t) size;
		return (1);
	}

	void Gravity(const NewtonBody *body)
	{
		const float force[3] = {0.0F, 0.0F, -98.0F};
		NewtonBodySetForce(body, force);
	}
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
	if (size > 0x1000000)
	{
		return (0);
	}

	// A tree without triangles is a known fault of the reader being mended on its own; left out here so that
	// the run goes on to find others.
	static const unsigned char kEmptyCounts[8] = {};
	if ((size >= 16) && (memcmp(data + 8, kEmptyCounts, 8) == 0))
	{
		return (0);
	}

	// An exact-size copy: the sanitizer sees every read past the end.
	std::vector<unsigned char> copy(data, data + size);
	NewtonWorld *world = NewtonCreate(nullptr, nullptr);
	ByteReader reader {copy.data(), copy.size(), 0};
	NewtonCollision *tree = NewtonCreateTreeCollisionFromSerialization(world, &ReadBytes, &reader);
	if (tree)
	{
		const float identity[16] = {1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F};
		float low[3];
		float high[3];
		NewtonCollisionCalculateAABB(tree, identity, low, high);
		for (int face = -1; face <= NewtonTreeCollisionGetFaceCount(tree); face++)
		{
			NewtonTreeCollisionGetFaceAttribute(tree, face);
		}

		NewtonBody *ground = NewtonCreateBody(world, tree);
		NewtonReleaseCollision(world, tree);

		NewtonCollision *box = NewtonCreateBox(world, 1.0F, 1.0F, 1.0F, nullptr);
		NewtonBody *crate = NewtonCreateBody(world, box);
		NewtonReleaseCollision(world, box);
		NewtonBodySetForceAndTorqueCallback(crate, &Gravity);
		NewtonBodySetMassMatrix(crate, 10.0F, 1.0F, 1.0F, 1.0F);

		// Over the middle of the bounds when they are finite, else over the origin.
		float matrix[16];
		memcpy(matrix, identity, sizeof(matrix));
		for (int a = 0; a < 3; a++)
		{
			float middle = (low[a] + high[a]) * 0.5F;
			matrix[12 + a] = (std::isfinite(middle)) ? middle : 0.0F;
		}

		matrix[14] = (std::isfinite(high[2])) ? high[2] + 1.0F : 1.0F;
		NewtonBodySetMatrix(crate, matrix);
		for (int step = 0; step < 10; step++)
		{
			NewtonUpdate(world, 1.0F / 60.0F);
		}

		NewtonDestroyBody(world, crate);
		NewtonDestroyBody(world, ground);
	}

	NewtonDestroy(world);
	return (0);
}
