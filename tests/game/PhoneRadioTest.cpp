#include "HudFixture.h"

#include "application/GameApplication.h"
#include "controllers/Character.h"
#include "vehicles/PhoneRadio.h"
#include "world/Source.h"
#include "world/SourceObject.h"
#include "world/World.h"
#include "world/Zone.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Kz;

namespace
{
	// What the conversations asked of the game player, its figure and the subtitle line.
	class TestConversationSource final : public ConversationSource
	{
		public:

			struct Subtitle
			{
				std::string		text;		// empty: cleared
				ColorRGBA		color;
			};

			struct Talk
			{
				std::string		voice;
				std::string		subtitle;
				int32			motionState;
			};

			std::vector<Subtitle>	subtitles;
			std::vector<Talk>		talks;
			bool					playerVoicePlaying = false;
			Node					*transceiver = nullptr;

			void ShowSubtitle(const char *text, const ColorRGBA& color) override
			{
				subtitles.push_back({(text) ? text : "", color});
			}

			bool SendPlayerTalk(const char *voiceName, const char *subtitle, const ColorRGBA&, int32 motionState) override
			{
				talks.push_back({voiceName, subtitle, motionState});
				playerVoicePlaying = true;
				return (true);
			}

			bool IsPlayerVoicePlaying(void) const override
			{
				return (playerVoicePlaying);
			}

			Node *GetTransceiverNode(void) const override
			{
				return (transceiver);
			}

			int32 Shown(const char *text) const
			{
				int32 count = 0;
				for (const Subtitle& s : subtitles)
				{
					count += (s.text == text);
				}

				return (count);
			}
	};

	const ColorRGBA kWhite(1.0F, 1.0F, 1.0F, 1.0F);
	const ColorRGBA kOrange(1.0F, 0.75F, 0.0F, 1.0F);

	bool Sounding(const Sound *sound)
	{
		return ((sound) && (sound->GetSoundState() == kSoundStatePlaying));
	}

	// The game's screens and sound, with the cockpit display made and the conversation source recorded.
	class PhoneRadioTest : public KzTest::HudFixture
	{
		protected:

			TestConversationSource		source;
			int32						endCount = 0;

			void SetUp(void) override
			{
				ConversationSource::Install(&source);
				KzTest::HudFixture::SetUp();
			}

			void TearDown(void) override
			{
				KzTest::HudFixture::TearDown();
				ConversationSource::Install(nullptr);
			}

			bool PartShown(uint32 part) const
			{
				return ((TheDisplayInterface->GetVisibleFlags() & part) != 0);
			}

			// A world with a "transceiver" node in its root zone, as a bus model carries it.
			Node *MakeTransceiver(void)
			{
				EXPECT_EQ(TheWorldMgr->LoadWorld("world/menu"), kEngineOkay);
				World *world = TheWorldMgr->GetWorld();
				if (!world)
				{
					return (nullptr);
				}

				Node *node = new Node;
				node->SetNodeName("transceiver");
				world->GetRootNode()->AppendSubnode(node);
				node->Preprocess();
				source.transceiver = node;
				return (node);
			}

			// Runs frames until the condition holds or real time runs out, letting the mixer play.
			template <class Condition> bool WaitFor(Condition condition, int32 milliseconds = 3000)
			{
				for (int32 t = 0; t < milliseconds; t += 20)
				{
					if (condition())
					{
						return (true);
					}

					Frame(20);
					TheSoundMgr->SoundTask();
					std::this_thread::sleep_for(std::chrono::milliseconds(20));
				}

				return (condition());
			}

			template <class Device> static void CountEnd(Device *, void *cookie)
			{
				(*static_cast<int32 *>(cookie))++;
			}
	};
}

TEST_F(PhoneRadioTest, ThePhoneRingsBlinksAndIsAnswered)
{
	MobilePhone phone;
	ASSERT_NE(phone.GetRingtone(), nullptr);

	// Answering an idle phone does nothing.
	phone.Answer();
	EXPECT_EQ(phone.GetDeviceState(), (uint32) Conversation::kStateIdle);

	phone.Ring();
	EXPECT_EQ(phone.GetDeviceState(), (uint32) Conversation::kStateRinging);
	EXPECT_TRUE(WaitFor([&phone] { return (Sounding(phone.GetRingtone())); }));

	// The image blinks every 500 ms of game time.
	std::vector<bool> shown;
	for (int32 a = 0; a < 12; a++)
	{
		phone.Update();
		shown.push_back(PartShown(DisplayInterface::kPartPhone));
		Frame(250);
	}

	EXPECT_EQ(shown, (std::vector<bool>{true, true, false, false, true, true, false, false, true, true, false, false}));

	// A second ring changes nothing; answering stops the ringtone and shows the image steadily.
	phone.Ring();
	phone.AddMessage("sound/none/such", "Hello?", false, 0.0F);
	phone.Answer();
	EXPECT_EQ(phone.GetDeviceState(), (uint32) Conversation::kStateTalking);
	EXPECT_TRUE(WaitFor([&phone] { return (!Sounding(phone.GetRingtone())); }));
	EXPECT_TRUE(PartShown(DisplayInterface::kPartPhone));
	EXPECT_FALSE((TheDisplayInterface->GetPart(DisplayInterface::kPartPhone)->GetElementState() & kElementHidden) != 0);
}

TEST_F(PhoneRadioTest, APhoneConversationPlaysItsLinesInOrderAfterTheirDelays)
{
	MobilePhone phone;
	phone.SetCompletionProc(&CountEnd<MobilePhone>, &endCount);

	phone.AddMessage("voice/player/hello", "Hello, Jakob here.", true, 0.0F);
	phone.AddMessage("sound/none/such", "Can you take the late shift?", false, 2.0F);
	phone.AddMessage("sound/interface/click", "", false, 0.0F);
	phone.Ring();
	phone.Answer();

	// The player's line starts in the first frame, as a talk of the figure in the phone's motion state.
	Frame(100);
	phone.Update();
	ASSERT_EQ(source.talks.size(), 1U);
	EXPECT_EQ(source.talks[0].voice, "voice/player/hello");
	EXPECT_EQ(source.talks[0].subtitle, "Hello, Jakob here.");
	EXPECT_EQ(source.talks[0].motionState, 8);
	EXPECT_TRUE(source.subtitles.empty());

	// It lasts as long as the figure speaks; then the subtitle is cleared and the line goes.
	for (int32 a = 0; a < 5; a++)
	{
		Frame(100);
		phone.Update();
	}

	EXPECT_EQ(phone.GetLineList()->GetElementCount(), 3);
	source.playerVoicePlaying = false;
	Frame(100);
	phone.Update();
	Frame(100);
	phone.Update();
	EXPECT_EQ(phone.GetLineList()->GetElementCount(), 2);
	ASSERT_EQ(source.subtitles.size(), 1U);
	EXPECT_TRUE(source.subtitles[0].text.empty());
	EXPECT_EQ(source.subtitles[0].color, kWhite);

	// The caller's line waits 2 s of game time; its voice cannot be had, so it ends in the next frame.
	int32 frames = 0;
	while ((source.Shown("Can you take the late shift?") == 0) && (frames < 20))
	{
		Frame(250);
		phone.Update();
		frames++;
	}

	EXPECT_EQ(frames, 8);
	EXPECT_EQ(source.subtitles.back().color, kOrange);
	EXPECT_EQ(phone.GetVoiceSound(), nullptr);
	Frame(100);
	phone.Update();
	Frame(100);
	phone.Update();
	EXPECT_EQ(phone.GetLineList()->GetElementCount(), 1);

	// A real voice plays in the voice group's place until it has ended; an empty subtitle shows nothing.
	size_t subtitleCount = source.subtitles.size();
	Frame(100);
	phone.Update();
	ASSERT_NE(phone.GetVoiceSound(), nullptr);
	EXPECT_EQ(source.subtitles.size(), subtitleCount);
	EXPECT_TRUE(WaitFor([&phone] { phone.Update(); return (phone.GetDeviceState() == Conversation::kStateFinished); }));
	EXPECT_EQ(phone.GetVoiceSound(), nullptr);
	EXPECT_EQ(endCount, 0);

	phone.Update();
	EXPECT_EQ(phone.GetDeviceState(), (uint32) Conversation::kStateIdle);
	EXPECT_EQ(endCount, 1);
	EXPECT_FALSE(PartShown(DisplayInterface::kPartPhone));
}

TEST_F(PhoneRadioTest, ARadioCallRepeatsAsOftenAsItsCountSays)
{
	ASSERT_NE(MakeTransceiver(), nullptr);

	// Plays of the call in 10 s with a repeat every 2 s.
	struct RepeatCase { int32 count; bool silent; int32 plays; };
	const RepeatCase cases[] = {{1, false, 1}, {3, false, 3}, {-1, false, 6}, {-1, true, 0}};
	for (const RepeatCase& c : cases)
	{
		source.subtitles.clear();
		Transceiver radio;
		radio.SetCallSubtitle("Depot to bus 42.");
		radio.SetRepeatCount(c.count);
		radio.SetRepeatInterval(2000);
		radio.Ring(c.silent);
		EXPECT_EQ(radio.GetDeviceState(), (uint32) Conversation::kStateRinging);

		int32 blinks = 0;
		bool wasShown = false;
		for (int32 t = 0; t < 10000; t += 100)
		{
			Frame(100);
			radio.Update();
			bool isShown = PartShown(DisplayInterface::kPartRadio);
			blinks += (isShown != wasShown);
			wasShown = isShown;
		}

		EXPECT_EQ(source.Shown("Depot to bus 42."), c.plays) << c.count << (c.silent ? " silent" : "");
		EXPECT_GE(blinks, 18) << c.count;

		// The call sound sounds at the transceiver in the effects group, once made.
		OmniSource *call = radio.GetCallSourceNode();
		ASSERT_NE(call, nullptr);
		EXPECT_EQ(call->GetSuperNode(), source.transceiver);
		EXPECT_EQ(call->GetObject()->GetSoundGroup(), (uint32) 'efct');
		EXPECT_EQ(call->GetObject()->GetSourceFlags() & (kSourceDoppler | kSourceDistance), 0U);
	}

	// Each radio took its sources with it.
	EXPECT_EQ(source.transceiver->GetFirstSubnode(), nullptr);
}

TEST_F(PhoneRadioTest, AnAnsweredRadioCallPlaysItsVoicesAtTheTransceiverAndEnds)
{
	Node *transceiver = MakeTransceiver();
	ASSERT_NE(transceiver, nullptr);

	Transceiver radio;
	radio.SetCompletionProc(&CountEnd<Transceiver>, &endCount);
	radio.AddMessage("sound/interface/click", "Bus 42, please come in.", false, 0.0F);
	radio.AddMessage("voice/player/yes", "42 here.", true, 0.0F);
	radio.Ring(false);
	radio.Answer();
	EXPECT_EQ(radio.GetDeviceState(), (uint32) Conversation::kStateTalking);
	EXPECT_TRUE(PartShown(DisplayInterface::kPartRadio));
	EXPECT_EQ(radio.GetCallSourceNode()->GetSourceState() & kSourceStatePlaying, 0U);

	Frame(100);
	radio.Update();
	const Node *voice = radio.GetCallSourceNode()->Next();
	ASSERT_NE(voice, nullptr);
	ASSERT_EQ(voice->GetNodeType(), kNodeSource);
	const OmniSource *omni = static_cast<const OmniSource *>(voice);
	EXPECT_EQ(omni->GetObject()->GetSoundGroup(), (uint32) 'voic');
	EXPECT_NE(omni->GetSourceState() & kSourceStatePlaying, 0U);
	EXPECT_EQ(source.Shown("Bus 42, please come in."), 1);

	// The voice ends: its line goes, and the player answers on the radio in motion state 0.
	const_cast<OmniSource *>(omni)->Stop();
	for (int32 a = 0; a < 3; a++)
	{
		Frame(100);
		radio.Update();
	}

	ASSERT_EQ(source.talks.size(), 1U);
	EXPECT_EQ(source.talks[0].motionState, 0);
	EXPECT_EQ(radio.GetCallSourceNode()->Next(), nullptr);

	source.playerVoicePlaying = false;
	for (int32 a = 0; a < 4; a++)
	{
		Frame(100);
		radio.Update();
	}

	EXPECT_EQ(radio.GetDeviceState(), (uint32) Conversation::kStateIdle);
	EXPECT_EQ(endCount, 1);
	EXPECT_FALSE(PartShown(DisplayInterface::kPartRadio));
	EXPECT_EQ(radio.GetCallSourceNode(), nullptr);
	EXPECT_EQ(transceiver->GetFirstSubnode(), nullptr);
}

TEST_F(PhoneRadioTest, ARadioWithoutATransceiverStillSignalsAndTalks)
{
	// No vehicle, no world: the call has only the image, and the other party's lines pass without sound.
	ConversationSource::Install(nullptr);
	Transceiver radio;
	radio.SetCompletionProc(&CountEnd<Transceiver>, &endCount);
	radio.AddMessage("sound/interface/click", "Anyone?", false, 0.0F);
	radio.Ring(false);
	EXPECT_EQ(radio.GetCallSourceNode(), nullptr);
	Frame(100);
	radio.Update();
	EXPECT_TRUE(PartShown(DisplayInterface::kPartRadio));

	radio.Answer();
	for (int32 a = 0; a < 5; a++)
	{
		Frame(100);
		radio.Update();
	}

	EXPECT_EQ(endCount, 1);
	EXPECT_EQ(radio.GetDeviceState(), (uint32) Conversation::kStateIdle);
}

TEST_F(PhoneRadioTest, FootstepsPickTheirSoundFromTheSurfaceAndTheGait)
{
	FootstepSounds steps;
	ASSERT_EQ(steps.GetSurfaceCount(), 4);
	for (int32 kind = 0; kind < 4; kind++)
	{
		for (int32 gait = 0; gait < FootstepSounds::kSoundKindCount; gait++)
		{
			EXPECT_NE(steps.GetSurfaceSound(kind, gait), nullptr) << kind << " " << gait;
		}
	}

	const Vector3D walking(1.0F, 0.0F, 0.0F);
	const Vector3D still(0.0F, 0.0F, 0.0F);
	const Vector3D jumping(1.0F, 0.0F, 0.5F);

	// Nothing selected: nothing happens.
	steps.Update(walking, kCharacterGround);
	EXPECT_EQ(steps.GetCurrentSound(), nullptr);

	struct StepCase { int32 surface; int32 gait; Vector3D velocity; uint32 flags; int32 soundKind; int32 soundGait; bool playing; };
	const StepCase cases[] =
	{
		{0, FootstepSounds::kSoundWalk, walking, kCharacterGround, 0, FootstepSounds::kSoundWalk, true},
		{0, FootstepSounds::kSoundRun, walking, kCharacterGround, 0, FootstepSounds::kSoundRun, true},
		{2, FootstepSounds::kSoundRainRun, walking, kCharacterGround, 2, FootstepSounds::kSoundRainRun, true},
		// Standing still stops the sound; a jump stops it until the figure lands.
		{2, FootstepSounds::kSoundRainRun, still, kCharacterGround, 2, FootstepSounds::kSoundRainRun, false},
		{2, FootstepSounds::kSoundRainRun, jumping, 0, 2, FootstepSounds::kSoundRainRun, false},
		{2, FootstepSounds::kSoundRainRun, walking, 0, 2, FootstepSounds::kSoundRainRun, false},
		{2, FootstepSounds::kSoundRainRun, walking, kCharacterGround, 2, FootstepSounds::kSoundRainRun, true},
		// A surface outside the list is silent.
		{7, FootstepSounds::kSoundWalk, walking, kCharacterGround, -1, 0, false},
		{3, FootstepSounds::kSoundWalk, walking, kCharacterGround, 3, FootstepSounds::kSoundWalk, true}
	};

	for (const StepCase& c : cases)
	{
		steps.SetSurfaceKind(c.surface);
		steps.SelectSound(c.gait);
		steps.Update(c.velocity, c.flags);
		Sound *expected = (c.soundKind >= 0) ? steps.GetSurfaceSound(c.soundKind, c.soundGait) : nullptr;
		EXPECT_EQ(steps.GetCurrentSound(), expected) << c.surface << " " << c.gait;
		if (expected)
		{
			EXPECT_TRUE(WaitFor([expected, &c] { return (Sounding(expected) == c.playing); }, 500)) << c.surface << " " << c.gait;
		}
	}

	// Without the application's table there are no surfaces, and nothing sounds.
	GameApplication *saved = TheGameApplication;
	TheGameApplication = nullptr;
	steps.Load();
	TheGameApplication = saved;
	EXPECT_EQ(steps.GetSurfaceCount(), 0);
	steps.SelectSound(FootstepSounds::kSoundWalk);
	steps.Update(walking, kCharacterGround);
	EXPECT_EQ(steps.GetCurrentSound(), nullptr);
}
