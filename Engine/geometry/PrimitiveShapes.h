#pragma once

#include "geometry/Primitive.h"

#include <initializer_list>

namespace Kz
{
	// A shape given by a few sizes, stored in its SIZE chunk in a fixed order, with surface records of its own.
	// The default constructors of the kinds serve unpacking: the sizes and surfaces then come from the data.
	class SizedPrimitiveGeometryObject : public PrimitiveGeometryObject
	{
		public:

			static constexpr int32 kMaxShapeSizeCount = 4;
			static constexpr int32 kMaxShapeSurfaceCount = 6;

			// What a kind fixes: how many sizes it stores, its surfaces with the s and t mappings its sized
			// constructor gives them, and the level count and subdivisions it starts with.
			struct ShapeLayout
			{
				int32					sizeCount;
				int32					surfaceCount;
				int32					levelCount;
				int32					xSubdivision;
				int32					ySubdivision;
				const TextureAlignment	(*surfaceAlignment)[2];
			};

		private:

			int32			sizeCount;
			SurfaceData		shapeSurface[kMaxShapeSurfaceCount] = {};

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			float			shapeSize[kMaxShapeSizeCount] = {};

			// For unpacking: the sizes and surfaces come from the data.
			SizedPrimitiveGeometryObject(uint32 type, const ShapeLayout& layout);

			// The sizes in SIZE order, with the layout's level count, subdivisions and surface mappings.
			SizedPrimitiveGeometryObject(uint32 type, const ShapeLayout& layout, std::initializer_list<float> size);

		public:

			float GetShapeSize(int32 index) const
			{
				return (shapeSize[index]);
			}

			// The sizes in SIZE order; setting them does not rebuild the shape.
			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// A rectangle from the origin to its size in the plane z = 0, facing +z.
	class PlateGeometryObject final : public SizedPrimitiveGeometryObject
	{
		protected:

			bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const override;

		public:

			PlateGeometryObject();
			explicit PlateGeometryObject(const Vector2D& size);

			Vector2D GetPlateSize(void) const
			{
				return (Vector2D(shapeSize[0], shapeSize[1]));
			}

			bool ExteriorSphere(const Point3D& center, float radius) const override;
	};

	// A filled ellipse around the origin in the plane z = 0, facing +z.
	class DiskGeometryObject final : public SizedPrimitiveGeometryObject
	{
		protected:

			bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const override;

		public:

			DiskGeometryObject();
			explicit DiskGeometryObject(const Vector2D& size);

			Vector2D GetDiskSize(void) const
			{
				return (Vector2D(shapeSize[0], shapeSize[1]));
			}

			bool ExteriorSphere(const Point3D& center, float radius) const override;
	};

	// A rectangle of the given half sizes around the origin with an elliptical hole, in the plane z = 0, facing +z.
	class HoleGeometryObject final : public SizedPrimitiveGeometryObject
	{
		protected:

			bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const override;

		public:

			HoleGeometryObject();
			HoleGeometryObject(const Vector2D& innerSize, const Vector2D& outerSize);

			Vector2D GetInnerSize(void) const
			{
				return (Vector2D(shapeSize[0], shapeSize[1]));
			}

			Vector2D GetOuterSize(void) const
			{
				return (Vector2D(shapeSize[2], shapeSize[3]));
			}

			bool ExteriorSphere(const Point3D& center, float radius) const override;
	};

	// An elliptical ring around the origin in the plane z = 0, facing +z. The sized constructor takes the outer
	// radii first; the stored order is inner, then outer.
	class AnnulusGeometryObject final : public SizedPrimitiveGeometryObject
	{
		protected:

			bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const override;

		public:

			AnnulusGeometryObject();
			AnnulusGeometryObject(const Vector2D& outerSize, const Vector2D& innerSize);

			Vector2D GetInnerSize(void) const
			{
				return (Vector2D(shapeSize[0], shapeSize[1]));
			}

			Vector2D GetOuterSize(void) const
			{
				return (Vector2D(shapeSize[2], shapeSize[3]));
			}

			bool ExteriorSphere(const Point3D& center, float radius) const override;
	};

	// A box from the origin to its size; surfaces 0-3 are the sides at x = size, y = size, x = 0 and y = 0, 4 the
	// bottom and 5 the top.
	class BoxGeometryObject final : public SizedPrimitiveGeometryObject
	{
		protected:

			bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const override;

		public:

			BoxGeometryObject();
			explicit BoxGeometryObject(const Vector3D& size);

			Vector3D GetBoxSize(void) const
			{
				return (Vector3D(shapeSize[0], shapeSize[1], shapeSize[2]));
			}

			bool ExteriorSphere(const Point3D& center, float radius) const override;
	};

	// A pyramid on the base from the origin to its size, apex above the base's centre; its sides are numbered as
	// the box's, the base is surface 4.
	class PyramidGeometryObject final : public SizedPrimitiveGeometryObject
	{
		protected:

			bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const override;

		public:

			PyramidGeometryObject();
			PyramidGeometryObject(const Vector2D& size, float height);

			Vector2D GetPyramidSize(void) const
			{
				return (Vector2D(shapeSize[0], shapeSize[1]));
			}

			float GetPyramidHeight(void) const
			{
				return (shapeSize[2]);
			}

			bool ExteriorSphere(const Point3D& center, float radius) const override;
	};

	// The round shapes stand on the origin around the z axis: radii in x and y, height along +z. Surface 0 is the
	// curved part, 1 the bottom or base cap, 2 the top cap.

	class CylinderGeometryObject final : public SizedPrimitiveGeometryObject
	{
		protected:

			bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const override;

		public:

			CylinderGeometryObject();
			CylinderGeometryObject(const Vector2D& size, float height);

			Vector2D GetCylinderSize(void) const
			{
				return (Vector2D(shapeSize[0], shapeSize[1]));
			}

			float GetCylinderHeight(void) const
			{
				return (shapeSize[2]);
			}

			bool ExteriorSphere(const Point3D& center, float radius) const override;
	};

	class ConeGeometryObject final : public SizedPrimitiveGeometryObject
	{
		protected:

			bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const override;

		public:

			ConeGeometryObject();
			ConeGeometryObject(const Vector2D& size, float height);

			Vector2D GetConeSize(void) const
			{
				return (Vector2D(shapeSize[0], shapeSize[1]));
			}

			float GetConeHeight(void) const
			{
				return (shapeSize[2]);
			}

			bool ExteriorSphere(const Point3D& center, float radius) const override;
	};

	// A cone cut at its height, where its radii are the ratio times the base radii (a ratio above 1 widens it).
	class TruncatedConeGeometryObject final : public SizedPrimitiveGeometryObject
	{
		protected:

			bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const override;

		public:

			TruncatedConeGeometryObject();
			TruncatedConeGeometryObject(const Vector2D& size, float height, float ratio);

			Vector2D GetConeSize(void) const
			{
				return (Vector2D(shapeSize[0], shapeSize[1]));
			}

			float GetConeHeight(void) const
			{
				return (shapeSize[2]);
			}

			float GetConeRatio(void) const
			{
				return (shapeSize[3]);
			}

			bool ExteriorSphere(const Point3D& center, float radius) const override;
	};

	// An ellipsoid centred on the origin.
	class SphereGeometryObject final : public SizedPrimitiveGeometryObject
	{
		protected:

			bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const override;

		public:

			SphereGeometryObject();
			explicit SphereGeometryObject(const Vector3D& size);

			Vector3D GetSphereSize(void) const
			{
				return (Vector3D(shapeSize[0], shapeSize[1], shapeSize[2]));
			}
	};

	// The upper half (z >= 0) of an ellipsoid centred on the origin.
	class DomeGeometryObject final : public SizedPrimitiveGeometryObject
	{
		protected:

			bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const override;

		public:

			DomeGeometryObject();
			explicit DomeGeometryObject(const Vector3D& size);

			Vector3D GetDomeSize(void) const
			{
				return (Vector3D(shapeSize[0], shapeSize[1], shapeSize[2]));
			}

			bool ExteriorSphere(const Point3D& center, float radius) const override;
	};

	// A tube of circular cross-section (the secondary radius) around the ellipse of the primary radii in the plane
	// z = 0.
	class TorusGeometryObject final : public SizedPrimitiveGeometryObject
	{
		protected:

			bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const override;

		public:

			TorusGeometryObject();
			TorusGeometryObject(const Vector2D& primarySize, float secondaryRadius);

			Vector2D GetPrimarySize(void) const
			{
				return (Vector2D(shapeSize[0], shapeSize[1]));
			}

			float GetSecondaryRadius(void) const
			{
				return (shapeSize[2]);
			}

			bool ExteriorSphere(const Point3D& center, float radius) const override;
	};
}
