#pragma once

#include "core/Manager.h"

namespace Kz
{
	class PluginMgr : public Manager<PluginMgr>
	{
		public:

			PluginMgr();
			~PluginMgr();

			EngineResult Construct(void);
			void Destruct(void);

			void PluginTask(void);

			// Deletes every loaded plug-in object; runs before the application module is unloaded.
			void UnloadPlugins(void);
	};

	KZ_DECLARE_MANAGER(PluginMgr)

	KZ_EXPORT extern PluginMgr *ThePluginMgr;
}
