#include "core/Triangulation.h"
#include "core/Clipping.h"
#include "core/MathQueries.h"
#include "core/PolygonTools.h"

using namespace Kz;
using namespace Kz::PolygonTools;

namespace
{
	// Corners and containment are judged on unit vectors with this slack, so that a vertex touching an ear
	// blocks it and an almost straight corner is not clipped.
	constexpr float kEarTolerance = 0.0005F;

	// Points closer than this (squared) are the same point: duplicates never block an ear.
	constexpr float kDuplicateSquaredDistance = 1.0e-6F;

	// A bridge may not come this close (in segment parameters) to crossing a contour edge.
	constexpr float kCrossingTolerance = 0.0005F;

	// The diagonal of a four-vertex window is switched only when the other is clearly better shaped.
	constexpr float kDiagonalBias = 1.125F;

	constexpr int32 kMaxIndexCount = 65536;

	// A shared index that names no result position.
	constexpr uint16 kNoPosition = 0xFFFF;

	void SetTriangle(Triangle *triangle, int32 i, int32 j, int32 k)
	{
		triangle->index[0] = uint16(i);
		triangle->index[1] = uint16(j);
		triangle->index[2] = uint16(k);
	}

	// How far from a straight line a triangle side bends at its corners, seen along a side direction u.
	float GetCornerMeasure(const Vector3D& u, const Point3D& x, const Point3D& y, const Point3D& z)
	{
		return (std::fabs(Dot(u, Normalize(y - x) - Normalize(z - y))));
	}

	// For the window c, p, a, b: true when clipping a (cutting p-b) is preferred over clipping p (cutting c-a).
	bool PreferFirstCut(const Point3D& c, const Point3D& p, const Point3D& a, const Point3D& b)
	{
		Vector3D u1 = Normalize(b - a);
		Vector3D u2 = Normalize(c - p);
		float m1 = Fmax(GetCornerMeasure(u1, a, p, b), GetCornerMeasure(u2, p, b, c));
		float m2 = Fmax(GetCornerMeasure(u1, a, c, b), GetCornerMeasure(u2, p, a, c));
		return (m1 < kDiagonalBias * m2);
	}

	// Ear clipping state: a flag per vertex, stepping cyclically over the active ones.
	class EarClipper
	{
		private:

			int32				vertexCount;
			const Point3D		*vertex;
			const Vector3D&		normal;
			uint8				*active;

			bool EmptyEar(int32 p, int32 a, int32 b) const;

		public:

			EarClipper(int32 count, const Point3D *polygon, const Vector3D& polygonNormal, uint8 *flags) : normal(polygonNormal)
			{
				vertexCount = count;
				vertex = polygon;
				active = flags;
				for (int32 i = 0; i < count; i++)
				{
					active[i] = 1;
				}
			}

			int32 Next(int32 i) const
			{
				do
				{
					i = (i + 1 < vertexCount) ? i + 1 : 0;
				} while (!active[i]);

				return (i);
			}

			int32 Previous(int32 i) const
			{
				do
				{
					i = (i > 0) ? i - 1 : vertexCount - 1;
				} while (!active[i]);

				return (i);
			}

			void Deactivate(int32 i)
			{
				active[i] = 0;
			}

			bool ValidEar(int32 p, int32 a, int32 b) const;
	};

	bool EarClipper::EmptyEar(int32 p, int32 a, int32 b) const
	{
		const Point3D *corner[3] = {&vertex[p], &vertex[a], &vertex[b]};
		Vector3D inward[3];
		for (int32 k = 0; k < 3; k++)
		{
			inward[k] = Cross(normal, Normalize(*corner[(k + 1) % 3] - *corner[k]));
		}

		for (int32 i = 0; i < vertexCount; i++)
		{
			if ((!active[i]) || (i == p) || (i == a) || (i == b))
			{
				continue;
			}

			const Point3D& v = vertex[i];
			bool duplicate = false;
			for (int32 k = 0; k < 3; k++)
			{
				duplicate |= (SquaredMagnitude(v - *corner[k]) < kDuplicateSquaredDistance);
			}

			if (duplicate)
			{
				continue;
			}

			bool inside = true;
			for (int32 k = 0; k < 3; k++)
			{
				inside &= (Dot(Normalize(v - *corner[k]), inward[k]) > -kEarTolerance);
			}

			if (inside)
			{
				return (false);
			}
		}

		return (true);
	}

	bool EarClipper::ValidEar(int32 p, int32 a, int32 b) const
	{
		const Point3D& pp = vertex[p];
		const Point3D& pa = vertex[a];
		const Point3D& pb = vertex[b];

		Vector3D m = Cross(normal, Normalize(pp - pb));
		if (!(Dot(Normalize(pa - pb), m) > kEarTolerance))
		{
			return (false);
		}

		return (EmptyEar(p, a, b));
	}

	// The contours of a polygon with holes while the holes are bridged into the first one, last hole first.
	class ContourSet
	{
		private:

			const Point3D		*vertex;
			const Vector3D&		normal;

			int32				contourCount;
			int32				*count;
			const uint16		**list;

		public:

			ContourSet(const Point3D *shared, const Vector3D& polygonNormal, int32 contours, int32 *counts, const uint16 **lists) : normal(polygonNormal)
			{
				vertex = shared;
				contourCount = contours;
				count = counts;
				list = lists;
			}

			int32 GetContourCount(void) const
			{
				return (contourCount);
			}

			bool SegmentCrosses(int32 s, int32 t) const;
			bool FindBridge(int32 *holeEdge, int32 *outerEdge) const;
			void Merge(int32 holeEdge, int32 outerEdge, uint16 *merged, Triangle *bridge);
			void DropLastContour(void);
	};

	// The segment between two shared vertices crosses an edge of some contour that does not share a vertex with it.
	bool ContourSet::SegmentCrosses(int32 s, int32 t) const
	{
		const Point3D& ps = vertex[s];
		Vector3D ds = vertex[t] - ps;

		for (int32 c = 0; c < contourCount; c++)
		{
			const uint16 *index = list[c];
			int32 n = count[c];
			int32 a = index[n - 1];
			for (int32 i = 0; i < n; a = index[i], i++)
			{
				int32 b = index[i];
				if ((a == s) || (a == t) || (b == s) || (b == t))
				{
					continue;
				}

				float x, y;
				if (!Math::CalculateNearestParameters(ps, ds, vertex[a], vertex[b] - vertex[a], &x, &y))
				{
					continue;
				}

				if ((x > -kCrossingTolerance) && (x < 1.0F + kCrossingTolerance) && (y > -kCrossingTolerance) && (y < 1.0F + kCrossingTolerance))
				{
					return (true);
				}
			}
		}

		return (false);
	}

	// The bridge joins an edge hp-hc of the last contour (the hole) to an edge op-oc of the first: the quadrilateral
	// hp, hc, op, oc must be convex and its sides hc-op and hp-oc must cross no contour. The first hole edge with any
	// such outer edge wins, with the outer edge whose op lies nearest to hp.
	bool ContourSet::FindBridge(int32 *holeEdge, int32 *outerEdge) const
	{
		const uint16 *hole = list[contourCount - 1];
		int32 holeCount = count[contourCount - 1];
		const uint16 *outer = list[0];
		int32 outerCount = count[0];

		int32 hp = hole[holeCount - 1];
		for (int32 i = 0; i < holeCount; hp = hole[i], i++)
		{
			int32 hc = hole[i];
			int32 best = -1;
			float bestDistance = 0.0F;

			int32 op = outer[outerCount - 1];
			for (int32 j = 0; j < outerCount; op = outer[j], j++)
			{
				int32 oc = outer[j];
				Point3D quad[4] = {vertex[hp], vertex[hc], vertex[op], vertex[oc]};
				if ((!Math::ConvexPolygon(4, quad, normal)) || (SegmentCrosses(hc, op)) || (SegmentCrosses(hp, oc)))
				{
					continue;
				}

				float distance = SquaredMagnitude(vertex[hp] - vertex[op]);
				if ((best < 0) || (distance < bestDistance))
				{
					best = j;
					bestDistance = distance;
				}
			}

			if (best >= 0)
			{
				*holeEdge = i;
				*outerEdge = best;
				return (true);
			}
		}

		return (false);
	}

	// Writes the two bridge triangles (with shared indices) and the merged contour: the hole from hc around to hp,
	// then the outer contour from oc around to op. The merged contour replaces the first; the hole is removed.
	void ContourSet::Merge(int32 holeEdge, int32 outerEdge, uint16 *merged, Triangle *bridge)
	{
		const uint16 *hole = list[contourCount - 1];
		int32 holeCount = count[contourCount - 1];
		const uint16 *outer = list[0];
		int32 outerCount = count[0];

		int32 hc = hole[holeEdge];
		int32 hp = hole[(holeEdge + holeCount - 1) % holeCount];
		int32 oc = outer[outerEdge];
		int32 op = outer[(outerEdge + outerCount - 1) % outerCount];

		if (PreferFirstCut(vertex[oc], vertex[op], vertex[hc], vertex[hp]))
		{
			SetTriangle(&bridge[0], hp, hc, op);
			SetTriangle(&bridge[1], op, oc, hp);
		}
		else
		{
			SetTriangle(&bridge[0], hp, hc, oc);
			SetTriangle(&bridge[1], op, oc, hc);
		}

		int32 n = 0;
		for (int32 i = 0; i < holeCount; i++)
		{
			merged[n++] = hole[(holeEdge + i) % holeCount];
		}

		for (int32 j = 0; j < outerCount; j++)
		{
			merged[n++] = outer[(outerEdge + j) % outerCount];
		}

		list[0] = merged;
		count[0] = n;

		// An emptied slot marks a hole that was bridged; a dropped one keeps its count.
		count[contourCount - 1] = 0;
		contourCount--;
	}

	void ContourSet::DropLastContour(void)
	{
		contourCount--;
	}

	// Copies the vertices of a contour to the result in list order and records where each shared index went
	// (and, when asked, which shared index each position holds).
	int32 CopyContour(const uint16 *index, int32 count, const Point3D *vertex, Point3D *resultVertex, uint16 *resultIndex, int32 position, uint16 *positionMap)
	{
		for (int32 i = 0; i < count; i++)
		{
			resultVertex[position] = vertex[index[i]];
			if (resultIndex)
			{
				resultIndex[position] = index[i];
			}

			positionMap[index[i]] = uint16(position);
			position++;
		}

		return (position);
	}

	// Checks the contours (at least three vertices each, all indices within 16 bits) and measures them.
	bool MeasureContours(int32 contourCount, const int32 *contourVertexCount, const uint16 *const *contourVertexIndex, int32 *total, int32 *maxIndex)
	{
		*total = 0;
		*maxIndex = 0;
		for (int32 c = 0; c < contourCount; c++)
		{
			int32 n = contourVertexCount[c];
			if (n < 3)
			{
				return (false);
			}

			*total += n;
			for (int32 i = 0; i < n; i++)
			{
				*maxIndex = (contourVertexIndex[c][i] > *maxIndex) ? contourVertexIndex[c][i] : *maxIndex;
			}
		}

		return ((contourCount > 0) && (*total <= kMaxIndexCount));
	}

	// Writes the vertices of the merged contour, then those of any hole left out (so that every position the
	// caller sized for is written), and turns the shared indices of the triangles written so far into positions.
	bool WriteContourVertices(int32 contourCount, const int32 *counts, const uint16 *const *lists, const Point3D *vertex, int32 maxIndex, Point3D *resultVertex, uint16 *resultIndex, Triangle *triangle, int32 triangleCount)
	{
		ScratchBlock<uint16> positionMap(maxIndex + 1);
		if (!positionMap)
		{
			return (false);
		}

		for (int32 i = 0; i <= maxIndex; i++)
		{
			positionMap[i] = kNoPosition;
		}

		int32 position = CopyContour(lists[0], counts[0], vertex, resultVertex, resultIndex, 0, positionMap);
		for (int32 c = 1; c < contourCount; c++)
		{
			if (counts[c] > 0)
			{
				position = CopyContour(lists[c], counts[c], vertex, resultVertex, resultIndex, position, positionMap);
			}
		}

		for (int32 t = 0; t < triangleCount; t++)
		{
			for (int32 k = 0; k < 3; k++)
			{
				uint16& index = triangle[t].index[k];
				if ((index <= maxIndex) && (positionMap[index] != kNoPosition))
				{
					index = positionMap[index];
				}
			}
		}

		return (true);
	}

	// The contour triangulation; resultIndex, when given, receives the shared index that each result position holds.
	int32 TriangulateContours(int32 contourCount, const int32 *contourVertexCount, const uint16 *const *contourVertexIndex, const Point3D *vertex, const Vector3D& normal, Point3D *resultVertex, uint16 *resultIndex, Triangle *triangle, int32 triangleCount)
	{
		int32 total, maxIndex;
		if (!MeasureContours(contourCount, contourVertexCount, contourVertexIndex, &total, &maxIndex))
		{
			return (triangleCount);
		}

		ScratchBlock<int32> counts(contourCount);
		ScratchBlock<const uint16 *> lists(contourCount);
		ScratchBlock<uint16> merged(total * 2);
		if ((!counts) || (!lists) || (!merged))
		{
			return (triangleCount);
		}

		for (int32 c = 0; c < contourCount; c++)
		{
			counts[c] = contourVertexCount[c];
			lists[c] = contourVertexIndex[c];
		}

		// The bridge triangles hold shared indices until the result positions are known.
		ContourSet contours(vertex, normal, contourCount, counts, lists);
		uint16 *mergeBuffer = merged;
		while (contours.GetContourCount() > 1)
		{
			int32 holeEdge, outerEdge;
			if (contours.FindBridge(&holeEdge, &outerEdge))
			{
				contours.Merge(holeEdge, outerEdge, mergeBuffer, &triangle[triangleCount]);
				triangleCount += 2;
				mergeBuffer = (mergeBuffer == merged) ? merged + total : merged;
			}
			else
			{
				contours.DropLastContour();
			}
		}

		if (!WriteContourVertices(contourCount, counts, lists, vertex, maxIndex, resultVertex, resultIndex, triangle, triangleCount))
		{
			return (triangleCount);
		}

		return (triangleCount + Math::TriangulatePolygon(counts[0], resultVertex, normal, triangle + triangleCount, 0));
	}

	void SetTaggedVertex(TaggedVertex *record, const Point3D& position, int32 counter, int32 edgeIndex)
	{
		record->position = position;
		record->counter = counter;
		record->edgeIndex = edgeIndex;
		record->flag = 1;
	}

	// The subtraction's output, bounded by the room the caller was told to give it.
	struct SubtractionOutput
	{
		int32		capacity;
		int32		vertexCount;
		int32		triangleCount;
		Point3D		*vertex;
		Triangle	*triangle;
	};

	// Gathers one piece of p outside q: from an entry record along the overlap's boundary to the first record
	// that a cutting plane made or touched (the exit), then along p from the end of the exit edge up to the start
	// of the entry edge. Returns its vertex count.
	int32 GatherPiece(const TaggedVertex *overlap, int32 overlapCount, int32 entry, const Point3D *p, int32 countP, Point3D *piece)
	{
		int32 n = 0;
		piece[n++] = overlap[entry].position;

		int32 exit = entry;
		for (int32 k = 1; k <= overlapCount; k++)
		{
			exit = (entry + k) % overlapCount;
			piece[n++] = overlap[exit].position;
			if (overlap[exit].flag != 0)
			{
				break;
			}
		}

		int32 start = overlap[entry].edgeIndex;
		int32 i = overlap[exit].edgeIndex;
		do
		{
			// A corner of p that the boundary already reached replaces the point instead of repeating it.
			if (SquaredMagnitude(p[i] - piece[n - 1]) < kDuplicateSquaredDistance)
			{
				piece[n - 1] = p[i];
			}
			else
			{
				piece[n++] = p[i];
			}

			i = (i + 1 < countP) ? i + 1 : 0;
		} while (i != start);

		if ((n > 1) && (SquaredMagnitude(piece[n - 1] - piece[0]) < kDuplicateSquaredDistance))
		{
			n--;
		}

		return (n);
	}

	// Removes the points of a piece where its boundary turns straight back on itself (within the plane tolerance)
	// or repeats a point: a cut that passes within the tolerance of a corner of p leaves such a spike, which would
	// give a clockwise triangle. Returns the new count.
	int32 RemoveSpikes(Point3D *piece, int32 count, const Vector3D& normal)
	{
		int32 i = 0;
		int32 unchanged = 0;
		while ((count > 2) && (unchanged < count))
		{
			const Point3D& a = piece[(i + count - 1) % count];
			const Point3D& b = piece[i];
			const Point3D& c = piece[(i + 1) % count];
			Vector3D u = b - a;
			Vector3D v = c - b;

			float height = std::fabs(Dot(normal, Cross(u, v))) * InverseSqrt(Fmax(SquaredMagnitude(u), SquaredMagnitude(v)));
			bool repeat = (SquaredMagnitude(u) < kDuplicateSquaredDistance);
			bool reverse = (Dot(u, v) < 0.0F) && (height <= kPlaneTolerance);
			if (!repeat && !reverse)
			{
				i = (i + 1) % count;
				unchanged++;
				continue;
			}

			for (int32 k = i + 1; k < count; k++)
			{
				piece[k - 1] = piece[k];
			}

			count--;
			i = (i > 0) ? i - 1 : count - 1;
			unchanged = 0;
		}

		return (count);
	}

	// Triangulates each piece of p outside the overlap and appends it to the output. False when the output would
	// overflow, when a piece runs clockwise or the pieces do not add up to the area of p outside the overlap (wrong
	// tags), or when a piece cannot be triangulated whole.
	bool WritePieces(const TaggedVertex *overlap, int32 overlapCount, const Point3D *p, int32 countP, const Vector3D& normal, float restArea, float areaTolerance, SubtractionOutput *output)
	{
		ScratchBlock<Point3D> piece(overlapCount + countP + 1);
		if (!piece)
		{
			return (false);
		}

		float area = 0.0F;
		for (int32 r = 0; r < overlapCount; r++)
		{
			if (overlap[r].counter <= 0)
			{
				continue;
			}

			int32 n = RemoveSpikes(piece, GatherPiece(overlap, overlapCount, r, p, countP, piece), normal);
			if (n < 3)
			{
				// A sliver with no area: nothing to cover.
				continue;
			}

			if ((output->vertexCount + n > output->capacity) || (output->triangleCount + n - 2 > output->capacity))
			{
				return (false);
			}

			int32 base = output->vertexCount;
			for (int32 i = 0; i < n; i++)
			{
				output->vertex[base + i] = piece[i];
			}

			float pieceArea = Math::GetPolygonArea(n, piece, normal);
			if (pieceArea < -kPlaneTolerance * kPlaneTolerance)
			{
				return (false);
			}

			if (Math::TriangulatePolygon(n, piece, normal, output->triangle + output->triangleCount, base) != n - 2)
			{
				return (false);
			}

			area += pieceArea;
			output->vertexCount += n;
			output->triangleCount += n - 2;
		}

		return (std::fabs(area - restArea) <= areaTolerance);
	}

	// Tags the overlap from its geometry. An edge of the overlap that lies along an edge line of p came from a
	// cut; the others are pieces of q's boundary. A run of q's boundary starts with an entry and ends with an exit,
	// each on the edge of p that the cut beside it lies along.
	void TagOverlapByGeometry(TaggedVertex *overlap, int32 overlapCount, const Point3D *p, int32 countP, const Vector3D& normal)
	{
		constexpr int32 kAlongQ = -1;

		// Reuse the counters as scratch: the edge of p that each overlap edge (from record r) lies along.
		for (int32 r = 0; r < overlapCount; r++)
		{
			const Point3D& a = overlap[r].position;
			const Point3D& b = overlap[(r + 1) % overlapCount].position;

			int32 along = kAlongQ;
			float nearest = kPlaneTolerance;
			int32 j = countP - 1;
			for (int32 i = 0; i < countP; j = i, i++)
			{
				Vector4D plane = GetEdgePlane(p[j], p[i], normal);
				float d = Fmax(std::fabs(Dot(plane, a)), std::fabs(Dot(plane, b)));
				if (d <= nearest)
				{
					along = i;
					nearest = d;
				}
			}

			overlap[r].counter = along;
		}

		int32 previous = overlap[overlapCount - 1].counter;
		for (int32 r = 0; r < overlapCount; r++)
		{
			int32 next = overlap[r].counter;
			TaggedVertex& record = overlap[r];

			record.flag = ((previous != kAlongQ) || (next != kAlongQ)) ? 1 : 0;
			record.edgeIndex = (next != kAlongQ) ? next : previous;
			if ((previous != kAlongQ) && (next == kAlongQ))
			{
				record.counter = 1;
				record.edgeIndex = previous;
			}
			else
			{
				record.counter = ((previous == kAlongQ) && (next != kAlongQ)) ? -1 : 0;
			}

			previous = next;
		}
	}

	// Joins the hole q to p along a slit between the nearest pair of vertices that see each other, and ear-clips
	// the one contour that runs around p from o back to o, then around q from h back to h. The ear test passes
	// over the doubled slit ends as duplicates. shared holds p's vertices followed by q's.
	bool SubtractHoleAlongSlit(const Point3D *shared, int32 countP, int32 countQ, const uint16 *index, const Vector3D& normal, SubtractionOutput *output)
	{
		int32 counts[2] = {countP, countQ};
		const uint16 *lists[2] = {index, index + countP};
		ContourSet contours(shared, normal, 2, counts, lists);

		int32 bestP = -1;
		int32 bestQ = -1;
		float bestDistance = 0.0F;
		for (int32 o = 0; o < countP; o++)
		{
			for (int32 h = 0; h < countQ; h++)
			{
				float distance = SquaredMagnitude(shared[o] - shared[countP + h]);
				if (((bestP < 0) || (distance < bestDistance)) && (!contours.SegmentCrosses(o, countP + h)))
				{
					bestP = o;
					bestQ = h;
					bestDistance = distance;
				}
			}
		}

		int32 count = countP + countQ + 2;
		if ((bestP < 0) || (count > output->capacity))
		{
			return (false);
		}

		ScratchBlock<Point3D> contour(count);
		if (!contour)
		{
			return (false);
		}

		int32 n = 0;
		for (int32 i = 0; i <= countP; i++)
		{
			contour[n++] = shared[(bestP + i) % countP];
		}

		for (int32 i = 0; i <= countQ; i++)
		{
			contour[n++] = shared[countP + (bestQ + i) % countQ];
		}

		int32 triangleCount = Math::TriangulatePolygon(count, contour, normal, output->triangle, 0);
		if (triangleCount != count - 2)
		{
			return (false);
		}

		for (int32 i = 0; i < count; i++)
		{
			output->vertex[i] = contour[i];
		}

		output->vertexCount = count;
		output->triangleCount = triangleCount;
		return (true);
	}

	// q lies strictly inside p: triangulate p with q as its hole. The output vertices are p's followed by q's.
	bool SubtractHole(const Point3D *p, const Point3D *q, int32 countP, int32 countQ, const Vector3D& normal, SubtractionOutput *output)
	{
		int32 total = countP + countQ;
		ScratchBlock<uint16> index(total);
		ScratchBlock<Point3D> mergedVertex(total);
		ScratchBlock<uint16> mergedIndex(total);
		if ((!index) || (!mergedVertex) || (!mergedIndex))
		{
			return (false);
		}

		Point3D *shared = output->vertex;
		for (int32 i = 0; i < countP; i++)
		{
			shared[i] = p[i];
			index[i] = uint16(i);
		}

		for (int32 i = 0; i < countQ; i++)
		{
			shared[countP + i] = q[i];
			index[countP + i] = uint16(countP + i);
		}

		const int32 counts[2] = {countP, countQ};
		const uint16 *const lists[2] = {index, index + countP};
		int32 triangleCount = TriangulateContours(2, counts, lists, shared, normal, mergedVertex, mergedIndex, output->triangle, 0);

		// A small hole far inside long edges has no convex bridge quadrilateral.
		if (triangleCount != total)
		{
			return (SubtractHoleAlongSlit(shared, countP, countQ, index, normal, output));
		}

		for (int32 t = 0; t < triangleCount; t++)
		{
			for (int32 k = 0; k < 3; k++)
			{
				uint16& vertex = output->triangle[t].index[k];
				vertex = mergedIndex[vertex];
			}
		}

		output->vertexCount = total;
		output->triangleCount = triangleCount;
		return (true);
	}

	// The area of p outside the overlap (which runs clockwise), and the slack that vertices left within the plane
	// tolerance of a cut can cost along the edges of p.
	void MeasureRest(const Point3D *p, int32 countP, const TaggedVertex *overlap, int32 overlapCount, const Vector3D& normal, float *restArea, float *areaTolerance)
	{
		float area = Math::GetPolygonArea(countP, p, normal);
		for (int32 r = 2; r < overlapCount; r++)
		{
			area += 0.5F * Dot(normal, Cross(overlap[r - 1].position - overlap[0].position, overlap[r].position - overlap[0].position));
		}

		float perimeter = 0.0F;
		for (int32 k = 0, m = countP - 1; k < countP; m = k, k++)
		{
			perimeter += Magnitude(p[k] - p[m]);
		}

		*restArea = area;
		*areaTolerance = 2.0F * kPlaneTolerance * perimeter;
	}

	// q overlaps p only in part: clip q to p, tagging what each edge of p did, then cut the pieces of p outside.
	bool SubtractOverlap(const Point3D *p, const Point3D *q, int32 countP, int32 countQ, const Vector3D& normal, SubtractionOutput *output)
	{
		int32 capacity = countP + countQ;
		ScratchBlock<TaggedVertex> first(capacity);
		ScratchBlock<TaggedVertex> second(capacity);
		ScratchBlock<int8> location(capacity);
		if ((!first) || (!second) || (!location))
		{
			return (false);
		}

		for (int32 i = 0; i < countQ; i++)
		{
			first[i].position = q[i];
			first[i].counter = 0;
			first[i].edgeIndex = -1;
			first[i].flag = 0;
		}

		TaggedVertex *source = first;
		TaggedVertex *target = second;
		int32 count = countQ;

		int32 j = countP - 1;
		for (int32 i = 0; i < countP; j = i, i++)
		{
			Vector4D plane = GetEdgePlane(p[j], p[i], normal);

			int32 front, back;
			if (ClassifyVertices(count, &source->position, sizeof(TaggedVertex), plane, location, &front, &back) > capacity)
			{
				return (false);
			}

			count = Math::ClipTaggedPolygonAgainstPlane(count, source, plane, i, location, target);
			if (count == 0)
			{
				return (false);
			}

			TaggedVertex *swap = source;
			source = target;
			target = swap;
		}

		float restArea, areaTolerance;
		MeasureRest(p, countP, source, count, normal, &restArea, &areaTolerance);
		if (WritePieces(source, count, p, countP, normal, restArea, areaTolerance, output))
		{
			return (true);
		}

		// The counters go wrong where a cut passes within the tolerance of a corner of p, which then counts as
		// lying on two edges: tag the overlap again from its geometry.
		TagOverlapByGeometry(source, count, p, countP, normal);
		output->vertexCount = 0;
		output->triangleCount = 0;
		if (WritePieces(source, count, p, countP, normal, restArea, areaTolerance, output))
		{
			return (true);
		}

		output->vertexCount = 0;
		output->triangleCount = 0;
		return (false);
	}
}

int32 Math::TriangulatePolygon(int32 vertexCount, const Point3D *vertex, const Vector3D& normal, Triangle *triangle, int32 indexOffset)
{
	if ((vertexCount < 3) || (indexOffset < 0) || (vertexCount > kMaxIndexCount - indexOffset))
	{
		return (0);
	}

	if (vertexCount == 3)
	{
		SetTriangle(triangle, 2 + indexOffset, indexOffset, 1 + indexOffset);
		return (1);
	}

	ScratchBlock<uint8> active(vertexCount);
	if (!active)
	{
		return (0);
	}

	EarClipper clipper(vertexCount, vertex, normal, active);

	int32 count = 0;
	int32 c = vertexCount - 2;
	int32 p = vertexCount - 1;
	int32 a = 0;
	int32 b = 1;

	// The window gives up after one full turn without an ear; any clip starts the turn again.
	int32 stop = 0;

	while (b != c)
	{
		bool earA = clipper.ValidEar(p, a, b);
		bool earP = clipper.ValidEar(c, p, a);

		if ((earA) && ((!earP) || (PreferFirstCut(vertex[c], vertex[p], vertex[a], vertex[b]))))
		{
			SetTriangle(&triangle[count++], p + indexOffset, a + indexOffset, b + indexOffset);
			clipper.Deactivate(a);
			a = b;
			b = clipper.Next(b);
			stop = -1;
		}
		else if (earP)
		{
			SetTriangle(&triangle[count++], c + indexOffset, p + indexOffset, a + indexOffset);
			clipper.Deactivate(p);
			p = c;
			c = clipper.Previous(c);
			stop = -1;
		}
		else
		{
			c = p;
			p = a;
			a = b;
			b = clipper.Next(b);

			if (stop < 0)
			{
				stop = b;
			}
			else if (b == stop)
			{
				return (count);
			}
		}
	}

	SetTriangle(&triangle[count++], p + indexOffset, a + indexOffset, b + indexOffset);
	return (count);
}

int32 Math::TriangulatePolygon(int32 contourCount, const int32 *contourVertexCount, const uint16 *const *contourVertexIndex, const Point3D *vertex, const Vector3D& normal, Point3D *resultVertex, Triangle *triangle, int32 triangleCount)
{
	return (TriangulateContours(contourCount, contourVertexCount, contourVertexIndex, vertex, normal, resultVertex, nullptr, triangle, triangleCount));
}

int32 Math::ClipTaggedPolygonAgainstPlane(int32 vertexCount, const TaggedVertex *vertex, const Vector4D& plane, int32 edgeIndex, int8 *location, TaggedVertex *result)
{
	int32 front, back;
	ClassifyVertices(vertexCount, &vertex->position, sizeof(TaggedVertex), plane, location, &front, &back);

	if (front == vertexCount)
	{
		for (int32 i = 0; i < vertexCount; i++)
		{
			result[i] = vertex[i];
		}

		return (vertexCount);
	}

	if (front == 0)
	{
		return (0);
	}

	int32 count = 0;
	int32 j = vertexCount - 1;
	for (int32 i = 0; i < vertexCount; j = i, i++)
	{
		const TaggedVertex& vj = vertex[j];
		const TaggedVertex& vi = vertex[i];

		if (location[j] == kLocationFront)
		{
			result[count++] = vj;
			if (location[i] == kLocationBack)
			{
				int32 counter = ((vi.counter > 0) ? vi.counter : 0) - 1;
				SetTaggedVertex(&result[count++], GetPlaneCrossing(vj.position, vi.position, plane), counter, edgeIndex);
			}
		}
		else if (location[j] == kLocationPlane)
		{
			int32 counter = (location[i] == kLocationFront) ? vj.counter + 1 : vj.counter - 1;
			SetTaggedVertex(&result[count++], vj.position, counter, edgeIndex);
		}
		else if (location[i] == kLocationFront)
		{
			int32 counter = ((vj.counter < 0) ? vj.counter : 0) + 1;
			SetTaggedVertex(&result[count++], GetPlaneCrossing(vi.position, vj.position, plane), counter, edgeIndex);
		}
	}

	return (count);
}

bool Math::SubtractConvexPolygon(const Point3D *p, const Point3D *q, int32 countP, int32 countQ, const Vector3D& normal, int32 *resultVertexCount, int32 *resultTriangleCount, Point3D *resultVertex, Triangle *resultTriangle)
{
	*resultVertexCount = 0;
	*resultTriangleCount = 0;
	if ((countP < 3) || (countQ < 3))
	{
		return (false);
	}

	// q runs clockwise about the normal, so it is counter-clockwise about the negated one.
	Vector3D reverse = -normal;
	bool covered = true;
	for (int32 i = 0; i < countP; i++)
	{
		if (PointInConvexPolygon(p[i], countQ, q, reverse) < 0)
		{
			covered = false;
			break;
		}
	}

	if (covered)
	{
		return (true);
	}

	bool hole = true;
	for (int32 i = 0; i < countQ; i++)
	{
		if (PointInConvexPolygon(q[i], countP, p, normal) <= 0)
		{
			hole = false;
			break;
		}
	}

	SubtractionOutput output = {countP + 2 * countQ, 0, 0, resultVertex, resultTriangle};
	bool result = (hole) ? SubtractHole(p, q, countP, countQ, normal, &output) : SubtractOverlap(p, q, countP, countQ, normal, &output);
	if (!result)
	{
		return (false);
	}

	*resultVertexCount = output.vertexCount;
	*resultTriangleCount = output.triangleCount;
	return (true);
}
