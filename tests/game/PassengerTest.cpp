/*
 * Drives passengers through boarding, paying, sitting and alighting on a standing bus, and checks
 * the effects recorded by the host: payments, subtitles and counts. A test boards a passenger,
 * sends it a starting phase and runs frames until a later phase shows up or the passenger is gone.
 * The fixture sets up the world, the bus markers and the host's vehicle first, because the walking
 * phases need them. The last test covers story characters, which use the same world but neither
 * the bus nor the stop.
 */
#include "CharacterFixture.h"

#include "vehicles/Passenger.h"

#include "application/GameTime.h"
#include "core/Random.h"
#include "world/Animator.h"
#include "world/Source.h"

#include <cmath>
#include <vector>

using namespace Kz;

namespace
{
	const char *const kPassengerModel = "model/characters/general/Anna01/model";
	// The trailing slash matters: the tests expect folder plus animation name, such as
	// "model/characters/general/Anna01/" and "idle", to give the shown animation's path.
	const char *const kPassengerFolder = "model/characters/general/Anna01/";

	class PassengerTest : public KzTest::CharacterWorldTest
	{
		protected:

			KzTest::StandingVehicle		bus;
			// Stands in for the stop's queue. Entries are appended, so whoever boards first stands
			// ahead of the next one.
			List<PassengerEntry>		waiting;

			// The bus stands with its door at x = 5; its way points lead in along +x and out toward -y.
			void SetUp(void) override
			{
				// A fatal assertion in the base only returns from the base's own SetUp, so this
				// wrapper is what keeps the rest from running without a world.
				ASSERT_NO_FATAL_FAILURE(KzTest::CharacterWorldTest::SetUp());
				ASSERT_NE(Load(NewStreet()), nullptr);
				// Rows are in marker index order, because the loop pairs row a with bus.marker[a].
				// Reordering the marker constants means reordering the rows.
				const Point3D kMarkers[CharacterVehicle::kMarkerCount] = {{5.0F, 0.0F, 0.0F}, {6.5F, 0.0F, 0.0F}, {8.0F, 1.5F, 0.0F}, {5.0F, -1.0F, 0.0F}, {5.0F, -6.0F, 0.0F}, {7.0F, -1.0F, 0.0F}};
				for (int32 a = 0; a < CharacterVehicle::kMarkerCount; a++)
				{
					bus.marker[a] = AddMarkerNode(kMarkers[a]);
				}

				bus.reference = bus.marker[CharacterVehicle::kMarkerPay];
				host.vehicle = &bus;
				Math::SetRandomSeed(kSeed);
			}

			void TearDown(void) override
			{
				// The stop owns its entries; the passengers still listed let go of them first.
				waiting.Purge();
				KzTest::CharacterWorldTest::TearDown();
			}

			static constexpr uint32 kSeed[4] = {1, 2, 3, 4};

			// Links passenger and stop entry both ways and queues the entry before the figure is
			// spawned. Because of the remove-at-end flag the passenger can vanish during a later
			// frame, after which the returned pointer must not be used.
			PassengerController *Board(const Point3D& position, bool card)
			{
				PassengerController *passenger = new PassengerController(position, 0.0F);
				passenger->SetPaysByCard(card);
				passenger->SetAnimationFolder(kPassengerFolder);
				passenger->SetPassengerFlags(kPassengerRemoveAtEnd);
				PassengerEntry *entry = new PassengerEntry(passenger);
				passenger->SetStopEntry(entry);
				waiting.Append(entry);
				// EXPECT rather than ASSERT, because a fatal assertion cannot be used in a
				// function that returns a value.
				EXPECT_NE(SpawnFigure(kPassengerModel, passenger, position), nullptr);
				Frames(2);
				return (passenger);
			}

			// Frames until the passenger reaches the phase or is gone; the phases it passed through.
			std::vector<uint32> RunUntil(PassengerController *passenger, uint32 phase, int count)
			{
				std::vector<uint32> phases;
				// Departure is noticed by a drop in the number of humans, since the passenger
				// itself may no longer be read then. Another human leaving meanwhile would be
				// taken for this one.
				int32 people = HumanController::GetHumanCount();
				for (int f = 0; f < count; f++)
				{
					// Read before the frame runs, so the starting phase is the first element and a
					// passenger already in the wanted phase costs no frame. On a timeout the list
					// ends with the last phase read, which makes a check of back() fail.
					uint32 now = passenger->GetPassengerPhase();
					if ((phases.empty()) || (phases.back() != now))
					{
						phases.push_back(now);
					}

					if (now == phase)
					{
						break;
					}

					Frame();
					if (HumanController::GetHumanCount() < people)
					{
						// ~0U marks a passenger that is gone. Passing the same value as the wanted
						// phase therefore means running until it leaves.
						phases.push_back(~0U);
						break;
					}
				}

				return (phases);
			}

			static void EndVoice(PassengerController *passenger)
			{
				ASSERT_NE(passenger->GetVoiceSource(), nullptr);
				// Stopping the source stands in for the voice reaching its end, so the tests need
				// not wait for real sound.
				passenger->GetVoiceSource()->Stop();
			}
	};
}

TEST_F(PassengerTest, ACardPayerBoardsPaysSitsAndLeaves)
{
	PassengerController *passenger = Board(Point3D(0.0F, 0.0F, 0.0F), true);
	EXPECT_STREQ(passenger->GetAnimation().GetShownAnimation(), "model/characters/general/Anna01/idle");
	EXPECT_FALSE(passenger->GetHumanFlags() & kHumanShowsName);
	// Board does not touch the counts, so the passenger is entered here by hand; paying then moves
	// it from counts[0] to counts[1].
	host.counts[0] = 1;

	passenger->SendPhase(kPassengerToEntry);
	// The leading 1 is kPassengerToEntry, read before any frame has run, so the sent phase has to
	// apply at once.
	EXPECT_EQ(RunUntil(passenger, kPassengerPayingPhase, 1000), (std::vector<uint32>{1, 2, 3}));
	EXPECT_EQ(passenger->GetMarkerIndex(), (uint32) CharacterVehicle::kMarkerPay);
	EXPECT_EQ(passenger->GetVoiceStage(), 1U);
	ASSERT_FALSE(host.subtitles.empty());
	EXPECT_NE(host.subtitle, "");

	// Greeted, it pays once its voice ends, plays its pay animation, and walks on to its seat when it is over.
	EndVoice(passenger);
	Frames(3);
	EXPECT_EQ(host.payments, std::vector<bool>{true});
	EXPECT_TRUE(passenger->GetPassengerFlags() & kPassengerPaying);
	EXPECT_EQ(passenger->GetMotionState(), (uint32) kHumanMotionPay);
	EXPECT_STREQ(passenger->GetAnimation().GetShownAnimation(), "model/characters/general/Anna01/pay");
	EXPECT_EQ(RunUntil(passenger, kPassengerToSeat, 1000).back(), (uint32) kPassengerToSeat);
	EXPECT_EQ(host.paymentsEnded, 1);
	EXPECT_EQ(host.counts[0], 0);
	EXPECT_EQ(host.counts[1], 1);

	// At the seat marker a passenger the stop made leaves the scene, and its stop's list with it.
	int32 people = HumanController::GetHumanCount();
	EXPECT_EQ(RunUntil(passenger, ~0U, 1000).back(), ~0U);
	EXPECT_EQ(HumanController::GetHumanCount(), people - 1);
	EXPECT_TRUE(waiting.Empty());
}

TEST_F(PassengerTest, ACashPayerWaitsForTheDriver)
{
	PassengerController *passenger = Board(Point3D(6.5F, 0.0F, 0.0F), false);
	passenger->SendPhase(kPassengerToPayPoint);
	ASSERT_EQ(RunUntil(passenger, kPassengerPayingPhase, 100).back(), (uint32) kPassengerPayingPhase);

	// The greeting, then the cash sentence when the greeting is over.
	EndVoice(passenger);
	Frames(2);
	EXPECT_EQ(passenger->GetVoiceStage(), 2U);
	EXPECT_TRUE(host.payments.empty());
	EndVoice(passenger);
	Frames(2);
	ASSERT_EQ(host.payments, std::vector<bool>{false});

	// Its pay animation ends long before the driver takes the money.
	Frames(200);
	EXPECT_TRUE(passenger->GetTurnFinished());
	EXPECT_EQ(passenger->GetPassengerPhase(), (uint32) kPassengerPayingPhase);
	// Plays the driver taking the money. The finished pay animation alone left the phase
	// unchanged, so this is what releases the passenger.
	host.paymentShown = false;
	Frames(2);
	EXPECT_EQ(passenger->GetPassengerPhase(), (uint32) kPassengerToSeat);
	EXPECT_EQ(passenger->GetMarkerIndex(), (uint32) CharacterVehicle::kMarkerSit);
}

TEST_F(PassengerTest, TheDoorAndTheMovingBusHaltBoarding)
{
	PassengerController *passenger = Board(Point3D(0.0F, 0.0F, 0.0F), true);
	passenger->SendPhase(kPassengerToEntry);
	Frames(30);
	ASSERT_EQ(passenger->GetMotionState(), (uint32) kHumanMotionWalk);

	bus.doorOpen = false;
	Frames(2);
	EXPECT_TRUE(passenger->GetHumanFlags() & kHumanHalted);
	EXPECT_EQ(passenger->GetMotionState(), (uint32) kHumanMotionIdle);
	// Gives the walk time to settle before the position is sampled, so that only drift during the
	// next 60 frames counts.
	Frames(30);
	Point3D held = passenger->GetCurrentPosition();
	Frames(60);
	EXPECT_LT(Magnitude(passenger->GetCurrentPosition() - held), 0.01F);

	bus.doorOpen = true;
	// The door is open again here, so the speed alone has to keep the passenger halted.
	bus.speed = 2.0F;
	Frames(10);
	EXPECT_TRUE(passenger->GetHumanFlags() & kHumanHalted);

	// Standing still with the door open, it walks on to the entry.
	bus.speed = 0.0F;
	EXPECT_EQ(RunUntil(passenger, kPassengerToPayPoint, 1000).back(), (uint32) kPassengerToPayPoint);
	EXPECT_FALSE(passenger->GetHumanFlags() & kHumanHalted);
}

TEST_F(PassengerTest, APassengerKeepsItsDistanceInTheQueue)
{
	PassengerController *first = Board(Point3D(3.0F, 0.0F, 0.0F), true);
	PassengerController *second = Board(Point3D(0.0F, 0.0F, 0.0F), true);

	// The first waits; the second walks up behind it and stops within a metre.
	second->SendPhase(kPassengerToEntry);
	Frames(300);
	EXPECT_TRUE(second->GetHumanFlags() & kHumanHalted);
	float gap = first->GetCurrentPosition().x - second->GetCurrentPosition().x;
	EXPECT_LT(gap, 1.0F);
	EXPECT_GT(gap, 0.5F);

	// It walks on only once the gap opens beyond 1.5. The first one waits at its stop, where it may move.
	first->SetCharacterFlags(first->GetCharacterFlags() & ~kCharacterImmobile);
	// The gap was between 0.5 and 1.0, so a step of 0.4 brings it to about 1.4 at most, still
	// short of 1.5.
	first->WalkTo(Point3D(3.0F + 0.4F, 0.0F, 0.0F));
	Frames(60);
	EXPECT_TRUE(second->GetHumanFlags() & kHumanHalted);
	// Now x goes back to 3 and the gap opens sideways, to about 4 along y, well beyond 1.5.
	first->WalkTo(Point3D(3.0F, 4.0F, 0.0F));
	Frames(120);
	EXPECT_FALSE(second->GetHumanFlags() & kHumanHalted);
}

TEST_F(PassengerTest, GreetingsFollowTheClock)
{
	struct ClockCase
	{
		int32			hour;
		int32			minute;
		const char		*subtitle;
	};

	// Each pair sits on both sides of a change: 10:59 and 11:00, then 17:59 and 18:00.
	const ClockCase kCases[] = {{10, 59, "Good morning!"}, {11, 0, "Good afternoon."}, {17, 59, "Good afternoon."}, {18, 0, "Good evening."}};
	for (const ClockCase& c : kCases)
	{
		SCOPED_TRACE(c.hour * 100 + c.minute);
		// The second is 2 because only even seconds give the greeting that depends on the hour.
		TheGameTimer->GetCurrentTime().Set(c.hour, c.minute, 2, 0);
		TheGameTimer->GetCurrentTime().ComputeTimeValue();
		PassengerController *passenger = Board(Point3D(6.5F, 0.0F, 0.0F), true);
		// Clears the remove-at-end flag set by Board; the loop deletes the node itself, so the
		// next case starts with no earlier passenger at the same spot.
		passenger->SetPassengerFlags(0);
		passenger->SendPhase(kPassengerToPayPoint);
		RunUntil(passenger, kPassengerPayingPhase, 100);
		EXPECT_EQ(host.subtitle, c.subtitle);
		delete passenger->GetTargetNode();
	}

	// On odd seconds the greeting is a neutral one.
	TheGameTimer->GetCurrentTime().Set(12, 0, 3, 0);
	PassengerController *passenger = Board(Point3D(6.5F, 0.0F, 0.0F), true);
	passenger->SendPhase(kPassengerToPayPoint);
	RunUntil(passenger, kPassengerPayingPhase, 100);
	// Any of the six passes, so the test does not depend on which one is picked.
	const char *const kNeutral[] = {"Hello.", "Hi there.", "One ticket, please.", "Does this bus go to the station?", "Nice to see you again.", "Afternoon, driver."};
	bool neutral = false;
	for (const char *text : kNeutral)
	{
		neutral |= (host.subtitle == text);
	}

	EXPECT_TRUE(neutral) << host.subtitle;
}

TEST_F(PassengerTest, AnAlightingPassengerWalksAwayAndIsCounted)
{
	host.counts[1] = 3;
	host.counts[2] = 1;
	PassengerController *passenger = Board(Point3D(5.0F, -1.0F, 0.0F), true);
	// Takes the passenger out of the stop's queue, as someone leaving the bus is not waiting
	// there.
	delete passenger->GetStopEntry();
	passenger->SendPhase(kPassengerAlighting);
	// 6 is kPassengerAlighting as sent, 7 the phase that follows it, and ~0U the passenger's
	// removal.
	EXPECT_EQ(RunUntil(passenger, ~0U, 1000), (std::vector<uint32>{6, 7, ~0U}));
	EXPECT_EQ(host.counts[1], 2);
	EXPECT_EQ(host.counts[2], 0);
	EXPECT_EQ(host.alighted, 1);
}

TEST_F(PassengerTest, WithoutTheBusOrItsMarkersNothingMoves)
{
	// Cleared before boarding, so the walk to the entry never has a target.
	bus.marker[CharacterVehicle::kMarkerEntry] = nullptr;
	PassengerController *passenger = Board(Point3D(0.0F, 0.0F, 0.0F), true);
	passenger->SendPhase(kPassengerToEntry);
	Frames(30);
	EXPECT_EQ(passenger->GetPassengerPhase(), (uint32) kPassengerToEntry);
	EXPECT_LT(Magnitude(passenger->GetCurrentPosition() - Point3D(0.0F, 0.0F, 0.0F)), 1.0e-4F);

	host.vehicle = nullptr;
	Frames(30);
	EXPECT_EQ(passenger->GetPassengerPhase(), (uint32) kPassengerToEntry);

	// A passenger whose stop let go of it has no one before it.
	waiting.Purge();
	EXPECT_EQ(passenger->GetStopEntry(), nullptr);
	// Runs the controller without a stop entry, which it has to cope with.
	Frames(2);
}

TEST_F(PassengerTest, StoryCharactersPlayTheirOwnAnimations)
{
	StoryCharacterController *ines = StoryCharacterController::Spawn("model/characters/npcA/model", "model/characters/npcA/", Point3D(2.0F, 2.0F, 0.0F), 0.5F, nullptr);
	ASSERT_NE(ines, nullptr);
	ASSERT_EQ(StoryCharacterController::GetCharacterList()->GetElementCount(), 1);
	EXPECT_EQ(StoryCharacterController::GetCharacterList()->First()->GetCharacter(), ines);
	EXPECT_TRUE(ines->GetTargetNode()->GetNodeFlags() & Node::kNodeNonpersistent);
	EXPECT_STREQ(ines->GetAnimation().GetShownAnimation(), "model/characters/npcA/idle");
	EXPECT_FALSE(ines->GetCharacterFlags() & kCharacterImmobile);

	ines->WalkTo(Point3D(4.0F, 2.0F, 0.0F));
	EXPECT_STREQ(ines->GetAnimation().GetShownAnimation(), "model/characters/npcA/walk");
	Frames(200);
	EXPECT_STREQ(ines->GetAnimation().GetShownAnimation(), "model/characters/npcA/idle");
	EXPECT_NEAR(ines->GetCurrentPosition().x, 4.0F, 0.15F);

	ines->SetMotionState(kHumanMotionSitDown);
	EXPECT_STREQ(ines->GetAnimation().GetShownAnimation(), "model/characters/npcA/sit");
	EXPECT_EQ(ines->GetAnimation().GetFrameAnimator(0)->GetFrameInterpolator()->GetMode(), (uint32) kInterpolatorStop);

	// Ending the game empties the list; the character stays until its node goes.
	StoryCharacterController::PurgeCharacters();
	EXPECT_EQ(StoryCharacterController::GetCharacterList()->GetElementCount(), 0);
	Frames(2);
	// The figure handed in was last set to sit down, and the new one starts with "sitIdle"; the
	// first, spawned with nullptr, started with "idle".
	StoryCharacterController *again = StoryCharacterController::Spawn("model/characters/npcA/model", "model/characters/npcA/", Point3D(-2.0F, 2.0F, 0.0F), 0.0F, ines);
	ASSERT_NE(again, nullptr);
	EXPECT_STREQ(again->GetAnimation().GetShownAnimation(), "model/characters/npcA/sitIdle");
	// Deleting the node also removes the character's list entry, so no purge is needed before the
	// count is checked.
	delete again->GetTargetNode();
	EXPECT_EQ(StoryCharacterController::GetCharacterList()->GetElementCount(), 0);

	EXPECT_EQ(StoryCharacterController::Spawn("model/characters/nobody/model", "", Point3D(0.0F, 0.0F, 0.0F), 0.0F, nullptr), nullptr);
}
