#pragma once

#include "core/Manager.h"

namespace Kz
{
	enum : EngineResult
	{
		kInputInitFailed		= MakeResult('IN', 1)
	};

	enum
	{
		kInputMouseActive		= 1 << 0,
		kInputKeyboardActive	= 1 << 1
	};

	class InputMgr : public Manager<InputMgr>
	{
		private:

			uint32		inputMode;
			uint32		frameInputMode;

		public:

			InputMgr();
			~InputMgr();

			EngineResult Construct(void);
			void Destruct(void);

			uint32 GetInputMode(void) const
			{
				return (inputMode);
			}

			// The mode the window event routing reads: bit 0 the input manager owns the mouse,
			// bit 1 it owns the keyboard.
			uint32 GetFrameInputMode(void) const
			{
				return (frameInputMode);
			}

			void SetInputMode(uint32 mode);

			// Polls the devices; called only while the application is active.
			void InputTask(void);
	};

	KZ_DECLARE_MANAGER(InputMgr)

	KZ_EXPORT extern InputMgr *TheInputMgr;
}
