/*
 * Runs the game's script methods one at a time against a script state built by hand, then checks
 * the values they write and the game state they change. A test first adds the named values a
 * method looks up, then calls Run, then reads the values back through Integer or TextOf. The game
 * side of the exchange is the application object and the playerLink and chapterLink fields, which
 * the tests fill in directly. Run compares the completion count straight after Execute, so a
 * method that finished later would fail here.
 */
#include "application/GameMethods.h"
#include "application/GameTime.h"
#include "GameLinkFixture.h"

#include "controllers/Controller.h"
#include "controllers/ScriptController.h"
#include "support/PackedStream.h"
#include "world/Trigger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Kz;

namespace
{
	// A script run holding the values the methods read and write, started by the initiator at the trigger.
	class GameMethodsTest : public KzTest::GameLinkFixture
	{
		protected:

			ScriptState		*state = nullptr;
			Node			*initiator = nullptr;
			Node			*trigger = nullptr;
			int				completions = 0;

			static void Completed(Method *, void *cookie)
			{
				(*static_cast<int *>(cookie))++;
			}

			void SetUp(void) override
			{
				// A failure in the base set-up returns from here with the three pointers still
				// null. TearDown runs even then, and deleting null does nothing.
				ASSERT_NO_FATAL_FAILURE(KzTest::GameLinkFixture::SetUp());
				state = new ScriptState;
				initiator = new Node;
				trigger = new Node;
				state->SetInitiatorNode(initiator);
				state->SetTriggerNode(trigger);
			}

			void TearDown(void) override
			{
				// The state goes before the nodes it was given, so it is never left holding a
				// deleted one. A test that hands it another node deletes that node itself.
				delete state;
				delete initiator;
				delete trigger;
				KzTest::GameLinkFixture::TearDown();
			}

			// Methods find their values by name through the state, so the value gets its name
			// before it goes into the map.
			Value *AddValue(Type type, const char *name)
			{
				Value *value = Value::New(type);
				value->SetValueName(name);
				state->GetValueMap()->Insert(value);
				return (value);
			}

			// Values count up from start in the order of the names: four names from 50 get 50, 51,
			// 52 and 53. Distinct values let a test tell which entry was written.
			void AddIntegers(std::initializer_list<const char *> names, int32 start = 0)
			{
				for (const char *name : names)
				{
					static_cast<IntegerValue *>(AddValue('INTG', name))->SetValue(start++);
				}
			}

			// The cast is unchecked: the name must belong to an integer value added earlier, since
			// a missing one would be read through a null pointer.
			int32 Integer(const char *name) const
			{
				return (static_cast<const IntegerValue *>(state->GetValue(name))->GetValue());
			}

			std::string TextOf(const char *name) const
			{
				return (static_cast<const StringValue *>(state->GetValue(name))->GetValue());
			}

			// Every method finishes within its execution.
			void Run(Method *method)
			{
				int before = completions;
				// The counter is a member and not reset, so one test can run many methods and
				// still check that each completes exactly once.
				method->SetCompletionProc(&Completed, &completions);
				method->Execute(state);
				EXPECT_EQ(completions, before + 1) << Text::TypeToString(method->GetMethodType());
			}

			template <class type> void Run(void)
			{
				type method;
				Run(&method);
			}

			// Type 0 leaves the initiator without a controller, which is a case of its own in the
			// activator and bus stop tests.
			void SetInitiatorController(Type type)
			{
				initiator->SetController((type != 0) ? new Controller(type) : nullptr);
			}
	};
}

TEST_F(GameMethodsTest, EveryMethodIsRegisteredWithoutTarget)
{
	const Type types[] = {'mess', 'bstp', 'gets', 'sets', 'gsgs', 'ssgs', 'gtim', 'weat', 'gact', 'gmod'};
	for (Type type : types)
	{
		const MethodRegistration *registration = Registrable<Method, MethodRegistration>::FindRegistration(type);
		ASSERT_NE(registration, nullptr) << Text::TypeToString(type);
		EXPECT_EQ(registration->GetMethodFlags(), uint32(MethodRegistration::kMethodNoTarget));
		EXPECT_EQ(registration->GetMethodGroup(), 0U);

		std::unique_ptr<Method> method(Method::New(type));
		ASSERT_TRUE(method);
		EXPECT_EQ(method->GetMethodType(), type);
		std::unique_ptr<Method> replica(method->Replicate());
		EXPECT_EQ(replica->GetMethodType(), type);
	}
}

TEST_F(GameMethodsTest, MessageTextPacksAfterTheMethodAndRefusesCutData)
{
	// A text of 200 characters is cut to 127 instead of being refused.
	MessageMethod method(std::string(200, 'x').c_str());
	EXPECT_EQ(std::string(method.GetMessageText()), std::string(127, 'x'));

	MessageMethod hello("Next stop: Town Hall");
	std::vector<uint8> bytes = KzTest::PackBytes(&hello);
	Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, 21);
	std::unique_ptr<Method> copy = KzTest::ConstructAndUnpack<Method>(data);
	ASSERT_TRUE(copy);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	// Nothing may be left over: the reader has to consume exactly what the writer produced, or
	// whatever follows in a packed script would be misread.
	EXPECT_EQ(data.GetRemainingSize(), 0U);
	EXPECT_STREQ(static_cast<MessageMethod *>(copy.get())->GetMessageText(), "Next stop: Town Hall");

	std::unique_ptr<Method> replica(hello.Replicate());
	EXPECT_STREQ(static_cast<MessageMethod *>(replica.get())->GetMessageText(), "Next stop: Town Hall");

	// Eight cuts, losing from 8 bytes down to 1. Each must report an error and leave the text
	// empty, not half filled, while the method object itself still exists.
	for (size_t size = bytes.size() - 8; size < bytes.size(); size++)
	{
		Unpacker cut(bytes.data(), (uint32) size, kPackNativeOrder, 21);
		std::unique_ptr<Method> partial = KzTest::ConstructAndUnpack<Method>(cut);
		EXPECT_NE(cut.GetResult(), kEngineOkay) << size;
		EXPECT_STREQ(static_cast<MessageMethod *>(partial.get())->GetMessageText(), "") << size;
	}

	// The setting edits the text.
	std::unique_ptr<Setting> setting(hello.GetSetting(0));
	ASSERT_TRUE(setting);
	MessageMethod edited;
	edited.SetSetting(setting.get());
	EXPECT_STREQ(edited.GetMessageText(), "Next stop: Town Hall");
	EXPECT_EQ(hello.GetSetting(1), nullptr);

	// Without the subtitle panel the method still finishes.
	Run(&edited);
}

TEST_F(GameMethodsTest, SignalStateRoundTripKeepsYellowAndGreenOnlyUnderBothNames)
{
	for (int32 a = 0; a < GameApplication::kSignalValueCount; a++)
	{
		application->SetSignalValue(a, 10 + a);
	}

	// The values start at 100 to 108, so the 10 to 18 read below can only have come from the
	// application's signal entries, in the order of these names.
	AddIntegers({"SignalState", "rot1", "rot2", "gelb1", "gelb2", "gruen1", "gruen2", "walk1", "walk2"}, 100);
	Run<GetSignalStateMethod>();
	EXPECT_EQ(Integer("SignalState"), 10);
	EXPECT_EQ(Integer("gelb2"), 14);
	EXPECT_EQ(Integer("walk2"), 18);

	// The script changes every value and writes them back: without "yellow" and "green" those entries stay.
	for (Value *value = state->GetValueMap()->First(); value; value = value->Next())
	{
		// The cast inside Integer holds for the whole map because nothing but integers has been
		// added so far. The first entry goes from 10 to 110.
		value->SetValue(Integer(value->GetValueName()) + 100);
	}

	Run<SetSignalStateMethod>();
	// Entries 3 to 6 keep 13 to 16 although gelb and gruen were raised too; the others take the
	// script's new values.
	const int32 kept[] = {110, 111, 112, 13, 14, 15, 16, 117, 118};
	for (int32 a = 0; a < GameApplication::kSignalValueCount; a++)
	{
		EXPECT_EQ(application->GetSignalValue(a), kept[a]) << a;
	}

	AddIntegers({"yellow1", "yellow2", "green1", "green2"}, 50);
	static_cast<StringValue *>(AddValue('STRG', "yellow9"))->SetValue("x");
	// An integer value given 7.9 drops the fraction, so entry 6 ends as 7 and not 8.
	state->GetValue("green2")->SetValue(7.9F);
	Run<SetSignalStateMethod>();
	EXPECT_EQ(application->GetSignalValue(3), 50);
	EXPECT_EQ(application->GetSignalValue(6), 7);

	application->ClearSignalState();
	EXPECT_EQ(application->GetSignalValue(0), 0);
}

TEST_F(GameMethodsTest, ActivatorNamesThePlayerTheBusAndTheServiceCar)
{
	static_cast<StringValue *>(AddValue('STRG', "Activator"))->SetValue("none");
	struct Case { Type type; const char *name; };
	// The order of the rows matters, because the value is not reset between them. An unrecognised
	// type or a missing controller leaves the previous name: tcar gives "none" at first, but
	// "ServiceCar" once psca has written it.
	const Case cases[] = {{'tcar', "none"}, {0, "none"}, {'driv', "Player"}, {'pbus', "Bus"}, {'psca', "ServiceCar"}, {'tcar', "ServiceCar"}};
	for (const Case& c : cases)
	{
		SetInitiatorController(c.type);
		Run<GetActivatorMethod>();
		EXPECT_EQ(TextOf("Activator"), c.name) << Text::TypeToString(c.type);
	}

	SetInitiatorController(0);
	state->SetInitiatorNode(nullptr);
	Run<GetActivatorMethod>();
	EXPECT_EQ(TextOf("Activator"), "ServiceCar");
}

TEST_F(GameMethodsTest, GameModeAndWeatherAreNamed)
{
	AddValue('STRG', "GameMode");
	const char *modes[] = {"FreeTour", "Mission", "Story", "FreeTour"};
	// The unknown mode 7 comes after Story, so reading FreeTour shows that the method wrote its
	// fallback and did not just leave the old text.
	const int32 values[] = {0, 1, 2, 7};
	for (int32 a = 0; a < 4; a++)
	{
		playerLink.gameMode = values[a];
		Run<GetGameModeMethod>();
		EXPECT_EQ(TextOf("GameMode"), modes[a]) << values[a];
	}

	// Without the weather manager the value is left as it was.
	static_cast<StringValue *>(AddValue('STRG', "Weather"))->SetValue("unknown");
	Run<GetWeatherMethod>();
	EXPECT_EQ(TextOf("Weather"), "unknown");
}

TEST_F(GameMethodsTest, TimeComesFromTheGameClockOrTheComputer)
{
	AddIntegers({"Hours", "Minutes"});
	GameTime time(14, 35, 20, 0);
	TheGameTimer->Set(time, time);
	Run<GetTimeMethod>();
	EXPECT_EQ(Integer("Hours"), 14);
	EXPECT_EQ(Integer("Minutes"), 35);
	// A value the script does not have is skipped, not created.
	EXPECT_EQ(state->GetValue("Seconds"), nullptr);

	application->SetSettingsFlags(GameApplication::kSettingSystemClock);
	Run<GetTimeMethod>();
	GameTime now = GameTimer::GetSystemTime();
	// The method and the test read the clock one after the other, so the minute may turn in
	// between.
	EXPECT_LE(std::abs(Integer("Hours") * 60 + Integer("Minutes") - (now.GetHour() * 60 + now.GetMinute())), 1);
}

TEST_F(GameMethodsTest, StoryStateIsReadAndSetOnlyWhileAChapterRuns)
{
	// SceneIndex starts at -1 and StoryState at 0. With no chapter running, the link's 12 must not
	// reach the script, so StoryState still reads 0.
	AddIntegers({"SceneIndex", "StoryState"}, -1);
	chapterLink.sceneIndex = 3;
	chapterLink.storyState = 12;
	SetInitiatorController('driv');
	Run<GetStoryStateMethod>();
	EXPECT_EQ(Integer("StoryState"), 0) << "no chapter";

	chapterLink.running = true;
	Run<GetStoryStateMethod>();
	EXPECT_EQ(Integer("SceneIndex"), 3);
	EXPECT_EQ(Integer("StoryState"), 12);

	StoryTrigger *story = new StoryTrigger(Vector3D(1.0F, 1.0F, 1.0F));
	static_cast<StoryTriggerObject *>(story->GetObject())->SetStoryNumber(40);
	state->SetTriggerNode(story);
	Run<SetStoryStateMethod>();
	EXPECT_EQ(chapterLink.storyState, 40);

	// A plain node starts no story change.
	chapterLink.storyState = 5;
	// The state gets the fixture's node back before story is deleted, and that same plain node is
	// the case under test.
	state->SetTriggerNode(trigger);
	Run<SetStoryStateMethod>();
	EXPECT_EQ(chapterLink.storyState, 5);
	delete story;
}

TEST_F(GameMethodsTest, BusStopIsReportedOnlyForThePlayersBus)
{
	Node *info = new Node;
	playerLink.stopTrigger = trigger;
	playerLink.stopIndex = 4;
	playerLink.stopInfo = info;

	// The stop data above is complete, so the initiator's type is the one thing that can hold the
	// message back.
	const Type others[] = {'psca', 'driv', 0};
	for (Type type : others)
	{
		SetInitiatorController(type);
		Run<BusStopMethod>();
	}

	EXPECT_TRUE(playerLink.log.empty());

	SetInitiatorController('pbus');
	playerLink.stopFlags = 2;
	Run<BusStopMethod>();
	EXPECT_TRUE(playerLink.log.empty()) << "the bus stands at a stop already";

	playerLink.stopFlags = 0;
	Run<BusStopMethod>();
	// The 4 is the stop index from the link. The same run also disables the stop's info node.
	EXPECT_EQ(playerLink.log, (std::vector<std::string>{"29 4 0"}));
	EXPECT_NE(info->GetNodeFlags() & Node::kNodeDisabled, 0U);

	// A trigger that belongs to no stop sends nothing.
	playerLink.stopTrigger = nullptr;
	Run<BusStopMethod>();
	// The count is still 1 from the message sent above, so this run added none.
	EXPECT_EQ(playerLink.log.size(), 1U);
	delete info;
}
