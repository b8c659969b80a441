#pragma once

#include "controllers/Collision.h"
#include "controllers/Controller.h"

namespace Kz
{
	class World;

	// Whether this machine detects the collisions of characters and projectiles: the game's host, which includes
	// single player and a program without a message manager.
	bool CollisionHost(void);

	enum : uint32
	{
		kControllerCollider		= 'CLDR'
	};

	enum : int32
	{
		kColliderSphere,
		kColliderCapsule
	};

	enum : uint32
	{
		// Bit 0 of a collider's exclusion mask: no geometry detection. The other bits are the collision kinds of
		// the colliders it ignores.
		kColliderGeometryInhibit	= 1
	};

	// A controller whose planned motion for the frame is swept through the world geometry and against the other
	// colliders before it is applied. The subclass sets the position and motion in its Move; the world's collider
	// pass then detects the contacts and calls Travel, which applies the motion. A collider is in the world's
	// collider list (while it wants collisions and is awake) besides its moving list.
	class Collider : public Controller, public ListElement<Collider>
	{
		private:

			int32			colliderShape;
			uint32			collisionKind;
			uint32			collisionExclusionMask;

			// Set once the collider has joined its world's collider list, so that waking brings it back.
			bool			collisionEnabled;

			Point3D			colliderPosition;
			Vector3D		colliderMotion;
			float			probeDistance;

			Point3D			colliderMinimum;
			Point3D			colliderMaximum;

			CollisionState	collisionState;
			CollisionData	collisionData;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			// The collision kind is what the collider's geometry sweeps pass as their kind, never stored.
			Collider(Type type, int32 shape, uint32 kind);

			// Copies the shape, the kind, the exclusion mask and the probe distance.
			Collider(const Collider& collider);

			void SetExtents(const Point3D& minimum, const Point3D& maximum)
			{
				colliderMinimum = minimum;
				colliderMaximum = maximum;
			}

			// For subclasses that tell their kinds apart by more bits than their base gives them.
			void SetCollisionKind(uint32 kind)
			{
				collisionKind = kind;
			}

			void SetCollisionState(CollisionState state)
			{
				collisionState = state;
			}

			CollisionData *GetWritableCollisionData(void)
			{
				return (&collisionData);
			}

			// Both colliders record the contact: the same parameter and position, each other as the collider met,
			// and normal pointing from the other collider to this one.
			void RecordColliderContact(Collider *other, const ContactData& contact, const Vector3D& normal);

			// Joins the collider list of the target node's world (on the machine that detects collisions).
			void EnableCollisions(void);

			// This frame's motion, reaching back by the probe distance, swept through the world's geometry as
			// a sphere of the radius, or as the capsule of the radius around the axis when one is given.
			void DetectGeometryContact(const World *world, float radius, const Vector3D *axis);

		public:

			~Collider() override;

			Collider *GetNextCollider(void) const
			{
				return (ListElement<Collider>::Next());
			}

			int32 GetColliderShape(void) const
			{
				return (colliderShape);
			}

			uint32 GetCollisionKind(void) const
			{
				return (collisionKind);
			}

			uint32 GetCollisionExclusionMask(void) const
			{
				return (collisionExclusionMask);
			}

			void SetCollisionExclusionMask(uint32 mask)
			{
				collisionExclusionMask = mask;
			}

			const Point3D& GetColliderPosition(void) const
			{
				return (colliderPosition);
			}

			void SetColliderPosition(const Point3D& position)
			{
				colliderPosition = position;
			}

			const Vector3D& GetColliderMotion(void) const
			{
				return (colliderMotion);
			}

			void SetColliderMotion(const Vector3D& motion)
			{
				colliderMotion = motion;
			}

			float GetProbeDistance(void) const
			{
				return (probeDistance);
			}

			void SetProbeDistance(float distance)
			{
				probeDistance = distance;
			}

			const Point3D& GetColliderMinimum(void) const
			{
				return (colliderMinimum);
			}

			const Point3D& GetColliderMaximum(void) const
			{
				return (colliderMaximum);
			}

			CollisionState GetCollisionState(void) const
			{
				return (collisionState);
			}

			const CollisionData *GetCollisionData(void) const
			{
				return (&collisionData);
			}

			// Whether the two are tested against each other: neither's kind is among the other's ignored kinds.
			bool CollidesWith(const Collider *other) const
			{
				return (((collisionKind & other->collisionExclusionMask) == 0) && ((collisionExclusionMask & other->collisionKind) == 0));
			}

			// Leaves the collider list and the moving list.
			void Detach(void) override;

			// Comes back into the collider list as well, when it had joined it.
			void Wake(void) override;

			// The box swept by this frame's motion.
			virtual void CalculateExtents(void) = 0;

			// This frame's motion against the world's geometry: the state and contact are set, parameter 1 when
			// nothing is met. The parameter is the fraction of the motion from the position, negative for a
			// contact within the probe distance behind it.
			virtual void DetectGeometryCollision(const World *world) = 0;

			// The two colliders' motions against each other; a contact earlier than both their contacts so far
			// replaces them in both.
			virtual void DetectColliderCollision(Collider *other) = 0;

			// A sphere of the radius moving from start to end against this collider where it stands: a contact
			// with 0 < t < 1; the normal, not normalized, points from the collider to the sphere's centre.
			virtual bool DetectCollision(const Point3D& start, const Point3D& end, float radius, ContactData *contact) const = 0;

			// Applies this frame's motion after the detection; nothing here.
			virtual void Travel(void);

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	class SphereCollider : public Collider
	{
		private:

			float		colliderRadius;

		protected:

			SphereCollider(Type type, uint32 kind, float radius);
			SphereCollider(const SphereCollider& collider) = default;

		public:

			float GetColliderRadius(void) const
			{
				return (colliderRadius);
			}

			void CalculateExtents(void) override;
			void DetectGeometryCollision(const World *world) override;
			void DetectColliderCollision(Collider *other) override;
			bool DetectCollision(const Point3D& start, const Point3D& end, float radius, ContactData *contact) const override;
	};

	// The capsule of every point within the radius of the segment from the position to position + axis.
	class CapsuleCollider : public Collider
	{
		private:

			float		colliderRadius;
			Vector3D	colliderAxis;

		protected:

			CapsuleCollider(Type type, uint32 kind, float radius, const Vector3D& axis);
			CapsuleCollider(const CapsuleCollider& collider) = default;

		public:

			float GetColliderRadius(void) const
			{
				return (colliderRadius);
			}

			const Vector3D& GetColliderAxis(void) const
			{
				return (colliderAxis);
			}

			void CalculateExtents(void) override;
			void DetectGeometryCollision(const World *world) override;
			void DetectColliderCollision(Collider *other) override;
			bool DetectCollision(const Point3D& start, const Point3D& end, float radius, ContactData *contact) const override;
	};
}
