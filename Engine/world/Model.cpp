/*
 * Builds model instances from registered types, animates them, and keeps them under the right zone
 * as they move. A model loaded from a world starts empty; its Preprocess asks the registration for
 * a subtree, lists the animated nodes in a table, and only then lets Node preprocess what arrived.
 * The registration copies a prototype or a live instance where it can and reads the resource
 * otherwise. Animate writes the animator's output through the table by position, so animator and
 * table must agree on the pre-order. During an update the zone change comes before the bounds are
 * renewed, and the pruning of bonds after.
 */
#include "world/Model.h"
#include "controllers/Controller.h"
#include "geometry/Geometry.h"
#include "world/Animator.h"
#include "world/World.h"
#include "core/Text.h"
#include "world/Marker.h"
#include "world/NodeTree.h"
#include "world/Zone.h"
#include "world/ZoneObject.h"

using namespace Kz;

namespace
{
	enum : uint32
	{
		kModelChunkType		= 'TYPE'
	};

	// A model's own bounds are never calculated: they come from its subnodes.
	constexpr uint32 kModelUpdateMask = UpdateTree::kUpdateDefault & ~UpdateTree::kUpdateBoundingSphere;

	// Zone following and bond pruning, run only for models placed in a world.
	constexpr uint32 kModelWorldUpdateMask = UpdateTree::kUpdatePostTransform1 | UpdateTree::kUpdatePostBounding;

	// The pre-order walk of the animated-node table: nested models are passed over with their subtrees, and
	// nodes marked not animated are left out while their subnodes are walked.
	template <class Visit> void WalkAnimatedNodes(const Model *model, Visit visit)
	{
		// The count and the fill of the table both use this walk, so they visit the same nodes in
		// the same order.
		Node *node = model->GetFirstSubnode();
		while (node)
		{
			if (node->GetNodeType() == kNodeModel)
			{
				node = model->GetNextLevelNode(node);
				continue;
			}

			if (!(node->GetNodeFlags() & Node::kNodeAnimateInhibit))
			{
				visit(node);
			}

			node = model->GetNextNode(node);
		}
	}

	// Whether the zone's shape answers the test for the sphere, given in world space. A zone without an object
	// of its kind has no shape to answer for.
	bool ZoneSphereTest(const Zone *zone, bool (ZoneObject::*test)(const Point3D&, float) const, const BoundingSphere *sphere)
	{
		const ZoneObject *object = zone->GetObject();
		// False when there is no shape, which is the cautious answer for both callers: the bonds
		// stay.
		return ((object) && ((object->*test)(zone->GetInverseWorldTransform() * sphere->center, sphere->radius)));
	}
}

ModelResource::ModelResource(const char *name, ResourceCatalog *catalog) : Resource<ModelResource>(name, catalog)
{
}

ModelResource::~ModelResource()
{
}

ModelRegistration::ModelRegistration(uint32 type, const char *name, const char *rsrcName, uint32 flags, uint32 data) : Registration<Model, ModelRegistration>(type)
{
	modelFlags = flags;
	modelName = name;
	resourceName = rsrcName;
	applicationData = data;
	prototypeModel = nullptr;

	// Comes last because it reads the flags and the resource name set above.
	LoadPrototype();
}

ModelRegistration::~ModelRegistration()
{
	// The links are taken out first, so that no surviving instance stays linked into a list that
	// is gone.
	instanceList.RemoveAll();
	delete prototypeModel;
}

void ModelRegistration::LoadPrototype(void)
{
	if (modelFlags & kModelPrecache)
	{
		// The prototype is not entered in the instance list. If loading fails it stays null, and
		// Clone turns to a live instance or the resource.
		prototypeModel = Model::New(resourceName, GetType(), 0);
	}
}

void ModelRegistration::Reload(void)
{
	delete prototypeModel;
	// Without the precache flag LoadPrototype assigns nothing, so the pointer must be cleared
	// here. Live instances keep the subtrees they have.
	prototypeModel = nullptr;
	LoadPrototype();
}

Model *ModelRegistration::Construct(void) const
{
	return (new Model(GetType()));
}

Model *ModelRegistration::Clone(Model *model)
{
	// A model never serves as its own source: an empty instance would otherwise stay empty for ever.
	const Model *source = prototypeModel;
	for (const ModelLink *link = instanceList.First(); (!source) && (link); link = link->Next())
	{
		if (link->GetModel() != model)
		{
			source = link->GetModel();
		}
	}

	Model *result = model;
	if (!source)
	{
		Model *loaded = Model::New(resourceName, GetType(), 0);
		if (!loaded)
		{
			// Type 0 leaves the fallback with the type its own file gives. An instance filled from
			// it is listed like the others, so later clones may copy it instead of trying the
			// resource again.
			loaded = Model::New(Model::kMissingModelName, 0, 0);
			if (!loaded)
			{
				return (nullptr);
			}
		}

		if (model)
		{
			// Appending moves the node out of the loaded model, so the loop takes the first
			// subnode afresh each time. A refused node would come up again for ever, hence the
			// break; what is left dies with the loaded model.
			for (Node *node = loaded->GetFirstSubnode(); node; node = loaded->GetFirstSubnode())
			{
				node->SetNodeFlags(node->GetNodeFlags() | Node::kNodeNonpersistent);
				if (!model->AppendSubnode(node))
				{
					break;
				}
			}

			delete loaded;
		}
		else
		{
			result = loaded;
		}
	}
	else if (model)
	{
		// Copies the source's subnodes as they are now, so changes made to a live source instance
		// pass to the new one.
		for (const Node *subnode = source->GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			Node *copy = subnode->Clone();
			if (copy)
			{
				copy->SetNodeFlags(copy->GetNodeFlags() | Node::kNodeNonpersistent);
				model->AppendSubnode(copy);
			}
		}
	}
	else
	{
		result = static_cast<Model *>(source->Clone());
		if (!result)
		{
			return (nullptr);
		}
	}

	// Appending at the end keeps the oldest listed instance first in the search for a source.
	instanceList.Append(&result->registrationLink);
	return (result);
}

Model::Model(uint32 type) : Node(kNodeModel), registrationLink(this)
{
	modelType = type;
	animatedNodeCount = 0;
	rootAnimator = nullptr;
	SetUpdateMask(kModelUpdateMask);
}

// The table and the animator are not copied, as the table points at the original's nodes. The copy
// is in no instance list and starts without the world passes; its own Preprocess builds the table
// and adds the passes.
Model::Model(const Model& model) : Node(model), registrationLink(this)
{
	modelType = model.modelType;
	animatedNodeCount = 0;
	rootAnimator = nullptr;
	SetUpdateMask(kModelUpdateMask);
}

Model::~Model()
{
	// The animator goes while the subnodes still exist; Node's destructor deletes them afterwards.
	delete rootAnimator;
}

Node *Model::Replicate(void) const
{
	return (new Model(*this));
}

void Model::Pack(Packer& data, uint32 packFlags) const
{
	Node::Pack(data, packFlags);
	// The 4 is the size in bytes of the type that follows.
	data << ChunkHeader{kModelChunkType, 4} << modelType << TerminatorChunk;
}

void Model::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Node::Unpack(data, unpackFlags);
	UnpackChunkList(this, &Model::UnpackChunk, data, unpackFlags);
}

// A failed read keeps the type the model had, yet the chunk still counts as handled; false is only
// for chunk types not known here.
bool Model::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kModelChunkType)
	{
		return (false);
	}

	uint32 type;
	data >> type;
	if (data.GetResult() == kEngineOkay)
	{
		modelType = type;
	}

	return (true);
}

void Model::BuildAnimatedNodeTable(void)
{
	int32 count = 0;
	WalkAnimatedNodes(this, [&count](Node *) { count++; });

	// The count is zero until the table has its memory, so a failed allocation leaves an empty
	// table rather than a count without entries.
	animatedNodeCount = 0;
	if (!animatedNodeTable.SetElementCount(count))
	{
		// Without memory for the table the model is not animated; it stays whole otherwise.
		animatedNodeTable.SetElementCount(0);
		return;
	}

	Node **table = animatedNodeTable;
	// The member itself is the fill index: it starts at 0 and ends equal to the number of nodes
	// counted above.
	WalkAnimatedNodes(this, [table, &count = animatedNodeCount](Node *node) { table[count++] = node; });
}

void Model::Preprocess(void)
{
	if ((!GetFirstSubnode()) && (!GetManipulator()))
	{
		ModelRegistration *registration = Registrable<Model, ModelRegistration>::FindRegistration(modelType);
		if (registration)
		{
			registration->Clone(this);
		}
	}

	// Must follow the filling, or the new nodes would be missing. Nested models fill themselves
	// later, within Node::Preprocess, which does not matter because the table leaves them out.
	BuildAnimatedNodeTable();
	Node::Preprocess();

	// Tested only now because Node::Preprocess takes the world from the super node.
	if ((GetWorld()) && (!GetManipulator()))
	{
		SetUpdateMask(GetUpdateMask() | kModelWorldUpdateMask);
	}
}

void Model::Detach(void)
{
	SetUpdateMask(GetUpdateMask() & ~kModelWorldUpdateMask);
	registrationLink.Detach();
	Node::Detach();
}

// Only a model directly below a zone follows zones; one below another node stays with that node.
// The update pass that calls this notices the changed super node and invalidates the moved
// subtree.
void Model::CalculatePostTransform1(void)
{
	Node *superNode = GetSuperNode();
	World *world = GetWorld();
	if ((!superNode) || (superNode->GetNodeType() != kNodeZone) || (!world))
	{
		return;
	}

	Zone *oldZone = static_cast<Zone *>(superNode);
	Zone *newZone = world->FindZone(GetWorldPosition(), false);
	if ((!newZone) || (newZone == oldZone) || (!newZone->AppendSubnode(this)))
	{
		return;
	}

	// The world transform stays where it is; only the zone it is expressed in changes.
	SetNodeTransform(newZone->GetInverseWorldTransform() * GetWorldTransform());

	for (Node *node = this; node; node = GetNextNode(node))
	{
		node->ExitZone(oldZone);
		node->EnterZone(newZone);
	}

	// The new zone now owns the model, so an earlier bond to it is superfluous, while the old zone
	// gets one because the model may still reach into it.
	Bond *newZoneBond = FindBondReference(newZone);
	oldZone->GetGeometryBondList()->Append(new Bond(this, oldZone, GetBondList()));
	delete newZoneBond;
}

void Model::CalculatePostBounding(void)
{
	List<BondReference> *bondList = GetBondList();
	const BoundingSphere *sphere = GetBoundingSphere();
	if ((bondList->Empty()) || (!sphere))
	{
		return;
	}

	const Zone *owningZone = GetOwningZone();
	if ((owningZone) && (ZoneSphereTest(owningZone, &ZoneObject::InteriorSphere, sphere)))
	{
		bondList->Purge();
		return;
	}

	BondReference *reference = bondList->First();
	while (reference)
	{
		// Read before the bond is deleted, as its reference may go with it.
		BondReference *next = reference->Next();
		Bond *bond = reference->GetBond();
		if (ZoneSphereTest(bond->GetZone(), &ZoneObject::ExteriorSphere, sphere))
		{
			delete bond;
		}

		reference = next;
	}
}

void Model::SetRootAnimator(Animator *animator)
{
	// Setting the same animator again must not delete it.
	if (animator == rootAnimator)
	{
		return;
	}

	delete rootAnimator;
	rootAnimator = animator;
	if (animator)
	{
		animator->Preprocess();
		animator->Invalidate();
	}
}

void Model::Animate(void)
{
	Animator *animator = rootAnimator;
	if (!animator)
	{
		return;
	}

	animator->Premove();
	animator->Update();
	animator->Move();

	// The table may have been rebuilt since the animator was preprocessed: positions beyond it are skipped.
	Node *const *table = GetAnimatedNodeTable();
	int32 first = animator->GetFirstIndex();
	int32 count = animator->GetNodeCount();
	for (int32 index = 0; index < count; index++)
	{
		const AnimatorTransform *transform = animator->GetOutputTransform(index);
		int32 position = first + index;
		// With 5 table entries, a first index of 3 and 4 nodes, positions 3 and 4 are written and
		// 5 and 6 skipped. The test also keeps a null table from being read.
		if ((transform) && (position >= 0) && (position < animatedNodeCount))
		{
			table[position]->SetNodeTransform(Transform4D(transform->transformRotation.GetRotationScaleMatrix(), transform->transformPosition));
		}
	}

	// Marks the whole subtree pending, so that the next Update works from the new node transforms.
	Invalidate();

	// A skinned mesh directly below the model is skinned again when it is next drawn.
	for (Node *node = GetFirstSubnode(); node; node = node->Next())
	{
		Controller *controller = node->GetController();
		if ((node->GetNodeType() == kNodeGeometry) && (controller))
		{
			controller->SetControllerFlags(controller->GetControllerFlags() | Controller::kControllerUpdate);
		}
	}
}

// Searches the table as last built: nothing is found before Preprocess, nor nodes added since or
// left out of the table.
Node *Model::FindNode(const char *name) const
{
	for (int32 a = 0; a < animatedNodeCount; a++)
	{
		Node *node = animatedNodeTable[a];
		const char *nodeName = node->GetNodeName();
		if ((nodeName) && (Text::CompareText(nodeName, name)))
		{
			return (node);
		}
	}

	return (nullptr);
}

// Follows the tree's links rather than the table, so it also works before Preprocess.
LocatorMarker *Model::FindLocator(uint32 locatorType) const
{
	for (Node *node = GetFirstSubnode(); node; node = GetNextNode(node))
	{
		if ((node->GetNodeType() == kNodeMarker) && (static_cast<const Marker *>(node)->GetMarkerType() == kMarkerLocator))
		{
			LocatorMarker *locator = static_cast<LocatorMarker *>(node);
			if (locator->GetLocatorType() == locatorType)
			{
				return (locator);
			}
		}
	}

	return (nullptr);
}

Model *Model::New(const char *name, uint32 type, uint32 unpackFlags)
{
	if (!name)
	{
		return (nullptr);
	}

	ModelResource *resource = ModelResource::Get(name);
	if (!resource)
	{
		return (nullptr);
	}

	Node *root = Node::UnpackTree(resource->GetData(), resource->GetSize(), unpackFlags | kPackInitialize);
	// Released before the root is checked, so that a failed unpack gives the resource back too.
	resource->Release();
	if (!root)
	{
		return (nullptr);
	}

	// Only the model kind builds nodes of this type, so the root is a model exactly when the types agree.
	if (root->GetNodeType() != kNodeModel)
	{
		delete root;
		return (nullptr);
	}

	Model *model = static_cast<Model *>(root);
	if (type != 0)
	{
		model->modelType = type;
	}

	return (model);
}

Model *Model::Get(uint32 type)
{
	ModelRegistration *registration = Registrable<Model, ModelRegistration>::FindRegistration(type);
	// The new instance is listed but in no tree yet; the caller has to place it.
	return ((registration) ? registration->Clone(nullptr) : nullptr);
}
