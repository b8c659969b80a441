#pragma once

#include "core/DisplayMgr.h"
#include "core/Manager.h"
#include "core/ResourceMgr.h"
#include "devices/MessageMgr.h"
#include "world/Object.h"
#include "world/Registration.h"

namespace Kz
{
	class World;

	enum : EngineResult
	{
		kWorldLoadFailed		= MakeResult('WD', 1)
	};

	// Makes the application's own kind of world for a world or a saved game of that name.
	typedef World *WorldConstructorProc(const char *name, void *cookie);

	// Owns the one current world: loads and unloads it, saves its changes as a saved game and restores one,
	// and runs its per-frame motion and rendering for the frame loop.
	class WorldMgr : public Manager<WorldMgr>
	{
		private:

			World						*currentWorld;

			WorldConstructorProc		*worldConstructor;
			void						*worldConstructorCookie;

			Constructor<Object>			objectConstructor;
			StateSender					stateSender;
			DisplayEventHandler			displayEventHandler;

			GenericResourceCatalog		saveCatalog;
			GenericResourceCatalog		*saveCatalogPointer;

			float						frameInterval;

			static Object *ConstructObject(Unpacker& data, uint32 unpackFlags);
			static void HandleDisplayEvent(uint32 eventType, int32 value, void *cookie);

			// The message manager's hooks while a world is current; the cookie is the world.
			static ControllerMessage *ConstructControllerMessage(uint32 type, int32 index, Decompressor& data, void *cookie);
			static void ReceiveControllerMessage(ControllerMessage *message, void *cookie);
			static void SendControllerState(Player *player, void *cookie);

			static void SetMessageHooks(World *world);

			World *NewWorld(const char *name) const;

			// Preprocesses the new world and makes it current; a world that fails is deleted.
			EngineResult InstallWorld(World *world);

		public:

			WorldMgr();
			~WorldMgr();

			EngineResult Construct(void);
			void Destruct(void);

			World *GetWorld(void) const
			{
				return (currentWorld);
			}

			// Null puts the plain World back.
			void SetWorldConstructor(WorldConstructorProc *proc, void *cookie = nullptr)
			{
				worldConstructor = proc;
				worldConstructorCookie = cookie;
			}

			// Where saved games are read and written: the folder "Save/".
			GenericResourceCatalog *GetSaveCatalog(void) const
			{
				return (saveCatalogPointer);
			}

			// Milliseconds of one frame at 60 frames a second, copied into each world.
			float GetFrameInterval(void) const
			{
				return (frameInterval);
			}

			// Moves, updates and lets the current world interact; once per frame.
			void WorldTask(void);

			// Renders the current world; only while the main window is visible.
			void RenderTask(void);

			// Unloads the current world first. 0, or kWorldLoadFailed with no world loaded.
			EngineResult LoadWorld(const char *name);
			void UnloadWorld(void);

			// Writes the current world's changes over its base world as the saved game of that name. Without a
			// world, nothing is written.
			EngineResult SaveDeltaWorld(const char *name);

			// Rebuilds a world from the saved game over its base world, reusing the current world's objects when
			// it is that base world; the current world is consumed. A name that cannot name a saved game is refused
			// with the current world kept; any other failure leaves no world.
			EngineResult RestoreDeltaWorld(const char *name);
	};

	KZ_DECLARE_MANAGER(WorldMgr)

	KZ_EXPORT extern WorldMgr *TheWorldMgr;
}
