/*
 * A thin layer over OpenGL that remembers what it has bound and skips calls that would change
 * nothing. The bind functions compare a GL name with its slot in one shared record, and the object
 * classes go through the same record when they upload, attach or delete. InitializeCache has to
 * run when the context is fresh, because the record then claims that nothing is bound. Code that
 * binds objects around this layer leaves the record stale, and a later bind may then be skipped
 * wrongly. Objects have no constructor work of their own here: Construct makes the GL names and
 * Destruct gives them back.
 */
#include "graphics/Render.h"
#include "core/Heap.h"
#include "core/Vector.h"
#include "graphics/GLEntryPoints.h"

#include <type_traits>

// The header stands in 32-bit integers for these.
static_assert((std::is_same_v<GLuint, Kz::uint32>) && (std::is_same_v<GLenum, Kz::uint32>) && (std::is_same_v<GLhandleARB, Kz::uint32>) && (std::is_same_v<GLint, Kz::int32>));

using namespace Kz;
using namespace Kz::Render;

namespace Kz
{
	namespace Render
	{
		// Indexed by texture format, so the rows must keep the order of the format constants. A
		// row gives GL's internal format, the layout and type of the source pixels, and the bytes
		// per texel, or per 4 by 4 block for the two S3TC rows. A GL_RGB8 row still reads four
		// bytes per pixel; GL drops the alpha.
		const TextureFormatData textureFormatData[kTextureFormatCount] =
		{
			{GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
			{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
			{GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 4},
			{GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4},
			{GL_RGB8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, 4},
			{GL_RGBA8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, 4},
			{GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1},
			{GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2},
			{GL_INTENSITY8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1},
			{GL_INTENSITY16, GL_LUMINANCE, GL_UNSIGNED_SHORT, 2},
			{GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2},
			{GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4},
			{GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_RGBA, GL_UNSIGNED_BYTE, 8},
			{GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE, 16},
			{GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
			{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
			{GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8}
		};

		// Holds one program text at a time. The next text built here overwrites it, so it must
		// reach the driver before that.
		char programText[kProgramTextSize];
	}
}

namespace
{
	// Indexed by texture kind. The same index picks the slot within a unit in the binding record.
	const GLenum kTextureTargets[kTextureKindCount] =
	{
		GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_RECTANGLE, GL_TEXTURE_2D_ARRAY
	};

	// What GL has bound, as far as this layer bound it. Slots hold GL names, so a deleted object clears
	// its slots and a new object that gets the same name is bound again.
	struct BindingCache
	{
		// Counted from zero, without GL_TEXTURE0 added.
		int32							activeTextureUnit;
		// One slot per unit and kind, because GL keeps a separate binding for each target of a
		// unit. The index is unit * kTextureKindCount + kind: with five kinds, kind 3 on unit 2 is
		// slot 13.
		GLuint							textureName[kTextureUnitCount * kTextureKindCount];
		GLuint							drawFrameBuffer;
		GLuint							readFrameBuffer;
		GLuint							arrayBuffer;
		GLuint							elementBuffer;
		GLuint							vertexProgram;
		GLuint							fragmentProgram;
		// A pointer instead of a name, because setting a parameter needs the uniform locations of
		// the program in use.
		const FragmentProgramObject		*glslProgram;
		// A copy of the parameters last set, kept for GLSL programs that come into use later and
		// for reading back.
		float							fragmentParameter[kFragmentParameterCount][4];
	};

	BindingCache bindingCache;

	// The driver's words on the last refused program.
	constexpr int32 kProgramErrorSize = 1024;
	char programError[kProgramErrorSize];

	// Copies the text, since the driver owns the string it returned. At most 1023 characters are
	// kept, and a null text leaves an empty message.
	void KeepProgramError(const char *text)
	{
		int32 length = 0;
		if (text)
		{
			while ((length < kProgramErrorSize - 1) && (text[length] != 0))
			{
				programError[length] = text[length];
				length++;
			}
		}

		programError[length] = 0;
	}

	// An assembly program is refused when the driver points at an error position; the errors the refusal
	// raised are drained, so that they are not taken for someone else's.
	bool AssemblyProgramValid(void)
	{
		// GL reports -1 when the last program string was accepted, so this must be asked right
		// after loading a program, before another one is loaded.
		GLint position = -1;
		glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
		if (position == -1)
		{
			return (true);
		}

		KeepProgramError(reinterpret_cast<const char *>(glGetString(GL_PROGRAM_ERROR_STRING_ARB)));
		for (int32 a = 0; (a < 32) && (glGetError() != GL_NO_ERROR); a++)
		{
		}

		return (false);
	}

	bool ShaderObjectValid(GLhandleARB object, GLenum status)
	{
		// Starting from 0 makes a query that writes nothing count as a refusal.
		GLint valid = 0;
		gl::glGetObjectParameteriv(object, status, &valid);
		if (valid)
		{
			return (true);
		}

		GLsizei length = 0;
		gl::glGetInfoLog(object, kProgramErrorSize, &length, programError);
		// The index is held to the last byte of the buffer, so the terminator stays inside it
		// whatever length the driver reports.
		programError[(length < kProgramErrorSize) ? length : kProgramErrorSize - 1] = 0;
		return (false);
	}

	void SelectTextureUnit(int32 unit)
	{
		if (unit != bindingCache.activeTextureUnit)
		{
			bindingCache.activeTextureUnit = unit;
			gl::glActiveTexture(GL_TEXTURE0 + unit);
		}
	}

	// Returns a reference so that callers can compare and overwrite the slot in place. Any target
	// other than the index one falls to the array slot, which suits the two targets that
	// BufferObject::Construct hands out.
	GLuint& GetBufferSlot(GLenum target)
	{
		return ((target == GL_ELEMENT_ARRAY_BUFFER) ? bindingCache.elementBuffer : bindingCache.arrayBuffer);
	}

	// Mipmap sizes round down and stop at 1: 5 becomes 2, then 1, then stays 1. A long thin image
	// therefore keeps a valid size in its short direction.
	int32 Halve(int32 size)
	{
		return ((size > 1) ? size >> 1 : 1);
	}

	// Texels of a level, or 4 by 4 blocks of a compressed one, times the depth or layer count.
	uint32 GetLevelUnitCount(bool compressed, int32 width, int32 height, int32 depth)
	{
		if (compressed)
		{
			// Partly filled blocks count as whole ones: 5 by 5 texels need 2 by 2 blocks, which is
			// 32 bytes at 8 bytes a block.
			return ((uint32) ((width + 3) >> 2) * (uint32) ((height + 3) >> 2) * (uint32) depth);
		}

		return ((uint32) width * (uint32) height * (uint32) depth);
	}

	// Uploads a mipmap chain through upload(face, level, width, height, depth, image, byteSize). Converted
	// levels share one scratch block, sized for the first converted level: later levels are never larger.
	template <class UploadProc> void UploadChain(int32 width, int32 height, int32 depth, bool halveDepth, int32 faceCount,
		uint32 format, int32 levelCount, const TextureImageData *imageData, UploadProc upload)
	{
		const TextureFormatData& formatData = textureFormatData[format];
		bool compressed = FormatCompressed(format);
		void *scratch = nullptr;

		for (int32 level = 0; level < levelCount; level++)
		{
			uint32 byteSize = GetLevelUnitCount(compressed, width, height, depth) * formatData.byteCount;
			for (int32 face = 0; face < faceCount; face++)
			{
				// Images are ordered by level first and by face within a level: with six faces,
				// face 3 of level 2 is entry 15.
				const TextureImageData& data = imageData[level * faceCount + face];
				const void *image = data.image;
				uint32 size = byteSize;

				if (data.conversionProc)
				{
					if (!scratch)
					{
						// Allocated at the first level that needs conversion, so a chain without
						// converters takes no memory.
						scratch = MemoryMgr::mainHeap.Allocate(byteSize);
					}

					// Without memory the level is still sized, only its contents stay undefined.
					image = nullptr;
					if (scratch)
					{
						(*data.conversionProc)(data.image, scratch, (int32) (byteSize / formatData.byteCount));
						image = scratch;
					}
				}
				else if (compressed)
				{
					// An unconverted compressed image brings its own size. A converted one keeps
					// the computed size, which is what the converter was asked to fill.
					size = data.compressedSize;
				}

				upload(face, level, width, height, depth, image, size);
			}

			width = Halve(width);
			height = Halve(height);
			// The depth of a 3D texture shrinks with the level, while the layer count of an array
			// stays the same through the chain.
			if (halveDepth)
			{
				depth = Halve(depth);
			}
		}

		Heap::Release(scratch);
	}
}

void Render::InitializeCache(void)
{
	// Zero matches a new context: unit 0 is active, no objects are bound and the program
	// parameters are 0. After the context is replaced this has to run again, or names from the old
	// one would suppress needed binds.
	MemoryMgr::ClearMemory(&bindingCache, sizeof(BindingCache));
}

// Compares before it selects the unit, so a repeated bind makes no GL call at all. The active unit
// is then not necessarily the one passed in.
void Render::BindTexture(int32 unit, const TextureObject *texture)
{
	GLuint name = texture->GetTextureName();
	uint32 kind = texture->GetTextureKind();
	GLuint& slot = bindingCache.textureName[unit * kTextureKindCount + kind];
	if (slot == name)
	{
		return;
	}

	slot = name;
	SelectTextureUnit(unit);
	glBindTexture(kTextureTargets[kind], name);
}

GLuint Render::GetBoundTexture(int32 unit, int32 kind)
{
	return (bindingCache.textureName[unit * kTextureKindCount + kind]);
}

// Acts only when this very texture is in the slot, so a texture bound there since then is left
// alone. ClearTexture empties the slot whatever it holds.
void Render::UnbindTexture(int32 unit, const TextureObject *texture)
{
	uint32 kind = texture->GetTextureKind();
	GLuint& slot = bindingCache.textureName[unit * kTextureKindCount + kind];
	if (slot != texture->GetTextureName())
	{
		return;
	}

	slot = 0;
	SelectTextureUnit(unit);
	glBindTexture(kTextureTargets[kind], 0);
}

void Render::ClearTexture(int32 unit, int32 kind)
{
	GLuint& slot = bindingCache.textureName[unit * kTextureKindCount + kind];
	if (slot == 0)
	{
		return;
	}

	slot = 0;
	SelectTextureUnit(unit);
	glBindTexture(kTextureTargets[kind], 0);
}

// Null selects the window's framebuffer, which GL names 0. Both slots must match for the call to
// be skipped, because BindDrawFrameBuffer can leave them different.
void Render::BindFrameBuffer(const FrameBufferObject *frameBuffer)
{
	GLuint name = (frameBuffer) ? frameBuffer->GetFrameBufferName() : 0;
	if ((bindingCache.drawFrameBuffer == name) && (bindingCache.readFrameBuffer == name))
	{
		return;
	}

	bindingCache.drawFrameBuffer = name;
	bindingCache.readFrameBuffer = name;
	gl::glBindFramebuffer(GL_FRAMEBUFFER, name);
}

// Leaves the read binding alone, so a copy can read from one framebuffer and draw into another.
void Render::BindDrawFrameBuffer(const FrameBufferObject *frameBuffer)
{
	GLuint name = (frameBuffer) ? frameBuffer->GetFrameBufferName() : 0;
	if (bindingCache.drawFrameBuffer == name)
	{
		return;
	}

	bindingCache.drawFrameBuffer = name;
	gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, name);
}

void Render::BindBuffer(const BufferObject *buffer)
{
	GLenum target = buffer->GetBufferTarget();
	GLuint name = buffer->GetBufferName();
	GLuint& slot = GetBufferSlot(target);
	if (slot != name)
	{
		slot = name;
		gl::glBindBuffer(target, name);
	}
}

void Render::UnbindBuffer(uint32 target)
{
	GLuint& slot = GetBufferSlot(target);
	if (slot != 0)
	{
		slot = 0;
		gl::glBindBuffer(target, 0);
	}
}

// Returns true when the binding changed and false when the program was already bound.
bool Render::BindVertexProgram(const VertexProgramObject *program)
{
	GLuint name = program->GetProgramName();
	if (bindingCache.vertexProgram == name)
	{
		return (false);
	}

	bindingCache.vertexProgram = name;
	gl::glBindProgramARB(GL_VERTEX_PROGRAM_ARB, name);
	return (true);
}

// Clears the record without touching GL, so the next ARB fragment program is bound again even if
// it was the last one bound here.
void Render::ForgetFragmentProgram(void)
{
	bindingCache.fragmentProgram = 0;
}

// Chooses between two kinds of program that GL tracks separately. Binding an ARB program also ends
// the use of a GLSL one; using a GLSL program leaves the ARB binding in place, ready to show
// through again.
void Render::BindFragmentProgram(const FragmentProgramObject *program)
{
	if (program->Assembly())
	{
		GLuint name = program->GetProgramName();
		if (bindingCache.fragmentProgram != name)
		{
			bindingCache.fragmentProgram = name;
			gl::glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, name);
		}

		// A GLSL program in use would hide the ARB program.
		if (bindingCache.glslProgram)
		{
			bindingCache.glslProgram = nullptr;
			gl::glUseProgramObject(0);
		}

		return;
	}

	if (bindingCache.glslProgram == program)
	{
		return;
	}

	// Uniforms belong to the program, so the parameters set while another program was in use are
	// uploaded now.
	bindingCache.glslProgram = program;
	gl::glUseProgramObject(program->GetShaderProgram());
	for (int32 a = 0; a < kFragmentParameterCount; a++)
	{
		GLint location = program->GetParameterLocation(a);
		if (location >= 0)
		{
			gl::glUniform4fv(location, 1, bindingCache.fragmentParameter[a]);
		}
	}
}

// Stores the value in three places: the copy, the ARB environment shared by the ARB fragment
// programs, and the uniform of the GLSL program in use. A program of either kind bound later thus
// sees the latest value. GL ignores a uniform at location -1, so a program that lacks the
// parameter needs no test.
void Render::SetFragmentProgramParameter(int32 index, float x, float y, float z, float w)
{
	float *parameter = bindingCache.fragmentParameter[index];
	parameter[0] = x;
	parameter[1] = y;
	parameter[2] = z;
	parameter[3] = w;

	gl::glProgramEnvParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, index, x, y, z, w);
	if (bindingCache.glslProgram)
	{
		gl::glUniform4f(bindingCache.glslProgram->GetParameterLocation(index), x, y, z, w);
	}
}

void Render::SetFragmentProgramParameter(int32 index, const Vector4D& v)
{
	float *parameter = bindingCache.fragmentParameter[index];
	// Copies 16 bytes from x onward, which relies on x, y, z and w being four consecutive floats.
	MemoryMgr::CopyMemory(&v.x, parameter, 16);

	gl::glProgramEnvParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, index, parameter);
	if (bindingCache.glslProgram)
	{
		gl::glUniform4fv(bindingCache.glslProgram->GetParameterLocation(index), 1, parameter);
	}
}

const float *Render::GetFragmentProgramParameter(int32 index)
{
	return (bindingCache.fragmentParameter[index]);
}

// No copy is kept, because vertex programs are ARB programs here and the environment outlives a
// change of program.
void Render::SetVertexProgramParameter(int32 index, float x, float y, float z, float w)
{
	gl::glProgramEnvParameter4fARB(GL_VERTEX_PROGRAM_ARB, index, x, y, z, w);
}

void Render::SetVertexProgramParameter(int32 index, const float *v)
{
	gl::glProgramEnvParameter4fvARB(GL_VERTEX_PROGRAM_ARB, index, v);
}

void TextureObject::Construct(uint32 kind)
{
	textureKind = (uint16) kind;
	// Sixteen bits are enough for the GL target constants in the table.
	textureTarget = (uint16) kTextureTargets[kind];
	textureFormat = 0;
	glGenTextures(1, &textureName);
}

void TextureObject::Destruct(void)
{
	// GL unbinds a deleted texture from every unit, and so does the cache.
	for (int32 unit = 0; unit < kTextureUnitCount; unit++)
	{
		// Checking the slots of this texture's own kind is enough, since BindTexture files it
		// under no other.
		GLuint& slot = bindingCache.textureName[unit * kTextureKindCount + textureKind];
		if (slot == textureName)
		{
			slot = 0;
		}
	}

	glDeleteTextures(1, &textureName);
	textureName = 0;
}

void TextureObject::MakeCurrent(void) const
{
	// Uploads and copies act on the active unit's binding; a bind the cache skips leaves another unit active.
	BindTexture(0, this);
	SelectTextureUnit(0);
}

// GL changes the texture bound to the active unit, so the setters replace what unit 0 had bound
// for this kind. Code that draws afterwards must bind its own texture there again.
void TextureObject::SetParameter(GLenum name, GLint value) const
{
	MakeCurrent();
	glTexParameteri(textureTarget, name, value);
}

// Makes the texture current for an upload in the format; uncompressed images are read with packed rows.
void TextureObject::BeginUpload(uint32 format)
{
	MakeCurrent();
	// Kept for UpdateImageRect and GetImage2D, which take their pixel layout from it.
	textureFormat = format;
	if (!FormatCompressed(format))
	{
		// SetImageRect and UpdateImageRect leave their own row length in GL, and the next packed
		// upload would be read with wrong strides without this reset.
		glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
	}
}

void TextureObject::SetSWrapMode(GLenum mode) const
{
	SetParameter(GL_TEXTURE_WRAP_S, mode);
}

void TextureObject::SetTWrapMode(GLenum mode) const
{
	SetParameter(GL_TEXTURE_WRAP_T, mode);
}

void TextureObject::SetRWrapMode(GLenum mode) const
{
	SetParameter(GL_TEXTURE_WRAP_R, mode);
}

void TextureObject::SetMinFilterMode(GLenum mode) const
{
	SetParameter(GL_TEXTURE_MIN_FILTER, mode);
}

void TextureObject::SetMagFilterMode(GLenum mode) const
{
	SetParameter(GL_TEXTURE_MAG_FILTER, mode);
}

void TextureObject::SetMaxLevel(int32 level) const
{
	SetParameter(GL_TEXTURE_MAX_LEVEL, level);
}

void TextureObject::SetLodBias(float bias) const
{
	MakeCurrent();
	glTexParameterf(textureTarget, GL_TEXTURE_LOD_BIAS, bias);
}

void TextureObject::SetMaxAnisotropy(float anisotropy) const
{
	MakeCurrent();
	glTexParameterf(textureTarget, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
}

void TextureObject::SetBorderColor(const float *color) const
{
	MakeCurrent();
	glTexParameterfv(textureTarget, GL_TEXTURE_BORDER_COLOR, color);
}

// Sampling then returns the result of a comparison instead of a depth: 1 where the reference
// coordinate is less than or equal to the stored depth, else 0. Intensity mode copies the result
// into all four channels.
void TextureObject::SetDepthCompare(void) const
{
	SetParameter(GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
	SetParameter(GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
	SetParameter(GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
}

void TextureObject::SetImage2D(int32 width, int32 height, uint32 format, int32 levelCount, const TextureImageData *imageData)
{
	BeginUpload(format);

	const TextureFormatData& f = textureFormatData[format];
	GLenum target = textureTarget;
	UploadChain(width, height, 1, false, 1, format, levelCount, imageData,
		[&](int32, int32 level, int32 w, int32 h, int32, const void *image, uint32)
		{
			glTexImage2D(target, level, f.internalFormat, w, h, 0, f.pixelFormat, f.pixelType, image);
		});
}

// Depth is halved along with the other sizes: 16 by 16 by 4 is followed by 8 by 8 by 2 and 4 by 4
// by 1.
void TextureObject::SetImage3D(int32 width, int32 height, int32 depth, uint32 format, int32 levelCount, const TextureImageData *imageData)
{
	BeginUpload(format);

	const TextureFormatData& f = textureFormatData[format];
	GLenum target = textureTarget;
	UploadChain(width, height, depth, true, 1, format, levelCount, imageData,
		[&](int32, int32 level, int32 w, int32 h, int32 d, const void *image, uint32)
		{
			gl::glTexImage3D(target, level, f.internalFormat, w, h, d, 0, f.pixelFormat, f.pixelType, image);
		});
}

void TextureObject::SetImageCube(int32 size, uint32 format, int32 levelCount, const TextureImageData *imageData)
{
	BeginUpload(format);

	const TextureFormatData& f = textureFormatData[format];
	UploadChain(size, size, 1, false, 6, format, levelCount, imageData,
		[&](int32 face, int32 level, int32 w, int32 h, int32, const void *image, uint32)
		{
			// GL numbers the six face targets consecutively from the positive X one, so the images
			// of a level must come in that order.
			glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, level, f.internalFormat, w, h, 0, f.pixelFormat, f.pixelType, image);
		});
}

// The layer count travels through the chain as the depth and reaches GL unchanged at each level.
void TextureObject::SetImageArray2D(int32 width, int32 height, int32 layerCount, uint32 format, int32 levelCount, const TextureImageData *imageData)
{
	BeginUpload(format);

	const TextureFormatData& f = textureFormatData[format];
	GLenum target = textureTarget;
	UploadChain(width, height, layerCount, false, 1, format, levelCount, imageData,
		[&](int32, int32 level, int32 w, int32 h, int32 d, const void *image, uint32)
		{
			gl::glTexImage3D(target, level, f.internalFormat, w, h, d, 0, f.pixelFormat, f.pixelType, image);
		});
}

// Passes the byte size on to GL, which the uncompressed uploads have no use for. GL rejects a
// compressed image whose size does not match its dimensions and format.
void TextureObject::SetCompressedImage2D(int32 width, int32 height, uint32 format, int32 levelCount, const TextureImageData *imageData)
{
	BeginUpload(format);

	GLenum internalFormat = textureFormatData[format].internalFormat;
	GLenum target = textureTarget;
	UploadChain(width, height, 1, false, 1, format, levelCount, imageData,
		[&](int32, int32 level, int32 w, int32 h, int32, const void *image, uint32 size)
		{
			gl::glCompressedTexImage2D(target, level, internalFormat, w, h, 0, size, image);
		});
}

void TextureObject::SetCompressedImageCube(int32 size, uint32 format, int32 levelCount, const TextureImageData *imageData)
{
	BeginUpload(format);

	GLenum internalFormat = textureFormatData[format].internalFormat;
	UploadChain(size, size, 1, false, 6, format, levelCount, imageData,
		[&](int32 face, int32 level, int32 w, int32 h, int32, const void *image, uint32 byteSize)
		{
			gl::glCompressedTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, level, internalFormat, w, h, 0, byteSize, image);
		});
}

void TextureObject::SetCompressedImageArray2D(int32 width, int32 height, int32 layerCount, uint32 format, int32 levelCount, const TextureImageData *imageData)
{
	BeginUpload(format);

	GLenum internalFormat = textureFormatData[format].internalFormat;
	GLenum target = textureTarget;
	UploadChain(width, height, layerCount, false, 1, format, levelCount, imageData,
		[&](int32, int32 level, int32 w, int32 h, int32 d, const void *image, uint32 size)
		{
			gl::glCompressedTexImage3D(target, level, internalFormat, w, h, d, 0, size, image);
		});
}

// Sets level 0 alone. The row length is in pixels and may exceed the width, so that a part of a
// wider image can be uploaded; 0 means the rows are as long as the width.
void TextureObject::SetImageRect(uint32 format, int32 width, int32 height, int32 rowLength, const void *image)
{
	MakeCurrent();
	textureFormat = format;

	const TextureFormatData& f = textureFormatData[format];
	glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
	glTexImage2D(textureTarget, 0, f.internalFormat, width, height, 0, f.pixelFormat, f.pixelType, image);
}

// The image must have the pixel layout of the format last given to this texture, and the rectangle
// must lie within the storage already allocated.
void TextureObject::UpdateImageRect(int32 x, int32 y, int32 width, int32 height, int32 rowLength, const void *image)
{
	MakeCurrent();

	const TextureFormatData& f = textureFormatData[textureFormat];
	glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
	glTexSubImage2D(textureTarget, 0, x, y, width, height, f.pixelFormat, f.pixelType, image);
}

// Here x and y are the corner in the framebuffer being read and textureX and textureY the corner
// in the texture; GL takes the two pairs in the opposite order.
void TextureObject::CopyImageRect(int32 x, int32 y, int32 width, int32 height, int32 textureX, int32 textureY)
{
	MakeCurrent();
	glCopyTexSubImage2D(textureTarget, 0, textureX, textureY, x, y, width, height);
}

void TextureObject::GetImage2D(int32, void *image) const
{
	const TextureFormatData& f = textureFormatData[textureFormat];
	glGetTexImage(textureTarget, 0, f.pixelFormat, f.pixelType, image);
}

void TextureObject::AllocateRenderTarget(uint32 format, int32 width, int32 height)
{
	MakeCurrent();
	textureFormat = format;

	const TextureFormatData& f = textureFormatData[format];
	// Only level 0 gets storage. GL's default minification filter expects mipmaps and would leave
	// the texture incomplete.
	glTexParameteri(textureTarget, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glTexParameteri(textureTarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	glTexImage2D(textureTarget, 0, f.internalFormat, width, height, 0, f.pixelFormat, f.pixelType, nullptr);
	// Keeps a texture that is about to be drawn into from staying bound for sampling on unit 0.
	UnbindTexture(0, this);
}

// Does not turn on depth comparison; that takes a separate SetDepthCompare.
void TextureObject::AllocateShadowMap(void)
{
	AllocateRenderTarget(kTextureFormatDepth24, 1024, 1024);
}

void RenderBufferObject::Construct(void)
{
	gl::glGenRenderbuffers(1, &renderBufferName);
}

void RenderBufferObject::Destruct(void)
{
	gl::glDeleteRenderbuffers(1, &renderBufferName);
	renderBufferName = 0;
}

// Gives a packed depth and stencil format, so one renderbuffer can serve both attachments of
// SetDepthStencilRenderBuffer. The renderbuffer binding is not part of the record and is put back
// to 0.
void RenderBufferObject::AllocateStorage(int32 width, int32 height) const
{
	gl::glBindRenderbuffer(GL_RENDERBUFFER, renderBufferName);
	gl::glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
	gl::glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

void RenderBufferObject::AllocateMultisampleStorage(int32 width, int32 height, int32 samples, GLenum format) const
{
	gl::glBindRenderbuffer(GL_RENDERBUFFER, renderBufferName);
	gl::glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
	gl::glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

void FrameBufferObject::Construct(void)
{
	colorTexture = nullptr;
	depthTexture = nullptr;
	gl::glGenFramebuffers(1, &frameBufferName);
}

void FrameBufferObject::Destruct(void)
{
	// GL falls back to the window's framebuffer for a deleted bound one, and so does the cache.
	if (bindingCache.drawFrameBuffer == frameBufferName)
	{
		bindingCache.drawFrameBuffer = 0;
	}

	if (bindingCache.readFrameBuffer == frameBufferName)
	{
		bindingCache.readFrameBuffer = 0;
	}

	gl::glDeleteFramebuffers(1, &frameBufferName);
	frameBufferName = 0;
	colorTexture = nullptr;
	depthTexture = nullptr;
}

void FrameBufferObject::MakeCurrent(void) const
{
	// Attachments made through GL_FRAMEBUFFER go to the draw framebuffer, so that slot alone
	// decides. The framebuffer stays bound afterwards, for reading too if it had to be bound here.
	if (bindingCache.drawFrameBuffer != frameBufferName)
	{
		BindFrameBuffer(this);
	}
}

void FrameBufferObject::SetColorRenderBuffer(const RenderBufferObject *renderBuffer)
{
	MakeCurrent();
	gl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderBuffer->GetRenderBufferName());
}

void FrameBufferObject::SetDepthStencilRenderBuffer(const RenderBufferObject *renderBuffer)
{
	MakeCurrent();
	GLuint name = renderBuffer->GetRenderBufferName();
	gl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, name);
	gl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, name);
}

// Setting the same texture again returns early without binding, so callers can't count on this
// framebuffer being current afterwards. The pointer is kept without ownership, and null is not
// accepted: ResetColorRenderTexture detaches.
void FrameBufferObject::SetColorRenderTexture(const TextureObject *texture)
{
	if (colorTexture == texture)
	{
		return;
	}

	MakeCurrent();
	colorTexture = texture;
	gl::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture->GetTextureTarget(), texture->GetTextureName(), 0);
}

void FrameBufferObject::ResetColorRenderTexture(void)
{
	if (!colorTexture)
	{
		return;
	}

	MakeCurrent();
	// Texture name 0 detaches whatever is attached at that point.
	gl::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, colorTexture->GetTextureTarget(), 0, 0);
	colorTexture = nullptr;
}

void FrameBufferObject::SetDepthRenderTexture(const TextureObject *texture)
{
	if (depthTexture == texture)
	{
		return;
	}

	MakeCurrent();
	depthTexture = texture;
	gl::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture->GetTextureName(), 0);
	// A framebuffer with just a depth texture has no colour buffer to draw to. The choice is
	// stored in the framebuffer object, so it need not be repeated at each bind.
	glDrawBuffer(GL_NONE);
	glReadBuffer(GL_NONE);
}

void BufferObject::Construct(uint32 kind)
{
	bufferKind = kind;
	bufferTarget = (uint16) ((kind == kBufferIndex) ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER);
	bufferUsage = (uint16) ((kind == kBufferDynamicVertex) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
	gl::glGenBuffers(1, &bufferName);
}

void BufferObject::Destruct(void)
{
	GLuint& slot = GetBufferSlot(bufferTarget);
	if (slot == bufferName)
	{
		slot = 0;
	}

	gl::glDeleteBuffers(1, &bufferName);
	bufferName = 0;
}

// Reserves the storage with undefined contents and returns false when GL reports an error, such as
// being out of memory. The buffer stays bound.
bool BufferObject::AllocateStorage(uint32 size)
{
	BindBuffer(this);

	// Only an error raised by this call counts. The loop is bounded because a lost context may keep
	// reporting an error.
	for (int32 a = 0; (a < 32) && (glGetError() != GL_NO_ERROR); a++)
	{
	}

	gl::glBufferData(bufferTarget, size, nullptr, bufferUsage);
	return (glGetError() == GL_NO_ERROR);
}

// The memory is for writing and belongs to GL; the pointer is good until UnmapBuffer. Null means
// the mapping failed.
void *BufferObject::MapBuffer(void)
{
	BindBuffer(this);
	return (gl::glMapBuffer(bufferTarget, GL_WRITE_ONLY));
}

// False means that the contents were lost while mapped and must be written again. The buffer is
// bound first because another one may have taken the target since MapBuffer.
bool BufferObject::UnmapBuffer(void)
{
	BindBuffer(this);
	bool result = (gl::glUnmapBuffer(bufferTarget) != GL_FALSE);
	Unbind();
	return (result);
}

// Empties the target without checking whose buffer is there, so it belongs after a bind of this
// one, as in UnmapBuffer and UpdateBuffer.
void BufferObject::Unbind(void)
{
	GetBufferSlot(bufferTarget) = 0;
	gl::glBindBuffer(bufferTarget, 0);
}

void BufferObject::UpdateBuffer(uint32 offset, uint32 size, const void *data)
{
	BindBuffer(this);
	gl::glBufferSubData(bufferTarget, offset, size, data);
	Unbind();
}

void QueryObject::Construct(void)
{
	gl::glGenQueries(1, &queryName);
}

void QueryObject::Destruct(void)
{
	gl::glDeleteQueries(1, &queryName);
	queryName = 0;
}

void VertexProgramObject::Construct(void)
{
	gl::glGenProgramsARB(1, &programName);
}

void VertexProgramObject::Destruct(void)
{
	// Deleting a bound program returns GL to program 0. A stale name here would make a new program
	// that receives the same name look bound already.
	if (bindingCache.vertexProgram == programName)
	{
		bindingCache.vertexProgram = 0;
	}

	gl::glDeleteProgramsARB(1, &programName);
	programName = 0;
}

// Loads from the shared program text, capped at its size, and leaves this program bound. The
// length is passed along, so no terminator is needed.
bool VertexProgramObject::SetProgramString(int32 length)
{
	BindVertexProgram(this);
	gl::glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, (length < kProgramTextSize) ? length : kProgramTextSize, programText);
	return (AssemblyProgramValid());
}

// Makes the GL objects for one of two modes. Afterwards a nonzero programName marks an ARB
// program, and Destruct and SetProgramString choose their path by it.
void FragmentProgramObject::Construct(bool assembly)
{
	for (int32 a = 0; a < kFragmentParameterCount; a++)
	{
		parameterLocation[a] = -1;
	}

	if (assembly)
	{
		shaderProgram = 0;
		fragmentShader = 0;
		gl::glGenProgramsARB(1, &programName);
		return;
	}

	programName = 0;
	shaderProgram = gl::glCreateProgramObject();
	fragmentShader = gl::glCreateShaderObject(GL_FRAGMENT_SHADER);
	gl::glAttachObject(shaderProgram, fragmentShader);
}

void FragmentProgramObject::Destruct(void)
{
	if (programName != 0)
	{
		if (bindingCache.fragmentProgram == programName)
		{
			bindingCache.fragmentProgram = 0;
		}

		gl::glDeleteProgramsARB(1, &programName);
		programName = 0;
		return;
	}

	// GL keeps a deleted program in use until another is chosen; without this, the next ARB program
	// would find no GLSL program to replace in the cache and stay hidden behind the deleted one.
	if (bindingCache.glslProgram == this)
	{
		bindingCache.glslProgram = nullptr;
		gl::glUseProgramObject(0);
	}

	// GL only marks an attached shader for deletion; it goes once the program that holds it is
	// deleted too.
	gl::glDeleteObject(fragmentShader);
	gl::glDeleteObject(shaderProgram);
	fragmentShader = 0;
	shaderProgram = 0;
}

bool FragmentProgramObject::SetProgramString(const char *text, int32 length)
{
	if (programName != 0)
	{
		// Binds directly, because loading a text needs the ARB binding but should not end the use
		// of a GLSL program, as BindFragmentProgram would.
		if (bindingCache.fragmentProgram != programName)
		{
			bindingCache.fragmentProgram = programName;
			gl::glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, programName);
		}

		gl::glProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, length, text);
		return (AssemblyProgramValid());
	}

	GLint textLength = length;
	gl::glShaderSource(fragmentShader, 1, &text, &textLength);
	gl::glCompileShader(fragmentShader);
	// Linking is skipped after a failed compile, so the message kept is the compiler's and not a
	// later one from the linker.
	if (!ShaderObjectValid(fragmentShader, GL_OBJECT_COMPILE_STATUS_ARB))
	{
		return (false);
	}

	gl::glLinkProgram(shaderProgram);
	return (ShaderObjectValid(shaderProgram, GL_OBJECT_LINK_STATUS_ARB));
}

// Stays empty until a first refusal. A program accepted later does not clear it, so it is
// meaningful only right after a refusal.
const char *Render::GetProgramError(void)
{
	return (programError);
}
