#include "world/Object.h"

#include "../world/Gadget.h"

using namespace Kz;
using KzTest::GadgetRegistration;

// Registers a gadget type and an object constructor in the program's own map and list, as an application
// module registers its types.
namespace
{
	constexpr uint32 kModuleGadget = 'MODG';
	constexpr uint32 kModuleObject = 'MODO';

	class ModuleObject : public Object
	{
		public:

			ModuleObject() : Object(kModuleObject)
			{
			}
	};

	Object *ConstructModuleObject(Unpacker& data, uint32)
	{
		return ((data.PeekType() == kModuleObject) ? new ModuleObject : nullptr);
	}

	GadgetRegistration			*moduleRegistration = nullptr;
	Constructor<Object>			*moduleConstructor = nullptr;
}

extern "C" KZ_EXPORT void StartRegistrations(void)
{
	moduleRegistration = new GadgetRegistration(kModuleGadget);
	moduleConstructor = new Constructor<Object>(&ConstructModuleObject);
	Constructable<Object>::constructorList.Append(moduleConstructor);
}

extern "C" KZ_EXPORT void StopRegistrations(void)
{
	delete moduleConstructor;
	delete moduleRegistration;
	moduleConstructor = nullptr;
	moduleRegistration = nullptr;
}

// The map this module's code sees, for the program to compare with its own.
extern "C" KZ_EXPORT const void *GetGadgetMap(void)
{
	return (&Registrable<KzTest::Gadget, GadgetRegistration>::registrationMap);
}
