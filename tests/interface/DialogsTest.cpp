#include "interface/EngineDriver.h"
#include "interface/Dialogs.h"
#include "interface/EditableText.h"
#include "interface/ListBox.h"
#include "interface/Menus.h"
#include "interface/Widgets.h"
#include "core/StringTable.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::EngineDriver;

namespace
{
	std::vector<std::string> ListedNames(const FilePicker *picker)
	{
		std::vector<std::string> names;
		for (const ListBoxItem *item = picker->GetListBox()->GetItemList()->First(); item; item = item->Next())
		{
			names.emplace_back(item->GetText());
		}

		return (names);
	}

	// A folder tree on disk: two files, two folders and a hidden file at the top, a file and a folder below.
	class DialogsTest : public EngineDriver
	{
		protected:

			std::string		root;
			std::string		chosen;
			int				completions = 0;

			void SetUp(void) override
			{
				EngineDriver::SetUp();
				root = KzTest::MakeTemporaryFolder("picker");
				std::filesystem::create_directories(root + "/sub/deeper");
				std::filesystem::create_directories(root + "/Zeta");
				for (const char *name : {"/b.txt", "/A.txt", "/.hidden", "/sub/x.txt", "/sub/deeper/y.txt"})
				{
					std::ofstream(root + name) << "x";
				}
			}

			void TearDown(void) override
			{
				std::error_code code;
				std::filesystem::remove_all(root, code);
				EngineDriver::TearDown();
			}

			FilePicker *OpenPicker(uint32 flags = 0)
			{
				FilePicker *picker = new FilePicker("Pick", root.c_str(), flags);
				picker->SetCompletionProc([](FilePicker *p, void *cookie)
				{
					DialogsTest *test = static_cast<DialogsTest *>(cookie);
					test->chosen = (const char *) p->GetFileName();
					test->completions++;
				}, this);

				TheInterfaceMgr->AddElement(picker);
				Frame();
				return (picker);
			}

			// The centre of a listed row, where the user clicks it.
			static Point3D RowPoint(const FilePicker *picker, int32 row)
			{
				return (ScreenPoint(picker->GetListBox(), 60.0F, 13.0F * (float) row + 6.0F));
			}
	};
}

TEST_F(DialogsTest, AFilePickerListsSortedDescendsAndReturnsAName)
{
	FilePicker *picker = OpenPicker();

	// Folders first, each group in caseless name order; hidden names are left out.
	EXPECT_EQ(ListedNames(picker), (std::vector<std::string>{"sub", "Zeta", "A.txt", "b.txt"}));
	EXPECT_EQ(picker->GetFolderCount(), 2);
	EXPECT_STREQ(picker->GetOkayButton()->GetText(), InterfaceMgr::GetEngineString(StringID('BTTN', 'OPEN')));
	EXPECT_EQ(picker->GetPathDepth(), 1);
	EXPECT_NE(picker->GetUpButton()->GetElementState() & kElementDisabled, 0U);

	// A double click on a folder opens it.
	Click(RowPoint(picker, 0));
	Click(RowPoint(picker, 0));
	EXPECT_EQ(std::string(picker->GetCurrentPath()), root + "/sub");
	EXPECT_EQ(ListedNames(picker), (std::vector<std::string>{"deeper", "x.txt"}));
	EXPECT_EQ(picker->GetPathDepth(), 2);
	EXPECT_EQ(picker->GetUpButton()->GetElementState() & kElementDisabled, 0U);

	// Enter on a selected folder opens it too; the path popup then offers the three folders.
	Key(SDLK_RETURN);
	EXPECT_EQ(picker->GetPathDepth(), 3);
	Menu *menu = picker->GetPathPopup()->GetMenu();
	ASSERT_EQ(menu->GetElementCount(), 3);
	EXPECT_EQ(std::string((*menu)[1]->GetText()), (root + "/sub").substr(0, kMaxMenuItemTextLength));

	// Up (Backspace in the list) goes back; a file takes "OK" and completes the picker.
	Key(SDLK_BACKSPACE);
	EXPECT_EQ(std::string(picker->GetCurrentPath()), root + "/sub");
	Click(RowPoint(picker, 1));
	EXPECT_STREQ(picker->GetOkayButton()->GetText(), InterfaceMgr::GetEngineString(StringID('BTTN', 'OKAY')));
	Click(ScreenPoint(picker->GetOkayButton(), 40.0F, 5.0F));
	EXPECT_EQ(completions, 1);
	EXPECT_EQ(chosen, root + "/sub/x.txt");
	EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), nullptr);
}

TEST_F(DialogsTest, AFilePickerNeverLeavesItsFolder)
{
	FilePicker *picker = OpenPicker();

	// Up at the top does nothing, and the path popup offers nothing above the folder.
	Key(SDLK_BACKSPACE);
	Key(SDLK_UP, KMOD_LCTRL);
	EXPECT_EQ(std::string(picker->GetCurrentPath()), root);
	EXPECT_EQ(picker->GetPathPopup()->GetMenu()->GetElementCount(), 1);

	// Paths that point elsewhere fall back to the picker's own folder.
	for (std::string path : {root + "/..", root + "/sub/../..", std::string("/etc"), root + "/sub/..", root + "x"})
	{
		picker->BuildFileList(path.c_str());
		EXPECT_EQ(std::string(picker->GetCurrentPath()), root) << path;
	}

	picker->Close();

	// A typed name keeps to the folder: the box takes no dots, and its names pass the resource-name check.
	picker = OpenPicker(kFilePickerFileNameBox | kFilePickerTopFolderFile);
	ASSERT_TRUE(picker->GetFileNameBox());
	Type("../x");
	EXPECT_STREQ(picker->GetFileNameBox()->GetText(), "/x");
	EXPECT_EQ(std::string(picker->GetFileName()), "");
	Frame();
	EXPECT_NE(picker->GetOkayButton()->GetElementState() & kElementDisabled, 0U);
	picker->SetFileName("new_map");
	Frame();
	EXPECT_EQ(picker->GetOkayButton()->GetElementState() & kElementDisabled, 0U);
	EXPECT_EQ(std::string(picker->GetFileName()), root + "/new_map");
	Key(SDLK_ESCAPE);
	EXPECT_EQ(completions, 0);
}

TEST_F(DialogsTest, AFolderLinkThatLeadsOutOfTheFolderIsNotEntered)
{
	// One link leads up out of the picker's folder, one to another place, one stays inside.
	std::string outside = KzTest::MakeTemporaryFolder("outside");
	std::ofstream(outside + "/secret.txt") << "x";
	std::filesystem::create_directory_symlink("..", root + "/up");
	std::filesystem::create_directory_symlink(outside, root + "/away");
	std::filesystem::create_directory_symlink("sub/deeper", root + "/near");

	FilePicker *picker = OpenPicker();
	EXPECT_EQ(ListedNames(picker), (std::vector<std::string>{"near", "sub", "Zeta", "A.txt", "b.txt"}));
	EXPECT_EQ(picker->GetFolderCount(), 3);
	picker->BuildFileList((root + "/near").c_str());
	EXPECT_EQ(ListedNames(picker), (std::vector<std::string>{"y.txt"}));

	// Named directly, the links fall back to the picker's own folder.
	for (const char *link : {"/away", "/up", "/up/up"})
	{
		picker->BuildFileList((root + link).c_str());
		EXPECT_EQ(std::string(picker->GetCurrentPath()), root) << link;
	}

	picker->Close();
	std::error_code code;
	std::filesystem::remove_all(outside, code);
}

TEST_F(DialogsTest, TypingSelectsByPrefixAndAPauseStartsAgain)
{
	FilePicker *picker = OpenPicker();
	Type("ze");
	EXPECT_STREQ(picker->GetListBox()->GetSelectionText(), "Zeta");
	Type("b");
	EXPECT_STREQ(picker->GetListBox()->GetSelectionText(), "Zeta");

	// More than 999 ms later a new search begins.
	Frame(51);
	Type("b");
	EXPECT_STREQ(picker->GetListBox()->GetSelectionText(), "b.txt");
	EXPECT_STREQ(picker->GetOkayButton()->GetText(), InterfaceMgr::GetEngineString(StringID('BTTN', 'OKAY')));
}

TEST_F(DialogsTest, ADialogReportsItsButtonAndEscapeWithoutCancelIsOkay)
{
	struct Case
	{
		const char		*cancel;
		SDL_Keycode		key;
		int32			result;
	};

	const Case kCases[] = {{"Cancel", SDLK_ESCAPE, Dialog::kDialogCancel}, {nullptr, SDLK_ESCAPE, Dialog::kDialogOkay}, {"Cancel", SDLK_RETURN, Dialog::kDialogOkay}};
	for (const Case& c : kCases)
	{
		int32 result = -1;
		Dialog *dialog = new Dialog(300.0F, 120.0F, "Question", "OK", c.cancel, "Help");
		dialog->SetCompletionProc([](Dialog *d, void *cookie) { *static_cast<int32 *>(cookie) = d->GetDialogResult(); }, &result);
		TheInterfaceMgr->AddElement(dialog);
		Frame();
		Key(c.key);
		EXPECT_EQ(result, c.result);
		EXPECT_EQ(TheInterfaceMgr->GetActiveWindow(), nullptr);
	}

	// The third button by mouse.
	int32 result = -1;
	Dialog *dialog = new Dialog(300.0F, 120.0F, "Question", "OK", "Cancel", "Help");
	dialog->SetCompletionProc([](Dialog *d, void *cookie) { *static_cast<int32 *>(cookie) = d->GetDialogResult(); }, &result);
	TheInterfaceMgr->AddElement(dialog);
	Frame();
	Click(ScreenPoint(dialog->GetThirdButton(), 30.0F, 5.0F));
	EXPECT_EQ(result, Dialog::kDialogThird);
}

TEST_F(DialogsTest, ATexturePickerPreviewsTheChosenTextureWithinItsSquare)
{
	// The name's first folder is dropped: "Preview/Kz/gui1.tex" previews the engine's "Kz/gui1".
	std::string folder = "PreviewTest" + std::to_string(getpid());
	std::filesystem::create_directories(folder + "/Kz");
	std::ofstream(folder + "/Kz/gui1.tex") << "x";
	std::ofstream(folder + "/Kz/arrow.tex") << "x";

	TexturePicker *picker = new TexturePicker("Texture", (folder + "/Kz").c_str());
	TheInterfaceMgr->AddElement(picker);
	Frame();
	ImageElement *image = picker->GetPreviewImage();
	EXPECT_EQ(picker->GetElementWidth(), 408.0F + 272.0F);

	// "arrow.tex" is listed first and selected: 16 by 16 is shown at its own size.
	ASSERT_STREQ(picker->GetListBox()->GetSelectionText(), "arrow.tex");
	EXPECT_EQ(image->GetElementState() & kElementHidden, 0U);
	EXPECT_NE(picker->GetMessageText()->GetElementState() & kElementHidden, 0U);
	EXPECT_EQ(image->GetElementWidth(), 16.0F);
	EXPECT_EQ(image->GetElementHeight(), 16.0F);

	// 512 by 512 is scaled down to the square.
	Click(RowPoint(picker, 1));
	EXPECT_EQ(image->GetElementWidth(), 256.0F);
	EXPECT_EQ(image->GetElementHeight(), 256.0F);
	EXPECT_EQ(image->GetElementPosition().x, picker->GetElementWidth() - 142.0F - 128.0F);

	// Turned upright: t runs from 1 at the top.
	EXPECT_EQ(image->GetImageTexcoords()[1], 1.0F);
	Key(SDLK_ESCAPE);

	std::error_code code;
	std::filesystem::remove_all(folder, code);
}
