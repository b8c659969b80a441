#include "geometry/TerrainGeometry.h"
#include "geometry/TerrainMesh.h"
#include "world/Region.h"

using namespace Kz;

namespace
{
	enum : uint32
	{
		kTerrainChunkBlock			= 'BLCK',
		kTerrainChunkCoord			= 'GCRD',
		kTerrainChunkLevel			= 'LEVL',
		kTerrainChunkTexcoord		= 'TEXP',
		kTerrainChunkBox			= 'BBOX'
	};

	// Shadow maps and stencil shadows; the coarse levels are only seen.
	constexpr uint32 kTerrainGeometryFlags = kGeometryShadowMapCaster | kGeometryStencilShadowInhibit;

	template <bool (Region::*visible)(const Point3D&, const Vector3D *) const> bool TerrainVisibleTo(const Node *node, const Region *region)
	{
		const TerrainGeometry *terrain = static_cast<const TerrainGeometry *>(node);
		return ((region->*visible)(terrain->GetWorldCenter(), terrain->GetWorldAxes()));
	}

	template <bool (Region::*occluded)(const Point3D&, const Vector3D *) const> bool TerrainOccludedBy(const Node *node, const Region *occluder)
	{
		const TerrainGeometry *terrain = static_cast<const TerrainGeometry *>(node);
		for (; occluder; occluder = occluder->Next())
		{
			if ((occluder->*occluded)(terrain->GetWorldCenter(), terrain->GetWorldAxes()))
			{
				return (true);
			}
		}

		return (false);
	}
}

TerrainGeometryObject::TerrainGeometryObject() : BoundedGeometryObject(kGeometryTerrain)
{
	geometryCoord = Coordinates(0, 0, 0);
	terrainLevel = 0;
	texcoordParameter.Set(1.0F, 1.0F, 0.0F, 0.0F);
	boundingBox.Set(Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F));

	staticSurfaceData.textureAlignment[0] = TextureAlignment{kTextureAlignObjectPlane, Vector4D(1.0F, 0.0F, 0.0F, 0.0F)};
	staticSurfaceData.textureAlignment[1] = TextureAlignment{kTextureAlignObjectPlane, Vector4D(0.0F, 1.0F, 0.0F, 0.0F)};
	SetStaticSurfaceData(1, &staticSurfaceData, true);
}

TerrainGeometryObject::TerrainGeometryObject(const Coordinates& coord, Block *block, int32 level) : TerrainGeometryObject()
{
	blockLink.SetTarget(block);
	geometryCoord = coord;
	terrainLevel = level;
	SetGeometryFlags(kTerrainGeometryFlags);
	if (level != 0)
	{
		SetCollisionExclusionMask(kCollisionExcludeAll);
	}
}

TerrainGeometryObject::~TerrainGeometryObject()
{
}

bool TerrainGeometryObject::Build(TerrainBuildInfo *info)
{
	const Block *block = GetBlock();
	if ((!block) || (!block->GetObject()))
	{
		return (false);
	}

	GeometryLevel mesh;
	if (!TerrainMesh::Build(block, geometryCoord, terrainLevel, &mesh, info))
	{
		return (false);
	}

	// The full-resolution level is the one that collides and casts stencil shadows, so it gets planes and edges.
	if (terrainLevel == 0)
	{
		GeometryLevel planar;
		if ((!planar.BuildPlaneArray(&mesh)) || (!mesh.BuildEdgeArray(&planar)))
		{
			return (false);
		}
	}

	if (!SetGeometryLevelCount(1))
	{
		return (false);
	}

	GeometryLevel *level = GetGeometryLevel(0);
	if (!level->CopyGeometryLevel(&mesh))
	{
		return (false);
	}

	const Point3D *position = level->GetArray<Point3D>(kArrayPosition);
	int32 vertexCount = level->GetVertexCount();
	BoundingSphere sphere(Point3D(0.0F, 0.0F, 0.0F), 0.0F);
	if ((position) && (vertexCount > 0))
	{
		sphere.Calculate(vertexCount, position);
		boundingBox.Calculate(vertexCount, position);
	}
	else
	{
		boundingBox.Set(Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F));
	}

	SetBoundingSphere(sphere);

	// Texture s and t span the whole block once.
	const Coordinates& size = block->GetBlockSize();
	float scale = block->GetObject()->GetVoxelScale();
	texcoordParameter.Set(1.0F / ((float) (kVoxelCellSize * size.x) * scale), 1.0F / ((float) (kVoxelCellSize * size.y) * scale), 0.0F, 0.0F);
	if (terrainLevel == 0)
	{
		staticSurfaceData.textureAlignment[0].alignPlane.Set(texcoordParameter.x, 0.0F, 0.0F, 0.0F);
		staticSurfaceData.textureAlignment[1].alignPlane.Set(0.0F, texcoordParameter.y, 0.0F, 0.0F);
	}

	return (BuildCollisionData());
}

void TerrainGeometryObject::Pack(Packer& data, uint32 packFlags) const
{
	BoundedGeometryObject::Pack(data, packFlags);

	// A block that is not part of the pack has no index to name it by.
	const Block *block = GetBlock();
	if ((block) && (block->GetNodeIndex() >= 0))
	{
		data << ChunkHeader{kTerrainChunkBlock, 4} << block->GetNodeIndex();
	}

	data << ChunkHeader{kTerrainChunkCoord, 12} << geometryCoord.x << geometryCoord.y << geometryCoord.z;
	data << ChunkHeader{kTerrainChunkLevel, 4} << terrainLevel;
	data << ChunkHeader{kTerrainChunkTexcoord, 16} << texcoordParameter.x << texcoordParameter.y << texcoordParameter.z << texcoordParameter.w;
	PackBox(data, kTerrainChunkBox, boundingBox);
	data << TerminatorChunk;
}

void TerrainGeometryObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	BoundedGeometryObject::Unpack(data, unpackFlags);
	if (data.GetResult() == kEngineOkay)
	{
		UnpackChunkList(this, &TerrainGeometryObject::UnpackChunk, data, unpackFlags);
	}
}

bool TerrainGeometryObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kTerrainChunkBlock:
		{
			int32 index = -1;
			data >> index;
			if (data.GetResult() == kEngineOkay)
			{
				data.AddNodeLink(index, &LinkBlock, this);
			}

			return (true);
		}

		case kTerrainChunkCoord:
		{
			Coordinates coord;
			data >> coord.x >> coord.y >> coord.z;
			if (data.GetResult() == kEngineOkay)
			{
				int32 mask = (1 << terrainLevel) - 1;
				if ((coord.x < 0) || (coord.y < 0) || (coord.z < 0) || ((coord.x | coord.y | coord.z) & mask))
				{
					data.Invalidate();
				}
				else
				{
					geometryCoord = coord;
				}
			}

			return (true);
		}

		case kTerrainChunkLevel:
		{
			int32 level = 0;
			data >> level;
			if (data.GetResult() == kEngineOkay)
			{
				int32 mask = (1 << ((level >= 0) && (level <= kMaxTerrainLevel) ? level : 0)) - 1;
				if ((level < 0) || (level > kMaxTerrainLevel) || ((geometryCoord.x | geometryCoord.y | geometryCoord.z) & mask))
				{
					data.Invalidate();
				}
				else
				{
					terrainLevel = level;
				}
			}

			return (true);
		}

		case kTerrainChunkTexcoord:
		{
			Vector4D v;
			data >> v.x >> v.y >> v.z >> v.w;
			if (data.GetResult() == kEngineOkay)
			{
				texcoordParameter = v;
			}

			return (true);
		}

		case kTerrainChunkBox:

			UnpackBox(data, &boundingBox);
			return (true);
	}

	return (false);
}

void TerrainGeometryObject::LinkBlock(Node *node, void *cookie)
{
	if ((node) && (node->GetNodeType() == kNodeBlock))
	{
		static_cast<TerrainGeometryObject *>(cookie)->SetBlock(static_cast<Block *>(node));
	}
}

TerrainGeometry::TerrainGeometry() : Geometry(kGeometryTerrain)
{
	worldCenter.Set(0.0F, 0.0F, 0.0F);
}

TerrainGeometry::TerrainGeometry(Block *block, const Coordinates& coord, int32 level) : Geometry(kGeometryTerrain)
{
	worldCenter.Set(0.0F, 0.0F, 0.0F);
	TerrainGeometryObject *object = new TerrainGeometryObject(coord, block, level);
	SetObject(object);
	object->Release();
}

TerrainGeometry::TerrainGeometry(const TerrainGeometry& terrainGeometry) : Geometry(terrainGeometry)
{
	worldCenter = terrainGeometry.worldCenter;
}

TerrainGeometry::~TerrainGeometry()
{
}

Node *TerrainGeometry::Replicate(void) const
{
	return (new TerrainGeometry(*this));
}

void TerrainGeometry::Preprocess(void)
{
	Geometry::Preprocess();

	bool simd = Region::SIMDEnabled();
	SetVisibilityProc((simd) ? &TerrainVisibleTo<&Region::BoxVisibleSIMD> : &TerrainVisibleTo<&Region::BoxVisible>);
	SetOcclusionProc((simd) ? &TerrainOccludedBy<&Region::BoxOccludedSIMD> : &TerrainOccludedBy<&Region::BoxOccluded>);
	SetUpdateMask(GetUpdateMask() | kUpdatePostTransform1);
	Invalidate();
}

void TerrainGeometry::CalculatePostTransform1(void)
{
	const TerrainGeometryObject *object = GetObject();
	const Transform4D& transform = GetWorldTransform();
	if (!object)
	{
		worldCenter = transform.GetTranslation();
		worldAxis[0].Set(0.0F, 0.0F, 0.0F);
		worldAxis[1].Set(0.0F, 0.0F, 0.0F);
		worldAxis[2].Set(0.0F, 0.0F, 0.0F);
		return;
	}

	const AlignedBox& box = object->GetBoundingBox();
	Vector3D half = (box.max - box.min) * 0.5F;
	worldCenter = transform * (box.min + half);
	worldAxis[0] = transform[0] * half.x;
	worldAxis[1] = transform[1] * half.y;
	worldAxis[2] = transform[2] * half.z;
}

bool TerrainGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const TerrainGeometryObject *object = GetObject();
	if (!object)
	{
		return (false);
	}

	*sphere = *object->GetBoundingSphere();
	return (true);
}
