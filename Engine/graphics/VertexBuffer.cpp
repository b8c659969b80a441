#include "graphics/VertexBuffer.h"
#include "graphics/GraphicsMgr.h"

using namespace Kz;

BorrowedList<VertexBuffer> VertexBuffer::bufferList;
BorrowedList<OcclusionQuery> OcclusionQuery::queryList;

VertexBuffer::VertexBuffer(uint32 kind)
{
	fillProc = nullptr;
	fillCookie = nullptr;
	bufferKind = kind;
	storageFlag = false;
	bufferSize = 0;
	vertexStride = 0;
}

VertexBuffer::~VertexBuffer()
{
	Terminate();
}

void VertexBuffer::Initialize(uint32 size, uint32 stride, FillProc *proc, void *cookie)
{
	bufferSize = size;
	vertexStride = stride;
	fillProc = proc;
	fillCookie = cookie;

	if (!bufferList.Member(this))
	{
		bufferList.Append(this);
	}

	Build();
}

void VertexBuffer::Build(void)
{
	// A buffer initialised again with no size must not keep the storage of its former size.
	if (bufferSize == 0)
	{
		Terminate();
		return;
	}

	// Without a context, or with the buffer entry points switched off, the owners draw from client
	// memory; the manager's next start-up builds the buffer.
	if ((!TheGraphicsMgr) || (!TheGraphicsMgr->ExtensionUsable(kExtensionVertexBufferObject)))
	{
		return;
	}

	if (!storageFlag)
	{
		bufferObject.Construct(bufferKind);
	}

	if (!bufferObject.AllocateStorage(bufferSize))
	{
		storageFlag = false;
		bufferObject.Destruct();
		return;
	}

	storageFlag = true;
	if (fillProc)
	{
		(*fillProc)(this, fillCookie);
	}
}

void VertexBuffer::Terminate(void)
{
	// A new buffer could get the same address, and the cache would take it for this one.
	if (TheGraphicsMgr)
	{
		TheGraphicsMgr->ForgetVertexBuffer(this);
	}

	if (storageFlag)
	{
		storageFlag = false;
		bufferObject.Destruct();
	}
}

void VertexBuffer::BuildAll(void)
{
	for (VertexBuffer *buffer = bufferList.First(); buffer; buffer = buffer->Next())
	{
		buffer->Build();
	}
}

void VertexBuffer::TerminateAll(void)
{
	for (VertexBuffer *buffer = bufferList.First(); buffer; buffer = buffer->Next())
	{
		buffer->Terminate();
	}
}

void *VertexBuffer::MapBuffer(void)
{
	return ((storageFlag) ? bufferObject.MapBuffer() : nullptr);
}

bool VertexBuffer::UnmapBuffer(void)
{
	return ((storageFlag) && (bufferObject.UnmapBuffer()));
}

bool VertexBuffer::UpdateBuffer(uint32 offset, uint32 size, const void *data)
{
	if ((!storageFlag) || (offset > bufferSize) || (size > bufferSize - offset))
	{
		return (false);
	}

	bufferObject.UpdateBuffer(offset, size, data);
	return (true);
}

OcclusionQuery::OcclusionQuery(VisibilityProc *proc, void *cookie)
{
	queryFlag = false;
	visibilityProc = proc;
	visibilityCookie = cookie;
	visibleArea = 0.0F;
	queryList.Append(this);
}

OcclusionQuery::~OcclusionQuery()
{
	Destroy();
}

bool OcclusionQuery::Create(void)
{
	if (queryFlag)
	{
		return (true);
	}

	if ((!TheGraphicsMgr) || (!TheGraphicsMgr->FeatureAvailable(kFeatureOcclusionQuery)))
	{
		return (false);
	}

	queryObject.Construct();
	queryFlag = true;
	return (true);
}

void OcclusionQuery::Destroy(void)
{
	if (queryFlag)
	{
		queryFlag = false;
		queryObject.Destruct();
	}
}

void OcclusionQuery::DestroyAll(void)
{
	for (OcclusionQuery *query = queryList.First(); query; query = query->Next())
	{
		query->Destroy();
	}
}
