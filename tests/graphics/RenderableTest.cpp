/*
 * Checks how vertex buffers, shader data, programs and occlusion queries follow the lifetime of
 * their owners and of the GL context. The fixture tests run against a live display and tear the
 * graphics manager down and start it again, or change the sample count, to see what loses its GL
 * storage and what gets it back. Buffer bytes come from a record handed to the fill callback as
 * its cookie and are read back through GL, so both the fill count and the contents show whether a
 * rebuild took place. The plain tests at the end cover defaults, segment chains and table limits
 * without that fixture.
 */
#include "graphics/DisplayFixture.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/ProgramCache.h"
#include "graphics/Renderable.h"
#include "graphics/VertexBuffer.h"
#include "platform/PlatformGL.h"
#include "platform/PlatformWindow.h"

#include <gtest/gtest.h>
#include <string.h>
#include <utility>
#include <vector>

using namespace Kz;

namespace
{
	// What a fill callback wrote, and how often it ran.
	struct FillRecord
	{
		// The whole vector is copied into the mapped buffer, so it must not be longer than the
		// size given to Initialize. A test may change it between fills, and the next fill then
		// writes the new bytes.
		std::vector<uint8>	contents;
		int					fillCount = 0;
	};

	// Fill callback for VertexBuffer::Initialize, with a FillRecord as its cookie. The record must
	// outlive any rebuild of the buffer, because a new context runs the callback again with the
	// same pointer.
	void FillFromRecord(VertexBuffer *buffer, void *cookie)
	{
		FillRecord *record = static_cast<FillRecord *>(cookie);
		// Counted before mapping, so a call whose mapping fails still shows up in the count.
		record->fillCount++;

		void *data = buffer->MapBuffer();
		// A failed ASSERT leaves only this callback, not the test that caused it. It does keep
		// memcpy from writing through a null pointer.
		ASSERT_NE(data, nullptr);
		memcpy(data, record->contents.data(), record->contents.size());
		EXPECT_TRUE(buffer->UnmapBuffer());
	}

	// Copies the buffer's bytes back out of GL, sized by the buffer's own record of its size. The
	// buffer must have GL storage, so callers check Active() first or rely on a build that has
	// just succeeded.
	std::vector<uint8> ReadBuffer(const VertexBuffer *buffer)
	{
		std::vector<uint8> contents(buffer->GetBufferSize());
		const Render::BufferObject *object = buffer->GetBufferObject();
		// Binding goes through the engine rather than straight to GL, so that its cached binding
		// keeps matching the real one.
		Render::BindBuffer(object);
		gl::glGetBufferSubData(object->GetBufferTarget(), 0, (GLsizeiptr) contents.size(), contents.data());
		return (contents);
	}

	// Asks GL itself for a property such as size or usage, so the tests compare what the driver
	// holds and not what the VertexBuffer believes. It leaves the buffer bound to its target.
	GLint GetBufferParameter(const VertexBuffer *buffer, GLenum name)
	{
		const Render::BufferObject *object = buffer->GetBufferObject();
		Render::BindBuffer(object);
		GLint value = 0;
		gl::glGetBufferParameteriv(object->GetBufferTarget(), name, &value);
		return (value);
	}

	// The engine has no use for this entry point, so it does not load it.
	bool BufferNameExists(GLuint name)
	{
		// Looked up on each call, which keeps no pointer from an earlier context. The lookup needs
		// a current context.
		PFNGLISBUFFERPROC isBuffer = reinterpret_cast<PFNGLISBUFFERPROC>(Platform::GetGLProcAddress("glIsBuffer"));
		return (isBuffer(name) != GL_FALSE);
	}

	// The list is reached through a static accessor and spans all renderables, so tests take a
	// baseline count first and compare differences.
	int CountShaderData(void)
	{
		return (ShaderData::GetShaderDataList()->GetElementCount());
	}

	// Gives every shader type and slot of a segment a shader data.
	void FillShaderDataTable(RenderSegment *segment)
	{
		for (int32 type = 0; type < kShaderTypeCount; type++)
		{
			for (int32 slot = 0; slot < kShaderDataSlotCount; slot++)
			{
				// The pointer is not kept: the constructor enters the object in the slot it is
				// given, and the segment or an invalidation deletes it from there.
				new ShaderData(segment->GetShaderDataSlot(type, slot));
			}
		}
	}

	// Stands in for GL refusing storage: a negative size raises an error as a failed allocation does.
	struct FailingBufferData
	{
		// Static because the replacement must be a plain function with no object to reach. Only
		// one instance may be alive at a time: a second would save Call as the real function, and
		// Call would then invoke itself without end.
		static inline decltype(gl::glBufferData) real = nullptr;

		static void Call(GLenum target, GLsizeiptr, const void *data, GLenum usage)
		{
			// GL answers a negative size with GL_INVALID_VALUE and allocates nothing, so the
			// caller sees a genuine GL error after the call.
			real(target, -1, data, usage);
		}

		FailingBufferData()
		{
			real = gl::glBufferData;
			gl::glBufferData = &Call;
		}

		~FailingBufferData()
		{
			// Restoring in the destructor limits the failure to the enclosing block, even when an
			// ASSERT returns early from it.
			gl::glBufferData = real;
		}
	};

	// Adds a way to force a new GL context in the middle of a test. Objects created before the
	// change stay alive as C++ objects, which is what lets the tests watch them being rebuilt.
	class RenderableGLTest : public KzTest::DisplayFixture
	{
		protected:

			// Recreates the graphics manager in the current mode, with a new window for another sample count.
			void ChangeSampleCount(int32 samples)
			{
				// Width, height and flags are passed back unchanged, so the sample count is the
				// only thing that differs. A failed ASSERT here returns from this helper only, and
				// the calling test goes on.
				ASSERT_EQ(TheDisplayMgr->SetDisplayMode(TheDisplayMgr->GetDisplayWidth(), TheDisplayMgr->GetDisplayHeight(),
					samples, TheDisplayMgr->GetDisplayFlags()), kEngineOkay);
				// Confirms that the window really has the requested count; a mode quietly adjusted
				// by the platform would make later fill counts hard to interpret.
				ASSERT_EQ(Platform::GetMainWindowSamples(), samples);
			}
	};
}

TEST_F(RenderableGLTest, EachBufferKindHasItsTargetAndUsageAndIsFilledOnce)
{
	struct KindCase
	{
		uint32		kind;
		GLenum		target;
		// Signed, to match what glGetBufferParameteriv returns and avoid a mixed-sign comparison.
		GLint		usage;
	};

	const KindCase kKindCases[] =
	{
		{kVertexBufferAttribute, GL_ARRAY_BUFFER, GL_STATIC_DRAW},
		{kVertexBufferAttributeDynamic, GL_ARRAY_BUFFER, GL_DYNAMIC_DRAW},
		{kVertexBufferIndex, GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW}
	};

	for (const KindCase& c : kKindCases)
	{
		FillRecord record;
		record.contents = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

		// Declared inside the loop, so each kind starts with a fresh buffer that is destroyed
		// before the next one is made.
		VertexBuffer buffer(c.kind);
		EXPECT_FALSE(buffer.Active());
		// The arguments are the size in bytes, the stride, the callback and its cookie: 16 bytes
		// at a stride of 8 make two vertices.
		buffer.Initialize(16, 8, &FillFromRecord, &record);

		ASSERT_TRUE(buffer.Active()) << c.kind;
		EXPECT_EQ(record.fillCount, 1);
		EXPECT_EQ(buffer.GetVertexStride(), 8U);
		EXPECT_EQ(buffer.GetBufferObject()->GetBufferTarget(), c.target);
		EXPECT_EQ(GetBufferParameter(&buffer, GL_BUFFER_USAGE), c.usage);
		EXPECT_EQ(GetBufferParameter(&buffer, GL_BUFFER_SIZE), 16);
		EXPECT_EQ(ReadBuffer(&buffer), record.contents);
	}
}

TEST_F(RenderableGLTest, EmptyBufferMakesNoGLBufferAndIsNeverFilled)
{
	FillRecord record;
	VertexBuffer empty(kVertexBufferAttribute);
	// The stride and callback are valid here, so the zero size alone must keep the buffer from
	// being built and filled.
	empty.Initialize(0, 12, &FillFromRecord, &record);
	EXPECT_FALSE(empty.Active());

	// It stays initialised through a new context, still without storage.
	Manager<GraphicsMgr>::Delete();
	ASSERT_EQ(Manager<GraphicsMgr>::New(), kEngineOkay);
	EXPECT_FALSE(empty.Active());
	EXPECT_EQ(record.fillCount, 0);

	// A buffer initialised again without a size gives its storage up.
	record.contents.assign(8, 0x55);
	VertexBuffer buffer(kVertexBufferAttribute);
	buffer.Initialize(8, 4, &FillFromRecord, &record);
	ASSERT_TRUE(buffer.Active());
	// The name has to be saved now, because the second Initialize gives up the storage it belongs
	// to.
	GLuint name = buffer.GetBufferObject()->GetBufferName();

	buffer.Initialize(0, 4, &FillFromRecord, &record);
	EXPECT_FALSE(buffer.Active());
	// Asks GL whether the name is gone, since an inactive buffer could still have leaked it.
	EXPECT_FALSE(BufferNameExists(name));
	// The one fill belongs to the 8-byte Initialize; the call with size zero adds none.
	EXPECT_EQ(record.fillCount, 1);
}

TEST_F(RenderableGLTest, BuffersAreRebuiltAndRefilledInEveryNewContext)
{
	FillRecord vertexRecord;
	FillRecord indexRecord;
	vertexRecord.contents = {10, 20, 30, 40, 50, 60, 70, 80};
	indexRecord.contents = {0, 0, 1, 0, 2, 0};

	VertexBuffer vertexBuffer(kVertexBufferAttribute);
	VertexBuffer indexBuffer(kVertexBufferIndex);
	vertexBuffer.Initialize(8, 8, &FillFromRecord, &vertexRecord);
	// Index data has no vertex stride, so zero is passed. The six bytes stand for three 16-bit
	// indices, 0, 1 and 2, in little-endian order.
	indexBuffer.Initialize(6, 0, &FillFromRecord, &indexRecord);

	// A new sample count makes a new window and so a new context.
	vertexRecord.contents = {11, 21, 31, 41, 51, 61, 71, 81};
	// The vertex record was changed just before this call, so finding the new bytes afterwards
	// proves that the callback ran again and that no old copy was restored.
	ChangeSampleCount(4);

	ASSERT_TRUE(vertexBuffer.Active());
	ASSERT_TRUE(indexBuffer.Active());
	// One fill from Initialize and one from the rebuild.
	EXPECT_EQ(vertexRecord.fillCount, 2);
	EXPECT_EQ(indexRecord.fillCount, 2);
	EXPECT_EQ(ReadBuffer(&vertexBuffer), vertexRecord.contents);
	EXPECT_EQ(ReadBuffer(&indexBuffer), indexRecord.contents);

	ChangeSampleCount(1);
	EXPECT_EQ(vertexRecord.fillCount, 3);
	EXPECT_EQ(ReadBuffer(&vertexBuffer), vertexRecord.contents);

	// Between shut-down and start-up there is no GL storage.
	Manager<GraphicsMgr>::Delete();
	// The VertexBuffer objects outlive the manager and only lose their GL side, so they can be
	// built again at the next start-up.
	EXPECT_FALSE(vertexBuffer.Active());
	EXPECT_FALSE(indexBuffer.Active());
	ASSERT_EQ(Manager<GraphicsMgr>::New(), kEngineOkay);
	EXPECT_TRUE(vertexBuffer.Active());
	// The four fills are Initialize, the change to 4 samples, the change back to 1, and this
	// restart.
	EXPECT_EQ(vertexRecord.fillCount, 4);
}

TEST_F(RenderableGLTest, BufferInitialisedWithoutAContextIsBuiltAtStartUp)
{
	Manager<GraphicsMgr>::Delete();

	FillRecord record;
	record.contents = {7, 7, 7, 7};
	VertexBuffer buffer(kVertexBufferAttributeDynamic);
	// Without a context, Initialize can only remember its arguments. The build and the fill wait
	// until the manager starts.
	buffer.Initialize(4, 4, &FillFromRecord, &record);
	EXPECT_FALSE(buffer.Active());
	EXPECT_EQ(record.fillCount, 0);
	// Mapping a buffer that has no storage yields null, and callers have to expect that.
	EXPECT_EQ(buffer.MapBuffer(), nullptr);

	ASSERT_EQ(Manager<GraphicsMgr>::New(), kEngineOkay);
	ASSERT_TRUE(buffer.Active());
	EXPECT_EQ(record.fillCount, 1);
	EXPECT_EQ(ReadBuffer(&buffer), record.contents);
}

// Covers a buffer whose storage GL refuses: it must stay inactive and unfilled, the array binding
// must fall back to the client pointer, and a later Build must be able to succeed.
TEST_F(RenderableGLTest, RefusedStorageLeavesTheArraysInClientMemory)
{
	FillRecord record;
	record.contents.assign(12, 1);
	VertexBuffer buffer(kVertexBufferAttribute);

	const float positions[3] = {1.0F, 2.0F, 3.0F};
	Renderable renderable(kRenderTriangles, kRenderStateDepthTest);
	renderable.SetVertexBuffer(0, &buffer);
	renderable.SetVertexArray(kArrayPosition, positions, 3);
	// An offset is set beside the client pointer, so the renderable could serve the array from
	// either source. The binding picks one by whether the buffer has storage.
	renderable.SetVertexArrayOffset(kArrayPosition, 0);

	{
		// The block ends right after Initialize, which puts the real glBufferData back before the
		// later Build.
		FailingBufferData failing;
		buffer.Initialize(12, 12, &FillFromRecord, &record);
	}

	EXPECT_FALSE(buffer.Active());
	// A name of zero shows that the failed build kept no GL name.
	EXPECT_EQ(buffer.GetBufferObject()->GetBufferName(), 0U);
	EXPECT_EQ(record.fillCount, 0);
	EXPECT_EQ(buffer.MapBuffer(), nullptr);
	// Bytes 0 to 3 lie within the 12 requested, so it is the missing storage that makes this fail,
	// not the range.
	EXPECT_FALSE(buffer.UpdateBuffer(0, 4, positions));

	// The segment owns the shader data through its slot, so the test never deletes it.
	ShaderData *data = new ShaderData(renderable.GetFirstRenderSegment()->GetShaderDataSlot(kShaderAmbient, 0));
	ASSERT_TRUE(data->SetVertexArray(kArrayPosition, &renderable, kAttributePosition));
	EXPECT_EQ(data->GetArrayBinding(kAttributePosition)->vertexBuffer, nullptr);
	// Had the buffer been chosen, the address would be the offset 0, that is null, so this tells
	// the two sources apart.
	EXPECT_EQ(data->GetArrayBinding(kAttributePosition)->GetArrayAddress(), positions);

	// An error left over from earlier GL calls does not count against the next build.
	glBindTexture(0x1234, 0);
	// GL holds an error until it is read, so a build that checks for errors without clearing old
	// ones first would take the bad texture target for its own failure. Size, stride and callback
	// are still those of the failed Initialize.
	buffer.Build();
	EXPECT_TRUE(buffer.Active());
	EXPECT_EQ(record.fillCount, 1);
}

TEST_F(RenderableGLTest, DestroyedBufferLeavesNoNameInTheBindingCache)
{
	FillRecord record;
	record.contents.assign(4, 9);
	VertexBuffer *buffer = new VertexBuffer(kVertexBufferAttribute);
	buffer->Initialize(4, 4, &FillFromRecord, &record);
	GLuint name = buffer->GetBufferObject()->GetBufferName();
	// Makes this buffer the engine's current binding, so that deleting it has a cache entry to
	// clear.
	Render::BindBuffer(buffer->GetBufferObject());

	delete buffer;
	EXPECT_FALSE(BufferNameExists(name));

	// A buffer made afterwards may get the same name; binding it must still reach GL.
	VertexBuffer next(kVertexBufferAttribute);
	next.Initialize(4, 4, &FillFromRecord, &record);
	Render::BindBuffer(next.GetBufferObject());
	GLint bound = 0;
	// Reads the binding from GL. If the cache still held the deleted name and GL handed it out
	// again, the engine would skip the bind and this would show another value.
	glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
	EXPECT_EQ((GLuint) bound, next.GetBufferObject()->GetBufferName());

	// The destroyed buffer has left the list: a new context rebuilds only the live one.
	Manager<GraphicsMgr>::Delete();
	ASSERT_EQ(Manager<GraphicsMgr>::New(), kEngineOkay);
	// The fills are one for the deleted buffer, one for the next, and one for the next in the new
	// context. A deleted buffer still on the list would be touched after its memory was freed.
	EXPECT_EQ(record.fillCount, 3);
}

TEST_F(RenderableGLTest, MappingAndUpdatesStayInsideTheBuffer)
{
	VertexBuffer buffer(kVertexBufferAttributeDynamic);
	// No callback is given, so the storage starts with undefined contents and the test writes all
	// 16 bytes itself.
	buffer.Initialize(16, 4);
	ASSERT_TRUE(buffer.Active());

	uint8 *data = static_cast<uint8 *>(buffer.MapBuffer());
	ASSERT_NE(data, nullptr);
	for (int a = 0; a < 16; a++)
	{
		data[a] = (uint8) a;
	}

	// Must come before the updates and the read-back, because GL rejects both on a mapped buffer.
	EXPECT_TRUE(buffer.UnmapBuffer());

	const uint8 patch[4] = {0xA0, 0xA1, 0xA2, 0xA3};
	// 12 + 4 = 16 ends exactly at the buffer's end and is accepted; 13 + 4 = 17 on the next line
	// is one byte too far.
	EXPECT_TRUE(buffer.UpdateBuffer(12, 4, patch));
	EXPECT_FALSE(buffer.UpdateBuffer(13, 4, patch));
	// In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which is 16 and would pass a plain check of
	// offset plus size against the buffer size. The range check has to hold up against that
	// overflow.
	EXPECT_FALSE(buffer.UpdateBuffer(0xFFFFFFF0, 0x20, patch));
	EXPECT_EQ(ReadBuffer(&buffer), (std::vector<uint8>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xA0, 0xA1, 0xA2, 0xA3}));
}

TEST_F(RenderableGLTest, ArrayBindingsFollowTheRenderablesBuffersAndFields)
{
	VertexBuffer first(kVertexBufferAttribute);
	VertexBuffer second(kVertexBufferAttributeDynamic);
	// Never initialised, so it has no GL storage when it is attached further down.
	VertexBuffer unbuilt(kVertexBufferAttribute);
	first.Initialize(64, 32);
	second.Initialize(64, 16);

	const float positions[6] = {};
	const float tangents[8] = {};
	const float texcoords[4] = {};

	Renderable renderable(kRenderIndexedTriangles, kRenderStateDepthTest);
	renderable.SetVertexBuffer(0, &first);
	renderable.SetVertexBuffer(1, &second);
	// A set bit moves that array to vertex buffer 1. Position has no bit set and stays with buffer
	// 0.
	renderable.SetVertexBufferArrayMask(1 << kArrayTangent);
	renderable.SetVertexArray(kArrayPosition, positions, 3);
	renderable.SetVertexArrayOffset(kArrayPosition, 12);
	renderable.SetVertexArray(kArrayTangent, tangents, 4);
	renderable.SetVertexArrayOffset(kArrayTangent, 4);

	ShaderData *data = new ShaderData(renderable.GetFirstRenderSegment()->GetShaderDataSlot(kShaderPointLight, 1));
	// The renderable has no normal array, so the call reports failure and leaves the binding with
	// a null address.
	EXPECT_FALSE(data->SetVertexArray(kArrayNormal, &renderable, kAttributeNormal));
	EXPECT_EQ(data->GetArrayBinding(kAttributeNormal)->GetArrayAddress(), nullptr);

	ASSERT_TRUE(data->SetVertexArray(kArrayPosition, &renderable, kAttributePosition));
	ASSERT_TRUE(data->SetVertexArray(kArrayTangent, &renderable, kAttributeGeneric));
	const ArrayBinding *position = data->GetArrayBinding(kAttributePosition);
	const ArrayBinding *tangent = data->GetArrayBinding(kAttributeGeneric);
	EXPECT_EQ(position->vertexBuffer, &first);
	EXPECT_EQ(position->componentCount, 3);
	// With a buffer bound, GL reads the pointer argument as a byte offset, so the expected address
	// is the number 12 and not the client array.
	EXPECT_EQ(position->GetArrayAddress(), reinterpret_cast<const void *>(12));
	EXPECT_EQ(tangent->vertexBuffer, &second);
	EXPECT_EQ(tangent->componentCount, 4);
	EXPECT_EQ(tangent->GetArrayAddress(), reinterpret_cast<const void *>(4));

	// The owner moves its arrays between frames; the binding reads the fields anew.
	renderable.SetVertexArrayOffset(kArrayPosition, 24);
	// The binding pointer was fetched before the offset changed, and SetVertexArray was not called
	// on the shader data again.
	EXPECT_EQ(position->GetArrayAddress(), reinterpret_cast<const void *>(24));

	// Arrays of a buffer without GL storage come from client memory.
	renderable.SetVertexBuffer(0, &unbuilt);
	renderable.SetVertexArray(kArrayTexcoord0, texcoords, 2);
	ASSERT_TRUE(data->SetVertexArray(kArrayTexcoord0, &renderable, kAttributeTexcoord0));
	const ArrayBinding *texcoord = data->GetArrayBinding(kAttributeTexcoord0);
	EXPECT_EQ(texcoord->vertexBuffer, nullptr);
	EXPECT_EQ(texcoord->componentCount, 2);
	EXPECT_EQ(texcoord->GetArrayAddress(), texcoords);

	const float moved[4] = {};
	renderable.SetVertexArray(kArrayTexcoord0, moved, 2);
	// The same holds for client memory: the binding follows the renderable's pointer field, not
	// the address it had when it was set up.
	EXPECT_EQ(texcoord->GetArrayAddress(), moved);
}

// Follows the reference counts of two programs through shader data. The count is made up of the
// cache's own reference plus one for each variant that holds the program.
TEST_F(RenderableGLTest, ShaderDataReleasesItsProgramsAndClearsItsSlot)
{
	const uint32 fragmentKey[2] = {1, 'FRAG'};
	const uint32 vertexKey[2] = {1, 'VERT'};
	const char fragmentText[] = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND";
	const char vertexText[] = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND";

	strcpy(Render::programText, fragmentText);
	// New receives only a length, so the text comes from the shared Render::programText. Each
	// program must be created before the next text is copied over it.
	FragmentProgram *fragmentProgram = FragmentProgram::New(fragmentKey, (int32) strlen(fragmentText), true);
	strcpy(Render::programText, vertexText);
	VertexProgram *vertexProgram = VertexProgram::New(vertexKey, (int32) strlen(vertexText));
	ASSERT_NE(fragmentProgram, nullptr);
	ASSERT_NE(vertexProgram, nullptr);

	Renderable renderable(kRenderTriangles, 0);
	RenderSegment *segment = renderable.GetFirstRenderSegment();
	ShaderData *data = new ShaderData(segment->GetShaderDataSlot(kShaderInfiniteLight, 0));
	EXPECT_EQ(segment->GetShaderData(kShaderInfiniteLight, 0), data);

	// The data takes over the caller's references; a second compiled variant shares the programs.
	data->SetFragmentProgram(kShaderVariantLinearFog, fragmentProgram);
	data->SetVertexProgram(kShaderVariantLinearFog, vertexProgram);
	// SetFragmentProgram takes over a reference without adding one, so the second variant needs
	// its own beforehand. Otherwise two variants would release a single reference.
	fragmentProgram->AddReference();
	data->SetFragmentProgram(kShaderVariantNoFog, fragmentProgram);
	// One reference for the cache and one for each of the two fog variants.
	EXPECT_EQ(fragmentProgram->GetReferenceCount(), 3);

	// Replacing a program releases the old one.
	FragmentProgram *found = FragmentProgram::Find(fragmentKey);
	// Find added a reference, taking the count to 4, and replacing the variant's program releases
	// one, giving 3 again. Old and new are the same program here, so the release must not free it.
	data->SetFragmentProgram(kShaderVariantNoFog, found);
	EXPECT_EQ(fragmentProgram->GetReferenceCount(), 3);
	data->SetFragmentProgram(kShaderVariantNoFog, nullptr);
	EXPECT_EQ(fragmentProgram->GetReferenceCount(), 2);

	renderable.InvalidateShaderData();
	EXPECT_EQ(segment->GetShaderData(kShaderInfiniteLight, 0), nullptr);
	// Deleting the shader data released the linear fog variant's reference, and the cache's is
	// left.
	EXPECT_EQ(fragmentProgram->GetReferenceCount(), 1);
	EXPECT_EQ(vertexProgram->GetReferenceCount(), 1);

	// Only the caches hold them now, so a purge frees them.
	FragmentProgram::PurgeUnused();
	VertexProgram::PurgeUnused();
	EXPECT_EQ(FragmentProgram::Find(fragmentKey), nullptr);
	EXPECT_EQ(VertexProgram::Find(vertexKey), nullptr);
}

TEST_F(RenderableGLTest, ShutDownAndProgramOptionsDeleteAllShaderData)
{
	Renderable renderable(kRenderIndexedTriangles, kRenderStateDepthTest);
	RenderSegment *segment = renderable.GetFirstRenderSegment();
	int baseCount = CountShaderData();

	// Options that only post-processing reads keep the programs.
	new ShaderData(segment->GetShaderDataSlot(kShaderAmbient, 0));
	new ShaderData(segment->GetShaderDataSlot(kShaderSpotLight, 1));
	const char *glow = GetVariableValue("postGlowEffects");
	// Flips the current value, so the variable really changes whatever it was before.
	SetVariable("postGlowEffects", (strcmp(glow, "0") == 0) ? "1" : "0");
	EXPECT_EQ(CountShaderData(), baseCount + 2);

	const char *const kProgramOptions[] = {"renderNormalizeBumps", "renderParallaxMapping", "renderHorizonMapping", "renderTerrainBumps"};
	for (const char *option : kProgramOptions)
	{
		new ShaderData(segment->GetShaderDataSlot(kShaderAmbient, 0));
		new ShaderData(segment->GetShaderDataSlot(kShaderVelocity, 1));
		SetVariable(option, (strcmp(GetVariableValue(option), "0") == 0) ? "1" : "0");
		// Checks the slots as well as the deletion, since a pointer left behind would be used by
		// the next draw.
		EXPECT_EQ(segment->GetShaderData(kShaderAmbient, 0), nullptr) << option;
		EXPECT_EQ(segment->GetShaderData(kShaderVelocity, 1), nullptr) << option;
	}

	new ShaderData(segment->GetShaderDataSlot(kShaderShadowCaster, 0));
	Manager<GraphicsMgr>::Delete();
	EXPECT_EQ(segment->GetShaderData(kShaderShadowCaster, 0), nullptr);
	// Compared with zero and not with baseCount, because shut-down deletes the shader data of
	// every renderable, not just this one's.
	EXPECT_EQ(CountShaderData(), 0);
	ASSERT_EQ(Manager<GraphicsMgr>::New(), kEngineOkay);
}

TEST_F(RenderableGLTest, OcclusionQueryIsMadeOnceAndForgottenWithItsContext)
{
	ASSERT_TRUE(TheGraphicsMgr->FeatureAvailable(kFeatureOcclusionQuery));

	int owner = 0;
	// The query enters itself in the static list on construction, but gets no GL name until
	// Create.
	OcclusionQuery *query = new OcclusionQuery(nullptr, &owner);
	EXPECT_TRUE(OcclusionQuery::GetQueryList()->Member(query));
	EXPECT_FALSE(query->Created());
	EXPECT_EQ(query->GetVisibilityCookie(), &owner);

	ASSERT_TRUE(query->Create());
	GLuint name = query->GetQueryName();
	EXPECT_NE(name, 0U);
	// A second Create succeeds without generating a name, so callers may call it before each use
	// without leaking one.
	EXPECT_TRUE(query->Create());
	EXPECT_EQ(query->GetQueryName(), name);

	// A query name means nothing in the next context.
	Manager<GraphicsMgr>::Delete();
	EXPECT_FALSE(query->Created());
	// There is no context to create a name in, so Create fails and can be tried again after
	// start-up.
	EXPECT_FALSE(query->Create());
	ASSERT_EQ(Manager<GraphicsMgr>::New(), kEngineOkay);
	EXPECT_TRUE(query->Create());

	query->Destroy();
	EXPECT_FALSE(query->Created());
	EXPECT_EQ(query->GetQueryName(), 0U);

	delete query;
	// Deletion takes the query off the list. This also requires that no other query is alive at
	// this point.
	EXPECT_TRUE(OcclusionQuery::GetQueryList()->Empty());
}

TEST(RenderableTest, ConstructorStartsFromTheDefaults)
{
	Renderable renderable(kRenderIndexedTriangles, kRenderStateDepthTest | kRenderStateDepthWritesOff);
	EXPECT_EQ(renderable.GetRenderType(), kRenderIndexedTriangles);
	EXPECT_EQ(renderable.GetRenderState(), (uint32) (kRenderStateDepthTest | kRenderStateDepthWritesOff));
	EXPECT_EQ(renderable.GetDrawFlags(), 0U);
	EXPECT_EQ(renderable.GetRenderableFlags(), 0U);
	EXPECT_EQ(renderable.GetTransformable(), nullptr);
	EXPECT_EQ(renderable.GetPreviousTransform(), nullptr);
	EXPECT_EQ(renderable.GetSortLink(), nullptr);
	EXPECT_EQ(renderable.GetSortPosition(), nullptr);
	EXPECT_EQ(renderable.GetAmbientBlendState(), 1U);
	// The default is a shared static object compared by address, so a new renderable has an
	// environment to read and not a null pointer.
	EXPECT_EQ(renderable.GetAmbientEnvironment(), &Renderable::nullAmbientEnvironment);
	EXPECT_EQ(Renderable::nullAmbientEnvironment.ambientMode, 0);
	EXPECT_EQ(renderable.GetVertexBuffer(0), nullptr);
	EXPECT_EQ(renderable.GetVertexBuffer(1), nullptr);
	EXPECT_EQ(renderable.GetIndexBuffer(), nullptr);
	EXPECT_EQ(renderable.GetVertexBufferArrayMask(), 0U);
	for (int32 a = 0; a < kVertexArrayCount; a++)
	{
		EXPECT_EQ(renderable.GetVertexArray(a), nullptr) << a;
	}

	const Vector4D& texcoordParameter = renderable.GetTexcoordParameterTable()[0];
	EXPECT_EQ(renderable.GetRenderParameterTable(), Renderable::nullRenderParameterTable);
	EXPECT_EQ(texcoordParameter.x, 1.0F);
	EXPECT_EQ(texcoordParameter.y, 1.0F);
	EXPECT_EQ(texcoordParameter.z, 0.0F);
	EXPECT_EQ(texcoordParameter.w, 0.0F);
	EXPECT_EQ(renderable.GetOcclusionQuery(), nullptr);
	EXPECT_EQ(renderable.GetWireframeColor(), nullptr);
	EXPECT_EQ(renderable.GetShaderDataSlot(), 0);
	EXPECT_EQ(renderable.GetShaderScale(), 1.0F);

	const RenderSegment *segment = renderable.GetFirstRenderSegment();
	EXPECT_EQ(segment->GetNextRenderSegment(), nullptr);
	EXPECT_EQ(segment->GetSegmentFlags(), 0U);
	EXPECT_EQ(segment->GetAlphaTestReference(), 0.0F);
	EXPECT_EQ(segment->GetMaterialObjectPointer(), nullptr);
	EXPECT_EQ(segment->GetMaterialObject(), nullptr);
	EXPECT_EQ(segment->GetAttributeList(), nullptr);
	for (int32 type = 0; type < kShaderTypeCount; type++)
	{
		EXPECT_EQ(segment->GetShaderData(type, 0), nullptr);
		EXPECT_EQ(segment->GetShaderData(type, 1), nullptr);
	}

	// A material pointer that points at null counts as no material.
	MaterialObject *material = nullptr;
	// The segment stores the address of the owner's pointer, so there are two ways to have no
	// material: no address, or an address that holds null. GetMaterialObject returns null for
	// both.
	renderable.GetFirstRenderSegment()->SetMaterialObjectPointer(&material);
	EXPECT_EQ(segment->GetMaterialObject(), nullptr);
}

// Links three segments, fills their tables and checks that both kinds of invalidation walk the
// whole chain and not just the renderable's built-in first segment.
TEST(RenderableTest, InvalidationReachesEverySegmentOfTheChain)
{
	Renderable renderable(kRenderIndexedTriangles, 0);
	RenderSegment second;
	RenderSegment third;
	RenderSegment *first = renderable.GetFirstRenderSegment();
	first->SetNextRenderSegment(&second);
	second.SetNextRenderSegment(&third);
	second.SetPrimitiveRange(100, 40);
	EXPECT_EQ(second.GetPrimitiveStart(), 100);
	EXPECT_EQ(second.GetPrimitiveCount(), 40);

	int baseCount = CountShaderData();
	RenderSegment *segments[3] = {first, &second, &third};
	for (RenderSegment *segment : segments)
	{
		FillShaderDataTable(segment);
	}

	// 3 segments with 10 shader types and 2 slots each give 60. A new shader type changes this
	// number and the ones below.
	EXPECT_EQ(CountShaderData(), baseCount + 60);

	// The plain and gradient ambient types go, in both slots; the volume ambient and the lights stay.
	renderable.InvalidateAmbientShaderData();
	// 3 segments lose 2 types in 2 slots each, which is 12, and 60 - 12 = 48.
	EXPECT_EQ(CountShaderData(), baseCount + 48);
	for (RenderSegment *segment : segments)
	{
		for (int32 type = 0; type < kShaderTypeCount; type++)
		{
			for (int32 slot = 0; slot < kShaderDataSlotCount; slot++)
			{
				// Relies on the enumeration order: the two types that are removed come before
				// kShaderVolumeAmbient. A type inserted ahead of it would have to be removed by
				// this invalidation too.
				EXPECT_EQ(segment->GetShaderData(type, slot) != nullptr, type >= kShaderVolumeAmbient) << type << ' ' << slot;
			}
		}
	}

	renderable.InvalidateShaderData();
	EXPECT_EQ(CountShaderData(), baseCount);
	for (RenderSegment *segment : segments)
	{
		for (int32 type = 0; type < kShaderTypeCount; type++)
		{
			EXPECT_EQ(segment->GetShaderData(type, 0), nullptr);
			EXPECT_EQ(segment->GetShaderData(type, 1), nullptr);
		}
	}
}

TEST(RenderableTest, DestroyedRenderablesAndSegmentsTakeTheirShaderDataAlong)
{
	int baseCount = CountShaderData();
	// The list only links the renderable and does not own it, so deleting the renderable has to
	// unlink it.
	BorrowedList<Renderable> renderList;

	Renderable *renderable = new Renderable(kRenderQuads, 0);
	RenderSegment *chained = new RenderSegment;
	renderable->GetFirstRenderSegment()->SetNextRenderSegment(chained);
	renderList.Append(renderable);
	FillShaderDataTable(renderable->GetFirstRenderSegment());
	new ShaderData(chained->GetShaderDataSlot(kShaderVelocity, 0));
	// 10 types in 2 slots for the built-in segment, plus one on the chained segment.
	EXPECT_EQ(CountShaderData(), baseCount + 21);

	// The owner takes its segment out of the chain and deletes it; its shader data must not outlive it.
	renderable->GetFirstRenderSegment()->SetNextRenderSegment(nullptr);
	// Unlinking came first so that the renderable's chain never points at freed memory when it is
	// destroyed below.
	delete chained;
	EXPECT_EQ(CountShaderData(), baseCount + 20);

	delete renderable;
	EXPECT_EQ(CountShaderData(), baseCount);
	EXPECT_TRUE(renderList.Empty());
}

TEST(ShaderDataTest, ParameterCallbacksAreKeptOnceUpToTheTableSize)
{
	Renderable renderable(kRenderTriangles, 0);
	ShaderData *data = new ShaderData(renderable.GetFirstRenderSegment()->GetShaderDataSlot(kShaderAmbient, 0));

	// Distinct callbacks, one per index; each body differs, so none can be folded into another.
	static int callCount[kMaxParameterCallbackCount + 1];
	static const auto procs = []<int... n>(std::integer_sequence<int, n...>)
	{
		// The pack expands to one lambda for each index, and the unary plus turns each into a
		// function pointer. There is one more than the table holds, so that the last can be
		// refused.
		return (std::vector<ParameterProc *>{+[](const Renderable *, const void *) {callCount[n]++;}...});
	}(std::make_integer_sequence<int, kMaxParameterCallbackCount + 1>());

	int first = 1;
	int second = 2;
	EXPECT_EQ(data->AddParameterCallback(procs[0], &first), 1);
	// The callback is already in the table, so nothing is added: the count stays 1 and the first
	// cookie is kept, as the next line checks.
	EXPECT_EQ(data->AddParameterCallback(procs[0], &second), 1);
	EXPECT_EQ(data->GetParameterCallback(0)->parameterCookie, &first);

	for (int a = 1; a < kMaxParameterCallbackCount; a++)
	{
		EXPECT_EQ(data->AddParameterCallback(procs[a], nullptr), a + 1);
	}

	EXPECT_EQ(data->AddParameterCallback(procs[kMaxParameterCallbackCount], nullptr), -1);
	// A known callback still gets the count from a full table, so the search for a duplicate has
	// to come before the check for room.
	EXPECT_EQ(data->AddParameterCallback(procs[3], nullptr), kMaxParameterCallbackCount);
	EXPECT_EQ(data->GetParameterCallbackCount(), kMaxParameterCallbackCount);
	EXPECT_EQ(data->GetParameterCallback(kMaxParameterCallbackCount - 1)->parameterProc, procs[kMaxParameterCallbackCount - 1]);
}

TEST(ShaderDataTest, EachTextureTakesOneUnit)
{
	Renderable renderable(kRenderTriangles, 0);
	ShaderData *data = new ShaderData(renderable.GetFirstRenderSegment()->GetShaderDataSlot(kShaderAmbient, 1));

	// One texture more than there are units. The shader data identifies them by address, so the
	// array has to stay in place while it is in use.
	Render::TextureObject textures[kMaxShaderTextureCount + 1];
	EXPECT_EQ(data->AddTexture(&textures[0]), 0);
	EXPECT_EQ(data->AddTexture(&textures[1]), 1);
	// Adding the same texture again returns its existing unit and uses no new one, which is why
	// the loop below continues at unit 2.
	EXPECT_EQ(data->AddTexture(&textures[0]), 0);
	for (int32 a = 2; a < kMaxShaderTextureCount; a++)
	{
		EXPECT_EQ(data->AddTexture(&textures[a]), a);
	}

	// With the units used up, a new texture gets -1 and the count stays at the limit. Callers must
	// check for that before using the result as a unit.
	EXPECT_EQ(data->AddTexture(&textures[kMaxShaderTextureCount]), -1);
	EXPECT_EQ(data->GetTextureCount(), kMaxShaderTextureCount);
	EXPECT_EQ(data->GetTexture(4), &textures[4]);
}
