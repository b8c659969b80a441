/*
 * Checks the player's walking figure by driving its controller in a small street world and reading
 * back position, motion state, shown animation and view angles. Input reaches the figure by direct
 * calls, by delivered messages, through its interactor or through the game's hook table, and the
 * frames run in between let movement, turning and animation catch up. What the figure asks of the
 * game ends up in the recording host, which also answers its questions about the camera mode. The
 * message, packing and box-route tests at the end need no world and work on bare objects.
 * Distances are in metres and times in milliseconds, so speeds are in metres per millisecond.
 */
#include "CharacterFixture.h"

#include "vehicles/PlayerCharacter.h"

#include "application/GameFlow.h"
#include "application/GameProperties.h"
#include "application/MotionControllers.h"

#include "core/Packing.h"
#include "devices/Compressor.h"
#include "geometry/Geometry.h"
#include "geometry/GeometryObject.h"
#include "support/PackedStream.h"
#include "world/Source.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace Kz;

namespace
{
	const char *const kPlayerModel = "model/characters/player/model";

	// A controller that records what the player's figure does with it.
	class Panel final : public Controller
	{
		public:

			// Kept in order of arrival, so a test can compare the whole sequence and notice a
			// repeated or extra event.
			std::vector<InteractionEventType>	events;

			Panel() : Controller('pnel')
			{
			}

			void HandleInteractionEvent(InteractionEventType type, const Point3D *point, Node *initiator) override
			{
				Controller::HandleInteractionEvent(type, point, initiator);
				events.push_back(type);
			}
	};

	// Each test starts with a freshly loaded street and a figure already standing on it. The two
	// pointers only refer to objects placed in the loaded world, and nothing here deletes them.
	class PlayerCharacterTest : public KzTest::CharacterWorldTest
	{
		protected:

			DriverController	*driver = nullptr;
			Model				*figure = nullptr;

			// A street with a wall across x = 12 and the player's figure at the origin, facing +x.
			void SetUp(void) override
			{
				// A fatal assertion only leaves the function it stands in, so the base set-up is
				// wrapped to stop here as well when it fails.
				ASSERT_NO_FATAL_FAILURE(KzTest::CharacterWorldTest::SetUp());
				// This tree is only written out and loaded again. Tests find the loaded boxes by
				// name, so the names given here must match those passed to Find.
				InfiniteZone *root = NewStreet();
				AddBox(root, Point3D(12.0F, -20.0F, 0.0F), Vector3D(1.0F, 40.0F, 3.0F), "wall");

				// Off to the side at y = 30: a ramp rising 12 degrees along +x from x = 3, as the city has one, and a
				// portal slab further on at y = 60.
				Node *ramp = AddBox(root, Point3D(3.0F, 28.0F, -0.1F), Vector3D(4.0F, 4.0F, 0.3F), "springboard");
				// The new transform replaces the position AddBox gave, so the corner is set again.
				// The angle of -0.2094395 rad is -12 degrees, negative because a positive turn
				// about y would dip the +x end. Over its 4 m the ramp climbs about 4 * sin(12°) =
				// 0.83 m.
				Transform4D tilt;
				tilt.SetRotationAboutY(-0.2094395F);
				tilt.SetTranslation(Point3D(3.0F, 28.0F, -0.1F));
				ramp->SetNodeTransform(tilt);
				AddBox(root, Point3D(3.0F, 58.0F, 0.0F), Vector3D(0.2F, 4.0F, 2.5F), "doorway");
				ASSERT_NE(Load(root), nullptr);
				driver = new DriverController(Point3D(0.0F, 0.0F, 0.0F));
				driver->SetOwningPlayer(TheMessageMgr->GetLocalPlayer());
				figure = SpawnFigure(kPlayerModel, driver, Point3D(0.0F, 0.0F, 0.0F));
				ASSERT_NE(figure, nullptr);

				// It lands on the street first.
				Frames(20);
				// The tests that follow rely on ground contact: a jump pressed while still falling
				// would not take off.
				ASSERT_TRUE(driver->GetCharacterFlags() & kCharacterGround);
			}

			// Hands the current view angles back with the keys, so that pressing a key does not
			// turn the view.
			void Press(uint32 bits)
			{
				driver->BeginMovement(bits, driver->GetAzimuth(), driver->GetAltitude());
			}

			// Takes away just the given keys; others still held stay in force.
			void Release(uint32 bits)
			{
				driver->EndMovement(bits, driver->GetAzimuth(), driver->GetAltitude());
			}

			// The full name with its folder, so it can be checked beside the motion state: the two
			// are set together and should agree.
			std::string Shown(void) const
			{
				return (driver->GetAnimation().GetShownAnimation());
			}
	};
}

TEST_F(PlayerCharacterTest, WalksRunsAndStopsWithTheirAnimations)
{
	EXPECT_EQ(driver->GetMotionState(), (uint32) kPlayerMotionStand);
	EXPECT_EQ(Shown(), "model/characters/player/idle");
	ASSERT_NE(figure->GetRootAnimator(), nullptr);

	Press(kMovementForward);
	// 60 frames of 16 ms are 960 ms. At 0.0033 m per ms the walk covers at most 3.2 m, and the
	// later run at 0.0067 at most 6.4 m, so the figure stays short of the wall at x = 12.
	Frames(60);
	float walked = driver->GetCurrentPosition().x;
	EXPECT_GT(walked, 0.5F);
	EXPECT_NEAR(driver->GetCurrentPosition().y, 0.0F, 1.0e-3F);
	EXPECT_NEAR(driver->GetCurrentPosition().z, 0.0F, 0.01F);
	EXPECT_EQ(driver->GetMotionState(), (uint32) kPlayerMotionWalk);
	EXPECT_EQ(Shown(), "model/characters/player/walk");

	// The node follows the figure, turned to its heading and drawn 1.1 times its size.
	EXPECT_NEAR(figure->GetWorldPosition().x, driver->GetCurrentPosition().x, 1.0e-3F);
	// Element (0, 0) is the scale times the cosine of the heading; at heading 0 the cosine is 1
	// and the bare scale is left.
	EXPECT_NEAR(figure->GetNodeTransform()(0, 0), 1.1F, 1.0e-4F);

	// Running is about twice as fast: the terminal speeds are force / friction.
	Vector3D walkSpeed = driver->GetCharacterVelocity();
	// 0.00005 / 0.015 is 0.0033 m per ms, or 3.3 m per second; the run's 0.0001 / 0.015 gives 6.7
	// m per second.
	EXPECT_NEAR(walkSpeed.x, 0.00005F / 0.015F, 2.0e-4F);
	// Forward is still held, so the flag alone turns the walk into a run. It is added to the flags
	// already set to keep those.
	driver->SetWalkerFlags(driver->GetWalkerFlags() | kWalkerRunning);
	Frames(60);
	EXPECT_EQ(driver->GetMotionState(), (uint32) kPlayerMotionRun);
	EXPECT_EQ(Shown(), "model/characters/player/run");
	EXPECT_NEAR(driver->GetCharacterVelocity().x, 0.0001F / 0.015F, 4.0e-4F);

	// Let go: the figure slows to a stand and idles, even with the run toggle held.
	Release(kMovementForward);
	Frames(120);
	EXPECT_EQ(driver->GetMotionState(), (uint32) kPlayerMotionStand);
	EXPECT_EQ(Shown(), "model/characters/player/idle");
	EXPECT_LT(Magnitude(driver->GetCharacterVelocity()), 1.0e-4F);
}

TEST_F(PlayerCharacterTest, KeysCombineIntoDirections)
{
	struct KeyCase
	{
		const char	*what;
		uint32		bits;
		float		angle;			// of the motion from the heading; NAN for none
		// The state expected while the keys are held; a diagonal with backward in it counts as
		// walking back.
		uint32		state;
	};

	// With the heading along +x, left is +y. Back and right therefore points to (-1, -1), which is
	// -135 degrees or -3/4 pi.
	const KeyCase kCases[] =
	{
		{"forward and backward cancel", kMovementForward | kMovementBackward, NAN, kPlayerMotionStand},
		{"left and right cancel beside forward", kMovementForward | kMovementLeft | kMovementRight, 0.0F, kPlayerMotionWalk},
		{"backward", kMovementBackward, K::pi, kPlayerMotionWalkBack},
		{"left", kMovementLeft, K::pi_over_2, kPlayerMotionWalk},
		{"back and right", kMovementBackward | kMovementRight, -3.0F * K::pi_over_4, kPlayerMotionWalkBack}
	};

	for (const KeyCase& c : kCases)
	{
		SCOPED_TRACE(c.what);
		// Replaces the whole set of held keys, where Press would add to it. The view is held at 0,
		// so the angle of the motion in the world is also its angle from the heading.
		driver->ChangeMovement(c.bits, 0.0F, 0.0F);
		Point3D start = driver->GetCurrentPosition();
		Frames(30);
		Vector3D moved = driver->GetCurrentPosition() - start;
		if (std::isnan(c.angle))
		{
			EXPECT_LT(Magnitude(moved), 0.05F);
		}
		else
		{
			// The direction of a tiny movement means nothing, so the angle is only looked at after
			// a real one.
			ASSERT_GT(Magnitude(moved), 0.1F);
			// Walking straight back can come out of atan2 as just under pi or just over -pi.
			// Wrapping the difference makes -pi - pi = -2 pi count as 0.
			EXPECT_NEAR(CharacterMath::WrapAngle(std::atan2(moved.y, moved.x) - c.angle), 0.0F, 0.05F);
		}

		EXPECT_EQ(driver->GetMotionState(), c.state);
		driver->ChangeMovement(0, 0.0F, 0.0F);
		// Time to come to rest, or the speed left from this case would bend the direction measured
		// in the next.
		Frames(90);
	}

	// Walking backward at a run.
	driver->SetWalkerFlags(driver->GetWalkerFlags() | kWalkerRunning);
	driver->ChangeMovement(kMovementBackward, 0.0F, 0.0F);
	Frames(5);
	EXPECT_EQ(driver->GetMotionState(), (uint32) kPlayerMotionRunBack);
}

TEST_F(PlayerCharacterTest, ViewTurnsTheBodyInPlaceAndPitchStaysInItsLimits)
{
	// The look controls turn the view by 0.6 rad: more than 45 degrees starts a turn to the left.
	driver->SetLookRates(0.6F / 160.0F, 0.0F);
	Frames(10);
	driver->SetLookRates(0.0F, 0.0F);
	Frames(1);
	// The expected value comes to 0.6 rad, below the 0.785 rad of 45 degrees, so the body has not
	// moved and the figure still stands.
	EXPECT_NEAR(driver->GetAzimuth(), 1.6F * 0.6F / 1.6F, 0.01F);
	EXPECT_NEAR(driver->GetShownAzimuth(), 0.0F, 1.0e-5F);
	EXPECT_EQ(driver->GetMotionState(), (uint32) kPlayerMotionStand);

	driver->SetLookRates(1.0F / 160.0F, 0.0F);
	Frames(10);
	driver->SetLookRates(0.0F, 0.0F);
	Frames(1);
	// The view is now at 1.6 rad, well past 45 degrees from the body, which began at 0.
	EXPECT_EQ(driver->GetMotionState(), (uint32) kPlayerMotionTurnLeft);

	// Turned on to 2.6 rad, the body stays 90 degrees behind the view.
	driver->SetLookRates(1.0F / 160.0F, 0.0F);
	Frames(10);
	driver->SetLookRates(0.0F, 0.0F);
	Frames(1);
	EXPECT_NEAR(driver->GetAzimuth(), 2.6F, 0.01F);
	EXPECT_NEAR(driver->GetShownAzimuth(), 2.6F - K::pi_over_2, 0.01F);

	// Walking takes the body along the view at once.
	Press(kMovementForward);
	// Two frames are enough because the body is not turned gradually here: it takes the view's
	// azimuth as soon as the figure walks.
	Frames(2);
	EXPECT_NEAR(driver->GetShownAzimuth(), driver->GetAzimuth(), 1.0e-5F);
	EXPECT_EQ(driver->GetMotionState(), (uint32) kPlayerMotionWalk);
	Release(kMovementForward);

	// The view direction follows both angles; the pitch never leaves 1.45 whatever the input does.
	driver->SetLookRates(0.0F, 0.01F);
	// 0.01 rad per ms over 1600 ms would add 16 rad, far past the limit. The way back asks for 32
	// rad, so the lower limit is also reached by clamping and not by chance.
	Frames(100);
	EXPECT_FLOAT_EQ(driver->GetAltitude(), 1.45F);
	driver->SetLookRates(0.0F, -0.01F);
	Frames(200);
	EXPECT_FLOAT_EQ(driver->GetAltitude(), -1.45F);
	Vector3D view = driver->GetViewDirection();
	EXPECT_NEAR(view.z, std::sin(-1.45F), 1.0e-5F);
	// The horizontal part of the view shrinks with the cosine of the pitch, which is the same for
	// 1.45 and -1.45.
	EXPECT_NEAR(view.x, std::cos(1.45F) * std::cos(driver->GetAzimuth()), 1.0e-5F);

	// The game world's cameras read the same angles.
	float azimuth = 0.0F;
	float altitude = 0.0F;
	ASSERT_TRUE(GameWorld::Get()->GetCharacterViewAngles(driver, &azimuth, &altitude));
	EXPECT_EQ(azimuth, driver->GetAzimuth());
	EXPECT_EQ(altitude, -1.45F);

	// In single player the host needs no word of the turn.
	EXPECT_TRUE(host.orientations.empty());
}

TEST_F(PlayerCharacterTest, JumpsFromTheGroundAndLands)
{
	// The jump takes effect within the call: state, ground flag and animation are checked before a
	// single frame has run.
	Press(kMovementJump);
	EXPECT_EQ(driver->GetMotionState(), (uint32) kPlayerMotionJump);
	EXPECT_FALSE(driver->GetCharacterFlags() & kCharacterGround);
	EXPECT_EQ(Shown(), "model/characters/player/jump");

	float top = 0.0F;
	// The flight lasts about 2 * 0.005 / 9.8e-6 = 1020 ms, and the loop has to outlast it for the
	// landing checks below to hold.
	for (int f = 0; f < 80; f++)
	{
		Frame();
		top = std::fmax(top, driver->GetCurrentPosition().z);
	}

	// 5 mm per ms up against 9.8e-6 mm per ms squared: about 1.28 m.
	EXPECT_NEAR(top, 0.005F * 0.005F / (2.0F * 9.8e-6F), 0.05F);
	EXPECT_TRUE(driver->GetCharacterFlags() & kCharacterGround);
	EXPECT_NEAR(driver->GetCurrentPosition().z, 0.0F, 0.01F);

	// A jump asked in mid-air, with no ground within reach below the feet, only adds its bit.
	Release(kMovementJump);
	Press(kMovementJump);
	// After 320 ms the figure is near 0.005 * 320 - 4.9e-6 * 320 * 320 = 1.1 m and still rising,
	// clear of the ground for the next press.
	Frames(20);
	ASSERT_GT(driver->GetCurrentPosition().z, 0.5F);
	Vector3D rising = driver->GetReferenceVelocity();
	Press(kMovementJump);
	// No frame runs between the two readings, so gravity has not acted and the speeds can be
	// compared exactly. A second take-off would have reset the upward speed.
	EXPECT_EQ(driver->GetReferenceVelocity().z, rising.z);
	EXPECT_TRUE(driver->GetMovementBits() & kMovementJump);
}

TEST_F(PlayerCharacterTest, AJumpNodeThrowsTheFigureOntoItsTarget)
{
	Node *springboard = Find("springboard");
	ASSERT_NE(springboard, nullptr);
	Node *landing = AddMarkerNode(Point3D(9.0F, 30.0F, 0.0F));
	// The property supplies the height of the arc and the 'JUMP' connector its end point. Both are
	// put on the loaded node, since the one built in SetUp was only saved.
	JumpProperty *jump = new JumpProperty;
	jump->SetJumpHeight(1.5F);
	springboard->AddProperty(jump);
	springboard->AddConnector(new Connector('JUMP', Connector::kAnyType, landing));

	// Puts the figure 2 m before the ramp, on the middle of its 4 m width and facing +x, so that
	// forward alone leads onto it.
	KzTest::Deliver(driver, PlayerStateMessage(kPlayerMessagePlace, driver->GetControllerIndex(), Point3D(1.0F, 30.0F, 0.0F), Vector3D(0.0F, 0.0F, 0.0F), 0.0F, 0.0F));
	Frames(5);
	Press(kMovementForward);
	int f = 0;
	// Runs until the feet are 5 cm above the street. The bound keeps a figure that never rises
	// from hanging the test, and the assertion after the loop reports that case.
	for (; (f < 300) && (driver->GetCurrentPosition().z < 0.05F); f++)
	{
		Frame();
	}

	ASSERT_LT(f, 300);
	Release(kMovementForward);

	// Off it flies on the arc that ends at the target: about 1.1 s for a height of 1.5.
	float top = 0.0F;
	// Rising to 1.5 m and falling back takes 2 * sqrt(2 * 1.5 / 9.8), about 1.1 s. If the figure
	// were already on the ground, the loop would not run and top would stay 0, failing the height
	// check.
	for (f = 0; (f < 200) && (!(driver->GetCharacterFlags() & kCharacterGround)); f++)
	{
		Frame();
		top = std::fmax(top, driver->GetCurrentPosition().z);
	}

	EXPECT_GT(top, 1.4F);
	EXPECT_NEAR(driver->GetCurrentPosition().x, 9.0F, 0.3F);
	EXPECT_NEAR(driver->GetCurrentPosition().y, 30.0F, 0.05F);
	EXPECT_NEAR(driver->GetCurrentPosition().z, 0.0F, 0.01F);
}

TEST_F(PlayerCharacterTest, APortalTakesTheFigureToItsTarget)
{
	Node *doorway = Find("doorway");
	ASSERT_NE(doorway, nullptr);
	Node *exit = AddMarkerNode(Point3D(-20.0F, -20.0F, 0.0F));
	Transform4D turned = exit->GetNodeTransform();
	turned.SetRotationAboutZ(K::pi_over_2);
	turned.SetTranslation(Point3D(-20.0F, -20.0F, 0.0F));
	exit->SetNodeTransform(turned);
	// The marker was already updated at its first placing, so after the change of transform its
	// world transform has to be worked out anew.
	exit->Invalidate();
	exit->Update();
	doorway->SetController(new PortalController);
	doorway->AddConnector(new Connector('TARG', Connector::kAnyType, exit));
	// The world was preprocessed when it loaded, so a controller added later needs this call made
	// by hand, here with its connector already in place.
	doorway->GetController()->Preprocess();

	KzTest::Deliver(driver, PlayerStateMessage(kPlayerMessagePlace, driver->GetControllerIndex(), Point3D(1.0F, 60.0F, 0.0F), Vector3D(0.0F, 0.0F, 0.0F), 0.0F, 0.0F));
	Frames(5);
	Press(kMovementForward);
	// Walking along +x leaves y near 60, so y falling below 0 can only mean that the figure has
	// been moved to the exit.
	for (int f = 0; (f < 300) && (driver->GetCurrentPosition().y > 0.0F); f++)
	{
		Frame();
	}

	EXPECT_NEAR(driver->GetCurrentPosition().x, -20.0F, 0.05F);
	EXPECT_NEAR(driver->GetCurrentPosition().y, -20.0F, 0.05F);
	// The exit's quarter turn becomes the figure's view, so it comes out facing the way the marker
	// points.
	EXPECT_NEAR(driver->GetAzimuth(), K::pi_over_2, 1.0e-4F);
	// The pending target is cleared once the move is made; left set, it would stand for a passage
	// still to come.
	EXPECT_EQ(driver->GetPortalTarget(), nullptr);
	EXPECT_EQ(GameWorld::Get()->GetScreenFade()->GetFadeState(), (int32) ScreenFade::kFadeIn);
}

TEST_F(PlayerCharacterTest, EngagingANodeTellsItsControllerAndShowsItsCaption)
{
	Node *panelNode = AddMarkerNode(Point3D(2.0F, 0.0F, 1.0F));
	Panel *panel = new Panel;
	panelNode->SetController(panel);
	panel->Preprocess();
	CaptionProperty *caption = new CaptionProperty;
	caption->SetCaptionText("Ticket machine");
	panelNode->AddProperty(caption);

	Point3D point(0.0F, 0.0F, 0.0F);
	Interactor *interactor = driver->GetInteractor();
	// The event goes straight to the interactor, so no aiming is involved and neither the node's
	// place nor the figure's view matters.
	interactor->HandleInteractionEvent(kInteractionEventEngage, panelNode, &point);
	EXPECT_EQ(panel->events, std::vector<InteractionEventType>{kInteractionEventEngage});
	EXPECT_EQ(host.subtitle, "Ticket machine");
	EXPECT_EQ(caption->GetCaptionNode(), panelNode);

	interactor->HandleInteractionEvent(kInteractionEventTrack, panelNode, &point);
	// Disengaging carries no point, so handlers must accept null here. It also empties the
	// subtitle and makes the caption forget its node.
	interactor->HandleInteractionEvent(kInteractionEventDisengage, panelNode, nullptr);
	EXPECT_EQ(panel->events, (std::vector<InteractionEventType>{kInteractionEventEngage, kInteractionEventTrack, kInteractionEventDisengage}));
	EXPECT_EQ(host.subtitle, "");
	EXPECT_EQ(caption->GetCaptionNode(), nullptr);
}

TEST_F(PlayerCharacterTest, StopsAtAWall)
{
	Press(kMovementForward);
	// At walking speed 6400 ms would cover about 21 m, so the figure would be far past x = 12 if
	// the wall did not hold it.
	Frames(400);
	EXPECT_GT(driver->GetCurrentPosition().x, 11.0F);
	EXPECT_LE(driver->GetCurrentPosition().x, 12.0F - 0.2F + 0.01F);
	EXPECT_NEAR(driver->GetCurrentPosition().y, 0.0F, 0.01F);
	EXPECT_NEAR(driver->GetCurrentPosition().z, 0.0F, 0.01F);
}

TEST_F(PlayerCharacterTest, TalksWithAVoiceAndASubtitle)
{
	KzTest::Deliver(driver, TalkMessage(kPlayerMessageTalk, driver->GetControllerIndex(), "sound/speak/passenger/male1/pay/cash1", "Hello.", ColorRGBA(1.0F, 0.5F, 0.0F, 1.0F), kPlayerMotionTalk));
	OmniSource *voice = driver->GetVoiceSource();
	ASSERT_NE(voice, nullptr);
	// Hung under the figure's node, the voice moves along with the speaker.
	EXPECT_EQ(voice->GetSuperNode(), figure);
	EXPECT_EQ(host.subtitle, "Hello.");
	EXPECT_EQ(driver->GetMotionState(), (uint32) kPlayerMotionTalk);
	EXPECT_EQ(Shown(), "model/characters/player/talk");

	// When the voice ends, the figure idles and the subtitle goes.
	voice->Stop();
	Frame();
	EXPECT_EQ(driver->GetVoiceSource(), nullptr);
	EXPECT_EQ(driver->GetMotionState(), (uint32) kPlayerMotionStand);
	EXPECT_EQ(host.subtitle, "");

	// Without a subtitle only the voice plays; stopping it clears the chapter's speaker.
	size_t shown = host.subtitles.size();
	KzTest::Deliver(driver, TalkMessage(kPlayerMessageTalk, driver->GetControllerIndex(), "sound/speak/passenger/male1/pay/cash2", "", ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F), kPlayerMotionTalk));
	EXPECT_NE(driver->GetVoiceSource(), nullptr);
	EXPECT_EQ(host.subtitles.size(), shown);
	KzTest::Deliver(driver, ControllerMessage(kPlayerMessageStopTalking, driver->GetControllerIndex()));
	EXPECT_EQ(driver->GetVoiceSource(), nullptr);
	EXPECT_EQ(driver->GetMotionState(), (uint32) kPlayerMotionStand);
	// The host counts over the whole test, so 1 also shows that the first talk, which ended by
	// itself, did not clear the speaker.
	EXPECT_EQ(host.speakerClears, 1);
	EXPECT_EQ(host.lastSpeaker, driver) << "the figure names itself as the one that stopped";
}

TEST_F(PlayerCharacterTest, SeatedOrOutOfTheWalkingViewItStaysPut)
{
	Press(kMovementForward);
	// Forward stays held through the whole test, so only the camera mode, and later the seated
	// flag, keeps the figure in place.
	host.cameraMode = kCameraModeCockpit;
	Point3D start = driver->GetCurrentPosition();
	Frames(30);
	EXPECT_EQ(driver->GetCurrentPosition(), start);

	host.cameraMode = kCameraModeWalking;
	// Set before any frame runs in the walking view, so there is no moment in which the held key
	// could move the figure.
	driver->SetWalkerFlags(driver->GetWalkerFlags() | kWalkerSeated);
	Frames(30);
	EXPECT_EQ(figure->GetNodePosition(), start);
}

TEST_F(PlayerCharacterTest, PlacedAtAPointFacingItsAngles)
{
	KzTest::Deliver(driver, PlayerStateMessage(kPlayerMessagePlace, driver->GetControllerIndex(), Point3D(2.0F, 3.0F, 0.0F), Vector3D(0.0F, 0.0F, 0.0F), 1.0F, 0.25F));
	EXPECT_EQ(driver->GetCurrentPosition(), Point3D(2.0F, 3.0F, 0.0F));
	EXPECT_EQ(figure->GetNodePosition(), Point3D(2.0F, 3.0F, 0.0F));
	EXPECT_EQ(driver->GetAzimuth(), 1.0F);
	EXPECT_EQ(driver->GetShownAzimuth(), 1.0F);
	EXPECT_EQ(driver->GetAltitude(), 0.25F);
	// No frame has run since the message, and the transform is still a plain rotation: sin(1) =
	// 0.841, without the 1.1 scale seen once the figure has moved.
	EXPECT_NEAR(figure->GetNodeTransform()(1, 0), std::sin(1.0F), 1.0e-5F);
}

TEST_F(PlayerCharacterTest, InteractionWithAMissingControllerIsIgnored)
{
	// An index that belongs to no controller in this world. Engaging and disengaging must both
	// cope with finding nothing, and the frames after them show that nothing was left pending.
	KzTest::Deliver(driver, CharacterInteractionMessage(kPlayerMessageEngage, driver->GetControllerIndex(), 4000, Point3D(1.0F, 0.0F, 0.0F)));
	KzTest::Deliver(driver, CharacterInteractionMessage(kPlayerMessageDisengage, driver->GetControllerIndex(), 4000));
	Frames(2);
	EXPECT_EQ(driver->GetMotionState(), (uint32) kPlayerMotionStand);
}

TEST_F(PlayerCharacterTest, AFigureOnAPlainNodeWalksWithoutAnimations)
{
	DriverController *bare = new DriverController(Point3D(0.0F, 10.0F, 0.0F));
	Node *node = Spawn(new Node, bare, Point3D(0.0F, 10.0F, 0.0F));
	bare->SetOwningPlayer(TheMessageMgr->GetLocalPlayer());
	Frames(10);
	bare->BeginMovement(kMovementForward, 0.0F, 0.0F);
	Frames(30);
	EXPECT_GT(node->GetNodePosition().x, 0.1F);
	EXPECT_EQ(bare->GetAnimation().GetModel(), nullptr);
	// There is no model whose levels could be forced, so the call must simply do nothing.
	bare->SetModelDetail(kPlayerModelDetailLowest);
}

TEST_F(PlayerCharacterTest, ModelDetailForcesTheLastLevel)
{
	driver->SetModelDetail(kPlayerModelDetailLowest);
	int32 forced = 0;
	// GetNextNode walks the tree below the figure and gives null at its end, so the loop visits
	// the figure and its whole subtree.
	for (Node *node = figure; node; node = figure->GetNextNode(node))
	{
		if (node->GetNodeType() == kNodeGeometry)
		{
			const Geometry *geometry = static_cast<const Geometry *>(node);
			// Levels count from 0, so an object with three levels is held at 2, and one with a
			// single level stays at 0.
			EXPECT_EQ(geometry->GetMinGeometryLevel(), geometry->GetGeometryObject()->GetGeometryLevelCount() - 1);
			forced++;
		}
	}

	// Without this count the test would pass on a model with no geometry, where nothing was
	// checked.
	EXPECT_GT(forced, 0);
	driver->SetModelDetail(kPlayerModelDetailNormal);
	for (Node *node = figure; node; node = figure->GetNextNode(node))
	{
		if (node->GetNodeType() == kNodeGeometry)
		{
			EXPECT_EQ(static_cast<const Geometry *>(node)->GetMinGeometryLevel(), 0);
		}
	}
}

TEST(PlayerMessageTest, MessagesRoundTripAndRefuseBadData)
{
	DriverController driver;
	driver.SetControllerIndex(7);

	const CharacterMovementMessage movement(kPlayerMessageBeginMovement, 7, Point3D(1.0F, 2.0F, 3.0F), Vector3D(0.1F, 0.0F, 0.0F), 0.5F, -0.25F, kMovementForward | kMovementLeft);
	uint8 buffer[2048];
	Compressor out(buffer, sizeof(buffer));
	movement.Compress(out);
	// 3 bytes of header, 24 for the position and velocity (six floats), 8 for the two angles and a
	// single byte for all the movement bits: 36 in total.
	ASSERT_EQ(out.GetSize(), 3U + 24U + 8U + 1U);
	// Makes an empty message of the type, which the caller owns. Reading then starts behind the 3
	// header bytes, as Decompress expects only the message's own data.
	std::unique_ptr<ControllerMessage> copy(driver.ConstructMessage(kPlayerMessageBeginMovement));
	Decompressor in(buffer + 3, out.GetSize() - 3);
	ASSERT_TRUE(copy->Decompress(in));
	const CharacterMovementMessage *read = static_cast<const CharacterMovementMessage *>(copy.get());
	EXPECT_EQ(read->GetPosition(), Point3D(1.0F, 2.0F, 3.0F));
	EXPECT_EQ(read->GetAzimuth(), 0.5F);
	EXPECT_EQ(read->GetAltitude(), -0.25F);
	EXPECT_EQ(read->GetMovementBits(), (uint32) (kMovementForward | kMovementLeft));

	// Cut short by a byte, it is refused.
	std::unique_ptr<ControllerMessage> shortCopy(driver.ConstructMessage(kPlayerMessageBeginMovement));
	// The data is 33 bytes long and 32 are offered, so everything but the movement bits can be
	// read. A message must be refused even when only its last field is missing.
	Decompressor cut(buffer + 3, out.GetSize() - 4);
	EXPECT_FALSE(shortCopy->Decompress(cut));

	// The snapshot travels unreliably; the engage message carries its point, the disengage message none.
	std::unique_ptr<ControllerMessage> snapshot(driver.ConstructMessage(kPlayerMessageSnapshot));
	EXPECT_TRUE(snapshot->GetMessageFlags() & kMessageUnreliable);
	Compressor engage(buffer, sizeof(buffer));
	CharacterInteractionMessage(kPlayerMessageEngage, 7, 12, Point3D(1.0F, 0.0F, 0.0F)).Compress(engage);
	// 2 bytes for the controller index and 12 for the point. The buffer is used again for each
	// message because only the sizes are looked at.
	EXPECT_EQ(engage.GetSize(), 3U + 2U + 12U);
	Compressor disengage(buffer, sizeof(buffer));
	CharacterInteractionMessage(kPlayerMessageDisengage, 7, 12).Compress(disengage);
	EXPECT_EQ(disengage.GetSize(), 3U + 2U);

	// A subtitle longer than its limit is cut to it; one without its end is refused.
	std::string longText(1500, 'a');
	// The talk message is laid out by hand: voice name and text, each with its closing zero, then
	// four floats of colour and a 32-bit state.
	std::vector<uint8> talk;
	for (const char *text : {"voice", longText.c_str()})
	{
		talk.insert(talk.end(), text, text + std::strlen(text) + 1);
	}

	for (int a = 0; a < 20; a++)
	{
		// Numbers are stored high byte first: 3F 80 00 00 is 1.0 and fills the four colour values,
		// and the last four bytes, 0 0 0 8, make the state 8.
		talk.push_back(a < 16 ? ((a % 4 == 0) ? 0x3F : ((a % 4 == 1) ? 0x80 : 0)) : (a == 19 ? 8 : 0));
	}

	std::unique_ptr<ControllerMessage> spoken(driver.ConstructMessage(kPlayerMessageTalk));
	Decompressor talkData(talk.data(), (uint32) talk.size());
	ASSERT_TRUE(spoken->Decompress(talkData));
	const TalkMessage *said = static_cast<const TalkMessage *>(spoken.get());
	EXPECT_STREQ(said->GetVoiceName(), "voice");
	EXPECT_EQ(std::strlen(said->GetTalkText()), (size_t) kMaxTalkTextLength);
	// Colour and state come out right only if reading went on past all 1500 characters; stopping
	// at the limit would take letters for the colour.
	EXPECT_EQ(said->GetTextColor().red, 1.0F);
	EXPECT_EQ(said->GetTalkState(), 8);
	std::unique_ptr<ControllerMessage> unended(driver.ConstructMessage(kPlayerMessageTalk));
	// 20 bytes hold "voice" with its zero and then 14 letters of the text, whose end never comes.
	Decompressor unendedData(talk.data(), 20);
	EXPECT_FALSE(unended->Decompress(unendedData));
}

TEST(PlayerMessageTest, PackedStateKeepsFlagsAndAngles)
{
	DriverController driver(Point3D(1.0F, 2.0F, 0.0F));
	driver.SetWalkerFlags(kWalkerRunning);
	// Sets both azimuths and the pitch, and leaves the walker flags alone, so the running flag set
	// before it must still be there after unpacking.
	KzTest::Deliver(&driver, PlayerStateMessage(kPlayerMessagePlace, -1, Point3D(1.0F, 2.0F, 0.0F), Vector3D(0.0F, 0.0F, 0.0F), 0.75F, 0.5F));

	std::vector<uint8> bytes = KzTest::PackBytes(&driver);
	Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, 0);
	data.Skip(4);
	DriverController copy;
	copy.Unpack(data, 0);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	// Unpack must use up exactly what was packed; bytes left over would be misread as the start of
	// whatever follows.
	EXPECT_EQ(data.GetRemainingSize(), 0U);
	EXPECT_EQ(copy.GetWalkerFlags(), (uint32) kWalkerRunning);
	EXPECT_EQ(copy.GetShownAzimuth(), 0.75F);
	EXPECT_EQ(copy.GetAzimuth(), 0.75F);
	EXPECT_EQ(copy.GetAltitude(), 0.5F);
	EXPECT_EQ(copy.GetCurrentPosition(), Point3D(1.0F, 2.0F, 0.0F));
}

TEST_F(PlayerCharacterTest, TheGameFlowReachesTheFigureThroughItsHooks)
{
	PlayerController::RegisterGameHooks();
	GamePieceHooks& hooks = TheGamePieceHooks;
	(*hooks.linkCharacterPlayer)(driver, nullptr);
	EXPECT_EQ(driver->GetOwningPlayer(), nullptr);
	(*hooks.linkCharacterPlayer)(driver, TheMessageMgr->GetLocalPlayer());
	EXPECT_EQ(driver->GetOwningPlayer(), TheMessageMgr->GetLocalPlayer());

	(*hooks.moveCharacter)(driver, 0, kMovementForward | kMovementLeft, 0.0F, 0.0F);
	(*hooks.moveCharacter)(driver, 1, kMovementLeft, 0.0F, 0.0F);
	// Mode 0 added forward and left, and mode 1 took left away again, which leaves forward.
	EXPECT_EQ(driver->GetMovementBits(), (uint32) kMovementForward);
	(*hooks.moveCharacter)(driver, 2, kMovementBackward, 0.0F, 0.0F);
	// Mode 2 replaces the whole set, so forward is gone without having been released.
	EXPECT_EQ(driver->GetMovementBits(), (uint32) kMovementBackward);

	(*hooks.setCharacterSeated)(driver, true);
	EXPECT_TRUE(driver->GetWalkerFlags() & kWalkerSeated);
	(*hooks.setCharacterSeated)(driver, false);
	EXPECT_FALSE(driver->GetWalkerFlags() & kWalkerSeated);

	(*hooks.sendCharacterState)(driver, Point3D(3.0F, 4.0F, 0.0F), 0.5F, 0.1F);
	EXPECT_EQ(driver->GetCurrentPosition(), Point3D(3.0F, 4.0F, 0.0F));
	EXPECT_EQ(driver->GetAzimuth(), 0.5F);
	EXPECT_EQ((*hooks.getInteractionNode)(driver), nullptr);

	// Any other controller is left alone.
	Panel panel;
	(*hooks.setCharacterSeated)(&panel, true);
	EXPECT_EQ((*hooks.getInteractionNode)(&panel), nullptr);
	// The hook table is global and outlives the fixture, so it is emptied again to keep later
	// tests from calling into this one's hooks.
	TheGamePieceHooks = GamePieceHooks();
}

// The way round a bus's body to its door: none where the straight line is clear or an end stands in the body's
// margin, round the nearer end over two corners where the door faces away, and no way at all (-1) where the
// corners lie beyond the reach from the bus. The body may stand turned anywhere.
TEST(CharacterMathTest, TheWayRoundABoxGoesOverItsNearerCornersWithinReach)
{
	const Vector3D size(12.0F, 2.5F, 3.0F);
	const Point3D door(1.0F, -1.0F, 0.0F);
	const Point3D centre(6.0F, 1.25F, 0.0F);
	struct WayCase
	{
		const char	*what;
		Point3D		from;
		// How far a corner may lie from the body's centre. The corners here are about 6.7 m from
		// it, within 10 and 15 but not within 3.
		float		reach;
		int32		count;
		// The corners expected, in the body's own space; they are only compared when the count is
		// 2.
		Point3D		first;
		Point3D		second;
	};

	// Corners lie on the box grown by the 0.5 margin: x at -0.5 or 12.5, y at -0.5 or 3. From (4,
	// 4) the way round the front is about 9.7 m against 23.6 m round the rear; from (12, 4) the
	// rear wins with 16.1 m against 17.6 m.
	const WayCase kCases[] =
	{
		{"on the door's side", Point3D(-3.0F, -2.0F, 0.0F), 10.0F, 0, {}, {}},
		{"in the margin", Point3D(6.0F, 2.8F, 0.0F), 10.0F, 0, {}, {}},
		{"beyond, round the front", Point3D(4.0F, 4.0F, 0.0F), 10.0F, 2, Point3D(-0.5F, 3.0F, 0.0F), Point3D(-0.5F, -0.5F, 0.0F)},
		{"beyond, round the rear", Point3D(12.0F, 4.0F, 0.0F), 15.0F, 2, Point3D(12.5F, 3.0F, 0.0F), Point3D(12.5F, -0.5F, 0.0F)},
		{"beyond, out of reach", Point3D(4.0F, 4.0F, 0.0F), 3.0F, -1, {}, {}}
	};

	const Transform4D straight(1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F);
	Transform4D turned = straight;
	turned.SetRotationAboutZ(1.2F);
	turned.SetTranslation(Point3D(40.0F, -7.0F, 0.0F));
	// Every point is carried through the same transform as the body, so the expected counts and
	// corners hold for the turned box without a second table.
	for (const Transform4D& box : {straight, turned})
	{
		for (const WayCase& c : kCases)
		{
			SCOPED_TRACE(c.what);
			Point3D corner[4];
			int32 count = CharacterMath::WayRoundBox(box, size, 0.5F, box * c.from, box * door, box * centre, c.reach, corner);
			// Has to hold before the corners are read, since with a count of 0 or -1 they need not
			// have been filled in.
			ASSERT_EQ(count, c.count);
			if (count == 2)
			{
				EXPECT_LT(Magnitude(corner[0] - box * c.first), 0.01F);
				EXPECT_LT(Magnitude(corner[1] - box * c.second), 0.01F);
			}
		}
	}
}
