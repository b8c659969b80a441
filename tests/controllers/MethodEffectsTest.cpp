/*
 * Checks the script methods that play sounds, hide and show geometry, send material and shader
 * values, and start or stop sound sources. The sound tests call Execute directly on an empty
 * script state and count completions through a callback, moving time with Mix and Frame. The other
 * tests wrap one method in a script, run it on controller 0 and look at the target and at the
 * messages journaled for its recorder. A method's target is chosen by a connector key of the
 * script node. Finished script states stay listed until script->Move(), so the state count tells a
 * waiting method from a completed one.
 */
#include "ScriptKinds.h"

#include "../geometry/GeometryKinds.h"
#include "../sound/WaveFiles.h"
#include "support/PackedStream.h"
#include "world/Connector.h"
#include "world/Source.h"

using namespace Kz;
using KzTest::AddRecorder;
using KzTest::RecordingController;
using KzTest::ScriptBuilder;

namespace
{
	// Sounds played by methods on a mixer without threads; the test mixes blocks and runs frames by hand.
	class PlaySoundTest : public KzTest::SoundFileTest
	{
		protected:

			ScriptState		state;
			// Adds up over all methods a test executes, because each gets this same counter as its
			// cookie.
			int32			completions = 0;

			static void Complete(Method *, void *cookie)
			{
				++*static_cast<int32 *>(cookie);
			}

			void Execute(PlaySoundMethod *method)
			{
				// The callback must be set before Execute, because a method that finds nothing to
				// play completes inside that call.
				method->SetCompletionProc(&Complete, &completions);
				method->Execute(&state);
			}

			void WriteRamp(const char *name, int32 frames)
			{
				// The samples are all 1000, so the wave is flat and only its length matters to the
				// tests.
				WriteWave(name, KzTest::PcmWave(1, 44100, std::vector<int16_t>(size_t(frames), 1000)));
			}

			int SoundCount(void) const
			{
				int count = 0;
				// Counts what the manager still lists, which includes a sound that has ended or
				// been released but has not been removed yet.
				for (const Sound *sound = TheSoundMgr->GetFirstSound(); sound; sound = sound->Next())
				{
					count++;
				}

				return (count);
			}
	};

	// A world with a geometry (recorder 1), a plain node (recorder 2), a looping source (recorder 3) and a source
	// that plays once (recorder 4), named by the script node's connectors. None plays yet.
	class EffectMethodTest : public KzTest::ScriptWorldTest
	{
		protected:

			KzTest::RecorderRegistration	recorder;
			KzTest::TestGeometry			*geometry = nullptr;
			ScriptController				*script = nullptr;
			OmniSource						*loopSource = nullptr;
			OmniSource						*onceSource = nullptr;
			// Indexed by controller index. Entry 0 stays null because that index belongs to the
			// script controller.
			RecordingController				*recorders[5] = {};
			// Points into the script state that Run started last, so it has to be read before a
			// Move lets that state go.
			BooleanValue					*hidden = nullptr;

			void SetUp(void) override
			{
				KzTest::ScriptWorldTest::SetUp();
				InfiniteZone *root = KzTest::NewRootZone();
				geometry = new KzTest::TestGeometry(new KzTest::BoxGeometryObject);
				recorders[1] = AddRecorder(root, 1, geometry);
				Node *plain = new Node('TNOD');
				recorders[2] = AddRecorder(root, 2, plain);
				loopSource = new OmniSource("tick", 16.0F, true);
				// The play flag is cleared so that the source stays silent until a method starts
				// it. The loop flag makes it one that has no end to wait for.
				loopSource->GetObject()->SetSourceFlags((loopSource->GetObject()->GetSourceFlags() & ~kSourcePlay) | kSourceLoop);
				recorders[3] = AddRecorder(root, 3, loopSource);
				onceSource = new OmniSource("tick", 16.0F, true);
				onceSource->GetObject()->SetSourceFlags(onceSource->GetObject()->GetSourceFlags() & ~(kSourcePlay | kSourceLoop));
				recorders[4] = AddRecorder(root, 4, onceSource);

				Node *scriptNode = new Node;
				// The connector keys are the selectors the tests pass to Run. No connector is
				// called 'NONE', so that selector stands for a missing target.
				scriptNode->AddConnector(new Connector('GEOM', Connector::kAnyType, geometry));
				scriptNode->AddConnector(new Connector('PLAN', Connector::kAnyType, plain));
				scriptNode->AddConnector(new Connector('LOOP', Connector::kAnyType, loopSource));
				scriptNode->AddConnector(new Connector('ONCE', Connector::kAnyType, onceSource));
				// Reentrant, so that Run can start a second state while an earlier one still waits
				// for its source.
				script = AddScript(root, nullptr, ScriptController::kScriptReentrant, scriptNode);
				script->SetControllerIndex(0);
				ASSERT_TRUE(Install(root));
			}

			void Run(Method *method, uint32 selector)
			{
				ScriptBuilder b;
				method->SetTargetSelector(selector);
				// The output name has to match the name of the value added below, which is how a
				// query's result gets into it.
				method->SetOutputValueName("hidden");
				b.Add(method);
				b.AddValue(new BooleanValue(false), "hidden");
				script->SetScriptObject(b.script.get());
				script->Activate(nullptr, nullptr);
				ScriptState *state = script->GetFirstRunningState();
				// Older states may still be waiting ahead of the new one, so the walk goes to the
				// end of the list. The value is then taken from the running state and not from the
				// builder, since a run works on its own copies.
				while (state->Next())
				{
					state = state->Next();
				}

				hidden = static_cast<BooleanValue *>(state->GetValue("hidden"));
			}

			// What the source does when its sound has played to its end.
			static void EndSource(Source *source)
			{
				// Calls the callback only. The source itself is not stopped here, so it still
				// counts as playing afterwards.
				SourceCompletionProc *proc = source->GetCompletionProc();
				ASSERT_TRUE(proc);
				(*proc)(source, source->GetCompletionCookie());
			}

			const ControllerMessage *LastMessage(int index) const
			{
				return (recorders[index]->GetMessageJournal()->Last());
			}
	};
}

TEST_F(PlaySoundTest, SoundPlaysItsLoopsAndCompletesWhenItEnds)
{
	WriteRamp("ramp", 3000);
	PlaySoundMethod method("ramp", false);
	// The temporary pointer owns the setting until the end of the statement, so the method has to
	// take over the value and not the pointer.
	method.SetSetting(&*std::unique_ptr<Setting>(new TextSetting('LOOP', "3", "", 2)));
	Execute(&method);
	Sound *sound = method.GetSound();
	ASSERT_TRUE(sound);
	EXPECT_EQ(sound->GetSoundState(), kSoundStatePlaying);
	EXPECT_EQ(sound->GetLoopCount(), 3);
	EXPECT_EQ(sound->GetSoundFlags(), (uint32) kSoundPersistent);
	EXPECT_EQ(sound->GetVolume(), 1.0F);

	// Three passes of 3000 frames take a little over two blocks.
	for (int block = 0; block < 2; block++)
	{
		// After two blocks part of the 9000 frames is still unplayed, so neither pass may complete
		// the method.
		Mix();
		Frame(10);
		EXPECT_EQ(completions, 0) << block;
	}

	Mix();
	Frame(10);
	EXPECT_EQ(completions, 1);
	// The method lets go of its sound on completion, so the pointer taken above must not be used
	// from here on.
	EXPECT_EQ(method.GetSound(), nullptr);
	// One more frame is run before the ended sound is expected to be out of the manager's list.
	Frame(10);
	EXPECT_EQ(SoundCount(), 0);
}

TEST_F(PlaySoundTest, FadeStartsSilentAndReachesTheVolume)
{
	// No block is mixed during the fade. The 30000 frames, about 0.7 seconds of sound, therefore
	// do not run out while 2 seconds of game time pass.
	WriteRamp("ramp", 30000);
	// Allocated on the heap because the test destroys it while its sound is still playing.
	PlaySoundMethod *method = new PlaySoundMethod("ramp", false);
	method->SetSetting(&*std::unique_ptr<Setting>(new IntegerSetting('VOLU', 80, "", 1, 100, 1)));
	// The text is in seconds and the stored fade time in milliseconds, so "2" becomes 2000.
	method->SetSetting(&*std::unique_ptr<Setting>(new TextSetting('FADE', "2", "", 15)));
	ASSERT_EQ(method->GetFadeTime(), 2000);
	Execute(method);
	Sound *sound = method->GetSound();
	ASSERT_TRUE(sound);
	EXPECT_EQ(sound->GetVolume(), 0.0F);

	// Game frames are at most 250 ms long.
	for (int frame = 0; frame < 4; frame++)
	{
		Frame(250);
	}

	// Four frames of 250 ms are half of the 2000 ms fade, so the volume is half of 0.8.
	EXPECT_NEAR(sound->GetVolume(), 0.4F, 1e-5F);
	for (int frame = 0; frame < 4; frame++)
	{
		Frame(250);
	}

	EXPECT_NEAR(sound->GetVolume(), 0.8F, 1e-5F);

	// Destroying the method releases the sound it plays, which never calls back.
	Mix();
	delete method;
	// The mixer and the manager each get a turn to drop the released sound before the list is
	// counted.
	Mix();
	Frame(10);
	Frame(10);
	EXPECT_EQ(SoundCount(), 0);
	EXPECT_EQ(completions, 0);
}

TEST_F(PlaySoundTest, SoundThatCannotBeHadPlaysTheMissingSound)
{
	// Neither this sound nor the replacement for missing sounds has been written yet, so both
	// lookups fail.
	PlaySoundMethod silent("nothing", false);
	Execute(&silent);
	EXPECT_EQ(silent.GetSound(), nullptr);
	EXPECT_EQ(completions, 1) << "without the missing sound there is nothing to wait for";

	// From here on the replacement exists. Its 100 frames fit into a single block, so one Mix and
	// one Frame end it.
	WriteRamp("Kz/missing", 100);
	for (bool stream : {false, true})
	{
		PlaySoundMethod method("nothing", stream);
		Execute(&method);
		ASSERT_TRUE(method.GetSound()) << stream;
		// Even when streaming was asked for, the replacement is played from a sound resource.
		ASSERT_TRUE(method.GetSound()->GetSoundResource()) << stream;
		EXPECT_STREQ(method.GetSound()->GetSoundResource()->GetName(), "Kz/missing") << stream;
		Mix();
		Frame(10);
		EXPECT_EQ(method.GetSound(), nullptr) << stream;
	}

	// One completion from the silent method and one from each of the two passes of the loop.
	EXPECT_EQ(completions, 3);
}

TEST_F(PlaySoundTest, SettingsShowVolumeInPercentAndLoopsAtLeastOnce)
{
	PlaySoundMethod method("door", true);
	ASSERT_EQ(method.GetSettingCount(), 6);
	// The order matters as well as the set: shownVolume below reads the volume by its index, 4.
	const Type kIdentifier[6] = {'NAME', 'STRM', 'INFL', 'LOOP', 'VOLU', 'FADE'};
	for (int32 a = 0; a < 6; a++)
	{
		std::unique_ptr<Setting> setting(method.GetSetting(a));
		ASSERT_TRUE(setting);
		EXPECT_EQ(setting->GetSettingIdentifier(), kIdentifier[a]);
	}

	auto shownVolume = [&]() -> int32
	{
		std::unique_ptr<Setting> setting(method.GetSetting(4));
		return (static_cast<IntegerSetting *>(setting.get())->GetIntegerValue());
	};

	EXPECT_EQ(shownVolume(), 100);
	method.SetSoundVolume(0.5F);
	EXPECT_EQ(shownVolume(), 50);
	method.SetSetting(&*std::unique_ptr<Setting>(new IntegerSetting('VOLU', 30, "", 1, 100, 1)));
	EXPECT_NEAR(method.GetSoundVolume(), 0.3F, 1e-6F);

	// A loop count of 0 would mean no playing at all, so it is raised to 1.
	method.SetSetting(&*std::unique_ptr<Setting>(new TextSetting('LOOP', "0", "", 2)));
	EXPECT_EQ(method.GetLoopCount(), 1);
	method.SetSetting(&*std::unique_ptr<Setting>(new BooleanSetting('INFL', true, "")));
	method.SetSetting(&*std::unique_ptr<Setting>(new BooleanSetting('STRM', false, "")));
	method.SetSetting(&*std::unique_ptr<Setting>(new ResourceSetting('NAME', "other", "", "", &SoundResource::descriptor)));
	EXPECT_TRUE(method.GetEndlessFlag());
	EXPECT_FALSE(method.GetStreamFlag());
	EXPECT_STREQ(method.GetSoundName(), "other");

	// Endless travels as a loop count of -1, which the sound then receives as it is.
	std::vector<uint8> bytes = KzTest::PackBytes(&method);
	Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, 21);
	PlaySoundMethod read;
	// The packed data begins with the four bytes of the method type. Unpack expects to start
	// behind them.
	data.Skip(4);
	read.Unpack(data, 0);
	// The count was 1 before packing, so the -1 comes from the endless flag, which takes
	// precedence over it.
	EXPECT_EQ(read.GetLoopCount(), -1);
	EXPECT_TRUE(read.GetEndlessFlag());
}

TEST_F(EffectMethodTest, GeometryVisibilityFollowsHideAndShow)
{
	Run(new GetVisibilityStateMethod, 'GEOM');
	EXPECT_FALSE(hidden->GetValue());

	Run(new HideGeometryMethod, 'GEOM');
	EXPECT_NE(geometry->GetGeometryObject()->GetGeometryFlags() & kGeometryInvisible, 0U);
	Run(new GetVisibilityStateMethod, 'GEOM');
	EXPECT_TRUE(hidden->GetValue());

	Run(new ShowGeometryMethod, 'GEOM');
	Run(new GetVisibilityStateMethod, 'GEOM');
	EXPECT_FALSE(hidden->GetValue());
	// Hiding and showing together leave one journal entry and not two, and the queries add none.
	EXPECT_EQ(recorders[1]->GetMessageJournal()->GetElementCount(), 1);

	// A node that is not a geometry is never hidden.
	Run(new GetVisibilityStateMethod, 'PLAN');
	EXPECT_FALSE(hidden->GetValue());
}

TEST_F(EffectMethodTest, MaterialAndShaderMethodsSendTheirValues)
{
	Run(new SetMaterialColorMethod('SPEC', ColorRGBA(0.1F, 0.2F, 0.3F, 0.4F)), 'GEOM');
	// The type is asserted first because the static_cast below relies on it.
	ASSERT_EQ(LastMessage(1)->GetControllerMessageType(), (uint32) kControllerMessageMaterialColor);
	const MaterialColorMessage *color = static_cast<const MaterialColorMessage *>(LastMessage(1));
	EXPECT_EQ(color->GetAttributeType(), (Type) 'SPEC');
	EXPECT_EQ(color->GetMaterialColor().blue, 0.3F);

	struct ParameterCase
	{
		// Handed over to a script by Run, so each case can be run only once.
		Method		*method;
		int32		slot;
		Vector4D	value;
	};

	// A scalar fills all four components, and a colour goes in as red, green, blue and alpha in
	// that order.
	const ParameterCase kCases[] =
	{
		{new SetShaderScalarParameterMethod(2, 0.5F), 2, Vector4D(0.5F, 0.5F, 0.5F, 0.5F)},
		{new SetShaderVectorParameterMethod(5, Vector4D(1.0F, 2.0F, 3.0F, 4.0F)), 5, Vector4D(1.0F, 2.0F, 3.0F, 4.0F)},
		{new SetShaderColorParameterMethod(7, ColorRGBA(0.1F, 0.2F, 0.3F, 0.4F)), 7, Vector4D(0.1F, 0.2F, 0.3F, 0.4F)}
	};

	for (const ParameterCase& c : kCases)
	{
		Run(c.method, 'PLAN');
		ASSERT_EQ(LastMessage(2)->GetControllerMessageType(), (uint32) kControllerMessageShaderParameter);
		const ShaderParameterMessage *message = static_cast<const ShaderParameterMessage *>(LastMessage(2));
		EXPECT_EQ(message->GetParameterSlot(), c.slot);
		EXPECT_EQ(message->GetParameterValue(), c.value);
	}

	// Without a target nothing is sent, and the method still completes.
	Run(new SetMaterialColorMethod, 'NONE');
	// One material message and three shader messages. Those for slots 2, 5 and 7 stand side by
	// side in the journal, and the run without a target adds nothing.
	EXPECT_EQ(TheMessageMgr->GetJournal()->GetElementCount(), 4);
	script->Move();
	EXPECT_EQ(StateCount(script), 0);
}

TEST_F(EffectMethodTest, MaterialAndShaderSettingsChooseFromTheirMenus)
{
	SetMaterialColorMethod material('ENVR', ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
	auto selection = [](const Method& method) -> int32
	{
		std::unique_ptr<Setting> setting(method.GetSetting(0));
		return (static_cast<MenuSetting *>(setting.get())->GetMenuSelection());
	};

	EXPECT_EQ(selection(material), 3);
	// An attribute that is not in the menu shows as the first entry.
	SetMaterialColorMethod unknown('XXXX', ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
	EXPECT_EQ(selection(unknown), 0);
	// The menu index is turned back into an attribute type, the reverse of the lookup tested
	// above.
	material.SetSetting(&*std::unique_ptr<Setting>(new MenuSetting('ATTR', 5, "", 7)));
	EXPECT_EQ(material.GetAttributeType(), (Type) 'RFLC');
	material.SetSetting(&*std::unique_ptr<Setting>(new ColorSetting('COLR', ColorRGBA(0.5F, 0.5F, 0.5F, 1.0F), "", "")));
	EXPECT_EQ(material.GetMaterialColor().red, 0.5F);

	SetShaderVectorParameterMethod vector;
	ASSERT_EQ(vector.GetSettingCount(), 5);
	// Sets the third component only, so the other three must still be zero below.
	vector.SetSetting(&*std::unique_ptr<Setting>(new TextSetting('ZZZZ', "2.5", "", 15)));
	vector.SetSetting(&*std::unique_ptr<Setting>(new MenuSetting('SLOT', 6, "", 8)));
	// Index 9 lies outside the eight slots and is ignored, which leaves the 6 set just before.
	vector.SetSetting(&*std::unique_ptr<Setting>(new MenuSetting('SLOT', 9, "", 8)));
	EXPECT_EQ(vector.GetParameterValue(), Vector4D(0.0F, 0.0F, 2.5F, 0.0F));
	EXPECT_EQ(vector.GetParameterSlot(), 6);
	EXPECT_EQ(selection(vector), 6);

	SetShaderScalarParameterMethod scalar;
	scalar.SetSetting(&*std::unique_ptr<Setting>(new TextSetting('VALU', "0.25", "", 15)));
	EXPECT_EQ(scalar.GetParameterValue(), Vector4D(0.25F, 0.25F, 0.25F, 0.25F));

	SetShaderColorParameterMethod color;
	color.SetSetting(&*std::unique_ptr<Setting>(new ColorSetting('COLR', ColorRGBA(0.1F, 0.2F, 0.3F, 0.4F), "", "")));
	// Index 0 is the slot menu, so the colour comes second.
	std::unique_ptr<Setting> shown(color.GetSetting(1));
	EXPECT_EQ(static_cast<ColorSetting *>(shown.get())->GetColor().alpha, 0.4F);
}

TEST_F(EffectMethodTest, PlaySourceWaitsForAnEndingSourceOnly)
{
	// A looping source never ends: it is started by a journaled message and the method completes at once.
	Run(new PlaySourceMethod, 'LOOP');
	// Already playing when Run returns, so the message was handled during the activation.
	EXPECT_TRUE(loopSource->GetSourceState() & kSourceStatePlaying);
	ASSERT_EQ(recorders[3]->GetMessageJournal()->GetElementCount(), 1);
	EXPECT_EQ(LastMessage(3)->GetControllerMessageType(), (uint32) kControllerMessagePlaySource);
	EXPECT_EQ(loopSource->GetCompletionProc(), nullptr);
	script->Move();
	EXPECT_EQ(StateCount(script), 0);

	// Any other source is started once, unjournaled, and the method waits until it ends.
	Run(new PlaySourceMethod, 'ONCE');
	EXPECT_TRUE(onceSource->GetSourceState() & kSourceStatePlaying);
	EXPECT_EQ(recorders[4]->GetMessageJournal()->GetElementCount(), 0);
	script->Move();
	// Still one state after a Move: the method is waiting for the callback it left on the source.
	EXPECT_EQ(StateCount(script), 1);

	// Playing already, the source is left to the method that waits for it.
	Run(new PlaySourceMethod, 'ONCE');
	script->Move();
	// The second method completed at once, so the one remaining state is the first, whose callback
	// was not replaced.
	EXPECT_EQ(StateCount(script), 1);

	EndSource(onceSource);
	// The callback takes itself off the source, so the end cannot be reported twice.
	EXPECT_EQ(onceSource->GetCompletionProc(), nullptr);
	script->Move();
	EXPECT_EQ(StateCount(script), 0);
}

TEST_F(EffectMethodTest, StopSourceCompletesTheMethodThatWaits)
{
	Run(new PlaySourceMethod, 'ONCE');
	// Runs as a second state next to the one that waits.
	Run(new StopSourceMethod, 'ONCE');
	EXPECT_TRUE(onceSource->GetSourceState() & kSourceStateCompleted);
	EXPECT_FALSE(onceSource->GetSourceState() & kSourceStatePlaying);
	// Only the stop is journaled, because a source that ends by itself is started without a
	// journal entry.
	ASSERT_EQ(recorders[4]->GetMessageJournal()->GetElementCount(), 1);
	EXPECT_EQ(LastMessage(4)->GetControllerMessageType(), (uint32) kControllerMessageStopSource);
	EXPECT_EQ(onceSource->GetCompletionProc(), nullptr);
	script->Move();
	// Both states are gone, the one that stopped the source and the one that waited for it.
	EXPECT_EQ(StateCount(script), 0);

	// On a node that is not a source, or on none, both complete without effect.
	for (uint32 selector : {(uint32) 'PLAN', (uint32) 'NONE'})
	{
		Run(new PlaySourceMethod, selector);
		Run(new StopSourceMethod, selector);
		script->Move();
		EXPECT_EQ(StateCount(script), 0);
	}

	EXPECT_EQ(recorders[2]->GetMessageJournal()->GetElementCount(), 0);
	// The single entry is the stop from the first half. The four runs on unsuitable targets added
	// nothing.
	EXPECT_EQ(TheMessageMgr->GetJournal()->GetElementCount(), 1);
}

TEST_F(EffectMethodTest, DeletedWaitingStateIsNeverCalledBack)
{
	Run(new PlaySourceMethod, 'ONCE');
	ASSERT_EQ(StateCount(script), 1);
	// Deleting the state destroys its waiting method, which has to take its callback off the
	// source or leave a dangling cookie behind.
	delete script->GetFirstRunningState();
	EXPECT_EQ(onceSource->GetCompletionProc(), nullptr);

	// Stopping the source now reaches nothing that is gone; a method of a new state waits as before.
	Run(new StopSourceMethod, 'ONCE');
	Run(new PlaySourceMethod, 'ONCE');
	script->Move();
	EXPECT_EQ(StateCount(script), 1);
	EndSource(onceSource);
	script->Move();
	EXPECT_EQ(StateCount(script), 0);
}

TEST_F(EffectMethodTest, ResumedPlaySourceWaitsAgainOnlyWhileTheSourcePlays)
{
	// As restored from a saved game, the playing source holds no callback until the method resumes.
	Run(new PlaySourceMethod, 'ONCE');
	// Removing the callback by hand puts the source into the state that loading would leave it in.
	onceSource->SetCompletionProc(nullptr);
	script->GetFirstRunningState()->ResumeMethods();
	// Fails unless resuming has put the callback back.
	EndSource(onceSource);
	script->Move();
	EXPECT_EQ(StateCount(script), 0);

	// A source that stopped meanwhile would never call back.
	onceSource->Stop();
	// EndSource only ran the callback, so the Stop above is needed for this method to start the
	// source afresh instead of finding it playing.
	Run(new PlaySourceMethod, 'ONCE');
	onceSource->SetCompletionProc(nullptr);
	onceSource->Stop();
	script->GetFirstRunningState()->ResumeMethods();
	// With the source stopped, resuming installs no callback and lets the method complete.
	// Otherwise the state would wait forever.
	EXPECT_EQ(onceSource->GetCompletionProc(), nullptr);
	script->Move();
	EXPECT_EQ(StateCount(script), 0);
}
