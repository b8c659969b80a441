#pragma once

#include "world/Registration.h"

// A family built by type code for the registration tests, shared with the test module. Its registration
// map is defined once, by the test program, as the engine defines its own families' maps.
namespace KzTest
{
	class Gadget;
	class GadgetRegistration;
}

namespace KzTest
{
	class Gadget
	{
		public:

			Kz::uint32	gadgetType;

			explicit Gadget(Kz::uint32 type)
			{
				gadgetType = type;
			}

			virtual ~Gadget() = default;

			static Gadget *Construct(Kz::Unpacker& data, Kz::uint32 unpackFlags = 0);
	};

	class GadgetRegistration : public Kz::Registration<Gadget, GadgetRegistration>
	{
		public:

			explicit GadgetRegistration(Kz::uint32 type) : Registration(type)
			{
			}

			virtual Gadget *Construct(void) const
			{
				return (new Gadget(GetType()));
			}
	};

	inline Gadget *Gadget::Construct(Kz::Unpacker& data, Kz::uint32 unpackFlags)
	{
		return (Kz::Registrable<Gadget, GadgetRegistration>::Construct(data, unpackFlags));
	}
}
