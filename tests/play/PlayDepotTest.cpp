#include "PlayFixture.h"

#include "application/GamePlayer.h"
#include "application/GameWorld.h"
#include "story/StoryChapter.h"
#include "vehicles/VehicleController.h"

#include "world/Zone.h"
#include "world/ZoneObject.h"

#include <cstdlib>

using namespace Kz;
using KzTest::PlayFixture;

namespace
{
	class PlayDepotTest : public PlayFixture
	{
		protected:

			// The errors reported, but for the shipped bindings of the lever's keys, whose control names are mended
			// elsewhere.
			std::string Errors(void) const
			{
				return (log.Errors("No such control: Page"));
			}

			// Whether the point lies in the hall's box, seen from above.
			static bool InHall(const Point3D& p)
			{
				const Zone *hall = GameWorld::Get()->GetHallZone();
				Point3D q = hall->GetInverseWorldTransform() * p;
				Vector3D size = static_cast<const BoxZoneObject *>(hall->GetObject())->GetBoxSize();
				return ((q.x >= 0.0F) && (q.x <= size.x) && (q.y >= 0.0F) && (q.y <= size.y));
			}
	};
}

// The tutorial starts in the hall with the bus facing the way out. Inside the hall the city is drawn through
// its open sides every frame: the same view, reached from two different views before it, gives the same
// picture but for what moved in the scene.
TEST_F(PlayDepotTest, TheHallFacesTheWayOutAndItsViewIsDrawnAfreshWhenTheHeadTurns)
{
	ASSERT_NO_FATAL_FAILURE(StartTutorial());
	GameWorld *world = GameWorld::Get();
	ASSERT_NE(world, nullptr);
	ASSERT_NE(world->GetHallZone(), nullptr);
	Wait(4.0F);
	ASSERT_TRUE(InHall(world->GetCameraTransform().GetTranslation())) << "the tutorial starts in the hall";

	// The bus stands in the hall facing its open east side: driven forward (toward its -x) it leaves.
	GamePlayer *player = GamePlayer::GetLocal();
	ASSERT_NE(player, nullptr);
	ASSERT_NE(player->GetVehicleController(), nullptr);
	const Node *bus = player->GetVehicleController()->GetTargetNode();
	ASSERT_TRUE(InHall(bus->GetWorldPosition()));
	Vector3D forward = -bus->GetWorldTransform()[0];
	EXPECT_GT(forward.x, 0.99F) << "the bus faces " << forward.x << " " << forward.y;

	std::vector<uint32> before = Grab();
	Look(300, 0);
	Wait(0.2F);
	std::vector<uint32> turned = Grab();
	WriteScreenshot(turned, "depot-after-turn");
	Look(-300, 0);
	Wait(0.2F);
	std::vector<uint32> back = Grab();

	size_t total = before.size();
	ASSERT_GT(total, 0U);
	EXPECT_GT(ChangedPixels(before, turned, 24), total / 4) << "the view turned";
	EXPECT_LT(ChangedPixels(before, back, 24), total / 50) << "pixels of an earlier frame stayed where the view back should draw";
	EXPECT_EQ(Errors(), "");
}
