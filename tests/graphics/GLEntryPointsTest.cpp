/*
 * Checks that the GL functions loaded for each extension row work on the running driver. A probe
 * calls functions of one group, usually reads the effect back as state, data or a pixel, and
 * returns whether it matches. A table pairs the probes with extension rows: one test runs those
 * whose row is usable, another compares the table with a list of rows that load functions, and a
 * third looks at the pointers of unusable rows. The probes run in table order in one context, so
 * state that a later probe depends on has to be put back.
 */
#include "graphics/DisplayFixture.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "platform/PlatformGL.h"

#include <gtest/gtest.h>
#include <string.h>
#include <set>

using namespace Kz;

namespace
{
	// Marks functions that depend on the GL version instead of an extension. Real rows index
	// extensionData, so a negative value cannot clash with one and must not be used as an index.
	const int32 kVersionTwoGroup = -1;

	GLint GetInteger(GLenum name)
	{
		// A query that GL rejects leaves the variable alone, so the caller then gets 0.
		GLint value = 0;
		glGetIntegerv(name, &value);
		return (value);
	}

	// One pixel of the framebuffer bound for reading, as 0xAABBGGRR.
	uint32 ReadPixel(int32 x, int32 y)
	{
		uint32 pixel = 0;
		// GL writes the bytes in the order red, green, blue, alpha, so on a little-endian machine
		// red is the lowest byte: opaque green reads as 0xFF00FF00.
		glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
		return (pixel);
	}

	// A triangle that covers the whole viewport, drawn from client memory in the current colour.
	const GLfloat kCoverVertices[] = {-1.0F, -1.0F, 3.0F, -1.0F, -1.0F, 3.0F};
	const GLushort kCoverIndices[] = {0, 1, 2};

	void DrawCover(void)
	{
		// The corners (-1, -1), (3, -1) and (-1, 3) put the long edge on x + y = 2, which just
		// touches (1, 1), so the whole clip square lies inside. The vertex array has to be enabled
		// already.
		glVertexPointer(2, GL_FLOAT, 0, kCoverVertices);
		glDrawArrays(GL_TRIANGLES, 0, 3);
	}

	// A 16 by 16 colour render buffer in a framebuffer object, bound while the object lives.
	struct TestFramebuffer
	{
		GLuint	framebuffer = 0;
		GLuint	renderbuffer = 0;

		TestFramebuffer()
		{
			gl::glGenFramebuffers(1, &framebuffer);
			gl::glGenRenderbuffers(1, &renderbuffer);
			// Storage goes to whichever render buffer is bound. This one stays bound afterwards,
			// which lets the multisample probes replace its storage through the target alone.
			gl::glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
			gl::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 16, 16);
			gl::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
			gl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
		}

		~TestFramebuffer()
		{
			// GL_FRAMEBUFFER sets the draw and the read binding together, so both return to the
			// window even if a probe has split them.
			gl::glBindFramebuffer(GL_FRAMEBUFFER, 0);
			gl::glDeleteFramebuffers(1, &framebuffer);
			gl::glDeleteRenderbuffers(1, &renderbuffer);
		}

		// Asks about the framebuffer now bound for drawing, not the stored name, so call it only
		// while this object's framebuffer is still bound.
		bool Complete(void) const
		{
			return (gl::glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);
		}
	};

	GLhandleARB CompileShader(GLenum type, const char *source)
	{
		GLhandleARB shader = gl::glCreateShaderObject(type);
		// With no length array GL reads the source up to its terminating zero. A compile error is
		// not reported here, and the caller has to delete the returned object.
		gl::glShaderSource(shader, 1, &source, nullptr);
		gl::glCompileShader(shader);
		return (shader);
	}

	bool ProbePointParameters(void)
	{
		// The threshold starts at 1, so reading back 2.5 shows that the call arrived. 2.5 has an
		// exact float form, which makes the equality test valid.
		gl::glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, 2.5F);
		GLfloat value = 0.0F;
		glGetFloatv(GL_POINT_FADE_THRESHOLD_SIZE, &value);
		return (value == 2.5F);
	}

	bool ProbeBlendColor(void)
	{
		gl::glBlendColor(0.25F, 0.5F, 0.75F, 1.0F);
		GLfloat color[4] = {};
		glGetFloatv(GL_BLEND_COLOR, color);
		// Green alone is enough: 0.5 differs from the initial 0 and from the three other values
		// passed, so a mixed-up order would show as well.
		return (color[1] == 0.5F);
	}

	bool ProbeBlendEquation(void)
	{
		gl::glBlendEquation(GL_MAX);
		bool set = (GetInteger(GL_BLEND_EQUATION_RGB) == GL_MAX);
		// Addition is the GL default and goes back for the probes that draw later.
		gl::glBlendEquation(GL_FUNC_ADD);
		return (set);
	}

	bool ProbeDrawRangeElements(void)
	{
		// Without the clear, red left by an earlier draw could pass for the result of this one.
		glClear(GL_COLOR_BUFFER_BIT);
		glColor4ub(255, 0, 0, 255);
		glVertexPointer(2, GL_FLOAT, 0, kCoverVertices);
		// 0 and 2 are the lowest and highest index in the list, and 3 is the number of indices.
		gl::glDrawRangeElements(GL_TRIANGLES, 0, 2, 3, GL_UNSIGNED_SHORT, kCoverIndices);

		// The default blend function writes alpha 0, so only the colour is compared.
		return ((ReadPixel(100, 100) & 0x00FFFFFFU) == 0x000000FFU);
	}

	bool ProbeTexture3D(void)
	{
		const uint32 texels[8] = {};
		GLuint texture = 0;
		glGenTextures(1, &texture);
		glBindTexture(GL_TEXTURE_3D, texture);
		gl::glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 2, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
		GLint depth = 0;
		glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &depth);
		glDeleteTextures(1, &texture);
		// The depth stays 0 if GL rejects the image. The second condition tests the engine's own
		// record of the limit, so one left at 0 fails here too.
		return ((depth == 2) && (TheGraphicsMgr->GetLimits()->max3DTextureSize >= 16));
	}

	bool ProbeSampleCoverage(void)
	{
		gl::glSampleCoverage(0.5F, GL_TRUE);
		GLfloat value = 0.0F;
		glGetFloatv(GL_SAMPLE_COVERAGE_VALUE, &value);
		// The defaults are 1.0 and false, so both values have to change for the probe to pass.
		return ((value == 0.5F) && (GetInteger(GL_SAMPLE_COVERAGE_INVERT) == GL_TRUE));
	}

	bool ProbeMultitexture(void)
	{
		// The two selectors get different units, 3 and 2, so a mix-up between the functions would
		// show. Unit 0 returns afterwards because later probes bind their textures to the active
		// unit.
		gl::glActiveTexture(GL_TEXTURE3);
		gl::glClientActiveTexture(GL_TEXTURE2);
		bool set = (GetInteger(GL_ACTIVE_TEXTURE) == GL_TEXTURE3) && (GetInteger(GL_CLIENT_ACTIVE_TEXTURE) == GL_TEXTURE2);
		gl::glActiveTexture(GL_TEXTURE0);
		gl::glClientActiveTexture(GL_TEXTURE0);
		return (set);
	}

	// One DXT1 block round trip; without S3TC the generic format takes plain texels.
	bool ProbeTextureCompression(void)
	{
		const uint8 block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x55, 0xAA, 0x55, 0xAA};
		GLuint texture = 0;
		glGenTextures(1, &texture);
		glBindTexture(GL_TEXTURE_2D, texture);
		if (!TheGraphicsMgr->ExtensionUsable(kExtensionTextureCompressionS3TC))
		{
			const uint32 texels[16] = {};
			glTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
		}
		else
		{
			// A 4 by 4 image is exactly one DXT1 block, hence the size of 8 bytes.
			gl::glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 0, 8, block);
		}

		GLint compressed = 0;
		glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
		// Room for 16 texels of four bytes each, since the driver chooses the real format behind
		// GL_COMPRESSED_RGBA.
		uint8 readBack[64] = {};
		gl::glGetCompressedTexImage(GL_TEXTURE_2D, 0, readBack);
		glDeleteTextures(1, &texture);

		// Data that was uploaded compressed must come back byte for byte. In the generic case the
		// block was never uploaded, so only the compressed flag decides.
		bool same = (!TheGraphicsMgr->ExtensionUsable(kExtensionTextureCompressionS3TC)) || (memcmp(readBack, block, 8) == 0);
		return ((compressed == GL_TRUE) && (same));
	}

	bool ProbeBlendFuncSeparate(void)
	{
		gl::glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
		bool set = (GetInteger(GL_BLEND_DST_RGB) == GL_ONE_MINUS_SRC_ALPHA) && (GetInteger(GL_BLEND_SRC_ALPHA) == GL_ONE);
		// Writes the source colour unchanged and alpha 0, in line with the default that the draw
		// range probe mentions.
		gl::glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ZERO, GL_ZERO);
		return (set);
	}

	bool ProbeOcclusionQuery(void)
	{
		GLuint query = 0;
		gl::glGenQueries(1, &query);
		gl::glBeginQuery(GL_SAMPLES_PASSED, query);
		DrawCover();
		gl::glEndQuery(GL_SAMPLES_PASSED);
		GLuint samples = 0;
		// Asking for GL_QUERY_RESULT waits until the count is ready, so no polling is needed.
		gl::glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
		gl::glDeleteQueries(1, &query);
		return ((query != 0) && (samples > 0));
	}

	bool ProbeVertexBufferObject(void)
	{
		const uint32 data[4] = {1, 2, 3, 0xDEADBEEF};
		GLuint buffer = 0;
		gl::glGenBuffers(1, &buffer);
		gl::glBindBuffer(GL_ARRAY_BUFFER, buffer);
		gl::glBufferData(GL_ARRAY_BUFFER, sizeof(data), data, GL_STATIC_DRAW);
		uint32 readBack[4] = {};
		gl::glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(readBack), readBack);
		const uint32 *mapped = static_cast<const uint32 *>(gl::glMapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY));
		// The mapped memory has to be read before the unmap, which ends the pointer's validity. A
		// failed map gives null and counts as a failure.
		bool mappedSame = (mapped) && (mapped[3] == 0xDEADBEEF);
		gl::glUnmapBuffer(GL_ARRAY_BUFFER);
		// While an array buffer is bound, glVertexPointer takes its argument as an offset into
		// that buffer, so DrawCover in the timer probe would no longer read kCoverVertices.
		gl::glBindBuffer(GL_ARRAY_BUFFER, 0);
		gl::glDeleteBuffers(1, &buffer);
		return ((memcmp(readBack, data, sizeof(data)) == 0) && (mappedSame));
	}

	bool ProbeSeparateStencil(void)
	{
		gl::glStencilOpSeparate(GL_BACK, GL_KEEP, GL_INCR_WRAP, GL_KEEP);
		// Only the back face was changed, so the front face must still hold GL_KEEP; a function
		// that set both faces would fail here.
		bool set = (GetInteger(GL_STENCIL_BACK_PASS_DEPTH_FAIL) == GL_INCR_WRAP) && (GetInteger(GL_STENCIL_PASS_DEPTH_FAIL) == GL_KEEP);
		gl::glStencilOpSeparate(GL_FRONT_AND_BACK, GL_KEEP, GL_KEEP, GL_KEEP);
		return (set);
	}

	bool ProbeShaderObjects(void)
	{
		GLhandleARB shader = CompileShader(GL_FRAGMENT_SHADER_ARB, "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n");
		GLint compiled = 0;
		gl::glGetObjectParameteriv(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
		gl::glDeleteObject(shader);
		return ((shader != 0) && (compiled == GL_TRUE));
	}

	bool ProbeFramebufferObject(void)
	{
		TestFramebuffer target;
		glClearColor(0.0F, 1.0F, 0.0F, 1.0F);
		glClear(GL_COLOR_BUFFER_BIT);
		// Black goes back as the clear colour because the blit probe's first clear counts on it.
		glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
		// The result is worked out before the destructor of target runs, so the pixel still comes
		// from the render buffer and not from the window.
		return ((target.Complete()) && (ReadPixel(8, 8) == 0xFF00FF00U));
	}

	bool ProbeFramebufferBlit(void)
	{
		// The window is cleared before the framebuffer object takes over, so blue found there at
		// the end can only have come through the blit.
		glClear(GL_COLOR_BUFFER_BIT);
		TestFramebuffer source;
		glClearColor(0.0F, 0.0F, 1.0F, 1.0F);
		glClear(GL_COLOR_BUFFER_BIT);
		glClearColor(0.0F, 0.0F, 0.0F, 1.0F);
		// Moves only the draw binding to the window; the read binding stays on the source, and the
		// blit copies from read to draw. The read binding follows afterwards so that ReadPixel
		// looks at the window.
		gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
		gl::glBlitFramebuffer(0, 0, 16, 16, 0, 0, 16, 16, GL_COLOR_BUFFER_BIT, GL_NEAREST);
		gl::glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
		return (ReadPixel(4, 4) == 0xFFFF0000U);
	}

	bool ProbeFramebufferMultisample(void)
	{
		TestFramebuffer target;
		gl::glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, 16, 16);
		GLint samples = 0;
		gl::glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
		// GL may give more samples than were asked for, so 4 is a lower bound and the engine's
		// recorded limit the upper one.
		return ((samples >= 4) && (samples <= TheGraphicsMgr->GetLimits()->maxMultisampleSamples));
	}

	bool ProbeTextureArray(void)
	{
		GLuint texture = 0;
		glGenTextures(1, &texture);
		glBindTexture(GL_TEXTURE_2D_ARRAY, texture);
		gl::glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 16, 16, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
		bool complete = false;
		{
			// Layer 1, the second of two, takes the place of the render buffer at the same
			// attachment point. The inner block ends the framebuffer's life before the texture is
			// deleted.
			TestFramebuffer target;
			gl::glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture, 0, 1);
			complete = target.Complete();
		}

		glDeleteTextures(1, &texture);
		return (complete);
	}

	bool ProbeTransformFeedback(void)
	{
		GLhandleARB shader = CompileShader(GL_VERTEX_SHADER_ARB, "#version 120\nvoid main() { gl_Position = gl_Vertex; }\n");
		GLhandleARB program = gl::glCreateProgramObject();
		gl::glAttachObject(program, shader);
		const GLchar *varying = "gl_Position";
		// The choice of varyings takes effect at the next link, so it has to come before
		// glLinkProgram.
		gl::glTransformFeedbackVaryings(program, 1, &varying, GL_INTERLEAVED_ATTRIBS);
		gl::glLinkProgram(program);

		GLchar name[32] = "";
		GLsizei length = 0, size = 0;
		GLenum type = 0;
		gl::glGetTransformFeedbackVarying(program, 0, sizeof(name), &length, &size, &type, name);
		gl::glDeleteObject(program);
		gl::glDeleteObject(shader);
		return ((strcmp(name, "gl_Position") == 0) && (type == GL_FLOAT_VEC4)
			&& (TheGraphicsMgr->GetLimits()->maxFeedbackSeparateAttributes >= 4));
	}

	bool LoadsProgram(GLenum target, const char *text)
	{
		GLuint program = 0;
		gl::glGenProgramsARB(1, &program);
		gl::glBindProgramARB(target, program);
		gl::glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, (GLsizei) strlen(text), text);
		// GL sets this position to -1 when it accepts the program text and to the place of the
		// error otherwise.
		GLint errorPosition = GetInteger(GL_PROGRAM_ERROR_POSITION_ARB);
		GLint instructions = 0;
		gl::glGetProgramivARB(target, GL_PROGRAM_INSTRUCTIONS_ARB, &instructions);
		gl::glBindProgramARB(target, 0);
		gl::glDeleteProgramsARB(1, &program);
		return ((program != 0) && (errorPosition == -1) && (instructions >= 1));
	}

	bool ProbeFragmentProgram(void)
	{
		return (LoadsProgram(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n"));
	}

	bool ProbeVertexProgram(void)
	{
		// Generic attribute 0 is tied to the vertex position and has no current value to query, so
		// attribute 1 is used. Its third component starts at 0, and reading 3 proves the call.
		gl::glVertexAttrib4fARB(1, 1.0F, 2.0F, 3.0F, 4.0F);
		PFNGLGETVERTEXATTRIBFVARBPROC getAttribute = (PFNGLGETVERTEXATTRIBFVARBPROC) Platform::GetGLProcAddress("glGetVertexAttribfvARB");
		GLfloat value[4] = {};
		getAttribute(1, GL_CURRENT_VERTEX_ATTRIB_ARB, value);
		return ((value[2] == 3.0F) && (LoadsProgram(GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n")));
	}

	bool ProbeDepthBounds(void)
	{
		gl::glDepthBoundsEXT(0.25, 0.75);
		GLdouble bounds[2] = {};
		glGetDoublev(GL_DEPTH_BOUNDS_EXT, bounds);
		// The upper bound starts at 1, so 0.75 shows the change. The bounds can stay as they are,
		// since they do nothing until the depth bounds test is enabled.
		return (bounds[1] == 0.75);
	}

	bool ProbeDirectStateAccess(void)
	{
		GLuint texture = 0;
		glGenTextures(1, &texture);
		// The first bind turns the generated name into a texture object. With 0 bound after it,
		// the calls below can reach the texture only by its name, which is the point of this
		// group.
		glBindTexture(GL_TEXTURE_2D, texture);
		glBindTexture(GL_TEXTURE_2D, 0);
		gl::glTextureParameteriEXT(texture, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		GLint filter = 0;
		gl::glGetTextureParameterivEXT(texture, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
		glDeleteTextures(1, &texture);
		return (filter == GL_NEAREST);
	}

	bool ProbeTimerQuery(void)
	{
		GLuint query = 0;
		gl::glGenQueries(1, &query);
		gl::glBeginQuery(GL_TIME_ELAPSED_EXT, query);
		DrawCover();
		gl::glEndQuery(GL_TIME_ELAPSED_EXT);
		// An elapsed time of 0 could be a real result, so the marker for "nothing written" is the
		// largest value instead.
		GLuint64EXT elapsed = ~0ULL;
		gl::glGetQueryObjectui64vEXT(query, GL_QUERY_RESULT, &elapsed);
		gl::glDeleteQueries(1, &query);
		return (elapsed != ~0ULL);
	}

	bool ProbeExplicitMultisample(void)
	{
		// Sample positions lie between 0 and 1, so a starting value of -1 reveals a call that
		// wrote nothing.
		GLfloat position[2] = {-1.0F, -1.0F};
		gl::glGetMultisamplefvNV(GL_SAMPLE_POSITION_NV, 0, position);
		return ((position[0] >= 0.0F) && (position[0] <= 1.0F));
	}

	bool ProbeMultisampleCoverage(void)
	{
		TestFramebuffer target;
		// The first 4 counts coverage samples and the second colour samples. The render buffer is
		// still attached, so the completeness check judges this new storage.
		gl::glRenderbufferStorageMultisampleCoverageNV(GL_RENDERBUFFER, 4, 4, GL_RGBA8, 16, 16);
		return (target.Complete());
	}

	bool ProbeGpuProgram4(void)
	{
		gl::glProgramEnvParameterI4iNV(GL_FRAGMENT_PROGRAM_ARB, 0, 1, 2, 3, 4);
		GLint value[4] = {};
		gl::glGetProgramEnvParameterIivNV(GL_FRAGMENT_PROGRAM_ARB, 0, value);
		return (value[3] == 4);
	}

	bool ProbeParameterBuffer(void)
	{
		// Binding buffer 0 has no effect to read back. The call itself is judged by the caller's
		// glGetError check, and the return value covers only the recorded limit.
		gl::glBindBufferBaseNV(GL_VERTEX_PROGRAM_PARAMETER_BUFFER_NV, 0, 0);
		return (TheGraphicsMgr->GetLimits()->maxParameterBufferBindings > 0);
	}

	// Ties a probe to the condition for running it; the name appears in the message when the probe
	// fails.
	struct GroupProbe
	{
		int32		row;			// the extension row that loads the group, or the version-2.0 group
		const char	*name;
		bool		(*probe)(void);
	};

	// Probes run from top to bottom. A row that newly loads functions needs an entry here and one
	// in rowsWithFunctions, as the check between the two only sees rows named there. One probe may
	// serve several rows, as with the blend equation.
	const GroupProbe kGroupProbes[] =
	{
		{kVersionTwoGroup, "point parameters", &ProbePointParameters},
		{kExtensionBlendColor, "blend colour", &ProbeBlendColor},
		{kExtensionBlendMinmax, "blend equation", &ProbeBlendEquation},
		{kExtensionBlendSubtract, "blend equation", &ProbeBlendEquation},
		{kExtensionDrawRangeElements, "draw range elements", &ProbeDrawRangeElements},
		{kExtensionTexture3D, "3D textures", &ProbeTexture3D},
		{kExtensionMultisample, "sample coverage", &ProbeSampleCoverage},
		{kExtensionMultitexture, "multitexture", &ProbeMultitexture},
		{kExtensionTextureCompression, "texture compression", &ProbeTextureCompression},
		{kExtensionBlendFuncSeparate, "separate blend functions", &ProbeBlendFuncSeparate},
		{kExtensionOcclusionQuery, "queries", &ProbeOcclusionQuery},
		{kExtensionVertexBufferObject, "buffer objects", &ProbeVertexBufferObject},
		{kExtensionSeparateStencil, "separate stencil", &ProbeSeparateStencil},
		{kExtensionShaderObjects, "shader objects", &ProbeShaderObjects},
		{kExtensionFramebufferObject, "framebuffer objects", &ProbeFramebufferObject},
		{kExtensionFramebufferBlit, "framebuffer blit", &ProbeFramebufferBlit},
		{kExtensionFramebufferMultisample, "multisample render buffers", &ProbeFramebufferMultisample},
		{kExtensionTextureArray, "texture arrays", &ProbeTextureArray},
		{kExtensionTransformFeedback, "transform feedback", &ProbeTransformFeedback},
		{kExtensionFragmentProgram, "fragment programs", &ProbeFragmentProgram},
		{kExtensionVertexProgram, "vertex programs", &ProbeVertexProgram},
		{kExtensionDepthBoundsTest, "depth bounds", &ProbeDepthBounds},
		{kExtensionDirectStateAccess, "direct state access", &ProbeDirectStateAccess},
		{kExtensionTimerQuery, "timer queries", &ProbeTimerQuery},
		{kExtensionExplicitMultisample, "explicit multisample", &ProbeExplicitMultisample},
		{kExtensionFramebufferMultisampleCoverage, "coverage multisample", &ProbeMultisampleCoverage},
		{kExtensionGpuProgram4, "GPU program 4", &ProbeGpuProgram4},
		{kExtensionParameterBufferObject, "parameter buffers", &ProbeParameterBuffer}
	};

	class GLEntryPointsTest : public KzTest::DisplayFixture
	{
	};
}

TEST_F(GLEntryPointsTest, OneFunctionOfEveryUsableGroupWorks)
{
	// The probes draw with the fixed pipeline.
	glDisable(GL_VERTEX_PROGRAM_ARB);
	glDisable(GL_FRAGMENT_PROGRAM_ARB);
	glDisable(GL_SCISSOR_TEST);
	// Matches the size of the fixture's window, so the covering triangle reaches the pixels that
	// are read back.
	glViewport(0, 0, 640, 480);

	int32 probed = 0;
	for (const GroupProbe& group : kGroupProbes)
	{
		// The version group is sorted out first, so -1 never reaches ExtensionUsable. 0x200 stands
		// for version 2.0.
		bool usable = (group.row == kVersionTwoGroup) ? (TheGraphicsMgr->GetCapabilities()->glVersion >= 0x200) : TheGraphicsMgr->ExtensionUsable(group.row);
		if (!usable)
		{
			continue;
		}

		EXPECT_TRUE(group.probe()) << group.name;
		// Reading the error also clears it, so it is not blamed on the next group. Both checks let
		// the loop go on, and a single run shows every failing group.
		EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << group.name;
		probed++;
	}

	// Mesa offers far more than the required groups; a driver that offers less still probes those.
	EXPECT_GE(probed, 16);
}

TEST_F(GLEntryPointsTest, EveryRowThatLoadsFunctionsHasAProbe)
{
	const int32 rowsWithFunctions[] =
	{
		kExtensionBlendColor, kExtensionBlendMinmax, kExtensionBlendSubtract, kExtensionDrawRangeElements,
		kExtensionTexture3D, kExtensionMultisample, kExtensionMultitexture, kExtensionTextureCompression,
		kExtensionBlendFuncSeparate, kExtensionOcclusionQuery, kExtensionVertexBufferObject, kExtensionSeparateStencil,
		kExtensionShaderObjects, kExtensionFramebufferObject, kExtensionFramebufferBlit, kExtensionFramebufferMultisample,
		kExtensionTextureArray, kExtensionTransformFeedback, kExtensionFragmentProgram, kExtensionVertexProgram,
		kExtensionDepthBoundsTest, kExtensionDirectStateAccess, kExtensionTimerQuery, kExtensionExplicitMultisample,
		kExtensionFramebufferMultisampleCoverage, kExtensionGpuProgram4, kExtensionParameterBufferObject
	};

	// The set also picks up the -1 of the version group, which does no harm because only listed
	// rows are looked up.
	std::set<int32> probedRows;
	for (const GroupProbe& group : kGroupProbes)
	{
		probedRows.insert(group.row);
	}

	for (int32 row : rowsWithFunctions)
	{
		EXPECT_EQ(probedRows.count(row), 1U) << GraphicsCapabilities::extensionData[row].extensionName;
	}
}

TEST_F(GLEntryPointsTest, GroupsOfUnusableRowsKeepTheirPointers)
{
	// A driver without the depth bounds test never had its pointer loaded.
	if (!TheGraphicsMgr->ExtensionUsable(kExtensionDepthBoundsTest))
	{
		EXPECT_EQ(gl::glDepthBoundsEXT, nullptr);
	}

	// A row switched off keeps what an earlier start-up loaded: callers test the row, not the pointer.
	if (!TheGraphicsMgr->ExtensionUsable(kExtensionTimerQuery))
	{
		GTEST_SKIP() << "no timer queries";
	}

	PFNGLGETQUERYOBJECTUI64VEXTPROC loaded = gl::glGetQueryObjectui64vEXT;
	ASSERT_NE(loaded, nullptr);
	// The flag has to change before the graphics manager is created again, so that its start-up
	// sees the row switched off. The display manager and the window stay in place.
	GraphicsCapabilities::extensionData[kExtensionTimerQuery].enabledFlag = 0;
	Manager<GraphicsMgr>::Delete();
	EngineResult result = Manager<GraphicsMgr>::New();
	// The table is static and outlives the managers. The flag goes back before the assertion,
	// which leaves the test at once on failure and would otherwise keep timer queries off for
	// later tests.
	GraphicsCapabilities::extensionData[kExtensionTimerQuery].enabledFlag = 1;

	// Must hold before TheGraphicsMgr is used below.
	ASSERT_EQ(result, kEngineOkay);
	EXPECT_FALSE(TheGraphicsMgr->ExtensionUsable(kExtensionTimerQuery));
	EXPECT_EQ(gl::glGetQueryObjectui64vEXT, loaded);
}
