#pragma once

#include "world/Camera.h"
#include "world/Link.h"

namespace Kz
{
	// The game's cameras: each follows a target node that the game world gives it, and the game world makes one
	// of them the world's camera. They keep the view state that the world's selections set; the per-frame
	// following of the target and of the mouse is each class's Move, which the engine camera's does not do.
	class ModelCamera : public FrustumCamera
	{
		private:

			// Lets go when the target dies, so a removed vehicle leaves no dangling view.
			Link		targetLink;

		public:

			// The game's focal length, aspect ratio 1; never cloned or animated with a tree.
			ModelCamera();

			ModelCamera(const ModelCamera&) = delete;
			ModelCamera& operator =(const ModelCamera&) = delete;

			Node *GetTargetNode(void) const
			{
				return (static_cast<Node *>(targetLink.GetTarget()));
			}

			void SetTargetNode(Node *node)
			{
				targetLink.SetTarget(node);
			}

			void SetFocalLength(float focal);
	};

	// The walking driver's eyes.
	class FirstPersonCamera final : public ModelCamera
	{
	};

	// Behind the walking driver, or at a node of the vehicle (chassis cameras, mirrors).
	class ThirdPersonCamera final : public ModelCamera
	{
	};

	// The driver's view in the cockpit, turned by azimuth and altitude within limits about a rest view.
	class OrbitCamera final : public ModelCamera
	{
		public:

			// The cockpit view's states: turned freely, gliding back to a view, a look at the door requested.
			enum : int32
			{
				kOrbitFree		= 0,
				kOrbitGliding	= 1,
				kOrbitDoorLook	= 2
			};

		private:

			int32		orbitState = kOrbitFree;
			float		azimuth = 0.0F;
			float		altitude = 0.0F;
			float		azimuthLimit = 0.0F;
			float		altitudeLimit = 0.0F;
			float		restAzimuth = 0.0F;
			float		restAltitude = 0.0F;

		public:

			int32 GetOrbitState(void) const
			{
				return (orbitState);
			}

			void SetOrbitState(int32 state)
			{
				orbitState = state;
			}

			float GetAzimuth(void) const
			{
				return (azimuth);
			}

			float GetAltitude(void) const
			{
				return (altitude);
			}

			void SetView(float viewAzimuth, float viewAltitude)
			{
				azimuth = viewAzimuth;
				altitude = viewAltitude;
			}

			float GetAzimuthLimit(void) const
			{
				return (azimuthLimit);
			}

			float GetAltitudeLimit(void) const
			{
				return (altitudeLimit);
			}

			void SetLimits(float azimuthMax, float altitudeMax)
			{
				azimuthLimit = azimuthMax;
				altitudeLimit = altitudeMax;
			}

			float GetRestAzimuth(void) const
			{
				return (restAzimuth);
			}

			float GetRestAltitude(void) const
			{
				return (restAltitude);
			}

			void SetRestView(float viewAzimuth, float viewAltitude)
			{
				restAzimuth = viewAzimuth;
				restAltitude = viewAltitude;
			}
	};

	// Circles the vehicle at a zoom distance kept between a minimum and a maximum.
	class ChaseCamera final : public ModelCamera
	{
		private:

			float		azimuth = 0.0F;
			float		altitude = 0.0F;
			float		zoomDistance = 0.0F;
			float		minZoomDistance = 0.0F;
			float		maxZoomDistance = 0.0F;

		public:

			float GetAzimuth(void) const
			{
				return (azimuth);
			}

			void SetAzimuth(float angle)
			{
				azimuth = angle;
			}

			float GetAltitude(void) const
			{
				return (altitude);
			}

			void SetAltitude(float angle)
			{
				altitude = angle;
			}

			float GetZoomDistance(void) const
			{
				return (zoomDistance);
			}

			void SetZoomDistance(float distance)
			{
				zoomDistance = distance;
			}

			float GetMinZoomDistance(void) const
			{
				return (minZoomDistance);
			}

			float GetMaxZoomDistance(void) const
			{
				return (maxZoomDistance);
			}

			void SetZoomRange(float minDistance, float maxDistance)
			{
				minZoomDistance = minDistance;
				maxZoomDistance = maxDistance;
			}
	};

	// The story chapters' scripted views: stands at a point and looks at its target, raised by a height offset.
	class LookAtCamera final : public ModelCamera
	{
		private:

			float		heightOffset = 0.0F;

		public:

			float GetHeightOffset(void) const
			{
				return (heightOffset);
			}

			void SetHeightOffset(float offset)
			{
				heightOffset = offset;
			}

			// Puts the camera at the point at once.
			void SetCameraPosition(const Point3D& position);
	};
}
