#pragma once

#include "core/Manager.h"
#include "core/Containers.h"
#include "core/Heap.h"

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

	enum : EngineResult
	{
		kDisplayFailed			= MakeResult('DS', 1)
	};

	// One usable size of a display device.
	class DisplayMode : public ListElement<DisplayMode>, public MainMemory
	{
		private:

			int32		modeWidth;
			int32		modeHeight;
			int32		modeFrequency;

		public:

			DisplayMode(int32 width, int32 height, int32 frequency)
			{
				modeWidth = width;
				modeHeight = height;
				modeFrequency = frequency;
			}

			int32 GetWidth(void) const
			{
				return (modeWidth);
			}

			int32 GetHeight(void) const
			{
				return (modeHeight);
			}

			// In hertz; 0 leaves the choice to the driver.
			int32 GetFrequency(void) const
			{
				return (modeFrequency);
			}
	};

	class DisplayDevice : public ListElement<DisplayDevice>, public MainMemory
	{
		private:

			char				deviceName[32];
			List<DisplayMode>	modeList;

		public:

			explicit DisplayDevice(const char *name);

			const char *GetName(void) const
			{
				return (deviceName);
			}

			const List<DisplayMode> *GetModeList(void) const
			{
				return (&modeList);
			}

			// Keeps one mode per size: landscape, at least 640 by 480 and true colour, with the highest
			// frequency from 60 to 75 hertz, or 0 when the display lists none in that range.
			void AddMode(int32 width, int32 height, int32 bytesPerPixel, int32 refreshRate);

			// The first mode of that size, or null.
			const DisplayMode *FindMode(int32 width, int32 height) const;
	};

	// Owns the display mode and re-creates the graphics manager for each one.
	class DisplayMgr : public Manager<DisplayMgr>
	{
		private:

			List<DisplayDevice>			deviceList;
			DisplayDevice				*currentDevice;

			int32		displayWidth;
			int32		displayHeight;
			int32		displaySamples;
			uint32		displayFlags;

			List<DisplayEventHandler>	displayEventHandlerList;

			bool		fullscreenActive;
			bool		cursorVisible;
			void		*renderWindow;

			void EnumerateDevices(void);
			bool PrepareWindow(int32 width, int32 height, int32 samples, uint32 flags, const DisplayMode *mode);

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

			// The window the graphics manager renders to; null while no graphics manager exists.
			void *GetRenderWindow(void) const
			{
				return (renderWindow);
			}

			// The primary device comes first.
			const List<DisplayDevice> *GetDeviceList(void) const
			{
				return (&deviceList);
			}

			const DisplayDevice *GetCurrentDevice(void) const
			{
				return (currentDevice);
			}

			void InstallDisplayEventHandler(DisplayEventHandler *handler)
			{
				displayEventHandlerList.Append(handler);
			}

			// The window size that start-up opens for a windowed width by height on a screen whose free area is
			// screenWidth by screenHeight: the size itself when it fits, else the largest usual size that fits
			// and has no more pixels, else 640 by 480. A screen of unknown size (0) takes every size.
			static void FitWindowSize(int32 screenWidth, int32 screenHeight, int32 *width, int32 *height);

			// Re-creates the graphics manager for the mode and tells the display handlers (event 12).
			// A full-screen size that the current device does not list fails with nothing changed.
			EngineResult SetDisplayMode(int32 width, int32 height, int32 samples, uint32 flags);

			void ShowCursor(void);
			void HideCursor(void);
	};

	KZ_DECLARE_MANAGER(DisplayMgr)

	KZ_EXPORT extern DisplayMgr *TheDisplayMgr;
}
