#pragma once

#include "core/Types.h"
#include "core/Heap.h"
#include "devices/MessageMgr.h"

namespace Kz
{
	// Holds one loaded library; allocated from the main heap.
	class Module : public MainMemory
	{
		private:

			int32		folderFlag;		// 1: the library lies in "Plugins/"
			bool		loadedFlag;
			void		*libraryHandle;

		protected:

			void *GetSymbol(const char *name) const;

		public:

			explicit Module(int32 folder);
			virtual ~Module();

			Module(const Module&) = delete;
			Module& operator =(const Module&) = delete;

			bool Loaded(void) const
			{
				return (loadedFlag);
			}

			virtual EngineResult Load(const char *name);
	};

	// The game module: loading it also constructs the application object through ConstructApplication.
	class ApplicationModule : public Module
	{
		public:

			ApplicationModule() : Module(0) {}

			EngineResult Load(const char *name) override;
	};

	class Application;

	// The signature of the module's one export.
	typedef Application *ConstructApplicationProc(void);

	// The base of the game's application object; its virtual functions are the engine's hooks into the game.
	class Application : public MainMemory
	{
		public:

			Application();
			virtual ~Application();

			Application(const Application&) = delete;
			Application& operator =(const Application&) = delete;

			virtual void HandleConnectionEvent(ConnectionEvent event, const NetworkAddress& address, const void *data);
			virtual void HandlePlayerEvent(PlayerEvent event, Player *player, const void *data);
			virtual void HandleGameEvent(GameEvent event, const void *data);
			virtual Message *ConstructMessage(uint32 type, Decompressor& data) const;
			virtual void ReceiveMessage(Player *sender, const NetworkAddress& address, const Message *message);
			virtual EngineResult LoadWorld(const char *name);
			virtual void UnloadWorld(void);
			virtual void ApplicationTask(void);
			virtual void WorldRenderTask(void);
			virtual void InterfaceRenderTask(void);

			// On the host: whether a controller message from the client is a request the game takes, after
			// checking it. None is taken by default: what controllers do is the host's to say.
			virtual bool AcceptClientRequest(const ControllerMessage *message, const Player *sender) const;

			// Whether a peer may download the file of this name. Nothing is served by default.
			virtual bool PublishesFile(const char *name, const Player *requester) const;
	};

	KZ_EXPORT extern Application *TheApplication;
}
