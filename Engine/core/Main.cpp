/*
 * Starts the engine under an instance lock that is held until the engine is torn down, runs it on
 * the joined command line, and shows a failure text, if there is one, when initialization fails.
 */
#include "core/Engine.h"
#include "platform/PlatformSystem.h"

#include <string.h>

using namespace Kz;

namespace
{
	// The command line as one text: arguments joined by spaces, as the engine's script grammar expects.
	void JoinArguments(int argc, char **argv, char *text, size_t size)
	{
		size_t length = 0;
		text[0] = 0;
		for (int i = 1; i < argc; i++)
		{
			size_t argumentLength = strlen(argv[i]);
			// The 2 covers the joining space and the terminator: at length 4000 with size 4096, 94
			// characters still fit, while 95 end the joining.
			if (length + argumentLength + 2 > size)
			{
				break;
			}

			if (length != 0)
			{
				text[length++] = ' ';
			}

			memcpy(text + length, argv[i], argumentLength);
			length += argumentLength;
			text[length] = 0;
		}
	}
}

int main(int argc, char **argv)
{
	if (!Platform::AcquireInstanceLock("Kz Engine"))
	{
		return (0);
	}

	static char commandLine[4096];
	JoinArguments(argc, argv, commandLine, sizeof(commandLine));

	Manager<Engine>::New();

	EngineResult result = TheEngine->Initialize(commandLine);
	if (result == kEngineOkay)
	{
		TheEngine->Run();
		TheEngine->Terminate();
	}
	else
	{
		const char *text = Engine::GetStartFailureText(result);
		if (text)
		{
			Platform::ShowMessageBox("Kz Engine", text);
		}
	}

	Manager<Engine>::Delete();
	Platform::ReleaseInstanceLock();
	return (0);
}
