/*
 * Runs question dialogs with up to three buttons, and pickers that browse folders below a root and
 * yield a file or resource name. A button trigger arrives in HandleElementTrigger, which either
 * moves to another folder or calls the completion procedure and then closes the window. Each
 * folder change goes through BuildFileList, whose path first passes ConfinePath, so currentPath
 * stays at or below rootFolder. The list holds folders before files, and folderCount alone tells
 * the two apart. GetFileName both decides whether OK is enabled and supplies the result. The
 * texture picker adds a preview that follows the same name.
 */
#include "interface/Dialogs.h"
#include "platform/PlatformFile.h"
#include "interface/EditableText.h"
#include "interface/Font.h"
#include "interface/Frames.h"
#include "interface/InterfaceMgr.h"
#include "interface/ListBox.h"
#include "interface/Menus.h"
#include "interface/Widgets.h"
#include "core/FileMgr.h"
#include "core/HeapRequests.h"
#include "core/StringTable.h"
#include "core/TimeMgr.h"
#include "graphics/Texture.h"

#include <cmath>

using namespace Kz;

namespace
{
	// Compared with a strict "greater than": a pause of 999 still continues the typed prefix, and
	// 1000 starts a new one.
	constexpr int32 kTypeAheadPause = 999;
	// The fixed offsets of the preview depend on this size: the border starts 270 from the
	// window's right edge, so its centre lies 270 - 128 = 142 from it, and vertically at 52 + 128
	// = 180.
	constexpr float kPreviewSize = 256.0F;

	// Counts the runs of characters between slashes, so leading, closing and doubled slashes add
	// nothing: "/a//b/" gives 2, and "" gives 0.
	int32 CountPathComponents(const char *path)
	{
		int32 count = 0;
		bool inComponent = false;
		for (const char *c = path; *c != 0; c++)
		{
			if (*c == '/')
			{
				inComponent = false;
			}
			else if (!inComponent)
			{
				inComponent = true;
				count++;
			}
		}

		return (count);
	}

	// The path up to the end of its count-th component.
	String<FilePicker::kMaxFileNameLength> GetPathPrefix(const char *path, int32 count)
	{
		// Works on a copy, so a caller may pass currentPath and then hand the result to
		// BuildFileList, which overwrites currentPath.
		String<FilePicker::kMaxFileNameLength> prefix(path);
		int32 seen = 0;
		bool inComponent = false;
		for (int32 a = 0; path[a] != 0; a++)
		{
			if (path[a] == '/')
			{
				// The cut falls on the slash that ends the wanted component: "Data/a/b" with a
				// count of 2 becomes "Data/a". When no slash follows that component, the loop runs
				// out and the whole path is returned.
				if ((inComponent) && (seen == count))
				{
					prefix[a] = 0;
					break;
				}

				inComponent = false;
			}
			else if (!inComponent)
			{
				inComponent = true;
				seen++;
			}
		}

		return (prefix);
	}

	void RemoveClosingSlashes(char *path)
	{
		int32 length = Text::GetTextLength(path);
		// A lone "/" is kept, because removing it would turn the file system's root into an empty
		// path.
		while ((length > 1) && (path[length - 1] == '/'))
		{
			path[--length] = 0;
		}
	}

	// Calls Enable or Disable only when the state really changes, which lets InterfaceTask ask for
	// the same state again and again. The test reads oddly but is right: "disabled" equal to
	// "enabled" means the element is in the opposite state to the one wanted.
	void SetEnabled(Element *element, bool enabled)
	{
		bool disabled = ((element->GetElementState() & kElementDisabled) != 0);
		if (disabled == enabled)
		{
			if (enabled)
			{
				element->Enable();
			}
			else
			{
				element->Disable();
			}
		}
	}

	bool BeginsCaseless(const char *text, const char *prefix, int32 length)
	{
		for (int32 a = 0; a < length; a++)
		{
			// The cast keeps bytes above 127 from turning negative. Only the letters a to z are
			// folded, so other bytes must match exactly.
			uint32 x = (uint8) text[a];
			uint32 y = (uint8) prefix[a];
			x = ((x >= 'a') && (x <= 'z')) ? x - 32 : x;
			y = ((y >= 'a') && (y <= 'z')) ? y - 32 : y;
			if (x != y)
			{
				return (false);
			}
		}

		return (true);
	}
}

namespace
{
	// Appends a part the heap gave at the point; null passes through.
	template <class type> type *PlacePart(Window *window, type *element, float x, float y)
	{
		if (element)
		{
			element->SetElementPosition(Point3D(x, y, 0.0F));
			window->AppendSubnode(element);
		}

		return (element);
	}
}

// Makes a button in the heading font and appends it to the window. A null text means that the
// button is not wanted, and null comes back, as it does when the heap has no room; callers must
// therefore test the result before using it.
PushButtonElement *Kz::NewHeadingButton(Window *window, const char *text, float x, float y)
{
	if (!text)
	{
		return (nullptr);
	}

	Font *font = Font::Get("font/Heading");
	PushButtonElement *button = new PushButtonElement(text, font);
	// The reference taken by Font::Get is given back here, after the button has been constructed
	// with the font.
	if (font)
	{
		font->Release();
	}

	if (!button)
	{
		return (nullptr);
	}

	button->SetElementPosition(Point3D(x, y, 0.0F));
	window->AppendSubnode(button);
	return (button);
}

Dialog::Dialog(float width, float height, const char *title, const char *okayText, const char *cancelText, const char *thirdText) :
		Window(width, height, title, kWindowTitleBar | kWindowCenter)
{
	dialogResult = kDialogOkay;

	// The OK button always takes part: a dialog must be able to finish.
	okayButton = NewHeadingButton(this, (okayText) ? okayText : "", width - 76.0F, height - 28.0F);
	if (okayButton)
	{
		okayButton->SetElementState(okayButton->GetElementState() | kElementDefault);
	}

	// Either button is left out when its text is null, and its pointer then stays null for the
	// keyboard and trigger code to test.
	cancelButton = NewHeadingButton(this, cancelText, width - 146.0F, height - 28.0F);
	thirdButton = NewHeadingButton(this, thirdText, 12.0F, height - 28.0F);
}

bool Dialog::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	if (eventType == kEventKeyDown)
	{
		if (key == kKeyCodeEnter)
		{
			okayButton->TriggerElement();
			return (true);
		}

		// Without a cancel button Escape acts as OK, so the keyboard can still finish a dialog
		// that only informs.
		if (key == kKeyCodeEscape)
		{
			((cancelButton) ? cancelButton : okayButton)->TriggerElement();
			return (true);
		}
	}

	return (Window::HandleKeyboardEvent(eventType, key, modifiers));
}

// The result is stored before the completion procedure runs, so that the procedure can read it.
// Triggers from other elements return early and leave the dialog open.
void Dialog::HandleElementTrigger(Element *element)
{
	if (element == okayButton)
	{
		dialogResult = kDialogOkay;
	}
	else if ((element == cancelButton) && (element))
	{
		dialogResult = kDialogCancel;
	}
	else if ((element == thirdButton) && (element))
	{
		dialogResult = kDialogThird;
	}
	else
	{
		return;
	}

	// Out of the interface first, so that the owner is active again when the procedure runs.
	if (TheInterfaceMgr)
	{
		TheInterfaceMgr->RemoveElement(this);
	}

	CallCompletionProc();
	Close();
}

namespace
{
	// One picker identifier's folder, below the catalog's root, where its last picker completed.
	class RememberedDirectory : public MapElement<RememberedDirectory>, public MainMemory
	{
		private:

			uint32		pickerIdentifier;

		public:

			typedef uint32 KeyType;

			// Relative to the catalog's root; empty means the root itself.
			String<FilePicker::kMaxFileNameLength>		directoryPath;

			explicit RememberedDirectory(uint32 identifier) : pickerIdentifier(identifier)
			{
			}

			KeyType GetKey(void) const
			{
				return (pickerIdentifier);
			}
	};

	// One table for the whole program; its entries last until the program ends.
	Map<RememberedDirectory> *GetRememberedDirectoryMap(void)
	{
		// Constructed on the first call, so no picker can meet the table before it exists.
		static Map<RememberedDirectory> rememberedDirectoryMap;
		return (&rememberedDirectoryMap);
	}
}

// Browses plain files: the given path is both the starting folder and the root that the user
// cannot leave. With no identifier, nothing is remembered, and with a rootLength of 0 names keep
// the root folder in front.
FilePicker::FilePicker(const char *title, const char *path, uint32 flags, float extraWidth, float extraHeight) :
		Window(408.0F + extraWidth, ((flags & kFilePickerFileNameBox) ? 300.0F : 272.0F) + extraHeight, title, kWindowTitleBar | kWindowCenter)
{
	pickerIdentifier = 0;
	pickerFlags = flags;
	pickerCatalog = nullptr;
	resourceDescriptor = nullptr;
	rootLength = 0;

	rootFolder = (path) ? path : "";
	RemoveClosingSlashes(rootFolder);
	Construct(rootFolder);
}

// Browses the resources of a catalog. The starting folder is the one remembered for the identifier
// or else the subfolder, each taken relative to the catalog's root.
FilePicker::FilePicker(uint32 identifier, const char *title, ResourceCatalog *catalog, const ResourceDescriptor *descriptor, const char *subfolder, uint32 flags, float extraWidth, float extraHeight) :
		Window(408.0F + extraWidth, ((flags & kFilePickerFileNameBox) ? 365.0F : 337.0F) + extraHeight, title, kWindowTitleBar | kWindowCenter)
{
	pickerIdentifier = identifier;
	pickerFlags = flags;
	pickerCatalog = catalog;
	resourceDescriptor = descriptor;

	const char *root = (catalog) ? catalog->GetRootPath() : "";
	rootLength = (catalog) ? catalog->GetRootLength() : 0;
	rootFolder = root;
	RemoveClosingSlashes(rootFolder);

	String<kMaxFileNameLength> start(rootFolder);
	const RememberedDirectory *remembered = (identifier != 0) ? GetRememberedDirectoryMap()->Find(identifier) : nullptr;
	// A remembered folder wins even when it is empty, so a picker last completed at the root opens
	// there again and not in the subfolder.
	const char *below = (remembered) ? (const char *) remembered->directoryPath : subfolder;
	// One leading slash is dropped because the joining slash is added below: a root "Data" with
	// "/a" gives "Data/a".
	if ((below) && (below[0] == '/'))
	{
		below++;
	}

	if ((below) && (below[0] != 0))
	{
		start += "/";
		start += below;
	}

	Construct(start);
}

void FilePicker::Construct(const char *path)
{
	rootComponentCount = CountPathComponents(rootFolder);
	pathDepth = 0;
	folderCount = 0;
	// No item has been clicked yet; the value matches no valid index, so a first click cannot
	// count as the second half of a double click.
	lastClickedItem = -1;
	typeAheadTime = 0;
	typeAheadLength = 0;
	typeAheadBuffer[0] = 0;
	typingAhead = false;

	okayText = InterfaceMgr::GetEngineString(StringID('BTTN', 'OKAY'));
	openText = InterfaceMgr::GetEngineString(StringID('BTTN', 'OPEN'));

	// A part the heap cannot give is stepped around, the list is not filled, and the opener drops the picker.
	uint64 failed = GetThreadFailedRequestCount();
	okayButton = NewHeadingButton(this, okayText, 317.0F, 64.0F);
	if (okayButton)
	{
		okayButton->SetElementSize(80.0F, okayButton->GetElementHeight());
		okayButton->SetElementState(okayButton->GetElementState() | kElementDefault);
	}

	cancelButton = NewHeadingButton(this, InterfaceMgr::GetEngineString(StringID('BTTN', 'CANC')), 317.0F, 104.0F);
	if (cancelButton)
	{
		cancelButton->SetElementSize(80.0F, cancelButton->GetElementHeight());
	}

	PlacePart(this, new BorderElement(268.0F, 260.0F, 0), 16.0F, 52.0F);

	Font *font = Font::Get("font/Gui");
	listBox = PlacePart(this, new ListBoxElement(268.0F, 260.0F, 20, 13.0F, font), 16.0F, 52.0F);
	if (listBox)
	{
		listBox->textOffsetX = 16.0F;
		listBox->iconOffsetX = 1.0F;
		listBox->iconOffsetY = 1.0F;
	}

	pathPopup = PlacePart(this, new PopupMenuElement(268.0F, 13.0F, 13.0F, font), 16.0F, 16.0F);
	upButton = PlacePart(this, new IconButtonElement(16.0F, 16.0F, "Kz/picker/up"), 312.0F, 14.0F);

	// Stays null without the flag, and the other methods take that as the sign that the name comes
	// from the list and not from typing.
	fileNameBox = nullptr;
	if (pickerFlags & kFilePickerFileNameBox)
	{
		fileNameBox = PlacePart(this, new EditableTextElement(266.0F, 13.0F, 91, font), 17.0F, 329.0F);
		if (fileNameBox)
		{
			fileNameBox->SetEditableTextFlags(kEditableSelectAll);
			fileNameBox->SetKeyFilter(&FileNameKeyFilter);
			SetFocusElement(fileNameBox);
		}
	}
	else
	{
		// Type-ahead and Backspace work only while the list has the focus, so a picker without a
		// name box gives it the focus at once.
		SetFocusElement(listBox);
	}

	if (font)
	{
		font->Release();
	}

	if (GetThreadFailedRequestCount() != failed)
	{
		return;
	}

	// A catalog without a type has nothing to list.
	if ((!pickerCatalog) || (resourceDescriptor))
	{
		// During construction this runs the base class's version even for a TexturePicker, whose
		// preview parts do not exist yet; ConstructPreview therefore fills the preview itself
		// afterwards.
		BuildFileList(path);
	}
	else
	{
		currentPath = ConfinePath(path);
	}
}

// Returns the path without closing slashes if it is the root or lies properly below it, and the
// root folder otherwise. A refused path thus shows the root and reports no error.
String<FilePicker::kMaxFileNameLength> FilePicker::ConfinePath(const char *path) const
{
	String<kMaxFileNameLength> result((path) ? path : "");
	RemoveClosingSlashes(result);

	int32 rootSize = rootFolder.Length();
	if (Text::CompareText(result, rootFolder))
	{
		return (result);
	}

	// Below the root the path must be a plain relative name: no "..", no backslash, no leading "/".
	const char *below = result;
	if (rootSize != 0)
	{
		// The slash test rejects names that merely begin like the root: with the root "Data",
		// "Database" has a "b" at index 4 and is refused, while "Data/base" passes.
		if ((!Text::CompareText(result, rootFolder, rootSize)) || (result[rootSize] != '/'))
		{
			return (rootFolder);
		}

		below = &result[rootSize + 1];
	}

	// The length is measured on the original path, since the copy may already have been cut to
	// fit. A null path cannot get here: it became an empty text, for which one of the returns
	// above was taken.
	if ((Text::GetTextLength(path) > kMaxFileNameLength) || (ResourceMgr::CheckResourceName(below) != kEngineOkay))
	{
		return (rootFolder);
	}

	// A folder link may lead out of the root however plain its name is.
	if (!Platform::PathInsideFolder((result.Length() != 0) ? (const char *) result : ".", rootFolder))
	{
		return (rootFolder);
	}

	return (result);
}

bool FilePicker::FolderSelected(void) const
{
	int32 selection = listBox->GetSelection();
	// Relies on BuildFileList placing the folders first: with 3 folders, indices 0 to 2 are
	// folders, and -1 means no selection.
	return ((selection >= 0) && (selection < folderCount));
}

// Shows another folder: refills the list, the path popup and the OK text, and resets what belonged
// to the old list. The old items are gone after the purge, so a caller must copy an item's text
// before the call.
void FilePicker::BuildFileList(const char *path)
{
	currentPath = ConfinePath(path);
	listBox->PurgeItemList();
	lastClickedItem = -1;

	List<FileReference> fileList;
	if (pickerCatalog)
	{
		int32 length = currentPath.Length();
		// The smaller of the two lengths keeps the index inside the text: with a rootLength of 5,
		// "Data/a" gives "a", and the 4 characters of "Data" give the empty text at their end.
		const char *below = &currentPath[(rootLength < length) ? rootLength : length];
		if (resourceDescriptor)
		{
			pickerCatalog->BuildResourceList(resourceDescriptor->GetType(), below, &fileList);
		}
	}
	else
	{
		FileMgr::BuildFileList((currentPath.Length() != 0) ? (const char *) currentPath : ".", &fileList, &FileMgr::DefaultFilter);
	}

	// Folder links that lead out of the root are left out: the picker never enters them.
	String<0> folderPath;
	folderCount = 0;
	for (FileReference *reference = fileList.First(); reference;)
	{
		// Read before the reference may be deleted below.
		FileReference *next = reference->Next();
		if (reference->GetFlags() & kFileReferenceFolder)
		{
			folderPath = (currentPath.Length() != 0) ? (const char *) currentPath : ".";
			folderPath += "/";
			folderPath += reference->GetName();
			if (!Platform::PathInsideFolder(folderPath, rootFolder))
			{
				delete reference;
				reference = next;
				continue;
			}

			// An entry the heap cannot give is left out of the list; the folders still come first.
			ListBoxItem *item = new ListBoxItem(reference->GetName());
			if (item)
			{
				item->SetIcon(new ImageElement(10.0F, 10.0F, "Kz/picker/folder"));
				listBox->AddListItem(item);
				// Counts only the items that really entered the list, because FolderSelected
				// compares list indices with this number.
				folderCount++;
			}
		}

		reference = next;
	}

	for (const FileReference *reference = fileList.First(); reference; reference = reference->Next())
	{
		if (!(reference->GetFlags() & kFileReferenceFolder))
		{
			ListBoxItem *item = new ListBoxItem(reference->GetName());
			if (item)
			{
				item->SetIcon(new ImageElement(10.0F, 10.0F, "Kz/picker/file"));
				listBox->AddListItem(item);
			}
		}
	}

	fileList.Purge();

	okayButton->SetText(okayText);
	if (!fileNameBox)
	{
		// Without a name box the first entry is chosen at once, and it is a folder whenever there
		// is one, hence the "open" text. With a name box nothing is selected here, so the typed
		// name decides.
		listBox->SetSelection(0);
		if (folderCount > 0)
		{
			okayButton->SetText(openText);
		}
	}

	// One item for each folder from the picker's own down to the one shown; the popup cuts long texts.
	Menu *menu = pathPopup->GetMenu();
	menu->PurgeMenu();
	int32 componentCount = CountPathComponents(currentPath);
	// With the root "Data" and the folder "Data/a/b" the counts run from 1 to 3 and give "Data",
	// "Data/a" and "Data/a/b". The depth is then 3, the last item is selected and the up button is
	// enabled.
	for (int32 count = rootComponentCount; count <= componentCount; count++)
	{
		if (count > 0)
		{
			MenuItem *item = new MenuItem(GetPathPrefix(currentPath, count));
			if (item)
			{
				menu->Append(item);
			}
		}
	}

	pathDepth = menu->GetElementCount();
	pathPopup->SetSelection(pathDepth - 1);
	SetEnabled(upButton, pathDepth >= 2);

	// Set 1000 back, just beyond the pause of 999, so the next key starts a new prefix.
	typeAheadTime = AddTime((TheTimeMgr) ? TheTimeMgr->GetSystemTime() : 0, -1000);
	typeAheadLength = 0;
}

void FilePicker::GoUp(void)
{
	if (pathDepth >= 2)
	{
		// With the root "Data", the folder "Data/a/b" has a depth of 3, and 1 + 3 - 2 = 2
		// components leave "Data/a".
		BuildFileList(GetPathPrefix(currentPath, rootComponentCount + pathDepth - 2));
	}
}

// Returns the chosen file with its folder, relative to the catalog's root if there is a catalog.
// An empty result stands for every refusal: nothing chosen, a folder selected in a picker without
// a name box, a name too long, or one that CheckResourceName rejects.
String<FilePicker::kMaxFileNameLength> FilePicker::GetFileName(void) const
{
	String<kMaxFileNameLength> name;
	int32 selection = listBox->GetSelection();
	if ((!fileNameBox) && (selection < folderCount))
	{
		return (name);
	}

	const char *leaf = (fileNameBox) ? fileNameBox->GetText() : listBox->GetSelectionText();
	if ((!leaf) || (leaf[0] == 0))
	{
		return (name);
	}

	int32 length = currentPath.Length();
	const char *below = &currentPath[(rootLength < length) ? rootLength : length];
	// Joined in a string without a fixed limit, so the length test below sees the true length.
	String<0> full(below);
	if (full.Length() != 0)
	{
		full += "/";
	}

	full += leaf;

	// A name cut to fit would name another file, and a typed one must stay in the picker's folder.
	const char *checked = full;
	if ((!pickerCatalog) && (rootFolder.Length() != 0))
	{
		// Only the part below the root is checked, since the root itself comes from the program
		// and may begin with "/". With the root "Data", "Data/a/b.txt" is checked as "a/b.txt".
		checked = (full.Length() > rootFolder.Length()) ? &full[rootFolder.Length() + 1] : "";
	}

	if ((full.Length() > kMaxFileNameLength) || (ResourceMgr::CheckResourceName(checked) != kEngineOkay))
	{
		return (name);
	}

	name = full;
	return (name);
}

// Takes GetFileName's result without the part up to the slash found, and cuts the extension unless
// the descriptor's flags say that the type has none. An empty file name gives an empty resource
// name.
String<kMaxResourceNameLength> FilePicker::GetResourceName(void) const
{
	String<kMaxFileNameLength> file = GetFileName();
	int32 slash = Text::FindChar(file, '/');
	String<kMaxResourceNameLength> name((slash >= 0) ? &file[slash + 1] : (const char *) file);
	if ((!resourceDescriptor) || (!(resourceDescriptor->GetFlags() & kResourceNoExtension)))
	{
		name[Text::GetResourceNameLength(name)] = 0;
	}

	return (name);
}

void FilePicker::SetFileName(const char *name)
{
	if (fileNameBox)
	{
		fileNameBox->SetText(name);
	}
}

bool FilePicker::FileNameKeyFilter(uint32 code)
{
	// A dot is not accepted, so neither an extension nor ".." can be typed; the slash is, so a
	// name may lead into a subfolder.
	return ((code == '-') || (code == '/') || (code == '_') || ((code >= '0') && (code <= '9')) || ((code >= 'A') && (code <= 'Z')) || ((code >= 'a') && (code <= 'z')));
}

// Keeps the OK button in step with the selection and the typed text. A selected folder always
// enables it, because OK then opens that folder.
void FilePicker::InterfaceTask(void)
{
	bool enabled = FolderSelected();
	if (!enabled)
	{
		if (fileNameBox)
		{
			// A depth of 1 is the root folder itself, where a typed name is accepted only if the
			// flag allows files there.
			bool allowedHere = ((pickerFlags & kFilePickerTopFolderFile) || (pathDepth != 1));
			enabled = ((fileNameBox->GetText()[0] != 0) && (allowedHere) && (GetFileName().Length() != 0));
		}
		else
		{
			enabled = (GetFileName().Length() != 0);
		}
	}

	SetEnabled(okayButton, enabled);
	Window::InterfaceTask();
}

// Adds the key to the typed prefix and selects the first item that begins with it, folders
// included: "t" and then "e" within the pause look for "te". The caller passes only printable
// ASCII codes.
void FilePicker::TypeAhead(int32 key)
{
	int32 now = (TheTimeMgr) ? TheTimeMgr->GetSystemTime() : 0;
	if (TimeDifference(now, typeAheadTime) > kTypeAheadPause)
	{
		typeAheadLength = 0;
	}

	// Once the buffer is full further keys are dropped, which leaves room for the closing zero;
	// the search still runs with the old prefix.
	if (typeAheadLength < kMaxTypeAheadLength)
	{
		typeAheadBuffer[typeAheadLength++] = (char) key;
		typeAheadBuffer[typeAheadLength] = 0;
	}

	typeAheadTime = now;

	int32 index = 0;
	for (const ListBoxItem *item = listBox->GetItemList()->First(); item; item = item->Next(), index++)
	{
		const char *text = item->GetText();
		if ((Text::GetTextLength(text) >= typeAheadLength) && (BeginsCaseless(text, typeAheadBuffer, typeAheadLength)))
		{
			listBox->SetSelection(index);
			// Raised around the trigger so that HandleElementTrigger does not take a selection
			// made by typing for a double click.
			typingAhead = true;
			listBox->TriggerElement();
			typingAhead = false;
			break;
		}
	}
}

bool FilePicker::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	if (eventType == kEventKeyDown)
	{
		// Either button may delete the picker: nothing of it is touched after a trigger.
		if (key == kKeyCodeEnter)
		{
			okayButton->TriggerElement();
			return (true);
		}

		if (key == kKeyCodeEscape)
		{
			cancelButton->TriggerElement();
			return (true);
		}

		// With the focus in the name box these keys must reach the box as ordinary editing.
		if (GetFocusElement() == listBox)
		{
			if (key == kKeyCodeBackspace)
			{
				GoUp();
				return (true);
			}

			if ((key >= 32) && (key <= 126))
			{
				TypeAhead(key);
				return (true);
			}
		}

		// Any other key, such as an arrow, ends the prefix, so the next letter starts afresh.
		typeAheadLength = 0;
	}
	else if ((eventType == kEventKeyCommand) && (key == kKeyCodeUpArrow))
	{
		GoUp();
		return (true);
	}

	return (Window::HandleKeyboardEvent(eventType, key, modifiers));
}

// Stores the current folder without the catalog's root, the form in which the constructor looks it
// up and puts the root in front again. The identifier 0 stands for a picker that remembers
// nothing.
void FilePicker::RememberDirectory(void)
{
	if (pickerIdentifier == 0)
	{
		return;
	}

	Map<RememberedDirectory> *map = GetRememberedDirectoryMap();
	RememberedDirectory *entry = map->Find(pickerIdentifier);
	if (!entry)
	{
		entry = new RememberedDirectory(pickerIdentifier);
		map->Insert(entry);
	}

	int32 length = currentPath.Length();
	entry->directoryPath = &currentPath[(rootLength < length) ? rootLength : length];
}

// OK opens a selected folder or else completes the picker; Cancel closes it without remembering
// the folder or calling the completion procedure.
void FilePicker::HandleElementTrigger(Element *element)
{
	if (element == okayButton)
	{
		if (FolderSelected())
		{
			// A separate copy without a fixed limit: BuildFileList replaces currentPath and purges
			// the item whose text is added here, and ConfinePath must see the full length.
			String<0> path(currentPath);
			if ((path.Length() != 0) && (path[path.Length() - 1] != '/'))
			{
				path += "/";
			}

			path += listBox->GetSelectionText();
			BuildFileList(path);
			return;
		}

		// Done first, while the picker still exists and before the completion procedure can open
		// another picker with the same identifier.
		RememberDirectory();
		CallCompletionProc();
		Close();
	}
	else if (element == cancelButton)
	{
		Close();
	}
	else if (element == pathPopup)
	{
		int32 selection = pathPopup->GetSelection();
		if (selection >= 0)
		{
			BuildFileList(GetPathPrefix(currentPath, rootComponentCount + selection));
		}
	}
	else if (element == upButton)
	{
		upButton->SetSelection(false);
		GoUp();
	}
	else if (element == listBox)
	{
		int32 selection = listBox->GetSelection();
		const ListBoxItem *item = listBox->GetSelectedListItem();
		if (item)
		{
			okayButton->SetText((selection < folderCount) ? openText : okayText);
			if (fileNameBox)
			{
				// The box receives the name without its extension, which its key filter would not
				// let the user type either.
				String<kMaxResourceNameLength> text(item->GetText());
				text[Text::GetResourceNameLength(text)] = 0;
				fileNameBox->SetText(text);
			}
		}

		// A double click counts only when both clicks hit the same item. BuildFileList resets
		// lastClickedItem, so a click in a folder just opened is not paired with one in the old
		// list.
		if ((!typingAhead) && (TheInterfaceMgr) && (TheInterfaceMgr->GetDoubleClick()) && (selection >= 0) && (selection == lastClickedItem))
		{
			okayButton->TriggerElement();
			// The trigger may have closed the picker or refilled the list, so the old index must
			// not be stored.
			return;
		}

		lastClickedItem = selection;
	}
}

TexturePicker::TexturePicker(const char *title, const char *path, uint32 flags) : FilePicker(title, path, flags, 272.0F)
{
	ConstructPreview();
}

TexturePicker::TexturePicker(uint32 identifier, const char *title, ResourceCatalog *catalog, const ResourceDescriptor *descriptor, const char *subfolder, uint32 flags) :
		FilePicker(identifier, title, catalog, descriptor, subfolder, flags, 272.0F)
{
	ConstructPreview();
}

// Adds the preview parts to the 272 extra units of width. The window is then 680 wide, which puts
// the border at 680 - 270 = 410 and the message's centre at 680 - 142 = 538.
void TexturePicker::ConstructPreview(void)
{
	float width = GetElementWidth();

	uint64 failed = GetThreadFailedRequestCount();
	previewBorder = PlacePart(this, new BorderElement(kPreviewSize, kPreviewSize, kBorderOuterOnly), width - 270.0F, 52.0F);

	previewImage = new ImageElement(kPreviewSize, kPreviewSize);
	if (previewImage)
	{
		AppendSubnode(previewImage);
	}

	Font *font = Font::Get("font/Gui");
	messageText = new TextElement(InterfaceMgr::GetEngineString(StringID('TPCK', 'NPRV')), font);
	if (font)
	{
		font->Release();
	}

	if (messageText)
	{
		messageText->SetElementPosition(Point3D(width - 142.0F, 170.0F, 0.0F));
		messageText->SetTextAlignment(kTextAlignCenter);
		messageText->SetTextColor(ColorRGBA(0.4F, 0.4F, 0.4F, 1.0F));
		AppendSubnode(messageText);
	}

	// The opener drops a picker without every part; the list of the base may be empty then as well.
	if (GetThreadFailedRequestCount() == failed)
	{
		UpdatePreview();
	}
}

// Loads the texture that GetFileName names and fits it into the square, or shows the message when
// there is no name or no texture.
void TexturePicker::UpdatePreview(void)
{
	String<kMaxFileNameLength> name = GetFileName();
	Texture *texture = nullptr;
	if (name.Length() != 0)
	{
		int32 slash = Text::FindChar(name, '/');
		String<kMaxResourceNameLength> resource((slash >= 0) ? &name[slash + 1] : (const char *) name);
		resource[Text::GetResourceNameLength(resource)] = 0;
		previewImage->SetTexture(resource);
		texture = previewImage->GetTexture();
	}

	if (!texture)
	{
		// Replaces the earlier texture, so the hidden image does not go on using it.
		previewImage->SetTexture("Kz/missing");
		previewImage->Hide();
		messageText->Show();
		return;
	}

	previewImage->Show();
	messageText->Hide();

	// Fits in the preview square, keeping the aspect ratio and never enlarging.
	float textureWidth = (float) texture->GetTextureWidth();
	float textureHeight = (float) texture->GetTextureHeight();
	float w, h;
	// The longer side is limited and the other follows: 1024 by 512 becomes 256 by 128, while 100
	// by 200 stays as it is. The first branch never divides by zero, since its width exceeds its
	// height; the second tests for it.
	if (textureWidth > textureHeight)
	{
		w = Fmin(textureWidth, kPreviewSize);
		h = textureHeight / textureWidth * w;
	}
	else
	{
		h = Fmin(textureHeight, kPreviewSize);
		w = (textureHeight > 0.0F) ? textureWidth / textureHeight * h : 0.0F;
	}

	float width = GetElementWidth();
	// Centred in the square and rounded down to whole units: 256 by 128 lands at 538 - 128 = 410
	// and 180 - 64 = 116.
	previewImage->SetElementPosition(Point3D(std::floor(width - 142.0F - w * 0.5F), std::floor(180.0F - h * 0.5F), 0.0F));
	previewImage->SetElementSize(w, h);
	previewImage->Invalidate();

	// Rows of a 2D texture run from the bottom: the coordinates turn it upright.
	if (texture->GetTextureType() == '2D2D')
	{
		float *texcoord = previewImage->GetImageTexcoords();
		float top = texcoord[5];
		// The odd entries are the vertical coordinates. With a top of 1, a 0 becomes 1 and a 1
		// becomes 0.
		for (int32 a = 1; a < 8; a += 2)
		{
			texcoord[a] = top - texcoord[a];
		}
	}
}

// A new list brings a new selection, so the preview is refreshed after the base has filled it;
// without an image there is nothing to refresh.
void TexturePicker::BuildFileList(const char *path)
{
	FilePicker::BuildFileList(path);
	if (previewImage)
	{
		UpdatePreview();
	}
}

void TexturePicker::HandleElementTrigger(Element *element)
{
	if (element == GetListBox())
	{
		// Must come before the base's handling, which may close the picker on a double click.
		UpdatePreview();
	}

	FilePicker::HandleElementTrigger(element);
}
