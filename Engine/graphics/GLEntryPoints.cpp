/*
 * Fills the gl:: function pointers with addresses from the driver and records the limits that go
 * with the features found usable. Tables pair a pointer's address with its name as text, and a
 * table is loaded or cleared as a whole because its functions belong to one feature.
 * LoadEntryPoints drives this from the capabilities object, whose version, extension flags and
 * extension string must be filled in beforehand, with an OpenGL context current. Version and
 * extension string decide which suffix is added to a name before the lookup. Limits of unusable
 * features are left as they were.
 */
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsCapabilities.h"
#include "core/Text.h"
#include "platform/PlatformGL.h"

// Starts a pointer as null, so a function whose group was not loaded can be recognized by testing
// its pointer.
#define KZ_GL_DEFINE_ENTRY(type, name) KZ_EXPORT type name = nullptr;

namespace Kz
{
	namespace gl
	{
		KZ_GL_ALL_ENTRIES(KZ_GL_DEFINE_ENTRY)
	}
}

using namespace Kz;

namespace
{
	struct EntryPoint
	{
		// Address of the gl:: pointer itself, not of the function. Loading writes through it,
		// which is why a const table can still change the pointers.
		void			**slot;
		const char		*name;
	};

	// The # operator turns the identifier into text, so the looked-up string matches the pointer's
	// name letter for letter before any suffix is added.
	#define KZ_GL_TABLE_ENTRY(type, name) {reinterpret_cast<void **>(&gl::name), #name},

	const EntryPoint kPointParameterEntries[] = {KZ_GL_POINT_PARAMETER_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kBlendColorEntries[] = {KZ_GL_BLEND_COLOR_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kBlendEquationEntries[] = {KZ_GL_BLEND_EQUATION_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kDrawRangeElementsEntries[] = {KZ_GL_DRAW_RANGE_ELEMENTS_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kTexture3DEntries[] = {KZ_GL_TEXTURE_3D_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kMultisampleEntries[] = {KZ_GL_MULTISAMPLE_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kMultitextureEntries[] = {KZ_GL_MULTITEXTURE_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kTextureCompressionEntries[] = {KZ_GL_TEXTURE_COMPRESSION_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kBlendFuncSeparateEntries[] = {KZ_GL_BLEND_FUNC_SEPARATE_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kOcclusionQueryEntries[] = {KZ_GL_OCCLUSION_QUERY_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kVertexBufferObjectEntries[] = {KZ_GL_VERTEX_BUFFER_OBJECT_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kSeparateStencilEntries[] = {KZ_GL_SEPARATE_STENCIL_ENTRIES(KZ_GL_TABLE_ENTRY)};
	// Kept apart from the group above because the two differ below version 2.0: that one is loaded
	// with the ATI suffix, this one is cleared.
	const EntryPoint kSeparateStencilCoreEntries[] = {KZ_GL_SEPARATE_STENCIL_CORE_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kShaderObjectsEntries[] = {KZ_GL_SHADER_OBJECTS_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kFramebufferObjectEntries[] = {KZ_GL_FRAMEBUFFER_OBJECT_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kFramebufferBlitEntries[] = {KZ_GL_FRAMEBUFFER_BLIT_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kFramebufferMultisampleEntries[] = {KZ_GL_FRAMEBUFFER_MULTISAMPLE_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kTextureArrayEntries[] = {KZ_GL_TEXTURE_ARRAY_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kGeometryTextureEntries[] = {KZ_GL_GEOMETRY_TEXTURE_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kTransformFeedbackEntries[] = {KZ_GL_TRANSFORM_FEEDBACK_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kNvTransformFeedbackEntries[] = {KZ_GL_NV_TRANSFORM_FEEDBACK_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kProgramEntries[] = {KZ_GL_PROGRAM_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kVertexProgramEntries[] = {KZ_GL_VERTEX_PROGRAM_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kDepthBoundsEntries[] = {KZ_GL_DEPTH_BOUNDS_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kDirectStateAccessEntries[] = {KZ_GL_DIRECT_STATE_ACCESS_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kTimerQueryEntries[] = {KZ_GL_TIMER_QUERY_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kExplicitMultisampleEntries[] = {KZ_GL_EXPLICIT_MULTISAMPLE_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kMultisampleCoverageEntries[] = {KZ_GL_MULTISAMPLE_COVERAGE_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kGpuProgram4Entries[] = {KZ_GL_GPU_PROGRAM4_ENTRIES(KZ_GL_TABLE_ENTRY)};
	const EntryPoint kParameterBufferEntries[] = {KZ_GL_PARAMETER_BUFFER_ENTRIES(KZ_GL_TABLE_ENTRY)};

	#undef KZ_GL_TABLE_ENTRY

	struct EntryGroup
	{
		const EntryPoint	*entries;
		machine_size		count;

		// Takes the array by reference so that its length is deduced and cannot drift from the
		// table. Not being explicit, it also lets a table be passed straight to LoadGroup or
		// ClearGroup. Only a pointer is kept, so the array must outlive the group.
		template <machine_size n> constexpr EntryGroup(const EntryPoint (&groupEntries)[n]) : entries(groupEntries), count(n)
		{
		}
	};

	// A group loaded when its one row is usable: under the core names from its core version on, else
	// with the extension's suffix. Groups that never became core carry the suffix in their names.
	struct RowGroup
	{
		// Index into the usable flags, not a position in this table.
		int32			row;
		EntryGroup		group;
		// First version with the core names, in hex digits: 0x150 is OpenGL 1.5. It is compared
		// directly with the context's version.
		uint32			coreVersion;
		const char		*suffix;
	};

	// The rows do not depend on one another, so their order is free. Where the version is
	// kVersionNeverCore the suffix is empty, so either branch of ChooseSuffix leaves the table's
	// name unchanged.
	const RowGroup kRowGroups[] =
	{
		{kExtensionBlendColor, kBlendColorEntries, 0x120, "EXT"},
		{kExtensionDrawRangeElements, kDrawRangeElementsEntries, 0x120, "EXT"},
		{kExtensionTexture3D, kTexture3DEntries, 0x120, "EXT"},
		{kExtensionMultisample, kMultisampleEntries, 0x130, "ARB"},
		{kExtensionMultitexture, kMultitextureEntries, 0x130, "ARB"},
		{kExtensionTextureCompression, kTextureCompressionEntries, 0x130, "ARB"},
		{kExtensionBlendFuncSeparate, kBlendFuncSeparateEntries, 0x140, "EXT"},
		{kExtensionOcclusionQuery, kOcclusionQueryEntries, 0x150, "ARB"},
		{kExtensionVertexBufferObject, kVertexBufferObjectEntries, 0x150, "ARB"},
		{kExtensionDepthBoundsTest, kDepthBoundsEntries, kVersionNeverCore, ""},
		{kExtensionDirectStateAccess, kDirectStateAccessEntries, kVersionNeverCore, ""},
		{kExtensionTimerQuery, kTimerQueryEntries, kVersionNeverCore, ""},
		{kExtensionExplicitMultisample, kExplicitMultisampleEntries, kVersionNeverCore, ""},
		{kExtensionFramebufferMultisampleCoverage, kMultisampleCoverageEntries, kVersionNeverCore, ""},
		{kExtensionGpuProgram4, kGpuProgram4Entries, kVersionNeverCore, ""},
		{kExtensionParameterBufferObject, kParameterBufferEntries, kVersionNeverCore, ""}
	};

	// Overwrites the whole group with whatever the lookup returns, without testing it. Callers
	// therefore establish first, from a flag, the version or the extension string, that the driver
	// has the functions under this suffix.
	void LoadGroup(const EntryGroup& group, const char *suffix)
	{
		for (machine_size a = 0; a < group.count; a++)
		{
			const EntryPoint& entry = group.entries[a];
			// A fresh copy for each entry, since the suffix is appended in place. Name and suffix
			// together have to fit this string.
			String<79> name(entry.name);
			name += suffix;
			*entry.slot = Platform::GetGLProcAddress(name);
		}
	}

	// For functions that the driver does not have under any name with the right signature.
	void ClearGroup(const EntryGroup& group)
	{
		// The pointers start as null, so this matters when an earlier load has already filled
		// them.
		for (machine_size a = 0; a < group.count; a++)
		{
			*group.entries[a].slot = nullptr;
		}
	}

	// A usable row is usable either through the core version or through the extension, never through
	// neither, so the name chosen here always exists.
	const char *ChooseSuffix(uint32 version, uint32 coreVersion, const char *suffix)
	{
		// For a core version of 0x150 and the suffix ARB, a 0x140 context gets ARB and a 0x150
		// context gets the empty suffix.
		return ((version >= coreVersion) ? "" : suffix);
	}

	// The ARB framebuffer extension exports the core names, the EXT ones the suffixed names.
	const char *ChooseFramebufferSuffix(uint32 version, const char *extensions)
	{
		// A 0x210 context that lists the ARB extension takes the core names here; without it, the
		// same context falls through to EXT.
		if ((version >= 0x300) || (GraphicsCapabilities::StringContains(extensions, "GL_ARB_framebuffer_object")))
		{
			return ("");
		}

		return ("EXT");
	}

	// Needs a current context. If OpenGL rejects the name it writes nothing, and the result is the
	// initial 0.
	int32 GetInteger(GLenum name)
	{
		GLint value = 0;
		glGetIntegerv(name, &value);
		return (value);
	}

	// Calls through a loaded pointer, so the program entries must be loaded before the first use.
	// The target selects whether the vertex or the fragment program limit is read.
	int32 GetProgramInteger(GLenum target, GLenum name)
	{
		GLint value = 0;
		gl::glGetProgramivARB(target, name, &value);
		return (value);
	}

	void LoadRowGroups(uint32 version, const uint8 *usable, GraphicsLimits *limits)
	{
		// Point parameters have no row of their own here. Below 2.0 their pointers are not
		// touched.
		if (version >= 0x200)
		{
			LoadGroup(kPointParameterEntries, "");
		}

		// Both extensions share the blend equation function, so either flag is enough. A RowGroup
		// tests a single row and could not express this.
		if ((usable[kExtensionBlendMinmax]) || (usable[kExtensionBlendSubtract]))
		{
			LoadGroup(kBlendEquationEntries, ChooseSuffix(version, 0x120, "EXT"));
		}

		for (const RowGroup& rowGroup : kRowGroups)
		{
			if (usable[rowGroup.row])
			{
				LoadGroup(rowGroup.group, ChooseSuffix(version, rowGroup.coreVersion, rowGroup.suffix));
			}
		}

		// Limits are queried behind their flag because asking for a name the driver does not know
		// raises an OpenGL error.
		if (usable[kExtensionTexture3D])
		{
			limits->max3DTextureSize = GetInteger(GL_MAX_3D_TEXTURE_SIZE);
		}

		if (usable[kExtensionTextureFilterAnisotropic])
		{
			// This limit is a float, so it goes through glGetFloatv rather than GetInteger.
			GLfloat anisotropy = 0.0F;
			glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
			limits->maxTextureAnisotropy = anisotropy;
		}

		if (usable[kExtensionParameterBufferObject])
		{
			limits->maxParameterBufferBindings = GetInteger(GL_MAX_PROGRAM_PARAMETER_BUFFER_BINDINGS_NV);
			limits->maxParameterBufferSize = GetInteger(GL_MAX_PROGRAM_PARAMETER_BUFFER_SIZE_NV);
		}
	}

	void LoadSeparateStencil(uint32 version)
	{
		LoadGroup(kSeparateStencilEntries, ChooseSuffix(version, 0x200, "ATI"));

		// The ATI form of the stencil function takes a function per face where the core form takes a face.
		if (version >= 0x200)
		{
			// On a 0x150 context the group above has ATI names and this one is null; from 0x200 on
			// both are filled. Code that sets the stencil function has to choose its form
			// accordingly.
			LoadGroup(kSeparateStencilCoreEntries, "");
		}
		else
		{
			ClearGroup(kSeparateStencilCoreEntries);
		}
	}

	void LoadFramebufferGroups(uint32 version, const uint8 *usable, const char *extensions, GraphicsLimits *limits)
	{
		// One suffix serves the object, blit, multisample and texture array groups, so they all
		// come from the same family of names.
		const char *suffix = ChooseFramebufferSuffix(version, extensions);
		if (usable[kExtensionFramebufferObject])
		{
			LoadGroup(kFramebufferObjectEntries, suffix);
			limits->maxColorAttachments = GetInteger(GL_MAX_COLOR_ATTACHMENTS);
			limits->maxRenderBufferSize = GetInteger(GL_MAX_RENDERBUFFER_SIZE);
		}

		if (usable[kExtensionFramebufferBlit])
		{
			LoadGroup(kFramebufferBlitEntries, suffix);
		}

		if (usable[kExtensionFramebufferMultisample])
		{
			LoadGroup(kFramebufferMultisampleEntries, suffix);
			limits->maxMultisampleSamples = GetInteger(GL_MAX_SAMPLES);
		}

		if (usable[kExtensionTextureArray])
		{
			LoadGroup(kTextureArrayEntries, suffix);

			// Attaching a whole layered texture came with geometry shaders, not with texture arrays.
			if (version >= 0x320)
			{
				LoadGroup(kGeometryTextureEntries, "");
			}
			else if ((GraphicsCapabilities::StringContains(extensions, "GL_EXT_geometry_shader4")) || (GraphicsCapabilities::StringContains(extensions, "GL_NV_geometry_program4")))
			{
				LoadGroup(kGeometryTextureEntries, "EXT");
			}
			else
			{
				// Texture arrays can be usable without geometry shaders. The null pointers then
				// mark that whole layered textures cannot be attached.
				ClearGroup(kGeometryTextureEntries);
			}
		}
	}

	// The NV transform feedback functions name varyings by location where the core and EXT forms take
	// names, so each form is loaded only under a name that has its signature.
	void LoadTransformFeedback(uint32 version, const char *extensions, GraphicsLimits *limits)
	{
		if (version >= 0x300)
		{
			LoadGroup(kTransformFeedbackEntries, "");
		}
		else if (GraphicsCapabilities::StringContains(extensions, "GL_EXT_transform_feedback"))
		{
			LoadGroup(kTransformFeedbackEntries, "EXT");
		}
		else
		{
			ClearGroup(kTransformFeedbackEntries);
		}

		// Tested independently of the block above: a driver may offer both forms, and then both
		// groups are filled.
		if (GraphicsCapabilities::StringContains(extensions, "GL_NV_transform_feedback"))
		{
			LoadGroup(kNvTransformFeedbackEntries, "NV");
		}
		else
		{
			ClearGroup(kNvTransformFeedbackEntries);
		}

		limits->maxFeedbackInterleavedComponents = GetInteger(GL_MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS);
		limits->maxFeedbackSeparateComponents = GetInteger(GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_COMPONENTS);
		limits->maxFeedbackSeparateAttributes = GetInteger(GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS);
	}

	void LoadFragmentProgram(GraphicsLimits *limits)
	{
		// Must come before the GetProgramInteger calls below, which use a function pointer. The
		// names already end in ARB, hence the empty suffix.
		LoadGroup(kProgramEntries, "");
		limits->maxTextureCoords = GetInteger(GL_MAX_TEXTURE_COORDS);
		limits->maxTextureImageUnits = GetInteger(GL_MAX_TEXTURE_IMAGE_UNITS);

		const GLenum target = GL_FRAGMENT_PROGRAM_ARB;
		// The native limits describe what the hardware can run itself, which can be lower than
		// what the driver accepts.
		limits->maxFragmentAluInstructions = GetProgramInteger(target, GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB);
		limits->maxFragmentTexInstructions = GetProgramInteger(target, GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB);
		limits->maxFragmentTexIndirections = GetProgramInteger(target, GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB);
		limits->maxFragmentTemporaries = GetProgramInteger(target, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB);
		limits->maxFragmentParameters = GetProgramInteger(target, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB);
	}

	void LoadVertexProgram(GraphicsLimits *limits)
	{
		LoadGroup(kVertexProgramEntries, "");
		// Loaded here as well as in LoadFragmentProgram, because either row may be usable alone.
		// When both are, the second load repeats the same lookups.
		LoadGroup(kProgramEntries, "");

		const GLenum target = GL_VERTEX_PROGRAM_ARB;
		limits->maxVertexInstructions = GetProgramInteger(target, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
		limits->maxVertexTemporaries = GetProgramInteger(target, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB);
		limits->maxVertexAttributes = GetProgramInteger(target, GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB);
		limits->maxVertexParameters = GetProgramInteger(target, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB);
		limits->maxVertexAddressRegisters = GetProgramInteger(target, GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB);
	}
}

void gl::LoadEntryPoints(GraphicsCapabilities *capabilities)
{
	uint32 version = capabilities->glVersion;
	// Points into the capabilities object, so clearing a flag through it is visible to whoever
	// reads the capabilities later.
	uint8 *usable = capabilities->extensionFlags;
	const char *extensions = capabilities->extensionString;
	GraphicsLimits *limits = &capabilities->limits;

	LoadRowGroups(version, usable, limits);

	if (usable[kExtensionSeparateStencil])
	{
		LoadSeparateStencil(version);
	}

	if (usable[kExtensionShaderObjects])
	{
		// The renderer uses shader objects through their ARB handles; the core functions that replaced
		// them differ in shape, so a driver without the ARB names cannot serve this row.
		if (GraphicsCapabilities::StringContains(extensions, "GL_ARB_shader_objects"))
		{
			LoadGroup(kShaderObjectsEntries, "ARB");
		}
		else
		{
			// Withdraws the feature instead of leaving it marked usable with null pointers. This
			// is the one flag changed during loading.
			usable[kExtensionShaderObjects] = 0;
		}
	}

	LoadFramebufferGroups(version, usable, extensions, limits);

	if (usable[kExtensionTransformFeedback])
	{
		LoadTransformFeedback(version, extensions, limits);
	}

	if (usable[kExtensionFragmentProgram])
	{
		LoadFragmentProgram(limits);
	}

	if (usable[kExtensionVertexProgram])
	{
		LoadVertexProgram(limits);
	}
}
