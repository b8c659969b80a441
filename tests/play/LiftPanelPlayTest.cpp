#include "GamePlay.h"

#include "application/GamePlayer.h"
#include "application/GameWorld.h"
#include "application/GameProperties.h"
#include "story/SubtitleInterface.h"
#include "vehicles/BusLift.h"
#include "vehicles/PlayerBus.h"

#include <string>

using namespace Kz;
using KzTest::GamePlayFixture;

namespace
{
	// The lift worked as a stranger works it, on a free tour: L in the seat, out with F, to the panel beside the
	// rear door, E at it and the keypad.
	class LiftPanelPlayTest : public GamePlayFixture
	{
		protected:

			LiftPanelPlayTest()
			{
				commandLine = "load world/m42World";
			}

			static PlayerBusController *PlayerBus(void)
			{
				return (static_cast<PlayerBusController *>(Bus()));
			}

			static const LiftController *Lift(void)
			{
				return (PlayerBus()->GetLiftController());
			}

			// A point in the frame of the bus model's markers and parts.
			static Point3D OnBus(float x, float y, float z = 0.0F)
			{
				return (FindBusMarker("lift")->GetSuperNode()->GetWorldTransform() * Point3D(x, y, z));
			}

			static std::string Messages(void)
			{
				const TextElement *text = (TheSubtitleInterface) ? TheSubtitleInterface->GetMessageText() : nullptr;
				return (((text) && (text->GetText())) ? std::string(text->GetText()) : std::string());
			}

			static bool Said(const char *part)
			{
				return (Messages().find(part) != std::string::npos);
			}

			static const CaptionProperty *PanelCaption(void)
			{
				return (static_cast<const CaptionProperty *>(FindBusMarker("liftInteraction")->GetProperty('capt')));
			}

			static Point3D PanelCentre(void)
			{
				Point3D centre;
				Vector3D axis[3];
				static_cast<Geometry *>(FindBusMarker("liftInteraction"))->GetWorldBox(&centre, axis);
				return (centre);
			}

			// From the bus's front along its right side, wide of the lift, to where a person stands to work the
			// panel: 0.6 m out from it, facing it.
			static void ToThePanel(void)
			{
				Vector3D out = OnBus(0.0F, -1.0F) - OnBus(0.0F, 0.0F);
				ASSERT_TRUE(WalkTo(OnBus(5.5F, -4.0F), 0.5F)) << Where();
				ASSERT_TRUE(WalkTo(OnBus(2.6F, -4.0F), 0.4F)) << Where();
				ASSERT_TRUE(WalkTo(PanelCentre() + out * 0.6F, 0.3F)) << Where();
			}

			// The panel looked at, as a person looks at what is in front of them; the look is set by drawn frames,
			// which go on being drawn until the caller stops them.
			static bool LookAtThePanel(void)
			{
				drawingWanted = true;
				return ((AimAt(PanelCentre())) && (RunUntil([] { return (PanelCaption()->GetCaptionNode() != nullptr); }, 2.0F)));
			}

			// From the panel back along the side, wide of the lift, to the driver's door and in with F.
			static void BackIn(void)
			{
				ASSERT_TRUE(WalkTo(OnBus(2.6F, -4.0F), 0.4F)) << Where();
				ASSERT_TRUE(WalkTo(OnBus(5.5F, -4.0F), 0.5F)) << Where();
				ASSERT_NO_FATAL_FAILURE(GetIn());
			}

			static void GetOut(void)
			{
				Key(SDLK_f);
				ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeWalking); }, 5.0F)) << Where();
			}

			static void StartTheMotor(void)
			{
				Key(SDLK_m);
				ASSERT_TRUE(RunUntil([] { return ((Bus()->GetVehicleFlags() & VehicleController::kVehicleMotorRunning) != 0); }, 5.0F));
			}
	};
}

// Out of the seat to the panel: keypad 6 says why the lift does not move (the rear door shut); E at the panel says
// it is taken and which keys move the lift; with the door open keypad 6 slides the lift out.
TEST_F(LiftPanelPlayTest, ThePanelTakenWithESaysSoAndKeypadSixSlidesTheLiftOut)
{
	frameTime = 40;
	ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 30.0F)) << log.Errors();
	DrawOnlyWhenNeeded();
	ASSERT_NO_FATAL_FAILURE(GetIn());
	Key(SDLK_m);
	ASSERT_TRUE(RunUntil([] { return ((Bus()->GetVehicleFlags() & VehicleController::kVehicleMotorRunning) != 0); }, 5.0F));
	Key(SDLK_l);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetBusDisplayState().liftMode); }, 2.0F));

	// Keypad 6 in the seat moves nothing there, and says where the lift's keys work.
	Key(SDLK_KP_6);
	Wait(0.3F);
	EXPECT_EQ(Lift()->GetLiftState(), 0);
	EXPECT_TRUE(Said("The lift's keys work at its panel outside")) << Messages();

	Key(SDLK_f);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeWalking); }, 5.0F)) << Where();
	const CaptionProperty *caption = PanelCaption();
	ASSERT_NE(caption, nullptr);

	// Two metres out, facing it with the look level, as a person walks up to it: the panel is met without
	// looking down at it.
	Vector3D out = OnBus(0.0F, -1.0F) - OnBus(0.0F, 0.0F);
	ASSERT_TRUE(WalkTo(OnBus(2.6F, -4.0F), 0.4F)) << Where();
	ASSERT_TRUE(WalkTo(PanelCentre() + out * 2.0F, 0.3F)) << Where();
	drawingWanted = true;
	Point3D level = PanelCentre();
	level.z = GameWorld::Get()->GetCameraTransform().GetTranslation().z;
	ASSERT_TRUE(AimAt(level)) << Where();
	EXPECT_TRUE(RunUntil([] { return (PanelCaption()->GetCaptionNode() != nullptr); }, 2.0F)) << Where();

	ASSERT_NO_FATAL_FAILURE(ToThePanel());
	ASSERT_TRUE(LookAtThePanel()) << Where();

	// Keypad 6 with the door shut: the player is told to open it.
	Key(SDLK_KP_6);
	Wait(0.3F);
	EXPECT_EQ(Lift()->GetLiftState(), 0);
	EXPECT_TRUE(Said("rear door")) << Messages();

	// E takes the panel, and says so with the keys that work it.
	Key(SDLK_e);
	ASSERT_NE(caption->GetActivatorNode(), nullptr) << Where();
	EXPECT_TRUE(Said("Lift panel: keypad 6 out")) << Messages();

	// 3 at the panel opens the rear door, also seen over the shoulder, where the camera stands metres back.
	Key(SDLK_v);
	Frame();
	ASSERT_EQ(GameWorld::Get()->GetCurrentCamera(), GameWorld::Get()->GetThirdPersonCamera());
	Key(SDLK_3);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetBusDisplayState().rearDoorOpen); }, 3.0F)) << Where();
	Key(SDLK_v);
	Frame();
	Key(SDLK_KP_6);
	EXPECT_TRUE(RunUntil([] { return ((Lift()->GetLiftReady()) && (Lift()->GetLiftPhase() == LiftController::kPhaseExtended)); }, 15.0F)) << Lift()->GetLiftPhase() << " " << Messages();
	drawingWanted = false;
}

// The motor off, then the lift off: keypad 6 at the panel says so, and what to do, which is done in the seat.
TEST_F(LiftPanelPlayTest, KeypadSixSaysToGetInForTheMotorAndTheLiftSwitch)
{
	frameTime = 40;
	ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 30.0F)) << log.Errors();
	DrawOnlyWhenNeeded();
	ASSERT_NO_FATAL_FAILURE(GetIn());
	ASSERT_NO_FATAL_FAILURE(GetOut());
	ASSERT_NO_FATAL_FAILURE(ToThePanel());
	Key(SDLK_KP_6);
	Wait(0.3F);
	EXPECT_TRUE((Said("The motor is off")) && (Said("get in with F"))) << Messages();

	ASSERT_NO_FATAL_FAILURE(BackIn());
	ASSERT_NO_FATAL_FAILURE(StartTheMotor());
	ASSERT_NO_FATAL_FAILURE(GetOut());
	ASSERT_NO_FATAL_FAILURE(ToThePanel());
	Key(SDLK_KP_6);
	Wait(0.3F);
	EXPECT_TRUE((Said("The lift is switched off")) && (Said("driver's seat press L"))) << Messages();
	EXPECT_EQ(Lift()->GetLiftState(), 0);
}

// The rear door opened from the seat first, as the tutor asks: its leaves slide back along the side, and the panel
// is still there to be looked at and taken with E from in front of it. Every key the lift cannot take says why and
// which keys move it on from where it stands; the others move it: out at the kerb, up to the floor, down, in.
TEST_F(LiftPanelPlayTest, WithTheRearDoorOpenThePanelIsTakenAndEveryRefusedKeySaysWhy)
{
	frameTime = 40;
	ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 30.0F)) << log.Errors();
	DrawOnlyWhenNeeded();
	ASSERT_NO_FATAL_FAILURE(GetIn());
	ASSERT_NO_FATAL_FAILURE(StartTheMotor());
	Key(SDLK_l);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetBusDisplayState().liftMode); }, 2.0F));
	Key(SDLK_3);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetBusDisplayState().rearDoorOpen); }, 3.0F));
	ASSERT_NO_FATAL_FAILURE(GetOut());
	Wait(2.0F);
	ASSERT_NO_FATAL_FAILURE(ToThePanel());

	Key(SDLK_KP_6);
	Wait(0.3F);
	EXPECT_TRUE((Said("Take the lift's panel first")) && (Said("press E"))) << Messages();
	ASSERT_TRUE(LookAtThePanel()) << Where();
	Key(SDLK_e);
	drawingWanted = false;
	ASSERT_NE(PanelCaption()->GetActivatorNode(), nullptr) << Where();

	// A key with a text is refused with it and leaves the lift where it is; one without moves the lift on.
	struct Press { SDL_Keycode key; const char *said; int32 phase; };
	const Press presses[] =
	{
		{SDLK_KP_4, "The lift is folded in: keypad 6 slides it out", LiftController::kPhaseStowed},
		{SDLK_KP_6, nullptr, LiftController::kPhaseExtended},
		{SDLK_KP_6, "The lift is out at the ground: keypad 8 raises it", LiftController::kPhaseExtended},
		{SDLK_KP_2, "The lift is out at the ground: keypad 8 raises it", LiftController::kPhaseExtended},
		{SDLK_KP_8, nullptr, LiftController::kPhaseLowered},
		{SDLK_KP_8, "The lift is up at the floor: keypad 2 lowers it", LiftController::kPhaseLowered},
		{SDLK_KP_2, nullptr, LiftController::kPhaseExtended},
		{SDLK_KP_8, "The lift is down at the ground: keypad 4 slides it in", LiftController::kPhaseExtended},
		{SDLK_KP_4, nullptr, LiftController::kPhaseStowed}
	};

	for (const Press& press : presses)
	{
		int32 state = Lift()->GetLiftState();
		Key(press.key);
		if (press.said)
		{
			Wait(0.3F);
			EXPECT_TRUE(Said(press.said)) << press.said << "\n" << Messages();
			EXPECT_EQ(Lift()->GetLiftState(), state) << press.said;
			continue;
		}

		// While it moves, a key says to wait.
		Key(SDLK_KP_6);
		EXPECT_TRUE(Said("The lift is still moving")) << Messages();
		EXPECT_TRUE(RunUntil([] { return (Lift()->GetLiftReady()); }, 15.0F));
		EXPECT_EQ(Lift()->GetLiftPhase(), press.phase) << Messages();
	}
}
