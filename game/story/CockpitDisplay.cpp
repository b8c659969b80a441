/*
 * Draws the driver's display: dials, lamps, passenger counters, payment images, clock and message
 * line. The constructor builds the parts once, and Create keeps the display only if they could all
 * be made, then adds it to the application. InterfaceTask refreshes it from the player and vehicle
 * state that the installed CockpitSource reports. visibleFlags records which parts are meant to be
 * shown, apart from what is hidden at the moment, and lampMask says which lamps the current
 * vehicle has. The rest of the game reaches the display through the hooks registered at the end,
 * which do nothing while no display exists.
 */
#include "story/CockpitDisplay.h"

#include "application/GameApplication.h"
#include "application/GameTime.h"
#include "application/GameWorld.h"
#include "core/Text.h"
#include "core/TimeMgr.h"
#include "devices/InputMgr.h"
#include "interface/InterfaceMgr.h"
#include "interface/Widgets.h"
#include "vehicles/VehicleController.h"

#include <cmath>

using namespace Kz;

namespace Kz
{
	DisplayInterface *TheDisplayInterface = nullptr;
}

namespace
{
	const char kTexturePrefix[] = "texture/interface/display/";

	const ColorRGBA kPanelColor(0.93F, 0.7F, 0.125F, 1.0F);
	const ColorRGBA kClockColor(1.0F, 0.75F, 0.0F, 1.0F);
	const ColorRGBA kWhite(1.0F, 1.0F, 1.0F, 1.0F);

	constexpr float kInstrumentAlpha = 0.75F;
	constexpr Type kPlayerBusType = 'pbus';
	constexpr Type kServiceCarType = 'psca';

	// One bit per icon: with 11 icons this is 0x7FF, bits 0 to 10.
	constexpr uint32 kAllLamps = (1U << DisplayInterface::kIconCount) - 1U;

	// The service car's lamps: blinkers, hazard lights, beams, hand brake and the brake.
	constexpr uint32 kCarLamps = kAllLamps & ~((1U << DisplayInterface::kIconKneeling) | (1U << DisplayInterface::kIconLift) | (1U << DisplayInterface::kIconFrontDoor) | (1U << DisplayInterface::kIconRearDoor));
	constexpr int32 kWalkingCameraMode = 4;

	// The action that takes the walking figure to the driver's seat.
	constexpr Type kGetInAction = 'togv';

	struct IconPlace
	{
		const char	*name;
		float		size;
		float		x;
		float		y;
	};

	// Rows are indexed by the icon number, so they must stay in the order of the icon constants,
	// as must the lamp list in SetIconsFromVehicle. Positions are relative to the indicator bar.
	const IconPlace kIconPlace[DisplayInterface::kIconCount] =
	{
		{"leftBlink", 25.0F, 5.0F, 2.5F},
		{"rightBlink", 25.0F, 482.0F, 2.5F},
		{"warnblink", 25.0F, 140.0F, 0.0F},
		{"headlamps", 30.0F, 100.0F, 0.0F},
		{"blendlamps", 30.0F, 60.0F, 0.0F},
		{"handbrake", 25.0F, 180.0F, 2.5F},
		{"kneeling", 20.0F, 220.0F, 5.0F},
		{"lift", 20.0F, 260.0F, 5.0F},
		{"door", 25.0F, 300.0F, 2.5F},
		{"exit", 25.0F, 340.0F, 2.5F},
		{"stop", 20.0F, 380.0F, 5.0F}
	};

	struct LeverPosition
	{
		const char	*texture;
		const char	*letter;
	};

	// Indexed by the lever position a vehicle reports: 0 is reverse, 1 neutral, 2 drive, then the
	// two limited gears.
	const LeverPosition kLeverPosition[DisplayInterface::kLeverPositionCount] =
	{
		{"driveLeverBackward", "R"},
		{"driveLeverNull", "N"},
		{"driveLeverDrive", "D"},
		{"driveLeverMaxLevel2", "2"},
		{"driveLeverMaxLevel1", "1"}
	};

	// The payment images with their captions' keys; the cash caption names the key that takes the money.
	struct PaymentPart
	{
		uint32		part;
		Type		caption;
		// Zero means that the caption is plain text with no key name to fill in.
		Type		action;
	};

	const PaymentPart kPaymentPart[3] =
	{
		{DisplayInterface::kPartTravelCard, 'CARD', 0},
		{DisplayInterface::kPartCash, 'CASH', 'acmo'},
		{DisplayInterface::kPartTicket, 'TCKT', 0}
	};

	const float kCounterTop[DisplayInterface::kPassengerCounterCount] = {10.0F, 50.0F, 80.0F};
	const Type kCounterLabel[DisplayInterface::kPassengerCounterCount] = {'PASS', 'PSIN', 'PSOU'};

	// Stands in while no source is installed, so CockpitSource::Get gives callers a source in
	// either case.
	CockpitSource neutralSource;
	// Not owned: Install stores the pointer and nothing here deletes it.
	CockpitSource *installedSource = nullptr;

	String<127> DisplayTextureName(const char *name)
	{
		String<127> texture(kTexturePrefix);
		texture += name;
		return (texture);
	}

	ImageElement *NewImage(float width, float height, const char *name, float alpha)
	{
		ImageElement *image = new ImageElement(width, height, DisplayTextureName(name));
		if (image)
		{
			image->SetQuadAlpha(alpha);
		}

		return (image);
	}

	// A part that could not be made (the heap was used up) is passed over; Create drops such a display.
	void AppendPart(Element *super, Element *part)
	{
		if (part)
		{
			super->AppendSubnode(part);
		}
	}

	TextElement *NewText(const char *text, const ColorRGBA& color)
	{
		return (MakeScreenText(text, "font/Sword", color));
	}

	void Move(Element *element, float x, float y)
	{
		element->SetElementPosition(Point3D(x, y, 0.0F));
		element->Invalidate();
	}

	// A needle turned about its own origin at its place in the dial.
	void TurnNeedle(QuadElement *needle, float x, float y, float angle)
	{
		if (!needle)
		{
			return;
		}

		Transform4D transform;
		transform.SetRotationAboutZ(angle);
		transform.SetTranslation(Point3D(x, y, 0.0F));
		needle->SetElementTransform(transform);
		needle->Invalidate();
	}

	bool IsHidden(const Element *element)
	{
		return ((element->GetElementState() & kElementHidden) != 0);
	}

	void ShowOrHide(Element *element, bool visible)
	{
		if (visible)
		{
			element->Show();
		}
		else
		{
			element->Hide();
		}
	}

	const char *GetDisplayText(Type key)
	{
		// Without an application there is no string table, and the caller gets an empty string
		// instead of a null pointer.
		return ((TheGameApplication) ? TheGameApplication->GetStringTable().GetString(StringID('DISP', key)) : "");
	}
}

// The neutral answer is that nobody is playing: the needles then stay as they are and the hint and
// next stop are not shown.
bool CockpitSource::GetPlayerState(CockpitPlayerState *) const
{
	return (false);
}

// The state is reset first, so the fields this source does not fill, such as the doors, the lever
// and the stop value, carry their defaults and nothing from an earlier call.
void CockpitSource::GetVehicleState(VehicleController *vehicle, CockpitVehicleState *state) const
{
	*state = CockpitVehicleState();
	state->speed = vehicle->GetSpeed();
	state->firstPressure = vehicle->GetAirReservoir(0)->airLevel;
	state->secondPressure = vehicle->GetAirReservoir(1)->airLevel;
	state->kneeling = ((vehicle->GetVehicleFlags() & VehicleController::kVehicleKneeling) != 0);
}

CockpitSource *CockpitSource::Get(void)
{
	return ((installedSource) ? installedSource : &neutralSource);
}

void CockpitSource::Install(CockpitSource *source)
{
	installedSource = source;
}

CockpitSource *CockpitSource::GetInstalled(void)
{
	return (installedSource);
}

DisplayInterface::DisplayInterface()
{
	TheDisplayInterface = this;

	visibleFlags = 0;
	infoExpiry = 0;
	lampMask = kAllLamps;
	screenImage = nullptr;
	screenImageTime = 0;

	// The count of failed requests is compared before and after the build, which catches a missing
	// part however deep it sits without testing each pointer.
	uint64 failed = GetThreadFailedRequestCount();
	BuildCockpit();
	BuildPassengerPanel();
	BuildIndicatorBar();
	BuildImagesAndTexts();
	if (GetThreadFailedRequestCount() != failed)
	{
		// Some part is missing: Create deletes the display again.
		return;
	}

	// From here on the parts are used without null tests, which is why an incomplete build has to
	// return above.
	LayOut((float) InterfaceMgr::GetDisplayWidth(), (float) InterfaceMgr::GetDisplayHeight());

	// Both images of a lamp lie on the same spot, so one of the two has to be hidden from the
	// start.
	for (int32 icon = 0; icon < kIconCount; icon++)
	{
		iconOn[icon]->Hide();
	}

	HideCockpitDisplay();
}

DisplayInterface::~DisplayInterface()
{
	// Cleared here, so Create can build a new display after a release or a dropped build.
	TheDisplayInterface = nullptr;
}

void DisplayInterface::BuildCockpit(void)
{
	driveLever = NewImage(100.0F, 200.0F, kLeverPosition[kLeverNeutral].texture, kInstrumentAlpha);
	AppendPart(this, driveLever);

	// A dial holds its needles: without the dial they are not made.
	speedDial = NewImage(200.0F, 200.0F, "tachometer01_x256", kInstrumentAlpha);
	speedNeedle = nullptr;
	if (speedDial)
	{
		AppendSubnode(speedDial);
		speedNeedle = new QuadElement(2.0F, 65.0F, ColorRGBA(1.0F, 0.75F, 0.34F, 1.0F));
		AppendPart(speedDial, speedNeedle);
		TurnNeedle(speedNeedle, 100.0F, 100.0F, kSpeedStartAngle);
		// Placed after the needle, so the needle comes between the two dial images in the order of
		// the children.
		PlaceScreenElement(speedDial, NewImage(200.0F, 200.0F, "tachometer02_x256", kInstrumentAlpha), 0.0F, 0.0F);
	}

	pressureDial = NewImage(150.0F, 150.0F, "barometer01_x256", kInstrumentAlpha);
	pressureNeedle[0] = nullptr;
	pressureNeedle[1] = nullptr;
	if (pressureDial)
	{
		AppendSubnode(pressureDial);
		// A needle is placed at the middle of its dial, 75 of 150 here and 100 of 200 on the speed
		// dial; UpdateNeedles must use the same points.
		pressureNeedle[0] = new QuadElement(2.0F, 36.0F, ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
		pressureNeedle[1] = new QuadElement(2.0F, 36.0F, ColorRGBA(1.0F, 0.0F, 0.0F, 1.0F));
		for (QuadElement *needle : pressureNeedle)
		{
			AppendPart(pressureDial, needle);
			TurnNeedle(needle, 75.0F, 75.0F, kPressureBaseAngle);
		}

		PlaceScreenElement(pressureDial, NewImage(150.0F, 150.0F, "barometer02_x256", kInstrumentAlpha), 0.0F, 0.0F);
	}
}

void DisplayInterface::BuildPassengerPanel(void)
{
	passengerPanel = new Window(225.0F, 115.0F, nullptr, kWindowPlain);
	// Cleared before the panel is tested, so the counters are null and not undefined if the panel
	// could not be made.
	for (int32 a = 0; a < kPassengerCounterCount; a++)
	{
		passengerCounter[a] = nullptr;
	}

	if (!passengerPanel)
	{
		return;
	}

	AppendSubnode(passengerPanel);

	QuadElement *plate = passengerPanel->GetBackgroundElement();
	if (plate)
	{
		plate->SetQuadColor(ColorRGBA(0.0F, 0.0F, 0.0F, 0.25F));
	}

	OutlineElement *outline = new OutlineElement(225.0F, 115.0F, 1.0F);
	if (outline)
	{
		outline->SetOutlineColor(kPanelColor);
		passengerPanel->AppendSubnode(outline);
	}

	for (int32 a = 0; a < kPassengerCounterCount; a++)
	{
		PlaceScreenElement(passengerPanel, NewText(GetDisplayText(kCounterLabel[a]), kPanelColor), 10.0F, kCounterTop[a]);

		passengerCounter[a] = NewText("0", kPanelColor);
		if (passengerCounter[a])
		{
			// Aligned right at x 210, so a longer number grows towards its label and the last
			// digits stay in one column.
			passengerCounter[a]->SetTextAlignment(kTextAlignRight);
		}

		PlaceScreenElement(passengerPanel, passengerCounter[a], 210.0F, kCounterTop[a]);
	}
}

void DisplayInterface::BuildIndicatorBar(void)
{
	indicatorBar = new Window(512.0F, 30.0F, nullptr, kWindowPlain);
	leverLetter = nullptr;
	if (!indicatorBar)
	{
		return;
	}

	AppendSubnode(indicatorBar);

	QuadElement *plate = indicatorBar->GetBackgroundElement();
	if (plate)
	{
		plate->SetQuadColor(ColorRGBA(0.5F, 0.5F, 0.5F, 0.25F));
	}

	for (int32 icon = 0; icon < kIconCount; icon++)
	{
		const IconPlace& place = kIconPlace[icon];
		// The names are put together: "icons/" with "leftBlink" and "Off" gives
		// icons/leftBlinkOff, to which NewImage adds the folder of the display.
		String<63> name("icons/");
		name += place.name;

		String<63> off(name);
		off += "Off";
		iconOff[icon] = NewImage(place.size, place.size, off, 1.0F);
		PlaceScreenElement(indicatorBar, iconOff[icon], place.x, place.y);

		String<63> on(name);
		on += "On";
		iconOn[icon] = NewImage(place.size, place.size, on, 1.0F);
		PlaceScreenElement(indicatorBar, iconOn[icon], place.x, place.y);
	}

	leverLetter = NewText(kLeverPosition[kLeverNeutral].letter, ColorRGBA(0.49F, 0.89F, 1.0F, 1.0F));
	if (leverLetter)
	{
		leverLetter->SetTextAlignment(kTextAlignCenter);
		leverLetter->SetTextScale(1.25F);
	}

	PlaceScreenElement(indicatorBar, leverLetter, 440.0F, 1.25F);
}

void DisplayInterface::BuildImagesAndTexts(void)
{
	infoText = NewText(nullptr, kWhite);
	PlaceScreenElement(this, infoText, 20.0F, 100.0F);

	nextStopText = NewText(nullptr, kPanelColor);
	PlaceScreenElement(this, nextStopText, 0.0F, 0.0F);
	// It starts hidden; UpdateNextStop decides from then on whether it shows.
	if (nextStopText)
	{
		nextStopText->SetTextAlignment(kTextAlignRight);
		nextStopText->Hide();
	}

	phoneImage = NewImage(200.0F, 200.0F, "mobilephone", 1.0F);
	radioImage = NewImage(200.0F, 200.0F, "radiotransceiver", 1.0F);
	travelCardImage = NewImage(200.0F, 200.0F, "metrocard", 1.0F);
	cashImage = NewImage(200.0F, 200.0F, "hardcash", 1.0F);
	ticketImage = NewImage(200.0F, 200.0F, "ticket", 1.0F);
	// These stay hidden until SetPartVisible asks for them. The phone and the radio share one
	// place on the screen, as do the three payment images.
	for (Element *image : {phoneImage, radioImage, travelCardImage, cashImage, ticketImage})
	{
		if (image)
		{
			AppendSubnode(image);
			image->Hide();
		}
	}

	// Has to follow the creation of the images, since the captions are attached to them.
	AddPaymentCaptions();

	clockText = NewText(nullptr, kClockColor);
	countdownText = NewText(nullptr, kClockColor);
	PlaceScreenElement(this, clockText, 20.0F, 20.0F);
	PlaceScreenElement(this, countdownText, 20.0F, 50.0F);
	for (Element *text : {clockText, countdownText})
	{
		if (text)
		{
			text->Hide();
		}
	}
}

void DisplayInterface::AddPaymentCaptions(void)
{
	for (int32 a = 0; a < 3; a++)
	{
		// On a dark band across the image's foot, below the picture, readable over a bright street.
		Element *image = GetPart(kPaymentPart[a].part);
		paymentCaption[a] = nullptr;
		if (image)
		{
			// The band is 26 high from 174 down, which ends exactly at the image's height of 200.
			// It goes in before the caption so that the text comes after it.
			PlaceScreenElement(image, new QuadElement(200.0F, 26.0F, ColorRGBA(0.0F, 0.0F, 0.0F, 0.5F)), 0.0F, 174.0F);
			paymentCaption[a] = NewText(nullptr, kWhite);
		}

		if (paymentCaption[a])
		{
			paymentCaption[a]->SetTextAlignment(kTextAlignCenter);
			PlaceScreenElement(image, paymentCaption[a], 100.0F, 177.0F);
			UpdatePaymentCaption(kPaymentPart[a].part);
		}
	}
}

// A part that is not a payment image matches no row and nothing happens, so SetPartVisible can
// call this for whatever part it shows.
void DisplayInterface::UpdatePaymentCaption(uint32 part)
{
	for (int32 a = 0; a < 3; a++)
	{
		if ((kPaymentPart[a].part == part) && (paymentCaption[a]))
		{
			const char *text = GetDisplayText(kPaymentPart[a].caption);
			paymentCaption[a]->SetText((kPaymentPart[a].action != 0) ? NameActionKey(text, kPaymentPart[a].action) : String<127>(text));
		}
	}
}

String<127> DisplayInterface::NameActionKey(const char *text, Type action)
{
	return (String<127>(GameApplication::FillKeyName(text, action)));
}

// Places the parts from the right and bottom edges, so it needs a complete display. At 1920 by
// 1080 the indicator bar lands at (704, 1045), centred by half its width of 512, and the passenger
// panel at (1690, 925), where its height of 115 ends 5 above the bar.
void DisplayInterface::LayOut(float width, float height)
{
	Move(driveLever, -10.0F, height - 230.0F);
	Move(speedDial, 80.0F, height - 230.0F);
	Move(pressureDial, 300.0F, height - 200.0F);
	Move(passengerPanel, width - 230.0F, height - 155.0F);
	Move(nextStopText, width - 10.0F, height - 180.0F);
	Move(indicatorBar, width * 0.5F - 256.0F, height - 35.0F);
	Move(phoneImage, width - 200.0F, 100.0F);
	Move(radioImage, width - 200.0F, 100.0F);
	Move(travelCardImage, width - kPaymentRightMargin, 0.0F);
	Move(cashImage, width - kPaymentRightMargin, 0.0F);
	Move(ticketImage, width - kPaymentRightMargin, 0.0F);
}

void DisplayInterface::Create(void)
{
	// A second call while a display exists changes nothing, so the game can ask for the display
	// more than once.
	if ((TheDisplayInterface) || (!TheGameApplication) || (!TheInterfaceMgr))
	{
		return;
	}

	// Without a display the game runs on blind: every user of the display asks for it first.
	uint64 failed = GetThreadFailedRequestCount();
	DisplayInterface *display = new DisplayInterface;
	if (!KeepBuiltScreen(display, failed))
	{
		return;
	}

	display->ResetPosition();
	TheGameApplication->AddInterface(display);
}

// Does nothing when there is no display, since deleting a null pointer has no effect; otherwise
// the destructor clears the global.
void DisplayInterface::Release(void)
{
	// Its screen link leaves the application's list with it.
	delete TheDisplayInterface;
}

void DisplayInterface::SwitchIcon(int32 icon, bool on)
{
	if (TheDisplayInterface)
	{
		TheDisplayInterface->SetIcon(icon, on);
	}
}

void DisplayInterface::ResetPosition(void)
{
	// The parts keep their places from the display they were built for unless they are laid out again.
	SetElementPosition(Point3D(0.0F, 0.0F, 0.0F));
	LayOut((float) InterfaceMgr::GetDisplayWidth(), (float) InterfaceMgr::GetDisplayHeight());
	Invalidate();
}

// Only parts that are a single element are listed. kPartCockpit is not among them, as it stands
// for several instruments; ShowCockpitDisplay and HideCockpitDisplay handle that flag themselves.
Element *DisplayInterface::GetPart(uint32 part) const
{
	switch (part)
	{
		case kPartPassengers:
			return (passengerPanel);
		case kPartPhone:
			return (phoneImage);
		case kPartRadio:
			return (radioImage);
		case kPartTravelCard:
			return (travelCardImage);
		case kPartCash:
			return (cashImage);
		case kPartTicket:
			return (ticketImage);
		case kPartClock:
			return (clockText);
		case kPartCountdown:
			return (countdownText);
		default:
			return (nullptr);
	}
}

void DisplayInterface::SetPartVisible(uint32 part, bool visible)
{
	Element *element = GetPart(part);
	if (!element)
	{
		return;
	}

	// The cash caption names the key bound now; the player may have changed it since the last payment.
	if (visible)
	{
		UpdatePaymentCaption(part);
	}

	ShowOrHide(element, visible);
	// The flag keeps the wish, not the momentary state: HideChildren hides elements without
	// touching it, and RestoreDisplay reads it to decide what to show.
	visibleFlags = (visible) ? (visibleFlags | part) : (visibleFlags & ~part);
}

// Leaves visibleFlags alone, so RestoreDisplay can clear the screen with it and still know what to
// bring back.
void DisplayInterface::HideInstruments(void)
{
	for (Element *element : {(Element *) driveLever, (Element *) speedDial, (Element *) pressureDial, (Element *) passengerPanel, (Element *) indicatorBar})
	{
		element->Hide();
	}
}

void DisplayInterface::ShowCockpitDisplay(void)
{
	CockpitPlayerState player;
	if ((CockpitSource::Get()->GetPlayerState(&player)) && (player.vehicle))
	{
		Type type = player.vehicle->GetControllerType();
		if ((type == kPlayerBusType) || (type == kServiceCarType))
		{
			bool bus = (type == kPlayerBusType);
			driveLever->Show();
			speedDial->Show();
			// The bar has to be shown and lampMask set before the lamps are: SetIcon ignores calls
			// while the bar is hidden and drops lamps outside the mask.
			indicatorBar->Show();
			lampMask = (bus) ? kAllLamps : kCarLamps;
			SetIconsFromVehicle(player);

			if (bus)
			{
				pressureDial->Show();

				// The counters matter while the player drives the bus, so the panel comes and goes with its
				// instruments.
				SetPartVisible(kPartPassengers, true);
			}
			else
			{
				pressureDial->Hide();
				SetPartVisible(kPartPassengers, false);
			}
		}

		// Set for any vehicle, also one of another type whose instruments are not shown;
		// InterfaceTask needs this flag to move the needles and to keep the message line up.
		visibleFlags |= kPartCockpit;
	}

	infoText->Show();
}

void DisplayInterface::HideCockpitDisplay(void)
{
	HideInstruments();
	infoText->Hide();
	// The panel was hidden along with the instruments, so its flag goes too; otherwise
	// RestoreDisplay would bring back a panel without a cockpit.
	visibleFlags &= ~(kPartCockpit | kPartPassengers);
}

void DisplayInterface::SetIconsFromVehicle(const CockpitPlayerState& player)
{
	CockpitVehicleState vehicle;
	CockpitSource::Get()->GetVehicleState(player.vehicle, &vehicle);

	// In the order of the icon numbers. One blinker mode lights one lamp: 1 is left, 2 right and 3
	// the hazard lamp. The stop lamp is lit whenever stopValue is anything but 1.
	const bool lamp[kIconCount] =
	{
		player.blinkerMode == 1,
		player.blinkerMode == 2,
		player.blinkerMode == 3,
		player.headlamps,
		player.dippedLamps,
		vehicle.handBrakeState == 1,
		vehicle.kneeling,
		player.liftMode,
		vehicle.frontDoorState == 1,
		vehicle.rearDoorState == 1,
		vehicle.stopValue != 1.0F
	};

	for (int32 icon = 0; icon < kIconCount; icon++)
	{
		if (lampMask & (1U << icon))
		{
			SetIcon(icon, lamp[icon]);
		}
		else
		{
			// A lamp the vehicle lacks shows neither image. SetIcon would refuse it, so both are
			// hidden directly.
			iconOn[icon]->Hide();
			iconOff[icon]->Hide();
		}
	}

	// The lever shows where the vehicle's is, whichever vehicle moved it last.
	SetDriveLever(vehicle.leverPosition);
}

void DisplayInterface::SetDriveLever(int32 position)
{
	// A position outside the table leaves the lever as it was, since both lookups below index by
	// it.
	if ((position < 0) || (position >= kLeverPositionCount))
	{
		return;
	}

	driveLever->SetTexture(DisplayTextureName(kLeverPosition[position].texture));
	leverLetter->SetText(kLeverPosition[position].letter);
}

void DisplayInterface::SetPassengerCounter(int32 value, int32 counter)
{
	if ((counter < 0) || (counter >= kPassengerCounterCount))
	{
		return;
	}

	char text[16];
	// Room for 15 characters and the terminator; the longest 32-bit value, -2147483648, takes 11.
	Text::IntegerToString(value, text, 15);
	passengerCounter[counter]->SetText(text);
}

void DisplayInterface::SetIcon(int32 icon, bool on)
{
	// The range test has to come first, since shifting by a number outside the word is undefined.
	// A call made while the bar is hidden is dropped without loss: ShowCockpitDisplay reads every
	// lamp from the vehicle again.
	if ((icon < 0) || (icon >= kIconCount) || (IsHidden(indicatorBar)) || (!(lampMask & (1U << icon))))
	{
		return;
	}

	ShowOrHide(iconOn[icon], on);
	ShowOrHide(iconOff[icon], !on);
}

void DisplayInterface::SetIconOn(int32 icon)
{
	SetIcon(icon, true);
}

void DisplayInterface::SetIconOff(int32 icon)
{
	SetIcon(icon, false);
}

void DisplayInterface::RestoreDisplay(void)
{
	Show();

	// Showing the display showed both images of every lamp and each instrument: only what the flags and
	// the vehicle say comes back.
	HideInstruments();

	static const uint32 kImageParts[] = {kPartPassengers, kPartPhone, kPartRadio, kPartTravelCard, kPartCash, kPartTicket};
	// Uses ShowOrHide and leaves the flags alone. The passenger panel is settled again just below,
	// where the cockpit is shown or hidden.
	for (uint32 part : kImageParts)
	{
		ShowOrHide(GetPart(part), (visibleFlags & part) != 0);
	}

	if (visibleFlags & kPartCockpit)
	{
		ShowCockpitDisplay();
	}
	else
	{
		HideCockpitDisplay();
	}

	SetPartVisible(kPartClock, (visibleFlags & kPartClock) != 0);
	SetPartVisible(kPartCountdown, (visibleFlags & kPartCountdown) != 0);
}

void DisplayInterface::ShowInfoText(const char *text)
{
	// What gets the walking figure in is all the line says while the figure can.
	if (getInShown)
	{
		return;
	}

	// A new message replaces the old one and starts its time afresh.
	infoText->SetText(text);
	infoExpiry = AddTime((TheTimeMgr) ? TheTimeMgr->GetGameTime() : 0, kInfoTextTime);

	// On foot the line is hidden with the instruments, yet what it says then (why F did nothing, where to stand)
	// is meant for the walking player.
	if (IsHidden(infoText))
	{
		infoText->Show();
	}
}

void DisplayInterface::ShowScreenImage(const Point3D& position, const char *textureName, float width, float height, int32 time, float alpha)
{
	// Only one picture is up at a time. Removing the old one first also leaves the pointer null
	// and the time 0 if the new one cannot be made.
	RemoveScreenImage();

	screenImage = new ImageElement(width, height, textureName);
	if (!screenImage)
	{
		// The story goes on without its picture.
		return;
	}

	screenImage->SetQuadAlpha(alpha);
	screenImage->SetElementPosition(position);
	AppendSubnode(screenImage);
	// A time of 0 or -1 keeps the picture up until it is removed or replaced; other values are
	// counted down in InterfaceTask.
	screenImageTime = time;
}

void DisplayInterface::RemoveScreenImage(void)
{
	// With no picture up, this just resets the time.
	delete screenImage;
	screenImage = nullptr;
	screenImageTime = 0;
}

void DisplayInterface::UpdateNeedles(VehicleController *vehicle)
{
	// 3.6 turns metres per second into km/h, so 10 reads as 36, and the absolute value makes
	// reversing read the same as driving forwards. Each angle is linear in its value: at
	// kFullScaleSpeed the needle stands exactly at kSpeedEndAngle.
	CockpitVehicleState state;
	CockpitSource::Get()->GetVehicleState(vehicle, &state);

	// No stop at full scale: a faster bus turns the needle on.
	float speed = std::fabs(state.speed) * 3.6F;
	TurnNeedle(speedNeedle, 100.0F, 100.0F, kSpeedStartAngle + speed * (kSpeedEndAngle - kSpeedStartAngle) / kFullScaleSpeed);
	TurnNeedle(pressureNeedle[0], 75.0F, 75.0F, kPressureBaseAngle + state.secondPressure * kPressureAnglePerUnit);
	TurnNeedle(pressureNeedle[1], 75.0F, 75.0F, kPressureBaseAngle + state.firstPressure * kPressureAnglePerUnit);
}

void DisplayInterface::HideChildren(void)
{
	for (Element *element = GetFirstSubnode(); element; element = element->Next())
	{
		// The story's picture is left alone, so it stays on screen while the game is paused or
		// faded out.
		if ((element != screenImage) && (!IsHidden(element)))
		{
			element->Hide();
		}
	}
}

void DisplayInterface::UpdateGetInHint(const CockpitPlayerState *player)
{
	const Action *action = (TheInputMgr) ? TheInputMgr->FindAction(kGetInAction) : nullptr;
	bool locked = ((action) && (action->GetActionFlags() & kActionLocked));
	// The hint needs a figure on foot, its seat within reach, a vehicle, and an action that is not
	// locked. A null player, meaning nobody is playing, ends the hint like any other failed
	// condition.
	if ((player) && (player->cameraMode == kWalkingCameraMode) && (player->seatInReach) && (player->vehicle) && (!locked))
	{
		String<127> text = NameActionKey(GetDisplayText((player->vehicle->GetControllerType() == kPlayerBusType) ? 'GETB' : 'GETC'), kGetInAction);
		const char *shown = infoText->GetText();
		// The text is set only when it differs from what the line shows, for instance after the
		// player has bound another key, and not on every pass.
		if ((!getInShown) || (!shown) || (!Text::CompareText(shown, text)))
		{
			infoText->SetText(text);
			// Kept so that the hint can be recognised later, when it is time to take it away.
			getInText = text;
		}

		// It stays for as long as the figure does.
		infoExpiry = AddTime((TheTimeMgr) ? TheTimeMgr->GetGameTime() : 0, kInfoTextTime);
		if (IsHidden(infoText))
		{
			infoText->Show();
		}

		getInShown = true;
	}
	else if (getInShown)
	{
		getInShown = false;
		const char *shown = infoText->GetText();
		// Clears the line only if it still holds the hint; other text is left to run out its time.
		if ((shown) && (Text::CompareText(shown, getInText)))
		{
			infoText->SetText(nullptr);
		}

		// In the cockpit the line belongs to the display and stays, empty or not; on foot it was
		// shown just for the hint.
		if (!(visibleFlags & kPartCockpit))
		{
			infoText->Hide();
		}
	}
}

void DisplayInterface::UpdateNextStop(const CockpitPlayerState *player)
{
	if (!nextStopText)
	{
		return;
	}

	// The stop's name belongs to the passenger panel, so it needs both the panel's flag and a
	// panel that is visible right now.
	bool shown = ((player) && (player->nextStop) && (visibleFlags & kPartPassengers) && (!IsHidden(passengerPanel)));
	if (shown)
	{
		String<127> text(GetDisplayText('NEXT'));
		text += " ";
		text += player->nextStop;
		const char *current = nextStopText->GetText();
		// Compared first, so the text is rebuilt only when the stop changes.
		if ((!current) || (!Text::CompareText(current, text)))
		{
			nextStopText->SetText(text);
		}
	}

	ShowOrHide(nextStopText, shown);
}

void DisplayInterface::InterfaceTask(void)
{
	const GameWorld *world = GameWorld::Get();
	// The display runs only when the world is not paused and the screen has faded in completely.
	bool running = (world) && (!(world->GetWorldFlags() & kWorldPaused)) && (world->GetScreenFade()->GetFadeResult() == ScreenFade::kFadeIn);
	if (running)
	{
		if (IsHidden(this))
		{
			RestoreDisplay();
		}

		CockpitPlayerState player;
		bool playing = CockpitSource::Get()->GetPlayerState(&player);
		// On foot the needles are left where they are, even if the player state still names a
		// vehicle.
		if ((visibleFlags & kPartCockpit) && (playing) && (player.cameraMode != kWalkingCameraMode) && (player.vehicle))
		{
			UpdateNeedles(player.vehicle);
		}

		UpdateGetInHint((playing) ? &player : nullptr);
		UpdateNextStop((playing) ? &player : nullptr);

		if (TheGameTimer)
		{
			if (visibleFlags & kPartClock)
			{
				clockText->SetText(TheGameTimer->GetCurrentTime().GetString(true, true, false));
			}

			if (visibleFlags & kPartCountdown)
			{
				countdownText->SetText(TheGameTimer->GetCountdownTime().GetString(true, true, false));
			}
		}
	}
	else
	{
		HideChildren();
	}

	// Outside the branch above, so the picture's time is counted down while the other parts are
	// hidden too. With 30 left and a delta of 40 it falls to -10, and the picture is removed in
	// the same pass, before the value could be taken for the lasting -1.
	if ((screenImage) && (screenImageTime != 0) && (screenImageTime != -1))
	{
		screenImageTime -= (TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0;
		if (screenImageTime <= 0)
		{
			RemoveScreenImage();
		}
	}

	// Comes after UpdateGetInHint, which pushes infoExpiry forward while the hint holds, so the
	// hint is not wiped in the pass that shows it.
	if ((TheTimeMgr) && (TimeDifference(TheTimeMgr->GetGameTime(), infoExpiry) > 0))
	{
		infoText->SetText(nullptr);
		if ((!(visibleFlags & kPartCockpit)) && (!getInShown))
		{
			infoText->Hide();
		}
	}
}

namespace
{
	void CreateHud(void)
	{
		DisplayInterface::Create();
	}

	void DeleteHud(void)
	{
		DisplayInterface::Release();
	}

	void ShowHudCockpit(bool show)
	{
		if (TheDisplayInterface)
		{
			if (show)
			{
				TheDisplayInterface->ShowCockpitDisplay();
			}
			else
			{
				TheDisplayInterface->HideCockpitDisplay();
			}
		}
	}

	void SetHudCounter(int32 counter, int32 value)
	{
		if (TheDisplayInterface)
		{
			// The hook takes the counter first and the value second; the method takes them the
			// other way round. Both are int32, so the compiler would not notice a mix-up.
			TheDisplayInterface->SetPassengerCounter(value, counter);
		}
	}

	void ShowHudInfoText(const char *text)
	{
		if (TheDisplayInterface)
		{
			TheDisplayInterface->ShowInfoText(text);
		}
	}
}

// The hooks are plain function pointers, so they point to the free functions above, which look up
// the current display at each call. They may therefore be registered before a display exists.
void DisplayInterface::RegisterGameHooks(void)
{
	TheGamePieceHooks.createHud = &CreateHud;
	TheGamePieceHooks.deleteHud = &DeleteHud;
	TheGamePieceHooks.showCockpitDisplay = &ShowHudCockpit;
	TheGamePieceHooks.setHudCounter = &SetHudCounter;
	TheGamePieceHooks.showInfoText = &ShowHudInfoText;
}

// Mirrors RegisterGameHooks, naming the same function for each hook; a hook added there needs its
// line here as well.
void DisplayInterface::UnregisterGameHooks(void)
{
	ClearPieceHook(TheGamePieceHooks.createHud, &CreateHud);
	ClearPieceHook(TheGamePieceHooks.deleteHud, &DeleteHud);
	ClearPieceHook(TheGamePieceHooks.showCockpitDisplay, &ShowHudCockpit);
	ClearPieceHook(TheGamePieceHooks.setHudCounter, &SetHudCounter);
	ClearPieceHook(TheGamePieceHooks.showInfoText, &ShowHudInfoText);
}
