#pragma once

#include "core/TimeMgr.h"
#include "world/Camera.h"
#include "world/Link.h"

namespace Kz
{
	class GameWorld;

	// A straight move of a point at a constant velocity, in seconds.
	class LinearMove
	{
		private:

			Point3D		currentPoint;
			Point3D		endPoint;
			Vector3D	velocity;
			float		duration = 0.0F;
			float		remainingTime = 0.0F;
			float		lastStep = 0.0F;

		public:

			const Point3D& GetCurrentPoint(void) const
			{
				return (currentPoint);
			}

			const Point3D& GetEndPoint(void) const
			{
				return (endPoint);
			}

			float GetDuration(void) const
			{
				return (duration);
			}

			float GetRemainingTime(void) const
			{
				return (remainingTime);
			}

			// False, and no move, for a time that is not above 0.
			bool Begin(const Point3D& end, const Point3D& start, float time);

			// Moves on by the seconds and lands exactly on the end when the time is up; true while time remains.
			bool Step(float dt);
	};

	// The game's cameras: each follows a target node that the game world gives it, and the game world makes one
	// of them the world's camera, whose Move the world calls every frame.
	class ModelCamera : public FrustumCamera
	{
		private:

			// Lets go when the target dies, so a removed vehicle leaves no dangling view.
			Link		targetLink;

		protected:

			// The world that owns the camera; null until a game world takes it.
			GameWorld *GetGameWorld(void) const;

			// Looks along the azimuth and altitude from the position, and updates the node.
			void SetFrame(const Point3D& position, float azimuth, float altitude);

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
		public:

			void Move(void) override;
	};

	// Behind the walking driver, or at a node of the vehicle (chassis cameras, mirrors).
	class ThirdPersonCamera final : public ModelCamera
	{
		private:

			bool		mirrored = false;

		public:

			bool GetMirrored(void) const
			{
				return (mirrored);
			}

			// A mirror shows its view turned left for right: the camera's x axis points the other way, which
			// the renderer answers by turning every triangle's winding around.
			void SetMirrored(bool mirror)
			{
				mirrored = mirror;
			}

			void Move(void) override;

			// In a mirrored view the frustum's corners trade places as a mirroring portal's do, so that they
			// keep their winding.
			void CalculatePostTransform1(void) override;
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

			Interpolator	azimuthInterpolator;
			Interpolator	altitudeInterpolator;

			// Seconds until the automatic return to the rest view is considered again.
			float		idleTime = 2.0F;

			void BeginGlide(float targetAzimuth, float targetAltitude);

		public:

			void Move(void) override;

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

			// A wheel turn zooms over about a second: the step grows each frame until it reaches the speed.
			float		zoomSpeed = 0.0F;
			float		zoomStep = 0.0F;

		public:

			void Move(void) override;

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
			LinearMove	positionMove;
			bool		moving = false;

		public:

			void Move(void) override;

			bool GetMovingFlag(void) const
			{
				return (moving);
			}

			// Clearing it stops a timed move where the camera is.
			void SetMovingFlag(bool flag)
			{
				moving = flag;
			}

			const LinearMove& GetPositionMove(void) const
			{
				return (positionMove);
			}

			float GetHeightOffset(void) const
			{
				return (heightOffset);
			}

			void SetHeightOffset(float offset)
			{
				heightOffset = offset;
			}

			// Puts the camera at the point at once and turns it to the target.
			void SetCameraPosition(const Point3D& position);

			// Glides from where the camera stands to the point over the seconds.
			void MoveCameraTo(const Point3D& position, float time);
	};
}
