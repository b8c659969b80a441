#pragma once

#include "story/GameWindows.h"

namespace Kz
{
	class SubtitleInterface;

	extern SubtitleInterface *TheSubtitleInterface;

	// The message panel at the top left of the display: the visual scripts' messages appear in it, at most
	// the last six lines, and the oldest line goes every three seconds until the panel is empty. The time
	// runs on wall-clock time, so messages also leave while the game is paused. It stays below the engine's
	// menu bar while that shows.
	class SubtitleInterface : public GameInterface
	{
		public:

			enum : int32
			{
				kMaxLineCount	= 6,
				kLineTime		= 3000,
				kTextWidth		= 436,
				kLeft			= 6,
				kTop			= 4
			};

		private:

			TextElement		*messageText;

			// Milliseconds until the oldest line is dropped, and the lines of the oldest message whose time is up.
			int32			lineTimer;
			int32			expiredLines = 0;

			SubtitleInterface();

			bool HoldsText(void) const;

			// Makes the text begin at the character offset, or clears it when nothing follows.
			void CutText(int32 offset);

		public:

			~SubtitleInterface() override;

			// Makes the panel unless there is one.
			static void Create(void);

			// Appends a text below what the panel holds, in the text's initial format.
			void AddText(const char *text);

			TextElement *GetMessageText(void) const
			{
				return (messageText);
			}

			int32 GetLineTimer(void) const
			{
				return (lineTimer);
			}

			void InterfaceTask(void) override;
	};
}
