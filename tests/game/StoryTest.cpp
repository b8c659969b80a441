#include "StoryFixture.h"

#include "application/GameLinks.h"
#include "application/GameMessages.h"
#include "application/GamePlayer.h"
#include "application/GameProperties.h"
#include "application/GameWorld.h"
#include "story/CockpitDisplay.h"
#include "story/EmptyChapter.h"
#include "story/MainMenu.h"
#include "vehicles/BusLift.h"
#include "vehicles/Human.h"
#include "vehicles/Passenger.h"
#include "vehicles/PlayerBus.h"
#include "vehicles/PlayerCharacter.h"
#include "vehicles/Wheelchair.h"

#include "devices/MessageMgr.h"
#include "interface/TextElement.h"
#include "interface/Widgets.h"
#include "world/Marker.h"
#include "world/Source.h"

#include <cmath>
#include <string>
#include <vector>

using namespace Kz;

namespace
{
	// Stands for the player's walking figure and keeps the messages it is sent.
	class RecordingFigure final : public Controller
	{
		public:

			std::vector<uint32>		messages;
			std::string				voice;
			std::string				subtitle;
			int32					motion = 0;

			RecordingFigure() : Controller('tfig')
			{
			}

			void ReceiveMessage(const ControllerMessage *message) override
			{
				uint32 type = message->GetControllerMessageType();
				messages.push_back(type);
				if (type == kPlayerMessageTalk)
				{
					const TalkMessage *talk = static_cast<const TalkMessage *>(message);
					voice = talk->GetVoiceName();
					subtitle = talk->GetTalkText();
					motion = talk->GetTalkState();
				}
			}
	};

	// A chapter of the story's first table whose scene the test writes; it counts its updates and the hooks
	// that reach it.
	class SceneChapter final : public Chapter
	{
		public:

			static inline SceneChapter *made = nullptr;

			StoryActor			*lena = nullptr;
			int					started = 0;
			int					updates = 0;
			int					dialoguesDone = 0;
			std::vector<int32>	answers;
			std::vector<Type>	actions;
			int					arrivals = 0;
			int					interactions = 0;
			int					completions = 0;

			SceneChapter() : Chapter("game/Chapter1", "Chapter 1", 1)
			{
				made = this;
			}

			~SceneChapter() override
			{
				made = nullptr;
			}

			void Start(void) override
			{
				started++;
				SetStoryFlags(GetStoryFlags() | kStorySkipLines);
				SetStoryState(1020);
				lena = AddActor("Lena", "model/characters/lena/");
				lena->Spawn(FindNode("lenaStart"));
				SetDialogueDoneProc([](Chapter *c) { static_cast<SceneChapter *>(c)->dialoguesDone++; });
				SetActionProc([](Chapter *c, Type code) { static_cast<SceneChapter *>(c)->actions.push_back(code); });
				SetCompletionProc([](Chapter *c, void *) { static_cast<SceneChapter *>(c)->completions++; });
			}

			void Update(void) override
			{
				Chapter::Update();
				updates++;
			}
	};

	class StoryTest : public KzTest::StoryFixture
	{
		protected:

			// A scene chapter for index 1; the game's own chapters for the rest.
			static void UseSceneChapter(void)
			{
				TheGamePieceHooks.newChapter = [](int32 index) -> StoryChapter *
				{
					return ((index == 1) ? new SceneChapter : Chapter::New(index));
				};
			}

			// A story game of the scene chapter, with the screen faded in when asked.
			void StartScene(SceneChapter **chapter, bool shown = false)
			{
				UseSceneChapter();
				ASSERT_NO_FATAL_FAILURE(StartStory(1));
				*chapter = SceneChapter::made;
				ASSERT_NE(*chapter, nullptr);
				if (shown)
				{
					Chapter::FadeIn(0.1F);
					Steps(10);
				}
			}

			ColorRGBA SubtitleColor(void) const
			{
				return (application->GetSubtitleElement()->GetTextColor());
			}

			static StoryChapterLink *Link(void)
			{
				return (TheGameApplication->GetChapterLink());
			}
	};

	void ExpectColor(const ColorRGBA& color, const ColorRGBA& expected)
	{
		EXPECT_FLOAT_EQ(color.red, expected.red);
		EXPECT_FLOAT_EQ(color.green, expected.green);
		EXPECT_FLOAT_EQ(color.blue, expected.blue);
	}

	const ColorRGBA kActorColor(1.0F, 0.75F, 0.0F, 1.0F);
	const ColorRGBA kWhite(1.0F, 1.0F, 1.0F, 1.0F);
}

// The chapter of the start settings comes through the flow's hook, reads its places from its table and the
// city, and its actor stands at its marker with its name.
TEST_F(StoryTest, AChapterReadsItsPlacesAndPlacesItsActor)
{
	SceneChapter *chapter = nullptr;
	ASSERT_NO_FATAL_FAILURE(StartScene(&chapter));
	EXPECT_EQ(application->GetStoryChapter(), chapter);
	EXPECT_EQ(chapter->started, 1);
	EXPECT_TRUE(Link()->ChapterRunning());
	EXPECT_EQ(Link()->GetSceneIndex(), 1);
	EXPECT_EQ(Link()->GetStoryState(), 1020);
	EXPECT_STREQ(chapter->GetChapterTitle(), "Chapter 1");

	// {NODE, COUN} of 8: the codes "0001" to "0008", all of them in the city.
	EXPECT_EQ(chapter->GetNodeList()->GetElementCount(), 8);
	const char *const names[] = {"playerStart", "vehicleStart", "lenaStart", "depotParkInfo", "busCCInfo", "bus", "lenaInfo", "spareBusInfo"};
	for (const char *name : names)
	{
		EXPECT_NE(chapter->FindNode(name), nullptr) << name;
	}

	EXPECT_EQ(chapter->FindNode("jakobStart"), nullptr);

	// IDIS and CAPT: the info plates start hidden with the table's captions.
	Node *park = chapter->FindNode("depotParkInfo")->GetNode();
	EXPECT_TRUE(park->GetNodeFlags() & Node::kNodeDisabled);
	EXPECT_STREQ(static_cast<CaptionProperty *>(park->GetProperty('capt'))->GetCaptionText(), "Park here");
	EXPECT_FALSE(chapter->FindNode("lenaStart")->GetNode()->GetNodeFlags() & Node::kNodeDisabled);
	EXPECT_FALSE(Chapter::IsNodeUsed(chapter->FindNode("depotParkInfo")));
	Chapter::EnableNode(chapter->FindNode("depotParkInfo"));
	EXPECT_FALSE(park->GetNodeFlags() & Node::kNodeDisabled);

	// The group node of the chapter is on; the other chapters' stay as the city has them.
	Node *group = chapter->FindNode("lenaStart")->GetNode()->GetSuperNode();
	EXPECT_STREQ(group->GetNodeName(), "Chapter1");
	EXPECT_FALSE(group->GetNodeFlags() & Node::kNodeDisabled);

	// A plate is used once the interact action has recorded who used it.
	static_cast<CaptionProperty *>(park->GetProperty('capt'))->SetActivatorNode(group);
	EXPECT_TRUE(Chapter::IsNodeUsed(chapter->FindNode("depotParkInfo")));
	EXPECT_FALSE(Chapter::IsNodeUsed(chapter->FindNode("lenaStart")));

	StoryActor *lena = chapter->lena;
	StoryCharacterController *character = lena->GetCharacter();
	ASSERT_NE(character, nullptr);
	EXPECT_EQ(lena->GetActorState(), kActorIdle);
	EXPECT_EQ(StoryCharacterController::GetCharacterList()->GetElementCount(), 1);
	EXPECT_STREQ(character->GetAnimationPrefix(), "model/characters/lena/");
	Point3D marker = chapter->FindNode("lenaStart")->GetNode()->GetWorldPosition();
	EXPECT_NEAR(lena->GetPosition().x, marker.x, 0.01F);
	EXPECT_NEAR(lena->GetPosition().y, marker.y, 0.01F);
	if (character->GetPersonProperty())
	{
		EXPECT_STREQ(character->GetPersonProperty()->GetHumanName(), "Lena");
	}

	// Spawning twice makes one character.
	lena->Spawn(chapter->FindNode("lenaStart"));
	EXPECT_EQ(lena->GetCharacter(), character);
	EXPECT_EQ(StoryCharacterController::GetCharacterList()->GetElementCount(), 1);

	application->EndGame();
	EXPECT_EQ(SceneChapter::made, nullptr);
	EXPECT_FALSE(Link()->ChapterRunning());
	EXPECT_EQ(StoryCharacterController::GetCharacterList()->GetElementCount(), 0);
}

// Lines speak one after the other with the table's texts in the speaker's colour; the interact key cuts a
// line short; the question waits for the dialogue to end and takes one answer.
TEST_F(StoryTest, TheDialogueSpeaksItsLinesAndTakesTheAnswer)
{
	SceneChapter *chapter = nullptr;
	ASSERT_NO_FATAL_FAILURE(StartScene(&chapter));
	StoryActor *lena = chapter->lena;
	StoryCharacterController *character = lena->GetCharacter();
	ASSERT_NE(character, nullptr);

	Chapter::FadeIn(0.1F);
	Steps(10);
	EXPECT_TRUE(chapter->GetStoryFlags() & kStoryFadedIn);
	EXPECT_FALSE(chapter->GetStoryFlags() & kStoryFadedOut);
	EXPECT_FALSE(Locked('tips'));

	chapter->AddTableLine(lena, '1020', 'L001');
	chapter->AddTableLine(lena, '1020', 'L002', 0.5F);
	chapter->SetDialogueDoneProc([](Chapter *c)
	{
		static_cast<SceneChapter *>(c)->dialoguesDone++;
		c->AskQuestion([](Chapter *q) { static_cast<SceneChapter *>(q)->answers.push_back(q->GetAnswer()); });
	});

	Step();
	EXPECT_TRUE(character->GetHumanFlags() & kHumanTalking);
	EXPECT_EQ(Subtitle(), "There you are! I'm Lena, I run the depot.");
	ExpectColor(SubtitleColor(), kActorColor);
	EXPECT_TRUE(chapter->GetStoryFlags() & kStoryDialogue);
	EXPECT_TRUE(Locked('tips'));
	EXPECT_TRUE(Link()->DialogueActive());

	// An answer while nothing is asked is dropped.
	EXPECT_FALSE(Link()->WaitsForAnswer());

	// Interacting cuts the line short: the character stops talking and the next line waits its delay.
	Link()->HandleInteraction();
	EXPECT_FALSE(character->GetHumanFlags() & kHumanTalking);
	Step();
	EXPECT_EQ(chapter->GetDialogueQueue()->GetElementCount(), 1);
	EXPECT_EQ(Subtitle(), "");
	Steps(20);
	EXPECT_FALSE(character->GetHumanFlags() & kHumanTalking);
	Steps(10);
	EXPECT_TRUE(character->GetHumanFlags() & kHumanTalking);
	EXPECT_EQ(Subtitle(), "One of our buses broke down at the city's east edge. Drive over and have a look at it.");
	EXPECT_EQ(chapter->dialoguesDone, 0);

	Link()->HandleInteraction();
	Step();
	EXPECT_EQ(chapter->dialoguesDone, 1);
	EXPECT_TRUE(chapter->GetDialogueQueue()->Empty());
	EXPECT_FALSE(chapter->GetStoryFlags() & kStoryDialogue);
	EXPECT_FALSE(Locked('tips'));
	EXPECT_EQ(Subtitle(), "");
	ExpectColor(SubtitleColor(), kWhite);

	// The question is open: one answer is taken, and the next press finds no question.
	EXPECT_TRUE(Link()->WaitsForAnswer());
	Link()->SetAnswer(2);
	Step();
	EXPECT_EQ(chapter->answers, std::vector<int32>({2}));
	EXPECT_EQ(chapter->GetAnswer(), 0);
	EXPECT_FALSE(Link()->WaitsForAnswer());
	Link()->SetAnswer(1);
	Steps(2);
	EXPECT_EQ(chapter->answers.size(), 1U);

	// A game that ends in the middle of a line leaves the tip key working.
	chapter->AddTableLine(lena, '1020', 'L001');
	Step();
	EXPECT_TRUE(Locked('tips'));
	application->EndGame();
	EXPECT_FALSE(Locked('tips'));
}

// A line ends with its speaker's voice only: another figure whose voice ends meanwhile (a passenger paying, or
// the player's figure at the phone) leaves the line playing.
TEST_F(StoryTest, AnotherFiguresVoiceEndingLeavesTheLinePlaying)
{
	SceneChapter *chapter = nullptr;
	ASSERT_NO_FATAL_FAILURE(StartScene(&chapter, true));
	StoryCharacterController *lena = chapter->lena->GetCharacter();
	ASSERT_NE(lena, nullptr);
	StoryActor *ines = chapter->AddActor("Ines", "model/characters/ines/");
	ines->Spawn(chapter->FindNode("playerStart"));
	StoryCharacterController *other = ines->GetCharacter();
	ASSERT_NE(other, nullptr);

	chapter->AddTableLine(chapter->lena, '1020', 'L001');
	Step();
	const DialogueLine *line = chapter->GetDialogueQueue()->First();
	ASSERT_NE(line, nullptr);
	ASSERT_EQ(line->lineState, kLineSpeaking);
	ASSERT_NE(lena->GetVoiceSource(), nullptr);

	TalkMessage talk(kHumanMessageTalk, other->GetControllerIndex(), "sound/speak/passenger/male1/pay/cash2", "", kWhite, kHumanMotionTalk);
	other->ReceiveMessage(&talk);
	ASSERT_NE(other->GetVoiceSource(), nullptr);
	other->GetVoiceSource()->Stop();
	Step();
	EXPECT_EQ(other->GetVoiceSource(), nullptr) << "her voice has ended";
	ASSERT_EQ(chapter->GetDialogueQueue()->First(), line);
	EXPECT_EQ(line->lineState, kLineSpeaking);
	EXPECT_EQ(chapter->GetSpeakingFigure(), lena);

	// Lena's own voice ending ends it.
	lena->GetVoiceSource()->Stop();
	Step();
	Step();
	EXPECT_TRUE(chapter->GetDialogueQueue()->Empty());
	EXPECT_EQ(chapter->dialoguesDone, 1);
}

// A line that ends by its voice stays on screen long enough to be read, unless the next line comes first.
TEST_F(StoryTest, AFinishedLinesSubtitleStaysToBeReadUntilTheNextLine)
{
	SceneChapter *chapter = nullptr;
	ASSERT_NO_FATAL_FAILURE(StartScene(&chapter, true));
	StoryCharacterController *lena = chapter->lena->GetCharacter();
	ASSERT_NE(lena, nullptr);

	const std::string first = "There you are! I'm Lena, I run the depot.";
	chapter->AddTableLine(chapter->lena, '1020', 'L001');
	chapter->AddTableLine(chapter->lena, '1020', 'L002', 1.0F);
	Step();
	ASSERT_NE(lena->GetVoiceSource(), nullptr);
	lena->GetVoiceSource()->Stop();
	Steps(2);
	EXPECT_EQ(chapter->GetDialogueQueue()->GetElementCount(), 1);
	EXPECT_EQ(Subtitle(), first) << "kept through the pause before the next line";
	Steps(60);
	EXPECT_EQ(Subtitle(), "One of our buses broke down at the city's east edge. Drive over and have a look at it.");

	// The last line stays a moment, then the line is empty.
	ASSERT_NE(lena->GetVoiceSource(), nullptr);
	lena->GetVoiceSource()->Stop();
	Steps(2);
	EXPECT_TRUE(chapter->GetDialogueQueue()->Empty());
	EXPECT_NE(Subtitle(), "");
	Steps(50);
	EXPECT_NE(Subtitle(), "") << "still there after a second";
	Steps(150);
	EXPECT_EQ(Subtitle(), "");
	ExpectColor(SubtitleColor(), kWhite);
}

// The player's lines go to the player's figure; a voice node speaks for an actor that is not there; a line
// kept on screen stays after it ended until the next one replaces it; missing keys read "<missing>".
TEST_F(StoryTest, PlayerAndRadioLinesAndKeptSubtitles)
{
	SceneChapter *chapter = nullptr;
	ASSERT_NO_FATAL_FAILURE(StartScene(&chapter, true));

	RecordingFigure *figure = new RecordingFigure;
	Node *figureNode = new Node;
	figureNode->SetController(figure);
	GameWorld::Get()->GetRootNode()->AppendSubnode(figureNode);
	figureNode->Preprocess();
	chapter->SetPlayerCharacter(figure);

	chapter->AddTableLine(nullptr, '1020', 'P001');
	Step();
	ASSERT_EQ(figure->messages, std::vector<uint32>({kPlayerMessageTalk}));
	EXPECT_EQ(figure->voice, "sound/speak/chapter1/1020P001");
	EXPECT_EQ(figure->subtitle, "Jakob said you needed a hand.");
	EXPECT_EQ(figure->motion, kPlayerTalkMotion);

	// Another figure's voice that ends meanwhile (Lena's, as a greeted passenger's would) leaves the line playing.
	ASSERT_NE(chapter->lena->GetCharacter(), nullptr);
	Link()->FinishSpokenLine(chapter->lena->GetCharacter());
	Step();
	ASSERT_EQ(chapter->GetDialogueQueue()->GetElementCount(), 1);
	EXPECT_EQ(chapter->GetDialogueQueue()->First()->lineState, kLineSpeaking);
	EXPECT_EQ(chapter->GetSpeakingFigure(), figure);

	// Skipping asks the figure to stop; the figure then says its line ended.
	Link()->HandleInteraction();
	EXPECT_EQ(figure->messages.back(), (uint32) kPlayerMessageStopTalking);
	Link()->FinishSpokenLine(figure);
	Step();
	EXPECT_TRUE(chapter->GetDialogueQueue()->Empty());

	// Put at a node: the figure is told where, facing along the node.
	chapter->PlacePlayerCharacter(chapter->FindNode("playerStart")->GetNode());
	EXPECT_EQ(figure->messages.back(), (uint32) kPlayerMessagePlace);

	// Jakob speaks over the bus's radio: the line plays at the voice node, spawned or not.
	StoryActor *jakob = chapter->AddActor("Jakob", "model/characters/jakob/");
	ChapterNode *radio = chapter->FindNode("vehicleStart");
	jakob->SetVoiceNode(radio);
	jakob->SetSubtitleColor(ColorRGBA(0.5F, 1.0F, 0.5F, 1.0F));
	chapter->AddTableLine(jakob, '1010', 'J001', 0.0F, true);
	Step();
	Node *source = radio->GetNode()->GetFirstSubnode();
	ASSERT_NE(source, nullptr);
	EXPECT_EQ(source->GetNodeType(), kNodeSource);
	EXPECT_EQ(Subtitle(), "Good morning, it's Jakob. Are you awake?");
	ExpectColor(SubtitleColor(), ColorRGBA(0.5F, 1.0F, 0.5F, 1.0F));

	// Skipped, the source goes; the kept subtitle stays until the next line replaces it.
	Link()->HandleInteraction();
	EXPECT_EQ(radio->GetNode()->GetFirstSubnode(), nullptr);
	Step();
	EXPECT_TRUE(chapter->GetDialogueQueue()->Empty());
	EXPECT_EQ(Subtitle(), "Good morning, it's Jakob. Are you awake?");

	// A line of keys the table lacks reads "<missing>" for its voice and its subtitle.
	chapter->AddTableLine(jakob, '9999', 'J001');
	Step();
	EXPECT_EQ(Subtitle(), "<missing>");
	Link()->HandleInteraction();
	Step();
	EXPECT_TRUE(chapter->GetDialogueQueue()->Empty());
	EXPECT_EQ(Subtitle(), "");

	// Without the figure a line of the player's would wait for ever; it is passed over.
	int32 figureIndex = figure->GetControllerIndex();
	chapter->RemovePlayerCharacter();
	EXPECT_EQ(chapter->GetPlayerCharacter(), nullptr);
	EXPECT_EQ(GameWorld::Get()->GetController(figureIndex), nullptr);
	chapter->AddTableLine(nullptr, '1020', 'P002');
	Steps(2);
	EXPECT_TRUE(chapter->GetDialogueQueue()->Empty());

	application->EndGame();
}

// A walk held up by someone standing in the way (people hold each other at their contact, without sliding
// around) still ends at its goal, and by walking: the actor stops before the person and waits, then steps round
// where there is plainly room, passes them and arrives; the walk's completion runs once and the next order
// follows. Nobody is put anywhere: no frame moves the actor further than a walk does.
TEST_F(StoryTest, AWalkHeldUpByAPersonWaitsThenGoesRound)
{
	SceneChapter *chapter = nullptr;
	ASSERT_NO_FATAL_FAILURE(StartScene(&chapter));
	StoryActor *lena = chapter->lena;
	ASSERT_NE(lena->GetCharacter(), nullptr);
	Point3D start = lena->GetPosition();
	StoryActor *jakob = chapter->AddActor("Jakob", "model/characters/jakob/");
	jakob->Spawn(chapter->FindNode("lenaStart"));
	ASSERT_NE(jakob->GetCharacter(), nullptr);
	jakob->SetPosition(start + Vector3D(1.2F, 0.0F, 0.0F));
	Steps(5);

	Point3D target = start + Vector3D(3.0F, 0.0F, 0.0F);
	lena->MoveTo(target);
	lena->SetLastActionDoneProc([](StoryAction *, void *cookie) { static_cast<SceneChapter *>(cookie)->arrivals++; }, chapter);
	lena->TurnTo(1.5F);
	Steps(60);
	EXPECT_EQ(chapter->arrivals, 0);
	EXPECT_LT(lena->GetPosition().x, start.x + 1.0F) << "Jakob holds her";
	EXPECT_NEAR(lena->GetPosition().y, start.y, 0.05F) << "she waits before going round";

	Point3D jakobAt = jakob->GetPosition();
	Point3D last = lena->GetPosition();
	float longest = 0.0F;
	bool passed = false;
	for (int step = 0; (step < 400) && (chapter->arrivals == 0); step++)
	{
		Step();
		Point3D here = lena->GetPosition();
		longest = std::fmax(longest, std::hypot(here.x - last.x, here.y - last.y));
		passed |= (here.x > jakobAt.x);
		last = here;
	}

	EXPECT_EQ(chapter->arrivals, 1);
	EXPECT_TRUE(passed) << "she went round Jakob";
	EXPECT_LT(longest, 0.1F) << "she was put somewhere";
	EXPECT_NEAR(lena->GetPosition().x, target.x, 0.2F);
	EXPECT_NEAR(lena->GetPosition().y, target.y, 0.2F);
	EXPECT_NEAR(jakob->GetPosition().x, jakobAt.x, 0.1F);
	EXPECT_NEAR(jakob->GetPosition().y, jakobAt.y, 0.1F);
	Steps(50);
	EXPECT_EQ(chapter->arrivals, 1);
	EXPECT_TRUE(lena->GetActionQueue()->Empty());
	EXPECT_NEAR(lena->GetAzimuth(), 1.5F, 0.05F);
}

// Queued orders walk, turn and wait the actor in turn, each completion called once; the player's interaction
// reaches the actor it looks at, and the awaited action is taken once no dialogue plays.
TEST_F(StoryTest, ActorsWalkTurnAndAnswerTheInteraction)
{
	SceneChapter *chapter = nullptr;
	ASSERT_NO_FATAL_FAILURE(StartScene(&chapter));
	StoryActor *lena = chapter->lena;
	StoryCharacterController *character = lena->GetCharacter();
	ASSERT_NE(character, nullptr);
	Steps(5);

	Point3D start = lena->GetPosition();
	Point3D target = start + Vector3D(3.0F, 0.0F, 0.0F);
	lena->MoveTo(target);
	lena->SetLastActionDoneProc([](StoryAction *, void *cookie) { static_cast<SceneChapter *>(cookie)->arrivals++; }, chapter);
	lena->TurnTo(1.5F);
	lena->Wait(0.5F);
	lena->SetLastActionDoneProc([](StoryAction *, void *cookie) { static_cast<SceneChapter *>(cookie)->arrivals += 10; }, chapter);
	EXPECT_EQ(lena->GetActionQueue()->GetElementCount(), 3);

	Step();
	EXPECT_EQ(lena->GetActorState(), kActorMoving);
	EXPECT_EQ(character->GetMotionState(), (uint32) kHumanMotionWalk);
	Steps(300);
	EXPECT_EQ(chapter->arrivals, 11);
	EXPECT_TRUE(lena->GetActionQueue()->Empty());
	EXPECT_EQ(lena->GetActorState(), kActorIdle);
	EXPECT_NEAR(lena->GetPosition().x, target.x, 0.2F);
	EXPECT_NEAR(lena->GetAzimuth(), 1.5F, 0.05F);

	// The player looks at her and interacts: her procedure runs once and she is addressed for a frame.
	lena->SetInteractionProc([](StoryActor *, void *cookie) { static_cast<SceneChapter *>(cookie)->interactions++; }, chapter);
	character->SetHumanFlags(character->GetHumanFlags() | kHumanNameShown);
	Link()->HandleInteraction();
	EXPECT_EQ(lena->GetInteractionPending(), 1);
	Step();
	EXPECT_EQ(chapter->interactions, 1);
	EXPECT_EQ(lena->GetActorState(), kActorAddressed);
	character->SetHumanFlags(character->GetHumanFlags() | kHumanNameShown);
	Link()->HandleInteraction();
	EXPECT_EQ(lena->GetInteractionPending(), 0);
	Step();
	EXPECT_EQ(lena->GetActorState(), kActorIdle);
	EXPECT_EQ(chapter->interactions, 1);

	// A key already held when the wait begins is taken at the first update without dialogue.
	ButtonControl key('KEYB', nullptr, "Key", 0x80);
	key.SetControlAction(TheInputMgr->FindAction('hand'));
	Chapter::LockBusActions();
	EXPECT_TRUE(Locked('hand'));
	EXPECT_TRUE(Locked('togv'));
	key.HandleValue(0x80);
	chapter->AddTableLine(lena, '1020', 'L001');
	chapter->AwaitAction('hand');
	Step();
	EXPECT_TRUE(chapter->actions.empty());
	Link()->HandleInteraction();
	Steps(2);
	EXPECT_EQ(chapter->actions, std::vector<Type>({'hand'}));
	EXPECT_EQ(chapter->GetAwaitedAction(), nullptr);
	key.HandleValue(0);
	key.SetControlAction(nullptr);

	// Despawning removes the character and its orders; a second despawn does nothing.
	lena->Wait(5.0F);
	lena->Despawn();
	EXPECT_EQ(lena->GetCharacter(), nullptr);
	EXPECT_EQ(lena->GetActorState(), kActorNotSpawned);
	EXPECT_TRUE(lena->GetActionQueue()->Empty());
	lena->Despawn();
	lena->MoveTo(target);
	EXPECT_TRUE(lena->GetActionQueue()->Empty());
	EXPECT_EQ(lena->GetPosition().x, 0.0F);

	// Ending the game deletes the chapter, which unlocks the bus's actions.
	application->EndGame();
	EXPECT_FALSE(Locked('hand'));
	EXPECT_FALSE(Locked('togv'));
}

// A delay holds the script back while it stays positive; a finished chapter only calls its completion.
TEST_F(StoryTest, DelaysHoldTheScriptAndAFinishedChapterOnlyCompletes)
{
	SceneChapter *chapter = nullptr;
	ASSERT_NO_FATAL_FAILURE(StartScene(&chapter));

	Step();
	EXPECT_EQ(chapter->updates, 1);
	chapter->SetDelayTime(2.5F);
	Steps(9, 250);
	EXPECT_EQ(chapter->updates, 1);
	EXPECT_FLOAT_EQ(chapter->GetDelayTime(), 0.25F);
	Step(250);
	EXPECT_EQ(chapter->updates, 1);
	EXPECT_EQ(chapter->GetDelayTime(), 0.0F);
	Step(250);
	EXPECT_EQ(chapter->updates, 2);
	Steps(3);
	EXPECT_EQ(chapter->updates, 5);

	chapter->lena->Wait(10.0F);
	chapter->Finish();
	Steps(3);
	EXPECT_EQ(chapter->updates, 5);
	EXPECT_EQ(chapter->completions, 3);
	EXPECT_EQ(chapter->lena->GetActionQueue()->GetElementCount(), 1);

	application->EndGame();
}

// Chapters 6 to 9 come from the flow's hook with their tables and titles; other indices make none.
TEST_F(StoryTest, TheEmptyChaptersExistForTheirIndices)
{
	for (int32 index = 6; index <= 9; index++)
	{
		StoryChapter *made = (*TheGamePieceHooks.newChapter)(index);
		ASSERT_NE(made, nullptr) << index;
		const Chapter *chapter = static_cast<Chapter *>(made);
		EXPECT_EQ(chapter->GetSceneIndex(), index);
		EXPECT_EQ(std::string(chapter->GetChapterTitle()), "Chapter " + std::to_string(index));
		EXPECT_STREQ(chapter->GetString(StringID('NODE')), ("Chapter" + std::to_string(index)).c_str());
		EXPECT_TRUE(chapter->GetNodeList()->Empty());
		delete made;
	}

	EXPECT_EQ((*TheGamePieceHooks.newChapter)(10), nullptr);
	EXPECT_EQ((*TheGamePieceHooks.newChapter)(-1), nullptr);
}

// An empty chapter stays at its first state while the screen is shown and finishes once it has gone dark;
// its camera request switches the walking view.
TEST_F(StoryTest, AnEmptyChapterFinishesWhenTheScreenGoesDark)
{
	ASSERT_NO_FATAL_FAILURE(StartStory(7));
	EmptyChapter *chapter = static_cast<EmptyChapter *>(StoryChapters::GetRunningChapter());
	ASSERT_NE(chapter, nullptr);
	EXPECT_EQ(chapter->GetSceneIndex(), 7);
	EXPECT_EQ(Link()->GetSceneIndex(), 7);

	// At another state the dark screen does not end it.
	chapter->SetStoryState(1);
	Steps(2);
	EXPECT_TRUE(chapter->GetStoryFlags() & kStoryFadedOut);
	EXPECT_FALSE(chapter->GetStoryFlags() & kStoryFinished);

	Chapter::FadeIn(0.1F);
	Steps(10);
	chapter->SetStoryState(0);
	Steps(2);
	EXPECT_TRUE(chapter->GetStoryFlags() & kStoryFadedIn);
	EXPECT_FALSE(chapter->GetStoryFlags() & kStoryFinished);

	// The camera request is taken in place of the check, and cleared.
	chapter->SetCameraToggleRequest(true);
	Step();
	EXPECT_FALSE(chapter->GetCameraToggleRequest());

	Chapter::FadeOut(0.1F);
	Step();
	EXPECT_FALSE(chapter->GetStoryFlags() & kStoryFinished);
	for (int a = 0; (a < 10) && (!(chapter->GetStoryFlags() & kStoryFinished)); a++)
	{
		Step();
	}

	EXPECT_TRUE(chapter->GetStoryFlags() & kStoryFinished);

	// The next frame ends the game and brings the menu world back, as after a scripted chapter.
	Step();
	EXPECT_EQ(application->GetStoryChapter(), nullptr);
	EXPECT_TRUE(MenuWorldInterface::MenuWorldShown());
	EXPECT_STREQ(TheWorldMgr->GetWorld()->GetWorldName(), "world/menu");
}

// The node keys count "0001" upward with four digits.
TEST(StoryNodeCodeTest, NodeNumbersBecomeFourDigitCodes)
{
	const std::pair<int32, Type> cases[] = {{1, '0001'}, {9, '0009'}, {12, '0012'}, {99, '0099'}, {100, '0100'}, {999, '0999'}, {1000, '1000'}, {9999, '9999'}};
	for (const auto& c : cases)
	{
		EXPECT_EQ(Chapter::GetNodeCode(c.first), c.second) << c.first;
	}
}

// The player's bus spawned at the chapter's node adds its passenger markers, its lift and its radio to the
// chapter's places; the chapter's screen operations reach the cockpit display.
TEST_F(StoryTest, TheBusBringsItsPlacesAndTheHudShowsTheStory)
{
	SceneChapter *chapter = nullptr;
	ASSERT_NO_FATAL_FAILURE(StartScene(&chapter));
	ASSERT_EQ(chapter->GetNodeList()->GetElementCount(), 8);

	Node *spawn = chapter->FindNode("vehicleStart")->GetNode();
	Chapter::SetVehicleSpawnNode(chapter->FindNode("vehicleStart"));
	Chapter::SetDriverSpawnNode(chapter->FindNode("playerStart"));
	EXPECT_EQ(application->GetVehicleSpawnPoint(), spawn);
	EXPECT_EQ(application->GetPlayerSpawnPoint(), chapter->FindNode("playerStart")->GetNode());

	Chapter::SpawnPlayerVehicle(kSpawnBus);
	VehicleController *vehicle = GamePlayer::GetLocal()->GetVehicleController();
	ASSERT_NE(vehicle, nullptr);
	ASSERT_EQ(vehicle->GetControllerType(), kControllerPlayerBus);
	EXPECT_EQ(chapter->GetPlayerVehicle(), vehicle);
	EXPECT_LT(Magnitude(vehicle->GetTargetNode()->GetWorldPosition() - spawn->GetWorldPosition()), 1.0e-3F);

	// The six markers in the bus's order, the lift, then the loudspeaker.
	const PlayerBusController *bus = static_cast<PlayerBusController *>(vehicle);
	ASSERT_EQ(chapter->GetNodeList()->GetElementCount(), 8 + PlayerBusController::kPassengerMarkerCount + 2);
	const ChapterNode *place = chapter->GetNodeList()->First();
	for (int a = 0; a < 8; a++)
	{
		place = place->Next();
	}

	for (int32 a = 0; a < PlayerBusController::kPassengerMarkerCount; a++, place = place->Next())
	{
		EXPECT_EQ(place->GetNode(), static_cast<Node *>(bus->GetPassengerMarker(a))) << a;
	}

	ASSERT_NE(bus->GetLiftController(), nullptr);
	EXPECT_EQ(place->GetNode(), bus->GetLiftController()->GetTargetNode());
	EXPECT_STREQ(place->Next()->GetNode()->GetNodeName(), "transceiver");
	EXPECT_EQ(chapter->FindNode("transceiver"), place->Next());

	// A seated actor stands up again when it leaves; one on the lift steps off.
	StoryActor *lena = chapter->lena;
	lena->Board(Vector3D(1.0F, 0.0F, 0.0F), vehicle, "bus_sit");
	EXPECT_EQ(lena->GetVehiclePlace(), kActorSeated);
	lena->Leave();
	EXPECT_EQ(lena->GetVehiclePlace(), kActorOutside);
	lena->Board(Vector3D(1.0F, 0.0F, 0.0F), bus->GetLiftController(), nullptr);
	EXPECT_EQ(lena->GetVehiclePlace(), kActorOnLift);
	lena->Leave();
	EXPECT_EQ(lena->GetVehiclePlace(), kActorOutside);
	lena->Board(Vector3D(1.0F, 0.0F, 0.0F), chapter->GetPlayerCharacter(), nullptr);
	EXPECT_EQ(lena->GetVehiclePlace(), kActorOutside);

	// Pictures cover the display until removed; the countdown shows on the HUD.
	ASSERT_NE(TheDisplayInterface, nullptr);
	Chapter::ShowPicture("texture/interface/story/dienstplan", 0, 1.0F);
	const ImageElement *picture = TheDisplayInterface->GetScreenImage();
	ASSERT_NE(picture, nullptr);
	EXPECT_EQ(picture->GetElementWidth(), (float) kWidth);
	EXPECT_EQ(picture->GetElementHeight(), (float) kHeight);
	Chapter::ShowPicture(nullptr, 0, 0.0F);
	EXPECT_EQ(TheDisplayInterface->GetScreenImage(), nullptr);
	Chapter::ShowCountdown();
	EXPECT_TRUE(TheDisplayInterface->GetVisibleFlags() & DisplayInterface::kPartCountdown);
	TheDisplayInterface->HideCountdown();
	EXPECT_FALSE(TheDisplayInterface->GetVisibleFlags() & DisplayInterface::kPartCountdown);

	// The look-at camera stands where it is told and becomes the world's camera.
	Chapter::ShowLookAtCamera(spawn->GetWorldPosition() + Vector3D(0.0F, -10.0F, 3.0F), vehicle->GetTargetNode());
	EXPECT_EQ(GameWorld::Get()->GetCurrentCamera(), Chapter::GetLookAtCamera());

	application->EndGame();
}

// An actor in a wheelchair rides it: the chair carries the person, rolls to its target and turns, and the
// actor's position and facing are the chair's.
TEST_F(StoryTest, AnActorInAWheelchairRollsWithIt)
{
	SceneChapter *chapter = nullptr;
	ASSERT_NO_FATAL_FAILURE(StartScene(&chapter));

	StoryActor *ines = chapter->AddActor("Ines", "model/characters/ines/");
	ines->Spawn(chapter->FindNode("playerStart"), true);
	StoryCharacterController *character = ines->GetCharacter();
	ASSERT_NE(character, nullptr);
	ASSERT_NE(character->GetWheelchair(), nullptr);
	const WheelchairController *chair = static_cast<WheelchairController *>(character->GetWheelchair());
	EXPECT_TRUE(character->GetHumanFlags() & kHumanSeated);
	EXPECT_EQ(ines->GetPosition(), chair->GetTargetNode()->GetWorldPosition());
	Steps(5);

	Point3D target = ines->GetPosition() + Vector3D(0.0F, 2.0F, 0.0F);
	ines->MoveTo(target);
	ines->TurnTo(0.0F);
	Step();
	EXPECT_EQ(ines->GetActorState(), kActorMoving);
	EXPECT_EQ(chair->GetMotionMode(), (uint32) kWheelchairRolling);
	Steps(400);
	EXPECT_TRUE(ines->GetActionQueue()->Empty());
	EXPECT_EQ(ines->GetActorState(), kActorIdle);
	EXPECT_NEAR(ines->GetPosition().y, target.y, 0.2F);
	EXPECT_NEAR(ines->GetAzimuth(), 0.0F, 0.05F);

	ines->SetAzimuth(Vector3D(0.0F, 1.0F, 0.0F));
	EXPECT_NEAR(chair->GetHeading(), 1.5707964F, 1.0e-5F);

	// Deleting the actor takes the person and the chair out of the world.
	int32 chairIndex = chair->GetControllerIndex();
	chapter->DeleteActor(ines);
	EXPECT_EQ(GameWorld::Get()->GetController(chairIndex), nullptr);
	EXPECT_EQ(StoryCharacterController::GetCharacterList()->GetElementCount(), 1);

	application->EndGame();
}

// The player's figure spawned at the chapter's node joins the chapter and speaks the player's lines; cut
// short, its voice ends the line.
TEST_F(StoryTest, ThePlayersFigureSpeaksThePlayersLines)
{
	SceneChapter *chapter = nullptr;
	ASSERT_NO_FATAL_FAILURE(StartScene(&chapter, true));

	Chapter::SetDriverSpawnNode(chapter->FindNode("playerStart"));
	Chapter::SpawnPlayerDriver();
	Controller *figure = GamePlayer::GetLocal()->GetCharacterController();
	ASSERT_NE(figure, nullptr);
	EXPECT_EQ(chapter->GetPlayerCharacter(), figure);
	Point3D start = chapter->FindNode("playerStart")->GetNode()->GetWorldPosition();
	EXPECT_NEAR(figure->GetTargetNode()->GetWorldPosition().x, start.x, 0.01F);

	chapter->AddTableLine(nullptr, '1020', 'P001');
	chapter->AddTableLine(chapter->lena, '1020', 'L002');
	Step();
	EXPECT_EQ(Subtitle(), "Jakob said you needed a hand.");
	ExpectColor(SubtitleColor(), kWhite);
	Link()->HandleInteraction();
	Steps(2);
	EXPECT_EQ(chapter->GetDialogueQueue()->GetElementCount(), 1);
	EXPECT_EQ(Subtitle(), "One of our buses broke down at the city's east edge. Drive over and have a look at it.");

	chapter->RemovePlayerCharacter();
	EXPECT_EQ(GamePlayer::GetLocal()->GetCharacterController(), nullptr);
	EXPECT_EQ(chapter->GetPlayerCharacter(), nullptr);
	application->EndGame();
}
