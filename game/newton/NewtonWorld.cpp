/*
 * Runs a rigid-body world behind Newton's C functions, with Bullet doing the simulation.
 * NewtonUpdate takes the world's lock and asks Bullet for one step; inside it PreTick leads to
 * ApplyForces, and solveConstraints leads to StepJoints and ProcessContacts before Bullet solves,
 * so the game's callbacks run with the lock held. Material settings sit in a table keyed by a pair
 * of group ids, which both the broadphase filter and ProcessContacts read. During a contact
 * callback the NewtonMaterial functions work on the contact at hand through the material's point
 * or, for a tire, through its tire record.
 */
#include "newton/NewtonInternal.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <LinearMath/btAlignedAllocator.h>

#include <algorithm>
#include <atomic>

// The Bullet world that runs the game's callbacks inside its one step: forces before the step, contacts before
// the solve, transforms through the bodies' motion states.
class NewtonDynamicsWorld : public btDiscreteDynamicsWorld
{
	private:

		// Not owned: the NewtonWorld holds this object in its dynamicsWorld and outlives it.
		NewtonWorld		*newtonWorld;

	public:

		// Bullet keeps the addresses of these four parts without owning them, so they must exist
		// for as long as this world does.
		NewtonDynamicsWorld(NewtonWorld *world) : btDiscreteDynamicsWorld(&world->dispatcher, &world->broadphase, &world->solver, &world->configuration), newtonWorld(world)
		{
		}

	protected:

		// Bullet calls this after collision detection and before it moves the bodies, so the
		// manifolds belong to the current step and whatever is set on them counts in that same
		// step.
		void solveConstraints(btContactSolverInfo& solverInfo) override
		{
			// The joints go first, so the speeds that ProcessContacts and its callbacks read
			// include whatever the joints changed. The contacts must be finished before the base
			// call, because the solver takes friction and restitution from the points as it sets
			// up.
			newtonWorld->StepJoints(solverInfo.m_timeStep);
			newtonWorld->ProcessContacts();
			btDiscreteDynamicsWorld::solveConstraints(solverInfo);
		}
};

namespace
{
	// Both are empty until InstallAllocator fills them. The two functions below load them without
	// a null test, so the stores must come before Bullet is given those functions.
	std::atomic<NewtonAllocMemory *> allocMemory {nullptr};
	std::atomic<NewtonFreeMemory *> freeMemory {nullptr};

	void *AllocateThrough(size_t size)
	{
		return ((*allocMemory.load())((int) size));
	}

	// Bullet's free hook is given no size, so the game's callback gets 0 for it.
	void FreeThrough(void *block)
	{
		(*freeMemory.load())(block, 0);
	}

	// Bullet's allocator is one per process and must not change under blocks it gave out, so the first world
	// with callbacks installs them for good.
	void InstallAllocator(NewtonAllocMemory *alloc, NewtonFreeMemory *free)
	{
		static std::once_flag installed;
		// Both or neither: with one alone, a block would be taken from one heap and given back to
		// another.
		if ((alloc) && (free))
		{
			std::call_once(installed, [alloc, free]()
			{
				allocMemory.store(alloc);
				freeMemory.store(free);
				btAlignedAllocSetCustom(&AllocateThrough, &FreeThrough);
			});
		}
	}

	// The user info is the NewtonWorld that the constructor passed to setInternalTickCallback; the
	// cast relies on nobody setting another pointer there.
	void PreTick(btDynamicsWorld *world, btScalar)
	{
		static_cast<NewtonWorld *>(world->getWorldUserInfo())->ApplyForces();
	}

	// Contacts with a triangle tree are bent to the faces' own normals along inner edges, so that a body
	// sliding over a mesh never catches on an edge between two faces.
	bool AdjustEdgeContact(btManifoldPoint& point, const btCollisionObjectWrapper *object0, int part0, int index0, const btCollisionObjectWrapper *object1, int part1, int index1)
	{
		// The wrapper's shape is the single triangle under test, while the object's own shape is
		// the whole mesh, so the wrapper is asked. The mesh side must be passed first with its own
		// part and triangle index, hence the swapped arguments below. Bullet calls this only when
		// one of the objects has the CF_CUSTOM_MATERIAL_CALLBACK flag, and the adjustment needs a
		// triangle info map on the mesh.
		if (object0->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
		{
			btAdjustInternalEdgeContacts(point, object0, object1, part0, index0);
		}
		else if (object1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
		{
			btAdjustInternalEdgeContacts(point, object1, object0, part1, index1);
		}

		return (false);
	}

	// Pairs whose groups are not collidable never reach the narrow phase.
	class GroupFilter : public btOverlapFilterCallback
	{
		private:

			const NewtonWorld	*newtonWorld;

		public:

			explicit GroupFilter(const NewtonWorld *world) : newtonWorld(world)
			{
			}

			bool needBroadphaseCollision(btBroadphaseProxy *proxy0, btBroadphaseProxy *proxy1) const override
			{
				// An installed filter replaces Bullet's own mask test, so the test is made here:
				// each side's group must be in the other's mask.
				bool masked = ((proxy0->m_collisionFilterGroup & proxy1->m_collisionFilterMask) != 0) && ((proxy1->m_collisionFilterGroup & proxy0->m_collisionFilterMask) != 0);
				if (!masked)
				{
					return (false);
				}

				const btCollisionObject *object0 = static_cast<const btCollisionObject *>(proxy0->m_clientObject);
				const btCollisionObject *object1 = static_cast<const btCollisionObject *>(proxy1->m_clientObject);
				const NewtonBody *body0 = static_cast<const NewtonBody *>(object0->getUserPointer());
				const NewtonBody *body1 = static_cast<const NewtonBody *>(object1->getUserPointer());
				// An object without a NewtonBody has no group to look up, so the masks alone
				// decide.
				if ((!body0) || (!body1))
				{
					return (true);
				}

				return (newtonWorld->GetPair(body0->groupID, body1->groupID).collidable);
			}
	};

	// The smaller id goes first: (3, 1) and (1, 3) both become (1, 3), so a setting made in one
	// order is found in the other.
	std::pair<int, int> PairKey(int id0, int id1)
	{
		return ((id0 < id1) ? std::make_pair(id0, id1) : std::make_pair(id1, id0));
	}

	const NewtonBody *BodyOf(const btCollisionObject *object)
	{
		return (static_cast<const NewtonBody *>(object->getUserPointer()));
	}
}

// The dispatcher asks the configuration for its algorithms while it is being constructed, so the
// configuration has to be declared before it in the class.
NewtonWorld::NewtonWorld(NewtonAllocMemory *alloc, NewtonFreeMemory *free) : allocFunction(alloc), freeFunction(free), dispatcher(&configuration)
{
	// A body landing flat on a face needs its whole face of contacts in the first step, not one point that
	// tips it over: the pair is tested again from slightly turned poses.
	configuration.setConvexConvexMultipointIterations(3, 3);
	configuration.setPlaneConvexMultipointIterations(3, 3);
	dynamicsWorld.reset(new NewtonDynamicsWorld(this));

	// The force callbacks apply gravity, as they do every other force.
	dynamicsWorld->setGravity(btVector3(0.0F, 0.0F, 0.0F));
	// The last argument makes this a pre-tick callback: it runs before the step predicts any
	// motion, so the forces count in the step about to be taken.
	dynamicsWorld->setInternalTickCallback(&PreTick, this, true);
	filterCallback.reset(new GroupFilter(this));
	// The pair cache keeps just the pointer; filterCallback is what keeps the object alive.
	broadphase.getOverlappingPairCache()->setOverlapFilterCallback(filterCallback.get());
	// This is a global of Bullet's, not a member of the world; several worlds simply set the same
	// function again.
	gContactAddedCallback = &AdjustEdgeContact;
}

NewtonWorld::~NewtonWorld()
{
	// Each destroy call takes its entry off the list, which is what ends these loops. Joints go
	// before bodies because they point at them.
	while (!jointList.empty())
	{
		DestroyJoint(jointList.back());
	}

	while (!bodyList.empty())
	{
		DestroyBody(bodyList.back());
	}

	// Bodies must be gone by now, since DestroyBody still calls into this world. It is released
	// here, ahead of the members, because it refers to the dispatcher, broadphase, solver and
	// configuration.
	dynamicsWorld.reset();
}

// Only looks up: asking about a pair that was never set adds no entry and returns the one shared
// default.
const MaterialPairData& NewtonWorld::GetPair(int id0, int id1) const
{
	static const MaterialPairData defaultPair;
	auto entry = materialPair.find(PairKey(id0, id1));
	return ((entry != materialPair.end()) ? entry->second : defaultPair);
}

// Adds the entry with default values when the pair has none, so a setter that changes one value
// leaves the others at their defaults.
MaterialPairData& NewtonWorld::EditPair(int id0, int id1)
{
	return (materialPair[PairKey(id0, id1)]);
}

void NewtonWorld::DestroyBody(NewtonBody *body)
{
	// A joint cannot outlive either of its bodies.
	std::vector<NewtonJoint *> attached;
	// The joints are gathered first because DestroyJoint erases from jointList, which would
	// invalidate a loop running over it.
	for (NewtonJoint *joint : jointList)
	{
		if ((joint->body0 == body) || (joint->body1 == body))
		{
			attached.push_back(joint);
		}
	}

	for (NewtonJoint *joint : attached)
	{
		DestroyJoint(joint);
	}

	// The callback still finds the body whole: its user data, matrix and mass.
	if (body->destructorCallback)
	{
		(*body->destructorCallback)(body);
	}

	// The body leaves both the list and Bullet's world before it is deleted, so no later step can
	// reach it.
	bodyList.erase(std::remove(bodyList.begin(), bodyList.end(), body), bodyList.end());
	dynamicsWorld->removeRigidBody(body->rigidBody);
	delete body;
}

void NewtonWorld::DestroyJoint(NewtonJoint *joint)
{
	// Off the list before the destructor callback runs, so a search of jointList from inside that
	// callback no longer finds this joint.
	jointList.erase(std::remove(jointList.begin(), jointList.end(), joint), jointList.end());
	if (joint->destructor)
	{
		(*joint->destructor)(joint);
	}

	delete joint;
}

void NewtonWorld::StepJoints(float timeStep)
{
	for (NewtonJoint *joint : jointList)
	{
		joint->Step(timeStep);
	}
}

void NewtonWorld::ApplyForces(void)
{
	for (NewtonBody *body : bodyList)
	{
		btRigidBody *rigidBody = body->rigidBody;
		// Zero inverse mass marks a body that forces cannot move. Sleeping bodies get no force
		// callback either, so a frozen body stays at rest.
		if ((rigidBody->getInvMass() == 0.0F) || (!rigidBody->isActive()))
		{
			continue;
		}

		// The callback starts from zero, so the force of a step is what the callback adds; a force
		// left on the body before the update is dropped here.
		rigidBody->clearForces();
		if (body->forceCallback)
		{
			(*body->forceCallback)(body);
		}
	}
}

void NewtonWorld::ProcessContacts(void)
{
	int manifoldCount = dispatcher.getNumManifolds();
	for (int a = 0; a < manifoldCount; a++)
	{
		btPersistentManifold *manifold = dispatcher.getManifoldByIndexInternal(a);
		int pointCount = manifold->getNumContacts();
		// Bullet keeps a manifold while two bounding boxes overlap, even when the shapes do not
		// touch.
		if (pointCount == 0)
		{
			continue;
		}

		const NewtonBody *body0 = BodyOf(manifold->getBody0());
		const NewtonBody *body1 = BodyOf(manifold->getBody1());
		if ((!body0) || (!body1))
		{
			continue;
		}

		const MaterialPairData& pair = GetPair(body0->groupID, body1->groupID);
		for (int b = 0; b < pointCount; b++)
		{
			btManifoldPoint& point = manifold->getContactPoint(b);
			// Written afresh each step, before the callbacks, so a friction value that a callback
			// sets on a point lasts for one step.
			point.m_combinedRestitution = pair.elasticity;

			// Static friction holds a contact that barely slides; kinetic friction takes over once it slides.
			btVector3 velocity0 = body0->rigidBody->getVelocityInLocalPoint(point.getPositionWorldOnA() - body0->rigidBody->getCenterOfMassPosition());
			btVector3 velocity1 = body1->rigidBody->getVelocityInLocalPoint(point.getPositionWorldOnB() - body1->rigidBody->getCenterOfMassPosition());
			btVector3 relative = velocity0 - velocity1;
			// Taking out the part along the normal leaves the slip. At a slip of 0.05 the point
			// gets staticFriction; from 0.1 up it gets kineticFriction.
			btVector3 tangent = relative - point.m_normalWorldOnB * relative.dot(point.m_normalWorldOnB);
			point.m_combinedFriction = (tangent.length() < 0.1F) ? pair.staticFriction : pair.kineticFriction;
		}

		// Without a begin callback the pair's process and end callbacks are not called either; the
		// friction and elasticity above still apply.
		if (!pair.begin)
		{
			continue;
		}

		// The callbacks get the bodies in the order the game named the groups, which the sorted
		// key has lost. With callbacks set for (3, 1), firstGroup is 3, and a manifold holding
		// group 1 then group 3 is swapped. The manifold itself keeps its order.
		if ((body0->groupID != pair.firstGroup) && (body1->groupID == pair.firstGroup))
		{
			std::swap(body0, body1);
		}

		NewtonMaterial material;
		material.pair = &pair;
		material.body0 = body0;
		material.body1 = body1;
		material.manifold = manifold;
		// A zero from begin refuses the whole contact: the emptied manifold gives the solver
		// nothing to push on, and process and end are skipped.
		if ((*pair.begin)(&material, body0, body1) == 0)
		{
			manifold->clearManifold();
			continue;
		}

		// Counts down because removeContactPoint moves the last point into the freed slot. Of four
		// points, removing number 1 puts number 3 there, which has already been seen; counting up
		// would skip it.
		for (int b = manifold->getNumContacts() - 1; b >= 0; b--)
		{
			material.point = &manifold->getContactPoint(b);
			if ((pair.process) && ((*pair.process)(&material, reinterpret_cast<const NewtonContact *>(material.point)) == 0))
			{
				manifold->removeContactPoint(b);
			}
		}

		// The end callback concerns the whole contact, and the last point may have been removed,
		// so the getters must fall back to their defaults.
		material.point = nullptr;
		if (pair.end)
		{
			(*pair.end)(&material);
		}
	}
}

void NewtonWorld::FreezeEscapedBodies(void)
{
	for (NewtonBody *body : bodyList)
	{
		btRigidBody *rigidBody = body->rigidBody;
		if ((rigidBody->getInvMass() == 0.0F) || (!rigidBody->isActive()))
		{
			continue;
		}

		const btVector3& p = rigidBody->getCenterOfMassPosition();
		// The test is on the centre of mass, and a body exactly on the border still counts as
		// inside.
		if ((p.x() < worldMin.x()) || (p.y() < worldMin.y()) || (p.z() < worldMin.z()) || (p.x() > worldMax.x()) || (p.y() > worldMax.y()) || (p.z() > worldMax.z()))
		{
			rigidBody->setLinearVelocity(btVector3(0.0F, 0.0F, 0.0F));
			rigidBody->setAngularVelocity(btVector3(0.0F, 0.0F, 0.0F));
			// Forced, because setActivationState would leave a body marked DISABLE_DEACTIVATION
			// awake.
			rigidBody->forceActivationState(ISLAND_SLEEPING);
		}
	}
}

NewtonWorld *NewtonCreate(NewtonAllocMemory *allocFunction, NewtonFreeMemory *freeFunction)
{
	// Must come before the world is made, since its Bullet parts allocate as they are constructed.
	InstallAllocator(allocFunction, freeFunction);
	return (new NewtonWorld(allocFunction, freeFunction));
}

void NewtonDestroy(const NewtonWorld *world)
{
	delete const_cast<NewtonWorld *>(world);
}

// A positive count below 4 is raised: 1 gives 4 iterations, 8 gives 8, and 0 or less gives 20.
void NewtonSetSolverModel(const NewtonWorld *world, int model)
{
	NewtonWorld *w = const_cast<NewtonWorld *>(world);
	WorldLock lock(w->worldMutex);

	// Model 0 is the exact solver; a count asks for that many iterations.
	w->dynamicsWorld->getSolverInfo().m_numIterations = (model > 0) ? std::max(model, 4) : 20;
}

// The sequential-impulse solver has one friction model and no frame-rate floor: a step is always one step.
void NewtonSetFrictionModel(const NewtonWorld *, int)
{
}

void NewtonSetMinimumFrameRate(const NewtonWorld *, float)
{
}

void NewtonSetWorldSize(const NewtonWorld *world, const float *minPoint, const float *maxPoint)
{
	NewtonWorld *w = const_cast<NewtonWorld *>(world);
	WorldLock lock(w->worldMutex);
	w->worldMin = ToVector(minPoint);
	w->worldMax = ToVector(maxPoint);
}

void NewtonUpdate(const NewtonWorld *world, float timestep)
{
	NewtonWorld *w = const_cast<NewtonWorld *>(world);
	WorldLock lock(w->worldMutex);
	if (timestep <= 0.0F)
	{
		return;
	}

	// Zero substeps makes Bullet take the whole timestep as a single step instead of cutting it
	// into fixed ones.
	w->dynamicsWorld->stepSimulation(timestep, 0);
	w->FreezeEscapedBodies();
}

void NewtonDestroyJoint(const NewtonWorld *world, const NewtonJoint *joint)
{
	NewtonWorld *w = const_cast<NewtonWorld *>(world);
	WorldLock lock(w->worldMutex);
	// A joint may already have gone with one of its bodies. The search compares pointers without
	// reading the joint, so such a call does nothing.
	if (std::find(w->jointList.begin(), w->jointList.end(), joint) != w->jointList.end())
	{
		w->DestroyJoint(const_cast<NewtonJoint *>(joint));
	}
}

void *NewtonJointGetUserData(const NewtonJoint *joint)
{
	return (joint->userData);
}

void NewtonJointSetUserData(const NewtonJoint *joint, void *userData)
{
	WorldLock lock(joint->world->worldMutex);
	const_cast<NewtonJoint *>(joint)->userData = userData;
}

void NewtonJointSetDestructor(const NewtonJoint *joint, NewtonConstraintDestructor *destructor)
{
	WorldLock lock(joint->world->worldMutex);
	const_cast<NewtonJoint *>(joint)->destructor = destructor;
}

void NewtonWorldForEachBodyDo(const NewtonWorld *world, NewtonBodyIterator *callback)
{
	NewtonWorld *w = const_cast<NewtonWorld *>(world);
	WorldLock lock(w->worldMutex);

	// A copy, so that the callback may destroy the body it is given.
	std::vector<NewtonBody *> bodies = w->bodyList;
	for (NewtonBody *body : bodies)
	{
		(*callback)(body);
	}
}

void NewtonWorldFreezeBody(const NewtonWorld *world, const NewtonBody *body)
{
	WorldLock lock(const_cast<NewtonWorld *>(world)->worldMutex);
	btRigidBody *rigidBody = body->rigidBody;
	rigidBody->setLinearVelocity(btVector3(0.0F, 0.0F, 0.0F));
	rigidBody->setAngularVelocity(btVector3(0.0F, 0.0F, 0.0F));
	rigidBody->forceActivationState(ISLAND_SLEEPING);
}

void NewtonWorldUnfreezeBody(const NewtonWorld *world, const NewtonBody *body)
{
	WorldLock lock(const_cast<NewtonWorld *>(world)->worldMutex);
	// The state is forced first because activate cannot lift a body out of sleep into
	// DISABLE_DEACTIVATION. After that, activate resets the sleep timer and leaves
	// DISABLE_DEACTIVATION in place.
	body->rigidBody->forceActivationState((body->autoFreeze) ? ACTIVE_TAG : DISABLE_DEACTIVATION);
	body->rigidBody->activate(true);
}

int NewtonWorldGetBodyCount(const NewtonWorld *world)
{
	NewtonWorld *w = const_cast<NewtonWorld *>(world);
	WorldLock lock(w->worldMutex);
	return ((int) w->bodyList.size());
}

int NewtonMaterialGetDefaultGroupID(const NewtonWorld *)
{
	return (0);
}

int NewtonMaterialCreateGroupID(const NewtonWorld *world)
{
	NewtonWorld *w = const_cast<NewtonWorld *>(world);
	WorldLock lock(w->worldMutex);
	return (w->groupCount++);
}

void NewtonMaterialDestroyAllGroupID(const NewtonWorld *world)
{
	NewtonWorld *w = const_cast<NewtonWorld *>(world);
	WorldLock lock(w->worldMutex);
	w->materialPair.clear();
	// Group 0 is the default group, so the next created id is 1 again. Ids handed out earlier will
	// be given out a second time.
	w->groupCount = 1;
}

// Bullet's contacts are rigid: there is no softness to set.
void NewtonMaterialSetDefaultSoftness(const NewtonWorld *world, int id0, int id1, float value)
{
	NewtonWorld *w = const_cast<NewtonWorld *>(world);
	WorldLock lock(w->worldMutex);
	w->EditPair(id0, id1).softness = value;
}

void NewtonMaterialSetDefaultElasticity(const NewtonWorld *world, int id0, int id1, float elasticCoef)
{
	NewtonWorld *w = const_cast<NewtonWorld *>(world);
	WorldLock lock(w->worldMutex);
	w->EditPair(id0, id1).elasticity = elasticCoef;
}

void NewtonMaterialSetDefaultFriction(const NewtonWorld *world, int id0, int id1, float staticFriction, float kineticFriction)
{
	NewtonWorld *w = const_cast<NewtonWorld *>(world);
	WorldLock lock(w->worldMutex);
	MaterialPairData& pair = w->EditPair(id0, id1);
	pair.staticFriction = staticFriction;
	pair.kineticFriction = kineticFriction;
}

void NewtonMaterialSetDefaultCollidable(const NewtonWorld *world, int id0, int id1, int state)
{
	NewtonWorld *w = const_cast<NewtonWorld *>(world);
	WorldLock lock(w->worldMutex);
	w->EditPair(id0, id1).collidable = (state != 0);
}

void NewtonMaterialSetCollisionCallback(const NewtonWorld *world, int id0, int id1, void *userData, NewtonContactBegin *begin, NewtonContactProcess *process, NewtonContactEnd *end)
{
	NewtonWorld *w = const_cast<NewtonWorld *>(world);
	WorldLock lock(w->worldMutex);
	MaterialPairData& pair = w->EditPair(id0, id1);
	pair.userData = userData;
	// PairKey sorts the ids, so the caller's order is kept here for ProcessContacts to put the
	// bodies in.
	pair.firstGroup = id0;
	pair.begin = begin;
	pair.process = process;
	pair.end = end;
}

void *NewtonMaterialGetMaterialPairUserData(const NewtonMaterial *material)
{
	return (material->pair->userData);
}

namespace
{
	// The velocity of the first body's side of the contact against the second's, at the contact point.
	btVector3 RelativeVelocity(const NewtonMaterial *material)
	{
		const btManifoldPoint *point = material->point;
		// Taken from the manifold, not from material->body0 and body1, which may have been
		// swapped. The normal on B points towards A, so it belongs with A's velocity minus B's.
		const btRigidBody *rigid0 = static_cast<const btRigidBody *>(material->manifold->getBody0());
		const btRigidBody *rigid1 = static_cast<const btRigidBody *>(material->manifold->getBody1());
		btVector3 velocity0 = rigid0->getVelocityInLocalPoint(point->getPositionWorldOnA() - rigid0->getCenterOfMassPosition());
		btVector3 velocity1 = rigid1->getVelocityInLocalPoint(point->getPositionWorldOnB() - rigid1->getCenterOfMassPosition());
		return (velocity0 - velocity1);
	}

	// Tangent 0 runs along the slip, or along any direction across the normal when nothing slips.
	void GetTangents(const NewtonMaterial *material, btVector3 *tangent0, btVector3 *tangent1)
	{
		const btVector3& normal = material->point->m_normalWorldOnB;
		btVector3 relative = RelativeVelocity(material);
		btVector3 slip = relative - normal * relative.dot(normal);
		// This is a squared length, so the limit is a slip of 0.0001; below it, normalizing would
		// give a direction made of rounding noise. With a z normal and a slip of (3, 4, 0),
		// tangent 0 is (0.6, 0.8, 0): the tangent speeds are 5 and 0.
		if (slip.length2() > 1.0e-8F)
		{
			*tangent0 = slip.normalized();
		}
		else
		{
			btVector3 other;
			btPlaneSpace1(normal, *tangent0, other);
		}

		*tangent1 = normal.cross(*tangent0);
	}
}

float NewtonMaterialGetContactNormalSpeed(const NewtonMaterial *material, const NewtonContact *)
{
	if (material->tire)
	{
		return (-material->tire->relativeVelocity.dot(material->tire->normal));
	}

	if (!material->point)
	{
		return (0.0F);
	}

	// Positive while the bodies approach each other.
	return (-RelativeVelocity(material).dot(material->point->m_normalWorldOnB));
}

float NewtonMaterialGetContactTangentSpeed(const NewtonMaterial *material, const NewtonContact *, int index)
{
	if (material->tire)
	{
		return (material->tire->relativeVelocity.dot(material->tire->direction[(index == 0) ? 0 : 1]));
	}

	if (!material->point)
	{
		return (0.0F);
	}

	btVector3 tangent0, tangent1;
	GetTangents(material, &tangent0, &tangent1);
	return (RelativeVelocity(material).dot((index == 0) ? tangent0 : tangent1));
}

void NewtonMaterialGetContactPositionAndNormal(const NewtonMaterial *material, float *position, float *normal)
{
	if (material->tire)
	{
		FromVector(material->tire->position, position);
		FromVector(material->tire->normal, normal);
		return;
	}

	// Between points the caller still gets a normal of unit length, not zeros.
	if (!material->point)
	{
		FromVector(btVector3(0.0F, 0.0F, 0.0F), position);
		FromVector(btVector3(0.0F, 0.0F, 1.0F), normal);
		return;
	}

	FromVector(material->point->getPositionWorldOnB(), position);
	FromVector(material->point->m_normalWorldOnB, normal);
}

// In a tire's contact the chassis side is the tire.
unsigned NewtonMaterialGetBodyCollisionID(const NewtonMaterial *material, const NewtonBody *body)
{
	if ((material->tire) && (body == material->body0))
	{
		return (material->tire->collisionID);
	}

	return (body->collision->userID);
}

unsigned NewtonMaterialGetContactFaceAttribute(const NewtonMaterial *material)
{
	if (material->tire)
	{
		return ((unsigned) material->tire->faceAttribute);
	}

	const btManifoldPoint *point = material->point;
	if (!point)
	{
		return (0);
	}

	// Either body may be the triangle tree. The sides follow the manifold's order because m_index0
	// and m_index1 do, and the index is checked against the attribute table before use.
	for (int side = 0; side < 2; side++)
	{
		const NewtonBody *body = (side == 0) ? BodyOf(material->manifold->getBody0()) : BodyOf(material->manifold->getBody1());
		const NewtonCollision *collision = body->collision;
		if (collision->kind != NewtonCollision::kTree)
		{
			continue;
		}

		int index = (side == 0) ? point->m_index0 : point->m_index1;
		if ((index >= 0) && (index < (int) collision->treeAttribute.size()))
		{
			return ((unsigned) collision->treeAttribute[index]);
		}
	}

	return (0);
}

// One friction coefficient per point: either direction sets it. A tire keeps one per direction.
void NewtonMaterialSetContactStaticFrictionCoef(const NewtonMaterial *material, float coef, int index)
{
	if (material->tire)
	{
		material->tire->staticFriction[(index == 0) ? 0 : 1] = coef;
	}
	else if (material->point)
	{
		material->point->m_combinedFriction = coef;
	}
}

void NewtonMaterialSetContactKineticFrictionCoef(const NewtonMaterial *material, float coef, int index)
{
	if (material->tire)
	{
		material->tire->kineticFriction[(index == 0) ? 0 : 1] = coef;
	}
	else if (material->point)
	{
		material->point->m_combinedFriction = coef;
	}
}
