/*
 * Adapts the game's body calls to Bullet rigid bodies. Each NewtonBody wraps one btRigidBody and
 * is also its motion state, so Bullet asks it for the pose and reports moves back through it. Two
 * frames run through the code: Bullet places a body at its centre of mass, the game at its own
 * origin, and GetGameTransform and SetGameTransform convert between them. The calls that reach
 * into the simulation hold the world's mutex while they do so. Changes Bullet sorts or caches by,
 * such as mass and shape, take the body out of the world and put it back.
 */
#include "newton/NewtonInternal.h"

#include <algorithm>

NewtonBody::NewtonBody(NewtonWorld *w, NewtonCollision *c) : world(w), collision(c)
{
	// The body holds this reference until its destructor, so the creator may release the collision
	// while the body still uses its shape.
	collision->referenceCount++;
	bodyTransform.setIdentity();

	// Mass 0 makes the body static. The constructor reads the starting pose from this object as
	// its motion state, so bodyTransform has to be set before this line.
	btRigidBody::btRigidBodyConstructionInfo info(0.0F, this, collision->shape);
	rigidBody = new btRigidBody(info);
	rigidBody->setUserPointer(this);
	rigidBody->setDamping(linearDamping, angularDamping);
	if (collision->kind == NewtonCollision::kTree)
	{
		// Lets the contact-added hook bend contacts along the tree's inner edges.
		rigidBody->setCollisionFlags(rigidBody->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
	}
}

NewtonBody::~NewtonBody()
{
	// The rigid body points at the collision's shape, so it goes before the reference that keeps
	// the shape alive.
	delete rigidBody;
	NewtonReleaseCollision(world, collision);
}

void NewtonBody::getWorldTransform(btTransform& transform) const
{
	transform = bodyTransform;
}

// Bullet's report after a step: the body sits at its centre of mass; the game hears of its own frame.
void NewtonBody::setWorldTransform(const btTransform& transform)
{
	bodyTransform = transform;
	if (transformCallback)
	{
		float matrix[16];
		TransformToMatrix(GetGameTransform(), matrix);
		(*transformCallback)(this, matrix);
	}
}

// Steps back from the centre of mass along the body's own axes. With the centre at (0, 0, 1), an
// unrotated body that Bullet holds at (5, 0, 3) has its game origin at (5, 0, 2).
btTransform NewtonBody::GetGameTransform(void) const
{
	btTransform shift;
	shift.setIdentity();
	shift.setOrigin(-centreOfMass);
	return (rigidBody->getWorldTransform() * shift);
}

// The inverse of GetGameTransform: a game origin of (5, 0, 2) with the centre at (0, 0, 1) puts
// Bullet's pose at (5, 0, 3). bodyTransform keeps Bullet's pose, not the game's.
void NewtonBody::SetGameTransform(const btTransform& transform)
{
	btTransform shift;
	shift.setIdentity();
	shift.setOrigin(centreOfMass);
	bodyTransform = transform * shift;
	rigidBody->setWorldTransform(bodyTransform);
	// Bullet computes the pose it reports to a motion state from the interpolation transform; left
	// behind, it would report the old place.
	rigidBody->setInterpolationWorldTransform(bodyTransform);
	// A body has a broadphase handle only while it is in the world; without one there is no
	// bounding box to bring up to date.
	if (rigidBody->getBroadphaseHandle())
	{
		world->dynamicsWorld->updateSingleAabb(rigidBody);
	}
}

// With the centre of mass away from the body's origin, the shape moves the other way inside a compound.
void NewtonBody::UpdateShape(void)
{
	// The game's pose is read first and put back at the end, so exchanging the shape does not move
	// the body for the game.
	btTransform game = GetGameTransform();
	centreShape.reset();
	btCollisionShape *shape = collision->shape;
	if (!centreOfMass.isZero())
	{
		btTransform shift;
		shift.setIdentity();
		shift.setOrigin(-centreOfMass);
		centreShape.reset(new btCompoundShape(false, 1));
		centreShape->addChildShape(shift, collision->shape);
		shape = centreShape.get();
	}

	// Bullet picks a contact algorithm for each pair by the types of its shapes. Leaving and
	// re-entering the world drops the pairs made for the old shape, which may have changed between
	// a plain shape and a compound.
	bool inWorld = (rigidBody->getBroadphaseHandle() != nullptr);
	if (inWorld)
	{
		world->dynamicsWorld->removeRigidBody(rigidBody);
	}

	rigidBody->setCollisionShape(shape);
	if (inWorld)
	{
		world->dynamicsWorld->addRigidBody(rigidBody);
	}

	SetGameTransform(game);
}

// Bullet stores the inverse mass, which is 0 for a static body; that case gives 0 here instead of
// a division by zero.
float NewtonBody::GetMass(void) const
{
	float inverse = rigidBody->getInvMass();
	return ((inverse > 0.0F) ? 1.0F / inverse : 0.0F);
}

// Gives null for a collision that has no shape, such as a tree whose build ended without faces.
// The new body enters the world static, and NewtonBodySetMassMatrix makes it dynamic.
NewtonBody *NewtonCreateBody(const NewtonWorld *world, const NewtonCollision *collision)
{
	NewtonWorld *w = const_cast<NewtonWorld *>(world);
	if ((!collision) || (!collision->shape))
	{
		return (nullptr);
	}

	WorldLock lock(w->worldMutex);
	NewtonBody *body = new NewtonBody(w, const_cast<NewtonCollision *>(collision));
	w->dynamicsWorld->addRigidBody(body->rigidBody);
	w->bodyList.push_back(body);
	return (body);
}

void NewtonDestroyBody(const NewtonWorld *world, const NewtonBody *body)
{
	NewtonWorld *w = const_cast<NewtonWorld *>(world);
	WorldLock lock(w->worldMutex);
	// The pointer is only compared with the list, not followed, so a handle that has already left
	// the list is ignored.
	if (std::find(w->bodyList.begin(), w->bodyList.end(), body) != w->bodyList.end())
	{
		w->DestroyBody(const_cast<NewtonBody *>(body));
	}
}

NewtonWorld *NewtonBodyGetWorld(const NewtonBody *body)
{
	return (body->world);
}

void NewtonBodySetUserData(const NewtonBody *body, void *userData)
{
	// The main thread clears it for a node that goes while the step may be reading it.
	WorldLock lock(body->world->worldMutex);
	const_cast<NewtonBody *>(body)->userData = userData;
}

void *NewtonBodyGetUserData(const NewtonBody *body)
{
	return (body->userData);
}

void NewtonBodySetDestructorCallback(const NewtonBody *body, NewtonDestroyBodyCallback *callback)
{
	const_cast<NewtonBody *>(body)->destructorCallback = callback;
}

void NewtonBodySetTransformCallback(const NewtonBody *body, NewtonSetTransform *callback)
{
	const_cast<NewtonBody *>(body)->transformCallback = callback;
}

void NewtonBodySetForceAndTorqueCallback(const NewtonBody *body, NewtonApplyForceAndTorque *callback)
{
	const_cast<NewtonBody *>(body)->forceCallback = callback;
}

// A mass of 0 or less makes the body static and ignores the inertia given. A positive mass also
// wakes the body, or keeps it awake for good when auto-freeze is off.
void NewtonBodySetMassMatrix(const NewtonBody *body, float mass, float Ixx, float Iyy, float Izz)
{
	NewtonBody *b = const_cast<NewtonBody *>(body);
	WorldLock lock(b->world->worldMutex);

	// Bullet sorts bodies into static and dynamic as they enter the world, so a change of mass re-enters it.
	btDiscreteDynamicsWorld *dynamicsWorld = b->world->dynamicsWorld.get();
	dynamicsWorld->removeRigidBody(b->rigidBody);
	if (mass > 0.0F)
	{
		b->rigidBody->setMassProps(mass, btVector3(Ixx, Iyy, Izz));
		b->rigidBody->forceActivationState((b->autoFreeze) ? ACTIVE_TAG : DISABLE_DEACTIVATION);
	}
	else
	{
		b->rigidBody->setMassProps(0.0F, btVector3(0.0F, 0.0F, 0.0F));
	}

	// Bullet keeps a world-space inverse inertia beside the local one; it has to be worked out
	// again from the new values and the present rotation.
	b->rigidBody->updateInertiaTensor();
	dynamicsWorld->addRigidBody(b->rigidBody);
}

void NewtonBodyGetMassMatrix(const NewtonBody *body, float *mass, float *Ixx, float *Iyy, float *Izz)
{
	WorldLock lock(body->world->worldMutex);
	// Bullet keeps the inverses here too. An axis with inverse 0 cannot be turned and is reported
	// as 0, as the mass of a static body is.
	const btVector3& inverse = body->rigidBody->getInvInertiaDiagLocal();
	*mass = body->GetMass();
	*Ixx = (inverse.x() > 0.0F) ? 1.0F / inverse.x() : 0.0F;
	*Iyy = (inverse.y() > 0.0F) ? 1.0F / inverse.y() : 0.0F;
	*Izz = (inverse.z() > 0.0F) ? 1.0F / inverse.z() : 0.0F;
}

// Moves the body's own frame, not its centre of mass. Velocities and the sleeping state stay as
// they are.
void NewtonBodySetMatrix(const NewtonBody *body, const float *matrix)
{
	NewtonBody *b = const_cast<NewtonBody *>(body);
	WorldLock lock(b->world->worldMutex);
	b->SetGameTransform(MatrixToTransform(matrix));
}

void NewtonBodyGetMatrix(const NewtonBody *body, float *matrix)
{
	WorldLock lock(body->world->worldMutex);
	TransformToMatrix(body->GetGameTransform(), matrix);
}

void NewtonBodySetCentreOfMass(const NewtonBody *body, const float *centre)
{
	NewtonBody *b = const_cast<NewtonBody *>(body);
	WorldLock lock(b->world->worldMutex);
	// The pose has to be read with the old centre and written with the new one, so that the game's
	// frame stays while Bullet's moves. UpdateShape reads the pose again with the new centre, so
	// it must come after SetGameTransform.
	btTransform game = b->GetGameTransform();
	b->centreOfMass = ToVector(centre);
	b->SetGameTransform(game);
	b->UpdateShape();
}

void NewtonBodyGetCentreOfMass(const NewtonBody *body, float *centre)
{
	FromVector(body->centreOfMass, centre);
}

// Steps are short and the game's bodies slow against their sizes; a swept test is not needed.
void NewtonBodySetContinuousCollisionMode(const NewtonBody *body, unsigned state)
{
	WorldLock lock(body->world->worldMutex);
	body->rigidBody->setCcdMotionThreshold((state) ? 0.5F : 0.0F);
	body->rigidBody->setCcdSweptSphereRadius((state) ? 0.2F : 0.0F);
}

void NewtonBodySetAutoFreeze(const NewtonBody *body, int state)
{
	NewtonBody *b = const_cast<NewtonBody *>(body);
	WorldLock lock(b->world->worldMutex);
	b->autoFreeze = (state != 0);
	int activation = b->rigidBody->getActivationState();
	if (!b->autoFreeze)
	{
		// A body already asleep is left asleep; forcing the state here would wake it.
		if (activation != ISLAND_SLEEPING)
		{
			b->rigidBody->forceActivationState(DISABLE_DEACTIVATION);
		}
	}
	else if (activation == DISABLE_DEACTIVATION)
	{
		b->rigidBody->forceActivationState(ACTIVE_TAG);
	}
}

int NewtonBodyGetSleepingState(const NewtonBody *body)
{
	WorldLock lock(body->world->worldMutex);
	// Bullet counts a body as inactive when its island sleeps or its simulation is disabled; both
	// give 1.
	return ((body->rigidBody->isActive()) ? 0 : 1);
}

void NewtonBodySetMaterialGroupID(const NewtonBody *body, int groupID)
{
	NewtonBody *b = const_cast<NewtonBody *>(body);
	WorldLock lock(b->world->worldMutex);
	b->groupID = groupID;

	// Pairs already found were filtered by the old group.
	b->world->dynamicsWorld->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(b->rigidBody->getBroadphaseHandle(), &b->world->dispatcher);
}

int NewtonBodyGetMaterialGroupID(const NewtonBody *body)
{
	return (body->groupID);
}

void NewtonBodySetLinearDamping(const NewtonBody *body, float damping)
{
	NewtonBody *b = const_cast<NewtonBody *>(body);
	WorldLock lock(b->world->worldMutex);
	b->linearDamping = damping;
	// Bullet sets both dampings in one call, so the body keeps each of them to pass along when the
	// other changes.
	b->rigidBody->setDamping(b->linearDamping, b->angularDamping);
}

float NewtonBodyGetLinearDamping(const NewtonBody *body)
{
	return (body->linearDamping);
}

// One damping for every axis: the largest asked for.
void NewtonBodySetAngularDamping(const NewtonBody *body, const float *damping)
{
	NewtonBody *b = const_cast<NewtonBody *>(body);
	WorldLock lock(b->world->worldMutex);
	// Bullet has a single angular damping, so (0.1, 0.3, 0.2) damps all three axes by 0.3.
	b->angularDamping = std::max(damping[0], std::max(damping[1], damping[2]));
	b->rigidBody->setDamping(b->linearDamping, b->angularDamping);
}

void NewtonBodySetForce(const NewtonBody *body, const float *force)
{
	WorldLock lock(body->world->worldMutex);
	btRigidBody *rigidBody = body->rigidBody;
	// Bullet can only add to the force gathered for the step, so the difference is added: with 3
	// gathered and 10 asked for, 7 more makes the total 10. A second call therefore replaces the
	// first.
	rigidBody->applyCentralForce(ToVector(force) - rigidBody->getTotalForce());
}

// This is the velocity of the centre of mass, not of the game's origin, which differs while an
// off-centre body turns. It does not wake a sleeping body, unlike NewtonAddBodyImpulse.
void NewtonBodySetVelocity(const NewtonBody *body, const float *velocity)
{
	WorldLock lock(body->world->worldMutex);
	body->rigidBody->setLinearVelocity(ToVector(velocity));
}

void NewtonBodyGetVelocity(const NewtonBody *body, float *velocity)
{
	WorldLock lock(body->world->worldMutex);
	FromVector(body->rigidBody->getLinearVelocity(), velocity);
}

void NewtonBodySetOmega(const NewtonBody *body, const float *omega)
{
	WorldLock lock(body->world->worldMutex);
	body->rigidBody->setAngularVelocity(ToVector(omega));
}

void NewtonBodyGetOmega(const NewtonBody *body, float *omega)
{
	WorldLock lock(body->world->worldMutex);
	FromVector(body->rigidBody->getAngularVelocity(), omega);
}

void NewtonAddBodyImpulse(const NewtonBody *body, const float *deltaVelocity, const float *point)
{
	WorldLock lock(body->world->worldMutex);
	btRigidBody *rigidBody = body->rigidBody;
	if (rigidBody->getInvMass() == 0.0F)
	{
		return;
	}

	// A sleeping body is not moved by the step, so it has to be awake for the impulse to show.
	rigidBody->activate(true);
	// Velocity change times mass is the impulse: 2 m/s on 1000 kg gives 2000. The centre of mass
	// gains exactly deltaVelocity, and a point away from it adds spin as well. Bullet wants that
	// point relative to the centre of mass, in world axes.
	rigidBody->applyImpulse(ToVector(deltaVelocity) * body->GetMass(), ToVector(point) - rigidBody->getCenterOfMassPosition());
}
