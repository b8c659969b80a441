/*
 * Sleeps the calling thread and reads the local wall clock, as numbers or as text in the user's
 * locale.
 */
#include "platform/PlatformTime.h"

#include <locale.h>
#include <sched.h>

void Kz::Platform::SleepMilliseconds(int32 milliseconds)
{
	if (milliseconds <= 0)
	{
		sched_yield();
		return;
	}

	timespec request;
	request.tv_sec = milliseconds / 1000;
	// 2500 ms becomes 2 s and 500000000 ns; tv_nsec must stay below one second.
	request.tv_nsec = (long) (milliseconds % 1000) * 1000000L;
	// A signal ends nanosleep early with the remaining time in request, so the loop sleeps only
	// the rest.
	while (nanosleep(&request, &request) != 0)
	{
	}
}

void Kz::Platform::GetLocalDateTime(DateTime *dateTime)
{
	time_t now = time(nullptr);
	tm local = {};
	localtime_r(&now, &local);

	// tm counts years from 1900 and months from 0.
	dateTime->year = local.tm_year + 1900;
	dateTime->month = local.tm_mon + 1;
	dateTime->day = local.tm_mday;
	dateTime->hour = local.tm_hour;
	dateTime->minute = local.tm_min;
	dateTime->second = local.tm_sec;
}

namespace
{
	void FormatLocalTime(char *text, Kz::int32 size, const char *format, const tm *local, locale_t locale)
	{
		size_t length = (locale != (locale_t) 0) ? strftime_l(text, (size_t) size, format, local, locale)
			: strftime(text, (size_t) size, format, local);

		// When strftime returns 0 the buffer's content is undefined, so it is made an empty text.
		if (length == 0)
		{
			text[0] = 0;
		}
	}
}

void Kz::Platform::GetLocalDateTimeText(char *date, char *time, int32 size)
{
	if (size <= 0)
	{
		return;
	}

	time_t now = ::time(nullptr);
	tm local = {};
	localtime_r(&now, &local);

	// The system's own locale, taken without touching the process-wide one that number formatting relies on.
	locale_t locale = newlocale(LC_TIME_MASK, "", (locale_t) 0);
	FormatLocalTime(date, size, "%x", &local, locale);
	FormatLocalTime(time, size, "%X", &local, locale);

	if (locale != (locale_t) 0)
	{
		freelocale(locale);
	}
}
