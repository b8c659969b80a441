/*
 * Saves node trees as world files, loads them through the world manager and steps them with a
 * clock that moves only when Frame is called. StartWorlds must come first, as it sets up the data
 * folder, the time manager and the world manager that the other methods use. TearDown takes them
 * down in the opposite order and copes with a start that stopped halfway.
 */
#include "support/WorldFolderTest.h"
#include "support/WorldTrees.h"
#include "controllers/Controller.h"
#include "core/TimeMgr.h"
#include "world/Node.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <gtest/gtest.h>

#include <string>

using namespace Kz;

namespace
{
	uint64 fakeCounter = 0;

	uint64 FakeCounter(void)
	{
		return (fakeCounter);
	}
}

void KzTest::WorldFolderTest::StartWorlds(const char *name)
{
	ASSERT_NO_FATAL_FAILURE(StartData(name, {"."}));
	ASSERT_EQ(Manager<TimeMgr>::New(), kEngineOkay);
	fakeCounter = 0;
	// At 1000 counts per second one count is a millisecond, which lets Frame add its argument
	// unscaled.
	TheTimeMgr->SetCounterProc(&FakeCounter, 1000);
	ASSERT_EQ(WorldMgr::New(), kEngineOkay);
}

void KzTest::WorldFolderTest::StartWithWorld(const char *name, Node *root)
{
	ASSERT_NO_FATAL_FAILURE(StartWorlds(name));
	SaveWorld(root, name);
	world = LoadWorld(name);
	ASSERT_TRUE(world);
}

Node *KzTest::WorldFolderTest::Spawn(Node *node, Controller *controller, const Point3D& position)
{
	node->SetNodePosition(position);
	node->SetController(controller);
	world->GetRootNode()->AppendSubnode(node);
	node->Preprocess();
	world->GetRootNode()->Update();
	return (node);
}

Node *KzTest::WorldFolderTest::Find(const char *name) const
{
	return (FindNamedNode(world->GetRootNode(), name));
}

void KzTest::WorldFolderTest::SaveWorld(Node *root, const char *name)
{
	std::string path = std::string("Data/Test/") + name + ".wld";
	EXPECT_EQ(root->SaveTree(path.c_str(), 0), kEngineOkay);
	// The tree is gone even if saving failed, so pointers into it must not be used again; look
	// nodes up with Find after loading.
	delete root;
}

World *KzTest::WorldFolderTest::LoadWorld(const char *name)
{
	EXPECT_EQ(TheWorldMgr->LoadWorld(name), kEngineOkay) << name;
	return (TheWorldMgr->GetWorld());
}

void KzTest::WorldFolderTest::Frame(int milliseconds)
{
	// The counter moves before TimeTask reads it, so that WorldTask already runs with this frame's
	// time.
	fakeCounter += (uint64) milliseconds;
	TheTimeMgr->TimeTask();
	TheWorldMgr->WorldTask();
}

void KzTest::WorldFolderTest::TearDown(void)
{
	if (TheWorldMgr)
	{
		WorldMgr::Delete();
	}

	if (TheTimeMgr)
	{
		TheTimeMgr->SetCounterProc(nullptr, 0);
		Manager<TimeMgr>::Delete();
	}

	DataFolderTest::TearDown();
}
