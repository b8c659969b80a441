/*
 * Implements script methods that play sounds, start and stop sources, show, hide and query
 * geometry, and change material colours and shader parameters. A method is filled through its
 * settings or by unpacking; Execute then acts, and the run is reported once through
 * CallCompletionProc, either before Execute returns or later from a callback. PlaySoundMethod
 * waits on a sound it holds itself, while PlaySourceMethod waits on a source in the world and
 * shares that source's completion procedure with StopSourceMethod. Colour and parameter changes go
 * out as journaled messages that carry the index of the target's controller.
 */
#include "controllers/MethodEffects.h"
#include "controllers/Controller.h"
#include "controllers/ControllerMessages.h"
#include "core/StringTable.h"
#include "devices/MessageMgr.h"
#include "devices/SoundMgr.h"
#include "geometry/Geometry.h"
#include "interface/InterfaceMgr.h"
#include "world/Source.h"

using namespace Kz;

namespace
{
	// The attribute types of the material colour menu, in item order, and the keys of the items' titles.
	const Type kMaterialAttributeType[7] = {'DIFF', 'SPEC', 'EMIS', 'ENVR', 'MFCT', 'RFLC', 'RFRC'};
	// Paired with the type table by index. The keys differ from the types at indices 3, 5 and 6,
	// so neither table can stand in for the other, and a new attribute needs an entry at the same
	// place in both.
	const Type kMaterialAttributeTitle[7] = {'DIFF', 'SPEC', 'EMIS', 'ENVT', 'MFCT', 'REFL', 'REFR'};

	// Each entry serves both as the identifier of a component's setting and as the key of its
	// title. Index 0 is x and index 3 is w, an order that the vector method's GetSetting and
	// SetSetting both rely on.
	const Type kVectorComponentIdentifier[4] = {'XXXX', 'YYYY', 'ZZZZ', 'WWWW'};

	// The overloads look up a title under 'MTHD', then the method type, then up to two narrower
	// keys. A key here must match the string table entry exactly.
	const char *MethodString(Type method)
	{
		return (InterfaceMgr::GetEngineString(StringID('MTHD', method)));
	}

	const char *MethodString(Type method, Type identifier)
	{
		return (InterfaceMgr::GetEngineString(StringID('MTHD', method, identifier)));
	}

	const char *MethodString(Type method, Type identifier, Type item)
	{
		return (InterfaceMgr::GetEngineString(StringID('MTHD', method, identifier, item)));
	}

	// Shader titles sit one level lower, under 'MTHD' and 'SHDR', so the first key may be a method
	// type or a shared group such as 'SLOT'.
	const char *ShaderString(Type a, Type b)
	{
		return (InterfaceMgr::GetEngineString(StringID('MTHD', 'SHDR', a, b)));
	}

	const Controller *GetTargetController(const Node *node)
	{
		return ((node) ? node->GetController() : nullptr);
	}

	// The node type is checked before the cast, so a target of another kind gives null just as a
	// missing target does, and callers need a single test.
	Source *GetTargetSource(Node *node)
	{
		return (((node) && (node->GetNodeType() == kNodeSource)) ? static_cast<Source *>(node) : nullptr);
	}
}

PlaySoundMethod::PlaySoundMethod() : Method(kMethodPlaySound)
{
	streamFlag = false;
	endlessFlag = false;
	loopCount = 1;
	soundVolume = 1.0F;
	fadeTime = 0;
	methodSound = nullptr;
}

// Delegates to the default constructor first, so the fields not named here start with one loop,
// full volume and no fade.
PlaySoundMethod::PlaySoundMethod(const char *name, bool stream) : PlaySoundMethod()
{
	soundName = name;
	streamFlag = stream;
}

// Written out because a memberwise copy would duplicate methodSound, and both destructors would
// then release the same sound. The copy takes the configuration and starts with nothing playing.
PlaySoundMethod::PlaySoundMethod(const PlaySoundMethod& playSoundMethod) : Method(playSoundMethod)
{
	soundName = playSoundMethod.soundName;
	streamFlag = playSoundMethod.streamFlag;
	endlessFlag = playSoundMethod.endlessFlag;
	loopCount = playSoundMethod.loopCount;
	soundVolume = playSoundMethod.soundVolume;
	fadeTime = playSoundMethod.fadeTime;
	methodSound = nullptr;
}

PlaySoundMethod::~PlaySoundMethod()
{
	// A released sound never calls back, so nothing reaches the dead method.
	if (methodSound)
	{
		methodSound->SetCompletionProc(nullptr);
		methodSound->Release();
	}
}

Method *PlaySoundMethod::Replicate(void) const
{
	return (new PlaySoundMethod(*this));
}

// Called by the sound when it ends, with the method as the cookie. The pointer is cleared before
// the release so the destructor cannot release the sound again, and the completion is reported
// last, so nothing here touches the method after that.
void PlaySoundMethod::SoundComplete(Sound *sound, void *cookie)
{
	PlaySoundMethod *method = static_cast<PlaySoundMethod *>(cookie);
	method->methodSound = nullptr;
	sound->Release();
	method->CallCompletionProc();
}

Sound *PlaySoundMethod::NewSound(void) const
{
	if (!TheSoundMgr)
	{
		return (nullptr);
	}

	Sound *sound = new Sound;
	if (!sound)
	{
		return (nullptr);
	}

	// Starting from a failure code means that a streamer that could not be allocated also leads to
	// the fallback below.
	EngineResult result = kSoundNotFound;
	if (streamFlag)
	{
		WaveStreamer *streamer = new WaveStreamer;
		if (streamer)
		{
			result = streamer->AddComponent(soundName);
			if (result == kEngineOkay)
			{
				// From here on the streamer is in the sound's hands. It is deleted below only when
				// adding the component failed, before the sound ever saw it.
				result = sound->Stream(streamer);
			}
			else
			{
				delete streamer;
			}
		}
	}
	else
	{
		result = sound->Load(soundName);
	}

	if (result != kEngineOkay)
	{
		// The same Sound object is tried again with the fallback resource, which is loaded as a
		// resident sound even when the method asked for streaming.
		result = sound->Load("Kz/missing");
		if (result != kEngineOkay)
		{
			// The sound has not been played or given to the method yet, so it is deleted directly
			// here, whereas a started one is released.
			delete sound;
			return (nullptr);
		}
	}

	return (sound);
}

void PlaySoundMethod::Execute(ScriptState *)
{
	// With no sound there will be no callback, so the method has to complete here or the script
	// would wait for ever.
	Sound *sound = NewSound();
	if (!sound)
	{
		CallCompletionProc();
		return;
	}

	// Stored, along with the completion procedure below, before Play is called, so that
	// SoundComplete and the destructor already find a consistent state if the sound ends early.
	methodSound = sound;
	sound->SetSoundFlags(kSoundPersistent);
	sound->SetLoopCount(loopCount);
	sound->SetCompletionProc(&SoundComplete, this);

	// A fading sound starts silent and is raised by the Fade call after Play. With a volume of 0.8
	// and a fade time of 2000 it starts at 0 and reaches 0.8 after two seconds.
	sound->SetVolume((fadeTime > 0) ? 0.0F : soundVolume);
	sound->SetUpdateFlags(sound->GetUpdateFlags() | kSoundUpdateVolume | kSoundUpdateFrequency);
	EngineResult result = sound->Play();
	// Only a failed start that has not reached the finished state is cleaned up here. In the
	// finished state the sound stays with the method, and SoundComplete is left to release it and
	// report the end.
	if ((result != kEngineOkay) && (sound->GetSoundState() != kSoundStateFinished))
	{
		// A stream that would not start never finishes either.
		methodSound = nullptr;
		// The callback is cut before the release so that the completion is reported once, by the
		// call below.
		sound->SetCompletionProc(nullptr);
		sound->Release();
		CallCompletionProc();
		return;
	}

	if (fadeTime > 0)
	{
		sound->Fade(soundVolume, fadeTime, false);
	}
}

void PlaySoundMethod::Pack(Packer& data, uint32 packFlags) const
{
	// The base data goes first and the chunks follow, closed by a terminator. Unpack reads in the
	// same order, and each header's size must equal the bytes written after it.
	Method::Pack(data, packFlags);

	data << ChunkHeader{'NAME', Packer::GetStringSize(soundName)};
	data.WriteString(soundName);
	data << ChunkHeader{'FLAG', 4} << (uint32) streamFlag;
	// Endless play has no chunk of its own: it is stored as a count of -1, and SetLoopCount turns
	// that back into the flag on reading. An endless method therefore does not keep its finite
	// count across a save.
	data << ChunkHeader{'LOOP', 4} << ((endlessFlag) ? -1 : loopCount);
	// Eight bytes are a four-byte volume followed by a four-byte fade time.
	data << ChunkHeader{'VOLU', 8} << soundVolume << fadeTime;
	data << TerminatorChunk;
}

void PlaySoundMethod::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Method::Unpack(data, unpackFlags);
	UnpackChunkList(this, &PlaySoundMethod::UnpackChunk, data, unpackFlags);
}

// Called for each chunk by UnpackChunkList. True means the chunk was handled, and false reports a
// type this class does not know.
bool PlaySoundMethod::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'NAME':

			ReadCutString(data, &soundName);
			return (true);

		case 'FLAG':
		{
			uint32 flag = streamFlag;
			ReadWhole(data, &flag);
			streamFlag = (flag != 0);
			return (true);
		}

		case 'LOOP':
		{
			int32 count = loopCount;
			ReadWhole(data, &count);
			SetLoopCount(count);
			return (true);
		}

		case 'VOLU':
		{
			// Read into locals and stored together, so data that ends early leaves both the volume
			// and the fade time as they were.
			float volume = soundVolume;
			int32 time = fadeTime;
			data >> volume >> time;
			if (data.GetResult() == kEngineOkay)
			{
				soundVolume = volume;
				fadeTime = time;
			}

			return (true);
		}
	}

	return (false);
}

int32 PlaySoundMethod::GetSettingCount(void) const
{
	// Must match the cases of GetSetting, whose indices run from 0 to 5.
	return (6);
}

Setting *PlaySoundMethod::GetSetting(int32 index) const
{
	switch (index)
	{
		case 0:
			return (new ResourceSetting('NAME', soundName, MethodString(kMethodPlaySound, 'NAME'), MethodString(kMethodPlaySound), &SoundResource::descriptor));
		case 1:
			return (new BooleanSetting('STRM', streamFlag, MethodString(kMethodPlaySound, 'STRM')));
		case 2:
			return (new BooleanSetting('INFL', endlessFlag, MethodString(kMethodPlaySound, 'INFL')));
		case 3:
			// The field takes two characters and digits only, so the largest count that can be
			// typed is 99.
			return (new TextSetting('LOOP', String<2>(loopCount), MethodString(kMethodPlaySound, 'LOOP'), 2, &ScriptKeyFilter::Number));
		case 4:
			// Shown as a whole percentage. Adding 0.5 before the cast rounds instead of cutting,
			// so a volume held as 0.28999 shows as 29 and not 28.
			return (new IntegerSetting('VOLU', (int32) (soundVolume * 100.0F + 0.5F), MethodString(kMethodPlaySound, 'VOLU'), 1, 100, 1));
		case 5:
			// Stored in milliseconds and shown in seconds: 1500 appears as 1.5. SetSetting
			// converts the text back.
			return (new TextSetting('FADE', (float) fadeTime * 0.001F, MethodString(kMethodPlaySound, 'FADE')));
	}

	return (nullptr);
}

void PlaySoundMethod::SetSetting(const Setting *setting)
{
	// A call carries one setting. Each getter is tried with its identifier, and the first hit
	// stores its value and ends the method.
	const char *name = ScriptSetting::GetResourceName(setting, 'NAME');
	if (name)
	{
		soundName = name;
		return;
	}

	// The getters write straight into the flags through the pointers, so a hit needs no further
	// assignment.
	if ((ScriptSetting::GetBoolean(setting, 'STRM', &streamFlag)) || (ScriptSetting::GetBoolean(setting, 'INFL', &endlessFlag)))
	{
		return;
	}

	const char *text = ScriptSetting::GetText(setting, 'LOOP');
	if (text)
	{
		int32 count = Text::StringToInteger(text);
		// A typed count below 1 becomes 1, so "0" plays once. Endless play is chosen with its own
		// checkbox, not with a number here.
		loopCount = (count < 1) ? 1 : count;
		return;
	}

	int32 volume = 0;
	if (ScriptSetting::GetInteger(setting, 'VOLU', &volume))
	{
		soundVolume = (float) volume * 0.01F;
		return;
	}

	text = ScriptSetting::GetText(setting, 'FADE');
	if (text)
	{
		fadeTime = ScriptSetting::TextToMilliseconds(text);
	}
}

ShowGeometryMethod::ShowGeometryMethod() : Method(kMethodShowGeometry)
{
}

Method *ShowGeometryMethod::Replicate(void) const
{
	return (new ShowGeometryMethod(*this));
}

void ShowGeometryMethod::Execute(ScriptState *state)
{
	// There is no result to wait for, so the method completes as soon as the message call returns.
	SendControllerMessage(GetTargetNode(state), kControllerMessageShowGeometry);
	CallCompletionProc();
}

HideGeometryMethod::HideGeometryMethod() : Method(kMethodHideGeometry)
{
}

Method *HideGeometryMethod::Replicate(void) const
{
	return (new HideGeometryMethod(*this));
}

void HideGeometryMethod::Execute(ScriptState *state)
{
	SendControllerMessage(GetTargetNode(state), kControllerMessageHideGeometry);
	CallCompletionProc();
}

GetVisibilityStateMethod::GetVisibilityStateMethod() : Method(kMethodGetVisibilityState)
{
}

Method *GetVisibilityStateMethod::Replicate(void) const
{
	return (new GetVisibilityStateMethod(*this));
}

void GetVisibilityStateMethod::Execute(ScriptState *state)
{
	const Node *target = GetTargetNode(state);
	// The cast is valid only for geometry nodes. Any other target, or none, leaves the object
	// null, and the output is then false.
	const GeometryObject *object = ((target) && (target->GetNodeType() == kNodeGeometry)) ? static_cast<const Geometry *>(target)->GetGeometryObject() : nullptr;
	SetOutputValue(state, (object) && ((object->GetGeometryFlags() & kGeometryInvisible) != 0));
	CallCompletionProc();
}

PlaySourceMethod::PlaySourceMethod() : Method(kMethodPlaySource)
{
}

PlaySourceMethod::PlaySourceMethod(const PlaySourceMethod& playSourceMethod) : Method(playSourceMethod)
{
	// The copy waits for nothing.
}

PlaySourceMethod::~PlaySourceMethod()
{
	// The source outlives the method: it must not call back into it.
	Source *source = static_cast<Source *>(static_cast<Node *>(waitLink.GetTarget()));
	// The source holds a single procedure and cookie, and another method may have replaced them
	// since. Both are compared, because clearing a callback that belongs to another method would
	// leave that one waiting.
	if ((source) && (source->GetCompletionProc() == &SourceComplete) && (source->GetCompletionCookie() == this))
	{
		source->SetCompletionProc(nullptr);
	}
}

Method *PlaySourceMethod::Replicate(void) const
{
	return (new PlaySourceMethod(*this));
}

// Reached from the source when it ends, and directly from StopSourceMethod. The source's procedure
// and the link are cleared before the completion is reported, so the same wait cannot complete
// twice and the destructor finds nothing left to undo.
void PlaySourceMethod::SourceComplete(Source *source, void *cookie)
{
	PlaySourceMethod *method = static_cast<PlaySourceMethod *>(cookie);
	source->SetCompletionProc(nullptr);
	method->waitLink.SetTarget(nullptr);
	method->CallCompletionProc();
}

void PlaySourceMethod::Wait(Source *source)
{
	// This replaces whatever procedure the source had before. The link is set with it so the
	// destructor can find the source again.
	source->SetCompletionProc(&SourceComplete, this);
	waitLink.SetTarget(source);
}

void PlaySourceMethod::Execute(ScriptState *state)
{
	Source *source = GetTargetSource(GetTargetNode(state));
	const Controller *controller = (source) ? source->GetController() : nullptr;
	// A source that is already playing is neither restarted nor waited for. Its present callback
	// stays untouched, so a method already waiting on it still hears of the end.
	if ((!controller) || (source->GetSourceState() & kSourceStatePlaying))
	{
		CallCompletionProc();
		return;
	}

	// A looping source never ends, so there is nothing to wait for; every machine starts it now or on joining.
	const SourceObject *object = source->GetObject();
	if ((object) && (object->GetSourceFlags() & kSourceLoop))
	{
		SendControllerMessage(source, kControllerMessagePlaySource);
		CallCompletionProc();
		return;
	}

	// Without a message manager nothing would start the source, and the method would wait for ever.
	if (!TheMessageMgr)
	{
		CallCompletionProc();
		return;
	}

	// The callback goes in before the message is sent, so it is in place even if the source starts
	// and ends promptly.
	Wait(source);
	TheMessageMgr->SendMessageAll(SourcePlayStopMessage(kControllerMessagePlaySource, controller->GetControllerIndex()), true);
}

// Continues a wait without sending the play message again: only the callback and the link are set
// up anew on a source that is still playing.
void PlaySourceMethod::Resume(ScriptState *state)
{
	// A source that no longer plays would never call back.
	Source *source = GetTargetSource(GetTargetNode(state));
	if ((source) && (source->GetSourceState() & kSourceStatePlaying))
	{
		Wait(source);
	}
	else
	{
		CallCompletionProc();
	}
}

StopSourceMethod::StopSourceMethod() : Method(kMethodStopSource)
{
}

Method *StopSourceMethod::Replicate(void) const
{
	return (new StopSourceMethod(*this));
}

void StopSourceMethod::Execute(ScriptState *state)
{
	Source *source = GetTargetSource(GetTargetNode(state));
	if ((source) && (source->GetController()))
	{
		// Sent before the waiting method is told, so the stop request is already out when that
		// method's script goes on.
		SendControllerMessage(source, kControllerMessageStopSource);

		// Stopping does not call the completion procedure, so whoever waits for the source hears of it here.
		SourceCompletionProc *proc = source->GetCompletionProc();
		// For a waiting PlaySourceMethod this runs its SourceComplete, which clears the procedure
		// and completes that method. The stopping method completes separately below.
		if (proc)
		{
			(*proc)(source, source->GetCompletionCookie());
		}
	}

	CallCompletionProc();
}

SetMaterialColorMethod::SetMaterialColorMethod() : Method(kMethodSetMaterialColor)
{
	attributeType = 'DIFF';
	materialColor.Set(1.0F, 1.0F, 1.0F, 1.0F);
}

SetMaterialColorMethod::SetMaterialColorMethod(Type attribute, const ColorRGBA& color) : Method(kMethodSetMaterialColor)
{
	attributeType = attribute;
	materialColor = color;
}

Method *SetMaterialColorMethod::Replicate(void) const
{
	return (new SetMaterialColorMethod(*this));
}

// A target without a controller cannot be addressed, since the message names it by controller
// index. The method then changes nothing but still completes, so the script goes on.
void SetMaterialColorMethod::Execute(ScriptState *state)
{
	const Controller *controller = GetTargetController(GetTargetNode(state));
	if (controller)
	{
		SendJournaledMessage(new MaterialColorMessage(controller->GetControllerIndex(), attributeType, materialColor));
	}

	CallCompletionProc();
}

void SetMaterialColorMethod::Pack(Packer& data, uint32 packFlags) const
{
	Method::Pack(data, packFlags);

	data << ChunkHeader{'ATTR', 4} << attributeType;
	// Sixteen bytes are the four float components of the colour.
	data << ChunkHeader{'COLR', 16} << materialColor;
	data << TerminatorChunk;
}

void SetMaterialColorMethod::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Method::Unpack(data, unpackFlags);
	UnpackChunkList(this, &SetMaterialColorMethod::UnpackChunk, data, unpackFlags);
}

bool SetMaterialColorMethod::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'ATTR':

			// Read straight into the field, as a single value needs no partner to stay consistent
			// with.
			ReadWhole(data, &attributeType);
			return (true);

		case 'COLR':

			ReadWhole(data, &materialColor);
			return (true);
	}

	return (false);
}

int32 SetMaterialColorMethod::GetSettingCount(void) const
{
	return (2);
}

Setting *SetMaterialColorMethod::GetSetting(int32 index) const
{
	if (index == 0)
	{
		// The menu works with indices while the method stores the type, so the index is searched
		// for. A type that is not in the table shows as item 0.
		int32 selection = 0;
		for (int32 a = 0; a < 7; a++)
		{
			if (kMaterialAttributeType[a] == attributeType)
			{
				selection = a;
			}
		}

		MenuSetting *menu = new MenuSetting('ATTR', selection, MethodString(kMethodSetMaterialColor, 'ATTR'), 7);
		if (menu)
		{
			for (int32 a = 0; a < 7; a++)
			{
				menu->SetItemTitle(a, MethodString(kMethodSetMaterialColor, 'ATTR', kMaterialAttributeTitle[a]));
			}
		}

		return (menu);
	}

	if (index == 1)
	{
		return (new ColorSetting('COLR', materialColor, MethodString(kMethodSetMaterialColor, 'COLR'), MethodString(kMethodSetMaterialColor), 1));
	}

	return (nullptr);
}

void SetMaterialColorMethod::SetSetting(const Setting *setting)
{
	int32 selection = ScriptSetting::GetSelection(setting, 'ATTR');
	// The range check guards the table lookup. A result outside 0 to 6 falls through to the colour
	// setting.
	if ((selection >= 0) && (selection < 7))
	{
		attributeType = kMaterialAttributeType[selection];
		return;
	}

	const ColorRGBA *color = ScriptSetting::GetColor(setting, 'COLR');
	if (color)
	{
		materialColor = *color;
	}
}

ShaderParameterMethod::ShaderParameterMethod(Type type, int32 slot, const Vector4D& value) : Method(type)
{
	parameterSlot = slot;
	parameterValue = value;
}

// One Execute serves all three kinds: each keeps its value as four components, so the message does
// not depend on how the value was entered.
void ShaderParameterMethod::Execute(ScriptState *state)
{
	const Controller *controller = GetTargetController(GetTargetNode(state));
	if (controller)
	{
		SendJournaledMessage(new ShaderParameterMessage(controller->GetControllerIndex(), parameterSlot, parameterValue));
	}

	CallCompletionProc();
}

void ShaderParameterMethod::Pack(Packer& data, uint32 packFlags) const
{
	Method::Pack(data, packFlags);

	data << ChunkHeader{'SLOT', 4} << parameterSlot;
	// Written component by component. PARM must keep the order x, y, z, w that UnpackChunk reads.
	data << ChunkHeader{'PARM', 16} << parameterValue.x << parameterValue.y << parameterValue.z << parameterValue.w;
	data << TerminatorChunk;
}

void ShaderParameterMethod::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Method::Unpack(data, unpackFlags);
	UnpackChunkList(this, &ShaderParameterMethod::UnpackChunk, data, unpackFlags);
}

bool ShaderParameterMethod::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case 'SLOT':

			ReadWhole(data, &parameterSlot);
			return (true);

		case 'PARM':
		{
			// All four components are replaced together or not at all, so a short chunk cannot
			// leave a mixture of old and new values.
			Vector4D value = parameterValue;
			data >> value.x >> value.y >> value.z >> value.w;
			if (data.GetResult() == kEngineOkay)
			{
				parameterValue = value;
			}

			return (true);
		}
	}

	return (false);
}

Setting *ShaderParameterMethod::GetSlotSetting(void) const
{
	static const Type kSlotTitle[kParameterSlotCount] = {'PAR0', 'PAR1', 'PAR2', 'PAR3', 'PAR4', 'PAR5', 'PAR6', 'PAR7'};

	// A stored slot outside the range shows as item 0, which keeps the menu selection valid
	// without changing the stored slot.
	int32 selection = ((parameterSlot >= 0) && (parameterSlot < kParameterSlotCount)) ? parameterSlot : 0;
	MenuSetting *menu = new MenuSetting('SLOT', selection, InterfaceMgr::GetEngineString(StringID('MTHD', 'SHDR', 'SLOT')), kParameterSlotCount);
	if (menu)
	{
		for (int32 a = 0; a < kParameterSlotCount; a++)
		{
			menu->SetItemTitle(a, ShaderString('SLOT', kSlotTitle[a]));
		}
	}

	return (menu);
}

void ShaderParameterMethod::SetSetting(const Setting *setting)
{
	int32 selection = ScriptSetting::GetSelection(setting, 'SLOT');
	if ((selection >= 0) && (selection < kParameterSlotCount))
	{
		parameterSlot = selection;
	}
}

SetShaderScalarParameterMethod::SetShaderScalarParameterMethod() : ShaderParameterMethod(kMethodSetShaderScalarParameter, 0, Vector4D(0.0F, 0.0F, 0.0F, 0.0F))
{
}

// The number is spread over all four components, so a shader reading any one of them gets the same
// value. SetSetting keeps to this.
SetShaderScalarParameterMethod::SetShaderScalarParameterMethod(int32 slot, float value) : ShaderParameterMethod(kMethodSetShaderScalarParameter, slot, Vector4D(value, value, value, value))
{
}

Method *SetShaderScalarParameterMethod::Replicate(void) const
{
	return (new SetShaderScalarParameterMethod(*this));
}

int32 SetShaderScalarParameterMethod::GetSettingCount(void) const
{
	return (2);
}

Setting *SetShaderScalarParameterMethod::GetSetting(int32 index) const
{
	if (index == 0)
	{
		return (GetSlotSetting());
	}

	if (index == 1)
	{
		// One component is enough to show, as the constructors and SetSetting write the same
		// number to all four.
		return (new TextSetting('VALU', parameterValue.x, ShaderString(kMethodSetShaderScalarParameter, 'VALU')));
	}

	return (nullptr);
}

void SetShaderScalarParameterMethod::SetSetting(const Setting *setting)
{
	const char *text = ScriptSetting::GetText(setting, 'VALU');
	if (text)
	{
		float value = Text::StringToFloat(text);
		parameterValue.Set(value, value, value, value);
		return;
	}

	// Anything other than the value goes to the base class, which handles the slot menu. Without
	// this call the slot could not be edited.
	ShaderParameterMethod::SetSetting(setting);
}

SetShaderVectorParameterMethod::SetShaderVectorParameterMethod() : ShaderParameterMethod(kMethodSetShaderVectorParameter, 0, Vector4D(0.0F, 0.0F, 0.0F, 0.0F))
{
}

SetShaderVectorParameterMethod::SetShaderVectorParameterMethod(int32 slot, const Vector4D& value) : ShaderParameterMethod(kMethodSetShaderVectorParameter, slot, value)
{
}

Method *SetShaderVectorParameterMethod::Replicate(void) const
{
	return (new SetShaderVectorParameterMethod(*this));
}

int32 SetShaderVectorParameterMethod::GetSettingCount(void) const
{
	return (5);
}

Setting *SetShaderVectorParameterMethod::GetSetting(int32 index) const
{
	if (index == 0)
	{
		return (GetSlotSetting());
	}

	if ((index >= 1) && (index <= 4))
	{
		// Setting 0 is the slot, so components are shifted by one: index 3 gives identifier 'ZZZZ'
		// and reads offset 2, which is z. The indexing needs x, y, z and w to lie next to each
		// other in that order.
		Type identifier = kVectorComponentIdentifier[index - 1];
		return (new TextSetting(identifier, (&parameterValue.x)[index - 1], ShaderString(kMethodSetShaderVectorParameter, identifier)));
	}

	return (nullptr);
}

void SetShaderVectorParameterMethod::SetSetting(const Setting *setting)
{
	// Each component is a setting of its own, so the first identifier that matches is the only one
	// to apply.
	for (int32 a = 0; a < 4; a++)
	{
		const char *text = ScriptSetting::GetText(setting, kVectorComponentIdentifier[a]);
		if (text)
		{
			(&parameterValue.x)[a] = Text::StringToFloat(text);
			return;
		}
	}

	ShaderParameterMethod::SetSetting(setting);
}

SetShaderColorParameterMethod::SetShaderColorParameterMethod() : ShaderParameterMethod(kMethodSetShaderColorParameter, 0, Vector4D(0.0F, 0.0F, 0.0F, 0.0F))
{
}

SetShaderColorParameterMethod::SetShaderColorParameterMethod(int32 slot, const ColorRGBA& color) : ShaderParameterMethod(kMethodSetShaderColorParameter, slot, Vector4D(color.red, color.green, color.blue, color.alpha))
{
}

Method *SetShaderColorParameterMethod::Replicate(void) const
{
	return (new SetShaderColorParameterMethod(*this));
}

int32 SetShaderColorParameterMethod::GetSettingCount(void) const
{
	return (2);
}

Setting *SetShaderColorParameterMethod::GetSetting(int32 index) const
{
	if (index == 0)
	{
		return (GetSlotSetting());
	}

	if (index == 1)
	{
		// Rebuilds the colour from x, y, z and w in the order in which the constructor and
		// SetSetting stored red, green, blue and alpha.
		ColorRGBA color(parameterValue.x, parameterValue.y, parameterValue.z, parameterValue.w);
		return (new ColorSetting('COLR', color, ShaderString(kMethodSetShaderColorParameter, 'COLR'), ShaderString(kMethodSetShaderColorParameter, 'PICK'), 1));
	}

	return (nullptr);
}

void SetShaderColorParameterMethod::SetSetting(const Setting *setting)
{
	const ColorRGBA *color = ScriptSetting::GetColor(setting, 'COLR');
	if (color)
	{
		parameterValue.Set(color->red, color->green, color->blue, color->alpha);
		return;
	}

	ShaderParameterMethod::SetSetting(setting);
}
