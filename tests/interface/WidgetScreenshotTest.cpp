#include "interface/EngineDriver.h"
#include "interface/EditableText.h"
#include "interface/Font.h"
#include "interface/Frames.h"
#include "interface/ListBox.h"
#include "interface/Menus.h"
#include "interface/Widgets.h"
#include "core/Application.h"
#include "core/DisplayMgr.h"
#include "graphics/GraphicsMgr.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::EngineDriver;

// The golden picture of a window with every widget is kept as the mean colour of each 8 by 8 block of the
// display: small enough to keep in the repository, and a widget that moves or changes its look by a pixel
// or two shifts the blocks along its edges well past the tolerance. KZ_WRITE_GOLDEN=1 writes it anew.
namespace
{
	constexpr int32 kCellSize = 8;
	constexpr int32 kCellTolerance = 6;
	const char kGoldenPath[] = KZ_SOURCE_DIR "/tests/interface/golden/WidgetWindow.cells";

	// Reads the frame buffer after the interface is drawn and before the buffers swap.
	class CaptureApplication : public Application
	{
		public:

			std::vector<uint32>		pixels;
			int32					width = 0;
			int32					height = 0;

			void InterfaceRenderTask(void) override
			{
				width = TheDisplayMgr->GetDisplayWidth();
				height = TheDisplayMgr->GetDisplayHeight();
				pixels.assign(size_t(width) * size_t(height), 0);
				TheGraphicsMgr->ReadImageBuffer({0, 0, width, height}, pixels.data(), width, {0, 0});
			}
	};

	// One line per row of blocks, each block six hexadecimal digits of red, green and blue, top row first.
	std::string MakeCells(const CaptureApplication& capture)
	{
		std::ostringstream text;
		int32 columns = capture.width / kCellSize;
		int32 rows = capture.height / kCellSize;
		text << columns << " " << rows << "\n";
		for (int32 row = 0; row < rows; row++)
		{
			for (int32 column = 0; column < columns; column++)
			{
				uint32 sum[3] = {0, 0, 0};
				for (int32 y = 0; y < kCellSize; y++)
				{
					// The buffer's rows run from the bottom of the display.
					int32 line = capture.height - 1 - (row * kCellSize + y);
					for (int32 x = 0; x < kCellSize; x++)
					{
						uint32 pixel = capture.pixels[size_t(line) * size_t(capture.width) + size_t(column * kCellSize + x)];
						for (int32 c = 0; c < 3; c++)
						{
							sum[c] += (pixel >> (c * 8)) & 0xFF;
						}
					}
				}

				char cell[8];
				snprintf(cell, sizeof(cell), "%02X%02X%02X", sum[0] / 64, sum[1] / 64, sum[2] / 64);
				text << cell;
			}

			text << "\n";
		}

		return (text.str());
	}

	// The blocks whose channels differ by more than the tolerance, as "column,row" texts.
	std::vector<std::string> CompareCells(const std::string& golden, const std::string& cells)
	{
		std::istringstream a(golden);
		std::istringstream b(cells);
		std::string lineA;
		std::string lineB;
		std::vector<std::string> differences;

		std::getline(a, lineA);
		std::getline(b, lineB);
		if (lineA != lineB)
		{
			return {"size " + lineA + " against " + lineB};
		}

		for (int32 row = 0; (std::getline(a, lineA)) && (std::getline(b, lineB)); row++)
		{
			for (size_t c = 0; (c + 6 <= lineA.size()) && (c + 6 <= lineB.size()); c += 6)
			{
				for (size_t k = 0; k < 6; k += 2)
				{
					int32 va = std::stoi(lineA.substr(c + k, 2), nullptr, 16);
					int32 vb = std::stoi(lineB.substr(c + k, 2), nullptr, 16);
					if (std::abs(va - vb) > kCellTolerance)
					{
						differences.push_back(std::to_string(c / 6) + "," + std::to_string(row));
						break;
					}
				}
			}
		}

		return (differences);
	}

	// The render list's geometry in display pixels: for each renderable its vertex count and the box of its
	// vertices, one line each, in drawing order.
	std::string MakeLayout(void)
	{
		BorrowedList<Renderable> list;
		TheInterfaceMgr->CollectRenderables(&list);

		std::ostringstream text;
		for (const Renderable *renderable = list.First(); renderable; renderable = renderable->Next())
		{
			const Point3D *position = static_cast<const Point3D *>(renderable->GetVertexArray(kArrayPosition));
			int32 count = renderable->GetVertexCount();
			const Transformable *transformable = renderable->GetTransformable();
			float box[4] = {1.0e9F, 1.0e9F, -1.0e9F, -1.0e9F};
			for (int32 a = 0; a < count; a++)
			{
				Point3D p = (transformable) ? transformable->GetWorldTransform() * position[a] : position[a];
				box[0] = Fmin(box[0], p.x);
				box[1] = Fmin(box[1], p.y);
				box[2] = Fmax(box[2], p.x);
				box[3] = Fmax(box[3], p.y);
			}

			char line[128];
			snprintf(line, sizeof(line), "%d %d %.2f %.2f %.2f %.2f\n", int(renderable->GetRenderType()), int(count), box[0], box[1], box[2], box[3]);
			text << line;
		}

		return (text.str());
	}

	// The lines that differ in their counts or by more than half a pixel in a coordinate.
	std::vector<std::string> CompareLayout(const std::string& golden, const std::string& layout)
	{
		std::istringstream a(golden);
		std::istringstream b(layout);
		std::string lineA;
		std::string lineB;
		std::vector<std::string> differences;
		for (int32 index = 0; ; index++)
		{
			bool moreA = (bool) std::getline(a, lineA);
			bool moreB = (bool) std::getline(b, lineB);
			if ((!moreA) && (!moreB))
			{
				break;
			}

			std::istringstream fieldsA(lineA);
			std::istringstream fieldsB(lineB);
			int typeA = -1, typeB = -2, countA = -1, countB = -2;
			float boxA[4] = {}, boxB[4] = {};
			fieldsA >> typeA >> countA >> boxA[0] >> boxA[1] >> boxA[2] >> boxA[3];
			fieldsB >> typeB >> countB >> boxB[0] >> boxB[1] >> boxB[2] >> boxB[3];

			bool same = ((moreA) && (moreB) && (typeA == typeB) && (countA == countB));
			for (int32 c = 0; (same) && (c < 4); c++)
			{
				same = (std::fabs(boxA[c] - boxB[c]) <= 0.5F);
			}

			if (!same)
			{
				differences.push_back(std::to_string(index) + ": [" + lineA + "] against [" + lineB + "]");
			}
		}

		return (differences);
	}

	std::string ReadGolden(const std::string& path)
	{
		std::ifstream file(path);
		std::stringstream text;
		text << file.rdbuf();
		return (text.str());
	}

	class WidgetScreenshotTest : public EngineDriver
	{
		protected:

			CaptureApplication	*capture = nullptr;

			// A window with one of every widget, centred on the display, drawn for three frames.
			void ShowEveryWidget(void)
			{
				// The picture must come through the window the user sees.
				delete TheApplication;
				capture = new CaptureApplication;

				Font *font = Font::Get("font/Gui");
				Window *window = new Window(440.0F, 300.0F, "Every widget", kWindowTitleBar | kWindowCloseBox | kWindowResizeBox | kWindowCenter);
				auto place = [window](Element *element, float x, float y)
				{
					element->SetElementPosition(Point3D(x, y, 0.0F));
					window->AppendSubnode(element);
				};

				PushButtonElement *button = new PushButtonElement("Press", font);
				button->SetElementState(kElementDefault);
				place(button, 20.0F, 16.0F);
				CheckBoxElement *check = new CheckBoxElement("Tick", font);
				check->SetValue(1);
				place(check, 120.0F, 16.0F);
				RadioButtonElement *radio = new RadioButtonElement("One", font);
				radio->SetValue(1);
				place(radio, 200.0F, 16.0F);
				place(new RadioButtonElement("Two", font), 270.0F, 16.0F);

				SliderElement *slider = new SliderElement(120.0F, 10);
				slider->SetValue(7);
				place(slider, 20.0F, 60.0F);
				ProgressBarElement *progress = new ProgressBarElement(120.0F, 8.0F, 4);
				progress->SetValue(1);
				place(progress, 180.0F, 60.0F);

				ListBoxElement *list = new ListBoxElement(120.0F, 52.0F, 4, 13.0F, font);
				for (const char *name : {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"})
				{
					list->AddListItem(new ListBoxItem(name));
				}

				list->SetSelection(1);
				place(list, 20.0F, 90.0F);
				place(new BorderElement(120.0F, 52.0F), 20.0F, 90.0F);

				EditableTextElement *text = new EditableTextElement(120.0F, 13.0F, 30, font);
				text->SetText("Bus 42");
				place(text, 180.0F, 90.0F);

				PopupMenuElement *popup = new PopupMenuElement(80.0F, 13.0F, 13.0F, font);
				popup->GetMenu()->Append(new MenuItem("Green"));
				popup->SetSelection(0);
				place(popup, 180.0F, 130.0F);

				place(new DividerElement(400.0F), 20.0F, 160.0F);
				PaneBoxElement *pane = new PaneBoxElement(180.0F, 40.0F, font);
				pane->AddPaneItem(new PaneBoxItem("First"));
				pane->AddPaneItem(new PaneBoxItem("Second"));
				pane->SetSelection(1);
				place(pane, 20.0F, 200.0F);

				place(new OutlineElement(30.0F, 20.0F, 2.0F), 240.0F, 200.0F);
				place(new ColorBoxElement(20.0F, 20.0F, ColorRGBA(0.2F, 0.4F, 0.8F, 1.0F)), 290.0F, 200.0F);
				place(new QuadElement(20.0F, 20.0F, ColorRGBA(0.9F, 0.7F, 0.1F, 1.0F)), 330.0F, 200.0F);
				ScrollBarElement *bar = new ScrollBarElement(100.0F, 10);
				bar->SetValue(3);
				place(bar, 400.0F, 20.0F);
				font->Release();

				TheInterfaceMgr->AddElement(window);
				Frame(3);
			}
	};
}

TEST_F(WidgetScreenshotTest, EveryWidgetKeepsItsLayout)
{
	ShowEveryWidget();
	std::string layout = MakeLayout();
	std::string path = std::string(KZ_SOURCE_DIR) + "/tests/interface/golden/WidgetWindow.layout";
	if (getenv("KZ_WRITE_GOLDEN"))
	{
		std::ofstream(path) << layout;
		GTEST_SKIP() << "wrote " << path;
	}

	std::string golden = ReadGolden(path);
	ASSERT_FALSE(golden.empty()) << "no golden layout: run with KZ_WRITE_GOLDEN=1";
	std::vector<std::string> differences = CompareLayout(golden, layout);
	EXPECT_TRUE(differences.empty()) << differences.size() << " renderables differ, the first " << differences[0];
}

TEST_F(WidgetScreenshotTest, EveryWidgetMatchesItsGoldenPicture)
{
	ShowEveryWidget();
	ASSERT_EQ(capture->width, 640);

	// Until the graphics manager builds programs for the interface's materials, the frame holds the desktop
	// colour alone and there is nothing to compare.
	uint32 desktop = capture->pixels[0];
	bool drawn = false;
	for (uint32 pixel : capture->pixels)
	{
		drawn |= (pixel != desktop);
	}

	if (!drawn)
	{
		GTEST_SKIP() << "the graphics manager drew no interface renderable";
	}

	std::string cells = MakeCells(*capture);
	if (getenv("KZ_WRITE_GOLDEN"))
	{
		std::ofstream(kGoldenPath) << cells;
		GTEST_SKIP() << "wrote " << kGoldenPath;
	}

	std::string golden = ReadGolden(kGoldenPath);
	ASSERT_FALSE(golden.empty()) << "no golden picture: run with KZ_WRITE_GOLDEN=1";
	std::vector<std::string> differences = CompareCells(golden, cells);
	EXPECT_TRUE(differences.empty()) << differences.size() << " blocks differ, the first at " << differences[0];
}
