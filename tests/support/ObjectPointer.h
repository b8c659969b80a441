#pragma once

#include "world/Object.h"

#include <memory>

namespace KzTest
{
	// Objects are released, never deleted: the last reference destroys them.
	struct ReleaseObject
	{
		void operator ()(Kz::Object *object) const
		{
			object->Release();
		}
	};

	template <class type = Kz::Object> using ObjectPointer = std::unique_ptr<type, ReleaseObject>;
}
