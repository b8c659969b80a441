#include "platform/PlatformSystem.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

using namespace Kz;

namespace
{
	// Starts Tavrel with its own lock folder and working folder and the given arguments; returns its
	// process id. The test module quits after KZ_TEST_FRAMES frames.
	pid_t StartProgram(const std::string& lockFolder, const std::string& workFolder, const std::vector<const char *>& arguments)
	{
		std::string program = std::string(Platform::GetExecutableFolder()) + "Tavrel";
		std::vector<char *> argv = {program.data()};
		for (const char *argument : arguments)
		{
			argv.push_back(const_cast<char *>(argument));
		}

		argv.push_back(nullptr);

		pid_t pid = fork();
		if (pid == 0)
		{
			setenv("KZ_LOCK_DIR", lockFolder.c_str(), 1);
			setenv("KZ_NO_MESSAGEBOX", "1", 1);
			setenv("SDL_AUDIODRIVER", "dummy", 1);
			setenv("KZ_TEST_FRAMES", "5", 1);
			if (chdir(workFolder.c_str()) != 0)
			{
				_exit(127);
			}

			execv(program.c_str(), argv.data());
			_exit(127);
		}

		return (pid);
	}

	pid_t StartProgram(const std::string& lockFolder, const std::string& workFolder, const char *argument)
	{
		return (StartProgram(lockFolder, workFolder, (argument) ? std::vector<const char *>{argument} : std::vector<const char *>{}));
	}

	void StopProgram(pid_t pid)
	{
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}

	// A sanitizer build of the program starts and ends many times slower.
#if defined(KZ_SANITIZE) || defined(KZ_SANITIZE_THREAD)
	constexpr int kWaitScale = 12;
#else
	constexpr int kWaitScale = 1;
#endif

	// Waits at most the given milliseconds (scaled for sanitizer builds); returns the exit status, or -1 when it
	// has not ended.
	int WaitProgram(pid_t pid, int milliseconds)
	{
		milliseconds *= kWaitScale;
		for (int waited = 0; waited < milliseconds; waited += 10)
		{
			int status = 0;
			if (waitpid(pid, &status, WNOHANG) == pid)
			{
				return ((WIFEXITED(status)) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
			}

			usleep(10000);
		}

		return (-1);
	}
}

TEST(ProgramTest, SecondInstanceExitsAtOnce)
{
	std::string folder = KzTest::MakeTemporaryFolder("instance");
	ASSERT_FALSE(folder.empty());
	setenv("KZ_LOCK_DIR", folder.c_str(), 1);
	ASSERT_TRUE(Platform::AcquireInstanceLock("Kz Engine"));

	pid_t pid = StartProgram(folder, folder, nullptr);
	ASSERT_GT(pid, 0);
	int status = WaitProgram(pid, 5000);
	Platform::ReleaseInstanceLock();
	if (status < 0)
	{
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}

	EXPECT_EQ(status, 0);
}

TEST(ProgramTest, TerminationSignalEndsTheFrameLoop)
{
	std::string folder = KzTest::MakeTemporaryFolder("signal");
	ASSERT_FALSE(folder.empty());

	pid_t pid = StartProgram(folder, folder, nullptr);
	ASSERT_GT(pid, 0);

	// Still running after a while: the plain application never quits by itself.
	EXPECT_EQ(WaitProgram(pid, 1000), -1);
	kill(pid, SIGTERM);
	int status = WaitProgram(pid, 10000);
	if (status < 0)
	{
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}

	EXPECT_EQ(status, 0);
}

TEST(ProgramTest, VariablesSelectTheApplicationModule)
{
	// The shell's quoting leaves one argument or several; joined with spaces both make one assignment.
	// The command line runs after the "variables" script and wins over it.
	struct ModuleCase { const char *script; std::vector<const char *> arguments; };
	const ModuleCase cases[] =
	{
		{nullptr, {"$applicName = \"TestApplication\""}},
		{nullptr, {"$applicName", "=", "\"TestApplication\""}},
		{nullptr, {"$applicName=TestApplication;", "//", "ignored"}},
		{"$applicName = \"TestApplication\"", {}},
		{"$applicName = \"NoSuchModule\";\r\n", {"$applicName = \"TestApplication\""}}
	};

	for (const ModuleCase& c : cases)
	{
		std::string folder = KzTest::MakeTemporaryFolder("module");
		ASSERT_FALSE(folder.empty());
		if (c.script)
		{
			ASSERT_EQ(mkdir((folder + "/Data").c_str(), 0755), 0);
			FILE *file = fopen((folder + "/Data/variables.cfg").c_str(), "wb");
			ASSERT_NE(file, nullptr);
			fputs(c.script, file);
			fclose(file);
		}

		// Only the test module quits by itself: a plain application would still be running.
		pid_t pid = StartProgram(folder, folder, c.arguments);
		ASSERT_GT(pid, 0);
		int status = WaitProgram(pid, 5000);
		if (status < 0)
		{
			StopProgram(pid);
		}

		EXPECT_EQ(status, 0) << ((c.script) ? c.script : c.arguments[0]);
	}
}
