/*
 * Drives the diagnostic windows as a user would, by console commands, the tools menu, keys and
 * mouse, and compares what they show with the figures of the engine's managers. A window is
 * opened, Frame() lets it refresh, and its text elements are then read back as numbers or strings.
 * Most expectations therefore depend on a Frame() between a change and the reading. The engine
 * managers, the fake clock and the extension table are shared state, so tests that load a world,
 * start a game or switch an extension off undo it, in the test or in the fixture's teardown.
 */
#include "core/HeapRequests.h"
#include "interface/EngineDriver.h"
#include "interface/DiagnosticWindows.h"
#include "interface/EditableText.h"
#include "interface/Menus.h"
#include "interface/PluginMgr.h"
#include "interface/ValueElements.h"
#include "interface/Widgets.h"
#include "devices/AudioCaptureMgr.h"
#include "devices/MessageMgr.h"
#include "devices/NetworkMgr.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace Kz;
using KzTest::EngineDriver;

namespace
{
	// A null text gives -1, so a field that was never filled cannot pass for one that shows 0.
	int64 Number(const TextElement *text)
	{
		return ((text->GetText()) ? Text::StringToInteger64(text->GetText()) : -1);
	}

	// Null becomes an empty string, because a std::string must not be built from a null pointer.
	std::string Shown(const TextElement *text)
	{
		return ((text->GetText()) ? text->GetText() : "");
	}

	class DiagnosticWindowsTest : public EngineDriver
	{
		protected:

			void TearDown(void) override
			{
				// Teardown also runs when setup did not get as far as a world manager.
				if (TheWorldMgr)
				{
					// The world goes before the base class's teardown runs, and the constructor is
					// reset so that LoadEmptyWorld leaves nothing behind in the manager.
					TheWorldMgr->UnloadWorld();
					TheWorldMgr->SetWorldConstructor(nullptr);
				}

				EngineDriver::TearDown();
			}

			// A world whose tree is given, so that nothing is read from a file.
			static void LoadEmptyWorld(void)
			{
				// The lambda ignores the name and the cookie, so the name given to LoadWorld does
				// not affect which world is built.
				TheWorldMgr->SetWorldConstructor([](const char *, void *) -> World * { return (new World(new InfiniteZone)); });
				// A failed ASSERT leaves only this helper; the calling test continues after it.
				ASSERT_EQ(TheWorldMgr->LoadWorld("diagnostics"), kEngineOkay);
			}

			// Picks an item of the tools menu with the mouse: one click on the menu's title opens
			// it, a second click on the item's row chooses it.
			static void ChooseToolsItem(int32 index)
			{
				// Escape is sent only while the bar is hidden, so that several choices can follow
				// one another whichever state the last one left.
				if (TheInterfaceMgr->GetMenuBar()->GetElementState() & kElementHidden)
				{
					Key(SDLK_ESCAPE);
				}

				Click(ScreenPoint(ThePluginMgr->GetToolsMenu(), 4.0F, 4.0F));
				MenuElement *menu = TheInterfaceMgr->GetActiveMenu();
				ASSERT_TRUE(menu);
				// Rows are 13 units high and 6 lands near the middle of one: index 3 gives y = 45.
				Point3D item = ScreenPoint(menu, 20.0F, (float) index * 13.0F + 6.0F);
				// The pointer moves onto the row first, so the click arrives at an item it is
				// already over.
				MouseMove(item.x, item.y);
				Click(item);
			}
	};
}

TEST_F(DiagnosticWindowsTest, EachWindowOpensFromItsCommandOnceAndClosesByItsKey)
{
	struct Case
	{
		const char		*command;
		// Gives the open window, or null while there is none.
		Window			*(*get)(void);
		SDL_Keycode		closeKey;
		uint16			closeModifiers;
	};

	// Each Get returns its own window class, so a lambda without captures converts the result to
	// Window * and fits the plain function pointer.
	const Case kCases[] =
	{
		{"rate", []() -> Window * { return (FrameRateWindow::Get()); }, SDLK_w, KMOD_LCTRL},
		{"mem", []() -> Window * { return (MemoryWindow::Get()); }, SDLK_w, KMOD_LCTRL},
		{"stat", []() -> Window * { return (StatisticsWindow::Get()); }, SDLK_w, KMOD_LCTRL},
		{"task", []() -> Window * { return (TaskWindow::Get()); }, SDLK_w, KMOD_LCTRL},
		{"net", []() -> Window * { return (NetworkWindow::Get()); }, SDLK_w, KMOD_LCTRL},
		{"ext", []() -> Window * { return (ExtensionsWindow::Get()); }, SDLK_ESCAPE, KMOD_NONE}
	};

	// The interface takes the keys while the menu bar shows; passive windows alone leave them to the game.
	Key(SDLK_ESCAPE);
	// Each round relies on the one before having closed its window; otherwise the count of 1 below
	// would fail.
	for (const Case& c : kCases)
	{
		// Adds the command to every failure message of this round.
		SCOPED_TRACE(c.command);
		TheEngine->ExecuteCommand(c.command);
		Window *window = c.get();
		ASSERT_TRUE(window);
		EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), window);

		// A second command brings the same window back to the front.
		TheInterfaceMgr->SetActiveWindow(nullptr);
		TheEngine->ExecuteCommand(c.command);
		EXPECT_EQ(c.get(), window);
		EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), window);
		// Still one window in the list: the second command did not create another one behind the
		// first.
		EXPECT_EQ(TheInterfaceMgr->GetWindowList()->GetElementCount(), 1);

		Frame();
		Key(c.closeKey, c.closeModifiers);
		// Closing must also clear the class's own pointer, or the next command would reach for a
		// window that is gone.
		EXPECT_EQ(c.get(), nullptr);
	}
}

TEST_F(DiagnosticWindowsTest, AWindowWithoutMemoryForEveryPartIsNotOpened)
{
	struct Case
	{
		const char		*name;
		void			(*open)(void);
		Window			*(*get)(void);
	};

	const Case kCases[] =
	{
		{"rate", [] { FrameRateWindow::Open(); }, []() -> Window * { return (FrameRateWindow::Get()); }},
		{"mem", [] { MemoryWindow::Open(); }, []() -> Window * { return (MemoryWindow::Get()); }},
		{"stat", [] { StatisticsWindow::Open(); }, []() -> Window * { return (StatisticsWindow::Get()); }},
		{"task", [] { TaskWindow::Open(); }, []() -> Window * { return (TaskWindow::Get()); }},
		{"net", [] { NetworkWindow::Open(); }, []() -> Window * { return (NetworkWindow::Get()); }},
		{"ext", [] { ExtensionsWindow::Open(); }, []() -> Window * { return (ExtensionsWindow::Get()); }}
	};

	// The heap gives out at each point of the construction in turn, until the window is whole.
	for (const Case& c : kCases)
	{
		// The number of requests the heap grants before it refuses, raised by one each round.
		int64 limit = 0;
		// The increment also runs after the round that succeeds: a window that opens at limit 7
		// leaves 8 here.
		for (; !c.get(); limit++)
		{
			// Ends the loop if a window never opens, however much memory it gets.
			ASSERT_LT(limit, 10000) << c.name;
			// The limit surrounds the opening alone, so that the test's own requests and the
			// checks are not refused; -1 lifts it.
			SetThreadRequestLimit(limit);
			c.open();
			SetThreadRequestLimit(-1);
			if (!c.get())
			{
				// A window that could not be completed must not stay in the interface's list
				// either.
				ASSERT_EQ(TheInterfaceMgr->GetWindowList()->GetElementCount(), 0) << c.name << " " << limit;
			}
		}

		// Opening at limit 0 would leave 1, so this proves that at least one refusal was really
		// tried.
		EXPECT_GT(limit, 1) << c.name;
		// The window that was finally built must also get through a frame before it is closed.
		Frame();
		c.get()->Close();
		EXPECT_EQ(c.get(), nullptr) << c.name;
	}
}

TEST_F(DiagnosticWindowsTest, TheToolsMenuOpensTheWindowsAndTheConsole)
{
	// Item 0 is the console; 1, 2 and 3 are the frame rate, statistics and network windows.
	ChooseToolsItem(1);
	EXPECT_TRUE(FrameRateWindow::Get());
	ChooseToolsItem(2);
	EXPECT_TRUE(StatisticsWindow::Get());
	ChooseToolsItem(3);
	EXPECT_TRUE(NetworkWindow::Get());
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), NetworkWindow::Get());

	// Without a console the item only leaves the active window; with one it is brought forward.
	ChooseToolsItem(0);
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), nullptr);
	ConsoleWindow *console = new ConsoleWindow;
	TheInterfaceMgr->AddElement(console);
	// Another window is made active first, so that the console coming forward is a visible change.
	TheInterfaceMgr->SetActiveWindow(NetworkWindow::Get());
	ChooseToolsItem(0);
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), console);
}

TEST_F(DiagnosticWindowsTest, TheFrameRateAndMemoryWindowsFollowTheFrames)
{
	TheEngine->ExecuteCommand("rate");
	TheEngine->ExecuteCommand("mem");
	FrameRateWindow *rate = FrameRateWindow::Get();
	ASSERT_TRUE(rate);

	// Empty for 48 frames, then the rate over the last 47 intervals of 20 ms.
	Frame(48);
	EXPECT_EQ(Shown(rate->GetRateText()), "");
	Frame();
	// 47 intervals of 20 ms are 940 ms, and 47 / 0.94 s is 50.
	EXPECT_EQ(Shown(rate->GetRateText()), "50.0 fps");
	// The newest sample is the last one. 20 ms gives 10, so a bar is half a unit per millisecond.
	EXPECT_EQ(rate->GetFrameGraph()->GetSample(GraphElement::kGraphSampleCount - 1), 10.0F);

	// Faster frames: 47 intervals of 10 ms.
	for (int a = 0; a < 48; a++)
	{
		// A frame moves the clock on by 20 ms; taking 10 back beforehand leaves an interval of 10.
		fakeTime -= 10;
		Frame();
	}

	// After 48 such frames no 20 ms interval is left in the average. The leading space keeps the
	// figure four characters wide, like "50.0".
	EXPECT_EQ(Shown(rate->GetRateText()), " 100 fps");

	// A slow frame adds a bar capped at 60 ms.
	fakeTime += 180;
	// The interval is now 180 + 20 = 200 ms; capped at 60, its bar is 30.
	Frame();
	EXPECT_EQ(rate->GetFrameGraph()->GetSample(GraphElement::kGraphSampleCount - 1), 30.0F);
	EXPECT_NE(Shown(rate->GetRateText()), " 100 fps");

	// The memory window counts the allocations made since its last frame.
	MemoryWindow *memory = MemoryWindow::Get();
	ASSERT_TRUE(memory);
	std::vector<void *> blocks;
	for (int a = 0; a < 200; a++)
	{
		// The blocks are kept so that they can be released; 200 of 4096 bytes make 819200 bytes
		// within one frame.
		blocks.push_back(MemoryMgr::mainHeap.Allocate(4096));
	}

	Frame();
	// At least 200, since other code may allocate in the same frame.
	EXPECT_GE(Number(memory->GetCountText()), 200);
	EXPECT_EQ(memory->GetByteGraph()->GetSample(GraphElement::kGraphSampleCount - 1), 46.0F);
	for (void *block : blocks)
	{
		Heap::Release(block);
	}

	Frame();
	// The blocks were requested before the previous frame, so they no longer count, and releasing
	// them is no allocation.
	EXPECT_LT(Number(memory->GetCountText()), 200);
}

TEST_F(DiagnosticWindowsTest, StatisticsTasksAndNetworkShowTheEnginesFigures)
{
	TheEngine->ExecuteCommand("stat");
	TheEngine->ExecuteCommand("task");
	TheEngine->ExecuteCommand("net");
	StatisticsWindow *statistics = StatisticsWindow::Get();
	TaskWindow *tasks = TaskWindow::Get();
	NetworkWindow *network = NetworkWindow::Get();
	ASSERT_TRUE((statistics) && (tasks) && (network));
	// The texts are filled in by frames, not by the opening commands.
	Frame(2);

	// Without a world the world rows and the tasks read 0.
	EXPECT_STREQ(statistics->GetCommandText(StatisticsWindow::FindRow('MATO'))->GetText(), "0");
	EXPECT_STREQ(tasks->GetTickText(kEngineStageInterface)->GetText(), "0");

	// Textures in use follow the texture list.
	int64 textures = Number(statistics->GetCommandText(StatisticsWindow::FindRow('TEXC')));
	EXPECT_EQ(textures, Texture::GetActiveTextureCount());
	EXPECT_GT(textures, 0);
	Texture *checker = Texture::Get("Kz/checker");
	ASSERT_TRUE(checker);
	checker->Activate();
	Frame();
	EXPECT_EQ(Number(statistics->GetCommandText(StatisticsWindow::FindRow('TEXC'))), textures + 1);
	// The size is rounded up to whole units of 1024 bytes: 1025 bytes show as 2.
	EXPECT_EQ(Number(statistics->GetCommandText(StatisticsWindow::FindRow('TEXM'))), (int64) ((Texture::GetTextureMemoryTotal() + 1023) / 1024));
	checker->Release();

	// The interface was drawn: the render counters are the graphics manager's.
	Frame();
	int32 row = StatisticsWindow::FindRow('REND');
	// Read with no frame in between, so the window and the manager speak of the same drawn frame.
	EXPECT_EQ(Number(statistics->GetCommandText(row)), TheGraphicsMgr->GetRenderStatistic(kStatisticRenderCommands));
	EXPECT_EQ(Number(statistics->GetFaceText(row)), TheGraphicsMgr->GetRenderStatistic(kStatisticRenderTriangles));

	// With a world the tasks read the ticks of the frame loop's stages.
	LoadEmptyWorld();
	Frame();
	EXPECT_GT(Number(tasks->GetTickText(kEngineStageInterface)), 0);
	EXPECT_GT(Number(tasks->GetTickText(kEngineStageInterfaceRender)), 0);
	EXPECT_EQ(Number(statistics->GetCommandText(StatisticsWindow::FindRow('MATO'))), MaterialObject::GetMaterialObjectCount());
	TheWorldMgr->UnloadWorld();
	// The rows change only with the next frame, so one must pass before the ticks read 0 again.
	Frame();
	EXPECT_STREQ(tasks->GetTickText(kEngineStageInterface)->GetText(), "0");

	// A datagram that is no packet of the protocol counts as bad.
	TheNetworkMgr->SetBindAddress(0x7F000001);
	// The game starts after the bind address is set, so its socket is bound to the loopback
	// address that the datagram is sent to.
	ASSERT_EQ(TheMessageMgr->BeginMultiplayerGame(true), kEngineOkay);
	EXPECT_EQ(Number(network->GetNumberText(5)), 0);
	int peer = socket(AF_INET, SOCK_DGRAM, 0);
	ASSERT_GE(peer, 0);
	sockaddr_in host = {};
	host.sin_family = AF_INET;
	// The port and the address are converted to network byte order, as socket addresses require.
	host.sin_port = htons(TheNetworkMgr->GetLocalPort());
	host.sin_addr.s_addr = htonl(0x7F000001);
	ASSERT_EQ(sendto(peer, "junk", 4, 0, reinterpret_cast<sockaddr *>(&host), sizeof(host)), 4);
	close(peer);
	// The datagram arrives in its own time, so frames are run until it is counted, for at most 200
	// rounds of 5 ms sleep, about a second.
	for (int a = 0; (a < 200) && (Number(network->GetNumberText(5)) == 0); a++)
	{
		Platform::SleepMilliseconds(5);
		Frame();
	}

	EXPECT_EQ(Number(network->GetNumberText(5)), 1);
	int32 value[5];
	// Taken without another frame after the text was read, so that both sides show the same state.
	TheNetworkMgr->GetPacketStatus(&value[0], &value[1], &value[2], &value[3], &value[4]);
	EXPECT_GT(value[1], 0);
	// Row 0 holds the connections; rows 1 to 5 hold the five packet figures in the order
	// GetPacketStatus returns them, which makes row 5 value[4].
	EXPECT_EQ(Number(network->GetNumberText(0)), TheNetworkMgr->GetConnectionCount());
	for (int32 a = 0; a < 5; a++)
	{
		EXPECT_EQ(Number(network->GetNumberText(a + 1)), value[a]) << a;
	}

	TheMessageMgr->EndGame();

	// Voice chat received shows as its rate.
	EXPECT_EQ(Number(network->GetNumberText(NetworkWindow::kNetworkChatRow)), 0);
	TheAudioCaptureMgr->AddReceivedBytes(4000);
	// The rate is read before the frame that displays it and must still hold after it.
	int32 rate = TheAudioCaptureMgr->GetChatReceiveRate();
	EXPECT_GT(rate, 0);
	Frame();
	EXPECT_EQ(Number(network->GetNumberText(NetworkWindow::kNetworkChatRow)), rate);
}

TEST_F(DiagnosticWindowsTest, TheWorldCommandsSwitchTheWorldsDiagnosticFlags)
{
	// Without a world they do nothing.
	for (const char *command : {"coll", "lrgn", "srgn", "doff"})
	{
		// Passing means only that the commands come through without a world to act on.
		TheEngine->ExecuteCommand(command);
	}

	LoadEmptyWorld();
	World *world = TheWorldMgr->GetWorld();
	TheEngine->ExecuteCommand("coll");
	EXPECT_EQ(world->GetDebugFlags(), kWorldDebugCollisions);
	TheEngine->ExecuteCommand("lrgn");
	EXPECT_EQ(world->GetDebugFlags(), kWorldDebugCollisions | kWorldDebugRegions);
	TheEngine->ExecuteCommand("coll");
	// The second "coll" takes its own bit out again and leaves the region bit alone.
	EXPECT_EQ(world->GetDebugFlags(), kWorldDebugRegions);
	TheEngine->ExecuteCommand("srgn");
	EXPECT_EQ(world->GetDebugFlags(), kWorldDebugRegions | kWorldDebugCapturedRegions);
	TheEngine->ExecuteCommand("doff");
	// "doff" removes the captured regions but not the flag that "lrgn" set.
	EXPECT_EQ(world->GetDebugFlags(), kWorldDebugRegions);
}

TEST_F(DiagnosticWindowsTest, TheExtensionsWindowListsTheTableAndAppliesTheChoice)
{
	TheEngine->ExecuteCommand("ext");
	ExtensionsWindow *window = ExtensionsWindow::Get();
	ASSERT_TRUE(window);
	Frame(2);
	EXPECT_EQ(window->GetScrollBar()->GetMaxValue(), 40);

	// Becomes the first extension that is available, not required and in use; -1 means none was
	// found.
	int32 choice = -1;
	for (int32 row = 0; row < kExtensionCount; row++)
	{
		CheckBoxElement *box = window->GetCheckBox(row);
		ASSERT_TRUE(box);
		const ExtensionData& data = GraphicsCapabilities::extensionData[row];
		EXPECT_STREQ(box->GetText(), data.extensionName);
		EXPECT_EQ(box->GetValue(), (int32) data.enabledFlag) << data.extensionName;
		bool available = ExtensionsWindow::ExtensionAvailable(row);
		EXPECT_EQ((box->GetElementState() & kElementDisabled) == 0, available) << data.extensionName;
		// 14 rows fit into the list, so rows 0 to 13 show before any scrolling.
		EXPECT_EQ((box->GetElementState() & kElementHidden) == 0, row < 14) << data.extensionName;
		if ((available) && (!data.requiredFlag) && (TheGraphicsMgr->ExtensionUsable(row)) && (choice < 0))
		{
			choice = row;
		}
	}

	// The row after the first table has no check box; the second table starts one row further
	// down.
	EXPECT_EQ(window->GetCheckBox(kExtensionCount), nullptr);
	EXPECT_STREQ(window->GetCheckBox(kExtensionCount + 1)->GetText(), GraphicsCapabilities::wglExtensionData[0].extensionName);

	// The scroll bar moves the list by rows of 18 pixels.
	window->GetScrollBar()->SetValue(5);
	// The trigger follows the new value, as it would when the user moves the bar.
	window->GetScrollBar()->TriggerElement();
	EXPECT_NE(window->GetCheckBox(4)->GetElementState() & kElementHidden, 0U);
	EXPECT_EQ(window->GetCheckBox(5)->GetElementState() & kElementHidden, 0U);
	// Five rows of 18 are 90, so the list moves from y = 12 to y = -78.
	EXPECT_EQ(window->GetCheckBox(5)->GetSuperNode()->GetElementPosition().y, 12.0F - 90.0F);

	// Switched off and confirmed, the extension is no longer used by the new graphics manager.
	ASSERT_GE(choice, 0);
	// The window pointer is good only up to the Return key, which closes the window.
	window->GetCheckBox(choice)->SetValue(0);
	Key(SDLK_RETURN);
	EXPECT_EQ(ExtensionsWindow::Get(), nullptr);
	// Confirming replaces the graphics manager, so it is checked before it is used.
	ASSERT_TRUE(TheGraphicsMgr);
	EXPECT_FALSE(TheGraphicsMgr->ExtensionUsable(choice));
	Frame(2);

	// The table is static and would carry the change into later tests. A new manager must follow,
	// since the flag is taken up when one is created.
	GraphicsCapabilities::extensionData[choice].enabledFlag = 1;
	Manager<GraphicsMgr>::Delete();
	ASSERT_EQ(Manager<GraphicsMgr>::New(), kEngineOkay);
	EXPECT_TRUE(TheGraphicsMgr->ExtensionUsable(choice));
}

TEST_F(DiagnosticWindowsTest, AConsoleWithoutMemoryForAPartWorksWithWhatItGot)
{
	// The heap gives out at each point of the construction in turn; each console lists, takes Enter and closes.
	for (int64 limit = 0; limit < 20; limit++)
	{
		SetThreadRequestLimit(limit);
		ConsoleWindow *console = new ConsoleWindow;
		// Lifted before the console is added, so only its construction runs short.
		SetThreadRequestLimit(-1);
		// Null means that not even the console object got its memory; there is nothing to add or
		// close.
		if (!console)
		{
			continue;
		}

		TheInterfaceMgr->AddElement(console);
		TheEngine->ExecuteCommand("cmd");
		Frame(2);
		Key(SDLK_RETURN);
		console->Close();
		// The global pointer must be null again before the next round creates its console.
		EXPECT_EQ(TheConsoleWindow, nullptr) << limit;
	}
}

TEST_F(DiagnosticWindowsTest, TheConsoleCollectsListingsAndRunsTypedCommands)
{
	ConsoleWindow *console = new ConsoleWindow;
	TheInterfaceMgr->AddElement(console);
	EXPECT_EQ(TheConsoleWindow, console);
	Frame(2);

	TheEngine->ExecuteCommand("cmd");
	// Copied into a string, so the checks do not depend on the console's buffer staying as it is.
	std::string text = console->GetConsoleText();
	EXPECT_NE(text.find("Commands"), std::string::npos);
	EXPECT_NE(text.find("\n[INIT][LEFT]rate"), std::string::npos);

	// A command typed into its box runs on Enter.
	Type("heap");
	Key(SDLK_RETURN);
	EXPECT_NE(std::string(console->GetConsoleText()).find("Memory heap"), std::string::npos);
	// The box is emptied once its command has run, ready for the next one.
	EXPECT_STREQ(console->GetCommandBox()->GetText(), "");

	console->Close();
	EXPECT_EQ(TheConsoleWindow, nullptr);
	// With the console gone, a listing command must still come through without it.
	TheEngine->ExecuteCommand("cmd");
}
