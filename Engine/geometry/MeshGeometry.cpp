#include "geometry/MeshGeometry.h"

#include <cmath>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kMeshChunkBox			= 'BBOX',
		kMeshChunkFlags			= 'FLAG',
		kMeshChunkSphere		= 'SPHR'
	};

	// The radius of a scaled mesh's sphere per unit of its box's diagonal.
	constexpr float kScaledSphereFactor = 0.70710677F;
}

MeshGeometryObject::MeshGeometryObject() : BoundedGeometryObject(kGeometryMesh), boundingBox(Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F))
{
}

void MeshGeometryObject::UpdateBounds(const Geometry *node)
{
	const GeometryLevel *level = (GetGeometryLevelCount() > 0) ? GetGeometryLevel(0) : nullptr;
	const Point3D *position = (level) ? level->GetArray<Point3D>(kArrayPosition) : nullptr;
	if (!position)
	{
		SetBoundingSphere(BoundingSphere(Point3D(0.0F, 0.0F, 0.0F), 0.0F));
		boundingBox.Set(Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F));
		return;
	}

	int32 count = level->GetVertexCount();
	BoundingSphere sphere;
	sphere.Calculate(count, position);
	boundingBox.Calculate(count, position);

	// World-space vertices are bounded in the node's space, where the node reports its bounds.
	if ((node) && (GetGeometrySpace() == kGeometrySpaceWorld))
	{
		const Transform4D& inverse = node->GetInverseWorldTransform();
		sphere.center = inverse * sphere.center;
		boundingBox.min = inverse * boundingBox.min;
		boundingBox.max = inverse * boundingBox.max;
	}

	SetBoundingSphere(sphere);
}

int32 MeshGeometryObject::GetObjectSize(float *size) const
{
	size[0] = boundingBox.max.x - boundingBox.min.x;
	size[1] = boundingBox.max.y - boundingBox.min.y;
	size[2] = boundingBox.max.z - boundingBox.min.z;
	return (3);
}

void MeshGeometryObject::SetObjectSize(const float *size)
{
	float extent[3];
	GetObjectSize(extent);

	float scale[3];
	for (int32 a = 0; a < 3; a++)
	{
		scale[a] = (extent[a] > 0.0F) ? size[a] / extent[a] : 1.0F;
	}

	Vector3D s(scale[0], scale[1], scale[2]);
	int32 levelCount = GetGeometryLevelCount();
	for (int32 a = 0; a < levelCount; a++)
	{
		GetGeometryLevel(a)->ScaleGeometryLevel(s);
	}

	boundingBox.min.Set(boundingBox.min.x * s.x, boundingBox.min.y * s.y, boundingBox.min.z * s.z);
	boundingBox.max.Set(boundingBox.max.x * s.x, boundingBox.max.y * s.y, boundingBox.max.z * s.z);

	Vector3D diagonal = boundingBox.max - boundingBox.min;
	SetBoundingSphere(BoundingSphere(boundingBox.min + diagonal * 0.5F, kScaledSphereFactor * Magnitude(diagonal)));
}

void MeshGeometryObject::Pack(Packer& data, uint32 packFlags) const
{
	BoundedGeometryObject::Pack(data, packFlags);
	data << ChunkHeader{kMeshChunkBox, 24} << boundingBox.min << boundingBox.max;
	data << TerminatorChunk;
}

void MeshGeometryObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	BoundedGeometryObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &MeshGeometryObject::UnpackChunk, data, unpackFlags);
}

bool MeshGeometryObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kMeshChunkBox)
	{
		return (false);
	}

	Vector3D min, max;
	data >> min >> max;
	if (data.GetResult() != kEngineOkay)
	{
		return (true);
	}

	// The box bounds the node for every visibility test; an empty box (no vertices) is infinite the other way.
	if ((std::isnan(min.x + min.y + min.z)) || (std::isnan(max.x + max.y + max.z)))
	{
		data.Invalidate();
		return (true);
	}

	boundingBox.Set(Point3D(min.x, min.y, min.z), Point3D(max.x, max.y, max.z));
	return (true);
}

MeshGeometry::MeshGeometry() : BoundedGeometry(kGeometryMesh), meshSphere(Point3D(0.0F, 0.0F, 0.0F), 0.0F)
{
	meshFlags = 0;
}

MeshGeometry::MeshGeometry(const MeshGeometry& geometry) : BoundedGeometry(geometry), meshSphere(geometry.meshSphere)
{
	meshFlags = geometry.meshFlags;
}

Node *MeshGeometry::Replicate(void) const
{
	return (new MeshGeometry(*this));
}

void MeshGeometry::Pack(Packer& data, uint32 packFlags) const
{
	BoundedGeometry::Pack(data, packFlags);

	if (meshFlags != 0)
	{
		data << ChunkHeader{kMeshChunkFlags, 4} << meshFlags;
		if (meshFlags & kMeshOwnBoundingSphere)
		{
			data << ChunkHeader{kMeshChunkSphere, 16} << meshSphere.center << meshSphere.radius;
		}
	}

	data << TerminatorChunk;
}

void MeshGeometry::Unpack(Unpacker& data, uint32 unpackFlags)
{
	BoundedGeometry::Unpack(data, unpackFlags);
	UnpackChunkList(this, &MeshGeometry::UnpackChunk, data, unpackFlags);
}

bool MeshGeometry::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kMeshChunkFlags:

			data >> meshFlags;
			return (true);

		case kMeshChunkSphere:

			BoundedGeometryObject::ReadBoundingSphere(data, &meshSphere);
			return (true);
	}

	return (false);
}

bool MeshGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	if (meshFlags & kMeshOwnBoundingSphere)
	{
		*sphere = meshSphere;
		return (true);
	}

	return (BoundedGeometry::CalculateBoundingSphere(sphere));
}

void MeshGeometry::Preprocess(void)
{
	BoundedGeometry::Preprocess();

	// The box covers the mesh alone: with subnodes the sphere of the whole subtree has to be tested.
	const GeometryObject *object = GetGeometryObject();
	if ((!(meshFlags & kMeshOwnBoundingSphere)) && (!GetFirstSubnode()) && (object) && (object->GetGeometryType() == kGeometryMesh))
	{
		InstallBoxTests(static_cast<const MeshGeometryObject *>(object)->GetBoundingBox());
	}
}
