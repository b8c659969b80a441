/*
 * Runs console command text through the engine and checks the reports, variables and manager state
 * it leaves behind. ReportLog gathers the reports, RecordingApplication notes the worlds and chat
 * lines that reach the application, and the fixtures start the managers that a group of commands
 * needs. The plug-in manager brings the commands, so it starts last and is the first manager
 * deleted. Apart from the key binding tests, the fixtures make a temporary folder current, and
 * relative paths in the tests refer to it.
 */
#include "core/Application.h"
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "core/ResourceTypes.h"
#include "core/StringTable.h"
#include "devices/InputMgr.h"
#include "devices/MessageMgr.h"
#include "devices/NetworkMgr.h"
#include "graphics/DisplayFixture.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "interface/InterfaceMgr.h"
#include "interface/PluginMgr.h"
#include "platform/PlatformSocket.h"
#include "platform/PlatformWindow.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <random>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Kz;

namespace
{
	// Every report a command makes, with its flags.
	struct ReportLog
	{
		std::vector<std::pair<std::string, uint32>>		entries;
		// The handler holds a pointer to this object, so a log must not be copied or moved while
		// it is registered. Being declared after the entries, it is also destroyed before them.
		ReportHandler									handler{&Record, this};

		ReportLog()
		{
			Engine::AddReportHandler(&handler);
		}

		static void Record(const char *text, uint32 flags, void *cookie)
		{
			// The text is copied into a string here, so an entry does not depend on the reporter's
			// buffer after the call.
			static_cast<ReportLog *>(cookie)->entries.emplace_back(text, flags);
		}

		// Gives the texts in the order they were reported, as copies that stay valid when the log
		// is replaced.
		std::vector<std::string> Texts(void) const
		{
			std::vector<std::string> texts;
			for (const auto& entry : entries)
			{
				texts.push_back(entry.first);
			}

			return (texts);
		}

		// The texts reported as errors; outside text in them is marked plain.
		std::vector<std::string> Errors(void) const
		{
			std::vector<std::string> errors;
			for (const auto& entry : entries)
			{
				if (entry.second & kReportError)
				{
					errors.push_back(entry.first);
				}
			}

			return (errors);
		}

		bool Has(const std::string& text) const
		{
			for (const auto& entry : entries)
			{
				if (entry.first == text)
				{
					return (true);
				}
			}

			return (false);
		}
	};

	// A test only has to construct one of these for the commands to reach it. The answer that
	// LoadWorld gives can be changed beforehand through loadResult.
	class RecordingApplication : public Application
	{
		public:

			std::vector<std::string>	loadedNames;
			EngineResult				loadResult = kEngineOkay;
			int32						unloadCount = 0;

			EngineResult LoadWorld(const char *name) override
			{
				loadedNames.emplace_back(name);
				return (loadResult);
			}

			void UnloadWorld(void) override
			{
				unloadCount++;
			}

			std::vector<std::string>	chatLines;

			void HandlePlayerEvent(PlayerEvent event, Player *player, const void *data) override
			{
				// The data is read as text for this event only, so the kind of event is checked
				// before the cast.
				if (event == kPlayerChatReceived)
				{
					chatLines.emplace_back(static_cast<const char *>(data));
				}

				// The base class still gets each event, so recording a chat line does not replace
				// the normal handling.
				Application::HandlePlayerEvent(event, player, data);
			}
	};

	std::string EngineString(Type a, Type b)
	{
		return (InterfaceMgr::GetEngineString(StringID(a, b)));
	}

	void WriteFile(const std::string& path, const std::string& text)
	{
		// Binary mode writes the text unchanged. The temporary stream closes at the end of the
		// statement, so the file is complete before a command reads it.
		std::ofstream(path, std::ios::binary) << text;
	}

	// A working folder with "Data/" (the built engine pack, for the engine's texts) and "Import/"; the engine,
	// the resource, interface and message managers, and the plug-in manager with its commands.
	class CommandsTest : public testing::Test
	{
		protected:

			std::string		previousFolder;
			std::string		workFolder;
			ReportLog		*log = nullptr;

			void SetUp(void) override
			{
				previousFolder = std::filesystem::current_path().string();
				workFolder = KzTest::MakeTemporaryFolder("commands");
				ASSERT_FALSE(workFolder.empty());
				std::filesystem::create_directory(workFolder + "/Data");
				std::filesystem::create_directory(workFolder + "/Import");
				// The current folder is still the one the test was started from, so the pack has
				// to be found and copied before the chdir below.
				ASSERT_TRUE(std::filesystem::exists("Data/Engine.pak")) << "run from the build folder";
				std::filesystem::copy_file("Data/Engine.pak", workFolder + "/Data/Engine.pak");
				ASSERT_EQ(chdir(workFolder.c_str()), 0);

				ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
				ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
				ASSERT_EQ(Manager<InterfaceMgr>::New(), kEngineOkay);
				ASSERT_EQ(Manager<MessageMgr>::New(), kEngineOkay);
				// A failed ASSERT leaves only the function it stands in. As the last step of
				// set-up, this call has nothing after it that would run on half-started commands.
				StartPlugins();
			}

			void TearDown(void) override
			{
				// The log's handler is registered with the engine, so the log has to go while the
				// engine still exists.
				delete log;
				// Some tests have deleted this manager already, so the call must also work when
				// there is none.
				Manager<PluginMgr>::Delete();
				Manager<MessageMgr>::Delete();
				Manager<InterfaceMgr>::Delete();
				Manager<ResourceMgr>::Delete();
				Manager<Engine>::Delete();
				EXPECT_EQ(chdir(previousFolder.c_str()), 0);
				// With an error code the removal reports a failure instead of throwing out of the
				// tear-down.
				std::error_code code;
				std::filesystem::remove_all(workFolder, code);
			}

			// Derived fixtures override this to prepare things once the other managers exist, and
			// then call this version to start the commands.
			virtual void StartPlugins(void)
			{
				ASSERT_EQ(Manager<PluginMgr>::New(), kEngineOkay);
			}

			// Runs command text and keeps what it reported.
			const ReportLog& Run(const char *text)
			{
				// A reference returned by an earlier call dies here, so a test must finish with
				// one log, or copy from it, before it runs the next text.
				delete log;
				// The log goes on listening after this function returns. The look-up tests need
				// that, because their last lines arrive later.
				log = new ReportLog;
				TheEngine->ExecuteText(text);
				return (*log);
			}

			static std::string Value(const char *name)
			{
				const Variable *variable = TheEngine->GetVariable(name);
				// The marker tells a variable that does not exist from one with an empty value.
				return ((variable) ? variable->GetValue() : "<none>");
			}
	};
}

TEST_F(CommandsTest, CmdListsEveryCommandInCaselessNameOrder)
{
	const ReportLog& reports = Run("cmd");
	std::vector<std::string> expected =
	{
		"\n[+UND][#FFF]Commands[-UND]",
		"address", "bind", "cmd", "coll", "disconnect", "doff", "dump", "exec", "ext", "heap", "iexec", "load",
		"lrgn", "mem", "net", "norm", "quit", "rate", "resolve", "rsrc", "say", "sbnd", "shad", "shot", "srgn",
		"stat", "tang", "task", "unbind", "undef", "unload", "var", "wire"
	};

	EXPECT_EQ(reports.Texts(), expected);
	// Entry 0 is the heading, whose bracketed codes set its style. The names after it are flagged
	// as plain text, so nothing in them is taken for such a code.
	EXPECT_EQ(reports.entries[1].second, uint32(kReportPlainText));

	// Each command leaves with the manager.
	Manager<PluginMgr>::Delete();
	EXPECT_EQ(Run("cmd; quit").Errors(), (std::vector<std::string>{"[#FF8]Unrecognized command: [#FFF]cmd", "[#FF8]Unrecognized command: [#FFF]quit"}));
	// The unrecognized quit must do nothing beyond its error report.
	EXPECT_EQ(TheEngine->GetEngineFlags() & kEngineQuit, 0U);
}

namespace
{
	// A command function receives only its text and no cookie, so the calls are kept outside the
	// fixture. They outlast a test and are cleared when the next one starts.
	std::vector<std::string> earlyCalls;

	void EarlyCommand(const char *text)
	{
		earlyCalls.emplace_back(text);
	}

	// Registers "Load" and "undef" of its own before the plug-in manager starts.
	class EarlyCommandTest : public CommandsTest
	{
		protected:

			// As members of the fixture the two commands live on past TearDown, where the engine
			// they are registered with is deleted.
			Command		load{"Load", &EarlyCommand};
			Command		undef{"undef", &EarlyCommand};

			void StartPlugins(void) override
			{
				earlyCalls.clear();
				ASSERT_TRUE(TheEngine->AddCommand(&load));
				ASSERT_TRUE(TheEngine->AddCommand(&undef));
				// Only now does the manager bring its own load and undef, which find both names
				// taken. Since "Load" blocks "load", the clash does not depend on case.
				CommandsTest::StartPlugins();
			}
	};
}

TEST_F(EarlyCommandTest, ACommandRegisteredFirstKeepsItsName)
{
	RecordingApplication application;
	TheEngine->InitVariable("kept", "1");
	Run("LOAD world/city; undef $kept; unload");

	// Both texts went to the early commands, so no world was loaded and $kept still exists. The
	// name unload was free, so that command is the manager's own and reaches the application.
	EXPECT_EQ(earlyCalls, (std::vector<std::string>{"world/city", "$kept"}));
	EXPECT_TRUE(application.loadedNames.empty());
	EXPECT_EQ(Value("kept"), "1");
	EXPECT_EQ(application.unloadCount, 1);

	// The manager's shut-down leaves the earlier commands registered.
	Manager<PluginMgr>::Delete();
	Run("load again");
	EXPECT_EQ(earlyCalls.back(), "again");
}

TEST_F(CommandsTest, UndefDeletesOnlyVariablesThatAreNotPermanent)
{
	// The interface manager made the colour variable; it keeps a value that is set.
	TheEngine->InitVariable("desktopColor", "808080", kVariablePermanent)->SetValue("808080");
	TheEngine->InitVariable("scratch", "1");
	TheEngine->InitVariable("other", "2");

	struct UndefCase
	{
		const char	*text;
		const char	*error;
	};

	// The first case finds "scratch" through "$SCRATCH", as variable names ignore case. A lone "$"
	// passes the check for the sign and fails only at the look-up, with an empty name in the
	// message.
	const UndefCase cases[] =
	{
		{"undef $SCRATCH", nullptr},
		{"undef $desktopColor", "Permanent variable not deleted -- $desktopColor"},
		{"undef other", "undef: a variable name after \"$\" expected"},
		{"undef", "undef: a variable name after \"$\" expected"},
		{"undef $", "Undefined variable -- $"},
		{"undef $missing", "Undefined variable -- $missing"}
	};

	for (const UndefCase& c : cases)
	{
		std::vector<std::string> errors = Run(c.text).Errors();
		// A null error means that no error at all may be reported. Comparing whole lists also
		// catches a second, unexpected report.
		EXPECT_EQ(errors, (c.error) ? std::vector<std::string>{c.error} : std::vector<std::string>{}) << c.text;
	}

	EXPECT_EQ(Value("scratch"), "<none>");
	EXPECT_EQ(Value("desktopColor"), "808080");
	EXPECT_EQ(Value("other"), "2");
}

TEST_F(CommandsTest, ExecRunsScriptsFromDataAndIexecFromImportButNoPathLeavesTheirFolder)
{
	WriteFile("Data/setup.cfg", "$ran = \"data\";\n");
	WriteFile("Import/setup.cfg", "$ran = \"import\";\n");
	WriteFile("Import/only.cfg", "$ran = \"import only\";\n");
	// This script lies just outside both folders. If a path could climb out, it would find a real
	// file and the change in $ran would show it.
	WriteFile("outside.cfg", "$ran = \"outside\";\n");

	EXPECT_TRUE(Run("exec setup").Errors().empty());
	EXPECT_EQ(Value("ran"), "data");
	EXPECT_TRUE(Run("iexec \"setup\"").Errors().empty());
	EXPECT_EQ(Value("ran"), "import");

	struct ScriptCase
	{
		std::string		text;
		std::string		error;
	};

	const std::string longName(200, 'a');
	// The four backslashes in the source reach the engine as two, and its own quoted-string escape
	// makes them one, so the name that is checked is "..\outside".
	const ScriptCase cases[] =
	{
		{"exec ../outside", "Invalid name: ../outside"},
		{"iexec ../outside", "Invalid name: ../outside"},
		{"exec /tmp/outside", "Invalid name: /tmp/outside"},
		{"exec \"..\\\\outside\"", "Invalid name: ..\\outside"},
		{"exec only", "Script not found: only"},
		{"exec " + longName, "Name too long: " + longName},
		{"exec", "exec: a script name expected"},
		{"iexec", "iexec: a script name expected"}
	};

	for (const ScriptCase& c : cases)
	{
		const ReportLog& reports = Run(c.text.c_str());
		EXPECT_EQ(reports.Errors(), std::vector<std::string>{c.error}) << c.text;
		ASSERT_FALSE(reports.entries.empty());
		// A message that repeats the given name has to be plain text, so that codes in the name
		// are not taken as styling. The usage messages repeat nothing, and the word "expected"
		// tells them apart.
		EXPECT_EQ((reports.entries[0].second & kReportPlainText) != 0, c.error.find("expected") == std::string::npos) << c.text;
	}

	// The value is still the one left by the iexec above, so none of the refused scripts ran.
	EXPECT_EQ(Value("ran"), "import");
}

TEST_F(CommandsTest, ExecOfAScriptThatExecsItselfStops)
{
	WriteFile("Data/loop.cfg", "$count = \"x$count\"; exec loop\n");
	TheEngine->InitVariable("count", "");
	Run("exec loop");
	// The exact limit is left open. Without one the script would go on running itself and the
	// command would never return.
	EXPECT_LT(Value("count").size(), 20U);
}

TEST_F(CommandsTest, VarListsEveryVariableAsPlainText)
{
	// The value contains a colour code that the listing has to show literally and not apply.
	TheEngine->InitVariable("alpha", "[#F00]red");
	// This long value checks that a line is not cut short. The capital B also has to sort among
	// the small letters.
	TheEngine->InitVariable("Beta", std::string(255, 'v').c_str());

	// The managers have variables of their own; the listing holds them all, in name order.
	size_t variableCount = 0;
	for (const Variable *variable = TheEngine->GetFirstVariable(); variable; variable = variable->Next())
	{
		variableCount++;
	}

	const ReportLog& reports = Run("var");
	// One line more than there are variables, for the heading.
	ASSERT_EQ(reports.entries.size(), variableCount + 1);
	EXPECT_EQ(reports.entries[0], std::make_pair(std::string("\n[+UND][#FFF]Variables[-UND]"), uint32(0)));
	EXPECT_EQ(reports.entries[1], std::make_pair(std::string("$alpha = \"[#F00]red\""), uint32(kReportPlainText)));
	EXPECT_TRUE(reports.Has("$backgroundColor = \"A0A0A0\""));
	EXPECT_TRUE(reports.Has("$Beta = \"" + std::string(255, 'v') + "\""));
}

TEST_F(CommandsTest, ListingsOfHeapsAndResourceCachesGiveOneLinePerEntry)
{
	const ReportLog& heaps = Run("heap");
	// This guards the reads of entries 0 and 1 below, the heading and the first heap.
	ASSERT_GE(heaps.entries.size(), 2U);
	EXPECT_EQ(heaps.entries[0].first, "\n[+UND][#FFF]Memory heap[RGHT]Bytes used[-UND]");
	int32 heapCount = 0;
	for (Heap *heap = Heap::GetFirstHeap(); heap; heap = heap->GetNextHeap())
	{
		heapCount++;
	}

	// The heaps are counted after the command has run, so the match relies on no heap being made
	// or deleted in between.
	EXPECT_EQ(int32(heaps.entries.size()), heapCount + 1);
	// Searching backwards from position 0 can match only at the very start, so this tests for a
	// prefix. The byte count behind it varies and is not compared.
	EXPECT_EQ(heaps.entries[1].first.rfind(std::string(Heap::GetFirstHeap()->GetHeapName()) + "[RGHT]", 0), 0U);

	// A type is listed once it has been used, from the packs (the engine's strings) or from the folder
	// (a script); scripts are not cached, so their line shows 0 bytes.
	WriteFile("Data/cached.cfg", "$x = 1;\n");
	ConfigResource *resource = ConfigResource::Get("cached", 0, TheResourceMgr->GetFolderCatalog());
	ASSERT_NE(resource, nullptr);
	resource->Release();

	// The interface manager asked for its textures and the Tools menu for its fonts, which this folder
	// does not hold.
	std::vector<std::string> lines = Run("rsrc").Texts();
	ASSERT_EQ(lines.size(), 5U);
	EXPECT_EQ(lines[0], "\n[+UND][#FFF]Resource type[RGHT]Cache size[-UND]");
	EXPECT_EQ(lines[1], "cfg [RGHT]0");
	EXPECT_EQ(lines[2], "fnt [RGHT]0");
	EXPECT_EQ(lines[3], "str [RGHT]0");
	EXPECT_EQ(lines[4], "tex [RGHT]0");
}

TEST_F(CommandsTest, LoadPassesTheFirstTokenToTheApplicationAndUnloadUnloads)
{
	Run("load world/city; unload");
	RecordingApplication application;

	// A name ends at a space unless it is quoted, so "extra" is dropped while "world/old town"
	// stays whole.
	EXPECT_TRUE(Run("load world/city extra; load \"world/old town\"").Errors().empty());
	EXPECT_EQ(application.loadedNames, (std::vector<std::string>{"world/city", "world/old town"}));

	const std::string longName(96, 'w');
	EXPECT_EQ(Run("load").Errors(), std::vector<std::string>{"load: a world name expected"});
	EXPECT_EQ(Run("load ../world").Errors(), std::vector<std::string>{"Invalid name: ../world"});
	EXPECT_EQ(Run(("load " + longName).c_str()).Errors(), std::vector<std::string>{"Name too long: " + longName});
	// The refused names never reached the application, or there would be more than two.
	EXPECT_EQ(application.loadedNames.size(), 2U);

	// The name in the next command is valid, so this time the error comes from the application's
	// result.
	application.loadResult = MakeResult('WD', 1);
	EXPECT_EQ(Run("load world/missing").Errors(), std::vector<std::string>{"World failed to load"});

	Run("unload; unload");
	// The command does not ask whether a world is loaded, so both calls arrive. The unload at the
	// top of the test ran before this application existed and is not counted.
	EXPECT_EQ(application.unloadCount, 2);
}

TEST_F(CommandsTest, QuitDumpAndDisconnect)
{
	TheMessageMgr->BeginSinglePlayerGame();
	ASSERT_EQ(TheMessageMgr->GetPlayerCount(), 1);
	// Neither command reports anything, and disconnect ends the single-player game, which takes
	// the player count from 1 to 0.
	EXPECT_TRUE(Run("dump anything; disconnect").entries.empty());
	EXPECT_EQ(TheMessageMgr->GetPlayerCount(), 0);

	// Without a graphics manager the drawing switches do nothing.
	EXPECT_TRUE(Run("wire; norm; tang; shad; sbnd").entries.empty());

	// The flag is checked before quit runs, so finding it set afterwards can only be that
	// command's work.
	EXPECT_EQ(TheEngine->GetEngineFlags() & kEngineQuit, 0U);
	Run("quit");
	EXPECT_NE(TheEngine->GetEngineFlags() & kEngineQuit, 0U);
}

TEST_F(CommandsTest, NetworkCommandsOutsideAGameSayThereIsNone)
{
	const std::string none = EngineString('CONS', 'NONT');
	// The comparisons below would also pass if both sides were the same placeholder, so the text
	// is first shown to be a real one.
	EXPECT_NE(none, "<missing>");
	EXPECT_EQ(Run("address").Texts(), std::vector<std::string>{none});
	EXPECT_EQ(Run("resolve bus.depot").Texts(), std::vector<std::string>{none});
}

namespace
{
	// Atomic, so that the count stays right if the network code makes the look-up on another
	// thread.
	std::atomic<int32> commandLookups;

	// Knows a single host and refuses the other names, so the tests need no name server. The entry
	// is filled in only on success.
	bool CommandLookup(const char *name, Platform::HostEntry *entry)
	{
		commandLookups++;
		if (strcmp(name, "bus.depot") != 0)
		{
			return (false);
		}

		strcpy(entry->name, "depot.example.net");
		entry->address = 0x0A000102;
		return (true);
	}

	// A network game on the loopback address with a made-up host look-up.
	class NetworkCommandTest : public CommandsTest
	{
		protected:

			void StartPlugins(void) override
			{
				// Finished look-ups arrive through the window event queue, so the video part has
				// to be up first. The look-up function is also set before the network manager
				// exists, which keeps real look-ups out.
				ASSERT_TRUE(Platform::InitializeVideo());
				Platform::SetHostLookupProc(&CommandLookup);
				ASSERT_EQ(Manager<NetworkMgr>::New(), kEngineOkay);
				TheNetworkMgr->SetBindAddress(0x7F000001);
				ASSERT_EQ(TheNetworkMgr->Initialize(), kEngineOkay);
				TheMessageMgr->SetMultiplayer(true);
				CommandsTest::StartPlugins();
			}

			void TearDown(void) override
			{
				// The base class deletes the commands and the message manager while the network
				// manager still exists. The look-up function is reset only once nothing can call
				// it any more.
				CommandsTest::TearDown();
				Manager<NetworkMgr>::Delete();
				Platform::SetHostLookupProc(nullptr);
				Platform::TerminateVideo();
			}

			// Runs the frame's look-up delivery and network task until the console has that many lines, at most
			// for about a second.
			void FinishLookup(size_t lineCount)
			{
				// The count includes lines the command has already reported. If a line never
				// comes, the loop gives up and the comparison in the test fails instead of
				// hanging.
				for (int32 i = 0; (i < 1000) && (log->entries.size() < lineCount); i++)
				{
					Platform::WindowEvent event;
					while (Platform::PollWindowEvent(&event))
					{
						if (event.kind == Platform::kWindowEventResolve)
						{
							// No engine loop runs in these tests, so the finished look-up is
							// handed to the network manager here. Without this step the result
							// would never be reported.
							TheNetworkMgr->HandleResolveMessage((uint32) event.value, event.handle);
						}
					}

					TheNetworkMgr->NetworkTask();
					std::this_thread::sleep_for(std::chrono::milliseconds(1));
				}
			}
	};
}

TEST_F(NetworkCommandTest, AddressAndResolveReportOnTheConsole)
{
	char address[32];
	NetworkAddress local = {TheNetworkMgr->GetLocalAddress(), TheNetworkMgr->GetLocalPort()};
	EXPECT_EQ(Run("address").Texts(), std::vector<std::string>{EngineString('CONS', 'ADDR') + MessageMgr::AddressToString(local, true, address)});

	Run("resolve bus.depot");
	// A successful look-up gives three lines: the request, the host's full name and its address. A
	// failed one gives two, the request and an error.
	FinishLookup(3);
	EXPECT_EQ(log->Texts(), (std::vector<std::string>{EngineString('CONS', 'RSLV') + "bus.depot", EngineString('CONS', 'RNAM') + "depot.example.net", EngineString('CONS', 'RADR') + "10.0.1.2"}));

	Run("resolve nowhere.invalid");
	FinishLookup(2);
	EXPECT_EQ(log->Texts(), (std::vector<std::string>{EngineString('CONS', 'RSLV') + "nowhere.invalid", EngineString('CONS', 'RERR')}));

	// A missing name has to be refused before any look-up begins, so the count may not move.
	int32 lookups = commandLookups;
	EXPECT_EQ(Run("resolve").Errors(), std::vector<std::string>{"resolve: a host name expected"});
	EXPECT_EQ(commandLookups, lookups);
}

namespace
{
	// The engine, the window's input devices, the input manager and the commands.
	class BindCommandTest : public testing::Test
	{
		protected:

			ReportLog	*log = nullptr;

			void SetUp(void) override
			{
				ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
				// The input devices come up with the video part, so it has to precede the input
				// manager, which looks for them.
				ASSERT_TRUE(Platform::InitializeVideo());
				ASSERT_EQ(Manager<InputMgr>::New(), kEngineOkay);
				ASSERT_EQ(Manager<PluginMgr>::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				delete log;
				Manager<PluginMgr>::Delete();
				Manager<InputMgr>::Delete();
				Platform::TerminateVideo();
				Manager<Engine>::Delete();
			}

			std::vector<std::string> Errors(const std::string& text)
			{
				delete log;
				log = new ReportLog;
				TheEngine->ExecuteText(text.c_str());
				return (log->Errors());
			}

			// Gives the action now bound to a keyboard control, or null when there is none. The
			// calls are chained without checks, so the name has to be that of an existing key.
			static const Action *Binding(const char *name)
			{
				return (TheInputMgr->FindDevice('KYBD')->FindControl(name)->GetControlAction());
			}
	};

	// An action with no behaviour of its own. The text "%jump" in a binding finds it by its type.
	class JumpAction : public Action
	{
		public:

			JumpAction() : Action('jump') {}
	};
}

TEST_F(BindCommandTest, BadBindingsSayWhyAndANamelessActionStillUnbinds)
{
	JumpAction jump;
	TheInputMgr->AddAction(&jump);

	// Text after "%" names a registered action, while other text is kept as a command to run, and
	// the resulting action gives that text as its name.
	EXPECT_TRUE(Errors("bind Space %jump; bind \"Left Ctrl\" \"$fired = 1\"").empty());
	EXPECT_EQ(Binding("Space"), &jump);
	EXPECT_STREQ(Binding("Left Ctrl")->GetActionName(), "$fired = 1");

	struct BindCase
	{
		std::string		text;
		std::string		error;
	};

	// None of these may change a binding. The last one names a real key and fails only because its
	// 256 characters are too many.
	const BindCase cases[] =
	{
		{"bind", "bind: a control name expected"},
		{"unbind", "unbind: a control name expected"},
		{"bind NoSuchKey %jump", "No such control: NoSuchKey"},
		{"unbind \"[#F00]\"", "No such control: [#F00]"},
		{"bind " + std::string(128, 'k'), "Name too long: " + std::string(128, 'k')},
		{"bind Space \"" + std::string(256, 'c') + "\"", "bind: binding too long for Space"}
	};

	for (const BindCase& c : cases)
	{
		EXPECT_EQ(Errors(c.text), std::vector<std::string>{c.error}) << c.text;
		EXPECT_EQ((log->entries[0].second & kReportPlainText) != 0, c.error.find("expected") == std::string::npos) << c.text;
	}

	// The binding made at the top has survived every refused command, including the one aimed at
	// this key.
	EXPECT_EQ(Binding("Space"), &jump);

	// A "%" text that names no registered action unbinds, and says so.
	EXPECT_EQ(Errors("bind Space %jum"), std::vector<std::string>{"No such action: %jum"});
	// An action name has to match in full: "%jum" is not taken as short for "%jump", and the old
	// binding is gone.
	EXPECT_EQ(Binding("Space"), nullptr);
	EXPECT_EQ(Errors("bind Space %jump; bind Space %none"), std::vector<std::string>{"No such action: %none"});
	EXPECT_EQ(Binding("Space"), nullptr);

	// Under a device that is not attached, a control the keyboard has falls back to it; one it lacks is passed
	// over without a word.
	EXPECT_TRUE(Errors("bind Space %jump; $device = \"Absent Pad\"; bind \"Right Thumb X Axis\" %jump; undef $device").empty());
	EXPECT_EQ(Binding("Space"), &jump);
	// The variable picks the device for the commands after it, so each text deletes it again at
	// its end. Otherwise later bindings would still be looked up under the absent device.
	EXPECT_TRUE(Errors("$device = \"Absent Pad\"; unbind Space; undef $device").empty());
	EXPECT_EQ(Binding("Space"), nullptr);
	EXPECT_TRUE(Errors("bind Space %jump").empty());

	// A control name alone unbinds.
	EXPECT_TRUE(Errors("bind \"Left Ctrl\"").empty());
	EXPECT_EQ(Binding("Left Ctrl"), nullptr);
	// The action is a local object and the input manager outlives it, so it is taken out before it
	// is destroyed.
	jump.Detach();
}

namespace
{
	// The display and the commands, in a working folder of its own for the screenshots.
	class DiagnosticCommandTest : public KzTest::DisplayFixture
	{
		protected:

			std::string		previousFolder;
			std::string		workFolder;

			void SetUp(void) override
			{
				previousFolder = std::filesystem::current_path().string();
				workFolder = KzTest::MakeTemporaryFolder("shots");
				ASSERT_FALSE(workFolder.empty());
				ASSERT_EQ(chdir(workFolder.c_str()), 0);
				// The folder is already current when the display starts, and the managers it
				// brings have to exist before the commands that use them.
				DisplayFixture::SetUp();
				ASSERT_EQ(Manager<PluginMgr>::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				Manager<PluginMgr>::Delete();
				DisplayFixture::TearDown();
				EXPECT_EQ(chdir(previousFolder.c_str()), 0);
				std::error_code code;
				std::filesystem::remove_all(workFolder, code);
			}

			// The bottom rows one colour and the rest another, drawn into the back buffer that a shot reads.
			static void DrawTwoBands(int32 bottomRows)
			{
				// With the scissor test off the first clear turns the whole buffer blue. The
				// second is limited to the given rows and turns them red, and OpenGL counts rows
				// from the bottom.
				glDisable(GL_SCISSOR_TEST);
				glClearColor(0.0F, 0.0F, 1.0F, 1.0F);
				glClear(GL_COLOR_BUFFER_BIT);
				glEnable(GL_SCISSOR_TEST);
				glScissor(0, 0, TheDisplayMgr->GetDisplayWidth(), bottomRows);
				glClearColor(1.0F, 0.0F, 0.0F, 1.0F);
				glClear(GL_COLOR_BUFFER_BIT);
				glDisable(GL_SCISSOR_TEST);
				glFinish();
			}
	};

	struct Targa
	{
		std::vector<uint8>		header;
		std::vector<uint32>		pixels;		// blue, green, red, alpha from the low byte, as stored
	};

	// Reads a 32-bit true-colour Targa file of type 2 or 10.
	bool ReadTarga(const std::string& name, Targa *targa)
	{
		std::ifstream file(name, std::ios::binary);
		std::vector<uint8> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
		if (data.size() < 18)
		{
			return (false);
		}

		targa->header.assign(data.begin(), data.begin() + 18);
		// Width and height are stored low byte first: the bytes 0x80 0x02 give 128 + 2 * 256 =
		// 640.
		size_t count = size_t(data[12] | (data[13] << 8)) * size_t(data[14] | (data[15] << 8));
		// The pixels are taken to follow the 18 header bytes directly, so a file with an id field
		// or a colour map would be misread.
		size_t position = 18;
		auto pixel = [&](void) -> uint32
		{
			uint32 value = uint32(data[position]) | (uint32(data[position + 1]) << 8) | (uint32(data[position + 2]) << 16) | (uint32(data[position + 3]) << 24);
			position += 4;
			return (value);
		};

		while ((targa->pixels.size() < count) && (position < data.size()))
		{
			// Type 2 has no packets, only one pixel after another.
			if (data[2] == 2)
			{
				targa->pixels.push_back(pixel());
				continue;
			}

			uint8 packet = data[position++];
			// The low seven bits hold the length less one, and the top bit marks a run. So 0x89 is
			// one pixel repeated 10 times, and 0x09 is 10 separate pixels.
			int32 length = (packet & 0x7F) + 1;
			if (packet & 0x80)
			{
				targa->pixels.insert(targa->pixels.end(), length, pixel());
			}
			else
			{
				for (int32 i = 0; i < length; i++)
				{
					targa->pixels.push_back(pixel());
				}
			}

			if (position > data.size())
			{
				return (false);
			}
		}

		// Both have to come out exactly. A packet that runs past the last pixel gives too many
		// pixels, and bytes left over mean the data is longer than the image.
		return ((targa->pixels.size() == count) && (position == data.size()));
	}
}

TEST_F(DiagnosticCommandTest, ShotsAreNumberedWhereThePatternHasAHashAndStoredBottomRowFirst)
{
	int32 width = TheDisplayMgr->GetDisplayWidth();
	int32 height = TheDisplayMgr->GetDisplayHeight();
	DrawTwoBands(10);

	// Four shots leave three files: the text after the hash is dropped, so the third shot simply
	// takes the next number, and the second "pic" replaces the first.
	TheEngine->ExecuteText("shot Kz_shot_#; shot \"pic\"; shot Kz_shot_#ignored; shot pic");
	std::vector<std::string> files;
	for (const auto& entry : std::filesystem::directory_iterator("."))
	{
		files.push_back(entry.path().filename().string());
	}

	// A directory is listed in no fixed order. After sorting, the capital K puts the numbered
	// files before "pic.tga".
	std::sort(files.begin(), files.end());
	ASSERT_EQ(files.size(), 3U);
	EXPECT_EQ(files[2], "pic.tga");

	// The counter runs for the whole program, so an earlier shot of this process may have taken 0001.
	int32 first = std::stoi(files[0].substr(8, 4));
	// The number is filled up with zeros to four digits, so 7 becomes "0007".
	EXPECT_EQ(files[0], "Kz_shot_" + std::string(4 - std::to_string(first).size(), '0') + std::to_string(first) + ".tga");
	EXPECT_EQ(files[1], "Kz_shot_" + std::string(4 - std::to_string(first + 1).size(), '0') + std::to_string(first + 1) + ".tga");

	Targa targa;
	ASSERT_TRUE(ReadTarga("pic.tga", &targa));
	// Type 10 is run-length coded true colour at 32 bits a pixel, and the final 0 puts the first
	// stored row at the bottom of the image.
	const uint8 header[18] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8(width), uint8(width >> 8), uint8(height), uint8(height >> 8), 32, 0};
	EXPECT_EQ(targa.header, std::vector<uint8>(header, header + 18));
	// Blue is in the low byte, so 0xFFFF0000 is opaque red and 0xFF0000FF opaque blue. The two
	// middle checks fix the edge between the bands: at a width of 640 they read pixels 6399 and
	// 6400.
	EXPECT_EQ(targa.pixels[0], 0xFFFF0000U);
	EXPECT_EQ(targa.pixels[size_t(width) * 10 - 1], 0xFFFF0000U);
	EXPECT_EQ(targa.pixels[size_t(width) * 10], 0xFF0000FFU);
	EXPECT_EQ(targa.pixels.back(), 0xFF0000FFU);
}

TEST_F(DiagnosticCommandTest, AShotThatRunLengthsCannotShrinkIsStoredUncompressed)
{
	int32 width = TheDisplayMgr->GetDisplayWidth();
	int32 height = TheDisplayMgr->GetDisplayHeight();
	std::vector<uint32> noise(size_t(width) * height);
	// The fixed seed makes the same noise each time. Neighbouring pixels hardly ever match, so
	// packet bytes would only make the file larger.
	std::mt19937 random(7);
	for (uint32& pixel : noise)
	{
		// The top byte is alpha, forced to 255 so that the noise is opaque.
		pixel = random() | 0xFF000000U;
	}

	// Opaque noise written straight into the back buffer.
	glDisable(GL_SCISSOR_TEST);
	// Blending, the tests and the programs could all change or drop pixels on their way to the
	// buffer, and the comparison below is exact.
	glDisable(GL_BLEND);
	glDisable(GL_DEPTH_TEST);
	glDisable(GL_STENCIL_TEST);
	glDisable(GL_ALPHA_TEST);
	glDisable(GL_VERTEX_PROGRAM_ARB);
	glDisable(GL_FRAGMENT_PROGRAM_ARB);
	glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
	glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
	glViewport(0, 0, width, height);
	// With both matrices at identity the raster position (-1, -1) is the lower left corner of the
	// viewport, so the image covers the buffer exactly.
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	glRasterPos2f(-1.0F, -1.0F);
	glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, noise.data());
	glFinish();
	// If the drawing had failed, the shot would hold something else, so this stops the test before
	// a misleading comparison.
	ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

	TheEngine->ExecuteText("shot noise");
	Targa targa;
	ASSERT_TRUE(ReadTarga("noise.tga", &targa));
	EXPECT_EQ(targa.header[2], 2);
	ASSERT_EQ(targa.pixels.size(), noise.size());

	// Stored blue, green, red, alpha: red and blue trade places against the RGBA bytes read.
	int32 mismatches = 0;
	for (size_t i = 0; i < noise.size(); i++)
	{
		uint32 p = noise[i];
		// Green and alpha stay in place while the outer two swap: 0xFF112233 is expected as
		// 0xFF332211. Mismatches are added up so that a failure gives one message and not one for
		// each pixel.
		mismatches += (targa.pixels[i] != ((p & 0xFF00FF00U) | ((p >> 16) & 0xFFU) | ((p & 0xFFU) << 16)));
	}

	EXPECT_EQ(mismatches, 0);
}

TEST_F(DiagnosticCommandTest, ShotNamesStayInTheWorkingFolder)
{
	// One path goes up, one is absolute, and one starts in a subfolder and climbs out from there.
	const char *const names[] = {"../escape", "/tmp/escape", "sub/../../escape"};
	for (const char *name : names)
	{
		ReportLog log;
		TheEngine->ExecuteText((std::string("shot ") + name).c_str());
		ASSERT_EQ(log.Errors().size(), 1U) << name;
		EXPECT_EQ(log.Errors()[0].rfind("Invalid name: ", 0), 0U) << name;
	}

	EXPECT_FALSE(std::filesystem::exists("../escape.tga"));
	// A refused name must not leave a file inside the folder either.
	EXPECT_TRUE(std::filesystem::is_empty("."));
}

TEST_F(DiagnosticCommandTest, DrawingSwitchesToggleTheirFlag)
{
	const std::pair<const char *, uint32> switches[] =
	{
		{"wire", kDiagnosticWireframe},
		{"norm", kDiagnosticNormals},
		{"tang", kDiagnosticTangents},
		{"shad", kDiagnosticShadowVolumes},
		{"sbnd", kDiagnosticShadowRegions}
	};

	ASSERT_NE(TheGraphicsMgr, nullptr);
	// The flags at the start are read and not taken to be 0. Each command has to flip its own bit
	// and leave the others alone, and a second call has to bring the first state back.
	uint32 flags = TheGraphicsMgr->GetDiagnosticFlags();
	for (const auto& s : switches)
	{
		TheEngine->ExecuteText(s.first);
		EXPECT_EQ(TheGraphicsMgr->GetDiagnosticFlags(), flags ^ s.second) << s.first;
		TheEngine->ExecuteText(s.first);
		EXPECT_EQ(TheGraphicsMgr->GetDiagnosticFlags(), flags) << s.first;
	}
}

TEST_F(CommandsTest, SaySendsTheRestOfTheLineAsChat)
{
	RecordingApplication application;
	TheMessageMgr->BeginSinglePlayerGame();
	EXPECT_EQ(Run("say").Errors(), std::vector<std::string>{"Usage: say text"});

	// The spaces before the text are skipped, while the one inside it is kept, so the rest of the
	// line arrives as a single message.
	EXPECT_TRUE(Run("say   hello there").Errors().empty());
	EXPECT_EQ(application.chatLines, std::vector<std::string>{"hello there"});

	// Chat is throttled: a second line at once is refused with a message.
	EXPECT_EQ(Run("say again").Errors(), std::vector<std::string>{"Chat is sent too often"});
	// The refused line was not delivered, so only the first one is on record.
	EXPECT_EQ(application.chatLines.size(), 1U);
}
