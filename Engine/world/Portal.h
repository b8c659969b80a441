#pragma once

#include "world/Zone.h"

namespace Kz
{
	class FrustumCamera;
	class Texture;

	enum : uint32
	{
		kNodePortal			= 'PORT'
	};

	enum : uint32
	{
		kObjectPortal		= 'PORT'
	};

	enum : uint32
	{
		kPortalDirect		= 'DRCT',
		kPortalRemote		= 'REMO',
		kPortalCamera		= 'CAMR',
		kPortalOcclusion	= 'OCCL'
	};

	// Portal flags: one word for every kind; each kind's settings expose the bits that concern it.
	enum : uint32
	{
		kPortalLightInhibit			= 1 << 0,		// lights do not pass when they build their regions
		kPortalStaticLightInhibit	= 1 << 1,		// static lights do not pass
		kPortalShadowMapInhibit		= 1 << 2,		// the shadow-map region walk does not pass
		kPortalFogInhibit			= 1 << 3,		// the fog-space search stops beyond the portal
		kPortalSkyboxInhibit		= 1 << 4,		// the remote view draws no skybox
		kPortalAllowRemoteLight		= 1 << 7,		// lights pass this remote portal, closed to them otherwise
		kPortalObliqueFrustum		= 1 << 8,		// the remote camera has an oblique near plane
		kPortalRecursive			= 1 << 9		// the portal stays enabled while its own view renders
	};

	// Remote types: what the remote view of a remote portal shows.
	enum : uint32
	{
		kRemoteReflection	= 'RFLC',
		kRemoteRefraction	= 'RFRC'
	};

	// The shared data of a portal node: a flat convex polygon in the node's plane z = 0, whose side z > 0 is the
	// front, and the portal flags. The portal type tells the kinds apart and follows the object type in the
	// packed type data.
	class PortalObject : public Object, public MainMemory
	{
		public:

			// Every clipping buffer of the traversals holds this many vertices.
			static constexpr int32 kMaxPortalVertexCount = 12;

		private:

			uint32		portalType;
			uint32		portalFlags;
			int32		vertexCount;
			Point3D		portalVertex[kMaxPortalVertexCount];

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			// Without vertices, for the factory.
			explicit PortalObject(uint32 type);

			PortalObject(uint32 type, const Vector2D& size);

		public:

			uint32 GetPortalType(void) const
			{
				return (portalType);
			}

			uint32 GetPortalFlags(void) const
			{
				return (portalFlags);
			}

			void SetPortalFlags(uint32 flags)
			{
				portalFlags = flags;
			}

			int32 GetVertexCount(void) const
			{
				return (vertexCount);
			}

			const Point3D *GetVertexArray(void) const
			{
				return (portalVertex);
			}

			// False, keeping the polygon it had, for a count outside 0 to 12.
			bool SetVertexArray(int32 count, const Point3D *vertex);

			// The rectangle (0, 0, 0), (sx, 0, 0), (sx, sy, 0), (0, sy, 0), counter-clockwise seen from the front.
			void SetPortalSize(const Vector2D& size);

			// The object type, then the portal type.
			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;

			// A vertex count outside 0 to 12 is refused as invalid data, and the polygon stays as it was.
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// An empty object of the kind whose portal type is at the cursor, which stays there; null for a portal
			// type that names no kind, for data that ends before it, or when memory runs out.
			static PortalObject *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	// An opening into another zone. Its settings expose the flags of lights, shadows and fog.
	class DirectPortalObject final : public PortalObject
	{
		public:

			DirectPortalObject();
			explicit DirectPortalObject(const Vector2D& size);

			int32 GetCategoryCount(void) const override;
			Type GetCategoryType(int32 index, const char **title) const override;
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	// An occluder: what lies behind its polygon is hidden.
	class OcclusionPortalObject final : public PortalObject
	{
		public:

			OcclusionPortalObject();
			explicit OcclusionPortalObject(const Vector2D& size);
	};

	// A window onto a remote view: a mirror, a refracting surface or a view of another place.
	class RemotePortalObject final : public PortalObject
	{
		private:

			uint32		remoteType;
			uint32		locatorType;
			float		detailBias;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			RemotePortalObject();
			explicit RemotePortalObject(const Vector2D& size);

			// kRemoteReflection, kRemoteRefraction, or 0 for any other view.
			uint32 GetRemoteType(void) const
			{
				return (remoteType);
			}

			void SetRemoteType(uint32 type)
			{
				remoteType = type;
			}

			// 0, or the type of the locator marker from which a controller places the remote view.
			uint32 GetLocatorType(void) const
			{
				return (locatorType);
			}

			void SetLocatorType(uint32 type)
			{
				locatorType = type;
			}

			// Added to the world's level-of-detail bias while the view renders.
			float GetDetailBias(void) const
			{
				return (detailBias);
			}

			void SetDetailBias(float bias)
			{
				detailBias = bias;
			}

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetCategoryCount(void) const override;
			Type GetCategoryType(int32 index, const char **title) const override;
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	// A surface that shows what a camera sees, rendered into a texture of the render size.
	class CameraPortalObject final : public PortalObject
	{
		private:

			int32		renderWidth;
			int32		renderHeight;
			float		detailBias;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			CameraPortalObject();
			CameraPortalObject(const Vector2D& size, int32 width, int32 height);

			int32 GetRenderWidth(void) const
			{
				return (renderWidth);
			}

			int32 GetRenderHeight(void) const
			{
				return (renderHeight);
			}

			void SetRenderSize(int32 width, int32 height)
			{
				renderWidth = width;
				renderHeight = height;
			}

			float GetDetailBias(void) const
			{
				return (detailBias);
			}

			void SetDetailBias(float bias)
			{
				detailBias = bias;
			}

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// A node through which something is seen: its object's polygon, placed in a zone. The zone connector names the
	// destination zone of a direct portal and the zone where a remote portal's view starts. The world-space plane
	// and polygon are kept up to date with the transform, for the many tests of each view.
	class Portal : public Node
	{
		private:

			ZoneLink<Portal>	zoneLink;
			uint32				portalType;
			Connector			zoneConnector;
			Vector4D			worldPlane;
			Point3D				worldVertex[PortalObject::kMaxPortalVertexCount];

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			explicit Portal(uint32 type);
			Portal(const Portal& portal);

		public:

			~Portal() override;

			uint32 GetPortalType(void) const
			{
				return (portalType);
			}

			// The portal object when the node has one of its own portal type; null without an object, or when the
			// data paired the node with an object of another kind.
			PortalObject *GetObject(void) const;

			ZoneLink<Portal> *GetZoneLink(void)
			{
				return (&zoneLink);
			}

			// The zone the connector names; null when it names none or a node that is not a zone.
			Zone *GetConnectedZone(void) const;

			void SetConnectedZone(Zone *zone)
			{
				zoneConnector = zone;
			}

			// The plane z = 0 of the node in world space: its value at a world point is the point's local z.
			const Vector4D& GetWorldPlane(void) const
			{
				return (worldPlane);
			}

			// The polygon in world space, as many vertices as the object has.
			const Point3D *GetWorldVertexArray(void) const
			{
				return (worldVertex);
			}

			// Leaves the portal list of the owning zone, then the tree.
			void Detach(void) override;

			// The node type, then the portal type.
			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// Joins the zone's occlusion-portal list (occlusion portals) or its portal list (the others).
			void EnterZone(Zone *zone) override;

			void CalculatePostTransform1(void) override;

			// The sphere about the polygon's average vertex; none for fewer than three vertices.
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;

			// An empty portal of the kind whose portal type is at the cursor, which stays there; null for a portal
			// type that names no kind, for data that ends before it, or when memory runs out.
			static Portal *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	class DirectPortal final : public Portal
	{
		private:

			DirectPortal(const DirectPortal& portal) = default;

		public:

			// Without an object, for the factory.
			DirectPortal();
			explicit DirectPortal(const Vector2D& size);

			Node *Replicate(void) const override;
	};

	class OcclusionPortal final : public Portal
	{
		private:

			OcclusionPortal(const OcclusionPortal& portal) = default;

		public:

			OcclusionPortal();
			explicit OcclusionPortal(const Vector2D& size);

			Node *Replicate(void) const override;
	};

	// A remote portal maps its view through the remote transform, given in the portal's own space.
	class RemotePortal final : public Portal
	{
		private:

			Transform4D		remoteTransform;
			Transform4D		previousRemoteTransform;

			RemotePortal(const RemotePortal& portal) = default;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			RemotePortal();
			explicit RemotePortal(const Vector2D& size);

			const Transform4D& GetRemoteTransform(void) const
			{
				return (remoteTransform);
			}

			void SetRemoteTransform(const Transform4D& transform)
			{
				remoteTransform = transform;
			}

			// The view transform of the last remote view; invalid (element 3,3 zero) until a view was rendered.
			const Transform4D& GetPreviousRemoteTransform(void) const
			{
				return (previousRemoteTransform);
			}

			void SetPreviousRemoteTransform(const Transform4D& transform)
			{
				previousRemoteTransform = transform;
			}

			Node *Replicate(void) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// Without a locator type, the remote transform becomes a mirror through the portal plane, or for a
			// refraction the identity; with one, a controller places the view and the transform is left alone.
			void Preprocess(void) override;
	};

	// A surface showing a camera's view, rendered into its target texture. The size callback hears the final
	// render size before each view.
	class CameraPortal final : public Portal
	{
		public:

			typedef void SizeProc(int32 width, int32 height, void *cookie);

		private:

			Texture			*targetTexture;
			SizeProc		*sizeProc;
			void			*sizeCookie;

			// The camera whose view the portal shows; the link lets go of a camera that dies.
			Link			cameraLink;

			// The copy has no camera, texture or callback.
			CameraPortal(const CameraPortal& portal);

		public:

			// Without an object, for the factory.
			CameraPortal();
			CameraPortal(const Vector2D& size, int32 width, int32 height);
			~CameraPortal() override;

			FrustumCamera *GetTargetCamera(void) const;

			// The camera whose view is rendered into the texture; null for none, and the portal shows nothing.
			void SetTargetCamera(FrustumCamera *camera);

			Texture *GetTargetTexture(void) const
			{
				return (targetTexture);
			}

			// Holds a reference on the new texture (null for none) and releases the old one.
			void SetTargetTexture(Texture *texture);

			SizeProc *GetSizeProc(void) const
			{
				return (sizeProc);
			}

			void *GetSizeCookie(void) const
			{
				return (sizeCookie);
			}

			void SetSizeProc(SizeProc *proc, void *cookie = nullptr)
			{
				sizeProc = proc;
				sizeCookie = cookie;
			}

			Node *Replicate(void) const override;
	};
}
