/*
 * Draws lists of renderables with OpenGL and keeps copies of the GL state it sets, so that only
 * changes reach the driver. DrawRenderList picks the depth function and base state of a pass.
 * DrawRenderable then sets the render state and the transform, in that order because the transform
 * reads the depth offset bit, and DrawSegments sets up each segment before DrawPrimitives issues
 * the GL draw. SortRenderList orders a list by depth beforehand. Occlusion queries end with the
 * renderable drawn and wait in a pending list until ProcessOcclusionQueries reads them, which can
 * draw further renderables. The diagnostic overlays go through the same state functions.
 */
#include "graphics/GraphicsMgr.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/ProgramCache.h"
#include "graphics/Renderable.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexTransform.h"
#include "world/Camera.h"
#include "world/LightObject.h"
#include "world/Node.h"

#include <math.h>

using namespace Kz;

// The array cache is cleared with one count and indexed by attribute slots bounded by the other,
// so the two have to agree.
static_assert((int32) kVertexArraySlotCount == (int32) kAttributeSlotCount);

namespace
{
	// Depths closer than this keep their list order.
	constexpr float kSortDepthResolution = 0.001F;

	// The smallest depth offset that still moves a depth in a 24-bit buffer.
	constexpr float kMinDepthOffset = 4.8e-7F;

	// Length of an overlay line in the units of the position array, whatever the length of the
	// vector it shows.
	constexpr float kVectorLength = 0.0625F;

	// The first text takes its colour from an environment parameter, the second from the
	// interpolated vertex colour.
	const char *const kFixedFragmentProgramText[2] =
	{
		"!!ARBfp1.0\nOPTION ARB_precision_hint_fastest;\nMOV\t\tresult.color, program.env[8];\nEND",
		"!!ARBfp1.0\nOPTION ARB_precision_hint_fastest;\nMOV\t\tresult.color, fragment.color;\nEND"
	};

	// Has to match the program.env index in the first text above.
	constexpr int32 kOverlayColorParameter = 8;

	// Bad factor codes fall to zero rather than outside the table.
	const GLenum kBlendFactor[16] =
	{
		GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_DST_COLOR, GL_CONSTANT_COLOR, GL_SRC_ALPHA, GL_DST_ALPHA, GL_CONSTANT_ALPHA,
		GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_CONSTANT_COLOR, GL_ONE_MINUS_SRC_ALPHA,
		GL_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA, GL_ZERO, GL_ZERO
	};

	const GLenum kBlendEquation[5] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};

	const GLenum kTexcoordUnit[2] = {GL_TEXTURE0, GL_TEXTURE1};

	// Callers bind the programs first: setting a fragment parameter also writes the uniform of the
	// GLSL program in use, so a callback run earlier would reach the previous program.
	void CallParameterCallbacks(const ShaderData *shaderData, const Renderable *renderable)
	{
		int32 callbackCount = shaderData->GetParameterCallbackCount();
		for (int32 a = 0; a < callbackCount; a++)
		{
			const ParameterCallback *callback = shaderData->GetParameterCallback(a);
			(*callback->parameterProc)(renderable, callback->parameterCookie);
		}
	}

	// Relies on the order of RenderType, where points and all line types, indexed lines included,
	// come before the triangles.
	bool TriangleType(RenderType type)
	{
		return ((type >= kRenderTriangles) && (type <= kRenderIndexedQuads));
	}

	// Moves the part, sorted from its largest depth to its smallest, to the end of the output. Each level
	// splits the depth range at its middle, so a part whose range is below the resolution keeps its order.
	void SortDepthRange(List<Renderable> *part, float minDepth, float maxDepth, List<Renderable> *output)
	{
		Renderable *first = part->First();
		// The comparison is negated so that a range that is not a number ends the recursion too.
		// An empty part and a part of one element also end here.
		if ((first == part->Last()) || (!(maxDepth - minDepth >= kSortDepthResolution)))
		{
			// Append takes the renderable out of the part, which is what ends this loop.
			while ((first = part->First()) != nullptr)
			{
				output->Append(first);
			}

			return;
		}

		// Depths 1, 4 and 9 split at 5: 9 stays in the part and goes out first, then 1 and 4 split
		// at 2.5, giving 9, 4, 1.
		float middle = (minDepth + maxDepth) * 0.5F;
		BorrowedList<Renderable> lowerPart;
		// Both bounds start at the far end and tighten to the depths really found, so each half
		// recurses on its true range and wide gaps cost no extra levels.
		float lowerMax = minDepth;
		float upperMin = maxDepth;

		Renderable *renderable = first;
		while (renderable)
		{
			// Read before the append below, which relinks the renderable into the other list.
			Renderable *next = renderable->Next();
			float depth = renderable->GetSortDepth();
			if (depth < middle)
			{
				lowerPart.Append(renderable);
				lowerMax = (depth > lowerMax) ? depth : lowerMax;
			}
			else
			{
				upperMin = (depth < upperMin) ? depth : upperMin;
			}

			renderable = next;
		}

		// Depths that do not compare (infinities on both sides) would split the same way forever.
		if ((lowerPart.Empty()) && (!(upperMin > minDepth)))
		{
			// With equal bounds the range test fails at once, so the whole part moves over in its
			// present order.
			SortDepthRange(part, maxDepth, maxDepth, output);
			return;
		}

		// The part now holds only the upper half, since the lower one was moved out of it.
		SortDepthRange(part, upperMin, maxDepth, output);
		SortDepthRange(&lowerPart, minDepth, lowerMax, output);
	}
}

void GraphicsMgr::ConstructRenderListState(void)
{
	// The setters compare against these values, so they have to describe what GL really holds; a
	// wrong one would make a needed call look redundant.
	blendState = kBlendOpaque;
	shaderFlagState = 0;
	alphaTestReference = 0.0F;
	// GL starts with GL_ALWAYS, and SetShaderFlagState sends the function only when the reference
	// changes. Without this call a first reference of 0 would never install GL_GREATER.
	glAlphaFunc(GL_GREATER, 0.0F);

	vertexArrayMask = 0;
	for (int32 a = 0; a < kVertexArraySlotCount; a++)
	{
		arrayVertexBuffer[a] = nullptr;
		arrayAddress[a] = nullptr;
	}

	clientTextureUnit = 0;
	currentOcclusionQuery = nullptr;
}

void GraphicsMgr::DestructRenderListState(void)
{
	// Issued queries go back to the global list, which destroys every query's GL name at shut-down.
	List<OcclusionQuery> *idleList = OcclusionQuery::GetQueryList();
	for (;;)
	{
		// Append moves the query out of the pending list, so the first one is a different query
		// each turn until none is left.
		OcclusionQuery *query = pendingQueryList.First();
		if (!query)
		{
			break;
		}

		idleList->Append(query);
	}

	currentOcclusionQuery = nullptr;
}

// Sends only the bits that differ from the stored state. Code that changes one of these GL states
// directly has to put it back, or the next comparison starts from a wrong value.
void GraphicsMgr::SetRenderState(uint32 state)
{
	uint32 change = renderState ^ state;
	if (change == 0)
	{
		return;
	}

	renderState = state;

	if (change & kRenderStateDepthTest)
	{
		(state & kRenderStateDepthTest) ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
	}

	if (change & kRenderStateStencilTest)
	{
		// The test is switched through its function alone: GL_EQUAL with 0 passes where the
		// stencil is zero, GL_ALWAYS passes everywhere.
		glStencilFunc((state & kRenderStateStencilTest) ? GL_EQUAL : GL_ALWAYS, 0, ~0U);
	}

	if (change & (kRenderStateColorWritesOff | kRenderStateAlphaWritesOff))
	{
		// One call sets all four channels, so a change of either bit has to send both.
		GLboolean color = ((state & kRenderStateColorWritesOff) == 0);
		glColorMask(color, color, color, (state & kRenderStateAlphaWritesOff) == 0);
	}

	if (change & kRenderStateDepthWritesOff)
	{
		glDepthMask((state & kRenderStateDepthWritesOff) == 0);
	}

	if (change & kRenderStateLineSmooth)
	{
		(state & kRenderStateLineSmooth) ? glEnable(GL_LINE_SMOOTH) : glDisable(GL_LINE_SMOOTH);
	}

	if (change & kRenderStateWireframe)
	{
		glPolygonMode(GL_FRONT_AND_BACK, (state & kRenderStateWireframe) ? GL_LINE : GL_FILL);
	}

	// While the bit is set, SetRenderableTransform may leave a projection shifted for one
	// renderable. Leaving the state puts the plain projection back for whatever is drawn next.
	if ((change & kRenderStateDepthOffset) && ((state & kRenderStateDepthOffset) == 0))
	{
		currentProjectionMatrix = savedProjectionMatrix;
	}
}

void GraphicsMgr::SetBlendState(uint32 state)
{
	// Bits 0 to 3 hold the source colour factor, 4 to 7 the destination colour, 8 to 11 the source
	// alpha, 12 to 15 the destination alpha and 16 to 19 the equation. In 0xB5B5, 5 selects
	// GL_SRC_ALPHA and 11 selects GL_ONE_MINUS_SRC_ALPHA for both colour and alpha.
	uint32 change = blendState ^ state;
	blendState = state;

	if (change & 0xFFFF)
	{
		GLenum sourceColor = kBlendFactor[state & 15];
		GLenum destinationColor = kBlendFactor[(state >> 4) & 15];
		if (ExtensionUsable(kExtensionBlendFuncSeparate))
		{
			gl::glBlendFuncSeparate(sourceColor, destinationColor, kBlendFactor[(state >> 8) & 15], kBlendFactor[(state >> 12) & 15]);
		}
		else
		{
			// Here the colour factors apply to alpha as well, and the alpha bits of the state have
			// no effect.
			glBlendFunc(sourceColor, destinationColor);
		}
	}

	if ((change & 0xF0000) && ((ExtensionUsable(kExtensionBlendMinmax)) || (ExtensionUsable(kExtensionBlendSubtract))))
	{
		uint32 equation = (state >> 16) & 15;
		// Codes from 5 to 15 have no entry in the table and fall back to addition.
		gl::glBlendEquation(kBlendEquation[(equation < 5) ? equation : 0]);
	}
}

void GraphicsMgr::SetShaderFlagState(uint32 flags, float reference)
{
	uint32 change = shaderFlagState ^ flags;
	shaderFlagState = flags;

	if (change & kShaderFlagTwoSided)
	{
		(flags & kShaderFlagTwoSided) ? glDisable(GL_CULL_FACE) : glEnable(GL_CULL_FACE);
	}

	if (change & kShaderFlagAlphaTest)
	{
		(flags & kShaderFlagAlphaTest) ? glEnable(GL_ALPHA_TEST) : glDisable(GL_ALPHA_TEST);
	}

	// A reference passed while the test is off is ignored, and the stored one stays what GL was
	// last given. Callers without alpha test can therefore pass any value.
	if ((flags & kShaderFlagAlphaTest) && (reference != alphaTestReference))
	{
		alphaTestReference = reference;
		glAlphaFunc(GL_GREATER, reference);
	}

	// The glow post-processing runs only in frames that drew something glowing.
	if (flags & (kShaderFlagGlow | kShaderFlagBloom))
	{
		renderFlags |= kRenderGlowPending;
	}
}

// SetVertexArray recognises a buffer by its pointer. If a new buffer came to lie at the address of
// a destroyed one, a matching offset would make it skip the GL call and leave the array on the old
// storage. Clearing the slots forces the next set-up through.
void GraphicsMgr::ForgetVertexBuffer(const VertexBuffer *buffer)
{
	for (int32 a = 0; a < kVertexArraySlotCount; a++)
	{
		if (arrayVertexBuffer[a] == buffer)
		{
			arrayVertexBuffer[a] = nullptr;
			arrayAddress[a] = nullptr;
		}
	}
}

// Turns off the enabled arrays that are not in keepMask. Position has no branch here because
// SetVertexArray never records its bit in vertexArrayMask.
void GraphicsMgr::DisableVertexArrays(uint32 keepMask)
{
	uint32 disable = vertexArrayMask & ~keepMask;
	if (disable == 0)
	{
		return;
	}

	vertexArrayMask &= keepMask;

	if (disable & kVertexArrayVelocity)
	{
		// The attribute numbers 1 and 6 here are the ones SetVertexArray enables for velocity and
		// generic data; they have to change together.
		gl::glDisableVertexAttribArrayARB(1);
	}

	if (disable & kVertexArrayNormal)
	{
		glDisableClientState(GL_NORMAL_ARRAY);
	}

	if (disable & kVertexArrayGeneric)
	{
		gl::glDisableVertexAttribArrayARB(6);
	}

	if (disable & kVertexArrayColor)
	{
		glDisableClientState(GL_COLOR_ARRAY);
	}

	for (int32 unit = 0; unit < 2; unit++)
	{
		if (disable & (kVertexArrayTexcoord0 << unit))
		{
			// GL_TEXTURE_COORD_ARRAY belongs to the active client texture unit, so the unit has to
			// be selected before the array is disabled.
			if (clientTextureUnit != unit)
			{
				clientTextureUnit = unit;
				gl::glClientActiveTexture(kTexcoordUnit[unit]);
			}

			glDisableClientState(GL_TEXTURE_COORD_ARRAY);
		}
	}
}

// Points one array of the cache at its buffer offset or client address, enabling it when it was off.
void GraphicsMgr::SetVertexArray(int32 slot, const ArrayBinding *binding)
{
	uint32 bit = 1 << slot;
	// Negative for the slots before the texture coordinates and used only behind the slot test.
	// Texture coordinates therefore have to be the last slots, at most two of them, as
	// kTexcoordUnit has two entries.
	int32 unit = slot - kAttributeTexcoord0;
	// Both the enable and the pointer call below act on the active client unit, so it is selected
	// before either.
	if ((slot >= kAttributeTexcoord0) && (clientTextureUnit != unit))
	{
		clientTextureUnit = unit;
		gl::glClientActiveTexture(kTexcoordUnit[unit]);
	}

	// Position is drawn from in every case, so it is neither enabled nor recorded here.
	if ((slot != kAttributePosition) && ((vertexArrayMask & bit) == 0))
	{
		vertexArrayMask |= bit;
		switch (slot)
		{
			case kAttributeVelocity: gl::glEnableVertexAttribArrayARB(1); break;
			case kAttributeNormal: glEnableClientState(GL_NORMAL_ARRAY); break;
			case kAttributeGeneric: gl::glEnableVertexAttribArrayARB(6); break;
			case kAttributeColor: glEnableClientState(GL_COLOR_ARRAY); break;
			default: glEnableClientState(GL_TEXTURE_COORD_ARRAY); break;
		}
	}

	const VertexBuffer *buffer = binding->vertexBuffer;
	const void *address = binding->GetArrayAddress();
	// For a buffer the address is an offset, and two buffers can share the same offset, so both
	// values have to match before the call is skipped.
	if ((buffer == arrayVertexBuffer[slot]) && (address == arrayAddress[slot]))
	{
		return;
	}

	arrayVertexBuffer[slot] = buffer;
	arrayAddress[slot] = address;

	int32 count = binding->componentCount;
	// A colour with fewer than two components is packed: four unsigned bytes per vertex instead of
	// floats.
	bool byteColor = ((slot == kAttributeColor) && (count < 2));
	// Client arrays are tightly packed, so three floats step by 12 bytes. A vertex buffer replaces
	// this with its own stride.
	GLsizei stride = (byteColor) ? 4 : count * 4;
	// The pointer calls below capture whatever buffer is bound to GL_ARRAY_BUFFER at that moment,
	// so the binding has to come first. With none bound, the address is read as client memory.
	if (buffer)
	{
		Render::BindBuffer(buffer->GetBufferObject());
		stride = (GLsizei) buffer->GetVertexStride();
	}
	else
	{
		Render::UnbindBuffer(GL_ARRAY_BUFFER);
	}

	switch (slot)
	{
		case kAttributePosition:
			glVertexPointer(count, GL_FLOAT, stride, address);
			break;
		case kAttributeVelocity:
			gl::glVertexAttribPointerARB(1, count, GL_FLOAT, GL_FALSE, stride, address);
			break;
		case kAttributeNormal:
			// glNormalPointer takes no component count and reads three floats, hence 12 bytes in a
			// client array.
			glNormalPointer(GL_FLOAT, (buffer) ? stride : 12, address);
			break;
		case kAttributeGeneric:
			gl::glVertexAttribPointerARB(6, count, GL_FLOAT, GL_FALSE, stride, address);
			break;
		case kAttributeColor:
			if (byteColor)
			{
				glColorPointer(4, GL_UNSIGNED_BYTE, stride, address);
			}
			else
			{
				glColorPointer(count, GL_FLOAT, stride, address);
			}

			break;
		default:
			glTexCoordPointer(count, GL_FLOAT, stride, address);
			break;
	}
}

// False when there is no position array to draw from.
bool GraphicsMgr::SetVertexArrays(const ShaderData *shaderData, uint32 arrayMask)
{
	// Checked before anything is touched, so a false return leaves the arrays of the previous draw
	// as they were.
	const ArrayBinding *position = shaderData->GetArrayBinding(kAttributePosition);
	if (!position->ArrayPresent())
	{
		return (false);
	}

	SetVertexArray(kAttributePosition, position);

	uint32 used = 0;
	for (int32 slot = 1; slot < kAttributeSlotCount; slot++)
	{
		const ArrayBinding *binding = shaderData->GetArrayBinding(slot);
		// Position is set whatever the mask says; the other arrays need both their mask bit and
		// data. The wireframe overlay asks for the generic array alone this way.
		if ((arrayMask & (1 << slot)) && (binding->ArrayPresent()))
		{
			used |= 1 << slot;
			SetVertexArray(slot, binding);
		}
	}

	// Arrays left on from the previous draw would still be read by GL through their old pointers.
	DisableVertexArrays(used);
	return (true);
}

void GraphicsMgr::BindPrograms(const VertexProgram *vertexProgram, const FragmentProgram *fragmentProgram)
{
	// A newly bound vertex program takes its fragment program along, even an unchanged one: some drivers
	// pair the two when the vertex program is bound.
	if (Render::BindVertexProgram(vertexProgram->GetProgramObject()))
	{
		Render::ForgetFragmentProgram();
	}

	Render::BindFragmentProgram(fragmentProgram->GetProgramObject());
}

// Loads projection times camera times object transform into four consecutive vertex parameters,
// one row each. Call it after SetRenderState, whose depth offset bit decides whether the
// projection is shifted.
void GraphicsMgr::SetRenderableTransform(const Renderable *renderable)
{
	const Transformable *transformable = renderable->GetTransformable();
	const Transform4D& objectTransform = (transformable) ? transformable->GetWorldTransform() : static_cast<const Transform4D&>(K::identity_4D);

	Matrix4D transform = objectTransform;
	// A camera-relative renderable already has its transform in camera space, so the camera's
	// transform is left out.
	if ((renderable->GetDrawFlags() & kDrawCameraRelative) == 0)
	{
		transform = cameraSpaceTransform * objectTransform;
	}

	const Point3D *point = renderable->GetDepthOffsetPoint();
	if ((renderState & kRenderStateDepthOffset) && (point))
	{
		float z = (cameraSpaceTransform * *point).z;
		// Visible depths are negative in camera space. A point behind the camera or nearer than
		// the near plane is treated as lying on that plane: with a near depth of 0.1, a z of 2
		// becomes -0.1.
		z = (z < -nearDepth) ? z : -nearDepth;

		float delta = renderable->GetDepthOffsetDelta();
		// With z = -10 and a delta of 0.5 this is -10 * -9.5 = 95, so epsilon is
		// depthOffsetConstant * 0.5 / 95. The same delta thus gives a smaller shift the farther
		// away the point is.
		float denominator = z * (z + delta);
		float epsilon = (denominator != 0.0F) ? depthOffsetConstant * delta / denominator : 0.0F;
		if (fabsf(epsilon) < kMinDepthOffset)
		{
			// The sign is kept, and an epsilon of zero becomes the positive minimum.
			epsilon = (epsilon < 0.0F) ? -kMinDepthOffset : kMinDepthOffset;
		}

		// Starts again from the saved matrix each time, so the offsets of successive renderables
		// do not add up.
		currentProjectionMatrix = savedProjectionMatrix;
		currentProjectionMatrix(2, 2) *= 1.0F + epsilon;
	}

	Matrix4D matrix = currentProjectionMatrix * transform;
	for (int32 row = 0; row < 4; row++)
	{
		Vector4D v = matrix.GetRow(row);
		Render::SetVertexProgramParameter(kVertexParameterMatrixMVP + row, &v.x);
	}
}

void GraphicsMgr::DrawPrimitives(const Renderable *renderable, const RenderSegment *segment, const ShaderData *shaderData)
{
	RenderType type = renderable->GetRenderType();
	int32 vertexCount = renderable->GetVertexCount();

	// Indexed by RenderType, so the entries follow its order; the range test below keeps the index
	// inside the table.
	static const GLenum kPrimitiveMode[12] =
	{
		GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_LINE_LOOP, GL_LINES, GL_TRIANGLES, GL_TRIANGLE_FAN, GL_TRIANGLE_STRIP,
		GL_TRIANGLES, GL_QUADS, GL_QUAD_STRIP, GL_QUADS
	};

	if ((type < kRenderPoints) || (type > kRenderIndexedQuads))
	{
		return;
	}

	GLenum mode = kPrimitiveMode[type];
	// Indices per primitive; 0 marks the types drawn straight from the vertex arrays.
	int32 indexCount = (type == kRenderIndexedLines) ? 2 : ((type == kRenderIndexedTriangles) ? 3 : ((type == kRenderIndexedQuads) ? 4 : 0));
	if (indexCount == 0)
	{
		int32 triangles = 0;
		// For the statistics only. Six vertices make 2 separate triangles, 4 in a strip and (6 -
		// 2) / 2 = 2 quads in a quad strip; points and lines add nothing.
		switch (type)
		{
			case kRenderTriangles: triangles = vertexCount / 3; break;
			case kRenderTriangleFan:
			case kRenderTriangleStrip: triangles = vertexCount - 2; break;
			case kRenderQuads: triangles = vertexCount / 4; break;
			case kRenderQuadStrip: triangles = (vertexCount - 2) / 2; break;
			default: break;
		}

		if (type == kRenderPoints)
		{
			// Both are switched off again right after the draw, since the render state cache does
			// not track them.
			glEnable(GL_POINT_SPRITE);
			glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
			glDrawArrays(mode, 0, vertexCount);
			glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
			glDisable(GL_POINT_SPRITE);
		}
		else
		{
			glDrawArrays(mode, 0, vertexCount);
		}

		// A strip or fan of fewer than two vertices gives a negative count, which must not lower
		// the total.
		renderStatistics[kStatisticRenderTriangles] += (triangles > 0) ? triangles : 0;
		return;
	}

	int32 count = segment->GetPrimitiveCount() * indexCount;
	// The first index, widened before the multiplication. Triangle 10 starts at index 30, which is
	// byte 60 of the 16-bit indices.
	machine_size start = (machine_size) segment->GetPrimitiveStart() * indexCount;

	const void *indices = nullptr;
	const VertexBuffer *indexBuffer = shaderData->GetIndexBuffer();
	if ((indexBuffer) && (indexBuffer->Active()))
	{
		Render::BindBuffer(indexBuffer->GetBufferObject());
		// With an element buffer bound, GL takes the pointer as a byte offset into it, hence the 2
		// bytes per index.
		indices = reinterpret_cast<const void *>((uintptr) renderable->GetIndexArrayOffset() + start * 2);
	}
	else
	{
		const uint16 *indexArray = renderable->GetIndexArray();
		if (!indexArray)
		{
			return;
		}

		// A buffer left bound here would make GL read the client address as an offset.
		Render::UnbindBuffer(GL_ELEMENT_ARRAY_BUFFER);
		indices = indexArray + start;
	}

	if (ExtensionUsable(kExtensionDrawRangeElements))
	{
		// Promises GL that every index lies between 0 and vertexCount - 1; the index data has to
		// keep to that.
		gl::glDrawRangeElements(mode, 0, vertexCount - 1, count, GL_UNSIGNED_SHORT, indices);
	}
	else
	{
		glDrawElements(mode, count, GL_UNSIGNED_SHORT, indices);
	}

	if (type != kRenderIndexedLines)
	{
		renderStatistics[kStatisticRenderTriangles] += segment->GetPrimitiveCount();
	}
}

// The segments of a renderable with the programs of the shader type and variant, and of the shader flags
// those the pass applies.
void GraphicsMgr::DrawSegments(const Renderable *renderable, int32 type, int32 variant, uint32 shaderFlagMask, uint32 shaderFlagAdd)
{
	int32 slot = renderable->GetShaderDataSlot();

	for (const RenderSegment *segment = renderable->GetFirstRenderSegment(); segment; segment = segment->GetNextRenderSegment())
	{
		// A segment gets its programs the first time it is drawn with the type and variant.
		const ShaderData *shaderData = segment->GetShaderData(type, slot);
		// Each variant has its own bit, so shader data built for one variant still goes through
		// Fetch for another.
		if ((!shaderData) || ((shaderData->GetVariantMask() & (1 << variant)) == 0))
		{
			shaderData = ShaderData::Fetch((ShaderType) type, (ShaderVariant) variant, renderable, segment);
		}

		const VertexProgram *vertexProgram = (shaderData) ? shaderData->GetVertexProgram(variant) : nullptr;
		const FragmentProgram *fragmentProgram = (shaderData) ? shaderData->GetFragmentProgram(variant) : nullptr;
		if ((!vertexProgram) || (!fragmentProgram))
		{
			renderStatistics[kStatisticSkippedSegments]++;
			continue;
		}

		SetBlendState(shaderData->GetBlendState());
		// The mask drops flags the segment asks for and the added ones are forced on;
		// DrawRenderable passes a full mask, which keeps them all.
		SetShaderFlagState((shaderData->GetShaderFlags() & shaderFlagMask) | shaderFlagAdd, segment->GetAlphaTestReference());
		// Has to follow the fetch above, because building a program binds it.
		BindPrograms(vertexProgram, fragmentProgram);
		if (!SetVertexArrays(shaderData, ~0U))
		{
			continue;
		}

		CallParameterCallbacks(shaderData, renderable);

		ParameterProc *variantProc = shaderData->GetVariantProc();
		if ((variant != kShaderVariantNoFog) && (variantProc))
		{
			(*variantProc)(renderable, nullptr);
		}

		int32 textureCount = shaderData->GetTextureCount();
		for (int32 unit = 0; unit < textureCount; unit++)
		{
			const Render::TextureObject *texture = shaderData->GetTexture(unit);
			// A null entry leaves the unit with whatever was bound there before.
			if (texture)
			{
				Render::BindTexture(unit, texture);
			}
		}

		renderStatistics[kStatisticRenderCommands]++;
		DrawPrimitives(renderable, segment, shaderData);
	}

}

void GraphicsMgr::DrawRenderable(const Renderable *renderable, uint32 baseState)
{
	// renderStateMask takes away the bits the renderable may not decide in this pass, and the base
	// state then adds those the pass requires.
	SetRenderState((renderable->GetRenderState() & ~renderStateMask) | baseState);
	SetRenderableTransform(renderable);

	int32 type = currentShaderType;
	if (type == kShaderAmbient)
	{
		// In the ambient pass the renderable's environment chooses the ambient shader, so it must
		// have one. A mode outside the ambient range falls back to the plain ambient type.
		type = renderable->GetAmbientEnvironment()->ambientMode;
		if ((type < kShaderAmbient) || (type > kShaderVolumeAmbient))
		{
			type = kShaderAmbient;
		}
	}

	// The shadow-map and velocity programs are made without fog, whatever the pass's fog.
	int32 variant = ((renderable->GetDrawFlags() & kDrawFogless) || (type >= kShaderShadowCaster)) ? kShaderVariantNoFog : currentShaderVariant;
	DrawSegments(renderable, type, variant, ~0U);

	// An open query ends with this renderable, so the samples of the next one are not counted in
	// it.
	if (currentOcclusionQuery)
	{
		EndOcclusionQuery();
	}
}

void GraphicsMgr::DrawRenderList(const List<Renderable> *renderList)
{
	// The ambient pass writes depth and tests with less. Light passes add to it where the depth is equal,
	// and where a light casts stencil shadows only where the stencil holds none of them.
	uint32 baseState = 0;
	if (lightObject)
	{
		baseState = kRenderStateDepthWritesOff;
		if (((lightObject->GetLightFlags() & kLightShadowInhibit) == 0) && (renderFlags & kRenderStencilLightShadows))
		{
			baseState |= kRenderStateStencilTest;
		}

		// kRenderDepthLess records which depth function GL holds, so the call is made only when
		// the kind of pass changes.
		if (renderFlags & kRenderDepthLess)
		{
			renderFlags &= ~kRenderDepthLess;
			glDepthFunc(GL_LEQUAL);
		}
	}
	else if ((renderFlags & kRenderDepthLess) == 0)
	{
		renderFlags |= kRenderDepthLess;
		glDepthFunc(GL_LESS);
	}

	for (const Renderable *renderable = renderList->First(); renderable; renderable = renderable->Next())
	{
		DrawRenderable(renderable, baseState);
	}

	// The overlays come after the whole list so that they lie on top of it.
	if (diagnosticFlags & kDiagnosticWireframe)
	{
		DrawWireframe(0, renderList);
	}

	if (diagnosticFlags & kDiagnosticNormals)
	{
		DrawVectors(kArrayNormal, renderList);
	}

	if (diagnosticFlags & kDiagnosticTangents)
	{
		DrawVectors(kArrayTangent, renderList);
	}
}

// Splits the list in three. Renderables with neither link nor position stay at the front in their
// order, the sorted ones follow from largest to smallest depth, and linked ones are then put
// directly before the renderable they link to.
void GraphicsMgr::SortRenderList(List<Renderable> *renderList)
{
	const Vector3D& viewAxis = (cameraTransformable) ? (*cameraTransformable)[2] : static_cast<const Transform4D&>(K::identity_4D)[2];

	BorrowedList<Renderable> tiedList;
	BorrowedList<Renderable> sortList;
	// The bounds start inverted so that the first depth sets both.
	float minDepth = K::infinity;
	float maxDepth = K::minus_infinity;

	Renderable *renderable = renderList->First();
	while (renderable)
	{
		Renderable *next = renderable->Next();
		const Point3D *position = renderable->GetSortPosition();
		if (renderable->GetSortLink())
		{
			tiedList.Append(renderable);
		}
		else if (position)
		{
			// Projection onto the camera's axis. The camera's own position is not subtracted,
			// since the same offset for every depth would not change the order.
			float depth = position->x * viewAxis.x + position->y * viewAxis.y + position->z * viewAxis.z;
			renderable->SetSortDepth(depth);
			minDepth = (depth < minDepth) ? depth : minDepth;
			maxDepth = (depth > maxDepth) ? depth : maxDepth;
			sortList.Append(renderable);
		}

		renderable = next;
	}

	if (!sortList.Empty())
	{
		SortDepthRange(&sortList, minDepth, maxDepth, renderList);
	}

	for (;;)
	{
		renderable = tiedList.First();
		if (!renderable)
		{
			break;
		}

		// A renderable linked to itself would otherwise never leave the tied list.
		Renderable *link = renderable->GetSortLink();
		// A link that is not in this list, or is itself still waiting in the tied list, is not a
		// member, and the renderable then goes to the end.
		if ((link != renderable) && (renderList->Member(link)))
		{
			renderList->InsertBefore(renderable, link);
		}
		else
		{
			renderList->Append(renderable);
		}
	}
}

// GL allows one active query per target, so a request made while another query is open is dropped,
// not queued.
void GraphicsMgr::BeginOcclusionQuery(OcclusionQuery *query)
{
	if ((currentOcclusionQuery) || (!query) || (!query->Created()))
	{
		return;
	}

	currentOcclusionQuery = query;
	gl::glBeginQuery(GL_SAMPLES_PASSED, query->GetQueryName());
}

// Call only while a query is open; the query then waits in the pending list for its result.
void GraphicsMgr::EndOcclusionQuery(void)
{
	gl::glEndQuery(GL_SAMPLES_PASSED);
	pendingQueryList.Append(currentOcclusionQuery);
	currentOcclusionQuery = nullptr;
}

void GraphicsMgr::ProcessOcclusionQueries(void)
{
	float scale = occlusionAreaScale;
	if ((multisampleTargetFlag) && (currentRenderTarget == kRenderTargetPrimary))
	{
		// A multisampled target counts every sample. With four samples and an inverse of 0.25, 400
		// passed samples count as 100 pixels.
		scale *= multisampleTarget.inverseSampleCount;
	}

	BorrowedList<Renderable> drawList;
	List<OcclusionQuery> *idleList = OcclusionQuery::GetQueryList();
	for (;;)
	{
		OcclusionQuery *query = pendingQueryList.First();
		if (!query)
		{
			break;
		}

		GLuint sampleCount = 0;
		// Waits until the GPU has finished the query, so calling this soon after the drawing can
		// stall.
		gl::glGetQueryObjectuiv(query->GetQueryName(), GL_QUERY_RESULT, &sampleCount);

		// Idle again before its owner hears of it, so that the owner may delete it in the callback.
		idleList->Append(query);
		// With no visible sample the callback is not run and the stored area keeps its earlier
		// value.
		if (sampleCount != 0)
		{
			query->SetVisibleArea(scale * (float) sampleCount);
			(*query->GetVisibilityProc())(query, &drawList, query->GetVisibilityCookie());
		}
	}

	if (!drawList.Empty())
	{
		// The callbacks may have filled this list. Queries begun while it is drawn join the
		// pending list and are read by the next call.
		DrawRenderList(&drawList);
		drawList.RemoveAll();
	}
}

// Made on first use and found through the link afterwards; when the link has lost its target, the
// program is made again.
FragmentProgram *GraphicsMgr::GetFixedFragmentProgram(int32 index)
{
	Link *link = &fixedFragmentProgramLink[index];
	FragmentProgram *program = static_cast<FragmentProgram *>(link->GetTarget());
	if (!program)
	{
		program = FragmentProgram::New(kFixedFragmentProgramText[index]);
		link->SetTarget(program);
	}

	return (program);
}

VertexProgram *GraphicsMgr::GetVectorVertexProgram(void)
{
	VertexProgram *program = static_cast<VertexProgram *>(vectorVertexProgramLink.GetTarget());
	if (program)
	{
		return (program);
	}

	// The key names the same snippets as the array below, so the two have to change together.
	static const uint32 kVectorKey[3] = {2, 'MODL', 'VCOL'};
	const VertexSnippet *snippets[2] = {FindTransformSnippet('MODL'), FindTransformSnippet('VCOL')};
	program = VertexProgram::Get(kVectorKey, snippets);
	if (program)
	{
		// Only the cache keeps it; the link lets go when a purge frees it.
		program->Release();
		vectorVertexProgramLink.SetTarget(program);
	}

	return (program);
}

// Bit 0 of flags uses each renderable's own wireframe colour, or white when it has none; bit 1
// shows back faces too.
void GraphicsMgr::DrawWireframe(uint32 flags, const List<Renderable> *renderList)
{
	// Only the depth write bit is carried over. The depth test goes off, so edges hidden behind
	// other surfaces show as well.
	SetRenderState((renderState & kRenderStateDepthWritesOff) | kRenderStateWireframe);
	SetBlendState(kBlendOpaque);
	DisableVertexArrays(0);

	FragmentProgram *fragmentProgram = GetFixedFragmentProgram(kFixedProgramConstantColor);
	if (!fragmentProgram)
	{
		return;
	}

	Render::SetFragmentProgramParameter(kOverlayColorParameter, 1.0F, 1.0F, 1.0F, 1.0F);

	for (const Renderable *renderable = renderList->First(); renderable; renderable = renderable->Next())
	{
		if (!TriangleType(renderable->GetRenderType()))
		{
			continue;
		}

		SetRenderableTransform(renderable);
		if (flags & 1)
		{
			const ColorRGBA *color = renderable->GetWireframeColor();
			const ColorRGBA white(1.0F, 1.0F, 1.0F, 1.0F);
			const ColorRGBA& c = (color) ? *color : white;
			Render::SetFragmentProgramParameter(kOverlayColorParameter, c.red, c.green, c.blue, c.alpha);
		}

		// The shadow-caster vertex program places the vertices, and the constant colour program
		// replaces its fragment program.
		for (const RenderSegment *segment = renderable->GetFirstRenderSegment(); segment; segment = segment->GetNextRenderSegment())
		{
			// Building a program binds it: the overlay's own fragment program goes back in place below.
			const ShaderData *shaderData = segment->GetShaderData(kShaderShadowCaster, renderable->GetShaderDataSlot());
			if ((!shaderData) || ((shaderData->GetVariantMask() & 1) == 0))
			{
				shaderData = ShaderData::Fetch(kShaderShadowCaster, kShaderVariantNoFog, renderable, segment);
			}

			if ((!shaderData) || (!shaderData->GetVertexProgram(kShaderVariantNoFog)))
			{
				continue;
			}

			uint32 twoSided = ((shaderData->GetShaderFlags() & kShaderFlagTwoSided) || (flags & 2)) ? kShaderFlagTwoSided : 0;
			// All other shader flags are dropped, so the alpha test is off and the stored
			// reference passed here changes nothing.
			SetShaderFlagState(twoSided, alphaTestReference);
			BindPrograms(shaderData->GetVertexProgram(kShaderVariantNoFog), fragmentProgram);
			if (!SetVertexArrays(shaderData, kVertexArrayGeneric))
			{
				continue;
			}

			CallParameterCallbacks(shaderData, renderable);

			DrawPrimitives(renderable, segment, shaderData);
		}
	}
}

void GraphicsMgr::DrawVectors(int32 arrayIndex, const List<Renderable> *renderList)
{
	if ((arrayIndex < 0) || (arrayIndex >= kVertexArrayCount))
	{
		return;
	}

	SetBlendState(kBlendOpaque);
	SetRenderState(renderState & kRenderStateDepthWritesOff);
	SetShaderFlagState(shaderFlagState & kShaderFlagTwoSided, alphaTestReference);
	glColor4f(1.0F, 1.0F, 1.0F, 1.0F);

	VertexProgram *vertexProgram = GetVectorVertexProgram();
	FragmentProgram *fragmentProgram = GetFixedFragmentProgram(kFixedProgramConstantColor);
	if ((!vertexProgram) || (!fragmentProgram))
	{
		return;
	}

	// Bound once for the whole list, as nothing in the loop below binds another program.
	BindPrograms(vertexProgram, fragmentProgram);
	Render::SetFragmentProgramParameter(kOverlayColorParameter, 1.0F, 1.0F, 1.0F, 1.0F);

	for (const Renderable *renderable = renderList->First(); renderable; renderable = renderable->Next())
	{
		const float *position = static_cast<const float *>(renderable->GetVertexArray(kArrayPosition));
		const float *vector = static_cast<const float *>(renderable->GetVertexArray(arrayIndex));
		int32 componentCount = renderable->GetVertexComponentCount(arrayIndex);
		int32 positionCount = renderable->GetVertexComponentCount(kArrayPosition);
		// The vectors are read on the CPU, so a renderable without these arrays in client memory
		// is skipped, as is a vector array of fewer than three components.
		if ((!TriangleType(renderable->GetRenderType())) || (!position) || (!vector) || (componentCount < 3) || (positionCount < 2))
		{
			continue;
		}

		// Has to come before glBegin: between glBegin and glEnd GL accepts little besides vertex
		// data.
		SetRenderableTransform(renderable);

		glBegin(GL_LINES);
		int32 vertexCount = renderable->GetVertexCount();
		for (int32 a = 0; a < vertexCount; a++)
		{
			// Positions are read as the array holds them: two, three or four floats a vertex.
			const float *p = position + a * positionCount;
			float z = (positionCount > 2) ? p[2] : 0.0F;
			const float *v = vector + a * componentCount;
			float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);

			// A zero vector has no direction to show.
			float scale = (length > 0.0F) ? kVectorLength / length : 0.0F;
			glVertex3f(p[0], p[1], z);
			// From (1, 2, 3) the vector (0, 0, 2) is scaled by 0.0625 / 2 = 0.03125, so the line
			// ends at (1, 2, 3.0625).
			glVertex3f(p[0] + v[0] * scale, p[1] + v[1] * scale, z + v[2] * scale);
		}

		glEnd();
	}
}
