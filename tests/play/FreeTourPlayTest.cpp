#include "GamePlay.h"

#include "application/GamePlayer.h"
#include "story/CockpitDisplay.h"
#include "story/StoryChapter.h"
#include "vehicles/BusStops.h"
#include "vehicles/Passenger.h"
#include "vehicles/PhoneRadio.h"
#include "vehicles/VehicleController.h"

#include "interface/TextElement.h"
#include "world/WorldMgr.h"

#include <string>
#include <vector>

using namespace Kz;
using KzTest::GamePlayFixture;

namespace
{
	class FreeTourPlayTest : public GamePlayFixture
	{
		protected:

			FreeTourPlayTest()
			{
				commandLine = "load world/m42World";
			}

			static std::string Subtitle(void)
			{
				const TextElement *element = TheGameApplication->GetSubtitleElement();
				const char *text = ((element) && (Shown(element))) ? element->GetText() : nullptr;
				return ((text) ? text : "");
			}

			// F4 shows the tip; pressed while one shows, it takes that away first.
			static std::string Tip(void)
			{
				Key(SDLK_F4);
				if (Subtitle().empty())
				{
					Key(SDLK_F4);
				}

				Frame();
				return (Subtitle());
			}

			static std::string InfoLine(void)
			{
				const TextElement *line = (TheDisplayInterface) ? TheDisplayInterface->GetInfoText() : nullptr;
				const char *text = ((line) && (Shown(line))) ? line->GetText() : nullptr;
				return ((text) ? text : "");
			}

			static bool TicketShown(void)
			{
				return ((TheDisplayInterface) && (TheDisplayInterface->GetVisibleFlags() & DisplayInterface::kPartTicket));
			}
	};

	class ChapterOnePlayTest : public GamePlayFixture
	{
		protected:

			// The story's chapters have no menu entry: the start settings' chapter comes from the command line.
			ChapterOnePlayTest()
			{
				commandLine = "$startChapter = 1; load world/m42World";
			}

			static const Chapter *RunningChapter(void)
			{
				return (static_cast<const Chapter *>(TheGameApplication->GetStoryChapter()));
			}
	};
}

// The free tour as a player meets it: started by the program's command line, the driver walks to the bus, gets
// in, drives out of the depot to the first stop of the route on the way, kneels the bus and opens the door, and
// the stop's passengers board one by one. The driver greets one as it pays, and a cash payer waits at the pay
// point until the driver takes the money.
TEST_F(FreeTourPlayTest, AtAStopTheDriverGreetsAndTakesCashAndThePassengersBoard)
{
	// A third of the passengers pay in cash; a player who finds no cash payer at the stop starts again.
	PassengerBusStop *stop = StartWithPassengersAt("BS_1", [](const PassengerController *passenger) { return (!passenger->PaysByCard()); });
	ASSERT_NE(stop, nullptr) << "a cash payer waits at the stop\n" << log.Errors();
	const int32 waiting = stop->GetWaitingCount();
	DrawOnlyWhenNeeded();
	Wait(2.0F);

	ASSERT_NO_FATAL_FAILURE(GetIn());
	ASSERT_NO_FATAL_FAILURE(ReadyToDrive());
	ASSERT_NO_FATAL_FAILURE(DriveToFirstStop(stop));
	ASSERT_EQ(LocalPlayer()->GetPassengersAboard(), 0);

	const PaymentIndicator *payment = LocalPlayer()->GetPaymentIndicator();
	ASSERT_NE(payment, nullptr);
	uint32 greeting = kMoodNotGreeted;
	bool greeted = false;
	bool cashTaken = false;
	bool shotTaken = false;
	auto boarding = [&]
	{
		PassengerController *paying = PassengerInPhase(stop, kPassengerPayingPhase);
		if ((paying) && (!greeted) && (paying->GetMood() == kMoodNotGreeted))
		{
			Key(SDLK_5);
			greeting = paying->GetMood();
			greeted = true;
		}

		if ((!shotTaken) && (PassengerInPhase(stop, kPassengerToPayPoint)))
		{
			WriteScreenshot(Grab(), "free-tour-boarding");
			shotTaken = true;
		}

		// Any further cash payer is served at once.
		if ((cashTaken) && (payment->GetPaymentKind() == PaymentIndicator::kPaymentCash))
		{
			Key(SDLK_c);
		}

		if ((!cashTaken) && (payment->GetPaymentKind() == PaymentIndicator::kPaymentCash))
		{
			// Nobody pays for the cash payer: it waits at the pay point with the money shown.
			int32 aboard = LocalPlayer()->GetPassengersAboard();
			Wait(3.0F);
			EXPECT_EQ(payment->GetPaymentKind(), uint32(PaymentIndicator::kPaymentCash));
			EXPECT_EQ(LocalPlayer()->GetPassengersAboard(), aboard) << "the cash payer waits for its ticket";
			EXPECT_NE(PassengerInPhase(stop, kPassengerPayingPhase), nullptr);

			Key(SDLK_c);
			EXPECT_EQ(payment->GetPaymentKind(), uint32(PaymentIndicator::kPaymentNone));
			EXPECT_TRUE(TicketShown()) << "the ticket is shown";
			EXPECT_TRUE(RunUntil([aboard] { return (LocalPlayer()->GetPassengersAboard() == aboard + 1); }, 2.0F)) << "paid, it goes to a seat";
			cashTaken = true;
		}

		return (LocalPlayer()->GetPassengersAboard() == waiting);
	};

	EXPECT_TRUE(RunUntil(boarding, 40.0F * float(waiting))) << LocalPlayer()->GetPassengersAboard() << " of " << waiting << " aboard " << Where() << "\n" << Queue(stop);
	// Everyone on and paid, the line says the stop is done; once: the door shut and opened again, it stays quiet.
	const std::string served = "All aboard: close the door and drive on";
	EXPECT_NE(InfoLine(), served) << "not while someone still walks to a seat";
	EXPECT_TRUE(RunUntil([stop] { return (stop->GetWaitingCount() == 0); }, 20.0F)) << Queue(stop);
	EXPECT_TRUE(RunUntil([&served] { return (InfoLine() == served); }, 1.0F)) << InfoLine();
	ASSERT_TRUE(RunUntil([&served] { return (InfoLine() != served); }, 20.0F)) << "the line runs out";
	Key(SDLK_2);
	Wait(1.0F);
	Key(SDLK_1);
	EXPECT_FALSE(RunUntil([&served] { return (InfoLine() == served); }, 3.0F)) << "said once a stop";

	EXPECT_TRUE(shotTaken) << "a passenger walked to the pay point";
	EXPECT_TRUE(greeted) << "a passenger paid while the driver looked on";
	EXPECT_EQ(greeting, uint32(kMoodFriendly)) << "5 greets friendly";
	EXPECT_TRUE(cashTaken);
	EXPECT_EQ(log.Errors(), "");
}

// A new driver is led by the tip from the figure's first steps to the road: the tour opens with the way to the
// bus, and F4 names the next key each time, the engine, the hand brake and the drive lever, until the bus is ready
// and the tip tells where the route's first stop lies.
TEST_F(FreeTourPlayTest, TheTipNamesTheNextKeyFromTheFirstStepsToTheRoad)
{
	ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 10.0F)) << log.Errors();
	EXPECT_TRUE(RunUntil([] { return (Subtitle() == "Walk to the bus's front door and press F"); }, 5.0F)) << "the first line: " << Subtitle();
	DrawOnlyWhenNeeded();
	Wait(6.0F);
	EXPECT_EQ(Subtitle(), "") << "the first line goes after a while";
	EXPECT_EQ(Tip(), "Walk to the bus's front door and press F");
	Key(SDLK_F4);
	EXPECT_EQ(Subtitle(), "") << "pressed again, the tip goes";

	EXPECT_EQ(Tip(), "Walk to the bus's front door and press F");

	// F where the figure stands, away from the bus, says how far its door is and where.
	Key(SDLK_f);
	Frame(2);
	EXPECT_EQ(LocalPlayer()->GetCameraMode(), kCameraModeWalking);
	const std::string door = InfoLine();
	EXPECT_EQ(door.rfind("The bus's front door is ", 0), 0U) << door;
	EXPECT_NE(door.find(" m "), std::string::npos) << door;

	// It keeps telling the way while the figure looks for the door, well past a line's three seconds.
	Wait(6.0F);
	EXPECT_EQ(InfoLine().rfind("The bus's front door is ", 0), 0U) << InfoLine();
	ASSERT_NO_FATAL_FAILURE(GetIn());
	EXPECT_TRUE(RunUntil([] { return (Subtitle().empty()); }, 0.5F)) << "in the seat, the way to the bus goes: " << Subtitle();
	ASSERT_EQ(Tip(), "Start the engine: press M");
	Key(SDLK_m);
	ASSERT_TRUE(RunUntil([] { return ((Bus()->GetVehicleFlags() & VehicleController::kVehicleMotorRunning) != 0); }, 5.0F));
	ASSERT_EQ(Tip(), "Let go of the hand brake: press B");

	// The brake lets go once the motor has filled the air reservoir.
	for (int a = 0; (a < 40) && (Bus()->GetHandBrakeEngaged()); a++)
	{
		Key(SDLK_b);
		Wait(0.5F);
	}

	ASSERT_FALSE(Bus()->GetHandBrakeEngaged());
	ASSERT_EQ(Tip(), "Put the drive lever in D: press PageDown");
	Key(SDLK_PAGEDOWN);
	ASSERT_TRUE(RunUntil([] { return (Bus()->GetDriveDirection() == 1); }, 1.0F));

	const std::string next = std::string("Next stop: ") + TheGameApplication->GetNextRouteStopName(LocalPlayer()) + " is ";
	EXPECT_EQ(Tip().substr(0, next.size()), next);
	EXPECT_NE(Tip().find("Up drives"), std::string::npos) << "standing ready, the tip names the key that drives: " << Tip();

	// Driving off, the tip still tells the way to the stop.
	HoldKey(SDLK_UP, 2.0F);
	EXPECT_NE(Bus()->GetSpeed(), 0.0F);
	EXPECT_EQ(Tip().substr(0, next.size()), next);
	EXPECT_EQ(log.Errors(), "");
}

// Chapter 1 of the story opens with a phone call: the phone rings once the chapter's first pause is over, and the
// phone key answers it; when the call has been spoken, the chapter sends the player on.
TEST_F(ChapterOnePlayTest, ThePhoneRingsAndThePhoneKeyAnswersIt)
{
	ASSERT_TRUE(RunUntil([] { return ((TourRunning()) && (RunningChapter())); }, 20.0F)) << log.Errors();
	EXPECT_EQ(RunningChapter()->GetSceneIndex(), 1);
	EXPECT_EQ(RunningChapter()->GetStoryState(), 1000);

	MobilePhone *phone = LocalPlayer()->GetMobilePhone();
	ASSERT_NE(phone, nullptr);
	ASSERT_TRUE(RunUntil([phone] { return (phone->GetDeviceState() == Conversation::kStateRinging); }, 10.0F)) << "the phone rings";
	EXPECT_EQ(RunningChapter()->GetStoryState(), 1010);

	// It rings until it is answered.
	Wait(3.0F);
	EXPECT_EQ(phone->GetDeviceState(), uint32(Conversation::kStateRinging));
	Key(SDLK_p);
	EXPECT_EQ(phone->GetDeviceState(), uint32(Conversation::kStateTalking));
	EXPECT_TRUE(RunUntil([] { return (RunningChapter()->GetStoryState() > 1010); }, 120.0F)) << "the call is over";
	EXPECT_EQ(RunningChapter()->GetStoryState(), 1020);
	EXPECT_EQ(phone->GetDeviceState(), uint32(Conversation::kStateIdle));
	EXPECT_EQ(log.Errors(), "");
}
