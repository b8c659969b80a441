#pragma once

#include "core/Types.h"

namespace Kz
{
	// Each manager type has one object in static storage, constructed at program load in its empty
	// state, and one global pointer that is null except between New and Delete.
	// T provides EngineResult Construct() (start-up) and void Destruct() (shut-down).
	template <class T> class Manager
	{
		public:

			static T *GetManagerObject();
			static T **GetManagerGlobal();

			static EngineResult New()
			{
				T **global = GetManagerGlobal();
				T *object = GetManagerObject();
				*global = object;
				EngineResult result = object->Construct();
				if (result != kEngineOkay)
				{
					*global = nullptr;
				}

				return (result);
			}

			static void Delete()
			{
				T **global = GetManagerGlobal();
				if (*global)
				{
					(*global)->Destruct();
					*global = nullptr;
				}
			}
	};
}

// Defines the static object and the global pointer of one manager; used once, in the manager's source.
#define KZ_DEFINE_MANAGER(T, global) \
	namespace Kz \
	{ \
		KZ_EXPORT T *global = nullptr; \
		static T global##Object; \
		template <> T *Manager<T>::GetManagerObject() { return (&global##Object); } \
		template <> T **Manager<T>::GetManagerGlobal() { return (&global); } \
	}

// Declares, in a manager's header inside namespace Kz, the specializations its source defines.
#define KZ_DECLARE_MANAGER(T) \
	template <> T *Manager<T>::GetManagerObject(); \
	template <> T **Manager<T>::GetManagerGlobal();
