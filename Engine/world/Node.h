#pragma once

#include "core/Bounding.h"
#include "core/Heap.h"
#include "core/Matrix.h"
#include "core/Packing.h"
#include "interface/Setting.h"
#include "world/Connector.h"
#include "world/Property.h"
#include "world/Tree.h"

namespace Kz
{
	class Controller;
	class File;
	class Geometry;
	class Manipulator;
	class ResourceBase;
	class Node;
	struct NodeCloneFixups;
	class Region;
	class World;
	class Zone;

	// The world transform of something placed in the world, with its inverse.
	class Transformable
	{
		protected:

			Transform4D		worldTransform;
			Transform4D		inverseWorldTransform;

		public:

			Transformable()
			{
				worldTransform.SetIdentity();
				inverseWorldTransform.SetIdentity();
			}

			const Transform4D& GetWorldTransform(void) const
			{
				return (worldTransform);
			}

			const Transform4D& GetInverseWorldTransform(void) const
			{
				return (inverseWorldTransform);
			}

			const Point3D& GetWorldPosition(void) const
			{
				return (worldTransform.GetTranslation());
			}

			// Sets the transform and its inverse.
			void SetWorldTransform(const Transform4D& transform);
	};

	// What a node enumeration procedure tells the walk to do next.
	enum EnumerationResult : int32
	{
		kEnumerateTerminate		= 0,
		kEnumerateSkipSubnodes	= 1,
		kEnumerateContinue		= 2
	};

	typedef EnumerationResult NodeEnumerationProc(Node *node, const Point3D& center, float radius, void *cookie);

	// False ends a geometry enumeration.
	typedef bool GeometryEnumerationProc(Geometry *geometry, const Point3D& center, float radius, void *cookie);

	// A node's test against a visibility region: true when it may be seen in it.
	typedef bool NodeVisibilityProc(const Node *node, const Region *region);

	// A node's test against the occluders of a view: occluder is the first of a chain of regions linked by
	// Region::Next (a RegionList, or the subregions of one region), null when there are none; true when the node
	// is hidden.
	typedef bool NodeOcclusionProc(const Node *node, const Region *occluder);

	// A member of the scene tree and the base of every node kind. A node has a transform relative to its super
	// node, a world transform computed from it in the update passes, optional shared data (its object), an
	// optional controller, typed properties, named connectors to other nodes, and bonds to the zones it overlaps.
	// Deleting a node deletes its subtree.
	class Node : public Packable, public Configurable, public Tree<Node, UpdateTree>, public LinkTarget, public Transformable, public MainMemory
	{
		public:

			enum : uint32
			{
				// Left out, with its subtree, of tree files and saved worlds.
				kNodeNonpersistent				= 0x0001,
				kNodeDisabled					= 0x0002,
				// Left out, with its subtree, of clones.
				kNodeCloneInhibit				= 0x0004,
				kNodeAnimateInhibit				= 0x0008,
				// A copy of the node gets its own copy of the object instead of sharing it.
				kNodeReplicateObject			= 0x0020,
				// The controller is woken and put to sleep by camera distance, and also needs the node visible.
				kNodeControllerDistanceTest		= 0x0040,
				kNodeControllerVisibleTest		= 0x0080,
				// The node's geometry casts stencil shadows at any distance.
				kNodeShadowAnyDistance			= 0x0100,
				// Stored and saved for the application, which gives it its meaning.
				kNodeApplicationFlag			= 0x0400,
				// The render collection and the stencil shadow passes skip the node and its subtree.
				kNodeRenderExclude				= 0x0800,
				// Hidden by the sector logic; skipped as with kNodeRenderExclude.
				kNodeSectorHidden				= 0x1000
			};

		private:

			// The tree reader fills the node data in place.
			friend class NodeReader;

			Type					nodeType;
			uint32					nodeFlags;

			World					*world;
			Manipulator				*manipulator;
			Controller				*controller;
			Object					*object;

			List<Connector>			connectorList;
			List<BondReference>		bondList;
			Map<Property>			propertyMap;
			PropertyObject			*propertyObject[2];

			Transform4D				nodeTransform;
			Transform4D				previousWorldTransform;

			BoundingSphere			boundingSphere;
			BoundingSphere			*worldBoundingSphere;

			// Chosen once, so that the world's traversal never asks about the processor per test.
			NodeVisibilityProc		*visibilityProc;
			NodeOcclusionProc		*occlusionProc;

			// Working indices of the tree readers and writers and of cloning.
			mutable int32			nodeIndex;
			int32					objectIndex;

			// Bits of memberState, which the update walks read with the tree links and flags. A world transform
			// is calculated anew only when one of its inputs changed since the last calculation: the node
			// transform, the super node (another one, or a new world transform of it) or the world transform set
			// from outside, or a scale factor other than 1 then or now. The same inputs would give the same
			// transform again.
			enum : uint32
			{
				kStateTransformInputChanged		= 1 << 0,
				kStateTransformScaled			= 1 << 1,
				// The previous world transform is a copy of the present one.
				kStatePreviousTransformCurrent	= 1 << 2,
				// The node has a manipulator.
				kStateManipulated				= 1 << 3,
				// The node has had a property or a property object: only then can it have a scale property.
				kStatePropertied				= 1 << 4
			};

			// The reader's nodes leave the node transform to the record's data, which always fills it.
			struct TransformFollows {};

			explicit Node(TransformFollows);

			void InitializeNode(bool identityTransform = true);

			// Fetch into the cache, ahead of a walk over many nodes, what a walk reads of a node: the tree links,
			// update flags and member state; those and the bounds.
			static void FetchTreeLinks(const Node *node);
			static void FetchBounds(const Node *node);

			// The subnodes' world transforms are to be calculated anew.
			void MarkSubnodeTransforms(void);

			void RunUpdatePass(uint32 bit, void (Node::*calculate)(void));
			void RunSubtreePass(uint32 bit, void (Node::*calculate)(void));
			void DeleteSubnodes(void);
			void UpdateBoundingSphere(void);
			Node *CloneSubtree(const Node *root, NodeCloneFixups *fixups) const;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			Node(const Node& node);

			// A node that leaves or joins a super node calculates its world transform anew.
			void LeaveSuperNode(void) override;
			void EnterSuperNode(void) override;

		public:

			explicit Node(Type type = 0);
			~Node() override;

			Node& operator =(const Node&) = delete;

			Type GetNodeType(void) const
			{
				return (nodeType);
			}

			uint32 GetNodeFlags(void) const
			{
				return (nodeFlags);
			}

			void SetNodeFlags(uint32 flags)
			{
				nodeFlags = flags;
			}

			World *GetWorld(void) const
			{
				return (world);
			}

			void SetWorld(World *newWorld)
			{
				world = newWorld;
			}

			Manipulator *GetManipulator(void) const
			{
				return (manipulator);
			}

			// The node takes ownership and deletes the manipulator it had.
			void SetManipulator(Manipulator *newManipulator);

			Controller *GetController(void) const
			{
				return (controller);
			}

			// The node's new controller; the old one is only detached, not deleted.
			void SetController(Controller *newController);

			Object *GetObject(void) const
			{
				return (object);
			}

			// Takes a reference on the new object and releases the old one.
			void SetObject(Object *newObject);

			Connector *GetFirstConnector(void) const
			{
				return (connectorList.First());
			}

			void AddConnector(Connector *connector)
			{
				connectorList.Append(connector);
			}

			// The first connector with the key, or null.
			Connector *FindConnector(Type key) const;

			// The target of the first connector with the key; null without such a connector.
			Node *GetConnectedNode(Type key) const;

			// Re-targets the first connector with the key; false without such a connector.
			bool SetConnectedNode(Type key, Node *node);

			List<BondReference> *GetBondList(void)
			{
				return (&bondList);
			}

			// The node's bond with the zone, or null.
			Bond *FindBondReference(const Zone *zone) const;

			Property *GetFirstProperty(void) const
			{
				return (propertyMap.First());
			}

			// False, keeping the property it had, when the node's own map has one of the type already.
			bool AddProperty(Property *property)
			{
				memberState |= kStatePropertied;
				return (propertyMap.Insert(property));
			}

			// The node's own property of the type, else the first, then the second property object's.
			Property *GetProperty(Type type) const;

			PropertyObject *GetPropertyObject(int32 index) const
			{
				return (propertyObject[index]);
			}

			// A property object fills the first free slot of two; with both taken, or when already held, nothing happens.
			void AddPropertyObject(PropertyObject *newPropertyObject);
			void RemovePropertyObject(PropertyObject *oldPropertyObject);

			// The text of the 'NAME' property, or null.
			const char *GetNodeName(void) const;

			// Sets the text of the node's own 'NAME' property, creating it when needed.
			void SetNodeName(const char *name);

			// The first node below the root, in depth-first order, whose name is the text; null when none is.
			static Node *FindSubnodeByName(const Node *root, const char *name);

			const Transform4D& GetNodeTransform(void) const
			{
				return (nodeTransform);
			}

			void SetNodeTransform(const Transform4D& transform)
			{
				nodeTransform = transform;
				memberState |= kStateTransformInputChanged;
			}

			const Point3D& GetNodePosition(void) const
			{
				return (nodeTransform.GetTranslation());
			}

			void SetNodePosition(const Point3D& position)
			{
				nodeTransform.SetTranslation(position);
				memberState |= kStateTransformInputChanged;
			}

			// Sets the world transform and its inverse until the next calculation, which then calculates it anew,
			// as it does the world transforms of the subnodes.
			void SetWorldTransform(const Transform4D& transform);

			// The world transform before the latest calculation; invalid (element 3,3 zero) until one happened.
			const Transform4D& GetPreviousWorldTransform(void) const
			{
				return (previousWorldTransform);
			}

			bool PreviousWorldTransformValid(void) const
			{
				return (previousWorldTransform(3,3) != 0.0F);
			}

			// The node's world-space bounding sphere, or null when neither it nor its subtree has bounds.
			const BoundingSphere *GetBoundingSphere(void) const
			{
				return (worldBoundingSphere);
			}

			// The node's tests against a visibility region and against occluders. Every node starts with the
			// bounding-sphere tests, in their SIMD forms when Region::SIMDEnabled, and so does every copy: a kind
			// that replaces them does so in each of its constructors, the copy constructor included. Setting null
			// puts the bounding-sphere test back.
			void SetVisibilityProc(NodeVisibilityProc *proc);
			void SetOcclusionProc(NodeOcclusionProc *proc);

			NodeVisibilityProc *GetVisibilityProc(void) const
			{
				return (visibilityProc);
			}

			NodeOcclusionProc *GetOcclusionProc(void) const
			{
				return (occlusionProc);
			}

			bool Visible(const Region *region) const
			{
				return ((*visibilityProc)(this, region));
			}

			// The occluder chain as for NodeOcclusionProc.
			bool Occluded(const Region *occluder) const
			{
				return ((*occlusionProc)(this, occluder));
			}

			// The default tests. Without a world bounding sphere a node is neither visible nor occluded; else it is
			// visible when the region's sphere test accepts the sphere, and occluded as soon as one occluder holds
			// the whole sphere.
			static bool BoundingSphereVisible(const Node *node, const Region *region);
			static bool BoundingSphereVisibleSIMD(const Node *node, const Region *region);
			static bool BoundingSphereOccluded(const Node *node, const Region *occluder);
			static bool BoundingSphereOccludedSIMD(const Node *node, const Region *occluder);

			int32 GetNodeIndex(void) const
			{
				return (nodeIndex);
			}

			void SetNodeIndex(int32 index) const
			{
				nodeIndex = index;
			}

			int32 GetObjectIndex(void) const
			{
				return (objectIndex);
			}

			void SetObjectIndex(int32 index)
			{
				objectIndex = index;
			}

			// The nearest strict ancestor that is a zone.
			Zone *GetOwningZone(void) const;

			// The disabled flag over the whole subtree.
			void Enable(void);
			void Disable(void);

			// The next transform calculation of each node of the subtree starts without motion.
			void StopMotion(void);

			// Leaves the super node and the world: exits the owning zone and drops the bonds first.
			void Detach(void) override;

			// Tells the manipulator first. Final, so that the invalidation of a subtree walks it without a call
			// per node.
			void Invalidate(void) final;

			// Runs the calculations pending in the subtree in five passes, each over the whole subtree before the
			// next: world transforms, the two post-transform steps, bounding spheres, the post-bounding step.
			// A pass enters only the subtrees its bit is pending in.
			void Update(void) override;

			// The world-transform, first post-transform and bounding-sphere passes alone: a world runs them before
			// it preprocesses its tree, whose nodes need their places and bounds, and leaves the other passes to
			// the full Update that follows.
			void UpdateTransforms(void);

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// Appends the node's object, what its controller and its persistent properties link, and its
			// property objects.
			void GetLinkObjects(List<Object> *linkList) const override;

			virtual void CalculateWorldTransform(void);
			virtual void CalculatePostTransform1(void);
			virtual void CalculatePostTransform2(void);
			virtual void CalculatePostBounding(void);

			// A new node made by the copy constructor: no subnodes, no world, untargeted connectors.
			virtual Node *Replicate(void) const;

			// Prepares the subtree for its world: takes the super node's world, prepares the controller and the
			// manipulator, enters the owning zone, then prepares the subnodes.
			virtual void Preprocess(void);

			// Called after the settings of the node's object were edited.
			virtual void ProcessObjectSettings(void);

			virtual void EnterZone(Zone *zone);
			virtual void ExitZone(Zone *zone);

			// Fills the sphere with the node's own bounds in node space; false when it has none.
			virtual bool CalculateBoundingSphere(BoundingSphere *sphere) const;

			// Settings: one category, 'NODE', for every node below a root.
			int32 GetCategoryCount(void) const override;
			Type GetCategoryType(int32 index, const char **title) const override;
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;

			// A copy of the node and its subtree without the nodes that have kNodeCloneInhibit; null for such a
			// node. Connectors that point into the subtree point at the copies; the others have no target.
			Node *Clone(void) const;

			// Visits the nodes of the type whose bounds reach the sphere, in tree order.
			EnumerationResult EnumerateNodes(Type type, const Point3D& center, float radius, NodeEnumerationProc *proc, void *cookie);

			// Visits the geometry nodes whose bounds reach the sphere and whose object does not find it wholly
			// outside its shape, in tree order; the procedure gets the sphere as given, in world space. False
			// when a procedure ended the walk. The second form leaves out every node, with its subtree, whose
			// bounds lie wholly outside the shape of the given geometry.
			bool EnumerateGeometries(const Point3D& center, float radius, GeometryEnumerationProc *proc, void *cookie);
			bool EnumerateGeometries(const Geometry *geometry, const Point3D& center, float radius, GeometryEnumerationProc *proc, void *cookie);

			// An empty node of the kind named at the cursor, or null when nothing builds it. For a kind with a
			// subtype the cursor ends on the subtype, else on the type; the caller then moves one word on.
			static Node *Create(Unpacker& data, uint32 unpackFlags = 0);

			// Tree files (NodeTree.h has their flags and result codes). The writers walk the persistent nodes of
			// this node's subtree in pre-order and number them, their objects and, with kPackInitialize, their
			// controllers: node, object and controller indices are working fields that writing overwrites. A node
			// outside what is written (a super node of this one, a connector's target elsewhere) packs as -1.

			// A resource name: the longest base world name a delta world holds.
			static constexpr int32 kMaxBaseWorldNameLength = 95;

			// The size of the memory form.
			uint32 GetTreeSize(uint32 packFlags);

			// The memory form into a buffer of the given size; kNodeTreeTooLarge when it does not fit.
			EngineResult PackTree(void *buffer, uint32 size, uint32 packFlags);

			// The node-tree file, written through the open file; the first write error is returned.
			EngineResult PackTree(File *file, uint32 packFlags);

			// The node-tree file under the name. The file is written under a temporary name and then renamed, so
			// a failed write leaves the previous file whole.
			EngineResult SaveTree(const char *name, uint32 packFlags);

			// A delta world of this tree over the named base world (at most 95 characters): the persistent nodes
			// and the objects whose modified flag is set. Objects made since the base world loaded are numbered
			// after its objects and flagged modified; afterwards their indices are -1 again.
			EngineResult PackDeltaTree(File *file, const char *baseWorldName);
			EngineResult SaveDeltaTree(const char *name, const char *baseWorldName);

			// The root of the tree in a node-tree file or its memory form, or null with the reason in *result.
			// Records of kinds that nothing builds are skipped, and with them their subnodes and the nodes whose
			// object was skipped. Data that breaks a rule is refused whole: nothing of it is kept.
			static Node *UnpackTree(const void *data, uint32 size, uint32 unpackFlags, EngineResult *result = nullptr);

			// The root of the tree in a delta world, or null with the reason in *result. The base world's name is
			// stored in *baseWorldName. The objects the delta world does not hold come from the base world: from
			// the loaded world when it is the base world (only its unchanged objects), else from the base world's
			// resource. Once the base objects are read, the loaded world (may be null) is deleted.
			static Node *UnpackDeltaTree(const void *data, uint32 size, String<kMaxBaseWorldNameLength> *baseWorldName, World *loadedWorld, EngineResult *result = nullptr);

			// The controller count that sizes the world's controller table; 0 for data too short to hold one.
			static uint32 GetTreeControllerCount(const ResourceBase *resource);
			static uint32 GetTreeControllerCount(const void *data, uint32 size);
	};
}
