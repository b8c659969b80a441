/*
 * Draws the sky as up to six textured cube faces, each cut into a grid of quads, and limits each
 * frame's drawing to the quads marked as seen. Preprocess turns the textures, flags and
 * subdivision into one heap block of vertices, indices and marks, so a change to those inputs
 * reaches the grids at the next Preprocess. Each frame BeginFrame clears the marks,
 * MarkVisibleQuads adds to them for a region, and CollectFaces rewrites the index arrays from
 * them. A row count of zero keeps a face out of these steps.
 */
#include "world/Skybox.h"
#include "core/StringTable.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "interface/InterfaceMgr.h"
#include "world/Camera.h"
#include "world/Region.h"

#include <cmath>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kSkyboxChunkData		= 'DATA',
		kSkyboxChunkMaterial	= 'MATL',
		kSkyboxChunkFace		= 'FACE'
	};

	// The faces are drawn as indexed quads, tested against depth without writing it.
	constexpr uint32 kFaceRenderState = kRenderStateDepthTest | kRenderStateDepthWritesOff;

	// Bytes of storage per vertex (position and texture coordinates) and per quad (four indices and a mark).
	constexpr uint32 kVertexStorageSize = 20;
	constexpr uint32 kQuadStorageSize = 9;

	constexpr int32 kSkyboxSettingCount = 12;
	constexpr Type kFaceSettingCode[Skybox::kFaceCount] = {'FAC0', 'FAC1', 'FAC2', 'FAC3', 'FAC4', 'FAC5'};

	const FlagSettingRow kSkyboxFlagSettings[] =
	{
		{0, 'SKYB', 0, 0},
		{1, 'SKYB', 'HORZ', kSkyboxHorizon},
		{2, 'SKYB', 'GLOW', kSkyboxGlow},
		{4, 'RTXT', 0, 0}
	};

	// The cookie is the skybox that UnpackChunk gave to AddObjectLink. The type is checked because
	// the index comes from the data and may name another kind of object.
	void LinkSkyboxMaterial(Object *object, void *cookie)
	{
		if ((object) && (object->GetObjectType() == kObjectMaterial))
		{
			static_cast<Skybox *>(cookie)->SetMaterialObject(static_cast<MaterialObject *>(object));
		}
	}

	// The face's centre or vertex on the unit cube for the fractions a (across, from the left edge) and b (down,
	// from the top edge), each from 0 to 1.
	Point3D FacePoint(int32 face, float a, float b)
	{
		// Both fractions are mapped to -1 to 1, with b turned over so that 0 is the top. On face
		// 0, a = 0 and b = 0 give (1, 1, 1), while a = 1 and b = 1 give (1, -1, -1).
		float across = 2.0F * a - 1.0F;
		float down = 1.0F - 2.0F * b;
		switch (face)
		{
			case 0: return (Point3D(1.0F, -across, down));
			case 1: return (Point3D(-1.0F, across, down));
			case 2: return (Point3D(across, 1.0F, down));
			case 3: return (Point3D(-across, -1.0F, down));
			case 4: return (Point3D(-across, down, 1.0F));
		}

		return (Point3D(across, down, -1.0F));
	}
}

Skybox::Skybox(int32 subdivisionValue, uint32 flags) : Node(kNodeSkybox)
{
	skyboxFlags = flags;
	// An even count puts the horizon on a row boundary: 5 becomes 6, whose upper 3 rows end at z =
	// 0, and 6 stays 6.
	subdivision = (subdivisionValue + 1) & ~1;
	InitializeSkybox();
}

Skybox::Skybox() : Node(kNodeSkybox)
{
	skyboxFlags = 0;
	subdivision = 0;
	InitializeSkybox();
}

Skybox::Skybox(const Skybox& skybox) : Node(skybox)
{
	skyboxFlags = skybox.skyboxFlags;
	subdivision = skybox.subdivision;
	// This must come before SetMaterialObject, which compares with the material pointer and
	// releases what it holds. The copy has no grids until Preprocess.
	InitializeSkybox();
	SetMaterialObject(skybox.materialObject);
}

void Skybox::InitializeSkybox(void)
{
	materialObject = nullptr;
	vertexStorage = nullptr;
	visibilityStorage = nullptr;
	totalQuadCount = 0;

	for (int32 face = 0; face < kFaceCount; face++)
	{
		faceVisible[face] = false;
		faceRowCount[face] = 0;
		faceVisibility[face] = nullptr;
		faceQuadIndex[face] = nullptr;
		faceRenderable[face] = new Renderable(kRenderIndexedQuads, kFaceRenderState);
		faceAttributeList[face].Append(&faceTextureAttribute[face]);
	}
}

Skybox::~Skybox()
{
	FreeStorage();
	for (int32 face = 0; face < kFaceCount; face++)
	{
		delete faceRenderable[face];
		faceAttributeList[face].RemoveAll();
	}

	if (materialObject)
	{
		materialObject->Release();
	}
}

void Skybox::FreeStorage(void)
{
	Heap::Release(vertexStorage, true);
	vertexStorage = nullptr;
	visibilityStorage = nullptr;
	totalQuadCount = 0;
	for (int32 face = 0; face < kFaceCount; face++)
	{
		faceRowCount[face] = 0;
		faceVisibility[face] = nullptr;
		faceQuadIndex[face] = nullptr;
		// The renderables still hold pointers into the released block. With this flag cleared
		// CollectFaces passes them over until Preprocess and BeginFrame have run again.
		faceVisible[face] = false;
	}
}

void Skybox::SetMaterialObject(MaterialObject *material)
{
	// The old material is released before the new one is referenced, so the same material has to
	// leave here; otherwise its last reference could go first.
	if (material == materialObject)
	{
		return;
	}

	if (materialObject)
	{
		materialObject->Release();
	}

	if (material)
	{
		material->AddReference();
	}

	materialObject = material;
}

void Skybox::SetFaceTexture(int32 face, const char *name)
{
	faceTextureAttribute[face].SetTexture(((name) && (name[0] != 0)) ? name : nullptr);
}

void Skybox::InvalidateShaderData(void)
{
	for (Renderable *renderable : faceRenderable)
	{
		renderable->InvalidateShaderData();
	}
}

Node *Skybox::Replicate(void) const
{
	return (new Skybox(*this));
}

// Works in two passes: the first sets up the segments and counts vertices and quads, the second
// divides one allocation among the faces. It can be repeated, since FreeStorage zeroes the row
// counts first.
void Skybox::Preprocess(void)
{
	Node::Preprocess();
	FreeStorage();

	// A subdivision set in code may lie beyond what the grids allow.
	subdivision = (subdivision < 1) ? 1 : ((subdivision < kMaxSubdivision) ? subdivision : kMaxSubdivision);
	int32 s = subdivision;
	uint32 vertexTotal = 0;
	int32 quadTotal = 0;
	for (int32 face = 0; face < kFaceCount; face++)
	{
		Renderable *renderable = faceRenderable[face];
		RenderSegment *segment = renderable->GetFirstRenderSegment();
		renderable->SetTransformable(this);
		renderable->SetDrawFlags(kDrawNoVelocity);
		renderable->SetRenderableFlags(kRenderableInfinite);
		segment->SetMaterialObjectPointer(&materialObject);
		segment->SetAttributeList(&faceAttributeList[face]);
		segment->SetSegmentFlags((skyboxFlags & kSkyboxGlow) ? kShaderFlagGlow : 0);

		if (GetFaceTextureName(face)[0] == 0)
		{
			continue;
		}

		// With 8 columns and the horizon flag a side face gets 4 rows, hence 9 * 5 = 45 vertices
		// and 32 quads; the top and bottom keep all 8 rows.
		int32 rows = ((face < 4) && (skyboxFlags & kSkyboxHorizon)) ? s / 2 : s;
		faceRowCount[face] = rows;
		vertexTotal += (uint32) ((s + 1) * (rows + 1));
		quadTotal += s * rows;
	}

	totalQuadCount = quadTotal;
	// The size is rounded up to a multiple of four. One face with a single quad needs 4 * 20 + 9 =
	// 89 bytes and gets 92; without textured faces it is 0.
	uint32 size = (vertexTotal * kVertexStorageSize + (uint32) quadTotal * kQuadStorageSize + 3) & ~3U;
	if (size == 0)
	{
		return;
	}

	vertexStorage = MemoryMgr::mainHeap.Allocate(size, kMemBlockArray);
	if (!vertexStorage)
	{
		// This takes back the row counts set above, so BeginFrame finds no face to show and the
		// null arrays are not followed.
		FreeStorage();
		return;
	}

	uint8 *cursor = static_cast<uint8 *>(vertexStorage);
	for (int32 face = 0; face < kFaceCount; face++)
	{
		int32 rows = faceRowCount[face];
		if (rows == 0)
		{
			continue;
		}

		int32 vertexCount = (s + 1) * (rows + 1);
		float *position = reinterpret_cast<float *>(cursor);
		cursor += vertexCount * 12;
		float *texcoord = reinterpret_cast<float *>(cursor);
		cursor += vertexCount * 8;
		faceQuadIndex[face] = reinterpret_cast<uint16 *>(cursor);
		cursor += s * rows * 8;

		Renderable *renderable = faceRenderable[face];
		renderable->SetVertexCount(vertexCount);
		renderable->SetVertexArray(kArrayPosition, position, 3);
		renderable->SetVertexArray(kArrayTexcoord0, texcoord, 2);
		renderable->SetIndexArray(faceQuadIndex[face]);
		BuildFace(face, position, texcoord);
	}

	// The marks come after all the faces because they are single bytes. Vertices and indices take
	// multiples of four bytes, so each face's floats stay aligned, which an odd number of marks in
	// between would break.
	visibilityStorage = cursor;
	for (int32 face = 0; face < kFaceCount; face++)
	{
		if (faceRowCount[face] != 0)
		{
			faceVisibility[face] = cursor;
			cursor += subdivision * faceRowCount[face];
		}
	}
}

// Writes (s + 1) * (rows + 1) vertices, row by row from the left. CollectFaces computes its
// indices from this order, so the two must change together.
void Skybox::BuildFace(int32 face, float *position, float *texcoord)
{
	int32 s = subdivision;
	int32 rows = faceRowCount[face];
	float u = 1.0F / (float) s;
	float h = (skyboxFlags & kSkyboxHorizon) ? 2.0F : 1.0F;

	// Row i runs from the top edge down; with the horizon the side faces end at z = 0 while their texture still
	// spans t from 1 to 0.
	for (int32 i = 0; i <= rows; i++)
	{
		for (int32 j = 0; j <= s; j++)
		{
			Point3D p = FacePoint(face, (float) j * u, (float) i * u);
			*position++ = p.x;
			*position++ = p.y;
			*position++ = p.z;

			// This equals 1 - h * i / s. With 4 columns and the horizon, rows 0, 1 and 2 give 1,
			// 0.5 and 0; without it, rows 0 to 4 fall by 0.25 each.
			float side = 1.0F - h * (1.0F - (float) (s - i) * u);
			switch (face)
			{
				// Apart from rounding, 1 - (s - j) / s is the same as j / s in the other cases:
				// column 1 of 4 gives 0.25 either way.
				case 0:
				case 3:
					*texcoord++ = 1.0F - (float) (s - j) * u;
					*texcoord++ = side;
					break;
				case 1:
				case 2:
					*texcoord++ = (float) j * u;
					*texcoord++ = side;
					break;
				case 4:
					*texcoord++ = 1.0F - (float) (s - j) * u;
					*texcoord++ = (float) (s - i) * u;
					break;
				default:
					*texcoord++ = (float) j * u;
					*texcoord++ = (float) (s - i) * u;
					break;
			}
		}
	}
}

void Skybox::BeginFrame(const FrustumCamera *camera)
{
	Vector3D v = GetInverseWorldTransform() * camera->GetWorldTransform()[2];
	float k = camera->GetConeSine();
	// A face is kept while some direction inside the camera's cone can point to its side of the
	// cube. With k = 0.5 and v = (0, 0, 1) the four sides and the top pass, but the bottom fails
	// because 1 < 0.5 is false.
	const bool facing[kFaceCount] = {v.x > -k, v.x < k, v.y > -k, v.y < k, v.z > -k, v.z < k};
	for (int32 face = 0; face < kFaceCount; face++)
	{
		faceVisible[face] = ((faceRowCount[face] != 0) && (facing[face]));
	}

	if (visibilityStorage)
	{
		MemoryMgr::ClearMemory(visibilityStorage, (machine_size) totalQuadCount);
	}
}

void Skybox::MarkVisibleQuads(const Region *region)
{
	// Only the directions of the planes count: each normal taken into the skybox's space.
	const Transform4D& transform = GetWorldTransform();
	int32 planeCount = region->GetPlaneCount();
	const Vector4D *plane = region->GetPlaneArray();
	Vector3D normal[Region::kMaxRegionPlaneCount];
	for (int32 a = 0; a < planeCount; a++)
	{
		Vector3D n = plane[a].GetVector3D();
		// Dotting with the three axes applies the transposed rotation, so a normal can be tested
		// against the untransformed grid points below instead of taking every quad's centre into
		// world space.
		normal[a].Set(Dot(n, transform[0]), Dot(n, transform[1]), Dot(n, transform[2]));
	}

	int32 s = subdivision;
	// A face is 2 across, so a quad's edge is 2 * u and half its diagonal is the square root of 2
	// times u. With 8 columns the limit is about -0.177.
	float u = 1.0F / (float) s;

	// A quad is marked unless some plane has its centre more than half its diagonal behind it.
	float limit = -K::sqrt_2 * u;
	for (int32 face = 0; face < kFaceCount; face++)
	{
		if (!faceVisible[face])
		{
			continue;
		}

		// The marks are combined by OR, so calls for several regions add up: a quad one region
		// shows stays marked when the next region rejects it.
		uint8 *visibility = faceVisibility[face];
		int32 rows = faceRowCount[face];
		for (int32 r = 0; r < rows; r++)
		{
			for (int32 c = 0; c < s; c++, visibility++)
			{
				Point3D center = FacePoint(face, ((float) c + 0.5F) * u, ((float) r + 0.5F) * u);
				bool visible = true;
				for (int32 a = 0; a < planeCount; a++)
				{
					if (Dot(normal[a], center) < limit)
					{
						visible = false;
						break;
					}
				}

				*visibility |= (uint8) visible;
			}
		}
	}
}

bool Skybox::CollectFaces(List<Renderable> *renderList)
{
	int32 s = subdivision;
	bool collected = false;
	for (int32 face = 0; face < kFaceCount; face++)
	{
		if (!faceVisible[face])
		{
			continue;
		}

		const uint8 *visibility = faceVisibility[face];
		uint16 *index = faceQuadIndex[face];
		int32 quadCount = 0;
		int32 rows = faceRowCount[face];
		for (int32 r = 0; r < rows; r++)
		{
			for (int32 c = 0; c < s; c++, visibility++)
			{
				if (*visibility)
				{
					// This is the quad's top left vertex, followed by bottom left, bottom right
					// and top right. With 4 columns, row 1 and column 2 give 7, 12, 13 and 8. At
					// the largest subdivision the highest index is 33 * 33 - 1 = 1088, which fits
					// 16 bits.
					uint16 d = (uint16) (r * (s + 1) + c);
					*index++ = d;
					*index++ = (uint16) (d + s + 1);
					*index++ = (uint16) (d + s + 2);
					*index++ = (uint16) (d + 1);
					quadCount++;
				}
			}
		}

		if (quadCount != 0)
		{
			faceRenderable[face]->GetFirstRenderSegment()->SetPrimitiveRange(0, quadCount);
			renderList->Append(faceRenderable[face]);
			collected = true;
		}
	}

	return (collected);
}

void Skybox::Pack(Packer& data, uint32 packFlags) const
{
	Node::Pack(data, packFlags);

	data << ChunkHeader{kSkyboxChunkData, 8} << subdivision << skyboxFlags;
	if (materialObject)
	{
		data << ChunkHeader{kSkyboxChunkMaterial, 4} << materialObject->GetObjectIndex();
	}

	for (int32 face = 0; face < kFaceCount; face++)
	{
		const char *name = GetFaceTextureName(face);
		if (name[0] != 0)
		{
			data << ChunkHeader{kSkyboxChunkFace, Packer::GetStringSize(name) + 4} << face;
			data.WriteString(name);
		}
	}

	data << TerminatorChunk;
}

void Skybox::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Node::Unpack(data, unpackFlags);
	UnpackChunkList(this, &Skybox::UnpackChunk, data, unpackFlags);
}

// Returns true for a chunk type it knows even when reading fails, since the failure is kept in the
// data's result; false means the type is unknown.
bool Skybox::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kSkyboxChunkData:
		{
			int32 value;
			uint32 flags;
			data >> value >> flags;
			if (data.GetResult() != kEngineOkay)
			{
				return (true);
			}

			// The grid is allocated by the subdivision.
			if ((value < 1) || (value > kMaxSubdivision))
			{
				data.Invalidate();
				return (true);
			}

			subdivision = value;
			skyboxFlags = flags;
			return (true);
		}

		case kSkyboxChunkMaterial:
		{
			int32 index;
			data >> index;
			if (data.GetResult() == kEngineOkay)
			{
				data.AddObjectLink(index, &LinkSkyboxMaterial, this);
			}

			return (true);
		}

		case kSkyboxChunkFace:
		{
			int32 face;
			char name[kMaxAttributeTextureNameLength + 1];
			data >> face;
			data.ReadString(name, kMaxAttributeTextureNameLength);
			if (data.GetResult() != kEngineOkay)
			{
				return (true);
			}

			if ((face < 0) || (face >= kFaceCount))
			{
				data.Invalidate();
				return (true);
			}

			SetFaceTexture(face, name);
			return (true);
		}
	}

	return (false);
}

void Skybox::GetLinkObjects(List<Object> *linkList) const
{
	Node::GetLinkObjects(linkList);
	if (materialObject)
	{
		linkList->Append(materialObject);
	}
}

int32 Skybox::GetCategoryCount(void) const
{
	return (Node::GetCategoryCount() + 1);
}

Type Skybox::GetCategoryType(int32 index, const char **title) const
{
	// The base node's categories come first, so the skybox's own index equals their count. An
	// index beyond it yields 0 and leaves the title unset.
	int32 count = Node::GetCategoryCount();
	if (index < count)
	{
		return (Node::GetCategoryType(index, title));
	}

	if (index > count)
	{
		return (0);
	}

	*title = InterfaceMgr::GetEngineString(StringID(kNodeSkybox));
	return (kNodeSkybox);
}

int32 Skybox::GetCategorySettingCount(Type category) const
{
	return ((category == kNodeSkybox) ? kSkyboxSettingCount : Node::GetCategorySettingCount(category));
}

Setting *Skybox::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if (category != kNodeSkybox)
	{
		return (Node::GetCategorySetting(category, index, flags));
	}

	if (flags & kConfigureMultiple)
	{
		return (nullptr);
	}

	const FlagSettingRow *row = FlagSettingRow::Find(kSkyboxFlagSettings, index);
	if (row)
	{
		return (row->NewSetting(kNodeSkybox, (skyboxFlags & row->flag) != 0));
	}

	if (index == 3)
	{
		return (new IntegerSetting('SBDV', subdivision, InterfaceMgr::GetEngineString(StringID('SKYB', 'SKYB', 'SBDV')), 2, kMaxSubdivision, 2));
	}

	// Indices 5 to 10 stand for faces 0 to 5, so index 7 is face 2 with the code 'FAC2'.
	if ((index >= 5) && (index < 5 + kFaceCount))
	{
		Type code = kFaceSettingCode[index - 5];
		return (new ResourceSetting(code, GetFaceTextureName(index - 5), InterfaceMgr::GetEngineString(StringID('SKYB', 'RTXT', code)), InterfaceMgr::GetEngineString(StringID('SKYB', 'RTXT', 'PICK')), &Resource<TextureResource>::descriptor));
	}

	return (nullptr);
}

void Skybox::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kNodeSkybox)
	{
		Node::SetCategorySetting(category, setting);
		return;
	}

	Type identifier = setting->GetSettingIdentifier();
	if ((identifier == 'SBDV') && (setting->GetSettingType() == 'INT '))
	{
		int32 value = static_cast<const IntegerSetting *>(setting)->GetIntegerValue();
		// The value is clamped here as in Preprocess, but the grids keep their old size until
		// Preprocess runs.
		subdivision = (value < 1) ? 1 : ((value < kMaxSubdivision) ? value : kMaxSubdivision);
		return;
	}

	const FlagSettingRow *row = FlagSettingRow::FindIdentifier(kSkyboxFlagSettings, identifier);
	if ((row) && (setting->GetSettingType() == 'BOOL'))
	{
		bool value = static_cast<const BooleanSetting *>(setting)->GetBooleanValue();
		skyboxFlags = (value) ? (skyboxFlags | row->flag) : (skyboxFlags & ~row->flag);
		return;
	}

	for (int32 face = 0; face < kFaceCount; face++)
	{
		if ((identifier == kFaceSettingCode[face]) && (setting->GetSettingType() == 'RSRC'))
		{
			SetFaceTexture(face, static_cast<const ResourceSetting *>(setting)->GetResourceName());
			return;
		}
	}
}
