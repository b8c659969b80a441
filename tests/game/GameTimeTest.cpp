/*
 * Checks the arithmetic, comparison and text form of GameTime values, and the clock and countdown
 * of the game timer. The plain tests work on values alone; the tests on the GameTimerTest fixture
 * drive the timer through Frame, which moves a counter shared by the whole file, lets the time
 * manager read it and then runs the timer task. Expected results name the day, the clock fields
 * and the stored value together, because the day is kept apart from the value.
 */
#include "GameFixture.h"

#include "application/GameTime.h"

#include "core/TimeMgr.h"

#include <gtest/gtest.h>

#include <string>

using namespace Kz;

namespace
{
	// The value is in milliseconds and leaves out the day once a time is normalised: three days
	// and five seconds give day 3 and value 5000. It can be negative, as -1000 for 23:59:59 on day
	// -1.
	struct Fields
	{
		int32	day;
		int32	hour;
		int32	minute;
		int32	second;
		int32	value;
	};

	void ExpectFields(const GameTime& time, const Fields& f)
	{
		EXPECT_EQ(time.GetDay(), f.day);
		EXPECT_EQ(time.GetHour(), f.hour);
		EXPECT_EQ(time.GetMinute(), f.minute);
		EXPECT_EQ(time.GetSecond(), f.second);
		EXPECT_EQ(time.GetTimeValue(), f.value);
	}

	std::string Show(const GameTime& time, bool withSeconds, bool withAmPm, bool force24)
	{
		return (static_cast<const char *>(time.GetString(withSeconds, withAmPm, force24)));
	}

	// The engine's frame time comes from a counter in milliseconds that the test moves.
	uint64 frameCounter = 0;

	uint64 FrameCounter(void)
	{
		return (frameCounter);
	}

	class GameTimerTest : public KzTest::GameFixture
	{
		protected:

			void SetUp(void) override
			{
				frameCounter = 1000;
				// The counter goes in before New and comes out after Delete, so the time manager
				// reads the test's counter for its whole life.
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(&FrameCounter, 1000);
				ASSERT_EQ(Manager<TimeMgr>::New(), kEngineOkay);
				GameFixture::SetUp();
			}

			void TearDown(void) override
			{
				GameFixture::TearDown();
				Manager<TimeMgr>::Delete();
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
			}

			static void Frame(int32 milliseconds)
			{
				frameCounter += (uint64) milliseconds;
				// The time manager has to take in the new counter value first; the timer task then
				// steps by the frame time that results.
				TheTimeMgr->TimeTask();
				TheGameTimer->TimerTask();
			}
	};
}

TEST(GameTimeTest, ValuesNormaliseIntoDaysAndFields)
{
	struct Case
	{
		const char	*what;
		GameTime	time;
		Fields		expect;
	};

	// 45296789 is 12 h (43200000) plus 34 min (2040000) plus 56 s, with 789 ms left over. The last
	// two rows show that + and - drop the operands' days: 10 s on day 4 less 20 s gives day -1,
	// not day 3.
	const Case cases[] =
	{
		{"fields", GameTime(7, 5, 9, 2), {2, 7, 5, 9, 25509000}},
		{"value", GameTime(45296789), {0, 12, 34, 56, 45296789}},
		{"before midnight of day 0", GameTime(-1000), {-1, 23, 59, 59, -1000}},
		{"three days on", GameTime(3 * GameTime::kMillisecondsPerDay + 5000), {3, 0, 0, 5, 5000}},
		{"sum starts on day 0", GameTime(10, 0, 0, 3) + GameTime(1, 0, 0, 5), {0, 11, 0, 0, 39600000}},
		{"difference below zero", GameTime(0, 0, 10, 4) - 20000, {-1, 23, 59, 50, -10000}}
	};

	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		ExpectFields(c.time, c.expect);
	}

	// A copy takes the day and the fields.
	GameTime copy(GameTime(7, 5, 9, 2));
	ExpectFields(copy, {2, 7, 5, 9, 25509000});
}

TEST(GameTimeTest, PassingMidnightKeepsTheTimePastIt)
{
	// Fields stay as given until the value is normalised; then the extra hour is still there on the next day.
	GameTime late(25, 0, 0, 0);
	ExpectFields(late, {0, 25, 0, 0, 90000000});
	// Assigning a number normalises it: 90000000 less one day of 86400000 leaves 3600000, one
	// o'clock on day 1.
	late = late.GetTimeValue();
	ExpectFields(late, {1, 1, 0, 0, 3600000});

	GameTime evening(23, 45, 0, 0);
	ASSERT_EQ(evening.GetTimeValue(), 85500000);
	// 85500000 + 1800000 is 87300000, which is 900000 past midnight.
	evening += 30 * 60000;
	ExpectFields(evening, {1, 0, 15, 0, 900000});

	// The clock goes on from 00:15, not from midnight.
	evening += 1000;
	ExpectFields(evening, {1, 0, 15, 1, 901000});

	// Going back over midnight takes one off the day and leaves the value negative: 901000 -
	// 1200000 = -299000, read as 23:55:01.
	evening -= GameTime(0, 20, 0, 0);
	ExpectFields(evening, {0, 23, 55, 1, -299000});
}

TEST(GameTimeTest, EqualityIsTheTimeOfDayAndOrderIsTheValue)
{
	EXPECT_TRUE(GameTime(10, 20, 30, 0) != GameTime(11, 21, 31, 0));
	EXPECT_FALSE(GameTime(10, 20, 30, 0) == GameTime(11, 21, 31, 0));
	// Day 0 and day 3 differ here, yet the times are equal, since equality does not look at the
	// day.
	EXPECT_TRUE(GameTime(10, 20, 30, 0) == GameTime(10, 20, 30, 3));
	EXPECT_FALSE(GameTime(10, 20, 30, 0) != GameTime(10, 20, 30, 3));

	GameTime early(5, 30, 0, 0);
	GameTime night(20, 0, 0, 0);
	EXPECT_TRUE(early < night);
	EXPECT_TRUE(night > early);
	EXPECT_TRUE(early <= GameTime(5, 30, 0, 0));
	EXPECT_TRUE(early >= GameTime(5, 30, 0, 0));
	EXPECT_FALSE(early > GameTime(5, 30, 0, 0));
	EXPECT_TRUE(GameTime(-1000) < GameTime(0));
}

TEST(GameTimeTest, StringsInTwentyFourHours)
{
	GameTime time(7, 5, 9, 0);
	EXPECT_EQ(Show(time, true, false, false), "07:05:09");
	EXPECT_EQ(Show(time, false, false, false), "07:05");

	// Without the application's twelve-hour option there is no suffix.
	EXPECT_EQ(Show(GameTime(13, 0, 7, 0), true, true, false), "13:00:07");
	EXPECT_EQ(Show(GameTime(23, 59, 0, 0), false, true, true), "23:59");
}

TEST_F(GameTimerTest, StringsUnderTheTwelveHourOption)
{
	struct Case
	{
		GameTime	time;
		bool		withSeconds;
		bool		withAmPm;
		bool		force24;
		const char	*expect;
	};

	// Hours 0 and 12 both read as 12, and only the suffix tells them apart. Leaving the suffix out
	// does not bring back 24 hours (23:01 reads 11:01), while force24 overrides the option.
	const Case cases[] =
	{
		{GameTime(0, 30, 0, 0), false, true, false, "12:30 am"},
		{GameTime(11, 59, 0, 0), false, true, false, "11:59 am"},
		{GameTime(12, 5, 0, 0), false, true, false, "12:05 pm"},
		{GameTime(13, 0, 7, 0), true, true, false, "01:00:07 pm"},
		{GameTime(23, 1, 0, 0), false, false, false, "11:01"},
		{GameTime(13, 0, 0, 0), false, true, true, "13:00"}
	};

	application->SetTwelveHourClock(1);
	for (const Case& c : cases)
	{
		EXPECT_EQ(Show(c.time, c.withSeconds, c.withAmPm, c.force24), c.expect);
	}

	application->SetTwelveHourClock(0);
	EXPECT_EQ(Show(GameTime(13, 0, 0, 0), false, true, false), "13:00");
}

TEST_F(GameTimerTest, TheApplicationKeepsOneClock)
{
	ASSERT_NE(TheGameTimer, nullptr);
	GameTimer *timer = TheGameTimer;
	GameTimer::Create();
	EXPECT_EQ(TheGameTimer, timer);

	EXPECT_EQ(timer->GetTimerFlags(), 0U);
	EXPECT_EQ(timer->GetSpeedFactor(), 1);
	EXPECT_EQ(timer->GetCurrentTime().GetTimeValue(), 0);

	delete application;
	application = nullptr;
	EXPECT_EQ(TheGameTimer, nullptr);
}

TEST_F(GameTimerTest, RunsWithTheFrameTimeFromItsStartTime)
{
	GameTimer *timer = TheGameTimer;
	// A factor other than 1 makes it visible that Initialize puts the speed back to 1.
	timer->SetSpeedFactor(3);
	timer->Initialize(GameTime(19, 45, 0, 0));
	EXPECT_EQ(timer->GetTimerFlags(), uint32(GameTimer::kTimerResetPending));
	EXPECT_EQ(timer->GetSpeedFactor(), 1);

	// Stopped, the first task still takes the start time, and the clock stays there.
	timer->GetCurrentTime() = GameTime(8, 0, 0, 0);
	// The pending start time replaces the 08:00 written through the reference, and the last step
	// is 0 because the clock is not running.
	Frame(16);
	EXPECT_EQ(timer->GetTimerFlags(), 0U);
	EXPECT_EQ(timer->GetCurrentTime().GetTimeValue(), GameTime(19, 45, 0, 0).GetTimeValue());
	EXPECT_EQ(timer->GetLastStep(), 0);

	timer->SetTimerFlags(GameTimer::kTimerRunning);
	// Ten frames of 100 ms at speed 1 add one second to 71100000.
	for (int32 a = 0; a < 10; a++)
	{
		Frame(100);
	}

	EXPECT_EQ(timer->GetLastStep(), 100);
	ExpectFields(timer->GetCurrentTime(), {0, 19, 45, 1, 71101000});

	timer->SetSpeedFactor(60);
	// 50 ms at speed 60 is a step of 3000 ms, so the seconds go from 1 to 4.
	Frame(50);
	EXPECT_EQ(timer->GetLastStep(), 3000);
	EXPECT_EQ(timer->GetCurrentTime().GetSecond(), 4);

	// Paused, the time stands.
	timer->SetTimerFlags(0);
	Frame(500);
	EXPECT_EQ(timer->GetCurrentTime().GetSecond(), 4);

	// Across midnight the day counts on.
	timer->SetSpeedFactor(1);
	timer->SetTimerFlags(GameTimer::kTimerRunning);
	// The clock goes on from the second argument: 86399000 plus five frames of 250 ms is 86400250,
	// or 250 ms into day 1.
	timer->Set(GameTime(0, 0, 0, 0), GameTime(23, 59, 59, 0));
	Frame(250);
	Frame(250);
	Frame(250);
	Frame(250);
	Frame(250);
	ExpectFields(timer->GetCurrentTime(), {1, 0, 0, 0, 250});
}

TEST_F(GameTimerTest, CountdownStopsAtZero)
{
	GameTimer *timer = TheGameTimer;
	timer->Initialize(GameTime(12, 0, 0, 0));
	timer->SetTimerFlags(GameTimer::kTimerRunning);
	timer->GetCountdownTime() = 5000;

	int32 frames = 0;
	// The frame limit ends the loop even if the countdown never reaches zero.
	while ((timer->GetCountdownTime().GetTimeValue() != 0) && (frames < 1000))
	{
		Frame(16);
		frames++;
	}

	// 5000 / 16 is 312.5, so frame 313 would pass zero by 8 ms and is held at zero.
	EXPECT_EQ(frames, 313);
	ExpectFields(timer->GetCountdownTime(), {0, 0, 0, 0, 0});

	Frame(16);
	EXPECT_EQ(timer->GetCountdownTime().GetTimeValue(), 0);
	// The clock does not stop with the countdown: 314 frames of 16 ms add 5024 to noon's 43200000.
	ExpectFields(timer->GetCurrentTime(), {0, 12, 0, 5, 43205024});
}
