/*
 * Tests the display manager and the mode list behind it, on a real SDL window and GL context. The
 * plain DisplayModeTest cases need no running display: they feed modes to a DisplayDevice or call
 * the size-fitting function directly. The other tests run on fixtures derived from DisplayFixture,
 * where PrepareEngine sets engine variables before the display starts, so each derived fixture
 * picks a different starting mode. After a switch the results are read from the manager and from
 * SDL or GL as well, so that a manager which only records the new mode does not pass.
 */
#include "core/DisplayMgr.h"
#include "core/Variables.h"
#include "graphics/DisplayFixture.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "platform/PlatformGL.h"
#include "platform/PlatformWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Kz;

namespace
{
	// A mode as the display reports it, with the four values in the order AddMode takes them. A
	// refresh of 0 is accepted and means no rate was given.
	struct ListedMode
	{
		int32	width;
		int32	height;
		int32	bytesPerPixel;
		int32	refresh;
	};

	// A mode as the device list holds it after filtering. The depth is left out because the filter
	// has already decided on it. A frequency of 0 stands for the display's default rate.
	struct KeptMode
	{
		int32	width;
		int32	height;
		int32	frequency;

		bool operator ==(const KeptMode& other) const
		{
			return ((width == other.width) && (height == other.height) && (frequency == other.frequency));
		}
	};

	// Lets a failed comparison print the modes as, say, 800x600@60 instead of raw bytes.
	std::ostream& operator <<(std::ostream& stream, const KeptMode& mode)
	{
		return (stream << mode.width << "x" << mode.height << "@" << mode.frequency);
	}

	// Runs the listed modes through a throwaway device and reads back what its list holds. Both
	// loops keep their order, because the result of the filter depends on the order of arrival and
	// the tests compare the order of the list too.
	std::vector<KeptMode> Filter(const std::vector<ListedMode>& listed)
	{
		DisplayDevice device("test");
		for (const ListedMode& mode : listed)
		{
			device.AddMode(mode.width, mode.height, mode.bytesPerPixel, mode.refresh);
		}

		std::vector<KeptMode> kept;
		for (const DisplayMode *mode = device.GetModeList()->First(); mode; mode = mode->Next())
		{
			kept.push_back({mode->GetWidth(), mode->GetHeight(), mode->GetFrequency()});
		}

		return (kept);
	}

	// Collects the display events sent while it exists. The handler keeps a pointer to this object
	// as its cookie, so a record must stay where it was constructed and not be copied. It needs a
	// started display manager, and events from before its construction are not in it.
	struct EventRecord
	{
		std::vector<uint32>		events;
		DisplayEventHandler		handler;

		EventRecord() : handler(&Record, this)
		{
			TheDisplayMgr->InstallDisplayEventHandler(&handler);
		}

		static void Record(uint32 eventType, int32, void *cookie)
		{
			static_cast<EventRecord *>(cookie)->events.push_back(eventType);
		}
	};

	// Asks SDL for the size, not the display manager, so that it serves as an independent check on
	// the manager's own width and height.
	void GetWindowSize(int32 *width, int32 *height)
	{
		int w = 0, h = 0;
		SDL_GetWindowSize(static_cast<SDL_Window *>(Platform::GetMainWindow()), &w, &h);
		*width = w;
		*height = h;
	}

	bool WindowIsFullscreen(void)
	{
		// SDL's desktop full-screen flag contains this bit as well, so the test is true for either
		// kind of full screen.
		return ((SDL_GetWindowFlags(static_cast<SDL_Window *>(Platform::GetMainWindow())) & SDL_WINDOW_FULLSCREEN) != 0);
	}

	// A new context's viewport is the size of the window it was made for.
	void ExpectViewport(int32 width, int32 height)
	{
		// GL fills in x, y, width and height in that order, so the size is in elements 2 and 3.
		GLint viewport[4] = {};
		glGetIntegerv(GL_VIEWPORT, viewport);
		EXPECT_EQ(viewport[2], width);
		EXPECT_EQ(viewport[3], height);
	}

	class DisplayTest : public KzTest::DisplayFixture
	{
	};
}

TEST(DisplayModeTest, FilterKeepsOneLandscapeTrueColourModePerSize)
{
	struct FilterCase
	{
		const char					*name;
		std::vector<ListedMode>		listed;
		std::vector<KeptMode>		kept;
	};

	// Where a size is listed more than once, a single entry remains: of 56, 60, 75 and 72 Hz the
	// 75 is kept, while 85 Hz is passed over and, when alone, leaves frequency 0. A height of 400
	// is too small, and 2 or 3 bytes per pixel are too shallow. In the last case 1024 by 768
	// arrives first without a rate and again at 70 Hz, and then stands behind 800 by 600.
	const FilterCase cases[] =
	{
		{"60 Hz wins over 56 and 85", {{800, 600, 4, 85}, {800, 600, 4, 60}, {800, 600, 4, 56}}, {{800, 600, 60}}},
		{"only 85 Hz gives the default", {{800, 600, 4, 85}}, {{800, 600, 0}}},
		{"highest in range", {{800, 600, 4, 56}, {800, 600, 4, 60}, {800, 600, 4, 75}, {800, 600, 4, 72}}, {{800, 600, 75}}},
		{"portrait, small and shallow dropped", {{768, 1024, 4, 60}, {320, 240, 4, 60}, {640, 400, 4, 60},
			{1024, 768, 2, 60}, {1024, 768, 3, 60}}, {}},
		{"smallest kept", {{640, 480, 4, 0}}, {{640, 480, 0}}},
		{"a better mode moves to the end", {{1024, 768, 4, 0}, {800, 600, 4, 0}, {1024, 768, 4, 70}},
			{{800, 600, 0}, {1024, 768, 70}}}
	};

	for (const FilterCase& c : cases)
	{
		EXPECT_EQ(Filter(c.listed), c.kept) << c.name;
	}
}

TEST(DisplayModeTest, FindModeAndDeviceName)
{
	DisplayDevice device("A display name that is much longer than thirty-one characters");
	// The stored name is cut to 31 characters, which ends it within the word "longer".
	EXPECT_STREQ(device.GetName(), "A display name that is much lon");

	device.AddMode(1024, 768, 4, 60);
	device.AddMode(800, 600, 4, 60);
	const DisplayMode *mode = device.FindMode(800, 600);
	ASSERT_NE(mode, nullptr);
	EXPECT_EQ(mode->GetFrequency(), 60);
	// A size must match in both directions; one line more in height is already a different mode.
	EXPECT_EQ(device.FindMode(800, 601), nullptr);
}

TEST_F(DisplayTest, PrimaryDeviceComesFirstWithFilteredModes)
{
	const DisplayDevice *device = TheDisplayMgr->GetCurrentDevice();
	ASSERT_NE(device, nullptr);
	EXPECT_EQ(device, TheDisplayMgr->GetDeviceList()->First());
	// Without this check an empty list would pass the loop below with nothing tested.
	ASSERT_FALSE(device->GetModeList()->Empty());

	for (const DisplayMode *mode = device->GetModeList()->First(); mode; mode = mode->Next())
	{
		EXPECT_GE(mode->GetWidth(), mode->GetHeight());
		EXPECT_GE(mode->GetHeight(), 480);
	}

	EXPECT_EQ(TheDisplayMgr->GetDisplayWidth(), 640);
	EXPECT_EQ(TheDisplayMgr->GetRenderWindow(), Platform::GetMainWindow());
	EXPECT_NE(TheGraphicsMgr, nullptr);
}

TEST_F(DisplayTest, WindowedSizesSwitchAndHandlersHearOfIt)
{
	// Installed after the fixture has started the display, so the starting mode adds no event and
	// the count below covers the two switches alone.
	EventRecord record;

	ASSERT_EQ(TheDisplayMgr->SetDisplayMode(800, 600, 1, 0), kEngineOkay);
	int32 width, height;
	GetWindowSize(&width, &height);
	EXPECT_EQ(width, 800);
	EXPECT_EQ(height, 600);
	ExpectViewport(800, 600);

	ASSERT_EQ(TheDisplayMgr->SetDisplayMode(1024, 768, 1, kDisplaySync), kEngineOkay);
	GetWindowSize(&width, &height);
	EXPECT_EQ(width, 1024);
	ExpectViewport(1024, 768);
	EXPECT_EQ(TheDisplayMgr->GetDisplayFlags(), uint32(kDisplaySync));
	EXPECT_FALSE(WindowIsFullscreen());

	const std::vector<uint32> expect = {kEventDisplayChange, kEventDisplayChange};
	EXPECT_EQ(record.events, expect);
	ASSERT_NE(TheGraphicsMgr, nullptr);
}

TEST_F(DisplayTest, UnlistedFullScreenSizeChangesNothing)
{
	EventRecord record;
	// The test only means something if the display really lacks this size, so that is established
	// first.
	ASSERT_EQ(TheDisplayMgr->GetCurrentDevice()->FindMode(1000, 700), nullptr);

	// A context that survives keeps a state the test set in it.
	glClearColor(0.25F, 0.5F, 0.75F, 1.0F);

	EXPECT_EQ(TheDisplayMgr->SetDisplayMode(1000, 700, 1, kDisplayFullscreen), MakeResult('DS', 1));
	EXPECT_TRUE(record.events.empty());
	EXPECT_NE(TheGraphicsMgr, nullptr);
	EXPECT_EQ(TheDisplayMgr->GetDisplayWidth(), 640);
	EXPECT_EQ(TheDisplayMgr->GetDisplayFlags(), 0U);
	EXPECT_FALSE(WindowIsFullscreen());

	GLfloat clear[4] = {};
	glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
	// A new context starts with a clear colour of zero, so reading 0.5 back proves the context was
	// never replaced. The value has an exact float form, which makes the plain comparison sound.
	EXPECT_EQ(clear[1], 0.5F);
}

TEST_F(DisplayTest, ListedFullScreenModeTakesTheDisplay)
{
	// Takes whichever mode the display lists first, so the test does not depend on a particular
	// screen.
	const DisplayMode *mode = TheDisplayMgr->GetCurrentDevice()->GetModeList()->First();
	ASSERT_NE(mode, nullptr);

	ASSERT_EQ(TheDisplayMgr->SetDisplayMode(mode->GetWidth(), mode->GetHeight(), 1, kDisplayFullscreen), kEngineOkay);
	EXPECT_TRUE(WindowIsFullscreen());
	EXPECT_EQ(TheDisplayMgr->GetDisplayFlags(), uint32(kDisplayFullscreen));

	// Without a window manager the X server leaves the window's own size alone, so only SDL's view
	// of it is checked here.
	int32 width, height;
	GetWindowSize(&width, &height);
	EXPECT_EQ(width, mode->GetWidth());
	EXPECT_EQ(height, mode->GetHeight());

	// Going back to a window must both drop the full-screen flag and give the context the new
	// window's size.
	ASSERT_EQ(TheDisplayMgr->SetDisplayMode(800, 600, 1, 0), kEngineOkay);
	EXPECT_FALSE(WindowIsFullscreen());
	ExpectViewport(800, 600);
}

TEST_F(DisplayTest, NewSampleCountMakesANewWindow)
{
	EventRecord record;

	// The size stays at 640 by 480, so the sample count alone forces the change. The window
	// pointer is compared again because the manager must follow the replacement window.
	ASSERT_EQ(TheDisplayMgr->SetDisplayMode(640, 480, 4, 0), kEngineOkay);
	EXPECT_EQ(Platform::GetMainWindowSamples(), 4);
	EXPECT_EQ(TheDisplayMgr->GetRenderWindow(), Platform::GetMainWindow());
	Platform::GLFormat format;
	ASSERT_TRUE(Platform::GetGLFormat(&format));
	EXPECT_EQ(format.samples, 4);

	ASSERT_EQ(TheDisplayMgr->SetDisplayMode(640, 480, 1, 0), kEngineOkay);
	EXPECT_EQ(Platform::GetMainWindowSamples(), 1);
	ASSERT_TRUE(Platform::GetGLFormat(&format));
	// One sample per pixel means no multisampling, which the GL format reports as 0 and not as 1.
	EXPECT_EQ(format.samples, 0);
	EXPECT_EQ(record.events.size(), 2U);
}

namespace
{
	class DisplayVariableTest : public KzTest::DisplayFixture
	{
		protected:

			void PrepareEngine(void) override
			{
				SetVariable("displayWidth", "800");
				SetVariable("displayHeight", "600");
				SetVariable("displaySync", "1");
			}
	};

	// Full screen at a size the display does not list.
	class UnlistedFullScreenStartTest : public KzTest::DisplayFixture
	{
		protected:

			void PrepareEngine(void) override
			{
				SetVariable("displayWidth", "1000");
				SetVariable("displayHeight", "700");
				SetVariable("displayFull", "1");
			}

			// Tells the fixture to accept a failed start, since the outcome depends on the modes
			// of the display; the test examines displayResult itself.
			bool DisplayMustStart(void) const override
			{
				return (false);
			}
	};
}

TEST_F(DisplayTest, DisplayVariablesAreCreatedWithTheirDefaults)
{
	struct VariableCase { const char *name; const char *value; };
	const VariableCase cases[] =
	{
		{"displaySamples", "1"}, {"displaySync", "0"}, {"displayWidth", "640"}, {"displayHeight", "480"}, {"displayFull", "0"}
	};

	for (const VariableCase& c : cases)
	{
		EXPECT_STREQ(GetVariableValue(c.name), c.value) << c.name;
		// The flags are compared whole, so a variable carrying any further flag would fail as
		// well.
		EXPECT_EQ(TheEngine->GetVariable(c.name)->GetVariableFlags(), uint32(kVariablePermanent)) << c.name;
	}
}

TEST_F(DisplayVariableTest, StartsInTheModeTheVariablesName)
{
	EXPECT_EQ(TheDisplayMgr->GetDisplayWidth(), 800);
	EXPECT_EQ(TheDisplayMgr->GetDisplayHeight(), 600);
	EXPECT_EQ(TheDisplayMgr->GetDisplayFlags(), uint32(kDisplaySync));
	int32 width, height;
	GetWindowSize(&width, &height);
	EXPECT_EQ(width, 800);
	EXPECT_EQ(height, 600);

	// The display manager never writes its variables back itself.
	ASSERT_EQ(TheDisplayMgr->SetDisplayMode(1024, 768, 1, 0), kEngineOkay);
	EXPECT_STREQ(GetVariableValue("displayWidth"), "800");
}

TEST_F(UnlistedFullScreenStartTest, FallsBackToFullScreenSixFortyByFourEighty)
{
	// A failed start leaves no device list; read the primary display's modes directly.
	DisplayDevice primary("primary");
	Platform::DisplayModeInfo mode;
	// Display 0 is the primary one. The index runs until the platform reports no further mode.
	for (int32 index = 0; Platform::GetDisplayMode(0, index, &mode); index++)
	{
		primary.AddMode(mode.width, mode.height, mode.bytesPerPixel, mode.refreshRate);
	}

	ASSERT_EQ(primary.FindMode(1000, 700), nullptr);
	if (!primary.FindMode(640, 480))
	{
		// A display without 640 by 480 refuses the fallback too, and start-up fails.
		EXPECT_EQ(displayResult, MakeResult('DS', 1));
		EXPECT_EQ(TheDisplayMgr, nullptr);
		EXPECT_EQ(TheGraphicsMgr, nullptr);
		// The global pointer is null after a failed start, so the list is reached through the
		// manager object's own storage.
		EXPECT_TRUE(DisplayMgr::GetManagerObject()->GetDeviceList()->Empty());
		return;
	}

	ASSERT_EQ(displayResult, kEngineOkay);
	EXPECT_EQ(TheDisplayMgr->GetDisplayWidth(), 640);
	EXPECT_EQ(TheDisplayMgr->GetDisplayFlags(), uint32(kDisplayFullscreen));
	EXPECT_TRUE(WindowIsFullscreen());
}

namespace
{
	// The game's shipped settings script run as the engine runs it before the display starts.
	void ExecuteShippedSettings(void)
	{
		// The folder macro is joined without a separator, so its value has to end in a slash.
		std::ifstream file(std::string(KZ_SOURCE_FOLDER) + "Data-source/Game/variables.cfg");
		ASSERT_TRUE(file.good());
		// The extra parentheses around the first iterator keep this from being parsed as a
		// function declaration.
		std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
		TheEngine->ExecuteText(text.c_str());
	}

	class ShippedSettingsDisplayTest : public KzTest::DisplayFixture
	{
		protected:

			void PrepareEngine(void) override
			{
				ExecuteShippedSettings();
			}
	};
}

// A windowed size too large for the screen's free area opens as the largest usual size that fits with no more
// pixels; one that fits, or a screen of unknown size, keeps it.
TEST(DisplayModeTest, AWindowTooLargeForTheScreenTakesTheLargestUsualSizeThatFits)
{
	struct FitCase
	{
		int32	screenWidth, screenHeight;
		int32	width, height;
		int32	fitWidth, fitHeight;
	};

	// With 1280 by 700 free, a height of 720 does not fit and neither does 768, which leaves 800
	// by 600. On 1152 by 864 the full screen would be 995,328 pixels against the 921,600 asked
	// for, so 1024 by 768 with 786,432 is taken. The floor is 640 by 480, even on a 600 by 400
	// screen.
	const FitCase cases[] =
	{
		{1920, 1080, 1280, 720, 1280, 720},
		{1280, 1024, 1280, 720, 1280, 720},
		{1366, 728, 1280, 720, 1280, 720},			// a laptop's screen above its task bar
		{1280, 700, 1280, 720, 800, 600},
		{1152, 864, 1280, 720, 1024, 768},			// 1152 by 864 has more pixels than asked for
		{1024, 768, 1280, 720, 1024, 768},
		{1000, 740, 1280, 720, 800, 600},
		{600, 400, 1280, 720, 640, 480},			// nothing usual fits
		{0, 0, 1280, 720, 1280, 720},				// the display cannot tell
		{1024, 768, 640, 480, 640, 480},
		{1920, 1200, 2560, 1440, 1920, 1080}
	};

	for (const FitCase& c : cases)
	{
		// The function changes the size in place, so it works on copies and the asked size stays
		// available for the message.
		int32 width = c.width;
		int32 height = c.height;
		DisplayMgr::FitWindowSize(c.screenWidth, c.screenHeight, &width, &height);
		EXPECT_EQ(width, c.fitWidth) << c.screenWidth << " x " << c.screenHeight << " asked " << c.width << " x " << c.height;
		EXPECT_EQ(height, c.fitHeight) << c.screenWidth << " x " << c.screenHeight << " asked " << c.width << " x " << c.height;
	}
}

// A first start of the game on this screen (the test's X server, 1280 by 1024) opens the window at 1280 by 720,
// where the driving view has room above the cockpit display; the engine alone keeps 640 by 480.
TEST_F(ShippedSettingsDisplayTest, TheGameOpensItsWindowAtTheShippedSize)
{
	EXPECT_STREQ(GetVariableValue("displayWidth"), "1280");
	EXPECT_STREQ(GetVariableValue("displayHeight"), "720");

	int32 screenWidth, screenHeight;
	Platform::GetDisplayUsableSize(&screenWidth, &screenHeight);
	// The expected size is worked out from the free area of the screen in use, so the test also
	// holds on a smaller screen. The fixed 1280 by 720 is demanded only where there is room for
	// it.
	int32 width = 1280;
	int32 height = 720;
	DisplayMgr::FitWindowSize(screenWidth, screenHeight, &width, &height);
	EXPECT_EQ(TheDisplayMgr->GetDisplayWidth(), width);
	EXPECT_EQ(TheDisplayMgr->GetDisplayHeight(), height);
	if ((screenWidth >= 1280) && (screenHeight >= 720))
	{
		EXPECT_EQ(width, 1280);
		EXPECT_EQ(height, 720);
	}

	int32 windowWidth, windowHeight;
	GetWindowSize(&windowWidth, &windowHeight);
	EXPECT_EQ(windowWidth, width);
	EXPECT_EQ(windowHeight, height);
}
