/*
 * Puts people, a player's figure and wheelchairs into a small street world and checks where they
 * end up and which motion they report. Each HumanTest case starts from the street that SetUp
 * loads, spawns its figures, and gives orders by direct calls such as WalkTo and RollTo or by
 * delivered messages. Orders change the motion state at once, but positions and headings of moving
 * figures advance only as frames run, so a test must let frames pass before it looks at them.
 * Tests with a bus lend host.vehicle a local object and take it back at the end. The message round
 * trip needs no world and stands outside the fixture.
 */
#include "CharacterFixture.h"

#include "vehicles/FigureMessages.h"
#include "vehicles/Human.h"
#include "vehicles/PlayerCharacter.h"
#include "vehicles/Wheelchair.h"

#include "application/GameProperties.h"
#include "devices/Compressor.h"
#include "world/Source.h"

#include <cmath>

using namespace Kz;

namespace
{
	// Tests expect the name "Anna" from a figure of this model, both as its property and as the
	// subtitle, so another model here needs those texts changed too.
	const char *const kPersonModel = "model/characters/general/Anna01/model";

	// A person as the people of the game are, without a passenger's or a story character's plans; like a
	// story character, it may move from the start.
	class Pedestrian final : public HumanController
	{
		public:

			explicit Pedestrian(const Point3D& position) : HumanController('pdst', position)
			{
			}

			void Preprocess(void) override
			{
				HumanController::Preprocess();
				// Cleared after the base class has run, so that the flag is off whatever the base
				// leaves in it; the mask keeps the other flags.
				SetCharacterFlags(GetCharacterFlags() & ~kCharacterImmobile);
			}
	};

	// The ground below y = 20 is free of kerbs, and the walking, turning and rolling tests stay
	// there. The kerb tests use y = 25 and y = 35, the middle line of each box.
	class HumanTest : public KzTest::CharacterWorldTest
	{
		protected:

			// A street with a kerb 0.25 high across y = 20 to 30 and one 0.35 high across y = 30 to 40, both
			// from x = 3 on.
			void SetUp(void) override
			{
				// A fatal failure in the base SetUp returns only from that function; the macro
				// makes this one return as well, before it builds on a world that is not there.
				ASSERT_NO_FATAL_FAILURE(KzTest::CharacterWorldTest::SetUp());
				InfiniteZone *root = NewStreet();
				// Both boxes reach from x = 3 to x = 9, so a target at x = 6 lies well up on the
				// top and a figure that cannot climb is stopped at x = 3.
				AddBox(root, Point3D(3.0F, 20.0F, 0.0F), Vector3D(6.0F, 10.0F, 0.25F));
				AddBox(root, Point3D(3.0F, 30.0F, 0.0F), Vector3D(6.0F, 10.0F, 0.35F));
				ASSERT_NE(Load(root), nullptr);
			}

			// Spawns a person and runs two frames before handing it out. A failed spawn is only
			// recorded, since the ASSERT macros cannot be used in a function that returns a value.
			Pedestrian *Place(const Point3D& position)
			{
				Pedestrian *person = new Pedestrian(position);
				EXPECT_NE(SpawnFigure(kPersonModel, person, position), nullptr);
				Frames(2);
				return (person);
			}

			// Frames until the person stands again, at most the count.
			static int WalkUntilIdle(KzTest::CharacterWorldTest *test, const HumanController *person, int count)
			{
				int f = 0;
				// Any state other than walking ends the loop, and so does the count. A caller must
				// therefore check the state or the position afterwards to know that the person
				// arrived. The cast holds because each caller passes its own HumanTest.
				for (; (f < count) && (person->GetMotionState() == kHumanMotionWalk); f++)
				{
					static_cast<HumanTest *>(test)->Frame();
				}

				return (f);
			}
	};
}

TEST_F(HumanTest, WalksItsWayPointsAndStopsAtEach)
{
	Pedestrian *person = Place(Point3D(0.0F, 0.0F, 0.0F));
	ASSERT_NE(person->GetPersonProperty(), nullptr);
	EXPECT_STREQ(person->GetPersonProperty()->GetHumanName(), "Anna");
	EXPECT_EQ(person->GetMotionState(), (uint32) kHumanMotionIdle);
	EXPECT_FALSE(person->GetCharacterFlags() & kCharacterImmobile);

	// Each leg starts where the last one ended: about 4 along x, 3 along y, then 5.1 back across,
	// the root of 5 * 5 + 1 * 1.
	const Point3D kWay[] = {{4.0F, 0.0F, 0.0F}, {4.0F, 3.0F, 0.0F}, {-1.0F, 2.0F, 0.0F}};
	for (const Point3D& point : kWay)
	{
		person->WalkTo(point);
		// The state must change within WalkTo itself; if it changed only in the next frame,
		// WalkUntilIdle would return at once.
		EXPECT_EQ(person->GetMotionState(), (uint32) kHumanMotionWalk);
		EXPECT_GT(person->GetRemainingDistance(), 0.1F);
		WalkUntilIdle(this, person, 600);
		ASSERT_EQ(person->GetMotionState(), (uint32) kHumanMotionIdle) << point.x << " " << point.y;
		// The distance must be exactly 0 although the person may stand up to 0.2 from the point,
		// so stopping has to reset it.
		EXPECT_EQ(person->GetRemainingDistance(), 0.0F);
		Point3D p = person->GetCurrentPosition();
		EXPECT_LT(std::hypot(p.x - point.x, p.y - point.y), 0.2F);
		EXPECT_NEAR(p.z, 0.0F, 0.01F);
	}

	// It follows a node that moves, and a target within 0.1 stops it at once.
	Node *guide = AddMarkerNode(Point3D(2.0F, 2.0F, 0.0F));
	person->WalkTo(guide->GetWorldPosition(), guide);
	EXPECT_EQ(person->GetTargetNodeOfWalk(), guide);
	Frames(10);
	guide->SetNodePosition(Point3D(-3.0F, -3.0F, 0.0F));
	guide->Invalidate();
	guide->Update();
	WalkUntilIdle(this, person, 600);
	// Adding 3 gives the offset from the guide's new place. A person that kept to the old target
	// at (2, 2) would be about 7.1 away.
	EXPECT_LT(std::hypot(person->GetCurrentPosition().x + 3.0F, person->GetCurrentPosition().y + 3.0F), 0.2F);

	person->WalkTo(person->GetCurrentPosition() + Vector3D(0.05F, 0.0F, 0.0F));
	Frame();
	EXPECT_EQ(person->GetMotionState(), (uint32) kHumanMotionIdle);
	EXPECT_EQ(person->GetRemainingDistance(), 0.0F);
}

TEST_F(HumanTest, TurnsToAnAngleInHalfASecond)
{
	Pedestrian *person = Place(Point3D(0.0F, 0.0F, 0.0F));
	KzTest::Deliver(person, FloatValueMessage(kHumanMessageTurn, person->GetControllerIndex(), 1.0F));
	EXPECT_EQ(person->GetMotionState(), (uint32) kHumanMotionTurn);
	// The turn must be under way after 15 frames and over after 35. The end is compared exactly,
	// so the turn has to finish on the given angle and not on a sum of steps.
	Frames(15);
	EXPECT_GT(person->GetHeading(), 0.4F);
	EXPECT_LT(person->GetHeading(), 1.0F);
	Frames(20);
	EXPECT_EQ(person->GetHeading(), 1.0F);
	EXPECT_EQ(person->GetMotionState(), (uint32) kHumanMotionIdle);
	// In a rotation about the z axis, row 1, column 0 is the sine of the angle, here about 0.841.
	// This shows that the node has turned and not just the stored heading.
	EXPECT_NEAR(person->GetTargetNode()->GetNodeTransform()(1, 0), std::sin(1.0F), 1.0e-5F);

	// Turned to where it already faces, it ends in the same frame.
	KzTest::Deliver(person, FloatValueMessage(kHumanMessageTurn, person->GetControllerIndex(), 1.0F));
	Frame();
	EXPECT_EQ(person->GetMotionState(), (uint32) kHumanMotionIdle);
}

TEST_F(HumanTest, PeopleHoldEachOtherAndThePlayerWalksThrough)
{
	Pedestrian *walker = Place(Point3D(0.0F, 0.0F, 0.0F));
	Pedestrian *stander = Place(Point3D(3.0F, 0.0F, 0.0F));
	walker->WalkTo(Point3D(8.0F, 0.0F, 0.0F));
	Frames(200);
	// A person held by another keeps walking in place and does not become idle, which is why it
	// can go on later without a new order.
	EXPECT_EQ(walker->GetMotionState(), (uint32) kHumanMotionWalk);
	// The stander is at x = 3, so the walker must halt 0.5 before it, at 2.5 with 0.02 to spare.
	// The lower bound shows that it did come up to the stander, and the y check that it did not
	// slip round it.
	EXPECT_LT(walker->GetCurrentPosition().x, 3.0F - 0.5F + 0.02F);
	EXPECT_GT(walker->GetCurrentPosition().x, 2.0F);
	EXPECT_NEAR(walker->GetCurrentPosition().y, 0.0F, 1.0e-3F);

	// Once the way is clear it walks on along its course and arrives.
	EXPECT_TRUE(walker->CollidesWith(stander));
	// The collision check comes before this, as the stander must not be used once its node is
	// gone.
	delete stander->GetTargetNode();
	WalkUntilIdle(this, walker, 600);
	EXPECT_NEAR(walker->GetCurrentPosition().x, 8.0F, 0.15F);
	EXPECT_NEAR(walker->GetCurrentPosition().y, 0.0F, 1.0e-2F);

	// The player's figure and a person never meet.
	DriverController *driver = new DriverController(Point3D(8.0F, -3.0F, 0.0F));
	driver->SetOwningPlayer(TheMessageMgr->GetLocalPlayer());
	ASSERT_NE(SpawnFigure("model/characters/player/model", driver, Point3D(8.0F, -3.0F, 0.0F)), nullptr);
	EXPECT_FALSE(driver->CollidesWith(walker));
	Frames(10);
	driver->BeginMovement(kMovementLeft, 0.0F, 0.0F);
	Frames(150);
	EXPECT_GT(driver->GetCurrentPosition().y, 1.0F);
	EXPECT_NEAR(walker->GetCurrentPosition().x, 8.0F, 0.15F);
}

TEST_F(HumanTest, ClimbsALowKerbOnly)
{
	Pedestrian *low = Place(Point3D(0.0F, 25.0F, 0.0F));
	Pedestrian *high = Place(Point3D(0.0F, 35.0F, 0.0F));
	low->WalkTo(Point3D(6.0F, 25.0F, 0.0F));
	high->WalkTo(Point3D(6.0F, 35.0F, 0.0F));
	// Both walk in the same frames, 10 apart. The step limit must lie between 0.25 and 0.35: the
	// low kerb ends with z = 0.25 and x past 5, the high one with z = 0 and x short of 3.
	Frames(300);

	EXPECT_NEAR(low->GetCurrentPosition().z, 0.25F, 0.02F);
	EXPECT_GT(low->GetCurrentPosition().x, 5.0F);
	EXPECT_NEAR(high->GetCurrentPosition().z, 0.0F, 0.02F);
	EXPECT_LT(high->GetCurrentPosition().x, 3.0F);
}

// The chair's own seat and back, and its rider, rise with it: they do not hold its step up a kerb.
TEST_F(HumanTest, AWheelchairWithItsRiderClimbsALowKerbOnly)
{
	WheelchairController *chairs[2];
	for (int a = 0; a < 2; a++)
	{
		// Chair 0 gets y = 25 and the low kerb, chair 1 gets y = 35 and the high one.
		Point3D start(0.0F, 25.0F + 10.0F * float(a), 0.0F);
		chairs[a] = new WheelchairController(start, 0.0F);
		ASSERT_NE(SpawnFigure("model/characters/wheelchair/model", chairs[a], start), nullptr);
		Pedestrian *rider = Place(start + Vector3D(0.0F, 1.0F, 0.0F));
		// The message that follows carries only a position, so the chair has to be set first. The
		// chair rolls only after the rider's node hangs under its mount.
		rider->SetWheelchair(chairs[a]);
		KzTest::Deliver(rider, PositionMessage(kHumanMessageChairOn, rider->GetControllerIndex(), Point3D(0.0F, 0.0F, 0.0F)));
		ASSERT_EQ(rider->GetTargetNode()->GetSuperNode(), chairs[a]->GetMountNode());
		chairs[a]->RollTo(start + Vector3D(6.0F, 0.0F, 0.0F));
	}

	Frames(300);
	EXPECT_NEAR(chairs[0]->GetCurrentPosition().z, 0.25F, 0.02F);
	EXPECT_GT(chairs[0]->GetCurrentPosition().x, 5.0F);
	EXPECT_NEAR(chairs[1]->GetCurrentPosition().z, 0.0F, 0.02F);
	EXPECT_LT(chairs[1]->GetCurrentPosition().x, 3.0F);
}

TEST_F(HumanTest, TalksAndSitsDown)
{
	Pedestrian *person = Place(Point3D(0.0F, 0.0F, 0.0F));
	KzTest::Deliver(person, TalkMessage(kHumanMessageTalk, person->GetControllerIndex(), "sound/speak/passenger/female1/pay/cash1", "Two, please.", ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F), kHumanMotionTalk));
	EXPECT_TRUE(person->GetHumanFlags() & kHumanTalking);
	EXPECT_EQ(person->GetMotionState(), (uint32) kHumanMotionTalk);
	EXPECT_EQ(host.subtitle, "Two, please.");
	// Stopping the voice is not enough by itself; the person ends its talk in the next frame.
	person->GetVoiceSource()->Stop();
	Frame();
	EXPECT_FALSE(person->GetHumanFlags() & kHumanTalking);
	EXPECT_EQ(person->GetMotionState(), (uint32) kHumanMotionIdle);
	// The line goes with the voice; the person stands in the view's centre, so its name takes the line again.
	EXPECT_EQ(host.subtitle, "Anna");

	// In a wheelchair it talks seated; a chair without a mount leaves the person standing where it is.
	Pedestrian *chair = Place(Point3D(5.0F, 5.0F, 0.0F));
	person->SetWheelchair(chair);
	// The message asks for the standing talk motion, but having a wheelchair set is enough to make
	// it the seated one, even before any message to sit on the chair.
	KzTest::Deliver(person, TalkMessage(kHumanMessageTalk, person->GetControllerIndex(), "sound/speak/passenger/female1/pay/cash2", "", ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F), kHumanMotionTalk));
	EXPECT_EQ(person->GetMotionState(), (uint32) kHumanMotionSeatedTalk);
	KzTest::Deliver(person, ControllerMessage(kHumanMessageStopTalking, person->GetControllerIndex()));
	EXPECT_EQ(person->GetMotionState(), (uint32) kHumanMotionSeated);
	KzTest::Deliver(person, PositionMessage(kHumanMessageChairOn, person->GetControllerIndex(), Point3D(0.0F, 0.0F, 0.0F)));
	EXPECT_FALSE(person->GetHumanFlags() & kHumanSeated);
	// The bus part below needs a person without a chair.
	person->SetWheelchair(nullptr);

	// Without the vehicle a seat message does nothing; with it the person sits at the seat and stays there.
	KzTest::Deliver(person, SeatMessage(kHumanMessageSit, person->GetControllerIndex(), "seat1", Vector3D(0.0F, 1.0F, 0.0F)));
	EXPECT_FALSE(person->GetHumanFlags() & kHumanSeated);

	KzTest::StandingVehicle bus;
	bus.seat = AddMarkerNode(Point3D(10.0F, 10.0F, 1.0F));
	// The seat message names its seat, so the node must bear the same name.
	bus.seat->SetNodeName("seat1");
	// The bus is local to this test, so the pointer must be cleared before the test ends.
	host.vehicle = &bus;
	KzTest::Deliver(person, SeatMessage(kHumanMessageSit, person->GetControllerIndex(), "seat1", Vector3D(0.0F, 1.0F, 0.0F)));
	EXPECT_TRUE(person->GetHumanFlags() & kHumanSeated);
	EXPECT_EQ(bus.attached, 1);
	// The seat direction (0, 1, 0) points along y, which is a heading of a quarter turn.
	EXPECT_NEAR(person->GetHeading(), K::pi_over_2, 1.0e-5F);
	Frames(20);
	EXPECT_EQ(person->GetTargetNode()->GetSuperNode(), bus.seat);
	EXPECT_LT(Magnitude(person->GetTargetNode()->GetWorldPosition() - Point3D(10.0F, 10.0F, 1.0F)), 1.0e-4F);

	// A seat the bus lacks is the bus's to handle; no lift, no lift messages.
	KzTest::Deliver(person, PositionMessage(kHumanMessageLiftOn, person->GetControllerIndex(), Point3D(1.0F, 0.0F, 0.0F)));
	EXPECT_EQ(bus.lifted, 0);
	KzTest::Deliver(person, SeatMessage(kHumanMessageStand, person->GetControllerIndex(), "seat1", Vector3D(0.0F, 0.0F, 0.0F)));
	EXPECT_FALSE(person->GetHumanFlags() & kHumanSeated);
	EXPECT_EQ(bus.lowered, 1);
	host.vehicle = nullptr;
}

TEST(HumanMessageTest, SeatAndPhaseMessagesRoundTrip)
{
	uint8 buffer[256];
	Compressor out(buffer, sizeof(buffer));
	SeatMessage(kHumanMessageSit, 3, "bus_seat_04", Vector3D(0.0F, -1.0F, 0.0F)).Compress(out);
	// 3 bytes come before the body, then "bus_seat_04" with its terminator takes 11 + 1 = 12 and
	// the three floats take 3 * 4 = 12, in all 27.
	EXPECT_EQ(out.GetSize(), 3U + 12U + 12U);
	SeatMessage seat(kHumanMessageSit, 3);
	// Decompress expects the body alone; type and controller index are given to the constructor
	// instead, so the first 3 bytes are skipped.
	Decompressor in(buffer + 3, out.GetSize() - 3);
	ASSERT_TRUE(seat.Decompress(in));
	EXPECT_STREQ(seat.GetSeatName(), "bus_seat_04");
	EXPECT_EQ(seat.GetSeatDirection(), Vector3D(0.0F, -1.0F, 0.0F));
	// Ten bytes end inside the seat name, before its terminator, and the message must refuse such
	// data.
	Decompressor cut(buffer + 3, 10);
	EXPECT_FALSE(SeatMessage(kHumanMessageSit, 3).Decompress(cut));

	Compressor phaseOut(buffer, sizeof(buffer));
	PassengerPhaseMessage(kHumanMessagePhase, 3, 6).Compress(phaseOut);
	EXPECT_EQ(phaseOut.GetSize(), 3U + 8U);
	PassengerPhaseMessage phase(kHumanMessagePhase, 3);
	Decompressor phaseIn(buffer + 3, phaseOut.GetSize() - 3);
	ASSERT_TRUE(phase.Decompress(phaseIn));
	EXPECT_EQ(phase.GetPassengerPhase(), 6);
}

TEST_F(HumanTest, AWheelchairTurnsAndRollsToItsTarget)
{
	WheelchairController *chair = new WheelchairController(Point3D(0.0F, 0.0F, 0.0F), 0.0F);
	ASSERT_NE(SpawnFigure("model/characters/wheelchair/model", chair, Point3D(0.0F, 0.0F, 0.0F)), nullptr);
	ASSERT_NE(chair->GetMountNode(), nullptr);
	Frames(5);
	EXPECT_EQ(chair->GetMainWheelAngle(), 0.0F);

	// A target behind it: the body turns to it within half a second while the chair already rolls that way.
	const Point3D target(-3.0F, 0.5F, 0.0F);
	// About 2.98 radians, a little less than half a turn. The 0.5 in y makes the turn go clearly
	// to the positive side, so the heading can be checked as rising from 0.
	float direction = std::atan2(0.5F, -3.0F);
	chair->RollTo(target);
	EXPECT_EQ(chair->GetMotionMode(), (uint32) kWheelchairRolling);
	Frames(16);
	EXPECT_GT(chair->GetHeading(), 0.5F);
	EXPECT_LT(chair->GetHeading(), direction);
	EXPECT_LT(chair->GetCurrentPosition().x, 0.0F);
	Frames(16);
	EXPECT_FLOAT_EQ(chair->GetHeading(), direction);

	// The wheels turn with the distance, the castors 0.323 / 0.086 times as fast.
	float main = chair->GetMainWheelAngle();
	float castor = chair->GetSteeringWheelAngle();
	Frame();
	// The angles are wrapped, so a plain difference would jump by a full turn whenever a wheel
	// passes the seam between two frames.
	float mainStep = CharacterMath::WrapAngle(chair->GetMainWheelAngle() - main);
	float castorStep = CharacterMath::WrapAngle(chair->GetSteeringWheelAngle() - castor);
	ASSERT_NE(mainStep, 0.0F);
	// The castor's step is about 3.76 times the main wheel's. Close to half a turn its wrapped
	// value may take either sign, so the ratio is compared only below 3.0.
	if (std::fabs(castorStep) < 3.0F)
	{
		EXPECT_NEAR(castorStep / mainStep, 0.323F / 0.086F, 0.01F);
	}

	// The count keeps a chair that never arrives from hanging the test; the mode check after the
	// loop then fails.
	for (int f = 0; (f < 600) && (chair->GetMotionMode() == kWheelchairRolling); f++)
	{
		Frame();
	}

	EXPECT_EQ(chair->GetMotionMode(), (uint32) kWheelchairAtRest);
	EXPECT_LT(std::hypot(chair->GetCurrentPosition().x - target.x, chair->GetCurrentPosition().y - target.y), 0.2F);

	// At rest the wheels keep their angles.
	Frames(30);
	main = chair->GetMainWheelAngle();
	Frames(10);
	EXPECT_EQ(chair->GetMainWheelAngle(), main);

	// Turned on the spot, it ends at the angle.
	KzTest::Deliver(chair, FloatValueMessage(kWheelchairMessageTurn, chair->GetControllerIndex(), 0.5F));
	EXPECT_EQ(chair->GetMotionMode(), (uint32) kWheelchairTurning);
	Frames(40);
	EXPECT_EQ(chair->GetHeading(), 0.5F);
	EXPECT_EQ(chair->GetMotionMode(), (uint32) kWheelchairAtRest);
}

TEST_F(HumanTest, ARiderSitsOnTheChairAndAHeldChairStaysPut)
{
	WheelchairController *chair = new WheelchairController(Point3D(0.0F, 5.0F, 0.0F), 0.0F);
	ASSERT_NE(SpawnFigure("model/characters/wheelchair/model", chair, Point3D(0.0F, 5.0F, 0.0F)), nullptr);
	Pedestrian *rider = Place(Point3D(1.0F, 5.0F, 0.0F));
	rider->SetWheelchair(chair);
	KzTest::Deliver(rider, PositionMessage(kHumanMessageChairOn, rider->GetControllerIndex(), Point3D(0.0F, 0.0F, 0.0F)));
	EXPECT_TRUE(rider->GetHumanFlags() & kHumanSeated);
	EXPECT_EQ(rider->GetMotionState(), (uint32) kHumanMotionSeated);
	EXPECT_EQ(rider->GetTargetNode()->GetSuperNode(), chair->GetMountNode());

	// The rider goes where the chair rolls.
	chair->RollTo(Point3D(3.0F, 5.0F, 0.0F));
	for (int f = 0; (f < 600) && (chair->GetMotionMode() == kWheelchairRolling); f++)
	{
		Frame();
	}

	EXPECT_NEAR(rider->GetTargetNode()->GetWorldPosition().x, chair->GetTargetNode()->GetWorldPosition().x, 0.01F);
	EXPECT_GT(rider->GetTargetNode()->GetWorldPosition().x, 2.5F);
	KzTest::Deliver(rider, PositionMessage(kHumanMessageChairOff, rider->GetControllerIndex(), Point3D(4.0F, 6.0F, 0.0F)));
	EXPECT_FALSE(rider->GetHumanFlags() & kHumanSeated);
	// ChairOff carries the place where the rider is to stand. No frame has run since, so the
	// position can be compared exactly.
	EXPECT_EQ(rider->GetCurrentPosition(), Point3D(4.0F, 6.0F, 0.0F));
	EXPECT_NE(rider->GetTargetNode()->GetSuperNode(), chair->GetMountNode());

	// On a bus seat it neither rolls nor collides.
	KzTest::StandingVehicle bus;
	bus.seat = AddMarkerNode(Point3D(10.0F, 10.0F, 1.0F));
	bus.seat->SetNodeName("bus_wheelChair");
	host.vehicle = &bus;
	KzTest::Deliver(chair, SeatMessage(kWheelchairMessageSeatOn, chair->GetControllerIndex(), "bus_wheelChair", Vector3D(0.0F, -1.0F, 0.0F)));
	EXPECT_TRUE(chair->GetWheelchairFlags() & kWheelchairHeld);
	// The seat direction (0, -1, 0) gives a heading of minus a quarter turn.
	EXPECT_NEAR(chair->GetHeading(), -K::pi_over_2, 1.0e-5F);
	// The order is given on purpose while the chair is held: after 60 frames it must still be at
	// the seat.
	chair->RollTo(Point3D(20.0F, 20.0F, 0.0F));
	Frames(60);
	EXPECT_LT(Magnitude(chair->GetTargetNode()->GetWorldPosition() - Point3D(10.0F, 10.0F, 1.0F)), 1.0e-4F);
	KzTest::Deliver(chair, SeatMessage(kWheelchairMessageSeatOff, chair->GetControllerIndex(), "", Vector3D(0.0F, 0.0F, 0.0F)));
	EXPECT_FALSE(chair->GetWheelchairFlags() & kWheelchairHeld);
	host.vehicle = nullptr;
}
