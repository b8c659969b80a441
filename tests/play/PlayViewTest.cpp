#include "GamePlay.h"

#include "application/GamePlayer.h"
#include "application/GameWorld.h"
#include "vehicles/PlayerCharacter.h"

#include "support/WorldTrees.h"

#include "effects/Effect.h"
#include "world/Camera.h"
#include "world/Light.h"
#include "world/Model.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::GamePlayFixture;

namespace
{
	// A colour of the picture, 0 to 255 a channel.
	struct Shade
	{
		float	red = 0.0F;
		float	green = 0.0F;
		float	blue = 0.0F;

		float Brightness(void) const
		{
			return ((red + green + blue) / 3.0F);
		}


		// The largest difference of a channel.
		float Step(const Shade& shade) const
		{
			return (std::max(std::fabs(red - shade.red), std::max(std::fabs(green - shade.green), std::fabs(blue - shade.blue))));
		}

		std::string Text(void) const
		{
			char text[64];
			std::snprintf(text, sizeof(text), "(%.0f %.0f %.0f)", red, green, blue);
			return (text);
		}
	};

	// What the player sees of the city and the depot, through the real input on the shipped data: the noon city
	// of a free tour, its depot hall, the walker's own eyes and the bus's mirrors.
	class PlayViewTest : public GamePlayFixture
	{
		protected:

			PlayViewTest()
			{
				commandLine = "$startHour = 12; load world/m42World";
			}

			// The mean colour of a rectangle of the picture, right and bottom excluded.
			Shade Mean(const std::vector<uint32>& picture, int left, int top, int right, int bottom) const
			{
				double sum[3] = {};
				for (int y = top; y < bottom; y++)
				{
					for (int x = left; x < right; x++)
					{
						uint32 pixel = picture[size_t(y) * size_t(grabWidth) + size_t(x)];
						for (int c = 0; c < 3; c++)
						{
							sum[c] += double((pixel >> (c * 8)) & 0xFF);
						}
					}
				}

				double count = double((right - left) * (bottom - top));
				Shade shade;
				shade.red = float(sum[0] / count);
				shade.green = float(sum[1] / count);
				shade.blue = float(sum[2] / count);
				return (shade);
			}

			// The walker turned by the mouse to the azimuth (counterclockwise from east) and to the altitude.
			static void Face(float azimuth, float altitude = 0.0F)
			{
				for (int step = 0; step < 200; step++)
				{
					float turn = std::remainder(azimuth - Figure()->GetAzimuth(), K::two_pi);
					float tilt = altitude - Figure()->GetAltitude();
					if ((std::fabs(turn) < 0.01F) && (std::fabs(tilt) < 0.01F))
					{
						break;
					}

					// A pixel to the right turns clockwise, a pixel down looks lower.
					int dx = (int) (-turn / 0.005F);
					int dy = (int) (-tilt / 0.005F);
					Look((dx != 0) ? dx : ((std::fabs(turn) < 0.01F) ? 0 : ((turn > 0.0F) ? -1 : 1)), (dy != 0) ? dy : ((std::fabs(tilt) < 0.01F) ? 0 : ((tilt > 0.0F) ? -1 : 1)));
				}
			}

			// Through the walker's own eyes: V switches between them and the view over the shoulder.
			static void FirstPerson(void)
			{
				GameWorld *world = GameWorld::Get();
				if (world->GetCurrentCamera() != world->GetFirstPersonCamera())
				{
					Key(SDLK_v);
				}

				ASSERT_EQ(world->GetCurrentCamera(), world->GetFirstPersonCamera());
			}

			// Where a world point shows, in pixels from the left and the top, in a plain (not mirrored) view from
			// the node looking along it, as the vehicle's node views stand; false when it lies behind the view.
			bool SeenFromNode(const Node *node, const Point3D& point, float *x, float *y) const
			{
				float pitch, roll, heading;
				node->GetWorldTransform().GetEulerAngles(&pitch, &roll, &heading);
				Vector3D view(std::cos(heading) * std::cos(pitch), std::sin(heading) * std::cos(pitch), std::sin(pitch));
				Vector3D right(std::sin(heading), -std::cos(heading), 0.0F);
				Vector3D down = Cross(view, right);
				Vector3D d = point - node->GetWorldPosition();
				float depth = Dot(d, view);
				const FrustumCamera *camera = static_cast<const FrustumCamera *>(TheWorldMgr->GetWorld()->GetCamera());
				float g = camera->GetFrustumObject()->GetFocalLength();
				float aspect = float(grabHeight) / float(grabWidth);
				if (depth < 0.5F)
				{
					return (false);
				}

				*x = float(grabWidth) * 0.5F * (1.0F + g * Dot(d, right) / depth);
				*y = float(grabHeight) * 0.5F * (1.0F + g * Dot(d, down) / (depth * aspect));
				return (true);
			}

			// The free tour of the command line: on foot beside the bus in the depot hall, the screen faded in.
			void WaitForTour(void)
			{
				ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 30.0F)) << log.Errors();
				Wait(3.5F);
			}

			// The program started again with other settings for its tour.
			void StartTour(const char *settings)
			{
				RestartProgram(settings);
				WaitForTour();
			}

			// The lamps of the vehicle model that shine: its lights and glares that are not switched off. The
			// renderer looks at each one's own flag, which switching a lamp off sets on every node of it.
			static int32 LitLamps(const Node *vehicle)
			{
				int32 count = 0;
				for (const Node *node = vehicle; node; node = vehicle->GetNextNode(node))
				{
					Type type = node->GetNodeType();
					bool lamp = ((type == kNodeLight) || ((type == kNodeEffect) && (static_cast<const Effect *>(node)->GetEffectType() == kEffectFlare)));
					count += ((lamp) && (!(node->GetNodeFlags() & Node::kNodeDisabled))) ? 1 : 0;
				}

				return (count);
			}
	};

	// The tutorial, through the walker's own eyes.
	class PlayOwnEyesTest : public PlayViewTest
	{
		protected:

			PlayOwnEyesTest()
			{
				commandLine = "";
			}
	};
}

// The distance fog stands upright across the view, 220 m ahead: seen east out of the depot hall, the house beside
// the yard is no lighter below the horizon than above it, while the fog weather hides the city that the fair
// weather shows through the open bays.
TEST_F(PlayViewTest, TheDistanceFogHidesOnlyWhatLiesBeyondItsDistance)
{
	ASSERT_NO_FATAL_FAILURE(WaitForTour());
	ASSERT_NO_FATAL_FAILURE(FirstPerson());

	// Level, the horizon runs across the middle of the picture: through the house on the right (from 80 % of the
	// width). Ahead the bays stand open, their gates rolled up, onto the yard's grass and the city beyond.
	Face(0.0F);
	Wait(0.5F);
	ASSERT_EQ(Figure()->GetAltitude(), 0.0F);
	std::vector<uint32> fair = Grab();
	WriteScreenshot(fair, "depot-wall-horizon");
	int horizon = grabHeight / 2;
	const int walls[][2] = {{80, 89}, {89, 98}};
	for (const auto& wall : walls)
	{
		int left = grabWidth * wall[0] / 100;
		int right = grabWidth * wall[1] / 100;
		Shade above = Mean(fair, left, horizon - 6, right, horizon - 2);
		Shade below = Mean(fair, left, horizon + 2, right, horizon + 6);
		EXPECT_LT(above.Step(below), 8.0F) << "the wall at x " << left << ": " << above.Text() << " above the horizon, " << below.Text() << " below";
	}

	// A building of the city, some 150 m away.
	const int box[4] = {grabWidth * 15 / 100, grabHeight * 31 / 100, grabWidth * 30 / 100, grabHeight * 38 / 100};
	Shade building = Mean(fair, box[0], box[1], box[2], box[3]);

	ASSERT_NO_FATAL_FAILURE(StartTour("$startHour = 12; $weatherMode = 2; load world/m42World"));
	ASSERT_NO_FATAL_FAILURE(FirstPerson());
	Face(0.0F);
	Wait(0.5F);
	std::vector<uint32> fog = Grab();
	WriteScreenshot(fog, "depot-fog-weather");
	Shade hidden = Mean(fog, box[0], box[1], box[2], box[3]);
	EXPECT_GT(building.Step(hidden), 20.0F) << "the building " << building.Text() << " in fair weather, " << hidden.Text() << " in fog";
	EXPECT_EQ(log.Errors(), "");
}

// The city's sky dome follows the clock as the menu's does: blue at noon, where white subtitles and names stay
// readable, and dark at night. Seen east through the hall's open side, above the city's roofs.
TEST_F(PlayViewTest, TheCitysSkyFollowsTheClock)
{
	struct ClockCase
	{
		const char	*settings;
		bool		night;
		const char	*shot;
	};

	const ClockCase cases[] = {{"$startHour = 12; load world/m42World", false, "city-sky-noon"}, {"$startHour = 23; load world/m42World", true, "city-sky-night"}};
	for (const ClockCase& clock : cases)
	{
		ASSERT_NO_FATAL_FAILURE(StartTour(clock.settings));
		ASSERT_NO_FATAL_FAILURE(FirstPerson());
		Face(0.0F);
		Wait(0.5F);
		std::vector<uint32> picture = Grab();
		WriteScreenshot(picture, clock.shot);
		Shade sky = Mean(picture, grabWidth * 62 / 100, grabHeight * 28 / 100, grabWidth * 75 / 100, grabHeight * 40 / 100);
		if (clock.night)
		{
			EXPECT_LT(sky.Brightness(), 60.0F) << "the night sky " << sky.Text();
		}
		else
		{
			EXPECT_LT(sky.Brightness(), 215.0F) << "the noon sky " << sky.Text();
			EXPECT_GT(sky.blue, sky.red + 40.0F) << "the noon sky " << sky.Text();
			EXPECT_GT(sky.Brightness(), 110.0F) << "the noon sky " << sky.Text();
		}

		EXPECT_EQ(log.Errors(), "");
	}
}

// Through the walker's own eyes (V) nothing of the figure's head and shoulders is seen: turning the view shows
// the same picture at once as after the figure has turned with it.
TEST_F(PlayOwnEyesTest, TheWalkersOwnHeadAndShouldersAreNotSeen)
{
	ASSERT_NO_FATAL_FAILURE(StartTutorial());
	Wait(3.0F);
	ASSERT_NO_FATAL_FAILURE(FirstPerson());
	Face(K::pi * 0.5F);
	Wait(2.0F);

	Look(300, 0);
	std::vector<uint32> turning = Grab();
	Wait(3.0F);
	std::vector<uint32> turned = Grab();
	WriteScreenshot(turned, "own-eyes");
	EXPECT_LT(ChangedPixels(turning, turned, 8), turned.size() / 100) << "a part of the figure moves in the view";

	// The figure is drawn at its last level, its legs alone; over the shoulder (V) it is whole.
	const Geometry *body = static_cast<const Geometry *>(Node::FindSubnodeByName(FigureNode(), "Body"));
	ASSERT_NE(body, nullptr);
	ASSERT_GE(body->GetGeometryObject()->GetGeometryLevelCount(), 2);
	EXPECT_EQ(body->GetGeometryLevel(), body->GetGeometryObject()->GetGeometryLevelCount() - 1);
	Key(SDLK_v);
	EXPECT_EQ(body->GetGeometryLevel(), 0);
	EXPECT_EQ(log.Errors(), "");
}

// The mirror keys show what each mirror sees while they are held: the view from the mirror back along the bus's
// side, turned left for right as a mirror shows it, which is not the forward view of the cockpit; letting go
// brings the cockpit back.
TEST_F(PlayViewTest, TheMirrorKeysShowTheMirrorsViews)
{
	ASSERT_NO_FATAL_FAILURE(WaitForTour());
	ASSERT_NO_FATAL_FAILURE(GetIn());
	Wait(1.0F);
	std::vector<uint32> cockpit = Grab();

	struct MirrorCase
	{
		SDL_Keycode		key;
		const char		*node;
		const char		*shot;
	};

	const MirrorCase cases[] = {{SDLK_F6, "leftMirror", "mirror-left"}, {SDLK_F7, "rightMirror", "mirror-right"}};
	std::vector<uint32> seen[2];
	for (int m = 0; m < 2; m++)
	{
		const MirrorCase& mirror = cases[m];
		KeyEvent(mirror.key, true);
		ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeMirror); }, 1.0F)) << mirror.node;
		Wait(0.5F);
		seen[m] = Grab();
		WriteScreenshot(seen[m], mirror.shot);

		// The view stands at the mirror.
		const Node *glass = FindBusMarker(mirror.node);
		ASSERT_NE(glass, nullptr);
		Vector3D offset = TheWorldMgr->GetWorld()->GetCamera()->GetWorldPosition() - glass->GetWorldPosition();
		EXPECT_LT(Magnitude(offset), 0.01F) << mirror.node;
		EXPECT_GT(ChangedPixels(cockpit, seen[m], 8), cockpit.size() / 4) << mirror.node << " shows the forward view";

		KeyEvent(mirror.key, false);
		ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeCockpit); }, 1.0F)) << mirror.node;
		Wait(0.5F);
		EXPECT_LT(ChangedPixels(cockpit, Grab(), 8), cockpit.size() / 50) << "the cockpit's view after " << mirror.node;
	}

	EXPECT_GT(ChangedPixels(seen[0], seen[1], 8), cockpit.size() / 4) << "the two mirrors see the same";

	// A mirror shows its view turned left for right: the depot's stove fire, in sight of the right mirror, shows
	// where a plain view from the mirror would have it with left and right exchanged, and not where that view
	// has it.
	const Node *fire = KzTest::FindNamedNode(GameWorld::Get()->GetHallZone(), "fire");
	ASSERT_NE(fire, nullptr);
	float x, y;
	ASSERT_TRUE(SeenFromNode(FindBusMarker("rightMirror"), fire->GetWorldPosition() + Vector3D(0.0F, 0.0F, 0.3F), &x, &y));
	ASSERT_TRUE((x > 0.2F * float(grabWidth)) && (x < 0.8F * float(grabWidth)) && (y > 0.0F) && (y < float(grabHeight) - 40.0F)) << x << " " << y;
	int half = std::max(grabWidth / 160, 3);
	auto flame = [this, &seen, y, half](float at) { return (Mean(seen[1], int(at) - half, int(y) - half, int(at) + half, int(y) + half)); };
	Shade turned = flame(float(grabWidth) - x);
	Shade plain = flame(x);
	EXPECT_GT(turned.red, 150.0F) << "the fire at its mirrored place " << turned.Text();
	EXPECT_GT(turned.red - turned.blue, 80.0F) << "the fire at its mirrored place " << turned.Text();
	EXPECT_LT(plain.red - plain.blue, 40.0F) << "nothing of the fire where a plain view has it " << plain.Text();
	EXPECT_EQ(log.Errors(), "");
}

// A parked, empty bus shows no lamp, in the rain as the benchmark's tour has it: the player's own bus in the
// depot and the story's two buses elsewhere in the city. The driver still switches the low beam on (J).
TEST_F(PlayViewTest, ParkedBusesShowNoLamps)
{
	ASSERT_NO_FATAL_FAILURE(StartTour("$startHour = 12; $weatherMode = 1; load world/m42World"));
	std::vector<const Node *> buses;
	const Node *root = TheWorldMgr->GetWorld()->GetRootNode();
	for (const Node *node = root; node; node = root->GetNextNode(node))
	{
		if ((node->GetNodeType() == kNodeModel) && (static_cast<const Model *>(node)->GetModelType() == 'pbus'))
		{
			buses.push_back(node);
		}
	}

	ASSERT_EQ(buses.size(), 3U);
	for (const Node *bus : buses)
	{
		EXPECT_EQ(LitLamps(bus), 0) << "the bus at " << bus->GetWorldPosition().x << " " << bus->GetWorldPosition().y;
	}

	ASSERT_NO_FATAL_FAILURE(GetIn());
	Key(SDLK_j);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetBusDisplayState().lowBeam != 0); }, 1.0F));
	EXPECT_GE(LitLamps(BusNode()), 1);
	EXPECT_EQ(log.Errors(), "");
}

