#pragma once

#include "TestProcesses.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Renderable.h"
#include "shaders/ShaderCompiler.h"
#include "support/DataFolderTest.h"
#include "support/ShaderGraphBuilder.h"

#include <functional>
#include <memory>
#include <string>

namespace KzTest
{
	// A quad with every vertex array a generated program may read.
	class FullRenderable : public Kz::Renderable
	{
		public:

			float		position[12] = {0.0F, 0.0F, -2.0F, 1.0F, 0.0F, -2.0F, 1.0F, 1.0F, -2.0F, 0.0F, 1.0F, -2.0F};
			float		previous[12] = {0.0F, 0.0F, -2.0F, 1.0F, 0.0F, -2.0F, 1.0F, 1.0F, -2.0F, 0.0F, 1.0F, -2.0F};
			float		normal[12] = {0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 1.0F};
			float		color[16] = {1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F, 1.0F};
			float		tangent[16] = {1.0F, 0.0F, 0.0F, 1.0F, 1.0F, 0.0F, 0.0F, 1.0F, 1.0F, 0.0F, 0.0F, 1.0F, 1.0F, 0.0F, 0.0F, 1.0F};
			float		texcoord[8] = {0.0F, 0.0F, 1.0F, 0.0F, 1.0F, 1.0F, 0.0F, 1.0F};

			explicit FullRenderable(Kz::RenderType type = Kz::kRenderQuads) : Renderable(type, Kz::kRenderStateDepthTest)
			{
				SetVertexCount(4);
				SetVertexArray(Kz::kArrayPosition, position, 3);
				SetVertexArray(Kz::kArrayPrevious, previous, 3);
				SetVertexArray(Kz::kArrayNormal, normal, 3);
				SetVertexArray(Kz::kArrayColor, color, 4);
				SetVertexArray(Kz::kArrayTangent, tangent, 4);
				SetVertexArray(Kz::kArrayTexcoord0, texcoord, 2);
				SetVertexArray(Kz::kArrayTexcoord1, texcoord, 2);
			}
	};

	// A working folder with a 2D and a cube texture, the display, the engine's process types, and a renderable
	// lit by an ambient colour.
	class ShaderFixture : public DataFolderTest
	{
		protected:

			Kz::ColorRGBA					ambientColor = Kz::ColorRGBA(0.5F, 0.5F, 0.5F, 1.0F);
			Kz::ColorRGBA					otherColor = Kz::ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F);
			Kz::AmbientEnvironment			environment = {};
			std::unique_ptr<FullRenderable>	renderable;
			Kz::GraphicsCapabilities		savedCapabilities;

			void SetUp(void) override;
			void TearDown(void) override;

			// The driver's answers, changed in place to stand for other hardware.
			static Kz::GraphicsCapabilities& Capabilities(void)
			{
				return (const_cast<Kz::GraphicsCapabilities&>(*Kz::TheGraphicsMgr->GetCapabilities()));
			}

			// The texts of a graph, or an empty text with the failure in it.
			Kz::uint32 Generate(Kz::ShaderType type, Kz::ShaderVariant variant, const std::function<void (GraphBuilder&)>& build, Kz::ShaderText *text, const Kz::Renderable *drawn = nullptr);

			// Compiles into a fresh shader data of the renderable's first segment, which replaces the one there
			// (deleting it), and returns it.
			Kz::ShaderData *Compile(Kz::ShaderType type, Kz::ShaderVariant variant, const std::function<void (GraphBuilder&)>& build, Kz::uint32 *result = nullptr, Kz::Renderable *drawn = nullptr);
	};
}
