#include "world/World.h"
#include "core/Clipping.h"
#include "effects/Effect.h"
#include "geometry/Primitive.h"
#include "geometry/VoxelBlock.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Material.h"
#include "world/Bone.h"
#include "world/Camera.h"
#include "world/Light.h"
#include "world/Portal.h"
#include "world/RegionRenderable.h"

#include <cmath>

using namespace Kz;

// What the pass of one light keeps: the light's regions that the view sees, the region in which a shadow volume
// may reach the camera's near plane, and the shadow regions of the camera regions the light reaches.
struct World::LightPass
{
	FrustumCamera				*camera;
	Light						*light;
	const LightObject			*object;
	bool						infinite;

	// Toward the light (w 0) for an infinite light, the light's position (w 1) otherwise.
	Vector4D					lightVector;
	float						range;

	const Node					*excluded;
	List<VisibleLight>			regionList;
	LightRegion					*castRegion;

	Region						nearRegion;
	Array<const Region *>		shadowRegionArray;

	// Where shadows counted by depth pass may end: for an infinite light the face of its shadow space through
	// which its rays leave, for a point light a sphere a little beyond its range and the camera.
	bool						finiteShadows;
	Vector4D					endPlane;
	float						endReach;
	float						endRadius;

	// Where a depth light's map lies; it stays valid while the light is current.
	LightShadowData				shadowData;

	// The screen bounds of all that the light's lit set can show, and of each member in the set's order with
	// the member itself.
	ProjectionRect				litBounds;
	Array<ProjectionRect>		memberBounds;
	Array<const Node *>			memberNode;
};

namespace
{
	// A light region with at least this many lit faces is tested face by face against the camera region.
	constexpr int32 kMinTestedFaceCount = 4;

	// The camera position is a sphere of this radius when it is tested in a light region.
	constexpr float kCameraSphereRadius = 0.01F;

	// How far the near region's case split lets a light lie along the near plane.
	constexpr float kNearPlaneTolerance = 0.01F;

	// A plane through two nearly parallel planes' line, or along a ray within it, is left out.
	constexpr float kMinPlaneNormalLength = 1.0e-6F;

	// The captured shadow regions are drawn as squares of this half-width.
	constexpr float kCapturedRegionSize = 64.0F;

	// Each clip by a plane adds at most one vertex to a convex polygon.
	constexpr int32 kLitFaceBufferSize = LightRegion::kMaxPolyhedronVertexCount + Region::kMaxRegionPlaneCount + 1;

	// A point light's attenuation falls to nothing at its range, give or take a texel of its lookup volume;
	// its shadow volumes may end this many times beyond that and beyond the camera. A cached volume keeps its
	// ends while they lie at least the second factor beyond both.
	constexpr float kShadowEndRangeFactor = 1.25F;
	constexpr float kShadowEndKeepFactor = 1.1F;

	// The shadow map's square target and how far behind its box the camera stands, in depths.
	constexpr int32 kShadowMapSize = 1024;
	constexpr float kShadowMapBackOffset = 0.00390625F;

	constexpr ProjectionRect kWholeScreenBounds = {-1.0F, 1.0F, -1.0F, 1.0F};
	constexpr ProjectionRect kNoScreenBounds = {1.0F, -1.0F, 1.0F, -1.0F};

	bool HasArea(const ProjectionRect& bounds)
	{
		return ((bounds.left < bounds.right) && (bounds.bottom < bounds.top));
	}

	// Grows the bounds to hold the others too; empty bounds add nothing.
	void UniteScreenBounds(ProjectionRect *bounds, const ProjectionRect& other)
	{
		if (HasArea(other))
		{
			bounds->left = Fmin(bounds->left, other.left);
			bounds->right = Fmax(bounds->right, other.right);
			bounds->bottom = Fmin(bounds->bottom, other.bottom);
			bounds->top = Fmax(bounds->top, other.top);
		}
	}

	bool Enabled(const Node *node)
	{
		return (!(node->GetNodeFlags() & Node::kNodeDisabled));
	}

	// The nodes that cast no shadows: disabled, left out of rendering or hidden by a sector.
	bool Castable(const Node *node)
	{
		return (!(node->GetNodeFlags() & (Node::kNodeDisabled | Node::kNodeRenderExclude | Node::kNodeSectorHidden)));
	}

	// The centre of the node's bounds, or its position.
	const Point3D& GetBoundsCenter(const Node *node)
	{
		const BoundingSphere *sphere = node->GetBoundingSphere();
		return ((sphere) ? sphere->center : node->GetWorldPosition());
	}

	float GetBoundsRadius(const Node *node)
	{
		const BoundingSphere *sphere = node->GetBoundingSphere();
		return ((sphere) ? sphere->radius : 0.0F);
	}

	// Light and shadow distances are measured across the ground only: a lamp high above a street lights the
	// street as far as one at eye level.
	bool WithinHorizontalDistance(const Point3D& p, const Point3D& q, float distance)
	{
		float dx = p.x - q.x;
		float dy = p.y - q.y;
		return (dx * dx + dy * dy <= distance * distance);
	}

	// The plane scaled to a unit normal; false for a degenerate one.
	bool NormalizePlane(Vector4D *plane)
	{
		float length = Magnitude(plane->GetVector3D());
		if (!(length > kMinPlaneNormalLength))
		{
			return (false);
		}

		*plane *= 1.0F / length;
		return (true);
	}

	// The farthest of the camera and its near rectangle's corners from the point.
	float NearPlaneReach(const FrustumCamera *camera, const Point3D& center)
	{
		float r2 = SquaredMagnitude(camera->GetWorldPosition() - center);
		const Point3D *corner = camera->GetNearCornerArray();
		for (int32 k = 0; k < 4; k++)
		{
			r2 = Fmax(r2, SquaredMagnitude(corner[k] - center));
		}

		return (std::sqrt(r2));
	}

	// Whether the transform keeps lengths, so that a sphere in world space is one of the same radius in its
	// object space.
	bool KeepsLengths(const Transform4D& transform)
	{
		constexpr float kTolerance = 1.0e-3F;
		for (int32 axis = 0; axis < 3; axis++)
		{
			if (!(std::fabs(SquaredMagnitude(transform[axis]) - 1.0F) < kTolerance))
			{
				return (false);
			}
		}

		return (true);
	}

	// Whether a plane has the light on its inner side: it faces the light.
	bool FacesLight(const Vector4D& plane, const Vector4D& light)
	{
		return (Dot(plane, light) > 0.0F);
	}

	const PointLightObject *GetPointObject(const LightObject *object)
	{
		return ((object->GetLightClass() == kLightPoint) ? static_cast<const PointLightObject *>(object) : nullptr);
	}

	// Whether a geometry's bounds reach into the light's sphere and its object's shape does too.
	bool GeometryInLightSphere(const Geometry *geometry, const Point3D& position, float range)
	{
		const BoundingSphere *sphere = geometry->GetBoundingSphere();
		const GeometryObject *object = geometry->GetGeometryObject();
		if ((!sphere) || (!object))
		{
			return (false);
		}

		Vector3D offset = sphere->center - position;
		float reach = sphere->radius + range;
		if (!(reach * reach > Dot(offset, offset)))
		{
			return (false);
		}

		return (!object->ExteriorSphere(geometry->GetInverseWorldTransform() * position, range));
	}

	// Whether the node's bounds show inside the light's scissor; a node without bounds always may.
	bool ScissorReaches(const Node *node)
	{
		const BoundingSphere *sphere = node->GetBoundingSphere();
		return ((!sphere) || (!TheGraphicsMgr) || (TheGraphicsMgr->LightScissorReaches(sphere->center, sphere->radius)));
	}

	// Whether some face of the lit polyhedron keeps a part inside every plane of the camera region.
	bool LitFaceVisible(const LightRegion *lightRegion, const Region *cameraRegion)
	{
		const int32 *faceVertexCount = lightRegion->GetFaceVertexCountArray();
		const Point3D *faceVertex = lightRegion->GetPolyhedronVertexArray();
		int32 planeCount = cameraRegion->GetPlaneCount();
		const Vector4D *plane = cameraRegion->GetPlaneArray();
		for (int32 f = 0; f < lightRegion->GetFaceCount(); faceVertex += faceVertexCount[f], f++)
		{
			Point3D polygon[2][kLitFaceBufferSize];
			int32 count = faceVertexCount[f];
			for (int32 a = 0; a < count; a++)
			{
				polygon[0][a] = faceVertex[a];
			}

			int32 current = 0;
			for (int32 p = 0; (p < planeCount) && (count > 0); p++)
			{
				int8 location[kLitFaceBufferSize];
				count = Math::ClipPolygonAgainstPlane(count, polygon[current], plane[p], location, polygon[current ^ 1]);
				current ^= 1;
			}

			if (count > 0)
			{
				return (true);
			}
		}

		return (false);
	}

	// A convex solid: its faces, one after the other, for its outline, and its planes facing inward.
	struct ConvexSolid
	{
		int32				faceCount;
		const int32			*faceVertexCount;
		const Point3D		*vertex;
		int32				planeCount;
		const Vector4D		*plane;
	};

	constexpr int32 kSolidClipBufferSize = FrustumCamera::kMaxProjectedVertexCount;

	// A point light's shadow is bounded by what it falls on only for a lit set up to this size; beyond, the
	// bounds would cost more than they save.
	constexpr int32 kMaxShadowReachMemberCount = 48;

	// A surface this close to a box's face outside it counts as touching the face; well beyond the millimetre
	// within which the polygon clipper keeps what lies on a plane.
	constexpr float kContactTolerance = 0.005F;

	// The light must stand this far off a caster's face for the frustum behind the face to be made.
	constexpr float kMinShadowFrustumHeight = 1.0e-3F;

	// A solid of no planes cuts nothing.
	constexpr ConvexSolid kNoCutter = {0, nullptr, nullptr, 0, nullptr};

	// Unites into the bounds the screen rectangles of the solid's faces cut by the other's planes. A face that
	// could outgrow the buffer counts as the whole screen.
	void AddCutFaceBounds(const FrustumCamera *camera, const ConvexSolid& solid, const ConvexSolid& cutter, ProjectionRect *bounds)
	{
		const Point3D *faceVertex = solid.vertex;
		for (int32 f = 0; f < solid.faceCount; faceVertex += solid.faceVertexCount[f], f++)
		{
			int32 count = solid.faceVertexCount[f];
			if (count + cutter.planeCount >= kSolidClipBufferSize)
			{
				*bounds = kWholeScreenBounds;
				return;
			}

			Point3D polygon[2][kSolidClipBufferSize];
			for (int32 a = 0; a < count; a++)
			{
				polygon[0][a] = faceVertex[a];
			}

			int32 current = 0;
			for (int32 p = 0; (p < cutter.planeCount) && (count > 0); p++)
			{
				int8 location[kSolidClipBufferSize];
				count = Math::ClipPolygonAgainstPlane(count, polygon[current], cutter.plane[p], location, polygon[current ^ 1]);
				current ^= 1;
			}

			ProjectionRect rect;
			if ((count >= 3) && (camera->ProjectPolygon(count, polygon[current], &rect)))
			{
				UniteScreenBounds(bounds, rect);
			}
		}
	}

	// The screen bounds of the part two convex solids share: each corner of it lies on a face of one solid cut
	// by the other.
	ProjectionRect GetCommonBounds(const FrustumCamera *camera, const ConvexSolid& a, const ConvexSolid& b)
	{
		ProjectionRect bounds = kNoScreenBounds;
		AddCutFaceBounds(camera, a, b, &bounds);
		AddCutFaceBounds(camera, b, a, &bounds);
		return (bounds);
	}

	// A box of a centre and three half axes, grown by a centimetre so that a flat one keeps its faces. It
	// points into itself, so it is not copied.
	struct BoxSolid
	{
		Point3D			vertex[24];
		int32			faceVertexCount[6];
		Vector4D		plane[6];
		ConvexSolid		solid;

		BoxSolid(const Point3D& center, const Vector3D *halfAxis)
		{
			Build(center, halfAxis);
		}

		// The cube around a sphere.
		BoxSolid(const Point3D& center, float radius)
		{
			const Vector3D halfAxis[3] = {Vector3D(radius, 0.0F, 0.0F), Vector3D(0.0F, radius, 0.0F), Vector3D(0.0F, 0.0F, radius)};
			Build(center, halfAxis);
		}

		BoxSolid(const BoxSolid&) = delete;
		BoxSolid& operator =(const BoxSolid&) = delete;

		static constexpr float kGrowth = 0.01F;

		void Build(const Point3D& center, const Vector3D *halfAxis)
		{
			static const float kCorner[4][2] = {{-1.0F, -1.0F}, {1.0F, -1.0F}, {1.0F, 1.0F}, {-1.0F, 1.0F}};

			Vector3D unit[3];
			float extent[3];
			for (int32 k = 0; k < 3; k++)
			{
				extent[k] = Magnitude(halfAxis[k]);
				unit[k] = (extent[k] > kMinPlaneNormalLength) ? halfAxis[k] / extent[k] : Cross(halfAxis[(k + 1) % 3], halfAxis[(k + 2) % 3]);
				float length = Magnitude(unit[k]);
				unit[k] = (length > kMinPlaneNormalLength) ? unit[k] / length : Vector3D(0.0F, 0.0F, 0.0F);
				extent[k] += kGrowth;
			}

			int32 planeCount = 0;
			for (int32 f = 0; f < 6; f++)
			{
				int32 k = f >> 1;
				float side = (f & 1) ? 1.0F : -1.0F;
				if (SquaredMagnitude(unit[k]) > 0.0F)
				{
					Vector3D normal = unit[k] * -side;
					plane[planeCount++].Set(normal, extent[k] - Dot(normal, center));
				}

				faceVertexCount[f] = 4;
				int32 u = (k + 1) % 3;
				int32 v = (k + 2) % 3;
				for (int32 c = 0; c < 4; c++)
				{
					vertex[f * 4 + c] = center + unit[k] * (side * extent[k]) + unit[u] * (kCorner[c][0] * extent[u]) + unit[v] * (kCorner[c][1] * extent[v]);
				}
			}

			solid = {6, faceVertexCount, vertex, planeCount, plane};
		}
	};

	// Where a point light can reach of a geometry: the screen bounds of the part of its box inside the light's
	// cube, or the whole screen when it has no box at hand.
	ProjectionRect GetBoxReachBounds(const FrustumCamera *camera, const Geometry *geometry, const BoxSolid& lightBox)
	{
		Point3D center;
		Vector3D axis[3];
		if (!geometry->GetWorldBox(&center, axis))
		{
			return (kWholeScreenBounds);
		}

		return (GetCommonBounds(camera, BoxSolid(center, axis).solid, lightBox.solid));
	}

	// Whether a geometry is a box primitive that faces out: convex, so its shadow never falls on itself.
	bool SolidBox(const Geometry *geometry)
	{
		const GeometryObject *object = geometry->GetGeometryObject();
		if ((!object) || (geometry->GetGeometryType() != kGeometryPrimitive) || (object->GetGeometryType() != kGeometryPrimitive))
		{
			return (false);
		}

		const PrimitiveGeometryObject *primitive = static_cast<const PrimitiveGeometryObject *>(object);
		return ((primitive->GetPrimitiveType() == kPrimitiveBox) && (!(primitive->GetPrimitiveFlags() & kPrimitiveInverted)));
	}

	// Whether a geometry is a closed box whose faces the light adds nothing to when they face away from it: flat
	// faces lit through their own normals, a material without specular or bump terms that would light a face
	// turned from the light, drawn one-sided and not turned inside out.
	bool PlainLitBox(const Geometry *geometry)
	{
		if ((!SolidBox(geometry)) || (geometry->GetMaterialCount() < 1))
		{
			return (false);
		}

		for (int32 a = 0; a < geometry->GetMaterialCount(); a++)
		{
			const MaterialObject *material = geometry->GetMaterialObject(a);
			if ((!material) || (material->GetMaterialFlags() & kMaterialTwoSided))
			{
				return (false);
			}

			for (const Attribute *attribute = material->GetAttributeList()->First(); attribute; attribute = attribute->Next())
			{
				Type type = attribute->GetAttributeType();
				if ((type != kAttributeDiffuse) && (type != kAttributeTextureMap) && (type != kAttributeEmission) && (type != kAttributeEmissionMap))
				{
					return (false);
				}
			}
		}

		return (true);
	}

	// Whether a plain box is drawn solid: not invisible, blended or late, and with no holes cut by an alpha test.
	bool OpaqueBox(const Geometry *geometry)
	{
		if ((!PlainLitBox(geometry)) || (geometry->GetGeometryObject()->GetGeometryFlags() & (kGeometryInvisible | kGeometryRenderFirst | kGeometryRenderEffect | kGeometryRenderDecal)))
		{
			return (false);
		}

		for (int32 a = 0; a < geometry->GetMaterialCount(); a++)
		{
			if (geometry->GetMaterialObject(a)->GetMaterialFlags() & kMaterialAlphaTest)
			{
				return (false);
			}
		}

		return (true);
	}

	constexpr int32 kQuadVertexCount[6] = {4, 4, 4, 4, 4, 4};

	// The faces of a plain box that face both the light and the camera, four corners each, as a solid of no
	// planes; false without a box at hand.
	struct LitFaces
	{
		Point3D			vertex[24];
		ConvexSolid		solid;

		LitFaces(const LitFaces&) = delete;
		LitFaces& operator =(const LitFaces&) = delete;

		LitFaces() : solid{0, kQuadVertexCount, vertex, 0, nullptr}
		{
		}

		bool Build(const FrustumCamera *camera, const Geometry *geometry, const Vector4D& light)
		{
			Point3D center;
			Vector3D axis[3];
			if (!geometry->GetWorldBox(&center, axis))
			{
				return (false);
			}

			int32 faceCount = 0;
			const Point3D& eye = camera->GetWorldPosition();
			for (int32 f = 0; f < 6; f++)
			{
				int32 k = f >> 1;
				const Vector3D& u = axis[(k + 1) % 3];
				const Vector3D& v = axis[(k + 2) % 3];
				Vector3D offset = (f & 1) ? axis[k] : -axis[k];
				Point3D faceCenter = center + offset;

				// The face's own normal, which leaves the box on the side of its half axis also when the box is sheared.
				Vector3D normal = Cross(u, v);
				normal = (Dot(normal, offset) < 0.0F) ? -normal : normal;
				Vector4D plane(normal, -Dot(normal, faceCenter));
				if ((!(Dot(plane, light) > 0.0F)) || (!(Dot(plane, eye) > 0.0F)))
				{
					continue;
				}

				Point3D *corner = &vertex[faceCount++ * 4];
				corner[0] = faceCenter - u - v;
				corner[1] = faceCenter + u - v;
				corner[2] = faceCenter + u + v;
				corner[3] = faceCenter - u + v;
			}

			solid.faceCount = faceCount;
			return (true);
		}
	};

	// Where a light can show on a plain box: the screen bounds of its faces that face both the light and the
	// camera, cut by the cutter's planes; empty when no face qualifies, the whole screen without a box at hand.
	ProjectionRect GetLitFaceBounds(const FrustumCamera *camera, const Geometry *geometry, const Vector4D& light, const ConvexSolid& cutter)
	{
		LitFaces faces;
		if (!faces.Build(camera, geometry, light))
		{
			return (kWholeScreenBounds);
		}

		ProjectionRect bounds = kNoScreenBounds;
		AddCutFaceBounds(camera, faces.solid, cutter, &bounds);
		return (bounds);
	}

	// What a point light's shadow of a box can fill beyond one of the box's faces turned toward the light: the
	// frustum from the light through the face, out to a plane the given depth beyond the face. Planes that come
	// out degenerate are left out, which only widens it.
	struct ShadowFrustum
	{
		Point3D			vertex[24];
		Vector4D		plane[6];
		Vector4D		cutPlane[7];
		ConvexSolid		solid;

		ShadowFrustum(const ShadowFrustum&) = delete;
		ShadowFrustum& operator =(const ShadowFrustum&) = delete;

		// The corners go round the face, whose unit normal leaves the box; height is the light's distance above
		// the face's plane, greater than zero.
		ShadowFrustum(const Point3D& light, const Point3D *corner, const Vector3D& normal, float height, float depth)
		{
			float scale = (height + depth) / height;
			Point3D inner(0.0F, 0.0F, 0.0F);
			for (int32 k = 0; k < 4; k++)
			{
				vertex[k] = corner[k];
				vertex[4 + k] = light + (corner[k] - light) * scale;
				inner += (vertex[k] + vertex[4 + k]) * 0.125F;
			}

			int32 planeCount = 0;
			plane[planeCount++].Set(-normal, Dot(normal, corner[0]));
			plane[planeCount++].Set(normal, depth - Dot(normal, corner[0]));
			for (int32 k = 0; k < 4; k++)
			{
				int32 j = (k + 1) & 3;
				Point3D *side = &vertex[8 + k * 4];
				side[0] = vertex[k];
				side[1] = vertex[j];
				side[2] = vertex[4 + j];
				side[3] = vertex[4 + k];

				Vector4D sidePlane(Cross(corner[k] - light, corner[j] - light), 0.0F);
				sidePlane.w = -Dot(sidePlane.GetVector3D(), light);
				if (NormalizePlane(&sidePlane))
				{
					plane[planeCount++] = (Dot(sidePlane, inner) < 0.0F) ? -sidePlane : sidePlane;
				}
			}

			solid = {6, kQuadVertexCount, vertex, planeCount, plane};
		}

		// The frustum cut to the positive side of one more plane; the cut solid lasts until the next call.
		ConvexSolid Beyond(const Vector4D& extra)
		{
			for (int32 a = 0; a < solid.planeCount; a++)
			{
				cutPlane[a] = plane[a];
			}

			cutPlane[solid.planeCount] = extra;
			return (ConvexSolid{solid.faceCount, solid.faceVertexCount, solid.vertex, solid.planeCount + 1, cutPlane});
		}
	};

	// Where a lit member can show inside a shadow frustum: the screen bounds of the part of its lit faces (of a
	// plain box) or of its box inside it; the whole screen for what has no box at hand.
	ProjectionRect GetMemberInFrustumBounds(const FrustumCamera *camera, const Node *node, const Vector4D& light, const ConvexSolid& frustum)
	{
		if (node->GetNodeType() != kNodeGeometry)
		{
			return (kWholeScreenBounds);
		}

		// Bounds wholly outside one plane of the frustum have nothing in it.
		const BoundingSphere *sphere = node->GetBoundingSphere();
		if (sphere)
		{
			for (int32 p = 0; p < frustum.planeCount; p++)
			{
				if (Dot(frustum.plane[p], sphere->center) < -sphere->radius)
				{
					return (kNoScreenBounds);
				}
			}
		}

		const Geometry *geometry = static_cast<const Geometry *>(node);
		ProjectionRect bounds = kNoScreenBounds;
		if (PlainLitBox(geometry))
		{
			LitFaces faces;
			if (faces.Build(camera, geometry, light))
			{
				AddCutFaceBounds(camera, faces.solid, frustum, &bounds);
				return (bounds);
			}
		}

		Point3D center;
		Vector3D axis[3];
		if (!geometry->GetWorldBox(&center, axis))
		{
			return (kWholeScreenBounds);
		}

		return (GetCommonBounds(camera, BoxSolid(center, axis).solid, frustum));
	}

	// A light region's lit polyhedron with its face planes turned toward its inside; degenerate faces give no
	// plane, which only widens the solid.
	struct LitSolid
	{
		Vector4D		plane[LightRegion::kMaxPolyhedronFaceCount];
		ConvexSolid		solid;

		LitSolid(const LitSolid&) = delete;
		LitSolid& operator =(const LitSolid&) = delete;

		explicit LitSolid(const LightRegion *region)
		{
			int32 faceCount = region->GetFaceCount();
			const int32 *faceVertexCount = region->GetFaceVertexCountArray();
			const Point3D *vertex = region->GetPolyhedronVertexArray();
			int32 total = 0;
			for (int32 f = 0; f < faceCount; f++)
			{
				total += faceVertexCount[f];
			}

			Point3D center(0.0F, 0.0F, 0.0F);
			for (int32 a = 0; a < total; a++)
			{
				center += vertex[a] / (float) total;
			}

			int32 planeCount = 0;
			const Point3D *faceVertex = vertex;
			for (int32 f = 0; f < faceCount; faceVertex += faceVertexCount[f], f++)
			{
				// Newell's normal stays sound for a face with almost straight corners.
				Vector3D normal(0.0F, 0.0F, 0.0F);
				Point3D faceCenter(0.0F, 0.0F, 0.0F);
				int32 count = faceVertexCount[f];
				for (int32 a = 0; a < count; a++)
				{
					const Point3D& p = faceVertex[a];
					const Point3D& q = faceVertex[(a + 1) % count];
					normal.x += (p.y - q.y) * (p.z + q.z);
					normal.y += (p.z - q.z) * (p.x + q.x);
					normal.z += (p.x - q.x) * (p.y + q.y);
					faceCenter += p / (float) count;
				}

				float length = Magnitude(normal);
				if (!(length > kMinPlaneNormalLength))
				{
					continue;
				}

				normal /= length;
				Vector4D facePlane(normal, -Dot(normal, faceCenter));
				plane[planeCount++] = (Dot(facePlane, center) < 0.0F) ? -facePlane : facePlane;
			}

			solid = {faceCount, faceVertexCount, vertex, planeCount, plane};
		}
	};

	// The side of a plane (of unit normal) where the light is, within twice the range of the light: enough to
	// hold the light's cube wherever it meets the plane.
	struct HalfSpace
	{
		Point3D			vertex[4];
		int32			faceVertexCount[1];
		Vector4D		plane[1];
		ConvexSolid		solid;

		HalfSpace(const HalfSpace&) = delete;
		HalfSpace& operator =(const HalfSpace&) = delete;

		HalfSpace(const Vector4D& side, const Point3D& light, float range)
		{
			const Vector3D& normal = side.GetVector3D();
			Point3D center = light - normal * Dot(side, light);
			Vector3D u = (std::fabs(normal.x) < 0.5F) ? Cross(normal, Vector3D(1.0F, 0.0F, 0.0F)) : Cross(normal, Vector3D(0.0F, 1.0F, 0.0F));
			u *= 2.0F * range / Magnitude(u);
			Vector3D v = Cross(normal, u);
			vertex[0] = center - u - v;
			vertex[1] = center + u - v;
			vertex[2] = center + u + v;
			vertex[3] = center - u + v;
			faceVertexCount[0] = 4;
			plane[0] = side;
			solid = {1, faceVertexCount, vertex, 1, plane};
		}
	};

	// Which bounds hold what the light shows of a node beyond a portal: a node wholly on the far side is lit
	// only within the lit polyhedron.
	const ProjectionRect& ReachBounds(const Node *node, const Vector4D& lightSide, const ProjectionRect& beyondBounds, const ProjectionRect& straddleBounds)
	{
		const BoundingSphere *sphere = node->GetBoundingSphere();
		return (((sphere) && (Dot(lightSide, sphere->center) <= -sphere->radius)) ? beyondBounds : straddleBounds);
	}
}

bool World::Excluded(const Node *node, const Node *excluded)
{
	// A model's geometry hangs below it through geometry and bone nodes only.
	while ((node) && (excluded))
	{
		if (node == excluded)
		{
			return (true);
		}

		Type type = node->GetNodeType();
		if ((type != kNodeGeometry) && (type != kNodeBone))
		{
			return (false);
		}

		node = node->GetSuperNode();
	}

	return (false);
}

void World::CollectLightRegions(CameraRegion *cameraRegion, const Region *occluders)
{
	Zone *zone = cameraRegion->GetZone();
	const Camera *camera = cameraRegion->GetCamera();
	for (ZoneLink<LightRegion> *link = zone->GetLightRegionList()->First(); link; link = link->Next())
	{
		LightRegion *lightRegion = link->GetNode();
		Light *light = lightRegion->GetLight();
		const LightObject *object = (light) ? light->GetObject() : nullptr;
		if ((!object) || (!Enabled(light)))
		{
			continue;
		}

		const PointLightObject *pointObject = GetPointObject(object);
		if (pointObject)
		{
			const Point3D& position = light->GetWorldPosition();
			float range = pointObject->GetLightRange();
			if ((!cameraRegion->SphereVisible(position, range)) || ((occluders) && (OccludedByList(occluders, position, range))))
			{
				continue;
			}
		}

		// Through a transition zone a light region counts only when the portal between the two zones it joins
		// is open, unless the view came from the light's side.
		const LightRegion *lightSuper = lightRegion->GetSuperNode();
		const CameraRegion *cameraSuper = cameraRegion->GetSuperNode();
		const ZoneObject *zoneObject = zone->GetObject();
		if ((zoneObject) && (zoneObject->GetZoneFlags() & kZoneTransition) && (lightSuper) && (cameraSuper))
		{
			bool closed = false;
			for (ZoneLink<Portal> *portalLink = zone->GetPortalList()->First(); portalLink; portalLink = portalLink->Next())
			{
				Portal *portal = portalLink->GetNode();
				if (portal->GetConnectedZone() == lightSuper->GetZone())
				{
					closed = ((!Enabled(portal)) && (cameraSuper->GetZone() != lightSuper->GetZone()));
					break;
				}
			}

			if (closed)
			{
				continue;
			}
		}

		if (!(lightRegion->GetRegionFlags() & LightRegion::kLightRegionPolyhedronBuilt))
		{
			lightRegion->SetRegionFlags(lightRegion->GetRegionFlags() | LightRegion::kLightRegionPolyhedronBuilt);
			light->BuildRegionPolyhedron(lightRegion);
		}

		bool visible = (lightRegion->GetFaceCount() < kMinTestedFaceCount);
		if ((!visible) && (!cameraSuper) && (camera))
		{
			visible = lightRegion->SphereVisible(camera->GetWorldPosition(), kCameraSphereRadius);
		}

		if ((!visible) && (!LitFaceVisible(lightRegion, cameraRegion)))
		{
			continue;
		}

		for (LightRegion *region = lightRegion; region; region = region->GetSuperNode())
		{
			region->SetRegionFlags(region->GetRegionFlags() & ~LightRegion::kLightRegionShadowHandled);
		}

		VisibleLight *element = new VisibleLight(lightRegion);
		if (element)
		{
			visibleLightList.Append(element);
		}

		if (debugFlags & kWorldDebugLightRegions)
		{
			DrawLitPolygons(lightRegion);
		}
	}

	for (CameraRegion *subregion = cameraRegion->GetFirstSubnode(); subregion; subregion = subregion->Next())
	{
		CollectLightRegions(subregion, occluders);
	}
}

bool World::OccludedByList(const Region *occluder, const Point3D& center, float radius)
{
	for (; occluder; occluder = occluder->Next())
	{
		if (occluder->SphereOccluded(center, radius))
		{
			return (true);
		}
	}

	return (false);
}

void World::DrawLitPolygons(const LightRegion *lightRegion)
{
	DebugRenderable *renderable = GetLightRegionRenderable();
	GraphicsMgr *graphics = TheGraphicsMgr;
	if ((!renderable) || (!graphics))
	{
		return;
	}

	const int32 *faceVertexCount = lightRegion->GetFaceVertexCountArray();
	const Point3D *faceVertex = lightRegion->GetPolyhedronVertexArray();
	for (int32 f = 0; f < lightRegion->GetFaceCount(); faceVertex += faceVertexCount[f], f++)
	{
		int32 count = faceVertexCount[f];
		count = (count < DebugRenderable::kMaxTriangleCount * 3) ? count : DebugRenderable::kMaxTriangleCount * 3;
		Point3D *vertex = renderable->GetVertexStorage();
		for (int32 a = 0; a < count; a++)
		{
			vertex[a] = faceVertex[a];
		}

		renderable->SetVertexCount(count);
		renderable->GetFirstRenderSegment()->SetPrimitiveRange(0, count);
		BorrowedList<Renderable> list;
		list.Append(renderable);
		graphics->DrawRenderList(&list);
		list.RemoveAll();
	}
}

void World::RenderLights(FrustumCamera *camera)
{
	for (;;)
	{
		VisibleLight *element = visibleLightList.First();
		if (!element)
		{
			break;
		}

		Light *light = element->GetLightRegion()->GetLight();
		worldCounter[kWorldCounterLight]++;
		if (light->GetLightClass() == kLightInfinite)
		{
			RenderInfiniteLight(camera, light);
		}
		else
		{
			RenderPointLight(camera, light);
		}
	}
}

void World::TakeLightRegions(Light *light, List<VisibleLight> *list)
{
	for (VisibleLight *element = visibleLightList.First(); element;)
	{
		VisibleLight *next = element->Next();
		if (element->GetLightRegion()->GetLight() == light)
		{
			list->Append(element);
		}

		element = next;
	}
}

void World::RenderInfiniteLight(FrustumCamera *camera, Light *light)
{
	LightPass pass;
	pass.camera = camera;
	pass.light = light;
	pass.object = light->GetObject();
	pass.infinite = true;
	pass.lightVector = Vector4D(light->GetWorldTransform()[2], 0.0F);
	pass.range = K::infinity;
	pass.excluded = light->GetExcludedNode();
	pass.castRegion = nullptr;
	pass.finiteShadows = StencilShadow::GetInfiniteEndPlane(light->GetShadowSpace(), Normalize(pass.lightVector.GetVector3D()), &pass.endPlane);
	pass.endReach = 0.0F;
	pass.endRadius = 0.0F;
	TakeLightRegions(light, &pass.regionList);

	GraphicsMgr *graphics = TheGraphicsMgr;
	const LightShadowData *shadowData = nullptr;
	if (light->GetLightType() == kLightDepth)
	{
		const DepthLight *depthLight = static_cast<const DepthLight *>(light);
		const DepthLight::ShadowBox& box = depthLight->GetShadowBox();
		pass.shadowData.shadowScale.Set(box.width, box.height, box.depth);
		pass.shadowData.shadowCenter.Set(box.centerX, box.centerY, box.farZ + box.depth * kShadowMapBackOffset);
		shadowData = &pass.shadowData;
		if (shadowMapLight != light)
		{
			shadowMapLight = depthLight;
			if (graphics)
			{
				graphics->BeginShadowMap();
			}

			RenderShadowMap(depthLight, camera);
			if (graphics)
			{
				graphics->EndShadowMap();
			}
		}
	}

	if (graphics)
	{
		graphics->SetLight(pass.object, light, shadowData);
	}

	RenderLitSet(&pass);
}

void World::RenderPointLight(FrustumCamera *camera, Light *light)
{
	LightPass pass;
	pass.camera = camera;
	pass.light = light;
	pass.object = light->GetObject();
	pass.infinite = false;
	const Point3D& position = light->GetWorldPosition();
	pass.lightVector = Vector4D(position.x, position.y, position.z, 1.0F);
	const PointLightObject *pointObject = GetPointObject(pass.object);
	pass.range = (pointObject) ? pointObject->GetLightRange() : 0.0F;
	pass.excluded = light->GetExcludedNode();
	pass.castRegion = nullptr;

	// The volumes may end on any sphere that holds both what the light reaches and the camera's near
	// rectangle: every view ray up to a lit point then stays inside it.
	pass.endReach = Fmax(pass.range, NearPlaneReach(camera, position));
	pass.endRadius = pass.endReach * kShadowEndRangeFactor;
	pass.finiteShadows = (pass.range > 0.0F);
	TakeLightRegions(light, &pass.regionList);

	// A light that touches nothing of the view is done.
	GraphicsMgr *graphics = TheGraphicsMgr;
	if ((graphics) && (!graphics->SetLight(pass.object, light)))
	{
		return;
	}

	RenderLitSet(&pass);
}

void World::RenderLitSet(LightPass *pass)
{
	LightPass *previousPass = currentLightPass;
	currentLightPass = pass;

	// The shadows count only where the light's own pass draws: nowhere when it lights nothing that shows.
	BorrowedList<Renderable> litList;
	CollectLitSet(pass, &litList);
	GraphicsMgr *graphics = TheGraphicsMgr;
	if ((!litList.Empty()) && ((!graphics) || (graphics->NarrowLightScissor(pass->litBounds))))
	{
		if (!(pass->object->GetLightFlags() & kLightShadowInhibit))
		{
			CalculateNearRegion(pass->camera, pass->lightVector, &pass->nearRegion);
			CollectShadowRegions(pass);
			CastZoneShadows(pass);
		}

		DrawLightRenderList(pass->light, &litList);
	}

	litList.RemoveAll();
	currentLightPass = previousPass;
}

void World::DrawLightRenderList(const Light *light, BorrowedList<Renderable> *list)
{
	GraphicsMgr *graphics = TheGraphicsMgr;
	if (!graphics)
	{
		return;
	}

	// Each member is drawn within its own bounds, which the scissor of the whole set holds; light adds the
	// same in any order. Members come back to the list in their order.
	const LightPass *pass = currentLightPass;
	if ((!pass) || (pass->light != light) || (pass->memberBounds.GetElementCount() != list->GetElementCount()))
	{
		graphics->DrawRenderList(list);
		return;
	}

	Rect lightRect;
	bool scissored = graphics->GetLightScissor(&lightRect);
	BorrowedList<Renderable> member;
	BorrowedList<Renderable> drawn;
	for (int32 index = 0; Renderable *renderable = list->First(); index++)
	{
		list->Remove(renderable);
		if (graphics->NarrowLightScissor(pass->memberBounds[index]))
		{
			member.Append(renderable);
			graphics->DrawRenderList(&member);
			member.Remove(renderable);
			graphics->RestoreLightScissor(lightRect, scissored);
		}

		drawn.Append(renderable);
	}

	while (Renderable *renderable = drawn.First())
	{
		drawn.Remove(renderable);
		list->Append(renderable);
	}
}

void World::CollectShadowRegions(LightPass *pass)
{
	const Light *light = pass->light;
	for (VisibleLight *element = pass->regionList.First(); element; element = element->Next())
	{
		for (LightRegion *lightRegion = element->GetLightRegion(); lightRegion; lightRegion = lightRegion->GetSuperNode())
		{
			for (ZoneLink<CameraRegion> *link = lightRegion->GetZone()->GetRegionList()->First(); link; link = link->Next())
			{
				CameraRegion *cameraRegion = link->GetNode();
				ShadowRegion *shadowRegion = cameraRegion->GetShadowRegion();
				if (shadowRegion->GetLightNode() != light)
				{
					shadowRegion->SetLightNode(light);
					CalculateShadowRegion(cameraRegion, pass->lightVector, shadowRegion);
					if (debugFlags & kWorldDebugCapturedRegions)
					{
						RegionRenderable *renderable = new RegionRenderable(shadowRegion, pass->camera->GetWorldPosition(), kCapturedRegionSize);
						if (renderable)
						{
							capturedRegionList.Append(renderable);
						}
					}
				}

				bool collected = false;
				for (int32 a = 0; a < pass->shadowRegionArray.GetElementCount(); a++)
				{
					collected |= (pass->shadowRegionArray[a] == shadowRegion);
				}

				int32 count = pass->shadowRegionArray.GetElementCount();
				if ((!collected) && (pass->shadowRegionArray.SetElementCount(count + 1)))
				{
					pass->shadowRegionArray[count] = shadowRegion;
				}
			}
		}
	}
}

void World::CastZoneShadows(LightPass *pass)
{
	GraphicsMgr *graphics = TheGraphicsMgr;
	if (graphics)
	{
		graphics->BeginStencilShadow();
	}

	CastRegionShadows(pass);
	if (graphics)
	{
		graphics->EndStencilShadow();
	}
}

void World::CastRegionShadows(LightPass *pass)
{
	bool infinite = pass->infinite;
	const Point3D& cameraPosition = pass->camera->GetWorldPosition();
	float distance = (infinite) ? maxShadowDistance : maxSoftShadowDistance;
	for (VisibleLight *element = pass->regionList.First(); element; element = element->Next())
	{
		for (LightRegion *lightRegion = element->GetLightRegion(); lightRegion; lightRegion = lightRegion->GetSuperNode())
		{
			uint32 flags = lightRegion->GetRegionFlags();
			if (flags & LightRegion::kLightRegionShadowHandled)
			{
				continue;
			}

			lightRegion->SetRegionFlags(flags | LightRegion::kLightRegionShadowHandled);
			pass->castRegion = lightRegion;
			for (Node *node = lightRegion->GetZone()->GetFirstSubnode(); node; node = node->Next())
			{
				if ((!Castable(node)) || (node == pass->excluded))
				{
					continue;
				}

				bool geometry = (node->GetNodeType() == kNodeGeometry);

				// Point lights cast only from geometry directly in the zone.
				if ((!infinite) && (!geometry))
				{
					continue;
				}

				if ((!geometry) || (node->GetNodeFlags() & Node::kNodeShadowAnyDistance) || (WithinHorizontalDistance(cameraPosition, GetBoundsCenter(node), distance)))
				{
					CastShadows(pass, node);
				}
			}
		}
	}

	pass->castRegion = nullptr;
}

void World::CastShadows(LightPass *pass, Node *node)
{
	if ((node->GetNodeType() == kNodeZone) || (!node->Visible(pass->castRegion)))
	{
		return;
	}

	bool infinite = pass->infinite;
	const Point3D& cameraPosition = pass->camera->GetWorldPosition();
	if (node->GetNodeType() == kNodeGeometry)
	{
		Geometry *geometry = static_cast<Geometry *>(node);
		const GeometryObject *object = geometry->GetGeometryObject();
		bool inShadowRegion = false;
		for (int32 a = 0; (a < pass->shadowRegionArray.GetElementCount()) && (!inShadowRegion); a++)
		{
			inShadowRegion = geometry->Visible(pass->shadowRegionArray[a]);
		}

		uint32 mask = geometry->GetExclusionFlags();
		bool cast = ((object) && (!(object->GetGeometryFlags() & kGeometryStencilShadowInhibit)) && (inShadowRegion) && (!(frameRenderFlags & (mask >> 16))));
		if ((cast) && (infinite) && (!(node->GetNodeFlags() & Node::kNodeShadowAnyDistance)))
		{
			cast = WithinHorizontalDistance(cameraPosition, GetBoundsCenter(node), maxShadowDistance);
		}

		if ((cast) && (!infinite))
		{
			cast = GeometryInLightSphere(geometry, pass->lightVector.GetPoint3D(), pass->range);
		}

		if (cast)
		{
			worldCounter[kWorldCounterShadowCaster]++;

			// A caster the view does not draw may hide the camera in its shadow as well as anything else.
			int32 mode = (mask & frameRenderFlags) ? 2 : 1;
			if (!visibleGeometryList.Member(geometry))
			{
				ProcessGeometry(geometry, pass->camera);
				FinishWorldJobs();
				mode = (mask & kExcludeDirectView) ? 2 : mode;
			}

			if ((mode == 1) && (geometry->Visible(&pass->nearRegion)))
			{
				mode = 2;
			}

			if (infinite)
			{
				DrawInfiniteShadow(pass, geometry, mode);
			}
			else
			{
				DrawPointShadow(pass, geometry, mode);
			}
		}
	}

	float distance = (infinite) ? maxShadowDistance : maxSoftShadowDistance;
	for (Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		if ((!Castable(subnode)) || (subnode == pass->excluded))
		{
			continue;
		}

		if ((subnode->GetNodeType() != kNodeGeometry) || (subnode->GetNodeFlags() & Node::kNodeShadowAnyDistance) || (WithinHorizontalDistance(cameraPosition, GetBoundsCenter(subnode), distance)))
		{
			CastShadows(pass, subnode);
		}
	}
}

LightStencilShadow *World::GetCachedShadow(const LightPass *pass, Geometry *geometry)
{
	const GeometryObject *object = geometry->GetGeometryObject();
	if ((!(pass->object->GetLightFlags() & kLightStatic)) || (object->GetGeometryFlags() & kGeometryShadowCacheInhibit))
	{
		return (nullptr);
	}

	Link *slot = geometry->FindStaticShadowSlot(pass->light);
	if (!slot)
	{
		return (nullptr);
	}

	LightStencilShadow *shadow = static_cast<LightStencilShadow *>(slot->GetTarget());
	if (!shadow)
	{
		shadow = new LightStencilShadow(geometry, pass->light, slot);
	}

	// Without storage the geometry's own shadow serves.
	return (((shadow) && (shadow->HasStorage())) ? shadow : nullptr);
}

void World::DrawInfiniteShadow(LightPass *pass, Geometry *geometry, int32 mode)
{
	DrawShadow(pass, geometry, mode);
}

void World::DrawPointShadow(LightPass *pass, Geometry *geometry, int32 mode)
{
	DrawShadow(pass, geometry, mode);
}

void World::DrawShadow(LightPass *pass, Geometry *geometry, int32 mode)
{
	const GeometryObject *object = geometry->GetGeometryObject();
	int32 levelIndex = geometry->GetGeometryLevel();
	if ((levelIndex < 0) || (levelIndex >= object->GetGeometryLevelCount()))
	{
		return;
	}

	// Without edges there is no silhouette: caps alone would leave an open volume that darkens whatever lies
	// behind them, so a level without an edge array casts nothing in any mode.
	const GeometryLevel *level = object->GetGeometryLevel(levelIndex);
	if (!level->GetArray(kArrayEdge))
	{
		return;
	}

	// The geometry's own shadow holds its front array, which every shadow of it reads.
	StencilShadow *own = geometry->GetStencilShadow();
	if (!own->HasStorage())
	{
		return;
	}

	// A volume counted by depth pass needs no far end: its sides can stop where the light's rays leave the
	// shadow space, or beyond the point light's reach, where nothing lit lies.
	bool finite = ((pass->finiteShadows) && (mode == 1));
	LightStencilShadow *cached = GetCachedShadow(pass, geometry);
	StencilShadow *shadow = (cached) ? static_cast<StencilShadow *>(cached) : own;
	bool buildVolume = ((!cached) || (cached->GetVolumeLevel() != levelIndex) || (cached->finiteSides != finite));

	// A point light's cached ends hold only while the camera stays well inside them.
	buildVolume |= ((finite) && (cached) && (!pass->infinite) && (cached->finiteReach < pass->endReach * kShadowEndKeepFactor));
	bool buildCaps = ((mode == 2) && ((!cached) || (cached->GetCapLevel() != levelIndex)));

	const Light *light = pass->light;
	GraphicsMgr *graphics = TheGraphicsMgr;
	if (graphics)
	{
		graphics->SetGeometryTransformable(geometry->GetTransformable());
	}

	const Transform4D& inverse = geometry->GetInverseWorldTransform();
	Vector3D objectDirection = inverse * pass->lightVector.GetVector3D();
	Point3D objectPosition = inverse * pass->lightVector.GetPoint3D();
	if (buildVolume)
	{
		if (pass->infinite)
		{
			shadow->CalculateInfiniteShadowRegion(Normalize(pass->lightVector.GetVector3D()), light->GetShadowSpace());
		}
		else
		{
			shadow->CalculatePointShadowRegion(pass->lightVector.GetPoint3D(), pass->range, light->GetShadowSpace());
		}
	}

	bool drawn = !(geometry->GetExclusionFlags() & (frameRenderFlags | kExcludeAmbientView));
	if ((graphics) && ((!graphics->SetStencilShadowScissor(shadow)) || (!graphics->NarrowShadowScissor(GetShadowReachBounds(pass, geometry, drawn)))))
	{
		return;
	}

	if ((buildVolume) || (buildCaps))
	{
		if (pass->infinite)
		{
			geometry->CalculateInfiniteShadowFrontArray(objectDirection);
		}
		else
		{
			geometry->CalculatePointShadowFrontArray(objectPosition);
		}
	}

	const Point3D *position = static_cast<const Point3D *>(geometry->GetGeometryArray(kArrayPosition));
	position = (position) ? position : level->GetArray<Point3D>(kArrayPosition);
	if (!position)
	{
		return;
	}

	const uint8 *front = geometry->GetShadowFrontArray();
	int32 frontCount = geometry->GetShadowFrontCount();
	if (buildVolume)
	{
		if (pass->infinite)
		{
			bool built = false;
			if (finite)
			{
				const Transform4D& world = geometry->GetWorldTransform();
				const Vector4D& plane = pass->endPlane;
				Vector3D normal = plane.GetVector3D();
				Vector4D objectPlane(Dot(world[0], normal), Dot(world[1], normal), Dot(world[2], normal), Dot(plane, world.GetTranslation()));
				built = (shadow->BuildClippedInfiniteSilhouette(level, position, front, frontCount, objectDirection, objectPlane) >= 0);
			}

			if (!built)
			{
				shadow->BuildInfiniteSilhouette(level, position, front, frontCount);
			}
		}
		else
		{
			bool built = ((finite) && (KeepsLengths(geometry->GetWorldTransform())) && (shadow->BuildClippedPointSilhouette(level, position, front, frontCount, objectPosition, pass->endRadius) >= 0));
			if (!built)
			{
				shadow->BuildPointSilhouette(level, position, front, frontCount);
			}
		}

		if (cached)
		{
			cached->SetVolumeLevel(levelIndex);
		}
	}

	if (buildCaps)
	{
		shadow->BuildCaps(level, position, front, frontCount, !pass->infinite);
		if (cached)
		{
			cached->SetCapLevel(levelIndex);
		}
	}

	if (!graphics)
	{
		return;
	}

	graphics->DrawStencilShadow(shadow, ((pass->infinite) && (!shadow->finiteSides)) ? kStencilInfiniteSides : kStencilPointSides, (mode == 2) ? kStencilModeDepthFail : kStencilModeDepthPass);
	if (mode == 2)
	{
		graphics->DrawStencilShadow(shadow, kStencilFrontCap, kStencilModeDepthFail);
		if (!pass->infinite)
		{
			graphics->DrawStencilShadow(shadow, kStencilBackCap, kStencilModeDepthFail);
		}
	}
}

void World::CollectLitSet(LightPass *pass, BorrowedList<Renderable> *list)
{
	const FrustumCamera *camera = pass->camera;
	const Point3D& cameraPosition = camera->GetWorldPosition();
	bool point = !pass->infinite;
	Point3D lightPosition = pass->lightVector.GetPoint3D();
	const BoxSolid lightBox(lightPosition, (point) ? pass->range : 0.0F);
	pass->litBounds = kNoScreenBounds;
	pass->memberBounds.SetElementCount(0);
	pass->memberNode.SetElementCount(0);
	for (VisibleLight *element = pass->regionList.First(); element; element = element->Next())
	{
		const LightRegion *lightRegion = element->GetLightRegion();
		const ProjectionRect cameraZoneBounds = GetZoneScreenBounds(lightRegion->GetZone(), camera);

		// A point light reaches a zone beyond a portal only inside its lit polyhedron. A node that reaches back
		// to the light's side of the portal may also show what the light's own zone shows of it. Without a
		// portal both bounds are the whole screen.
		ProjectionRect beyondBounds = kWholeScreenBounds;
		ProjectionRect straddleBounds = kWholeScreenBounds;
		Vector4D lightSide(0.0F, 0.0F, 0.0F, 0.0F);
		const Portal *portal = lightRegion->GetPortal();
		if ((point) && (portal) && (lightRegion->GetFaceCount() > 1) && (lightRegion->GetSuperNode()))
		{
			lightSide = portal->GetWorldPlane();
			float side = (NormalizePlane(&lightSide)) ? Dot(lightSide, lightPosition) : 0.0F;
			if (side != 0.0F)
			{
				lightSide = (side > 0.0F) ? lightSide : -lightSide;
				beyondBounds = GetCommonBounds(camera, LitSolid(lightRegion).solid, lightBox.solid);
				ProjectionRect sourceBounds = GetCommonBounds(camera, lightBox.solid, HalfSpace(lightSide, lightPosition, pass->range).solid);
				sourceBounds.Intersect(GetZoneScreenBounds(lightRegion->GetSuperNode()->GetZone(), camera));
				straddleBounds = beyondBounds;
				UniteScreenBounds(&straddleBounds, sourceBounds);
			}
		}

		for (ZoneLink<CameraRegion> *link = lightRegion->GetZone()->GetRegionList()->First(); link; link = link->Next())
		{
			CameraRegion *cameraRegion = link->GetNode();

			// Regions of another view's camera say nothing about this one's screen.
			const ProjectionRect& zoneBounds = (cameraRegion->GetCamera() == camera) ? cameraZoneBounds : kWholeScreenBounds;
			for (ZoneLink<Geometry> *casterLink = cameraRegion->GetShadowCasterList()->First(); casterLink; casterLink = casterLink->Next())
			{
				Geometry *geometry = casterLink->GetNode();
				Renderable *renderable = geometry;
				if ((renderable->GetOwningList() == list) || (!Enabled(geometry)) || (geometry->GetNodeFlags() & Node::kNodeSectorHidden) || (Excluded(geometry, pass->excluded)))
				{
					continue;
				}

				if ((!WithinHorizontalDistance(cameraPosition, GetBoundsCenter(geometry), maxLightingDistance)) || (!geometry->Visible(lightRegion)))
				{
					continue;
				}

				if ((point) && ((!GeometryInLightSphere(geometry, lightPosition, pass->range)) || (!ScissorReaches(geometry))))
				{
					continue;
				}

				// A plain box shows this light only on the faces turned toward both the light and the camera.
				ProjectionRect reach = ReachBounds(geometry, lightSide, beyondBounds, straddleBounds);
				if (PlainLitBox(geometry))
				{
					ProjectionRect faceBounds = GetLitFaceBounds(camera, geometry, pass->lightVector, (point) ? lightBox.solid : kNoCutter);
					if (!HasArea(faceBounds))
					{
						continue;
					}

					reach.Intersect(faceBounds);
				}
				else if (point)
				{
					reach.Intersect(GetBoxReachBounds(camera, geometry, lightBox));
				}

				list->Append(renderable);
				AddLitBounds(geometry, cameraRegion, zoneBounds, reach, pass);
			}

			for (ZoneLink<Effect> *effectLink = cameraRegion->GetEffectList()->First(); effectLink; effectLink = effectLink->Next())
			{
				Effect *effect = effectLink->GetNode();
				Renderable *renderable = effect->GetRenderable();
				if ((renderable->GetOwningList() == list) || (!effect->Visible(lightRegion)))
				{
					continue;
				}

				if (point)
				{
					Vector3D offset = GetBoundsCenter(effect) - lightPosition;
					float reach = GetBoundsRadius(effect) + pass->range;
					if ((!(reach * reach > Dot(offset, offset))) || (!ScissorReaches(effect)))
					{
						continue;
					}
				}

				// The effect's own list was drawn with the ambient light; it is drawn again with this light.
				list->Append(renderable);
				AddLitBounds(effect, cameraRegion, zoneBounds, ReachBounds(effect, lightSide, beyondBounds, straddleBounds), pass);
			}
		}
	}
}

ProjectionRect World::GetZoneScreenBounds(Zone *zone, const FrustumCamera *camera)
{
	ProjectionRect bounds = kNoScreenBounds;
	for (ZoneLink<CameraRegion> *link = zone->GetRegionList()->First(); link; link = link->Next())
	{
		const CameraRegion *region = link->GetNode();
		if (region->GetCamera() == camera)
		{
			UniteScreenBounds(&bounds, region->GetScreenBounds());
		}
	}

	return (bounds);
}

void World::AddLitBounds(const Node *node, const CameraRegion *cameraRegion, const ProjectionRect& zoneBounds, const ProjectionRect& reachBounds, LightPass *pass)
{
	ProjectionRect bounds = kWholeScreenBounds;
	const BoundingSphere *sphere = node->GetBoundingSphere();
	if (sphere)
	{
		int32 result = pass->camera->ProjectSphere(sphere->center, sphere->radius, &bounds);
		if (result == kSphereNotOnScreen)
		{
			bounds = kNoScreenBounds;
		}

		if (result == kSphereContainsEye)
		{
			bounds = kWholeScreenBounds;
		}
	}

	// A node of a zone seen only through portals shows only within them; one that another zone lists as
	// its own may stand elsewhere.
	if (node->GetOwningZone() == cameraRegion->GetZone())
	{
		bounds.Intersect(zoneBounds);
	}

	bounds.Intersect(reachBounds);
	UniteScreenBounds(&pass->litBounds, bounds);
	int32 count = pass->memberBounds.GetElementCount();
	pass->memberBounds.SetElementCount(count + 1, &bounds);
	pass->memberNode.SetElementCount(count + 1, &node);
}

ProjectionRect World::GetShadowReachBounds(const LightPass *pass, const Geometry *caster, bool drawn)
{
	int32 count = pass->memberBounds.GetElementCount();
	if ((pass->infinite) || (pass->memberNode.GetElementCount() != count) || (count > kMaxShadowReachMemberCount))
	{
		return (kWholeScreenBounds);
	}

	Point3D center;
	Vector3D axis[3];
	if (!caster->GetWorldBox(&center, axis))
	{
		return (kWholeScreenBounds);
	}

	// Each face's plane, positive on its outer side.
	const BoxSolid box(center, axis);
	Vector4D facePlane[6];
	for (int32 f = 0; f < 6; f++)
	{
		const Point3D *corner = &box.vertex[f * 4];
		Vector3D normal = Cross(corner[1] - corner[0], corner[3] - corner[0]);
		float length = Magnitude(normal);
		if (!(length > kMinPlaneNormalLength))
		{
			return (kWholeScreenBounds);
		}

		normal /= length;
		normal = (Dot(normal, corner[0] - center) < 0.0F) ? -normal : normal;
		facePlane[f].Set(normal, -Dot(normal, corner[0]));
	}

	// A solid box drawn opaque in this view, with the camera outside it, hides what lies inside it: its
	// shadow then counts only beyond the faces through which the light's rays leave it. Its own faces are
	// never in its shadow.
	const Point3D& eye = pass->camera->GetWorldPosition();
	bool solid = SolidBox(caster);
	bool hides = ((drawn) && (OpaqueBox(caster)));
	bool outside = false;
	for (int32 f = 0; f < 6; f++)
	{
		outside |= (Dot(facePlane[f], eye) > 0.0F);
	}

	hides &= outside;

	// Every ray from the light into the box enters through a face turned toward it, so the shadow lies in the
	// frustums behind those faces; it counts only where a lit member shows inside one of them.
	const Point3D light = pass->lightVector.GetPoint3D();
	float depth = 2.0F * pass->range;
	ProjectionRect bounds = kNoScreenBounds;
	bool facing = false;
	for (int32 f = 0; f < 6; f++)
	{
		float height = Dot(facePlane[f], light);
		if (!(height > 0.0F))
		{
			continue;
		}

		// A light almost in the face's plane would stretch the frustum beyond what floats hold.
		if (height < kMinShadowFrustumHeight)
		{
			return (kWholeScreenBounds);
		}

		facing = true;
		ShadowFrustum frustum(light, &box.vertex[f * 4], facePlane[f].GetVector3D(), height, depth);
		for (int32 g = 0; g < 6; g++)
		{
			// The exit faces' planes stand just beyond the box's faces, inside the grown box: what touches a face
			// from outside, like a floor under a wall, is as hidden as the face itself.
			ConvexSolid cutter = frustum.solid;
			if (hides)
			{
				if (Dot(facePlane[g], light) > 0.0F)
				{
					continue;
				}

				Vector4D exitPlane = facePlane[g];
				exitPlane.w += BoxSolid::kGrowth - kContactTolerance;
				cutter = frustum.Beyond(exitPlane);
			}

			for (int32 a = 0; a < count; a++)
			{
				const ProjectionRect& member = pass->memberBounds[a];
				if ((HasArea(member)) && ((pass->memberNode[a] != caster) || (!solid)))
				{
					ProjectionRect inside = GetMemberInFrustumBounds(pass->camera, pass->memberNode[a], pass->lightVector, cutter);
					inside.Intersect(member);
					UniteScreenBounds(&bounds, inside);
				}
			}

			if (!hides)
			{
				break;
			}
		}
	}

	// A light inside the box is behind no face of it.
	return ((facing) ? bounds : kWholeScreenBounds);
}

void World::CalculateNearRegion(const FrustumCamera *camera, const Vector4D& light, Region *region)
{
	// A remote view with an oblique projection is cut by its clip plane inside the portal, not by the near
	// plane: the portal polygon on the far side and the clip plane stand for the near rectangle and plane.
	if (camera->GetCameraType() == kCameraRemote)
	{
		const RemoteCamera *remote = static_cast<const RemoteCamera *>(camera);
		const RemoteCameraObject *object = remote->GetRemoteObject();
		int32 count = remote->GetPortalVertexCount();
		if ((object) && (object->GetProjectionFlags() & kProjectionOblique) && (count >= 3))
		{
			CalculateNearRegion(count, remote->GetPortalVertexArray(), remote->GetPortalCentroid(), object->GetClipPlane(), light, region);
			return;
		}
	}

	const Vector3D& view = camera->GetWorldTransform()[2];
	const Point3D& center = camera->GetNearCenter();
	CalculateNearRegion(4, camera->GetNearCornerArray(), center, Vector4D(view, -Dot(view, center)), light, region);
}

void World::CalculateNearRegion(int32 vertexCount, const Point3D *vertex, const Point3D& center, const Vector4D& nearPlane, const Vector4D& light, Region *region)
{
	region->SetPlaneCount(0);
	Vector4D farSide = -nearPlane;

	// The light's side of the near plane decides which way the volume reaches from the near polygon.
	float h = (light.w == 0.0F) ? Dot(nearPlane.GetVector3D(), light.GetVector3D()) : Dot(nearPlane, light);
	if (light.w != 0.0F)
	{
		Vector3D toward = center - light.GetPoint3D();
		float length = Magnitude(toward);
		Vector3D normal = (length > kMinPlaneNormalLength) ? toward / length : nearPlane.GetVector3D();
		region->AddPlane(Vector4D(normal, -Dot(normal, light.GetPoint3D())));
	}

	if ((h <= kNearPlaneTolerance) && (h >= -kNearPlaneTolerance))
	{
		region->AddPlane(nearPlane);
		region->AddPlane(farSide);
		return;
	}

	region->AddPlane((h > 0.0F) ? nearPlane : farSide);

	// A point inside: on the near polygon for a light along a direction, between the light and the polygon
	// for a light at a position.
	Point3D inside = (light.w == 0.0F) ? center + light.GetVector3D() * ((h > 0.0F) ? 1.0F : -1.0F) : (center + light.GetPoint3D()) * 0.5F;
	for (int32 k = 0; k < vertexCount; k++)
	{
		const Point3D& p = vertex[k];
		const Point3D& q = vertex[(k + 1 < vertexCount) ? k + 1 : 0];
		Vector3D normal = (light.w == 0.0F) ? Cross(q - p, light.GetVector3D()) : Cross(q - p, light.GetPoint3D() - p);
		Vector4D plane(normal, -Dot(normal, p));
		if (!NormalizePlane(&plane))
		{
			continue;
		}

		region->AddPlane((Dot(plane, inside) < 0.0F) ? -plane : plane);
	}
}

void World::CalculateShadowRegion(const CameraRegion *cameraRegion, const Vector4D& light, Region *shadowRegion)
{
	shadowRegion->SetPlaneCount(0);
	const Vector4D *plane = cameraRegion->GetPlaneArray();
	int32 planeCount = cameraRegion->GetPlaneCount();
	int32 trailingCount = cameraRegion->GetTrailingPlaneCount();
	int32 sideCount = planeCount - trailingCount;
	sideCount = (sideCount > 0) ? sideCount : 0;
	bool point = (light.w != 0.0F);
	Vector3D direction = light.GetVector3D();
	Point3D position = light.GetPoint3D();

	// The plane through the line where two planes meet that contains the light's rays.
	auto edgePlane = [&](const Vector4D& p, const Vector4D& q, Vector4D *result) -> bool
	{
		WorldLine line = CalculateIntersectionLine(p, q);
		*result = (point) ? CalculateLinePointPlane(line, position) : CalculateLineDirectionPlane(line, direction);
		return (NormalizePlane(result));
	};

	const Camera *camera = cameraRegion->GetCamera();
	bool inside = (point) ? cameraRegion->PointInside(position) : cameraRegion->DirectionInside(direction);
	if (inside)
	{
		// Every shadow falling into the region comes from inside its side planes, in front of the camera.
		if (camera)
		{
			const Vector3D& view = camera->GetWorldTransform()[2];
			shadowRegion->AddPlane(Vector4D(view, -Dot(view, camera->GetWorldPosition())));
		}

		for (int32 k = 0; k < sideCount; k++)
		{
			shadowRegion->AddPlane(plane[k]);
		}

		return;
	}

	for (int32 k = 0; k < sideCount; k++)
	{
		const Vector4D& current = plane[k];
		const Vector4D& previous = plane[(k > 0) ? k - 1 : sideCount - 1];
		bool currentFaces = FacesLight(current, light);
		if ((currentFaces) && (!shadowRegion->AddPlane(current)))
		{
			return;
		}

		Vector4D edge;
		if ((currentFaces != FacesLight(previous, light)) && (edgePlane(current, previous, &edge)))
		{
			if (!shadowRegion->AddPlane((currentFaces) ? -edge : edge))
			{
				return;
			}
		}
	}

	uint32 mask = cameraRegion->GetTrailingPlaneMask();
	for (int32 t = 0; t < trailingCount; t++)
	{
		if (!(mask & (1U << t)))
		{
			continue;
		}

		const Vector4D& trailing = plane[sideCount + t];
		bool trailingFaces = FacesLight(trailing, light);
		if ((trailingFaces) && (!shadowRegion->AddPlane(trailing)))
		{
			return;
		}

		for (int32 k = 0; k < sideCount; k++)
		{
			Vector4D edge;
			if ((FacesLight(plane[k], light) == trailingFaces) || (!edgePlane(plane[k], trailing, &edge)))
			{
				continue;
			}

			if (!shadowRegion->AddPlane((trailingFaces) ? edge : -edge))
			{
				return;
			}
		}
	}
}

void World::RenderShadowMap(const DepthLight *light, const FrustumCamera *camera)
{
	DepthLight *depthLight = const_cast<DepthLight *>(light);
	Zone *zone = depthLight->GetOwningZone();
	OrthoCamera *shadowCamera = new OrthoCamera;
	OrthoCameraObject *object = (shadowCamera) ? static_cast<OrthoCameraObject *>(shadowCamera->GetObject()) : nullptr;
	if ((!zone) || (!object))
	{
		delete shadowCamera;
		return;
	}

	const DepthLight::ShadowBox& box = depthLight->GetShadowBox();
	object->SetViewRect(0, 0, kShadowMapSize, kShadowMapSize);
	object->SetClearFlags(kClearDepthBuffer | kClearStencilBuffer);
	object->SetNearDepth(0.0F);
	object->SetFarDepth(box.depth);
	object->SetOrthoRect(-box.width * 0.5F, box.width * 0.5F, -box.height * 0.5F, box.height * 0.5F);

	// Looking down the light's -z from just beyond the far side of the box.
	shadowCamera->SetNodeTransform(Transform4D(Vector3D(-1.0F, 0.0F, 0.0F), Vector3D(0.0F, 1.0F, 0.0F), Vector3D(0.0F, 0.0F, -1.0F), Point3D(box.centerX, box.centerY, box.farZ + box.depth * kShadowMapBackOffset)));
	depthLight->AppendSubnode(shadowCamera);
	shadowCamera->Preprocess();
	shadowCamera->Update();

	CameraRegion *region = new CameraRegion(shadowCamera, zone);
	if (region)
	{
		shadowCamera->BuildRegion(region);
		if (TheGraphicsMgr)
		{
			TheGraphicsMgr->SetCamera(object, &shadowCamera->GetWorldTransform(), ~0U, false);
			TheGraphicsMgr->SetAmbient();
		}

		BorrowedList<Renderable> casterList;
		BuildShadowMapRegions(region, shadowCamera);
		CollectShadowMapCasters(region, camera, &casterList);
		FinishWorldJobs();
		DrawShadowMapList(&casterList);
		casterList.RemoveAll();
		delete region;
	}

	delete shadowCamera;
}

void World::BuildShadowMapRegions(CameraRegion *region, const OrthoCamera *camera)
{
	Zone *zone = region->GetZone();
	zone->SetTraversalMark(1);
	const Vector3D& view = camera->GetWorldTransform()[2];
	const Point3D& position = camera->GetWorldPosition();
	for (ZoneLink<Portal> *link = zone->GetPortalList()->First(); link; link = link->Next())
	{
		Portal *portal = link->GetNode();
		const PortalObject *portalObject = portal->GetObject();
		Zone *destination = portal->GetConnectedZone();
		const Vector4D& plane = portal->GetWorldPlane();
		if ((!portalObject) || (!Enabled(portal)) || (portal->GetPortalType() != kPortalDirect) || (portalObject->GetPortalFlags() & kPortalShadowMapInhibit))
		{
			continue;
		}

		if ((!destination) || (destination->GetTraversalMark() != 0) || (!(Dot(plane, position) > 0.0F)) || (!(Dot(plane, view) < 0.0F)) || (!portal->Visible(region)))
		{
			continue;
		}

		int32 count = portalObject->GetVertexCount();
		if ((count < 3) || (count > CameraRegion::kMaxPortalPlaneVertexCount))
		{
			continue;
		}

		Point3D polygon[2][CameraRegion::kMaxPortalPlaneVertexCount + 2];
		const Point3D *worldVertex = portal->GetWorldVertexArray();
		for (int32 a = 0; a < count; a++)
		{
			polygon[0][a] = worldVertex[a];
		}

		int32 planeCount = region->GetPlaneCount();
		int32 limit = CameraRegion::kMaxPortalPlaneVertexCount - count;
		planeCount = (planeCount < limit) ? planeCount : limit;
		int32 current = 0;
		for (int32 p = 0; (p < planeCount) && (count > 0); p++)
		{
			int8 location[CameraRegion::kMaxPortalPlaneVertexCount + 2];
			count = Math::ClipPolygonAgainstPlane(count, polygon[current], region->GetPlaneArray()[p], location, polygon[current ^ 1]);
			current ^= 1;
		}

		if (count < 3)
		{
			continue;
		}

		CameraRegion *subregion = new CameraRegion(camera, destination);
		if ((!subregion) || (!subregion->SetShadowPortalPlanes(count, polygon[current], region)))
		{
			delete subregion;
			continue;
		}

		region->AppendSubnode(subregion);
		BuildShadowMapRegions(subregion, camera);
	}

	for (Bond *bond = zone->GetTransitionBondList()->First(); bond; bond = bond->Next())
	{
		Zone *transition = static_cast<Zone *>(bond->GetNode());
		if ((transition->GetTraversalMark() == 0) && (transition->Visible(region)))
		{
			CameraRegion *subregion = new CameraRegion(camera, transition, region);
			if (subregion)
			{
				region->AppendSubnode(subregion);
				BuildShadowMapRegions(subregion, camera);
			}
		}
	}

	zone->SetTraversalMark(0);
}

void World::CollectShadowMapCasters(CameraRegion *region, const FrustumCamera *camera, BorrowedList<Renderable> *list)
{
	for (Node *node = region->GetZone()->GetFirstSubnode(); node; node = node->Next())
	{
		CollectShadowMapNode(node, region, camera, list);
	}

	for (CameraRegion *subregion = region->GetFirstSubnode(); subregion; subregion = subregion->Next())
	{
		CollectShadowMapCasters(subregion, camera, list);
	}
}

void World::CollectShadowMapNode(Node *node, const CameraRegion *region, const FrustumCamera *camera, BorrowedList<Renderable> *list)
{
	if ((node->GetNodeType() == kNodeZone) || (!Enabled(node)) || (!node->Visible(region)))
	{
		return;
	}

	if (node->GetNodeType() == kNodeBlock)
	{
		CollectShadowMapBlock(static_cast<Block *>(node), region, camera, list);
		return;
	}

	if (node->GetNodeType() == kNodeGeometry)
	{
		CollectShadowMapGeometry(static_cast<Geometry *>(node), camera, list);
	}

	for (Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		CollectShadowMapNode(subnode, region, camera, list);
	}
}

void World::CollectShadowMapGeometry(Geometry *geometry, const FrustumCamera *camera, BorrowedList<Renderable> *list)
{
	const GeometryObject *object = geometry->GetGeometryObject();
	Renderable *renderable = geometry;
	if ((!object) || (!(object->GetGeometryFlags() & kGeometryShadowMapCaster)) || (renderable->GetOwningList()))
	{
		return;
	}

	if (!visibleGeometryList.Member(geometry))
	{
		ProcessGeometry(geometry, camera);
	}

	worldCounter[kWorldCounterShadowCaster]++;
	list->Append(renderable);
}

void World::DrawShadowMapList(BorrowedList<Renderable> *list)
{
	if (TheGraphicsMgr)
	{
		TheGraphicsMgr->DrawShadowMapList(list);
	}
}
