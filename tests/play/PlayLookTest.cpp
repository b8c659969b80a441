#include "PlayFixture.h"

#include "application/GamePlayer.h"
#include "core/Variables.h"
#include "vehicles/PlayerCharacter.h"

#include <cmath>

using namespace Kz;
using KzTest::PlayFixture;

namespace
{
	class PlayLookTest : public PlayFixture
	{
		protected:

			PlayLookTest()
			{
				attachPad = true;
			}

			static PlayerController *Figure(void)
			{
				GamePlayer *player = GamePlayer::GetLocal();
				Controller *controller = (player) ? player->GetCharacterController() : nullptr;
				return (((controller) && (controller->GetControllerType() == kControllerDriver)) ? static_cast<PlayerController *>(controller) : nullptr);
			}

			static void SetVariable(const char *name, const char *value)
			{
				Variable *variable = TheEngine->GetVariable(name);
				ASSERT_NE(variable, nullptr) << name;
				variable->SetValue(value);
			}

			// How far the figure turns while the right stick is held right for the frames, radians, counterclockwise
			// positive.
			float TurnWithStick(Kz::int16 value, int frames)
			{
				PlayerController *figure = Figure();
				EXPECT_NE(figure, nullptr);
				if (!figure)
				{
					return (0.0F);
				}

				float before = figure->GetAzimuth();
				PadAxis(SDL_CONTROLLER_AXIS_RIGHTX, value);
				Frame(frames);
				PadAxis(SDL_CONTROLLER_AXIS_RIGHTX, 0);
				Frame(3);
				float turn = figure->GetAzimuth() - before;
				return (std::remainder(turn, 2.0F * K::pi));
			}
	};
}

TEST_F(PlayLookTest, ThePadsRightStickTurnsTheWalkingFigureByTheLookSettings)
{
	ASSERT_NO_FATAL_FAILURE(StartTutorial());
	ASSERT_TRUE(RunUntil([] { return (Figure() != nullptr); }, 20.0F)) << "the tutorial begins on foot";
	Wait(1.0F);

	// A still stick leaves the view alone.
	float still = TurnWithStick(0, 10);
	EXPECT_NEAR(still, 0.0F, 1.0e-4F);

	// Right on the stick turns to the right: the azimuth falls.
	float right = TurnWithStick(24000, 5);
	EXPECT_LT(right, -0.05F);

	// Inverted, the same stick turns the other way as far.
	ASSERT_NO_FATAL_FAILURE(SetVariable("invertX", "1"));
	float inverted = TurnWithStick(24000, 5);
	EXPECT_NEAR(inverted, -right, std::fabs(right) * 0.2F);

	// Twice the sensitivity turns twice as far.
	ASSERT_NO_FATAL_FAILURE(SetVariable("invertX", "0"));
	ASSERT_NO_FATAL_FAILURE(SetVariable("looksens", "50"));
	float faster = TurnWithStick(24000, 5);
	EXPECT_NEAR(faster, 2.0F * right, std::fabs(right) * 0.4F);

	EXPECT_EQ(log.Errors(), "");
}
