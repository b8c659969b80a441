/*
 * Carries a sphere collider along a ballistic path computed in closed form from a start position,
 * a start velocity and the elapsed time, so no integration error builds up between frames. Move
 * advances the time and sets the frame's motion; Travel, which must follow it, turns that motion
 * and the collision state into the travel position and contact velocity. Times are in milliseconds
 * and velocities in metres per millisecond. The start and the elapsed time are saved, so a loaded
 * projectile resumes partway along its path.
 */
#include "controllers/Projectile.h"
#include "core/TimeMgr.h"
#include "geometry/GeometryObject.h"
#include "world/Node.h"

#include <cmath>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kProjectileChunkFlags		= 'PARM',
		kProjectileChunkDrag		= 'COEF',
		kProjectileChunkState		= 'STAT'
	};

	// Projectiles fall at this rate, in metres per millisecond squared.
	constexpr float kFallAcceleration = 9.8e-6F;

	float GameFrameTime(void)
	{
		return ((TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F);
	}
}

ProjectileController::ProjectileController(Type type, float radius, uint32 flags) : ProjectileController(type, radius, flags, Point3D(0.0F, 0.0F, 0.0F), Vector3D(0.0F, 0.0F, 0.0F))
{
}

ProjectileController::ProjectileController(Type type, float radius, uint32 flags, const Point3D& position, const Vector3D& velocity) : SphereCollider(type, kCollisionProjectile, radius)
{
	projectileFlags = flags;
	dragRate = K::one_over_64;
	initialPosition = position;
	initialVelocity = velocity;
	elapsedTime = 0.0F;
	travelPosition = position;
	contactVelocity.Set(0.0F, 0.0F, 0.0F);
}

ProjectileController::ProjectileController(const ProjectileController& projectile) : SphereCollider(projectile)
{
	projectileFlags = projectile.projectileFlags;
	dragRate = projectile.dragRate;
	initialPosition = projectile.initialPosition;
	initialVelocity = projectile.initialVelocity;
	elapsedTime = 0.0F;
	travelPosition = projectile.initialPosition;
	contactVelocity.Set(0.0F, 0.0F, 0.0F);
}

Point3D ProjectileController::GetTrajectoryPosition(float time) const
{
	uint32 flags = projectileFlags;
	if (!(flags & kProjectileGravity))
	{
		return (initialPosition + initialVelocity * time);
	}

	// The division by the drag rate needs it above zero; otherwise the path falls back to plain
	// gravity.
	if ((flags & kProjectileDamped) && (dragRate > 0.0F))
	{
		float k = dragRate;
		// The integral of the decay from 0 to the time: it starts at 0 and levels off at 1 / k,
		// which bounds the drift from the initial velocity.
		float f = (1.0F - std::exp(-k * time)) / k;
		return (initialPosition + initialVelocity * f - Vector3D(0.0F, 0.0F, kFallAcceleration * (time - f) / k));
	}

	// After 1000 ms the drop is 9.8e-6 * 0.5 * 1000 * 1000 = 4.9 metres.
	return (initialPosition + initialVelocity * time - Vector3D(0.0F, 0.0F, kFallAcceleration * 0.5F * time * time));
}

Vector3D ProjectileController::GetVelocity(float time) const
{
	uint32 flags = projectileFlags;
	if (!(flags & kProjectileGravity))
	{
		return (initialVelocity);
	}

	if ((flags & kProjectileDamped) && (dragRate > 0.0F))
	{
		float e = std::exp(-dragRate * time);
		// The fall speed tends to acceleration / drag; at the default rate of 1/64 that is 9.8e-6
		// * 64, about 0.00063 metres per millisecond.
		return (initialVelocity * e - Vector3D(0.0F, 0.0F, kFallAcceleration * (1.0F - e) / dragRate));
	}

	return (initialVelocity - Vector3D(0.0F, 0.0F, kFallAcceleration * time));
}

void ProjectileController::Preprocess(void)
{
	SphereCollider::Preprocess();
	if (CollisionHost())
	{
		EnableCollisions();
	}
}

void ProjectileController::Move(void)
{
	// The time runs on while the projectile is stopped, so clearing that flag alone aims it at the
	// later point of the path.
	elapsedTime += GameFrameTime();
	Node *node = GetTargetNode();
	if (node)
	{
		SetColliderPosition(node->GetWorldPosition());
	}

	if (projectileFlags & kProjectileStopped)
	{
		SetColliderMotion(Vector3D(0.0F, 0.0F, 0.0F));
	}
	else
	{
		// Measured from the node's actual position, so a displaced node is brought back to the
		// path.
		SetColliderMotion(GetTrajectoryPosition(elapsedTime) - GetColliderPosition());
	}

	if (!CollisionHost())
	{
		Travel();
	}
}

void ProjectileController::Travel(void)
{
	Node *node = GetTargetNode();
	bool contact = (GetCollisionState() != kCollisionStateNone);
	if (projectileFlags & kProjectileStopped)
	{
		if (contact)
		{
			if (node)
			{
				node->Invalidate();
			}

			travelPosition = GetColliderPosition();
			contactVelocity.Set(0.0F, 0.0F, 0.0F);
		}

		return;
	}

	if (node)
	{
		node->Invalidate();
	}

	if (contact)
	{
		float t = GetCollisionData()->parameter;
		travelPosition = GetColliderPosition() + GetColliderMotion() * t;
		// Move has already added the whole frame, so the part after the contact is taken off: at
		// 100 ms, with a 16 ms frame and t = 0.25, the velocity is that at 88 ms.
		contactVelocity = GetVelocity(elapsedTime - (1.0F - t) * GameFrameTime());
	}
	else
	{
		travelPosition = GetColliderPosition() + GetColliderMotion();
	}
}

void ProjectileController::Pack(Packer& data, uint32 packFlags) const
{
	SphereCollider::Pack(data, packFlags);
	data << ChunkHeader{kProjectileChunkFlags, 4} << projectileFlags;
	data << ChunkHeader{kProjectileChunkDrag, 4} << dragRate;
	// Two vectors of 12 bytes and a float of 4 make the 28; UnpackChunk reads them in this order.
	data << ChunkHeader{kProjectileChunkState, 28} << initialPosition << initialVelocity << elapsedTime;
	data << TerminatorChunk;
}

void ProjectileController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	SphereCollider::Unpack(data, unpackFlags);
	UnpackChunkList(this, &ProjectileController::UnpackChunk, data, unpackFlags);
}

bool ProjectileController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kProjectileChunkFlags:

			ReadWhole(data, &projectileFlags);
			return (true);

		case kProjectileChunkDrag:

			ReadWhole(data, &dragRate);
			return (true);

		case kProjectileChunkState:
		{
			Vector3D position;
			Vector3D velocity;
			float time;
			data >> position >> velocity >> time;
			// The state is replaced only when all three values were read, so a short chunk leaves
			// the old one whole.
			if (data.GetResult() == kEngineOkay)
			{
				initialPosition = Point3D(position.x, position.y, position.z);
				initialVelocity = velocity;
				elapsedTime = time;
			}

			return (true);
		}
	}

	return (false);
}
