#include "GamePlay.h"

#include "application/DaylightMgr.h"
#include "application/GameTime.h"

#include "world/World.h"
#include "world/WorldMgr.h"

#include <cmath>
#include <cstdio>
#include <string>

using namespace Kz;
using KzTest::GamePlayFixture;

namespace
{
	// A place a chapter sends the player to, and the direction (degrees about z, 0 along +x) in which lies the
	// point 150 m off from which its marker is pictured: along the street the player comes by, or across open
	// ground where the street is shorter.
	struct MarkedPlace
	{
		const char		*name;
		float			from;

		// A stop of the free tour's route, whose place the tour itself shows while the route leads there.
		bool			routeStop = false;
	};

	// The chapters' places pictured from the driver's seat of the bus, 150 m off, by day and by night. These are
	// pictures of the data: the bus is put where the picture is taken from, and each marker is shown on its own.
	class WayMarkerPictureTest : public GamePlayFixture
	{
		protected:

			static constexpr float kDistance = 150.0F;

			WayMarkerPictureTest()
			{
				commandLine = "load world/m42Tutorial";
			}

			static Node *FindPlace(const char *name)
			{
				GameWorld *world = GameWorld::Get();
				Node *story = (world) ? world->GetStoryLocator() : nullptr;
				for (Node *node = story; node; node = story->GetNextNode(node))
				{
					if ((node->GetNodeName()) && (Text::CompareText(node->GetNodeName(), name)))
					{
						return (node);
					}
				}

				// The route stops' places stand beside the stops.
				Node *root = (world) ? world->GetRootNode() : nullptr;
				for (Node *node = root; node; node = root->GetNextNode(node))
				{
					if ((node->GetNodeName()) && (Text::CompareText(node->GetNodeName(), name)))
					{
						return (node);
					}
				}

				return (nullptr);
			}

			// The marker's column, which the view aims at.
			static Point3D ColumnOf(Node *place)
			{
				for (Node *node = place; node; node = place->GetNextNode(node))
				{
					if ((node->GetNodeName()) && (Text::CompareText(node->GetNodeName(), "wayMarker-Column")))
					{
						return (node->GetWorldPosition());
					}
				}

				return (place->GetWorldPosition());
			}

			// The bus put 150 m from the column in the direction, facing it, with the parking brake holding it.
			void PlaceBus(const Point3D& column, float degrees)
			{
				float angle = degrees * K::radians;
				Vector3D out(std::cos(angle), std::sin(angle), 0.0F);
				Point3D eye = column + out * kDistance;
				// The bus drives toward its node's -x: the node's x axis points away from the column.
				Node *stand = new Node;
				Transform4D transform;
				transform.SetRotationAboutZ(angle);
				transform.SetTranslation(Point3D(eye.x, eye.y, 0.5F));
				stand->SetNodeTransform(transform);
				TheWorldMgr->GetWorld()->GetRootNode()->AppendSubnode(stand);
				stand->Update();
				Bus()->PlaceAtNode(stand);
				delete stand;
				Wait(1.5F);
			}

			// Each place's marker by day and by night: the picture with the marker written as a PNG, and more of its
			// yellow above the cockpit display than the same view shows without it.
			void PicturePlaces(const char *prefix, std::initializer_list<MarkedPlace> places, std::initializer_list<int32> hours = {12, 23})
			{
				ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 30.0F)) << log.Errors();
				ASSERT_NO_FATAL_FAILURE(GetIn());
				for (const MarkedPlace& place : places)
				{
					Node *node = FindPlace(place.name);
					ASSERT_NE(node, nullptr) << place.name;
					// The tour shows its next stop's place every frame: the picture without it hides the marker below.
					Node *shown = node;
					if (place.routeStop)
					{
						ASSERT_FALSE(node->GetNodeFlags() & Node::kNodeDisabled) << place.name << " is shown while the route leads there";
						shown = Node::FindSubnodeByName(node, "wayMarker");
						ASSERT_NE(shown, nullptr) << place.name;
					}
					else
					{
						ASSERT_TRUE(node->GetNodeFlags() & Node::kNodeDisabled) << place.name << " is hidden until a chapter shows it";
					}

					Point3D column = ColumnOf(node);
					PlaceBus(column, place.from);
					const Node *eyes = FindBusMarker("cockpitCam");
					float distance = (eyes) ? Magnitude(eyes->GetWorldPosition() - column) : 0.0F;
					for (int32 hour : hours)
					{
						// The daylight starts again from the clock's new time, as at a game's start.
						TheGameTimer->Initialize(GameTime(hour, 0, 0, 0));
						TheDaylightMgr->Initialize();
						Wait(1.5F);
						shown->Enable();
						std::vector<uint32> with = Grab();
						shown->Disable();
						std::vector<uint32> hidden = Grab();
						if (place.routeStop)
						{
							shown->Enable();
						}

						std::string name = std::string(prefix) + "-" + place.name + ((hour == 12) ? "-day" : "-night");
						WriteScreenshot(with, name.c_str());
						size_t marker = YellowMarkerPixels(with);
						size_t without = YellowMarkerPixels(hidden);
						std::printf("%s: %.0f m, %zu marker pixels above the display (%zu without)\n", name.c_str(), distance, marker, without);
						EXPECT_GE(marker, without + 100) << name << " from " << distance << " m";
					}
				}
			}
	};
}

// The tutorial's places: the first stop, the tutor's stand, the course's start and end, the two stops of the
// wheelchair lesson and the final test's start and stop.
TEST_F(WayMarkerPictureTest, TheTutorialsPlacesAreSeenFromTheDriversSeat)
{
	PicturePlaces("marker-tutorial", {{"nextStopInfo", 0.0F}, {"jakobStandInfo", 180.0F}, {"parkourHoldInfo", 20.0F}, {"parkourEndInfo", 160.0F},
		{"wheelChairStartInfo", 180.0F}, {"wheelChairEndInfo", 180.0F}, {"test3StartInfo", 268.0F}, {"test3HoldInfo", 0.0F}});
	EXPECT_EQ(log.Errors(), "");
}

// The places of chapters 1 and 2 in the city: Lena in the hall, the broken-down bus, the spare bus's place and the
// parking place in the hall; the place on route 16 and the parking place at the university. The city starts as a
// free tour on route 0, whose first stop (15) is marked, seen as the bus comes along its street.
TEST_F(WayMarkerPictureTest, TheCitysPlacesOfChaptersOneAndTwoAreSeenFromTheDriversSeat)
{
	RestartProgram("load world/m42World");
	PicturePlaces("marker-city", {{"lenaInfo", -15.0F}, {"busCCInfo", 87.0F}, {"spareBusInfo", -16.0F}, {"depotParkInfo", 0.0F},
		{"route16Info", 180.0F}, {"UNParkInfo", 0.0F}, {"BS_15Place", 0.0F, true}});
	EXPECT_EQ(log.Errors(), "");
}

// In the rain, which darkens the day and runs down the windscreen, the first stop's and the wheelchair lesson's
// second stop's markers stand out as well.
TEST_F(WayMarkerPictureTest, InTheRainTheMarkersAreSeenFromTheDriversSeat)
{
	RestartProgram("$weatherMode = 1; load world/m42Tutorial");
	PicturePlaces("marker-rain", {{"nextStopInfo", 0.0F}, {"wheelChairEndInfo", 180.0F}}, {12});
	EXPECT_EQ(log.Errors(), "");
}
