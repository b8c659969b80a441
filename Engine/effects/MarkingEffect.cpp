/*
 * Projects a square marking onto geometry by copying the triangles near a point, clipped to a box,
 * into arrays of its own. MarkGeometries finds the geometries in reach, and MarkGeometry
 * constructs a marking for a candidate, drops it if nothing was left after clipping, and otherwise
 * appends it as a subnode and preprocesses it. The vertices stay in the geometry's local space, so
 * the marking is drawn with that geometry's transform. Move and Render share the remaining and
 * hidden times: Move counts them and deletes the marking, Render resets the hidden time and fades
 * the colour. Lit markings carry normals, tangents and a material, unlit ones vertex colours and a
 * texture.
 */
#include "effects/MarkingEffect.h"
#include "core/Random.h"
#include "core/TimeMgr.h"
#include "geometry/Geometry.h"
#include "geometry/GeometryObject.h"
#include "graphics/Material.h"

#include <cmath>
#include <cstring>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kMarkingChunkFlags		= 'FLAG',
		kMarkingChunkAlpha		= 'ALFA',
		kMarkingChunkTime		= 'TIME',
		kMarkingChunkSphere		= 'SPHR',
		kMarkingChunkDiffuse	= 'DIFF',
		kMarkingChunkTexture	= 'TXTR',
		kMarkingChunkMaterial	= 'MATL',
		kMarkingChunkGeometry	= 'GEOM',
		kMarkingChunkVertex		= 'VERT',
		kMarkingChunkTexcoord	= 'TEX0',
		kMarkingChunkFace		= 'FACE',
		kMarkingChunkFrame		= 'FRAM',
		kMarkingChunkColor		= 'COLR'
	};

	// The faces lie exactly on the surface they mark, so both states test depth with an offset to
	// keep the two from flickering against each other.
	constexpr uint32 kUnlitRenderState = kRenderStateDepthTest | kRenderStateDepthWritesOff | kRenderStateDepthOffset;
	constexpr uint32 kLitRenderState = kRenderStateDepthTest | kRenderStateDepthOffset;
	constexpr uint32 kUnlitBlendState = 0x10B5;
	constexpr uint32 kMaterialAlphaTest = 2;

	// Faces turned further than this from the marking's direction (cosine) take no part in it.
	constexpr float kFacingCosine = 0.25F;
	// One over (1 - kFacingCosine), which stretches cosines from 0.25 to 1 onto alphas from 0 to
	// 1.
	constexpr float kFacingScale = 1.3333334F;
	// Times the radius, the distance from the marking's centre to a corner of its square, whose
	// side is two radii.
	constexpr float kHalfDiagonal = 1.4142135F;

	// A polygon clipped by six planes from a triangle has at most nine vertices.
	constexpr int32 kMaxClipVertexCount = 9;

	// 16-bit triangle indices reach this many vertices.
	constexpr int32 kMaxMarkingVertexCount = 65536;
	constexpr int32 kMaxMarkingTriangleCount = kMaxMarkingVertexCount * 3;

	int32 FrameTime(void)
	{
		return ((TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0);
	}

	Vector3D Normalized(const Vector3D& v)
	{
		// A zero vector comes back unchanged instead of being divided by 0.
		float m = Magnitude(v);
		return ((m > 0.0F) ? v * (1.0F / m) : v);
	}

	// Clips the polygon (positions and normals) to the side where n.p + d >= 0; returns the new count.
	int32 ClipPolygon(int32 count, const Point3D *position, const Vector3D *normal, const Vector4D& plane, Point3D *resultPosition, Vector3D *resultNormal)
	{
		Vector3D n(plane.x, plane.y, plane.z);
		float value[kMaxClipVertexCount];
		bool anyInside = false;
		for (int32 i = 0; i < count; i++)
		{
			value[i] = Dot(n, position[i]) + plane.w;
			anyInside |= (value[i] >= 0.0F);
		}

		if (!anyInside)
		{
			return (0);
		}

		// Walks the edges from a to b, beginning with the one that closes the polygon. An edge
		// that crosses the plane adds its crossing point, then b follows if it is inside, which
		// keeps the winding. Arrays for the result must be separate from the input, since a step
		// can write more vertices than it has read.
		int32 result = 0;
		int32 a = count - 1;
		for (int32 b = 0; b < count; a = b, b++)
		{
			bool aInside = (value[a] >= 0.0F);
			bool bInside = (value[b] >= 0.0F);
			if (aInside != bInside)
			{
				// One value is at least 0 and the other below it, so the divisor is not 0. With 1
				// at a and -3 at b, s = 1 / 4, a quarter of the way along. The blended normal is
				// not of unit length; AddPolygon normalizes it.
				float s = value[a] / (value[a] - value[b]);
				resultPosition[result] = position[a] + (position[b] - position[a]) * s;
				resultNormal[result] = normal[a] + (normal[b] - normal[a]) * s;
				result++;
			}

			if (bInside)
			{
				resultPosition[result] = position[b];
				resultNormal[result] = normal[b];
				result++;
			}
		}

		return (result);
	}

	// An even count of triangles, as the file stores them.
	int32 EvenCount(int32 count)
	{
		// 5 becomes 6, and 6 stays 6.
		return ((count + 1) & ~1);
	}
}

MarkingEffect::MarkingEffect() : Effect(kEffectMarking, kRenderIndexedTriangles, kUnlitRenderState)
{
	InitializeMarking();
}

// Builds the marking in the geometry's local space from its level 0. When no polygon survives, the
// vertex count stays 0, which tells MarkGeometry to delete the marking.
MarkingEffect::MarkingEffect(const Geometry *geometry, const MarkingData *data) : Effect(kEffectMarking, kRenderIndexedTriangles, kUnlitRenderState)
{
	InitializeMarking();

	markingFlags = data->markingFlags;
	// Kept apart from the diffuse colour because Render overwrites that colour's alpha while
	// fading.
	startAlpha = data->color.alpha;
	diffuseAttribute.SetAttributeColor(data->color);

	int32 life = data->lifeTime;
	if (life >= 0)
	{
		remainingTime = life;
		// Three quarters of the lifetime, computed without the product life * 3, which could
		// overflow. For 1003 this is 250 * 3 + 9 / 4 = 752, and the hidden limit below becomes 94.
		fadeTime = life / 4 * 3 + (life % 4) * 3 / 4;
		if (fadeTime < 1)
		{
			fadeTime = 1;
		}

		hiddenLimit = fadeTime / 8;
	}
	else
	{
		// A negative lifetime asks for a marking of about one frame. With a frame time of 16 it
		// starts at 17: a Move of that length leaves 1, which is still drawn, the next leaves -15,
		// which is not, and the one after deletes it. A fade time of 0 means it never fades.
		remainingTime = FrameTime() + 1;
		fadeTime = 0;
		hiddenLimit = 0;
	}

	const Transform4D& world = geometry->GetWorldTransform();
	const Transform4D& inverse = geometry->GetInverseWorldTransform();
	sphereCenter = inverse * data->center;
	sphereRadius = data->radius * kHalfDiagonal;

	Point3D c = inverse * data->center;
	// The normal goes to local space by the transpose of the world matrix, so it stays
	// perpendicular to the surface under uneven scale; the tangent is a plain direction and goes
	// by the inverse.
	Vector3D n(Dot(world[0], data->normal), Dot(world[1], data->normal), Dot(world[2], data->normal));
	Vector3D t = inverse * data->tangent;
	// Two cross products make the axes perpendicular: b is square to both inputs, and the new
	// tangent is the part of t that is square to n. The given tangent therefore need not be
	// exactly perpendicular to the normal.
	Vector3D b = Normalized(Math::CrossProduct(t, n));
	Vector3D tangent = Normalized(Math::CrossProduct(n, b));

	float r = data->radius;
	Vector4D plane[6];
	// Three pairs of planes facing inward, each keeping what lies within r of the centre along one
	// axis. With the centre at 10 on an axis and r = 2, the first plane of a pair keeps values
	// from 8 up and the second those up to 12.
	plane[0].Set(tangent.x, tangent.y, tangent.z, r - Dot(tangent, c));
	plane[1].Set(-tangent.x, -tangent.y, -tangent.z, r + Dot(tangent, c));
	plane[2].Set(b.x, b.y, b.z, r - Dot(b, c));
	plane[3].Set(-b.x, -b.y, -b.z, r + Dot(b, c));
	plane[4].Set(n.x, n.y, n.z, r - Dot(n, c));
	plane[5].Set(-n.x, -n.y, -n.z, r + Dot(n, c));

	const GeometryObject *object = geometry->GetGeometryObject();
	const GeometryLevel *level = ((object) && (object->GetGeometryLevelCount() > 0)) ? object->GetGeometryLevel(0) : nullptr;
	const Point3D *levelPosition = (level) ? level->GetArray<Point3D>(kArrayPosition) : nullptr;
	const Vector3D *levelNormal = (level) ? level->GetArray<Vector3D>(kArrayNormal) : nullptr;
	const uint16 *levelTriangle = (level) ? level->GetArray<uint16>(kArrayTriangle) : nullptr;

	if ((levelPosition) && (levelNormal) && (levelTriangle))
	{
		const ArrayDescriptor *descriptor = level->GetArrayDescriptor(kArrayTriangle);
		// The stride is in 16-bit indices, 3 for a 6-byte element. An element too small for three
		// indices makes the triangle count 0, so the loop does not run.
		int32 stride = descriptor->elementSize / 2;
		int32 levelVertexCount = level->GetVertexCount();
		int32 levelTriangleCount = (stride >= 3) ? (int32) descriptor->elementCount : 0;

		for (int32 k = 0; k < levelTriangleCount; k++)
		{
			const uint16 *index = levelTriangle + k * stride;
			// A triangle that names a vertex beyond the level is skipped before its positions are
			// read.
			if ((index[0] >= levelVertexCount) || (index[1] >= levelVertexCount) || (index[2] >= levelVertexCount))
			{
				continue;
			}

			const Point3D& p0 = levelPosition[index[0]];
			Vector3D f = Math::CrossProduct(levelPosition[index[1]] - p0, levelPosition[index[2]] - p0);
			float m = Magnitude(f);
			// The cross product's length m is 0 for a triangle without area. Both tests are
			// negated so that NaN is skipped as well.
			if (!(m > 0.0F) || !(Dot(f, n) / m > kFacingCosine))
			{
				continue;
			}

			Point3D position[2][kMaxClipVertexCount];
			Vector3D normal[2][kMaxClipVertexCount];
			int32 count = 3;
			for (int32 i = 0; i < 3; i++)
			{
				position[0][i] = levelPosition[index[i]];
				normal[0][i] = levelNormal[index[i]];
			}

			// The two buffers take turns as source and result. The flip after a clip makes side
			// name the newest polygon, which is the one handed to AddPolygon.
			int32 side = 0;
			for (int32 i = 0; (i < 6) && (count > 0); i++)
			{
				count = ClipPolygon(count, position[side], normal[side], plane[i], position[side ^ 1], normal[side ^ 1]);
				side ^= 1;
			}

			// A polygon that does not fit ends the search; those added before it remain in the
			// marking.
			if ((count >= 3) && (!AddPolygon(count, position[side], normal[side], tangent, n, levelVertexCount)))
			{
				break;
			}
		}
	}

	if (vertexCount == 0)
	{
		remainingTime = 0;
		return;
	}

	// Maps offsets from -r to r onto 0 to 1, with the centre at 0.5. For r = 2 the scale is 0.25,
	// so a point 1 along the tangent gets 0.75.
	float scale = 0.5F / r;
	for (int32 i = 0; i < vertexCount; i++)
	{
		Vector3D d = positionArray[i] - c;
		texcoordArray[i].Set(0.5F + Dot(tangent, d) * scale, 0.5F + Dot(b, d) * scale);
	}

	if (markingFlags & kMarkingLit)
	{
		SetMaterial(data->materialObject);
	}
	else
	{
		textureAttribute.SetTexture(data->textureName);
	}
}

void MarkingEffect::InitializeMarking(void)
{
	materialObject = nullptr;
	markingFlags = 0;
	startAlpha = 1.0F;
	remainingTime = 0;
	fadeTime = 0;
	hiddenLimit = 0;
	hiddenTime = -1;
	sphereCenter.Set(0.0F, 0.0F, 0.0F);
	sphereRadius = 0.0F;
	depthOffset = 0.0F;
	vertexCount = 0;
	triangleCount = 0;
	storage = nullptr;
	// Comes after storage has been set to null, because UseBuiltInArrays deletes whatever storage
	// points to.
	UseBuiltInArrays();
}

// Returns to the arrays inside the object and frees a larger block. The vertex and triangle counts
// are left alone, so the caller must see that they fit.
void MarkingEffect::UseBuiltInArrays(void)
{
	delete[] storage;
	storage = nullptr;
	vertexCapacity = kBuiltInVertexCount;
	triangleCapacity = kBuiltInTriangleCount;
	positionArray = builtInPosition;
	normalArray = builtInNormal;
	colorArray = builtInColor;
	tangentArray = builtInTangent;
	texcoordArray = builtInTexcoord;
	triangleArray = builtInTriangle;
}

MarkingEffect::~MarkingEffect()
{
	// The list refers to attributes that are members of this object, so it is emptied before they
	// are destroyed.
	attributeList.RemoveAll();
	if (materialObject)
	{
		materialObject->Release();
	}

	delete[] storage;
}

// Puts the six arrays in one block that storage owns, the 16-bit triangles last so that the float
// arrays before them stay aligned. With keep, the current contents are copied, so the new sizes
// must hold the current counts. On failure nothing has changed.
bool MarkingEffect::AllocateStorage(int32 vertices, int32 triangles, bool keep)
{
	machine_size size = (machine_size) vertices * (sizeof(Point3D) + sizeof(Vector3D) * 2 + sizeof(ColorRGBA) + sizeof(Vector2D)) + (machine_size) triangles * 6;
	char *block = new char[size];
	if (!block)
	{
		return (false);
	}

	Point3D *position = reinterpret_cast<Point3D *>(block);
	Vector3D *normal = reinterpret_cast<Vector3D *>(position + vertices);
	Vector3D *tangent = normal + vertices;
	ColorRGBA *color = reinterpret_cast<ColorRGBA *>(tangent + vertices);
	Vector2D *texcoord = reinterpret_cast<Vector2D *>(color + vertices);
	uint16 *triangle = reinterpret_cast<uint16 *>(texcoord + vertices);

	if (keep)
	{
		memcpy(position, positionArray, vertexCount * sizeof(Point3D));
		memcpy(normal, normalArray, vertexCount * sizeof(Vector3D));
		memcpy(tangent, tangentArray, vertexCount * sizeof(Vector3D));
		memcpy(color, colorArray, vertexCount * sizeof(ColorRGBA));
		memcpy(texcoord, texcoordArray, vertexCount * sizeof(Vector2D));
		memcpy(triangle, triangleArray, triangleCount * 6);
	}

	// Freed only now, since the arrays copied above may lie in the old block.
	delete[] storage;
	storage = block;
	vertexCapacity = vertices;
	triangleCapacity = triangles;
	positionArray = position;
	normalArray = normal;
	tangentArray = tangent;
	colorArray = color;
	texcoordArray = texcoord;
	triangleArray = triangle;
	return (true);
}

// Appends a convex polygon as a fan of triangles and returns false, adding nothing, when there is
// no room. The arrays may move while it runs, so pointers into them must be taken after the growth
// step.
bool MarkingEffect::AddPolygon(int32 count, const Point3D *position, const Vector3D *normal, const Vector3D& tangent, const Vector3D& direction, int32 growCount)
{
	int32 base = vertexCount;
	if ((base + count >= vertexCapacity) || (triangleCount + count - 2 > triangleCapacity))
	{
		// The built-in arrays grow once, to a size that the geometry's vertex count suggests.
		int32 vertices = growCount * 4;
		if (vertices > kMaxMarkingVertexCount)
		{
			vertices = kMaxMarkingVertexCount;
		}

		// A storage block means the one growth has been used. A level of 100 vertices asks for
		// room for 400 vertices and 1200 triangles.
		if ((storage) || (vertices <= base + count) || (!AllocateStorage(vertices, growCount * 12, true)))
		{
			return (false);
		}

		if (triangleCount + count - 2 > triangleCapacity)
		{
			return (false);
		}
	}

	// The fan turns around the first vertex: five vertices from base 10 give (10, 11, 12), (10,
	// 12, 13) and (10, 13, 14), which is count - 2 triangles.
	uint16 *triangle = triangleArray + triangleCount * 3;
	for (int32 j = 2; j < count; j++)
	{
		triangle[0] = (uint16) base;
		triangle[1] = (uint16) (base + j - 1);
		triangle[2] = (uint16) (base + j);
		triangle += 3;
	}

	triangleCount += count - 2;

	bool lit = ((markingFlags & kMarkingLit) != 0);
	for (int32 i = 0; i < count; i++)
	{
		int32 v = base + i;
		positionArray[v] = position[i];
		Vector3D nh = Normalized(normal[i]);
		if (lit)
		{
			normalArray[v] = nh;
			// Removes the part of the tangent along this vertex's normal, so the two are
			// perpendicular even where the surface curves away from the marking's direction.
			tangentArray[v] = Normalized(tangent - nh * Dot(tangent, nh));
		}
		else
		{
			// Fades the marking out as the surface turns away: a cosine of 0.625 gives (0.625 -
			// 0.25) * 4 / 3 = 0.5. A vertex normal can turn further than its face, hence the clamp
			// at 0.
			float alpha = (Dot(nh, direction) - kFacingCosine) * kFacingScale;
			colorArray[v].Set(1.0F, 1.0F, 1.0F, (alpha > 0.0F) ? alpha : 0.0F);
		}
	}

	vertexCount += count;
	return (true);
}

void MarkingEffect::SetMaterial(MaterialObject *material)
{
	// Without this test, setting the same material again could release its last reference before a
	// new one is added.
	if (material == materialObject)
	{
		return;
	}

	if (materialObject)
	{
		materialObject->Release();
	}

	materialObject = material;
	if (material)
	{
		material->AddReference();
	}
}

// The GEOM chunk must come before the array chunks, because UnpackChunk sizes the arrays from it
// and checks their chunk sizes against its counts.
void MarkingEffect::Pack(Packer& data, uint32 packFlags) const
{
	Effect::Pack(data, packFlags);

	bool lit = ((markingFlags & kMarkingLit) != 0);
	data << ChunkHeader{kMarkingChunkFlags, 4} << markingFlags;
	data << ChunkHeader{kMarkingChunkAlpha, 4} << startAlpha;
	data << ChunkHeader{kMarkingChunkTime, 12} << remainingTime << fadeTime << hiddenLimit;
	data << ChunkHeader{kMarkingChunkSphere, 16} << sphereCenter << sphereRadius;

	data << ChunkHeader{kMarkingChunkDiffuse, diffuseAttribute.GetPackSize(packFlags)};
	diffuseAttribute.Pack(data, packFlags);

	if (!lit)
	{
		data << ChunkHeader{kMarkingChunkTexture, textureAttribute.GetPackSize(packFlags)};
		textureAttribute.Pack(data, packFlags);
	}
	else if (materialObject)
	{
		// The material is stored as an index, which unpacking turns back into an object through
		// LinkMaterial.
		data << ChunkHeader{kMarkingChunkMaterial, 4} << materialObject->GetObjectIndex();
	}

	data << ChunkHeader{kMarkingChunkGeometry, 8} << vertexCount << triangleCount;

	data << ChunkHeader{kMarkingChunkVertex, (uint32) vertexCount * 12};
	for (int32 i = 0; i < vertexCount; i++)
	{
		data << positionArray[i];
	}

	data << ChunkHeader{kMarkingChunkTexcoord, (uint32) vertexCount * 8};
	for (int32 i = 0; i < vertexCount; i++)
	{
		data << texcoordArray[i].x << texcoordArray[i].y;
	}

	// Triangles go in pairs of 32-bit words; an odd count is completed with a triangle (0, 0, 0).
	int32 evenCount = EvenCount(triangleCount);
	data << ChunkHeader{kMarkingChunkFace, (uint32) evenCount * 6};
	// Five triangles are announced as 36 bytes: 30 of data here and 6 of zero below.
	data.WriteData(triangleArray, (uint32) triangleCount * 6);
	if (evenCount != triangleCount)
	{
		data.WriteZero(6);
	}

	if (lit)
	{
		// Twelve bytes of normal and twelve of tangent a vertex, with the normals as one run
		// before the tangents.
		data << ChunkHeader{kMarkingChunkFrame, (uint32) vertexCount * 24};
		for (int32 i = 0; i < vertexCount; i++)
		{
			data << normalArray[i];
		}

		for (int32 i = 0; i < vertexCount; i++)
		{
			data << tangentArray[i];
		}
	}
	else
	{
		data << ChunkHeader{kMarkingChunkColor, (uint32) vertexCount * 16};
		for (int32 i = 0; i < vertexCount; i++)
		{
			data << colorArray[i];
		}
	}

	data << TerminatorChunk;
}

void MarkingEffect::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Effect::Unpack(data, unpackFlags);
	// The index check waits until the chunks are read, when both the triangles and the vertex
	// count are final.
	UnpackChunkList(this, &MarkingEffect::UnpackChunk, data, unpackFlags);

	// Triangles that name vertices the marking does not have would read past its arrays.
	for (int32 i = 0; i < triangleCount * 3; i++)
	{
		if (triangleArray[i] >= vertexCount)
		{
			data.Invalidate();
			// Leaves an empty, expired marking: Render draws nothing and the next Move deletes it.
			vertexCount = 0;
			triangleCount = 0;
			remainingTime = 0;
			break;
		}
	}
}

bool MarkingEffect::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	// True means that the chunk type is known, even when its content is refused; the refusal is
	// reported through Invalidate.
	switch (chunk->chunkType)
	{
		case kMarkingChunkFlags:

			ReadWhole(data, &markingFlags);
			return (true);

		case kMarkingChunkAlpha:

			ReadWhole(data, &startAlpha);
			return (true);

		case kMarkingChunkTime:

			ReadWhole(data, &remainingTime);
			ReadWhole(data, &fadeTime);
			ReadWhole(data, &hiddenLimit);
			return (true);

		case kMarkingChunkSphere:

			ReadWhole(data, &sphereCenter);
			ReadWhole(data, &sphereRadius);
			return (true);

		case kMarkingChunkDiffuse:

			diffuseAttribute.Unpack(data, unpackFlags);
			return (true);

		case kMarkingChunkTexture:

			textureAttribute.Unpack(data, unpackFlags);
			return (true);

		case kMarkingChunkMaterial:
		{
			int32 index = -1;
			data >> index;
			if ((data.GetResult() == kEngineOkay) && (index >= 0))
			{
				data.AddObjectLink(index, &LinkMaterial, this);
			}

			return (true);
		}

		case kMarkingChunkGeometry:
		{
			int32 vertices = 0;
			int32 triangles = 0;
			data >> vertices >> triangles;
			// The counts come from the data, so they are bounded before they size an allocation or
			// a memset.
			if ((data.GetResult() != kEngineOkay) || (vertices < 0) || (vertices > kMaxMarkingVertexCount) || (triangles < 0) || (triangles > kMaxMarkingTriangleCount))
			{
				data.Invalidate();
				return (true);
			}

			// Zeroed before the arrays are replaced, so a failed allocation leaves an empty
			// marking.
			vertexCount = 0;
			triangleCount = 0;
			int32 evenCount = EvenCount(triangles);
			// The even count decides, because the FACE chunk also fills the padding triangle.
			if ((vertices <= kBuiltInVertexCount) && (evenCount <= kBuiltInTriangleCount))
			{
				UseBuiltInArrays();
			}
			else if (!AllocateStorage(vertices, evenCount, false))
			{
				data.Invalidate();
				return (true);
			}

			vertexCount = vertices;
			triangleCount = triangles;
			// Without a FACE chunk the triangles then all name vertex 0 and cover no area, instead
			// of holding stray indices.
			memset(triangleArray, 0, (machine_size) evenCount * 6);
			return (true);
		}

		case kMarkingChunkVertex:

			// The arrays have room for the counts of the GEOM chunk. Before that chunk the count
			// is 0, so vertex data that arrives too early is refused.
			if (chunk->chunkSize != (uint32) vertexCount * 12)
			{
				data.Invalidate();
				return (true);
			}

			data.ReadArray(vertexCount, positionArray);
			return (true);

		case kMarkingChunkTexcoord:

			if (chunk->chunkSize != (uint32) vertexCount * 8)
			{
				data.Invalidate();
				return (true);
			}

			data.ReadArray(vertexCount, texcoordArray);
			return (true);

		case kMarkingChunkFace:

			if (chunk->chunkSize != (uint32) EvenCount(triangleCount) * 6)
			{
				data.Invalidate();
				return (true);
			}

			data.ReadArray(EvenCount(triangleCount) * 3, triangleArray);
			return (true);

		case kMarkingChunkFrame:

			if (chunk->chunkSize != (uint32) vertexCount * 24)
			{
				data.Invalidate();
				return (true);
			}

			data.ReadArray(vertexCount, normalArray);
			data.ReadArray(vertexCount, tangentArray);
			return (true);

		case kMarkingChunkColor:

			if (chunk->chunkSize != (uint32) vertexCount * 16)
			{
				data.Invalidate();
				return (true);
			}

			data.ReadArray(vertexCount * 4, reinterpret_cast<float *>(colorArray));
			return (true);
	}

	return (false);
}

void MarkingEffect::LinkMaterial(Object *object, void *cookie)
{
	// The index came from the data and may name an object of another type, which the cast would
	// misread.
	if ((object) && (object->GetObjectType() == kObjectMaterial))
	{
		static_cast<MarkingEffect *>(cookie)->SetMaterial(static_cast<MaterialObject *>(object));
	}
}

void MarkingEffect::GetLinkObjects(List<Object> *linkList) const
{
	Effect::GetLinkObjects(linkList);
	// The list may already hold a material shared with another node; it is added once.
	if ((materialObject) && (!linkList->Member(materialObject)))
	{
		linkList->Append(materialObject);
	}
}

// Hands the arrays to the renderable by pointer, so it must run after the constructor or Unpack
// has settled them. It can run again: the attribute list and the vertex arrays are cleared before
// they are set.
void MarkingEffect::Preprocess(void)
{
	Node::Preprocess();

	bool lit = ((markingFlags & kMarkingLit) != 0);
	Renderable *renderable = GetRenderable();
	RenderSegment *segment = renderable->GetFirstRenderSegment();

	const Node *super = GetSuperNode();
	// The vertices are in the space of the marked geometry, so its transform is used when it is
	// the super node.
	renderable->SetTransformable(((super) && (super->GetNodeType() == kNodeGeometry)) ? static_cast<const Geometry *>(super)->GetTransformable() : this);

	attributeList.RemoveAll();
	attributeList.Append(&diffuseAttribute);
	segment->SetAttributeList(&attributeList);

	for (int32 a = 0; a < kVertexArrayCount; a++)
	{
		renderable->SetVertexArray(a, nullptr, 0);
	}

	renderable->SetVertexArray(kArrayPosition, positionArray, 3);
	renderable->SetVertexArray(kArrayTexcoord0, texcoordArray, 2);

	if (lit)
	{
		renderable->SetRenderState(kLitRenderState);
		renderable->SetAmbientBlendState(kBlendOpaque);
		SetRenderListIndex(kEffectListLit);
		segment->SetMaterialObjectPointer(&materialObject);
		segment->SetSegmentFlags(0);
		segment->SetAlphaTestReference(0.5F);
		renderable->SetVertexArray(kArrayNormal, normalArray, 3);
		renderable->SetVertexArray(kArrayTangent, tangentArray, 3);
	}
	else
	{
		renderable->SetRenderState(kUnlitRenderState);
		renderable->SetAmbientBlendState(kUnlitBlendState);
		SetRenderListIndex(kEffectListLate);
		attributeList.Append(&textureAttribute);
		segment->SetMaterialObjectPointer(nullptr);
		segment->SetSegmentFlags(kMaterialAlphaTest);
		renderable->SetVertexArray(kArrayColor, colorArray, 4);
	}

	// The random part makes it unlikely that two overlapping markings share a depth offset and
	// flicker against each other.
	depthOffset = Math::RandomFloat(1.0F / 64.0F) + 1.0F / 128.0F;
	const BoundingSphere *sphere = GetBoundingSphere();
	renderable->SetDepthOffset(depthOffset, (sphere) ? &sphere->center : &GetWorldPosition());

	renderable->SetVertexCount(vertexCount);
	renderable->SetIndexArray(triangleArray);
	segment->SetPrimitiveRange(0, triangleCount);
	hiddenTime = -1;
	renderable->InvalidateShaderData();
}

void MarkingEffect::EnterZone(Zone *zone)
{
	// Only lit markings take the zone's ambient environment; unlit ones go straight to the base
	// class.
	if (markingFlags & kMarkingLit)
	{
		Renderable *renderable = GetRenderable();
		renderable->InvalidateAmbientShaderData();
		renderable->SetAmbientEnvironment(zone->GetAmbientEnvironment());
	}

	Effect::EnterZone(zone);
}

bool MarkingEffect::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	sphere->center = sphereCenter;
	sphere->radius = sphereRadius;
	return (true);
}

void MarkingEffect::Move(void)
{
	// Deletes the marking when its time is up, or early once it has begun to fade and has gone
	// undrawn beyond the hidden limit. The caller must not use the marking after such a call.
	if ((remainingTime <= 0) || ((remainingTime < fadeTime) && (hiddenTime > hiddenLimit)))
	{
		delete this;
		return;
	}

	int32 dt = FrameTime();
	remainingTime -= dt;
	// Render sets -1, so the first Move after a draw starts the count at 0. With frames of 16 and
	// a limit of 94, the seventh Move reaches 96 and the eighth deletes the marking.
	hiddenTime = (hiddenTime == -1) ? 0 : hiddenTime + dt;
}

void MarkingEffect::Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList)
{
	if (remainingTime <= 0)
	{
		return;
	}

	hiddenTime = -1;
	if (remainingTime < fadeTime)
	{
		// Not divided by 0: the remaining time is above 0 here and the fade time is larger still.
		float x = (float) remainingTime / (float) fadeTime;
		if (markingFlags & kMarkingLit)
		{
			// A lit marking fades only to half, the alpha test reference set in Preprocess. With
			// 188 of 752 left, x is 0.25 for an unlit marking and 0.625 for a lit one.
			x = 0.5F + 0.5F * x;
		}

		ColorRGBA color = diffuseAttribute.GetAttributeColor();
		// Scales the starting alpha, not the current one, so the fade does not compound from frame
		// to frame.
		color.alpha = startAlpha * x;
		diffuseAttribute.SetAttributeColor(color);
	}

	Effect::Render(camera, renderList);
}

bool MarkingEffect::MarkGeometry(Geometry *geometry, const Point3D&, float, void *cookie)
{
	const GeometryObject *object = geometry->GetGeometryObject();
	// Returns true here as at the end, so the result does not tell whether the geometry was
	// marked.
	if ((!object) || (object->GetGeometryFlags() & (kGeometryInvisible | kGeometryMarkingInhibit)))
	{
		return (true);
	}

	MarkingEffect *marking = new MarkingEffect(geometry, static_cast<const MarkingData *>(cookie));
	if (marking)
	{
		if (marking->GetVertexCount() == 0)
		{
			delete marking;
		}
		else
		{
			// Appended before Preprocess, which looks at the super node to choose the transform.
			geometry->AppendSubnode(marking);
			marking->Preprocess();
		}
	}

	return (true);
}

void MarkingEffect::MarkGeometries(Node *root, const MarkingData *data)
{
	// The search reaches as far as the marking's own bounding sphere. The const_cast only fits the
	// cookie's type; MarkGeometry reads the data back as const.
	root->EnumerateGeometries(data->center, data->radius * kHalfDiagonal, &MarkGeometry, const_cast<MarkingData *>(data));
}
