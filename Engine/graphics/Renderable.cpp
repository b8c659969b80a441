/*
 * Builds and tears down the cached shader data that lets a renderable's segments be drawn. Each
 * ShaderData sits both in one slot of a segment's table and in a global list, so it can be deleted
 * from either side, and its destructor clears the slot. Array bindings point at fields inside the
 * Renderable, not at copies, so shader data must not be used after its renderable is gone.
 * Invalidation runs from the renderable through its segment chain to the table entries, leaving
 * null slots to be filled again on demand.
 */
#include "graphics/Renderable.h"
#include "graphics/ProgramCache.h"

using namespace Kz;

BorrowedList<ShaderData> ShaderData::dataList;

const AmbientEnvironment Renderable::nullAmbientEnvironment = {};
const ConstVector4D Renderable::nullRenderParameterTable[1] = {{0.0F, 0.0F, 0.0F, 0.0F}};
const ConstVector4D Renderable::nullTexcoordParameterTable[1] = {{1.0F, 1.0F, 0.0F, 0.0F}};

const void *ArrayBinding::GetArrayAddress(void) const
{
	if (vertexBuffer)
	{
		// The offset is carried as a pointer value, so an offset of 48 comes back as address 48;
		// it has meaning only with the vertex buffer and must not be dereferenced.
		return (reinterpret_cast<const void *>((uintptr) *bufferOffset));
	}

	return ((arrayPointer) ? *arrayPointer : nullptr);
}

// Overwrites the slot without deleting what it held, so the slot must be empty beforehand. It must
// also outlive this object, because the destructor writes through it.
ShaderData::ShaderData(ShaderData **slot, int32 type)
{
	shaderDataSlot = slot;
	shaderType = type;
	*slot = this;
	dataList.Append(this);

	blendState = 0;
	shaderFlags = 0;
	variantMask = 0;
	for (ProgramPair& pair : programPair)
	{
		pair.vertexProgram = nullptr;
		pair.fragmentProgram = nullptr;
	}

	for (ArrayBinding& binding : arrayBinding)
	{
		binding = ArrayBinding{nullptr, nullptr, nullptr, 0};
	}

	indexBuffer = nullptr;
	textureCount = 0;
	variantProc = nullptr;
	parameterCount = 0;
	parameterOverflow = false;
}

ShaderData::~ShaderData()
{
	*shaderDataSlot = nullptr;

	// Only the programs are released; textures, buffers and arrays are merely referred to.
	for (ProgramPair& pair : programPair)
	{
		if (pair.vertexProgram)
		{
			pair.vertexProgram->Release();
		}

		if (pair.fragmentProgram)
		{
			pair.fragmentProgram->Release();
		}
	}
}

void ShaderData::SetVertexProgram(int32 variant, VertexProgram *program)
{
	// The new program is stored before the old one is released, so the pair never holds a released
	// pointer. Setting the same program again uses up one of its two references.
	VertexProgram *previous = programPair[variant].vertexProgram;
	programPair[variant].vertexProgram = program;
	if (previous)
	{
		previous->Release();
	}
}

void ShaderData::SetFragmentProgram(int32 variant, FragmentProgram *program)
{
	FragmentProgram *previous = programPair[variant].fragmentProgram;
	programPair[variant].fragmentProgram = program;
	if (previous)
	{
		previous->Release();
	}
}

bool ShaderData::SetVertexArray(int32 arrayIndex, const Renderable *renderable, int32 slot)
{
	if (!renderable->GetVertexArray(arrayIndex))
	{
		return (false);
	}

	// When the array is missing, the early return above leaves the slot's earlier binding
	// untouched.
	ArrayBinding *binding = &arrayBinding[slot];
	const VertexBuffer *buffer = renderable->GetArrayVertexBuffer(arrayIndex);
	// The choice between buffer and client memory is fixed here. If the buffer gains or loses its
	// storage later, the binding does not follow until the shader data is rebuilt.
	if ((buffer) && (buffer->Active()))
	{
		binding->arrayPointer = nullptr;
		binding->bufferOffset = renderable->GetVertexArrayOffsetField(arrayIndex);
		binding->vertexBuffer = buffer;
	}
	else
	{
		binding->arrayPointer = renderable->GetVertexArrayField(arrayIndex);
		binding->bufferOffset = nullptr;
		binding->vertexBuffer = nullptr;
	}

	binding->componentCount = renderable->GetVertexComponentCount(arrayIndex);
	return (true);
}

int32 ShaderData::AddTexture(const Render::TextureObject *texture)
{
	// Searching before the capacity test lets a texture already present keep its unit even when
	// the table is full.
	for (int32 unit = 0; unit < textureCount; unit++)
	{
		if (textureObject[unit] == texture)
		{
			return (unit);
		}
	}

	if (textureCount == kMaxShaderTextureCount)
	{
		return (-1);
	}

	textureObject[textureCount] = texture;
	return (textureCount++);
}

int32 ShaderData::AddParameterCallback(ParameterProc *proc, const void *cookie)
{
	for (int32 a = 0; a < parameterCount; a++)
	{
		// Only the function is compared, so a second cookie for the same function is ignored. The
		// result is a count, not an index: with three callbacks, adding the first again returns 3
		// and adding a new one returns 4.
		if (parameterCallback[a].parameterProc == proc)
		{
			return (parameterCount);
		}
	}

	if (parameterCount == kMaxParameterCallbackCount)
	{
		parameterOverflow = true;
		return (-1);
	}

	parameterCallback[parameterCount] = ParameterCallback{proc, cookie};
	return (++parameterCount);
}

void ShaderData::DeleteAll(void)
{
	for (;;)
	{
		// Restarts from the head each time, which relies on a deleted element leaving the list.
		ShaderData *data = dataList.First();
		if (!data)
		{
			break;
		}

		delete data;
	}
}

void ShaderData::DeleteType(int32 type)
{
	ShaderData *data = dataList.First();
	while (data)
	{
		// The successor is read first because the element may be deleted below.
		ShaderData *next = data->Next();
		if (data->shaderType == type)
		{
			delete data;
		}

		data = next;
	}
}

void ShaderData::DeleteSampling(const Render::TextureObject *texture)
{
	if (!texture)
	{
		return;
	}

	ShaderData *data = dataList.First();
	while (data)
	{
		ShaderData *next = data->Next();
		for (int32 unit = 0; unit < data->textureCount; unit++)
		{
			if (data->textureObject[unit] == texture)
			{
				delete data;
				// The loop condition reads the deleted object's texture count, so the loop must
				// end here.
				break;
			}
		}

		data = next;
	}
}

RenderSegment::RenderSegment()
{
	nextSegment = nullptr;
	primitiveStart = 0;
	primitiveCount = 0;
	segmentFlags = 0;
	alphaTestReference = 0.0F;
	materialObjectPointer = nullptr;
	attributeList = nullptr;

	// The destructor deletes every entry, so none may be left uninitialised.
	for (int32 type = 0; type < kShaderTypeCount; type++)
	{
		for (int32 slot = 0; slot < kShaderDataSlotCount; slot++)
		{
			shaderData[type][slot] = nullptr;
		}
	}
}

RenderSegment::~RenderSegment()
{
	InvalidateShaderData();
}

void RenderSegment::DeleteShaderData(int32 typeCount)
{
	for (int32 type = 0; type < typeCount; type++)
	{
		for (int32 slot = 0; slot < kShaderDataSlotCount; slot++)
		{
			// Deleting null does nothing, and the ShaderData destructor resets this entry, so
			// repeated invalidation is harmless.
			delete shaderData[type][slot];
		}
	}
}

void RenderSegment::InvalidateShaderData(void)
{
	DeleteShaderData(kShaderTypeCount);
}

void RenderSegment::InvalidateAmbientShaderData(void)
{
	// The plain and gradient ambient types come first.
	DeleteShaderData(kShaderGradientAmbient + 1);
}

Renderable::Renderable(RenderType type, uint32 state)
{
	renderType = type;
	renderState = state;
	drawFlags = 0;
	renderableFlags = 0;

	transformable = nullptr;
	previousTransform = nullptr;
	motionBox = nullptr;
	sortLink = nullptr;
	sortPosition = nullptr;
	sortDepth = 0.0F;

	ambientBlendState = 1;
	// Points at a shared constant, so the pointer is non-null before an owner sets one.
	ambientEnvironment = &nullAmbientEnvironment;

	shadowOffset = 0.0F;
	depthOffsetDelta = 0.0F;
	depthOffsetPoint = nullptr;

	vertexBuffer[0] = nullptr;
	vertexBuffer[1] = nullptr;
	indexBuffer = nullptr;
	// With no bits set, every array resolves to the first buffer; a mask of 4 would move array 2,
	// the normals, to the second.
	vertexBufferArrayMask = 0;

	vertexCount = 0;
	for (int32 a = 0; a < kVertexArrayCount; a++)
	{
		// A null entry makes ShaderData::SetVertexArray return false for this array.
		vertexArray[a] = nullptr;
		vertexArrayOffset[a] = 0;
		vertexComponentCount[a] = 0;
	}

	indexArray = nullptr;
	indexArrayOffset = 0;

	renderParameterTable = nullRenderParameterTable;
	texcoordParameterTable = nullTexcoordParameterTable;

	occlusionQuery = nullptr;
	wireframeColor = nullptr;

	shaderDataSlot = 0;
	shaderScale = 1.0F;
}

// The embedded segment deletes its shader data as it is destroyed after this body; chained
// segments are left to their owner.
Renderable::~Renderable()
{
}

void Renderable::InvalidateShaderData(void)
{
	// Starts at the embedded segment and follows the links to null, so chained segments must still
	// be alive.
	for (RenderSegment *segment = &renderSegment; segment; segment = segment->GetNextRenderSegment())
	{
		segment->InvalidateShaderData();
	}
}

void Renderable::InvalidateAmbientShaderData(void)
{
	for (RenderSegment *segment = &renderSegment; segment; segment = segment->GetNextRenderSegment())
	{
		segment->InvalidateAmbientShaderData();
	}
}
