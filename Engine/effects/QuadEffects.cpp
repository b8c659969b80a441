/*
 * Implements three effects that each draw a single quad: a camera-facing quad, a flare whose
 * brightness follows how much of it can be seen, and a beam stretched along its node's z axis.
 * Each effect pairs an object, which holds, saves and edits the settings, with a node, which owns
 * the vertex arrays and attributes. Preprocess hands those arrays to the renderable,
 * ProcessObjectSettings carries settings over from the object, and Render then runs for a camera.
 * The flare differs: its Render files only an invisible probe, and the probe's occlusion query
 * files the flare itself afterwards.
 */
#include "effects/QuadEffects.h"
#include "effects/EffectTextures.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"
#include "interface/Setting.h"
#include "world/Camera.h"

#include <cmath>

using namespace Kz;

namespace
{
	// These codes are the saved form of the objects, so changing one makes existing data
	// unreadable. The quad and the flare both use 'DATA', but with different contents; each
	// object's own UnpackChunk knows its layout.
	enum : uint32
	{
		kChunkData			= 'DATA',
		kChunkBlend			= 'BLND',
		kChunkSize			= 'SIZE',
		kChunkColor			= 'COLR',
		kChunkTextureScale	= 'TSCL',
		kChunkTexture		= 'TXTR'
	};

	// Depth is tested but not written: nearer surfaces hide the effect, while the effect never
	// hides what is drawn after it.
	constexpr uint32 kEffectRenderState = kRenderStateDepthTest | kRenderStateDepthWritesOff;
	// The probe writes no color, alpha or depth, so it leaves no trace in the image and serves
	// only its occlusion query.
	constexpr uint32 kProbeRenderState = kRenderStateDepthTest | kRenderStateColorWritesOff | kRenderStateAlphaWritesOff | kRenderStateDepthWritesOff;

	constexpr uint32 kMaterialTwoSided = 1;

	constexpr uint32 kFlareBlendState = 0x15;
	constexpr uint32 kBeamBlendState = 0x11;

	// The projected half-size of a probe never falls below this, so a far flare keeps a probe to measure.
	constexpr float kMinProbeSize = 0.002F;

	// The quad's blend menu, in item order.
	const uint32 kQuadBlendItem[4][2] =
	{
		{'ADD ', kQuadBlendAdd},
		{'ADDA', kQuadBlendAddAlpha},
		{'TERP', kQuadBlendInterpolate},
		{'REPL', kQuadBlendReplace}
	};

	// Maps a blend state to its row in the menu table. The search starts at 1 because row 0 is
	// also the fallback, so a state that is not in the table shows as the first item.
	int32 QuadBlendItem(uint32 state)
	{
		for (int32 a = 1; a < 4; a++)
		{
			if (kQuadBlendItem[a][1] == state)
			{
				return (a);
			}
		}

		return (0);
	}

	// The attributes are members of the node; the list only borrows them.
	void BuildAttributeList(List<Attribute> *list, Attribute *first, Attribute *second)
	{
		// The order is the same for all three effects: the diffuse color first, then the texture.
		list->Append(first);
		list->Append(second);
	}

	// Goes round the rectangle in the order (a, b), (c, b), (c, d), (a, d). For example, 0, 1, 1,
	// 0 gives the texture coordinates (0, 1), (1, 1), (1, 0), (0, 0), while -r, -r, r, r gives
	// offsets starting at (-r, -r). Both arrays must use this same order for the texture to sit
	// correctly on the quad.
	void SetCorners(Vector2D *array, float a, float b, float c, float d)
	{
		array[0].Set(a, b);
		array[1].Set(c, b);
		array[2].Set(c, d);
		array[3].Set(a, d);
	}
}

QuadEffectObject::QuadEffectObject() : EffectObject(kEffectQuad)
{
	quadRadius = 0.0F;
	quadColor.Set(1.0F, 1.0F, 1.0F, 1.0F);
	quadBlendState = kQuadBlendAddAlpha;
	textureName[0] = 0;
}

QuadEffectObject::QuadEffectObject(float radius, const ColorRGBA& color, const char *texture) : EffectObject(kEffectQuad)
{
	quadRadius = radius;
	quadColor = color;
	quadBlendState = kQuadBlendAddAlpha;
	CopyEffectTextureName(textureName, texture);
}

int32 QuadEffectObject::GetObjectSize(float *size) const
{
	size[0] = quadRadius;
	return (1);
}

void QuadEffectObject::SetObjectSize(const float *size)
{
	quadRadius = size[0];
}

void QuadEffectObject::Pack(Packer& data, uint32 packFlags) const
{
	EffectObject::Pack(data, packFlags);
	// The chunk size must equal the bytes that follow: 4 for the radius and 16 for the four color
	// floats make 20, plus the string. UnpackChunk reads the fields in this same order.
	data << ChunkHeader{kChunkData, 20 + Packer::GetStringSize(textureName)} << quadRadius << quadColor;
	data.WriteString(textureName);
	data << ChunkHeader{kChunkBlend, 4} << quadBlendState;
	data << TerminatorChunk;
}

void QuadEffectObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	EffectObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &QuadEffectObject::UnpackChunk, data, unpackFlags);
}

// Returns true for a chunk it has read and false for a type it does not know. The blend state has
// a chunk of its own, so data without one keeps the state set by the constructor.
bool QuadEffectObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kChunkData:

			ReadWhole(data, &quadRadius);
			ReadWhole(data, &quadColor);
			ReadEffectTextureName(data, textureName);
			return (true);

		case kChunkBlend:

			ReadWhole(data, &quadBlendState);
			return (true);
	}

	return (false);
}

// The count must match the cases in GetCategorySetting: indexes 0 to 3 here.
int32 QuadEffectObject::GetCategorySettingCount(Type category) const
{
	return ((category == kEffectQuad) ? 4 : 0);
}

// Builds the setting at one index. A null result is possible even for an index within the count,
// because bit 0 of the flags leaves out the blend menu; callers have to allow for that.
Setting *QuadEffectObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if (category != kEffectQuad)
	{
		return (nullptr);
	}

	switch (index)
	{
		case 0:

			return (NewHeadingSetting(kEffectQuad, kEffectQuad));

		case 1:

			return (NewColorSetting(kEffectQuad, kEffectQuad, quadColor, 1));

		case 2:

			return (NewTextureSetting(kEffectQuad, kEffectQuad, textureName));

		case 3:
		{
			if (flags & 1)
			{
				return (nullptr);
			}

			// The menu's selection is a row of kQuadBlendItem, not a blend state.
			// SetCategorySetting turns the row back into a state, so the table's order must be the
			// same for both.
			MenuSetting *menu = new MenuSetting('BLND', QuadBlendItem(quadBlendState), GetSettingTitle(kEffectQuad, kEffectQuad, 'BLND'), 4);
			if (menu)
			{
				for (int32 a = 0; a < 4; a++)
				{
					menu->SetItemTitle(a, InterfaceMgr::GetEngineString(StringID(kEffectQuad, kEffectQuad, 'BLND', kQuadBlendItem[a][0])));
				}
			}

			return (menu);
		}
	}

	return (nullptr);
}

void QuadEffectObject::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kEffectQuad)
	{
		return;
	}

	// Each helper returns true when the setting was its own, which ends the work here; what
	// neither takes is matched by identifier below.
	if ((TakeColorSetting(setting, &quadColor)) || (TakeTextureSetting(setting, textureName)))
	{
		return;
	}

	switch (setting->GetSettingIdentifier())
	{
		case 'BLND':

			// The type is checked before the cast, since only a menu setting has a selection to
			// read.
			if (setting->GetSettingType() == 'MENU')
			{
				int32 item = static_cast<const MenuSetting *>(setting)->GetMenuSelection();
				// The unsigned cast rejects negative selections as well as those past the end: -1
				// becomes 4294967295, which is not below 4.
				if ((uint32) item < 4U)
				{
					quadBlendState = kQuadBlendItem[item][1];
				}
			}

			break;
	}
}

FlareEffectObject::FlareEffectObject() : EffectObject(kEffectFlare)
{
	flareRadius = 0.0F;
	occlusionRadius = 0.0F;
	probeOffset = 0.0F;
	flareColor.Set(1.0F, 1.0F, 1.0F);
	textureName[0] = 0;
}

// The occlusion radius is the half-size of the probe in world units, and the offset is how far the
// probe is moved from the flare toward the camera. Render uses both.
FlareEffectObject::FlareEffectObject(float radius, float occlusion, float offset, const char *texture) : EffectObject(kEffectFlare)
{
	flareRadius = radius;
	occlusionRadius = occlusion;
	probeOffset = offset;
	flareColor.Set(1.0F, 1.0F, 1.0F);
	CopyEffectTextureName(textureName, texture);
}

int32 FlareEffectObject::GetObjectSize(float *size) const
{
	size[0] = flareRadius;
	return (1);
}

void FlareEffectObject::SetObjectSize(const float *size)
{
	flareRadius = size[0];
}

void FlareEffectObject::Pack(Packer& data, uint32 packFlags) const
{
	EffectObject::Pack(data, packFlags);
	// Six floats make the 24 bytes: the two radii, the offset and three color components. The
	// flare color has no alpha, so none is stored.
	data << ChunkHeader{kChunkData, 24 + Packer::GetStringSize(textureName)} << flareRadius << occlusionRadius << probeOffset;
	data << flareColor.red << flareColor.green << flareColor.blue;
	data.WriteString(textureName);
	data << TerminatorChunk;
}

void FlareEffectObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	EffectObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &FlareEffectObject::UnpackChunk, data, unpackFlags);
}

bool FlareEffectObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kChunkData)
	{
		return (false);
	}

	// All fields share one chunk and have no tags of their own, so this order must stay that of
	// Pack.
	ReadWhole(data, &flareRadius);
	ReadWhole(data, &occlusionRadius);
	ReadWhole(data, &probeOffset);
	ReadWhole(data, &flareColor.red);
	ReadWhole(data, &flareColor.green);
	ReadWhole(data, &flareColor.blue);
	ReadEffectTextureName(data, textureName);
	return (true);
}

int32 FlareEffectObject::GetCategorySettingCount(Type category) const
{
	return ((category == kEffectFlare) ? 5 : 0);
}

Setting *FlareEffectObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if (category != kEffectFlare)
	{
		return (nullptr);
	}

	switch (index)
	{
		case 0:

			return (NewHeadingSetting(kEffectFlare, kEffectFlare));

		case 1:

			// The setting works with four components, so the flare's three are widened with an
			// alpha of 1.
			return (NewColorSetting(kEffectFlare, kEffectFlare, ColorRGBA(flareColor, 1.0F), 0));

		case 2:

			return (NewTextureSetting(kEffectFlare, kEffectFlare, textureName));

		case 3:

			// As with the quad's blend menu, bit 0 of the flags drops this setting and the next,
			// while the count stays 5.
			return ((flags & 1) ? nullptr : NewFloatSetting(kEffectFlare, kEffectFlare, 'OCCL', occlusionRadius));

		case 4:

			return ((flags & 1) ? nullptr : NewFloatSetting(kEffectFlare, kEffectFlare, 'ROTA', probeOffset));
	}

	return (nullptr);
}

void FlareEffectObject::SetCategorySetting(Type category, const Setting *setting)
{
	// Only the texture goes through a shared helper here. The color is handled below, because the
	// flare keeps three components and the incoming alpha has to be dropped.
	if ((category != kEffectFlare) || (TakeTextureSetting(setting, textureName)))
	{
		return;
	}

	switch (setting->GetSettingIdentifier())
	{
		case 'COLR':

			if (setting->GetSettingType() == 'COLR')
			{
				const ColorRGBA& color = static_cast<const ColorSetting *>(setting)->GetColor();
				flareColor.Set(color.red, color.green, color.blue);
			}

			break;

		case 'OCCL':

			occlusionRadius = GetFloatSetting(setting, occlusionRadius);
			break;

		// The 'ROTA' identifier carries the probe offset, matching GetCategorySetting; it has
		// nothing to do with an angle in this class.
		case 'ROTA':

			probeOffset = GetFloatSetting(setting, probeOffset);
			break;
	}
}

BeamEffectObject::BeamEffectObject() : EffectObject(kEffectBeam)
{
	beamRadius = 0.0F;
	beamHeight = 0.0F;
	beamColor.Set(1.0F, 1.0F, 1.0F, 1.0F);
	textureName[0] = 0;
	textureScale = 1.0F;
}

BeamEffectObject::BeamEffectObject(float radius, float height, const ColorRGBA& color, const char *texture) : EffectObject(kEffectBeam)
{
	beamRadius = radius;
	beamHeight = height;
	beamColor = color;
	CopyEffectTextureName(textureName, texture);
	// The texture scale is not a constructor argument; it starts at 1 and changes through the
	// settings or a 'TSCL' chunk.
	textureScale = 1.0F;
}

int32 BeamEffectObject::GetObjectSize(float *size) const
{
	size[0] = beamRadius;
	size[1] = beamHeight;
	return (2);
}

void BeamEffectObject::SetObjectSize(const float *size)
{
	beamRadius = size[0];
	beamHeight = size[1];
}

void BeamEffectObject::Pack(Packer& data, uint32 packFlags) const
{
	EffectObject::Pack(data, packFlags);
	data << ChunkHeader{kChunkSize, 8} << beamRadius << beamHeight;
	data << ChunkHeader{kChunkColor, 16} << beamColor;
	// A beam without a texture name writes neither the scale nor the name. A new object that reads
	// such data keeps the scale of 1 and the empty name from its constructor.
	if (textureName[0] != 0)
	{
		data << ChunkHeader{kChunkTextureScale, 4} << textureScale;
		data << ChunkHeader{kChunkTexture, Packer::GetStringSize(textureName)};
		data.WriteString(textureName);
	}

	data << TerminatorChunk;
}

void BeamEffectObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	EffectObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &BeamEffectObject::UnpackChunk, data, unpackFlags);
}

// Each chunk fills only its own fields, so the chunks may come in any order and an absent one
// leaves its fields as they were.
bool BeamEffectObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kChunkSize:

			ReadWhole(data, &beamRadius);
			ReadWhole(data, &beamHeight);
			return (true);

		case kChunkColor:

			ReadWhole(data, &beamColor);
			return (true);

		case kChunkTextureScale:

			ReadWhole(data, &textureScale);
			return (true);

		case kChunkTexture:

			ReadEffectTextureName(data, textureName);
			return (true);
	}

	return (false);
}

int32 BeamEffectObject::GetCategorySettingCount(Type category) const
{
	return ((category == kEffectBeam) ? 4 : 0);
}

Setting *BeamEffectObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if (category != kEffectBeam)
	{
		return (nullptr);
	}

	switch (index)
	{
		case 0:

			return (NewHeadingSetting(kEffectBeam, kEffectBeam));

		case 1:

			return (NewColorSetting(kEffectBeam, kEffectBeam, beamColor, 1));

		case 2:

			return (NewTextureSetting(kEffectBeam, kEffectBeam, textureName));

		case 3:

			// The scale is left out when bit 0 of the flags is set, so index 3 can yield null.
			return ((flags & 1) ? nullptr : NewFloatSetting(kEffectBeam, kEffectBeam, 'TSCL', textureScale));
	}

	return (nullptr);
}

void BeamEffectObject::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kEffectBeam)
	{
		return;
	}

	if ((TakeColorSetting(setting, &beamColor)) || (TakeTextureSetting(setting, textureName)))
	{
		return;
	}

	switch (setting->GetSettingIdentifier())
	{
		case 'TSCL':

			textureScale = GetFloatSetting(setting, textureScale);
			break;
	}
}

// An empty name selects the built-in beam image, whose header is returned and whose pixels come
// back through the pointer. The name must not be null, as its first character is read at once.
void Kz::SetBeamTextureAttribute(TextureMapAttribute *attribute, const char *name)
{
	if (name[0] != 0)
	{
		attribute->SetTexture(name);
	}
	else
	{
		void *image = nullptr;
		const TextureHeader *header = GetBeamTextureHeader(&image);
		attribute->SetTexture(header, image);
	}
}

QuadEffect::QuadEffect() : Effect(kEffectQuad, kRenderQuads, kEffectRenderState)
{
	InitializeQuad();
}

QuadEffect::QuadEffect(float radius, const ColorRGBA& color, const char *texture) : Effect(kEffectQuad, kRenderQuads, kEffectRenderState)
{
	InitializeQuad();

	QuadEffectObject *object = new QuadEffectObject(radius, color, texture);
	if (object)
	{
		SetObject(object);
		// Gives up the creator's reference once the node has the object, so that the node's
		// reference is the one that keeps it alive.
		object->Release();
	}
}

// The base copy does not bring over this class's attributes and arrays. The new node links its own
// attributes here, and its arrays are filled by Preprocess.
QuadEffect::QuadEffect(const QuadEffect& quadEffect) : Effect(quadEffect)
{
	InitializeQuad();
}

// Every constructor must call this. The segment is given the address of this node's list, so a
// copy needs its own call rather than the source's list.
void QuadEffect::InitializeQuad(void)
{
	BuildAttributeList(&attributeList, &diffuseAttribute, &textureAttribute);
	GetRenderable()->GetFirstRenderSegment()->SetAttributeList(&attributeList);
}

QuadEffect::~QuadEffect()
{
	// The attributes are members of the node, so they are unlinked here and the list never treats
	// them as its own to delete.
	attributeList.RemoveAll();
}

// May return null; the callers test for it and then skip their work or fall back to defaults.
QuadEffectObject *QuadEffect::GetObject(void) const
{
	return (static_cast<QuadEffectObject *>(GetEffectObject(kEffectQuad)));
}

Node *QuadEffect::Replicate(void) const
{
	return (new QuadEffect(*this));
}

void QuadEffect::Preprocess(void)
{
	Node::Preprocess();

	Renderable *renderable = GetRenderable();
	renderable->SetTransformable(this);
	// A pointer to the world position is passed rather than a value, so sorting can follow the
	// node when it moves.
	renderable->SetSortPosition(&GetWorldPosition());
	renderable->SetRenderableFlags(kRenderableBasicAmbient | kRenderableBillboard);
	renderable->SetVertexCount(4);
	// The renderable gets the addresses of member arrays that are filled further down. Later
	// changes to the contents, such as new offsets from ProcessObjectSettings, need no second
	// call.
	renderable->SetVertexArray(kArrayPosition, quadPosition, 3);
	renderable->SetVertexArray(kArrayTexcoord0, quadTexcoord, 2);
	renderable->SetVertexArray(kArrayBillboard, quadOffset, 2);
	renderable->GetFirstRenderSegment()->SetSegmentFlags(kMaterialTwoSided);

	// All four corners lie at the node's origin. The billboard offsets alone spread them out,
	// which lets the quad face the camera without rebuilding its vertices.
	for (Point3D& p : quadPosition)
	{
		p.Set(0.0F, 0.0F, 0.0F);
	}

	SetCorners(quadTexcoord, 0.0F, 1.0F, 1.0F, 0.0F);
	ProcessObjectSettings();
}

// Carries the radius, blend state and texture from the object to the renderable, so it has to run
// again after one of them changes. The color is not included because Render fetches it.
void QuadEffect::ProcessObjectSettings(void)
{
	const QuadEffectObject *object = GetObject();
	if (!object)
	{
		return;
	}

	float r = object->GetQuadRadius();
	SetCorners(quadOffset, -r, -r, r, r);

	Renderable *renderable = GetRenderable();
	renderable->SetAmbientBlendState(object->GetQuadBlendState());
	textureAttribute.SetTexture(object->GetTextureName());
	// The blend state and texture have just changed, so shader data prepared for the old ones must
	// not be kept.
	renderable->InvalidateShaderData();
}

bool QuadEffect::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const QuadEffectObject *object = GetObject();
	if (!object)
	{
		return (false);
	}

	sphere->center.Set(0.0F, 0.0F, 0.0F);
	sphere->radius = object->GetQuadRadius();
	return (true);
}

void QuadEffect::Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList)
{
	const QuadEffectObject *object = GetObject();
	if (object)
	{
		// The color is read from the object on every call, so a changed color shows without
		// ProcessObjectSettings.
		diffuseAttribute.SetAttributeColor(object->GetQuadColor());
		Effect::Render(camera, renderList);
	}
}

// The flare's own render state is 0, without the depth test: hiding it behind geometry is the job
// of the probe, whose query dims it as a whole instead of cutting it off at an edge. The query
// gets this node as its cookie.
FlareEffect::FlareEffect() : Effect(kEffectFlare, kRenderQuads, 0), probeRenderable(kRenderQuads, kProbeRenderState), occlusionQuery(&QueryVisibility, this)
{
	InitializeFlare();
}

FlareEffect::FlareEffect(float radius, float occlusion, float offset, const char *texture) : Effect(kEffectFlare, kRenderQuads, 0), probeRenderable(kRenderQuads, kProbeRenderState), occlusionQuery(&QueryVisibility, this)
{
	InitializeFlare();

	FlareEffectObject *object = new FlareEffectObject(radius, occlusion, offset, texture);
	if (object)
	{
		SetObject(object);
		object->Release();
	}
}

// The probe and the query are built anew rather than copied, because the query's cookie must be
// this node; a copied cookie would report the visible area to the source.
FlareEffect::FlareEffect(const FlareEffect& flareEffect) : Effect(flareEffect), probeRenderable(kRenderQuads, kProbeRenderState), occlusionQuery(&QueryVisibility, this)
{
	InitializeFlare();
}

void FlareEffect::InitializeFlare(void)
{
	// With a factor of 0 the brightness comes out as 0 until Render has measured a probe size.
	brightnessFactor = 0.0F;
	BuildAttributeList(&attributeList, &diffuseAttribute, &textureAttribute);
	GetRenderable()->GetFirstRenderSegment()->SetAttributeList(&attributeList);

	for (int32 a = 0; a < 4; a++)
	{
		flarePosition[a].Set(0.0F, 0.0F, 0.0F);
		probePosition[a].Set(0.0F, 0.0F, 0.0F);
	}
}

FlareEffect::~FlareEffect()
{
	// The probe may still be linked in a render list, so it is taken out before its memory goes
	// away.
	probeRenderable.Detach();
	attributeList.RemoveAll();
}

FlareEffectObject *FlareEffect::GetObject(void) const
{
	return (static_cast<FlareEffectObject *>(GetEffectObject(kEffectFlare)));
}

Node *FlareEffect::Replicate(void) const
{
	return (new FlareEffect(*this));
}

void FlareEffect::Preprocess(void)
{
	Node::Preprocess();

	// Unlike the other two effects, no transformable is set, because Render writes the corners in
	// world space.
	Renderable *renderable = GetRenderable();
	renderable->SetAmbientBlendState(kFlareBlendState);
	renderable->SetRenderableFlags(kRenderableBasicAmbient);
	renderable->SetVertexCount(4);
	renderable->SetVertexArray(kArrayPosition, flarePosition, 3);
	renderable->SetVertexArray(kArrayTexcoord0, flareTexcoord, 2);
	renderable->GetFirstRenderSegment()->SetSegmentFlags(kMaterialTwoSided);
	SetCorners(flareTexcoord, 0.0F, 1.0F, 1.0F, 0.0F);

	// The probe needs positions only: it writes no color, so it has neither texture coordinates
	// nor an attribute list.
	probeRenderable.SetVertexCount(4);
	probeRenderable.SetVertexArray(kArrayPosition, probePosition, 3);
	probeRenderable.SetRenderableFlags(kRenderableBasicAmbient);
	probeRenderable.GetFirstRenderSegment()->SetSegmentFlags(kMaterialTwoSided);
	probeRenderable.SetOcclusionQuery(&occlusionQuery);

	ProcessObjectSettings();
}

void FlareEffect::ProcessObjectSettings(void)
{
	const FlareEffectObject *object = GetObject();
	if (object)
	{
		textureAttribute.SetTexture(object->GetTextureName());
	}

	GetRenderable()->InvalidateShaderData();
}

bool FlareEffect::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const FlareEffectObject *object = GetObject();
	if (!object)
	{
		return (false);
	}

	sphere->center.Set(0.0F, 0.0F, 0.0F);
	sphere->radius = object->GetFlareRadius();
	return (true);
}

// Builds both quads from the camera's axes but files only the probe. The base Render is not
// called, since the flare's renderable must wait for HandleVisibleArea, which also uses the
// brightness factor stored here.
void FlareEffect::Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList)
{
	const FlareEffectObject *object = GetObject();
	if (!object)
	{
		return;
	}

	const Transform4D& cameraTransform = camera->GetWorldTransform();
	const Vector3D& x = cameraTransform[0];
	const Vector3D& y = cameraTransform[1];
	const Vector3D& z = cameraTransform[2];
	const Point3D& c = cameraTransform.GetTranslation();
	const Point3D& p = GetWorldPosition();

	float r = object->GetFlareRadius();
	// The corners lie r along both camera axes from the center, so the square has a side of 2r and
	// faces the camera. With r = 2, corner 1 is at p - 2x + 2y.
	flarePosition[0] = p - (x + y) * r;
	flarePosition[1] = p - (x - y) * r;
	flarePosition[2] = p + (x + y) * r;
	flarePosition[3] = p + (x - y) * r;

	Vector3D toCamera = c - p;
	float distance = Magnitude(toCamera);
	// Moves the probe's center toward the camera by the offset in world units. At distance 10 with
	// offset 2 the factor is 0.2, which leaves the center 8 from the eye. At distance 0 there is
	// no direction and the division is skipped.
	Point3D q = (distance > 0.0F) ? p + toCamera * (object->GetProbeOffset() / distance) : p;

	// A probe at or behind the eye cannot be measured.
	float depth = Dot(z, q - c);
	const FrustumCameraObject *cameraObject = camera->GetFrustumObject();
	if ((depth <= 0.0F) || (!cameraObject))
	{
		return;
	}

	float focal = cameraObject->GetFocalLength();
	// The projected half-size. With focal length 2, occlusion radius 0.5 and depth 100 it is 2 *
	// 0.5 / 100 = 0.01; at depth 1000 it would be 0.001 and is raised to 0.002.
	float size = focal * object->GetOcclusionRadius() / depth;
	// The negated comparison also catches a size that is zero, negative or not a number, so the
	// division below never meets one of these.
	if (!(size > kMinProbeSize))
	{
		size = kMinProbeSize;
	}

	brightnessFactor = 1.0F / size;

	// Turns the projected size back into world units, so a raised minimum enlarges the probe too.
	// In the example, depth 100 gives back 0.5, while depth 1000 gives 1000 * 0.002 / 2 = 1.
	float e = depth * size / focal;
	probePosition[0] = q - (x + y) * e;
	probePosition[1] = q - (x - y) * e;
	probePosition[2] = q + (x + y) * e;
	probePosition[3] = q + (x - y) * e;

	renderList[kEffectListPreLight].Append(&probeRenderable);
}

// Static so that it can serve as the query's callback; the cookie is the node that was passed to
// the query in the constructor.
void FlareEffect::QueryVisibility(OcclusionQuery *query, List<Renderable> *renderList, void *cookie)
{
	static_cast<FlareEffect *>(cookie)->HandleVisibleArea(query->GetVisibleArea(), renderList);
}

// Must follow a Render that filed the probe, as it relies on that call's brightness factor and
// corner positions. This is the one place where the flare is filed, so without an answer from the
// query it is not drawn.
void FlareEffect::HandleVisibleArea(float area, List<Renderable> *renderList)
{
	const FlareEffectObject *object = GetObject();
	if (!object)
	{
		return;
	}

	// The area is divided by the square of the projected half-size. For a size of 0.01 the factor
	// is 100, so an area of 0.00005 gives 0.5, and from 0.0001 upward the result is held at 1.
	float brightness = area * brightnessFactor * brightnessFactor;
	if (brightness > 1.0F)
	{
		brightness = 1.0F;
	}

	const ColorRGB& color = object->GetFlareColor();
	// The brightness scales the color components, while alpha stays 1.
	diffuseAttribute.SetAttributeColor(ColorRGBA(color.red * brightness, color.green * brightness, color.blue * brightness, 1.0F));
	renderList->Append(GetRenderable());
}

BeamEffect::BeamEffect() : Effect(kEffectBeam, kRenderQuads, kEffectRenderState)
{
	InitializeBeam();
}

BeamEffect::BeamEffect(float radius, float height, const ColorRGBA& color, const char *texture) : Effect(kEffectBeam, kRenderQuads, kEffectRenderState)
{
	InitializeBeam();

	BeamEffectObject *object = new BeamEffectObject(radius, height, color, texture);
	if (object)
	{
		SetObject(object);
		object->Release();
	}
}

// As with the quad, only the base is copied; the attribute list is linked again, and Preprocess
// fills the vertices.
BeamEffect::BeamEffect(const BeamEffect& beamEffect) : Effect(beamEffect)
{
	InitializeBeam();
}

void BeamEffect::InitializeBeam(void)
{
	BuildAttributeList(&attributeList, &diffuseAttribute, &textureAttribute);
	GetRenderable()->GetFirstRenderSegment()->SetAttributeList(&attributeList);
}

BeamEffect::~BeamEffect()
{
	attributeList.RemoveAll();
}

BeamEffectObject *BeamEffect::GetObject(void) const
{
	return (static_cast<BeamEffectObject *>(GetEffectObject(kEffectBeam)));
}

Node *BeamEffect::Replicate(void) const
{
	return (new BeamEffect(*this));
}

// The vertices take radius, height and texture scale from the object here, whereas
// ProcessObjectSettings carries over only color and texture. A changed size or scale therefore
// reaches the arrays through Preprocess.
void BeamEffect::Preprocess(void)
{
	Node::Preprocess();

	Renderable *renderable = GetRenderable();
	renderable->SetTransformable(this);
	renderable->SetSortPosition(&GetWorldPosition());
	renderable->SetRenderableFlags(kRenderableBasicAmbient | kRenderablePolyboard | kRenderablePolyboardUnclamped);
	renderable->SetAmbientBlendState(kBeamBlendState);
	renderable->SetVertexCount(4);
	renderable->SetVertexArray(kArrayPosition, beamPosition, 3);
	renderable->SetVertexArray(kArrayTangent, beamTangent, 4);
	renderable->SetVertexArray(kArrayTexcoord0, beamTexcoord, 2);

	const BeamEffectObject *object = GetObject();
	// Without an object the beam collapses to zero size, and Render files nothing for it.
	float h = (object) ? object->GetBeamHeight() : 0.0F;
	float r = (object) ? object->GetBeamRadius() : 0.0F;
	float s = (object) ? object->GetTextureScale() : 1.0F;

	// The vertices lie in pairs on the axis, two at the base and two at height h. The tangent
	// holds the axis direction, and its fourth value is the signed distance to the side. With r =
	// 0.5 and h = 4, vertices 0 and 1 share the origin with -0.5 and 0.5, giving a beam 1 wide and
	// 4 long.
	beamPosition[0].Set(0.0F, 0.0F, 0.0F);
	beamPosition[1].Set(0.0F, 0.0F, 0.0F);
	beamPosition[2].Set(0.0F, 0.0F, h);
	beamPosition[3].Set(0.0F, 0.0F, h);
	beamTangent[0].Set(0.0F, 0.0F, 1.0F, -r);
	beamTangent[1].Set(0.0F, 0.0F, 1.0F, r);
	beamTangent[2].Set(0.0F, 0.0F, 1.0F, r);
	beamTangent[3].Set(0.0F, 0.0F, 1.0F, -r);
	beamTexcoord[0].Set(0.0F, 0.0F);
	beamTexcoord[1].Set(1.0F, 0.0F);
	// The second texture coordinate runs from 0 at the base to s at the top, so the scale sets how
	// much of the texture is laid along the whole beam, whatever its height.
	beamTexcoord[2].Set(1.0F, s);
	beamTexcoord[3].Set(0.0F, s);

	ProcessObjectSettings();
}

void BeamEffect::ProcessObjectSettings(void)
{
	const BeamEffectObject *object = GetObject();
	if (object)
	{
		// The beam's color is set here and not in Render, so a changed color needs another call,
		// unlike the quad's.
		diffuseAttribute.SetAttributeColor(object->GetBeamColor());
		SetBeamTextureAttribute(&textureAttribute, object->GetTextureName());
	}

	GetRenderable()->InvalidateShaderData();
}

bool BeamEffect::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const BeamEffectObject *object = GetObject();
	if (!object)
	{
		return (false);
	}

	// The sphere sits halfway up the beam and reaches its corners: radius 3 and height 8 give a
	// half-height of 4 and a sphere radius of 5.
	float r = object->GetBeamRadius();
	float h = object->GetBeamHeight() * 0.5F;
	sphere->center.Set(0.0F, 0.0F, h);
	sphere->radius = sqrtf(r * r + h * h);
	return (true);
}

void BeamEffect::Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList)
{
	if (GetObject())
	{
		Effect::Render(camera, renderList);
	}
}
