#include "graphics/GraphicsMgr.h"
#include "graphics/ProgramCache.h"
#include "core/Engine.h"
#include "core/Text.h"
#include "core/Variables.h"
#include "graphics/Renderable.h"
#include "graphics/Texture.h"

using namespace Kz;

namespace
{
	constexpr uint32 kProgramOptionMask = kRenderOptionNormalizeBumps | kRenderOptionParallaxMapping | kRenderOptionHorizonMapping | kRenderOptionTerrainBumps;

	typedef void OptionProc(Variable *variable, void *cookie);

	struct OptionVariable
	{
		const char		*name;
		uint32			option;
		OptionProc		*proc;
	};

	int32 ClampDetailLevel(const char *value)
	{
		int32 level = Text::StringToInteger(value);
		return ((level < 0) ? 0 : ((level > 2) ? 2 : level));
	}

	// Textures are built again with the new setting at the next frame begin.
	void DropTextures(uint32& renderFlags)
	{
		renderFlags |= kRenderReactivateTextures;
		Texture::DeactivateAll();
	}
}

template <uint32 option> void GraphicsMgr::RenderOptionProc(Variable *variable, void *cookie)
{
	GraphicsMgr *graphicsMgr = static_cast<GraphicsMgr *>(cookie);
	if (Text::StringToInteger(variable->GetValue()) != 0)
	{
		graphicsMgr->renderOptionFlags |= option;
	}
	else
	{
		graphicsMgr->renderOptionFlags &= ~option;
	}

	// The velocity image is made at start-up only when an effect needs it; one switched on later makes it
	// now, or without framebuffer targets stays without effect.
	if constexpr ((option & (kRenderOptionMotionBlur | kRenderOptionDistortion)) != 0)
	{
		if (graphicsMgr->renderOptionFlags & option)
		{
			graphicsMgr->ConstructVelocityTarget();
		}
	}

	// These options shape the generated programs, which are built again on their next use. The option is no
	// part of a program's signature, so the programs go too: the caches would hand back the old texts.
	if constexpr ((option & kProgramOptionMask) != 0)
	{
		ShaderData::DeleteAll();
		FragmentProgram::PurgeUnused();
		VertexProgram::PurgeUnused();
	}
}

void GraphicsMgr::TextureDetailLevelProc(Variable *variable, void *cookie)
{
	GraphicsMgr *graphicsMgr = static_cast<GraphicsMgr *>(cookie);
	graphicsMgr->textureDetailLevel = ClampDetailLevel(variable->GetValue());
	DropTextures(graphicsMgr->renderFlags);
}

void GraphicsMgr::PaletteDetailLevelProc(Variable *variable, void *cookie)
{
	GraphicsMgr *graphicsMgr = static_cast<GraphicsMgr *>(cookie);
	graphicsMgr->paletteDetailLevel = ClampDetailLevel(variable->GetValue());
	DropTextures(graphicsMgr->renderFlags);
}

void GraphicsMgr::TextureAnisotropyProc(Variable *variable, void *cookie)
{
	GraphicsMgr *graphicsMgr = static_cast<GraphicsMgr *>(cookie);
	graphicsMgr->textureAnisotropy = Text::StringToInteger(variable->GetValue());
	DropTextures(graphicsMgr->renderFlags);
}

void GraphicsMgr::PostBrightnessProc(Variable *variable, void *cookie)
{
	static_cast<GraphicsMgr *>(cookie)->postBrightness = Text::StringToFloat(variable->GetValue());
}

void GraphicsMgr::InitializeVariables(void)
{
	const OptionVariable optionVariables[] =
	{
		{"renderNormalizeBumps", kRenderOptionNormalizeBumps, &RenderOptionProc<kRenderOptionNormalizeBumps>},
		{"renderParallaxMapping", kRenderOptionParallaxMapping, &RenderOptionProc<kRenderOptionParallaxMapping>},
		{"renderHorizonMapping", kRenderOptionHorizonMapping, &RenderOptionProc<kRenderOptionHorizonMapping>},
		{"renderTerrainBumps", kRenderOptionTerrainBumps, &RenderOptionProc<kRenderOptionTerrainBumps>},
		{"postGlowEffects", kRenderOptionGlowEffects, &RenderOptionProc<kRenderOptionGlowEffects>},
		{"postMotionBlur", kRenderOptionMotionBlur, &RenderOptionProc<kRenderOptionMotionBlur>},
		{"postDistortion", kRenderOptionDistortion, &RenderOptionProc<kRenderOptionDistortion>}
	};

	// A variable that already exists keeps its value; the hardware's defaults apply to new ones only.
	uint32 mask = capabilities.GetRenderOptionMask();
	uint32 options = 0;
	for (const OptionVariable& entry : optionVariables)
	{
		Variable *variable = TheEngine->InitVariable(entry.name, ((mask & entry.option) != 0) ? "0" : "1", kVariablePermanent);
		if (Text::StringToInteger(variable->GetValue()) != 0)
		{
			options |= entry.option;
		}

		variable->SetVariableProc(entry.proc, this);
	}

	// Weak hardware starts without motion blur whatever the setting; switching it on later is the user's choice.
	if (!capabilities.MotionBlurAllowed())
	{
		options &= ~kRenderOptionMotionBlur;
	}

	renderOptionFlags = options;

	TheEngine->InitVariable("textureDetailLevel", "0", kVariablePermanent, &TextureDetailLevelProc, this);
	TheEngine->InitVariable("paletteDetailLevel", "0", kVariablePermanent, &PaletteDetailLevelProc, this);

	Variable *anisotropy = TheEngine->InitVariable("textureAnisotropy", "1", kVariablePermanent);
	textureAnisotropy = Text::StringToInteger(anisotropy->GetValue());
	anisotropy->SetVariableProc(&TextureAnisotropyProc, this);

	TheEngine->InitVariable("postBrightness", "1.0", kVariablePermanent, &PostBrightnessProc, this);
}
