/*
 * Feeds the cockpit display with player and vehicle states that the test owns, then reads back
 * what it shows: hidden bits, texts, needle transforms, positions and drawn colours. The fixture
 * installs its source as the global CockpitSource, so a test edits the source's fields and then
 * shows the cockpit or runs a frame to have them taken up. Visibility is checked in two places
 * that may differ on purpose: the flags for what should show, and the hidden bit of each element.
 * Tests that depend on time start a world with RunWorld before they count frames.
 */
#include "HudFixture.h"

#include "core/HeapRequests.h"

#include "application/GameTime.h"
#include "application/LightEnvironment.h"
#include "devices/InputMgr.h"
#include "interface/Widgets.h"
#include "vehicles/VehicleController.h"

#include <cmath>
#include <string>

using namespace Kz;

namespace
{
	// The local player and its vehicle as a test sets them.
	class TestCockpitSource final : public CockpitSource
	{
		public:

			// While false, GetPlayerState reports no player and leaves the caller's structure as
			// it was.
			bool					hasPlayer = true;
			CockpitPlayerState		player;
			CockpitVehicleState		vehicle;

			bool GetPlayerState(CockpitPlayerState *state) const override
			{
				if (hasPlayer)
				{
					*state = player;
				}

				return (hasPlayer);
			}

			// The controller passed in is ignored, so every vehicle reports the same state. To
			// change vehicles a test only has to set player.vehicle.
			void GetVehicleState(VehicleController *, CockpitVehicleState *state) const override
			{
				*state = vehicle;
			}
	};

	bool Hidden(const Element *element)
	{
		// Reads the element's own bit and does not look at its parents, so a child of a hidden
		// element can still count as shown.
		return ((element->GetElementState() & kElementHidden) != 0);
	}

	// The needle's turn about z, from its transform.
	void ExpectAngle(const Element *needle, float angle, const char *what)
	{
		const Transform4D& t = needle->GetElementTransform();
		// A turn by a about z has cos a at (0,0) and sin a at (1,0). Comparing the pair means that
		// angles a full turn apart pass as equal: 7.45 is the same needle place as about 1.167.
		EXPECT_NEAR(t(0,0), std::cos(angle), 1e-4F) << what;
		EXPECT_NEAR(t(1,0), std::sin(angle), 1e-4F) << what;
	}

	std::string TextOf(const TextElement *text)
	{
		// A std::string must not be built from a null pointer, so no text reads as "". The tests
		// therefore cannot tell a missing text from an empty one.
		return ((text->GetText()) ? text->GetText() : "");
	}

	// The display with a bus to drive.
	class CockpitDisplayTest : public KzTest::HudFixture
	{
		protected:

			TestCockpitSource		source;
			// Made in SetUp and deleted in TearDown. The sources only lend the pointer out.
			VehicleController		*bus = nullptr;

			void SetUp(void) override
			{
				// The type matters: the lamp test shows that a 'scar' vehicle gets no instruments.
				bus = new VehicleController('pbus');
				// The needles follow the vehicle in camera mode 1; the needle test uses mode 4 to
				// show them standing still.
				source.player.cameraMode = 1;
				source.player.vehicle = bus;
				// Installed before the base set-up, so that whatever is built there already finds
				// this source and its bus.
				CockpitSource::Install(&source);
				KzTest::HudFixture::SetUp();
			}

			void TearDown(void) override
			{
				// The source goes first, because it still hands out the bus that the next line
				// deletes.
				CockpitSource::Install(nullptr);
				delete bus;
				KzTest::HudFixture::TearDown();
			}
	};
}

TEST_F(CockpitDisplayTest, BuildsFromTheShippedDataWithEveryOptionalPartHidden)
{
	DisplayInterface *display = TheDisplayInterface;

	// Made once, and listed with the application's screens.
	DisplayInterface::Create();
	EXPECT_EQ(TheDisplayInterface, display);
	const GameScreenLink *link = application->GetInterfaceList()->First();
	// The walk ends either at the display's link or at null, so the check for null after it means
	// "not found in the list".
	while ((link) && (link->GetScreen() != display))
	{
		link = link->Next();
	}

	EXPECT_NE(link, nullptr);

	// Every picture comes from the data.
	std::vector<const ImageElement *> images = {display->GetDriveLever(), display->GetSpeedDial(), display->GetPressureDial()};
	for (uint32 part : {DisplayInterface::kPartPhone, DisplayInterface::kPartRadio, DisplayInterface::kPartTravelCard, DisplayInterface::kPartCash, DisplayInterface::kPartTicket})
	{
		// GetPart returns a plain element and static_cast checks nothing, so only parts that
		// really are images may stand in the list above.
		images.push_back(static_cast<const ImageElement *>(display->GetPart(part)));
	}

	for (int32 icon = 0; icon < DisplayInterface::kIconCount; icon++)
	{
		// Each lamp has two images, one for off and one for on, and both need their own texture
		// whichever of them shows.
		images.push_back(display->GetIconImage(icon, false));
		images.push_back(display->GetIconImage(icon, true));
	}

	for (size_t a = 0; a < images.size(); a++)
	{
		// The index in the message tells which picture failed: 0 to 2 are the lever and the dials,
		// 3 to 7 the parts in the order above, and lamp i has 8 + 2i for off and 9 + 2i for on.
		EXPECT_NE(images[a]->GetTexture(), nullptr) << "image " << a;
	}

	// The panel's labels from the string table, the counters at 0, the lever in N.
	const Element *panel = display->GetPassengerPanel();
	std::vector<std::string> texts;
	// Only direct children are visited and the texts are kept in child order, so the comparison
	// below also fixes the order of labels and counters.
	for (const Element *e = panel->GetFirstSubnode(); e; e = e->Next())
	{
		if (e->GetElementType() == kElementText)
		{
			texts.push_back(TextOf(static_cast<const TextElement *>(e)));
		}
	}

	EXPECT_EQ(texts, (std::vector<std::string>{"Passengers", "0", "Boarding", "0", "Alighting", "0"}));
	EXPECT_EQ(TextOf(display->GetLeverLetter()), "N");

	// No part is flagged, yet the display element itself is not hidden: the parts are hidden one
	// by one.
	EXPECT_EQ(display->GetVisibleFlags(), 0U);
	EXPECT_FALSE(Hidden(display));
	for (const Element *e : std::vector<const Element *>{(const Element *) display->GetDriveLever(), (const Element *) display->GetSpeedDial(), (const Element *) display->GetPressureDial(), (const Element *) display->GetIndicatorBar(), (const Element *) display->GetPassengerPanel(), (const Element *) display->GetInfoText(), display->GetPart(DisplayInterface::kPartPhone), display->GetPart(DisplayInterface::kPartClock), display->GetPart(DisplayInterface::kPartCountdown)})
	{
		EXPECT_TRUE(Hidden(e));
	}

	// These are the rest angles in radians. The needle test gets the same 1.0 for speed 0, and
	// 0.85 is where its pressure angles start from.
	ExpectAngle(display->GetSpeedNeedle(), 1.0F, "speed");
	ExpectAngle(display->GetPressureNeedle(0), 0.85F, "pressure 1");
	ExpectAngle(display->GetPressureNeedle(1), 0.85F, "pressure 2");
	EXPECT_EQ(display->GetScreenImage(), nullptr);

	// The end of a game takes it out of the application's list; the lamps then go nowhere.
	int32 screens = application->GetInterfaceList()->GetElementCount();
	DisplayInterface::Release();
	EXPECT_EQ(TheDisplayInterface, nullptr);
	EXPECT_EQ(application->GetInterfaceList()->GetElementCount(), screens - 1);
	// SwitchIcon is static and has no display to reach here, so it must return without touching
	// one. The second Release likewise has to accept that nothing is left.
	DisplayInterface::SwitchIcon(DisplayInterface::kIconStop, true);
	DisplayInterface::Release();
}

TEST_F(CockpitDisplayTest, LaysOutForTheDisplayAndAgainAfterADisplayChange)
{
	DisplayInterface *display = TheDisplayInterface;
	struct Place { const Element *element; float x; float y; };
	// Builds the expected places from the size of the display. At 640 by 480 the lever is at y
	// 250, the panel at x 410 and the bar at x 64; at 800 by 600 they move to 370, 570 and 144.
	auto places = [display](float w, float h)
	{
		return (std::vector<Place>
		{
			{display->GetDriveLever(), -10.0F, h - 230.0F},
			{display->GetSpeedDial(), 80.0F, h - 230.0F},
			{display->GetPressureDial(), 300.0F, h - 200.0F},
			{display->GetPassengerPanel(), w - 230.0F, h - 155.0F},
			{display->GetIndicatorBar(), w * 0.5F - 256.0F, h - 35.0F},
			{display->GetInfoText(), 20.0F, 100.0F},
			{display->GetPart(DisplayInterface::kPartPhone), w - 200.0F, 100.0F},
			{display->GetPart(DisplayInterface::kPartRadio), w - 200.0F, 100.0F},
			{display->GetPart(DisplayInterface::kPartTravelCard), w - 300.0F, 0.0F},
			{display->GetPart(DisplayInterface::kPartCash), w - 300.0F, 0.0F},
			{display->GetPart(DisplayInterface::kPartTicket), w - 300.0F, 0.0F},
			{display->GetPart(DisplayInterface::kPartClock), 20.0F, 20.0F},
			{display->GetPart(DisplayInterface::kPartCountdown), 20.0F, 50.0F}
		});
	};

	for (const Place& p : places(640.0F, 480.0F))
	{
		// The positions are compared exactly, which works because all of them are whole numbers
		// that a float holds without rounding.
		EXPECT_EQ(p.element->GetElementPosition(), Point3D(p.x, p.y, 0.0F)) << p.x << ", " << p.y;
	}

	// The display's own place is restored too.
	display->SetElementPosition(Point3D(5.0F, 7.0F, 0.0F));
	// An assertion, since the second table of places means nothing if the mode was not set.
	ASSERT_EQ(TheDisplayMgr->SetDisplayMode(800, 600, 1, 0), kEngineOkay);
	display->ResetPosition();
	EXPECT_EQ(display->GetElementPosition(), Point3D(0.0F, 0.0F, 0.0F));
	for (const Place& p : places(800.0F, 600.0F))
	{
		EXPECT_EQ(p.element->GetElementPosition(), Point3D(p.x, p.y, 0.0F)) << p.x << ", " << p.y;
	}
}

TEST_F(CockpitDisplayTest, ShowingTheCockpitSetsEveryLampFromTheBus)
{
	DisplayInterface *display = TheDisplayInterface;

	// A lamp switched while the instruments are hidden changes nothing.
	display->SetIconOn(DisplayInterface::kIconHeadlamps);
	EXPECT_TRUE(Hidden(display->GetIconImage(DisplayInterface::kIconHeadlamps, true)));

	// One change to the default state and the lamp it should light, with -1 for none. The lambdas
	// capture nothing, so that they convert to plain function pointers; that is why the source is
	// passed in.
	struct LampCase { const char *what; void (*set)(TestCockpitSource *); int32 lamp; };
	const LampCase cases[] =
	{
		{"nothing on", [](TestCockpitSource *) {}, -1},
		{"left blinker", [](TestCockpitSource *s) { s->player.blinkerMode = 1; }, DisplayInterface::kIconLeftBlink},
		{"right blinker", [](TestCockpitSource *s) { s->player.blinkerMode = 2; }, DisplayInterface::kIconRightBlink},
		{"hazard", [](TestCockpitSource *s) { s->player.blinkerMode = 3; }, DisplayInterface::kIconHazard},
		{"headlamps", [](TestCockpitSource *s) { s->player.headlamps = true; }, DisplayInterface::kIconHeadlamps},
		{"dipped", [](TestCockpitSource *s) { s->player.dippedLamps = true; }, DisplayInterface::kIconDippedLamps},
		{"hand brake", [](TestCockpitSource *s) { s->vehicle.handBrakeState = 1; }, DisplayInterface::kIconHandBrake},
		{"hand brake 2", [](TestCockpitSource *s) { s->vehicle.handBrakeState = 2; }, -1},
		{"kneeling", [](TestCockpitSource *s) { s->vehicle.kneeling = true; }, DisplayInterface::kIconKneeling},
		{"lift", [](TestCockpitSource *s) { s->player.liftMode = true; }, DisplayInterface::kIconLift},
		{"front door", [](TestCockpitSource *s) { s->vehicle.frontDoorState = 1; }, DisplayInterface::kIconFrontDoor},
		{"rear door", [](TestCockpitSource *s) { s->vehicle.rearDoorState = 1; }, DisplayInterface::kIconRearDoor},
		{"stop", [](TestCockpitSource *s) { s->vehicle.stopValue = 0.999F; }, DisplayInterface::kIconStop}
	};

	for (const LampCase& c : cases)
	{
		// Both states go back to their defaults, or the lamp of the case before would stay on.
		// This also clears the camera mode and the vehicle, which are therefore set again.
		source.player = CockpitPlayerState();
		source.player.cameraMode = 1;
		source.player.vehicle = bus;
		source.vehicle = CockpitVehicleState();
		c.set(&source);

		// Hidden first, so that each case goes through a fresh showing, which is when the lamps
		// are read from the source.
		display->HideCockpitDisplay();
		display->ShowCockpitDisplay();
		for (int32 icon = 0; icon < DisplayInterface::kIconCount; icon++)
		{
			// Every lamp is looked at in every case, so a lamp lit by mistake fails as well as a
			// missing one. With -1 no index matches and all of them must be off.
			bool on = (icon == c.lamp);
			EXPECT_EQ(Hidden(display->GetIconImage(icon, true)), !on) << c.what << " lamp " << icon;
			EXPECT_EQ(Hidden(display->GetIconImage(icon, false)), on) << c.what << " lamp " << icon;
		}
	}

	EXPECT_EQ(display->GetVisibleFlags(), DisplayInterface::kPartCockpit | DisplayInterface::kPartPassengers);
	for (const Element *e : std::vector<const Element *>{(const Element *) display->GetDriveLever(), (const Element *) display->GetSpeedDial(), (const Element *) display->GetPressureDial(), (const Element *) display->GetIndicatorBar(), (const Element *) display->GetPassengerPanel(), (const Element *) display->GetInfoText()})
	{
		EXPECT_FALSE(Hidden(e));
	}

	// Lamps switch while the bar shows; indices outside the bar are ignored.
	display->SetIconOn(DisplayInterface::kIconRearDoor);
	EXPECT_FALSE(Hidden(display->GetIconImage(DisplayInterface::kIconRearDoor, true)));
	// The last case of the table left the stop lamp lit, so there is something to switch off.
	display->SetIconOff(DisplayInterface::kIconStop);
	EXPECT_FALSE(Hidden(display->GetIconImage(DisplayInterface::kIconStop, false)));
	// The two nearest indices that are not lamps: one below the first and one past the last.
	display->SetIconOn(-1);
	display->SetIconOn(DisplayInterface::kIconCount);

	// The blinkers and the vehicles reach the lamps through the environment and the vehicles' handler.
	LightEnvironment::Get()->SetIconOn(DisplayInterface::kIconLeftBlink);
	EXPECT_FALSE(Hidden(display->GetIconImage(DisplayInterface::kIconLeftBlink, true)));
	DisplayInterface::SwitchIcon(DisplayInterface::kIconLeftBlink, false);
	EXPECT_TRUE(Hidden(display->GetIconImage(DisplayInterface::kIconLeftBlink, true)));

	// A vehicle other than the bus shows no instruments but counts as driving; without a player nothing
	// changes but the information line.
	VehicleController car('scar');
	// The car lives on the test's stack and is only borrowed. Further down hasPlayer becomes
	// false, after which the source no longer hands this pointer out, so it is not used once the
	// car is gone.
	source.player.vehicle = &car;
	display->HideCockpitDisplay();
	display->ShowCockpitDisplay();
	EXPECT_TRUE(Hidden(display->GetSpeedDial()));
	// The passenger flag is missing here, where the bus had both: the counters belong to the bus.
	EXPECT_EQ(display->GetVisibleFlags(), DisplayInterface::kPartCockpit);

	source.hasPlayer = false;
	display->HideCockpitDisplay();
	display->ShowCockpitDisplay();
	EXPECT_EQ(display->GetVisibleFlags(), 0U);
	EXPECT_TRUE(Hidden(display->GetSpeedDial()));
	EXPECT_FALSE(Hidden(display->GetInfoText()));
}

TEST_F(CockpitDisplayTest, TheLeverAndTheCountersShowTheirValues)
{
	DisplayInterface *display = TheDisplayInterface;
	const char *const letters[] = {"R", "N", "D", "2", "1"};
	for (int32 position = 0; position < DisplayInterface::kLeverPositionCount; position++)
	{
		// Taken before the switch, so that the picture can be compared with the one the lever
		// showed in the position before.
		Texture *before = display->GetDriveLever()->GetTexture();
		display->SetDriveLever(position);
		EXPECT_EQ(TextOf(display->GetLeverLetter()), letters[position]);
		EXPECT_NE(display->GetDriveLever()->GetTexture(), nullptr);
		if (position != 1)
		{
			EXPECT_NE(display->GetDriveLever()->GetTexture(), before) << position;
		}
	}

	// Out of range changes nothing.
	display->SetDriveLever(5);
	display->SetDriveLever(-1);
	// Position 4 was the last valid one set, and its letter has to survive both calls with indices
	// outside 0 to 4.
	EXPECT_EQ(TextOf(display->GetLeverLetter()), "1");

	display->SetPassengerCounter(12, 0);
	display->SetPassengerCounter(3, 1);
	// A negative count is shown with its sign and not raised to 0.
	display->SetPassengerCounter(-4, 2);
	// The value comes first and the counter's index second. There are counters 0 to 2, so the 9
	// must not turn up in any of the texts below.
	display->SetPassengerCounter(9, 3);
	EXPECT_EQ(TextOf(display->GetPassengerCounter(0)), "12");
	EXPECT_EQ(TextOf(display->GetPassengerCounter(1)), "3");
	EXPECT_EQ(TextOf(display->GetPassengerCounter(2)), "-4");
}

// Each payment image says what it is under it; the cash names the key that takes it, as bound when it shows.
TEST_F(CockpitDisplayTest, ThePaymentImagesAreCaptionedAndTheCashNamesItsKey)
{
	DisplayInterface *display = TheDisplayInterface;
	EXPECT_EQ(TextOf(display->GetPaymentCaption(0)), "Travel card");
	EXPECT_EQ(TextOf(display->GetPaymentCaption(2)), "Ticket");
	for (int32 a = 0; a < 3; a++)
	{
		// The shift relies on the three payment parts being neighbouring bits in the order of
		// their captions: travel card, cash, ticket.
		EXPECT_TRUE(display->GetPaymentCaption(a)->IsDescendantOf(display->GetPart(DisplayInterface::kPartTravelCard << a))) << "hidden with its image";
	}

	display->SetPartVisible(DisplayInterface::kPartCash, true);
	EXPECT_EQ(TextOf(display->GetPaymentCaption(1)), "Cash: press ?") << "no key takes the cash";
	// The part is hidden and shown again around the new binding, because the caption takes its key
	// name on becoming visible.
	display->SetPartVisible(DisplayInterface::kPartCash, false);
	// The control is named by a percent sign and the action's four characters, the same 'acmo'
	// that NameActionKey takes below.
	TheInputMgr->BindControl("X", "%acmo");
	display->SetPartVisible(DisplayInterface::kPartCash, true);
	EXPECT_EQ(TextOf(display->GetPaymentCaption(1)), "Cash: press X");
	// Each # in the text is replaced, not just the first.
	EXPECT_EQ(std::string(DisplayInterface::NameActionKey("# and #", 'acmo')), "X and X");
}

TEST_F(CockpitDisplayTest, NeedlesFollowTheVehicleWhileTheGameRuns)
{
	DisplayInterface *display = TheDisplayInterface;
	ASSERT_NE(RunWorld(), nullptr);
	display->ShowCockpitDisplay();

	struct NeedleCase { float speed; float angle; };
	const float full = 136.7934F / 3.6F;
	// The angle is 1.0 + 4.3 * |speed| / full. Half of full gives 1.0 + 2.15 = 3.15, reversing
	// reads like driving forwards, and 1.5 times full gives 7.45, so the needle is not stopped at
	// the end of the scale.
	const NeedleCase cases[] = {{0.0F, 1.0F}, {full, 5.3F}, {-full, 5.3F}, {full * 0.5F, 3.15F}, {full * 1.5F, 7.45F}};
	// Two different pressures, so that needles mixed up would be noticed: 0.25 gives 0.85 + 1.1375
	// = 1.9875 and 0.5 gives 3.125.
	source.vehicle.firstPressure = 0.5F;
	source.vehicle.secondPressure = 0.25F;
	for (const NeedleCase& c : cases)
	{
		source.vehicle.speed = c.speed;
		Frame();
		ExpectAngle(display->GetSpeedNeedle(), c.angle, "speed");
	}

	// The first needle shows the second reservoir.
	ExpectAngle(display->GetPressureNeedle(0), 0.85F + 0.25F * 4.55F, "pressure needle 1");
	ExpectAngle(display->GetPressureNeedle(1), 0.85F + 0.5F * 4.55F, "pressure needle 2");

	// Walking, the needles stay.
	source.player.cameraMode = 4;
	// A needle that still followed the vehicle would drop to 1.0 with this speed; it has to keep
	// the 7.45 of the last case.
	source.vehicle.speed = 0.0F;
	Frame();
	ExpectAngle(display->GetSpeedNeedle(), 7.45F, "walking");

	// The vehicle base alone: a bus at rest with full reservoirs.
	CockpitSource::Install(nullptr);
	// Overrides only the player's state, so the vehicle's values come from CockpitSource itself:
	// speed 0 and a first needle that stands for a pressure of 0.93.
	class BaseWithPlayer final : public CockpitSource
	{
		public:

			VehicleController *vehicle = nullptr;

			bool GetPlayerState(CockpitPlayerState *state) const override
			{
				state->cameraMode = 1;
				state->vehicle = vehicle;
				return (true);
			}
	} base;

	base.vehicle = bus;
	CockpitSource::Install(&base);
	Frame();
	ExpectAngle(display->GetSpeedNeedle(), 1.0F, "base");
	ExpectAngle(display->GetPressureNeedle(0), 0.85F + 0.93F * 4.55F, "base pressure");
	// The local source ends with this test, so the global pointer goes back to the one that lives
	// as long as the fixture.
	CockpitSource::Install(&source);
}

TEST_F(CockpitDisplayTest, PausesAndFadesHideTheDisplayAndAFadeInBringsBackWhatWasShown)
{
	DisplayInterface *display = TheDisplayInterface;
	GameWorld *world = RunWorld();
	ASSERT_NE(world, nullptr);
	TheGameTimer->Set(GameTime(14, 5, 9, 0), GameTime(14, 5, 9, 0));
	// In milliseconds: 90000 is the 00:01:30 expected below.
	TheGameTimer->GetCountdownTime() = 90000;

	display->ShowCockpitDisplay();
	display->ShowPhoneIcon();
	display->SetPartVisible(DisplayInterface::kPartClock, true);
	display->SetPartVisible(DisplayInterface::kPartCountdown, true);
	display->ShowScreenImage(Point3D(0.0F, 0.0F, 0.0F), "game/intro", 640.0F, 480.0F, -1, 1.0F);
	// The screen image is up as well but has no bit in the flags, so they have to equal exactly
	// these five parts.
	const uint32 shown = DisplayInterface::kPartCockpit | DisplayInterface::kPartPassengers | DisplayInterface::kPartPhone | DisplayInterface::kPartClock | DisplayInterface::kPartCountdown;
	EXPECT_EQ(display->GetVisibleFlags(), shown);

	Frame();
	EXPECT_EQ(TextOf(display->GetClockText()), "14:05:09");
	EXPECT_EQ(TextOf(display->GetCountdownText()), "00:01:30");

	// Paused: every child but the screen image goes, the flags stay.
	world->SetWorldFlags(world->GetWorldFlags() | kWorldPaused);
	Frame();
	for (const Element *e = display->GetFirstSubnode(); e; e = e->Next())
	{
		// Exactly one direct child may be visible, the screen image, which was shown with time -1
		// and so does not run out meanwhile.
		EXPECT_EQ(Hidden(e), e != display->GetScreenImage());
	}

	EXPECT_EQ(display->GetVisibleFlags(), shown);

	// A fade-out keeps it hidden after the pause ends; the fade-in restores what the flags hold.
	world->SetWorldFlags(world->GetWorldFlags() & ~kWorldPaused);
	// A fade of length 0 is over at its first update, which the test calls itself and does not
	// leave to a frame.
	world->StartScreenFade(ScreenFade::kFadeOut, 0.0F);
	world->UpdateScreenFade();
	Frame();
	EXPECT_TRUE(Hidden(display->GetSpeedDial()));
	world->StartScreenFade(ScreenFade::kFadeIn, 0.0F);
	// No frame runs between this update and the checks, so the parts must be brought back by the
	// fade itself.
	world->UpdateScreenFade();
	for (const Element *e : std::vector<const Element *>{(const Element *) display->GetSpeedDial(), (const Element *) display->GetIndicatorBar(), (const Element *) display->GetPassengerPanel(), display->GetPart(DisplayInterface::kPartPhone), display->GetPart(DisplayInterface::kPartClock), display->GetPart(DisplayInterface::kPartCountdown)})
	{
		EXPECT_FALSE(Hidden(e));
	}

	for (uint32 part : {DisplayInterface::kPartRadio, DisplayInterface::kPartTravelCard, DisplayInterface::kPartCash, DisplayInterface::kPartTicket})
	{
		// These parts were never shown. A fade-in that simply unhid every child would fail here.
		EXPECT_TRUE(Hidden(display->GetPart(part))) << part;
	}

	// Only one image of each lamp shows.
	for (int32 icon = 0; icon < DisplayInterface::kIconCount; icon++)
	{
		EXPECT_NE(Hidden(display->GetIconImage(icon, true)), Hidden(display->GetIconImage(icon, false))) << icon;
	}

	// A display hidden under the menu comes back by itself in the next frame.
	display->HideCountdown();
	// Hide leaves the part flags alone, while HideCountdown before it has cleared its own. The
	// return in the next frame must bring back the clock but not the countdown.
	display->Hide();
	Frame();
	EXPECT_FALSE(Hidden(display));
	EXPECT_TRUE(Hidden(display->GetCountdownText()));
	EXPECT_FALSE(Hidden(display->GetClockText()));
	EXPECT_EQ(display->GetVisibleFlags(), shown & ~DisplayInterface::kPartCountdown);
}

TEST_F(CockpitDisplayTest, TheInformationLineAndTheScreenImageRunOutOnGameTime)
{
	DisplayInterface *display = TheDisplayInterface;
	ASSERT_NE(RunWorld(), nullptr);

	display->ShowInfoText("Doors");
	Run(2000);
	// A new text gets its full time. At the check it has been up for 2900 ms and the first text
	// was set 4900 ms ago, so keeping the first text's end would already have emptied the line.
	display->ShowInfoText("Stop");
	Run(2900);
	EXPECT_EQ(TextOf(display->GetInfoText()), "Stop");
	Run(200);
	EXPECT_EQ(TextOf(display->GetInfoText()), "");

	// A time of 0 or -1 keeps the image up without end. With 500 ms and frames of 200 ms it
	// outlasts two frames (400 ms) and is gone after three (600 ms).
	struct ImageCase { int32 time; int32 frames; bool remains; };
	const ImageCase cases[] = {{0, 10, true}, {-1, 10, true}, {500, 2, true}, {500, 3, false}};
	for (const ImageCase& c : cases)
	{
		display->ShowScreenImage(Point3D(0.0F, 0.0F, 0.0F), "game/outro", 320.0F, 240.0F, c.time, 0.5F);
		for (int32 a = 0; a < c.frames; a++)
		{
			Frame(200);
		}

		EXPECT_EQ(display->GetScreenImage() != nullptr, c.remains) << c.time << " after " << c.frames;
	}

	// A new image replaces the old; a texture that does not exist is no failure.
	display->ShowScreenImage(Point3D(10.0F, 10.0F, 0.0F), "texture/none/such", 32.0F, 32.0F, 0, 1.0F);
	int32 imageCount = 0;
	for (const Element *e = display->GetFirstSubnode(); e; e = e->Next())
	{
		imageCount += (e == display->GetScreenImage());
	}

	// A count of 0 would mean that the image exists but was not attached to the display.
	EXPECT_EQ(imageCount, 1);
	Frame();
	display->RemoveScreenImage();
	EXPECT_EQ(display->GetScreenImage(), nullptr);
	EXPECT_EQ(display->GetScreenImageTime(), 0);
}

TEST_F(CockpitDisplayTest, TheInformationLineRunsOutAcrossTheGameClocksWrap)
{
	DisplayInterface *display = TheDisplayInterface;
	ASSERT_NE(RunWorld(), nullptr);

	// Two long frames at a large time scale bring the game clock a second short of its wrap.
	const int64 wrap = int64(1) << 31;
	for (int32 a = 0; a < 2; a++)
	{
		int64 remaining = wrap - 1000 - TheTimeMgr->GetGameTime();
		// A 250 ms frame at this scale advances the clock by the whole remainder. The scale is
		// about 8.6 million, where a float holds only whole numbers, so the first frame may miss
		// by up to 125 ms; the second makes up the difference.
		TheTimeMgr->SetTimeScale((float) remaining / 250.0F);
		Frame(250);
	}

	// Back to normal, so that the milliseconds given to Run are game time again.
	TheTimeMgr->SetTimeScale(1.0F);
	int64 left = wrap - TheTimeMgr->GetGameTime();
	ASSERT_GT(left, 900);
	ASSERT_LT(left, 1100);

	display->ShowInfoText("Stop");
	Run(2900);
	EXPECT_EQ(TextOf(display->GetInfoText()), "Stop");
	// Shows that the wrap really fell within the time of the text. A plain comparison of the clock
	// with an end time would go wrong across it.
	EXPECT_LT(TheTimeMgr->GetGameTime(), 0);
	Run(200);
	EXPECT_EQ(TextOf(display->GetInfoText()), "");
}

TEST_F(CockpitDisplayTest, TheClockAndTheLampsAreDrawn)
{
	DisplayInterface *display = TheDisplayInterface;
	ASSERT_NE(RunWorld(), nullptr);
	TheGameTimer->Set(GameTime(8, 30, 0, 0), GameTime(8, 30, 0, 0));

	Frame();
	// The same rectangle is measured with the clock hidden and then shown. It starts at the
	// clock's place, 20, 20, so the rise in this colour comes from the clock.
	EXPECT_LT(ColorShare(0xFFBF00, 40, 20, 20, 160, 45), 0.01F);
	display->SetPartVisible(DisplayInterface::kPartClock, true);
	Frame();
	EXPECT_GT(ColorShare(0xFFBF00, 40, 20, 20, 160, 45), 0.02F);

	// The headlamp lamp, drawn off and then on, in the indicator bar at the bottom centre.
	display->ShowCockpitDisplay();
	Frame();
	// At 640 by 480 the indicator bar begins at x 640 * 0.5 - 256 = 64 and y 480 - 35 = 445. The
	// sample is a square of 30 pixels, 100 to the right of the bar's left edge.
	int32 left = 64 + 100;
	int32 top = 480 - 35;
	ColorRGB off = Mean(left, top, left + 30, top + 30);
	display->SetIconOn(DisplayInterface::kIconHeadlamps);
	Frame();
	ColorRGB on = Mean(left, top, left + 30, top + 30);
	// The channels are added as absolute differences, so that one growing brighter cannot cancel
	// another growing darker.
	float change = std::fabs(on.red - off.red) + std::fabs(on.green - off.green) + std::fabs(on.blue - off.blue);
	EXPECT_GT(change, 10.0F);
}

TEST_F(CockpitDisplayTest, WithoutMemoryTheGameRunsOnWithoutADisplayOrItsPicture)
{
	DisplayInterface::Release();
	// Both counts are taken with the display gone; a failed construction has to come back to
	// exactly these.
	int32 screens = application->GetInterfaceList()->GetElementCount();
	int32 elements = TheInterfaceMgr->GetElementRoot()->GetSubnodeCount();

	// The heap gives out at each point of the construction in turn: no display is left half-made, and
	// what reaches the display through its global finds none.
	for (int64 limit = 0; !TheDisplayInterface; limit++)
	{
		// Ends the test if construction never succeeds, where the loop would otherwise run on.
		ASSERT_LT(limit, 20000);
		SetThreadRequestLimit(limit);
		DisplayInterface::Create();
		// The limit is lifted before anything is checked, because the checks and their messages
		// need memory too.
		SetThreadRequestLimit(-1);
		if (!TheDisplayInterface)
		{
			// The display enters two lists, the application's screens and the tree of elements. A
			// failure must leave it in neither.
			ASSERT_EQ(application->GetInterfaceList()->GetElementCount(), screens) << limit;
			ASSERT_EQ(TheInterfaceMgr->GetElementRoot()->GetSubnodeCount(), elements) << limit;
			DisplayInterface::SwitchIcon(DisplayInterface::kIconStop, true);
		}
	}

	EXPECT_EQ(application->GetInterfaceList()->GetElementCount(), screens + 1);
	EXPECT_EQ(TheDisplayInterface->GetLeverLetter()->GetText()[0], 'N');

	// A story picture without memory is left out, and the display goes on.
	SetThreadRequestLimit(0);
	// With a limit of 0 the first request already fails. The same call is repeated below with
	// memory, to show that the failure did not spoil later pictures.
	TheDisplayInterface->ShowScreenImage(Point3D(0.0F, 0.0F, 0.0F), "texture/interface/display/ticket", 100.0F, 100.0F, 1000, 1.0F);
	SetThreadRequestLimit(-1);
	EXPECT_EQ(TheDisplayInterface->GetScreenImage(), nullptr);
	RunWorld();
	Run(200);
	TheDisplayInterface->ShowScreenImage(Point3D(0.0F, 0.0F, 0.0F), "texture/interface/display/ticket", 100.0F, 100.0F, 1000, 1.0F);
	EXPECT_NE(TheDisplayInterface->GetScreenImage(), nullptr);
}
