#pragma once

#include <random>
#include <string>
#include <vector>

namespace KzTest
{
	// Collects the frame loop's step names; install with TheEngine->SetFrameTraceProc(&FrameTrace::Record, &trace).
	struct FrameTrace
	{
		std::vector<std::string>	steps;

		static void Record(const char *step, void *cookie)
		{
			static_cast<FrameTrace *>(cookie)->steps.emplace_back(step);
		}

		// The steps of the n-th frame (from 0), a frame starting at "TimeTask".
		std::vector<std::string> Frame(int index) const;
	};

	// Up to maxLength characters for fuzzing parsers: any bytes but NUL, or characters of the alphabet.
	std::string RandomText(std::mt19937& random, int maxLength, bool anyBytes, const char *alphabet);

	// A fresh, empty folder under the build tree for one test.
	std::string MakeTemporaryFolder(const char *name);

	// Held by a test that uses the X display's clipboard for its lifetime: test programs running side by side on
	// one display share one clipboard, so such tests take turns.
	class ClipboardLock
	{
		private:

			int		descriptor;

		public:

			ClipboardLock();
			~ClipboardLock();

			ClipboardLock(const ClipboardLock&) = delete;
			ClipboardLock& operator =(const ClipboardLock&) = delete;
	};
}
