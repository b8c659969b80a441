#pragma once

#include "vehicles/DrivenVehicle.h"

namespace Kz
{
	enum : Type
	{
		kControllerServiceCar	= 'psca'
	};

	// The depot's small car: the bus's cockpit, commands and motor on a three-position lever, with a rotating
	// warning beacon and no doors, kneeling, air, lift, wipers, horn or destination display.
	class ServiceCarController final : public DrivenVehicleController
	{
		public:

			enum : int32
			{
				kLightSignal = kLightOwn
			};

			enum : int32
			{
				kSoundBrake1			= 4,
				kSoundBeforeStand		= 8,
				kSoundAccelerate		= 9,
				kSoundCount				= 10
			};

			enum : int32
			{
				kBeaconPhaseCount = 4,
				kBeaconStep = 30
			};

		private:

			int32		beaconPhase = 0;
			int32		beaconCountdown = 0;

			ServiceCarController(const ServiceCarController& serviceCarController);

			void CreateSounds(void);
			void UpdateBeacon(void);
			void ToggleBeacon(void);

		public:

			explicit ServiceCarController(const char *table);
			ServiceCarController();

			int32 GetBeaconPhase(void) const
			{
				return (beaconPhase);
			}

			// Milliseconds to the next phase.
			int32 GetBeaconCountdown(void) const
			{
				return (beaconCountdown);
			}

			void ChooseGear(float speed, GearChoice *choice) const override;

			Controller *Replicate(void) const override;
			void ReceiveMessage(const ControllerMessage *message) override;
			void Preprocess(void) override;
			void Move(void) override;
	};
}
