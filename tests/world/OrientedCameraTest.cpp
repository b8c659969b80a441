#include "controllers/Collision.h"
#include "core/Engine.h"
#include "devices/InputMgr.h"
#include "geometry/PrimitiveGeometry.h"
#include "platform/PlatformWindow.h"
#include "support/WorldFolderTest.h"
#include "support/WorldTrees.h"
#include "world/Marker.h"
#include "world/OrientedCamera.h"
#include "world/Space.h"
#include "world/World.h"
#include "world/Zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace Kz;

namespace
{
	// A floor, a wall across x = 5 and a wall across y = 5: a corner to fly into.
	Node *BuildCorner(void)
	{
		InfiniteZone *root = KzTest::NewRootZone();
		root->AppendSubnode(KzTest::Placed(new PlateGeometry(Vector2D(40.0F, 40.0F)), Point3D(-20.0F, -20.0F, 0.0F)));
		root->AppendSubnode(KzTest::Placed(new BoxGeometry(Vector3D(1.0F, 20.0F, 100.0F)), Point3D(5.0F, -10.0F, 0.0F)));
		root->AppendSubnode(KzTest::Placed(new BoxGeometry(Vector3D(20.0F, 1.0F, 100.0F)), Point3D(-10.0F, 5.0F, 0.0F)));
		return (root);
	}

	void RecordReport(const char *text, uint32 flags, void *cookie)
	{
		static_cast<std::vector<std::pair<std::string, uint32>> *>(cookie)->emplace_back(text, flags);
	}

	class OrientedCameraTest : public KzTest::WorldFolderTest
	{
		protected:

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(StartWithWorld("corner", BuildCorner()));
			}

			SpectatorCamera *Fly(const Point3D& position)
			{
				SpectatorCamera *camera = new SpectatorCamera(2.0F, 0.75F, 0.3F);
				camera->SetNodePosition(position);
				world->GetRootNode()->AppendSubnode(camera);
				camera->Preprocess();
				world->SetCamera(camera);
				return (camera);
			}
	};
}

TEST_F(OrientedCameraTest, SpectatorSlidesAlongPlanesAndCreases)
{
	// Looking along +x, its right hand is -y: "left" flies toward +y.
	SpectatorCamera *camera = Fly(Point3D(0.0F, 0.0F, 1.0F));
	camera->SetSpeedScale(10.0F);
	camera->SetMovementFlags(kSpectatorMoveForward);
	for (int f = 0; f < 60; f++)
	{
		Frame();
	}

	// Stopped by the wall at x = 5, held off it by the radius and a little more.
	Point3D position = camera->GetNodePosition();
	EXPECT_NEAR(position.x + camera->GetContactOffset().x, 4.7F, 0.005F);
	EXPECT_TRUE(camera->GetMovementFlags() & kSpectatorPlanarContact1);
	EXPECT_EQ(camera->GetContactNormal(0), Vector3D(-1.0F, 0.0F, 0.0F));

	// Forward and left slides along the wall to the corner, and stays there.
	camera->SetMovementFlags(kSpectatorMoveForward | kSpectatorMoveLeft);
	for (int f = 0; f < 60; f++)
	{
		Frame();
	}

	position = camera->GetNodePosition() + camera->GetContactOffset();
	EXPECT_NEAR(position.x, 4.7F, 0.01F);
	EXPECT_NEAR(position.y, 4.7F, 0.01F);
	EXPECT_NEAR(position.z, 1.0F, 0.05F);
	EXPECT_TRUE(camera->GetMovementFlags() & kSpectatorPlanarContact2);

	// Pressing into both walls while rising slides up the crease.
	camera->SetMovementFlags(kSpectatorMoveForward | kSpectatorMoveLeft | kSpectatorMoveUp);
	for (int f = 0; f < 10; f++)
	{
		Frame();
	}

	Point3D risen = camera->GetNodePosition() + camera->GetContactOffset();
	EXPECT_GT(risen.z, position.z + 1.0F);
	EXPECT_NEAR(risen.x, 4.7F, 0.01F);
	EXPECT_NEAR(risen.y, 4.7F, 0.01F);

	// Letting go loses the speed at once; flying away from the walls loses the contacts.
	camera->SetMovementFlags(0);
	Frame();
	EXPECT_EQ(camera->GetSpectatorSpeed(), 0.0F);
	camera->SetMovementFlags(kSpectatorMoveBackward | kSpectatorMoveRight);
	for (int f = 0; f < 10; f++)
	{
		Frame();
	}

	EXPECT_FALSE(camera->GetMovementFlags() & (kSpectatorPlanarContact1 | kSpectatorPlanarContact2));
}

TEST_F(OrientedCameraTest, SpectatorSpeedsUpAndTurnsWithTheMouse)
{
	SpectatorCamera *camera = Fly(Point3D(0.0F, -10.0F, 1.0F));
	camera->SetMovementFlags(kSpectatorMoveBackward);

	// The top speed is reached after 2000 ms of flight, whatever the frame rate.
	for (int frame : {16, 40})
	{
		camera->SetMovementFlags(0);
		Frame(frame);
		camera->SetMovementFlags(kSpectatorMoveBackward);
		for (int time = 0; time < 1960; time += frame)
		{
			Frame(frame);
		}

		EXPECT_LT(camera->GetSpectatorSpeed(), 0.02F) << frame;
		for (int time = 1960; time < 2000; time += frame)
		{
			Frame(frame);
		}

		EXPECT_FLOAT_EQ(camera->GetSpectatorSpeed(), 0.02F) << frame;
	}

	ASSERT_TRUE(Platform::InitializeVideo());
	ASSERT_EQ(Manager<InputMgr>::New(), kEngineOkay);
	TheInputMgr->SetMouseSensitivity(50);
	camera->SetMovementFlags(0);

	// The azimuth stays within a half turn either way however long the mouse moves; the altitude stops short
	// of vertical.
	TheInputMgr->mouseDelta.Set(100.0F, 100.0F, 0.0F);
	for (int f = 0; f < 100; f++)
	{
		Frame();
		EXPECT_LE(std::fabs(camera->GetAzimuth()), 3.1415927F);
		EXPECT_LE(std::fabs(camera->GetAltitude()), 1.45F);
	}

	EXPECT_FLOAT_EQ(std::fabs(camera->GetAltitude()), 1.45F);

	// One small step turns by the motion times the factors.
	float azimuth = camera->GetAzimuth();
	float altitude = camera->GetAltitude();
	TheInputMgr->mouseDelta.Set(1.0F, -1.0F, 0.0F);
	Frame();
	EXPECT_NEAR(camera->GetAzimuth() - azimuth, TheInputMgr->mouseMultiplier.x, 1.0e-5F);
	EXPECT_NEAR(camera->GetAltitude() - altitude, -TheInputMgr->mouseMultiplier.y, 1.0e-5F);

	// It looks along its angles.
	Vector3D look = camera->GetWorldTransform()[2];
	EXPECT_NEAR(look.z, std::sin(camera->GetAltitude()), 1.0e-5F);
	EXPECT_NEAR(look.x, std::cos(camera->GetAltitude()) * std::cos(camera->GetAzimuth()), 1.0e-5F);

	Manager<InputMgr>::Delete();
	Platform::TerminateVideo();
}

TEST_F(OrientedCameraTest, BarrierFogStopsCameraSweeps)
{
	// A fog plane at z = 2 over the root zone, marked as a barrier to cameras.
	FogSpace *fog = new FogSpace(Vector2D(10.0F, 10.0F));
	fog->SetNodePosition(Point3D(-5.0F, -5.0F, 2.0F));
	Zone *root = world->GetRootNode();
	root->AppendSubnode(fog);
	fog->Preprocess();
	root->Update();
	ASSERT_TRUE(root->SetConnectedNode(kZoneConnectorFog, fog));
	FogSpaceObject *object = static_cast<FogSpaceObject *>(fog->GetObject());

	FrustumCamera camera(2.0F, 0.75F);
	camera.SetWorld(world);
	CollisionData data;
	EXPECT_FALSE(camera.DetectCollision(Point3D(-3.0F, -3.0F, 5.0F), Point3D(-3.0F, -3.0F, 0.5F), 0.25F, &data));

	object->SetFogFlags(object->GetFogFlags() | kFogCameraBarrier);
	ASSERT_TRUE(camera.DetectCollision(Point3D(-3.0F, -3.0F, 5.0F), Point3D(-3.0F, -3.0F, 0.5F), 0.25F, &data));
	EXPECT_NEAR(data.parameter, 2.75F / 4.5F, 1.0e-5F);
	EXPECT_EQ(data.normal, Vector3D(0.0F, 0.0F, 1.0F));

	// Geometry nearer than the plane wins; a sweep that starts below the plane ignores it.
	ASSERT_TRUE(camera.DetectCollision(Point3D(-3.0F, -3.0F, 5.0F), Point3D(-3.0F, -3.0F, -1.0F), 0.25F, &data));
	EXPECT_NEAR(data.parameter, 2.75F / 6.0F, 1.0e-5F);
	ASSERT_TRUE(camera.DetectCollision(Point3D(-3.0F, -3.0F, 1.0F), Point3D(-3.0F, -3.0F, -1.0F), 0.25F, &data));
	EXPECT_NEAR(data.parameter, 0.75F / 2.0F, 1.0e-5F);
	EXPECT_STREQ(data.hitNode->GetNodeName(), nullptr);

	// Without the connector, the barrier fog space that entered the zone stops the camera all the same.
	ASSERT_TRUE(root->SetConnectedNode(kZoneConnectorFog, nullptr));
	ASSERT_NE(root->GetFogSpaceList()->First(), nullptr);
	ASSERT_TRUE(camera.DetectCollision(Point3D(-3.0F, -3.0F, 5.0F), Point3D(-3.0F, -3.0F, 0.5F), 0.25F, &data));
	EXPECT_NEAR(data.parameter, 2.75F / 4.5F, 1.0e-5F);
	object->SetFogFlags(object->GetFogFlags() & ~kFogCameraBarrier);
	EXPECT_FALSE(camera.DetectCollision(Point3D(-3.0F, -3.0F, 5.0F), Point3D(-3.0F, -3.0F, 0.5F), 0.25F, &data));
}

TEST_F(OrientedCameraTest, BenchmarkVisitsItsMarkerAndReports)
{
	Marker *marker = new ConnectionMarker;
	world->GetRootNode()->AppendSubnode(marker);
	marker->Preprocess();

	BenchmarkCamera *benchmark = new BenchmarkCamera(2.0F, 0.75F);
	benchmark->BeginBenchmark(world, nullptr);
	EXPECT_EQ(world->GetCamera(), nullptr);
	benchmark->BeginBenchmark(world, marker);
	EXPECT_EQ(world->GetCamera(), benchmark);
	EXPECT_EQ(benchmark->GetSuperNode(), marker);

	// Eight warm-up frames, then a full turn of 257 measured frames.
	for (int f = 0; f < 8 + 256; f++)
	{
		Frame();
	}

	EXPECT_EQ(benchmark->GetCurrentMarker(), marker);
	EXPECT_EQ(benchmark->GetFrameCount(), 256);
	Frame();
	EXPECT_EQ(benchmark->GetCurrentMarker(), nullptr);
	EXPECT_EQ(benchmark->GetFrameCount(), 257);
	EXPECT_EQ(benchmark->GetTotalTime(), 257 * 16);

	// The report comes on a later frame; it gives the world its camera back and deletes the benchmark.
	std::vector<std::pair<std::string, uint32>> reports;
	ReportHandler handler(&RecordReport, &reports);
	Engine::AddReportHandler(&handler);
	Frame();
	Frame();
	handler.Detach();
	EXPECT_EQ(world->GetCamera(), nullptr);
	EXPECT_EQ(marker->GetFirstSubnode(), nullptr);
	ASSERT_EQ(reports.size(), 2U);
	EXPECT_NE(reports[0].first.find("<B>Benchmark:</B> "), std::string::npos);
	EXPECT_NE(reports[0].first.find("62.5 fps"), std::string::npos);
	EXPECT_EQ(reports[0].second, kReportLog);
	EXPECT_EQ(reports[1].first, "62.5");
}
