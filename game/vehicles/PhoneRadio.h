#pragma once

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Text.h"
#include "core/Vector.h"
#include "interface/Element.h"
#include "world/Link.h"

namespace Kz
{
	class Node;
	class OmniSource;
	class Sound;

	// One line of a phone or radio conversation: a voice and its subtitle, spoken by the other party or by the
	// player's own figure, after a delay.
	class ConversationLine : public ListElement<ConversationLine>, public MainMemory
	{
		public:

			enum : int32
			{
				kLineWaiting	= 0,
				kLinePlaying	= 1,
				kLineFinished	= -1
			};

			enum : int32
			{
				kMaxVoiceNameLength		= 95,
				kMaxSubtitleLength		= 1024
			};

			String<kMaxVoiceNameLength>		voiceName;
			String<kMaxSubtitleLength>		subtitle;
			bool							playerSpeaks;

			// Seconds before the line starts.
			float							delay;

			int32							lineState;

			ConversationLine(const char *voice, const char *text, bool player, float wait);
	};

	// What the conversations need of the game player, its figure and the application's subtitle line, which
	// belong to the game flow and the player character. The base answers as a game without them: subtitles go
	// nowhere, the player's figure says nothing (so its lines finish at once), and the radio's "transceiver"
	// node is searched in the local player's vehicle as the cockpit display's source names it. The game player
	// installs the real answers; tests install doubles.
	class ConversationSource
	{
		public:

			ConversationSource() = default;
			virtual ~ConversationSource() = default;

			ConversationSource(const ConversationSource&) = delete;
			ConversationSource& operator =(const ConversationSource&) = delete;

			// Shows the text on the application's subtitle line until it is replaced; null clears the line and
			// puts its colour back to white.
			virtual void ShowSubtitle(const char *text, const ColorRGBA& color);

			// Has the local player's figure speak the voice with the subtitle, in the motion state, through a
			// talk message to every player; false when there is no figure.
			virtual bool SendPlayerTalk(const char *voiceName, const char *subtitle, const ColorRGBA& color, int32 motionState);

			// Whether the figure's voice still sounds.
			virtual bool IsPlayerVoicePlaying(void) const;

			// The node "transceiver" of the local player's vehicle model, or null.
			virtual Node *GetTransceiverNode(void) const;

			static ConversationSource *Get(void);

			// Not owned; null puts the base back.
			static void Install(ConversationSource *source);

			// The installed source; null while the base answers.
			static ConversationSource *GetInstalled(void);
	};

	// The queue and the conversation step that the phone and the radio share: lines play one after another,
	// each after its delay, and the conversation ends when the queue is empty.
	class Conversation
	{
		public:

			enum : uint32
			{
				kStateIdle,
				kStateRinging,
				kStateTalking,
				kStateFinished
			};

			static constexpr int32 kBlinkTime = 500;

		protected:

			// The device's image on the cockpit display.
			const uint32				imagePart;

			uint32						deviceState = kStateIdle;
			List<ConversationLine>		lineList;

			// Counts down to the next toggle of the cockpit display's image while a call rings.
			int32						blinkTimer = 0;

			explicit Conversation(uint32 part) : imagePart(part)
			{
			}

			// One step on the first line of the queue.
			void Step(void);

			// The device's image on the cockpit display, when there is one.
			static void ShowImage(uint32 part, bool visible);

			// Toggles the device's image every 500 ms of game time.
			void Blink(void);

			// Silences the ringing of an answered call.
			virtual void StopCall(void) = 0;

			// The other party's voice: started (nothing when it cannot be had), still sounding, and let go.
			virtual void StartVoice(const ConversationLine *line) = 0;
			virtual bool IsVoicePlaying(void) const = 0;
			virtual void EndVoice(const ConversationLine *line) = 0;

			// The motion state of the player's figure while it speaks a line.
			virtual int32 GetTalkMotionState(void) const = 0;

		public:

			virtual ~Conversation();

			Conversation(const Conversation&) = delete;
			Conversation& operator =(const Conversation&) = delete;

			uint32 GetDeviceState(void) const
			{
				return (deviceState);
			}

			const List<ConversationLine> *GetLineList(void) const
			{
				return (&lineList);
			}

			// Queues a line; texts longer than a line holds are cut.
			void AddMessage(const char *voiceName, const char *subtitle, bool playerSpeaks, float delay);

			// Takes the call while it rings; the device's image then stays while the conversation runs.
			void Answer(void);
	};

	// The player's mobile phone: it rings and blinks its image on the cockpit display until the player answers,
	// then plays the queued conversation and tells its owner when it is over.
	class MobilePhone : public Conversation, public CompletionNotifier<MobilePhone>, public MainMemory
	{
		private:

			// Null when the ringtone cannot be had: the phone then rings silently.
			Sound			*ringtone = nullptr;
			Sound			*voiceSound = nullptr;

			void StopCall(void) override;
			void StartVoice(const ConversationLine *line) override;
			bool IsVoicePlaying(void) const override;
			void EndVoice(const ConversationLine *line) override;
			int32 GetTalkMotionState(void) const override;

		public:

			MobilePhone();
			~MobilePhone() override;

			Sound *GetRingtone(void) const
			{
				return (ringtone);
			}

			Sound *GetVoiceSound(void) const
			{
				return (voiceSound);
			}

			void Ring(void);

			// Once a frame from the application's task.
			void Update(void);
	};

	// The bus radio: the phone's conversation model, but the call sound and the other party's voices sound at
	// the bus's "transceiver" node, and a call can repeat until it is answered.
	class Transceiver : public Conversation, public CompletionNotifier<Transceiver>, public MainMemory
	{
		private:

			String<ConversationLine::kMaxVoiceNameLength>	callSoundName;
			String<ConversationLine::kMaxSubtitleLength>	callSubtitle;

			// The plays left after the next one; -1 repeats until the call is answered.
			int32				repeatCount = 1;
			int32				repeatInterval = 0;
			int32				repeatTimer = 0;

			bool				silentFlag = false;

			// Both live in the vehicle's model, which may go first.
			Link				callSource;
			Link				voiceSource;

			OmniSource *GetCallSource(void) const;
			OmniSource *GetVoiceSource(void) const;

			// False when the vehicle has no "transceiver" node.
			bool MakeCallSource(void);
			void PlayCall(void);

			void StopCall(void) override;
			void StartVoice(const ConversationLine *line) override;
			bool IsVoicePlaying(void) const override;
			void EndVoice(const ConversationLine *line) override;
			int32 GetTalkMotionState(void) const override;

		public:

			Transceiver();
			~Transceiver() override;

			const char *GetCallSoundName(void) const
			{
				return (callSoundName);
			}

			void SetCallSoundName(const char *name)
			{
				callSoundName = name;
			}

			const char *GetCallSubtitle(void) const
			{
				return (callSubtitle);
			}

			void SetCallSubtitle(const char *text)
			{
				callSubtitle = text;
			}

			int32 GetRepeatCount(void) const
			{
				return (repeatCount);
			}

			void SetRepeatCount(int32 count)
			{
				repeatCount = count;
			}

			// Milliseconds between the plays of a repeating call.
			void SetRepeatInterval(int32 interval)
			{
				repeatInterval = interval;
			}

			bool GetSilentFlag(void) const
			{
				return (silentFlag);
			}

			// The call sound at the transceiver, once it was made; null before.
			OmniSource *GetCallSourceNode(void) const
			{
				return (GetCallSource());
			}

			// A silent call shows only the blinking image.
			void Ring(bool silent);

			// Once a frame from the application's task.
			void Update(void);
	};

	// Fills in the game flow's entries for the game player's phone and radio: their frame's update (the radio
	// only while the player drives) and answering them; the removal clears only entries that are still theirs.
	void RegisterPlayerDeviceHooks(void);
	void UnregisterPlayerDeviceHooks(void);

	// The looping footsteps of the player's walking figure, one set of sounds for each kind of surface it
	// can walk on: walking, running, and both in the rain. The figure selects the gait every frame; a new
	// sound takes over at the next update while the figure moves on the ground.
	class FootstepSounds : public MainMemory
	{
		public:

			enum : int32
			{
				kSoundWalk,
				kSoundRun,
				kSoundRainWalk,
				kSoundRainRun,
				kSoundKindCount
			};

			// The surface codes run from "0001" to "9999".
			enum : int32
			{
				kMaxSurfaceCount = 9999
			};

			struct Surface
			{
				Sound	*sound[kSoundKindCount];
			};

		private:

			Surface			*surfaceTable = nullptr;
			int32			surfaceCount = 0;

			Sound			*currentSound = nullptr;
			Sound			*pendingSound = nullptr;
			bool			pendingFlag = false;

			int32			surfaceKind = 0;
			int32			soundIndex = 0;
			bool			noSurfaceFlag = true;
			bool			airborneFlag = false;

			void ReleaseSounds(void);

		public:

			FootstepSounds();
			~FootstepSounds();

			FootstepSounds(const FootstepSounds&) = delete;
			FootstepSounds& operator =(const FootstepSounds&) = delete;

			int32 GetSurfaceCount(void) const
			{
				return (surfaceCount);
			}

			// Null where the surface has no such sound.
			Sound *GetSurfaceSound(int32 kind, int32 index) const;

			Sound *GetCurrentSound(void) const
			{
				return (currentSound);
			}

			int32 GetSurfaceKind(void) const
			{
				return (surfaceKind);
			}

			// 0-based, as a walking-surface property gives it.
			void SetSurfaceKind(int32 kind)
			{
				surfaceKind = kind;
			}

			bool GetAirborneFlag(void) const
			{
				return (airborneFlag);
			}

			// The sounds of every surface the application's string table lists; a sound that cannot be had
			// stays missing. Loading again replaces what was loaded.
			void Load(void);

			// Walk, run, rain walk or rain run on the current surface; a surface outside the list selects
			// silence.
			void SelectSound(int32 index);

			// Nothing plays again until a sound is selected.
			void ClearSurface(void);

			// Once a frame with the figure's velocity and its character flags.
			void Update(const Vector3D& velocity, uint32 characterFlags);
	};
}
