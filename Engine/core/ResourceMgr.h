#pragma once

#include "core/Manager.h"

namespace Kz
{
	class ResourceMgr : public Manager<ResourceMgr>
	{
		public:

			ResourceMgr();
			~ResourceMgr();

			EngineResult Construct(void);
			void Destruct(void);
	};

	KZ_DECLARE_MANAGER(ResourceMgr)

	KZ_EXPORT extern ResourceMgr *TheResourceMgr;
}
