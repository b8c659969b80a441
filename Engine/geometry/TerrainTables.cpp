#include "geometry/TerrainTables.h"
#include "core/Vector.h"

using namespace Kz;

namespace
{
	constexpr int32 kMaxCellSampleCount = 13;
	constexpr int32 kMaxCellEdgeCount = 16;
	constexpr int32 kMaxCellFaceCount = 11;
	constexpr int32 kMaxCellLoopCount = 8;

	struct CellEdge
	{
		int8		low;
		int8		high;
	};

	// A planar face of the cell, its samples in order around it, and its normal pointing out of the cell.
	struct CellFace
	{
		int32		count;
		int8		sample[5];
		Vector3D	normal;
	};

	// The shape of a cell as the loop search sees it. Samples at or above coarseStart are copies on the coarse
	// side of a transition cell: each takes the inside state of the sample valueSample names.
	struct CellShape
	{
		int32		sampleCount;
		int32		coarseStart;
		Point3D		position[kMaxCellSampleCount];
		int8		valueSample[kMaxCellSampleCount];
		int32		edgeCount;
		CellEdge	edge[kMaxCellEdgeCount];
		int32		faceCount;
		CellFace	face[kMaxCellFaceCount];
		int8		edgeIndex[kMaxCellSampleCount][kMaxCellSampleCount];

		void AddEdge(int32 a, int32 b)
		{
			int32 low = (a < b) ? a : b;
			int32 high = a + b - low;
			edge[edgeCount] = {(int8) low, (int8) high};
			edgeIndex[low][high] = (int8) edgeCount;
			edgeIndex[high][low] = (int8) edgeCount;
			edgeCount++;
		}

		void AddFace(int32 count, const int8 *sample, const Vector3D& normal)
		{
			CellFace& f = face[faceCount++];
			f.count = count;
			for (int32 a = 0; a < count; a++)
			{
				f.sample[a] = sample[a];
			}

			f.normal = normal;
		}

		Point3D GetEdgeMidpoint(int32 index) const
		{
			return (Point3D((position[edge[index].low] + position[edge[index].high]) * 0.5F));
		}
	};

	// The crossed edges of one case, listed loop by loop; each loop runs counter-clockwise about the surface's
	// normal, which points from the inside to the outside.
	struct CellLoops
	{
		int32		vertexCount;
		int8		vertexEdge[kMaxCellEdgeCount];
		int32		loopCount;
		int32		loopStart[kMaxCellLoopCount];
		int32		loopSize[kMaxCellLoopCount];
	};

	void InitializeShape(CellShape *shape)
	{
		shape->sampleCount = 0;
		shape->coarseStart = kMaxCellSampleCount;
		shape->edgeCount = 0;
		shape->faceCount = 0;
		for (auto& row : shape->edgeIndex)
		{
			for (int8& e : row)
			{
				e = -1;
			}
		}
	}

	void BuildRegularShape(CellShape *shape)
	{
		InitializeShape(shape);
		shape->sampleCount = 8;
		for (int32 c = 0; c < 8; c++)
		{
			shape->position[c].Set((float) (c & 1), (float) ((c >> 1) & 1), (float) ((c >> 2) & 1));
			shape->valueSample[c] = (int8) c;
		}

		for (int32 c = 0; c < 8; c++)
		{
			for (int32 axis = 0; axis < 3; axis++)
			{
				if (!(c & (1 << axis)))
				{
					shape->AddEdge(c, c | (1 << axis));
				}
			}
		}

		for (int32 axis = 0; axis < 3; axis++)
		{
			int32 u = (axis + 1) % 3;
			int32 v = (axis + 2) % 3;
			for (int32 side = 0; side < 2; side++)
			{
				static const int8 kCycle[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
				int8 sample[4];
				for (int32 a = 0; a < 4; a++)
				{
					sample[a] = (int8) ((side << axis) | (kCycle[a][0] << u) | (kCycle[a][1] << v));
				}

				Vector3D normal(0.0F, 0.0F, 0.0F);
				normal[axis] = (side != 0) ? 1.0F : -1.0F;
				shape->AddFace(4, sample, normal);
			}
		}
	}

	// The transition cell in its frame (U, V, inward depth): the full-resolution samples at depth 0, the coarse
	// corners at depth 1.
	void BuildTransitionShape(CellShape *shape)
	{
		InitializeShape(shape);
		shape->sampleCount = 13;
		shape->coarseStart = 9;
		for (int32 n = 0; n < 9; n++)
		{
			shape->position[n].Set((float) (n % 3), (float) (n / 3), 0.0F);
			shape->valueSample[n] = (int8) n;
		}

		static const int8 kCoarseSample[4] = {0, 2, 6, 8};
		for (int32 c = 0; c < 4; c++)
		{
			int32 n = kCoarseSample[c];
			shape->position[9 + c].Set((float) (n % 3), (float) (n / 3), 1.0F);
			shape->valueSample[9 + c] = (int8) n;
		}

		for (int32 n = 0; n < 9; n++)
		{
			if (n % 3 < 2)
			{
				shape->AddEdge(n, n + 1);
			}

			if (n / 3 < 2)
			{
				shape->AddEdge(n, n + 3);
			}
		}

		shape->AddEdge(9, 10);
		shape->AddEdge(9, 11);
		shape->AddEdge(10, 12);
		shape->AddEdge(11, 12);

		static const int8 kSquare[4][4] = {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}, {4, 5, 8, 7}};
		for (const int8 *square : kSquare)
		{
			shape->AddFace(4, square, Vector3D(0.0F, 0.0F, -1.0F));
		}

		static const int8 kCoarse[4] = {9, 10, 12, 11};
		shape->AddFace(4, kCoarse, Vector3D(0.0F, 0.0F, 1.0F));

		static const int8 kBottom[5] = {0, 1, 2, 10, 9};
		static const int8 kRight[5] = {2, 5, 8, 12, 10};
		static const int8 kTop[5] = {8, 7, 6, 11, 12};
		static const int8 kLeft[5] = {6, 3, 0, 9, 11};
		shape->AddFace(5, kBottom, Vector3D(0.0F, -1.0F, 0.0F));
		shape->AddFace(5, kRight, Vector3D(1.0F, 0.0F, 0.0F));
		shape->AddFace(5, kTop, Vector3D(0.0F, 1.0F, 0.0F));
		shape->AddFace(5, kLeft, Vector3D(-1.0F, 0.0F, 0.0F));
	}

	// Links the crossed edges a and b of a face by a segment that keeps the inside sample q on its right, seen
	// from outside the cell: followed from edge to edge, the segments then run counter-clockwise about the
	// surface's outward normal.
	bool LinkSegment(const CellShape& shape, const CellFace& face, int32 a, int32 b, int32 q, int8 *next)
	{
		Point3D pa = shape.GetEdgeMidpoint(a);
		Point3D pb = shape.GetEdgeMidpoint(b);
		if (Dot(face.normal, Cross(pb - pa, shape.position[q] - pa)) > 0.0F)
		{
			int32 t = a;
			a = b;
			b = t;
		}

		if (next[a] >= 0)
		{
			return (false);
		}

		next[a] = (int8) b;
		return (true);
	}

	// The loops of the surface on the cell's faces for the inside states of the samples. A face whose corners
	// alternate four times is cut so that its inside corners stay apart.
	bool FindLoops(const CellShape& shape, const bool *inside, CellLoops *loops)
	{
		int8 next[kMaxCellEdgeCount];
		for (int8& n : next)
		{
			n = -1;
		}

		for (int32 f = 0; f < shape.faceCount; f++)
		{
			const CellFace& face = shape.face[f];
			int32 crossEdge[5];
			int32 crossPlace[5];
			int32 crossCount = 0;
			int32 insideSample = -1;
			for (int32 a = 0; a < face.count; a++)
			{
				int32 s = face.sample[a];
				int32 t = face.sample[(a + 1) % face.count];
				if (inside[s])
				{
					insideSample = s;
				}

				if (inside[s] != inside[t])
				{
					int32 e = shape.edgeIndex[s][t];
					if (e < 0)
					{
						return (false);
					}

					crossEdge[crossCount] = e;
					crossPlace[crossCount] = a;
					crossCount++;
				}
			}

			if (crossCount == 2)
			{
				if (!LinkSegment(shape, face, crossEdge[0], crossEdge[1], insideSample, next))
				{
					return (false);
				}
			}
			else if (crossCount == 4)
			{
				// Each inside corner is cut off by a segment between its two crossed edges.
				for (int32 c = 0; c < 4; c++)
				{
					int32 corner = (crossPlace[c] + 1) % face.count;
					int32 s = face.sample[corner];
					if (inside[s])
					{
						if (!LinkSegment(shape, face, crossEdge[c], crossEdge[(c + 1) % 4], s, next))
						{
							return (false);
						}
					}
				}
			}
			else if (crossCount != 0)
			{
				return (false);
			}
		}

		bool visited[kMaxCellEdgeCount] = {};
		loops->vertexCount = 0;
		loops->loopCount = 0;
		for (int32 e = 0; e < shape.edgeCount; e++)
		{
			if ((next[e] < 0) || (visited[e]))
			{
				continue;
			}

			int32 start = loops->vertexCount;
			int32 v = e;
			do
			{
				if ((v < 0) || (visited[v]))
				{
					return (false);
				}

				visited[v] = true;
				loops->vertexEdge[loops->vertexCount++] = (int8) v;
				v = next[v];
			} while (v != e);

			int32 size = loops->vertexCount - start;
			if ((size < 3) || (loops->loopCount == kMaxCellLoopCount))
			{
				return (false);
			}

			loops->loopStart[loops->loopCount] = start;
			loops->loopSize[loops->loopCount] = size;
			loops->loopCount++;
		}

		// Every crossed edge must lie on exactly one loop.
		for (int32 e = 0; e < shape.edgeCount; e++)
		{
			bool crossed = (inside[shape.edge[e].low] != inside[shape.edge[e].high]);
			if (crossed != visited[e])
			{
				return (false);
			}
		}

		return (true);
	}

	float GetTriangleQuality(const Point3D& p0, const Point3D& p1, const Point3D& p2)
	{
		float area2 = Magnitude(Cross(p1 - p0, p2 - p0));
		float lengths = SquaredMagnitude(p1 - p0) + SquaredMagnitude(p2 - p1) + SquaredMagnitude(p0 - p2);
		return ((lengths > 0.0F) ? area2 / lengths : 0.0F);
	}

	// Whether a chord may join two crossed edges: not when both lie on one face of the cell, where the cell across
	// that face could draw the same chord and four triangles would meet on it.
	bool ChordAllowed(const CellShape& shape, int32 e1, int32 e2)
	{
		for (int32 f = 0; f < shape.faceCount; f++)
		{
			const CellFace& face = shape.face[f];
			int32 found = 0;
			for (int32 a = 0; a < face.count; a++)
			{
				int32 e = shape.edgeIndex[face.sample[a]][face.sample[(a + 1) % face.count]];
				found += ((e == e1) || (e == e2));
			}

			if (found == 2)
			{
				return (false);
			}
		}

		return (true);
	}

	// Triangulates one loop (vertex numbers first .. first + size - 1) with allowed chords only: a fan from the
	// corner whose worst triangle is the best shaped when some corner's fan has only allowed chords, otherwise
	// the best-shaped triangulation of any form. Returns the triangle count written, or -1 when there is none.
	int32 TriangulateLoop(const CellShape& shape, const CellLoops& loops, int32 first, int32 size, uint8 *index)
	{
		constexpr int32 kMaxLoop = kMaxCellEdgeCount;
		Point3D point[kMaxLoop];
		bool allowed[kMaxLoop][kMaxLoop];
		for (int32 a = 0; a < size; a++)
		{
			point[a] = shape.GetEdgeMidpoint(loops.vertexEdge[first + a]);
		}

		for (int32 a = 0; a < size; a++)
		{
			for (int32 b = 0; b < size; b++)
			{
				int32 gap = (b - a + size) % size;
				allowed[a][b] = (gap == 1) || (gap == size - 1) || ((a != b) && (ChordAllowed(shape, loops.vertexEdge[first + a], loops.vertexEdge[first + b])));
			}
		}

		int32 bestApex = -1;
		float bestQuality = -1.0F;
		for (int32 apex = 0; apex < size; apex++)
		{
			float quality = 2.0F;
			for (int32 a = 1; a < size - 1; a++)
			{
				int32 b = (apex + a) % size;
				int32 c = (apex + a + 1) % size;
				float q = (allowed[apex][b]) ? GetTriangleQuality(point[apex], point[b], point[c]) : -1.0F;
				quality = (q < quality) ? q : quality;
			}

			if ((quality >= 0.0F) && (quality > bestQuality + 1.0e-5F))
			{
				bestQuality = quality;
				bestApex = apex;
			}
		}

		if (bestApex >= 0)
		{
			for (int32 a = 1; a < size - 1; a++)
			{
				*index++ = (uint8) (first + bestApex);
				*index++ = (uint8) (first + (bestApex + a) % size);
				*index++ = (uint8) (first + (bestApex + a + 1) % size);
			}

			return (size - 2);
		}

		// best[i][j]: the worst triangle of the best triangulation of the loop's corners i .. j, closed by the
		// chord (i, j); negative when there is none.
		float best[kMaxLoop][kMaxLoop];
		int8 choice[kMaxLoop][kMaxLoop];
		for (int32 length = 2; length < size; length++)
		{
			for (int32 i = 0; i + length < size; i++)
			{
				int32 j = i + length;
				best[i][j] = -1.0F;
				if (!allowed[i][j])
				{
					continue;
				}

				for (int32 k = i + 1; k < j; k++)
				{
					float left = (k - i >= 2) ? best[i][k] : 2.0F;
					float right = (j - k >= 2) ? best[k][j] : 2.0F;
					float q = GetTriangleQuality(point[i], point[k], point[j]);
					q = (left < q) ? left : q;
					q = (right < q) ? right : q;
					if ((left >= 0.0F) && (right >= 0.0F) && (q > best[i][j] + 1.0e-5F))
					{
						best[i][j] = q;
						choice[i][j] = (int8) k;
					}
				}
			}
		}

		if (best[0][size - 1] < 0.0F)
		{
			return (-1);
		}

		int32 stack[kMaxLoop][2] = {{0, size - 1}};
		int32 depth = 1;
		int32 count = 0;
		while (depth > 0)
		{
			depth--;
			int32 i = stack[depth][0];
			int32 j = stack[depth][1];
			if (j - i < 2)
			{
				continue;
			}

			int32 k = choice[i][j];
			*index++ = (uint8) (first + i);
			*index++ = (uint8) (first + k);
			*index++ = (uint8) (first + j);
			count++;
			stack[depth][0] = i;
			stack[depth][1] = k;
			stack[depth + 1][0] = k;
			stack[depth + 1][1] = j;
			depth += 2;
		}

		return (count);
	}

	// A loop that is one run of full-resolution vertices (first .. first + fineCount - 1) followed by one run of
	// coarse vertices becomes a strip between the two runs, advancing along whichever run is behind. Returns -1
	// when a rung of the strip is not an allowed chord.
	int32 TriangulateStrip(const CellShape& shape, const CellLoops& loops, int32 first, int32 fineCount, int32 coarseCount, uint8 *index)
	{
		int32 m = fineCount - 1;
		int32 n = coarseCount - 1;
		int32 i = 0;
		int32 j = n;
		int32 count = 0;
		while ((i < m) || (j > 0))
		{
			int32 fine = first + i;
			int32 coarse = first + fineCount + j;
			bool advanceFine = ((i < m) && ((j == 0) || (i * n <= (n - j) * m)));
			int32 rungFine = (advanceFine) ? fine + 1 : fine;
			int32 rungCoarse = (advanceFine) ? coarse : coarse - 1;
			bool closing = ((rungFine == first + m) && (rungCoarse == first + fineCount));
			if ((!closing) && (!ChordAllowed(shape, loops.vertexEdge[rungFine], loops.vertexEdge[rungCoarse])))
			{
				return (-1);
			}

			*index++ = (uint8) fine;
			*index++ = (uint8) ((advanceFine) ? fine + 1 : coarse - 1);
			*index++ = (uint8) coarse;
			i += advanceFine;
			j -= !advanceFine;
			count++;
		}

		return (count);
	}

	// A corner map and whether it turns the cell over (a reflection, which reverses the winding).
	struct CellSymmetry
	{
		int8		sample[kMaxCellSampleCount];
		bool		reflect;
	};

	int32 BuildRotations(CellSymmetry *symmetry)
	{
		static const int8 kPermutation[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
		int32 count = 0;
		for (int32 p = 0; p < 6; p++)
		{
			bool odd = (p >= 3);
			for (int32 flip = 0; flip < 8; flip++)
			{
				bool flipOdd = (((flip & 1) + ((flip >> 1) & 1) + ((flip >> 2) & 1)) & 1) != 0;
				if (odd != flipOdd)
				{
					continue;
				}

				// Axis i of the result takes axis kPermutation[p][i] of the corner, mirrored when flip has bit i.
				for (int32 c = 0; c < 8; c++)
				{
					int32 d = 0;
					for (int32 i = 0; i < 3; i++)
					{
						int32 bit = (c >> kPermutation[p][i]) & 1;
						d |= (bit ^ ((flip >> i) & 1)) << i;
					}

					symmetry[count].sample[c] = (int8) d;
				}

				symmetry[count].reflect = false;
				count++;
			}
		}

		return (count);
	}

	int32 BuildSquareSymmetries(CellSymmetry *symmetry)
	{
		int32 count = 0;
		for (int32 reflect = 0; reflect < 2; reflect++)
		{
			for (int32 turn = 0; turn < 4; turn++)
			{
				CellSymmetry& s = symmetry[count++];
				s.reflect = (reflect != 0);
				for (int32 n = 0; n < 9; n++)
				{
					int32 a = n % 3;
					int32 b = n / 3;
					if (reflect)
					{
						a = 2 - a;
					}

					for (int32 t = 0; t < turn; t++)
					{
						int32 x = 2 - b;
						b = a;
						a = x;
					}

					s.sample[n] = (int8) (a + 3 * b);
				}

				// A coarse corner goes where its full-resolution twin goes.
				static const int8 kCoarseSample[4] = {0, 2, 6, 8};
				for (int32 c = 0; c < 4; c++)
				{
					int32 n = s.sample[kCoarseSample[c]];
					for (int32 d = 0; d < 4; d++)
					{
						if (kCoarseSample[d] == n)
						{
							s.sample[9 + c] = (int8) (9 + d);
						}
					}
				}
			}
		}

		return (count);
	}

	uint16 GetRegularVertexCode(const CellEdge& edge)
	{
		int32 high = edge.high;
		int32 axis = ((edge.high ^ edge.low) == 1) ? 0 : (((edge.high ^ edge.low) == 2) ? 1 : 2);
		int32 direction = 0;
		for (int32 j = 0; j < 3; j++)
		{
			if (!((high >> j) & 1))
			{
				direction |= 1 << j;
			}
		}

		if (direction == 0)
		{
			direction = 8;
		}

		return ((uint16) ((direction << 12) | ((axis + 1) << 8) | (edge.low << 4) | high));
	}

	// The owner of a place in the transition grid (offsets a, b): a place on the first column or row belongs to
	// the previous cell along U or V, where it lies on the last column or row.
	int32 GetTransitionOwner(int32 *a, int32 *b)
	{
		int32 direction = 0;
		if (*a == 0)
		{
			direction |= 1;
			*a = 2;
		}

		if (*b == 0)
		{
			direction |= 2;
			*b = 2;
		}

		return ((direction != 0) ? direction : 8);
	}

	uint16 GetTransitionVertexCode(const CellEdge& edge)
	{
		int32 slot = 0;
		int32 direction = 4;
		if (edge.low >= 9)
		{
			// Coarse edges: the last row's edge is slot 3, the last column's slot 4.
			static const uint8 kCoarseCode[4][3] = {{9, 10, 0x23}, {9, 11, 0x14}, {10, 12, 0x84}, {11, 12, 0x83}};
			for (const uint8 *code : kCoarseCode)
			{
				if ((code[0] == edge.low) && (code[1] == edge.high))
				{
					direction = code[2] >> 4;
					slot = code[2] & 15;
				}
			}
		}
		else if ((edge.low != 4) && (edge.high != 4))
		{
			int32 a0 = edge.low % 3;
			int32 b0 = edge.low / 3;
			int32 a1 = edge.high % 3;
			int32 b1 = edge.high / 3;
			direction = 0;
			if ((a0 == 0) && (a1 == 0))
			{
				direction |= 1;
				a0 = a1 = 2;
			}

			if ((b0 == 0) && (b1 == 0))
			{
				direction |= 2;
				b0 = b1 = 2;
			}

			if (direction == 0)
			{
				direction = 8;
			}

			// The last row's two edges are slots 5 and 6, the last column's slots 7 and 8.
			slot = (b0 == b1) ? 5 + a0 : 7 + b0;
		}

		return ((uint16) ((direction << 12) | (slot << 8) | (edge.low << 4) | edge.high));
	}

	void FillClasses(const CellShape& shape, int32 caseCount, const int8 *caseBitSample, const CellSymmetry *symmetry, int32 symmetryCount, bool transition, TerrainTables *tables)
	{
		uint8 *cellClass = (transition) ? tables->transitionCellClass : tables->regularCellClass;
		int32 *classCount = (transition) ? &tables->transitionClassCount : &tables->regularClassCount;
		bool assigned[512] = {};
		*classCount = 0;

		for (int32 caseIndex = 0; caseIndex < caseCount; caseIndex++)
		{
			if (assigned[caseIndex])
			{
				continue;
			}

			bool inside[kMaxCellSampleCount];
			for (int32 n = 0; n < shape.sampleCount; n++)
			{
				int32 s = shape.valueSample[n];
				int32 bit = 0;
				while (caseBitSample[bit] != s)
				{
					bit++;
				}

				inside[n] = ((caseIndex >> bit) & 1) != 0;
			}

			CellLoops loops;
			bool found = FindLoops(shape, inside, &loops);

			// Loops that join a run of full-resolution vertices to a run of coarse ones start at the first
			// full-resolution vertex and become strips.
			uint8 index[kMaxRegularCellTriangleCount * 3];
			int32 triangleCount = 0;
			for (int32 l = 0; (found) && (l < loops.loopCount); l++)
			{
				int32 first = loops.loopStart[l];
				int32 size = loops.loopSize[l];
				int8 *edge = &loops.vertexEdge[first];
				int32 fineCount = 0;
				int32 runCount = 0;
				for (int32 a = 0; a < size; a++)
				{
					bool coarse = (shape.edge[edge[a]].low >= shape.coarseStart);
					bool previousCoarse = (shape.edge[edge[(a + size - 1) % size]].low >= shape.coarseStart);
					fineCount += (!coarse);
					runCount += (coarse != previousCoarse);
				}

				int32 count = -1;
				if ((transition) && (runCount == 2))
				{
					int32 start = 0;
					while ((shape.edge[edge[start]].low >= shape.coarseStart) || (shape.edge[edge[(start + size - 1) % size]].low < shape.coarseStart))
					{
						start++;
					}

					int8 rotated[kMaxCellEdgeCount];
					for (int32 a = 0; a < size; a++)
					{
						rotated[a] = edge[(start + a) % size];
					}

					for (int32 a = 0; a < size; a++)
					{
						edge[a] = rotated[a];
					}

					count = TriangulateStrip(shape, loops, first, fineCount, size - fineCount, &index[triangleCount * 3]);
				}

				if (count < 0)
				{
					count = TriangulateLoop(shape, loops, first, size, &index[triangleCount * 3]);
				}

				found &= (count >= 0);
				triangleCount += (count > 0) ? count : 0;
			}

			int32 maxTriangleCount = (transition) ? kMaxTransitionCellTriangleCount : kMaxRegularCellTriangleCount;
			int32 maxClassCount = (transition) ? kMaxTransitionCellClassCount : kMaxRegularCellClassCount;
			if ((!found) || (triangleCount > maxTriangleCount) || (*classCount == maxClassCount))
			{
				// The tests check that every case is classed; a case left out here has no triangles.
				continue;
			}

			int32 classIndex = (*classCount)++;
			uint8 counts = (uint8) ((loops.vertexCount << 4) | triangleCount);
			if (transition)
			{
				TransitionCellData& data = tables->transitionCellData[classIndex];
				data.geometryCounts = counts;
				for (int32 a = 0; a < triangleCount * 3; a++)
				{
					data.vertexIndex[a] = index[a];
				}
			}
			else
			{
				RegularCellData& data = tables->regularCellData[classIndex];
				data.geometryCounts = counts;
				for (int32 a = 0; a < triangleCount * 3; a++)
				{
					data.vertexIndex[a] = index[a];
				}
			}

			// Every image of the case under a symmetry is in the class, with the class's vertices carried over.
			for (int32 s = 0; s < symmetryCount; s++)
			{
				const CellSymmetry& sym = symmetry[s];
				int32 image = 0;
				for (int32 bit = 0; (1 << bit) < caseCount; bit++)
				{
					if ((caseIndex >> bit) & 1)
					{
						int32 target = sym.sample[(int32) caseBitSample[bit]];
						int32 targetBit = 0;
						while (caseBitSample[targetBit] != target)
						{
							targetBit++;
						}

						image |= 1 << targetBit;
					}
				}

				if (assigned[image])
				{
					continue;
				}

				assigned[image] = true;
				cellClass[image] = (uint8) (classIndex | ((sym.reflect) ? kTransitionClassInverted : 0));
				uint16 *vertexData = (transition) ? tables->transitionVertexData[image] : tables->regularVertexData[image];
				for (int32 a = 0; a < loops.vertexCount; a++)
				{
					const CellEdge& e = shape.edge[loops.vertexEdge[a]];
					CellEdge mapped = {sym.sample[e.low], sym.sample[e.high]};
					if (mapped.low > mapped.high)
					{
						mapped = {mapped.high, mapped.low};
					}

					vertexData[a] = (transition) ? GetTransitionVertexCode(mapped) : GetRegularVertexCode(mapped);
				}
			}
		}
	}

	void FillCornerData(TerrainTables *tables)
	{
		for (int32 n = 0; n < 13; n++)
		{
			if (n == 4)
			{
				// The centre sample belongs to no neighbour and is never kept.
				tables->transitionCornerData[n] = 0x40;
				continue;
			}

			static const int8 kCoarseSample[4] = {0, 2, 6, 8};
			int32 s = (n < 9) ? n : kCoarseSample[n - 9];
			int32 a = s % 3;
			int32 b = s / 3;
			int32 direction = GetTransitionOwner(&a, &b);
			int32 slot = (n >= 9) ? 9 : ((a == 2) ? ((b == 2) ? 0 : 2) : 1);
			tables->transitionCornerData[n] = (uint8) ((direction << 4) | slot);
		}
	}

	void BuildTables(TerrainTables *tables)
	{
		*tables = {};

		CellShape shape;
		CellSymmetry symmetry[24];

		static const int8 kRegularCaseBit[8] = {0, 1, 2, 3, 4, 5, 6, 7};
		BuildRegularShape(&shape);
		int32 count = BuildRotations(symmetry);
		FillClasses(shape, 256, kRegularCaseBit, symmetry, count, false, tables);

		static const int8 kTransitionCaseBit[9] = {0, 1, 2, 5, 8, 7, 6, 3, 4};
		BuildTransitionShape(&shape);
		count = BuildSquareSymmetries(symmetry);
		FillClasses(shape, 512, kTransitionCaseBit, symmetry, count, true, tables);

		FillCornerData(tables);
	}
}

const TerrainTables& TerrainTables::Get(void)
{
	static TerrainTables *tables = []()
	{
		static TerrainTables storage;
		BuildTables(&storage);
		return (&storage);
	}();

	return (*tables);
}
