#pragma once

#include "shaders/Process.h"

// Processes that sample a texture: the texture map, the base of every texture-sampling process, and the normal
// map that expands what it samples into a direction.
namespace Kz
{
	enum : int32
	{
		kMaxProcessTextureNameLength = 95
	};

	// A texture that a process names: its resource name (empty when it was given as a texture) and a counted
	// reference to it, held from the moment a name or a texture is given until it is replaced or the holder
	// dies. Copies share the texture with one more reference.
	class ProcessTextureReference
	{
		private:

			String<kMaxProcessTextureNameLength>	textureName;
			Texture									*textureObject;

		public:

			ProcessTextureReference();
			ProcessTextureReference(const ProcessTextureReference& reference);
			~ProcessTextureReference();

			ProcessTextureReference& operator =(const ProcessTextureReference&) = delete;

			const char *GetName(void) const
			{
				return (textureName);
			}

			// Null when none is set or the name could not be loaded.
			Texture *GetTexture(void) const
			{
				return (textureObject);
			}

			// Holds the texture (null for none) and clears the name.
			void SetTexture(Texture *texture);

			// Takes over the caller's reference to a texture that stands in where none could be had; the name
			// stays, so that it is written as it was read.
			void SetStandIn(Texture *texture);

			// Copies the name (cut to 95 characters) and loads the texture, which stays null when it cannot be
			// loaded or the name may not become a path; a null name clears both.
			void SetName(const char *name);

			// The name as packed text; a name longer than a process holds is refused with the data.
			void Pack(Packer& data) const;
			void Unpack(Unpacker& data);
	};

	// Samples its texture at the coordinates routed into port 0.
	class TextureMapProcess : public Process
	{
		private:

			// Filled by the compiler's first question when nothing was set.
			mutable ProcessTextureReference		textureReference;

		protected:

			explicit TextureMapProcess(Type type);
			TextureMapProcess(const TextureMapProcess& textureMapProcess);

			// Whether the texture is a palette texture of kind 2D, which is sampled at its base level.
			bool PaletteSampled(void) const;

		public:

			TextureMapProcess();
			~TextureMapProcess() override;

			// Empty when the texture was given as a texture.
			const char *GetTextureName(void) const
			{
				return (textureReference.GetName());
			}

			// The texture, or "Kz/missing" in its place when none is set, which the process then keeps. Null
			// only when the missing texture cannot be made either.
			Texture *GetTexture(void) const;

			// Holds the texture (null for none) and clears the name.
			void SetTexture(Texture *texture);

			// Takes over the caller's reference to a texture that stands in where none could be had; the name
			// stays, so that it is written as it was read.
			void SetStandIn(Texture *texture);

			// Copies the name (cut to 95 characters) and loads the texture, which stays null when it cannot be
			// loaded or the name may not become a path; a null name clears both.
			void SetTextureName(const char *name);

			Process *Replicate(void) const override;

			int32 GetPortCount(void) const override;
			const char *GetPortName(int32 port) const override;

			bool ArbCompatible(const ShaderCompileState& state) const override;
			int32 GenerateSignature(const ShaderCompileState& state, uint32 *signature) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			// The target kind (kProcessTexture2D to kProcessTextureArray2D) of a texture; a null texture is 2D.
			static int32 GetTextureTarget(const Texture *texture);
	};

	// A texture map whose xyz is a direction stored as 0..1, expanded to -1..1 and normalised when the
	// "renderNormalizeBumps" option is on.
	class NormalMapProcess final : public TextureMapProcess
	{
		public:

			NormalMapProcess();
			NormalMapProcess(const NormalMapProcess& normalMapProcess);
			~NormalMapProcess() override;

			Process *Replicate(void) const override;

			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};
}
