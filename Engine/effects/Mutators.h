/*
 * Declares the animators that hang on panel items: an abstract base holding type, key, flags and
 * item link, and eight final kinds, of which all but one add parameters and running state. A
 * registration object ties a type code to a kind, builds a default instance and tells which items
 * the kind accepts, while Replicate copies a configured one. Parameters come in through plain
 * setters, settings or packed chunks, and the virtual Preprocess, Move and Reset drive the running
 * state. The four timed kinds also override SetMutatorFlags, because a flag change there has to
 * reach the panel's animation time.
 */
#pragma once

#include "core/Containers.h"
#include "core/Packing.h"
#include "core/Vector.h"
#include "interface/Setting.h"
#include "world/Registration.h"

namespace Kz
{
	class PanelItem;

	// The code in mutatorType and the one a kind is registered under must agree, since New finds a
	// kind by its registered type. C++ leaves the integer value of a four-character literal to the
	// implementation, so compare against these names and not against spelled-out numbers.
	enum : uint32
	{
		kMutatorPulsate		= 'PULS',
		kMutatorRandomize	= 'RAND',
		kMutatorScroll		= 'SCRL',
		kMutatorRotate		= 'ROTR',
		kMutatorScale		= 'SCAL',
		kMutatorFade		= 'FADE',
		kMutatorTicker		= 'TICK',
		kMutatorAnimate		= 'ANIM'
	};

	// These bits live in mutatorFlags, apart from the flag word a kind may keep for itself, and
	// the values overlap: 2 is kMutatorReverse here, but kScaleKeepRight in scaleFlags and
	// kTickerRestart in tickerFlags. Mixing up the words still compiles, as both are plain uint32.
	enum : uint32
	{
		kMutatorDisabled	= 1 << 0,
		kMutatorReverse		= 1 << 1,
		kMutatorFinished	= 1 << 2
	};

	// A small animator of one panel item's element, moved every frame while its panel animates.
	class Mutator : public ListElement<Mutator>, public Packable, public Configurable, public MainMemory
	{
		// panelItem has a getter but no setter, so this friendship is what lets PanelItem write
		// the link.
		friend class PanelItem;

		private:

			uint32		mutatorType;
			uint32		mutatorKey;
			uint32		mutatorFlags;
			PanelItem	*panelItem;

			// Not virtual: a kind with data of its own declares a private function of the same
			// name, which hides this one, so each level decodes its own chunks.
			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			explicit Mutator(uint32 type);

			// Type, key and flags without the finished bit; no item.
			Mutator(const Mutator& mutator);

			// Sets the finished bit through the base, never the kinds' overrides.
			void Finish(void)
			{
				mutatorFlags |= kMutatorFinished;
			}

		public:

			~Mutator() override;

			Mutator& operator =(const Mutator&) = delete;

			uint32 GetMutatorType(void) const
			{
				return (mutatorType);
			}

			uint32 GetMutatorKey(void) const
			{
				return (mutatorKey);
			}

			void SetMutatorKey(uint32 key)
			{
				mutatorKey = key;
			}

			// Read these before changing a single bit, because SetMutatorFlags replaces the whole
			// word. With kMutatorReverse set (2), passing kMutatorDisabled alone leaves 1 and
			// loses the direction; passing 2 | 1 = 3 keeps both.
			uint32 GetMutatorFlags(void) const
			{
				return (mutatorFlags);
			}

			PanelItem *GetPanelItem(void) const
			{
				return (panelItem);
			}

			// A caller holding a Mutator pointer cannot name the copy constructor it needs, so
			// each concrete kind has to build its own type here. The replica has no panel item
			// until it is attached to one.
			virtual Mutator *Replicate(void) const = 0;

			// Replaces every flag bit; timed kinds restart or extend their panel's animation here.
			virtual void SetMutatorFlags(uint32 flags);

			virtual void Preprocess(void);
			virtual void Move(void);

			// Clears the finished bit.
			virtual void Reset(void);

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			// A default mutator of a registered type; null for a type nothing builds.
			static Mutator *New(uint32 type);

			// Accepts every item.
			static bool ValidPanelItem(const PanelItem *item);

			// Registers the engine's mutator kinds, once each.
			static void RegisterStandardMutators(void);
	};

	// The part of a registration that does not depend on the kind, so different kinds can be
	// handled through one pointer type. MutatorReg fills in the two pure virtuals.
	class MutatorRegistration : public Registration<Mutator, MutatorRegistration>
	{
		private:

			// Only the pointer is kept, so the string must outlive the registration; a literal or
			// a permanent string table entry does.
			const char		*displayName;

		protected:

			MutatorRegistration(uint32 type, const char *name) : Registration(type), displayName(name)
			{
			}

		public:

			virtual ~MutatorRegistration() = default;

			const char *GetDisplayName(void) const
			{
				return (displayName);
			}

			void SetDisplayName(const char *name)
			{
				displayName = name;
			}

			virtual Mutator *Construct(void) const = 0;
			virtual bool ValidPanelItem(const PanelItem *item) const = 0;
	};

	// Needs a classType that derives from Mutator, has an accessible default constructor and
	// offers a static ValidPanelItem, its own or the inherited one.
	template <class classType> class MutatorReg : public MutatorRegistration
	{
		public:

			MutatorReg(uint32 type, const char *name) : MutatorRegistration(type, name)
			{
			}

			Mutator *Construct(void) const override
			{
				return (new classType);
			}

			// A null display name makes the kind refuse all items before classType is asked. The
			// static call is bound by name: PulsateMutator declares no ValidPanelItem, so it gets
			// the base version, while RotateMutator's own hides the base's. Calling
			// Mutator::ValidPanelItem directly would skip that stricter choice.
			bool ValidPanelItem(const PanelItem *item) const override
			{
				return ((GetDisplayName()) && (classType::ValidPanelItem(item)));
			}
	};

	// Keeps its settings (color, wave, frequency, phase) apart from cyclePosition, the running
	// state. The setters write one setting each and leave the cycle position where it stands.
	class PulsateMutator final : public Mutator
	{
		private:

			ColorRGBA	pulseColor;
			int32		waveMode;
			float		frequency;
			float		phase;
			float		cyclePosition;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			enum : int32
			{
				kWaveSquare,
				kWaveTriangle,
				kWaveSine
			};

			PulsateMutator();
			PulsateMutator(const PulsateMutator& mutator);

			void SetPulseColor(const ColorRGBA& color)
			{
				pulseColor = color;
			}

			// Stores the number unchecked; the named modes are 0, 1 and 2, in the order of the
			// enum, so inserting a mode in the middle would change what an already stored number
			// means.
			void SetWaveMode(int32 mode)
			{
				waveMode = mode;
			}

			void SetFrequency(float f)
			{
				frequency = f;
			}

			void SetPhase(float p)
			{
				phase = p;
			}

			float GetCyclePosition(void) const
			{
				return (cyclePosition);
			}

			Mutator *Replicate(void) const override;
			void Move(void) override;
			void Reset(void) override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;
	};

	// Has no fields of its own, so there is nothing extra to reset, pack or offer as a setting,
	// and those calls fall through to the base. The defaulted copy still runs the base's copy
	// constructor, which drops the finished bit.
	class RandomizeMutator final : public Mutator
	{
		public:

			RandomizeMutator();
			RandomizeMutator(const RandomizeMutator& mutator) = default;

			Mutator *Replicate(void) const override;
			void Move(void) override;

			static bool ValidPanelItem(const PanelItem *item);
	};

	// The speed is the parameter and scrollPosition the running state. The defaulted copy carries
	// both over, so a replica begins at the position its source had reached.
	class ScrollMutator final : public Mutator
	{
		private:

			Vector2D	scrollSpeed;
			Vector2D	scrollPosition;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			ScrollMutator();
			ScrollMutator(const ScrollMutator& mutator) = default;

			void SetScrollSpeed(const Vector2D& speed)
			{
				scrollSpeed = speed;
			}

			// Returns a reference into the mutator, not a snapshot: a caller that needs the value
			// after a later Move, or after the mutator is deleted, must copy it.
			const Vector2D& GetScrollPosition(void) const
			{
				return (scrollPosition);
			}

			Mutator *Replicate(void) const override;
			void Move(void) override;
			void Reset(void) override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			static bool ValidPanelItem(const PanelItem *item);
	};

	class RotateMutator final : public Mutator
	{
		private:

			float		rotationSpeed;
			float		rotationAngle;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			RotateMutator();
			RotateMutator(const RotateMutator& mutator);

			// Changes the speed only. An angle already reached stays, so turning a speed of 2 into
			// -2 at angle 90 continues from 90.
			void SetRotationSpeed(float speed)
			{
				rotationSpeed = speed;
			}

			float GetRotationAngle(void) const
			{
				return (rotationAngle);
			}

			Mutator *Replicate(void) const override;
			void Move(void) override;
			void Reset(void) override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			static bool ValidPanelItem(const PanelItem *item);
	};

	// The timed kinds run from a start to an end and then finish, unless they loop.
	class ScaleMutator final : public Mutator
	{
		private:

			uint32		scaleFlags;
			Vector2D	startScale;
			Vector2D	endScale;
			float		duration;
			float		elapsed;

			void Apply(void);
			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			// SetScaleFlags replaces the whole word, so combine bits before the call: keeping both
			// the right and the bottom edge takes 2 | 4 = 6, and passing 8 afterwards would leave
			// only the restart bit.
			enum : uint32
			{
				kScaleTexcoords		= 1 << 0,
				kScaleKeepRight		= 1 << 1,
				kScaleKeepBottom	= 1 << 2,
				kScaleRestart		= 1 << 3
			};

			ScaleMutator();
			ScaleMutator(const ScaleMutator& mutator);

			void SetScaleFlags(uint32 flags)
			{
				scaleFlags = flags;
			}

			void SetScales(const Vector2D& start, const Vector2D& end)
			{
				startScale = start;
				endScale = end;
			}

			// Leaves elapsed untouched: after 400 of 1000, a new duration of 500 still finds
			// elapsed at 400. Progress starts over through Reset, not through this setter.
			void SetDuration(float time)
			{
				duration = time;
			}

			float GetElapsed(void) const
			{
				return (elapsed);
			}

			Mutator *Replicate(void) const override;
			void SetMutatorFlags(uint32 flags) override;
			void Preprocess(void) override;
			void Move(void) override;
			void Reset(void) override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			static bool ValidPanelItem(const PanelItem *item);
	};

	// Stores a single color, where ScaleMutator stores both of its ends, so the other end of the
	// fade is not a parameter here.
	class FadeMutator final : public Mutator
	{
		private:

			uint32		fadeFlags;
			ColorRGBA	fadeColor;
			float		duration;
			float		elapsed;

			void Apply(void);
			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			// The restart bit is 2 here and in the ticker and animate kinds but 8 in ScaleMutator,
			// so flag words cannot be carried from one kind to another by value.
			enum : uint32
			{
				kFadeDisableItem	= 1 << 0,
				kFadeRestart		= 1 << 1
			};

			FadeMutator();
			FadeMutator(const FadeMutator& mutator);

			void SetFadeFlags(uint32 flags)
			{
				fadeFlags = flags;
			}

			void SetFadeColor(const ColorRGBA& color)
			{
				fadeColor = color;
			}

			void SetDuration(float time)
			{
				duration = time;
			}

			float GetElapsed(void) const
			{
				return (elapsed);
			}

			Mutator *Replicate(void) const override;
			void SetMutatorFlags(uint32 flags) override;
			void Preprocess(void) override;
			void Move(void) override;
			void Reset(void) override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			static bool ValidPanelItem(const PanelItem *item);
	};

	class TickerMutator final : public Mutator
	{
		private:

			uint32		tickerFlags;
			float		startPosition;
			float		finishPosition;
			float		tickerSpeed;
			float		tickerPosition;

			void Apply(void);
			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			// The loop bit is what can keep a timed kind from finishing; the ticker and animate
			// kinds have one, the scale and fade kinds do not.
			enum : uint32
			{
				kTickerLoop		= 1 << 0,
				kTickerRestart	= 1 << 1
			};

			// The identifier of the start position's setting; 'STRT' is the restart flag's.
			enum : Type
			{
				kTickerStartSetting	= 'SPOS'
			};

			TickerMutator();
			TickerMutator(const TickerMutator& mutator);

			void SetTickerFlags(uint32 flags)
			{
				tickerFlags = flags;
			}

			// Takes the pair as given, without ordering it, and does not move tickerPosition,
			// which may therefore lie outside the new range until it is next updated.
			void SetPositions(float start, float finish)
			{
				startPosition = start;
				finishPosition = finish;
			}

			void SetTickerSpeed(float speed)
			{
				tickerSpeed = speed;
			}

			float GetTickerPosition(void) const
			{
				return (tickerPosition);
			}

			Mutator *Replicate(void) const override;
			void SetMutatorFlags(uint32 flags) override;
			void Preprocess(void) override;
			void Move(void) override;
			void Reset(void) override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			static bool ValidPanelItem(const PanelItem *item);
	};

	class AnimateMutator final : public Mutator
	{
		private:

			uint32		animationFlags;
			int32		frameColumns;
			int32		frameRows;
			int32		frameCount;
			float		frameRate;
			// A float, although frameCount is an integer, so the position can stand between two
			// frames; code that needs a frame index has to convert it.
			float		framePosition;

			void Apply(void);
			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			enum : uint32
			{
				kAnimateLoop		= 1 << 0,
				kAnimateRestart		= 1 << 1
			};

			AnimateMutator();
			AnimateMutator(const AnimateMutator& mutator);

			void SetAnimationFlags(uint32 flags)
			{
				animationFlags = flags;
			}

			// Counts below 1 count as 1.
			void SetFrameGrid(int32 columns, int32 rows, int32 count);

			void SetFrameRate(float rate)
			{
				frameRate = rate;
			}

			float GetFramePosition(void) const
			{
				return (framePosition);
			}

			int32 GetFrameCount(void) const
			{
				return (frameCount);
			}

			Mutator *Replicate(void) const override;
			void SetMutatorFlags(uint32 flags) override;
			void Preprocess(void) override;
			void Move(void) override;
			void Reset(void) override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			static bool ValidPanelItem(const PanelItem *item);
	};
}
