#include "CharacterFixture.h"
#include "GamePiecesFixture.h"

#include "application/GameMessages.h"
#include "application/GamePlayer.h"
#include "application/GameSave.h"
#include "application/GameTime.h"
#include "story/CockpitDisplay.h"
#include "vehicles/BusStops.h"
#include "vehicles/DrivenVehicle.h"
#include "vehicles/PlayerCharacter.h"

#include "controllers/ScriptController.h"
#include "controllers/ScriptObject.h"
#include "core/Random.h"
#include "devices/InputMgr.h"
#include "interface/TextElement.h"
#include "world/Animator.h"
#include "world/Marker.h"
#include "world/Source.h"
#include "world/Trigger.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <algorithm>
#include <vector>

using namespace Kz;

namespace
{
	const uint32 kSeed[4] = {11, 23, 5, 7};

	// The ride's host as the game installs it, with the bus as the figures see it left to the test.
	class TestRideHost final : public BusRideHost
	{
		public:

			CharacterVehicle	*vehicle = nullptr;

			CharacterVehicle *GetVehicle(const Player *) const override
			{
				return (vehicle);
			}
	};

	std::vector<PassengerController *> Waiting(const PassengerBusStop *stop)
	{
		std::vector<PassengerController *> passengers;
		for (const PassengerEntry *entry = stop->GetWaitingList()->First(); entry; entry = entry->Next())
		{
			passengers.push_back(entry->GetPassenger());
		}

		return (passengers);
	}

	bool Disabled(const Node *node)
	{
		return ((node->GetNodeFlags() & Node::kNodeDisabled) != 0);
	}

	bool Asleep(const Controller *controller)
	{
		return ((controller->GetControllerFlags() & Controller::kControllerAsleep) != 0);
	}

	class BusStopTest : public KzTest::GamePiecesFixture
	{
		protected:

			GamePlayer				*player = nullptr;
			PlayerBusController		*bus = nullptr;
			TestRideHost			host;
			KzTest::StandingVehicle	vehicle;

			void SetUp(void) override
			{
				KzTest::GamePiecesFixture::SetUp();
				Math::SetRandomSeed(kSeed);
			}

			void TearDown(void) override
			{
				if (GetCharacterHost() == &host)
				{
					SetCharacterHost(nullptr);
				}

				KzTest::GamePiecesFixture::TearDown();
			}

			// The figures ask the test's host, which sees the bus as the test sets it up.
			void InstallHost(void)
			{
				host.vehicle = &vehicle;
				SetCharacterHost(&host);
			}

			// A free tour with the player's figure and bus, so that the task looks after the stops.
			void Drive(int32 route)
			{
				ASSERT_NO_FATAL_FAILURE(StartFreeTour(route));
				player = GamePlayer::GetLocal();
				ASSERT_NE(player, nullptr);
				ASSERT_NE(player->GetCharacterController(), nullptr);
				ASSERT_EQ(player->GetCharacterController()->GetControllerType(), kControllerDriver);
				ASSERT_NE(player->GetVehicleController(), nullptr);
				ASSERT_EQ(player->GetVehicleController()->GetControllerType(), kControllerPlayerBus);
				bus = static_cast<PlayerBusController *>(player->GetVehicleController());
			}

			PassengerBusStop *Stop(int32 index) const
			{
				BusStop *stop = const_cast<BusStop *>(application->GetBusStopList()->First());
				for (; (stop) && (index > 0); index--)
				{
					stop = stop->Next();
				}

				return (static_cast<PassengerBusStop *>(stop));
			}

			// The camera looks at the stop from a few metres above it, so that the task keeps it enabled.
			static void LookAt(const BusStop *stop)
			{
				Point3D position = stop->GetLocator()->GetWorldPosition();
				GameWorld::Get()->SelectLookAtCamera(position + Vector3D(0.0F, 0.0F, 6.0F), stop->GetLocator());
			}

			// Initialises the stop again until the given number of people wait there.
			static void Repopulate(PassengerBusStop *stop, int32 count)
			{
				for (int a = 0; (a < 200) && (stop->GetWaitingCount() != count); a++)
				{
					stop->Initialize();
				}

				ASSERT_EQ(stop->GetWaitingCount(), count);
			}

			// The bus stands in the stop's trigger, so that it does not leave the stop at once.
			void PutTriggerAtBus(const BusStop *stop) const
			{
				Node *trigger = stop->GetTriggerNode();
				ASSERT_NE(trigger, nullptr);
				trigger->SetNodePosition(trigger->GetSuperNode()->GetInverseWorldTransform() * bus->GetTargetNode()->GetWorldPosition());
				trigger->Invalidate();
				trigger->Update();
			}

			static std::string Counter(int32 row)
			{
				return (TheDisplayInterface->GetPassengerCounter(row)->GetText());
			}

			static bool PartShown(uint32 part)
			{
				return ((TheDisplayInterface->GetVisibleFlags() & part) != 0);
			}

			// The people's voices are cut short, as a player would wait them out.
			// Only the ones still in the world: a passenger who has done its part may have gone.
			static void Hush(const std::vector<PassengerController *>& people)
			{
				for (Controller *controller : Live(people))
				{
					PassengerController *passenger = static_cast<PassengerController *>(controller);
					if (passenger->GetVoiceSource())
					{
						passenger->GetVoiceSource()->Stop();
					}
				}
			}

			static std::vector<Controller *> Live(const std::vector<PassengerController *>& people)
			{
				std::vector<Controller *> live;
				World *world = TheWorldMgr->GetWorld();
				int32 count = (world) ? world->GetControllerCount() : 0;
				for (int32 a = 0; a < count; a++)
				{
					Controller *controller = world->GetController(a);
					if ((controller) && (std::find(people.begin(), people.end(), controller) != people.end()))
					{
						live.push_back(controller);
					}
				}

				return (live);
			}

			// The driver's door request, carried out at once.
			static void SetDoor(int32 door, bool open)
			{
				TheMessageMgr->SendMessage(kPlayerServer, DoorRequestMessage(kGameMessageOpenDoor, uint32(door), (open) ? 0U : 1U, true));
			}
	};

	// A place of the stop's subtree where a passenger may wait.
	LocatorMarker *AddPassengerPlace(Marker *locator, const Point3D& position)
	{
		LocatorMarker *place = new LocatorMarker(kLocatorPassengerPlace);
		place->SetNodePosition(position);
		locator->AppendSubnode(place);
		place->Preprocess();
		place->Update();
		return (place);
	}
}

// Each stop of the route finds its trigger and its sign; people of distinct pedestrian models wait at its places,
// about every other place taken, none at the last stop; the stop is hidden with its people asleep until enabled.
TEST_F(BusStopTest, AStopOfAFreeTourHasItsWaitingPassengersHiddenUntilEnabled)
{
	ASSERT_NO_FATAL_FAILURE(StartFreeTour(2));
	std::set<Type> pedestrianTypes;
	for (const PedestrianModelEntry *entry = application->GetPedestrianModelList()->First(); entry; entry = entry->Next())
	{
		pedestrianTypes.insert(entry->GetModelType());
	}

	int32 places = 0;
	int32 people = 0;
	const List<BusStop> *stops = application->GetBusStopList();
	ASSERT_EQ(stops->GetElementCount(), 18);
	for (int32 index = 0; index < stops->GetElementCount(); index++)
	{
		PassengerBusStop *stop = Stop(index);
		Marker *locator = stop->GetLocator();
		SCOPED_TRACE(locator->GetNodeName());
		ASSERT_NE(stop->GetTriggerNode(), nullptr);
		EXPECT_EQ(stop->GetTriggerNode()->GetNodeType(), kNodeTrigger);
		EXPECT_TRUE(stop->GetTriggerNode()->IsDescendantOf(locator));
		ASSERT_NE(stop->GetInfoNode(), nullptr);
		EXPECT_STREQ(stop->GetInfoNode()->GetNodeName(), "info");
		EXPECT_FLOAT_EQ(stop->GetBoardingTimer(), 2.0F);

		EXPECT_FALSE(stop->Enabled());
		EXPECT_EQ(stop->GetStopFlags() & BusStop::kStopEnabled, 0U);
		EXPECT_TRUE(Disabled(locator));
		EXPECT_TRUE(Disabled(stop->GetInfoNode()));

		std::set<Type> models;
		for (PassengerController *passenger : Waiting(stop))
		{
			ASSERT_NE(passenger, nullptr);
			Node *node = passenger->GetTargetNode();
			EXPECT_EQ(passenger->GetPassengerPhase(), uint32(kPassengerWaiting));
			EXPECT_NE(passenger->GetPassengerFlags() & kPassengerRemoveAtEnd, 0U);
			EXPECT_TRUE(Disabled(node));
			EXPECT_TRUE(Asleep(passenger));

			// Standing at a 'pass' place of the stop.
			const Node *place = node->GetSuperNode();
			ASSERT_EQ(place->GetNodeType(), kNodeMarker);
			EXPECT_EQ(static_cast<const LocatorMarker *>(place)->GetLocatorType(), uint32(kLocatorPassengerPlace));
			EXPECT_TRUE(place->IsDescendantOf(locator));
			EXPECT_LT(Magnitude(node->GetWorldPosition() - place->GetWorldPosition()), 1.0e-3F);

			Type model = static_cast<Model *>(node)->GetModelType();
			EXPECT_EQ(pedestrianTypes.count(model), 1U);
			EXPECT_TRUE(models.insert(model).second) << "a model waits twice";
		}

		if (index == stops->GetElementCount() - 1)
		{
			EXPECT_EQ(stop->GetWaitingCount(), 0);
		}
		else
		{
			places += 3;
			people += stop->GetWaitingCount();
		}
	}

	EXPECT_GT(people, places * 3 / 10);
	EXPECT_LT(people, places * 7 / 10);

	// Enabled, the stop shows its nodes and wakes its people; disabled again, it hides them and lets them sleep.
	PassengerBusStop *stop = Stop(0);
	ASSERT_NO_FATAL_FAILURE(Repopulate(stop, 2));
	stop->Enable();
	EXPECT_TRUE(stop->Enabled());
	EXPECT_NE(stop->GetStopFlags() & BusStop::kStopEnabled, 0U);
	EXPECT_FALSE(Disabled(stop->GetLocator()));
	EXPECT_FALSE(Disabled(stop->GetInfoNode()));
	for (PassengerController *passenger : Waiting(stop))
	{
		EXPECT_FALSE(Disabled(passenger->GetTargetNode()));
		EXPECT_FALSE(Asleep(passenger));
	}

	stop->Disable();
	EXPECT_FALSE(stop->Enabled());
	EXPECT_EQ(stop->GetStopFlags() & BusStop::kStopEnabled, 0U);
	EXPECT_TRUE(Disabled(stop->GetInfoNode()));
	for (PassengerController *passenger : Waiting(stop))
	{
		EXPECT_TRUE(Disabled(passenger->GetTargetNode()));
		EXPECT_TRUE(Asleep(passenger));
	}
}

// A stop with five places has two or three people on average, never of one model twice; a stop with more places
// than there are pedestrian models has at most one person of each model.
TEST_F(BusStopTest, PedestrianModelsWaitAtMostOncePerStop)
{
	ASSERT_NO_FATAL_FAILURE(StartFreeTour(2));
	const int32 modelCount = application->GetPedestrianModelList()->GetElementCount();
	ASSERT_EQ(modelCount, 37);

	struct Case { int32 extraPlaces; int32 runs; float low; float high; };
	const Case cases[] = {{2, 40, 2.0F, 3.0F}, {100, 3, 30.0F, 37.0F}};
	for (int32 c = 0; c < 2; c++)
	{
		PassengerBusStop *stop = Stop(1 + c);
		for (int32 a = 0; a < cases[c].extraPlaces; a++)
		{
			AddPassengerPlace(stop->GetLocator(), Point3D(-4.0F - 0.5F * float(a % 10), 1.4F + 0.5F * float(a / 10), 0.0F));
		}

		int32 total = 0;
		for (int32 run = 0; run < cases[c].runs; run++)
		{
			stop->Initialize();
			std::set<Type> models;
			for (PassengerController *passenger : Waiting(stop))
			{
				EXPECT_TRUE(models.insert(static_cast<Model *>(passenger->GetTargetNode())->GetModelType()).second);
			}

			EXPECT_LE(stop->GetWaitingCount(), modelCount);
			total += stop->GetWaitingCount();
		}

		float mean = float(total) / float(cases[c].runs);
		EXPECT_GE(mean, cases[c].low) << c;
		EXPECT_LE(mean, cases[c].high) << c;
	}
}

// The game's own host answers the ride: the payment shows on the cockpit display, the counts reach the player
// and its rows, and the alighting passenger's going frees the stop for the next.
TEST_F(BusStopTest, TheGamesHostAnswersThePaymentAndTheCounts)
{
	ASSERT_NO_FATAL_FAILURE(Drive(2));
	CharacterHost *game = GetCharacterHost();
	ASSERT_EQ(game->GetVehicle(player), static_cast<CharacterVehicle *>(bus));

	EXPECT_FALSE(game->PaymentShown());
	game->BeginPayment(false);
	EXPECT_TRUE(game->PaymentShown());
	EXPECT_TRUE(PartShown(DisplayInterface::kPartCash));
	game->EndPayment();
	EXPECT_FALSE(game->PaymentShown());
	EXPECT_FALSE(PartShown(DisplayInterface::kPartCash));
	EXPECT_TRUE(PartShown(DisplayInterface::kPartTicket));

	game->ChangePassengerCounts(2, 1, 0);
	EXPECT_EQ(player->GetWaitingCount(), 2);
	EXPECT_EQ(player->GetPassengersAboard(), 1);
	EXPECT_EQ(Counter(0), "1");
	EXPECT_EQ(Counter(1), "2");

	const int32 index = 3;
	TheMessageMgr->SendMessage(kPlayerServer, BusStopMessage(kGameMessageBusArrived, uint32(index)));
	BusStop *stop = Stop(index);
	ASSERT_EQ(player->GetCurrentStop(), stop);
	stop->SetStopFlags(stop->GetStopFlags() | BusStop::kStopAlighterCreated);
	game->PassengerAlighted();
	EXPECT_EQ(stop->GetStopFlags() & BusStop::kStopAlighterCreated, 0U);
}

// At the stop with three people waiting, the bus arrives and opens its front door: the people leave for the bus
// one every 2 seconds, in their order; each greets, pays by card or in cash (the cash payer waits for the
// driver to take the money and then the ticket shows for 3 seconds), walks to the seat and goes; the HUD's
// counters follow.
TEST_F(BusStopTest, TheFrontDoorCallsThePeopleOneByOneAndTheyPayAndBoard)
{
	ASSERT_NO_FATAL_FAILURE(Drive(2));
	InstallHost();

	const int32 index = 3;
	PassengerBusStop *stop = Stop(index);
	ASSERT_NO_FATAL_FAILURE(Repopulate(stop, 3));
	std::vector<PassengerController *> people = Waiting(stop);
	people[0]->SetPaysByCard(true);
	people[1]->SetPaysByCard(false);
	people[2]->SetPaysByCard(true);

	// The bus as the people see it: its way points lie along the stop's places, beyond the shelter on the side of
	// the first, so that nobody who waits stands in the way.
	Marker *locator = stop->GetLocator();
	for (int32 a = 0; a < CharacterVehicle::kMarkerCount; a++)
	{
		Node *point = AddPassengerPlace(locator, Point3D(-4.0F - float(a), 1.4F, 0.0F));
		point->SetNodeName("busPoint");
		vehicle.marker[a] = point;
	}

	vehicle.reference = vehicle.marker[CharacterVehicle::kMarkerPay];

	LookAt(stop);
	ASSERT_NO_FATAL_FAILURE(PutTriggerAtBus(stop));
	GameFrame(100);
	ASSERT_TRUE(stop->Enabled());

	// Arrival: the waiting count reaches the player and the HUD.
	TheMessageMgr->SendMessage(kPlayerServer, BusStopMessage(kGameMessageBusArrived, uint32(index)));
	ASSERT_EQ(player->GetCurrentStop(), stop);
	EXPECT_EQ(player->GetWaitingCount(), 3);
	EXPECT_EQ(Counter(1), "3");

	// The front door, open since the tour began, is closed and opened again at the stop.
	SetDoor(0, false);
	SetDoor(0, true);
	ASSERT_NE(stop->GetStopFlags() & BusStop::kStopFrontDoorOpen, 0U);

	float leftAt[3] = {-1.0F, -1.0F, -1.0F};
	float time = 0.0F;
	for (int f = 0; (f < 80) && (leftAt[2] < 0.0F); f++)
	{
		GameFrame(100);
		time += 0.1F;
		for (int32 a = 0; a < 3; a++)
		{
			if ((leftAt[a] < 0.0F) && (people[a]->GetPassengerPhase() != kPassengerWaiting))
			{
				leftAt[a] = time;
			}
		}
	}

	EXPECT_NEAR(leftAt[0], 2.0F, 0.15F);
	EXPECT_NEAR(leftAt[1], 4.0F, 0.15F);
	EXPECT_NEAR(leftAt[2], 6.0F, 0.15F);

	// The card payer is greeted at the pay point, shows the card while it pays, and goes on to its seat.
	bool cardShown = false;
	bool greeted = false;
	for (int f = 0; (f < 1500) && (people[0]->GetPassengerPhase() < kPassengerToSeat); f++)
	{
		GameFrame(20);
		Hush(people);
		if ((!greeted) && (people[0]->GetPassengerPhase() == kPassengerPayingPhase))
		{
			TheMessageMgr->SendMessage(kPlayerServer, PlayerRequestMessage(kGameMessageGreetFriendly));
			EXPECT_EQ(people[0]->GetMood(), uint32(kMoodFriendly));
			EXPECT_EQ(people[1]->GetMood(), uint32(kMoodNotGreeted));
			greeted = true;
		}

		cardShown |= PartShown(DisplayInterface::kPartTravelCard);
		ASSERT_FALSE(PartShown(DisplayInterface::kPartTicket));
	}

	ASSERT_EQ(people[0]->GetPassengerPhase(), uint32(kPassengerToSeat));
	EXPECT_TRUE(greeted);
	EXPECT_TRUE(cardShown);
	EXPECT_FALSE(PartShown(DisplayInterface::kPartTravelCard));
	EXPECT_EQ(player->GetPassengersAboard(), 1);
	EXPECT_EQ(player->GetWaitingCount(), 2);
	EXPECT_EQ(Counter(0), "1");
	EXPECT_EQ(Counter(1), "2");

	// The cash payer shows the cash and stays at the pay point until the driver takes it.
	for (int f = 0; (f < 1500) && (!PartShown(DisplayInterface::kPartCash)); f++)
	{
		GameFrame(20);
		Hush(people);
	}

	ASSERT_TRUE(PartShown(DisplayInterface::kPartCash));
	for (int f = 0; f < 200; f++)
	{
		GameFrame(20);
		Hush(people);
	}

	EXPECT_EQ(people[1]->GetPassengerPhase(), uint32(kPassengerPayingPhase));
	EXPECT_EQ(player->GetPaymentIndicator()->GetPaymentKind(), uint32(PaymentIndicator::kPaymentCash));

	TheMessageMgr->SendMessage(kPlayerServer, PlayerRequestMessage(kGameMessageEndPayment));
	EXPECT_FALSE(PartShown(DisplayInterface::kPartCash));
	EXPECT_TRUE(PartShown(DisplayInterface::kPartTicket));
	GameFrames(10);
	EXPECT_EQ(people[1]->GetPassengerPhase(), uint32(kPassengerToSeat));
	EXPECT_EQ(player->GetPassengersAboard(), 2);
	EXPECT_EQ(Counter(0), "2");
	EXPECT_EQ(Counter(1), "1");

	// Seated, the people go from the scene and from the stop's list.
	for (int f = 0; (f < 3000) && (stop->GetWaitingCount() > 0); f++)
	{
		GameFrame(20);
		Hush(Waiting(stop));
	}

	EXPECT_EQ(stop->GetWaitingCount(), 0);
	EXPECT_EQ(player->GetPassengersAboard(), 3);
	EXPECT_EQ(player->GetWaitingCount(), 0);
	EXPECT_EQ(Counter(0), "3");
	EXPECT_EQ(Counter(1), "0");

	// The ticket runs out 3 seconds of game time after the driver takes the cash; a card shows no ticket.
	PaymentIndicator *indicator = player->GetPaymentIndicator();
	indicator->BeginPayment(PaymentIndicator::kPaymentCash);
	GameFrame();
	TheMessageMgr->SendMessage(kPlayerServer, PlayerRequestMessage(kGameMessageEndPayment));
	ASSERT_TRUE(PartShown(DisplayInterface::kPartTicket));
	for (int f = 0; (f < 400) && (PartShown(DisplayInterface::kPartTicket)); f++)
	{
		GameFrame(20);
	}

	const int32 shownFor = TheTimeMgr->GetGameTime() - indicator->GetTicketTime();
	EXPECT_GT(shownFor, PaymentIndicator::kTicketTime);
	EXPECT_LE(shownFor, PaymentIndicator::kTicketTime + 20);

	indicator->BeginPayment(PaymentIndicator::kPaymentCard);
	EXPECT_TRUE(PartShown(DisplayInterface::kPartTravelCard));
	TheMessageMgr->SendMessage(kPlayerServer, PlayerRequestMessage(kGameMessageEndPayment));
	EXPECT_FALSE(PartShown(DisplayInterface::kPartTravelCard));
	EXPECT_FALSE(PartShown(DisplayInterface::kPartTicket));
	EXPECT_EQ(indicator->GetPaymentKind(), uint32(PaymentIndicator::kPaymentNone));
}

// A bus that comes to the stop with its front door open, as it leaves the depot, calls the people as one whose
// door opens there. Whatever of the bus holds someone back on the way to it, the information line says, and it
// goes blank once nothing does; standing with the doors shut, it says which door the people wait for. One on the
// way when the bus leaves goes back to its place.
TEST_F(BusStopTest, ABusArrivingWithItsDoorOpenCallsThePeopleAndTheLineSaysWhatHoldsThem)
{
	ASSERT_NO_FATAL_FAILURE(Drive(2));
	InstallHost();

	// The shipped keys of the doors, which the line names.
	TheInputMgr->BindControl("1", "%ofdr");
	TheInputMgr->BindControl("3", "%obdr");
	const int32 index = 3;
	PassengerBusStop *stop = Stop(index);
	ASSERT_NO_FATAL_FAILURE(Repopulate(stop, 2));
	Marker *locator = stop->GetLocator();
	for (int32 a = 0; a < CharacterVehicle::kMarkerCount; a++)
	{
		vehicle.marker[a] = AddPassengerPlace(locator, Point3D(-4.0F - float(a), 1.4F, 0.0F));
	}

	Node *near = vehicle.marker[CharacterVehicle::kMarkerPay];
	Node *far = AddPassengerPlace(locator, Point3D(-20.0F, 1.4F, 0.0F));
	vehicle.reference = near;
	LookAt(stop);
	ASSERT_NO_FATAL_FAILURE(PutTriggerAtBus(stop));
	GameFrame(100);
	ASSERT_TRUE(player->GetBusDisplayState().frontDoorOpen) << "the tour's bus stands with its door open";
	auto line = [] { return (std::string(TheDisplayInterface->GetInfoText()->GetText() ? TheDisplayInterface->GetInfoText()->GetText() : "")); };

	// Shut at the stop, the door is what the people wait for; open, it lets them come.
	TheMessageMgr->SendMessage(kPlayerServer, BusStopMessage(kGameMessageBusArrived, uint32(index)));
	EXPECT_NE(stop->GetStopFlags() & BusStop::kStopFrontDoorOpen, 0U);
	SetDoor(0, false);
	GameFrames(2);
	EXPECT_EQ(line(), "Open the front door (1) to let the passengers on");
	SetDoor(0, true);
	TheMessageMgr->SendMessage(kPlayerServer, BusStopMessage(kGameMessageBusDeparted, uint32(index)));
	TheMessageMgr->SendMessage(kPlayerServer, BusStopMessage(kGameMessageBusArrived, uint32(index)));
	EXPECT_NE(stop->GetStopFlags() & BusStop::kStopFrontDoorOpen, 0U) << "arrived with the door open";
	std::vector<PassengerController *> people = Waiting(stop);
	GameFrames(22, 100);
	ASSERT_EQ(people[0]->GetPassengerPhase(), uint32(kPassengerToEntry));

	struct HoldCase { const char *what; float speed; bool door; Node *reference; const char *text; };
	const HoldCase cases[] =
	{
		{"out of reach", 0.0F, true, far, "Stop closer to the waiting passengers"},
		{"rolling", 2.0F, true, near, "Passengers get on only while the bus stands still"},
		{"door shut", 0.0F, false, near, "Open the front door (1) to let the passengers on"},
		{"door shut, out of reach", 0.0F, false, far, "Stop closer to the waiting passengers"},
		{"free", 0.0F, true, near, ""}
	};

	for (const HoldCase& c : cases)
	{
		vehicle.speed = c.speed;
		vehicle.doorOpen = c.door;
		vehicle.reference = c.reference;
		GameFrames(2);
		EXPECT_EQ(line(), c.text) << c.what;
		EXPECT_EQ((people[0]->GetHumanFlags() & kHumanHalted) != 0, c.text[0] != 0) << c.what;
	}

	// Out of reach with everyone waiting on the bus's side without doors, coming closer would not help: the line
	// says to come back the other way. With them on the door side, or held by anything else, the line is as before.
	Point3D centre(0.0F, 0.0F, 0.0F);
	for (const PassengerController *passenger : people)
	{
		centre += passenger->GetTargetNode()->GetWorldPosition() * (1.0F / float(people.size()));
	}

	const Transform4D heading = bus->GetTargetNode()->GetWorldTransform();
	Node *spot = new Node;
	TheWorldMgr->GetWorld()->GetRootNode()->AppendSubnode(spot);
	auto standBeside = [&](bool doorSide)
	{
		Point3D at = centre + heading[1] * ((doorSide) ? -40.0F : 40.0F);
		at.z = heading.GetTranslation().z;
		spot->SetNodeTransform(Transform4D(heading[0], heading[1], heading[2], at));
		spot->Invalidate();
		spot->Update();
		bus->PlaceAtNode(spot);

		// The stop's trigger follows once the bus stands there, so that the bus does not leave the stop.
		GameFrame(20);
		PutTriggerAtBus(stop);
	};

	struct SideCase { const char *what; bool doorSide; bool door; Node *reference; const char *text; };
	const SideCase sides[] =
	{
		{"away, out of reach", false, true, far, "The doors face away from the stop: come back from the other direction"},
		{"away, door shut", false, false, near, "Open the front door (1) to let the passengers on"},
		{"door side, out of reach", true, true, far, "Stop closer to the waiting passengers"}
	};

	for (const SideCase& c : sides)
	{
		standBeside(c.doorSide);
		vehicle.speed = 0.0F;
		vehicle.doorOpen = c.door;
		vehicle.reference = c.reference;
		GameFrames(3);
		ASSERT_EQ(player->GetCurrentStop(), stop) << c.what;
		EXPECT_EQ(line(), c.text) << c.what;
	}

	// Kept up for as long as its cause lasts, past the line's own three seconds.
	vehicle.reference = far;
	GameFrames(50, 100);
	EXPECT_EQ(line(), "Stop closer to the waiting passengers");
	vehicle.reference = near;
	GameFrames(2);
	EXPECT_EQ(line(), "");

	// The bus leaves while the first is on the way: it goes back to its place and waits for the bus to come
	// again, and is called again.
	GameFrames(10, 100);
	Node *node = people[0]->GetTargetNode();
	const Point3D place = node->GetSuperNode()->GetWorldPosition();
	auto fromPlace = [node, &place] { Vector3D d = node->GetWorldPosition() - place; return (std::sqrt(d.x * d.x + d.y * d.y)); };
	ASSERT_GT(fromPlace(), 0.5F);
	TheMessageMgr->SendMessage(kPlayerServer, BusStopMessage(kGameMessageBusDeparted, uint32(index)));
	EXPECT_EQ(people[0]->GetPassengerPhase(), uint32(kPassengerWaiting));
	for (int f = 0; (f < 500) && (people[0]->GetMotionState() == kHumanMotionWalk); f++)
	{
		GameFrame(20);
	}

	EXPECT_LT(fromPlace(), 0.2F);
	EXPECT_EQ(people[0]->GetPassengerPhase(), uint32(kPassengerWaiting));
	TheMessageMgr->SendMessage(kPlayerServer, BusStopMessage(kGameMessageBusArrived, uint32(index)));
	GameFrames(22, 100);
	ASSERT_EQ(people[0]->GetPassengerPhase(), uint32(kPassengerToEntry));

	// Everyone aboard and the doors shut, a rider due to get off waits for the rear door.
	for (int f = 0; (f < 5000) && (stop->GetWaitingCount() > 0); f++)
	{
		GameFrame(20);
		Hush(Waiting(stop));
		TheMessageMgr->SendMessage(kPlayerServer, PlayerRequestMessage(kGameMessageEndPayment));
	}

	ASSERT_EQ(stop->GetWaitingCount(), 0);
	SetDoor(0, false);
	player->SetAlightingCount(1);
	GameFrames(2);
	EXPECT_EQ(line(), "Open the rear door (3) to let the passengers off");
}

// With passengers aboard at a stop, the rear door lets one of them off at the bus's exit; opening it again
// lets nobody else off until that one has walked away; then the next gets off. Out of the trigger, the bus
// has left the stop.
TEST_F(BusStopTest, TheRearDoorLetsOnePassengerOffAtATime)
{
	ASSERT_NO_FATAL_FAILURE(Drive(2));
	InstallHost();
	// The people get off at the bus's exit and walk a few steps toward its end point.
	Node *exit = bus->GetPassengerMarker(CharacterVehicle::kMarkerLeaveStart);
	Node *end = bus->GetPassengerMarker(CharacterVehicle::kMarkerLeaveEnd);
	ASSERT_NE(exit, nullptr);
	ASSERT_NE(end, nullptr);
	Node *away = new Node;
	away->SetNodePosition(exit->GetWorldPosition() + Normalize(end->GetWorldPosition() - exit->GetWorldPosition()) * 0.25F);
	TheWorldMgr->GetWorld()->GetRootNode()->AppendSubnode(away);
	away->Update();
	vehicle.reference = bus->GetTargetNode();
	vehicle.marker[CharacterVehicle::kMarkerLeaveEnd] = away;

	// The last stop: everyone aboard gets off.
	const int32 index = application->GetBusStopList()->GetElementCount() - 1;
	PassengerBusStop *stop = Stop(index);
	ASSERT_NO_FATAL_FAILURE(PutTriggerAtBus(stop));
	player->SetPassengersAboard(2);

	// As the stop's script does, the arrival hides the stop's sign.
	TheMessageMgr->SendMessage(kPlayerServer, BusStopMessage(kGameMessageBusArrived, uint32(index)));
	stop->GetInfoNode()->Disable();
	ASSERT_EQ(player->GetAlightingCount(), 2);
	EXPECT_EQ(Counter(2), "2");

	// The front door, open since the tour began, keeps nobody in: people get off at the rear while others may
	// board at the front.
	ASSERT_NE(stop->GetStopFlags() & BusStop::kStopFrontDoorOpen, 0U);
	const int32 people = HumanController::GetHumanCount();
	SetDoor(1, true);
	GameFrame();
	EXPECT_NE(stop->GetStopFlags() & BusStop::kStopAlighterCreated, 0U);
	EXPECT_EQ(HumanController::GetHumanCount(), people + 1);
	Node *alighter = exit->GetFirstSubnode();
	ASSERT_NE(alighter, nullptr);
	ASSERT_NE(alighter->GetController(), nullptr);
	ASSERT_EQ(alighter->GetController()->GetControllerType(), kControllerPassenger);
	PassengerController *passenger = static_cast<PassengerController *>(alighter->GetController());
	EXPECT_EQ(passenger->GetPassengerPhase(), uint32(kPassengerAlighting));
	EXPECT_NE(passenger->GetPassengerFlags() & kPassengerRemoveAtEnd, 0U);

	// The door shut and opened again before the first has gone: nobody else.
	SetDoor(1, false);
	GameFrame();
	SetDoor(1, true);
	GameFrames(3);
	EXPECT_EQ(HumanController::GetHumanCount(), people + 1);

	for (int f = 0; (f < 2000) && (player->GetAlightingCount() == 2); f++)
	{
		GameFrame(20);
	}

	EXPECT_EQ(player->GetAlightingCount(), 1);
	EXPECT_EQ(player->GetPassengersAboard(), 1);
	EXPECT_EQ(Counter(0), "1");
	EXPECT_EQ(Counter(2), "1");

	// Gone, the first makes way for the second.
	for (int f = 0; (f < 2000) && (player->GetAlightingCount() > 0); f++)
	{
		GameFrame(20);
	}

	EXPECT_EQ(player->GetAlightingCount(), 0);
	EXPECT_EQ(player->GetPassengersAboard(), 0);
	GameFrames(5);
	EXPECT_EQ(HumanController::GetHumanCount(), people);
	EXPECT_EQ(stop->GetStopFlags() & BusStop::kStopAlighterCreated, 0U);

	// The bus leaves the stop once it is out of the stop's trigger: the doors' flags at the stop are cleared
	// and its sign shows again.
	Node *trigger = stop->GetTriggerNode();
	trigger->SetNodePosition(trigger->GetNodePosition() + Vector3D(0.0F, 0.0F, 50.0F));
	trigger->Invalidate();
	trigger->Update();
	GameFrame();
	EXPECT_EQ(player->GetCurrentStop(), nullptr);
	EXPECT_EQ(player->GetStopFlags() & GamePlayer::kStopBusAtStop, 0U);
	EXPECT_FALSE(Disabled(stop->GetInfoNode()));
	EXPECT_EQ(stop->GetStopFlags() & (BusStop::kStopFrontDoorOpen | BusStop::kStopRearDoorOpen), 0U);
}

// A rider getting off who can never reach the end of its way out (here it lies beyond the bus's far side) is held
// short of it; after a while the rider has got off where it stands, and the next one follows. (The test's bus
// has no body box, so the rider counts as out of the door.)
TEST_F(BusStopTest, ARiderHeldShortOfTheWayOutGetsOffWhereItStands)
{
	ASSERT_NO_FATAL_FAILURE(Drive(2));
	InstallHost();
	Node *exit = bus->GetPassengerMarker(CharacterVehicle::kMarkerLeaveStart);
	Node *end = bus->GetPassengerMarker(CharacterVehicle::kMarkerLeaveEnd);
	ASSERT_NE(exit, nullptr);
	ASSERT_NE(end, nullptr);
	Marker *away = new LocatorMarker(kLocatorPassengerPlace);
	away->SetNodePosition(exit->GetWorldPosition() - Normalize(end->GetWorldPosition() - exit->GetWorldPosition()) * 4.0F);
	TheWorldMgr->GetWorld()->GetRootNode()->AppendSubnode(away);
	away->Preprocess();
	away->Update();
	vehicle.reference = bus->GetTargetNode();
	vehicle.marker[CharacterVehicle::kMarkerLeaveEnd] = away;

	const int32 index = application->GetBusStopList()->GetElementCount() - 1;
	PassengerBusStop *stop = Stop(index);
	ASSERT_NO_FATAL_FAILURE(PutTriggerAtBus(stop));
	player->SetPassengersAboard(2);
	TheMessageMgr->SendMessage(kPlayerServer, BusStopMessage(kGameMessageBusArrived, uint32(index)));
	ASSERT_EQ(player->GetAlightingCount(), 2);

	SetDoor(1, true);
	GameFrame();
	Node *alighter = exit->GetFirstSubnode();
	ASSERT_NE(alighter, nullptr);
	ASSERT_NE(alighter->GetController(), nullptr);
	PassengerController *rider = static_cast<PassengerController *>(alighter->GetController());
	ASSERT_EQ(rider->GetPassengerPhase(), uint32(kPassengerAlighting));

	int f = 0;
	for (; (f < 500) && (player->GetAlightingCount() == 2); f++)
	{
		GameFrame(20);
	}

	EXPECT_EQ(player->GetAlightingCount(), 1) << "the held rider got off";
	EXPECT_LT(f, 400) << "within a few seconds";
	EXPECT_FALSE(rider->ExitBlocked());
	for (f = 0; (f < 1000) && (player->GetAlightingCount() > 0); f++)
	{
		GameFrame(20);
	}

	EXPECT_EQ(player->GetAlightingCount(), 0) << "and the next one followed";
}

// Every stop's trigger runs a script of the one bus-stop method. The walking player's figure passes a stop by;
// the bus driving into a stop's trigger stands at that stop and hides its sign.
TEST_F(BusStopTest, TheBusDrivingIntoAStopsTriggerStandsAtThatStop)
{
	ASSERT_NO_FATAL_FAILURE(Drive(2));
	const List<BusStop> *stops = application->GetBusStopList();
	ASSERT_GT(stops->GetElementCount(), 2);
	for (const BusStop *stop = stops->First(); stop; stop = stop->Next())
	{
		SCOPED_TRACE(stop->GetLocator()->GetNodeName());
		const Controller *controller = stop->GetTriggerNode()->GetController();
		ASSERT_NE(controller, nullptr);
		ASSERT_EQ(controller->GetControllerType(), kControllerScript);
		const ScriptObject *script = static_cast<const ScriptController *>(controller)->GetScriptObject();
		ASSERT_NE(script, nullptr);
		ASSERT_EQ(script->GetMethodGraph()->GetNodeCount(), 1);
		EXPECT_EQ(script->GetMethodGraph()->GetFirstNode()->GetMethodType(), Type('bstp'));
	}

	World *world = TheWorldMgr->GetWorld();
	Node *busNode = bus->GetTargetNode();
	const Vector3D lift(0.0F, 0.0F, DrivenVehicleController::kTriggerLift);
	auto driveInto = [&](const BusStop *stop, Node *activator)
	{
		Point3D at = stop->GetTriggerNode()->GetWorldPosition() + lift;
		world->ActivateTriggers(at - Vector3D(20.0F, 0.0F, 0.0F), at, DrivenVehicleController::kTriggerRadius, activator);
	};

	// The stops are shown, as the task shows those the camera sees; the message reaches the local host at once.
	PassengerBusStop *passed = Stop(1);
	PassengerBusStop *stop = Stop(2);
	passed->Enable();
	stop->Enable();
	driveInto(passed, player->GetCharacterController()->GetTargetNode());
	EXPECT_EQ(player->GetStopFlags() & GamePlayer::kStopBusAtStop, 0U);
	EXPECT_EQ(player->GetCurrentStop(), nullptr);
	EXPECT_FALSE(Disabled(passed->GetInfoNode()));

	driveInto(stop, busNode);
	EXPECT_NE(player->GetStopFlags() & GamePlayer::kStopBusAtStop, 0U);
	EXPECT_EQ(player->GetCurrentStop(), stop);
	EXPECT_TRUE(Disabled(stop->GetInfoNode()));
	EXPECT_FALSE(Disabled(passed->GetInfoNode()));
}

// A free tour's marked stop counts as served only when the bus stood there with a door open and nobody is left:
// a bus that stood with its doors shut, or left people waiting, leaves it marked and the line says so.
TEST_F(BusStopTest, TheMarkedStopStaysMarkedUntilTheBusStoodThereWithADoorOpen)
{
	ASSERT_NO_FATAL_FAILURE(Drive(0));
	GameFrames(2);
	PassengerBusStop *stop = Stop(0);
	Node *place = stop->GetWayPlace();
	ASSERT_NE(place, nullptr);
	ASSERT_EQ(player->GetNextStop(), 0);
	EXPECT_FALSE(Disabled(place)) << "the route's first stop is marked";
	auto line = [] { return (std::string(TheDisplayInterface->GetInfoText()->GetText() ? TheDisplayInterface->GetInfoText()->GetText() : "")); };

	struct PassCase { const char *what; int32 waiting; bool door; bool served; };
	const PassCase cases[] =
	{
		{"people left waiting", 2, true, false},
		{"nobody waiting, doors shut", 0, false, false},
		{"nobody waiting, door open", 0, true, true}
	};

	for (const PassCase& c : cases)
	{
		ASSERT_NO_FATAL_FAILURE(Repopulate(stop, c.waiting));
		player->SetAlightingCount(0);
		SetDoor(0, c.door);
		GameFrames(2);
		TheMessageMgr->SendMessage(kPlayerServer, BusStopMessage(kGameMessageBusArrived, 0U));
		ASSERT_EQ(player->GetCurrentStop(), stop) << c.what;
		GameFrames(2);
		TheMessageMgr->SendMessage(kPlayerServer, BusStopMessage(kGameMessageBusDeparted, 0U));
		GameFrames(1);
		EXPECT_EQ(player->GetNextStop(), (c.served) ? 1 : 0) << c.what;
		EXPECT_EQ(Disabled(place), c.served) << c.what;
		if (!c.served)
		{
			EXPECT_EQ(line(), "Not everyone got on or off here: this stop stays marked") << c.what;
		}
	}

	EXPECT_FALSE(Disabled(Stop(1)->GetWayPlace())) << "the marker moved on to the next stop";

	// Served, a stop far on keeps the marked one next and says so; the one just after the marked stop, as when the
	// driver missed it, moves the route past it.
	struct SkipCase { uint32 index; int32 next; bool told; };
	const SkipCase skips[] = {{4, 1, true}, {2, 3, false}};
	const std::string marked = application->GetNextRouteStopName(player);

	for (const SkipCase& c : skips)
	{
		ASSERT_NO_FATAL_FAILURE(Repopulate(Stop(int32(c.index)), 0));
		player->SetAlightingCount(0);
		TheDisplayInterface->ShowInfoText(nullptr);
		TheMessageMgr->SendMessage(kPlayerServer, BusStopMessage(kGameMessageBusArrived, c.index));
		GameFrames(2);
		TheMessageMgr->SendMessage(kPlayerServer, BusStopMessage(kGameMessageBusDeparted, c.index));
		GameFrames(1);
		EXPECT_EQ(player->GetNextStop(), c.next) << c.index;
		if (c.told)
		{
			EXPECT_EQ(line(), "This was not your next stop: " + marked + " is still marked") << c.index;
		}
	}
}

// F4 on a free tour tells where the route's next stop lies from the bus: its name, how far, and on which side of
// the bus's heading; pressed again, the tip goes.
TEST_F(BusStopTest, TheTipKeyOnAFreeTourTellsWhereTheNextStopLies)
{
	ASSERT_NO_FATAL_FAILURE(Drive(0));
	GameFrames(2);
	ASSERT_EQ(player->GetNextStop(), 0);

	// In the seat of a bus ready to drive; the tour's first line, shown at the start, is put away.
	Node *entry = Node::FindSubnodeByName(bus->GetTargetNode(), "driverEntry");
	ASSERT_NE(entry, nullptr);
	static_cast<PlayerController *>(player->GetCharacterController())->PlaceAt(entry->GetWorldPosition(), 0.0F, 0.0F);
	GameFrame();
	player->SetCameraMode(kCameraModeCockpit);
	ASSERT_EQ(player->GetCameraMode(), kCameraModeCockpit);
	bus->SetVehicleFlags(bus->GetVehicleFlags() | VehicleController::kVehicleMotorRunning);
	bus->SetHandBrakeEngaged(false);
	bus->SetDriveDirection(1);
	if (application->GetSubtitleElement()->GetText())
	{
		application->ShowStoryTip();
	}

	const std::string name = application->GetNextRouteStopName(player);
	Marker *locator = Stop(0)->GetLocator();
	const Transform4D& frame = bus->GetTargetNode()->GetWorldTransform();
	const Vector3D forward = -frame[0];
	const Vector3D right = frame[1];
	auto shown = [this] { const char *text = application->GetSubtitleElement()->GetText(); return (std::string((text) ? text : "")); };

	struct SideCase { Vector3D offset; const char *text; };
	const SideCase cases[] =
	{
		{forward * 120.0F + right * 30.0F, " is 124 m ahead"},
		{forward * -40.0F, " is 40 m behind"},
		{right * 25.0F + forward * 10.0F, " is 27 m to the right"},
		{right * -60.0F, " is 60 m to the left"}
	};

	for (const SideCase& c : cases)
	{
		Point3D at = frame.GetTranslation() + c.offset;
		locator->SetNodePosition(locator->GetSuperNode()->GetInverseWorldTransform() * at);
		locator->Invalidate();
		locator->Update();
		application->ShowStoryTip();
		EXPECT_EQ(shown(), "Next stop: " + name + c.text + "  Up drives, Down brakes, Left and Right steer.") << "the standing bus's tip names the driving keys";
		application->ShowStoryTip();
		EXPECT_EQ(shown(), "") << "pressed again, the tip goes";
	}

	// While it shows, the tip follows the stop's place without another press.
	application->ShowStoryTip();
	Point3D moved = frame.GetTranslation() + forward * -40.0F;
	locator->SetNodePosition(locator->GetSuperNode()->GetInverseWorldTransform() * moved);
	locator->Invalidate();
	locator->Update();
	GameFrames(20);
	EXPECT_EQ(shown(), "Next stop: " + name + " is 40 m behind  Up drives, Down brakes, Left and Right steer.");
	application->ShowStoryTip();

	// In reverse the driver has a way already: the tip still tells where the stop lies; in neutral it names the lever.
	bus->SetDriveDirection(-1);
	application->ShowStoryTip();
	EXPECT_EQ(shown().rfind("Next stop: " + name, 0), 0U) << shown();
	application->ShowStoryTip();
	bus->SetDriveDirection(0);
	application->ShowStoryTip();
	EXPECT_EQ(shown().rfind("Put the drive lever in D", 0), 0U) << shown();
	application->ShowStoryTip();
	bus->SetDriveDirection(1);

	// Past the route's last stop, the tip says the route is done.
	player->SetNextStop(application->GetBusStopList()->GetElementCount());
	application->ShowStoryTip();
	EXPECT_EQ(shown(), "Last stop served: the route is done");
}

// A saved tour keeps the ride: how many ride, the stop the bus stands at with its counts, who waits at every
// stop with their payment and mood, and the clock; what happened after the save is undone by the restore.
TEST_F(BusStopTest, ARestoredTourHasTheRideAndTheWaitingPassengersOfItsSave)
{
	ASSERT_NO_FATAL_FAILURE(Drive(0));
	const int32 index = 3;
	PassengerBusStop *stop = Stop(index);
	ASSERT_NO_FATAL_FAILURE(Repopulate(stop, 2));
	std::vector<PassengerController *> people = Waiting(stop);
	people[0]->SetPaysByCard(false);
	people[0]->SetMood(kMoodFriendly);
	people[1]->SetPaysByCard(true);

	GameFrames(10);
	player->SetPassengersAboard(3);
	TheMessageMgr->SendMessage(kPlayerServer, BusStopMessage(kGameMessageBusArrived, uint32(index)));
	ASSERT_EQ(player->GetCurrentStop(), stop);
	int32 alighting = player->GetAlightingCount();
	int32 clock = TheGameTimer->GetCurrentTime().GetTimeValue();

	auto waiting = [this]()
	{
		std::vector<SavedPassenger> list;
		int32 n = 0;
		for (const BusStop *s = application->GetBusStopList()->First(); s; s = s->Next(), n++)
		{
			s->GetSavedPassengers(n, &list);
		}

		std::string text;
		for (const SavedPassenger& p : list)
		{
			text += std::to_string(p.stop) + "/" + std::to_string(p.place) + "/" + std::to_string(p.modelType) + "/" + std::to_string(p.card) + "/" + std::to_string(p.mood) + " ";
		}

		return (text);
	};

	std::string before = waiting();
	ASSERT_EQ(application->SaveGame("BusStopTestRide"), kEngineOkay);

	// The ride goes on: the bus leaves and people alight.
	TheMessageMgr->SendMessage(kPlayerServer, BusStopMessage(kGameMessageBusDeparted, uint32(index)));
	player->SetPassengersAboard(1);
	GameFrames(100, 50);

	EXPECT_EQ(application->RestoreGame("BusStopTestRide"), kEngineOkay);
	std::filesystem::remove("Save/BusStopTestRide.sav");
	player = GamePlayer::GetLocal();
	ASSERT_NE(player, nullptr);
	EXPECT_EQ(player->GetPassengersAboard(), 3);
	EXPECT_EQ(player->GetCurrentStop(), Stop(index));
	EXPECT_NE(player->GetStopFlags() & GamePlayer::kStopBusAtStop, 0U);
	EXPECT_EQ(player->GetWaitingCount(), 2);
	EXPECT_EQ(player->GetAlightingCount(), alighting);
	EXPECT_EQ(Counter(0), "3");
	EXPECT_EQ(waiting(), before);
	EXPECT_EQ(Stop(index)->GetWaitingCount(), 2);
	EXPECT_NEAR(double(TheGameTimer->GetCurrentTime().GetTimeValue()), double(clock), 100.0);
	ASSERT_NE(player->GetVehicleController(), nullptr);
	ASSERT_NE(player->GetCharacterController(), nullptr);
}
