/*
 * Keeps one current world and drives it through its life: load, per-frame tasks, save, restore and
 * unload. Objects in world data are built from their type codes by a constructor registered at
 * startup. Installing a world preprocesses it first and then publishes it, both to the message
 * manager, whose hooks carry the world as their cookie, and to the tasks, which read the current
 * world pointer. While that pointer is null, the tasks, the display handler and the state sender
 * do nothing. A restore keeps the old world linked to the new one until preprocessing has
 * succeeded.
 */
#include "world/WorldMgr.h"
#include "controllers/Controller.h"
#include "controllers/ControllerMessages.h"
#include "controllers/Joint.h"
#include "controllers/Shape.h"
#include "controllers/ScriptObject.h"
#include "effects/Effect.h"
#include "effects/Emitter.h"
#include "effects/Cloth.h"
#include "effects/PanelController.h"
#include "core/Engine.h"
#include "core/FileMgr.h"
#include "core/ResourceTypes.h"
#include "core/TimeMgr.h"
#include "geometry/GeometryObject.h"
#include "geometry/VoxelBlock.h"
#include "graphics/Material.h"
#include "shaders/Process.h"
#include "world/NodeTree.h"
#include "world/Portal.h"
#include "world/Property.h"
#include "world/SourceObject.h"
#include "world/Trigger.h"
#include "world/Marker.h"
#include "world/Sector.h"
#include "world/World.h"
#include "world/Zone.h"
#include "world/ZoneObject.h"

KZ_DEFINE_MANAGER(WorldMgr, TheWorldMgr)

using namespace Kz;

// The state sender and display handler get the manager as their cookie, not a world, so they look
// up whichever world is current when they are called. They are bound here but take effect when
// Construct installs them.
WorldMgr::WorldMgr() : objectConstructor(&ConstructObject), stateSender(&SendControllerState, this), displayEventHandler(&HandleDisplayEvent, this), saveCatalog("Save/")
{
	currentWorld = nullptr;
	worldConstructor = nullptr;
	worldConstructorCookie = nullptr;
	saveCatalogPointer = nullptr;
	frameInterval = 0.0F;
}

WorldMgr::~WorldMgr()
{
}

EngineResult WorldMgr::Construct(void)
{
	currentWorld = nullptr;
	worldConstructor = nullptr;
	Constructable<Object>::constructorList.Append(&objectConstructor);
	// The message and display managers are optional here; without one, its handler is simply not
	// installed.
	if (TheMessageMgr)
	{
		TheMessageMgr->AddStateSender(&stateSender);
	}

	if (TheDisplayMgr)
	{
		TheDisplayMgr->InstallDisplayEventHandler(&displayEventHandler);
	}

	saveCatalogPointer = &saveCatalog;
	frameInterval = 16.666666F;
	World::CreateDebugRenderables();
	Property::RegisterStandardProperties();
	Controller::RegisterStandardControllers();
	Mutator::RegisterStandardMutators();
	PanelItem::RegisterStandardPanelItems();
	PanelController::RegisterPanelController();
	ClothController::RegisterSurfaceControllers();
	Method::RegisterStandardMethods();
	Process::RegisterStandardProcesses();
	return (kEngineOkay);
}

// The world goes first, while the handlers and the object constructor are still registered.
void WorldMgr::Destruct(void)
{
	UnloadWorld();
	displayEventHandler.Detach();
	stateSender.Detach();
	Constructable<Object>::constructorList.Remove(&objectConstructor);
	World::DeleteDebugRenderables();
	if (TheResourceMgr)
	{
		TheResourceMgr->FlushCache(&Resource<AnimationResource>::descriptor);
	}
}

// The engine's object kinds that are not cameras, lights or spaces. Kinds with a subtype step over the type
// and read the subtype at the cursor; the others leave the cursor on the type.
Object *WorldMgr::ConstructObject(Unpacker& data, uint32 unpackFlags)
{
	switch (data.PeekType())
	{
		case 'PROP':

			return (new PropertyObject);

		case kObjectMaterial:

			return (new MaterialObject);

		case kObjectScript:

			return (new ScriptObject);

		case kObjectBlock:

			return (new BlockObject);

		case kObjectJoint:

			data.Skip(4);
			return (JointObject::Construct(data, unpackFlags));

		case kObjectShape:

			data.Skip(4);
			return (ShapeObject::Construct(data, unpackFlags));

		case kObjectGeometry:

			data.Skip(4);
			return (GeometryObject::Construct(data, unpackFlags));

		case kObjectZone:

			data.Skip(4);
			return (ZoneObject::Construct(data, unpackFlags));

		case kObjectPortal:

			data.Skip(4);
			return (PortalObject::Construct(data, unpackFlags));

		case kObjectTrigger:

			data.Skip(4);
			return (TriggerObject::Construct(data, unpackFlags));

		case kObjectEffect:

			data.Skip(4);
			return (EffectObject::Construct(data, unpackFlags));

		case kObjectEmitter:

			data.Skip(4);
			return (EmitterObject::Construct(data, unpackFlags));
		case kObjectSource:

			data.Skip(4);
			return (SourceObject::Construct(data, unpackFlags));
	}

	// Null reports a type not handled here. No Skip has run on this path, so the cursor still
	// stands on the type.
	return (nullptr);
}

void WorldMgr::HandleDisplayEvent(uint32 eventType, int32, void *cookie)
{
	const WorldMgr *manager = static_cast<const WorldMgr *>(cookie);
	if ((eventType == kEventDisplayChange) && (manager->currentWorld) && (TheDisplayMgr))
	{
		manager->currentWorld->SetDisplaySize(TheDisplayMgr->GetDisplayWidth(), TheDisplayMgr->GetDisplayHeight());
	}
}

// The cookie is the world passed to SetMessageHooks. The controller at the index builds the
// message, since the type is interpreted by that controller; an index with no controller gives
// null.
ControllerMessage *WorldMgr::ConstructControllerMessage(uint32 type, int32 index, Decompressor&, void *cookie)
{
	const Controller *controller = static_cast<const World *>(cookie)->GetController(index);
	return ((controller) ? controller->ConstructMessage(type) : nullptr);
}

void WorldMgr::ReceiveControllerMessage(ControllerMessage *message, void *cookie)
{
	Controller *controller = static_cast<const World *>(cookie)->GetController(message->GetControllerIndex());
	if (!controller)
	{
		// The controller may be gone by the time its message arrives; the message is then ignored.
		return;
	}

	// Only the latest state of each kind stays in the journal that joining players receive. A deletion is
	// not kept by the controller, which it deletes.
	if ((message->GetMessageFlags() & kMessageJournaled) && (message->GetControllerMessageType() != kControllerMessageDeleteNode))
	{
		List<ControllerMessage> *journal = controller->GetMessageJournal();
		ControllerMessage *older = journal->First();
		while (older)
		{
			// Fetched before the possible delete, which would take the link away with the element.
			ControllerMessage *next = older->ListElement<ControllerMessage>::Next();
			// The journal may hold A1 and B1 when A2 arrives. If A2 overrides A1 but not B1, A1 is
			// deleted and the journal ends as B1, A2. The first test keeps a message from deleting
			// itself.
			if ((older != message) && (message->OverridesMessage(older)))
			{
				delete older;
			}

			older = next;
		}

		journal->Append(message);
	}

	// Must stay last: a deletion message destroys the controller, so the pointer can't be used
	// after this call.
	controller->ReceiveMessage(message);
}

void WorldMgr::SendControllerState(Player *player, void *cookie)
{
	const World *world = static_cast<const WorldMgr *>(cookie)->currentWorld;
	if (!world)
	{
		return;
	}

	int32 count = world->GetControllerCount();
	for (int32 index = 0; index < count; index++)
	{
		const Controller *controller = world->GetController(index);
		// Indexes can have gaps, so a null entry is skipped rather than ending the loop.
		if (controller)
		{
			controller->SendInitialStateMessages(player);
		}
	}
}

// Sets or clears both hooks and the cookie together. The hooks cast the cookie to a world and use
// it without a null check, so they must not be installed without one.
void WorldMgr::SetMessageHooks(World *world)
{
	if (!TheMessageMgr)
	{
		return;
	}

	TheMessageMgr->controllerMessageConstructor = (world) ? &ConstructControllerMessage : nullptr;
	TheMessageMgr->controllerMessageReceiver = (world) ? &ReceiveControllerMessage : nullptr;
	TheMessageMgr->controllerMessageCookie = world;
}

void WorldMgr::WorldTask(void)
{
	World *world = currentWorld;
	if (!world)
	{
		return;
	}

	if (world->GetWorldFlags() & kWorldPaused)
	{
		// The counters of motion stay at zero while nothing moves.
		world->ResetWorldCounters(5);
		world->Update();
	}
	else
	{
		// Interact follows Update, so it works with this frame's state. A paused world skips both
		// Move and Interact.
		world->Move();
		world->Update();
		world->Interact();
	}

	world->GetRootNode()->Update();
}

// The pause flag isn't tested here, so a paused world is still drawn.
void WorldMgr::RenderTask(void)
{
	World *world = currentWorld;
	if (world)
	{
		world->BeginRendering();
		world->Render();
		world->EndRendering();
	}
}

// The caller owns the result. An installed constructor replaces the default completely, and its
// null is passed on.
World *WorldMgr::NewWorld(const char *name) const
{
	if (worldConstructor)
	{
		return ((*worldConstructor)(name, worldConstructorCookie));
	}

	return (new World(name));
}

// Takes ownership of the world and deletes it if preprocessing fails.
EngineResult WorldMgr::InstallWorld(World *world)
{
	// Until the new world is ready, controller messages have nowhere to go: a restore deletes the old world.
	currentWorld = nullptr;
	SetMessageHooks(nullptr);
	if (!world)
	{
		// The current pointer is already cleared, so a caller with an old world to keep must check
		// for null beforehand, as RestoreDeltaWorld does.
		return (kWorldLoadFailed);
	}

	if (world->Preprocess() != kEngineOkay)
	{
		// A restore that failed has not consumed the world it was to replace, which stays current.
		World *previous = world->GetPreviousWorld();
		// The link is cut before the delete, so that the failed world's destructor can't reach the
		// world about to become current again.
		world->SetPreviousWorld(nullptr);
		delete world;
		if (previous)
		{
			SetMessageHooks(previous);
			currentWorld = previous;
		}

		return (kWorldLoadFailed);
	}

	if (TheTimeMgr)
	{
		// Restarting the clock after preprocessing keeps the loading time out of the first frame.
		TheTimeMgr->ResetTime();
	}

	SetMessageHooks(world);
	currentWorld = world;
	return (kEngineOkay);
}

// The old world is unloaded before the name is checked, so a failed load leaves no current world.
EngineResult WorldMgr::LoadWorld(const char *name)
{
	UnloadWorld();
	if (ResourceMgr::CheckResourceName(name) != kEngineOkay)
	{
		return (kWorldLoadFailed);
	}

	return (InstallWorld(NewWorld(name)));
}

void WorldMgr::UnloadWorld(void)
{
	// Hooks are cleared first, so no controller message can reach the world while it is being
	// destroyed.
	SetMessageHooks(nullptr);
	delete currentWorld;
	currentWorld = nullptr;
}

namespace
{
	// The world took each sector's box out of its tree when it read it. A save puts them back while it is
	// written, so that the world restored from it finds its sectors as the base world had them.
	void InsertSectorBoxes(World *world, Array<Node *> *boxes)
	{
		for (int32 k = 0; k < 2; k++)
		{
			for (Sector *sector = world->GetSectorList(k)->First(); sector; sector = sector->Next())
			{
				SectorMarker *marker = sector->GetMarker();
				if ((!marker) || (sector->GetRange() == -1.0F))
				{
					continue;
				}

				BoxZone *box = new BoxZone(sector->GetSize());
				Node *node = box;
				int32 count = boxes->GetElementCount();
				// The box enters the array before it enters the tree, so the caller can find and
				// delete each inserted box, even after an early return.
				if ((!box) || (!boxes->SetElementCount(count + 1, &node)))
				{
					delete box;
					return;
				}

				// Takes the box from sector space to world space, then into the marker's space.
				// Without rotation, a sector at x = 12 under a marker at x = 10 gives the box a
				// local x of 2.
				box->SetNodeTransform(marker->GetInverseWorldTransform() * Inverse(sector->GetInverseTransform()));
				marker->PrependSubnode(box);
			}
		}
	}
}

EngineResult WorldMgr::SaveDeltaWorld(const char *name)
{
	if (!currentWorld)
	{
		return (kWorldLoadFailed);
	}

	String<kMaxResourcePathLength> path;
	EngineResult result = saveCatalog.GetResourcePath(&SaveResource::descriptor, name, path);
	if (result != kEngineOkay)
	{
		return (result);
	}

	// The first save of a game finds no folder for it yet.
	FileMgr::CreateDirectoryPath(path);

	Array<Node *> boxes;
	InsertSectorBoxes(currentWorld, &boxes);
	result = currentWorld->GetRootNode()->SaveDeltaTree(path, currentWorld->GetWorldName());
	// Runs whether or not the save succeeded, since the boxes belong in the file and not in the
	// running world.
	for (int32 a = 0; a < boxes.GetElementCount(); a++)
	{
		delete boxes[a];
	}

	return (result);
}

EngineResult WorldMgr::RestoreDeltaWorld(const char *name)
{
	// Refused before anything is consumed: such a name can never be read.
	if (ResourceMgr::CheckResourceName(name) != kEngineOkay)
	{
		return (kWorldLoadFailed);
	}

	World *world = NewWorld(name);
	if (!world)
	{
		return (kWorldLoadFailed);
	}

	// The flag and the previous world must be set before InstallWorld, which preprocesses the
	// world and, on failure, reads the link to bring the old one back.
	world->SetWorldFlags(world->GetWorldFlags() | kWorldRestore);
	world->SetPreviousWorld(currentWorld);
	return (InstallWorld(world));
}
