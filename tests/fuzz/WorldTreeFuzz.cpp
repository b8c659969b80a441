// libFuzzer target: a node tree (world or model file) read with the engine's and the game's kinds, made the
// tree of a world (under a root zone of its own unless its root is a zone), preprocessed, moved, updated and
// rendered from a camera in the root zone without a graphics manager for a few frames, then deleted.
#include "application/GameApplication.h"
#include "core/Engine.h"
#include "devices/MessageMgr.h"
#include "core/ResourceMgr.h"
#include "core/TimeMgr.h"
#include "world/Camera.h"
#include "world/World.h"
#include "world/WorldMgr.h"
#include "world/Zone.h"
#include "world/ZoneObject.h"

#include <cstdlib>
#include <vector>

using namespace Kz;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	setenv("SDL_AUDIODRIVER", "dummy", 0);
	setenv("KZ_NO_MESSAGEBOX", "1", 0);
	if ((Manager<Engine>::New() != kEngineOkay) || (Manager<ResourceMgr>::New() != kEngineOkay) || (Manager<TimeMgr>::New() != kEngineOkay)
		|| (Manager<MessageMgr>::New() != kEngineOkay) || (Manager<WorldMgr>::New() != kEngineOkay) || (!GameApplication::NewKindsOnly()))
	{
		abort();
	}

	return (0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8 *data, size_t size)
{
	if (size > 0x1000000)
	{
		return (0);
	}

	// An exact-size copy: the sanitizer sees every read past the end.
	std::vector<uint8> copy(data, data + size);
	Node *node = Node::UnpackTree(copy.data(), (uint32) size, 0);
	if (!node)
	{
		return (0);
	}

	Zone *root = nullptr;
	if (node->GetNodeType() == kNodeZone)
	{
		root = static_cast<Zone *>(node);
	}
	else
	{
		root = new InfiniteZone;
		ZoneObject *object = new InfiniteZoneObject;
		root->SetObject(object);
		object->Release();
		root->AppendSubnode(node);
	}

	FrustumCamera *camera = new FrustumCamera(2.0F, 0.75F);
	camera->SetNodePosition(Point3D(0.0F, -10.0F, 2.0F));
	camera->LookInDirection(Vector3D(0.0F, 1.0F, 0.0F));
	root->AppendSubnode(camera);

	World *world = new World(root);
	if (world->Preprocess() == kEngineOkay)
	{
		world->SetCamera(camera);
		for (int frame = 0; frame < 3; frame++)
		{
			world->Move();
			world->Update();
			world->BeginRendering();
			world->Render();
			world->EndRendering();
		}
	}

	delete world;
	return (0);
}
