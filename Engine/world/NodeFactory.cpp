#include "effects/Effect.h"
#include "effects/Emitter.h"
#include "world/Bone.h"
#include "world/Camera.h"
#include "world/Light.h"
#include "world/Marker.h"
#include "world/Model.h"
#include "world/Node.h"
#include "world/Portal.h"
#include "world/Skybox.h"
#include "world/Source.h"
#include "world/Space.h"
#include "world/Trigger.h"
#include "geometry/Geometry.h"
#include "geometry/VoxelBlock.h"
#include "controllers/Joint.h"
#include "controllers/Physics.h"
#include "controllers/Shape.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"

using namespace Kz;

namespace
{
	typedef Node *NodeConstructProc(Unpacker& data, uint32 unpackFlags);

	// A node kind the engine builds itself. For a kind with a subtype the cursor is moved past the type first,
	// and the kind's factory reads the subtype there without moving it, returning null for subtypes it lacks.
	struct NodeKind
	{
		Type				nodeType;
		bool				subtype;
		NodeConstructProc	*construct;
	};

	Node *ConstructPlainNode(Unpacker&, uint32)
	{
		return (new Node);
	}

	Node *ConstructCamera(Unpacker& data, uint32 unpackFlags)
	{
		return (Camera::Construct(data, unpackFlags));
	}

	Node *ConstructLight(Unpacker& data, uint32 unpackFlags)
	{
		return (Light::Construct(data, unpackFlags));
	}

	Node *ConstructMarker(Unpacker& data, uint32 unpackFlags)
	{
		return (Marker::Construct(data, unpackFlags));
	}

	Node *ConstructModel(Unpacker&, uint32)
	{
		return (new Model);
	}

	Node *ConstructBone(Unpacker&, uint32)
	{
		return (new Bone);
	}

	Node *ConstructZone(Unpacker& data, uint32 unpackFlags)
	{
		return (Zone::Construct(data, unpackFlags));
	}

	Node *ConstructPortal(Unpacker& data, uint32 unpackFlags)
	{
		return (Portal::Construct(data, unpackFlags));
	}

	Node *ConstructSpace(Unpacker& data, uint32 unpackFlags)
	{
		return (Space::Construct(data, unpackFlags));
	}

	Node *ConstructSource(Unpacker& data, uint32 unpackFlags)
	{
		return (Source::Construct(data, unpackFlags));
	}

	Node *ConstructTrigger(Unpacker& data, uint32 unpackFlags)
	{
		return (Trigger::Construct(data, unpackFlags));
	}

	Node *ConstructGeometry(Unpacker& data, uint32 unpackFlags)
	{
		return (Geometry::Construct(data, unpackFlags));
	}

	Node *ConstructBlock(Unpacker&, uint32)
	{
		return (new Block);
	}

	Node *ConstructPhysicsNode(Unpacker&, uint32)
	{
		return (new PhysicsNode);
	}

	Node *ConstructJoint(Unpacker& data, uint32 unpackFlags)
	{
		return (Joint::Construct(data, unpackFlags));
	}

	Node *ConstructShape(Unpacker& data, uint32 unpackFlags)
	{
		return (Shape::Construct(data, unpackFlags));
	}

	Node *ConstructEffect(Unpacker& data, uint32 unpackFlags)
	{
		return (Effect::Construct(data, unpackFlags));
	}

	Node *ConstructEmitter(Unpacker& data, uint32 unpackFlags)
	{
		return (Emitter::Construct(data, unpackFlags));
	}

	Node *ConstructSkybox(Unpacker&, uint32)
	{
		return (new Skybox);
	}

	// Each node kind adds its entry here; codes missing from the table go to the application's constructors.
	const NodeKind kNodeKindTable[] =
	{
		{0, false, &ConstructPlainNode},
		{kNodeCamera, true, &ConstructCamera},
		{kNodeLight, true, &ConstructLight},
		{kNodeMarker, true, &ConstructMarker},
		{kNodeZone, true, &ConstructZone},
		{kNodePortal, true, &ConstructPortal},
		{kNodeGeometry, true, &ConstructGeometry},
		{kNodeBlock, false, &ConstructBlock},
		{kNodePhysics, false, &ConstructPhysicsNode},
		{kNodeJoint, true, &ConstructJoint},
		{kNodeShape, true, &ConstructShape},
		{kNodeSpace, true, &ConstructSpace},
		{kNodeTrigger, true, &ConstructTrigger},
		{kNodeEffect, true, &ConstructEffect},
		{kNodeEmitter, true, &ConstructEmitter},
		{kNodeSource, true, &ConstructSource},
		{kNodeSkybox, false, &ConstructSkybox},
		{kNodeModel, false, &ConstructModel},
		{kNodeBone, false, &ConstructBone},
		{kNodeEntity, false, &ConstructModel}
	};

	// A connector of a copy waiting for its target: the target's position in the copy table.
	struct ConnectorFixup
	{
		Connector	*connector;
		int32		targetIndex;
	};

	// Member connectors are group 1, the others group 0.
	int32 ConnectorGroup(const Connector *connector)
	{
		return ((connector->GetConnectorFlags() & Connector::kConnectorMember) ? 1 : 0);
	}

	// Whether the sphere reaches the bounds; a node without bounds is reached by nothing.
	bool SphereReachesBounds(const BoundingSphere *bounds, const Point3D& center, float radius)
	{
		if (!bounds)
		{
			return (false);
		}

		float reach = bounds->radius + radius;
		return (reach * reach > SquaredMagnitude(bounds->center - center));
	}

	// The geometry's object finds the sphere, given in world space, wholly outside its shape. A geometry without
	// an object has no shape to answer for.
	bool SphereExteriorToGeometry(const Geometry *geometry, const Point3D& center, float radius)
	{
		const GeometryObject *object = geometry->GetGeometryObject();
		return ((object) && (object->ExteriorSphere(geometry->GetInverseWorldTransform() * center, radius)));
	}

	// Both forms of the geometry enumeration; with a clip geometry, every node whose bounds lie outside its
	// shape is left out with its subtree.
	bool EnumerateGeometryTree(Node *node, const Geometry *clipGeometry, const Point3D& center, float radius, GeometryEnumerationProc *proc, void *cookie)
	{
		const BoundingSphere *bounds = node->GetBoundingSphere();
		if (!bounds)
		{
			return (true);
		}

		if ((clipGeometry) && (SphereExteriorToGeometry(clipGeometry, bounds->center, bounds->radius)))
		{
			return (true);
		}

		if (!SphereReachesBounds(bounds, center, radius))
		{
			return (true);
		}

		if (node->GetNodeType() == kNodeGeometry)
		{
			Geometry *geometry = static_cast<Geometry *>(node);
			if ((geometry->GetGeometryObject()) && (!SphereExteriorToGeometry(geometry, center, radius)) && (!(*proc)(geometry, center, radius, cookie)))
			{
				return (false);
			}
		}

		Node *subnode = node->GetFirstSubnode();
		while (subnode)
		{
			// Taken before the call, as the node walk does.
			Node *next = subnode->Next();
			if (!EnumerateGeometryTree(subnode, clipGeometry, center, radius, proc, cookie))
			{
				return (false);
			}

			subnode = next;
		}

		return (true);
	}

	// The node itself and every node between it and root have to be copied, or the node has no copy.
	bool ClonedWith(const Node *node, const Node *root)
	{
		for (; node != root; node = node->GetSuperNode())
		{
			if ((!node) || (node->GetNodeFlags() & Node::kNodeCloneInhibit))
			{
				return (false);
			}
		}

		return (true);
	}

	const Type kNodeFlagSettings[7][2] =
	{
		{'DSBL', Node::kNodeDisabled},
		{'ANIM', Node::kNodeAnimateInhibit},
		{'CTRG', Node::kNodeControllerDistanceTest},
		{'CTVS', Node::kNodeControllerVisibleTest},
		{'SALL', Node::kNodeShadowAnyDistance},
		{'FNVP', Node::kNodeApplicationFlag},
		{'EXRP', Node::kNodeRenderExclude}
	};

	constexpr int32 kNodeNameSettingLength = 127;
}

namespace Kz
{
	// The copies of a clone by node index, and the copied connectors whose targets are copied too.
	struct NodeCloneFixups
	{
		Array<Node *>			copyTable;
		Array<ConnectorFixup>	connectorArray;
		bool					failed;

		explicit NodeCloneFixups(int32 nodeCount) : copyTable(nodeCount), connectorArray(16)
		{
			Node *none = nullptr;
			failed = !copyTable.SetElementCount(nodeCount, &none);
		}
	};
}

Node *Node::Create(Unpacker& data, uint32 unpackFlags)
{
	Type type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	// Plain nodes are most of a world: they are made without the search and the call through the table.
	if (type == 0)
	{
		return (new Node);
	}

	for (const NodeKind& kind : kNodeKindTable)
	{
		if (kind.nodeType == type)
		{
			if (kind.subtype)
			{
				data.Skip(4);
			}

			return ((*kind.construct)(data, unpackFlags));
		}
	}

	return (Constructable<Node>::Construct(data, unpackFlags));
}

Node *Node::Clone(void) const
{
	if (nodeFlags & kNodeCloneInhibit)
	{
		return (nullptr);
	}

	// Number the nodes that will be copied, in the order the copy visits them.
	int32 count = 1;
	bool connected = !connectorList.Empty();
	nodeIndex = 0;

	const Node *node = GetNextNode(this);
	while (node)
	{
		if (node->nodeFlags & kNodeCloneInhibit)
		{
			node = GetNextLevelNode(node);
			continue;
		}

		node->nodeIndex = count++;
		connected |= !node->connectorList.Empty();
		node = GetNextNode(node);
	}

	if (!connected)
	{
		return (CloneSubtree(this, nullptr));
	}

	NodeCloneFixups fixups(count);
	if (fixups.failed)
	{
		return (nullptr);
	}

	Node *copy = CloneSubtree(this, &fixups);
	if ((copy) && (fixups.failed))
	{
		delete copy;
		return (nullptr);
	}

	const ConnectorFixup *fixup = fixups.connectorArray;
	for (int32 a = 0; a < fixups.connectorArray.GetElementCount(); a++)
	{
		*fixup[a].connector = fixups.copyTable[fixup[a].targetIndex];
	}

	return (copy);
}

Node *Node::CloneSubtree(const Node *root, NodeCloneFixups *fixups) const
{
	Node *copy = Replicate();
	if (!copy)
	{
		return (nullptr);
	}

	if (fixups)
	{
		fixups->copyTable[nodeIndex] = copy;

		// The kind's constructor builds the copy's member connectors, and the node copies the others in list
		// order, so each group keeps its order though the two may be interleaved differently.
		Connector *copyConnector[2] = {copy->connectorList.First(), copy->connectorList.First()};
		for (const Connector *connector = connectorList.First(); connector; connector = connector->Next())
		{
			int32 group = ConnectorGroup(connector);
			Connector *&cursor = copyConnector[group];
			while ((cursor) && (ConnectorGroup(cursor) != group))
			{
				cursor = cursor->Next();
			}

			if (!cursor)
			{
				continue;
			}

			Connector *copied = cursor;
			cursor = cursor->Next();

			const Node *target = static_cast<const Node *>(connector->GetTarget());
			if ((!target) || (!ClonedWith(target, root)))
			{
				continue;
			}

			int32 count = fixups->connectorArray.GetElementCount();
			ConnectorFixup fixup = {copied, target->nodeIndex};
			if (!fixups->connectorArray.SetElementCount(count + 1, &fixup))
			{
				fixups->failed = true;
			}
		}
	}

	for (const Node *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		if (!(subnode->nodeFlags & kNodeCloneInhibit))
		{
			Node *subcopy = subnode->CloneSubtree(root, fixups);
			if (subcopy)
			{
				copy->AppendSubnode(subcopy);
			}
		}
	}

	return (copy);
}

EnumerationResult Node::EnumerateNodes(Type type, const Point3D& center, float radius, NodeEnumerationProc *proc, void *cookie)
{
	if (!SphereReachesBounds(worldBoundingSphere, center, radius))
	{
		return (kEnumerateContinue);
	}

	if (nodeType == type)
	{
		EnumerationResult result = (*proc)(this, center, radius, cookie);
		if (result != kEnumerateContinue)
		{
			return (result);
		}
	}

	Node *subnode = GetFirstSubnode();
	while (subnode)
	{
		// Taken before the call: a procedure may delete the node it is given when it returns 0 or 1.
		Node *next = subnode->Next();
		if (subnode->EnumerateNodes(type, center, radius, proc, cookie) == kEnumerateTerminate)
		{
			return (kEnumerateTerminate);
		}

		subnode = next;
	}

	return (kEnumerateContinue);
}

bool Node::EnumerateGeometries(const Point3D& center, float radius, GeometryEnumerationProc *proc, void *cookie)
{
	return (EnumerateGeometryTree(this, nullptr, center, radius, proc, cookie));
}

bool Node::EnumerateGeometries(const Geometry *geometry, const Point3D& center, float radius, GeometryEnumerationProc *proc, void *cookie)
{
	return (EnumerateGeometryTree(this, geometry, center, radius, proc, cookie));
}

int32 Node::GetCategoryCount(void) const
{
	return ((GetSuperNode()) ? 1 : 0);
}

Type Node::GetCategoryType(int32 index, const char **title) const
{
	if (index != 0)
	{
		return (0);
	}

	*title = InterfaceMgr::GetEngineString(StringID('NODE'));
	return ('NODE');
}

int32 Node::GetCategorySettingCount(Type category) const
{
	return ((category == 'NODE') ? 9 : 0);
}

Setting *Node::GetCategorySetting(Type category, int32 index, uint32) const
{
	if (category != 'NODE')
	{
		return (nullptr);
	}

	if (index == 0)
	{
		return (new HeadingSetting('NODE', InterfaceMgr::GetEngineString(StringID('NODE', 'NODE'))));
	}

	if (index == 1)
	{
		return (new TextSetting('NAME', GetNodeName(), InterfaceMgr::GetEngineString(StringID('NODE', 'NODE', 'NAME')), kNodeNameSettingLength));
	}

	if ((index >= 2) && (index < 9))
	{
		const Type *flagSetting = kNodeFlagSettings[index - 2];
		return (new BooleanSetting(flagSetting[0], (nodeFlags & flagSetting[1]) != 0, InterfaceMgr::GetEngineString(StringID('NODE', 'NODE', flagSetting[0]))));
	}

	return (nullptr);
}

void Node::SetCategorySetting(Type category, const Setting *setting)
{
	if (category != 'NODE')
	{
		return;
	}

	Type identifier = setting->GetSettingIdentifier();
	if ((identifier == 'NAME') && (setting->GetSettingType() == 'TEXT'))
	{
		const char *name = static_cast<const TextSetting *>(setting)->GetText();
		if (name[0] != 0)
		{
			SetNodeName(name);
		}
		else
		{
			delete propertyMap.Find(Type('NAME'));
		}

		return;
	}

	if (setting->GetSettingType() != 'BOOL')
	{
		return;
	}

	for (const Type *flagSetting : kNodeFlagSettings)
	{
		if (flagSetting[0] == identifier)
		{
			if (static_cast<const BooleanSetting *>(setting)->GetBooleanValue())
			{
				nodeFlags |= flagSetting[1];
			}
			else
			{
				nodeFlags &= ~flagSetting[1];
			}

			return;
		}
	}
}
