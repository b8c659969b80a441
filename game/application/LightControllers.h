#pragma once

#include "controllers/Controller.h"
#include "core/TimeMgr.h"
#include "core/Vector.h"
#include "world/Link.h"

namespace Kz
{
	class Light;
	class OmniSource;
	class PointLightObject;

	enum : Type
	{
		kControllerFlicker		= 'flck',
		kControllerTorch		= 'trch',
		kControllerBlink		= 'blnk'
	};

	// The random pulse of brightness and the random wobble of position that flickering lights share. Each runs
	// until its interpolator stops and then draws a new one.
	class FlickerMotion
	{
		private:

			Interpolator	intensityInterpolator;
			float			pulseStrength = 0.0F;

			Interpolator	motionInterpolator;
			Vector3D		motionDirection;
			float			motionStrength = 0.0F;

		public:

			FlickerMotion();

			// The colour factor of this frame: between 0.5 and 0.5 + maxPulse, 0.5 at rest.
			float UpdateIntensity(float maxPulse);

			// The displacement of this frame, at most maxStrength long.
			Vector3D UpdateMotion(float maxStrength);
	};

	// A point light that flickers and wobbles about the position and colour it had when first preprocessed.
	class FlickerController final : public Controller
	{
		public:

			enum : uint32
			{
				// The base position and colour are captured; copies start without them.
				kFlickerBaseCaptured	= 1 << 0
			};

		private:

			uint32			flickerFlags;
			float			flickerIntensity;
			float			flickerAmplitude;

			Point3D			basePosition;
			ColorRGB		baseColor;

			FlickerMotion	flickerMotion;
			bool			baseDataRead = false;

			FlickerController(const FlickerController& flickerController);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			FlickerController();
			~FlickerController() override;

			uint32 GetFlickerFlags(void) const
			{
				return (flickerFlags);
			}

			float GetFlickerIntensity(void) const
			{
				return (flickerIntensity);
			}

			void SetFlickerIntensity(float intensity)
			{
				flickerIntensity = intensity;
			}

			float GetFlickerAmplitude(void) const
			{
				return (flickerAmplitude);
			}

			void SetFlickerAmplitude(float amplitude)
			{
				flickerAmplitude = amplitude;
			}

			const Point3D& GetBasePosition(void) const
			{
				return (basePosition);
			}

			const ColorRGB& GetBaseColor(void) const
			{
				return (baseColor);
			}

			Controller *Replicate(void) const override;

			void Preprocess(void) override;
			void Move(void) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			// Only on point lights.
			static bool ValidNode(const Node *node);
	};

	// The light of a torch: it flickers like the flicker light about a place kept relative to the 'fire' locator
	// beside it, and builds the torch's flame, smoke, heat shimmer and flare around that locator. Without such a
	// locator it does nothing.
	class TorchController final : public Controller
	{
		private:

			float			torchScale;

			Link			fireLocator;
			Link			fireEffect;
			Vector3D		lightOffset;
			ColorRGB		baseColor;
			bool			captureFlag;

			FlickerMotion	flickerMotion;

			TorchController(const TorchController& torchController);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

			// The flame, smoke, heat shimmer and flare beside the locator, in the locator's super node.
			void BuildFire(Node *locator, const Node *light);

		public:

			TorchController();
			~TorchController() override;

			float GetTorchScale(void) const
			{
				return (torchScale);
			}

			void SetTorchScale(float scale)
			{
				torchScale = scale;
			}

			// Null without a locator.
			Node *GetFireLocator(void) const;

			const Vector3D& GetLightOffset(void) const
			{
				return (lightOffset);
			}

			const ColorRGB& GetBaseColor(void) const
			{
				return (baseColor);
			}

			Controller *Replicate(void) const override;

			void Preprocess(void) override;
			void Move(void) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			// Only on point lights.
			static bool ValidNode(const Node *node);
	};

	// Blinks its node and the nodes its connectors name (sound sources aside): shown for one time, hidden for
	// another, starting hidden, with a looping sound and a HUD indicator icon, for a given time or until
	// stopped. Inactive it is asleep and hidden. Messages 0 and 1 start and stop it.
	class BlinkController final : public Controller
	{
		public:

			enum : uint32
			{
				kBlinkMessageStart		= 0,
				kBlinkMessageStop		= 1
			};

			enum : int32
			{
				kMaxSoundNameLength		= 95,
				kBlinkWithoutEnd		= -1
			};

		private:

			int32							blinkTime;			// seconds, or kBlinkWithoutEnd
			int32							enableTime;			// milliseconds shown
			int32							disableTime;		// milliseconds hidden
			int32							blinkActive;
			int32							remainingTime;
			int32							phaseCountdown;

			Link							soundSource;
			String<kMaxSoundNameLength>		soundName;

			BlinkController(const BlinkController& blinkController);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

			// Enables or disables the node and its connected nodes except sound sources.
			void ShowBlinker(bool show);

			OmniSource *GetSoundSource(void) const;

			void StartBlinking(void);
			void StopBlinking(void);

		public:

			BlinkController();
			~BlinkController() override;

			int32 GetBlinkTime(void) const
			{
				return (blinkTime);
			}

			void SetBlinkTime(int32 time)
			{
				blinkTime = time;
			}

			int32 GetEnableTime(void) const
			{
				return (enableTime);
			}

			void SetEnableTime(int32 time)
			{
				enableTime = time;
			}

			int32 GetDisableTime(void) const
			{
				return (disableTime);
			}

			void SetDisableTime(int32 time)
			{
				disableTime = time;
			}

			int32 GetBlinkActive(void) const
			{
				return (blinkActive);
			}

			void SetBlinkActive(int32 active)
			{
				blinkActive = active;
			}

			int32 GetRemainingTime(void) const
			{
				return (remainingTime);
			}

			int32 GetPhaseCountdown(void) const
			{
				return (phaseCountdown);
			}

			const char *GetSoundName(void) const
			{
				return (soundName);
			}

			// An invalid resource name is refused and leaves the name as it was.
			bool SetSoundName(const char *name);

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

	// A setting title of a game controller: the text of "game/Game" at {'CTRL', type, setting}, and more codes
	// below it when given; empty without the game application.
	const char *GetGameControllerString(Type type, Type setting, Type item = 0);
}
