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

	// 'TNRM': the normal of the x projection plane, expanded to -1..1 and mixed between the two materials; the
	// kinds of the y and z planes derive from it.
	class TerrainNormalProcess : public TextureMapProcess
	{
		private:

			int32		projectionPlane;

		protected:

			TerrainNormalProcess(Type type, int32 plane);

		public:

			TerrainNormalProcess();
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

	// 'TNM2': the normal of the y projection plane.
	class TerrainNormal2Process final : public TerrainNormalProcess
	{
		public:

			TerrainNormal2Process() : TerrainNormalProcess('TNM2', 1)
			{
			}

			Process *Replicate(void) const override
			{
				return (new TerrainNormal2Process(*this));
			}
	};

	// 'TNM3': the normal of the z projection plane.
	class TerrainNormal3Process final : public TerrainNormalProcess
	{
		public:

			TerrainNormal3Process() : TerrainNormalProcess('TNM3', 2)
			{
			}

			Process *Replicate(void) const override
			{
				return (new TerrainNormal3Process(*this));
			}
	};

	// The diffuse ('TDIF') and specular ('TSPC') terms. With "renderTerrainBumps" on and all three plane normals
	// connected, each plane's normal is lit in its plane's tangent frame and the three are weighted by the
	// projection; otherwise the interpolated vertex normal is lit in object space. The specular term raises its
	// result to the power routed into port 3.
	class TerrainLightingProcess : public Process
	{
		private:

			bool TerrainBumps(void) const;

		protected:

			explicit TerrainLightingProcess(Type type);

		public:

			~TerrainLightingProcess() override;

			int32 GetPortCount(void) const override;
			uint32 GetPortFlags(int32 port) const override;
			const char *GetPortName(int32 port) const override;

			int32 GetRequiredProcesses(const ShaderCompileState& state, Type *type) const override;
			void GenerateProcessData(const ShaderCompileState& state, ProcessData *data) const override;
			int32 GenerateArbCode(const ShaderCompileState& state, const char **code) const override;
			int32 GenerateGlslCode(const ShaderCompileState& state, const char **code) const override;
	};

	class TerrainDiffuseProcess final : public TerrainLightingProcess
	{
		public:

			TerrainDiffuseProcess() : TerrainLightingProcess('TDIF')
			{
			}

			Process *Replicate(void) const override
			{
				return (new TerrainDiffuseProcess(*this));
			}
	};

	class TerrainSpecularProcess final : public TerrainLightingProcess
	{
		public:

			TerrainSpecularProcess() : TerrainLightingProcess('TSPC')
			{
			}

			Process *Replicate(void) const override
			{
				return (new TerrainSpecularProcess(*this));
			}
	};

	// Registers the terrain samplers and lighting terms once and names them; the standard registration calls it.
	void RegisterTerrainProcesses(void);
}
