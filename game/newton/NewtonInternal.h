#pragma once

// What stands behind the opaque handles of Newton.h. Only game/newton includes it.

#include "newton/Newton.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

struct NewtonCollision
{
	enum Kind
	{
		kTree,
		kConvex
	};

	Kind										kind;
	int											referenceCount = 1;
	unsigned									userID = 0;

	// The shape bodies use: the primitive itself, or a compound holding it at its offset.
	btCollisionShape							*shape = nullptr;
	std::unique_ptr<btCollisionShape>			ownedShape;
	std::unique_ptr<btCollisionShape>			ownedChild;

	// The tree's faces as given: three vertices per triangle, one attribute per triangle.
	std::vector<float>							treeVertex;
	std::vector<int>							treeIndex;
	std::vector<int>							treeAttribute;
	bool										treeBuilding = false;
	std::unique_ptr<btTriangleIndexVertexArray>	treeMesh;
	std::unique_ptr<btTriangleInfoMap>			treeInfoMap;

	// The hull's faces as triangles (three points each), for the volume integral.
	std::vector<btVector3>						hullTriangle;
	btTransform									offset;

	explicit NewtonCollision(Kind k) : kind(k)
	{
		offset.setIdentity();
	}

	// The shapes go first: they point into the mesh arrays.
	~NewtonCollision()
	{
		ownedShape.reset();
		ownedChild.reset();
	}

	// Builds the triangle tree from the faces given so far; false when there are none.
	bool BuildTree(void);
};

struct NewtonBody : public btMotionState
{
	NewtonWorld						*world;
	NewtonCollision					*collision;
	btRigidBody						*rigidBody = nullptr;

	// The centre of mass, in the body's space: Bullet keeps the body at it, so the shape sits in a compound at
	// minus it, and the matrix the game sees is Bullet's times its inverse.
	btVector3						centreOfMass {0.0F, 0.0F, 0.0F};
	std::unique_ptr<btCompoundShape>	centreShape;

	btTransform						bodyTransform;
	void							*userData = nullptr;
	NewtonDestroyBodyCallback		*destructorCallback = nullptr;
	NewtonSetTransform				*transformCallback = nullptr;
	NewtonApplyForceAndTorque		*forceCallback = nullptr;
	int								groupID = 0;
	bool							autoFreeze = true;
	float							linearDamping = 0.1F;
	float							angularDamping = 0.1F;

	NewtonBody(NewtonWorld *w, NewtonCollision *c);
	~NewtonBody() override;

	void getWorldTransform(btTransform& transform) const override;
	void setWorldTransform(const btTransform& transform) override;

	btTransform GetGameTransform(void) const;
	void SetGameTransform(const btTransform& transform);
	void UpdateShape(void);
	float GetMass(void) const;
};

struct MaterialPairData
{
	float					elasticity = 0.4F;
	float					staticFriction = 0.9F;
	float					kineticFriction = 0.5F;
	float					softness = 0.1F;
	bool					collidable = true;

	// The callbacks see the body of this group first, as the pair was given.
	int						firstGroup = -1;
	void					*userData = nullptr;
	NewtonContactBegin		*begin = nullptr;
	NewtonContactProcess	*process = nullptr;
	NewtonContactEnd		*end = nullptr;
};

// A tire on the ground, as its material callbacks see it: direction 0 is the tire's rolling direction, 1 its
// side. The callbacks may set the friction of each direction.
struct TireContact
{
	unsigned				collisionID = 0;
	int						faceAttribute = 0;
	btVector3				position;
	btVector3				normal;
	btVector3				direction[2];

	// The chassis side's velocity at the point against the ground's.
	btVector3				relativeVelocity;
	float					staticFriction[2] = {0.0F, 0.0F};
	float					kineticFriction[2] = {0.0F, 0.0F};
};

// The record the contact callbacks receive: the pair, the contact pair of bodies and the point at hand, or the
// tire contact at hand.
struct NewtonMaterial
{
	const MaterialPairData		*pair = nullptr;
	const NewtonBody			*body0 = nullptr;
	const NewtonBody			*body1 = nullptr;
	btPersistentManifold		*manifold = nullptr;
	btManifoldPoint				*point = nullptr;
	TireContact					*tire = nullptr;
	btVector3					slipDirection;
};

// A joint between a body and another body or the world. The world owns it.
struct NewtonJoint
{
	NewtonWorld						*world;
	const NewtonBody				*body0;
	const NewtonBody				*body1;
	void							*userData = nullptr;
	NewtonConstraintDestructor		*destructor = nullptr;

	NewtonJoint(NewtonWorld *w, const NewtonBody *b0, const NewtonBody *b1) : world(w), body0(b0), body1(b1)
	{
	}

	virtual ~NewtonJoint() = default;

	// Inside the step, after the forces and before the solver: what the joint adds to its bodies' velocities.
	virtual void Step(float timeStep) = 0;
};

struct NewtonWorld
{
	std::recursive_mutex						worldMutex;
	NewtonAllocMemory							*allocFunction;
	NewtonFreeMemory							*freeFunction;

	btDefaultCollisionConfiguration				configuration;
	btCollisionDispatcher						dispatcher;
	btDbvtBroadphase							broadphase;
	btSequentialImpulseConstraintSolver			solver;
	std::unique_ptr<btDiscreteDynamicsWorld>	dynamicsWorld;
	std::unique_ptr<btOverlapFilterCallback>	filterCallback;

	std::vector<NewtonBody *>					bodyList;
	std::vector<NewtonJoint *>					jointList;

	int											groupCount = 1;
	std::map<std::pair<int, int>, MaterialPairData>	materialPair;

	btVector3									worldMin {-1.0e5F, -1.0e5F, -1.0e5F};
	btVector3									worldMax {1.0e5F, 1.0e5F, 1.0e5F};

	NewtonWorld(NewtonAllocMemory *alloc, NewtonFreeMemory *free);
	~NewtonWorld();

	const MaterialPairData& GetPair(int id0, int id1) const;
	MaterialPairData& EditPair(int id0, int id1);

	void DestroyBody(NewtonBody *body);
	void DestroyJoint(NewtonJoint *joint);
	void ApplyForces(void);
	void StepJoints(float timeStep);
	void ProcessContacts(void);
	void FreezeEscapedBodies(void);
};

typedef std::lock_guard<std::recursive_mutex> WorldLock;

// Transform4D memory order is OpenGL's.
inline btTransform MatrixToTransform(const float *matrix)
{
	btTransform transform;
	transform.setFromOpenGLMatrix(matrix);
	return (transform);
}

inline void TransformToMatrix(const btTransform& transform, float *matrix)
{
	transform.getOpenGLMatrix(matrix);
}

inline btVector3 ToVector(const float *v)
{
	return (btVector3(v[0], v[1], v[2]));
}

inline void FromVector(const btVector3& v, float *out)
{
	out[0] = v.x();
	out[1] = v.y();
	out[2] = v.z();
}
