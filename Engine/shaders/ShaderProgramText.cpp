/*
 * Turns an ordered list of shader processes into the text of one fragment program, in ARB assembly
 * or in GLSL 1.20, and then connects the samplers and parameters of a GLSL program. Allocate has
 * to run first, because it fills the process data, registers, interpolant slots and texture units
 * that the text is made from. WriteFragmentText then walks the same list in the same order, and
 * ExpandSnippet replaces the markers in the code pieces of each process. SetUpGlslProgram needs a
 * program object that is already linked, since it looks up uniform locations by the names written
 * into the text.
 */
#include "shaders/ShaderCompiler.h"
#include "shaders/InterpolantProcesses.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Renderable.h"

using namespace Kz;

namespace
{
	// These constants are passed to ExtensionUsable as row numbers, so a change that shifts either
	// of them stops the build here.
	static_assert(kExtensionGpuShader4 == 34);
	static_assert(kExtensionGpuProgram4 == 47);

	const char kLetter[4] = {'x', 'y', 'z', 'w'};

	// GLSL wants #version ahead of all other statements, so this goes out before anything else.
	// The rectangle extension supplies sampler2DRect.
	const char kGlslHeader[] = "#version 120\n#extension GL_ARB_texture_rectangle : require\n";

	// Lets snippets use Cg style names in GLSL. The half types become full vectors, so they save
	// no precision here.
	const char kGlslPrelude[] =
		"#define float2\t\t\tvec2\n#define float3\t\t\tvec3\n#define float4\t\t\tvec4\n#define half2\t\t\tvec2\n#define half3\t\t\tvec3\n"
		"#define half4\t\t\tvec4\n#define tex2D\t\t\ttexture2D\n#define tex2Dproj\t\ttexture2DProj\n#define tex3D\t\t\ttexture3D\n"
		"#define texCUBE\t\ttextureCube\n#define texRECT\t\ttexture2DRect\n#define lerp\t\t\tmix\n#define rsqrt\t\t\tinversesqrt\n"
		"#define frac\t\t\tfract\n#define ddx\t\t\tdFdx\n#define ddy\t\t\tdFdy\n#define saturate(x)\tclamp(x, 0.0, 1.0)\n";

	// The members mirror fragment program environment parameters 0 to 22 of the ARB programs.
	const char *const kProgramMemberName[Render::kFragmentParameterCount] =
	{
		"constant0", "constant1", "constant2", "constant3", "constant4", "constant5", "constant6", "constant7",
		"light_color", "ambient_delta", "fog_color", "fog_params", "parallax_scale", "microfacet_threshold",
		"reflection_params", "velocity_scale", "distortion_scale", "terrain_xy1", "terrain_xy2", "terrain_z12",
		"terrain_xy3", "terrain_xy4", "terrain_z34"
	};

	// Each component of a result is 1.0 or 0.0, so snippets can multiply by it. For example,
	// less(vec2(0.2, 0.8), 0.5) gives (1.0, 0.0).
	const char kGlslComparisons[] =
		"float less(float a, float b) {return (float(a < b));}\n"
		"vec2 less(vec2 a, float b) {return (vec2(a.x < b, a.y < b));}\n"
		"vec2 less(vec2 a, vec2 b) {return (vec2(a.x < b.x, a.y < b.y));}\n"
		"vec3 less(vec3 a, float b) {return (vec3(a.x < b, a.y < b, a.z < b));}\n"
		"vec3 less(vec3 a, vec3 b) {return (vec3(a.x < b.x, a.y < b.y, a.z < b.z));}\n"
		"vec4 less(vec4 a, float b) {return (vec4(a.x < b, a.y < b, a.z < b, a.w < b));}\n"
		"vec4 less(vec4 a, vec4 b) {return (vec4(a.x < b.x, a.y < b.y, a.z < b.z, a.w < b.w));}\n"
		"float greaterEqual(float a, float b) {return (float(a >= b));}\n"
		"vec2 greaterEqual(vec2 a, float b) {return (vec2(a.x >= b, a.y >= b));}\n"
		"vec2 greaterEqual(vec2 a, vec2 b) {return (vec2(a.x >= b.x, a.y >= b.y));}\n"
		"vec3 greaterEqual(vec3 a, float b) {return (vec3(a.x >= b, a.y >= b, a.z >= b));}\n"
		"vec3 greaterEqual(vec3 a, vec3 b) {return (vec3(a.x >= b.x, a.y >= b.y, a.z >= b.z));}\n"
		"vec4 greaterEqual(vec4 a, float b) {return (vec4(a.x >= b, a.y >= b, a.z >= b, a.w >= b));}\n"
		"vec4 greaterEqual(vec4 a, vec4 b) {return (vec4(a.x >= b.x, a.y >= b.y, a.z >= b.z, a.w >= b.w));}\n";

	// The samplers of the light and ambient textures that each shader type binds at fixed units.
	struct SamplerBinding
	{
		// A null name marks an unused entry, which SetUpGlslProgram skips.
		const char		*name;
		int32			unit;
	};

	struct TypeSamplers
	{
		const char			*declaration;
		SamplerBinding		binding[2];
	};

	// Indexed directly by shader type, so the rows must stay in the order of the type values. A
	// negative type uses the post-processing tables instead.
	const TypeSamplers kTypeSamplers[kShaderTypeCount] =
	{
		{"", {{nullptr, 0}, {nullptr, 0}}},
		{"", {{nullptr, 0}, {nullptr, 0}}},
		{"uniform sampler3D\t\t\tambientTexture1;\nuniform sampler3D\t\t\tambientTexture2;\n", {{"ambientTexture1", 12}, {"ambientTexture2", 13}}},
		{"", {{nullptr, 0}, {nullptr, 0}}},
		{"uniform sampler2DShadow\tshadowTexture;\n", {{"shadowTexture", 13}, {nullptr, 0}}},
		{"uniform sampler3D\t\t\tpointTexture;\n", {{"pointTexture", 14}, {nullptr, 0}}},
		{"uniform samplerCube\t\tprojectionCUBE;\nuniform sampler3D\t\t\tpointTexture;\n", {{"projectionCUBE", 13}, {"pointTexture", 14}}},
		{"uniform sampler2D\t\t\tprojection2D;\nuniform sampler3D\t\t\tspotTexture;\n", {{"projection2D", 13}, {"spotTexture", 15}}},
		{"", {{nullptr, 0}, {nullptr, 0}}},
		{"", {{nullptr, 0}, {nullptr, 0}}}
	};

	// Post-processing programs read the finished images on units 0 to 3.
	const char kPostSamplerDeclaration[] = "uniform sampler2DRect\t\tcolorTexture;\nuniform sampler2DRect\t\tvelocityTexture;\nuniform sampler2DRect\t\tdistortionTexture;\nuniform sampler2DRect\t\tglowTexture;\n";
	// An entry holds two bindings, so the four samplers take two entries. The declaration text
	// covers all four and stands in the first entry only.
	const TypeSamplers kPostSamplers[2] =
	{
		{kPostSamplerDeclaration, {{"colorTexture", 0}, {"velocityTexture", 1}}},
		{"", {{"distortionTexture", 2}, {"glowTexture", 3}}}
	};

	// Indexed by the texture target of a process, as are the two tables below, so all three must
	// keep the same order. The trailing space separates the type from the sampler name.
	const char *const kSamplerDeclaration[5] =
	{
		"uniform sampler2D ", "uniform sampler3D ", "uniform samplerCube ", "uniform sampler2DRect ", "uniform sampler2DArray "
	};

	const char *const kArbTarget[5] = {"2D", "3D", "CUBE", "RECT", "ARRAY2D"};
	// The prelude maps the first four names to GLSL functions. The array function comes from
	// GL_EXT_gpu_shader4.
	const char *const kGlslTarget[5] = {"tex2D", "tex3D", "texCUBE", "texRECT", "texture2DArray"};

	int32 CountConsumers(const Process *process)
	{
		// Counts routes, not processes: a process that reads this result on two ports counts
		// twice, which matches the one decrement per incoming route in Allocate.
		int32 count = 0;
		for (const Route *route = process->GetFirstOutgoingEdge(); route; route = route->GetNextOutgoingEdge())
		{
			count++;
		}

		return (count);
	}

	bool RowUsable(int32 row)
	{
		// Without a graphics manager every extension counts as unusable, so the text falls back to
		// the basic form.
		return ((TheGraphicsMgr) && (TheGraphicsMgr->ExtensionUsable(row)));
	}

	// Text written into a buffer of fixed size; writing past the end only sets the overflow flag.
	class TextWriter
	{
		private:

			char		*textBuffer;
			int32		textLength;
			int32		textCapacity;
			bool		overflowFlag;

		public:

			TextWriter(char *buffer, int32 capacity)
			{
				textBuffer = buffer;
				textLength = 0;
				// One character is held back for the final zero, so a buffer of 16 takes 15
				// characters. The capacity must be at least 1.
				textCapacity = capacity - 1;
				overflowFlag = false;
			}

			int32 GetLength(void) const
			{
				return (textLength);
			}

			char GetLastCharacter(void) const
			{
				// An empty text gives 0, which cannot match the '-' that ExpandSnippet looks for.
				return ((textLength > 0) ? textBuffer[textLength - 1] : 0);
			}

			void DropLastCharacter(void)
			{
				// There is no check for an empty text, so call this only after GetLastCharacter
				// has found a character.
				textLength--;
			}

			void Append(char c)
			{
				if (textLength < textCapacity)
				{
					textBuffer[textLength++] = c;
				}
				else
				{
					// Nothing clears the flag again, so a single lost character makes Finish
					// report failure.
					overflowFlag = true;
				}
			}

			void Append(const char *text)
			{
				while (*text != 0)
				{
					Append(*text++);
				}
			}

			void AppendNumber(int32 number)
			{
				char text[16];
				Text::IntegerToString(number, text, 15);
				Append(text);
			}

			// The length, or -1 when the text did not fit.
			int32 Finish(void)
			{
				// This stays inside the buffer because the length never exceeds the capacity,
				// which is one less than the buffer size.
				textBuffer[textLength] = 0;
				return ((overflowFlag) ? -1 : textLength);
			}
	};

	// Up to four component letters after a '.', as a snippet names them; the count is 0 without them.
	int32 ReadComponentLetters(const char *text, OperandDescriptor *operand)
	{
		if (text[0] != '.')
		{
			return (0);
		}

		int32 count = 0;
		while (count < 4)
		{
			char c = text[count + 1];
			// Reading ends at the first character that is not a swizzle letter, which also covers
			// the end of the string.
			int32 component = ((c >= 'a') && (c <= 'z')) ? Route::GetSwizzleLetterComponent((uint32) c) : -1;
			if (component < 0)
			{
				break;
			}

			operand->componentIndex[count++] = (uint8) component;
		}

		if (count == 0)
		{
			// A dot without component letters is not consumed, so the caller copies it as ordinary
			// text and the operand keeps its defaults.
			return (0);
		}

		for (int32 a = count; a < 4; a++)
		{
			// The last component fills the unused places, so ".xy" gives 0, 1, 1, 1.
			operand->componentIndex[a] = operand->componentIndex[count - 1];
		}

		operand->componentCount = count;
		// The returned length includes the dot: ".xyz" sets a count of 3 and returns 4.
		return (count + 1);
	}

	bool InterpolantCode(const char *text)
	{
		for (int32 a = 0; a < 4; a++)
		{
			// Stopping at the first zero keeps ReadCode from reading beyond the end of a snippet.
			if (text[a] == 0)
			{
				return (false);
			}
		}

		return (true);
	}

	Type ReadCode(const char *text)
	{
		// The first character goes into the top byte, so "TEX0" gives 0x54455830, the value common
		// compilers give the constant 'TEX0'. The uint8 casts prevent sign extension.
		return (((uint32) (uint8) text[0] << 24) | ((uint32) (uint8) text[1] << 16) | ((uint32) (uint8) text[2] << 8) | (uint32) (uint8) text[3]);
	}

	// Writes one snippet of a process with its inputs, textures, result and interpolants substituted.
	void ExpandSnippet(const ShaderCompileState& state, const Process *process, const char *snippet, TextWriter *writer)
	{
		const ProcessData *data = process->GetProcessData();
		char name[kMaxProcessResultNameSize];

		const char *s = snippet;
		// Markers are %0 to %3 for inputs, %IMG and %TRG with a digit from 0 to 3 for textures, #
		// for the result and $ with a four-character code for interpolants. Other characters are
		// copied.
		while (char c = *s)
		{
			if (c == '%')
			{
				char next = s[1];
				if ((next >= '0') && (next <= '3'))
				{
					int32 port = next - '0';
					int32 count = data->inputComponentCount[port];
					// A port with no component count is read as a scalar. Letters after the marker
					// replace both the count and the order set here.
					OperandDescriptor operand{(count > 0) ? count : 1, false, false, {0, 1, 2, 3}};
					s += 2 + ReadComponentLetters(&s[2], &operand);

					// A minus directly before the marker is taken back out of the text and passed
					// on as a negated operand. A snippet that subtracts an input therefore needs a
					// space between the minus and the marker.
					if (writer->GetLastCharacter() == '-')
					{
						writer->DropLastCharacter();
						operand.negateFlag = true;
					}

					process->GenerateInputName(state, port, operand, name);
					writer->Append(name);
					continue;
				}

				// Each test reads the next character only if the one before it matched, so a short
				// snippet is not read past its final zero.
				bool image = ((next == 'I') && (s[2] == 'M') && (s[3] == 'G'));
				bool target = ((next == 'T') && (s[2] == 'R') && (s[3] == 'G'));
				if (((image) || (target)) && (s[4] >= '0') && (s[4] <= '3'))
				{
					int32 index = s[4] - '0';
					if (image)
					{
						// Unit 3 becomes "texture[3]" in ARB text and "texture3" in GLSL, the
						// latter being the name that WriteFragmentText declares.
						writer->Append((state.arbFlag) ? "texture[" : "texture");
						writer->AppendNumber(data->textureUnit[index]);
						if (state.arbFlag)
						{
							writer->Append(']');
						}
					}
					else
					{
						int32 kind = data->textureReference[index].textureTarget;
						// A target outside the tables falls back to 2D, just as it does for the
						// sampler declarations.
						kind = ((kind >= 0) && (kind < 5)) ? kind : 0;
						writer->Append((state.arbFlag) ? kArbTarget[kind] : kGlslTarget[kind]);
					}

					s += 5;
					continue;
				}

				// Any other character after '%' stands for itself, so "%%" writes one percent
				// sign. A '%' that ends the snippet is dropped.
				if (next != 0)
				{
					writer->Append(next);
					s += 2;
				}
				else
				{
					s++;
				}

				continue;
			}

			if (c == '#')
			{
				process->GenerateResultName(state, data, nullptr, name);
				writer->Append(name);
				// A doubled '#' writes the bare result name without a component mask.
				if (s[1] == '#')
				{
					s += 2;
					continue;
				}

				int32 count = data->resultComponentCount;
				// A result of two components gets ".xy". No mask is added for four components or
				// where the snippet supplies its own after a dot.
				if ((count >= 1) && (count <= 3) && (s[1] != '.'))
				{
					writer->Append('.');
					for (int32 a = 0; a < count; a++)
					{
						writer->Append(kLetter[a]);
					}
				}

				s++;
				continue;
			}

			// "$TEX0.xy" takes five characters for the code and three for the letters. A '$' with
			// fewer than four characters after it is copied as it stands.
			if ((c == '$') && (InterpolantCode(&s[1])))
			{
				Type type = ReadCode(&s[1]);
				OperandDescriptor operand{0, false, false, {0, 1, 2, 3}};
				s += 5;
				s += ReadComponentLetters(s, &operand);

				Process::WriteInterpolantName(state, type, (operand.componentCount != 0) ? &operand : nullptr, name);
				writer->Append(name);
				continue;
			}

			writer->Append(c);
			s++;
		}
	}
}

int32 ShaderCompiler::AllocateRegister(void)
{
	// The lowest free register is taken, which keeps the declared range from r0 to the highest
	// register short.
	for (int32 index = 0; index < kTemporaryRegisterCount; index++)
	{
		if (shaderAllocation.registerUseCount[index] == 0)
		{
			shaderAllocation.registerUseCount[index] = 1;
			if (index > shaderAllocation.highestRegister)
			{
				shaderAllocation.highestRegister = index;
			}

			return (index);
		}
	}

	return (-1);
}

bool ShaderCompiler::AllocateInterpolant(Type type)
{
	ShaderAllocation *allocation = &shaderAllocation;
	// Processes that read the same interpolant share one entry, so a repeated type takes no
	// further space.
	if (allocation->FindInterpolant(type))
	{
		return (true);
	}

	if (allocation->interpolantCount == kMaxInterpolantEntryCount)
	{
		return (false);
	}

	InterpolantEntry *entry = &allocation->interpolantEntry[allocation->interpolantCount];
	const Renderable *renderable = compileState.renderable;
	int32 size = GetInterpolantComponentCount(type);

	// Point sprites get their coordinates in set 0, which is kept for them from the start.
	if ((type == 'TEX0') && (renderable) && (renderable->GetRenderType() == kRenderPoints))
	{
		*entry = InterpolantEntry{type, 0, {4, false, false, {0, 1, 2, 3}}};
		// The component mask needs no change here, because Allocate has already marked all of slot
		// 0 as used for points.
		allocation->interpolantCount++;
		return (true);
	}

	for (int32 slot = 0; slot < kInterpolantSlotCount; slot++)
	{
		// The mask has four bits per slot. With a mask of 0x37, slot 1 has bits 3 in use, so free
		// is 12 and z and w are available.
		uint32 free = ~(allocation->componentMask >> (slot * 4)) & 15;
		if (size >= 3)
		{
			// Three or four components need an empty slot. With three, the w bit stays clear and a
			// later scalar can use it.
			if (free != 15)
			{
				continue;
			}

			allocation->componentMask |= ((size == 4) ? 15U : 7U) << (slot * 4);
			*entry = InterpolantEntry{type, slot, {size, false, false, {0, 1, 2, 3}}};
		}
		else if (size == 2)
		{
			// Pairs go only into xy or zw, so a slot with just y and z free is passed over.
			if ((free & 3) == 3)
			{
				allocation->componentMask |= 3U << (slot * 4);
				*entry = InterpolantEntry{type, slot, {2, false, false, {0, 1, 1, 1}}};
			}
			else if ((free & 12) == 12)
			{
				allocation->componentMask |= 12U << (slot * 4);
				*entry = InterpolantEntry{type, slot, {2, false, false, {2, 3, 3, 3}}};
			}
			else
			{
				continue;
			}
		}
		else
		{
			if (free == 0)
			{
				continue;
			}

			// The lowest free component is taken: free bits of 12 give component 2. All four
			// swizzle places repeat it, so the value reads as a scalar.
			uint8 component = (uint8) ((free & 1) ? 0 : ((free & 2) ? 1 : ((free & 4) ? 2 : 3)));
			allocation->componentMask |= 1U << (slot * 4 + component);
			*entry = InterpolantEntry{type, slot, {1, false, false, {component, component, component, component}}};
		}

		allocation->interpolantCount++;
		return (true);
	}

	return (false);
}

uint32 ShaderCompiler::Allocate(void)
{
	const Renderable *renderable = compileState.renderable;
	if ((renderable) && (renderable->GetRenderType() == kRenderPoints))
	{
		// This overwrites the whole mask, so it must come before any interpolant is allocated.
		shaderAllocation.componentMask = 15;
	}

	// The array gets its full size before the loop because each process keeps a pointer to its
	// element, which a later resize could invalidate.
	if (!processData.SetElementCount(emissionCount))
	{
		return (kShaderCompileNoRegister);
	}

	int32 index = 0;
	// The list must hold every process after the ones it reads from, since the loop over incoming
	// routes uses their process data.
	for (Process *process = emissionList.First(); process; process = process->GetNextWorkProcess())
	{
		ProcessData *data = &processData[index++];
		*data = ProcessData{};
		process->SetProcessData(data);
		process->GenerateProcessData(compileState, data);

		// An early register is taken while the inputs still hold theirs, so the result cannot land
		// in a register that the process is still reading.
		if (data->earlyRegisterFlag)
		{
			data->resultRegister = AllocateRegister();
			if (data->resultRegister < 0)
			{
				return (kShaderCompileNoRegister);
			}

			data->remainingConsumerCount = CountConsumers(process);
		}

		// Inputs read for the last time give their registers back; an input below the in-place limit hands
		// its register over instead.
		for (const Route *route = process->GetFirstIncomingEdge(); route; route = route->GetNextIncomingEdge())
		{
			ProcessData *sourceData = route->GetStartNode()->GetProcessData();
			// A negative register means that the source has no temporary register to give back.
			if ((--sourceData->remainingConsumerCount == 0) && (sourceData->resultRegister >= 0))
			{
				shaderAllocation.registerUseCount[sourceData->resultRegister]--;
			}

			int32 port = route->GetRoutePort();
			if ((port >= data->inPlacePortFirst) && (port < data->inPlacePortLimit))
			{
				// On the last read of the source, the use count goes from 1 to 0 above and back to
				// 1 here. If other readers remain it rises to 2, and the register stays taken
				// until both results are finished with.
				data->resultRegister = sourceData->resultRegister;
				if (data->resultRegister >= 0)
				{
					shaderAllocation.registerUseCount[data->resultRegister]++;
				}

				data->remainingConsumerCount = CountConsumers(process);
			}
		}

		// A late register is chosen after the inputs are released, so it may be one that an input
		// has just given up.
		if (data->lateRegisterFlag)
		{
			data->resultRegister = AllocateRegister();
			if (data->resultRegister < 0)
			{
				return (kShaderCompileNoRegister);
			}

			data->remainingConsumerCount = CountConsumers(process);
		}

		// Scratch registers are shared by all processes, so the largest need is enough, and their
		// contents must not be relied on from one process to the next.
		if (data->scratchCount > shaderAllocation.scratchCount)
		{
			shaderAllocation.scratchCount = data->scratchCount;
		}

		for (int32 a = 0; a < data->interpolantCount; a++)
		{
			Type type = data->interpolantType[a];
			// Counted before duplicates are merged, so this is the number of requests for the view
			// direction, not the number of entries.
			shaderAllocation.viewDirectionCount += (type == 'VDIR');
			if (!AllocateInterpolant(type))
			{
				return (kShaderCompileNoInterpolant);
			}
		}

		for (int32 a = 0; a < data->textureCount; a++)
		{
			// Without shader data nothing assigns shared units, so each process simply numbers its
			// own textures from 0.
			int32 unit = (compileState.shaderData) ? compileState.shaderData->AddTexture(data->textureReference[a].textureObject) : a;
			if (unit < 0)
			{
				return (kShaderCompileNoTextureUnit);
			}

			data->textureUnit[a] = (uint8) unit;
		}

		shaderAllocation.vertexColorFlag |= (process->GetProcessType() == 'VCOL');
	}

	return (kShaderCompileOkay);
}

int32 ShaderCompiler::WriteFragmentText(void) const
{
	// The text goes into a shared buffer, so it has to be used before the next program is written.
	TextWriter writer(Render::programText, Render::kProgramTextSize);
	bool arb = compileState.arbFlag;
	int32 type = compileState.shaderType;
	const ShaderData *shaderData = compileState.shaderData;

	if (arb)
	{
		if (RowUsable(kExtensionGpuProgram4))
		{
			writer.Append("!!NVfp4.0\nOPTION ARB_precision_hint_fastest;\n");
		}
		else
		{
			writer.Append("!!ARBfp1.0\nOPTION ARB_precision_hint_fastest;\n");
			if (RowUsable(kExtensionFragmentProgram2))
			{
				writer.Append("OPTION NV_fragment_program2;\n");
			}
		}

		// ARB programs need this option for shadow texture targets, which compare depths during
		// the lookup.
		if (type == kShaderDepthLight)
		{
			writer.Append("OPTION ARB_fragment_program_shadow;\n");
		}

		// Starting the list with one fixed name lets each later name bring its own comma, as in
		// "TEMP temp, tmp1, r0, r1;". The GLSL branch ends the same way.
		writer.Append("TEMP temp");
	}
	else
	{
		writer.Append(kGlslHeader);
		if (RowUsable(kExtensionGpuShader4))
		{
			writer.Append("#extension GL_EXT_gpu_shader4 : require\n");
		}

		int32 textureCount = (shaderData) ? shaderData->GetTextureCount() : 0;
		writer.Append(kGlslPrelude);
		writer.Append("uniform struct\n{\n");
		for (const char *member : kProgramMemberName)
		{
			writer.Append("float4\t\t");
			writer.Append(member);
			writer.Append(";\n");
		}

		writer.Append("} program;\n");
		writer.Append(kGlslComparisons);
		// A negative shader type stands for a post-processing program, which reads the finished
		// images instead of light textures.
		writer.Append((type >= 0) ? kTypeSamplers[type].declaration : kPostSamplerDeclaration);

		// Each unit's sampler has the target of the first process that put its texture there.
		for (int32 unit = 0; unit < textureCount; unit++)
		{
			// A unit that no process claims is still declared, with the 2D target.
			int32 kind = kProcessTexture2D;
			bool found = false;
			for (const Process *process = emissionList.First(); (process) && (!found); process = process->GetNextWorkProcess())
			{
				const ProcessData *data = process->GetProcessData();
				for (int32 a = 0; a < data->textureCount; a++)
				{
					if (data->textureUnit[a] == unit)
					{
						kind = data->textureReference[a].textureTarget;
						found = true;
						break;
					}
				}
			}

			writer.Append(kSamplerDeclaration[((kind >= 0) && (kind < 5)) ? kind : 0]);
			writer.Append("texture");
			writer.AppendNumber(unit);
			writer.Append(";\n");
		}

		writer.Append("void main()\n{\nvec4 temp");
	}

	for (int32 a = 1; a <= shaderAllocation.scratchCount; a++)
	{
		writer.Append(", tmp");
		writer.AppendNumber(a);
	}

	// The bound is inclusive: a highest register of 2 declares r0, r1 and r2.
	for (int32 a = 0; a <= shaderAllocation.highestRegister; a++)
	{
		writer.Append(", r");
		writer.AppendNumber(a);
	}

	writer.Append(";\n");

	// The order must match that of Allocate, because registers are reused on the assumption that
	// earlier readers have already run.
	for (const Process *process = emissionList.First(); process; process = process->GetNextWorkProcess())
	{
		const char *code[kMaxProcessSnippetCount];
		int32 count = (arb) ? process->GenerateArbCode(compileState, code) : process->GenerateGlslCode(compileState, code);
		for (int32 a = 0; a < count; a++)
		{
			ExpandSnippet(compileState, process, code[a], &writer);
		}
	}

	writer.Append((arb) ? "END" : "}\n");
	return (writer.Finish());
}

void ShaderCompiler::SetUpGlslProgram(FragmentProgram *program) const
{
	Render::FragmentProgramObject *object = program->GetProgramObject();
	uint32 shaderProgram = object->GetShaderProgram();
	// glUniform calls act on the current program, so it must be bound before any value is set.
	Render::BindFragmentProgram(object);

	int32 type = compileState.shaderType;
	for (int32 set = 0; set < ((type >= 0) ? 1 : 2); set++)
	{
		const TypeSamplers& samplers = (type >= 0) ? kTypeSamplers[type] : kPostSamplers[set];
		for (const SamplerBinding& binding : samplers.binding)
		{
			if (binding.name)
			{
				// A sampler that the linked program does not use has location -1, which
				// glUniform1i silently ignores.
				gl::glUniform1i(gl::glGetUniformLocation(shaderProgram, binding.name), binding.unit);
			}
		}
	}

	char name[32] = "texture";
	for (int32 unit = 0; unit < kMaxShaderTextureCount; unit++)
	{
		// The word "texture" fills positions 0 to 6, so the number is written from position 7 and
		// replaces the previous one: unit 3 gives "texture3".
		Text::IntegerToString(unit, &name[7], 15);
		gl::glUniform1i(gl::glGetUniformLocation(shaderProgram, name), unit);
	}

	// The parameters set before the locations were known reach the program now.
	for (int32 index = 0; index < Render::kFragmentParameterCount; index++)
	{
		String<63> member("program.");
		member += kProgramMemberName[index];
		int32 location = gl::glGetUniformLocation(shaderProgram, member);
		// The location is stored even when it is -1, so the object has an entry for every
		// parameter, including those the linker removed.
		object->SetParameterLocation(index, location);
		if (location >= 0)
		{
			gl::glUniform4fv(location, 1, Render::GetFragmentProgramParameter(index));
		}
	}
}
