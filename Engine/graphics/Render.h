#pragma once

#include "core/Types.h"

// Thin wrappers around OpenGL objects and one process-wide cache of what is bound. Every bind goes
// through the cache, so a bind that would change nothing issues no GL call. All of it runs on the
// main thread with the graphics manager's context current; objects are created and deleted by their
// owners with Construct and Destruct, so that they can be rebuilt after the context was replaced.
// GL names, enumerants and handles appear here as the 32-bit integers they are, so that including this
// header does not bring in the GL headers.

namespace Kz
{
	class Vector4D;

	namespace Render
	{
		constexpr int32 kTextureUnitCount = 16;
		constexpr int32 kFragmentParameterCount = 23;

		// The size of the shared program text.
		constexpr int32 kProgramTextSize = 8192;

		// Texture kinds, in the order of the binding cache's slots for each unit.
		enum : int32
		{
			kTexture2D,
			kTexture3D,
			kTextureCube,
			kTextureRectangle,
			kTextureArray2D,
			kTextureKindCount
		};

		// Rows of the upload format table.
		enum
		{
			kTextureFormatRGBFromRGBA,
			kTextureFormatRGBA,
			kTextureFormatRGBFromBGRA,
			kTextureFormatBGRA,
			kTextureFormatRGBFromRGBAReversed,
			kTextureFormatRGBAReversed,
			kTextureFormatLuminance,
			kTextureFormatLuminanceAlpha,
			kTextureFormatIntensity,
			kTextureFormatIntensity16,
			kTextureFormatDepth16,
			kTextureFormatDepth24,
			kTextureFormatDXT1,
			kTextureFormatDXT5,
			kTextureFormatTargetRGB,
			kTextureFormatTargetRGBA,
			kTextureFormatHalfFloatRGBA,
			kTextureFormatCount
		};

		// Buffer object kinds.
		enum
		{
			kBufferStaticVertex,
			kBufferDynamicVertex,
			kBufferIndex
		};

		struct TextureFormatData
		{
			uint32		internalFormat;
			uint32		pixelFormat;
			uint32		pixelType;
			uint32		byteCount;			// per texel, or per 4 by 4 block for compressed rows
		};

		KZ_EXPORT extern const TextureFormatData textureFormatData[kTextureFormatCount];

		inline bool FormatCompressed(uint32 format)
		{
			return ((format == kTextureFormatDXT1) || (format == kTextureFormatDXT5));
		}

		// The shared program text; the shader compiler and the vertex program cache write into it.
		KZ_EXPORT extern char programText[kProgramTextSize];

		// Converts count texels (or 4 by 4 blocks) from a stored image into the form GL takes.
		typedef void TextureConversionProc(const void *source, void *destination, int32 count);

		// One image level, or one face of a level for cube maps (faces +X, -X, +Y, -Y, +Z, -Z in a level).
		struct TextureImageData
		{
			const void				*image;
			TextureConversionProc	*conversionProc;	// null when the image is uploaded as it is
			uint32					compressedSize;		// bytes of a compressed level uploaded without conversion
		};

		class TextureObject
		{
			private:

				uint16		textureKind;
				uint16		textureTarget;
				uint32		textureFormat;			// the row of the last upload
				uint32		textureName;

				// Parameters and uploads work on unit 0.
				void MakeCurrent(void) const;
				void SetParameter(uint32 name, int32 value) const;
				void BeginUpload(uint32 format);

			public:

				void Construct(uint32 kind);
				void Destruct(void);

				uint32 GetTextureKind(void) const
				{
					return (textureKind);
				}

				uint32 GetTextureTarget(void) const
				{
					return (textureTarget);
				}

				uint32 GetTextureFormat(void) const
				{
					return (textureFormat);
				}

				uint32 GetTextureName(void) const
				{
					return (textureName);
				}

				void SetSWrapMode(uint32 mode) const;
				void SetTWrapMode(uint32 mode) const;
				void SetRWrapMode(uint32 mode) const;
				void SetMinFilterMode(uint32 mode) const;
				void SetMagFilterMode(uint32 mode) const;
				void SetMaxLevel(int32 level) const;
				void SetLodBias(float bias) const;
				void SetMaxAnisotropy(float anisotropy) const;
				void SetBorderColor(const float *color) const;
				void SetDepthCompare(void) const;

				// Mipmap chains of levelCount levels from the base size; each level halves every size
				// that halves, and no size drops below 1.
				void SetImage2D(int32 width, int32 height, uint32 format, int32 levelCount, const TextureImageData *imageData);
				void SetImage3D(int32 width, int32 height, int32 depth, uint32 format, int32 levelCount, const TextureImageData *imageData);
				void SetImageCube(int32 size, uint32 format, int32 levelCount, const TextureImageData *imageData);
				void SetImageArray2D(int32 width, int32 height, int32 layerCount, uint32 format, int32 levelCount, const TextureImageData *imageData);
				void SetCompressedImage2D(int32 width, int32 height, uint32 format, int32 levelCount, const TextureImageData *imageData);
				void SetCompressedImageCube(int32 size, uint32 format, int32 levelCount, const TextureImageData *imageData);
				void SetCompressedImageArray2D(int32 width, int32 height, int32 layerCount, uint32 format, int32 levelCount, const TextureImageData *imageData);

				// Level 0 of a rectangle texture whose image rows are rowLength texels apart.
				void SetImageRect(uint32 format, int32 width, int32 height, int32 rowLength, const void *image);
				void UpdateImageRect(int32 x, int32 y, int32 width, int32 height, int32 rowLength, const void *image);

				// Copies the rectangle at (x, y) of the framebuffer bound for reading to the texel (textureX, textureY).
				void CopyImageRect(int32 x, int32 y, int32 width, int32 height, int32 textureX = 0, int32 textureY = 0);

				// Reads level 0 of the texture bound to this texture's target on the active unit; it binds
				// nothing, so the caller binds the texture first. The level argument is not used.
				void GetImage2D(int32 level, void *image) const;

				// A rectangle texture with linear filtering and no data, left unbound.
				void AllocateRenderTarget(uint32 format, int32 width, int32 height);

				// The 1024 by 1024 depth texture of shadow maps, left unbound.
				void AllocateShadowMap(void);
		};

		class RenderBufferObject
		{
			private:

				uint32		renderBufferName;

			public:

				void Construct(void);
				void Destruct(void);

				uint32 GetRenderBufferName(void) const
				{
					return (renderBufferName);
				}

				// Packed 24-bit depth and 8-bit stencil.
				void AllocateStorage(int32 width, int32 height) const;
				void AllocateMultisampleStorage(int32 width, int32 height, int32 samples, uint32 format) const;
		};

		// The attach functions bind the framebuffer first when it is not the one bound for drawing.
		class FrameBufferObject
		{
			private:

				uint32					frameBufferName;
				const TextureObject		*colorTexture;
				const TextureObject		*depthTexture;

				void MakeCurrent(void) const;

			public:

				void Construct(void);
				void Destruct(void);

				uint32 GetFrameBufferName(void) const
				{
					return (frameBufferName);
				}

				const TextureObject *GetColorTexture(void) const
				{
					return (colorTexture);
				}

				void SetColorRenderBuffer(const RenderBufferObject *renderBuffer);
				void SetDepthStencilRenderBuffer(const RenderBufferObject *renderBuffer);
				void SetColorRenderTexture(const TextureObject *texture);
				void ResetColorRenderTexture(void);

				// Also turns the draw and read buffers off: a shadow map has no colour.
				void SetDepthRenderTexture(const TextureObject *texture);
		};

		class BufferObject
		{
			private:

				uint32		bufferKind;
				uint16		bufferTarget;
				uint16		bufferUsage;
				uint32		bufferName;

			public:

				void Construct(uint32 kind);
				void Destruct(void);

				uint32 GetBufferName(void) const
				{
					return (bufferName);
				}

				uint32 GetBufferTarget(void) const
				{
					return (bufferTarget);
				}

				// Sizes the storage without data; false when GL refused it.
				bool AllocateStorage(uint32 size);

				void *MapBuffer(void);

				// Leaves the buffer unbound; false when GL lost the mapped contents.
				bool UnmapBuffer(void);

				void Unbind(void);

				// Leaves the buffer unbound.
				void UpdateBuffer(uint32 offset, uint32 size, const void *data);
		};

		class QueryObject
		{
			private:

				uint32		queryName;

			public:

				void Construct(void);
				void Destruct(void);

				uint32 GetQueryName(void) const
				{
					return (queryName);
				}
		};

		class VertexProgramObject
		{
			private:

				uint32		programName;

			public:

				void Construct(void);
				void Destruct(void);

				uint32 GetProgramName(void) const
				{
					return (programName);
				}

				// Loads the first length characters of the shared program text; false when the driver refused it,
				// with its reason in GetProgramError.
				bool SetProgramString(int32 length);
		};

		// An ARB fragment program, or a GLSL program made of one fragment shader whose uniforms mirror
		// the fragment program parameters.
		class FragmentProgramObject
		{
			private:

				uint32			programName;			// 0 for a GLSL program
				uint32		shaderProgram;
				uint32		fragmentShader;
				int32			parameterLocation[kFragmentParameterCount];

			public:

				void Construct(bool assembly);
				void Destruct(void);

				bool Assembly(void) const
				{
					return (programName != 0);
				}

				uint32 GetProgramName(void) const
				{
					return (programName);
				}

				uint32 GetShaderProgram(void) const
				{
					return (shaderProgram);
				}

				int32 GetParameterLocation(int32 index) const
				{
					return (parameterLocation[index]);
				}

				// -1 when the program has no uniform for the parameter.
				void SetParameterLocation(int32 index, int32 location)
				{
					parameterLocation[index] = location;
				}

				// Assembles an ARB program, or compiles and links a GLSL one; false when the driver refused it,
				// with its reason in GetProgramError.
				bool SetProgramString(const char *text, int32 length);
		};

		// What the driver said about the last program it refused.
		const char *GetProgramError(void);

		// Empties every slot of the binding cache and zeroes the parameters; run at each context creation.
		void InitializeCache(void);

		void BindTexture(int32 unit, const TextureObject *texture);

		// The name the cache holds for a unit and texture kind; 0 when nothing is bound there.
		uint32 GetBoundTexture(int32 unit, int32 kind);

		// Binds name 0 only when the cache holds this texture at that unit.
		void UnbindTexture(int32 unit, const TextureObject *texture);

		// Binds name 0 for the kind at the unit, whatever the cache holds there.
		void ClearTexture(int32 unit, int32 kind);

		// Null binds the window's framebuffer. BindFrameBuffer sets both the drawing and the reading
		// slot; BindDrawFrameBuffer only the drawing one.
		void BindFrameBuffer(const FrameBufferObject *frameBuffer);
		void BindDrawFrameBuffer(const FrameBufferObject *frameBuffer);

		void BindBuffer(const BufferObject *buffer);

		// Binds no buffer to the array or element target, so that pointers refer to client memory.
		void UnbindBuffer(uint32 target);

		// True when the program was not bound already and so was bound now.
		bool BindVertexProgram(const VertexProgramObject *program);

		// Makes the next ARB fragment program bind reach GL even when it names the same program.
		void ForgetFragmentProgram(void);

		void BindFragmentProgram(const FragmentProgramObject *program);

		// Stored in the parameter cache, set as the ARB environment parameter, and set as the uniform
		// of the GLSL program in use.
		void SetFragmentProgramParameter(int32 index, float x, float y, float z, float w);
		void SetFragmentProgramParameter(int32 index, const Vector4D& v);
		const float *GetFragmentProgramParameter(int32 index);

		void SetVertexProgramParameter(int32 index, float x, float y, float z, float w);
		void SetVertexProgramParameter(int32 index, const float *v);
	}
}
