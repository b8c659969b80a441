#pragma once

#include "ToolFile.h"

#include <cstring>
#include <vector>

// The engine has no animation reader yet: the tests read the files with a bounded reader of their own that
// follows the stored layout (header, track offsets, kind-0 track of matrices and positions).
namespace KzTest
{
	using KzTools::Bytes;
	using Kz::int32;

	struct AnimationFile
	{
		int32					frameCount = 0;
		int32					frameInterval = 0;
		int32					nodeCount = 0;
		std::vector<float>		entries;			// 12 floats a node and frame

		const float *Entry(int frame, int node) const
		{
			return (&entries[((size_t) frame * (size_t) nodeCount + (size_t) node) * 12]);
		}
	};

	inline bool ReadAnimationFile(const Bytes& file, AnimationFile& animation)
	{
		auto word = [&file](size_t offset, int32& value)
		{
			if (offset + 4 > file.size())
			{
				return (false);
			}

			memcpy(&value, &file[offset], 4);
			return (true);
		};

		int32 marker = 0;
		int32 trackCount = 0;
		int32 offset = 0;
		int32 kind = -1;
		if ((!word(0, marker)) || (marker != 1) || (!word(4, trackCount)) || (trackCount != 1) || (!word(8, animation.frameCount)) || (!word(12, animation.frameInterval)) || (!word(16, offset)))
		{
			return (false);
		}

		if ((offset < 20) || (!word((size_t) offset, kind)) || (kind != 0) || (!word((size_t) offset + 4, animation.nodeCount)) || (animation.frameCount < 1) || (animation.nodeCount < 0))
		{
			return (false);
		}

		size_t count = (size_t) animation.frameCount * (size_t) animation.nodeCount * 12;
		if ((size_t) offset + 8 + count * 4 != file.size())
		{
			return (false);
		}

		animation.entries.resize(count);
		memcpy(animation.entries.data(), &file[(size_t) offset + 8], count * 4);
		return (true);
	}

}
