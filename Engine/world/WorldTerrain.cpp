#include "world/World.h"
#include "geometry/TerrainGeometry.h"
#include "world/Camera.h"

using namespace Kz;

namespace
{
	// A coarse patch is taken when its distance over the focal length exceeds this many half sizes.
	constexpr float kTerrainPatchDistanceFactor = 4.0F;

	bool WalkedBlockNode(const Node *node, const Region *region)
	{
		return ((!(node->GetNodeFlags() & (Node::kNodeDisabled | Node::kNodeRenderExclude | Node::kNodeSectorHidden))) && (node->GetNodeType() != kNodeZone) && (node->Visible(region)));
	}

	struct TerrainWalk
	{
		const Region			*region;
		const Region			*occluder;
		float					voxelScale;
		Point3D					cameraPosition;
		float					focalLength;
		TerrainCollector		*collector;

		void Walk(Node *node) const
		{
			for (Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
			{
				if ((WalkedBlockNode(subnode, region)) && (Visit(subnode)))
				{
					Walk(subnode);
				}
			}
		}

		// Hands the node on; true when the walk goes on below it.
		bool Visit(Node *node) const
		{
			if (node->GetNodeType() != kNodeGeometry)
			{
				return (true);
			}

			Geometry *geometry = static_cast<Geometry *>(node);
			if (geometry->GetGeometryType() != kGeometryTerrain)
			{
				collector->CollectBlockGeometry(geometry);
				return (true);
			}

			// The finer patches lie inside a hidden one.
			TerrainGeometry *patch = static_cast<TerrainGeometry *>(geometry);
			const GeometryObject *object = patch->GetGeometryObject();
			if ((!object) || (object->GetGeometryType() != kGeometryTerrain) || ((occluder) && (patch->Occluded(occluder))))
			{
				return (false);
			}

			if (!World::TerrainPatchTaken(patch, voxelScale, cameraPosition, focalLength))
			{
				return (true);
			}

			collector->CollectTerrainPatch(patch);
			return (patch->GetObject()->GetTerrainLevel() == 0);
		}
	};
}

bool World::TerrainPatchTaken(const TerrainGeometry *patch, float voxelScale, const Point3D& cameraPosition, float focalLength)
{
	// A patch without a terrain object of its own has no finer patches to stand for.
	const GeometryObject *geometryObject = patch->GetGeometryObject();
	if ((!geometryObject) || (geometryObject->GetGeometryType() != kGeometryTerrain))
	{
		return (true);
	}

	const TerrainGeometryObject *object = patch->GetObject();
	int32 level = object->GetTerrainLevel();
	if (level <= 0)
	{
		return (true);
	}

	// The centre of the region the patch covers, in world space: its first cell's corner plus half its size
	// on each axis. The patch's vertices are in the block's space, with the cells' offsets in them.
	float halfSize = (float) ((kVoxelCellSize / 2) << level) * voxelScale;
	const Coordinates& coord = object->GetGeometryCoord();
	float cellSize = (float) kVoxelCellSize * voxelScale;
	Point3D center((float) coord.x * cellSize + halfSize, (float) coord.y * cellSize + halfSize, (float) coord.z * cellSize + halfSize);
	float distance = Magnitude(patch->GetWorldTransform() * center - cameraPosition);
	return (distance > kTerrainPatchDistanceFactor * halfSize * focalLength);
}

void World::CollectTerrainPatches(Block *block, const Region *region, const Region *occluder, const FrustumCamera *camera, TerrainCollector *collector)
{
	const BlockObject *blockObject = block->GetObject();
	const FrustumCameraObject *cameraObject = camera->GetFrustumObject();
	if ((!blockObject) || (!cameraObject))
	{
		return;
	}

	TerrainWalk walk = {region, occluder, blockObject->GetVoxelScale(), camera->GetWorldPosition(), cameraObject->GetFocalLength(), collector};
	walk.Walk(block);
}

// The main view files a taken patch as opaque geometry that its region's lights reach.
struct World::ViewTerrainCollector final : public TerrainCollector
{
	World			*world;
	CameraRegion	*region;

	ViewTerrainCollector(World *w, CameraRegion *r) : world(w), region(r)
	{
	}

	void CollectTerrainPatch(TerrainGeometry *patch) override
	{
		// A zone seen through two portals is walked twice; a patch is filed once per view.
		Renderable *renderable = patch;
		if (renderable->GetOwningList())
		{
			return;
		}

		world->worldCounter[kWorldCounterGeometry]++;
		world->DecideFogless(patch, patch);
		region->AddShadowCaster(patch);
		world->ambientRenderList.Append(renderable);
	}

	void CollectBlockGeometry(Geometry *geometry) override
	{
		world->CollectGeometry(geometry, region);
	}
};

void World::CollectBlock(Block *block, CameraRegion *region, const Region *occluder, const FrustumCamera *camera)
{
	ViewTerrainCollector collector(this, region);
	CollectTerrainPatches(block, region, occluder, camera, &collector);
}

// The shadow map takes the patches the main camera's view takes, so that the map's terrain is the terrain drawn.
struct World::ShadowMapTerrainCollector final : public TerrainCollector
{
	World						*world;
	const FrustumCamera			*camera;
	BorrowedList<Renderable>	*list;

	ShadowMapTerrainCollector(World *w, const FrustumCamera *c, BorrowedList<Renderable> *l) : world(w), camera(c), list(l)
	{
	}

	void CollectTerrainPatch(TerrainGeometry *patch) override
	{
		// A zone seen through two portals of the map's view is walked twice; a patch is drawn once.
		Renderable *renderable = patch;
		if (renderable->GetOwningList())
		{
			return;
		}

		world->worldCounter[kWorldCounterShadowCaster]++;
		list->Append(renderable);
	}

	void CollectBlockGeometry(Geometry *geometry) override
	{
		world->CollectShadowMapGeometry(geometry, camera, list);
	}
};

void World::CollectShadowMapBlock(Block *block, const CameraRegion *region, const FrustumCamera *camera, BorrowedList<Renderable> *list)
{
	ShadowMapTerrainCollector collector(this, camera, list);
	CollectTerrainPatches(block, region, nullptr, camera, &collector);
}
