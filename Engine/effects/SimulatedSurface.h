#pragma once

#include "core/Packing.h"
#include "core/Triangulation.h"
#include "core/Vector.h"
#include "graphics/VertexBuffer.h"

// What the cloth and the water surface share: their fixed-step clock, the checkerboard grid of their meshes, the
// cubic subdivision that fills their finer level from the simulated grid, and the refill of a vertex buffer
// whose mapped contents the driver may lose. Only the surface sources include it.
namespace Kz
{
	class Node;
	class PrimitiveGeometryObject;

	// Both surfaces advance in whole steps of this many milliseconds.
	constexpr int32 kSurfaceStepTime = 10;

	// The result of a frame's clock: the steps to run now, or that the surface rests (it was not drawn for the
	// resting time) and only asks to be drawn again.
	constexpr int32 kSurfaceResting = -1;

	// Adds the frame time to the step remainder and to the time since the surface was last drawn. Whole steps
	// beyond maxSteps are dropped, not carried over. Any frame time is taken: negative ones count as 0 and sums
	// never overflow.
	int32 AdvanceSurfaceClock(int32 frameTime, int32 restTime, int32 maxSteps, int32 *remainder, int32 *idleTime);

	// The 2(d - 1)(e - 1) triangles of a grid of d by e vertices starting at vertex first, the cell diagonals
	// alternating in a checkerboard; reversed winds them the other way, for the back of a sheet.
	void WriteGridTriangles(Triangle *triangle, int32 d, int32 e, int32 first, bool reversed);

	// The difference across position i of a row or column of count values at spacing stride: the two neighbours
	// inside, one-sided at either end.
	template <class V> inline auto GridDifference(const V *value, int32 k, int32 i, int32 count, int32 stride)
	{
		if (i == 0)
		{
			return (value[k + stride] - value[k]);
		}

		if (i == count - 1)
		{
			return (value[k] - value[k - stride]);
		}

		return (value[k + stride] - value[k - stride]);
	}

	// The derivative per grid cell: half the difference inside, the one-sided difference at either end.
	template <class V> inline auto GridSlope(const V *value, int32 k, int32 i, int32 count, int32 stride)
	{
		return ((i == 0) || (i == count - 1)) ? GridDifference(value, k, i, count, stride) : GridDifference(value, k, i, count, stride) * 0.5F;
	}

	// Fills the finer grid of (2W - 1) by (2H - 1) values from the W by H coarse ones by cubic Hermite midpoints:
	// each coarse value lands on the even vertex, then the even rows are filled between their vertices, then every
	// column between the rows. The derivatives along x and y are per coarse cell; those across a filled line are
	// differences of the filled values a cell away. The coarse values must lie in value already, at the even
	// vertices (see SpreadCoarseGrid).
	template <class T> void SubdivideGrid(int32 w, int32 h, T *value, T *xSlope, T *ySlope)
	{
		int32 d = w * 2 - 1;
		int32 e = h * 2 - 1;

		for (int32 j = 0; j < e; j += 2)
		{
			for (int32 i = 0; i < d; i += 2)
			{
				int32 k = j * d + i;
				xSlope[k] = GridSlope(value, k, i, d, 2);
				ySlope[k] = GridSlope(value, k, j, e, d * 2);
			}
		}

		for (int32 j = 0; j < e; j += 2)
		{
			for (int32 i = 1; i < d; i += 2)
			{
				int32 k = j * d + i;
				const T& a = value[k - 1];
				const T& b = value[k + 1];
				const T& ta = xSlope[k - 1];
				const T& tb = xSlope[k + 1];
				value[k] = (a + b) * 0.5F + (ta - tb) * 0.125F;
				xSlope[k] = (b - a) * 1.5F - (ta + tb) * 0.25F;
			}
		}

		for (int32 j = 0; j < e; j += 2)
		{
			for (int32 i = 1; i < d; i += 2)
			{
				int32 k = j * d + i;
				ySlope[k] = GridSlope(value, k, j, e, d * 2);
			}
		}

		for (int32 j = 1; j < e; j += 2)
		{
			for (int32 i = 0; i < d; i++)
			{
				int32 k = j * d + i;
				const T& a = value[k - d];
				const T& b = value[k + d];
				const T& ta = ySlope[k - d];
				const T& tb = ySlope[k + d];
				value[k] = (a + b) * 0.5F + (ta - tb) * 0.125F;
				ySlope[k] = (b - a) * 1.5F - (ta + tb) * 0.25F;
			}
		}

		for (int32 j = 1; j < e; j += 2)
		{
			for (int32 i = 0; i < d; i++)
			{
				int32 k = j * d + i;
				xSlope[k] = GridSlope(value, k, i, d, 2);
			}
		}
	}

	// Puts coarse value k of a W by H grid on the even vertex of the finer grid, and fills the others with the
	// mean of their two neighbours along the row, then along the column: a linear midpoint subdivision.
	template <class T> void MidpointGrid(int32 w, int32 h, T *value)
	{
		int32 d = w * 2 - 1;
		int32 e = h * 2 - 1;
		for (int32 j = 0; j < e; j += 2)
		{
			for (int32 i = 1; i < d; i += 2)
			{
				int32 k = j * d + i;
				value[k] = (value[k - 1] + value[k + 1]) * 0.5F;
			}
		}

		for (int32 j = 1; j < e; j += 2)
		{
			for (int32 i = 0; i < d; i++)
			{
				int32 k = j * d + i;
				value[k] = (value[k - d] + value[k + d]) * 0.5F;
			}
		}
	}

	// Writes the coarse values into the even vertices of the finer grid.
	template <class T, class Coarse> void SpreadCoarseGrid(int32 w, int32 h, const Coarse& coarse, T *value)
	{
		int32 d = w * 2 - 1;
		for (int32 j = 0; j < h; j++)
		{
			for (int32 i = 0; i < w; i++)
			{
				value[j * 2 * d + i * 2] = coarse(j * w + i);
			}
		}
	}

	// Maps the buffer and has write fill it, twice at most: a second time when the unmapping says the driver lost
	// what was written. Nothing happens without GL storage.
	template <class Writer> void RefillVertexBuffer(VertexBuffer *buffer, const Writer& write)
	{
		for (int32 attempt = 0; attempt < 2; attempt++)
		{
			void *data = buffer->MapBuffer();
			if (!data)
			{
				return;
			}

			write(static_cast<float *>(data));
			if (buffer->UnmapBuffer())
			{
				return;
			}
		}
	}

	// Whether every component of the count vectors is a finite number.
	bool FiniteVectors(const Vector3D *v, int32 count);
	bool FiniteValues(const float *value, int32 count);

	// Whether the object has one or two levels laid out on its subdivisions' grid: the last with a vertex per
	// node on each of its sides, level 0 of two the finer grid, each with positions and triangles. Loaded objects
	// keep the levels they were stored with, which need not fit.
	bool SurfaceLevelsFit(const PrimitiveGeometryObject *object, int32 sides);

	// Whether the node is a primitive geometry node of the type.
	bool PrimitiveNodeOfType(const Node *node, uint32 primitiveType);

	// Reads the simulated state of a surface's FELD chunk: a node count of 1 to maxCount, then two arrays of a value
	// per node, into new storage of storageCount values per node. Null, with the unpacker failed, for a count out
	// of range, a chunk of another size, a value that is not a finite number or no memory.
	template <class T> T *ReadSurfaceField(const ChunkHeader *chunk, Unpacker& data, int32 maxCount, int32 storageCount, int32 *count)
	{
		int32 n = 0;
		data >> n;
		if (data.GetResult() != kEngineOkay)
		{
			return (nullptr);
		}

		T *storage = ((n >= 1) && (n <= maxCount) && (chunk->chunkSize == (uint32) n * 2 * sizeof(T) + 4)) ? new T[n * storageCount] : nullptr;
		if (!storage)
		{
			data.Invalidate();
			return (nullptr);
		}

		bool finite;
		if constexpr (sizeof(T) == sizeof(float))
		{
			data.ReadArray(n * 2, storage);
			finite = FiniteValues(storage, n * 2);
		}
		else
		{
			data.ReadArray(n * 2, static_cast<Vector3D *>(storage));
			finite = FiniteVectors(storage, n * 2);
		}

		if ((data.GetResult() != kEngineOkay) || (!finite))
		{
			delete[] storage;
			data.Invalidate();
			return (nullptr);
		}

		*count = n;
		return (storage);
	}
}
