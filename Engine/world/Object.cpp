#include "world/Object.h"
#include "world/Camera.h"
#include "world/Registration.h"

using namespace Kz;

Object::Object(uint32 type)
{
	referenceCount = 1;
	objectType = type;
	objectIndex = -1;
	modifiedFlag = false;
}

Object::~Object()
{
}

int32 Object::Release(void)
{
	int32 count = --referenceCount;
	if (count == 0)
	{
		delete this;
	}

	return (count);
}

Object *Object::Replicate(void) const
{
	return (nullptr);
}

int32 Object::GetObjectSize(float *) const
{
	return (0);
}

void Object::SetObjectSize(const float *)
{
}

void Object::PackType(Packer& data) const
{
	data << objectType;
}

void Object::Pack(Packer&, uint32) const
{
}

void Object::Unpack(Unpacker&, uint32)
{
}

Object *Object::Construct(Unpacker& data, uint32 unpackFlags)
{
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	// The camera factory reads the camera type that follows.
	if (type == kObjectCamera)
	{
		data.Skip(4);
		return (CameraObject::Construct(data));
	}

	return (Constructable<Object>::Construct(data, unpackFlags));
}
