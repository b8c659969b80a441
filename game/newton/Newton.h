#pragma once

// The physics calls the game makes, in the form its vehicles and physics objects were written against:
// opaque handles, float arrays and plain callbacks. The simulation underneath is Bullet; nothing of it shows
// here. Matrices are 16 floats in Transform4D memory order (x, y, z axis, position; four floats each).
// Every callback runs inside NewtonUpdate, on the thread that called it.

struct NewtonWorld;
struct NewtonCollision;
struct NewtonBody;
struct NewtonMaterial;
struct NewtonContact;

typedef void *NewtonAllocMemory(int sizeInBytes);
typedef void NewtonFreeMemory(void *block, int sizeInBytes);

// The serialisation callbacks move bytes only; a read callback returns 0 when it could not deliver all of them.
typedef void NewtonSerialize(void *handle, const void *buffer, int size);
typedef int NewtonDeserialize(void *handle, void *buffer, int size);

typedef void NewtonBodyIterator(const NewtonBody *body);
typedef void NewtonDestroyBodyCallback(const NewtonBody *body);
typedef void NewtonSetTransform(const NewtonBody *body, const float *matrix);
typedef void NewtonApplyForceAndTorque(const NewtonBody *body);

// Contact callbacks of a material pair; begin and process return 1 to keep the contact, 0 to drop it.
typedef int NewtonContactBegin(const NewtonMaterial *material, const NewtonBody *body0, const NewtonBody *body1);
typedef int NewtonContactProcess(const NewtonMaterial *material, const NewtonContact *contact);
typedef void NewtonContactEnd(const NewtonMaterial *material);

// World. The world owns its bodies: destroying it destroys them, calling their destructor callbacks.
NewtonWorld *NewtonCreate(NewtonAllocMemory *allocFunction, NewtonFreeMemory *freeFunction);
void NewtonDestroy(const NewtonWorld *world);
void NewtonSetSolverModel(const NewtonWorld *world, int model);
void NewtonSetFrictionModel(const NewtonWorld *world, int model);
void NewtonSetMinimumFrameRate(const NewtonWorld *world, float frameRate);

// A body that leaves the box is frozen.
void NewtonSetWorldSize(const NewtonWorld *world, const float *minPoint, const float *maxPoint);

// Exactly one step of the given seconds.
void NewtonUpdate(const NewtonWorld *world, float timestep);

void NewtonWorldForEachBodyDo(const NewtonWorld *world, NewtonBodyIterator *callback);
void NewtonWorldFreezeBody(const NewtonWorld *world, const NewtonBody *body);
void NewtonWorldUnfreezeBody(const NewtonWorld *world, const NewtonBody *body);
int NewtonWorldGetBodyCount(const NewtonWorld *world);

// The velocity change at a world-space point.
void NewtonAddBodyImpulse(const NewtonBody *body, const float *deltaVelocity, const float *point);

// Collisions are reference counted: a body takes a reference, ReleaseCollision gives the creator's back.
// The offset matrix (null for none) places a primitive in its collision's space.
NewtonCollision *NewtonCreateTreeCollision(const NewtonWorld *world);
void NewtonTreeCollisionBeginBuild(const NewtonCollision *tree);

// A convex polygon; more than three vertices are made into a fan of triangles sharing the attribute.
void NewtonTreeCollisionAddFace(const NewtonCollision *tree, int vertexCount, const float *vertex, int strideInBytes, int faceAttribute);
void NewtonTreeCollisionEndBuild(const NewtonCollision *tree, int optimize);
void NewtonTreeCollisionSerialize(const NewtonCollision *tree, NewtonSerialize *callback, void *handle);

// Null when the bytes are not a whole, sound tree: truncated, damaged or of another format.
NewtonCollision *NewtonCreateTreeCollisionFromSerialization(const NewtonWorld *world, NewtonDeserialize *callback, void *handle);
int NewtonTreeCollisionGetFaceCount(const NewtonCollision *tree);

// The attribute of a triangle, in the order the faces were added (a polygon counts one per triangle); 0 outside.
int NewtonTreeCollisionGetFaceAttribute(const NewtonCollision *tree, int face);

NewtonCollision *NewtonCreateBox(const NewtonWorld *world, float dx, float dy, float dz, const float *offsetMatrix);
NewtonCollision *NewtonCreateSphere(const NewtonWorld *world, float radiusX, float radiusY, float radiusZ, const float *offsetMatrix);

// The cylinder and the cone lie along their x axis; the cone's apex points toward +x.
NewtonCollision *NewtonCreateCylinder(const NewtonWorld *world, float radius, float height, const float *offsetMatrix);
NewtonCollision *NewtonCreateCone(const NewtonWorld *world, float radius, float height, const float *offsetMatrix);

// Null when the points span no volume.
NewtonCollision *NewtonCreateConvexHull(const NewtonWorld *world, int count, const float *vertexCloud, int strideInBytes, const float *offsetMatrix);

// Reported as the collision ID of a body part in contact; 0 until set.
void NewtonConvexCollisionSetUserID(const NewtonCollision *collision, unsigned id);
unsigned NewtonConvexCollisionGetUserID(const NewtonCollision *collision);

// The principal inertia of unit mass about the centre of volume, and that centre, in the collision's space.
void NewtonConvexCollisionCalculateInertialMatrix(const NewtonCollision *collision, float *inertia, float *origin);
void NewtonCollisionCalculateAABB(const NewtonCollision *collision, const float *matrix, float *minPoint, float *maxPoint);
void NewtonReleaseCollision(const NewtonWorld *world, const NewtonCollision *collision);

// Bodies. A new body is static (mass 0), at the identity, in the default material group, with auto-freeze on.
NewtonBody *NewtonCreateBody(const NewtonWorld *world, const NewtonCollision *collision);
void NewtonDestroyBody(const NewtonWorld *world, const NewtonBody *body);
NewtonWorld *NewtonBodyGetWorld(const NewtonBody *body);
void NewtonBodySetUserData(const NewtonBody *body, void *userData);
void *NewtonBodyGetUserData(const NewtonBody *body);
void NewtonBodySetDestructorCallback(const NewtonBody *body, NewtonDestroyBodyCallback *callback);
void NewtonBodySetTransformCallback(const NewtonBody *body, NewtonSetTransform *callback);
void NewtonBodySetForceAndTorqueCallback(const NewtonBody *body, NewtonApplyForceAndTorque *callback);
void NewtonBodySetMassMatrix(const NewtonBody *body, float mass, float Ixx, float Iyy, float Izz);
void NewtonBodyGetMassMatrix(const NewtonBody *body, float *mass, float *Ixx, float *Iyy, float *Izz);
void NewtonBodySetMatrix(const NewtonBody *body, const float *matrix);
void NewtonBodyGetMatrix(const NewtonBody *body, float *matrix);

// In the body's own space.
void NewtonBodySetCentreOfMass(const NewtonBody *body, const float *centre);
void NewtonBodyGetCentreOfMass(const NewtonBody *body, float *centre);
void NewtonBodySetContinuousCollisionMode(const NewtonBody *body, unsigned state);
void NewtonBodySetAutoFreeze(const NewtonBody *body, int state);
int NewtonBodyGetSleepingState(const NewtonBody *body);
void NewtonBodySetMaterialGroupID(const NewtonBody *body, int groupID);
int NewtonBodyGetMaterialGroupID(const NewtonBody *body);
void NewtonBodySetLinearDamping(const NewtonBody *body, float damping);
float NewtonBodyGetLinearDamping(const NewtonBody *body);
void NewtonBodySetAngularDamping(const NewtonBody *body, const float *damping);

// The force for the coming step; meant for the force-and-torque callback.
void NewtonBodySetForce(const NewtonBody *body, const float *force);
void NewtonBodySetVelocity(const NewtonBody *body, const float *velocity);
void NewtonBodyGetVelocity(const NewtonBody *body, float *velocity);
void NewtonBodySetOmega(const NewtonBody *body, const float *omega);
void NewtonBodyGetOmega(const NewtonBody *body, float *omega);

// Material groups and the defaults of each pair of them.
int NewtonMaterialGetDefaultGroupID(const NewtonWorld *world);
int NewtonMaterialCreateGroupID(const NewtonWorld *world);
void NewtonMaterialDestroyAllGroupID(const NewtonWorld *world);
void NewtonMaterialSetDefaultSoftness(const NewtonWorld *world, int id0, int id1, float value);
void NewtonMaterialSetDefaultElasticity(const NewtonWorld *world, int id0, int id1, float elasticCoef);
void NewtonMaterialSetDefaultFriction(const NewtonWorld *world, int id0, int id1, float staticFriction, float kineticFriction);
void NewtonMaterialSetDefaultCollidable(const NewtonWorld *world, int id0, int id1, int state);
void NewtonMaterialSetCollisionCallback(const NewtonWorld *world, int id0, int id1, void *userData, NewtonContactBegin *begin, NewtonContactProcess *process, NewtonContactEnd *end);

// Inside the contact callbacks. Tangent 0 runs along the slip, tangent 1 across it; a static tree's faces
// report their face attribute, every other part 0.
void *NewtonMaterialGetMaterialPairUserData(const NewtonMaterial *material);
float NewtonMaterialGetContactNormalSpeed(const NewtonMaterial *material, const NewtonContact *contact);
float NewtonMaterialGetContactTangentSpeed(const NewtonMaterial *material, const NewtonContact *contact, int index);
void NewtonMaterialGetContactPositionAndNormal(const NewtonMaterial *material, float *position, float *normal);
unsigned NewtonMaterialGetBodyCollisionID(const NewtonMaterial *material, const NewtonBody *body);
unsigned NewtonMaterialGetContactFaceAttribute(const NewtonMaterial *material);
void NewtonMaterialSetContactStaticFrictionCoef(const NewtonMaterial *material, float coef, int index);
void NewtonMaterialSetContactKineticFrictionCoef(const NewtonMaterial *material, float coef, int index);

// Joints. A joint goes with its world, or with either of its bodies; its destructor callback runs then, and on
// NewtonDestroyJoint.
struct NewtonJoint;

typedef void NewtonConstraintDestructor(const NewtonJoint *joint);

void NewtonDestroyJoint(const NewtonWorld *world, const NewtonJoint *joint);
void *NewtonJointGetUserData(const NewtonJoint *joint);
void NewtonJointSetUserData(const NewtonJoint *joint, void *userData);
void NewtonJointSetDestructor(const NewtonJoint *joint, NewtonConstraintDestructor *destructor);

// The vehicle joint: a chassis body on tires. The tire callback runs inside every step, before the tires touch
// the ground; it sets this step's torque, brake and traction of each tire, which last for the step only, and the
// steering angles, which stay. A tire ID is never null; GetNextTireID gives null after the last tire.
typedef void NewtonVehicleTireUpdate(const NewtonJoint *vehicle);

// The up direction is in world space, at the body's present pose.
NewtonJoint *NewtonConstraintCreateVehicle(const NewtonWorld *world, const float *upDirection, const NewtonBody *body);
void NewtonVehicleSetTireCallback(const NewtonJoint *vehicle, NewtonVehicleTireUpdate *update);

// The local matrix places the tire, at full extension of its suspension, in the body's space; the pin is the
// axle in the body's space. Shock and spring are per unit of the chassis mass: the game's spring of
// 1962 / length lets four tires carry the chassis with 40 percent of their travel. Contacts of the tire report
// the collision ID for the chassis in the material callbacks, with the chassis as the first body.
void *NewtonVehicleAddTire(const NewtonJoint *vehicle, const float *localMatrix, const float *pin, float mass, float width, float radius, float suspensionShock, float suspensionSpring, float suspensionLength, void *userData, int collisionID);

// Every tire back to full extension, at rest, unsteered.
void NewtonVehicleReset(const NewtonJoint *vehicle);
void *NewtonVehicleGetFirstTireID(const NewtonJoint *vehicle);
void *NewtonVehicleGetNextTireID(const NewtonJoint *vehicle, void *tireID);
void *NewtonVehicleGetTireUserData(const NewtonJoint *vehicle, void *tireID);

// The tire's world matrix: its spin about the pin (its y axis) and its steering included.
void NewtonVehicleGetTireMatrix(const NewtonJoint *vehicle, void *tireID, float *matrix);

// A torque about the pin: a positive torque about (0, 1, 0) pushes the vehicle toward +x.
void NewtonVehicleSetTireTorque(const NewtonJoint *vehicle, void *tireID, float torque);

// The tire transmits no torque this step.
void NewtonVehicleTireLostTraction(const NewtonJoint *vehicle, void *tireID);

// The deceleration that would stop the tire's rolling in one step.
float NewtonVehicleTireCalculateMaxBrakeAcceleration(const NewtonJoint *vehicle, void *tireID);

// Brakes the tire this step, its braking torque at most the limit.
void NewtonVehicleTireSetBrakeAcceleration(const NewtonJoint *vehicle, void *tireID, float acceleration, float torqueLimit);

// The speed of the tire's contact along its rolling direction; 0 off the ground.
float NewtonVehicleGetTireLongitudinalSpeed(const NewtonJoint *vehicle, void *tireID);

// Above this side speed the tire grips with its kinetic friction only; this step.
void NewtonVehicleSetTireMaxSideSleepSpeed(const NewtonJoint *vehicle, void *tireID, float speed);
float NewtonVehicleGetTireSteerAngle(const NewtonJoint *vehicle, void *tireID);

// Radians about the vehicle's up direction; positive turns the rolling direction from +x toward +y.
void NewtonVehicleSetTireSteerAngle(const NewtonJoint *vehicle, void *tireID, float angle);
