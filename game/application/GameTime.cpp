/*
 * Keeps a time of day as a millisecond value beside separate day, hour, minute and second fields,
 * and runs the game's clock with such times. Set goes from the fields to the value through
 * ComputeTimeValue; assigning an integer goes from the value to the fields through ComputeTime.
 * Arithmetic works on the value alone. TimerTask moves the current time and the countdown by the
 * same step while the clock runs, and needs TheTimeMgr for it.
 */
#include "application/GameTime.h"
#include "application/GameApplication.h"

#include "core/TimeMgr.h"

using namespace Kz;

namespace Kz
{
	GameTimer *TheGameTimer = nullptr;
}

namespace
{
	constexpr int32 kMillisecondsPerHour = 3600000;
	constexpr int32 kMillisecondsPerMinute = 60000;

	// Sums wrap rather than overflow: a time far outside a day is nonsense either way, never undefined.
	int32 AddValues(int32 a, int32 b)
	{
		return ((int32) ((uint32) a + (uint32) b));
	}

	int32 SubtractValues(int32 a, int32 b)
	{
		return ((int32) ((uint32) a - (uint32) b));
	}

	// ComputeTime passes its small fields here, so the one int32 without a positive counterpart
	// does not reach the negation.
	int32 Absolute(int32 x)
	{
		return ((x < 0) ? -x : x);
	}

	// At least two digits, with a leading zero below 10.
	void AppendTwoDigits(String<31>& text, int32 number)
	{
		if ((number >= 0) && (number < 10))
		{
			text += '0';
		}

		text += String<15>(number);
	}
}

GameTime::GameTime()
{
	timeDay = 0;
	timeHour = 0;
	timeMinute = 0;
	timeSecond = 0;
	timeValue = 0;
}

GameTime::GameTime(int32 hour, int32 minute, int32 second, int32 day)
{
	Set(hour, minute, second, day);
}

// The copy starts with a list element of its own, and its value is rebuilt from whole seconds:
// 5415250 arrives as 5415000.
GameTime::GameTime(const GameTime& time) : ListElementBase()
{
	Set(time.timeHour, time.timeMinute, time.timeSecond, time.timeDay);
}

GameTime::GameTime(int32 value)
{
	// ComputeTime adjusts the day instead of setting it, so the day needs a starting value.
	timeDay = 0;
	timeValue = value;
	ComputeTime();
}

GameTime::~GameTime()
{
}

void GameTime::Set(int32 hour, int32 minute, int32 second, int32 day)
{
	timeDay = day;
	timeHour = hour;
	timeMinute = minute;
	timeSecond = second;
	ComputeTimeValue();
}

GameTime& GameTime::operator =(const GameTime& time)
{
	Set(time.timeHour, time.timeMinute, time.timeSecond, time.timeDay);
	return (*this);
}

// The day is kept as the base that ComputeTime adjusts. The += and -= operators come through here,
// so 23:59:59 plus 2000 milliseconds becomes 00:00:01 of the next day.
GameTime& GameTime::operator =(int32 value)
{
	timeValue = value;
	ComputeTime();
	return (*this);
}

GameTime GameTime::operator +(const GameTime& time) const
{
	return (GameTime(AddValues(timeValue, time.timeValue)));
}

GameTime GameTime::operator +(int32 milliseconds) const
{
	return (GameTime(AddValues(timeValue, milliseconds)));
}

GameTime GameTime::operator -(const GameTime& time) const
{
	return (GameTime(SubtractValues(timeValue, time.timeValue)));
}

GameTime GameTime::operator -(int32 milliseconds) const
{
	return (GameTime(SubtractValues(timeValue, milliseconds)));
}

GameTime& GameTime::operator +=(const GameTime& time)
{
	return (*this = AddValues(timeValue, time.timeValue));
}

GameTime& GameTime::operator +=(int32 milliseconds)
{
	return (*this = AddValues(timeValue, milliseconds));
}

GameTime& GameTime::operator -=(const GameTime& time)
{
	return (*this = SubtractValues(timeValue, time.timeValue));
}

GameTime& GameTime::operator -=(int32 milliseconds)
{
	return (*this = SubtractValues(timeValue, milliseconds));
}

bool GameTime::operator ==(const GameTime& time) const
{
	return ((timeHour == time.timeHour) && (timeMinute == time.timeMinute) && (timeSecond == time.timeSecond));
}

bool GameTime::operator !=(const GameTime& time) const
{
	return (!(*this == time));
}

bool GameTime::operator <(const GameTime& time) const
{
	return (timeValue < time.timeValue);
}

bool GameTime::operator >(const GameTime& time) const
{
	return (timeValue > time.timeValue);
}

bool GameTime::operator <=(const GameTime& time) const
{
	return (timeValue <= time.timeValue);
}

bool GameTime::operator >=(const GameTime& time) const
{
	return (timeValue >= time.timeValue);
}

void GameTime::ComputeTimeValue(void)
{
	// The day takes no part: 01:30:15 gives 3600000 + 1800000 + 15000 = 5415000. Unsigned
	// arithmetic lets oversized fields wrap.
	uint32 value = (uint32) timeHour * kMillisecondsPerHour + (uint32) timeMinute * kMillisecondsPerMinute + (uint32) timeSecond * 1000U;
	timeValue = (int32) value;
}

void GameTime::ComputeTime(void)
{
	int32 value = timeValue;
	if (value < 0)
	{
		// The value stays negative: a countdown that ran past zero must still read as run out.
		timeDay--;
		// Borrowing a day gives the fields a clock reading: -1000 becomes 86399000, which is
		// 23:59:59 of the day before.
		value += kMillisecondsPerDay;
	}
	else if (value >= kMillisecondsPerDay)
	{
		// Whole days move into the day counter and the rest of the time is kept, so that a clock that passes
		// midnight goes on from where it was.
		timeDay += value / kMillisecondsPerDay;
		// A value of 90000000 adds one day and leaves 3600000, which is 01:00:00.
		value %= kMillisecondsPerDay;
		timeValue = value;
	}

	int32 seconds = value / 1000;
	timeHour = seconds / 3600;
	timeMinute = (seconds - timeHour * 3600) / 60;
	timeSecond = seconds - timeHour * 3600 - timeMinute * 60;

	// More than a day before day 0 leaves the fields negative.
	timeHour = Absolute(timeHour);
	timeMinute = Absolute(timeMinute);
	timeSecond = Absolute(timeSecond);
}

String<31> GameTime::GetString(bool withSeconds, bool withAmPm, bool force24) const
{
	bool twelveHour = (!force24) && (TheGameApplication) && (TheGameApplication->GetTwelveHourClock() == 1);

	int32 hour = timeHour;
	if (twelveHour)
	{
		// Both 0 and 12 show as 12, and 13 shows as 1.
		hour %= 12;
		if (hour == 0)
		{
			hour = 12;
		}
	}

	String<31> text;
	AppendTwoDigits(text, hour);
	text += ":";
	AppendTwoDigits(text, timeMinute);
	if (withSeconds)
	{
		text += ":";
		AppendTwoDigits(text, timeSecond);
	}

	if ((twelveHour) && (withAmPm))
	{
		// Read from timeHour, because the local hour has already been folded to twelve.
		text += ((timeHour >= 12) && (timeHour <= 23)) ? " pm" : " am";
	}

	return (text);
}

GameTimer::GameTimer()
{
	timerFlags = 0;
	lastStep = 0;
	speedFactor = 1;
}

GameTimer::~GameTimer()
{
}

void GameTimer::Create(void)
{
	if (!TheGameTimer)
	{
		TheGameTimer = new GameTimer;
	}
}

void GameTimer::Release(void)
{
	delete TheGameTimer;
	TheGameTimer = nullptr;
}

void GameTimer::Initialize(const GameTime& start)
{
	// This clears the running flag too, so the clock stands until kTimerRunning is set.
	// SetTimerFlags replaces the whole word, so the pending reset must be passed along with it to
	// survive.
	timerFlags = kTimerResetPending;
	lastStep = 0;
	startTime = start;
	currentTime = start;
	speedFactor = 1;
}

void GameTimer::Set(const GameTime& start, const GameTime& current)
{
	startTime = start;
	currentTime = current;
}

void GameTimer::TimerTask(void)
{
	// Done before the running test, so a stopped clock also goes back to its start time.
	if (timerFlags & kTimerResetPending)
	{
		currentTime = startTime;
		timerFlags &= ~kTimerResetPending;
	}

	if (!(timerFlags & kTimerRunning))
	{
		return;
	}

	lastStep = speedFactor * TheTimeMgr->GetGameDeltaTime();
	currentTime += lastStep;

	// Zero means that no countdown is under way.
	if (countdownTime.GetTimeValue() != 0)
	{
		countdownTime -= lastStep;
		if (countdownTime.GetTimeValue() <= 0)
		{
			// Set also clears the day, which ComputeTime lowers when the value drops below zero.
			countdownTime.Set(0, 0, 0, 0);
		}
	}
}

GameTime GameTimer::GetSystemTime(void)
{
	DateTime dateTime;
	TimeMgr::GetDateTime(&dateTime);
	return (GameTime(dateTime.hour, dateTime.minute, dateTime.second, 0));
}
