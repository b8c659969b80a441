/*
 * Loads modules, starts an application module through its exported entry point, and gives the
 * application object's basic behaviour. ApplicationModule::Load builds on Module::Load and reports
 * each stage's failure with its own result code. Constructing an Application publishes it in
 * TheApplication, which is null before that and after destruction. World loading is passed to
 * TheWorldMgr, which must exist by then.
 */
#include "core/Application.h"
#include "core/Engine.h"
#include "platform/PlatformLibrary.h"
#include "world/WorldMgr.h"

#include <stdio.h>

using namespace Kz;

namespace Kz
{
	KZ_EXPORT Application *TheApplication = nullptr;
}

Module::Module(int32 folder)
{
	folderFlag = folder;
	// This flag, not the handle, tells whether a library is held.
	loadedFlag = false;
	libraryHandle = nullptr;
}

Module::~Module()
{
	if (loadedFlag)
	{
		Platform::FreeModule(libraryHandle);
	}
}

EngineResult Module::Load(const char *name)
{
	// The old library goes first, so a failed load leaves the module empty; symbols obtained from
	// it earlier are no longer valid.
	if (loadedFlag)
	{
		Platform::FreeModule(libraryHandle);
		loadedFlag = false;
	}

	// The application module lies beside the program; only the plug-in folder has sub-folders to name.
	if ((folderFlag != 1) && (Text::FindChar(name, '/') >= 0))
	{
		return (kEngineModuleLoadFailed);
	}

	libraryHandle = Platform::LoadModule((folderFlag == 1) ? "Plugins/" : nullptr, name);
	if (!libraryHandle)
	{
		return (kEngineModuleLoadFailed);
	}

	loadedFlag = true;
	return (kEngineOkay);
}

void *Module::GetSymbol(const char *name) const
{
	return ((loadedFlag) ? Platform::GetModuleSymbol(libraryHandle, name) : nullptr);
}

EngineResult ApplicationModule::Load(const char *name)
{
	EngineResult result = Module::Load(name);
	if (result != kEngineOkay)
	{
		return (result);
	}

	// If this step or the next fails, the library stays loaded until the next Load or the
	// destructor.
	ConstructApplicationProc *proc = reinterpret_cast<ConstructApplicationProc *>(GetSymbol("ConstructApplication"));
	if (!proc)
	{
		return (kEngineModuleConstructMissing);
	}

	if (!(*proc)())
	{
		return (kEngineModuleInitFailed);
	}

	return (kEngineOkay);
}

Application::Application()
{
	// One instance at a time is assumed: a later one takes over the pointer, and any destructor
	// clears it.
	TheApplication = this;
}

Application::~Application()
{
	TheApplication = nullptr;
}

void Application::HandleConnectionEvent(ConnectionEvent event, const NetworkAddress& address, const void *)
{
	const char *prefix = nullptr;
	switch (event)
	{
		case 1: prefix = "[#FFF]Fail: [#8FF]"; break;
		case 2: prefix = "[#FFF]Open: [#8FF]"; break;
		case 3: prefix = "[#FFF]Accept: [#8FF]"; break;
		case 4:
		case 5: prefix = "[#FFF]Close: [#8FF]"; break;
		case 6:
		case 7: prefix = "[#FFF]Timeout: [#8FF]"; break;
		// Other events are ignored before any text is built.
		default: return;
	}

	char addressText[32];
	// The longest prefix has 21 characters and the address buffer holds at most 31, so 52 and the
	// terminator fit.
	char text[64];
	snprintf(text, sizeof(text), "%s%s", prefix, MessageMgr::AddressToString(address, true, addressText));
	Engine::Report(text, 0);
}

void Application::HandlePlayerEvent(PlayerEvent, Player *, const void *)
{
}

void Application::HandleGameEvent(GameEvent, const void *)
{
}

Message *Application::ConstructMessage(uint32, Decompressor&) const
{
	// Null for every type: no message is constructed here.
	return (nullptr);
}

void Application::ReceiveMessage(Player *, const NetworkAddress&, const Message *)
{
}

EngineResult Application::LoadWorld(const char *name)
{
	return (TheWorldMgr->LoadWorld(name));
}

void Application::UnloadWorld(void)
{
	TheWorldMgr->UnloadWorld();
}

void Application::ApplicationTask(void)
{
}

void Application::WorldRenderTask(void)
{
}

void Application::InterfaceRenderTask(void)
{
}

bool Application::AcceptClientRequest(const ControllerMessage *, const Player *) const
{
	// Refuses every request, whatever the message or player.
	return (false);
}

bool Application::PublishesFile(const char *, const Player *) const
{
	// No file is published to any player.
	return (false);
}
