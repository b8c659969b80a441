#pragma once

#include "geometry/GeometryObject.h"

namespace Kz
{
	class Geometry;
	class Transformable;

	// The parametric shapes, by the type stored after the geometry type 'PRIM'.
	enum : uint32
	{
		kPrimitivePlate				= 'PLAT',
		kPrimitiveDisk				= 'DISK',
		kPrimitiveHole				= 'HOLE',
		kPrimitiveAnnulus			= 'ANNU',
		kPrimitiveBox				= 'BOX ',
		kPrimitivePyramid			= 'PYRA',
		kPrimitiveCylinder			= 'CYLD',
		kPrimitiveCone				= 'CONE',
		kPrimitiveTruncatedCone		= 'TCON',
		kPrimitiveSphere			= 'SPHR',
		kPrimitiveDome				= 'DOME',
		kPrimitiveTorus				= 'TORS',
		kPrimitiveTube				= 'TUBE',
		kPrimitiveExtrusion			= 'EXTR',
		kPrimitiveRevolution		= 'REVO'
	};

	enum : uint32
	{
		// The shapes with end faces close them.
		kPrimitiveCaps				= 1U << 0,
		// Every level is turned inside out after it is built.
		kPrimitiveInverted			= 1U << 1
	};

	// The shared base of the parametric shapes. A kind builds one level of detail at a time from its sizes and the
	// subdivisions of that level; Build drives it for every level and finishes each with the standard arrays
	// (texture coordinates from the surfaces, tangents, planes, edges, segments). Loaded objects keep the levels
	// they were stored with: Build runs only when a shape is made or edited.
	class PrimitiveGeometryObject : public GeometryObject
	{
		public:

			// Build refuses more levels than this; each level halves the subdivisions, so later ones add nothing.
			static constexpr int32 kMaxBuildLevelCount = 16;

			// Triangles index their vertices in 16 bits.
			static constexpr int32 kMaxPrimitiveVertexCount = 65536;

		private:

			uint32		primitiveType;
			uint32		primitiveFlags;
			int32		primitiveLevelCount;
			int32		xSubdivision;
			int32		ySubdivision;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

			Setting *GetPrimitiveSetting(int32 index) const;
			bool SetPrimitiveSetting(const Setting *setting);

		protected:

			// Caps on, one level, subdivisions 1 x 1.
			explicit PrimitiveGeometryObject(uint32 type);

			// Builds the level into output from the level's subdivisions, in object space with the transformable
			// placing the shape (null at the origin); false when the level would need more vertices than 16-bit
			// indices reach or memory runs out. Inversion is Build's.
			virtual bool BuildPrimitiveLevel(int32 level, const Transformable *transformable, GeometryLevel *output) const = 0;

			// The working level made into output: moved into world space for world-space geometry, texture
			// coordinates from the surfaces, then tangents, planes, edges and segments.
			bool BuildStandardArrays(GeometryLevel *working, GeometryLevel *output, const Transformable *transformable) const;

			// Takes levels built aside in place of the current ones, releasing what the node drew from them, and
			// builds the collision data from them when asked. False, leaving no levels, when memory runs out.
			bool InstallBuiltLevels(Geometry *geometry, int32 count, const GeometryLevel *level, bool collision);

			// Reads a chunk of exactly count floats; otherwise the data is invalid and the values stay.
			static void ReadChunkFloats(const ChunkHeader *chunk, Unpacker& data, int32 count, float *value);

		public:

			~PrimitiveGeometryObject() override;

			// The subdivision of a level: halved once per level, never below the minimum, and never far past what a
			// level can hold.
			static int32 GetLevelSubdivision(int32 subdivision, int32 level, int32 minimum);

			uint32 GetPrimitiveType(void) const
			{
				return (primitiveType);
			}

			uint32 GetPrimitiveFlags(void) const
			{
				return (primitiveFlags);
			}

			void SetPrimitiveFlags(uint32 flags)
			{
				primitiveFlags = flags;
			}

			int32 GetPrimitiveLevelCount(void) const
			{
				return (primitiveLevelCount);
			}

			void SetPrimitiveLevelCount(int32 count)
			{
				primitiveLevelCount = count;
			}

			int32 GetXSubdivision(void) const
			{
				return (xSubdivision);
			}

			int32 GetYSubdivision(void) const
			{
				return (ySubdivision);
			}

			void SetSubdivision(int32 x, int32 y)
			{
				xSubdivision = x;
				ySubdivision = y;
			}

			// Rebuilds every level from the sizes, flags and subdivisions, placed by the geometry node (null: the
			// origin). Returns false and keeps the levels it had when the level count is outside 1 to
			// kMaxBuildLevelCount, when a level cannot be built, or when memory runs out.
			virtual bool Build(Geometry *geometry);

			// The object and geometry types, then the primitive type.
			void PackType(Packer& data) const override;

			// The geometry's chunk list, then flags, level count and subdivisions; the kinds add their sizes.
			// Values read are stored as they are: Build checks them.
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// The 'GEOM' category adds a heading, the caps and inversion check boxes, the level count and the two
			// subdivisions.
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;

			// An empty object of the primitive type at the cursor, which stays there; null for a type that names
			// no shape built here.
			static PrimitiveGeometryObject *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};
}
