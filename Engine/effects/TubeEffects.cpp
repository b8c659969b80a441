/*
 * Turns a path into a textured ribbon, either smooth (tube) or randomly displaced (bolt). The
 * object holds the path, the settings and the vertices; Build samples the path into pairs of
 * vertices, and Pack stores those too, so a loaded object can be drawn without building again. The
 * node points its renderable straight at the object's arrays in Preprocess, so Build has to come
 * first, and a Build that moves or resizes the arrays needs another Preprocess. Until then Render
 * draws nothing. A bolt reuses the tube's storage, packing and node, and replaces how the vertices
 * are placed.
 */
#include "effects/TubeEffects.h"
#include "core/MathQueries.h"
#include "core/Random.h"
#include "core/Text.h"
#include "effects/QuadEffects.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"
#include "interface/Setting.h"
#include "world/Marker.h"

#include <cmath>
#include <cstring>

using namespace Kz;

namespace
{
	// The chunk types are written into packed data, so changing one makes chunks stored under the
	// old value unknown to UnpackChunk.
	enum : uint32
	{
		kTubeChunkRadius		= 'RADI',
		kTubeChunkPath			= 'PATH',
		kTubeChunkColor			= 'COLR',
		kTubeChunkSubdivision	= 'SBDV',
		kTubeChunkTextureScale	= 'TSCL',
		kTubeChunkTexture		= 'TXTR',
		kTubeChunkVertex		= 'VERT',
		kBoltChunkDeviation		= 'DEVI',
		kBoltChunkBranch		= 'BRCH',
		// Written by the node, TubeEffect, and not by the object as the chunk types above are.
		kTubeChunkLink			= 'LINK',

		// Has the same characters as kTubeChunkPath but is the key of the node's connector, not a
		// chunk type.
		kPathConnectorKey		= 'PATH'
	};

	constexpr uint32 kTubeRenderState = kRenderStateDepthTest | kRenderStateDepthWritesOff;
	// The same value as kQuadBlendAdd in QuadEffects.h.
	constexpr uint32 kTubeBlendState = 0x11;
	constexpr int32 kDefaultSubdivisionCount = 16;

	// Bytes of one vertex: position, tangent with half-width, texture coordinates.
	constexpr uint32 kTubeVertexSize = 36;

	// Tube data of this version and later carries the node's chunk list.
	constexpr uint32 kTubeLinkVersion = 14;

	// A tube never has more vertices than this; a path that would need more is refused.
	constexpr int32 kMaxTubeVertexCount = 1 << 20;

	// A zero vector comes back unchanged, which avoids a division by zero where a path has no
	// direction.
	Vector3D UnitTangent(const Vector3D& t)
	{
		float m = Magnitude(t);
		return ((m > 0.0F) ? t * (1.0F / m) : t);
	}

	bool DigitKey(uint32 code)
	{
		return ((code >= '0') && (code <= '9'));
	}
}

TubeEffectObject::TubeEffectObject(uint32 type) : EffectObject(type)
{
	tubeRadius = 0.0F;
	tubeColor.Set(1.0F, 1.0F, 1.0F, 1.0F);
	textureName[0] = 0;
	textureScale = 1.0F;
	subdivisionCount = kDefaultSubdivisionCount;
	vertexCount = 0;
	vertexStorage = nullptr;
	positionArray = nullptr;
	tangentArray = nullptr;
	texcoordArray = nullptr;
	// Keeps pathBounds in step with tubePath from the start; SetTubePath does the same for each
	// new path.
	tubePath.GetBoundingBox(&pathBounds);
}

// Stores the path without building it: there are no vertices until Build runs or a vertex chunk is
// read.
TubeEffectObject::TubeEffectObject(uint32 type, const Path *path, float radius, const ColorRGBA& color, const char *texture) : TubeEffectObject(type)
{
	tubeRadius = radius;
	tubeColor = color;
	CopyEffectTextureName(textureName, texture);
	if (path)
	{
		SetTubePath(path);
	}
}

TubeEffectObject::TubeEffectObject(const Path *path, float radius, const ColorRGBA& color, const char *texture) : TubeEffectObject(kEffectTube, path, radius, color, texture)
{
}

TubeEffectObject::~TubeEffectObject()
{
	delete[] vertexStorage;
}

// Vertices built from the former path stay in place until the next Build.
void TubeEffectObject::SetTubePath(const Path *path)
{
	tubePath = *path;
	tubePath.GetBoundingBox(&pathBounds);
}

// Makes room for count vertices and returns whether that worked. The same count keeps the storage
// and its address, which TubeEffect::Render relies on; any other count frees the old block first,
// and the old contents are lost. On failure the count is 0 and the array pointers are null. A
// count of 0 is a valid request to drop the vertices.
bool TubeEffectObject::SetVertexCount(int32 count)
{
	if ((vertexStorage) && (count == vertexCount))
	{
		return (true);
	}

	delete[] vertexStorage;
	vertexStorage = nullptr;
	vertexCount = 0;
	positionArray = nullptr;
	tangentArray = nullptr;
	texcoordArray = nullptr;

	if ((count <= 0) || (count > kMaxTubeVertexCount))
	{
		return (count == 0);
	}

	// One block holds the three arrays back to back. For 10 vertices it has 360 bytes: positions
	// from 0, tangents from 120 and texture coordinates from 280.
	vertexStorage = new char[(machine_size) count * kTubeVertexSize];
	if (!vertexStorage)
	{
		return (false);
	}

	vertexCount = count;
	positionArray = reinterpret_cast<Point3D *>(vertexStorage);
	tangentArray = reinterpret_cast<Vector4D *>(positionArray + count);
	texcoordArray = reinterpret_cast<Vector2D *>(tangentArray + count);
	return (true);
}

// Writes one cross-section of the ribbon: two vertices at the same point that differ in the sign
// of the half-width in w and in u, 0 or 1. The distance between them is not in the positions, so
// it has to come from the tangent and w when the ribbon is drawn. Returns the index of the next
// pair; the arrays must already have room.
int32 TubeEffectObject::SetVertexPair(int32 index, const Point3D& position, const Vector3D& tangent, float v)
{
	positionArray[index] = position;
	positionArray[index + 1] = position;
	tangentArray[index].Set(tangent.x, tangent.y, tangent.z, -tubeRadius);
	tangentArray[index + 1].Set(tangent.x, tangent.y, tangent.z, tubeRadius);
	texcoordArray[index].Set(0.0F, v);
	texcoordArray[index + 1].Set(1.0F, v);
	return (index + 2);
}

// Works in two passes over the path. The first counts the vertices and measures the length, the
// second writes the pairs. Both must agree on the number of pairs: one for each linear component,
// n for each other one, and one at the end. A line and a curve with n = 16 take 2 + 2 + 32 = 36
// vertices.
void TubeEffectObject::Build(void)
{
	// A loaded subdivision count is not limited when it is read, so it is raised to at least 1
	// here, before anything is divided by it.
	int32 n = (subdivisionCount > 1) ? subdivisionCount : 1;
	const PathComponent *first = tubePath.GetFirstComponent();
	if (!first)
	{
		SetVertexCount(0);
		return;
	}

	float length = 0.0F;
	// Starts at 2 for the pair that ends the ribbon.
	int64 count = 2;
	const PathComponent *last = first;
	for (const PathComponent *component = first; component; component = component->Next())
	{
		last = component;
		if (component->GetComponentType() == kPathComponentLinear)
		{
			length += Magnitude(component->GetEndPosition() - component->GetBeginPosition());
			count += 2;
		}
		else
		{
			count += 2 * n;
			Point3D previous = component->GetBeginPosition();
			for (int32 i = 1; i <= n; i++)
			{
				// The length is the sum of the chords between the same points that the second pass
				// visits, so s there runs from 0 to 1.
				Point3D p = component->GetPosition((float) i / (float) n);
				length += Magnitude(p - previous);
				previous = p;
			}
		}
	}

	if ((count > kMaxTubeVertexCount) || (!SetVertexCount((int32) count)))
	{
		// Drops the vertices of an earlier Build too, so a refused path leaves nothing to draw.
		SetVertexCount(0);
		return;
	}

	// A path of no length still gets its vertices, all at texture v = 0 up to the last pair.
	float inverseLength = (length > 0.0F) ? 1.0F / length : 0.0F;
	Point3D firstBegin = first->GetBeginPosition();
	Point3D lastEnd = last->GetEndPosition();
	// An exact comparison: ends that merely lie close together count as open.
	bool closed = ((firstBegin.x == lastEnd.x) && (firstBegin.y == lastEnd.y) && (firstBegin.z == lastEnd.z));

	float s = 0.0F;
	float scale = textureScale;
	int32 index = 0;
	for (const PathComponent *component = first; component; component = component->Next())
	{
		Point3D begin = component->GetBeginPosition();
		// Each component writes its beginning but not its end. At a joint the ribbon therefore
		// takes the tangent of the component that starts there.
		index = SetVertexPair(index, begin, UnitTangent(component->GetBeginTangent()), scale * s);
		if (component->GetComponentType() == kPathComponentLinear)
		{
			// Lines of length 3 and 1 with a texture scale of 2 get v = 0 and 1.5 at their
			// beginnings and 2 at the end.
			s += Magnitude(component->GetEndPosition() - begin) * inverseLength;
			continue;
		}

		Point3D previous = begin;
		for (int32 i = 1; i < n; i++)
		{
			float t = (float) i / (float) n;
			Point3D p = component->GetPosition(t);
			s += Magnitude(p - previous) * inverseLength;
			index = SetVertexPair(index, p, UnitTangent(component->GetTangent(t)), scale * s);
			previous = p;
		}

		// Adds the last chord without a pair, since the next component or the closing pair below
		// writes that point.
		s += Magnitude(component->GetEndPosition() - previous) * inverseLength;
	}

	// A closed path ends with the tangent it began with, so both ends of the ribbon meet at the
	// same angle. The last v is the scale itself and not scale * s, which keeps rounding in s out
	// of it.
	if (closed)
	{
		SetVertexPair(index, firstBegin, UnitTangent(first->GetBeginTangent()), scale);
	}
	else
	{
		SetVertexPair(index, lastEnd, UnitTangent(last->GetEndTangent()), scale);
	}
}

int32 TubeEffectObject::GetObjectSize(float *size) const
{
	size[0] = tubeRadius;
	return (1);
}

void TubeEffectObject::SetObjectSize(const float *size)
{
	// The half-widths already stored in the tangents keep the old radius until the next Build.
	tubeRadius = size[0];
}

// Writes the base data, then this class's chunks closed by a terminator. Unpack reads in the same
// order, and BoltEffectObject puts a second list after this one.
void TubeEffectObject::Pack(Packer& data, uint32 packFlags) const
{
	EffectObject::Pack(data, packFlags);

	data << ChunkHeader{kTubeChunkRadius, 4} << tubeRadius;
	// The size is written ahead of the path, so GetPackSize has to match what Path::Pack writes
	// for the same flags.
	data << ChunkHeader{kTubeChunkPath, tubePath.GetPackSize(packFlags)};
	tubePath.Pack(data, packFlags);
	data << ChunkHeader{kTubeChunkColor, 16} << tubeColor;
	data << ChunkHeader{kTubeChunkSubdivision, 4} << subdivisionCount;

	// The scale is saved only together with a texture name; without one, a newly made object that
	// is unpacked keeps the default of 1.
	if (textureName[0] != 0)
	{
		data << ChunkHeader{kTubeChunkTextureScale, 4} << textureScale;
		data << ChunkHeader{kTubeChunkTexture, Packer::GetStringSize(textureName)};
		data.WriteString(textureName);
	}

	if (vertexStorage)
	{
		// The 4 is the count itself: 10 vertices make a chunk of 364 bytes.
		data << ChunkHeader{kTubeChunkVertex, 4 + (uint32) vertexCount * kTubeVertexSize} << vertexCount;
		for (int32 a = 0; a < vertexCount; a++)
		{
			data << positionArray[a];
		}

		for (int32 a = 0; a < vertexCount; a++)
		{
			const Vector4D& t = tangentArray[a];
			data << t.x << t.y << t.z << t.w;
		}

		for (int32 a = 0; a < vertexCount; a++)
		{
			data << texcoordArray[a].x << texcoordArray[a].y;
		}
	}

	data << TerminatorChunk;
}

void TubeEffectObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	EffectObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &TubeEffectObject::UnpackChunk, data, unpackFlags);
}

// Returns whether the chunk type is known here. Bad data in a known chunk still returns true, as
// that failure is reported through the unpacker.
bool TubeEffectObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	switch (chunk->chunkType)
	{
		case kTubeChunkRadius:

			ReadWhole(data, &tubeRadius);
			return (true);

		case kTubeChunkPath:
		{
			// Read into a local path first, so a failed read leaves the present path and its
			// bounds as they were.
			Path path;
			path.Unpack(data, unpackFlags);
			if (data.GetResult() == kEngineOkay)
			{
				SetTubePath(&path);
			}

			return (true);
		}

		case kTubeChunkColor:

			ReadWhole(data, &tubeColor);
			return (true);

		case kTubeChunkSubdivision:

			ReadWhole(data, &subdivisionCount);
			return (true);

		case kTubeChunkTextureScale:

			ReadWhole(data, &textureScale);
			return (true);

		case kTubeChunkTexture:

			ReadEffectTextureName(data, textureName);
			return (true);

		case kTubeChunkVertex:
		{
			int32 count = 0;
			data >> count;
			// The count comes from the data, so its range and the bytes it needs are checked
			// before anything is allocated.
			if ((data.GetResult() != kEngineOkay) || (count < 0) || (count > kMaxTubeVertexCount) || (!data.CheckArraySize(count, kTubeVertexSize)))
			{
				data.Invalidate();
				return (true);
			}

			if (!SetVertexCount(count))
			{
				data.Invalidate();
				return (true);
			}

			// Three whole arrays in the order Pack writes them, not one vertex after another.
			data.ReadArray(count, reinterpret_cast<Vector3D *>(positionArray));
			data.ReadArray(count * 4, reinterpret_cast<float *>(tangentArray));
			data.ReadArray(count, texcoordArray);
			return (true);
		}
	}

	return (false);
}

Type TubeEffectObject::GetCategoryType(int32 index, const char **title) const
{
	if (index != 0)
	{
		return (0);
	}

	*title = InterfaceMgr::GetEngineString(StringID(kEffectTube));
	return (kEffectTube);
}

int32 TubeEffectObject::GetCategorySettingCount(Type category) const
{
	// Has to match the cases of GetCategorySetting, 0 to 4; BoltEffectObject numbers its own
	// settings from 5 on.
	return ((category == kEffectTube) ? 5 : 0);
}

Setting *TubeEffectObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if (category != kEffectTube)
	{
		return (nullptr);
	}

	switch (index)
	{
		case 0:

			return (NewHeadingSetting(kEffectTube, kEffectTube));

		case 1:

			return (NewColorSetting(kEffectTube, kEffectTube, tubeColor, 1));

		case 2:

			return (NewTextureSetting(kEffectTube, kEffectTube, textureName));

		case 3:

			// With bit 0 of flags set, this index and the next give null, although the count stays
			// at 5, so callers must accept a null setting.
			return ((flags & 1) ? nullptr : NewFloatSetting(kEffectTube, kEffectTube, 'TSCL', textureScale));

		case 4:

			if (flags & 1)
			{
				return (nullptr);
			}

			return (new TextSetting('SBDV', String<2>(subdivisionCount), GetSettingTitle(kEffectTube, kEffectTube, 'SBDV'), 2, &DigitKey));
	}

	return (nullptr);
}

void TubeEffectObject::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kEffectTube)
	{
		return;
	}

	// Each call returns whether the setting was its own, so the switch below sees just the
	// remaining ones.
	if ((TakeColorSetting(setting, &tubeColor)) || (TakeTextureSetting(setting, textureName)))
	{
		return;
	}

	switch (setting->GetSettingIdentifier())
	{
		case 'TSCL':

			textureScale = GetFloatSetting(setting, textureScale);
			break;

		case 'SBDV':

			// The identifier alone does not prove the class, so the type is checked before the
			// cast.
			if (setting->GetSettingType() == 'TEXT')
			{
				int32 count = Text::StringToInteger(static_cast<const TextSetting *>(setting)->GetText());
				// An entry of 0 is stored as 1.
				subdivisionCount = (count > 1) ? count : 1;
			}

			break;
	}
}

BoltEffectObject::BoltEffectObject() : TubeEffectObject(kEffectBolt)
{
	boltDeviation = 0.0F;
	branchDepth = 0;
	branchCount = 2;
	branchScale = 0.5F;
	minBranchLength = 1.0F;
	maxBranchLength = 2.0F;
}

BoltEffectObject::BoltEffectObject(const Path *path, float radius, float deviation, const ColorRGBA& color, const char *texture) : TubeEffectObject(kEffectBolt, path, radius, color, texture)
{
	boltDeviation = deviation;
	branchDepth = 0;
	branchCount = 2;
	branchScale = 0.5F;
	minBranchLength = 1.0F;
	maxBranchLength = 2.0F;
}

// Unlike the tube, subdivides linear components as well, since a straight line needs inner points
// to be displaced. Three components with n = 16 give 2 * 16 * 3 + 2 = 98 vertices. The
// displacement is random, so each call gives another shape.
void BoltEffectObject::Build(void)
{
	int32 n = (GetSubdivisionCount() > 1) ? GetSubdivisionCount() : 1;
	const Path *path = GetTubePath();
	int64 m = path->GetComponentCount();
	int64 count = 2 * n * m + 2;
	if ((m == 0) || (count > kMaxTubeVertexCount) || (!SetVertexCount((int32) count)))
	{
		SetVertexCount(0);
		return;
	}

	// The factor 4 makes 4t(1 - t) reach 1 at t = 0.5, so the deviation is the largest offset,
	// found at the middle of a component. With a deviation of 2, the limit is 2 at t = 0.5 and 1.5
	// at t = 0.25.
	float d = boltDeviation * 4.0F;
	int32 index = 0;
	const PathComponent *last = nullptr;
	for (const PathComponent *component = path->GetFirstComponent(); component; component = component->Next())
	{
		last = component;
		// Beginnings and the final end are not displaced, so neighbouring components stay joined
		// and the bolt starts and ends on its path.
		index = SetVertexPair(index, component->GetBeginPosition(), UnitTangent(component->GetBeginTangent()), 0.0F);
		for (int32 i = 1; i < n; i++)
		{
			float t = (float) i / (float) n;
			Point3D p = component->GetPosition(t);
			Vector3D tangent = UnitTangent(component->GetTangent(t));
			// side and up span the plane across the path, so the displacement never moves a point
			// along it.
			Vector3D side = UnitTangent(Math::CreatePerpendicular(tangent));
			Vector3D up = Math::CrossProduct(tangent, side);

			float a = Math::RandomFloat(1.0F) * d * t * (1.0F - t);
			// One table index for both sine and cosine picks a direction around the path, and a is
			// the distance in that direction.
			uint32 k = Math::Random(256);
			Point3D q = p + up * (a * Math::TableValue(Math::sineTable, k)) + side * (a * Math::TableValue(Math::cosineTable, k));
			// The tangent is that of the undisturbed path. With v at 0 throughout, the texture
			// varies across the bolt but not along it.
			index = SetVertexPair(index, q, tangent, 0.0F);
		}
	}

	SetVertexPair(index, last->GetEndPosition(), UnitTangent(last->GetEndTangent()), 0.0F);
}

// The bolt's chunks form a list of their own after the tube's terminator, and Unpack has to read
// the two lists in that order.
void BoltEffectObject::Pack(Packer& data, uint32 packFlags) const
{
	TubeEffectObject::Pack(data, packFlags);
	data << ChunkHeader{kBoltChunkDeviation, 4} << boltDeviation;
	// Five values of 4 bytes each, read back one by one in this order.
	data << ChunkHeader{kBoltChunkBranch, 20} << branchDepth << branchCount << branchScale << minBranchLength << maxBranchLength;
	data << TerminatorChunk;
}

void BoltEffectObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	TubeEffectObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &BoltEffectObject::UnpackChunk, data, unpackFlags);
}

bool BoltEffectObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kBoltChunkDeviation:

			ReadWhole(data, &boltDeviation);
			return (true);

		case kBoltChunkBranch:

			ReadWhole(data, &branchDepth);
			ReadWhole(data, &branchCount);
			ReadWhole(data, &branchScale);
			ReadWhole(data, &minBranchLength);
			ReadWhole(data, &maxBranchLength);
			return (true);
	}

	return (false);
}

int32 BoltEffectObject::GetCategorySettingCount(Type category) const
{
	// The tube's 5 settings and 7 more, all under the tube's category.
	return ((category == kEffectTube) ? 12 : 0);
}

Setting *BoltEffectObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	// Indices 0 to 4 are the tube's, so this limit must follow the count in
	// TubeEffectObject::GetCategorySettingCount.
	if ((category != kEffectTube) || (index < 5))
	{
		return (TubeEffectObject::GetCategorySetting(category, index, flags));
	}

	switch (index)
	{
		case 5:

			return (NewHeadingSetting(kEffectTube, kEffectBolt));

		case 6:

			return (NewFloatSetting(kEffectTube, kEffectBolt, 'DEVI', boltDeviation));

		case 7:

			return (new IntegerSetting('DPTH', branchDepth, GetSettingTitle(kEffectTube, kEffectBolt, 'DPTH'), 0, 4, 1));

		case 8:

			return (new IntegerSetting('BRCH', branchCount, GetSettingTitle(kEffectTube, kEffectBolt, 'BRCH'), 1, 4, 1));

		case 9:

			return (NewFloatSetting(kEffectTube, kEffectBolt, 'SCAL', branchScale));

		case 10:

			return (NewFloatSetting(kEffectTube, kEffectBolt, 'MINL', minBranchLength));

		case 11:

			return (NewFloatSetting(kEffectTube, kEffectBolt, 'MAXL', maxBranchLength));
	}

	return (nullptr);
}

void BoltEffectObject::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kEffectTube)
	{
		return;
	}

	switch (setting->GetSettingIdentifier())
	{
		case 'DEVI':

			boltDeviation = GetFloatSetting(setting, boltDeviation);
			break;

		case 'DPTH':

			if (setting->GetSettingType() == 'INT ')
			{
				branchDepth = static_cast<const IntegerSetting *>(setting)->GetIntegerValue();
			}

			break;

		case 'BRCH':

			if (setting->GetSettingType() == 'INT ')
			{
				branchCount = static_cast<const IntegerSetting *>(setting)->GetIntegerValue();
			}

			break;

		case 'SCAL':

			branchScale = GetFloatSetting(setting, branchScale);
			break;

		case 'MINL':

			minBranchLength = GetFloatSetting(setting, minBranchLength);
			break;

		case 'MAXL':

			maxBranchLength = GetFloatSetting(setting, maxBranchLength);
			break;

		// Colour, texture, texture scale and subdivision are taken by the tube.
		default:

			TubeEffectObject::SetCategorySetting(category, setting);
			break;
	}
}

TubeEffect::TubeEffect(uint32 type) : Effect(type, kRenderQuadStrip, kTubeRenderState), pathConnector(kPathConnectorKey, kNodeMarker, kMarkerPath, Connector::kConnectorMember)
{
	InitializeTube();
}

// Hands the new object to SetObject and then releases the constructor's own reference, leaving the
// node to keep the object alive.
TubeEffect::TubeEffect(const Path *path, float radius, const ColorRGBA& color, const char *texture) : TubeEffect(kEffectTube)
{
	TubeEffectObject *object = new TubeEffectObject(path, radius, color, texture);
	if (object)
	{
		SetObject(object);
		object->Release();
	}
}

// The attributes are not copied: they start fresh and get their colour and texture from the object
// in Preprocess.
TubeEffect::TubeEffect(const TubeEffect& tubeEffect) : Effect(tubeEffect), pathConnector(tubeEffect.pathConnector)
{
	InitializeTube();
}

void TubeEffect::InitializeTube(void)
{
	AddConnector(&pathConnector);
	attributeList.Append(&diffuseAttribute);
	attributeList.Append(&textureAttribute);
	GetRenderable()->GetFirstRenderSegment()->SetAttributeList(&attributeList);
}

TubeEffect::~TubeEffect()
{
	// The attributes are members of this node, so they are unlinked before they are destroyed.
	attributeList.RemoveAll();
}

// A node may carry either kind of object. The cast holds for both, since BoltEffectObject derives
// from TubeEffectObject.
TubeEffectObject *TubeEffect::GetObject(void) const
{
	EffectObject *object = GetEffectObject(kEffectTube);
	if (!object)
	{
		object = GetEffectObject(kEffectBolt);
	}

	return (static_cast<TubeEffectObject *>(object));
}

Node *TubeEffect::Replicate(void) const
{
	return (new TubeEffect(*this));
}

void TubeEffect::Pack(Packer& data, uint32 packFlags) const
{
	Effect::Pack(data, packFlags);
	pathConnector.PackLinkChunk(data, kTubeChunkLink);
	data << TerminatorChunk;
}

void TubeEffect::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Effect::Unpack(data, unpackFlags);
	// Older data has no chunk list here, and looking for one would consume whatever follows the
	// node.
	if (data.GetVersion() >= kTubeLinkVersion)
	{
		UnpackChunkList(this, &TubeEffect::UnpackChunk, data, unpackFlags);
	}
}

bool TubeEffect::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kTubeChunkLink)
	{
		return (false);
	}

	pathConnector.UnpackLinkChunk(data);
	return (true);
}

// The renderable gets the object's own arrays, not copies, and their count and address as they are
// now. Without an object it gets a count of 0 and null arrays.
void TubeEffect::Preprocess(void)
{
	Node::Preprocess();

	Renderable *renderable = GetRenderable();
	renderable->SetTransformable(this);
	renderable->SetSortPosition(&GetWorldPosition());
	renderable->SetRenderableFlags(kRenderableBasicAmbient | kRenderablePolyboard);
	renderable->SetAmbientBlendState(kTubeBlendState);

	const TubeEffectObject *object = GetObject();
	renderable->SetVertexCount((object) ? object->GetVertexCount() : 0);
	renderable->SetVertexArray(kArrayPosition, (object) ? object->GetPositionArray() : nullptr, 3);
	renderable->SetVertexArray(kArrayTangent, (object) ? object->GetTangentArray() : nullptr, 4);
	renderable->SetVertexArray(kArrayTexcoord0, (object) ? object->GetTexcoordArray() : nullptr, 2);

	ProcessObjectSettings();
}

// Carries over the colour and the texture. Radius and texture scale are part of the vertices, so a
// change to those needs Build instead.
void TubeEffect::ProcessObjectSettings(void)
{
	const TubeEffectObject *object = GetObject();
	if (object)
	{
		diffuseAttribute.SetAttributeColor(object->GetTubeColor());
		SetBeamTextureAttribute(&textureAttribute, object->GetTextureName());
	}

	GetRenderable()->InvalidateShaderData();
}

bool TubeEffect::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const TubeEffectObject *object = GetObject();
	if ((!object) || (!object->GetTubePath()->GetFirstComponent()))
	{
		return (false);
	}

	const AlignedBox& box = object->GetPathBounds();
	sphere->center = (box.min + box.max) * 0.5F;
	// Half the diagonal of the path's box, plus the radius for the ribbon's width: a box of 6 by 8
	// by 0 and a radius of 0.5 give 5.5.
	sphere->radius = Magnitude(box.max - box.min) * 0.5F + object->GetTubeRadius();
	return (true);
}

void TubeEffect::Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList)
{
	// The object may have been built again, or lost its vertices, since the node was prepared.
	const TubeEffectObject *object = GetObject();
	const Renderable *renderable = GetRenderable();
	// Draws only while the renderable still has the object's present count and array. A Build with
	// an unchanged count keeps its storage, so it passes and the new vertices are drawn.
	if ((object) && (object->GetVertexCount() > 0) && (object->GetVertexCount() == renderable->GetVertexCount()) && (object->GetPositionArray() == renderable->GetVertexArray(kArrayPosition)))
	{
		Effect::Render(camera, renderList);
	}
}

BoltEffect::BoltEffect() : TubeEffect(kEffectBolt)
{
}

// Builds on the constructor that takes a type and makes no object, so the bolt object set here is
// the node's first.
BoltEffect::BoltEffect(const Path *path, float radius, float deviation, const ColorRGBA& color, const char *texture) : TubeEffect(kEffectBolt)
{
	BoltEffectObject *object = new BoltEffectObject(path, radius, deviation, color, texture);
	if (object)
	{
		SetObject(object);
		object->Release();
	}
}

Node *BoltEffect::Replicate(void) const
{
	return (new BoltEffect(*this));
}
