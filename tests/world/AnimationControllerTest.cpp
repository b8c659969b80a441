/*
 * Tests how an animation controller is registered, packed, configured, sent to another machine,
 * copied and driven by the play and stop functions. The fixture gives each test a fresh five-bone
 * model and a clock that moves only when told to. In a playing test the controller is attached to
 * the model, an animation is started, Frame advances the clock and Move then poses the bones, so
 * the hips' x position shows how much time was played. Stored and transmitted forms go through
 * small byte-buffer helpers and are read back into a second object for comparison.
 */
#include "AnimationWorld.h"
#include "PackedTree.h"

#include "controllers/AnimationController.h"
#include "devices/Compressor.h"
#include "world/NodeTree.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::BuildSkeleton;

namespace
{
	// Node 0 walks 1 metre along x every 100 ms over a second.
	const char kSlideSource[] = "frames 11\ninterval 100\nnodes 5\nkey 0 0 position 0 0 0\nkey 10 0 position 10 0 0\n";

	// The header a message manager reads before the message's own data: type and controller index.
	constexpr uint32 kMessageHeaderSize = 3;

	// The buffer gets exactly the size the object reports, so GetPackSize and Pack must agree and
	// must be called with the same flags.
	std::vector<uint8> PackedData(const Packable *packable)
	{
		std::vector<uint8> buffer(packable->GetPackSize(0));
		Packer packer(buffer.data(), (uint32) buffer.size());
		packable->Pack(packer, 0);
		return (buffer);
	}

	// The result is checked after reading with a non-fatal expectation, so a failed read is
	// reported but the calling test goes on.
	template <class type> void UnpackData(type *packable, const std::vector<uint8>& buffer)
	{
		Unpacker data(buffer.data(), (uint32) buffer.size(), kPackNativeOrder, kNodeTreeVersion);
		packable->Unpack(data, 0);
		EXPECT_EQ(data.GetResult(), kEngineOkay);
	}

	// The 256 bytes are only working space. Cutting the buffer to the compressed size matters to
	// callers, which take its last byte as the end of the message.
	std::vector<uint8> Compressed(const ControllerMessage& message)
	{
		std::vector<uint8> buffer(256);
		Compressor compressor(buffer.data(), (uint32) buffer.size());
		message.Compress(compressor);
		buffer.resize(compressor.GetSize());
		return (buffer);
	}

	// Where a chunk of the type begins in packed data, or npos.
	size_t FindChunk(const std::vector<uint8>& buffer, uint32 type)
	{
		// A chunk starts with a type word and a size word, so both must fit and a caller may read
		// the size at the found offset plus 4. Adding 8 to the offset, instead of subtracting it
		// from the size, keeps buffers shorter than 8 bytes from wrapping the unsigned size. The
		// search compares aligned words only.
		for (size_t offset = 0; offset + 8 <= buffer.size(); offset += 4)
		{
			uint32 word;
			memcpy(&word, &buffer[offset], 4);
			if (word == type)
			{
				return (offset);
			}
		}

		return (std::string::npos);
	}

	class AnimationControllerTest : public KzTest::AnimationWorldTest
	{
		protected:

			std::unique_ptr<Model> model;

			void SetUp(void) override
			{
				// The base class comes first because it creates the data folder that
				// WriteAnimation writes into. The macro is needed because a fatal failure in a
				// called function returns from that function alone, and this one would carry on.
				ASSERT_NO_FATAL_FAILURE(AnimationWorldTest::SetUp());
				WriteAnimation("slide", kSlideSource);
				Controller::RegisterStandardControllers();
				model.reset(BuildSkeleton());
			}

			void TearDown(void) override
			{
				// The model goes before the base class flushes the cached animations and deletes
				// the time manager. Left to the fixture's destructor, it would outlive both.
				model.reset();
				AnimationWorldTest::TearDown();
			}

			// The model carries the controller, prepared as a world prepares it.
			AnimationController *Attach(AnimationController *controller)
			{
				// The controller is set before Preprocess so that it is prepared along with the
				// model. Tests pass a plain pointer and do not delete it afterwards.
				model->SetController(controller);
				model->Preprocess();
				return (controller);
			}

			float HipsX(void) const
			{
				return (model->FindNode("hips")->GetNodePosition().x);
			}
	};
}

TEST_F(AnimationControllerTest, RegisteredForModelsWithPlayAndStop)
{
	std::unique_ptr<Controller> controller(Controller::New(kControllerAnimation));
	ASSERT_TRUE(controller);
	EXPECT_EQ(controller->GetControllerType(), (Type) kControllerAnimation);

	const ControllerRegistration *registration = Registrable<Controller, ControllerRegistration>::FindRegistration(kControllerAnimation);
	ASSERT_TRUE(registration);
	EXPECT_TRUE(registration->ValidNode(model.get()));
	// The first subnode is the hips bone, so this shows that the controller is offered for the
	// model and not for its bones.
	EXPECT_FALSE(registration->ValidNode(model->GetFirstSubnode()));
	for (Type type : {(Type) kFunctionPlayAnimation, (Type) kFunctionStopAnimation})
	{
		ASSERT_TRUE(registration->FindFunctionRegistration(type));
		EXPECT_EQ(registration->FindFunctionRegistration(type)->GetFunctionFlags(), 3U);
	}
}

TEST_F(AnimationControllerTest, PacksNameAndModeOnlyWhenSetAndUnpacksThem)
{
	AnimationController controller;
	std::vector<uint8> empty = PackedData(&controller);
	EXPECT_EQ(FindChunk(empty, 'NAME'), std::string::npos);
	EXPECT_EQ(FindChunk(empty, 'MODE'), std::string::npos);

	controller.SetAnimationName("Anim/slide");
	controller.SetAnimationMode(kAnimationPlayForward | kAnimationLoop);
	std::vector<uint8> full = PackedData(&controller);
	size_t name = FindChunk(full, 'NAME');
	ASSERT_NE(name, std::string::npos);
	uint32 size;
	memcpy(&size, &full[name + 4], 4);
	// The ten characters of the name give 8 + 8 = 16, so the chunk's size stays a multiple of four
	// and the next chunk stays aligned.
	EXPECT_EQ(size, (10U & ~3U) + 8U);

	AnimationController copy;
	UnpackData(&copy, full);
	EXPECT_STREQ(copy.GetAnimationName(), "Anim/slide");
	// Forward is 1 and loop is 4, which together make 5.
	EXPECT_EQ(copy.GetAnimationMode(), 5U);

	// Without 'MODE' the controller is stopped, and its model shows the first frame.
	controller.SetAnimationMode(0);
	AnimationController *stopped = new AnimationController;
	UnpackData(stopped, PackedData(&controller));
	EXPECT_EQ(stopped->GetAnimationMode(), 0U);
	Attach(stopped);
	// If the controller were playing, 300 ms would bring the hips to x = 3.
	Frame(300);
	stopped->Move();
	// The skeleton is built with the hips at z = 1, while the animation's first key has z = 0. The
	// zero here therefore proves that the first frame was applied, not that the bones were left
	// alone.
	EXPECT_EQ(model->FindNode("hips")->GetNodePosition(), Point3D(0.0F, 0.0F, 0.0F));
	EXPECT_EQ(stopped->GetFrameAnimator()->GetFrameInterpolator()->GetValue(), 0.0F);

	// A tree of bones under a model that plays reads back with its bone indices, and damage to it is refused or
	// read into a tree that prepares and updates safely.
	stopped->SetAnimationMode(kAnimationPlayForward);
	KzTest::TreeBytes tree = KzTest::PackMemoryForm(model.get());
	for (bool foreign : {false, true})
	{
		std::unique_ptr<Node> read = KzTest::ReadMemoryForm(tree, foreign);
		ASSERT_TRUE(read);
		std::vector<Node *> nodes = KzTest::PreOrder(read.get());
		// The model and its five bones make six nodes. In pre-order the model is 0 and the hips 1,
		// so node 5 is the last bone, the right arm, whose bone index is 4.
		ASSERT_EQ(nodes.size(), 6U);
		ASSERT_EQ(nodes[5]->GetNodeType(), (Type) kNodeBone);
		EXPECT_EQ(static_cast<const Bone *>(nodes[5])->GetBoneIndex(), 4);
		ASSERT_TRUE(read->GetController());
		EXPECT_EQ(static_cast<const AnimationController *>(read->GetController())->GetAnimationMode(), (uint32) kAnimationPlayForward);
	}

	KzTest::ExpectDamageHandled(tree, {0U, 0xFFFFFFFFU, kNodeBone, 'INDX', 'NAME', 'MODE', 0x7FFFFFFFU});
}

TEST_F(AnimationControllerTest, SettingsAppliedInIndexOrderGiveTheMode)
{
	struct ModeCase
	{
		bool	play;
		bool	reverse;
		bool	loop;
		bool	oscillate;
		uint32	mode;
	};

	// Forward counts 1, reverse 2, loop 4 and oscillate 8, so play with loop and oscillate gives
	// 13. Reverse replaces forward instead of joining it: play and reverse give 2, the same as
	// reverse alone.
	const ModeCase cases[] = {{false, false, false, false, 0}, {true, false, false, false, 1}, {true, true, false, false, 2},
		{false, true, false, false, 2}, {true, false, true, true, 13}, {true, true, true, false, 6}};

	for (const ModeCase& c : cases)
	{
		AnimationController controller;
		// Starting with all four bits set means that a setting of false has to clear its bit, not
		// merely leave it unset.
		controller.SetAnimationMode(15);
		const bool value[4] = {c.play, c.reverse, c.loop, c.oscillate};
		// The order matters because play and reverse both decide the direction, and reverse,
		// applied second, has the last word.
		for (int32 index = 1; index <= 4; index++)
		{
			std::unique_ptr<Setting> setting(controller.GetSetting(index));
			static_cast<BooleanSetting *>(setting.get())->SetBooleanValue(value[index - 1]);
			controller.SetSetting(setting.get());
		}

		EXPECT_EQ(controller.GetAnimationMode(), c.mode) << c.play << c.reverse << c.loop << c.oscillate;
		// Settings 2 to 4 each map to one bit, 2, 4 and 8. Play is left out because it has no such
		// match: set together with reverse, it leaves the forward bit clear.
		for (int32 index = 2; index <= 4; index++)
		{
			std::unique_ptr<Setting> shown(controller.GetSetting(index));
			EXPECT_EQ(static_cast<BooleanSetting *>(shown.get())->GetBooleanValue(), (c.mode & (1U << (index - 1))) != 0) << index;
		}
	}

	AnimationController controller;
	std::unique_ptr<Setting> name(controller.GetSetting(0));
	ASSERT_EQ(name->GetSettingType(), (Type) 'RSRC');
	static_cast<ResourceSetting *>(name.get())->SetResourceName("Anim/slide");
	controller.SetSetting(name.get());
	EXPECT_STREQ(controller.GetAnimationName(), "Anim/slide");
	EXPECT_EQ(controller.GetSetting(5), nullptr);
}

TEST_F(AnimationControllerTest, StateMessageLetsACopyContinueFromTheSenderTime)
{
	AnimationController *controller = Attach(new AnimationController);
	controller->SetControllerIndex(4);
	controller->PlayAnimation("Anim/slide", kAnimationPlayForward);
	Frame(250);
	controller->Move();
	// At 100 ms per frame, 250 ms is frame position 2.5, halfway between x = 2 and x = 3.
	EXPECT_NEAR(HipsX(), 2.5F, 1e-5F);

	// What a joining player receives, read back as its machine reads it.
	AnimationStateMessage sent(4, controller->GetAnimationMode(), controller->GetFrameAnimator()->GetFrameInterpolator()->GetValue(), controller->GetAnimationName());
	std::vector<uint8> bytes = Compressed(sent);

	std::unique_ptr<Model> other(BuildSkeleton());
	AnimationController *copy = new AnimationController;
	other->SetController(copy);
	other->Preprocess();
	// The receiver starts from an empty message made from the type alone, and Decompress fills in
	// the mode, time and name.
	std::unique_ptr<ControllerMessage> received(copy->ConstructMessage(kAnimationMessageState));
	// The type and controller index come before the message's own data, so reading starts after
	// them.
	Decompressor data(bytes.data() + kMessageHeaderSize, (uint32) bytes.size() - kMessageHeaderSize);
	ASSERT_TRUE(received->Decompress(data));
	copy->ReceiveMessage(received.get());
	EXPECT_STREQ(copy->GetAnimationName(), "Anim/slide");
	EXPECT_EQ(copy->GetAnimationMode(), 1U);

	Frame(100);
	copy->Move();
	// The copy has seen only 100 ms itself. It reaches 3.5 because the message put it at 250 ms,
	// where starting from the beginning would give 1.0.
	EXPECT_NEAR(other->FindNode("hips")->GetNodePosition().x, 3.5F, 1e-5F);

	// A name longer than the field is cut, and the reader moves past all of it; a message cut short fails.
	std::string longName(120, 'a');
	bytes = Compressed(AnimationStateMessage(4, 1, 0.0F, ""));
	// The message ends with the terminator of its empty name. Removing that byte lets the 120
	// characters take the name's place, followed by a new terminator and one marker byte.
	bytes.pop_back();
	bytes.insert(bytes.end(), longName.begin(), longName.end());
	bytes.push_back(0);
	bytes.push_back(0x5A);
	AnimationStateMessage cut(0);
	Decompressor longData(bytes.data() + kMessageHeaderSize, (uint32) bytes.size() - kMessageHeaderSize);
	ASSERT_TRUE(cut.Decompress(longData));
	EXPECT_EQ(std::string(cut.GetAnimationName()), std::string(95, 'a'));
	// The one byte left is the marker, so the reader consumed all 120 characters and the
	// terminator although it kept only 95.
	EXPECT_EQ(longData.GetRemainingSize(), 1U);

	// These sizes leave 0 to 8 bytes of message data, all of which end before the name's
	// terminator.
	for (size_t size = kMessageHeaderSize; size < 12; size++)
	{
		AnimationStateMessage truncated(0);
		Decompressor shortData(bytes.data() + kMessageHeaderSize, (uint32) (size - kMessageHeaderSize));
		EXPECT_FALSE(truncated.Decompress(shortData)) << size;
	}
}

TEST_F(AnimationControllerTest, ACopyOfAControllerPlaysNothing)
{
	AnimationController original;
	original.SetAnimationName("Anim/slide");
	original.SetAnimationMode(kAnimationPlayForward);
	AnimationController *copy = static_cast<AnimationController *>(original.Replicate());
	EXPECT_EQ(copy->GetAnimationMode(), 0U);
	EXPECT_STREQ(copy->GetAnimationName(), "");

	Attach(copy);
	ASSERT_TRUE(copy->GetFrameAnimator());
	EXPECT_EQ(copy->GetFrameAnimator()->GetAnimationHeader(), nullptr);
	copy->Move();
	// The hips keep the z = 1 they were built with; the slide animation would have set it to 0.
	EXPECT_EQ(model->FindNode("hips")->GetNodePosition().z, 1.0F);

	// A model given another root animator no longer lends its old one to the controller.
	model->SetRootAnimator(new MergeAnimator(model.get()));
	EXPECT_EQ(copy->GetFrameAnimator(), nullptr);
	// With no frame animator to act on, both calls only have to return without failing.
	copy->PlayAnimation("Anim/slide", kAnimationPlayForward);
	copy->StopAnimation();
}

TEST_F(AnimationControllerTest, PlayAndStopFunctionsChangeTheAnimation)
{
	AnimationController *controller = Attach(new AnimationController);
	const ControllerRegistration *registration = Registrable<Controller, ControllerRegistration>::FindRegistration(kControllerAnimation);
	std::unique_ptr<Function> play(registration->ConstructFunction(kFunctionPlayAnimation));
	std::unique_ptr<Function> stop(registration->ConstructFunction(kFunctionStopAnimation));
	ASSERT_TRUE(play && stop);

	EXPECT_TRUE(play->OverridesFunction(play.get()));
	EXPECT_TRUE(play->OverridesFunction(stop.get()));
	EXPECT_TRUE(stop->OverridesFunction(stop.get()));
	EXPECT_FALSE(stop->OverridesFunction(play.get()));

	// Settings in index order: the name, then reverse (which sets the direction alone), loop and oscillate.
	PlayAnimationFunction *function = static_cast<PlayAnimationFunction *>(play.get());
	ASSERT_EQ(function->GetSettingCount(), 4);
	std::unique_ptr<Setting> name(function->GetSetting(0));
	static_cast<ResourceSetting *>(name.get())->SetResourceName("Anim/slide");
	function->SetSetting(name.get());
	// The function has no play setting, so index 1 is reverse here, where on the controller it is
	// play. Reverse set to false selects forward, which with loop gives 1 + 4 = 5.
	const bool value[3] = {false, true, false};
	for (int32 index = 1; index <= 3; index++)
	{
		std::unique_ptr<Setting> setting(function->GetSetting(index));
		static_cast<BooleanSetting *>(setting.get())->SetBooleanValue(value[index - 1]);
		function->SetSetting(setting.get());
	}

	EXPECT_EQ(function->GetAnimationMode(), (uint32) (kAnimationPlayForward | kAnimationLoop));
	play->Execute(controller, nullptr, nullptr);
	EXPECT_STREQ(controller->GetAnimationName(), "Anim/slide");
	EXPECT_EQ(controller->GetFrameAnimator()->GetFrameInterpolator()->GetMode(), 5U);
	Frame(200);
	controller->Move();
	EXPECT_NEAR(HipsX(), 2.0F, 1e-5F);

	// Stop keeps loop and oscillate for the next play, which replaces them with its own mode.
	stop->Execute(controller, nullptr, nullptr);
	// Stopping removes the direction from mode 5 and leaves 4.
	EXPECT_EQ(controller->GetAnimationMode(), (uint32) kAnimationLoop);
	Frame(200);
	controller->Move();
	// The clock has moved another 200 ms, which would have brought a playing animation to x = 4.
	EXPECT_NEAR(HipsX(), 2.0F, 1e-5F);

	// The copy, the packed form and the form sent to other machines keep the name and the mode.
	std::unique_ptr<Function> copy(play->Replicate());
	EXPECT_STREQ(static_cast<PlayAnimationFunction *>(copy.get())->GetAnimationName(), "Anim/slide");
	EXPECT_EQ(static_cast<PlayAnimationFunction *>(copy.get())->GetAnimationMode(), 5U);

	PlayAnimationFunction unpacked;
	UnpackData(&unpacked, PackedData(play.get()));
	EXPECT_STREQ(unpacked.GetAnimationName(), "Anim/slide");
	EXPECT_EQ(unpacked.GetAnimationMode(), 5U);

	std::vector<uint8> buffer(128);
	Compressor compressor(buffer.data(), (uint32) buffer.size());
	play->Compress(compressor);
	PlayAnimationFunction remote;
	// A function writes no message header, so reading starts at the first byte. The buffer was not
	// cut to size, so the compressed size sets the limit.
	Decompressor data(buffer.data(), compressor.GetSize());
	ASSERT_TRUE(remote.Decompress(data));
	EXPECT_STREQ(remote.GetAnimationName(), "Anim/slide");
	EXPECT_EQ(remote.GetAnimationMode(), 5U);
}
