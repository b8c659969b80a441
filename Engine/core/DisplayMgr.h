#pragma once

#include "core/Manager.h"
#include "core/Containers.h"

namespace Kz
{
	enum
	{
		kDisplayFullscreen		= 1 << 0,
		kDisplaySync			= 1 << 1
	};

	typedef void DisplayEventProc(uint32 eventType, int32 value, void *cookie);

	class DisplayEventHandler : public ListElement<DisplayEventHandler>
	{
		private:

			DisplayEventProc	*handlerProc;
			void				*handlerCookie;

		public:

			DisplayEventHandler(DisplayEventProc *proc, void *cookie)
			{
				handlerProc = proc;
				handlerCookie = cookie;
			}

			void HandleEvent(uint32 eventType, int32 value)
			{
				(*handlerProc)(eventType, value, handlerCookie);
			}
	};

	// Owns the display mode and re-creates the graphics manager for each one.
	class DisplayMgr : public Manager<DisplayMgr>
	{
		private:

			int32		displayWidth;
			int32		displayHeight;
			int32		displaySamples;
			uint32		displayFlags;

			List<DisplayEventHandler>	displayEventHandlerList;

			bool		fullscreenActive;
			bool		cursorVisible;

		public:

			DisplayMgr();
			~DisplayMgr();

			EngineResult Construct(void);
			void Destruct(void);

			int32 GetDisplayWidth(void) const
			{
				return (displayWidth);
			}

			int32 GetDisplayHeight(void) const
			{
				return (displayHeight);
			}

			int32 GetDisplaySamples(void) const
			{
				return (displaySamples);
			}

			uint32 GetDisplayFlags(void) const
			{
				return (displayFlags);
			}

			void InstallDisplayEventHandler(DisplayEventHandler *handler)
			{
				displayEventHandlerList.Append(handler);
			}

			EngineResult SetDisplayMode(int32 width, int32 height, int32 samples, uint32 flags);

			void ShowCursor(void);
			void HideCursor(void);
	};

	KZ_DECLARE_MANAGER(DisplayMgr)

	KZ_EXPORT extern DisplayMgr *TheDisplayMgr;
}
