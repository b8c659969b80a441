#pragma once

#include "geometry/Primitive.h"
#include "world/Path.h"

namespace Kz
{
	// A shape generated from its own copy of a path: surface k belongs to path component k, and the two surfaces
	// after the components to the first and second cap. Curved components are sampled in steps; straight ones
	// never are. A texture length runs along the path from 0 to the texture scale.
	class PathPrimitiveGeometryObject : public PrimitiveGeometryObject
	{
		private:

			Path			primitivePath;
			AlignedBox		pathBox;
			float			textureScale;

			int32			sizeCount;
			float			primitiveSize[3] = {};

			bool UnpackPathChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);
			bool UnpackShapeChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);
			void ReadPath(Unpacker& data, uint32 unpackFlags);

		protected:

			// A copy of the path and its box, or an empty path (unpacking reads it); the kind's sized constructor
			// then sets up the surfaces. sizes is 2 (x and y) or 3 (x, y and a height).
			PathPrimitiveGeometryObject(uint32 type, int32 sizes, const Path *path);

			// Rewrites the surface records for the path's components and the two caps, discarding edited ones.
			virtual void SetupSurfaces(void) = 0;

			// Writes the component surfaces with one alignment and the caps with their own.
			void SetSurfaceAlignments(const TextureAlignment *component, const TextureAlignment *firstCap, const TextureAlignment *secondCap);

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

			void SetupSurfaces(void) override;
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

			void SetupSurfaces(void) override;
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

			void SetupSurfaces(void) override;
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
