/*
 * Helpers for surfaces simulated on a grid: a fixed-step clock, the triangles of a checkerboard
 * grid, and checks on values, node types and stored levels. They keep no state; the clock's
 * remainder and idle time belong to the caller.
 */
#include "effects/SimulatedSurface.h"
#include "geometry/PrimitiveGeometry.h"

#include <cmath>

using namespace Kz;

int32 Kz::AdvanceSurfaceClock(int32 frameTime, int32 restTime, int32 maxSteps, int32 *remainder, int32 *idleTime)
{
	int64 dt = (frameTime > 0) ? frameTime : 0;
	int64 available = (int64) *remainder + dt;
	// With a remainder of 7 and a frame of 26, the 33 available give 3 steps and a remainder of 3;
	// a maxSteps of 2 returns 2 and still leaves 3.
	int64 steps = available / kSurfaceStepTime;
	*remainder = (int32) (available - steps * kSurfaceStepTime);

	int64 idle = (int64) *idleTime + dt;
	// The idle time is held at restTime and nothing here sets it back to 0, so the caller has to
	// do that to wake the surface.
	if (idle >= restTime)
	{
		*idleTime = restTime;
		return (kSurfaceResting);
	}

	*idleTime = (int32) idle;
	return ((int32) ((steps < maxSteps) ? steps : maxSteps));
}

void Kz::WriteGridTriangles(Triangle *triangle, int32 d, int32 e, int32 first, bool reversed)
{
	for (int32 j = 0; j < e - 1; j++)
	{
		for (int32 i = 0; i < d - 1; i++)
		{
			// Indices are 16 bits wide, so first + d * e may be at most 65536.
			uint16 a = (uint16) (first + j * d + i);
			uint16 b = (uint16) (a + 1);
			uint16 c = (uint16) (a + d);
			uint16 t = (uint16) (c + 1);
			bool even = (((i + j) & 1) == 0);
			if (!reversed)
			{
				*triangle++ = (even) ? Triangle{{a, t, c}} : Triangle{{a, b, c}};
				*triangle++ = (even) ? Triangle{{a, b, t}} : Triangle{{b, t, c}};
			}
			else
			{
				*triangle++ = (even) ? Triangle{{a, c, t}} : Triangle{{a, c, b}};
				*triangle++ = (even) ? Triangle{{a, t, b}} : Triangle{{b, c, t}};
			}
		}
	}
}

bool Kz::FiniteVectors(const Vector3D *v, int32 count)
{
	for (int32 k = 0; k < count; k++)
	{
		if ((!std::isfinite(v[k].x)) || (!std::isfinite(v[k].y)) || (!std::isfinite(v[k].z)))
		{
			return (false);
		}
	}

	return (true);
}

bool Kz::FiniteValues(const float *value, int32 count)
{
	for (int32 k = 0; k < count; k++)
	{
		if (!std::isfinite(value[k]))
		{
			return (false);
		}
	}

	return (true);
}

bool Kz::PrimitiveNodeOfType(const Node *node, uint32 primitiveType)
{
	// Each type is checked before the cast that relies on it.
	if ((!node) || (node->GetNodeType() != kNodeGeometry))
	{
		return (false);
	}

	const Geometry *geometry = static_cast<const Geometry *>(node);
	return ((geometry->GetGeometryType() == kGeometryPrimitive) && (static_cast<const PrimitiveGeometry *>(geometry)->GetPrimitiveType() == primitiveType));
}

bool Kz::SurfaceLevelsFit(const PrimitiveGeometryObject *object, int32 sides)
{
	int32 count = object->GetGeometryLevelCount();
	if ((count < 1) || (count > 2))
	{
		return (false);
	}

	int64 nx = object->GetXSubdivision();
	int64 ny = object->GetYSubdivision();
	for (int32 k = 0; k < count; k++)
	{
		const GeometryLevel *level = object->GetGeometryLevel(k);
		// With 4 by 4 subdivisions and one side, the last level needs 25 vertices and level 0 of
		// two needs 81.
		int64 vertices = (k == count - 1) ? (nx + 1) * (ny + 1) : (nx * 2 + 1) * (ny * 2 + 1);
		if ((level->GetVertexCount() != vertices * sides) || (!level->GetArray(kArrayPosition)) || (!level->GetArray(kArrayTriangle)))
		{
			return (false);
		}
	}

	return (true);
}
