#pragma once

#include "application/GameFlow.h"

#include "core/Text.h"
#include "world/Property.h"

#include <vector>

namespace Kz
{
	enum : uint32
	{
		kPropertyGameState		= 'gsta'
	};

	enum : EngineResult
	{
		kSaveNoGame				= MakeResult('SV', 1),		// no free tour with a walking figure runs
		kSaveBadName			= MakeResult('SV', 2),
		kSaveMissing			= MakeResult('SV', 3),
		kSaveDamaged			= MakeResult('SV', 4),
		kSaveMultiplayer		= MakeResult('SV', 5)
	};

	// What of a free tour lives outside the world's nodes: the clock, the route, the bus, the view and the ride's
	// bookkeeping, and the passengers who wait at the stops.
	struct GameSaveState
	{
		// Of the bus only its place and its doors are kept: a restored bus starts at rest, its motor off, the lever in N
		// and the parking brake set as at a fresh start (bit 0, the motor in earlier saves, is not read).
		enum : uint32
		{
			kVehicleFrontOpen	= 1 << 1,
			kVehicleRearOpen	= 1 << 2
		};

		// A saved game holds at most this many waiting passengers; the city has three places at each stop.
		static constexpr int32 kMaxSavedPassengers = 1024;

		int32								route = -1;
		int32								weatherMode = 0;
		String<kMaxStartNameLength>			gameDataName;

		int32								startTime = 0;
		int32								currentTime = 0;
		int32								currentDay = 0;

		int32								cameraMode = 4;
		float								azimuth = 0.0F;
		float								altitude = 0.0F;

		bool								vehicle = false;
		Point3D								vehiclePosition = Point3D(0.0F, 0.0F, 0.0F);
		float								vehicleAzimuth = 0.0F;
		uint32								vehicleFlags = 0;

		int32								passengersAboard = 0;
		uint32								stopFlags = 0;
		int32								currentStop = -1;
		int32								waitingCount = 0;
		int32								alightingCount = -1;

		// The route's stop to serve next (its index in the route's list); 0 in saves made before it was kept.
		int32								nextStop = 0;

		std::vector<SavedPassenger>			passenger;

		// Whether every part a restore needs was read and lies in its range.
		bool Valid(void) const;
	};

	// The root's property that carries the game state in a saved game; the game adds it only while it saves and
	// takes it off a restored world.
	class GameStateProperty final : public Property
	{
		private:

			GameSaveState		gameState;
			uint32				chunkMask = 0;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			GameStateProperty();
			explicit GameStateProperty(const GameSaveState& state);
			~GameStateProperty() override;

			GameStateProperty(const GameStateProperty&) = delete;
			GameStateProperty& operator =(const GameStateProperty&) = delete;

			const GameSaveState& GetGameState(void) const
			{
				return (gameState);
			}

			// The route, the clock and the view were all read.
			bool Complete(void) const;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// Never offered in the editor.
			static bool ValidNode(const Node *node);
	};
}
