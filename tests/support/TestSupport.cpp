#include "TestSupport.h"

#include <stdlib.h>
#include <unistd.h>

std::vector<std::string> KzTest::FrameTrace::Frame(int index) const
{
	std::vector<std::string> frame;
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
	char *folder = mkdtemp(pattern.data());
	return ((folder) ? std::string(folder) : std::string());
}
