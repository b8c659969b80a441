#pragma once

#include "geometry/GeometryObject.h"
#include "world/Node.h"

namespace Kz
{
	enum : uint32
	{
		kNodeGeometry			= 'GEOM'
	};

	// Render exclusion flags: the low 16 bits keep the geometry out of kinds of view, the high 16 bits keep its
	// shadow out of them. A pass skips the geometry when its mask shares a bit with them.
	enum : uint32
	{
		kExcludeDirectView			= 0x00000001,
		kExcludeReflectionView		= 0x00000002,
		kExcludeRefractionView		= 0x00000004,
		kExcludeCameraView			= 0x00000008,
		kExcludeAmbientView			= 0x00000100,
		kExcludeDirectShadow		= 0x00010000,
		kExcludeReflectionShadow	= 0x00020000,
		kExcludeRefractionShadow	= 0x00040000,
		kExcludeCameraShadow		= 0x00080000
	};

	// The scene node that shows a geometry object, its object. The kinds (meshes, primitives, terrain, plants)
	// derive from it; the node keeps what is per instance: the level of detail in use and the views it stays
	// out of.
	class Geometry : public Node
	{
		private:

			Type		geometryType;

			// The level of detail last selected; the world never selects one finer than the minimum level, which
			// the application may raise. With level blending the world also sets a blend level (0 or 1) and
			// how much of it is seen.
			int32		geometryLevel;
			int32		minGeometryLevel;
			int32		blendLevel;
			float		blendFactor;

			uint32		exclusionFlags;

		protected:

			explicit Geometry(Type type);

			// Shares or copies the object as the node does; keeps the kind, the minimum level and the exclusions.
			Geometry(const Geometry& geometry);

		public:

			Type GetGeometryType(void) const
			{
				return (geometryType);
			}

			GeometryObject *GetGeometryObject(void) const
			{
				return (static_cast<GeometryObject *>(GetObject()));
			}

			int32 GetGeometryLevel(void) const
			{
				return (geometryLevel);
			}

			// The level of detail the geometry renders, chosen by the world from its size on the display. The
			// node's controller hears of it, since what it supplies depends on the level.
			void SelectGeometryLevel(int32 level);

			int32 GetMinGeometryLevel(void) const
			{
				return (minGeometryLevel);
			}

			void SetMinGeometryLevel(int32 level)
			{
				minGeometryLevel = level;
			}

			int32 GetBlendLevel(void) const
			{
				return (blendLevel);
			}

			float GetBlendFactor(void) const
			{
				return (blendFactor);
			}

			void SetBlendLevel(int32 level, float factor)
			{
				blendLevel = level;
				blendFactor = factor;
			}

			uint32 GetExclusionFlags(void) const
			{
				return (exclusionFlags);
			}

			void SetExclusionFlags(uint32 flags)
			{
				exclusionFlags = flags;
			}

			// The node type, then the geometry type.
			void PackType(Packer& data) const override;

			// The node's category holds the exclusion flags after the node's own settings.
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;

			// An empty geometry node of the kind whose geometry type is at the cursor, which stays there (a
			// primitive's cursor moves on to its primitive type); null for a type that names no kind.
			static Geometry *Construct(Unpacker& data, uint32 unpackFlags);
	};
}
