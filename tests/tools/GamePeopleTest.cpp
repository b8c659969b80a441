#include "support/WorldTrees.h"
#include "core/Engine.h"
#include "core/JobMgr.h"
#include "core/ResourceMgr.h"
#include "core/TimeMgr.h"
#include "geometry/MeshGeometry.h"
#include "graphics/Attribute.h"
#include "graphics/Material.h"
#include "world/Animator.h"
#include "world/Bone.h"
#include "world/Camera.h"
#include "world/Model.h"
#include "world/SkinController.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

using namespace Kz;

// The game's people as built: skinned bodies on the skeleton their animations are made for.
namespace
{
	const char *const kSkeleton[5] = {"hips", "leftLeg", "rightLeg", "leftArm", "rightArm"};

	uint64 peopleTestCounter = 0;

	uint64 PeopleTestCounter(void)
	{
		return (peopleTestCounter);
	}

	// The models whose sources the person generator makes, by resource name.
	std::vector<std::string> ListPeople(void)
	{
		std::vector<std::string> people;
		std::filesystem::path root = std::string(KZ_SOURCE_DIR) + "/Data-source/Game";
		for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
		{
			if (entry.path().extension() != ".model")
			{
				continue;
			}

			std::ifstream stream(entry.path());
			std::stringstream text;
			text << stream.rdbuf();
			if (text.str().find("generate person") != std::string::npos)
			{
				people.push_back(std::filesystem::relative(entry.path(), root).replace_extension().string());
			}
		}

		return (people);
	}

	MeshGeometry *FindBody(Model *model)
	{
		Node *node = KzTest::FindNamedNode(model, "Body");
		if ((!node) || (node->GetNodeType() != kNodeGeometry) || (static_cast<Geometry *>(node)->GetGeometryType() != kGeometryMesh))
		{
			return (nullptr);
		}

		return (static_cast<MeshGeometry *>(node));
	}

	// Built data is read from the build folder, where the tests run.
	class GamePeopleTest : public testing::Test
	{
		protected:

			void SetUp(void) override
			{
				ASSERT_TRUE(std::filesystem::exists("Data/Game.pak")) << "run from the build folder";
				ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
				ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
				ASSERT_EQ(Manager<WorldMgr>::New(), kEngineOkay);
				peopleTestCounter = 1000000;
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(&PeopleTestCounter, 1000000);
				ASSERT_EQ(Manager<TimeMgr>::New(), kEngineOkay);
				ASSERT_EQ(Manager<JobMgr>::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				Manager<JobMgr>::Delete();
				Manager<TimeMgr>::Delete();
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
				Manager<WorldMgr>::Delete();
				Manager<ResourceMgr>::Delete();
				Manager<Engine>::Delete();
			}
	};
}

TEST_F(GamePeopleTest, EveryPersonIsASkinnedBodyWhoseBonesLeadTheAnimatedNodes)
{
	std::vector<std::string> people = ListPeople();
	ASSERT_GE(people.size(), 40U);
	for (const std::string& name : people)
	{
		std::unique_ptr<Model> model(Model::New(name.c_str(), 0, 0));
		ASSERT_TRUE(model) << name;
		model->Preprocess();

		// The animations' five entries are the skeleton's bones, in their order.
		ASSERT_GE(model->GetAnimatedNodeCount(), 5) << name;
		for (int32 a = 0; a < 5; a++)
		{
			const Node *node = model->GetAnimatedNodeTable()[a];
			EXPECT_EQ(node->GetNodeType(), (Type) kNodeBone) << name << " " << a;
			EXPECT_STREQ(node->GetNodeName(), kSkeleton[a]) << name;
		}

		// One body on all five bones, drawn with its clothes and skin, moved by its skin controller.
		const MeshGeometry *body = FindBody(model.get());
		ASSERT_TRUE(body) << name;
		ASSERT_TRUE(body->GetController()) << name;
		EXPECT_EQ(body->GetController()->GetControllerType(), (Type) kControllerSkin) << name;
		const GeometryLevel *level = body->GetGeometryObject()->GetGeometryLevel(0);
		ASSERT_TRUE(level->GetSkinData()) << name;
		ASSERT_EQ(level->GetArrayDescriptor(kArrayBoneIndex)->elementCount, 5U) << name;
		for (int32 a = 0; a < 5; a++)
		{
			EXPECT_EQ(level->GetArray<uint16>(kArrayBoneIndex)[a], static_cast<const Bone *>(model->FindNode(kSkeleton[a]))->GetBoneIndex()) << name;
		}

		EXPECT_GE(body->GetMaterialCount(), 2) << name;

		// Only the player's own figure has a level for being looked out of.
		EXPECT_EQ(body->GetGeometryObject()->GetGeometryLevelCount(), (name == "model/characters/player/model") ? 2 : 1) << name;
	}
}

// The player's own figure's last level is its legs alone, below the hips, on the same skin; the distance never
// chooses it, the game forces it.
TEST_F(GamePeopleTest, ThePlayersLastLevelIsItsLegsAndOnlyTheGameChoosesIt)
{
	Model *model = Model::New("model/characters/player/model", 0, 0);
	ASSERT_TRUE(model);
	MeshGeometry *body = FindBody(model);
	ASSERT_TRUE(body);
	const GeometryObject *object = body->GetGeometryObject();
	ASSERT_EQ(object->GetGeometryLevelCount(), 2);
	for (int32 l = 0; l < 2; l++)
	{
		const GeometryLevel *level = object->GetGeometryLevel(l);
		ASSERT_TRUE(level->GetSkinData()) << l;
		float top = 0.0F;
		for (int32 v = 0; v < level->GetVertexCount(); v++)
		{
			top = std::max(top, level->GetArray<Point3D>(kArrayPosition)[v].z);
		}

		EXPECT_EQ(top > 1.01F, l == 0) << "level " << l << " reaches " << top;
	}

	InfiniteZone *root = KzTest::NewRootZone();
	root->AppendSubnode(model);
	FrustumCamera *camera = new FrustumCamera(2.0F, 0.75F);
	camera->SetNodePosition(Point3D(0.0F, -300.0F, 1.0F));
	root->AppendSubnode(camera);
	World world(root);
	ASSERT_EQ(world.Preprocess(), kEngineOkay);
	world.SetCamera(camera);
	world.Update();
	world.ProcessGeometry(body, camera);
	world.FinishWorldJobs();
	EXPECT_EQ(body->GetGeometryLevel(), 0) << "far away";

	body->SetMinGeometryLevel(1);
	world.ProcessGeometry(body, camera);
	world.FinishWorldJobs();
	EXPECT_EQ(body->GetGeometryLevel(), 1) << "forced";
}

TEST_F(GamePeopleTest, TheWalkSwingsThePlayersLegsInItsSkin)
{
	Model *model = Model::New("model/characters/player/model", 0, 0);
	ASSERT_TRUE(model);
	MeshGeometry *body = FindBody(model);
	ASSERT_TRUE(body);
	InfiniteZone *root = KzTest::NewRootZone();
	root->AppendSubnode(model);
	FrustumCamera *camera = new FrustumCamera(2.0F, 0.75F);
	camera->SetNodePosition(Point3D(0.0F, -10.0F, 1.0F));
	root->AppendSubnode(camera);
	World world(root);
	ASSERT_EQ(world.Preprocess(), kEngineOkay);
	world.SetCamera(camera);

	// A quarter into the walk's cycle (frame 6 of 24) the legs swing furthest: the left foot back, the right
	// forward, by the stride's angle atan(0.35) on one-metre legs; the hips rise a little and turn none.
	FrameAnimator *walk = new FrameAnimator(model, nullptr);
	walk->SetAnimation("model/characters/player/walk");
	ASSERT_TRUE(walk->GetAnimationHeader());
	walk->GetFrameInterpolator()->SetValue(240.0F);
	model->SetRootAnimator(walk);
	model->Animate();
	world.Update();
	world.ProcessGeometry(body, camera);
	world.FinishWorldJobs();

	const SkinController *skin = static_cast<const SkinController *>(body->GetController());
	const GeometryLevel *level = body->GetGeometryObject()->GetGeometryLevel(0);
	const Point3D *bind = level->GetArray<Point3D>(kArrayPosition);
	const Point3D *position = skin->GetPositionArray();
	ASSERT_TRUE(position);
	float swing = std::sin(std::atan(0.35F));
	int32 feet = 0;
	for (int32 v = 0; v < level->GetVertexCount(); v++)
	{
		if (bind[v].z < 0.01F)
		{
			float expected = (bind[v].y > 0.0F) ? -swing : swing;
			EXPECT_NEAR(position[v].x - bind[v].x, expected, 0.05F) << v;
			feet++;
		}
		else if (bind[v].z > 1.0F)
		{
			EXPECT_NEAR(position[v].x, bind[v].x, 0.2F) << v;
		}
	}

	EXPECT_EQ(feet, 8);
}

// The tutorial points its tutor out by his red jacket, and its first view shows the player's own figure from
// behind: the two never wear the same top.
TEST_F(GamePeopleTest, ThePlayersFigureIsNotDressedAsTheTutor)
{
	ColorRGBA top[2];
	const char *const names[2] = {"model/characters/player/model", "model/characters/jakob/model"};
	for (int32 a = 0; a < 2; a++)
	{
		std::unique_ptr<Model> model(Model::New(names[a], 0, 0));
		ASSERT_TRUE(model) << names[a];
		const MeshGeometry *body = FindBody(model.get());
		ASSERT_TRUE(body) << names[a];
		const MaterialObject *material = body->GetMaterialObject(0);
		ASSERT_TRUE(material) << names[a];
		const DiffuseAttribute *diffuse = static_cast<const DiffuseAttribute *>(material->FindAttribute(kAttributeDiffuse));
		ASSERT_TRUE(diffuse) << names[a];
		top[a] = diffuse->GetAttributeColor();
	}

	EXPECT_NE(top[0], top[1]);
}
