#pragma once

#include "controllers/Controller.h"
#include "core/Text.h"
#include "core/Vector.h"
#include "devices/MessageMgr.h"
#include "world/Link.h"

namespace Kz
{
	class OmniSource;

	enum : Type
	{
		kControllerDoor				= 'door',
		kControllerRevolvingDoor	= 'rdor'
	};

	// Controller message types of the doors; the bus's own door code speaks kDoorMessageState too.
	enum : uint32
	{
		kDoorMessageOpen			= 0,
		kDoorMessageClose			= 1,
		kDoorMessageState			= 2
	};

	constexpr int32 kMaxDoorSoundNameLength = 95;
	typedef String<kMaxDoorSoundNameLength> DoorSoundName;

	// Door states. The sliding door moves in up to two legs: from closed to its shift marker (5), then to open
	// (3), and back the same way (4, then 6). The revolving door knows only 1 to 4.
	enum : int32
	{
		kDoorClosedPending			= -1,
		kDoorInert					= 0,
		kDoorOpen					= 1,
		kDoorClosed					= 2,
		kDoorOpening				= 3,
		kDoorClosing				= 4,
		kDoorOpeningFirstLeg		= 5,
		kDoorClosingLastLeg			= 6
	};

	// Sets a door at once: the state, and how far along its current leg it is (0 to 1). On the wire the state
	// is one byte and the position a big-endian float.
	class DoorStateMessage : public ControllerMessage
	{
		private:

			int32		doorState;
			float		doorPosition;

		public:

			DoorStateMessage(int32 index, int32 state = kDoorInert, float position = 0.0F);

			int32 GetDoorState(void) const
			{
				return (doorState);
			}

			float GetDoorPosition(void) const
			{
				return (doorPosition);
			}

			void Compress(Compressor& data) const override;

			// A message cut short, a state no door has, or a position outside 0 to 1 is refused.
			bool Decompress(Decompressor& data) override;
	};

	// On the host: whether a controller message from a client is an open or close request to a door of the
	// current world, which any player may send.
	bool DoorRequestAccepted(const ControllerMessage *message);

	// Slides its node between the markers connected under 'OPEN' and 'CLOS', through the one under 'SHFT' when
	// there is one. Markers and door are expected to share a super node: all positions are node positions. The
	// host closes an open door by itself after the open time; every machine moves its own copy of the door from
	// the requests and state messages it receives.
	class DoorController final : public Controller
	{
		public:

			enum : uint32
			{
				// The portals of the door's zone are disabled while it is closed.
				kDoorBlockPortals		= 1U << 1,
				// The geometry below the door is tagged with a link property that names it.
				kDoorLinkProperties		= 1U << 2
			};

		private:

			int32							doorState;
			int32							initialState;
			uint32							doorFlags;
			int32							openTime;			// ms; 0 keeps the door open
			float							openSpeed;			// m/ms
			float							closeSpeed;			// m/ms

			Link							openNode;
			Link							closeNode;
			Link							shiftNode;
			float							firstLength;
			float							secondLength;

			Vector3D						positionOffset;
			float							doorPosition;
			int32							remainingOpenTime;

			// The source lives in the door's super node; the link reads null once anything deletes it.
			Link							moveSource;

			DoorSoundName					openSound;
			DoorSoundName					closeSound;
			DoorSoundName					moveSound;

			DoorController(const DoorController& door);

			Node *GetOpenNode(void) const;
			Node *GetCloseNode(void) const;
			Node *GetShiftNode(void) const;

			void SetBlocked(bool blocked) const;
			void StartMoveSound(void);
			void PlayStopSound(const char *name, Node *marker);
			void PlaceTarget(const Point3D& position) const;
			void FinishClosing(void);

			void ReceiveOpenRequest(void);
			void ReceiveCloseRequest(void);
			void ReceiveDoorState(const DoorStateMessage *message);

			void MoveOneLeg(float dt, Node *open, Node *close);
			void MoveTwoLegs(float dt, Node *open, Node *close, Node *shift);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			DoorController();
			~DoorController() override;

			int32 GetDoorState(void) const
			{
				return (doorState);
			}

			float GetDoorPosition(void) const
			{
				return (doorPosition);
			}

			int32 GetRemainingOpenTime(void) const
			{
				return (remainingOpenTime);
			}

			const Vector3D& GetPositionOffset(void) const
			{
				return (positionOffset);
			}

			int32 GetInitialState(void) const
			{
				return (initialState);
			}

			// kDoorOpen or kDoorClosed; takes effect when the door is set up.
			void SetInitialState(int32 state)
			{
				initialState = (state == kDoorOpen) ? kDoorOpen : kDoorClosed;
			}

			uint32 GetDoorFlags(void) const
			{
				return (doorFlags);
			}

			void SetDoorFlags(uint32 flags)
			{
				doorFlags = flags;
			}

			int32 GetOpenTime(void) const
			{
				return (openTime);
			}

			void SetOpenTime(int32 time)
			{
				openTime = time;
			}

			float GetOpenSpeed(void) const
			{
				return (openSpeed);
			}

			float GetCloseSpeed(void) const
			{
				return (closeSpeed);
			}

			void SetSpeeds(float open, float close)
			{
				openSpeed = open;
				closeSpeed = close;
			}

			const char *GetOpenSound(void) const
			{
				return (openSound);
			}

			const char *GetCloseSound(void) const
			{
				return (closeSound);
			}

			const char *GetMoveSound(void) const
			{
				return (moveSound);
			}

			// Names are cut to 95 characters; null or empty plays nothing.
			void SetSoundNames(const char *open, const char *close, const char *move);

			// The source of the moving sound while the door moves, else null.
			OmniSource *GetMoveSource(void) const;

			Controller *Replicate(void) const override;
			ControllerMessage *ConstructMessage(uint32 type) const override;
			void ReceiveMessage(const ControllerMessage *message) override;
			void SendInitialStateMessages(Player *player) const override;
			void Preprocess(void) override;
			void Move(void) override;

			// Keeps an open door open for another open time; opens a closed or closing one.
			void Activate(Node *trigger, Node *initiator) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// Swings its node about its own z axis by the swing angle, and slides it to the marker connected under 'SHFT'
	// at the same time when there is one. The swing angle is kept and packed in degrees.
	class RevolvingDoorController final : public Controller
	{
		private:

			int32							doorState;
			int32							initialState;
			float							swingAngle;			// degrees
			float							openSpeed;			// fraction of the swing per ms
			float							closeSpeed;			// fraction of the swing per ms
			float							doorPosition;

			Link							soundSource;
			DoorSoundName					openSound;
			DoorSoundName					closeSound;

			Link							shiftNode;
			Point3D							startPosition;

			// The swing angle in radians, worked out when the door is set up so that the stored angle never
			// changes its unit.
			float							swingRadians;

			RevolvingDoorController(const RevolvingDoorController& door);

			Node *GetShiftNode(void) const;

			void PlaySound(void);
			void Pose(float position) const;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			RevolvingDoorController();
			~RevolvingDoorController() override;

			int32 GetDoorState(void) const
			{
				return (doorState);
			}

			float GetDoorPosition(void) const
			{
				return (doorPosition);
			}

			int32 GetInitialState(void) const
			{
				return (initialState);
			}

			void SetInitialState(int32 state)
			{
				initialState = (state == kDoorOpen) ? kDoorOpen : kDoorClosed;
			}

			float GetSwingAngle(void) const
			{
				return (swingAngle);
			}

			// Degrees; takes effect when the door is set up.
			void SetSwingAngle(float angle)
			{
				swingAngle = angle;
			}

			float GetOpenSpeed(void) const
			{
				return (openSpeed);
			}

			float GetCloseSpeed(void) const
			{
				return (closeSpeed);
			}

			void SetSpeeds(float open, float close)
			{
				openSpeed = open;
				closeSpeed = close;
			}

			const char *GetOpenSound(void) const
			{
				return (openSound);
			}

			const char *GetCloseSound(void) const
			{
				return (closeSound);
			}

			void SetSoundNames(const char *open, const char *close);

			// The source of the open or close sound while it exists, else null.
			OmniSource *GetSoundSource(void) const;

			Controller *Replicate(void) const override;
			ControllerMessage *ConstructMessage(uint32 type) const override;
			void ReceiveMessage(const ControllerMessage *message) override;
			void SendInitialStateMessages(Player *player) const override;
			void Preprocess(void) override;
			void Move(void) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};
}
