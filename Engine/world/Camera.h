#pragma once

#include "core/Engine.h"
#include "core/Heap.h"
#include "core/Vector.h"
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

	// Buffers a camera clears when it becomes current.
	enum : uint32
	{
		kClearColorBuffer	= 1 << 0,
		kClearDepthBuffer	= 1 << 1,
		kClearStencilBuffer	= 1 << 2
	};

	// The shared data of a camera node: the kind of projection, where it goes on the display, its depth
	// range and what is cleared when it becomes current.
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

		protected:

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
	};

	// A perspective camera. The focal length is the distance to the projection plane whose half-width
	// is 1; the aspect ratio is height over width.
	class FrustumCameraObject : public CameraObject
	{
		private:

			uint32		projectionFlags;
			float		focalLength;
			float		aspectRatio;

		protected:

			FrustumCameraObject(uint32 type, float focal, float aspect);

		public:

			FrustumCameraObject(float focal, float aspect);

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

			void SetupProjection(void) const override;
	};

	// An orthographic camera over the given extents of its node's x and y axes.
	class OrthoCameraObject : public CameraObject
	{
		private:

			float		orthoLeft;
			float		orthoRight;
			float		orthoBottom;
			float		orthoTop;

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
	};
}
