#pragma once

#include "core/ResourceMgr.h"
#include "interface/Window.h"

namespace Kz
{
	class BorderElement;
	class EditableTextElement;
	class IconButtonElement;
	class ImageElement;
	class ListBoxElement;
	class PopupMenuElement;
	class PushButtonElement;
	class TextElement;

	// A push button in "font/Heading" at a place in a window, or null without a text.
	PushButtonElement *NewHeadingButton(Window *window, const char *text, float x, float y);

	// A window with up to three push buttons along its bottom edge. A press of one finishes it: the result
	// tells which, the completion procedure is called, and the dialog deletes itself.
	class Dialog : public Window, public CompletionNotifier<Dialog>
	{
		public:

			enum : int32
			{
				kDialogOkay,
				kDialogCancel,
				kDialogThird
			};

		private:

			int32					dialogResult;

			// Subelements of the window; the cancel and third buttons are null when their text was not given.
			PushButtonElement		*okayButton;
			PushButtonElement		*cancelButton;
			PushButtonElement		*thirdButton;

		public:

			Dialog(float width, float height, const char *title, const char *okayText, const char *cancelText = nullptr, const char *thirdText = nullptr);

			int32 GetDialogResult(void) const
			{
				return (dialogResult);
			}

			PushButtonElement *GetOkayButton(void) const
			{
				return (okayButton);
			}

			PushButtonElement *GetCancelButton(void) const
			{
				return (cancelButton);
			}

			PushButtonElement *GetThirdButton(void) const
			{
				return (thirdButton);
			}

			// Enter presses OK; Escape presses Cancel, or OK when there is no Cancel.
			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
			void HandleElementTrigger(Element *element) override;
	};

	// Bits of a file picker's flags.
	enum : uint32
	{
		kFilePickerFileNameBox		= 1 << 0,		// a box for typing the name, possibly of a new file
		kFilePickerTopFolderFile	= 1 << 1		// a file may be chosen in the top folder
	};

	// Browses a folder tree and returns a file or resource name. The tree is the one below a disk folder, or
	// the folders of a resource catalog; the picker never leaves the folder it was opened on, and every name
	// it returns is a valid resource name below it. OK calls the completion procedure and then deletes the
	// picker; Cancel only deletes it.
	class FilePicker : public Window, public CompletionNotifier<FilePicker>
	{
		public:

			enum : int32
			{
				kMaxFileNameLength = 127,
				kMaxTypeAheadLength = 127
			};

		private:

			uint32					pickerIdentifier;
			uint32					pickerFlags;

			ResourceCatalog				*pickerCatalog;
			const ResourceDescriptor	*resourceDescriptor;
			int32						rootLength;

			// The folder the picker was opened on, without a closing "/", and its component count.
			String<kMaxFileNameLength>	rootFolder;
			int32						rootComponentCount;

			ListBoxElement			*listBox;
			PopupMenuElement		*pathPopup;
			IconButtonElement		*upButton;
			EditableTextElement		*fileNameBox;
			PushButtonElement		*okayButton;
			PushButtonElement		*cancelButton;

			// The folder shown, and the components of it that the path popup offers.
			String<kMaxFileNameLength>	currentPath;
			int32					pathDepth;
			int32					folderCount;
			int32					lastClickedItem;
			bool					typingAhead;

			int32					typeAheadTime;
			int32					typeAheadLength;
			char					typeAheadBuffer[kMaxTypeAheadLength + 1];

			const char				*okayText;
			const char				*openText;

			void Construct(const char *path);

			// The path when it lies in the picker's folder, else that folder.
			String<kMaxFileNameLength> ConfinePath(const char *path) const;

			bool FolderSelected(void) const;
			void GoUp(void);
			void TypeAhead(int32 key);
			void RememberDirectory(void);

		public:

			// Over the disk folder at the path, relative to the working folder.
			FilePicker(const char *title, const char *path, uint32 flags = 0, float extraWidth = 0.0F, float extraHeight = 0.0F);

			// Over a catalog's resources of one type, starting in the folder where the last picker of the
			// identifier completed, else in the subfolder. Neither the catalog nor the descriptor is owned.
			FilePicker(uint32 identifier, const char *title, ResourceCatalog *catalog, const ResourceDescriptor *descriptor, const char *subfolder, uint32 flags = 0, float extraWidth = 0.0F, float extraHeight = 0.0F);

			ListBoxElement *GetListBox(void) const
			{
				return (listBox);
			}

			PopupMenuElement *GetPathPopup(void) const
			{
				return (pathPopup);
			}

			IconButtonElement *GetUpButton(void) const
			{
				return (upButton);
			}

			EditableTextElement *GetFileNameBox(void) const
			{
				return (fileNameBox);
			}

			PushButtonElement *GetOkayButton(void) const
			{
				return (okayButton);
			}

			PushButtonElement *GetCancelButton(void) const
			{
				return (cancelButton);
			}

			int32 GetPathDepth(void) const
			{
				return (pathDepth);
			}

			int32 GetFolderCount(void) const
			{
				return (folderCount);
			}

			// The folder shown now.
			const char *GetCurrentPath(void) const
			{
				return (currentPath);
			}

			// Lists a folder: its subfolders first, then its files (of the resource type with a catalog).
			virtual void BuildFileList(const char *path);

			// The chosen file below the catalog's root (below the working folder without a catalog), at most
			// 127 characters; empty while a folder or nothing is chosen, and for a typed name that is not a
			// valid resource name.
			String<kMaxFileNameLength> GetFileName(void) const;

			// The file name without its top folder and, unless the type keeps them, without its extension.
			String<kMaxResourceNameLength> GetResourceName(void) const;

			// Nothing without a file-name box.
			void SetFileName(const char *name);

			static bool FileNameKeyFilter(uint32 code);

			void InterfaceTask(void) override;
			bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers) override;
			void HandleElementTrigger(Element *element) override;
	};

	// A file picker with a preview of the chosen texture beside the list.
	class TexturePicker : public FilePicker
	{
		private:

			BorderElement		*previewBorder = nullptr;
			ImageElement		*previewImage = nullptr;
			TextElement			*messageText = nullptr;

			void ConstructPreview(void);
			void UpdatePreview(void);

		public:

			TexturePicker(const char *title, const char *path, uint32 flags = 0);
			TexturePicker(uint32 identifier, const char *title, ResourceCatalog *catalog, const ResourceDescriptor *descriptor, const char *subfolder, uint32 flags = 0);

			ImageElement *GetPreviewImage(void) const
			{
				return (previewImage);
			}

			TextElement *GetMessageText(void) const
			{
				return (messageText);
			}

			void BuildFileList(const char *path) override;
			void HandleElementTrigger(Element *element) override;
	};
}
