#pragma once

#include "vehicles/RigidBody.h"

#include "devices/MessageMgr.h"

#include <atomic>
#include <mutex>
#include <vector>
#include <utility>

struct NewtonJoint;

namespace Kz
{
	class Player;
	class StringID;
	class StringTable;
	class VehicleController;

	enum : EngineResult
	{
		kVehicleNoPhysics		= MakeResult('VH', 1),
		kVehicleBadTable		= MakeResult('VH', 2),
		kVehicleBadModel		= MakeResult('VH', 3)
	};

	// Vehicle controller messages; 3 to 10 carry no data and mean what each vehicle makes of them.
	enum : uint32
	{
		kVehicleMessageBeginCommand		= 0,
		kVehicleMessageEndCommand		= 1,
		kVehicleMessageCommandValue		= 2,
		kVehicleMessageLeftBlinker		= 3,
		kVehicleMessageRightBlinker		= 4,
		kVehicleMessageHazard			= 5,
		kVehicleMessageLights			= 6,
		kVehicleMessageHighBeam			= 7,
		kVehicleMessageCockpitLight		= 8,
		kVehicleMessageBusLights		= 9,
		kVehicleMessageBeacon			= 10,
		kVehicleMessageReset			= 11
	};

	// The driver's commands, numbered as the driving actions send them.
	enum : int32
	{
		kVehicleCommandMotor			= 1,
		kVehicleCommandHandBrake		= 2,
		kVehicleCommandLeverForward		= 3,
		kVehicleCommandLeverBack		= 4,
		kVehicleCommandAccelerate		= 5,
		kVehicleCommandBrake			= 6,
		kVehicleCommandSteerLeft		= 7,
		kVehicleCommandSteerRight		= 8,
		kVehicleCommandWipers			= 9,
		kVehicleCommandKneel			= 10,
		kVehicleCommandLift				= 11,
		kVehicleCommandFirstLiftControl	= 12,
		kVehicleCommandLastLiftControl	= 17,
		kVehicleCommandNextDestination	= 18,
		kVehicleCommandPreviousDestination	= 19,
		kVehicleCommandHorn				= 20
	};

	// A command that begins (type 0), ends (type 1) or changes its value (type 2).
	class VehicleCommandMessage : public ControllerMessage
	{
		private:

			int32		commandNumber;
			float		commandValue;

		public:

			VehicleCommandMessage(uint32 type, int32 index, int32 command = 0, float value = 0.0F);

			int32 GetCommandNumber(void) const
			{
				return (commandNumber);
			}

			float GetCommandValue(void) const
			{
				return (commandValue);
			}

			void Compress(Compressor& data) const override;

			// A message cut short, a command no action sends or a value that is not a number is refused.
			bool Decompress(Decompressor& data) override;
	};

	// Puts the vehicle back into its parked state when the value is 0.
	class VehicleResetMessage : public ControllerMessage
	{
		private:

			int32		resetValue;

		public:

			VehicleResetMessage(int32 index, int32 value = 0);

			int32 GetResetValue(void) const
			{
				return (resetValue);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// One tire of a vehicle. The main thread writes its targets, torque and brake; the physics thread reads them
	// in the tire callback and writes the steering angle it reached.
	class VehicleTire : public MainMemory
	{
		public:

			enum : uint32
			{
				kTireSteered	= 1 << 0,
				kTireDriven		= 1 << 1
			};

			Type					wheelCode;
			uint32					tireFlags = 0;
			float					tireMass = 0.0F;
			float					tireWidth = 0.0F;
			float					tireRadius = 0.0F;
			std::atomic<float>		targetAngle {0.0F};
			std::atomic<float>		brakeValue {0.0F};
			std::atomic<float>		tireTorque {0.0F};
			std::atomic<float>		steerAngle {0.0F};
			Node					*wheelNode = nullptr;
			Point3D					wheelPosition;
			VehicleController		*vehicle;

			VehicleTire(Type code, VehicleController *controller) : wheelCode(code), vehicle(controller)
			{
				wheelPosition.Set(0.0F, 0.0F, 0.0F);
			}
	};

	// The base of the player's vehicles: a physics body on four tires built from a parameter table, driven by
	// the commands of its driver. The vehicle's node takes the pose of the body; its "chassis" node is the shape
	// of the body. Forward is the chassis's -x.
	class VehicleController : public RigidBodyController
	{
		public:

			enum : int32
			{
				kWheelCount = 4,
				kMaxTableNameLength = 95
			};

			enum : uint32
			{
				kVehicleTouched			= 1 << 0,
				kVehicleMotorRunning	= 1 << 4,
				kVehicleKneeling		= 1 << 5,
				kVehicleAirSimulation	= 1 << 6,
				kVehicleKneelSimulation	= 1 << 7
			};

			// The drive lever's ranges: the direction each drives in and the speed limit that holds in it.
			enum DriveRange : int32
			{
				kDriveReverse,
				kDriveNeutral,
				kDriveForward,
				kDriveSecond,
				kDriveFirst
			};

			// The game's weather mode, for the tires' grip; 1 is rain. Without a query the weather is clear.
			typedef int32 WeatherModeQuery(void);

			// Switches an icon of the driver's HUD; without a handler, no HUD is shown.
			typedef void HudIconHandler(int32 icon, bool on);

			struct AirReservoir
			{
				float		airLevel = 0.93F;
				float		consumption = 0.0F;
				int32		reservoirState = 0;
			};

		private:

			String<kMaxTableNameLength>		tableName;
			StringTable						*parameterTable = nullptr;
			Player							*owningPlayer = nullptr;
			NewtonJoint						*vehicleJoint = nullptr;
			VehicleTire						*vehicleTire[kWheelCount] = {};

			std::atomic<uint32>				vehicleFlags {0};

			float							maxTorque = 0.0F;
			float							acceleratorAmount = 0.0F;
			float							maxSteeringAngle = 0.0F;
			float							steeringInput = 0.0F;
			float							driveSpeedLimit = 0.0F;
			float							firstSpeedLimit = 0.0F;
			float							secondSpeedLimit = 0.0F;
			float							reverseSpeedLimit = 0.0F;
			std::atomic<float>				currentSpeedLimit {0.0F};
			float							accelerationFactor = 0.0F;
			float							handBrakeValue = 0.0F;
			float							normalBrakeValue = 0.0F;
			float							currentHandBrake = 0.0F;
			float							brakeForce = 0.0F;
			float							steeringFollow = 0.0F;

			int32							kneelDirection = 0;
			float							kneelAngle = 0.0F;
			int32							driveDirection = 0;

			Transform4D						bodyPose;
			bool							poseSet = false;

			// The vehicle node's place in the chassis's space: the body's pose times it places the node. The
			// identity when the chassis stands at the node's origin.
			Transform4D						chassisToNode;

			Node							*chassisNode = nullptr;
			Node							*boundingNode = nullptr;

			AirReservoir					airReservoir[2];
			bool							handBrakeEngaged = false;

			// The last-hit state is written by the contacts on the physics thread and read by Move.
			std::mutex						hitMutex;

			// The bodies the chassis touched lately, each with the physics step it was last touched in: a body
			// that is still being touched is the same collision.
			std::vector<std::pair<const NewtonBody *, int32>>	touchedBodies;

			static WeatherModeQuery			*weatherModeQuery;
			static HudIconHandler			*hudIconHandler;

			void FreeTires(void);
			bool StillTouching(const NewtonBody *body, int32 step);
			EngineResult ReadVehicleData(void);
			EngineResult AddTires(void);
			void PlaceNodes(void);
			void UpdateKneeling(float dt);
			void UpdateReservoir(AirReservoir *reservoir, float dt);
			float ReadFloat(const StringID& identifier) const;

			static void UpdateTires(const NewtonJoint *joint);

		protected:

			VehicleController(const VehicleController& controller);

			void ApplyResult(const RigidBodyResult& result) override;

			void SetHudIcon(int32 icon, bool on) const;

			// Null for a vehicle made by the registration.
			const StringTable *GetParameterTable(void) const
			{
				return (parameterTable);
			}

		public:

			VehicleController(Type type, const char *table);
			explicit VehicleController(Type type);
			~VehicleController() override;

			const char *GetTableName(void) const
			{
				return (tableName);
			}

			Player *GetOwningPlayer(void) const
			{
				return (owningPlayer);
			}

			void SetOwningPlayer(Player *player)
			{
				owningPlayer = player;
			}

			NewtonJoint *GetVehicleJoint(void) const
			{
				return (vehicleJoint);
			}

			VehicleTire *GetVehicleTire(int32 index) const
			{
				return (vehicleTire[index]);
			}

			uint32 GetVehicleFlags(void) const
			{
				return (vehicleFlags.load());
			}

			void SetVehicleFlags(uint32 flags)
			{
				vehicleFlags = flags;
			}

			float GetMaxTorque(void) const
			{
				return (maxTorque);
			}

			float GetAcceleratorAmount(void) const
			{
				return (acceleratorAmount);
			}

			void SetAcceleratorAmount(float amount)
			{
				acceleratorAmount = amount;
			}

			float GetMaxSteeringAngle(void) const
			{
				return (maxSteeringAngle);
			}

			float GetSteeringInput(void) const
			{
				return (steeringInput);
			}

			void SetSteeringInput(float input)
			{
				steeringInput = input;
			}

			float GetSpeedLimit(DriveRange range) const;

			float GetCurrentSpeedLimit(void) const
			{
				return (currentSpeedLimit.load());
			}

			void SetCurrentSpeedLimit(float limit)
			{
				currentSpeedLimit = limit;
			}

			float GetAccelerationFactor(void) const
			{
				return (accelerationFactor);
			}

			float GetHandBrakeValue(void) const
			{
				return (handBrakeValue);
			}

			float GetNormalBrakeValue(void) const
			{
				return (normalBrakeValue);
			}

			float GetCurrentHandBrake(void) const
			{
				return (currentHandBrake);
			}

			// Changes the value without giving it to the tires: the next SetHandBrake with another value does.
			void SetCurrentHandBrake(float value)
			{
				currentHandBrake = value;
			}

			float GetBrakeForce(void) const
			{
				return (brakeForce);
			}

			float GetSteeringFollow(void) const
			{
				return (steeringFollow);
			}

			int32 GetKneelDirection(void) const
			{
				return (kneelDirection);
			}

			void SetKneelDirection(int32 direction)
			{
				kneelDirection = direction;
			}

			float GetKneelAngle(void) const
			{
				return (kneelAngle);
			}

			void SetKneelAngle(float angle)
			{
				kneelAngle = angle;
			}

			int32 GetDriveDirection(void) const
			{
				return (driveDirection);
			}

			void SetDriveDirection(int32 direction)
			{
				driveDirection = direction;
			}

			// The direction and the speed limit of the lever's range.
			void SelectDriveRange(DriveRange range);

			const Transform4D& GetBodyPose(void) const
			{
				return (bodyPose);
			}

			bool GetPoseSet(void) const
			{
				return (poseSet);
			}

			Node *GetChassisNode(void) const
			{
				return (chassisNode);
			}

			Node *GetBoundingNode(void) const
			{
				return (boundingNode);
			}

			AirReservoir *GetAirReservoir(int32 index)
			{
				return (&airReservoir[index]);
			}

			const AirReservoir *GetAirReservoir(int32 index) const
			{
				return (&airReservoir[index]);
			}

			// Starts consuming the amount from the reservoir.
			void ConsumeAir(int32 index, float amount);

			bool GetHandBrakeEngaged(void) const
			{
				return (handBrakeEngaged);
			}

			void SetHandBrakeEngaged(bool engaged)
			{
				handBrakeEngaged = engaged;
			}

			float GetHitDistance(void);

			static void SetWeatherModeQuery(WeatherModeQuery *query)
			{
				weatherModeQuery = query;
			}

			static int32 GetWeatherMode(void);

			// The main thread's frame time in seconds; the physics thread reads it too.
			static float GetFrameSeconds(void);
			float GetSpeedFactor(void) const;

			// The first node of the name in the vehicle's subtree, or null.
			Node *FindVehicleNode(const char *name) const;

			static void SetHudIconHandler(HudIconHandler *handler)
			{
				hudIconHandler = handler;
			}

			virtual void SetSteering(float input);
			virtual void SetDrive(float input);
			virtual void SetHandBrake(float value);
			virtual void BeginCommand(int32 command);
			virtual void EndCommand(int32 command);
			virtual void SetCommandValue(int32 command, float value);

			ControllerMessage *ConstructMessage(uint32 type) const override;
			void Preprocess(void) override;
			void Move(void) override;

			void DestroyBody(const NewtonBody *body) override;
			void SetTransform(const NewtonBody *body, const float *matrix) override;
			void ApplyForceAndTorque(const NewtonBody *body) override;
			int32 BeginContact(const NewtonMaterial *material, const NewtonBody *body0, const NewtonBody *body1) override;
			int32 ProcessContact(const NewtonMaterial *material, const NewtonContact *contact) override;
			void EndContact(const NewtonMaterial *material) override;

			// Builds the body and its tires from the table once physics runs, engages the hand brake. A table
			// that cannot drive a vehicle (a missing or non-positive mass, radius or suspension, a steering
			// follow factor outside 0 to 1) or a model without the "chassis" geometry or a named wheel node
			// builds nothing.
			EngineResult InitializeVehicle(void);
			EngineResult SetupVehicle(void);

			// Signed, metres per second, forward positive; 0 within 0.1 of standing.
			float GetSpeed(void) const;
			float GetForwardVelocity(void) const;
			float GetDriveTorque(void) const;
			float GetSteerAngle(void) const;

			void PlaceAtNode(const Node *node);

			// Whether the point lies in the "chassisBounding" box widened by the margin.
			bool ContainsPoint(const Point3D& point, const Vector3D& margin) const;

			// The "chassisBounding" box: its node's world transform and its size (it spans 0 to the size in its
			// node's space); false without one.
			bool GetBoundingBox(Transform4D *transform, Vector3D *size) const;
	};
}
