#pragma once

#include "application/GameMessages.h"
#include "application/GameWorld.h"
#include "vehicles/GameCharacter.h"
#include "world/Interactor.h"

namespace Kz
{
	class FootstepSounds;
	class PlayerController;

	enum : uint32
	{
		kControllerDriver			= 'driv'
	};

	// Walker flags of the player's figure.
	enum : uint32
	{
		kWalkerSkipTriggers			= 1 << 1,
		kWalkerSeated				= 1 << 2,
		kWalkerRunning				= 1 << 3
	};

	// Movement bits: the keys the player holds.
	enum : uint32
	{
		kMovementForward			= 1 << 0,
		kMovementBackward			= 1 << 1,
		kMovementLeft				= 1 << 2,
		kMovementRight				= 1 << 3,
		kMovementJump				= 1 << 4,
		kMovementDirectionMask		= 15
	};

	// Motion states of the player's figure.
	enum : uint32
	{
		kPlayerMotionStand			= 1,
		kPlayerMotionWalk			= 2,
		kPlayerMotionWalkBack		= 3,
		kPlayerMotionTurnLeft		= 4,
		kPlayerMotionTurnRight		= 5,
		kPlayerMotionRun			= 6,
		kPlayerMotionRunBack		= 7,
		kPlayerMotionTalk			= 8,
		kPlayerMotionJump			= 10
	};

	// Controller messages of the player's figure, after the character's own.
	enum : uint32
	{
		kPlayerMessageEngage		= 5,
		kPlayerMessageDisengage		= 6,
		kPlayerMessageBeginMovement	= 7,
		kPlayerMessageEndMovement	= 8,
		kPlayerMessageChangeMovement = 9,
		kPlayerMessagePlace			= 10,
		kPlayerMessageJump			= 11,
		kPlayerMessageSnapshot		= 12,
		kPlayerMessageTalk			= 13,
		kPlayerMessageStopTalking	= 14
	};

	// The figure engages (with the point) or lets go of the interactive node of another controller.
	class CharacterInteractionMessage : public ControllerMessage
	{
		private:

			int32		interactionController;
			Point3D		interactionPoint;

		public:

			CharacterInteractionMessage(uint32 type, int32 index);
			CharacterInteractionMessage(uint32 type, int32 index, int32 controller, const Point3D& point = Point3D(0.0F, 0.0F, 0.0F));

			int32 GetInteractionController(void) const
			{
				return (interactionController);
			}

			const Point3D& GetInteractionPoint(void) const
			{
				return (interactionPoint);
			}

			// The point travels with the engage message only.
			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// A change of the keys the player holds, with the figure's state and view.
	class CharacterMovementMessage : public CharacterStateMessage
	{
		private:

			float		movementAzimuth;
			float		movementAltitude;
			uint32		movementBits;

		public:

			CharacterMovementMessage(uint32 type, int32 index);
			CharacterMovementMessage(uint32 type, int32 index, const Point3D& position, const Vector3D& velocity, float azimuth, float altitude, uint32 bits);

			float GetAzimuth(void) const
			{
				return (movementAzimuth);
			}

			float GetAltitude(void) const
			{
				return (movementAltitude);
			}

			uint32 GetMovementBits(void) const
			{
				return (movementBits);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// The figure put somewhere at once, facing the angles.
	class PlayerStateMessage : public CharacterStateMessage
	{
		private:

			float		stateAzimuth;
			float		stateAltitude;

		public:

			PlayerStateMessage(uint32 type, int32 index);
			PlayerStateMessage(uint32 type, int32 index, const Point3D& position, const Vector3D& velocity, float azimuth, float altitude);

			float GetAzimuth(void) const
			{
				return (stateAzimuth);
			}

			float GetAltitude(void) const
			{
				return (stateAltitude);
			}

			// Three more floats follow the angles, always zero.
			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// The host's periodic word on where the figure is and looks; sent unreliably.
	class CharacterSnapshotMessage : public CharacterStateMessage
	{
		private:

			float		snapshotAzimuth;
			float		snapshotAltitude;

		public:

			CharacterSnapshotMessage(uint32 type, int32 index);
			CharacterSnapshotMessage(uint32 type, int32 index, const Point3D& position, const Vector3D& velocity, float azimuth, float altitude);

			float GetAzimuth(void) const
			{
				return (snapshotAzimuth);
			}

			float GetAltitude(void) const
			{
				return (snapshotAltitude);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// Message 19 for a walking figure: where it looks, the contacts it has and its character flags, after the
	// spawn message's kind, index and position.
	class SpawnCharacterMessage : public SpawnMessage
	{
		private:

			float		spawnAzimuth;
			float		spawnAltitude;
			Vector3D	groundNormal;
			Vector3D	planeNormal[2];
			uint32		characterFlags;

		public:

			// A figure that falls and is pushed in the air, standing on level ground and touching nothing else.
			SpawnCharacterMessage(int32 kind, int32 index = 0, const Point3D& position = Point3D(0.0F, 0.0F, 0.0F), float azimuth = 0.0F, float altitude = 0.0F);

			float GetAzimuth(void) const
			{
				return (spawnAzimuth);
			}

			float GetAltitude(void) const
			{
				return (spawnAltitude);
			}

			const Vector3D& GetGroundNormal(void) const
			{
				return (groundNormal);
			}

			const Vector3D& GetPlaneNormal(int32 index) const
			{
				return (planeNormal[index]);
			}

			uint32 GetCharacterFlags(void) const
			{
				return (characterFlags);
			}

			void SetContactState(const Vector3D& ground, const Vector3D& plane1, const Vector3D& plane2, uint32 flags);

			void Compress(Compressor& data) const override;

			// False for data cut short or a number that is not finite.
			bool Decompress(Decompressor& data) override;
	};

	// The player's walking figure made on every machine: the character's state, the keys held and the player
	// whose figure it is.
	class SpawnDriverMessage final : public SpawnCharacterMessage
	{
		private:

			uint32		movementBits;
			int32		playerKey;

		public:

			SpawnDriverMessage();
			SpawnDriverMessage(int32 index, const Point3D& position, float azimuth, float altitude, int32 key);

			uint32 GetMovementBits(void) const
			{
				return (movementBits);
			}

			void SetMovementBits(uint32 bits)
			{
				movementBits = bits;
			}

			int32 GetOwningPlayerKey(void) const override
			{
				return (playerKey);
			}

			// The key travels in 16 bits; the server's key -1 comes back as -1.
			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// The player figure's probe into the interactive nodes in front of it.
	class PlayerInteractor final : public Interactor
	{
		private:

			PlayerController	*interactorOwner;

		public:

			explicit PlayerInteractor(PlayerController *owner);

			void HandleInteractionEvent(InteractionEventType type, Node *node, const Point3D *point) override;
	};

	// The figure the player steers with mouse and keys while out of the vehicle. It moves only through the
	// character physics; the host detects its contacts, and every machine shows the same figure through the
	// controller messages. It interacts through its probe, talks with a voice and subtitles, jumps between
	// jump nodes and walks through portals.
	class PlayerController : public GameCharacterController, public SnapshotSender, public WalkingCharacter
	{
		friend class PlayerInteractor;

		private:

			uint32				walkerFlags;
			Link				owningPlayer;

			float				shownAzimuth;
			float				modelAzimuth;
			float				azimuth;
			float				altitude;

			float				azimuthCorrection;
			float				altitudeCorrection;
			float				angleCorrectionWeight;

			Vector3D			velocity;
			uint32				movementBits;
			uint32				motionState;
			bool				turnFinished;
			Vector3D			viewDirection;

			// Radians per millisecond of game time from the look controls of a pad.
			float				lookRateX;
			float				lookRateY;

			float				lookDistance;

			PlayerInteractor	playerInteractor;

			Link				portalTarget;
			bool				fadePending;

			OmniSource			*voiceSource;

			// Which footstep sound fits the last step, and the surface the figure last stood on (-1 for none).
			int32				footstepSound;
			int32				walkSurface;

			// The looping steps heard while the figure walks; owned, made when the figure is preprocessed.
			FootstepSounds		*footstepSounds;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

			void InitializePlayer(void);

			static void HandleTurnFinished(Interpolator *interpolator, void *cookie);

			bool OwnedByLocalPlayer(void) const;

			void SteerView(void);
			uint32 SteerMotion(float *lean);
			uint32 TurnInPlace(uint32 state);
			void TransferThroughPortal(void);
			void EndVoice(void);

			void TravelToward(const CollisionData *data, Node *hit);
			void LaunchJump(Node *hit, const Node *target, const Vector3D& normal);
			void SelectFootsteps(void);

			void ReceiveJumpRequest(const CharacterMovementMessage *message);
			void ReceiveTalk(const TalkMessage *message);
			void ReceiveInteraction(const CharacterInteractionMessage *message);

		protected:

			CharacterAnimation	animation;

			PlayerController(Type type);
			PlayerController(Type type, const Point3D& position);

		public:

			~PlayerController() override;

			uint32 GetWalkerFlags(void) const
			{
				return (walkerFlags);
			}

			void SetWalkerFlags(uint32 flags)
			{
				walkerFlags = flags;
			}

			Player *GetOwningPlayer(void) const
			{
				return (static_cast<Player *>(owningPlayer.GetTarget()));
			}

			void SetOwningPlayer(Player *player)
			{
				owningPlayer.SetTarget(player);
			}

			float GetShownAzimuth(void) const
			{
				return (shownAzimuth);
			}

			float GetModelAzimuth(void) const
			{
				return (modelAzimuth);
			}

			float GetAzimuth(void) const
			{
				return (azimuth);
			}

			float GetAltitude(void) const
			{
				return (altitude);
			}

			float GetAngleCorrectionWeight(void) const
			{
				return (angleCorrectionWeight);
			}

			const Vector3D& GetCharacterVelocity(void) const
			{
				return (velocity);
			}

			uint32 GetMovementBits(void) const
			{
				return (movementBits);
			}

			uint32 GetMotionState(void) const
			{
				return (motionState);
			}

			bool GetTurnFinished(void) const
			{
				return (turnFinished);
			}

			OmniSource *GetVoiceSource(void) const
			{
				return (voiceSource);
			}

			Node *GetPortalTarget(void) const
			{
				return (static_cast<Node *>(portalTarget.GetTarget()));
			}

			int32 GetFootstepSound(void) const
			{
				return (footstepSound);
			}

			int32 GetWalkSurface(void) const
			{
				return (walkSurface);
			}

			const FootstepSounds *GetFootstepSounds(void) const
			{
				return (footstepSounds);
			}

			float GetLookDistance(void) const
			{
				return (lookDistance);
			}

			// The game's look controls set these each frame, in radians per millisecond.
			void SetLookRates(float x, float y)
			{
				lookRateX = x;
				lookRateY = y;
			}

			const CharacterAnimation& GetAnimation(void) const
			{
				return (animation);
			}

			// Sends the figure, at rest at the position and looking along the angles, to every player and takes
			// it here too.
			void PlaceAt(const Point3D& position, float newAzimuth, float newAltitude);

			// The game flow's entries for the walking figure: its spawn message and controller, its entry into
			// the world, its player, orientation, movement, interaction, seat and placement, and the end of the
			// story characters' list. The removal clears only entries that are still the figure's.
			static void RegisterGameHooks(void);
			static void UnregisterGameHooks(void);

			// Seated in a vehicle the figure stops travelling, and its collider, left where it sat down while its
			// node rides along, meets nothing.
			void SetSeated(bool seated);

			// Takes the angles, contacts, character flags and held keys that the spawn message carries.
			void TakeSpawnState(const SpawnDriverMessage *message);

			// A new spawn message that makes this figure, as it stands now, on another machine; null when it
			// could not be made.
			SpawnDriverMessage *NewSpawnMessage(void) const;

			// The host turns the figure to the angles a client sent; the shown heading glides to them.
			void SetOrientation(float newAzimuth, float newAltitude);

			// The host's handling of the keys a player presses, releases or changes.
			void BeginMovement(uint32 bits, float newAzimuth, float newAltitude);
			void EndMovement(uint32 bits, float newAzimuth, float newAltitude);
			void ChangeMovement(uint32 bits, float newAzimuth, float newAltitude);

			virtual void SetMotionState(uint32 state);

			// WalkingCharacter
			Node *GetCharacterNode(void) const override;
			Vector3D GetViewDirection(void) const override;
			Interactor *GetInteractor(void) override;
			void SetLookDistance(float distance) override;

			// 0 shows the model at its normal levels of detail; any other value forces the last level.
			void SetModelDetail(int32 detail) override;

			void SendSnapshot(void) override;

			ControllerMessage *ConstructMessage(uint32 type) const override;
			void ReceiveMessage(const ControllerMessage *message) override;
			void Preprocess(void) override;
			void Move(void) override;
			void Travel(void) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// The player's figure as the game registers it, with the driver's animations.
	class DriverController final : public PlayerController
	{
		public:

			DriverController();
			explicit DriverController(const Point3D& position);

			void SetMotionState(uint32 state) override;
			void Preprocess(void) override;

			// A player who joins is sent the figure of every player.
			void SendInitialStateMessages(Player *player) const override;

			static bool ValidNode(const Node *node);
	};
}
