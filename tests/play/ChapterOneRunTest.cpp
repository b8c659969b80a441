#include "ChapterPlay.h"
#include "StoryRecorder.h"

#include "application/GamePlayer.h"
#include "application/GameWorld.h"
#include "story/CockpitDisplay.h"
#include "story/MainMenu.h"
#include "story/StoryChapters.h"
#include "vehicles/DrivenVehicle.h"
#include "vehicles/Human.h"
#include "vehicles/PhoneRadio.h"
#include "vehicles/VehicleController.h"

#include "devices/SoundMgr.h"
#include "interface/Widgets.h"

#include "world/World.h"
#include "world/WorldMgr.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::ChapterPlay;
using KzTest::StoryRecorder;

namespace
{
	// Chapter 1 played by a player's hands: the chapter has no menu entry, so the command line starts it; from
	// there on only keys, the mouse and frames move it. The story is read, never pushed on.
	class ChapterOneRunTest : public ChapterPlay
	{
		protected:

			StoryRecorder		story;
			KzTest::CallLines	calls;

			ChapterOneRunTest()
			{
				commandLine = "$startChapter = 1; load world/m42World";
			}

			~ChapterOneRunTest() override
			{
				std::printf("[ played ] %.0f s of game time in %.0f s\n", double(fakeTime) / 1000.0, Seconds());
			}

			static Chapter1 *Running(void)
			{
				return (dynamic_cast<Chapter1 *>(StoryChapters::GetRunningChapter()));
			}

			// The chapter started, drawn only when a test asks, and Jakob's opening call answered with P and heard out.
			void AnswerTheOpeningCall(void)
			{
				ASSERT_TRUE(RunUntil([] { return ((TourRunning()) && (Running())); }, 20.0F)) << log.Errors();
				DrawOnlyWhenNeeded();
				frameTime = 40;
				ASSERT_TRUE(Answer(LocalPlayer()->GetMobilePhone(), SDLK_p, 15.0F)) << State();
				ASSERT_TRUE(CallOver(LocalPlayer()->GetMobilePhone()));
			}

			// The sound output plays by the frames, so a line's game time is what the mixer played of it, to within
			// the mixer's block and a frame (milliseconds): a line cut shorter than that is caught.
			static uint64 HeardWithin(void)
			{
				return (uint64(kSoundBlockFrames) * 1000U / uint64(kSoundOutputRate) + 1U + uint64(frameTime));
			}

			// The sound's length in milliseconds, 0 when it does not load.
			static int32 SoundLength(const char *name)
			{
				Sound *sound = new Sound;
				int32 length = (sound->Load(name) == kEngineOkay) ? sound->GetDuration() : 0;
				sound->Release();
				return (length);
			}

			static int32 State(void)
			{
				const Chapter *chapter = Running();
				return ((chapter) ? chapter->GetStoryState() : -1);
			}

			static bool SkipLines(float seconds = 60.0F)
			{
				return (SkipLinesOf(Running, seconds));
			}

			// Around the car's nearer end when it stands between the figure and the target.
			static void AroundTheCar(const Point3D& target)
			{
				Point3D centre = BusNode()->GetWorldPosition();
				Vector3D ahead = -BusNode()->GetWorldTransform()[0];
				Vector3D side = BusNode()->GetWorldTransform()[1];
				Point3D here = FigureNode()->GetWorldPosition();
				float from = Dot(here - centre, side);
				float to = Dot(target - centre, side);
				if (from * to < 0.0F)
				{
					Point3D end = centre + ahead * ((Dot(target - centre, ahead) >= 0.0F) ? 4.5F : -4.5F);
					WalkTo(end + side * ((from > 0.0F) ? 2.5F : -2.5F), 0.8F);
					WalkTo(end + side * ((to > 0.0F) ? 2.5F : -2.5F), 0.8F);
				}
			}

			// The walking view the player sees the world in.
			static const char *ViewName(void)
			{
				GameWorld *world = GameWorld::Get();
				return (((world) && (world->GetCurrentCamera() == world->GetThirdPersonCamera())) ? "over the shoulder" : "first person");
			}

			// A point beside the car's driver's door as drawn: along the car from the door's middle (toward its rear
			// positive), and out from the door's face, at the figure's height.
			static Point3D BesideTheDoor(float along, float out)
			{
				const Node *door = FindBusMarker("driverDoor");
				const Transform4D& car = BusNode()->GetWorldTransform();
				Vector3D outward = door->GetWorldPosition() - FindBusMarker("driver")->GetWorldPosition();
				outward.z = 0.0F;
				Point3D p = door->GetWorldPosition() + car[0] * along + Normalize(outward) * out;
				p.z = FigureNode()->GetWorldPosition().z;
				return (p);
			}

			// Up to Lena, whose name shows as the player looks at her, and E to talk.
			static bool TalkToLena(void)
			{
				const StoryActor *lena = Running()->GetActorL();
				if (lena)
				{
					AroundTheCar(lena->GetPosition());
				}

				if ((!lena) || (!WalkTo(lena->GetPosition(), 1.8F)))
				{
					return (false);
				}

				// The name is shown for what the drawn view looks at.
				drawingWanted = true;
				bool named = RunUntil([] { return (FindText("Lena") != nullptr); }, 2.0F);
				drawingWanted = false;
				if (!named)
				{
					return (false);
				}

				Key(SDLK_e);
				return (!Running()->GetDialogueQueue()->Empty());
			}

			// The service car has no doors to shut.
			static bool ReadyToDrive(void)
			{
				return (ChapterPlay::ReadyToDrive(false));
			}

			// The call shows on the HUD (and, not silent, is heard); the key answers it.
			static bool Answer(Conversation *device, SDL_Keycode key, float seconds)
			{
				if (!Rings(device, seconds))
				{
					return (false);
				}

				Key(key);
				return (device->GetDeviceState() == Conversation::kStateTalking);
			}

			// Whether the node of the chapter's places is enabled.
			static bool Shown(const char *name)
			{
				const ChapterNode *entry = Running()->FindNode(name);
				const Node *node = (entry) ? entry->GetNode() : nullptr;
				return ((node) && (!(node->GetNodeFlags() & Node::kNodeDisabled)));
			}

			// The marker's line under the tip that F4 shows, split into its metres and side; the tip put away again.
			struct MarkerLine
			{
				std::string		tip;
				int				metres = -1;
				std::string		side;
			};

			static MarkerLine AskTheTip(void)
			{
				MarkerLine line;
				Key(SDLK_F4);
				// What the subtitle line holds, as far as it is on the screen.
				const char *shown = TheGameApplication->GetSubtitleElement()->GetText();
				line.tip = ((shown) && (FindText(shown))) ? shown : "";
				Key(SDLK_F4);

				std::smatch found;
				static const std::regex marker("\nYellow marker: ([0-9]+) m (ahead|behind|to the left|to the right)$");
				if (std::regex_search(line.tip, found, marker))
				{
					line.metres = std::stoi(found[1]);
					line.side = found[2];
				}

				return (line);
			}

			// The game time at which the recorder first saw the state.
			uint64 TimeOf(int32 state) const
			{
				for (size_t a = 0; a < story.states.size(); a++)
				{
					if (story.states[a] == state)
					{
						return (story.stateTimes[a]);
					}
				}

				return (0);
			}
	};
}

// Chapter 1: the phone sends the player to Lena in the hall; the service car drives out to the broken-down bus in
// the city's east, where the silent radio call is answered by Z; back at the depot Lena talks again, the car is
// driven to the spare bus's place, where the player comments and the radio talks, and 30 s later the depot's call
// sends it to its parking place beside, where the screen fades and the menu comes back.
TEST_F(ChapterOneRunTest, FromThePhoneCallToTheDepotsParkingPlace)
{
	ASSERT_TRUE(RunUntil([] { return ((TourRunning()) && (Running())); }, 20.0F)) << log.Errors();
	DrawOnlyWhenNeeded();
	frameTime = 40;
	MobilePhone *phone = LocalPlayer()->GetMobilePhone();
	Transceiver *radio = LocalPlayer()->GetTransceiver();

	// The phone rings after the first pause; P answers and the call plays out.
	ASSERT_TRUE(Answer(phone, SDLK_p, 15.0F)) << State();
	ASSERT_TRUE(CallOver(phone));
	ASSERT_TRUE(RunUntil([] { return (State() == 1020); }, 2.0F)) << State();

	// The car stays locked until Lena has spoken.
	EXPECT_FALSE(EnterVehicle()) << "the car is locked";
	ASSERT_TRUE(TalkToLena()) << Where() << "\n" << InterfaceTexts();
	ASSERT_TRUE(SkipLines());
	ASSERT_TRUE(RunUntil([] { return (State() == 1030); }, 2.0F)) << State();

	// Once she has spoken, talking to her again says nothing.
	Key(SDLK_e);
	Frame(3);
	EXPECT_TRUE(Running()->GetDialogueQueue()->Empty());
	std::printf("%.0f s: to the car, state %d\n", Seconds(), State());

	const Node *solid = SolidAtDriverEntry();
	EXPECT_EQ(solid, nullptr) << "where the driver gets out stands " << solid->GetNodeName();
	ASSERT_TRUE(EnterVehicle()) << Where();
	ASSERT_TRUE(RunUntil([] { return (State() == 1040); }, 2.0F)) << State();
	ASSERT_TRUE(ReadyToDrive());

	// East along the field south of the streets and north into the last street, to the broken-down bus.
	DrivingKeys keys;
	ASSERT_TRUE(DriveAlong(keys, {{-75.0F, 10.0F, 0.0F}, {-50.0F, 10.0F, 0.0F}, {-25.0F, -20.0F, 0.0F}, {410.0F, -25.0F, 0.0F}}, 10.0F)) << Where();
	ASSERT_TRUE(DriveAlong(keys, {{428.0F, -23.0F, 0.0F}, {437.0F, -15.0F, 0.0F}, {441.0F, -4.0F, 0.0F}}, 4.0F)) << Where();
	// Round the corner the broken-down bus's place stands marked ahead.
	EXPECT_TRUE(Shown("busCCInfo"));
	EXPECT_GE(YellowMarkerSeen("chapter1-way-broken-bus"), 40U) << "the marker ahead from " << Where();
	ASSERT_TRUE(DriveAlong(keys, {{441.0F, 22.0F, 0.0F}}, 4.0F)) << Where();
	ASSERT_TRUE(StopVehicle(keys));

	// Out of the car to look at the bus: the radio's call shows on the screen. The radio is the car's: Z on foot
	// says where to answer it, and back in the seat Z answers it; the player's two lines are heard and read.
	Key(SDLK_f);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeWalking); }, 3.0F)) << Where();
	ASSERT_TRUE(Rings(radio, 10.0F)) << State() << " " << Where();
	Key(SDLK_z);
	EXPECT_EQ(radio->GetDeviceState(), Conversation::kStateRinging);
	EXPECT_NE(InterfaceTexts().find("The radio is in the vehicle"), std::string::npos) << InterfaceTexts();
	ASSERT_TRUE(EnterVehicle()) << Where();
	ASSERT_TRUE(Answer(radio, SDLK_z, 10.0F)) << State() << " " << Where();
	EXPECT_EQ(State(), 1060);
	std::printf("%.0f s: at the bus, state %d\n", Seconds(), State());
	ASSERT_TRUE(CallOver(radio));
	EXPECT_EQ(calls.keys.back(), "1060/P002");
	EXPECT_EQ(calls.Unseen(), "");

	// Around through the east and south fields to the hall while the radio talks, and out of the car to Lena.
	ASSERT_TRUE(ReadyToDrive());
	ASSERT_TRUE(DriveAlong(keys, {{444.0F, 36.0F, 0.0F}, {458.0F, 42.0F, 0.0F}, {470.0F, 30.0F, 0.0F}, {471.0F, -12.0F, 0.0F}, {460.0F, -25.0F, 0.0F}, {440.0F, -27.0F, 0.0F}}, 4.0F)) << Where();
	ASSERT_TRUE(DriveAlong(keys, {{-25.0F, -22.0F, 0.0F}}, 10.0F)) << Where();
	ASSERT_TRUE(DriveAlong(keys, {{-50.0F, 5.0F, 0.0F}, {-78.0F, 8.0F, 0.0F}}, 4.0F)) << Where();
	ASSERT_TRUE(StopVehicle(keys));
	ASSERT_TRUE(CallOver(radio));
	ASSERT_TRUE(SkipLines());
	ASSERT_TRUE(RunUntil([] { return (State() == 1070); }, 5.0F)) << State();
	Key(SDLK_f);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeWalking); }, 3.0F));
	ASSERT_TRUE(TalkToLena()) << Where() << "\n" << InterfaceTexts();
	EXPECT_EQ(State(), 1080);
	EXPECT_FALSE(Shown("bus")) << "the spare bus is taken";
	ASSERT_TRUE(SkipLines());
	ASSERT_TRUE(RunUntil([] { return (State() == 1090); }, 2.0F)) << State();
	std::printf("%.0f s: back to the car, state %d\n", Seconds(), State());

	// To the spare bus's place, where the player comments, Lena is gone and the radio talks.
	ASSERT_TRUE(EnterVehicle()) << Where();
	ASSERT_TRUE(ReadyToDrive());
	ASSERT_TRUE(DriveAlong(keys, {{-95.0F, 14.0F, 0.0F}, {-108.0F, 28.0F, 0.0F}}, 3.0F)) << Where();
	ASSERT_TRUE(StopVehicle(keys));
	ASSERT_TRUE(RunUntil([] { return (State() >= 1100); }, 3.0F)) << State() << " " << Where();
	ASSERT_TRUE(RunUntil([] { return (Running()->GetDialogueQueue()->Empty()); }, 60.0F)) << "the player's comments play out";
	EXPECT_EQ(Running()->GetActorL(), nullptr);
	ASSERT_TRUE(Answer(radio, SDLK_z, 10.0F)) << State();
	ASSERT_TRUE(CallOver(radio));
	ASSERT_TRUE(RunUntil([] { return (State() == 1130); }, 2.0F)) << State();

	// The depot's call comes after 30 s, heard and shown; Z answers it.
	const std::string depotCall = Running()->GetString(StringID('TALK', '1140', 'J001', 'SUBT'));
	const uint64 waitFrom = fakeTime;
	ASSERT_TRUE(Answer(radio, SDLK_z, 40.0F)) << State();
	EXPECT_GE(fakeTime - waitFrom, 29000U);
	ASSERT_TRUE(CallOver(radio));
	ASSERT_TRUE(RunUntil([] { return (State() == 1150); }, 2.0F)) << State();
	EXPECT_TRUE(Shown("depotParkInfo")) << "the parking place is marked";
	std::printf("%.0f s: to the parking place, state %d, %s\n", Seconds(), State(), Where().c_str());

	// Into the parking place beside, where the car stops; the screen fades and the menu comes back.
	ASSERT_TRUE(ReadyToDrive());
	ASSERT_TRUE(DriveAlong(keys, {{-100.0F, 14.0F, 0.0F}, {-114.0F, 10.0F, 0.0F}}, 3.0F)) << Where();
	ASSERT_TRUE(StopVehicle(keys));
	ASSERT_TRUE(RunUntil([] { return (InterfaceTexts().find("Parked. Chapter 1 is complete.") != std::string::npos); }, 5.0F)) << InterfaceTexts();
	ASSERT_TRUE(RunUntil([] { return (MenuWorldShown()); }, 30.0F)) << State() << " " << Where();

	EXPECT_TRUE(story.PassedInOrder({1000, 1010, 1020, 1030, 1040, 1050, 1060, 1070, 1080, 1090, 1100, 1105, 1120, 1130, 1140, 1150, 1160, 1170}));
	EXPECT_EQ(story.chapterEnds, 1);
	EXPECT_GE(TimeOf(1010) - TimeOf(1000), 5000U) << "the phone rings after the first pause";
	EXPECT_TRUE(story.Showed(depotCall)) << depotCall;
	EXPECT_TRUE(story.SpokeInOrder({"1020/L001", "1020/P001", "1020/L002", "1020/P002", "1060/P003", "1080/L001", "1080/P001", "1080/L002", "1080/P002", "1080/L003", "1080/P003", "1080/L004", "1080/P004", "1080/L005", "1100/P001", "1100/P002"}));
	EXPECT_EQ(calls.keys, (std::vector<std::string>{"1010/J001", "1010/P001", "1010/J002", "1010/P002", "1010/J003", "1060/P001", "1060/P002",
		"1120/P001", "1120/J001", "1120/P002", "1120/J002", "1120/P003", "1120/J003", "1120/P004", "1120/J004",
		"1140/P001", "1140/J002", "1140/P002", "1140/J003", "1140/P003", "1140/J004", "1140/P004", "1140/J005"}));

	// The player's comments in the car, heard to their end.
	int comments = 0;
	for (const KzTest::RecordedLine& line : story.lines)
	{
		if ((line.key == "1100/P001") || (line.key == "1100/P002"))
		{
			comments++;
			ASSERT_GT(line.spokenUntil, line.spokenFrom) << line.key << " was not spoken to an end";
			int32 length = SoundLength(line.voice.c_str());
			EXPECT_GT(length, 0) << line.voice;
			EXPECT_GE(line.spokenUntil - line.spokenFrom + HeardWithin(), uint64(length)) << line.key << " lasted " << (line.spokenUntil - line.spokenFrom) << " ms of its " << length << " ms";
		}
	}

	EXPECT_EQ(comments, 2);

	// Every line of a call, the player's own as much as the caller's, is heard to its end and read.
	EXPECT_EQ(calls.Unseen(), "");
	for (const KzTest::CallLines::Line& line : calls.lines)
	{
		int32 length = SoundLength(line.voice.c_str());
		EXPECT_GT(length, 0) << line.voice;
		EXPECT_GE(line.lasted + HeardWithin(), uint64(length)) << line.key << ((line.player) ? " (the player's)" : "") << " lasted " << line.lasted << " ms of its " << length << " ms";
	}
	EXPECT_EQ(log.Errors(), "");
}

namespace
{
	// Chapter 1's opening as the program plays it for a person: the sound goes through SDL's audio device, whose
	// own thread takes the mixed halves at the device's pace, and the frames keep to the wall clock, never ahead
	// of it, as a real program's do.
	class ChapterOneOnTheSoundDeviceTest : public ChapterOneRunTest
	{
		protected:

			std::chrono::steady_clock::time_point		startedAt;
			uint64										startedFrom = 0;

			ChapterOneOnTheSoundDeviceTest()
			{
				soundOnDevice = true;
			}

			double WallSeconds(void) const
			{
				return (std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count());
			}

			void KeepToTheWallClock(void)
			{
				startedAt = std::chrono::steady_clock::now();
				startedFrom = fakeTime;
				AddFrameObserver([this](uint64 time)
				{
					double ahead = double(time - startedFrom) / 1000.0 - WallSeconds();
					if (ahead > 0.0)
					{
						Platform::SleepMilliseconds(uint32(ahead * 1000.0));
					}
				});
			}

			// Frames until the condition holds, for at most the wall-clock seconds (a loaded machine's frames are
			// slow, and the device's thread is late as well).
			bool RunUntilWall(const std::function<bool (void)>& condition, double seconds)
			{
				double end = WallSeconds() + seconds;
				while (!condition())
				{
					if (WallSeconds() > end)
					{
						return (false);
					}

					Frame();
				}

				return (true);
			}
	};
}

// The phone rings, P answers, and the call is heard through the device to its end: every line of it, in turn, for
// no less wall-clock time than its sound lasts; then the story goes on to Lena in the hall.
TEST_F(ChapterOneOnTheSoundDeviceTest, ThePhoneCallIsHeardThroughTheDeviceAndTheStoryGoesOn)
{
	ASSERT_TRUE(RunUntil([] { return ((TourRunning()) && (Running())); }, 20.0F)) << log.Errors();
	DrawOnlyWhenNeeded();
	frameTime = 40;
	KeepToTheWallClock();
	MobilePhone *phone = LocalPlayer()->GetMobilePhone();

	ASSERT_TRUE(RunUntilWall([phone] { return (phone->GetDeviceState() == Conversation::kStateRinging); }, 120.0)) << State();
	Key(SDLK_p);
	ASSERT_EQ(phone->GetDeviceState(), Conversation::kStateTalking);
	ASSERT_TRUE(RunUntilWall([this] { return (!calls.keys.empty()); }, 60.0)) << State();
	double callFrom = WallSeconds();
	ASSERT_TRUE(RunUntilWall([phone] { return (phone->GetDeviceState() == Conversation::kStateIdle); }, 300.0)) << State() << " lines " << calls.keys.size();
	double callLasted = WallSeconds() - callFrom;
	ASSERT_TRUE(RunUntilWall([] { return (State() == 1020); }, 60.0)) << State();

	EXPECT_EQ(calls.keys, (std::vector<std::string>{"1010/J001", "1010/P001", "1010/J002", "1010/P002", "1010/J003"}));
	int32 heard = 0;
	for (const KzTest::CallLines::Line& line : calls.lines)
	{
		int32 length = SoundLength(line.voice.c_str());
		EXPECT_GT(length, 0) << line.voice;
		heard += length;
	}

	std::printf("[ call ] %.1f s of wall-clock time for %d ms of sound\n", callLasted, heard);
	// The device plays no faster than real time, so a call cut short, or not played through the device, ends
	// sooner than its sounds last.
	EXPECT_GE(callLasted * 1000.0 + 100.0, double(heard)) << "the call lasted " << callLasted << " s of " << heard << " ms of sound";
	EXPECT_EQ(log.Errors(), "");
}

// Where a person stands to get into the service car: right at its driver's door, at either end of the door, a
// step out and along its side by the front wheel, in either walking view, F takes the figure to the seat; a few
// metres off, F says where to stand.
TEST_F(ChapterOneRunTest, IntoTheCarFromBesideItsDriversDoor)
{
	ASSERT_NO_FATAL_FAILURE(AnswerTheOpeningCall());

	// Lena's name shows close up, looking at her, in either walking view.
	const StoryActor *lena = Running()->GetActorL();
	ASSERT_NE(lena, nullptr);
	drawingWanted = true;
	bool shoulder = false;
	for (float distance : {1.0F, 0.6F, 1.0F, 0.6F})
	{
		WalkTo(lena->GetPosition(), distance);
		AimAt(lena->GetPosition() + Vector3D(0.0F, 0.0F, 1.7F));
		bool named = RunUntil([] { return (FindText("Lena") != nullptr); }, 1.0F);
		EXPECT_TRUE(named) << ((shoulder) ? "over the shoulder" : "first person") << " at " << Across(FigureNode()->GetWorldPosition(), lena->GetPosition()) << " m from her";
		if (distance < 1.0F)
		{
			Key(SDLK_v);
			shoulder = !shoulder;
		}
	}

	drawingWanted = false;
	ASSERT_TRUE(TalkToLena()) << Where() << "\n" << InterfaceTexts();
	ASSERT_TRUE(SkipLines());
	ASSERT_TRUE(RunUntil([] { return (State() == 1030); }, 2.0F)) << State();

	ASSERT_TRUE(EnterVehicle()) << Where();
	ASSERT_TRUE(ReadyToDrive());
	DrivingKeys keys;
	ASSERT_TRUE(DriveAlong(keys, {{-75.0F, 10.0F, 0.0F}, {-50.0F, 10.0F, 0.0F}, {-25.0F, -20.0F, 0.0F}, {410.0F, -25.0F, 0.0F}}, 10.0F)) << Where();
	ASSERT_TRUE(DriveAlong(keys, {{428.0F, -23.0F, 0.0F}, {437.0F, -15.0F, 0.0F}, {441.0F, -4.0F, 0.0F}, {441.0F, 22.0F, 0.0F}}, 4.0F)) << Where();
	ASSERT_TRUE(StopVehicle(keys));
	Key(SDLK_f);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeWalking); }, 3.0F)) << Where();

	ASSERT_NE(FindBusMarker("driverDoor"), nullptr);
	auto beside = &BesideTheDoor;

	// Standing by the door, the figure's capsule (0.2 round) touches it at 0.2 out.
	struct Spot
	{
		float	along;
		float	out;
	};

	const Spot spots[] = {{0.0F, 0.3F}, {-0.45F, 0.3F}, {0.45F, 0.3F}, {0.0F, 1.2F}, {-1.2F, 0.4F}, {0.9F, 0.6F}};
	for (const Spot& spot : spots)
	{
		AroundTheCar(beside(0.0F, 1.0F));
		ASSERT_TRUE(WalkTo(beside(spot.along, spot.out), 0.2F)) << spot.along << " " << spot.out << " " << Where();
		Point3D local = BusNode()->GetInverseWorldTransform() * FigureNode()->GetWorldPosition();
		Key(SDLK_f);
		bool in = RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeCockpit); }, 1.0F);
		EXPECT_TRUE(in) << "F at " << spot.along << " along, " << spot.out << " out, " << ((shoulder) ? "over the shoulder" : "first person") << ": the figure at " << local.x << " " << local.y << " " << local.z << " in the car's space";
		if (in)
		{
			Key(SDLK_f);
			ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeWalking); }, 2.0F));
		}

		// The other walking view for the next spot.
		Key(SDLK_v);
		shoulder = !shoulder;
	}

	// Farther out, F leaves the figure standing and says where to stand.
	ASSERT_TRUE(WalkTo(beside(0.0F, 2.6F), 0.3F)) << Where();
	Key(SDLK_f);
	EXPECT_FALSE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeCockpit); }, 1.0F));
	EXPECT_NE(FindText("Stand beside the driver's door"), nullptr) << InterfaceTexts();
	EXPECT_EQ(log.Errors(), "");
}

// At the depot, Lena's name shows from a couple of metres; then, the tip once read: at the drawn driver's door,
// at its ends and a step out, F takes the figure to the seat in either walking view; beside the car but off the
// door, in front of it and behind it, F leaves the figure standing and the line on the screen says where to stand.
TEST_F(ChapterOneRunTest, IntoTheCarAtTheDepotByItsDarkDoor)
{
	ASSERT_NO_FATAL_FAILURE(AnswerTheOpeningCall());

	// On the way, Lena looked at from about two metres, at her chest, in either view: her name shows.
	const StoryActor *lena = Running()->GetActorL();
	ASSERT_NE(lena, nullptr);
	for (int view = 0; view < 2; view++)
	{
		ASSERT_TRUE(WalkTo(lena->GetPosition(), 2.3F)) << Where();
		ASSERT_TRUE(AimAt(lena->GetPosition() + Vector3D(0.0F, 0.0F, 1.3F)));
		EXPECT_TRUE(RunUntil([] { return (FindText("Lena") != nullptr); }, 1.0F)) << ViewName() << " from " << Across(FigureNode()->GetWorldPosition(), lena->GetPosition()) << " m";
		Key(SDLK_v);
	}

	ASSERT_TRUE(TalkToLena()) << Where() << "\n" << InterfaceTexts();
	ASSERT_TRUE(SkipLines());
	ASSERT_TRUE(RunUntil([] { return (State() == 1030); }, 2.0F)) << State();
	ASSERT_NE(FindBusMarker("driverDoor"), nullptr);

	// The figure's capsule touches the door at 0.2 out; the door is a metre long.
	struct Spot
	{
		float	along;
		float	out;
	};

	const Spot doorSpots[] = {{0.0F, 0.3F}, {-0.45F, 0.3F}, {0.45F, 0.3F}, {0.0F, 0.8F}};
	for (const Spot& spot : doorSpots)
	{
		AroundTheCar(BesideTheDoor(0.0F, 1.5F));
		ASSERT_TRUE(WalkTo(BesideTheDoor(spot.along, spot.out), 0.2F)) << Where();
		ASSERT_TRUE(AimAt(BesideTheDoor(spot.along, 0.0F) + Vector3D(0.0F, 0.0F, 0.8F)));
		Key(SDLK_f);
		bool in = RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeCockpit); }, 1.0F);
		EXPECT_TRUE(in) << "F at " << spot.along << " along, " << spot.out << " out, " << ViewName() << ": " << Where();
		if (in)
		{
			Key(SDLK_f);
			ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeWalking); }, 2.0F));
		}

		Key(SDLK_v);
	}

	// Off the door: out from it, and in front of the car and behind it, each in either view.
	const Transform4D& car = BusNode()->GetWorldTransform();
	const Point3D off[] = {BesideTheDoor(0.0F, 2.8F), BesideTheDoor(-4.0F, 1.0F), BesideTheDoor(4.5F, 1.0F)};
	drawingWanted = true;
	int shot = 0;
	for (const Point3D& place : off)
	{
		for (int view = 0; view < 2; view++)
		{
			ASSERT_TRUE(WalkTo(place, 0.3F)) << Where();
			ASSERT_TRUE(AimAt(car.GetTranslation() + Vector3D(0.0F, 0.0F, 0.8F)));
			Wait(3.5F);
			ASSERT_EQ(FindText("Stand beside the driver's door"), nullptr) << "the line from an earlier F has gone";
			Key(SDLK_f);
			Frame(2);
			EXPECT_EQ(LocalPlayer()->GetCameraMode(), kCameraModeWalking) << Where();
			EXPECT_NE(FindText("Stand beside the driver's door"), nullptr) << ViewName() << ": " << Where() << "\n" << InterfaceTexts();
			if (shot++ == 0)
			{
				WriteScreenshot(Grab(), "chapter1-car-where-to-stand");
			}

			Key(SDLK_v);
		}
	}

	drawingWanted = false;
	EXPECT_EQ(log.Errors(), "");
}

// The way to the broken-down bus asked for by F4 wherever the player is: under the tip, the line says how far
// its yellow marker is and on which side. Driven east toward it, the metres shrink and it lies ahead; out of
// the car and walked a few steps back west, it lies behind.
TEST_F(ChapterOneRunTest, TheTipSaysWhereTheYellowMarkerLies)
{
	ASSERT_NO_FATAL_FAILURE(AnswerTheOpeningCall());
	ASSERT_TRUE(TalkToLena()) << Where() << "\n" << InterfaceTexts();
	ASSERT_TRUE(SkipLines());
	ASSERT_TRUE(RunUntil([] { return (State() == 1030); }, 2.0F)) << State();
	ASSERT_TRUE(Shown("busCCInfo"));

	// In the hall, on foot: the tip, and the marker far off in the city's east.
	const std::string tip = Running()->GetString(StringID('TALK', '1030', 'TIPP'));
	MarkerLine hall = AskTheTip();
	EXPECT_EQ(hall.tip.rfind(tip, 0), 0U) << hall.tip;
	ASSERT_GT(hall.metres, 300) << hall.tip;

	// Driving east along the field toward it.
	ASSERT_TRUE(EnterVehicle()) << Where();
	ASSERT_TRUE(RunUntil([] { return (State() == 1040); }, 2.0F)) << State();
	ASSERT_TRUE(ReadyToDrive());
	DrivingKeys keys;
	ASSERT_TRUE(DriveAlong(keys, {{-75.0F, 10.0F, 0.0F}, {-50.0F, 10.0F, 0.0F}, {-25.0F, -20.0F, 0.0F}, {150.0F, -25.0F, 0.0F}}, 10.0F)) << Where();
	MarkerLine road = AskTheTip();
	EXPECT_EQ(road.side, "ahead") << road.tip << "\n" << Where();
	EXPECT_LT(road.metres, hall.metres - 150) << road.tip << "\n" << Where();
	EXPECT_GT(road.metres, 200) << road.tip << "\n" << Where();

	// Out and a few steps back the way the car came: the marker lies behind, a little farther.
	ASSERT_TRUE(StopVehicle(keys));
	Key(SDLK_f);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeWalking); }, 3.0F)) << Where();
	ASSERT_TRUE(WalkTo(FigureNode()->GetWorldPosition() - Vector3D(8.0F, 0.0F, 0.0F), 0.8F)) << Where();
	MarkerLine back = AskTheTip();
	EXPECT_EQ(back.side, "behind") << back.tip << "\n" << Where();
	EXPECT_GE(back.metres, road.metres - 20) << back.tip << "\n" << Where();
	std::printf("the marker: %d m %s in the hall, %d m %s on the road, %d m %s on foot\n", hall.metres, hall.side.c_str(), road.metres, road.side.c_str(), back.metres, back.side.c_str());
	EXPECT_EQ(log.Errors(), "");
}

// Lena as a player new to the game meets her, twice: walked up to from a few metres and looked at, with the tip
// asked for on the way, her lines left to end by themselves (nobody presses E through them). Her name comes back
// on the line after the tip and after her lines, and E talks to her whenever her name shows; F far from the car
// and F in the moving car each say why they did nothing.
TEST_F(ChapterOneRunTest, LenaTalkedToByAPlayerWhoLetsHerLinesEnd)
{
	ASSERT_NO_FATAL_FAILURE(AnswerTheOpeningCall());
	ASSERT_TRUE(RunUntil([] { return (State() == 1020); }, 2.0F)) << State();

	const StoryActor *lena = Running()->GetActorL();
	ASSERT_NE(lena, nullptr);
	const std::string tip = Running()->GetString(StringID('TALK', '1020', 'TIPP'));
	auto named = [] { return (FindText("Lena") != nullptr); };

	// Her name shows as she is looked at; the tip takes its place and, its time up, gives it back.
	drawingWanted = true;
	ASSERT_TRUE(WalkTo(lena->GetPosition(), 3.0F)) << Where();
	ASSERT_TRUE(Face(lena->GetPosition(), 1.2F)) << Where();
	ASSERT_TRUE(RunUntil(named, 1.0F)) << "her name from " << Across(FigureNode()->GetWorldPosition(), lena->GetPosition()) << " m\n" << InterfaceTexts();
	Key(SDLK_F4);
	EXPECT_NE(FindText(tip.c_str()), nullptr) << InterfaceTexts();
	EXPECT_TRUE(RunUntil(named, 15.0F)) << "her name after the tip\n" << InterfaceTexts();

	// Her lines end by their voices; looking at her still, her name comes back after the last.
	Key(SDLK_e);
	ASSERT_TRUE(RunUntil([] { return (!Running()->GetDialogueQueue()->Empty()); }, 1.0F));
	drawingWanted = false;
	ASSERT_TRUE(RunUntil([] { return (Running()->GetDialogueQueue()->Empty()); }, 120.0F));
	ASSERT_TRUE(RunUntil([] { return (State() == 1030); }, 2.0F)) << State();
	drawingWanted = true;
	// Her last line stays a moment for reading first.
	EXPECT_TRUE(RunUntil(named, 4.0F)) << "her name after her lines\n" << InterfaceTexts();
	WriteScreenshot(Grab(), "chapter1-lena-after-lines");
	drawingWanted = false;

	// F far from the car says where F works.
	Point3D door = DriverDoor();
	ASSERT_GT(Across(FigureNode()->GetWorldPosition(), door), 10.0F) << Where();
	Key(SDLK_f);
	Frame(2);
	EXPECT_NE(FindText("Stand beside the driver's door"), nullptr) << Where() << "\n" << InterfaceTexts();
	EXPECT_EQ(LocalPlayer()->GetCameraMode(), kCameraModeWalking);

	// F in the moving car says why the driver stays in the seat.
	ASSERT_TRUE(EnterVehicle()) << Where();
	ASSERT_TRUE(ReadyToDrive());
	HoldKey(SDLK_UP, 1.5F);
	ASSERT_NE(Bus()->GetSpeed(), 0.0F);
	Key(SDLK_f);
	Frame(2);
	EXPECT_EQ(LocalPlayer()->GetCameraMode(), kCameraModeCockpit);
	EXPECT_NE(InterfaceTexts().find("Bring the vehicle to a stop"), std::string::npos) << InterfaceTexts();

	DrivingKeys keys;
	ASSERT_TRUE(DriveAlong(keys, {{-75.0F, 10.0F, 0.0F}, {-50.0F, 10.0F, 0.0F}, {-25.0F, -20.0F, 0.0F}, {410.0F, -25.0F, 0.0F}}, 10.0F)) << Where();
	ASSERT_TRUE(DriveAlong(keys, {{428.0F, -23.0F, 0.0F}, {437.0F, -15.0F, 0.0F}, {441.0F, -4.0F, 0.0F}, {441.0F, 22.0F, 0.0F}}, 4.0F)) << Where();
	ASSERT_TRUE(StopVehicle(keys));
	ASSERT_TRUE(Answer(LocalPlayer()->GetTransceiver(), SDLK_z, 20.0F)) << State() << " " << Where();
	ASSERT_TRUE(CallOver(LocalPlayer()->GetTransceiver()));
	ASSERT_TRUE(ReadyToDrive());
	ASSERT_TRUE(DriveAlong(keys, {{444.0F, 36.0F, 0.0F}, {458.0F, 42.0F, 0.0F}, {470.0F, 30.0F, 0.0F}, {471.0F, -12.0F, 0.0F}, {460.0F, -25.0F, 0.0F}, {440.0F, -27.0F, 0.0F}}, 4.0F)) << Where();
	ASSERT_TRUE(DriveAlong(keys, {{-25.0F, -22.0F, 0.0F}}, 10.0F)) << Where();
	ASSERT_TRUE(DriveAlong(keys, {{-50.0F, 5.0F, 0.0F}, {-78.0F, 8.0F, 0.0F}}, 4.0F)) << Where();
	ASSERT_TRUE(StopVehicle(keys));
	ASSERT_TRUE(RunUntil([] { return (State() == 1070); }, 60.0F)) << State();

	// Back in the hall: out, onto her plate, the tip first, then her name and E.
	Key(SDLK_f);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeWalking); }, 3.0F));
	AroundTheCar(lena->GetPosition());
	ASSERT_TRUE(WalkTo(lena->GetPosition(), 3.0F)) << Where();
	drawingWanted = true;
	ASSERT_TRUE(Face(lena->GetPosition(), 1.2F)) << Where();
	Key(SDLK_F4);
	ASSERT_TRUE(RunUntil(named, 15.0F)) << "her name at 1070\n" << InterfaceTexts();
	WriteScreenshot(Grab(), "chapter1-lena-1070");
	drawingWanted = false;
	Key(SDLK_e);
	ASSERT_TRUE(RunUntil([] { return (State() == 1080); }, 2.0F)) << State();
	ASSERT_TRUE(RunUntil([] { return (Running()->GetDialogueQueue()->Empty()); }, 180.0F));
	EXPECT_TRUE(RunUntil([] { return (State() == 1090); }, 2.0F)) << State();
}

namespace
{
	// Chapter 1 by day or at night (the start hour), as far as the driver's seat of the service car.
	class ChapterOneCarDisplayTest : public ChapterOneRunTest, public testing::WithParamInterface<int>
	{
		protected:

			ChapterOneCarDisplayTest()
			{
				commandLine = "$startHour = " + std::to_string(GetParam()) + "; $startChapter = 1; load world/m42World";
			}

			static bool Visible(const Element *element)
			{
				return (!(element->GetElementState() & kElementHidden));
			}

			static bool LampOn(int32 icon)
			{
				return (Visible(TheDisplayInterface->GetIconImage(icon, true)));
			}

			static std::string Lever(void)
			{
				const char *letter = TheDisplayInterface->GetLeverLetter()->GetText();
				return ((letter) ? letter : "");
			}

			static float NeedleAngle(void)
			{
				const Transform4D& transform = TheDisplayInterface->GetSpeedNeedle()->GetElementTransform();
				return (std::atan2(transform(1, 0), transform(0, 0)));
			}

			// The key held for a moment, as a driver tries it, and the message panel's line that it brought.
			static bool Says(SDL_Keycode key, const char *text)
			{
				HoldKey(key, 0.3F);
				return (FindText(text) != nullptr);
			}
	};
}

// In the service car the cockpit display shows the lever, the speed and the lamps the car has (hand brake, beams,
// blinkers, brake), not the bus's air, doors, lift or passengers; every command the car refuses, or that leaves it
// standing, says why on the message panel and names the key to press instead.
TEST_P(ChapterOneCarDisplayTest, TheCarShowsItsInstrumentsAndSaysWhyItDoesNotMove)
{
	ASSERT_NO_FATAL_FAILURE(AnswerTheOpeningCall());
	ASSERT_TRUE(TalkToLena()) << Where() << "\n" << InterfaceTexts();
	ASSERT_TRUE(SkipLines());
	ASSERT_TRUE(RunUntil([] { return (State() == 1030); }, 2.0F)) << State();
	ASSERT_TRUE(EnterVehicle()) << Where();
	Frame(3);

	DisplayInterface *display = TheDisplayInterface;
	ASSERT_NE(display, nullptr);
	EXPECT_TRUE(Visible(display->GetDriveLever()));
	EXPECT_TRUE(Visible(display->GetSpeedDial()));
	EXPECT_TRUE(Visible(display->GetIndicatorBar()));
	EXPECT_FALSE(Visible(display->GetPressureDial())) << "the car has no air";
	EXPECT_FALSE(Visible(display->GetPassengerPanel())) << "nor passengers";
	EXPECT_EQ(Lever(), "N");
	EXPECT_TRUE(LampOn(DisplayInterface::kIconHandBrake));
	for (int32 icon : {DisplayInterface::kIconKneeling, DisplayInterface::kIconLift, DisplayInterface::kIconFrontDoor, DisplayInterface::kIconRearDoor})
	{
		EXPECT_FALSE(Visible(display->GetIconImage(icon, true)) || Visible(display->GetIconImage(icon, false))) << "lamp " << icon;
	}

	std::string name = std::string("car-display-") + ((GetParam() < 12) ? "day" : "night");
	WriteScreenshot(Grab(), name.c_str());

	// Up with the motor off, with the hand brake on, and in N: the car stands, and the panel says why.
	EXPECT_TRUE(Says(SDLK_UP, "The motor is off: start it with M first.")) << InterfaceTexts();
	Key(SDLK_m);
	Wait(1.0F);
	EXPECT_TRUE(Says(SDLK_UP, "The hand brake is on: release it with B to drive.")) << InterfaceTexts();

	// Held for longer than the line lasts, the pedal tells why again as it comes up.
	HoldKey(SDLK_UP, 4.0F);
	Wait(2.0F);
	EXPECT_NE(FindText("The hand brake is on: release it with B to drive."), nullptr) << InterfaceTexts();
	Key(SDLK_b);
	Frame(2);
	EXPECT_FALSE(LampOn(DisplayInterface::kIconHandBrake));
	EXPECT_TRUE(Says(SDLK_UP, "The lever is in N: put it in D with")) << InterfaceTexts();
	EXPECT_EQ(Bus()->GetSpeed(), 0.0F);

	// In D the car drives off and the needle follows its speed.
	Key(SDLK_PAGEDOWN);
	Frame(2);
	EXPECT_EQ(Lever(), "D");
	float standing = NeedleAngle();
	EXPECT_NEAR(standing, DisplayInterface::kSpeedStartAngle, 0.01F);
	HoldKey(SDLK_UP, 2.5F);
	ASSERT_GT(Bus()->GetSpeed(), 1.0F) << Where();
	Frame(2);
	float speed = std::fabs(Bus()->GetSpeed()) * 3.6F;
	EXPECT_NEAR(NeedleAngle(), DisplayInterface::kSpeedStartAngle + speed * (DisplayInterface::kSpeedEndAngle - DisplayInterface::kSpeedStartAngle) / DisplayInterface::kFullScaleSpeed, 0.05F);
	WriteScreenshot(Grab(), (name + "-driving").c_str());

	// Rolling forward, the lever goes back to N but not on into R.
	Key(SDLK_PAGEUP);
	Frame(2);
	EXPECT_EQ(Lever(), "N");
	ASSERT_GT(Bus()->GetSpeed(), 0.5F);
	EXPECT_TRUE(Says(SDLK_PAGEUP, "Not into R while rolling forward: stop first (brake with Down).")) << InterfaceTexts();
	EXPECT_EQ(Lever(), "N");
	EXPECT_EQ(static_cast<const DrivenVehicleController *>(Bus())->GetLeverPosition(), DrivenVehicleController::kLeverNeutral);
	EXPECT_EQ(log.Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(DayAndNight, ChapterOneCarDisplayTest, testing::Values(10, 22), [](const testing::TestParamInfo<int>& info) { return ((info.param < 12) ? std::string("Day") : std::string("Night")); });
