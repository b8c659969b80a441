#include "newton/NewtonInternal.h"

#include <BulletDynamics/ConstraintSolver/btContactConstraint.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
	// The game's spring of 1962 / length is per unit of chassis mass on each tire; scaled so, four tires carry
	// the chassis with 40 percent of their travel. The shock scaled by the root of it then damps the chassis
	// critically on its springs.
	constexpr float kSpringScale = 1.0F / 320.0F;

	// Side and drive impulses act this much below the centre of mass, so that hard cornering does not roll
	// the chassis over its tires.
	constexpr float kRollInfluence = 0.1F;

	// The side speed below which a tire grips with its static friction, unless the callback says otherwise.
	constexpr float kSideSleepSpeed = 0.1F;

	// A tire off the ground slowly stops spinning.
	constexpr float kSpinDecay = 0.99F;

	// A tire's suspension pushes with at most this many times the chassis weight.
	constexpr float kMaxLoadFactor = 4.0F;

	constexpr float kGravity = 9.81F;

	// A vehicle has at most this many tires.
	constexpr int kMaxTireCount = 16;

	const NewtonBody *BodyOfObject(const btCollisionObject *object)
	{
		return (static_cast<const NewtonBody *>(object->getUserPointer()));
	}
}

class NewtonVehicleJoint;

namespace
{
	struct TireState
	{
		void					*userData;
		unsigned				collisionID;
		float					radius;

		// In the body's space: the tire at full extension, its up direction and its pin.
		btTransform				localMatrix;
		btVector3				pin;

		float					steerAngle = 0.0F;
		float					spinAngle = 0.0F;
		float					spinRate = 0.0F;

		// For the coming step only; the tire callback sets them.
		float					torque = 0.0F;
		bool					lostTraction = false;
		float					brakeImpulse = 0.0F;
		float					maxSideSleepSpeed = kSideSleepSpeed;

		// What the tire's ray met in the last step.
		const NewtonBody		*ground = nullptr;
		int						triangleIndex = -1;
	};

	// The closest body under a tire, other than the chassis and the bodies the chassis does not collide with;
	// records the triangle it met.
	class TireRayCallback : public btCollisionWorld::ClosestRayResultCallback
	{
		private:

			const NewtonBody		*chassis;

		public:

			int						triangleIndex = -1;

			TireRayCallback(const btVector3& from, const btVector3& to, const NewtonBody *body) : ClosestRayResultCallback(from, to), chassis(body)
			{
			}

			bool needsCollision(btBroadphaseProxy *proxy) const override
			{
				const btCollisionObject *object = static_cast<const btCollisionObject *>(proxy->m_clientObject);
				const NewtonBody *body = BodyOfObject(object);
				if ((body == chassis) || (!body))
				{
					return (false);
				}

				if (!chassis->world->GetPair(chassis->groupID, body->groupID).collidable)
				{
					return (false);
				}

				return (ClosestRayResultCallback::needsCollision(proxy));
			}

			btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
			{
				triangleIndex = (result.m_localShapeInfo) ? result.m_localShapeInfo->m_triangleIndex : -1;
				return (ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace));
			}
	};
}

// The vehicle joint: Bullet's ray-cast vehicle does the rays and the springs; the tire forces are ours, so
// that the game's material callbacks set each tire's grip along and across its rolling direction. It runs
// before the solver rather than as an action after the step, so that a resting chassis ends a step at rest
// instead of carrying the push its springs give it for the next one.
class NewtonVehicleJoint : public NewtonJoint
{
	private:

		class Raycaster : public btVehicleRaycaster
		{
			private:

				NewtonVehicleJoint		*vehicle;

			public:

				explicit Raycaster(NewtonVehicleJoint *joint) : vehicle(joint)
				{
				}

				void *castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override
				{
					return (vehicle->CastRay(from, to, result));
				}
		};

		class Action : public btRaycastVehicle
		{
			private:

				NewtonVehicleJoint		*vehicle;

			public:

				Action(const btVehicleTuning& tuning, btRigidBody *chassis, btVehicleRaycaster *raycaster, NewtonVehicleJoint *joint) : btRaycastVehicle(tuning, chassis, raycaster), vehicle(joint)
				{
				}

				void updateVehicle(btScalar step) override
				{
					vehicle->BeginStep(step);
					btRaycastVehicle::updateVehicle(step);
					vehicle->EndStep(step);
				}

				void updateFriction(btScalar step) override
				{
					vehicle->ApplyTireForces(step);
				}
		};

		NewtonBody					*chassis;
		btVector3					upLocal;
		Raycaster					raycaster;
		std::unique_ptr<Action>		action;
		std::vector<TireState>		tireList;
		int							rayWheel = 0;
		float						stepTime = 1.0F / 60.0F;

		struct TireFrame
		{
			btVector3		position;
			btVector3		normal;
			btVector3		forward;
			btVector3		side;
			btVector3		relativeVelocity;
		};

		void GetTireFrame(int index, TireFrame *frame) const;
		float GetLoad(int index) const;
		void *CastRay(const btVector3& from, const btVector3& to, btVehicleRaycaster::btVehicleRaycasterResult& result);
		void BeginStep(float step);
		void EndStep(float step);
		void ApplyTireForces(float step);
		bool RunContactCallbacks(int index, TireContact *contact);

	public:

		NewtonVehicleTireUpdate		*tireCallback = nullptr;

		NewtonVehicleJoint(NewtonWorld *world, NewtonBody *body, const btVector3& up);

		void Step(float timeStep) override
		{
			action->updateVehicle(timeStep);
		}

		TireState *GetTire(void *tireID);
		int AddTire(const btTransform& localMatrix, const btVector3& pin, float width, float radius, float shock, float spring, float length, void *userData, unsigned collisionID);
		void Reset(void);
		btTransform GetTireMatrix(const TireState *tire) const;
		float GetLongitudinalSpeed(const TireState *tire) const;

		int GetTireCount(void) const
		{
			return ((int) tireList.size());
		}

		float GetStepTime(void) const
		{
			return (stepTime);
		}

		static void *TireID(int index)
		{
			return (reinterpret_cast<void *>((intptr_t) index + 1));
		}
};

NewtonVehicleJoint::NewtonVehicleJoint(NewtonWorld *world, NewtonBody *body, const btVector3& up) : NewtonJoint(world, body, nullptr), chassis(body), upLocal(up), raycaster(this)
{
	btRaycastVehicle::btVehicleTuning tuning;
	action.reset(new Action(tuning, body->rigidBody, &raycaster, this));
}

TireState *NewtonVehicleJoint::GetTire(void *tireID)
{
	intptr_t index = reinterpret_cast<intptr_t>(tireID) - 1;
	return (((index >= 0) && (index < (intptr_t) tireList.size())) ? &tireList[(size_t) index] : nullptr);
}

int NewtonVehicleJoint::AddTire(const btTransform& localMatrix, const btVector3& pin, float, float radius, float shock, float spring, float length, void *userData, unsigned collisionID)
{
	if ((int) tireList.size() >= kMaxTireCount)
	{
		return (-1);
	}

	TireState tire;
	tire.userData = userData;
	tire.collisionID = collisionID;
	tire.radius = radius;
	tire.localMatrix = localMatrix;
	tire.pin = pin.normalized();
	tireList.push_back(tire);

	// Bullet's chassis space is centred on the centre of mass; the tire hangs from the top of its travel.
	btVector3 connection = localMatrix.getOrigin() + upLocal * length - chassis->centreOfMass;
	btRaycastVehicle::btVehicleTuning tuning;
	tuning.m_suspensionStiffness = spring * kSpringScale;
	tuning.m_suspensionCompression = shock * std::sqrt(kSpringScale);
	tuning.m_suspensionDamping = tuning.m_suspensionCompression;
	tuning.m_maxSuspensionTravelCm = length * 100.0F;
	float mass = chassis->GetMass();
	tuning.m_maxSuspensionForce = (mass > 0.0F) ? mass * kGravity * kMaxLoadFactor : 1.0e9F;
	action->addWheel(connection, -upLocal, tire.pin, length, radius, tuning, false);
	return ((int) tireList.size() - 1);
}

void NewtonVehicleJoint::Reset(void)
{
	action->resetSuspension();
	for (int a = 0; a < (int) tireList.size(); a++)
	{
		TireState& tire = tireList[(size_t) a];
		tire.steerAngle = 0.0F;
		tire.spinAngle = 0.0F;
		tire.spinRate = 0.0F;
		tire.ground = nullptr;
		tire.triangleIndex = -1;
		btWheelInfo& wheel = action->getWheelInfo(a);
		wheel.m_raycastInfo.m_isInContact = false;
		wheel.m_wheelsSuspensionForce = 0.0F;
	}
}

void NewtonVehicleJoint::GetTireFrame(int index, TireFrame *frame) const
{
	const btWheelInfo& wheel = action->getWheelInfo(index);
	const TireState& tire = tireList[(size_t) index];
	const btRigidBody *body = chassis->rigidBody;
	btVector3 up = body->getWorldTransform().getBasis() * upLocal;
	btVector3 axle = body->getWorldTransform().getBasis() * tire.pin;
	axle = btMatrix3x3(btQuaternion(up, tire.steerAngle)) * axle;

	bool contact = (wheel.m_raycastInfo.m_isInContact) && (tire.ground);
	frame->normal = (contact) ? wheel.m_raycastInfo.m_contactNormalWS : up;
	frame->position = (contact) ? wheel.m_raycastInfo.m_contactPointWS : wheel.m_raycastInfo.m_hardPointWS;
	btVector3 forward = axle.cross(frame->normal);
	frame->forward = (forward.length2() > 1.0e-8F) ? forward.normalized() : up.cross(axle).normalized().cross(up);
	frame->side = frame->normal.cross(frame->forward);

	frame->relativeVelocity = body->getVelocityInLocalPoint(frame->position - body->getCenterOfMassPosition());
	if (contact)
	{
		const btRigidBody *ground = tire.ground->rigidBody;
		frame->relativeVelocity -= ground->getVelocityInLocalPoint(frame->position - ground->getCenterOfMassPosition());
	}
}

float NewtonVehicleJoint::GetLoad(int index) const
{
	const btWheelInfo& wheel = action->getWheelInfo(index);
	if ((!wheel.m_raycastInfo.m_isInContact) || (!tireList[(size_t) index].ground))
	{
		return (0.0F);
	}

	return (std::min(wheel.m_wheelsSuspensionForce, wheel.m_maxSuspensionForce));
}

void *NewtonVehicleJoint::CastRay(const btVector3& from, const btVector3& to, btVehicleRaycaster::btVehicleRaycasterResult& result)
{
	// Bullet casts the rays in the order of the tires, once each per step.
	TireState *tire = (rayWheel < (int) tireList.size()) ? &tireList[(size_t) rayWheel] : nullptr;
	rayWheel++;
	if (!tire)
	{
		return (nullptr);
	}

	tire->ground = nullptr;
	tire->triangleIndex = -1;
	TireRayCallback callback(from, to, chassis);
	world->dynamicsWorld->rayTest(from, to, callback);
	if (!callback.hasHit())
	{
		return (nullptr);
	}

	const btRigidBody *body = btRigidBody::upcast(callback.m_collisionObject);
	if ((!body) || (!body->hasContactResponse()))
	{
		return (nullptr);
	}

	result.m_hitPointInWorld = callback.m_hitPointWorld;
	result.m_hitNormalInWorld = callback.m_hitNormalWorld.normalized();
	result.m_distFraction = callback.m_closestHitFraction;
	tire->ground = BodyOfObject(body);
	tire->triangleIndex = callback.triangleIndex;
	return (const_cast<btRigidBody *>(body));
}

void NewtonVehicleJoint::BeginStep(float step)
{
	stepTime = step;
	for (TireState& tire : tireList)
	{
		tire.torque = 0.0F;
		tire.lostTraction = false;
		tire.brakeImpulse = 0.0F;
		tire.maxSideSleepSpeed = kSideSleepSpeed;
	}

	if (tireCallback)
	{
		(*tireCallback)(this);
	}

	rayWheel = 0;
}

void NewtonVehicleJoint::EndStep(float step)
{
	for (int a = 0; a < (int) tireList.size(); a++)
	{
		TireState& tire = tireList[(size_t) a];
		if ((action->getWheelInfo(a).m_raycastInfo.m_isInContact) && (tire.ground))
		{
			// A tire on the ground rolls with it.
			TireFrame frame;
			GetTireFrame(a, &frame);
			tire.spinRate = frame.relativeVelocity.dot(frame.forward) / tire.radius;
		}
		else
		{
			tire.spinRate *= kSpinDecay;
		}

		tire.spinAngle = std::fmod(tire.spinAngle + tire.spinRate * step, 2.0F * SIMD_PI);
	}
}

// The (chassis, ground) pair's callbacks, with the tire standing for the chassis; false when they drop it.
bool NewtonVehicleJoint::RunContactCallbacks(int index, TireContact *contact)
{
	const TireState& tire = tireList[(size_t) index];
	const MaterialPairData& pair = world->GetPair(chassis->groupID, tire.ground->groupID);
	for (int a = 0; a < 2; a++)
	{
		contact->staticFriction[a] = pair.staticFriction;
		contact->kineticFriction[a] = pair.kineticFriction;
	}

	if (!pair.begin)
	{
		return (true);
	}

	NewtonMaterial material;
	material.pair = &pair;
	material.body0 = chassis;
	material.body1 = tire.ground;
	material.tire = contact;
	if ((*pair.begin)(&material, chassis, tire.ground) == 0)
	{
		return (false);
	}

	bool keep = (!pair.process) || ((*pair.process)(&material, reinterpret_cast<const NewtonContact *>(contact)) != 0);
	if (pair.end)
	{
		(*pair.end)(&material);
	}

	return (keep);
}

void NewtonVehicleJoint::ApplyTireForces(float step)
{
	int groundCount = 0;
	for (int a = 0; a < (int) tireList.size(); a++)
	{
		groundCount += (GetLoad(a) > 0.0F) ? 1 : 0;
	}

	// Every tire works from the same velocities, and the impulses are applied together, so that the order of
	// the tires favours no side.
	struct TireImpulse
	{
		btRigidBody		*ground;
		btVector3		position;
		btVector3		impulse;
	};

	TireImpulse result[kMaxTireCount];
	int resultCount = 0;

	btRigidBody *body = chassis->rigidBody;
	for (int a = 0; (a < (int) tireList.size()) && (resultCount < kMaxTireCount); a++)
	{
		float load = GetLoad(a);
		if (load <= 0.0F)
		{
			continue;
		}

		TireState& tire = tireList[(size_t) a];
		TireFrame frame;
		GetTireFrame(a, &frame);

		TireContact contact;
		contact.collisionID = tire.collisionID;
		const NewtonCollision *collision = tire.ground->collision;
		if ((collision->kind == NewtonCollision::kTree) && (tire.triangleIndex >= 0) && (tire.triangleIndex < (int) collision->treeAttribute.size()))
		{
			contact.faceAttribute = collision->treeAttribute[(size_t) tire.triangleIndex];
		}

		contact.position = frame.position;
		contact.normal = frame.normal;
		contact.direction[0] = frame.forward;
		contact.direction[1] = frame.side;
		contact.relativeVelocity = frame.relativeVelocity;
		if (!RunContactCallbacks(a, &contact))
		{
			continue;
		}

		btRigidBody *ground = tire.ground->rigidBody;
		float capScale = load * step;

		// Across: what stops the side slip, as far as the grip goes.
		float sideImpulse = 0.0F;
		resolveSingleBilateral(*body, frame.position, *ground, frame.position, 0.0F, frame.side, sideImpulse, step);
		float sideSpeed = frame.relativeVelocity.dot(frame.side);
		float sideCap = ((std::fabs(sideSpeed) > tire.maxSideSleepSpeed) ? contact.kineticFriction[1] : contact.staticFriction[1]) * capScale;
		sideImpulse = std::clamp(sideImpulse, -sideCap, sideCap);

		// Along: the drive, and the brake up to what stops the tire, shared among the tires on the ground.
		float forwardImpulse = (tire.lostTraction) ? 0.0F : tire.torque / tire.radius * step;
		if (tire.brakeImpulse > 0.0F)
		{
			float denominator = body->computeImpulseDenominator(frame.position, frame.forward) + ground->computeImpulseDenominator(frame.position, frame.forward);
			float stop = -frame.relativeVelocity.dot(frame.forward) / denominator / (float) groundCount;
			forwardImpulse += std::clamp(stop - forwardImpulse, -tire.brakeImpulse, tire.brakeImpulse);
		}

		// A tire pushed beyond its static grip slips, and then grips with its kinetic friction.
		if (std::fabs(forwardImpulse) > contact.staticFriction[0] * capScale)
		{
			float cap = contact.kineticFriction[0] * capScale;
			forwardImpulse = std::clamp(forwardImpulse, -cap, cap);
		}

		result[resultCount++] = {ground, frame.position, frame.forward * forwardImpulse + frame.side * sideImpulse};
	}

	btVector3 up = body->getWorldTransform().getBasis() * upLocal;
	for (int a = 0; a < resultCount; a++)
	{
		const TireImpulse& tire = result[a];
		btVector3 arm = tire.position - body->getCenterOfMassPosition();
		arm -= up * (arm.dot(up) * (1.0F - kRollInfluence));
		body->applyImpulse(tire.impulse, arm);
		if (tire.ground->getInvMass() > 0.0F)
		{
			tire.ground->activate(true);
			tire.ground->applyImpulse(-tire.impulse, tire.position - tire.ground->getCenterOfMassPosition());
		}
	}
}

btTransform NewtonVehicleJoint::GetTireMatrix(const TireState *tire) const
{
	int index = (int) (tire - tireList.data());
	const btWheelInfo& wheel = action->getWheelInfo(index);

	// Bullet reports the full length while the tire is off the ground.
	float compression = wheel.getSuspensionRestLength() - wheel.m_raycastInfo.m_suspensionLength;
	btTransform local;
	local.setOrigin(tire->localMatrix.getOrigin() + upLocal * compression);
	local.setBasis(btMatrix3x3(btQuaternion(upLocal, tire->steerAngle)) * btMatrix3x3(btQuaternion(tire->pin, tire->spinAngle)) * tire->localMatrix.getBasis());
	return (chassis->GetGameTransform() * local);
}

float NewtonVehicleJoint::GetLongitudinalSpeed(const TireState *tire) const
{
	int index = (int) (tire - tireList.data());
	if (!action->getWheelInfo(index).m_raycastInfo.m_isInContact)
	{
		return (0.0F);
	}

	TireFrame frame;
	GetTireFrame(index, &frame);
	return (frame.relativeVelocity.dot(frame.forward));
}

namespace
{
	NewtonVehicleJoint *VehicleOf(const NewtonJoint *joint)
	{
		return (static_cast<NewtonVehicleJoint *>(const_cast<NewtonJoint *>(joint)));
	}
}

NewtonJoint *NewtonConstraintCreateVehicle(const NewtonWorld *world, const float *upDirection, const NewtonBody *body)
{
	NewtonWorld *w = const_cast<NewtonWorld *>(world);
	if ((!body) || (body->world != w))
	{
		return (nullptr);
	}

	WorldLock lock(w->worldMutex);
	btVector3 up = ToVector(upDirection);
	if (up.length2() < 1.0e-8F)
	{
		return (nullptr);
	}

	btVector3 local = body->GetGameTransform().getBasis().transpose() * up.normalized();
	NewtonVehicleJoint *vehicle = new NewtonVehicleJoint(w, const_cast<NewtonBody *>(body), local);
	w->jointList.push_back(vehicle);
	return (vehicle);
}

void NewtonVehicleSetTireCallback(const NewtonJoint *vehicle, NewtonVehicleTireUpdate *update)
{
	WorldLock lock(vehicle->world->worldMutex);
	VehicleOf(vehicle)->tireCallback = update;
}

void *NewtonVehicleAddTire(const NewtonJoint *vehicle, const float *localMatrix, const float *pin, float, float width, float radius, float suspensionShock, float suspensionSpring, float suspensionLength, void *userData, int collisionID)
{
	if ((!(radius > 0.0F)) || (!(suspensionLength > 0.0F)) || (!(suspensionSpring > 0.0F)) || (!(suspensionShock >= 0.0F)))
	{
		return (nullptr);
	}

	WorldLock lock(vehicle->world->worldMutex);
	int index = VehicleOf(vehicle)->AddTire(MatrixToTransform(localMatrix), ToVector(pin), width, radius, suspensionShock, suspensionSpring, suspensionLength, userData, (unsigned) collisionID);
	return ((index >= 0) ? NewtonVehicleJoint::TireID(index) : nullptr);
}

void NewtonVehicleReset(const NewtonJoint *vehicle)
{
	WorldLock lock(vehicle->world->worldMutex);
	VehicleOf(vehicle)->Reset();
}

void *NewtonVehicleGetFirstTireID(const NewtonJoint *vehicle)
{
	return ((VehicleOf(vehicle)->GetTireCount() > 0) ? NewtonVehicleJoint::TireID(0) : nullptr);
}

void *NewtonVehicleGetNextTireID(const NewtonJoint *vehicle, void *tireID)
{
	intptr_t next = reinterpret_cast<intptr_t>(tireID);
	return (((next >= 1) && (next < VehicleOf(vehicle)->GetTireCount())) ? NewtonVehicleJoint::TireID((int) next) : nullptr);
}

void *NewtonVehicleGetTireUserData(const NewtonJoint *vehicle, void *tireID)
{
	const TireState *tire = VehicleOf(vehicle)->GetTire(tireID);
	return ((tire) ? tire->userData : nullptr);
}

void NewtonVehicleGetTireMatrix(const NewtonJoint *vehicle, void *tireID, float *matrix)
{
	WorldLock lock(vehicle->world->worldMutex);
	NewtonVehicleJoint *joint = VehicleOf(vehicle);
	const TireState *tire = joint->GetTire(tireID);
	TransformToMatrix((tire) ? joint->GetTireMatrix(tire) : btTransform::getIdentity(), matrix);
}

void NewtonVehicleSetTireTorque(const NewtonJoint *vehicle, void *tireID, float torque)
{
	TireState *tire = VehicleOf(vehicle)->GetTire(tireID);
	if (tire)
	{
		tire->torque = torque;
	}
}

void NewtonVehicleTireLostTraction(const NewtonJoint *vehicle, void *tireID)
{
	TireState *tire = VehicleOf(vehicle)->GetTire(tireID);
	if (tire)
	{
		tire->lostTraction = true;
	}
}

float NewtonVehicleTireCalculateMaxBrakeAcceleration(const NewtonJoint *vehicle, void *tireID)
{
	WorldLock lock(vehicle->world->worldMutex);
	NewtonVehicleJoint *joint = VehicleOf(vehicle);
	const TireState *tire = joint->GetTire(tireID);
	return ((tire) ? joint->GetLongitudinalSpeed(tire) / joint->GetStepTime() : 0.0F);
}

// The brake holds the tire with up to the limit's force at its rim for the step; stopping is the most it does.
void NewtonVehicleTireSetBrakeAcceleration(const NewtonJoint *vehicle, void *tireID, float, float torqueLimit)
{
	NewtonVehicleJoint *joint = VehicleOf(vehicle);
	TireState *tire = joint->GetTire(tireID);
	if ((tire) && (torqueLimit > 0.0F))
	{
		tire->brakeImpulse = torqueLimit / tire->radius * joint->GetStepTime();
	}
}

float NewtonVehicleGetTireLongitudinalSpeed(const NewtonJoint *vehicle, void *tireID)
{
	WorldLock lock(vehicle->world->worldMutex);
	NewtonVehicleJoint *joint = VehicleOf(vehicle);
	const TireState *tire = joint->GetTire(tireID);
	return ((tire) ? joint->GetLongitudinalSpeed(tire) : 0.0F);
}

void NewtonVehicleSetTireMaxSideSleepSpeed(const NewtonJoint *vehicle, void *tireID, float speed)
{
	TireState *tire = VehicleOf(vehicle)->GetTire(tireID);
	if (tire)
	{
		tire->maxSideSleepSpeed = std::fabs(speed);
	}
}

float NewtonVehicleGetTireSteerAngle(const NewtonJoint *vehicle, void *tireID)
{
	const TireState *tire = VehicleOf(vehicle)->GetTire(tireID);
	return ((tire) ? tire->steerAngle : 0.0F);
}

void NewtonVehicleSetTireSteerAngle(const NewtonJoint *vehicle, void *tireID, float angle)
{
	WorldLock lock(vehicle->world->worldMutex);
	TireState *tire = VehicleOf(vehicle)->GetTire(tireID);
	if (tire)
	{
		tire->steerAngle = angle;
	}
}
