#pragma once

#include "vehicles/GameCharacter.h"
#include "world/Node.h"

namespace Kz
{
	class HumanProperty;

	// Human flags.
	enum : uint32
	{
		kHumanShowsName			= 1 << 0,
		kHumanTalking			= 1 << 1,
		kHumanHalted			= 1 << 2,
		kHumanSeated			= 1 << 3,
		kHumanNameShown			= 1 << 4
	};

	// Motion states of people.
	enum : uint32
	{
		kHumanMotionIdle		= 1,
		kHumanMotionWalk		= 2,
		kHumanMotionTurn		= 3,
		kHumanMotionTalk		= 4,
		kHumanMotionPay			= 5,
		kHumanMotionSitDown		= 7,
		kHumanMotionSeated		= 8,
		kHumanMotionSeatedTalk	= 9
	};

	// Controller messages of people.
	enum : uint32
	{
		kHumanMessagePhase			= 5,
		kHumanMessageWalk			= 6,
		kHumanMessageStop			= 7,
		kHumanMessageTurn			= 8,
		kHumanMessageStopTurning	= 9,
		kHumanMessageTalk			= 10,
		kHumanMessageStopTalking	= 11,
		kHumanMessageSit			= 12,
		kHumanMessageStand			= 13,
		kHumanMessageLiftOn			= 14,
		kHumanMessageLiftOff		= 15,
		kHumanMessageChairOn		= 16,
		kHumanMessageChairOff		= 17
	};

	// Every person who is not the player: a kinematic figure driven by controller messages. It walks to points
	// and nodes, turns, talks with a voice and a subtitle, sits in the bus, steps onto its lift and into a
	// wheelchair, climbs low kerbs, is held where it meets another person, and shows its name when the walking
	// player looks at it from close by.
	class HumanController : public GameCharacterController
	{
		private:

			uint32				humanFlags;
			float				heading;
			uint32				motionState;
			uint32				passengerPhase;
			HumanProperty		*personProperty;

			Point3D				homePosition;
			bool				homeGiven;

			OmniSource			*voiceSource;

			float				turnRate;
			float				targetAngle;

			GameCharacterController		*wheelchair;

			Link				targetNode;
			Point3D				targetPosition;
			float				remainingDistance;

			// The node the next walk message of this machine goes to; a node never travels in a message.
			Link				requestedTarget;

			bool				turnFinished;

			static int32		humanCount;
			static HumanController	*markedHuman;

			void InitializeHuman(void);

			uint32 GetRestState(void) const
			{
				return ((wheelchair) ? kHumanMotionSeated : kHumanMotionIdle);
			}

			// Seated, the person takes part in no collision and does not fall.
			void SetSeated(bool seated);

			void ReceiveWalk(const Point3D& position);
			void ReceiveTalk(const TalkMessage *message);
			void EndTalking(void);

			void TurnStep(void);
			void WalkStep(Vector3D *force);
			void UpdateNameHint(void);
			void ClearNameHint(void);

		protected:

			CharacterAnimation	animation;

			HumanController(Type type);
			HumanController(Type type, const Point3D& position);

			static void HandleTurnFinished(Interpolator *interpolator, void *cookie);

		public:

			~HumanController() override;

			uint32 GetHumanFlags(void) const
			{
				return (humanFlags);
			}

			void SetHumanFlags(uint32 flags)
			{
				humanFlags = flags;
			}

			float GetHeading(void) const
			{
				return (heading);
			}

			void SetHeading(float angle)
			{
				heading = angle;
			}

			uint32 GetMotionState(void) const
			{
				return (motionState);
			}

			uint32 GetPassengerPhase(void) const
			{
				return (passengerPhase);
			}

			void SetPassengerPhase(uint32 phase)
			{
				passengerPhase = phase;
			}

			const HumanProperty *GetPersonProperty(void) const
			{
				return (personProperty);
			}

			const Point3D& GetHomePosition(void) const
			{
				return (homePosition);
			}

			OmniSource *GetVoiceSource(void) const
			{
				return (voiceSource);
			}

			GameCharacterController *GetWheelchair(void) const
			{
				return (wheelchair);
			}

			void SetWheelchair(GameCharacterController *chair)
			{
				wheelchair = chair;
			}

			Node *GetTargetNodeOfWalk(void) const
			{
				return (static_cast<Node *>(targetNode.GetTarget()));
			}

			const Point3D& GetTargetPosition(void) const
			{
				return (targetPosition);
			}

			float GetRemainingDistance(void) const
			{
				return (remainingDistance);
			}

			void SetRemainingDistance(float distance)
			{
				remainingDistance = distance;
			}

			bool GetTurnFinished(void) const
			{
				return (turnFinished);
			}

			const CharacterAnimation& GetAnimation(void) const
			{
				return (animation);
			}

			// The person whose name is shown now, or null.
			static HumanController *GetMarkedHuman(void)
			{
				return (markedHuman);
			}

			static int32 GetHumanCount(void)
			{
				return (humanCount);
			}

			// Sends the walk to every player; the node, when given, is followed here only.
			void WalkTo(const Point3D& position, Node *target = nullptr);

			virtual void SetMotionState(uint32 state);

			ControllerMessage *ConstructMessage(uint32 type) const override;
			void ReceiveMessage(const ControllerMessage *message) override;
			void Preprocess(void) override;
			void Wake(void) override;
			void Move(void) override;
			void Travel(void) override;
	};

	// The seat of a wheelchair: where its rider sits, and where the rider stands when it gets out.
	namespace WheelchairSeat
	{
		// Puts the person at the chair's "mount" node and makes it a subnode of it; false when the chair's
		// model lacks the node.
		bool SeatPerson(GameCharacterController *chair, GameCharacterController *person);

		// Puts the person at the point, in the zone that holds it.
		void UnseatPerson(GameCharacterController *person, const Point3D& point);
	}
}
