#pragma once

#include "core/Clipping.h"

namespace Kz
{
	class Geometry;

	// The shadow volume of one geometry for one light, as GraphicsMgr::DrawStencilShadow reads it. The first
	// nine words are the drawing data: the region that bounds the volume's scissor and depth range, the counts,
	// and client-memory pointers into the geometry's positions and the shadow's storage block.
	struct StencilShadow
	{
		Polyhedron			*shadowRegion;

		int32				vertexCount;			// cap vertices (the level's positions, 3 floats each)
		int32				quadCount;				// extruded silhouette edges (quads, or triangles for infinite lights)
		int32				frontCapCount;			// triangles of the first cap list
		int32				backCapCount;			// triangles of the second cap list

		const Point3D		*capVertexArray;
		Vector4D			*quadVertexArray;		// 4 homogeneous vertices per quad, packed 3 per triangle when drawn as
													// triangles; a vertex with w below 0.5 is pushed away from the light
		uint16				*frontCapIndexArray;	// 3 indices per triangle
		uint16				*backCapIndexArray;

		Geometry			*shadowGeometry;		// the owning geometry
		char				*shadowStorage;			// the storage block, null when not allocated
	};
}
