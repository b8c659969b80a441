#pragma once

#include "controllers/Character.h"
#include "core/Text.h"
#include "world/Link.h"

namespace Kz
{
	class BlendAnimator;
	class FrameAnimator;
	class GameCharacterController;
	class Interpolator;
	class MergeAnimator;
	class Model;
	class Node;
	class OmniSource;
	class Player;

	// What kind of figure a game character is.
	enum : Type
	{
		kCharacterKindPlayer		= 'PLAY',
		kCharacterKindHuman			= 'HUMN',
		kCharacterKindWheelchair	= 'WHEL'
	};

	// The game's collision kinds of its figures, beside the engine's character kind. The player's figure
	// ignores the people, and people and wheelchairs ignore what carries kPersonExclusion.
	enum : uint32
	{
		kCollisionPlayerFigure		= 0x20000,
		kCollisionPerson			= 0x40000,
		kPersonExclusion			= 0x10000,

		// A figure carried by a seat, the lift or a wheelchair meets nothing: its collider stays where it was
		// put while its node goes with its carrier.
		kCarriedExclusion			= 0xFFFFFFFF
	};

	// The limits of the texts a talk message carries.
	enum : int32
	{
		kMaxVoiceNameLength			= 95,
		kMaxTalkTextLength			= 1024,
		kMaxSeatNameLength			= 95,
		kMaxAnimationNameLength		= 127
	};

	// A figure starts to talk: the voice it plays, the subtitle shown meanwhile, its colour, and the motion
	// state the figure takes while it talks. The player's figure sends it as type 13, people as type 10.
	class TalkMessage : public ControllerMessage
	{
		private:

			String<kMaxVoiceNameLength>		voiceName;
			String<kMaxTalkTextLength>		talkText;
			ColorRGBA						textColor;
			int32							talkState;

		public:

			TalkMessage(uint32 type, int32 index);
			TalkMessage(uint32 type, int32 index, const char *voice, const char *text, const ColorRGBA& color, int32 state);

			const char *GetVoiceName(void) const
			{
				return (voiceName);
			}

			const char *GetTalkText(void) const
			{
				return (talkText);
			}

			const ColorRGBA& GetTextColor(void) const
			{
				return (textColor);
			}

			int32 GetTalkState(void) const
			{
				return (talkState);
			}

			void Compress(Compressor& data) const override;

			// Texts longer than their limits are cut to them; false for data cut short or a colour that is not
			// a finite number.
			bool Decompress(Decompressor& data) override;
	};

	// A figure takes or leaves a seat node of the vehicle, facing the direction (zero keeps its heading).
	class SeatMessage : public ControllerMessage
	{
		private:

			String<kMaxSeatNameLength>		seatName;
			Vector3D						seatDirection;

		public:

			SeatMessage(uint32 type, int32 index);
			SeatMessage(uint32 type, int32 index, const char *name, const Vector3D& direction);

			const char *GetSeatName(void) const
			{
				return (seatName);
			}

			const Vector3D& GetSeatDirection(void) const
			{
				return (seatDirection);
			}

			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// A passenger's new phase of boarding or alighting.
	class PassengerPhaseMessage : public ControllerMessage
	{
		private:

			int32		passengerPhase;

		public:

			PassengerPhaseMessage(uint32 type, int32 index);
			PassengerPhaseMessage(uint32 type, int32 index, int32 phase);

			int32 GetPassengerPhase(void) const
			{
				return (passengerPhase);
			}

			// The phase, then a word that is always 0.
			void Compress(Compressor& data) const override;
			bool Decompress(Decompressor& data) override;
	};

	// The player's vehicle as the figures around it see it: how fast it goes, its front door, its markers and
	// the places figures are put on. The player bus answers these.
	class CharacterVehicle
	{
		public:

			// The bus's way-point markers, in this order.
			enum : int32
			{
				kMarkerEntry,
				kMarkerPay,
				kMarkerSit,
				kMarkerLeaveStart,
				kMarkerLeaveEnd,
				kMarkerWheelchair,
				kMarkerCount
			};

			// Metres per second.
			virtual float GetVehicleSpeed(void) const = 0;

			virtual bool FrontDoorOpen(void) const = 0;

			// The node the distance of boarding people is measured from.
			virtual Node *GetReferenceNode(void) const = 0;

			// Null for a marker the model lacks.
			virtual Node *GetMarker(int32 index) const = 0;

			// The box of the vehicle's body that people walk round (its world transform; the box grows from its
			// origin along +x +y +z by the size); false for a vehicle without one.
			virtual bool GetBodyBox(Transform4D *, Vector3D *) const
			{
				return (false);
			}

			// Null for a seat the model lacks.
			virtual Node *FindSeatNode(const char *name) const = 0;

			// Puts the figure at rest on the node (null is the vehicle's own choice) and makes it a subnode of it.
			virtual void AttachCharacter(Node *seat, GameCharacterController *character) = 0;

			// Whether the vehicle has a lift; the lift puts the figure on its platform, or back into the zone
			// where it stands.
			virtual bool HasLift(void) const = 0;
			virtual void AttachToLift(GameCharacterController *character) = 0;
			virtual void DetachFromLift(GameCharacterController *character) = 0;

		protected:

			~CharacterVehicle() = default;
	};

	// What the figures ask of the game beyond the world: the player's camera mode and vehicle, the requests the
	// player sends to the host, subtitles, the story's dialogue, the payment and the passenger counts. The game
	// installs its own; until it does, every query answers the neutral value and every request does nothing.
	class CharacterHost
	{
		public:

			virtual ~CharacterHost() = default;

			// The player's camera mode; walking (4) for a player without a vehicle view.
			virtual int32 GetCameraMode(const Player *player) const;

			virtual CharacterVehicle *GetVehicle(const Player *player) const;

			// The node of the player's walking figure; null for none.
			virtual const Node *GetFigureNode(const Player *player) const;

			// A client asks the host to turn the player's figure to the angles.
			virtual void SendOrientation(float azimuth, float altitude);

			// A subtitle with no time limit; an empty text clears it.
			virtual void ShowSubtitle(const char *text, const ColorRGBA& color);

			// The subtitle shown now; empty for none.
			virtual const char *GetSubtitle(void) const;

			// Whether the subtitle shows a line that must stay: one of a call under way, or the question the
			// chapter waits to have answered. Anything else left on the line may give way to a person's name.
			virtual bool SubtitleKept(void) const;

			// A person's name leaves the line: the question the chapter waits to have answered comes back, or the
			// line is cleared.
			virtual void RestoreSubtitle(void);

			virtual bool ChapterRunning(void) const;

			// Whether the running chapter's dialogue is under way.
			virtual bool DialogueActive(void) const;

			// The figure's voice ended or was stopped: the chapter's current line ends when that figure speaks it.
			virtual void ClearSpeakerMark(const Controller *speaker);

			// The payment indicator: a passenger begins and ends paying; whether it shows anything.
			virtual void BeginPayment(bool card);
			virtual void EndPayment(void);
			virtual bool PaymentShown(void) const;

			// The local player's passenger counts change by the amounts, none below 0, and the display shows them.
			virtual void ChangePassengerCounts(int32 waiting, int32 aboard, int32 alighting);

			// An alighting passenger has left the current stop.
			virtual void PassengerAlighted(void);
	};

	// The host the figures ask; never null.
	CharacterHost *GetCharacterHost(void);

	// Null restores the neutral host. The game owns what it installs and takes it out before deleting it.
	void SetCharacterHost(CharacterHost *host);

	// The two frame animators of a figure's model blended below a merge root, so that a new animation fades in
	// over the old one.
	class CharacterAnimation
	{
		public:

			typedef void CompletionProc(Interpolator *interpolator, void *cookie);

		private:

			Model				*animationModel = nullptr;
			FrameAnimator		*frameAnimator[2] = {nullptr, nullptr};
			int32				nextIndex = 0;
			int32				otherIndex = 1;

			// What each frame animator was last given.
			String<kMaxAnimationNameLength>		animationName[2];

		public:

			// Builds the animators for the model; without a model nothing plays.
			void Build(Model *model);

			Model *GetModel(void) const
			{
				return (animationModel);
			}

			FrameAnimator *GetFrameAnimator(int32 index) const
			{
				return (frameAnimator[index]);
			}

			int32 GetNextIndex(void) const
			{
				return (nextIndex);
			}

			// The animation the figure shows now: the one the last Play gave, or the one PlayBoth gave both.
			const char *GetShownAnimation(void) const
			{
				return (animationName[otherIndex]);
			}

			// Both frame animators play the animation, looping, at full weight for the first.
			void PlayBoth(const char *name, uint32 mode);

			// The next animator plays the animation from the frame value in the mode; with the fade, its weight
			// rises over 250 ms while the other's falls.
			void Play(const char *name, uint32 mode, float value, bool fade);

			// The completion of the animator's frame interpolator.
			void SetCompletion(int32 index, CompletionProc *proc, void *cookie);

			void ExchangeIndices(void)
			{
				int32 index = nextIndex;
				nextIndex = otherIndex;
				otherIndex = index;
			}

			void Animate(void) const;
	};

	// The base of every walking figure of the game: a capsule character that carries what kind of figure it is.
	class GameCharacterController : public CharacterController
	{
		private:

			Type		characterKind;

			// A step up a kerb in progress: where it began, where it leads, and how far it is (1 for none).
			Vector3D	stepVector;
			float		stepProgress;
			Point3D		stepStart;

			// How far the top of what the figure ran into lies above its feet; 0 when nothing is found.
			float MeasureRise(const CollisionData *data) const;

		protected:

			GameCharacterController(Type type, Type kind, float radius, float height);

			// With gravity and the force in the air.
			GameCharacterController(Type type, Type kind, float radius, float height, const Point3D& position);

			// The node at the current position, drawn toward the corrected one by the correction weight, in
			// its super node's space.
			void PlaceNode(void);

			// Sets the force of the figure's own motion, weakened in the air; a changed force starts a new
			// trajectory where the figure stands.
			void ApplyForce(Vector3D force);

			bool StepInProgress(void) const
			{
				return (stepProgress < 1.0F);
			}

			// Moves the figure on along its step, which takes 100 ms.
			void AdvanceStep(void);

			// On a contact with geometry that is not walkable ground and whose top lies less than 0.3 above the
			// feet, starts a step 0.3 forward along the node's x axis and up to 0.1 above the top.
			void BeginStep(const CollisionData *data);

			// While the figure walks into a plane it is held by (a kerb it could not step up where it met it),
			// the step is tried there as on a new contact.
			void RetryStep(void);

			// Starts the step up the contact when the top lies within reach and the step's way is free.
			void TryStep(const CollisionData *data);

			// Whether the body can rise by the step's height and then move by its horizontal part without meeting
			// geometry.
			bool StepIsClear(const Vector3D& step) const;

			// A new message of the kind to all players, processed here at once.
			void SendToAll(const ControllerMessage& message);

			// Where the node stands, or the current position without a node.
			Point3D GetModelPosition(void) const;

			// The local player's vehicle, or null.
			static CharacterVehicle *GetLocalVehicle(void);

			// What a vehicle message asks of a figure, in the order of the messages: onto the seat the message
			// names, off the seat, onto the lift, off the lift.
			enum : int32
			{
				kCarriageSeatOn,
				kCarriageSeatOff,
				kCarriageLiftOn,
				kCarriageLiftOff
			};

			// Puts the figure on the vehicle's seat or lift, turned to the message's direction (zero keeps the
			// heading), or takes it off back into the zone. 1 when the figure is now carried, -1 when it was let
			// go, 0 when nothing was done: without a vehicle, or its lift for the lift.
			int32 ReceiveCarriage(int32 carriage, const ControllerMessage *message, float *heading);

			// The node takes its super node's orientation.
			void AlignNodeWithParent(void);

			// Turns the heading toward the target at twice the rate per second; true, with the heading at the
			// target, once it reaches or passes it.
			static bool AdvanceTurn(float *heading, float rate, float target);

			// A person's or a wheelchair's part of Travel after the base's: the kerb step, the node placed, and
			// the contact of the frame, except one with another person, which only holds the figure.
			void TravelAsPerson(void);

			// The node's local 3x3 part: its super node's world turn undone, then the turn about z by the angle,
			// scaled.
			void TurnNode(float angle, float scale = 1.0F);

		public:

			Type GetCharacterKind(void) const
			{
				return (characterKind);
			}

			// A new trajectory from the point with the velocity.
			void SetCharacterState(const Point3D& point, const Vector3D& velocity);

			// A new trajectory at rest at the point.
			void SetCharacterPosition(const Point3D& point);

			// The figure's target node as a model, or null when it is not one.
			Model *GetTargetModel(void) const;
	};

	// Helpers the figures share.
	namespace CharacterMath
	{
		// The angle wrapped into [-pi, pi].
		float WrapAngle(float angle);

		// A new voice source for the sound, played at the node; null when it could not be made.
		OmniSource *PlayVoice(Node *node, const char *name, float range);

		// The way round a box (a vehicle's body, seen from above) from the point to the target when the straight
		// line between them passes through it: the box's corners, pushed out by the margin, to walk by in order,
		// each within the reach of the centre. The count of corners written (at most 4); 0 when the straight way
		// is clear or either end lies within the pushed-out box; -1 when no way round stays within reach.
		int32 WayRoundBox(const Transform4D& box, const Vector3D& size, float margin, const Point3D& from, const Point3D& to, const Point3D& centre, float reach, Point3D *corner);

		// Whether a voice source has stopped playing.
		bool VoiceEnded(const OmniSource *source);

		// What the walking player looks at, a person to talk to or a thing to use: the view's centre line
		// passes through it, widened by the margin on every side, and it lies within reach of the player's own
		// figure, measured across the ground. The reach is longer through the view from behind the figure, where
		// distances are hard to judge. A player who stands about three metres off, as a step lands, still reaches.
		constexpr float kLookMargin = 0.15F;
		constexpr float kLookReach = 3.5F;
		constexpr float kLookReachFromBehind = 6.0F;

		// A person is talked to from further off through the eyes than a thing is used: players who were told to
		// stand a step away stood four or five metres off, where the eyes give little sense of distance.
		constexpr float kTalkReach = 5.0F;
	}
}
