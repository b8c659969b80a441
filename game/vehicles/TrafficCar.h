#pragma once

#include "controllers/Controller.h"
#include "core/Containers.h"
#include "core/Matrix.h"

namespace Kz
{
	class PathComponent;
	class SignalTrigger;
	class TrafficCarEntry;

	enum : uint32
	{
		kControllerTrafficCar		= 'ccar'
	};

	// Moves a traffic car's model along its route's path, segment by segment, at the car's current speed, with
	// the model's y axis along the path; sets the remove flag at the end of the route or far from the camera.
	// Made only by the traffic's routes, never saved.
	class TrafficPathController : public Controller
	{
		public:

			enum : uint32
			{
				kCarBraking			= 2,
				kCarBlinkLeft		= 4,
				kCarBlinkRight		= 8,
				kCarTurning			= 16
			};

			// Beyond this horizontal distance from the camera a car leaves its route.
			static constexpr float kRemoveDistance = 250.0F;

		private:

			Transform4D			pathTransform;

			float				segmentParam = 0.0F;
			float				segmentEndParam = 1.0F;
			float				segmentLength = 0.0F;
			float				inverseSegmentLength = 0.0F;
			bool				segmentEndReached = false;

			void StartSegment(void);

		protected:

			TrafficCarEntry		*routeEntry;
			PathComponent		*currentSegment;
			Node				*chassisNode = nullptr;

			float				carLength = 0.0F;
			float				halfLength = 0.0F;
			float				accelerationTime = 2000.0F;

			// Metres per second, and the 'carp' acceleration.
			float				cruiseSpeed = 0.0F;
			float				carAcceleration = 0.0F;

			Point3D				carPosition;
			SignalTrigger		*obeyedTrigger = nullptr;
			uint32				carFlags = 0;
			float				currentSpeed = 0.0F;
			bool				removeFlag = false;

			float				remainingLength = 0.0F;

			// The segment's direction at the parameter, in world space, not normalised.
			Vector3D GetSegmentDirection(float param) const;

		public:

			// The car of the route entry, starting at the segment of the route's path.
			TrafficPathController(TrafficCarEntry *entry, PathComponent *segment);

			TrafficCarEntry *GetRouteEntry(void) const
			{
				return (routeEntry);
			}

			PathComponent *GetSegment(void) const
			{
				return (currentSegment);
			}

			float GetSegmentParam(void) const
			{
				return (segmentParam);
			}

			float GetRemainingLength(void) const
			{
				return (remainingLength);
			}

			Node *GetChassisNode(void) const
			{
				return (chassisNode);
			}

			float GetCarLength(void) const
			{
				return (carLength);
			}

			float GetHalfLength(void) const
			{
				return (halfLength);
			}

			float GetCruiseSpeed(void) const
			{
				return (cruiseSpeed);
			}

			const Point3D& GetCarPosition(void) const
			{
				return (carPosition);
			}

			uint32 GetCarFlags(void) const
			{
				return (carFlags);
			}

			// Metres per second.
			float GetCurrentSpeed(void) const
			{
				return (currentSpeed);
			}

			void SetCurrentSpeed(float speed)
			{
				currentSpeed = speed;
			}

			SignalTrigger *GetObeyedTrigger(void) const
			{
				return (obeyedTrigger);
			}

			bool GetRemoveFlag(void) const
			{
				return (removeFlag);
			}

			// A model without a "chassis" cannot be measured: it leaves its route at its first move.
			void Preprocess(void) override;

			// One frame of motion along the path.
			void Move(void) override;
	};

	// A traffic car: cruises at half its top speed, slows to 8 m/s before curves, follows the car ahead on its
	// route, stops at enabled signal triggers, and shows it with spinning and steering wheels, brake lights,
	// head lights at night and blinkers.
	class TrafficCarController final : public TrafficPathController
	{
		public:

			enum : uint32
			{
				kModeDriving		= 1,
				kModeStopping		= 2,
				kModeQueued			= 3
			};

			// A car ahead nearer than this gap is followed.
			static constexpr float kFollowGap = 15.0F;

			// Cars slow to this speed before a curve, from this far before it.
			static constexpr float kCurveSpeed = 8.0F;
			static constexpr float kCurveBrakeLength = 5.0F;

			enum : int32
			{
				kBlinkTime = 500
			};

		private:

			// A wheel node turns about its x axis; its parent, the wheel's pivot, about its z axis for steering.
			struct Wheel : public ListElement<Wheel>, public MainMemory
			{
				Node			*wheelNode;
				Matrix3D		restRotation;
				float			radius;
				bool			steering;
				float			spinAngle = 0.0F;
				float			steerAngle = 0.0F;

				Wheel(Node *node, const Matrix3D& rotation, float r, bool steer) : wheelNode(node), restRotation(rotation), radius(r), steering(steer)
				{
				}
			};

			enum
			{
				kLightBrake,
				kLightHead,
				kLightLeftBlink,
				kLightRightBlink,
				kLightTaxi,
				kLightCount
			};

			// What the car follows: the nearest car of its route ahead or a player's vehicle in its lane ahead,
			// whichever is nearer. A vehicle obeys no signal, and is taken to keep the speed it has.
			struct Leader
			{
				bool					present = false;
				bool					vehicle = false;
				float					gap = 0.0F;
				float					speed = 0.0F;
				float					targetSpeed = 0.0F;
				const SignalTrigger		*trigger = nullptr;
			};

			TrafficCarController		*carAhead = nullptr;
			Leader						leader;
			uint32						drivingMode = kModeDriving;

			float						brakingDistance = 0.0F;
			float						speedToLose = 0.0F;
			float						targetSpeed = 0.0F;
			float						steeringAngle = 0.0F;

			List<Wheel>					wheelList;
			Node						*lightNode[kLightCount] = {};
			int32						blinkerTimer = 0;

			float GapTo(const TrafficCarController *car) const;
			void FindCarAhead(void);
			void FindVehicleAhead(void);
			void CheckSignal(void);
			void UpdateSpeed(float seconds);
			void UpdateWheels(float seconds);
			void UpdateBlinker(int32 deltaTime);
			void SwitchOffBlinker(void);
			void ShowLights(void);

		public:

			TrafficCarController(TrafficCarEntry *entry, PathComponent *segment);
			~TrafficCarController() override;

			TrafficCarController(const TrafficCarController&) = delete;
			TrafficCarController& operator =(const TrafficCarController&) = delete;

			// Valid only during this car's move and until the next car of its route leaves: found again each frame.
			TrafficCarController *GetCarAhead(void) const
			{
				return (carAhead);
			}

			// Whether a player's vehicle in the car's lane is what it follows now.
			bool GetFollowsVehicle(void) const
			{
				return ((leader.present) && (leader.vehicle));
			}

			uint32 GetDrivingMode(void) const
			{
				return (drivingMode);
			}

			float GetTargetSpeed(void) const
			{
				return (targetSpeed);
			}

			float GetBrakingDistance(void) const
			{
				return (brakingDistance);
			}

			// Radians, positive to the left; half the curve's turn still ahead or behind.
			float GetSteeringAngle(void) const
			{
				return (steeringAngle);
			}

			int32 GetWheelCount(void) const
			{
				return (wheelList.GetElementCount());
			}

			void Preprocess(void) override;

			// The route removes the car, with this controller, when the path motion ends it.
			void Move(void) override;
	};
}
