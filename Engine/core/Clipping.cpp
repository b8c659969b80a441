#include "core/Clipping.h"
#include "core/PolygonTools.h"

#include <limits>

using namespace Kz;
using namespace Kz::PolygonTools;

namespace
{
	constexpr uint16 kNoIndex = 0xFFFF;

	const Point3D& GetStridedPoint(const Point3D *vertex, machine_size stride, int32 index)
	{
		return (*reinterpret_cast<const Point3D *>(reinterpret_cast<const char *>(vertex) + stride * index));
	}

	// Clips into a result of known capacity; -1 when the result would not fit (nothing is written then).
	int32 ClipPolygon(int32 vertexCount, const Point3D *vertex, const Vector4D& plane, int8 *location, Point3D *result, int32 capacity)
	{
		int32 frontCount, backCount;
		int32 resultCount = ClassifyVertices(vertexCount, vertex, sizeof(Point3D), plane, location, &frontCount, &backCount);
		if (resultCount > capacity)
		{
			return (-1);
		}

		if (backCount == 0)
		{
			for (int32 i = 0; i < vertexCount; i++)
			{
				result[i] = vertex[i];
			}

			return (vertexCount);
		}

		if (frontCount == 0)
		{
			return (0);
		}

		int32 count = 0;
		int32 j = vertexCount - 1;
		for (int32 i = 0; i < vertexCount; j = i, i++)
		{
			if (location[i] != kLocationBack)
			{
				if ((location[i] == kLocationFront) && (location[j] == kLocationBack))
				{
					result[count++] = GetPlaneCrossing(vertex[j], vertex[i], plane);
				}

				result[count++] = vertex[i];
			}
			else if (location[j] == kLocationFront)
			{
				result[count++] = GetPlaneCrossing(vertex[i], vertex[j], plane);
			}
		}

		return (count);
	}

	// Clips one convex polyhedron by one plane. Vertex codes are 3 in front, 1 on the plane and 0 behind, so an
	// edge's code (the sum of its two) tells its kind: below 2 it is dropped, 2 lies in the plane, odd reaches
	// behind the plane, and every other edge is kept whole.
	class PolyhedronClipper
	{
		private:

			const Polyhedron	*source;
			const Vector4D&		plane;
			Polyhedron			*result;

			uint8		vertexCode[kMaxPolyhedronVertexCount];
			uint16		vertexMap[kMaxPolyhedronVertexCount];
			uint8		edgeCode[kMaxPolyhedronEdgeCount];
			uint16		edgeMap[kMaxPolyhedronEdgeCount];
			uint16		faceMap[kMaxPolyhedronFaceCount];

			int32		capEdgeCount;
			uint16		capEdge[kMaxPolyhedronFaceEdgeCount];

			bool SourceValid(void) const;
			bool AddVertex(const Point3D& p, uint16 *index);
			bool MapVertex(int32 index, uint16 *mapped);
			bool AddCapEdge(uint16 index);
			bool AppendFaceEdge(Face *face, uint16 index) const;

			int32 Classify(bool exact);
			bool Build(void);
			bool ClipEdges(void);
			bool ClipEdge(int32 index);
			bool RebuildFace(int32 index);
			bool CloseCap(void);

			uint16 MapFace(uint16 index) const
			{
				return ((index == kPolyhedronNoFace) ? kPolyhedronNoFace : faceMap[index]);
			}

		public:

			PolyhedronClipper(const Polyhedron *polyhedron, const Vector4D& clipPlane, Polyhedron *clipped) : plane(clipPlane)
			{
				source = polyhedron;
				result = clipped;
			}

			bool Clip(void);
	};

	// Indices are checked before they index the fixed tables.
	bool PolyhedronClipper::SourceValid(void) const
	{
		int32 vertexCount = source->vertexCount;
		int32 edgeCount = source->edgeCount;
		int32 faceCount = source->faceCount;
		if ((vertexCount < 0) || (vertexCount > kMaxPolyhedronVertexCount) || (edgeCount < 0) || (edgeCount > kMaxPolyhedronEdgeCount) || (faceCount < 0) || (faceCount > kMaxPolyhedronFaceCount))
		{
			return (false);
		}

		for (int32 i = 0; i < edgeCount; i++)
		{
			const Edge& edge = source->edge[i];
			for (int32 k = 0; k < 2; k++)
			{
				uint16 face = edge.faceIndex[k];
				if ((edge.vertexIndex[k] >= vertexCount) || ((face != kPolyhedronNoFace) && (face >= faceCount)))
				{
					return (false);
				}
			}
		}

		for (int32 i = 0; i < faceCount; i++)
		{
			const Face& face = source->face[i];
			if ((face.edgeCount < 0) || (face.edgeCount > kMaxPolyhedronFaceEdgeCount))
			{
				return (false);
			}

			for (int32 k = 0; k < face.edgeCount; k++)
			{
				if (face.edgeIndex[k] >= edgeCount)
				{
					return (false);
				}
			}
		}

		return (true);
	}

	bool PolyhedronClipper::AddVertex(const Point3D& p, uint16 *index)
	{
		if (result->vertexCount >= kMaxPolyhedronVertexCount)
		{
			return (false);
		}

		*index = uint16(result->vertexCount);
		result->vertex[result->vertexCount++] = p;
		return (true);
	}

	// A source vertex enters the result the first time an edge or a cut uses it.
	bool PolyhedronClipper::MapVertex(int32 index, uint16 *mapped)
	{
		if (vertexMap[index] == kNoIndex)
		{
			if (!AddVertex(source->vertex[index], &vertexMap[index]))
			{
				return (false);
			}
		}

		*mapped = vertexMap[index];
		return (true);
	}

	bool PolyhedronClipper::AddCapEdge(uint16 index)
	{
		if (capEdgeCount >= kMaxPolyhedronFaceEdgeCount)
		{
			return (false);
		}

		capEdge[capEdgeCount++] = index;
		return (true);
	}

	bool PolyhedronClipper::AppendFaceEdge(Face *face, uint16 index) const
	{
		if (face->edgeCount >= kMaxPolyhedronFaceEdgeCount)
		{
			return (false);
		}

		face->edgeIndex[face->edgeCount++] = index;
		return (true);
	}

	bool PolyhedronClipper::ClipEdge(int32 index)
	{
		const Edge& edge = source->edge[index];
		int32 code = edgeCode[index];
		uint16 face0 = MapFace(edge.faceIndex[0]);
		uint16 face1 = MapFace(edge.faceIndex[1]);

		// An in-plane edge between two dropped faces bounds nothing that remains.
		if ((code < 2) || ((code == 2) && (face0 == kPolyhedronNoFace) && (face1 == kPolyhedronNoFace)))
		{
			edgeMap[index] = kNoIndex;

			// An on-plane vertex of a dropped edge can still end a face's cut.
			if ((code == 1) && ((face0 != kPolyhedronNoFace) || (face1 != kPolyhedronNoFace)))
			{
				int32 onPlane = (vertexCode[edge.vertexIndex[0]] == 1) ? edge.vertexIndex[0] : edge.vertexIndex[1];
				uint16 mapped;
				return (MapVertex(onPlane, &mapped));
			}

			return (true);
		}

		if (result->edgeCount >= kMaxPolyhedronEdgeCount)
		{
			return (false);
		}

		edgeMap[index] = uint16(result->edgeCount);
		Edge& clipped = result->edge[result->edgeCount++];
		clipped.faceIndex[0] = face0;
		clipped.faceIndex[1] = face1;

		for (int32 k = 0; k < 2; k++)
		{
			int32 v = edge.vertexIndex[k];
			if (vertexCode[v] != 0)
			{
				if (!MapVertex(v, &clipped.vertexIndex[k]))
				{
					return (false);
				}

				continue;
			}

			// The end behind the plane moves to where the edge meets it, measured from the other end.
			Point3D crossing = GetPlaneCrossing(source->vertex[edge.vertexIndex[1 - k]], source->vertex[v], plane);
			if (!AddVertex(crossing, &clipped.vertexIndex[k]))
			{
				return (false);
			}
		}

		// An in-plane edge borders the cap where one of its faces was dropped. (When both faces stay, the plane
		// only grazes the edge within the tolerance, and the cap must not take either side.)
		if ((code == 2) && ((clipped.faceIndex[0] == kPolyhedronNoFace) || (clipped.faceIndex[1] == kPolyhedronNoFace)))
		{
			// The cap fills the edge's second face, so the face that was dropped goes second.
			if (clipped.faceIndex[0] == kPolyhedronNoFace)
			{
				uint16 face = clipped.faceIndex[0];
				clipped.faceIndex[0] = clipped.faceIndex[1];
				clipped.faceIndex[1] = face;

				uint16 vertex = clipped.vertexIndex[0];
				clipped.vertexIndex[0] = clipped.vertexIndex[1];
				clipped.vertexIndex[1] = vertex;
			}

			return (AddCapEdge(edgeMap[index]));
		}

		return (true);
	}

	bool PolyhedronClipper::ClipEdges(void)
	{
		for (int32 i = 0; i < source->edgeCount; i++)
		{
			if (!ClipEdge(i))
			{
				return (false);
			}
		}

		return (true);
	}

	// Walks the face's old edges in order. Where its boundary leaves the kept side, the cut edge starts (after a
	// clipped edge, or in place of a dropped one); where the boundary comes back, the cut edge ends.
	bool PolyhedronClipper::RebuildFace(int32 index)
	{
		const Face& face = source->face[index];
		Face *rebuilt = &result->face[faceMap[index]];
		rebuilt->plane = face.plane;
		rebuilt->edgeCount = 0;

		Edge *cut = nullptr;
		uint16 cutIndex = kNoIndex;

		for (int32 i = 0; i < face.edgeCount; i++)
		{
			int32 e = face.edgeIndex[i];
			int32 code = edgeCode[e];
			if (code == 0)
			{
				continue;
			}

			if ((code & 1) == 0)
			{
				if (!AppendFaceEdge(rebuilt, edgeMap[e]))
				{
					return (false);
				}

				continue;
			}

			if (!cut)
			{
				if ((result->edgeCount >= kMaxPolyhedronEdgeCount) || !AddCapEdge(uint16(result->edgeCount)))
				{
					return (false);
				}

				cutIndex = uint16(result->edgeCount);
				cut = &result->edge[result->edgeCount++];
				cut->vertexIndex[0] = kNoIndex;
				cut->vertexIndex[1] = kNoIndex;
				cut->faceIndex[0] = faceMap[index];
				cut->faceIndex[1] = kPolyhedronNoFace;
			}

			// The slots of the edge's start and end as this face walks it.
			const Edge& edge = source->edge[e];
			int32 startSlot = (edge.faceIndex[0] == index) ? 0 : 1;
			int32 endSlot = 1 - startSlot;
			bool leaving = (vertexCode[edge.vertexIndex[endSlot]] == 0);

			if (code == 3)
			{
				const Edge& clipped = result->edge[edgeMap[e]];
				if (leaving)
				{
					cut->vertexIndex[0] = clipped.vertexIndex[endSlot];
					if (!AppendFaceEdge(rebuilt, edgeMap[e]) || !AppendFaceEdge(rebuilt, cutIndex))
					{
						return (false);
					}
				}
				else
				{
					cut->vertexIndex[1] = clipped.vertexIndex[startSlot];
					if (!AppendFaceEdge(rebuilt, edgeMap[e]))
					{
						return (false);
					}
				}
			}
			else if (leaving)
			{
				cut->vertexIndex[0] = vertexMap[edge.vertexIndex[startSlot]];
				if (!AppendFaceEdge(rebuilt, cutIndex))
				{
					return (false);
				}
			}
			else
			{
				cut->vertexIndex[1] = vertexMap[edge.vertexIndex[endSlot]];
			}
		}

		// A boundary that leaves the kept side without coming back (or the reverse) is not a convex face.
		return (!cut || ((cut->vertexIndex[0] != kNoIndex) && (cut->vertexIndex[1] != kNoIndex)));
	}

	// The cap runs backward along the cap edges: each next edge ends where the last one starts.
	bool PolyhedronClipper::CloseCap(void)
	{
		if (capEdgeCount <= 2)
		{
			return (true);
		}

		if (result->faceCount >= kMaxPolyhedronFaceCount)
		{
			return (false);
		}

		uint16 capFace = uint16(result->faceCount++);
		Face *cap = &result->face[capFace];
		cap->plane = -plane;
		cap->edgeCount = 0;

		bool taken[kMaxPolyhedronFaceEdgeCount] = {};
		int32 last = 0;
		taken[0] = true;
		AppendFaceEdge(cap, capEdge[0]);

		for (int32 n = 1; n < capEdgeCount; n++)
		{
			uint16 start = result->edge[capEdge[last]].vertexIndex[0];
			int32 next = -1;
			for (int32 i = 1; i < capEdgeCount; i++)
			{
				if ((!taken[i]) && (result->edge[capEdge[i]].vertexIndex[1] == start))
				{
					next = i;
					break;
				}
			}

			if (next < 0)
			{
				return (false);
			}

			taken[next] = true;
			last = next;
			AppendFaceEdge(cap, capEdge[next]);
		}

		for (int32 i = 0; i < capEdgeCount; i++)
		{
			result->edge[capEdge[i]].faceIndex[1] = capFace;
		}

		return (true);
	}

	// Codes the vertices and returns how many are strictly in front. The exact coding, without the tolerance band,
	// serves as the fallback for a cut that the band makes inconsistent.
	int32 PolyhedronClipper::Classify(bool exact)
	{
		int32 frontCount = 0;
		for (int32 i = 0; i < source->vertexCount; i++)
		{
			float d = Dot(plane, source->vertex[i]);
			if (exact)
			{
				vertexCode[i] = (d > 0.0F) ? 3 : ((d == 0.0F) ? 1 : 0);
			}
			else
			{
				vertexCode[i] = (d > kPlaneTolerance) ? 3 : ((d > -kPlaneTolerance) ? 1 : 0);
			}

			vertexMap[i] = kNoIndex;
			frontCount += (vertexCode[i] == 3);
		}

		return (frontCount);
	}

	bool PolyhedronClipper::Build(void)
	{
		for (int32 i = 0; i < source->edgeCount; i++)
		{
			const Edge& edge = source->edge[i];
			edgeCode[i] = uint8(vertexCode[edge.vertexIndex[0]] + vertexCode[edge.vertexIndex[1]]);
		}

		// A face survives when one of its edges has an end strictly in front.
		result->faceCount = 0;
		for (int32 i = 0; i < source->faceCount; i++)
		{
			faceMap[i] = kPolyhedronNoFace;

			const Face& face = source->face[i];
			for (int32 k = 0; k < face.edgeCount; k++)
			{
				if (edgeCode[face.edgeIndex[k]] > 2)
				{
					faceMap[i] = uint16(result->faceCount++);
					break;
				}
			}
		}

		result->vertexCount = 0;
		result->edgeCount = 0;
		capEdgeCount = 0;
		if (!ClipEdges())
		{
			return (false);
		}

		for (int32 i = 0; i < source->faceCount; i++)
		{
			if ((faceMap[i] != kPolyhedronNoFace) && (!RebuildFace(i)))
			{
				return (false);
			}
		}

		return (CloseCap());
	}

	bool PolyhedronClipper::Clip(void)
	{
		if (!SourceValid())
		{
			return (false);
		}

		int32 frontCount = Classify(false);
		if (frontCount == source->vertexCount)
		{
			*result = *source;
			return (true);
		}

		// With nothing strictly in front, nothing with any volume remains: at most a face lying in the plane,
		// which is no polyhedron.
		if (frontCount == 0)
		{
			return (false);
		}

		if (Build())
		{
			return (true);
		}

		// A face within the tolerance of the plane beside a vertex just behind it can make a cap that touches
		// itself. By exact signs the same cut is consistent, if less tidy.
		Classify(true);
		return (Build());
	}

	void ClearPolyhedron(Polyhedron *polyhedron)
	{
		polyhedron->vertexCount = 0;
		polyhedron->edgeCount = 0;
		polyhedron->faceCount = 0;
	}
}

int32 PolygonTools::ClassifyVertices(int32 vertexCount, const Point3D *vertex, machine_size stride, const Vector4D& plane, int8 *location, int32 *frontCount, int32 *backCount)
{
	int32 front = 0;
	int32 back = 0;
	for (int32 i = 0; i < vertexCount; i++)
	{
		float d = Dot(plane, GetStridedPoint(vertex, stride, i));
		if (d > kPlaneTolerance)
		{
			location[i] = kLocationFront;
			front++;
		}
		else if (d < -kPlaneTolerance)
		{
			location[i] = kLocationBack;
			back++;
		}
		else
		{
			location[i] = kLocationPlane;
		}
	}

	*frontCount = front;
	*backCount = back;

	if (back == 0)
	{
		return (vertexCount);
	}

	if (front == 0)
	{
		return (0);
	}

	// Every vertex not behind stays, and each change between front and back adds a crossing point.
	int32 count = vertexCount - back;
	int32 j = vertexCount - 1;
	for (int32 i = 0; i < vertexCount; j = i, i++)
	{
		if (location[i] * location[j] < 0)
		{
			count++;
		}
	}

	return (count);
}

bool Math::ClipSegmentAgainstPlane(Point3D *p1, Point3D *p2, const Vector4D& plane)
{
	float d1 = Dot(plane, *p1);
	float d2 = Dot(plane, *p2);

	if (d1 < 0.0F)
	{
		if (d2 < 0.0F)
		{
			return (false);
		}

		*p1 = *p1 - (*p2 - *p1) * (d1 / (d2 - d1));
	}
	else if (d2 < 0.0F)
	{
		*p2 = *p2 - (*p1 - *p2) * (d2 / (d1 - d2));
	}

	return (true);
}

float Math::GetPolygonArea(int32 vertexCount, const Point3D *vertex, const Vector3D& normal)
{
	if (vertexCount < 3)
	{
		return (0.0F);
	}

	const Point3D& origin = vertex[0];
	Vector3D sum(0.0F, 0.0F, 0.0F);
	for (int32 i = 2; i < vertexCount; i++)
	{
		sum += Cross(vertex[i - 1] - origin, vertex[i] - origin);
	}

	return (0.5F * Dot(normal, sum));
}

bool Math::ConvexPolygon(int32 vertexCount, const Point3D *vertex, const Vector3D& normal)
{
	// Each vertex q is tested against the chord of its neighbours p and r, starting with the last vertex.
	for (int32 i = 0; i < vertexCount; i++)
	{
		const Point3D& p = vertex[(i + vertexCount - 2) % vertexCount];
		const Point3D& q = vertex[(i + vertexCount - 1) % vertexCount];
		const Point3D& r = vertex[i];

		Vector3D chord = r - p;
		Vector3D outward = Cross(normal, chord) * InverseMagnitude(chord);
		if (Dot(q - p, outward) > -kPlaneTolerance)
		{
			return (false);
		}
	}

	return (true);
}

int32 Math::PointInConvexPolygon(const Point3D& p, int32 vertexCount, const Point3D *vertex, const Vector3D& normal)
{
	int32 result = 1;
	int32 j = vertexCount - 1;
	for (int32 i = 0; i < vertexCount; j = i, i++)
	{
		const Point3D& a = vertex[j];
		Vector3D edge = vertex[i] - a;
		Vector3D inward = Cross(normal, edge) * InverseMagnitude(edge);

		float h = Dot(p - a, inward);
		if (h < -kPlaneTolerance)
		{
			return (-1);
		}

		if (h < kPlaneTolerance)
		{
			result = 0;
		}
	}

	return (result);
}

int32 Math::ClipPolygonAgainstPlane(int32 vertexCount, const Point3D *vertex, const Vector4D& plane, int8 *location, Point3D *result)
{
	return (ClipPolygon(vertexCount, vertex, plane, location, result, std::numeric_limits<int32>::max()));
}

bool Math::ClipPolyhedronAgainstPlane(const Polyhedron *polyhedron, const Vector4D& plane, Polyhedron *result)
{
	PolyhedronClipper clipper(polyhedron, plane, result);
	if (!clipper.Clip())
	{
		ClearPolyhedron(result);
		return (false);
	}

	return (true);
}

bool Math::IntersectConvexPolygons(const Point3D *polygon1, int32 count1, const Point3D *polygon2, int32 count2, const Vector3D& normal, int32 *resultCount, Point3D *result)
{
	*resultCount = 0;
	if ((count1 <= 0) || (count2 <= 0))
	{
		return (true);
	}

	int32 capacity = count1 + count2;
	ScratchBlock<Point3D> scratch(capacity);
	ScratchBlock<int8> location(capacity);
	if ((!scratch) || (!location))
	{
		return (false);
	}

	// The clips alternate between the scratch block and the result, so that the last one writes the result.
	const Point3D *source = polygon1;
	Point3D *target = ((count2 & 1) != 0) ? result : static_cast<Point3D *>(scratch);
	int32 count = count1;

	int32 j = count2 - 1;
	for (int32 i = 0; i < count2; j = i, i++)
	{
		Vector4D plane = GetEdgePlane(polygon2[j], polygon2[i], normal);
		count = ClipPolygon(count, source, plane, location, target, capacity);
		if (count <= 0)
		{
			return (count == 0);
		}

		source = target;
		target = (target == result) ? static_cast<Point3D *>(scratch) : result;
	}

	*resultCount = count;
	return (true);
}
