#pragma once

#include "controllers/Collision.h"
#include "core/Containers.h"
#include "core/ResourceMgr.h"
#include "core/Vector.h"
#include "geometry/Geometry.h"
#include "graphics/Attribute.h"
#include "world/Link.h"
#include "world/Region.h"
#include "world/WorldMgr.h"
#include "world/Zone.h"

namespace Kz
{
	class Block;
	class CameraRegion;
	class Collider;
	class CollisionNodeIndex;
	class ColliderPassBuffer;
	class DepthLight;
	class Effect;
	class Light;
	class LightRegion;
	class OrthoCamera;
	class Controller;
	class ExtendedJob;
	class FogSpace;
	class FrustumCamera;
	class Interactor;
	class Property;
	class ReferencedWorld;
	class Sector;
	class TerrainGeometry;

	class Geometry;
	class Node;
	class Portal;
	class Skybox;
	class Source;
	class Zone;
	class World;

	// World flags.
	enum : uint32
	{
		// The world task runs Update only.
		kWorldPaused				= 0x0001,
		// Update leaves the camera's view rectangle alone.
		kWorldFixedView				= 0x0002,
		// The root zone carries a clear colour.
		kWorldClearColor			= 0x0004,
		kWorldNoLightPasses			= 0x0008,
		// The velocity pass keeps only depth, for distortion: nothing is blurred.
		kWorldDistortionOnlyVelocity	= 0x0010,
		// The camera's own motion leaves the background unblurred.
		kWorldStillBackground		= 0x0020,
		kWorldFinalColorMatrix		= 0x0040,
		// The camera is not made the sound listener.
		kWorldListenerInhibit		= 0x0080,
		// Preprocess reads a saved game instead of a world file.
		kWorldRestore				= 0x0100
	};

	// Bits of the world's diagnostic flags: what the commands "lrgn", "srgn" and "coll" ask to be drawn.
	enum : uint32
	{
		kWorldDebugRegions				= 0x01,
		kWorldDebugCapturedRegions		= 0x02,
		kWorldDebugCollisions			= 0x04
	};

	// The world's per-frame counters, in their fixed order.
	enum : int32
	{
		kWorldCounterGeometry			= 0,
		kWorldCounterShadowCaster		= 1,
		kWorldCounterLight				= 2,
		kWorldCounterDirectPortal		= 3,
		kWorldCounterPortalView			= 4,
		kWorldCounterOcclusionRegion	= 5,
		kWorldCounterSource				= 6,
		kWorldCounterAlwaysSource		= 7,
		kWorldCounterVisibleGeometry	= 8,
		kWorldCounterGeometryLevel0		= 9,
		kWorldCounterGeometryLevel1		= 10,
		kWorldCounterGeometryLevel2		= 11,
		kWorldCounterEnabledGeometry	= 12,
		kWorldCounterSector				= 13,
		kWorldCounterActiveSector		= 14,
		kWorldCounterInactiveSector		= 15,
		kWorldCounterCount				= 16
	};

	// The kinds of view a frame renders; the render exclusion flags of geometry and fog name the same bits.
	enum : uint32
	{
		kRenderMainView					= 0x01,
		kRenderMirroredRemoteView		= 0x02,
		kRenderRemoteView				= 0x04,
		kRenderCameraPortalView			= 0x08
	};

	// What a view found while its regions were built.
	enum : uint32
	{
		// The skybox is drawn in this view.
		kViewSkybox						= 0x01,
		// The view sees a fog space from outside it: geometry wholly outside the fog is drawn without fog.
		kViewFogOutside					= 0x02
	};

	// The render lists after the ambient list, in the order of the array an effect chooses from.
	enum : int32
	{
		kRenderListEffect,
		kRenderListLate,
		kRenderListTransparent,
		kRenderListPreLight,
		kRenderListDistortion,
		kRenderListLate2,
		kRenderListLate3,
		kRenderListCount
	};

	// World debug flags, set by tools.
	enum : uint32
	{
		kWorldDebugLightRegions			= 0x01,
		kWorldDebugShadowRegions		= 0x02,
		kWorldDebugCollisionOctrees		= 0x04
	};

	// A remote or camera portal that a view saw, kept until the view renders the portal's own view: the zone it
	// was seen from and the part of its polygon that was visible, in world space.
	class PortalData : public MapElement<PortalData>, public Memory<PortalData>
	{
		public:

			typedef uintptr KeyType;

		private:

			Portal		*portalNode;
			Zone		*portalZone;
			int32		vertexCount;
			Point3D		portalVertex[CameraRegion::kMaxPortalPlaneVertexCount];

		public:

			// At most kMaxPortalPlaneVertexCount vertices are kept.
			PortalData(Portal *portal, Zone *zone, int32 count, const Point3D *vertex);

			KeyType GetKey(void) const
			{
				return (reinterpret_cast<uintptr>(portalNode));
			}

			Portal *GetPortal(void) const
			{
				return (portalNode);
			}

			Zone *GetZone(void) const
			{
				return (portalZone);
			}

			int32 GetVertexCount(void) const
			{
				return (vertexCount);
			}

			const Point3D *GetVertexArray(void) const
			{
				return (portalVertex);
			}
	};

	// A renderable of the world's debug drawings in one colour. The line form draws up to 32 triangles of the
	// collision octrees as indexed lines; the loop form draws one polygon of a light region.
	class DebugRenderable : public Renderable
	{
		public:

			static constexpr int32 kMaxTriangleCount = 32;

		private:

			DiffuseAttribute			diffuseAttribute;
			BorrowedList<Attribute>		attributeList;
			Point3D					vertex[kMaxTriangleCount * 3];
			uint16					lineIndex[kMaxTriangleCount * 6];

		public:

			DebugRenderable(RenderType type, const ColorRGBA& color);
			~DebugRenderable() override;

			const ColorRGBA& GetColor(void) const
			{
				return (diffuseAttribute.GetAttributeColor());
			}

			// Room for kMaxTriangleCount triangles, or one polygon of as many vertices.
			Point3D *GetVertexStorage(void)
			{
				return (vertex);
			}
	};

	// One light region found visible by the current view; the light passes take them light by light.
	class VisibleLight : public ListElement<VisibleLight>, public MainMemory
	{
		private:

			LightRegion		*lightRegion;

		public:

			explicit VisibleLight(LightRegion *region)
			{
				lightRegion = region;
			}

			LightRegion *GetLightRegion(void) const
			{
				return (lightRegion);
			}
	};

	// A line held as its direction d and its moment m = d × X for any point X on it, so that the planes through
	// it come out of cross and dot products alone.
	struct WorldLine
	{
		Vector3D	direction;
		Vector3D	moment;
	};

	enum : EngineResult
	{
		// A reference marker names a world that is already being expanded around it.
		kWorldReferenceCycle	= MakeResult('WD', 6),

		// Referenced worlds nest deeper than kMaxReferenceDepth.
		kWorldReferenceDepth	= MakeResult('WD', 7),

		// Expanding the reference would bring the world's referenced nodes beyond kMaxReferencedNodeCount.
		kWorldReferenceSize		= MakeResult('WD', 8)
	};

	// How deep referenced worlds may nest inside one another.
	constexpr int32 kMaxReferenceDepth = 8;

	// How many nodes the expanded references of one world may hold together: a few references at every
	// level of nesting would otherwise multiply into more copies than memory holds.
	constexpr int32 kMaxReferencedNodeCount = 65536;

	// An entry of the controller test list: a controller woken and put to sleep by its distance to the camera,
	// and whether the world has it awake.
	class ControllerTestEntry : public ListElement<ControllerTestEntry>, public MainMemory
	{
		public:

			Controller		*testController;
			bool			wokenFlag;

			ControllerTestEntry(Controller *controller, bool woken)
			{
				testController = controller;
				wokenFlag = woken;
			}
	};

	typedef void WorldCallbackProc(class WorldCallback *callback, void *cookie);

	// A function the world runs at the end of every Update, in list order. It may remove itself when called.
	class WorldCallback : public ListElement<WorldCallback>
	{
		private:

			WorldCallbackProc	*callbackProc;
			void				*callbackCookie;

		public:

			WorldCallback(WorldCallbackProc *proc, void *cookie)
			{
				callbackProc = proc;
				callbackCookie = cookie;
			}

			~WorldCallback();

			WorldCallbackProc *GetCallbackProc(void) const
			{
				return (callbackProc);
			}

			void *GetCallbackCookie(void) const
			{
				return (callbackCookie);
			}
	};

	// Receives what a walk of a terrain block finds: the terrain patches the patch rule takes for the view, and
	// the other geometry below the block.
	class TerrainCollector
	{
		public:

			virtual void CollectTerrainPatch(TerrainGeometry *patch) = 0;
			virtual void CollectBlockGeometry(Geometry *geometry) = 0;

		protected:

			~TerrainCollector() = default;
	};

	// The scene at run time: the node tree of one world under a root zone, the table of its controllers by
	// index, the lists the per-frame passes walk, and the current camera. The world manager makes one world at
	// a time, preprocesses it once and then drives its per-frame operations; an application derives its own
	// world and calls these operations from its overrides.
	class World : public LinkTarget
	{
		private:

			// One entry of the controller table; a free entry is in the list of free indices.
			struct ControllerEntry
			{
				Controller	*controller;
				int32		previousFree;
				int32		nextFree;
			};

			String<kMaxResourceNameLength>	worldName;
			ResourceLocation				resourceLocation;

			// The world that was current when a saved game was restored; reading the save consumes it, and this
			// world deletes it if it is still alive.
			Link							previousWorld;

			uint32							worldFlags;
			float							frameInterval;
			ColorRGBA						finalColorTransform[4];

			Zone							*rootNode;
			Skybox							*skyboxNode;
			const ColorRGBA					*clearColor;

			// Lets go of a camera that dies, and of the sound listener this world made of it: the sound manager
			// holds only a plain pointer to the camera's transform.
			class CameraLink : public Link
			{
				public:

					// The listener handed to the sound manager for the target; null while the world keeps it.
					const Transformable	*listener = nullptr;

					void SetTarget(LinkTarget *target) override;
			};

			CameraLink						cameraLink;
			Zone							*listenerZone;
			bool							cameraChanged;

			float							detailLevelBias;
			uint32							extraRenderFlags;
			int32							displayWidth;
			int32							displayHeight;

			// The kind of view being rendered, the nesting of portal views and the remote type of the remote view
			// being rendered. The state of the view itself lives with the view while it renders.
			struct WorldView;
			WorldView						*currentView;
			uint32							frameRenderFlags;
			int32							remotePortalDepth;
			int32							cameraPortalDepth;
			uint32							currentRemoteType;

			// One region of one plane: the plane of the fog space the current view found, facing out of the fog.
			RegionList						fogRegionList;
			Region							*fogRegion;

			// Filled per view and emptied at its end; the renderables belong to their nodes.
			BorrowedList<Renderable>		ambientRenderList;
			BorrowedList<Renderable>		renderList[kRenderListCount];
			BorrowedList<Renderable>		debugWireframeList;

			// The opaque geometry of the current view with the distance of its far side from the camera, filed into
			// the ambient list in that order once the view is collected: the depth test then spares the pixels that
			// nearer geometry hides, and what surrounds the camera (the ground, the sky dome) comes last.
			struct NearFirstEntry
			{
				float			distance;
				Renderable		*renderable;
			};

			Array<NearFirstEntry>			nearFirstArray;

			// The geometries found visible in the current view; a geometry in it is not collected again.
			BorrowedList<Geometry>			visibleGeometryList;

			Array<ControllerEntry>			controllerTable;
			int32							loadedControllerCount;
			int32							freeIndexHead;
			int32							freeIndexTail;

			// Double buffered: a pass moves each controller to the other list before it works on it.
			List<Controller>				movingControllerList[2];

			// Double buffered: the triggers met in the last frame and in this one, out of their zones' lists.
			List<ZoneLink<Trigger>>			activeTriggerList[2];

			// Double buffered: the positional sources that play but are not heard. The sources heard from the
			// listener's zone are in the other list, which the sound pass walks every frame. Both borrow.
			List<ZoneLink<Source>>			playingSourceList[2];
			List<ZoneLink<Source>>			alwaysSourceList;

			List<WorldCallback>				callbackList;

			// One record per distinct world name that a reference marker expanded; owned.
			Map<ReferencedWorld>			referencedWorldMap;
			int32							referencedNodeCount;

			// The application's interaction probes, the jobs to wait for and the colliders of the collider pass;
			// these lists only borrow.
			List<Interactor>				interactorList;
			List<ExtendedJob>				worldJobList;
			List<Collider>					colliderList;

			// While the colliders sweep the geometry, the subnodes of crowded zones sorted into cells, so that
			// each sweep meets only the nodes near it; empty otherwise. Owned.
			CollisionNodeIndex				*collisionIndex;

			// The collider pass's working arrays, kept for the next pass. Owned.
			ColliderPassBuffer				*colliderPassBuffer;

			// Owned entries and sectors.
			List<ControllerTestEntry>		controllerTestList;
			float							controllerTestRange;
			List<Sector>					sectorList[2];

			// Which list of each pair is current: controllers, triggers, zone effects, sources.
			uint8							listParity[4];

			float							worldTime;

			// How far back a streaking particle reaches, in milliseconds of its motion.
			float							streakTime;
			uint32							listenerUpdatePending;
			uint32							debugFlags;
			uint32							worldCounter[kWorldCounterCount];

			float							maxLightingDistance;
			float							maxShadowDistance;
			float							maxSoftShadowDistance;

			// The light regions the current view sees; emptied light by light by the light passes.
			List<VisibleLight>				visibleLightList;

			// The depth light whose shadow map was rendered this frame, so that a second view reuses it.
			const DepthLight				*shadowMapLight;

			// The shadow regions captured by kWorldDebugCapturedRegions, drawn in every view until deleted;
			// owned.
			List<Renderable>				capturedRegionList;

			// What the light pass of one light keeps while it runs.
			struct LightPass;
			LightPass						*currentLightPass;

			void InitializeWorld(uint32 flags);

			// The list parities, the world time, the counters and the final colour transform's scale and offset.
			void ResetFrameState(void);

			// Loads the tree from the world file or, with kWorldRestore, from the saved game.
			Zone *LoadRoot(uint32 *controllerCount);
			Node *LoadWorldFile(uint32 *controllerCount);
			Node *LoadSavedGame(uint32 *controllerCount);
			void UnlinkFreeIndex(int32 index);

			bool SetControllerTableCount(int32 count);

			void ReadDistances(void);

			// Moves every awake controller once.
			void MoveControllers(void);

			// Detects the colliders' contacts with the geometry and with one another, then lets them travel.
			void ProcessColliders(void);

			// Tests the pairs of the colliders whose swept boxes overlap, in the order of the boxes' minimum x,
			// and leaves the colliders of the buffer in that order.
			void FindColliderPairs(ColliderPassBuffer *buffer);
			void DeleteColliderPassBuffer(void);

			// Indexes the zones' subnodes for the sweeps of a pass, which move nothing; cleared after them (the
			// index keeps its memory for the next pass), deleted with the world.
			void BuildCollisionIndex(void);
			void ClearCollisionIndex(void);
			void DeleteCollisionIndex(void);

			// Moves the effects of the zone and of its subzones, each after it has gone to the other list.
			void MoveZoneEffects(Zone *zone);

			// Returns the triggers that no sweep met this frame to their zones and deactivates them.
			void AgeTriggers(void);

			void ActivateZoneTriggers(Zone *zone, const Point3D& start, const Point3D& end, float radius, Node *activator);

			// Counts down the play time of the playing sources and of the heard ones.
			void UpdateSourceTimes(void);

			// The level of detail, and the blend, of a visible geometry by its projected size.
			void ChooseGeometryLevel(Geometry *geometry, const FrustumCamera *camera);

			// The render traversal: one camera's view, then the regions it sees through portals, the views of the
			// portals it recorded, and what it collects into the render lists.
			void RenderCamera(FrustumCamera *camera, CameraRegion *cameraRegion, Portal *portal);
			void BuildCameraRegions(CameraRegion *region);
			void ProcessPortal(CameraRegion *region, Portal *portal);
			bool ProcessFogSpace(CameraRegion *region, FogSpace *fogSpace);
			void RecordPortal(Map<PortalData> *portalMap, Portal *portal, Zone *zone, int32 count, const Point3D *vertex);
			void RenderPortalViews(void);
			void RenderCameraPortal(const PortalData *data);
			void RenderRemotePortal(const PortalData *data);
			void CollectZone(CameraRegion *region);
			void CollectNode(Node *node, CameraRegion *region);
			void CollectGeometry(Geometry *geometry, CameraRegion *region);
			void FileNearFirst(void);

			// The block's patches and geometry for the view of the region.
			struct ViewTerrainCollector;
			struct ShadowMapTerrainCollector;
			void CollectBlock(Block *block, CameraRegion *region, const Region *occluder, const FrustumCamera *camera);

			// Sets the renderable's fogless draw flag when the view sees fog from outside and the node lies wholly
			// outside the fog, and clears it otherwise.
			void DecideFogless(Renderable *renderable, const Node *node);

			// The effects bonded to the region's zone that the region shows, each asked once per view to file its
			// renderables.
			void CollectEffects(CameraRegion *region);

			// The light passes of a view: the light regions the camera regions see, then every visible light.
			void CollectLightRegions(CameraRegion *cameraRegion, const Region *occluders);
			static bool OccludedByList(const Region *occluder, const Point3D& center, float radius);

			// The lit polyhedron's faces in the green debug renderable.
			static void DrawLitPolygons(const LightRegion *lightRegion);
			void RenderLights(FrustumCamera *camera);
			void RenderInfiniteLight(FrustumCamera *camera, Light *light);
			void RenderPointLight(FrustumCamera *camera, Light *light);

			// Moves the light's elements of the visible-light list into the pass's own list.
			void TakeLightRegions(Light *light, List<VisibleLight> *list);

			// The shadow regions of the camera regions in the zones the light's regions reach, each rebuilt
			// once for the light, collected for the casters' test.
			void CollectShadowRegions(LightPass *pass);

			// Walks the zones of the light regions whose shadows are not handled yet, casting from their nodes.
			void CastZoneShadows(LightPass *pass);
			void CastRegionShadows(LightPass *pass);
			void CastShadows(LightPass *pass, Node *node);
			void DrawInfiniteShadow(LightPass *pass, Geometry *geometry, int32 mode);
			void DrawPointShadow(LightPass *pass, Geometry *geometry, int32 mode);

			// Builds what is out of date in the shadow the geometry uses for the light: the light's cached
			// shadow for a static light while the geometry has a slot for it, else the geometry's own.
			void DrawShadow(LightPass *pass, Geometry *geometry, int32 mode);

			// Collects the light's lit set and draws its shadows and its light, bounded on the screen by what the
			// lit set can show.
			void RenderLitSet(LightPass *pass);
			// Where the camera sees the zone: the union of the screen bounds of its regions of that camera.
			static ProjectionRect GetZoneScreenBounds(Zone *zone, const FrustumCamera *camera);
			static void AddLitBounds(const Node *node, const CameraRegion *cameraRegion, const ProjectionRect& zoneBounds, const ProjectionRect& reachBounds, LightPass *pass);

			// The screen bounds where a point light's shadow of the caster can fall on a member of its lit set;
			// the whole screen for an infinite light or what has no box at hand. Drawn: the view draws the caster.
			static ProjectionRect GetShadowReachBounds(const LightPass *pass, const Geometry *caster, bool drawn);
			static LightStencilShadow *GetCachedShadow(const LightPass *pass, Geometry *geometry);

			// The shadow map's view: regions through the portals the light's camera sees, then the casters.
			void BuildShadowMapRegions(CameraRegion *region, const OrthoCamera *camera);
			void CollectShadowMapCasters(CameraRegion *region, const FrustumCamera *camera, BorrowedList<Renderable> *list);
			void CollectShadowMapNode(Node *node, const CameraRegion *region, const FrustumCamera *camera, BorrowedList<Renderable> *list);
			void CollectShadowMapGeometry(Geometry *geometry, const FrustumCamera *camera, BorrowedList<Renderable> *list);

			// The patches a terrain block shows the main camera cast into the map, with the block's other casters.
			void CollectShadowMapBlock(Block *block, const CameraRegion *region, const FrustumCamera *camera, BorrowedList<Renderable> *list);
			void DrawShadowMapList(BorrowedList<Renderable> *list);

			// The geometry and effects of the camera regions that the light reaches, drawn with the light.
			void CollectLitSet(LightPass *pass, BorrowedList<Renderable> *list);

			// Whether the node is the light's excluded node or lies in its model (reached through geometry and
			// bone super nodes).
			static bool Excluded(const Node *node, const Node *excluded);

			// The triangles of the collision octrees of the geometry the view's regions show, in the orange
			// debug renderable, batch by batch.
			void DrawCollisionOctrees(CameraRegion *region);
			void DrawCollisionOctrees(Node *node, CameraRegion *region);

			// The main view's extra passes for post-processing: the motion of the ambient, effect and second late
			// lists since the previous frame (cleared first when something leaves pixels undrawn), and the
			// distortion list's offsets.
			void RenderVelocity(const FrustumCamera *camera, bool clearVelocity);
			void RenderDistortion(void);

		protected:

			// Lines and planes of the light and shadow regions. Planes are (normal, distance).
			static WorldLine CalculateIntersectionLine(const Vector4D& p, const Vector4D& q);
			static Vector4D CalculateLinePointPlane(const WorldLine& line, const Point3D& point);
			static Vector4D CalculateLineDirectionPlane(const WorldLine& line, const Vector3D& direction);

			// The volume in which a caster's shadow volume may be cut by the camera's near plane, for a light
			// given as a direction toward it (w 0) or a position (w 1). A remote camera with an oblique projection
			// takes its portal polygon and clip plane in place of the near rectangle and near plane.
			static void CalculateNearRegion(const FrustumCamera *camera, const Vector4D& light, Region *region);

			// The same from a convex polygon lying in the near plane (normal toward the view) around the centre.
			static void CalculateNearRegion(int32 vertexCount, const Point3D *vertex, const Point3D& center, const Vector4D& nearPlane, const Vector4D& light, Region *region);

			// The planes from which a shadow of the light (a direction toward it, w 0, or a position, w 1) can
			// fall into the camera region: at most kMaxRegionPlaneCount.
			static void CalculateShadowRegion(const CameraRegion *cameraRegion, const Vector4D& light, Region *shadowRegion);

			// Draws the renderables that one light lights, after its shadows: each within its own screen bounds
			// when the light's pass found them.
			virtual void DrawLightRenderList(const Light *light, BorrowedList<Renderable> *list);

		public:

			World(const char *name, uint32 flags = 0);

			// Uses a ready-made tree, which the world owns from then on; Preprocess loads nothing.
			World(Zone *root, uint32 flags = 0);

			World(const World&) = delete;
			World& operator =(const World&) = delete;

			virtual ~World();

			const char *GetWorldName(void) const
			{
				return (worldName);
			}

			const ResourceLocation *GetResourceLocation(void) const
			{
				return (&resourceLocation);
			}

			uint32 GetWorldFlags(void) const
			{
				return (worldFlags);
			}

			void SetWorldFlags(uint32 flags)
			{
				worldFlags = flags;
			}

			World *GetPreviousWorld(void) const
			{
				return (static_cast<World *>(previousWorld.GetTarget()));
			}

			// The world takes ownership of the previous world and deletes it if reading a save has not.
			void SetPreviousWorld(World *world)
			{
				previousWorld.SetTarget(world);
			}

			Zone *GetRootNode(void) const
			{
				return (rootNode);
			}

			// The innermost zone that holds the point, searched from the root; null when the root does not hold
			// it. A transition zone holding the point is the answer only when the search ends in its owning zone,
			// and then with transition true its resolved zone is returned instead.
			Zone *FindZone(const Point3D& position, bool transition = false) const;

			// Fires the enabled triggers that a sphere of the radius moving from start to end (world space) meets.
			// A trigger that is neither 'ONCE' nor 'CONT' fires when first met and stays active, out of its zone's
			// list, for as long as each frame's sweeps meet it; the next Move deactivates it.
			void ActivateTriggers(const Point3D& start, const Point3D& end, float radius, Node *activator);

			// Which of each zone's two moving-effect lists is current.
			int32 GetZoneEffectParity(void) const
			{
				return (listParity[2]);
			}

			// The world manager's frame interval when the world was preprocessed: the time over which a particle
			// drawn as a streak shows its motion.
			float GetStreakTime(void) const
			{
				return (streakTime);
			}

			const List<ZoneLink<Trigger>> *GetActiveTriggerList(void) const
			{
				return (&activeTriggerList[listParity[1]]);
			}

			// The first direct subnode of the root of type 'SKYB', or null.
			Skybox *GetSkyboxNode(void) const
			{
				return (skyboxNode);
			}

			const ColorRGBA *GetClearColor(void) const
			{
				return (clearColor);
			}

			FrustumCamera *GetCamera(void) const;

			// Whether SetCamera gave the world a camera since the last Move.
			bool CameraChanged(void) const
			{
				return (cameraChanged);
			}

			Zone *GetListenerZone(void) const
			{
				return (listenerZone);
			}

			float GetFrameInterval(void) const
			{
				return (frameInterval);
			}

			// The scale (or the three rows, with kWorldFinalColorMatrix), then the offset in element 3.
			const ColorRGBA *GetFinalColorTransform(void) const
			{
				return (finalColorTransform);
			}

			// The colour transform of the finished image: a scale and an offset, or three rows (the red, green and
			// blue outputs) and an offset. The graphics manager takes it at every BeginRendering.
			void SetFinalColorTransform(const ColorRGBA& scale, const ColorRGBA& offset);
			void SetFinalColorTransform(const ColorRGBA& red, const ColorRGBA& green, const ColorRGBA& blue, const ColorRGBA& offset);

			float GetDetailLevelBias(void) const
			{
				return (detailLevelBias);
			}

			void SetDetailLevelBias(float bias)
			{
				detailLevelBias = bias;
			}

			uint32 GetExtraRenderFlags(void) const
			{
				return (extraRenderFlags);
			}

			void SetExtraRenderFlags(uint32 flags)
			{
				extraRenderFlags = flags;
			}

			int32 GetDisplayWidth(void) const
			{
				return (displayWidth);
			}

			int32 GetDisplayHeight(void) const
			{
				return (displayHeight);
			}

			void SetDisplaySize(int32 width, int32 height)
			{
				displayWidth = width;
				displayHeight = height;
			}

			uint32 GetWorldCounter(int32 index) const
			{
				return (worldCounter[index]);
			}

			void ResetWorldCounters(int32 count = kWorldCounterCount);

			uint32 GetDebugFlags(void) const
			{
				return (debugFlags);
			}

			void SetDebugFlags(uint32 flags)
			{
				debugFlags = flags;
			}

			float GetWorldTime(void) const
			{
				return (worldTime);
			}

			uint32 GetListenerUpdatePending(void) const
			{
				return (listenerUpdatePending);
			}

			float GetMaxLightingDistance(void) const
			{
				return (maxLightingDistance);
			}

			float GetMaxShadowDistance(void) const
			{
				return (maxShadowDistance);
			}

			float GetMaxSoftShadowDistance(void) const
			{
				return (maxSoftShadowDistance);
			}

			// The graphics settings set the distances directly.
			void SetMaxLightingDistance(float distance)
			{
				maxLightingDistance = distance;
			}

			void SetMaxShadowDistance(float distance)
			{
				maxShadowDistance = distance;
			}

			void SetMaxSoftShadowDistance(float distance)
			{
				maxSoftShadowDistance = distance;
			}

			// The depth light whose shadow map this frame rendered; null after BeginRendering.
			const DepthLight *GetShadowMapLight(void) const
			{
				return (shadowMapLight);
			}

			// The drawings of the shadow regions captured by kWorldDebugCapturedRegions.
			const List<Renderable> *GetCapturedRegionList(void) const
			{
				return (&capturedRegionList);
			}

			void DeleteCapturedRegions(void)
			{
				capturedRegionList.Purge();
			}

			// The depth light's shadow map, seen by an orthographic camera fitted to its shadow box through the
			// portals of its zone; the main camera chooses the casters' levels of detail.
			void RenderShadowMap(const DepthLight *light, const FrustumCamera *camera);

			// The geometries the current view found visible, in the order it found them; emptied at the end of
			// each view.
			const List<Geometry> *GetVisibleGeometryList(void) const
			{
				return (&visibleGeometryList);
			}

			void ClearVisibleGeometry(void)
			{
				visibleGeometryList.RemoveAll();
			}

			// The kinds of view of the frame so far (kRenderMainView and the others); the current view's while
			// one renders.
			uint32 GetFrameRenderFlags(void) const
			{
				return (frameRenderFlags);
			}

			int32 GetRemotePortalDepth(void) const
			{
				return (remotePortalDepth);
			}

			int32 GetCameraPortalDepth(void) const
			{
				return (cameraPortalDepth);
			}

			uint32 GetCurrentRemoteType(void) const
			{
				return (currentRemoteType);
			}

			const Region *GetFogRegion(void) const
			{
				return (fogRegion);
			}

			// The two debug renderables: orange for collision octrees, green for light regions. The world manager
			// makes them at its start and deletes them at its stop.
			static DebugRenderable *GetOctreeRenderable(void);
			static DebugRenderable *GetLightRegionRenderable(void);
			static void CreateDebugRenderables(void);
			static void DeleteDebugRenderables(void);

			int32 GetControllerCount(void) const
			{
				return (controllerTable.GetElementCount());
			}

			int32 GetLoadedControllerCount(void) const
			{
				return (loadedControllerCount);
			}

			// The current list of the positional sources that play out of hearing; the sound pass moves a source
			// to the heard list while the listener's zone hears it.
			List<ZoneLink<Source>> *GetPlayingSourceList(void)
			{
				return (&playingSourceList[listParity[3]]);
			}

			List<ZoneLink<Source>> *GetAlwaysSourceList(void)
			{
				return (&alwaysSourceList);
			}

			// The sound pass, run once a frame while the world renders, for the zone of the camera: the
			// listener takes the zone's acoustics room, and the sources heard in the zone through its source
			// regions start, follow their paths or stop.
			void UpdateListener(Zone *zone);

			// The current list of awake controllers.
			List<Controller> *GetMovingControllerList(void)
			{
				return (&movingControllerList[listParity[0]]);
			}

			void AddWorldCallback(WorldCallback *callback)
			{
				callbackList.Append(callback);
			}

			// Loads the tree (unless the world was given one), sizes the controller table and prepares the tree:
			// 0, or kWorldLoadFailed with nothing built. A world that failed is deleted, not preprocessed again.
			virtual EngineResult Preprocess(void);

			// Zeroes the counters and moves the awake controllers, unless the camera just changed, which it then
			// forgets.
			virtual void Move(void);

			// Updates the tree, moves the camera and fits its view to the display, then runs the world callbacks.
			virtual void Update(void);

			// Runs every interactor's probe and tells it what it engaged, tracked or let go.
			virtual void Interact(void);

			// Marks the listener for an update (unless kWorldListenerInhibit) and gives the graphics manager the
			// final colour transform and the times of the vertex programs.
			virtual void BeginRendering(void);

			// Ends the frame's views (post-processing runs) and advances the world time by the frame time,
			// modulo two minutes.
			virtual void EndRendering(void);

			// Renders the camera's view: from the camera's zone through the portals it sees, the zones, nodes and
			// geometry those regions show go into the render lists, the views of remote and camera portals seen are
			// rendered first, then the lists are drawn. Without a camera, or with a camera outside the world,
			// nothing is rendered. Without a graphics manager the views are walked and collected but not drawn.
			virtual void Render(void);

			// Finds the skybox and the clear colour on the root.
			void ProcessWorldProperties(void);

			// The controller at the index, or null for a free or out-of-range index.
			Controller *GetController(int32 index) const;

			// A free index: the oldest one freed, else a new entry at the end of the table.
			int32 NewControllerIndex(void);

			// Enters the controller at its index (a new one at the end for -1), waking it unless it sleeps.
			void AddController(Controller *controller);

			// Frees the controller's entry (indices of the world file are never reused) and puts it to sleep
			// (its Sleep).
			void RemoveController(Controller *controller);

			void WakeController(Controller *controller);
			void SleepController(Controller *controller);

			// The camera, or null. Unless kWorldListenerInhibit, the sound listener follows the camera.
			void SetCamera(FrustumCamera *camera);

			// Walks the block's tree in pre-order, leaving out what is disabled, kept out of rendering, hidden by a
			// sector or not visible in the region, and hands on the ordinary geometry and the terrain patches the
			// patch rule takes. A patch the occluders hide (null: none) is left out with its subtree; a coarse
			// patch that is taken stands for its finer patches, which are not walked.
			static void CollectTerrainPatches(Block *block, const Region *region, const Region *occluder, const FrustumCamera *camera, TerrainCollector *collector);

			// The terrain patch rule: a patch of level 0 (or without a terrain object) is always taken; a coarser
			// patch when its centre is farther from the camera, divided by the camera's focal length, than four
			// times its half size.
			static bool TerrainPatchTaken(const TerrainGeometry *patch, float voxelScale, const Point3D& cameraPosition, float focalLength);

			// The render pass's report of a visible geometry seen by the camera: counts it, chooses its level
			// of detail by its projected size and updates its controller when an update is pending.
			void ProcessGeometry(Geometry *geometry, const FrustumCamera *camera);

			// Expands every reference marker of the tree in pre-order, the references inside expanded content
			// too. The first error of a marker that was refused (a cycle, or nesting too deep) is returned; the
			// other markers are expanded all the same.
			EngineResult ExpandReferencedWorlds(uint32 unpackFlags);

			Map<ReferencedWorld> *GetReferencedWorldMap(void)
			{
				return (&referencedWorldMap);
			}

			// The nodes that expanded references hold in this world, bounded by kMaxReferencedNodeCount.
			int32 GetReferencedNodeCount(void) const
			{
				return (referencedNodeCount);
			}

			void AdjustReferencedNodeCount(int32 delta)
			{
				referencedNodeCount += delta;
			}

			List<Interactor> *GetInteractorList(void)
			{
				return (&interactorList);
			}

			void AddInteractor(Interactor *interactor);

			// The world waits for the job, and then runs its completion, in FinishWorldJobs.
			void AddWorldJob(ExtendedJob *job);
			void FinishWorldJobs(void);

			List<Collider> *GetColliderList(void)
			{
				return (&colliderList);
			}

			void AddCollider(Collider *collider);

			// A sphere of the radius swept from start to end (world space) against the geometry that queries of
			// the kind see: the earliest contact, with the parameter, the point met on the surface, its unit
			// normal, the geometry node and its zone. A motion of zero length meets nothing and leaves data as it
			// was. The excluded node and its subtree are passed by: a body's own model does not stand in its way.
			bool DetectCollision(const Point3D& start, const Point3D& end, float radius, uint32 kind, CollisionData *data, const Node *excludedTree = nullptr) const;

			// The capsule around the segment from position to position + axis, swept by the motion.
			bool DetectCapsuleCollision(const Point3D& position, const Vector3D& axis, float radius, const Vector3D& motion, uint32 kind, CollisionData *data, const Node *excludedTree = nullptr) const;

			// As DetectCollision, against the colliders of model nodes as well, except the excluded one: what was
			// met first.
			CollisionState QueryWorld(const Point3D& start, const Point3D& end, float radius, uint32 kind, CollisionData *data, const Collider *excluded = nullptr);

			// The acoustics property of the geometry between the point and the camera, for the sound sources;
			// null without a camera or when nothing lies between.
			Property *FindAcousticsProperty(const Point3D& position) const;

			// Visits the nodes of the type in the zone whose bounds reach the sphere, then through the open portals
			// and transition zones the sphere reaches, each zone once.
			static EnumerationResult EnumerateZoneNodes(Zone *zone, Type type, const Point3D& center, float radius, NodeEnumerationProc *proc, void *cookie);

			// The sectors the application made from the sector markers under the root: 0 active, 1 inactive.
			List<Sector> *GetSectorList(int32 index)
			{
				return (&sectorList[index]);
			}

			// The camera distance within which the controller test wakes controllers.
			float GetControllerTestRange(void) const
			{
				return (controllerTestRange);
			}

			void SetControllerTestRange(float range)
			{
				controllerTestRange = range;
			}

			const List<ControllerTestEntry> *GetControllerTestList(void) const
			{
				return (&controllerTestList);
			}

			// Called by the application once its world is preprocessed. Sectors come from the sector markers
			// directly under the root; the controller test list holds the controllers of the nodes marked for
			// it, with the range from the engine's strings.
			void InitSectors(void);
			void InitControllerTestList(void);
			void AddTestController(Controller *controller);

			// Run at the start of every Move, by the camera's position.
			void ProcessSectors(void);
			void ProcessControllerTest(void);
	};
}
