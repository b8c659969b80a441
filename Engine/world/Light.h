#pragma once

#include "geometry/StencilShadow.h"
#include "world/LightObject.h"
#include "world/Node.h"
#include "world/Region.h"

namespace Kz
{
	class Light;
	class Portal;

	enum : uint32
	{
		kNodeLight			= 'LITE'
	};

	enum : uint32
	{
		kLightConnectorShadowSpace	= 'SHAD'
	};

	// A node that places a light object in the world and works out which parts of the world the light reaches:
	// a tree of light regions, the root in the light's zone and one more through each portal the light passes,
	// each listed in its zone. The light type follows the node type in the packed type data. A light names a
	// shadow space through its 'SHAD' connector, and one node that its light passes leave out.
	//
	// A light has no bounds of its own; its post-bounding step builds its regions, so they follow every move
	// and every invalidation.
	class Light : public Node
	{
		private:

			uint32						lightType;
			uint32						lightClass;

			Connector					shadowSpaceConnector;
			Link						exclusionLink;
			List<LightStencilShadow>	cachedShadowList;
			LightRegion					*rootRegion;

			void InitializeLight(void);

			static void LinkExcludedNode(Node *node, void *cookie);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			Light(uint32 type, uint32 lightClassType);

			// Type and class; the connector, the exclusion, the shadows and the regions start empty.
			Light(const Light& light);

			// The node holds the new object through its own reference; null (no memory) leaves it without one.
			void AdoptObject(LightObject *object);

			// The zone the light shines from: found by position with kLightSearchZone, else the owning zone.
			Zone *FindLightZone(void) const;

			// Deletes the region tree, which takes each region out of its zone's list.
			void DeleteRootRegion(void);

			// Replaces the region tree with a new root region with the given planes in the light's zone, listed
			// there; null, leaving no regions, for a light without an object or a zone.
			LightRegion *NewRootRegion(int32 planeCount = 0, const Vector4D *planeArray = nullptr);

			// The portals of a zone that a light may pass: enabled, direct (or remote and open to lights), not
			// barred by the mask, leading to an unmarked zone.
			static Zone *GetPassableDestination(Portal *portal, uint32 mask);

			// The polygon of the portal clipped by the region's planes, at most 12 vertices; 0 when nothing is left.
			static int32 ClipPortalPolygon(const Portal *portal, const LightRegion *region, Point3D *result);

			// A new subregion reached through the portal whose first face is the portal's polygon clipped by
			// region, without planes yet; null when nothing of the polygon is left.
			static LightRegion *NewPortalSubregion(LightRegion *region, Zone *zone, Portal *portal);

			// The portal mask of a light: stops at the portals closed to lights, and for static lights also at
			// those closed to static lights.
			uint32 GetPortalMask(void) const;

		public:

			~Light() override;

			// A new subregion of region in zone, listed there, reached through portal (null through a transition
			// bond), with a copy of region's planes or none; null when memory runs out.
			static LightRegion *NewSubregion(LightRegion *region, Zone *zone, Portal *portal, bool copyPlanes);

			uint32 GetLightType(void) const
			{
				return (lightType);
			}

			// kLightInfinite for infinite and depth lights, kLightPoint for the others.
			uint32 GetLightClass(void) const
			{
				return (lightClass);
			}

			// The light object when the node has one of its own light type; null without an object, or when the
			// data paired the node with an object of another kind.
			LightObject *GetObject(void) const;

			Connector *GetShadowSpaceConnector(void)
			{
				return (&shadowSpaceConnector);
			}

			// The shadow space the connector names, or null.
			Node *GetShadowSpace(void) const
			{
				return (static_cast<Node *>(shadowSpaceConnector.GetTarget()));
			}

			// The node the light passes leave out; null when there is none or it died.
			Node *GetExcludedNode(void) const
			{
				return (static_cast<Node *>(exclusionLink.GetTarget()));
			}

			void SetExcludedNode(Node *node)
			{
				exclusionLink.SetTarget(node);
			}

			List<LightStencilShadow> *GetCachedShadowList(void)
			{
				return (&cachedShadowList);
			}

			// The root of the region tree; null until the light was updated in a zone.
			LightRegion *GetRootRegion(void) const
			{
				return (rootRegion);
			}

			// The node type, then the light type.
			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// With kLightReferenceShadowSpace, a light without a shadow space takes the one that the nearest
			// enclosing reference marker names.
			void Preprocess(void) override;

			// The cached shadows go with the world.
			void Detach(void) override;

			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;

			// The node's settings, then a heading and the setting of the flag that gives copies their own object.
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;

			// Fills in the lit polyhedron of one region the first time a light pass needs it. A region without
			// a portal polygon (the root of most kinds) is left alone.
			virtual void BuildRegionPolyhedron(LightRegion *region) const;

			// An empty light of the kind whose light type is at the cursor, which stays there; null for a type
			// that names no kind or data that ends before it.
			static Light *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	// A directional light: it shines along its node's -z axis from infinitely far away.
	class InfiniteLight : public Light
	{
		private:

			void PropagateRegion(LightRegion *region);

		protected:

			explicit InfiniteLight(uint32 type);
			InfiniteLight(uint32 type, LightObject *object);
			InfiniteLight(const InfiniteLight& light) = default;

			// Builds the region tree: the root in the light's zone, then through every portal facing the light.
			void BuildRegions(void);

		public:

			InfiniteLight();
			explicit InfiniteLight(const ColorRGB& color);

			Node *Replicate(void) const override;
			void CalculatePostBounding(void) override;
			void BuildRegionPolyhedron(LightRegion *region) const override;
	};

	// An infinite light that the world renders with a shadow map fitted to its shadow box: the box of its
	// shadow space, else that of its zone's bounds.
	class DepthLight final : public InfiniteLight
	{
		public:

			// In the light's space: the size along each axis, the centre's x and y, and the largest z.
			struct ShadowBox
			{
				float	width;
				float	height;
				float	depth;
				float	centerX;
				float	centerY;
				float	farZ;
			};

		private:

			ShadowBox		shadowBox;

			DepthLight(const DepthLight& light);

			void CalculateShadowBox(void);

		public:

			DepthLight();
			explicit DepthLight(const ColorRGB& color);

			const ShadowBox& GetShadowBox(void) const
			{
				return (shadowBox);
			}

			Node *Replicate(void) const override;
			void CalculatePostBounding(void) override;
	};

	// A light that shines in every direction from its position as far as its range.
	class PointLight : public Light
	{
		protected:

			explicit PointLight(uint32 type);
			PointLight(uint32 type, LightObject *object);
			PointLight(const PointLight& light) = default;

			// The range, widened by the core radius with kLightStaticRegions.
			float GetRegionRange(void) const;

			// The regions in the zones the range sphere reaches through portals, below region.
			void PropagateRegion(LightRegion *region);

		public:

			PointLight();
			PointLight(const ColorRGB& color, float range);

			Node *Replicate(void) const override;
			void CalculatePostBounding(void) override;
			void BuildRegionPolyhedron(LightRegion *region) const override;
	};

	// A point light that projects a cube texture.
	class CubeLight final : public PointLight
	{
		private:

			CubeLight(const CubeLight& light) = default;

		public:

			CubeLight();
			CubeLight(const ColorRGB& color, float range, const char *name);

			Node *Replicate(void) const override;
	};

	// A point light that projects a texture through a pyramid along its node's +z axis; the root region is that
	// pyramid.
	class SpotLight final : public PointLight
	{
		private:

			SpotLight(const SpotLight& light) = default;

		public:

			SpotLight();
			SpotLight(const ColorRGB& color, float range, float apex, const char *name);

			Node *Replicate(void) const override;
			void CalculatePostBounding(void) override;
			void BuildRegionPolyhedron(LightRegion *region) const override;
	};
}
