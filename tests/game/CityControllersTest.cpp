#include "GameFixture.h"

#include "application/DoorController.h"
#include "application/GameWorld.h"
#include "application/MotionControllers.h"

#include "core/TimeMgr.h"
#include "devices/MessageMgr.h"
#include "world/Camera.h"
#include "world/Portal.h"
#include "world/WorldMgr.h"
#include "support/WorldTrees.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Kz;

namespace
{
	// The shipped city loaded as a game world, its controllers moved frame by frame on a clock the test runs.
	class CityControllersTest : public KzTest::GameFixture
	{
		protected:

			static inline uint64 counter = 0;

			GameWorld		*world = nullptr;

			static uint64 Counter(void)
			{
				return (counter);
			}

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(GameFixture::SetUp());
				counter = 1000000;
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(&Counter, 1000000);
				ASSERT_EQ(Manager<TimeMgr>::New(), kEngineOkay);
				ASSERT_EQ(Manager<MessageMgr>::New(), kEngineOkay);
				TheMessageMgr->BeginSinglePlayerGame();
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);
				TheWorldMgr->SetWorldConstructor([](const char *name, void *) -> World *
				{
					return (new GameWorld(name));
				});

				ASSERT_EQ(TheWorldMgr->LoadWorld("world/m42World"), kEngineOkay);
				world = GameWorld::Get();
				ASSERT_NE(world, nullptr);

				FrustumCamera *camera = new FrustumCamera(2.0F, 1.0F);
				world->GetRootNode()->AppendSubnode(camera);
				camera->Preprocess();
				world->SetCamera(camera);
				world->Update();
			}

			void TearDown(void) override
			{
				WorldMgr::Delete();
				Manager<MessageMgr>::Delete();
				Manager<TimeMgr>::Delete();
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
				GameFixture::TearDown();
			}

			void Frame(int32 ms)
			{
				counter += uint64(ms) * 1000;
				TheTimeMgr->TimeTask();
				world->Move();
				world->Update();
			}

			Node *Find(const char *name) const
			{
				return (KzTest::FindNamedNode(world->GetRootNode(), name));
			}
	};
}

// The portal window's view of the far room sways by its amplitude over its period, the sign swings from its
// stored state, and a walker stepping into the window has somewhere to arrive.
TEST_F(CityControllersTest, TheCitysPortalViewSwaysAndItsSignSwings)
{
	Node *frame = Find("PortalFrame");
	ASSERT_NE(frame, nullptr);
	ASSERT_TRUE((frame->GetController()) && (frame->GetController()->GetControllerType() == kControllerPortal));
	const PortalController *portalController = static_cast<const PortalController *>(frame->GetController());
	EXPECT_EQ(portalController->GetRemotePortal(), Find("PortalWindow"));
	EXPECT_EQ(portalController->GetCenterLocator(), Find("PortalCentre"));
	EXPECT_EQ(frame->GetConnectedNode('TARG'), Find("PortalArrival"));

	Node *sign = Find("HangingSign");
	ASSERT_NE(sign, nullptr);
	ASSERT_TRUE((sign->GetController()) && (sign->GetController()->GetControllerType() == 'pend'));
	const PendulumController *pendulum = static_cast<const PendulumController *>(sign->GetController());
	ASSERT_NE(pendulum->GetCenterLocator(), nullptr);
	ASSERT_GT(pendulum->GetAngularFrequency(), 0.0F) << "the sign has its mass below the centre";

	const RemotePortal *window = portalController->GetRemotePortal();
	ASSERT_NE(window, nullptr);
	float lowest = 1.0e9F;
	float highest = -1.0e9F;
	float tiltLow = 1.0e9F;
	float tiltHigh = -1.0e9F;

	// One sway period in 50 ms frames; the sign swings back and forth within it.
	for (int32 a = 0; a < 125; a++)
	{
		Frame(50);
		float y = window->GetRemoteTransform().GetTranslation().y;
		lowest = std::min(lowest, y);
		highest = std::max(highest, y);

		// The sign's board hangs along -z at rest; the swing tips its z axis out of the vertical.
		float tilt = sign->GetNodeTransform()[2].x;
		tiltLow = std::min(tiltLow, tilt);
		tiltHigh = std::max(tiltHigh, tilt);
	}

	EXPECT_NEAR(highest - lowest, 2.0F * portalController->GetSwayAmplitude(), 0.02F) << "the view sways over a period";
	EXPECT_LT(tiltLow, -0.1F) << "the sign swings one way";
	EXPECT_GT(tiltHigh, 0.1F) << "and the other";
	EXPECT_NEAR(sign->GetNodeTransform().GetTranslation().z, 4.0F, 0.5F) << "about its centre, where it hangs";
}

// The depot's bay gates start rolled up at their open markers, high above a bus, and a close request brings each
// down onto its closed marker and an open request back up.
TEST_F(CityControllersTest, TheDepotGatesStartOpenAndCloseOntoTheirMarkers)
{
	for (const char *name : {"HallGate1", "HallGate2"})
	{
		Node *gate = Find(name);
		ASSERT_NE(gate, nullptr) << name;
		ASSERT_TRUE((gate->GetController()) && (gate->GetController()->GetControllerType() == kControllerDoor)) << name;
		DoorController *door = static_cast<DoorController *>(gate->GetController());
		const Node *open = gate->GetConnectedNode('OPEN');
		const Node *closed = gate->GetConnectedNode('CLOS');
		ASSERT_NE(open, nullptr) << name;
		ASSERT_NE(closed, nullptr) << name;

		Frame(20);
		EXPECT_EQ(door->GetDoorState(), kDoorOpen) << name;
		EXPECT_LT(Magnitude(gate->GetWorldPosition() - open->GetWorldPosition()), 0.01F) << name << " stands at its open marker";
		EXPECT_GT(gate->GetWorldPosition().z - closed->GetWorldPosition().z, 4.0F) << name << " clears a bus";

		TheMessageMgr->SendMessageAll(ControllerMessage(kDoorMessageClose, door->GetControllerIndex()));
		for (int32 a = 0; (a < 1000) && (door->GetDoorState() != kDoorClosed); a++)
		{
			Frame(20);
		}

		EXPECT_EQ(door->GetDoorState(), kDoorClosed) << name;
		EXPECT_LT(Magnitude(gate->GetWorldPosition() - closed->GetWorldPosition()), 0.01F) << name << " comes down onto its closed marker";

		TheMessageMgr->SendMessageAll(ControllerMessage(kDoorMessageOpen, door->GetControllerIndex()));
		for (int32 a = 0; (a < 1000) && (door->GetDoorState() != kDoorOpen); a++)
		{
			Frame(20);
		}

		EXPECT_EQ(door->GetDoorState(), kDoorOpen) << name;
		EXPECT_LT(Magnitude(gate->GetWorldPosition() - open->GetWorldPosition()), 0.01F) << name << " rolls up again";
	}
}
