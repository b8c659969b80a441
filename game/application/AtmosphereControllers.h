#pragma once

#include "controllers/Controller.h"
#include "core/TimeMgr.h"
#include "core/Vector.h"
#include "world/Node.h"

namespace Kz
{
	class BoltEffect;
	class FogSpaceObject;
	class Path;
	class Point3D;
	class Zone;

	enum : uint32
	{
		kControllerLightning	= 'ltng',
		kControllerDistanceFog	= 'dfog'
	};

	enum : uint32
	{
		kLightningMessageStrike	= 0
	};

	// Throws lightning now and then: a bolt between its two connected markers, thunder, and a few flashes of the
	// ambient light of its zone. The server times the strikes; each machine builds its own bolt and thunder.
	class LightningController final : public Controller
	{
		private:

			ColorRGB		baseAmbientColor;
			int32			strikeCountdown;
			int32			remainingFlashes;
			float			flashStrength;
			Interpolator	flashInterpolator;

			Link			firstMarker;
			Link			secondMarker;
			Link			boltNode;

			// Shared by every lightning controller, so that successive strikes anywhere vary the thunder.
			static int32	thunderCounter;

			void Strike(void);
			void DeleteBolt(void);
			void SetFlashColor(const ColorRGBA& color);

			static BoltEffect *NewBolt(const Path& path, float radius, float deviation);

		public:

			LightningController();
			~LightningController() override;

			const ColorRGB& GetBaseAmbientColor(void) const
			{
				return (baseAmbientColor);
			}

			int32 GetStrikeCountdown(void) const
			{
				return (strikeCountdown);
			}

			int32 GetRemainingFlashes(void) const
			{
				return (remainingFlashes);
			}

			float GetFlashStrength(void) const
			{
				return (flashStrength);
			}

			const Interpolator *GetFlashInterpolator(void) const
			{
				return (&flashInterpolator);
			}

			Node *GetFirstMarker(void) const
			{
				return (static_cast<Node *>(firstMarker.GetTarget()));
			}

			Node *GetSecondMarker(void) const
			{
				return (static_cast<Node *>(secondMarker.GetTarget()));
			}

			// The bolt of the current strike, or null.
			BoltEffect *GetBolt(void) const;

			// The thunder a strike plays next: "sound/Thunder" and a digit.
			static void GetThunderName(int32 counter, char *name);

			static void ResetThunderCounter(void)
			{
				thunderCounter = 0;
			}

			ControllerMessage *ConstructMessage(uint32 type) const override;
			void ReceiveMessage(const ControllerMessage *message) override;

			void Preprocess(void) override;
			void Move(void) override;

			// A light.
			static bool ValidNode(const Node *node);
	};

	// Keeps its node, a fog space as its first subnode, at a distance in front of the camera, facing it, so that
	// the fog's plane always hides the far city. The weather sets the distance and the fog density, and the
	// daylight colours the fog from the kept colour.
	class DistanceFogController final : public Controller
	{
		private:

			float			fogDistance;
			float			runningDistance;

			Link			fogNode;
			ColorRGBA		keptColor;
			float			keptDensity;

			DistanceFogController(const DistanceFogController& distanceFogController);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			DistanceFogController();
			~DistanceFogController() override;

			// The distance set in the level, in metres.
			float GetFogDistance(void) const
			{
				return (fogDistance);
			}

			void SetFogDistance(float distance)
			{
				fogDistance = distance;
			}

			// The distance used while running; Preprocess sets it to the level's distance.
			float GetRunningDistance(void) const
			{
				return (runningDistance);
			}

			void SetRunningDistance(float distance)
			{
				runningDistance = distance;
			}

			// The fog space found by Preprocess, or null.
			Node *GetFogNode(void) const
			{
				return (static_cast<Node *>(fogNode.GetTarget()));
			}

			// The fog node's object, or null.
			FogSpaceObject *GetFogObject(void) const;

			// The fog colour and density of the fog node as the level set them.
			const ColorRGBA& GetKeptColor(void) const
			{
				return (keptColor);
			}

			float GetKeptDensity(void) const
			{
				return (keptDensity);
			}

			Controller *Replicate(void) const override;

			void Preprocess(void) override;
			void Move(void) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			// Any node.
			static bool ValidNode(const Node *node);
	};
}
