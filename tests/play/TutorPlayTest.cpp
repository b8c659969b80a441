#include "PlayFixture.h"

#include "support/BodyCheck.h"

#include "world/Marker.h"

#include "application/GamePlayer.h"
#include "application/GameWorld.h"
#include "story/TutorialChapter.h"
#include "vehicles/GameCharacter.h"
#include "vehicles/Human.h"
#include "vehicles/Passenger.h"
#include "vehicles/PlayerBus.h"
#include "vehicles/PlayerCharacter.h"

#include <cmath>
#include <string>

using namespace Kz;
using KzTest::PlayFixture;

namespace
{
	// The tutorial's first minutes as a new player meets them: the tutor waits beside the bus, the player walks
	// up to him, reads his name, talks to him and follows him to the bus, which he enters through its front door.
	class TutorPlayTest : public PlayFixture
	{
		protected:

			static TutorialChapter *Tutorial(void)
			{
				return (static_cast<TutorialChapter *>(TheGameApplication->GetStoryChapter()));
			}

			static PlayerController *Figure(void)
			{
				return (static_cast<PlayerController *>(GamePlayer::GetLocal()->GetCharacterController()));
			}

			static PlayerBusController *Bus(void)
			{
				return (static_cast<PlayerBusController *>(GamePlayer::GetLocal()->GetVehicleController()));
			}

			static Point3D FigurePosition(void)
			{
				return (Figure()->GetTargetNode()->GetWorldPosition());
			}

			static std::string Subtitle(void)
			{
				const TextElement *line = TheGameApplication->GetSubtitleElement();
				return (((line) && (line->GetText()) && (Shown(line))) ? line->GetText() : "");
			}

			static float Distance(const Point3D& a, const Point3D& b)
			{
				return (std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)));
			}

			static float Wrap(float angle)
			{
				while (angle > K::pi)
				{
					angle -= K::two_pi;
				}

				while (angle < -K::pi)
				{
					angle += K::two_pi;
				}

				return (angle);
			}

			// The view turned by the mouse toward the point and levelled, as a player looks at someone. A move of the
			// mouse to the right turns the view right, a move down looks down, 0.005 radians a pixel.
			static void Face(const Point3D& target)
			{
				for (int a = 0; a < 40; a++)
				{
					Point3D p = FigurePosition();
					float turn = Wrap(std::atan2(target.y - p.y, target.x - p.x) - Figure()->GetAzimuth());
					float pitch = -Figure()->GetAltitude();
					if ((std::fabs(turn) < 0.01F) && (std::fabs(pitch) < 0.01F))
					{
						return;
					}

					Look((int) std::lround(-turn / 0.005F), (int) std::lround(-pitch / 0.005F));
				}
			}

			// Walks toward the point with the key held, looking at it, until nearer than the distance.
			static bool WalkUpTo(const Point3D& target, float distance, SDL_Keycode key = SDLK_w, float seconds = 10.0F)
			{
				Face(target);
				KeyEvent(key, true);
				bool reached = RunUntil([&target, distance] { return (Distance(FigurePosition(), target) < distance); }, seconds);
				KeyEvent(key, false);
				Frame();
				return (reached);
			}

			// The line of the tutorial's table as its subtitle shows it.
			static std::string Line(Type scene, Type speaker)
			{
				return (Tutorial()->GetString(StringID('TALK', scene, speaker, 'SUBT')));
			}
	};
}

TEST_F(TutorPlayTest, ThePlayerMeetsTheTutorBesideTheBusAndFollowsHimIn)
{
	ASSERT_NO_FATAL_FAILURE(StartTutorial());
	Wait(2.5F);
	TutorialChapter *chapter = Tutorial();
	StoryActor *tutor = chapter->GetTutor();
	ASSERT_NE(tutor->GetCharacter(), nullptr);
	ASSERT_NE(Bus(), nullptr);
	EXPECT_EQ(chapter->GetStoryState(), 1000);

	// He stands beside the bus, clear of its body and of the hall's walls.
	KzTest::Body body;
	body.feet = tutor->GetPosition();
	const Node *solid = KzTest::FindSolidAround(TheWorldMgr->GetWorld()->GetRootNode(), body, (uint32) kCollisionCharacter | kCollisionPerson);
	EXPECT_EQ(solid, nullptr) << "the tutor stands in " << solid->GetNodeName();

	// Through the walker's own eyes (V) he is seen where he stands: in the hall, the zone of the player.
	Key(SDLK_v);
	GameWorld *world = GameWorld::Get();
	ASSERT_EQ(world->GetCurrentCamera(), world->GetFirstPersonCamera());
	EXPECT_EQ(tutor->GetCharacter()->GetTargetNode()->GetOwningZone(), Figure()->GetTargetNode()->GetOwningZone());
	Face(tutor->GetPosition());
	WriteScreenshot(Grab(), "tutor-beside-bus");

	// Up to him with W, a step back with S, and a level look at him: his name shows.
	ASSERT_TRUE(WalkUpTo(tutor->GetPosition(), 1.2F));
	KeyEvent(SDLK_s, true);
	ASSERT_TRUE(RunUntil([tutor] { return (Distance(FigurePosition(), tutor->GetPosition()) > 1.6F); }, 3.0F));
	KeyEvent(SDLK_s, false);
	Face(tutor->GetPosition());
	EXPECT_EQ(Figure()->GetAltitude(), 0.0F);
	ASSERT_TRUE(RunUntil([] { return (FindText("Jakob") != nullptr); }, 1.0F)) << "the name shows at " << Distance(FigurePosition(), tutor->GetPosition()) << "\n" << InterfaceTexts();
	EXPECT_EQ(Subtitle(), "Jakob");
	WriteScreenshot(Grab(), "tutor-name");

	// E talks to him: the meeting begins.
	Key(SDLK_e);
	EXPECT_EQ(chapter->GetStoryState(), 1010);
	EXPECT_EQ(Subtitle(), Line('1010', 'J001'));

	// The meeting's lines, each cut short by E, and he turns to the bus: the player follows him to its door.
	for (int a = 0; (a < 10) && (!chapter->GetDialogueQueue()->Empty()); a++)
	{
		RunUntil([chapter] { return ((chapter->GetDialogueQueue()->Empty()) || (chapter->GetDialogueQueue()->First()->lineState == kLineSpeaking)); }, 5.0F);
		Key(SDLK_e);
	}

	ASSERT_TRUE(RunUntil([chapter] { return (chapter->GetDialogueQueue()->Empty()); }, 10.0F));
	const Point3D entry = Bus()->GetPassengerMarker(0)->GetWorldPosition();
	WalkUpTo(entry, 3.0F, SDLK_w, 5.0F);

	// He reaches the entry outside the door, the door opens, and he walks in to his seat.
	ASSERT_TRUE(RunUntil([chapter] { return (chapter->GetStoryState() == 1020); }, 20.0F)) << "the tutor stands at " << tutor->GetPosition().x << " " << tutor->GetPosition().y;
	EXPECT_LT(Distance(tutor->GetPosition(), entry), 0.15F);
	EXPECT_TRUE(RunUntil([] { return (GamePlayer::GetLocal()->GetBusDisplayState().frontDoorOpen != 0); }, 2.0F));
	ASSERT_TRUE(RunUntil([chapter] { return (chapter->GetStoryState() == 1030); }, 30.0F)) << "the tutor stands at " << tutor->GetPosition().x << " " << tutor->GetPosition().y;
	EXPECT_EQ(tutor->GetVehiclePlace(), kActorSeated);

	body.feet = tutor->GetPosition();
	const Node *hull = Node::FindSubnodeByName(Bus()->GetTargetNode(), "chassis");
	ASSERT_NE(hull, nullptr);
	const AlignedBox *box = static_cast<const MeshGeometryObject *>(static_cast<const Geometry *>(hull)->GetGeometryObject())->GetBoundingBox();
	EXPECT_TRUE(KzTest::BodyMeetsBox(hull, box->min, box->max, body)) << "he sits in the bus";
	EXPECT_EQ(log.Errors(), "");
}
