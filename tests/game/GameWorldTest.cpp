/*
 * Loads small worlds built in code, and one from the shipped pack, and checks what the game's
 * world makes of them: lists of locators, visibility distances, camera selection, fades and what
 * walking players look at. A tree is saved to a folder and loaded again through a world
 * constructor, so the checks see what loading does and not the tree as it was built. Tests about
 * players use PlayerWorld, whose characters and camera mode they set by hand. The message manager
 * has to exist before the application, and camera and fade results are read after EndRendering.
 */
#include "application/GameApplication.h"
#include "application/GameWorld.h"
#include "application/MotionControllers.h"

#include "core/Engine.h"
#include "core/TimeMgr.h"
#include "devices/MessageMgr.h"
#include "geometry/Geometry.h"
#include "geometry/PrimitiveGeometry.h"
#include "support/WorldFolderTest.h"
#include "support/WorldTrees.h"
#include "world/Interactor.h"
#include "world/Marker.h"
#include "world/Property.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace Kz;

namespace
{
	// Camera angles are compared with this constant exactly, so it has to round to the same float
	// as the value the cameras use.
	constexpr float kPi = 3.14159265F;

	// A walking character as the world sees it: a node, a view, a probe, and what the world tells it.
	class Walker final : public WalkingCharacter
	{
		public:

			Node			*node = nullptr;
			Vector3D		view = Vector3D(1.0F, 0.0F, 0.0F);
			Interactor		interactor;
			// -1 stands for not told yet. The world reports 0 or a positive distance, so a call
			// that did not happen shows up.
			float			lookDistance = -1.0F;
			int32			modelDetail = -1;

			Node *GetCharacterNode(void) const override
			{
				return (node);
			}

			Vector3D GetViewDirection(void) const override
			{
				return (view);
			}

			Interactor *GetInteractor(void) override
			{
				return (&interactor);
			}

			void SetLookDistance(float distance) override
			{
				lookDistance = distance;
			}

			void SetModelDetail(int32 detail) override
			{
				modelDetail = detail;
			}
	};

	// A game world whose players' characters and camera mode the test sets.
	class PlayerWorld final : public GameWorld
	{
		public:

			std::map<const Player *, WalkingCharacter *>	characters;
			// One mode answers for every player, whichever is asked about.
			int32											cameraMode = kCameraModeWalking;

			using GameWorld::GameWorld;

		protected:

			WalkingCharacter *GetWalkingCharacter(const Player *player) const override
			{
				auto found = characters.find(player);
				// A player without an entry has no walking character, which is the case the world
				// has to pass over.
				return ((found != characters.end()) ? found->second : nullptr);
			}

			int32 GetCameraMode(const Player *) const override
			{
				return (cameraMode);
			}
	};

	LocatorMarker *Locator(Node *super, Type type, const char *name, const Point3D& position = Point3D(0.0F, 0.0F, 0.0F))
	{
		LocatorMarker *marker = new LocatorMarker(type);
		marker->SetNodeName(name);
		marker->SetNodePosition(position);
		super->AppendSubnode(marker);
		// The marker already hangs below its parent; it is returned so that the caller can add
		// flags, a transform or children of its own.
		return (marker);
	}

	BoxGeometry *Box(Node *super, const char *name, const Point3D& position, const Vector3D& size)
	{
		// The position is the box's lowest corner, not its middle: at (3, -0.4, 0) with size (0.6,
		// 0.8, 2) it covers x 3 to 3.6 and y -0.4 to 0.4.
		BoxGeometry *box = KzTest::Placed(new BoxGeometry(size), position);
		box->SetNodeName(name);
		super->AppendSubnode(box);
		return (box);
	}

	std::vector<std::string> Names(const Array<Marker *> *list)
	{
		// The order of the list is kept, so comparing names also checks the order in which the
		// locators were found.
		std::vector<std::string> names;
		for (int32 a = 0; a < list->GetElementCount(); a++)
		{
			names.emplace_back(static_cast<const Marker *const *>(*list)[a]->GetNodeName());
		}

		return (names);
	}

	// Worlds saved to a data folder beside the shipped pack, loaded while the game's application lives.
	class GameWorldTest : public KzTest::WorldFolderTest
	{
		protected:

			GameApplication		*application = nullptr;

			void PrepareDataFolder(const std::string& startFolder) override
			{
				// The target is built from the start folder because a relative link target would
				// be looked up from the folder that holds the link.
				std::filesystem::create_symlink(std::filesystem::path(startFolder) / "Data/Game.pak", "Data/Game.pak");
			}

			void SetUp(void) override
			{
				// This relative path is meant for the folder the test starts in, so it is checked
				// before the worlds' own folder is set up.
				ASSERT_TRUE(std::filesystem::exists("Data/Game.pak")) << "run from the build folder";
				// A failed ASSERT inside a helper only leaves that helper; this wrapper ends SetUp
				// as well.
				ASSERT_NO_FATAL_FAILURE(StartWorlds("gameworld"));
				ASSERT_EQ(Manager<MessageMgr>::New(), kEngineOkay);
				// A single-player game supplies the local player that the player tests look up.
				TheMessageMgr->BeginSinglePlayerGame();
				application = GameApplication::New();
				ASSERT_NE(application, nullptr);
			}

			void TearDown(void) override
			{
				// The application takes its world down with it, so it goes while the message
				// manager and the world folder still exist. After a test that has deleted it the
				// pointer is null and this does nothing.
				delete application;
				Manager<MessageMgr>::Delete();
				KzTest::WorldFolderTest::TearDown();
			}

			// The tree saved and loaded through the application's world constructor.
			GameWorld *Load(Node *root)
			{
				SaveWorld(root, "level");
				world = LoadWorld("level");
				// The cast is unchecked and relies on the application's constructor being
				// installed; a null world stays null for the caller's ASSERT.
				return (static_cast<GameWorld *>(world));
			}

			static World *ConstructPlayerWorld(const char *name, void *)
			{
				return (new PlayerWorld(name));
			}

			PlayerWorld *LoadPlayerWorld(Node *root)
			{
				// The constructor must be in place before LoadWorld, which calls it to build the
				// world. It takes over from the one the application installed.
				TheWorldMgr->SetWorldConstructor(&ConstructPlayerWorld);
				SaveWorld(root, "level");
				world = LoadWorld("level");
				return (static_cast<PlayerWorld *>(world));
			}
	};

	// The locators of a level: the spectator's place and the lists come from the zone walk, spawn points only
	// from below the 'game' locator that the walk found last.
	Node *BuildLocatorLevel(void)
	{
		InfiniteZone *root = KzTest::NewRootZone();

		// Looking north (azimuth pi/2), 30 degrees up.
		LocatorMarker *spectator = Locator(root, 'spec', "Spectator", Point3D(3.0F, 4.0F, 2.0F));
		// The first vector is the x axis, along which the spectator looks: (0, 0.866, 0.5) points
		// along y and rises with sine 0.5, which is 30 degrees.
		spectator->SetNodeTransform(Transform4D(Vector3D(0.0F, 0.8660254F, 0.5F), Vector3D(-1.0F, 0.0F, 0.0F), Vector3D(0.0F, -0.5F, 0.8660254F), Point3D(3.0F, 4.0F, 2.0F)));
		// A second place of this type shows that the camera takes the first one found.
		Locator(root, 'spec', "Spectator2", Point3D(9.0F, 9.0F, 9.0F));

		Locator(root, 'spwn', "SpawnA");
		// A disabled locator is left out, so SpawnB must not be counted.
		Locator(root, 'spwn', "SpawnB")->SetNodeFlags(Node::kNodeDisabled);
		Locator(root, 'stop', "BS_1");
		Locator(root, 'stop', "BS_2");
		Locator(root, 'lamp', "Lamp");
		Locator(root, 'cent', "Centre");
		// This spawn point is not below any 'game' locator and must stay out of the list.
		Locator(root, 'play', "stray_player");

		// The walk meets this 'game' locator first and the one in the hall later. The later one
		// wins, so early_player is dropped too.
		LocatorMarker *early = Locator(root, 'game', "EarlyGame");
		Locator(early, 'play', "early_player");

		PathMarker *path = new PathMarker;
		path->SetNodeName("Route");
		root->AppendSubnode(path);

		// A zone inside the root zone, to show that the walk goes down into nested zones.
		BoxZone *hall = KzTest::Placed(new BoxZone(Vector3D(40.0F, 30.0F, 8.0F)), Point3D(100.0F, 0.0F, 0.0F));
		hall->SetNodeName("MTAHall");
		root->AppendSubnode(hall);
		LocatorMarker *game = Locator(hall, 'game', "Game", Point3D(1.0F, 1.0F, 0.0F));
		Locator(game, 'play', "CL_player");
		Locator(game, 'vehi', "CL_vehicle");
		// Below the right locator but disabled, so it is left out as well.
		Locator(game, 'play', "off_player")->SetNodeFlags(Node::kNodeDisabled);
		Locator(hall, 'stor', "Story", Point3D(2.0F, 1.0F, 0.0F));
		Locator(hall, 'info', "Sign", Point3D(3.0F, 1.0F, 0.0F));
		Locator(hall, 'lnpc', "Jakob", Point3D(4.0F, 1.0F, 0.0F));
		return (root);
	}
}

TEST_F(GameWorldTest, LoadingCollectsTheLocatorsOfEveryZone)
{
	GameWorld *game = Load(BuildLocatorLevel());
	ASSERT_NE(game, nullptr);

	struct ListCase { Type type; std::vector<std::string> names; };
	// A type the world keeps a list for gives an empty list when the level has none of it, as for
	// 'bnch'. A type it keeps no list for gives null, as for 'cent' below.
	const ListCase cases[] =
	{
		{'spec', {"Spectator", "Spectator2"}},
		{'spwn', {"SpawnA"}},
		{'stop', {"BS_1", "BS_2"}},
		{'lamp', {"Lamp"}},
		{'bnch', {}},
		{'info', {"Sign"}},
		{'lnpc', {"Jakob"}},
		{'play', {"CL_player"}},
		{'vehi', {"CL_vehicle"}},
		{kMarkerPath, {"Route"}}
	};

	for (const ListCase& c : cases)
	{
		const Array<Marker *> *list = game->GetLocatorList(c.type);
		ASSERT_NE(list, nullptr) << static_cast<const char *>(Text::TypeToString(c.type));
		EXPECT_EQ(Names(list), c.names) << static_cast<const char *>(Text::TypeToString(c.type));
	}

	EXPECT_EQ(game->GetLocatorList('cent'), nullptr);
	EXPECT_EQ(game->GetSpawnLocatorCount(), 1);
	ASSERT_NE(game->GetGameLocator(), nullptr);
	EXPECT_STREQ(game->GetGameLocator()->GetNodeName(), "Game");
	ASSERT_NE(game->GetStoryLocator(), nullptr);
	EXPECT_STREQ(game->GetStoryLocator()->GetNodeName(), "Story");
	ASSERT_NE(game->GetHallZone(), nullptr);
	EXPECT_STREQ(game->GetHallZone()->GetNodeName(), "MTAHall");

	Marker *stop = game->FindLocator('stop', "BS_2");
	ASSERT_NE(stop, nullptr);
	EXPECT_STREQ(stop->GetNodeName(), "BS_2");
	EXPECT_EQ(game->FindLocator('stop', "BS_3"), nullptr);
	// Names are matched with regard to case.
	EXPECT_EQ(game->FindLocator('stop', "bs_1"), nullptr);
	EXPECT_EQ(game->FindLocator('zzzz', "BS_1"), nullptr);

	// The spectator stands at the first 'spec' locator looking along its x axis, and is the world's camera.
	SpectatorCamera *spectator = game->GetSpectatorCamera();
	EXPECT_EQ(game->GetCamera(), spectator);
	// Two cameras are in play after loading: the spectator is what the world renders from, while
	// the current camera is the game's own choice, used once there is a target.
	EXPECT_EQ(game->GetCurrentCamera(), game->GetFirstPersonCamera());
	EXPECT_NEAR(spectator->GetAzimuth(), kPi * 0.5F, 1e-5F);
	EXPECT_NEAR(spectator->GetAltitude(), kPi / 6.0F, 1e-5F);
	EXPECT_EQ(spectator->GetWorldPosition(), Point3D(3.0F, 4.0F, 2.0F));
	EXPECT_EQ(spectator->GetSpeedScale(), 5.0F);

	// The screen is black until a fade-in.
	const ColorRGBA *transform = game->GetFinalColorTransform();
	// The first entry has red at zero and the last, the constant part, is zero as well, so no
	// light gets through. The fade reports the result of a finished fade-out, although none was
	// started.
	EXPECT_EQ(transform[0], ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));
	EXPECT_EQ(transform[3], ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F));
	EXPECT_EQ(game->GetScreenFade()->GetFadeResult(), ScreenFade::kFadeOut);
}

TEST_F(GameWorldTest, AWorldWithoutLocatorsHasEmptyListsAndAStandingSpectator)
{
	InfiniteZone *root = KzTest::NewRootZone();
	Box(root, "Floor", Point3D(-5.0F, -5.0F, -1.0F), Vector3D(10.0F, 10.0F, 1.0F));
	GameWorld *game = Load(root);
	ASSERT_NE(game, nullptr);

	// The casts give the braced list a single element type, without which the loop could not
	// deduce it.
	for (Type type : {Type('spec'), Type('spwn'), Type('stop'), Type('lamp'), Type('play'), Type('vehi'), Type(kMarkerPath)})
	{
		EXPECT_EQ(game->GetLocatorList(type)->GetElementCount(), 0);
	}

	EXPECT_EQ(game->GetGameLocator(), nullptr);
	EXPECT_EQ(game->GetStoryLocator(), nullptr);
	EXPECT_EQ(game->GetHallZone(), nullptr);
	// Without a 'spec' locator the spectator stands one metre above the origin.
	EXPECT_EQ(game->GetSpectatorCamera()->GetWorldPosition(), Point3D(0.0F, 0.0F, 1.0F));
}

TEST_F(GameWorldTest, TheShippedTutorialKeepsStorySpawnPointsOutOfTheGameLists)
{
	// This world comes from the pack linked into the data folder and is loaded directly, not saved
	// first as the others are.
	ASSERT_EQ(TheWorldMgr->LoadWorld("world/m42Tutorial"), kEngineOkay);
	GameWorld *game = static_cast<GameWorld *>(TheWorldMgr->GetWorld());

	EXPECT_EQ(Names(game->GetLocatorList('play')), std::vector<std::string>{"CL_player"});
	EXPECT_EQ(Names(game->GetLocatorList('vehi')), std::vector<std::string>{"CL_vehicle"});
	EXPECT_EQ(Names(game->GetLocatorList('bnch')), std::vector<std::string>{"Benchmark"});
	ASSERT_NE(game->GetStoryLocator(), nullptr);
	EXPECT_STREQ(game->GetStoryLocator()->GetNodeName(), "Story");
	ASSERT_NE(game->GetHallZone(), nullptr);
	EXPECT_EQ(game->GetLocatorList('lnpc')->GetElementCount(), 3);
	EXPECT_NE(game->FindLocator('lnpc', "jakobStart"), nullptr);
}

TEST_F(GameWorldTest, GeometryGetsAVisibilityDistanceByItsSize)
{
	struct DistanceCase { float radius; float distance; };
	// Each limit belongs to the larger distance: 2.49 gives 50 and 2.5 gives 100.
	const DistanceCase table[] =
	{
		{0.5F, 50.0F}, {2.49F, 50.0F}, {2.5F, 100.0F}, {4.99F, 100.0F}, {5.0F, 150.0F},
		{7.5F, 200.0F}, {9.99F, 200.0F}, {10.0F, 400.0F}, {12.0F, 400.0F}
	};

	for (const DistanceCase& c : table)
	{
		EXPECT_EQ(GameWorld::GetVisibilityDistance(c.radius), c.distance) << c.radius;
	}

	InfiniteZone *root = KzTest::NewRootZone();
	// The radius is half the box's diagonal. Small has 0.87 and gets 50, Kiosk 5.2 and gets 150
	// (half its edge, 3, would give 100), and Block 12.2 and gets 400.
	Box(root, "Small", Point3D(0.0F, 0.0F, 0.0F), Vector3D(1.0F, 1.0F, 1.0F));
	Box(root, "Kiosk", Point3D(20.0F, 0.0F, 0.0F), Vector3D(6.0F, 6.0F, 6.0F));
	Box(root, "Block", Point3D(40.0F, 0.0F, 0.0F), Vector3D(20.0F, 10.0F, 10.0F));
	// By size this box would get 50; a distance set in the level is kept.
	Box(root, "Tower", Point3D(80.0F, 0.0F, 0.0F), Vector3D(1.0F, 1.0F, 1.0F))->AddProperty(new VisibleProperty(33.0F));
	// The application flag exempts a node, so it gets no property at all and no distance limit
	// from the world.
	Box(root, "Landmark", Point3D(100.0F, 0.0F, 0.0F), Vector3D(1.0F, 1.0F, 1.0F))->SetNodeFlags(Node::kNodeApplicationFlag);
	GameWorld *game = Load(root);
	ASSERT_NE(game, nullptr);

	struct NodeCase { const char *name; float distance; };
	const NodeCase nodes[] = {{"Small", 50.0F}, {"Kiosk", 150.0F}, {"Block", 400.0F}, {"Tower", 33.0F}};
	for (const NodeCase& c : nodes)
	{
		const VisibleProperty *property = static_cast<const VisibleProperty *>(Find(c.name)->GetProperty('VISB'));
		ASSERT_NE(property, nullptr) << c.name;
		EXPECT_EQ(property->GetVisibilityRange(), c.distance) << c.name;
	}

	EXPECT_EQ(Find("Landmark")->GetProperty('VISB'), nullptr);
}

TEST_F(GameWorldTest, SelectingACameraClearsTheOtherTargetsAndKeepsWhereTheOldOneStood)
{
	GameWorld *game = Load(KzTest::NewRootZone());
	ASSERT_NE(game, nullptr);
	Node *bus = KzTest::Placed(new Node, Point3D(5.0F, 0.0F, 0.0F));
	game->GetRootNode()->AppendSubnode(bus);
	// Nodes added after loading missed the world's own preprocessing and need it done by hand.
	bus->Preprocess();

	ModelCamera *cameras[5] = {game->GetFirstPersonCamera(), game->GetChaseCamera(), game->GetOrbitCamera(), game->GetThirdPersonCamera(), game->GetLookAtCamera()};
	// The target goes to all five cameras, and the world's camera changes from the spectator to
	// the current camera, which is still the first-person one.
	game->SetCameraTarget(bus);
	for (ModelCamera *camera : cameras)
	{
		EXPECT_EQ(camera->GetTargetNode(), bus);
	}

	EXPECT_EQ(game->GetCamera(), game->GetFirstPersonCamera());

	// The first-person view stands somewhere; choosing the chase view keeps that place as the camera position.
	game->GetFirstPersonCamera()->SetNodePosition(Point3D(1.0F, 2.0F, 3.0F));
	// The world position is worked out in Update, so without these two calls the old place would
	// be kept instead of the new one.
	game->GetFirstPersonCamera()->Invalidate();
	game->GetFirstPersonCamera()->Update();
	game->SelectChaseCamera(-kPi, 0.1F, 12.0F, 6.0F, 20.0F);
	ChaseCamera *chase = game->GetChaseCamera();
	EXPECT_EQ(game->GetCamera(), chase);
	EXPECT_EQ(game->GetCurrentCamera(), chase);
	EXPECT_EQ(chase->GetTargetNode(), bus);
	// The cameras not chosen lose their target, so they no longer follow the bus.
	EXPECT_EQ(game->GetFirstPersonCamera()->GetTargetNode(), nullptr);
	EXPECT_EQ(game->GetLookAtCamera()->GetTargetNode(), nullptr);
	EXPECT_EQ(chase->GetAzimuth(), -kPi);
	EXPECT_EQ(chase->GetAltitude(), 0.1F);
	EXPECT_EQ(chase->GetZoomDistance(), 12.0F);
	EXPECT_EQ(chase->GetMinZoomDistance(), 6.0F);
	EXPECT_EQ(chase->GetMaxZoomDistance(), 20.0F);
	EXPECT_EQ(game->GetCameraTransform().GetTranslation(), Point3D(1.0F, 2.0F, 3.0F));

	// The cockpit view's limits are kept to pi and 1.45; the rest view is the view it starts with.
	struct CockpitCase { float azimuthLimit, altitudeLimit, keptAzimuth, keptAltitude; };
	const CockpitCase cockpit[] = {{4.0F, 2.0F, kPi, 1.45F}, {0.5F, 0.3F, 0.5F, 0.3F}, {kPi, 1.45F, kPi, 1.45F}};
	OrbitCamera *orbit = game->GetOrbitCamera();
	for (const CockpitCase& c : cockpit)
	{
		// The chase view has cleared the orbit camera's target, and the target has to be set again
		// before this camera can be chosen with one.
		game->SetCameraTarget(bus);
		game->SelectCockpitCamera(Point3D(4.0F, 0.5F, 2.2F), c.azimuthLimit, c.altitudeLimit, 0.2F, -0.1F);
		// A limit of 4 is cut to pi and one of 2 to 1.45; smaller values and the limits themselves
		// pass unchanged.
		EXPECT_EQ(orbit->GetAzimuthLimit(), c.keptAzimuth);
		EXPECT_EQ(orbit->GetAltitudeLimit(), c.keptAltitude);
	}

	EXPECT_EQ(game->GetCamera(), orbit);
	EXPECT_EQ(orbit->GetNodePosition(), Point3D(4.0F, 0.5F, 2.2F));
	EXPECT_EQ(orbit->GetRestAzimuth(), 0.2F);
	EXPECT_EQ(orbit->GetAzimuth(), 0.2F);
	EXPECT_EQ(orbit->GetRestAltitude(), -0.1F);
	EXPECT_EQ(orbit->GetAltitude(), -0.1F);
	EXPECT_EQ(orbit->GetTargetNode(), bus);
	EXPECT_EQ(chase->GetTargetNode(), nullptr);

	// A scripted view leaves the third-person camera its target.
	Node *actor = new Node;
	game->GetRootNode()->AppendSubnode(actor);
	// Choosing the cockpit view took the third-person camera's target away, so it is given back
	// before the test that a scripted view leaves it.
	game->SetCameraTarget(bus);
	game->SelectLookAtCamera(Point3D(0.0F, -8.0F, 3.0F), actor);
	EXPECT_EQ(game->GetCamera(), game->GetLookAtCamera());
	// The scripted camera looks at the actor it was given, not at the bus.
	EXPECT_EQ(game->GetLookAtCamera()->GetTargetNode(), actor);
	EXPECT_EQ(game->GetLookAtCamera()->GetNodePosition(), Point3D(0.0F, -8.0F, 3.0F));
	EXPECT_EQ(game->GetThirdPersonCamera()->GetTargetNode(), bus);
	EXPECT_EQ(game->GetOrbitCamera()->GetTargetNode(), nullptr);

	// The way back from the script needs no new target, because the third-person camera kept the
	// bus.
	game->SelectThirdPersonCamera();
	EXPECT_EQ(game->GetCurrentCamera(), game->GetThirdPersonCamera());
	EXPECT_EQ(game->GetThirdPersonCamera()->GetTargetNode(), bus);
	EXPECT_EQ(game->GetLookAtCamera()->GetTargetNode(), nullptr);

	game->SelectFirstPersonCamera();
	EXPECT_EQ(game->GetCamera(), game->GetFirstPersonCamera());
	EXPECT_EQ(game->GetThirdPersonCamera()->GetTargetNode(), nullptr);

	// A target that dies leaves no camera pointing at it.
	game->SetCameraTarget(actor);
	// The camera's hold on its target is dropped by the node's deletion; a plain pointer would
	// dangle here.
	delete actor;
	EXPECT_EQ(game->GetFirstPersonCamera()->GetTargetNode(), nullptr);
}

TEST_F(GameWorldTest, TheCameraPositionFollowsTheCurrentCameraExceptInTheFrameOfAChange)
{
	GameWorld *game = Load(KzTest::NewRootZone());
	ASSERT_NE(game, nullptr);
	ChaseCamera *chase = game->GetChaseCamera();
	// The chase camera gets its place before it is chosen, so a position taken from it too early
	// would show as (7, 8, 9).
	chase->SetNodePosition(Point3D(7.0F, 8.0F, 9.0F));
	chase->Invalidate();
	chase->Update();

	// The frame that changed the camera keeps the old place: the new camera has not moved yet.
	game->SelectChaseCamera(0.0F, 0.0F, 10.0F, 5.0F, 15.0F);
	game->EndRendering();
	// The origin is where the first-person camera stood when the chase view was chosen.
	EXPECT_EQ(game->GetCameraTransform().GetTranslation(), Point3D(0.0F, 0.0F, 0.0F));

	// A whole frame ends the change; from then on EndRendering copies the place of the current
	// camera.
	Frame(16);
	game->EndRendering();
	EXPECT_EQ(game->GetCameraTransform().GetTranslation(), Point3D(7.0F, 8.0F, 9.0F));
}

TEST_F(GameWorldTest, TheFieldOfViewReachesEveryCameraButTheScriptedOne)
{
	GameWorld *game = Load(KzTest::NewRootZone());
	ASSERT_NE(game, nullptr);
	// The scripted camera's value is taken before the change, since it is the one expected to stay
	// as it was.
	const float initial = game->GetLookAtCamera()->GetFrustumObject()->GetFocalLength();
	EXPECT_NEAR(initial, 1.7320508F, 1e-5F);

	// Changing "fov" while the world is loaded gives its cameras the new focal length at once.
	TheEngine->GetVariable("fov")->SetValue("120");
	const FrustumCamera *changed[] = {game->GetSpectatorCamera(), game->GetFirstPersonCamera(), game->GetChaseCamera(), game->GetThirdPersonCamera(), game->GetOrbitCamera()};
	for (const FrustumCamera *camera : changed)
	{
		EXPECT_NEAR(camera->GetFrustumObject()->GetFocalLength(), 1.0F, 1e-5F);
	}

	EXPECT_EQ(game->GetLookAtCamera()->GetFrustumObject()->GetFocalLength(), initial);
}

TEST_F(GameWorldTest, ScreenFadesRunThroughTheFinalColourTransform)
{
	GameWorld *game = Load(KzTest::NewRootZone());
	ASSERT_NE(game, nullptr);

	// Frames of 250 ms (the longest the clock gives), then the end of rendering; brightness after each.
	struct FadeCase { int32 state; std::vector<float> brightness; int32 result; };
	// Each frame is an eighth of the two seconds, hence steps of 0.125. The fade-in adds four
	// black frames in front, so it reaches full in frame 12, and both rows have one frame more in
	// which the end is noticed.
	const FadeCase cases[] =
	{
		// A fade-in of 2 s: black for the first second, full after 3 s, ended in the frame after.
		{ScreenFade::kFadeIn, {0.0F, 0.0F, 0.0F, 0.0F, 0.125F, 0.25F, 0.375F, 0.5F, 0.625F, 0.75F, 0.875F, 1.0F, 1.0F}, ScreenFade::kFadeIn},
		// A fade-out of 2 s darkens linearly.
		{ScreenFade::kFadeOut, {0.875F, 0.75F, 0.625F, 0.5F, 0.375F, 0.25F, 0.125F, 0.0F, 0.0F}, ScreenFade::kFadeOut}
	};

	for (const FadeCase& c : cases)
	{
		game->StartScreenFade(c.state, 2.0F);
		int32 frames = (int32) c.brightness.size();
		for (int32 a = 0; a < frames; a++)
		{
			// Time passes in Frame, and EndRendering then moves the fade on by it, so the
			// brightness is read after both.
			Frame(250);
			game->EndRendering();
			const ScreenFade *fade = game->GetScreenFade();
			EXPECT_NEAR(game->GetFinalColorTransform()[0].red, c.brightness[a], 1e-5F) << c.state << " frame " << a;
			EXPECT_EQ(game->GetFinalColorTransform()[0].alpha, 1.0F);
			// While a fade runs its result is 0. In the last frame the state falls back to none
			// and the result tells which fade ended, and it stays until another starts.
			EXPECT_EQ(fade->GetFadeResult(), (a + 1 < frames) ? 0 : c.result) << c.state << " frame " << a;
			EXPECT_EQ(fade->GetFadeState(), (a + 1 < frames) ? c.state : ScreenFade::kFadeNone) << c.state << " frame " << a;
		}

		// Nothing runs once it has ended.
		Frame(250);
		game->EndRendering();
		EXPECT_EQ(game->GetScreenFade()->GetFadeResult(), c.result);
	}
}

TEST_F(GameWorldTest, AFadeOfNoDurationEndsAtOnce)
{
	GameWorld *game = Load(KzTest::NewRootZone());
	ASSERT_NE(game, nullptr);

	for (int32 state : {ScreenFade::kFadeIn, ScreenFade::kFadeOut})
	{
		game->StartScreenFade(state, 0.0F);
		// Even a frame of no length ends the fade. The fade-in skips its black lead too, and the
		// brightness goes straight to its end value.
		Frame(0);
		game->EndRendering();
		EXPECT_EQ(game->GetScreenFade()->GetFadeState(), ScreenFade::kFadeNone);
		EXPECT_EQ(game->GetScreenFade()->GetFadeResult(), state);
		EXPECT_EQ(game->GetFinalColorTransform()[0].red, (state == ScreenFade::kFadeIn) ? 1.0F : 0.0F);
	}
}

namespace
{
	// A wall 10 m east of the origin, a swaying portal 10 m north, nothing to the west.
	Node *BuildProbeLevel(void)
	{
		InfiniteZone *root = KzTest::NewRootZone();
		// The near face is at x = 10 and reaches from -5 to 15 in height, so a level look from the
		// eyes meets it at exactly 10.
		Box(root, "Wall", Point3D(10.0F, -10.0F, -5.0F), Vector3D(1.0F, 20.0F, 20.0F));
		Box(root, "Portal", Point3D(-5.0F, 10.0F, -5.0F), Vector3D(10.0F, 1.0F, 20.0F));
		return (root);
	}
}

TEST_F(GameWorldTest, WalkingCharactersProbeFromTheirEyesAndLookUntilTheViewMeetsSomething)
{
	PlayerWorld *game = LoadPlayerWorld(BuildProbeLevel());
	ASSERT_NE(game, nullptr);
	// The controller is put on after loading and makes this box one that the look passes through,
	// although it stands in the way like the wall.
	Find("Portal")->SetController(new PortalController);
	Node *node = new Node;
	game->GetRootNode()->AppendSubnode(node);
	node->Preprocess();
	// The new node and the loaded boxes need up-to-date world transforms before anything is
	// probed.
	game->GetRootNode()->Update();

	Walker walker;
	walker.node = node;

	struct ProbeCase { Vector3D view; float distance; };
	// The distance is 10 to the wall, 0 for the portal that is passed through and 0 where nothing
	// is met.
	const ProbeCase cases[] =
	{
		{Vector3D(1.0F, 0.0F, 0.0F), 10.0F},
		{Vector3D(0.0F, 1.0F, 0.0F), 0.0F},
		{Vector3D(-1.0F, 0.0F, 0.0F), 0.0F}
	};

	for (const ProbeCase& c : cases)
	{
		walker.view = c.view;
		// Set back before each look so that a 0 is known to come from this call.
		walker.lookDistance = -1.0F;
		game->ProbeCharacter(&walker);
		EXPECT_EQ(walker.interactor.GetProbeStart(), Point3D(0.0F, 0.0F, 1.7F));
		// The probe for using things starts 1.7 m above the node and is 2 m long, while the look
		// goes much farther, as the 10 m to the wall show.
		EXPECT_EQ(walker.interactor.GetProbeEnd(), Point3D(0.0F, 0.0F, 1.7F) + c.view * 2.0F);
		EXPECT_NEAR(walker.lookDistance, c.distance, 1e-3F) << c.view.x << " " << c.view.y;
	}
}

namespace
{
	// A cabinet to use 3 m east of the origin (x 3 to 3.6, y -0.4 to 0.4, 2 m high), a wall east of a second one
	// to the north, and a cabinet of the same kind whose node is switched off.
	Node *BuildUseLevel(void)
	{
		InfiniteZone *root = KzTest::NewRootZone();
		Box(root, "Cabinet", Point3D(3.0F, -0.4F, 0.0F), Vector3D(0.6F, 0.8F, 2.0F))->AddProperty(new InteractionProperty);
		Box(root, "Hidden", Point3D(-0.4F, 3.0F, 0.0F), Vector3D(0.8F, 0.6F, 2.0F))->AddProperty(new InteractionProperty);
		// This plate is 1.5 m north and 3 m high, between the origin and Hidden, so it blocks the
		// way at eye height.
		Box(root, "Screen", Point3D(-2.0F, 1.5F, 0.0F), Vector3D(4.0F, 0.1F, 3.0F));
		Node *off = Box(root, "Off", Point3D(-3.6F, -0.4F, 0.0F), Vector3D(0.6F, 0.8F, 2.0F));
		off->AddProperty(new InteractionProperty);
		// The flag is added to the ones the node has, not put in their place.
		off->SetNodeFlags(off->GetNodeFlags() | Node::kNodeDisabled);
		return (root);
	}

}

// A thing with the interaction property is used as a person is talked to: the view's centre line passes through
// it or within the look margin of it, and it lies within the figure's reach, farther in the view from behind;
// the figure's probe is turned onto it, so that it is engaged unless something solid stands between.
TEST_F(GameWorldTest, TheWalkingPlayerUsesWhatTheViewLooksAtWithinReach)
{
	PlayerWorld *game = LoadPlayerWorld(BuildUseLevel());
	ASSERT_NE(game, nullptr);
	Node *figure = new Node;
	game->GetRootNode()->AppendSubnode(figure);
	figure->Preprocess();
	game->GetRootNode()->Update();
	Walker walker;
	walker.node = figure;
	game->characters[TheMessageMgr->GetLocalPlayer()] = &walker;
	// The world must know the interactor to update what it engages. It is detached at the end
	// because the walker is local and the world lives on until TearDown.
	game->AddInteractor(&walker.interactor);
	ASSERT_EQ(game->GetCurrentCamera(), game->GetFirstPersonCamera());

	// The current view's camera placed at the point looking at the target, once a frame has passed since a
	// change of camera, which the game takes the camera's place from.
	auto placeCamera = [this, game](const Point3D& position, const Point3D& target)
	{
		Frame(16);
		Vector3D z = Normalize(target - position);
		// The camera looks along its z axis, x points to its right and y = z cross x points down.
		// The target must not be straight above or below, where the cross product would be zero
		// and could not be normalised.
		Vector3D x = Normalize(Cross(z, Vector3D(0.0F, 0.0F, 1.0F)));
		ModelCamera *camera = game->GetCurrentCamera();
		camera->SetNodeTransform(Transform4D(x, Cross(z, x), z, position));
		camera->Invalidate();
		camera->Update();
		// The look starts from the place stored at the end of rendering, not from the camera node
		// itself.
		game->EndRendering();
	};

	struct LookCase { const char *what; Point3D figure; Point3D camera; Point3D target; bool fromBehind; const char *used; };
	const LookCase cases[] =
	{
		{"at its middle", Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 1.7F), Point3D(3.3F, 0.0F, 1.0F), false, "Cabinet"},
		{"close up, at its top", Point3D(2.0F, 0.0F, 0.0F), Point3D(2.0F, 0.0F, 1.7F), Point3D(3.3F, 0.2F, 1.95F), false, "Cabinet"},
		{"a hand beside its edge", Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 1.7F), Point3D(3.0F, 0.5F, 1.7F), false, "Cabinet"},
		{"a foot beside its edge", Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 1.7F), Point3D(3.0F, 0.7F, 1.7F), false, nullptr},
		{"away from it", Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 1.7F), Point3D(3.3F, -3.0F, 1.0F), false, nullptr},
		{"from beyond reach", Point3D(-1.0F, 0.0F, 0.0F), Point3D(-1.0F, 0.0F, 1.7F), Point3D(3.3F, 0.0F, 1.0F), false, nullptr},
		{"from behind the figure, beyond its own reach", Point3D(-1.0F, 0.0F, 0.0F), Point3D(-4.0F, 0.0F, 3.0F), Point3D(3.3F, 0.0F, 1.0F), true, "Cabinet"},
		{"from behind the figure, beyond the view's reach", Point3D(-3.5F, 0.0F, 0.0F), Point3D(-6.5F, 0.0F, 3.0F), Point3D(3.3F, 0.0F, 1.0F), true, nullptr},
		{"behind a wall", Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 1.7F), Point3D(0.0F, 3.3F, 1.0F), false, nullptr},
		{"switched off", Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 0.0F, 1.7F), Point3D(-3.3F, 0.0F, 1.0F), false, nullptr}
	};

	for (const LookCase& c : cases)
	{
		// The view is chosen first, since placeCamera moves whichever camera is current, and the
		// reach depends on this choice.
		if (c.fromBehind)
		{
			game->SelectThirdPersonCamera();
		}
		else
		{
			game->SelectFirstPersonCamera();
		}

		figure->SetNodePosition(c.figure);
		figure->Invalidate();
		figure->Update();
		// The character's own view runs from its eyes to the target, as a player facing that way
		// would have it.
		walker.view = Normalize(c.target - c.figure - Vector3D(0.0F, 0.0F, 1.7F));
		placeCamera(c.camera, c.target);
		// Interact finds what the camera looks at and turns the probe onto it; the engaged node
		// read next is the outcome of that probe.
		game->Interact();
		const Node *engaged = walker.interactor.GetEngagedNode();
		if (c.used)
		{
			ASSERT_NE(engaged, nullptr) << c.what;
			EXPECT_STREQ(engaged->GetNodeName(), c.used) << c.what;
		}
		else
		{
			EXPECT_EQ(engaged, nullptr) << c.what << ": " << ((engaged) ? (const char *) engaged->GetNodeName() : "");
		}
	}

	// The hidden cabinet is looked at, only the wall stands between.
	game->SelectFirstPersonCamera();
	figure->SetNodePosition(Point3D(0.0F, 0.0F, 0.0F));
	figure->Invalidate();
	figure->Update();
	placeCamera(Point3D(0.0F, 0.0F, 1.7F), Point3D(0.0F, 3.3F, 1.0F));
	// Looking alone does not test for things in between: it names the hidden cabinet, while the
	// same look through Interact above engaged nothing.
	const Geometry *looked = game->FindLookedAtNode(&walker);
	ASSERT_NE(looked, nullptr);
	EXPECT_STREQ(looked->GetNodeName(), "Hidden");

	// From a vehicle's seat the look uses nothing; the probe stays the eyes' own.
	game->cameraMode = kCameraModeCockpit;
	placeCamera(Point3D(0.0F, 0.0F, 1.7F), Point3D(3.3F, 0.0F, 1.0F));
	// The camera faces the cabinet while the eyes look south, where there is nothing. An engaged
	// node would mean that the look had been used after all.
	walker.view = Vector3D(0.0F, -1.0F, 0.0F);
	game->Interact();
	EXPECT_EQ(walker.interactor.GetEngagedNode(), nullptr);
	game->cameraMode = kCameraModeWalking;
	walker.interactor.Detach();
}

TEST_F(GameWorldTest, TheHostProbesForEveryPlayerAndAClientForItsOwnOnly)
{
	PlayerWorld *game = LoadPlayerWorld(BuildProbeLevel());
	ASSERT_NE(game, nullptr);
	Node *node = new Node;
	game->GetRootNode()->AppendSubnode(node);
	node->Preprocess();
	game->GetRootNode()->Update();

	Player *local = TheMessageMgr->GetLocalPlayer();
	Player *other = TheMessageMgr->NewPlayer(5);
	ASSERT_NE(other, nullptr);
	Walker mine;
	Walker theirs;
	// Both walkers share one node and face east by default, so whoever is probed for gets the same
	// 10 m to the wall.
	mine.node = node;
	theirs.node = node;
	game->characters[local] = &mine;
	game->characters[other] = &theirs;

	game->Interact();
	EXPECT_EQ(mine.lookDistance, theirs.lookDistance);
	EXPECT_NEAR(mine.lookDistance, 10.0F, 1e-3F);

	// Both are cleared after the host's round, so a value left over from it cannot pass for a new
	// one.
	mine.lookDistance = -1.0F;
	theirs.lookDistance = -1.0F;
	// Without the server role only the local player's walker is served, and the other keeps -1.
	TheMessageMgr->SetServer(false);
	game->Interact();
	EXPECT_NEAR(mine.lookDistance, 10.0F, 1e-3F);
	EXPECT_EQ(theirs.lookDistance, -1.0F);
	// The role is given back before TearDown takes down the application and the message manager.
	TheMessageMgr->SetServer(true);
}

TEST_F(GameWorldTest, TheWalkingViewTogglesAndDrawsThePlayersOwnModelOnlyFromOutside)
{
	PlayerWorld *game = LoadPlayerWorld(KzTest::NewRootZone());
	ASSERT_NE(game, nullptr);
	Node *node = new Node;
	game->GetRootNode()->AppendSubnode(node);
	Walker walker;
	walker.node = node;

	// Without a walking character nothing changes.
	game->ToggleWalkingCamera();
	EXPECT_EQ(game->GetCurrentCamera(), game->GetFirstPersonCamera());
	// The rendered camera is still the spectator, so the toggle has not taken it either.
	EXPECT_EQ(game->GetCamera(), game->GetSpectatorCamera());

	game->characters[TheMessageMgr->GetLocalPlayer()] = &walker;
	game->ToggleWalkingCamera();
	EXPECT_EQ(game->GetCamera(), game->GetThirdPersonCamera());
	EXPECT_EQ(game->GetCurrentCamera(), game->GetThirdPersonCamera());
	// Seen from outside the player's model is drawn at normal detail; from its own eyes, in the
	// next toggle, it goes to the lowest.
	EXPECT_EQ(walker.modelDetail, kPlayerModelDetailNormal);

	game->ToggleWalkingCamera();
	EXPECT_EQ(game->GetCurrentCamera(), game->GetFirstPersonCamera());
	EXPECT_EQ(walker.modelDetail, kPlayerModelDetailLowest);

	// In any vehicle view the model is forced to its last level, whatever camera is current, and the walking
	// toggle does nothing.
	game->SelectThirdPersonCamera();
	// The third-person camera stays current throughout, which would give normal detail while
	// walking, so the lowest can come only from the mode.
	for (int32 mode : {kCameraModeCockpit, kCameraModeChase, kCameraModeChassis, kCameraModeMirror})
	{
		game->cameraMode = mode;
		walker.modelDetail = -1;
		game->UpdatePlayerModelDetail();
		EXPECT_EQ(walker.modelDetail, kPlayerModelDetailLowest) << mode;
		game->ToggleWalkingCamera();
		EXPECT_EQ(game->GetCurrentCamera(), game->GetThirdPersonCamera()) << mode;
	}

	// Recentring: the cockpit view returns to its rest view, the chase view goes behind the vehicle.
	game->SelectCockpitCamera(Point3D(0.0F, 0.0F, 2.0F), 1.0F, 1.0F, 0.3F, -0.2F);
	// The view is moved away from the rest view of 0.3 and -0.2, so that coming back to it can be
	// seen.
	game->GetOrbitCamera()->SetView(0.9F, 0.6F);
	game->GetChaseCamera()->SetAzimuth(1.0F);
	game->cameraMode = kCameraModeCockpit;
	game->RecenterCamera();
	EXPECT_EQ(game->GetOrbitCamera()->GetAzimuth(), 0.3F);
	EXPECT_EQ(game->GetOrbitCamera()->GetAltitude(), -0.2F);
	// In the cockpit mode the chase camera is left as it was, at 1.
	EXPECT_EQ(game->GetChaseCamera()->GetAzimuth(), 1.0F);
	game->cameraMode = kCameraModeChase;
	game->RecenterCamera();
	// Straight behind the vehicle is -pi, the same angle the chase view was given when it was
	// chosen in the test of selection.
	EXPECT_EQ(game->GetChaseCamera()->GetAzimuth(), -kPi);
}

TEST_F(GameWorldTest, WorldsAreGameWorldsOnlyWhileTheApplicationLives)
{
	SaveWorld(KzTest::NewRootZone(), "level");
	ASSERT_NE(LoadWorld("level"), nullptr);
	// A dynamic_cast is needed here because the static casts used by Load would not notice a plain
	// world.
	EXPECT_NE(dynamic_cast<GameWorld *>(TheWorldMgr->GetWorld()), nullptr);

	// The application takes its world with it, and the engine builds its own worlds again.
	delete application;
	application = nullptr;
	EXPECT_EQ(TheWorldMgr->GetWorld(), nullptr);
	ASSERT_NE(LoadWorld("level"), nullptr);
	EXPECT_EQ(dynamic_cast<GameWorld *>(TheWorldMgr->GetWorld()), nullptr);
}
