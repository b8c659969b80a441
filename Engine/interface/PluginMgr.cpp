/*
 * Finds plug-in libraries below the executable's folder, runs their tasks and keeps a Tools menu
 * that they can add items to. Construct builds the menu first, then LoadPlugins walks the folders
 * and hands one library name at a time to LoadPlugin. A PluginModule enters pluginList only once
 * its plug-in object exists, and PluginTask and UnloadPlugins both walk that list. At shut-down
 * the objects must go before the list is purged, since purging frees the code they run.
 */
#include "interface/PluginMgr.h"
#include "interface/DiagnosticWindows.h"
#include "interface/Font.h"
#include "interface/InterfaceMgr.h"
#include "interface/Menus.h"
#include "core/Engine.h"
#include "core/StringTable.h"
#include "core/FileMgr.h"
#include "core/ResourceTypes.h"
#include "platform/PlatformFile.h"
#include "platform/PlatformSystem.h"

KZ_DEFINE_MANAGER(PluginMgr, ThePluginMgr)

using namespace Kz;

namespace
{
	constexpr int32 kMaxPluginNameLength = FileReference::kMaxNameLength;
	constexpr int32 kMaxPluginPathLength = 4095;

	const char kPluginFolder[] = "Plugins";
	const char kPluginExtension[] = ".so";
	constexpr int32 kPluginExtensionLength = sizeof(kPluginExtension) - 1;

	// The Tools menu's own items run these command lines.
	const char kShotCommand[] = "shot Kz_shot_#";
	const char kQuitCommand[] = "quit";

	constexpr float kToolsMenuItemHeight = 13.0F;

	bool IsPluginFileName(const char *name)
	{
		// The name must be longer than the extension, so ".so" alone fails. For "Tool.SO" the
		// length is 7 and the comparison starts at index 4.
		int32 length = Text::GetTextLength(name);
		return ((length > kPluginExtensionLength) && (Text::CompareTextCaseless(&name[length - kPluginExtensionLength], kPluginExtension)));
	}

	// Called for the entries of one directory; the cookie must be the List<FileReference> to fill.
	// Folders skip the extension test, and their flag keeps a folder named "x.so" from being
	// loaded as a library.
	void AddPluginFileReference(const char *name, bool folder, void *cookie)
	{
		// A name that had to be cut would no longer name this entry.
		if ((name[0] == '.') || (Text::GetTextLength(name) > kMaxPluginNameLength))
		{
			return;
		}

		if ((folder) || (IsPluginFileName(name)))
		{
			FileReference *reference = new FileReference(name, (folder) ? kFileReferenceFolder : 0);
			if (reference)
			{
				static_cast<List<FileReference> *>(cookie)->Append(reference);
			}
		}
	}
}

Plugin::Plugin()
{
}

Plugin::~Plugin()
{
}

void Plugin::PluginTask(void)
{
}

PluginModule::PluginModule() : Module(1)
{
	pluginObject = nullptr;
}

PluginModule::~PluginModule()
{
}

void PluginModule::DeletePlugin(void)
{
	// Clearing the pointer makes a second call harmless and lets PluginTask skip this module.
	delete pluginObject;
	pluginObject = nullptr;
}

// On either failure after Module::Load the library is still loaded and pluginObject is null; the
// caller frees the library by deleting the module.
EngineResult PluginModule::Load(const char *name)
{
	EngineResult result = Module::Load(name);
	if (result != kEngineOkay)
	{
		return (result);
	}

	ConstructPluginProc *proc = reinterpret_cast<ConstructPluginProc *>(GetSymbol("ConstructPlugin"));
	if (!proc)
	{
		return (kEngineModuleConstructMissing);
	}

	pluginObject = (*proc)();
	if (!pluginObject)
	{
		return (kEngineModuleInitFailed);
	}

	return (kEngineOkay);
}

PluginMgr::PluginMgr() : importCatalog("Import/"), exportCatalog("Export/")
{
	toolsMenu = nullptr;
	firstAnchor = nullptr;
	secondAnchor = nullptr;
}

PluginMgr::~PluginMgr()
{
}

EngineResult PluginMgr::Construct(void)
{
	// The menu and its anchors must exist before LoadPlugins, because a plug-in may add items
	// while it is being constructed.
	BuildToolsMenu();
	AddCommands();

	Engine::Report("Plugin Manager", kReportLog | kReportHeading);
	Engine::Report("<table cellspacing=\"0\" cellpadding=\"0\">\r\n", kReportLog);
	// A plug-in that fails is only logged, so it never makes Construct fail.
	LoadPlugins("");
	Engine::Report("</table>\r\n", kReportLog);
	return (kEngineOkay);
}

void PluginMgr::Destruct(void)
{
	// May follow an earlier UnloadPlugins; objects already deleted are null by then.
	UnloadPlugins();
	pluginList.Purge();
	RemoveCommands();

	// Plug-in items are owned by the menu; their procedures are gone with the libraries.
	delete toolsMenu;
	toolsMenu = nullptr;
	// The anchors were items of the menu and were deleted with it. With toolsMenu null, a late
	// AddToolMenuItem deletes its item and touches neither anchor.
	firstAnchor = nullptr;
	secondAnchor = nullptr;

	if (TheResourceMgr)
	{
		TheResourceMgr->FlushCache(&ConfigResource::descriptor, &importCatalog);
	}
}

void PluginMgr::ConsoleItemProc(MenuItem *, void *)
{
	// Without a console this only leaves the active window.
	if (TheInterfaceMgr)
	{
		TheInterfaceMgr->SetActiveWindow(TheConsoleWindow);
	}
}

void PluginMgr::RateItemProc(MenuItem *, void *)
{
	FrameRateWindow::Open();
}

void PluginMgr::StatItemProc(MenuItem *, void *)
{
	StatisticsWindow::Open();
}

void PluginMgr::NetworkItemProc(MenuItem *, void *)
{
	NetworkWindow::Open();
}

void PluginMgr::ShotItemProc(MenuItem *, void *)
{
	TheEngine->ExecuteCommand(kShotCommand);
}

void PluginMgr::QuitItemProc(MenuItem *, void *)
{
	TheEngine->ExecuteCommand(kQuitCommand);
}

void PluginMgr::BuildToolsMenu(void)
{
	if (!TheInterfaceMgr)
	{
		return;
	}

	Font *titleFont = Font::Get("font/Heading");
	Font *itemFont = Font::Get("font/Gui");
	toolsMenu = new PulldownMenuElement(InterfaceMgr::GetEngineString(StringID('MENU', 'TOOL')), titleFont, kToolsMenuItemHeight, itemFont);
	// Drops the references from Font::Get, but only after the menu element has been constructed
	// with the fonts. Either font may be null.
	for (Font *font : {titleFont, itemFont})
	{
		if (font)
		{
			font->Release();
		}
	}

	Menu *menu = toolsMenu->GetMenu();
	menu->Append(new MenuItem(InterfaceMgr::GetEngineString(StringID('MENU', 'TOOL', 'CONS')), &ConsoleItemProc, this));
	menu->Append(new MenuItem(InterfaceMgr::GetEngineString(StringID('MENU', 'TOOL', 'RATE')), &RateItemProc, this));
	menu->Append(new MenuItem(InterfaceMgr::GetEngineString(StringID('MENU', 'TOOL', 'STAT')), &StatItemProc, this));
	menu->Append(new MenuItem(InterfaceMgr::GetEngineString(StringID('MENU', 'TOOL', 'NTWK')), &NetworkItemProc, this));
	menu->Append(new MenuItem(""));

	MenuItem *shot = new MenuItem(InterfaceMgr::GetEngineString(StringID('MENU', 'TOOL', 'SHOT')), &ShotItemProc, this);
	shot->SetShortcutKey('\\');
	menu->Append(shot);

	firstAnchor = new MenuItem("");
	secondAnchor = new MenuItem("");
	menu->Append(firstAnchor);
	menu->Append(secondAnchor);

	MenuItem *quit = new MenuItem(InterfaceMgr::GetEngineString(StringID('MENU', 'TOOL', 'QUIT')), &QuitItemProc, this);
	quit->SetShortcutKey('Q');
	menu->Append(quit);

	// The bar keeps only a borrowed list, so this manager still owns the menu and deletes it in
	// Destruct.
	TheInterfaceMgr->GetMenuBar()->AppendMenu(toolsMenu);
}

// Takes the item in every case: without a menu it is deleted at once, so the caller must not use
// it afterwards. Adding A then B gives A, B with before set, but B, A without it, as each goes
// directly after the first anchor.
void PluginMgr::AddToolMenuItem(MenuItem *item, bool before)
{
	if (!toolsMenu)
	{
		delete item;
		return;
	}

	if (before)
	{
		toolsMenu->GetMenu()->InsertBefore(item, secondAnchor);
	}
	else
	{
		toolsMenu->GetMenu()->InsertAfter(item, firstAnchor);
	}
}

void PluginMgr::BuildPluginFileList(const char *subfolder, List<FileReference> *list)
{
	// Listed where they are loaded from: the executable's folder, whatever the working folder is.
	String<kMaxPluginPathLength> path(Platform::GetExecutableFolder());
	path += kPluginFolder;
	path += subfolder;
	// A path that fills the string may have been cut, so it is not listed and the list stays
	// empty.
	if (path.Length() < kMaxPluginPathLength)
	{
		Platform::ListDirectory(path, &AddPluginFileReference, list);
	}
}

// The path is empty for the top folder and otherwise starts with a slash. With "/Sub", the file
// "Tool.so" becomes "/Sub/Tool.so", then "/Sub/Tool". A folder's own libraries load before those
// in its sub-folders, which also sets the order of their tasks.
void PluginMgr::LoadPlugins(const char *path)
{
	List<FileReference> fileList;
	BuildPluginFileList(path, &fileList);

	for (const FileReference *reference = fileList.First(); reference; reference = reference->Next())
	{
		if (reference->GetFlags() & kFileReferenceFolder)
		{
			continue;
		}

		String<0> name(path);
		if (path[0] != 0)
		{
			name += '/';
		}

		name += reference->GetName();
		// Cannot cut too much: entries without the folder flag have passed IsPluginFileName.
		name.SetLength(name.Length() - kPluginExtensionLength);

		// A name cut to fit would load some other library.
		if (name.Length() <= kMaxPluginNameLength)
		{
			LoadPlugin(name);
		}
	}

	for (const FileReference *reference = fileList.First(); reference; reference = reference->Next())
	{
		if (reference->GetFlags() & kFileReferenceFolder)
		{
			String<0> subfolder(path);
			subfolder += '/';
			subfolder += reference->GetName();

			// The bound on the name also ends a folder loop made with links.
			if (subfolder.Length() < kMaxPluginNameLength)
			{
				LoadPlugins(subfolder);
			}
		}
	}
}

// Writes one row of the table that Construct opens and closes, whether or not the load succeeds.
void PluginMgr::LoadPlugin(const char *name)
{
	Engine::Report("<tr><th>", kReportLog);
	Engine::Report(name, kReportLog | kReportPlainText);
	Engine::Report("</th><td>\r\n", kReportLog);

	// A sub-folder's plug-in is named with a leading slash; the library path stays relative to "Plugins/".
	const char *relativeName = (name[0] == '/') ? &name[1] : name;

	PluginModule *module = new PluginModule;
	EngineResult result = (module) ? module->Load(relativeName) : kEngineModuleLoadFailed;
	if (result == kEngineOkay)
	{
		pluginList.Append(module);
	}
	else
	{
		// Deleting the holder frees a library that did load.
		delete module;
	}

	Engine::LogResult(result);
	Engine::Report("</td></tr>\r\n", kReportLog);
}

void PluginMgr::PluginTask(void)
{
	for (PluginModule *module = pluginList.First(); module; module = module->Next())
	{
		Plugin *plugin = module->GetPlugin();
		if (plugin)
		{
			plugin->PluginTask();
		}
	}
}

void PluginMgr::UnloadPlugins(void)
{
	// The modules stay in the list with null objects; their libraries are freed by the purge in
	// Destruct.
	for (PluginModule *module = pluginList.First(); module; module = module->Next())
	{
		module->DeletePlugin();
	}
}
