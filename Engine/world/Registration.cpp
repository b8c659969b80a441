/*
 * Gives each family's constructor list and registration map its one definition, matching the
 * declarations in the header. A family with a registration class gets both, because Registrable
 * searches its map first and falls back on the list it inherits from Constructable.
 */
#include "world/Registration.h"

namespace Kz
{
	// The argument type is part of the specialisation, so it must match the header's: Manipulator
	// callbacks take a Node *.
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

	KZ_DEFINE_REGISTRABLE(Controller, ControllerRegistration)
	KZ_DEFINE_REGISTRABLE(Property, PropertyRegistration)
	KZ_DEFINE_REGISTRABLE(Model, ModelRegistration)
	KZ_DEFINE_REGISTRABLE(Effect, EffectRegistration)
	KZ_DEFINE_REGISTRABLE(ParticleSystem, ParticleSystemRegistration)
	KZ_DEFINE_REGISTRABLE(Mutator, MutatorRegistration)
	KZ_DEFINE_REGISTRABLE(PanelItem, PanelItemRegistration)
	KZ_DEFINE_REGISTRABLE(Method, MethodRegistration)
	KZ_DEFINE_REGISTRABLE(Process, ProcessRegistration)
}
