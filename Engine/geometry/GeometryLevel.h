#pragma once

#include "core/Matrix.h"
#include "core/Packing.h"
#include "graphics/Renderable.h"

namespace Kz
{
	struct SurfaceData;
	class GeometryObject;
	class Transformable;

	// Array slots of a geometry level. Slots 0-15 are vertex attributes, named by the renderer (kArrayPosition,
	// kArrayNormal, kArrayColor, kArrayTangent and the texture coordinates); the slots above 15 are the level's own.
	enum : int32
	{
		kArrayTexcoord				= kArrayTexcoord0,
		kArrayNormalRemap			= 16,		// u16 per vertex: the first vertex with the same position
		kArrayBoneIndex				= 17,		// u16 per skin bone: the bone's identifier
		kArraySurfaceIndex			= 18,		// u16 per vertex: the surface the vertex belongs to
		kArrayTangentSign			= 19,		// float per vertex: tangent handedness of a skinned level
		kArrayTriangle				= 20,		// three u16 vertex indices, counter-clockwise (four in some files)
		kArrayBoneTransform			= 21,		// 16 floats per skin bone: mesh space to the bone's space
		kArraySegment				= 22,		// u32 material index, first triangle, triangle count
		kArrayEdge					= 23,		// u16 vertex 0, vertex 1, face 0, face 1
		kArrayPlane					= 24,		// the distinct triangle planes, 4 floats each
		kArrayPlaneIndex			= 25,		// u16 per triangle: its plane in kArrayPlane

		kMaxGeometryArrayCount		= 26,
		kMaxAttributeArrayCount		= 16
	};

	// Describes one array of a level; also its stored form.
	struct ArrayDescriptor
	{
		uint32		arrayIndex;
		uint32		elementCount;
		uint16		elementSize;		// bytes
		uint16		componentCount;
	};

	static_assert(sizeof(ArrayDescriptor) == 12);

	// A slot of a level's array table: the array's description and its data inside the level's storage, or a
	// count of 0 and a null pointer when the level has no such array.
	struct ArraySlot
	{
		ArrayDescriptor		descriptor;
		void				*arrayPointer;
	};

	// One skin weight of a vertex. The skin data holds, for each vertex in order, an int32 weight count n and then
	// n weights; the bone index names an entry of kArrayBoneTransform.
	struct SkinWeight
	{
		uint32		boneIndex;
		float		weight;
	};

	// One level of detail of a geometry object: a vertex count, up to 26 typed arrays and optional per-vertex skin
	// weights, all in one block of the main heap. The block holds the arrays in the order they were allocated,
	// each padded with zeros to a multiple of 4 bytes, then the skin data. A level is never resized in place: every
	// change allocates a whole new block, usually from another level as the source.
	class GeometryLevel final : public Packable, public MainMemory
	{
		private:

			uint8			*geometryStorage;
			ArraySlot		arraySlot[kMaxGeometryArrayCount];

			int32			vertexCount;

			// The present vertex attribute arrays (slots below 16) in the order they were allocated, and where
			// the object's vertex buffer holds each of them.
			int32			attributeCount;
			uint8			attributeArray[kMaxAttributeArrayCount];

			// Byte offsets in the object's index and vertex buffers; 0 until the object prepares its buffers.
			uint32			triangleOffset;
			uint32			attributeOffset[kMaxAttributeArrayCount];

			int32			skinSize;
			void			*skinData;

			void ClearLevel(void);
			void TakeStorage(GeometryLevel *level);

			// Gives the array its slot at the cursor and zeroes its padding; returns the cursor after it.
			uint8 *PlaceArray(const ArrayDescriptor& descriptor, uint8 *cursor);

			// The arrays of the descriptors, then the source's other arrays except the slots of skipMask, then the
			// skin data (a copy of the source's with copySkin and a size of 0).
			bool BuildStorage(int32 count, int32 arrayCount, const ArrayDescriptor *descriptor, int32 size, const GeometryLevel *source, uint32 skipMask, bool copySkin);

			// This level becomes the source with the first descriptor's array (and the second's when the source
			// is skinned), filled by calculate.
			bool BuildVertexFrameArray(const GeometryLevel *source, const ArrayDescriptor *descriptor, bool (GeometryLevel::*calculate)(const GeometryLevel *));

		public:

			GeometryLevel();
			~GeometryLevel();

			GeometryLevel(const GeometryLevel&) = delete;
			GeometryLevel& operator =(const GeometryLevel&) = delete;

			int32 GetVertexCount(void) const
			{
				return (vertexCount);
			}

			const ArrayDescriptor *GetArrayDescriptor(int32 index) const
			{
				return (&arraySlot[index].descriptor);
			}

			// The array of a slot, null when the level has none.
			void *GetArray(int32 index)
			{
				return (arraySlot[index].arrayPointer);
			}

			const void *GetArray(int32 index) const
			{
				return (arraySlot[index].arrayPointer);
			}

			template <class type> type *GetArray(int32 index)
			{
				return (static_cast<type *>(arraySlot[index].arrayPointer));
			}

			template <class type> const type *GetArray(int32 index) const
			{
				return (static_cast<const type *>(arraySlot[index].arrayPointer));
			}

			int32 GetAttributeCount(void) const
			{
				return (attributeCount);
			}

			// The slot of the attribute array at a position of the attribute list.
			int32 GetAttributeIndex(int32 position) const
			{
				return (attributeArray[position]);
			}

			uint32 GetAttributeOffset(int32 position) const
			{
				return (attributeOffset[position]);
			}

			void SetAttributeOffset(int32 position, uint32 offset)
			{
				attributeOffset[position] = offset;
			}

			uint32 GetTriangleOffset(void) const
			{
				return (triangleOffset);
			}

			void SetTriangleOffset(uint32 offset)
			{
				triangleOffset = offset;
			}

			int32 GetSkinSize(void) const
			{
				return (skinSize);
			}

			void *GetSkinData(void)
			{
				return (skinData);
			}

			const void *GetSkinData(void) const
			{
				return (skinData);
			}

			// Whether a descriptor's element size and component count fit the kind of array its slot holds; a
			// level read from data must meet it, and builders allocate by it.
			static bool ValidArrayDescriptor(const ArrayDescriptor& descriptor);

			// A new block for the arrays of the descriptors, in their order, with room for size bytes of skin data;
			// the contents are the caller's to fill. Descriptors with a count of 0 take no room. Returns false and
			// leaves the level as it was when a descriptor names a slot above 25 or a slot twice, or when memory
			// runs out.
			bool AllocateStorage(int32 count, int32 arrayCount, const ArrayDescriptor *descriptor, int32 size = 0);

			// As above, followed by copies of the source's arrays in slot order, except those the descriptors name
			// (even with a count of 0, which drops the array). The vertex count is the source's; with a size of 0
			// the skin data is a copy of the source's. The source may be this level.
			bool AllocateStorage(const GeometryLevel *source, int32 arrayCount, const ArrayDescriptor *descriptor, int32 size = 0);

			// An exact copy of the source's arrays and skin data.
			bool CopyGeometryLevel(const GeometryLevel *source);

			// A copy without the bone arrays and without skin data.
			bool CopyRigidGeometryLevel(const GeometryLevel *source);

			// The operations below return false and leave the level as it was when memory runs out or when the
			// arrays they read disagree: a vertex array whose count is not the vertex count, or a triangle that
			// names a missing vertex. Merging compares a vertex only with the first vertex of each group found
			// before it, so the results depend on the vertex order.

			// Positions by the transform, normals and planes by its inverse; tangents are left as they are. A
			// singular transform is refused.
			bool TransformGeometryLevel(const Transform4D& transform);
			bool TranslateGeometryLevel(const Vector3D& v);

			// A scale with a zero component is refused: normals and planes divide by it.
			bool ScaleGeometryLevel(const Vector3D& s);

			// Turns the level inside out; doing it twice restores it exactly.
			bool InvertGeometryLevel(void);

			// Moves each vertex onto the first earlier vertex of another surface within distance. Needs surface
			// indices and does nothing without them. Only vertices listed at the octree node where the lookup
			// stops are compared, so a neighbour whose lookup stopped at another depth near a dividing plane is
			// missed; Mend shares this.
			bool WeldGeometryLevel(float distance);

			// Makes each vertex an exact copy of the first earlier vertex of its surface that is close in position,
			// normal and first texture coordinates. Needs first texture coordinates.
			bool MendGeometryLevel(float positionTolerance, float normalTolerance, float texcoordTolerance);

			// Rebuilds this level from the source with exact duplicates merged and degenerate triangles dropped.
			// Needs first texture coordinates in the source, which may be this level.
			bool UnifyGeometryLevel(const GeometryLevel *source);

			// This level becomes the source with area-weighted smooth normals (and a normal remap array when the
			// source is skinned). Vertices with the same position share a normal within a surface run.
			bool BuildNormalArray(const GeometryLevel *source);

			// Fills this level's normals (and remap array) from the positions and triangles of the source; a null
			// source means this level. A vertex in no triangle of any area gets (0, 0, 1).
			bool CalculateNormalArray(const GeometryLevel *source = nullptr);

			// This level becomes the source with four-component tangents, w the handedness (also kept in
			// kArrayTangentSign when the source is skinned).
			bool BuildTangentArray(const GeometryLevel *source);

			// Fills this level's tangents from the positions, normals, first texture coordinates and triangles of
			// the source; a null source means this level.
			bool CalculateTangentArray(const GeometryLevel *source = nullptr);

			// The signed volume the triangles enclose, positive for outward counter-clockwise faces; 0 for a
			// level whose triangles are unusable.
			float CalculateVolume(void) const;

			// The operations below build this level from the source with new or replaced arrays; they return false
			// and leave this level as it was when the source's positions or triangles disagree (see above) or memory
			// runs out. The source may be this level.

			// The distinct planes of the triangles in order of first appearance, and each triangle's plane index.
			// Planes closer than 0.999 in normal and 0.001 in offset are shared. A degenerate triangle gets the
			// plane (0, 0, 0, 0).
			bool BuildPlaneArray(const GeometryLevel *source);

			// Each edge once with its vertices (lower first, after merging vertices of equal position) and its two
			// faces: triangle indices, or plane indices when the source has a plane index array, in which case edges
			// inside a flat face are dropped. An edge with one face names it twice.
			bool BuildEdgeArray(const GeometryLevel *source);

			// Recomputes this level's edges in place from its triangles, with vertices merged by the remap table
			// (one entry per vertex): the edges between lower and higher mapped vertices, each completed by the
			// face that runs back along it, neither added to nor removed. Returns false and changes nothing when
			// there are more such edges than the edge array holds, or the table or triangles name missing
			// vertices.
			bool CalculateEdgeArray(const uint32 *remap);

			// Triangles regrouped by the material of their surfaces with one segment per material; without two
			// materials the segment array is empty and the triangles stay as they are.
			bool BuildSegmentArray(const GeometryLevel *source, int32 surfaceCount, const SurfaceData *surfaceData);

			// Four-float colours blended from color1 to color2 across the plane's values 0 to 1.
			bool BuildColorArray(const GeometryLevel *source, const Vector4D& plane, const ColorRGBA& color1, const ColorRGBA& color2);

			// Writes the first texture coordinates that the object's surfaces derive from planes (object, fixed
			// object or world planes, placed by the transformable; a null transformable stands at the origin),
			// each vertex by its surface. Natural coordinates keep their values. Returns false and changes nothing
			// when no surface derives a coordinate, or when the texture coordinates or surface indices disagree
			// with the vertices or the object's surfaces.
			bool GenerateTexcoords(const Transformable *transformable, const GeometryObject *object);

			// Turns the natural coordinates of each surface by the rows its two planes give. Returns false when no
			// surface has a natural coordinate, or, changing nothing, when the arrays disagree as above.
			bool TransformTexcoords(const Transformable *transformable, const GeometryObject *object);

			// This level becomes the source with first texture coordinates, generated as above; natural ones are
			// the source's (0 when it has none).
			bool BuildTexcoordArray(const GeometryLevel *source, const Transformable *transformable, const GeometryObject *object);

			// This level becomes the source without the vertices that lie inside straight open boundaries, their
			// triangles merged into the neighbouring ones; positions, normals, colours, both texture coordinate
			// sets and surface indices are kept, no other array and no skin data.
			bool SimplifyOpenEdges(const GeometryLevel *source);

			// An ARAY chunk, a SKIN chunk when there is skin data, and the terminator.
			void Pack(Packer& data, uint32 packFlags) const override;

			// Replaces the level only when the whole list is sound: every size fits the data and its array kind,
			// vertex arrays have one element per vertex, every index names an existing vertex, triangle, plane or
			// bone, and the skin data gives one weight list per vertex. Otherwise the unpacker fails and the level
			// stays as it was.
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};
}
