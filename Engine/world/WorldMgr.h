#pragma once

#include "core/Manager.h"
#include "world/Object.h"
#include "world/Registration.h"

namespace Kz
{
	enum : EngineResult
	{
		kWorldLoadFailed		= MakeResult('WD', 1)
	};

	class WorldMgr : public Manager<WorldMgr>
	{
		private:

			Constructor<Object>		objectConstructor;

			static Object *ConstructObject(Unpacker& data, uint32 unpackFlags);

		public:

			WorldMgr();
			~WorldMgr();

			EngineResult Construct(void);
			void Destruct(void);

			// Moves, updates and lets the current world interact; once per frame.
			void WorldTask(void);

			// Renders the current world; only while the main window is visible.
			void RenderTask(void);

			EngineResult LoadWorld(const char *name);
			void UnloadWorld(void);
	};

	KZ_DECLARE_MANAGER(WorldMgr)

	KZ_EXPORT extern WorldMgr *TheWorldMgr;
}
