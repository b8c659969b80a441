#pragma once

#include "graphics/MicrofacetLookup.h"
#include "shaders/TextureProcesses.h"

// Processes that each stand for a small piece of lighting or texturing mathematics: diffuse and specular
// terms, microfacet reflection, combined normals, reflected vectors, the tangent-to-world transform, parallax
// offsets and horizon shadowing, and the fire and distortion samplers that the graph builders make. Without a
// normal input the lighting terms work in tangent space, where N.X is X.z.
namespace Kz
{
	class MicrofacetAttribute;

	// Whether port 0 ("N") of a lighting term is connected.
	class LightingProcess : public Process
	{
		protected:

			explicit LightingProcess(Type type) : Process(type)
			{
			}

			LightingProcess(const LightingProcess& process) = default;

			bool NormalConnected(void) const
			{
				return (FindIncomingRoute(0) != nullptr);
			}

		public:

			uint32 GetPortFlags(int32 port) const override;
	};

	class DiffuseProcess final : public LightingProcess
	{
		public:

			DiffuseProcess();
			~DiffuseProcess() override;

			Process *Replicate(void) const override;

			int32 GetPortCount(void) const override;
			const char *GetPortName(int32 port) const override;

			int32 GetRequiredProcesses(const ShaderCompileState& state, Type *type) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// The specular power of the halfway direction's cosine; the power comes into port 1.
	class SpecularProcess final : public LightingProcess
	{
		public:

			SpecularProcess();
			~SpecularProcess() override;

			Process *Replicate(void) const override;

			int32 GetPortCount(void) const override;
			const char *GetPortName(int32 port) const override;

			int32 GetRequiredProcesses(const ShaderCompileState& state, Type *type) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// Rough reflection through the shared lookup texture of its colour and slopes. The threshold and the
	// texture come from a source that outlives compiled programs: the process itself, the process a clone was
	// made from, or the material attribute the graph builder made it from.
	class MicrofacetProcess final : public LightingProcess
	{
		private:

			ColorRGBA			microfacetColor;
			Vector2D			microfacetSlope;
			float				microfacetThreshold;
			MicrofacetLink		microfacetLink;

			const MicrofacetProcess		*sourceProcess;
			MicrofacetAttribute			*sourceAttribute;

			// Drops the lookup texture and derives the threshold again after the values changed.
			void ValuesChanged(void);

			Texture *GetLookupTexture(void) const;
			const float *GetThresholdPointer(void) const;

			static void ThresholdProc(const Renderable *renderable, const void *cookie);

		public:

			MicrofacetProcess();
			MicrofacetProcess(const MicrofacetProcess& microfacetProcess);
			~MicrofacetProcess() override;

			const ColorRGBA& GetMicrofacetColor(void) const
			{
				return (microfacetColor);
			}

			const Vector2D& GetMicrofacetSlope(void) const
			{
				return (microfacetSlope);
			}

			float GetMicrofacetThreshold(void) const
			{
				return (microfacetThreshold);
			}

			void SetMicrofacetValues(const ColorRGBA& color, const Vector2D& slope);

			// Copies the attribute's colour, slopes and threshold, and reads the threshold and the lookup
			// texture from it from now on.
			void SetMicrofacetAttribute(MicrofacetAttribute *attribute);

			Process *Replicate(void) const override;

			int32 GetPortCount(void) const override;
			const char *GetPortName(int32 port) const override;

			void CopySettings(const Process *process) override;
			int32 GenerateSignature(const ShaderCompileState& state, uint32 *signature) const override;
			int32 GetRequiredProcesses(const ShaderCompileState& state, Type *type) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// Adds the slopes of two normals and normalises the sum.
	class CombineNormalsProcess final : public Process
	{
		public:

			CombineNormalsProcess();
			~CombineNormalsProcess() override;

			Process *Replicate(void) const override;

			int32 GetPortCount(void) const override;
			const char *GetPortName(int32 port) const override;

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// Reflects V about N, or about the z axis without N.
	class ReflectVectorProcess final : public Process
	{
		public:

			ReflectVectorProcess();
			~ReflectVectorProcess() override;

			Process *Replicate(void) const override;

			int32 GetPortCount(void) const override;
			uint32 GetPortFlags(int32 port) const override;
			const char *GetPortName(int32 port) const override;

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// V times the tangent-to-world rows that the vertex program delivers.
	class WorldTransformProcess final : public Process
	{
		public:

			WorldTransformProcess();
			~WorldTransformProcess() override;

			Process *Replicate(void) const override;

			int32 GetPortCount(void) const override;
			const char *GetPortName(int32 port) const override;

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// Offsets a texture coordinate along the view direction by the height in a normal map's alpha; with the
	// "renderParallaxMapping" option off it hands its coordinate through.
	class ParallaxProcess final : public TextureMapProcess
	{
		private:

			static bool ParallaxOn(void);
			static void ParallaxScaleProc(const Renderable *renderable, const void *cookie);

		public:

			ParallaxProcess();
			ParallaxProcess(const ParallaxProcess& parallaxProcess);
			~ParallaxProcess() override;

			Process *Replicate(void) const override;

			int32 GetRequiredProcesses(const ShaderCompileState& state, Type *type) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// Shadows the colour in port 1 by two horizon maps looked up in the light's direction; off (the colour
	// passes through) when the "renderHorizonMapping" option is off or the flags (kHorizonExcludeInfiniteLight,
	// kHorizonExcludePointLight) exclude the light.
	class HorizonProcess final : public TextureMapProcess
	{
		private:

			ProcessTextureReference		secondTexture;
			uint32						horizonFlags;

			bool HorizonOn(const ShaderCompileState& state) const;

		public:

			HorizonProcess();
			HorizonProcess(const HorizonProcess& horizonProcess);
			~HorizonProcess() override;

			uint32 GetHorizonFlags(void) const
			{
				return (horizonFlags);
			}

			void SetHorizonFlags(uint32 flags)
			{
				horizonFlags = flags;
			}

			const char *GetSecondTextureName(void) const
			{
				return (secondTexture.GetName());
			}

			void SetSecondTextureName(const char *name)
			{
				secondTexture.SetName(name);
			}

			Process *Replicate(void) const override;

			int32 GetPortCount(void) const override;
			const char *GetPortName(int32 port) const override;

			int32 GenerateSignature(const ShaderCompileState& state, uint32 *signature) const override;
			int32 GetRequiredProcesses(const ShaderCompileState& state, Type *type) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateResultName(const ShaderCompileState& state, const ProcessData *data, const OperandDescriptor *operand, char *name) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// A texture coordinate displaced by the noise texture sampled at three scrolling positions. Its values are
	// the intensity and three velocities, read through a pointer so that a compiled clone follows its source.
	class FireProcess final : public TextureMapProcess
	{
		private:

			float			fireParameter[7];
			const float		*parameterPointer;

			static void FireProc(const Renderable *renderable, const void *cookie);

		public:

			FireProcess();
			FireProcess(const FireProcess& fireProcess);
			~FireProcess() override;

			const float *GetFireParameters(void) const
			{
				return (fireParameter);
			}

			void SetFireParameters(const float *parameter);

			// Reads the seven values from storage that outlives the process from now on.
			void SetParameterPointer(const float *pointer)
			{
				parameterPointer = pointer;
			}

			Process *Replicate(void) const override;

			int32 GetPortCount(void) const override;

			void CopySettings(const Process *process) override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// The screen offset of a distorting surface: a normal map's xy over the interpolated depth, and its
	// negation.
	class DistortionProcess final : public TextureMapProcess
	{
		private:

			static void DepthPlaneProc(const Renderable *renderable, const void *cookie);

		public:

			DistortionProcess();
			DistortionProcess(const DistortionProcess& distortionProcess);
			~DistortionProcess() override;

			Process *Replicate(void) const override;

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};
}
