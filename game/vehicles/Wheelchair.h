#pragma once

#include "vehicles/GameCharacter.h"
#include "world/Node.h"

namespace Kz
{
	enum : uint32
	{
		kControllerWheelchair		= 'whel',
		kModelWheelchair			= 'whel'
	};

	// Motion modes of a wheelchair.
	enum : uint32
	{
		kWheelchairAtRest			= 0,
		kWheelchairRolling			= 1,
		kWheelchairTurning			= 2
	};

	// Wheelchair flags.
	enum : uint32
	{
		kWheelchairHeld				= 1 << 2
	};

	// Controller messages of a wheelchair.
	enum : uint32
	{
		kWheelchairMessageRoll			= 5,
		kWheelchairMessageStop			= 6,
		kWheelchairMessageTurn			= 7,
		kWheelchairMessageStopTurning	= 8,
		kWheelchairMessageSeatOn		= 9,
		kWheelchairMessageSeatOff		= 10,
		kWheelchairMessageLiftOn		= 11,
		kWheelchairMessageLiftOff		= 12
	};

	// A wheelchair that a story character rides on its "mount" node. It rolls to points and nodes, turns on
	// the spot, spins its wheels with the distance rolled, climbs low kerbs, and can be put on a bus seat or on
	// the bus's lift, where it neither travels nor collides.
	class WheelchairController final : public GameCharacterController
	{
		private:

			uint32		motionMode;
			uint32		wheelchairFlags;
			float		heading;
			Point3D		homePosition;
			bool		homeGiven;
			float		turnRate;
			float		targetHeading;

			Link		targetNode;
			Point3D		targetPosition;
			float		remainingDistance;

			// The node the next roll message of this machine goes to; a node never travels in a message.
			Link		requestedTarget;

			Node		*mountNode;
			Node		*mainWheelNode;
			Node		*steeringWheelNode;
			float		mainWheelAngle;
			float		steeringWheelAngle;

			void InitializeWheelchair(void);

			// Held by the vehicle, the chair takes part in no collision.
			void SetHeld(bool held);

			void TurnStep(void);
			void RollStep(Vector3D *force);
			void TurnWheels(void);

		public:

			WheelchairController();
			WheelchairController(const Point3D& position, float heading);
			~WheelchairController() override;

			uint32 GetMotionMode(void) const
			{
				return (motionMode);
			}

			uint32 GetWheelchairFlags(void) const
			{
				return (wheelchairFlags);
			}

			float GetHeading(void) const
			{
				return (heading);
			}

			void SetHeading(float angle)
			{
				heading = angle;
			}

			const Point3D& GetHomePosition(void) const
			{
				return (homePosition);
			}

			float GetRemainingDistance(void) const
			{
				return (remainingDistance);
			}

			float GetMainWheelAngle(void) const
			{
				return (mainWheelAngle);
			}

			float GetSteeringWheelAngle(void) const
			{
				return (steeringWheelAngle);
			}

			Node *GetMountNode(void) const
			{
				return (mountNode);
			}

			// Sends the roll to every player; the node, when given, is followed here only.
			void RollTo(const Point3D& position, Node *target = nullptr);

			// The person sits on the mount node, or stands at the point in the zone that holds it.
			void SeatPerson(GameCharacterController *person);
			void UnseatPerson(GameCharacterController *person, const Point3D& point);

			ControllerMessage *ConstructMessage(uint32 type) const override;
			void ReceiveMessage(const ControllerMessage *message) override;
			void Preprocess(void) override;
			void Wake(void) override;
			void Move(void) override;
			void Travel(void) override;

			static bool ValidNode(const Node *node);

			// A new wheelchair model at the position, facing the heading, in the zone of the loaded world that
			// holds the position, prepared; null when the model type or the world is missing.
			static WheelchairController *Spawn(const Point3D& position, float heading);
	};
}
