#pragma once

#include "core/Manager.h"

namespace Kz
{
	class InterfaceMgr : public Manager<InterfaceMgr>
	{
		public:

			InterfaceMgr();
			~InterfaceMgr();

			EngineResult Construct(void);
			void Destruct(void);
			void InterfaceTask(void);
			void RenderTask(void);

			// Copy the system clipboard into the interface's clipboard on activation, and back on deactivation.
			void ReadSystemClipboard(void);
			void WriteSystemClipboard(void);
	};

	KZ_DECLARE_MANAGER(InterfaceMgr)

	KZ_EXPORT extern InterfaceMgr *TheInterfaceMgr;
}
