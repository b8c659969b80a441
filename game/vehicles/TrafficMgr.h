#pragma once

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Vector.h"
#include "world/Link.h"

namespace Kz
{
	class Controller;
	class GameWorld;
	class Model;
	class Node;
	class PathComponent;
	class PathMarker;
	class Sector;
	class TrafficRoute;
	class TrafficSector;

	// One car of a route: its controller, the node it drives and the route it belongs to.
	class TrafficCarEntry : public ListElement<TrafficCarEntry>, public MainMemory
	{
		private:

			TrafficRoute	*carRoute;
			Controller		*carController = nullptr;

			// The model goes with the world when the world is unloaded first.
			Link			carNode;

		public:

			explicit TrafficCarEntry(TrafficRoute *route) : carRoute(route)
			{
			}

			TrafficRoute *GetRoute(void) const
			{
				return (carRoute);
			}

			Controller *GetController(void) const
			{
				return (carController);
			}

			// The car's model node; null once it is gone.
			Node *GetCarNode(void) const;

			void SetCar(Controller *controller, Node *node);
	};

	// The game's car model list, built at the start of a game: the traffic draws its cars from its entries.
	class TrafficCarModelList
	{
		public:

			virtual ~TrafficCarModelList() = default;

			// The entries of the list, and the model type of the entry at the index.
			virtual int32 GetCarModelCount(void) const = 0;
			virtual uint32 GetCarModelType(int32 index) const = 0;
	};

	// A world path that cars follow, with the length of each of its segments.
	class TrafficRoute : public ListElement<TrafficRoute>, public MainMemory
	{
		private:

			PathMarker					*pathNode;
			int32						carCount = 0;
			int32						segmentCount = 0;
			float						*segmentLength = nullptr;
			List<TrafficCarEntry>		carList;

		public:

			// The lengths are measured here, once; an allocation failure leaves the route without segments.
			explicit TrafficRoute(PathMarker *marker);
			~TrafficRoute();

			TrafficRoute(const TrafficRoute&) = delete;
			TrafficRoute& operator =(const TrafficRoute&) = delete;

			PathMarker *GetPathNode(void) const
			{
				return (pathNode);
			}

			int32 GetCarCount(void) const
			{
				return (carCount);
			}

			int32 GetSegmentCount(void) const
			{
				return (segmentCount);
			}

			// The segment of the path at the index, in path order (0 for the first), as measured; 0 outside.
			float GetSegmentLength(int32 index) const;
			float GetSegmentLength(const PathComponent *segment) const;

			TrafficCarEntry *GetFirstCar(void) const
			{
				return (carList.First());
			}

			// A new car on the route starting at the segment, driven by a traffic car controller, placed in the zone
			// that owns the path node and not saved with the world; null without a car model list or a model.
			TrafficCarEntry *SpawnCar(PathComponent *segment);

			// Deletes the car's model (and with it its controller) and the entry.
			void RemoveCar(TrafficCarEntry *entry);
			void RemoveAllCars(void);

			// The length of a line is the distance between its ends; a curve's is the sum of the chords of samples
			// about 0.1 apart, in the path node's space.
			static float MeasureSegment(const PathComponent *segment);
	};

	// A place where a sector tries to start a car: the start of a route segment inside it.
	class TrafficSpawnPoint : public ListElement<TrafficSpawnPoint>, public MainMemory
	{
		private:

			TrafficSector		*spawnSector;
			TrafficRoute		*spawnRoute;
			PathComponent		*spawnSegment;
			Point3D				spawnPosition;

		public:

			TrafficSpawnPoint(TrafficSector *sector, TrafficRoute *route, PathComponent *segment, const Point3D& position) : spawnSector(sector), spawnRoute(route), spawnSegment(segment), spawnPosition(position)
			{
			}

			TrafficSector *GetSector(void) const
			{
				return (spawnSector);
			}

			TrafficRoute *GetRoute(void) const
			{
				return (spawnRoute);
			}

			PathComponent *GetSegment(void) const
			{
				return (spawnSegment);
			}

			// In world space.
			const Point3D& GetPosition(void) const
			{
				return (spawnPosition);
			}
	};

	// The spawn points of one world sector, tried in turn at random intervals.
	class TrafficSector : public ListElement<TrafficSector>, public MainMemory
	{
		private:

			Sector						*worldSector;
			List<TrafficSpawnPoint>		spawnPointList;
			TrafficSpawnPoint			*nextSpawnPoint = nullptr;
			int32						spawnTimer = 0;

		public:

			// Recorded as the sector's traffic data for as long as it lives.
			explicit TrafficSector(Sector *sector);
			~TrafficSector();

			TrafficSector(const TrafficSector&) = delete;
			TrafficSector& operator =(const TrafficSector&) = delete;

			Sector *GetSector(void) const
			{
				return (worldSector);
			}

			TrafficSpawnPoint *GetFirstSpawnPoint(void) const
			{
				return (spawnPointList.First());
			}

			int32 GetSpawnPointCount(void) const
			{
				return (spawnPointList.GetElementCount());
			}

			TrafficSpawnPoint *GetNextSpawnPoint(void) const
			{
				return (nextSpawnPoint);
			}

			// Milliseconds of game time until the next try.
			int32 GetSpawnTimer(void) const
			{
				return (spawnTimer);
			}

			void AddSpawnPoint(TrafficSpawnPoint *point);

			// One frame: once the timer has run out, the next spawn point starts a car when its route has room for
			// one, it lies 100 to 400 from the camera and no car of its route is near it.
			void Spawn(const Point3D& camera, int32 maxRouteCars, int32 deltaTime);
	};

	// The eight lamps of one signal head.
	class TrafficLight : public ListElement<TrafficLight>, public MainMemory
	{
		private:

			Node		*lampNode[8];

		public:

			// The lamps are found by name below the marker; a missing one stays null.
			explicit TrafficLight(Node *marker);

			Node *GetLampNode(int32 lamp) const
			{
				return (lampNode[lamp]);
			}

			// Each lamp enabled while its switch is on.
			void Show(const bool *lampSwitch);
	};

	// The game's traffic: routes on the world's paths, sectors that start cars near the camera, and the signal
	// heads with the two groups of stop triggers that their phases switch. Main thread only.
	class TrafficMgr
	{
		public:

			// The lamp switches, in this order.
			enum : int32
			{
				kLampRed1,
				kLampRed2,
				kLampYellow1,
				kLampYellow2,
				kLampGreen1,
				kLampGreen2,
				kLampWalk1,
				kLampWalk2,
				kLampCount
			};

			enum : int32
			{
				kGreenTime		= 25000,
				kYellowTime		= 5000,
				kMaxSpawnDelay	= 2000,
				kCarsPerDensity	= 5
			};

			static constexpr float kMinSpawnDistance = 100.0F;
			static constexpr float kMaxSpawnDistance = 400.0F;
			static constexpr float kSpawnClearance = 50.0F;

		private:

			GameWorld				*trafficWorld = nullptr;
			List<TrafficSector>		sectorList;
			List<TrafficRoute>		routeList;
			List<TrafficLight>		lightList;

			bool					lampSwitch[kLampCount];
			int32					signalPhase = 0;
			int32					greenTimer = kGreenTime;
			int32					yellowTimer = kYellowTime;
			Node					*stopTriggerS = nullptr;
			Node					*stopTriggerA = nullptr;

			int32					trafficDensity = 1;
			bool					tutorialWorld = false;

			static const TrafficCarModelList	*carModelList;

			TrafficMgr();

			bool SectorEligible(const Sector *sector) const;
			void BuildRoutes(void);
			void BuildSectors(void);
			void BuildLights(void);
			void ResetSwitches(void);
			void SetTriggerGroup(Node *group, bool enable);

		public:

			~TrafficMgr();

			TrafficMgr(const TrafficMgr&) = delete;
			TrafficMgr& operator =(const TrafficMgr&) = delete;

			// Makes the manager unless it exists.
			static void Create(void);

			// Deletes the cars, routes, sectors and lights, and stops the traffic; called before the world is
			// unloaded, since the sectors hand their world sectors back.
			static void Release(void);

			// Set by Initialize, cleared by Release: the application task updates the traffic only meanwhile.
			static bool Running(void);

			// Installed by the game flow once it has built the game's car model list; null makes spawning make
			// nothing. The list is borrowed.
			static void SetCarModelList(const TrafficCarModelList *list)
			{
				carModelList = list;
			}

			static const TrafficCarModelList *GetCarModelList(void)
			{
				return (carModelList);
			}

			// After the world has loaded: the routes and sectors (when traffic is on, or in a game other than the
			// free tour) and always the lights.
			void Initialize(GameWorld *world);

			// Every frame: the sectors try to start cars, then the light phases advance.
			void Update(void);

			// One frame of the signal phases; the lamp nodes then show the switches.
			void UpdateLights(int32 deltaTime);

			GameWorld *GetWorld(void) const
			{
				return (trafficWorld);
			}

			TrafficRoute *GetFirstRoute(void) const
			{
				return (routeList.First());
			}

			int32 GetRouteCount(void) const
			{
				return (routeList.GetElementCount());
			}

			TrafficSector *GetFirstSector(void) const
			{
				return (sectorList.First());
			}

			int32 GetSectorCount(void) const
			{
				return (sectorList.GetElementCount());
			}

			TrafficLight *GetFirstLight(void) const
			{
				return (lightList.First());
			}

			int32 GetLightCount(void) const
			{
				return (lightList.GetElementCount());
			}

			// The most cars one route holds: 5 for each step of the traffic density (1 to 4).
			int32 GetMaxRouteCars(void) const
			{
				return (kCarsPerDensity * trafficDensity);
			}

			// The light state the game's scripts read and write.
			bool GetLampSwitch(int32 lamp) const
			{
				return (lampSwitch[lamp]);
			}

			void SetLampSwitch(int32 lamp, bool on)
			{
				lampSwitch[lamp] = on;
			}

			// 0 while group 1 has the right of way, 1 while group 2 has it.
			int32 GetSignalPhase(void) const
			{
				return (signalPhase);
			}

			void SetSignalPhase(int32 phase)
			{
				signalPhase = phase;
			}

			int32 GetGreenTimer(void) const
			{
				return (greenTimer);
			}

			int32 GetYellowTimer(void) const
			{
				return (yellowTimer);
			}

			// The locators "TriggersS" (the stop triggers of group 1's roads) and "TriggersA" (group 2's), or null.
			Node *GetStopTriggersS(void) const
			{
				return (stopTriggerS);
			}

			Node *GetStopTriggersA(void) const
			{
				return (stopTriggerA);
			}

			// Where the game world last saw its camera: the traffic compares it, horizontally, with spawn points
			// and cars.
			static Point3D GetCameraPosition(const GameWorld *world);

			// The distance between two points with their heights ignored.
			static float HorizontalDistance(const Point3D& a, const Point3D& b);
	};

	extern TrafficMgr *TheTrafficMgr;
}
