/*
 * Gives a scene node its drawable mesh: it binds the arrays of the selected detail level to the
 * renderable, pairs material slots with render segments, and computes which faces are turned
 * toward a light for stencil shadows. Preprocess derives the render and blend state from the
 * geometry object's flags and ends by selecting level 0, which sets the arrays and chains the
 * segments. That selection is repeated when the material slots change, because the chain points
 * into segments that are then replaced. The front calculations write nothing until
 * GetStencilShadow has allocated their array, and they take their counts from the selected level.
 * A derived class keeps a world-space box, refreshed with the transform, for the visibility and
 * occlusion tests.
 */
#include "geometry/Geometry.h"
#include "geometry/PrimitiveGeometry.h"
#include "geometry/TerrainGeometry.h"
#include "geometry/Vegetation.h"
#include "controllers/Controller.h"
#include "core/StringTable.h"
#include "geometry/MeshGeometry.h"
#include "graphics/Material.h"
#include "interface/InterfaceMgr.h"
#include "world/Region.h"

using namespace Kz;

namespace
{
	// Tags of the chunks written by Pack. A material count must come before the materials, which
	// name slots that have to exist by then.
	enum : uint32
	{
		kGeometryChunkData				= 'DATA',
		kGeometryChunkMaterialCount		= 'MCNT',
		kGeometryChunkMaterial			= 'MATL',
		kGeometryChunkExclusion			= 'EXCL',
		kGeometryChunkParameters		= 'PARM'
	};

	// Segments drawn with alpha testing compare against one half.
	constexpr float kSegmentAlphaReference = 0.5F;

	// A segment's primitive count while the chain of a level is built: not yet chained.
	constexpr int32 kUnchainedSegment = -1;

	// Decals are pulled toward the camera by this much of their depth.
	constexpr float kDecalDepthOffset = 0.0078125F;

	// Blend states of the geometry flags: alpha blending for geometry drawn first, and for effect geometry
	// additive or alpha blended colour with the destination alpha kept.
	constexpr uint32 kBlendRenderFirst = 0x00B5;
	constexpr uint32 kBlendEffectAdditive = 0x1011;
	constexpr uint32 kBlendEffectAlpha = 0x10B5;

	// The rows the geometry adds to the node's category: a heading (no flag) or a check box bound to an
	// exclusion flag, titled by the string path 'NODE', 'EXCL' and what it excludes.
	struct ExclusionSetting
	{
		// Must be unique in the table, since SetCategorySetting finds the flag by it. Titles may
		// repeat: 'DRCT' serves both GDRC and SDRC.
		Type		identifier;
		Type		title;
		uint32		flag;
	};

	// Table order is display order, since GetCategorySetting turns a row index straight into an
	// entry.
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

	// A material link from the data: anything but a material leaves the slot as it is.
	void LinkMaterial(Object *object, void *cookie)
	{
		if ((!object) || (object->GetObjectType() != kObjectMaterial))
		{
			return;
		}

		MaterialObject **slot = static_cast<MaterialObject **>(cookie);
		// The new reference is taken before the old one is released, so linking the material that
		// is already in the slot cannot drop its count to zero in between.
		object->AddReference();
		if (*slot)
		{
			(*slot)->Release();
		}

		*slot = static_cast<MaterialObject *>(object);
	}

	void ReleaseMaterial(MaterialObject *material)
	{
		if (material)
		{
			material->Release();
		}
	}

	// The four box tests cast the node without a check, so they may be installed only on a
	// BoundedGeometry, as InstallBoxTests does.
	bool BoxGeometryVisible(const Node *node, const Region *region)
	{
		const BoundedGeometry *geometry = static_cast<const BoundedGeometry *>(node);
		return (region->BoxVisible(geometry->GetWorldCenter(), geometry->GetWorldAxisArray()));
	}

	bool BoxGeometryVisibleSIMD(const Node *node, const Region *region)
	{
		const BoundedGeometry *geometry = static_cast<const BoundedGeometry *>(node);
		return (region->BoxVisibleSIMD(geometry->GetWorldCenter(), geometry->GetWorldAxisArray()));
	}

	// One occluder has to hide the whole box by itself: a box covered only by two regions together
	// still counts as visible.
	bool BoxGeometryOccluded(const Node *node, const Region *occluder)
	{
		const BoundedGeometry *geometry = static_cast<const BoundedGeometry *>(node);
		for (; occluder; occluder = occluder->Next())
		{
			if (occluder->BoxOccluded(geometry->GetWorldCenter(), geometry->GetWorldAxisArray()))
			{
				return (true);
			}
		}

		return (false);
	}

	bool BoxGeometryOccludedSIMD(const Node *node, const Region *occluder)
	{
		const BoundedGeometry *geometry = static_cast<const BoundedGeometry *>(node);
		for (; occluder; occluder = occluder->Next())
		{
			if (occluder->BoxOccludedSIMD(geometry->GetWorldCenter(), geometry->GetWorldAxisArray()))
			{
				return (true);
			}
		}

		return (false);
	}
}

Geometry::Geometry(Type type) : Node(kNodeGeometry), Renderable(kRenderIndexedTriangles, kRenderStateDepthTest), casterLink(this), stencilShadow(this)
{
	geometryType = type;
	minGeometryLevel = 0;
	exclusionFlags = 0;
	// Slot 0 lives in the node itself; slots from 1 up live in the further arrays at index slot -
	// 1. The count is therefore at least 1, and both further arrays are null while it is 1.
	materialCount = 1;
	materialObject = nullptr;
	furtherMaterial = nullptr;
	furtherSegment = nullptr;
	SetShaderParameters(0, nullptr);
	InitializeGeometry();
}

Geometry::Geometry(const Geometry& geometry) : Node(geometry), Renderable(kRenderIndexedTriangles, kRenderStateDepthTest), casterLink(this), stencilShadow(this)
{
	geometryType = geometry.geometryType;
	minGeometryLevel = geometry.minGeometryLevel;
	exclusionFlags = geometry.exclusionFlags;
	// The copy starts as a valid node with one empty slot, so the setters below can take their own
	// references to the shared materials.
	materialCount = 1;
	materialObject = nullptr;
	furtherMaterial = nullptr;
	furtherSegment = nullptr;
	InitializeGeometry();

	SetMaterialObject(0, geometry.materialObject);
	// If the further slots cannot be made, the copy keeps slot 0 only.
	if (SetMaterialCount(geometry.materialCount))
	{
		for (int32 a = 1; a < materialCount; a++)
		{
			SetMaterialObject(a, geometry.furtherMaterial[a - 1]);
		}
	}

	SetShaderParameters(geometry.shaderParameterCount, reinterpret_cast<const Vector4D *>(geometry.shaderParameter));
}

// Resets what a copy must not take over from its source: the level arrays, the lent slots and the
// shadow front array are set up again for each node.
void Geometry::InitializeGeometry(void)
{
	geometryLevel = 0;
	shadowFrontArray = nullptr;
	blendLevel = 0;
	blendFactor = 1.0F;

	for (const void *&array : geometryArray)
	{
		array = nullptr;
	}

	for (const ArraySlot *&slot : lentArray)
	{
		slot = nullptr;
	}

	arrayLender = nullptr;

	RenderSegment *segment = GetFirstRenderSegment();
	// The segment gets the address of the slot rather than the material, so a later change of
	// material only writes the slot and invalidates the shader data.
	segment->SetMaterialObjectPointer(&materialObject);
	segment->SetAlphaTestReference(kSegmentAlphaReference);
	SetRenderParameterTable(shaderParameter);
}

Geometry::~Geometry()
{
	// The lights own the cached shadows, which would outlive the geometry they were built for.
	InvalidateStaticShadowVolumes();
	ReleaseFurtherMaterials();
	ReleaseMaterial(materialObject);
}

// Leaves a valid node with slot 0 alone, whose material is not touched. The own segment then draws
// just its own range, so callers that go on using the node select the level again to rebuild the
// chain.
void Geometry::ReleaseFurtherMaterials(void)
{
	for (int32 a = 0; a < materialCount - 1; a++)
	{
		ReleaseMaterial(furtherMaterial[a]);
	}

	// The own segment may still chain into the segments that go.
	GetFirstRenderSegment()->SetNextRenderSegment(nullptr);
	delete[] furtherSegment;
	delete[] furtherMaterial;
	furtherSegment = nullptr;
	furtherMaterial = nullptr;
	materialCount = 1;
}

MaterialObject *Geometry::GetMaterialObject(int32 index) const
{
	if ((index < 0) || (index >= materialCount))
	{
		return (nullptr);
	}

	return ((index == 0) ? materialObject : furtherMaterial[index - 1]);
}

RenderSegment *Geometry::GetMaterialSegment(int32 index)
{
	if ((index < 0) || (index >= materialCount))
	{
		return (nullptr);
	}

	return ((index == 0) ? GetFirstRenderSegment() : &furtherSegment[index - 1]);
}

// Resizes by building new arrays and swapping them in, so on failure the node is as it was.
// Materials in surviving slots are kept and new slots are null. A count of 0 or less gives one
// slot, since slot 0 cannot go away.
bool Geometry::SetMaterialCount(int32 count)
{
	if (count > kMaxMaterialCount)
	{
		return (false);
	}

	if (count <= 1)
	{
		ReleaseFurtherMaterials();
		if (GetGeometryObject())
		{
			SelectGeometryLevel(geometryLevel);
		}

		return (true);
	}

	MaterialObject **material = new MaterialObject *[count - 1];
	RenderSegment *segment = new RenderSegment[count - 1];
	if ((!material) || (!segment))
	{
		delete[] material;
		delete[] segment;
		return (false);
	}

	for (int32 a = 0; a < count - 1; a++)
	{
		// Going from 4 slots to 3, entries 0 and 1 carry over slots 1 and 2, and the material of
		// slot 3 is released with the old array. Going from 2 to 4, entries 1 and 2 start as null.
		material[a] = (a < materialCount - 1) ? furtherMaterial[a] : nullptr;
		if (material[a])
		{
			// Balances the release in ReleaseFurtherMaterials below, which drops the old array's
			// references to the same materials.
			material[a]->AddReference();
		}

		segment[a].SetAlphaTestReference(kSegmentAlphaReference);
		// The segment holds an address inside the new array, so the two arrays must be replaced
		// and deleted together.
		segment[a].SetMaterialObjectPointer(&material[a]);
	}

	ReleaseFurtherMaterials();
	furtherMaterial = material;
	furtherSegment = segment;
	materialCount = count;

	// The chain of the selected level ran through the segments that went.
	if (GetGeometryObject())
	{
		SelectGeometryLevel(geometryLevel);
	}

	return (true);
}

void Geometry::SetMaterialObject(int32 index, MaterialObject *material)
{
	if ((index < 0) || (index >= materialCount))
	{
		return;
	}

	MaterialObject **slot = (index == 0) ? &materialObject : &furtherMaterial[index - 1];
	if (*slot == material)
	{
		return;
	}

	// Null is allowed and empties the slot. Setting the material that is already there returned
	// above, so the reference counts stay balanced.
	if (material)
	{
		material->AddReference();
	}

	ReleaseMaterial(*slot);
	*slot = material;
	GetMaterialSegment(index)->InvalidateShaderData();
}

// Drops slots that no surface uses and merges slots holding the same material. With materials A,
// B, A, C and surfaces using slots 0, 2 and 3, newIndex becomes 0, -1, 0, 1 and the kept list is
// A, C. The surfaces are then renumbered and the triangles of each level regrouped to match.
void Geometry::OptimizeMaterials(void)
{
	GeometryObject *object = GetGeometryObject();
	if ((!object) || (object->GetSurfaceCount() == 0))
	{
		return;
	}

	int32 surfaceCount = object->GetSurfaceCount();
	SurfaceData *surface = object->GetSurfaceData();
	Array<int32> slotIndex;
	Array<MaterialObject *> keptMaterial;
	if (!slotIndex.SetElementCount(materialCount))
	{
		return;
	}

	int32 *newIndex = slotIndex;
	for (int32 a = 0; a < materialCount; a++)
	{
		newIndex[a] = -1;
	}

	// A slot is kept when a surface uses it: -2 marks it used until it gets its new index.
	for (int32 a = 0; a < surfaceCount; a++)
	{
		if (surface[a].materialIndex < materialCount)
		{
			newIndex[surface[a].materialIndex] = -2;
		}
	}

	for (int32 slot = 0; slot < materialCount; slot++)
	{
		if (newIndex[slot] != -2)
		{
			continue;
		}

		MaterialObject *material = GetMaterialObject(slot);
		int32 kept = keptMaterial.GetElementCount();
		newIndex[slot] = kept;
		for (int32 k = 0; k < kept; k++)
		{
			// Materials are compared by pointer, so two objects with equal contents stay apart,
			// while several empty slots merge into one.
			if (static_cast<MaterialObject **>(keptMaterial)[k] == material)
			{
				newIndex[slot] = k;
				break;
			}
		}

		// Only a material not found in the list is appended. Running out of memory here leaves the
		// node unchanged, since neither surfaces nor slots have been touched yet.
		if ((newIndex[slot] == kept) && (!keptMaterial.SetElementCount(kept + 1, &material)))
		{
			return;
		}
	}

	for (int32 a = 0; a < surfaceCount; a++)
	{
		int32 m = surface[a].materialIndex;
		// A surface whose index lies beyond the slots falls back to slot 0.
		surface[a].materialIndex = (uint16) (((m < materialCount) && (newIndex[m] >= 0)) ? newIndex[m] : 0);
	}

	// The kept materials are held while the slots are rebuilt around them.
	int32 keptCount = keptMaterial.GetElementCount();
	MaterialObject **kept = keptMaterial;
	for (int32 k = 0; k < keptCount; k++)
	{
		if (kept[k])
		{
			kept[k]->AddReference();
		}
	}

	// Going through one slot first empties the further slots, so the kept materials are written
	// into fresh ones. If no surface names a valid slot, keptCount is 0, the node ends with one
	// slot and slot 0 keeps its material.
	SetMaterialCount(1);
	SetMaterialCount(keptCount);
	for (int32 k = 0; k < keptCount; k++)
	{
		SetMaterialObject(k, kept[k]);
		ReleaseMaterial(kept[k]);
	}

	InvalidateShaderData();

	// Regrouping reorders the triangles, so the buffers are built again.
	int32 levelCount = object->GetGeometryLevelCount();
	for (int32 a = 0; a < levelCount; a++)
	{
		GeometryLevel *level = object->GetGeometryLevel(a);
		level->BuildSegmentArray(level, surfaceCount, surface);
	}

	object->ReleaseBuffers();
	object->Preprocess(GetManipulator() != nullptr);
	// The front array lies in this storage and was sized for the old arrays. Both go together, and
	// the next GetStencilShadow allocates them again.
	stencilShadow.FreeStorage();
	shadowFrontArray = nullptr;
	SelectGeometryLevel(0);
}

void Geometry::SetShaderParameters(int32 count, const Vector4D *parameter)
{
	// A negative count becomes 0 and a large one is cut to the table size. With a count of 0 the
	// parameter pointer is not read and may be null, as the constructor passes it.
	count = (count < 0) ? 0 : ((count < kMaxShaderParameterCount) ? count : kMaxShaderParameterCount);
	for (int32 a = 0; a < count; a++)
	{
		shaderParameter[a] = {parameter[a].x, parameter[a].y, parameter[a].z, parameter[a].w};
	}

	// The whole table is the render parameter table that shaders read: what is not set reads as zero.
	for (int32 a = count; a < kMaxShaderParameterCount; a++)
	{
		shaderParameter[a] = {0.0F, 0.0F, 0.0F, 0.0F};
	}

	shaderParameterCount = count;
}

// Points the renderable at the arrays of one detail level. The level is stored even when the
// object is missing or has no such level; the arrays then stay as they were, which is why the
// methods that use geometryLevel check its range again.
void Geometry::SelectGeometryLevel(int32 level)
{
	geometryLevel = level;

	const GeometryObject *object = GetGeometryObject();
	if ((object) && (level >= 0) && (level < object->GetGeometryLevelCount()))
	{
		const GeometryLevel *geometry = object->GetGeometryLevel(level);
		SetVertexCount(geometry->GetVertexCount());

		// Arrays of the last level that this one lacks must not be drawn with it; the arrays a controller
		// supplies are its own.
		uint32 exclusionMask = object->GetVertexExclusionMask();
		for (int32 index = 0; index < kMaxAttributeArrayCount; index++)
		{
			if (!(exclusionMask & (1U << index)))
			{
				geometryArray[index] = nullptr;
				SetVertexArray(index, nullptr, 0);
				SetVertexArrayOffset(index, 0);
			}
		}

		int32 count = geometry->GetAttributeCount();
		for (int32 position = 0; position < count; position++)
		{
			// Two numberings meet here: position counts the attributes this level has, index is
			// the array slot they belong to. The buffer offset is looked up by position, the array
			// and its descriptor by index.
			int32 index = geometry->GetAttributeIndex(position);
			if (!(exclusionMask & (1U << index)))
			{
				geometryArray[index] = geometry->GetArray(index);
				SetVertexArray(index, geometryArray[index], geometry->GetArrayDescriptor(index)->componentCount);
				SetVertexArrayOffset(index, geometry->GetAttributeOffset(position));
			}
		}

		// Slots from here up are not vertex attributes: they are recorded for readers such as the
		// shadow code and not bound for drawing.
		for (int32 index = kMaxAttributeArrayCount; index < kMaxGeometryArrayCount; index++)
		{
			geometryArray[index] = geometry->GetArray(index);
		}

		SetIndexArray(geometry->GetArray<uint16>(kArrayTriangle), geometry->GetTriangleOffset());
		ChainRenderSegments(geometry);
	}

	Controller *controller = GetController();
	if (controller)
	{
		// Told last, when the arrays and segments of the new level are already in place, and also
		// when the object has no such level.
		controller->SetDetailLevel(level);
	}
}

// Lets a controller replace one array of the level with its own; a null slot gives the level's
// array back. The slot's address is kept, so it must stay valid until it is taken back or dropped.
void Geometry::LendGeometryArray(int32 index, const ArraySlot *slot)
{
	if ((index < 0) || (index >= kMaxGeometryArrayCount))
	{
		return;
	}

	// Slots lent by a controller the node no longer has are stale: they go before another is lent.
	if (arrayLender != GetController())
	{
		for (const ArraySlot *&lent : lentArray)
		{
			lent = nullptr;
		}

		arrayLender = GetController();
	}

	lentArray[index] = slot;
	// Arrays that are not vertex attributes need no binding: GetShadowPlaneCount, for one, finds
	// lent planes through GetLentArray.
	if (index >= kMaxAttributeArrayCount)
	{
		return;
	}

	if (slot)
	{
		SetVertexArray(index, slot->arrayPointer, slot->descriptor.componentCount);
		return;
	}

	// The level's own array again, when the level draws one in that slot.
	const GeometryObject *object = GetGeometryObject();
	const void *array = geometryArray[index];
	// The descriptor may be asked for only when the level exists and has the array; otherwise the
	// slot is unbound with a component count of 0.
	bool levelArray = ((array) && (object) && (geometryLevel >= 0) && (geometryLevel < object->GetGeometryLevelCount()));
	SetVertexArray(index, array, (levelArray) ? object->GetGeometryLevel(geometryLevel)->GetArrayDescriptor(index)->componentCount : 0);
}

void Geometry::ChainRenderSegments(const GeometryLevel *level)
{
	RenderSegment *segment = GetFirstRenderSegment();
	int32 triangleCount = (int32) level->GetArrayDescriptor(kArrayTriangle)->elementCount;
	// Each range is three values: the material slot, the start and the triangle count. With 3
	// slots, the ranges (0, 0, 10), (2, 10, 6), (2, 16, 4) and (5, 20, 8) give the own segment 10
	// triangles from 0 and the segment of slot 2 six from 10; the last two are skipped, one as a
	// repeat and one as a slot the node lacks.
	const uint32 *range = level->GetArray<uint32>(kArraySegment);
	int32 rangeCount = (int32) level->GetArrayDescriptor(kArraySegment)->elementCount;
	if ((!range) || (rangeCount == 0))
	{
		segment->SetPrimitiveRange(0, triangleCount);
		segment->SetNextRenderSegment(nullptr);
		return;
	}

	for (int32 a = 0; a < materialCount - 1; a++)
	{
		// The mark is negative because 0 is a possible primitive count, so an empty range still
		// counts as chained.
		furtherSegment[a].SetPrimitiveRange(0, kUnchainedSegment);
		furtherSegment[a].SetNextRenderSegment(nullptr);
	}

	// The first range goes to the own segment without a look at its slot, so a level has to list
	// the range of slot 0 first for the materials to match.
	segment->SetPrimitiveRange((int32) range[1], (int32) range[2]);
	for (int32 k = 1; k < rangeCount; k++)
	{
		// A range for a slot the node lacks, or a second one for a slot, has no segment of its own to draw it.
		uint32 slot = range[k * 3];
		if ((slot == 0) || (slot >= (uint32) materialCount))
		{
			continue;
		}

		RenderSegment *next = &furtherSegment[slot - 1];
		if (next->GetPrimitiveCount() != kUnchainedSegment)
		{
			continue;
		}

		next->SetPrimitiveRange((int32) range[k * 3 + 1], (int32) range[k * 3 + 2]);
		segment->SetNextRenderSegment(next);
		segment = next;
	}

	// Ends the chain at the last segment used; the own segment may still hold a link from an
	// earlier level.
	segment->SetNextRenderSegment(nullptr);
}

void Geometry::PackType(Packer& data) const
{
	Node::PackType(data);
	// Written after the node's type, where Construct peeks at it to choose the class.
	data << geometryType;
}

void Geometry::Pack(Packer& data, uint32 packFlags) const
{
	Node::Pack(data, packFlags);

	// An index of -1 stands for no material. The size in each chunk header must equal the bytes
	// written after it.
	data << ChunkHeader{kGeometryChunkData, 4} << (int32) ((materialObject) ? materialObject->GetObjectIndex() : -1);
	if (materialCount > 1)
	{
		data << ChunkHeader{kGeometryChunkMaterialCount, 4} << materialCount;
		for (int32 a = 0; a < materialCount - 1; a++)
		{
			if (furtherMaterial[a])
			{
				// The number written counts the further slots, so 0 here means material slot 1.
				// Empty slots are left out and stay null when read.
				data << ChunkHeader{kGeometryChunkMaterial, 8} << (uint32) a << furtherMaterial[a]->GetObjectIndex();
			}
		}
	}

	if (exclusionFlags != 0)
	{
		data << ChunkHeader{kGeometryChunkExclusion, 4} << exclusionFlags;
	}

	if (shaderParameterCount != 0)
	{
		// The count takes 4 bytes and each parameter 16, so 3 parameters make a chunk of 52 bytes.
		data << ChunkHeader{kGeometryChunkParameters, 4 + (uint32) shaderParameterCount * 16} << (uint32) shaderParameterCount;
		for (int32 a = 0; a < shaderParameterCount; a++)
		{
			const ConstVector4D& p = shaderParameter[a];
			data << p.x << p.y << p.z << p.w;
		}
	}

	data << TerminatorChunk;
}

void Geometry::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Node::Unpack(data, unpackFlags);
	UnpackChunkList(this, &Geometry::UnpackChunk, data, unpackFlags);
}

// Returns true for a tag it knows even when the contents are bad; errors travel in the state of
// the unpacker. False means only that the tag is unknown.
bool Geometry::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kGeometryChunkData:
		{
			int32 index;
			data >> index;
			if (data.GetResult() == kEngineOkay)
			{
				data.AddObjectLink(index, &LinkMaterial, &materialObject);
			}

			return (true);
		}

		case kGeometryChunkMaterialCount:
		{
			// The material links point into the slots, so the slots are made once.
			int32 count;
			data >> count;
			// Rejects a second count chunk, since new arrays would leave earlier links pointing
			// into deleted ones, as well as a count below 1 or above the maximum.
			if ((data.GetResult() == kEngineOkay) && ((materialCount != 1) || (count < 1) || (!SetMaterialCount(count))))
			{
				data.Invalidate();
			}

			return (true);
		}

		case kGeometryChunkMaterial:
		{
			uint32 slot;
			int32 index;
			data >> slot >> index;
			if (data.GetResult() != kEngineOkay)
			{
				return (true);
			}

			// With a single slot the limit is 0, so a material chunk that comes without a count
			// chunk before it is rejected whatever slot it names.
			if (slot >= (uint32) (materialCount - 1))
			{
				data.Invalidate();
				return (true);
			}

			data.AddObjectLink(index, &LinkMaterial, &furtherMaterial[slot]);
			return (true);
		}

		case kGeometryChunkExclusion:

			data >> exclusionFlags;
			return (true);

		case kGeometryChunkParameters:
		{
			uint32 count;
			data >> count;
			// The count is bounded before the read because it sets how much goes into the fixed
			// local array below.
			if ((data.GetResult() != kEngineOkay) || (count > (uint32) kMaxShaderParameterCount) || (!data.CheckArraySize((int32) count, 16)))
			{
				data.Invalidate();
				return (true);
			}

			// Read into a local first, so a read that fails leaves the node's parameters and their
			// count untouched.
			ConstVector4D parameter[kMaxShaderParameterCount];
			data.ReadArray((int32) count * 4, &parameter[0].x);
			if (data.GetResult() == kEngineOkay)
			{
				// The source is the first argument. Entries past the count are not written and
				// keep the zeros the constructor gave them.
				MemoryMgr::CopyMemory(parameter, shaderParameter, count * sizeof(ConstVector4D));
				shaderParameterCount = (int32) count;
			}

			return (true);
		}
	}

	return (false);
}

// Appends the materials that Pack refers to by object index.
void Geometry::GetLinkObjects(List<Object> *linkList) const
{
	Node::GetLinkObjects(linkList);
	if (materialObject)
	{
		linkList->Append(materialObject);
	}

	for (int32 a = 0; a < materialCount - 1; a++)
	{
		if (furtherMaterial[a])
		{
			linkList->Append(furtherMaterial[a]);
		}
	}
}

void Geometry::Preprocess(void)
{
	for (const void *&array : geometryArray)
	{
		array = nullptr;
	}

	// Lent arrays do not survive this: a controller has to lend its arrays again afterwards.
	for (const ArraySlot *&slot : lentArray)
	{
		slot = nullptr;
	}

	GeometryObject *object = GetGeometryObject();
	uint32 geometryFlags = (object) ? object->GetGeometryFlags() : 0;
	uint32 effectFlags = (object) ? object->GetEffectFlags() : 0;

	// Vertices in world space are already where they belong, so the renderable gets no transform,
	// current or previous.
	bool worldSpace = ((object) && (object->GetGeometrySpace() == kGeometrySpaceWorld));
	SetTransformable((worldSpace) ? nullptr : this);
	SetPreviousTransform((worldSpace) ? nullptr : &GetPreviousWorldTransform());

	uint32 renderState = kRenderStateDepthTest;
	// The three flags derived here are cleared first, so a second Preprocess after the object's
	// flags changed does not keep old ones.
	uint32 renderableFlags = GetRenderableFlags() & ~(kRenderableBasicAmbient | kRenderableLightDirectionZ | kRenderableCubeLightAsPoint);
	renderableFlags |= (geometryFlags & kGeometryDark) ? kRenderableLightDirectionZ : 0;
	renderableFlags |= (geometryFlags & kGeometryCubeLightInhibit) ? kRenderableCubeLightAsPoint : 0;

	uint32 blendState = (geometryFlags & kGeometryRenderFirst) ? kBlendRenderFirst : kBlendOpaque;
	SetSortPosition(nullptr);
	// Drawing first wins over the effect flag: with both set the geometry keeps the first blend
	// state, writes depth and is not sorted.
	if ((geometryFlags & kGeometryRenderEffect) && (!(geometryFlags & kGeometryRenderFirst)))
	{
		blendState = (effectFlags & kGeometryEffectAdditive) ? kBlendEffectAdditive : kBlendEffectAlpha;
		renderState |= kRenderStateDepthWritesOff;
		renderableFlags |= (effectFlags & kGeometryEffectBasicAmbient) ? kRenderableBasicAmbient : 0;
		SetSortPosition(&GetWorldPosition());
	}

	if (geometryFlags & kGeometryRenderDecal)
	{
		renderState |= kRenderStateDepthOffset | kRenderStateDepthWritesOff;
		const BoundingSphere *sphere = GetBoundingSphere();
		// The depth offset is measured at the centre of the bounding sphere, or at the node's
		// position when it has no sphere.
		SetDepthOffset(kDecalDepthOffset, (sphere) ? &sphere->center : &GetWorldPosition());
	}

	if (geometryFlags & kGeometryMotionBlur)
	{
		SetDrawFlags(kDrawMotionBlur);
	}

	SetRenderState(renderState);
	SetRenderableFlags(renderableFlags);
	SetAmbientBlendState(blendState);
	SetRenderParameterTable(shaderParameter);

	Node::Preprocess();

	// Fetched again after Node::Preprocess, so the buffers come from the object the node holds
	// now.
	object = GetGeometryObject();
	if (object)
	{
		object->Preprocess(GetManipulator() != nullptr);
		SetVertexBuffer(0, object->GetVertexBuffer());
		SetIndexBuffer(object->GetIndexBuffer());
		SetVertexBufferArrayMask(object->GetVertexExclusionMask());
	}

	stencilShadow.FreeStorage();
	shadowFrontArray = nullptr;
	// Has to come last: it reads the object's exclusion mask and offsets, which are to match the
	// buffers set above.
	SelectGeometryLevel(0);
}

// Allocates the front array on first use. It must be called before the front calculations, which
// see a plane count of 0 and return while there is no array.
StencilShadow *Geometry::GetStencilShadow(void)
{
	if (!stencilShadow.HasStorage())
	{
		shadowFrontArray = stencilShadow.AllocateStorage(true);
	}

	return (&stencilShadow);
}

int32 Geometry::GetShadowPlaneCount(void) const
{
	const GeometryObject *object = GetGeometryObject();
	if ((!shadowFrontArray) || (!object) || (geometryLevel < 0) || (geometryLevel >= object->GetGeometryLevelCount()))
	{
		return (0);
	}

	// Planes a controller writes count as it supplies them.
	const GeometryLevel *level = object->GetGeometryLevel(geometryLevel);
	const ArraySlot *planes = GetLentArray(kArrayPlane);
	// Lent planes are ignored for a level with skin data, whose fronts are computed from the
	// triangles instead.
	int32 count = ((planes) && (!level->GetSkinData())) ? (int32) planes->descriptor.elementCount : StencilShadow::GetLevelFrontCount(level);
	int32 capacity = stencilShadow.GetFrontCapacity();
	// Two flags per plane share the storage, so only half of it is open to planes. With a capacity
	// of 100 and 60 planes the count is 50, and GetShadowFrontCount returns 100.
	if (object->GetGeometryFlags() & kGeometryDoubleShadowFront)
	{
		capacity /= 2;
	}

	return ((count < capacity) ? count : capacity);
}

int32 Geometry::GetShadowFrontCount(void) const
{
	const GeometryObject *object = GetGeometryObject();
	int32 count = GetShadowPlaneCount();
	return (((object) && (object->GetGeometryFlags() & kGeometryDoubleShadowFront)) ? count * 2 : count);
}

// Returns the slot already holding this light's shadow, else an empty one, else null when other
// lights hold them all. The search goes on past an empty slot because the light's own may come
// later.
Link *Geometry::FindStaticShadowSlot(const Light *light)
{
	Link *empty = nullptr;
	for (Link& slot : staticShadowSlot)
	{
		const LightStencilShadow *shadow = static_cast<const LightStencilShadow *>(slot.GetTarget());
		if (!shadow)
		{
			empty = &slot;
		}
		else if (shadow->GetLight() == light)
		{
			return (&slot);
		}
	}

	return (empty);
}

void Geometry::InvalidateStaticShadowVolumes(void)
{
	for (Link& slot : staticShadowSlot)
	{
		delete static_cast<LightStencilShadow *>(slot.GetTarget());
	}
}

void Geometry::CalculateInfiniteShadowFrontArray(const Vector3D& direction)
{
	int32 count = GetShadowPlaneCount();
	const GeometryObject *object = GetGeometryObject();
	// A count above 0 also proves that the front array, the object and the selected level exist,
	// so they are used unchecked below.
	if (count == 0)
	{
		return;
	}

	const GeometryLevel *level = object->GetGeometryLevel(geometryLevel);
	const Vector4D *plane = static_cast<const Vector4D *>(GetGeometryArray(kArrayPlane));
	if ((plane) && (!level->GetSkinData()))
	{
		for (int32 a = 0; a < count; a++)
		{
			// For a light at infinity only the plane's normal matters, and direction points toward
			// the light. A normal of (0, 0, 1) is a front for direction (0, 0, 1) but not for (1,
			// 0, 0): a face seen edge-on counts as back.
			shadowFrontArray[a] = (Dot(plane[a].GetVector3D(), direction) > 0.0F);
		}

		return;
	}

	CalculateTriangleFronts(level, count, Vector4D(direction, 0.0F));
}

void Geometry::CalculatePointShadowFrontArray(const Point3D& position)
{
	int32 count = GetShadowPlaneCount();
	const GeometryObject *object = GetGeometryObject();
	if (count == 0)
	{
		return;
	}

	const GeometryLevel *level = object->GetGeometryLevel(geometryLevel);
	const Vector4D *plane = static_cast<const Vector4D *>(GetGeometryArray(kArrayPlane));
	if ((plane) && (!level->GetSkinData()))
	{
		for (int32 a = 0; a < count; a++)
		{
			// The full plane equation gives the side the light is on. For the plane (0, 0, 1, -2),
			// a light at z = 5 gives 3 and is in front; at z = 2 it gives 0 and is not.
			shadowFrontArray[a] = (Dot(plane[a], position) > 0.0F);
		}

		return;
	}

	CalculateTriangleFronts(level, count, Vector4D(position.x, position.y, position.z, 1.0F));
}

// Finds the fronts without stored planes, from the triangles themselves. The w of light tells the
// two kinds apart: 0 for a direction, 1 for a position.
void Geometry::CalculateTriangleFronts(const GeometryLevel *level, int32 count, const Vector4D& light)
{
	// The positions the renderable draws: a controller may write its own.
	const Point3D *position = static_cast<const Point3D *>(GetGeometryArray(kArrayPosition));
	const uint16 *triangle = level->GetArray<uint16>(kArrayTriangle);
	int32 vertexCount = level->GetVertexCount();
	// With nothing to compute from, the flags are cleared so that none remain from an earlier
	// light.
	if ((!position) || (!triangle))
	{
		for (int32 a = 0; a < count; a++)
		{
			shadowFrontArray[a] = 0;
		}

		return;
	}

	// The element size is in bytes and the pointer moves in 16-bit steps; a triangle may hold more
	// than its three indices.
	int32 stride = level->GetArrayDescriptor(kArrayTriangle)->elementSize / 2;
	for (int32 a = 0; a < count; a++, triangle += stride)
	{
		// An index past the vertices would read outside the positions, so such a triangle counts
		// as back.
		if ((triangle[0] >= vertexCount) || (triangle[1] >= vertexCount) || (triangle[2] >= vertexCount))
		{
			shadowFrontArray[a] = 0;
			continue;
		}

		const Point3D& p = position[triangle[0]];
		// Not normalized, as only the sign of the dot product is used. A triangle with no area
		// gives 0 and counts as back.
		Vector3D normal = Cross(position[triangle[1]] - p, position[triangle[2]] - p);
		// With w = 0 this is the direction itself; with w = 1 it is the vector from the corner to
		// the light.
		Vector3D toward = light.GetVector3D() - p * light.w;
		shadowFrontArray[a] = (Dot(normal, toward) > 0.0F);
	}
}

void Geometry::EnterZone(Zone *zone)
{
	const AmbientEnvironment *environment = zone->GetAmbientEnvironment();
	// Only a zone that brings its own environment texture forces the ambient shader data to be
	// made again.
	if ((environment->environmentTexture) && (*environment->environmentTexture))
	{
		InvalidateAmbientShaderData();
	}

	SetAmbientEnvironment(environment);
	Node::EnterZone(zone);
}

void Geometry::ExitZone(Zone *zone)
{
	// The environment belongs to the zone, so the renderable must stop pointing at it when the
	// node leaves.
	SetAmbientEnvironment(&nullAmbientEnvironment);
	Node::ExitZone(zone);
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

	// The rows of the base class come first. If it has 5, index 7 becomes entry 2, the reflection
	// view check box.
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

	// A checked box means excluded, so the flag's state is shown as it is.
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

	// Reached by settings that match no exclusion entry, which the base class then handles.
	Node::SetCategorySetting(category, setting);
}

Geometry *Geometry::Construct(Unpacker& data, uint32 unpackFlags)
{
	// Peeking leaves the type in the stream, so the classes created below still find it there.
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	// A primitive names its shape after the geometry type; kinds not known here are skipped by the tree reader.
	switch (type)
	{
		case kGeometryMesh:

			return (new MeshGeometry);

		case kGeometryPrimitive:

			// Steps over the 4-byte geometry type, which puts the shape type next in line for
			// PrimitiveGeometry.
			data.Skip(4);
			return (PrimitiveGeometry::Construct(data, unpackFlags));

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

BoundedGeometry::BoundedGeometry(Type type) : Geometry(type)
{
	objectBox = nullptr;
	worldCenter.Set(0.0F, 0.0F, 0.0F);
	for (Vector3D& axis : worldAxis)
	{
		axis.Set(0.0F, 0.0F, 0.0F);
	}

	// Asks for the update step that calls CalculatePostTransform1, without which the world box
	// would not follow the node.
	SetUpdateMask(GetUpdateMask() | kUpdatePostTransform1);
}

BoundedGeometry::BoundedGeometry(const BoundedGeometry& geometry) : Geometry(geometry)
{
	// The source's box is not taken over. The copy has no world box to report until
	// InstallBoxTests is called on it.
	objectBox = nullptr;
	worldCenter = geometry.worldCenter;
	for (int32 a = 0; a < 3; a++)
	{
		worldAxis[a] = geometry.worldAxis[a];
	}

	SetUpdateMask(GetUpdateMask() | kUpdatePostTransform1);
}

// Switches the node to box tests. The box is kept by address, so it must outlive its use here, and
// a change to it shows only after the next transform update. Invalidate requests that update for
// the new box.
void BoundedGeometry::InstallBoxTests(const AlignedBox *box)
{
	objectBox = box;
	bool simd = Region::SIMDEnabled();
	SetVisibilityProc((simd) ? &BoxGeometryVisibleSIMD : &BoxGeometryVisible);
	SetOcclusionProc((simd) ? &BoxGeometryOccludedSIMD : &BoxGeometryOccluded);
	Invalidate();
}

void BoundedGeometry::CalculatePostTransform1(void)
{
	if (!objectBox)
	{
		return;
	}

	const Transform4D& transform = GetWorldTransform();
	// Half extents from the centre: a box from (0, 0, 0) to (2, 4, 6) has half (1, 2, 3), which is
	// also its centre, and the transform's axes are scaled by 1, 2 and 3. The result is an
	// oriented box that turns with the node.
	Vector3D half = (objectBox->max - objectBox->min) * 0.5F;
	Point3D center = objectBox->min + half;
	worldCenter = transform * center;
	worldAxis[0] = transform[0] * half.x;
	worldAxis[1] = transform[1] * half.y;
	worldAxis[2] = transform[2] * half.z;
}

bool BoundedGeometry::GetWorldBox(Point3D *center, Vector3D *axis) const
{
	if (!objectBox)
	{
		return (false);
	}

	*center = worldCenter;
	for (int32 a = 0; a < 3; a++)
	{
		axis[a] = worldAxis[a];
	}

	return (true);
}

bool BoundedGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const GeometryObject *object = GetGeometryObject();
	// The cast below needs an object of the bounded kind, so one whose type differs from the
	// node's gives no sphere.
	if ((!object) || (object->GetGeometryType() != GetGeometryType()))
	{
		return (false);
	}

	*sphere = *static_cast<const BoundedGeometryObject *>(object)->GetBoundingSphere();
	return (true);
}

// Finds the box of the selected level from its vertices on each call, as this class stores none.
// The result is the object-space box carried into world space, in the same centre and half-axis
// form as BoundedGeometry's.
bool Geometry::GetWorldBox(Point3D *center, Vector3D *axis) const
{
	// Boxes of larger geometry would cost more to find each frame than they save.
	constexpr int32 kMaxBoxedVertexCount = 256;

	const GeometryObject *object = GetGeometryObject();
	if ((!object) || (geometryLevel < 0) || (geometryLevel >= object->GetGeometryLevelCount()))
	{
		return (false);
	}

	const GeometryLevel *level = object->GetGeometryLevel(geometryLevel);
	int32 count = level->GetVertexCount();
	const ArraySlot *lent = GetLentArray(kArrayPosition);
	const Point3D *position = static_cast<const Point3D *>(GetGeometryArray(kArrayPosition));
	// Positions lent by a controller are refused, so the caller gets no box for them.
	if ((lent) || (!position) || (count < 1) || (count > kMaxBoxedVertexCount))
	{
		return (false);
	}

	Point3D low = position[0];
	Point3D high = position[0];
	for (int32 v = 1; v < count; v++)
	{
		const Point3D& p = position[v];
		low.Set(Fmin(low.x, p.x), Fmin(low.y, p.y), Fmin(low.z, p.z));
		high.Set(Fmax(high.x, p.x), Fmax(high.y, p.y), Fmax(high.z, p.z));
	}

	const Transform4D& transform = GetWorldTransform();
	Vector3D half = (high - low) * 0.5F;
	*center = transform * (low + half);
	axis[0] = transform[0] * half.x;
	axis[1] = transform[1] * half.y;
	axis[2] = transform[2] * half.z;
	return (true);
}
