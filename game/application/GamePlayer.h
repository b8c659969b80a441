#pragma once

#include "devices/MessageMgr.h"
#include "world/Model.h"

namespace Kz
{
	class BusStop;
	class Controller;
	class MobilePhone;
	class Node;
	class PaymentIndicator;
	class Transceiver;
	class VehicleController;

	// What the player's vehicle shows: kept by the player that drives it, written by the bus and the service
	// car, read by the HUD.
	struct BusDisplayState
	{
		enum : int32
		{
			kBlinkerOff,
			kBlinkerLeft,
			kBlinkerRight,
			kBlinkerHazard
		};

		int32		blinkerState = kBlinkerOff;
		bool		lowBeam = false;
		bool		highBeam = false;
		bool		cockpitLight = false;
		bool		busLights = false;
		bool		frontDoorOpen = false;
		bool		rearDoorOpen = false;
		bool		liftMode = false;
		bool		beacon = false;
		int32		destinationIndex = 0;
	};

	static_assert(sizeof(BusDisplayState) == 16);

	// The game's participant: its walking character and vehicle, its camera mode, and the bookkeeping of the
	// bus ride from stop to stop. The message manager makes one for every player through the application.
	class GamePlayer : public Player, public ListElement<GamePlayer>
	{
		public:

			enum : int32
			{
				kSavedValueCount = 3
			};

			enum : uint32
			{
				// The player belongs to the menu background; the game's task leaves it alone.
				kPlayerMenuBackground	= 1 << 0
			};

			enum : uint32
			{
				kStopBusAtStop			= 1 << 1
			};

		private:

			ModelRegistration	busModelRegistration;
			ModelRegistration	leftWiperModelRegistration;
			ModelRegistration	rightWiperModelRegistration;
			ModelRegistration	liftModelRegistration;
			ModelRegistration	serviceCarModelRegistration;

			Controller			*characterController = nullptr;
			VehicleController	*vehicleController = nullptr;
			int32				savedValue[kSavedValueCount] = {0, 0, 0};

			BusDisplayState		busDisplayState;

			// Null when they could not be made.
			MobilePhone			*mobilePhone = nullptr;
			Transceiver			*transceiver = nullptr;
			PaymentIndicator	*paymentIndicator = nullptr;

			int32				cameraMode;
			int32				mirrorReturnMode = 0;
			int32				chassisCameraIndex = 0;
			int32				chassisCameraCount;

			uint32				playerFlags = 0;
			uint32				stopFlags = 0;
			int32				route = -1;
			BusStop				*currentStop = nullptr;
			int32				passengersAboard = 0;
			int32				waitingCount = 0;
			int32				alightingCount = -1;

			// The route's stop (its index in the application's list) that the bus is to serve next, the list's
			// length once the last is served; and whether the bus has stood still there with a door open since it came.
			int32				nextStop = 0;
			bool				stoodAtStop = false;

			// Milliseconds for which the information line keeps telling where the bus's door lies after F was
			// pressed out of its reach: a line of three seconds is gone before a new player has found the door.
			int32				doorGuideTime = 0;
			int32				doorGuideRefresh = 0;

			void ShowDoorGuide(const Node *entry);

			Node *GetVehicleModel(void) const;
			Node *FindVehicleNode(const char *name) const;
			void ShowDriver(bool show) const;

			bool WithinReachOfSeat(const Node *entry, const Point3D& position) const;
			bool FindExitPlace(const Node *entry, Point3D *position, float *azimuth) const;
			bool ExitPlaceFree(const Transform4D& box, const Vector3D& size, float along, float across, float height, float side, Point3D *position) const;
			bool PathLeavesVehicle(const Point3D& start, const Point3D& end) const;

			void EnterCockpit(void);
			void SelectChaseCamera(void);
			void SelectNextChassisCamera(void);
			void LeaveVehicle(const Point3D& position, float azimuth, float altitude);
			bool GetOut(bool anywhere);

			// The azimuth of the marker's x axis and its world position.
			static float MarkerAzimuth(const Node *marker);

		public:

			explicit GamePlayer(int32 key);
			~GamePlayer() override;

			// The player as a game player; null for null or a player of another kind.
			static GamePlayer *Find(Player *player);

			// The local player as a game player; null without one.
			static GamePlayer *GetLocal(void);

			Controller *GetCharacterController(void) const
			{
				return (characterController);
			}

			VehicleController *GetVehicleController(void) const
			{
				return (vehicleController);
			}

			// The saved values are those a restored game gives back; without them the third becomes 100 << 16.
			void SetCharacterController(Controller *controller, const int32 *values = nullptr);
			void SetVehicleController(VehicleController *controller);

			const int32 *GetSavedValues(void) const
			{
				return (savedValue);
			}

			BusDisplayState& GetBusDisplayState(void)
			{
				return (busDisplayState);
			}

			MobilePhone *GetMobilePhone(void) const
			{
				return (mobilePhone);
			}

			Transceiver *GetTransceiver(void) const
			{
				return (transceiver);
			}

			PaymentIndicator *GetPaymentIndicator(void) const
			{
				return (paymentIndicator);
			}

			int32 GetCameraMode(void) const
			{
				return (cameraMode);
			}

			// 0 while no mirror view is shown.
			int32 GetMirrorReturnMode(void) const
			{
				return (mirrorReturnMode);
			}

			int32 GetChassisCameraIndex(void) const
			{
				return (chassisCameraIndex);
			}

			int32 GetChassisCameraCount(void) const
			{
				return (chassisCameraCount);
			}

			void SetChassisCameraCount(int32 count)
			{
				chassisCameraCount = count;
			}

			// Walking (4) takes the driver out only where a figure can stand beside the vehicle; where there is no
			// such place the driver stays in the seat and the information line says so.
			void SetCameraMode(int32 mode);
			void ToggleMirrorCamera(bool left);

			// The story takes the driver out wherever the vehicle stands: at the first free place beside it, else at
			// the driver's entry, from where the chapter moves the figure on itself.
			void TakeOutOfVehicle(void);

			uint32 GetPlayerFlags(void) const
			{
				return (playerFlags);
			}

			void SetPlayerFlags(uint32 flags)
			{
				playerFlags = flags;
			}

			uint32 GetStopFlags(void) const
			{
				return (stopFlags);
			}

			void SetStopFlags(uint32 flags)
			{
				stopFlags = flags;
			}

			int32 GetRoute(void) const
			{
				return (route);
			}

			void SetRoute(int32 index)
			{
				route = index;
			}

			BusStop *GetCurrentStop(void) const
			{
				return (currentStop);
			}

			void SetCurrentStop(BusStop *stop)
			{
				currentStop = stop;
			}

			int32 GetPassengersAboard(void) const
			{
				return (passengersAboard);
			}

			void SetPassengersAboard(int32 count)
			{
				passengersAboard = count;
			}

			int32 GetWaitingCount(void) const
			{
				return (waitingCount);
			}

			void SetWaitingCount(int32 count)
			{
				waitingCount = count;
			}

			// -1 until chosen at a stop.
			int32 GetAlightingCount(void) const
			{
				return (alightingCount);
			}

			void SetAlightingCount(int32 count)
			{
				alightingCount = count;
			}

			int32 GetNextStop(void) const
			{
				return (nextStop);
			}

			void SetNextStop(int32 index)
			{
				nextStop = index;
			}

			bool GetStoodAtStop(void) const
			{
				return (stoodAtStop);
			}

			void SetStoodAtStop(bool stood)
			{
				stoodAtStop = stood;
			}

			// Whether the bus has done what the current stop asks: it stood there with a door open, and nobody who
			// waits there is left to get on, nor any rider due to get off.
			bool CurrentStopServed(void) const;

			// Whether the walking figure stands where F takes it to the driver's seat of the vehicle, which stands
			// still.
			bool SeatWithinReach(void) const;

			// Each frame: the door's way on the information line while the guide lasts and the figure is on foot.
			void UpdateDoorGuide(int32 dt);

			// Requests to every machine for the player's character at the player spawn point and for a vehicle
			// (1 bus, 2 service car) at the vehicle spawn point; nothing without a world or spawn point.
			void SpawnDriver(void);
			void SpawnVehicle(int32 kind);

			void ChooseAlightingCount(bool lastStop);

			// 1 friendly, 2 neutral, 3 unfriendly.
			void GreetPassengers(int32 kind);
	};
}
