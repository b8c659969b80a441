/*
 * Holds the parameters that the parametric shapes share, turns them into installed levels of
 * detail, stores and loads them, and offers them as settings. Build has the shape's own
 * BuildPrimitiveLevel fill one level at a time, inverts it when flagged, and hands the finished
 * array to InstallBuiltLevels. The settings and the chunk reader change the parameters alone, so
 * the mesh follows them at the next Build. PackType writes the type that Construct peeks at to
 * choose the class to create.
 */
#include "geometry/Primitive.h"
#include "effects/Cloth.h"
#include "effects/FluidSurface.h"
#include "geometry/PrimitivePath.h"
#include "geometry/PrimitiveShapes.h"
#include "geometry/Vegetation.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"
#include "geometry/Geometry.h"

using namespace Kz;

namespace
{
	// These values are written into stored data, so changing one makes UnpackChunk miss that chunk
	// in data stored before.
	enum : uint32
	{
		kPrimitiveChunkFlags			= 'FLAG',
		kPrimitiveChunkLevelCount		= 'LEVL',
		kPrimitiveChunkSubdivision		= 'SBDV'
	};

	// The settings after the geometry's own in the 'GEOM' category: a heading, the two flags, the level count
	// and the two subdivisions, by position after the geometry's.
	const FlagSettingRow kPrimitiveFlagSettings[] =
	{
		{0, 'PRIM', 0, 0},
		{1, 'PRIM', 'CAPS', kPrimitiveCaps},
		{2, 'PRIM', 'IVRT', kPrimitiveInverted}
	};

	// The three flag rows take positions 0 to 2, the level count 3 and the subdivisions 4 and 5;
	// GetPrimitiveSetting must answer for the same positions.
	constexpr int32 kPrimitiveSettingCount = 6;
	// This limits the setting alone; Build itself accepts up to kMaxBuildLevelCount levels from
	// code or loaded data.
	constexpr int32 kMaxLevelCountSetting = 4;
	constexpr int32 kSubdivisionTextLength = 2;

	// A chunk of exactly the size the reader expects; anything else is invalid.
	bool ChunkHasSize(const ChunkHeader *chunk, Unpacker& data, uint32 size)
	{
		if (chunk->chunkSize != size)
		{
			// Reading on with the wrong size would leave the cursor out of step with the next
			// chunk header.
			data.Invalidate();
			return (false);
		}

		return (true);
	}
}

PrimitiveGeometryObject::PrimitiveGeometryObject(uint32 type) : GeometryObject(kGeometryPrimitive)
{
	primitiveType = type;
	primitiveFlags = kPrimitiveCaps;
	primitiveLevelCount = 1;
	xSubdivision = 1;
	ySubdivision = 1;
}

PrimitiveGeometryObject::~PrimitiveGeometryObject()
{
}

int32 PrimitiveGeometryObject::GetLevelSubdivision(int32 subdivision, int32 level, int32 minimum)
{
	// Kept just past what a level can hold, a multiple of four that rounding down keeps there: every level
	// built from it is still refused, and the counts the builders make of it stay within 32 bits.
	constexpr int32 kSubdivisionLimit = kMaxPrimitiveVertexCount + 4;

	// Shifting a 32-bit value by 32 or more is undefined, so deep levels go straight to zero and
	// then to the minimum. With subdivision 20 and minimum 3, level 2 gives 5, while level 3 gives
	// 2, raised to 3.
	int32 value = (level < 31) ? subdivision >> level : 0;
	value = (value < kSubdivisionLimit) ? value : kSubdivisionLimit;
	return ((value > minimum) ? value : minimum);
}

void PrimitiveGeometryObject::ReadChunkFloats(const ChunkHeader *chunk, Unpacker& data, int32 count, float *value)
{
	if (!ChunkHasSize(chunk, data, (uint32) count * 4))
	{
		return;
	}

	// The floats pass through this array so that a failed read leaves the caller's values whole;
	// its size limits count to 4.
	float read[4];
	data.ReadArray(count, read);
	if (data.GetResult() == kEngineOkay)
	{
		for (int32 a = 0; a < count; a++)
		{
			value[a] = read[a];
		}
	}
}

bool PrimitiveGeometryObject::Build(Geometry *geometry)
{
	int32 count = primitiveLevelCount;
	if ((count < 1) || (count > kMaxBuildLevelCount))
	{
		return (false);
	}

	// The levels are built aside, so that a level that cannot be built leaves the object as it was.
	GeometryLevel *level = new GeometryLevel[count];
	if (!level)
	{
		return (false);
	}

	// A null geometry stays null here, which builds the shape at the origin.
	const Transformable *transformable = geometry;
	for (int32 i = 0; i < count; i++)
	{
		// Inversion comes after the level is complete, because the shapes' builders do not apply
		// it themselves.
		if ((!BuildPrimitiveLevel(i, transformable, &level[i])) || ((primitiveFlags & kPrimitiveInverted) && (!level[i].InvertGeometryLevel())))
		{
			delete[] level;
			return (false);
		}
	}

	bool built = InstallBuiltLevels(geometry, count, level, true);
	delete[] level;
	return (built);
}

// The levels are copied, so the array stays the caller's to delete. The node is detached from the
// old arrays before SetGeometryLevelCount replaces them, as it would otherwise point at storage
// that is gone.
bool PrimitiveGeometryObject::InstallBuiltLevels(Geometry *geometry, int32 count, const GeometryLevel *level, bool collision)
{
	// The node draws from the arrays of the levels about to be replaced; its programs were made for them.
	if (geometry)
	{
		geometry->InvalidateShaderData();
		for (int32 index = 0; index < kVertexArrayCount; index++)
		{
			geometry->SetVertexArray(index, nullptr, 1);
		}

		geometry->SetIndexArray(nullptr);
	}

	bool result = SetGeometryLevelCount(count);
	for (int32 i = 0; (result) && (i < count); i++)
	{
		result = GetGeometryLevel(i)->CopyGeometryLevel(&level[i]);
	}

	// Collision data is built from the installed levels, so it is tried only once every copy has
	// succeeded.
	bool built = ((result) && ((!collision) || (BuildCollisionData())));
	if (!built)
	{
		SetGeometryLevelCount(0);
	}

	// The buffers held the old levels; the next Preprocess builds them for the new ones.
	ReleaseBuffers();
	return (built);
}

bool PrimitiveGeometryObject::BuildStandardArrays(GeometryLevel *working, GeometryLevel *output, const Transformable *transformable) const
{
	// The move to world space comes first, so that the tangents and planes derived below are in
	// world space too. Without a transformable the vertices stay where they are.
	if ((GetGeometrySpace() == kGeometrySpaceWorld) && (transformable) && (!working->TransformGeometryLevel(transformable->GetWorldTransform())))
	{
		return (false);
	}

	// Both leave the coordinates as they are when no surface maps them.
	working->GenerateTexcoords(transformable, this);
	working->TransformTexcoords(transformable, this);

	GeometryLevel framed;
	// Each call writes into the level it is called on from the one it is passed, so the data goes
	// from working to framed, back to working, to framed again and finally to output. The caller's
	// working level is overwritten on the way, and the first failure stops the chain.
	return ((framed.BuildTangentArray(working)) && (working->BuildPlaneArray(&framed)) && (framed.BuildEdgeArray(working)) && (output->BuildSegmentArray(&framed, GetSurfaceCount(), GetSurfaceData())));
}

void PrimitiveGeometryObject::PackType(Packer& data) const
{
	GeometryObject::PackType(data);
	data << primitiveType;
}

void PrimitiveGeometryObject::Pack(Packer& data, uint32 packFlags) const
{
	GeometryObject::Pack(data, packFlags);

	// The sizes 4, 4 and 8 must match the ones UnpackChunk demands, or the stored data is refused
	// on loading.
	data << ChunkHeader{kPrimitiveChunkFlags, 4} << primitiveFlags;
	data << ChunkHeader{kPrimitiveChunkLevelCount, 4} << primitiveLevelCount;
	data << ChunkHeader{kPrimitiveChunkSubdivision, 8} << xSubdivision << ySubdivision;
	data << TerminatorChunk;
}

void PrimitiveGeometryObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	GeometryObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &PrimitiveGeometryObject::UnpackChunk, data, unpackFlags);
}

// Returns true for a known chunk even when its size is wrong, since the invalidated data already
// carries the failure; false means the type is not one of these.
bool PrimitiveGeometryObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kPrimitiveChunkFlags:

			if (ChunkHasSize(chunk, data, 4))
			{
				ReadWhole(data, &primitiveFlags);
			}

			return (true);

		case kPrimitiveChunkLevelCount:

			if (ChunkHasSize(chunk, data, 4))
			{
				ReadWhole(data, &primitiveLevelCount);
			}

			return (true);

		case kPrimitiveChunkSubdivision:
		{
			if (!ChunkHasSize(chunk, data, 8))
			{
				return (true);
			}

			// Both values are read before either is stored, so a read that fails halfway does not
			// change one without the other.
			int32 x, y;
			data >> x >> y;
			if (data.GetResult() == kEngineOkay)
			{
				xSubdivision = x;
				ySubdivision = y;
			}

			return (true);
		}
	}

	return (false);
}

int32 PrimitiveGeometryObject::GetCategorySettingCount(Type category) const
{
	int32 count = GeometryObject::GetCategorySettingCount(category);
	return ((category == 'GEOM') ? count + kPrimitiveSettingCount : count);
}

Setting *PrimitiveGeometryObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	int32 geometryCount = GeometryObject::GetCategorySettingCount(category);
	if ((category != 'GEOM') || (index < geometryCount))
	{
		return (GeometryObject::GetCategorySetting(category, index, flags));
	}

	// Several objects at once share none of the shape's settings.
	if (flags & kConfigureMultiple)
	{
		return (nullptr);
	}

	// The base class's settings come first: if it has 10, index 13 becomes 3 here, the level
	// count.
	return (GetPrimitiveSetting(index - geometryCount));
}

Setting *PrimitiveGeometryObject::GetPrimitiveSetting(int32 index) const
{
	const FlagSettingRow *entry = FlagSettingRow::Find(kPrimitiveFlagSettings, index);
	if (entry)
	{
		// The heading row has flag 0, so its value is always false.
		return (entry->NewSetting('GEOM', (primitiveFlags & entry->flag) != 0));
	}

	if (index == 3)
	{
		return (new IntegerSetting('LEVL', primitiveLevelCount, InterfaceMgr::GetEngineString(StringID('GEOM', 'PRIM', 'LEVL')), 1, kMaxLevelCountSetting, 1));
	}

	if ((index == 4) || (index == 5))
	{
		Type identifier = (index == 4) ? 'XSUB' : 'YSUB';
		String<11> text((index == 4) ? xSubdivision : ySubdivision);
		return (new TextSetting(identifier, text, InterfaceMgr::GetEngineString(StringID('GEOM', 'PRIM', identifier)), kSubdivisionTextLength, &NumberKeyFilter));
	}

	return (nullptr);
}

void PrimitiveGeometryObject::SetCategorySetting(Type category, const Setting *setting)
{
	if ((category != 'GEOM') || (!SetPrimitiveSetting(setting)))
	{
		GeometryObject::SetCategorySetting(category, setting);
	}
}

// Returns false for a setting it does not know, which SetCategorySetting then passes to the base
// class. The setting's type is checked along with its identifier because the casts below rely on
// it.
bool PrimitiveGeometryObject::SetPrimitiveSetting(const Setting *setting)
{
	Type identifier = setting->GetSettingIdentifier();
	Type settingType = setting->GetSettingType();

	const FlagSettingRow *entry = FlagSettingRow::FindIdentifier(kPrimitiveFlagSettings, identifier);
	if ((entry) && (settingType == 'BOOL'))
	{
		bool value = static_cast<const BooleanSetting *>(setting)->GetBooleanValue();
		primitiveFlags = (value) ? (primitiveFlags | entry->flag) : (primitiveFlags & ~entry->flag);
		return (true);
	}

	if ((identifier == 'LEVL') && (settingType == 'INT '))
	{
		primitiveLevelCount = static_cast<const IntegerSetting *>(setting)->GetIntegerValue();
		return (true);
	}

	if (((identifier == 'XSUB') || (identifier == 'YSUB')) && (settingType == 'TEXT'))
	{
		// Entries below 1 are stored as 1, so 0 never becomes a subdivision through the settings.
		int32 value = Text::StringToInteger(static_cast<const TextSetting *>(setting)->GetText());
		((identifier == 'XSUB') ? xSubdivision : ySubdivision) = (value > 1) ? value : 1;
		return (true);
	}

	return (false);
}

// Peeking leaves the type in the data. The objects start with default parameters, and a new shape
// needs a case here as well as in PrimitiveGeometry::Construct.
PrimitiveGeometryObject *PrimitiveGeometryObject::Construct(Unpacker& data, uint32)
{
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kPrimitivePlate:

			return (new PlateGeometryObject);

		case kPrimitiveDisk:

			return (new DiskGeometryObject);

		case kPrimitiveHole:

			return (new HoleGeometryObject);

		case kPrimitiveAnnulus:

			return (new AnnulusGeometryObject);

		case kPrimitiveBox:

			return (new BoxGeometryObject);

		case kPrimitivePyramid:

			return (new PyramidGeometryObject);

		case kPrimitiveCylinder:

			return (new CylinderGeometryObject);

		case kPrimitiveCone:

			return (new ConeGeometryObject);

		case kPrimitiveTruncatedCone:

			return (new TruncatedConeGeometryObject);

		case kPrimitiveSphere:

			return (new SphereGeometryObject);

		case kPrimitiveDome:

			return (new DomeGeometryObject);

		case kPrimitiveTorus:

			return (new TorusGeometryObject);

		case kPrimitiveTube:

			return (new TubeGeometryObject);

		case kPrimitiveExtrusion:

			return (new ExtrusionGeometryObject);

		case kPrimitiveRevolution:

			return (new RevolutionGeometryObject);

		case kPrimitiveTree:

			return (new TreeGeometryObject);

		case kPrimitiveCloth:

			return (new ClothGeometryObject);

		case kPrimitiveFluid:

			return (new FluidGeometryObject);
	}

	return (nullptr);
}
