/*
 * Describes a flat rectangular surface whose grid comes from the primitive's subdivisions, and
 * builds, stores, bounds and collides it. ValidField guards the grid before a mask is allocated or
 * Build makes levels, and unpacking repeats the grid limit for a mask read from data. The node
 * turns the object's size and amplitude into a world-space box in CalculatePostTransform1, and the
 * visibility and occlusion procs installed by Preprocess read that box.
 */
#include "effects/FluidSurface.h"
#include "effects/SimulatedSurface.h"
#include "controllers/Collision.h"
#include "world/Region.h"

#include <cmath>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kFluidChunkSize			= 'SIZE',
		kFluidChunkAmplitude	= 'AMPL',
		kFluidChunkFlexibility	= 'FLEX'
	};

	// MarkingEffect::MarkGeometry passes over a geometry that carries the marking flag, so a
	// surface made with these flags gets no markings.
	constexpr uint32 kFluidGeometryFlags = kGeometryStencilShadowInhibit | kGeometryMarkingInhibit;

	const Vector4D kFluidPlaneS(1.0F, 0.0F, 0.0F, 0.0F);
	const Vector4D kFluidPlaneT(0.0F, 1.0F, 0.0F, 0.0F);

	// The vertices of a grid of d by e, in 64 bits so that no count from a file overflows.
	int64 GridVertexCount(int64 d, int64 e)
	{
		return (d * e);
	}

	// The Region test is a template argument, so an instance is a plain function that can be
	// installed as a proc. The cast is unchecked: the proc belongs only on a FluidGeometry.
	template <bool (Region::*visible)(const Point3D&, const Vector3D *) const> bool FluidVisibleTo(const Node *node, const Region *region)
	{
		const FluidGeometry *fluid = static_cast<const FluidGeometry *>(node);
		return ((region->*visible)(fluid->GetWorldCenter(), fluid->GetWorldAxes()));
	}

	template <bool (Region::*occluded)(const Point3D&, const Vector3D *) const> bool FluidOccludedBy(const Node *node, const Region *occluder)
	{
		const FluidGeometry *fluid = static_cast<const FluidGeometry *>(node);
		// One occluder that reports the box hidden is enough; a null list leaves the surface
		// unoccluded.
		for (; occluder; occluder = occluder->Next())
		{
			if ((occluder->*occluded)(fluid->GetWorldCenter(), fluid->GetWorldAxes()))
			{
				return (true);
			}
		}

		return (false);
	}
}

FluidGeometryObject::FluidGeometryObject() : PrimitiveGeometryObject(kPrimitiveFluid)
{
	fluidSize.Set(1.0F, 1.0F);
	fluidAmplitude = 1.0F;
	flexibilityMask = nullptr;
	maskWidth = 0;
	maskHeight = 0;
	SetStaticSurfaceData(1, &fluidSurface, true);
}

FluidGeometryObject::FluidGeometryObject(const Vector2D& size, int32 x, int32 y) : FluidGeometryObject()
{
	// Fewer than 2 nodes a side would be a surface without cells.
	fluidSize = size;
	// Nodes become cells, one fewer a side: 33 by 17 nodes give 32 by 16 subdivisions, and x = 0
	// is raised to 2 nodes, one cell.
	SetSubdivision(((x > 2) ? x : 2) - 1, ((y > 2) ? y : 2) - 1);
	SetGeometryFlags(kFluidGeometryFlags);
	fluidSurface.textureAlignment[0] = {kTextureAlignGlobalObjectPlane, kFluidPlaneS};
	fluidSurface.textureAlignment[1] = {kTextureAlignGlobalObjectPlane, kFluidPlaneT};
}

FluidGeometryObject::~FluidGeometryObject()
{
	delete[] flexibilityMask;
}

float *FluidGeometryObject::GetFlexibilityMask(void) const
{
	// After a change of subdivisions the mask's indices would name other nodes or run past its
	// end, so a mismatch yields null while the memory stays owned here.
	return (((maskWidth == GetXSubdivision() + 1) && (maskHeight == GetYSubdivision() + 1)) ? flexibilityMask : nullptr);
}

void FluidGeometryObject::EnableFluidFlexibility(void)
{
	// The old mask goes first, so a repeated call does not leak and a grid that fails ValidField
	// ends up with no mask.
	DisableFluidFlexibility();
	if (!ValidField())
	{
		return;
	}

	int32 w = GetXSubdivision() + 1;
	int32 h = GetYSubdivision() + 1;
	flexibilityMask = new float[w * h];
	maskWidth = (flexibilityMask) ? w : 0;
	maskHeight = (flexibilityMask) ? h : 0;
}

void FluidGeometryObject::DisableFluidFlexibility(void)
{
	delete[] flexibilityMask;
	flexibilityMask = nullptr;
	maskWidth = 0;
	maskHeight = 0;
}

bool FluidGeometryObject::ValidField(void) const
{
	int32 nx = GetXSubdivision();
	int32 ny = GetYSubdivision();
	// Widening before the + 1 keeps huge subdivisions from wrapping. 255 by 255 cells make exactly
	// 65536 vertices and pass; 256 by 255 make 65792 and fail.
	return ((nx >= 1) && (ny >= 1) && (GridVertexCount((int64) nx + 1, (int64) ny + 1) <= kMaxFluidVertexCount)
		&& (std::isfinite(fluidSize.x)) && (std::isfinite(fluidSize.y)) && (fluidSize.x > 0.0F) && (fluidSize.y > 0.0F));
}

int32 FluidGeometryObject::GetObjectSize(float *size) const
{
	size[0] = fluidSize.x;
	size[1] = fluidSize.y;
	return (2);
}

void FluidGeometryObject::SetObjectSize(const float *size)
{
	fluidSize.Set(size[0], size[1]);
}

bool FluidGeometryObject::BuildPrimitiveLevel(int32, const Transformable *, GeometryLevel *) const
{
	return (false);
}

bool FluidGeometryObject::Build(Geometry *geometry)
{
	int32 count = GetPrimitiveLevelCount();
	if ((count < 1) || (count > kMaxBuildLevelCount) || (!ValidField()))
	{
		return (false);
	}

	// Levels are filled in a local array and installed only after the loop, so an early return
	// leaves the geometry's own levels untouched.
	count = (count < 2) ? count : 2;
	int32 nx = GetXSubdivision();
	int32 ny = GetYSubdivision();
	GeometryLevel level[2];
	for (int32 k = 0; k < count; k++)
	{
		bool last = (k == count - 1);
		// The last level matches the simulation grid; a level before it halves the cells. 32 by 32
		// cells with two levels give 65 by 65 vertices, then 33 by 33. The limit is tested again
		// because the finer level can exceed it when the grid does not: 128 by 128 cells need 257
		// * 257 = 66049.
		int32 d = (last) ? nx + 1 : nx * 2 + 1;
		int32 e = (last) ? ny + 1 : ny * 2 + 1;
		if (GridVertexCount(d, e) > kMaxFluidVertexCount)
		{
			return (false);
		}

		int32 vertexCount = d * e;
		const ArrayDescriptor descriptor[5] =
		{
			{kArrayPosition, (uint32) vertexCount, 12, 3}, {kArrayNormal, (uint32) vertexCount, 12, 3}, {kArrayTangent, (uint32) vertexCount, 12, 3},
			{kArrayTexcoord, (uint32) vertexCount, 8, 2}, {kArrayTriangle, (uint32) ((d - 1) * (e - 1) * 2), 6, 3}
		};

		GeometryLevel *output = &level[k];
		if (!output->AllocateStorage(vertexCount, 5, descriptor))
		{
			return (false);
		}

		Point3D *position = output->GetArray<Point3D>(kArrayPosition);
		Vector3D *normal = output->GetArray<Vector3D>(kArrayNormal);
		Vector3D *tangent = output->GetArray<Vector3D>(kArrayTangent);
		Vector2D *texcoord = output->GetArray<Vector2D>(kArrayTexcoord);
		for (int32 j = 0; j < e; j++)
		{
			for (int32 i = 0; i < d; i++)
			{
				int32 v = j * d + i;
				// ValidField guarantees at least two vertices a side, so neither divisor is 0.
				float s = (float) i / (float) (d - 1);
				float t = (float) j / (float) (e - 1);
				position[v].Set(s * fluidSize.x, t * fluidSize.y, 0.0F);
				normal[v].Set(0.0F, 0.0F, 1.0F);
				tangent[v].Set(1.0F, 0.0F, 0.0F);
				texcoord[v].Set(s, t);
			}
		}

		WriteGridTriangles(output->GetArray<Triangle>(kArrayTriangle), d, e, 0, false);
		output->GenerateTexcoords(geometry, this);
		output->TransformTexcoords(geometry, this);
	}

	return (InstallBuiltLevels(geometry, count, level, false));
}

bool FluidGeometryObject::DetectCollision(const Point3D& p1, const Point3D& p2, float radius, const Transformable *transformable, ContactData *contact, int32 *triangleIndex) const
{
	Point3D q1 = p1;
	Point3D q2 = p2;
	if (transformable)
	{
		const Transform4D& inverse = transformable->GetInverseWorldTransform();
		q1 = inverse * p1;
		q2 = inverse * p2;
	}

	// In local space the contact comes where the path reaches z = radius. From z = 3 to z = -1
	// with radius 1, dz is -4 and t = (1 - 3) / -4 = 0.5. A path parallel to the plane would
	// divide by 0.
	float dz = q2.z - q1.z;
	if (dz == 0.0F)
	{
		return (false);
	}

	float t = (radius - q1.z) / dz;
	// The negated range also rejects a NaN parameter.
	if (!((t >= 0.0F) && (t < 1.0F)))
	{
		return (false);
	}

	float x = q1.x + t * (q2.x - q1.x);
	float y = q1.y + t * (q2.y - q1.y);
	if (!((x > 0.0F) && (x < fluidSize.x) && (y > 0.0F) && (y < fluidSize.y)))
	{
		return (false);
	}

	contact->parameter = t;
	contact->geometryWord = kNoContactTriangle;
	if (transformable)
	{
		contact->position = transformable->GetWorldTransform() * Point3D(x, y, 0.0F);

		// The local z axis carried by the transpose of the inverse: the inverse's third row.
		const Transform4D& inverse = transformable->GetInverseWorldTransform();
		contact->normal.Set(inverse(2, 0), inverse(2, 1), inverse(2, 2));
	}
	else
	{
		contact->position.Set(x, y, 0.0F);
		contact->normal.Set(0.0F, 0.0F, 1.0F);
	}

	if (triangleIndex)
	{
		*triangleIndex = 0;
	}

	return (true);
}

void FluidGeometryObject::Pack(Packer& data, uint32 packFlags) const
{
	// The base data goes first because unpacking a mask needs the subdivisions already set.
	PrimitiveGeometryObject::Pack(data, packFlags);

	data << ChunkHeader{kFluidChunkSize, 8} << fluidSize.x << fluidSize.y;
	data << ChunkHeader{kFluidChunkAmplitude, 4} << fluidAmplitude;
	if (flexibilityMask)
	{
		int32 count = maskWidth * maskHeight;
		data << ChunkHeader{kFluidChunkFlexibility, (uint32) count * 4};
		for (int32 k = 0; k < count; k++)
		{
			data << flexibilityMask[k];
		}
	}

	data << TerminatorChunk;
}

void FluidGeometryObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	PrimitiveGeometryObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &FluidGeometryObject::UnpackFluidChunk, data, unpackFlags);
}

bool FluidGeometryObject::UnpackFluidChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kFluidChunkSize:
		{
			float size[2] = {fluidSize.x, fluidSize.y};
			ReadChunkFloats(chunk, data, 2, size);
			fluidSize.Set(size[0], size[1]);
			return (true);
		}

		case kFluidChunkAmplitude:

			ReadChunkFloats(chunk, data, 1, &fluidAmplitude);
			return (true);

		case kFluidChunkFlexibility:
		{
			// Sized by the subdivisions read before it, which must name a grid the surface can have.
			int32 nx = GetXSubdivision();
			int32 ny = GetYSubdivision();
			// The 64-bit limit is tested before the 32-bit product, which is then at most 65536
			// and cannot overflow.
			if ((nx < 1) || (ny < 1) || (GridVertexCount((int64) nx + 1, (int64) ny + 1) > kMaxFluidVertexCount)
				|| (chunk->chunkSize != (uint32) ((nx + 1) * (ny + 1)) * 4))
			{
				data.Invalidate();
				return (true);
			}

			int32 count = (nx + 1) * (ny + 1);
			float *mask = new float[count];
			if (!mask)
			{
				data.Invalidate();
				return (true);
			}

			// The values land in a separate block, and the object's own mask is replaced only once
			// they have been read without error.
			data.ReadArray(count, mask);
			if (data.GetResult() != kEngineOkay)
			{
				delete[] mask;
				return (true);
			}

			// A factor above 1 would feed the waves every step until they overflow.
			for (int32 k = 0; k < count; k++)
			{
				float v = mask[k];
				mask[k] = (v > 0.0F) ? ((v < 1.0F) ? v : 1.0F) : 0.0F;
			}

			delete[] flexibilityMask;
			flexibilityMask = mask;
			maskWidth = nx + 1;
			maskHeight = ny + 1;
			return (true);
		}
	}

	return (false);
}

FluidGeometry::FluidGeometry() : PrimitiveGeometry(kPrimitiveFluid)
{
	worldCenter.Set(0.0F, 0.0F, 0.0F);
	for (Vector3D& axis : worldAxis)
	{
		axis.Set(0.0F, 0.0F, 0.0F);
	}
}

FluidGeometry::FluidGeometry(const Vector2D& size, int32 x, int32 y) : FluidGeometry()
{
	AttachPrimitiveObject(new FluidGeometryObject(size, x, y));
	SetController(new FluidController);
}

Node *FluidGeometry::Replicate(void) const
{
	return (new FluidGeometry(*this));
}

void FluidGeometry::Preprocess(void)
{
	PrimitiveGeometry::Preprocess();

	bool simd = Region::SIMDEnabled();
	SetVisibilityProc((simd) ? &FluidVisibleTo<&Region::BoxVisibleSIMD> : &FluidVisibleTo<&Region::BoxVisible>);
	SetOcclusionProc((simd) ? &FluidOccludedBy<&Region::BoxOccludedSIMD> : &FluidOccludedBy<&Region::BoxOccluded>);
	// Adds the stage that runs CalculatePostTransform1, which keeps the box read by both procs in
	// step with the transform.
	SetUpdateMask(GetUpdateMask() | kUpdatePostTransform1);
	Invalidate();
}

void FluidGeometry::CalculatePostTransform1(void)
{
	const FluidGeometryObject *object = GetFluidObject();
	Vector2D size = (object) ? object->GetFluidSize() : Vector2D(0.0F, 0.0F);
	float amplitude = (object) ? object->GetAmplitude() : 0.0F;
	const Transform4D& transform = GetWorldTransform();
	// The node's origin is a corner of the rectangle, so the centre lies half a width and half a
	// height away, while the waves reach the amplitude on both sides of the plane. An
	// untransformed 8 by 4 surface of amplitude 0.5 has axes of length 4, 2 and 0.5 around (4, 2,
	// 0). Without an object the box shrinks to the node's position.
	worldAxis[0] = transform[0] * (size.x * 0.5F);
	worldAxis[1] = transform[1] * (size.y * 0.5F);
	worldAxis[2] = transform[2] * amplitude;
	worldCenter = transform.GetTranslation() + worldAxis[0] + worldAxis[1];
}

bool FluidGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const FluidGeometryObject *object = GetFluidObject();
	if (!object)
	{
		return (false);
	}

	// In the surface's own space, the sphere through the rectangle's corners: a size of 6 by 8
	// gives centre (3, 4, 0) and radius 5.
	Vector2D half = object->GetFluidSize() * 0.5F;
	sphere->Set(Point3D(half.x, half.y, 0.0F), std::sqrt(half.x * half.x + half.y * half.y));
	return (true);
}
