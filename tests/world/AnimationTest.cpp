#include "AnimationWorld.h"

#include "core/Packing.h"
#include "world/NodeTree.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace Kz;
using KzTest::AngleAboutZ;
using KzTest::BuildSkeleton;
using KzTools::Bytes;

namespace
{
	uint32 Word(const Bytes& bytes, size_t offset)
	{
		uint32 word;
		memcpy(&word, &bytes[offset], 4);
		return (word);
	}

	void SetWord(Bytes& bytes, size_t offset, uint32 word)
	{
		memcpy(&bytes[offset], &word, 4);
	}

	// Every word of an animation is 32 bits, so its foreign twin reverses each of them.
	Bytes ForeignTwin(const Bytes& native)
	{
		Bytes foreign = native;
		for (size_t offset = 0; offset + 4 <= foreign.size(); offset += 4)
		{
			SetWord(foreign, offset, ReverseBytes(Word(native, offset)));
		}

		return (foreign);
	}

	// A buffer with the words' alignment, as a loaded resource has.
	EngineResult Convert(Bytes& bytes)
	{
		// One word at least, so that an empty file still has a buffer to point at.
		std::vector<uint32> words((bytes.size() + 3) / 4 + 1);
		if (!bytes.empty()) memcpy(words.data(), bytes.data(), bytes.size());
		EngineResult result = AnimationResource::ConvertAnimation(words.data(), (uint32) bytes.size());
		if (!bytes.empty()) memcpy(bytes.data(), words.data(), bytes.size());
		return (result);
	}

	// Counts the animators of its kind that were deleted.
	class CountedAnimator final : public Animator
	{
		public:

			static inline int deleted = 0;

			CountedAnimator() : Animator('CONT')
			{
			}

			~CountedAnimator() override
			{
				deleted++;
			}
	};

	class AnimationTest : public KzTest::AnimationWorldTest
	{
		protected:

			std::unique_ptr<Model> model;

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(AnimationWorldTest::SetUp());
				model.reset(BuildSkeleton());
				model->Preprocess();
			}

			void TearDown(void) override
			{
				model.reset();
				AnimationWorldTest::TearDown();
			}

			Node *Table(int32 index) const
			{
				return (model->GetAnimatedNodeTable()[index]);
			}

			FrameAnimator *Play(const char *name, Node *node = nullptr)
			{
				FrameAnimator *animator = new FrameAnimator(model.get(), node);
				animator->SetAnimation(name);
				return (animator);
			}
	};
}

TEST_F(AnimationTest, ForeignFilesReadAsTheirNativeTwinsAndBadDataIsRefusedUntouched)
{
	Bytes native = AnimationBytes(KzTest::kTurnSource);
	Bytes converted = native;
	ASSERT_EQ(Convert(converted), kEngineOkay);
	EXPECT_EQ(converted, native);

	Bytes foreign = ForeignTwin(native);
	ASSERT_EQ(Convert(foreign), kEngineOkay);
	EXPECT_EQ(Word(foreign, 0), ReverseBytes(1U));
	EXPECT_TRUE(std::equal(foreign.begin() + 4, foreign.end(), native.begin() + 4));

	// Header words: 0 marker, 4 tracks, 8 frames, 12 duration, 16 the first offset; the track at 20.
	struct BadCase
	{
		const char	*what;
		size_t		offset;
		uint32		word;
	};

	const BadCase cases[] = {
		{"no frames", 8, 0}, {"negative frames", 8, 0xFFFFFFFF}, {"no duration", 12, 0}, {"negative tracks", 4, 0xFFFFFFFF},
		{"more tracks than words", 4, 1000}, {"offset inside the table", 16, 16}, {"misaligned offset", 16, 22},
		{"offset past the end", 16, 0x10000}, {"more entries than the data", 24, 3}, {"negative entries", 24, 0x80000000},
		{"more frames than the data", 8, 6}};

	for (const BadCase& c : cases)
	{
		for (bool twin : {false, true})
		{
			Bytes bad = native;
			SetWord(bad, c.offset, c.word);
			if (twin)
			{
				bad = ForeignTwin(bad);
			}

			Bytes kept = bad;
			EXPECT_NE(Convert(bad), kEngineOkay) << c.what << " " << twin;
			EXPECT_EQ(bad, kept) << c.what;
		}
	}

	// 2^30 entries in each of 2^30 frames: their byte count wraps to 0 in 64 bits.
	Bytes wrapped = native;
	SetWord(wrapped, 8, 0x40000000);
	SetWord(wrapped, 24, 0x40000000);
	EXPECT_NE(Convert(wrapped), kEngineOkay);
	wrapped = ForeignTwin(wrapped);
	EXPECT_NE(Convert(wrapped), kEngineOkay);

	// Tracks without entries take no data per frame, but the frames may not outnumber what a float position
	// counts exactly: the last frame's position would not convert back to a frame index.
	for (uint32 frames : {(uint32) kMaxAnimationFrameCount, (uint32) kMaxAnimationFrameCount + 1, 0x7FFFFFECU})
	{
		Bytes empty(28, 0);
		SetWord(empty, 0, Word(native, 0));
		SetWord(empty, 4, 1);
		SetWord(empty, 8, frames);
		SetWord(empty, 12, 33);
		SetWord(empty, 16, 20);
		SetWord(empty, 20, kAnimationTrackTransform);
		EXPECT_EQ(Convert(empty), (frames <= (uint32) kMaxAnimationFrameCount) ? kEngineOkay : kResourceLoadFailed) << frames;
	}

	// Two offsets to one track would reverse it twice.
	Bytes overlap = native;
	SetWord(overlap, 4, 2);
	SetWord(overlap, 16, 24);
	overlap.insert(overlap.begin() + 20, {24, 0, 0, 0});
	SetWord(overlap, 20, 24);
	EXPECT_NE(Convert(overlap), kEngineOkay);

	for (size_t size = 0; size < native.size(); size += 5)
	{
		Bytes cut(native.begin(), native.begin() + (long) size);
		EXPECT_NE(Convert(cut), kEngineOkay) << size;
	}

	// Through the resource manager, a damaged file does not load at all.
	WriteAnimation("turn", native);
	Bytes damaged = native;
	SetWord(damaged, 24, 50);
	WriteAnimation("damaged", damaged);
	AnimationResource *resource = AnimationResource::Get("Anim/turn");
	ASSERT_TRUE(resource);
	EXPECT_EQ(resource->GetAnimationHeader()->frameCount, 5);
	resource->Release();
	EXPECT_EQ(AnimationResource::Get("Anim/damaged"), nullptr);
}

TEST_F(AnimationTest, PoseAtAGivenTimeInterpolatesTheKeys)
{
	WriteAnimation("turn", KzTest::kTurnSource);
	FrameAnimator *animator = Play("Anim/turn");
	ASSERT_TRUE(animator->GetAnimationHeader());
	EXPECT_EQ(animator->GetAnimationDuration(), 160.0F);
	animator->GetFrameInterpolator()->SetMode(kInterpolatorForward);
	model->SetRootAnimator(animator);

	// Frame time 60 ms is frame position 1.5: halfway between the frames at 22.5 and 45 degrees.
	struct TimeCase
	{
		int32	ms;
		float	angle;
		float	position[3];
	};

	const TimeCase cases[] = {{0, 0.0F, {0.0F, 0.0F, 0.0F}}, {60, 33.75F, {1.5F, 0.0F, 0.75F}}, {40, 56.25F, {2.5F, 0.0F, 1.25F}},
		{60, 90.0F, {4.0F, 0.0F, 2.0F}}, {100, 90.0F, {4.0F, 0.0F, 2.0F}}};

	int32 time = 0;
	for (const TimeCase& c : cases)
	{
		Frame(c.ms);
		time += c.ms;
		model->Animate();
		const Transform4D& transform = Table(0)->GetNodeTransform();
		EXPECT_NEAR(AngleAboutZ(transform), c.angle, 1e-3F) << time;
		for (int32 a = 0; a < 3; a++)
		{
			EXPECT_NEAR(transform.GetTranslation()[a], c.position[a], 1e-5F) << time;
		}

		EXPECT_NEAR(Table(1)->GetNodePosition().x, 1.0F, 1e-6F);
	}

	// Past its end the animation stops on its last frame.
	EXPECT_EQ(animator->GetFrameInterpolator()->GetMode(), (uint32) kInterpolatorStop);
	EXPECT_EQ(animator->GetCurrentFramePosition(), 4.0F);
}

TEST_F(AnimationTest, FramesWithOpposedQuaternionsTurnTheShortWay)
{
	// 100 and 260 degrees lie 160 degrees apart through 180; their quaternions have a negative dot product.
	WriteAnimation("flip", "frames 2\ninterval 100\nnodes 1\nkey 0 0 rotation z 100\nkey 1 0 rotation z 260\n");
	FrameAnimator *animator = Play("Anim/flip");
	animator->GetFrameInterpolator()->SetValue(50.0F);
	model->SetRootAnimator(animator);
	model->Animate();
	EXPECT_NEAR(std::fabs(AngleAboutZ(Table(0)->GetNodeTransform())), 180.0F, 1e-3F);
}

TEST_F(AnimationTest, BlendOfTwoAnimationsWeighsThemAsStated)
{
	WriteAnimation("east", "frames 1\ninterval 40\nnodes 5\nkey 0 0 position 4 0 0\n");
	WriteAnimation("north", "frames 1\ninterval 40\nnodes 5\nkey 0 0 position 0 8 0 rotation z 90\n");

	BlendAnimator *blend = new BlendAnimator(model.get());
	FrameAnimator *east = Play("Anim/east");
	FrameAnimator *north = Play("Anim/north");
	blend->AppendSubnode(east);
	blend->AppendSubnode(north);
	east->GetWeightInterpolator()->SetValue(0.75F);
	north->GetWeightInterpolator()->SetValue(0.25F);
	model->SetRootAnimator(blend);
	model->Animate();

	EXPECT_EQ(blend->GetOverlapFirstIndex(), 0);
	EXPECT_EQ(blend->GetOverlapNodeCount(), 5);
	const Transform4D& transform = Table(0)->GetNodeTransform();
	EXPECT_NEAR(transform.GetTranslation().x, 3.0F, 1e-5F);
	EXPECT_NEAR(transform.GetTranslation().y, 2.0F, 1e-5F);

	// The rotations blend as quaternions: 0.75 of the identity and 0.25 of the quarter turn, normalised.
	float s = 0.25F * 0.70710678F;
	float c = 0.75F + 0.25F * 0.70710678F;
	EXPECT_NEAR(AngleAboutZ(transform), 2.0F * std::atan2(s, c) * 57.29577951F, 1e-3F);

	// Weights that sum to zero keep the blended pose.
	east->GetWeightInterpolator()->SetValue(0.0F);
	north->GetWeightInterpolator()->SetValue(0.0F);
	Table(0)->SetNodePosition(Point3D(9.0F, 9.0F, 9.0F));
	Frame(16);
	model->Animate();
	EXPECT_NEAR(Table(0)->GetNodePosition().x, 3.0F, 1e-5F);
	EXPECT_NEAR(Table(0)->GetNodePosition().y, 2.0F, 1e-5F);
}

TEST_F(AnimationTest, MergedAnimationsDriveDisjointBonesAndTheLaterWinsWhereTheyMeet)
{
	WriteAnimation("lift", "frames 1\ninterval 40\nnodes 5\nkey 0 1 position 0 0 7\nkey 0 4 position 0 0 7\n");
	WriteAnimation("drop", "frames 1\ninterval 40\nnodes 5\nkey 0 1 position 0 0 -3\nkey 0 4 position 0 0 -3\n");

	// The lift plays on the left leg alone and the drop on the right arm alone.
	MergeAnimator *merge = new MergeAnimator(model.get());
	merge->AppendSubnode(Play("Anim/lift", model->FindNode("leftLeg")));
	merge->AppendSubnode(Play("Anim/drop", model->FindNode("rightArm")));
	model->SetRootAnimator(merge);
	model->Animate();

	EXPECT_EQ(merge->GetFirstIndex(), 1);
	EXPECT_EQ(merge->GetNodeCount(), 4);
	EXPECT_EQ(merge->GetOutputTransform(1), nullptr);
	EXPECT_EQ(model->FindNode("leftLeg")->GetNodePosition().z, 7.0F);
	EXPECT_EQ(model->FindNode("rightArm")->GetNodePosition().z, -3.0F);
	for (const char *name : {"hips", "rightLeg", "leftArm"})
	{
		EXPECT_EQ(model->FindNode(name)->GetNodePosition().z, 1.0F) << name;
	}

	// A subanimator attached to the configured tree is configured, with the animators above it, before they
	// take its outputs: the later one covers the whole model and wins everywhere.
	FrameAnimator *whole = Play("Anim/lift");
	whole->Preprocess();
	merge->AppendSubnode(whole);
	EXPECT_NE(merge->GetPendingFlags(), 0U);
	model->Animate();
	EXPECT_EQ(merge->GetFirstIndex(), 0);
	EXPECT_EQ(merge->GetNodeCount(), 5);
	EXPECT_EQ(model->FindNode("rightArm")->GetNodePosition().z, 7.0F);

	// Without subanimators nothing is covered, and nothing points into the animators that left.
	delete merge->GetLastSubnode();
	delete merge->GetLastSubnode();
	delete merge->GetLastSubnode();
	model->Animate();
	EXPECT_EQ(merge->GetNodeCount(), 0);
}

TEST_F(AnimationTest, ZeroWeightFreezesThePoseWhileTimeRuns)
{
	WriteAnimation("turn", KzTest::kTurnSource);
	FrameAnimator *animator = Play("Anim/turn");
	animator->GetFrameInterpolator()->SetMode(kInterpolatorForward);
	Interpolator *weight = animator->GetWeightInterpolator();
	weight->Set(1.0F, 0.02F, kInterpolatorBackward);
	model->SetRootAnimator(animator);

	// The weight falls to 0 over the first 50 ms; the pose of that frame stays.
	Frame(60);
	model->Animate();
	EXPECT_EQ(weight->GetValue(), 0.0F);
	float frozen = Table(0)->GetNodePosition().x;
	Frame(60);
	model->Animate();
	EXPECT_EQ(Table(0)->GetNodePosition().x, frozen);
	EXPECT_EQ(animator->GetFrameInterpolator()->GetValue(), 120.0F);
}

TEST_F(AnimationTest, NodesBeyondTheTrackAndWithoutAnimationStayAsTheyAre)
{
	WriteAnimation("short", "frames 1\ninterval 40\nnodes 2\nkey 0 0 position 5 5 5\nkey 0 1 position 6 6 6\n");
	model->SetRootAnimator(Play("Anim/short"));
	model->Animate();
	EXPECT_EQ(Table(1)->GetNodePosition().x, 6.0F);
	for (int32 index = 2; index < 5; index++)
	{
		EXPECT_EQ(Table(index)->GetNodePosition(), Point3D((float) index, 0.0F, 1.0F)) << index;
	}

	// A missing animation leaves every node alone.
	model->SetRootAnimator(Play("Anim/absent"));
	model->Animate();
	EXPECT_EQ(Table(0)->GetNodePosition().x, 5.0F);
}

TEST_F(AnimationTest, RootAnimatorIsOwnedAndFreedWhenReplaced)
{
	CountedAnimator::deleted = 0;
	model->SetRootAnimator(new CountedAnimator);
	model->SetRootAnimator(new CountedAnimator);
	EXPECT_EQ(CountedAnimator::deleted, 1);
	model.reset();
	EXPECT_EQ(CountedAnimator::deleted, 2);
}

TEST_F(AnimationTest, AnimatorsAreMadeByTypeAndPackTheirWeight)
{
	for (Type type : {(Type) kAnimatorFrame, (Type) kAnimatorBlend, (Type) kAnimatorMerge})
	{
		std::unique_ptr<Animator> animator(Animator::New(type));
		ASSERT_TRUE(animator);
		EXPECT_EQ(animator->GetAnimatorType(), type);
		EXPECT_EQ(animator->GetModel(), nullptr);
	}

	EXPECT_EQ(Animator::New('NONE'), nullptr);

	std::unique_ptr<Animator> animator(Animator::New(kAnimatorBlend));
	animator->GetWeightInterpolator()->SetValue(0.375F);
	std::vector<uint8> buffer(animator->GetPackSize(0));
	Packer packer(buffer.data(), (uint32) buffer.size());
	animator->Pack(packer, 0);

	std::unique_ptr<Animator> copy(Animator::New(kAnimatorBlend));
	Unpacker data(buffer.data(), (uint32) buffer.size(), kPackNativeOrder, kNodeTreeVersion);
	copy->Unpack(data, 0);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_EQ(copy->GetWeight(), 0.375F);
}
