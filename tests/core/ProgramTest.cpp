#include "platform/PlatformSystem.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace Kz;

namespace
{
	// Starts Tavrel with its own lock folder and working folder; returns its process id.
	pid_t StartProgram(const std::string& lockFolder, const std::string& workFolder, const char *argument)
	{
		std::string program = std::string(Platform::GetExecutableFolder()) + "Tavrel";
		pid_t pid = fork();
		if (pid == 0)
		{
			setenv("KZ_LOCK_DIR", lockFolder.c_str(), 1);
			if (chdir(workFolder.c_str()) != 0)
			{
				_exit(127);
			}

			execl(program.c_str(), program.c_str(), argument, (char *) nullptr);
			_exit(127);
		}

		return (pid);
	}

	// Waits at most the given milliseconds; returns the exit status, or -1 when it has not ended.
	int WaitProgram(pid_t pid, int milliseconds)
	{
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
