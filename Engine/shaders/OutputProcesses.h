#pragma once

#include "shaders/BasicProcesses.h"
#include "shaders/TextureProcesses.h"

// The sinks of a shader graph: the ambient and light colours, alpha, glow and bloom masks, the additive
// emission, reflection, refraction and environment terms; and what the compiler adds itself: the sums of the
// additive outputs, the fog factor and the final combination of a fogged program.
namespace Kz
{
	class Texture;

	// The shared rule of outputs that have a register: with consumers (a sum or a final) the result is named
	// by its register, otherwise it is the program's colour output.
	class ColorOutputProcess : public OutputProcess
	{
		private:

			int32				portCount;
			uint32				optionalPorts;		// bit n: port n may stay unconnected
			const char *const	*portName;

		protected:

			ColorOutputProcess(Type type, int32 count, uint32 optional, const char *const *names);
			ColorOutputProcess(const ColorOutputProcess& outputProcess) = default;

			bool HasConsumers(void) const
			{
				return (GetFirstOutgoingEdge() != nullptr);
			}

			// "result.color" or "gl_FragColor", through the operand when one is given.
			static int32 GenerateColorOutputName(const ShaderCompileState& state, const OperandDescriptor *operand, char *name);

		public:

			~ColorOutputProcess() override;

			int32 GetPortCount(void) const override;
			uint32 GetPortFlags(int32 port) const override;
			const char *GetPortName(int32 port) const override;

			int32 GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const override;
	};

	// The ambient colour of a surface: its input times the ambient light, which is a colour (mode 0), a
	// gradient between two colours (1), the ambient space's volume textures (2), or nothing at all (-1).
	class AmbientOutputProcess final : public ColorOutputProcess
	{
		public:

			AmbientOutputProcess();
			~AmbientOutputProcess() override;

			Process *Replicate(void) const override;

			int32 GenerateSignature(const ShaderCompileState& state, uint32 *signature) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;

			static int32 GetAmbientMode(const ShaderCompileState& state);
	};

	// Writes its scalar input to the alpha of the colour output.
	class AmbientAlphaOutputProcess : public OutputProcess
	{
		protected:

			AmbientAlphaOutputProcess(const AmbientAlphaOutputProcess& outputProcess) = default;
			explicit AmbientAlphaOutputProcess(Type type);

		public:

			AmbientAlphaOutputProcess();
			~AmbientAlphaOutputProcess() override;

			Process *Replicate(void) const override;

			int32 GetPortCount(void) const override;
			uint32 GetPortFlags(int32 port) const override;
			const char *GetPortName(int32 port) const override;

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// The glow mask in alpha; drawing with it also adds to the destination alpha.
	class GlowOutputProcess final : public AmbientAlphaOutputProcess
	{
		public:

			GlowOutputProcess();
			~GlowOutputProcess() override;

			Process *Replicate(void) const override;

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
	};

	// An additive term whose value is its input: it writes no code.
	class EmissionOutputProcess final : public ColorOutputProcess
	{
		public:

			EmissionOutputProcess();
			~EmissionOutputProcess() override;

			Process *Replicate(void) const override;

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const override;
	};

	// The base of the reflection and refraction terms, which sample the scene image drawn for them at the
	// fragment displaced by the normal or the vertex warp. Their values are read through a pointer, so that a
	// compiled clone follows the process (or the material attribute) it was made from.
	class WarpOutputProcess : public ColorOutputProcess
	{
		private:

			int32			valueCount;
			float			warpValue[2];
			const float		*valuePointer;

		protected:

			WarpOutputProcess(Type type, int32 count);
			WarpOutputProcess(const WarpOutputProcess& outputProcess);

			void GenerateWarpData(const ShaderCompileState& state, ProcessData *data, const Render::TextureObject *image, ParameterProc *proc) const;

			// With the normal connected, the warp comes from it.
			bool NormalConnected(void) const
			{
				return (FindIncomingRoute(1) != nullptr);
			}

			float GetWarpValue(int32 index) const
			{
				return (warpValue[index]);
			}

			void SetWarpValue(int32 index, float value)
			{
				warpValue[index] = value;
			}

		public:

			~WarpOutputProcess() override;

			// Makes the process read its values from storage that outlives it.
			void SetValuePointer(const float *pointer)
			{
				valuePointer = pointer;
			}

			void CopySettings(const Process *process) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// The scale from a unit warp to pixels: the focal length times half the viewport width.
			static float GetWarpScale(void);
	};

	// Values: the reflectivity at normal incidence (0 to 1) and the offset scale.
	class ReflectionOutputProcess final : public WarpOutputProcess
	{
		public:

			ReflectionOutputProcess();
			~ReflectionOutputProcess() override;

			Process *Replicate(void) const override;

			float GetReflectivity(void) const
			{
				return (GetWarpValue(0));
			}

			float GetOffsetScale(void) const
			{
				return (GetWarpValue(1));
			}

			void SetReflection(float reflectivity, float offsetScale)
			{
				SetWarpValue(0, reflectivity);
				SetWarpValue(1, offsetScale);
			}

			int32 GetRequiredProcesses(const ShaderCompileState& state, Type *type) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// Value: the offset scale.
	class RefractionOutputProcess final : public WarpOutputProcess
	{
		public:

			RefractionOutputProcess();
			~RefractionOutputProcess() override;

			Process *Replicate(void) const override;

			float GetOffsetScale(void) const
			{
				return (GetWarpValue(0));
			}

			void SetOffsetScale(float offsetScale)
			{
				SetWarpValue(0, offsetScale);
			}

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// The environment cube map, looked up along the view direction reflected about the normal, times the
	// input colour. Without a texture of its own it samples the ambient environment's.
	class EnvironmentOutputProcess final : public ColorOutputProcess
	{
		private:

			ProcessTextureReference		textureReference;

		public:

			EnvironmentOutputProcess();
			EnvironmentOutputProcess(const EnvironmentOutputProcess& outputProcess) = default;
			~EnvironmentOutputProcess() override;

			const char *GetTextureName(void) const
			{
				return (textureReference.GetName());
			}

			Texture *GetTexture(void) const
			{
				return (textureReference.GetTexture());
			}

			// Copies the name (cut to 95 characters) and loads the texture, which stays null when it cannot be
			// loaded; null clears both.
			void SetTextureName(const char *name)
			{
				textureReference.SetName(name);
			}

			Process *Replicate(void) const override;

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// The lit colour: its input times the light's colour, attenuation, projection or shadow, by light kind.
	class LightOutputProcess final : public ColorOutputProcess
	{
		public:

			LightOutputProcess();
			~LightOutputProcess() override;

			Process *Replicate(void) const override;

			bool ArbCompatible(const ShaderCompileState& state) const override;
			int32 GenerateSignature(const ShaderCompileState& state, uint32 *signature) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;

			// The shader type, with a cube light drawn as a point light when the renderable asks for it.
			static int32 GetLightMode(const ShaderCompileState& state);
	};

	// The bloom mask in alpha, shadowed like the light where the light has a shadow or projection.
	class BloomOutputProcess final : public AmbientAlphaOutputProcess
	{
		public:

			BloomOutputProcess();
			~BloomOutputProcess() override;

			Process *Replicate(void) const override;

			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// Writes alpha in the colour passes; in the shadow-map and velocity passes it kills the fragment instead.
	class AlphaTestOutputProcess final : public AmbientAlphaOutputProcess
	{
		public:

			AlphaTestOutputProcess();
			~AlphaTestOutputProcess() override;

			Process *Replicate(void) const override;

			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// The sum of two additive outputs, made by the compiler.
	class AdditiveOutputProcess final : public ColorOutputProcess
	{
		public:

			AdditiveOutputProcess();
			~AdditiveOutputProcess() override;

			Process *Replicate(void) const override;

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// The fog factor of a fogged program, made by the compiler. Instead of a parameter callback it gives the
	// shader data its fog function, which loads the fog plane before a fogged variant is drawn.
	class FogProcess : public Process
	{
		protected:

			explicit FogProcess(Type type);
			FogProcess(const FogProcess& fogProcess) = default;

		public:

			~FogProcess() override;

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;

			// Vertex environment 41: the fog plane, in object space for a renderable with a transform.
			static void FogPlaneProc(const Renderable *renderable, const void *cookie);
	};

	class ConstantFogProcess final : public FogProcess
	{
		public:

			ConstantFogProcess();
			~ConstantFogProcess() override;

			Process *Replicate(void) const override;

			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	class LinearFogProcess final : public FogProcess
	{
		public:

			LinearFogProcess();
			~LinearFogProcess() override;

			Process *Replicate(void) const override;

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// The last process of a fogged program: the colour routed into port 0 combined with the fog factor routed
	// into port 1. Neither port is declared, so they add nothing to the signature. 'AMBF' fades to the fog
	// colour, 'LITF' to black for colours that the blending adds, 'ALPF' to the fog colour and lets the fog
	// show through alpha-blended surfaces.
	class FinalProcess final : public Process
	{
		private:

			const char		*arbCode;
			const char		*glslCode;

		public:

			explicit FinalProcess(Type type);
			FinalProcess(const FinalProcess& finalProcess) = default;
			~FinalProcess() override;

			Process *Replicate(void) const override;

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// The velocity pass's output: the screen motion between the previous and current clip positions, scaled by
	// fragment parameter 15 and limited to one per axis, biased to 0.5, with half the depth and its slope. A
	// renderable drawn without motion (its draw flags, or a pass for distortion only) writes no motion, and
	// with the alternate flag no depth either.
	class VelocityOutputProcess final : public OutputProcess
	{
		public:

			VelocityOutputProcess();
			~VelocityOutputProcess() override;

			Process *Replicate(void) const override;

			bool ArbCompatible(const ShaderCompileState& state) const override;
			int32 GenerateSignature(const ShaderCompileState& state, uint32 *signature) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;

			// 1 moving, 2 neither motion nor depth, 3 depth without motion.
			static int32 GetVelocityState(const ShaderCompileState& state);
	};
}
