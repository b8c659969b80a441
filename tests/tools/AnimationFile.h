#pragma once

#include "ToolFile.h"
#include "world/Animation.h"

#include <cstring>
#include <vector>

// The files are read by the engine's own reader, which checks them and brings them into this machine's order.
namespace KzTest
{
	using KzTools::Bytes;
	using Kz::int32;
	using Kz::uint32;

	struct AnimationFile
	{
		std::vector<uint32>				words;
		const Kz::AnimationHeader		*header = nullptr;
		const Kz::AnimationTrack		*track = nullptr;
		int32							frameCount = 0;
		int32							frameInterval = 0;
		int32							nodeCount = 0;

		// The matrix's nine floats, then the position.
		const float *Entry(int frame, int node) const
		{
			return (reinterpret_cast<const float *>(track->GetTransformEntry(frame, node)));
		}
	};

	inline bool ReadAnimationFile(const Bytes& file, AnimationFile& animation)
	{
		animation.words.assign((file.size() + 3) / 4, 0);
		if (!file.empty())
		{
			memcpy(animation.words.data(), file.data(), file.size());
		}

		if (Kz::AnimationResource::ConvertAnimation(animation.words.data(), (uint32) file.size()) != Kz::kEngineOkay)
		{
			return (false);
		}

		animation.header = reinterpret_cast<const Kz::AnimationHeader *>(animation.words.data());
		animation.track = animation.header->FindLastTrack(Kz::kAnimationTrackTransform);
		if ((animation.header->trackCount != 1) || (!animation.track))
		{
			return (false);
		}

		animation.frameCount = animation.header->frameCount;
		animation.frameInterval = animation.header->frameDuration;
		animation.nodeCount = animation.track->entryCount;
		return (true);
	}
}
