#pragma once

#include "geometry/VoxelBlock.h"

namespace Kz
{
	class GeometryLevel;

	enum : int32
	{
		// The limits of one build, shared by its regular and transition cells.
		kMaxTerrainVertexCount		= 8192,
		kMaxTerrainTriangleCount	= 8192,

		// A region of level L covers 2^L cells per axis.
		kMaxTerrainLevel			= 8
	};

	// What one build made.
	struct TerrainBuildInfo
	{
		int32		vertexCount;
		int32		triangleCount;
		int32		transitionTriangleCount;

		// The limits stopped the build early; the mesh holds the cells finished before.
		bool		limitReached;
	};

	// Polygonizes a region of a block's voxels: the cells from cell to cell + 2^level - 1 on each axis, sampled every
	// 2^level voxels. Regular cells share their vertices through a two-deck cache. Above level 0 every face of the
	// region gets transition cells that step down to full resolution on the face itself, one layer per level, so
	// that the face meets any neighbouring region, of any level, along the same edges; the regular vertices next
	// to a face are pressed inwards to make room. The mesh's vertices are in world units of the block's space.
	//
	// The working storage is static: builds must not run at the same time.
	class TerrainMesh
	{
		public:

			// Fills the level with positions, normals, colours (the material byte: red and green the alternative
			// layer flags, blue the mix) and triangles. False, leaving the level as it was, for a level outside
			// 0 to kMaxTerrainLevel, a block without voxels or a failed allocation.
			static bool Build(const Block *block, const Coordinates& cell, int32 level, GeometryLevel *geometryLevel, TerrainBuildInfo *info = nullptr);
	};
}
