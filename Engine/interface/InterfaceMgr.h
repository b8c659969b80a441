#pragma once

#include "core/Manager.h"

namespace Kz
{
	class StringID;
	class StringTable;

	class InterfaceMgr : public Manager<InterfaceMgr>
	{
		private:

			StringTable		*stringTable;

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

			// The engine's display texts ("Kz/engine"); null only while the manager is not constructed.
			const StringTable *GetStringTable(void) const
			{
				return (stringTable);
			}

			// A text of the engine's table, for callers that may run without an interface manager: then, as
			// for a table that could not be loaded, "<missing>".
			static const char *GetEngineString(const StringID& identifier);
	};

	KZ_DECLARE_MANAGER(InterfaceMgr)

	KZ_EXPORT extern InterfaceMgr *TheInterfaceMgr;
}
