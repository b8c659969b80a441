#pragma once

#include "core/Manager.h"

namespace Kz
{
	class JobMgr : public Manager<JobMgr>
	{
		public:

			JobMgr();
			~JobMgr();

			EngineResult Construct(void);
			void Destruct(void);
	};

	KZ_DECLARE_MANAGER(JobMgr)

	KZ_EXPORT extern JobMgr *TheJobMgr;
}
