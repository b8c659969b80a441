/*
 * Loads real shared libraries through the plug-in manager and checks the log, the order of tasks
 * and deletions, and which libraries stay in memory. The fixture attaches its report handler after
 * the engine exists and before the manager is made, so reports from the manager's creation are
 * caught. The plug-ins leave their marks in an engine variable, which the tests read as a trace.
 */
#include "core/Engine.h"
#include "interface/PluginMgr.h"
#include "platform/PlatformSystem.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using namespace Kz;

namespace
{
	typedef std::vector<std::pair<std::string, uint32>> ReportList;

	void RecordReport(const char *text, uint32 flags, void *cookie)
	{
		static_cast<ReportList *>(cookie)->emplace_back(text, flags);
	}

	// What the log gets for a result code.
	ReportList ResultReports(EngineResult result)
	{
		ReportList reports;
		ReportHandler handler(&RecordReport, &reports);
		Engine::AddReportHandler(&handler);
		Engine::LogResult(result);
		handler.Detach();
		return (reports);
	}

	bool PluginLibraryIsLoaded(const char *name)
	{
		std::string path = std::string(Platform::GetExecutableFolder()) + "Plugins/" + name + ".so";
		// RTLD_NOLOAD finds a library already in memory without loading it, but a hit still raises
		// its reference count. The dlclose below gives that back; otherwise this check would
		// itself keep the library loaded.
		void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
		if (handle)
		{
			dlclose(handle);
		}

		return (handle != nullptr);
	}

	// The test plug-ins lie under Plugins/ beside the test program (tests/modules): AlphaPlugin,
	// Sub/BetaPlugin and .hidden/HiddenPlugin run; NullPlugin and NoExportPlugin fail; Broken.so is
	// no library; Notes.txt is no plug-in.
	class PluginTest : public testing::Test
	{
		protected:

			ReportList		reports;
			ReportHandler	handler{&RecordReport, &reports};

			void SetUp(void) override
			{
				ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
				Engine::AddReportHandler(&handler);
				ASSERT_EQ(Manager<PluginMgr>::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				// The manager goes first, while the engine and the handler still exist.
				Manager<PluginMgr>::Delete();
				handler.Detach();
				Manager<Engine>::Delete();
			}

			static std::string Trace(void)
			{
				const Variable *variable = TheEngine->GetVariable("pluginTrace");
				return ((variable) ? variable->GetValue() : "");
			}
	};
}

TEST_F(PluginTest, PluginsOfTheFolderAndItsSubfoldersLoadAndFailuresAreLoggedWithTheirCode)
{
	// Copied first, because ResultReports logs again and the fixture's own handler, still
	// attached, would add those reports to the original list.
	ReportList loadReports = reports;
	ReportList expected = {{"Plugin Manager", kReportLog | kReportHeading}, {"<table cellspacing=\"0\" cellpadding=\"0\">\r\n", kReportLog}};
	// The order matters: files of the folder itself by name, then the subfolder, whose entry
	// starts with a slash. Hidden folders and files of other kinds get no row.
	const std::pair<const char *, EngineResult> rows[] =
	{
		{"AlphaPlugin", kEngineOkay},
		{"Broken", kEngineModuleLoadFailed},
		{"NoExportPlugin", kEngineModuleConstructMissing},
		{"NullPlugin", kEngineModuleInitFailed},
		{"/Sub/BetaPlugin", kEngineOkay}
	};

	for (const auto& row : rows)
	{
		expected.emplace_back("<tr><th>", kReportLog);
		expected.emplace_back(row.first, kReportLog | kReportPlainText);
		expected.emplace_back("</th><td>\r\n", kReportLog);
		for (const auto& report : ResultReports(row.second))
		{
			expected.push_back(report);
		}

		expected.emplace_back("</td></tr>\r\n", kReportLog);
	}

	expected.emplace_back("</table>\r\n", kReportLog);

	// Only the manager's own reports: the commands it registers report nothing.
	EXPECT_EQ(loadReports, expected);

	// Plug-ins that failed are not kept in the list, and their libraries are released again.
	ASSERT_EQ(ThePluginMgr->GetPluginList().GetElementCount(), 2);
	EXPECT_TRUE(PluginLibraryIsLoaded("AlphaPlugin"));
	EXPECT_TRUE(PluginLibraryIsLoaded("Sub/BetaPlugin"));
	EXPECT_FALSE(PluginLibraryIsLoaded("NullPlugin"));
	EXPECT_FALSE(PluginLibraryIsLoaded("NoExportPlugin"));
	EXPECT_FALSE(PluginLibraryIsLoaded(".hidden/HiddenPlugin"));
}

TEST_F(PluginTest, TasksRunInLoadOrderAndShutDownDeletesThePluginsBeforeFreeingTheLibraries)
{
	ThePluginMgr->PluginTask();
	ThePluginMgr->PluginTask();
	EXPECT_EQ(Trace(), "AlphaPlugin.task BetaPlugin.task AlphaPlugin.task BetaPlugin.task ");

	// Emptied so that the next trace shows the deletions alone.
	TheEngine->GetVariable("pluginTrace")->SetValue("");
	ThePluginMgr->UnloadPlugins();
	EXPECT_EQ(Trace(), "AlphaPlugin.delete BetaPlugin.delete ");

	// The objects are gone, the code stays until the manager goes.
	ThePluginMgr->PluginTask();
	ThePluginMgr->UnloadPlugins();
	EXPECT_EQ(Trace(), "AlphaPlugin.delete BetaPlugin.delete ");
	EXPECT_TRUE(PluginLibraryIsLoaded("AlphaPlugin"));

	// Deleting the manager releases the libraries, which UnloadPlugins left in memory.
	Manager<PluginMgr>::Delete();
	EXPECT_FALSE(PluginLibraryIsLoaded("AlphaPlugin"));
	EXPECT_FALSE(PluginLibraryIsLoaded("Sub/BetaPlugin"));
}

TEST_F(PluginTest, ModuleNamesThatLeaveThePluginFolderAreRefused)
{
	// The names try a leading parent step, an absolute path and a parent step hidden behind a
	// valid subfolder.
	const char *const names[] = {"../TestApplication", "/tmp/AlphaPlugin", "Sub/../../TestApplication", ""};
	for (const char *name : names)
	{
		PluginModule module;
		EXPECT_EQ(module.Load(name), kEngineModuleLoadFailed) << name;
		EXPECT_EQ(module.GetPlugin(), nullptr) << name;
	}

	PluginModule module;
	// The fixture's manager already holds this library; a separate module can still load it and
	// gets a plug-in object.
	ASSERT_EQ(module.Load("Sub/BetaPlugin"), kEngineOkay);
	ASSERT_NE(module.GetPlugin(), nullptr);
	module.DeletePlugin();
	EXPECT_EQ(module.GetPlugin(), nullptr);
}
