// libFuzzer target: animation files ("anm") as the resource reader checks them, then played by a frame
// animator on a five-bone model from before the first frame to past the last, as a model in a world plays it.
#include "core/Engine.h"
#include "core/TimeMgr.h"
#include "world/Animation.h"
#include "world/Animator.h"
#include "world/Bone.h"
#include "world/Model.h"

#include <vector>

using namespace Kz;

namespace
{
	Model *NewSkeleton(void)
	{
		Model *model = new Model;
		Node *super = model;
		for (int32 index = 0; index < 5; index++)
		{
			Bone *bone = new Bone(index);
			bone->SetNodePosition(Point3D((float) index, 0.0F, 1.0F));
			super->AppendSubnode(bone);
			super = (index == 0) ? bone : super;
		}

		return (model);
	}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	Manager<Engine>::New();
	Manager<TimeMgr>::New();
	return (0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8 *data, size_t size)
{
	if (size > 0x100000)
	{
		return (0);
	}

	// An exact-size copy: the sanitizer sees every read past the end. The reader converts it in place.
	std::vector<uint8> copy(data, data + size);
	if (AnimationResource::ConvertAnimation(copy.data(), (uint32) size) != kEngineOkay)
	{
		return (0);
	}

	const AnimationHeader *header = reinterpret_cast<const AnimationHeader *>(copy.data());
	Model *model = NewSkeleton();
	FrameAnimator *animator = new FrameAnimator(model);
	model->SetRootAnimator(animator);
	animator->SetAnimationHeader(header);

	float duration = animator->GetAnimationDuration();
	for (float time : {-1.0F, 0.0F, duration * 0.37F, duration * 0.5F, duration, duration + 100.0F})
	{
		animator->GetFrameInterpolator()->SetValue(time);
		model->Animate();
	}

	delete model;
	return (0);
}
