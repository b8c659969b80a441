#include "world/Animation.h"
#include "core/Packing.h"

using namespace Kz;

namespace
{
	constexpr uint32 kTrackHeaderSize = 8;

	// The words of a track after its header: the whole data of the kinds that are read, none for the others.
	uint64 TrackDataWords(uint32 kind, int32 entryCount, int32 frameCount)
	{
		uint64 entries = (uint64) entryCount * (uint64) frameCount;
		switch (kind)
		{
			case kAnimationTrackTransform:
				return (entries * 12);

			case kAnimationTrackQuaternion:
				return (entries * 7);

			case kAnimationTrackKind3:
				return ((uint64) entryCount + entries * 4);
		}

		return (0);
	}

	bool KnownTrackKind(uint32 kind)
	{
		return (kind <= kAnimationTrackKind3);
	}

	// Reads the words of the data in either byte order without changing them.
	class AnimationWords
	{
		private:

			const uint8		*animationData;
			bool			foreign;

		public:

			AnimationWords(const void *data, bool foreignOrder)
			{
				animationData = static_cast<const uint8 *>(data);
				foreign = foreignOrder;
			}

			uint32 Get(uint64 offset) const
			{
				uint32 word;
				MemoryMgr::CopyMemory(animationData + offset, &word, 4);
				return ((foreign) ? ReverseBytes(word) : word);
			}
	};

	// Checks every track against the data and against the others, reading in the data's own order.
	bool CheckAnimation(const void *data, uint32 size, bool foreign)
	{
		AnimationWords words(data, foreign);
		int32 trackCount = (int32) words.Get(4);
		int32 frameCount = (int32) words.Get(8);
		int32 frameDuration = (int32) words.Get(12);
		if ((trackCount < 0) || (frameCount < 1) || (frameCount > kMaxAnimationFrameCount) || (frameDuration <= 0))
		{
			return (false);
		}

		uint64 tableEnd = sizeof(AnimationHeader) + (uint64) trackCount * 4;
		if (tableEnd > size)
		{
			return (false);
		}

		// Tracks may lie anywhere after the table, but never over it or over one another: each is reversed once.
		RecordMarks marks(size);
		if ((!marks.Ready()) || (!marks.MarkRecord(0, (uint32) tableEnd)))
		{
			return (false);
		}

		for (int32 track = 0; track < trackCount; track++)
		{
			uint32 offset = words.Get(sizeof(AnimationHeader) + (uint64) track * 4);
			if (((offset & 3) != 0) || ((uint64) offset + 4 > size))
			{
				return (false);
			}

			uint32 kind = words.Get(offset);
			if (!KnownTrackKind(kind))
			{
				if (!marks.MarkRecord(offset, 4))
				{
					return (false);
				}

				continue;
			}

			if ((uint64) offset + kTrackHeaderSize > size)
			{
				return (false);
			}

			// Every entry of every frame of a track with data takes a word at least: a count beyond the data is
			// refused before the track's size is formed, which could otherwise wrap around.
			int32 entryCount = (int32) words.Get((uint64) offset + 4);
			bool hasData = (kind != kAnimationTrackEmpty);
			if ((entryCount < 0) || ((hasData) && ((uint64) entryCount * (uint64) frameCount > size)))
			{
				return (false);
			}

			uint64 trackSize = kTrackHeaderSize + TrackDataWords(kind, entryCount, frameCount) * 4;
			if (((uint64) offset + trackSize > size) || (!marks.MarkRecord(offset, (uint32) trackSize)))
			{
				return (false);
			}
		}

		return (true);
	}

	void ReverseAnimation(uint8 *data)
	{
		uint32 *word = reinterpret_cast<uint32 *>(data);
		ReverseWords(word + 1, 3);

		int32 trackCount = (int32) word[1];
		int32 frameCount = (int32) word[2];
		uint32 *offset = word + 4;
		ReverseWords(offset, (machine_size) trackCount);

		for (int32 track = 0; track < trackCount; track++)
		{
			uint32 *trackWord = reinterpret_cast<uint32 *>(data + offset[track]);
			ReverseWords(trackWord, 1);
			uint32 kind = trackWord[0];
			if (KnownTrackKind(kind))
			{
				ReverseWords(trackWord + 1, 1);
				ReverseWords(trackWord + 2, (machine_size) TrackDataWords(kind, (int32) trackWord[1], frameCount));
			}
		}
	}
}

const AnimationTrack *AnimationHeader::FindLastTrack(uint32 kind) const
{
	for (int32 track = trackCount - 1; track >= 0; track--)
	{
		const AnimationTrack *result = GetTrack(track);
		if (result->trackKind == kind)
		{
			return (result);
		}
	}

	return (nullptr);
}

AnimationResource::AnimationResource(const char *name, ResourceCatalog *catalog) : Resource<AnimationResource>(name, catalog)
{
}

AnimationResource::~AnimationResource()
{
}

EngineResult AnimationResource::Preprocess(void)
{
	return (ConvertAnimation(GetData(), GetSize()));
}

EngineResult AnimationResource::ConvertAnimation(void *data, uint32 size)
{
	// The words are read where they lie, so the data must keep their alignment.
	if ((!data) || (size < sizeof(AnimationHeader)) || ((reinterpret_cast<uintptr_t>(data) & 3) != 0))
	{
		return (kResourceLoadFailed);
	}

	int32 marker;
	MemoryMgr::CopyMemory(data, &marker, 4);
	bool foreign = (marker != kPackNativeOrder);
	if (!CheckAnimation(data, size, foreign))
	{
		return (kResourceLoadFailed);
	}

	if (foreign)
	{
		ReverseAnimation(static_cast<uint8 *>(data));
	}

	return (kEngineOkay);
}
