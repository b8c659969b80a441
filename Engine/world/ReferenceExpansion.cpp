#include "core/Engine.h"
#include "core/ResourceTypes.h"
#include "world/Marker.h"
#include "world/NodeTree.h"
#include "world/Portal.h"
#include "world/World.h"
#include "world/Zone.h"

using namespace Kz;

namespace
{
	bool IsReferenceMarker(const Node *node)
	{
		return ((node->GetNodeType() == kNodeMarker) && (static_cast<const Marker *>(node)->GetMarkerType() == kMarkerReference));
	}

	// Refuses a reference that the content around it already expands (so expanding it would never end) or that
	// nests too deep.
	EngineResult CheckReference(const ReferenceMarker *marker, const World *world)
	{
		const char *name = marker->GetWorldName();
		if (Text::CompareTextCaseless(name, world->GetWorldName()))
		{
			return (kWorldReferenceCycle);
		}

		int32 depth = 0;
		for (const Node *node = marker->GetSuperNode(); node; node = node->GetSuperNode())
		{
			if (IsReferenceMarker(node))
			{
				if (Text::CompareTextCaseless(name, static_cast<const ReferenceMarker *>(node)->GetWorldName()))
				{
					return (kWorldReferenceCycle);
				}

				depth++;
			}
		}

		return ((depth >= kMaxReferenceDepth) ? kWorldReferenceDepth : kEngineOkay);
	}

	void ReportRefusal(const ReferenceMarker *marker, EngineResult result)
	{
		const char *reason = "Referenced world not expanded, references nest too deep: ";
		if (result == kWorldReferenceCycle)
		{
			reason = "Referenced world not expanded, it encloses itself: ";
		}
		else if (result == kWorldReferenceSize)
		{
			reason = "Referenced world not expanded, the world's references would hold too many nodes: ";
		}

		String<Marker::kMaxMarkerNameLength + 96> text(reason);
		text += marker->GetWorldName();
		Engine::Report(text, kReportLog | kReportError | kReportPlainText);
	}

	// The nodes below the root that a clone of it copies (or, for unpacked content, that it holds).
	int32 CountContentNodes(const Node *root)
	{
		int32 count = 0;
		for (const Node *node = root->GetFirstSubnode(); node;)
		{
			if (node->GetNodeFlags() & Node::kNodeCloneInhibit)
			{
				node = root->GetNextLevelNode(node);
				continue;
			}

			count++;
			node = root->GetNextNode(node);
		}

		return (count);
	}

	bool ContentFits(const World *world, int32 count)
	{
		return (count <= kMaxReferencedNodeCount - world->GetReferencedNodeCount());
	}

	// The direct portals of the subtree that lead into the zone, in pre-order, leaving out the subtrees that a
	// clone leaves out, so that a clone's portals pair with the source's one by one.
	void CollectPortals(Node *root, Array<Portal *> *portal)
	{
		for (Node *node = root; node;)
		{
			if ((node != root) && (node->GetNodeFlags() & Node::kNodeCloneInhibit))
			{
				node = root->GetNextLevelNode(node);
				continue;
			}

			if ((node->GetNodeType() == kNodePortal) && (static_cast<Portal *>(node)->GetPortalType() == kPortalDirect))
			{
				Portal *p = static_cast<Portal *>(node);
				portal->SetElementCount(portal->GetElementCount() + 1, &p);
			}

			node = root->GetNextNode(node);
		}
	}
}

ReferencedWorld::ReferencedWorld(const char *name) : worldName(name)
{
}

ReferencedWorld::~ReferencedWorld()
{
	// The links belong to the markers.
	markerList.RemoveAll();
}

EngineResult ReferenceMarker::Expand(World *world, uint32 unpackFlags)
{
	if ((expandedFlag) || (worldName[0] == 0))
	{
		return (kEngineOkay);
	}

	EngineResult result = CheckReference(this, world);
	if (result != kEngineOkay)
	{
		ReportRefusal(this, result);
		return (result);
	}

	Map<ReferencedWorld> *map = world->GetReferencedWorldMap();
	ReferencedWorld *record = map->Find(TextKey(worldName));
	ReferenceMarker *source = ((record) && (!record->GetMarkerList()->Empty())) ? static_cast<ReferenceMarker *>(record->GetMarkerList()->First()->GetMarker()) : nullptr;

	Node *content = nullptr;
	Array<Portal *> sourcePortal;
	int32 contentCount = 0;
	if (source)
	{
		// Counted before the copy is made: the copy itself is what must not grow without bound.
		contentCount = CountContentNodes(source);
		if (!ContentFits(world, contentCount))
		{
			ReportRefusal(this, kWorldReferenceSize);
			return (kWorldReferenceSize);
		}

		// Portals of the source that lead out of it, into the zone that holds it, lose their target in a
		// clone; they are found by their place in the source and led into this marker's zone instead.
		CollectPortals(source, &sourcePortal);
		content = source->Clone();
		if (!content)
		{
			return (kEngineOkay);
		}
	}
	else
	{
		WorldResource *resource = WorldResource::Get(worldName);
		if (!resource)
		{
			return (kEngineOkay);
		}

		content = Node::UnpackTree(resource->GetData(), resource->GetSize(), unpackFlags | kPackSelected, &result);
		resource->Release();
		if (!content)
		{
			return (result);
		}

		contentCount = CountContentNodes(content);
		if (!ContentFits(world, contentCount))
		{
			delete content;
			ReportRefusal(this, kWorldReferenceSize);
			return (kWorldReferenceSize);
		}

		if (!record)
		{
			record = new ReferencedWorld(worldName);
			if (!record)
			{
				delete content;
				return (kEngineOkay);
			}

			map->Insert(record);
		}
	}

	record->GetMarkerList()->Append(&worldLink);
	expandedFlag = true;
	world->AdjustReferencedNodeCount(contentCount);

	Zone *zone = GetOwningZone();
	if (source)
	{
		Array<Portal *> clonePortal;
		CollectPortals(content, &clonePortal);
		const Zone *sourceZone = source->GetOwningZone();
		int32 count = (clonePortal.GetElementCount() == sourcePortal.GetElementCount()) ? clonePortal.GetElementCount() : 0;
		for (int32 i = 0; i < count; i++)
		{
			if (static_cast<Portal **>(sourcePortal)[i]->GetConnectedZone() == sourceZone)
			{
				static_cast<Portal **>(clonePortal)[i]->SetConnectedZone(zone);
			}
		}
	}

	while (Node *node = content->GetFirstSubnode())
	{
		AppendSubnode(node);
	}

	// A portal that led into the referenced world's root leads into the zone that holds the marker.
	for (Node *node = GetFirstSubnode(); node; node = GetNextNode(node))
	{
		if ((node->GetNodeType() == kNodePortal) && (static_cast<Portal *>(node)->GetPortalType() == kPortalDirect))
		{
			Portal *portal = static_cast<Portal *>(node);
			if (static_cast<Node *>(portal->GetConnectedZone()) == content)
			{
				portal->SetConnectedZone(zone);
			}
		}
	}

	delete content;
	return (kEngineOkay);
}

EngineResult ReferenceMarker::Expand(void)
{
	World *world = GetWorld();
	if (!world)
	{
		return (kEngineOkay);
	}

	// What arrives is placed and bounded before it is prepared, as a world prepares its tree.
	Node *last = GetLastSubnode();
	EngineResult result = Expand(world, 0);
	Node *first = (last) ? last->Next() : GetFirstSubnode();
	for (Node *node = first; node; node = node->Next())
	{
		node->Invalidate();
	}

	UpdateTransforms();
	for (Node *node = first; node; node = node->Next())
	{
		node->Preprocess();
	}

	Update();
	return (result);
}

void ReferenceMarker::Collapse(void)
{
	if (!expandedFlag)
	{
		return;
	}

	expandedFlag = false;
	worldLink.Detach();

	// What the marker held no longer counts against its world's bound.
	World *world = GetWorld();
	if (world)
	{
		world->AdjustReferencedNodeCount(-CountContentNodes(this));
	}

	PurgeSubnodes();
}

EngineResult World::ExpandReferencedWorlds(uint32 unpackFlags)
{
	EngineResult first = kEngineOkay;
	for (Node *node = rootNode; node; node = rootNode->GetNextNode(node))
	{
		if (IsReferenceMarker(node))
		{
			EngineResult result = static_cast<ReferenceMarker *>(node)->Expand(this, unpackFlags);
			if (first == kEngineOkay)
			{
				first = result;
			}
		}
	}

	return (first);
}
