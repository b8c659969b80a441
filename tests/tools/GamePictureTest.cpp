#include "PngFile.h"
#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "core/JobMgr.h"
#include "core/ResourceMgr.h"
#include "core/TimeMgr.h"
#include "graphics/GraphicsMgr.h"
#include "platform/PlatformWindow.h"
#include "world/Animator.h"
#include "world/Camera.h"
#include "world/Model.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>

using namespace Kz;

// The game's worlds drawn by the engine's renderer at 1280 by 720, as a player first sees them: the city from
// the street, the bus from outside and from its cockpit, and the menu's backdrop. Each picture is written to
// "Screenshots/" below the build folder and must show drawn geometry: many colours, none of them filling the
// frame, and the colours of what the camera looks at where it stands.
namespace
{
	constexpr int32 kWidth = 1280;
	constexpr int32 kHeight = 720;

	struct Picture
	{
		std::vector<uint32>		pixels;			// top row first, red in the lowest byte

		uint32 At(int32 x, int32 y) const
		{
			return (pixels[size_t(y) * kWidth + size_t(x)]);
		}

		// Colours told apart at 5 bits a channel, and the share of the frame the commonest one covers.
		void Count(int32 top, int32 bottom, int32& colors, float& commonest) const
		{
			std::map<uint32, int32> count;
			for (int32 y = top; y < bottom; y++)
			{
				for (int32 x = 0; x < kWidth; x++)
				{
					count[At(x, y) & 0xF8F8F8]++;
				}
			}

			int32 most = 0;
			for (const auto& [color, n] : count)
			{
				most = (n > most) ? n : most;
			}

			colors = (int32) count.size();
			commonest = (float) most / (float) ((bottom - top) * kWidth);
		}

		// The mean of a square of pixels about the point, as red, green and blue from 0 to 255.
		ColorRGB Mean(int32 cx, int32 cy, int32 radius = 8) const
		{
			float sum[3] = {};
			int32 n = 0;
			for (int32 y = cy - radius; y <= cy + radius; y++)
			{
				for (int32 x = cx - radius; x <= cx + radius; x++)
				{
					uint32 p = At(x, y);
					for (int32 c = 0; c < 3; c++)
					{
						sum[c] += (float) ((p >> (c * 8)) & 0xFF);
					}

					n++;
				}
			}

			return (ColorRGB(sum[0] / (float) n, sum[1] / (float) n, sum[2] / (float) n));
		}

		bool Write(const std::string& path) const
		{
			KzTools::TextureImage image;
			image.Resize(kWidth, kHeight, 1, 1);
			for (int32 y = 0; y < kHeight; y++)
			{
				for (int32 x = 0; x < kWidth; x++)
				{
					image.At(0, 0, x, y) = At(x, y) | 0xFF000000;
				}
			}

			std::string error;
			return (KzTools::WritePngFile(path, image, error));
		}
	};

	class GamePictureTest : public testing::Test
	{
		protected:

			void SetUp(void) override
			{
				ASSERT_TRUE(std::filesystem::exists("Data/Game.pak")) << "run from the build folder";
				ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
				ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
				ASSERT_TRUE(Platform::InitializeVideo());
				ASSERT_TRUE(Platform::CreateMainWindow("Kz Engine", kWidth, kHeight));
				ASSERT_EQ(Manager<DisplayMgr>::New(), kEngineOkay);
				ASSERT_EQ(TheDisplayMgr->SetDisplayMode(kWidth, kHeight, 1, 0), kEngineOkay);
				ASSERT_EQ(Manager<WorldMgr>::New(), kEngineOkay);
				std::filesystem::create_directories("Screenshots");
			}

			void TearDown(void) override
			{
				if (TheWorldMgr)
				{
					TheWorldMgr->UnloadWorld();
				}

				Manager<WorldMgr>::Delete();
				Manager<DisplayMgr>::Delete();
				Platform::DestroyMainWindow();
				Platform::TerminateVideo();
				Manager<ResourceMgr>::Delete();
				Manager<Engine>::Delete();
			}

			// The shipped world as the game sets it up: once loaded, its sectors take their box zones out of the
			// tree, which would otherwise hold the camera and the models standing in them.
			static World *LoadGameWorld(const char *name)
			{
				if (TheWorldMgr->LoadWorld(name) != kEngineOkay)
				{
					return (nullptr);
				}

				World *world = TheWorldMgr->GetWorld();
				world->InitSectors();
				return (world);
			}

			// A camera of 60 degrees across in the world's root zone, at the point looking along the direction.
			static FrustumCamera *PlaceCamera(World *world, const Point3D& position, const Vector3D& direction)
			{
				FrustumCamera *camera = new FrustumCamera(1.7320508F, (float) kHeight / (float) kWidth);
				camera->SetNodePosition(position);
				camera->LookInDirection(Normalize(direction));
				world->GetRootNode()->AppendSubnode(camera);
				camera->Preprocess();
				world->SetCamera(camera);
				return (camera);
			}

			// The player's bus standing in the world with its rear axle at the point, heading along x: the model
			// drives toward its -x, from its body's front left lower corner 0.3 m above the street.
			static Model *PlaceBus(World *world, const Point3D& position)
			{
				Model *bus = Model::New("model/bus/playerBus");
				EXPECT_NE(bus, nullptr);
				if (bus)
				{
					Transform4D transform;
					transform.SetRotationAboutZ(K::pi);
					transform.SetTranslation(position + Vector3D(9.4F, 1.27F, 0.3F));
					bus->SetNodeTransform(transform);
					world->GetRootNode()->AppendSubnode(bus);
					bus->Preprocess();
				}

				return (bus);
			}

			// Two frames (the first lets the world settle and build its programs), read before the swap.
			static Picture Draw(void)
			{
				Picture picture;
				std::vector<uint32> rows(size_t(kWidth) * kHeight);
				for (int32 frame = 0; frame < 2; frame++)
				{
					TheWorldMgr->WorldTask();
					TheGraphicsMgr->BeginFrame();
					TheWorldMgr->RenderTask();
					if (frame == 1)
					{
						TheGraphicsMgr->ReadImageBuffer({0, 0, kWidth, kHeight}, rows.data(), kWidth, {0, 0});
					}

					TheGraphicsMgr->EndFrame();
				}

				// The buffer's rows run from the bottom of the display.
				picture.pixels.resize(rows.size());
				for (int32 y = 0; y < kHeight; y++)
				{
					std::copy_n(rows.begin() + ptrdiff_t(kHeight - 1 - y) * kWidth, kWidth, picture.pixels.begin() + ptrdiff_t(y) * kWidth);
				}

				return (picture);
			}

			static void CheckDrawn(const Picture& picture, const std::string& name)
			{
				EXPECT_TRUE(picture.Write("Screenshots/" + name + ".png")) << name;
				int32 colors = 0;
				float commonest = 0.0F;
				picture.Count(0, kHeight, colors, commonest);
				EXPECT_GE(colors, 24) << name << ": too few colours for a drawn world";
				EXPECT_LT(commonest, 0.6F) << name << ": one colour fills the frame";

				// Geometry lies below the horizon in every view: the lower half is varied too.
				picture.Count(kHeight / 2, kHeight, colors, commonest);
				EXPECT_GE(colors, 6) << name << ": the lower half is bare";
			}
	};
}

TEST_F(GamePictureTest, TheCityFromTheStreet)
{
	World *world = LoadGameWorld("world/m42World");
	ASSERT_NE(world, nullptr);

	// On the pavement of the street along y = 148, looking east down it.
	PlaceCamera(world, Point3D(20.0F, 140.0F, 1.7F), Vector3D(1.0F, 0.05F, -0.02F));
	Picture picture = Draw();
	CheckDrawn(picture, "city-street");

	// The road fills the bottom middle, the sky the top middle: grey below, blue above.
	ColorRGB road = picture.Mean(kWidth / 2, kHeight - 40);
	ColorRGB sky = picture.Mean(kWidth / 2, 40);
	EXPECT_NEAR(road.red, road.blue, 40.0F) << "the road is grey";
	EXPECT_GT(sky.blue, sky.red + 20.0F) << "the sky is blue";
}

TEST_F(GamePictureTest, TheBusFromOutsideAndFromItsCockpit)
{
	World *world = LoadGameWorld("world/m42World");
	ASSERT_NE(world, nullptr);
	Model *bus = PlaceBus(world, Point3D(150.0F, 144.5F, 0.0F));
	ASSERT_NE(bus, nullptr);

	// From the pavement in front of it and to its right, looking at its middle.
	PlaceCamera(world, Point3D(168.0F, 133.0F, 2.2F), Point3D(153.0F, 144.5F, 1.6F) - Point3D(168.0F, 133.0F, 2.2F));
	Picture outside = Draw();
	CheckDrawn(outside, "bus-outside");
	// Below its windows, the bus's red livery lies right of the middle.
	ColorRGB body = outside.Mean(kWidth / 2 + 60, kHeight / 2 + 60);
	EXPECT_GT(body.red, body.blue + 30.0F) << "the bus's paint fills the middle";

	// From the driver's eyes, looking down over the dashboard and the wheel through the windscreen.
	TheWorldMgr->WorldTask();
	const Node *eyes = bus->FindNode("cockpitCam");
	ASSERT_NE(eyes, nullptr);
	world->SetCamera(nullptr);
	PlaceCamera(world, eyes->GetWorldPosition(), Vector3D(1.0F, 0.15F, -0.3F));
	Picture cockpit = Draw();
	CheckDrawn(cockpit, "bus-cockpit");
}

TEST_F(GamePictureTest, TheMenuWorldThroughItsCamera)
{
	ASSERT_EQ(TheWorldMgr->LoadWorld("world/menu"), kEngineOkay);
	World *world = TheWorldMgr->GetWorld();
	FrustumCamera *camera = nullptr;
	for (Node *node = world->GetRootNode(); node; node = world->GetRootNode()->GetNextNode(node))
	{
		if ((node->GetNodeType() == kNodeCamera) && (node->GetNodeName()) && (std::string(node->GetNodeName()) == "MenuCamera"))
		{
			camera = static_cast<FrustumCamera *>(node);
		}
	}

	ASSERT_NE(camera, nullptr);
	world->SetCamera(camera);
	CheckDrawn(Draw(), "menu");
}

// People on the pavement ahead, each a skinned body posed by its own animation: the player mid-stride, a
// passer-by idle, a pedestrian paying. Their skins are made on the job workers before the frame is drawn.
TEST_F(GamePictureTest, PeopleStandOnThePavementInTheirPoses)
{
	ASSERT_EQ(Manager<TimeMgr>::New(), kEngineOkay);
	ASSERT_EQ(Manager<JobMgr>::New(), kEngineOkay);
	World *world = LoadGameWorld("world/m42World");
	ASSERT_NE(world, nullptr);
	PlaceCamera(world, Point3D(20.0F, 140.0F, 1.7F), Vector3D(1.0F, 0.0F, -0.12F));
	Picture street = Draw();

	struct Pose
	{
		const char	*model;
		const char	*animation;
		float		ms;
		float		y;
	};

	const Pose poses[] = {
		{"model/characters/player/model", "model/characters/player/walk", 240.0F, 141.2F},
		{"model/characters/npcA/model", "model/characters/npcA/idle", 500.0F, 140.0F},
		{"model/characters/general/Anna01/model", "model/characters/general/Anna01/pay", 400.0F, 138.8F}};

	for (const Pose& pose : poses)
	{
		Model *person = Model::New(pose.model);
		ASSERT_NE(person, nullptr) << pose.model;
		Matrix3D facing;
		facing.SetRotationAboutZ(3.1415927F);
		person->SetNodeTransform(Transform4D(facing, Point3D(26.0F, pose.y, 0.0F)));
		world->GetRootNode()->AppendSubnode(person);
		person->Preprocess();
		FrameAnimator *animator = new FrameAnimator(person, nullptr);
		animator->SetAnimation(pose.animation);
		ASSERT_TRUE(animator->GetAnimationHeader()) << pose.animation;
		animator->GetFrameInterpolator()->SetValue(pose.ms);
		person->SetRootAnimator(animator);
		person->Animate();
	}

	Picture people = Draw();
	CheckDrawn(people, "people");

	// Where they stand, about the middle of the frame, the picture is not the empty street's.
	int32 changed = 0;
	for (int32 y = kHeight / 4; y < kHeight * 3 / 4; y++)
	{
		for (int32 x = kWidth / 4; x < kWidth * 3 / 4; x++)
		{
			changed += ((people.At(x, y) & 0xF0F0F0) != (street.At(x, y) & 0xF0F0F0));
		}
	}

	EXPECT_GT(changed, kWidth * kHeight / 40) << "no one drawn";
	TheWorldMgr->UnloadWorld();
	Manager<JobMgr>::Delete();
	Manager<TimeMgr>::Delete();
}
