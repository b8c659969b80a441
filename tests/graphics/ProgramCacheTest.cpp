/*
 * Exercises program keys, the assembly of vertex program text and the caches that share compiled
 * programs. A key is an array whose first word counts the words after it. Program text passes
 * through the one shared buffer Render::programText, so it has to be written just before the
 * program is made from it. The cache tests follow reference counts: a keyed program starts with
 * one reference for the cache and one for the caller, each successful Find or Get adds another,
 * and a purge deletes what the cache alone still holds.
 */
#include "graphics/DisplayFixture.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/ProgramCache.h"

#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>

using namespace Kz;

namespace
{
	const char kArbText[] = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND";
	const char kGlslText[] = "void main() {gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);}";

	// Copies the terminator too but returns the length without it. Nothing checks the size here,
	// so the text has to fit the shared buffer.
	int32 WriteProgramText(const char *text)
	{
		int32 length = (int32) strlen(text);
		memcpy(Render::programText, text, length + 1);
		return (length);
	}

	// The caller owns one reference to the result and must release it; the cache keeps its own.
	FragmentProgram *NewArbProgram(const uint32 *key)
	{
		return (FragmentProgram::New(key, WriteProgramText(kArbText), true));
	}

	// GL sets this position to -1 when a program string loads without error, so read it before
	// another string is loaded.
	GLint GetProgramErrorPosition(void)
	{
		GLint position = 0;
		glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
		return (position);
	}
}

TEST(ProgramKeyTest, HashAndEqualityUseEveryWord)
{
	const uint32 empty[1] = {0};
	const uint32 forward[3] = {2, 1, 2};
	const uint32 backward[3] = {2, 2, 1};
	const uint32 longer[4] = {3, 1, 2, 0};

	EXPECT_EQ(ProgramKey{empty}.Hash(), 0U);

	// h = rotate-left(h + w, 5) over the words after the count.
	EXPECT_EQ(ProgramKey{forward}.Hash(), ((1U << 10) + (2U << 5)));
	// By the rule above, {1, 2} gives 1088, while {2, 1} gives (64 + 1) * 32 = 2080: the order of
	// the words matters.
	EXPECT_NE(ProgramKey{forward}.Hash(), ProgramKey{backward}.Hash());
	EXPECT_FALSE(ProgramKey{forward} == ProgramKey{backward});
	// The longer key starts with the same two words, so only the count tells them apart. Comparing
	// both ways round catches a test that stops at the end of the left key.
	EXPECT_FALSE(ProgramKey{forward} == ProgramKey{longer});
	EXPECT_FALSE(ProgramKey{longer} == ProgramKey{forward});
	EXPECT_TRUE(ProgramKey{forward} == ProgramKey{forward});

	const uint32 high[2] = {1, 0xF8000001};
	// The top five bits wrap round to 0x1F and the low bit moves up to 0x20, which together make
	// 0x3F. A plain shift would lose the 0x1F.
	EXPECT_EQ(ProgramKey{high}.Hash(), 0x3FU);
}

TEST(ProgramKeyTest, EmptySnippetListIsTheFrameAlone)
{
	// Two lines of 11 characters, newlines included, and the three of END make 25; the terminator
	// is not counted.
	EXPECT_EQ(VertexProgram::BuildProgramText(0, nullptr), 25);
	EXPECT_STREQ(Render::programText, "!!ARBvp1.0\nTEMP temp;\nEND");

	VertexSnippet first = {'MODL', "MOV result.position, vertex.position;\n"};
	VertexSnippet second = {'VCOL', "MOV result.color, vertex.color;\n"};
	const VertexSnippet *snippets[2] = {&first, &second};
	VertexProgram::BuildProgramText(2, snippets);
	EXPECT_STREQ(Render::programText, "!!ARBvp1.0\nTEMP temp;\nMOV result.position, vertex.position;\nMOV result.color, vertex.color;\nEND");

	// A text that would not fit the shared buffer is refused whole.
	std::string huge(Render::kProgramTextSize, 'x');
	// The snippet alone is as long as the buffer, so the frame around it takes the text past the
	// end.
	VertexSnippet big = {'BIG ', huge.c_str()};
	const VertexSnippet *bigList[1] = {&big};
	EXPECT_EQ(VertexProgram::BuildProgramText(1, bigList), -1);
}

class ProgramCacheTest : public KzTest::DisplayFixture
{
};

TEST_F(ProgramCacheTest, ReleasedProgramStaysUntilPurged)
{
	const uint32 key[3] = {2, 'AMBT', 7};
	EXPECT_EQ(FragmentProgram::Find(key), nullptr);

	FragmentProgram *program = NewArbProgram(key);
	ASSERT_NE(program, nullptr);
	EXPECT_EQ(GetProgramErrorPosition(), -1);
	EXPECT_TRUE(program->GetProgramObject()->Assembly());
	EXPECT_EQ(program->GetReferenceCount(), 2);

	EXPECT_EQ(FragmentProgram::Find(key), program);
	// Find took a third reference. The two releases below give back this one and the one from New.
	EXPECT_EQ(program->GetReferenceCount(), 3);
	program->Release();
	program->Release();

	// Only the cache holds it now: it survives until the purge.
	Link link(program);
	// The link holds no reference, so it does not keep the program alive; it is cleared when the
	// program is deleted, which lets the test see the purge.
	EXPECT_EQ(FragmentProgram::Find(key), program);
	program->Release();
	FragmentProgram::PurgeUnused();
	EXPECT_EQ(link.GetTarget(), nullptr);
	EXPECT_EQ(FragmentProgram::Find(key), nullptr);
}

TEST_F(ProgramCacheTest, PurgeSparesHeldProgramsAmongMany)
{
	// Enough programs that the table grows past its first buckets.
	std::vector<FragmentProgram *> held;
	std::vector<std::vector<uint32>> keys;
	for (uint32 a = 0; a < 300; a++)
	{
		keys.push_back({2, a, a * 7});
	}

	for (uint32 a = 0; a < 300; a++)
	{
		FragmentProgram *program = NewArbProgram(keys[a].data());
		ASSERT_NE(program, nullptr);
		// Keeps the caller's reference for 0, 3, 6 and so on, 100 programs in all; the others are
		// left to the cache.
		if (a % 3 == 0)
		{
			held.push_back(program);
		}
		else
		{
			program->Release();
		}
	}

	FragmentProgram::PurgeUnused();
	for (uint32 a = 0; a < 300; a++)
	{
		FragmentProgram *program = FragmentProgram::Find(keys[a].data());
		EXPECT_EQ(program != nullptr, a % 3 == 0) << a;
		if (program)
		{
			// Held programs were stored in order of their keys, so key 297 is at index 99.
			EXPECT_EQ(program, held[a / 3]);
			program->Release();
		}
	}

	for (FragmentProgram *program : held)
	{
		program->Release();
	}
}

TEST_F(ProgramCacheTest, LiteralProgramsGoAtTheNextPurge)
{
	FragmentProgram *program = FragmentProgram::New(kArbText);
	ASSERT_NE(program, nullptr);
	EXPECT_EQ(GetProgramErrorPosition(), -1);
	// The caller gets no reference of its own here and must not release the program.
	EXPECT_EQ(program->GetReferenceCount(), 1);
	EXPECT_EQ(program->GetKey().GetWordCount(), 1U);

	// Held through a link, as the fixed programs are: the purge clears it, so nothing dangles.
	Link link(program);
	FragmentProgram::PurgeUnused();
	EXPECT_EQ(link.GetTarget(), nullptr);
}

TEST_F(ProgramCacheTest, GlslProgramsCompileIntoTheCache)
{
	ASSERT_TRUE(TheGraphicsMgr->ExtensionUsable(kExtensionShaderObjects));
	const uint32 key[2] = {1, 'GLSL'};
	FragmentProgram *program = FragmentProgram::New(key, WriteProgramText(kGlslText), false);
	ASSERT_NE(program, nullptr);

	const Render::FragmentProgramObject *object = program->GetProgramObject();
	EXPECT_FALSE(object->Assembly());
	GLint linked = 0;
	gl::glGetObjectParameteriv(object->GetShaderProgram(), GL_OBJECT_LINK_STATUS_ARB, &linked);
	EXPECT_EQ(linked, 1);

	// An ARB program of the same words is another program only when its key differs.
	EXPECT_EQ(FragmentProgram::Find(key), program);
	// One release for New and one for Find, leaving the cache's reference.
	program->Release();
	program->Release();
}

TEST_F(ProgramCacheTest, VertexProgramsShareByTheirSnippetCodes)
{
	VertexSnippet position = {'NULL', "MOV result.position, vertex.position;\n"};
	VertexSnippet color = {'VCOL', "MOV result.color, vertex.color;\n"};
	const VertexSnippet *snippets[2] = {&position, &color};
	// The codes stand in the same order as the snippets they name.
	const uint32 key[3] = {2, 'NULL', 'VCOL'};

	VertexProgram *program = VertexProgram::Get(key, snippets);
	ASSERT_NE(program, nullptr);
	EXPECT_EQ(GetProgramErrorPosition(), -1);
	EXPECT_EQ(program->GetReferenceCount(), 2);

	EXPECT_EQ(VertexProgram::Get(key, snippets), program);
	EXPECT_EQ(program->GetReferenceCount(), 3);

	// The other order is another program.
	const VertexSnippet *swapped[2] = {&color, &position};
	const uint32 swappedKey[3] = {2, 'VCOL', 'NULL'};
	VertexProgram *other = VertexProgram::Get(swappedKey, swapped);
	ASSERT_NE(other, nullptr);
	EXPECT_NE(other, program);

	other->Release();
	program->Release();
	VertexProgram::PurgeUnused();
	EXPECT_EQ(VertexProgram::Find(swappedKey), nullptr);
	// The purge left this program because the first Get's reference is still out. Find raises the
	// count to 3 again, hence the two releases.
	EXPECT_EQ(VertexProgram::Find(key), program);
	program->Release();
	program->Release();
}

TEST_F(ProgramCacheTest, ShutDownDeletesEveryProgram)
{
	const uint32 key[2] = {1, 'HELD'};
	FragmentProgram *program = NewArbProgram(key);
	ASSERT_NE(program, nullptr);
	Link link(program);

	// Holders are gone by shut-down; the program goes with the cache even though it was never released.
	Manager<GraphicsMgr>::Delete();
	EXPECT_EQ(link.GetTarget(), nullptr);
	// The manager is made again so that Find can show that the new cache starts empty.
	ASSERT_EQ(Manager<GraphicsMgr>::New(), kEngineOkay);
	EXPECT_EQ(FragmentProgram::Find(key), nullptr);
}
