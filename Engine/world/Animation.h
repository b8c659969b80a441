#pragma once

#include "core/Matrix.h"
#include "core/Quaternion.h"
#include "core/ResourceTypes.h"

namespace Kz
{
	// Frame positions are floats, which hold every whole number only up to 2^24: a file with more frames than
	// that is damage.
	constexpr int32 kMaxAnimationFrameCount = 1 << 24;

	// Kinds of animation track.
	enum : uint32
	{
		// Per node and frame: a rotation-scale matrix (nine floats, stored by columns) and a position.
		kAnimationTrackTransform	= 0,
		// Per node and frame: a quaternion and a position.
		kAnimationTrackQuaternion	= 1,
		kAnimationTrackEmpty		= 2,
		// A word per node, then per node and frame three floats and a word.
		kAnimationTrackKind3		= 3
	};

	// A transform of one node in one frame of a transform track, as stored.
	struct AnimationTransformEntry
	{
		Matrix3D	rotationScale;
		Point3D		position;
	};

	static_assert(sizeof(AnimationTransformEntry) == 48);

	// A track of an animation. The entry count is per frame; the frames follow one another.
	struct AnimationTrack
	{
		uint32		trackKind;
		int32		entryCount;

		// Entry e of frame f of a transform track.
		const AnimationTransformEntry *GetTransformEntry(int32 frame, int32 entry) const
		{
			return (reinterpret_cast<const AnimationTransformEntry *>(this + 1) + ((machine_size) frame * (machine_size) entryCount + (machine_size) entry));
		}
	};

	// The start of an animation resource: the byte-order marker, the counts, the frame duration and the offset
	// of each track from the header's start. Once the resource has been read every count, offset and size in it
	// has been checked against the data, so the accessors trust them.
	struct AnimationHeader
	{
		int32		byteOrder;
		int32		trackCount;
		int32		frameCount;				// 1 to kMaxAnimationFrameCount
		int32		frameDuration;			// milliseconds, above 0

		const AnimationTrack *GetTrack(int32 index) const
		{
			const int32 *offset = reinterpret_cast<const int32 *>(this + 1);
			return (reinterpret_cast<const AnimationTrack *>(reinterpret_cast<const char *>(this) + offset[index]));
		}

		// The last track of the kind, or null.
		const AnimationTrack *FindLastTrack(uint32 kind) const;
	};

	static_assert(sizeof(AnimationHeader) == 16);

	// An animation file ("anm"): the header, the track offsets and the tracks. Reading it checks the data and
	// brings it into this machine's byte order.
	class AnimationResource : public Resource<AnimationResource>
	{
		public:

			AnimationResource(const char *name, ResourceCatalog *catalog);
			~AnimationResource();

			const AnimationHeader *GetAnimationHeader(void) const
			{
				return (static_cast<const AnimationHeader *>(GetData()));
			}

			EngineResult Preprocess(void) override;

			// Checks the data of an animation file and, when its marker is not 1, reverses the byte order of
			// its words in place (the marker stays). kResourceLoadFailed, with the data untouched, when a count,
			// offset or track does not fit the size, when two tracks overlap, or when the frame count is below
			// 1 or the frame duration not above 0.
			static EngineResult ConvertAnimation(void *data, uint32 size);
	};
}
