#pragma once

#include "core/Clipping.h"
#include "core/Containers.h"
#include "core/Heap.h"
#include "world/Link.h"

namespace Kz
{
	class Geometry;
	class GeometryLevel;
	class Light;
	class Node;

	// The stencil shadow volume of one geometry for one light, in the geometry's object space, with the convex
	// region in world space that bounds it. The first eleven fields are what the graphics manager draws: the
	// region, the cap vertices, the extruded silhouette (and its form) and the two cap triangle lists. The first cap list is
	// filled from the start of the cap index area and the second from its end backwards, so one area of three
	// indices per triangle holds both.
	//
	// The storage is one block of the main heap sized from level 0 of the geometry's object: the region, four
	// homogeneous points per edge, three indices per triangle and, when asked for, the front array (one byte
	// per plane, or per triangle for a skinned level; twice that with kGeometryDoubleShadowFront).
	class StencilShadow : public ListElement<StencilShadow>
	{
		public:

			// An infinite light extrudes each silhouette edge into a triangle reaching the point at infinity, a
			// point light into a quad.
			static constexpr int32 kInfiniteSilhouetteVertexCount = 3;
			static constexpr int32 kPointSilhouetteVertexCount = 4;

			Polyhedron			*shadowRegion;
			int32				vertexCount;
			int32				quadCount;
			int32				frontCapCount;
			int32				backCapCount;
			const Point3D		*capVertexArray;
			Vector4D			*quadVertexArray;
			uint16				*frontCapIndexArray;
			uint16				*backCapIndexArray;

			// The sides are quads of ordinary points that end on a plane, drawn as a point light's sides, instead
			// of triangles that reach infinity.
			bool				finiteSides;

			// The radius of the sphere outside which a point light's finite sides end; 0 for other forms.
			float				finiteReach;

		private:

			Geometry			*shadowGeometry;
			void				*shadowStorage;

			// What the block was sized for, so that a level finer than level 0 never writes past it.
			int32				edgeCapacity;
			int32				triangleCapacity;
			int32				frontCapacity;

			void ClearShadowData(void);

			// Takes a silhouette of count sides as built (-1: none, and no sides kept).
			int32 KeepSides(const GeometryLevel *level, const Point3D *position, int32 count, bool finite, float reach);

		public:

			// Without a geometry the shadow only carries drawing data that its user fills in.
			StencilShadow();
			explicit StencilShadow(Geometry *geometry);
			virtual ~StencilShadow();

			StencilShadow(const StencilShadow&) = delete;
			StencilShadow& operator =(const StencilShadow&) = delete;

			Geometry *GetGeometry(void) const
			{
				return (shadowGeometry);
			}

			bool HasStorage(void) const
			{
				return (shadowStorage != nullptr);
			}

			int32 GetEdgeCapacity(void) const
			{
				return (edgeCapacity);
			}

			int32 GetTriangleCapacity(void) const
			{
				return (triangleCapacity);
			}

			// Bytes of the front array; 0 without one.
			int32 GetFrontCapacity(void) const
			{
				return (frontCapacity);
			}

			// The bytes of the front array a level needs: one per plane, or one per triangle for a skinned level
			// or one without planes.
			static int32 GetLevelFrontCount(const GeometryLevel *level);

			// One block for the layout above, taken only while the shadow has none; returns the front array (null
			// without one, or when the object has no level 0 or memory runs out).
			uint8 *AllocateStorage(bool frontArray);
			void FreeStorage(void);

			// The shadow region of an infinite light shining along -direction (direction points toward the
			// light) on the geometry's bounding sphere: a box from the near side of the sphere away from the
			// light, cut to the shadow space's box. Empty without a shadow space or when the cut leaves nothing.
			void CalculateInfiniteShadowRegion(const Vector3D& direction, const Node *shadowSpace);

			// The shadow region of a point light at position with the range: the frustum of the sphere's
			// tangent cone from its near side out to the range, cut to the shadow space's box when there is one.
			// Empty when the light is inside the bounding sphere.
			void CalculatePointShadowRegion(const Point3D& position, float range, const Node *shadowSpace);

			// The silhouette of the level between planes (or triangles) whose front bytes differ, extruded away
			// from an infinite light (triangles to the point at infinity) or a point light (quads to infinity),
			// each wound so that its first vertex follows the front face. Returns the primitive count, also kept
			// in quadCount; edges beyond the capacity and faces beyond the front count are skipped.
			int32 BuildInfiniteSilhouette(const GeometryLevel *level, const Point3D *position, const uint8 *front, int32 frontCount);

			// The plane of the shadow space's box through which rays along -direction leave it (of the faces
			// turned that way, the one turned most), inside positive. False without a box or such a face.
			static bool GetInfiniteEndPlane(const Node *shadowSpace, const Vector3D& direction, Vector4D *plane);

			// The silhouette of an infinite light cut where its rays leave through the plane (object space, inside
			// positive; direction in object space toward the light): each edge becomes the quad from the edge to
			// that plane. Everything lit lies inside the plane, so the cut changes nothing that a depth-pass
			// count sees there, and the sides cover far fewer pixels than ones reaching infinity. -1, with
			// nothing built, when a silhouette vertex lies outside the plane.
			int32 BuildClippedInfiniteSilhouette(const GeometryLevel *level, const Point3D *position, const uint8 *front, int32 frontCount, const Vector3D& direction, const Vector4D& endPlane);
			int32 BuildPointSilhouette(const GeometryLevel *level, const Point3D *position, const uint8 *front, int32 frontCount);

			// The silhouette of a point light (at position, object space) cut beyond the sphere of the radius
			// about it: each edge becomes the quad from the edge out to where it lies wholly outside the sphere.
			// -1, with nothing built, when a silhouette edge is seen from the light at a right angle or more, or
			// the light lies on one.
			int32 BuildClippedPointSilhouette(const GeometryLevel *level, const Point3D *position, const uint8 *front, int32 frontCount, const Point3D& lightPosition, float radius);

			// Copies the front-facing triangles into the first cap list and, for point lights, the others into
			// the second from the end of the area backwards.
			void BuildCaps(const GeometryLevel *level, const Point3D *position, const uint8 *front, int32 frontCount, bool backCaps);
	};

	// A stencil shadow that a static light keeps for one geometry in one of the geometry's two cache slots, with
	// the levels of detail its silhouette and its caps were last built for. The light lists it and deletes it
	// when the light is detached or destroyed; deleting it empties the slot.
	class LightStencilShadow : public StencilShadow, public ListElement<LightStencilShadow>, public LinkTarget, public MainMemory
	{
		private:

			Light		*shadowLight;
			int32		volumeLevel;
			int32		capLevel;

		public:

			// Joins the light's list and fills the slot; storage without a front array (the geometry's own
			// shadow keeps that). Deleting it leaves the list, and the link target's part empties the slot.
			LightStencilShadow(Geometry *geometry, Light *light, Link *slot);

			using ListElement<LightStencilShadow>::Previous;
			using ListElement<LightStencilShadow>::Next;

			Light *GetLight(void) const
			{
				return (shadowLight);
			}

			// -1 until built.
			int32 GetVolumeLevel(void) const
			{
				return (volumeLevel);
			}

			int32 GetCapLevel(void) const
			{
				return (capLevel);
			}

			void SetVolumeLevel(int32 level)
			{
				volumeLevel = level;
			}

			void SetCapLevel(int32 level)
			{
				capLevel = level;
			}
	};
}
