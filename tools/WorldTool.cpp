// kzworld: builds worlds ("wld") and models ("mdl") from their readable sources (see WorldSource.h), one or
// more pairs a run: starting the engine and registering the game's kinds costs more than most models.
#include "ToolFile.h"
#include "WorldSource.h"
#include "application/GameApplication.h"
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "world/WorldMgr.h"

#include <cstdio>

namespace
{
	bool WriteWorld(const char *sourceName, const char *outputName)
	{
		KzTools::Bytes source;
		if (!KzTools::ReadFileBytes(sourceName, source))
		{
			fprintf(stderr, "%s: cannot be read\n", sourceName);
			return (false);
		}

		std::string error;
		if (!KzTools::MakeParentFolders(outputName))
		{
			error = "the output's folder cannot be made";
		}
		else if (KzTools::WriteWorldFile(std::string(source.begin(), source.end()), outputName, error))
		{
			return (true);
		}

		fprintf(stderr, "%s: %s\n", sourceName, error.c_str());
		return (false);
	}
}

int main(int argc, char **argv)
{
	const char *usage = "kzworld source.world|source.model output.wld|output.mdl";
	if ((argc < 3) || ((argc & 1) == 0))
	{
		// Told before the engine starts, which takes longer than the answer.
		fprintf(stderr, "usage: %s [source output ...]\n", usage);
		return (2);
	}

	// The world manager registers the engine's object and property kinds that the factories build, the game
	// its own controllers, properties and particle systems.
	if ((Kz::Manager<Kz::Engine>::New() != Kz::kEngineOkay) || (Kz::Manager<Kz::ResourceMgr>::New() != Kz::kEngineOkay) || (Kz::Manager<Kz::WorldMgr>::New() != Kz::kEngineOkay))
	{
		fprintf(stderr, "kzworld: the engine cannot start\n");
		return (1);
	}

	Kz::GameApplication *game = Kz::GameApplication::NewKindsOnly();
	int result = 1;
	if (game)
	{
		result = KzTools::RunPairTool(argc, argv, 1, usage, &WriteWorld);
	}
	else
	{
		fprintf(stderr, "kzworld: the game's kinds cannot be registered\n");
	}

	delete game;
	Kz::Manager<Kz::WorldMgr>::Delete();
	Kz::Manager<Kz::ResourceMgr>::Delete();
	Kz::Manager<Kz::Engine>::Delete();
	return (result);
}
