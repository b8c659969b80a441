#pragma once

#include "core/Types.h"

namespace Kz
{
	// The requests of any heap that failed on the calling thread so far. Code that builds many objects at once
	// (a screen and its elements) compares it before and after, in place of carrying each failure back up.
	uint64 GetThreadFailedRequestCount(void);

	// For tests of what a used-up heap does: the calling thread's next `count` requests of any heap are served
	// and every later one fails, as when the process has no more memory, until a negative count lifts the
	// limit. Other threads are not affected.
	void SetThreadRequestLimit(int64 count);
}
