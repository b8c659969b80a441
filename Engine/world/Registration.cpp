#include "world/Registration.h"

namespace Kz
{
	KZ_DEFINE_CONSTRUCTABLE(Node, Unpacker&)
	KZ_DEFINE_CONSTRUCTABLE(Controller, Unpacker&)
	KZ_DEFINE_CONSTRUCTABLE(Property, Unpacker&)
	KZ_DEFINE_CONSTRUCTABLE(Model, Unpacker&)
	KZ_DEFINE_CONSTRUCTABLE(Animator, Unpacker&)
	KZ_DEFINE_CONSTRUCTABLE(Manipulator, Node *)
	KZ_DEFINE_CONSTRUCTABLE(Effect, Unpacker&)
	KZ_DEFINE_CONSTRUCTABLE(ParticleSystem, Unpacker&)
	KZ_DEFINE_CONSTRUCTABLE(Mutator, Unpacker&)
	KZ_DEFINE_CONSTRUCTABLE(PanelItem, Unpacker&)
	KZ_DEFINE_CONSTRUCTABLE(Method, Unpacker&)
	KZ_DEFINE_CONSTRUCTABLE(Process, Unpacker&)
	KZ_DEFINE_CONSTRUCTABLE(Object, Unpacker&)
	KZ_DEFINE_CONSTRUCTABLE(PrimitiveGeometry, Unpacker&)
}
