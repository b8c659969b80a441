/*
 * Tests the engine's script language, the variables and commands it drives, and the script files
 * that save variables and bindings. Text goes through ExecuteText, where a statement beginning
 * with a dollar sign sets or prints a variable and others name a command. Messages from the engine
 * land in a list of reports, so a test can check their wording and flags or that there were none.
 * The file tests add a resource manager and a temporary working folder, write scripts there and
 * run them again, which shows that the writer's quoting and the reader's parsing agree.
 */
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "core/File.h"
#include "devices/InputMgr.h"
#include "support/TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <limits.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Kz;

namespace
{
	struct ReportRecord
	{
		// A copy, so the record does not depend on how long the reported text lives.
		std::string		text;
		uint32			flags;
	};

	// Starts the engine object alone (no managers) and records what it reports.
	class VariableTest : public testing::Test
	{
		protected:

			std::vector<ReportRecord>	reports;
			ReportHandler				reportHandler;

			static void RecordReport(const char *text, uint32 flags, void *cookie)
			{
				static_cast<VariableTest *>(cookie)->reports.push_back({text, flags});
			}

			VariableTest() : reportHandler(&RecordReport, this)
			{
			}

			void SetUp(void) override
			{
				Manager<Engine>::New();
				Engine::AddReportHandler(&reportHandler);
			}

			void TearDown(void) override
			{
				Manager<Engine>::Delete();
			}

			std::string Value(const char *name) const
			{
				const Variable *variable = TheEngine->GetVariable(name);
				// The placeholder keeps an undefined variable apart from one whose value is empty.
				return ((variable) ? variable->GetValue() : "<none>");
			}

			int32 VariableCount(void) const
			{
				// Looks up a fixed list of names, so a variable with another name is not counted.
				int32 count = 0;
				for (const char *name : {"a", "b", "c", "d", "e", "q", "x", "y"})
				{
					count += (TheEngine->GetVariable(name) != nullptr);
				}

				return (count);
			}
	};

	// Copies the value at each call, since the variable itself holds only the latest one.
	struct CallRecord
	{
		std::vector<std::string>	values;
		Variable					*variable = nullptr;

		static void Record(Variable *variable, void *cookie)
		{
			CallRecord *record = static_cast<CallRecord *>(cookie);
			record->values.push_back(variable->GetValue());
			record->variable = variable;
		}
	};

	// Global because a command function receives its text and no cookie. It outlives a single
	// test, so tests that use it clear it first.
	std::vector<std::string> commandCalls;

	void RecordCommand(const char *text)
	{
		commandCalls.push_back(text);
	}

	// Runs its own argument as a script. Each nested call therefore sees one word less than the
	// call before it.
	void RunCommand(const char *text)
	{
		commandCalls.push_back(text);
		TheEngine->ExecuteText(text);
	}
}

TEST_F(VariableTest, AssignmentsSplitAtUnquotedSemicolons)
{
	// The semicolon inside the quotes belongs to the value, and the other two separate statements.
	// Spaces around the equals sign and after a semicolon are optional.
	TheEngine->ExecuteText("$a = \"x;y\"; $b=1;$c = 2");
	EXPECT_EQ(Value("a"), "x;y");
	EXPECT_EQ(Value("b"), "1");
	EXPECT_EQ(Value("c"), "2");

	TheEngine->ExecuteText("$q = \"say \\\"hi\\\" \\\\ done\" trailing ignored");
	EXPECT_EQ(Value("q"), "say \"hi\" \\ done");

	// A value without quotes ends at the first space.
	TheEngine->ExecuteText("$d = bare word");
	EXPECT_EQ(Value("d"), "bare");

	// A comment runs to the end of its line, so a semicolon in it starts no statement. Inside
	// quotes the two slashes are ordinary text.
	TheEngine->ExecuteText("// first; line\r\n  $e = 4; // after; it\n\t// only a comment; here\n$x = \"//no comment\"");
	EXPECT_EQ(Value("e"), "4");
	EXPECT_EQ(Value("x"), "//no comment");
	EXPECT_TRUE(reports.empty());

	// Empty statements and a null text do nothing and report nothing.
	TheEngine->ExecuteText(";;  ;\n");
	TheEngine->ExecuteText(nullptr);
	EXPECT_TRUE(reports.empty());
}

TEST_F(VariableTest, NamesAreCaseless)
{
	TheEngine->ExecuteText("$A = 1; $a = 2");
	EXPECT_EQ(Value("a"), "2");
	EXPECT_EQ(TheEngine->GetVariable("A"), TheEngine->GetVariable("a"));
	EXPECT_EQ(VariableCount(), 1);

	// A name alone prints the variable, spelled as it was when first set. Flags of 0 mark this as
	// ordinary output and not as an error.
	TheEngine->ExecuteText("$A");
	ASSERT_EQ(reports.size(), 1U);
	EXPECT_EQ(reports[0].text, "$A = 2");
	EXPECT_EQ(reports[0].flags, 0U);

	// A name longer than a variable keeps is cut before the look-up, so it names one variable.
	std::string longName(40, 'n');
	// Both assignments cut the 40 letters to 31 and so meet in one variable. GetVariable does not
	// cut the name it is given, so the full name finds nothing.
	TheEngine->ExecuteText(("$" + longName + " = 1; $" + longName + " = 2").c_str());
	EXPECT_EQ(Value(longName.substr(0, 31).c_str()), "2");
	EXPECT_EQ(Value(longName.c_str()), "<none>");
}

TEST_F(VariableTest, UnknownNamesAreReported)
{
	// Asking for an undefined variable is an error and does not create it. Quoted text in the
	// place of a command gives an empty command name, as the third report shows.
	TheEngine->ExecuteText("$nope; frob 1 2; \"quoted\"");
	ASSERT_EQ(reports.size(), 3U);
	EXPECT_EQ(reports[0].text, "Undefined variable -- $nope");
	EXPECT_EQ(reports[0].flags, (uint32) kReportError);
	EXPECT_EQ(reports[1].text, "[#FF8]Unrecognized command: [#FFF]frob");
	EXPECT_EQ(reports[1].flags, (uint32) kReportError);
	EXPECT_EQ(reports[2].text, "[#FF8]Unrecognized command: [#FFF]");
	EXPECT_EQ(TheEngine->GetVariable("nope"), nullptr);
}

TEST_F(VariableTest, CommandsReceiveTheRestOfTheLine)
{
	commandCalls.clear();
	Command echo("echo", &RecordCommand);
	EXPECT_TRUE(TheEngine->AddCommand(&echo));

	Command again("ECHO", &RecordCommand);
	// Differs from the first command only in case, so it counts as a duplicate and is refused.
	EXPECT_FALSE(TheEngine->AddCommand(&again));

	// The spaces before the argument are removed, but its quotes and the space after it reach the
	// command unchanged. A command without an argument receives an empty string.
	TheEngine->ExecuteText("ECHO  hello \"a;b\" ; echo;echo x");
	const std::vector<std::string> expected = {"hello \"a;b\" ", "", "x"};
	EXPECT_EQ(commandCalls, expected);
	EXPECT_TRUE(reports.empty());

	{
		Command temporary("gone", &RecordCommand);
		EXPECT_TRUE(TheEngine->AddCommand(&temporary));
	}

	// A destroyed command has left the map.
	TheEngine->ExecuteText("gone");
	ASSERT_EQ(reports.size(), 1U);
	EXPECT_EQ(reports[0].text, "[#FF8]Unrecognized command: [#FFF]gone");
}

TEST_F(VariableTest, InitVariableKeepsAScriptValue)
{
	// The script sets the variable before the program declares it. InitVariable then ignores its
	// default of 640 but still takes over the flags and calls the new callback at once with 1024.
	TheEngine->ExecuteText("$displayWidth = 1024");

	CallRecord record;
	Variable *width = TheEngine->InitVariable("displayWidth", "640", kVariablePermanent, &CallRecord::Record, &record);
	EXPECT_STREQ(width->GetValue(), "1024");
	EXPECT_EQ(width->GetVariableFlags(), (uint32) kVariablePermanent);
	EXPECT_EQ(record.values, std::vector<std::string>({"1024"}));

	// Without a callback the old one stays, and nothing is called.
	EXPECT_EQ(TheEngine->InitVariable("DISPLAYWIDTH", "1", 0), width);
	// The flags are replaced even though the variable already existed.
	EXPECT_EQ(width->GetVariableFlags(), 0U);
	EXPECT_EQ(record.values.size(), 1U);

	TheEngine->ExecuteText("$displayWidth = 800");
	EXPECT_EQ(record.values.back(), "800");

	CallRecord fresh;
	Variable *height = TheEngine->InitVariable("displayHeight", "480", kVariablePermanent, &CallRecord::Record, &fresh);
	EXPECT_EQ(fresh.values, std::vector<std::string>({"480"}));
	EXPECT_EQ(TheEngine->GetVariable("displayheight"), height);

	// Written as a subtraction because 2147483648 does not fit an int, so the literal cannot
	// simply be negated.
	height->SetIntegerValue(-2147483647 - 1);
	EXPECT_STREQ(height->GetValue(), "-2147483648");
	height->SetFloatValue(1.0e5F);
	EXPECT_STREQ(height->GetValue(), "1.0e5");
	// One call for the default and one for each of the two values set since.
	EXPECT_EQ(fresh.values.size(), 3U);

	std::string longValue(300, 'v');
	height->SetValue(longValue.c_str());
	// A value keeps at most 255 characters, and the rest is cut off.
	EXPECT_EQ(std::string(height->GetValue()), longValue.substr(0, 255));
}

TEST_F(VariableTest, ScriptsThatRunThemselvesStop)
{
	commandCalls.clear();
	Command run("run", &RunCommand);
	TheEngine->AddCommand(&run);

	// Each level runs the remaining words as a new script. Sixteen calls get through, and the text
	// handed down by the sixteenth is reported as an error instead of being run.
	TheEngine->ExecuteText("run run run run run run run run run run run run run run run run run run run run run");
	EXPECT_EQ(commandCalls.size(), 16U);
	ASSERT_EQ(reports.size(), 1U);
	EXPECT_EQ(reports[0].flags, (uint32) kReportError);

	// The depth is counted back down: the next script runs normally.
	TheEngine->ExecuteText("$a = 1");
	EXPECT_EQ(Value("a"), "1");
}

TEST_F(VariableTest, ArbitraryScriptTextNeverCrashes)
{
	commandCalls.clear();
	Command echo("echo", &RecordCommand);
	TheEngine->AddCommand(&echo);

	// The fixed seed produces the same texts in each run, so a failure can be repeated.
	std::mt19937 random(5);
	for (int a = 0; a < 3000; a++)
	{
		// The alphabet consists of the script's own syntax characters and the letters of "echo",
		// so that quotes, escapes, comments and the command itself turn up often.
		std::string text = KzTest::RandomText(random, 1500, (a & 1) != 0, "\"\\;/ \r\n$=echo_aZ09");
		TheEngine->ExecuteText(text.c_str());
	}

	for (const std::string& call : commandCalls)
	{
		// However long the script is, a command receives at most 1023 characters.
		EXPECT_LE(call.size(), 1023U);
	}
}

namespace
{
	// Runs in a fresh working folder with an empty "Data/", where scripts are read and written.
	class ScriptFileTest : public VariableTest
	{
		protected:

			char	previousFolder[PATH_MAX];

			void SetUp(void) override
			{
				// Saved before the folder changes, so that TearDown can return to it.
				ASSERT_NE(getcwd(previousFolder, sizeof(previousFolder)), nullptr);
				std::string folder = KzTest::MakeTemporaryFolder("scripts");
				ASSERT_FALSE(folder.empty());
				// The working folder belongs to the whole process. It is changed before either
				// manager starts, so that relative names lead into the temporary folder from the
				// beginning.
				ASSERT_EQ(chdir(folder.c_str()), 0);
				ASSERT_EQ(mkdir("Data", 0755), 0);
				VariableTest::SetUp();
				ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				// Takes things down in the reverse order of SetUp.
				Manager<ResourceMgr>::Delete();
				VariableTest::TearDown();
				EXPECT_EQ(chdir(previousFolder), 0);
			}

			// Forgets every variable, as a new start of the program would.
			void Restart(void)
			{
				Manager<Engine>::Delete();
				Manager<Engine>::New();
				// Registered again as in SetUp, so that reports after the restart are still
				// recorded.
				Engine::AddReportHandler(&reportHandler);
			}

			static std::string ReadFile(const char *path)
			{
				// Binary mode leaves the line ends as they are, since the tests compare them
				// exactly.
				std::ifstream file(path, std::ios::binary);
				std::stringstream text;
				text << file.rdbuf();
				return (text.str());
			}

			static void WriteFile(const char *path, const std::string& text)
			{
				std::ofstream file(path, std::ios::binary);
				file << text;
			}
	};

	class TestAction : public Action
	{
		private:

			// Only the pointer is kept, so the text must outlive the action. The tests pass
			// literals.
			const char	*actionName;

		public:

			TestAction(Type type, const char *name = "") : Action(type), actionName(name)
			{
			}

			const char *GetActionName(void) const override
			{
				return (actionName);
			}
	};

	// A device without hardware behind it. Changing its mode does nothing, and the test builds its
	// controls by hand.
	class TestDevice : public InputDevice
	{
		public:

			TestDevice(Type type, const char *name) : InputDevice(type, name)
			{
			}

			void SetDeviceMode(uint32) override
			{
			}
	};
}

TEST_F(ScriptFileTest, WrittenVariablesReadBackWhole)
{
	std::string longValue;
	for (int32 a = 0; a < 255; a++)
	{
		// Repeats quote, backslash, x and semicolon up to the full 255 characters. 128 of them
		// need an escape, so the quoted form is 383 characters long, and the reader must not apply
		// the limit of 255 to it.
		longValue += "\"\\x;"[a % 4];
	}

	const std::vector<std::pair<std::string, std::string>> values =
	{
		{"long", longValue},
		{"breaks", "one\r\ntwo\nthree"},
		{"inject", "x\"; $evil = \"1"},
		{"comment", "a // b"},
		{"empty", ""},
		{"high", "\xC4\xE9\xFF"}
	};

	for (const auto& value : values)
	{
		TheEngine->InitVariable(value.first.c_str(), value.second.c_str());
	}

	TheEngine->InitVariable("private", "hidden", kVariableNonpersistent);
	TheEngine->WriteVariables("variables");

	std::string script = ReadFile("Data/variables.cfg");
	EXPECT_EQ(script.find("private"), std::string::npos);
	// The first line feed must directly follow a carriage return.
	EXPECT_EQ(script.find('\n'), script.find("\r\n") + 1);
	// These three follow each other in order of name, although "inject" was created between them.
	// Line breaks within a value are written as escapes, which keeps each statement on one line.
	EXPECT_NE(script.find("$breaks = \"one\\r\\ntwo\\nthree\";\r\n$comment = \"a // b\";\r\n$empty = \"\";\r\n"), std::string::npos);
	EXPECT_NE(script.find("$inject = \"x\\\"; $evil = \\\"1\";\r\n"), std::string::npos);

	// Deleting the engine drops its variables, so whatever is found below must come from the file.
	Restart();
	ASSERT_TRUE(TheEngine->ExecuteFile("variables"));
	for (const auto& value : values)
	{
		EXPECT_EQ(Value(value.first.c_str()), value.second) << value.first;
	}

	// This variable would exist if the quote inside "inject" had ended its value early.
	EXPECT_EQ(TheEngine->GetVariable("evil"), nullptr);
	EXPECT_EQ(TheEngine->GetVariable("private"), nullptr);
	EXPECT_TRUE(reports.empty());
}

TEST_F(ScriptFileTest, ScriptFilesRunToTheirLastCharacter)
{
	// There is no line break or semicolon at the end, so the end of the file must close the
	// statement. Losing the last character would leave 1 instead of 12.
	WriteFile("Data/last.cfg", "$a = 12");
	EXPECT_TRUE(TheEngine->ExecuteFile("last"));
	EXPECT_EQ(Value("a"), "12");

	WriteFile("Data/empty.cfg", "");
	EXPECT_TRUE(TheEngine->ExecuteFile("empty"));

	// The length is given because the constructor would otherwise stop at the zero byte: 7
	// characters, the zero and 6 more. The script ends at that byte, so the second assignment
	// never runs.
	WriteFile("Data/nul.cfg", std::string("$b = 1;\0$c = 2", 14));
	EXPECT_TRUE(TheEngine->ExecuteFile("nul"));
	EXPECT_EQ(Value("b"), "1");
	EXPECT_EQ(Value("c"), "<none>");

	// A missing file, a path leading out of the folder, an absolute path and an overlong name are
	// all refused through the return value alone, without a report.
	EXPECT_FALSE(TheEngine->ExecuteFile("missing"));
	EXPECT_FALSE(TheEngine->ExecuteFile("../last"));
	EXPECT_FALSE(TheEngine->ExecuteFile("/etc/passwd"));
	EXPECT_FALSE(TheEngine->ExecuteFile(std::string(200, 'n').c_str()));
	EXPECT_TRUE(reports.empty());

	// A folder that cannot take the file, or a name that leaves "Data/": nothing is written, and the log
	// says which script was lost.
	TheEngine->WriteVariables("no/such/folder/variables");
	TheEngine->WriteBindings("../outside");
	// One level above "Data/" is the working folder, so this is where the file would have
	// appeared.
	EXPECT_EQ(access("outside.cfg", F_OK), -1);
	ASSERT_EQ(reports.size(), 2U);
	EXPECT_EQ(reports[0].text, "Script not written: Data/no/such/folder/variables.cfg");
	EXPECT_EQ(reports[1].text, "Script not written: ../outside");
	for (const ReportRecord& report : reports)
	{
		EXPECT_EQ(report.flags, uint32(kReportLog | kReportError | kReportPlainText));
	}
}

TEST_F(ScriptFileTest, BindingsNameDevicesControlsAndActions)
{
	ASSERT_EQ(Manager<InputMgr>::New(), kEngineOkay);

	// Only the devices made here, not the machine's own.
	TheInputMgr->deviceList.Purge();

	// An action with a type code is written as a percent sign and the code, here %frwd. The one of
	// type 0 has no code, so its name is written as quoted command text.
	TestAction forward('frwd');
	TestAction jump('jump');
	TestAction hidden('hide');
	hidden.SetActionFlags(kActionNoBindingWrite);
	TestAction command(0, "say \"hi\"; quit");

	InputDevice *keyboard = new TestDevice('KYBD', "Key\"board\r\n");
	TheInputMgr->deviceList.Append(keyboard);
	InputControl *root = keyboard->GetRootControl();
	const char *names[] = {"A", "B", "C", "D"};
	InputControl *control[4];
	for (int32 a = 0; a < 4; a++)
	{
		control[a] = new InputControl(names[a]);
		root->AppendSubnode(control[a]);
	}

	// Sits one level deeper, below a control that has no binding of its own. The writer must
	// therefore walk the whole tree and not just the root's children.
	InputControl *nested = new InputControl("\"E\\");
	control[2]->AppendSubnode(nested);
	control[0]->SetControlAction(&forward);
	control[1]->SetControlAction(&command);
	control[3]->SetControlAction(&hidden);
	nested->SetControlAction(&jump);

	// A destroyed action leaves no binding behind.
	{
		// The action is destroyed while a control still refers to it. Its destructor must clear
		// that reference, or WriteBindings would follow a dangling pointer.
		TestAction gone('gone');
		control[2]->SetControlAction(&gone);
	}

	EXPECT_EQ(control[2]->GetControlAction(), nullptr);

	TheInputMgr->deviceList.Append(new TestDevice('MOUS', "Mouse"));
	TheEngine->WriteBindings("input");
	// The fixture does not know about this manager, so the test deletes it, while the actions on
	// its stack still exist.
	Manager<InputMgr>::Delete();

	// "C" is absent because its action is gone, and "D" because its action carries the flag
	// against writing. A device without bindings still gets its heading.
	const char *expected =
		"$device = \"Key\\\"board\\r\\n\";\r\n"
		"bind \"A\" %frwd;\r\n"
		"bind \"B\" \"say \\\"hi\\\"; quit\";\r\n"
		"bind \"\\\"E\\\\\" %jump;\r\n"
		"\r\n"
		"$device = \"Mouse\";\r\n"
		"\r\n"
		"undef $device;\r\n";
	EXPECT_EQ(ReadFile("Data/input.cfg"), expected);

	// Read back, every binding is one command whose quoted arguments come out as written.
	commandCalls.clear();
	// Recorders take the place of the real commands, so the file can be read back without an input
	// manager.
	Command bind("bind", &RecordCommand);
	Command undef("undef", &RecordCommand);
	TheEngine->AddCommand(&bind);
	TheEngine->AddCommand(&undef);
	ASSERT_TRUE(TheEngine->ExecuteFile("input"));
	// Three bindings and the closing undef.
	ASSERT_EQ(commandCalls.size(), 4U);
	// The recorder only notes undef, so the variable keeps the last device name.
	EXPECT_EQ(Value("device"), "Mouse");

	char control0[256];
	const char *rest = commandCalls[1].c_str();
	// ReadString returns how much of the source it consumed, quotes and escapes included, and so
	// leads on to the second argument. The limit of 255 leaves room for the terminator.
	rest += Text::ReadString(rest, control0, 255);
	rest += Text::GetWhitespaceLength(rest);
	char action[256];
	Text::ReadString(rest, action, 255);
	EXPECT_STREQ(control0, "B");
	EXPECT_STREQ(action, "say \"hi\"; quit");
	Text::ReadString(commandCalls[2].c_str(), control0, 255);
	EXPECT_STREQ(control0, "\"E\\");
	EXPECT_EQ(commandCalls[3], "$device");
}
