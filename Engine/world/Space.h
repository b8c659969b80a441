#pragma once

#include "core/Heap.h"
#include "core/Text.h"
#include "core/Vector.h"
#include "world/Object.h"
#include "world/Volume.h"
#include "world/Zone.h"

namespace Kz
{
	class SoundRoom;
	class Texture;

	enum : uint32
	{
		kObjectSpace		= 'SPAC',
		kNodeSpace			= 'SPAC'
	};

	// Space types, the subtype after 'SPAC' in both the node and its object.
	enum : uint32
	{
		kSpaceFog			= 'FOG ',
		kSpaceShadow		= 'SHAD',
		kSpaceAmbient		= 'AMBT',
		kSpaceAcoustics		= 'ACST'
	};

	enum : uint32
	{
		kFogFunctionConstant	= 'CNST',
		kFogFunctionLinear		= 'LINR'
	};

	// Fog flags.
	enum : uint32
	{
		// The fog adds no occlusion region to the camera region.
		kFogOcclusionInhibit	= 1 << 0,
		// Cameras collide with the fog plane.
		kFogCameraBarrier		= 1 << 1
	};

	// Fog exclusion bits: the render passes drawn without the fog, matched against the kind of camera region.
	enum : uint32
	{
		kFogExcludeDirect		= 1 << 0,
		kFogExcludeReflection	= 1 << 1,
		kFogExcludeRefraction	= 1 << 2,
		kFogExcludeCamera		= 1 << 3
	};

	// Ambient space flags.
	enum : uint32
	{
		kAmbientSpaceGenerate	= 1 << 0
	};

	// The shared data of a space node: the region's size, held in a volume the kind embeds, and the kind's
	// parameters. Packed as the size floats without a chunk header, then the kind's chunk list.
	class SpaceObject : public Object
	{
		private:

			Volume		*spaceVolume;
			uint32		spaceType;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			// The volume is a member of the kind, which outlives every use the base makes of it.
			SpaceObject(uint32 type, Volume *volume);

			// The chunks of the kind, without the terminator; the base closes the list.
			virtual void PackSpaceChunks(Packer& data, uint32 packFlags) const;

			// True when the kind read the chunk; others are skipped by size.
			virtual bool UnpackSpaceChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

			// Settings of the kind: the category is the space type, and none are shown when the caller's flags
			// have kConfigureMultiple unless the kind says otherwise.
			virtual int32 GetSpaceSettingCount(uint32 flags) const;
			virtual Setting *GetSpaceSetting(int32 index, uint32 flags) const;
			virtual void SetSpaceSetting(const Setting *setting);

		public:

			uint32 GetSpaceType(void) const
			{
				return (spaceType);
			}

			const Volume *GetSpaceVolume(void) const
			{
				return (spaceVolume);
			}

			// Two floats for a fog rectangle, three for the boxes of the other kinds.
			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			// In object space.
			void CalculateBoundingSphere(BoundingSphere *sphere) const
			{
				spaceVolume->CalculateBoundingSphere(sphere);
			}

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetCategoryCount(void) const override;
			Type GetCategoryType(int32 index, const char **title) const override;
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;

			// A new default object of the space type at the cursor, which stays there; null for a type that
			// names no kind. Object::Construct calls it with the cursor moved past kObjectSpace.
			static SpaceObject *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	// Fog fills the negative side of its node's z = 0 plane; the rectangle, from the node's origin along its x
	// and y axes, is the fog surface that visibility tests see.
	class FogSpaceObject final : public SpaceObject, public MainMemory
	{
		private:

			PlateVolume		plateVolume;

			uint32			fogFlags;
			ColorRGBA		fogColor;
			float			fogDensity;
			uint32			fogFunction;
			uint32			exclusionMask;

			FogSpaceObject(const FogSpaceObject& fogSpace);

		protected:

			void PackSpaceChunks(Packer& data, uint32 packFlags) const override;
			bool UnpackSpaceChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags) override;

			int32 GetSpaceSettingCount(uint32 flags) const override;
			Setting *GetSpaceSetting(int32 index, uint32 flags) const override;
			void SetSpaceSetting(const Setting *setting) override;

		public:

			// For unpacking: an empty rectangle, and the fog of the sized form until the data says otherwise.
			FogSpaceObject();
			explicit FogSpaceObject(const Vector2D& size);

			const Vector2D& GetPlateSize(void) const
			{
				return (plateVolume.GetPlateSize());
			}

			uint32 GetFogFlags(void) const
			{
				return (fogFlags);
			}

			void SetFogFlags(uint32 flags)
			{
				fogFlags = flags;
			}

			const ColorRGBA& GetFogColor(void) const
			{
				return (fogColor);
			}

			void SetFogColor(const ColorRGBA& color)
			{
				fogColor = color;
			}

			float GetFogDensity(void) const
			{
				return (fogDensity);
			}

			void SetFogDensity(float density)
			{
				fogDensity = density;
			}

			// kFogFunctionLinear, or any other value for constant fog.
			uint32 GetFogFunction(void) const
			{
				return (fogFunction);
			}

			void SetFogFunction(uint32 function)
			{
				fogFunction = function;
			}

			uint32 GetExclusionMask(void) const
			{
				return (exclusionMask);
			}

			void SetExclusionMask(uint32 mask)
			{
				exclusionMask = mask;
			}

			// The depth into the fog beyond which nothing shows through: ln(256 - 224 m) / density, with m the
			// largest of the colour's red, green and blue.
			float GetOpaqueDistance(void) const;

			Object *Replicate(void) const override;
	};

	// The box that bounds the shadows of the depth lights connected to it.
	class ShadowSpaceObject final : public SpaceObject, public MainMemory
	{
		private:

			BoxVolume		boxVolume;

			ShadowSpaceObject(const ShadowSpaceObject& shadowSpace);

		public:

			ShadowSpaceObject();
			explicit ShadowSpaceObject(const Vector3D& size);

			const Vector3D& GetBoxSize(void) const
			{
				return (boxVolume.GetBoxSize());
			}

			Object *Replicate(void) const override;
	};

	// The box whose ambient map lights the geometry of the zones connected to it. The map is the texture
	// resource named by the object; its two textures are held with a reference each.
	class AmbientSpaceObject final : public SpaceObject, public MainMemory
	{
		public:

			static constexpr int32 kMaxAmbientMapNameLength = 95;
			static constexpr int32 kMinAmbientTextureSize = 2;
			static constexpr int32 kMaxAmbientTextureSize = 128;
			static constexpr float kMinAmbientRadius = 0.5F;

		private:

			BoxVolume		boxVolume;

			uint32			ambientFlags;
			float			ambientRadius;
			float			ambientExponent;
			int32			textureWidth;
			int32			textureHeight;
			int32			textureDepth;

			Texture								*ambientTexture[2];
			String<kMaxAmbientMapNameLength>	ambientMapName;

			AmbientSpaceObject(const AmbientSpaceObject& ambientSpace);

		protected:

			void PackSpaceChunks(Packer& data, uint32 packFlags) const override;
			bool UnpackSpaceChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags) override;

			int32 GetSpaceSettingCount(uint32 flags) const override;
			Setting *GetSpaceSetting(int32 index, uint32 flags) const override;
			void SetSpaceSetting(const Setting *setting) override;

		public:

			AmbientSpaceObject();
			AmbientSpaceObject(const Vector3D& size, int32 width, int32 height, int32 depth, const char *name);
			~AmbientSpaceObject() override;

			const Vector3D& GetBoxSize(void) const
			{
				return (boxVolume.GetBoxSize());
			}

			uint32 GetAmbientFlags(void) const
			{
				return (ambientFlags);
			}

			void SetAmbientFlags(uint32 flags)
			{
				ambientFlags = flags;
			}

			float GetAmbientRadius(void) const
			{
				return (ambientRadius);
			}

			void SetAmbientRadius(float radius)
			{
				ambientRadius = radius;
			}

			float GetAmbientExponent(void) const
			{
				return (ambientExponent);
			}

			void SetAmbientExponent(float exponent)
			{
				ambientExponent = exponent;
			}

			int32 GetTextureWidth(void) const
			{
				return (textureWidth);
			}

			int32 GetTextureHeight(void) const
			{
				return (textureHeight);
			}

			int32 GetTextureDepth(void) const
			{
				return (textureDepth);
			}

			void SetTextureSize(int32 width, int32 height, int32 depth)
			{
				textureWidth = width;
				textureHeight = height;
				textureDepth = depth;
			}

			// Texture 0 or 1 of the map, or null when neither the map nor the stand-in could be had.
			Texture *GetAmbientTexture(int32 index) const
			{
				return (ambientTexture[index & 1]);
			}

			const char *GetAmbientMapName(void) const
			{
				return (ambientMapName);
			}

			// Takes the name and loads textures 0 and 1 of the map, each replaced by "Kz/missing" when it cannot
			// be loaded, then lets go of the textures held before. False, with nothing changed, for a name that
			// is not a valid resource name (one that could leave the resource folders, or is too long).
			bool SetAmbientMap(const char *name);

			Object *Replicate(void) const override;
	};

	// The box of a reverb room; the zones connected to its node give the room to the sounds heard in them.
	class AcousticsSpaceObject final : public SpaceObject, public MainMemory
	{
		private:

			BoxVolume		boxVolume;

			float			reflectionVolume;
			float			reflectionHFRatio;
			float			reverbDecayTime;		// milliseconds
			float			absorptionFactor;

			AcousticsSpaceObject(const AcousticsSpaceObject& acousticsSpace);

		protected:

			void PackSpaceChunks(Packer& data, uint32 packFlags) const override;
			bool UnpackSpaceChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags) override;

			int32 GetSpaceSettingCount(uint32 flags) const override;
			Setting *GetSpaceSetting(int32 index, uint32 flags) const override;
			void SetSpaceSetting(const Setting *setting) override;

		public:

			AcousticsSpaceObject();
			explicit AcousticsSpaceObject(const Vector3D& size);

			const Vector3D& GetBoxSize(void) const
			{
				return (boxVolume.GetBoxSize());
			}

			float GetReflectionVolume(void) const
			{
				return (reflectionVolume);
			}

			void SetReflectionVolume(float volume)
			{
				reflectionVolume = volume;
			}

			float GetReflectionHFRatio(void) const
			{
				return (reflectionHFRatio);
			}

			void SetReflectionHFRatio(float ratio)
			{
				reflectionHFRatio = ratio;
			}

			float GetReverbDecayTime(void) const
			{
				return (reverbDecayTime);
			}

			void SetReverbDecayTime(float time)
			{
				reverbDecayTime = time;
			}

			float GetAbsorptionFactor(void) const
			{
				return (absorptionFactor);
			}

			void SetAbsorptionFactor(float factor)
			{
				absorptionFactor = factor;
			}

			Object *Replicate(void) const override;
	};

	// A node that marks a region of its zone with an environmental property, given by its space object of the
	// same space type. The space type follows the node type in the packed type data.
	class Space : public Node
	{
		private:

			uint32		spaceType;

		protected:

			explicit Space(uint32 type);
			Space(const Space& space);

			// Gives the node a new object of its kind; without memory the node has none.
			void AttachNewObject(SpaceObject *object);

		public:

			uint32 GetSpaceType(void) const
			{
				return (spaceType);
			}

			// The space object when the node has one of its own space type; null without an object, or when the
			// data paired the node with an object of another kind.
			SpaceObject *GetObject(void) const;

			void PackType(Packer& data) const override;

			// The object's volume; false without an object.
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;

			// An empty space of the kind whose space type is at the cursor, which stays there; null for a type
			// that names no kind. Node::Create calls it with the cursor moved past kNodeSpace.
			static Space *Construct(Unpacker& data, uint32 unpackFlags = 0);

			// The node as a space of the type, or null when it is another node or space kind.
			static Space *GetSpace(Node *node, uint32 type);
	};

	class FogSpace final : public Space
	{
		private:

			ZoneLink<FogSpace>		zoneLink;
			Point3D					worldCorner[4];

			FogSpace(const FogSpace& fogSpace);

			void InitializeFogSpace(void);

		public:

			FogSpace();
			explicit FogSpace(const Vector2D& size);

			ZoneLink<FogSpace> *GetZoneLink(void)
			{
				return (&zoneLink);
			}

			// The fog rectangle in world space, counterclockwise from the node's origin.
			const Point3D *GetWorldCornerArray(void) const
			{
				return (worldCorner);
			}

			Node *Replicate(void) const override;

			// Tests the fog rectangle against regions and occluders, in the SIMD forms when the engine has them.
			void Preprocess(void) override;

			void CalculatePostTransform1(void) override;

			// Joins the zone's fog-space list.
			void EnterZone(Zone *zone) override;

			// Leaves the zone's fog-space list, then the tree.
			void Detach(void) override;
	};

	class ShadowSpace final : public Space
	{
		private:

			ShadowSpace(const ShadowSpace& shadowSpace);

		public:

			ShadowSpace();
			explicit ShadowSpace(const Vector3D& size);

			Node *Replicate(void) const override;
	};

	class AmbientSpace final : public Space
	{
		private:

			AmbientSpace(const AmbientSpace& ambientSpace);

		public:

			AmbientSpace();
			AmbientSpace(const Vector3D& size, int32 width, int32 height, int32 depth, const char *name);

			Node *Replicate(void) const override;

			// Becomes the ambient space of the zone.
			void EnterZone(Zone *zone) override;
	};

	class AcousticsSpace final : public Space
	{
		private:

			SoundRoom		*soundRoom;

			AcousticsSpace(const AcousticsSpace& acousticsSpace);

		public:

			AcousticsSpace();
			explicit AcousticsSpace(const Vector3D& size);
			~AcousticsSpace() override;

			// Null until the node is prepared outside the editor.
			SoundRoom *GetSoundRoom(void) const
			{
				return (soundRoom);
			}

			// The copy has no room of its own until it is prepared.
			Node *Replicate(void) const override;

			// Makes the room, or refreshes it from the object; a node being edited makes none.
			void Preprocess(void) override;

			// Becomes the acoustics space of the zone.
			void EnterZone(Zone *zone) override;
	};
}
