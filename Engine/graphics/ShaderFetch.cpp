#include "graphics/Material.h"
#include "graphics/Renderable.h"
#include "graphics/VertexTransform.h"
#include "shaders/ShaderAttribute.h"

using namespace Kz;

namespace
{
	// Shader flags that reach the programs: the segment's and the material's own four.
	constexpr uint32 kMaterialShaderFlags = 0xF;

	// The hand-made graphs of a material are its attribute when that is its first attribute.
	const ShaderAttribute *GetShaderAttribute(const MaterialObject *material)
	{
		const Attribute *attribute = (material) ? material->GetAttributeList()->First() : nullptr;
		return (((attribute) && (attribute->GetAttributeType() == 'SHDR')) ? static_cast<const ShaderAttribute *>(attribute) : nullptr);
	}
}

ShaderData *ShaderData::Fetch(ShaderType type, ShaderVariant variant, const Renderable *renderable, const RenderSegment *segment)
{
	int32 slot = renderable->GetShaderDataSlot();
	ShaderData *shaderData = segment->GetShaderData(type, slot);
	if (!shaderData)
	{
		shaderData = new ShaderData(segment->GetShaderDataSlot(type, slot), type);
		if (!shaderData)
		{
			return (nullptr);
		}
	}

	const MaterialObject *material = segment->GetMaterialObject();
	uint32 flags = segment->GetSegmentFlags() | ((material) ? material->GetMaterialFlags() & kMaterialShaderFlags : 0);

	// The shadow-map and velocity passes test alpha in their programs, never with the fixed alpha test, and
	// they draw without fog.
	bool casterType = (type >= kShaderShadowCaster);
	if (casterType)
	{
		flags &= ~kShaderFlagAlphaTest;
		variant = kShaderVariantNoFog;
	}

	shaderData->SetShaderFlags(flags);

	// Whatever the variant held goes: a compilation that makes nothing leaves nothing to draw with.
	shaderData->SetVertexProgram(variant, nullptr);
	shaderData->SetFragmentProgram(variant, nullptr);

	bool basicAmbient = ((type <= kShaderVolumeAmbient) && (renderable->GetRenderableFlags() & kRenderableBasicAmbient));
	if (type <= kShaderVolumeAmbient)
	{
		// The basic ambient graph keeps the destination alpha: its blend adds one of it.
		uint32 blendState = renderable->GetAmbientBlendState();
		shaderData->SetBlendState((basicAmbient) ? (blendState & 0xFF) + 0x1000 : blendState);
	}
	else if (!casterType)
	{
		shaderData->SetBlendState((flags & kShaderFlagBloom) ? (uint32) kBlendAdditive : 0x1011U);
	}
	else
	{
		shaderData->SetBlendState(kBlendOpaque);
	}

	// A hand-made graph compiles itself; every other material has its graph built from its attributes.
	const ShaderAttribute *shaderAttribute = GetShaderAttribute(material);
	if (shaderAttribute)
	{
		shaderAttribute->CompileShader(type, variant, renderable, segment, shaderData);
	}
	else
	{
		const List<Attribute> *attributeList = segment->GetAttributeList();
		ShaderGraph graph;
		if (basicAmbient)
		{
			ShaderAttribute::BuildBasicAmbientShaderGraph(material, attributeList, renderable, &graph);
		}
		else if (type <= kShaderVolumeAmbient)
		{
			ShaderAttribute::BuildAmbientShaderGraph(renderable, segment, material, attributeList, &graph);
		}
		else if (!casterType)
		{
			ShaderAttribute::BuildLightShaderGraph(renderable, segment, material, attributeList, &graph);
		}
		else
		{
			ShaderAttribute::BuildAlphaTestShaderGraph(attributeList, renderable, material, &graph);
		}

		ShaderAttribute builder;
		builder.CompileShader(type, variant, renderable, segment, shaderData, &graph);
	}

	OcclusionQuery *query = renderable->GetOcclusionQuery();
	if ((basicAmbient) && (query) && (query->Create()))
	{
		shaderData->AddParameterCallback(&OcclusionQueryCallback, nullptr);
	}

	shaderData->SetVariantMask(shaderData->GetVariantMask() | (1 << variant));
	return (shaderData);
}
