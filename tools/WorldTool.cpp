// kzworld: builds a world ("wld") or model ("mdl") file from its readable source (see WorldSource.h).
#include "ToolFile.h"
#include "WorldSource.h"
#include "application/GameApplication.h"
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "world/WorldMgr.h"

#include <cstdio>

int main(int argc, char **argv)
{
	if (argc != 3)
	{
		fprintf(stderr, "usage: kzworld source.world|source.model output.wld|output.mdl\n");
		return (2);
	}

	KzTools::Bytes source;
	if (!KzTools::ReadFileBytes(argv[1], source))
	{
		fprintf(stderr, "%s: cannot be read\n", argv[1]);
		return (1);
	}

	// The world manager registers the engine's object and property kinds that the factories build, the game
	// its own controllers, properties and particle systems.
	if ((Kz::Manager<Kz::Engine>::New() != Kz::kEngineOkay) || (Kz::Manager<Kz::ResourceMgr>::New() != Kz::kEngineOkay) || (Kz::Manager<Kz::WorldMgr>::New() != Kz::kEngineOkay))
	{
		fprintf(stderr, "kzworld: the engine cannot start\n");
		return (1);
	}

	Kz::GameApplication *game = Kz::GameApplication::NewKindsOnly();
	std::string error;
	bool written = (game) && (KzTools::WriteWorldFile(std::string(source.begin(), source.end()), argv[2], error));
	if (!game)
	{
		error = "the game's kinds cannot be registered";
	}

	delete game;
	Kz::Manager<Kz::WorldMgr>::Delete();
	Kz::Manager<Kz::ResourceMgr>::Delete();
	Kz::Manager<Kz::Engine>::Delete();
	if (!written)
	{
		fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
		return (1);
	}

	return (0);
}
