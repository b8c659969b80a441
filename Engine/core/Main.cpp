#include "core/Engine.h"
#include "platform/PlatformSystem.h"

#include <string.h>

using namespace Kz;

namespace
{
	const char kGraphicsFailureText[] = "The engine was unable to create a suitable graphics context.\r\n\r\n"
		"Please make sure your graphics hardware meets the minimum requirements.\r\n\r\n"
		"If you're running in windowed mode for the first time and you see this message,\r\n"
		"make sure your desktop color depth is set to 32-bit color.";

	const char kSoundFailureText[] = "The engine was unable to initialize the sound system.\r\n\r\n"
		"Please make sure that an audio output device is available.\r\n\r\n"
		"Also make sure that you have a sound driver installed.";

	// The command line as one text: arguments joined by spaces, as the engine's script grammar expects.
	void JoinArguments(int argc, char **argv, char *text, size_t size)
	{
		size_t length = 0;
		text[0] = 0;
		for (int i = 1; i < argc; i++)
		{
			size_t argumentLength = strlen(argv[i]);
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
		uint32 tag = GetResultTag(result);
		if ((tag == 'DS') || (tag == 'GR'))
		{
			Platform::ShowMessageBox("Kz Engine", kGraphicsFailureText);
		}
		else if (tag == 'SD')
		{
			Platform::ShowMessageBox("Kz Engine", kSoundFailureText);
		}
	}

	Manager<Engine>::Delete();
	Platform::ReleaseInstanceLock();
	return (0);
}
