#include "GamePlay.h"

#include "application/GamePlayer.h"
#include "story/CockpitDisplay.h"
#include "vehicles/BusStops.h"
#include "vehicles/VehicleController.h"

#include "interface/Widgets.h"
#include "world/Camera.h"
#include "world/WorldMgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::GamePlayFixture;
using KzTest::ScreenBox;

namespace
{
	// The mean colour of a set of pixels.
	struct PixelColour
	{
		double	red = 0.0;
		double	green = 0.0;
		double	blue = 0.0;

		double Brightest(void) const
		{
			return (std::max(red, std::max(green, blue)));
		}
	};

	// The game as a player first meets it: the window at the size of the shipped settings.
	class ShippedViewPlayTest : public GamePlayFixture
	{
		protected:

			ShippedViewPlayTest()
			{
				commandLine = "load world/m42World";
				shippedWindow = true;
			}

			// The cockpit display's instruments along the bottom edge, as they show.
			static ScreenBox CockpitBox(void)
			{
				ScreenBox box;
				const Element *parts[4] = {TheDisplayInterface->GetDriveLever(), TheDisplayInterface->GetSpeedDial(), TheDisplayInterface->GetPressureDial(), TheDisplayInterface->GetIndicatorBar()};
				for (const Element *part : parts)
				{
					if (Shown(part))
					{
						ScreenBox b = ElementBox(part);
						box.Add(Point3D(b.left, b.top, 0.0F));
						box.Add(Point3D(b.right, b.bottom, 0.0F));
					}
				}

				return (box);
			}

			// Where a world point shows in the current view, in pixels from the left and the top; false behind it.
			bool OnScreen(const Point3D& point, float *x, float *y) const
			{
				const FrustumCamera *camera = TheWorldMgr->GetWorld()->GetCamera();
				const Transform4D& view = camera->GetWorldTransform();
				Vector3D d = point - view.GetTranslation();
				float depth = Dot(d, view[2]);
				if (depth < 0.5F)
				{
					return (false);
				}

				float g = camera->GetFrustumObject()->GetFocalLength();
				float aspect = float(grabHeight) / float(grabWidth);
				*x = float(grabWidth) * 0.5F * (1.0F + g * Dot(d, view[0]) / depth);
				*y = float(grabHeight) * 0.5F * (1.0F + g * Dot(d, view[1]) / (depth * aspect));
				return ((*x >= 0.0F) && (*x < float(grabWidth)) && (*y >= 0.0F) && (*y < float(grabHeight)));
			}

			// Of the pixels in the box that differ between the two pictures, the mean colour in each.
			void ChangedColours(const std::vector<uint32>& first, const std::vector<uint32>& second, const ScreenBox& box, PixelColour *a, PixelColour *b, int32 *count) const
			{
				*count = 0;
				for (int32 y = std::max(int32(box.top), 0); y < std::min(int32(box.bottom), grabHeight); y++)
				{
					for (int32 x = std::max(int32(box.left), 0); x < std::min(int32(box.right), grabWidth); x++)
					{
						uint32 p = first[size_t(y) * size_t(grabWidth) + size_t(x)];
						uint32 q = second[size_t(y) * size_t(grabWidth) + size_t(x)];
						if (ChangedPixels({p}, {q}, 40) != 0)
						{
							a->red += double(p & 0xFF);
							a->green += double((p >> 8) & 0xFF);
							a->blue += double((p >> 16) & 0xFF);
							b->red += double(q & 0xFF);
							b->green += double((q >> 8) & 0xFF);
							b->blue += double((q >> 16) & 0xFF);
							++*count;
						}
					}
				}

				for (PixelColour *c : {a, b})
				{
					c->red /= std::max(*count, 1);
					c->green /= std::max(*count, 1);
					c->blue /= std::max(*count, 1);
				}
			}

			static bool LampShown(int32 icon, bool on)
			{
				return (Shown(TheDisplayInterface->GetIconImage(icon, on)));
			}
	};
}

// At the shipped 1280 by 720, the driver of a free tour takes the bus out of the depot to route 0's first stop,
// stands there and looks to the right: the instruments keep to the picture's lower part, and the shelter's end
// and the kerb before it show clear of every part of the cockpit display.
TEST_F(ShippedViewPlayTest, AtTheFirstStopTheKerbAndShelterShowAboveTheCockpitDisplay)
{
	ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 10.0F)) << log.Errors();
	EXPECT_EQ(TheDisplayMgr->GetDisplayWidth(), 1280);
	EXPECT_EQ(TheDisplayMgr->GetDisplayHeight(), 720);
	PassengerBusStop *stop = FindStop("BS_15");
	ASSERT_NE(stop, nullptr);
	ASSERT_EQ(TheGameApplication->GetBusStopList()->First(), stop) << "route 0 begins at stop 15";
	DrawOnlyWhenNeeded();
	Wait(2.0F);

	ASSERT_NO_FATAL_FAILURE(GetIn());
	ASSERT_NO_FATAL_FAILURE(ReadyToDrive());
	Key(SDLK_2);
	ASSERT_TRUE(RunUntil([] { return (!LocalPlayer()->GetBusDisplayState().frontDoorOpen); }, 2.0F)) << "the door shut";

	// Out of the hall, across the yard and the field to the junction beyond the stop, around into the
	// westbound lane, and along it until the front door is beside the waiting people.
	DrivingKeys keys;
	std::vector<Point3D> field = {{-75.0F, 18.0F, 0.0F}, {-50.0F, 18.0F, 0.0F}, {-25.0F, -20.0F, 0.0F}, {198.0F, -20.0F, 0.0F}};
	ASSERT_TRUE(DriveThrough(keys, field, 10.0F)) << Where();
	std::vector<Point3D> turn = {{208.0F, -20.0F, 0.0F}, {216.5F, -16.5F, 0.0F}, {220.0F, -8.0F, 0.0F}, {216.5F, 0.5F, 0.0F}, {208.0F, 3.5F, 0.0F}};
	ASSERT_TRUE(DriveThrough(keys, turn, 4.0F)) << Where();

	Node *door = FindBusMarker("bus_entry");
	ASSERT_NE(door, nullptr);
	const Point3D waiting = stop->GetLocator()->GetWorldPosition();
	for (int step = 0; (step < 3000) && (door->GetWorldPosition().x > waiting.x + 1.0F); step++)
	{
		Point3D here = BusNode()->GetWorldPosition();
		keys.Steer(TurnAngle(BusHeading(), here, Point3D(here.x - 20.0F, 3.5F, 0.0F)));
		keys.Speed(std::fabs(Bus()->GetSpeed()), (door->GetWorldPosition().x > waiting.x + 40.0F) ? 8.0F : ((door->GetWorldPosition().x > waiting.x + 12.0F) ? 5.0F : 2.0F));
		Frame();
	}

	ASSERT_NO_FATAL_FAILURE(HoldAtStop(keys, stop));
	ASSERT_EQ(LocalPlayer()->GetCameraMode(), kCameraModeCockpit);

	// The stop lies beside the driver: the driver looks to the right by the mouse until the shelter's end ahead
	// comes into the view's right part. Only a drawn frame turns the view. In the stop's frame the bus drives
	// along x, the kerb runs at y 1.5 and the shelter's roof reaches from x -3 to 3 at 2.6 m over the pavement.
	const Transform4D& frame = stop->GetLocator()->GetWorldTransform();
	const Point3D shelterEnd = frame * Point3D(3.0F, -1.5F, 2.6F);
	drawingWanted = true;
	float seenX = 0.0F;
	float seenY = 0.0F;
	grabWidth = TheDisplayMgr->GetDisplayWidth();
	grabHeight = TheDisplayMgr->GetDisplayHeight();
	for (int step = 0; (step < 40) && ((!OnScreen(shelterEnd, &seenX, &seenY)) || (seenX > 0.85F * float(grabWidth))); step++)
	{
		Look(kTurnPixels, 0);
		Frame();
	}

	std::vector<uint32> picture = Grab();
	ASSERT_EQ(grabWidth, 1280);
	ASSERT_EQ(grabHeight, 720);
	WriteScreenshot(picture, "driving-view-shipped-size");

	ScreenBox cockpit = CockpitBox();
	ASSERT_FALSE(cockpit.Empty());
	EXPECT_GE(cockpit.top, 0.6F * float(grabHeight)) << "the instruments keep to the lower part";

	// The shelter's end ahead, from its roof down to the kerb in front of it.
	ScreenBox shelter;
	for (const Point3D& p : {shelterEnd, frame * Point3D(3.0F, -1.5F, 0.0F), frame * Point3D(3.0F, 1.5F, 0.0F)})
	{
		float x = 0.0F;
		float y = 0.0F;
		ASSERT_TRUE(OnScreen(p, &x, &y)) << "the shelter is in sight " << x << " " << y << " " << Where();
		shelter.Add(Point3D(x, y, 0.0F));
	}

	std::printf("shipped view: the shelter's end from (%.0f %.0f) to (%.0f %.0f), the instruments from y %.0f\n", shelter.left, shelter.top, shelter.right, shelter.bottom, cockpit.top);
	std::vector<ScreenBox> covers;
	for (const Element *part : {(const Element *) TheDisplayInterface->GetDriveLever(), (const Element *) TheDisplayInterface->GetSpeedDial(), (const Element *) TheDisplayInterface->GetPressureDial(), (const Element *) TheDisplayInterface->GetIndicatorBar(), (const Element *) TheDisplayInterface->GetPassengerPanel()})
	{
		if (Shown(part))
		{
			covers.push_back(ElementBox(part));
		}
	}

	// A text covers only where its glyphs draw.
	for (const TextElement *text : {TheDisplayInterface->GetNextStopText(), TheDisplayInterface->GetInfoText(), TheDisplayInterface->GetClockText()})
	{
		if (Shown(text))
		{
			covers.push_back(DrawnBox(text));
		}
	}

	for (const ScreenBox& cover : covers)
	{
		EXPECT_FALSE(shelter.Touches(cover)) << "the shelter is covered by a part from (" << cover.left << " " << cover.top << ") to (" << cover.right << " " << cover.bottom << ")";
	}
}

// The lamp bar of the cockpit display, each lamp switched by its key in the bus standing in the depot with the
// motor running, and off again: lit, a lamp's pictogram is bright on the screen; off, the same pixels are dim in
// the same colour. The blinkers and the hazard lights exclude each other, as the low and high beams do, so the
// lit picture holds the hazard lights and the high beam with every other lamp; the rest are lit in turn.
TEST_F(ShippedViewPlayTest, TheLampBarLightsEachLampByItsKeyAndDimsItAgain)
{
	ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 10.0F)) << log.Errors();
	Wait(2.0F);
	ASSERT_NO_FATAL_FAILURE(GetIn());
	Key(SDLK_m);
	ASSERT_TRUE(RunUntil([] { return ((Bus()->GetVehicleFlags() & VehicleController::kVehicleMotorRunning) != 0); }, 5.0F));
	Key(SDLK_2);
	for (int a = 0; (a < 40) && (Bus()->GetHandBrakeEngaged()); a++)
	{
		Key(SDLK_b);
		Wait(0.5F);
	}

	ASSERT_FALSE(Bus()->GetHandBrakeEngaged());
	Wait(1.0F);

	// The hazard lights blink: the picture is taken in a lit phase.
	auto blinkLit = [](int32 icon) { return (RunUntil([icon] { return (LampShown(icon, true)); }, 3.0F)); };

	// Every lamp that can burn with the others.
	Key(SDLK_x);
	Key(SDLK_j);
	Key(SDLK_u);
	Key(SDLK_b);
	Key(SDLK_q);
	Key(SDLK_l);
	Key(SDLK_1);
	Key(SDLK_3);
	KeyEvent(SDLK_DOWN, true);
	ASSERT_TRUE(RunUntil([] { return ((LocalPlayer()->GetBusDisplayState().frontDoorOpen) && (LocalPlayer()->GetBusDisplayState().rearDoorOpen)); }, 3.0F));
	ASSERT_TRUE(blinkLit(DisplayInterface::kIconHazard));
	std::vector<uint32> lit = Grab();
	WriteScreenshot(lit, "lamp-bar-lit");
	KeyEvent(SDLK_DOWN, false);
	Frame();

	// The lamps that exclude those: the low beam (U again takes the high beam back), each blinker.
	Key(SDLK_x);
	Key(SDLK_u);
	Key(SDLK_COMMA);
	ASSERT_TRUE(blinkLit(DisplayInterface::kIconLeftBlink));
	std::vector<uint32> left = Grab();

	// The other blinker's key cancels one; pressed again, it starts its own.
	Key(SDLK_PERIOD);
	Key(SDLK_PERIOD);
	ASSERT_TRUE(blinkLit(DisplayInterface::kIconRightBlink));
	std::vector<uint32> right = Grab();

	// Everything off again; the bus rises once it has knelt all the way.
	Key(SDLK_COMMA);
	Key(SDLK_j);
	Key(SDLK_b);
	ASSERT_TRUE(RunUntil([] { return (Bus()->GetKneelDirection() == 0); }, 10.0F)) << "the bus has knelt";
	Key(SDLK_q);
	Key(SDLK_l);
	Key(SDLK_2);
	Key(SDLK_4);
	ASSERT_TRUE(RunUntil([] { return ((Bus()->GetKneelAngle() == 0.0F) && (!LocalPlayer()->GetBusDisplayState().rearDoorOpen)); }, 10.0F));
	Wait(1.0F);
	std::vector<uint32> unlit = Grab();
	WriteScreenshot(unlit, "lamp-bar-unlit");

	struct LampCase
	{
		int32							icon;
		const char						*name;
		const std::vector<uint32>		*picture;
	};

	const LampCase lamps[] =
	{
		{DisplayInterface::kIconLeftBlink, "left blinker", &left},
		{DisplayInterface::kIconRightBlink, "right blinker", &right},
		{DisplayInterface::kIconHazard, "hazard lights", &lit},
		{DisplayInterface::kIconHeadlamps, "low beam", &left},
		{DisplayInterface::kIconDippedLamps, "high beam", &lit},
		{DisplayInterface::kIconHandBrake, "hand brake", &lit},
		{DisplayInterface::kIconKneeling, "kneeling", &lit},
		{DisplayInterface::kIconLift, "lift", &lit},
		{DisplayInterface::kIconFrontDoor, "front door", &lit},
		{DisplayInterface::kIconRearDoor, "rear door", &lit},
		{DisplayInterface::kIconStop, "brake", &lit}
	};

	for (const LampCase& lamp : lamps)
	{
		EXPECT_TRUE(LampShown(lamp.icon, false)) << lamp.name << " off";
		ScreenBox box = ElementBox(TheDisplayInterface->GetIconImage(lamp.icon, true));
		PixelColour on, off;
		int32 count = 0;
		ChangedColours(*lamp.picture, unlit, box, &on, &off, &count);
		std::printf("lamp bar: %s, %d pixels change, lit (%.0f %.0f %.0f), unlit (%.0f %.0f %.0f)\n", lamp.name, count, on.red, on.green, on.blue, off.red, off.green, off.blue);

		// The pictogram covers a good part of its square.
		EXPECT_GE(float(count), 0.15F * (box.right - box.left) * (box.bottom - box.top)) << lamp.name;
		EXPECT_GE(on.Brightest(), 170.0) << lamp.name << " is bright when lit";
		EXPECT_LE(off.Brightest(), 110.0) << lamp.name << " is dim when off";
		double dot = on.red * off.red + on.green * off.green + on.blue * off.blue;
		double lengths = std::sqrt(on.red * on.red + on.green * on.green + on.blue * on.blue) * std::sqrt(off.red * off.red + off.green * off.green + off.blue * off.blue);
		EXPECT_GT(dot, 0.95 * lengths) << lamp.name << " keeps its colour when off";
	}
}
