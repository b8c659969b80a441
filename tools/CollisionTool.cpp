// kzcoll [--data FOLDER/] WORLD NAME...: the static collision of a built world, written by the game itself. Run
// in the folder that holds Data/ (the build folder): it loads the world from the packs as the game does (or from
// the loose files below FOLDER, such as the data build's staging folder, so that it need not wait for the packs),
// starts the game's physics in it and runs the game's command "saveColl NAME" for each name, which writes
// Data/Game/game/NAME.col; then it starts the physics once for each file, as a game start reads it, to check
// that the file loads.
#include "ToolFile.h"
#include "application/GameApplication.h"
#include "vehicles/PhysicsMgr.h"

#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "world/WorldMgr.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace Kz;

namespace
{
	int Fail(const std::string& message)
	{
		fprintf(stderr, "kzcoll: %s\n", message.c_str());
		return (1);
	}

	int WriteCollision(const char *worldName, const std::vector<std::string>& names)
	{
		if (TheWorldMgr->LoadWorld(worldName) != kEngineOkay)
		{
			return (Fail(std::string("the world ") + worldName + " does not load"));
		}

		World *world = TheWorldMgr->GetWorld();
		std::error_code code;
		std::filesystem::create_directories("Data/Game/game", code);
		for (const std::string& name : names)
		{
			// An old file must not pass for one the command failed to write.
			std::filesystem::remove("Data/Game/game/" + name + ".col", code);
		}

		// No file to read yet: the physics runs without a static world while the command writes it.
		ThePhysicsMgr->Start(world, "");
		for (const std::string& name : names)
		{
			TheEngine->ExecuteCommand(("saveColl " + name).c_str());
		}

		ThePhysicsMgr->Stop();

		int result = 0;
		for (const std::string& name : names)
		{
			ThePhysicsMgr->Start(world, ("game/" + name).c_str());
			if (!ThePhysicsMgr->GetStaticBody())
			{
				result = Fail("Data/Game/game/" + name + ".col was not written, or does not load");
			}

			ThePhysicsMgr->Stop();
		}

		TheWorldMgr->UnloadWorld();
		return (result);
	}
}

int main(int argc, char **argv)
{
	int first = 1;
	if ((argc > 2) && (strcmp(argv[1], "--data") == 0))
	{
		size_t length = strlen(argv[2]);
		if ((length == 0) || (argv[2][length - 1] != '/'))
		{
			return (Fail("the data folder ends in a slash"));
		}

		ResourceMgr::SetDataFolder(argv[2]);
		first = 3;
	}

	if (argc < first + 2)
	{
		return (Fail("usage: kzcoll [--data FOLDER/] WORLD NAME... (run in the folder that holds Data/)"));
	}

	KzTools::PrepareToolHeap();
	const char *worldName = argv[first];
	std::vector<std::string> names(argv + first + 1, argv + argc);
	for (const std::string& name : names)
	{
		if ((ResourceMgr::CheckResourceName(name.c_str()) != kEngineOkay) || (name.size() + 19 > PhysicsMgr::kMaxCollisionPathLength))
		{
			return (Fail("the name " + name + " does not make a collision file path"));
		}
	}

	if ((Manager<Engine>::New() != kEngineOkay) || (Manager<ResourceMgr>::New() != kEngineOkay) || (Manager<WorldMgr>::New() != kEngineOkay))
	{
		return (Fail("the engine does not start"));
	}

	// The application registers the game's kinds, which the world's nodes may use, and makes the physics manager.
	GameApplication *application = GameApplication::New();
	int result = (application) ? WriteCollision(worldName, names) : Fail("the game does not start");

	delete application;
	Manager<WorldMgr>::Delete();
	Manager<ResourceMgr>::Delete();
	Manager<Engine>::Delete();
	return (result);
}
