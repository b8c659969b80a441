/*
 * Gives node behaviours their common life: a controller is attached to a node, joins that node's
 * world, sleeps and wakes, answers messages, and is copied or packed. The world is reached through
 * the target node, so without one no world is touched. ConstructMessage makes an empty message
 * from its type, and ReceiveMessage applies a filled one, to the controller itself or, through the
 * helpers at the top, to the target node and in some cases its whole subtree. The registration
 * part ties a controller type to its display name and to the functions it can build.
 */
#include "controllers/Controller.h"
#include "controllers/AnimationController.h"
#include "controllers/ControllerMessages.h"
#include "controllers/Physics.h"
#include "controllers/ScriptController.h"
#include "core/StringTable.h"
#include "geometry/Geometry.h"
#include "graphics/Material.h"
#include "interface/InterfaceMgr.h"
#include "shaders/ShaderAttribute.h"
#include "world/Property.h"
#include "world/SkinController.h"
#include "world/Skybox.h"
#include "world/Source.h"
#include "world/World.h"

using namespace Kz;

namespace
{
	// The node and its subtree, in pre-order.
	template <class F> void VisitSubtree(Node *node, F visit)
	{
		// The next node is looked up from the current one after the visit, so a visitor must not
		// delete the node it is given.
		for (Node *n = node; n; n = node->GetNextNode(n))
		{
			visit(n);
		}
	}

	void SetGeometryHidden(Node *node, bool hidden)
	{
		VisitSubtree(node, [hidden](Node *n)
		{
			if (n->GetNodeType() != kNodeGeometry)
			{
				return;
			}

			// The flag sits on the geometry object and not on the node, so anything else that uses
			// the same object is hidden or shown with it.
			GeometryObject *object = static_cast<Geometry *>(n)->GetGeometryObject();
			if (object)
			{
				uint32 flags = object->GetGeometryFlags();
				object->SetGeometryFlags((hidden) ? flags | kGeometryInvisible : flags & ~kGeometryInvisible);
				object->SetModifiedFlag(true);
			}
		});
	}

	// The materials a message reaches: each material of a geometry, the skybox's one; none on other nodes.
	template <class function> void VisitMaterials(Node *node, function visit)
	{
		if (node->GetNodeType() == kNodeGeometry)
		{
			const Geometry *geometry = static_cast<const Geometry *>(node);
			for (int32 a = 0; a < geometry->GetMaterialCount(); a++)
			{
				MaterialObject *material = geometry->GetMaterialObject(a);
				// Material slots can be empty. A material used in two slots is visited twice,
				// which does no harm as long as the visitor stores a given value instead of
				// changing the present one.
				if (material)
				{
					visit(material);
				}
			}
		}
		else if (node->GetNodeType() == kNodeSkybox)
		{
			MaterialObject *material = static_cast<const Skybox *>(node)->GetMaterialObject();
			if (material)
			{
				visit(material);
			}
		}
	}

	void SetShaderParameter(Node *node, const ShaderParameterMessage *message)
	{
		// A skybox's material takes colours only.
		if (node->GetNodeType() != kNodeGeometry)
		{
			return;
		}

		VisitMaterials(node, [message](MaterialObject *material)
		{
			Attribute *attribute = material->GetAttributeList()->First();
			// A shader attribute counts only at the head of the material's list. The cast relies
			// on this type check, and a material that starts with another attribute is neither
			// changed nor flagged.
			if ((attribute) && (attribute->GetAttributeType() == kAttributeShader))
			{
				static_cast<ShaderAttribute *>(attribute)->SetParameterValue(message->GetParameterSlot(), message->GetParameterValue());
				material->SetModifiedFlag(true);
			}
		});
	}

	void SetMaterialColor(Node *node, const MaterialColorMessage *message)
	{
		VisitMaterials(node, [message](MaterialObject *material)
		{
			// The message chooses the kind of attribute to colour; materials that lack it stay as
			// they are, and no attribute is created for them.
			Attribute *attribute = material->FindAttribute(message->GetAttributeType(), 0);
			if (attribute)
			{
				attribute->SetAttributeColor(message->GetMaterialColor());
				material->SetModifiedFlag(true);
			}
		});
	}

	void SetNodeDisabled(Node *node, bool disabled)
	{
		// Each node of the subtree gets its own flag. Enabling a parent therefore also clears the
		// flag of a descendant that had been disabled by a separate message.
		VisitSubtree(node, [disabled](Node *n)
		{
			uint32 flags = n->GetNodeFlags();
			n->SetNodeFlags((disabled) ? flags | Node::kNodeDisabled : flags & ~Node::kNodeDisabled);
		});
	}

	void SetInteractionDisabled(const Node *node, bool disabled)
	{
		// Only the node itself is looked at, not its subtree, and a node without this property
		// ignores the message.
		Property *property = node->GetProperty('INTR');
		if (property)
		{
			uint32 flags = property->GetPropertyFlags();
			property->SetPropertyFlags((disabled) ? flags | Property::kPropertyDisabled : flags & ~Property::kPropertyDisabled);
		}
	}

	void ApplySetting(Node *node, const SettingMessage *message)
	{
		Object *object = node->GetObject();
		const Setting *setting = message->GetSetting();
		// A setting message that was built from its type alone and never filled has no setting,
		// and a node need not have an object.
		if ((!object) || (!setting))
		{
			return;
		}

		// The object has to hold the new setting before the node is told to process its object's
		// settings, or the node would work from the old value.
		object->SetCategorySetting(message->GetSettingCategory(), setting);
		object->SetModifiedFlag(true);
		node->ProcessObjectSettings();
	}
}

Controller::Controller(Type type)
{
	controllerType = type;
	baseControllerType = 0;
	controllerIndex = -1;
	controllerFlags = (type == 0) ? (uint32) kControllerAsleep : 0;
	targetNode = nullptr;
}

Controller::Controller(const Controller& controller) : ListElement<Controller>(), Packable(), Configurable(), MainMemory()
{
	controllerType = controller.controllerType;
	baseControllerType = controller.baseControllerType;
	controllerIndex = -1;
	// Only the update bit is dropped, so a sleeping controller gives a sleeping copy: flags 3
	// (update and asleep) become 2.
	controllerFlags = controller.controllerFlags & ~kControllerUpdate;
	targetNode = nullptr;
}

Controller::~Controller()
{
	// A node deleting its controller has let go of it already; anyone else must not leave the node pointing here.
	Node *node = targetNode;
	if ((node) && (node->GetController() == this))
	{
		node->SetController(nullptr);
	}

	// If the node was told to let go above, the target is null by now and this returns at once.
	// Otherwise the node had dropped this controller already, and this call takes it out of the
	// world if a target is still recorded.
	SetTargetNode(nullptr);
}

void Controller::SetTargetNode(Node *node)
{
	if (node == targetNode)
	{
		return;
	}

	if ((!node) && (targetNode))
	{
		// The world is found through the old node, so the removal has to come before targetNode is
		// overwritten.
		World *world = targetNode->GetWorld();
		if (world)
		{
			world->RemoveController(this);
		}
	}

	targetNode = node;
}

Controller *Controller::Replicate(void) const
{
	// This copies the base part only. A subclass with data of its own must override it, or its
	// replica would be a plain Controller.
	return (new Controller(*this));
}

ControllerMessage *Controller::ConstructMessage(uint32 type) const
{
	// The message starts with this controller's index and default contents, which its Decompress
	// then replaces. Types that come in pairs share one class and hand it the type to tell them
	// apart; deleting a node needs no data beyond type and index, so the base class will do.
	int32 index = controllerIndex;
	switch (type)
	{
		case kControllerMessageShaderParameter:
			return (new ShaderParameterMessage(index));

		case kControllerMessageMaterialColor:
			return (new MaterialColorMessage(index));

		case kControllerMessageStopSource:
		case kControllerMessagePlaySource:
			return (new SourcePlayStopMessage(type, index));

		case kControllerMessageHideGeometry:
		case kControllerMessageShowGeometry:
			return (new GeometryVisibilityMessage(type, index));

		case kControllerMessageDisableInteractivity:
		case kControllerMessageEnableInteractivity:
			return (new NodeInteractivityMessage(type, index));

		case kControllerMessageDeleteNode:
			return (new ControllerMessage(type, index));

		case kControllerMessageDisableNode:
		case kControllerMessageEnableNode:
			return (new NodeEnableDisableMessage(type, index));

		case kControllerMessageSleep:
		case kControllerMessageWake:
			return (new WakeSleepMessage(type, index));

		case kControllerMessageFunction:
			return (new FunctionMessage(index));

		case kControllerMessageSetting:
			return (new SettingMessage(index));
	}

	return (nullptr);
}

void Controller::ReceiveMessage(const ControllerMessage *message)
{
	Node *node = targetNode;
	// These three messages concern the controller itself and work without a target node, so they
	// are handled before the null check below. Sleep and Wake are virtual, so a subclass's version
	// runs.
	switch (message->GetControllerMessageType())
	{
		case kControllerMessageSleep:

			Sleep();
			return;

		case kControllerMessageWake:

			Wake();
			return;

		case kControllerMessageFunction:
		{
			// The casts in this method trust the message type, so a message must be of the class
			// that ConstructMessage makes for its type. The function is null in a message that was
			// never filled.
			Function *function = static_cast<const FunctionMessage *>(message)->GetFunction();
			if (function)
			{
				function->Execute(this, nullptr, nullptr);
			}

			return;
		}
	}

	if (!node)
	{
		return;
	}

	switch (message->GetControllerMessageType())
	{
		case kControllerMessageShaderParameter:

			SetShaderParameter(node, static_cast<const ShaderParameterMessage *>(message));
			break;

		case kControllerMessageMaterialColor:

			SetMaterialColor(node, static_cast<const MaterialColorMessage *>(message));
			break;

		case kControllerMessageHideGeometry:
		case kControllerMessageShowGeometry:

			// Both messages of a pair take the same path; comparing with the first of them yields
			// the on or off value.
			SetGeometryHidden(node, message->GetControllerMessageType() == kControllerMessageHideGeometry);
			break;

		case kControllerMessageDisableInteractivity:
		case kControllerMessageEnableInteractivity:

			SetInteractionDisabled(node, message->GetControllerMessageType() == kControllerMessageDisableInteractivity);
			break;

		case kControllerMessageDeleteNode:

			// The root belongs to its world, which would be left holding a deleted tree. This controller dies
			// with the node, so nothing of it may be touched afterwards.
			if (node->GetSuperNode())
			{
				delete node;
			}

			break;

		case kControllerMessageDisableNode:
		case kControllerMessageEnableNode:

			SetNodeDisabled(node, message->GetControllerMessageType() == kControllerMessageDisableNode);
			break;

		case kControllerMessageStopSource:

			// The type check guards the cast, so a source message sent to another kind of node has
			// no effect.
			if (node->GetNodeType() == kNodeSource)
			{
				static_cast<Source *>(node)->Stop();
			}

			break;

		case kControllerMessagePlaySource:

			if (node->GetNodeType() == kNodeSource)
			{
				static_cast<Source *>(node)->Play();
			}

			break;

		case kControllerMessageSetting:

			ApplySetting(node, static_cast<const SettingMessage *>(message));
			break;
	}
}

void Controller::SendInitialStateMessages(Player *) const
{
}

void Controller::Preprocess(void)
{
	World *world = (targetNode) ? targetNode->GetWorld() : nullptr;
	if ((world) && (!targetNode->GetManipulator()))
	{
		world->AddController(this);
	}
}

void Controller::EnterWorld(Zone *, const Point3D&)
{
}

void Controller::EnterZone(Zone *)
{
}

void Controller::ExitZone(Zone *)
{
}

void Controller::Wake(void)
{
	// The flag changes even when there is no world, so the controller remembers that it is awake
	// until it gets one.
	controllerFlags &= ~kControllerAsleep;
	World *world = (targetNode) ? targetNode->GetWorld() : nullptr;
	if (world)
	{
		world->WakeController(this);
	}
}

void Controller::Sleep(void)
{
	controllerFlags |= kControllerAsleep;
	// Only the moving list is left. The target node and the index stay, so a later wake message
	// can still be applied to this controller.
	Detach();
}

void Controller::Move(void)
{
}

void Controller::StopMotion(void)
{
}

void Controller::Update(void)
{
	controllerFlags &= ~kControllerUpdate;
}

void Controller::SetDetailLevel(int32)
{
	// The base ignores the level and only requests an update: flags 2 become 3 here, and the base
	// Update brings them back to 2.
	controllerFlags |= kControllerUpdate;
}

void Controller::Activate(Node *, Node *)
{
}

void Controller::Deactivate(Node *)
{
}

void Controller::HandleInteractionEvent(InteractionEventType, const Point3D *, Node *)
{
}

void Controller::PackType(Packer& data) const
{
	data << controllerType;
}

void Controller::Pack(Packer& data, uint32) const
{
	// Each header gives the size of its data, 4 bytes in both cases. The controller type is not
	// among the chunks, since PackType writes it separately.
	data << ChunkHeader{'INDX', 4} << controllerIndex;
	data << ChunkHeader{'FLAG', 4} << (controllerFlags & ~kControllerUpdate);
	data << TerminatorChunk;
}

void Controller::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &Controller::UnpackChunk, data, unpackFlags);

	// A tree read as a new instance gets fresh indices when its world takes it.
	if (unpackFlags & 2)
	{
		controllerIndex = -1;
	}
}

bool Controller::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'INDX':
			// Outside a node tree nothing else bounds the index before a world sizes its table by it.
			data >> controllerIndex;
			// Valid values run from -1, meaning unassigned, to 16777215. An index of 16777216 is
			// replaced by -1 and marks the whole data as invalid.
			if ((controllerIndex < -1) || (controllerIndex >= kMaxControllerCount))
			{
				controllerIndex = -1;
				data.Invalidate();
			}

			// True even for a bad index: the chunk was recognised and its four bytes were read,
			// and the damage is reported through the data.
			return (true);

		case 'FLAG':
			// The pending update belongs to this run, never to a file.
			data >> controllerFlags;
			controllerFlags &= ~kControllerUpdate;
			return (true);
	}

	return (false);
}

bool Controller::ValidNode(const Node *)
{
	// ControllerReg calls ValidNode through the class name, so a subclass restricts its nodes by
	// declaring a static function of the same name; without one it inherits this answer.
	return (true);
}

Controller *Controller::New(Type type)
{
	// The type is presented as four bytes of packed data in this machine's order, so a new
	// controller is built by the same path as one that is read.
	Unpacker data(&type, 4, kPackNativeOrder, 0);
	return (Registrable<Controller, ControllerRegistration>::Construct(data, 0));
}

void Controller::RegisterStandardControllers(void)
{
	// Made on the first call and destroyed at exit, which takes it out of the registration map.
	static ControllerReg<Controller> genericRegistration(0, nullptr);
	// The records start without a name because their constructor arguments count on the first call
	// only. Until the names are set below, their ValidNode refuses every node.
	static ControllerReg<ScriptController> scriptRegistration(kControllerScript, nullptr);
	static ControllerReg<PhysicsController> physicsRegistration(kControllerPhysics, nullptr);
	static ControllerReg<BodyController> bodyRegistration(kControllerRigidBody, nullptr);
	static ControllerReg<AnimationController> animationRegistration(kControllerAnimation, nullptr);
	static ControllerReg<SkinController> skinRegistration(kControllerSkin, nullptr);

	// Named on every start, from the interface's table as it is now.
	genericRegistration.SetDisplayName(InterfaceMgr::GetEngineString(StringID('CTRL', 'GNRC')));
	// The controller type doubles as the second part of the string's key. The generic type is 0,
	// which is why it uses a key of its own above.
	scriptRegistration.SetDisplayName(InterfaceMgr::GetEngineString(StringID('CTRL', kControllerScript)));
	physicsRegistration.SetDisplayName(InterfaceMgr::GetEngineString(StringID('CTRL', kControllerPhysics)));
	bodyRegistration.SetDisplayName(InterfaceMgr::GetEngineString(StringID('CTRL', kControllerRigidBody)));
	animationRegistration.SetDisplayName(InterfaceMgr::GetEngineString(StringID('CTRL', kControllerAnimation)));
	skinRegistration.SetDisplayName(InterfaceMgr::GetEngineString(StringID('CTRL', kControllerSkin)));
	AnimationController::RegisterFunctions(&animationRegistration);
}

ControllerRegistration::ControllerRegistration(Type type, const char *name) : Registration(type)
{
	SetDisplayName(name);
}

ControllerRegistration::~ControllerRegistration()
{
}

void ControllerRegistration::SetDisplayName(const char *name)
{
	// Null becomes an empty string, which GetDisplayName turns back into null.
	displayName = (name) ? name : "";
}

Function *ControllerRegistration::ConstructFunction(Type functionType) const
{
	const FunctionRegistration *registration = functionMap.Find(functionType);
	// The caller owns the new function. FunctionMessage relies on the null for an unknown type to
	// refuse a message.
	return ((registration) ? registration->Construct() : nullptr);
}
