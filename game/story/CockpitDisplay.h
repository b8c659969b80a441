#pragma once

#include "story/GameWindows.h"

namespace Kz
{
	class DisplayInterface;
	class ImageElement;
	class VehicleController;

	extern DisplayInterface *TheDisplayInterface;

	// What the cockpit display reads of the local game player and its vehicle.
	struct CockpitPlayerState
	{
		// 1 cockpit, 2 chase, 3 chassis camera, 4 walking.
		int32				cameraMode = 4;

		// 0 off, 1 left, 2 right, 3 hazard lights.
		int32				blinkerMode = 0;

		bool				headlamps = false;
		bool				dippedLamps = false;
		bool				liftMode = false;

		// Null while the player walks.
		VehicleController	*vehicle = nullptr;

		// The walking figure stands where the key that gets in takes it to the vehicle's driver's seat.
		bool				seatInReach = false;

		// The name of the stop a free tour's route leads to next; null where there is none.
		const char			*nextStop = nullptr;
	};

	// What the cockpit display reads of the local player's vehicle.
	struct CockpitVehicleState
	{
		// Signed forward speed, metres per second.
		float		speed = 0.0F;

		// The air reservoirs.
		float		firstPressure = 0.0F;
		float		secondPressure = 0.0F;

		// 1 engaged.
		int32		handBrakeState = 0;

		bool		kneeling = false;

		// 1 open.
		int32		frontDoorState = 0;
		int32		rearDoorState = 0;

		// The stop lamp is off exactly at 1.
		float		stopValue = 1.0F;

		// The drive lever's position (0 R to 4 first limit); -1 for a vehicle without one.
		int32		leverPosition = -1;
	};

	// The display's view of the game player and its bus, which belong to the game flow and the bus. The base
	// answers as a game without them: no local player; of a vehicle what the vehicle base knows (speed, air
	// reservoirs, kneeling), with the bus's hand brake, doors and stop request off. The game player and the bus
	// install the real answers; tests install doubles.
	class CockpitSource
	{
		public:

			CockpitSource() = default;
			virtual ~CockpitSource() = default;

			CockpitSource(const CockpitSource&) = delete;
			CockpitSource& operator =(const CockpitSource&) = delete;

			// False when there is no local player; the state is then left as it was.
			virtual bool GetPlayerState(CockpitPlayerState *state) const;

			virtual void GetVehicleState(VehicleController *vehicle, CockpitVehicleState *state) const;

			// The installed source, or the base when none is.
			static CockpitSource *Get(void);

			// Not owned; null puts the base back.
			static void Install(CockpitSource *source);

			// The installed source; null while the base answers.
			static CockpitSource *GetInstalled(void);
	};

	// The head-up display while a game runs: drive lever, speed and air-pressure dials, the indicator lamps,
	// the passenger panel, the phone, radio and payment images, an information line, the clock, the countdown
	// and a full-screen picture for the story. The game switches its parts on and off; its task moves the
	// needles, keeps the times current and hides everything while the game is paused or the screen is faded.
	// Its parts are laid out for the display size it was built for; ResetPosition puts it back in place after
	// a display change.
	class DisplayInterface : public GameInterface
	{
		public:

			// Bits of the visibility flags: the optional parts to bring back when the display is restored.
			enum : uint32
			{
				kPartPassengers		= 1 << 0,
				kPartPhone			= 1 << 1,
				kPartRadio			= 1 << 2,
				kPartTravelCard		= 1 << 3,
				kPartCash			= 1 << 4,
				kPartTicket			= 1 << 5,
				kPartCockpit		= 1 << 6,
				kPartClock			= 1 << 7,
				kPartCountdown		= 1 << 8
			};

			// The indicator lamps.
			enum : int32
			{
				kIconLeftBlink,
				kIconRightBlink,
				kIconHazard,
				kIconHeadlamps,
				kIconDippedLamps,
				kIconHandBrake,
				kIconKneeling,
				kIconLift,
				kIconFrontDoor,
				kIconRearDoor,
				kIconStop,
				kIconCount
			};

			// The drive lever's positions.
			enum : int32
			{
				kLeverReverse,
				kLeverNeutral,
				kLeverDrive,
				kLeverSecondLimit,
				kLeverFirstLimit,
				kLeverPositionCount
			};

			enum : int32
			{
				kPassengerCounterCount	= 3,
				kInfoTextTime			= 3000
			};

			static constexpr float kSpeedStartAngle = 1.0F;
			static constexpr float kSpeedEndAngle = 5.3F;
			static constexpr float kFullScaleSpeed = 136.7934F;
			static constexpr float kPressureBaseAngle = 0.85F;
			static constexpr float kPressureAnglePerUnit = 4.55F;

			// The payment images keep this far from the display's right edge, clear of the engine's frame-rate
			// window, which opens in the top right corner.
			static constexpr float kPaymentRightMargin = 300.0F;

		private:

			ImageElement	*driveLever;
			ImageElement	*speedDial;
			QuadElement		*speedNeedle;
			ImageElement	*pressureDial;
			QuadElement		*pressureNeedle[2];
			Window			*passengerPanel;
			TextElement		*passengerCounter[kPassengerCounterCount];
			Window			*indicatorBar;
			ImageElement	*iconOff[kIconCount];
			ImageElement	*iconOn[kIconCount];
			TextElement		*leverLetter;
			TextElement		*infoText;

			// Above the passenger panel, while it shows: the free tour's next stop.
			TextElement		*nextStopText;
			ImageElement	*phoneImage;
			ImageElement	*radioImage;
			ImageElement	*travelCardImage;
			ImageElement	*cashImage;
			ImageElement	*ticketImage;
			TextElement		*paymentCaption[3];
			TextElement		*clockText;
			TextElement		*countdownText;

			uint32			visibleFlags;
			int32			infoExpiry;

			// The lamps (bits by index) of the vehicle the instruments show: the car has no doors, lift or
			// kneeling, and their lamps stay off the bar.
			uint32			lampMask;

			ImageElement	*screenImage;
			int32			screenImageTime;

			// The line that says which key gets the walking figure in, while it stands within reach of the seat;
			// the information line shows it while the rest of the cockpit display is hidden too.
			bool			getInShown = false;
			String<127>		getInText;

			DisplayInterface();

			void BuildCockpit(void);
			void BuildPassengerPanel(void);
			void BuildIndicatorBar(void);
			void BuildImagesAndTexts(void);

			void SetIcon(int32 icon, bool on);
			void SetIconsFromVehicle(const CockpitPlayerState& player);
			void UpdateNeedles(VehicleController *vehicle);
			void HideChildren(void);
			void UpdateGetInHint(const CockpitPlayerState *player);
			void UpdateNextStop(const CockpitPlayerState *player);

			// A caption under each payment image says what it is, and what the driver does about it.
			void AddPaymentCaptions(void);
			void UpdatePaymentCaption(uint32 part);

			// The instruments alone; the visibility flags stay.
			void HideInstruments(void);

			// Places every part for the display size.
			void LayOut(float width, float height);

		public:

			~DisplayInterface() override;

			// Makes the display unless there is one, places it and hands it to the application.
			static void Create(void);

			// Deletes the display, when there is one, at the end of a game.
			static void Release(void);

			// The text with each '#' replaced by the name of the first control bound to the action ("?" when no
			// control is), so that a hint names the key the player has set.
			static String<127> NameActionKey(const char *text, Type action);

			// Switches a lamp of the display when there is one: what the vehicles and the blinkers call.
			static void SwitchIcon(int32 icon, bool on);

			// Fills in the game flow's entries for the HUD: made and deleted with a game, its cockpit display
			// and its passenger counters; the removal clears only entries that are still the display's.
			static void RegisterGameHooks(void);
			static void UnregisterGameHooks(void);

			uint32 GetVisibleFlags(void) const
			{
				return (visibleFlags);
			}

			uint32 GetLampMask(void) const
			{
				return (lampMask);
			}

			int32 GetInfoExpiry(void) const
			{
				return (infoExpiry);
			}

			ImageElement *GetScreenImage(void) const
			{
				return (screenImage);
			}

			int32 GetScreenImageTime(void) const
			{
				return (screenImageTime);
			}

			ImageElement *GetDriveLever(void) const
			{
				return (driveLever);
			}

			ImageElement *GetSpeedDial(void) const
			{
				return (speedDial);
			}

			QuadElement *GetSpeedNeedle(void) const
			{
				return (speedNeedle);
			}

			ImageElement *GetPressureDial(void) const
			{
				return (pressureDial);
			}

			QuadElement *GetPressureNeedle(int32 index) const
			{
				return (pressureNeedle[index & 1]);
			}

			Window *GetPassengerPanel(void) const
			{
				return (passengerPanel);
			}

			TextElement *GetPassengerCounter(int32 index) const
			{
				return (passengerCounter[index]);
			}

			Window *GetIndicatorBar(void) const
			{
				return (indicatorBar);
			}

			ImageElement *GetIconImage(int32 icon, bool on) const
			{
				return ((on) ? iconOn[icon] : iconOff[icon]);
			}

			TextElement *GetLeverLetter(void) const
			{
				return (leverLetter);
			}

			TextElement *GetInfoText(void) const
			{
				return (infoText);
			}

			TextElement *GetNextStopText(void) const
			{
				return (nextStopText);
			}

			bool GetInHintShown(void) const
			{
				return (getInShown);
			}

			TextElement *GetClockText(void) const
			{
				return (clockText);
			}

			TextElement *GetCountdownText(void) const
			{
				return (countdownText);
			}

			// The caption of the travel card (0), cash (1) or ticket (2).
			TextElement *GetPaymentCaption(int32 index) const
			{
				return (paymentCaption[index]);
			}

			// The element of an optional part (a single bit of the visibility flags), or null for the cockpit
			// instruments.
			Element *GetPart(uint32 part) const;

			// At (0, 0) again with every part placed for the current display size, for a display change.
			void ResetPosition(void);

			// The instruments of the local player's vehicle, with the lamps and the lever read from it: the bus
			// has them all; the service car, without air or passengers, has the lever, the speed dial and the
			// lamps of what it has.
			void ShowCockpitDisplay(void);
			void HideCockpitDisplay(void);

			// Positions 0 reverse to 4 first limit; others are ignored.
			void SetDriveLever(int32 position);

			// Counter 0 on board, 1 boarding, 2 alighting; others are ignored.
			void SetPassengerCounter(int32 value, int32 counter);

			// Ignored while the indicator bar is hidden, and for lamps outside 0 to 10.
			void SetIconOn(int32 icon);
			void SetIconOff(int32 icon);

			// Shows or hides one optional part (a single bit of the visibility flags) and records it, so
			// that a restored display brings it back: the phone, radio and payment images, the clock and the
			// countdown, and the passenger panel. The cockpit instruments go through Show/HideCockpitDisplay.
			void SetPartVisible(uint32 part, bool visible);

			void ShowPhoneIcon(void)
			{
				SetPartVisible(kPartPhone, true);
			}

			void HidePhoneIcon(void)
			{
				SetPartVisible(kPartPhone, false);
			}

			void HideCountdown(void)
			{
				SetPartVisible(kPartCountdown, false);
			}

			// Shows the display and brings back every part recorded in the visibility flags.
			void RestoreDisplay(void);

			// Shown until 3000 ms of game time have passed.
			void ShowInfoText(const char *text);

			// Replaces the screen image; a time of 0 or -1 keeps it until it is removed.
			void ShowScreenImage(const Point3D& position, const char *textureName, float width, float height, int32 time, float alpha);
			void RemoveScreenImage(void);

			void InterfaceTask(void) override;
	};
}
