#pragma once

#include "shaders/InterpolantProcesses.h"
#include "shaders/TextureProcesses.h"

// The processes that shade voxel terrain by triplanar projection: the coordinate process that computes, once per
// program, the projection weights and the texture layers or palette tiles of the three planes for the two
// materials a vertex mixes; the texture and normal samplers that read them; and the diffuse and specular terms
// that light the three plane normals. Terrain vertices select their materials through their colour: red and
// green switch the first and second material to their second layer set, blue mixes the two.
namespace Kz
{
	// The six terrain texture parameter vectors, fragment parameters 17 to 22.
	constexpr int32 kTerrainParameterCount = 6;
	constexpr int32 kFragmentTerrainParameter = 17;

	// 'TERA': built only as the derived process that the terrain samplers require. It serves the texture of the
	// sampler it was first joined to, and writes the temporaries trip, trc1 to trc4 and, for palette textures,
	// tlod.
	class TerrainCoordinateProcess final : public InterpolantProcess
	{
		private:

			// The texture of the process this one was joined to first, or null.
			const Texture *GetServedTexture(void) const;

			// Whether the texture is a 2D array, and its palette values ((1, 1) for a texture without palette).
			bool ArrayServed(void) const;
			void GetPaletteValues(int32 *value) const;

		public:

			TerrainCoordinateProcess();
			~TerrainCoordinateProcess() override;

			Process *Replicate(void) const override;

			bool ArbCompatible(const ShaderCompileState& state) const override;
			int32 GenerateSignature(const ShaderCompileState& state, uint32 *signature) const override;

			// Also installs the callback that uploads the renderable's six terrain parameters.
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;

			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// 'TTEX': the texture of both materials on the three planes, weighted by the projection and mixed by the
	// vertex colour's blue channel. It has no port: its coordinates are the temporaries of 'TERA'.
	class TerrainTextureProcess final : public TextureMapProcess
	{
		public:

			TerrainTextureProcess();
			~TerrainTextureProcess() override;

			Process *Replicate(void) const override;

			int32 GetPortCount(void) const override;
			const char *GetPortName(int32 port) const override;

			// Array textures need the GPU program 4 assembly, the others the NV fragment program 2 option.
			bool ArbCompatible(const ShaderCompileState& state) const override;
			int32 GetRequiredProcesses(const ShaderCompileState& state, Type *type) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// 'TNRM', 'TNM2', 'TNM3': the normal of one projection plane (x, y, z), expanded to -1..1 and mixed between
	// the two materials.
	class TerrainNormalProcess final : public TextureMapProcess
	{
		private:

			int32		projectionPlane;

		public:

			explicit TerrainNormalProcess(int32 plane = 0);
			~TerrainNormalProcess() override;

			Process *Replicate(void) const override;

			int32 GetPortCount(void) const override;
			const char *GetPortName(int32 port) const override;

			bool ArbCompatible(const ShaderCompileState& state) const override;
			int32 GetRequiredProcesses(const ShaderCompileState& state, Type *type) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// The diffuse ('TDIF') and specular ('TSPC') terms. With "renderTerrainBumps" on and all three plane normals
	// connected, each plane's normal is lit in its plane's tangent frame and the three are weighted by the
	// projection; otherwise the interpolated vertex normal is lit in object space. The specular term raises its
	// result to the power routed into port 3.
	class TerrainLightingProcess final : public Process
	{
		private:

			bool TerrainBumps(void) const;

		public:

			explicit TerrainLightingProcess(Type type = 'TDIF');
			~TerrainLightingProcess() override;

			Process *Replicate(void) const override;

			int32 GetPortCount(void) const override;
			uint32 GetPortFlags(int32 port) const override;
			const char *GetPortName(int32 port) const override;

			int32 GetRequiredProcesses(const ShaderCompileState& state, Type *type) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	// Registers the terrain samplers and lighting terms once and names them; the standard registration calls it.
	void RegisterTerrainProcesses(void);
}
