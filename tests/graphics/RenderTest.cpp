/*
 * Tests the Render layer against a live GL context: textures, framebuffers, buffers and shader
 * programs. Most binding tests follow one pattern: reset the call counters, repeat an operation,
 * and check that just the needed calls reached GL, often with a query of GL's own state to show
 * that the binding cache agrees with it. The upload tests send small images through the format
 * table and read them back. Objects are paired by hand through Construct and Destruct, and some
 * tests rely on Destruct clearing the cached bindings.
 */
#include "graphics/GLCallCounter.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Render.h"

#include <gtest/gtest.h>
#include <string.h>
#include <vector>

using namespace Kz;
using KzTest::glCalls;

namespace
{
	class RenderTest : public KzTest::CountingDisplayFixture
	{
	};

	// The value starts at 0 because GL writes nothing when it rejects the name.
	GLint GetInteger(GLenum name)
	{
		GLint value = 0;
		glGetIntegerv(name, &value);
		return (value);
	}

	// Puts the active unit back, so that the binding cache stays right.
	GLint GetTextureBinding(int32 unit, GLenum binding)
	{
		// GL answers binding queries for the active unit, so the unit has to be switched for the
		// query.
		GLint active = GetInteger(GL_ACTIVE_TEXTURE);
		gl::glActiveTexture(GL_TEXTURE0 + unit);
		GLint name = GetInteger(binding);
		gl::glActiveTexture(active);
		return (name);
	}

	// GL reports width 0 for a level that was not specified, so a result of 1 also proves that the
	// level exists.
	GLint GetLevelWidth(GLenum target, int32 level)
	{
		GLint width = 0;
		glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &width);
		return (width);
	}

	// One 4 by 4 block of each compressed form in a single colour: red 565 as colour 0, all indices 0.
	const uint8 kRedDXT1Block[8] = {0x00, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
	// The alpha half comes first: its first byte, 0x80, is the alpha of 128 that the readback
	// expects.
	const uint8 kRedDXT5Block[16] = {0x80, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

	struct UploadCase
	{
		// Index of the row in Render::textureFormatData.
		uint32				format;
		std::vector<uint8>	upload;		// 2 by 2 texels, or one 4 by 4 block
		std::vector<uint8>	expect;		// as read back in the row's pixel format and type
	};

	std::vector<uint8> Repeat(std::vector<uint8> texel, int count)
	{
		std::vector<uint8> data;
		for (int a = 0; a < count; a++)
		{
			data.insert(data.end(), texel.begin(), texel.end());
		}

		return (data);
	}

	std::vector<UploadCase> MakeUploadCases(void)
	{
		std::vector<uint8> rgba = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
		// What the RGB formats give back for the bytes above: the stored image has no alpha, so GL
		// returns 255 in its place.
		std::vector<uint8> opaque = {10, 20, 30, 255, 50, 60, 70, 255, 90, 100, 110, 255, 130, 140, 150, 255};
		std::vector<uint8> bytes = {5, 105, 205, 255};
		std::vector<uint8> pairs = {1, 2, 3, 4, 5, 6, 7, 8};
		// Little-endian 16-bit values 0x1234, 0xFFFF, 0 and 0x8000, which take in both ends of the
		// range.
		std::vector<uint8> shorts = {0x34, 0x12, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80};

		// Half floats 1.0, 0.5, 0.25 and 2.0 in every texel.
		std::vector<uint8> halves = Repeat({0x00, 0x3C, 0x00, 0x38, 0x00, 0x34, 0x00, 0x40}, 4);

		// Uploads and readbacks use the same pixel layout, so the BGRA and reversed rows expect
		// their bytes in the order they were sent, although the channels mean something else.
		return {
			{Render::kTextureFormatRGBFromRGBA, rgba, opaque},
			{Render::kTextureFormatRGBA, rgba, rgba},
			{Render::kTextureFormatRGBFromBGRA, rgba, opaque},
			{Render::kTextureFormatBGRA, rgba, rgba},
			{Render::kTextureFormatRGBFromRGBAReversed, rgba, opaque},
			{Render::kTextureFormatRGBAReversed, rgba, rgba},
			{Render::kTextureFormatLuminance, bytes, bytes},
			{Render::kTextureFormatLuminanceAlpha, pairs, pairs},
			{Render::kTextureFormatIntensity, bytes, bytes},
			{Render::kTextureFormatIntensity16, shorts, shorts},
			{Render::kTextureFormatDepth16, shorts, shorts},
			{Render::kTextureFormatDXT1, std::vector<uint8>(kRedDXT1Block, kRedDXT1Block + 8), Repeat({255, 0, 0, 255}, 16)},
			{Render::kTextureFormatDXT5, std::vector<uint8>(kRedDXT5Block, kRedDXT5Block + 16), Repeat({255, 0, 0, 128}, 16)},
			{Render::kTextureFormatTargetRGB, rgba, opaque},
			{Render::kTextureFormatTargetRGBA, rgba, rgba},
			{Render::kTextureFormatHalfFloatRGBA, halves, halves}
		};
	}

	// Records what a conversion was asked for and writes the texel index as each texel's red value.
	std::vector<int32> conversionCounts;

	// Ignores the source and writes four bytes for each unit of count. The index is cut to a byte,
	// so it would repeat after 256 texels; the largest level here has 8.
	void ConvertIndex(const void *, void *destination, int32 count)
	{
		conversionCounts.push_back(count);
		uint8 *texel = static_cast<uint8 *>(destination);
		for (int32 a = 0; a < count; a++)
		{
			texel[a * 4] = (uint8) a;
			texel[a * 4 + 1] = 0;
			texel[a * 4 + 2] = 0;
			texel[a * 4 + 3] = 255;
		}
	}
}

TEST_F(RenderTest, TextureBindsOnlyWhatTheCacheDoesNotHold)
{
	Render::TextureObject texture;
	texture.Construct(Render::kTexture2D);
	KzTest::ResetGLCallCounts();

	Render::BindTexture(0, &texture);
	Render::BindTexture(0, &texture);
	// The second bind finds the texture in the slot and stops there. No unit switch is needed
	// either, since unit 0 is already active.
	EXPECT_EQ(glCalls.bindTexture, 1);
	EXPECT_EQ(glCalls.activeTexture, 0);

	Render::BindTexture(3, &texture);
	Render::BindTexture(3, &texture);
	EXPECT_EQ(glCalls.bindTexture, 2);
	// Moving to unit 3 costs one switch and one bind, and the repeat costs nothing.
	EXPECT_EQ(glCalls.activeTexture, 1);
	EXPECT_EQ(GetTextureBinding(3, GL_TEXTURE_BINDING_2D), (GLint) texture.GetTextureName());

	// Kinds have their own slots on a unit.
	Render::TextureObject rectangle;
	rectangle.Construct(Render::kTextureRectangle);
	KzTest::ResetGLCallCounts();
	Render::BindTexture(3, &rectangle);
	Render::BindTexture(3, &texture);
	// Only the rectangle reaches GL: the 2D slot of unit 3 still holds the texture from before.
	EXPECT_EQ(glCalls.bindTexture, 1);

	// Unit 2 does not hold this texture, so unbinding it there must leave GL alone. Unit 3 does
	// hold it, and the call below binds 0.
	Render::UnbindTexture(2, &texture);
	EXPECT_EQ(glCalls.bindTexture, 1);
	Render::UnbindTexture(3, &texture);
	EXPECT_EQ(glCalls.bindTexture, 2);
	EXPECT_EQ(GetTextureBinding(3, GL_TEXTURE_BINDING_2D), 0);

	rectangle.Destruct();
	texture.Destruct();
}

TEST_F(RenderTest, DeletedTextureLeavesNoSlotBehind)
{
	Render::TextureObject texture;
	Render::TextureObject other;
	texture.Construct(Render::kTexture2D);
	other.Construct(Render::kTexture2D);
	for (int32 unit = 0; unit < 3; unit++)
	{
		Render::BindTexture(unit, &texture);
	}

	Render::BindTexture(3, &other);
	// GL drops a deleted texture from the units it was bound to, and the cache has to follow. A
	// slot that kept the old name would make a later bind of a reused name look done while GL had
	// nothing bound.
	texture.Destruct();

	// A later texture that GL gives the same name must find every one of those slots empty.
	for (int32 unit = 0; unit < 3; unit++)
	{
		EXPECT_EQ(Render::GetBoundTexture(unit, Render::kTexture2D), 0U) << unit;
	}

	// The deletion clears slots by texture, not wholesale: the other texture stays bound.
	EXPECT_EQ(Render::GetBoundTexture(3, Render::kTexture2D), other.GetTextureName());
	other.Destruct();
}

TEST_F(RenderTest, EveryUploadRowReadsBack)
{
	for (const UploadCase& c : MakeUploadCases())
	{
		const Render::TextureFormatData& format = Render::textureFormatData[c.format];
		Render::TextureObject texture;
		texture.Construct(Render::kTexture2D);

		// A null conversion means the bytes are uploaded as they stand.
		Render::TextureImageData image = {c.upload.data(), nullptr, (uint32) c.upload.size()};
		if (Render::FormatCompressed(c.format))
		{
			texture.SetCompressedImage2D(4, 4, c.format, 1, &image);
		}
		else
		{
			texture.SetImage2D(2, 2, c.format, 1, &image);
		}

		EXPECT_EQ(texture.GetTextureFormat(), c.format);
		// GetImage2D is given no length, so 16 guard bytes follow the expected data; the first of
		// them is checked below to catch a readback that is too long.
		std::vector<uint8> result(c.expect.size() + 16, 0xCD);
		Render::BindTexture(0, &texture);
		texture.GetImage2D(0, result.data());

		EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR) << "row " << c.format;
		EXPECT_EQ(std::vector<uint8>(result.begin(), result.begin() + c.expect.size()), c.expect) << "row " << c.format;
		EXPECT_EQ(result[c.expect.size()], 0xCD) << "row " << c.format;
		if (!Render::FormatCompressed(c.format))
		{
			// Checks the table's byteCount against the 2 by 2 upload: 16 bytes of RGBA are 4
			// texels of 4, and 32 bytes of half floats are 4 texels of 8.
			EXPECT_EQ(c.upload.size(), 4 * format.byteCount) << "row " << c.format;
		}

		texture.Destruct();
	}
}

TEST_F(RenderTest, DepthRowKeepsTwentyFourBits)
{
	const uint32 depth[4] = {0, 0xFFFFFFFF, 0x80000000, 0x40000000};
	Render::TextureObject texture;
	texture.Construct(Render::kTexture2D);
	Render::TextureImageData image = {depth, nullptr, 0};
	texture.SetImage2D(2, 2, Render::kTextureFormatDepth24, 1, &image);

	uint32 result[4] = {};
	Render::BindTexture(0, &texture);
	texture.GetImage2D(0, result);
	// Conversion through floating point may round the last of the 24 bits.
	for (int a = 0; a < 4; a++)
	{
		// The depth sits in the upper 24 bits, so the low byte is shifted out: 0x80000000 is
		// compared as 0x800000.
		EXPECT_NEAR((double) (result[a] >> 8), (double) (depth[a] >> 8), 1.0) << a;
	}

	texture.Destruct();
}

TEST_F(RenderTest, MipmapSizesHalveDownToOne)
{
	const uint8 texel[4] = {1, 2, 3, 4};
	// Six cube faces with three levels each need 18 entries; the other textures use the first
	// three.
	Render::TextureImageData levels[18];
	for (Render::TextureImageData& level : levels)
	{
		level = {texel, nullptr, 0};
	}

	Render::TextureObject flat;
	flat.Construct(Render::kTexture2D);
	flat.SetImage2D(1, 1, Render::kTextureFormatRGBA, 3, levels);
	for (int32 level = 0; level < 3; level++)
	{
		// Halving 1 would give 0, so each further level has to be held at 1.
		EXPECT_EQ(GetLevelWidth(GL_TEXTURE_2D, level), 1) << level;
	}

	// Cube faces never reach size 0: a 2 by 2 cube with three levels ends with 1 by 1 faces.
	std::vector<uint8> faces(2 * 2 * 4, 7);
	for (Render::TextureImageData& level : levels)
	{
		level = {faces.data(), nullptr, 0};
	}

	Render::TextureObject cube;
	cube.Construct(Render::kTextureCube);
	cube.SetImageCube(2, Render::kTextureFormatRGBA, 3, levels);
	EXPECT_EQ(GetLevelWidth(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 1), 1);
	EXPECT_EQ(GetLevelWidth(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 2), 1);
	EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);

	// A 3D chain halves its depth too; an array keeps its layers.
	std::vector<uint8> volume(4 * 4 * 2 * 4, 9);
	// Each level points at the same buffer, which is sized for level 0 and so is large enough for
	// the smaller ones.
	for (Render::TextureImageData& level : levels)
	{
		level = {volume.data(), nullptr, 0};
	}

	Render::TextureObject solid;
	solid.Construct(Render::kTexture3D);
	// The sizes go from 4 by 4 by 2 to 2 by 2 by 1 and then 1 by 1 by 1.
	solid.SetImage3D(4, 4, 2, Render::kTextureFormatRGBA, 3, levels);
	GLint depth = 0;
	glGetTexLevelParameteriv(GL_TEXTURE_3D, 1, GL_TEXTURE_DEPTH, &depth);
	EXPECT_EQ(depth, 1);

	Render::TextureObject array;
	array.Construct(Render::kTextureArray2D);
	array.SetImageArray2D(4, 4, 2, Render::kTextureFormatRGBA, 3, levels);
	glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 2, GL_TEXTURE_DEPTH, &depth);
	// At level 2 the width and height are down to 1 but both layers remain.
	EXPECT_EQ(depth, 2);
	EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);

	flat.Destruct();
	cube.Destruct();
	solid.Destruct();
	array.Destruct();
}

TEST_F(RenderTest, ConvertedLevelsGoThroughTheConversion)
{
	// The list is shared by the whole file and grows with each conversion, so it is emptied before
	// each expectation.
	conversionCounts.clear();
	const uint8 source = 0;
	Render::TextureImageData levels[3] = {{&source, &ConvertIndex, 0}, {&source, &ConvertIndex, 0}, {&source, &ConvertIndex, 0}};

	Render::TextureObject texture;
	texture.Construct(Render::kTexture2D);
	texture.SetImage2D(4, 2, Render::kTextureFormatRGBA, 3, levels);
	// One call per level with its texel count: 4 * 2 = 8, then 2 * 1 = 2, then 1 * 1 = 1.
	EXPECT_EQ(conversionCounts, std::vector<int32>({8, 2, 1}));

	uint8 result[8 * 4] = {};
	texture.GetImage2D(0, result);
	for (int32 a = 0; a < 8; a++)
	{
		EXPECT_EQ(result[a * 4], a);
	}

	// Compressed levels convert by 4 by 4 blocks.
	conversionCounts.clear();
	Render::TextureObject compressed;
	compressed.Construct(Render::kTexture2D);
	compressed.SetCompressedImage2D(8, 4, Render::kTextureFormatDXT5, 2, levels);
	// 8 by 4 is two blocks. The next level, 4 by 2, is less than a block high but still counts as
	// one, so the count rounds up.
	EXPECT_EQ(conversionCounts, std::vector<int32>({2, 1}));
	EXPECT_EQ(glGetError(), (GLenum) GL_NO_ERROR);

	texture.Destruct();
	compressed.Destruct();
}

TEST_F(RenderTest, RectangleImageTakesItsRowLength)
{
	// A 2 by 2 window into 3 texels per row; the update rewrites one texel in place.
	const uint32 image[6] = {0xFF000001, 0xFF000002, 0xDEADBEEF, 0xFF000003, 0xFF000004, 0xDEADBEEF};
	Render::TextureObject texture;
	texture.Construct(Render::kTextureRectangle);
	// The row length of 3 is in texels and makes GL step over the third texel of each row; the
	// filler value must not turn up in the readback.
	texture.SetImageRect(Render::kTextureFormatRGBA, 2, 2, 3, image);

	const uint32 update = 0xFF0000AA;
	texture.UpdateImageRect(1, 1, 1, 1, 1, &update);

	uint32 result[4] = {};
	texture.GetImage2D(0, result);
	EXPECT_EQ(result[0], 0xFF000001U);
	EXPECT_EQ(result[1], 0xFF000002U);
	EXPECT_EQ(result[2], 0xFF000003U);
	// The update went to column 1 of row 1, which is texel 1 * 2 + 1 = 3; the other three are
	// unchanged.
	EXPECT_EQ(result[3], 0xFF0000AAU);
	texture.Destruct();
}

TEST_F(RenderTest, FramebufferSlotsFollowTheirTargets)
{
	Render::FrameBufferObject first;
	Render::FrameBufferObject second;
	first.Construct();
	second.Construct();
	// Starts from a known binding, so that the first bind below is certain to count.
	Render::BindFrameBuffer(nullptr);
	KzTest::ResetGLCallCounts();

	Render::BindFrameBuffer(&first);
	Render::BindFrameBuffer(&first);
	Render::BindDrawFrameBuffer(&first);
	// Binding for both purposes fills the read and the draw slot, so the draw-only bind of the
	// same framebuffer is already satisfied.
	EXPECT_EQ(glCalls.bindFramebuffer, 1);

	Render::BindDrawFrameBuffer(&second);
	EXPECT_EQ(glCalls.bindFramebuffer, 2);
	EXPECT_EQ(GetInteger(GL_DRAW_FRAMEBUFFER_BINDING), (GLint) second.GetFrameBufferName());
	// A draw-only bind must not disturb the read binding.
	EXPECT_EQ(GetInteger(GL_READ_FRAMEBUFFER_BINDING), (GLint) first.GetFrameBufferName());

	// Reading still holds the first one, but drawing does not, so binding both goes to GL.
	Render::BindFrameBuffer(&first);
	EXPECT_EQ(glCalls.bindFramebuffer, 3);
	EXPECT_EQ(GetInteger(GL_DRAW_FRAMEBUFFER_BINDING), (GLint) first.GetFrameBufferName());

	// The first framebuffer is bound for reading and drawing when it is deleted. GL then falls
	// back to framebuffer 0, and the cache must record that: the bind of null below makes no call,
	// so the count stays at 3.
	first.Destruct();
	second.Destruct();
	Render::BindFrameBuffer(nullptr);
	EXPECT_EQ(glCalls.bindFramebuffer, 3);
}

TEST_F(RenderTest, RenderTextureAttachesOnce)
{
	Render::TextureObject texture;
	texture.Construct(Render::kTextureRectangle);
	texture.AllocateRenderTarget(Render::kTextureFormatTargetRGBA, 8, 8);
	Render::RenderBufferObject depthStencil;
	depthStencil.Construct();
	depthStencil.AllocateStorage(8, 8);

	Render::FrameBufferObject frameBuffer;
	frameBuffer.Construct();
	// Setting an attachment leaves the framebuffer bound, which the status query below depends on.
	frameBuffer.SetDepthStencilRenderBuffer(&depthStencil);
	frameBuffer.SetColorRenderTexture(&texture);
	EXPECT_EQ(gl::glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum) GL_FRAMEBUFFER_COMPLETE);

	KzTest::ResetGLCallCounts();
	frameBuffer.SetColorRenderTexture(&texture);
	EXPECT_EQ(frameBuffer.GetColorTexture(), &texture);
	frameBuffer.ResetColorRenderTexture();
	frameBuffer.ResetColorRenderTexture();
	EXPECT_EQ(frameBuffer.GetColorTexture(), nullptr);
	// The framebuffer stayed bound throughout, so attaching again and resetting twice needed no
	// further framebuffer bind.
	EXPECT_EQ(glCalls.bindFramebuffer, 0);

	GLint attached = -1;
	gl::glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &attached);
	EXPECT_EQ(attached, GL_NONE);

	// Unbound before the deletions, so that neither the framebuffer nor its attachments are in use
	// when they go.
	Render::BindFrameBuffer(nullptr);
	frameBuffer.Destruct();
	depthStencil.Destruct();
	texture.Destruct();
}

TEST_F(RenderTest, BufferObjectsFillAndUnbind)
{
	Render::BufferObject buffer;
	buffer.Construct(Render::kBufferDynamicVertex);
	// Leaves the buffer bound: the usage query below reads it through the array target, and the
	// bind after the reset makes no call.
	ASSERT_TRUE(buffer.AllocateStorage(16));
	GLint usage = 0;
	gl::glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
	EXPECT_EQ(usage, GL_DYNAMIC_DRAW);

	KzTest::ResetGLCallCounts();
	Render::BindBuffer(&buffer);
	EXPECT_EQ(glCalls.bindBuffer, 0);

	uint32 *data = static_cast<uint32 *>(buffer.MapBuffer());
	ASSERT_NE(data, nullptr);
	for (uint32 a = 0; a < 4; a++)
	{
		data[a] = a + 100;
	}

	// GL returns false from an unmap when the contents were lost while mapped, so the result
	// matters. Unmapping also leaves the array target unbound, as the next check shows.
	EXPECT_TRUE(buffer.UnmapBuffer());
	EXPECT_EQ(GetInteger(GL_ARRAY_BUFFER_BINDING), 0);

	const uint32 patch = 7;
	// Byte offset 8 is the third word, so result[2] changes from 102 to 7 while result[1] keeps
	// 101.
	buffer.UpdateBuffer(8, 4, &patch);
	EXPECT_EQ(GetInteger(GL_ARRAY_BUFFER_BINDING), 0);

	uint32 result[4] = {};
	Render::BindBuffer(&buffer);
	gl::glGetBufferSubData(GL_ARRAY_BUFFER, 0, 16, result);
	EXPECT_EQ(result[1], 101U);
	EXPECT_EQ(result[2], 7U);

	// Index buffers use their own slot.
	Render::BufferObject indices;
	indices.Construct(Render::kBufferIndex);
	KzTest::ResetGLCallCounts();
	Render::BindBuffer(&indices);
	Render::BindBuffer(&buffer);
	// The index buffer made the one call. The vertex buffer was still in its own slot from the
	// readback above.
	EXPECT_EQ(glCalls.bindBuffer, 1);
	EXPECT_EQ(GetInteger(GL_ELEMENT_ARRAY_BUFFER_BINDING), (GLint) indices.GetBufferName());

	buffer.Destruct();
	indices.Destruct();
}

namespace
{
	// Two GLSL programs that read fragment parameter 10 through differently placed uniforms.
	const char kFirstShader[] = "uniform vec4 first; uniform vec4 fogColor; void main() {gl_FragColor = fogColor + first;}";
	const char kSecondShader[] = "uniform vec4 fogColor; void main() {gl_FragColor = fogColor;}";

	// The order matters: a uniform has a location only once the program is linked, so the text is
	// set before the location is looked up and stored for parameter 10.
	void MakeGlslProgram(Render::FragmentProgramObject *program, const char *text)
	{
		program->Construct(false);
		program->SetProgramString(text, (int32) strlen(text));
		program->SetParameterLocation(10, gl::glGetUniformLocation(program->GetShaderProgram(), "fogColor"));
	}

	// Asks GL for the value the program itself holds, not the copy cached by Render.
	std::vector<float> GetUniform(const Render::FragmentProgramObject& program, int32 index)
	{
		std::vector<float> value(4);
		gl::glGetUniformfv(program.GetShaderProgram(), program.GetParameterLocation(index), value.data());
		return (value);
	}
}

TEST_F(RenderTest, GlslProgramsTakeTheFragmentParameters)
{
	ASSERT_TRUE(TheGraphicsMgr->ExtensionUsable(kExtensionShaderObjects));
	Render::FragmentProgramObject first;
	Render::FragmentProgramObject second;
	MakeGlslProgram(&first, kFirstShader);
	MakeGlslProgram(&second, kSecondShader);

	GLint linked = 0;
	gl::glGetObjectParameteriv(first.GetShaderProgram(), GL_OBJECT_LINK_STATUS_ARB, &linked);
	ASSERT_EQ(linked, 1);
	// A location of -1 would mean that the uniform is not active, and GL silently ignores values
	// sent there, so the later checks would prove nothing.
	ASSERT_GE(first.GetParameterLocation(10), 0);
	EXPECT_FALSE(first.Assembly());

	KzTest::ResetGLCallCounts();
	Render::BindFragmentProgram(&first);
	EXPECT_EQ(glCalls.useProgramObject, 1);
	// Binding also sends the cached parameters. This program has a location for parameter 10
	// alone, hence one upload.
	EXPECT_EQ(glCalls.uniform4fv, 1);

	// A parameter set while the program is in use reaches both GL's environment and the uniform.
	Render::SetFragmentProgramParameter(10, 0.25F, 0.5F, 0.75F, 1.0F);
	EXPECT_EQ(glCalls.programEnvParameter, 1);
	EXPECT_EQ(glCalls.uniform4f, 1);
	EXPECT_EQ(GetUniform(first, 10), std::vector<float>({0.25F, 0.5F, 0.75F, 1.0F}));

	// The other program gets the cached value when it is bound, and a repeated bind does nothing.
	Render::BindFragmentProgram(&second);
	Render::BindFragmentProgram(&second);
	EXPECT_EQ(glCalls.useProgramObject, 2);
	EXPECT_EQ(glCalls.uniform4fv, 2);
	EXPECT_EQ(GetUniform(second, 10), std::vector<float>({0.25F, 0.5F, 0.75F, 1.0F}));

	Render::SetFragmentProgramParameter(10, Vector4D(1.0F, 2.0F, 3.0F, 4.0F));
	Render::BindFragmentProgram(&first);
	// The parameter was changed while the second program was in use, so the first one still held
	// the old value until this bind brought it up to date.
	EXPECT_EQ(GetUniform(first, 10), std::vector<float>({1.0F, 2.0F, 3.0F, 4.0F}));
	EXPECT_EQ(Render::GetFragmentProgramParameter(10)[2], 3.0F);

	// An ARB program takes over from the GLSL one.
	Render::FragmentProgramObject assembly;
	assembly.Construct(true);
	const char text[] = "!!ARBfp1.0\nMOV result.color, program.env[10];\nEND";
	assembly.SetProgramString(text, (int32) strlen(text));
	EXPECT_EQ(GetInteger(GL_PROGRAM_ERROR_POSITION_ARB), -1);
	Render::BindFragmentProgram(&assembly);
	// A GLSL program in use overrides ARB programs in GL, so binding the ARB one has to set the
	// current program to 0 as well.
	EXPECT_EQ(GetInteger(GL_CURRENT_PROGRAM), 0);

	// Deleting the program in use stops its use, so the ARB program shows again.
	Render::BindFragmentProgram(&second);
	// GL merely marks a program for deletion while it is in use and keeps running it, so Destruct
	// has to end its use first.
	second.Destruct();
	EXPECT_EQ(GetInteger(GL_CURRENT_PROGRAM), 0);

	assembly.Destruct();
	first.Destruct();
}

TEST_F(RenderTest, VertexProgramLoadsTheSharedText)
{
	Render::VertexProgramObject vertex;
	vertex.Construct();
	const char text[] = "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND";
	// The size of the array includes the terminator; the length given to SetProgramString below
	// does not. That call takes no text because it reads the shared buffer.
	memcpy(Render::programText, text, sizeof(text));
	KzTest::ResetGLCallCounts();
	vertex.SetProgramString((int32) strlen(text));
	EXPECT_EQ(GetInteger(GL_PROGRAM_ERROR_POSITION_ARB), -1);
	Render::BindVertexProgram(&vertex);
	// One bind covers both steps: loading the text had already bound the program, so the explicit
	// bind made no call.
	EXPECT_EQ(glCalls.bindProgram, 1);
	vertex.Destruct();
}
