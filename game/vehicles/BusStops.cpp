/*
 * Runs the people at a bus stop: places those who wait, calls them one at a time to a standing
 * bus, lets riders off at the rear and tells the driver what holds things up. The waiting list is
 * the shared record that boarding, saving and the hints all read. Payments and passenger counts go
 * through the local player to the display. The stop's flags link the doors and the alighting
 * riders to Update, which does its work a little each frame.
 */
#include "vehicles/BusStops.h"

#include "application/GameApplication.h"
#include "application/GamePlayer.h"
#include "story/CockpitDisplay.h"
#include "vehicles/PlayerBus.h"

#include "core/Random.h"
#include "core/TimeMgr.h"
#include "interface/TextElement.h"
#include "world/Marker.h"

#include <algorithm>
#include <vector>

using namespace Kz;

namespace
{
	bool PassengerMarker(const Node *node)
	{
		return ((node->GetNodeType() == kNodeMarker) && (static_cast<const Marker *>(node)->GetMarkerType() == kMarkerLocator)
				&& (static_cast<const LocatorMarker *>(node)->GetLocatorType() == kLocatorPassengerPlace));
	}

	// Lists the places in the order of the walk through the locator's nodes. Saved passengers
	// refer to a place by its index here, so reordering the markers changes where they are
	// restored.
	std::vector<Marker *> PassengerPlaces(Marker *locator)
	{
		std::vector<Marker *> places;
		for (Node *node = locator; node; node = locator->GetNextNode(node))
		{
			if (PassengerMarker(node))
			{
				places.push_back(static_cast<Marker *>(node));
			}
		}

		return (places);
	}

	// Null for a node without a controller or with one of another kind, so callers can pass in any
	// node of the tree.
	PassengerController *PassengerOf(const Node *node)
	{
		Controller *controller = node->GetController();
		return (((controller) && (controller->GetControllerType() == kControllerPassenger)) ? static_cast<PassengerController *>(controller) : nullptr);
	}

	const List<PedestrianModelEntry> *PedestrianModels(void)
	{
		return ((TheGameApplication) ? TheGameApplication->GetPedestrianModelList() : nullptr);
	}

	const PedestrianModelEntry *PedestrianModel(int32 index)
	{
		const List<PedestrianModelEntry> *list = PedestrianModels();
		// The index must lie within the list; callers take it from the element count.
		return ((list) ? (*list)[index] : nullptr);
	}

	PaymentIndicator *LocalPaymentIndicator(void)
	{
		GamePlayer *player = GamePlayer::GetLocal();
		return ((player) ? player->GetPaymentIndicator() : nullptr);
	}

	void ShowHudPart(uint32 part, bool visible)
	{
		if (TheDisplayInterface)
		{
			TheDisplayInterface->SetPartVisible(part, visible);
		}
	}

	void ShowHudCounter(int32 counter, int32 value)
	{
		// The hook is optional, and without it the counts are still kept but not shown.
		if (TheGamePieceHooks.setHudCounter)
		{
			(*TheGamePieceHooks.setHudCounter)(counter, value);
		}
	}

	BusStop *NewPassengerBusStop(Marker *locator, int32 route)
	{
		return (new PassengerBusStop(locator, route));
	}

	void EndPlayerPayment(GamePlayer *player)
	{
		if (player->GetPaymentIndicator())
		{
			player->GetPaymentIndicator()->EndPayment();
		}
	}
}

PassengerBusStop::PassengerBusStop(Marker *locator, int32 route) : BusStop(locator, route)
{
}

PassengerBusStop::~PassengerBusStop()
{
	DeleteWaitingPassengers();
}

// Nobody is placed at the last stop in the application's list, since the ride ends there.
bool PassengerBusStop::LastStopOfRoute(void) const
{
	return ((TheGameApplication) && (TheGameApplication->GetBusStopList()->Last() == this));
}

int32 PassengerBusStop::GetWaitingCount(void) const
{
	return (waitingList.GetElementCount());
}

void PassengerBusStop::Initialize(void)
{
	Node *info = GetInfoNode();
	if (info)
	{
		info->Enable();
	}

	SpawnWaitingPassengers();
	// Comes after the spawning so that the new passengers are put to sleep with the rest of the
	// stop.
	Disable();
	boardingTimer = kBoardingInterval;
	servedShown = false;
}

void PassengerBusStop::DeleteWaitingPassengers(void)
{
	for (PassengerEntry *entry = waitingList.First(); entry; entry = entry->Next())
	{
		// An entry can outlast its passenger, so both the passenger and its node are tested.
		PassengerController *passenger = entry->GetPassenger();
		Node *node = (passenger) ? passenger->GetTargetNode() : nullptr;
		if (node)
		{
			// The passenger lets go of its entry as it goes.
			delete node;
		}
	}

	waitingList.Purge();
}

void PassengerBusStop::SpawnWaitingPassengers(void)
{
	DeleteWaitingPassengers();
	if (LastStopOfRoute())
	{
		return;
	}

	// Each pedestrian model waits at most once per stop, so the models bound the passengers of a stop.
	const List<PedestrianModelEntry> *models = PedestrianModels();
	// Holds the indexes of the models not used yet. Without a model list it is empty, and every
	// place stays free.
	std::vector<int32> unused((models) ? models->GetElementCount() : 0);
	for (size_t a = 0; a < unused.size(); a++)
	{
		unused[a] = int32(a);
	}

	std::vector<Marker *> places = PassengerPlaces(GetLocator());

	// The markers are collected first: the passengers become subnodes of them.
	for (Marker *place : places)
	{
		// Each place is filled with a chance of one half, as long as models are left.
		if ((unused.empty()) || (Math::Random(2) == 0))
		{
			continue;
		}

		int32 pick = int32(Math::Random(int32(unused.size())));
		const PedestrianModelEntry *model = PedestrianModel(unused[pick]);
		// Taken out even if the spawn fails. From 0, 1, 2 a pick of 1 leaves 0, 2, so a second
		// pick of 1 would give model 2.
		unused.erase(unused.begin() + pick);

		PassengerController *passenger = (model) ? PassengerController::Spawn(model->GetModelType(), place) : nullptr;
		if (!passenger)
		{
			continue;
		}

		passenger->SetPassengerFlags(passenger->GetPassengerFlags() | kPassengerRemoveAtEnd);
		passenger->GetTargetNode()->Disable();
		PassengerEntry *entry = new PassengerEntry(passenger);
		// Entry and passenger now know each other, which lets the passenger drop out of its entry
		// when it is deleted.
		passenger->SetStopEntry(entry);
		waitingList.Append(entry);
	}
}

void PassengerBusStop::GetSavedPassengers(int32 stopIndex, std::vector<SavedPassenger> *list) const
{
	// Collected in the same order as in SetSavedPassengers, so an index means the same place in
	// both.
	std::vector<Marker *> places = PassengerPlaces(GetLocator());
	std::vector<bool> taken(places.size(), false);
	for (const PassengerEntry *entry = waitingList.First(); entry; entry = entry->Next())
	{
		// One who has paid and walks to a seat is counted aboard already.
		const PassengerController *passenger = entry->GetPassenger();
		const Node *node = (passenger) ? passenger->GetTargetNode() : nullptr;
		// Relies on the order of the phases: kPassengerToSeat and everything after it counts as
		// boarded.
		if ((!node) || (node->GetNodeType() != kNodeModel) || (passenger->GetPassengerPhase() >= kPassengerToSeat))
		{
			continue;
		}

		// One on the way to the bus waits again at the free place nearest to it.
		Point3D position = node->GetWorldPosition();
		int32 best = -1;
		float bestDistance = 0.0F;
		for (size_t a = 0; a < places.size(); a++)
		{
			// Squared distances order the places just as real ones would, without the root.
			float distance = SquaredMagnitude(places[a]->GetWorldPosition() - position);
			// Places are given out in list order, so an earlier passenger can take the place
			// nearest to a later one. With squared distances 4 and 9 and the first place taken,
			// the second is chosen.
			if ((!taken[a]) && ((best < 0) || (distance < bestDistance)))
			{
				best = int32(a);
				bestDistance = distance;
			}
		}

		// With all places taken, best stays -1 and the passenger is not saved.
		if (best >= 0)
		{
			taken[best] = true;
			list->push_back({stopIndex, best, static_cast<const Model *>(node)->GetModelType(), (passenger->PaysByCard()) ? 1 : 0, passenger->GetMood()});
		}
	}
}

void PassengerBusStop::SetSavedPassengers(int32 stopIndex, const std::vector<SavedPassenger>& list)
{
	DeleteWaitingPassengers();
	std::vector<Marker *> places = PassengerPlaces(GetLocator());
	for (const SavedPassenger& saved : list)
	{
		// The list may hold passengers of several stops, so others are skipped, as are places that
		// the locator does not have.
		if ((saved.stop != stopIndex) || (saved.place < 0) || (saved.place >= int32(places.size())))
		{
			continue;
		}

		PassengerController *passenger = PassengerController::Spawn(saved.modelType, places[saved.place]);
		if (!passenger)
		{
			continue;
		}

		passenger->SetPassengerFlags(passenger->GetPassengerFlags() | kPassengerRemoveAtEnd);
		passenger->SetPaysByCard(saved.card != 0);
		passenger->SetMood(saved.mood);
		// Unlike freshly spawned passengers, restored ones follow the stop's present state, as the
		// stop may already be in use.
		if (!Enabled())
		{
			passenger->GetTargetNode()->Disable();
		}

		PassengerEntry *entry = new PassengerEntry(passenger);
		passenger->SetStopEntry(entry);
		waitingList.Append(entry);
	}
}

// Walks the nodes below the locator rather than the waiting list, so a passenger who has moved to
// a node elsewhere is not reached.
template <typename Visit> void PassengerBusStop::VisitPassengers(Visit visit) const
{
	Marker *locator = GetLocator();
	for (Node *node = locator; node; node = locator->GetNextNode(node))
	{
		PassengerController *passenger = PassengerOf(node);
		if (passenger)
		{
			visit(passenger);
		}
	}
}

void PassengerBusStop::Enable(void)
{
	GetLocator()->Enable();
	VisitPassengers([](PassengerController *passenger)
	{
		const Node *super = passenger->GetTargetNode()->GetSuperNode();
		if (super)
		{
			// Puts the character back on its marker before it wakes, so that it starts from its
			// waiting place.
			passenger->SetCharacterPosition(super->GetWorldPosition());
		}

		passenger->Wake();
	});

	stopFlags |= kStopEnabled;
	BusStop::Enable();
}

void PassengerBusStop::Disable(void)
{
	GetLocator()->Disable();
	VisitPassengers([](PassengerController *passenger)
	{
		passenger->Sleep();
	});

	stopFlags &= ~kStopEnabled;
	BusStop::Disable();
}

void PassengerBusStop::Update(void)
{
	// People are called only to a bus that stands: one driving past with its door open calls nobody.
	GamePlayer *player = GamePlayer::GetLocal();
	VehicleController *vehicle = (player) ? player->GetVehicleController() : nullptr;
	// The speed must be exactly zero; a player without a vehicle counts as standing.
	if ((stopFlags & kStopFrontDoorOpen) && ((!vehicle) || (vehicle->GetSpeed() == 0.0F)))
	{
		if (boardingTimer > 0.0F)
		{
			// The timer counts in seconds and the frame time is in milliseconds, so 16 ms take off
			// 0.016. It stands still while the door is shut or the bus moves.
			boardingTimer -= ((TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F) * 0.001F;
		}

		if (boardingTimer <= 0.0F)
		{
			for (PassengerEntry *entry = waitingList.First(); entry; entry = entry->Next())
			{
				PassengerController *passenger = entry->GetPassenger();
				if ((passenger) && (passenger->GetPassengerPhase() == kPassengerWaiting))
				{
					passenger->SendPhase(kPassengerToEntry);
					// Reset only when someone is called. With nobody waiting the timer stays run
					// out, and the next one to wait is called at once.
					boardingTimer = kBoardingInterval;
					break;
				}
			}
		}
	}

	// People get off by the rear door while others get on by the front door.
	if ((stopFlags & (kStopRearDoorOpen | kStopAlighterCreated)) == kStopRearDoorOpen)
	{
		if ((player) && (player->GetAlightingCount() > 0))
		{
			SpawnAlightingPassenger(player);
		}
	}

	ShowHint((player) ? FindHint(player) : 0);
	if (player)
	{
		ShowServed(player);
	}
}

void PassengerBusStop::ShowServed(GamePlayer *player)
{
	// Once everyone due has got on and paid and the riders due here are off, the line says so, once a stop: the
	// driver need not wait on with the door open.
	const VehicleController *vehicle = player->GetVehicleController();
	const BusDisplayState& doors = player->GetBusDisplayState();
	if ((servedShown) || (!TheDisplayInterface) || (!vehicle) || (vehicle->GetSpeed() != 0.0F) || ((!doors.frontDoorOpen) && (!doors.rearDoorOpen)))
	{
		return;
	}

	// An entry left in the waiting list, a rider still getting off or a stop not yet served each
	// puts the message off to a later frame.
	if ((waitingList.First()) || (stopFlags & kStopAlighterCreated) || (!player->CurrentStopServed()))
	{
		return;
	}

	const PaymentIndicator *payment = player->GetPaymentIndicator();
	// The last passenger may still be paying although the list is empty.
	if ((payment) && (payment->GetPaymentKind() != PaymentIndicator::kPaymentNone))
	{
		return;
	}

	// Stays set until Initialize, so the line appears once per stop.
	servedShown = true;
	TheDisplayInterface->ShowInfoText((TheGameApplication) ? TheGameApplication->GetStringTable().GetString(StringID('DISP', 'HINT', 'SERV')) : "");
}

// Returns the most pressing hint, or 0 for none. People held back on their way in come first, then
// a blocked rider, then a shut rear door, and last the front door or the distance.
Type PassengerBusStop::FindHint(GamePlayer *player) const
{
	// Indexed by the passenger's boarding hold, so the order must match those constants.
	static const Type kHoldHint[4] = {0, 'STND', 'FDOR', 'NEAR'};

	// One on the way to the bus whom the bus holds back says why.
	bool waiting = false;
	for (const PassengerEntry *entry = waitingList.First(); entry; entry = entry->Next())
	{
		const PassengerController *passenger = entry->GetPassenger();
		// An entry without a passenger counts as done and so neither gives a hint nor counts as
		// waiting.
		uint32 phase = (passenger) ? passenger->GetPassengerPhase() : kPassengerDone;
		if ((phase >= kPassengerToEntry) && (phase <= kPassengerPayingPhase))
		{
			uint32 hold = passenger->GetBoardingHold();
			if ((hold == kBoardingDoorShut) && (!passenger->WithinBoardingReach()))
			{
				// Opening the door would not bring one who waits out of reach.
				hold = kBoardingTooFar;
			}

			if (hold != kBoardingFree)
			{
				// Too far because the doors face away: coming closer would not help.
				const VehicleController *vehicle = player->GetVehicleController();
				return (((hold == kBoardingTooFar) && (vehicle) && (WaitingBehindBus(vehicle))) ? 'AWAY' : kHoldHint[hold]);
			}
		}

		// Remembered for the door hints at the end, which matter only if someone waits.
		waiting |= (phase == kPassengerWaiting);
	}

	// A rider who cannot get out of the rear door.
	VehicleController *vehicle = player->GetVehicleController();
	if ((stopFlags & kStopAlighterCreated) && (vehicle) && (vehicle->GetControllerType() == kControllerPlayerBus))
	{
		// Riders getting off are spawned on this marker, so its direct subnodes are where a
		// blocked one is found.
		const Node *exit = static_cast<PlayerBusController *>(vehicle)->GetPassengerMarker(CharacterVehicle::kMarkerLeaveStart);
		for (const Node *node = (exit) ? exit->GetFirstSubnode() : nullptr; node; node = node->Next())
		{
			const Controller *controller = node->GetController();
			if ((controller) && (controller->GetControllerType() == kControllerPassenger) && (static_cast<const PassengerController *>(controller)->ExitBlocked()))
			{
				return ('RBLK');
			}
		}
	}

	// Standing at the stop with a door shut that people wait at.
	if ((!vehicle) || (vehicle->GetControllerType() != kControllerPlayerBus) || (vehicle->GetSpeed() != 0.0F))
	{
		return (0);
	}

	const BusDisplayState& doors = player->GetBusDisplayState();
	// Riders who want to get off go before those who want to get on, so this hint hides the one
	// for the front door.
	if ((player->GetAlightingCount() > 0) && (!doors.rearDoorOpen))
	{
		return ('RDOR');
	}

	if ((!waiting) || (doors.frontDoorOpen))
	{
		return (0);
	}

	// An open door would not bring people who wait out of reach: the driver is told to come closer first.
	return ((WaitingBehindBus(vehicle)) ? 'AWAY' : ((WaitingWithinReach()) ? 'FDOR' : 'NEAR'));
}

// One person within reach is enough, because opening the door then helps at least that one.
bool PassengerBusStop::WaitingWithinReach(void) const
{
	for (const PassengerEntry *entry = waitingList.First(); entry; entry = entry->Next())
	{
		const PassengerController *passenger = entry->GetPassenger();
		if ((passenger) && (passenger->WithinBoardingReach()))
		{
			return (true);
		}
	}

	return (false);
}

bool PassengerBusStop::WaitingBehindBus(const VehicleController *vehicle) const
{
	// The bus's node is its body's front left corner, its y axis across the body to the door side: a stop whose
	// people all wait left of it lies on the side without doors.
	const Node *node = vehicle->GetTargetNode();
	// Without this test an empty list would pass through the loop and count as everyone being on
	// the wrong side.
	if ((!node) || (!waitingList.First()))
	{
		return (false);
	}

	const Transform4D& transform = node->GetWorldTransform();
	Vector3D across = transform[1];
	for (const PassengerEntry *entry = waitingList.First(); entry; entry = entry->Next())
	{
		const PassengerController *passenger = entry->GetPassenger();
		const Node *body = (passenger) ? passenger->GetTargetNode() : nullptr;
		// The sign tells the side. With the bus at the origin and its y axis along (0, 1, 0), a
		// person at (2, -3, 0) gives -3 and lies away from the doors, while one at (2, 1, 0) gives
		// 1 and settles the answer as false.
		if ((body) && (Dot(body->GetWorldPosition() - transform.GetTranslation(), across) >= 0.0F))
		{
			return (false);
		}
	}

	return (true);
}

// Called each frame with the current hint, where 0 means that there is no cause. It remembers what
// it showed and when, so the text is not set anew every frame.
void PassengerBusStop::ShowHint(Type hint)
{
	TextElement *line = (TheDisplayInterface) ? TheDisplayInterface->GetInfoText() : nullptr;
	if (!line)
	{
		return;
	}

	int32 now = (TheTimeMgr) ? TheTimeMgr->GetGameTime() : 0;
	if (hint == 0)
	{
		// The line goes blank with the cause, unless something else was shown on it since.
		const char *shown = line->GetText();
		if ((shownHint != 0) && (shown) && (Text::CompareText(shown, hintText)))
		{
			TheDisplayInterface->ShowInfoText(nullptr);
		}

		// Forgetting the hint makes the same one appear at once if its cause returns.
		shownHint = 0;
		return;
	}

	// Shown again before the line runs out, for as long as the cause lasts.
	if ((hint != shownHint) || (TimeDifference(now, hintTime) >= kHintRepeatTime))
	{
		static const Type kDoorAction[2] = {'ofdr', 'obdr'};
		const char *text = (TheGameApplication) ? TheGameApplication->GetStringTable().GetString(StringID('DISP', 'HINT', hint)) : "";
		// The rear door hint names the key of the second action, the others that of the first. The
		// finished text is kept because clearing the line compares against it.
		hintText = DisplayInterface::NameActionKey(text, kDoorAction[(hint == 'RDOR') ? 1 : 0]);
		TheDisplayInterface->ShowInfoText(hintText);
		shownHint = hint;
		hintTime = now;
	}
}

// Sends back those still on their way in; anyone already paying or further along is left as is.
void PassengerBusStop::BusDeparted(void)
{
	for (PassengerEntry *entry = waitingList.First(); entry; entry = entry->Next())
	{
		PassengerController *passenger = entry->GetPassenger();
		// A missing passenger is treated as waiting, which fails the test below, so the null
		// pointer is not used.
		uint32 phase = (passenger) ? passenger->GetPassengerPhase() : kPassengerWaiting;
		if ((phase == kPassengerToEntry) || (phase == kPassengerToPayPoint))
		{
			passenger->WaitAgain();
		}
	}

	// The next bus to open its door gets the full interval before the first passenger is called.
	boardingTimer = kBoardingInterval;
	ShowHint(0);
}

void PassengerBusStop::SpawnAlightingPassenger(GamePlayer *player)
{
	VehicleController *vehicle = player->GetVehicleController();
	if ((!vehicle) || (vehicle->GetControllerType() != kControllerPlayerBus))
	{
		return;
	}

	Marker *exit = static_cast<PlayerBusController *>(vehicle)->GetPassengerMarker(CharacterVehicle::kMarkerLeaveStart);
	const List<PedestrianModelEntry> *models = PedestrianModels();
	int32 count = (models) ? models->GetElementCount() : 0;
	// Drawn from all models, so two riders may look alike, unlike those who wait at a stop.
	const PedestrianModelEntry *model = (count > 0) ? PedestrianModel(int32(Math::Random(count))) : nullptr;
	PassengerController *passenger = ((exit) && (model)) ? PassengerController::Spawn(model->GetModelType(), exit) : nullptr;
	if (!passenger)
	{
		// The flag is still unset here, so Update tries again in the next frame.
		return;
	}

	passenger->SetPassengerFlags(passenger->GetPassengerFlags() | kPassengerRemoveAtEnd);
	passenger->SendPhase(kPassengerAlighting);
	stopFlags |= kStopAlighterCreated;
}

void PassengerBusStop::GreetWaitingPassengers(int32 kind)
{
	for (PassengerEntry *entry = waitingList.First(); entry; entry = entry->Next())
	{
		PassengerController *passenger = entry->GetPassenger();
		// Only the passenger now paying reacts, and only while not yet greeted, so a later
		// greeting does not change a mood already chosen.
		if ((passenger) && (passenger->GetPassengerPhase() == kPassengerPayingPhase) && (passenger->GetMood() == kMoodNotGreeted))
		{
			passenger->SetMood(uint32(kind));
		}
	}
}

void PaymentIndicator::BeginPayment(uint32 kind)
{
	// Any other kind is ignored and leaves a running payment as it is.
	if ((kind != kPaymentCard) && (kind != kPaymentCash))
	{
		return;
	}

	paymentKind = kind;
	ShowHudPart((kind == kPaymentCard) ? DisplayInterface::kPartTravelCard : DisplayInterface::kPartCash, true);
	// The ticket of an earlier cash payment may still be on show.
	ShowHudPart(DisplayInterface::kPartTicket, false);
}

// Only cash leaves a ticket on the display. Called with no payment running, this changes nothing.
void PaymentIndicator::EndPayment(void)
{
	if (paymentKind == kPaymentCard)
	{
		ShowHudPart(DisplayInterface::kPartTravelCard, false);
	}
	else if (paymentKind == kPaymentCash)
	{
		ShowHudPart(DisplayInterface::kPartCash, false);
		ShowHudPart(DisplayInterface::kPartTicket, true);
		// Start of the ticket's time on show, which Update measures against kTicketTime.
		ticketTime = (TheTimeMgr) ? TheTimeMgr->GetGameTime() : 0;
	}

	paymentKind = kPaymentNone;
}

void PaymentIndicator::Update(void)
{
	// Whether the ticket is shown is read from the display itself, so there is no second flag to
	// keep in step.
	bool shown = ((TheDisplayInterface) && (TheDisplayInterface->GetVisibleFlags() & DisplayInterface::kPartTicket));
	if ((shown) && (TheTimeMgr) && (TimeDifference(TheTimeMgr->GetGameTime(), ticketTime) > kTicketTime))
	{
		ShowHudPart(DisplayInterface::kPartTicket, false);
	}
}

void BusRideHost::BeginPayment(bool card)
{
	PaymentIndicator *indicator = LocalPaymentIndicator();
	if (indicator)
	{
		indicator->BeginPayment((card) ? PaymentIndicator::kPaymentCard : PaymentIndicator::kPaymentCash);
	}
}

void BusRideHost::EndPayment(void)
{
	PaymentIndicator *indicator = LocalPaymentIndicator();
	if (indicator)
	{
		indicator->EndPayment();
	}
}

// False also when there is no local player or no indicator.
bool BusRideHost::PaymentShown(void) const
{
	const PaymentIndicator *indicator = LocalPaymentIndicator();
	return ((indicator) && (indicator->GetPaymentKind() != PaymentIndicator::kPaymentNone));
}

// Takes changes, not totals, and keeps each result from falling below zero: 1 aboard changed by -3
// gives 0. The display counters are 0 for aboard, 1 for waiting and 2 for alighting.
void BusRideHost::ChangePassengerCounts(int32 waiting, int32 aboard, int32 alighting)
{
	GamePlayer *player = GamePlayer::GetLocal();
	if (!player)
	{
		return;
	}

	// A count that does not change keeps its value, the alighting count's "not chosen yet" among them.
	if (aboard != 0)
	{
		player->SetPassengersAboard(std::max(player->GetPassengersAboard() + aboard, 0));
		ShowHudCounter(0, player->GetPassengersAboard());
	}

	if (waiting != 0)
	{
		player->SetWaitingCount(std::max(player->GetWaitingCount() + waiting, 0));
		ShowHudCounter(1, player->GetWaitingCount());
	}

	if (alighting != 0)
	{
		player->SetAlightingCount(std::max(player->GetAlightingCount() + alighting, 0));
		ShowHudCounter(2, player->GetAlightingCount());
	}
}

// Lets the current stop send out its next rider, since Update spawns none while the flag is set.
void BusRideHost::PassengerAlighted(void)
{
	GamePlayer *player = GamePlayer::GetLocal();
	BusStop *stop = (player) ? player->GetCurrentStop() : nullptr;
	if (stop)
	{
		stop->SetStopFlags(stop->GetStopFlags() & ~BusStop::kStopAlighterCreated);
	}
}

// The hooked functions are local to this file, so other code reaches them only through these
// pointers. UnregisterBusStopHooks must cover the same two hooks.
void Kz::RegisterBusStopHooks(void)
{
	TheGamePieceHooks.newBusStop = &NewPassengerBusStop;
	TheGamePieceHooks.endPayment = &EndPlayerPayment;
}

void Kz::UnregisterBusStopHooks(void)
{
	ClearPieceHook(TheGamePieceHooks.newBusStop, &NewPassengerBusStop);
	ClearPieceHook(TheGamePieceHooks.endPayment, &EndPlayerPayment);
}
