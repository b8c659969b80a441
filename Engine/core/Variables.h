#pragma once

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Text.h"

namespace Kz
{
	class Variable;

	typedef void VariableProc(Variable *variable, void *cookie);
	typedef void CommandProc(const char *text);

	enum
	{
		kVariableNonpersistent	= 1 << 0,		// left out when the variables are written back
		kVariablePermanent		= 1 << 1		// "undef" does not delete it; every manager's variable has it
	};

	enum
	{
		kMaxVariableNameLength	= 31,
		kMaxVariableValueLength	= 255
	};

	// An engine variable: a name and a text value, driven by script text. The engine's variable map
	// owns it, ordered by caseless name.
	class Variable : public MapElement<Variable>, public MainMemory
	{
		private:

			String<kMaxVariableNameLength>		variableName;
			String<kMaxVariableValueLength>		variableValue;
			uint32								variableFlags;

			VariableProc						*variableProc;
			void								*variableCookie;

		public:

			typedef TextKey KeyType;

			explicit Variable(const char *name, uint32 flags = 0, VariableProc *proc = nullptr, void *cookie = nullptr);
			~Variable();

			KeyType GetKey(void) const
			{
				return (TextKey(variableName));
			}

			const char *GetVariableName(void) const
			{
				return (variableName);
			}

			const char *GetValue(void) const
			{
				return (variableValue);
			}

			uint32 GetVariableFlags(void) const
			{
				return (variableFlags);
			}

			void SetVariableFlags(uint32 flags)
			{
				variableFlags = flags;
			}

			// The callback runs after every change of the value, with the variable and the cookie.
			void SetVariableProc(VariableProc *proc, void *cookie)
			{
				variableProc = proc;
				variableCookie = cookie;
			}

			void SetValue(const char *value);
			void SetIntegerValue(int32 value);
			void SetFloatValue(float value);
	};

	// A named engine command. The name is not copied: its creator keeps the text alive. The command
	// belongs to its creator and leaves the engine's command map when destroyed.
	class Command : public MapElement<Command>
	{
		private:

			const char		*commandName;
			CommandProc		*commandProc;

		public:

			typedef TextKey KeyType;

			Command(const char *name, CommandProc *proc);
			~Command();

			KeyType GetKey(void) const
			{
				return (commandName);
			}

			const char *GetCommandName(void) const
			{
				return (commandName);
			}

			// Runs the callback with the rest of the command line.
			void Execute(const char *text)
			{
				(*commandProc)(text);
			}
	};
}
