#pragma once

#include "controllers/Controller.h"
#include "core/Matrix.h"
#include "core/Text.h"

struct NewtonBody;
struct NewtonContact;
struct NewtonMaterial;
struct NewtonWorld;

namespace Kz
{
	class Node;
	class OmniSource;

	enum : Type
	{
		// The base type shared by every controller that moves with a physics body.
		kControllerRigidBodyBase	= 'rgbd',
		kControllerPhysicsObject	= 'pybd',
		kControllerPhysicsJoint		= 'pyjt'
	};

	// Material codes of physics objects; 0 keeps the physics library's default group.
	enum : Type
	{
		kPhysicsMaterialAsphalt		= 'asph',
		kPhysicsMaterialVehicle		= 'whel',
		kPhysicsMaterialMetal		= 'metl'
	};

	// What the physics thread found in a step, handed to the main thread, which alone touches nodes and sounds.
	struct RigidBodyResult
	{
		enum : uint32
		{
			kTransform	= 1 << 0,
			kImpact		= 1 << 1
		};

		uint32			resultFlags = 0;
		Transform4D		bodyTransform;
		float			impactSpeed = 0.0F;
	};

	// The base of every controller whose node moves with a physics body: physics objects and vehicles. The
	// body and contact operations run on the physics thread, inside the step.
	class RigidBodyController : public Controller
	{
		friend class PhysicsMgr;

		public:

			enum : int32
			{
				kMaxSoundNameLength = 95
			};

			enum : int32
			{
				kContactNone,
				kContactStatic,
				kContactBody
			};

		private:

			// Guarded by the physics manager's result lock.
			RigidBodyResult				pendingResult;
			bool						resultQueued = false;

		protected:

			NewtonBody					*newtonBody = nullptr;
			NewtonWorld					*newtonWorld = nullptr;
			uint32						rigidBodyFlags = 0;
			float						bodyMass = 1.0F;
			int32						contactKind = kContactNone;

			const NewtonBody			*lastHitBody = nullptr;
			Point3D						lastHitPosition;
			float						hitDistance = 2.0F;
			int32						collisionCount = 0;

			String<kMaxSoundNameLength>	impactSoundName;
			String<kMaxSoundNameLength>	scrapeSoundName;
			OmniSource					*impactSource = nullptr;

			// The contact in progress.
			const NewtonBody			*contactBody[2] = {nullptr, nullptr};
			Point3D						contactPosition;
			float						maxNormalSpeed = 0.0F;
			float						maxTangentSpeed = 0.0F;
			uint32						contactCollisionID[2] = {0, 0};

			RigidBodyController(const RigidBodyController& controller);

			// On the physics thread: queue a result for the main thread.
			void PostTransform(const float *matrix);
			void PostImpact(float speed);

			// On the main thread, with what the step found.
			virtual void ApplyResult(const RigidBodyResult& result);

		public:

			explicit RigidBodyController(Type type);
			~RigidBodyController() override;

			NewtonBody *GetNewtonBody(void) const
			{
				return (newtonBody);
			}

			NewtonWorld *GetNewtonWorld(void) const
			{
				return (newtonWorld);
			}

			void SetNewtonBody(NewtonWorld *world, NewtonBody *body)
			{
				newtonWorld = world;
				newtonBody = body;
			}

			float GetBodyMass(void) const
			{
				return (bodyMass);
			}

			void SetBodyMass(float mass)
			{
				bodyMass = mass;
			}

			int32 GetContactKind(void) const
			{
				return (contactKind);
			}

			const char *GetImpactSoundName(void) const
			{
				return (impactSoundName);
			}

			const char *GetScrapeSoundName(void) const
			{
				return (scrapeSoundName);
			}

			OmniSource *GetImpactSource(void) const
			{
				return (impactSource);
			}

			float GetMaxNormalSpeed(void) const
			{
				return (maxNormalSpeed);
			}

			float GetMaxTangentSpeed(void) const
			{
				return (maxTangentSpeed);
			}

			const Point3D& GetContactPosition(void) const
			{
				return (contactPosition);
			}

			int32 GetCollisionCount(void) const
			{
				return (collisionCount);
			}

			// Null until the body hits another, and again after ResetCollisionCount.
			const NewtonBody *GetLastHitBody(void) const
			{
				return (lastHitBody);
			}

			ControllerMessage *ConstructMessage(uint32 type) const override;
			void Preprocess(void) override;

			virtual void DestroyBody(const NewtonBody *body);
			virtual void SetTransform(const NewtonBody *body, const float *matrix);
			virtual void ApplyForceAndTorque(const NewtonBody *body);
			virtual int32 BeginContact(const NewtonMaterial *material, const NewtonBody *body0, const NewtonBody *body1);
			virtual int32 ProcessContact(const NewtonMaterial *material, const NewtonContact *contact);
			virtual void EndContact(const NewtonMaterial *material);

			// Forgets the last hit body and counts collisions from 0 again.
			void ResetCollisionCount(void);
	};

	// A movable object of the level (a box, a barrel): the physics manager gives it a body when a game starts.
	class PhysicsObjectController final : public RigidBodyController
	{
		private:

			Type			materialCode = 0;
			Transform4D		initialTransform;

			PhysicsObjectController(const PhysicsObjectController& controller);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			void ApplyResult(const RigidBodyResult& result) override;

		public:

			PhysicsObjectController();

			Type GetMaterialCode(void) const
			{
				return (materialCode);
			}

			void SetMaterialCode(Type code)
			{
				materialCode = code;
			}

			void SetImpactSoundName(const char *name)
			{
				impactSoundName = name;
			}

			void SetScrapeSoundName(const char *name)
			{
				scrapeSoundName = name;
			}

			const Transform4D& GetInitialTransform(void) const
			{
				return (initialTransform);
			}

			static bool ValidNode(const Node *node);

			Controller *Replicate(void) const override;
			void Preprocess(void) override;

			void SetTransform(const NewtonBody *body, const float *matrix) override;
			void ApplyForceAndTorque(const NewtonBody *body) override;
			void EndContact(const NewtonMaterial *material) override;

			// Back to the initial transform, at rest.
			void Reset(void);

			// A velocity change of direction x scale at the world-space point.
			void AddImpulse(const Vector3D& direction, const Point3D& point, float scale);

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// Degrees of freedom for a joint between the two nodes its marker connects. No physics joint is made from it.
	class PhysicsJointController final : public Controller
	{
		private:

			int32			degreesOfFreedom = 0;

			PhysicsJointController(const PhysicsJointController& controller);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			PhysicsJointController();

			int32 GetDegreesOfFreedom(void) const
			{
				return (degreesOfFreedom);
			}

			void SetDegreesOfFreedom(int32 count)
			{
				degreesOfFreedom = count;
			}

			static bool ValidNode(const Node *node);

			Controller *Replicate(void) const override;
			void Preprocess(void) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};
}
