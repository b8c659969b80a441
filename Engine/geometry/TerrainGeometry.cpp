/*
 * Turns one piece of a voxel block into renderable geometry at a given level of detail, and saves
 * and restores that piece. The geometry object holds the block link, the coordinates, the level,
 * the texture scale and the bounds, while the node creates the object and hands its texture scale
 * and box to the renderer. Construction makes no mesh: Build has to run on an object that has its
 * block. Packed data restores the same state chunk by chunk, with the block attached through a
 * node link. Coordinates must be non-negative multiples of two to the power of the level.
 */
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
}

TerrainGeometryObject::TerrainGeometryObject() : BoundedGeometryObject(kGeometryTerrain)
{
	geometryCoord = Coordinates(0, 0, 0);
	terrainLevel = 0;
	texcoordParameter = {1.0F, 1.0F, 0.0F, 0.0F};
	boundingBox.Set(Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F));

	// Until Build scales them, these planes give s = x and t = y in object space.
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
	// Only level 0 takes part in collision; a coarser piece is excluded from every kind.
	if (level != 0)
	{
		SetCollisionExclusionMask(kCollisionExcludeAll);
	}
}

TerrainGeometryObject::~TerrainGeometryObject()
{
}

// The mesh is made in a local level first, so a failure up to the edge array leaves the object's
// own level and bounds as they were.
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
		// The arrays are built in two hops: planar receives the mesh with planes, then mesh is
		// rebuilt from planar with edges, so the result ends up back in mesh for the copy below.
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

	// Bounds come from the stored copy. A piece without vertices gets a zero sphere and a zero box
	// at the origin instead of keeping bounds from an earlier build.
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
	// For example, 128 voxels along x at a scale of 0.5 make a block 64 units wide, so x becomes
	// 1/64 and a position of 64 maps to s = 1.
	texcoordParameter = {1.0F / ((float) (kVoxelCellSize * size.x) * scale), 1.0F / ((float) (kVoxelCellSize * size.y) * scale), 0.0F, 0.0F};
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

	// The coordinates go out before the level, so on reading they are first checked against the
	// level the object already has; the level chunk checks them again.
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
				// Only an index is stored, so the block is set later, when LinkBlock is called
				// with this object as its cookie.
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
				// The low bits must be clear: at level 2 the mask is 3, so (4, 8, 0) passes, while
				// (4, 6, 0) combines to 6, leaves 2 under the mask and invalidates the data.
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
				// An out-of-range level is replaced by 0 for the shift alone, which keeps the
				// shift count valid; the test below still rejects it. Checking the coordinates
				// here as well makes the rule hold whichever chunk comes first.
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
			ConstVector4D v;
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
	// A null node or one of another type is ignored, which also keeps the cast to Block valid.
	if ((node) && (node->GetNodeType() == kNodeBlock))
	{
		static_cast<TerrainGeometryObject *>(cookie)->SetBlock(static_cast<Block *>(node));
	}
}

TerrainGeometry::TerrainGeometry() : BoundedGeometry(kGeometryTerrain)
{
}

TerrainGeometry::TerrainGeometry(Block *block, const Coordinates& coord, int32 level) : BoundedGeometry(kGeometryTerrain)
{
	TerrainGeometryObject *object = new TerrainGeometryObject(coord, block, level);
	SetObject(object);
	// Gives up the reference held since creation, leaving the object to the node.
	object->Release();

	const Vector4D zero(0.0F, 0.0F, 0.0F, 0.0F);
	const Vector4D parameter[kMaxShaderParameterCount] = {zero, zero, zero, zero, zero, zero};
	SetShaderParameters(kMaxShaderParameterCount, parameter);
}

TerrainGeometry::TerrainGeometry(const TerrainGeometry& terrainGeometry) : BoundedGeometry(terrainGeometry)
{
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
	BoundedGeometry::Preprocess();
	// Adds to the flags already set, so those from the base class survive.
	SetRenderableFlags(GetRenderableFlags() | kRenderableShadowOffset | kRenderableGeneratedTexcoords | kRenderableGenerateTangent);
	SetShadowOffset(kTerrainShadowOffset);

	const TerrainGeometryObject *object = GetObject();
	// A node made by the default constructor may have no object yet. The box is passed by address
	// from inside the object, not as a local copy.
	if (object)
	{
		SetTexcoordParameterTable(object->GetTexcoordParameterTable());
		InstallBoxTests(&object->GetBoundingBox());
	}
}
