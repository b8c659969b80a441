#pragma once

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Vector.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/VertexBuffer.h"

namespace Kz
{
	class AlignedBox;
	class Attribute;
	class FragmentProgram;
	class MaterialObject;
	class Object;
	class Portal;
	class Renderable;
	class Texture;
	class Transformable;
	class VertexProgram;

	enum RenderType : int32
	{
		kRenderPoints,				// point sprites with the program's point size
		kRenderLines,
		kRenderLineStrip,
		kRenderLineLoop,
		kRenderIndexedLines,
		kRenderTriangles,
		kRenderTriangleFan,
		kRenderTriangleStrip,
		kRenderIndexedTriangles,
		kRenderQuads,
		kRenderQuadStrip,
		kRenderIndexedQuads
	};

	// Bits of a renderable's draw flags, read by the draw loops and the velocity output.
	enum
	{
		kDrawCameraRelative		= 1 << 0,		// the transform already is camera-relative
		kDrawNoVelocity			= 1 << 1,		// left out of the velocity pass
		kDrawVelocityTiles		= 1 << 2,		// marks the motion-blur tiles its bounding box covers
		kDrawMotionBlur			= 1 << 3,
		kDrawMotionBlurAlternate	= 1 << 4,
		kDrawFogless			= 1 << 5		// always drawn with shader variant 0
	};

	// Bits of a renderable's flags, read by the shader data fetch, the graph builders, the shader compiler
	// and the shadow-map pass. Bits 0x20000 to 0x800000 choose the vertex position transform.
	enum
	{
		kRenderableBasicAmbient				= 1 << 0,
		kRenderableNormalizeNormal			= 1 << 1,
		kRenderableLightDirectionZ			= 1 << 2,
		kRenderableUnlit					= 1 << 3,
		kRenderableShadowOffset				= 1 << 4,
		kRenderableShadowTwoSided			= 1 << 5,
		kRenderableCubeLightAsPoint			= 1 << 6,
		kRenderableAlphaFinal				= 1 << 7,
		kRenderableVelocityBlur				= 1 << 8,
		kRenderableFireVertices				= 1 << 9,
		kRenderableDistortion				= 1 << 10,
		kRenderableGeneratedTexcoords		= 1 << 11,
		kRenderableGenerateTangent			= 1 << 12,
		kRenderableInfinite					= 1 << 16,
		kRenderableBillboard				= 1 << 17,
		kRenderablePostboard				= 1 << 18,
		kRenderablePolyboard				= 1 << 19,
		kRenderablePolyboardUnclamped		= 1 << 20,
		kRenderablePolyboardCameraVector	= 1 << 21,
		kRenderableScaled					= 1 << 22,
		kRenderableScaledAttribute			= 1 << 23,
		kRenderableShell					= 1 << 24
	};

	// Shader flags of a render segment; a material adds its own.
	enum
	{
		kShaderFlagTwoSided		= 1 << 0,
		kShaderFlagAlphaTest	= 1 << 1,
		kShaderFlagGlow			= 1 << 2,
		kShaderFlagBloom		= 1 << 3
	};

	// Indices of a renderable's vertex arrays.
	enum
	{
		kArrayPosition		= 0,
		kArrayPrevious		= 1,		// the previous position, the source of velocities
		kArrayNormal		= 2,
		kArrayColor			= 3,
		kArrayTangent		= 6,		// or the extrusion vector, its w the width
		kArrayTexcoord0		= 8,
		kArrayTexcoord1		= 9,
		kArrayBillboard		= 12,
		kVertexArrayCount	= 16
	};

	// The attribute slots of a shader data.
	enum
	{
		kAttributePosition,
		kAttributeVelocity,
		kAttributeNormal,
		kAttributeGeneric,			// vertex attribute 6: tangent, billboard offset or extrusion vector
		kAttributeColor,
		kAttributeTexcoord0,
		kAttributeTexcoord1,
		kAttributeSlotCount
	};

	enum
	{
		kShaderDataSlotCount			= 2,
		kMaxShaderTextureCount			= 10,
		kMaxParameterCallbackCount		= 18
	};

	// What a zone gives the geometry inside it to render its ambient light with. The first word is the
	// ambient shader type that an ambient pass uses: 0 colour A alone, 1 a transition between colours A and
	// B across two portals, 2 the ambient space.
	struct AmbientEnvironment
	{
		int32					ambientMode;
		const ColorRGBA			*ambientColor[2];
		const Portal			*transitionPortal[2];
		const Object			*ambientSpaceObject;
		const Transform4D		*ambientSpaceTransform;
		Texture *const			*environmentTexture;
	};

	// Called before a renderable is drawn, to set the program parameters it needs.
	typedef void ParameterProc(const Renderable *renderable, const void *cookie);

	struct ParameterCallback
	{
		ParameterProc		*parameterProc;
		const void			*parameterCookie;
	};

	// One vertex array as a program reads it. The slot refers to the renderable's fields rather than to their
	// values, so that the owner may move its arrays between frames without building the shader data again.
	struct ArrayBinding
	{
		const void *const	*arrayPointer;		// the renderable's client pointer field, used without a buffer
		const uint32		*bufferOffset;		// the renderable's offset field, used with the buffer
		const VertexBuffer	*vertexBuffer;
		int32				componentCount;

		// The offset inside the vertex buffer, or the client address; null for an unused slot.
		const void *GetArrayAddress(void) const;

		// Whether there is an array to read now: a vertex buffer, or a client array the renderable still has.
		bool ArrayPresent(void) const
		{
			return ((vertexBuffer) || ((arrayPointer) && (*arrayPointer)));
		}
	};

	// The programs of one render segment for one shader type and shader data slot, one pair per fog variant,
	// with what they need to draw: arrays, textures and parameter callbacks. It sits in its segment's table,
	// which it clears when it goes away, and in the list of all shader data.
	class ShaderData : public ListElement<ShaderData>, public Memory<ShaderData>
	{
		private:

			struct ProgramPair
			{
				VertexProgram		*vertexProgram;
				FragmentProgram		*fragmentProgram;
			};

			ShaderData				**shaderDataSlot;
			int32					shaderType;

			uint32					blendState;
			uint32					shaderFlags;
			uint32					variantMask;		// bit n: variant n was compiled
			ProgramPair				programPair[kShaderVariantCount];

			ArrayBinding			arrayBinding[kAttributeSlotCount];
			const VertexBuffer		*indexBuffer;

			int32							textureCount;
			const Render::TextureObject		*textureObject[kMaxShaderTextureCount];

			ParameterProc			*variantProc;
			int32					parameterCount;
			bool					parameterOverflow;		// a callback was refused
			ParameterCallback		parameterCallback[kMaxParameterCallbackCount];

			static BorrowedList<ShaderData>		dataList;

		public:

			// Registers itself in the slot of a segment's table for the shader type and in the list of all
			// shader data. Shader data made by hand for no pass in particular may leave the type at -1.
			explicit ShaderData(ShaderData **slot, int32 type = -1);

			// Clears the slot and releases the programs.
			~ShaderData();

			ShaderData(const ShaderData&) = delete;
			ShaderData& operator =(const ShaderData&) = delete;

			uint32 GetBlendState(void) const
			{
				return (blendState);
			}

			void SetBlendState(uint32 state)
			{
				blendState = state;
			}

			uint32 GetShaderFlags(void) const
			{
				return (shaderFlags);
			}

			void SetShaderFlags(uint32 flags)
			{
				shaderFlags = flags;
			}

			uint32 GetVariantMask(void) const
			{
				return (variantMask);
			}

			void SetVariantMask(uint32 mask)
			{
				variantMask = mask;
			}

			VertexProgram *GetVertexProgram(int32 variant) const
			{
				return (programPair[variant].vertexProgram);
			}

			FragmentProgram *GetFragmentProgram(int32 variant) const
			{
				return (programPair[variant].fragmentProgram);
			}

			// Each takes over the caller's reference and releases the program it replaces.
			void SetVertexProgram(int32 variant, VertexProgram *program);
			void SetFragmentProgram(int32 variant, FragmentProgram *program);

			const ArrayBinding *GetArrayBinding(int32 slot) const
			{
				return (&arrayBinding[slot]);
			}

			// Binds the renderable's array to an attribute slot: through the vertex buffer that holds the array
			// when that buffer has GL storage, else from client memory. False when the renderable has no such array.
			bool SetVertexArray(int32 arrayIndex, const Renderable *renderable, int32 slot);

			const VertexBuffer *GetIndexBuffer(void) const
			{
				return (indexBuffer);
			}

			void SetIndexBuffer(const VertexBuffer *buffer)
			{
				indexBuffer = buffer;
			}

			int32 GetTextureCount(void) const
			{
				return (textureCount);
			}

			const Render::TextureObject *GetTexture(int32 unit) const
			{
				return (textureObject[unit]);
			}

			// The unit of the texture: the one it already has, or the next free one; -1 when all are taken.
			int32 AddTexture(const Render::TextureObject *texture);

			// The fog function: called with the renderable before a fogged variant is drawn.
			ParameterProc *GetVariantProc(void) const
			{
				return (variantProc);
			}

			void SetVariantProc(ParameterProc *proc)
			{
				variantProc = proc;
			}

			int32 GetParameterCallbackCount(void) const
			{
				return (parameterCount);
			}

			const ParameterCallback *GetParameterCallback(int32 index) const
			{
				return (&parameterCallback[index]);
			}

			// Keeps each callback once, with the cookie it was first added with, and returns the count.
			// A full table refuses a new callback with -1: a program that would miss one of its parameters
			// must not be used.
			int32 AddParameterCallback(ParameterProc *proc, const void *cookie);

			// False once a callback was refused: the programs would draw with parameters nobody loads.
			bool ParameterCallbacksComplete(void) const
			{
				return (!parameterOverflow);
			}

			// Binds the position array, appends to the code list (whose first word counts the codes) the
			// position transform that the renderable's flags choose, binds the array that transform reads and,
			// when the renderable's index buffer has GL storage, takes it as the index buffer. Returns the
			// parameters that the transform needs.
			static uint32 AddPositionTransform(const Renderable *renderable, uint32 *codeList, ShaderData *shaderData);

			// Bind texture coordinates 0 (and 1 for the dual form, when the renderable has them) and append the
			// snippet that writes the first (or second) texture-coordinate interpolant, chosen by the segment's
			// material settings and the renderable's flags. Return the parameters the snippet needs.
			static uint32 AddTexcoordTransform(ShaderData *shaderData, const Renderable *renderable, const RenderSegment *segment, uint32 *codeList);
			static uint32 AddDualTexcoordTransform(ShaderData *shaderData, const Renderable *renderable, const RenderSegment *segment, uint32 *codeList);

			static const List<ShaderData> *GetShaderDataList(void)
			{
				return (&dataList);
			}

			// The shader data of the segment for the shader type in the renderable's slot, built when it is
			// missing or lacks the variant: blend state, shader flags, the programs compiled from the
			// material's hand-made graphs, and the renderable's occlusion query. The variant's bit is set even
			// when nothing could be compiled, so that the compilation is not retried until the shader data is
			// invalidated. Null only without memory.
			static ShaderData *Fetch(ShaderType type, ShaderVariant variant, const Renderable *renderable, const RenderSegment *segment);

			// Deletes every shader data, so that all programs are built again on their next use.
			static void DeleteAll(void);

			// The same for the shader data of one shader type.
			static void DeleteType(int32 type);

			// Deletes the shader data that sample the texture, so that their programs are built again on their
			// next use: for data whose texture was made from values that have changed since.
			static void DeleteSampling(const Render::TextureObject *texture);
	};

	// A range of primitives drawn with one material. The first segment of a renderable is part of it; the owner
	// chains and owns further ones.
	class RenderSegment
	{
		private:

			RenderSegment				*nextSegment;

			int32						primitiveStart;
			int32						primitiveCount;

			uint32						segmentFlags;
			float						alphaTestReference;

			MaterialObject *const		*materialObjectPointer;
			const List<Attribute>		*attributeList;

			// Filled on demand while the segment is drawn.
			mutable ShaderData			*shaderData[kShaderTypeCount][kShaderDataSlotCount];

			// Of the shader types below typeCount, in both slots.
			void DeleteShaderData(int32 typeCount);

		public:

			RenderSegment();

			// Deletes the segment's shader data, which would otherwise clear a slot that no longer exists.
			~RenderSegment();

			RenderSegment(const RenderSegment&) = delete;
			RenderSegment& operator =(const RenderSegment&) = delete;

			RenderSegment *GetNextRenderSegment(void) const
			{
				return (nextSegment);
			}

			void SetNextRenderSegment(RenderSegment *segment)
			{
				nextSegment = segment;
			}

			// In primitives of the index array, for the indexed render types.
			int32 GetPrimitiveStart(void) const
			{
				return (primitiveStart);
			}

			int32 GetPrimitiveCount(void) const
			{
				return (primitiveCount);
			}

			void SetPrimitiveRange(int32 start, int32 count)
			{
				primitiveStart = start;
				primitiveCount = count;
			}

			uint32 GetSegmentFlags(void) const
			{
				return (segmentFlags);
			}

			void SetSegmentFlags(uint32 flags)
			{
				segmentFlags = flags;
			}

			float GetAlphaTestReference(void) const
			{
				return (alphaTestReference);
			}

			void SetAlphaTestReference(float reference)
			{
				alphaTestReference = reference;
			}

			// The segment refers to its owner's material field, so a material the owner replaces is seen at once.
			MaterialObject *const *GetMaterialObjectPointer(void) const
			{
				return (materialObjectPointer);
			}

			void SetMaterialObjectPointer(MaterialObject *const *pointer)
			{
				materialObjectPointer = pointer;
			}

			// Null when there is no material pointer or it points at null.
			MaterialObject *GetMaterialObject(void) const
			{
				return ((materialObjectPointer) ? *materialObjectPointer : nullptr);
			}

			const List<Attribute> *GetAttributeList(void) const
			{
				return (attributeList);
			}

			void SetAttributeList(const List<Attribute> *list)
			{
				attributeList = list;
			}

			ShaderData *GetShaderData(int32 type, int32 slot) const
			{
				return (shaderData[type][slot]);
			}

			// Where a new shader data registers itself.
			ShaderData **GetShaderDataSlot(int32 type, int32 slot) const
			{
				return (&shaderData[type][slot]);
			}

			// Deletes the shader data of every shader type and slot.
			void InvalidateShaderData(void);

			// Deletes only the shader data of the plain and gradient ambient types, keeping the light programs.
			void InvalidateAmbientShaderData(void);
	};

	// What the graphics manager draws: one primitive array with its vertex arrays, its transform and state, and a
	// chain of render segments. A renderable sits in at most one render list at a time.
	class Renderable : public ListElement<Renderable>
	{
		private:

			RenderType					renderType;
			uint32						renderState;
			uint32						drawFlags;
			uint32						renderableFlags;

			const Transformable			*transformable;			// null for the identity
			const Transform4D			*previousTransform;		// null: the current transform
			const AlignedBox			*motionBox;				// object space; null: marks no tiles

			Renderable					*sortLink;				// sorted just before that one
			const Point3D				*sortPosition;			// null: not sorted
			float						sortDepth;

			uint32						ambientBlendState;
			const AmbientEnvironment	*ambientEnvironment;

			float						shadowOffset;
			float						depthOffsetDelta;
			const Point3D				*depthOffsetPoint;

			const VertexBuffer			*vertexBuffer[2];
			const VertexBuffer			*indexBuffer;
			uint32						vertexBufferArrayMask;	// bit n: array n lives in the second buffer

			int32						vertexCount;
			const void					*vertexArray[kVertexArrayCount];
			uint32						vertexArrayOffset[kVertexArrayCount];
			uint8						vertexComponentCount[kVertexArrayCount];

			const uint16				*indexArray;
			uint32						indexArrayOffset;

			const ConstVector4D			*renderParameterTable;
			const ConstVector4D			*texcoordParameterTable;

			OcclusionQuery				*occlusionQuery;
			const ColorRGBA				*wireframeColor;		// null: white

			int32						shaderDataSlot;
			float						shaderScale;

			RenderSegment				renderSegment;

		public:

			static const AmbientEnvironment		nullAmbientEnvironment;
			static const ConstVector4D			nullRenderParameterTable[1];
			static const ConstVector4D			nullTexcoordParameterTable[1];

			// The vertex count, the array offsets and component counts, the index data and the shadow and depth
			// offsets start at 0; the owner sets what it draws with.
			Renderable(RenderType type, uint32 state);
			virtual ~Renderable();

			RenderType GetRenderType(void) const
			{
				return (renderType);
			}

			void SetRenderType(RenderType type)
			{
				renderType = type;
			}

			uint32 GetRenderState(void) const
			{
				return (renderState);
			}

			void SetRenderState(uint32 state)
			{
				renderState = state;
			}

			uint32 GetDrawFlags(void) const
			{
				return (drawFlags);
			}

			void SetDrawFlags(uint32 flags)
			{
				drawFlags = flags;
			}

			uint32 GetRenderableFlags(void) const
			{
				return (renderableFlags);
			}

			void SetRenderableFlags(uint32 flags)
			{
				renderableFlags = flags;
			}

			const Transformable *GetTransformable(void) const
			{
				return (transformable);
			}

			void SetTransformable(const Transformable *object)
			{
				transformable = object;
			}

			const Transform4D *GetPreviousTransform(void) const
			{
				return (previousTransform);
			}

			void SetPreviousTransform(const Transform4D *transform)
			{
				previousTransform = transform;
			}

			// The box whose screen rectangle a renderable with kDrawVelocityTiles marks in the motion-blur tiles.
			const AlignedBox *GetMotionBox(void) const
			{
				return (motionBox);
			}

			void SetMotionBox(const AlignedBox *box)
			{
				motionBox = box;
			}

			Renderable *GetSortLink(void) const
			{
				return (sortLink);
			}

			void SetSortLink(Renderable *renderable)
			{
				sortLink = renderable;
			}

			const Point3D *GetSortPosition(void) const
			{
				return (sortPosition);
			}

			void SetSortPosition(const Point3D *position)
			{
				sortPosition = position;
			}

			float GetSortDepth(void) const
			{
				return (sortDepth);
			}

			void SetSortDepth(float depth)
			{
				sortDepth = depth;
			}

			uint32 GetAmbientBlendState(void) const
			{
				return (ambientBlendState);
			}

			void SetAmbientBlendState(uint32 state)
			{
				ambientBlendState = state;
			}

			const AmbientEnvironment *GetAmbientEnvironment(void) const
			{
				return (ambientEnvironment);
			}

			void SetAmbientEnvironment(const AmbientEnvironment *environment)
			{
				ambientEnvironment = environment;
			}

			// Subtracted from the depth translation in the shadow-map pass when kRenderableShadowOffset is set.
			float GetShadowOffset(void) const
			{
				return (shadowOffset);
			}

			void SetShadowOffset(float offset)
			{
				shadowOffset = offset;
			}

			float GetDepthOffsetDelta(void) const
			{
				return (depthOffsetDelta);
			}

			const Point3D *GetDepthOffsetPoint(void) const
			{
				return (depthOffsetPoint);
			}

			// Used while the render state has kRenderStateDepthOffset; the point is in world space.
			void SetDepthOffset(float delta, const Point3D *point)
			{
				depthOffsetDelta = delta;
				depthOffsetPoint = point;
			}

			// Index 0 or 1; null when the arrays are in client memory.
			const VertexBuffer *GetVertexBuffer(int32 index) const
			{
				return (vertexBuffer[index]);
			}

			void SetVertexBuffer(int32 index, const VertexBuffer *buffer)
			{
				vertexBuffer[index] = buffer;
			}

			const VertexBuffer *GetIndexBuffer(void) const
			{
				return (indexBuffer);
			}

			void SetIndexBuffer(const VertexBuffer *buffer)
			{
				indexBuffer = buffer;
			}

			uint32 GetVertexBufferArrayMask(void) const
			{
				return (vertexBufferArrayMask);
			}

			void SetVertexBufferArrayMask(uint32 mask)
			{
				vertexBufferArrayMask = mask;
			}

			// The buffer that holds array n: the second when bit n of the mask is set, else the first.
			const VertexBuffer *GetArrayVertexBuffer(int32 arrayIndex) const
			{
				return (vertexBuffer[(vertexBufferArrayMask >> arrayIndex) & 1]);
			}

			// For the indexed render types the indices lie in 0 to the vertex count - 1.
			int32 GetVertexCount(void) const
			{
				return (vertexCount);
			}

			void SetVertexCount(int32 count)
			{
				vertexCount = count;
			}

			const void *GetVertexArray(int32 index) const
			{
				return (vertexArray[index]);
			}

			// The client copy of array n; it stays in use while the array's vertex buffer has no GL storage.
			void SetVertexArray(int32 index, const void *array, int32 componentCount)
			{
				vertexArray[index] = array;
				vertexComponentCount[index] = (uint8) componentCount;
			}

			uint32 GetVertexArrayOffset(int32 index) const
			{
				return (vertexArrayOffset[index]);
			}

			// The byte offset of array n inside its vertex buffer.
			void SetVertexArrayOffset(int32 index, uint32 offset)
			{
				vertexArrayOffset[index] = offset;
			}

			int32 GetVertexComponentCount(int32 index) const
			{
				return (vertexComponentCount[index]);
			}

			const void *const *GetVertexArrayField(int32 index) const
			{
				return (&vertexArray[index]);
			}

			const uint32 *GetVertexArrayOffsetField(int32 index) const
			{
				return (&vertexArrayOffset[index]);
			}

			const uint16 *GetIndexArray(void) const
			{
				return (indexArray);
			}

			uint32 GetIndexArrayOffset(void) const
			{
				return (indexArrayOffset);
			}

			// 16-bit indices, 2, 3 or 4 per primitive; the offset is that of the same indices in the index buffer.
			void SetIndexArray(const uint16 *array, uint32 offset = 0)
			{
				indexArray = array;
				indexArrayOffset = offset;
			}

			const ConstVector4D *GetRenderParameterTable(void) const
			{
				return (renderParameterTable);
			}

			void SetRenderParameterTable(const ConstVector4D *table)
			{
				renderParameterTable = table;
			}

			const ConstVector4D *GetTexcoordParameterTable(void) const
			{
				return (texcoordParameterTable);
			}

			void SetTexcoordParameterTable(const ConstVector4D *table)
			{
				texcoordParameterTable = table;
			}

			OcclusionQuery *GetOcclusionQuery(void) const
			{
				return (occlusionQuery);
			}

			void SetOcclusionQuery(OcclusionQuery *query)
			{
				occlusionQuery = query;
			}

			const ColorRGBA *GetWireframeColor(void) const
			{
				return (wireframeColor);
			}

			void SetWireframeColor(const ColorRGBA *color)
			{
				wireframeColor = color;
			}

			// The column, 0 or 1, of the segments' shader data tables that this renderable draws with, so that
			// a segment keeps two sets of programs, for example for near and far detail.
			int32 GetShaderDataSlot(void) const
			{
				return (shaderDataSlot);
			}

			void SetShaderDataSlot(int32 slot)
			{
				shaderDataSlot = slot;
			}

			// The factor applied to the parallax scale, from 0 to 1.
			float GetShaderScale(void) const
			{
				return (shaderScale);
			}

			void SetShaderScale(float scale)
			{
				shaderScale = scale;
			}

			RenderSegment *GetFirstRenderSegment(void)
			{
				return (&renderSegment);
			}

			const RenderSegment *GetFirstRenderSegment(void) const
			{
				return (&renderSegment);
			}

			// Called by whoever changes a material, the attribute list, the arrays or a setting that the programs
			// depend on; the ambient form keeps the light programs.
			void InvalidateShaderData(void);
			void InvalidateAmbientShaderData(void);
	};
}
