/*
 * Provides box, cylinder and sphere emitters, each as a scene node paired with an object that
 * holds the shape. The objects hand out random points in the volume or on its top and bottom, and
 * report an area. Size and packing go through a base pointer to the volume that each derived
 * object contains. The sized node constructors attach an object at once, whereas Construct makes
 * nodes without one.
 */
#include "effects/Emitter.h"
#include "core/Random.h"

#include <cmath>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kEmitterChunkData		= 'DATA'
	};

	// A point of the unit disc, spread evenly over its area.
	Vector2D RandomDiscPoint(void)
	{
		float angle = Math::RandomFloat(K::two_pi);
		// The area within radius r grows with r squared, so the square root keeps the points from
		// crowding the center. A draw of 0.25 gives radius 0.5, and that inner disc holds just a
		// quarter of the area.
		float scale = sqrtf(Math::RandomFloat(1.0F));
		return (Vector2D(cosf(angle) * scale, sinf(angle) * scale));
	}

	// The emitter made with a shape owns its new object through the node's reference.
	void AttachEmitterObject(Node *node, Object *object)
	{
		if (object)
		{
			node->SetObject(object);
			// Drops the reference held since creation, leaving the node's. It has to follow
			// SetObject, or the object could be destroyed before the node holds it.
			object->Release();
		}
	}
}

EmitterObject::EmitterObject(uint32 type, Volume *volume) : Object(kObjectEmitter)
{
	// The volume is a member of the derived object and is not constructed yet at this point, so
	// its address may be stored but not used here.
	emitterVolume = volume;
	emitterType = type;
	emitterData = 0;
}

EmitterObject *EmitterObject::Construct(Unpacker& data, uint32)
{
	// Peeking leaves the cursor on the type. An unknown type gives null, just as a failed read
	// does.
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kEmitterBox:

			return (new BoxEmitterObject);

		case kEmitterCylinder:

			return (new CylinderEmitterObject);

		case kEmitterSphere:

			return (new SphereEmitterObject);
	}

	return (nullptr);
}

Object *EmitterObject::Replicate(void) const
{
	return (nullptr);
}

int32 EmitterObject::GetObjectSize(float *size) const
{
	// The meaning of the size array is up to the volume, so each shape needs no override of its
	// own.
	return (emitterVolume->GetVolumeSize(size));
}

void EmitterObject::SetObjectSize(const float *size)
{
	emitterVolume->SetVolumeSize(size);
}

void EmitterObject::PackType(Packer& data) const
{
	Object::PackType(data);
	data << emitterType;
}

void EmitterObject::Pack(Packer& data, uint32 packFlags) const
{
	data << ChunkHeader{kEmitterChunkData, 4} << emitterData;
	// The terminator marks where the chunks end and the volume's data begins; Unpack depends on
	// this order.
	data << TerminatorChunk;
	emitterVolume->Pack(data, packFlags);
}

void EmitterObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &EmitterObject::UnpackChunk, data, unpackFlags);
	emitterVolume->Unpack(data, unpackFlags);
}

bool EmitterObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kEmitterChunkData)
	{
		return (false);
	}

	ReadWhole(data, &emitterData);
	return (true);
}

BoxEmitterObject::BoxEmitterObject() : EmitterObject(kEmitterBox, &boxVolume)
{
}

BoxEmitterObject::BoxEmitterObject(const Vector3D& size) : EmitterObject(kEmitterBox, &boxVolume), boxVolume(size)
{
}

// The area of the base, x times y, without the height: a box of 2 by 3 by 5 gives 6.
float BoxEmitterObject::GetEmitterArea(void) const
{
	const Vector3D& size = boxVolume.GetBoxSize();
	return (size.x * size.y);
}

Point3D *BoxEmitterObject::GetRandomVolumePoint(Point3D *point) const
{
	const Vector3D& size = boxVolume.GetBoxSize();
	// Drawing x and y into locals fixes the order of the random draws; C++ leaves the order in
	// which arguments are evaluated open. The box spans from the origin to its size, so no offset
	// is needed.
	float x = Math::RandomFloat(size.x);
	float y = Math::RandomFloat(size.y);
	point->Set(x, y, Math::RandomFloat(size.z));
	return (point);
}

Point3D *BoxEmitterObject::GetRandomTopPoint(Point3D *point) const
{
	const Vector3D& size = boxVolume.GetBoxSize();
	float x = Math::RandomFloat(size.x);
	// Just one draw remains inside the call, so the order is still x, then y.
	point->Set(x, Math::RandomFloat(size.y), size.z);
	return (point);
}

Point3D *BoxEmitterObject::GetRandomBottomPoint(Point3D *point) const
{
	const Vector3D& size = boxVolume.GetBoxSize();
	float x = Math::RandomFloat(size.x);
	point->Set(x, Math::RandomFloat(size.y), 0.0F);
	return (point);
}

CylinderEmitterObject::CylinderEmitterObject() : EmitterObject(kEmitterCylinder, &cylinderVolume)
{
}

CylinderEmitterObject::CylinderEmitterObject(const Vector2D& size, float height) : EmitterObject(kEmitterCylinder, &cylinderVolume), cylinderVolume(size, height)
{
}

// The size holds the two semi-axes of an elliptical base, so the area is pi times their product: 2
// and 1 give about 6.28.
float CylinderEmitterObject::GetEmitterArea(void) const
{
	const Vector2D& size = cylinderVolume.GetCylinderSize();
	return (K::pi * size.x * size.y);
}

Point3D *CylinderEmitterObject::GetRandomVolumePoint(Point3D *point) const
{
	const Vector2D& size = cylinderVolume.GetCylinderSize();
	Vector2D p = RandomDiscPoint();
	// Stretching the unit disc by the semi-axes keeps the points evenly spread over the ellipse.
	// The height is drawn independently, from the base at z = 0 upward.
	point->Set(size.x * p.x, size.y * p.y, Math::RandomFloat(cylinderVolume.GetCylinderHeight()));
	return (point);
}

Point3D *CylinderEmitterObject::GetRandomTopPoint(Point3D *point) const
{
	const Vector2D& size = cylinderVolume.GetCylinderSize();
	Vector2D p = RandomDiscPoint();
	point->Set(size.x * p.x, size.y * p.y, cylinderVolume.GetCylinderHeight());
	return (point);
}

Point3D *CylinderEmitterObject::GetRandomBottomPoint(Point3D *point) const
{
	const Vector2D& size = cylinderVolume.GetCylinderSize();
	Vector2D p = RandomDiscPoint();
	point->Set(size.x * p.x, size.y * p.y, 0.0F);
	return (point);
}

SphereEmitterObject::SphereEmitterObject() : EmitterObject(kEmitterSphere, &sphereVolume)
{
}

SphereEmitterObject::SphereEmitterObject(const Vector3D& size) : EmitterObject(kEmitterSphere, &sphereVolume), sphereVolume(size)
{
}

// This is the area of the ellipse in the xy plane through the center, not of the surface, so
// size.z plays no part.
float SphereEmitterObject::GetEmitterArea(void) const
{
	const Vector3D& size = sphereVolume.GetSphereSize();
	return (K::pi * size.x * size.y);
}

Point3D *SphereEmitterObject::GetRandomVolumePoint(Point3D *point) const
{
	const Vector3D& size = sphereVolume.GetSphereSize();
	Vector3D u = Math::RandomUnitVector();
	float scale = sqrtf(Math::RandomFloat(1.0F));
	point->Set(size.x * u.x * scale, size.y * u.y * scale, size.z * u.z * scale);
	return (point);
}

Point3D *SphereEmitterObject::GetRandomTopPoint(Point3D *point) const
{
	const Vector3D& size = sphereVolume.GetSphereSize();
	Vector3D u = Math::RandomUnitVector();
	// The sphere is centered on the origin, so its top is the upper half of the surface. The
	// absolute value folds lower directions upward: with size.z 5, a u.z of -0.6 gives z = 3.
	point->Set(size.x * u.x, size.y * u.y, size.z * fabsf(u.z));
	return (point);
}

Point3D *SphereEmitterObject::GetRandomBottomPoint(Point3D *point) const
{
	const Vector3D& size = sphereVolume.GetSphereSize();
	Vector3D u = Math::RandomUnitVector();
	// The mirror image of the top: a u.z of either 0.6 or -0.6 with size.z 5 gives z = -3.
	point->Set(size.x * u.x, size.y * u.y, -size.z * fabsf(u.z));
	return (point);
}

Emitter::Emitter(uint32 type) : Node(kNodeEmitter)
{
	emitterType = type;
}

// The node comes back without an object, because the default constructors attach none; one must be
// set before the shape can be used.
Emitter *Emitter::Construct(Unpacker& data, uint32)
{
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kEmitterBox:

			return (new BoxEmitter);

		case kEmitterCylinder:

			return (new CylinderEmitter);

		case kEmitterSphere:

			return (new SphereEmitter);
	}

	return (nullptr);
}

void Emitter::PackType(Packer& data) const
{
	Node::PackType(data);
	// Written after the node type, this is the word that Construct peeks at.
	data << emitterType;
}

// Reports that an emitter has no bounding sphere and leaves the argument unwritten.
bool Emitter::CalculateBoundingSphere(BoundingSphere *) const
{
	return (false);
}

BoxEmitter::BoxEmitter() : Emitter(kEmitterBox)
{
}

BoxEmitter::BoxEmitter(const Vector3D& size) : Emitter(kEmitterBox)
{
	// The node becomes the sole owner of the new object, which goes away with the node unless
	// something else refers to it.
	AttachEmitterObject(this, new BoxEmitterObject(size));
}

Node *BoxEmitter::Replicate(void) const
{
	return (new BoxEmitter(*this));
}

CylinderEmitter::CylinderEmitter() : Emitter(kEmitterCylinder)
{
}

CylinderEmitter::CylinderEmitter(const Vector2D& size, float height) : Emitter(kEmitterCylinder)
{
	AttachEmitterObject(this, new CylinderEmitterObject(size, height));
}

Node *CylinderEmitter::Replicate(void) const
{
	return (new CylinderEmitter(*this));
}

SphereEmitter::SphereEmitter() : Emitter(kEmitterSphere)
{
}

SphereEmitter::SphereEmitter(const Vector3D& size) : Emitter(kEmitterSphere)
{
	// The three sizes are semi-axes, so unequal values make an ellipsoid.
	AttachEmitterObject(this, new SphereEmitterObject(size));
}

Node *SphereEmitter::Replicate(void) const
{
	return (new SphereEmitter(*this));
}
