#include "controllers/AnimationController.h"
#include "core/StringTable.h"
#include "devices/Compressor.h"
#include "interface/InterfaceMgr.h"
#include "world/Animation.h"
#include "world/Animator.h"
#include "world/Model.h"

using namespace Kz;

namespace
{
	enum : uint32
	{
		kAnimationChunkName		= 'NAME',
		kAnimationChunkMode		= 'MODE'
	};

	enum : uint32
	{
		kAnimationSettingName		= 'NAME',
		kAnimationSettingPlay		= 'IPLY',
		kAnimationSettingReverse	= 'RVRS',
		kAnimationSettingLoop		= 'LOOP',
		kAnimationSettingOscillate	= 'OSCL',
		kAnimationSettingPlayName	= 'ANAM'
	};

	constexpr int32 kAnimationSettingCount = 5;
	constexpr int32 kPlaySettingCount = 4;

	// Both functions go to every machine and into the journal.
	constexpr uint32 kAnimationFunctionFlags = FunctionRegistration::kFunctionRemote | FunctionRegistration::kFunctionJournal;

	const char *AnimationString(Type a, Type b)
	{
		return (InterfaceMgr::GetEngineString(StringID('CTRL', 'ANIM', a, b)));
	}

	bool SettingValue(const Setting *setting)
	{
		return ((setting->GetSettingType() == 'BOOL') && (static_cast<const BooleanSetting *>(setting)->GetBooleanValue()));
	}

	const char *ResourceSettingName(const Setting *setting)
	{
		return ((setting->GetSettingType() == 'RSRC') ? static_cast<const ResourceSetting *>(setting)->GetResourceName() : nullptr);
	}

	// A name of any length, of which the first 95 characters are kept; false when the message ends first.
	bool ReadCutName(Decompressor& data, String<kMaxAnimationNameLength> *name)
	{
		char text[kMaxAnimationNameLength + 1];
		int32 length = 0;
		for (;;)
		{
			uint8 c;
			data >> c;
			if (data.Failed())
			{
				return (false);
			}

			if (c == 0)
			{
				break;
			}

			if (length < kMaxAnimationNameLength)
			{
				text[length++] = (char) c;
			}
		}

		text[length] = 0;
		*name = text;
		return (true);
	}

	void PackName(Packer& data, const char *name)
	{
		data << ChunkHeader{kAnimationChunkName, Packer::GetStringSize(name)};
		data.WriteString(name);
	}

	// The chunks the controller and its play function share; false for any other.
	bool UnpackNameOrMode(const ChunkHeader *chunk, Unpacker& data, String<kMaxAnimationNameLength> *name, uint32 *mode)
	{
		switch (chunk->chunkType)
		{
			case kAnimationChunkName:
			{
				char text[kMaxAnimationNameLength + 1];
				data.ReadString(text, kMaxAnimationNameLength);
				if (data.GetResult() == kEngineOkay)
				{
					*name = text;
				}

				return (true);
			}

			case kAnimationChunkMode:

				ReadWhole(data, mode);
				return (true);
		}

		return (false);
	}
}

AnimationStateMessage::AnimationStateMessage(int32 index) : ControllerMessage(kAnimationMessageState, index)
{
	animationMode = 0;
	animationTime = 0.0F;
}

AnimationStateMessage::AnimationStateMessage(int32 index, uint32 mode, float time, const char *name) : ControllerMessage(kAnimationMessageState, index)
{
	animationMode = mode;
	animationTime = time;
	animationName = name;
}

void AnimationStateMessage::Compress(Compressor& data) const
{
	ControllerMessage::Compress(data);
	data << animationMode << animationTime;
	data.WriteText(animationName, kMaxAnimationNameLength);
}

bool AnimationStateMessage::Decompress(Decompressor& data)
{
	if (!ControllerMessage::Decompress(data))
	{
		return (false);
	}

	data >> animationMode >> animationTime;
	return ((!data.Failed()) && (ReadCutName(data, &animationName)));
}

AnimationController::AnimationController() : Controller(kControllerAnimation)
{
	animationMode = 0;
	frameAnimator = nullptr;
}

AnimationController::AnimationController(const AnimationController& controller) : Controller(controller)
{
	animationMode = 0;
	frameAnimator = nullptr;
}

AnimationController::~AnimationController()
{
}

Controller *AnimationController::Replicate(void) const
{
	return (new AnimationController(*this));
}

bool AnimationController::ValidNode(const Node *node)
{
	return (node->GetNodeType() == kNodeModel);
}

void AnimationController::SetAnimationName(const char *name)
{
	animationName = (name) ? name : "";
}

Model *AnimationController::GetTargetModel(void) const
{
	Node *node = GetTargetNode();
	return (((node) && (node->GetNodeType() == kNodeModel)) ? static_cast<Model *>(node) : nullptr);
}

FrameAnimator *AnimationController::GetFrameAnimator(void) const
{
	// The model deletes its root animator when it is given another one.
	const Model *model = GetTargetModel();
	return (((model) && (frameAnimator) && (model->GetRootAnimator() == frameAnimator)) ? frameAnimator : nullptr);
}

void AnimationController::PlayAnimation(const char *name, uint32 mode)
{
	SetAnimationName(name);
	animationMode = mode;

	FrameAnimator *animator = GetFrameAnimator();
	if (animator)
	{
		animator->SetAnimation(animationName);
		animator->GetFrameInterpolator()->SetMode(mode);
	}
}

void AnimationController::StopAnimation(void)
{
	animationMode &= ~(kAnimationPlayForward | kAnimationPlayBackward);

	FrameAnimator *animator = GetFrameAnimator();
	if (animator)
	{
		animator->GetFrameInterpolator()->SetMode(animationMode);
	}
}

ControllerMessage *AnimationController::ConstructMessage(uint32 type) const
{
	if (type == kAnimationMessageState)
	{
		return (new AnimationStateMessage(GetControllerIndex()));
	}

	return (Controller::ConstructMessage(type));
}

void AnimationController::ReceiveMessage(const ControllerMessage *message)
{
	if (message->GetControllerMessageType() != kAnimationMessageState)
	{
		Controller::ReceiveMessage(message);
		return;
	}

	const AnimationStateMessage *state = static_cast<const AnimationStateMessage *>(message);
	PlayAnimation(state->GetAnimationName(), state->GetAnimationMode());

	FrameAnimator *animator = GetFrameAnimator();
	if (animator)
	{
		animator->GetFrameInterpolator()->SetValue(state->GetAnimationTime());
	}
}

void AnimationController::SendInitialStateMessages(Player *player) const
{
	const FrameAnimator *animator = GetFrameAnimator();
	float time = (animator) ? animator->GetFrameInterpolator()->GetValue() : 0.0F;
	player->SendMessage(AnimationStateMessage(GetControllerIndex(), animationMode, time, animationName));
}

void AnimationController::Preprocess(void)
{
	Controller::Preprocess();

	Model *model = GetTargetModel();
	if ((!model) || (model->GetManipulator()))
	{
		return;
	}

	frameAnimator = new FrameAnimator(model);
	if (!frameAnimator)
	{
		return;
	}

	frameAnimator->SetAnimation(animationName);
	frameAnimator->GetFrameInterpolator()->SetMode(animationMode);
	model->SetRootAnimator(frameAnimator);
}

void AnimationController::Move(void)
{
	Model *model = GetTargetModel();
	if (model)
	{
		model->Animate();
	}
}

void AnimationController::Pack(Packer& data, uint32 packFlags) const
{
	Controller::Pack(data, packFlags);
	if (animationName[0] != 0)
	{
		PackName(data, animationName);
	}

	if (animationMode != 0)
	{
		data << ChunkHeader{kAnimationChunkMode, 4} << animationMode;
	}

	data << TerminatorChunk;
}

void AnimationController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);
	UnpackChunkList(this, &AnimationController::UnpackChunk, data, unpackFlags);
}

bool AnimationController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	return (UnpackNameOrMode(chunk, data, &animationName, &animationMode));
}

int32 AnimationController::GetSettingCount(void) const
{
	return (kAnimationSettingCount);
}

Setting *AnimationController::GetSetting(int32 index) const
{
	switch (index)
	{
		case 0:
			return (new ResourceSetting(kAnimationSettingName, animationName, InterfaceMgr::GetEngineString(StringID('CTRL', 'ANIM', 'NAME')), InterfaceMgr::GetEngineString(StringID('CTRL', 'ANIM', 'PICK')), &AnimationResource::descriptor));

		case 1:
			return (new BooleanSetting(kAnimationSettingPlay, animationMode != 0, InterfaceMgr::GetEngineString(StringID('CTRL', 'ANIM', 'IPLY'))));

		case 2:
			return (new BooleanSetting(kAnimationSettingReverse, (animationMode & kAnimationPlayBackward) != 0, InterfaceMgr::GetEngineString(StringID('CTRL', 'ANIM', 'RVRS'))));

		case 3:
			return (new BooleanSetting(kAnimationSettingLoop, (animationMode & kAnimationLoop) != 0, InterfaceMgr::GetEngineString(StringID('CTRL', 'ANIM', 'LOOP'))));

		case 4:
			return (new BooleanSetting(kAnimationSettingOscillate, (animationMode & kAnimationOscillate) != 0, InterfaceMgr::GetEngineString(StringID('CTRL', 'ANIM', 'OSCL'))));
	}

	return (nullptr);
}

void AnimationController::SetSetting(const Setting *setting)
{
	// Applied in index order, play sets the direction first and the later flags add to it.
	switch (setting->GetSettingIdentifier())
	{
		case kAnimationSettingName:
		{
			const char *name = ResourceSettingName(setting);
			if (name)
			{
				SetAnimationName(name);
			}

			break;
		}

		case kAnimationSettingPlay:

			animationMode = (SettingValue(setting)) ? (uint32) kAnimationPlayForward : 0;
			break;

		case kAnimationSettingReverse:

			if (SettingValue(setting))
			{
				animationMode = kAnimationPlayBackward;
			}

			break;

		case kAnimationSettingLoop:

			if (SettingValue(setting))
			{
				animationMode |= kAnimationLoop;
			}

			break;

		case kAnimationSettingOscillate:

			if (SettingValue(setting))
			{
				animationMode |= kAnimationOscillate;
			}

			break;
	}
}

void AnimationController::RegisterFunctions(ControllerRegistration *registration)
{
	// Owned by the controller registration's function map from then on.
	static bool registered = false;
	if (!registered)
	{
		registered = true;
		new FunctionReg<PlayAnimationFunction>(registration, kFunctionPlayAnimation, InterfaceMgr::GetEngineString(StringID('CTRL', 'ANIM', 'PLAY')), kAnimationFunctionFlags);
		new FunctionReg<StopAnimationFunction>(registration, kFunctionStopAnimation, InterfaceMgr::GetEngineString(StringID('CTRL', 'ANIM', 'STOP')), kAnimationFunctionFlags);
	}
}

PlayAnimationFunction::PlayAnimationFunction() : Function(kFunctionPlayAnimation, kControllerAnimation)
{
	animationMode = 0;
}

PlayAnimationFunction::PlayAnimationFunction(const PlayAnimationFunction& function) : Function(function)
{
	animationMode = function.animationMode;
	animationName = function.animationName;
}

PlayAnimationFunction::~PlayAnimationFunction()
{
}

Function *PlayAnimationFunction::Replicate(void) const
{
	return (new PlayAnimationFunction(*this));
}

void PlayAnimationFunction::Compress(Compressor& data) const
{
	Function::Compress(data);
	data << animationMode;
	data.WriteText(animationName, kMaxAnimationNameLength);
}

bool PlayAnimationFunction::Decompress(Decompressor& data)
{
	if (!Function::Decompress(data))
	{
		return (false);
	}

	data >> animationMode;
	return ((!data.Failed()) && (ReadCutName(data, &animationName)));
}

bool PlayAnimationFunction::OverridesFunction(const Function *function) const
{
	Type type = function->GetFunctionType();
	return ((type == kFunctionPlayAnimation) || (type == kFunctionStopAnimation));
}

void PlayAnimationFunction::Execute(Controller *controller, FunctionMethod *method, ScriptState *state)
{
	if (controller->GetControllerType() == kControllerAnimation)
	{
		static_cast<AnimationController *>(controller)->PlayAnimation(animationName, animationMode);
	}

	Function::Execute(controller, method, state);
}

void PlayAnimationFunction::Pack(Packer& data, uint32) const
{
	data << ChunkHeader{kAnimationChunkMode, 4} << animationMode;
	PackName(data, animationName);
	data << TerminatorChunk;
}

void PlayAnimationFunction::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &PlayAnimationFunction::UnpackChunk, data, unpackFlags);
}

bool PlayAnimationFunction::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	return (UnpackNameOrMode(chunk, data, &animationName, &animationMode));
}

int32 PlayAnimationFunction::GetSettingCount(void) const
{
	return (kPlaySettingCount);
}

Setting *PlayAnimationFunction::GetSetting(int32 index) const
{
	switch (index)
	{
		case 0:
			return (new ResourceSetting(kAnimationSettingPlayName, animationName, AnimationString('PLAY', 'ANAM'), InterfaceMgr::GetEngineString(StringID('CTRL', 'ANIM', 'PICK')), &AnimationResource::descriptor));

		case 1:
			return (new BooleanSetting(kAnimationSettingReverse, (animationMode & kAnimationPlayBackward) != 0, AnimationString('PLAY', 'RVRS')));

		case 2:
			return (new BooleanSetting(kAnimationSettingLoop, (animationMode & kAnimationLoop) != 0, AnimationString('PLAY', 'LOOP')));

		case 3:
			return (new BooleanSetting(kAnimationSettingOscillate, (animationMode & kAnimationOscillate) != 0, AnimationString('PLAY', 'OSCL')));
	}

	return (nullptr);
}

void PlayAnimationFunction::SetSetting(const Setting *setting)
{
	switch (setting->GetSettingIdentifier())
	{
		case kAnimationSettingPlayName:
		{
			const char *name = ResourceSettingName(setting);
			if (name)
			{
				animationName = name;
			}

			break;
		}

		case kAnimationSettingReverse:

			// The direction replaces the whole mode; loop and oscillate follow it in index order.
			animationMode = (SettingValue(setting)) ? kAnimationPlayBackward : kAnimationPlayForward;
			break;

		case kAnimationSettingLoop:

			animationMode = (SettingValue(setting)) ? animationMode | kAnimationLoop : animationMode & ~kAnimationLoop;
			break;

		case kAnimationSettingOscillate:

			animationMode = (SettingValue(setting)) ? animationMode | kAnimationOscillate : animationMode & ~kAnimationOscillate;
			break;
	}
}

StopAnimationFunction::StopAnimationFunction() : Function(kFunctionStopAnimation, kControllerAnimation)
{
}

StopAnimationFunction::~StopAnimationFunction()
{
}

Function *StopAnimationFunction::Replicate(void) const
{
	return (new StopAnimationFunction(*this));
}

bool StopAnimationFunction::OverridesFunction(const Function *function) const
{
	return (function->GetFunctionType() == kFunctionStopAnimation);
}

void StopAnimationFunction::Execute(Controller *controller, FunctionMethod *method, ScriptState *state)
{
	if (controller->GetControllerType() == kControllerAnimation)
	{
		static_cast<AnimationController *>(controller)->StopAnimation();
	}

	Function::Execute(controller, method, state);
}
