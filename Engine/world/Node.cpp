#include "world/Node.h"
#include "controllers/Controller.h"
#include "world/Manipulator.h"
#include "world/Region.h"

using namespace Kz;

namespace
{
	// Zones are the node kind 'ZONE', and Node is their first and only base, so a zone node's address is
	// its zone's.
	Zone *ZoneOf(Node *node)
	{
		return (reinterpret_cast<Zone *>(node));
	}

	// While a node preprocesses or deletes its subnodes: that node, and the zone its subnodes lie in, so that
	// none of them walks up a deep tree to find its zone. Both run on the main thread.
	struct ZoneContext
	{
		const Node		*superNode = nullptr;
		Zone			*zone = nullptr;

		// The zone of a node whose super node is the context's, else null and the node looks it up.
		bool Find(const Node *node, Zone **zoneOut) const
		{
			const Node *super = node->GetSuperNode();
			if ((!super) || (super != superNode))
			{
				return (false);
			}

			*zoneOut = zone;
			return (true);
		}
	};

	ZoneContext preprocessContext;
	ZoneContext deletionContext;

	// Restores the context when the subnodes are done, whatever they did with it.
	class ZoneContextScope
	{
		private:

			ZoneContext		*context;
			ZoneContext		saved;

		public:

			ZoneContextScope(ZoneContext *c, const Node *superNode, Zone *zone) : context(c), saved(*c)
			{
				*context = ZoneContext{superNode, zone};
			}

			~ZoneContextScope()
			{
				*context = saved;
			}

			void Set(const Node *superNode, Zone *zone)
			{
				*context = ZoneContext{superNode, zone};
			}
	};

	// Walks the occluder chain; a node without bounds is never hidden.
	template <bool (Region::*occluded)(const Point3D&, float) const> bool SphereOccludedByAny(const BoundingSphere *sphere, const Region *occluder)
	{
		if (!sphere)
		{
			return (false);
		}

		for (; occluder; occluder = occluder->Next())
		{
			if ((occluder->*occluded)(sphere->center, sphere->radius))
			{
				return (true);
			}
		}

		return (false);
	}
}

void Transformable::SetWorldTransform(const Transform4D& transform)
{
	worldTransform = transform;
	inverseWorldTransform = Inverse(transform);
}

Node::Node(Type type)
{
	nodeType = type;
	nodeFlags = 0;
	InitializeNode();
}

Node::Node(TransformFollows)
{
	nodeType = 0;
	nodeFlags = 0;
	InitializeNode(false);
}

Node::Node(const Node& node) : Packable(), Configurable(), Tree<Node, UpdateTree>(), LinkTarget(node), Transformable(), MainMemory()
{
	nodeType = node.nodeType;
	nodeFlags = node.nodeFlags;
	InitializeNode();

	Object *sourceObject = node.object;
	if (sourceObject)
	{
		Object *copy = (nodeFlags & kNodeReplicateObject) ? sourceObject->Replicate() : nullptr;
		if (copy)
		{
			object = copy;
		}
		else
		{
			object = sourceObject;
			sourceObject->AddReference();
		}
	}

	if (node.controller)
	{
		SetController(node.controller->Replicate());
	}

	// Member connectors belong to the kind, whose own constructor builds them.
	for (const Connector *connector = node.connectorList.First(); connector; connector = connector->Next())
	{
		if (!(connector->GetConnectorFlags() & Connector::kConnectorMember))
		{
			connectorList.Append(new Connector(*connector));
		}
	}

	for (const Property *property = node.propertyMap.First(); property; property = property->Next())
	{
		Property *copy = property->Replicate();
		if ((copy) && (!propertyMap.Insert(copy)))
		{
			delete copy;
		}
	}

	for (int32 a = 0; a < 2; a++)
	{
		propertyObject[a] = node.propertyObject[a];
		if (propertyObject[a])
		{
			propertyObject[a]->AddReference();
		}
	}

	nodeTransform = node.nodeTransform;
}

void Node::InitializeNode(bool identityTransform)
{
	world = nullptr;
	manipulator = nullptr;
	controller = nullptr;
	object = nullptr;
	propertyObject[0] = nullptr;
	propertyObject[1] = nullptr;

	if (identityTransform)
	{
		nodeTransform.SetIdentity();
	}

	previousWorldTransform.SetIdentity();
	previousWorldTransform(3,3) = 0.0F;

	boundingSphere.Set(Point3D(0.0F, 0.0F, 0.0F), 0.0F);
	worldBoundingSphere = nullptr;

	// Copies start with the defaults too: a procedure of the original's kind may expect that kind, and a copy
	// made by a Replicate that its kind does not override is a plain node.
	SetVisibilityProc(nullptr);
	SetOcclusionProc(nullptr);

	nodeIndex = -1;
	objectIndex = -1;
}

void Node::SetVisibilityProc(NodeVisibilityProc *proc)
{
	if (!proc)
	{
		proc = (Region::SIMDEnabled()) ? &BoundingSphereVisibleSIMD : &BoundingSphereVisible;
	}

	visibilityProc = proc;
}

void Node::SetOcclusionProc(NodeOcclusionProc *proc)
{
	if (!proc)
	{
		proc = (Region::SIMDEnabled()) ? &BoundingSphereOccludedSIMD : &BoundingSphereOccluded;
	}

	occlusionProc = proc;
}

bool Node::BoundingSphereVisible(const Node *node, const Region *region)
{
	const BoundingSphere *sphere = node->worldBoundingSphere;
	return ((sphere) && (region->SphereVisible(sphere->center, sphere->radius)));
}

bool Node::BoundingSphereVisibleSIMD(const Node *node, const Region *region)
{
	const BoundingSphere *sphere = node->worldBoundingSphere;
	return ((sphere) && (region->SphereVisibleSIMD(sphere->center, sphere->radius)));
}

bool Node::BoundingSphereOccluded(const Node *node, const Region *occluder)
{
	return (SphereOccludedByAny<&Region::SphereOccluded>(node->worldBoundingSphere, occluder));
}

bool Node::BoundingSphereOccludedSIMD(const Node *node, const Region *occluder)
{
	return (SphereOccludedByAny<&Region::SphereOccludedSIMD>(node->worldBoundingSphere, occluder));
}

Node::~Node()
{
	// The subnodes go first, while this node is whole: each of them leaves its owning zone as it dies.
	DeleteSubnodes();

	Zone *zone = nullptr;
	if (!deletionContext.Find(this, &zone))
	{
		zone = GetOwningZone();
	}

	if (zone)
	{
		Node::ExitZone(zone);
	}

	for (int32 a = 1; a >= 0; a--)
	{
		if (propertyObject[a])
		{
			propertyObject[a]->Release();
		}
	}

	delete manipulator;

	if (controller)
	{
		controller->SetTargetNode(nullptr);
		delete controller;
	}

	if (object)
	{
		object->Release();
	}

	propertyMap.Purge();
	bondList.Purge();
	connectorList.Purge();
}

void Node::SetManipulator(Manipulator *newManipulator)
{
	if (newManipulator != manipulator)
	{
		delete manipulator;
		manipulator = newManipulator;
	}
}

void Node::SetController(Controller *newController)
{
	if (newController == controller)
	{
		return;
	}

	if (controller)
	{
		controller->SetTargetNode(nullptr);
	}

	controller = newController;
	if (newController)
	{
		newController->SetTargetNode(this);
	}
}

void Node::SetObject(Object *newObject)
{
	if (newObject == object)
	{
		return;
	}

	if (object)
	{
		object->Release();
	}

	if (newObject)
	{
		newObject->AddReference();
	}

	object = newObject;
}

Connector *Node::FindConnector(Type key) const
{
	for (Connector *connector = connectorList.First(); connector; connector = connector->Next())
	{
		if (connector->GetConnectorKey() == key)
		{
			return (connector);
		}
	}

	return (nullptr);
}

Node *Node::GetConnectedNode(Type key) const
{
	const Connector *connector = FindConnector(key);
	return ((connector) ? static_cast<Node *>(connector->GetTarget()) : nullptr);
}

bool Node::SetConnectedNode(Type key, Node *node)
{
	Connector *connector = FindConnector(key);
	if (!connector)
	{
		return (false);
	}

	*connector = node;
	return (true);
}

Bond *Node::FindBondReference(const Zone *zone) const
{
	for (BondReference *reference = bondList.First(); reference; reference = reference->Next())
	{
		Bond *bond = reference->GetBond();
		if (bond->GetZone() == zone)
		{
			return (bond);
		}
	}

	return (nullptr);
}

Property *Node::GetProperty(Type type) const
{
	Property *property = propertyMap.Find(type);
	for (int32 a = 0; (!property) && (a < 2); a++)
	{
		if (propertyObject[a])
		{
			property = propertyObject[a]->GetProperty(type);
		}
	}

	return (property);
}

void Node::AddPropertyObject(PropertyObject *newPropertyObject)
{
	if ((propertyObject[0] == newPropertyObject) || (propertyObject[1] == newPropertyObject))
	{
		return;
	}

	for (int32 a = 0; a < 2; a++)
	{
		if (!propertyObject[a])
		{
			propertyObject[a] = newPropertyObject;
			newPropertyObject->AddReference();
			return;
		}
	}
}

void Node::RemovePropertyObject(PropertyObject *oldPropertyObject)
{
	for (int32 a = 0; a < 2; a++)
	{
		if (propertyObject[a] == oldPropertyObject)
		{
			propertyObject[a] = nullptr;
			oldPropertyObject->Release();
			return;
		}
	}
}

const char *Node::GetNodeName(void) const
{
	const Property *property = GetProperty('NAME');
	return ((property) ? static_cast<const NameProperty *>(property)->GetNodeName() : nullptr);
}

Node *Node::FindSubnodeByName(const Node *root, const char *name)
{
	for (Node *node = root->GetFirstSubnode(); node; node = root->GetNextNode(node))
	{
		const char *nodeName = node->GetNodeName();
		if ((nodeName) && (Text::CompareText(nodeName, name)))
		{
			return (node);
		}
	}

	return (nullptr);
}

void Node::SetNodeName(const char *name)
{
	Property *property = propertyMap.Find(Type('NAME'));
	if (property)
	{
		static_cast<NameProperty *>(property)->SetNodeName(name);
		return;
	}

	NameProperty *nameProperty = new NameProperty(name);
	if (nameProperty)
	{
		propertyMap.Insert(nameProperty);
	}
}

void Node::DeleteSubnodes(void)
{
	if (!GetFirstSubnode())
	{
		return;
	}

	// Deepest first and in list order, without recursion however deep the tree: each node dies as a leaf,
	// told the zone of its super node, which changes only when a zone is left.
	Node *super = this;
	Zone *zone = (nodeType == 'ZONE') ? ZoneOf(this) : GetOwningZone();
	ZoneContextScope scope(&deletionContext, super, zone);
	for (;;)
	{
		Node *subnode = super->GetFirstSubnode();
		if (subnode)
		{
			if (subnode->GetFirstSubnode())
			{
				super = subnode;
				zone = (subnode->nodeType == 'ZONE') ? ZoneOf(subnode) : zone;
			}
			else
			{
				scope.Set(super, zone);
				delete subnode;
			}

			continue;
		}

		if (super == this)
		{
			break;
		}

		Node *emptied = super;
		super = emptied->GetSuperNode();
		if (emptied->nodeType == 'ZONE')
		{
			zone = (super->nodeType == 'ZONE') ? ZoneOf(super) : super->GetOwningZone();
		}

		scope.Set(super, zone);
		delete emptied;
	}
}

Zone *Node::GetOwningZone(void) const
{
	for (Node *node = GetSuperNode(); node; node = node->GetSuperNode())
	{
		if (node->nodeType == 'ZONE')
		{
			return (ZoneOf(node));
		}
	}

	return (nullptr);
}

void Node::Enable(void)
{
	for (Node *node = this; node; node = GetNextNode(node))
	{
		node->nodeFlags &= ~kNodeDisabled;
	}
}

void Node::Disable(void)
{
	for (Node *node = this; node; node = GetNextNode(node))
	{
		node->nodeFlags |= kNodeDisabled;
	}
}

void Node::StopMotion(void)
{
	for (Node *node = this; node; node = GetNextNode(node))
	{
		node->previousWorldTransform(3,3) = 0.0F;
		if (node->controller)
		{
			node->controller->StopMotion();
		}
	}
}

void Node::Detach(void)
{
	Zone *zone = GetOwningZone();
	if (zone)
	{
		ExitZone(zone);
	}

	bondList.Purge();
	world = nullptr;
	Tree<Node, UpdateTree>::Detach();
}

void Node::Invalidate(void)
{
	if (manipulator)
	{
		manipulator->Invalidate();
	}

	UpdateTree::Invalidate();
}

void Node::Update(void)
{
	RunUpdatePass(kUpdateTransform, &Node::CalculateWorldTransform);
	RunUpdatePass(kUpdatePostTransform1, &Node::CalculatePostTransform1);
	RunUpdatePass(kUpdatePostTransform2, &Node::CalculatePostTransform2);
	UpdateBoundingSphere();
	RunUpdatePass(kUpdatePostBounding, &Node::CalculatePostBounding);
}

void Node::UpdateTransforms(void)
{
	RunUpdatePass(kUpdateTransform, &Node::CalculateWorldTransform);
	RunUpdatePass(kUpdatePostTransform1, &Node::CalculatePostTransform1);
	UpdateBoundingSphere();
}

void Node::RunUpdatePass(uint32 bit, void (Node::*calculate)(void))
{
	// Pre-order without recursion: a node's own calculation when its pending flags have the bit, and its
	// subnodes only when its subtree flags have it.
	Node *node = this;
	do
	{
		if (node->pendingUpdateFlags & bit)
		{
			node->pendingUpdateFlags &= ~bit;
			if (node != this)
			{
				// A calculation may move its node elsewhere in the tree (a model entering another zone). Then
				// its own subtree is finished at once and the walk goes on from where the node was, so that
				// the nodes between its old and its new place are not passed over.
				Node *super = node->GetSuperNode();
				Node *next = node->Next();
				(node->*calculate)();
				if (node->GetSuperNode() != super)
				{
					node->RunSubtreePass(bit, calculate);
					node = (next) ? next : GetNextLevelNode(super);
					continue;
				}
			}
			else
			{
				(node->*calculate)();
			}
		}

		if (node->subtreeUpdateFlags & bit)
		{
			node->subtreeUpdateFlags &= ~bit;
			node = GetNextNode(node);
		}
		else
		{
			node = GetNextLevelNode(node);
		}
	} while (node);
}

void Node::RunSubtreePass(uint32 bit, void (Node::*calculate)(void))
{
	if (subtreeUpdateFlags & bit)
	{
		subtreeUpdateFlags &= ~bit;
		for (Node *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			subnode->RunUpdatePass(bit, calculate);
		}
	}
}

void Node::UpdateBoundingSphere(void)
{
	// A node's sphere encloses its subnodes' spheres, so this pass works bottom up: a node's own sphere is
	// found on the way down, and each subnode's is added to it on the way back up. No recursion, however deep
	// the tree.
	Node *node = this;
	for (;;)
	{
		if (node->pendingUpdateFlags & kUpdateBoundingSphere)
		{
			node->pendingUpdateFlags &= ~kUpdateBoundingSphere;
			node->worldBoundingSphere = nullptr;
			if (node->CalculateBoundingSphere(&node->boundingSphere))
			{
				node->boundingSphere.center = node->worldTransform * node->boundingSphere.center;
				node->worldBoundingSphere = &node->boundingSphere;
			}
		}

		Node *subnode = nullptr;
		if (node->subtreeUpdateFlags & kUpdateBoundingSphere)
		{
			node->subtreeUpdateFlags &= ~kUpdateBoundingSphere;
			subnode = node->GetFirstSubnode();
		}

		if (subnode)
		{
			node = subnode;
			continue;
		}

		// Done with this node: add it to its super node, then go on with the next sibling or finish the super.
		for (;;)
		{
			if (node == this)
			{
				return;
			}

			Node *super = node->GetSuperNode();
			const BoundingSphere *sphere = node->worldBoundingSphere;
			if (sphere)
			{
				if (super->worldBoundingSphere)
				{
					super->worldBoundingSphere->Union(sphere);
				}
				else
				{
					super->boundingSphere = *sphere;
					super->worldBoundingSphere = &super->boundingSphere;
				}
			}

			Node *next = node->Next();
			if (next)
			{
				node = next;
				break;
			}

			node = super;
		}
	}
}

void Node::CalculateWorldTransform(void)
{
	// The factor scales a copy: the stored node transform stays as it was loaded, so repeated calculations
	// never compound the scale and the node packs unscaled.
	const Transform4D *localTransform = &nodeTransform;
	Transform4D scaledTransform;
	if (!manipulator)
	{
		const Property *property = GetProperty('SCAL');
		float factor = (property) ? static_cast<const ScaleProperty *>(property)->GetScaleFactor() : 1.0F;
		if (factor != 1.0F)
		{
			Matrix3D scale;
			scale.SetScale(factor);
			scaledTransform = nodeTransform;
			scaledTransform.SetMatrix3D(nodeTransform.GetMatrix3D() * scale);
			localTransform = &scaledTransform;
		}
	}

	bool previousValid = PreviousWorldTransformValid();
	if (previousValid)
	{
		previousWorldTransform = worldTransform;
	}

	const Node *super = GetSuperNode();
	worldTransform = (super) ? super->worldTransform * *localTransform : *localTransform;
	inverseWorldTransform = Inverse(worldTransform);

	// A new or stopped node has no motion in its first frame.
	if (!previousValid)
	{
		previousWorldTransform = worldTransform;
	}
}

void Node::CalculatePostTransform1(void)
{
}

void Node::CalculatePostTransform2(void)
{
}

void Node::CalculatePostBounding(void)
{
}

bool Node::CalculateBoundingSphere(BoundingSphere *) const
{
	return (false);
}

Node *Node::Replicate(void) const
{
	return (new Node(*this));
}

void Node::Preprocess(void)
{
	const Node *super = GetSuperNode();
	if (super)
	{
		world = super->world;
	}

	if (controller)
	{
		controller->Preprocess();
	}

	if (manipulator)
	{
		manipulator->Preprocess();
	}

	Zone *zone = nullptr;
	if (!preprocessContext.Find(this, &zone))
	{
		zone = GetOwningZone();
	}

	if (zone)
	{
		EnterZone(zone);
	}
	else if (nodeType == 'ZONE')
	{
		// A root zone's controller hears that it entered its own zone.
		Node::EnterZone(ZoneOf(this));
	}

	ZoneContextScope scope(&preprocessContext, this, (nodeType == 'ZONE') ? ZoneOf(this) : zone);
	for (Node *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		subnode->Preprocess();
	}
}

void Node::ProcessObjectSettings(void)
{
}

void Node::EnterZone(Zone *zone)
{
	if (controller)
	{
		controller->EnterZone(zone);
	}
}

void Node::ExitZone(Zone *zone)
{
	if (controller)
	{
		controller->ExitZone(zone);
	}
}

void Node::PackType(Packer& data) const
{
	data << nodeType;
}

void Node::GetLinkObjects(List<Object> *linkList) const
{
	if (object)
	{
		linkList->Append(object);
	}

	if (controller)
	{
		controller->GetLinkObjects(linkList);
	}

	for (const Property *property = propertyMap.First(); property; property = property->Next())
	{
		if (!(property->GetPropertyFlags() & Property::kPropertyNonpersistent))
		{
			property->GetLinkObjects(linkList);
		}
	}

	for (int32 a = 0; a < 2; a++)
	{
		if (propertyObject[a])
		{
			linkList->Append(propertyObject[a]);
		}
	}
}
