#pragma once

#include "application/GameFlow.h"
#include "vehicles/GameCharacter.h"
#include "vehicles/Passenger.h"

namespace Kz
{
	class GamePlayer;
	class VehicleController;

	enum : uint32
	{
		// The locator markers where people wait at a stop.
		kLocatorPassengerPlace	= 'pass'
	};

	// A stop of the route with the people who wait there. It keeps them hidden and asleep until the camera
	// comes near, calls them to the bus one by one while the bus stands here with its front door open, and
	// lets one passenger off each time the rear door opens. Nothing waits at the route's last stop.
	class PassengerBusStop final : public BusStop
	{
		public:

			// Seconds between two passengers leaving for the bus.
			static constexpr float kBoardingInterval = 2.0F;

			// Milliseconds of game time between two showings of the same hint, within the information line's time.
			static constexpr int32 kHintRepeatTime = 1000;

		private:

			List<PassengerEntry>	waitingList;
			float					boardingTimer = kBoardingInterval;

			// The hint last shown on the information line ('DISP' 'HINT' key, 0 for none), its text and when.
			Type					shownHint = 0;
			bool					servedShown = false;
			String<127>				hintText;
			int32					hintTime = 0;

			bool LastStopOfRoute(void) const;

			// Every passenger found in the stop's subtree: those who wait and those walking to the bus.
			template <typename Visit> void VisitPassengers(Visit visit) const;

			void SpawnWaitingPassengers(void);
			void DeleteWaitingPassengers(void);
			void SpawnAlightingPassenger(GamePlayer *player);

			// What the driver has to do for the people of the stop to get on or off, as the key of its hint:
			// stop closer, stand still, open the front or the rear door, come from the other way; 0 when nothing
			// holds them.
			Type FindHint(GamePlayer *player) const;

			// Whether every person waiting here stands on the bus's side without doors.
			bool WaitingBehindBus(const VehicleController *vehicle) const;
			bool WaitingWithinReach(void) const;
			void ShowHint(Type hint);
			void ShowServed(GamePlayer *player);

		public:

			PassengerBusStop(Marker *locator, int32 route);
			~PassengerBusStop() override;

			const List<PassengerEntry> *GetWaitingList(void) const
			{
				return (&waitingList);
			}

			float GetBoardingTimer(void) const
			{
				return (boardingTimer);
			}

			int32 GetWaitingCount(void) const override;

			void Initialize(void) override;
			void Enable(void) override;
			void Disable(void) override;
			void Update(void) override;

			// Who was on the way to the bus and had not got in goes back to its place and waits for the next bus.
			void BusDeparted(void) override;

			void GreetWaitingPassengers(int32 kind) override;
			void GetSavedPassengers(int32 stopIndex, std::vector<SavedPassenger> *list) const override;
			void SetSavedPassengers(int32 stopIndex, const std::vector<SavedPassenger>& list) override;
	};

	// How the passenger at the pay point pays, as the cockpit display shows it: a card, or cash and then the
	// ticket for a few seconds once the driver has taken the money. One per game player.
	class PaymentIndicator : public MainMemory
	{
		public:

			enum : uint32
			{
				kPaymentNone,
				kPaymentCard,
				kPaymentCash
			};

			// Milliseconds of game time the ticket stays.
			static constexpr int32 kTicketTime = 3000;

		private:

			uint32		paymentKind = kPaymentNone;
			int32		ticketTime = 0;

		public:

			uint32 GetPaymentKind(void) const
			{
				return (paymentKind);
			}

			int32 GetTicketTime(void) const
			{
				return (ticketTime);
			}

			void BeginPayment(uint32 kind);

			// What a card payer's pay animation and the driver's payment action end.
			void EndPayment(void);

			// Once a frame while the player drives.
			void Update(void);
	};

	// What the passengers ask of the game about the local player's ride: its payment indicator, its passenger
	// counts with the display's rows and the stop's alighting passenger. The game's host derives from this
	// for the rest of what the figures ask.
	class BusRideHost : public CharacterHost
	{
		public:

			void BeginPayment(bool card) override;
			void EndPayment(void) override;
			bool PaymentShown(void) const override;
			void ChangePassengerCounts(int32 waiting, int32 aboard, int32 alighting) override;
			void PassengerAlighted(void) override;
	};

	// Fills in the flow's entries for the stops and the payment; the removal clears only what is still its own.
	void RegisterBusStopHooks(void);
	void UnregisterBusStopHooks(void);
}
