#pragma once

#include "application/GameProperties.h"
#include "application/GameWorld.h"
#include "vehicles/TrafficCar.h"
#include "vehicles/TrafficMgr.h"

#include "controllers/Controller.h"
#include "core/Engine.h"
#include "core/Random.h"
#include "core/ResourceMgr.h"
#include "core/TimeMgr.h"
#include "core/Variables.h"
#include "support/WorldTrees.h"
#include "world/Marker.h"
#include "world/Model.h"
#include "world/Sector.h"
#include "world/World.h"
#include "world/WorldMgr.h"
#include "world/Zone.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <vector>

namespace KzTest
{
	using namespace Kz;

	constexpr uint32 kCarModelTypes[3] = {'c001', 'c002', 'c003'};

	// Three car models, of which the traffic never takes the last.
	class TestCarModelList final : public TrafficCarModelList
	{
		public:

			mutable std::vector<int32>	chosenModels;

			int32 GetCarModelCount(void) const override
			{
				return (3);
			}

			uint32 GetCarModelType(int32 index) const override
			{
				chosenModels.push_back(index);
				return (kCarModelTypes[index]);
			}
	};

	inline Node *Named(Node *node, const char *name, const Point3D& position = Point3D(0.0F, 0.0F, 0.0F))
	{
		node->SetNodeName(name);
		node->SetNodePosition(position);
		return (node);
	}

	inline PathMarker *NewPath(const char *name, std::initializer_list<PathComponent *> segments)
	{
		PathMarker *marker = new PathMarker;
		for (PathComponent *segment : segments)
		{
			marker->GetPath()->AppendComponent(segment);
		}

		return (static_cast<PathMarker *>(Named(marker, name)));
	}

	inline PathComponent *Line(float x0, float y0, float x1, float y1)
	{
		return (new LinearPathComponent(Point3D(x0, y0, 0.0F), Point3D(x1, y1, 0.0F)));
	}

	// A sector whose box reaches from the corner over the size; its range keeps it active.
	inline SectorMarker *NewSector(const char *name, const Point3D& corner, const Vector3D& size)
	{
		SectorMarker *marker = new SectorMarker(5000.0F);
		Named(marker, name, corner);
		marker->AppendSubnode(new BoxZone(size));
		return (marker);
	}

	// A signal head's locator: the eight lamps, or those named.
	inline LocatorMarker *NewSignal(const char *name, bool withTraffic, std::initializer_list<const char *> lamps)
	{
		LocatorMarker *marker = new LocatorMarker('sigl');
		Named(marker, name);
		if (withTraffic)
		{
			marker->AddProperty(new TrafficProperty);
		}

		for (const char *lamp : lamps)
		{
			marker->AppendSubnode(Named(new Node, lamp));
		}

		return (marker);
	}

	inline LocatorMarker *NewTriggerGroup(const char *name)
	{
		LocatorMarker *marker = new LocatorMarker('trig');
		Named(marker, name);
		marker->AppendSubnode(Named(new Node, "stop"));
		return (marker);
	}

	inline bool Enabled(const Node *node)
	{
		return ((node->GetNodeFlags() & Node::kNodeDisabled) == 0);
	}

	// The traffic on a world built in code or taken from the shipped data, with a clock whose frames last as
	// long as a test says and cars drawn from a list of three shipped car models.
	class TrafficFixture : public testing::Test
	{
		protected:

			static inline uint64 trafficTestCounter = 0;

			std::vector<std::unique_ptr<ModelRegistration>>	carModels;

			// The cars read their speeds and wheel sizes from these properties of their models; the shipped
			// worlds mark their traffic lights with the third.
			std::unique_ptr<PropertyRegistration>			carPropertyRegistration;
			std::unique_ptr<PropertyRegistration>			tirePropertyRegistration;
			std::unique_ptr<PropertyRegistration>			trafficPropertyRegistration;
			TestCarModelList								carModelList;
			Zone											*pendingRoot = nullptr;
			GameWorld										*world = nullptr;

			static uint64 TrafficTestCounter(void)
			{
				return (trafficTestCounter);
			}

			// A game world of the tree built in code, else the named world of the shipped data.
			static World *ConstructTrafficWorld(const char *name, void *cookie)
			{
				TrafficFixture *test = static_cast<TrafficFixture *>(cookie);
				Zone *root = test->pendingRoot;
				test->pendingRoot = nullptr;
				return ((root) ? new GameWorld(root) : new GameWorld(name));
			}

			void SetUp(void) override
			{
				ASSERT_TRUE(std::filesystem::exists("Data/Game.pak")) << "run from the build folder";
				ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
				ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
				trafficTestCounter = 1000000;
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(&TrafficTestCounter, 1000000);
				ASSERT_EQ(Manager<TimeMgr>::New(), kEngineOkay);
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);
				TheWorldMgr->SetWorldConstructor(&ConstructTrafficWorld, this);

				const uint32 seed[4] = {3, 1, 4, 1};
				Math::SetRandomSeed(seed);
				TheEngine->InitVariable("gameSettings", "1")->SetValue("1");
				TheEngine->InitVariable("trafficDensity", "2")->SetValue("2");

				carPropertyRegistration.reset(new PropertyReg<CarProperty>('carp', nullptr));
				tirePropertyRegistration.reset(new PropertyReg<TireProperty>('tire', nullptr));
				trafficPropertyRegistration.reset(new PropertyReg<TrafficProperty>('traf', nullptr));
				carModels.emplace_back(new ModelRegistration(kCarModelTypes[0], nullptr, "model/carMdl/compact01"));
				carModels.emplace_back(new ModelRegistration(kCarModelTypes[1], nullptr, "model/carMdl/sedan01"));
				carModels.emplace_back(new ModelRegistration(kCarModelTypes[2], nullptr, "model/carMdl/van01"));
				TrafficMgr::SetCarModelList(&carModelList);
			}

			void TearDown(void) override
			{
				// The cars go before the world that holds them.
				TrafficMgr::Release();
				TrafficMgr::SetCarModelList(nullptr);
				TheWorldMgr->SetWorldConstructor(nullptr);
				WorldMgr::Delete();
				carModels.clear();
				carPropertyRegistration.reset();
				tirePropertyRegistration.reset();
				trafficPropertyRegistration.reset();
				Manager<TimeMgr>::Delete();
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
				Manager<ResourceMgr>::Delete();
				Manager<Engine>::Delete();
			}

			// Loads the root as the game world (which makes its sectors) with its camera at the position.
			void Install(Zone *root, const Point3D& cameraPosition = Point3D(0.0F, 0.0F, 0.0F))
			{
				pendingRoot = root;
				ASSERT_EQ(TheWorldMgr->LoadWorld("code"), kEngineOkay);
				world = static_cast<GameWorld *>(TheWorldMgr->GetWorld());

				// The frame after the spectator camera was set keeps the camera's old place.
				world->Move();
				MoveCamera(cameraPosition);
			}

			void StartTraffic(void)
			{
				TrafficMgr::Create();
				ASSERT_NE(TheTrafficMgr, nullptr);
				TheTrafficMgr->Initialize(world);
			}

			// Where the game world's current camera stands at the end of the frame.
			void MoveCamera(const Point3D& position)
			{
				Node *camera = world->GetCurrentCamera();
				camera->SetNodePosition(position);
				camera->Invalidate();
				camera->Update();
				world->EndRendering();
				ASSERT_EQ(TrafficMgr::GetCameraPosition(world), position);
			}

			// One frame of game time, then the traffic's update.
			static void Frame(int32 ms)
			{
				trafficTestCounter += uint64(ms) * 1000;
				TheTimeMgr->TimeTask();
				TheTrafficMgr->Update();
			}

			// One frame of a running game: the world moves its controllers (the cars), the traffic updates, and the
			// world's nodes take their new places.
			void DriveFrame(int32 ms)
			{
				trafficTestCounter += uint64(ms) * 1000;
				TheTimeMgr->TimeTask();
				world->Move();
				TheTrafficMgr->Update();
				world->Update();
			}

			static void RunFor(int32 ms, int32 frame = 50)
			{
				for (int32 t = 0; t < ms; t += frame)
				{
					Frame(frame);
				}
			}

			// The car models of the traffic that the world holds.
			int32 CountCarsInWorld(void) const
			{
				int32 count = 0;
				for (Node *node = world->GetRootNode(); node; node = world->GetRootNode()->GetNextNode(node))
				{
					count += ((node->GetNodeType() == kNodeModel) && (node->GetController()) && (node->GetController()->GetControllerType() == kControllerTrafficCar));
				}

				return (count);
			}
	};
}
