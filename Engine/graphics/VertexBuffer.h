#pragma once

#include "core/Containers.h"
#include "graphics/Render.h"

namespace Kz
{
	class Renderable;

	enum
	{
		kVertexBufferAttribute			= Render::kBufferStaticVertex,
		kVertexBufferAttributeDynamic	= Render::kBufferDynamicVertex,
		kVertexBufferIndex				= Render::kBufferIndex
	};

	// A GL buffer object whose contents its owner can always write again: the GL buffer exists only between
	// Build and Terminate, and every initialised buffer is terminated when the graphics manager shuts down and
	// built again, and refilled through its fill callback, when a new context is up. While a buffer has no GL
	// storage its owners draw from client memory.
	class VertexBuffer : public ListElement<VertexBuffer>
	{
		public:

			// Writes the whole contents, normally by mapping the buffer; called after each successful build.
			typedef void FillProc(VertexBuffer *vertexBuffer, void *cookie);

		private:

			FillProc				*fillProc;
			void					*fillCookie;

			Render::BufferObject	bufferObject;
			uint32					bufferKind;
			bool					storageFlag;		// the GL buffer exists and has storage

			uint32					bufferSize;
			uint32					vertexStride;

			// Every initialised buffer; they belong to their owners.
			static BorrowedList<VertexBuffer>	bufferList;

		public:

			explicit VertexBuffer(uint32 kind);
			virtual ~VertexBuffer();

			uint32 GetBufferKind(void) const
			{
				return (bufferKind);
			}

			// Whether the buffer has GL storage now; without it the owner's arrays are read from client memory.
			bool Active(void) const
			{
				return (storageFlag);
			}

			uint32 GetBufferSize(void) const
			{
				return (bufferSize);
			}

			uint32 GetVertexStride(void) const
			{
				return (vertexStride);
			}

			const Render::BufferObject *GetBufferObject(void) const
			{
				return (&bufferObject);
			}

			// Stores the size in bytes, the stride, the fill callback and its cookie, enters the list of
			// initialised buffers and builds the GL buffer. A size of 0 makes no GL buffer and never fills.
			void Initialize(uint32 size, uint32 stride, FillProc *proc = nullptr, void *cookie = nullptr);

			// Allocates the GL storage and fills it. Nothing happens while no graphics manager is up; the
			// manager's start-up builds the buffer then.
			void Build(void);
			void Terminate(void);

			// Called by the graphics manager: TerminateAll while its context is still current at shut-down,
			// BuildAll when a new context is up.
			static void BuildAll(void);
			static void TerminateAll(void);

			// Null when the buffer has no GL storage. UnmapBuffer is false when GL lost the contents while
			// they were mapped; the owner writes them again then.
			void *MapBuffer(void);
			bool UnmapBuffer(void);

			// False, writing nothing, when the range does not lie inside the buffer or there is no GL storage.
			bool UpdateBuffer(uint32 offset, uint32 size, const void *data);
	};

	// A samples-passed query whose result goes to its owner's callback. The GL query is made lazily, on the
	// first ambient fetch of the renderable that carries the query; the graphics manager reads the results.
	class OcclusionQuery : public ListElement<OcclusionQuery>
	{
		public:

			// renderList receives renderables that the graphics manager draws at once.
			typedef void VisibilityProc(OcclusionQuery *query, List<Renderable> *renderList, void *cookie);

		private:

			Render::QueryObject		queryObject;
			bool					queryFlag;			// the GL query exists

			VisibilityProc			*visibilityProc;
			void					*visibilityCookie;

			float					visibleArea;		// of the last result, as a fraction of the view

			// The queries that wait for their next use; the graphics manager keeps the issued ones.
			static BorrowedList<OcclusionQuery>	queryList;

		public:

			OcclusionQuery(VisibilityProc *proc, void *cookie);
			~OcclusionQuery();

			bool Created(void) const
			{
				return (queryFlag);
			}

			uint32 GetQueryName(void) const
			{
				return ((queryFlag) ? queryObject.GetQueryName() : 0);
			}

			VisibilityProc *GetVisibilityProc(void) const
			{
				return (visibilityProc);
			}

			void *GetVisibilityCookie(void) const
			{
				return (visibilityCookie);
			}

			float GetVisibleArea(void) const
			{
				return (visibleArea);
			}

			void SetVisibleArea(float area)
			{
				visibleArea = area;
			}

			// Makes the GL query once; false when there is none, because no graphics manager is up or
			// the hardware has no usable occlusion queries.
			bool Create(void);
			void Destroy(void);

			static List<OcclusionQuery> *GetQueryList(void)
			{
				return (&queryList);
			}

			// Called by the graphics manager while its context is still current at shut-down: a query name
			// means nothing in the next context, so the next use creates the query again.
			static void DestroyAll(void);
	};
}
