/*
 * Edits the arrays of a mesh level in place and derives normals, tangents and volume from them.
 * The editing methods test array sizes and triangle indices with ConsistentLevel before they
 * write, so a false return leaves the level as it was. Merging has two steps: MergeNearVertices or
 * MergeExactVertices fills a table that maps a vertex to an earlier representative or to itself,
 * and the caller then applies that table. Weld and Mend only move vertices onto each other, while
 * Unify removes the duplicates. Unify and the Build methods fill a separate level and take over
 * its storage as their last step.
 */
#include "core/Bounding.h"
#include "geometry/GeometryLevel.h"
#include "geometry/GeometryOctree.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

using namespace Kz;

namespace
{
	// cos 45 degrees: a seam's tangents are averaged only when each stays this close to their sum.
	constexpr float kTangentMergeCosine = 0.70710677F;

	// Finds for every vertex the first listed vertex within the radius that matches it, or lists the vertex and
	// maps it to itself. Returns false when memory runs out.
	template <class MatchFunction> bool MergeNearVertices(int32 count, const Point3D *position, float radius, MatchFunction match, int32 *merge)
	{
		// With no vertices there are no points to bound, so the box and the octree are not built.
		if (count == 0)
		{
			return (true);
		}

		AlignedBox box;
		box.Calculate(count, position);
		// The octree takes a centre and half extents: a box from 0 to 10 along an axis gives
		// centre 5 and half size 5.
		GeometryOctree root((box.min + box.max) * 0.5F, (box.max - box.min) * 0.5F);

		for (int32 i = 0; i < count; i++)
		{
			GeometryOctree *node = root.FindNode(position[i], radius);
			if (!node)
			{
				return (false);
			}

			// Only listed vertices are candidates, and a listed vertex maps to itself, so one
			// lookup in the table reaches the final target. It also stops matches from creeping
			// along a row: with radius 1 and a distance test, points at 0, 0.8 and 1.6 merge the
			// second into the first, but the third is compared with 0 alone and stays.
			merge[i] = i;
			const uint32 *listed = node->GetIndexArray();
			for (int32 a = 0; a < node->GetIndexCount(); a++)
			{
				if (match((int32) listed[a], i))
				{
					merge[i] = (int32) listed[a];
					break;
				}
			}

			if ((merge[i] == i) && (!node->AddIndex((uint32) i)))
			{
				return (false);
			}
		}

		return (true);
	}

	// A temporary array of count elements from the main heap; null data when memory runs out.
	template <class type> class TempArray : public MemoryBlock
	{
		public:

			// A count of zero still asks for one element, so null data can only mean a failed
			// allocation. Just raw bytes are requested and no element constructor runs, so callers
			// must fill the array before reading it.
			explicit TempArray(int32 count) : MemoryBlock((machine_size) ((count != 0) ? count : 1) * sizeof(type))
			{
			}

			type *Get(void) const
			{
				return (static_cast<type *>(GetData()));
			}
	};

	// Equal positions hash alike: both zeros give the bits of +0.
	uint32 HashPosition(const Point3D& p)
	{
		uint32 word[3];
		memcpy(word, &p, 12);
		uint32 hash = 0x2545F491U;
		for (uint32 w : word)
		{
			w = (w == 0x80000000U) ? 0U : w;
			hash = (hash ^ w) * 0x9E3779B1U;
			hash ^= hash >> 15;
		}

		hash *= 0x85EBCA77U;
		return (hash ^ (hash >> 13));
	}

	// The listed vertices of one hash bucket, chained in the order they were listed.
	struct PositionBucket
	{
		int32		first;
		int32		last;
	};

	// Finds for every vertex the first earlier listed vertex of the same position that matches it, or lists the
	// vertex and maps it to itself; with surfaces, vertices meet only earlier vertices of the same run of equal
	// surface indices. A match implies an equal position, so hashing the position finds the same vertex in the
	// same order as a search of everything listed, in constant time. Returns false when memory runs out.
	template <class MatchFunction> bool MergeExactVertices(int32 count, const Point3D *position, const uint16 *surface, MatchFunction match, int32 *merge)
	{
		if (count == 0)
		{
			return (true);
		}

		// At least as many buckets as vertices: the chains stay short, and the table stays small enough not to
		// cost more in fresh memory than it saves.
		int32 bucketCount = 16;
		// A power of two lets the hash be masked instead of divided: 20 vertices give 32 buckets
		// and the mask 31. The upper bound stops the shift before it would overflow int32.
		while ((bucketCount < count) && (bucketCount < 0x40000000))
		{
			bucketCount <<= 1;
		}

		TempArray<PositionBucket> bucketArray(bucketCount);
		TempArray<int32> nextArray(count);
		PositionBucket *bucket = bucketArray.Get();
		int32 *next = nextArray.Get();
		if ((!bucket) || (!next))
		{
			return (false);
		}

		for (int32 b = 0; b < bucketCount; b++)
		{
			// Only first needs a start value, because last is read only while first is not
			// negative, and listing a vertex sets both.
			bucket[b].first = -1;
		}

		int32 runStart = 0;
		for (int32 i = 0; i < count; i++)
		{
			// Without a surface array runStart stays 0, so the whole level counts as one run. With
			// surfaces 0, 0, 1, 1, 0 the last vertex starts a third run and cannot match the first
			// two, although the index is the same.
			merge[i] = i;
			if ((surface) && (i != 0) && (surface[i] != surface[i - 1]))
			{
				runStart = i;
			}

			// A position that equals nothing (not a number) can match nothing, and listing it would only make
			// a long chain.
			const Point3D& p = position[i];
			if (!(p == p))
			{
				continue;
			}

			// Chains grow in index order, so the vertices of earlier runs are the start of a chain.
			PositionBucket& entry = bucket[HashPosition(p) & (uint32) (bucketCount - 1)];
			int32 j = entry.first;
			while ((j >= 0) && (j < runStart))
			{
				j = next[j];
			}

			// Dropping the earlier runs from the bucket is permanent, which is sound because
			// runStart only grows. A listed vertex is therefore skipped at most once, and the
			// skipping costs linear time over the whole loop.
			entry.first = j;
			for (; j >= 0; j = next[j])
			{
				// Different positions can share a bucket, so the position is compared before the
				// caller's test runs.
				if ((position[j] == p) && (match(j, i)))
				{
					merge[i] = j;
					break;
				}
			}

			if (merge[i] == i)
			{
				next[i] = -1;
				if (entry.first < 0)
				{
					entry.first = i;
				}
				else
				{
					// Appending at the tail keeps the chain in index order, which both the run
					// skipping above and the choice of the earliest match depend on.
					next[entry.last] = i;
				}

				entry.last = i;
			}
		}

		return (true);
	}

	// The test is false for a zero vector and also for one that is not a number, so both give the
	// fallback instead of a division by zero.
	Vector3D NormalizeOr(const Vector3D& v, const Vector3D& fallback)
	{
		float m2 = SquaredMagnitude(v);
		return ((m2 > 0.0F) ? v * InverseSqrt(m2) : fallback);
	}

	// Some unit vector perpendicular to n, for a tangent that the texture coordinates do not determine.
	Vector3D Perpendicular(const Vector3D& n)
	{
		// The chosen axis must not be parallel to n, or the projection below would vanish. For a
		// unit n with |n.x| of at least 0.5, |n.y| is at most about 0.87, so the y axis is far
		// enough away; otherwise the x axis is.
		Vector3D axis = (std::fabs(n.x) < 0.5F) ? Vector3D(1.0F, 0.0F, 0.0F) : Vector3D(0.0F, 1.0F, 0.0F);
		return (NormalizeOr(axis - n * Dot(n, axis), Vector3D(1.0F, 0.0F, 0.0F)));
	}

	// Scales all four components by the length of the normal, so the plane keeps the same points:
	// (0, 0, 2, -4) becomes (0, 0, 1, -2), still z = 2. A plane with a zero normal is left alone.
	void NormalizePlane(Vector4D& plane)
	{
		float m2 = plane.x * plane.x + plane.y * plane.y + plane.z * plane.z;
		if (m2 > 0.0F)
		{
			plane *= InverseSqrt(m2);
		}
	}

	// The slots with one element per vertex.
	bool IsPerVertexSlot(int32 index)
	{
		// Depends on the order of the slot constants: whatever is numbered below kArrayBoneIndex
		// is taken as per vertex. A new slot placed there falls under the count check in
		// ConsistentLevel and the copy loop in Unify.
		return ((index < kArrayBoneIndex) || (index == kArraySurfaceIndex) || (index == kArrayTangentSign));
	}

	// Distance between triangles in 16-bit units: an element of 6 bytes gives 3. Larger elements
	// are allowed, and loops that step by this value read the first three indices and pass over
	// the rest.
	uint32 GetTriangleStride(const GeometryLevel *level)
	{
		return (level->GetArrayDescriptor(kArrayTriangle)->elementSize / 2);
	}

	// Every per-vertex array holds one element per vertex and every triangle names existing vertices.
	bool ConsistentLevel(const GeometryLevel *level)
	{
		uint32 vertexCount = (uint32) level->GetVertexCount();
		for (int32 k = 0; k < kMaxGeometryArrayCount; k++)
		{
			if ((level->GetArray(k)) && (IsPerVertexSlot(k)) && (level->GetArrayDescriptor(k)->elementCount != vertexCount))
			{
				return (false);
			}
		}

		const uint16 *triangle = level->GetArray<uint16>(kArrayTriangle);
		if (!triangle)
		{
			// A level without triangles is valid; its vertex arrays have already been checked.
			return (true);
		}

		uint32 stride = GetTriangleStride(level);
		uint32 triangleCount = level->GetArrayDescriptor(kArrayTriangle)->elementCount;
		// Fewer than three indices per element would make the loop below read into the next
		// triangle and past the end of the last one.
		if (stride < 3)
		{
			return (false);
		}

		for (uint32 a = 0; a < triangleCount; a++, triangle += stride)
		{
			if ((triangle[0] >= vertexCount) || (triangle[1] >= vertexCount) || (triangle[2] >= vertexCount))
			{
				return (false);
			}
		}

		return (true);
	}

	// Where each vertex's weight list starts in the skin data; false when the lists do not fit it.
	bool FindSkinOffsets(const GeometryLevel *level, uint32 *offset)
	{
		const uint8 *skin = static_cast<const uint8 *>(level->GetSkinData());
		uint32 skinSize = (uint32) level->GetSkinSize();
		uint32 cursor = 0;
		for (int32 v = 0; v < level->GetVertexCount(); v++)
		{
			// The cursor never passes skinSize, so this unsigned subtraction cannot wrap. Each
			// list is a 4-byte count followed by that many SkinWeight records.
			if (skinSize - cursor < 4)
			{
				return (false);
			}

			int32 weightCount;
			memcpy(&weightCount, skin + cursor, 4);
			// Dividing the remaining bytes avoids the overflow that multiplying an unchecked count
			// could cause. A negative count is refused first, since the cast would turn it into a
			// huge one.
			if ((weightCount < 0) || ((uint32) weightCount > (skinSize - cursor - 4) / sizeof(SkinWeight)))
			{
				return (false);
			}

			offset[v] = cursor;
			cursor += 4 + weightCount * sizeof(SkinWeight);
		}

		return (true);
	}

	// Reads the count without any bounds check, so the offset must come from a FindSkinOffsets
	// call that returned true.
	uint32 GetSkinListSize(const GeometryLevel *level, uint32 offset)
	{
		int32 weightCount;
		memcpy(&weightCount, static_cast<const uint8 *>(level->GetSkinData()) + offset, 4);
		return (4 + weightCount * sizeof(SkinWeight));
	}

	// Exact equality of everything that Unify keeps per vertex.
	class VertexComparison
	{
		private:

			const GeometryLevel		*level;

			// An array the level does not have counts as equal, so it cannot keep two vertices
			// apart.
			template <class type> bool Equal(int32 index, int32 i, int32 j) const
			{
				const type *array = level->GetArray<type>(index);
				return ((!array) || (array[i] == array[j]));
			}

		public:

			explicit VertexComparison(const GeometryLevel *source)
			{
				level = source;
			}

			// Floating-point arrays are compared by value, which makes +0 and -0 equal. The
			// surface index is not tested here because MergeExactVertices already keeps different
			// runs apart.
			bool operator ()(int32 j, int32 i) const
			{
				if ((!Equal<Point3D>(kArrayPosition, i, j)) || (!Equal<Vector2D>(kArrayTexcoord, i, j)) || (!Equal<Vector2D>(kArrayTexcoord1, i, j)) || (!Equal<Vector3D>(kArrayNormal, i, j)))
				{
					return (false);
				}

				// A colour is compared as its stored bits, packed or not.
				const uint8 *color = level->GetArray<uint8>(kArrayColor);
				uint32 size = level->GetArrayDescriptor(kArrayColor)->elementSize;
				return ((!color) || (memcmp(color + i * size, color + j * size, size) == 0));
			}
	};
}

// Applies the transform to positions, and its inverse to normals and planes. A zero determinant is
// refused because there would be no inverse.
bool GeometryLevel::TransformGeometryLevel(const Transform4D& transform)
{
	if ((Determinant(transform) == 0.0F) || (!ConsistentLevel(this)))
	{
		return (false);
	}

	Transform4D inverse = Inverse(transform);

	Point3D *position = GetArray<Point3D>(kArrayPosition);
	if (position)
	{
		for (int32 a = 0; a < vertexCount; a++)
		{
			position[a] = transform * position[a];
		}
	}

	Vector3D *normal = GetArray<Vector3D>(kArrayNormal);
	if (normal)
	{
		for (int32 a = 0; a < vertexCount; a++)
		{
			// Multiplying the normal from the left by the inverse acts as the inverse transpose,
			// which keeps it perpendicular to the surface under uneven scaling. The result is
			// renormalised because the scale changes its length, and the old normal stays if it
			// collapses to zero.
			normal[a] = NormalizeOr(normal[a] * inverse, normal[a]);
		}
	}

	Vector4D *plane = GetArray<Vector4D>(kArrayPlane);
	int32 planeCount = (int32) arraySlot[kArrayPlane].descriptor.elementCount;
	// There is no null test here or in the other plane loops; they rely on an element count of
	// zero when the array is absent.
	for (int32 a = 0; a < planeCount; a++)
	{
		plane[a] = plane[a] * inverse;
		NormalizePlane(plane[a]);
	}

	return (true);
}

bool GeometryLevel::TranslateGeometryLevel(const Vector3D& v)
{
	if (!ConsistentLevel(this))
	{
		return (false);
	}

	Point3D *position = GetArray<Point3D>(kArrayPosition);
	if (position)
	{
		for (int32 a = 0; a < vertexCount; a++)
		{
			position[a] += v;
		}
	}

	Vector4D *plane = GetArray<Vector4D>(kArrayPlane);
	int32 planeCount = (int32) arraySlot[kArrayPlane].descriptor.elementCount;
	for (int32 a = 0; a < planeCount; a++)
	{
		// A moved point p + v must still satisfy the plane equation, so w loses the dot product of
		// normal and offset. Moving the plane z = 2, stored as (0, 0, 1, -2), by (0, 0, 3) gives w
		// = -5, which is z = 5. Normals do not change under translation.
		plane[a].w -= Dot(plane[a].GetVector3D(), v);
	}

	return (true);
}

// A zero factor would flatten the mesh and divide by zero below, so it is refused before anything
// is changed.
bool GeometryLevel::ScaleGeometryLevel(const Vector3D& s)
{
	if ((s.x == 0.0F) || (s.y == 0.0F) || (s.z == 0.0F) || (!ConsistentLevel(this)))
	{
		return (false);
	}

	Point3D *position = GetArray<Point3D>(kArrayPosition);
	if (position)
	{
		for (int32 a = 0; a < vertexCount; a++)
		{
			position[a].Set(position[a].x * s.x, position[a].y * s.y, position[a].z * s.z);
		}
	}

	Vector3D *normal = GetArray<Vector3D>(kArrayNormal);
	if (normal)
	{
		for (int32 a = 0; a < vertexCount; a++)
		{
			// Normals take the reciprocal scale. With s = (2, 1, 1) the normal (0.707, 0.707, 0)
			// becomes (0.354, 0.707, 0) and then (0.447, 0.894, 0), turned away from the stretched
			// axis.
			normal[a] = NormalizeOr(Vector3D(normal[a].x / s.x, normal[a].y / s.y, normal[a].z / s.z), normal[a]);
		}
	}

	Vector4D *plane = GetArray<Vector4D>(kArrayPlane);
	int32 planeCount = (int32) arraySlot[kArrayPlane].descriptor.elementCount;
	for (int32 a = 0; a < planeCount; a++)
	{
		// Dividing only the normal already describes the scaled plane, and w must then be
		// normalised together with it. For x = 3 and s.x = 2, (1, 0, 0, -3) becomes (0.5, 0, 0,
		// -3) and then (1, 0, 0, -6), which is x = 6.
		plane[a].Set(plane[a].x / s.x, plane[a].y / s.y, plane[a].z / s.z, plane[a].w);
		NormalizePlane(plane[a]);
	}

	return (true);
}

// Turns the surface inside out. Normals, winding and planes have to flip together, or the stored
// normals would disagree with the triangles; the result of CalculateVolume changes sign as well.
bool GeometryLevel::InvertGeometryLevel(void)
{
	if (!ConsistentLevel(this))
	{
		return (false);
	}

	Vector3D *normal = GetArray<Vector3D>(kArrayNormal);
	for (int32 a = 0; (normal) && (a < vertexCount); a++)
	{
		normal[a] = -normal[a];
	}

	// Three-component tangents carry no handedness.
	float *tangent = GetArray<float>(kArrayTangent);
	if ((tangent) && (arraySlot[kArrayTangent].descriptor.componentCount == 4))
	{
		for (int32 a = 0; a < vertexCount; a++)
		{
			// The bitangent is the cross product of normal and tangent times this sign. The normal
			// has just been negated, so the sign is negated too and the bitangent keeps its
			// direction.
			tangent[a * 4 + 3] = -tangent[a * 4 + 3];
		}
	}

	float *sign = GetArray<float>(kArrayTangentSign);
	for (int32 a = 0; (sign) && (a < vertexCount); a++)
	{
		sign[a] = -sign[a];
	}

	uint16 *triangle = GetArray<uint16>(kArrayTriangle);
	uint32 stride = GetTriangleStride(this);
	for (uint32 a = 0; a < arraySlot[kArrayTriangle].descriptor.elementCount; a++, triangle += stride)
	{
		// Exchanging two corners reverses the winding, while the first corner and any indices
		// after the third stay in place.
		uint16 k = triangle[1];
		triangle[1] = triangle[2];
		triangle[2] = k;
	}

	uint16 *edge = GetArray<uint16>(kArrayEdge);
	for (uint32 a = 0; a < arraySlot[kArrayEdge].descriptor.elementCount; a++, edge += 4)
	{
		uint16 k = edge[2];
		edge[2] = edge[3];
		edge[3] = k;
	}

	Vector4D *plane = GetArray<Vector4D>(kArrayPlane);
	for (uint32 a = 0; a < arraySlot[kArrayPlane].descriptor.elementCount; a++)
	{
		// Negating all four components keeps the same set of points and swaps the front and back
		// of the plane.
		plane[a] = -plane[a];
	}

	return (true);
}

// Closes gaps between different surfaces by moving a vertex onto an earlier one that lies strictly
// closer than the distance. The vertex count and the other arrays do not change. Missing positions
// or surface indices count as nothing to do and return true.
bool GeometryLevel::WeldGeometryLevel(float distance)
{
	Point3D *position = GetArray<Point3D>(kArrayPosition);
	const uint16 *surface = GetArray<uint16>(kArraySurfaceIndex);

	// No distance welds nothing; a negative one must not pass for an exact lookup.
	if ((!surface) || (!position) || (!(distance > 0.0F)))
	{
		return (true);
	}

	if (!ConsistentLevel(this))
	{
		return (false);
	}

	// The matches are found first, so that running out of memory changes nothing; a moved vertex is never
	// listed, so later comparisons see the same positions either way.
	TempArray<int32> merge(vertexCount);
	if (!merge.Get())
	{
		return (false);
	}

	float d2 = distance * distance;
	auto match = [&](int32 j, int32 i) -> bool
	{
		return ((surface[j] != surface[i]) && (SquaredMagnitude(position[i] - position[j]) < d2));
	};

	if (!MergeNearVertices(vertexCount, position, distance, match, merge.Get()))
	{
		return (false);
	}

	for (int32 i = 0; i < vertexCount; i++)
	{
		// Copying in place is possible because the target maps to itself and so keeps its position
		// throughout the loop.
		position[i] = position[merge.Get()[i]];
	}

	return (true);
}

// Snaps nearly equal vertices of the same surface index to the position, texture coordinates and
// normal of an earlier one. No vertex is removed, but the copied values are now exactly equal,
// which is what lets a later Unify merge them.
bool GeometryLevel::MendGeometryLevel(float positionTolerance, float normalTolerance, float texcoordTolerance)
{
	Point3D *position = GetArray<Point3D>(kArrayPosition);
	Vector2D *texcoord = GetArray<Vector2D>(kArrayTexcoord);
	if ((!position) || (!texcoord) || (!ConsistentLevel(this)))
	{
		return (false);
	}

	if (!(positionTolerance > 0.0F))
	{
		return (true);
	}

	TempArray<int32> merge(vertexCount);
	if (!merge.Get())
	{
		return (false);
	}

	const uint16 *surface = GetArray<uint16>(kArraySurfaceIndex);
	Vector3D *normal = GetArray<Vector3D>(kArrayNormal);
	float p2 = positionTolerance * positionTolerance;
	// For unit normals the tolerance is one minus the cosine of the angle: 0.1 requires a dot
	// product above 0.9, or less than about 26 degrees.
	float minDot = 1.0F - normalTolerance;
	auto match = [&](int32 j, int32 i) -> bool
	{
		if (((surface) && (surface[j] != surface[i])) || (SquaredMagnitude(position[i] - position[j]) >= p2))
		{
			return (false);
		}

		if ((normal) && (!(Dot(normal[i], normal[j]) > minDot)))
		{
			return (false);
		}

		Vector2D dt = texcoord[i] - texcoord[j];
		// The comparison is strict, so a texture coordinate tolerance of zero matches nothing, not
		// even identical coordinates.
		return ((std::fabs(dt.x) < texcoordTolerance) && (std::fabs(dt.y) < texcoordTolerance));
	};

	if (!MergeNearVertices(vertexCount, position, positionTolerance, match, merge.Get()))
	{
		return (false);
	}

	for (int32 i = 0; i < vertexCount; i++)
	{
		int32 j = merge.Get()[i];
		position[i] = position[j];
		texcoord[i] = texcoord[j];
		if (normal)
		{
			normal[i] = normal[j];
		}
	}

	return (true);
}

// Rebuilds this level from the source with exact duplicates removed and triangles indexing the
// remaining vertices. Slots that are not put in the descriptor list below, such as tangents,
// planes and edges, are not carried over.
bool GeometryLevel::UnifyGeometryLevel(const GeometryLevel *source)
{
	const Point3D *position = source->GetArray<Point3D>(kArrayPosition);
	if ((!position) || (!source->GetArray(kArrayTexcoord)) || (!ConsistentLevel(source)))
	{
		return (false);
	}

	int32 sourceCount = source->vertexCount;
	TempArray<int32> merge(sourceCount);
	TempArray<int32> remap(sourceCount);
	TempArray<uint32> skinOffset(sourceCount);
	if ((!merge.Get()) || (!remap.Get()) || (!skinOffset.Get()))
	{
		return (false);
	}

	const uint16 *surface = source->GetArray<uint16>(kArraySurfaceIndex);
	if (!MergeExactVertices(sourceCount, position, surface, VertexComparison(source), merge.Get()))
	{
		return (false);
	}

	bool skinned = (source->skinSize != 0);
	if ((skinned) && (!FindSkinOffsets(source, skinOffset.Get())))
	{
		return (false);
	}

	int32 newCount = 0;
	uint64 newSkinSize = 0;
	for (int32 i = 0; i < sourceCount; i++)
	{
		// Numbers the kept vertices without gaps. A representative has a smaller index, so its new
		// number is already known: merge {0, 1, 0, 3} gives remap {0, 1, 0, 2} and a count of 3.
		int32 j = merge.Get()[i];
		if (j == i)
		{
			remap.Get()[i] = newCount++;
			newSkinSize += (skinned) ? GetSkinListSize(source, skinOffset.Get()[i]) : 0;
		}
		else
		{
			remap.Get()[i] = remap.Get()[j];
		}
	}

	// New triangles index the new vertices with 16 bits.
	if ((newCount > 65536) || (newSkinSize > 0x7FFFFFF0))
	{
		return (false);
	}

	const int32 *map = remap.Get();
	const uint16 *sourceTriangle = source->GetArray<uint16>(kArrayTriangle);
	uint32 stride = GetTriangleStride(source);
	// Without a triangle array, each three consecutive vertices form a triangle and one or two
	// left over are ignored. This count stays the same even where corners merge.
	int32 triangleCount = sourceCount / 3;
	if (sourceTriangle)
	{
		triangleCount = 0;
		const uint16 *t = sourceTriangle;
		for (uint32 a = 0; a < source->arraySlot[kArrayTriangle].descriptor.elementCount; a++, t += stride)
		{
			int32 i0 = map[t[0]], i1 = map[t[1]], i2 = map[t[2]];
			// Counts only triangles whose three corners remain distinct after merging; the others
			// have collapsed to a line or a point.
			triangleCount += ((i0 != i1) && (i1 != i2) && (i2 != i0));
		}
	}

	static const int32 keptSlot[] = {kArrayPosition, kArrayNormal, kArrayColor, kArrayTexcoord, kArrayTexcoord1, kArraySurfaceIndex};
	ArrayDescriptor descriptor[kMaxGeometryArrayCount];
	int32 arrayCount = 0;
	for (int32 k : keptSlot)
	{
		if (source->GetArray(k))
		{
			descriptor[arrayCount++] = {(uint32) k, (uint32) newCount, (uint16) source->arraySlot[k].descriptor.elementSize, (uint16) source->arraySlot[k].descriptor.componentCount};
		}
	}

	descriptor[arrayCount++] = {kArrayTriangle, (uint32) triangleCount, 6, 3};
	for (int32 k : {(int32) kArrayBoneIndex, (int32) kArrayBoneTransform})
	{
		if (source->GetArray(k))
		{
			descriptor[arrayCount] = source->arraySlot[k].descriptor;
			descriptor[arrayCount++].arrayIndex = (uint32) k;
		}
	}

	GeometryLevel level;
	if (!level.AllocateStorage(newCount, arrayCount, descriptor, (int32) newSkinSize))
	{
		return (false);
	}

	// Kept vertices copy their first occurrence; the bone arrays come over whole.
	uint8 *skin = static_cast<uint8 *>(level.skinData);
	for (int32 i = 0; i < sourceCount; i++)
	{
		if (merge.Get()[i] != i)
		{
			continue;
		}

		for (int32 a = 0; a < arrayCount; a++)
		{
			int32 k = (int32) descriptor[a].arrayIndex;
			if (IsPerVertexSlot(k))
			{
				uint32 size = descriptor[a].elementSize;
				memcpy(level.GetArray<uint8>(k) + map[i] * size, source->GetArray<uint8>(k) + i * size, size);
			}
		}

		if (skinned)
		{
			uint32 size = GetSkinListSize(source, skinOffset.Get()[i]);
			// Lists are packed one after another in the order of the new vertices, so they fill
			// exactly the newSkinSize bytes summed earlier.
			memcpy(skin, static_cast<const uint8 *>(source->skinData) + skinOffset.Get()[i], size);
			skin += size;
		}
	}

	for (int32 k : {(int32) kArrayBoneIndex, (int32) kArrayBoneTransform})
	{
		if (source->GetArray(k))
		{
			const ArrayDescriptor& d = source->arraySlot[k].descriptor;
			memcpy(level.GetArray(k), source->GetArray(k), (machine_size) d.elementCount * d.elementSize);
		}
	}

	uint16 *triangle = level.GetArray<uint16>(kArrayTriangle);
	if (sourceTriangle)
	{
		const uint16 *t = sourceTriangle;
		for (uint32 a = 0; a < source->arraySlot[kArrayTriangle].descriptor.elementCount; a++, t += stride)
		{
			int32 i0 = map[t[0]], i1 = map[t[1]], i2 = map[t[2]];
			// This test must stay identical to the one in the counting loop, since the new
			// triangle array has room for exactly that many.
			if ((i0 != i1) && (i1 != i2) && (i2 != i0))
			{
				triangle[0] = (uint16) i0;
				triangle[1] = (uint16) i1;
				triangle[2] = (uint16) i2;
				triangle += 3;
			}
		}
	}
	else
	{
		for (int32 a = 0; a < triangleCount * 3; a++)
		{
			triangle[a] = (uint16) map[a];
		}
	}

	// Everything needed from the source has been read by now, so this level's old storage can be
	// replaced.
	TakeStorage(&level);
	return (true);
}

// Shared by the normal and tangent builders: allocates a local level with the requested arrays,
// runs the given calculation on it with the source as input, and takes its storage only on
// success. The descriptor list must hold two entries, the second used only when the source has
// skin data.
bool GeometryLevel::BuildVertexFrameArray(const GeometryLevel *source, const ArrayDescriptor *descriptor, bool (GeometryLevel::*calculate)(const GeometryLevel *))
{
	// Built aside, so that a failed calculation leaves this level whole. The second array is for skinned levels.
	GeometryLevel level;
	if ((!level.AllocateStorage(source, (source->skinSize != 0) ? 2 : 1, descriptor)) || (!(level.*calculate)(source)))
	{
		return (false);
	}

	TakeStorage(&level);
	return (true);
}

bool GeometryLevel::BuildNormalArray(const GeometryLevel *source)
{
	uint32 count = (uint32) source->vertexCount;
	const ArrayDescriptor descriptor[2] = {{kArrayNormal, count, 12, 3}, {kArrayNormalRemap, count, 2, 1}};
	return (BuildVertexFrameArray(source, descriptor, &GeometryLevel::CalculateNormalArray));
}

// Reads positions and triangles from the source, or from this level when the source is null, and
// writes normals here. Vertices at the same position within a surface run share one smooth normal,
// while a change of surface leaves a hard edge.
bool GeometryLevel::CalculateNormalArray(const GeometryLevel *source)
{
	const GeometryLevel *from = (source) ? source : this;
	const Point3D *position = from->GetArray<Point3D>(kArrayPosition);
	Vector3D *normal = GetArray<Vector3D>(kArrayNormal);
	uint16 *remap = GetArray<uint16>(kArrayNormalRemap);
	if ((!position) || (!normal) || (from->vertexCount != vertexCount) || (!ConsistentLevel(this)) || (!ConsistentLevel(from)))
	{
		return (false);
	}

	// Remap entries have 16 bits, so a larger vertex index would be cut off.
	if ((remap) && (vertexCount > 65536))
	{
		return (false);
	}

	TempArray<int32> merge(vertexCount);
	TempArray<Vector3D> sum(vertexCount);
	if ((!merge.Get()) || (!sum.Get()))
	{
		return (false);
	}

	auto match = [&](int32 j, int32 i) -> bool
	{
		return (position[i] == position[j]);
	};

	const int32 *map = merge.Get();
	if (!MergeExactVertices(vertexCount, position, from->GetArray<uint16>(kArraySurfaceIndex), match, merge.Get()))
	{
		return (false);
	}

	Vector3D *n = sum.Get();
	for (int32 i = 0; i < vertexCount; i++)
	{
		n[i].Set(0.0F, 0.0F, 0.0F);
	}

	// The unnormalised cross product weights each face by its area.
	const uint16 *triangle = from->GetArray<uint16>(kArrayTriangle);
	uint32 stride = GetTriangleStride(from);
	for (uint32 a = 0; (triangle) && (a < from->arraySlot[kArrayTriangle].descriptor.elementCount); a++, triangle += stride)
	{
		const Point3D& p0 = position[triangle[0]];
		Vector3D faceNormal = Cross(position[triangle[1]] - p0, position[triangle[2]] - p0);
		n[map[triangle[0]]] += faceNormal;
		n[map[triangle[1]]] += faceNormal;
		n[map[triangle[2]]] += faceNormal;
	}

	for (int32 i = 0; i < vertexCount; i++)
	{
		int32 j = map[i];
		// The representative j comes before i, so its normal is already final and can be copied. A
		// vertex with no faces, or whose faces cancel out, gets the z axis.
		normal[i] = (j == i) ? NormalizeOr(n[i], Vector3D(0.0F, 0.0F, 1.0F)) : normal[j];
		if (remap)
		{
			remap[i] = (uint16) j;
		}
	}

	return (true);
}

bool GeometryLevel::BuildTangentArray(const GeometryLevel *source)
{
	uint32 count = (uint32) source->vertexCount;
	const ArrayDescriptor descriptor[2] = {{kArrayTangent, count, 16, 4}, {kArrayTangentSign, count, 4, 1}};
	return (BuildVertexFrameArray(source, descriptor, &GeometryLevel::CalculateTangentArray));
}

// Sums tangents per vertex, makes them perpendicular to the normals, then averages them across
// vertices that share position, normal and surface run. Existing normals are required, so these
// must be calculated first.
bool GeometryLevel::CalculateTangentArray(const GeometryLevel *source)
{
	const GeometryLevel *from = (source) ? source : this;
	const Point3D *position = from->GetArray<Point3D>(kArrayPosition);
	const Vector3D *normal = from->GetArray<Vector3D>(kArrayNormal);
	const Vector2D *texcoord = from->GetArray<Vector2D>(kArrayTexcoord);
	const uint16 *triangle = from->GetArray<uint16>(kArrayTriangle);
	float *tangent = GetArray<float>(kArrayTangent);
	if ((!position) || (!normal) || (!texcoord) || (!triangle) || (!tangent) || (from->vertexCount != vertexCount) || (!ConsistentLevel(this)) || (!ConsistentLevel(from)))
	{
		return (false);
	}

	TempArray<int32> merge(vertexCount);
	TempArray<Vector3D> tangentSum(vertexCount);
	TempArray<Vector3D> bitangentSum(vertexCount);
	if ((!merge.Get()) || (!tangentSum.Get()) || (!bitangentSum.Get()))
	{
		return (false);
	}

	auto match = [&](int32 j, int32 i) -> bool
	{
		return ((position[i] == position[j]) && (normal[i] == normal[j]));
	};

	int32 *map = merge.Get();
	if (!MergeExactVertices(vertexCount, position, from->GetArray<uint16>(kArraySurfaceIndex), match, map))
	{
		return (false);
	}

	Vector3D *tsum = tangentSum.Get();
	Vector3D *bsum = bitangentSum.Get();
	for (int32 i = 0; i < vertexCount; i++)
	{
		tsum[i].Set(0.0F, 0.0F, 0.0F);
		bsum[i].Set(0.0F, 0.0F, 0.0F);
	}

	uint32 stride = GetTriangleStride(from);
	for (uint32 a = 0; a < from->arraySlot[kArrayTriangle].descriptor.elementCount; a++, triangle += stride)
	{
		int32 i0 = triangle[0], i1 = triangle[1], i2 = triangle[2];
		Vector3D e1 = position[i1] - position[i0];
		Vector3D e2 = position[i2] - position[i0];
		Vector2D d1 = texcoord[i1] - texcoord[i0];
		Vector2D d2 = texcoord[i2] - texcoord[i0];

		Vector3D t, b;
		float r = d1.x * d2.y - d2.x * d1.y;
		if (r != 0.0F)
		{
			// Solves e1 = d1.x * t + d1.y * b and e2 = d2.x * t + d2.y * b, with r as the
			// determinant. For e1 = (2, 0, 0), e2 = (0, 2, 0), d1 = (1, 0) and d2 = (0, 1), r is
			// 1, t is (2, 0, 0) and b is (0, 2, 0).
			t = (e1 * d2.y - e2 * d1.y) / r;
			b = (e2 * d1.x - e1 * d2.x) / r;
		}
		else
		{
			// The mapping is degenerate: take the first edge along whichever direction still varies.
			Vector3D n = NormalizeOr(Cross(e1, e2), Vector3D(0.0F, 0.0F, 0.0F));
			if (d1.x != d2.x)
			{
				t = e1;
				// Both branches build a pair that is right-handed about the face normal, so a
				// degenerate triangle contributes towards a sign of +1 where the vertex normal
				// agrees with the face.
				b = Cross(n, e1);
			}
			else
			{
				b = e1;
				t = Cross(e1, n);
			}
		}

		for (int32 k : {i0, i1, i2})
		{
			// Sums go to the vertex itself and not to its representative, because seam vertices
			// are joined only after their handedness and direction are known.
			tsum[k] += t;
			bsum[k] += b;
		}
	}

	bool handed = (arraySlot[kArrayTangent].descriptor.componentCount == 4);
	int32 width = (handed) ? 4 : 3;
	float *sign = GetArray<float>(kArrayTangentSign);
	// The unit tangents reuse the memory of the sums: the loop reads tsum[i] for the sign and the
	// projection before it overwrites that element.
	Vector3D *unit = tsum;
	for (int32 i = 0; i < vertexCount; i++)
	{
		const Vector3D& n = normal[i];
		float w = (Dot(Cross(n, tsum[i]), bsum[i]) < 0.0F) ? -1.0F : 1.0F;
		// Removing the part along the normal leaves the tangent in the surface plane. If nothing
		// remains, any perpendicular direction will do.
		unit[i] = NormalizeOr(tsum[i] - n * Dot(n, tsum[i]), Perpendicular(n));
		if (handed)
		{
			tangent[i * 4 + 3] = w;
		}

		if (sign)
		{
			sign[i] = w;
		}
	}

	// A seam's tangents are summed into its first vertex only where they agree in handedness and direction.
	for (int32 i = 0; i < vertexCount; i++)
	{
		int32 j = map[i];
		if (j == i)
		{
			continue;
		}

		Vector3D sum = unit[i] + unit[j];
		bool sameHand = (!handed) || (tangent[i * 4 + 3] == tangent[j * 4 + 3]);
		// Two unit tangents 60 degrees apart each lie 30 degrees from their sum, and 0.866 passes;
		// at 120 degrees the value is 0.5 and they stay separate. With several vertices on a seam,
		// each is tested against the sum gathered so far, so vertex order matters.
		if ((sameHand) && (Dot(unit[i], NormalizeOr(sum, Vector3D(0.0F, 0.0F, 0.0F))) > kTangentMergeCosine))
		{
			unit[j] = sum;
		}
		else
		{
			// The vertex becomes its own representative and keeps its own tangent. Later vertices
			// of the seam still point to the first one.
			map[i] = i;
		}
	}

	for (int32 i = 0; i < vertexCount; i++)
	{
		if (map[i] == i)
		{
			// The sums of merged seams are not unit length, so they are normalised only now, after
			// the last vertex has been added.
			Vector3D t = NormalizeOr(unit[i], Perpendicular(normal[i]));
			tangent[i * width] = t.x;
			tangent[i * width + 1] = t.y;
			tangent[i * width + 2] = t.z;
		}
	}

	// Representatives come first in vertex order, so their final tangents are already written.
	for (int32 i = 0; i < vertexCount; i++)
	{
		int32 j = map[i];
		if (j != i)
		{
			memcpy(&tangent[i * width], &tangent[j * width], width * sizeof(float));
			if (sign)
			{
				sign[i] = sign[j];
			}
		}
	}

	return (true);
}

// Adds the signed volumes of the tetrahedra formed by the origin and each triangle, which gives
// the enclosed volume only for a closed mesh. The sign follows the winding. Missing arrays or
// inconsistent data also return 0.
float GeometryLevel::CalculateVolume(void) const
{
	const Point3D *position = GetArray<Point3D>(kArrayPosition);
	const uint16 *triangle = GetArray<uint16>(kArrayTriangle);
	if ((!position) || (!triangle) || (!ConsistentLevel(this)))
	{
		return (0.0F);
	}

	float volume = 0.0F;
	uint32 stride = GetTriangleStride(this);
	for (uint32 a = 0; a < arraySlot[kArrayTriangle].descriptor.elementCount; a++, triangle += stride)
	{
		// The triple product is six times the tetrahedron's volume. The triangle (1, 0, 0), (0, 1,
		// 0), (0, 0, 1) gives 1, hence 1/6 after the final factor, and a triangle in a plane
		// through the origin adds 0.
		volume += Dot(position[triangle[0]], Cross(position[triangle[1]], position[triangle[2]]));
	}

	return (volume * (1.0F / 6.0F));
}
