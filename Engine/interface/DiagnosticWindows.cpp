/*
 * Puts live engine figures, the choice of graphics extensions and a command console into windows.
 * Open goes through OpenWindow, which activates the window its static instance pointer names or
 * builds a new one; constructors set that pointer and destructors clear it. Once a diagnostic
 * window is open, its InterfaceTask reads the managers and writes into the texts and graphs made
 * by the constructor. The extensions window instead writes its check boxes to the shared
 * capability tables when accepted. The console collects text as it arrives and lays it out later,
 * in its own InterfaceTask.
 */
#include "interface/DiagnosticWindows.h"
#include "interface/Dialogs.h"
#include "interface/EditableText.h"
#include "interface/Font.h"
#include "interface/Frames.h"
#include "interface/InterfaceGeometry.h"
#include "interface/InterfaceMgr.h"
#include "interface/ValueElements.h"
#include "interface/Widgets.h"
#include "core/Engine.h"
#include "core/HeapRequests.h"
#include "core/StringTable.h"
#include "core/TimeMgr.h"
#include "devices/AudioCaptureMgr.h"
#include "devices/NetworkMgr.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "world/World.h"
#include "world/WorldMgr.h"

using namespace Kz;
using namespace Kz::InterfaceGeometry;

ConsoleWindow *Kz::TheConsoleWindow = nullptr;

// Each pointer is null while its window is closed, which is how Open knows that it must build a
// new one.
FrameRateWindow *FrameRateWindow::instance = nullptr;
MemoryWindow *MemoryWindow::instance = nullptr;
StatisticsWindow *StatisticsWindow::instance = nullptr;
TaskWindow *TaskWindow::instance = nullptr;
NetworkWindow *NetworkWindow::instance = nullptr;
ExtensionsWindow *ExtensionsWindow::instance = nullptr;

namespace
{
	// Title bar, close box, passive.
	constexpr uint32 kDiagnosticWindowFlags = kWindowTitleBar | kWindowCloseBox | kWindowPassive;

	// Upper limit of a time sample before it is halved, so a bar in the frame-rate window is at
	// most 30 units tall.
	constexpr int32 kMaxFrameSample = 60;
	constexpr int32 kMaxMemorySample = 46;
	constexpr int32 kTaskUpdateInterval = 1000;
	constexpr float kExtensionRowSpacing = 18.0F;

	const ColorRGBA kWhite(1.0F, 1.0F, 1.0F, 1.0F);
	const ColorRGBA kGrey(0.5F, 0.5F, 0.5F, 1.0F);

	// Label code, y, and whether the row has a face column as well.
	struct StatisticRow
	{
		Type		code;
		float		y;
		bool		twoColumns;
	};

	// A row's position in this table is also its index into faceText and commandText. The row
	// constants below and the literal rows 3, 10, 11 and 12 in StatisticsWindow::InterfaceTask
	// depend on this order, so a row inserted in the middle shifts them all.
	const StatisticRow kStatisticRows[StatisticsWindow::kStatisticRowCount] =
	{
		{'REND', 18.0F, true}, {'SHAD', 32.0F, true}, {'SPEC', 46.0F, true}, {'TOTL', 63.0F, true},
		{'VOBJ', 85.0F, false}, {'VSHD', 99.0F, false}, {'VLIT', 113.0F, false}, {'DPRT', 127.0F, false},
		{'RPRT', 141.0F, false}, {'OPRT', 155.0F, false}, {'STEN', 169.0F, false},
		{'TEXC', 191.0F, false}, {'TEXM', 205.0F, false},
		{'PLAY', 227.0F, false}, {'ENGD', 241.0F, false},
		{'CTRL', 265.0F, false}, {'WAKE', 279.0F, false}, {'SLEP', 293.0F, false},
		{'GEOC', 320.0F, false}, {'LOD0', 334.0F, false}, {'LOD1', 348.0F, false}, {'LOD2', 362.0F, false},
		{'ENBL', 376.0F, false}, {'SECT', 403.0F, false}, {'SECA', 417.0F, false}, {'SECD', 431.0F, false},
		{'MATO', 460.0F, false}
	};

	// The rows that show the world's per-frame counters, in the counters' order.
	constexpr int32 kFirstWorldCounterRow = 4;
	constexpr int32 kSoundCounterRow = 13;
	constexpr int32 kControllerRow = 15;
	constexpr int32 kGeometryCounterRow = 18;
	constexpr int32 kMaterialRow = 26;

	// Indexed by engine stage: the label made from entry n stands beside the ticks of stage n, so
	// the order must follow the engine's stages.
	const Type kTaskCodes[kEngineStageCount] =
	{
		'TIME', 'FILE', 'INTF', 'RECV', 'INPT', 'CAPT', 'APPL', 'PLUG', 'MOVE',
		'SEND', 'SOND', 'BEGR', 'REND', 'APPR', 'INTR', 'APIR', 'ENDR'
	};

	// The order matches the value array in NetworkWindow::InterfaceTask: the connection count
	// first, then the five results of GetPacketStatus.
	const Type kNetworkCodes[NetworkWindow::kNetworkChatRow] = {'CONN', 'RVUS', 'RVFR', 'SCUS', 'SCFR', 'BADP'};

	// Brings an open window to the front or builds a new one; before the interface manager exists
	// it does nothing.
	template <class type> void OpenWindow(type *open)
	{
		if (!TheInterfaceMgr)
		{
			return;
		}

		if (open)
		{
			TheInterfaceMgr->SetActiveWindow(open);
			return;
		}

		// A window the heap could not give every part is not opened: its task would write into the missing ones.
		uint64 failed = GetThreadFailedRequestCount();
		// The window itself may be allocated while one of its parts is not, so the failed-request
		// count of this thread is compared before and after construction as well.
		type *window = new type;
		if ((!window) || (GetThreadFailedRequestCount() != failed))
		{
			// The destructor also clears the instance pointer that the constructor has already
			// set; otherwise the next Open would activate a deleted window.
			delete window;
			Engine::Report("A window could not be opened: out of memory", kReportLog | kReportError);
			return;
		}

		TheInterfaceMgr->AddElement(window);
	}

	TextElement *NewText(Element *parent, const char *text, const char *fontName, float x, float y, TextAlignment alignment, const ColorRGBA& color)
	{
		Font *font = Font::Get(fontName);
		TextElement *element = new TextElement(text, font);
		if (font)
		{
			// Gives back the reference obtained from Font::Get above, whether or not the element
			// could be made.
			font->Release();
		}

		// The constructors step around a part the heap could not give; OpenWindow then drops the window.
		if (!element)
		{
			return (nullptr);
		}

		element->SetElementPosition(Point3D(x, y, 0.0F));
		element->SetTextAlignment(alignment);
		element->SetTextColor(color);
		parent->AppendSubnode(element);
		return (element);
	}

	void AddQuad(Element *parent, float x, float y, float width, float height, const ColorRGBA& color)
	{
		QuadElement *quad = new QuadElement(width, height, color);
		if (!quad)
		{
			return;
		}

		quad->SetElementPosition(Point3D(x, y, 0.0F));
		parent->AppendSubnode(quad);
	}

	void AddDivider(Element *parent, float x, float y, float width)
	{
		DividerElement *divider = new DividerElement(width);
		if (!divider)
		{
			return;
		}

		divider->SetElementPosition(Point3D(x, y, 0.0F));
		parent->AppendSubnode(divider);
	}

	void SetNumberText(TextElement *text, int64 value)
	{
		// Rows without a face column hold a null pointer in faceText, so a null text is an
		// ordinary case here.
		if (text)
		{
			text->SetText(String<31>(value));
		}
	}
}

GraphElement::GraphElement(const ColorRGBA& color) : RenderableElement(kElementGraph, kRenderQuads), colorAttribute(color)
{
	// Starting from zero gives a flat graph until real samples have moved in from the right.
	for (float& value : sampleValue)
	{
		value = 0.0F;
	}

	attributeList.Append(&colorAttribute);
	Renderable *renderable = GetRenderable();
	PrepareRenderable(renderable, this, &attributeList, false);
	renderable->SetVertexArray(kArrayPosition, graphPosition, 3);
}

GraphElement::~GraphElement()
{
}

// Drops the oldest sample, moves the others one place to the left and puts the new one at the
// right end. The vertices change only when the build flag leads to Build.
void GraphElement::AddSample(float value)
{
	for (int32 a = 0; a < kGraphSampleCount - 1; a++)
	{
		sampleValue[a] = sampleValue[a + 1];
	}

	sampleValue[kGraphSampleCount - 1] = value;
	SetBuildFlag();
}

void GraphElement::Build(void)
{
	for (int32 a = 0; a < kGraphSampleCount; a++)
	{
		Point3D *bar = &graphPosition[a * 4];
		float x = (float) a;
		// Y grows downward, so a bar rises from the element's position to a negative y: a sample
		// of 20 spans -20 to 0. The element's position is therefore the left end of the graph's
		// base line, not its top corner.
		float top = -sampleValue[a];
		bar[0].Set(x, top, 0.0F);
		bar[1].Set(x, 0.0F, 0.0F);
		bar[2].Set(x + 1.0F, 0.0F, 0.0F);
		bar[3].Set(x + 1.0F, top, 0.0F);
	}

	GetRenderable()->SetVertexCount(kGraphSampleCount * 4);
	RenderableElement::Build();
}

DiagnosticWindow::DiagnosticWindow(float width, float height, Type title) : Window(width, height, InterfaceMgr::GetEngineString(StringID(title)), kDiagnosticWindowFlags)
{
	QuadElement *background = GetBackgroundElement();
	if (background)
	{
		background->SetQuadColor(ColorRGBA(0.0F, 0.0F, 0.0F, 0.8F));
	}
}

TextElement *DiagnosticWindow::AddText(const char *text, float x, float y, TextAlignment alignment)
{
	return (NewText(this, text, "font/Normal", x, y, alignment, kWhite));
}

bool DiagnosticWindow::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	// The W key command closes the window and goes no further; other keys take the normal window
	// path.
	if ((eventType == kEventKeyCommand) && (key == 'W'))
	{
		Close();
		return (true);
	}

	return (Window::HandleKeyboardEvent(eventType, key, modifiers));
}

bool FrameRateWindow::GpuTimeMeasured(void)
{
	return ((TheGraphicsMgr) && (TheGraphicsMgr->ExtensionUsable(kExtensionTimerQuery)));
}

// The height has to be known before the body runs, so the timer query test is made here and again
// for gpuTimeFlag, which decides whether the second graph is built. The two results must agree for
// the contents to fit.
FrameRateWindow::FrameRateWindow() : DiagnosticWindow(62.0F, (GpuTimeMeasured()) ? 120.0F : 58.0F, 'RATE')
{
	instance = this;
	gpuTimeFlag = GpuTimeMeasured();
	// A width of 62 placed 72 from the right edge leaves a margin of 10.
	SetElementPosition(Point3D((float) (InterfaceMgr::GetDisplayWidth() - 72), (float) (kInterfaceMenuBarHeight + 26), 0.0F));

	int32 now = (TheTimeMgr) ? TheTimeMgr->GetSystemTime() : 0;
	// Filling the history with the current time keeps the first interval short instead of
	// measuring it from zero.
	for (int32& time : frameTime)
	{
		time = now;
	}

	sampleCount = 0;

	rateText = AddText(nullptr, 58.0F, 3.0F, kTextAlignRight);
	frameGraph = new GraphElement(ColorRGBA(0.0F, 1.0F, 0.0F, 1.0F));
	if (frameGraph)
	{
		frameGraph->SetElementPosition(Point3D(7.0F, 52.0F, 0.0F));
		AppendSubnode(frameGraph);
	}

	gpuGraph = nullptr;
	if (gpuTimeFlag)
	{
		NewText(this, "CPU", "font/Normal", 30.0F, 53.0F, kTextAlignCenter, ColorRGBA(0.5F, 1.0F, 0.5F, 1.0F));
		NewText(this, "GPU", "font/Normal", 30.0F, 107.0F, kTextAlignCenter, ColorRGBA(1.0F, 1.0F, 0.5F, 1.0F));
		gpuGraph = new GraphElement(ColorRGBA(1.0F, 1.0F, 0.0F, 1.0F));
		if (gpuGraph)
		{
			gpuGraph->SetElementPosition(Point3D(6.0F, 106.0F, 0.0F));
			AppendSubnode(gpuGraph);
		}

		AddDivider(this, -1.0F, 66.0F, 64.0F);
	}
}

FrameRateWindow::~FrameRateWindow()
{
	instance = nullptr;
}

void FrameRateWindow::Open(void)
{
	OpenWindow(instance);
}

void FrameRateWindow::FormatRate(int32 rate, char *text)
{
	if (rate < 1000)
	{
		text[0] = (char) ('0' + rate / 100 % 10);
		text[1] = (char) ('0' + rate / 10 % 10);
		text[2] = '.';
		text[3] = (char) ('0' + rate % 10);
	}
	else
	{
		int32 whole = rate / 10;
		// Held to four digits, since a larger number would push the first character past '9'.
		whole = (whole > 9999) ? 9999 : whole;
		text[0] = (whole >= 1000) ? (char) ('0' + whole / 1000) : ' ';
		text[1] = (char) ('0' + whole / 100 % 10);
		text[2] = (char) ('0' + whole / 10 % 10);
		text[3] = (char) ('0' + whole % 10);
	}

	Text::CopyText(" fps", &text[4]);
}

void FrameRateWindow::InterfaceTask(void)
{
	int32 now = (TheTimeMgr) ? TheTimeMgr->GetSystemTime() : 0;
	// Must be read before the shift below, which overwrites the last entry.
	int32 previous = frameTime[GraphElement::kGraphSampleCount - 1];
	for (int32 a = 0; a < GraphElement::kGraphSampleCount - 1; a++)
	{
		frameTime[a] = frameTime[a + 1];
	}

	frameTime[GraphElement::kGraphSampleCount - 1] = now;

	// Until the start values have been replaced by real frame times, frames are only counted and
	// no rate is shown.
	if (sampleCount < GraphElement::kGraphSampleCount)
	{
		sampleCount++;
	}
	else
	{
		// 47 intervals: 470000 / d is ten times the rate.
		int32 d = TimeDifference(now, frameTime[0]);
		// The clock may not have advanced over the whole history, and the division below needs a
		// nonzero interval.
		if (d != 0)
		{
			char text[16];
			// A span of 783 gives 470000 / 783 = 600, shown as "60.0 fps". The constant is tied to
			// the number of samples and must change with it.
			FormatRate(470000 / d, text);
			rateText->SetText(text);
		}
	}

	int32 delta = TimeDifference(now, previous);
	// Capped first, then halved as an integer: 17 gives a bar of 8, and anything from 60 up gives
	// 30. The graph is used without a null test because OpenWindow drops a window that lacks a
	// part.
	frameGraph->AddSample((float) (((delta < kMaxFrameSample) ? delta : kMaxFrameSample) / 2));

	if ((gpuGraph) && (TheGraphicsMgr))
	{
		// The render time is scaled down, then capped and halved like the frame time so that the
		// two graphs can be compared.
		int32 gpuTime = (int32) (TheGraphicsMgr->GetRenderTime() / 1000000);
		gpuGraph->AddSample((float) (((gpuTime < kMaxFrameSample) ? gpuTime : kMaxFrameSample) / 2));
		// Adds the render time flag on each run and keeps the other diagnostic bits as they are.
		TheGraphicsMgr->SetDiagnosticFlags(TheGraphicsMgr->GetDiagnosticFlags() | kDiagnosticRenderTime);
	}

	DiagnosticWindow::InterfaceTask();
}

MemoryWindow::MemoryWindow() : DiagnosticWindow(62.0F, 72.0F, 'MMRY')
{
	instance = this;

	// Below the frame-rate window, whose height depends on the GPU graph.
	float y = (float) (kInterfaceMenuBarHeight + 115);
	if ((TheGraphicsMgr) && (TheGraphicsMgr->ExtensionUsable(kExtensionTimerQuery)))
	{
		// The difference between the frame-rate window's two heights, 120 and 58. It must follow
		// if either of those changes.
		y += 62.0F;
	}

	SetElementPosition(Point3D((float) (InterfaceMgr::GetDisplayWidth() - 72), y, 0.0F));

	byteGraph = new GraphElement(ColorRGBA(1.0F, 0.0F, 0.0F, 1.0F));
	if (byteGraph)
	{
		byteGraph->SetElementPosition(Point3D(6.0F, 52.0F, 0.0F));
		AppendSubnode(byteGraph);
	}

	countText = AddText("0", 54.0F, 57.0F, kTextAlignRight);
}

MemoryWindow::~MemoryWindow()
{
	instance = nullptr;
}

void MemoryWindow::Open(void)
{
	OpenWindow(instance);
}

void MemoryWindow::InterfaceTask(void)
{
	uint64 bytes = MemoryMgr::GetRequestBytes();
	uint64 count = MemoryMgr::GetRequestCount();
	// Clearing the counters right after reading them makes each sample cover only the requests
	// since the previous run, instead of a growing total.
	MemoryMgr::ResetRequestCounters();

	// Rounds up to blocks of 8192 bytes: no bytes give 0, a single byte gives 1 and 8193 bytes
	// give 2. Small traffic therefore still shows as a bar.
	uint64 pages = (bytes + 8191) / 8192;
	byteGraph->AddSample((float) ((pages < (uint64) kMaxMemorySample) ? pages : (uint64) kMaxMemorySample));
	SetNumberText(countText, (int64) count);

	DiagnosticWindow::InterfaceTask();
}

StatisticsWindow::StatisticsWindow() : DiagnosticWindow(192.0F, 480.0F, 'STAT')
{
	instance = this;
	SetElementPosition(Point3D((float) (InterfaceMgr::GetDisplayWidth() - 202), (float) (InterfaceMgr::GetDisplayHeight() - 490), 0.0F));

	AddText(InterfaceMgr::GetEngineString(StringID('STAT', 'FACE')), 140.0F, 1.0F, kTextAlignRight);
	AddText(InterfaceMgr::GetEngineString(StringID('STAT', 'CMDS')), 188.0F, 1.0F, kTextAlignRight);
	AddQuad(this, 88.0F, 15.0F, 100.0F, 1.0F, kGrey);
	AddQuad(this, 4.0F, 60.0F, 184.0F, 1.0F, kGrey);
	for (float y : {77.0F, 183.0F, 219.0F, 255.0F, 310.0F, 393.0F, 450.0F})
	{
		AddDivider(this, -1.0F, y, 194.0F);
	}

	for (int32 row = 0; row < kStatisticRowCount; row++)
	{
		const StatisticRow& data = kStatisticRows[row];
		AddText(InterfaceMgr::GetEngineString(StringID('STAT', data.code)), 4.0F, data.y);
		// Rows with one column store null here, and SetNumberText skips it.
		faceText[row] = (data.twoColumns) ? AddText("0", 140.0F, data.y, kTextAlignRight) : nullptr;
		commandText[row] = AddText("0", 188.0F, data.y, kTextAlignRight);
	}
}

StatisticsWindow::~StatisticsWindow()
{
	instance = nullptr;
}

void StatisticsWindow::Open(void)
{
	OpenWindow(instance);
}

// Searches the table in order and returns the index that faceText and commandText share, or -1 for
// an unknown code.
int32 StatisticsWindow::FindRow(Type code)
{
	for (int32 row = 0; row < kStatisticRowCount; row++)
	{
		if (kStatisticRows[row].code == code)
		{
			return (row);
		}
	}

	return (-1);
}

void StatisticsWindow::SetNumber(int32 row, int32 faces, int32 commands)
{
	SetNumberText(faceText[row], faces);
	SetNumberText(commandText[row], commands);
}

// A single value goes into the right-hand column. It widens to a signed 64-bit number, so even the
// largest uint32 prints as positive.
void StatisticsWindow::SetNumber(int32 row, uint32 value)
{
	SetNumberText(commandText[row], value);
}

void StatisticsWindow::InterfaceTask(void)
{
	if (TheGraphicsMgr)
	{
		int32 faces = 0;
		int32 commands = 0;
		for (int32 pair = 0; pair < 3; pair++)
		{
			// Triangle and command statistics alternate, so a step of 2 reaches the next pair. The
			// three pairs fill rows 0 to 2, and their sums go to row 3.
			int32 f = TheGraphicsMgr->GetRenderStatistic(kStatisticRenderTriangles + pair * 2);
			int32 c = TheGraphicsMgr->GetRenderStatistic(kStatisticRenderCommands + pair * 2);
			SetNumber(pair, f, c);
			faces += f;
			commands += c;
		}

		SetNumber(3, faces, commands);
		SetNumber(10, (uint32) TheGraphicsMgr->GetRenderStatistic(kStatisticStencilClears));
	}

	SetNumber(11, (uint32) Texture::GetActiveTextureCount());
	// Bytes are shown in units of 1024, rounded up: 1025 bytes count as 2.
	SetNumber(12, (uint32) ((Texture::GetTextureMemoryTotal() + 1023) / 1024));

	World *world = (TheWorldMgr) ? TheWorldMgr->GetWorld() : nullptr;
	// Everything starts at zero, so without a world the rows return to 0 instead of keeping the
	// last world's figures.
	uint32 counter[kWorldCounterCount] = {};
	uint32 controllers = 0;
	uint32 awake = 0;
	uint32 materials = 0;
	if (world)
	{
		for (int32 a = 0; a < kWorldCounterCount; a++)
		{
			counter[a] = world->GetWorldCounter(a);
		}

		for (int32 index = 0; index < world->GetControllerCount(); index++)
		{
			// Controller slots can be empty; each occupied one adds 1.
			controllers += (world->GetController(index) != nullptr);
		}

		awake = (uint32) world->GetMovingControllerList()->GetElementCount();
		materials = (uint32) MaterialObject::GetMaterialObjectCount();
	}

	// The first six world counters fill rows 4 to 9, just short of the stencil row at 10.
	for (int32 a = 0; a < 6; a++)
	{
		SetNumber(kFirstWorldCounterRow + a, counter[a]);
	}

	SetNumber(kSoundCounterRow, counter[kWorldCounterSource]);
	SetNumber(kSoundCounterRow + 1, counter[kWorldCounterAlwaysSource]);
	SetNumber(kControllerRow, controllers);
	SetNumber(kControllerRow + 1, awake);
	// The values are unsigned, so the subtraction is made only when it cannot wrap. Twelve
	// controllers with five awake give 7 asleep; a larger awake count gives 0.
	SetNumber(kControllerRow + 2, (controllers > awake) ? controllers - awake : 0);
	// Eight consecutive counters, starting with the visible geometry count, fill rows 18 to 25.
	// Their order in the enumeration must match the table, whose next row is kMaterialRow.
	for (int32 a = 0; a < 8; a++)
	{
		SetNumber(kGeometryCounterRow + a, counter[kWorldCounterVisibleGeometry + a]);
	}

	SetNumber(kMaterialRow, materials);
	DiagnosticWindow::InterfaceTask();
}

TaskWindow::TaskWindow() : DiagnosticWindow(300.0F, 275.0F, 'TASK')
{
	instance = this;
	SetElementPosition(Point3D((float) (InterfaceMgr::GetDisplayWidth() - 310), (float) (InterfaceMgr::GetDisplayHeight() - 285), 0.0F));

	AddText("Task", 5.0F, 5.0F);
	AddText("Ticks", 260.0F, 5.0F);
	AddQuad(this, 0.0F, 20.0F, 300.0F, 1.0F, kGrey);
	for (int32 stage = 0; stage < kEngineStageCount; stage++)
	{
		// Stages are 14 units apart: the first is at y = 28 and the seventeenth at 28 + 14 * 16 =
		// 252, inside the height of 275.
		float y = 28.0F + 14.0F * (float) stage;
		AddText(InterfaceMgr::GetEngineString(StringID('TASK', kTaskCodes[stage])), 4.0F, y);
		tickText[stage] = AddText("0", 300.0F, y, kTextAlignRight);
	}

	// The first reading comes with the first frame.
	updateTime = kTaskUpdateInterval;
}

TaskWindow::~TaskWindow()
{
	instance = nullptr;
}

void TaskWindow::Open(void)
{
	OpenWindow(instance);
}

void TaskWindow::InterfaceTask(void)
{
	if ((TheWorldMgr) && (TheWorldMgr->GetWorld()))
	{
		// Game time is added up so that the figures change once per interval and stay readable,
		// rather than on each run of the task.
		updateTime += (TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0;
		if (updateTime >= kTaskUpdateInterval)
		{
			updateTime = 0;
			for (int32 stage = 0; stage < kEngineStageCount; stage++)
			{
				SetNumberText(tickText[stage], (int64) TheEngine->GetStageTicks(stage));
			}
		}
	}
	else
	{
		// Without a world the timer is kept at its limit, so the first run after a world appears
		// shows figures at once.
		updateTime = kTaskUpdateInterval;
		for (TextElement *text : tickText)
		{
			text->SetText("0");
		}
	}

	DiagnosticWindow::InterfaceTask();
}

NetworkWindow::NetworkWindow() : DiagnosticWindow(136.0F, 127.0F, 'NTWK')
{
	instance = this;
	SetElementPosition(Point3D(8.0F, (float) (InterfaceMgr::GetDisplayHeight() - 137), 0.0F));

	for (int32 row = 0; row < kNetworkRowCount; row++)
	{
		float y = 1.0F + 14.0F * (float) row;
		AddText((row < kNetworkChatRow) ? InterfaceMgr::GetEngineString(StringID('NTWK', kNetworkCodes[row])) : "Chat receive:", 4.0F, y);
		numberText[row] = AddText("0", 132.0F, y, kTextAlignRight);
	}
}

NetworkWindow::~NetworkWindow()
{
	instance = nullptr;
}

void NetworkWindow::Open(void)
{
	OpenWindow(instance);
}

void NetworkWindow::InterfaceTask(void)
{
	// A missing manager leaves its entries at zero, so its rows show 0.
	int32 value[kNetworkRowCount] = {};
	if (TheNetworkMgr)
	{
		value[0] = TheNetworkMgr->GetConnectionCount();
		TheNetworkMgr->GetPacketStatus(&value[1], &value[2], &value[3], &value[4], &value[5]);
	}

	if (TheAudioCaptureMgr)
	{
		value[kNetworkChatRow] = TheAudioCaptureMgr->GetChatReceiveRate();
	}

	for (int32 row = 0; row < kNetworkRowCount; row++)
	{
		SetNumberText(numberText[row], value[row]);
	}

	DiagnosticWindow::InterfaceTask();
}

ExtensionsWindow::ExtensionsWindow() : Window(318.0F, 307.0F, InterfaceMgr::GetEngineString(StringID('GEXT')), kWindowTitleBar | kWindowCenter)
{
	instance = this;

	// A part the heap cannot give is stepped around; OpenWindow then drops the window.
	BorderElement *border = new BorderElement(301.0F, 255.0F, 0);
	if (border)
	{
		border->SetElementPosition(Point3D(8.0F, 8.0F, 0.0F));
		AppendSubnode(border);
	}

	rowContainer = new Element(0);
	if (rowContainer)
	{
		rowContainer->SetElementPosition(Point3D(32.0F, 12.0F, 0.0F));
		AppendSubnode(rowContainer);
	}

	Font *font = Font::Get("font/Gui");
	// The rows list the extension table first, then one empty row as a gap, then the WGL table.
	// The row after the gap, kExtensionCount + 1, maps to WGL entry 0. ApplyChoice uses the same
	// mapping to read the boxes back.
	for (int32 row = 0; row < kExtensionRowCount; row++)
	{
		checkBox[row] = nullptr;
		const char *name = nullptr;
		bool enabled = false;
		if (row < kExtensionCount)
		{
			name = GraphicsCapabilities::extensionData[row].extensionName;
			enabled = (GraphicsCapabilities::extensionData[row].enabledFlag != 0);
		}
		else if (row > kExtensionCount)
		{
			const WglExtensionData& data = GraphicsCapabilities::wglExtensionData[row - kExtensionCount - 1];
			name = data.extensionName;
			enabled = (data.enabledFlag != 0);
		}
		else
		{
			// The gap row keeps its null entry in checkBox, which ScrollTo tests for.
			continue;
		}

		CheckBoxElement *box = (rowContainer) ? new CheckBoxElement(name, font) : nullptr;
		if (!box)
		{
			continue;
		}

		box->SetElementPosition(Point3D(0.0F, kExtensionRowSpacing * (float) row, 0.0F));
		box->SetValue(enabled);
		rowContainer->AppendSubnode(box);
		// Only rows of the first table are checked for availability, because ExtensionAvailable
		// indexes that table.
		if ((row < kExtensionCount) && (!ExtensionAvailable(row)))
		{
			box->Disable();
		}

		checkBox[row] = box;
	}

	if (font)
	{
		font->Release();
	}

	// The scroll range ends where the last row reaches the bottom of the visible set.
	scrollBar = new ScrollBarElement(255.0F, kExtensionRowCount - kExtensionVisibleRowCount);
	if (scrollBar)
	{
		scrollBar->SetElementPosition(Point3D(293.0F, 8.0F, 0.0F));
		scrollBar->pageStep = kExtensionVisibleRowCount - 1;
		scrollBar->SetTriggerProc(&ScrollBarProc, this);
		AppendSubnode(scrollBar);
	}

	float w = GetElementWidth();
	float h = GetElementHeight();
	okayButton = NewHeadingButton(this, InterfaceMgr::GetEngineString(StringID('BTTN', 'OKAY')), w - 70.0F, h - 28.0F);
	if (okayButton)
	{
		okayButton->SetElementState(okayButton->GetElementState() | kElementDefault);
	}

	cancelButton = NewHeadingButton(this, InterfaceMgr::GetEngineString(StringID('BTTN', 'CANC')), w - 140.0F, h - 28.0F);

	// ScrollTo uses the container without a test, so it is called only if there is one. The call
	// hides the rows that start below the border.
	if (rowContainer)
	{
		ScrollTo(0);
	}
}

ExtensionsWindow::~ExtensionsWindow()
{
	instance = nullptr;
}

void ExtensionsWindow::Open(void)
{
	OpenWindow(instance);
}

// An extension is available if the context's version already includes it or if the extension
// string holds its name or its alternative name. With no graphics manager there is nothing to ask,
// and every row stays enabled.
bool ExtensionsWindow::ExtensionAvailable(int32 row)
{
	if (!TheGraphicsMgr)
	{
		return (true);
	}

	const GraphicsCapabilities *capabilities = TheGraphicsMgr->GetCapabilities();
	const ExtensionData& data = GraphicsCapabilities::extensionData[row];
	return ((capabilities->glVersion >= data.coreVersion) || (GraphicsCapabilities::StringContains(capabilities->extensionString, data.extensionName))
		|| ((data.alternativeName) && (GraphicsCapabilities::StringContains(capabilities->extensionString, data.alternativeName))));
}

void ExtensionsWindow::ScrollBarProc(Element *element, void *cookie)
{
	static_cast<ExtensionsWindow *>(cookie)->ScrollTo(static_cast<ScrollBarElement *>(element)->GetValue());
}

// Moves the whole container and shows only the rows that fall inside the border. For a value of 3
// the container goes to 12 - 54 = -42, which puts row 3, at 54 within it, back at 12.
void ExtensionsWindow::ScrollTo(int32 value)
{
	rowContainer->SetElementPosition(Point3D(32.0F, 12.0F - kExtensionRowSpacing * (float) value, 0.0F));
	rowContainer->Invalidate();
	for (int32 row = 0; row < kExtensionRowCount; row++)
	{
		CheckBoxElement *box = checkBox[row];
		if (box)
		{
			if ((row >= value) && (row < value + kExtensionVisibleRowCount))
			{
				box->Show();
			}
			else
			{
				box->Hide();
			}
		}
	}
}

void ExtensionsWindow::ApplyChoice(void)
{
	for (int32 row = 0; row < kExtensionCount; row++)
	{
		// The box pointers are not tested here or in the next loop; both count on OpenWindow
		// having dropped a window with missing parts. The gap row is never read.
		GraphicsCapabilities::extensionData[row].enabledFlag = (checkBox[row]->GetValue() != 0);
	}

	for (int32 a = 0; a < kWglExtensionCount; a++)
	{
		GraphicsCapabilities::wglExtensionData[a].enabledFlag = (checkBox[kExtensionCount + 1 + a]->GetValue() != 0);
	}

	// The manager reads the table when it starts.
	if (TheGraphicsMgr)
	{
		Manager<GraphicsMgr>::Delete();
		Manager<GraphicsMgr>::New();
	}
}

bool ExtensionsWindow::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	if (eventType == kEventKeyDown)
	{
		if (key == kKeyCodeEscape)
		{
			Close();
			return (true);
		}

		if (key == kKeyCodeEnter)
		{
			// Enter works through the button, so the choice is applied in HandleElementTrigger
			// just as for a click.
			okayButton->TriggerElement();
			return (true);
		}
	}

	return (Window::HandleKeyboardEvent(eventType, key, modifiers));
}

void ExtensionsWindow::HandleElementTrigger(Element *element)
{
	if (element == okayButton)
	{
		// The choice is read from the check boxes, so it has to be applied before the window
		// closes. Cancel closes without touching the tables.
		ApplyChoice();
		Close();
	}
	else if (element == cancelButton)
	{
		Close();
	}
}

ConsoleWindow::ConsoleWindow() : Window(480.0F, 240.0F, InterfaceMgr::GetEngineString(StringID('MENU', 'TOOL', 'CONS')), kWindowTitleBar | kWindowCloseBox | kWindowResizeBox)
{
	changedFlag = false;
	SetElementPosition(Point3D(8.0F, (float) (kInterfaceMenuBarHeight + 26), 0.0F));
	SetMinSize(160.0F, 80.0F);

	Font *font = Font::Get("font/Gui");
	// A console without memory for its text or its command box works without that part.
	textElement = new TextElement(nullptr, font);
	if (textElement)
	{
		textElement->SetTextFlags(kTextWrapped | kTextClipped);
		textElement->SetElementPosition(Point3D(4.0F, 2.0F, 0.0F));
		textElement->SetElementSize(472.0F, 0.0F);
		AppendSubnode(textElement);
	}

	commandBox = new EditableTextElement(472.0F, 13.0F, kMaxCommandLength, font);
	if (commandBox)
	{
		commandBox->SetEditableTextFlags(kEditableOverflow);
		commandBox->SetElementPosition(Point3D(4.0F, 222.0F, 0.0F));
		AppendSubnode(commandBox);
		// The keyboard handler takes Enter as a command only while this box has the focus, so
		// typing can start as soon as the console opens.
		SetFocusElement(commandBox);
	}

	if (font)
	{
		font->Release();
	}

	TheConsoleWindow = this;
}

ConsoleWindow::~ConsoleWindow()
{
	// Cleared only if it still names this console, so that deleting an older one does not lose a
	// newer one.
	if (TheConsoleWindow == this)
	{
		TheConsoleWindow = nullptr;
	}
}

// Appends one line, or an empty one for null, and trims the stored text to kMaxConsoleTextLength.
void ConsoleWindow::AddText(const char *text)
{
	consoleText += (text) ? "\n[INIT][LEFT]" : "\n";
	if (text)
	{
		consoleText += text;
	}

	// The oldest lines go first; the cut falls on a line start.
	int32 length = consoleText.Length();
	if (length > kMaxConsoleTextLength)
	{
		const char *cut = &consoleText[length - kMaxConsoleTextLength];
		// The search starts where the permitted length begins and moves on to the next line break.
		// With a limit of 1000 and a length of 1040 the cut is at 40; a break 12 characters later
		// leaves 988. If there is no break, the text is cut in mid-line.
		int32 lineStart = Text::FindChar(cut, '\n');
		// The cut points into consoleText itself, so the tail is copied out before that string is
		// overwritten.
		String<0> kept((lineStart >= 0) ? &cut[lineStart] : cut);
		consoleText = kept;
	}

	// Layout waits for InterfaceTask, so many lines added between two runs cost a single split.
	changedFlag = true;
}

bool ConsoleWindow::HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers)
{
	if ((eventType == kEventKeyDown) && (key == kKeyCodeEnter) && (commandBox) && (GetFocusElement() == commandBox))
	{
		// The command is copied because the next line empties the box it came from.
		String<kMaxCommandLength> command(commandBox->GetText());
		commandBox->SetText(nullptr);
		// An empty command is not executed, but Enter still counts as handled.
		if ((command[0] != 0) && (TheEngine))
		{
			TheEngine->ExecuteText(command);
		}

		return (true);
	}

	return (Window::HandleKeyboardEvent(eventType, key, modifiers));
}

void ConsoleWindow::InterfaceTask(void)
{
	if ((changedFlag) && (textElement))
	{
		changedFlag = false;
		textElement->SetText(consoleText);
		// The text must be split before GetLineCount is used below to find the first visible line.
		textElement->SplitLines();

		// The newest lines stay in view above the command box.
		Font *font = textElement->GetFont();
		float lineHeight = (font) ? font->GetGlyphHeight() + font->GetLineGap() : 13.0F;
		// The 24 units keep the command box clear. At a height of 240 and 13 units a line, 216 /
		// 13 gives 16 whole lines. The lower limits prevent a division by zero and keep at least
		// one line on show.
		int32 visible = MaxInt((int32) ((GetElementHeight() - 24.0F) / Fmax(lineHeight, 1.0F)), 1);
		textElement->SetRenderLineCount(visible);
		textElement->SetFirstRenderLine(MaxInt(textElement->GetLineCount() - visible, 0));
	}

	Window::InterfaceTask();
}
