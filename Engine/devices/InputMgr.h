#pragma once

#include "core/Containers.h"
#include "core/Manager.h"
#include "core/Text.h"
#include "world/Link.h"
#include "world/Tree.h"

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

	enum
	{
		kActionNoBindingWrite	= 1 << 0,
		kActionPermanent		= 1 << 1
	};

	// Something the program does in answer to input, named by a type code; type 0 marks an action
	// made from command text, which bindings name by that text. Controls bound to an action read null
	// once it is destroyed.
	class Action : public ListElement<Action>, public LinkTarget
	{
		private:

			Type		actionType;
			uint32		actionFlags;

		protected:

			explicit Action(Type type)
			{
				actionType = type;
				actionFlags = 0;
			}

		public:

			Type GetActionType(void) const
			{
				return (actionType);
			}

			uint32 GetActionFlags(void) const
			{
				return (actionFlags);
			}

			void SetActionFlags(uint32 flags)
			{
				actionFlags = flags;
			}

			// The text by which a binding names an action without a type code.
			virtual const char *GetActionName(void) const
			{
				return ("");
			}
	};

	// One key, button or axis of a device. The controls of a device are the subnodes of its root
	// control, which has an empty name.
	class InputControl : public Tree<InputControl>
	{
		private:

			String<127>		controlName;
			Link			actionLink;

		public:

			explicit InputControl(const char *name = "") : controlName(name)
			{
			}

			const char *GetControlName(void) const
			{
				return (controlName);
			}

			Action *GetControlAction(void) const
			{
				return (static_cast<Action *>(actionLink.GetTarget()));
			}

			void SetControlAction(Action *action)
			{
				actionLink.SetTarget(action);
			}
	};

	class InputDevice : public ListElement<InputDevice>
	{
		private:

			Type			deviceType;
			InputControl	rootControl;
			String<255>		deviceName;

		public:

			InputDevice(Type type, const char *name);
			virtual ~InputDevice();

			Type GetDeviceType(void) const
			{
				return (deviceType);
			}

			const char *GetDeviceName(void) const
			{
				return (deviceName);
			}

			InputControl *GetRootControl(void)
			{
				return (&rootControl);
			}

			const InputControl *GetRootControl(void) const
			{
				return (&rootControl);
			}
	};

	class InputMgr : public Manager<InputMgr>
	{
		private:

			uint32		inputMode;
			uint32		frameInputMode;

		public:

			// The input devices in the order they were found; the manager owns them.
			List<InputDevice>	deviceList;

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
