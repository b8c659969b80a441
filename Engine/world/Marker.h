#pragma once

#include "core/Text.h"
#include "world/Node.h"
#include "world/Path.h"

namespace Kz
{
	enum : uint32
	{
		kNodeMarker			= 'MARK'
	};

	enum : uint32
	{
		kMarkerConnection	= 'CONN',
		kMarkerCube			= 'CUBE',
		kMarkerLocator		= 'LOCA',
		kMarkerPath			= 'PATH',
		kMarkerReference	= 'RFER',
		kMarkerSector		= 'SECT'
	};

	enum : uint32
	{
		kCubeFilter			= 0x01
	};

	class LocatorRegistration;
	class Marker;
	class World;

	// A marker's place in a list of markers that do not belong to the list: the marker list of the zone it last
	// entered, or the list of reference markers expanded from one referenced world. The marker leaves the list
	// when it dies.
	class MarkerLink : public ListElement<MarkerLink>
	{
		private:

			Marker		*linkMarker;

		public:

			explicit MarkerLink(Marker *marker)
			{
				linkMarker = marker;
			}

			Marker *GetMarker(void) const
			{
				return (linkMarker);
			}
	};

	// A node that marks a place and orientation without drawing anything. Its marker type selects the kind,
	// and follows the node type in the packed type data. A marker has no bounding sphere of its own.
	class Marker : public Node
	{
		public:

			// The longest texture or world name a marker holds.
			static constexpr int32 kMaxMarkerNameLength = 95;

		private:

			MarkerLink		zoneLink;
			Type			markerType;

		protected:

			explicit Marker(Type type);
			Marker(const Marker& marker);

		public:

			Type GetMarkerType(void) const
			{
				return (markerType);
			}

			MarkerLink *GetZoneLink(void)
			{
				return (&zoneLink);
			}

			void PackType(Packer& data) const override;

			// Joins the zone's marker list, leaving the list of the zone it entered before.
			void EnterZone(Zone *zone) override;

			// The kinds with settings add one category after the node's, named by the marker type.
			int32 GetCategoryCount(void) const override;
			Type GetCategoryType(int32 index, const char **title) const override;

			// An empty marker of the kind whose marker type is at the cursor, which stays there; null for a marker
			// type that names no kind.
			static Marker *Construct(Unpacker& data, uint32 unpackFlags);
	};

	// A plain named place.
	class ConnectionMarker final : public Marker
	{
		private:

			ConnectionMarker(const ConnectionMarker& marker) = default;

		public:

			ConnectionMarker();

			Node *Replicate(void) const override;
	};

	// A place of a locator type the application defines.
	class LocatorMarker final : public Marker
	{
		private:

			uint32		locatorType;

			LocatorMarker(const LocatorMarker& marker) = default;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			explicit LocatorMarker(uint32 type = 0);

			uint32 GetLocatorType(void) const
			{
				return (locatorType);
			}

			void SetLocatorType(uint32 type)
			{
				locatorType = type;
			}

			Node *Replicate(void) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;

			// The registered locator types, each entered once; the map only borrows the registrations.
			static Map<LocatorRegistration> *GetRegistrationMap(void);
	};

	// The name of an application's locator type, entered in the locator registration map while it lives. The
	// name is not copied.
	class LocatorRegistration : public MapElement<LocatorRegistration>
	{
		private:

			uint32			locatorType;
			const char		*locatorName;

		public:

			typedef uint32 KeyType;

			LocatorRegistration(uint32 type, const char *name);

			LocatorRegistration(const LocatorRegistration&) = delete;
			LocatorRegistration& operator =(const LocatorRegistration&) = delete;

			KeyType GetKey(void) const
			{
				return (locatorType);
			}

			uint32 GetLocatorType(void) const
			{
				return (locatorType);
			}

			const char *GetLocatorName(void) const
			{
				return (locatorName);
			}
	};

	// The centre and range of a sector.
	class SectorMarker final : public Marker
	{
		private:

			float		sectorRange;

			SectorMarker(const SectorMarker& marker) = default;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			explicit SectorMarker(float range = 0.0F);

			float GetSectorRange(void) const
			{
				return (sectorRange);
			}

			void SetSectorRange(float range)
			{
				sectorRange = range;
			}

			Node *Replicate(void) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	// A place where the application captures a cube texture. The engine only keeps the capture settings.
	class CubeMarker final : public Marker
	{
		public:

			static constexpr int32 kMinCubeSize = 16;
			static constexpr int32 kMaxCubeSize = 1024;

		private:

			uint32								cubeFlags;
			int32								cubeSize;
			uint32								textureFormat;
			String<kMaxMarkerNameLength>		textureName;

			CubeMarker(const CubeMarker& marker) = default;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			CubeMarker();

			// The texture format is 'RGBA' or 'INTS'; the size a power of two from 16 to 1024.
			CubeMarker(const char *name, uint32 format, int32 size);

			uint32 GetCubeFlags(void) const
			{
				return (cubeFlags);
			}

			void SetCubeFlags(uint32 flags)
			{
				cubeFlags = flags;
			}

			int32 GetCubeSize(void) const
			{
				return (cubeSize);
			}

			void SetCubeSize(int32 size)
			{
				cubeSize = size;
			}

			uint32 GetTextureFormat(void) const
			{
				return (textureFormat);
			}

			void SetTextureFormat(uint32 format)
			{
				textureFormat = format;
			}

			const char *GetTextureName(void) const
			{
				return (textureName);
			}

			void SetTextureName(const char *name)
			{
				textureName = name;
			}

			Node *Replicate(void) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	// A place where another world is expanded. The world name comes from files and panels, so every name a
	// reference marker takes is empty or passes the resource-name check before anything could load it.
	class ReferenceMarker final : public Marker
	{
		private:

			MarkerLink							worldLink;
			bool								expandedFlag;
			String<kMaxMarkerNameLength>		worldName;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			ReferenceMarker();

			// The name must pass the resource-name check.
			explicit ReferenceMarker(const char *name);

			// Copies the expanded flag, so that references inside copied content are not expanded again; the copy
			// is in no referenced world's list.
			ReferenceMarker(const ReferenceMarker& marker);

			bool Expanded(void) const
			{
				return (expandedFlag);
			}

			// Expands the named world in place under this marker, in the given world: the world is read once per
			// world that refers to it, and cloned from the first marker that expanded it for later references.
			// The content's nodes are not persistent, so they are never saved with the world. A marker expanded
			// already, or whose world cannot be found, is left as it is. A world that encloses itself, directly
			// or through others, gives kWorldReferenceCycle, and nesting deeper than kMaxReferenceDepth
			// kWorldReferenceDepth; both are reported and leave the marker unexpanded.
			EngineResult Expand(World *world, uint32 unpackFlags);

			// As above in the marker's own world, then preprocesses what arrived.
			EngineResult Expand(void);

			// Deletes the expanded content and makes the marker unexpanded again.
			void Collapse(void);

			MarkerLink *GetWorldLink(void)
			{
				return (&worldLink);
			}

			const char *GetWorldName(void) const
			{
				return (worldName);
			}

			// False, keeping the name it had, for a name that is neither empty nor a valid resource name.
			bool SetWorldName(const char *name);

			Node *Replicate(void) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	// A world that reference markers of one world expanded, with those markers in the order they were expanded:
	// the first is the source from which the later ones are cloned. The markers' links are borrowed.
	class ReferencedWorld : public MapElement<ReferencedWorld>, public MainMemory
	{
		private:

			String<Marker::kMaxMarkerNameLength>	worldName;
			List<MarkerLink>						markerList;

		public:

			typedef TextKey KeyType;

			explicit ReferencedWorld(const char *name);
			~ReferencedWorld();

			ReferencedWorld(const ReferencedWorld&) = delete;
			ReferencedWorld& operator =(const ReferencedWorld&) = delete;

			KeyType GetKey(void) const
			{
				return (static_cast<const char *>(worldName));
			}

			const char *GetWorldName(void) const
			{
				return (worldName);
			}

			List<MarkerLink> *GetMarkerList(void)
			{
				return (&markerList);
			}
	};

	// A marker that carries a path. It owns the path.
	class PathMarker final : public Marker
	{
		private:

			Path		markerPath;

			PathMarker(const PathMarker& marker) = default;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			PathMarker();
			explicit PathMarker(const Vector3D& normal);

			Path *GetPath(void)
			{
				return (&markerPath);
			}

			const Path *GetPath(void) const
			{
				return (&markerPath);
			}

			// A copy with its own copy of the path.
			Node *Replicate(void) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};
}
