#pragma once

#include "world/Region.h"
#include "world/SourceObject.h"
#include "world/Zone.h"

namespace Kz
{
	class AcousticsProperty;
	class OmniSource;
	class Portal;
	class Sound;
	class SoundRoom;
	class Source;

	enum : uint32
	{
		kNodeSource				= 'SORC'
	};

	// Source state.
	enum : uint32
	{
		// The node stays when its sound completes.
		kSourceStatePersistent	= 1 << 0,
		kSourceStatePlaying		= 1 << 1,
		kSourceStateCompleted	= 1 << 2,
		// The sound is started (positional sources stop it while they are out of hearing).
		kSourceStateStarted		= 1 << 8,
		// Heard from the listener's zone in this frame's sound pass.
		kSourceStateAudible		= 1 << 9
	};

	constexpr int32 kMaxSourcePathCount = 4;

	// The part of what an omni source's sound reaches that lies in one zone: how far the sound has come, by the
	// length of its path and a factor for the turns it took through portals, and the portal it came through
	// last. The source owns the tree; each region is listed in its zone's source list while it lives.
	class SourceRegion final : public ZoneRegion
	{
		private:

			ZoneLink<SourceRegion>	regionLink;
			OmniSource				*regionSource;
			Portal					*regionPortal;
			float					pathDistance;
			float					pathFactor;

		public:

			// No portal, distance 0, factor 1.
			SourceRegion(Zone *zone, OmniSource *source);

			// The parent's planes, portal, distance and factor; the region is not linked to the parent.
			SourceRegion(const SourceRegion *parent, Zone *zone, OmniSource *source);

			~SourceRegion() override;

			SourceRegion *GetSuperNode(void) const
			{
				return (static_cast<SourceRegion *>(Region::GetSuperNode()));
			}

			// The region's place in its zone's source list.
			ZoneLink<SourceRegion> *GetRegionLink(void)
			{
				return (&regionLink);
			}

			OmniSource *GetSource(void) const
			{
				return (regionSource);
			}

			// Null in the source's own zone and in the zones reached without a portal.
			Portal *GetPortal(void) const
			{
				return (regionPortal);
			}

			float GetPathDistance(void) const
			{
				return (pathDistance);
			}

			float GetPathFactor(void) const
			{
				return (pathFactor);
			}

			void SetPath(Portal *portal, float distance, float factor)
			{
				regionPortal = portal;
				pathDistance = distance;
				pathFactor = factor;
			}
	};

	typedef void SourceCompletionProc(Source *source, void *cookie);

	// A node that plays the sounds its source object names. Ambient sources play without a position as soon as
	// they play; omni and directed sources play at the node, heard only from zones their sound reaches through
	// direct portals and subzones within their audible range. The world counts down their play time every frame
	// and, while it renders, starts, updates or stops their sounds for the listener's zone. All of it runs on
	// the main thread.
	class Source : public Node
	{
		friend class World;

		private:

			ZoneLink<Source>		worldLink;

			SourceCompletionProc	*completionProc;
			void					*completionCookie;

			uint32					sourceType;
			int32					soundDuration;
			int32					remainingTime;
			float					sourceVolume;
			float					sourceFrequency;
			uint32					sourceState;

			SourceRegion			*rootRegion;
			Sound					*sourceSound;

			static void SoundComplete(Sound *sound, void *cookie);

			void ReleaseSound(void);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			Source(uint32 type, bool persistent);
			Source(const Source& source);

			void SetSourceState(uint32 state)
			{
				sourceState = state;
			}

			// Loads the sounds of the object, or the missing sound, into a new sound that follows the node.
			void CreateSound(void);

			void SetRootRegion(SourceRegion *region)
			{
				rootRegion = region;
			}

			void DeleteSourceRegions(void);

		public:

			~Source() override;

			uint32 GetSourceType(void) const
			{
				return (sourceType);
			}

			uint32 GetSourceState(void) const
			{
				return (sourceState);
			}

			// The object when the node has one of its own source type; null otherwise.
			SourceObject *GetObject(void) const;

			// Milliseconds of one pass of the sound; known once the sound exists.
			int32 GetSoundDuration(void) const
			{
				return (soundDuration);
			}

			int32 GetRemainingTime(void) const
			{
				return (remainingTime);
			}

			Sound *GetSound(void) const
			{
				return (sourceSound);
			}

			SourceRegion *GetRootRegion(void) const
			{
				return (rootRegion);
			}

			// The element by which the world lists the source while it plays.
			ZoneLink<Source> *GetWorldLink(void)
			{
				return (&worldLink);
			}

			float GetSourceVolume(void) const
			{
				return (sourceVolume);
			}

			float GetSourceFrequency(void) const
			{
				return (sourceFrequency);
			}

			// Each passes the value on to the sound at once when there is one.
			void SetSourceVolume(float volume);
			void SetSourceFrequency(float frequency);

			// Called when the source completes by itself (its sound or its play time ended), never after Stop.
			void SetCompletionProc(SourceCompletionProc *proc, void *cookie = nullptr)
			{
				completionProc = proc;
				completionCookie = cookie;
			}

			SourceCompletionProc *GetCompletionProc(void) const
			{
				return (completionProc);
			}

			void *GetCompletionCookie(void) const
			{
				return (completionCookie);
			}

			// Sets the sound's volume, frequency and group from the source.
			virtual void ConfigureSound(void);

			// Marks the source completed, takes it out of the world's passes and lets its sound go.
			virtual void Finish(void);

			virtual void Play(void);

			// Stops the sound and finishes the source without calling the completion procedure; the node stays.
			virtual void Stop(void);

			// The sound starts where the play time left it (a looping sound from its start).
			virtual void StartSound(void);

			// A looping sound is let go, any other stopped and kept.
			virtual void StopSound(void);

			// The world's count of the play time, once a frame while the source plays.
			void UpdateTime(void);

			// The node type, then the source type.
			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// Outside the editor a source whose object says so starts to play.
			void Preprocess(void) override;

			// Leaves the world's lists and the tree, and deletes the source regions.
			void Detach(void) override;

			// An empty source of the kind whose source type is at the cursor, which stays there; null for a type
			// that names no kind.
			static Source *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	class AmbientSource final : public Source
	{
		private:

			AmbientSource(const AmbientSource& source) = default;

		public:

			// Without an object, for the node factory.
			AmbientSource();
			AmbientSource(const char *name, bool persistent);

			// Starts silent when the object fades in.
			void ConfigureSound(void) override;
			void Play(void) override;
			void StartSound(void) override;

			Node *Replicate(void) const override;

			// A source restored while it played starts again.
			void Preprocess(void) override;
	};

	class OmniSource : public Source
	{
		friend class World;

		private:

			float					audibleRange;
			Vector3D				sourceVelocity;
			SoundRoom				*soundRoom;
			const AcousticsProperty	*obstruction;

			int32					pathCount;
			const SourceRegion		*pathRegion[kMaxSourcePathCount];

			float					fadeTime;			// seconds
			float					fadeVolume;
			int32					fadeState;

			// No room, obstruction, paths or fade: as made, and again when the world prepares the node.
			void ClearPlayState(void);

			// The region of this source in the zone, or null.
			SourceRegion *FindSourceRegion(const Zone *zone) const;

			// The direct sound and the reflections, lowered by the obstruction when there is one.
			void ApplyObstruction(void);

			bool UnpackOmniChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			OmniSource(uint32 type, bool persistent);
			OmniSource(const OmniSource& source);

		public:

			enum : int32
			{
				kFadeNone,
				kFadeIn,
				kFadeOut
			};

			// Without an object, for the node factory.
			OmniSource();
			OmniSource(const char *name, float range, bool persistent);

			OmniSourceObject *GetObject(void) const
			{
				return (static_cast<OmniSourceObject *>(Source::GetObject()));
			}

			// Metres along portal paths from which the source is heard: 32 times the object's range.
			float GetAudibleRange(void) const
			{
				return (audibleRange);
			}

			const Vector3D& GetSourceVelocity(void) const
			{
				return (sourceVelocity);
			}

			void SetSourceVelocity(const Vector3D& velocity);

			SoundRoom *GetSoundRoom(void) const
			{
				return (soundRoom);
			}

			int32 GetPathCount(void) const
			{
				return (pathCount);
			}

			const SourceRegion *GetPathRegion(int32 index) const
			{
				return (pathRegion[index]);
			}

			int32 GetFadeState(void) const
			{
				return (fadeState);
			}

			// Starts to play from silence up to the volume over time seconds; nothing while the source plays.
			void FadeIn(float time, float volume);

			// Fades from the current volume to silence over time seconds and then stops; only while playing.
			void FadeOut(float time, float volume);

			void Play(void) override;
			void Finish(void) override;
			void StartSound(void) override;
			void StopSound(void) override;

			// Positions the sound: its mode, reference distance, reflections, velocity and room, then the paths
			// and the obstruction.
			void ConfigureSound(void) override;

			// The paths of the frame and one step of a fade.
			void UpdateSound(void);

			// Records the region as a path the listener hears the source through and links the rooms along it.
			void CollectPath(const SourceRegion *region);

			// Grows the region tree from the region, whose zone the sound entered at the point.
			void BuildSourceRegions(SourceRegion *region, const Point3D& position);

			// Obstruction: the acoustics of what lies between the source and the camera, while the sound plays.
			void CalculatePostTransform2(void) override;

			// The source regions, built again from the owning zone.
			void CalculatePostBounding(void) override;

			// The sound takes the room of the zone's acoustics space.
			void EnterZone(Zone *zone) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			Node *Replicate(void) const override;
			void Preprocess(void) override;
	};

	class DirectedSource final : public OmniSource
	{
		private:

			DirectedSource(const DirectedSource& source) = default;

		public:

			DirectedSource();
			DirectedSource(const char *name, float range, float apex, bool persistent);

			DirectedSourceObject *GetObject(void) const
			{
				return (static_cast<DirectedSourceObject *>(Source::GetObject()));
			}

			// The omni set-up, then the cone.
			void ConfigureSound(void) override;

			Node *Replicate(void) const override;
	};
}
