#pragma once

#include "core/JobMgr.h"
#include "core/StringTable.h"
#include "core/Variables.h"

#include <atomic>
#include <mutex>
#include <vector>

struct NewtonBody;
struct NewtonWorld;

namespace Kz
{
	class Geometry;
	class Node;
	class Point3D;
	class RigidBodyController;
	class World;

	enum : EngineResult
	{
		kPhysicsCollisionMissing	= MakeResult('PY', 1),
		kPhysicsCollisionDamaged	= MakeResult('PY', 2),
		kPhysicsCollisionWriteFailed	= MakeResult('PY', 3)
	};

	// Collision user IDs, reported for each body part in a contact.
	enum : uint32
	{
		kCollisionStaticWorld		= 256,
		kCollisionPhysicsObject		= 512,
		kCollisionVehicleChassis	= 768,
		kCollisionTire				= 1024
	};

	class PhysicsMaterialGroup : public ListElement<PhysicsMaterialGroup>, public MainMemory
	{
		public:

			enum : uint32
			{
				kGroupDefault	= 1 << 0
			};

			Type		groupCode;
			int32		groupID;
			uint32		groupFlags;

			PhysicsMaterialGroup(Type code, int32 id, uint32 flags) : groupCode(code), groupID(id), groupFlags(flags)
			{
			}
	};

	// What a pair's contact callbacks receive as the pair's user data.
	struct PhysicsContactRecord
	{
		Type				pairCode;
		const NewtonBody	*contactBody[2];
	};

	class PhysicsMaterialPair : public ListElement<PhysicsMaterialPair>, public MainMemory
	{
		public:

			enum : uint32
			{
				kPairDefault	= 1 << 0
			};

			Type					pairCode;
			PhysicsMaterialGroup	*materialGroup[2] = {nullptr, nullptr};
			uint32					pairFlags;
			PhysicsContactRecord	contactRecord;

			PhysicsMaterialPair(Type code, uint32 flags) : pairCode(code), pairFlags(flags), contactRecord{code, {nullptr, nullptr}}
			{
			}
	};

	// The game's one physics manager: it owns the physics world, steps it on a job-manager worker, builds the
	// static collision from a collision file and the bodies of the level's physics objects, and hands each body
	// and contact callback to the controller of the body's node. Results the physics thread finds reach the
	// nodes on the main thread, through SubmitUpdateJob.
	class PhysicsMgr
	{
		public:

			// Paths are built in a 96-character buffer, as the files were always named.
			enum : int32
			{
				kMaxCollisionPathLength = 95
			};

		private:

			StringTable						materialTable;
			NewtonWorld						*newtonWorld = nullptr;
			World							*physicsWorld = nullptr;
			NewtonBody						*staticBody = nullptr;
			List<PhysicsMaterialGroup>		groupList;
			List<PhysicsMaterialPair>		pairList;
			Job								updateJob;
			Command							saveCollCommand;

			std::atomic<bool>				submitRequest {false};
			std::atomic<bool>				jobSubmitted {false};

			// Set by the main thread each frame: a world is loaded, not paused and has a camera.
			std::atomic<bool>				stepEnabled {false};
			std::atomic<uint64>				lastStepTime {0};
			std::atomic<uint64>				checkTime {0};
			std::atomic<int32>				stepCount {0};
			std::atomic<uint64>				stepTicks {0};

			// Milliseconds of frame time not yet stepped, when the steps follow the frames.
			int32							unsteppedTime = 0;

			std::mutex						resultMutex;
			std::vector<RigidBodyController *>	resultList;

			PhysicsMgr();

			void CreatePhysicsObjects(void);
			void HandBackResults(void);

			static void JobUpdate(Job *job, void *cookie);
			static void HandleSaveCollCommand(const char *text);

		public:

			~PhysicsMgr();

			PhysicsMgr(const PhysicsMgr&) = delete;
			PhysicsMgr& operator =(const PhysicsMgr&) = delete;

			static void Create(void);
			static void Release(void);

			// From the end of a start until the stop.
			static bool Running(void);

			// Set by tests that run frames faster or slower than the wall clock, before a game starts: the world
			// then steps on the main thread in each frame's task, by 1/60 s of frame time, instead of on a worker
			// by the performance counter, so that what happens depends on the frames alone.
			static inline bool stepsFollowFrames = false;

			// Set by benchmarks: the time of every step is added up, for the split of a frame's time.
			static inline bool timeSteps = false;

			NewtonWorld *GetNewtonWorld(void) const
			{
				return (newtonWorld);
			}

			World *GetPhysicsWorld(void) const
			{
				return (physicsWorld);
			}

			NewtonBody *GetStaticBody(void) const
			{
				return (staticBody);
			}

			// Steps run so far since the start.
			int32 GetStepCount(void) const
			{
				return (stepCount.load());
			}

			// The counter ticks the steps took so far, while timeSteps is set.
			uint64 GetStepTicks(void) const
			{
				return (stepTicks.load());
			}

			// The game start gives the collision name of its start settings ("game/world", "game/tutorial").
			void Start(World *world, const char *collisionName);
			void Stop(void);

			// Every frame, on the main thread: hands back what the steps found, and submits the job once per start.
			void SubmitUpdateJob(void);

			// One step of 1/60 s: what the job runs when a step is due.
			void Step(void);

			// Every physics object back to its initial transform, at rest.
			void ResetPhysicsObjects(void);

			PhysicsMaterialGroup *GetMaterialGroup(Type code, uint32 flags);
			PhysicsMaterialPair *GetMaterialPair(Type code, uint32 flags);
			PhysicsMaterialGroup *FindMaterialGroup(Type code) const;

			// A text of "game/Materials", or null when the table lacks it.
			const char *GetMaterialString(const StringID& identifier) const;

			PhysicsMaterialGroup *GetFirstMaterialGroup(void) const
			{
				return (groupList.First());
			}

			PhysicsMaterialPair *GetFirstMaterialPair(void) const
			{
				return (pairList.First());
			}

			// A dynamic body for the geometry, moving the user node; null when the geometry has no usable shape.
			NewtonBody *CreateBody(Geometry *geometry, Node *userNode, float mass, const Point3D& centreOffset, uint32 userID);

			// The static collision of "Data/Game/" + name + ".col"; a missing or damaged file leaves the world
			// without one.
			EngineResult LoadStaticCollision(const char *name);

			// Writes the static collision of the world's controller-free "phy" geometries to the path.
			EngineResult SaveStaticCollision(const char *path) const;

			// The physics thread's results, queued for the main thread.
			void QueueResult(RigidBodyController *controller);
			void CancelResults(RigidBodyController *controller);

			std::mutex& GetResultMutex(void)
			{
				return (resultMutex);
			}
	};

	extern PhysicsMgr *ThePhysicsMgr;
}
