#pragma once

#include "core/Packing.h"

namespace Kz
{
	class Animator;
	class Controller;
	class Effect;
	class Manipulator;
	class Method;
	class Model;
	class Mutator;
	class Node;
	class Object;
	class PanelItem;
	class ParticleSystem;
	class PrimitiveGeometry;
	class Process;
	class Property;

	// The static registries below borrow their members: a record or callback belongs to whoever made it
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

	// Each family's list is defined once, in the engine, so that a module loaded later adds to the same list
	// instead of instantiating its own.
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
}
