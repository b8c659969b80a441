/*
 * Turns the text of an animation into a binary file of node transforms. ParseAnimationSource
 * collects the counts and one flat list of keys, to which AddMotion adds a motion's keys for every
 * frame. WriteAnimationFile then has SampleAnimation work out a pose for each node and frame, and
 * packs the poses behind a short header. The counts have to be known before the first key, because
 * keys are checked against them and motions are spread over them. Sampling and writing check
 * nothing again: their indexes and sizes rest on the parser's limits.
 */
#include "AnimationSource.h"
#include "SourceText.h"
#include "core/Packing.h"

#include <algorithm>
#include <cmath>

using namespace Kz;
using namespace KzTools;

namespace
{
	constexpr int kMaxAnimationFrames = 100000;
	constexpr int kMaxAnimationNodes = 4096;

	// Node transforms in all frames together: a file of 48 MB, far beyond any character's animation.
	constexpr int64 kMaxAnimationEntries = 1 << 20;
	constexpr float kDegrees = 0.017453292519943295F;
	constexpr float kTwoPi = 6.28318530717958647692F;

	// These values are written into keys as node indexes, so their order has to match the
	// animated-node table of the model.
	enum
	{
		kSkeletonHips,
		kSkeletonLeftLeg,
		kSkeletonRightLeg,
		kSkeletonLeftArm,
		kSkeletonRightArm,
		kSkeletonNodeCount
	};

	// The axis has to be "x", "y" or "z"; another string would leave a zero direction. The parser
	// checks this before it calls, and AddMotion passes literals.
	Quaternion AxisRotation(const std::string& axis, float degrees)
	{
		Vector3D direction((axis == "x") ? 1.0F : 0.0F, (axis == "y") ? 1.0F : 0.0F, (axis == "z") ? 1.0F : 0.0F);
		Quaternion q;
		q.SetRotationAboutAxis(degrees * kDegrees, direction);
		return (q);
	}

	// Spherical interpolation, along the shorter arc.
	Quaternion Slerp(Quaternion a, const Quaternion& b, float t)
	{
		float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
		// A quaternion and its negative are the same rotation, so flipping one end changes no pose
		// but makes the blend take the short way round.
		if (dot < 0.0F)
		{
			a = Quaternion(-a.x, -a.y, -a.z, -a.w);
			dot = -dot;
		}

		float wa = 1.0F - t;
		float wb = t;
		// Nearly equal rotations keep the linear weights: the sine of their angle is close to 0
		// and would be a poor divisor. The test also keeps a dot that rounding took above 1 away
		// from acosf.
		if (dot < 0.9995F)
		{
			float angle = acosf(dot);
			float s = sinf(angle);
			wa = sinf((1.0F - t) * angle) / s;
			wb = sinf(t * angle) / s;
		}

		Quaternion q(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb);
		return (q.Normalize());
	}

	// Keys of a cycle over the whole animation: the last frame repeats the first, so a loop joins.
	void AddMotion(AnimationSource& source, const std::string& motion, float a, float b)
	{
		int last = source.frameCount - 1;
		for (int frame = 0; frame <= last; frame++)
		{
			// With 25 frames, frame 6 is at a quarter of the cycle and frame 24 at the full turn.
			// A single frame has no span to divide by and stays at phase 0.
			float phase = (last > 0) ? kTwoPi * (float) frame / (float) last : 0.0F;
			auto key = [&](int node, float x, float y, float z, const std::string& axis, float degrees)
			{
				AnimationKey k;
				k.frame = frame;
				k.node = node;
				k.hasPosition = true;
				k.position = Point3D(x, y, z);
				k.hasRotation = true;
				k.rotation = AxisRotation(axis, degrees);
				source.keys.push_back(k);
			};

			if (motion == "walk")
			{
				// Legs swing opposite each other by the stride, the arms against the legs, and the hips rise twice a cycle.
				float swing = atanf(a * 0.5F) / kDegrees;
				// The cosine term runs from 0 to 2, so half of b scales it to a rise of 0 to b:
				// with 0.25 the hips move between 1 and 1.25.
				key(kSkeletonHips, 0.0F, 0.0F, 1.0F + b * 0.5F * (1.0F - cosf(phase * 2.0F)), "z", 0.0F);
				// The swing is the angle whose tangent is half the stride: a stride of 0.7 gives
				// about 19.3 degrees each way, and the arms below take 0.6 of it, about 11.6.
				key(kSkeletonLeftLeg, 0.0F, 0.1F, 0.0F, "y", swing * sinf(phase));
				key(kSkeletonRightLeg, 0.0F, -0.1F, 0.0F, "y", -swing * sinf(phase));
				key(kSkeletonLeftArm, 0.0F, 0.2F, 0.5F, "y", -0.6F * swing * sinf(phase));
				key(kSkeletonRightArm, 0.0F, -0.2F, 0.5F, "y", 0.6F * swing * sinf(phase));
			}
			else
			{
				// Idle: breathing and a slow sway of the given degrees.
				key(kSkeletonHips, 0.0F, 0.0F, 1.0F + 0.01F * sinf(phase * 2.0F), "x", a * sinf(phase));
				// The legs turn back by the angle the hips turn, about the same axis, so legs that
				// hang below the hips in the model stay upright.
				key(kSkeletonLeftLeg, 0.0F, 0.1F, 0.0F, "x", -a * sinf(phase));
				key(kSkeletonRightLeg, 0.0F, -0.1F, 0.0F, "x", -a * sinf(phase));
				key(kSkeletonLeftArm, 0.0F, 0.2F, 0.5F, "x", 3.0F + 2.0F * sinf(phase * 2.0F));
				key(kSkeletonRightArm, 0.0F, -0.2F, 0.5F, "x", -3.0F - 2.0F * sinf(phase * 2.0F));
			}
		}
	}
}

bool KzTools::ParseAnimationSource(const std::string& text, AnimationSource& source, std::string& error)
{
	// Nothing from an earlier parse survives. After a failure the source may hold the lines read
	// so far.
	source = AnimationSource();
	std::vector<SourceLine> lines;
	if (!SplitSourceLines(text, lines, error))
	{
		return (false);
	}

	for (const SourceLine& line : lines)
	{
		const std::vector<std::string>& words = line.words;
		int32 value = 0;
		// A count line with a malformed number does not match here; it falls through and is
		// reported by one of the checks below.
		if (((words[0] == "frames") || (words[0] == "interval") || (words[0] == "nodes")) && (words.size() == 2) && (ParseInteger(words[1], value)))
		{
			int limit = (words[0] == "frames") ? kMaxAnimationFrames : ((words[0] == "nodes") ? kMaxAnimationNodes : 60000);
			// A count that changed after a key would invalidate the range check that key has
			// passed, or the frames a motion was spread over.
			if ((value < 1) || (value > limit) || (!source.keys.empty()))
			{
				error = LineError(line.number, "'" + words[0] + "' is from 1 to " + std::to_string(limit) + ", before the keys");
				return (false);
			}

			((words[0] == "frames") ? source.frameCount : ((words[0] == "nodes") ? source.nodeCount : source.frameInterval)) = value;
			// Tested after each count, in whichever order they come: while one is still 0 the
			// product is 0 and passes. 100000 frames allow 10 nodes, but not 11.
			if ((int64) source.frameCount * source.nodeCount > kMaxAnimationEntries)
			{
				error = LineError(line.number, "frames times nodes is at most " + std::to_string(kMaxAnimationEntries));
				return (false);
			}

			continue;
		}

		if ((source.frameCount == 0) || (source.frameInterval == 0) || (source.nodeCount == 0))
		{
			error = LineError(line.number, "frames, interval and nodes come before the keys");
			return (false);
		}

		if (words[0] == "motion")
		{
			float a = 0.0F;
			float b = 0.0F;
			bool walk = ((words.size() == 4) && (words[1] == "walk") && (ParseFloat(words[2], a)) && (ParseFloat(words[3], b)));
			bool idle = ((words.size() == 3) && (words[1] == "idle") && (ParseFloat(words[2], a)));
			if (((!walk) && (!idle)) || (source.nodeCount < kSkeletonNodeCount))
			{
				error = LineError(line.number, "a motion is walk STRIDE LIFT or idle SWAY, of at least 5 nodes");
				return (false);
			}

			AddMotion(source, words[1], a, b);
			continue;
		}

		AnimationKey key;
		// The parts start after "key FRAME NODE". In "key 0 1 position 0 0 1 rotation x 30" the
		// index goes from 3 to 7 to 10, the word count, which ends the loop.
		size_t at = 3;
		bool good = ((words[0] == "key") && (words.size() >= 3) && (ParseInteger(words[1], key.frame)) && (ParseInteger(words[2], key.node)));
		good = (good) && (key.frame >= 0) && (key.frame < source.frameCount) && (key.node >= 0) && (key.node < source.nodeCount);
		while ((good) && (at < words.size()))
		{
			float v[3];
			if ((words[at] == "position") && (at + 3 < words.size()) && (ParseFloat(words[at + 1], v[0])) && (ParseFloat(words[at + 2], v[1])) && (ParseFloat(words[at + 3], v[2])))
			{
				key.hasPosition = true;
				key.position = Point3D(v[0], v[1], v[2]);
				at += 4;
			}
			else if ((words[at] == "rotation") && (at + 2 < words.size()) && ((words[at + 1] == "x") || (words[at + 1] == "y") || (words[at + 1] == "z")) && (ParseFloat(words[at + 2], v[0])))
			{
				key.hasRotation = true;
				key.rotation = AxisRotation(words[at + 1], v[0]);
				at += 3;
			}
			else
			{
				good = false;
			}
		}

		if ((!good) || ((!key.hasPosition) && (!key.hasRotation)))
		{
			error = LineError(line.number, "a key is: key FRAME NODE [position X Y Z] [rotation AXIS DEGREES], inside the frames and nodes");
			return (false);
		}

		source.keys.push_back(key);
	}

	if (source.frameCount == 0)
	{
		error = LineError(GetLastLineNumber(text), "the animation has no frames");
		return (false);
	}

	return (true);
}

void KzTools::SampleAnimation(const AnimationSource& source, std::vector<Transform4D>& poses)
{
	poses.assign((size_t) source.frameCount * (size_t) source.nodeCount, Transform4D());
	for (int node = 0; node < source.nodeCount; node++)
	{
		// The node's keys of each part, by frame; a later key of the same frame wins.
		std::vector<const AnimationKey *> positions;
		// The parts are kept apart because a key may hold just one: a key with only a rotation
		// must not interrupt the interpolation of positions.
		std::vector<const AnimationKey *> rotations;
		for (const AnimationKey& key : source.keys)
		{
			if (key.node == node)
			{
				(key.hasPosition) ? positions.push_back(&key) : (void) 0;
				(key.hasRotation) ? rotations.push_back(&key) : (void) 0;
			}
		}

		auto byFrame = [](const AnimationKey *a, const AnimationKey *b) { return (a->frame < b->frame); };
		// The search below needs ascending frames. Being stable, the sort leaves keys of one frame
		// in source order.
		std::stable_sort(positions.begin(), positions.end(), byFrame);
		std::stable_sort(rotations.begin(), rotations.end(), byFrame);
		for (int frame = 0; frame < source.frameCount; frame++)
		{
			// The keys on each side of the frame.
			auto around = [frame](const std::vector<const AnimationKey *>& keys, const AnimationKey **before, const AnimationKey **after)
			{
				*before = nullptr;
				*after = nullptr;
				for (const AnimationKey *key : keys)
				{
					if (key->frame <= frame)
					{
						*before = key;
					}
					else if (!*after)
					{
						*after = key;
					}
				}
			};

			const AnimationKey *before;
			const AnimationKey *after;
			Point3D position(0.0F, 0.0F, 0.0F);
			around(positions, &before, &after);
			if ((before) && (after))
			{
				// The divisor is at least 1, as the first key is at or before this frame and the
				// second after it. Between keys at 0 and 10, frame 4 gives 0.4.
				float t = (float) (frame - before->frame) / (float) (after->frame - before->frame);
				position = before->position + (after->position - before->position) * t;
			}
			else if ((before) || (after))
			{
				position = ((before) ? before : after)->position;
			}

			Quaternion rotation(0.0F, 0.0F, 0.0F, 1.0F);
			around(rotations, &before, &after);
			if ((before) && (after))
			{
				rotation = Slerp(before->rotation, after->rotation, (float) (frame - before->frame) / (float) (after->frame - before->frame));
			}
			else if ((before) || (after))
			{
				rotation = ((before) ? before : after)->rotation;
			}

			poses[(size_t) frame * (size_t) source.nodeCount + (size_t) node] = Transform4D(rotation.GetRotationMatrix(), position);
		}
	}
}

Bytes KzTools::WriteAnimationFile(const AnimationSource& source)
{
	std::vector<Transform4D> poses;
	SampleAnimation(source, poses);

	uint32 trackOffset = (kAnimationHeaderWords + 1) * 4;
	// The 8 bytes are the track's kind and node count. 25 frames of 5 nodes take 20 + 8 + 125 * 48
	// = 6028 bytes; the parser's limit on entries keeps the sum well inside 32 bits.
	uint32 size = trackOffset + 8 + (uint32) poses.size() * kAnimationTransformEntrySize;
	Bytes file(size);
	Packer packer(file.data(), size);
	packer << kPackNativeOrder << (int32) 1 << (int32) source.frameCount << (int32) source.frameInterval << trackOffset;
	packer << (int32) 0 << (int32) source.nodeCount;
	for (const Transform4D& pose : poses)
	{
		// The matrix in its storage order, then the position.
		Matrix3D m = pose.GetMatrix3D();
		const float *storage = m.GetFloats();
		// Nine floats here and three for the position make the 48 bytes of
		// kAnimationTransformEntrySize; the buffer is sized by that constant, so both have to
		// change together.
		for (int a = 0; a < 9; a++)
		{
			packer << storage[a];
		}

		const Point3D& p = pose.GetTranslation();
		packer << p.x << p.y << p.z;
	}

	return (file);
}
