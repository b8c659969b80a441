#include "GamePlay.h"

#include "application/GamePlayer.h"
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

	Key(SDLK_f);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetCameraMode() == kCameraModeWalking); }, 5.0F)) << Where();
	ASSERT_TRUE(WalkTo(OnBus(5.5F, -4.0F), 0.5F)) << Where();
	ASSERT_TRUE(WalkTo(OnBus(2.6F, -4.0F), 0.4F)) << Where();
	ASSERT_TRUE(WalkTo(OnBus(3.2F, -1.75F), 0.35F)) << Where();
	const CaptionProperty *caption = static_cast<const CaptionProperty *>(FindBusMarker("liftInteraction")->GetProperty('capt'));
	ASSERT_NE(caption, nullptr);
	drawingWanted = true;
	ASSERT_TRUE(AimAt(OnBus(3.2F, -1.3F, 1.2F))) << Where();
	ASSERT_TRUE(RunUntil([caption] { return (caption->GetCaptionNode() != nullptr); }, 2.0F)) << Where();

	// Keypad 6 with the door shut: the player is told to open it.
	Key(SDLK_KP_6);
	Wait(0.3F);
	EXPECT_EQ(Lift()->GetLiftState(), 0);
	EXPECT_TRUE(Said("rear door")) << Messages();

	// E takes the panel, and says so with the keys that work it.
	Key(SDLK_e);
	ASSERT_NE(caption->GetActivatorNode(), nullptr) << Where();
	EXPECT_TRUE(Said("Lift panel: keypad 6 out")) << Messages();

	Key(SDLK_3);
	ASSERT_TRUE(RunUntil([] { return (LocalPlayer()->GetBusDisplayState().rearDoorOpen); }, 3.0F)) << Where();
	Key(SDLK_KP_6);
	EXPECT_TRUE(RunUntil([] { return ((Lift()->GetLiftReady()) && (Lift()->GetLiftPhase() == LiftController::kPhaseExtended)); }, 15.0F)) << Lift()->GetLiftPhase() << " " << Messages();
	drawingWanted = false;
}
