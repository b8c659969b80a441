#pragma once

#include "core/Application.h"
#include "core/Containers.h"
#include "core/Manager.h"
#include "core/ResourceMgr.h"

namespace Kz
{
	class FileReference;
	class MenuItem;
	class PulldownMenuElement;

	// The base of a plug-in's object. The library constructs it with no arguments; the engine runs its task
	// every frame on the main thread and deletes it at shut-down, before the library is freed.
	class Plugin
	{
		public:

			Plugin();
			virtual ~Plugin();

			Plugin(const Plugin&) = delete;
			Plugin& operator =(const Plugin&) = delete;

			virtual void PluginTask(void);
	};

	// The signature of a plug-in library's one export; null means the plug-in could not start.
	typedef Plugin *ConstructPluginProc(void);

	// One plug-in library, loaded from "Plugins/" only. Its destructor frees the library but leaves the
	// plug-in object alone: that is deleted first, while its code is still loaded.
	class PluginModule : public Module, public ListElement<PluginModule>
	{
		private:

			Plugin		*pluginObject;

		public:

			PluginModule();
			~PluginModule();

			Plugin *GetPlugin(void) const
			{
				return (pluginObject);
			}

			void DeletePlugin(void);

			// ('Kz', 1) when the library does not load, ('Kz', 3) without ConstructPlugin, ('Kz', 2) when it
			// returns null.
			EngineResult Load(const char *name) override;
	};

	// Loads the plug-ins, runs their tasks and registers the engine's built-in commands. Created last among
	// the managers.
	class PluginMgr : public Manager<PluginMgr>
	{
		private:

			List<PluginModule>			pluginList;

			// The Tools menu of the menu bar; plug-in items go between the two anchor separators.
			PulldownMenuElement			*toolsMenu;
			MenuItem					*firstAnchor;
			MenuItem					*secondAnchor;

			GenericResourceCatalog		importCatalog;
			GenericResourceCatalog		exportCatalog;

			void LoadPlugins(const char *path);
			void LoadPlugin(const char *name);

			// Plug-in files (".so", any case) and folders below "Plugins" in the executable's folder; names
			// that begin with a dot are left out.
			static void BuildPluginFileList(const char *subfolder, List<FileReference> *list);

			static void AddCommands(void);
			static void RemoveCommands(void);

			void BuildToolsMenu(void);
			static void ConsoleItemProc(MenuItem *item, void *cookie);
			static void RateItemProc(MenuItem *item, void *cookie);
			static void StatItemProc(MenuItem *item, void *cookie);
			static void NetworkItemProc(MenuItem *item, void *cookie);
			static void ShotItemProc(MenuItem *item, void *cookie);
			static void QuitItemProc(MenuItem *item, void *cookie);

		public:

			PluginMgr();
			~PluginMgr();

			EngineResult Construct(void);
			void Destruct(void);

			// The loaded libraries, in load order.
			const List<PluginModule>& GetPluginList(void) const
			{
				return (pluginList);
			}

			PulldownMenuElement *GetToolsMenu(void) const
			{
				return (toolsMenu);
			}

			// Inserts a plug-in's item into the Tools menu, which owns it from then on: just before the second
			// anchor (the end of the plug-ins' block) with before set, else just after the first anchor.
			void AddToolMenuItem(MenuItem *item, bool before = true);

			// Resources under "Import/" (read by "iexec") and "Export/", for plug-ins.
			GenericResourceCatalog *GetImportCatalog(void)
			{
				return (&importCatalog);
			}

			GenericResourceCatalog *GetExportCatalog(void)
			{
				return (&exportCatalog);
			}

			// Runs every plug-in's task in load order; once a frame, after the application's task.
			void PluginTask(void);

			// Deletes every loaded plug-in object in load order; runs before the application module is unloaded.
			// The libraries stay loaded until the manager is deleted.
			void UnloadPlugins(void);
	};

	KZ_DECLARE_MANAGER(PluginMgr)

	KZ_EXPORT extern PluginMgr *ThePluginMgr;
}
