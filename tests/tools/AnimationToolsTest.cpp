/*
 * Turns short animation source texts into file bytes and reads them back with the bounded test
 * reader, so the parser and the writer are judged by the floats they store. Build does this round
 * trip for the playback tests, while the refusal test calls the parser and the reader directly on
 * bad sources and cut files. The tests share no state.
 */
#include "AnimationFile.h"
#include "AnimationSource.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace Kz;
using namespace KzTools;

namespace
{
	using KzTest::AnimationFile;
	using KzTest::ReadAnimationFile;

	// A failure here is recorded but does not stop the caller, who may then hold an animation
	// without entries. Entry does not check its indices, so a test asserts the counts before it
	// reads a frame.
	AnimationFile Build(const char *source)
	{
		AnimationSource parsed;
		std::string error;
		EXPECT_TRUE(ParseAnimationSource(source, parsed, error)) << error;
		AnimationFile animation;
		EXPECT_TRUE(ReadAnimationFile(WriteAnimationFile(parsed), animation));
		return (animation);
	}
}

TEST(AnimationToolsTest, KeysPlayBackAndInterpolateBetween)
{
	AnimationFile animation = Build(
		"frames 5\ninterval 40\nnodes 2\n"
		"key 0 0 position 0 0 0 rotation z 0\n"
		"key 4 0 position 4 0 2 rotation z 90\n"
		"key 2 1 position 1 1 1\n");
	ASSERT_EQ(animation.frameCount, 5);
	EXPECT_EQ(animation.frameInterval, 40);
	ASSERT_EQ(animation.nodeCount, 2);

	// Matrix storage is column by column: column 0 is the rotated x axis.
	struct Expected
	{
		int		frame;
		float	angle;
		float	position[3];
	};

	// Frame 3 is three quarters of the way from the key at 0 to the key at 4: 90 * 0.75 = 67.5
	// degrees, and (4, 0, 2) * 0.75 = (3, 0, 1.5).
	const Expected cases[] = {{0, 0.0F, {0.0F, 0.0F, 0.0F}}, {2, 45.0F, {2.0F, 0.0F, 1.0F}}, {3, 67.5F, {3.0F, 0.0F, 1.5F}}, {4, 90.0F, {4.0F, 0.0F, 2.0F}}};
	for (const Expected& c : cases)
	{
		const float *entry = animation.Entry(c.frame, 0);
		float r = c.angle * 0.017453292519943295F;
		EXPECT_NEAR(entry[0], cosf(r), 1e-5F) << c.frame;
		EXPECT_NEAR(entry[1], sinf(r), 1e-5F) << c.frame;
		EXPECT_NEAR(entry[3], -sinf(r), 1e-5F) << c.frame;
		EXPECT_NEAR(entry[8], 1.0F, 1e-5F) << c.frame;
		for (int a = 0; a < 3; a++)
		{
			EXPECT_NEAR(entry[9 + a], c.position[a], 1e-5F) << c.frame;
		}
	}

	// One key holds for the whole animation, and a node without rotation keys keeps the identity.
	for (int frame = 0; frame < 5; frame++)
	{
		const float *entry = animation.Entry(frame, 1);
		EXPECT_EQ(entry[0], 1.0F);
		EXPECT_EQ(entry[4], 1.0F);
		EXPECT_EQ(entry[9], 1.0F);
		EXPECT_EQ(entry[11], 1.0F);
	}
}

TEST(AnimationToolsTest, WalkCycleLoopsAndMovesItsLimbs)
{
	AnimationFile animation = Build("frames 33\ninterval 30\nnodes 5\nmotion walk 0.7 0.05\n");
	ASSERT_EQ(animation.nodeCount, 5);

	// The last frame repeats the first, so the cycle joins; the legs swing opposite each other.
	for (int node = 0; node < 5; node++)
	{
		for (int a = 0; a < 12; a++)
		{
			EXPECT_NEAR(animation.Entry(32, node)[a], animation.Entry(0, node)[a], 1e-5F) << node;
		}
	}

	// Frames 0 to 32 make 32 steps, so frame 8 is a quarter of the way through the cycle.
	const float *left = animation.Entry(8, 1);
	const float *right = animation.Entry(8, 2);
	// Without this bound, two legs that never move would pass the mirror check below.
	EXPECT_GT(std::fabs(left[2]), 0.2F);
	EXPECT_NEAR(left[2], -right[2], 1e-5F);
	EXPECT_GT(animation.Entry(8, 0)[11], animation.Entry(0, 0)[11]);
}

TEST(AnimationToolsTest, BadSourcesAndFilesAreRefused)
{
	struct BadCase
	{
		const char		*source;
		const char		*line;			// the refusal begins with the line it is about
	};

	// Frames and nodes count from 0, so key frame 2 of 2 and node 1 of 1 are just past the end.
	// The last case asks for 100000 * 4096 = 409600000, far over the limit.
	const BadCase cases[] = {
		{"", "line 1: "},
		{"frames 0\ninterval 40\nnodes 1\n", "line 1: "},
		{"key 0 0 position 0 0 0\n", "line 1: "},
		{"frames 2\ninterval 40\nnodes 1\nkey 2 0 position 0 0 0\n", "line 4: "},
		{"frames 2\ninterval 40\nnodes 1\nkey 0 1 position 0 0 0\n", "line 4: "},
		{"frames 2\ninterval 40\nnodes 1\nkey 0 0 rotation w 5\n", "line 4: "},
		{"frames 2\ninterval 40\nnodes 1\nkey 0 0\n", "line 4: "},
		{"frames 2\ninterval 40\nnodes 4\nmotion walk 1 1\n", "line 4: "},
		{"frames 2\ninterval 40\nnodes 5\nmotion run 1\n", "line 4: "},
		{"interval 40\nnodes 2\n# no frames\n", "line 3: the animation has no frames"},
		{"frames 100000\ninterval 1\nnodes 4096\n", "line 3: frames times nodes is at most 1048576"},
	};

	for (const BadCase& c : cases)
	{
		AnimationSource animation;
		std::string error;
		EXPECT_FALSE(ParseAnimationSource(c.source, animation, error)) << c.source;
		// With position 0, rfind matches only at the start of the message.
		EXPECT_EQ(error.rfind(c.line, 0), 0U) << c.source << " gave " << error;
	}

	// A file cut anywhere is refused by the reader, never read past its end.
	AnimationSource source;
	std::string error;
	ASSERT_TRUE(ParseAnimationSource("frames 3\ninterval 40\nnodes 2\nkey 1 1 position 1 2 3\n", source, error));
	Bytes file = WriteAnimationFile(source);
	// Steps of 7 cut inside four-byte words as well as between them, and the loop stops short of
	// the whole file.
	for (size_t size = 0; size < file.size(); size += 7)
	{
		AnimationFile animation;
		EXPECT_FALSE(ReadAnimationFile(Bytes(file.begin(), file.begin() + (long) size), animation)) << size;
	}
}
