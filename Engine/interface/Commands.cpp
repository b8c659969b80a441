#include "interface/PluginMgr.h"
#include "interface/DiagnosticWindows.h"
#include "interface/InterfaceMgr.h"
#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "core/File.h"
#include "core/StringTable.h"
#include "devices/InputMgr.h"
#include "devices/MessageMgr.h"
#include "devices/NetworkMgr.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Image.h"
#include "world/World.h"
#include "world/WorldMgr.h"

using namespace Kz;

namespace
{
	constexpr int32 kMaxControlNameLength = 127;
	constexpr int32 kMaxBindingLength = 255;
	constexpr int32 kMaxVariableLineLength = 292;

	// Long enough to tell a name that is too long from one that fits.
	constexpr int32 kMaxArgumentLength = 255;

	constexpr int32 kMaxShotPatternLength = 127;

	// Numbers the screenshots of one run whose pattern holds "#".
	int32 screenshotCounter = 0;

	// Console lines go to the console window when a host made one, else to the report handlers.
	void ConsoleLine(const char *text)
	{
		if (TheConsoleWindow)
		{
			TheConsoleWindow->AddText(text);
			return;
		}

		Engine::Report(text, 0);
	}

	// For lines that hold outside text (names, values), which the log must not read as markup.
	void ConsolePlainLine(const char *text)
	{
		if (TheConsoleWindow)
		{
			TheConsoleWindow->AddText(text);
			return;
		}

		Engine::Report(text, kReportPlainText);
	}

	void CommandError(const char *text)
	{
		Engine::Report(text, kReportError);
	}

	// The message followed by outside text, which is reported as plain text.
	void CommandError(const char *message, const char *argument)
	{
		String<0> text(message);
		text += argument;
		Engine::Report(text, kReportError | kReportPlainText);
	}

	void ConsoleString(Type a, Type b, const char *suffix = "")
	{
		String<0> text(InterfaceMgr::GetEngineString(StringID(a, b)));
		text += suffix;
		ConsolePlainLine(text);
	}

	// Reads the first token of the argument and returns the characters it took, or 0 with a message when
	// there is none or it does not fit: a name cut to fit would name something else.
	int32 ReadArgument(const char *text, char *argument, int32 max, const char *usage)
	{
		char token[kMaxArgumentLength + 2];
		int32 length = Text::ReadString(text, token, kMaxArgumentLength + 1);
		if (token[0] == 0)
		{
			CommandError(usage);
			return (0);
		}

		if (Text::GetTextLength(token) > max)
		{
			CommandError("Name too long: ", token);
			return (0);
		}

		Text::CopyText(token, argument, max);
		return (length);
	}

	// A name that becomes a path is checked before it reaches the resource manager.
	bool ReadResourceName(const char *text, char *name, const char *usage)
	{
		if (ReadArgument(text, name, kMaxResourceNameLength, usage) == 0)
		{
			return (false);
		}

		if (ResourceMgr::CheckResourceName(name) != kEngineOkay)
		{
			CommandError("Invalid name: ", name);
			return (false);
		}

		return (true);
	}

	void QuitCommand(const char *)
	{
		TheEngine->Quit();
	}

	void ToggleGraphicsFlag(uint32 flag)
	{
		if (TheGraphicsMgr)
		{
			TheGraphicsMgr->SetDiagnosticFlags(TheGraphicsMgr->GetDiagnosticFlags() ^ flag);
		}
	}

	void WireCommand(const char *)
	{
		ToggleGraphicsFlag(kDiagnosticWireframe);
	}

	void NormCommand(const char *)
	{
		ToggleGraphicsFlag(kDiagnosticNormals);
	}

	void TangCommand(const char *)
	{
		ToggleGraphicsFlag(kDiagnosticTangents);
	}

	void ShadCommand(const char *)
	{
		ToggleGraphicsFlag(kDiagnosticShadowVolumes);
	}

	void SbndCommand(const char *)
	{
		ToggleGraphicsFlag(kDiagnosticShadowRegions);
	}

	// The world's diagnostic drawing; nothing without a world.
	void ToggleWorldFlag(uint32 flag)
	{
		World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
		if (world)
		{
			world->SetDebugFlags(world->GetDebugFlags() ^ flag);
		}
	}

	void CollCommand(const char *)
	{
		ToggleWorldFlag(kWorldDebugCollisions);
	}

	void LrgnCommand(const char *)
	{
		ToggleWorldFlag(kWorldDebugRegions);
	}

	// The world captures the regions of its next frame.
	void SrgnCommand(const char *)
	{
		World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
		if (world)
		{
			world->DeleteCapturedRegions();
			world->SetDebugFlags(world->GetDebugFlags() | kWorldDebugCapturedRegions);
		}
	}

	void DoffCommand(const char *)
	{
		World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
		if (world)
		{
			world->SetDebugFlags(world->GetDebugFlags() & ~kWorldDebugCapturedRegions);
			world->DeleteCapturedRegions();
		}
	}

	void RateCommand(const char *)
	{
		FrameRateWindow::Open();
	}

	void MemCommand(const char *)
	{
		MemoryWindow::Open();
	}

	void StatCommand(const char *)
	{
		StatisticsWindow::Open();
	}

	void TaskCommand(const char *)
	{
		TaskWindow::Open();
	}

	void NetCommand(const char *)
	{
		NetworkWindow::Open();
	}

	void ExtCommand(const char *)
	{
		ExtensionsWindow::Open();
	}

	void AddTypeRecordLine(Type type, uint32 bytes)
	{
		String<63> line;
		line += (char) (type >> 16);
		line += (char) (type >> 8);
		line += (char) type;
		line += " [RGHT]";
		line += String<15>(bytes);
		ConsolePlainLine(line);
	}

	// Types are kept per catalog; a type's line sums the caches of the packs and of the folder.
	void RsrcCommand(const char *)
	{
		ConsoleLine("\n[+UND][#FFF]Resource type[RGHT]Cache size[-UND]");
		if (!TheResourceMgr)
		{
			return;
		}

		const ResourceCatalog *defaultCatalog = TheResourceMgr->GetDefaultCatalog();
		const ResourceTypeRecord *a = (defaultCatalog) ? defaultCatalog->GetFirstTypeRecord() : nullptr;
		const ResourceTypeRecord *b = TheResourceMgr->GetFolderCatalog()->GetFirstTypeRecord();
		while ((a) || (b))
		{
			Type type = ((a) && ((!b) || (a->GetKey() <= b->GetKey()))) ? a->GetKey() : b->GetKey();
			uint32 bytes = 0;
			if ((a) && (a->GetKey() == type))
			{
				bytes += a->GetCachedBytes();
				a = a->Next();
			}

			if ((b) && (b->GetKey() == type))
			{
				bytes += b->GetCachedBytes();
				b = b->Next();
			}

			AddTypeRecordLine(type, bytes);
		}
	}

	void HeapCommand(const char *)
	{
		ConsoleLine("\n[+UND][#FFF]Memory heap[RGHT]Bytes used[-UND]");
		for (Heap *heap = Heap::GetFirstHeap(); heap; heap = heap->GetNextHeap())
		{
			String<0> line(heap->GetHeapName());
			line += "[RGHT]";
			line += heap->GetBytesInUse();
			ConsoleLine(line);
		}
	}

	void DumpCommand(const char *)
	{
	}

	// The pattern up to its first "#", then the next screenshot number of at least four digits, then ".tga".
	String<0> MakeScreenshotName(const char *pattern)
	{
		int32 mark = Text::FindChar(pattern, '#');
		String<0> name;
		name.Set(pattern, (mark >= 0) ? mark : kMaxShotPatternLength);
		if (mark >= 0)
		{
			String<15> number(++screenshotCounter);
			for (int32 digits = number.Length(); digits < 4; digits++)
			{
				name += '0';
			}

			name += number;
		}

		name += ".tga";
		return (name);
	}

	// Screenshots of the whole display, rows from the bottom up, written to the working folder.
	void ShotCommand(const char *text)
	{
		char pattern[kMaxShotPatternLength + 1];
		if ((ReadArgument(text, pattern, kMaxShotPatternLength, "shot: a name pattern expected") == 0) || (!TheGraphicsMgr) || (!TheDisplayMgr))
		{
			return;
		}

		// The name becomes a path: it stays in the working folder.
		String<0> name = MakeScreenshotName(pattern);
		if (ResourceMgr::CheckResourceName(name) != kEngineOkay)
		{
			CommandError("Invalid name: ", name);
			return;
		}

		File file;
		if (file.Open(name, kFileCreate) == kEngineOkay)
		{
			TheGraphicsMgr->WriteScreenshot(&file, TheDisplayMgr->GetDisplayWidth(), TheDisplayMgr->GetDisplayHeight());
		}
	}

	void UndefCommand(const char *text)
	{
		if (text[0] != '$')
		{
			CommandError("undef: a variable name after \"$\" expected");
			return;
		}

		char identifier[kMaxArgumentLength + 1];
		Text::ReadIdentifier(text, identifier, kMaxArgumentLength);

		// The name is cut as the variable map stores names, so a long name finds its variable.
		String<kMaxVariableNameLength> name(&identifier[1]);
		Variable *variable = TheEngine->GetVariable(name);
		if (!variable)
		{
			CommandError("Undefined variable -- ", identifier);
			return;
		}

		if (variable->GetVariableFlags() & kVariablePermanent)
		{
			CommandError("Permanent variable not deleted -- ", identifier);
			return;
		}

		delete variable;
	}

	// The bindings of a device that is not attached now (a pad unplugged since the script was written, or the
	// shipped pad bindings on a machine without one) fall back to the keyboard's control of that name; one the
	// keyboard lacks waits for the device quietly. The input manager keeps them all for the bindings it writes.
	bool NamedDeviceAbsent(void)
	{
		const Variable *variable = (TheEngine) ? TheEngine->GetVariable("device") : nullptr;
		const char *name = (variable) ? variable->GetValue() : nullptr;
		return ((name) && (name[0] != 0) && (!TheInputMgr->FindDevice(name)));
	}

	// The device and control look-up is the input manager's; this checks the arguments and says why
	// nothing was bound.
	void BindCommand(const char *text)
	{
		char controlName[kMaxControlNameLength + 1];
		int32 length = ReadArgument(text, controlName, kMaxControlNameLength, "bind: a control name expected");
		if ((length == 0) || (!TheInputMgr))
		{
			return;
		}

		text += length;
		text += Text::GetWhitespaceLength(text);

		char binding[kMaxBindingLength + 2];
		Text::ReadString(text, binding, kMaxBindingLength + 1);
		if (Text::GetTextLength(binding) > kMaxBindingLength)
		{
			CommandError("bind: binding too long for ", controlName);
			return;
		}

		if ((!TheInputMgr->FindBindingControl(controlName)) && (!NamedDeviceAbsent()))
		{
			CommandError("No such control: ", controlName);
			return;
		}

		// A "%" text that names no action still clears the control, as a written script expects.
		if ((binding[0] == '%') && ((Text::GetTextLength(binding) != 5) || (!TheInputMgr->FindAction(Text::StringToType(&binding[1])))))
		{
			CommandError("No such action: ", binding);
		}

		TheInputMgr->BindControl(controlName, binding);
	}

	void UnbindCommand(const char *text)
	{
		char controlName[kMaxControlNameLength + 1];
		if ((ReadArgument(text, controlName, kMaxControlNameLength, "unbind: a control name expected") == 0) || (!TheInputMgr))
		{
			return;
		}

		if ((!TheInputMgr->FindBindingControl(controlName)) && (!NamedDeviceAbsent()))
		{
			CommandError("No such control: ", controlName);
			return;
		}

		TheInputMgr->UnbindControl(controlName);
	}

	void AddressCommand(const char *)
	{
		// The local address only exists while a game's network is open.
		if ((!TheMessageMgr) || (!TheMessageMgr->Multiplayer()) || (!TheNetworkMgr))
		{
			ConsoleString('CONS', 'NONT');
			return;
		}

		NetworkAddress address = {TheNetworkMgr->GetLocalAddress(), TheNetworkMgr->GetLocalPort()};
		char addressText[32];
		ConsoleString('CONS', 'ADDR', MessageMgr::AddressToString(address, true, addressText));
	}

	void ResolveComplete(DomainNameResolver *resolver, void *)
	{
		if (resolver->GetStatus() != kEngineOkay)
		{
			ConsoleString('CONS', 'RERR');
			return;
		}

		ConsoleString('CONS', 'RNAM', resolver->GetName());

		char addressText[32];
		ConsoleString('CONS', 'RADR', MessageMgr::AddressToString(resolver->GetAddress(), false, addressText));
	}

	void ResolveCommand(const char *text)
	{
		if ((!TheMessageMgr) || (!TheMessageMgr->Multiplayer()) || (!TheNetworkMgr))
		{
			ConsoleString('CONS', 'NONT');
			return;
		}

		char name[kMaxArgumentLength + 1];
		if (ReadArgument(text, name, kMaxArgumentLength, "resolve: a host name expected") == 0)
		{
			return;
		}

		ConsoleString('CONS', 'RSLV', name);
		DomainNameResolver *resolver = TheNetworkMgr->ResolveAddress(name);
		if (resolver)
		{
			resolver->SetCompletionProc(&ResolveComplete, nullptr);
		}
	}

	void SayCommand(const char *text)
	{
		while ((*text != 0) && (uint8(*text) <= 32))
		{
			text++;
		}

		if (*text == 0)
		{
			CommandError("Usage: say text");
			return;
		}

		if ((TheMessageMgr) && (!TheMessageMgr->SendChatMessage(text)))
		{
			CommandError("Chat is sent too often");
		}
	}

	void DisconnectCommand(const char *)
	{
		if (TheMessageMgr)
		{
			TheMessageMgr->DisconnectAll();
		}
	}

	void ExecuteScript(const char *text, ResourceCatalog *catalog, const char *usage)
	{
		char name[kMaxResourceNameLength + 1];
		if ((ReadResourceName(text, name, usage)) && (!TheEngine->ExecuteFile(name, catalog)))
		{
			CommandError("Script not found: ", name);
		}
	}

	void ExecCommand(const char *text)
	{
		ExecuteScript(text, nullptr, "exec: a script name expected");
	}

	void IexecCommand(const char *text)
	{
		ExecuteScript(text, ThePluginMgr->GetImportCatalog(), "iexec: a script name expected");
	}

	void CmdCommand(const char *)
	{
		ConsoleLine("\n[+UND][#FFF]Commands[-UND]");
		for (const Command *command = TheEngine->GetFirstCommand(); command; command = command->Next())
		{
			ConsolePlainLine(command->GetCommandName());
		}
	}

	void VarCommand(const char *)
	{
		ConsoleLine("\n[+UND][#FFF]Variables[-UND]");
		for (const Variable *variable = TheEngine->GetFirstVariable(); variable; variable = variable->Next())
		{
			String<kMaxVariableLineLength> line("$");
			line += variable->GetVariableName();
			line += " = \"";
			line += variable->GetValue();
			line += "\"";
			ConsolePlainLine(line);
		}
	}

	void LoadCommand(const char *text)
	{
		char name[kMaxResourceNameLength + 1];
		if ((!ReadResourceName(text, name, "load: a world name expected")) || (!TheApplication))
		{
			return;
		}

		EngineResult result = TheApplication->LoadWorld(name);
		if (result != kEngineOkay)
		{
			const char *message = Engine::GetResultMessage(result);
			CommandError((message) ? message : "World failed to load");
		}
	}

	void UnloadCommand(const char *)
	{
		if (TheApplication)
		{
			TheApplication->UnloadWorld();
		}
	}

	// In the order of registration: a name registered before (by the application, say) keeps its command.
	Command commandTable[] =
	{
		{"quit", &QuitCommand},
		{"wire", &WireCommand},
		{"norm", &NormCommand},
		{"tang", &TangCommand},
		{"shad", &ShadCommand},
		{"sbnd", &SbndCommand},
		{"coll", &CollCommand},
		{"lrgn", &LrgnCommand},
		{"srgn", &SrgnCommand},
		{"doff", &DoffCommand},
		{"rate", &RateCommand},
		{"mem", &MemCommand},
		{"stat", &StatCommand},
		{"task", &TaskCommand},
		{"net", &NetCommand},
		{"ext", &ExtCommand},
		{"rsrc", &RsrcCommand},
		{"heap", &HeapCommand},
		{"dump", &DumpCommand},
		{"shot", &ShotCommand},
		{"undef", &UndefCommand},
		{"bind", &BindCommand},
		{"unbind", &UnbindCommand},
		{"say", &SayCommand},
		{"address", &AddressCommand},
		{"resolve", &ResolveCommand},
		{"disconnect", &DisconnectCommand},
		{"exec", &ExecCommand},
		{"iexec", &IexecCommand},
		{"cmd", &CmdCommand},
		{"var", &VarCommand},
		{"load", &LoadCommand},
		{"unload", &UnloadCommand}
	};
}

void PluginMgr::AddCommands(void)
{
	if (!TheEngine)
	{
		return;
	}

	for (Command& command : commandTable)
	{
		TheEngine->AddCommand(&command);
	}
}

void PluginMgr::RemoveCommands(void)
{
	// Only the commands that were inserted are in a map; Detach leaves the others alone.
	for (Command& command : commandTable)
	{
		command.Detach();
	}
}
