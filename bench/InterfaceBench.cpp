#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "devices/InputMgr.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "interface/EditableText.h"
#include "interface/Font.h"
#include "interface/InterfaceMgr.h"
#include "interface/ListBox.h"
#include "interface/Menus.h"
#include "interface/Widgets.h"
#include "platform/PlatformWindow.h"

#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

using namespace Kz;

// The interface's share of a frame with 1 and 20 open windows of a dozen widgets each: a mouse move over
// them, the interface task (tracking, tool tips, window tasks) and the render task (updates, the rebuild of
// a slider that changes every frame, collecting and drawing the render list). The frame's begin and swap
// are left out: they cost the same with or without windows. Run from the build folder (its Data/ holds
// the fonts) under a display.
namespace
{
	void StopInterface(void)
	{
		Manager<InterfaceMgr>::Delete();
		Manager<InputMgr>::Delete();
		Manager<DisplayMgr>::Delete();
		Platform::DestroyMainWindow();
		Platform::TerminateVideo();
		Manager<ResourceMgr>::Delete();
		Manager<Engine>::Delete();
	}

	bool StartInterface(void)
	{
		static bool started = (Manager<Engine>::New() == kEngineOkay) && (Manager<ResourceMgr>::New() == kEngineOkay)
			&& (Platform::InitializeVideo()) && (Platform::CreateMainWindow("Kz Engine", 640, 480))
			&& (Manager<DisplayMgr>::New() == kEngineOkay) && (Manager<InputMgr>::New() == kEngineOkay)
			&& (Manager<InterfaceMgr>::New() == kEngineOkay) && (atexit(&StopInterface) == 0);
		return (started);
	}

	Window *MakeWindow(Font *font, int32 index, SliderElement **slider)
	{
		Window *window = new Window(300.0F, 180.0F, "Window", kWindowTitleBar | kWindowCloseBox | kWindowResizeBox);
		window->SetElementPosition(Point3D(20.0F + (float) (index % 5) * 60.0F, 60.0F + (float) (index / 5) * 50.0F, 0.0F));
		auto place = [window](Element *element, float x, float y)
		{
			element->SetElementPosition(Point3D(x, y, 0.0F));
			window->AppendSubnode(element);
		};

		place(new PushButtonElement("OK", font), 220.0F, 150.0F);
		place(new PushButtonElement("Cancel", font), 140.0F, 150.0F);
		place(new CheckBoxElement("Check", font), 30.0F, 10.0F);
		place(new RadioButtonElement("One", font), 120.0F, 10.0F);
		place(new RadioButtonElement("Two", font), 180.0F, 10.0F);
		*slider = new SliderElement(120.0F, 100);
		place(*slider, 20.0F, 40.0F);

		ListBoxElement *list = new ListBoxElement(120.0F, 65.0F, 5, 13.0F, font);
		for (int32 a = 0; a < 20; a++)
		{
			list->AddListItem(new ListBoxItem("List item"));
		}

		place(list, 20.0F, 70.0F);
		EditableTextElement *text = new EditableTextElement(120.0F, 13.0F, 40, font);
		text->SetText("Some text");
		place(text, 160.0F, 40.0F);
		PopupMenuElement *popup = new PopupMenuElement(100.0F, 13.0F, 13.0F, font);
		popup->GetMenu()->Append(new MenuItem("Choice"));
		popup->SetSelection(0);
		place(popup, 160.0F, 70.0F);
		place(new ColorBoxElement(20.0F, 20.0F, ColorRGBA(0.2F, 0.4F, 0.8F, 1.0F)), 160.0F, 100.0F);
		return (window);
	}

	void InterfaceFrame(benchmark::State& state)
	{
		if (!StartInterface())
		{
			state.SkipWithError("no display");
			return;
		}

		Font *font = Font::Get("font/Gui");
		int32 windowCount = (int32) state.range(0);
		std::vector<Window *> windows;
		std::vector<SliderElement *> sliders;
		for (int32 a = 0; a < windowCount; a++)
		{
			SliderElement *slider;
			windows.push_back(MakeWindow(font, a, &slider));
			sliders.push_back(slider);
			TheInterfaceMgr->AddElement(windows.back());
		}

		int32 frame = 0;
		for (auto _ : state)
		{
			TheInterfaceMgr->HandleMouseEvent(kEventMouseMove, {100 + (frame & 63), 200});
			TheInterfaceMgr->InterfaceTask();
			if (!sliders.empty())
			{
				sliders.back()->SetValue(frame % 100);
			}

			TheInterfaceMgr->RenderTask();
			frame++;
		}

		glFinish();
		for (Window *window : windows)
		{
			delete window;
		}

		if (font)
		{
			font->Release();
		}
	}
}

BENCHMARK(InterfaceFrame)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);
