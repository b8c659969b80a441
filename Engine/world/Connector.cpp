/*
 * Sets, packs and restores a node's links to other nodes, and enters bonds in node lists.
 * SetTarget and LinkRequiredNode both go through operator =, so the change callback also runs for
 * links restored from a file.
 */
#include "world/Connector.h"
#include "world/Node.h"

using namespace Kz;

Connector::Connector(uint32 key, uint32 type, LinkTarget *target) : Link(target)
{
	changeProc = nullptr;
	changeCookie = nullptr;
	connectorKey = key;
	requiredType = type;
	requiredSubtype = ~0U;
	connectorFlags = 0;
}

Connector::Connector(uint32 key, uint32 type, uint32 subtype, uint32 flags)
{
	changeProc = nullptr;
	changeCookie = nullptr;
	connectorKey = key;
	requiredType = type;
	requiredSubtype = subtype;
	connectorFlags = flags;
}

Connector::Connector(const Connector& connector) : Link(), ListElement<Connector>()
{
	changeProc = nullptr;
	changeCookie = nullptr;
	connectorKey = connector.connectorKey;
	requiredType = connector.requiredType;
	requiredSubtype = connector.requiredSubtype;
	connectorFlags = connector.connectorFlags;
}

Connector& Connector::operator =(LinkTarget *target)
{
	if (target != GetTarget())
	{
		// The qualified call matters: a plain SetTarget would reach the override below, which
		// calls this operator again without end.
		Link::SetTarget(target);
		if (changeProc)
		{
			(*changeProc)(this, changeCookie);
		}
	}

	return (*this);
}

void Connector::SetTarget(LinkTarget *target)
{
	*this = target;
}

void Connector::LinkRequiredNode(Node *node, void *cookie)
{
	Connector *connector = static_cast<Connector *>(cookie);
	// A null node or one of the wrong type leaves the present target in place.
	if ((node) && ((connector->requiredType == kAnyType) || (node->GetNodeType() == connector->requiredType)))
	{
		*connector = node;
	}
}

void Connector::PackLinkChunk(Packer& data, uint32 chunkType) const
{
	const Node *target = static_cast<const Node *>(GetTarget());
	if ((target) && (target->GetNodeIndex() >= 0))
	{
		// The 4 is the byte size of the index, read back as an int32.
		data << ChunkHeader{chunkType, 4} << target->GetNodeIndex();
	}
}

void Connector::UnpackLinkChunk(Unpacker& data)
{
	int32 index;
	data >> index;
	if (data.GetResult() == kEngineOkay)
	{
		// The connector itself is the cookie, so it must stay alive at this address until the
		// links are resolved.
		data.AddNodeLink(index, &LinkRequiredNode, this);
	}
}

Bond::Bond(Node *node, Zone *zone, List<BondReference> *nodeBondList) : BondReference(node)
{
	bondZone = zone;
	// A bond is an element of two lists; the cast picks the node's side.
	nodeBondList->Append(static_cast<BondReference *>(this));
}
