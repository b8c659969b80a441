#include "GamePlay.h"

#include "application/GamePlayer.h"
#include "story/CockpitDisplay.h"
#include "vehicles/BusStops.h"
#include "vehicles/Passenger.h"
#include "vehicles/VehicleController.h"

#include "devices/SoundMgr.h"
#include "interface/DiagnosticWindows.h"
#include "interface/TextElement.h"
#include "world/WorldMgr.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::GamePlayFixture;
using KzTest::ScreenBox;

namespace
{
	// The city's streets along x: the kerb of the westbound lane's pavement, and the line the bus's front left
	// corner (its node) keeps coming up to the stop, its right side four metres off the kerb.
	constexpr float kKerbY = 7.0F;
	constexpr float kLaneY = -1.5F;

	// The bus's hull: its node is the body's front left corner, its right side 2.54 m over, the front doorway
	// from 0.2 to 1.4 m behind the front.
	constexpr float kBusWidth = 2.54F;
	constexpr float kDoorMiddle = 0.8F;

	std::string TextOf(const TextElement *element)
	{
		const char *text = (element) ? element->GetText() : nullptr;
		return ((text) ? text : "");
	}

	// The loudest sample of the recorded stereo output from the given sample on, over the given seconds.
	int32 Peak(const std::vector<int16>& samples, size_t first, float seconds)
	{
		size_t last = std::min(samples.size(), first + size_t(seconds * 44100.0F) * 2);
		int32 peak = 0;
		for (size_t a = first; a < last; a++)
		{
			peak = std::max(peak, std::abs(int32(samples[a])));
		}

		return (peak);
	}

	bool SoundPlaying(const char *prefix)
	{
		for (const Sound *sound = TheSoundMgr->GetFirstSound(); sound; sound = sound->Next())
		{
			const char *name = (sound->GetSoundResource()) ? sound->GetSoundResource()->GetName() : "";
			if ((sound->GetSoundState() == kSoundStatePlaying) && (std::string(name).rfind(prefix, 0) == 0))
			{
				return (true);
			}
		}

		return (false);
	}

	class StopPlayTest : public GamePlayFixture
	{
		protected:

			// The engine's frame-rate window is open in the top right corner, as a player may have it from the
			// command line.
			StopPlayTest()
			{
				commandLine = "load world/m42World; rate";
				frameTime = 50;
				recordAudio = true;
			}

			void TearDown(void) override
			{
				GamePlayFixture::TearDown();
				frameTime = 20;
			}

			static std::string Info(void)
			{
				return (TextOf(TheDisplayInterface->GetInfoText()));
			}

			static bool Showing(uint32 part)
			{
				return ((TheDisplayInterface->GetVisibleFlags() & part) != 0);
			}

			static const Window *FrameRateWindowShown(void)
			{
				for (const WindowLink *link = TheInterfaceMgr->GetWindowList()->First(); link; link = link->Next())
				{
					const Window *window = link->GetWindow();
					if ((dynamic_cast<const FrameRateWindow *>(window)) && (Shown(window)))
					{
						return (window);
					}
				}

				return (nullptr);
			}

			// The payment image with its caption, shown and clear of the frame-rate window; the picture goes to
			// the build's Screenshots.
			void LookAtPayment(uint32 part, const char *caption, const char *name)
			{
				const Element *image = TheDisplayInterface->GetPart(part);
				ASSERT_TRUE(Showing(part));
				ASSERT_TRUE(Shown(image));
				int32 index = (part == DisplayInterface::kPartTravelCard) ? 0 : ((part == DisplayInterface::kPartCash) ? 1 : 2);
				EXPECT_EQ(TextOf(TheDisplayInterface->GetPaymentCaption(index)), caption);

				const Window *rate = FrameRateWindowShown();
				ASSERT_NE(rate, nullptr) << "the frame-rate window is open";
				ScreenBox picture = ElementBox(image);
				ScreenBox window = ElementBox(rate);
				// The window's frame and title bar reach a little beyond its own box.
				window.left -= 20.0F;
				window.top -= 40.0F;
				EXPECT_FALSE(picture.Touches(window)) << name << " under the frame-rate window";
				ScreenBox display;
				display.Add(Point3D(0.0F, 0.0F, 0.0F));
				display.Add(Point3D(float(TheDisplayMgr->GetDisplayWidth()), float(TheDisplayMgr->GetDisplayHeight()), 0.0F));
				EXPECT_TRUE(display.Contains(picture)) << name;
				WriteScreenshot(Grab(), name);
			}

			// The bus's slant to the street (degrees) and how far its right side stands off the kerb at the front
			// doorway (metres).
			static void Pose(float *slant, float *offKerb)
			{
				const Transform4D& bus = BusNode()->GetWorldTransform();
				*slant = std::fabs(std::atan2(bus[0].y, bus[0].x)) * 180.0F / K::pi;
				*offKerb = kKerbY - (bus * Point3D(kDoorMiddle, kBusWidth, 0.0F)).y;
			}
	};
}

// A stop of route 0 as a driver makes it in the street. Out of the depot to the route's first stop, its front
// door open as it stood there, the bus first halts far short of the stop: nobody can reach it, and the
// information line says to stop closer; with the door shut and the bus rolling up, it says why nobody comes.
// The driver pulls in at a slant, the front a metre or two off the kerb, and opens the door: every waiting person
// comes to the front door and pays, the card or the cash shown beside the frame-rate window; the driver greets
// one (heard), takes the cash with C and the ticket shows. Then the bus drives on to the next stop, where the
// riders due to leave get off by the rear door.
TEST_F(StopPlayTest, AtASlantOffTheKerbEveryoneBoardsAndPaysAndRidersLeaveAtTheNextStop)
{
	// Who waits where is drawn when the tour starts: a player who finds no one paying by card and no one paying
	// cash at the first stop starts again.
	auto start = std::chrono::steady_clock::now();
	PassengerBusStop *first = nullptr;
	int32 attempt = 0;
	for (; (attempt < 40) && (!first); attempt++)
	{
		if (attempt != 0)
		{
			RestartProgram(commandLine.c_str());
		}

		ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 10.0F)) << log.Errors();
		PassengerBusStop *stop = FindStop("BS_15");
		ASSERT_NE(stop, nullptr);
		ASSERT_EQ(TheGameApplication->GetBusStopList()->First(), stop) << "route 0 begins at stop 15";
		bool card = false;
		bool cash = false;
		for (const PassengerEntry *entry = stop->GetWaitingList()->First(); entry; entry = entry->Next())
		{
			card |= entry->GetPassenger()->PaysByCard();
			cash |= !entry->GetPassenger()->PaysByCard();
		}

		first = ((card) && (cash)) ? stop : nullptr;
	}

	ASSERT_NE(first, nullptr) << "a card payer and a cash payer wait at the first stop";
	std::printf("stop play: ready after %d starts, %.0f s\n", attempt, std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count());

	PassengerBusStop *next = static_cast<PassengerBusStop *>(first->Next());
	ASSERT_NE(next, nullptr);
	ASSERT_STREQ(next->GetLocator()->GetNodeName(), "BS_1");
	const int32 waiting = first->GetWaitingCount();
	DrawOnlyWhenNeeded();
	Wait(2.0F);

	// Off as the bus stands in the depot, its front door open.
	ASSERT_NO_FATAL_FAILURE(GetIn());
	ASSERT_NO_FATAL_FAILURE(ReadyToDrive());
	ASSERT_TRUE(LocalPlayer()->GetBusDisplayState().frontDoorOpen);

	// Out of the hall, across the yard and the field to the junction beyond the stop, and around into the
	// westbound lane.
	DrivingKeys keys;
	std::vector<Point3D> field = {{-75.0F, 18.0F, 0.0F}, {-50.0F, 18.0F, 0.0F}, {-25.0F, -20.0F, 0.0F}, {198.0F, -20.0F, 0.0F}};
	ASSERT_TRUE(DriveThrough(keys, field, 10.0F)) << Where();
	std::vector<Point3D> turn = {{208.0F, -20.0F, 0.0F}, {216.5F, -16.5F, 0.0F}, {220.0F, -8.0F, 0.0F}, {216.5F, 0.5F, 0.0F}, {208.0F, 3.5F, 0.0F}};
	ASSERT_TRUE(DriveThrough(keys, turn, 4.0F)) << Where();

	// Far short of the stop, the door still open: rolling up to it calls nobody; standing, it calls the first
	// person, who stays on the pavement, and the line says why.
	const float stopX = first->GetLocator()->GetWorldPosition().x;
	std::vector<Point3D> lane = {{stopX + 13.0F, kLaneY, 0.0F}};
	ASSERT_TRUE(DriveThrough(keys, lane, 3.0F)) << Where();
	ASSERT_NO_FATAL_FAILURE(HoldAtStop(keys, first));
	std::printf("stop play: the bus halts %.1f m short of the stop\n", BusNode()->GetWorldPosition().x - stopX);
	EXPECT_EQ(PassengerInPhase(first, kPassengerToEntry), nullptr);
	ASSERT_TRUE(RunUntil([first] { return (PassengerInPhase(first, kPassengerToEntry) != nullptr); }, 4.0F));
	EXPECT_TRUE(RunUntil([] { return (Info() == "Stop closer to the waiting passengers"); }, 1.0F)) << Info();
	WriteScreenshot(Grab(), "stop-hint-closer");
	Wait(5.0F);
	EXPECT_EQ(LocalPlayer()->GetPassengersAboard(), 0);
	EXPECT_EQ(PassengerInPhase(first, kPassengerToEntry)->GetRemainingDistance(), 0.0F) << "held where it stands";
	EXPECT_EQ(Info(), "Stop closer to the waiting passengers");

	// The door shut, and the bus rolling: the line follows. Out of reach, opening the door would bring nobody: the
	// line still asks for the bus to come closer.
	Key(SDLK_2);
	Wait(1.0F);
	EXPECT_EQ(Info(), "Stop closer to the waiting passengers");
	Key(SDLK_b);
	ASSERT_TRUE(RunUntil([] { return (!Bus()->GetHandBrakeEngaged()); }, 2.0F));

	// Pulled in at a slant: along the lane, then the wheel turned toward the kerb until the bus stands at 12
	// degrees to the street, on straight until the front doorway nears the kerb, and braked to a stand.
	bool rolling = false;
	auto watch = [&rolling] { rolling |= ((Bus()->GetSpeed() != 0.0F) && (Info() == "Passengers get on only while the bus stands still")); };
	std::vector<Point3D> along = {{stopX + 8.0F, kLaneY, 0.0F}};
	ASSERT_TRUE(DriveThrough(keys, along, 3.0F)) << Where();
	watch();
	keys.Steer(-1.0F);
	float turned = 0.0F;
	float kerbGap = 0.0F;
	for (int step = 0; (step < 3000 / frameTime) && (turned < 12.0F); step++)
	{
		keys.Speed(std::fabs(Bus()->GetSpeed()), 3.0F);
		Frame();
		watch();
		Pose(&turned, &kerbGap);
	}

	// Then on at that slant until the front doorway comes near the kerb.
	keys.Steer(0.0F);
	for (int step = 0; (step < 3000 / frameTime) && (kerbGap > 1.9F); step++)
	{
		keys.Speed(std::fabs(Bus()->GetSpeed()), 2.0F);
		Frame();
		watch();
		Pose(&turned, &kerbGap);
	}

	DrivingKeys::Set(SDLK_UP, keys.accelerate, false);
	DrivingKeys::Set(SDLK_DOWN, keys.brake, true);
	ASSERT_TRUE(RunUntil([] { return (Bus()->GetSpeed() == 0.0F); }, 10.0F));
	DrivingKeys::Set(SDLK_DOWN, keys.brake, false);
	EXPECT_TRUE(rolling) << "the line says the bus must stand";
	ASSERT_NO_FATAL_FAILURE(HoldAtStop(keys, first));
	float slant = 0.0F;
	float offKerb = 0.0F;
	Pose(&slant, &offKerb);
	std::printf("stop play: at the stop after %.0f s\n", std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count());
	std::printf("stop play: the bus stands %.1f degrees to the street, its front doorway %.2f m off the kerb\n", slant, offKerb);
	EXPECT_GE(slant, 10.0F);
	EXPECT_LE(slant, 20.0F);
	EXPECT_GE(offKerb, 1.0F);
	EXPECT_LE(offKerb, 2.0F);
	EXPECT_EQ(Info(), "Open the front door (1) to let the passengers on");

	// The door open, everyone comes and pays. Frames are drawn while one of them speaks: the world lets the
	// listener hear a voice in a drawn frame. Their voices play in the mixer.
	static bool voiceHeard;
	voiceHeard = false;
	int talk = AddFrameObserver([first](uint64)
	{
		bool talking = false;
		for (const PassengerEntry *entry = first->GetWaitingList()->First(); entry; entry = entry->Next())
		{
			talking |= ((entry->GetPassenger()) && (entry->GetPassenger()->GetHumanFlags() & kHumanTalking));
		}

		voiceHeard |= ((drawingWanted) && (SoundPlaying("sound/speak/passenger/")));
		drawingWanted = talking;
	});

	Key(SDLK_1);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetBusDisplayState().frontDoorOpen); }, 1.0F));
	const PaymentIndicator *payment = LocalPlayer()->GetPaymentIndicator();
	bool sawCard = false;
	bool sawCash = false;
	bool greeted = false;
	for (int32 a = 0; a < waiting; a++)
	{
		// Each comes to the pay point, greets the driver (a cash payer says what it wants too), and pays.
		PassengerController *paying = nullptr;
		ASSERT_TRUE(RunUntil([first, &paying] { return ((paying = PassengerInPhase(first, kPassengerPayingPhase)) != nullptr); }, 40.0F)) << "passenger " << a << "\n" << Where() << "\n" << Queue(first);
		ASSERT_TRUE(RunUntil([payment] { return (payment->GetPaymentKind() != PaymentIndicator::kPaymentNone); }, 10.0F)) << "passenger " << a << " pays";

		if (!greeted)
		{
			// The driver's greeting, heard over the quiet stop.
			size_t before = RecordedAudio().size();
			Key(SDLK_5);
			EXPECT_TRUE(SoundPlaying("sound/speak/driver/")) << "5 greets";
			Wait(1.0F);
			EXPECT_GT(Peak(RecordedAudio(), before, 1.0F), 3000) << "the greeting is heard";
			EXPECT_EQ(paying->GetMood(), uint32(kMoodFriendly));
			greeted = true;
		}

		if (payment->GetPaymentKind() == PaymentIndicator::kPaymentCard)
		{
			// The card shows until the passenger has held it up; then it walks on to a seat.
			uint64 shown = fakeTime;
			if (!sawCard)
			{
				ASSERT_NO_FATAL_FAILURE(LookAtPayment(DisplayInterface::kPartTravelCard, "Travel card", "stop-payment-card"));
				sawCard = true;
			}

			ASSERT_TRUE(RunUntil([payment] { return (payment->GetPaymentKind() == PaymentIndicator::kPaymentNone); }, 10.0F));
			EXPECT_GE(fakeTime - shown, 1000U) << "the card is held up for a second or more";
			EXPECT_FALSE(Showing(DisplayInterface::kPartTravelCard));
			EXPECT_FALSE(Showing(DisplayInterface::kPartTicket));
		}
		else
		{
			// The cash waits for the driver, and C takes it: the ticket shows for three seconds.
			if (!sawCash)
			{
				ASSERT_NO_FATAL_FAILURE(LookAtPayment(DisplayInterface::kPartCash, "Cash: press C", "stop-payment-cash"));
			}

			Wait(3.0F);
			EXPECT_EQ(payment->GetPaymentKind(), uint32(PaymentIndicator::kPaymentCash));
			EXPECT_EQ(PassengerInPhase(first, kPassengerPayingPhase), paying) << "the cash payer waits for its ticket";
			uint64 taken = fakeTime;
			Key(SDLK_c);
			EXPECT_EQ(payment->GetPaymentKind(), uint32(PaymentIndicator::kPaymentNone));
			EXPECT_FALSE(Showing(DisplayInterface::kPartCash));
			if (!sawCash)
			{
				ASSERT_NO_FATAL_FAILURE(LookAtPayment(DisplayInterface::kPartTicket, "Ticket", "stop-payment-ticket"));
				sawCash = true;
			}

			// Until the next passenger pays, at most.
			EXPECT_TRUE(RunUntil([] { return (!Showing(DisplayInterface::kPartTicket)); }, 4.0F));
			if (payment->GetPaymentKind() == PaymentIndicator::kPaymentNone)
			{
				EXPECT_NEAR(float(fakeTime - taken) * 0.001F, 3.0F, 0.3F) << "the ticket shows for three seconds";
			}
		}

		EXPECT_EQ(LocalPlayer()->GetPassengersAboard(), a + 1);
	}

	ASSERT_TRUE(RunUntil([first] { return (first->GetWaitingCount() == 0); }, 20.0F)) << "everyone has taken a seat\n" << Queue(first);
	RemoveFrameObserver(talk);
	drawingWanted = false;
	EXPECT_TRUE(sawCard);
	EXPECT_TRUE(sawCash);
	EXPECT_TRUE(voiceHeard) << "the passengers' greetings are heard";
	std::printf("stop play: boarded after %.0f s\n", std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count());
	EXPECT_EQ(Info(), "");

	// On down the street to the next stops, whose people board too. How many riders get off at a stop is drawn
	// when the bus comes there, perhaps none: the bus goes on to the stop after, as a route goes on.
	Key(SDLK_2);
	ASSERT_TRUE(RunUntil([] { return (!LocalPlayer()->GetBusDisplayState().frontDoorOpen); }, 2.0F));
	Key(SDLK_b);
	ASSERT_TRUE(RunUntil([] { return (!Bus()->GetHandBrakeEngaged()); }, 2.0F));
	const float nextX = next->GetLocator()->GetWorldPosition().x;
	std::vector<Point3D> street = {{stopX - 12.0F, 2.4F, 0.0F}, {nextX + 25.0F, 2.4F, 0.0F}};
	ASSERT_TRUE(DriveThrough(keys, street, 8.0F)) << Where();
	std::vector<Point3D> atNext = {{nextX + 1.0F, 3.0F, 0.0F}};
	ASSERT_TRUE(DriveThrough(keys, atNext, 3.0F)) << Where();
	ASSERT_NO_FATAL_FAILURE(HoldAtStop(keys, next));

	int32 aboard = waiting;
	int32 left = 0;
	PassengerBusStop *stop = next;
	for (int32 s = 0; (s < 2) && (left == 0); s++)
	{
		SCOPED_TRACE(stop->GetLocator()->GetNodeName());
		const int32 leaving = LocalPlayer()->GetAlightingCount();
		std::printf("stop play: %d of %d riders get off at %s\n", leaving, aboard, stop->GetLocator()->GetNodeName());
		if (leaving > 0)
		{
			// The riders due here get off by the rear door, one after the other.
			EXPECT_EQ(Info(), "Open the rear door (3) to let the passengers off");
			Key(SDLK_3);
			EXPECT_TRUE(RunUntil([aboard, leaving] { return (LocalPlayer()->GetPassengersAboard() == aboard - leaving); }, 20.0F * float(leaving))) << LocalPlayer()->GetPassengersAboard();
			EXPECT_EQ(LocalPlayer()->GetAlightingCount(), 0);
			EXPECT_EQ(TextOf(TheDisplayInterface->GetPassengerCounter(2)), "0");
			Key(SDLK_4);
			aboard -= leaving;
			left += leaving;
		}

		if (stop->GetWaitingCount() > 0)
		{
			int32 boarding = stop->GetWaitingCount();
			Key(SDLK_1);
			ASSERT_TRUE(BoardPassengers(stop)) << Queue(stop);
			Key(SDLK_2);
			aboard += boarding;
		}

		EXPECT_EQ(LocalPlayer()->GetPassengersAboard(), aboard);
		if (left > 0)
		{
			break;
		}

		// West past the junction onto the open ground, north, and around into the eastbound lane of the next
		// street along x, to the stop there.
		Wait(1.0F);
		Key(SDLK_b);
		ASSERT_TRUE(RunUntil([] { return (!Bus()->GetHandBrakeEngaged()); }, 2.0F));
		stop = static_cast<PassengerBusStop *>(stop->Next());
		ASSERT_STREQ(stop->GetLocator()->GetNodeName(), "BS_2");
		std::vector<Point3D> around = {{nextX - 20.0F, 3.0F, 0.0F}, {-12.0F, 3.5F, 0.0F}, {-21.0F, 5.5F, 0.0F}, {-26.0F, 10.0F, 0.0F}, {-27.5F, 16.0F, 0.0F}, {-27.5F, 40.0F, 0.0F},
				{-27.0F, 50.0F, 0.0F}, {-24.0F, 60.0F, 0.0F}, {-18.0F, 67.0F, 0.0F}, {-10.0F, 70.5F, 0.0F}, {5.0F, 70.5F, 0.0F}};
		ASSERT_TRUE(DriveThrough(keys, around, 5.0F)) << Where();
		std::vector<Point3D> atStop = {{stop->GetLocator()->GetWorldPosition().x - 1.0F, 70.5F, 0.0F}};
		ASSERT_TRUE(DriveThrough(keys, atStop, 3.0F)) << Where();
		ASSERT_NO_FATAL_FAILURE(HoldAtStop(keys, stop));
	}

	EXPECT_GT(left, 0) << "riders got off";
	EXPECT_EQ(log.Errors(), "");
}
