#include "GameScreenFixture.h"

#include "story/IntroWindow.h"
#include "story/SubtitleInterface.h"

#include "interface/Menus.h"

#include <string>

using namespace Kz;
using KzTest::GameScreenFixture;

namespace
{
	class SubtitleTest : public GameScreenFixture
	{
		protected:

			SubtitleInterface	*panel = nullptr;

			void SetUp(void) override
			{
				GameScreenFixture::SetUp();
				ASSERT_NE(TheIntroWindow, nullptr);

				// The intro's picture would lie over the panel.
				TheIntroWindow->Close();
				panel = TheSubtitleInterface;
				ASSERT_NE(panel, nullptr);
			}

			std::string Text(void) const
			{
				const char *text = panel->GetMessageText()->GetText();
				return ((text) ? text : "");
			}

			int32 Lines(void) const
			{
				TextElement *element = panel->GetMessageText();
				element->SplitLines();
				return ((element->GetTextLength() > 0) ? element->GetLineCount() : 0);
			}

			void Run(int32 milliseconds)
			{
				for (int32 t = 0; t < milliseconds; t += 100)
				{
					Frame(100);
				}
			}

			// White glyph pixels in the panel's corner of the display.
			float PanelShare(void) const
			{
				return (ColorShare(0xFFFFFF, 24, 0, 0, 460, 120));
			}
	};
}

TEST_F(SubtitleTest, ThePanelKeepsTheLastSixLines)
{
	for (int32 n = 1; n <= 8; n++)
	{
		panel->AddText(("Line " + std::to_string(n)).c_str());
		Frame(100);
	}

	EXPECT_EQ(Lines(), 6);
	std::string text = Text();
	EXPECT_EQ(text.rfind("[INIT]Line 3\n", 0), 0U) << text;
	EXPECT_NE(text.find("\n[INIT]Line 8"), std::string::npos) << text;
	EXPECT_EQ(text.find("Line 2"), std::string::npos) << text;
}

TEST_F(SubtitleTest, LinesLeaveThreeSecondsApartOnWallClockTime)
{
	panel->AddText("Alone");
	Frame();
	EXPECT_GT(PanelShare(), 0.002F);
	Run(2900);
	EXPECT_EQ(Text(), "Alone");
	Frame(100);
	EXPECT_EQ(Text(), "");
	EXPECT_LT(PanelShare(), 0.0002F);

	// A paused game stops game time, not the panel.
	TheTimeMgr->SetTimeScale(0.0F);
	panel->AddText("First");
	panel->AddText("Second");
	Run(3000);
	EXPECT_EQ(Text(), "[INIT]Second");
	Run(2900);
	EXPECT_EQ(Text(), "[INIT]Second");
	Frame(100);
	EXPECT_EQ(Text(), "");
	EXPECT_EQ(TheTimeMgr->GetGameDeltaTime(), 0);
}

TEST_F(SubtitleTest, WrappedLinesCountAsLines)
{
	std::string words;
	for (int32 n = 0; n < 30; n++)
	{
		words += "passenger ";
	}

	panel->AddText(words.c_str());
	int32 wrapped = Lines();
	ASSERT_GE(wrapped, 3);

	// Each wrapped line has its three seconds, and the message leaves whole once all of them have passed: never
	// its tail alone.
	Run(3000 * (wrapped - 1));
	EXPECT_EQ(Lines(), wrapped);
	Run(3000);
	EXPECT_EQ(Lines(), 0);

	// A short message after a long one waits for the long one's time, then has its own.
	std::string half = words.substr(0, words.size() / 2);
	panel->AddText(half.c_str());
	int32 halfWrapped = Lines();
	ASSERT_GE(halfWrapped, 2);
	panel->AddText("Short");
	Run(3000 * halfWrapped);
	EXPECT_EQ(Text(), "[INIT]Short");
	Run(3000);
	EXPECT_EQ(Text(), "");

	// Six one-line texts push all that is left of it out.
	panel->AddText(words.c_str());
	for (int32 n = 1; n <= 6; n++)
	{
		panel->AddText(("Stop " + std::to_string(n)).c_str());
	}

	EXPECT_EQ(Lines(), 6);
	EXPECT_EQ(Text().find("passenger"), std::string::npos);
	EXPECT_EQ(Text().rfind("[INIT]Stop 1\n", 0), 0U);
}

TEST_F(SubtitleTest, ThePanelStaysBelowTheMenuBar)
{
	Frame();
	EXPECT_EQ(panel->GetElementPosition().x, 6.0F);
	EXPECT_EQ(panel->GetElementPosition().y, 4.0F);

	TheInterfaceMgr->ShowMenuBar();
	Frame();
	float bar = TheInterfaceMgr->GetMenuBar()->GetElementHeight();
	ASSERT_GT(bar, 0.0F);
	EXPECT_EQ(panel->GetElementPosition().y, bar + 4.0F);
	EXPECT_EQ(panel->GetMessageText()->GetWorldPosition().y, bar + 4.0F);

	TheInterfaceMgr->HideMenuBar();
	Frame();
	EXPECT_EQ(panel->GetElementPosition().y, 4.0F);
	EXPECT_EQ(panel->GetMessageText()->GetWorldPosition().y, 4.0F);
}
