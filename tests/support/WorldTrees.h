#pragma once

#include "world/Zone.h"
#include "world/ZoneObject.h"

#include <cstring>

// Small pieces of world trees built in test code.
namespace KzTest
{
	// An infinite root zone with its object.
	inline Kz::InfiniteZone *NewRootZone(void)
	{
		Kz::InfiniteZone *root = new Kz::InfiniteZone;
		Kz::ZoneObject *object = new Kz::InfiniteZoneObject;
		root->SetObject(object);
		object->Release();
		return (root);
	}

	// The first node of the tree, in pre-order, with the name; null when none has it.
	inline Kz::Node *FindNamedNode(Kz::Node *root, const char *name)
	{
		for (Kz::Node *node = root; node; node = root->GetNextNode(node))
		{
			const char *n = node->GetNodeName();
			if ((n) && (strcmp(n, name) == 0))
			{
				return (node);
			}
		}

		return (nullptr);
	}

	// The node placed at the position.
	template <class type> type *Placed(type *node, const Kz::Point3D& position)
	{
		node->SetNodePosition(position);
		return (node);
	}
}
