#pragma once

#include "core/Packing.h"

#include "core/Heap.h"
#include "world/Link.h"

namespace Kz
{
	class Bond;
	class Node;
	class Zone;

	// A named, typed link that a node owns and that points at another node: a light names its shadow space
	// through 'SHAD', a portal its destination zone through 'ZONE'. The owner keeps it in its connector list
	// and finds it by key.
	class Connector : public Link, public ListElement<Connector>
	{
		public:

			// Runs after every change of the target, also when the target dies; the target is already reset then.
			typedef void ChangeProc(Connector *connector, void *cookie);

			enum : uint32
			{
				// The connector is a member of its node kind, built by the kind's constructor and packed with it.
				kConnectorMember	= 1
			};

			enum : uint32
			{
				// As a required node type or subtype: a target of any type or subtype.
				kAnyType			= ~0U
			};

		private:

			ChangeProc		*changeProc;
			void			*changeCookie;

			uint32			connectorKey;
			uint32			requiredType;
			uint32			requiredSubtype;
			uint32			connectorFlags;

		public:

			// Any subtype, no flags; linked to the target when one is given.
			Connector(uint32 key, uint32 type, LinkTarget *target = nullptr);

			// No target. Node kinds build their own connectors this way, with kConnectorMember.
			Connector(uint32 key, uint32 type, uint32 subtype, uint32 flags);

			// The same key, required type, subtype and flags; no target and no callback.
			Connector(const Connector& connector);

			// Changes the target; the callback runs unless the target stays the same.
			Connector& operator =(LinkTarget *target);

			// The link's reset, as operator =.
			void SetTarget(LinkTarget *target) override;

			uint32 GetConnectorKey(void) const
			{
				return (connectorKey);
			}

			uint32 GetRequiredNodeType(void) const
			{
				return (requiredType);
			}

			uint32 GetRequiredSubtype(void) const
			{
				return (requiredSubtype);
			}

			uint32 GetConnectorFlags(void) const
			{
				return (connectorFlags);
			}

			void SetChangeProc(ChangeProc *proc, void *cookie = nullptr)
			{
				changeProc = proc;
				changeCookie = cookie;
			}

			// Neighbours in the owner's connector list.
			Connector *Previous(void) const
			{
				return (ListElement<Connector>::Previous());
			}

			Connector *Next(void) const
			{
				return (ListElement<Connector>::Next());
			}

			List<Connector> *GetOwningList(void) const
			{
				return (ListElement<Connector>::GetOwningList());
			}

			// The node link fix-up of a connector read from a file (the cookie): it takes the node only when the
			// node has the connector's required node type (or any type is allowed), so that nothing reads one
			// kind's data from another.
			static void LinkRequiredNode(Node *node, void *cookie);

			// A chunk naming the target by its node index; nothing when the target is not among the nodes written.
			void PackLinkChunk(Packer& data, uint32 chunkType) const;

			// Reads such a chunk's index; the target is set through LinkRequiredNode once the tree is read.
			void UnpackLinkChunk(Unpacker& data);
	};

	// The node's side of a bond: its element in the node's bond list.
	class BondReference : public ListElement<BondReference>
	{
		friend class Bond;

		private:

			Node		*bondNode;

			explicit BondReference(Node *node)
			{
				bondNode = node;
			}

		public:

			Node *GetNode(void) const
			{
				return (bondNode);
			}

			Bond *GetBond(void);
	};

	// Ties a node to a zone it overlaps. A zone keeps it in one of its bond lists and the node in its own;
	// deleting it, from either list, takes it out of both.
	class Bond : public ListElement<Bond>, public BondReference, public Memory<Bond>
	{
		private:

			Zone		*bondZone;

		public:

			// Joins the node's bond list; the caller appends the bond to the zone's list.
			Bond(Node *node, Zone *zone, List<BondReference> *nodeBondList);

			Zone *GetZone(void) const
			{
				return (bondZone);
			}

			// Neighbours in the zone's list.
			Bond *Previous(void) const
			{
				return (ListElement<Bond>::Previous());
			}

			Bond *Next(void) const
			{
				return (ListElement<Bond>::Next());
			}
	};

	inline Bond *BondReference::GetBond(void)
	{
		return (static_cast<Bond *>(this));
	}
}
