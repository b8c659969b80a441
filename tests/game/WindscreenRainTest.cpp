/*
 * Checks the rain on a bus's front and side glass: the textures it puts in place of the glass's
 * own, the stamping and fading of drops, and the wiper's sweep and wiping. The fixture starts
 * graphics and replaces the time manager's counter with one that moves only when a test asks, so
 * each test sets its frame lengths exactly. A helper builds a small world with a rain system and
 * the weather manager, and takes both down when it leaves scope. Expected values are mostly exact
 * alphas and angles read back after a known number of milliseconds.
 */
#include "story/WindscreenRainTexture.h"

#include "application/SkyControllers.h"
#include "application/WeatherMgr.h"
#include "controllers/ControllerKinds.h"

#include "core/Random.h"
#include "core/TimeMgr.h"
#include "effects/Emitter.h"
#include "shaders/TextureProcesses.h"
#include "story/GameParticles.h"
#include "support/DataFolderTest.h"

#include <cmath>
#include <memory>
#include <vector>

using namespace Kz;

namespace
{
	constexpr int32 kWidth = 64;
	constexpr int32 kHeight = 40;

	// The glass's own textures as the bus model gives them, a display to upload to, and frames as long as
	// a test says.
	class WindscreenRainTest : public KzTest::DataFolderTest
	{
		protected:

			// Static because the counter procedure is a plain function with no fixture object to
			// read from; SetUp resets it, so no test inherits another's time.
			static inline uint64 counter = 0;

			TextureHeader				glassHeader;
			std::vector<uint32>			glassImage;
			// Null until SetUp creates them, so TearDown can delete both even when an earlier
			// assertion ended SetUp.
			TextureMapProcess			*front = nullptr;
			TextureMapProcess			*side = nullptr;

			static uint64 Counter(void)
			{
				return (counter);
			}

			void SetUp(void) override
			{
				// A fatal failure inside a called function returns only from that function; the
				// wrapper makes SetUp stop as well.
				ASSERT_NO_FATAL_FAILURE(StartData("WindscreenRainTest", {}));
				ASSERT_NO_FATAL_FAILURE(StartGraphics());
				counter = 1000000;
				// The counter is in place before the manager is created, at 1,000,000 ticks a
				// second, so one tick is a microsecond.
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(&Counter, 1000000);
				ASSERT_EQ(Manager<TimeMgr>::New(), kEngineOkay);
				// A fixed seed makes the random drops the same on each run, which the wet pixel
				// count relies on.
				const uint32 seed[4] = {5, 6, 7, 8};
				Math::SetRandomSeed(seed);

				glassHeader = TextureHeader{};
				glassHeader.textureType = '2D2D';
				glassHeader.colorSemantic = 'DIFF';
				glassHeader.imageFormat = 'RGBA';
				glassHeader.textureWidth = kWidth;
				glassHeader.textureHeight = kHeight;
				glassHeader.textureDepth = 1;
				glassHeader.wrapMode[0] = 'REPT';
				glassHeader.wrapMode[1] = 'REPT';
				glassHeader.mipmapCount = 1;
				glassImage.assign(kWidth * kHeight, 0xFF808080);

				Texture *texture = Texture::Get(&glassHeader, glassImage.data());
				ASSERT_NE(texture, nullptr);
				front = new TextureMapProcess;
				side = new TextureMapProcess;
				front->SetTexture(texture);
				side->SetTexture(texture);
				// Gives up the reference from Get; the tests go on reaching the texture through
				// front and side.
				texture->Release();
			}

			void TearDown(void) override
			{
				// The rain texture is a local of the test body and is gone by now, so its
				// destructor still found both processes alive to hand their textures back to.
				delete front;
				delete side;
				Manager<TimeMgr>::Delete();
				Manager<TimeMgr>::GetManagerObject()->SetCounterProc(nullptr, 0);
				DataFolderTest::TearDown();
			}

			static void Frame(WindscreenRainTexture *rain, int32 ms)
			{
				// Milliseconds become microsecond ticks. The counter must move before TimeTask,
				// and TimeTask must run before Update, or the rain would see the previous frame's
				// time.
				counter += uint64(ms) * 1000;
				TheTimeMgr->TimeTask();
				rain->Update();
			}

			static uint32 Alpha(const uint32 *pixels, int32 x, int32 y)
			{
				return (pixels[y * kWidth + x] >> 24);
			}
	};

	// A world whose sky dome holds a rain system at a fixed intensity, and the weather that runs it.
	struct SteadyRain
	{
		std::unique_ptr<KzTest::CodeWorld>	worlds;
		RainParticleSystem					*system = nullptr;

		explicit SteadyRain(float intensity)
		{
			// The constructor uses EXPECT because the ASSERT macros return from the function,
			// which a constructor does not allow.
			EXPECT_EQ(WorldMgr::New(), kEngineOkay);
			worlds = std::make_unique<KzTest::CodeWorld>();

			InfiniteZone *root = KzTest::NewRootZone();
			Node *dome = new Node;
			dome->SetController(new SkyDomeController);
			root->AppendSubnode(dome);
			BoxEmitter *emitter = new BoxEmitter(Vector3D(0.1F, 0.1F, 0.1F));
			dome->AppendSubnode(emitter);
			system = new RainParticleSystem;
			system->SetEmitter(emitter);
			dome->AppendSubnode(system);
			EXPECT_NE(worlds->Install(root), nullptr);

			// The weather manager comes after the world is installed, since it has to find the
			// rain system there; the destructor goes in the reverse order.
			WeatherMgr::Create();
			EXPECT_EQ(TheWeatherMgr->GetRainSystem(), system);
			system->SetTargetIntensity(intensity);
			system->SetIntensityState(0);
			system->AnimateParticles();
		}

		~SteadyRain()
		{
			WeatherMgr::Release();
			worlds.reset();
			WorldMgr::Delete();
		}
	};
}

TEST_F(WindscreenRainTest, TexturesTakeTheFrontSizeAndGiveTheGlassBackItsOwn)
{
	const Texture *own = front->GetTexture();
	{
		// The inner block destroys the rain texture before the last two checks, which test what
		// its destructor leaves behind.
		WindscreenRainTexture rain(front, side);
		rain.CreateTextures();
		EXPECT_EQ(rain.GetWidth(), kWidth);
		EXPECT_EQ(rain.GetHeight(), kHeight);
		ASSERT_NE(rain.GetFrontTexture(), nullptr);
		EXPECT_EQ(front->GetTexture(), rain.GetFrontTexture());
		EXPECT_EQ(side->GetTexture(), rain.GetSideTexture());
		EXPECT_EQ(rain.GetFrontPixels()[0], 0x00FFFFFFU);
		EXPECT_EQ(rain.GetFrontTexture()->GetAlphaSemantic(), Type('ALFA'));
	}

	// The glass gets its own texture back rather than keeping one whose pixels are gone.
	EXPECT_EQ(front->GetTexture(), own);
	EXPECT_EQ(side->GetTexture(), own);
}

TEST_F(WindscreenRainTest, DropsStampTheStrongerAlphaAndStopAtTheEdges)
{
	WindscreenRainTexture rain(front, side);
	rain.CreateTextures();

	rain.AddDrop(0, 5);
	const uint32 *f = rain.GetFrontPixels();
	const uint32 *s = rain.GetSidePixels();
	EXPECT_EQ(Alpha(f, 0, 4), 40U);
	EXPECT_EQ(Alpha(f, 1, 5), 26U);
	EXPECT_EQ(Alpha(s, 1, 5), 40U);
	EXPECT_EQ(Alpha(f, 0, 6), 80U);
	EXPECT_EQ(Alpha(f, 1, 7), 13U);
	EXPECT_EQ(Alpha(f, 2, 5), 0U);
	// A stamp running off the left edge must not wrap: column -1 of row 6 would be index 383,
	// which is this pixel, 5 * 64 + 63.
	EXPECT_EQ(Alpha(f, kWidth - 1, 5), 0U);
	EXPECT_EQ(f[5 * kWidth] & 0x00FFFFFF, 0x00FFFFFFU);

	// Each pixel keeps the stronger of its alpha and the new stamp.
	rain.AddDrop(1, 6);
	// The second drop raises this pixel from 26 to 40, while the 80 at (0, 6) stays.
	EXPECT_EQ(Alpha(f, 1, 5), 40U);
	EXPECT_EQ(Alpha(f, 0, 6), 80U);
	EXPECT_EQ(Alpha(f, 0, 5), 80U);
	EXPECT_EQ(Alpha(f, 1, 7), 80U);

	// These centres lie off the glass; the calls only have to clip and return.
	rain.AddDrop(kWidth, kHeight + 1);
	rain.AddDrop(-5, -5);
}

TEST_F(WindscreenRainTest, TheWiperSweepsUpAndDownAndParksWhenSwitchedOff)
{
	WindscreenRainTexture rain(front, side);
	rain.CreateTextures();
	EXPECT_EQ(rain.GetWiperAngle(), 45.0F);

	// Stopped, it stays parked.
	Frame(&rain, 100);
	EXPECT_EQ(rain.GetWiperAngle(), 45.0F);

	rain.SetWiperRunning(true);
	Frame(&rain, 100);
	// The blade turns 93 degrees a second, so 100 ms adds 9.3 to 45.
	EXPECT_NEAR(rain.GetWiperAngle(), 54.3F, 1.0e-3F);
	for (int32 a = 0; a < 9; a++)
	{
		Frame(&rain, 100);
	}

	// Ten frames would reach 138, so the angle is held at exactly 135 before it turns back.
	EXPECT_EQ(rain.GetWiperAngle(), 135.0F);
	Frame(&rain, 100);
	EXPECT_NEAR(rain.GetWiperAngle(), 125.7F, 1.0e-3F);

	// Switched off on the way down, it finishes to 45 and stays.
	rain.SetWiperRunning(false);
	for (int32 a = 0; a < 12; a++)
	{
		Frame(&rain, 100);
	}

	EXPECT_EQ(rain.GetWiperAngle(), 45.0F);

	// Switched off on the way up, it goes on to 135 first.
	rain.SetWiperRunning(true);
	Frame(&rain, 100);
	Frame(&rain, 100);
	rain.SetWiperRunning(false);
	Frame(&rain, 100);
	EXPECT_GT(rain.GetWiperAngle(), 63.0F);
	// From 72.9 the blade needs 7 frames to reach 135 and 10 more to come down, so 30 leave time
	// to show that it stays parked.
	for (int32 a = 0; a < 30; a++)
	{
		Frame(&rain, 100);
	}

	EXPECT_EQ(rain.GetWiperAngle(), 45.0F);
}

TEST_F(WindscreenRainTest, ADryScreenOnlyMovesTheWiperAndTheClock)
{
	WindscreenRainTexture rain(front, side);
	rain.CreateTextures();
	Frame(&rain, 10);
	// A copy, because GetFrontPixels points at the live pixels.
	std::vector<uint32> before(rain.GetFrontPixels(), rain.GetFrontPixels() + kWidth * kHeight);

	rain.SetWiperRunning(true);
	for (int32 a = 0; a < 6; a++)
	{
		Frame(&rain, 100);
	}

	EXPECT_GT(rain.GetWiperAngle(), 45.0F);
	// 10 + 6 * 100 ms: on dry glass the clock runs past the 400 ms of a fade step without being
	// reduced.
	EXPECT_EQ(rain.GetTimeAccumulator(), 610);
	EXPECT_EQ(std::vector<uint32>(rain.GetFrontPixels(), rain.GetFrontPixels() + kWidth * kHeight), before);
}

TEST_F(WindscreenRainTest, RainStampsDropsThatFadeOnceItStops)
{
	WindscreenRainTexture rain(front, side);
	rain.CreateTextures();
	{
		SteadyRain shower(1.0F);
		Frame(&rain, 20);
	}

	// About 60 drops on 2560 pixels, the marker at the corner.
	const uint32 *f = rain.GetFrontPixels();
	int32 wet = 0;
	for (int32 a = 0; a < kWidth * kHeight; a++)
	{
		wet += (f[a] >> 24) != 0;
	}

	EXPECT_GT(wet, 200);
	EXPECT_LT(wet, 900);
	EXPECT_EQ(Alpha(f, 0, 0), 80U);

	// The rain has stopped: every 400 ms each alpha drops by one, until the glass is dry and updating stops.
	Frame(&rain, 250);
	Frame(&rain, 150);
	EXPECT_EQ(Alpha(f, 0, 0), 79U);
	// Two frames of 200 ms make one fade step, so 158 frames take the remaining 79 off the corner.
	for (int32 a = 0; a < 79 * 2; a++)
	{
		Frame(&rain, 200);
	}

	EXPECT_EQ(Alpha(f, 0, 0), 0U);
	int32 left = 0;
	for (int32 a = 0; a < kWidth * kHeight; a++)
	{
		left += (f[a] >> 24) != 0;
	}

	EXPECT_EQ(left, 0);
}

TEST_F(WindscreenRainTest, TheBladesWipeTheirPath)
{
	WindscreenRainTexture rain(front, side);
	rain.CreateTextures();
	for (int32 y = 0; y < kHeight; y += 2)
	{
		for (int32 x = 0; x < kWidth; x += 2)
		{
			rain.AddDrop(x, y);
		}
	}

	const uint32 *f = rain.GetFrontPixels();
	const uint32 *s = rain.GetSidePixels();
	rain.SetWiperRunning(true);
	Frame(&rain, 100);

	// The left tip went from 45 to 54.3 degrees about its pivot (16, -4) with a blade of 24 pixels.
	float length = 24.0F;
	int32 oldX = (int32) (16.0F + length * cosf(45.0F * K::radians));
	int32 oldY = (int32) (-4.0F + length * sinf(45.0F * K::radians));
	int32 newX = (int32) (16.0F + length * cosf(54.3F * K::radians));
	int32 newY = (int32) (-4.0F + length * sinf(54.3F * K::radians));
	// The slope below divides by oldX - newX. Here the tip moves from (32, 12) to (30, 15).
	ASSERT_NE(oldX, newX);
	int32 cleared = 0;
	for (int32 x = newX; x != oldX; x += (oldX > newX) ? 1 : -1)
	{
		// The row on the straight line between the two tips: column 31 gives 15 - 1.5 = 13.5, and
		// the 24 rows around it must be clear.
		float y = (float) newY + (float) (oldY - newY) / (float) (oldX - newX) * (float) (x - newX);
		for (int32 offset = -12; offset < 12; offset++)
		{
			int32 row = (int32) (y + (float) offset);
			if ((row >= 0) && (row < kHeight))
			{
				EXPECT_EQ(Alpha(f, x, row), 0U) << x << ", " << row;
				cleared++;
			}
		}
	}

	// Guards against a loop that clips every row and so checks nothing; here two columns of 24
	// rows give 48.
	EXPECT_GT(cleared, 20);

	// The right blade mirrors it; the side glass is never wiped, and nothing far from the blades is.
	EXPECT_EQ(Alpha(f, kWidth - 1 - newX, newY), 0U);
	EXPECT_NE(Alpha(s, newX, newY), 0U);
	EXPECT_NE(Alpha(f, kWidth / 2, kHeight - 2), 0U);
}
