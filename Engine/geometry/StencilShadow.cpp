#include "geometry/StencilShadow.h"
#include "core/MathQueries.h"
#include "geometry/Geometry.h"
#include "world/Light.h"

#include <cmath>

using namespace Kz;

namespace
{
	// The region of every shadow: a near cap (vertices 0-3), a far cap (4-7), vertex i + 4 behind vertex i, and
	// four sides. Each edge runs from its first vertex to its second along its first face.
	constexpr uint16 kRegionEdge[12][4] =
	{
		{0, 1, 0, 2}, {1, 2, 0, 3}, {2, 3, 0, 4}, {3, 0, 0, 5},
		{4, 5, 2, 1}, {5, 6, 3, 1}, {6, 7, 4, 1}, {7, 4, 5, 1},
		{0, 4, 2, 5}, {1, 5, 3, 2}, {2, 6, 4, 3}, {3, 7, 5, 4}
	};

	constexpr uint16 kRegionFaceEdge[6][4] =
	{
		{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 8, 4, 9}, {1, 9, 5, 10}, {2, 10, 6, 11}, {3, 11, 7, 8}
	};

	// The vertices of each side face, the first the one its plane passes through.
	constexpr int32 kRegionSideVertex[4][4] =
	{
		{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}
	};

	// The corner signs of the near cap along the two axes across it.
	constexpr float kCapSign[4][2] = {{1.0F, 1.0F}, {-1.0F, 1.0F}, {-1.0F, -1.0F}, {1.0F, -1.0F}};

	// Fills the topology of the region from its eight vertices and the planes of its two caps; the side planes
	// face away from the centre of the vertices.
	void CompleteRegion(Polyhedron *region, const Vector4D& nearPlane, const Vector4D& farPlane)
	{
		region->vertexCount = 8;
		region->edgeCount = 12;
		region->faceCount = 6;
		for (int32 e = 0; e < 12; e++)
		{
			Edge& edge = region->edge[e];
			edge.vertexIndex[0] = kRegionEdge[e][0];
			edge.vertexIndex[1] = kRegionEdge[e][1];
			edge.faceIndex[0] = kRegionEdge[e][2];
			edge.faceIndex[1] = kRegionEdge[e][3];
		}

		Point3D center(0.0F, 0.0F, 0.0F);
		for (int32 v = 0; v < 8; v++)
		{
			center += region->vertex[v] * 0.125F;
		}

		for (int32 f = 0; f < 6; f++)
		{
			Face& face = region->face[f];
			face.edgeCount = 4;
			for (int32 k = 0; k < 4; k++)
			{
				face.edgeIndex[k] = kRegionFaceEdge[f][k];
			}

			if (f < 2)
			{
				face.plane = (f == 0) ? nearPlane : farPlane;
				continue;
			}

			const int32 *side = kRegionSideVertex[f - 2];
			const Point3D& a = region->vertex[side[0]];
			Vector3D normal = Cross(region->vertex[side[1]] - a, region->vertex[side[3]] - a);
			float length = Magnitude(normal);
			normal = (length > 0.0F) ? normal / length : Vector3D(0.0F, 0.0F, 0.0F);
			if (Dot(normal, center - a) > 0.0F)
			{
				normal = -normal;
			}

			face.plane.Set(normal, -Dot(normal, a));
		}
	}

	// The six planes that keep the inside of the shadow space's box, and the radius of its sphere. False when
	// the node has no box.
	bool GetSpaceBox(const Node *space, Vector4D *plane, float *radius)
	{
		const Object *object = (space) ? space->GetObject() : nullptr;
		float size[3];
		if ((!object) || (object->GetObjectSize(size) < 3))
		{
			return (false);
		}

		const Transform4D& transform = space->GetWorldTransform();
		const Point3D& origin = transform.GetTranslation();
		Vector3D diagonal(0.0F, 0.0F, 0.0F);
		for (int32 axis = 0; axis < 3; axis++)
		{
			// A scaled node stretches its box: the planes take unit normals and scaled sizes.
			Vector3D x = transform[axis];
			float length = Magnitude(x);
			Vector3D unit = (length > 0.0F) ? x / length : Vector3D(0.0F, 0.0F, 0.0F);
			float extent = size[axis] * length;
			plane[axis * 2].Set(unit, -Dot(unit, origin));
			plane[axis * 2 + 1].Set(-unit, Dot(unit, origin) + extent);
			diagonal += x * size[axis];
		}

		*radius = Magnitude(diagonal) * 0.5F;
		return (true);
	}

	// Cuts the region by the planes, alternating with a temporary; an empty result leaves no edges.
	void ClipRegion(Polyhedron *region, int32 count, const Vector4D *plane)
	{
		Polyhedron temporary;
		Polyhedron *source = region;
		Polyhedron *target = &temporary;
		for (int32 p = 0; p < count; p++)
		{
			if (!Math::ClipPolyhedronAgainstPlane(source, plane[p], target))
			{
				region->vertexCount = 0;
				region->edgeCount = 0;
				region->faceCount = 0;
				return;
			}

			Polyhedron *swap = source;
			source = target;
			target = swap;
		}

		if (source != region)
		{
			*region = *source;
		}
	}

	void ClearRegion(Polyhedron *region)
	{
		region->vertexCount = 0;
		region->edgeCount = 0;
		region->faceCount = 0;
	}

	// Where an edge's faces are read in the front array; false for a face the array does not hold.
	bool EdgeFaces(const uint16 *edge, int32 vertexCount, int32 frontCount, const uint8 *front, bool *front0, bool *front1)
	{
		if ((edge[0] >= vertexCount) || (edge[1] >= vertexCount) || (edge[2] >= frontCount) || (edge[3] >= frontCount))
		{
			return (false);
		}

		*front0 = (front[edge[2]] != 0);
		*front1 = (front[edge[3]] != 0);
		return (true);
	}

	int32 GetLevelTriangleCount(const GeometryLevel *level)
	{
		return ((level->GetArray(kArrayTriangle)) ? (int32) level->GetArrayDescriptor(kArrayTriangle)->elementCount : 0);
	}

	// A skinned level's planes move with its vertices, and a level without planes has only its triangles.
	int32 GetFrontCount(const GeometryLevel *level)
	{
		if ((level->GetSkinData()) || (!level->GetArray(kArrayPlane)))
		{
			return (GetLevelTriangleCount(level));
		}

		return ((int32) level->GetArrayDescriptor(kArrayPlane)->elementCount);
	}

	int32 GetLevelEdgeCount(const GeometryLevel *level)
	{
		return ((level->GetArray(kArrayEdge)) ? (int32) level->GetArrayDescriptor(kArrayEdge)->elementCount : 0);
	}

	// A side from the edge p to q out to its far ends qe and pe.
	void SetSideQuad(Vector4D *output, const Point3D& p, const Point3D& q, const Point3D& qe, const Point3D& pe)
	{
		output[0].Set(p.x, p.y, p.z, 1.0F);
		output[1].Set(q.x, q.y, q.z, 1.0F);
		output[2].Set(qe.x, qe.y, qe.z, 1.0F);
		output[3].Set(pe.x, pe.y, pe.z, 1.0F);
	}

	// Walks the level's silhouette edges, each from p to q the way its back face walks it, handing emit the
	// next stride of output; returns the edges emitted, or -1 as soon as emit refuses one. Walked that way, a
	// side (p, q, then away from the light) faces out of the volume as its caps do, which counting by depth
	// fail needs: sides walked the front face's way would cancel the front cap instead of closing it.
	template <typename Emit> int32 WalkSilhouette(const GeometryLevel *level, const Point3D *position, const uint8 *front, int32 frontCount, int32 edgeCapacity, Vector4D *output, int32 stride, Emit emit)
	{
		const uint16 *edge = level->GetArray<uint16>(kArrayEdge);
		int32 edgeCount = GetLevelEdgeCount(level);
		int32 levelVertexCount = level->GetVertexCount();
		edgeCount = (edgeCount < edgeCapacity) ? edgeCount : edgeCapacity;
		int32 count = 0;
		for (int32 e = 0; e < edgeCount; e++, edge += 4)
		{
			bool front0 = false;
			bool front1 = false;
			if ((!EdgeFaces(edge, levelVertexCount, frontCount, front, &front0, &front1)) || (front0 == front1))
			{
				continue;
			}

			const Point3D& p = position[(front0) ? edge[1] : edge[0]];
			const Point3D& q = position[(front0) ? edge[0] : edge[1]];
			if (!emit(p, q, output))
			{
				return (-1);
			}

			output += stride;
			count++;
		}

		return (count);
	}

	// Room for the region, then 16-byte aligned silhouette points.
	constexpr machine_size kRegionStorageSize = (sizeof(Polyhedron) + 15) & ~(machine_size) 15;
}

StencilShadow::StencilShadow()
{
	shadowGeometry = nullptr;
	shadowStorage = nullptr;
	ClearShadowData();
}

StencilShadow::StencilShadow(Geometry *geometry)
{
	shadowGeometry = geometry;
	shadowStorage = nullptr;
	ClearShadowData();
}

StencilShadow::~StencilShadow()
{
	FreeStorage();
}

void StencilShadow::ClearShadowData(void)
{
	shadowRegion = nullptr;
	vertexCount = 0;
	quadCount = 0;
	frontCapCount = 0;
	backCapCount = 0;
	capVertexArray = nullptr;
	quadVertexArray = nullptr;
	frontCapIndexArray = nullptr;
	backCapIndexArray = nullptr;
	finiteSides = false;
	finiteReach = 0.0F;
	edgeCapacity = 0;
	triangleCapacity = 0;
	frontCapacity = 0;
}

uint8 *StencilShadow::AllocateStorage(bool frontArray)
{
	const GeometryObject *object = (shadowGeometry) ? shadowGeometry->GetGeometryObject() : nullptr;
	if ((shadowStorage) || (!object) || (object->GetGeometryLevelCount() < 1))
	{
		return (nullptr);
	}

	const GeometryLevel *level = object->GetGeometryLevel(0);
	int32 edgeCount = GetLevelEdgeCount(level);
	int32 triangleCount = GetLevelTriangleCount(level);
	int32 frontCount = 0;
	if (frontArray)
	{
		frontCount = GetFrontCount(level);

		if (object->GetGeometryFlags() & kGeometryDoubleShadowFront)
		{
			frontCount *= 2;
		}
	}

	machine_size quadSize = (machine_size) edgeCount * kPointSilhouetteVertexCount * sizeof(Vector4D);
	machine_size capSize = (machine_size) triangleCount * 3 * sizeof(uint16);
	machine_size size = kRegionStorageSize + quadSize + capSize + frontCount;
	uint8 *block = static_cast<uint8 *>(MemoryMgr::mainHeap.Allocate(size, kMemBlockArray));
	if (!block)
	{
		return (nullptr);
	}

	shadowStorage = block;
	shadowRegion = reinterpret_cast<Polyhedron *>(block);
	ClearRegion(shadowRegion);
	quadVertexArray = reinterpret_cast<Vector4D *>(block + kRegionStorageSize);
	frontCapIndexArray = reinterpret_cast<uint16 *>(block + kRegionStorageSize + quadSize);
	backCapIndexArray = nullptr;
	edgeCapacity = edgeCount;
	triangleCapacity = triangleCount;
	frontCapacity = frontCount;
	return ((frontArray) ? block + kRegionStorageSize + quadSize + capSize : nullptr);
}

void StencilShadow::FreeStorage(void)
{
	if (shadowStorage)
	{
		Heap::Release(shadowStorage, true);
		shadowStorage = nullptr;
		ClearShadowData();
	}
}

void StencilShadow::CalculateInfiniteShadowRegion(const Vector3D& direction, const Node *shadowSpace)
{
	Polyhedron *region = shadowRegion;
	const BoundingSphere *sphere = shadowGeometry->GetBoundingSphere();
	Vector4D spacePlane[6];
	float spaceRadius = 0.0F;
	if ((!region) || (!sphere) || (!GetSpaceBox(shadowSpace, spacePlane, &spaceRadius)))
	{
		if (region)
		{
			ClearRegion(region);
		}

		return;
	}

	const Point3D& c = sphere->center;
	float r = sphere->radius;
	Vector3D u = Normalize(Math::CreatePerpendicular(direction)) * r;
	Vector3D v = Cross(direction, u);
	Point3D nearCenter = c + direction * r;
	Vector3D depth = direction * (r + 2.0F * spaceRadius);
	for (int32 i = 0; i < 4; i++)
	{
		region->vertex[i] = nearCenter + u * kCapSign[i][0] + v * kCapSign[i][1];
		region->vertex[i + 4] = region->vertex[i] - depth;
	}

	Vector4D nearPlane(direction, -Dot(direction, region->vertex[0]));
	Vector4D farPlane(-direction, Dot(direction, region->vertex[4]));
	CompleteRegion(region, nearPlane, farPlane);
	ClipRegion(region, 6, spacePlane);
}

void StencilShadow::CalculatePointShadowRegion(const Point3D& position, float range, const Node *shadowSpace)
{
	Polyhedron *region = shadowRegion;
	const BoundingSphere *sphere = shadowGeometry->GetBoundingSphere();
	if (!region)
	{
		return;
	}

	Vector3D offset = (sphere) ? sphere->center - position : Vector3D(0.0F, 0.0F, 0.0F);
	float r = (sphere) ? sphere->radius : 0.0F;
	float d2 = Dot(offset, offset);

	// From inside the sphere the shadow goes every way; so it does when the range ends before the sphere.
	float d = std::sqrt(d2);
	if ((!sphere) || (!(d2 > r * r)) || (!(range > d - r)))
	{
		ClearRegion(region);
		return;
	}

	Vector3D a = offset / d;
	Vector3D nearOffset = a * (d - r);
	float halfWidth = r * std::sqrt((d - r) / (d + r));
	Vector3D u = Normalize(Math::CreatePerpendicular(a)) * halfWidth;
	Vector3D v = Cross(u, a);
	float scale = range / (d - r);
	for (int32 i = 0; i < 4; i++)
	{
		Vector3D corner = nearOffset + u * kCapSign[i][0] + v * kCapSign[i][1];
		region->vertex[i] = position + corner;
		region->vertex[i + 4] = position + corner * scale;
	}

	Vector4D nearPlane(-a, Dot(a, region->vertex[0]));
	Vector4D farPlane(a, -Dot(a, region->vertex[4]));
	CompleteRegion(region, nearPlane, farPlane);

	Vector4D spacePlane[6];
	float spaceRadius = 0.0F;
	if (GetSpaceBox(shadowSpace, spacePlane, &spaceRadius))
	{
		ClipRegion(region, 6, spacePlane);
	}
}

int32 StencilShadow::KeepSides(const GeometryLevel *level, const Point3D *position, int32 count, bool finite, float reach)
{
	if (count < 0)
	{
		quadCount = 0;
		return (-1);
	}

	vertexCount = level->GetVertexCount();
	capVertexArray = position;
	quadCount = count;
	finiteSides = finite;
	finiteReach = reach;
	return (count);
}

int32 StencilShadow::BuildInfiniteSilhouette(const GeometryLevel *level, const Point3D *position, const uint8 *front, int32 frontCount)
{
	int32 count = WalkSilhouette(level, position, front, frontCount, edgeCapacity, quadVertexArray, kInfiniteSilhouetteVertexCount, [](const Point3D& p, const Point3D& q, Vector4D *output)
	{
		output[0].Set(p.x, p.y, p.z, 1.0F);
		output[1].Set(q.x, q.y, q.z, 1.0F);
		output[2].Set(0.0F, 0.0F, 0.0F, 0.0F);
		return (true);
	});

	return (KeepSides(level, position, count, false, 0.0F));
}

bool StencilShadow::GetInfiniteEndPlane(const Node *shadowSpace, const Vector3D& direction, Vector4D *plane)
{
	Vector4D spacePlane[6];
	float spaceRadius = 0.0F;
	if (!GetSpaceBox(shadowSpace, spacePlane, &spaceRadius))
	{
		return (false);
	}

	// Rays run along -direction, so they leave through a face whose inward normal points toward the light.
	float best = 0.0F;
	for (const Vector4D& candidate : spacePlane)
	{
		float d = Dot(candidate.GetVector3D(), direction);
		if (d > best)
		{
			best = d;
			*plane = candidate;
		}
	}

	return (best > 0.0F);
}

int32 StencilShadow::BuildClippedInfiniteSilhouette(const GeometryLevel *level, const Point3D *position, const uint8 *front, int32 frontCount, const Vector3D& direction, const Vector4D& endPlane)
{
	float rate = Dot(endPlane.GetVector3D(), direction);
	if (!(rate > 0.0F))
	{
		return (-1);
	}

	float inverseRate = 1.0F / rate;
	int32 count = WalkSilhouette(level, position, front, frontCount, edgeCapacity, quadVertexArray, kPointSilhouetteVertexCount, [&](const Point3D& p, const Point3D& q, Vector4D *output)
	{
		float hp = Dot(endPlane, p);
		float hq = Dot(endPlane, q);
		if ((hp < 0.0F) || (hq < 0.0F))
		{
			return (false);
		}

		Point3D pe = p - direction * (hp * inverseRate);
		Point3D qe = q - direction * (hq * inverseRate);
		SetSideQuad(output, p, q, qe, pe);
		return (true);
	});

	return (KeepSides(level, position, count, true, 0.0F));
}

int32 StencilShadow::BuildPointSilhouette(const GeometryLevel *level, const Point3D *position, const uint8 *front, int32 frontCount)
{
	int32 count = WalkSilhouette(level, position, front, frontCount, edgeCapacity, quadVertexArray, kPointSilhouetteVertexCount, [](const Point3D& p, const Point3D& q, Vector4D *output)
	{
		output[0].Set(p.x, p.y, p.z, 1.0F);
		output[1].Set(q.x, q.y, q.z, 1.0F);
		output[2].Set(q.x, q.y, q.z, 0.0F);
		output[3].Set(p.x, p.y, p.z, 0.0F);
		return (true);
	});

	return (KeepSides(level, position, count, false, 0.0F));
}

int32 StencilShadow::BuildClippedPointSilhouette(const GeometryLevel *level, const Point3D *position, const uint8 *front, int32 frontCount, const Point3D& lightPosition, float radius)
{
	// An edge whose ends the light sees at most a right angle apart stays outside the sphere once both ends
	// lie radius / cos(angle / 2) from the light: every point of the far side is then beyond the chord that
	// touches the sphere.
	constexpr float kMinHalfAngleCosine = 0.70710678F;

	int32 count = WalkSilhouette(level, position, front, frontCount, edgeCapacity, quadVertexArray, kPointSilhouetteVertexCount, [&](const Point3D& p, const Point3D& q, Vector4D *output)
	{
		Vector3D a = p - lightPosition;
		Vector3D b = q - lightPosition;
		float la = Magnitude(a);
		float lb = Magnitude(b);
		if (!((la > 0.0F) && (lb > 0.0F)))
		{
			return (false);
		}

		// cos(angle / 2) = sqrt((1 + cos(angle)) / 2).
		float halfCosine = std::sqrt(Fmax((1.0F + Dot(a, b) / (la * lb)) * 0.5F, 0.0F));
		if (!(halfCosine >= kMinHalfAngleCosine))
		{
			return (false);
		}

		float reach = radius / halfCosine;
		Point3D pe = lightPosition + a * Fmax(reach / la, 1.0F);
		Point3D qe = lightPosition + b * Fmax(reach / lb, 1.0F);
		SetSideQuad(output, p, q, qe, pe);
		return (true);
	});

	return (KeepSides(level, position, count, true, radius));
}

void StencilShadow::BuildCaps(const GeometryLevel *level, const Point3D *position, const uint8 *front, int32 frontCount, bool backCaps)
{
	const uint16 *triangle = level->GetArray<uint16>(kArrayTriangle);
	const uint16 *planeIndex = level->GetArray<uint16>(kArrayPlaneIndex);
	bool perTriangle = ((level->GetSkinData() != nullptr) || (!planeIndex));
	int32 stride = (triangle) ? level->GetArrayDescriptor(kArrayTriangle)->elementSize / 2 : 3;
	int32 triangleCount = GetLevelTriangleCount(level);
	triangleCount = (triangleCount < triangleCapacity) ? triangleCount : triangleCapacity;

	vertexCount = level->GetVertexCount();
	capVertexArray = position;

	uint16 *first = frontCapIndexArray;
	uint16 *last = frontCapIndexArray + triangleCapacity * 3;
	int32 firstCount = 0;
	int32 secondCount = 0;
	for (int32 t = 0; t < triangleCount; t++, triangle += stride)
	{
		int32 face = (perTriangle) ? t : planeIndex[t];
		bool facing = ((face < frontCount) && (front[face] != 0));
		if (facing)
		{
			first[0] = triangle[0];
			first[1] = triangle[1];
			first[2] = triangle[2];
			first += 3;
			firstCount++;
		}
		else if (backCaps)
		{
			last -= 3;
			last[0] = triangle[0];
			last[1] = triangle[1];
			last[2] = triangle[2];
			secondCount++;
		}
	}

	frontCapCount = firstCount;
	backCapCount = secondCount;
	backCapIndexArray = (secondCount > 0) ? last : nullptr;
}

LightStencilShadow::LightStencilShadow(Geometry *geometry, Light *light, Link *slot) : StencilShadow(geometry)
{
	shadowLight = light;
	volumeLevel = -1;
	capLevel = -1;
	if (light)
	{
		light->GetCachedShadowList()->Append(this);
	}

	if (slot)
	{
		slot->SetTarget(this);
	}

	AllocateStorage(false);
}

int32 StencilShadow::GetLevelFrontCount(const GeometryLevel *level)
{
	return (GetFrontCount(level));
}
