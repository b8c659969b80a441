/*
 * Runs a Newton physics world beside the scene. Start creates the world, the static collision, the
 * material pairs and a body for each physics object; SubmitUpdateJob, called every frame, then
 * either submits a worker job that steps the world by the clock or steps it itself by frame time.
 * Newton calls back into functions here, which find the body's node in its user data and pass the
 * call to that node's controller. Controllers queue their results under a mutex, and the frame
 * call takes the queue and applies it. Stop has to end the job before it destroys anything the job
 * uses.
 */
#include "vehicles/PhysicsMgr.h"

#include "newton/Newton.h"
#include "vehicles/RigidBody.h"

#include "core/Engine.h"
#include "core/File.h"
#include "core/Heap.h"
#include "core/ResourceMgr.h"
#include "geometry/GeometryLevel.h"
#include "geometry/PrimitiveGeometry.h"
#include "geometry/PrimitiveShapes.h"
#include "core/TimeMgr.h"
#include "platform/PlatformTime.h"
#include "world/Marker.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <math.h>

using namespace Kz;

namespace Kz
{
	PhysicsMgr *ThePhysicsMgr = nullptr;
}

namespace
{
	// Set at the end of a start, cleared by the stop.
	std::atomic<bool> physicsRunning {false};

	// One step in seconds, 1/60. The same length appears as frequency / 60 in JobUpdate and as
	// 50/3 ms in SubmitUpdateJob, so the three must change together.
	constexpr float kStepTime = 0.016666668F;

	const char kMissingText[] = "<missing>";

	void *PhysicsAllocate(int size)
	{
		return (MemoryMgr::mainHeap.Allocate((machine_size) size, kMemBlockArray));
	}

	// Newton hands back the size as well, but the heap needs only the block.
	void PhysicsFree(void *block, int)
	{
		Heap::Release(block, true);
	}

	// The controller of the body's node, when the node has one that moves with a body.
	RigidBodyController *GetBodyController(const NewtonBody *body)
	{
		// CreateBody and LoadStaticCollision store a Node pointer as user data, so the cast holds
		// only while every body in this world follows that rule.
		const Node *node = static_cast<const Node *>(NewtonBodyGetUserData(body));
		if (!node)
		{
			return (nullptr);
		}

		Controller *controller = node->GetController();
		// The base type is checked before the downcast, because a node can carry a controller that
		// has nothing to do with rigid bodies. Callers take null as "nothing to notify".
		return (((controller) && (controller->GetBaseControllerType() == kControllerRigidBodyBase)) ? static_cast<RigidBodyController *>(controller) : nullptr);
	}

	void BodyDestructor(const NewtonBody *body)
	{
		RigidBodyController *controller = GetBodyController(body);
		if (controller)
		{
			controller->DestroyBody(body);
		}
	}

	void BodyTransform(const NewtonBody *body, const float *matrix)
	{
		RigidBodyController *controller = GetBodyController(body);
		if (controller)
		{
			controller->SetTransform(body, matrix);
		}
	}

	void BodyForceAndTorque(const NewtonBody *body)
	{
		RigidBodyController *controller = GetBodyController(body);
		if (controller)
		{
			controller->ApplyForceAndTorque(body);
		}
	}

	// The record is the one GetMaterialPair registered with the callbacks, a member of the
	// PhysicsMaterialPair itself.
	PhysicsContactRecord *GetContactRecord(const NewtonMaterial *material)
	{
		return (static_cast<PhysicsContactRecord *>(NewtonMaterialGetMaterialPairUserData(material)));
	}

	// Calls the operation on the controllers of both bodies of the contact, first then second, when both bodies
	// belong to nodes.
	template <class operation> void DispatchContact(const NewtonBody *body0, const NewtonBody *body1, operation call)
	{
		if ((!body0) || (!body1) || (!NewtonBodyGetUserData(body0)) || (!NewtonBodyGetUserData(body1)))
		{
			return;
		}

		for (const NewtonBody *body : {body0, body1})
		{
			RigidBodyController *controller = GetBodyController(body);
			if (controller)
			{
				call(controller);
			}
		}
	}

	// Stores the two bodies in the pair's record, because Newton passes no bodies to the process
	// and end callbacks. The record belongs to the pair and not to one contact, so it holds the
	// bodies of the latest begin only. Returning 1 tells Newton to go on with the contact.
	int ContactBegin(const NewtonMaterial *material, const NewtonBody *body0, const NewtonBody *body1)
	{
		PhysicsContactRecord *record = GetContactRecord(material);
		record->contactBody[0] = body0;
		record->contactBody[1] = body1;
		DispatchContact(body0, body1, [=](RigidBodyController *controller) {controller->BeginContact(material, body0, body1);});
		return (1);
	}

	int ContactProcess(const NewtonMaterial *material, const NewtonContact *contact)
	{
		const PhysicsContactRecord *record = GetContactRecord(material);
		DispatchContact(record->contactBody[0], record->contactBody[1], [=](RigidBodyController *controller) {controller->ProcessContact(material, contact);});
		return (1);
	}

	void ContactEnd(const NewtonMaterial *material)
	{
		const PhysicsContactRecord *record = GetContactRecord(material);
		DispatchContact(record->contactBody[0], record->contactBody[1], [=](RigidBodyController *controller) {controller->EndContact(material);});
	}

	// Carries the file through Newton's serializer, and the failure back out, since the write
	// callback returns nothing.
	struct WriteHandle
	{
		File		*file;
		bool		failed;
	};

	void TreeWrite(void *handle, const void *buffer, int size)
	{
		WriteHandle *target = static_cast<WriteHandle *>(handle);
		// After the first failed write the remaining blocks are skipped, so the flag stays set
		// until SaveStaticCollision reads it.
		if ((!target->failed) && (target->file->Write(buffer, (uint32) size) != kEngineOkay))
		{
			target->failed = true;
		}
	}

	int TreeRead(void *handle, void *buffer, int size)
	{
		return ((static_cast<File *>(handle)->Read(buffer, (uint32) size) == kEngineOkay) ? 1 : 0);
	}

	// A path cut to the 95 characters the buffer holds.
	void BuildPath(String<PhysicsMgr::kMaxCollisionPathLength> *path, const char *folder, const char *name)
	{
		*path = folder;
		*path += name;
		*path += ".col";
	}

	bool GeometryHasName(const Node *node, const char *prefix)
	{
		const char *name = node->GetNodeName();
		// The compared length is fixed at 3, so a prefix has to be three characters long. With
		// "phy", a node called "phyRoad" matches; a node without a name does not.
		return ((name) && (Text::CompareText(name, prefix, 3)));
	}

	// The position of the node's first direct 'cent' locator, relative to the node.
	bool FindCentreMarker(const Node *node, Point3D *position)
	{
		for (const Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			if ((subnode->GetNodeType() == kNodeMarker) && (static_cast<const Marker *>(subnode)->GetMarkerType() == kMarkerLocator))
			{
				if (static_cast<const LocatorMarker *>(subnode)->GetLocatorType() == 'cent')
				{
					*position = subnode->GetNodePosition();
					return (true);
				}
			}
		}

		return (false);
	}

	// The primitives whose objects keep their sizes; the others (swept along paths, plants) are hulls.
	bool SizedPrimitive(uint32 type)
	{
		switch (type)
		{
			case kPrimitivePlate: case kPrimitiveDisk: case kPrimitiveHole: case kPrimitiveAnnulus:
			case kPrimitiveBox: case kPrimitivePyramid: case kPrimitiveCylinder: case kPrimitiveCone:
			case kPrimitiveTruncatedCone: case kPrimitiveSphere: case kPrimitiveDome: case kPrimitiveTorus:
				return (true);
		}

		return (false);
	}

	// Places a Newton shape inside the body's space. At angle pi/2 the x axis turns to -z, and at
	// -pi/2 it turns to +z, which is how shapes that Newton builds along x come to stand along z.
	Transform4D OffsetMatrix(float angle, const Vector3D& position)
	{
		float c = cosf(angle);
		float s = sinf(angle);

		// A turn about y, then the shift.
		return (Transform4D(c, 0.0F, s, position.x, 0.0F, 1.0F, 0.0F, position.y, -s, 0.0F, c, position.z));
	}
}

PhysicsMgr::PhysicsMgr() : materialTable("game/Materials"), updateJob(&JobUpdate, this), saveCollCommand("saveColl", &HandleSaveCollCommand)
{
	// The constructor publishes the instance itself, which is why Create can drop the pointer that
	// new returns.
	ThePhysicsMgr = this;
	if (TheEngine)
	{
		TheEngine->AddCommand(&saveCollCommand);
	}

	physicsRunning = false;
}

PhysicsMgr::~PhysicsMgr()
{
	// The job runs on this object's members, so it has to be finished before they are destroyed.
	Stop();

	// The job and the command leave the job manager and the engine's map as they are destroyed.
	ThePhysicsMgr = nullptr;
}

void PhysicsMgr::Create(void)
{
	if (!ThePhysicsMgr)
	{
		new PhysicsMgr;
	}
}

void PhysicsMgr::Release(void)
{
	// Deleting null does nothing, so a release without a create is harmless.
	delete ThePhysicsMgr;
	ThePhysicsMgr = nullptr;
}

// The order matters: the static body and the material groups must exist before the material is
// assigned, and the groups must exist before CreatePhysicsObjects looks them up. The job is only
// requested here; the next SubmitUpdateJob submits it, once the whole world is built.
void PhysicsMgr::Start(World *world, const char *collisionName)
{
	// A start without a stop between would leave the running job stepping the old world.
	Stop();

	physicsWorld = world;
	newtonWorld = NewtonCreate(&PhysicsAllocate, &PhysicsFree);
	NewtonSetSolverModel(newtonWorld, 8);
	NewtonSetFrictionModel(newtonWorld, 1);
	NewtonSetMinimumFrameRate(newtonWorld, 0.033333335F);

	// The result is not checked: without a collision file the world runs with no static body, and
	// the code below tests for that.
	LoadStaticCollision(collisionName);

	// The default pair comes first because GetMaterialGroup settles a group's Newton ID on the
	// first request for its code. A code already requested without the default flag would keep a
	// separate group.
	GetMaterialPair('defl', PhysicsMaterialPair::kPairDefault);
	GetMaterialPair('wlas', 0);
	GetMaterialPair('mtas', 0);
	GetMaterialPair('mtmt', 0);

	const PhysicsMaterialGroup *asphalt = FindMaterialGroup(kPhysicsMaterialAsphalt);
	// The groups come into being with the pairs above, so the static body can get its material
	// only now. The asphalt group is found only if one of those pairs names it.
	if ((staticBody) && (asphalt))
	{
		NewtonBodySetMaterialGroupID(staticBody, asphalt->groupID);
	}

	CreatePhysicsObjects();

	stepCount = 0;
	submitRequest = true;
	physicsRunning = true;
}

void PhysicsMgr::Stop(void)
{
	// The exchange makes a second stop, or a stop before any start, return here, before the null
	// world could be used.
	if (!physicsRunning.exchange(false))
	{
		return;
	}

	// A job never submitted (a stop before the first frame) has nothing to wait for.
	if (jobSubmitted.exchange(false))
	{
		// Cancel only makes the job's loop end at its next check; FinishJob then waits for it.
		// Until that returns, the worker may still be inside NewtonUpdate.
		updateJob.Cancel();
		JobMgr::FinishJob(&updateJob);
	}

	submitRequest = false;

	// The material callbacks hold pointers to the contact records inside the pairs, so Newton's
	// materials go before the pairs are purged.
	NewtonMaterialDestroyAllGroupID(newtonWorld);
	pairList.Purge();
	groupList.Purge();

	// The bodies' destructor callbacks reach their controllers while the world goes.
	NewtonDestroy(newtonWorld);
	newtonWorld = nullptr;
	staticBody = nullptr;
	physicsWorld = nullptr;

	// Clearing the list alone would not do: a controller whose resultQueued stayed true would be
	// passed over by QueueResult from then on.
	std::lock_guard<std::mutex> lock(resultMutex);
	for (RigidBodyController *controller : resultList)
	{
		controller->resultQueued = false;
		controller->pendingResult.resultFlags = 0;
	}

	resultList.clear();
}

bool PhysicsMgr::Running(void)
{
	return (physicsRunning.load());
}

void PhysicsMgr::SubmitUpdateJob(void)
{
	const World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	// Stepping also halts when the current world is no longer the one physics was started for. The
	// worker reads this flag before each step.
	stepEnabled = ((world) && (world == physicsWorld) && ((world->GetWorldFlags() & kWorldPaused) == 0) && (world->GetCamera()));

	if (stepsFollowFrames)
	{
		// The first frame after a start only clears the remainder, so time left over from an
		// earlier run is not stepped in the new world.
		if (submitRequest.exchange(false))
		{
			unsteppedTime = 0;
		}
		else if ((physicsRunning) && (stepEnabled) && (TheTimeMgr))
		{
			// Steps of 50/3 ms: three steps take 50 ms.
			unsteppedTime += TheTimeMgr->GetSystemDeltaTime() * 3;
			// The time is kept in thirds of a millisecond, so no rounding error builds up. With 16
			// ms frames the sum goes to 48 and no step runs, then to 96, which gives one step and
			// leaves 46, then to 94, which gives one step and leaves 44.
			while (unsteppedTime >= 50)
			{
				Step();
				unsteppedTime -= 50;
			}
		}

		// Here the steps have just run on this thread, so their results reach the nodes in the
		// same frame.
		HandBackResults();
		return;
	}

	HandBackResults();

	// The exchange consumes the request, so one start submits the job at most once.
	if ((submitRequest.exchange(false)) && (TheJobMgr))
	{
		uint64 now = Platform::Counter();
		// Counting from now puts the first step one full interval after the submit instead of
		// measuring from a time left by an earlier run.
		lastStepTime = now;
		checkTime = now;
		// Stop cancels and waits for the job only if this is set.
		jobSubmitted = true;
		TheJobMgr->SubmitJob(&updateJob);
	}
}

// Does nothing without a world. Either the worker or the frame call runs it, depending on
// stepsFollowFrames.
void PhysicsMgr::Step(void)
{
	if (newtonWorld)
	{
		uint64 start = (timeSteps) ? Platform::Counter() : 0;
		NewtonUpdate(newtonWorld, kStepTime);
		stepCount++;
		if (timeSteps)
		{
			stepTicks += Platform::Counter() - start;
		}
	}
}

// A step starts at least 1/60 s after the previous one ended; there is no catching up after a pause or a slow
// step. Between steps the worker sleeps rather than spins, so that a core stays free.
void PhysicsMgr::JobUpdate(Job *job, void *cookie)
{
	PhysicsMgr *physicsMgr = static_cast<PhysicsMgr *>(cookie);
	uint64 frequency = Platform::CounterFrequency();
	uint64 interval = frequency / 60;
	while (!job->Cancelled())
	{
		uint64 now = Platform::Counter();
		physicsMgr->checkTime = now;
		uint64 elapsed = now - physicsMgr->lastStepTime;
		if (elapsed < interval)
		{
			// The remaining ticks become whole milliseconds, rounded down so that the sleep does
			// not ask for more than is left. At 10,000,000 ticks a second the interval is 166,666;
			// after 100,000 ticks, 66,666 remain, which gives 6 ms. Under one millisecond the
			// result is 0 and the loop comes round again at once.
			int32 milliseconds = (int32) ((interval - elapsed) * 1000 / frequency);
			Platform::SleepMilliseconds((milliseconds > 0) ? milliseconds : 0);
			continue;
		}

		// lastStepTime stands still while stepping is off, so a step is due as soon as it is on
		// again. It is a single one, because the time is then set to the present.
		if (!physicsMgr->stepEnabled)
		{
			Platform::SleepMilliseconds(1);
			continue;
		}

		physicsMgr->Step();
		physicsMgr->lastStepTime = Platform::Counter();
	}
}

// The flag keeps a controller in the list once, however often it fills its result before the main
// thread collects it. Since the lock is not taken here, a caller without it would race with
// HandBackResults.
void PhysicsMgr::QueueResult(RigidBodyController *controller)
{
	// Called with the result lock held, by the controller that just filled its pending result.
	if (!controller->resultQueued)
	{
		controller->resultQueued = true;
		resultList.push_back(controller);
	}
}

// Takes a controller out of the queue, so that no pointer to it stays in the list. It locks the
// mutex itself, and a std::mutex is not recursive, so the caller must not already hold the result
// lock.
void PhysicsMgr::CancelResults(RigidBodyController *controller)
{
	std::lock_guard<std::mutex> lock(resultMutex);
	if (controller->resultQueued)
	{
		controller->resultQueued = false;
		for (auto entry = resultList.begin(); entry != resultList.end(); ++entry)
		{
			if (*entry == controller)
			{
				resultList.erase(entry);
				break;
			}
		}
	}
}

// Copies the pending results and empties the queue under the lock, then applies the copies after
// letting go of it. The physics thread can thus queue new results meanwhile, and ApplyResult may
// itself call something that takes the lock.
void PhysicsMgr::HandBackResults(void)
{
	std::vector<std::pair<RigidBodyController *, RigidBodyResult>> results;
	{
		std::lock_guard<std::mutex> lock(resultMutex);
		for (RigidBodyController *controller : resultList)
		{
			results.emplace_back(controller, controller->pendingResult);
			controller->pendingResult.resultFlags = 0;
			controller->resultQueued = false;
		}

		resultList.clear();
	}

	for (auto& entry : results)
	{
		entry.first->ApplyResult(entry.second);
	}
}

void PhysicsMgr::ResetPhysicsObjects(void)
{
	if (!newtonWorld)
	{
		return;
	}

	NewtonWorldForEachBodyDo(newtonWorld, [](const NewtonBody *body)
	{
		const Node *node = static_cast<const Node *>(NewtonBodyGetUserData(body));
		Controller *controller = (node) ? node->GetController() : nullptr;
		// The exact controller type is compared here, not the base type, so other rigid bodies
		// such as vehicles keep their state.
		if ((controller) && (controller->GetControllerType() == kControllerPhysicsObject))
		{
			static_cast<PhysicsObjectController *>(controller)->Reset();
		}
	});
}

const char *PhysicsMgr::GetMaterialString(const StringID& identifier) const
{
	const char *text = materialTable.GetString(identifier);
	// The table answers an unknown identifier with a marker text instead of null; turning it into
	// null lets callers fall back to their defaults.
	return ((Text::CompareText(text, kMissingText)) ? nullptr : text);
}

PhysicsMaterialGroup *PhysicsMgr::FindMaterialGroup(Type code) const
{
	for (PhysicsMaterialGroup *group = groupList.First(); group; group = group->Next())
	{
		if (group->groupCode == code)
		{
			return (group);
		}
	}

	return (nullptr);
}

// Finds the group or creates it. The flags count only on creation, and without a world an unknown
// code gives null. A default group takes Newton's own default ID, which is also the group of
// bodies that were never assigned one.
PhysicsMaterialGroup *PhysicsMgr::GetMaterialGroup(Type code, uint32 flags)
{
	PhysicsMaterialGroup *group = FindMaterialGroup(code);
	if ((group) || (!newtonWorld))
	{
		return (group);
	}

	int32 id = (flags & PhysicsMaterialGroup::kGroupDefault) ? NewtonMaterialGetDefaultGroupID(newtonWorld) : NewtonMaterialCreateGroupID(newtonWorld);
	group = new PhysicsMaterialGroup(code, id, flags);
	groupList.Append(group);
	return (group);
}

// Creates a pair once and sets it up from the material table. The pair joins the list before its
// texts are read, so one the table lacks is also remembered, and later calls return it without
// another look.
PhysicsMaterialPair *PhysicsMgr::GetMaterialPair(Type code, uint32 flags)
{
	for (PhysicsMaterialPair *pair = pairList.First(); pair; pair = pair->Next())
	{
		if (pair->pairCode == code)
		{
			return (pair);
		}
	}

	PhysicsMaterialPair *pair = new PhysicsMaterialPair(code, flags);
	pairList.Append(pair);

	// A pair the table does not name stays without settings.
	auto text = [this, code](Type key, Type subkey = 0) -> const char *
	{
		return ((subkey) ? GetMaterialString(StringID('GROU', code, key, subkey)) : GetMaterialString(StringID('GROU', code, key)));
	};

	const char *first = text('MID0');
	const char *second = text('MID1');
	if ((first) && (second))
	{
		// The pair's flags are passed on as group flags; this works because kPairDefault and
		// kGroupDefault are the same bit.
		pair->materialGroup[0] = GetMaterialGroup(Text::StringToType(first), flags);
		pair->materialGroup[1] = GetMaterialGroup(Text::StringToType(second), flags);
	}

	if ((!pair->materialGroup[0]) || (!pair->materialGroup[1]) || (!newtonWorld))
	{
		return (pair);
	}

	// A setting missing from the table counts as 0.
	auto value = [&text](Type key) -> float
	{
		const char *string = text('DEFL', key);
		return ((string) ? Text::StringToFloat(string) : 0.0F);
	};

	int32 id0 = pair->materialGroup[0]->groupID;
	int32 id1 = pair->materialGroup[1]->groupID;
	NewtonMaterialSetDefaultSoftness(newtonWorld, id0, id1, value('SOFT'));
	NewtonMaterialSetDefaultElasticity(newtonWorld, id0, id1, value('ELST'));
	NewtonMaterialSetDefaultFriction(newtonWorld, id0, id1, value('SFRC'), value('KFRC'));
	if (flags & PhysicsMaterialPair::kPairDefault)
	{
		// Only the default pair reads this setting, and when it is missing the pair collides.
		const char *collidable = text('DEFL', 'COLL');
		NewtonMaterialSetDefaultCollidable(newtonWorld, id0, id1, (collidable) ? Text::StringToInteger(collidable) : 1);
	}

	// Newton keeps the address of the record, so the pair must stay where it is in memory for as
	// long as the material exists.
	NewtonMaterialSetCollisionCallback(newtonWorld, id0, id1, &pair->contactRecord, &ContactBegin, &ContactProcess, &ContactEnd);
	return (pair);
}

// Walks the scene and gives a body to each geometry with a physics object controller. A node whose
// shape yields no body keeps its controller and is skipped.
void PhysicsMgr::CreatePhysicsObjects(void)
{
	if (!physicsWorld)
	{
		return;
	}

	Node *root = physicsWorld->GetRootNode();
	for (Node *node = root; node; node = root->GetNextNode(node))
	{
		Controller *controller = node->GetController();
		if ((node->GetNodeType() != kNodeGeometry) || (!controller) || (controller->GetControllerType() != kControllerPhysicsObject))
		{
			continue;
		}

		PhysicsObjectController *physicsObject = static_cast<PhysicsObjectController *>(controller);
		physicsWorld->AddTestController(physicsObject);

		// Without a 'cent' marker the body's centre of mass is the shape's own centre.
		Point3D offset(0.0F, 0.0F, 0.0F);
		FindCentreMarker(node, &offset);

		NewtonBody *body = CreateBody(static_cast<Geometry *>(node), node, physicsObject->GetBodyMass(), offset, kCollisionPhysicsObject);
		if (!body)
		{
			continue;
		}

		physicsObject->SetNewtonBody(newtonWorld, body);
		// Code 0 means no material was chosen. That body, like one whose code has no group, stays
		// in Newton's default group.
		const PhysicsMaterialGroup *group = (physicsObject->GetMaterialCode() != 0) ? FindMaterialGroup(physicsObject->GetMaterialCode()) : nullptr;
		if (group)
		{
			NewtonBodySetMaterialGroupID(body, group->groupID);
		}

		// The body starts frozen, so an object rests where the level put it until something
		// disturbs it; auto-freeze lets it come to rest again later.
		NewtonWorldFreezeBody(newtonWorld, body);
		NewtonBodySetAutoFreeze(body, 1);
	}
}

// Picks a Newton shape from the geometry, a primitive by its sizes or otherwise a convex hull of
// its vertices, and then sets up callbacks, mass, matrix and centre of mass. The caller passes the
// body on to its controller; the user node must have that controller for the callbacks to reach
// anything.
NewtonBody *PhysicsMgr::CreateBody(Geometry *geometry, Node *userNode, float mass, const Point3D& centreOffset, uint32 userID)
{
	GeometryObject *object = geometry->GetGeometryObject();
	// Written as a negated comparison so that a NaN mass is refused along with zero and negative
	// ones.
	if ((!newtonWorld) || (!object) || (!(mass > 0.0F)))
	{
		return (nullptr);
	}

	NewtonCollision *collision = nullptr;
	bool hull = false;
	Point3D shapeCentre(0.0F, 0.0F, 0.0F);
	const PrimitiveGeometryObject *primitiveObject = (geometry->GetGeometryType() == kGeometryPrimitive) ? static_cast<PrimitiveGeometry *>(geometry)->GetPrimitiveObject() : nullptr;
	if ((primitiveObject) && (SizedPrimitive(primitiveObject->GetPrimitiveType())))
	{
		const SizedPrimitiveGeometryObject *primitive = static_cast<const SizedPrimitiveGeometryObject *>(primitiveObject);

		float size[3] = {primitive->GetShapeSize(0), primitive->GetShapeSize(1), primitive->GetShapeSize(2)};
		switch (primitive->GetPrimitiveType())
		{
			case kPrimitiveBox:
			{
				// Newton centres a box on its origin, while this primitive extends from its
				// corner, so the shape moves by half its size: a box of 2 by 4 by 6 is shifted by
				// (1, 2, 3).
				shapeCentre.Set(size[0] * 0.5F, size[1] * 0.5F, size[2] * 0.5F);
				Transform4D offset = OffsetMatrix(0.0F, shapeCentre);
				collision = NewtonCreateBox(newtonWorld, size[0], size[1], size[2], &offset(0,0));
				break;
			}

			case kPrimitiveCylinder:
			{
				// The primitive stands on its base along z, and Newton's cylinder lies along x
				// about its middle. It is therefore turned and raised by half the height.
				shapeCentre.Set(0.0F, 0.0F, size[2] * 0.5F);
				Transform4D offset = OffsetMatrix(K::pi_over_2, shapeCentre);
				collision = NewtonCreateCylinder(newtonWorld, size[0], size[2], &offset(0,0));
				break;
			}

			case kPrimitiveCone:
			{
				Transform4D offset = OffsetMatrix(-K::pi_over_2, Vector3D(0.0F, 0.0F, size[2] * 0.5F));
				// The shape is raised by half the height, but a solid cone's centre of mass lies a
				// quarter of the height above the base: for height 2 the shift is 1 and the centre
				// 0.5. The turn is opposite to the cylinder's, because a cone has a tip that must
				// point along +z.
				shapeCentre.Set(0.0F, 0.0F, size[2] * 0.25F);
				collision = NewtonCreateCone(newtonWorld, size[0], size[2], &offset(0,0));
				break;
			}

			// Every sized primitive without a case above becomes an ellipsoid about the node's
			// origin, with the three sizes as its radii.
			default:
			{
				collision = NewtonCreateSphere(newtonWorld, size[0], size[1], size[2], nullptr);
				break;
			}
		}

		if ((size[0] <= 0.0F) || (size[1] <= 0.0F) || (size[2] <= 0.0F))
		{
			// A flat or empty shape has no volume to move with.
			if (collision)
			{
				NewtonReleaseCollision(newtonWorld, collision);
			}

			return (nullptr);
		}
	}
	else
	{
		const GeometryLevel *level = (object->GetGeometryLevelCount() > 0) ? object->GetGeometryLevel(0) : nullptr;
		const Point3D *vertex = (level) ? level->GetArray<Point3D>(kArrayPosition) : nullptr;
		if (!vertex)
		{
			return (nullptr);
		}

		// The stride of 12 bytes is one Point3D, three floats. Only the first geometry level is
		// used.
		collision = NewtonCreateConvexHull(newtonWorld, level->GetVertexCount(), &vertex->x, 12, nullptr);
		if (collision)
		{
			NewtonConvexCollisionSetUserID(collision, userID);
			hull = true;
		}
	}

	if (!collision)
	{
		return (nullptr);
	}

	NewtonBody *body = NewtonCreateBody(newtonWorld, collision);
	NewtonBodySetUserData(body, userNode);
	NewtonBodySetDestructorCallback(body, &BodyDestructor);
	NewtonBodySetTransformCallback(body, &BodyTransform);
	NewtonBodySetForceAndTorqueCallback(body, &BodyForceAndTorque);

	if (hull)
	{
		float inertia[3];
		float origin[3];
		NewtonConvexCollisionCalculateInertialMatrix(collision, inertia, origin);
		// Newton gives the hull's inertia for unit mass, so each axis is scaled: 0.4 at mass 10
		// becomes 4.
		NewtonBodySetMassMatrix(body, mass, mass * inertia[0], mass * inertia[1], mass * inertia[2]);
		shapeCentre.Set(origin[0], origin[1], origin[2]);
	}
	else
	{
		NewtonBodySetMassMatrix(body, mass, 1.0F, 1.0F, 1.0F);
	}

	// The engine stops reusing cached shadow data of a geometry that moves.
	object->SetGeometryFlags(object->GetGeometryFlags() | kGeometryShadowCacheInhibit);

	NewtonBodySetMatrix(body, &geometry->GetWorldTransform()(0,0));
	// The marker's offset is added to the shape's centre and does not replace it. A shape centre
	// of (1, 2, 3) and a marker at (0, 0, -1) give (1, 2, 2).
	float centre[3] = {shapeCentre.x + centreOffset.x, shapeCentre.y + centreOffset.y, shapeCentre.z + centreOffset.z};
	NewtonBodySetCentreOfMass(body, centre);

	// The body holds its own reference to the shape, so this gives up only the one from creation.
	NewtonReleaseCollision(newtonWorld, collision);
	NewtonBodySetContinuousCollisionMode(body, 0);
	return (body);
}

// Reads a serialized collision tree and makes it the static body. The old body is destroyed only
// after the new tree has loaded completely, so a failed load leaves the current one in place.
EngineResult PhysicsMgr::LoadStaticCollision(const char *name)
{
	if ((!newtonWorld) || (!name) || (ResourceMgr::CheckResourceName(name) != kEngineOkay))
	{
		return (kPhysicsCollisionMissing);
	}

	String<kMaxCollisionPathLength> path;
	BuildPath(&path, "Data/Game/", name);

	File file;
	if (file.Open(path, kFileReadOnly) != kEngineOkay)
	{
		return (kPhysicsCollisionMissing);
	}

	NewtonCollision *tree = NewtonCreateTreeCollisionFromSerialization(newtonWorld, &TreeRead, &file);
	if ((tree) && (file.GetPosition() != file.GetSize()))
	{
		// Bytes after the tree: not a file this game wrote.
		NewtonReleaseCollision(newtonWorld, tree);
		tree = nullptr;
	}

	file.Close();
	if (!tree)
	{
		return (kPhysicsCollisionDamaged);
	}

	NewtonConvexCollisionSetUserID(tree, kCollisionStaticWorld);
	if (staticBody)
	{
		NewtonDestroyBody(newtonWorld, staticBody);
	}

	staticBody = NewtonCreateBody(newtonWorld, tree);
	if (staticBody)
	{
		NewtonBodySetMatrix(staticBody, &K::identity_4D.n[0][0]);
		// The root node serves as user data because DispatchContact drops a contact when either
		// body has no node; with null here, controllers would hear nothing of contacts with the
		// ground.
		NewtonBodySetUserData(staticBody, (physicsWorld) ? physicsWorld->GetRootNode() : nullptr);

		float low[3];
		float high[3];
		NewtonCollisionCalculateAABB(tree, &K::identity_4D.n[0][0], low, high);
		for (int32 a = 0; a < 3; a++)
		{
			// The simulated region is the tree's bounding box with a margin of 50 units on each
			// side: an x range of -100 to 300 becomes -150 to 350.
			low[a] -= 50.0F;
			high[a] += 50.0F;
		}

		NewtonSetWorldSize(newtonWorld, low, high);
		NewtonBodySetContinuousCollisionMode(staticBody, 0);
		NewtonBodySetAutoFreeze(staticBody, 1);
	}

	NewtonReleaseCollision(newtonWorld, tree);
	return (kEngineOkay);
}

// Builds a new tree from the scene as it stands, not from the loaded static body, and writes it in
// the form LoadStaticCollision reads.
EngineResult PhysicsMgr::SaveStaticCollision(const char *path) const
{
	if (!physicsWorld)
	{
		return (kPhysicsCollisionWriteFailed);
	}

	NewtonCollision *tree = NewtonCreateTreeCollision(newtonWorld);
	NewtonTreeCollisionBeginBuild(tree);

	Node *root = physicsWorld->GetRootNode();
	for (Node *node = root; node; node = root->GetNextNode(node))
	{
		// Nodes with a controller are left out, since they can move and the tree cannot follow
		// them.
		if ((node->GetNodeType() != kNodeGeometry) || (node->GetController()) || (!GeometryHasName(node, "phy")))
		{
			continue;
		}

		const GeometryObject *object = static_cast<Geometry *>(node)->GetGeometryObject();
		const GeometryLevel *level = ((object) && (object->GetGeometryLevelCount() > 0)) ? object->GetGeometryLevel(0) : nullptr;
		const Point3D *vertex = (level) ? level->GetArray<Point3D>(kArrayPosition) : nullptr;
		const uint8 *triangle = (level) ? level->GetArray<uint8>(kArrayTriangle) : nullptr;
		if ((!vertex) || (!triangle))
		{
			continue;
		}

		const ArrayDescriptor *descriptor = level->GetArrayDescriptor(kArrayTriangle);
		uint32 stride = descriptor->elementSize;
		int32 vertexCount = level->GetVertexCount();
		bool worldSpace = (object->GetGeometrySpace() == kGeometrySpaceWorld);
		const Transform4D& transform = node->GetWorldTransform();
		for (uint32 a = 0; a < descriptor->elementCount; a++)
		{
			// The array's own element size is the stride, so triangles may carry more data after
			// their three indices.
			const uint16 *index = reinterpret_cast<const uint16 *>(triangle + a * stride);
			// A triangle that points past the vertex array is dropped, because its corners would
			// be read from outside the array.
			if ((index[0] >= vertexCount) || (index[1] >= vertexCount) || (index[2] >= vertexCount))
			{
				continue;
			}

			Point3D face[3];
			for (int32 b = 0; b < 3; b++)
			{
				// The static body sits at the identity matrix, so faces must be in world
				// coordinates. World-space geometry already is; other vertices go through the
				// node's transform.
				face[b] = (worldSpace) ? vertex[index[b]] : transform * vertex[index[b]];
			}

			NewtonTreeCollisionAddFace(tree, 3, &face[0].x, 12, 1);
		}
	}

	NewtonTreeCollisionEndBuild(tree, 1);

	File file;
	EngineResult result = file.Open(path, kFileCreate);
	if (result == kEngineOkay)
	{
		WriteHandle handle {&file, false};
		NewtonTreeCollisionSerialize(tree, &TreeWrite, &handle);
		file.Close();
		// Failures inside the serializer show up only in the handle, so the result is taken from
		// there after the file is closed.
		result = (handle.failed) ? kPhysicsCollisionWriteFailed : kEngineOkay;
	}

	NewtonReleaseCollision(newtonWorld, tree);
	return (result);
}

void PhysicsMgr::HandleSaveCollCommand(const char *text)
{
	PhysicsMgr *physicsMgr = ThePhysicsMgr;
	// The running check also guarantees a Newton world, which SaveStaticCollision uses without
	// testing for it.
	if ((!physicsMgr) || (!physicsRunning) || (!text) || (text[0] == 0) || (!TheWorldMgr) || (!TheWorldMgr->GetWorld()))
	{
		return;
	}

	// The name comes from the console: it must stay inside the game's folder.
	if (ResourceMgr::CheckResourceName(text) != kEngineOkay)
	{
		return;
	}

	String<kMaxCollisionPathLength> path;
	// The folder includes the "game/" that load names carry: saving "world" writes
	// Data/Game/game/world.col, which LoadStaticCollision finds under the name "game/world".
	BuildPath(&path, "Data/Game/game/", text);
	physicsMgr->SaveStaticCollision(path);
}
