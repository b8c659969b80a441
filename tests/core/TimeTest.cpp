/*
 * Tests the clock, its timed events and the interpolators on a counter that moves only when a test
 * moves it. The fixture installs that counter before it creates the time manager. A frame then
 * advances the counter and runs TimeTask, which updates the system and game times and fires due
 * events, while interpolators take their step from the game delta of the latest frame. The counter
 * and the manager are global, so each test sets them up and takes them down again. The calendar
 * tests at the end use the real clock and no manager.
 */
#include "core/Text.h"
#include "core/TimeMgr.h"

#include <gtest/gtest.h>
#include <vector>

using namespace Kz;

namespace
{
	// A counter in microseconds that the test moves by hand.
	uint64 fakeCounter = 0;

	uint64 FakeCounter(void)
	{
		return (fakeCounter);
	}

	class TimeTest : public testing::Test
	{
		protected:

			void SetUp() override
			{
				// Starting away from zero shows that times count from the manager's creation:
				// after one second the system time is 1000, not 6000.
				fakeCounter = 5000000;
				// This comes before New, so that the manager sees the fake counter from its start.
				// The second argument is the counter's rate per second, so 1000 counts make a
				// millisecond.
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(&FakeCounter, 1000000);
				ASSERT_EQ(Manager<TimeMgr>::New(), kEngineOkay);
			}

			void TearDown() override
			{
				Manager<TimeMgr>::Delete();
				// Withdraws the fake counter, so that a manager created later does not depend on
				// it.
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
			}

			// Advances the counter by a number of microseconds and runs one frame.
			void Frame(uint64 microseconds)
			{
				fakeCounter += microseconds;
				TheTimeMgr->TimeTask();
			}
	};
}

TEST_F(TimeTest, LongFrameIsClampedForTheGameOnly)
{
	// One second passes. The system clock takes all 1000 ms, while the game gets at most 250 ms
	// from a frame, so a long stall does not make it jump.
	Frame(1000000);
	EXPECT_EQ(TheTimeMgr->GetSystemDeltaTime(), 1000);
	EXPECT_EQ(TheTimeMgr->GetFloatSystemDeltaTime(), 1000.0F);
	EXPECT_EQ(TheTimeMgr->GetGameDeltaTime(), 250);
	EXPECT_EQ(TheTimeMgr->GetFloatGameDeltaTime(), 250.0F);
	EXPECT_EQ(TheTimeMgr->GetSystemTime(), 1000);
	EXPECT_EQ(TheTimeMgr->GetGameTime(), 250);

	// A counter that did not advance gives nothing, and neither does one that went back.
	Frame(0);
	EXPECT_EQ(TheTimeMgr->GetSystemDeltaTime(), 0);
	EXPECT_EQ(TheTimeMgr->GetGameDeltaTime(), 0);
	// Three milliseconds backwards count as no time at all. The system time stays at 1000 and does
	// not drop to 997.
	fakeCounter -= 3000;
	TheTimeMgr->TimeTask();
	EXPECT_EQ(TheTimeMgr->GetSystemDeltaTime(), 0);
	EXPECT_EQ(TheTimeMgr->GetSystemTime(), 1000);
}

TEST_F(TimeTest, ClocksWrapPastTwoToTheThirtyOneMillisecondsAndTheirDifferencesHold)
{
	// One frame brings the running clock to its top, and a large scale brings the game clock near it.
	TheTimeMgr->SetTimeScale(8.0e6F);
	// The game clock gets the 250 ms limit first and the scale after it: 250 * 8.0e6 = 2000000000.
	// The ULL suffix keeps the product for the counter in 64 bits.
	Frame(0x7FFFFFFFULL * 1000);
	EXPECT_EQ(TheTimeMgr->GetSystemTime(), 0x7FFFFFFF);
	EXPECT_EQ(TheTimeMgr->GetGameTime(), 2000000000);
	int32 system = TheTimeMgr->GetSystemTime();
	int32 game = TheTimeMgr->GetGameTime();

	TheTimeMgr->SetTimeScale(1.0e6F);
	Frame(250000);
	// 0x7FFFFFFF + 250 is 0x800000F9, which is negative as an int32. The game sum, 2250000000, is
	// added unsigned because a signed addition would overflow.
	EXPECT_EQ(TheTimeMgr->GetSystemTime(), (int32) 0x800000F9);
	EXPECT_EQ(TheTimeMgr->GetGameTime(), (int32) (2000000000U + 250000000U));
	// After the wrap a plain comparison would place the new time before the old one. The sign of
	// the difference still gives the right order, as long as the two times lie less than 2^31 ms
	// apart.
	EXPECT_EQ(TimeDifference(TheTimeMgr->GetSystemTime(), system), 250);
	EXPECT_EQ(TimeDifference(TheTimeMgr->GetGameTime(), game), 250000000);
	EXPECT_LT(TimeDifference(system, TheTimeMgr->GetSystemTime()), 0);

	// A deadline set just before the wrap lies after it, and comes due by difference.
	int32 deadline = AddTime(system, 100);
	// The deadline is the old time plus 100, while the clock now stands at plus 250, so it is 150
	// ms overdue. At plus 50 it would still lie 50 ms ahead.
	EXPECT_LT(deadline, 0);
	EXPECT_GT(TimeDifference(TheTimeMgr->GetSystemTime(), deadline), 0);
	EXPECT_LT(TimeDifference(AddTime(system, 50), deadline), 0);
}

TEST_F(TimeTest, FractionsCarryToLaterFrames)
{
	// Half a millisecond of real time stays in the counter.
	Frame(2500);
	EXPECT_EQ(TheTimeMgr->GetSystemDeltaTime(), 2);
	// The 500 microseconds left over from the first frame and these 2500 make exactly 3 ms.
	Frame(2500);
	EXPECT_EQ(TheTimeMgr->GetSystemDeltaTime(), 3);

	// A scaled millisecond's fraction is given out on a later frame.
	TheTimeMgr->SetTimeScale(0.5F);
	// Each frame is worth 1.5 ms of game time. The first gives 1 and carries 0.5, the second
	// reaches 2.0 and gives 2, and the third gives 1 again.
	std::vector<int32> deltas;
	for (int32 i = 0; i < 3; i++)
	{
		Frame(3000);
		deltas.push_back(TheTimeMgr->GetGameDeltaTime());
	}

	EXPECT_EQ(deltas, (std::vector<int32>{1, 2, 1}));
	// The two unscaled frames gave 2 + 3, the scaled ones 1 + 2 + 1.
	EXPECT_EQ(TheTimeMgr->GetGameTime(), 5 + 4);
}

TEST_F(TimeTest, ResetTimeDropsTheDeltasButKeepsTheTotals)
{
	TheTimeMgr->SetTimeScale(0.5F);
	Frame(3000);
	EXPECT_EQ(TheTimeMgr->GetGameDeltaTime(), 1);

	// These 70 ms lie between the last frame and the reset, so neither clock may ever count them.
	fakeCounter += 70000;
	TheTimeMgr->ResetTime();
	EXPECT_EQ(TheTimeMgr->GetSystemDeltaTime(), 0);
	EXPECT_EQ(TheTimeMgr->GetGameDeltaTime(), 0);
	EXPECT_EQ(TheTimeMgr->GetSystemTime(), 3);
	EXPECT_EQ(TheTimeMgr->GetTimeScale(), 0.5F);

	// The time before the reset and the carried half millisecond are both gone.
	Frame(3000);
	EXPECT_EQ(TheTimeMgr->GetSystemDeltaTime(), 3);
	// With the half millisecond still carried, 1.5 + 0.5 would give 2 here.
	EXPECT_EQ(TheTimeMgr->GetGameDeltaTime(), 1);
}

namespace
{
	// Notes the game time of each call, so a test can check how often and also when an event
	// fired. The record reaches the static callbacks through the cookie.
	struct FireRecord
	{
		std::vector<int32>	times;

		static void Fire(DeferredEvent *, void *cookie)
		{
			static_cast<FireRecord *>(cookie)->times.push_back(TheTimeMgr->GetGameTime());
		}

		static void FireAndRemove(DeferredEvent *event, void *cookie)
		{
			Fire(event, cookie);
			// Unlinks the event while TimeTask is still working through the list. The object
			// itself stays alive and remains the caller's.
			event->Detach();
		}
	};
}

TEST_F(TimeTest, TimerFiresWhenDueAndEveryFrameAfter)
{
	FireRecord record;
	// The 100 ms count from now, at game time 0. The frame ending at 50 is too early, and the
	// timer then stays due, so it fires at 100, 150 and 200.
	Timer timer(100, &FireRecord::Fire, &record);
	TheTimeMgr->deferredEventList.Append(&timer);

	for (int32 i = 0; i < 4; i++)
	{
		Frame(50000);
	}

	EXPECT_EQ(record.times, (std::vector<int32>{100, 150, 200}));

	// A timer that removes itself fires once.
	FireRecord once;
	// Created at game time 200, so it is due at 230. The frames at 260 and 290 no longer find it
	// in the list.
	Timer single(30, &FireRecord::FireAndRemove, &once);
	TheTimeMgr->deferredEventList.Append(&single);
	for (int32 i = 0; i < 3; i++)
	{
		Frame(30000);
	}

	EXPECT_EQ(once.times, (std::vector<int32>{230}));
	EXPECT_FALSE(TheTimeMgr->deferredEventList.Member(&single));
}

TEST_F(TimeTest, DeferredEventsWithoutKeepAreDeletedAfterFiring)
{
	// Counts destructor calls, which shows whether the list deleted an event or only unlinked it.
	struct Counted : DeferredEvent
	{
		int32	*deleted;

		Counted(CompletionProc *proc, void *cookie, int32 *deletedCount) : DeferredEvent(proc, cookie), deleted(deletedCount) {}
		~Counted() override
		{
			++*deleted;
		}
	};

	FireRecord record;
	int32 deleted = 0;
	Counted *transient = new Counted(&FireRecord::Fire, &record, &deleted);
	// Without the keep flag the event is deleted after it fires, so it must come from new. The
	// other event lives on the stack and relies on the flag being set by default.
	transient->SetKeepFlag(false);
	Counted kept(&FireRecord::Fire, &record, &deleted);
	TheTimeMgr->deferredEventList.Append(transient);
	TheTimeMgr->deferredEventList.Append(&kept);

	Frame(1000);
	EXPECT_EQ(record.times.size(), 2U);
	EXPECT_EQ(deleted, 1);
	EXPECT_EQ(TheTimeMgr->deferredEventList.First(), &kept);

	// Shutting the manager down unlinks events without deleting them.
	Manager<TimeMgr>::Delete();
	EXPECT_EQ(TheTimeMgr, nullptr);
	EXPECT_EQ(kept.GetOwningList(), nullptr);
	EXPECT_EQ(deleted, 1);
	// TearDown deletes the manager again, so the test must leave one behind.
	ASSERT_EQ(Manager<TimeMgr>::New(), kEngineOkay);
}

TEST_F(TimeTest, CallbackMayDestroyTheEventThatWouldFireNext)
{
	// The first event's callback deletes the second, which the walk over the list must then pass by.
	struct Chain
	{
		DeferredEvent	*victim = nullptr;
		int32			calls = 0;

		static void Fire(DeferredEvent *, void *cookie)
		{
			Chain *chain = static_cast<Chain *>(cookie);
			chain->calls++;
			// Only the first call finds a victim. The later call deletes a null pointer, which
			// does nothing.
			delete chain->victim;
			chain->victim = nullptr;
		}
	};

	Chain chain;
	DeferredEvent first(&Chain::Fire, &chain);
	chain.victim = new DeferredEvent(&Chain::Fire, &chain);
	DeferredEvent last(&Chain::Fire, &chain);
	// The victim must stand directly behind the first event. Only then does it vanish just when
	// the walk is about to move on to it.
	TheTimeMgr->deferredEventList.Append(&first);
	TheTimeMgr->deferredEventList.Append(chain.victim);
	TheTimeMgr->deferredEventList.Append(&last);

	Frame(1000);
	// The first and last events fire, the victim never does. Its destructor has taken it out of
	// the list, which leaves two elements.
	EXPECT_EQ(chain.calls, 2);
	EXPECT_EQ(TheTimeMgr->deferredEventList.GetElementCount(), 2);
}

namespace
{
	// Completions and loops are counted apart, because reaching an end may report either one or,
	// when a forward run turns round, neither.
	struct EndRecord
	{
		int32	completions = 0;
		int32	loops = 0;

		static void Complete(Interpolator *, void *cookie)
		{
			static_cast<EndRecord *>(cookie)->completions++;
		}

		static void Loop(Interpolator *, void *cookie)
		{
			static_cast<EndRecord *>(cookie)->loops++;
		}
	};

	// One row of the table: the starting state, the update to call, and the state and callback
	// counts expected after a single step. An expected mode of 0 means that the interpolator has
	// stopped.
	struct InterpolatorCase
	{
		const char	*name;
		float		value;
		float		min;
		float		max;
		uint32		mode;
		bool		extended;
		float		expectValue;
		uint32		expectMode;
		int32		expectCompletions;
		int32		expectLoops;
	};

	const uint32 kForward = kInterpolatorForward;
	const uint32 kBackward = kInterpolatorBackward;
	const uint32 kLoop = kInterpolatorLoop;
	const uint32 kOscillate = kInterpolatorOscillate;

	// Every case moves 0.2 (rate 0.001 over a 200 ms frame).
	const InterpolatorCase kInterpolatorCases[] =
	{
		{"forward inside", 0.3F, 0.0F, 1.0F, kForward, false, 0.5F, kForward, 0, 0},
		{"forward stops at the maximum", 0.9F, 0.0F, 1.0F, kForward, false, 1.0F, 0, 1, 0},
		{"forward loops", 0.9F, 0.0F, 1.0F, kForward | kLoop, false, 0.1F, kForward | kLoop, 0, 1},
		{"forward oscillates without loop", 0.9F, 0.0F, 1.0F, kForward | kOscillate, false, 0.9F, kBackward | kOscillate, 0, 0},
		{"forward oscillates with loop", 0.9F, 0.0F, 1.0F, kForward | kLoop | kOscillate, false, 0.9F, kBackward | kLoop | kOscillate, 0, 0},
		{"forward loop limited to the maximum", 0.9F, 0.95F, 1.0F, kForward | kLoop, false, 1.0F, kForward | kLoop, 0, 1},
		{"backward stops at the minimum", 0.1F, 0.0F, 1.0F, kBackward, false, 0.0F, 0, 1, 0},
		{"backward without loop ignores oscillate", 0.1F, 0.0F, 1.0F, kBackward | kOscillate, false, 0.0F, 0, 1, 0},
		{"backward oscillates with loop", 0.1F, 0.0F, 1.0F, kBackward | kLoop | kOscillate, false, 0.1F, kForward | kLoop | kOscillate, 0, 1},
		{"backward loops", 0.1F, 0.0F, 1.0F, kBackward | kLoop, false, 0.9F, kBackward | kLoop, 0, 1},
		{"stopped", 0.5F, 0.0F, 1.0F, 0, false, 0.5F, 0, 0, 0},
		{"reversed range climbs in the plain update", 0.9F, 1.0F, 0.0F, kForward, false, 0.0F, 0, 1, 0},
		{"reversed range descends in the extended update", 0.9F, 1.0F, 0.0F, kForward, true, 0.7F, kForward, 0, 0},
		{"reversed range stops at its maximum", 0.1F, 1.0F, 0.0F, kForward, true, 0.0F, 0, 1, 0},
		{"reversed range loops", 0.1F, 1.0F, 0.0F, kForward | kLoop, true, 0.9F, kForward | kLoop, 0, 1},
		{"reversed range oscillates", 0.1F, 1.0F, 0.0F, kForward | kOscillate, true, 0.1F, kBackward | kOscillate, 0, 0},
		{"extended update on a normal range", 0.9F, 0.0F, 1.0F, kForward | kLoop, true, 0.1F, kForward | kLoop, 0, 1}
	};
}

// Moving 0.9 by 0.2 gives 1.1. A loop subtracts the length of the range, which leaves 0.1, and an
// oscillation mirrors at the maximum, which leaves 0.9. In the range from 0.95 to 1.0 a loop
// subtracts only 0.05, and the resulting 1.05 is cut to 1.0. A reversed range needs UpdateValueEx:
// the plain update adds, finds itself past the maximum of 0.0 and stops there.
TEST_F(TimeTest, InterpolatorHandlesEveryEndOfItsRange)
{
	// The frame has to run first, since the step is the game delta times the rate. 200 ms stays
	// below the limit of 250 for a frame.
	Frame(200000);
	ASSERT_EQ(TheTimeMgr->GetGameDeltaTime(), 200);

	for (const InterpolatorCase& c : kInterpolatorCases)
	{
		EndRecord record;
		Interpolator interpolator(c.value, 0.001F, c.mode);
		interpolator.SetRange(c.min, c.max);
		interpolator.SetCompletionProc(&EndRecord::Complete, &record);
		interpolator.SetLoopProc(&EndRecord::Loop, &record);

		float result = (c.extended) ? interpolator.UpdateValueEx() : interpolator.UpdateValue();
		EXPECT_NEAR(result, c.expectValue, 1.0e-5F) << c.name;
		EXPECT_EQ(interpolator.GetMode(), c.expectMode) << c.name;
		EXPECT_EQ(record.completions, c.expectCompletions) << c.name;
		EXPECT_EQ(record.loops, c.expectLoops) << c.name;
	}
}

TEST_F(TimeTest, InterpolatorReturnsTheEasedValueAndStoresTheLinearOne)
{
	EXPECT_FLOAT_EQ(Interpolator::Smooth(0.5F), 0.5F);
	EXPECT_FLOAT_EQ(Interpolator::Sine(0.5F), 0.5F);
	// 3 * 0.25^2 - 2 * 0.25^3 = 0.1875 - 0.03125 = 0.15625.
	EXPECT_FLOAT_EQ(Interpolator::Smooth(0.25F), 0.15625F);
	EXPECT_NEAR(Interpolator::Sine(1.0F), 1.0F, 1.0e-6F);

	Frame(100000);
	Interpolator interpolator(0.15F, 0.001F, kInterpolatorForward, &Interpolator::Smooth);
	// The step leads from 0.15 to 0.25, and only the returned value is eased. Storing the eased
	// value would make the next step start from the wrong place.
	EXPECT_FLOAT_EQ(interpolator.UpdateValue(), 0.15625F);
	EXPECT_FLOAT_EQ(interpolator.GetValue(), 0.25F);

	// A default interpolator has no direction, so it stays at 0 although the last frame had a
	// delta of 100 ms.
	Interpolator idle;
	EXPECT_EQ(idle.GetMode(), 0U);
	EXPECT_EQ(idle.GetMinValue(), 0.0F);
	EXPECT_EQ(idle.GetMaxValue(), 1.0F);
	EXPECT_EQ(idle.UpdateValue(), 0.0F);
}

TEST(TimeDateTest, DateTimeIsTheLocalCalendar)
{
	DateTime dateTime;
	TimeMgr::GetDateTime(&dateTime);
	EXPECT_GE(dateTime.year, 2024);
	EXPECT_GE(dateTime.month, 1);
	EXPECT_LE(dateTime.month, 12);
	EXPECT_GE(dateTime.day, 1);
	EXPECT_LE(dateTime.day, 31);
	EXPECT_LE(dateTime.hour, 23);
	EXPECT_LE(dateTime.minute, 59);
	// 60 allows for a leap second.
	EXPECT_LE(dateTime.second, 60);
}

TEST(TimeDateTest, DateTimeStringsAreShortLocalTexts)
{
	// The starting text shows afterwards whether both strings were really written.
	String<127> date("unchanged");
	String<127> time("unchanged");
	TimeMgr::GetDateTimeStrings(&date, &time);

	for (const String<127> *text : {&date, &time})
	{
		EXPECT_GT(text->Length(), 0);
		EXPECT_LE(text->Length(), 63);
		EXPECT_FALSE(Text::CompareText(*text, "unchanged"));
	}
}
