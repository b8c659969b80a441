#pragma once

#include "graphics/Renderable.h"
#include "world/Node.h"
#include "world/Object.h"
#include "world/Registration.h"
#include "world/Zone.h"

namespace Kz
{
	class ColorSetting;
	class EffectObject;
	class FrustumCamera;
	class HeadingSetting;
	class MenuSetting;
	class ResourceSetting;
	class TextSetting;

	enum : uint32
	{
		kNodeEffect		= 'EFCT',
		kObjectEffect	= 'EFCT'
	};

	// Effect types of the engine's kinds.
	enum : uint32
	{
		kEffectBeam				= 'BEAM',
		kEffectBolt				= 'BOLT',
		kEffectFire				= 'FIRE',
		kEffectFlare			= 'FLAR',
		kEffectMarking			= 'MARK',
		kEffectPanel			= 'PANL',
		kEffectParticleSystem	= 'PART',
		kEffectQuad				= 'QUAD',
		kEffectShell			= 'SHEL',
		kEffectTube				= 'TUBE'
	};

	// Effect flags; the bits above 0 belong to the kinds.
	enum : uint32
	{
		// Bonded to its owning zone only, however far its sphere reaches.
		kEffectConfined			= 1 << 0
	};

	// The render lists of a view that an effect chooses from by its list index.
	enum : int32
	{
		kEffectListLit,				// drawn in the ambient pass with the geometry, and lit by the light passes
		kEffectListLate,			// after the light passes
		kEffectListTransparent,		// sorted back to front, after the late lists
		kEffectListPreLight,		// after the ambient pass, before the light passes
		kEffectListDistortion,		// in the distortion pass
		kEffectListLate2,
		kEffectListLate3,
		kEffectListCount
	};

	// A scene node that draws something other than ordinary geometry through one renderable of its own. It sits
	// on its zone's moving-effect list, so that the world moves it once a frame, and it is bonded to every zone
	// its bounding sphere reaches, so that the render traversal asks it to render when one of them is seen.
	class Effect : public Node
	{
		private:

			Renderable				effectRenderable;
			ZoneLink<Effect>		zoneEffectLink;

			uint32					effectType;
			uint32					effectFlags;
			int32					renderListIndex;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

			static void ClearBondMarks(Effect *effect);

		protected:

			Effect(uint32 type, RenderType renderType, uint32 renderState);
			Effect(const Effect& effect);

			// Walks outward from the zone through enabled direct portals and transition bonds that the sphere
			// (world space) reaches, bonding the effect to each zone it enters; every zone is visited once.
			void BondAffectedZones(Zone *zone, const Point3D& center, float radius);

			// The node's object when it is an effect object of the effect type; null for a missing object or one
			// that the data paired with a node of another kind.
			EffectObject *GetEffectObject(uint32 type) const;

		public:

			~Effect() override;

			uint32 GetEffectType(void) const
			{
				return (effectType);
			}

			uint32 GetEffectFlags(void) const
			{
				return (effectFlags);
			}

			void SetEffectFlags(uint32 flags)
			{
				effectFlags = flags;
			}

			int32 GetRenderListIndex(void) const
			{
				return (renderListIndex);
			}

			void SetRenderListIndex(int32 index)
			{
				renderListIndex = index;
			}

			Renderable *GetRenderable(void)
			{
				return (&effectRenderable);
			}

			const Renderable *GetRenderable(void) const
			{
				return (&effectRenderable);
			}

			ZoneLink<Effect> *GetZoneEffectLink(void)
			{
				return (&zoneEffectLink);
			}

			// Leaves the tree, then the zone's moving-effect list.
			void Detach(void) override;

			// The node type, then the effect type.
			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// Bonds the effect to its owning zone and, unless confined, to the zones its sphere reaches.
			void CalculatePostBounding(void) override;

			// Joins the zone's current moving-effect list when the effect is in a world.
			void EnterZone(Zone *zone) override;

			// Bonds the effect to the zone unless one of its bonds names it already.
			void AddEffectBond(Zone *zone);

			// Called once a frame by the world. An effect may delete itself or change zone here.
			virtual void Move(void);

			// Files the effect's renderables into the view's render lists (an array of kEffectListCount); the
			// base files its renderable into the list its index names.
			virtual void Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList);

			// A default effect of the type, without its object; null for particle systems and unknown types.
			static Effect *New(uint32 type);

			// An empty effect of the type at the cursor. The cursor stays on the effect type, except for particle
			// systems, whose cursor moves on to the particle system type.
			static Effect *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	// The shared data of the effect kinds that keep their parameters apart from their nodes.
	class EffectObject : public Object, public MainMemory
	{
		private:

			uint32		effectType;

		protected:

			explicit EffectObject(uint32 type);

			// The settings that every kind builds the same way, titled from the engine strings of its type.
			static const char *GetSettingTitle(uint32 category, uint32 group, uint32 identifier);
			static HeadingSetting *NewHeadingSetting(uint32 category, uint32 group);
			static ColorSetting *NewColorSetting(uint32 category, uint32 group, const ColorRGBA& color, uint32 pickerFlags);
			static ResourceSetting *NewTextureSetting(uint32 category, uint32 group, const char *name, uint32 pickerKey = 'TPCK');
			static TextSetting *NewFloatSetting(uint32 category, uint32 group, uint32 identifier, float value);

			// The float of a text setting, or the value given when the setting is of another kind.
			static float GetFloatSetting(const Setting *setting, float value);

			// The 'COLR' and 'TNAM' settings that every kind offers: true when the setting was one of them and
			// its value was taken.
			static bool TakeColorSetting(const Setting *setting, ColorRGBA *color);
			static bool TakeTextureSetting(const Setting *setting, char *name);

		public:

			uint32 GetEffectType(void) const
			{
				return (effectType);
			}

			// Effect objects are shared, never copied.
			Object *Replicate(void) const override;

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;

			// Data of version 18 and below carries a chunk list more, which is skipped.
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// One category, the effect type, titled by the engine string of the type.
			int32 GetCategoryCount(void) const override;
			Type GetCategoryType(int32 index, const char **title) const override;

			// An empty object of the effect type at the cursor, which stays there; null for other types.
			static EffectObject *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	// The registration of an effect type that an application adds; the engine registers none.
	class EffectRegistration : public Registration<Effect, EffectRegistration>
	{
		private:

			const char		*registrationName;

		public:

			EffectRegistration(uint32 type, const char *name);
			virtual ~EffectRegistration();

			const char *GetRegistrationName(void) const
			{
				return (registrationName);
			}

			virtual Effect *Construct(void) const = 0;
	};

	// A copy of the texture name, cut to the longest resource name an effect keeps.
	void CopyEffectTextureName(char *name, const char *text);

	// Reads a packed texture name into a field of kMaxAttributeTextureNameLength + 1 bytes.
	void ReadEffectTextureName(Unpacker& data, char *name);

}
