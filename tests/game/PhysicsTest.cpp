#include "application/GameApplication.h"
#include "newton/Newton.h"
#include "vehicles/PhysicsMgr.h"
#include "vehicles/RigidBody.h"

#include "core/Engine.h"
#include "core/File.h"
#include "core/Heap.h"
#include "core/JobMgr.h"
#include "core/ResourceMgr.h"
#include "geometry/PrimitiveGeometry.h"
#include "support/WorldFolderTest.h"
#include "support/WorldTrees.h"
#include "world/Camera.h"
#include "world/Marker.h"
#include "world/Source.h"
#include "world/SourceObject.h"
#include "world/World.h"
#include "support/ShippedDataTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Kz;

namespace
{
	void *TestAllocate(int size)
	{
		return (MemoryMgr::mainHeap.Allocate((machine_size) size, kMemBlockArray));
	}

	void TestFree(void *block, int)
	{
		Heap::Release(block, true);
	}

	struct WorldDeleter
	{
		void operator ()(NewtonWorld *world) const
		{
			NewtonDestroy(world);
		}
	};

	typedef std::unique_ptr<NewtonWorld, WorldDeleter> WorldPointer;

	WorldPointer NewWorld(void)
	{
		return (WorldPointer(NewtonCreate(&TestAllocate, &TestFree)));
	}

	// What the callbacks of one body and its material pair saw.
	struct Recorder
	{
		std::vector<unsigned>	attribute;
		std::vector<unsigned>	collisionID;
		float					maxNormalSpeed = 0.0F;
		int						transformCount = 0;
		int						destroyCount = 0;
		float					lastMatrix[16] = {};
	};

	Recorder *RecorderOf(const NewtonBody *body)
	{
		return (static_cast<Recorder *>(NewtonBodyGetUserData(body)));
	}

	void Gravity(const NewtonBody *body)
	{
		float mass, ixx, iyy, izz;
		NewtonBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
		float force[3] = {0.0F, 0.0F, -9.81F * mass};
		NewtonBodySetForce(body, force);
	}

	void RecordTransform(const NewtonBody *body, const float *matrix)
	{
		Recorder *recorder = RecorderOf(body);
		recorder->transformCount++;
		memcpy(recorder->lastMatrix, matrix, sizeof(recorder->lastMatrix));
	}

	void RecordDestroy(const NewtonBody *body)
	{
		RecorderOf(body)->destroyCount++;
	}

	int RecordBegin(const NewtonMaterial *material, const NewtonBody *body0, const NewtonBody *body1)
	{
		Recorder *recorder = static_cast<Recorder *>(NewtonMaterialGetMaterialPairUserData(material));
		recorder->collisionID.push_back(NewtonMaterialGetBodyCollisionID(material, body0));
		recorder->collisionID.push_back(NewtonMaterialGetBodyCollisionID(material, body1));
		return (1);
	}

	int RecordProcess(const NewtonMaterial *material, const NewtonContact *contact)
	{
		Recorder *recorder = static_cast<Recorder *>(NewtonMaterialGetMaterialPairUserData(material));
		recorder->attribute.push_back(NewtonMaterialGetContactFaceAttribute(material));
		recorder->maxNormalSpeed = std::max(recorder->maxNormalSpeed, NewtonMaterialGetContactNormalSpeed(material, contact));
		return (1);
	}

	// A square of twice the half size at z = 0, as one polygon (two triangles) of the attribute.
	NewtonCollision *NewGround(NewtonWorld *world, int attribute, float half = 10.0F)
	{
		const float square[4][3] = {{-half, -half, 0.0F}, {half, -half, 0.0F}, {half, half, 0.0F}, {-half, half, 0.0F}};
		NewtonCollision *tree = NewtonCreateTreeCollision(world);
		NewtonTreeCollisionBeginBuild(tree);
		NewtonTreeCollisionAddFace(tree, 4, &square[0][0], 12, attribute);
		NewtonTreeCollisionEndBuild(tree, 1);
		return (tree);
	}

	// A unit box from the body's origin to (1, 1, 1), its centre of mass in its middle, as the game makes one.
	NewtonBody *NewCrate(NewtonWorld *world, Recorder *recorder, float height)
	{
		Transform4D offset(1.0F, 0.0F, 0.0F, 0.5F, 0.0F, 1.0F, 0.0F, 0.5F, 0.0F, 0.0F, 1.0F, 0.5F);
		NewtonCollision *box = NewtonCreateBox(world, 1.0F, 1.0F, 1.0F, &offset(0,0));
		NewtonConvexCollisionSetUserID(box, 512);
		NewtonBody *body = NewtonCreateBody(world, box);
		NewtonReleaseCollision(world, box);

		NewtonBodySetUserData(body, recorder);
		NewtonBodySetForceAndTorqueCallback(body, &Gravity);
		NewtonBodySetTransformCallback(body, &RecordTransform);
		NewtonBodySetDestructorCallback(body, &RecordDestroy);
		NewtonBodySetMassMatrix(body, 10.0F, 1.0F, 1.0F, 1.0F);
		Transform4D matrix(1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, height);
		NewtonBodySetMatrix(body, &matrix(0,0));
		const float centre[3] = {0.5F, 0.5F, 0.5F};
		NewtonBodySetCentreOfMass(body, centre);
		return (body);
	}

	NewtonBody *NewStaticBody(NewtonWorld *world, NewtonCollision *tree)
	{
		NewtonConvexCollisionSetUserID(tree, 256);
		NewtonBody *body = NewtonCreateBody(world, tree);
		NewtonReleaseCollision(world, tree);
		return (body);
	}

	std::vector<unsigned char> Serialise(const NewtonCollision *tree)
	{
		std::vector<unsigned char> bytes;
		NewtonTreeCollisionSerialize(tree, [](void *handle, const void *buffer, int size)
		{
			std::vector<unsigned char> *target = static_cast<std::vector<unsigned char> *>(handle);
			const unsigned char *byte = static_cast<const unsigned char *>(buffer);
			target->insert(target->end(), byte, byte + size);
		}, &bytes);
		return (bytes);
	}

	struct ByteReader
	{
		const std::vector<unsigned char>	*bytes;
		size_t								position;
	};

	NewtonCollision *Deserialise(NewtonWorld *world, const std::vector<unsigned char>& bytes)
	{
		ByteReader reader {&bytes, 0};
		return (NewtonCreateTreeCollisionFromSerialization(world, [](void *handle, void *buffer, int size) -> int
		{
			ByteReader *r = static_cast<ByteReader *>(handle);
			if (r->position + (size_t) size > r->bytes->size())
			{
				return (0);
			}

			memcpy(buffer, r->bytes->data() + r->position, (size_t) size);
			r->position += (size_t) size;
			return (1);
		}, &reader));
	}

	void PutWord(std::vector<unsigned char>& bytes, size_t offset, uint32 value)
	{
		memcpy(bytes.data() + offset, &value, 4);
	}
}

// The whole path of a contact: gravity from the force callback, the box meeting the mesh at its speed, the
// face attribute and both collision IDs reported, and the box resting on its bottom face where it fell.
TEST(NewtonTest, ABoxFallsOntoAMeshAndRestsOnIt)
{
	WorldPointer world = NewWorld();
	NewtonBody *ground = NewStaticBody(world.get(), NewGround(world.get(), 7));
	ASSERT_NE(ground, nullptr);

	Recorder crate;
	Recorder contact;
	int group = NewtonMaterialCreateGroupID(world.get());
	int defaultGroup = NewtonMaterialGetDefaultGroupID(world.get());
	NewtonMaterialSetCollisionCallback(world.get(), group, defaultGroup, &contact, &RecordBegin, &RecordProcess, nullptr);
	NewtonBody *body = NewCrate(world.get(), &crate, 2.0F);
	NewtonBodySetMaterialGroupID(body, group);

	for (int step = 0; step < 180; step++)
	{
		NewtonUpdate(world.get(), 1.0F / 60.0F);
	}

	float matrix[16];
	NewtonBodyGetMatrix(body, matrix);
	// It bounces once and stays close to where it fell.
	EXPECT_NEAR(matrix[12], 0.0F, 0.3F);
	EXPECT_NEAR(matrix[13], 0.0F, 0.3F);
	EXPECT_NEAR(matrix[14], 0.0F, 0.02F);
	EXPECT_NEAR(matrix[10], 1.0F, 1.0e-3F);
	EXPECT_GT(crate.transformCount, 60);
	EXPECT_NEAR(crate.lastMatrix[14], matrix[14], 1.0e-4F);

	// Falling 2 m gives 6.26 m/s at the ground.
	EXPECT_NEAR(contact.maxNormalSpeed, 6.26F, 0.4F);
	ASSERT_FALSE(contact.attribute.empty());
	for (unsigned attribute : contact.attribute)
	{
		EXPECT_EQ(attribute, 7U);
	}

	ASSERT_GE(contact.collisionID.size(), 2U);
	EXPECT_EQ(contact.collisionID[0] + contact.collisionID[1], 256U + 512U);

	float velocity[3];
	NewtonBodyGetVelocity(body, velocity);
	EXPECT_NEAR(velocity[2], 0.0F, 0.05F);

	world.reset();
	EXPECT_EQ(crate.destroyCount, 1);
}

namespace
{
	// What the test's driver asks of the tires each step, and what the tires' contacts reported.
	struct Driver
	{
		float					torque = 0.0F;
		float					brake = 0.0F;
		float					steer = 0.0F;
		int						callbackCount = 0;
		std::vector<unsigned>	collisionID;
		std::vector<unsigned>	attribute;
		int						destroyCount = 0;
	};

	void DriveTires(const NewtonJoint *vehicle)
	{
		Driver *driver = static_cast<Driver *>(NewtonJointGetUserData(vehicle));
		driver->callbackCount++;
		for (void *tire = NewtonVehicleGetFirstTireID(vehicle); tire; tire = NewtonVehicleGetNextTireID(vehicle, tire))
		{
			NewtonVehicleSetTireTorque(vehicle, tire, driver->torque);
			if (driver->brake > 0.0F)
			{
				NewtonVehicleTireSetBrakeAcceleration(vehicle, tire, NewtonVehicleTireCalculateMaxBrakeAcceleration(vehicle, tire), driver->brake);
			}

			// The front tires carry user data 0 and 1.
			if ((intptr_t) NewtonVehicleGetTireUserData(vehicle, tire) < 2)
			{
				NewtonVehicleSetTireSteerAngle(vehicle, tire, driver->steer);
			}
		}
	}

	int TireBegin(const NewtonMaterial *material, const NewtonBody *body0, const NewtonBody *body1)
	{
		Driver *driver = static_cast<Driver *>(NewtonMaterialGetMaterialPairUserData(material));
		driver->collisionID.push_back(NewtonMaterialGetBodyCollisionID(material, body0));
		driver->collisionID.push_back(NewtonMaterialGetBodyCollisionID(material, body1));
		return (1);
	}

	int TireProcess(const NewtonMaterial *material, const NewtonContact *)
	{
		Driver *driver = static_cast<Driver *>(NewtonMaterialGetMaterialPairUserData(material));
		driver->attribute.push_back(NewtonMaterialGetContactFaceAttribute(material));
		return (1);
	}

	void CountJointDestroy(const NewtonJoint *joint)
	{
		static_cast<Driver *>(NewtonJointGetUserData(joint))->destroyCount++;
	}

	// A 1000 kg car, a hull of 4 x 2 x 1 m from z = 0, on four tires of radius 0.3 with 0.3 m of travel, hung at
	// z = 0 at full extension; it starts with its tires 0.3 m above the ground.
	NewtonJoint *NewCar(NewtonWorld *world, Driver *driver, NewtonBody **chassis)
	{
		std::vector<float> corner;
		for (int a = 0; a < 8; a++)
		{
			corner.insert(corner.end(), {(a & 1) ? 2.0F : -2.0F, (a & 2) ? 1.0F : -1.0F, (a & 4) ? 1.0F : 0.0F});
		}

		NewtonCollision *hull = NewtonCreateConvexHull(world, 8, corner.data(), 12, nullptr);
		NewtonConvexCollisionSetUserID(hull, 768);
		NewtonBody *body = NewtonCreateBody(world, hull);
		float inertia[3], origin[3];
		NewtonConvexCollisionCalculateInertialMatrix(hull, inertia, origin);
		NewtonReleaseCollision(world, hull);
		NewtonBodySetForceAndTorqueCallback(body, &Gravity);
		NewtonBodySetMassMatrix(body, 1000.0F, 1000.0F * inertia[0], 1000.0F * inertia[1], 1000.0F * inertia[2]);
		Transform4D matrix(1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.6F);
		NewtonBodySetMatrix(body, &matrix(0,0));
		NewtonBodySetCentreOfMass(body, origin);
		NewtonBodySetAutoFreeze(body, 0);

		const float up[3] = {0.0F, 0.0F, 1.0F};
		NewtonJoint *vehicle = NewtonConstraintCreateVehicle(world, up, body);
		NewtonJointSetUserData(vehicle, driver);
		NewtonVehicleSetTireCallback(vehicle, &DriveTires);
		const float pin[3] = {0.0F, 1.0F, 0.0F};
		const float place[4][2] = {{-1.5F, 1.0F}, {-1.5F, -1.0F}, {1.5F, 1.0F}, {1.5F, -1.0F}};
		for (intptr_t a = 0; a < 4; a++)
		{
			Transform4D local(1.0F, 0.0F, 0.0F, place[a][0], 0.0F, 1.0F, 0.0F, place[a][1], 0.0F, 0.0F, 1.0F, 0.0F);
			float spring = 1962.0001F / 0.3F;
			EXPECT_NE(NewtonVehicleAddTire(vehicle, &local(0,0), pin, 20.0F, 0.25F, 0.3F, sqrtf(spring), spring, 0.3F, reinterpret_cast<void *>(a), 1024), nullptr);
		}

		NewtonVehicleReset(vehicle);
		*chassis = body;
		return (vehicle);
	}

	void Step(NewtonWorld *world, int count)
	{
		for (int a = 0; a < count; a++)
		{
			NewtonUpdate(world, 1.0F / 60.0F);
		}
	}
}

// A car on four tires settles with 40 percent of its travel used, level; a negative torque drives it toward -x;
// steered front tires turn it to the left; the brake stops it and holds it. The tires' contacts run the pair's
// callbacks as tire contacts of the chassis, with the ground's face attribute.
TEST(NewtonTest, AVehicleSettlesDrivesTurnsAndBrakesOnItsTires)
{
	WorldPointer world = NewWorld();
	NewStaticBody(world.get(), NewGround(world.get(), 5, 200.0F));
	Driver driver;
	int group = NewtonMaterialCreateGroupID(world.get());
	NewtonMaterialSetCollisionCallback(world.get(), group, NewtonMaterialGetDefaultGroupID(world.get()), &driver, &TireBegin, &TireProcess, nullptr);
	NewtonBody *chassis = nullptr;
	NewtonJoint *vehicle = NewCar(world.get(), &driver, &chassis);
	NewtonBodySetMaterialGroupID(chassis, group);
	ASSERT_NE(vehicle, nullptr);
	int tireCount = 0;
	for (void *id = NewtonVehicleGetFirstTireID(vehicle); id; id = NewtonVehicleGetNextTireID(vehicle, id))
	{
		EXPECT_EQ(NewtonVehicleGetTireUserData(vehicle, id), reinterpret_cast<void *>((intptr_t) tireCount));
		tireCount++;
	}

	EXPECT_EQ(tireCount, 4);

	Step(world.get(), 180);
	float body[16], tire[16];
	NewtonBodyGetMatrix(chassis, body);
	EXPECT_NEAR(body[14], 0.3F - 0.12F, 0.01F);
	EXPECT_NEAR(body[10], 1.0F, 1.0e-4F);
	for (void *id = NewtonVehicleGetFirstTireID(vehicle); id; id = NewtonVehicleGetNextTireID(vehicle, id))
	{
		NewtonVehicleGetTireMatrix(vehicle, id, tire);
		EXPECT_NEAR(tire[14], 0.3F, 0.01F);
	}

	float velocity[3];
	NewtonBodyGetVelocity(chassis, velocity);
	EXPECT_NEAR(velocity[2], 0.0F, 0.01F);
	ASSERT_GE(driver.collisionID.size(), 2U);
	EXPECT_EQ(driver.collisionID[0], 1024U);
	EXPECT_EQ(driver.collisionID[1], 256U);
	ASSERT_FALSE(driver.attribute.empty());
	EXPECT_EQ(driver.attribute.back(), 5U);

	// 4 x 1000 N on 1000 kg for 2 s.
	driver.torque = -300.0F;
	Step(world.get(), 120);
	NewtonBodyGetVelocity(chassis, velocity);
	EXPECT_NEAR(velocity[0], -8.0F, 0.8F);
	EXPECT_NEAR(velocity[1], 0.0F, 0.05F);
	float rolling = NewtonVehicleGetTireLongitudinalSpeed(vehicle, NewtonVehicleGetFirstTireID(vehicle));
	EXPECT_NEAR(rolling, velocity[0], 0.1F);

	driver.torque = 0.0F;
	driver.steer = 0.3F;
	Step(world.get(), 60);
	NewtonBodyGetMatrix(chassis, body);
	NewtonBodyGetVelocity(chassis, velocity);
	EXPECT_GT(body[1], 0.3F);
	EXPECT_LT(velocity[1], -1.0F);
	EXPECT_NEAR(NewtonVehicleGetTireSteerAngle(vehicle, NewtonVehicleGetFirstTireID(vehicle)), 0.3F, 1.0e-6F);

	driver.steer = 0.0F;
	driver.brake = 3000.0F;
	Step(world.get(), 180);
	NewtonBodyGetVelocity(chassis, velocity);
	EXPECT_LT(sqrtf(velocity[0] * velocity[0] + velocity[1] * velocity[1]), 0.05F);
	NewtonBodyGetMatrix(chassis, body);
	float held[2] = {body[12], body[13]};
	Step(world.get(), 60);
	NewtonBodyGetMatrix(chassis, body);
	EXPECT_NEAR(body[12], held[0], 0.01F);
	EXPECT_NEAR(body[13], held[1], 0.01F);
}

// A joint destroyed by hand runs its destructor once and drives no more; one left goes with its body.
TEST(NewtonTest, VehicleJointsGoWithTheCallOrWithTheirBodies)
{
	WorldPointer world = NewWorld();
	NewStaticBody(world.get(), NewGround(world.get(), 1, 50.0F));
	Driver first, second;
	NewtonBody *chassis[2];
	NewtonJoint *vehicle = NewCar(world.get(), &first, &chassis[0]);
	NewtonJoint *kept = NewCar(world.get(), &second, &chassis[1]);
	NewtonJointSetDestructor(vehicle, &CountJointDestroy);
	NewtonJointSetDestructor(kept, &CountJointDestroy);
	EXPECT_EQ(NewtonJointGetUserData(vehicle), &first);
	Step(world.get(), 2);
	EXPECT_EQ(first.callbackCount, 2);

	NewtonDestroyJoint(world.get(), vehicle);
	EXPECT_EQ(first.destroyCount, 1);
	Step(world.get(), 2);
	EXPECT_EQ(first.callbackCount, 2);
	EXPECT_EQ(second.callbackCount, 4);

	NewtonDestroyBody(world.get(), chassis[1]);
	EXPECT_EQ(second.destroyCount, 1);
	world.reset();
	EXPECT_EQ(first.destroyCount, 1);
	EXPECT_EQ(second.destroyCount, 1);
}

// A group pair that does not collide lets the box fall through; a frozen body stays where it was put.
TEST(NewtonTest, PairsThatDoNotCollideAndFrozenBodiesDoNotMeet)
{
	WorldPointer world = NewWorld();
	NewStaticBody(world.get(), NewGround(world.get(), 1));
	int group = NewtonMaterialCreateGroupID(world.get());
	NewtonMaterialSetDefaultCollidable(world.get(), group, NewtonMaterialGetDefaultGroupID(world.get()), 0);

	Recorder passing;
	Recorder frozen;
	NewtonBody *through = NewCrate(world.get(), &passing, 1.0F);
	NewtonBodySetMaterialGroupID(through, group);
	NewtonBody *still = NewCrate(world.get(), &frozen, 5.0F);
	NewtonWorldFreezeBody(world.get(), still);

	for (int step = 0; step < 60; step++)
	{
		NewtonUpdate(world.get(), 1.0F / 60.0F);
	}

	float matrix[16];
	NewtonBodyGetMatrix(through, matrix);
	EXPECT_LT(matrix[14], -1.0F);
	NewtonBodyGetMatrix(still, matrix);
	EXPECT_EQ(matrix[14], 5.0F);
	EXPECT_EQ(frozen.transformCount, 0);
	EXPECT_EQ(NewtonWorldGetBodyCount(world.get()), 3);
}

// The tree's bytes give back the same faces; bytes that are cut short, of another format, or that point
// outside their own arrays are refused without a tree.
TEST(NewtonTest, TreeSerialisationRoundTripsAndRefusesDamagedBytes)
{
	WorldPointer world = NewWorld();
	NewtonCollision *tree = NewGround(world.get(), 3);
	const float wall[3][3] = {{0.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, {0.0F, 0.0F, 4.0F}};
	NewtonTreeCollisionBeginBuild(tree);
	NewtonTreeCollisionAddFace(tree, 3, &wall[0][0], 12, 9);
	NewtonTreeCollisionEndBuild(tree, 1);
	std::vector<unsigned char> bytes = Serialise(tree);
	NewtonReleaseCollision(world.get(), tree);

	NewtonCollision *copy = Deserialise(world.get(), bytes);
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(NewtonTreeCollisionGetFaceCount(copy), 1);
	EXPECT_EQ(NewtonTreeCollisionGetFaceAttribute(copy, 0), 9);
	float low[3], high[3];
	NewtonCollisionCalculateAABB(copy, &K::identity_4D.n[0][0], low, high);
	EXPECT_NEAR(high[1], 1.0F, 0.01F);
	EXPECT_NEAR(high[2], 4.0F, 0.01F);
	NewtonReleaseCollision(world.get(), copy);

	for (size_t size : {size_t(0), size_t(8), size_t(15), size_t(16), bytes.size() / 2, bytes.size() - 1})
	{
		std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + (ptrdiff_t) size);
		EXPECT_EQ(Deserialise(world.get(), cut), nullptr) << size;
	}

	struct Damage { const char *name; size_t offset; uint32 value; };
	const float nan = std::nanf("");
	uint32 nanWord;
	memcpy(&nanWord, &nan, 4);
	const Damage damages[] =
	{
		{"marker", 0, 0x12345678},
		{"version", 4, 2},
		{"vertex count beyond any file", 8, 0xFFFFFFF0},
		{"triangle count beyond any file", 12, 0x40000000},
		{"vertex not a number", 16, nanWord},
		{"index outside the vertices", 16 + 9 * 4, 3}
	};

	for (const Damage& d : damages)
	{
		std::vector<unsigned char> damaged = bytes;
		PutWord(damaged, d.offset, d.value);
		EXPECT_EQ(Deserialise(world.get(), damaged), nullptr) << d.name;
	}
}

// The shapes the physics manager builds: a hull's centre and unit inertia from its volume, and the cylinder
// and cone turned upright and lifted onto the origin by their offsets.
TEST(NewtonTest, HullInertiaAndPrimitiveOffsets)
{
	WorldPointer world = NewWorld();
	std::vector<float> corner;
	for (int a = 0; a < 8; a++)
	{
		corner.insert(corner.end(), {(a & 1) ? 2.0F : 0.0F, (a & 2) ? 2.0F : 0.0F, (a & 4) ? 2.0F : 0.0F});
	}

	NewtonCollision *hull = NewtonCreateConvexHull(world.get(), 8, corner.data(), 12, nullptr);
	ASSERT_NE(hull, nullptr);
	float inertia[3], origin[3];
	NewtonConvexCollisionCalculateInertialMatrix(hull, inertia, origin);
	for (int a = 0; a < 3; a++)
	{
		EXPECT_NEAR(origin[a], 1.0F, 1.0e-4F);
		EXPECT_NEAR(inertia[a], 8.0F / 12.0F, 1.0e-4F);
	}

	NewtonReleaseCollision(world.get(), hull);

	const float flat[4][3] = {{0.0F, 0.0F, 0.0F}, {1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}, {1.0F, 1.0F, 0.0F}};
	EXPECT_EQ(NewtonCreateConvexHull(world.get(), 4, &flat[0][0], 12, nullptr), nullptr);

	// A quarter turn about y, as the physics manager gives them, then up by half the height of 4.
	Transform4D upright(0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, -1.0F, 0.0F, 0.0F, 2.0F);
	NewtonCollision *shapes[2] = {NewtonCreateCylinder(world.get(), 1.0F, 4.0F, &upright(0,0)), NewtonCreateCone(world.get(), 1.0F, 4.0F, &upright(0,0))};
	for (NewtonCollision *shape : shapes)
	{
		float low[3], high[3];
		NewtonCollisionCalculateAABB(shape, &K::identity_4D.n[0][0], low, high);
		EXPECT_NEAR(low[0], -1.0F, 0.1F);
		EXPECT_NEAR(high[1], 1.0F, 0.1F);
		EXPECT_NEAR(low[2], 0.0F, 0.1F);
		EXPECT_NEAR(high[2], 4.0F, 0.1F);
		NewtonReleaseCollision(world.get(), shape);
	}
}

namespace
{
	// A loaded world with a 20 m ground slab named for the static collision, a wall that is not, and the
	// game's material table; the physics manager exists, not started.
	class PhysicsMgrTest : public KzTest::WorldFolderTest
	{
		protected:

			ControllerReg<PhysicsObjectController>	*objectRegistration = nullptr;

			void PrepareDataFolder(const std::string& startFolder) override
			{
				std::filesystem::create_symlink(std::filesystem::path(startFolder) / "Data/Game.pak", "Data/Game.pak");
				std::filesystem::create_directories("Data/Game/game");
			}

			void SetUp(void) override
			{
				ASSERT_TRUE(std::filesystem::exists("Data/Game.pak")) << "run from the build folder";

				InfiniteZone *root = KzTest::NewRootZone();
				BoxGeometry *ground = KzTest::Placed(new BoxGeometry(Vector3D(20.0F, 20.0F, 1.0F)), Point3D(-10.0F, -10.0F, -1.0F));
				ground->SetNodeName("phyGround");
				root->AppendSubnode(ground);
				BoxGeometry *wall = KzTest::Placed(new BoxGeometry(Vector3D(1.0F, 1.0F, 30.0F)), Point3D(5.0F, 5.0F, 0.0F));
				wall->SetNodeName("wall");
				root->AppendSubnode(wall);
				ASSERT_NO_FATAL_FAILURE(StartWithWorld("yard", root));

				PhysicsMgr::Create();
				ASSERT_NE(ThePhysicsMgr, nullptr);
			}

			void TearDown(void) override
			{
				PhysicsMgr::Release();
				if (TheJobMgr)
				{
					Manager<JobMgr>::Delete();
				}

				KzTest::WorldFolderTest::TearDown();
			}

			// A crate of 1 m with its controller, its lower corner at the position.
			PhysicsObjectController *SpawnCrate(const Point3D& position, Type material, const char *impactSound = "")
			{
				PhysicsObjectController *controller = new PhysicsObjectController;
				controller->SetBodyMass(10.0F);
				controller->SetMaterialCode(material);
				controller->SetImpactSoundName(impactSound);
				// Placed before it is prepared, as a loaded world's nodes are.
				BoxGeometry *crate = KzTest::Placed(new BoxGeometry(Vector3D(1.0F, 1.0F, 1.0F)), position);
				crate->SetController(controller);
				world->GetRootNode()->AppendSubnode(crate);
				world->GetRootNode()->Update();
				crate->Preprocess();
				return (controller);
			}

			void Steps(int count)
			{
				for (int a = 0; a < count; a++)
				{
					ThePhysicsMgr->Step();
					ThePhysicsMgr->SubmitUpdateJob();
				}

				world->GetRootNode()->Update();
			}

			std::vector<unsigned char> ReadFile(const char *path)
			{
				File file;
				std::vector<unsigned char> bytes;
				if (file.Open(path) == kEngineOkay)
				{
					bytes.resize(file.GetSize());
					file.Read(bytes.data(), (uint32) bytes.size());
				}

				return (bytes);
			}

			void WriteFile(const char *path, const std::vector<unsigned char>& bytes)
			{
				File file;
				ASSERT_EQ(file.Open(path, kFileCreate), kEngineOkay);
				ASSERT_EQ(file.Write(bytes.data(), (uint32) bytes.size()), kEngineOkay);
			}
	};
}

// The command writes only the controller-free "phy" geometry, in world space with attribute 1, and only while
// physics runs in a loaded world with a name that stays in the game's folder; a start with that name loads it.
TEST_F(PhysicsMgrTest, SaveCollWritesTheStaticWorldThatTheNextStartLoads)
{
	BoxGeometry *moving = new BoxGeometry(Vector3D(1.0F, 1.0F, 1.0F));
	moving->SetNodeName("phyMoving");
	Spawn(moving, new Controller, Point3D(0.0F, 0.0F, 8.0F));

	TheEngine->ExecuteCommand("saveColl early");
	ThePhysicsMgr->Start(world, "game/none");
	EXPECT_TRUE(PhysicsMgr::Running());
	EXPECT_EQ(ThePhysicsMgr->GetStaticBody(), nullptr);
	for (const char *command : {"saveColl", "saveColl ../escape", "saveColl /tmp/escape", "saveColl level"})
	{
		TheEngine->ExecuteCommand(command);
	}

	EXPECT_FALSE(std::filesystem::exists("Data/Game/game/early.col"));
	EXPECT_FALSE(std::filesystem::exists("Data/Game/escape.col"));
	EXPECT_FALSE(std::filesystem::exists("/tmp/escape.col"));
	std::vector<unsigned char> bytes = ReadFile("Data/Game/game/level.col");
	ASSERT_FALSE(bytes.empty());

	NewtonCollision *tree = Deserialise(ThePhysicsMgr->GetNewtonWorld(), bytes);
	ASSERT_NE(tree, nullptr);
	EXPECT_EQ(NewtonTreeCollisionGetFaceCount(tree), 12);
	for (int face = 0; face < 12; face++)
	{
		EXPECT_EQ(NewtonTreeCollisionGetFaceAttribute(tree, face), 1);
	}

	float low[3], high[3];
	NewtonCollisionCalculateAABB(tree, &K::identity_4D.n[0][0], low, high);
	EXPECT_NEAR(low[0], -10.0F, 0.01F);
	EXPECT_NEAR(low[2], -1.0F, 0.01F);
	EXPECT_NEAR(high[1], 10.0F, 0.01F);
	EXPECT_NEAR(high[2], 0.0F, 0.01F);
	NewtonReleaseCollision(ThePhysicsMgr->GetNewtonWorld(), tree);

	ThePhysicsMgr->Stop();
	EXPECT_FALSE(PhysicsMgr::Running());
	TheEngine->ExecuteCommand("saveColl stopped");
	EXPECT_FALSE(std::filesystem::exists("Data/Game/game/stopped.col"));

	ThePhysicsMgr->Start(world, "game/level");
	EXPECT_NE(ThePhysicsMgr->GetStaticBody(), nullptr);
	EXPECT_EQ(NewtonBodyGetUserData(ThePhysicsMgr->GetStaticBody()), world->GetRootNode());
}

// A missing file, or one that is cut short, damaged or followed by other bytes, leaves the game without a
// static world but running; nothing crashes.
TEST_F(PhysicsMgrTest, MissingOrDamagedCollisionFilesAreRefused)
{
	ThePhysicsMgr->Start(world, "game/none");
	ASSERT_EQ(ThePhysicsMgr->SaveStaticCollision("Data/Game/game/good.col"), kEngineOkay);
	std::vector<unsigned char> good = ReadFile("Data/Game/game/good.col");
	ASSERT_GT(good.size(), 32U);
	EXPECT_EQ(ThePhysicsMgr->LoadStaticCollision("game/good"), kEngineOkay);

	struct Case { const char *name; std::vector<unsigned char> bytes; };
	std::vector<unsigned char> trailing = good;
	trailing.push_back(0);
	std::vector<unsigned char> marker = good;
	marker[0] ^= 0xFF;
	std::vector<unsigned char> noTriangles(good.begin(), good.begin() + 16);
	PutWord(noTriangles, 8, 0);
	PutWord(noTriangles, 12, 0);
	const Case cases[] =
	{
		{"empty", {}},
		{"cut", std::vector<unsigned char>(good.begin(), good.begin() + (ptrdiff_t) good.size() / 2)},
		{"trailing", trailing},
		{"marker", marker},
		{"no triangles", noTriangles}
	};

	for (const Case& c : cases)
	{
		WriteFile("Data/Game/game/bad.col", c.bytes);
		EXPECT_EQ(ThePhysicsMgr->LoadStaticCollision("game/bad"), kPhysicsCollisionDamaged) << c.name;
	}

	EXPECT_EQ(ThePhysicsMgr->LoadStaticCollision("game/absent"), kPhysicsCollisionMissing);
	EXPECT_EQ(ThePhysicsMgr->LoadStaticCollision("../game/good"), kPhysicsCollisionMissing);

	ThePhysicsMgr->Stop();
	ThePhysicsMgr->Start(world, "game/bad");
	EXPECT_TRUE(PhysicsMgr::Running());
	EXPECT_EQ(ThePhysicsMgr->GetStaticBody(), nullptr);
}

// Each start makes its own groups and pairs from the table: 'asph' once, as the default group, though three
// pairs name it; a stop before the first frame finds no job to wait for.
TEST_F(PhysicsMgrTest, EveryStartMakesFreshGroupsPairsAndBodies)
{
	PhysicsObjectController *crate = SpawnCrate(Point3D(0.0F, 0.0F, 3.0F), 0);
	for (int round = 0; round < 2; round++)
	{
		ThePhysicsMgr->Start(world, "game/none");
		std::vector<Type> pairs;
		for (const PhysicsMaterialPair *pair = ThePhysicsMgr->GetFirstMaterialPair(); pair; pair = pair->Next())
		{
			pairs.push_back(pair->pairCode);
			EXPECT_NE(pair->materialGroup[0], nullptr);
			EXPECT_NE(pair->materialGroup[1], nullptr);
		}

		EXPECT_EQ(pairs, (std::vector<Type>{'defl', 'wlas', 'mtas', 'mtmt'}));
		std::vector<Type> groups;
		for (const PhysicsMaterialGroup *group = ThePhysicsMgr->GetFirstMaterialGroup(); group; group = group->Next())
		{
			groups.push_back(group->groupCode);
		}

		EXPECT_EQ(groups, (std::vector<Type>{'asph', 'whel', 'metl'}));
		const PhysicsMaterialGroup *asphalt = ThePhysicsMgr->FindMaterialGroup('asph');
		EXPECT_EQ(asphalt->groupID, NewtonMaterialGetDefaultGroupID(ThePhysicsMgr->GetNewtonWorld()));
		EXPECT_EQ(asphalt->groupFlags, 1U);
		EXPECT_NE(ThePhysicsMgr->FindMaterialGroup('metl')->groupID, asphalt->groupID);

		// A crate without a material keeps the default group.
		ASSERT_NE(crate->GetNewtonBody(), nullptr);
		EXPECT_EQ(NewtonBodyGetMaterialGroupID(crate->GetNewtonBody()), asphalt->groupID);
		ThePhysicsMgr->Stop();
		EXPECT_EQ(crate->GetNewtonBody(), nullptr);
		EXPECT_EQ(ThePhysicsMgr->GetFirstMaterialGroup(), nullptr);
	}
}

// A crate is frozen until something touches it; then it falls onto the loaded ground and rests on it, its node
// following the body, and its impact sound plays once at the speed of the fall. A crate set down gently plays
// none. A reset puts it back where it started, at rest.
TEST_F(PhysicsMgrTest, ACrateFallsOntoTheLoadedGroundAndResets)
{
	ThePhysicsMgr->Start(world, "game/none");
	ASSERT_EQ(ThePhysicsMgr->SaveStaticCollision("Data/Game/game/yard.col"), kEngineOkay);
	ThePhysicsMgr->Stop();

	PhysicsObjectController *crate = SpawnCrate(Point3D(2.0F, 0.0F, 3.0F), 'metl', "sound/crash");
	PhysicsObjectController *gentle = SpawnCrate(Point3D(-3.0F, 0.0F, 0.02F), 0, "sound/crash");
	Node *node = crate->GetTargetNode();
	OmniSource *impact = crate->GetImpactSource();
	ASSERT_NE(impact, nullptr);
	EXPECT_EQ(impact->GetSuperNode(), node);
	EXPECT_EQ(impact->GetSourceState() & kSourceStatePlaying, 0U);
	EXPECT_EQ(impact->GetObject()->GetSourceFlags() & (kSourceDoppler | kSourceDistance), 0U);
	ThePhysicsMgr->Start(world, "game/yard");
	NewtonBody *body = crate->GetNewtonBody();
	ASSERT_NE(body, nullptr);
	EXPECT_EQ(NewtonBodyGetMaterialGroupID(body), ThePhysicsMgr->FindMaterialGroup('metl')->groupID);
	EXPECT_NE(static_cast<Geometry *>(node)->GetGeometryObject()->GetGeometryFlags() & kGeometryShadowCacheInhibit, 0U);
	float mass, ixx, iyy, izz;
	NewtonBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
	EXPECT_EQ(mass, 10.0F);

	Steps(30);
	EXPECT_EQ(node->GetWorldPosition(), Point3D(2.0F, 0.0F, 3.0F));

	crate->AddImpulse(Vector3D(0.0F, 0.0F, 0.0F), Point3D(2.0F, 0.0F, 3.0F), 1.0F);
	gentle->AddImpulse(Vector3D(0.0F, 0.0F, 0.0F), Point3D(-3.0F, 0.0F, 0.0F), 1.0F);
	Steps(180);
	EXPECT_NEAR(node->GetWorldPosition().x, 2.0F, 0.3F);
	EXPECT_NEAR(node->GetWorldPosition().z, 0.0F, 0.02F);

	// A fall of 3 m meets the ground at 7.7 m/s, loud enough for the sound's own level and no louder; the
	// later small bounces do not restart the playing sound.
	EXPECT_NE(impact->GetSourceState() & kSourceStatePlaying, 0U);
	EXPECT_EQ(impact->GetSourceVolume(), 1.0F);
	EXPECT_EQ(gentle->GetImpactSource()->GetSourceState() & kSourceStatePlaying, 0U);

	crate->Reset();
	world->GetRootNode()->Update();
	EXPECT_EQ(node->GetWorldPosition(), Point3D(2.0F, 0.0F, 3.0F));
	float velocity[3];
	NewtonBodyGetVelocity(body, velocity);
	EXPECT_EQ(velocity[2], 0.0F);
	Steps(1);
	EXPECT_NEAR(node->GetWorldPosition().z, 3.0F, 0.01F);

	Steps(120);
	ThePhysicsMgr->ResetPhysicsObjects();
	world->GetRootNode()->Update();
	EXPECT_EQ(node->GetWorldPosition(), Point3D(2.0F, 0.0F, 3.0F));
}

// The body's place reaches the node on the main thread, in its super node's space, turn included.
TEST_F(PhysicsMgrTest, BodyPlacesReachNodesUnderTurnedParents)
{
	Node *parent = new Node;
	Transform4D turn(0.0F, -1.0F, 0.0F, 4.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F);
	parent->SetNodeTransform(turn);
	world->GetRootNode()->AppendSubnode(parent);
	PhysicsObjectController *controller = new PhysicsObjectController;
	BoxGeometry *crate = new BoxGeometry(Vector3D(1.0F, 1.0F, 1.0F));
	crate->SetController(controller);
	parent->AppendSubnode(crate);
	parent->Preprocess();
	world->GetRootNode()->Update();

	Transform4D placed(1.0F, 0.0F, 0.0F, 7.0F, 0.0F, 0.0F, -1.0F, 2.0F, 0.0F, 1.0F, 0.0F, 3.0F);
	controller->SetTransform(nullptr, &placed(0,0));
	world->GetRootNode()->Update();
	EXPECT_EQ(crate->GetWorldPosition(), Point3D(4.0F, 0.0F, 0.0F));

	ThePhysicsMgr->SubmitUpdateJob();
	world->GetRootNode()->Update();
	const Transform4D& result = crate->GetWorldTransform();
	for (int column = 0; column < 4; column++)
	{
		for (int row = 0; row < 3; row++)
		{
			EXPECT_NEAR(result(row, column), placed(row, column), 1.0e-5F) << row << column;
		}
	}
}

// The job steps while the world runs with a camera, not while it is paused, and resumes at the next check.
TEST_F(PhysicsMgrTest, TheJobStepsOnlyWhileTheWorldRuns)
{
	ASSERT_EQ(Manager<JobMgr>::New(), kEngineOkay);
	TheJobMgr->StopWorkers();
	TheJobMgr->StartWorkers(1);
	FrustumCamera *camera = new FrustumCamera(2.0F, 1.0F);
	world->GetRootNode()->AppendSubnode(camera);
	world->SetCamera(camera);

	auto waitForSteps = [](int32 count)
	{
		auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while ((ThePhysicsMgr->GetStepCount() < count) && (std::chrono::steady_clock::now() < end))
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}

		return (ThePhysicsMgr->GetStepCount() >= count);
	};

	ThePhysicsMgr->Start(world, "game/none");
	world->SetWorldFlags(world->GetWorldFlags() | kWorldPaused);
	ThePhysicsMgr->SubmitUpdateJob();
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_EQ(ThePhysicsMgr->GetStepCount(), 0);

	world->SetWorldFlags(world->GetWorldFlags() & ~kWorldPaused);
	ThePhysicsMgr->SubmitUpdateJob();
	EXPECT_TRUE(waitForSteps(3));

	ThePhysicsMgr->Stop();
	int32 stopped = ThePhysicsMgr->GetStepCount();
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_EQ(ThePhysicsMgr->GetStepCount(), stopped);
}

namespace
{
	template <class type> std::unique_ptr<type> RoundTrip(const type& controller)
	{
		Packer measure;
		controller.Pack(measure, 0);
		std::vector<uint8> bytes(measure.GetSize());
		Packer packer(bytes.data(), (uint32) bytes.size());
		controller.Pack(packer, 0);

		std::unique_ptr<type> copy(new type);
		Unpacker unpacker(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, 0);
		copy->Unpack(unpacker, 0);
		EXPECT_EQ(unpacker.GetResult(), kEngineOkay);
		return (copy);
	}
}

// Mass, material and both sound names survive packing; the scrape sound is only kept. The settings map the
// material menu to its codes and back.
TEST(PhysicsControllerTest, SettingsAndPackedData)
{
	PhysicsObjectController object;
	object.SetBodyMass(25.5F);
	object.SetMaterialCode('whel');
	object.SetImpactSoundName("sound/crash");
	object.SetScrapeSoundName("sound/scrape");
	std::unique_ptr<PhysicsObjectController> copy = RoundTrip(object);
	EXPECT_EQ(copy->GetBodyMass(), 25.5F);
	EXPECT_EQ(copy->GetMaterialCode(), Type('whel'));
	EXPECT_STREQ(copy->GetImpactSoundName(), "sound/crash");
	EXPECT_STREQ(copy->GetScrapeSoundName(), "sound/scrape");

	std::unique_ptr<Setting> menu(object.GetSetting(1));
	EXPECT_EQ(static_cast<MenuSetting *>(menu.get())->GetMenuSelection(), 2);
	const Type codes[4] = {0, 'asph', 'whel', 'metl'};
	for (int32 item = 0; item < 4; item++)
	{
		static_cast<MenuSetting *>(menu.get())->SetMenuSelection(item);
		object.SetSetting(menu.get());
		EXPECT_EQ(object.GetMaterialCode(), codes[item]) << item;
	}

	TextSetting mass('MASS', "12.5", "", 7);
	object.SetSetting(&mass);
	EXPECT_EQ(object.GetBodyMass(), 12.5F);

	PhysicsJointController joint;
	TextSetting freedom('MDOF', "3", "", 1);
	joint.SetSetting(&freedom);
	std::unique_ptr<PhysicsJointController> jointCopy = RoundTrip(joint);
	EXPECT_EQ(jointCopy->GetDegreesOfFreedom(), 3);

	EXPECT_TRUE(PhysicsObjectController::ValidNode(&*std::make_unique<BoxGeometry>()));
	EXPECT_FALSE(PhysicsJointController::ValidNode(&*std::make_unique<BoxGeometry>()));
	EXPECT_TRUE(PhysicsJointController::ValidNode(&*std::make_unique<LocatorMarker>('cent')));
}

namespace
{
	class PhysicsApplicationTest : public KzTest::ShippedDataTest<>
	{
	};
}

// The application owns the physics manager and both controller types for its life; the physics object is
// offered for geometry, the joint for markers.
TEST_F(PhysicsApplicationTest, TheApplicationRegistersTheControllersAndOwnsTheManager)
{
	EXPECT_EQ(Controller::New(kControllerPhysicsObject), nullptr);
	GameApplication *application = GameApplication::New();
	ASSERT_NE(ThePhysicsMgr, nullptr);
	EXPECT_FALSE(PhysicsMgr::Running());

	std::unique_ptr<Controller> object(Controller::New(kControllerPhysicsObject));
	std::unique_ptr<Controller> joint(Controller::New(kControllerPhysicsJoint));
	ASSERT_NE(object, nullptr);
	ASSERT_NE(joint, nullptr);
	EXPECT_EQ(object->GetBaseControllerType(), kControllerRigidBodyBase);

	const ControllerRegistration *registration = Registrable<Controller, ControllerRegistration>::FindRegistration(kControllerPhysicsObject);
	ASSERT_NE(registration, nullptr);
	EXPECT_STREQ(registration->GetDisplayName(), "Physics Object");
	std::unique_ptr<BoxGeometry> box(new BoxGeometry);
	std::unique_ptr<LocatorMarker> marker(new LocatorMarker('cent'));
	EXPECT_TRUE(registration->ValidNode(box.get()));
	EXPECT_FALSE(registration->ValidNode(marker.get()));
	const ControllerRegistration *jointRegistration = Registrable<Controller, ControllerRegistration>::FindRegistration(kControllerPhysicsJoint);
	ASSERT_NE(jointRegistration, nullptr);
	EXPECT_TRUE(jointRegistration->ValidNode(marker.get()));

	object.reset();
	joint.reset();
	delete application;
	EXPECT_EQ(ThePhysicsMgr, nullptr);
	EXPECT_EQ(Controller::New(kControllerPhysicsObject), nullptr);
}
