#pragma once

#include "shaders/Process.h"

// The processes of the full-screen pass that writes the finished scene to the window. They read the scene,
// velocity, distortion and glow images from rectangle textures on fixed units 0 to 3, and the colour
// transform from fragment parameters 0 to 3, the distortion scale from parameter 16.
namespace Kz
{
	enum
	{
		kPostTextureColor		= 0,
		kPostTextureVelocity	= 1,
		kPostTextureDistortion	= 2,
		kPostTextureGlow		= 3
	};

	// A process whose code is one fixed snippet in each language, with the register use of its record.
	class PostProcess : public Process
	{
		private:

			int32		portCount;
			int32		inputCount;
			int32		resultCount;
			int32		scratchCount;

		protected:

			PostProcess(Type type, int32 ports, int32 inputs, int32 result, int32 scratch);
			PostProcess(const PostProcess& postProcess) = default;

		public:

			~PostProcess() override;

			int32 GetPortCount(void) const override;
			const char *GetPortName(int32 port) const override;

			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;

			// Appends the graph of the final program for the option bits (kFinalColorMatrix and the others):
			// a position (distorted or plain) into the colour reader (blurred or plain), glow added, and the
			// colour transform last.
			static void BuildFinalGraph(uint32 bits, ShaderGraph *graph);
	};

	// The scene colour at the position routed in.
	class PostColorProcess final : public PostProcess
	{
		public:

			PostColorProcess();
			~PostColorProcess() override;

			Process *Replicate(void) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// The fragment position moved by the difference of the distortion image's two offset pairs.
	class PostDistortionProcess final : public PostProcess
	{
		public:

			PostDistortionProcess();
			~PostDistortionProcess() override;

			Process *Replicate(void) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// The scene colour blurred along the velocity image; the depth-aware variant leaves out samples that lie
	// in front of the centre's depth, so that a moving object does not smear over what is behind it.
	class PostMotionBlurProcess final : public PostProcess
	{
		private:

			uint8		depthAwareFlag;

		public:

			explicit PostMotionBlurProcess(uint8 flag = 0);
			~PostMotionBlurProcess() override;

			uint8 GetDepthAwareFlag(void) const
			{
				return (depthAwareFlag);
			}

			Process *Replicate(void) const override;
			int32 GenerateSignature(const ShaderCompileState& state, uint32 *signature) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// Writes the half-size glow image: the scene's colour weighted by its alpha, spread horizontally.
	class PostGlowExtractProcess final : public PostProcess
	{
		public:

			PostGlowExtractProcess();
			~PostGlowExtractProcess() override;

			Process *Replicate(void) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// Adds the glow image, spread vertically, to the colour routed in.
	class PostGlowProcess final : public PostProcess
	{
		public:

			PostGlowProcess();
			~PostGlowProcess() override;

			Process *Replicate(void) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// Writes the colour output: the colour routed in times the scale plus the offset, or with the full flag
	// through three matrix rows plus the offset.
	class PostTransformProcess final : public PostProcess
	{
		private:

			uint8		matrixFlag;

		public:

			explicit PostTransformProcess(uint8 flag = 0);
			~PostTransformProcess() override;

			uint8 GetMatrixFlag(void) const
			{
				return (matrixFlag);
			}

			Process *Replicate(void) const override;
			int32 GenerateSignature(const ShaderCompileState& state, uint32 *signature) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};
}
