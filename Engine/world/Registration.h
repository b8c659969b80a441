#pragma once

#include "core/Packing.h"

namespace Kz
{
	class Animator;
	class Controller;
	class ControllerRegistration;
	class Effect;
	class EffectRegistration;
	class Manipulator;
	class Method;
	class MethodRegistration;
	class Model;
	class ModelRegistration;
	class Mutator;
	class MutatorRegistration;
	class Node;
	class Object;
	class PanelItem;
	class PanelItemRegistration;
	class ParticleSystem;
	class ParticleSystemRegistration;
	class PrimitiveGeometry;
	class Process;
	class ProcessRegistration;
	class Property;
	class PropertyRegistration;

	// The static registries borrow their members: a record or callback belongs to whoever made it
	// (the engine's managers, the application), and either may be destroyed first at exit.
	template <class type> class ConstructorList : public List<type>
	{
		public:

			ConstructorList() = default;

			~ConstructorList()
			{
				this->RemoveAll();
			}
	};

	template <class type> class RegistrationMap : public Map<type>
	{
		public:

			RegistrationMap() = default;

			~RegistrationMap()
			{
				this->RemoveAll();
			}
	};

	// An application callback that builds a member of a family from an argument (an unpacker with its
	// cursor on the type code, which the callback must leave there) or returns null.
	template <class type, class argType = Unpacker&> class Constructor : public ListElement<Constructor<type, argType>>
	{
		public:

			typedef type *ConstructProc(argType arg, uint32 unpackFlags);

		private:

			ConstructProc		*constructProc;

		public:

			explicit Constructor(ConstructProc *proc)
			{
				constructProc = proc;
			}

			type *Construct(argType arg, uint32 unpackFlags) const
			{
				return ((*constructProc)(arg, unpackFlags));
			}
	};

	// The callbacks of a family, asked in list order; the first non-null result wins.
	template <class type, class argType = Unpacker&> class Constructable
	{
		public:

			static ConstructorList<Constructor<type, argType>>		constructorList;

			static type *Construct(argType arg, uint32 unpackFlags = 0)
			{
				for (const Constructor<type, argType> *constructor = constructorList.First(); constructor; constructor = constructor->Next())
				{
					type *result = constructor->Construct(arg, unpackFlags);
					if (result)
					{
						return (result);
					}
				}

				return (nullptr);
			}
	};

	template <class type, class regType> class Registrable;

	// One static record per registered type of a family, keyed by its type code. The registration class
	// regType adds the family's data and its Construct, which returns a new default instance. The map holds
	// the records by this base, which is whole while its constructor inserts it.
	template <class type, class regType> class Registration : public MapElement<Registration<type, regType>>
	{
		private:

			typedef MapElement<Registration<type, regType>> ElementType;

			uint32		registrationType;

		protected:

			// A second record of a type already registered stays outside the map: the first stays in force.
			explicit Registration(uint32 registeredType)
			{
				registrationType = registeredType;
				Registrable<type, regType>::registrationMap.Insert(this);
			}

		public:

			uint32 GetType(void) const
			{
				return (registrationType);
			}

			const uint32& GetKey(void) const
			{
				return (registrationType);
			}

			// Neighbours in type order.
			regType *Previous(void) const
			{
				return (static_cast<regType *>(ElementType::Previous()));
			}

			regType *Next(void) const
			{
				return (static_cast<regType *>(ElementType::Next()));
			}
	};

	// A family built by type code: its registrations first, then the application's constructor callbacks.
	template <class type, class regType> class Registrable : public Constructable<type>
	{
		public:

			static RegistrationMap<Registration<type, regType>>		registrationMap;

			static regType *GetFirstRegistration(void)
			{
				return (static_cast<regType *>(registrationMap.First()));
			}

			static regType *FindRegistration(uint32 registeredType)
			{
				return (static_cast<regType *>(registrationMap.Find(registeredType)));
			}

			// A new default instance of the type at the cursor, which stays there; the caller moves past the
			// type and unpacks the instance. Null when nothing builds the type or no type can be read.
			static type *Construct(Unpacker& data, uint32 unpackFlags = 0)
			{
				uint32 registeredType = data.PeekType();
				if (data.GetResult() != kEngineOkay)
				{
					return (nullptr);
				}

				const regType *registration = FindRegistration(registeredType);
				if (registration)
				{
					return (registration->Construct());
				}

				return (Constructable<type>::Construct(data, unpackFlags));
			}
	};

	// Each family's list and map is defined once, in the engine, so that a module loaded later adds to the same
	// ones instead of instantiating its own.
	#define KZ_DECLARE_CONSTRUCTABLE(type, argType) \
		template <> ConstructorList<Constructor<type, argType>> Constructable<type, argType>::constructorList;

	#define KZ_DEFINE_CONSTRUCTABLE(type, argType) \
		template <> ConstructorList<Constructor<type, argType>> Constructable<type, argType>::constructorList{};

	KZ_DECLARE_CONSTRUCTABLE(Node, Unpacker&)
	KZ_DECLARE_CONSTRUCTABLE(Controller, Unpacker&)
	KZ_DECLARE_CONSTRUCTABLE(Property, Unpacker&)
	KZ_DECLARE_CONSTRUCTABLE(Model, Unpacker&)
	KZ_DECLARE_CONSTRUCTABLE(Animator, Unpacker&)
	KZ_DECLARE_CONSTRUCTABLE(Manipulator, Node *)
	KZ_DECLARE_CONSTRUCTABLE(Effect, Unpacker&)
	KZ_DECLARE_CONSTRUCTABLE(ParticleSystem, Unpacker&)
	KZ_DECLARE_CONSTRUCTABLE(Mutator, Unpacker&)
	KZ_DECLARE_CONSTRUCTABLE(PanelItem, Unpacker&)
	KZ_DECLARE_CONSTRUCTABLE(Method, Unpacker&)
	KZ_DECLARE_CONSTRUCTABLE(Process, Unpacker&)
	KZ_DECLARE_CONSTRUCTABLE(Object, Unpacker&)
	KZ_DECLARE_CONSTRUCTABLE(PrimitiveGeometry, Unpacker&)

	#define KZ_DECLARE_REGISTRABLE(type, regType) \
		template <> RegistrationMap<Registration<type, regType>> Registrable<type, regType>::registrationMap;

	#define KZ_DEFINE_REGISTRABLE(type, regType) \
		template <> RegistrationMap<Registration<type, regType>> Registrable<type, regType>::registrationMap{};

	KZ_DECLARE_REGISTRABLE(Controller, ControllerRegistration)
	KZ_DECLARE_REGISTRABLE(Property, PropertyRegistration)
	KZ_DECLARE_REGISTRABLE(Model, ModelRegistration)
	KZ_DECLARE_REGISTRABLE(Effect, EffectRegistration)
	KZ_DECLARE_REGISTRABLE(ParticleSystem, ParticleSystemRegistration)
	KZ_DECLARE_REGISTRABLE(Mutator, MutatorRegistration)
	KZ_DECLARE_REGISTRABLE(PanelItem, PanelItemRegistration)
	KZ_DECLARE_REGISTRABLE(Method, MethodRegistration)
	KZ_DECLARE_REGISTRABLE(Process, ProcessRegistration)
}
