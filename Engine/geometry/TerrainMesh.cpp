#include "geometry/TerrainMesh.h"
#include "geometry/GeometryLevel.h"
#include "geometry/TerrainTables.h"

using namespace Kz;

namespace
{
	constexpr uint16 kNoTerrainVertex = 0xFFFF;

	// Positions are in 256ths of a voxel.
	constexpr int32 kTerrainUnit = 256;

	enum : uint8
	{
		kTerrainVertexKept			= 1 << 0,
		kTerrainVertexRegular		= 1 << 1,

		// Bits 2-4: the vertex lies on the far face x, y or z of the region.
		kTerrainVertexFarShift		= 2,
		kTerrainVertexFarMask		= 7 << kTerrainVertexFarShift
	};

	struct TerrainVertex
	{
		int32		position[3];
		Vector3D	normal;
		uint32		material;
		uint8		vertexFlags;
		uint16		outputIndex;
	};

	struct TerrainTriangle
	{
		uint16		index[3];
	};

	// A region face: the axis across it, whether it is the far one, the in-face axes U and V, and whether the
	// frame (U, V, inward) turns the other way, which swaps the table's winding.
	struct TerrainFace
	{
		int8		axis;
		bool		far;
		int8		uAxis;
		int8		vAxis;
		uint8		windingFlag;
	};

	const TerrainFace kTerrainFace[6] =
	{
		{0, true, 1, 2, 0}, {0, false, 1, 2, kTransitionClassInverted},
		{1, true, 0, 2, kTransitionClassInverted}, {1, false, 0, 2, 0},
		{2, true, 0, 1, 0}, {2, false, 0, 1, kTransitionClassInverted}
	};

	constexpr int32 kRegularDeckSize = 18;
	constexpr int32 kTransitionSlotCount = 10;
	constexpr int32 kMaxTransitionRowCells = 16 << (kMaxTerrainLevel - 1);

	// The working storage of every build.
	TerrainVertex terrainVertex[kMaxTerrainVertexCount];
	TerrainTriangle terrainTriangle[kMaxTerrainTriangleCount];
	uint16 regularDeck[2][kRegularDeckSize][kRegularDeckSize][4];
	uint16 transitionRow[2][kMaxTransitionRowCells][kTransitionSlotCount];

	class TerrainBuilder
	{
		private:

			const VoxelMap		*distanceMap;
			const VoxelMap		*materialMap;
			int32				sampleLow[3];
			int32				sampleHigh[3];

			int32				level;
			int32				step;
			int32				regionVoxels;
			int32				regionSize;

			const TerrainTables	*tables;

			int32 Clamp(int32 value, int32 k) const
			{
				return ((value < sampleLow[k]) ? sampleLow[k] : ((value > sampleHigh[k]) ? sampleHigh[k] : value));
			}

			uint32 GetMaterial(const int32 *p) const;
			Vector3D GetGradient(const int32 *p) const;

			// A coordinate of a vertex of surface j: the face itself for j = 0, the coarse side of transition
			// layer j or, for j = level, the regular cells. Within half a cell of surface j (128 << j units) of a
			// face, the coordinate is pressed into the band between a quarter and a half cell from it.
			int32 MapCoordinate(int32 c, int32 surface) const;

			int32 NewVertex(const int32 *position, const Vector3D& normal, uint32 material, uint8 flags, int32 surface);

		public:

			int32				vertexCount;
			int32				triangleCount;
			int32				transitionTriangleCount;
			bool				limitReached;

			TerrainBuilder(const VoxelMap *distance, const VoxelMap *material, const int32 *low, const int32 *high, int32 lev);

			int32 GetDistance(const int32 *p) const
			{
				return (distanceMap->GetVoxel(Clamp(p[0], 0), Clamp(p[1], 1), Clamp(p[2], 2)));
			}

			// A vertex at a sample whose distance is exactly 0.
			int32 NewSampleVertex(const int32 *p, uint8 flags, int32 surface);

			// A vertex where the surface crosses the edge from sample a to sample b (distances da and db of
			// opposite sides, neither 0 where t is not 0 or 256). With bisect, the edge's midpoint is sampled and
			// the vertex lies on the half that brackets the crossing.
			int32 NewEdgeVertex(const int32 *a, const int32 *b, int32 da, int32 db, int32 t, bool bisect, uint8 flags, int32 surface);

			void AddTriangle(int32 i0, int32 i1, int32 i2)
			{
				TerrainTriangle& triangle = terrainTriangle[triangleCount++];
				triangle.index[0] = (uint16) i0;
				triangle.index[1] = (uint16) i1;
				triangle.index[2] = (uint16) i2;
			}

			void BuildRegularCells(void);
			void BuildTransitionLayer(int32 face, int32 layer);
			void KeepVertices(void);
			void CalculateFaceNormals(void);
	};

	TerrainBuilder::TerrainBuilder(const VoxelMap *distance, const VoxelMap *material, const int32 *low, const int32 *high, int32 lev)
	{
		distanceMap = distance;
		materialMap = material;
		for (int32 k = 0; k < 3; k++)
		{
			sampleLow[k] = low[k];
			sampleHigh[k] = high[k];
		}

		level = lev;
		step = 1 << lev;
		regionVoxels = kVoxelCellSize << lev;
		regionSize = regionVoxels * kTerrainUnit;
		tables = &TerrainTables::Get();

		vertexCount = 0;
		triangleCount = 0;
		transitionTriangleCount = 0;
		limitReached = false;
	}

	// Bytes 0 and 1: 63 when bit 7 or bit 6 of the material byte selects a material's alternative layers; byte 2
	// the mix of the two materials.
	uint32 TerrainBuilder::GetMaterial(const int32 *p) const
	{
		uint32 m = (uint8) materialMap->GetVoxel(Clamp(p[0], 0), Clamp(p[1], 1), Clamp(p[2], 2));
		return (((m & 0x80) ? 63 : 0) | ((m & 0x40) ? 63 << 8 : 0) | ((m & 63) << 16));
	}

	Vector3D TerrainBuilder::GetGradient(const int32 *p) const
	{
		int32 sum[3] = {0, 0, 0};
		for (int32 k = 0; k < 3; k++)
		{
			int32 u = (k + 1) % 3;
			int32 v = (k + 2) % 3;
			for (int32 du = -1; du <= 1; du++)
			{
				for (int32 dv = -1; dv <= 1; dv++)
				{
					int32 weight = 4 >> ((du != 0) + (dv != 0));
					int32 q[3] = {p[0], p[1], p[2]};
					q[u] += du;
					q[v] += dv;
					q[k] = p[k] + 1;
					int32 plus = GetDistance(q);
					q[k] = p[k] - 1;
					sum[k] += weight * (plus - GetDistance(q));
				}
			}
		}

		Vector3D g((float) sum[0], (float) sum[1], (float) sum[2]);
		float m = SquaredMagnitude(g);
		return ((m > 0.0F) ? g * InverseSqrt(m) : Vector3D(0.0F, 0.0F, 1.0F));
	}

	int32 TerrainBuilder::MapCoordinate(int32 c, int32 surface) const
	{
		if (surface == 0)
		{
			return (c);
		}

		int32 width = 128 << surface;
		if (c < width)
		{
			return (c / 2 + width / 2);
		}

		if (c > regionSize - width)
		{
			return (c / 2 + regionSize / 2 - width / 2);
		}

		return (c);
	}

	int32 TerrainBuilder::NewVertex(const int32 *position, const Vector3D& normal, uint32 material, uint8 flags, int32 surface)
	{
		if (vertexCount == kMaxTerrainVertexCount)
		{
			return (kNoTerrainVertex);
		}

		TerrainVertex& vertex = terrainVertex[vertexCount];
		for (int32 k = 0; k < 3; k++)
		{
			// Regular vertices are pressed toward the faces after they are kept; transition vertices now.
			vertex.position[k] = (flags & kTerrainVertexRegular) ? position[k] : MapCoordinate(position[k], surface);
		}

		vertex.normal = normal;
		vertex.material = material;
		vertex.vertexFlags = flags;
		vertex.outputIndex = 0;
		return (vertexCount++);
	}

	int32 TerrainBuilder::NewSampleVertex(const int32 *p, uint8 flags, int32 surface)
	{
		int32 position[3] = {p[0] * kTerrainUnit, p[1] * kTerrainUnit, p[2] * kTerrainUnit};
		Vector3D normal = (level == 0) ? Vector3D(0.0F, 0.0F, 0.0F) : GetGradient(p);
		return (NewVertex(position, normal, GetMaterial(p), flags, surface));
	}

	int32 TerrainBuilder::NewEdgeVertex(const int32 *a, const int32 *b, int32 da, int32 db, int32 t, bool bisect, uint8 flags, int32 surface)
	{
		int32 m[3];
		const int32 *e = b;
		if (bisect)
		{
			// The midpoint takes the place of the end on the same side; t is measured from the midpoint.
			for (int32 k = 0; k < 3; k++)
			{
				m[k] = (a[k] + b[k]) >> 1;
			}

			int32 dm = GetDistance(m);
			if ((dm < 0) != (da < 0))
			{
				e = a;
				db = da;
			}

			da = dm;
			a = m;
			t = (da * kTerrainUnit) / (da - db);
		}

		int32 position[3];
		for (int32 k = 0; k < 3; k++)
		{
			position[k] = a[k] * (kTerrainUnit - t) + e[k] * t;
		}

		Vector3D normal(0.0F, 0.0F, 0.0F);
		if (level != 0)
		{
			normal = GetGradient(a) * (float) (kTerrainUnit - t) + GetGradient(e) * (float) t;
			float mag = SquaredMagnitude(normal);
			normal = (mag > 0.0F) ? normal * InverseSqrt(mag) : Vector3D(0.0F, 0.0F, 1.0F);
		}

		uint32 ma = GetMaterial(a);
		uint32 mb = GetMaterial(e);
		uint32 material = 0;
		for (int32 shift = 0; shift < 24; shift += 8)
		{
			uint32 fa = (ma >> shift) & 255;
			uint32 fb = (mb >> shift) & 255;
			material |= ((fa * (kTerrainUnit - t) + fb * t) >> 8) << shift;
		}

		return (NewVertex(position, normal, material, flags, surface));
	}

	void TerrainBuilder::BuildRegularCells(void)
	{
		for (int32 k = -1; k <= 16; k++)
		{
			int32 deck = (k + 1) & 1;
			for (int32 j = -1; j <= 16; j++)
			{
				for (int32 i = -1; i <= 16; i++)
				{
					uint16 *slot = regularDeck[deck][j + 1][i + 1];
					slot[0] = slot[1] = slot[2] = slot[3] = kNoTerrainVertex;

					int32 corner[8][3];
					int32 distance[8];
					uint32 caseIndex = 0;
					for (int32 c = 0; c < 8; c++)
					{
						corner[c][0] = (i + (c & 1)) * step;
						corner[c][1] = (j + ((c >> 1) & 1)) * step;
						corner[c][2] = (k + ((c >> 2) & 1)) * step;
						distance[c] = GetDistance(corner[c]);
						caseIndex |= (uint32) (distance[c] < 0) << c;
					}

					if (distance[7] == 0)
					{
						slot[0] = (uint16) NewSampleVertex(corner[7], kTerrainVertexRegular, level);
					}

					if ((caseIndex == 0) || (caseIndex == 255))
					{
						continue;
					}

					const RegularCellData& data = tables->regularCellData[tables->regularCellClass[caseIndex]];
					int32 count = data.GetVertexCount();
					if ((triangleCount + data.GetTriangleCount() > kMaxTerrainTriangleCount) || (vertexCount + count > kMaxTerrainVertexCount))
					{
						limitReached = true;
						return;
					}

					uint32 available = ((i > -1) ? 1 : 0) | ((j > -1) ? 2 : 0) | ((k > -1) ? 4 : 0);
					int32 local[kMaxRegularCellVertexCount];
					for (int32 v = 0; v < count; v++)
					{
						uint32 code = tables->regularVertexData[caseIndex][v];
						int32 a = code & 15;
						int32 b = (code >> 4) & 15;
						int32 t = (distance[a] * kTerrainUnit) / (distance[a] - distance[b]);
						uint32 direction = code >> 12;
						int32 index = kNoTerrainVertex;

						if ((t & 255) != 0)
						{
							uint32 s = (code >> 8) & 15;
							if ((direction != 8) && ((direction & available) == direction))
							{
								index = regularDeck[deck ^ (direction >> 2)][j + 1 - ((direction >> 1) & 1)][i + 1 - (direction & 1)][s];
							}

							if (index == kNoTerrainVertex)
							{
								index = NewEdgeVertex(corner[a], corner[b], distance[a], distance[b], t, level != 0, kTerrainVertexRegular, level);
								if (direction == 8)
								{
									slot[s] = (uint16) index;
								}
							}
						}
						else
						{
							int32 c = (t == 0) ? a : b;
							uint32 owner = (uint32) c ^ 7;
							if (owner == 0)
							{
								index = slot[0];
							}
							else if ((owner & available) == owner)
							{
								index = regularDeck[deck ^ (owner >> 2)][j + 1 - ((owner >> 1) & 1)][i + 1 - (owner & 1)][0];
							}

							if (index == kNoTerrainVertex)
							{
								index = NewSampleVertex(corner[c], kTerrainVertexRegular, level);
							}
						}

						local[v] = index;
					}

					for (int32 t = 0; t < data.GetTriangleCount(); t++)
					{
						const uint8 *triangle = &data.vertexIndex[t * 3];
						AddTriangle(local[triangle[0]], local[triangle[1]], local[triangle[2]]);
					}
				}
			}
		}
	}

	// Layer n of a region of level L joins the face sampled every 2^(n - 1) voxels (its full-resolution side) to
	// the face sampled every 2^n voxels (its coarse side); layer 1 lies on the face itself, layer L meets the
	// regular cells.
	void TerrainBuilder::BuildTransitionLayer(int32 faceIndex, int32 layer)
	{
		const TerrainFace& face = kTerrainFace[faceIndex];
		int32 fine = 1 << (layer - 1);
		int32 cellCount = regionVoxels >> layer;

		for (int32 v = 0; v < cellCount; v++)
		{
			uint16 (*row)[kTransitionSlotCount] = transitionRow[v & 1];
			uint16 (*previousRow)[kTransitionSlotCount] = transitionRow[(v & 1) ^ 1];
			for (int32 u = 0; u < cellCount; u++)
			{
				uint16 *slot = row[u];
				for (int32 s = 0; s < kTransitionSlotCount; s++)
				{
					slot[s] = kNoTerrainVertex;
				}

				// Samples 0-8 of the full-resolution side, then the coarse corners 9-12 at the places of 0, 2, 6, 8.
				int32 sample[13][3];
				int32 distance[13];
				for (int32 n = 0; n < 13; n++)
				{
					static const int8 kCoarsePlace[4] = {0, 2, 6, 8};
					int32 place = (n < 9) ? n : kCoarsePlace[n - 9];
					sample[n][face.axis] = (face.far) ? regionVoxels : 0;
					sample[n][face.uAxis] = (2 * u + place % 3) * fine;
					sample[n][face.vAxis] = (2 * v + place / 3) * fine;
					distance[n] = (n < 9) ? GetDistance(sample[n]) : distance[place];
				}

				if ((vertexCount + 16 > kMaxTerrainVertexCount))
				{
					limitReached = true;
					return;
				}

				static const int8 kStoredSample[3] = {8, 7, 5};
				for (int32 s = 0; s < 3; s++)
				{
					if (distance[kStoredSample[s]] == 0)
					{
						slot[s] = (uint16) NewSampleVertex(sample[kStoredSample[s]], 0, layer - 1);
					}
				}

				if (distance[8] == 0)
				{
					slot[9] = (uint16) NewSampleVertex(sample[12], 0, layer);
				}

				static const int8 kCaseSample[9] = {0, 1, 2, 5, 8, 7, 6, 3, 4};
				uint32 caseIndex = 0;
				for (int32 bit = 0; bit < 9; bit++)
				{
					caseIndex |= (uint32) (distance[kCaseSample[bit]] < 0) << bit;
				}

				if ((caseIndex == 0) || (caseIndex == 511))
				{
					continue;
				}

				uint32 classCode = tables->transitionCellClass[caseIndex];
				const TransitionCellData& data = tables->transitionCellData[classCode & ~kTransitionClassInverted];
				if (triangleCount + data.GetTriangleCount() > kMaxTerrainTriangleCount)
				{
					limitReached = true;
					return;
				}

				uint32 available = ((v > 0) ? 2 : 0) | ((u > 0) ? 1 : 0);
				int32 local[kMaxTransitionCellVertexCount];
				for (int32 i = 0; i < data.GetVertexCount(); i++)
				{
					uint32 code = tables->transitionVertexData[caseIndex][i];
					int32 a = code & 15;
					int32 b = (code >> 4) & 15;
					int32 t = (distance[a] * kTerrainUnit) / (distance[a] - distance[b]);
					int32 index = kNoTerrainVertex;
					uint32 direction;
					uint32 s;
					bool coarse;

					if ((t & 255) != 0)
					{
						direction = code >> 12;
						s = (code >> 8) & 15;
						coarse = (b >= 9);
					}
					else
					{
						int32 n = (t == 0) ? a : b;
						uint32 corner = tables->transitionCornerData[n];
						direction = corner >> 4;
						s = corner & 15;
						coarse = (n >= 9);
						a = n;
					}

					if (direction == 8)
					{
						index = slot[s];
					}
					else if ((direction != 0) && (direction < 4) && ((direction & available) == direction))
					{
						index = ((direction & 2) ? previousRow : row)[u - (direction & 1)][s];
					}

					if (index == kNoTerrainVertex)
					{
						int32 surface = (coarse) ? layer : layer - 1;
						if ((t & 255) != 0)
						{
							// Coarse edges always span two full-resolution steps; full-resolution edges are
							// bisected as the finer neighbour's regular cells bisect them.
							index = NewEdgeVertex(sample[a], sample[b], distance[a], distance[b], t, (coarse) || (fine > 1), 0, surface);
							if (direction == 8)
							{
								slot[s] = (uint16) index;
							}
						}
						else
						{
							index = NewSampleVertex(sample[a], 0, surface);
						}
					}

					local[i] = index;
				}

				bool swap = ((classCode & kTransitionClassInverted) == face.windingFlag);
				for (int32 t = 0; t < data.GetTriangleCount(); t++)
				{
					const uint8 *triangle = &data.vertexIndex[t * 3];
					if (swap)
					{
						AddTriangle(local[triangle[0]], local[triangle[2]], local[triangle[1]]);
					}
					else
					{
						AddTriangle(local[triangle[0]], local[triangle[1]], local[triangle[2]]);
					}
				}

				transitionTriangleCount += data.GetTriangleCount();
			}
		}
	}

	// Regular vertices are kept inside the region (its far faces marked); above level 0 they are then pressed
	// away from the faces. Transition vertices are all kept.
	void TerrainBuilder::KeepVertices(void)
	{
		for (int32 a = 0; a < vertexCount; a++)
		{
			TerrainVertex& vertex = terrainVertex[a];
			if (!(vertex.vertexFlags & kTerrainVertexRegular))
			{
				vertex.vertexFlags |= kTerrainVertexKept;
				continue;
			}

			bool inside = true;
			for (int32 k = 0; k < 3; k++)
			{
				int32 c = vertex.position[k];
				inside &= ((c >= 0) && (c <= regionSize));
				if (c == regionSize)
				{
					vertex.vertexFlags |= (uint8) (1 << (kTerrainVertexFarShift + k));
				}
			}

			if (inside)
			{
				vertex.vertexFlags |= kTerrainVertexKept;
				for (int32 k = 0; (level != 0) && (k < 3); k++)
				{
					vertex.position[k] = MapCoordinate(vertex.position[k], level);
				}
			}
		}
	}

	// Level 0 smooths its normals from the faces of every triangle made, kept or not.
	void TerrainBuilder::CalculateFaceNormals(void)
	{
		for (int32 a = 0; a < triangleCount; a++)
		{
			const uint16 *index = terrainTriangle[a].index;
			const int32 *p0 = terrainVertex[index[0]].position;
			const int32 *p1 = terrainVertex[index[1]].position;
			const int32 *p2 = terrainVertex[index[2]].position;
			int64 e1[3] = {(int64) p1[0] - p0[0], (int64) p1[1] - p0[1], (int64) p1[2] - p0[2]};
			int64 e2[3] = {(int64) p2[0] - p0[0], (int64) p2[1] - p0[1], (int64) p2[2] - p0[2]};
			int64 n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
			if ((n[0] | n[1] | n[2]) == 0)
			{
				continue;
			}

			Vector3D normal = Normalize(Vector3D((float) n[0], (float) n[1], (float) n[2]));
			for (int32 k = 0; k < 3; k++)
			{
				terrainVertex[index[k]].normal += normal;
			}
		}

		for (int32 a = 0; a < vertexCount; a++)
		{
			Vector3D& normal = terrainVertex[a].normal;
			float m = SquaredMagnitude(normal);
			normal = (m > 0.0F) ? normal * InverseSqrt(m) : Vector3D(0.0F, 0.0F, 1.0F);
		}
	}

	// A triangle is kept when its corners are three different kept vertices that do not all lie on one far face
	// (the neighbouring region makes those). A triangle of zero area with three corners stays: dropping it would
	// open the mesh where its edges meet the triangles around it.
	bool KeepTriangle(const TerrainTriangle& triangle)
	{
		const uint16 *index = triangle.index;
		if ((index[0] == index[1]) || (index[1] == index[2]) || (index[2] == index[0]))
		{
			return (false);
		}

		uint8 f0 = terrainVertex[index[0]].vertexFlags;
		uint8 f1 = terrainVertex[index[1]].vertexFlags;
		uint8 f2 = terrainVertex[index[2]].vertexFlags;
		return ((f0 & f1 & f2 & kTerrainVertexKept) && (!(f0 & f1 & f2 & kTerrainVertexFarMask)));
	}

	uint8 GetColorByte(uint32 field)
	{
		return ((uint8) (field * 4 + (field >> 4)));
	}
}

bool TerrainMesh::Build(const Block *block, const Coordinates& cell, int32 level, GeometryLevel *geometryLevel, TerrainBuildInfo *info)
{
	const Coordinates& blockSize = block->GetBlockSize();
	if ((level < 0) || (level > kMaxTerrainLevel) || (!block->GetObject()))
	{
		return (false);
	}

	int32 regionVoxels = kVoxelCellSize << level;
	Coordinates min;
	Coordinates max;
	for (int32 k = 0; k < 3; k++)
	{
		if ((cell[k] < 0) || (cell[k] >= blockSize[k]))
		{
			return (false);
		}

		min[k] = cell[k] * kVoxelCellSize;
		max[k] = min[k] + regionVoxels - 1;
	}

	VoxelMap *distanceMap = block->OpenVoxelMap(kVoxelChannelDistance, min, max);
	VoxelMap *materialMap = block->OpenVoxelMap(kVoxelChannelMaterial, min, max);
	bool result = false;
	if ((distanceMap) && (materialMap))
	{
		// Reads stop one step before the region (at the block's start, at the region's first voxel) and one
		// voxel beyond it, within what the maps hold and the block has.
		int32 low[3];
		int32 high[3];
		const int32 *range = distanceMap->GetCellRange();
		for (int32 k = 0; k < 3; k++)
		{
			int32 mapLow = range[k * 2] * kVoxelCellSize - min[k];
			int32 mapHigh = range[k * 2 + 1] * kVoxelCellSize + kVoxelCellSize - 1 - min[k];
			low[k] = (cell[k] > 0) ? ((-(1 << level) > mapLow) ? -(1 << level) : mapLow) : 0;
			high[k] = (regionVoxels + 1 < mapHigh) ? regionVoxels + 1 : mapHigh;
		}

		TerrainBuilder builder(distanceMap, materialMap, low, high, level);
		builder.BuildRegularCells();
		for (int32 face = 0; face < 6; face++)
		{
			for (int32 layer = 1; (layer <= level) && (!builder.limitReached); layer++)
			{
				builder.BuildTransitionLayer(face, layer);
			}
		}

		builder.KeepVertices();
		if (level == 0)
		{
			builder.CalculateFaceNormals();
		}

		result = true;
		int32 outputVertexCount = 0;
		for (int32 a = 0; a < builder.vertexCount; a++)
		{
			TerrainVertex& vertex = terrainVertex[a];
			if (vertex.vertexFlags & kTerrainVertexKept)
			{
				vertex.outputIndex = (uint16) outputVertexCount++;
			}
		}

		int32 outputTriangleCount = 0;
		for (int32 a = 0; a < builder.triangleCount; a++)
		{
			outputTriangleCount += KeepTriangle(terrainTriangle[a]);
		}

		const ArrayDescriptor descriptor[4] =
		{
			{kArrayPosition, (uint32) outputVertexCount, 12, 3},
			{kArrayNormal, (uint32) outputVertexCount, 12, 3},
			{kArrayColor, (uint32) outputVertexCount, 4, 1},
			{kArrayTriangle, (uint32) outputTriangleCount, 6, 3}
		};

		if (!geometryLevel->AllocateStorage(outputVertexCount, 4, descriptor))
		{
			result = false;
		}
		else
		{
			float scale = block->GetObject()->GetVoxelScale() / (float) kTerrainUnit;
			Point3D *position = geometryLevel->GetArray<Point3D>(kArrayPosition);
			Vector3D *normal = geometryLevel->GetArray<Vector3D>(kArrayNormal);
			uint8 *color = geometryLevel->GetArray<uint8>(kArrayColor);
			for (int32 a = 0; a < builder.vertexCount; a++)
			{
				const TerrainVertex& vertex = terrainVertex[a];
				if (!(vertex.vertexFlags & kTerrainVertexKept))
				{
					continue;
				}

				for (int32 k = 0; k < 3; k++)
				{
					(*position)[k] = (float) (vertex.position[k] + cell[k] * kVoxelCellSize * kTerrainUnit) * scale;
				}

				*normal++ = vertex.normal;
				position++;
				color[0] = GetColorByte(vertex.material & 255);
				color[1] = GetColorByte((vertex.material >> 8) & 255);
				color[2] = GetColorByte((vertex.material >> 16) & 255);
				color[3] = 0;
				color += 4;
			}

			uint16 *triangle = geometryLevel->GetArray<uint16>(kArrayTriangle);
			for (int32 a = 0; a < builder.triangleCount; a++)
			{
				if (KeepTriangle(terrainTriangle[a]))
				{
					for (int32 k = 0; k < 3; k++)
					{
						*triangle++ = terrainVertex[terrainTriangle[a].index[k]].outputIndex;
					}
				}
			}

			if (info)
			{
				info->vertexCount = outputVertexCount;
				info->triangleCount = outputTriangleCount;
				info->transitionTriangleCount = builder.transitionTriangleCount;
				info->limitReached = builder.limitReached;
			}
		}
	}

	Block::ReleaseVoxelMap(materialMap);
	Block::ReleaseVoxelMap(distanceMap);
	return (result);
}
