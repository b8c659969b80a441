/*
 * Counts references to shared world objects and builds new ones from packed data. PackType writes
 * the type word that Construct later peeks at to choose a factory: cameras, lights and spaces go
 * to their own, other types to the general one. The base copy, size and pack methods do nothing,
 * so a derived kind overrides those it needs.
 */
#include "world/Object.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"
#include "world/Camera.h"
#include "world/LightObject.h"
#include "world/Registration.h"
#include "world/Space.h"

using namespace Kz;

Object::Object(uint32 type)
{
	// The creator holds this first reference and must release it, or the object is never
	// destroyed.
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
	// The count is kept in a local because the member is gone once the object has deleted itself.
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

	// Cameras, lights and spaces have a subtype: their factories read it at the cursor after the object type.
	if (type == kObjectCamera)
	{
		data.Skip(4);
		return (CameraObject::Construct(data));
	}

	if (type == kObjectLight)
	{
		data.Skip(4);
		return (LightObject::Construct(data, unpackFlags));
	}

	if (type == kObjectSpace)
	{
		data.Skip(4);
		return (SpaceObject::Construct(data, unpackFlags));
	}

	return (Constructable<Object>::Construct(data, unpackFlags));
}

MenuSetting *Kz::NewTextureFormatSetting(uint32 format, Type category, Type group)
{
	MenuSetting *menu = new MenuSetting('FORM', (format == 'RGBA') ? 0 : 1, InterfaceMgr::GetEngineString(StringID(category, group, 'FORM')), 2);
	if (menu)
	{
		menu->SetItemTitle(0, InterfaceMgr::GetEngineString(StringID(category, group, 'FORM', 'RGBA')));
		menu->SetItemTitle(1, InterfaceMgr::GetEngineString(StringID(category, group, 'FORM', 'INTS')));
	}

	return (menu);
}
