#pragma once

#include "core/ResourceTypes.h"
#include "world/Node.h"
#include "world/Registration.h"

namespace Kz
{
	class Animator;
	class LocatorMarker;
	class Model;

	enum : uint32
	{
		kNodeModel			= 'MODL',

		// An older name of the model kind, still read from files; it becomes a 'MODL' node.
		kNodeEntity			= 'ENTY'
	};

	// Model flags of a registration; the other bits belong to the application.
	enum : uint32
	{
		// The prototype is loaded when the registration is made and again by Reload.
		kModelPrecache		= 0x01
	};

	// A model file ('mdl'): its data is a node-tree file whose root is a model node.
	class ModelResource : public Resource<ModelResource>
	{
		public:

			ModelResource(const char *name, ResourceCatalog *catalog);
			~ModelResource();
	};

	// A model's place in its registration's list of live instances.
	class ModelLink : public ListElement<ModelLink>
	{
		private:

			Model		*linkModel;

		public:

			explicit ModelLink(Model *model)
			{
				linkModel = model;
			}

			Model *GetModel(void) const
			{
				return (linkModel);
			}
	};

	// The application's record of one model type: the model resource it is built from, the prototype the
	// instances are cloned from when it is preloaded, and the live instances, the first of which serves as the
	// source when there is no prototype. A second registration of a type already registered is never found.
	class ModelRegistration : public Registration<Model, ModelRegistration>
	{
		private:

			uint32						modelFlags;
			const char					*modelName;
			const char					*resourceName;
			uint32						applicationData;

			Model						*prototypeModel;

			// The instances belong to their trees; the registration only lists them.
			BorrowedList<ModelLink>		instanceList;

			void LoadPrototype(void);

		public:

			// The names are not copied and must outlive the registration. The model name, for display, may be null.
			ModelRegistration(uint32 type, const char *name, const char *rsrcName, uint32 flags = 0, uint32 data = 0);

			// The instances stay alive, no longer listed; the prototype is deleted.
			~ModelRegistration() override;

			ModelRegistration(const ModelRegistration&) = delete;
			ModelRegistration& operator =(const ModelRegistration&) = delete;

			uint32 GetModelFlags(void) const
			{
				return (modelFlags);
			}

			const char *GetModelName(void) const
			{
				return (modelName);
			}

			const char *GetResourceName(void) const
			{
				return (resourceName);
			}

			uint32 GetApplicationData(void) const
			{
				return (applicationData);
			}

			const Model *GetPrototype(void) const
			{
				return (prototypeModel);
			}

			const ModelLink *GetFirstInstance(void) const
			{
				return (instanceList.First());
			}

			// A new empty model of this type.
			virtual Model *Construct(void) const;

			// Gives the model (or, when null, a new model) the subtree of this type and lists it as an instance:
			// cloned from the prototype or the first other live instance, else loaded from the resource, else
			// from the fallback model when the resource cannot be loaded. Subnodes given to a model are not
			// persistent, so a saved model keeps only its type. Null when nothing could be loaded.
			Model *Clone(Model *model = nullptr);

			// Loads the prototype again when the registration preloads it; else drops it.
			void Reload(void);
	};

	// A node that stands for one instance of a registered model type. A world file holds only the type; the
	// subtree comes from the registration when the model is first preprocessed. The model keeps a table of the
	// nodes animation may move: its subtree in pre-order without nested models and their subtrees, and without
	// the nodes marked not animated (whose subnodes are listed). Its root animator computes new transforms for
	// the nodes of that table.
	class Model : public Node
	{
		friend class ModelRegistration;

		private:

			ModelLink			registrationLink;
			uint32				modelType;

			int32				animatedNodeCount;
			Array<Node *>		animatedNodeTable;

			Animator			*rootAnimator;

			Model(const Model& model);

			void BuildAnimatedNodeTable(void);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			// The resource that stands in for a model type whose own resource cannot be loaded.
			static constexpr const char *kMissingModelName = "Kz/missing";

			explicit Model(uint32 type = 0);
			~Model() override;

			uint32 GetModelType(void) const
			{
				return (modelType);
			}

			void SetModelType(uint32 type)
			{
				modelType = type;
			}

			int32 GetAnimatedNodeCount(void) const
			{
				return (animatedNodeCount);
			}

			// Null when the table is empty.
			Node *const *GetAnimatedNodeTable(void) const
			{
				return ((animatedNodeCount != 0) ? static_cast<Node *const *>(animatedNodeTable) : nullptr);
			}

			Animator *GetRootAnimator(void) const
			{
				return (rootAnimator);
			}

			// The model owns the animator from now on and deletes the one it replaces; a new animator is
			// preprocessed for the model's table as it is and configured at the next Animate.
			void SetRootAnimator(Animator *animator);

			// Runs the root animator once and gives each node of the table the transform it offers; the skin of
			// a mesh directly below the model is then brought up to date before it is drawn.
			void Animate(void);

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// Drops the bonds to zones the model no longer reaches: all of them when the owning zone holds the
			// whole bounding sphere, else each one whose zone lies wholly outside it.
			// Moves the model under the zone its position has entered, keeping a bond to the zone it left.
			void CalculatePostTransform1(void) override;
			void CalculatePostBounding(void) override;

			Node *Replicate(void) const override;

			// An empty model outside the editor is filled by its registration first; the table is then rebuilt.
			void Preprocess(void) override;

			// Leaves the instance list and the per-frame passes, then the tree.
			void Detach(void) override;

			// The first node of the table named exactly so, or null.
			Node *FindNode(const char *name) const;

			// The first locator marker of the type in the whole subtree, nested models included, or null.
			LocatorMarker *FindLocator(uint32 locatorType) const;

			// The model in the named model resource, with the type when it is not 0; null when the resource is
			// missing, its name is refused, or its data is not a model tree.
			static Model *New(const char *name, uint32 type = 0, uint32 unpackFlags = 0);

			// A new instance of the registered type, or null when the type has no registration.
			static Model *Get(uint32 type);
	};
}
