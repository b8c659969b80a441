#pragma once

#include "AnimationSource.h"
#include "core/TimeMgr.h"
#include "support/DataFolderTest.h"
#include "world/Animation.h"
#include "world/Animator.h"
#include "world/Bone.h"
#include "world/Model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

// Animations written by the data tools into "Data/Test/Anim" (models into "Data/Test/Model"), a clock the test moves by hand, and the
// five-bone skeleton the tools' motions are made for.
namespace KzTest
{
	inline Kz::uint64 animationTestCounter = 0;

	// Node 0 (the hips) turns a quarter about z while it moves; node 1 (the left leg) stands 1, 1, 1 from it
	// throughout.
	inline constexpr char kTurnSource[] =
		"frames 5\ninterval 40\nnodes 2\n"
		"key 0 0 position 0 0 0 rotation z 0\n"
		"key 4 0 position 4 0 2 rotation z 90\n"
		"key 2 1 position 1 1 1\n";

	inline Kz::uint64 AnimationTestCounter(void)
	{
		return (animationTestCounter);
	}

	// Table order: 0 hips, 1 left leg, 2 right leg, 3 left arm, 4 right arm; each bone's index is its place.
	inline Kz::Model *BuildSkeleton(void)
	{
		static const char *const kBoneName[5] = {"hips", "leftLeg", "rightLeg", "leftArm", "rightArm"};
		Kz::Model *model = new Kz::Model;
		Kz::Bone *hips = nullptr;
		for (Kz::int32 index = 0; index < 5; index++)
		{
			Kz::Bone *bone = new Kz::Bone(index);
			bone->SetNodeName(kBoneName[index]);
			bone->SetNodePosition(Kz::Point3D((float) index, 0.0F, 1.0F));
			if (hips)
			{
				hips->AppendSubnode(bone);
			}
			else
			{
				model->AppendSubnode(bone);
				hips = bone;
			}
		}

		return (model);
	}

	// The angle of a rotation about z, in degrees, from a node transform.
	inline float AngleAboutZ(const Kz::Transform4D& transform)
	{
		return (std::atan2(transform(1,0), transform(0,0)) * 57.29577951F);
	}

	class AnimationWorldTest : public DataFolderTest
	{
		protected:

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(StartData("anim", {"Anim", "Model"}));
				animationTestCounter = 1000000;
				Kz::Manager<Kz::TimeMgr>::GetManagerObject()->SetCounterProc(&AnimationTestCounter, 1000000);
				ASSERT_EQ(Kz::Manager<Kz::TimeMgr>::New(), Kz::kEngineOkay);
			}

			void TearDown(void) override
			{
				if (Kz::TheResourceMgr)
				{
					Kz::TheResourceMgr->FlushCache(&Kz::AnimationResource::descriptor);
				}

				Kz::Manager<Kz::TimeMgr>::Delete();
				Kz::Manager<Kz::TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
				DataFolderTest::TearDown();
			}

			static KzTools::Bytes AnimationBytes(const char *source)
			{
				KzTools::AnimationSource animation;
				std::string error;
				EXPECT_TRUE(KzTools::ParseAnimationSource(source, animation, error)) << error;
				return (KzTools::WriteAnimationFile(animation));
			}

			// The resource "Anim/<name>".
			static void WriteAnimation(const char *name, const KzTools::Bytes& bytes)
			{
				std::ofstream stream(std::string("Data/Test/Anim/") + name + ".anm", std::ios::binary | std::ios::trunc);
				stream.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize) bytes.size());
			}

			static void WriteAnimation(const char *name, const char *source)
			{
				WriteAnimation(name, AnimationBytes(source));
			}

			// The clock moves by ms milliseconds, as a frame of the engine does.
			static void Frame(Kz::int32 ms)
			{
				animationTestCounter += Kz::uint64(ms) * 1000;
				Kz::TheTimeMgr->TimeTask();
			}
	};
}
