#pragma once

#include "graphics/ProgramCache.h"
#include "graphics/Renderable.h"
#include "graphics/VertexTransform.h"
#include "platform/PlatformGL.h"

#include <string.h>
#include <vector>

// Shader data made by hand, for drawing before, or without, the shader compiler: programs from the vertex
// transform snippets and fixed fragment programs, with the colour taken from the render parameter.
namespace KzTest
{
	// Writes the colour in environment parameter 53 (the render parameter) as the vertex colour.
	inline const Kz::VertexSnippet kParameterColorSnippet = {'PCOL', "MOV\t\tresult.color, program.env[53];\n"};

	// Points one pixel wide.
	inline const Kz::VertexSnippet kPointSizeSnippet = {'PSZ1', "MOV\t\tresult.pointsize, 1.0;\n"};

	// The vertex program of the codes, from the transform snippets and the two snippets above; with the
	// caller's reference.
	inline Kz::VertexProgram *GetVertexProgram(const std::vector<Kz::uint32>& codes)
	{
		std::vector<Kz::uint32> key(1, (Kz::uint32) codes.size());
		std::vector<const Kz::VertexSnippet *> snippets;
		for (Kz::uint32 code : codes)
		{
			key.push_back(code);
			snippets.push_back((code == 'PCOL') ? &kParameterColorSnippet : ((code == 'PSZ1') ? &kPointSizeSnippet : Kz::FindTransformSnippet(code)));
		}

		return (Kz::VertexProgram::Get(key.data(), snippets.data()));
	}

	// A fragment program under a one-word key, with the caller's reference.
	inline Kz::FragmentProgram *GetFragmentProgram(Kz::uint32 code, const char *text, bool assembly = true)
	{
		const Kz::uint32 key[2] = {1, code};
		Kz::FragmentProgram *program = Kz::FragmentProgram::Find(key);
		if (program)
		{
			return (program);
		}

		strcpy(Kz::Render::programText, text);
		return (Kz::FragmentProgram::New(key, (Kz::int32) strlen(text), assembly));
	}

	inline Kz::FragmentProgram *GetVertexColorProgram(void)
	{
		return (GetFragmentProgram('VCFP', "!!ARBfp1.0\nMOV\t\tresult.color, fragment.color;\nEND"));
	}

	// Gives the segment a shader data of the type in the renderable's slot, with variant 0 compiled from the
	// programs (the caller's references pass to it), the position transform of the renderable's flags and the
	// render parameter callback. The codes receive the transform's snippet codes, counted by the first word.
	inline Kz::ShaderData *MakeShaderData(Kz::Renderable *renderable, Kz::RenderSegment *segment, Kz::int32 type,
		Kz::VertexProgram *vertexProgram, Kz::FragmentProgram *fragmentProgram, Kz::uint32 *codes = nullptr)
	{
		Kz::ShaderData *data = new Kz::ShaderData(segment->GetShaderDataSlot(type, renderable->GetShaderDataSlot()), type);
		Kz::uint32 localCodes[8] = {0};
		Kz::ShaderData::AddPositionTransform(renderable, (codes) ? codes : localCodes, data);
		data->SetBlendState(Kz::kBlendOpaque);
		data->SetVertexProgram(0, vertexProgram);
		data->SetFragmentProgram(0, fragmentProgram);
		data->SetVariantMask(1);
		data->AddParameterCallback(&Kz::RenderParameterCallback, nullptr);
		return (data);
	}

	// The usual shader data: the renderable's colour through the vertex colour.
	inline Kz::ShaderData *MakeColorShaderData(Kz::Renderable *renderable, Kz::int32 type = Kz::kShaderAmbient)
	{
		return (MakeShaderData(renderable, renderable->GetFirstRenderSegment(), type, GetVertexProgram({'MODL', 'PCOL'}), GetVertexColorProgram()));
	}

	// The same for a segment of a renderable drawn with the position transform its flags choose (an infinitely
	// far sky, a node's transform).
	inline Kz::ShaderData *MakeTransformedColorShaderData(Kz::Renderable *renderable, Kz::RenderSegment *segment, Kz::int32 type = Kz::kShaderAmbient)
	{
		Kz::uint32 codes[8] = {0};
		Kz::ShaderData *data = MakeShaderData(renderable, segment, type, nullptr, GetVertexColorProgram(), codes);
		std::vector<Kz::uint32> list(codes + 1, codes + 1 + codes[0]);
		list.push_back('PCOL');
		data->SetVertexProgram(0, GetVertexProgram(list));
		return (data);
	}
}
