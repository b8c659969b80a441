#pragma once

#include "ToolFile.h"
#include "core/Matrix.h"
#include "core/Quaternion.h"

#include <string>
#include <vector>

// Animations ("anm"): per-node transforms sampled at a fixed frame interval, from keyframes of a readable
// source (".anim") or from procedural motions of a simple skeleton.
//
//     frames 25               frames in the file (at least 1)
//     interval 40             milliseconds a frame
//     nodes 5                 entries a frame: the model's animated-node table, in its order
//     key 0 1 position 0 0 1 rotation x 30     a key of node 1 at frame 0; either part may be left out
//     motion walk 0.7 0.25    a procedural cycle over all frames (walk STRIDE LIFT, idle SWAY) of the
//                             skeleton: 0 hips, 1 left leg, 2 right leg, 3 left arm, 4 right arm
//
// Between two keys of a node, positions are interpolated linearly and rotations spherically; before the
// first key and after the last a node holds its nearest key; a node without keys stays at the identity.
// The file holds one transform track (kind 0): a rotation matrix and a position per node and frame.
namespace KzTools
{
	struct AnimationKey
	{
		int				frame = 0;
		int				node = 0;
		bool			hasPosition = false;
		Kz::Point3D		position = Kz::Point3D(0.0F, 0.0F, 0.0F);
		bool			hasRotation = false;
		Kz::Quaternion	rotation = Kz::Quaternion(0.0F, 0.0F, 0.0F, 1.0F);
	};

	struct AnimationSource
	{
		int							frameCount = 0;
		int							frameInterval = 0;
		int							nodeCount = 0;
		std::vector<AnimationKey>	keys;
	};

	// Track offsets start after the header's four words.
	constexpr Kz::uint32 kAnimationHeaderWords = 4;
	constexpr Kz::uint32 kAnimationTransformEntrySize = 48;

	bool ParseAnimationSource(const std::string& text, AnimationSource& source, std::string& error);

	// The pose of every node at every frame: frame-major, nodeCount entries a frame.
	void SampleAnimation(const AnimationSource& source, std::vector<Kz::Transform4D>& poses);

	// The file, in this machine's byte order.
	Bytes WriteAnimationFile(const AnimationSource& source);
}
