/*
 * Ties five console commands to the game: saving and restoring by name, a benchmark camera run,
 * setting the state of a running story chapter, and a count of the world's controllers by type
 * written to a text file. Each command object is built with its static handler, and AddCommands
 * hands the objects to the engine, which must exist by then. The handlers for save, restore and
 * ctrlinfo pass their argument through ReadFileName before using it as a name, while bench and
 * story return quietly when the world or a manager they need is absent.
 */
#include "application/GameCommands.h"
#include "application/GameApplication.h"
#include "application/GameLinks.h"
#include "application/GameWorld.h"

#include "controllers/Controller.h"
#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "core/File.h"
#include "core/ResourceMgr.h"
#include "devices/MessageMgr.h"
#include "world/OrientedCamera.h"
#include "world/WorldMgr.h"

using namespace Kz;

namespace
{
	// Long enough to tell a name that is too long from one that fits.
	constexpr int32 kMaxArgumentLength = 255;

	// The command's argument as a name that may become a path: relative, inside its folder and at most max
	// characters; false, with a line in the log, for anything else.
	bool ReadFileName(const char *text, char *name, int32 max)
	{
		char token[kMaxArgumentLength + 2];
		// Reads one character more than the longest name measured, so an overlong argument still
		// fails the length test below instead of passing as a shortened name.
		Text::ReadString(text, token, kMaxArgumentLength + 1);
		if ((token[0] == 0) || (Text::GetTextLength(token) > max) || (ResourceMgr::CheckResourceName(token) != kEngineOkay))
		{
			Engine::Report("[#FF8]Invalid name", kReportError);
			return (false);
		}

		Text::CopyText(token, name, max);
		return (true);
	}

	struct ControllerCount
	{
		Type	type;
		int32	count;
	};
}

GameCommandSet::GameCommandSet() :
		saveCommand("save", &HandleSaveCommand),
		restoreCommand("restore", &HandleRestoreCommand),
		benchCommand("bench", &HandleBenchCommand),
		storyCommand("story", &HandleStoryCommand),
		ctrlinfoCommand("ctrlinfo", &HandleCtrlinfoCommand)
{
}

bool GameCommandSet::AddCommands(void)
{
	if (!TheEngine)
	{
		return (false);
	}

	// The console and the command line reach them all; a name someone took first stays theirs.
	bool added = TheEngine->AddCommand(&storyCommand);
	// Only the story command's result reaches the caller; a refusal of one of these four goes
	// unreported.
	TheEngine->AddCommand(&saveCommand);
	TheEngine->AddCommand(&restoreCommand);
	TheEngine->AddCommand(&benchCommand);
	TheEngine->AddCommand(&ctrlinfoCommand);
	return (added);
}

Command *GameCommandSet::GetCommand(int32 index)
{
	// The index must lie in 0 to kCommandCount - 1, as nothing checks it here. This order differs
	// from the order of registration.
	Command *command[kCommandCount] = {&saveCommand, &restoreCommand, &benchCommand, &storyCommand, &ctrlinfoCommand};
	return (command[index]);
}

void GameCommandSet::HandleSaveCommand(const char *text)
{
	char name[kMaxSaveNameLength + 1];
	if (ReadFileName(text, name, kMaxSaveNameLength))
	{
		TheGameApplication->GetPlayerLink()->SaveGame(name);
	}
}

void GameCommandSet::HandleRestoreCommand(const char *text)
{
	char name[kMaxSaveNameLength + 1];
	if (ReadFileName(text, name, kMaxSaveNameLength))
	{
		TheGameApplication->GetPlayerLink()->RestoreGame(name);
	}
}

void GameCommandSet::HandleBenchCommand(const char *)
{
	GameWorld *world = GameWorld::Get();
	if ((!world) || (!TheDisplayMgr))
	{
		return;
	}

	const Array<Marker *> *markers = world->GetLocatorList('bnch');
	if ((!markers) || (markers->GetElementCount() == 0))
	{
		return;
	}

	// The camera deletes itself when it has visited every marker.
	float aspect = (float) TheDisplayMgr->GetDisplayHeight() / (float) TheDisplayMgr->GetDisplayWidth();
	// The aspect ratio is height over width: a 1920 by 1080 display gives 0.5625.
	BenchmarkCamera *camera = new BenchmarkCamera(GameApplication::CalculateFocalLength(), aspect);
	if (camera)
	{
		camera->BeginBenchmark(world, (*markers)[0]);
	}
}

void GameCommandSet::HandleStoryCommand(const char *text)
{
	if ((text[0] == 0) || (!TheWorldMgr) || (!TheWorldMgr->GetWorld()) || (!TheMessageMgr) || (!TheMessageMgr->GetLocalPlayer()))
	{
		return;
	}

	StoryChapterLink *chapter = TheGameApplication->GetChapterLink();
	if (chapter->ChapterRunning())
	{
		chapter->SetStoryState(Text::StringToInteger(text));
	}
}

void GameCommandSet::HandleCtrlinfoCommand(const char *text)
{
	char name[kMaxResourceNameLength + 1];
	World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	// The 4 characters held back leave room for the ".txt" added below.
	if ((world) && (ReadFileName(text, name, kMaxResourceNameLength - 4)))
	{
		String<kMaxResourceNameLength> fileName(name);
		fileName += ".txt";
		WriteControllerInfo(world, fileName);
	}
}

bool GameCommandSet::WriteControllerInfo(const World *world, const char *fileName)
{
	Array<ControllerCount> countTable;
	const Node *root = world->GetRootNode();
	for (const Node *node = root; node; node = root->GetNextNode(node))
	{
		const Controller *controller = node->GetController();
		if (!controller)
		{
			continue;
		}

		Type type = controller->GetControllerType();
		int32 count = countTable.GetElementCount();
		int32 index = 0;
		// A linear search; ending with index equal to count means the type is new and gets an
		// entry at that index.
		while ((index < count) && (countTable[index].type != type))
		{
			index++;
		}

		if (index == count)
		{
			// Starts at 0 because the increment below also counts the first controller.
			ControllerCount entry = {type, 0};
			if (!countTable.SetElementCount(count + 1, &entry))
			{
				return (false);
			}
		}

		countTable[index].count++;
	}

	// Opened only after the count is complete, so a table that fails to grow leaves the file
	// untouched.
	File file;
	if (file.Open(fileName, kFileCreate) != kEngineOkay)
	{
		return (false);
	}

	for (int32 a = 0; a < countTable.GetElementCount(); a++)
	{
		char code[5];
		Type type = countTable[a].type;
		for (int32 b = 0; b < 4; b++)
		{
			// Takes the type's bytes from the highest down: for 'driv' the shifts 24, 16, 8 and 0
			// give d, r, i, v.
			code[b] = (char) (type >> (24 - b * 8));
		}

		code[4] = 0;
		String<0> line("\nController: ");
		line += code;
		line += "\tCount: ";
		line += countTable[a].count;
		if (file.Write(static_cast<const char *>(line), line.Length()) != kEngineOkay)
		{
			return (false);
		}
	}

	return (true);
}
