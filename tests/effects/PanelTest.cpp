/*
 * Exercises panels from pointer events down to item scripts, along with hit testing, mutators,
 * script functions, settings, packing, typing and camera portals. The panels measure 2 by 1 world
 * units and 200 by 100 pixels, so one pixel is 0.01 units; item pixels count downward from the top
 * while the panel's own y runs upward from the bottom. Tests that need live elements build the
 * node tree first, then call Install or Preprocess, and only then send events or run frames.
 * Whether a panel animates depends on a millisecond counter that drawing, the hold and script
 * functions affect, so several tests set it by hand.
 */
#include "effects/PanelController.h"
#include "effects/PanelEffect.h"

#include "EffectFixture.h"
#include "controllers/ScriptKinds.h"
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "devices/Compressor.h"
#include "support/WorldTrees.h"
#include "world/Camera.h"
#include "world/Connector.h"
#include "world/Portal.h"
#include "world/Interactor.h"
#include "world/Property.h"

#include <cstring>
#include <filesystem>
#include <functional>

using namespace Kz;
using KzTest::RecordMethod;
using KzTest::ScriptBuilder;

namespace
{
	// Hands what the world's interaction finds to the engaged node's controller, as an application does.
	class ForwardingInteractor : public Interactor
	{
		public:

			// The base class handles the event first. A null node, or one without a controller, is
			// then passed over. The initiator goes on as null, so a test that needs one sends its
			// event to the controller directly.
			void HandleInteractionEvent(InteractionEventType type, Node *node, const Point3D *point) override
			{
				Interactor::HandleInteractionEvent(type, node, point);
				if ((node) && (node->GetController()))
				{
					node->GetController()->HandleInteractionEvent(type, point, nullptr);
				}
			}
	};

	class PanelTest : public KzTest::ScriptWorldTest
	{
		protected:

			// A 2 by 1 panel of 200 by 100 pixels on the world's xy plane, facing +z.
			static PanelEffect *NewPanel(PanelController **controller)
			{
				// Both ratios, 2 / 200 and 1 / 100, give 0.01 units a pixel. The panel is returned
				// without a parent, so the caller has to append it to a tree.
				PanelEffect *panel = new PanelEffect(Vector2D(2.0F, 1.0F));
				*controller = static_cast<PanelController *>(panel->GetController());
				(*controller)->SetItemSize(200.0F, 100.0F);
				panel->AddProperty(new InteractionProperty);
				return (panel);
			}

			// Places an item by its top left corner in panel pixels, y downward: At(20, 40) starts
			// 40 pixels below the panel's top edge.
			static Transform4D At(float x, float y)
			{
				Transform4D transform;
				transform.SetIdentity();
				transform.SetTranslation(Point3D(x, y, 0.0F));
				return (transform);
			}

			// The controller receives the item and the returned pointer is borrowed. The order of
			// the calls matters to the tests: where items overlap, the one added later lies on
			// top.
			static ImagePanelItem *AddImage(PanelController *controller, uint32 key, float x, float y, float w, float h)
			{
				ImagePanelItem *item = new ImagePanelItem(w, h, "");
				item->SetItemKey(key);
				item->SetItemTransform(At(x, y));
				controller->AddPanelItem(item);
				return (item);
			}
	};
}

TEST_F(PanelTest, ClickThroughTheWorldRunsTheItemsScriptWithTheInitiator)
{
	Zone *root = KzTest::NewRootZone();
	PanelController *controller = nullptr;
	PanelEffect *panel = NewPanel(&controller);
	root->AppendSubnode(panel);

	ScriptBuilder b;
	b.Record("clicked");
	ImagePanelItem *left = AddImage(controller, 'left', 0.0F, 0.0F, 100.0F, 100.0F);
	left->SetScriptObject(b.script.get());
	ImagePanelItem *right = AddImage(controller, 'rght', 100.0F, 0.0F, 100.0F, 100.0F);
	controller->AddPanelItem(new TextPanelItem(100.0F, 20.0F, "Fare", ""));

	ASSERT_TRUE(Install(root));

	// The items hang under the panel's root element in list order, and the root maps pixels onto the panel.
	Element *element = panel->GetRootElement()->GetFirstSubnode();
	EXPECT_EQ(element, left->GetItemElement());
	EXPECT_EQ(element->Next(), right->GetItemElement());
	EXPECT_FLOAT_EQ(panel->GetPanelScaleX(), 0.01F);
	EXPECT_FLOAT_EQ(panel->GetPanelScaleY(), 0.01F);
	// The root transform turns y over: the lower right pixel corner (200, 100) lands on (2, 0), at
	// the bottom of the panel.
	Point3D corner = panel->GetRootElement()->GetElementTransform() * Point3D(200.0F, 100.0F, 0.0F);
	EXPECT_NEAR(corner.x, 2.0F, 1e-5F);
	EXPECT_NEAR(corner.y, 0.0F, 1e-5F);

	ForwardingInteractor interactor;
	world->AddInteractor(&interactor);
	// The probe runs along -z and meets the panel at (0.5, 0.75). In pixels that is 0.5 / 0.01 =
	// 50 across and (1 - 0.75) / 0.01 = 25 down, inside the left image.
	interactor.SetInteractionProbe(Point3D(0.5F, 0.75F, 5.0F), Point3D(0.5F, 0.75F, -5.0F));
	world->Interact();
	ASSERT_EQ(interactor.GetEngagedNode(), panel);
	EXPECT_NEAR(panel->GetCursorPosition().x, 50.0F, 1e-3F);
	EXPECT_NEAR(panel->GetCursorPosition().y, 25.0F, 1e-3F);

	Node initiator;
	// Sent to the controller directly because the interactor forwards a null initiator, and the
	// script state has to show which node started it.
	controller->HandleInteractionEvent(kInteractionEventActivate, &interactor.GetContactPoint(), &initiator);
	EXPECT_EQ(RecordMethod::Take(), "clicked");
	ASSERT_TRUE(controller->GetFirstRunningState());
	EXPECT_EQ(controller->GetFirstRunningState()->GetInitiatorNode(), &initiator);
	EXPECT_EQ(controller->GetFirstRunningState()->GetTriggerNode(), nullptr);
	EXPECT_EQ(controller->GetPanelFlags(), kPanelPointerOn | kPanelItemEngaged);

	// A probe from behind the panel misses it and lets it go.
	controller->HandleInteractionEvent(kInteractionEventDeactivate, &interactor.GetContactPoint(), nullptr);
	interactor.SetInteractionProbe(Point3D(0.5F, 0.75F, -5.0F), Point3D(0.5F, 0.75F, 5.0F));
	// With nothing hit, the interactor lets the panel go, which also has to clear the pointer and
	// engaged flags in the controller.
	world->Interact();
	EXPECT_EQ(interactor.GetEngagedNode(), nullptr);
	EXPECT_EQ(controller->GetPanelFlags(), 0u);
	// The interactor is a local and the world outlives this function, so it has to leave the
	// world's list before it is destroyed.
	interactor.Detach();
}

TEST_F(PanelTest, HitTestTakesTheTopmostEnabledShownItemStrictlyInside)
{
	// No world is needed here: a plain parent node holds the panel, and Preprocess is called by
	// hand below.
	Node holder;
	PanelController *controller = nullptr;
	PanelEffect *panel = NewPanel(&controller);
	holder.AppendSubnode(panel);

	ScriptBuilder b;
	b.Record("under");
	ScriptBuilder c;
	c.Record("over");
	// The lower item spans pixels 0 to 100 and the upper one 50 to 150, both over the full height,
	// so they overlap from 50 to 100.
	AddImage(controller, 'undr', 0.0F, 0.0F, 100.0F, 100.0F)->SetScriptObject(b.script.get());
	ImagePanelItem *over = AddImage(controller, 'over', 50.0F, 0.0F, 100.0F, 100.0F);
	over->SetScriptObject(c.script.get());
	controller->Preprocess();

	// Local panel points: x in metres from the left, y upward from the bottom.
	struct Case
	{
		float		x, y;
		uint32		overFlags;
		const char	*expected;
	};

	// In pixels the points lie at x = 75, 25, 100 and 190. The first is in both items, the second
	// only in the lower one, the third on the lower one's edge with the upper one disabled, and
	// the last beyond both.
	const Case kCases[] =
	{
		{0.75F, 0.5F, 0, "over"},								// both overlap: the later item wins
		{0.75F, 0.5F, kPanelItemDisabled, "under"},
		{0.75F, 0.5F, kPanelItemHidden, "under"},
		{0.25F, 0.5F, 0, "under"},
		{1.0F, 0.5F, kPanelItemDisabled, ""},					// exactly on the under item's right edge
		{1.9F, 0.5F, 0, ""}
	};

	Node initiator;
	for (const Case& k : kCases)
	{
		// Replaces the item's flags as a whole, so nothing is carried over from the row before.
		over->SetItemFlags(k.overFlags);
		Point3D p(k.x, k.y, 0.0F);
		controller->HandleInteractionEvent(kInteractionEventActivate, &p, &initiator);
		// Ends the press, so that the next row starts a new one.
		controller->HandleInteractionEvent(kInteractionEventDeactivate, &p, nullptr);
		EXPECT_EQ(RecordMethod::Take(), k.expected) << k.x << " " << k.overFlags;
	}

	// Segments that start or end on the plane, or cross exactly on an edge, miss.
	const PanelEffectObject *object = panel->GetPanelObject();
	// Preset to a value no crossing can give, so an unwritten result would show. The segment runs
	// from z = -1 to z = 3 and the result counts from its second point: 3 / (3 + 1) = 0.75.
	float t = -1.0F;
	EXPECT_TRUE(object->IntersectSegment(Point3D(1.0F, 0.5F, -1.0F), Point3D(1.0F, 0.5F, 3.0F), &t));
	EXPECT_FLOAT_EQ(t, 0.75F);
	EXPECT_FALSE(object->IntersectSegment(Point3D(1.0F, 0.5F, -1.0F), Point3D(1.0F, 0.5F, 0.0F), &t));
	EXPECT_FALSE(object->IntersectSegment(Point3D(1.0F, 0.5F, 0.0F), Point3D(1.0F, 0.5F, 1.0F), &t));
	EXPECT_FALSE(object->IntersectSegment(Point3D(2.0F, 0.5F, -1.0F), Point3D(2.0F, 0.5F, 1.0F), &t));
	EXPECT_FALSE(object->IntersectSegment(Point3D(1.0F, 0.0F, -1.0F), Point3D(1.0F, 0.0F, 1.0F), &t));
	EXPECT_EQ(object->GetPanelFlags(), kPanelDepthOffset);
}

TEST_F(PanelTest, MutatorsChangeTheirItemsOverTime)
{
	Zone *root = KzTest::NewRootZone();
	PanelController *controller = nullptr;
	PanelEffect *panel = NewPanel(&controller);
	root->AppendSubnode(panel);
	// This test never draws, so the panel moves only because the hold, about 100 seconds, is far
	// longer than the 10.5 seconds of frames below.
	controller->SetAnimationHold(100001);

	ImagePanelItem *pulsed = AddImage(controller, 'puls', 0.0F, 0.0F, 50.0F, 50.0F);
	PulsateMutator *pulse = new PulsateMutator;
	pulse->SetPulseColor(ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F));
	pulse->SetWaveMode(PulsateMutator::kWaveSine);
	pulsed->AddMutator(pulse);

	ImagePanelItem *faded = AddImage(controller, 'fade', 50.0F, 0.0F, 50.0F, 50.0F);
	FadeMutator *fade = new FadeMutator;
	fade->SetFadeFlags(FadeMutator::kFadeDisableItem | FadeMutator::kFadeRestart);
	fade->SetMutatorKey('f1');
	faded->AddMutator(fade);

	ImagePanelItem *grown = AddImage(controller, 'grow', 100.0F, 0.0F, 40.0F, 20.0F);
	ScaleMutator *scale = new ScaleMutator;
	// Keeping the right edge means that growth goes to the left: when the width goes from 40 to 60
	// the offset must be -20, and at the full 80 it must be -40.
	scale->SetScaleFlags(ScaleMutator::kScaleKeepRight);
	grown->AddMutator(scale);

	ImagePanelItem *animated = AddImage(controller, 'anim', 150.0F, 0.0F, 50.0F, 50.0F);
	AnimateMutator *animate = new AnimateMutator;
	animate->SetFrameGrid(4, 2, 8);
	animated->AddMutator(animate);

	TextPanelItem *ticked = new TextPanelItem(100.0F, 20.0F, "News", "");
	TickerMutator *ticker = new TickerMutator;
	// The ticker runs from 100 to 0 at 0.05 pixels a millisecond, so it has covered 25 pixels
	// after 500 ms and stands at 75; the whole way takes 2000 ms.
	ticker->SetPositions(100.0F, 0.0F);
	ticker->SetTickerSpeed(0.05F);
	// Puts the ticker at the start position just set, before any frame runs.
	ticker->Reset();
	ticked->AddMutator(ticker);
	controller->AddPanelItem(ticked);

	ASSERT_TRUE(Install(root));
	panel->SetAnimationCounter(0);

	// Half a second: the sine pulse is at its peak (black), the fade and scale half way, the animation on frame 0.
	for (int32 i = 0; i < 50; i++)
	{
		Frame(10);
	}

	EXPECT_NEAR(pulsed->GetImageElement()->GetQuadColor().red, 0.0F, 0.01F);
	EXPECT_NEAR(faded->GetImageElement()->GetQuadColor().red, 0.5F, 0.02F);
	EXPECT_NEAR(grown->GetImageElement()->GetElementWidth(), 60.0F, 0.5F);
	EXPECT_NEAR(grown->GetImageElement()->GetQuadOffset().x, -20.0F, 0.5F);
	EXPECT_NEAR(ticker->GetTickerPosition(), 75.0F, 0.6F);
	EXPECT_FLOAT_EQ(animated->GetImageElement()->GetImageTexcoords()[0], 0.0F);
	EXPECT_FLOAT_EQ(animated->GetImageElement()->GetImageTexcoords()[1], 1.0F);

	// Ten more seconds, well past the end of the one-second fade and scale and the two-second
	// ticker.
	for (int32 i = 0; i < 1000; i++)
	{
		Frame(10);
	}

	// The timed kinds finished at their ends: the fade disabled its item, the animation stopped on frame 7.
	EXPECT_TRUE(fade->GetMutatorFlags() & kMutatorFinished);
	EXPECT_TRUE(faded->GetItemFlags() & kPanelItemDisabled);
	EXPECT_NEAR(faded->GetImageElement()->GetQuadColor().red, 0.0F, 1e-5F);
	EXPECT_NEAR(grown->GetImageElement()->GetElementWidth(), 80.0F, 1e-3F);
	EXPECT_NEAR(grown->GetImageElement()->GetQuadOffset().x, -40.0F, 1e-3F);
	EXPECT_FLOAT_EQ(ticker->GetTickerPosition(), 0.0F);
	EXPECT_TRUE(animate->GetMutatorFlags() & kMutatorFinished);
	const float *texcoord = animated->GetImageElement()->GetImageTexcoords();
	// Frame 7 of the 4 by 2 grid is column 3 of row 1. Its left edge is at 3 / 4 = 0.75, and with
	// rows counted down from 1 its top is at 1 - 1 / 2 = 0.5.
	EXPECT_FLOAT_EQ(texcoord[0], 0.75F);
	EXPECT_FLOAT_EQ(texcoord[1], 0.5F);

	// The script function restarts the fade from its start, enables the item and keeps the panel animating.
	panel->SetAnimationCounter(0);
	// Only the keys are set. The function's own flags stay at their default, so running it clears
	// the mutator's flags, kMutatorFinished among them.
	MutatorFlagsFunction restart;
	restart.SetItemKey('fade');
	restart.SetMutatorKey('f1');
	restart.Execute(controller, nullptr, nullptr);
	EXPECT_EQ(fade->GetMutatorFlags(), 0u);
	EXPECT_FLOAT_EQ(fade->GetElapsed(), 0.0F);
	EXPECT_FALSE(faded->GetItemFlags() & kPanelItemDisabled);
	// A negative counter is animation time still owed. It holds the whole milliseconds plus one:
	// the 1000 ms fade gives -1001, just as 499.7 ms gives -500 in the next test.
	EXPECT_EQ(panel->GetAnimationCounter(), -1001);
}

TEST_F(PanelTest, PanelAnimatesOnlyWhileDrawnOrExtended)
{
	Zone *root = KzTest::NewRootZone();
	PanelController *controller = nullptr;
	PanelEffect *panel = NewPanel(&controller);
	root->AppendSubnode(panel);
	ImagePanelItem *item = AddImage(controller, 'rot ', 0.0F, 0.0F, 50.0F, 50.0F);
	RotateMutator *rotate = new RotateMutator;
	item->AddMutator(rotate);
	ASSERT_TRUE(Install(root));

	// A fresh panel with the default hold stands still until it is drawn.
	EXPECT_EQ(panel->GetAnimationCounter(), 1);
	Frame(100);
	EXPECT_FLOAT_EQ(rotate->GetRotationAngle(), 0.0F);

	controller->ExtendAnimationTime(499.7F);
	EXPECT_EQ(panel->GetAnimationCounter(), -500);
	Frame(250);
	EXPECT_NEAR(rotate->GetRotationAngle(), -0.25F, 1e-5F);
	// A frame animates if the counter was still below the hold when it began. The counter goes
	// from -500 to -250, 0 and 250, so three frames turn the item by a quarter each and the fourth
	// does not.
	Frame(250);
	Frame(250);
	EXPECT_NEAR(rotate->GetRotationAngle(), -0.75F, 1e-5F);
	EXPECT_EQ(panel->GetAnimationCounter(), 250);
	Frame(250);
	EXPECT_NEAR(rotate->GetRotationAngle(), -0.75F, 1e-5F);
}

TEST_F(PanelTest, PanelsReadBackWithItemsAndMutatorsAndSkipUnknownKinds)
{
	InfiniteZone *root = KzTest::NewRootZone();
	std::unique_ptr<Node> owner(root);
	PanelController *controller = nullptr;
	PanelEffect *panel = NewPanel(&controller);
	root->AppendSubnode(panel);
	controller->SetAnimationHold(2001);

	// An item without a key, to show that a key of 0 also comes back as 0.
	ImagePanelItem *image = AddImage(controller, 0, 10.0F, 20.0F, 30.0F, 40.0F);
	image->SetTextureOffset(Vector2D(0.25F, 0.5F));
	ScrollMutator *scroll = new ScrollMutator;
	scroll->SetMutatorKey('scr1');
	image->AddMutator(scroll);
	TickerMutator *ticker = new TickerMutator;
	ticker->SetPositions(5.0F, 9.0F);
	TextPanelItem *text = new TextPanelItem(64.0F, 16.0F, "Next stop", "font/Gui");
	text->SetItemKey('stop');
	text->AddMutator(ticker);
	controller->AddPanelItem(text);

	std::unique_ptr<Node> read = KzTest::RoundTrip(root);
	ASSERT_TRUE(read);
	PanelEffect *copy = static_cast<PanelEffect *>(read->GetFirstSubnode());
	ASSERT_EQ(copy->GetEffectType(), kEffectPanel);
	PanelController *readController = static_cast<PanelController *>(copy->GetController());
	ASSERT_TRUE(readController);
	EXPECT_EQ(readController->GetAnimationHold(), 2001);
	EXPECT_FLOAT_EQ(readController->GetItemWidth(), 200.0F);
	EXPECT_FLOAT_EQ(copy->GetPanelObject()->GetPanelSize().x, 2.0F);

	ImagePanelItem *readImage = static_cast<ImagePanelItem *>(readController->GetFirstPanelItem());
	// The type is checked before any getter that belongs to image items, since the static_cast
	// above checks nothing.
	ASSERT_EQ(readImage->GetItemType(), kPanelItemImage);
	EXPECT_EQ(readImage->GetItemKey(), 0u);
	EXPECT_FLOAT_EQ(readImage->GetTextureOffset().y, 0.5F);
	EXPECT_FLOAT_EQ(readImage->GetItemTransform().GetTranslation().y, 20.0F);
	ASSERT_TRUE(readImage->GetFirstMutator());
	EXPECT_EQ(readImage->GetFirstMutator()->GetMutatorType(), kMutatorScroll);
	EXPECT_EQ(readImage->GetFirstMutator()->GetMutatorKey(), 'scr1');

	TextPanelItem *readText = static_cast<TextPanelItem *>(readController->FindPanelItem('stop'));
	ASSERT_TRUE(readText);
	EXPECT_STREQ(readText->GetText(), "Next stop");
	EXPECT_STREQ(readText->GetFontName(), "font/Gui");
	ASSERT_TRUE(readText->GetFirstMutator());
	EXPECT_EQ(readText->GetFirstMutator()->GetMutatorType(), kMutatorTicker);

	// An item of a kind nothing builds, and a mutator of an unknown kind, are skipped by their sizes.
	std::vector<uint8> data(readImage->GetPackSize(0) + 64);
	Packer packer(data.data(), (uint32) data.size());
	// The size of 8 covers the unknown type and the word after it. The reader has to step over
	// exactly those bytes, or it would not find the key chunk that follows.
	packer << ChunkHeader{'MUTR', 8} << (uint32) 'XXXX' << (uint32) 0;
	packer << ChunkHeader{'PKEY', 4} << (uint32) 'late';
	packer << TerminatorChunk;
	Unpacker unpacker(data.data(), packer.GetSize(), kPackNativeOrder, 0);
	ImagePanelItem fresh;
	// The qualified call bypasses the virtual override and reads the base class's chunks alone,
	// which is what the stream holds.
	fresh.PanelItem::Unpack(unpacker, 0);
	EXPECT_EQ(unpacker.GetResult(), kEngineOkay);
	EXPECT_EQ(fresh.GetItemKey(), 'late');
	EXPECT_FALSE(fresh.GetFirstMutator());
	EXPECT_EQ(PanelItem::New('XXXX'), nullptr);
	std::unique_ptr<Mutator> made(Mutator::New(kMutatorFade));
	ASSERT_TRUE(made);
	EXPECT_EQ(made->GetMutatorType(), kMutatorFade);
}

TEST_F(PanelTest, FunctionsActOnMatchingItemsAndTravelAsMessages)
{
	Node holder;
	PanelController *controller = nullptr;
	PanelEffect *panel = NewPanel(&controller);
	holder.AppendSubnode(panel);
	ImagePanelItem *a = AddImage(controller, 'a', 0.0F, 0.0F, 10.0F, 10.0F);
	ImagePanelItem *b = AddImage(controller, 'b', 10.0F, 0.0F, 10.0F, 10.0F);
	TextPanelItem *text = new TextPanelItem(50.0F, 10.0F, "1234567", "");
	text->SetItemKey('t');
	controller->AddPanelItem(text);
	controller->Preprocess();

	// Without an item key the function applies to all three items of this panel; the calls below
	// that set a key reach just the one it names.
	PanelFlagFunction hide('HIDE');
	hide.Execute(controller, nullptr, nullptr);
	EXPECT_TRUE(a->GetItemFlags() & kPanelItemHidden);
	EXPECT_TRUE(text->GetItemFlags() & kPanelItemHidden);
	// The flag on the item is not enough: the element, which is what gets drawn, must be hidden
	// too.
	EXPECT_TRUE(b->GetImageElement()->GetElementState() & kElementHidden);

	PanelFlagFunction show('SHOW');
	show.SetItemKey('b');
	show.Execute(controller, nullptr, nullptr);
	EXPECT_FALSE(b->GetImageElement()->GetElementState() & kElementHidden);
	EXPECT_TRUE(a->GetImageElement()->GetElementState() & kElementHidden);

	SetColorFunction color;
	color.SetItemKey('a');
	color.SetColor(ColorRGBA(1.0F, 0.0F, 0.0F, 1.0F));
	color.Execute(controller, nullptr, nullptr);
	EXPECT_FLOAT_EQ(a->GetImageElement()->GetQuadColor().green, 0.0F);
	EXPECT_FLOAT_EQ(b->GetImageElement()->GetQuadColor().green, 1.0F);

	SetImageFunction image;
	image.SetTextureName("texture/sign");
	image.Execute(controller, nullptr, nullptr);
	EXPECT_STREQ(a->GetTextureName(), "texture/sign");

	// Appending and prepending with and without a maximum length.
	struct Case
	{
		Type		mode;
		int32		length;
		const char	*add;
		const char	*expected;
	};

	// A length limits the joined text and cuts its end: 'abc' before '1234567' gives 'abc12' at 5.
	// A length of 0 means no limit, and replacing takes no notice of the length.
	const Case kCases[] =
	{
		{'APND', 8, "abc", "1234567a"},
		{'PPND', 0, "abc", "abc1234567"},
		{'PPND', 5, "abc", "abc12"},
		{'REPL', 3, "abcdef", "abcdef"}
	};

	for (const Case& k : kCases)
	{
		// Starts each row from the same text, since the functions work on what the item already
		// shows.
		text->SetText("1234567");
		SetTextFunction set;
		set.SetItemKey('t');
		set.SetTextMode(k.mode, k.length);
		set.SetText(k.add);
		set.Execute(controller, nullptr, nullptr);
		EXPECT_STREQ(text->GetText(), k.expected);
		// The element keeps a text of its own, which must follow the item's.
		EXPECT_STREQ(text->GetTextElement()->GetText(), k.expected);
	}

	// Journal overrides: enable and disable replace each other, appending never replaces.
	PanelFlagFunction enable('ENAB'), disable('DSAB');
	EXPECT_TRUE(enable.OverridesFunction(&disable));
	EXPECT_FALSE(enable.OverridesFunction(&hide));
	EXPECT_TRUE(show.OverridesFunction(&show));
	SetTextFunction replace, append;
	append.SetTextMode('APND', 0);
	// Replacing makes an earlier append pointless, so the journal can drop it. An append builds on
	// the text before it, so dropping that earlier entry would change the result.
	EXPECT_TRUE(replace.OverridesFunction(&append));
	EXPECT_FALSE(append.OverridesFunction(&replace));

	// The message form round-trips, and a negative maximum length is refused.
	uint8 buffer[128];
	Compressor out(buffer, sizeof(buffer));
	SetTextFunction sent;
	sent.SetItemKey('t');
	sent.SetTextMode('PPND', 12);
	sent.SetText("Hello");
	sent.Compress(out);
	SetTextFunction received;
	Decompressor in(buffer, out.GetSize());
	ASSERT_TRUE(received.Decompress(in));
	EXPECT_EQ(received.GetItemKey(), 't');
	// These two bytes hold the sign of the length. Both have their top bit set, so it turns
	// negative whichever of them is the high byte. The offset depends on the layout of the
	// message: a change to the fields before the length moves it.
	buffer[12] = 0xFF;
	buffer[13] = 0xFE;
	// A fresh reader over the same buffer, because the first one has already read past these
	// bytes.
	Decompressor bad(buffer, out.GetSize());
	EXPECT_FALSE(received.Decompress(bad));
}

TEST_F(PanelTest, OneSidedPanelDrawsOnlyFromTheFrontAndSettlesItsCounter)
{
	Node holder;
	PanelController *controller = nullptr;
	PanelEffect *panel = NewPanel(&controller);
	holder.AppendSubnode(panel);
	AddImage(controller, 0, 10.0F, 10.0F, 50.0F, 50.0F);
	// With no world installed, the preparation is done by hand. The second Update comes after the
	// controller has prepared its items, so the panel is up to date before it is rendered.
	holder.Update();
	panel->Preprocess();
	controller->Preprocess();
	holder.Update();

	// Makes a camera over the middle of the panel at the given height: positive z is in front,
	// negative behind. It is updated here because Render is called directly, with no frame to do
	// it.
	auto camera = [](float z)
	{
		std::unique_ptr<FrustumCamera> c(new FrustumCamera(2.0F, 0.75F));
		c->SetNodePosition(Point3D(1.0F, 0.5F, z));
		c->Update();
		return (c);
	};

	struct Case
	{
		uint32		flags;
		float		z;
		int32		counter;
		bool		drawn;
		int32		counterAfter;
	};

	// Drawing sets a positive counter back to 0, which restarts the hold. A panel that is not
	// drawn keeps its 300, and a negative counter, meaning time granted by a function, must
	// survive the drawing.
	const Case kCases[] =
	{
		{kPanelDepthOffset, 5.0F, 300, true, 0},
		{kPanelDepthOffset, -5.0F, 300, false, 300},
		{kPanelDepthOffset | kPanelTwoSided, -5.0F, 300, true, 0},
		{kPanelDepthOffset, 5.0F, -500, true, -500}
	};

	for (const Case& k : kCases)
	{
		panel->GetPanelObject()->SetPanelFlags(k.flags);
		// The flags were changed on the shared object after Preprocess, so the panel has to take
		// them over before it renders.
		panel->ProcessObjectSettings();
		panel->SetAnimationCounter(k.counter);
		// New lists for each row, so that what one row added cannot count for the next.
		BorrowedList<Renderable> lists[kEffectListCount];
		std::unique_ptr<FrustumCamera> c = camera(k.z);
		panel->Render(c.get(), lists);
		EXPECT_EQ(lists[kEffectListLate].GetElementCount() > 0, k.drawn) << k.flags << " " << k.z;
		EXPECT_EQ(panel->GetAnimationCounter(), k.counterAfter);
		for (const Renderable *r = lists[kEffectListLate].First(); r; r = r->Next())
		{
			EXPECT_EQ(r->GetRenderState(), 0x91u);
			// Two-sidedness has to reach the segment as well as the visibility test, or the panel
			// would be let through from behind and then have its faces culled.
			EXPECT_EQ(r->GetFirstRenderSegment()->GetSegmentFlags(), (k.flags & kPanelTwoSided) ? 1u : 0u);
		}
	}
}

namespace
{
	// Returns a new setting that the caller must delete.
	typedef std::function<Setting *(int32)> SettingGetter;
	typedef std::function<void (const Setting *)> SettingSetter;

	// Text settings hold numbers as well as keys and free text, and the type does not tell them
	// apart. The identifiers listed are the ones that take plain text; a new setting of that sort
	// has to be added here, or it will be given '3' and compared as a number.
	bool NumberText(const Setting *setting)
	{
		Type identifier = setting->GetSettingIdentifier();
		return ((identifier != 'IDNT') && (identifier != 'MUTR') && (identifier != 'CKEY') && (identifier != 'TEXT'));
	}

	// Every setting is given a value unlike its default, set through the object and read back.
	void ExpectSettingsRoundTrip(const std::string& name, int32 count, const SettingGetter& get, const SettingSetter& set)
	{
		for (int32 i = 0; i < count; i++)
		{
			std::unique_ptr<Setting> setting(get(i));
			ASSERT_TRUE(setting) << name << " " << i;
			switch (setting->GetSettingType())
			{
				case 'BOOL':
				{
					BooleanSetting *b = static_cast<BooleanSetting *>(setting.get());
					// Negated rather than set to a fixed value, so that it differs from the
					// default either way.
					b->SetBooleanValue(!b->GetBooleanValue());
					break;
				}

				case 'TEXT':
					// Four letters, so that the same word also fits the settings that hold a
					// four-character key.
					static_cast<TextSetting *>(setting.get())->SetText((NumberText(setting.get())) ? "3" : "abcd");
					break;

				case 'MENU':
					// Needs a menu of at least three entries whose default is not the third;
					// otherwise the check would prove nothing.
					static_cast<MenuSetting *>(setting.get())->SetMenuSelection(2);
					break;

				case 'COLR':
					static_cast<ColorSetting *>(setting.get())->SetColor(ColorRGBA(0.25F, 0.5F, 0.75F, 0.5F));
					break;

				case 'RSRC':
					static_cast<ResourceSetting *>(setting.get())->SetResourceName("texture/other");
					break;

				default:
					// This continues the for loop, not the switch: settings that hold no value, or
					// one of another type, skip both the set and the comparison.
					continue;
			}

			set(setting.get());
			// Asks the object for a new setting, so that the comparison sees the value the object
			// kept and not the one handed in.
			std::unique_ptr<Setting> after(get(i));
			ASSERT_TRUE(after);
			if ((setting->GetSettingType() == 'TEXT') && (NumberText(setting.get())))
			{
				// Compared as a number because the object writes its own text for it, which need
				// not be spelled '3'.
				EXPECT_NEAR(Text::StringToFloat(static_cast<TextSetting *>(after.get())->GetText()), 3.0F, 1e-3F) << name << " " << i;
			}
			else
			{
				EXPECT_TRUE(after->CompareSetting(setting.get())) << name << " " << i;
			}
		}
	}

	void ExpectSettingsRoundTrip(const std::string& name, Configurable *object)
	{
		// Wraps the object's two methods for the general version above. The lambdas hold a plain
		// pointer, which is enough because they are used only during this call.
		ExpectSettingsRoundTrip(name, object->GetSettingCount(), [object](int32 i) { return (object->GetSetting(i)); }, [object](const Setting *s) { object->SetSetting(s); });
	}

	// The text a setting shows after the text was entered into it.
	std::string EnterText(Configurable *object, int32 index, const char *text)
	{
		// The setting at this index must be a text setting, since the casts are unchecked. The
		// result is a copy, because the setting it is read from is deleted on return.
		std::unique_ptr<Setting> setting(object->GetSetting(index));
		static_cast<TextSetting *>(setting.get())->SetText(text);
		object->SetSetting(setting.get());
		std::unique_ptr<Setting> after(object->GetSetting(index));
		return (static_cast<TextSetting *>(after.get())->GetText());
	}
}

TEST_F(PanelTest, EverySettingRoundTripsThroughTheSettingsInterface)
{
	struct MutatorCase
	{
		uint32		type;
		int32		count;
	};

	// The counts are fixed on purpose: a mutator that gains or loses a setting has to be changed
	// here too, and the indices used further down looked at again.
	const MutatorCase kMutators[] =
	{
		{kMutatorPulsate, 9}, {kMutatorRandomize, 4}, {kMutatorScroll, 7}, {kMutatorRotate, 6},
		{kMutatorScale, 14}, {kMutatorFade, 9}, {kMutatorTicker, 10}, {kMutatorAnimate, 11}
	};

	for (const MutatorCase& k : kMutators)
	{
		std::unique_ptr<Mutator> mutator(Mutator::New(k.type));
		ASSERT_TRUE(mutator);
		EXPECT_EQ(mutator->GetSettingCount(), k.count) << Text::TypeToString(k.type);
		// The conversion is called by name to get a C string for the std::string parameter. The
		// temporary it points into lives until the end of the whole statement.
		ExpectSettingsRoundTrip(Text::TypeToString(k.type).operator const char *(), mutator.get());
	}

	for (uint32 type : {kPanelItemEditText, kPanelItemCamera})
	{
		std::unique_ptr<PanelItem> item(PanelItem::New(type));
		ASSERT_TRUE(item);
		EXPECT_EQ(item->GetSettingCount(), (type == kPanelItemEditText) ? 9 : 8);
		ExpectSettingsRoundTrip(Text::TypeToString(type).operator const char *(), item.get());
	}

	MutatorFlagsFunction flags;
	SetColorFunction color;
	SetImageFunction image;
	SetTextFunction text;
	CameraKeyFunction camera;
	PanelFlagFunction hide('HIDE');
	const std::pair<PanelItemFunction *, int32> kFunctions[] = {{&flags, 4}, {&color, 2}, {&image, 2}, {&text, 4}, {&camera, 2}, {&hide, 1}};
	for (const auto& [function, count] : kFunctions)
	{
		std::string name = Text::TypeToString(function->GetFunctionType()).operator const char *();
		EXPECT_EQ(function->GetSettingCount(), count) << name;
		ExpectSettingsRoundTrip(name, function);
	}

	PanelEffectObject object(Vector2D(2.0F, 1.0F));
	EXPECT_EQ(object.GetCategorySettingCount(kEffectPanel), 7);
	// The panel's object offers its settings by category, so lambdas adapt it to the same check
	// that the other objects go through.
	ExpectSettingsRoundTrip("PANL", 7, [&object](int32 i) { return (object.GetCategorySetting(kEffectPanel, i, 0)); }, [&object](const Setting *s) { object.SetCategorySetting(kEffectPanel, s); });
	// The default is kPanelDepthOffset alone. The loop has negated the flag settings, which turns
	// that one off and the other two on.
	EXPECT_EQ(object.GetPanelFlags(), kPanelTwoSided | kPanelRenderFog);
	EXPECT_STREQ(object.GetImageName(), "texture/other");

	// Values the settings refuse or convert: a negative frequency becomes 0, a negative speed stays, counts
	// stay at least 1 and a maximum length at least 0.
	std::unique_ptr<Mutator> pulse(Mutator::New(kMutatorPulsate));
	std::unique_ptr<Mutator> rotate(Mutator::New(kMutatorRotate));
	std::unique_ptr<Mutator> animate(Mutator::New(kMutatorAnimate));
	struct EntryCase
	{
		Configurable	*object;
		int32			index;
		const char		*entered;
		float			shown;
	};

	// The indices are positions in each object's list of settings: the pulse's frequency, the
	// rotation speed, the number of frames and the maximum length. A setting inserted before one
	// of them shifts its index.
	const EntryCase kEntries[] =
	{
		{pulse.get(), 7, "-2", 0.0F},
		{rotate.get(), 5, "-0.5", -0.5F},
		{animate.get(), 9, "0", 1.0F},
		{&text, 3, "-5", 0.0F}
	};

	for (const EntryCase& k : kEntries)
	{
		EXPECT_NEAR(Text::StringToFloat(EnterText(k.object, k.index, k.entered).c_str()), k.shown, 1e-5F) << k.entered;
	}

	// The ticker's start position has its own identifier, apart from the restart flag's.
	std::unique_ptr<Mutator> ticker(Mutator::New(kMutatorTicker));
	std::unique_ptr<Setting> start(ticker->GetSetting(7));
	// If the two shared an identifier, entering 40 as the position would also reach the restart
	// flag, which the last check here would show.
	EXPECT_NE(start->GetSettingIdentifier(), (Type) 'STRT');
	EXPECT_FLOAT_EQ(Text::StringToFloat(EnterText(ticker.get(), 7, "40").c_str()), 40.0F);
	std::unique_ptr<Setting> restart(ticker->GetSetting(5));
	EXPECT_FALSE(static_cast<BooleanSetting *>(restart.get())->GetBooleanValue());
}

TEST_F(PanelTest, MutatorsSetUpThroughTheirSettingsMoveTheirItems)
{
	Zone *root = KzTest::NewRootZone();
	PanelController *controller = nullptr;
	PanelEffect *panel = NewPanel(&controller);
	root->AppendSubnode(panel);
	controller->SetAnimationHold(100001);

	// 100 pixels a second across a 100 pixel wide image; a 2 by 2 grid of 4 frames at 4 frames a second.
	ImagePanelItem *scrolled = AddImage(controller, 'scrl', 0.0F, 0.0F, 100.0F, 50.0F);
	// Held as a plain pointer because AddMutator passes it on to the item; the test goes on using
	// it while the item lives.
	Mutator *scroll = Mutator::New(kMutatorScroll);
	EnterText(scroll, 5, "100");
	EnterText(scroll, 6, "0");
	scrolled->AddMutator(scroll);

	ImagePanelItem *animated = AddImage(controller, 'anim', 100.0F, 0.0F, 50.0F, 50.0F);
	Mutator *animate = Mutator::New(kMutatorAnimate);
	// Columns, rows, number of frames and frames a second, in that order.
	EnterText(animate, 7, "2");
	EnterText(animate, 8, "2");
	EnterText(animate, 9, "4");
	EnterText(animate, 10, "4");
	animated->AddMutator(animate);

	ASSERT_TRUE(Install(root));
	panel->SetAnimationCounter(0);
	// 60 frames of 10 ms make 0.6 seconds.
	for (int32 i = 0; i < 60; i++)
	{
		Frame(10);
	}

	// 100 pixels a second over a width of 100 is one image width a second, so 0.6 after 0.6
	// seconds. The texture coordinate moves the opposite way, to -0.6, which makes the picture
	// travel to the right.
	EXPECT_NEAR(static_cast<ScrollMutator *>(scroll)->GetScrollPosition().x, 0.6F, 1e-4F);
	EXPECT_NEAR(scrolled->GetImageElement()->GetImageTexcoords()[0], -0.6F, 1e-4F);
	EXPECT_NEAR(scrolled->GetImageElement()->GetImageTexcoords()[1], 1.0F, 1e-4F);

	// Frame 2 (of 2.4): the first column of the second row.
	const float *texcoord = animated->GetImageElement()->GetImageTexcoords();
	// At 4 frames a second, 0.6 seconds reach 2.4, which is cut to frame 2. With 2 columns that is
	// row 1, column 0: across from 0 to 0.5, and down from 0.5 to 0.
	EXPECT_FLOAT_EQ(texcoord[0], 0.0F);
	EXPECT_FLOAT_EQ(texcoord[1], 0.5F);
	EXPECT_FLOAT_EQ(texcoord[4], 0.5F);
	EXPECT_FLOAT_EQ(texcoord[5], 0.0F);
}

namespace
{
	// The engine's key lists and the built data's fonts, for typing into panels.
	class PanelTypingTest : public PanelTest
	{
		protected:

			void SetUp(void) override
			{
				PanelTest::SetUp();
				// The path is relative, so the test depends on the folder it is started from.
				// Stopping here gives a clear message instead of failures about fonts later on.
				ASSERT_TRUE(std::filesystem::exists("Data/Engine.pak")) << "run from the build folder";
				ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
				ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				// The world goes first, while the engine and its resources still exist, because
				// its items can be linked into the engine's interceptor list and use loaded fonts.
				PanelTest::TearDown();
				Manager<ResourceMgr>::Delete();
				Manager<Engine>::Delete();
			}

			// A key pressed and released, handed to the interceptors as the engine does while the game has the keys.
			static void Press(int32 key)
			{
				for (EventType type : {kEventKeyDown, kEventKeyUp})
				{
					// The list is read again for the key's release, so an interceptor that left
					// during the press no longer gets the second event.
					KeyboardEventInterceptor *interceptor = TheEngine->keyboardEventInterceptorList.First();
					while (interceptor)
					{
						// Fetched before the call, because handling the key may take this
						// interceptor out of the list and break its link.
						KeyboardEventInterceptor *next = interceptor->Next();
						interceptor->HandleEvent(type, key, 0, 0);
						interceptor = next;
					}
				}
			}

			static void Type(const char *text)
			{
				for (const char *c = text; *c != 0; c++)
				{
					// Characters are sent as their own key codes. The cast keeps those above 127
					// from turning negative where char is signed.
					Press((uint8) *c);
				}
			}
	};
}

TEST_F(PanelTypingTest, ActivatedEditableItemTakesTypedKeysUpToItsLength)
{
	Zone *root = KzTest::NewRootZone();
	PanelController *controller = nullptr;
	PanelEffect *panel = NewPanel(&controller);
	root->AppendSubnode(panel);

	ScriptBuilder b;
	b.Record("entered");
	EditableTextPanelItem *edit = new EditableTextPanelItem(150.0F, 20.0F, "", "font/Gui");
	edit->SetItemTransform(At(20.0F, 40.0F));
	edit->SetScriptObject(b.script.get());
	controller->AddPanelItem(edit);
	ASSERT_TRUE(Install(root));
	// An editable item hangs its text box under the root, where the other items have their image
	// or text element.
	ASSERT_EQ(panel->GetRootElement()->GetFirstSubnode(), edit->GetTextBox());
	ASSERT_TRUE(edit->GetTextBox()->GetFont());

	// Keys reach nothing before the item is activated.
	Type("no");
	EXPECT_STREQ(edit->GetText(), "");

	Node initiator;
	// Pixel (50, 50), inside the item, which covers 20 to 170 across and 40 to 60 down.
	Point3D onItem(0.5F, 0.5F, 0.0F);
	controller->HandleInteractionEvent(kInteractionEventEngage, &onItem, &initiator);
	controller->HandleInteractionEvent(kInteractionEventActivate, &onItem, &initiator);
	controller->HandleInteractionEvent(kInteractionEventDeactivate, &onItem, nullptr);
	// Activation gives the item the keyboard instead of running its script: the controller
	// remembers the interceptor, the engine lists it, and nothing has been recorded yet.
	EXPECT_EQ(controller->GetKeyboardEventInterceptor(), edit->GetKeyboardInterceptor());
	EXPECT_EQ(TheEngine->keyboardEventInterceptorList.First(), edit->GetKeyboardInterceptor());
	EXPECT_EQ(RecordMethod::Take(), "");

	Type("Route 7");
	Press(kKeyCodeBackspace);
	Type("9");
	EXPECT_STREQ(edit->GetText(), "Route 9");
	EXPECT_STREQ(edit->GetTextBox()->GetText(), "Route 9");

	// Enter runs the item's script once a press and never reaches the box.
	Press(kKeyCodeEnter);
	EXPECT_EQ(RecordMethod::Take(), "entered");
	EXPECT_STREQ(edit->GetText(), "Route 9");

	// The box takes 255 characters, and the item keeps what it shows.
	Type(std::string(300, 'x').c_str());
	// The box already held the 7 characters of 'Route 9', so it took 248 of the 300 and dropped
	// the rest without losing what was there.
	EXPECT_EQ(Text::GetTextLength(edit->GetText()), 255);
	EXPECT_EQ(Text::GetTextLength(edit->GetTextBox()->GetText()), 255);

	// A packed panel keeps what was typed.
	std::vector<uint8> data(edit->GetPackSize(0));
	// The buffer is exactly as large as GetPackSize says, so that size has to cover the typed text
	// and not just the empty text the item was made with.
	Packer packer(data.data(), (uint32) data.size());
	edit->Pack(packer, 0);
	Unpacker unpacker(data.data(), packer.GetSize(), kPackNativeOrder, 0);
	EditableTextPanelItem read;
	read.Unpack(unpacker, 0);
	EXPECT_EQ(unpacker.GetResult(), kEngineOkay);
	EXPECT_STREQ(read.GetText(), edit->GetText());
	EXPECT_STREQ(read.GetFontName(), "font/Gui");

	// When the pointer leaves the panel, typing stops reaching the item.
	controller->HandleInteractionEvent(kInteractionEventDisengage, nullptr, nullptr);
	// The engine's list and the controller's pointer must be cleared together: a list entry left
	// behind would go on taking keys, and a pointer left behind would name an item that has lost
	// the keyboard.
	EXPECT_TRUE(TheEngine->keyboardEventInterceptorList.Empty());
	EXPECT_EQ(controller->GetKeyboardEventInterceptor(), nullptr);
	Press(kKeyCodeBackspace);
	EXPECT_EQ(Text::GetTextLength(edit->GetText()), 255);
}

TEST_F(PanelTest, CameraItemConnectsItsPortalToTheCameraOfItsKey)
{
	Zone *root = KzTest::NewRootZone();
	PanelController *controller = nullptr;
	PanelEffect *panel = NewPanel(&controller);
	root->AppendSubnode(panel);
	controller->SetAnimationHold(100001);

	FrustumCamera *north = new FrustumCamera(2.0F, 0.75F);
	FrustumCamera *south = new FrustumCamera(2.0F, 0.75F);
	root->AppendSubnode(north);
	root->AppendSubnode(south);
	panel->AddConnector(new Connector('nrth', Connector::kAnyType, north));
	panel->AddConnector(new Connector('sth ', Connector::kAnyType, south));
	// A connector that leads to a node which is no camera at all: its key must leave the portal
	// without one.
	panel->AddConnector(new Connector('pnl ', Connector::kAnyType, panel));
	// A camera, but not a frustum camera, so a key that names it must leave the portal empty as
	// well.
	OrthoCamera *flat = new OrthoCamera;
	root->AppendSubnode(flat);
	panel->AddConnector(new Connector('orth', Connector::kAnyType, flat));

	CameraPanelItem *view = new CameraPanelItem(300.7F, 200.2F);
	view->SetItemKey('view');
	view->SetCameraKey('nrth');
	controller->AddPanelItem(view);

	// While the world is edited the item shows the checker and makes no portal.
	CameraPanelItem *edited = new CameraPanelItem(64.0F, 32.0F);
	edited->SetEditOverride(1);
	controller->AddPanelItem(edited);

	ASSERT_TRUE(Install(root));
	panel->SetAnimationCounter(0);
	// Checked after Install, when an item outside the editor would already have its portal.
	EXPECT_EQ(edited->GetCameraPortal(), nullptr);
	const float *checker = edited->GetImageElement()->GetImageTexcoords();
	// The checker repeats every 32 pixels: an item of 64 by 32 shows two tiles across and one
	// down.
	EXPECT_FLOAT_EQ(checker[3], 1.0F);
	EXPECT_FLOAT_EQ(checker[4], 2.0F);

	// The portal renders the panel's size at the item's whole pixels, is not saved, and shows the key's camera.
	CameraPortal *portal = view->GetCameraPortal();
	ASSERT_TRUE(portal);
	EXPECT_EQ(portal->GetSuperNode(), panel);
	// The portal is made again when the panel is prepared, so a saved one would come back as a
	// second portal.
	EXPECT_TRUE(portal->GetNodeFlags() & Node::kNodeNonpersistent);
	const CameraPortalObject *object = static_cast<const CameraPortalObject *>(portal->GetObject());
	// 300.7 and 200.2 lose their fractions.
	EXPECT_EQ(object->GetRenderWidth(), 300);
	EXPECT_EQ(object->GetRenderHeight(), 200);
	EXPECT_EQ(portal->GetTargetCamera(), north);

	// The script function switches the camera on the next frame; a key that leads to no camera, or to one that
	// cannot render a view, leaves none.
	struct Case
	{
		uint32			key;
		FrustumCamera	*camera;
	};

	// Working cameras stand on both sides of the failing keys: 'none' must clear the camera that
	// 'sth ' set, and 'nrth' must still connect after three keys that gave nothing.
	const Case kCases[] = {{'sth ', south}, {'none', nullptr}, {'pnl ', nullptr}, {'orth', nullptr}, {'nrth', north}};
	for (const Case& k : kCases)
	{
		CameraKeyFunction function;
		function.SetItemKey('view');
		function.SetCameraKey(k.key);
		function.Execute(controller, nullptr, nullptr);
		EXPECT_EQ(view->GetCameraKey(), k.key);
		// Execute only stores the key. The portal takes up the camera when the controller next
		// moves, so the check needs a frame in between.
		Frame(10);
		EXPECT_EQ(portal->GetTargetCamera(), k.camera) << Text::TypeToString(k.key);
	}

	// The portal hands the size it rendered back as pixel coordinates of the rectangle texture.
	(*portal->GetSizeProc())(300, 150, portal->GetSizeCookie());
	// The size handed back, 300 by 150, is smaller than the 200 rows asked for. The coordinates
	// must follow the size actually rendered, or the item would show rows that were never drawn.
	const float *texcoord = view->GetImageElement()->GetImageTexcoords();
	EXPECT_FLOAT_EQ(texcoord[1], 150.0F);
	EXPECT_FLOAT_EQ(texcoord[4], 300.0F);

	// The camera items travel with their keys and biases; the portal is not written.
	std::unique_ptr<Node> copy = KzTest::RoundTrip(root);
	ASSERT_TRUE(copy);
	PanelEffect *readPanel = static_cast<PanelEffect *>(copy->GetFirstSubnode());
	// The portal was the panel's one subnode, so an empty list shows that it was left out of the
	// file.
	EXPECT_EQ(readPanel->GetFirstSubnode(), nullptr);
	const CameraPanelItem *readView = static_cast<const CameraPanelItem *>(static_cast<PanelController *>(readPanel->GetController())->FindPanelItem('view'));
	ASSERT_TRUE(readView);
	EXPECT_EQ(readView->GetItemType(), kPanelItemCamera);
	EXPECT_EQ(readView->GetCameraKey(), (uint32) 'nrth');
}

TEST_F(PanelTest, FogRectangleCoversThePanelWithAClearBlackQuad)
{
	Node holder;
	PanelController *controller = nullptr;
	PanelEffect *panel = NewPanel(&controller);
	holder.AppendSubnode(panel);
	// Set before Preprocess, so that the panel is prepared with the fog rectangle from the start.
	panel->GetPanelObject()->SetPanelFlags(kPanelRenderFog | kPanelTwoSided);
	holder.Update();
	panel->Preprocess();
	controller->Preprocess();
	holder.Update();

	const Renderable *rectangle = panel->GetRenderable();
	EXPECT_EQ(rectangle->GetVertexCount(), 4);
	EXPECT_EQ(rectangle->GetAmbientBlendState(), 0x10B1u);
	EXPECT_EQ(rectangle->GetRenderableFlags(), 0x81u);
	EXPECT_EQ(rectangle->GetTransformable(), panel);
	const Point3D *vertex = panel->GetRectangleVertices();
	// The corners run around the panel: the third is the top right and the fourth the top left.
	EXPECT_EQ(vertex[2], Point3D(2.0F, 1.0F, 0.0F));
	EXPECT_EQ(vertex[3], Point3D(0.0F, 1.0F, 0.0F));
	const Attribute *attribute = rectangle->GetFirstRenderSegment()->GetAttributeList()->First();
	ASSERT_TRUE(attribute);
	EXPECT_EQ(attribute->GetAttributeType(), kAttributeDiffuse);
	EXPECT_EQ(static_cast<const DiffuseAttribute *>(attribute)->GetAttributeColor(), ColorRGBA(0.0F, 0.0F, 0.0F, 0.0F));

	std::unique_ptr<FrustumCamera> camera(new FrustumCamera(2.0F, 0.75F));
	camera->SetNodePosition(Point3D(1.0F, 0.5F, 5.0F));
	camera->Update();
	BorrowedList<Renderable> lists[kEffectListCount];
	panel->Render(camera.get(), lists);
	// The rectangle goes into a list of its own, apart from kEffectListLate, where the panel's
	// items are drawn.
	EXPECT_EQ(lists[kEffectListLate3].First(), rectangle);
	EXPECT_EQ(rectangle->GetRenderState(), 0x11u);
	EXPECT_EQ(rectangle->GetFirstRenderSegment()->GetSegmentFlags(), 1u);

	panel->GetPanelObject()->SetPanelFlags(kPanelDepthOffset);
	panel->ProcessObjectSettings();
	// A second set of lists, because the first still holds the rectangle and would hide whether
	// this call added it.
	BorrowedList<Renderable> plain[kEffectListCount];
	panel->Render(camera.get(), plain);
	EXPECT_TRUE(plain[kEffectListLate3].Empty());
	// The renderables belong to the panel, so they are only unlinked here, before the holder and
	// its panel are destroyed.
	for (BorrowedList<Renderable>& list : lists)
	{
		list.RemoveAll();
	}

	for (BorrowedList<Renderable>& list : plain)
	{
		list.RemoveAll();
	}
}
