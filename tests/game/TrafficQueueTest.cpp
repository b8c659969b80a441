#include "GamePiecesFixture.h"
#include "application/GamePlayer.h"
#include "vehicles/TrafficCar.h"
#include "vehicles/TrafficMgr.h"
#include "vehicles/VehicleController.h"

#include "world/Marker.h"
#include "world/Path.h"
#include "world/Zone.h"

#include <cmath>

using namespace Kz;

namespace
{
	class TrafficQueueTest : public KzTest::GamePiecesFixture
	{
	};
}

// The traffic meets nothing of the physics, so a car must see the player's bus itself: coming up behind the bus
// standing in its lane, it stops short of it and waits; a lane beside the bus is left free.
TEST_F(TrafficQueueTest, ACarWaitsBehindTheBusStandingInItsLaneButNotBesideIt)
{
	ASSERT_NO_FATAL_FAILURE(StartFreeTour(0));
	ASSERT_NO_FATAL_FAILURE(FadeIn());
	VehicleController *bus = GamePlayer::GetLocal()->GetVehicleController();
	ASSERT_NE(bus, nullptr);
	GameFrames(120);
	ASSERT_EQ(bus->GetSpeed(), 0.0F);

	// The bus drives toward its model's -x; its hull is 12 m by 2.54 m from the node at its front left corner.
	Node *model = bus->GetTargetNode();
	const Transform4D& transform = model->GetWorldTransform();
	Vector3D forward = -transform[0];
	forward.z = 0.0F;
	forward.Normalize();
	Vector3D side(-forward.y, forward.x, 0.0F);
	Point3D middle = transform * Point3D(6.0F, 1.27F, 0.0F);
	middle.z = 0.0F;

	for (float offset : {0.0F, 3.5F})
	{
		SCOPED_TRACE(offset);
		// The lane's points in the space of the zone that holds it.
		Zone *zone = model->GetOwningZone();
		const Transform4D& inverse = zone->GetInverseWorldTransform();
		Point3D from = inverse * (middle - forward * 60.0F + side * offset);
		Point3D to = inverse * (middle + forward * 30.0F + side * offset);
		PathMarker *marker = new PathMarker;
		marker->GetPath()->AppendComponent(new LinearPathComponent(from, to));
		zone->AppendSubnode(marker);
		marker->Update();
		{
			TrafficRoute route(marker);
			TrafficCarEntry *entry = route.SpawnCar(marker->GetPath()->GetFirstComponent());
			ASSERT_NE(entry, nullptr);
			const TrafficCarController *car = static_cast<const TrafficCarController *>(entry->GetController());
			GameFrames(800);
			if (offset == 0.0F)
			{
				ASSERT_EQ(route.GetCarCount(), 1);
				float gap = Dot(middle - car->GetCarPosition(), forward) - car->GetHalfLength() - 6.0F;
				EXPECT_EQ(car->GetCurrentSpeed(), 0.0F);
				EXPECT_EQ(car->GetDrivingMode(), uint32(TrafficCarController::kModeQueued));
				EXPECT_TRUE(car->GetFollowsVehicle());
				EXPECT_GT(gap, 0.5F);
				EXPECT_LT(gap, 4.0F);
			}
			else
			{
				EXPECT_EQ(route.GetCarCount(), 0) << "the car drove past the bus to the end of its lane";
			}
		}

		delete marker;
	}
}
