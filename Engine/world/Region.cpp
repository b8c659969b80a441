#include "world/Region.h"
#include "geometry/Geometry.h"
#include "core/Engine.h"
#include "world/Camera.h"
#include "effects/Effect.h"
#include "world/World.h"

#include <cmath>

#if defined(__SSE2__)
	#include <emmintrin.h>
#endif

using namespace Kz;

namespace
{
	// The scalar quantities of the tests. The terms are summed in the order in which the SIMD forms add their
	// lanes, so that both forms round alike. A plane's value adds x and z, y and w, then the two sums: that is
	// the order of the SIMD sphere tests' horizontal sums, and it shortens the chain of dependent additions.

	inline float RegionNormalDot(const Vector4D& plane, const Vector3D& v)
	{
		return ((plane.x * v.x + plane.y * v.y) + plane.z * v.z);
	}

	inline float RegionPlaneValue(const Vector4D& plane, const Vector3D& p)
	{
		return ((plane.x * p.x + plane.z * p.z) + (plane.y * p.y + plane.w));
	}

	inline float EllipsoidExtent(const Vector4D& plane, const Vector3D *axis)
	{
		float d0 = RegionNormalDot(plane, axis[0]);
		float d1 = RegionNormalDot(plane, axis[1]);
		float d2 = RegionNormalDot(plane, axis[2]);
		return (Sqrt((d0 * d0 + d1 * d1) + d2 * d2));
	}

	inline float BoxExtent(const Vector4D& plane, const Vector3D *axis)
	{
		float d0 = RegionNormalDot(plane, axis[0]);
		float d1 = RegionNormalDot(plane, axis[1]);
		float d2 = RegionNormalDot(plane, axis[2]);
		return ((std::fabs(d0) + std::fabs(d1)) + std::fabs(d2));
	}

	// The cylinder's extent along the plane's normal: its radius times the sine between the normal and the axis.
	inline float CylinderExtent(const Vector4D& plane, const Vector3D& axis, float radius)
	{
		float d = RegionNormalDot(plane, axis);
		float s = 1.0F - d * d;
		return ((s > 0.0F) ? radius * Sqrt(s) : 0.0F);
	}

	// A segment of zero length has no direction; a zero axis gives every plane the full radius, as for a sphere,
	// where normalising would give NaN and arbitrary answers.
	Vector3D CylinderAxis(const Point3D& p1, const Point3D& p2)
	{
		Vector3D d = p2 - p1;
		float m = (d.x * d.x + d.y * d.y) + d.z * d.z;
		return ((m > 0.0F) ? d * (1.0F / Sqrt(m)) : Vector3D(0.0F, 0.0F, 0.0F));
	}

	// Clips the segment a-b to the side of the plane where n.p >= c; false when nothing of it is left. A moved
	// end point lies on the clipping plane; both end points move along the original line.
	bool ClipCylinderSegment(const Vector4D& plane, float c, Point3D *a, Point3D *b)
	{
		float s1 = RegionNormalDot(plane, *a);
		float s2 = RegionNormalDot(plane, *b);
		if (c > s1)
		{
			if (c > s2)
			{
				return (false);
			}

			// Here s2 >= c > s1, so the divisor is not zero; likewise below.
			*a = *a + (*b - *a) * ((c - s1) / (s2 - s1));
		}
		else if (c > s2)
		{
			*b = *a + (*b - *a) * ((c - s1) / (s2 - s1));
		}

		return (true);
	}

	template <class RejectProc> bool NoPlaneRejects(const Vector4D *plane, int32 count, RejectProc reject)
	{
		for (int32 k = 0; k < count; k++)
		{
			if (reject(plane[k]))
			{
				return (false);
			}
		}

		return (true);
	}

	inline int32 ClampedVertexCount(int32 vertexCount)
	{
		return ((vertexCount > 0) ? vertexCount : 0);
	}
}

Region::Region()
{
	planeCount = 0;
}

Region::~Region()
{
}

ZoneRegion::ZoneRegion(Zone *zone)
{
	regionZone = zone;
}

ZoneRegion::ZoneRegion(Zone *zone, const ZoneRegion *parent)
{
	regionZone = zone;
	planeCount = parent->planeCount;
	for (int32 k = 0; k < planeCount; k++)
	{
		plane[k] = parent->plane[k];
	}
}

ZoneRegion::~ZoneRegion()
{
}

bool ZoneRegion::CalculateSupportPlane(const Zone *zone, const Vector3D& direction, Vector4D *supportPlane)
{
	const ZoneObject *object = (zone) ? zone->GetObject() : nullptr;
	if (!object)
	{
		return (false);
	}

	const Transform4D& inverse = zone->GetInverseWorldTransform();
	Vector4D objectPlane;
	if (!object->CalculateSupportPlane(inverse * direction, &objectPlane))
	{
		return (false);
	}

	*supportPlane = objectPlane * inverse;
	return (true);
}

LightRegion::LightRegion(Zone *zone, Light *light) : ZoneRegion(zone), regionLink(this)
{
	regionLight = light;
	regionPortal = nullptr;
	regionFlags = 0;
	faceCount = 0;
}

LightRegion::LightRegion(const LightRegion *parent, Zone *zone, Light *light) : ZoneRegion(zone, parent), regionLink(this)
{
	regionLight = light;
	regionPortal = nullptr;
	regionFlags = 0;
	faceCount = 0;
}

LightRegion::~LightRegion()
{
}

bool LightRegion::AddFace(int32 vertexCount, const Point3D *vertex)
{
	int32 start = 0;
	for (int32 k = 0; k < faceCount; k++)
	{
		start += faceVertexCount[k];
	}

	if ((faceCount >= kMaxPolyhedronFaceCount) || (vertexCount < 0) || (vertexCount > kMaxPolyhedronVertexCount - start))
	{
		return (false);
	}

	for (int32 i = 0; i < vertexCount; i++)
	{
		polyhedronVertex[start + i] = vertex[i];
	}

	faceVertexCount[faceCount++] = vertexCount;
	return (true);
}

void LightRegion::SetFaceCount(int32 count)
{
	if ((count >= 0) && (count < faceCount))
	{
		faceCount = count;
	}
}

CameraRegion::CameraRegion(const Camera *camera, Zone *zone) : ZoneRegion(zone), regionLink(this)
{
	regionCamera = camera;
	trailingPlaneCount = 0;
	clipExemptionCount = 0;
	trailingPlaneMask = 0;
	screenBounds = {-1.0F, 1.0F, -1.0F, 1.0F};
}

CameraRegion::CameraRegion(const Camera *camera, Zone *zone, const CameraRegion *parent) : ZoneRegion(zone, parent), regionLink(this)
{
	regionCamera = camera;
	trailingPlaneCount = parent->trailingPlaneCount;
	clipExemptionCount = parent->clipExemptionCount;
	trailingPlaneMask = parent->trailingPlaneMask;
	screenBounds = parent->screenBounds;
}

CameraRegion::~CameraRegion()
{
	// The geometry belongs to the tree.
	shadowCasterList.RemoveAll();

	// The effects go on moving with their zones.
	for (;;)
	{
		ZoneLink<Effect> *link = effectList.First();
		if (!link)
		{
			break;
		}

		Effect *effect = link->GetNode();
		Zone *zone = effect->GetOwningZone();
		World *world = (zone) ? zone->GetWorld() : nullptr;
		if (world)
		{
			zone->GetMovingEffectList(world->GetZoneEffectParity())->Append(link);
		}
		else
		{
			effectList.Remove(link);
		}
	}
}

void CameraRegion::AddEffect(Effect *effect)
{
	effectList.Append(effect->GetZoneEffectLink());
}

void CameraRegion::AddShadowCaster(Geometry *geometry)
{
	shadowCasterList.Append(geometry->GetCasterLink());
}

void CameraRegion::SetPlanes(int32 count, const Vector4D *planeArray, int32 trailingCount, int32 clipExemption, uint32 mask)
{
	SetPlaneCount(count);
	for (int32 k = 0; k < planeCount; k++)
	{
		plane[k] = planeArray[k];
	}

	SetTrailingPlanes(trailingCount, clipExemption, mask);
}

bool CameraRegion::AppendTrailingPlane(const Vector4D& newPlane)
{
	if (!AddPlane(newPlane))
	{
		return (false);
	}

	if ((uint32) trailingPlaneCount < 32)
	{
		trailingPlaneMask |= 1U << trailingPlaneCount;
	}

	trailingPlaneCount++;
	return (true);
}

bool CameraRegion::SetPortalPlanes(int32 vertexCount, const Point3D *worldVertex, const Vector4D& portalPlane)
{
	if ((!regionCamera) || (vertexCount < 1) || (vertexCount > kMaxPortalPlaneVertexCount))
	{
		return (false);
	}

	// Each side plane passes through the camera and one edge of the polygon.
	const Point3D& eye = regionCamera->GetWorldPosition();
	Vector3D a = worldVertex[vertexCount - 1] - eye;
	for (int32 i = 0; i < vertexCount; i++)
	{
		Vector3D b = worldVertex[i] - eye;
		plane[i].Set(Normalize(Cross(b, a)), eye);
		a = b;
	}

	plane[vertexCount] = -portalPlane;
	planeCount = vertexCount + 1;
	trailingPlaneCount = 1;
	trailingPlaneMask = 1;
	return (true);
}

bool CameraRegion::SetShadowPortalPlanes(int32 vertexCount, const Point3D *worldVertex, const CameraRegion *parent)
{
	int32 parentCount = parent->planeCount;
	if ((!regionCamera) || (vertexCount < 1) || (vertexCount > kMaxPortalPlaneVertexCount) || (parentCount < 2))
	{
		return (false);
	}

	// The parent's planes are read before this region's are written: the parent may be this region.
	Vector4D last[2] = {parent->plane[parentCount - 2], parent->plane[parentCount - 1]};

	// Each side plane runs along the view direction through one edge of the polygon.
	const Vector3D& direction = regionCamera->GetWorldTransform()[2];
	const Point3D *previous = &worldVertex[vertexCount - 1];
	for (int32 i = 0; i < vertexCount; i++)
	{
		plane[i].Set(Normalize(Cross(worldVertex[i] - *previous, direction)), *previous);
		previous = &worldVertex[i];
	}

	plane[vertexCount] = last[0];
	plane[vertexCount + 1] = last[1];
	planeCount = vertexCount + 2;
	trailingPlaneCount = 2;
	trailingPlaneMask = 3;
	return (true);
}

namespace
{
	// Whether every side plane has a value of at least 0 for the point or, without its constant, the direction.
	template <class type> bool SidePlanesAccept(const Vector4D *plane, int32 sideCount, const type& v)
	{
		for (int32 k = 0; k < sideCount; k++)
		{
			if (!(Dot(plane[k], v) >= 0.0F))
			{
				return (false);
			}
		}

		return (true);
	}

	bool TransitionZone(const Zone *zone)
	{
		const ZoneObject *object = (zone) ? zone->GetObject() : nullptr;
		return ((object) && (object->GetZoneFlags() & kZoneTransition));
	}
}

bool CameraRegion::AddBoundingPlane(void)
{
	if (!regionCamera)
	{
		return (false);
	}

	const Transform4D& cameraTransform = regionCamera->GetWorldTransform();
	const Vector3D& direction = cameraTransform[2];
	const Zone *zone = GetZone();
	Vector4D bound;

	// The subregions come first, so that those in bounded zones get their planes whatever this zone gives.
	if (!TransitionZone(zone))
	{
		for (CameraRegion *subregion = GetFirstSubnode(); subregion; subregion = subregion->Next())
		{
			subregion->AddBoundingPlane();
		}

		return ((ZoneRegion::CalculateSupportPlane(zone, direction, &bound)) && (AppendTrailingPlane(bound)));
	}

	// A transition zone is small: the view through it is better bounded by the plane of the zone beyond it
	// that reaches farthest ahead of the camera.
	const Point3D& eye = cameraTransform.GetTranslation();
	const CameraRegion *farthest = nullptr;
	float farthestValue = 0.0F;
	for (CameraRegion *subregion = GetFirstSubnode(); subregion; subregion = subregion->Next())
	{
		if (subregion->AddBoundingPlane())
		{
			float value = Dot(subregion->plane[subregion->planeCount - 1], eye);
			if (value > farthestValue)
			{
				farthest = subregion;
				farthestValue = value;
			}
		}
	}

	if (farthest)
	{
		return (AppendTrailingPlane(farthest->plane[farthest->planeCount - 1]));
	}

	const CameraRegion *super = GetSuperNode();
	if (super)
	{
		Vector4D superBound;
		if ((!ZoneRegion::CalculateSupportPlane(super->GetZone(), direction, &superBound)) || (!ZoneRegion::CalculateSupportPlane(zone, direction, &bound)))
		{
			return (false);
		}

		return (AppendTrailingPlane((Dot(superBound, eye) > Dot(bound, eye)) ? superBound : bound));
	}

	return ((ZoneRegion::CalculateSupportPlane(zone, direction, &bound)) && (AppendTrailingPlane(bound)));
}

bool CameraRegion::DirectionInside(const Vector3D& v) const
{
	return (SidePlanesAccept(plane, planeCount - trailingPlaneCount, v));
}

bool CameraRegion::PointInside(const Point3D& p) const
{
	return (SidePlanesAccept(plane, planeCount - trailingPlaneCount, p));
}

bool Region::AddPlane(const Vector4D& newPlane)
{
	if (planeCount >= kMaxRegionPlaneCount)
	{
		return (false);
	}

	plane[planeCount++] = newPlane;
	return (true);
}

bool Region::SIMDEnabled(void)
{
	return ((TheEngine) && (TheEngine->GetProcessorFeatures() & kProcessorSIMD));
}

bool Region::PolygonVisible(int32 vertexCount, const Point3D *vertex) const
{
	vertexCount = ClampedVertexCount(vertexCount);
	return (NoPlaneRejects(plane, planeCount, [=](const Vector4D& p)
	{
		for (int32 k = 0; k < vertexCount; k++)
		{
			if (!(RegionPlaneValue(p, vertex[k]) < 0.0F))
			{
				return (false);
			}
		}

		return (true);
	}));
}

bool Region::SphereVisible(const Point3D& center, float radius) const
{
	return (NoPlaneRejects(plane, planeCount, [&](const Vector4D& p)
	{
		return (RegionPlaneValue(p, center) < -radius);
	}));
}

bool Region::EllipsoidVisible(const Point3D& center, const Vector3D *axis) const
{
	return (NoPlaneRejects(plane, planeCount, [&](const Vector4D& p)
	{
		return (RegionPlaneValue(p, center) < -EllipsoidExtent(p, axis));
	}));
}

bool Region::BoxVisible(const Point3D& center, const Vector3D *axis) const
{
	return (NoPlaneRejects(plane, planeCount, [&](const Vector4D& p)
	{
		return (RegionPlaneValue(p, center) < -BoxExtent(p, axis));
	}));
}

bool Region::CylinderVisible(const Point3D& p1, const Point3D& p2, float radius) const
{
	return (PlanesCylinderVisible(planeCount, plane, p1, p2, radius));
}

bool Region::PlanesCylinderVisible(int32 count, const Vector4D *planeArray, const Point3D& p1, const Point3D& p2, float radius)
{
	// The clipped points carry into the next planes; the axis stays that of the whole segment.
	Vector3D axis = CylinderAxis(p1, p2);
	Point3D a = p1;
	Point3D b = p2;
	for (int32 k = 0; k < count; k++)
	{
		const Vector4D& p = planeArray[k];
		if (!ClipCylinderSegment(p, -p.w - CylinderExtent(p, axis, radius), &a, &b))
		{
			return (false);
		}
	}

	return (true);
}

// The occluded tests fail unless a value reaches its bound, so a NaN never counts as hidden.

bool Region::PolygonOccluded(int32 vertexCount, const Point3D *vertex) const
{
	vertexCount = ClampedVertexCount(vertexCount);
	return (NoPlaneRejects(plane, planeCount, [=](const Vector4D& p)
	{
		for (int32 k = 0; k < vertexCount; k++)
		{
			if (!(RegionPlaneValue(p, vertex[k]) >= 0.0F))
			{
				return (true);
			}
		}

		return (false);
	}));
}

bool Region::SphereOccluded(const Point3D& center, float radius) const
{
	return (NoPlaneRejects(plane, planeCount, [&](const Vector4D& p)
	{
		return (!(RegionPlaneValue(p, center) >= radius));
	}));
}

bool Region::EllipsoidOccluded(const Point3D& center, const Vector3D *axis) const
{
	return (NoPlaneRejects(plane, planeCount, [&](const Vector4D& p)
	{
		return (!(RegionPlaneValue(p, center) >= EllipsoidExtent(p, axis)));
	}));
}

bool Region::BoxOccluded(const Point3D& center, const Vector3D *axis) const
{
	return (NoPlaneRejects(plane, planeCount, [&](const Vector4D& p)
	{
		return (!(RegionPlaneValue(p, center) >= BoxExtent(p, axis)));
	}));
}

bool Region::CylinderOccluded(const Point3D& p1, const Point3D& p2, float radius) const
{
	Vector3D axis = CylinderAxis(p1, p2);
	return (NoPlaneRejects(plane, planeCount, [&](const Vector4D& p)
	{
		float e = CylinderExtent(p, axis, radius);
		return ((!(RegionPlaneValue(p, p1) >= e)) || (!(RegionPlaneValue(p, p2) >= e)));
	}));
}

#if defined(__SSE2__)

namespace
{
	// Four planes side by side (transposed): lane j of x, y, z and w holds plane k + j. Each lane does the scalar
	// arithmetic in the scalar order, so these forms give the scalar results bit for bit, CylinderVisibleSIMD's
	// approximate axis aside. The transpose pays off where several dot products share it (polygons, ellipsoids,
	// boxes, cylinders); the sphere tests sum each plane's products across instead.
	struct PlaneQuad
	{
		__m128	x;
		__m128	y;
		__m128	z;
		__m128	w;
	};

	struct VectorSplat
	{
		__m128	x;
		__m128	y;
		__m128	z;
	};

	// The four planes from start, as four rows. Lanes past the last plane repeat it, which changes no answer, and
	// nothing past the plane count is read.
	struct PlaneRows
	{
		__m128	p0;
		__m128	p1;
		__m128	p2;
		__m128	p3;
	};

	inline PlaneRows LoadPlaneRows(const Vector4D *plane, int32 start, int32 count)
	{
		int32 i1 = start + 1;
		int32 i2 = start + 2;
		int32 i3 = start + 3;
		if (i3 >= count)
		{
			int32 last = count - 1;
			i1 = (i1 < last) ? i1 : last;
			i2 = (i2 < last) ? i2 : last;
			i3 = last;
		}

		return (PlaneRows{_mm_loadu_ps(&plane[start].x), _mm_loadu_ps(&plane[i1].x), _mm_loadu_ps(&plane[i2].x), _mm_loadu_ps(&plane[i3].x)});
	}

	inline PlaneQuad LoadPlaneQuad(const Vector4D *plane, int32 start, int32 count)
	{
		PlaneRows r = LoadPlaneRows(plane, start, count);
		_MM_TRANSPOSE4_PS(r.p0, r.p1, r.p2, r.p3);
		return (PlaneQuad{r.p0, r.p1, r.p2, r.p3});
	}

	// Reads the three coordinates alone.
	inline VectorSplat SplatVector(const Vector3D& v)
	{
		return (VectorSplat{_mm_set1_ps(v.x), _mm_set1_ps(v.y), _mm_set1_ps(v.z)});
	}

	inline __m128 QuadNormalDot(const PlaneQuad& q, const VectorSplat& v)
	{
		return (_mm_add_ps(_mm_add_ps(_mm_mul_ps(q.x, v.x), _mm_mul_ps(q.y, v.y)), _mm_mul_ps(q.z, v.z)));
	}

	inline __m128 QuadPlaneValue(const PlaneQuad& q, const VectorSplat& p)
	{
		return (_mm_add_ps(_mm_add_ps(_mm_mul_ps(q.x, p.x), _mm_mul_ps(q.z, p.z)), _mm_add_ps(_mm_mul_ps(q.y, p.y), q.w)));
	}

	// The values of four planes at a point given as (x, y, z, 1), without a transpose: each plane times the point,
	// then the horizontal sums of the four products side by side. For the sphere tests, whose only work is the
	// plane value, this saves a third of the instructions of transposing the planes.
	inline __m128 PlaneValues(const Vector4D *plane, int32 start, int32 count, __m128 point)
	{
		PlaneRows r = LoadPlaneRows(plane, start, count);
		__m128 p0 = _mm_mul_ps(r.p0, point);
		__m128 p1 = _mm_mul_ps(r.p1, point);
		__m128 p2 = _mm_mul_ps(r.p2, point);
		__m128 p3 = _mm_mul_ps(r.p3, point);

		// (x0 + z0, x1 + z1, y0 + w0, y1 + w1) and the same for planes 2 and 3.
		__m128 s01 = _mm_add_ps(_mm_unpacklo_ps(p0, p1), _mm_unpackhi_ps(p0, p1));
		__m128 s23 = _mm_add_ps(_mm_unpacklo_ps(p2, p3), _mm_unpackhi_ps(p2, p3));
		return (_mm_add_ps(_mm_movelh_ps(s01, s23), _mm_movehl_ps(s23, s01)));
	}

	// Reads the three coordinates alone.
	inline __m128 HomogeneousPoint(const Point3D& p)
	{
		return (_mm_setr_ps(p.x, p.y, p.z, 1.0F));
	}

	template <class RejectProc> bool NoPlaneValueRejects(const Vector4D *plane, int32 count, const Point3D& p, RejectProc reject)
	{
		__m128 point = HomogeneousPoint(p);
		for (int32 k = 0; k < count; k += 4)
		{
			if (reject(PlaneValues(plane, k, count, point)))
			{
				return (false);
			}
		}

		return (true);
	}

	inline __m128 QuadEllipsoidExtent(const PlaneQuad& q, const VectorSplat *axis)
	{
		__m128 d0 = QuadNormalDot(q, axis[0]);
		__m128 d1 = QuadNormalDot(q, axis[1]);
		__m128 d2 = QuadNormalDot(q, axis[2]);
		return (_mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(d0, d0), _mm_mul_ps(d1, d1)), _mm_mul_ps(d2, d2))));
	}

	inline __m128 QuadAbs(__m128 v)
	{
		return (_mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))));
	}

	inline __m128 QuadNegate(__m128 v)
	{
		return (_mm_xor_ps(v, _mm_set1_ps(-0.0F)));
	}

	inline __m128 QuadBoxExtent(const PlaneQuad& q, const VectorSplat *axis)
	{
		__m128 d0 = QuadAbs(QuadNormalDot(q, axis[0]));
		__m128 d1 = QuadAbs(QuadNormalDot(q, axis[1]));
		__m128 d2 = QuadAbs(QuadNormalDot(q, axis[2]));
		return (_mm_add_ps(_mm_add_ps(d0, d1), d2));
	}

	inline __m128 QuadCylinderExtent(const PlaneQuad& q, const VectorSplat& axis, __m128 radius)
	{
		// maxps gives its second operand for a NaN, as the scalar form gives 0.
		__m128 d = QuadNormalDot(q, axis);
		__m128 s = _mm_max_ps(_mm_sub_ps(_mm_set1_ps(1.0F), _mm_mul_ps(d, d)), _mm_setzero_ps());
		return (_mm_mul_ps(radius, _mm_sqrt_ps(s)));
	}

	inline bool AnyLane(__m128 mask)
	{
		return (_mm_movemask_ps(mask) != 0);
	}

	inline bool AllLanes(__m128 mask)
	{
		return (_mm_movemask_ps(mask) == 0xF);
	}

	template <class RejectProc> bool NoQuadRejects(const Vector4D *plane, int32 count, RejectProc reject)
	{
		for (int32 k = 0; k < count; k += 4)
		{
			if (reject(LoadPlaneQuad(plane, k, count)))
			{
				return (false);
			}
		}

		return (true);
	}

	void SplatAxes(const Vector3D *axis, VectorSplat *splat)
	{
		for (int32 k = 0; k < 3; k++)
		{
			splat[k] = SplatVector(axis[k]);
		}
	}
}

bool Region::PolygonVisibleSIMD(int32 vertexCount, const Point3D *vertex) const
{
	vertexCount = ClampedVertexCount(vertexCount);
	return (NoQuadRejects(plane, planeCount, [=](const PlaneQuad& q)
	{
		// A lane stays set while every vertex so far lies strictly below its plane.
		__m128 below = _mm_castsi128_ps(_mm_set1_epi32(-1));
		for (int32 k = 0; (k < vertexCount) && (AnyLane(below)); k++)
		{
			below = _mm_and_ps(below, _mm_cmplt_ps(QuadPlaneValue(q, SplatVector(vertex[k])), _mm_setzero_ps()));
		}

		return (AnyLane(below));
	}));
}

bool Region::SphereVisibleSIMD(const Point3D& center, float radius) const
{
	__m128 bound = _mm_set1_ps(-radius);
	return (NoPlaneValueRejects(plane, planeCount, center, [&](__m128 value)
	{
		return (AnyLane(_mm_cmplt_ps(value, bound)));
	}));
}

bool Region::EllipsoidVisibleSIMD(const Point3D& center, const Vector3D *axis) const
{
	VectorSplat c = SplatVector(center);
	VectorSplat a[3];
	SplatAxes(axis, a);
	return (NoQuadRejects(plane, planeCount, [&](const PlaneQuad& q)
	{
		return (AnyLane(_mm_cmplt_ps(QuadPlaneValue(q, c), QuadNegate(QuadEllipsoidExtent(q, a)))));
	}));
}

bool Region::BoxVisibleSIMD(const Point3D& center, const Vector3D *axis) const
{
	VectorSplat c = SplatVector(center);
	VectorSplat a[3];
	SplatAxes(axis, a);
	return (NoQuadRejects(plane, planeCount, [&](const PlaneQuad& q)
	{
		return (AnyLane(_mm_cmplt_ps(QuadPlaneValue(q, c), QuadNegate(QuadBoxExtent(q, a)))));
	}));
}

bool Region::CylinderVisibleSIMD(const Point3D& p1, const Point3D& p2, float radius) const
{
	// The axis comes from the approximate reciprocal square root (about 12 bits), the one place where this form
	// may differ from the scalar one; a zero-length segment keeps a zero axis as there.
	Vector3D axis(0.0F, 0.0F, 0.0F);
	Vector3D d = p2 - p1;
	float m = (d.x * d.x + d.y * d.y) + d.z * d.z;
	if (m > 0.0F)
	{
		axis = d * _mm_cvtss_f32(_mm_rsqrt_ps(_mm_set1_ps(m)));
	}

	VectorSplat u = SplatVector(axis);
	__m128 r = _mm_set1_ps(radius);
	Point3D a = p1;
	Point3D b = p2;
	for (int32 k = 0; k < planeCount; k += 4)
	{
		PlaneQuad q = LoadPlaneQuad(plane, k, planeCount);
		__m128 c = _mm_sub_ps(QuadNegate(q.w), QuadCylinderExtent(q, u, r));
		__m128 beyond1 = _mm_cmpgt_ps(c, QuadNormalDot(q, SplatVector(a)));
		__m128 beyond2 = _mm_cmpgt_ps(c, QuadNormalDot(q, SplatVector(b)));

		// Clipping only shortens the segment, so both ends beyond one plane rule it out whatever the planes
		// before it do; with neither end beyond any of the four, nothing is clipped.
		if (AnyLane(_mm_and_ps(beyond1, beyond2)))
		{
			return (false);
		}

		if (!AnyLane(_mm_or_ps(beyond1, beyond2)))
		{
			continue;
		}

		alignas(16) float bound[4];
		_mm_store_ps(bound, c);
		int32 count = (planeCount - k < 4) ? planeCount - k : 4;
		for (int32 j = 0; j < count; j++)
		{
			if (!ClipCylinderSegment(plane[k + j], bound[j], &a, &b))
			{
				return (false);
			}
		}
	}

	return (true);
}

bool Region::PolygonOccludedSIMD(int32 vertexCount, const Point3D *vertex) const
{
	vertexCount = ClampedVertexCount(vertexCount);
	return (NoQuadRejects(plane, planeCount, [=](const PlaneQuad& q)
	{
		for (int32 k = 0; k < vertexCount; k++)
		{
			if (!AllLanes(_mm_cmpge_ps(QuadPlaneValue(q, SplatVector(vertex[k])), _mm_setzero_ps())))
			{
				return (true);
			}
		}

		return (false);
	}));
}

bool Region::SphereOccludedSIMD(const Point3D& center, float radius) const
{
	__m128 bound = _mm_set1_ps(radius);
	return (NoPlaneValueRejects(plane, planeCount, center, [&](__m128 value)
	{
		return (!AllLanes(_mm_cmpge_ps(value, bound)));
	}));
}

bool Region::EllipsoidOccludedSIMD(const Point3D& center, const Vector3D *axis) const
{
	VectorSplat c = SplatVector(center);
	VectorSplat a[3];
	SplatAxes(axis, a);
	return (NoQuadRejects(plane, planeCount, [&](const PlaneQuad& q)
	{
		return (!AllLanes(_mm_cmpge_ps(QuadPlaneValue(q, c), QuadEllipsoidExtent(q, a))));
	}));
}

bool Region::BoxOccludedSIMD(const Point3D& center, const Vector3D *axis) const
{
	VectorSplat c = SplatVector(center);
	VectorSplat a[3];
	SplatAxes(axis, a);
	return (NoQuadRejects(plane, planeCount, [&](const PlaneQuad& q)
	{
		return (!AllLanes(_mm_cmpge_ps(QuadPlaneValue(q, c), QuadBoxExtent(q, a))));
	}));
}

bool Region::CylinderOccludedSIMD(const Point3D& p1, const Point3D& p2, float radius) const
{
	VectorSplat u = SplatVector(CylinderAxis(p1, p2));
	VectorSplat a = SplatVector(p1);
	VectorSplat b = SplatVector(p2);
	__m128 r = _mm_set1_ps(radius);
	return (NoQuadRejects(plane, planeCount, [&](const PlaneQuad& q)
	{
		__m128 e = QuadCylinderExtent(q, u, r);
		return (!AllLanes(_mm_and_ps(_mm_cmpge_ps(QuadPlaneValue(q, a), e), _mm_cmpge_ps(QuadPlaneValue(q, b), e))));
	}));
}

#else

// Without SSE2 the SIMD forms are the scalar ones, so callers need not know which processor they run on.

bool Region::PolygonVisibleSIMD(int32 vertexCount, const Point3D *vertex) const
{
	return (PolygonVisible(vertexCount, vertex));
}

bool Region::SphereVisibleSIMD(const Point3D& center, float radius) const
{
	return (SphereVisible(center, radius));
}

bool Region::EllipsoidVisibleSIMD(const Point3D& center, const Vector3D *axis) const
{
	return (EllipsoidVisible(center, axis));
}

bool Region::BoxVisibleSIMD(const Point3D& center, const Vector3D *axis) const
{
	return (BoxVisible(center, axis));
}

bool Region::CylinderVisibleSIMD(const Point3D& p1, const Point3D& p2, float radius) const
{
	return (CylinderVisible(p1, p2, radius));
}

bool Region::PolygonOccludedSIMD(int32 vertexCount, const Point3D *vertex) const
{
	return (PolygonOccluded(vertexCount, vertex));
}

bool Region::SphereOccludedSIMD(const Point3D& center, float radius) const
{
	return (SphereOccluded(center, radius));
}

bool Region::EllipsoidOccludedSIMD(const Point3D& center, const Vector3D *axis) const
{
	return (EllipsoidOccluded(center, axis));
}

bool Region::BoxOccludedSIMD(const Point3D& center, const Vector3D *axis) const
{
	return (BoxOccluded(center, axis));
}

bool Region::CylinderOccludedSIMD(const Point3D& p1, const Point3D& p2, float radius) const
{
	return (CylinderOccluded(p1, p2, radius));
}

#endif
