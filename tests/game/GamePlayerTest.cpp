#include "GameFlowFixture.h"

#include "application/LightEnvironment.h"
#include "controllers/Collision.h"
#include "core/Random.h"
#include "geometry/PrimitiveGeometry.h"
#include "world/Marker.h"
#include "world/Zone.h"

#include <cmath>
#include <string>

using namespace Kz;

namespace
{
	// A stop whose waiting passengers only remember the last greeting.
	class GreetedStop final : public BusStop
	{
		public:

			int32		greeting = 0;

			GreetedStop() : BusStop(nullptr, 0)
			{
			}

			void GreetWaitingPassengers(int32 kind) override
			{
				greeting = kind;
			}
	};

	// A free tour on the city with the recording figure and bus, so that the player has the shipped bus model
	// with its camera nodes.
	class GamePlayerTest : public KzTest::GameFlowFixture
	{
		protected:

			GamePlayer		*player = nullptr;
			Node			*figure = nullptr;

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(GameFlowFixture::SetUp());
				InstallPieces();
				ASSERT_NO_FATAL_FAILURE(StartOnRoute(0));
				player = LocalPlayer();
				ASSERT_NE(player, nullptr);
				ASSERT_NE(player->GetVehicleController(), nullptr);
				figure = player->GetCharacterController()->GetTargetNode();
			}

			Node *BusNode(const char *name) const
			{
				return (Node::FindSubnodeByName(player->GetVehicleController()->GetTargetNode(), name));
			}

			// The figure stands at the place, in its zone.
			void PlaceFigure(const Point3D& target)
			{
				Zone *zone = TheWorldMgr->GetWorld()->FindZone(target);
				figure->SetNodePosition(zone->GetInverseWorldTransform() * target);
				zone->AppendSubnode(figure);
				figure->Invalidate();
				TheWorldMgr->GetWorld()->Update();
			}

			// The figure stands the distance from the bus's driver entry.
			void PlaceFigureNearEntry(float distance)
			{
				PlaceFigure(BusNode("driverEntry")->GetWorldPosition() + Vector3D(distance, 0.0F, 0.0F));
			}

			// A place given across the bus's box: along it from the driver's entry, and out from the door's side
			// (negative: out from the other side), at the entry's height.
			Point3D BesideBus(float along, float out) const
			{
				Transform4D box;
				Vector3D size;
				EXPECT_TRUE(player->GetVehicleController()->GetBoundingBox(&box, &size));
				Point3D entry = Inverse(box) * BusNode("driverEntry")->GetWorldPosition();
				return (box * Point3D(entry.x + along, (out >= 0.0F) ? -out : size.y - out, entry.z));
			}

			// A wall along the bus's door side (or its other side), the gap between them.
			Node *AddWall(bool doorSide, float gap)
			{
				Transform4D box;
				Vector3D size;
				EXPECT_TRUE(player->GetVehicleController()->GetBoundingBox(&box, &size));
				const float thickness = 0.5F;
				Point3D corner = box * Point3D(-1.0F, (doorSide) ? -gap - thickness : size.y + gap, -1.0F);
				Node *wall = new BoxGeometry(Vector3D(size.x + 2.0F, thickness, 5.0F));
				Transform4D transform(box[0], box[1], box[2], corner);
				Zone *zone = TheWorldMgr->GetWorld()->FindZone(corner);
				wall->SetNodeTransform(zone->GetInverseWorldTransform() * transform);
				zone->AppendSubnode(wall);
				wall->Preprocess();
				TheWorldMgr->GetWorld()->Update();
				return (wall);
			}

			const char *ThirdPersonTarget(void) const
			{
				const Node *target = GameWorld::Get()->GetThirdPersonCamera()->GetTargetNode();
				return ((target) ? target->GetNodeName() : "");
			}

			static bool Shown(const Node *node)
			{
				return ((node->GetNodeFlags() & Node::kNodeDisabled) == 0);
			}
	};
}

// The cockpit opens to a figure in front of the driver's door (or across the bus from it); inside, the chassis
// cameras cycle, the chase view and the mirrors take turns, and walking brings the figure back out beside the
// door, on the ground.
TEST_F(GamePlayerTest, CameraModesFollowTheirTransitions)
{
	EXPECT_EQ(player->GetCameraMode(), kCameraModeWalking);
	EXPECT_EQ(player->GetChassisCameraCount(), 3);

	// Walking, only the cockpit can be chosen, and the mirrors show nothing.
	for (int32 mode : {int32(kCameraModeChase), int32(kCameraModeChassis), int32(kCameraModeWalking), int32(9)})
	{
		player->SetCameraMode(mode);
		EXPECT_EQ(player->GetCameraMode(), kCameraModeWalking) << mode;
	}

	player->ToggleMirrorCamera(true);
	EXPECT_EQ(player->GetCameraMode(), kCameraModeWalking);

	// Out of reach: too far out from either side, too far along the bus, under it.
	struct Place { float along, out, height; };
	for (const Place& p : {Place{0.0F, 2.5F, 0.0F}, Place{2.2F, 0.8F, 0.0F}, Place{-1.8F, 0.0F, 0.0F}, Place{0.0F, -2.6F, 0.0F}, Place{0.0F, 1.0F, -1.5F}})
	{
		PlaceFigure(BesideBus(p.along, p.out) + Vector3D(0.0F, 0.0F, p.height));
		player->SetCameraMode(kCameraModeCockpit);
		EXPECT_EQ(player->GetCameraMode(), kCameraModeWalking) << p.along << " along, " << p.out << " out";
	}

	// In reach: two metres out in front of the door, a step and a half along the side, across the bus.
	for (const Place& p : {Place{0.0F, 1.9F, 0.0F}, Place{1.4F, 0.3F, 0.0F}, Place{-1.4F, 1.0F, 0.5F}, Place{0.5F, -0.8F, 0.0F}})
	{
		PlaceFigure(BesideBus(p.along, p.out) + Vector3D(0.0F, 0.0F, p.height));
		player->SetCameraMode(kCameraModeCockpit);
		EXPECT_EQ(player->GetCameraMode(), kCameraModeCockpit) << p.along << " along, " << p.out << " out";
		player->SetCameraMode(kCameraModeWalking);
	}

	PlaceFigureNearEntry(0.8F);
	player->SetCameraMode(kCameraModeCockpit);
	ASSERT_EQ(player->GetCameraMode(), kCameraModeCockpit);
	EXPECT_EQ(figure->GetSuperNode(), BusNode("playerCockpit"));
	EXPECT_TRUE(pieces.character->seated);
	int32 states = pieces.character->stateCount;
	EXPECT_EQ(pieces.cockpitShown, 1);
	EXPECT_FALSE(Shown(BusNode("driver")));
	EXPECT_EQ(GameWorld::Get()->GetCurrentCamera(), GameWorld::Get()->GetOrbitCamera());

	const char *const cycle[] = {"chassisCam0", "chassisCam1", "chassisCam2", "chassisCam0"};
	const int32 next[] = {1, 2, 0, 1};
	for (int a = 0; a < 4; a++)
	{
		player->SetCameraMode(kCameraModeChassis);
		EXPECT_EQ(player->GetCameraMode(), kCameraModeChassis);
		EXPECT_STREQ(ThirdPersonTarget(), cycle[a]);
		EXPECT_EQ(player->GetChassisCameraIndex(), next[a]);
	}

	player->SetCameraMode(kCameraModeChase);
	EXPECT_EQ(player->GetCameraMode(), kCameraModeChase);
	EXPECT_EQ(player->GetChassisCameraIndex(), 0);
	EXPECT_TRUE(Shown(BusNode("driver")));
	EXPECT_EQ(GameWorld::Get()->GetCurrentCamera(), GameWorld::Get()->GetChaseCamera());

	player->ToggleMirrorCamera(false);
	EXPECT_EQ(player->GetCameraMode(), kCameraModeMirror);
	EXPECT_EQ(player->GetMirrorReturnMode(), kCameraModeChase);
	EXPECT_STREQ(ThirdPersonTarget(), "rightMirror");
	player->ToggleMirrorCamera(false);
	EXPECT_EQ(player->GetCameraMode(), kCameraModeChase);
	EXPECT_EQ(player->GetMirrorReturnMode(), 0);

	player->SetCameraMode(kCameraModeWalking);
	EXPECT_EQ(player->GetCameraMode(), kCameraModeWalking);
	EXPECT_EQ(figure->GetSuperNode()->GetNodeType(), kNodeZone);
	EXPECT_FALSE(pieces.character->seated);
	EXPECT_EQ(pieces.character->stateCount, states + 1);

	// At the driver's entry, on the hall's floor below it (the bus stands at its spawn's height, not yet on its
	// wheels).
	Point3D entry = BusNode("driverEntry")->GetWorldPosition();
	Point3D out = pieces.character->statePosition;
	EXPECT_LT(Magnitude(Vector3D(out.x - entry.x, out.y - entry.y, 0.0F)), 1.0e-3F);
	CollisionData floor;
	ASSERT_TRUE(TheWorldMgr->GetWorld()->DetectCollision(out + Vector3D(0.0F, 0.0F, 0.5F), out - Vector3D(0.0F, 0.0F, 0.5F), 0.0F, kCollisionCharacter, &floor));
	EXPECT_NEAR(floor.parameter, 0.5F, 0.02F) << "on the floor";
	EXPECT_EQ(pieces.cockpitShown, 0);
	EXPECT_EQ(GameWorld::Get()->GetCurrentCamera(), GameWorld::Get()->GetFirstPersonCamera());
}

// Walls close to the bus's sides leave no room to get out: the driver stays in the seat, told so on the
// information line, unless the story takes him out anyway (at the driver's entry then). With the wall across
// the bus gone, the driver gets out there, facing away from the bus.
TEST_F(GamePlayerTest, GettingOutNeedsRoomBesideTheBus)
{
	PlaceFigureNearEntry(0.5F);
	player->SetCameraMode(kCameraModeCockpit);
	ASSERT_EQ(player->GetCameraMode(), kCameraModeCockpit);
	AddWall(true, 0.2F);
	Node *across = AddWall(false, 0.3F);
	int32 states = pieces.character->stateCount;

	player->SetCameraMode(kCameraModeWalking);
	EXPECT_EQ(player->GetCameraMode(), kCameraModeCockpit);
	EXPECT_EQ(figure->GetSuperNode(), BusNode("playerCockpit"));
	EXPECT_EQ(pieces.cockpitShown, 1);
	EXPECT_EQ(pieces.character->stateCount, states);
	EXPECT_EQ(pieces.infoText, application->GetStringTable().GetString(StringID('GAME', 'EXIT', 'ROOM')));

	player->TakeOutOfVehicle();
	EXPECT_EQ(player->GetCameraMode(), kCameraModeWalking);
	EXPECT_LT(Magnitude(pieces.character->statePosition - BusNode("driverEntry")->GetWorldPosition()), 1.0e-4F);

	PlaceFigureNearEntry(0.5F);
	player->SetCameraMode(kCameraModeCockpit);
	ASSERT_EQ(player->GetCameraMode(), kCameraModeCockpit);
	delete across;
	TheWorldMgr->GetWorld()->Update();
	player->SetCameraMode(kCameraModeWalking);
	ASSERT_EQ(player->GetCameraMode(), kCameraModeWalking);
	Point3D out = pieces.character->statePosition;
	Point3D expected = BesideBus(0.0F, -0.63F);
	EXPECT_LT(Magnitude(Vector3D(out.x - expected.x, out.y - expected.y, 0.0F)), 0.05F) << "across the bus beside the driver's seat";
	Transform4D box;
	Vector3D size;
	ASSERT_TRUE(player->GetVehicleController()->GetBoundingBox(&box, &size));
	Vector3D away(std::cos(pieces.character->stateAzimuth), std::sin(pieces.character->stateAzimuth), 0.0F);
	EXPECT_GT(Dot(away, box[1]), 0.99F) << "facing away from the bus";
}

// At the route's last stop everyone aboard leaves; elsewhere fewer than all, chosen once per stop.
TEST_F(GamePlayerTest, TheAlightingCountIsChosenOncePerStop)
{
	const uint32 seed[4] = {1, 2, 3, 4};
	Math::SetRandomSeed(seed);

	player->SetPassengersAboard(5);
	player->ChooseAlightingCount(true);
	EXPECT_EQ(player->GetAlightingCount(), 5);
	EXPECT_EQ(pieces.counter[2], 5);

	// Chosen already: a second call changes nothing.
	player->ChooseAlightingCount(false);
	EXPECT_EQ(player->GetAlightingCount(), 5);

	for (int a = 0; a < 50; a++)
	{
		player->SetAlightingCount(-1);
		player->ChooseAlightingCount(false);
		EXPECT_GE(player->GetAlightingCount(), 0);
		EXPECT_LE(player->GetAlightingCount(), 4);
	}

	player->SetAlightingCount(-1);
	player->SetPassengersAboard(0);
	player->ChooseAlightingCount(true);
	EXPECT_EQ(player->GetAlightingCount(), -1);
}

TEST_F(GamePlayerTest, GreetingsReachTheWaitingPassengersOfTheCurrentStop)
{
	GreetedStop stop;
	player->SetCurrentStop(&stop);
	for (int32 kind : {0, 4, -1})
	{
		player->GreetPassengers(kind);
		EXPECT_EQ(stop.greeting, 0) << kind;
	}

	for (int32 kind : {2, 3, 1})
	{
		player->GreetPassengers(kind);
		EXPECT_EQ(stop.greeting, kind);
	}

	player->SetCurrentStop(nullptr);
}

// The player takes a restored game's saved values, shows its bus's blinkers to the lamps, and holds its vehicle
// models only while it lives; a plain engine player is never taken for a game player.
TEST_F(GamePlayerTest, ThePlayersStateAndItsModels)
{
	const int32 saved[3] = {7, 8, 9};
	player->SetCharacterController(player->GetCharacterController(), saved);
	EXPECT_EQ(player->GetSavedValues()[0], 7);
	EXPECT_EQ(player->GetSavedValues()[2], 9);

	player->GetBusDisplayState().blinkerState = 2;
	EXPECT_EQ(LightEnvironment::Get()->GetBlinkerState(), 2);

	Player plain(5);
	EXPECT_EQ(GamePlayer::Find(&plain), nullptr);
	EXPECT_EQ(GamePlayer::Find(nullptr), nullptr);

	typedef Registrable<Model, ModelRegistration> ModelRegistrations;
	for (Type type : {Type('pbus'), Type('lwip'), Type('rwip'), Type('lift'), Type('psca')})
	{
		EXPECT_NE(ModelRegistrations::FindRegistration(type), nullptr) << Text::TypeToString(type);
	}

	// A player who leaves takes itself out of the vehicle it drove.
	GamePlayer *client = GamePlayer::Find(TheMessageMgr->NewPlayer(1));
	ASSERT_NE(client, nullptr);
	client->SetVehicleController(pieces.vehicle);
	EXPECT_EQ(pieces.vehicle->GetOwningPlayer(), client);
	TheMessageMgr->Disconnect(client);
	EXPECT_EQ(pieces.vehicle->GetOwningPlayer(), nullptr);

	application->EndGame();
	EXPECT_EQ(GamePlayer::GetLocal(), nullptr);
	// The service car's model goes with the player; the application keeps the bus's for buses placed in worlds.
	EXPECT_EQ(ModelRegistrations::FindRegistration('psca'), nullptr);
	EXPECT_NE(ModelRegistrations::FindRegistration('pbus'), nullptr);
	EXPECT_EQ(LightEnvironment::Get()->GetBlinkerState(), 0);
}

// A request spawns at the route's point again; an unknown vehicle kind or a game without a world spawns nothing.
TEST_F(GamePlayerTest, SpawnRequestsNeedAWorldAndAKnownKind)
{
	KzTest::TestCharacter *first = pieces.character;
	KzTest::TestVehicle *bus = pieces.vehicle;
	player->SpawnVehicle(7);
	EXPECT_EQ(pieces.vehicle, bus);

	player->SpawnDriver();
	ASSERT_NE(pieces.character, first);
	EXPECT_LT(Magnitude(pieces.character->GetTargetNode()->GetWorldPosition() - application->GetPlayerSpawnPoint()->GetWorldPosition()), 1.0e-3F);
	EXPECT_NE(pieces.character->GetControllerIndex(), first->GetControllerIndex());

	application->EndGame();
	KzTest::TestCharacter *last = pieces.character;
	GamePlayer lone(3);
	lone.SpawnDriver();
	lone.SpawnVehicle(kSpawnBus);
	EXPECT_EQ(pieces.character, last);
	EXPECT_EQ(lone.GetVehicleController(), nullptr);
}
