#pragma once

#include "core/Engine.h"
#include "core/Heap.h"
#include "core/MathQueries.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "graphics/GraphicsMgr.h"
#include "world/Node.h"
#include "world/Object.h"
#include "world/Region.h"

namespace Kz
{
	struct CollisionData;

	enum : uint32
	{
		kObjectCamera		= 'CAMR'
	};

	enum : uint32
	{
		kNodeCamera			= 'CAMR'
	};

	enum : uint32
	{
		kCameraFrustum		= 'FRUS',
		kCameraOrtho		= 'ORTH',
		kCameraRemote		= 'REMO'
	};

	enum : uint32
	{
		// When the world renders a camera portal's view through this camera, it finds the camera's zone
		// by the camera's position rather than taking the zone that owns the camera node.
		kCameraFindZoneByPosition	= 1 << 0
	};

	// Buffers a camera clears when it becomes current.
	enum : uint32
	{
		kClearColorBuffer	= 1 << 0,
		kClearDepthBuffer	= 1 << 1,
		kClearStencilBuffer	= 1 << 2
	};

	// What FrustumCameraObject::ProjectSphere found.
	enum : int32
	{
		kSphereContainsEye		= 0,
		kSphereProjected		= 1,
		kSphereNotOnScreen		= 2
	};

	// The shared data of a camera node: the kind of projection, where it goes on the display, its depth
	// range and what is cleared when it becomes current. The camera type selects the class and is packed
	// right after the object type. Camera objects are never replicated: a copied camera node shares its
	// object.
	class CameraObject : public Object, public MainMemory
	{
		private:

			uint32		cameraType;
			Rect		viewRect;			// display pixels, rows counted from the top
			float		nearDepth;
			float		farDepth;
			uint32		cameraFlags;
			uint32		clearFlags;
			ColorRGBA	clearColor;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			// The view rectangle, the depths and the clear colour are the owner's to set.
			explicit CameraObject(uint32 type);

		public:

			~CameraObject() override;

			uint32 GetCameraType(void) const
			{
				return (cameraType);
			}

			const Rect& GetViewRect(void) const
			{
				return (viewRect);
			}

			void SetViewRect(int32 left, int32 top, int32 right, int32 bottom)
			{
				viewRect = {left, top, right, bottom};
			}

			float GetNearDepth(void) const
			{
				return (nearDepth);
			}

			float GetFarDepth(void) const
			{
				return (farDepth);
			}

			void SetNearDepth(float depth)
			{
				nearDepth = depth;
			}

			void SetFarDepth(float depth)
			{
				farDepth = depth;
			}

			uint32 GetCameraFlags(void) const
			{
				return (cameraFlags);
			}

			void SetCameraFlags(uint32 flags)
			{
				cameraFlags = flags;
			}

			uint32 GetClearFlags(void) const
			{
				return (clearFlags);
			}

			void SetClearFlags(uint32 flags)
			{
				clearFlags = flags;
			}

			const ColorRGBA& GetClearColor(void) const
			{
				return (clearColor);
			}

			void SetClearColor(const ColorRGBA& color)
			{
				clearColor = color;
			}

			// Installs the projection of the camera's kind in the graphics manager, which calls it when the
			// camera becomes current.
			virtual void SetupProjection(void) const = 0;

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// One category, 'CAMR': a heading and the flag that finds the zone by position.
			int32 GetCategoryCount(void) const override;
			Type GetCategoryType(int32 index, const char **title) const override;
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;

			// A new empty camera object of the camera type at the cursor, which stays there; null for a type
			// that names no kind. Object::Construct calls it once it has moved past 'CAMR'.
			static CameraObject *Construct(Unpacker& data);
	};

	// A perspective camera. The focal length is the distance to the projection plane whose half-width
	// is 1; the aspect ratio is height over width.
	class FrustumCameraObject : public CameraObject
	{
		friend class CameraObject;

		private:

			uint32		projectionFlags;
			float		focalLength;
			float		aspectRatio;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			// Unpacking fills in the projection.
			explicit FrustumCameraObject(uint32 type);
			FrustumCameraObject(uint32 type, float focal, float aspect);

		public:

			FrustumCameraObject(float focal, float aspect);

			// kProjectionInfinite, kProjectionOblique.
			uint32 GetProjectionFlags(void) const
			{
				return (projectionFlags);
			}

			void SetProjectionFlags(uint32 flags)
			{
				projectionFlags = flags;
			}

			float GetFocalLength(void) const
			{
				return (focalLength);
			}

			void SetFocalLength(float focal)
			{
				focalLength = focal;
			}

			float GetAspectRatio(void) const
			{
				return (aspectRatio);
			}

			void SetAspectRatio(float aspect)
			{
				aspectRatio = aspect;
			}

			// Far depth, then focal length.
			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			void SetupProjection(void) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// The part of the screen, in device units, that a sphere covers; the centre is in the graphics
			// manager's eye space (looking down -z, y up). Returns kSphereContainsEye (rect untouched),
			// kSphereProjected (rect written, never beyond -1..1) or kSphereNotOnScreen.
			int32 ProjectSphere(const Point3D& center, float radius, ProjectionRect *rect) const;
	};

	// An orthographic camera over the given extents of its node's x and y axes.
	class OrthoCameraObject : public CameraObject
	{
		private:

			float		orthoLeft;
			float		orthoRight;
			float		orthoBottom;
			float		orthoTop;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			OrthoCameraObject();

			float GetOrthoLeft(void) const
			{
				return (orthoLeft);
			}

			float GetOrthoRight(void) const
			{
				return (orthoRight);
			}

			float GetOrthoBottom(void) const
			{
				return (orthoBottom);
			}

			float GetOrthoTop(void) const
			{
				return (orthoTop);
			}

			void SetOrthoRect(float left, float right, float bottom, float top)
			{
				orthoLeft = left;
				orthoRight = right;
				orthoBottom = bottom;
				orthoTop = top;
			}

			void SetupProjection(void) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// The perspective camera that renders the view through a remote portal: its remote transform carries the
	// view to the far side of the portal, the clip plane becomes the oblique near plane, and the projection
	// rectangle is the part of the screen the portal covers. Only the remote transform is stored; the remote
	// camera node sets the clip plane and the rectangle.
	class RemoteCameraObject final : public FrustumCameraObject
	{
		private:

			Transform4D			remoteTransform;
			Transform4D			inverseRemoteTransform;
			float				handedness;				// -1 for a mirroring remote transform
			Vector4D			clipPlane;
			ProjectionRect		projectionRect;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			RemoteCameraObject();
			RemoteCameraObject(float focal, float aspect, const Transform4D& transform, const Vector4D& plane);

			const Transform4D& GetRemoteTransform(void) const
			{
				return (remoteTransform);
			}

			const Transform4D& GetInverseRemoteTransform(void) const
			{
				return (inverseRemoteTransform);
			}

			float GetHandedness(void) const
			{
				return (handedness);
			}

			const Vector4D& GetClipPlane(void) const
			{
				return (clipPlane);
			}

			const ProjectionRect& GetProjectionRect(void) const
			{
				return (projectionRect);
			}

			// Also rebuilds the inverse and the handedness.
			void SetRemoteTransform(const Transform4D& transform);

			// The plane is given on the near side of the remote portal; it is carried through and turned to
			// face the camera.
			void SetClipPlane(const Vector4D& plane);

			// The portal's extents projected onto the plane at the focal length, in the camera's screen axes
			// (x right, y down, x from -1 to 1); kept clamped to the screen, with y turned up.
			void SetProjectionRect(float xmin, float xmax, float ymin, float ymax);

			void SetupProjection(void) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// A node that places a camera object in the world. Its world transform gives the eye position and the view
	// axes: x to the right of the image, y downward in it and z forward along the view. The camera type follows
	// the node type in the packed type data and matches the type of the camera object; the kinds add no chunks of
	// their own. A camera has no bounding sphere unless it has a manipulator (an editor handle).
	//
	// Data can pair a camera with an object of another kind. Such a camera has no projection: it sees every shape,
	// its rays run from its origin along z, and the regions it builds have no planes.
	class Camera : public Node
	{
		private:

			uint32		cameraType;

		protected:

			explicit Camera(uint32 type);
			Camera(const Camera& camera);

			// The node takes over the reference of a camera object just made; null (no memory) leaves it without.
			void AdoptObject(CameraObject *object);

		public:

			~Camera() override;

			uint32 GetCameraType(void) const
			{
				return (cameraType);
			}

			// The node's object when it is a camera object of the node's own camera type; null without an object
			// or when the data paired the node with an object of another kind.
			CameraObject *GetObject(void) const;

			// The node type, then the camera type.
			void PackType(Packer& data) const override;

			// A unit sphere about the node's origin, for the editor's handle; none without a manipulator.
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;

			// Each sets the 3x3 part of the node transform so that the camera looks along the unit direction and
			// leaves the position; the caller invalidates the node. Without an up vector the image's x axis stays
			// horizontal, which needs a direction with a horizontal part.
			void LookInDirection(const Vector3D& direction);
			void LookInDirection(const Vector3D& direction, const Vector3D& up);
			void LookAtPoint(const Point3D& point);
			void LookAtPoint(const Point3D& point, const Vector3D& up);

			// The ray through the image point (u, v), each 0 to 1 from the left and top edges, in camera space.
			// Only the origin and the direction are written.
			virtual void CastRay(float u, float v, Ray *ray) const = 0;

			// Whether a shape given in world space may be seen; conservative, as the region tests are.
			virtual bool SphereVisible(const Point3D& center, float radius) const = 0;
			virtual bool EllipsoidVisible(const Point3D& center, const Vector3D *axis) const = 0;
			virtual bool BoxVisible(const Point3D& center, const Vector3D *axis) const = 0;
			virtual bool CylinderVisible(const Point3D& p1, const Point3D& p2, float radius) const = 0;

			// The per-frame step of cameras that steer themselves; nothing here.
			virtual void Move(void);

			// A sphere of the radius swept from start to end through the camera's world, against the geometry
			// that camera moves see, and against the plane of a barrier fog space of the zone where it starts:
			// the earlier of the two, with its parameter and normal. False without a world or a contact. The
			// excluded node and its subtree are passed by, as a followed vehicle's own body.
			bool DetectCollision(const Point3D& start, const Point3D& end, float radius, CollisionData *data, const Node *excludedTree = nullptr) const;

			// An empty camera of the kind whose camera type is at the cursor, which stays there; null for a camera
			// type that names no kind, for data that ends before it, or when memory runs out. The object arrives
			// through the node's object index.
			static Camera *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	// An orthographic camera: it sees the box of its object's extents along its x and y axes and its depths
	// along z.
	class OrthoCamera final : public Camera
	{
		friend class Camera;

		private:

			OrthoCamera(const OrthoCamera& camera) = default;

			// Without an object, for the factory.
			explicit OrthoCamera(std::nullptr_t);

			// Left, right, bottom, top, near and far: the intervals along x, y and z. False without the object.
			bool GetInterval(float *interval) const;

			// The region's six planes; false without the object.
			bool CalculateSlabPlanes(Vector4D *plane) const;

		public:

			// With a new camera object.
			OrthoCamera();

			const OrthoCameraObject *GetOrthoObject(void) const
			{
				return (static_cast<const OrthoCameraObject *>(GetObject()));
			}

			Node *Replicate(void) const override;

			// Origin on the near plane's rectangle at (u, v), direction along z.
			void CastRay(float u, float v, Ray *ray) const override;

			bool SphereVisible(const Point3D& center, float radius) const override;
			bool EllipsoidVisible(const Point3D& center, const Vector3D *axis) const override;
			bool BoxVisible(const Point3D& center, const Vector3D *axis) const override;
			bool CylinderVisible(const Point3D& p1, const Point3D& p2, float radius) const override;

			// Six planes: the slabs of x, y and z. The last two are trailing planes, both in the mask.
			void BuildRegion(CameraRegion *region) const;
	};

	// A perspective camera, the camera of the world and the base of every camera that moves. Whenever the node
	// moves it recomputes what the many tests of a frame need: the inward normals of its four side planes (which
	// pass through the eye, so the tests need no constant), the corners of its near and far planes, and the sine
	// of the cone through its corners. The tests treat the far plane as infinitely far away.
	class FrustumCamera : public Camera
	{
		friend class Camera;

		public:

			enum
			{
				kFrustumLeft,
				kFrustumRight,
				kFrustumTop,
				kFrustumBottom
			};

			// A clipped portal or a face of a lit solid cut by another's planes fits.
			static constexpr int32 kMaxProjectedVertexCount = 48;

		private:

			float		coneSine;
			Vector3D	sidePlaneNormal[4];
			Point3D		nearCorner[4];
			Point3D		farCorner[4];
			Point3D		nearCenter;

			// The side planes in camera space: left (g, 0, 1) and right (-g, 0, 1) scaled by 1 / sqrt(g^2 + 1),
			// top (0, g, s) and bottom (0, -g, s) scaled by 1 / sqrt(g^2 + s^2).
			float		horizontalCoefficient[2];
			float		verticalCoefficient[2];

			void InitializeFrustum(void);

		protected:

			// Without an object: the kind or the unpacking supplies it.
			explicit FrustumCamera(uint32 type);
			FrustumCamera(const FrustumCamera& camera);

			// Corners 1 and 3 trade places, near and far, so that a mirrored view keeps their winding.
			void MirrorCorners(void);

		public:

			// With a new camera object of the focal length and aspect ratio.
			FrustumCamera(float focal, float aspect);

			const FrustumCameraObject *GetFrustumObject(void) const
			{
				return (static_cast<const FrustumCameraObject *>(GetObject()));
			}

			// The sine of the half-angle of the cone through the frustum's corners.
			float GetConeSine(void) const
			{
				return (coneSine);
			}

			// Inward, by kFrustumLeft, kFrustumRight, kFrustumTop and kFrustumBottom.
			const Vector3D& GetSidePlaneNormal(int32 index) const
			{
				return (sidePlaneNormal[index]);
			}

			// In world space, in the order (+x, -y), (-x, -y), (-x, +y), (+x, +y) of the camera's axes.
			const Point3D *GetNearCornerArray(void) const
			{
				return (nearCorner);
			}

			const Point3D *GetFarCornerArray(void) const
			{
				return (farCorner);
			}

			const Point3D& GetNearCenter(void) const
			{
				return (nearCenter);
			}

			Node *Replicate(void) const override;

			void CalculatePostTransform1(void) override;

			// Origin at the eye.
			void CastRay(float u, float v, Ray *ray) const override;

			bool SphereVisible(const Point3D& center, float radius) const override;
			bool EllipsoidVisible(const Point3D& center, const Vector3D *axis) const override;
			bool BoxVisible(const Point3D& center, const Vector3D *axis) const override;
			bool CylinderVisible(const Point3D& p1, const Point3D& p2, float radius) const override;

			// Whether a point infinitely far away in the direction, with the angular size of the tolerance, may
			// be seen.
			bool DirectionVisible(const Vector3D& direction, float tolerance) const;

			// Five planes: left, bottom, right and top through the eye, then the near plane, the one trailing
			// plane, in the mask.
			void BuildRegion(CameraRegion *region) const;

			// The screen bounds, in normalised device coordinates within -1..1, of the part of a world-space
			// convex polygon (at most kMaxProjectedVertexCount vertices) beyond the near plane. False, writing
			// nothing, when none of it lies there.
			bool ProjectPolygon(int32 vertexCount, const Point3D *vertex, ProjectionRect *bounds) const;

			// FrustumCameraObject::ProjectSphere for a world-space sphere.
			int32 ProjectSphere(const Point3D& center, float radius, ProjectionRect *bounds) const;
	};

	// The perspective camera that renders the view through a remote portal. Its world transform is the remote
	// transform of its object applied after the transform it would have as a plain node, so that it looks from
	// the far side of the portal.
	class RemoteCamera final : public FrustumCamera
	{
		private:

			int32		portalVertexCount;
			Point3D		portalVertex[CameraRegion::kMaxPortalPlaneVertexCount];
			Point3D		portalCentroid;

			RemoteCamera(const RemoteCamera& camera) = default;

		public:

			// Without an object, for unpacking.
			RemoteCamera();

			// With a new camera object of these values.
			RemoteCamera(float focal, float aspect, const Transform4D& remoteTransform, const Vector4D& clipPlane);

			const RemoteCameraObject *GetRemoteObject(void) const
			{
				return (static_cast<const RemoteCameraObject *>(GetObject()));
			}

			// The portal polygon of the last region built, carried to the far side of the remote portal.
			int32 GetPortalVertexCount(void) const
			{
				return (portalVertexCount);
			}

			const Point3D *GetPortalVertexArray(void) const
			{
				return (portalVertex);
			}

			const Point3D& GetPortalCentroid(void) const
			{
				return (portalCentroid);
			}

			Node *Replicate(void) const override;

			void CalculateWorldTransform(void) override;

			// In a mirrored view corners 1 and 3 trade places, so that the corners keep their winding.
			void CalculatePostTransform1(void) override;

			// The view through the visible portal polygon of k world-space vertices: k side planes through the
			// polygon carried to the far side of the portal, then the near plane and the object's clip plane.
			// Also sets the object's projection rectangle to the part of the screen the polygon covers. False,
			// changing nothing, for k outside 3 to 12 or without the remote camera object.
			bool BuildPortalRegion(const Point3D *vertex, int32 vertexCount, CameraRegion *region);
	};
}
