#include "platform/PlatformFile.h"
#include "platform/PlatformLibrary.h"
#include "platform/PlatformSanitizer.h"
#include "platform/PlatformSystem.h"
#include "platform/PlatformWindow.h"
#include "support/TestSupport.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <stdlib.h>
#include <unistd.h>

using namespace Kz;

TEST(PlatformTest, KeysTranslateWithShiftButNeverControl)
{
	struct KeyCase { int32 key; bool shift; bool caps; int32 expect; };
	const KeyCase cases[] =
	{
		{SDLK_a, false, false, 'a'}, {SDLK_a, true, false, 'A'}, {SDLK_a, false, true, 'A'}, {SDLK_a, true, true, 'a'},
		{SDLK_1, false, false, '1'}, {SDLK_1, true, false, '!'}, {SDLK_0, true, false, ')'}, {SDLK_6, true, false, '^'},
		{SDLK_MINUS, true, false, '_'}, {SDLK_SLASH, true, false, '?'}, {SDLK_BACKQUOTE, false, false, '`'},
		{SDLK_BACKQUOTE, true, false, '~'}, {SDLK_QUOTE, true, false, '"'}, {SDLK_SPACE, true, false, ' '},
		{SDLK_HOME, false, false, 1}, {SDLK_END, false, false, 4}, {SDLK_PAGEUP, false, false, 11},
		{SDLK_PAGEDOWN, false, false, 12}, {SDLK_LEFT, false, false, 28}, {SDLK_RIGHT, false, false, 29},
		{SDLK_UP, false, false, 30}, {SDLK_DOWN, false, false, 31}, {SDLK_DELETE, false, false, 127},
		{SDLK_BACKSPACE, false, false, 8}, {SDLK_TAB, false, false, 9}, {SDLK_RETURN, false, false, 13},
		{SDLK_ESCAPE, false, false, 27}, {SDLK_KP_ENTER, false, false, 13}, {SDLK_KP_7, false, false, '7'},
		{SDLK_INSERT, false, false, 0}, {SDLK_F1, false, false, 0}, {SDLK_LSHIFT, true, false, 0}
	};

	for (const KeyCase& c : cases)
	{
		EXPECT_EQ(Platform::TranslateKey(c.key, c.shift, c.caps), c.expect) << SDL_GetKeyName(c.key);
	}
}

TEST(PlatformTest, ModuleNamesStayInsideTheirFolder)
{
	struct NameCase { const char *name; bool expect; };
	const NameCase cases[] =
	{
		{"Game", true}, {"sub/Plugin", true}, {"..Game", true}, {"a..b", true},
		{"", false}, {"/usr/lib/Game", false}, {"..", false}, {"../Game", false}, {"sub/../../Game", false},
		{"sub/..", false}
	};

	for (const NameCase& c : cases)
	{
		EXPECT_EQ(Platform::ValidModuleName(c.name), c.expect) << c.name;
	}

	EXPECT_EQ(Platform::LoadModule(nullptr, "../bin/TestApplication"), nullptr);
	EXPECT_STRNE(Platform::GetModuleError(), "");
}

TEST(PlatformTest, InstanceLockRefusesASecondHolder)
{
	std::string folder = KzTest::MakeTemporaryFolder("lock");
	ASSERT_FALSE(folder.empty());
	setenv("KZ_LOCK_DIR", folder.c_str(), 1);

	ASSERT_TRUE(Platform::AcquireInstanceLock("Kz Engine"));
	EXPECT_FALSE(Platform::AcquireInstanceLock("Kz Engine"));
	Platform::ReleaseInstanceLock();
	EXPECT_TRUE(Platform::AcquireInstanceLock("Kz Engine"));
	Platform::ReleaseInstanceLock();
}

namespace
{
	class WindowTest : public testing::Test
	{
		protected:

			void SetUp() override
			{
				ASSERT_TRUE(Platform::InitializeVideo());
				ASSERT_TRUE(Platform::CreateMainWindow("Kz Engine", 640, 480));
				SDL_PumpEvents();
				SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
			}

			void TearDown() override
			{
				Platform::DestroyMainWindow();
				Platform::TerminateVideo();
			}

			static void PushKey(Uint32 type, SDL_Keycode key, SDL_Scancode scancode, Uint16 mod)
			{
				SDL_Event event = {};
				event.type = type;
				event.key.state = (type == SDL_KEYDOWN) ? SDL_PRESSED : SDL_RELEASED;
				event.key.keysym.sym = key;
				event.key.keysym.scancode = scancode;
				event.key.keysym.mod = mod;
				SDL_PushEvent(&event);
			}

			static Platform::WindowEvent Next(void)
			{
				Platform::WindowEvent event = {};
				EXPECT_TRUE(Platform::PollWindowEvent(&event));
				return (event);
			}
	};
}

TEST_F(WindowTest, KeyUpReusesTheCharacterOfItsKeyDown)
{
	// Shift is released before the key: the key-up still names the shifted character.
	PushKey(SDL_KEYDOWN, SDLK_2, SDL_SCANCODE_2, KMOD_LSHIFT);
	PushKey(SDL_KEYUP, SDLK_2, SDL_SCANCODE_2, KMOD_NONE);
	PushKey(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, KMOD_LCTRL);
	PushKey(SDL_KEYDOWN, SDLK_x, SDL_SCANCODE_X, KMOD_LALT);
	PushKey(SDL_KEYDOWN, SDLK_F10, SDL_SCANCODE_F10, KMOD_NONE);

	Platform::WindowEvent down = Next();
	EXPECT_EQ(down.kind, Platform::kWindowEventKeyDown);
	EXPECT_EQ(down.key, '@');
	EXPECT_TRUE(down.shift);

	Platform::WindowEvent up = Next();
	EXPECT_EQ(up.kind, Platform::kWindowEventKeyUp);
	EXPECT_EQ(up.key, '@');
	EXPECT_FALSE(up.shift);

	Platform::WindowEvent control = Next();
	EXPECT_EQ(control.key, 'a');
	EXPECT_TRUE(control.control);

	EXPECT_EQ(Next().key, 0);
	EXPECT_EQ(Next().key, 0);
}

TEST_F(WindowTest, MouseButtonsAndResolveMessagesArriveTranslated)
{
	SDL_Event event = {};
	event.type = SDL_MOUSEBUTTONDOWN;
	event.button.button = SDL_BUTTON_RIGHT;
	event.button.x = 12;
	event.button.y = 34;
	SDL_PushEvent(&event);
	event.button.button = SDL_BUTTON_MIDDLE;
	SDL_PushEvent(&event);
	Platform::PostResolveEvent(3, 77);

	Platform::WindowEvent right = Next();
	EXPECT_EQ(right.kind, Platform::kWindowEventButtonDown);
	EXPECT_EQ(right.value, 2);
	EXPECT_EQ(right.x, 12);
	EXPECT_EQ(right.y, 34);
	EXPECT_EQ(Next().value, 3);

	Platform::WindowEvent resolve = Next();
	EXPECT_EQ(resolve.kind, Platform::kWindowEventResolve);
	EXPECT_EQ(resolve.value, 3);
	EXPECT_EQ(resolve.handle, 77U);
}

TEST(PlatformTest, FilesOpenedForWritingNeverFollowALinkAtTheirName)
{
	// Logs, saves, screenshots and written-back scripts all go through here: a link planted at one of their
	// names must not redirect the write to the file it points at.
	std::string folder = KzTest::MakeTemporaryFolder("links");
	ASSERT_FALSE(folder.empty());
	std::string victim = folder + "/victim";
	std::ofstream(victim) << "precious";
	ASSERT_EQ(symlink(victim.c_str(), (folder + "/KzLog.html").c_str()), 0);

	for (int32 access : {Platform::kFileAccessCreate, Platform::kFileAccessReadWrite})
	{
		Platform::FileHandle file = Platform::OpenFile((folder + "/KzLog.html").c_str(), access);
		EXPECT_EQ(file, Platform::kInvalidFileHandle) << access;
		if (file != Platform::kInvalidFileHandle)
		{
			Platform::CloseFile(file);
		}
	}

	std::ifstream stream(victim);
	EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()), "precious");

	// Reading through a link stays allowed: data folders may be linked in.
	Platform::FileHandle reader = Platform::OpenFile((folder + "/KzLog.html").c_str(), Platform::kFileAccessRead);
	EXPECT_NE(reader, Platform::kInvalidFileHandle);
	Platform::CloseFile(reader);
}

TEST(PlatformTextTest, ClipboardTextConvertsBetweenUtf8AndTheCodePage)
{
	struct ConversionCase
	{
		const char		*utf8;
		const char		*text;
	};

	// Both ways: ASCII, Latin-1, the code page's own upper characters (euro, bullet, quotes), its undefined
	// codes, which keep their value.
	const ConversionCase kBothWays[] =
	{
		{"Bus 42", "Bus 42"},
		{"Caf\xC3\xA9 \xC3\xBC\xC3\x9F", "Caf\xE9 \xFC\xDF"},
		{"\xE2\x82\xAC" "5 \xE2\x80\xA2 \xE2\x80\x9Cja\xE2\x80\x9D", "\x80" "5 \x95 \x93ja\x94"},
		{"\xC2\x81\xC2\x8D", "\x81\x8D"}
	};

	for (const ConversionCase& c : kBothWays)
	{
		char text[64];
		char utf8[64];
		EXPECT_EQ(Platform::ConvertUtf8ToText(c.utf8, text, sizeof(text)), (int32) strlen(c.text)) << c.utf8;
		EXPECT_STREQ(text, c.text);
		EXPECT_EQ(Platform::ConvertTextToUtf8(c.text, utf8, sizeof(utf8)), (int32) strlen(c.utf8)) << c.utf8;
		EXPECT_STREQ(utf8, c.utf8);
	}

	// Characters the code page lacks and malformed or overlong sequences become '?', one a character.
	const ConversionCase kToText[] =
	{
		{"\xE6\x97\xA5\xF0\x9F\x9A\x8C!", "??!"},
		{"a\xC3(b", "a?(b"},
		{"\xC0\xAF\xFF", "??"},
		{"\xE2\x82", "??"}
	};

	for (const ConversionCase& c : kToText)
	{
		char text[64];
		Platform::ConvertUtf8ToText(c.utf8, text, sizeof(text));
		EXPECT_STREQ(text, c.text) << c.utf8;
	}

	// Output that does not fit ends at a whole character.
	char small[4];
	EXPECT_EQ(Platform::ConvertTextToUtf8("a\x80", small, sizeof(small)), 1);
	EXPECT_STREQ(small, "a");
	EXPECT_EQ(Platform::ConvertUtf8ToText("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", small, sizeof(small)), 3);
	EXPECT_STREQ(small, "\x80\x80\x80");
}

#if defined(KZ_SANITIZE) || defined(KZ_SANITIZE_THREAD)

TEST(PlatformTest, SanitizerBuildsKeepLibrariesFromOutsideTheProgramFolder)
{
	// Copies of two test modules stand for outside libraries; a module of the program's own folder comes and goes.
	// The second is loaded after the first was kept, as the GL driver is after the window libraries.
	std::string folder = KzTest::MakeTemporaryFolder("outside");
	ASSERT_FALSE(folder.empty());
	std::string programFolder = Platform::GetExecutableFolder();
	std::string names[2] = {"NullApplication.so", "NoExportApplication.so"};
	for (const std::string& name : names)
	{
		std::ifstream source(programFolder + name, std::ios::binary);
		std::ofstream(folder + "/" + name, std::ios::binary) << source.rdbuf();
	}

	std::string inside = programFolder + "TestApplication.so";
	for (const std::string& name : names)
	{
		std::string outside = folder + "/" + name;
		void *outsideLibrary = dlopen(outside.c_str(), RTLD_NOW | RTLD_LOCAL);
		void *insideLibrary = dlopen(inside.c_str(), RTLD_NOW | RTLD_LOCAL);
		ASSERT_NE(outsideLibrary, nullptr) << dlerror();
		ASSERT_NE(insideLibrary, nullptr) << dlerror();

		Platform::KeepOutsideLibrariesLoaded();
		dlclose(outsideLibrary);
		dlclose(insideLibrary);
		EXPECT_NE(dlopen(outside.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << name;
		EXPECT_EQ(dlopen(inside.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
	}
}

#endif
