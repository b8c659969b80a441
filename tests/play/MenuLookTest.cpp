/*
 * Drives the program to its main menu and judges what is on screen there. One test measures the
 * text boxes of the tutorial's introduction window against each other and the window's frame. The
 * other restarts the program at two hours of the day and compares the street lamps and the sky's
 * brightness in a grabbed frame. The hour is changed through the process's TZ variable while the
 * system clock stays as it is, so the zone is set before the restart and put back when the test
 * ends.
 */
#include "PlayFixture.h"

#include "application/GameWorld.h"
#include "application/StreetLamp.h"
#include "story/MainMenu.h"
#include "story/NewGameWindow.h"

#include "world/Light.h"

#include <cmath>
#include <stdio.h>
#include <time.h>

using namespace Kz;
using KzTest::PlayFixture;

namespace
{
	class MenuLookTest : public PlayFixture
	{
		protected:

			std::string previousZone;
			bool zoneSet = false;

			void TearDown(void) override
			{
				// The environment belongs to the whole process, so a zone left behind would reach
				// later tests run in it.
				PlayFixture::TearDown();
				if (zoneSet)
				{
					if (previousZone.empty())
					{
						unsetenv("TZ");
					}
					else
					{
						setenv("TZ", previousZone.c_str(), 1);
					}

					tzset();
				}
			}

			// The computer's clock reads the given local time: the zone's offset from UTC is chosen for it.
			void SetLocalTime(int hour, int minute)
			{
				// Only a test's first call saves the zone; a second would save the one set here,
				// and TearDown would restore that.
				if (!zoneSet)
				{
					const char *zone = getenv("TZ");
					previousZone = (zone) ? zone : "";
					zoneSet = true;
				}

				// UTC does not depend on TZ, so a repeated call still reckons from the true time.
				time_t now = time(nullptr);
				tm utc = {};
				gmtime_r(&now, &utc);
				int offset = (utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec) - (hour * 3600 + minute * 60);
				// Wraps the offset into half a day either side of UTC. At 02:00 UTC with 23:10
				// wanted, 7200 - 83400 = -76200 becomes 10200, written as KZT+02:50:00, and the
				// local time reads 23:10 of the day before.
				offset = ((offset % 86400) + 86400) % 86400;
				if (offset > 43200)
				{
					offset -= 86400;
				}

				// A POSIX zone's offset is what is added to the local time to give UTC.
				int size = (offset < 0) ? -offset : offset;
				char zone[32];
				snprintf(zone, sizeof(zone), "KZT%c%02d:%02d:%02d", (offset < 0) ? '-' : '+', size / 3600, (size / 60) % 60, size % 60);
				setenv("TZ", zone, 1);
				tzset();
			}

			// A fatal assertion leaves only this function, so the caller wraps it in
			// ASSERT_NO_FATAL_FAILURE to stop as well.
			void OpenTutorialIntro(void)
			{
				ASSERT_TRUE(RunUntil([] { return (FindText("New Game") != nullptr); }, 30.0F)) << "the main menu opens\n" << InterfaceTexts();
				ClickText("New Game");
				ASSERT_TRUE(RunUntil([] { return (FindText("Tutorial: Learning to Drive") != nullptr); }, 5.0F));
				ClickText("OK");
				ASSERT_TRUE(RunUntil([] { return (TheTutorialIntroWindow != nullptr); }, 5.0F));
			}

			static float Brightness(uint32 pixel)
			{
				return (float((pixel & 0xFF) + ((pixel >> 8) & 0xFF) + ((pixel >> 16) & 0xFF)) / 3.0F);
			}

			// The mean brightness (0 to 255) of a rectangle of the frame, and how far its pixels stray from it.
			void MeasureArea(const std::vector<uint32>& picture, int left, int top, int right, int bottom, float *mean, float *spread) const
			{
				// The right and bottom edges are exclusive, and the rectangle must hold at least
				// one pixel because the mean divides by the count. The spread is the largest
				// single deviation, so it needs a second pass once the mean is known.
				double sum = 0.0;
				int count = 0;
				for (int y = top; y < bottom; y++)
				{
					for (int x = left; x < right; x++)
					{
						sum += Brightness(picture[size_t(y) * size_t(grabWidth) + size_t(x)]);
						count++;
					}
				}

				*mean = float(sum / count);
				*spread = 0.0F;
				for (int y = top; y < bottom; y++)
				{
					for (int x = left; x < right; x++)
					{
						*spread = std::max(*spread, std::fabs(Brightness(picture[size_t(y) * size_t(grabWidth) + size_t(x)]) - *mean));
					}
				}
			}
	};

	// The element's own texts, exactly.
	const TextElement *FindOwnText(const Element *root, const char *text)
	{
		for (const Element *element = root; element; element = root->GetNextNode(element))
		{
			if (element->GetElementType() == kElementText)
			{
				const char *shown = static_cast<const TextElement *>(element)->GetText();
				if ((shown) && (std::string(shown) == text))
				{
					return (static_cast<const TextElement *>(element));
				}
			}
		}

		return (nullptr);
	}
}

TEST_F(MenuLookTest, TutorialIntroRowsKeepClearOfTheirExplanations)
{
	ASSERT_NO_FATAL_FAILURE(OpenTutorialIntro());
	Wait(0.5F);
	std::vector<uint32> picture = Grab();
	WriteScreenshot(picture, "tutorial-intro");

	const Window *window = TheTutorialIntroWindow;
	ASSERT_NE(window, nullptr);
	KzTest::ScreenBox frame = ElementBox(window);

	// Both lists grow in step, so names[a] labels boxes[a]; nine rows give 18 entries.
	std::vector<KzTest::ScreenBox> boxes;
	std::vector<std::string> names;
	for (int32 n = 1; n <= 9; n++)
	{
		// Adding n raises the last character of the code: for n = 3, C000 becomes C003. This holds
		// up to 9, the last digit.
		const char *control = GetMenuString(StringID('MAIN', 'SNGL', 'TUTO', Type('C000') + n));
		const char *info = GetMenuString(StringID('MAIN', 'SNGL', 'TUTO', Type('I000') + n));
		const TextElement *controlText = FindOwnText(window, control);
		const TextElement *infoText = FindOwnText(window, info);
		ASSERT_NE(controlText, nullptr) << control;
		ASSERT_NE(infoText, nullptr) << info;
		EXPECT_EQ(infoText->GetTextScale(), 0.75F);

		KzTest::ScreenBox controlBox = DrawnBox(controlText);
		KzTest::ScreenBox infoBox = DrawnBox(infoText);
		ASSERT_FALSE(controlBox.Empty()) << control;
		ASSERT_FALSE(infoBox.Empty()) << info;

		// A clear gap between a control's name and its explanation, on the same row.
		EXPECT_GE(infoBox.left - controlBox.right, 6.0F) << "\"" << control << "\" reaches \"" << info << "\"";
		// The two boxes share a row when their vertical extents overlap, so they need not be
		// equally high.
		EXPECT_LT(infoBox.top, controlBox.bottom) << "row " << n;
		EXPECT_GT(infoBox.bottom, controlBox.top) << "row " << n;

		boxes.push_back(controlBox);
		boxes.push_back(infoBox);
		names.push_back(control);
		names.push_back(info);
	}

	// Every text inside the dialog, none touching another.
	for (size_t a = 0; a < boxes.size(); a++)
	{
		EXPECT_TRUE(frame.Contains(boxes[a], 8.0F)) << "\"" << names[a] << "\" leaves the dialog, to x " << boxes[a].right << " of " << frame.right;
		for (size_t b = a + 1; b < boxes.size(); b++)
		{
			EXPECT_FALSE(boxes[a].Touches(boxes[b])) << "\"" << names[a] << "\" touches \"" << names[b] << "\"";
		}
	}

	EXPECT_EQ(log.Errors(), "");
}

TEST_F(MenuLookTest, MenuSkyAndLampsFollowTheClock)
{
	struct ClockCase
	{
		int		hour;
		bool	night;
		const char	*shot;
	};

	// The checks after the loop rely on this order: index 0 is the night, index 1 the day.
	const ClockCase cases[] = {{23, true, "menu-night"}, {13, false, "menu-noon"}};
	float skyBrightness[2] = {};
	for (int c = 0; c < 2; c++)
	{
		const ClockCase& clock = cases[c];
		SetLocalTime(clock.hour, 10);
		ASSERT_NO_FATAL_FAILURE(RestartProgram());
		ASSERT_TRUE(RunUntil([] { return (FindText("New Game") != nullptr); }, 30.0F)) << "the main menu opens\n" << InterfaceTexts();
		ASSERT_TRUE(MenuWorldInterface::MenuWorldShown());

		// The lamps fade in over a second.
		Wait(1.5F);

		GameWorld *world = GameWorld::Get();
		ASSERT_NE(world, nullptr);
		StreetLampList *lamps = world->GetStreetLamps();
		ASSERT_NE(lamps, nullptr);
		ASSERT_GT(lamps->GetLampCount(), 0);
		EXPECT_EQ(lamps->GetLampsOn(), clock.night) << clock.hour << ":10";

		int32 lit = 0;
		for (const StreetLamp *lamp = lamps->GetFirstLamp(); lamp; lamp = lamp->Next())
		{
			const Light *light = lamp->GetLightNode();
			lit += ((light) && (!(light->GetNodeFlags() & Node::kNodeDisabled))) ? 1 : 0;
		}

		// One lit lamp is enough at night, but at noon a single one fails.
		EXPECT_EQ(lit > 0, clock.night) << lit << " lamps lit at " << clock.hour << ":10";

		std::vector<uint32> picture = Grab();
		WriteScreenshot(picture, clock.shot);

		// The menu's camera sees the sky above the roofs at the top left; a plain sky has one colour there.
		float spread = 0.0F;
		MeasureArea(picture, 0, 0, 150, 4, &skyBrightness[c], &spread);
		// The spread is a maximum, so one pixel of roof or lamp far from the sky's colour fails
		// this.
		EXPECT_LT(spread, 12.0F) << "the top left of the menu's view shows the sky alone";
		EXPECT_EQ(log.Errors(), "");
	}

	// A night sky is dark where the day's is bright.
	EXPECT_LT(skyBrightness[0], 60.0F) << "the night sky";
	EXPECT_GT(skyBrightness[1], 110.0F) << "the day sky";
	// The ratio is the stricter check once the night exceeds about 37: at 50, the day must pass
	// 150.
	EXPECT_GT(skyBrightness[1], skyBrightness[0] * 3.0F);
}
