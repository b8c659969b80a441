#pragma once

#include "controllers/Collider.h"

namespace Kz
{
	// Projectile flags.
	enum : uint32
	{
		kProjectileStopped		= 1 << 0,
		kProjectileGravity		= 1 << 1,
		// With gravity, a drag that slows the projectile toward its falling speed.
		kProjectileDamped		= 1 << 2
	};

	// The base of thrown and fired objects: a sphere that follows a ballistic path from its initial position and
	// velocity, under gravity and drag when its flags say so, and stops its motion at the first contact the
	// collider pass finds. Only the host detects contacts. What a contact does (bounce, explode, stick) is the
	// subclass's: its Travel calls the base, places the node at the travel position and reads the contact.
	class ProjectileController : public SphereCollider
	{
		private:

			uint32		projectileFlags;
			float		dragRate;
			Point3D		initialPosition;
			Vector3D	initialVelocity;
			float		elapsedTime;
			Point3D		travelPosition;
			Vector3D	contactVelocity;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			ProjectileController(Type type, float radius, uint32 flags);
			ProjectileController(Type type, float radius, uint32 flags, const Point3D& position, const Vector3D& velocity);

			// Copies the flags, the drag and the start; the time starts again.
			ProjectileController(const ProjectileController& projectile);

			// The velocity on the path at the elapsed time; drag alone changes nothing.
			Vector3D GetVelocity(float time) const;

		public:

			uint32 GetProjectileFlags(void) const
			{
				return (projectileFlags);
			}

			void SetProjectileFlags(uint32 flags)
			{
				projectileFlags = flags;
			}

			float GetDragRate(void) const
			{
				return (dragRate);
			}

			void SetDragRate(float rate)
			{
				dragRate = rate;
			}

			const Point3D& GetInitialPosition(void) const
			{
				return (initialPosition);
			}

			const Vector3D& GetInitialVelocity(void) const
			{
				return (initialVelocity);
			}

			// Starts the path over from the position and velocity.
			void SetInitialState(const Point3D& position, const Vector3D& velocity)
			{
				initialPosition = position;
				initialVelocity = velocity;
				elapsedTime = 0.0F;
			}

			float GetElapsedTime(void) const
			{
				return (elapsedTime);
			}

			const Point3D& GetTravelPosition(void) const
			{
				return (travelPosition);
			}

			const Vector3D& GetContactVelocity(void) const
			{
				return (contactVelocity);
			}

			// The position on the path at the elapsed time.
			Point3D GetTrajectoryPosition(float time) const;

			// Joins the collider list on the host.
			void Preprocess(void) override;

			// Plans this frame's motion from the node's position to the path's; elsewhere than on the host it
			// travels at once.
			void Move(void) override;

			// The travel position up to this frame's contact, if any, and the velocity at the contact.
			void Travel(void) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};
}
