#include "world/Node.h"
#include "controllers/Controller.h"
#include "world/Manipulator.h"
#include "world/Region.h"

#include <atomic>
#include <bit>
#include <vector>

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

	// Counts the changes to the structure of node trees: a node joins or leaves a super node, or dies.
	std::atomic<uint64> structureSerial(0);

	// A walk over a large tree is bound by memory: each node is reached through a link of the one before, so
	// that following the links waits for one cache miss per node. The invalidation of a large subtree, which
	// goes through every node of it, records the order of its nodes; while the structure of the trees stays as
	// it was, later walks from the same node that go through the subtree node by node take their next node from
	// that order, which lets the processor fetch many nodes at once, and fetch the nodes some steps ahead. The
	// order is the one the links give; once the structure changes or the walk passes over a subtree, the walk
	// follows the links from where it is.
	constexpr int32 kWalkAheadDistance = 16;

	// A smaller subtree stays in the caches and keeps no order.
	constexpr size_t kMinKeptWalkSize = 1024;

	struct WalkOrder
	{
		const Node			*root = nullptr;
		uint64				serial = 0;
		std::vector<Node *>	node;

		// The walk being recorded, and whether a walk is in progress: a walk that a calculation starts inside
		// another follows the links.
		std::vector<Node *>	recording;
		bool				walking = false;
	};

	thread_local WalkOrder walkOrder;

	class TreeWalk
	{
		public:

			typedef void FetchProc(const Node *node);

		private:

			enum WalkMode
			{
				kWalkLinks,
				kWalkRecording,
				kWalkOrdered
			};

			WalkMode		mode = kWalkLinks;
			int32			position = 0;
			WalkOrder		*order = nullptr;
			Node			*root;
			FetchProc		*fetch;
			uint64			serial = 0;

			Node *Step(void)
			{
				const std::vector<Node *>& list = order->node;
				int32 count = (int32) list.size();
				if (++position >= count)
				{
					return (nullptr);
				}

				if (position + kWalkAheadDistance < count)
				{
					(*fetch)(list[(size_t) (position + kWalkAheadDistance)]);
				}

				return (list[(size_t) position]);
			}

		public:

			// A recording walk goes through every node of the subtree.
			TreeWalk(Node *walkRoot, FetchProc *proc, bool record = false) : root(walkRoot), fetch(proc)
			{
				// A lone node is no walk.
				if (!walkRoot->GetFirstSubnode())
				{
					return;
				}

				WalkOrder *o = &walkOrder;
				if (o->walking)
				{
					return;
				}

				order = o;
				o->walking = true;
				serial = structureSerial.load(std::memory_order_relaxed);
				if ((o->root == walkRoot) && (o->serial == serial))
				{
					mode = kWalkOrdered;
				}
				else if (record)
				{
					mode = kWalkRecording;
					o->recording.clear();
					o->recording.push_back(walkRoot);
				}
			}

			~TreeWalk()
			{
				if (!order)
				{
					return;
				}

				order->walking = false;
				if ((mode == kWalkRecording) && (order->recording.size() >= kMinKeptWalkSize) && (structureSerial.load(std::memory_order_relaxed) == serial))
				{
					order->root = root;
					order->serial = serial;
					order->node.swap(order->recording);
				}
			}

			TreeWalk(const TreeWalk&) = delete;
			TreeWalk& operator =(const TreeWalk&) = delete;

			// The node after the given one, where the walk is: its first subnode, else the next node after it.
			Node *Enter(Node *node)
			{
				if (mode == kWalkOrdered)
				{
					return (Step());
				}

				Node *next = root->GetNextNode(node);
				if ((mode == kWalkRecording) && (next))
				{
					order->recording.push_back(next);
				}

				return (next);
			}

			// The first subnode of the given node, where the walk is.
			Node *Descend(Node *subnode)
			{
				return ((mode == kWalkOrdered) ? Step() : subnode);
			}

			// The next node after the subtree of the given one, where the walk is.
			Node *PassOver(Node *node)
			{
				if (mode == kWalkOrdered)
				{
					if (!node->GetFirstSubnode())
					{
						return (Step());
					}

					mode = kWalkLinks;
				}

				return (root->GetNextLevelNode(node));
			}

			// The walk is done with the given node, where it is, without entering its subnodes, and the links
			// have led it to the next one.
			void Finish(const Node *node)
			{
				if (mode == kWalkOrdered)
				{
					if (!node->GetFirstSubnode())
					{
						Step();
						return;
					}

					mode = kWalkLinks;
				}
			}

			// After a call that may have changed the tree: the walk goes on by the links of the changed tree.
			void Check(void)
			{
				if ((mode != kWalkLinks) && (structureSerial.load(std::memory_order_relaxed) != serial))
				{
					mode = kWalkLinks;
				}
			}

			// The walk goes on by the links, from a place that the order does not tell.
			void Leave(void)
			{
				mode = kWalkLinks;
			}
	};

	// Stores the sphere where it differs bit for bit, float by float: a copy in wider words would wait for the
	// stores of the floats that the sphere was just made of.
	void StoreSphere(const BoundingSphere& sphere, BoundingSphere *field)
	{
		const float from[4] = {sphere.center.x, sphere.center.y, sphere.center.z, sphere.radius};
		float *to[4] = {&field->center.x, &field->center.y, &field->center.z, &field->radius};
		for (int32 k = 0; k < 4; k++)
		{
			if (std::bit_cast<uint32>(from[k]) != std::bit_cast<uint32>(*to[k]))
			{
				*to[k] = from[k];
			}
		}
	}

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
		if ((copy) && (!AddProperty(copy)))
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
			memberState |= kStatePropertied;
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

	memberState = kStateTransformInputChanged;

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
	structureSerial.fetch_add(1, std::memory_order_relaxed);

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
		memberState = (newManipulator) ? (memberState | kStateManipulated) : (memberState & ~kStateManipulated);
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
			memberState |= kStatePropertied;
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
		AddProperty(nameProperty);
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

void Node::SetWorldTransform(const Transform4D& transform)
{
	Transformable::SetWorldTransform(transform);
	memberState = (memberState & ~kStatePreviousTransformCurrent) | kStateTransformInputChanged;
	MarkSubnodeTransforms();
}

void Node::MarkSubnodeTransforms(void)
{
	for (Node *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		subnode->memberState |= kStateTransformInputChanged;
	}
}

void Node::LeaveSuperNode(void)
{
	structureSerial.fetch_add(1, std::memory_order_relaxed);
	memberState |= kStateTransformInputChanged;
	UpdateTree::LeaveSuperNode();
}

void Node::EnterSuperNode(void)
{
	structureSerial.fetch_add(1, std::memory_order_relaxed);
	memberState |= kStateTransformInputChanged;
	UpdateTree::EnterSuperNode();
}

void Node::StopMotion(void)
{
	for (Node *node = this; node; node = GetNextNode(node))
	{
		node->previousWorldTransform(3,3) = 0.0F;
		node->memberState &= ~kStatePreviousTransformCurrent;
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
	// What the tree part's recursion does, in the same pre-order, as one walk: every node tells its manipulator,
	// takes its update mask as pending and lets its ancestors know.
	if (memberState & kStateManipulated)
	{
		manipulator->Invalidate();
	}

	pendingUpdateFlags |= updateMask;
	PropagateUpdateFlags(GetSuperNode(), subtreeUpdateFlags | pendingUpdateFlags);
	if (!GetFirstSubnode())
	{
		return;
	}

	TreeWalk walk(this, &FetchTreeLinks, true);
	for (Node *node = walk.Enter(this); node; node = walk.Enter(node))
	{
		if (node->memberState & kStateManipulated)
		{
			node->manipulator->Invalidate();
			walk.Check();
		}

		node->pendingUpdateFlags |= node->updateMask;
		PropagateUpdateFlags(node->GetSuperNode(), node->subtreeUpdateFlags | node->pendingUpdateFlags);
	}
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
	if (!((pendingUpdateFlags | subtreeUpdateFlags) & bit))
	{
		return;
	}

	TreeWalk walk(this, &FetchTreeLinks);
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
				// the nodes between its old and its new place are not passed over. That subtree followed the
				// node's old place: it stays pending, to be calculated again below the new super node.
				Node *super = node->GetSuperNode();
				Node *next = node->Next();
				(node->*calculate)();
				walk.Check();
				if (node->GetSuperNode() != super)
				{
					walk.Leave();
					node->RunSubtreePass(bit, calculate);
					node->Invalidate();
					node = (next) ? next : GetNextLevelNode(super);
					continue;
				}
			}
			else
			{
				(node->*calculate)();
				walk.Check();
			}
		}

		if (node->subtreeUpdateFlags & bit)
		{
			node->subtreeUpdateFlags &= ~bit;
			node = walk.Enter(node);
		}
		else
		{
			node = walk.PassOver(node);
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
	if (!((pendingUpdateFlags | subtreeUpdateFlags) & kUpdateBoundingSphere))
	{
		return;
	}

	TreeWalk walk(this, &FetchBounds);
	Node *node = this;
	for (;;)
	{
		if (node->pendingUpdateFlags & kUpdateBoundingSphere)
		{
			// The sphere is found in a copy of the field and stored where it differs, so that a node that did
			// not move leaves that cache line clean.
			node->pendingUpdateFlags &= ~kUpdateBoundingSphere;
			node->worldBoundingSphere = nullptr;
			BoundingSphere sphere = node->boundingSphere;
			if (node->CalculateBoundingSphere(&sphere))
			{
				sphere.center = node->worldTransform * sphere.center;
				node->worldBoundingSphere = &node->boundingSphere;
			}

			StoreSphere(sphere, &node->boundingSphere);

			walk.Check();
		}

		Node *subnode = nullptr;
		if (node->subtreeUpdateFlags & kUpdateBoundingSphere)
		{
			node->subtreeUpdateFlags &= ~kUpdateBoundingSphere;
			subnode = node->GetFirstSubnode();
		}

		if (subnode)
		{
			node = walk.Descend(subnode);
			continue;
		}

		// Done with this node: add it to its super node, then go on with the next sibling or finish the super.
		const Node *done = node;
		Node *next = nullptr;
		for (;;)
		{
			if (node == this)
			{
				break;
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

			next = node->Next();
			if (next)
			{
				break;
			}

			node = super;
		}

		if (!next)
		{
			return;
		}

		walk.Finish(done);
		node = next;
	}
}

void Node::FetchTreeLinks(const Node *node)
{
	__builtin_prefetch(node);
	__builtin_prefetch(&node->memberState);
}

void Node::FetchBounds(const Node *node)
{
	FetchTreeLinks(node);
	__builtin_prefetch(&node->worldTransform);
	__builtin_prefetch(&node->worldTransform(2,3));
	__builtin_prefetch(&node->boundingSphere);
}

void Node::CalculateWorldTransform(void)
{
	float factor = 1.0F;
	if ((memberState & (kStateManipulated | kStatePropertied)) == kStatePropertied)
	{
		const Property *property = GetProperty('SCAL');
		if (property)
		{
			factor = static_cast<const ScaleProperty *>(property)->GetScaleFactor();
		}
	}

	if ((!(memberState & (kStateTransformInputChanged | kStateTransformScaled))) && (factor == 1.0F))
	{
		// The same inputs give the same world transform and inverse, and the previous transform becomes the
		// present one whether it was valid or not.
		if (!(memberState & kStatePreviousTransformCurrent))
		{
			previousWorldTransform = worldTransform;
			memberState |= kStatePreviousTransformCurrent;
		}

		return;
	}

	// The factor scales a copy: the stored node transform stays as it was loaded, so repeated calculations
	// never compound the scale and the node packs unscaled.
	const Transform4D *localTransform = &nodeTransform;
	Transform4D scaledTransform;
	if (factor != 1.0F)
	{
		Matrix3D scale;
		scale.SetScale(factor);
		scaledTransform = nodeTransform;
		scaledTransform.SetMatrix3D(nodeTransform.GetMatrix3D() * scale);
		localTransform = &scaledTransform;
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

	uint32 state = memberState & ~(kStateTransformInputChanged | kStateTransformScaled | kStatePreviousTransformCurrent);
	state |= (factor != 1.0F) ? (uint32) kStateTransformScaled : 0U;
	state |= (previousValid) ? 0U : (uint32) kStatePreviousTransformCurrent;
	memberState = state;
	if (GetFirstSubnode())
	{
		MarkSubnodeTransforms();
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
