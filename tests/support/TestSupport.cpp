#include "TestSupport.h"

#include <stdlib.h>
#include <string.h>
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
