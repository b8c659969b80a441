#pragma once

#include "core/Manager.h"

namespace Kz
{
	class SoundMgr : public Manager<SoundMgr>
	{
		public:

			SoundMgr();
			~SoundMgr();

			EngineResult Construct(void);
			void Destruct(void);
			void SoundTask(void);
	};

	KZ_DECLARE_MANAGER(SoundMgr)

	KZ_EXPORT extern SoundMgr *TheSoundMgr;
}
