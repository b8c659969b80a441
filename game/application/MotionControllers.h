#pragma once

#include "controllers/Controller.h"
#include "core/Matrix.h"
#include "devices/MessageMgr.h"
#include "world/Node.h"

namespace Kz
{
	class ClothController;
	class RemotePortal;

	enum : uint32
	{
		kControllerPendulum		= 'pend',
		kControllerPortal		= 'port',
		kControllerWind			= 'wind'
	};

	// The controller message type of each class here (the state of a pendulum, the phase of a portal, a gust).
	enum : uint32
	{
		kPendulumMessageState	= 0,
		kPortalMessageTime		= 0,
		kWindMessageGust		= 0
	};

	// The swing of a pendulum: phases and amplitudes about the two axes, in radians.
	class PendulumStateMessage : public ControllerMessage
	{
		private:

			float		swingPhase[2];
			float		swingAmplitude[2];

		public:

			explicit PendulumStateMessage(int32 index);
			PendulumStateMessage(int32 index, const float *phase, const float *amplitude);

			const float *GetPhase(void) const
			{
				return (swingPhase);
			}

			const float *GetAmplitude(void) const
			{
				return (swingAmplitude);
			}

			void Compress(Compressor& data) const override;

			// False for data cut short and for values that are not finite numbers.
			bool Decompress(Decompressor& data) override;
	};

	// Swings its node about two axes with a damped pendulum motion about the 'cent' locator of its subtree; the
	// frequency comes from the distance to the 'mass' locator. Only a received state (or a restored one) starts a
	// swing; the motion then decays by itself.
	class PendulumController final : public Controller
	{
		public:

			enum : uint32
			{
				// The rest transform has been taken from the node.
				kPendulumRestCaptured	= 1 << 0
			};

		private:

			uint32			pendulumFlags;
			float			reservedValue;
			float			maxAngle;

			Link			centerLocator;
			Link			massLocator;

			Transform4D		restTransform;
			float			pendulumLength;
			float			angularFrequency;

			float			swingPhase[2];
			float			swingAmplitude[2];

			PendulumController(const PendulumController& pendulumController);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			PendulumController();
			~PendulumController() override;

			uint32 GetPendulumFlags(void) const
			{
				return (pendulumFlags);
			}

			float GetReservedValue(void) const
			{
				return (reservedValue);
			}

			float GetMaxAngle(void) const
			{
				return (maxAngle);
			}

			void SetMaxAngle(float angle)
			{
				maxAngle = angle;
			}

			const Transform4D& GetRestTransform(void) const
			{
				return (restTransform);
			}

			Node *GetCenterLocator(void) const
			{
				return (static_cast<Node *>(centerLocator.GetTarget()));
			}

			Node *GetMassLocator(void) const
			{
				return (static_cast<Node *>(massLocator.GetTarget()));
			}

			float GetPendulumLength(void) const
			{
				return (pendulumLength);
			}

			// Radians per millisecond.
			float GetAngularFrequency(void) const
			{
				return (angularFrequency);
			}

			const float *GetPhase(void) const
			{
				return (swingPhase);
			}

			const float *GetAmplitude(void) const
			{
				return (swingAmplitude);
			}

			// Overwrites the swing, as a received state does.
			void SetSwingState(const float *phase, const float *amplitude);

			Controller *Replicate(void) const override;

			ControllerMessage *ConstructMessage(uint32 type) const override;
			void ReceiveMessage(const ControllerMessage *message) override;
			void SendInitialStateMessages(Player *player) const override;

			void Preprocess(void) override;
			void Move(void) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// A plain node, or a reference marker.
			static bool ValidNode(const Node *node);
	};

	// Places the view of the remote portal beside its geometry at the locator of the portal's locator type in the
	// destination zone, and lets the view sway up and down about the 'cent' locator beside the geometry.
	class PortalController final : public Controller
	{
		private:

			float			swayAmplitude;
			float			swayPeriod;
			float			angularFrequency;
			float			elapsedTime;

			Link			remotePortal;
			Link			centerLocator;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			PortalController();
			~PortalController() override;

			// Metres.
			float GetSwayAmplitude(void) const
			{
				return (swayAmplitude);
			}

			// Milliseconds.
			float GetSwayPeriod(void) const
			{
				return (swayPeriod);
			}

			float GetElapsedTime(void) const
			{
				return (elapsedTime);
			}

			void SetElapsedTime(float time)
			{
				elapsedTime = time;
			}

			RemotePortal *GetRemotePortal(void) const;

			Node *GetCenterLocator(void) const
			{
				return (static_cast<Node *>(centerLocator.GetTarget()));
			}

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

			// A geometry.
			static bool ValidNode(const Node *node);
	};

	// Blows random gusts into the cloth that is a direct subnode of its node. The server picks each gust from the
	// wind box and sends it to every machine.
	class WindController final : public Controller
	{
		public:

			enum : int32
			{
				kWindBoxValueCount = 6
			};

		private:

			// The cloth geometry; its controller is the cloth that the gusts reach.
			Link			clothNode;
			int32			gustCountdown;

			// XMIN, XMAX, YMIN, YMAX, ZMIN, ZMAX, in metres per millisecond.
			float			windBox[kWindBoxValueCount];

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			WindController();
			~WindController() override;

			const float *GetWindBox(void) const
			{
				return (windBox);
			}

			int32 GetGustCountdown(void) const
			{
				return (gustCountdown);
			}

			// The cloth found by Preprocess, or null.
			ClothController *GetCloth(void) const;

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

			// A plain node.
			static bool ValidNode(const Node *node);
	};

	// The title of a setting of one of the game's controllers: the text at {'CTRL', type, setting} of the game's
	// table, or null without the application.
	const char *GetControllerSettingTitle(Type controllerType, Type settingType);

	// A text setting edited as a float of at most the given number of characters.
	Setting *NewFloatTextSetting(Type identifier, float value, const char *title, int32 maxLength);

	// The most floats one chunk of these controllers holds: a transform.
	constexpr int32 kMaxFloatChunkCount = 16;

	// Reads the count floats of a chunk that must hold exactly them. A chunk of another size, or with a value that
	// is not a finite number, makes the data invalid and leaves the values as they were.
	void UnpackFloatChunk(const ChunkHeader *chunk, Unpacker& data, int32 count, float *value);

	// The float a text setting holds; false for another kind of setting or a text that is not a finite number.
	bool ReadFloatTextSetting(const Setting *setting, float *value);
}
