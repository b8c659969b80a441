#pragma once

#include "PlayFixture.h"

#include "application/GameApplication.h"
#include "application/GamePlayer.h"
#include "vehicles/BusStops.h"
#include "vehicles/Passenger.h"
#include "vehicles/PlayerCharacter.h"
#include "vehicles/VehicleController.h"

#include "world/Marker.h"
#include "world/Node.h"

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

			// The figure turned by the mouse toward the target, and walked there with W.
			static bool WalkTo(const Point3D& target, float within)
			{
				bool walking = false;
				for (int step = 0; step < 2000; step++)
				{
					// A cut scene can take the figure away on the way.
					if (!FigureNode())
					{
						break;
					}

					Point3D here = FigureNode()->GetWorldPosition();
					float distance = Across(here, target);
					if (distance < within)
					{
						break;
					}

					float angle = TurnAngle(Figure()->GetAzimuth(), here, target);
					if (std::fabs(angle) > 0.1F)
					{
						if (walking)
						{
							KeyEvent(SDLK_w, false);
							walking = false;
						}

						// Each pixel to the right turns the figure clockwise.
						int dx = (int) (-angle / 0.005F);
						dx = (dx > 40) ? 40 : ((dx < -40) ? -40 : dx);
						Look((dx != 0) ? dx : ((angle > 0.0F) ? -1 : 1), 0);
						continue;
					}

					if (!walking)
					{
						KeyEvent(SDLK_w, true);
						walking = true;
					}

					Frame();
				}

				if (walking)
				{
					KeyEvent(SDLK_w, false);
				}

				Wait(0.5F);
				return ((FigureNode()) && (Across(FigureNode()->GetWorldPosition(), target) < within + 0.3F));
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
					std::snprintf(text, sizeof(text), "bus (%.1f %.1f %.1f) x axis (%.2f %.2f) figure (%.1f %.1f %.1f) mode %d", b.x, b.y, b.z, x.x, x.y, f.x, f.y, f.z, LocalPlayer()->GetCameraMode());
				}

				return (text);
			}
	};
}
