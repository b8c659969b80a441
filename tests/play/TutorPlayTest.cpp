#include "GamePlay.h"

#include "application/GameWorld.h"
#include "story/SubtitleInterface.h"
#include "story/TutorialChapter.h"
#include "vehicles/Human.h"
#include "vehicles/PlayerBus.h"

#include <cmath>
#include <cstdio>
#include <string>

using namespace Kz;
using KzTest::GamePlayFixture;

namespace
{
	// The tutorial's first minutes as a new player meets them, by coarse steps and turns only: the tutor waits
	// beside the bus, the player walks up to him, reads his name, talks to him and follows him to the bus, talks
	// to him again through its glass and gets in by the front door.
	class TutorPlayTest : public GamePlayFixture
	{
		protected:

			static TutorialChapter *Tutorial(void)
			{
				return (static_cast<TutorialChapter *>(TheGameApplication->GetStoryChapter()));
			}

			static StoryActor *Tutor(void)
			{
				return (Tutorial()->GetTutor());
			}

			static int32 State(void)
			{
				return (Tutorial()->GetStoryState());
			}

			static std::string Subtitle(void)
			{
				const TextElement *line = TheGameApplication->GetSubtitleElement();
				return (((line) && (line->GetText()) && (Shown(line))) ? line->GetText() : "");
			}

			static bool NameShown(void)
			{
				return (Subtitle() == Tutor()->GetActorName());
			}

			// The line of the tutorial's table as its subtitle shows it.
			static std::string Line(Type scene, Type speaker)
			{
				return (Tutorial()->GetString(StringID('TALK', scene, speaker, 'SUBT')));
			}

			// The way the tutor faces, level.
			static Vector3D TutorFacing(void)
			{
				Vector3D x = Tutor()->GetCharacter()->GetTargetNode()->GetWorldTransform()[0];
				x.z = 0.0F;
				return (Normalize(x));
			}

			// The walking view from the eyes (first) or from behind the walker (third); V switches.
			static void UseView(bool thirdPerson)
			{
				GameWorld *world = GameWorld::Get();
				for (int a = 0; (a < 2) && ((world->GetCurrentCamera() == world->GetThirdPersonCamera()) != thirdPerson); a++)
				{
					Key(SDLK_v);
					Frame();
				}

				ASSERT_EQ(world->GetCurrentCamera() == world->GetThirdPersonCamera(), thirdPerson);
			}

			// The lines being spoken cut short by E, as an impatient player does, until the dialogue is over.
			static void SkipDialogue(void)
			{
				const TutorialChapter *chapter = Tutorial();
				for (int a = 0; (a < 20) && (!chapter->GetDialogueQueue()->Empty()); a++)
				{
					RunUntil([chapter] { return ((chapter->GetDialogueQueue()->Empty()) || (chapter->GetDialogueQueue()->First()->lineState == kLineSpeaking)); }, 5.0F);
					if (!chapter->GetDialogueQueue()->Empty())
					{
						Key(SDLK_e);
					}
				}

				Frame();
			}

			// Between the tutor and the bus's front door, looking at his face through the eyes until his name shows.
			void FaceTheTutor(void)
			{
				Point3D tutor = Tutor()->GetPosition();
				Point3D door = DriverDoor();
				ASSERT_TRUE(WalkTo(tutor + (door - tutor) * 0.85F, 0.35F)) << Place();
				ASSERT_NO_FATAL_FAILURE(UseView(false));
				ASSERT_TRUE(AimAt(tutor + Vector3D(0.0F, 0.0F, 1.6F))) << Place();
				ASSERT_TRUE(RunUntil([] { return (NameShown()); }, 1.0F)) << Place();
			}

			// The meeting talked through from there, and the tutor's walk into the bus until he sits (state 1030).
			void MeetTheTutor(void)
			{
				ASSERT_NO_FATAL_FAILURE(StartTutorial());
				Wait(2.0F);
				ASSERT_NO_FATAL_FAILURE(FaceTheTutor());
				Key(SDLK_e);
				ASSERT_TRUE(RunUntil([] { return (State() == 1010); }, 1.0F)) << Place();
				SkipDialogue();
				ASSERT_TRUE(RunUntil([] { return (State() == 1030); }, 60.0F)) << Place();
			}

			std::string Place(void) const
			{
				char text[256];
				Point3D t = Tutor()->GetPosition();
				std::snprintf(text, sizeof(text), " tutor (%.2f %.2f %.2f) state %d subtitle \"%s\"", t.x, t.y, t.z, State(), Subtitle().c_str());
				return (Where() + text);
			}
	};

	// How far from someone a player stands, and through which walking view.
	struct Approach
	{
		float		distance;
		bool		thirdPerson;
	};

	class TutorApproachTest : public TutorPlayTest, public testing::WithParamInterface<Approach>
	{
		protected:

			// Up to the tutor, to the spot at the distance in front of him or at his side, and the view's centre
			// brought onto his face, his chest or just over his head (a view tilted a little up): his name shows
			// within a second. Then the view is turned away by whole steps until the name is gone again.
			enum {kInFront, kAtSide, kBehind};

			void LookFrom(int where, float height, const char *name)
			{
				const Approach& approach = GetParam();
				Point3D tutor = Tutor()->GetPosition();
				Vector3D front = TutorFacing();
				Vector3D side(front.y, -front.x, 0.0F);
				Vector3D toward = (where == kAtSide) ? side : ((where == kBehind) ? -front : front);
				ASSERT_TRUE(WalkTo(tutor + toward * approach.distance, 0.35F)) << Place();
				float distance = Across(FigureNode()->GetWorldPosition(), tutor);
				EXPECT_NEAR(distance, approach.distance, 0.5F);

				ASSERT_NO_FATAL_FAILURE(UseView(approach.thirdPerson));
				ASSERT_TRUE(AimAt(tutor + Vector3D(0.0F, 0.0F, height))) << Place();
				drawingWanted = true;
				EXPECT_TRUE(RunUntil([] { return (NameShown()); }, 1.0F)) << name << " at " << distance << " m:" << Place();
				WriteScreenshot(Grab(), name);
				drawingWanted = false;
			}

			void LookAway(void)
			{
				drawingWanted = true;
				for (int a = 0; (a < 12) && (NameShown()); a++)
				{
					TurnStep(true);
					Wait(0.1F);
				}

				drawingWanted = false;
				EXPECT_FALSE(NameShown()) << Place();
			}
	};

	std::string ApproachName(const testing::TestParamInfo<Approach>& info)
	{
		return (std::string((info.param.distance < 2.0F) ? "Near" : ((info.param.distance < 4.0F) ? "Far" : "Farther")) + ((info.param.thirdPerson) ? "FromBehind" : "ByTheEyes"));
	}
}

// Up to the tutor by coarse steps, from in front of him and from his side, the view turned and tilted by whole
// mouse steps until his face, his chest or the air just over his head is in the screen's centre: each time his
// name shows within a second,
// in either walking view, and at the last E talks to him.
TEST_P(TutorApproachTest, TheNameShowsAndETalks)
{
	ASSERT_NO_FATAL_FAILURE(StartTutorial());
	Wait(2.0F);
	ASSERT_EQ(State(), 1000);
	std::string name = "tutor-name-" + ApproachName(testing::TestParamInfo<Approach>(GetParam(), 0));

	ASSERT_NO_FATAL_FAILURE(LookFrom(kInFront, 1.6F, (name + "-front-face").c_str()));
	ASSERT_NO_FATAL_FAILURE(LookAway());
	ASSERT_NO_FATAL_FAILURE(LookFrom(kInFront, 1.2F, (name + "-front-chest").c_str()));
	ASSERT_NO_FATAL_FAILURE(LookAway());
	ASSERT_NO_FATAL_FAILURE(LookFrom(kAtSide, 1.6F, (name + "-side-face").c_str()));
	ASSERT_NO_FATAL_FAILURE(LookAway());
	ASSERT_NO_FATAL_FAILURE(LookFrom(kAtSide, 1.2F, (name + "-side-chest").c_str()));
	ASSERT_NO_FATAL_FAILURE(LookAway());
	ASSERT_NO_FATAL_FAILURE(LookFrom(kBehind, 1.6F, (name + "-behind-head").c_str()));
	ASSERT_NO_FATAL_FAILURE(LookAway());
	ASSERT_NO_FATAL_FAILURE(LookFrom(kInFront, 2.05F, (name + "-front-over-head").c_str()));

	Key(SDLK_e);
	EXPECT_TRUE(RunUntil([] { return (State() == 1010); }, 1.0F)) << Place();
	EXPECT_EQ(log.Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Approaches, TutorApproachTest, testing::Values(Approach{1.5F, false}, Approach{3.0F, false}, Approach{4.5F, false}, Approach{1.5F, true}, Approach{3.0F, true}), ApproachName);

// The meeting talked through from between the tutor and the bus, where the player then stays in his way: he
// walks around or through the player into the bus, sits down, and is talked to through the bus's glass; F
// pressed there, away from the door, leaves the player outside and the tutorial waiting; after a bump into the
// bus's side the player walks to the front door and F, pressed once on arrival, gets him in.
TEST_F(TutorPlayTest, ThePlayerInTheTutorsWayTalksThroughTheGlassAndGetsIn)
{
	ASSERT_NO_FATAL_FAILURE(StartTutorial());
	Wait(2.0F);
	TutorialChapter *chapter = Tutorial();
	ASSERT_EQ(State(), 1000);

	// He stands beside the bus, clear of its body and of the hall's walls.
	KzTest::Body body;
	body.feet = Tutor()->GetPosition();
	const Node *around = KzTest::FindSolidAround(TheWorldMgr->GetWorld()->GetRootNode(), body, (uint32) kCollisionCharacter | kCollisionPerson);
	EXPECT_EQ(around, nullptr) << "the tutor stands in " << around->GetNodeName();

	// Between him and the bus's front door, facing him.
	ASSERT_NO_FATAL_FAILURE(FaceTheTutor());
	WriteScreenshot(Grab(), "tutor-name-eye-level");
	Key(SDLK_e);
	ASSERT_TRUE(RunUntil([] { return (State() == 1010); }, 1.0F)) << Place();
	SkipDialogue();

	// The player stays where he is while the tutor goes in; the story never waits on him.
	ASSERT_TRUE(RunUntil([] { return (State() == 1030); }, 60.0F)) << Place();
	EXPECT_EQ(Tutor()->GetVehiclePlace(), kActorSeated);

	// Beside the bus at the window by his seat, looking in at him.
	Vector3D out = BusNode()->GetWorldTransform()[1];
	out.z = 0.0F;
	Point3D seat = Tutor()->GetPosition();
	Point3D window = seat + Normalize(out) * 2.8F;
	window.z = FigureNode()->GetWorldPosition().z;
	ASSERT_TRUE(WalkTo(window, 0.35F)) << Place();
	ASSERT_NO_FATAL_FAILURE(UseView(false));
	ASSERT_TRUE(AimAt(seat + Vector3D(0.0F, 0.0F, 1.1F))) << Place();
	drawingWanted = true;
	ASSERT_TRUE(RunUntil([] { return (NameShown()); }, 1.0F)) << Place();
	WriteScreenshot(Grab(), "tutor-name-through-glass");
	Key(SDLK_e);
	EXPECT_TRUE(RunUntil([] { return (Subtitle() == Line('1030', 'J001')); }, 3.0F)) << Place();
	SkipDialogue();
	ASSERT_TRUE(RunUntil([] { return (State() == 1040); }, 5.0F)) << Place();

	// F pressed here, at the window and away from the door, leaves the player outside: the tutorial waits on,
	// and the tutor does not go on as if the player sat in the driver's seat.
	Key(SDLK_f);
	Wait(3.0F);
	EXPECT_EQ(LocalPlayer()->GetCameraMode(), kCameraModeWalking) << Place();
	EXPECT_EQ(State(), 1040) << Place();
	EXPECT_TRUE(chapter->GetDialogueQueue()->Empty());
	EXPECT_NE(Subtitle(), Line('1050', 'J001'));

	// Into the bus's side for a second: it rocks on its springs. Then to the front door, and F at once.
	ASSERT_TRUE(AimAt(window - Normalize(out) * 2.0F + Vector3D(0.0F, 0.0F, 1.0F))) << Place();
	HoldKey(SDLK_w, 1.0F);
	const Node *solid = SolidAtDriverEntry();
	EXPECT_EQ(solid, nullptr) << "where the driver gets out stands " << solid->GetNodeName();
	ASSERT_TRUE(WalkTo(DriverDoor(), 0.6F)) << Place();
	ASSERT_NO_FATAL_FAILURE(UseView(true));
	ASSERT_TRUE(AimAt(FindBusMarker("bus_pay")->GetWorldPosition() + Vector3D(0.0F, 0.0F, 1.0F))) << Place();
	drawingWanted = true;
	WriteScreenshot(Grab(), "figure-at-bus-door");
	Key(SDLK_f);
	EXPECT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeCockpit); }, 2.0F)) << Place();
	EXPECT_TRUE(RunUntil([] { return (State() == 1050); }, 2.0F)) << Place();
	EXPECT_EQ(chapter->GetStoryState(), 1050);
	EXPECT_EQ(log.Errors(), "");
}

// The player goes ahead to the bus and stands in front of its front door, where the tutor is heading, watching him
// come: he does not walk through the player, is never put anywhere before the player's eyes, and still gets in by
// the door and sits down. Taken at a slant past the player, the step up into the bus lies beside the dashboard.
TEST_F(TutorPlayTest, ThePlayerStandingInTheTutorsWayIsWalkedRound)
{
	ASSERT_NO_FATAL_FAILURE(StartTutorial());
	Wait(2.0F);
	ASSERT_EQ(State(), 1000);

	ASSERT_TRUE(WalkTo(FindBusMarker("bus_entry")->GetWorldPosition(), 0.3F)) << Place();
	ASSERT_NO_FATAL_FAILURE(UseView(true));
	ASSERT_TRUE(AimAt(Tutor()->GetPosition() + Vector3D(0.0F, 0.0F, 1.6F))) << Place();
	ASSERT_TRUE(RunUntil([] { return (NameShown()); }, 1.0F)) << Place();
	Key(SDLK_e);
	ASSERT_TRUE(RunUntil([] { return (State() == 1010); }, 1.0F)) << Place();

	// From here on the player only watches: how near the tutor's body comes to the player's, and his longest move
	// in a frame, until he sits.
	float nearest = 1.0e9F;
	float longest = 0.0F;
	Point3D last = Tutor()->GetPosition();
	int observer = AddFrameObserver([&](uint64)
	{
		if (Tutor()->GetVehiclePlace() != kActorOutside)
		{
			return;
		}

		Point3D here = Tutor()->GetPosition();
		nearest = std::fmin(nearest, Across(here, FigureNode()->GetWorldPosition()));
		longest = std::fmax(longest, Across(here, last));
		last = here;
	});

	SkipDialogue();
	drawingWanted = true;
	bool seated = RunUntil([] { return (State() == 1030); }, 90.0F);
	RemoveFrameObserver(observer);
	WriteScreenshot(Grab(), "tutor-seated-past-the-player");
	ASSERT_TRUE(seated) << Place();
	EXPECT_EQ(Tutor()->GetVehiclePlace(), kActorSeated);
	EXPECT_GE(nearest, 0.4F) << "the tutor walked through the player";
	EXPECT_LT(longest, 0.2F) << "the tutor was put somewhere in the player's sight";
	EXPECT_EQ(log.Errors(), "");
}

// With the lesson of getting in under way, the player walks round the front of the bus and stops at its front
// corner on the door's side, in front of the bus and against it, beside the door: F there gets him in.
TEST_F(TutorPlayTest, FAtTheFrontCornerBesideTheDoorGetsIn)
{
	ASSERT_NO_FATAL_FAILURE(MeetTheTutor());
	Vector3D out = BusNode()->GetWorldTransform()[1];
	out.z = 0.0F;
	Point3D seat = Tutor()->GetPosition();
	Point3D window = seat + Normalize(out) * 2.8F;
	window.z = FigureNode()->GetWorldPosition().z;
	ASSERT_TRUE(WalkTo(window, 0.35F)) << Place();
	ASSERT_TRUE(AimAt(seat + Vector3D(0.0F, 0.0F, 1.1F))) << Place();
	ASSERT_TRUE(RunUntil([] { return (NameShown()); }, 1.0F)) << Place();
	Key(SDLK_e);
	SkipDialogue();
	ASSERT_TRUE(RunUntil([] { return (State() == 1040); }, 5.0F)) << Place();

	// The bus's parts are laid out facing its front, its door side toward -y and its front end at 9.4.
	const Node *frame = FindBusMarker("busFrame");
	ASSERT_NE(frame, nullptr);
	const Transform4D& place = frame->GetWorldTransform();
	ASSERT_TRUE(WalkTo(place * Point3D(11.2F, -1.0F, 0.0F), 0.3F)) << Place();
	ASSERT_TRUE(WalkTo(place * Point3D(9.7F, -1.0F, 0.0F), 0.2F)) << Place();
	HoldKey(SDLK_w, 0.5F);
	Point3D corner = Inverse(place) * FigureNode()->GetWorldPosition();
	ASSERT_LT(corner.x, 9.9F) << "against the bus's front" << Place();
	ASSERT_GT(corner.y, -1.27F) << "in front of the bus, not beside it" << Place();

	Key(SDLK_f);
	EXPECT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeCockpit); }, 2.0F)) << "F at the front corner (" << corner.x << " " << corner.y << " in the bus's parts)" << Place();
	EXPECT_TRUE(RunUntil([] { return (State() == 1050); }, 2.0F)) << Place();
	EXPECT_EQ(log.Errors(), "");
}

// Seated inside the open front door, the tutor is addressed from the doorway: F there, still held back, says to
// talk to him first; E there talks to him, and F then gets in. Standing about first, the player is shown the tip.
TEST_F(TutorPlayTest, AtTheOpenFrontDoorETalksToTheSeatedTutor)
{
	ASSERT_NO_FATAL_FAILURE(MeetTheTutor());

	// A player who stands about is shown the tip unasked after a while.
	std::string tip = Tutorial()->GetString(StringID('TALK', '1030', 'TIPP'));
	Wait(20.0F);
	EXPECT_EQ(FindText(tip.c_str()), nullptr);
	EXPECT_TRUE(RunUntil([&tip] { return (FindText(tip.c_str()) != nullptr); }, 8.0F)) << InterfaceTexts();

	ASSERT_TRUE(WalkTo(FindBusMarker("bus_entry")->GetWorldPosition(), 0.4F)) << Place();
	Key(SDLK_f);
	Wait(0.3F);
	EXPECT_EQ(LocalPlayer()->GetCameraMode(), kCameraModeWalking);
	const TextElement *panel = (TheSubtitleInterface) ? TheSubtitleInterface->GetMessageText() : nullptr;
	ASSERT_NE(panel, nullptr);
	EXPECT_NE(std::string((panel->GetText()) ? panel->GetText() : "").find("Jakob wants a word first"), std::string::npos);

	Key(SDLK_e);
	SkipDialogue();
	ASSERT_TRUE(RunUntil([] { return (State() == 1040); }, 5.0F)) << Place();
	Key(SDLK_f);
	EXPECT_TRUE(RunUntil([] { return (State() == 1050); }, 3.0F)) << Place();
	EXPECT_EQ(log.Errors(), "");
}
