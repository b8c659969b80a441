#pragma once

#include "geometry/Primitive.h"
#include "world/Path.h"

#include <initializer_list>

namespace Kz
{
	// A shape generated from its own copy of a path: surface k belongs to path component k, and the two surfaces
	// after the components to the first and second cap. Curved components are sampled in steps; straight ones
	// never are. A texture length runs along the path from 0 to the texture scale.
	class PathPrimitiveGeometryObject : public PrimitiveGeometryObject
	{
		public:

			// What a kind fixes: how many sizes it stores (x and y, or x, y and a height), the subdivisions it
			// starts with, and the s and t mappings of its component surfaces, first cap and second cap.
			struct PathShapeLayout
			{
				int32					sizeCount;
				int32					xSubdivision;
				int32					ySubdivision;
				const TextureAlignment	(*surfaceAlignment)[2];
			};

		private:

			const PathShapeLayout	*shapeLayout;

			Path			primitivePath;
			AlignedBox		pathBox;
			float			textureScale;
			float			primitiveSize[3] = {};

			// Rewrites the surface records for the path's components and the two caps, discarding edited ones.
			void SetupSurfaces(void);

			bool UnpackPathChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);
			bool UnpackShapeChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);
			void ReadPath(Unpacker& data, uint32 unpackFlags);

		protected:

			// For unpacking: an empty path, no surfaces; the data holds them.
			PathPrimitiveGeometryObject(uint32 type, const PathShapeLayout& layout);

			// A copy of the path, the sizes, two levels and the layout's subdivisions and surfaces.
			PathPrimitiveGeometryObject(uint32 type, const PathShapeLayout& layout, const Path *path, std::initializer_list<float> size);

			float GetPrimitiveSize(int32 index) const
			{
				return (primitiveSize[index]);
			}

		public:

			const Path *GetPrimitivePath(void) const
			{
				return (&primitivePath);
			}

			const AlignedBox& GetPathBox(void) const
			{
				return (pathBox);
			}

			float GetTextureScale(void) const
			{
				return (textureScale);
			}

			void SetTextureScale(float scale)
			{
				textureScale = scale;
			}

			// A copy of the path, its box and new surfaces; the shape is rebuilt by Build.
			void SetPrimitivePath(const Path *path);

			// The cross-section radii or the width and depth, then the height where the kind has one; setting
			// them does not rebuild the shape.
			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			void Pack(Packer& data, uint32 packFlags) const override;

			// The path and texture scale are read from data of version 14 on; a path in the sizes' list is read
			// at any version. A path that cannot be read leaves the path as it was.
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// The 'GEOM' category adds the texture scale after the primitive's settings.
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	// An elliptical cross-section swept along the path. A closed path gives a closed tube without caps.
	class TubeGeometryObject final : public PathPrimitiveGeometryObject
	{
		protected:

			bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const override;

		public:

			TubeGeometryObject();
			TubeGeometryObject(const Path *path, const Vector2D& size);

			Vector2D GetTubeSize(void) const
			{
				return (Vector2D(GetPrimitiveSize(0), GetPrimitiveSize(1)));
			}
	};

	// The path raised as a wall of the height, its box stretched to the size in x and y; a closed path gets caps.
	class ExtrusionGeometryObject final : public PathPrimitiveGeometryObject
	{
		protected:

			bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const override;

		public:

			ExtrusionGeometryObject();
			ExtrusionGeometryObject(const Path *path, const Vector2D& size, float height);

			Vector2D GetExtrusionSize(void) const
			{
				return (Vector2D(GetPrimitiveSize(0), GetPrimitiveSize(1)));
			}

			float GetExtrusionHeight(void) const
			{
				return (GetPrimitiveSize(2));
			}
	};

	// The path as a profile spun around the z axis: its x is an offset outward from the base ellipse of the size,
	// its y the height, the path box's height stretched to the given one.
	class RevolutionGeometryObject final : public PathPrimitiveGeometryObject
	{
		protected:

			bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const override;

		public:

			RevolutionGeometryObject();
			RevolutionGeometryObject(const Path *path, const Vector2D& size, float height);

			Vector2D GetRevolutionSize(void) const
			{
				return (Vector2D(GetPrimitiveSize(0), GetPrimitiveSize(1)));
			}

			float GetRevolutionHeight(void) const
			{
				return (GetPrimitiveSize(2));
			}
	};
}
