/*
 * Plays sounds from nodes in the world and keeps their time running while nobody hears them. Play
 * marks a source as playing, StartSound creates or resumes its sound, StopSound halts it without
 * ending the source, and Finish ends it and lets go of its sound and regions. A positioned source
 * also spreads a tree of regions through portals and subzones, with the distance and loss of each
 * path. CollectPath picks regions from that tree, and UpdateSound hands their portals to the sound
 * as emission points and advances fades. The end comes through SoundComplete while the sound is
 * started and through UpdateTime otherwise.
 */
#include "world/Source.h"
#include "core/TimeMgr.h"
#include "devices/SoundMgr.h"
#include "world/Link.h"
#include "world/Portal.h"
#include "world/Property.h"
#include "world/Space.h"
#include "world/World.h"

#include <cmath>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kSourceChunkData		= 'DATA',
		kSourceChunkVolume		= 'VOLU',
		kSourceChunkFrequency	= 'FREQ',
		kSourceChunkVelocity	= 'VELO'
	};

	// Data before this version has no list of the omni level.
	constexpr uint32 kSourceVelocityVersion = 11;

	// Sources have no bounds of their own.
	constexpr uint32 kSourceUpdateMask = UpdateTree::kUpdateDefault & ~UpdateTree::kUpdateBoundingSphere;

	constexpr const char *kMissingSoundName = "Kz/missing";

	// The audible range is this many times the object's range, and the sound's reference distance this part of it.
	constexpr float kAudibleRangeFactor = 32.0F;
	// An object with a range of 16 is audible up to 512 and has a reference distance of 1.
	constexpr float kReferenceDistanceFactor = 0.0625F;

	// The property bit that keeps a sound allocated when it stops.
	constexpr uint32 kSourceSoundFlags = kSoundPersistent;

	SoundRoom *ZoneSoundRoom(const Zone *zone)
	{
		const AcousticsSpace *space = static_cast<const AcousticsSpace *>(Space::GetSpace(zone->GetConnectedNode(kZoneConnectorAcoustics), kSpaceAcoustics));
		return ((space) ? space->GetSoundRoom() : nullptr);
	}

	const AcousticsSpace *ZoneAcousticsSpace(const Zone *zone)
	{
		return (static_cast<const AcousticsSpace *>(Space::GetSpace(zone->GetConnectedNode(kZoneConnectorAcoustics), kSpaceAcoustics)));
	}

	// The centre of a portal's opening: the centre of its world bounding sphere.
	const Point3D *PortalCenter(const Portal *portal)
	{
		const BoundingSphere *sphere = portal->GetBoundingSphere();
		return ((sphere) ? &sphere->center : nullptr);
	}

	template <class type> void AttachObject(Node *node, type *object)
	{
		if (object)
		{
			// The node must take the object before the creator's reference is released, or the
			// object could be destroyed in between. Afterwards the node is what keeps it.
			node->SetObject(object);
			object->Release();
		}
	}

	void SetSoundUpdate(Sound *sound, uint32 flags)
	{
		sound->SetUpdateFlags(sound->GetUpdateFlags() | flags);
	}
}

SourceRegion::SourceRegion(Zone *zone, OmniSource *source) : ZoneRegion(zone), regionLink(this)
{
	regionSource = source;
	regionPortal = nullptr;
	pathDistance = 0.0F;
	pathFactor = 1.0F;
}

// A child starts with its parent's portal, distance and factor. For a subzone, which no portal
// separates from its parent, that is already the final path; a region reached through a portal
// gets its own from SetPath.
SourceRegion::SourceRegion(const SourceRegion *parent, Zone *zone, OmniSource *source) : ZoneRegion(zone, parent), regionLink(this)
{
	regionSource = source;
	regionPortal = parent->regionPortal;
	pathDistance = parent->pathDistance;
	pathFactor = parent->pathFactor;
}

SourceRegion::~SourceRegion()
{
}

Source::Source(uint32 type, bool persistent) : Node(kNodeSource), worldLink(this)
{
	completionProc = nullptr;
	completionCookie = nullptr;
	sourceType = type;
	soundDuration = 0;
	remainingTime = 0;
	sourceVolume = 1.0F;
	sourceFrequency = 1.0F;
	sourceState = (persistent) ? (uint32) kSourceStatePersistent : 0U;
	rootRegion = nullptr;
	sourceSound = nullptr;
	SetUpdateMask(kSourceUpdateMask);
}

Source::Source(const Source& source) : Node(source), worldLink(this)
{
	completionProc = nullptr;
	completionCookie = nullptr;
	sourceType = source.sourceType;
	soundDuration = 0;
	remainingTime = 0;
	sourceVolume = source.sourceVolume;
	sourceFrequency = source.sourceFrequency;
	sourceState = source.sourceState & kSourceStatePersistent;
	rootRegion = nullptr;
	sourceSound = nullptr;
	SetUpdateMask(kSourceUpdateMask);
}

Source::~Source()
{
	ReleaseSound();
	DeleteSourceRegions();
}

Source *Source::Construct(Unpacker& data, uint32)
{
	switch (data.PeekType())
	{
		case kSourceAmbient:
			return (new AmbientSource);

		case kSourceOmni:
			return (new OmniSource);

		case kSourceDirected:
			return (new DirectedSource);
	}

	return (nullptr);
}

SourceObject *Source::GetObject(void) const
{
	// Yields null not only without an object but also when the object belongs to another type of
	// source. The derived classes cast the result to their own object type and rely on this.
	Object *object = Node::GetObject();
	if ((!object) || (object->GetObjectType() != kObjectSource))
	{
		return (nullptr);
	}

	SourceObject *sourceObject = static_cast<SourceObject *>(object);
	return ((sourceObject->GetSourceType() == sourceType) ? sourceObject : nullptr);
}

void Source::ReleaseSound(void)
{
	if (sourceSound)
	{
		// A released sound never completes, so it can no longer call back into a source that let it go.
		sourceSound->SetCompletionProc(nullptr);
		sourceSound->Release();
		sourceSound = nullptr;
	}
}

void Source::DeleteSourceRegions(void)
{
	delete rootRegion;
	rootRegion = nullptr;
}

void Source::SetSourceVolume(float volume)
{
	sourceVolume = volume;
	if (sourceSound)
	{
		sourceSound->SetVolume(volume);
		SetSoundUpdate(sourceSound, kSoundUpdateVolume);
	}
}

void Source::SetSourceFrequency(float frequency)
{
	sourceFrequency = frequency;
	if (sourceSound)
	{
		sourceSound->SetFrequencyFactor(frequency);
		SetSoundUpdate(sourceSound, kSoundUpdateFrequency);
	}
}

void Source::CreateSound(void)
{
	Sound *sound = new Sound;
	if (!sound)
	{
		return;
	}

	const SourceObject *object = GetObject();
	const SoundData *soundData = (object) ? object->GetFirstSoundData() : nullptr;
	bool loaded = false;
	if ((soundData) && (object->GetSourceFlags() & kSourceStream))
	{
		// The streamer learns its format from its first file, which the sound then takes from it.
		WaveStreamer *streamer = new WaveStreamer;
		loaded = (streamer != nullptr);
		for (; (loaded) && (soundData); soundData = soundData->Next())
		{
			loaded = (streamer->AddComponent(soundData->GetSoundName()) == kEngineOkay);
		}

		if (loaded)
		{
			loaded = (sound->Stream(streamer) == kEngineOkay);
		}
		else
		{
			delete streamer;
		}
	}
	else if (soundData)
	{
		loaded = (sound->Load(soundData->GetSoundName()) == kEngineOkay);
	}

	if (!loaded)
	{
		// When there is no object, or its files cannot be loaded, this sound is tried instead, so
		// that a failed file does not leave the source without a sound object.
		sound->Load(kMissingSoundName);
	}

	sound->SetSoundFlags(kSourceSoundFlags);
	sound->SetPositionProvider(this);
	sound->SetCompletionProc(&SoundComplete, this);
	if ((object) && (object->GetSourceFlags() & kSourceLoop))
	{
		sound->SetLoopCount(-1);
	}

	sourceSound = sound;
	soundDuration = sound->GetDuration();
	// A time left over from restored data is kept, so the source goes on where it was saved. Zero,
	// as after Finish, means a new run and takes the whole duration.
	if (remainingTime <= 0)
	{
		remainingTime = soundDuration;
	}
}

void Source::ConfigureSound(void)
{
	Sound *sound = sourceSound;
	// The sound must exist already; StartSound calls this after creating or keeping one. Derived
	// classes call the base version first and then replace or add to what it set.
	sound->SetVolume(sourceVolume);
	sound->SetFrequencyFactor(sourceFrequency);

	const SourceObject *object = GetObject();
	uint32 group = (object) ? object->GetSoundGroup() : 0;
	if ((group != 0) && (TheSoundMgr))
	{
		sound->SetSoundGroup(TheSoundMgr->GetSoundGroupMap()->Find(group));
	}

	SetSoundUpdate(sound, kSoundUpdateVolume | kSoundUpdateFrequency);
}

void Source::Finish(void)
{
	sourceState = (sourceState & ~(kSourceStatePlaying | kSourceStateStarted)) | kSourceStateCompleted;
	SetUpdateMask(GetUpdateMask() & ~(kUpdatePostTransform2 | kUpdatePostBounding));
	worldLink.Detach();
	DeleteSourceRegions();
	ReleaseSound();
	// With no time left, the next CreateSound starts a full run instead of taking up the old one.
	remainingTime = 0;
}

void Source::Play(void)
{
	sourceState = (sourceState | kSourceStatePlaying) & ~kSourceStateCompleted;
}

void Source::Stop(void)
{
	if (sourceState & kSourceStateStarted)
	{
		StopSound();
	}

	Finish();
}

void Source::StartSound(void)
{
	sourceState |= kSourceStateStarted;
	if (!sourceSound)
	{
		CreateSound();
		if (!sourceSound)
		{
			return;
		}
	}

	// A resumed sound continues where it would be by now.
	const SourceObject *object = GetObject();
	if ((!object) || (!(object->GetSourceFlags() & kSourceLoop)))
	{
		// A sound of 5000 with 3000 remaining starts at offset 2000. A looping sound has no
		// countdown, because UpdateTime leaves early for it, so it gets no offset.
		sourceSound->SetStartOffset(soundDuration - remainingTime);
	}

	// A fade-out that ended while the source was unheard stops it here, and the sound is gone.
	ConfigureSound();
	if (sourceSound)
	{
		sourceSound->Play();
	}
}

void Source::StopSound(void)
{
	sourceState &= ~kSourceStateStarted;
	if (!sourceSound)
	{
		return;
	}

	const SourceObject *object = GetObject();
	if ((object) && (object->GetSourceFlags() & kSourceLoop))
	{
		// A loop does not resume at an offset, so its sound is let go and StartSound creates a new
		// one. Any other sound is only stopped and kept for resuming.
		ReleaseSound();
	}
	else
	{
		sourceSound->Stop();
	}
}

void Source::UpdateTime(void)
{
	const SourceObject *object = GetObject();
	if ((object) && (object->GetSourceFlags() & kSourceLoop))
	{
		return;
	}

	if (!sourceSound)
	{
		// The duration is known only once the sound has been created, so this call just sets the
		// remaining time and the countdown begins with the next one.
		CreateSound();
		return;
	}

	remainingTime -= (TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0;
	// While the sound is started, its end is reported through SoundComplete. Running out of time
	// here therefore ends only a source that is not started, even if the countdown has already
	// passed zero.
	if ((remainingTime > 0) || (sourceState & kSourceStateStarted))
	{
		return;
	}

	// Its time ran out while nobody heard it. A node that stays is finished, or the world would find it
	// complete again every frame; the procedure may delete the node itself.
	bool persistent = ((sourceState & kSourceStatePersistent) != 0);
	if (persistent)
	{
		Finish();
	}
	else
	{
		sourceState = (sourceState & ~kSourceStatePlaying) | kSourceStateCompleted;
	}

	// The link tells whether the node survived the procedure, which may have deleted it. For the
	// same reason the persistent flag was read beforehand, and nothing may touch a member after
	// the deletion below.
	Link alive(this);
	if (completionProc)
	{
		(*completionProc)(this, completionCookie);
	}

	if ((!persistent) && (alive.GetTarget()))
	{
		delete this;
	}
}

void Source::SoundComplete(Sound *, void *cookie)
{
	Source *source = static_cast<Source *>(cookie);
	bool persistent = ((source->sourceState & kSourceStatePersistent) != 0);
	if (persistent)
	{
		// Finishing comes before the procedure, so a procedure that calls Play again starts from a
		// finished source and its new state is not wiped out afterwards.
		source->Finish();
	}

	Link alive(source);
	if (source->completionProc)
	{
		(*source->completionProc)(source, source->completionCookie);
	}

	if ((!persistent) && (alive.GetTarget()))
	{
		delete source;
	}
}

void Source::PackType(Packer& data) const
{
	Node::PackType(data);
	data << sourceType;
}

void Source::Pack(Packer& data, uint32 packFlags) const
{
	Node::Pack(data, packFlags);
	data << ChunkHeader{kSourceChunkData, 8} << (sourceState & ~kSourceStateStarted) << remainingTime;
	data << ChunkHeader{kSourceChunkVolume, 4} << sourceVolume;
	data << ChunkHeader{kSourceChunkFrequency, 4} << sourceFrequency;
	data << TerminatorChunk;
}

void Source::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Node::Unpack(data, unpackFlags);
	UnpackChunkList(this, &Source::UnpackChunk, data, unpackFlags);
}

bool Source::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kSourceChunkData:
		{
			uint32 state;
			int32 time;
			data >> state >> time;
			if (data.GetResult() == kEngineOkay)
			{
				// A saved source was not started, whatever it was when saved.
				sourceState = state & ~(kSourceStateStarted | kSourceStateAudible);
				remainingTime = time;
			}

			return (true);
		}

		case kSourceChunkVolume:

			ReadWhole(data, &sourceVolume);
			return (true);

		case kSourceChunkFrequency:

			ReadWhole(data, &sourceFrequency);
			return (true);
	}

	return (false);
}

void Source::Preprocess(void)
{
	Node::Preprocess();

	const SourceObject *object = GetObject();
	// Automatic play is skipped under a manipulator, for a source already playing, and for one
	// that has completed, so a restored source that had run to its end does not start over.
	if ((!GetManipulator()) && (!(sourceState & (kSourceStatePlaying | kSourceStateCompleted))) && (object) && (object->GetSourceFlags() & kSourcePlay))
	{
		Play();
	}
}

void Source::Detach(void)
{
	// The playing flag is left as it is, so an OmniSource that is detached while playing can be
	// listed again by its Preprocess.
	worldLink.Detach();
	Node::Detach();
	DeleteSourceRegions();
}

AmbientSource::AmbientSource() : Source(kSourceAmbient, false)
{
}

AmbientSource::AmbientSource(const char *name, bool persistent) : Source(kSourceAmbient, persistent)
{
	AttachObject(this, new AmbientSourceObject(name));
}

Node *AmbientSource::Replicate(void) const
{
	return (new AmbientSource(*this));
}

void AmbientSource::ConfigureSound(void)
{
	Source::ConfigureSound();

	const AmbientSourceObject *object = static_cast<const AmbientSourceObject *>(GetObject());
	if ((object) && (object->GetFadeInTime() != 0))
	{
		GetSound()->SetVolume(0.0F);
	}
}

void AmbientSource::Play(void)
{
	Source::Play();
	StartSound();
}

void AmbientSource::StartSound(void)
{
	Source::StartSound();

	const AmbientSourceObject *object = static_cast<const AmbientSourceObject *>(GetObject());
	Sound *sound = GetSound();
	if ((sound) && (object) && (object->GetFadeInTime() != 0))
	{
		sound->Fade(GetSourceVolume(), object->GetFadeInTime(), false);
	}
}

void AmbientSource::Preprocess(void)
{
	Source::Preprocess();

	// A restored world holds playing sources whose sounds are not started yet.
	uint32 state = GetSourceState();
	if ((!GetManipulator()) && ((state & (kSourceStatePlaying | kSourceStateCompleted | kSourceStateStarted)) == kSourceStatePlaying))
	{
		Play();
	}
}

OmniSource::OmniSource(uint32 type, bool persistent) : Source(type, persistent)
{
	audibleRange = 0.0F;
	sourceVelocity.Set(0.0F, 0.0F, 0.0F);
	ClearPlayState();
}

OmniSource::OmniSource(const OmniSource& source) : Source(source)
{
	audibleRange = 0.0F;
	sourceVelocity = source.sourceVelocity;
	ClearPlayState();
}

void OmniSource::ClearPlayState(void)
{
	soundRoom = nullptr;
	obstruction = nullptr;
	pathCount = 0;
	fadeTime = 0.0F;
	fadeVolume = 0.0F;
	fadeState = kFadeNone;
}

OmniSource::OmniSource() : OmniSource(kSourceOmni, false)
{
}

OmniSource::OmniSource(const char *name, float range, bool persistent) : OmniSource(kSourceOmni, persistent)
{
	AttachObject(this, new OmniSourceObject(name, range));
}

Node *OmniSource::Replicate(void) const
{
	return (new OmniSource(*this));
}

void OmniSource::SetSourceVelocity(const Vector3D& velocity)
{
	sourceVelocity = velocity;
	Sound *sound = GetSound();
	if (sound)
	{
		sound->SetVelocity(velocity);
	}
}

void OmniSource::FadeIn(float time, float volume)
{
	// Only a source that is not playing can fade in. It starts at volume 0 and keeps the target in
	// fadeVolume; UpdateSound then raises the volume step by step, and only while there is a
	// sound.
	if ((GetSourceState() & kSourceStatePlaying) || (fadeState == kFadeIn))
	{
		return;
	}

	SetSourceVolume(0.0F);
	fadeTime = time;
	fadeVolume = volume;
	fadeState = kFadeIn;
	Play();
}

void OmniSource::FadeOut(float time, float)
{
	// A fade-out always ends in silence.
	if ((!(GetSourceState() & kSourceStatePlaying)) || (fadeState == kFadeOut))
	{
		return;
	}

	// The current volume becomes the full height of the fade, so the steps in UpdateSound bring it
	// to 0 within fadeTime. A fade-in still under way is replaced from the volume it had reached.
	fadeVolume = GetSourceVolume();
	fadeTime = time;
	fadeState = kFadeOut;
}

void OmniSource::Play(void)
{
	Source::Play();
	// This update makes CalculatePostBounding build the regions through which the source can be
	// found. No sound starts here; without a world, Preprocess adds the source to the playing list
	// later.
	SetUpdateMask(GetUpdateMask() | kUpdatePostBounding);

	World *world = GetWorld();
	if (world)
	{
		world->GetPlayingSourceList()->Append(GetWorldLink());
	}
}

void OmniSource::Finish(void)
{
	Source::Finish();
	pathCount = 0;
}

void OmniSource::StartSound(void)
{
	// The bit is set before the base call because that call can end the source: a finished
	// fade-out in UpdateSound leads to Finish, which clears the bit. Set afterwards, it would stay
	// on for a source that has stopped.
	SetUpdateMask(GetUpdateMask() | kUpdatePostTransform2);
	Source::StartSound();
}

void OmniSource::StopSound(void)
{
	pathCount = 0;
	SetUpdateMask(GetUpdateMask() & ~kUpdatePostTransform2);
	Source::StopSound();
}

void OmniSource::ConfigureSound(void)
{
	Source::ConfigureSound();

	Sound *sound = GetSound();
	const OmniSourceObject *object = GetObject();
	uint32 objectFlags = (object) ? object->GetSourceFlags() : 0;
	// The flags are built anew, keeping only the persistent bit, so options since removed from the
	// object do not linger on a sound that is resumed.
	uint32 flags = (sound->GetSoundFlags() & kSoundPersistent) | kSoundPositional;
	flags |= (objectFlags & kSourceDoppler) ? kSoundDoppler : 0;
	flags |= (objectFlags & kSourceDistance) ? kSoundDistanceDelay : 0;
	flags |= (objectFlags & kSourceReverb) ? kSoundReverb : 0;
	sound->SetSoundFlags(flags);

	sound->SetRange(((object) ? object->GetSourceRange() : 0.0F) * kReferenceDistanceFactor);
	sound->SetVelocity(sourceVelocity);
	sound->SetSoundRoom(soundRoom);

	// The sound starts unobstructed; the obstruction found now is applied even when it is the one that was
	// applied to the sound before it was stopped.
	obstruction = nullptr;
	ApplyObstruction();
	// A fade-out can end in this call and release the sound, so the local pointer must not be used
	// after it. ApplyObstruction, which the next call may reach, fetches the sound again and
	// leaves when it is null.
	UpdateSound();
	CalculatePostTransform2();
}

void OmniSource::ApplyObstruction(void)
{
	Sound *sound = GetSound();
	if (!sound)
	{
		return;
	}

	const OmniSourceObject *object = GetObject();
	float reflection = (object) ? object->GetReflectionVolume() : 1.0F;
	float reflectionRatio = (object) ? object->GetReflectionHFRatio() : 1.0F;
	if (obstruction)
	{
		sound->SetPositionalGain(obstruction->GetDirectFactor());
		sound->SetLowPassFactor(obstruction->GetDirectHFFactor());
		reflection *= obstruction->GetReflectionFactor();
		reflectionRatio *= obstruction->GetReflectionHFFactor();
	}
	else
	{
		sound->SetPositionalGain(1.0F);
		sound->SetLowPassFactor(1.0F);
	}

	sound->SetReverbLevel(reflection);
	sound->SetReverbTapFactor(reflectionRatio);
	SetSoundUpdate(sound, kSoundUpdateVolume | kSoundUpdateFrequency | kSoundUpdateReverb);
}

void OmniSource::CalculatePostTransform2(void)
{
	const World *world = GetWorld();
	const AcousticsProperty *property = (world) ? static_cast<const AcousticsProperty *>(world->FindAcousticsProperty(GetWorldPosition())) : nullptr;
	if (property != obstruction)
	{
		obstruction = property;
		ApplyObstruction();
	}
}

void OmniSource::UpdateSound(void)
{
	Sound *sound = GetSound();
	if (!sound)
	{
		return;
	}

	EmissionPoint point[kMaxSourcePathCount];
	int32 count = 0;
	for (int32 index = 0; index < pathCount; index++)
	{
		// A portal without a bounding sphere is skipped, so there may be fewer points than paths.
		// The position is a pointer into the portal's own sphere, not a copy.
		const Point3D *center = PortalCenter(pathRegion[index]->GetPortal());
		if (center)
		{
			point[count].position = center;
			point[count].distanceOffset = pathRegion[index]->GetPathDistance();
			point[count].distanceScale = pathRegion[index]->GetPathFactor();
			count++;
		}
	}

	sound->SetEmissionPoints(count, point);

	if (fadeState == kFadeNone)
	{
		return;
	}

	// A fade of no time is done at once.
	float step = (fadeTime > 0.0F) ? fadeVolume * ((TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F) * 0.001F / fadeTime : fadeVolume;
	// With a fadeVolume of 1, a fadeTime of 2 and a delta of 20, the step is 1 * 20 * 0.001 / 2 =
	// 0.01, so the fade takes about 100 updates.
	if (fadeState == kFadeIn)
	{
		float volume = GetSourceVolume() + step;
		if ((volume >= fadeVolume) || (!(fadeTime > 0.0F)))
		{
			SetSourceVolume(fadeVolume);
			fadeTime = 0.0F;
			fadeVolume = 0.0F;
			fadeState = kFadeNone;
		}
		else
		{
			SetSourceVolume(volume);
		}

		return;
	}

	float volume = GetSourceVolume() - step;
	if ((volume <= 0.0F) || (!(fadeTime > 0.0F)))
	{
		fadeTime = 0.0F;
		fadeVolume = 0.0F;
		fadeState = kFadeNone;

		// Stopping lets the sound go: the silence is the source's, not the released sound's.
		Stop();
		// The zero is also kept for later: playing the source again stays silent until a new
		// volume is set or FadeIn is used.
		SetSourceVolume(0.0F);
	}
	else
	{
		SetSourceVolume(volume);
	}
}

void OmniSource::CollectPath(const SourceRegion *region)
{
	// Without a portal the region is the source's own zone, or one reached from it through
	// subzones alone, so there is no opening to hear the sound through.
	if (!region->GetPortal())
	{
		return;
	}

	if (pathCount < kMaxSourcePathCount)
	{
		pathRegion[pathCount++] = region;
	}

	// From the listener's zone back to the source's, each room the sound passes reaches the one it passed
	// before, heard through the portal between them.
	const AcousticsSpace *previous = ZoneAcousticsSpace(region->GetZone());
	const Portal *portal = nullptr;
	for (const SourceRegion *step = region; step; step = step->GetSuperNode())
	{
		// A zone without acoustics of its own passes the sound on to the next room unchanged.
		const AcousticsSpace *space = ZoneAcousticsSpace(step->GetZone());
		// The portal here is the one found on an earlier step, nearer the listener. If the sound
		// goes from A through P to B and through Q to C, the step at B connects B's room to C's at
		// the centre of Q, and the step at A connects A's room to B's at the centre of P.
		if ((space) && (space != previous) && (portal))
		{
			SoundRoom *room = space->GetSoundRoom();
			const Point3D *center = PortalCenter(portal);
			if ((room) && (center))
			{
				room->SetConnectedRoom((previous) ? previous->GetSoundRoom() : nullptr);
				room->SetRoomPosition(*center);
			}

			previous = space;
		}

		if (step->GetPortal())
		{
			portal = step->GetPortal();
		}
	}
}

SourceRegion *OmniSource::FindSourceRegion(const Zone *zone) const
{
	for (ZoneLink<SourceRegion> *link = const_cast<Zone *>(zone)->GetSourceRegionList()->First(); link; link = link->Next())
	{
		if (link->GetNode()->GetSource() == this)
		{
			return (link->GetNode());
		}
	}

	return (nullptr);
}

void OmniSource::CalculatePostBounding(void)
{
	// The paths point into the regions about to go; the next sound pass collects them again.
	pathCount = 0;
	DeleteSourceRegions();

	Zone *zone = GetOwningZone();
	if (!zone)
	{
		return;
	}

	SourceRegion *root = new SourceRegion(zone, this);
	if (!root)
	{
		return;
	}

	zone->GetSourceRegionList()->Append(root->GetRegionLink());
	SetRootRegion(root);
	BuildSourceRegions(root, GetWorldPosition());
}

void OmniSource::BuildSourceRegions(SourceRegion *region, const Point3D& position)
{
	Zone *zone = region->GetZone();
	// The mark stays set while the search goes on beyond this zone, which keeps a ring of portals
	// from leading back into it. It is cleared at the end, so another branch can still arrive here
	// by a shorter way.
	zone->SetTraversalMark(1);

	for (ZoneLink<Portal> *link = zone->GetPortalList()->First(); link; link = link->Next())
	{
		Portal *portal = link->GetNode();
		Zone *next = portal->GetConnectedZone();
		const Point3D *center = PortalCenter(portal);
		if ((portal->GetPortalType() != kPortalDirect) || (!next) || (next->GetTraversalMark() != 0) || (!center))
		{
			continue;
		}

		Vector3D d = position - *center;
		float length = Magnitude(d);
		// The stretch to the portal counts by the loss gathered so far: after a distance of 10
		// with a factor of 2.5, a further 5 gives 10 + 12.5 = 22.5.
		float distance = region->GetPathDistance() + region->GetPathFactor() * length;
		if (!(distance < audibleRange))
		{
			continue;
		}

		// The sound loses more the more it turns to pass the portal; one heard straight through loses nothing.
		Vector3D normal = portal->GetWorldPlane().GetVector3D();
		// The vector d points from the portal back to where the sound comes from, so 1 means it
		// arrives along the normal and 0 that it grazes the opening. A sound right at the centre
		// counts as straight.
		float turn = (length > 0.0F) ? Dot(normal, d) / length : 1.0F;
		const Portal *previous = region->GetPortal();
		const Point3D *previousCenter = (previous) ? PortalCenter(previous) : nullptr;
		if (previousCenter)
		{
			Vector3D e = *center - *previousCenter;
			float span = Magnitude(e);
			// Here e leads away from the previous portal, against its normal, so leaving it
			// straight gives -1 and takes nothing off. Leaving at a right angle gives 0 and lowers
			// the turn by 1.
			float previousTurn = (span > 0.0F) ? Dot(previous->GetWorldPlane().GetVector3D(), e) / span : -1.0F;
			turn -= previousTurn + 1.0F;
		}

		// A turn of 1 gives 1, 0.5 gives 2.5 and 0 gives 4. Multiplying by the region's factor
		// makes the losses of successive portals build up.
		float factor = (4.0F - 3.0F * turn) * region->GetPathFactor();
		SourceRegion *reached = FindSourceRegion(next);
		if (reached)
		{
			// Only a strictly shorter path replaces the one already found. The search then runs on
			// from that zone again, because the zones behind it may now be nearer as well.
			if (reached->GetPathDistance() > distance)
			{
				reached->SetPath(portal, distance, factor);
				BuildSourceRegions(reached, *center);
			}

			continue;
		}

		reached = new SourceRegion(region, next, this);
		if (reached)
		{
			reached->SetPath(portal, distance, factor);
			region->AppendSubnode(reached);
			next->GetSourceRegionList()->Append(reached->GetRegionLink());
			BuildSourceRegions(reached, *center);
		}
	}

	for (ZoneLink<Zone> *link = zone->GetSubzoneList()->First(); link; link = link->Next())
	{
		Zone *subzone = link->GetNode();
		if (subzone->GetTraversalMark() != 0)
		{
			continue;
		}

		SourceRegion *reached = FindSourceRegion(subzone);
		if (reached)
		{
			if (reached->GetPathDistance() > region->GetPathDistance())
			{
				reached->SetPath(region->GetPortal(), region->GetPathDistance(), region->GetPathFactor());
				BuildSourceRegions(reached, position);
			}

			continue;
		}

		reached = new SourceRegion(region, subzone, this);
		if (reached)
		{
			region->AppendSubnode(reached);
			subzone->GetSourceRegionList()->Append(reached->GetRegionLink());
			BuildSourceRegions(reached, position);
		}
	}

	zone->SetTraversalMark(0);
}

void OmniSource::EnterZone(Zone *zone)
{
	Source::EnterZone(zone);
	soundRoom = ZoneSoundRoom(zone);

	Sound *sound = GetSound();
	if (sound)
	{
		sound->SetSoundRoom(soundRoom);
		SetSoundUpdate(sound, kSoundUpdateReverb);
	}
}

void OmniSource::Pack(Packer& data, uint32 packFlags) const
{
	Source::Pack(data, packFlags);
	data << ChunkHeader{kSourceChunkVelocity, 12} << sourceVelocity;
	// This ends a second chunk list, after the one Source::Pack has closed with its own
	// terminator. Unpack reads the two lists in the same order.
	data << TerminatorChunk;
}

void OmniSource::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Source::Unpack(data, unpackFlags);
	if (data.GetVersion() >= kSourceVelocityVersion)
	{
		UnpackChunkList(this, &OmniSource::UnpackOmniChunk, data, unpackFlags);
	}
}

bool OmniSource::UnpackOmniChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kSourceChunkVelocity)
	{
		return (false);
	}

	ReadWhole(data, &sourceVelocity);
	return (true);
}

void OmniSource::Preprocess(void)
{
	// This comes before the base call, because that call can already set the source playing.
	ClearPlayState();

	Source::Preprocess();

	const OmniSourceObject *object = GetObject();
	if (!GetManipulator())
	{
		audibleRange = ((object) ? object->GetSourceRange() : 0.0F) * kAudibleRangeFactor;
		if (GetSourceState() & kSourceStatePlaying)
		{
			SetUpdateMask(GetUpdateMask() | kUpdatePostBounding);

			// A source restored while it played counts its time down like any other, heard or not.
			World *world = GetWorld();
			// When the base call has just run Play, the source is in the list already; the test
			// for an owner keeps it from being appended again.
			if ((world) && (!GetWorldLink()->GetOwningList()))
			{
				world->GetPlayingSourceList()->Append(GetWorldLink());
			}
		}
	}
}

DirectedSource::DirectedSource() : OmniSource(kSourceDirected, false)
{
}

DirectedSource::DirectedSource(const char *name, float range, float apex, bool persistent) : OmniSource(kSourceDirected, persistent)
{
	AttachObject(this, new DirectedSourceObject(name, range, apex));
}

Node *DirectedSource::Replicate(void) const
{
	return (new DirectedSource(*this));
}

void DirectedSource::ConfigureSound(void)
{
	OmniSource::ConfigureSound();

	Sound *sound = GetSound();
	const DirectedSourceObject *object = GetObject();
	// The base version has just built the flags anew, so the directional bit has to be added after
	// it.
	sound->SetSoundFlags(sound->GetSoundFlags() | kSoundDirectional);
	if (object)
	{
		float cosine = object->GetConeCosine();
		sound->SetCone(cosine, cosine, object->GetConeOuterVolume(), object->GetConeOuterHFRatio());
	}
}
