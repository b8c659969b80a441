#include "world/WorldMgr.h"
#include "graphics/Material.h"
#include "world/Portal.h"
#include "world/Property.h"
#include "world/ZoneObject.h"

KZ_DEFINE_MANAGER(WorldMgr, TheWorldMgr)

using namespace Kz;

WorldMgr::WorldMgr() : objectConstructor(&ConstructObject)
{
}

WorldMgr::~WorldMgr()
{
}

EngineResult WorldMgr::Construct(void)
{
	Constructable<Object>::constructorList.Append(&objectConstructor);
	Property::RegisterStandardProperties();
	return (kEngineOkay);
}

void WorldMgr::Destruct(void)
{
	UnloadWorld();
	Constructable<Object>::constructorList.Remove(&objectConstructor);
}

// The engine's object kinds that are not cameras, lights or spaces. Kinds with a subtype step over the type
// and read the subtype at the cursor; the others leave the cursor on the type.
Object *WorldMgr::ConstructObject(Unpacker& data, uint32 unpackFlags)
{
	switch (data.PeekType())
	{
		case 'PROP':

			return (new PropertyObject);

		case kObjectMaterial:

			return (new MaterialObject);

		case kObjectZone:

			data.Skip(4);
			return (ZoneObject::Construct(data, unpackFlags));

		case kObjectPortal:

			data.Skip(4);
			return (PortalObject::Construct(data, unpackFlags));
	}

	return (nullptr);
}

void WorldMgr::WorldTask(void)
{
}

void WorldMgr::RenderTask(void)
{
}

EngineResult WorldMgr::LoadWorld(const char *)
{
	// No world format can be read yet, so every load fails as a missing world does.
	return (kWorldLoadFailed);
}

void WorldMgr::UnloadWorld(void)
{
}
