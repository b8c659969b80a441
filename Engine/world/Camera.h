#pragma once

#include "core/Engine.h"
#include "core/Heap.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "graphics/GraphicsMgr.h"
#include "world/Object.h"

namespace Kz
{
	enum : uint32
	{
		kObjectCamera		= 'CAMR'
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
}
