/*
 * Implements a screen standing in the world: a tree of interface elements drawn on a rectangle in
 * the node's xy plane. The shared object holds the saved description (flags, size, substitute
 * image and its distances), and the node derives its drawing state from it in
 * ProcessObjectSettings, which Preprocess runs last. CalculatePostTransform1 then places the
 * elements in the world, and Render chooses by camera side and distance between contents and
 * image, adding the cursor and the fog rectangle. Renderables are appended to the caller's lists
 * first and given the panel's state afterwards, so the end of each list has to be noted before
 * anything is added.
 */
#include "effects/PanelEffect.h"
#include "core/StringTable.h"
#include "effects/PanelController.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "interface/InterfaceMgr.h"
#include "interface/Setting.h"
#include "world/Camera.h"

#include <cmath>

using namespace Kz;

namespace
{
	constexpr uint32 kContentsRenderState = 0x11;
	constexpr uint32 kOffsetContentsRenderState = 0x91;
	constexpr float kPanelDepthOffset = 0.0078125F;

	// Colour: one, one minus source alpha; alpha: zero, one. The black, clear rectangle adds only fog.
	constexpr uint32 kPanelRectangleBlendState = 0x10B1;
	constexpr uint32 kPanelRectangleFlags = 0x81;

	// Gives every renderable that a pass appended after the mark the panel's contents state.
	void MarkAppended(BorrowedList<Renderable> *list, Renderable *mark, uint32 renderState, uint32 materialState, const Point3D *center)
	{
		// The mark is the last renderable from before the pass. It is null when the list was empty
		// then, in which case everything now in the list belongs to the panel.
		Renderable *renderable = (mark) ? mark->Next() : list->First();
		for (; renderable; renderable = renderable->Next())
		{
			renderable->SetRenderState(renderState);
			renderable->SetDepthOffset(kPanelDepthOffset, center);
			renderable->GetFirstRenderSegment()->SetSegmentFlags(materialState);
		}
	}
}

PanelEffectObject::PanelEffectObject() : EffectObject(kEffectPanel), panelFlags(0), panelSize(0.0F, 0.0F), imageNearDistance(10.0F), imageFarDistance(20.0F)
{
	imageName[0] = 0;
}

// Unlike the default constructor, which leaves all flags clear, a panel made with a size starts
// with the depth offset on.
PanelEffectObject::PanelEffectObject(const Vector2D& size) : EffectObject(kEffectPanel), panelFlags(kPanelDepthOffset), panelSize(size), imageNearDistance(10.0F), imageFarDistance(20.0F)
{
	imageName[0] = 0;
}

// Null is stored as an empty name, which means no image: Pack then writes no image chunks and
// ProcessObjectSettings clears the texture.
void PanelEffectObject::SetImageName(const char *name)
{
	CopyEffectTextureName(imageName, (name) ? name : "");
}

int32 PanelEffectObject::GetObjectSize(float *size) const
{
	size[0] = panelSize.x;
	size[1] = panelSize.y;
	return (2);
}

void PanelEffectObject::SetObjectSize(const float *size)
{
	panelSize.Set(size[0], size[1]);
}

int32 PanelEffectObject::GetCategorySettingCount(Type category) const
{
	// The count has to match the cases of GetCategorySetting, indices 0 to 6, with the heading at
	// 0 included.
	return ((category == kEffectPanel) ? 7 : 0);
}

Setting *PanelEffectObject::GetCategorySetting(Type category, int32 index, uint32) const
{
	if (category != kEffectPanel)
	{
		return (nullptr);
	}

	switch (index)
	{
		case 0:
			return (NewHeadingSetting(kEffectPanel, kEffectPanel));
		case 1:
			return (new BooleanSetting('DOFF', (panelFlags & kPanelDepthOffset) != 0, GetSettingTitle(kEffectPanel, kEffectPanel, 'DOFF')));
		case 2:
			return (new BooleanSetting('TSID', (panelFlags & kPanelTwoSided) != 0, GetSettingTitle(kEffectPanel, kEffectPanel, 'TSID')));
		case 3:
			return (new BooleanSetting('RFOG', (panelFlags & kPanelRenderFog) != 0, GetSettingTitle(kEffectPanel, kEffectPanel, 'RFOG')));
		case 4:
			return (new ResourceSetting('IPST', imageName, GetSettingTitle(kEffectPanel, kEffectPanel, 'IPST'), GetSettingTitle(kEffectPanel, kEffectPanel, 'PICK'), &TextureResource::descriptor));
		case 5:
			return (NewFloatSetting(kEffectPanel, kEffectPanel, 'IMIN', imageNearDistance));
		case 6:
			return (NewFloatSetting(kEffectPanel, kEffectPanel, 'IMAX', imageFarDistance));
	}

	return (nullptr);
}

void PanelEffectObject::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != kEffectPanel)
	{
		return;
	}

	Type identifier = setting->GetSettingIdentifier();
	switch (identifier)
	{
		case 'DOFF':
		case 'TSID':
		case 'RFOG':
			// The type is checked before the cast, so a setting of another type under the same
			// identifier leaves the flag as it was.
			if (setting->GetSettingType() == 'BOOL')
			{
				uint32 bit = (identifier == 'DOFF') ? kPanelDepthOffset : ((identifier == 'TSID') ? kPanelTwoSided : kPanelRenderFog);
				panelFlags = (static_cast<const BooleanSetting *>(setting)->GetBooleanValue()) ? (panelFlags | bit) : (panelFlags & ~bit);
			}

			break;

		case 'IPST':
			if (setting->GetSettingType() == 'RSRC')
			{
				SetImageName(static_cast<const ResourceSetting *>(setting)->GetResourceName());
			}

			break;

		case 'IMIN':
			imageNearDistance = GetFloatSetting(setting, imageNearDistance);
			break;

		case 'IMAX':
			imageFarDistance = GetFloatSetting(setting, imageFarDistance);
			break;
	}
}

bool PanelEffectObject::IntersectSegment(const Point3D& end, const Point3D& start, float *t) const
{
	// Demanding opposite strict signs rejects segments that run from back to front, lie in the
	// plane or merely touch it, and keeps the divisor below positive. The negated comparisons also
	// turn away NaN coordinates.
	if ((!(start.z > 0.0F)) || (!(end.z < 0.0F)))
	{
		return (false);
	}

	// The fraction of the way from start to end at which z is zero: from z = 2 to z = -6 it is 2 /
	// 8 = 0.25.
	float u = start.z / (start.z - end.z);
	// Rounding can still push the fraction onto an end: with start.z = 1 and end.z = -1e-10 the
	// float quotient is exactly 1.
	if ((!(u > 0.0F)) || (!(u < 1.0F)))
	{
		return (false);
	}

	float x = start.x + u * (end.x - start.x);
	float y = start.y + u * (end.y - start.y);
	// Hits on the border count as misses, so a panel of zero width or height cannot be hit. On a
	// miss t is left untouched.
	if ((x > 0.0F) && (x < panelSize.x) && (y > 0.0F) && (y < panelSize.y))
	{
		*t = u;
		return (true);
	}

	return (false);
}

void PanelEffectObject::Pack(Packer& data, uint32 packFlags) const
{
	EffectObject::Pack(data, packFlags);

	// The number in each header is the byte size of the data after it, so it must change along
	// with the fields written: one 32-bit value is 4, two floats are 8.
	data << ChunkHeader{'FLAG', 4} << panelFlags;
	data << ChunkHeader{'SIZE', 8} << panelSize.x << panelSize.y;
	if (imageName[0] != 0)
	{
		data << ChunkHeader{'IMPN', Packer::GetStringSize(imageName)};
		data.WriteString(imageName);
		data << ChunkHeader{'IMPD', 8} << imageNearDistance << imageFarDistance;
	}

	data << TerminatorChunk;
}

void PanelEffectObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	EffectObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &PanelEffectObject::UnpackChunk, data, unpackFlags);
}

bool PanelEffectObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'FLAG':
			data >> panelFlags;
			return (true);

		case 'SIZE':
			data >> panelSize.x >> panelSize.y;
			return (true);

		case 'IMPN':
			ReadEffectTextureName(data, imageName);
			return (true);

		case 'IMPD':
			data >> imageNearDistance >> imageFarDistance;
			return (true);
	}

	// False reports a chunk type that is not handled here, with none of its data read.
	return (false);
}

// The scales start at zero, which collapses the root element's x and y axes, so the contents have
// no extent until SetPanelScale is called and the transform is calculated again.
PanelEffect::PanelEffect() :
		Effect(kEffectPanel, kRenderQuads, 0),
		scaleX(0.0F),
		scaleY(0.0F),
		animationCounter(0),
		contentsRenderState(kContentsRenderState),
		twoSided(0),
		panelCursor(nullptr),
		cursorPosition(0.0F, 0.0F, 0.0F),
		rootElement('ROOT'),
		diffuseAttribute(ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F)),
		imageEnabled(false),
		contentsEnabled(false)
{
	SetRenderListIndex(kEffectListLate2);
	InitializeRectangle();
}

PanelEffect::PanelEffect(const Vector2D& size) : PanelEffect()
{
	PanelEffectObject *object = new PanelEffectObject(size);
	SetObject(object);
	// Gives up the creator's reference now that the node has the object; the local pointer is not
	// to be used after this.
	object->Release();

	SetController(new PanelController);
}

// The copy takes over the scales and the derived drawing state, but starts with an empty element
// tree, no cursor and a zero counter. It does not go through the default constructor, so it has to
// set up the rectangle itself.
PanelEffect::PanelEffect(const PanelEffect& panelEffect) :
		Effect(panelEffect),
		scaleX(panelEffect.scaleX),
		scaleY(panelEffect.scaleY),
		animationCounter(0),
		contentsRenderState(panelEffect.contentsRenderState),
		twoSided(panelEffect.twoSided),
		panelCursor(nullptr),
		cursorPosition(0.0F, 0.0F, 0.0F),
		rootElement('ROOT'),
		diffuseAttribute(ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F)),
		imageEnabled(false),
		contentsEnabled(false)
{
	InitializeRectangle();
}

PanelEffect::~PanelEffect()
{
	// The controller's items own the elements under the root; they leave it with the controller.
	Controller *controller = GetController();
	if (controller)
	{
		// The node lets go of the controller before it is deleted, so the base destructor does not
		// find a dangling pointer. Doing this in the destructor's body means the root element, a
		// member, still exists while the items go.
		SetController(nullptr);
		delete controller;
	}

	imageElement.Detach();

	// The attribute is a member: the list only borrows it.
	attributeList.RemoveAll();
}

// Each constructor must reach this once, since the renderable has to refer to this node's own
// attribute list and not to that of a node it was copied from.
void PanelEffect::InitializeRectangle(void)
{
	attributeList.Append(&diffuseAttribute);
	GetRenderable()->GetFirstRenderSegment()->SetAttributeList(&attributeList);
	for (Point3D& vertex : rectangleVertex)
	{
		vertex.Set(0.0F, 0.0F, 0.0F);
	}
}

void PanelEffect::BuildRectangle(void)
{
	const PanelEffectObject *object = GetPanelObject();
	float w = (object) ? object->GetPanelSize().x : 0.0F;
	float h = (object) ? object->GetPanelSize().y : 0.0F;
	// The corners run counterclockwise as seen from positive z, the panel's front. Without an
	// object they all fall on the origin.
	rectangleVertex[0].Set(0.0F, 0.0F, 0.0F);
	rectangleVertex[1].Set(w, 0.0F, 0.0F);
	rectangleVertex[2].Set(w, h, 0.0F);
	rectangleVertex[3].Set(0.0F, h, 0.0F);
}

Node *PanelEffect::Replicate(void) const
{
	return (new PanelEffect(*this));
}

void PanelEffect::Preprocess(void)
{
	Effect::Preprocess();

	Renderable *rectangle = GetRenderable();
	const BoundingSphere *sphere = GetBoundingSphere();
	rectangle->SetTransformable(this);
	rectangle->SetDepthOffset(kPanelDepthOffset, (sphere) ? &sphere->center : &GetWorldPosition());
	rectangle->SetRenderableFlags(kPanelRectangleFlags);
	rectangle->SetAmbientBlendState(kPanelRectangleBlendState);
	BuildRectangle();
	rectangle->SetVertexCount(4);
	rectangle->SetVertexArray(kArrayPosition, rectangleVertex, 3);

	const PanelEffectObject *object = GetPanelObject();
	if (object)
	{
		imageElement.GetRenderable()->SetRenderableFlags(0x20);
		imageElement.SetElementSize(object->GetPanelSize().x, object->GetPanelSize().y);
	}

	ProcessObjectSettings();
}

void PanelEffect::ProcessObjectSettings(void)
{
	const PanelEffectObject *object = GetPanelObject();
	if (!object)
	{
		return;
	}

	uint32 flags = object->GetPanelFlags();
	contentsRenderState = (flags & kPanelDepthOffset) ? kOffsetContentsRenderState : kContentsRenderState;
	// Kept as a number, 0 or 1, because Render passes it on as segment flags and combines it with
	// kMaterialAlphaTest.
	twoSided = ((flags & kPanelTwoSided) != 0);
	BuildRectangle();
	if (flags & kPanelRenderFog)
	{
		GetRenderable()->SetRenderState(contentsRenderState);
		GetRenderable()->GetFirstRenderSegment()->SetSegmentFlags(twoSided);
	}

	if (object->GetImageName()[0] != 0)
	{
		imageElement.SetTexture(object->GetImageName());
		float *texcoord = imageElement.GetImageTexcoords();
		float u = std::max(texcoord[4], texcoord[6]);
		float v = std::max(texcoord[3], texcoord[5]);
		// The v extent, read from corners 1 and 2, goes to corners 0 and 3 instead, which turns
		// the image over vertically. With u = v = 1 the corners become (0, 1), (0, 0), (1, 0) and
		// (1, 1).
		const float flipped[8] = {0.0F, v, 0.0F, 0.0F, u, 0.0F, u, v};
		for (int32 k = 0; k < 8; k++)
		{
			texcoord[k] = flipped[k];
		}

		imageElement.GetRenderable()->SetVertexArray(kArrayTexcoord0, texcoord, 2);
		imageElement.SetBuildFlag();
	}
	else
	{
		// The cast picks the overload taking a texture; a bare nullptr would fit the one taking a
		// name as well. With no texture, Render skips the substitute image.
		imageElement.SetTexture((Texture *) nullptr);
	}
}

void PanelEffect::CalculatePostTransform1(void)
{
	Effect::CalculatePostTransform1();

	const PanelEffectObject *object = GetPanelObject();
	float h = (object) ? object->GetPanelSize().y : 0.0F;

	const Transform4D& world = GetWorldTransform();
	Vector3D x = world[0];
	Vector3D y = world[1];
	Vector3D z = world[2];
	// Elements measure y downwards from the top, while the panel's y runs up from the bottom, so
	// their origin moves up by the height and their y axis is negated. With height 2 and scaleY
	// 0.01, element y = 50 lands at panel y = 2 - 0.5 = 1.5.
	Point3D origin = world.GetTranslation() + y * h;

	rootElement.SetElementTransform(Transform4D(x * scaleX, -y * scaleY, z, origin));
	rootElement.Invalidate();
	// The image takes no scale because its size is already given in panel units.
	imageElement.SetElementTransform(Transform4D(x, -y, z, origin));
	imageElement.Invalidate();
}

bool PanelEffect::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const PanelEffectObject *object = GetPanelObject();
	if (!object)
	{
		return (false);
	}

	float w = object->GetPanelSize().x * 0.5F;
	float h = object->GetPanelSize().y * 0.5F;
	// The sphere is centred on the rectangle in the node's space, and its radius is half the
	// diagonal: a 6 by 8 panel gives centre (3, 4, 0) and radius 5.
	sphere->center.Set(w, h, 0.0F);
	sphere->radius = std::sqrt(w * w + h * h);
	return (true);
}

bool PanelEffect::IntersectWorldSegment(const Point3D& start, const Point3D& end, float *t) const
{
	const PanelEffectObject *object = GetPanelObject();
	if (!object)
	{
		return (false);
	}

	const Transform4D& inverse = GetInverseWorldTransform();
	// IntersectSegment takes the end before the start, the reverse of this method's order.
	// Swapping them would make the panel respond from its back.
	return (object->IntersectSegment(inverse * end, inverse * start, t));
}

void PanelEffect::Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList)
{
	// Cleared before the early returns, so that ContentsEnabled and ImageEnabled report nothing
	// drawn when the panel is skipped.
	contentsEnabled = false;
	imageEnabled = false;

	const PanelEffectObject *object = GetPanelObject();
	if ((!object) || (!camera))
	{
		return;
	}

	// A one-sided panel is drawn only for a camera strictly in front of it; one exactly in its
	// plane counts as behind.
	if ((!twoSided) && (!((GetInverseWorldTransform() * camera->GetWorldPosition()).z > 0.0F)))
	{
		return;
	}

	contentsEnabled = true;
	const BoundingSphere *sphere = GetBoundingSphere();
	const Point3D *center = (sphere) ? &sphere->center : &GetWorldPosition();

	if (imageElement.GetTexture())
	{
		float d = Magnitude(camera->GetWorldPosition() - *center);
		float nearDistance = object->GetImageNearDistance();
		float farDistance = object->GetImageFarDistance();
		// With distances 10 and 20, a camera at 8 gets the contents alone, at 15 the contents with
		// the image at alpha 0.5, and from 20 on the image alone. The division is reached only
		// with d between the two distances, so equal or reversed distances cannot cause a division
		// by zero.
		if (d > nearDistance)
		{
			imageEnabled = true;
			if (d < farDistance)
			{
				imageElement.SetQuadAlpha((d - nearDistance) / (farDistance - nearDistance));
			}
			else
			{
				contentsEnabled = false;
				imageElement.SetQuadAlpha(1.0F);
			}
		}
	}

	BorrowedList<Renderable> *contentsList = &renderList[kEffectListLate];
	Renderable *mark = contentsList->Last();

	if (contentsEnabled)
	{
		rootElement.Update();
		rootElement.RenderTree(contentsList);
	}

	if (imageEnabled)
	{
		imageElement.Update();
		imageElement.RenderTree(contentsList);
	}

	if (panelCursor)
	{
		BorrowedList<Renderable> *cursorList = &renderList[kEffectListLate2];
		Renderable *cursorMark = cursorList->Last();
		// Updated here too, since the contents branch may have been skipped and the cursor needs
		// the root's current world transform.
		rootElement.Update();
		cursorTransformable.SetWorldTransform(rootElement.GetWorldTransform());
		panelCursor->SetTransformable(&cursorTransformable);
		// The casts drop the fraction, so 12.9 becomes 12. The cursor is appended only if it
		// accepts the position.
		if (panelCursor->SetCursorPosition(Point{(int32) cursorPosition.x, (int32) cursorPosition.y}))
		{
			cursorList->Append(panelCursor);
			MarkAppended(cursorList, cursorMark, contentsRenderState, twoSided | kMaterialAlphaTest, center);
		}
	}

	// Runs after both the contents and the image are in the list, so one call covers them. The
	// cursor sits in another list and keeps its alpha test flag.
	MarkAppended(contentsList, mark, contentsRenderState, twoSided, center);

	if (object->GetPanelFlags() & kPanelRenderFog)
	{
		renderList[kEffectListLate3].Append(GetRenderable());
	}

	// A positive counter drops to zero once the panel is drawn, while a negative one stays: 5
	// becomes 0, -3 remains -3. The early returns above leave it unchanged.
	animationCounter = std::min(animationCounter, 0);
}

void PanelEffect::Pack(Packer& data, uint32 packFlags) const
{
	Effect::Pack(data, packFlags);
	// The render state and sidedness are not written, as ProcessObjectSettings derives them again
	// from the object's flags.
	data << ChunkHeader{'TIME', 4} << animationCounter;
	data << TerminatorChunk;
}

void PanelEffect::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Effect::Unpack(data, unpackFlags);
	UnpackChunkList(this, &PanelEffect::UnpackChunk, data, unpackFlags);
}

bool PanelEffect::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType == 'TIME')
	{
		data >> animationCounter;
		return (true);
	}

	return (false);
}
