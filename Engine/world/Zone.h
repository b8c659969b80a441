#pragma once

#include "graphics/Renderable.h"
#include "world/Node.h"
#include "world/ZoneObject.h"

namespace Kz
{
	class AmbientSpace;
	class CameraRegion;
	class Effect;
	class FogSpace;
	class Trigger;
	class LightRegion;
	class MarkerLink;
	class Portal;

	enum : uint32
	{
		kNodeZone			= 'ZONE'
	};

	// Keys of the zone's built-in connectors, in the order they stand in its connector list.
	enum : uint32
	{
		kZoneConnectorAcoustics		= 'ACST',
		kZoneConnectorAmbient		= 'AMBT',
		kZoneConnectorFog			= 'FOG ',
		kZoneConnectorPhysics		= 'PHYS'
	};

	// Ambient modes of a zone's ambient environment.
	enum : int32
	{
		kAmbientColor			= 0,		// ambient colour A alone
		kAmbientTransition		= 1,		// blended from colour A to colour B across the two transition portals
		kAmbientSpace			= 2			// the ambient space connected to the zone
	};

	// A zone's place in the subzone list of its super zone. The list only borrows it: the zone owns it, and it
	// leaves the list when the zone is detached or dies.
	template <class type> class ZoneLink : public ListElement<ZoneLink<type>>
	{
		private:

			type		*linkNode;

		public:

			explicit ZoneLink(type *node)
			{
				linkNode = node;
			}

			type *GetNode(void) const
			{
				return (linkNode);
			}
	};

	// A node that partitions the world: everything below it, down to the next zones, lies in it. Its object
	// gives its shape, its ambient colour and its flags; the zone type follows the node type in the packed
	// type data and tells the five kinds apart. A zone keeps lists of the nodes of some kinds that entered it,
	// so that the world's passes can walk zones instead of the whole tree, and connectors to the acoustics,
	// ambient, fog and physics nodes that serve it.
	class Zone : public Node
	{
		private:

			ZoneLink<Zone>				zoneLink;
			uint32						zoneType;
			uint32						traversalMark;

			Connector					acousticsConnector;
			Connector					ambientConnector;
			Connector					fogConnector;
			Connector					physicsConnector;

			AmbientEnvironment			ambientEnvironment;
			Zone						*resolvedZone;

			List<Bond>					transitionBondList;
			List<Bond>					geometryBondList;
			List<Bond>					remotePortalBondList;
			List<Bond>					effectBondList;

			List<ZoneLink<Zone>>		subzoneList;
			List<ZoneLink<Portal>>		portalList;
			List<ZoneLink<Portal>>		occlusionPortalList;
			List<ZoneLink<FogSpace>>	fogSpaceList;
			List<ZoneLink<Trigger>>		triggerList;
			List<MarkerLink>			markerList;
			List<ZoneLink<LightRegion>>	lightRegionList;
			List<ZoneLink<Effect>>		movingEffectList[2];
			List<ZoneLink<CameraRegion>>	regionList;

			void InitializeZone(void);

			// Whether the zone's transition bonds hold one whose node is this zone.
			bool FindTransitionBond(const Zone *zone) const;

			// The built-in connectors by their place in the connector list, 0 to 3.
			Connector *GetBuiltInConnector(int32 index);
			const Connector *GetBuiltInConnector(int32 index) const;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			explicit Zone(uint32 type);
			Zone(const Zone& zone);

		public:

			~Zone() override;

			uint32 GetZoneType(void) const
			{
				return (zoneType);
			}

			// The zone object when the node has one of its own zone type; null without an object, or when the
			// data paired the node with an object of another kind.
			ZoneObject *GetObject(void) const;

			uint32 GetTraversalMark(void) const
			{
				return (traversalMark);
			}

			void SetTraversalMark(uint32 mark)
			{
				traversalMark = mark;
			}

			ZoneLink<Zone> *GetZoneLink(void)
			{
				return (&zoneLink);
			}

			// What the geometry of the zone renders with: filled by Preprocess and ProcessTransitions.
			const AmbientEnvironment *GetAmbientEnvironment(void) const
			{
				return (&ambientEnvironment);
			}

			// This zone, or for a transition zone that leads into its owning zone, the owning zone.
			Zone *GetResolvedZone(void) const
			{
				return (resolvedZone);
			}

			// Bonds to the transition zones whose direct portals lead into this zone.
			List<Bond> *GetTransitionBondList(void)
			{
				return (&transitionBondList);
			}

			// Bonds to nodes of other zones whose volume still reaches into this zone.
			List<Bond> *GetGeometryBondList(void)
			{
				return (&geometryBondList);
			}

			// Bonds to the remote portals that this zone's connectors name: the traversal treats them as portals
			// of this zone.
			List<Bond> *GetRemotePortalBondList(void)
			{
				return (&remotePortalBondList);
			}

			// Bonds to the effects that reach into this zone; the render traversal finds effects only through them.
			List<Bond> *GetEffectBondList(void)
			{
				return (&effectBondList);
			}

			// The effects in the zone that move each frame, in two lists of which the world's zone-effect parity
			// names the current one. The effects own their links.
			List<ZoneLink<Effect>> *GetMovingEffectList(int32 parity)
			{
				return (&movingEffectList[parity]);
			}

			List<ZoneLink<Zone>> *GetSubzoneList(void)
			{
				return (&subzoneList);
			}

			// The portals of the zone other than occlusion portals.
			List<ZoneLink<Portal>> *GetPortalList(void)
			{
				return (&portalList);
			}

			List<ZoneLink<Portal>> *GetOcclusionPortalList(void)
			{
				return (&occlusionPortalList);
			}

			// The fog spaces that entered the zone.
			List<ZoneLink<FogSpace>> *GetFogSpaceList(void)
			{
				return (&fogSpaceList);
			}

			// The triggers in the zone that wait to be hit; an active trigger is in the world's lists instead.
			List<ZoneLink<Trigger>> *GetTriggerList(void)
			{
				return (&triggerList);
			}

			List<MarkerLink> *GetMarkerList(void)
			{
				return (&markerList);
			}

			// The regions of the lights that reach into the zone. The lights own them; a region leaves the list
			// when it dies.
			List<ZoneLink<LightRegion>> *GetLightRegionList(void)
			{
				return (&lightRegionList);
			}

			// The camera regions the current frame's views built in the zone, in the order they were built. The
			// views own them; a region leaves the list when it dies.
			List<ZoneLink<CameraRegion>> *GetRegionList(void)
			{
				return (&regionList);
			}

			// Makes every light that reaches into the zone build its regions again at the next update: what
			// blocks or opens the zone's portals calls it.
			void InvalidateLightRegions(void) const;

			// Leaves the subzone list of the super zone, then the tree.
			void Detach(void) override;

			// The node type, then the zone type.
			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// Takes the ambient space from the ambient connector, prepares the subtree and then the transitions
			// (which set the ambient colours), and bonds the remote portals that the connectors name.
			void Preprocess(void) override;

			// Joins the super zone's subzone list.
			void EnterZone(Zone *zone) override;

			// Connects the ambient space node (null to disconnect) and points the ambient environment at its object
			// and world transform. The ambient mode stays as it is.
			void SetAmbientSpaceConnector(AmbientSpace *space);

			// Drops the bonds that this zone left in its neighbours and puts its own ambient colour back; then, for
			// a transition zone, bonds it anew to the zones its direct portals lead into and takes their colours
			// and the portals into its ambient environment. An ambient space keeps its mode whatever the portals.
			void ProcessTransitions(void);

			// An empty zone of the kind whose zone type is at the cursor, which stays there; null for a zone type
			// that names no kind, for data that ends before it, or when memory runs out.
			static Zone *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	// The zone that contains everything, normally the root of a world. It may hold one more object of any kind
	// for the application, which it packs with itself.
	class InfiniteZone final : public Zone
	{
		private:

			Object		*auxiliaryObject;

			InfiniteZone(const InfiniteZone& zone);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			// Without an object: it comes from the file or from SetObject.
			InfiniteZone();
			~InfiniteZone() override;

			Object *GetAuxiliaryObject(void) const
			{
				return (auxiliaryObject);
			}

			// Holds a reference on the new object and releases the old one.
			void SetAuxiliaryObject(Object *object);

			// The copy shares the auxiliary object.
			Node *Replicate(void) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			void GetLinkObjects(List<Object> *linkList) const override;
	};

	// A box zone. Its world-space centre and half axes are kept for the visibility test.
	class BoxZone final : public Zone
	{
		private:

			Point3D		worldCenter;
			Vector3D	worldAxis[3];

			BoxZone(const BoxZone& zone);

		public:

			// Without an object, for the node factory.
			BoxZone();
			explicit BoxZone(const Vector3D& size);

			const Point3D& GetWorldCenter(void) const
			{
				return (worldCenter);
			}

			const Vector3D *GetWorldAxisArray(void) const
			{
				return (worldAxis);
			}

			Node *Replicate(void) const override;
			void Preprocess(void) override;
			void CalculatePostTransform1(void) override;
	};

	// An elliptic cylinder zone, tested as the round cylinder of its larger radius from its base to its top.
	class CylinderZone final : public Zone
	{
		private:

			Point3D		worldTopCenter;
			float		worldRadius;

			CylinderZone(const CylinderZone& zone);

		public:

			CylinderZone();
			CylinderZone(const Vector2D& radii, float height);

			const Point3D& GetWorldTopCenter(void) const
			{
				return (worldTopCenter);
			}

			float GetWorldRadius(void) const
			{
				return (worldRadius);
			}

			Node *Replicate(void) const override;
			void Preprocess(void) override;
			void CalculatePostTransform1(void) override;
	};

	// A dome zone, tested as the sphere of its largest semi-axis about its origin.
	class DomeZone final : public Zone
	{
		private:

			float		worldRadius;

			DomeZone(const DomeZone& zone);

		public:

			DomeZone();
			explicit DomeZone(const Vector3D& semiAxes);

			float GetWorldRadius(void) const
			{
				return (worldRadius);
			}

			Node *Replicate(void) const override;
			void Preprocess(void) override;
			void CalculatePostTransform1(void) override;
	};

	// A prism zone, tested as the box around its polygon from its base to its height. A polygon without vertices
	// is unbounded sideways, and such a zone is visible in every region.
	class PolygonZone final : public Zone
	{
		private:

			Point3D		worldCenter;
			Vector3D	worldAxis[3];
			bool		unboundedFlag;

			PolygonZone(const PolygonZone& zone);

		public:

			PolygonZone();
			PolygonZone(const Vector2D& size, float height);

			const Point3D& GetWorldCenter(void) const
			{
				return (worldCenter);
			}

			const Vector3D *GetWorldAxisArray(void) const
			{
				return (worldAxis);
			}

			bool Unbounded(void) const
			{
				return (unboundedFlag);
			}

			Node *Replicate(void) const override;
			void Preprocess(void) override;
			void CalculatePostTransform1(void) override;
	};
}
