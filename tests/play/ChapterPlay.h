#pragma once

#include "GamePlay.h"

#include "application/GameApplication.h"
#include "application/GamePlayer.h"
#include "application/GameWorld.h"
#include "story/MainMenu.h"
#include "story/StoryChapters.h"
#include "vehicles/PhoneRadio.h"
#include "vehicles/VehicleController.h"

#include "world/World.h"
#include "world/WorldMgr.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace KzTest
{
	using namespace Kz;

	// The lines the phone (and, when asked, the radio) played, by their keys "scene/speaker", in the order they
	// began; and for each, the game time it lasted and the game time its subtitle was on the screen meanwhile.
	class CallLines
	{
		public:

			struct Line
			{
				std::string		key;
				std::string		voice;
				std::string		subtitle;
				bool			player = false;
				Kz::uint64		start = 0;
				Kz::uint64		lasted = 0;
				Kz::uint64		shown = 0;
			};

		private:

			struct Device
			{
				const ConversationLine		*line = nullptr;
				size_t						index = 0;
			};

			int				observerId = 0;
			Device			phone;
			Device			radio;
			Kz::uint64		lastTime = 0;

			static std::string KeyOf(const char *voice)
			{
				std::string text = (voice) ? voice : "";
				return ((text.size() >= 8) ? text.substr(text.size() - 8, 4) + "/" + text.substr(text.size() - 4, 4) : text);
			}

			// The subtitle line's text while it is on the screen, else nothing.
			static std::string ShownSubtitle(void)
			{
				const TextElement *element = (TheGameApplication) ? TheGameApplication->GetSubtitleElement() : nullptr;
				if ((!element) || (!element->GetText()))
				{
					return ("");
				}

				for (const Element *e = element; e; e = e->GetSuperNode())
				{
					if (e->GetElementState() & kElementHidden)
					{
						return ("");
					}
				}

				return (element->GetText());
			}

			void Watch(const Conversation *device, Device *watched, Kz::uint64 time, const std::string& subtitle)
			{
				const ConversationLine *line = (device) ? device->GetLineList()->First() : nullptr;
				bool playing = ((line) && (line->lineState == ConversationLine::kLinePlaying));
				if ((watched->line) && (line != watched->line || !playing))
				{
					lines[watched->index].lasted = time - lines[watched->index].start;
					watched->line = nullptr;
				}

				if ((playing) && (line != watched->line))
				{
					keys.push_back(KeyOf(line->voiceName));
					watched->index = lines.size();
					watched->line = line;
					lines.push_back({keys.back(), static_cast<const char *>(line->voiceName), static_cast<const char *>(line->subtitle), line->playerSpeaks, time, 0, 0});
				}

				if ((watched->line) && (!subtitle.empty()) && (subtitle == lines[watched->index].subtitle))
				{
					lines[watched->index].shown += time - lastTime;
				}
			}

		public:

			std::vector<std::string>	keys;
			std::vector<Line>			lines;

			explicit CallLines(bool withRadio = true)
			{
				observerId = PlayFixture::AddFrameObserver([this, withRadio](Kz::uint64 time)
				{
					const GamePlayer *player = GamePlayer::GetLocal();
					std::string subtitle = ShownSubtitle();
					Watch((player) ? player->GetMobilePhone() : nullptr, &phone, time, subtitle);
					if (withRadio)
					{
						Watch((player) ? player->GetTransceiver() : nullptr, &radio, time, subtitle);
					}

					lastTime = time;
				});
			}

			~CallLines()
			{
				PlayFixture::RemoveFrameObserver(observerId);
			}

			CallLines(const CallLines&) = delete;
			CallLines& operator =(const CallLines&) = delete;

			// Every line's subtitle was on the screen for most of the time the line was heard: empty, or the
			// lines whose subtitle a player could not read.
			std::string Unseen(void) const
			{
				std::string text;
				for (const Line& line : lines)
				{
					if ((line.shown * 4 < line.lasted * 3) || (line.lasted == 0))
					{
						text += line.key + " \"" + line.subtitle + "\" shown " + std::to_string(line.shown) + " ms of " + std::to_string(line.lasted) + " ms\n";
					}
				}

				return (text);
			}
	};

	// What the story chapters' play-throughs do alike: wait out spoken lines, answer calls, get into the vehicle and
	// drive it along points.
	class ChapterPlay : public GamePlayFixture
	{
		protected:

			// When the test began, for the wall-clock times it reports.
			std::chrono::steady_clock::time_point	started = std::chrono::steady_clock::now();

			double Seconds(void) const
			{
				return (std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
			}

			static bool MenuWorldShown(void)
			{
				const World *world = TheWorldMgr->GetWorld();
				return (((!TheGameApplication) || (!TheGameApplication->GetStoryChapter())) && (TheMainMenuWindow) && (MenuWorldInterface::MenuWorldShown()) && (world) && (Text::CompareText(world->GetWorldName(), "world/menu")));
			}

			// The lines of the chapter the function finds, each cut short by E as soon as it is heard; true when the
			// queue ran empty. Each test finds its chapter its own way.
			static bool SkipLinesOf(const std::function<const Chapter *(void)>& running, float seconds)
			{
				return (RunUntil([&running]
				{
					const Chapter *chapter = running();
					const DialogueLine *line = (chapter) ? chapter->GetDialogueQueue()->First() : nullptr;
					if (!line)
					{
						return (true);
					}

					if (line->lineState == kLineSpeaking)
					{
						Key(SDLK_e);
					}

					return (false);
				}, seconds));
			}

			static bool Rings(const Conversation *device, float seconds)
			{
				return (RunUntil([device] { return (device->GetDeviceState() == Conversation::kStateRinging); }, seconds));
			}

			static bool CallOver(const Conversation *device, float seconds = 120.0F)
			{
				return (RunUntil([device] { return (device->GetDeviceState() == Conversation::kStateIdle); }, seconds));
			}

			// The view turned and tilted by whole mouse steps until the point at the height above the target lies in
			// the screen's centre.
			static bool Face(const Point3D& target, float height)
			{
				return (AimAt(target + Vector3D(0.0F, 0.0F, height)));
			}

			// Into the driver's seat, walking around the front to the driver's side when the figure stands on the
			// other, up to the door and F pressed once.
			static bool EnterVehicle(void)
			{
				Point3D centre = BusNode()->GetWorldPosition();
				Point3D door = DriverDoor();
				Vector3D ahead = -BusNode()->GetWorldTransform()[0];
				Vector3D side = door - centre;
				Point3D here = FigureNode()->GetWorldPosition();
				if (Dot(here - centre, side) < 0.0F)
				{
					Point3D front = centre + ahead * 6.0F;
					WalkTo(front + (here - centre) * 0.5F, 0.8F);
					WalkTo(front + side * 1.5F, 0.8F);
				}

				if (!WalkTo(door, 0.6F))
				{
					return (false);
				}

				Key(SDLK_f);
				return (RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeCockpit); }, 2.0F));
			}

			// Motor on, the doors shut when the vehicle has doors, the lever in D and the hand brake off, once the
			// motor has filled the air reservoir.
			static bool ReadyToDrive(bool shutDoors = true)
			{
				if (!(Bus()->GetVehicleFlags() & VehicleController::kVehicleMotorRunning))
				{
					Key(SDLK_m);
					Wait(1.0F);
				}

				if (shutDoors)
				{
					Key(SDLK_2);
				}

				Key(SDLK_PAGEDOWN);
				for (int a = 0; (a < 40) && (Bus()->GetHandBrakeEngaged()); a++)
				{
					Key(SDLK_b);
					Wait(0.5F);
				}

				return (!Bus()->GetHandBrakeEngaged());
			}

			// Steers through the points in turn at about the speed; a point counts as reached once within the
			// distance or once passed, so that a slow frame never leaves the vehicle circling a point it just missed.
			static bool DriveAlong(DrivingKeys& keys, const std::vector<Point3D>& points, float speed, float seconds = 240.0F, float reached = 5.0F)
			{
				size_t next = 0;
				Point3D from = BusNode()->GetWorldPosition();
				RunUntil([&]
				{
					// The chapter may end on the way.
					Node *bus = BusNode();
					if (!bus)
					{
						return (true);
					}

					Point3D here = bus->GetWorldPosition();
					while (next < points.size())
					{
						Vector3D along = points[next] - from;
						Vector3D left = points[next] - here;
						if ((Across(here, points[next]) > reached) && (along.x * left.x + along.y * left.y > 0.0F))
						{
							break;
						}

						from = points[next++];
					}

					if (next == points.size())
					{
						return (true);
					}

					float angle = TurnAngle(BusHeading(), here, points[next]);
					keys.Steer(angle);
					keys.Speed(std::fabs(Bus()->GetSpeed()), (std::fabs(angle) > 0.3F) ? speed * 0.5F : speed);
					return (false);
				}, seconds);

				return (next == points.size());
			}

			// Brakes to a standstill and sets the hand brake.
			static bool StopVehicle(DrivingKeys& keys)
			{
				keys.Release();
				DrivingKeys::Set(SDLK_DOWN, keys.brake, true);
				bool stopped = RunUntil([] { return ((!Bus()) || (Bus()->GetSpeed() == 0.0F)); }, 15.0F);
				Key(SDLK_b);
				DrivingKeys::Set(SDLK_DOWN, keys.brake, false);
				Wait(0.5F);
				return (stopped);
			}
	};
}
