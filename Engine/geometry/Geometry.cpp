#include "geometry/Geometry.h"
#include "geometry/PrimitiveGeometry.h"
#include "geometry/TerrainGeometry.h"
#include "geometry/Vegetation.h"
#include "controllers/Controller.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"

using namespace Kz;

namespace
{
	// The rows the geometry adds to the node's category: a heading (no flag) or a check box bound to an
	// exclusion flag, titled by the string path 'NODE', 'EXCL' and what it excludes.
	struct ExclusionSetting
	{
		Type		identifier;
		Type		title;
		uint32		flag;
	};

	const ExclusionSetting kExclusionSettings[] =
	{
		{'GMEX', 'GMEX', 0},
		{'GDRC', 'DRCT', kExcludeDirectView},
		{'GRFL', 'REFL', kExcludeReflectionView},
		{'GRFR', 'REFR', kExcludeRefractionView},
		{'GCAM', 'CAMR', kExcludeCameraView},
		{'GAMB', 'AMBT', kExcludeAmbientView},
		{'SHEX', 'SHEX', 0},
		{'SDRC', 'DRCT', kExcludeDirectShadow},
		{'SRFL', 'REFL', kExcludeReflectionShadow},
		{'SRFR', 'REFR', kExcludeRefractionShadow},
		{'SCAM', 'CAMR', kExcludeCameraShadow}
	};

	constexpr int32 kExclusionSettingCount = sizeof(kExclusionSettings) / sizeof(ExclusionSetting);
}

Geometry::Geometry(Type type) : Node(kNodeGeometry)
{
	geometryType = type;
	geometryLevel = 0;
	minGeometryLevel = 0;
	blendLevel = 0;
	blendFactor = 1.0F;
	exclusionFlags = 0;
}

Geometry::Geometry(const Geometry& geometry) : Node(geometry)
{
	geometryType = geometry.geometryType;
	geometryLevel = 0;
	minGeometryLevel = geometry.minGeometryLevel;
	blendLevel = 0;
	blendFactor = 1.0F;
	exclusionFlags = geometry.exclusionFlags;
}

void Geometry::SelectGeometryLevel(int32 level)
{
	geometryLevel = level;

	Controller *controller = GetController();
	if (controller)
	{
		controller->SetDetailLevel(level);
	}
}

void Geometry::PackType(Packer& data) const
{
	Node::PackType(data);
	data << geometryType;
}

int32 Geometry::GetCategorySettingCount(Type category) const
{
	int32 count = Node::GetCategorySettingCount(category);
	return ((category == 'NODE') ? count + kExclusionSettingCount : count);
}

Setting *Geometry::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	int32 nodeCount = Node::GetCategorySettingCount(category);
	if ((category != 'NODE') || (index < nodeCount))
	{
		return (Node::GetCategorySetting(category, index, flags));
	}

	index -= nodeCount;
	if (index >= kExclusionSettingCount)
	{
		return (nullptr);
	}

	const ExclusionSetting& entry = kExclusionSettings[index];
	if (entry.flag == 0)
	{
		return (new HeadingSetting(entry.identifier, InterfaceMgr::GetEngineString(StringID('NODE', entry.title))));
	}

	return (new BooleanSetting(entry.identifier, (exclusionFlags & entry.flag) != 0, InterfaceMgr::GetEngineString(StringID('NODE', 'EXCL', entry.title))));
}

void Geometry::SetCategorySetting(Type category, const Setting *setting)
{
	if ((category == 'NODE') && (setting->GetSettingType() == 'BOOL'))
	{
		Type identifier = setting->GetSettingIdentifier();
		for (const ExclusionSetting& entry : kExclusionSettings)
		{
			if ((entry.identifier == identifier) && (entry.flag != 0))
			{
				bool value = static_cast<const BooleanSetting *>(setting)->GetBooleanValue();
				exclusionFlags = (value) ? (exclusionFlags | entry.flag) : (exclusionFlags & ~entry.flag);
				return;
			}
		}
	}

	Node::SetCategorySetting(category, setting);
}

Geometry *Geometry::Construct(Unpacker& data, uint32 unpackFlags)
{
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	// A primitive names its shape after the geometry type; kinds not known here are skipped by the tree reader.
	if (type == kGeometryPrimitive)
	{
		data.Skip(4);
		return (PrimitiveGeometry::Construct(data, unpackFlags));
	}

	switch (type)
	{
		case kGeometryTerrain:

			return (new TerrainGeometry);

		case kGeometryBranch:

			return (new BranchGeometry);

		case kGeometryLeaf:

			return (new LeafGeometry);

		case kGeometryVine:

			return (new VineGeometry);
	}

	return (nullptr);
}
