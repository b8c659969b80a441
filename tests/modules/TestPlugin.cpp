#include "interface/PluginMgr.h"
#include "core/Engine.h"

using namespace Kz;

namespace
{
	// Leaves its tasks and its deletion in the engine variable "pluginTrace", where the tests read them.
	void Trace(const char *event)
	{
		if (!TheEngine)
		{
			return;
		}

		Variable *variable = TheEngine->InitVariable("pluginTrace", "", kVariableNonpersistent);
		String<kMaxVariableValueLength> text(variable->GetValue());
		text += KZ_PLUGIN_NAME;
		text += event;
		text += ' ';
		variable->SetValue(text);
	}

	class TestPlugin : public Plugin
	{
		public:

			~TestPlugin() override
			{
				Trace(".delete");
			}

			void PluginTask(void) override
			{
				Trace(".task");
			}
	};
}

// Kind 0 runs, kind 1 fails to construct, kind 2 lacks the export.
#if KZ_PLUGIN_KIND != 2

extern "C" KZ_EXPORT Plugin *ConstructPlugin(void)
{
	#if KZ_PLUGIN_KIND == 1
		return (nullptr);
	#else
		return (new TestPlugin);
	#endif
}

#endif
