#pragma once

#include "PlayFixture.h"

#include "support/BodyCheck.h"

#include "application/GameApplication.h"
#include "application/GamePlayer.h"
#include "application/GameWorld.h"
#include "vehicles/BusStops.h"
#include "vehicles/Passenger.h"
#include "vehicles/PlayerCharacter.h"
#include "vehicles/VehicleController.h"

#include "world/Marker.h"
#include "world/Node.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace KzTest
{
	using namespace Kz;

	// The hands of a player in the game world: the figure walked by the mouse and W, the bus driven by the arrow
	// keys. Only state is read here; everything moves by pushed input.
	class GamePlayFixture : public PlayFixture
	{
		protected:

			static GamePlayer *LocalPlayer(void)
			{
				return (GamePlayer::GetLocal());
			}

			static Node *BusNode(void)
			{
				GamePlayer *player = LocalPlayer();
				VehicleController *bus = (player) ? player->GetVehicleController() : nullptr;
				return ((bus) ? bus->GetTargetNode() : nullptr);
			}

			static Node *FigureNode(void)
			{
				GamePlayer *player = LocalPlayer();
				Controller *figure = (player) ? player->GetCharacterController() : nullptr;
				return ((figure) ? figure->GetTargetNode() : nullptr);
			}

			static PlayerController *Figure(void)
			{
				GamePlayer *player = LocalPlayer();
				return ((player) ? static_cast<PlayerController *>(player->GetCharacterController()) : nullptr);
			}

			static VehicleController *Bus(void)
			{
				GamePlayer *player = LocalPlayer();
				return ((player) ? player->GetVehicleController() : nullptr);
			}

			// The angle from the direction to the target, counterclockwise positive, in -pi .. pi.
			static float TurnAngle(float heading, const Point3D& from, const Point3D& to)
			{
				float angle = std::atan2(to.y - from.y, to.x - from.x) - heading;
				while (angle > K::pi)
				{
					angle -= K::two_pi;
				}

				while (angle < -K::pi)
				{
					angle += K::two_pi;
				}

				return (angle);
			}

			static float Across(const Point3D& a, const Point3D& b)
			{
				return (std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)));
			}

			// A person's hands: the view turns by the mouse in whole steps of a little over 5 degrees (0.005 radians
			// a pixel), and W is held for whole quarter seconds. Where things are, as the screen shows them, only
			// chooses the next such step: left or right, up or down, on or stop.
			static constexpr int kTurnPixels = 18;
			static constexpr float kTurnStep = 0.09F;
			static constexpr float kStepSeconds = 0.25F;

			static void TurnStep(bool left)
			{
				Look((left) ? -kTurnPixels : kTurnPixels, 0);
			}

			static void TiltStep(bool up)
			{
				Look(0, (up) ? -kTurnPixels : kTurnPixels);
			}

			// The figure turned step by step toward the target and walked there in quarter-second steps of W,
			// until it stands within the distance (a step or so, as a person stops).
			static bool WalkTo(const Point3D& target, float within)
			{
				for (int step = 0; step < 800; step++)
				{
					// A cut scene can take the figure away on the way.
					if (!FigureNode())
					{
						break;
					}

					Point3D here = FigureNode()->GetWorldPosition();
					if (Across(here, target) < within)
					{
						break;
					}

					float angle = TurnAngle(Figure()->GetAzimuth(), here, target);
					if (std::fabs(angle) > kTurnStep * 0.5F)
					{
						TurnStep(angle > 0.0F);
						continue;
					}

					HoldKey(SDLK_w, kStepSeconds);
				}

				Wait(0.5F);
				return ((FigureNode()) && (Across(FigureNode()->GetWorldPosition(), target) < within + 0.3F));
			}

			// Where the point is seen from the current camera: its angles right of and above the view's centre.
			static void SeenAt(const Point3D& point, float *right, float *up)
			{
				const Transform4D& camera = GameWorld::Get()->GetCameraTransform();
				Vector3D v = point - camera.GetTranslation();
				float forward = Dot(v, camera[2]);
				*right = std::atan2(Dot(v, camera[0]), forward);
				*up = std::atan2(-Dot(v, camera[1]), forward);
			}

			// The view turned and tilted by whole mouse steps until the point lies within half a step of the
			// screen's centre; only a drawn frame moves the camera. Whether it got there.
			static bool AimAt(const Point3D& point)
			{
				bool wanted = drawingWanted;
				drawingWanted = true;
				SetDrawing(true);
				Frame();
				// First the body turned to face it, as a person turns toward someone; then the view's centre
				// brought onto it.
				for (int a = 0; a < 80; a++)
				{
					float angle = TurnAngle(Figure()->GetAzimuth(), FigureNode()->GetWorldPosition(), point);
					if (std::fabs(angle) <= kTurnStep * 0.5F)
					{
						break;
					}

					TurnStep(angle > 0.0F);
				}

				bool aimed = false;
				for (int a = 0; (a < 80) && (!aimed); a++)
				{
					float right = 0.0F;
					float up = 0.0F;
					SeenAt(point, &right, &up);
					if (std::fabs(right) > kTurnStep * 0.5F)
					{
						TurnStep(right < 0.0F);
					}
					else if (std::fabs(up) > kTurnStep * 0.5F)
					{
						TiltStep(up > 0.0F);
					}
					else
					{
						aimed = true;
					}

					Frame();
				}

				drawingWanted = wanted;
				if (!aimed)
				{
					float right = 0.0F;
					float up = 0.0F;
					SeenAt(point, &right, &up);
					std::printf("aim not reached: the point %.3f right and %.3f up of the view's centre\n", right, up);
				}

				return (aimed);
			}

			// The driving keys a player holds, pressed and let go as the bus needs them.
			struct DrivingKeys
			{
				bool	accelerate = false;
				bool	brake = false;
				bool	left = false;
				bool	right = false;

				static void Set(SDL_Keycode key, bool& held, bool down)
				{
					if (held != down)
					{
						KeyEvent(key, down);
						held = down;
					}
				}

				// Letting go of either steering key centres the wheel, so one key is let go before the other is
				// pressed.
				void Steer(float angle)
				{
					bool toLeft = (angle > 0.04F);
					bool toRight = (angle < -0.04F);
					Set(SDLK_LEFT, left, left && toLeft);
					Set(SDLK_RIGHT, right, right && toRight);
					Set(SDLK_LEFT, left, toLeft);
					Set(SDLK_RIGHT, right, toRight);
				}

				void Speed(float speed, float wanted)
				{
					Set(SDLK_UP, accelerate, speed < wanted - 0.3F);
					Set(SDLK_DOWN, brake, speed > wanted + 1.5F);
				}

				void Release(void)
				{
					Set(SDLK_UP, accelerate, false);
					Set(SDLK_LEFT, left, false);
					Set(SDLK_RIGHT, right, false);
				}
			};

			// The bus's heading: it drives toward its model's -x.
			static float BusHeading(void)
			{
				const Vector3D& x = BusNode()->GetWorldTransform()[0];
				return (std::atan2(-x.y, -x.x));
			}

			// Steers the bus by the arrow keys through the points in turn, at about the given speed.
			static bool DriveThrough(DrivingKeys& keys, const std::vector<Point3D>& points, float speed)
			{
				size_t next = 0;
				for (int step = 0; (step < 4000) && (next < points.size()); step++)
				{
					Point3D here = BusNode()->GetWorldPosition();
					if (Across(here, points[next]) < 3.5F)
					{
						next++;
						continue;
					}

					float angle = TurnAngle(BusHeading(), here, points[next]);
					keys.Steer(angle);
					keys.Speed(std::fabs(Bus()->GetSpeed()), (std::fabs(angle) > 0.4F) ? speed * 0.6F : speed);
					Frame();
				}

				return (next == points.size());
			}

			// The pixels of the yellow marker that shows the player the way, above the cockpit display's tallest
			// parts (the drive lever and the speed dial reach 230 pixels up from the picture's bottom).
			size_t YellowMarkerPixels(const std::vector<uint32>& picture) const
			{
				size_t count = 0;
				for (int32 y = 0; y < grabHeight - 235; y++)
				{
					for (int32 x = 0; x < grabWidth; x++)
					{
						uint32 c = picture[size_t(y) * size_t(grabWidth) + size_t(x)];
						int r = int(c & 0xFF);
						int g = int((c >> 8) & 0xFF);
						int b = int((c >> 16) & 0xFF);
						// Yellow, also where rain on the windscreen pales it.
						count += ((r >= 180) && (g >= 160) && (b <= 110) && (std::min(r, g) - b >= 90)) ? 1 : 0;
					}
				}

				return (count);
			}

			// The marker's pixels in the next drawn picture, which is kept as a screenshot.
			size_t YellowMarkerSeen(const char *shot)
			{
				std::vector<uint32> picture = Grab();
				WriteScreenshot(picture, shot);
				return (YellowMarkerPixels(picture));
			}

			// A free tour runs with the player's figure and bus in its world.
			static bool TourRunning(void)
			{
				return ((TheWorldMgr->GetWorld()) && (BusNode()) && (FigureNode()));
			}

			// Where a person stands to get in: half a metre out from the middle of the door beside the driver's
			// seat, as the screen shows it (the bus's front doorway, where its leaves stand when shut; the
			// service car's driver's door).
			static Point3D DriverDoor(void)
			{
				const Node *left = FindBusMarker("frontLeftClosed");
				const Node *right = FindBusMarker("frontRightClosed");
				const Node *door = FindBusMarker("driverDoor");
				const Node *seat = FindBusMarker("driver");
				if ((!seat) || ((!door) && ((!left) || (!right))))
				{
					return (BusNode()->GetWorldPosition());
				}

				Point3D p = (door) ? door->GetWorldPosition() : left->GetWorldPosition() + (right->GetWorldPosition() - left->GetWorldPosition()) * 0.5F;
				Vector3D out = p - seat->GetWorldPosition();
				out.z = 0.0F;
				return (p + Normalize(out) * 0.5F);
			}

			// What a figure standing where the driver gets out of the vehicle would stand in: null where a person
			// can stand there (clear of the hull, on the ground beside it).
			static const Node *SolidAtDriverEntry(void)
			{
				const Node *entry = FindBusMarker("driverEntry");
				if (!entry)
				{
					return (BusNode());
				}

				Body body;
				body.feet = entry->GetWorldPosition();
				return (FindSolidAround(TheWorldMgr->GetWorld()->GetRootNode(), body, kCollisionCharacter));
			}

			// The figure walked up to the driver's door until it stands just outside it, and F pressed once.
			static void GetIn(void)
			{
				ASSERT_TRUE(WalkTo(DriverDoor(), 0.6F)) << Where();
				Key(SDLK_f);
				ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeCockpit); }, 2.0F)) << Where();
			}

			// The motor started with M, the lever put in D with Page Down, and the parking brake let go with B once
			// the motor has filled the air reservoir.
			static void ReadyToDrive(void)
			{
				Key(SDLK_m);
				ASSERT_TRUE(RunUntil([] { return ((Bus()->GetVehicleFlags() & VehicleController::kVehicleMotorRunning) != 0); }, 5.0F));
				Key(SDLK_PAGEDOWN);
				ASSERT_TRUE(RunUntil([] { return (Bus()->GetDriveDirection() == 1); }, 1.0F));
				for (int a = 0; (a < 40) && (Bus()->GetHandBrakeEngaged()); a++)
				{
					Key(SDLK_b);
					Wait(0.5F);
				}

				ASSERT_FALSE(Bus()->GetHandBrakeEngaged());
			}

			// From now on frames are drawn only while a screen fade runs (which only drawn frames move on) or while
			// the test looks (drawingWanted): the rest run several times faster.
			static void DrawOnlyWhenNeeded(void)
			{
				drawingWanted = false;
				AddFrameObserver([](uint64)
				{
					const GameWorld *world = GameWorld::Get();
					bool fading = ((world) && (world->GetScreenFade()->GetFadeState() != ScreenFade::kFadeNone));
					SetDrawing((drawingWanted) || (fading));
				});
			}

			static PassengerBusStop *FindStop(const char *name)
			{
				for (BusStop *stop = TheGameApplication->GetBusStopList()->First(); stop; stop = stop->Next())
				{
					if (Text::CompareText(stop->GetLocator()->GetNodeName(), name))
					{
						return (static_cast<PassengerBusStop *>(stop));
					}
				}

				return (nullptr);
			}

			// The first of a new free tour's starts (the command line's, then restarts) whose stop has a waiting
			// passenger (one the condition accepts, when given): they are drawn at random when the tour starts.
			PassengerBusStop *StartWithPassengersAt(const char *name, bool (*wanted)(const PassengerController *) = nullptr)
			{
				for (int attempt = 0; attempt < 60; attempt++)
				{
					if (attempt != 0)
					{
						RestartProgram(commandLine.c_str());
					}

					if (!RunUntil([] { return (TourRunning()); }, 10.0F))
					{
						return (nullptr);
					}

					PassengerBusStop *stop = FindStop(name);
					for (const PassengerEntry *entry = (stop) ? stop->GetWaitingList()->First() : nullptr; entry; entry = entry->Next())
					{
						if ((entry->GetPassenger()) && ((!wanted) || ((*wanted)(entry->GetPassenger()))))
						{
							return (stop);
						}
					}
				}

				return (nullptr);
			}

			// The door open at the stop, the passengers board one by one and take their seats; the cash payers'
			// money is taken with C.
			static bool BoardPassengers(const PassengerBusStop *stop)
			{
				int32 expected = LocalPlayer()->GetPassengersAboard() + stop->GetWaitingCount();
				const PaymentIndicator *payment = LocalPlayer()->GetPaymentIndicator();
				return (RunUntil([stop, payment, expected]
				{
					if (payment->GetPaymentKind() == PaymentIndicator::kPaymentCash)
					{
						Key(SDLK_c);
					}

					// One who walks to a seat is counted aboard already, and leaves the stop once seated.
					return ((LocalPlayer()->GetPassengersAboard() == expected) && (stop->GetWaitingCount() == 0));
				}, 40.0F * float(stop->GetWaitingCount())));
			}

			static PassengerController *PassengerInPhase(const PassengerBusStop *stop, uint32 phase)
			{
				for (const PassengerEntry *entry = stop->GetWaitingList()->First(); entry; entry = entry->Next())
				{
					PassengerController *passenger = entry->GetPassenger();
					if ((passenger) && (passenger->GetPassengerPhase() == phase))
					{
						return (passenger);
					}
				}

				return (nullptr);
			}

			static Node *FindBusMarker(const char *name)
			{
				return (Node::FindSubnodeByName(BusNode(), name));
			}

			// The bus braked to a standstill with the parking brake set, standing at the stop.
			static void HoldAtStop(DrivingKeys& keys, const PassengerBusStop *stop)
			{
				keys.Release();
				DrivingKeys::Set(SDLK_DOWN, keys.brake, true);
				ASSERT_TRUE(RunUntil([] { return (Bus()->GetSpeed() == 0.0F); }, 10.0F));
				Key(SDLK_b);
				DrivingKeys::Set(SDLK_DOWN, keys.brake, false);
				Wait(0.5F);
				ASSERT_EQ(Bus()->GetSpeed(), 0.0F) << Where();
				ASSERT_EQ(LocalPlayer()->GetCurrentStop(), stop) << "the bus stands at " << stop->GetLocator()->GetNodeName() << " " << Where();
			}

			// From the depot to the route's first stop, "BS_1", whose door side is the bus's right: out through the
			// hall's gate, across the yard and the field south of the streets, and around into the street past the
			// stop. The bus stops with its door at the stop, the parking brake set, knelt (Q) and its front door
			// open (1). Starts in the driver's seat with the bus ready to drive.
			static void DriveToFirstStop(PassengerBusStop *stop)
			{
				Key(SDLK_2);
				ASSERT_TRUE(RunUntil([] { return (!LocalPlayer()->GetBusDisplayState().frontDoorOpen); }, 2.0F)) << "the door shut";

				DrivingKeys keys;
				std::vector<Point3D> route = {{-75.0F, 18.0F, 0.0F}, {-50.0F, 18.0F, 0.0F}, {-25.0F, -20.0F, 0.0F}, {50.0F, -20.0F, 0.0F}};
				ASSERT_TRUE(DriveThrough(keys, route, 8.0F)) << Where();
				std::vector<Point3D> turn = {{60.0F, -20.0F, 0.0F}, {68.5F, -16.5F, 0.0F}, {72.0F, -8.0F, 0.0F}, {68.5F, 0.5F, 0.0F}, {60.0F, 3.5F, 0.0F}};
				ASSERT_TRUE(DriveThrough(keys, turn, 4.0F)) << Where();

				Node *door = FindBusMarker("bus_entry");
				ASSERT_NE(door, nullptr);
				const Point3D waiting = stop->GetLocator()->GetWorldPosition();
				for (int step = 0; (step < 1000) && (door->GetWorldPosition().x > waiting.x + 1.0F); step++)
				{
					Point3D here = BusNode()->GetWorldPosition();
					keys.Steer(TurnAngle(BusHeading(), here, Point3D(here.x - 20.0F, 3.5F, 0.0F)));
					keys.Speed(std::fabs(Bus()->GetSpeed()), (door->GetWorldPosition().x > waiting.x + 12.0F) ? 5.0F : 2.0F);
					Frame();
				}

				ASSERT_NO_FATAL_FAILURE(HoldAtStop(keys, stop));

				Key(SDLK_q);
				ASSERT_TRUE(RunUntil([] { return (Bus()->GetKneelAngle() < 0.0F); }, 3.0F)) << "the bus kneels";
				Key(SDLK_1);
				ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetBusDisplayState().frontDoorOpen); }, 2.0F));
			}

			// Each waiting passenger of the stop: phase, motion state, the way still to walk and where it stands;
			// and the bus's entry marker.
			static std::string Queue(const PassengerBusStop *stop)
			{
				std::string text;
				char line[192];
				for (const PassengerEntry *entry = stop->GetWaitingList()->First(); entry; entry = entry->Next())
				{
					const PassengerController *passenger = entry->GetPassenger();
					const Node *node = (passenger) ? passenger->GetTargetNode() : nullptr;
					if (node)
					{
						Point3D p = node->GetWorldPosition();
						std::snprintf(line, sizeof(line), "passenger phase %u motion %u to go %.2f at (%.2f %.2f %.2f)\n", passenger->GetPassengerPhase(), passenger->GetMotionState(), passenger->GetRemainingDistance(), p.x, p.y, p.z);
						text += line;
					}
				}

				const Node *marker = FindBusMarker("bus_entry");
				if (marker)
				{
					Point3D p = marker->GetWorldPosition();
					std::snprintf(line, sizeof(line), "bus_entry at (%.2f %.2f %.2f)\n", p.x, p.y, p.z);
					text += line;
				}

				return (text);
			}

			static std::string Where(void)
			{
				char text[256] = "";
				Node *bus = BusNode();
				Node *figure = FigureNode();
				if ((bus) && (figure))
				{
					Point3D b = bus->GetWorldPosition();
					Vector3D x = bus->GetWorldTransform()[0];
					Point3D f = figure->GetWorldPosition();
					const World *world = TheWorldMgr->GetWorld();
					Point3D c = ((world) && (world->GetCamera())) ? world->GetCamera()->GetWorldPosition() : Point3D(0.0F, 0.0F, 0.0F);
					std::snprintf(text, sizeof(text), "bus (%.1f %.1f %.1f) x axis (%.2f %.2f) figure (%.1f %.1f %.1f) mode %d camera (%.1f %.1f %.1f)", b.x, b.y, b.z, x.x, x.y, f.x, f.y, f.z, LocalPlayer()->GetCameraMode(), c.x, c.y, c.z);
				}

				return (text);
			}
	};
}
