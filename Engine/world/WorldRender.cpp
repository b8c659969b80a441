/*
 * Renders a world through its camera. Render builds a tree of camera regions, one for each way a
 * zone is seen through portals, starting at the zone that holds the camera. RenderCamera first
 * renders the portal views found on the way by calling itself, then collects what the regions show
 * into the world's draw lists and draws the ambient, light and late passes in that order. The
 * lists and the view flags belong to the world and serve nested views in turn, so a nested view
 * must be finished before the outer one starts collecting, and must put back what it changed.
 * BeginRendering comes before Render in a frame and EndRendering after it, which advances the
 * world time.
 */
#include "world/World.h"
#include "effects/Effect.h"
#include "core/Clipping.h"
#include "geometry/VoxelBlock.h"
#include "core/TimeMgr.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Texture.h"
#include "world/Camera.h"
#include "world/Portal.h"
#include "world/Skybox.h"
#include "world/Space.h"

#include <algorithm>
#include <cmath>

using namespace Kz;

// What one camera's view keeps while it renders: views nest (a portal's view renders inside the view that saw
// the portal), so none of this lives in the world itself.
struct World::WorldView
{
	FrustumCamera		*camera;
	// Holds kViewSkybox and kViewFogOutside. The fog bit is set while the regions are built and
	// masked zone by zone in CollectZone.
	uint32				renderState;

	// The regions that occluders and fog hide from the view; owned.
	RegionList			occlusionList;

	// The remote and camera portals seen, each once, rendered after the view's regions are built.
	Map<PortalData>		remotePortalMap;
	Map<PortalData>		cameraPortalMap;

	// The fog space the view found; the search stops behind a portal that keeps fog out.
	FogSpace			*foundFog;
	bool				fogSearch;
};

namespace
{
	// The world time wraps after two minutes, so that the time the shaders see stays precise.
	constexpr float kWorldTimePeriod = 120000.0F;

	// Closer than this to a portal's plane, the camera sees through the portal only from inside its polygon.
	constexpr float kPortalPlaneDistance = 0.2F;

	// Portal views nest this deep at most.
	constexpr int32 kMaxPortalDepth = 2;

	// Clipping a polygon by the region adds at most one vertex per plane, and the clip stops at this many.
	constexpr int32 kPortalBufferSize = CameraRegion::kMaxPortalPlaneVertexCount + 2;

	// A camera portal's image is at least this many pixels on each side.
	constexpr int32 kMinPortalImageSize = 32;

	// Both are shared by all worlds and null until CreateDebugRenderables runs, so code that draws
	// with them has to test for null.
	DebugRenderable *octreeRenderable = nullptr;
	DebugRenderable *lightRegionRenderable = nullptr;

	// Fills the debug renderable with triangles of one octree and its subtrees in world space, drawing it
	// whenever it is full and once more for what is left.
	struct OctreeBatch
	{
		DebugRenderable				*renderable;
		const Transform4D			*transform;
		const CollisionLevel		*level;
		// Triangles waiting in the vertex storage, not vertices. AddNode flushes on reaching
		// kMaxTriangleCount, so there is room for one more whenever a triangle is added.
		int32						count;

		// Draws the waiting triangles and empties the storage. Without a graphics manager they are
		// dropped, but the count still returns to zero, so that AddNode cannot run past the
		// storage.
		void Flush(void)
		{
			if (count == 0)
			{
				return;
			}

			renderable->SetVertexCount(count * 3);
			renderable->GetFirstRenderSegment()->SetPrimitiveRange(0, count * 3);
			if (TheGraphicsMgr)
			{
				// The list borrows the renderable for this one draw. It is taken out again so that
				// the next flush can put it in a list of its own.
				BorrowedList<Renderable> list;
				list.Append(renderable);
				TheGraphicsMgr->DrawRenderList(&list);
				list.RemoveAll();
			}

			count = 0;
		}

		// Adds the node's own triangles, then those of its children. The root is passed with depth
		// 1, so nodes at kMaxTreeDepth still add their triangles but their children are not
		// visited.
		void AddNode(const CollisionTreeNode *node, int32 depth)
		{
			const uint16 *element = node->GetElementArray();
			for (uint32 a = 0; a < node->elementCount; a++)
			{
				// The elements index the triangles of the level that was read; an index outside it
				// is skipped before GetTriangle sees it.
				if (element[a] >= level->triangleCount)
				{
					continue;
				}

				Point3D corner[3];
				level->GetTriangle(element[a], corner);
				// Three vertices per triangle: with 5 triangles waiting, the next one fills
				// vertices 15 to 17.
				Point3D *vertex = renderable->GetVertexStorage() + count * 3;
				for (int32 k = 0; k < 3; k++)
				{
					vertex[k] = *transform * corner[k];
				}

				if (++count == DebugRenderable::kMaxTriangleCount)
				{
					Flush();
				}
			}

			// Checked trees are never deeper than this; the bound keeps a damaged one from running away.
			if (depth < CollisionTreeStorage::kMaxTreeDepth)
			{
				for (int32 octant = 0; octant < 8; octant++)
				{
					const CollisionTreeNode *child = node->GetChild(octant);
					if (child)
					{
						AddNode(child, depth + 1);
					}
				}
			}
		}
	};

	// Decides what the view collects. Since CollectNode asks this before it descends, one of these
	// flags on a node also keeps out everything below it.
	bool Collectable(const Node *node)
	{
		return (!(node->GetNodeFlags() & (Node::kNodeDisabled | Node::kNodeRenderExclude | Node::kNodeSectorHidden)));
	}

	// The weaker test, for portals, fog spaces, effects and the debug drawing: render exclusion
	// and sector hiding do not count here.
	bool Enabled(const Node *node)
	{
		return (!(node->GetNodeFlags() & Node::kNodeDisabled));
	}

	// A camera without an object gives null, which RenderRemotePortal tests for.
	const FrustumCameraObject *GetFrustumObject(const FrustumCamera *camera)
	{
		return (static_cast<const FrustumCameraObject *>(camera->GetObject()));
	}

	// The clear settings of the world's cameras.
	void SetClearSettings(CameraObject *object, const ColorRGBA *clearColor)
	{
		// Without a colour the colour buffer keeps what it held; depth and stencil are cleared
		// either way, since each view starts its own depth test.
		if (clearColor)
		{
			object->SetClearFlags(kClearColorBuffer | kClearDepthBuffer | kClearStencilBuffer);
			object->SetClearColor(*clearColor);
		}
		else
		{
			object->SetClearFlags(kClearDepthBuffer | kClearStencilBuffer);
		}
	}
}

// Copies the polygon, because ProcessPortal passes a buffer on its stack that is gone by the time
// the portal views render. Vertices past kMaxPortalPlaneVertexCount are dropped.
PortalData::PortalData(Portal *portal, Zone *zone, int32 count, const Point3D *vertex)
{
	portalNode = portal;
	portalZone = zone;
	vertexCount = (count < CameraRegion::kMaxPortalPlaneVertexCount) ? count : CameraRegion::kMaxPortalPlaneVertexCount;
	for (int32 a = 0; a < vertexCount; a++)
	{
		portalVertex[a] = vertex[a];
	}
}

// Sets up a position array of independent triangles whose contents are filled in later, and an
// index array that never changes: the indices depend only on a triangle's place in the storage.
DebugRenderable::DebugRenderable(RenderType type, const ColorRGBA& color) : Renderable(type, kRenderStateDepthTest), diffuseAttribute(color)
{
	attributeList.Append(&diffuseAttribute);
	GetFirstRenderSegment()->SetAttributeList(&attributeList);
	SetVertexArray(kArrayPosition, vertex, 3);

	// The edges of each triangle, as pairs of vertex indices.
	for (int32 t = 0; t < kMaxTriangleCount; t++)
	{
		// Triangle 2 starts at vertex 6 and gets the edges 6-7, 7-8 and 8-6. The indices have 16
		// bits, so kMaxTriangleCount * 3 must not exceed 65536.
		uint16 base = (uint16) (t * 3);
		const uint16 edge[6] = {base, (uint16) (base + 1), (uint16) (base + 1), (uint16) (base + 2), (uint16) (base + 2), base};
		for (int32 k = 0; k < 6; k++)
		{
			lineIndex[t * 6 + k] = edge[k];
		}
	}

	SetIndexArray(lineIndex);
}

DebugRenderable::~DebugRenderable()
{
	// The attribute is a member.
	attributeList.RemoveAll();
}

// The two are made and deleted together, so testing one is enough, and a second call keeps the
// existing pair.
void World::CreateDebugRenderables(void)
{
	if (!octreeRenderable)
	{
		octreeRenderable = new DebugRenderable(kRenderIndexedLines, ColorRGBA(1.0F, 0.5F, 0.0F, 1.0F));
		lightRegionRenderable = new DebugRenderable(kRenderLineLoop, ColorRGBA(0.0F, 1.0F, 0.0F, 1.0F));
	}
}

// The pointers go back to null so that a repeated call does nothing and CreateDebugRenderables can
// make new ones.
void World::DeleteDebugRenderables(void)
{
	delete octreeRenderable;
	delete lightRegionRenderable;
	octreeRenderable = nullptr;
	lightRegionRenderable = nullptr;
}

// Null before CreateDebugRenderables and after DeleteDebugRenderables, as is the light region's
// renderable.
DebugRenderable *World::GetOctreeRenderable(void)
{
	return (octreeRenderable);
}

DebugRenderable *World::GetLightRegionRenderable(void)
{
	return (lightRegionRenderable);
}

// Scale and offset only. Entries 1 and 2 keep whatever an earlier matrix left there; with the flag
// cleared, BeginRendering does not pass them on.
void World::SetFinalColorTransform(const ColorRGBA& scale, const ColorRGBA& offset)
{
	finalColorTransform[0] = scale;
	finalColorTransform[3] = offset;
	worldFlags &= ~kWorldFinalColorMatrix;
}

// The full matrix form: the flag makes BeginRendering hand over all four entries.
void World::SetFinalColorTransform(const ColorRGBA& red, const ColorRGBA& green, const ColorRGBA& blue, const ColorRGBA& offset)
{
	finalColorTransform[0] = red;
	finalColorTransform[1] = green;
	finalColorTransform[2] = blue;
	finalColorTransform[3] = offset;
	worldFlags |= kWorldFinalColorMatrix;
}

// Prepares the state that the frame's views share. The listener is only marked here, because its
// update needs the camera's zone, which Render looks up.
void World::BeginRendering(void)
{
	if (!(worldFlags & kWorldListenerInhibit))
	{
		listenerUpdatePending = 1;
	}

	shadowMapLight = nullptr;

	GraphicsMgr *graphics = TheGraphicsMgr;
	if (graphics)
	{
		if (worldFlags & kWorldFinalColorMatrix)
		{
			graphics->SetFinalColorTransform(finalColorTransform[0], finalColorTransform[1], finalColorTransform[2], finalColorTransform[3]);
		}
		else
		{
			graphics->SetFinalColorTransform(finalColorTransform[0], finalColorTransform[3]);
		}

		// The time passed is the one before this frame's step, since EndRendering adds the step
		// only after the views are drawn.
		graphics->SetVertexTime(worldTime, (TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F);
	}
}

void World::EndRendering(void)
{
	if (TheGraphicsMgr)
	{
		TheGraphicsMgr->SetRenderTarget(kRenderTargetNone);
	}

	float frameTime = (TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F;
	// In milliseconds: 119990 plus a step of 16 gives 120006, which wraps to 6. The remainder is
	// kept, so the wrap loses no time.
	worldTime = std::fmod(worldTime + frameTime, kWorldTimePeriod);
	// A request to show shadow regions lasts for one frame.
	debugFlags &= ~kWorldDebugShadowRegions;
}

// Renders the main view. Without a camera, its object, a root zone or a zone at the camera's
// position, nothing is drawn.
void World::Render(void)
{
	// A camera that data paired with an object of another kind has no projection to render with.
	FrustumCamera *camera = GetCamera();
	if ((!camera) || (!camera->GetObject()) || (!rootNode))
	{
		return;
	}

	Zone *zone = FindZone(camera->GetWorldPosition(), true);
	if (!zone)
	{
		return;
	}

	// Taking the flag down limits the update to once per BeginRendering, even if Render runs
	// again. The flag stays up when no zone was found above, so the update is then only put off.
	if (listenerUpdatePending)
	{
		listenerUpdatePending = 0;
		UpdateListener(zone);
	}

	CameraRegion *region = new CameraRegion(camera, zone);
	if (!region)
	{
		return;
	}

	camera->BuildRegion(region);

	// The starting values for the main view. Portal views change them around their own
	// RenderCamera call and restore them, so they must be set before the first one.
	frameRenderFlags = extraRenderFlags | kRenderMainView;
	remotePortalDepth = 0;
	cameraPortalDepth = 0;
	currentRemoteType = 0;
	detailLevelBias = 0.0F;

	RenderCamera(camera, region, nullptr);
	delete region;
}

// Renders one view, main or nested. The portal is given only for a remote portal's view, where it
// selects the render target and may suppress the sky; the main view and camera portals pass null.
// The caller keeps ownership of the region.
void World::RenderCamera(FrustumCamera *camera, CameraRegion *cameraRegion, Portal *portal)
{
	WorldView view;
	view.camera = camera;
	view.renderState = 0;
	view.foundFog = nullptr;
	view.fogSearch = true;

	// Views form a stack through this pointer. It must be put back before returning, since it
	// points at a local of this call.
	WorldView *previousView = currentView;
	currentView = &view;

	// Nested views render between building the regions and collecting. Each one sets the render
	// target and camera and empties the shared draw lists, so running them any later would destroy
	// this view's setup and whatever it had collected.
	BuildCameraRegions(cameraRegion);
	RenderPortalViews();

	const PortalObject *portalObject = (portal) ? portal->GetObject() : nullptr;
	GraphicsMgr *graphics = TheGraphicsMgr;
	if (graphics)
	{
		int32 target = kRenderTargetPrimary;
		if ((portalObject) && (portal->GetPortalType() == kPortalRemote))
		{
			uint32 remoteType = static_cast<const RemotePortalObject *>(portalObject)->GetRemoteType();
			// Reflection and refraction have targets of their own; a remote portal of another type
			// draws into the primary target, as the main view does.
			target = (remoteType == kRemoteReflection) ? kRenderTargetReflection : ((remoteType == kRemoteRefraction) ? kRenderTargetRefraction : kRenderTargetPrimary);
		}

		graphics->SetRenderTarget(target);
		graphics->SetCamera(camera->GetObject(), &camera->GetWorldTransform(), ~0U, true);
	}

	if ((skyboxNode) && ((!portalObject) || (!(portalObject->GetPortalFlags() & kPortalSkyboxInhibit))))
	{
		skyboxNode->BeginFrame(camera);
		view.renderState |= kViewSkybox;
	}

	if ((view.foundFog) && (graphics))
	{
		graphics->SetFogSpace(static_cast<const FogSpaceObject *>(view.foundFog->GetObject()), &view.foundFog->GetWorldTransform());
	}

	// The whole region tree is collected before filing, because FileNearFirst sorts by distance
	// across all zones and not within each one.
	CollectZone(cameraRegion);
	FileNearFirst();

	bool skyDrawn = false;
	if (view.renderState & kViewSkybox)
	{
		skyDrawn = skyboxNode->CollectFaces(&ambientRenderList);
	}

	// Jobs that prepare the collected geometry must be done before it is drawn.
	FinishWorldJobs();

	if (graphics)
	{
		graphics->DrawRenderList(&ambientRenderList);
		graphics->DrawRenderList(&renderList[kRenderListEffect]);

		// The renderer can draw the ambient pass while the light passes are being prepared.
		graphics->SubmitCommands();
	}

	// The sky and a clear colour leave pixels that no moving thing covers.
	RenderVelocity(camera, (skyDrawn) || ((worldFlags & kWorldClearColor) != 0));
	// Anything left here would be drawn again by the next view, which uses the same list.
	ambientRenderList.RemoveAll();

	if (debugFlags & kWorldDebugCollisionOctrees)
	{
		DrawCollisionOctrees(cameraRegion);
	}

	// Without light passes the late and transparent lists are not drawn either, so geometry with
	// kGeometryRenderEffect does not appear; the ambient and effect lists are already drawn by
	// now.
	if (!(worldFlags & kWorldNoLightPasses))
	{
		if (graphics)
		{
			graphics->DrawRenderList(&renderList[kRenderListPreLight]);
		}

		// The light regions are collected before the camera region gains its bounding plane, and
		// the lights are rendered after it. The plane changes the region, so these three calls
		// must stay in this order.
		CollectLightRegions(cameraRegion, view.occlusionList.First());
		cameraRegion->AddBoundingPlane();
		RenderLights(camera);

		if (graphics)
		{
			graphics->SetAmbient();
			graphics->DrawRenderList(&renderList[kRenderListLate]);
			graphics->DrawRenderList(&renderList[kRenderListLate2]);
			graphics->DrawRenderList(&renderList[kRenderListLate3]);
			// Blending depends on the order of drawing, so the transparent list is sorted just
			// before it is drawn, after all the other lists.
			graphics->SortRenderList(&renderList[kRenderListTransparent]);
			graphics->DrawRenderList(&renderList[kRenderListTransparent]);
			graphics->ProcessOcclusionQueries();
		}
	}

	// Every view starts with no geometry handled, also one that runs no light passes.
	visibleGeometryList.RemoveAll();

	if (graphics)
	{
		// Takes the fog away again, so that a following view that finds none does not inherit this
		// one's.
		graphics->SetFogSpace(nullptr, nullptr);
	}

	RenderDistortion();
	for (BorrowedList<Renderable>& list : renderList)
	{
		// This also runs when there is no graphics manager, since the collecting above fills the
		// lists either way.
		list.RemoveAll();
	}

	if ((graphics) && (!debugWireframeList.Empty()))
	{
		graphics->DrawRenderList(&debugWireframeList);
		graphics->DrawWireframe(3, &debugWireframeList);
	}

	// Captured shadow regions stay on show in every view until they are deleted.
	if ((graphics) && (!capturedRegionList.Empty()))
	{
		// The renderables are lent to a local list for drawing and then moved back. Taking the
		// first and appending it keeps their order both ways, and each loop ends only because
		// Append takes the renderable out of its old list.
		BorrowedList<Renderable> captured;
		while (Renderable *renderable = capturedRegionList.First())
		{
			captured.Append(renderable);
		}

		graphics->DrawRenderList(&captured);
		graphics->DrawWireframe(3, &captured);
		while (Renderable *renderable = captured.First())
		{
			capturedRegionList.Append(renderable);
		}
	}

	debugWireframeList.RemoveAll();
	currentView = previousView;
}

// Links the region to its zone, looks for fog, gathers occluders, then follows portals and
// transition zones, recursing for each zone seen. Occluders go first so that ProcessPortal can
// already reject portals hidden behind them.
void World::BuildCameraRegions(CameraRegion *region)
{
	Zone *zone = region->GetZone();
	zone->GetRegionList()->Append(region->GetRegionLink());
	// Marks the zone as being on the path from the camera until this call ends. If zone A sees B
	// through two portals, B gets two regions, but a portal from B back to A is refused, which
	// ends the recursion.
	zone->SetTraversalMark(1);

	WorldView *view = currentView;
	if ((view->fogSearch) && (!view->foundFog))
	{
		bool taken = false;
		for (ZoneLink<FogSpace> *link = zone->GetFogSpaceList()->First(); link; link = link->Next())
		{
			FogSpace *fogSpace = link->GetNode();
			if ((Enabled(fogSpace)) && (ProcessFogSpace(region, fogSpace)))
			{
				taken = true;
				break;
			}
		}

		// The fog space connected to the zone is a fallback, tried only when none of the zone's
		// own was accepted.
		FogSpace *fogSpace = static_cast<FogSpace *>(Space::GetSpace(zone->GetConnectedNode(kZoneConnectorFog), kSpaceFog));
		if ((!taken) && (fogSpace) && (Enabled(fogSpace)))
		{
			ProcessFogSpace(region, fogSpace);
		}
	}

	// Occluders facing the camera hide what lies behind them for the rest of the view.
	const FrustumCamera *camera = view->camera;
	const Point3D& position = camera->GetWorldPosition();
	const Vector3D& direction = camera->GetWorldTransform()[2];
	// For a plane that faces the camera, some ray of the view cone can pass through it only if the
	// dot product of normal and view direction is below the sine of the cone's half angle. With a
	// sine of 0.5, a normal at 70 degrees to the direction gives 0.34 and passes; one at 50
	// degrees gives 0.64 and is skipped.
	float threshold = camera->GetConeSine();
	for (ZoneLink<Portal> *link = zone->GetOcclusionPortalList()->First(); link; link = link->Next())
	{
		Portal *portal = link->GetNode();
		const PortalObject *object = portal->GetObject();
		const Vector4D& plane = portal->GetWorldPlane();
		// The comparisons are written as negations so that a NaN in the plane or the camera's
		// transform also skips the portal.
		if ((!object) || (!Enabled(portal)) || (!portal->Visible(region)) || (!(Dot(plane, position) > 0.0F)) || (!(Dot(plane, direction) < threshold)))
		{
			continue;
		}

		CameraRegion *occluder = new CameraRegion(camera, zone);
		// A region joins the view's list, which then owns it, only if its planes could be built;
		// otherwise it is deleted here.
		if ((occluder) && (occluder->SetPortalPlanes(object->GetVertexCount(), portal->GetWorldVertexArray(), plane)))
		{
			view->occlusionList.Append(occluder);
			worldCounter[kWorldCounterOcclusionRegion]++;
		}
		else
		{
			delete occluder;
		}
	}

	for (Bond *bond = zone->GetRemotePortalBondList()->First(); bond; bond = bond->Next())
	{
		ProcessPortal(region, static_cast<Portal *>(bond->GetNode()));
	}

	for (ZoneLink<Portal> *link = zone->GetPortalList()->First(); link; link = link->Next())
	{
		ProcessPortal(region, link->GetNode());
	}

	// Transition zones between this zone and its neighbours are seen through this region's own planes.
	for (Bond *bond = zone->GetTransitionBondList()->First(); bond; bond = bond->Next())
	{
		Zone *transition = static_cast<Zone *>(bond->GetNode());
		// A transition zone already on the path is skipped, or two adjoining zones would keep
		// adding each other.
		if (transition->GetTraversalMark() == 0)
		{
			CameraRegion *subregion = new CameraRegion(camera, transition, region);
			if (subregion)
			{
				region->AppendSubnode(subregion);
				BuildCameraRegions(subregion);
			}
		}
	}

	// Cleared only after all recursion from this zone, so that another portal may reach it later
	// in the same view.
	zone->SetTraversalMark(0);
}

// Rejects a portal that is disabled, turned away, out of the region or hidden, and reduces the
// rest to the polygon that really shows. A direct portal extends the region tree at once; remote
// and camera portals are only recorded, for RenderPortalViews.
void World::ProcessPortal(CameraRegion *region, Portal *portal)
{
	const PortalObject *object = portal->GetObject();
	if ((!object) || (!Enabled(portal)) || (!portal->Visible(region)))
	{
		return;
	}

	WorldView *view = currentView;
	const FrustumCamera *camera = view->camera;
	const Point3D& position = camera->GetWorldPosition();
	const Vector4D& plane = portal->GetWorldPlane();
	// The camera's distance from the portal's plane. Below zero the camera is behind the portal,
	// which shows from the front only.
	float e = Dot(plane, position);
	if ((!(e >= 0.0F)) || (!(Dot(plane, camera->GetWorldTransform()[2]) < camera->GetConeSine())))
	{
		return;
	}

	int32 count = object->GetVertexCount();
	if (count < 3)
	{
		return;
	}

	// Two buffers take turns: each clip reads the current one and writes the other, and the index
	// flips after it.
	Point3D polygon[2][kPortalBufferSize];
	const Point3D *visible = polygon[0];
	if (e > kPortalPlaneDistance)
	{
		const Point3D *worldVertex = portal->GetWorldVertexArray();
		for (int32 a = 0; a < count; a++)
		{
			polygon[0][a] = worldVertex[a];
		}

		// Each plane may add a vertex; the polygon stops growing at the size a region can take.
		int32 planeCount = region->GetPlaneCount() - region->GetClipExemptionCount();
		// A polygon of 4 vertices may be clipped by at most the maximum less 4 planes. Planes past
		// the limit are left out, which can only leave the polygon larger than what shows and
		// never cuts off a visible part.
		int32 limit = CameraRegion::kMaxPortalPlaneVertexCount - count;
		planeCount = (planeCount < limit) ? planeCount : limit;

		const Vector4D *regionPlane = region->GetPlaneArray();
		int32 current = 0;
		for (int32 p = 0; (p < planeCount) && (count > 0); p++)
		{
			int8 location[kPortalBufferSize];
			count = Math::ClipPolygonAgainstPlane(count, polygon[current], regionPlane[p], location, polygon[current ^ 1]);
			current ^= 1;
		}

		// Fewer than three vertices are left when the portal lies outside the region, so nothing
		// shows through it.
		if (count < 3)
		{
			return;
		}

		visible = polygon[current];
		for (const Region *occluder = view->occlusionList.First(); occluder; occluder = occluder->Next())
		{
			if (occluder->PolygonOccluded(count, visible))
			{
				return;
			}
		}
	}
	else
	{
		// In the portal's plane the camera sees through it only from within it, and then sees all it would
		// see through its near plane.
		if (Math::PointInConvexPolygon(position, count, portal->GetWorldVertexArray(), plane.GetVector3D()) < 0)
		{
			return;
		}

		// The near plane's four corners stand in for the portal's polygon, whose projection is of
		// no use this close to the camera.
		count = 4;
		visible = camera->GetNearCornerArray();
	}

	switch (portal->GetPortalType())
	{
		case kPortalDirect:
		{
			Zone *destination = portal->GetConnectedZone();
			// A marked destination is on the path that led here; entering it again would recurse
			// without end.
			if ((!destination) || (destination->GetTraversalMark() != 0))
			{
				return;
			}

			CameraRegion *subregion = new CameraRegion(camera, destination);
			if ((!subregion) || (!subregion->SetPortalPlanes(count, visible, plane)))
			{
				delete subregion;
				return;
			}

			// What lies beyond shows only within the polygon, and within what showed of this zone.
			ProjectionRect bounds = region->GetScreenBounds();
			ProjectionRect polygonBounds;
			// Close to the portal, or if the polygon cannot be projected, this region's own bounds
			// are used unchanged: larger than needed, but nothing visible is lost.
			if ((e > kPortalPlaneDistance) && (camera->ProjectPolygon(count, visible, &polygonBounds)))
			{
				bounds.Intersect(polygonBounds);
			}

			subregion->SetScreenBounds(bounds);
			region->AppendSubnode(subregion);

			// Saved around the recursion, so that a portal that keeps fog out affects only what
			// lies behind it and not the portals processed next.
			bool fogSearch = view->fogSearch;
			if (object->GetPortalFlags() & kPortalFogInhibit)
			{
				view->fogSearch = false;
			}

			BuildCameraRegions(subregion);
			view->fogSearch = fogSearch;
			worldCounter[kWorldCounterDirectPortal]++;
			break;
		}

		case kPortalRemote:

			// The main view records at depth 0 and views nested in it at depths 1 and 2; a view at
			// depth 3 records none. Remote and camera portals count separately.
			if (remotePortalDepth <= kMaxPortalDepth)
			{
				RecordPortal(&view->remotePortalMap, portal, region->GetZone(), count, visible);
			}

			break;

		case kPortalCamera:

			if (cameraPortalDepth <= kMaxPortalDepth)
			{
				RecordPortal(&view->cameraPortalMap, portal, region->GetZone(), count, visible);
			}

			break;
	}
}

// Files a portal under its address. The first sighting wins: if the portal is seen again through
// another region, its view still uses the zone and polygon recorded first.
void World::RecordPortal(Map<PortalData> *portalMap, Portal *portal, Zone *zone, int32 count, const Point3D *vertex)
{
	if (portalMap->Find(reinterpret_cast<uintptr>(portal)))
	{
		return;
	}

	PortalData *data = new PortalData(portal, zone, count, vertex);
	if (data)
	{
		portalMap->Insert(data);
	}
}

// Tries to make this the view's fog. True ends the search; false, for fog that is excluded, turned
// away, out of sight or hidden, lets the caller try the next one.
bool World::ProcessFogSpace(CameraRegion *region, FogSpace *fogSpace)
{
	const FogSpaceObject *object = static_cast<const FogSpaceObject *>(fogSpace->GetObject());
	if ((!object) || (object->GetExclusionMask() & frameRenderFlags))
	{
		return (false);
	}

	WorldView *view = currentView;
	const FrustumCamera *camera = view->camera;
	const Point3D& position = camera->GetWorldPosition();
	const Vector3D& direction = camera->GetWorldTransform()[2];

	// The fog fills the side of the plane z = 0 below the node; the plane faces out of the fog.
	Vector4D plane(Normalize(fogSpace->GetWorldTransform()[2]), fogSpace->GetWorldPosition());
	Vector4D inside(-plane.x, -plane.y, -plane.z, -plane.w);
	// The camera's signed height over the fog's surface: negative within the fog, positive
	// outside.
	float h = Dot(plane, position);
	float m = object->GetOpaqueDistance();
	// Only constant fog hides at the opaque distance itself; every other function, an unknown one from a file
	// included, thins out and hides at its square root.
	bool constant = (object->GetFogFunction() == kFogFunctionConstant);
	bool occlude = !(object->GetFogFlags() & kFogOcclusionInhibit);

	if (h < 0.0F)
	{
		// Within the fog, what lies deep enough inside it is hidden.
		if (occlude)
		{
			ZoneRegion *occluder = new ZoneRegion(region->GetZone());
			if (occluder)
			{
				if (constant)
				{
					// Two planes bound the hidden part: farther than m along the view direction,
					// and below the fog's surface. With m = 100, what lies beyond 100 units ahead
					// is hidden only where it is also in the fog.
					occluder->AddPlane(Vector4D(direction, position + direction * m));
					occluder->AddPlane(inside);
				}
				else
				{
					occluder->AddPlane(Vector4D(inside.GetVector3D(), inside.w - (h + std::sqrt(m + h * h * 0.25F))));
				}

				view->occlusionList.Append(occluder);
			}
		}
	}
	else
	{
		// From outside, the fog matters only if its surface can be seen, which takes the same cone
		// test as for portals.
		if ((!(Dot(plane, direction) < camera->GetConeSine())) || (!fogSpace->Visible(region)) || (fogSpace->Occluded(view->occlusionList.First())))
		{
			return (false);
		}

		view->renderState |= kViewFogOutside;
		if (occlude)
		{
			ZoneRegion *occluder = new ZoneRegion(region->GetZone());
			if (occluder)
			{
				// With m = 100, hiding starts 100 below the surface in constant fog and 10 below
				// it in the others. A ray from above has travelled at least that far through fog
				// when it gets there, whatever its slope.
				occluder->AddPlane(Vector4D(inside.GetVector3D(), inside.w - ((constant) ? m : std::sqrt(m))));
				view->occlusionList.Append(occluder);
			}
		}
	}

	view->foundFog = fogSpace;
	fogRegion->GetPlaneArray()[0] = plane;
	return (true);
}

// Camera portals go first: their views draw into a corner of the primary target, and would draw
// over a remote view that was put there before them.
void World::RenderPortalViews(void)
{
	WorldView *view = currentView;
	for (const PortalData *data = view->cameraPortalMap.First(); data; data = data->Next())
	{
		RenderCameraPortal(data);
	}

	for (const PortalData *data = view->remotePortalMap.First(); data; data = data->Next())
	{
		RenderRemotePortal(data);
	}
}

// Renders the view of the portal's target camera and copies it into the portal's texture. The
// portal is not passed on to RenderCamera, so the view goes to the primary target, from which the
// copy is taken.
void World::RenderCameraPortal(const PortalData *data)
{
	CameraPortal *portal = static_cast<CameraPortal *>(data->GetPortal());
	const CameraPortalObject *object = static_cast<const CameraPortalObject *>(portal->GetObject());
	FrustumCamera *camera = portal->GetTargetCamera();
	FrustumCameraObject *cameraObject = (camera) ? static_cast<FrustumCameraObject *>(camera->GetObject()) : nullptr;
	if ((!object) || (!cameraObject))
	{
		return;
	}

	// The image keeps its shape and fits in the display.
	int32 displayW = displayWidth;
	int32 displayH = displayHeight;
	int32 width = object->GetRenderWidth();
	int32 height = object->GetRenderHeight();
	if ((width <= 0) || (height <= 0) || (displayW <= 0) || (displayH <= 0))
	{
		return;
	}

	// Width is fitted first, then height. An image of 1600 by 1200 on a display of 800 by 400
	// becomes 800 by 600, then 533 by 400. The products are taken in 64 bits so that large sizes
	// do not overflow.
	if (width > displayW)
	{
		height = (int32) ((int64) height * displayW / width);
		height = (height > kMinPortalImageSize) ? height : kMinPortalImageSize;
		width = displayW;
	}

	if (height > displayH)
	{
		width = (int32) ((int64) width * displayH / height);
		width = (width > kMinPortalImageSize) ? width : kMinPortalImageSize;
		height = displayH;
	}

	Zone *zone = (cameraObject->GetCameraFlags() & kCameraFindZoneByPosition) ? FindZone(camera->GetWorldPosition(), true) : camera->GetOwningZone();
	if (!zone)
	{
		return;
	}

	CameraPortal::SizeProc *sizeProc = portal->GetSizeProc();
	// Told of the fitted size, not the one the portal's object asks for, and before anything is
	// rendered at it.
	if (sizeProc)
	{
		(*sizeProc)(width, height, portal->GetSizeCookie());
	}

	// The view is drawn into the lower left corner of the display, from where it is copied.
	Rect viewRect = {0, displayH - height, width, displayH};
	// With a display 600 high and an image 400 high, the rectangle runs from row 200 to row 600.
	cameraObject->SetViewRect(viewRect.left, viewRect.top, viewRect.right, viewRect.bottom);
	cameraObject->SetAspectRatio((float) height / (float) width);
	SetClearSettings(cameraObject, (worldFlags & kWorldClearColor) ? clearColor : nullptr);
	camera->Invalidate();
	camera->Update();

	CameraRegion *region = new CameraRegion(camera, zone);
	if (!region)
	{
		return;
	}

	camera->BuildRegion(region);

	// The world's view state is saved here and restored after the copy. The display size is set to
	// the image's meanwhile, so that portals nested in this view fit their images into it.
	uint32 savedFlags = frameRenderFlags;
	uint32 savedRemoteType = currentRemoteType;
	float savedBias = detailLevelBias;
	SetDisplaySize(width, height);
	cameraPortalDepth++;
	frameRenderFlags |= kRenderCameraPortalView;
	// A camera portal starts a view of its own, in which reflection and refraction portals may
	// render again even if the outer view was one of those.
	currentRemoteType = 0;
	detailLevelBias += object->GetDetailBias();

	RenderCamera(camera, region, nullptr);

	Texture *texture = portal->GetTargetTexture();
	if ((TheGraphicsMgr) && (texture))
	{
		TheGraphicsMgr->CopyFrameToTexture(const_cast<Render::TextureObject *>(texture->GetTextureObject()), viewRect);
	}

	cameraPortalDepth--;
	frameRenderFlags = savedFlags;
	currentRemoteType = savedRemoteType;
	detailLevelBias = savedBias;
	SetDisplaySize(displayW, displayH);
	delete region;
}

// Renders what a remote portal shows, using a temporary camera that repeats the current view's
// projection and position under the portal's remote transform.
void World::RenderRemotePortal(const PortalData *data)
{
	RemotePortal *portal = static_cast<RemotePortal *>(data->GetPortal());
	const RemotePortalObject *object = static_cast<const RemotePortalObject *>(portal->GetObject());
	// Within a view of nonzero remote type, only portals of type zero still render, so a
	// reflection is not rendered inside another reflection or a refraction.
	if ((!object) || ((currentRemoteType != 0) && (object->GetRemoteType() != 0)))
	{
		return;
	}

	const FrustumCamera *camera = currentView->camera;
	const FrustumCameraObject *cameraObject = GetFrustumObject(camera);
	if (!cameraObject)
	{
		return;
	}

	// The remote transform is given in the portal's space.
	Transform4D remoteTransform = portal->GetWorldTransform() * portal->GetRemoteTransform() * portal->GetInverseWorldTransform();
	RemoteCamera *remoteCamera = new RemoteCamera(cameraObject->GetFocalLength(), cameraObject->GetAspectRatio(), remoteTransform, portal->GetWorldPlane());
	RemoteCameraObject *remoteObject = (remoteCamera) ? static_cast<RemoteCameraObject *>(remoteCamera->GetObject()) : nullptr;
	if (!remoteObject)
	{
		delete remoteCamera;
		return;
	}

	const Rect& viewRect = cameraObject->GetViewRect();
	remoteObject->SetProjectionFlags((object->GetPortalFlags() & kPortalObliqueFrustum) ? kProjectionInfinite | kProjectionOblique : kProjectionInfinite);
	SetClearSettings(remoteObject, (worldFlags & kWorldClearColor) ? clearColor : nullptr);
	// Depth range and view rectangle are taken from the viewing camera, so that the remote image
	// lines up with the portal on screen.
	remoteObject->SetNearDepth(cameraObject->GetNearDepth());
	remoteObject->SetFarDepth(cameraObject->GetFarDepth());
	remoteObject->SetViewRect(viewRect.left, viewRect.top, viewRect.right, viewRect.bottom);
	remoteCamera->SetNodeTransform(camera->GetWorldTransform());
	remoteCamera->SetWorld(this);
	remoteCamera->Update();

	Zone *zone = portal->GetConnectedZone();
	// A portal without a connected zone, such as a mirror, looks back into the zone it was seen
	// from.
	CameraRegion *region = new CameraRegion(remoteCamera, (zone) ? zone : data->GetZone());
	// If no region can be built from the recorded polygon, nothing is rendered and no state has
	// been changed; only the two objects are deleted.
	if ((region) && (remoteCamera->BuildPortalRegion(data->GetVertexArray(), data->GetVertexCount(), region)))
	{
		uint32 savedFlags = frameRenderFlags;
		uint32 savedRemoteType = currentRemoteType;
		float savedBias = detailLevelBias;
		uint32 portalFlags = portal->GetNodeFlags();

		remotePortalDepth++;
		currentRemoteType = object->GetRemoteType();
		detailLevelBias += object->GetDetailBias();
		// Only the main view's flag is removed; flags of enclosing views stay set, so geometry
		// that excludes itself from them stays excluded here too. Negative handedness means the
		// remote transform mirrors the view.
		frameRenderFlags = (frameRenderFlags & ~kRenderMainView) | ((remoteObject->GetHandedness() < 0.0F) ? kRenderMirroredRemoteView : kRenderRemoteView);

		// The portal would otherwise see itself in its own view.
		if (!(object->GetPortalFlags() & kPortalRecursive))
		{
			portal->SetNodeFlags(portalFlags | Node::kNodeDisabled);
		}

		RenderCamera(remoteCamera, region, portal);

		// Restores the whole flag word, whether or not the portal was disabled for its own view.
		portal->SetNodeFlags(portalFlags);
		portal->SetPreviousRemoteTransform(remoteCamera->GetWorldTransform());
		remotePortalDepth--;
		currentRemoteType = savedRemoteType;
		detailLevelBias = savedBias;
		frameRenderFlags = savedFlags;
		worldCounter[kWorldCounterPortalView]++;
	}

	delete region;
	delete remoteCamera;
}

// Collects what one region shows of its zone, then does the same for the regions beyond it.
void World::CollectZone(CameraRegion *region)
{
	Zone *zone = region->GetZone();
	WorldView *view = currentView;
	const ZoneObject *zoneObject = zone->GetObject();
	uint32 zoneFlags = (zoneObject) ? zoneObject->GetZoneFlags() : 0;

	// RenderCamera sets kViewSkybox only when there is a skybox node, so the node needs no test of
	// its own here.
	if ((zoneFlags & kZoneSkybox) && (view->renderState & kViewSkybox))
	{
		skyboxNode->MarkVisibleQuads(region);
	}

	// Only a zone that holds fog can have geometry outside it drawn without fog.
	uint32 renderState = view->renderState;
	// The bit is dropped for this zone alone and put back before the subregions, whose zones may
	// hold fog.
	if ((renderState & kViewFogOutside) && (zone->GetFogSpaceList()->Empty()) && (!zone->GetConnectedNode(kZoneConnectorFog)))
	{
		view->renderState &= ~kViewFogOutside;
	}

	// A transition zone is added without any portal test, so it is checked against the region
	// here; other zones were reached through a visible portal or hold the camera.
	if ((!(zoneFlags & kZoneTransition)) || (zone->Visible(region)))
	{
		for (Node *node = zone->GetFirstSubnode(); node; node = node->Next())
		{
			if (Collectable(node))
			{
				CollectNode(node, region);
			}
		}

		// Geometry bonded to this zone may be met in other zones as well; the test of
		// visibleGeometryList in CollectGeometry is what keeps it from being filed twice.
		for (Bond *bond = zone->GetGeometryBondList()->First(); bond; bond = bond->Next())
		{
			Node *node = bond->GetNode();
			if (Collectable(node))
			{
				CollectNode(node, region);
			}
		}
	}

	// A zone seen through several portals files its effects once, from its first region of the frame.
	const ZoneLink<CameraRegion> *firstRegion = zone->GetRegionList()->First();
	if ((firstRegion) && (firstRegion->GetNode() == region))
	{
		CollectEffects(region);
	}

	view->renderState = renderState;
	for (CameraRegion *subregion = region->GetFirstSubnode(); subregion; subregion = subregion->Next())
	{
		CollectZone(subregion);
	}
}

// Effects choose their list by the same indices.
static_assert((int32) kEffectListCount == (int32) kRenderListCount);

void World::CollectEffects(CameraRegion *region)
{
	WorldView *view = currentView;
	for (Bond *bond = region->GetZone()->GetEffectBondList()->First(); bond; bond = bond->Next())
	{
		Effect *effect = static_cast<Effect *>(bond->GetNode());
		Renderable *renderable = effect->GetRenderable();
		// An effect bonded to several zones already sits in a list after the first of them, and
		// linking it again would move it.
		if ((!Enabled(effect)) || (renderable->GetOwningList()) || (!effect->Visible(region)) || (effect->Occluded(view->occlusionList.First())))
		{
			continue;
		}

		DecideFogless(renderable, effect);
		effect->Render(view->camera, renderList);

		// What joins the effect list takes light too.
		if (renderable->GetOwningList() == &renderList[kRenderListEffect])
		{
			region->AddEffect(effect);
		}
	}
}

// The flag is worked out afresh on each call, because the same renderable may be drawn by several
// views with the fog seen differently.
void World::DecideFogless(Renderable *renderable, const Node *node)
{
	// Seen from outside the fog, what lies wholly outside it is drawn without fog.
	uint32 drawFlags = renderable->GetDrawFlags() & ~kDrawFogless;
	if ((currentView->renderState & kViewFogOutside) && (node->Occluded(fogRegionList.First())))
	{
		drawFlags |= kDrawFogless;
	}

	renderable->SetDrawFlags(drawFlags);
}

// Files a node and its subtree. A node that is not visible takes its whole subtree with it. Zones
// are left out because they have regions of their own, and a block is handed to CollectBlock
// without walking its subnodes here.
void World::CollectNode(Node *node, CameraRegion *region)
{
	if ((node->GetNodeType() == kNodeZone) || (!node->Visible(region)))
	{
		return;
	}

	if (node->GetNodeType() == kNodeBlock)
	{
		CollectBlock(static_cast<Block *>(node), region, currentView->occlusionList.First(), currentView->camera);
		return;
	}

	if (node->GetNodeType() == kNodeGeometry)
	{
		CollectGeometry(static_cast<Geometry *>(node), region);
	}

	for (Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		if (Collectable(subnode))
		{
			CollectNode(subnode, region);
		}
	}
}

// Files one geometry into exactly one draw list, or none. ProcessGeometry runs only after the
// tests for hidden, excluded and already handled geometry, so rejected geometry costs no
// preparation.
void World::CollectGeometry(Geometry *geometry, CameraRegion *region)
{
	WorldView *view = currentView;
	const GeometryObject *object = geometry->GetGeometryObject();
	if ((!object) || (visibleGeometryList.Member(geometry)) || (geometry->Occluded(view->occlusionList.First())))
	{
		return;
	}

	uint32 geometryFlags = object->GetGeometryFlags();
	if ((geometryFlags & kGeometryInvisible) || (geometry->GetExclusionFlags() & frameRenderFlags))
	{
		return;
	}

	worldCounter[kWorldCounterGeometry]++;
	ProcessGeometry(geometry, view->camera);

	DecideFogless(geometry, geometry);

	Renderable *renderable = geometry;
	// Decals go to the late list and the rest to the transparent one. Returning here also means
	// that such geometry is not added as a shadow caster.
	if (geometryFlags & kGeometryRenderEffect)
	{
		renderList[(geometryFlags & kGeometryRenderDecal) ? kRenderListLate : kRenderListTransparent].Append(renderable);
		return;
	}

	if (!(geometryFlags & kGeometryAmbientOnly))
	{
		region->AddShadowCaster(geometry);
	}

	if (geometryFlags & kGeometryRenderFirst)
	{
		// Prepending keeps these ahead of everything FileNearFirst appends later. Several of them
		// end up in the reverse of the order they were collected in.
		ambientRenderList.Prepend(renderable);
		return;
	}

	const BoundingSphere *sphere = geometry->GetBoundingSphere();
	int32 count = nearFirstArray.GetElementCount();
	if ((sphere) && (nearFirstArray.SetElementCount(count + 1)))
	{
		// The distance to the far side of the sphere. A small object 10 away with radius 2 gets
		// 12, while a ground 20 away with radius 100 gets 120 and is drawn after the things
		// standing on it.
		float distance = Magnitude(sphere->center - view->camera->GetWorldPosition()) + sphere->radius;
		nearFirstArray[count] = {distance, renderable};
		return;
	}

	// Geometry without a bounding sphere, or for which the array could not grow, skips the sorting
	// and so comes before the sorted entries.
	ambientRenderList.Append(renderable);
}

// Moves the collected geometry into the ambient list, nearest first, so that the depth test can
// reject pixels behind what is already drawn. The stable sort keeps equal distances in the order
// of collection, so they do not swap between frames.
void World::FileNearFirst(void)
{
	NearFirstEntry *entry = nearFirstArray;
	int32 count = nearFirstArray.GetElementCount();
	std::stable_sort(entry, entry + count, [](const NearFirstEntry& a, const NearFirstEntry& b)
	{
		return (a.distance < b.distance);
	});

	for (int32 a = 0; a < count; a++)
	{
		ambientRenderList.Append(entry[a].renderable);
	}

	// Emptied for the next view, which would otherwise file this view's geometry again.
	nearFirstArray.SetElementCount(0);
}

void World::DrawCollisionOctrees(CameraRegion *region)
{
	Zone *zone = region->GetZone();
	for (Node *node = zone->GetFirstSubnode(); node; node = node->Next())
	{
		DrawCollisionOctrees(node, region);
	}

	for (CameraRegion *subregion = region->GetFirstSubnode(); subregion; subregion = subregion->Next())
	{
		DrawCollisionOctrees(subregion);
	}
}

// Draws the collision octree of each geometry in sight. It asks only whether a node is enabled, so
// nodes excluded from rendering still show their octrees.
void World::DrawCollisionOctrees(Node *node, CameraRegion *region)
{
	if ((node->GetNodeType() == kNodeZone) || (!Enabled(node)) || (!node->Visible(region)) || (node->Occluded(currentView->occlusionList.First())))
	{
		return;
	}

	DebugRenderable *renderable = octreeRenderable;
	if ((renderable) && (node->GetNodeType() == kNodeGeometry))
	{
		const GeometryObject *object = static_cast<Geometry *>(node)->GetGeometryObject();
		const CollisionTreeNode *tree = (object) ? object->GetCollisionTrees()->GetTree(CollisionTreeStorage::kTriangleTree) : nullptr;
		CollisionLevel level;
		// The tree's elements index the triangles of the collision level, so that level is the one
		// to read; a level number out of range or a failed read draws nothing.
		if ((tree) && (object->GetCollisionLevel() < object->GetGeometryLevelCount()) && (level.Read(object->GetGeometryLevel(object->GetCollisionLevel()))))
		{
			OctreeBatch batch = {renderable, &node->GetWorldTransform(), &level, 0};
			batch.AddNode(tree, 1);
			batch.Flush();
		}
	}

	for (Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		DrawCollisionOctrees(subnode, region);
	}
}
