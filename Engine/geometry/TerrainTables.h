#pragma once

#include "core/Types.h"

namespace Kz
{
	// The polygonization tables of the voxel terrain, computed once from the cells' shapes: each case (the inside
	// or outside state of a cell's samples) is put in a class of cases that a symmetry of the cell turns into one
	// another, and each class's triangles come from the loops in which the surface crosses the cell's faces.
	//
	// A face whose four corners alternate between inside and outside could be crossed either way; every cell,
	// regular and transition alike, cuts such a face so that the inside corners stay apart. Two cells that share a
	// face therefore always cut it alike, whatever their own case, and the surface has no holes. The price is that
	// a case and its inverse are not one class when such a face is involved, so the tables have more classes than
	// a table that only inverts the winding for inverse cases.
	//
	// Vertex codes: low byte = the two samples of the edge (the higher-numbered sample A in the low nibble, the
	// other B in the high nibble); high byte = the direction of the cell that owns the vertex in the high nibble
	// (bits 1, 2, 4 = the previous cell along the first, second, third axis; 8 = this cell) and the owner's slot
	// for it in the low nibble.

	enum
	{
		kMaxRegularCellVertexCount		= 12,
		kMaxRegularCellTriangleCount	= 10,
		kMaxRegularCellClassCount		= 32,

		kMaxTransitionCellVertexCount	= 12,
		kMaxTransitionCellTriangleCount	= 10,
		kMaxTransitionCellClassCount	= 128,

		// A transition class byte with this bit has its triangles wound the other way.
		kTransitionClassInverted		= 0x80
	};

	// A regular cell's class: the vertex count in the high nibble and the triangle count in the low nibble, then
	// three cell-local vertex numbers per triangle.
	struct RegularCellData
	{
		uint8		geometryCounts;
		uint8		vertexIndex[kMaxRegularCellTriangleCount * 3];

		int32 GetVertexCount(void) const
		{
			return (geometryCounts >> 4);
		}

		int32 GetTriangleCount(void) const
		{
			return (geometryCounts & 15);
		}
	};

	// A transition cell's class: counts as above, three zero bytes, then the triangles. Keeping inside corners apart
	// makes one case a single loop through twelve edges, which takes ten triangles.
	struct TransitionCellData
	{
		uint8		geometryCounts;
		uint8		reserved[3];
		uint8		vertexIndex[kMaxTransitionCellTriangleCount * 3];

		int32 GetVertexCount(void) const
		{
			return (geometryCounts >> 4);
		}

		int32 GetTriangleCount(void) const
		{
			return (geometryCounts & 15);
		}
	};

	// Regular cell: corner n at (n & 1, (n >> 1) & 1, (n >> 2) & 1); case bit n = corner n inside. A cell owns
	// the vertex at corner 7 (slot 0) and the vertices on its three edges that end at corner 7 (slot 1 on the
	// edge along x, 2 along y, 3 along z).
	//
	// Transition cell on a region face: samples n = a + 3b at face offsets (a, b) in 0..2 along (U, V), and the
	// coarse corners 9, 10, 11, 12 at offsets (0, 0), (2, 0), (0, 2), (2, 2) on the coarse side, with the values of
	// samples 0, 2, 6, 8. Case bits 0-7 are samples 0, 1, 2, 5, 8, 7, 6, 3 and bit 8 the centre sample 4. The
	// triangles face outward in a frame (U, V, inward depth) that turns the right way; the mesher swaps them on the
	// faces whose frame turns the other way.
	struct TerrainTables
	{
		int32					regularClassCount;
		uint8					regularCellClass[256];
		RegularCellData			regularCellData[kMaxRegularCellClassCount];
		uint16					regularVertexData[256][kMaxRegularCellVertexCount];

		int32					transitionClassCount;
		uint8					transitionCellClass[512];
		TransitionCellData		transitionCellData[kMaxTransitionCellClassCount];
		uint16					transitionVertexData[512][kMaxTransitionCellVertexCount];

		// Per transition sample: the owner's direction in the high nibble and its slot in the low nibble.
		uint8					transitionCornerData[13];

		// Computed on first use; the same tables for every caller.
		static const TerrainTables& Get(void);
	};
}
