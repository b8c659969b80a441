#pragma once

#include "controllers/Collider.h"
#include "devices/MessageMgr.h"

namespace Kz
{
	// Character flags.
	enum : uint32
	{
		kCharacterImmobile			= 1 << 0,
		kCharacterGravity			= 1 << 1,
		// The applied force always acts and the motion is always damped.
		kCharacterDamped			= 1 << 2,
		// The applied force acts in the air as well.
		kCharacterAirForce			= 1 << 3,
		kCharacterGround			= 1 << 16,
		kCharacterPlane1			= 1 << 17,
		kCharacterPlane2			= 1 << 18,
		// A collision met walkable ground; this class never clears it.
		kCharacterWalkableContact	= 1 << 24
	};

	// Controller message types of characters.
	enum : uint32
	{
		kCharacterMessageGroundContact		= 0,
		kCharacterMessagePlaneContact		= 1,
		kCharacterMessageGroundLost			= 2,
		kCharacterMessagePlane1Lost			= 3,
		kCharacterMessagePlane2Lost			= 4
	};

	// A new trajectory from a position and a velocity.
	class CharacterStateMessage : public ControllerMessage
	{
		private:

			Point3D		position;
			Vector3D	velocity;

		public:

			CharacterStateMessage(uint32 type, int32 index);
			CharacterStateMessage(uint32 type, int32 index, const Point3D& p, const Vector3D& v);

			const Point3D& GetPosition(void) const
			{
				return (position);
			}

			const Vector3D& GetVelocity(void) const
			{
				return (velocity);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// A new trajectory and the normal of the ground or plane that was met.
	class CharacterContactMessage : public CharacterStateMessage
	{
		private:

			Vector3D	normal;

		public:

			CharacterContactMessage(uint32 type, int32 index);
			CharacterContactMessage(uint32 type, int32 index, const Point3D& p, const Vector3D& v, const Vector3D& n);

			const Vector3D& GetNormal(void) const
			{
				return (normal);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// A walking figure: a vertical capsule standing on its position that falls under gravity, is pushed by an
	// applied force, slides along the ground and up to two other planes, and is damped by friction. Between
	// two changes of state it follows a closed-form trajectory from a reference position and velocity, so that
	// every machine computes the same path from the same state. Only the host detects collisions; it turns
	// each contact, landing and loss of contact into a message that every machine, itself included, applies.
	// A subclass places its node at the current position in its Travel and reports contacts to
	// HandleCollision; it calls Premove at the start of its Move and then the base Move.
	class CharacterController : public CapsuleCollider
	{
		private:

			uint32		characterFlags;

			Point3D		referencePosition;
			Point3D		currentPosition;
			Vector3D	referenceVelocity;
			float		elapsedTime;

			Vector3D	gravity;
			Vector3D	appliedForce;
			float		airDamping;
			float		groundDamping;
			float		standingLimit;
			float		walkableLimit;

			Vector3D	groundNormal;
			Vector3D	planeNormal[2];

			Vector3D	colliderOffset;
			Vector3D	pushOffset;
			Vector3D	contactVelocity;
			bool		walkableContact;

			float		correctionWeight;
			Vector3D	correctionOffset;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

			// The cosine of the ground's slope.
			float GetGroundSlope(void) const;

			// The vector with its parts into the planes in contact taken out.
			Vector3D ProjectMotion(const Vector3D& a) const;

			// The acceleration of the trajectory, already projected; false for none.
			bool GetAcceleration(Vector3D *acceleration) const;

			// The damping rate of the trajectory, or a negative value for an undamped one.
			float GetDamping(void) const;

			Vector3D CalculatePushOut(void) const;

			// Applies the message on this machine and sends it to the others.
			void SendStateMessage(const ControllerMessage& message);

		protected:

			// Gravity on; no force, no velocity, damping 1/64 in the air and on the ground.
			CharacterController(Type type, float radius, float height);
			CharacterController(const CharacterController& character);

			// The velocity on the current trajectory at the elapsed time.
			Vector3D GetVelocity(float time) const;

			// The position on the current trajectory at the elapsed time.
			Point3D GetTrajectoryPosition(float time) const;

			// Starts over from a state the host corrected: the old position is kept as the correction offset,
			// which the weight fades out over two snapshot intervals.
			void SetCorrectionState(const Point3D& position, const Vector3D& velocity);

			// Starts a new trajectory at the position with the velocity, as a state message does, without
			// touching the contact flags.
			void StartTrajectory(const Point3D& position, const Vector3D& velocity);

		public:

			CharacterController(Type type, float radius, float height, uint32 flags, const Point3D& position);

			uint32 GetCharacterFlags(void) const
			{
				return (characterFlags);
			}

			void SetCharacterFlags(uint32 flags)
			{
				characterFlags = flags;
			}

			const Point3D& GetCurrentPosition(void) const
			{
				return (currentPosition);
			}

			const Point3D& GetReferencePosition(void) const
			{
				return (referencePosition);
			}

			const Vector3D& GetReferenceVelocity(void) const
			{
				return (referenceVelocity);
			}

			float GetElapsedTime(void) const
			{
				return (elapsedTime);
			}

			const Vector3D& GetGravity(void) const
			{
				return (gravity);
			}

			void SetGravity(const Vector3D& g)
			{
				gravity = g;
			}

			const Vector3D& GetAppliedForce(void) const
			{
				return (appliedForce);
			}

			void SetAppliedForce(const Vector3D& force)
			{
				appliedForce = force;
			}

			void SetDamping(float air, float ground)
			{
				airDamping = air;
				groundDamping = ground;
			}

			float GetStandingLimit(void) const
			{
				return (standingLimit);
			}

			float GetWalkableLimit(void) const
			{
				return (walkableLimit);
			}

			void SetSlopeLimits(float standing, float walkable)
			{
				standingLimit = standing;
				walkableLimit = walkable;
			}

			const Vector3D& GetGroundNormal(void) const
			{
				return (groundNormal);
			}

			const Vector3D& GetPlaneNormal(int32 index) const
			{
				return (planeNormal[index]);
			}

			// The contact normals a character takes over from another machine's, which its flags name in use.
			void SetContactNormals(const Vector3D& ground, const Vector3D& plane1, const Vector3D& plane2)
			{
				groundNormal = ground;
				planeNormal[0] = plane1;
				planeNormal[1] = plane2;
			}

			const Vector3D& GetColliderOffset(void) const
			{
				return (colliderOffset);
			}

			const Vector3D& GetContactVelocity(void) const
			{
				return (contactVelocity);
			}

			bool GetWalkableContact(void) const
			{
				return (walkableContact);
			}

			float GetCorrectionWeight(void) const
			{
				return (correctionWeight);
			}

			const Vector3D& GetCorrectionOffset(void) const
			{
				return (correctionOffset);
			}

			// Turns a contact of this frame into a ground or plane message; the subclass calls it from its Travel
			// after the base Travel, on the host, with the collision data when a contact was met.
			void HandleCollision(const CollisionData *data);

			// The host's probes for lost contacts; the subclass calls it before the base Move.
			virtual void Premove(void);

			// Nothing in the engine sends a character update; kept for subclasses.
			virtual void SendUpdateMessage(void) const;

			ControllerMessage *ConstructMessage(uint32 type) const override;
			void ReceiveMessage(const ControllerMessage *message) override;

			// Joins the collider list on the host.
			void Preprocess(void) override;

			// Plans this frame's motion along the trajectory; elsewhere than on the host it travels at once.
			void Move(void) override;

			// Applies the motion up to this frame's contact, if any.
			void Travel(void) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};
}
