#include "PlayFixture.h"

#include "application/GameWorld.h"
#include "story/StoryChapter.h"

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

			// Pixels whose colour differs by more than a shade in a channel.
			static size_t ChangedPixels(const std::vector<uint32>& a, const std::vector<uint32>& b)
			{
				size_t count = 0;
				for (size_t i = 0; i < a.size(); i++)
				{
					for (int shift = 0; shift < 24; shift += 8)
					{
						if (std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)) > 24)
						{
							count++;
							break;
						}
					}
				}

				return (count);
			}

			// The errors reported, but for the shipped bindings of the lever's keys, whose control names are mended
			// elsewhere.
			std::string Errors(void) const
			{
				std::string text;
				for (const std::string& error : log.errors)
				{
					if (error.find("No such control: Page") == std::string::npos)
					{
						text += error + "\n";
					}
				}

				return (text);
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

// Inside the hall the city is drawn through its open sides every frame: the same view, reached from two
// different views before it, gives the same picture but for what moved in the scene.
TEST_F(PlayDepotTest, TheHallsViewIsDrawnAfreshWhenTheHeadTurns)
{
	ASSERT_NO_FATAL_FAILURE(StartTutorial());
	GameWorld *world = GameWorld::Get();
	ASSERT_NE(world, nullptr);
	ASSERT_NE(world->GetHallZone(), nullptr);
	Wait(4.0F);
	ASSERT_TRUE(InHall(world->GetCameraTransform().GetTranslation())) << "the tutorial starts in the hall";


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
	EXPECT_GT(ChangedPixels(before, turned), total / 4) << "the view turned";
	EXPECT_LT(ChangedPixels(before, back), total / 50) << "pixels of an earlier frame stayed where the view back should draw";
	EXPECT_EQ(Errors(), "");
}
