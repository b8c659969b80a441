#pragma once

#include "core/Manager.h"

namespace Kz
{
	class FileMgr : public Manager<FileMgr>
	{
		public:

			FileMgr();
			~FileMgr();

			EngineResult Construct(void);
			void Destruct(void);
			// Completes the asynchronous file operations that have finished; called once per frame.
			void FileTask(void);
	};

	KZ_DECLARE_MANAGER(FileMgr)

	KZ_EXPORT extern FileMgr *TheFileMgr;
}
