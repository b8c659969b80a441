#pragma once

#include "core/TimeMgr.h"
#include "world/Camera.h"

namespace Kz
{
	class Marker;
	class World;

	// A perspective camera steered by two angles: the azimuth about the world's z axis and the altitude above
	// the horizontal, both in radians.
	class OrientedCamera : public FrustumCamera
	{
		private:

			float		azimuth;
			float		altitude;

		protected:

			OrientedCamera(float focal, float aspect);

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

			// Looks along the two angles.
			void Move(void) override;
	};

	// Movement bits of a spectator camera, set and cleared by its owner; the contact bits are the camera's own.
	enum : uint32
	{
		kSpectatorMoveForward		= 1 << 0,
		kSpectatorMoveBackward		= 1 << 1,
		kSpectatorMoveLeft			= 1 << 2,
		kSpectatorMoveRight			= 1 << 3,
		kSpectatorMoveUp			= 1 << 4,
		kSpectatorMoveDown			= 1 << 5,
		kSpectatorPlanarContact1	= 1 << 8,
		kSpectatorPlanarContact2	= 1 << 9,

		kSpectatorMoveMask			= 0x3F
	};

	// A camera that flies under its owner's movement bits and the mouse, speeding up while it moves, and slides
	// along the world's geometry (and barrier fog planes) instead of passing through them. It keeps up to two
	// contact planes across frames, with a small offset that holds it off them.
	class SpectatorCamera final : public OrientedCamera
	{
		private:

			uint32			movementFlags;
			float			collisionRadius;
			float			spectatorSpeed;
			float			speedScale;
			Vector3D		contactNormal[2];
			Vector3D		contactOffset;

			// The offset that holds the camera off the planes in contact.
			Vector3D CalculatePushOff(void) const;

			// Whether the plane is still there, just behind the camera's sphere.
			bool ProbeContact(int32 index) const;

		public:

			SpectatorCamera(float focal, float aspect, float radius);

			uint32 GetMovementFlags(void) const
			{
				return (movementFlags);
			}

			void SetMovementFlags(uint32 flags)
			{
				movementFlags = flags;
			}

			float GetSpectatorSpeed(void) const
			{
				return (spectatorSpeed);
			}

			float GetSpeedScale(void) const
			{
				return (speedScale);
			}

			void SetSpeedScale(float scale)
			{
				speedScale = scale;
			}

			const Vector3D& GetContactNormal(int32 index) const
			{
				return (contactNormal[index]);
			}

			const Vector3D& GetContactOffset(void) const
			{
				return (contactOffset);
			}

			// One frame of flight by the game frame time, then the turn by the input manager's mouse motion.
			void Move(void) override;
	};

	// A camera that measures the frame rate: it visits the markers of a list in turn, turns a full circle at
	// each, and reports the average frame rate to the log. When it is done it gives the world back its camera
	// and deletes itself.
	class BenchmarkCamera final : public OrientedCamera
	{
		private:

			DeferredEvent	reportEvent;
			World			*benchmarkWorld;
			FrustumCamera	*savedCamera;
			Marker			*currentMarker;
			int32			stepCounter;
			int32			frameCount;
			int32			totalTime;

			void SetMarker(Marker *marker);

			static void ReportResult(DeferredEvent *event, void *cookie);

		public:

			BenchmarkCamera(float focal, float aspect);
			~BenchmarkCamera() override;

			int32 GetFrameCount(void) const
			{
				return (frameCount);
			}

			int32 GetTotalTime(void) const
			{
				return (totalTime);
			}

			Marker *GetCurrentMarker(void) const
			{
				return (currentMarker);
			}

			// Makes itself the world's camera and starts at the marker; nothing happens without a marker.
			void BeginBenchmark(World *world, Marker *marker);

			void Move(void) override;
	};
}
