#pragma once

#include "controllers/Function.h"
#include "core/Heap.h"
#include "core/Packing.h"
#include "interface/Setting.h"
#include "world/Registration.h"

namespace Kz
{
	class ControllerMessage;
	class Node;
	class Player;
	class Point3D;
	class Zone;

	enum InteractionEventType
	{
		kInteractionEventEngage,
		kInteractionEventDisengage,
		kInteractionEventActivate,
		kInteractionEventDeactivate,
		kInteractionEventTrack
	};

	// A world's controller table holds at most this many entries; a stored count or index beyond it is damage,
	// refused before a table of that size is asked for.
	constexpr int32 kMaxControllerCount = 1 << 24;

	// The behaviour attached to one node. The node owns its controller and deletes it with itself; the
	// controller only points back at it. In a world, an awake controller is in one of the world's two moving
	// lists (its list link) and its index names it in the world's controller table and in network messages.
	class Controller : public ListElement<Controller>, public Packable, public Configurable, public MainMemory
	{
		private:

			Type						controllerType;
			Type						baseControllerType;
			int32						controllerIndex;
			uint32						controllerFlags;
			Node						*targetNode;

			// The journaled messages applied to this controller, oldest first; deleting one also takes it out of
			// the message manager's journal, which is what joining players receive.
			List<ControllerMessage>		messageJournal;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			// The copy has no target node, index -1 and an empty journal, and never inherits a pending update.
			Controller(const Controller& controller);

			void SetBaseControllerType(Type type)
			{
				baseControllerType = type;
			}

		public:

			enum : uint32
			{
				kControllerUpdate	= 1,
				kControllerAsleep	= 2
			};

			// A generic controller (type 0) starts asleep, every other type awake.
			explicit Controller(Type type = 0);
			~Controller() override;

			Controller& operator =(const Controller&) = delete;

			Type GetControllerType(void) const
			{
				return (controllerType);
			}

			Type GetBaseControllerType(void) const
			{
				return (baseControllerType);
			}

			// The controller's key in the world's controller table and in network messages; -1 until assigned.
			int32 GetControllerIndex(void) const
			{
				return (controllerIndex);
			}

			void SetControllerIndex(int32 index)
			{
				controllerIndex = index;
			}

			uint32 GetControllerFlags(void) const
			{
				return (controllerFlags);
			}

			void SetControllerFlags(uint32 flags)
			{
				controllerFlags = flags;
			}

			Node *GetTargetNode(void) const
			{
				return (targetNode);
			}

			// Node::SetController calls it for the controller it drops (with null) and the one it takes. Leaving a
			// node of a world takes the controller out of the world's table and puts it to sleep.
			void SetTargetNode(Node *node);

			List<ControllerMessage> *GetMessageJournal(void)
			{
				return (&messageJournal);
			}

			const List<ControllerMessage> *GetMessageJournal(void) const
			{
				return (&messageJournal);
			}

			virtual Controller *Replicate(void) const;

			// Messages 241 to 255 belong to the base; subclasses handle their own types first and pass the rest on.
			// ConstructMessage gives null for a type it does not know and when memory ran out.
			virtual ControllerMessage *ConstructMessage(uint32 type) const;
			virtual void ReceiveMessage(const ControllerMessage *message);

			// Sends a joining player what it needs beyond the journal.
			virtual void SendInitialStateMessages(Player *player) const;

			// Enters the world of the target node, unless there is none or the node is being edited (it carries a
			// manipulator). Overrides call the base.
			virtual void Preprocess(void);

			virtual void EnterWorld(Zone *zone, const Point3D& position);
			virtual void EnterZone(Zone *zone);
			virtual void ExitZone(Zone *zone);

			// Wake joins the moving list of the target node's world; Sleep leaves it.
			virtual void Wake(void);
			virtual void Sleep(void);

			// Once a frame while awake.
			virtual void Move(void);
			virtual void StopMotion(void);

			// Called while rendering when kControllerUpdate is set; the base clears it.
			virtual void Update(void);

			// Sets kControllerUpdate so that the geometry is refreshed before it is drawn.
			virtual void SetDetailLevel(int32 level);

			// A trigger (with the node that entered it), or an interaction (no trigger, the interacting node).
			virtual void Activate(Node *trigger, Node *initiator);
			virtual void Deactivate(Node *trigger);

			// The point is given for engage, activate and track, in the target node's space.
			virtual void HandleInteractionEvent(InteractionEventType type, const Point3D *point, Node *initiator);

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// A generic controller may be attached to any node.
			static bool ValidNode(const Node *node);

			// A new controller of the type as if it were read from packed data; null when nothing builds it. It has
			// no target node and index -1.
			static Controller *New(Type type);

			// Registers the engine's controller types, once each; the world manager calls it when it starts.
			static void RegisterStandardControllers(void);
	};

	// The registration of a controller type: how to build a default controller, its display name, which nodes may
	// carry it, and the functions it publishes to scripts.
	class ControllerRegistration : public Registration<Controller, ControllerRegistration>
	{
		public:

			enum : int32
			{
				kMaxDisplayNameLength = 63
			};

		private:

			// A copy: records outlive the string tables their names come from.
			String<kMaxDisplayNameLength>		displayName;

			// Owned: the function registrations die with the controller registration.
			Map<FunctionRegistration>			functionMap;

		protected:

			// A type already registered leaves this record outside the map; the first stays in force.
			ControllerRegistration(Type type, const char *name);

		public:

			~ControllerRegistration() override;

			// Null when the type has no display name.
			const char *GetDisplayName(void) const
			{
				return ((displayName[0] != 0) ? static_cast<const char *>(displayName) : nullptr);
			}

			// The name is copied, cut to 63 characters; null or empty leaves the type without one.
			void SetDisplayName(const char *name);

			FunctionRegistration *GetFirstFunctionRegistration(void) const
			{
				return (functionMap.First());
			}

			FunctionRegistration *FindFunctionRegistration(Type functionType) const
			{
				return (functionMap.Find(functionType));
			}

			// False, leaving the map as it was, when the function type is there already.
			bool AddFunctionRegistration(FunctionRegistration *registration)
			{
				return (functionMap.Insert(registration));
			}

			// A new function of the type, or null when the type publishes no such function.
			Function *ConstructFunction(Type functionType) const;

			virtual Controller *Construct(void) const = 0;

			// Whether the node may carry the type. A registration without a display name is offered for no node.
			virtual bool ValidNode(const Node *node) const = 0;
	};

	// The registration of a controller class with a default constructor and a static ValidNode (node).
	template <class classType> class ControllerReg : public ControllerRegistration
	{
		public:

			ControllerReg(Type type, const char *name) : ControllerRegistration(type, name)
			{
			}

			Controller *Construct(void) const override
			{
				return (new classType);
			}

			bool ValidNode(const Node *node) const override
			{
				return ((GetDisplayName()) && (classType::ValidNode(node)));
			}
	};
}
