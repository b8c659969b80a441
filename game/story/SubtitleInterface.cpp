#include "story/SubtitleInterface.h"

#include "application/GameApplication.h"
#include "core/Text.h"
#include "core/TimeMgr.h"
#include "interface/Font.h"
#include "interface/InterfaceMgr.h"
#include "interface/Menus.h"

using namespace Kz;

namespace Kz
{
	SubtitleInterface *TheSubtitleInterface = nullptr;
}

SubtitleInterface::SubtitleInterface()
{
	TheSubtitleInterface = this;

	Font *font = Font::Get("font/Bold");
	messageText = new TextElement(nullptr, font);
	if (font)
	{
		font->Release();
	}

	// Without its text the panel is not kept (Create).
	if (messageText)
	{
		messageText->SetTextColor(ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
		messageText->SetTextFlags(kTextWrapped);
		messageText->SetElementSize((float) kTextWidth, 0.0F);
		AppendSubnode(messageText);
	}

	SetElementPosition(Point3D((float) kLeft, (float) kTop, 0.0F));
	lineTimer = kLineTime;
}

SubtitleInterface::~SubtitleInterface()
{
	TheSubtitleInterface = nullptr;
}

void SubtitleInterface::Create(void)
{
	if (TheSubtitleInterface)
	{
		return;
	}

	// Without the panel the game runs on with its messages unseen.
	uint64 failed = GetThreadFailedRequestCount();
	SubtitleInterface *screen = new SubtitleInterface;
	if (KeepBuiltScreen(screen, failed))
	{
		TheGameApplication->AddInterface(screen);
	}
}

bool SubtitleInterface::HoldsText(void) const
{
	return (messageText->GetTextLength() > 0);
}

void SubtitleInterface::CutText(int32 offset)
{
	const char *text = messageText->GetText();
	if ((!text) || (offset >= messageText->GetTextLength()))
	{
		messageText->SetText(nullptr);
		return;
	}

	// SetText copies a text that lies in the element's own storage.
	messageText->SetText(text + offset);
}

void SubtitleInterface::AddText(const char *text)
{
	if (!text)
	{
		return;
	}

	if (HoldsText())
	{
		// [INIT] keeps the colour or alignment codes of one message from reaching the next.
		String<0> joined(messageText->GetText());
		joined += "\n[INIT]";
		joined += text;
		messageText->SetText(joined);
	}
	else
	{
		messageText->SetText(text);
	}

	messageText->SplitLines();
	int32 lineCount = messageText->GetLineCount();
	if (lineCount > kMaxLineCount)
	{
		// The end of the line before the sixth one from the end.
		CutText(messageText->GetLineTable()[lineCount - kMaxLineCount - 1]);
	}

	lineTimer = kLineTime;
}

void SubtitleInterface::InterfaceTask(void)
{
	if (HoldsText())
	{
		lineTimer -= (TheTimeMgr) ? TheTimeMgr->GetSystemDeltaTime() : 0;
		if (lineTimer <= 0)
		{
			// A line's three seconds go by one wrapped line at a time, but a message leaves whole, once all of its
			// lines' time has passed: its tail alone would read as a message of its own.
			lineTimer += kLineTime;
			expiredLines++;
			messageText->SplitLines();
			int32 lineBreak = Text::FindChar(messageText->GetText(), '\n');
			int32 end = (lineBreak >= 0) ? lineBreak + 1 : messageText->GetTextLength();
			// The table holds where each wrapped line ends.
			int32 lines = 0;
			const int32 *lineTable = messageText->GetLineTable();
			for (int32 a = 0; (a < messageText->GetLineCount()) && ((a == 0) || (lineTable[a - 1] < end)); a++)
			{
				lines++;
			}

			if (expiredLines >= lines)
			{
				expiredLines = 0;
				CutText(end);
			}
		}
	}
	else
	{
		expiredLines = 0;
	}

	float top = (float) kTop;
	const MenuBarElement *menuBar = (TheInterfaceMgr) ? TheInterfaceMgr->GetMenuBar() : nullptr;
	if ((menuBar) && (!(menuBar->GetElementState() & kElementHidden)))
	{
		top += menuBar->GetElementHeight();
	}

	if (GetElementPosition().y != top)
	{
		SetElementPosition(Point3D((float) kLeft, top, 0.0F));
		Invalidate();
	}
}
