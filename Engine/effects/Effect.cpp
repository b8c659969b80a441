/*
 * Places effect nodes in zones and render lists, packs them, and gives effect objects shared
 * helpers for building and reading settings. After a bounds update, CalculatePostBounding drops
 * the old bonds and BondAffectedZones walks outward from the owning zone; the walk uses the
 * traversal marks of the zones as shared state, which must be zero again before the next walk.
 * Render files the node's renderable into the list named by its index. Which side reads a chunk
 * list, effect or effect object, depends on the data version.
 */
#include "effects/Effect.h"
#include "core/StringTable.h"
#include "core/Text.h"
#include "graphics/Attribute.h"
#include "graphics/Texture.h"
#include "interface/InterfaceMgr.h"
#include "world/Portal.h"
#include "world/World.h"

using namespace Kz;

namespace
{
	enum : uint32
	{
		kEffectChunkFlags		= 'FLAG'
	};

	// Effect data of this version and later carries the effect's chunk list; effect objects before it carry a
	// chunk list more.
	constexpr uint32 kEffectChunkVersion = 19;

	// A chunk list whose chunks are all skipped.
	bool SkipChunk(const ChunkHeader *, Unpacker&, uint32)
	{
		return (false);
	}

	// UnpackChunkList takes an object and a member function, so the free function is wrapped in a
	// type without state.
	struct ChunkSkipper
	{
		bool Skip(const ChunkHeader *chunk, Unpacker& data, uint32 flags)
		{
			return (SkipChunk(chunk, data, flags));
		}
	};
}

Effect::Effect(uint32 type, RenderType renderType, uint32 renderState) : Node(kNodeEffect), effectRenderable(renderType, renderState), zoneEffectLink(this)
{
	effectType = type;
	effectFlags = 0;
	renderListIndex = kEffectListTransparent;
	// The mask is extended, not replaced, so the updates Node asked for stay on beside the
	// post-bounding one that rebuilds the bonds.
	SetUpdateMask(GetUpdateMask() | kUpdatePostBounding);
}

// The renderable and the zone link are built afresh instead of copied, so the new effect starts
// outside every list the source is in. The list index also starts at the transparent list,
// whatever the source uses.
Effect::Effect(const Effect& effect) : Node(effect), effectRenderable(effect.effectRenderable.GetRenderType(), effect.effectRenderable.GetRenderState()), zoneEffectLink(this)
{
	effectType = effect.effectType;
	effectFlags = effect.effectFlags;
	renderListIndex = kEffectListTransparent;
	SetUpdateMask(GetUpdateMask() | kUpdatePostBounding);
}

Effect::~Effect()
{
	zoneEffectLink.Detach();

	// A renderable still filed in a view's list leaves it before it dies.
	effectRenderable.Detach();
}

void Effect::Detach(void)
{
	Node::Detach();
	// This link is a member of Effect and separate from the tree, so it has to be taken off its
	// list here.
	zoneEffectLink.Detach();
}

void Effect::PackType(Packer& data) const
{
	Node::PackType(data);
	data << effectType;
}

void Effect::Pack(Packer& data, uint32 packFlags) const
{
	Node::Pack(data, packFlags);
	// The 4 is the byte size of effectFlags and must change with it, since it tells a reader how
	// long the chunk is.
	data << ChunkHeader{kEffectChunkFlags, 4} << effectFlags;
	data << TerminatorChunk;
}

void Effect::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Node::Unpack(data, unpackFlags);
	// Version 18 data has no list at this point, so trying to read one would consume whatever
	// follows; the flags then keep their present value.
	if (data.GetVersion() >= kEffectChunkVersion)
	{
		UnpackChunkList(this, &Effect::UnpackChunk, data, unpackFlags);
	}
}

bool Effect::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kEffectChunkFlags)
	{
		return (false);
	}

	ReadWhole(data, &effectFlags);
	return (true);
}

void Effect::EnterZone(Zone *zone)
{
	// The world's parity picks which of the zone's moving-effect lists is current, so without a
	// world there is no list to choose.
	World *world = GetWorld();
	if (world)
	{
		zone->GetMovingEffectList(world->GetZoneEffectParity())->Append(&zoneEffectLink);
	}

	Node::EnterZone(zone);
}

void Effect::AddEffectBond(Zone *zone)
{
	if (!FindBondReference(zone))
	{
		// The bond is tied to both sides: it goes on the zone's list here and is given the
		// effect's own bond list, which is where FindBondReference and the clearing of marks look.
		zone->GetEffectBondList()->Append(new Bond(this, zone, GetBondList()));
	}
}

void Effect::CalculatePostBounding(void)
{
	// Purging comes before the zone test, so an effect without an owning zone ends up with no
	// bonds instead of stale ones.
	GetBondList()->Purge();

	Zone *zone = GetOwningZone();
	if (!zone)
	{
		return;
	}

	// No duplicate check is needed, as the bond list was emptied just above.
	zone->GetEffectBondList()->Append(new Bond(this, zone, GetBondList()));
	if (effectFlags & kEffectConfined)
	{
		return;
	}

	const BoundingSphere *sphere = GetBoundingSphere();
	if (!sphere)
	{
		return;
	}

	BondAffectedZones(zone, sphere->center, sphere->radius);
	ClearBondMarks(this);
}

// Resets the marks by way of the effect's bonds. This reaches every marked zone only because each
// zone is bonded before BondAffectedZones enters it; a zone entered without a bond would stay
// marked and be passed over by later walks.
void Effect::ClearBondMarks(Effect *effect)
{
	for (BondReference *reference = effect->GetBondList()->First(); reference; reference = reference->Next())
	{
		reference->GetBond()->GetZone()->SetTraversalMark(0);
	}
}

void Effect::BondAffectedZones(Zone *zone, const Point3D& center, float radius)
{
	// Marked before any neighbor is examined; otherwise two zones joined by portals in both
	// directions would recurse into each other without end.
	zone->SetTraversalMark(1);

	bool inside = false;
	// Only a zone without subzones can rule out its portals by holding the sphere in its interior.
	// The center is taken into the zone's space for this, while the radius is passed unscaled.
	if (zone->GetSubzoneList()->Empty())
	{
		const ZoneObject *zoneObject = zone->GetObject();
		inside = ((zoneObject) && (zoneObject->InteriorSphere(zone->GetInverseWorldTransform() * center, radius)));
	}

	if (!inside)
	{
		for (ZoneLink<Portal> *link = zone->GetPortalList()->First(); link; link = link->Next())
		{
			Portal *portal = link->GetNode();
			if ((portal->GetNodeFlags() & kNodeDisabled) || (portal->GetPortalType() != kPortalDirect))
			{
				continue;
			}

			Zone *destination = portal->GetConnectedZone();
			if ((!destination) || (destination->GetTraversalMark() != 0))
			{
				continue;
			}

			const Vector4D& plane = portal->GetWorldPlane();
			// The signed distance of the center from the portal plane must be below the radius.
			// With radius 2, a distance of 1.5 passes and exactly 2 does not; negative distances
			// pass too. Only the plane is tested, not the outline of the opening.
			if (radius > plane.x * center.x + plane.y * center.y + plane.z * center.z + plane.w)
			{
				AddEffectBond(destination);
				BondAffectedZones(destination, center, radius);
			}
		}
	}

	// Transition zones are tested even when the sphere lies inside this zone, because they are
	// reached by overlap and not through a portal.
	for (Bond *bond = zone->GetTransitionBondList()->First(); bond; bond = bond->Next())
	{
		Zone *transition = static_cast<Zone *>(bond->GetNode());
		const BoundingSphere *sphere = transition->GetBoundingSphere();
		if ((transition->GetTraversalMark() != 0) || (!sphere))
		{
			continue;
		}

		// Comparing squares avoids a square root. Radii 2 and 3 give a reach of 5, so centers 4
		// apart overlap (25 > 16), while centers exactly 5 apart do not.
		float reach = radius + sphere->radius;
		if (reach * reach > SquaredMagnitude(center - sphere->center))
		{
			AddEffectBond(transition);
			BondAffectedZones(transition, center, radius);
		}
	}
}

EffectObject *Effect::GetEffectObject(uint32 type) const
{
	Object *object = Node::GetObject();
	if ((!object) || (object->GetObjectType() != kObjectEffect))
	{
		return (nullptr);
	}

	// The cast relies on the object type test above; only then can the effect type be read to tell
	// the kinds apart.
	EffectObject *effectObject = static_cast<EffectObject *>(object);
	return ((effectObject->GetEffectType() == type) ? effectObject : nullptr);
}

void Effect::Move(void)
{
}

void Effect::Render(const FrustumCamera *, BorrowedList<Renderable> *renderList)
{
	// The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, which is
	// above the count. An effect with such an index is simply not filed.
	if ((uint32) renderListIndex < (uint32) kEffectListCount)
	{
		renderList[renderListIndex].Append(&effectRenderable);
	}
}

EffectObject::EffectObject(uint32 type) : Object(kObjectEffect)
{
	effectType = type;
}

Object *EffectObject::Replicate(void) const
{
	return (nullptr);
}

void EffectObject::PackType(Packer& data) const
{
	Object::PackType(data);
	data << effectType;
}

// Writes not even a terminator, which matches Unpack reading nothing from version 19 on.
void EffectObject::Pack(Packer&, uint32) const
{
}

void EffectObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	if (data.GetVersion() < kEffectChunkVersion)
	{
		// The old list has to be walked to its end so that the cursor stands on the data after it.
		ChunkSkipper skipper;
		UnpackChunkList(&skipper, &ChunkSkipper::Skip, data, unpackFlags);
	}
}

int32 EffectObject::GetCategoryCount(void) const
{
	return (1);
}

Type EffectObject::GetCategoryType(int32 index, const char **title) const
{
	// The title is left unset for any index but 0, so callers must not read it after a zero
	// return.
	if (index != 0)
	{
		return (0);
	}

	*title = InterfaceMgr::GetEngineString(StringID(effectType));
	return (effectType);
}

const char *EffectObject::GetSettingTitle(uint32 category, uint32 group, uint32 identifier)
{
	return (InterfaceMgr::GetEngineString(StringID(category, group, identifier)));
}

HeadingSetting *EffectObject::NewHeadingSetting(uint32 category, uint32 group)
{
	return (new HeadingSetting(group, InterfaceMgr::GetEngineString(StringID(category, group))));
}

ColorSetting *EffectObject::NewColorSetting(uint32 category, uint32 group, const ColorRGBA& color, uint32 pickerFlags)
{
	// The identifier and type must stay those that TakeColorSetting tests, or the edited color
	// would never be taken back.
	return (new ColorSetting('COLR', color, GetSettingTitle(category, group, 'COLR'), GetSettingTitle(category, group, 'CPCK'), pickerFlags));
}

ResourceSetting *EffectObject::NewTextureSetting(uint32 category, uint32 group, const char *name, uint32 pickerKey)
{
	// TakeTextureSetting recognizes this setting by 'TNAM'; the picker key affects only the
	// picker's title.
	return (new ResourceSetting('TNAM', name, GetSettingTitle(category, group, 'TNAM'), GetSettingTitle(category, group, pickerKey), &TextureResource::descriptor));
}

TextSetting *EffectObject::NewFloatSetting(uint32 category, uint32 group, uint32 identifier, float value)
{
	return (new TextSetting(identifier, value, GetSettingTitle(category, group, identifier)));
}

float EffectObject::GetFloatSetting(const Setting *setting, float value)
{
	if (setting->GetSettingType() != 'TEXT')
	{
		return (value);
	}

	// The cast to TextSetting is valid only because other setting types returned above.
	return (Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText()));
}

bool EffectObject::TakeColorSetting(const Setting *setting, ColorRGBA *color)
{
	// The identifier says which setting it is and the type makes the cast below valid, so both
	// must match. On false the caller's color is untouched.
	if ((setting->GetSettingIdentifier() != 'COLR') || (setting->GetSettingType() != 'COLR'))
	{
		return (false);
	}

	*color = static_cast<const ColorSetting *>(setting)->GetColor();
	return (true);
}

bool EffectObject::TakeTextureSetting(const Setting *setting, char *name)
{
	if ((setting->GetSettingIdentifier() != 'TNAM') || (setting->GetSettingType() != 'RSRC'))
	{
		return (false);
	}

	CopyEffectTextureName(name, static_cast<const ResourceSetting *>(setting)->GetResourceName());
	return (true);
}

EffectRegistration::EffectRegistration(uint32 type, const char *name) : Registration<Effect, EffectRegistration>(type)
{
	// Only the pointer is kept, so the string must outlive the registration.
	registrationName = name;
}

EffectRegistration::~EffectRegistration()
{
}

void Kz::CopyEffectTextureName(char *name, const char *text)
{
	// A null text gives an empty name, so the field always ends up holding a string.
	if (!text)
	{
		name[0] = 0;
		return;
	}

	Text::CopyText(text, name, kMaxAttributeTextureNameLength);
}

void Kz::ReadEffectTextureName(Unpacker& data, char *name)
{
	// The string is read into a local buffer first, so a failed read leaves the caller's name as
	// it was.
	char text[kMaxAttributeTextureNameLength + 1];
	data.ReadString(text, kMaxAttributeTextureNameLength);
	if (data.GetResult() == kEngineOkay)
	{
		Text::CopyText(text, name, kMaxAttributeTextureNameLength);
	}
}
