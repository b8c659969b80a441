#pragma once

#include "core/Heap.h"
#include "core/Text.h"
#include "core/Vector.h"
#include "world/Object.h"
#include "world/Volume.h"

namespace Kz
{
	struct Ray;

	enum : uint32
	{
		kObjectZone			= 'ZONE'
	};

	enum : uint32
	{
		kZoneInfinite		= 'INFT',
		kZoneBox			= 'BOX ',
		kZoneCylinder		= 'CYLD',
		kZoneDome			= 'DOME',
		kZonePolygon		= 'POLY'
	};

	enum : uint32
	{
		kZoneSkybox			= 1 << 0,		// the skybox is drawn for the zone
		kZoneTransition		= 1 << 1		// a small zone between two others that blends their ambient light
	};

	// The shared data of a zone node: the zone's shape in the node's local space with the tests the world's
	// queries run on it, the zone flags, the ambient colour and the environment map's name. The zone type
	// tells the kinds apart and follows the object type in the packed type data.
	//
	// Every test takes points in object space, so a caller transforms once and then asks as often as it likes.
	// The sphere tests run on the world's hot paths and take no square roots.
	class ZoneObject : public Object, public MainMemory
	{
		public:

			static constexpr int32 kMaxEnvironmentNameLength = 95;

		private:

			uint32									zoneType;
			uint32									zoneFlags;
			ColorRGBA								ambientColor;
			String<kMaxEnvironmentNameLength>		environmentName;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);
			bool UnpackSizeChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			explicit ZoneObject(uint32 type);

			// The size chunk list of the kinds whose size is their object size: a 'SIZE' chunk holding the
			// object size floats, and the terminator.
			void PackSizeList(Packer& data) const;
			void UnpackSizeList(Unpacker& data, uint32 unpackFlags);

		public:

			uint32 GetZoneType(void) const
			{
				return (zoneType);
			}

			uint32 GetZoneFlags(void) const
			{
				return (zoneFlags);
			}

			void SetZoneFlags(uint32 flags)
			{
				zoneFlags = flags;
			}

			const ColorRGBA& GetAmbientColor(void) const
			{
				return (ambientColor);
			}

			void SetAmbientColor(const ColorRGBA& color)
			{
				ambientColor = color;
			}

			const char *GetEnvironmentMapName(void) const
			{
				return (environmentName);
			}

			// The name reaches the resource manager as a path, and arrives from files and panels: a name longer
			// than 95 characters or one that is not a valid resource name is refused (false), and the zone keeps
			// the name it had. An empty name is valid.
			bool SetEnvironmentMapName(const char *name);

			// True when the sphere lies outside the shape.
			virtual bool ExteriorSphere(const Point3D& p, float r) const = 0;

			// True when the sphere lies wholly inside the shape.
			virtual bool InteriorSphere(const Point3D& p, float r) const = 0;

			// True when the sphere reaches into the shape; with r = 0, whether the point is in the zone. The
			// shapes are closed, so each kind answers the negation of its ExteriorSphere.
			virtual bool IntersectSphere(const Point3D& p, float r) const = 0;

			// True when the segment, swept by the radius, reaches into the shape.
			virtual bool IntersectSegment(const Point3D& p1, const Point3D& p2, float r) const = 0;

			// True when the ray, within its parameter range and widened by its radius, hits the outline of the
			// shape; then *t is the ray parameter of the hit.
			virtual bool PickBoundary(const Ray& ray, float *t) const = 0;

			// A plane perpendicular to the non-zero direction that bounds the shape on that side, its normal
			// pointing back into the shape: every point of the shape lies on its positive side or on it.
			// False, with the plane untouched, for a shape unbounded in that direction.
			virtual bool CalculateSupportPlane(const Vector3D& direction, Vector4D *plane) const;

			// The object type, then the zone type.
			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetCategoryCount(void) const override;
			Type GetCategoryType(int32 index, const char **title) const override;
			int32 GetCategorySettingCount(Type category) const override;

			// Flag bit 0 hides the transition setting.
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;

			// An empty object of the kind whose zone type is at the cursor, which stays there; null for a zone
			// type that names no kind, for data that ends before it, or when memory runs out.
			static ZoneObject *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	// All of space. Its size is empty and its tests answer as if every point were inside.
	class InfiniteZoneObject final : public ZoneObject
	{
		public:

			InfiniteZoneObject();

			bool ExteriorSphere(const Point3D& p, float r) const override;
			bool InteriorSphere(const Point3D& p, float r) const override;
			bool IntersectSphere(const Point3D& p, float r) const override;
			bool IntersectSegment(const Point3D& p1, const Point3D& p2, float r) const override;

			// True, leaving *t as it was.
			bool PickBoundary(const Ray& ray, float *t) const override;
	};

	// The box [0, sx] x [0, sy] x [0, sz].
	class BoxZoneObject final : public ZoneObject
	{
		private:

			BoxVolume		zoneVolume;

		public:

			BoxZoneObject();
			explicit BoxZoneObject(const Vector3D& size);

			const Vector3D& GetBoxSize(void) const
			{
				return (zoneVolume.GetBoxSize());
			}

			void SetBoxSize(const Vector3D& size)
			{
				zoneVolume.SetBoxSize(size);
			}

			// The size: 3 floats.
			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			bool ExteriorSphere(const Point3D& p, float r) const override;
			bool InteriorSphere(const Point3D& p, float r) const override;
			bool IntersectSphere(const Point3D& p, float r) const override;
			bool IntersectSegment(const Point3D& p1, const Point3D& p2, float r) const override;
			bool PickBoundary(const Ray& ray, float *t) const override;
			bool CalculateSupportPlane(const Vector3D& direction, Vector4D *plane) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// An elliptic cylinder around the z axis with semi-axes rx (along x) and ry (along y), from z = 0 to the
	// height. The ratio rx / ry is kept in step with the radii.
	class CylinderZoneObject final : public ZoneObject
	{
		private:

			CylinderVolume		zoneVolume;
			float				cylinderRatio;

		public:

			CylinderZoneObject();
			CylinderZoneObject(const Vector2D& radii, float height);

			const Vector2D& GetCylinderSize(void) const
			{
				return (zoneVolume.GetCylinderSize());
			}

			float GetCylinderHeight(void) const
			{
				return (zoneVolume.GetCylinderHeight());
			}

			float GetCylinderRatio(void) const
			{
				return (cylinderRatio);
			}

			void SetCylinderSize(const Vector2D& radii, float height);

			// rx, ry and the height: 3 floats.
			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			bool ExteriorSphere(const Point3D& p, float r) const override;
			bool InteriorSphere(const Point3D& p, float r) const override;
			bool IntersectSphere(const Point3D& p, float r) const override;
			bool IntersectSegment(const Point3D& p1, const Point3D& p2, float r) const override;
			bool PickBoundary(const Ray& ray, float *t) const override;
			bool CalculateSupportPlane(const Vector3D& direction, Vector4D *plane) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// The half z >= 0 of the ellipsoid centred on the origin with semi-axes a (x), b (y) and c (z). The
	// ratios a / b and a / c are kept in step with the semi-axes.
	class DomeZoneObject final : public ZoneObject
	{
		private:

			SphereVolume		zoneVolume;
			Vector2D			domeRatio;		// a / b, a / c

		public:

			DomeZoneObject();
			explicit DomeZoneObject(const Vector3D& semiAxes);

			const Vector3D& GetDomeSize(void) const
			{
				return (zoneVolume.GetSphereSize());
			}

			const Vector2D& GetDomeRatio(void) const
			{
				return (domeRatio);
			}

			void SetDomeSize(const Vector3D& semiAxes);

			// a, b and c: 3 floats.
			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			bool ExteriorSphere(const Point3D& p, float r) const override;
			bool InteriorSphere(const Point3D& p, float r) const override;
			bool IntersectSphere(const Point3D& p, float r) const override;
			bool IntersectSegment(const Point3D& p1, const Point3D& p2, float r) const override;
			bool PickBoundary(const Ray& ray, float *t) const override;
			bool CalculateSupportPlane(const Vector3D& direction, Vector4D *plane) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// A vertical prism from z = 0 to the height over a convex polygon in the plane z = 0, its vertices
	// counter-clockwise seen from +z. The edge tests compare the edge's cross product with the radius
	// directly, so their margin grows with the edge's length. A polygon without vertices has no edges to
	// bound it: it fills the slab between z = 0 and the height.
	class PolygonZoneObject final : public ZoneObject
	{
		public:

			static constexpr int32 kMaxPolygonVertexCount = 8;

		private:

			float		polygonHeight;
			int32		vertexCount;
			Point3D		polygonVertex[kMaxPolygonVertexCount];

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

			// Where the point lies against edge i: positive outside, and the distance from the edge's line
			// times the edge's length.
			float GetEdgeValue(int32 i, float x, float y) const;

		public:

			PolygonZoneObject();

			// The rectangle (0, 0), (sx, 0), (sx, sy), (0, sy).
			PolygonZoneObject(const Vector2D& size, float height);

			float GetPolygonHeight(void) const
			{
				return (polygonHeight);
			}

			void SetPolygonHeight(float height)
			{
				polygonHeight = height;
			}

			int32 GetVertexCount(void) const
			{
				return (vertexCount);
			}

			const Point3D *GetVertexArray(void) const
			{
				return (polygonVertex);
			}

			// False, keeping the polygon it had, for a count outside 0 to 8.
			bool SetVertexArray(int32 count, const Point3D *vertex);

			// Makes the rectangle (0, 0, 0), (sx, 0, 0), (sx, sy, 0), (0, sy, 0) with the height.
			void SetPolygonSize(const Vector2D& size, float height);

			// The height: 1 float.
			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			bool ExteriorSphere(const Point3D& p, float r) const override;
			bool InteriorSphere(const Point3D& p, float r) const override;
			bool IntersectSphere(const Point3D& p, float r) const override;
			bool IntersectSegment(const Point3D& p1, const Point3D& p2, float r) const override;
			bool PickBoundary(const Ray& ray, float *t) const override;

			// False for a polygon without vertices, which is unbounded sideways.
			bool CalculateSupportPlane(const Vector3D& direction, Vector4D *plane) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};
}
