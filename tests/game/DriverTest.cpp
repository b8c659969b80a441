#include "GamePiecesFixture.h"
#include "InteractionRecorder.h"

#include "application/GameLinks.h"
#include "application/GameMessages.h"
#include "application/GamePlayer.h"
#include "story/CockpitDisplay.h"
#include "vehicles/PlayerCharacter.h"

#include "devices/Compressor.h"
#include "devices/InputMgr.h"
#include "interface/TextElement.h"
#include "world/Marker.h"
#include "world/Model.h"
#include "world/Zone.h"

#include <cmath>
#include <vector>

using namespace Kz;

namespace
{
	// A free tour of route 2, whose player and vehicle points lie in the east of the shipped city.
	class DriverTest : public KzTest::GamePiecesFixture
	{
		protected:

			GamePlayer			*player = nullptr;
			PlayerController	*figure = nullptr;
			PlayerBusController	*bus = nullptr;

			void SetUp(void) override
			{
				GamePiecesFixture::SetUp();
				if (HasFatalFailure())
				{
					return;
				}

				ASSERT_NO_FATAL_FAILURE(StartFreeTour(2));
				player = GamePlayer::GetLocal();
				ASSERT_NE(player, nullptr);
				Controller *character = player->GetCharacterController();
				ASSERT_NE(character, nullptr);
				ASSERT_EQ(character->GetControllerType(), kControllerDriver);
				figure = static_cast<PlayerController *>(character);
				ASSERT_NE(player->GetVehicleController(), nullptr);
				ASSERT_EQ(player->GetVehicleController()->GetControllerType(), kControllerPlayerBus);
				bus = static_cast<PlayerBusController *>(player->GetVehicleController());
			}

			Node *FigureNode(void) const
			{
				return (figure->GetTargetNode());
			}

			Node *BusNode(const char *name) const
			{
				return (FindNamed(bus->GetTargetNode(), name));
			}

			static void Press(Type type)
			{
				Action *action = TheInputMgr->FindAction(type);
				ASSERT_NE(action, nullptr);
				action->Begin();
			}

			static void Release(Type type)
			{
				Action *action = TheInputMgr->FindAction(type);
				ASSERT_NE(action, nullptr);
				action->End();
			}

			// The figure is put at the point and the world moves on a frame.
			void PlaceFigure(const Point3D& point)
			{
				figure->PlaceAt(point, figure->GetAzimuth(), 0.0F);
				GameFrame();
			}
	};

	std::vector<uint8> Compressed(const Message& message)
	{
		std::vector<uint8> bytes(kMaxMessageDataSize);
		Compressor data(bytes.data(), (uint32) bytes.size());
		data << (uint8) message.GetMessageType();
		message.Compress(data);
		bytes.resize(data.GetSize());
		return (bytes);
	}

	// The message as a peer reads it: its type, then the application builds and decodes it; null when refused.
	Message *Received(const std::vector<uint8>& bytes)
	{
		Decompressor data(bytes.data(), (uint32) bytes.size());
		uint8 type = 0;
		data >> type;
		Message *message = TheGameApplication->ConstructMessage(type, data);
		if ((message) && (!message->Decompress(data)))
		{
			delete message;
			message = nullptr;
		}

		return (message);
	}
}

// The tour spawns the player's figure at the route's player point, facing along it, as the local player's own
// character that the walking camera follows and the links report.
TEST_F(DriverTest, TheTourSpawnsTheDriverAtThePlayerPoint)
{
	Node *node = FigureNode();
	ASSERT_NE(node, nullptr);
	ASSERT_EQ(node->GetNodeType(), kNodeModel);
	EXPECT_EQ(static_cast<Model *>(node)->GetModelType(), Type('driv'));
	EXPECT_EQ(node->GetNodeFlags() & kSpawnedNodeFlags, uint32(kSpawnedNodeFlags));
	EXPECT_EQ(node->GetWorld(), TheWorldMgr->GetWorld());
	EXPECT_EQ(TheWorldMgr->GetWorld()->GetController(figure->GetControllerIndex()), figure);

	const Node *point = application->GetPlayerSpawnPoint();
	ASSERT_NE(point, nullptr);
	EXPECT_STREQ(point->GetNodeName(), "CC_player");
	EXPECT_LT(Magnitude(node->GetWorldPosition() - point->GetWorldPosition()), 1.0e-3F);
	EXPECT_NEAR(figure->GetAzimuth(), K::pi_over_2, 1.0e-4F);
	EXPECT_NEAR(figure->GetShownAzimuth(), K::pi_over_2, 1.0e-4F);

	EXPECT_EQ(figure->GetOwningPlayer(), player);
	EXPECT_NE(figure->GetControllerFlags() & kControllerLocalCharacter, 0U);
	EXPECT_EQ(player->GetCameraMode(), kCameraModeWalking);
	GameWorld *world = GameWorld::Get();
	EXPECT_EQ(world->GetCurrentCamera(), world->GetFirstPersonCamera());
	EXPECT_EQ(world->GetFirstPersonCamera()->GetTargetNode(), node);

	GamePlayerLink *link = application->GetPlayerLink();
	EXPECT_EQ(link->GetCharacterNode(player), node);
	EXPECT_EQ(link->GetVehicle(player), bus);
	float azimuth = 0.0F;
	float altitude = 1.0F;
	link->GetCharacterAngles(player, &azimuth, &altitude);
	EXPECT_NEAR(azimuth, K::pi_over_2, 1.0e-4F);
	EXPECT_EQ(altitude, 0.0F);

	// The figure stands: the first frames land it on the pavement, where it stays.
	GameFrames(30);
	Point3D standing = node->GetWorldPosition();
	EXPECT_LT(Magnitude(standing - point->GetWorldPosition()), 0.5F);
	GameFrames(30);
	EXPECT_LT(Magnitude(node->GetWorldPosition() - standing), 1.0e-3F);
}

// The walk keys travel as the player's requests to the host and move the figure along its heading; the run
// toggle makes it faster, and letting go stops it.
TEST_F(DriverTest, TheWalkActionsMoveTheFigure)
{
	GameFrames(30);
	Point3D start = FigureNode()->GetWorldPosition();

	ASSERT_NO_FATAL_FAILURE(Press('frwd'));
	EXPECT_EQ(figure->GetMovementBits(), uint32(kMovementForward));
	GameFrames(60);
	Vector3D walked = FigureNode()->GetWorldPosition() - start;
	EXPECT_EQ(figure->GetMotionState(), uint32(kPlayerMotionWalk));
	EXPECT_GT(walked.y, 1.0F);
	EXPECT_LT(std::fabs(walked.x), 0.1F * walked.y);

	ASSERT_NO_FATAL_FAILURE(Press('trun'));
	EXPECT_NE(figure->GetWalkerFlags() & kWalkerRunning, 0U);
	Point3D runStart = FigureNode()->GetWorldPosition();
	GameFrames(60);
	Vector3D ran = FigureNode()->GetWorldPosition() - runStart;
	EXPECT_EQ(figure->GetMotionState(), uint32(kPlayerMotionRun));
	EXPECT_GT(ran.y, walked.y * 1.3F);
	ASSERT_NO_FATAL_FAILURE(Release('trun'));
	EXPECT_EQ(figure->GetWalkerFlags() & kWalkerRunning, 0U);

	// A side step to the left of a figure that faces +y goes toward -x.
	ASSERT_NO_FATAL_FAILURE(Release('frwd'));
	ASSERT_NO_FATAL_FAILURE(Press('left'));
	Point3D sideStart = FigureNode()->GetWorldPosition();
	GameFrames(60);
	EXPECT_LT(FigureNode()->GetWorldPosition().x - sideStart.x, -0.5F);
	ASSERT_NO_FATAL_FAILURE(Release('left'));
	EXPECT_EQ(figure->GetMovementBits(), 0U);

	GameFrames(60);
	Point3D stopped = FigureNode()->GetWorldPosition();
	GameFrames(30);
	EXPECT_LT(Magnitude(FigureNode()->GetWorldPosition() - stopped), 0.01F);
	EXPECT_EQ(figure->GetMotionState(), uint32(kPlayerMotionStand));
}

// From beside the bus's driver entry the get-in toggle seats the figure at the driver's place and turns to the
// cockpit; the get-out toggle puts it back beside the bus, walking.
TEST_F(DriverTest, TheFigureBoardsAndLeavesTheBus)
{
	ASSERT_NO_FATAL_FAILURE(FadeIn());
	Node *entry = BusNode("driverEntry");
	Node *seat = BusNode("playerCockpit");
	ASSERT_NE(entry, nullptr);
	ASSERT_NE(seat, nullptr);
	GameWorld *world = GameWorld::Get();

	// Too far from the entry, the toggle does nothing.
	PlaceFigure(entry->GetWorldPosition() + entry->GetWorldTransform()[0] * 3.0F);
	ASSERT_EQ(bus->GetSpeed(), 0.0F);
	ASSERT_NO_FATAL_FAILURE(Press('togv'));
	EXPECT_EQ(player->GetCameraMode(), kCameraModeWalking);

	PlaceFigure(entry->GetWorldPosition());
	ASSERT_NO_FATAL_FAILURE(Press('togv'));
	ASSERT_EQ(player->GetCameraMode(), kCameraModeCockpit);
	EXPECT_EQ(FigureNode()->GetSuperNode(), seat);
	EXPECT_NE(figure->GetWalkerFlags() & kWalkerSeated, 0U);
	EXPECT_EQ(figure->GetCollisionExclusionMask(), uint32(kCarriedExclusion));
	EXPECT_EQ(world->GetCurrentCamera(), world->GetOrbitCamera());
	ASSERT_NE(TheDisplayInterface, nullptr);
	EXPECT_NE(TheDisplayInterface->GetVisibleFlags() & DisplayInterface::kPartCockpit, 0U);

	// Seated, the figure keeps its place at the driver's seat, and the walk keys move nothing.
	ASSERT_NO_FATAL_FAILURE(Press('frwd'));
	GameFrames(30);
	ASSERT_NO_FATAL_FAILURE(Release('frwd'));
	EXPECT_LT(Magnitude(FigureNode()->GetWorldPosition() - seat->GetWorldPosition()), 1.0e-3F);
	EXPECT_LT(Magnitude(figure->GetCurrentPosition() - seat->GetWorldPosition()), 1.0e-3F);

	ASSERT_NO_FATAL_FAILURE(Press('togv'));
	ASSERT_EQ(player->GetCameraMode(), kCameraModeWalking);
	EXPECT_EQ(FigureNode()->GetSuperNode(), world->FindZone(entry->GetWorldPosition()));
	EXPECT_EQ(figure->GetWalkerFlags() & kWalkerSeated, 0U);
	EXPECT_EQ(figure->GetCollisionExclusionMask(), uint32(kCollisionPerson));
	// At the entry, on the ground there (within a step of the entry's height, wherever the bus's springs hold it).
	Vector3D fromEntry = figure->GetCurrentPosition() - entry->GetWorldPosition();
	EXPECT_LT(std::sqrt(fromEntry.x * fromEntry.x + fromEntry.y * fromEntry.y), 1.0e-3F);
	EXPECT_LT(std::fabs(fromEntry.z), 0.36F);
	EXPECT_EQ(world->GetCurrentCamera(), world->GetFirstPersonCamera());
	EXPECT_EQ(world->GetFirstPersonCamera()->GetTargetNode(), FigureNode());
	EXPECT_EQ(TheDisplayInterface->GetVisibleFlags() & DisplayInterface::kPartCockpit, 0U);
	GameFrame();
	Vector3D beside = FigureNode()->GetWorldPosition() - entry->GetWorldPosition();
	EXPECT_LT(std::sqrt(beside.x * beside.x + beside.y * beside.y), 0.05F);

	// Out of the bus the figure walks again: it faces away from the bus (the entry faces it) and walks off.
	const Vector3D& toBus = entry->GetWorldTransform()[0];
	EXPECT_NEAR(std::cos(figure->GetAzimuth()) * toBus.x + std::sin(figure->GetAzimuth()) * toBus.y, -1.0F, 1.0e-4F);
	Point3D out = FigureNode()->GetWorldPosition();
	ASSERT_NO_FATAL_FAILURE(Press('frwd'));
	GameFrames(60);
	ASSERT_NO_FATAL_FAILURE(Release('frwd'));
	EXPECT_GT(Magnitude(FigureNode()->GetWorldPosition() - out), 1.0F);
}

// The interact key reaches the controller of the node the figure's probe engages, at the probe's point, with
// the figure as the one who used it.
TEST_F(DriverTest, TheInteractKeyUsesTheEngagedNode)
{
	World *world = TheWorldMgr->GetWorld();
	Zone *zone = world->FindZone(FigureNode()->GetWorldPosition());
	Node *panel = new Node;
	panel->SetNodePosition(zone->GetInverseWorldTransform() * (FigureNode()->GetWorldPosition() + Vector3D(0.0F, 1.0F, 1.5F)));
	KzTest::InteractionRecorder *recorder = new KzTest::InteractionRecorder;
	recorder->SetControllerIndex(world->NewControllerIndex());
	panel->SetController(recorder);
	zone->AppendSubnode(panel);
	panel->Preprocess();
	panel->Update();

	Point3D point(0.1F, 0.2F, 0.3F);
	figure->GetInteractor()->HandleInteractionEvent(kInteractionEventEngage, panel, &point);
	ASSERT_EQ(recorder->events.size(), 1U);
	EXPECT_EQ(recorder->events[0], kInteractionEventEngage);

	Point3D engaged(0.0F, 0.0F, 0.0F);
	EXPECT_EQ(application->GetPlayerLink()->GetInteractionNode(player, &engaged), panel);
	EXPECT_EQ(engaged, point);

	ASSERT_NO_FATAL_FAILURE(Press('iact'));
	ASSERT_NO_FATAL_FAILURE(Release('iact'));
	ASSERT_EQ(recorder->events.size(), 3U);
	EXPECT_EQ(recorder->events[1], kInteractionEventActivate);
	EXPECT_EQ(recorder->events[2], kInteractionEventDeactivate);
	EXPECT_EQ(recorder->point, point);
	EXPECT_EQ(recorder->initiator, FigureNode());
}

// The spawn message carries the figure's state to a joining machine; a peer reads back the same figure, the
// server's key -1 included, and the spawn handling gives a new figure that state.
TEST_F(DriverTest, TheSpawnMessageCarriesTheFigure)
{
	GameFrames(30);
	figure->SetCharacterFlags(figure->GetCharacterFlags() | kCharacterPlane1);
	figure->SetContactNormals(Vector3D(0.0F, 0.0F, 1.0F), Vector3D(1.0F, 0.0F, 0.0F), Vector3D(0.0F, 1.0F, 0.0F));
	ASSERT_NO_FATAL_FAILURE(Press('frwd'));

	SpawnDriverMessage *sent = figure->NewSpawnMessage();
	ASSERT_NE(sent, nullptr);
	EXPECT_EQ(sent->GetControllerIndex(), figure->GetControllerIndex());
	EXPECT_EQ(sent->GetOwningPlayerKey(), player->GetPlayerKey());

	std::vector<uint8> bytes = Compressed(*sent);
	delete sent;
	Message *message = Received(bytes);
	ASSERT_NE(message, nullptr);
	const SpawnDriverMessage *spawn = static_cast<const SpawnDriverMessage *>(message);
	EXPECT_EQ(spawn->GetSpawnKind(), kSpawnDriver);
	EXPECT_EQ(spawn->GetControllerIndex(), figure->GetControllerIndex());
	EXPECT_EQ(spawn->GetOwningPlayerKey(), kPlayerServer);
	EXPECT_LT(Magnitude(spawn->GetSpawnPosition() - FigureNode()->GetWorldPosition()), 1.0e-4F);
	EXPECT_EQ(spawn->GetAzimuth(), figure->GetAzimuth());
	EXPECT_EQ(spawn->GetPlaneNormal(0), Vector3D(1.0F, 0.0F, 0.0F));
	EXPECT_EQ(spawn->GetPlaneNormal(1), Vector3D(0.0F, 1.0F, 0.0F));
	EXPECT_EQ(spawn->GetCharacterFlags(), figure->GetCharacterFlags());
	EXPECT_EQ(spawn->GetMovementBits(), uint32(kMovementForward));
	delete message;

	// Cut short or with an azimuth that is no number, the message is refused.
	std::vector<uint8> cut(bytes.begin(), bytes.end() - 1);
	EXPECT_EQ(Received(cut), nullptr);
	std::vector<uint8> bad = bytes;
	for (int a = 0; a < 4; a++)
	{
		bad[16 + a] = 0xFF;
	}

	EXPECT_EQ(Received(bad), nullptr);

	// A figure spawned for another machine's player takes the message's state and is not the local player's.
	World *world = TheWorldMgr->GetWorld();
	int32 index = world->NewControllerIndex();
	Point3D place = FigureNode()->GetWorldPosition() + Vector3D(2.0F, 0.0F, 0.0F);
	SpawnDriverMessage other(index, place, 1.0F, 0.25F, 7);
	other.SetContactState(Vector3D(0.0F, 0.0F, 1.0F), Vector3D(0.0F, -1.0F, 0.0F), Vector3D(0.0F, 0.0F, 0.0F), kCharacterGravity | kCharacterAirForce | kCharacterPlane1);
	other.SetMovementBits(kMovementLeft);
	TheMessageMgr->SendMessageAll(other, true);
	Controller *made = world->GetController(index);
	ASSERT_NE(made, nullptr);
	ASSERT_EQ(made->GetControllerType(), kControllerDriver);
	PlayerController *second = static_cast<PlayerController *>(made);
	EXPECT_NE(second, figure);
	EXPECT_EQ(player->GetCharacterController(), figure);
	EXPECT_EQ(second->GetOwningPlayer(), nullptr);
	EXPECT_LT(Magnitude(second->GetTargetNode()->GetWorldPosition() - place), 1.0e-3F);
	EXPECT_EQ(second->GetAzimuth(), 1.0F);
	EXPECT_EQ(second->GetShownAzimuth(), 1.0F);
	EXPECT_EQ(second->GetAltitude(), 0.25F);
	EXPECT_EQ(second->GetPlaneNormal(0), Vector3D(0.0F, -1.0F, 0.0F));
	EXPECT_EQ(second->GetCharacterFlags(), uint32(kCharacterGravity | kCharacterAirForce | kCharacterPlane1));
	EXPECT_EQ(second->GetMovementBits(), uint32(kMovementLeft));
}

// The bus carries the figures that board it: the characters' host gives them the bus with its markers and
// seats, and the bus puts a figure at rest where it seats it.
TEST_F(DriverTest, TheBusCarriesFigures)
{
	CharacterVehicle *vehicle = GetCharacterHost()->GetVehicle(player);
	ASSERT_EQ(vehicle, static_cast<CharacterVehicle *>(bus));
	EXPECT_TRUE(vehicle->FrontDoorOpen());
	EXPECT_EQ(vehicle->GetReferenceNode(), bus->GetTargetNode());
	for (int32 a = 0; a < CharacterVehicle::kMarkerCount; a++)
	{
		EXPECT_EQ(vehicle->GetMarker(a), static_cast<Node *>(bus->GetPassengerMarker(a))) << a;
	}

	EXPECT_EQ(vehicle->FindSeatNode("noSuchSeat"), nullptr);
	EXPECT_EQ(vehicle->HasLift(), bus->GetLiftController() != nullptr);

	// Seated on the pay marker and let go again, the figure's trajectory starts where it is put.
	Node *pay = vehicle->GetMarker(CharacterVehicle::kMarkerPay);
	ASSERT_NE(pay, nullptr);
	vehicle->AttachCharacter(pay, figure);
	EXPECT_EQ(FigureNode()->GetSuperNode(), pay);
	EXPECT_NEAR(figure->GetCurrentPosition().x, pay->GetWorldPosition().x, 1.0e-4F);
	EXPECT_NEAR(figure->GetCurrentPosition().y, pay->GetWorldPosition().y, 1.0e-4F);
	vehicle->DetachFromLift(figure);
	EXPECT_EQ(FigureNode()->GetSuperNode()->GetNodeType(), kNodeZone);
	EXPECT_LT(Magnitude(figure->GetCurrentPosition() - pay->GetWorldPosition()), 1.0e-3F);

	// The counters of the ride change by the passengers' steps and never fall below 0.
	CharacterHost *host = GetCharacterHost();
	host->ChangePassengerCounts(2, 1, 0);
	host->ChangePassengerCounts(-3, 0, 0);
	EXPECT_EQ(player->GetWaitingCount(), 0);
	EXPECT_EQ(player->GetPassengersAboard(), 1);
	EXPECT_EQ(player->GetAlightingCount(), -1);
}

// A stop's trigger names the stop to the script method's link, with its information sign.
TEST_F(DriverTest, TheLinkFindsTheStopOfATrigger)
{
	const List<BusStop> *stops = application->GetBusStopList();
	ASSERT_GT(stops->GetElementCount(), 3);
	const BusStop *third = (*stops)[3];
	Node *trigger = third->GetTriggerNode();
	ASSERT_NE(trigger, nullptr);
	Node *info = nullptr;
	EXPECT_EQ(application->GetPlayerLink()->FindBusStop(trigger, &info), 3);
	EXPECT_EQ(info, third->GetInfoNode());
	ASSERT_NE(info, nullptr);
	EXPECT_STREQ(info->GetNodeName(), "info");
	EXPECT_EQ(application->GetPlayerLink()->FindBusStop(FigureNode(), &info), -1);
	EXPECT_EQ(info, nullptr);
	EXPECT_EQ(application->GetPlayerLink()->GetGameMode(), kGameModeFreeTour);

	// Standing at the stop, the bus watches the stop's trigger; driving off shows the stop's sign again.
	application->GetPlayerLink()->SendBusStop(kGameMessageBusArrived, 3);
	EXPECT_EQ(player->GetCurrentStop(), third);
	EXPECT_NE(application->GetPlayerLink()->GetStopFlags(player) & GamePlayer::kStopBusAtStop, 0U);
	BusGameLink *busLink = PlayerBusController::GetGameLink();
	EXPECT_EQ(busLink->GetStandingStopTrigger(player), trigger);
	Node *sign = third->GetInfoNode();
	sign->Disable();
	busLink->LeaveStop(player);
	EXPECT_EQ(player->GetCurrentStop(), nullptr);
	EXPECT_EQ(busLink->GetStandingStopTrigger(player), nullptr);
	EXPECT_EQ(sign->GetNodeFlags() & Node::kNodeDisabled, 0U);
}

// The figures' subtitles are the game's subtitle line, which they read back.
TEST_F(DriverTest, TheFiguresShowTheirSubtitlesOnTheGamesLine)
{
	CharacterHost *host = GetCharacterHost();
	host->ShowSubtitle("Next stop", ColorRGBA(1.0F, 0.5F, 0.0F, 1.0F));
	EXPECT_STREQ(host->GetSubtitle(), "Next stop");
	ASSERT_NE(application->GetSubtitleElement(), nullptr);
	EXPECT_EQ(application->GetSubtitleElement()->GetTextColor(), ColorRGBA(1.0F, 0.5F, 0.0F, 1.0F));
	host->ShowSubtitle("", ColorRGBA(1.0F, 0.5F, 0.0F, 1.0F));
	EXPECT_STREQ(host->GetSubtitle(), "");
	EXPECT_EQ(application->GetSubtitleElement()->GetTextColor(), ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
	EXPECT_FALSE(host->ChapterRunning());
}
