/*
 * Checks what the game application adds to the engine while it lives and takes away when it is
 * deleted. One fixture creates the application directly against the shipped data; the other starts
 * it for each test and can restart it with chosen engine variables. The settings tests set
 * variables as text and read the values the application derives from them, either at start or as a
 * later change reaches it. The remaining tests run its commands, press Escape through the input
 * manager's procedure, or delete the application and look for leftovers in the engine's lists and
 * maps.
 */
#include "application/GameApplication.h"
#include "application/GameCommands.h"
#include "application/GameMethods.h"
#include "GameLinkFixture.h"

#include "controllers/Controller.h"
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "story/GameWindows.h"
#include "world/Marker.h"
#include "world/Model.h"
#include "support/ShippedDataTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Kz;

namespace
{
	// The application as the engine makes it, against the shipped tables of the data build.
	class GameApplicationTest : public KzTest::ShippedDataTest<>
	{
	};
}

TEST_F(GameApplicationTest, RegistersWhileItLivesAndLeavesNothingBehind)
{
	Map<LocatorRegistration> *locators = LocatorMarker::GetRegistrationMap();
	ASSERT_EQ(locators->Find(uint32('spwn')), nullptr);

	GameApplication *application = GameApplication::New();
	ASSERT_NE(application, nullptr);
	EXPECT_EQ(TheGameApplication, application);
	EXPECT_EQ(TheApplication, application);

	const LocatorRegistration *spawn = locators->Find(uint32('spwn'));
	ASSERT_NE(spawn, nullptr);
	EXPECT_STREQ(spawn->GetLocatorName(), "Spawn Point");
	EXPECT_NE(locators->Find(uint32('info')), nullptr);
	EXPECT_EQ(application->GetDisplayName('LOCA', 'zzzz'), nullptr);

	delete application;
	EXPECT_EQ(TheGameApplication, nullptr);
	EXPECT_EQ(TheApplication, nullptr);
	EXPECT_EQ(locators->Find(uint32('spwn')), nullptr);
}

// The focal length is 1 / tan(fov / 2), with the angle held between 45 and 90 degrees. So 60 gives
// 1 / tan(30) = 1.732, 120 is treated as 90 and gives 1, and 10 is treated as 45 and gives 1 /
// tan(22.5) = 2.414.
TEST_F(GameApplicationTest, FocalLengthFollowsTheClampedFieldOfView)
{
	struct Case { const char *fov; float focal; };
	const Case cases[] = {{"90", 1.0F}, {"120", 1.0F}, {"60", 1.7320508F}, {"10", 2.4142136F}};
	for (const Case& c : cases)
	{
		TheEngine->InitVariable("fov", "60")->SetValue(c.fov);
		EXPECT_NEAR(GameApplication::CalculateFocalLength(), c.focal, 1e-5F) << c.fov;
	}
}

namespace
{
	struct LookCase
	{
		const char	*looksens;		// null: the script sets none
		const char	*invertX;
		const char	*invertY;
		float		horizontal;
		float		vertical;
	};

	ModelRegistration *FindModel(Type type)
	{
		return (Registrable<Model, ModelRegistration>::FindRegistration(type));
	}

	MethodRegistration *FindMethod(Type type)
	{
		return (Registrable<Method, MethodRegistration>::FindRegistration(type));
	}

	// The variables as a script sets them before the game module loads.
	class GameSettingsTest : public KzTest::GameLinkFixture
	{
		protected:

			std::vector<std::pair<const char *, const char *>>	variables;

			void SetVariables(void) override
			{
				for (const auto& variable : variables)
				{
					// A variable outlives the application, so on a restart it may already exist
					// and has to be given the new value; otherwise it is created with that value.
					Variable *existing = TheEngine->GetVariable(variable.first);
					if (existing)
					{
						existing->SetValue(variable.second);
					}
					else
					{
						TheEngine->InitVariable(variable.first, variable.second);
					}
				}
			}

			// The variables are set while no application exists, so the new one meets them at its
			// start, as with a script, and not as changes to a running application. Clearing the
			// pointer keeps the deleted object from being reached in between.
			void Restart(void)
			{
				delete application;
				application = nullptr;
				SetVariables();
				StartApplication();
			}

			static float Factor(const char *name)
			{
				return (Text::StringToFloat(TheEngine->GetVariable(name)->GetValue()));
			}
	};
}

// Each factor is the sensitivity, held between 1 and 100, times -0.0002, with the sign turned when
// that axis is inverted. So 50 gives -0.01, 500 counts as 100 and gives 0.02 when inverted, and -3
// counts as 1 and gives -0.0002.
TEST_F(GameSettingsTest, LookFactorsFollowSensitivityAndInversion)
{
	const LookCase cases[] =
	{
		{nullptr, "0", "0", -0.005F, -0.005F},
		{"25", "1", "0", 0.005F, -0.005F},
		{"50", "0", "1", -0.01F, 0.01F},
		{"500", "1", "1", 0.02F, 0.02F},
		{"-3", "0", "0", -0.0002F, -0.0002F}
	};

	for (const LookCase& c : cases)
	{
		variables = {{"invertX", c.invertX}, {"invertY", c.invertY}};
		if (c.looksens)
		{
			variables.emplace_back("looksens", c.looksens);
		}

		Restart();
		EXPECT_NEAR(application->GetHorizontalLookFactor(), c.horizontal, 1e-6F) << c.looksens << c.invertX;
		EXPECT_NEAR(application->GetVerticalLookFactor(), c.vertical, 1e-6F) << c.looksens << c.invertY;
		// Puts the default back, because the value would otherwise outlive the restart and reach a
		// case that sets no sensitivity of its own.
		TheEngine->GetVariable("looksens")->SetValue("25");
	}

	// Later changes take effect at once, whatever the order.
	TheEngine->GetVariable("invertY")->SetValue("1");
	EXPECT_NEAR(application->GetVerticalLookFactor(), 0.005F, 1e-6F);
	TheEngine->GetVariable("looksens")->SetValue("100");
	EXPECT_NEAR(application->GetVerticalLookFactor(), 0.02F, 1e-6F);
	EXPECT_NEAR(application->GetHorizontalLookFactor(), -0.02F, 1e-6F);
	EXPECT_EQ(application->GetInvertFlags(), uint32(GameApplication::kInvertVertical));
	EXPECT_EQ(application->GetLookSensitivity(), 100);
}

// The density is held between 1 and 4, and a corrected value goes back into the variable and out
// to the file: 9 becomes 4 and is written, while 4 stays and isn't. The file is removed before
// each restart, so its presence tells about that restart alone.
TEST_F(GameSettingsTest, TrafficDensityIsClampedAndSavedOnlyWhenItChanged)
{
	struct Case { const char *density; int32 stored; bool written; };
	const Case cases[] = {{"2", 2, false}, {"9", 4, true}, {"4", 4, false}, {"0", 1, true}, {"-5", 1, true}};
	const char *path = "Data/variables.cfg";
	for (const Case& c : cases)
	{
		std::filesystem::remove(path);
		variables = {{"trafficDensity", c.density}};
		Restart();
		EXPECT_EQ(application->GetTrafficDensity(), c.stored) << c.density;
		EXPECT_EQ(Text::StringToInteger(TheEngine->GetVariable("trafficDensity")->GetValue()), c.stored) << c.density;
		EXPECT_EQ(std::filesystem::exists(path), c.written) << c.density;
	}
}

TEST_F(GameSettingsTest, SettingsFlagsComeFromGameSettings)
{
	variables = {{"gameSettings", "3"}};
	Restart();
	// The number is taken as a set of bits, and 3 must give exactly these two flags; the inversion
	// flags are kept apart and stay 0.
	EXPECT_EQ(application->GetSettingsFlags(), uint32(GameApplication::kSettingTraffic | GameApplication::kSettingSystemClock));
	EXPECT_EQ(application->GetInvertFlags(), 0U);
}

TEST_F(GameSettingsTest, VoiceReceiveAsksTheServerOnlyInANetworkGame)
{
	TheEngine->GetVariable("voiceReceive")->SetValue("1");
	TheEngine->GetVariable("voiceSend")->SetValue("1");
	EXPECT_TRUE(playerLink.log.empty());

	TheMessageMgr->SetMultiplayer(true);
	// The variable already holds "1", yet setting it again still sends 36; "0" sends 37.
	// 'voiceSend' sent nothing above, and neither did 'voiceReceive' outside a network game.
	TheEngine->GetVariable("voiceReceive")->SetValue("1");
	TheEngine->GetVariable("voiceReceive")->SetValue("0");
	TheMessageMgr->SetMultiplayer(false);
	EXPECT_EQ(playerLink.log, (std::vector<std::string>{"36 0 0", "37 0 0"}));
}

// Volumes are percentages in the variables and fractions in the groups: 80 becomes 0.8 at the
// start, a later 35 becomes 0.35 at once, and a group whose variable isn't set here plays at 1.
TEST_F(GameSettingsTest, SoundGroupsJoinTheSoundManagerWithTheirVolumes)
{
	variables = {{"volumeMusic", "80"}};
	Restart();

	Map<SoundGroup> *groups = TheSoundMgr->GetSoundGroupMap();
	const Type types[] = {'envi', 'efct', 'musi', 'voic'};
	for (Type type : types)
	{
		EXPECT_EQ(groups->Find(type), application->GetSoundGroup(type));
	}

	EXPECT_STREQ(groups->Find(uint32('musi'))->GetGroupTitle(), "Music");
	EXPECT_EQ(TheSoundMgr->GetDefaultSoundGroup(), application->GetSoundGroup('envi'));
	EXPECT_FLOAT_EQ(application->GetSoundGroup('musi')->GetVolume(), 0.8F);
	EXPECT_FLOAT_EQ(application->GetSoundGroup('envi')->GetVolume(), 1.0F);

	TheEngine->GetVariable("volumeVoice")->SetValue("35");
	EXPECT_FLOAT_EQ(application->GetSoundGroup('voic')->GetVolume(), 0.35F);

	delete application;
	application = nullptr;
	for (Type type : types)
	{
		EXPECT_EQ(groups->Find(type), nullptr);
	}

	EXPECT_EQ(TheSoundMgr->GetDefaultSoundGroup(), nullptr);

	// The variables outlive the module and no longer reach into it.
	TheEngine->GetVariable("volumeVoice")->SetValue("50");
	TheEngine->GetVariable("looksens")->SetValue("10");
	TheEngine->GetVariable("voiceReceive")->SetValue("1");
}

TEST_F(GameSettingsTest, AllFiveCommandsAreOfferedWhileTheApplicationLives)
{
	EXPECT_NE(TheEngine->GetVariable("chatOpen"), nullptr);

	const char *offered[] = {"story", "save", "restore", "bench", "ctrlinfo"};
	// The return type is spelled out because the two returns, a Command pointer and nullptr, would
	// otherwise give the lambda conflicting types.
	auto findCommand = [](const char *name) -> Command *
	{
		for (Command *command = TheEngine->GetFirstCommand(); command; command = command->Next())
		{
			if (Text::CompareText(command->GetCommandName(), name))
			{
				return (command);
			}
		}

		return (nullptr);
	};

	for (const char *name : offered)
	{
		EXPECT_NE(findCommand(name), nullptr) << name;
	}

	// Typed at the console, "save" reaches the game.
	TheEngine->ExecuteCommand("save QuickSave");
	ASSERT_EQ(playerLink.log.size(), 1U);

	delete application;
	application = nullptr;
	for (const char *name : offered)
	{
		EXPECT_EQ(findCommand(name), nullptr) << name;
	}
}

// The command needs a world, a running chapter and a text. Each refusal takes away one of the
// three and must leave the state at 0 before the complete call sets it to 3.
TEST_F(GameSettingsTest, StoryCommandSetsTheStateOnlyWhileAChapterRunsInAWorld)
{
	chapterLink.running = true;
	TheEngine->ExecuteCommand("story 3");
	EXPECT_EQ(chapterLink.storyState, 0) << "no world";

	LoadLevel();
	chapterLink.running = false;
	TheEngine->ExecuteCommand("story 3");
	EXPECT_EQ(chapterLink.storyState, 0) << "no chapter";

	chapterLink.running = true;
	TheEngine->ExecuteCommand("story");
	EXPECT_EQ(chapterLink.storyState, 0) << "no text";
	TheEngine->ExecuteCommand("story 3");
	EXPECT_EQ(chapterLink.storyState, 3);
}

// Command 0 saves and command 1 restores. Quotes round a name are stripped and a subfolder is
// allowed, but a name that climbs out with "..", starts at the root, is empty or has 96 characters
// leaves no entry.
TEST_F(GameSettingsTest, SaveAndRestoreTakeOnlyNamesThatStayInTheirFolder)
{
	GameCommandSet *commands = application->GetCommandSet();
	commands->GetCommand(0)->Execute("QuickSave");
	commands->GetCommand(1)->Execute("\"games/monday\"");
	commands->GetCommand(0)->Execute("../outside");
	commands->GetCommand(1)->Execute("/etc/passwd");
	commands->GetCommand(0)->Execute("");
	commands->GetCommand(0)->Execute(std::string(96, 'a').c_str());
	EXPECT_EQ(playerLink.log, (std::vector<std::string>{"save QuickSave", "restore games/monday"}));
}

TEST_F(GameSettingsTest, ControllerInfoCountsEachTypeOfTheWorld)
{
	GameWorld *level = LoadLevel();
	Spawn(new Node, new Controller('abcd'), Point3D(0.0F, 0.0F, 0.0F));
	Spawn(new Node, new Controller('wxyz'), Point3D(1.0F, 0.0F, 0.0F));
	Spawn(new Node, new Controller('abcd'), Point3D(2.0F, 0.0F, 0.0F));

	// The command adds ".txt" to the name it is given, while WriteControllerInfo takes the file
	// name whole. Each entry starts with its own line break, so the text begins with one and ends
	// without.
	application->GetCommandSet()->GetCommand(4)->Execute("counts");
	std::ifstream file("counts.txt", std::ios::binary);
	std::stringstream text;
	text << file.rdbuf();
	EXPECT_EQ(text.str(), "\nController: abcd\tCount: 2\nController: wxyz\tCount: 1");
	EXPECT_TRUE(GameCommandSet::WriteControllerInfo(level, "again.txt"));
	EXPECT_FALSE(GameCommandSet::WriteControllerInfo(level, "no/such/folder/info.txt"));
}

TEST_F(GameSettingsTest, EscapeOpensTheMenuUntilTheModuleGoes)
{
	// The engine's own procedure, as the interface manager installs it.
	static int engineEscapes = 0;
	delete application;
	application = nullptr;
	TheInputMgr->escapeProc = [](void *) { engineEscapes++; };
	TheInputMgr->escapeCookie = &engineEscapes;
	// The application is started after this procedure is in place, so that this is the one it
	// takes over from and must put back.
	InputProc *engineProc = TheInputMgr->escapeProc;
	StartApplication();
	EXPECT_NE(TheInputMgr->escapeProc, engineProc);

	int menuCount = 0;
	static int *counter = nullptr;
	counter = &menuCount;
	TheGameScreenHooks.createMenuBackground = [](bool overGame) { EXPECT_TRUE(overGame); (*counter)++; };
	(*TheInputMgr->escapeProc)(TheInputMgr->escapeCookie);
	// With the menu already open a second Escape must not create another, so the count stays at 1.
	displayLink.menuOpen = true;
	(*TheInputMgr->escapeProc)(TheInputMgr->escapeCookie);
	// The hook is global and writes through a pointer to a local of this test, so it is removed
	// before the test ends.
	TheGameScreenHooks.createMenuBackground = nullptr;
	EXPECT_EQ(menuCount, 1);

	delete application;
	application = nullptr;
	EXPECT_EQ(TheInputMgr->escapeProc, engineProc);
	EXPECT_EQ(TheInputMgr->escapeCookie, &engineEscapes);
	(*TheInputMgr->escapeProc)(TheInputMgr->escapeCookie);
	EXPECT_EQ(engineEscapes, 1);
	EXPECT_EQ(menuCount, 1);
	TheInputMgr->escapeProc = nullptr;
	TheInputMgr->escapeCookie = nullptr;
}

TEST_F(GameSettingsTest, UnloadingLeavesNoEntryInTheEngine)
{
	delete application;
	application = nullptr;
	// The engine's own procedure and action count are taken while no application exists, to be
	// compared with what is left after the second deletion.
	InputProc *engineEscape = TheInputMgr->escapeProc;
	int32 engineActionCount = 0;
	for (const Action *action = TheInputMgr->actionList.First(); action; action = action->Next())
	{
		engineActionCount++;
	}

	StartApplication();

	EXPECT_NE(FindMethod(kMethodGetGameMode), nullptr);
	EXPECT_NE(FindModel('driv'), nullptr);
	EXPECT_NE(FindModel('whel'), nullptr);
	EXPECT_NE(TheInputMgr->FindAction('shot'), nullptr);
	// Loads a level so that the application is deleted with a world still open; the world must be
	// gone afterwards too.
	LoadLevel();
	EXPECT_NE(GameWorld::Get(), nullptr);

	delete application;
	application = nullptr;
	EXPECT_EQ(FindMethod(kMethodGetGameMode), nullptr);
	EXPECT_EQ(FindModel('driv'), nullptr);
	EXPECT_EQ(FindModel('whel'), nullptr);
	EXPECT_EQ(TheInputMgr->FindAction('frwd'), nullptr);
	EXPECT_EQ(TheInputMgr->FindAction('shot'), nullptr);
	int32 actionCount = 0;
	for (const Action *action = TheInputMgr->actionList.First(); action; action = action->Next())
	{
		actionCount++;
	}

	EXPECT_EQ(actionCount, engineActionCount);
	EXPECT_EQ(TheInputMgr->escapeProc, engineEscape);
	EXPECT_EQ(TheWorldMgr->GetWorld(), nullptr);

	// Worlds are the engine's own again.
	SaveWorld(KzTest::NewRootZone(), "plain");
	World *plain = LoadWorld("plain");
	ASSERT_NE(plain, nullptr);
	// While the application lives, loading gives a GameWorld; after it, the cast must fail because
	// the engine builds its own World type.
	EXPECT_EQ(dynamic_cast<GameWorld *>(plain), nullptr);
}
