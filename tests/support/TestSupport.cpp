/*
 * Gives test programs a way to cut a recorded frame loop into frames, a scratch folder, a lock for
 * the clipboard and random text. The folder and the lock file both go under TMPDIR, or /tmp when
 * it is unset. Programs therefore take turns at the clipboard only when they agree on TMPDIR and
 * DISPLAY.
 */
#include "TestSupport.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

std::vector<std::string> KzTest::FrameTrace::Frame(int index) const
{
	std::vector<std::string> frame;
	// Starting at -1 leaves steps recorded before the first TimeTask outside every frame; an index
	// past the last frame gives an empty list.
	int current = -1;
	for (const std::string& step : steps)
	{
		if (step == "TimeTask")
		{
			current++;
		}

		if (current == index)
		{
			frame.push_back(step);
		}
		else if (current > index)
		{
			break;
		}
	}

	return (frame);
}

std::string KzTest::MakeTemporaryFolder(const char *name)
{
	const char *base = getenv("TMPDIR");
	std::string pattern = std::string((base) ? base : "/tmp") + "/kz-" + name + "-XXXXXX";
	// mkdtemp writes the chosen name over the six X, so it needs the string's own buffer. A
	// failure comes back as an empty string.
	char *folder = mkdtemp(pattern.data());
	return ((folder) ? std::string(folder) : std::string());
}

KzTest::ClipboardLock::ClipboardLock()
{
	// One lock file per display, in the temporary folder every test program of the machine sees.
	const char *display = getenv("DISPLAY");
	const char *base = getenv("TMPDIR");
	std::string name = std::string((base) ? base : "/tmp") + "/kz-clipboard" + ((display) ? display : "");
	descriptor = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	if (descriptor >= 0)
	{
		while ((flock(descriptor, LOCK_EX) != 0) && (errno == EINTR))
		{
		}
	}
}

KzTest::ClipboardLock::~ClipboardLock()
{
	if (descriptor >= 0)
	{
		// Closing the descriptor gives up the flock; the file itself stays for the next holder.
		close(descriptor);
	}
}

std::string KzTest::RandomText(std::mt19937& random, int maxLength, bool anyBytes, const char *alphabet)
{
	std::uniform_int_distribution<int> size(0, maxLength);
	std::uniform_int_distribution<int> byte(1, 255);
	std::uniform_int_distribution<int> pick(0, (int) strlen(alphabet) - 1);

	std::string text;
	int length = size(random);
	for (int a = 0; a < length; a++)
	{
		text += (anyBytes) ? (char) byte(random) : alphabet[pick(random)];
	}

	return (text);
}
