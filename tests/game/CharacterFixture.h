#pragma once

#include "application/GameApplication.h"
#include "application/GameWorld.h"
#include "vehicles/GameCharacter.h"

#include "devices/MessageMgr.h"
#include "geometry/PrimitiveGeometry.h"
#include "support/WorldFolderTest.h"
#include "support/WorldTrees.h"
#include "world/Marker.h"
#include "world/Model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace KzTest
{
	// The game as the figures see it, recording what they ask of it.
	class RecordingHost final : public Kz::CharacterHost
	{
		public:

			Kz::int32									cameraMode = 4;
			Kz::CharacterVehicle					*vehicle = nullptr;
			std::string								subtitle;
			std::vector<std::string>				subtitles;
			std::vector<std::pair<float, float>>	orientations;
			bool									chapter = false;
			Kz::int32									speakerClears = 0;
			const Kz::Controller					*lastSpeaker = nullptr;
			std::vector<bool>						payments;
			Kz::int32									paymentsEnded = 0;
			bool									paymentShown = false;
			Kz::int32									counts[3] = {0, 0, 0};
			Kz::int32									alighted = 0;

			Kz::int32 GetCameraMode(const Kz::Player *) const override
			{
				return (cameraMode);
			}

			Kz::CharacterVehicle *GetVehicle(const Kz::Player *) const override
			{
				return (vehicle);
			}

			void SendOrientation(float azimuth, float altitude) override
			{
				orientations.emplace_back(azimuth, altitude);
			}

			void ShowSubtitle(const char *text, const Kz::ColorRGBA&) override
			{
				subtitle = text;
				subtitles.emplace_back(text);
			}

			const char *GetSubtitle(void) const override
			{
				return (subtitle.c_str());
			}

			bool ChapterRunning(void) const override
			{
				return (chapter);
			}

			void ClearSpeakerMark(const Kz::Controller *speaker) override
			{
				speakerClears++;
				lastSpeaker = speaker;
			}

			void BeginPayment(bool card) override
			{
				payments.push_back(card);
				paymentShown = true;
			}

			void EndPayment(void) override
			{
				paymentsEnded++;
				paymentShown = false;
			}

			bool PaymentShown(void) const override
			{
				return (paymentShown);
			}

			void ChangePassengerCounts(Kz::int32 waiting, Kz::int32 aboard, Kz::int32 alighting) override
			{
				counts[0] = std::max(counts[0] + waiting, 0);
				counts[1] = std::max(counts[1] + aboard, 0);
				counts[2] = std::max(counts[2] + alighting, 0);
			}

			void PassengerAlighted(void) override
			{
				alighted++;
			}
	};

	// A standing bus as the people see it: its way points are nodes of the world, and the test opens its door
	// and sets it moving.
	class StandingVehicle final : public Kz::CharacterVehicle
	{
		public:

			float			speed = 0.0F;
			bool			doorOpen = true;
			Kz::Node		*reference = nullptr;
			Kz::Node		*marker[kMarkerCount] = {};
			Kz::Node		*seat = nullptr;
			bool			lift = false;
			Kz::int32			attached = 0;
			Kz::int32			lifted = 0;
			Kz::int32			lowered = 0;

			float GetVehicleSpeed(void) const override
			{
				return (speed);
			}

			bool FrontDoorOpen(void) const override
			{
				return (doorOpen);
			}

			Kz::Node *GetReferenceNode(void) const override
			{
				return (reference);
			}

			Kz::Node *GetMarker(Kz::int32 index) const override
			{
				return (((index >= 0) && (index < kMarkerCount)) ? marker[index] : nullptr);
			}

			Kz::Node *FindSeatNode(const char *name) const override
			{
				return (((seat) && (Kz::Text::CompareText(seat->GetNodeName(), name))) ? seat : nullptr);
			}

			void AttachCharacter(Kz::Node *node, Kz::GameCharacterController *character) override
			{
				attached++;
				if (node)
				{
					character->SetCharacterPosition(node->GetWorldPosition());
					Kz::Node *figure = character->GetTargetNode();
					figure->SetNodePosition(Kz::Point3D(0.0F, 0.0F, 0.0F));
					node->AppendSubnode(figure);
					figure->Invalidate();
				}
			}

			bool HasLift(void) const override
			{
				return (lift);
			}

			void AttachToLift(Kz::GameCharacterController *) override
			{
				lifted++;
			}

			void DetachFromLift(Kz::GameCharacterController *) override
			{
				lowered++;
			}
	};

	// Hands the message to the controller as the message manager would.
	inline void Deliver(Kz::Controller *controller, const Kz::ControllerMessage& message)
	{
		controller->ReceiveMessage(&message);
	}

	// A game world built in code and loaded through the game's application, with a local player in single
	// player and the recording host installed.
	class CharacterWorldTest : public WorldFolderTest
	{
		protected:

			Kz::GameApplication		*application = nullptr;
			RecordingHost			host;

			void PrepareDataFolder(const std::string& startFolder) override
			{
				std::filesystem::create_symlink(std::filesystem::path(startFolder) / "Data/Game.pak", "Data/Game.pak");
			}

			void SetUp(void) override
			{
				ASSERT_TRUE(std::filesystem::exists("Data/Game.pak")) << "run from the build folder";
				ASSERT_NO_FATAL_FAILURE(StartWorlds("characters"));
				ASSERT_EQ(Kz::Manager<Kz::MessageMgr>::New(), Kz::kEngineOkay);
				Kz::TheMessageMgr->BeginSinglePlayerGame();
				application = Kz::GameApplication::New();
				ASSERT_NE(application, nullptr);
				Kz::SetCharacterHost(&host);
			}

			void TearDown(void) override
			{
				Kz::SetCharacterHost(nullptr);
				if (Kz::TheWorldMgr)
				{
					Kz::TheWorldMgr->UnloadWorld();
				}

				delete application;
				Kz::Manager<Kz::MessageMgr>::Delete();
				WorldFolderTest::TearDown();
			}

			// The tree saved and loaded as a game world.
			Kz::GameWorld *Load(Kz::Node *root)
			{
				SaveWorld(root, "street");
				world = LoadWorld("street");
				return (Kz::GameWorld::Get());
			}

			// A flat street 200 m wide around the origin.
			static Kz::InfiniteZone *NewStreet(void)
			{
				Kz::InfiniteZone *root = NewRootZone();
				root->AppendSubnode(Placed(new Kz::PlateGeometry(Kz::Vector2D(200.0F, 200.0F)), Kz::Point3D(-100.0F, -100.0F, 0.0F)));
				return (root);
			}

			// A box standing on the ground with its low corner at the position.
			static Kz::Node *AddBox(Kz::Node *root, const Kz::Point3D& corner, const Kz::Vector3D& size, const char *name = nullptr)
			{
				Kz::Node *box = Placed(new Kz::BoxGeometry(size), corner);
				if (name)
				{
					box->SetNodeName(name);
				}

				root->AppendSubnode(box);
				return (box);
			}

			// A plain node of the loaded world at the position.
			Kz::Node *AddMarkerNode(const Kz::Point3D& position)
			{
				Kz::Node *node = new Kz::Node;
				node->SetNodePosition(position);
				world->GetRootNode()->AppendSubnode(node);
				node->Preprocess();
				node->Update();
				return (node);
			}

			// The shipped model with the figure's controller, placed in the loaded world.
			Kz::Model *SpawnFigure(const char *model, Kz::Controller *controller, const Kz::Point3D& position)
			{
				Kz::Model *node = Kz::Model::New(model);
				EXPECT_NE(node, nullptr) << model;
				if (!node)
				{
					delete controller;
					return (nullptr);
				}

				Spawn(node, controller, position);
				return (node);
			}

			void Frames(int count, int milliseconds = 16)
			{
				for (int f = 0; f < count; f++)
				{
					Frame(milliseconds);
				}
			}
	};
}
