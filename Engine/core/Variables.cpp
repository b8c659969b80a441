#include "core/Variables.h"
#include "core/Engine.h"
#include "core/File.h"
#include "core/ResourceTypes.h"
#include "devices/InputMgr.h"

using namespace Kz;

namespace
{
	// A command line holds any line the engine writes: a whole 255-character value in which every
	// character is escaped still fits.
	constexpr int32 kMaxCommandLength = 1023;
	constexpr int32 kMaxIdentifierLength = 255;

	// Nested script execution ("exec" inside a script) stops here instead of exhausting the stack.
	constexpr int32 kMaxScriptDepth = 16;

	// The path of a script in the folder "Data/"; false for a name that would leave the folder or not fit.
	bool GetScriptPath(const char *name, String<kMaxResourcePathLength>& path)
	{
		return ((TheResourceMgr) && (TheResourceMgr->GetFolderCatalog()->GetResourcePath(&ConfigResource::descriptor, name, path) == kEngineOkay));
	}

	// The player's settings and bindings are lost at the next start when their script is not written, so a
	// failure is reported in the log; the name is outside text.
	void ReportScriptWriteFailure(const char *name)
	{
		String<0> text("Script not written: ");
		text += name;
		Engine::Report(text, kReportLog | kReportError | kReportPlainText);
	}

	void WriteScript(const char *name, const String<0>& script)
	{
		String<kMaxResourcePathLength> path;
		if (!GetScriptPath(name, path))
		{
			ReportScriptWriteFailure(name);
			return;
		}

		File file;
		if ((file.Open(path, kFileCreate) != kEngineOkay) || (file.Write(static_cast<const char *>(script), script.Length()) != kEngineOkay))
		{
			ReportScriptWriteFailure(path);
		}
	}

	bool IsIdentifierText(const char *text)
	{
		char identifier[kMaxIdentifierLength + 1];
		int32 length = Text::ReadIdentifier(text, identifier, kMaxIdentifierLength);
		return (text[length] == 0);
	}
}

Variable::Variable(const char *name, uint32 flags, VariableProc *proc, void *cookie) : variableName(name)
{
	variableFlags = flags;
	variableProc = proc;
	variableCookie = cookie;
}

Variable::~Variable()
{
}

void Variable::SetValue(const char *value)
{
	variableValue = value;
	if (variableProc)
	{
		(*variableProc)(this, variableCookie);
	}
}

void Variable::SetIntegerValue(int32 value)
{
	SetValue(String<15>(value));
}

void Variable::SetFloatValue(float value)
{
	char text[64];
	Text::FloatToString(value, text, 63);
	SetValue(text);
}

Command::Command(const char *name, CommandProc *proc)
{
	commandName = name;
	commandProc = proc;
}

Command::~Command()
{
}

Variable *Engine::GetVariable(const char *name) const
{
	return (variableMap.Find(name));
}

bool Engine::AddCommand(Command *command)
{
	return (commandMap.Insert(command));
}

Variable *Engine::InitVariable(const char *name, const char *value, uint32 flags, VariableProc *proc, void *cookie)
{
	// The name is cut to what a variable stores before the look-up, so a long name finds its variable.
	String<kMaxVariableNameLength> variableName(name);
	Variable *variable = GetVariable(variableName);
	if (variable)
	{
		variable->SetVariableFlags(flags);
		if (proc)
		{
			variable->SetVariableProc(proc, cookie);
			(*proc)(variable, cookie);
		}

		return (variable);
	}

	// Inserted before the value is set, so the callback can already find the variable.
	variable = new Variable(variableName, flags, proc, cookie);
	variableMap.Insert(variable);
	variable->SetValue(value);
	return (variable);
}

void Engine::ExecuteText(const char *text)
{
	if (!text)
	{
		return;
	}

	// A script that runs itself again, directly or through a command, would never end.
	if (scriptDepth >= kMaxScriptDepth)
	{
		Report("[#FF8]Script nesting too deep", kReportError);
		return;
	}

	scriptDepth++;
	for (;;)
	{
		text += Text::GetWhitespaceLength(text);
		if (*text == 0)
		{
			break;
		}

		int32 end = Text::FindUnquotedChar(text, ';');
		if (end == 0)
		{
			text++;
			continue;
		}

		char command[kMaxCommandLength + 1];
		if (end < 0)
		{
			Text::CopyText(text, command, kMaxCommandLength);
			ExecuteCommand(command);
			break;
		}

		Text::CopyText(text, command, (end < kMaxCommandLength) ? end : kMaxCommandLength);
		ExecuteCommand(command);
		text += end + 1;
	}

	scriptDepth--;
}

void Engine::ExecuteCommand(const char *text)
{
	const char *commandText = text;
	char identifier[kMaxIdentifierLength + 1];
	text += Text::ReadIdentifier(text, identifier, kMaxIdentifierLength);
	text += Text::GetWhitespaceLength(text);

	if (identifier[0] != '$')
	{
		Command *command = commandMap.Find(identifier);
		if (command)
		{
			command->Execute(text);
			return;
		}

		if (deferUnknownCommands)
		{
			deferredCommands += commandText;
			deferredCommands += ";";
			return;
		}

		String<0> report("[#FF8]Unrecognized command: [#FFF]");
		report += identifier;
		Report(report, kReportError);
		return;
	}

	String<kMaxVariableNameLength> name(&identifier[1]);
	Variable *variable = GetVariable(name);

	if (*text == '=')
	{
		text++;
		text += Text::GetWhitespaceLength(text);

		char value[kMaxCommandLength + 1];
		Text::ReadString(text, value, kMaxCommandLength);
		if (!variable)
		{
			variable = new Variable(name);
			variableMap.Insert(variable);
		}

		variable->SetValue(value);
		return;
	}

	if (variable)
	{
		String<0> report(identifier);
		report += " = ";
		report += variable->GetValue();
		Report(report, 0);
	}
	else
	{
		String<0> report("Undefined variable -- ");
		report += identifier;
		Report(report, kReportError);
	}
}

void Engine::AppendScriptString(String<0>& script, const char *text)
{
	// Quotes and backslashes are escaped so that the text can neither end its string nor start a
	// command; line breaks are escaped so that every written line stays one line.
	for (; *text != 0; text++)
	{
		char c = *text;
		if ((c == '"') || (c == '\\'))
		{
			script += '\\';
		}
		else if (c == '\r')
		{
			script += "\\r";
			continue;
		}
		else if (c == '\n')
		{
			script += "\\n";
			continue;
		}

		script += c;
	}
}

String<0> Engine::BuildVariableScript(void) const
{
	String<0> script;
	for (const Variable *variable = variableMap.First(); variable; variable = variable->Next())
	{
		// A name that is no identifier could not be read back, and would be written raw.
		if ((variable->GetVariableFlags() & kVariableNonpersistent) || (!IsIdentifierText(variable->GetVariableName())))
		{
			continue;
		}

		script += '$';
		script += variable->GetVariableName();
		script += " = \"";
		AppendScriptString(script, variable->GetValue());
		script += "\";\r\n";
	}

	return (script);
}

String<0> Engine::BuildBindingScript(void) const
{
	String<0> script;
	if (!TheInputMgr)
	{
		return (script);
	}

	for (const InputDevice *device = TheInputMgr->deviceList.First(); device; device = device->Next())
	{
		script += "$device = \"";
		AppendScriptString(script, device->GetDeviceName());
		script += "\";\r\n";

		const InputControl *root = device->GetRootControl();
		for (const InputControl *control = root->GetNextNode(root); control; control = root->GetNextNode(control))
		{
			const Action *action = control->GetControlAction();
			if (!action)
			{
				continue;
			}

			Type type = action->GetActionType();
			if ((type != 0) && (action->GetActionFlags() & kActionNoBindingWrite))
			{
				continue;
			}

			script += "bind \"";
			AppendScriptString(script, control->GetControlName());
			script += "\" ";
			if (type == 0)
			{
				script += '"';
				AppendScriptString(script, action->GetActionName());
				script += "\";\r\n";
			}
			else
			{
				// A zero byte ends the code early rather than cut the script at it.
				script += '%';
				script += Text::TypeToString(type);
				script += ";\r\n";
			}
		}

		script += "\r\n";
	}

	// The bindings of devices that are not attached now stay as they were given, so that a start with the
	// device finds them again; each device gets a section of its own, in the order first bound.
	const List<AbsentBinding> *absentList = TheInputMgr->GetAbsentBindingList();
	for (const AbsentBinding *first = absentList->First(); first; first = first->Next())
	{
		const AbsentBinding *earlier = absentList->First();
		while ((earlier != first) && (!Text::CompareTextCaseless(earlier->deviceName, first->deviceName)))
		{
			earlier = earlier->Next();
		}

		if ((earlier != first) || (TheInputMgr->FindDevice(first->deviceName)))
		{
			continue;
		}

		script += "$device = \"";
		AppendScriptString(script, first->deviceName);
		script += "\";\r\n";
		for (const AbsentBinding *binding = first; binding; binding = binding->Next())
		{
			if (!Text::CompareTextCaseless(binding->deviceName, first->deviceName))
			{
				continue;
			}

			// An action's code is written as it is read; any other text as a quoted string, which binds as given.
			const char *text = binding->bindingText;
			const Action *action = ((text[0] == '%') && (Text::GetTextLength(text) == 5)) ? TheInputMgr->FindAction(Text::StringToType(&text[1])) : nullptr;
			if ((action) && (action->GetActionFlags() & kActionNoBindingWrite))
			{
				continue;
			}

			script += "bind \"";
			AppendScriptString(script, binding->controlName);
			script += "\" ";
			if (action)
			{
				script += '%';
				script += Text::TypeToString(action->GetActionType());
				script += ";\r\n";
			}
			else
			{
				script += '"';
				AppendScriptString(script, text);
				script += "\";\r\n";
			}
		}

		script += "\r\n";
	}

	script += "undef $device;\r\n";
	return (script);
}

bool Engine::ExecuteFile(const char *name, ResourceCatalog *catalog)
{
	// Without a catalog the scripts the engine wrote back into "Data/" come first, so that saved
	// settings are read again; then the packs and the "Data/" subfolders.
	ConfigResource *resource = nullptr;
	if ((!catalog) && (TheResourceMgr))
	{
		resource = ConfigResource::Get(name, 0, TheResourceMgr->GetFolderCatalog());
	}

	if (!resource)
	{
		resource = ConfigResource::Get(name, 0, catalog);
		if (!resource)
		{
			return (false);
		}
	}

	// The resource's text runs to the file's last byte: a script without a final line break keeps its
	// last character.
	ExecuteText(resource->GetText());
	resource->Release();
	return (true);
}

void Engine::WriteVariables(const char *name) const
{
	WriteScript(name, BuildVariableScript());
}

void Engine::WriteBindings(const char *name) const
{
	WriteScript(name, BuildBindingScript());
}

void Engine::WriteString(File *file, const char *text)
{
	String<0> escaped;
	AppendScriptString(escaped, text);
	*file << escaped;
}
