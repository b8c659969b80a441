#include "application/GameCameras.h"
#include "application/GameWorld.h"

#include "controllers/Controller.h"
#include "core/TimeMgr.h"
#include "devices/InputMgr.h"
#include "geometry/PrimitiveGeometry.h"
#include "platform/PlatformWindow.h"
#include "support/WorldFolderTest.h"
#include "support/WorldTrees.h"
#include "world/WorldMgr.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Kz;

namespace
{
	constexpr float kPi = 3.14159265F;

	// The player's walking figure as the cameras see it: a 'driv' controller with view angles.
	class Walker final : public Controller
	{
		public:

			float	azimuth = 0.0F;
			float	altitude = 0.0F;

			Walker() : Controller('driv')
			{
			}
	};

	// A game world that knows the test's walker and how fast the local vehicle drives.
	class CameraWorld final : public GameWorld
	{
		public:

			float	vehicleSpeed = 0.0F;

			using GameWorld::GameWorld;

			bool GetCharacterViewAngles(const Controller *controller, float *azimuth, float *altitude) const override
			{
				if (controller->GetControllerType() != 'driv')
				{
					return (false);
				}

				*azimuth = static_cast<const Walker *>(controller)->azimuth;
				*altitude = static_cast<const Walker *>(controller)->altitude;
				return (true);
			}

			float GetLocalVehicleSpeed(void) const override
			{
				return (vehicleSpeed);
			}

			// The local player's vehicle as a box, when the test gives it one.
			bool		vehicleShown = false;
			Transform4D	vehicleBox;
			Vector3D	vehicleSize;

			bool GetLocalVehicleBox(Transform4D *transform, Vector3D *size) const override
			{
				*transform = vehicleBox;
				*size = vehicleSize;
				return (vehicleShown);
			}
	};

	// The camera stands at the position and its axes are right, up and view of the two angles.
	void ExpectFrame(const Camera *camera, const Point3D& position, float azimuth, float altitude, const char *label)
	{
		const Transform4D& t = camera->GetWorldTransform();
		Vector3D view(std::cos(azimuth) * std::cos(altitude), std::sin(azimuth) * std::cos(altitude), std::sin(altitude));
		Vector3D right(std::sin(azimuth), -std::cos(azimuth), 0.0F);
		Vector3D up = Cross(view, right);
		const Vector3D expected[3] = {right, up, view};
		for (int axis = 0; axis < 3; axis++)
		{
			EXPECT_NEAR(t[axis].x, expected[axis].x, 1.0e-4F) << label << " axis " << axis;
			EXPECT_NEAR(t[axis].y, expected[axis].y, 1.0e-4F) << label << " axis " << axis;
			EXPECT_NEAR(t[axis].z, expected[axis].z, 1.0e-4F) << label << " axis " << axis;
		}

		Point3D p = t.GetTranslation();
		EXPECT_NEAR(p.x, position.x, 1.0e-3F) << label;
		EXPECT_NEAR(p.y, position.y, 1.0e-3F) << label;
		EXPECT_NEAR(p.z, position.z, 1.0e-3F) << label;
	}

	Vector3D View(float azimuth, float altitude)
	{
		return (Vector3D(std::cos(azimuth) * std::cos(altitude), std::sin(azimuth) * std::cos(altitude), std::sin(altitude)));
	}

	// Puts the node at the place, turned by the angles about x and z.
	void Pose(Node *node, const Point3D& position, float pitch, float heading)
	{
		Transform4D transform;
		transform.SetEulerAngles(pitch, 0.0F, heading);
		transform.SetTranslation(position);
		node->SetNodeTransform(transform);
		node->Invalidate();
	}

	Node *Named(Node *super, const char *name, const Point3D& position, float heading = 0.0F)
	{
		Node *node = new Node;
		node->SetNodeName(name);
		Pose(node, position, 0.0F, heading);
		super->AppendSubnode(node);
		return (node);
	}

	// A wall across x = -104 to -103, far off in the west: something for the cameras to back into.
	Node *BuildStreet(void)
	{
		InfiniteZone *root = KzTest::NewRootZone();
		root->AppendSubnode(KzTest::Placed(new BoxGeometry(Vector3D(1.0F, 40.0F, 20.0F)), Point3D(-104.0F, -20.0F, 0.0F)));
		return (root);
	}

	class GameCamerasTest : public KzTest::WorldFolderTest
	{
		protected:

			CameraWorld		*game = nullptr;
			Walker			*walker = nullptr;
			Node			*walkerNode = nullptr;

			// A bus with a cockpit, two chassis cameras and the mirrors, as the vehicle models name them.
			Node			*bus = nullptr;

			static World *ConstructCameraWorld(const char *name, void *)
			{
				return (new CameraWorld(name));
			}

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(StartWorlds("cameras"));
				TheWorldMgr->SetWorldConstructor(&ConstructCameraWorld);
				SaveWorld(BuildStreet(), "street");
				world = LoadWorld("street");
				ASSERT_NE(world, nullptr);
				game = static_cast<CameraWorld *>(world);

				walker = new Walker;
				walkerNode = Spawn(new Node, walker, Point3D(0.0F, 0.0F, 0.0F));

				bus = new Node;
				Named(bus, "cockpitCam", Point3D(4.0F, 0.5F, 2.2F));
				Named(bus, "chassisCam0", Point3D(-6.0F, 0.0F, 3.0F));
				Named(bus, "chassisCam1", Point3D(2.0F, -3.0F, 1.0F), kPi / 2.0F);
				Named(bus, "leftMirror", Point3D(5.0F, 1.4F, 2.0F), 3.0F);
				Spawn(bus, nullptr, Point3D(20.0F, 0.0F, 0.0F));

				ASSERT_TRUE(Platform::InitializeVideo());
				ASSERT_EQ(Manager<InputMgr>::New(), kEngineOkay);
				TheInputMgr->SetMouseSensitivity(50);
			}

			void TearDown(void) override
			{
				Manager<InputMgr>::Delete();
				KzTest::WorldFolderTest::TearDown();
			}

			void Mouse(float x, float y, float z = 0.0F)
			{
				TheInputMgr->mouseDelta.Set(x, y, z);
			}

			Node *BusNode(const char *name) const
			{
				return (Node::FindSubnodeByName(bus, name));
			}

			void PoseBus(const Point3D& position, float pitch, float heading)
			{
				Pose(bus, position, pitch, heading);
				Frame();
			}
	};
}

TEST_F(GameCamerasTest, WalkingViewsFollowTheFiguresEyesAndStandBehindIt)
{
	game->SetCameraTarget(walkerNode);
	FirstPersonCamera *first = game->GetFirstPersonCamera();
	ThirdPersonCamera *third = game->GetThirdPersonCamera();

	struct WalkCase { Point3D position; float azimuth, altitude; };
	const WalkCase walk[] = {{{0.0F, 0.0F, 0.0F}, 0.0F, 0.0F}, {{3.0F, -2.0F, 1.0F}, 2.0F, 0.4F}, {{-1.0F, 5.0F, 0.0F}, -2.5F, -1.2F}};
	for (const WalkCase& c : walk)
	{
		Pose(walkerNode, c.position, 0.0F, 0.0F);
		walker->azimuth = c.azimuth;
		walker->altitude = c.altitude;
		game->SelectFirstPersonCamera();
		Frame();
		ExpectFrame(first, c.position + Vector3D(0.0F, 0.0F, 1.7F), c.azimuth, c.altitude, "first person");

		game->SetCameraTarget(walkerNode);
		game->SelectThirdPersonCamera();
		Frame();
		Point3D pivot = c.position + Vector3D(0.0F, 0.0F, 1.5F);
		ExpectFrame(third, pivot - View(c.azimuth, c.altitude) * 4.0F, c.azimuth, c.altitude, "third person");
		game->SetCameraTarget(walkerNode);
	}

	// Backed up against the wall 0.5 m behind the figure's back, the view stays off it by the camera's radius.
	Pose(walkerNode, Point3D(-101.5F, 0.0F, 0.0F), 0.0F, 0.0F);
	walker->azimuth = 0.0F;
	walker->altitude = 0.0F;
	game->SelectThirdPersonCamera();
	Frame();
	EXPECT_NEAR(third->GetWorldPosition().x, -102.7F, 1.0e-3F);
	EXPECT_NEAR(third->GetWorldPosition().z, 1.5F, 1.0e-3F);

	// A node without a walking figure's controller gives the first-person view nothing to look with.
	Node *post = Named(game->GetRootNode(), "post", Point3D(9.0F, 9.0F, 0.0F));
	post->Preprocess();
	game->SetCameraTarget(post);
	game->SelectFirstPersonCamera();
	Point3D before = first->GetWorldPosition();
	Frame();
	EXPECT_EQ(first->GetWorldPosition(), before);
}

// Beside the player's bus (a box 12 by 2.5 by 3, its side at y = 0 along x from 20 to 32, turned half a turn so
// that it runs the other way), neither walking view ever stands within 0.3 of it: the eyes of a figure pressed
// against its side step back out, and the view over the shoulder of a figure with its back to the bus stops
// short of it. Away from the bus both views are as they always are.
TEST_F(GameCamerasTest, WalkingViewsKeepOutOfThePlayersVehicle)
{
	game->vehicleShown = true;
	game->vehicleBox.Set(Vector3D(-1.0F, 0.0F, 0.0F), Vector3D(0.0F, -1.0F, 0.0F), Vector3D(0.0F, 0.0F, 1.0F), Point3D(32.0F, 0.0F, 0.0F));
	game->vehicleSize.Set(12.0F, 2.5F, 3.0F);
	FirstPersonCamera *first = game->GetFirstPersonCamera();
	ThirdPersonCamera *third = game->GetThirdPersonCamera();

	struct ViewCase { float y, azimuth; Point3D firstPosition, thirdPosition; };
	const ViewCase views[] =
	{
		// Pressed against the side, looking in: the eyes 0.3 out. The view over the shoulder stands behind.
		{0.15F, -kPi / 2.0F, {26.0F, 0.3F, 1.7F}, {26.0F, 4.3F, 1.5F}},
		// A metre out, the back to the bus: the eyes where they are, the view over the shoulder 0.3 off the side.
		{1.0F, kPi / 2.0F, {26.0F, 1.0F, 1.7F}, {26.0F, 0.3F, 1.5F}},
		// Far out, the back to the bus: both as always.
		{6.0F, kPi / 2.0F, {26.0F, 6.0F, 1.7F}, {26.0F, 2.0F, 1.5F}}
	};

	for (const ViewCase& c : views)
	{
		Pose(walkerNode, Point3D(26.0F, c.y, 0.0F), 0.0F, 0.0F);
		walker->azimuth = c.azimuth;
		walker->altitude = 0.0F;
		game->SetCameraTarget(walkerNode);
		game->SelectFirstPersonCamera();
		Frame();
		ExpectFrame(first, c.firstPosition, c.azimuth, 0.0F, "first person");

		game->SetCameraTarget(walkerNode);
		game->SelectThirdPersonCamera();
		Frame();
		ExpectFrame(third, c.thirdPosition, c.azimuth, 0.0F, "third person");
	}
}

TEST_F(GameCamerasTest, NodeViewsSitAtTheVehiclesChassisCamerasAndMirrors)
{
	ThirdPersonCamera *third = game->GetThirdPersonCamera();

	// The bus drives and turns; every node view stays on its node and looks along it.
	struct BusCase { Point3D position; float pitch, heading; };
	const BusCase poses[] = {{{20.0F, 0.0F, 0.0F}, 0.0F, 0.0F}, {{30.0F, 12.0F, 0.5F}, 0.0F, 1.2F}, {{-8.0F, 4.0F, 2.0F}, 0.1F, -2.0F}};
	const char *const views[] = {"chassisCam0", "chassisCam1", "leftMirror"};
	for (const BusCase& c : poses)
	{
		PoseBus(c.position, c.pitch, c.heading);
		for (const char *name : views)
		{
			Node *node = BusNode(name);
			game->SetCameraTarget(node);
			game->SelectThirdPersonCamera();
			Frame();

			float pitch, yaw, heading;
			node->GetWorldTransform().GetEulerAngles(&pitch, &yaw, &heading);
			ExpectFrame(third, node->GetWorldPosition(), heading, pitch, name);
		}
	}

	// Level and unturned, a node view looks exactly along the node's x axis.
	PoseBus(Point3D(0.0F, 0.0F, 0.0F), 0.0F, 0.0F);
	game->SetCameraTarget(BusNode("chassisCam1"));
	Frame();
	ExpectFrame(third, Point3D(2.0F, -3.0F, 1.0F), kPi / 2.0F, 0.0F, "level chassis camera");
	EXPECT_NEAR(third->GetWorldTransform()[2].y, 1.0F, 1.0e-5F);
}

TEST_F(GameCamerasTest, TheCockpitViewTurnsWithinItsLimitsAndGlidesBackOnlyWhileDriving)
{
	PoseBus(Point3D(20.0F, 0.0F, 0.0F), 0.0F, 0.7F);
	Node *cockpit = BusNode("cockpitCam");
	game->SelectCockpitCamera(cockpit->GetNodePosition(), 1.0F, 0.5F, 0.2F, -0.1F);
	game->SetCameraTarget(cockpit);
	OrbitCamera *orbit = game->GetOrbitCamera();
	const float mx = TheInputMgr->mouseMultiplier.x;
	const float my = TheInputMgr->mouseMultiplier.y;

	// A small move turns by the motion times the factors; a large one stops at the limits.
	Mouse(10.0F, 5.0F);
	Frame();
	EXPECT_NEAR(orbit->GetAzimuth(), 0.2F + 10.0F * mx, 1.0e-5F);
	EXPECT_NEAR(orbit->GetAltitude(), -0.1F + 5.0F * my, 1.0e-5F);
	Mouse(1000.0F, -1000.0F);
	Frame();
	EXPECT_EQ(orbit->GetAzimuth(), 1.0F);
	EXPECT_EQ(orbit->GetAltitude(), 0.5F);
	ExpectFrame(orbit, cockpit->GetWorldPosition(), 0.7F + 1.0F, 0.5F, "turned cockpit view");

	// Standing still, the view stays where the mouse left it.
	Mouse(0.0F, 0.0F);
	for (int f = 0; f < 300; f++)
	{
		Frame();
	}

	EXPECT_EQ(orbit->GetOrbitState(), OrbitCamera::kOrbitFree);
	EXPECT_EQ(orbit->GetAzimuth(), 1.0F);

	// Driving, the return is considered within 2 seconds and glides at one radian a second.
	game->vehicleSpeed = -8.0F;
	int waited = 0;
	while ((orbit->GetOrbitState() == OrbitCamera::kOrbitFree) && (waited < 200))
	{
		Frame();
		waited++;
	}

	EXPECT_LE(waited, 126);
	EXPECT_EQ(orbit->GetOrbitState(), OrbitCamera::kOrbitGliding);
	float start = orbit->GetAzimuth();
	for (int f = 0; f < 25; f++)
	{
		Frame();
	}

	EXPECT_NEAR(start - orbit->GetAzimuth(), 0.4F, 0.02F);
	for (int f = 0; f < 40; f++)
	{
		Frame();
	}

	EXPECT_EQ(orbit->GetOrbitState(), OrbitCamera::kOrbitFree);
	EXPECT_FLOAT_EQ(orbit->GetAzimuth(), 0.2F);
	EXPECT_FLOAT_EQ(orbit->GetAltitude(), -0.1F);
	ExpectFrame(orbit, cockpit->GetWorldPosition(), 0.7F + 0.2F, -0.1F, "cockpit view at rest");

	// The mouse moving in a frame holds the return off.
	Mouse(-20.0F, 0.0F);
	for (int f = 0; f < 300; f++)
	{
		Frame();
		ASSERT_NE(orbit->GetOrbitState(), OrbitCamera::kOrbitGliding);
	}
}

TEST_F(GameCamerasTest, ADoorLookWaitsForTheMouseToRestThenGlidesToTheDoor)
{
	Node *cockpit = BusNode("cockpitCam");
	game->SelectCockpitCamera(cockpit->GetNodePosition(), 2.0F, 1.0F, 0.2F, -0.1F);
	game->SetCameraTarget(cockpit);
	OrbitCamera *orbit = game->GetOrbitCamera();

	// While the mouse moves, the request waits and the mouse does not turn the view.
	orbit->SetOrbitState(OrbitCamera::kOrbitDoorLook);
	Mouse(30.0F, 30.0F);
	for (int f = 0; f < 10; f++)
	{
		Frame();
	}

	EXPECT_EQ(orbit->GetOrbitState(), OrbitCamera::kOrbitDoorLook);
	EXPECT_EQ(orbit->GetAzimuth(), 0.2F);
	EXPECT_EQ(orbit->GetAltitude(), -0.1F);

	Mouse(0.0F, 0.0F);
	Frame();
	EXPECT_EQ(orbit->GetOrbitState(), OrbitCamera::kOrbitGliding);
	for (int f = 0; f < 100; f++)
	{
		Frame();
	}

	EXPECT_EQ(orbit->GetOrbitState(), OrbitCamera::kOrbitFree);
	EXPECT_FLOAT_EQ(orbit->GetAzimuth(), 0.2F - 1.25F);
	EXPECT_FLOAT_EQ(orbit->GetAltitude(), -0.1F - 0.15F);
}

TEST_F(GameCamerasTest, TheChaseViewCirclesTheBusAndZoomsSmoothlyWithinItsRange)
{
	PoseBus(Point3D(20.0F, 0.0F, 0.0F), 0.0F, 0.5F);
	game->SetCameraTarget(bus);
	game->SelectChaseCamera(-kPi, 0.0F, 10.0F, 6.0F, 20.0F);
	ChaseCamera *chase = game->GetChaseCamera();

	// Zooming out lowers the view by 0.03 radians per metre of distance.
	struct ChaseCase { float altitude, zoom; };
	const ChaseCase setting[] = {{0.0F, 10.0F}, {0.0F, 20.0F}, {0.3F, 6.0F}};
	for (const ChaseCase& c : setting)
	{
		game->SelectChaseCamera(-kPi, c.altitude, c.zoom, 6.0F, 20.0F);
		Frame();
		float azimuth = 0.5F - kPi;
		float altitude = c.altitude - 0.03F * c.zoom;
		ExpectFrame(chase, Point3D(20.0F, 0.0F, 4.0F) - View(azimuth, altitude) * c.zoom, azimuth, altitude, "chase");
	}

	// One wheel notch zooms over about a second, and the distance then rests.
	game->SelectChaseCamera(-kPi, 0.0F, 10.0F, 6.0F, 20.0F);
	Mouse(0.0F, 0.0F, 10.0F);
	Frame();
	Mouse(0.0F, 0.0F, 0.0F);
	float last = chase->GetZoomDistance();
	for (int f = 0; f < 30; f++)
	{
		Frame();
		EXPECT_GE(chase->GetZoomDistance(), last);
		last = chase->GetZoomDistance();
	}

	EXPECT_GT(last, 10.0F);
	EXPECT_LT(last, 11.0F);
	for (int f = 0; f < 40; f++)
	{
		Frame();
	}

	EXPECT_NEAR(chase->GetZoomDistance(), 12.5F, 0.15F);
	last = chase->GetZoomDistance();
	Frame();
	EXPECT_EQ(chase->GetZoomDistance(), last);

	// However far the wheel turns, the distance stays in its range.
	for (float wheel : {500.0F, -500.0F})
	{
		Mouse(0.0F, 0.0F, wheel);
		Frame();
		Mouse(0.0F, 0.0F, 0.0F);
		for (int f = 0; f < 80; f++)
		{
			Frame();
			ASSERT_GE(chase->GetZoomDistance(), 6.0F);
			ASSERT_LE(chase->GetZoomDistance(), 20.0F);
		}

		EXPECT_EQ(chase->GetZoomDistance(), (wheel > 0.0F) ? 20.0F : 6.0F);
	}

	// Turning past a half turn wraps to the negative side; the altitude is kept off the vertical.
	game->SelectChaseCamera(3.0F, 2.0F, 10.0F, 6.0F, 20.0F);
	Mouse(37.5F, 0.0F);
	Frame();
	EXPECT_NEAR(chase->GetAzimuth(), 3.3F - 2.0F * kPi, 1.0e-4F);
	EXPECT_EQ(chase->GetAltitude(), 1.45F);
}

TEST_F(GameCamerasTest, TheChaseViewIsPulledInFrontOfAWall)
{
	// The chase camera would stand 12 m behind the bus, beyond a wall 8 m behind it.
	PoseBus(Point3D(-95.0F, 0.0F, 0.0F), 0.0F, 0.0F);
	game->SetCameraTarget(bus);
	game->SelectChaseCamera(0.0F, 0.0F, 0.0F, 12.0F, 12.0F);
	Frame();
	ChaseCamera *chase = game->GetChaseCamera();
	float altitude = -0.03F * 12.0F;
	EXPECT_GT(chase->GetWorldPosition().x, -103.0F);
	EXPECT_LT(chase->GetWorldPosition().x, -102.0F);
	Vector3D offset = chase->GetWorldPosition() - Point3D(-95.0F, 0.0F, 4.0F);
	EXPECT_NEAR(offset.z / offset.x, std::tan(altitude), 1.0e-3F);
}

TEST_F(GameCamerasTest, TheScriptedViewLooksAtItsTargetAndGlidesToItsPoints)
{
	Node *actor = Named(game->GetRootNode(), "actor", Point3D(0.0F, 10.0F, 0.0F));
	actor->Preprocess();
	LookAtCamera *look = game->GetLookAtCamera();
	look->SetHeightOffset(2.0F);
	game->SelectLookAtCamera(Point3D(0.0F, 0.0F, 2.0F), actor);

	// Level toward the raised target.
	Frame();
	ExpectFrame(look, Point3D(0.0F, 0.0F, 2.0F), kPi / 2.0F, 0.0F, "placed");

	// A glide over one second: halfway after half of it, and it ends on the point, still looking at the target.
	look->MoveCameraTo(Point3D(10.0F, 0.0F, 2.0F), 1.0F);
	for (int f = 0; f < 10; f++)
	{
		Frame(50);
	}

	EXPECT_TRUE(look->GetMovingFlag());
	EXPECT_NEAR(look->GetWorldPosition().x, 5.0F, 1.0e-4F);
	for (int f = 0; f < 12; f++)
	{
		Frame(50);
	}

	EXPECT_FALSE(look->GetMovingFlag());
	ExpectFrame(look, Point3D(10.0F, 0.0F, 2.0F), std::atan2(10.0F, -10.0F), 0.0F, "arrived");

	// A move of no time leaves the camera where it stands.
	look->MoveCameraTo(Point3D(50.0F, 50.0F, 50.0F), 0.0F);
	EXPECT_TRUE(look->GetMovingFlag());
	Frame();
	EXPECT_FALSE(look->GetMovingFlag());
	EXPECT_EQ(look->GetWorldPosition(), Point3D(10.0F, 0.0F, 2.0F));

	// Paused, nothing moves; the glide goes on when the game does.
	look->MoveCameraTo(Point3D(0.0F, 0.0F, 2.0F), 1.0F);
	game->SetWorldFlags(game->GetWorldFlags() | kWorldPaused);
	for (int f = 0; f < 10; f++)
	{
		Frame(50);
	}

	EXPECT_EQ(look->GetWorldPosition(), Point3D(10.0F, 0.0F, 2.0F));
	game->SetWorldFlags(game->GetWorldFlags() & ~kWorldPaused);
	for (int f = 0; f < 10; f++)
	{
		Frame(50);
	}
	EXPECT_NEAR(look->GetWorldPosition().x, 5.0F, 1.0e-4F);

	// The target follows into the view.
	Pose(actor, Point3D(5.0F, 0.0F, -10.0F), 0.0F, 0.0F);
	for (int f = 0; f < 10; f++)
	{
		Frame(50);
	}
	ExpectFrame(look, Point3D(0.0F, 0.0F, 2.0F), 0.0F, std::atan2(-10.0F, 5.0F), "following the target");

	// Straight below, the view has no sideways direction: the camera keeps its last turn rather than break.
	Pose(actor, Point3D(0.0F, 0.0F, -10.0F), 0.0F, 0.0F);
	Frame();
	ExpectFrame(look, Point3D(0.0F, 0.0F, 2.0F), 0.0F, std::atan2(-10.0F, 5.0F), "target straight below");
}

TEST_F(GameCamerasTest, TheWorldsSelectionsSwitchWhichViewTheFrameShows)
{
	PoseBus(Point3D(20.0F, 0.0F, 0.0F), 0.0F, 0.0F);
	walker->azimuth = 1.0F;
	game->SetCameraTarget(walkerNode);
	game->SelectFirstPersonCamera();
	Frame();
	game->EndRendering();
	EXPECT_EQ(game->GetCamera(), game->GetFirstPersonCamera());
	EXPECT_EQ(game->GetCameraTransform().GetTranslation(), Point3D(0.0F, 0.0F, 1.7F));

	// Into the cockpit, round the chassis cameras and the mirror, then out to the chase view and back on foot.
	Node *cockpit = BusNode("cockpitCam");
	game->SelectCockpitCamera(cockpit->GetNodePosition(), 1.0F, 0.5F, 0.0F, 0.0F);
	game->SetCameraTarget(cockpit);
	Frame();
	game->EndRendering();
	EXPECT_EQ(game->GetCameraTransform().GetTranslation(), Point3D(24.0F, 0.5F, 2.2F));

	for (const char *name : {"chassisCam0", "chassisCam1", "leftMirror"})
	{
		game->SelectThirdPersonCamera();
		game->SetCameraTarget(BusNode(name));
		Frame();
		game->EndRendering();
		EXPECT_EQ(game->GetCameraTransform().GetTranslation(), BusNode(name)->GetWorldPosition()) << name;
	}

	game->SelectChaseCamera(-kPi, 0.0F, 10.0F, 6.0F, 20.0F);
	game->SetCameraTarget(bus);
	Frame();
	game->EndRendering();
	Point3D chase = Point3D(20.0F, 0.0F, 4.0F) - View(-kPi, -0.3F) * 10.0F;
	EXPECT_NEAR(Magnitude(game->GetCameraTransform().GetTranslation() - chase), 0.0F, 1.0e-3F);

	game->SelectFirstPersonCamera();
	game->SetCameraTarget(walkerNode);
	Frame();
	game->EndRendering();
	EXPECT_EQ(game->GetCameraTransform().GetTranslation(), Point3D(0.0F, 0.0F, 1.7F));
}
