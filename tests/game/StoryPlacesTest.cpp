#include "GamePiecesFixture.h"

#include "support/BodyCheck.h"

#include "application/GamePlayer.h"
#include "vehicles/GameCharacter.h"

#include "world/Marker.h"

#include <string>

using namespace Kz;
using KzTest::Body;
using KzTest::FindSolidAround;

namespace
{
	constexpr uint32 kPersonKind = (uint32) kCollisionCharacter | kCollisionPerson;

	// The places of the story and of the bus against the bodies standing in the world when a chapter has
	// started: its vehicles and the walls. A figure sent to a place inside one can never be met or reached.
	class StoryPlacesTest : public KzTest::GamePiecesFixture
	{
		protected:

			void StartChapter(int32 chapter, const char *worldName)
			{
				GameStartInfo info = application->GetStartSettings();
				info.chapter = chapter;
				info.startTime = GameTime(12, 0, 0, 0);
				application->SetStartSettings(info);
				application->SetGameMode(kGameModeStory);
				ASSERT_EQ(application->StartGame(worldName), kEngineOkay);
				GameFrames(3);
			}

			static std::string Describe(const Node *place, const Node *solid)
			{
				return (std::string(place->GetNodeName()) + " in " + ((solid->GetNodeName()) ? solid->GetNodeName() : "(unnamed)") + "\n");
			}

			// The locators of the story's group that stand in a solid, one a line. A person stands at a place of a
			// figure, a camera's place is a point; a vehicle's place is the vehicle's own.
			static std::string PlacesInSolids(const char *group)
			{
				Node *root = TheWorldMgr->GetWorld()->GetRootNode();
				const Node *story = FindNamed(root, "Story");
				const Node *places = (story) ? FindNamed(const_cast<Node *>(story), group) : nullptr;
				if (!places)
				{
					return (std::string("no group ") + group);
				}

				// A model placed in the group (a parked bus) is a body; its own markers are its business.
				std::string found;
				for (const Node *node = places; node; node = (node->GetNodeType() == kNodeModel) ? places->GetNextLevelNode(node) : places->GetNextNode(node))
				{
					if ((node->GetNodeType() != kNodeMarker) || (static_cast<const Marker *>(node)->GetMarkerType() != kMarkerLocator))
					{
						continue;
					}

					uint32 type = static_cast<const LocatorMarker *>(node)->GetLocatorType();
					if (type == 'vehi')
					{
						continue;
					}

					Body body;
					body.feet = node->GetWorldPosition();
					if (type == 'cam ')
					{
						body = {body.feet, 0.1F, 0.2F, 0.0F};
					}

					const Node *solid = FindSolidAround(root, body, kPersonKind);
					if (solid)
					{
						found += Describe(node, solid);
					}
				}

				return (found);
			}
	};
}

// Every chapter's places against its start: the tutor, the passengers and the player are never put inside
// the bus the chapter has just placed or inside a wall.
TEST_F(StoryPlacesTest, EveryStoryPlaceIsClearOfTheVehiclesAndWallsOfItsChapter)
{
	const struct { int32 chapter; const char *world; const char *group; } chapters[] =
	{
		{0, "world/m42Tutorial", "Tutorial"}, {1, "world/m42World", "Chapter1"}, {2, "world/m42World", "Chapter2"},
		{3, "world/m42World", "Chapter3"}, {4, "world/m42World", "Chapter4"}, {5, "world/m42World", "Chapter5"}
	};

	for (const auto& chapter : chapters)
	{
		SCOPED_TRACE(chapter.group);
		ASSERT_NO_FATAL_FAILURE(StartChapter(chapter.chapter, chapter.world));
		ASSERT_NE(GamePlayer::GetLocal()->GetVehicleController(), nullptr);
		EXPECT_EQ(PlacesInSolids(chapter.group), "");
	}
}

// The bus's passenger markers in the order people use them: they board at the entry outside the front door,
// pay beside the driver and sit down; they alight from inside the rear door to outside it. Each place and
// the straight way between two in turn is clear of the bus's shell (with both doors open); the hull counts
// only for the places outside it.
TEST_F(StoryPlacesTest, APersonReachesTheBusMarkersInTurnThroughTheOpenDoors)
{
	ASSERT_NO_FATAL_FAILURE(StartChapter(0, "world/m42Tutorial"));
	PlayerBusController *bus = static_cast<PlayerBusController *>(GamePlayer::GetLocal()->GetVehicleController());
	ASSERT_NE(bus, nullptr);
	bus->SetFrontDoor(true, true);
	bus->SetRearDoor(true, true);
	GameFrames(60);

	Node *model = bus->GetTargetNode();
	const Node *hull = FindNamed(model, "chassis");
	ASSERT_NE(hull, nullptr);
	const AlignedBox *hullBox = static_cast<const MeshGeometryObject *>(static_cast<const Geometry *>(hull)->GetGeometryObject())->GetBoundingBox();

	const struct { int32 index; bool inside; } places[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, false}, {5, true}};
	for (const auto& place : places)
	{
		const LocatorMarker *marker = bus->GetPassengerMarker(place.index);
		ASSERT_NE(marker, nullptr) << place.index;
		SCOPED_TRACE(marker->GetNodeName());
		Body body;
		body.feet = marker->GetWorldPosition();
		EXPECT_EQ(KzTest::BodyMeetsBox(hull, hullBox->min, hullBox->max, body), place.inside);
		const Node *solid = FindSolidAround(model, body, kPersonKind, hull);
		EXPECT_EQ((solid) ? Describe(marker, solid) : "", "");
	}

	const int32 ways[][2] = {{0, 1}, {1, 2}, {3, 4}};
	for (const auto& way : ways)
	{
		Point3D from = bus->GetPassengerMarker(way[0])->GetWorldPosition();
		Point3D to = bus->GetPassengerMarker(way[1])->GetWorldPosition();
		SCOPED_TRACE(std::string(bus->GetPassengerMarker(way[0])->GetNodeName()) + " to " + bus->GetPassengerMarker(way[1])->GetNodeName());
		for (int a = 0; a <= 40; a++)
		{
			Body body;
			body.feet = from + (to - from) * ((float) a / 40.0F);
			const Node *solid = FindSolidAround(model, body, kPersonKind, hull);
			EXPECT_EQ(solid, nullptr) << a << ": " << ((solid) ? solid->GetNodeName() : "");
		}
	}
}
