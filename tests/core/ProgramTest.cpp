#include "platform/PlatformSystem.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <signal.h>
#include <sstream>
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
	// process id. The test module quits after KZ_TEST_FRAMES frames. The child runs prepare before it
	// starts the program.
	pid_t StartProgram(const std::string& lockFolder, const std::string& workFolder, const std::vector<const char *>& arguments,
			const std::function<void (void)>& prepare = nullptr)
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

			if (prepare)
			{
				prepare();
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

	// Standard output and error of the child go to the file.
	void RedirectOutput(const std::string& path)
	{
		int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		dup2(file, 1);
		dup2(file, 2);
		close(file);
	}

	std::string ReadWholeFile(const std::string& path)
	{
		std::ifstream file(path, std::ios::binary);
		std::stringstream text;
		text << file.rdbuf();
		return (text.str());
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

TEST(ProgramTest, LosingTheDisplayEndsTheProgramAsAQuitDoes)
{
	std::string folder = KzTest::MakeTemporaryFolder("display");
	ASSERT_FALSE(folder.empty());

	// A private X server, which writes its display number to the pipe once it accepts clients. A fresh server on
	// a machine loaded by other tests' servers sometimes has no graphics context to give: then a new one is tried.
	pid_t server = -1;
	pid_t pid = -1;
	int early = -1;
	for (int attempt = 0; attempt < 3; attempt++)
	{
		int numberPipe[2];
		ASSERT_EQ(pipe(numberPipe), 0);
		server = fork();
		if (server == 0)
		{
			close(numberPipe[0]);
			RedirectOutput(folder + "/server");
			std::string fd = std::to_string(numberPipe[1]);
			execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", (char *) nullptr);
			_exit(127);
		}

		ASSERT_GT(server, 0);
		close(numberPipe[1]);
		char number[16] = {};
		ssize_t length = read(numberPipe[0], number, sizeof(number) - 1);
		close(numberPipe[0]);
		if (length <= 0)
		{
			StopProgram(server);
			FAIL() << "Xvfb did not start";
		}

		std::string display = ":" + std::to_string(atoi(number));
		unlink((folder + "/KzLog.html").c_str());
		pid = StartProgram(folder, folder, {}, [&]
		{
			setenv("DISPLAY", display.c_str(), 1);
			setenv("SDL_VIDEODRIVER", "x11", 1);
			RedirectOutput(folder + "/output");
		});

		ASSERT_GT(pid, 0);

		// The display goes only once the program runs on it: a loaded machine takes a while to start it.
		for (int a = 0; (a < 300) && (ReadWholeFile(folder + "/KzLog.html").find("Application Module") == std::string::npos); a++)
		{
			usleep(100000);
		}

		early = WaitProgram(pid, 1000);
		if ((early == -1) || (ReadWholeFile(folder + "/output").find("graphics context") == std::string::npos))
		{
			break;
		}

		kill(server, SIGTERM);
		waitpid(server, nullptr, 0);
		if (attempt == 2)
		{
			GTEST_SKIP() << "three private X servers gave no graphics context";
		}
	}

	EXPECT_EQ(early, -1);
	kill(server, SIGTERM);
	waitpid(server, nullptr, 0);
	int status = WaitProgram(pid, 10000);
	if (status < 0)
	{
		StopProgram(pid);
	}

	EXPECT_EQ(status, 0) << ReadWholeFile(folder + "/output");
	std::string log = ReadWholeFile(folder + "/KzLog.html");
	EXPECT_NE(log.find("</body></html>"), std::string::npos);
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

		// Only the test module quits by itself: a plain application would still be running. The wait only
		// guards against a hang: a loaded machine takes seconds to open the program's window.
		pid_t pid = StartProgram(folder, folder, c.arguments);
		ASSERT_GT(pid, 0);
		int status = WaitProgram(pid, 30000);
		if (status < 0)
		{
			StopProgram(pid);
		}

		EXPECT_EQ(status, 0) << ((c.script) ? c.script : c.arguments[0]);
	}
}

TEST(ProgramTest, StartFailureNobodyCanAnswerGoesToTheLogAndStandardError)
{
	std::string folder = KzTest::MakeTemporaryFolder("nosound");
	ASSERT_FALSE(folder.empty());

	pid_t pid = StartProgram(folder, folder, {}, [&]
	{
		setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
		RedirectOutput(folder + "/output");
	});

	ASSERT_GT(pid, 0);
	int status = WaitProgram(pid, 10000);
	if (status < 0)
	{
		StopProgram(pid);
	}

	EXPECT_EQ(status, 0);
	const char *text = "The engine was unable to initialize the sound system.";
	EXPECT_NE(ReadWholeFile(folder + "/output").find(text), std::string::npos);
	EXPECT_NE(ReadWholeFile(folder + "/KzLog.html").find(text), std::string::npos);
}

TEST(ProgramTest, FirstRunWithoutDisplayOrSoundCardRunsUnderItsOwnServer)
{
	// The start script's build folder: the program's folder beside the working files.
	std::string folder = KzTest::MakeTemporaryFolder("firstrun");
	ASSERT_FALSE(folder.empty());
	std::string programFolder = Platform::GetExecutableFolder();
	programFolder.pop_back();
	ASSERT_EQ(symlink(programFolder.c_str(), (folder + "/bin").c_str()), 0);

	pid_t pid = fork();
	if (pid == 0)
	{
		// A group of its own, so that the virtual X server goes with it if it has to be stopped.
		setsid();
		unsetenv("DISPLAY");
		unsetenv("SDL_AUDIODRIVER");
		unsetenv("KZ_NO_MESSAGEBOX");
		setenv("BUILD_DIR", folder.c_str(), 1);
		setenv("KZ_LOCK_DIR", folder.c_str(), 1);
		setenv("KZ_TEST_FRAMES", "5", 1);
		RedirectOutput(folder + "/output");
		std::string script = std::string(KZ_SOURCE_FOLDER) + "tools/start.sh";
		execl("/bin/bash", "bash", script.c_str(), "$applicName = \"TestApplication\"", (char *) nullptr);
		_exit(127);
	}

	ASSERT_GT(pid, 0);
	int status = WaitProgram(pid, 60000);
	if (status < 0)
	{
		kill(-pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}

	EXPECT_EQ(status, 0) << ReadWholeFile(folder + "/output");
}
