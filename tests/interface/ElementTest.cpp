/*
 * Checks the element tree that the interface is built on: world transforms, pick boxes, state
 * bits, triggers, render lists and deletion. Small trees are put together from logging elements
 * and quad boxes. Update() then calculates transforms and boxes for the elements marked as
 * pending, while RenderTree() collects the visible renderables and builds those whose build flag
 * is set. A super element deletes its subelements, so only roots and detached elements are
 * destroyed by the tests themselves. Changing a position or size needs Invalidate() before the
 * next Update(), whereas appending and removing subelements does not.
 */
#include "interface/Element.h"
#include "interface/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kz;

namespace
{
	// Names in the order of the calls, so that comparing two logs also compares the order.
	typedef std::vector<std::string> EventLog;

	// Any nonzero part would do, since 0 stands for a miss.
	constexpr Type kButtonPart = 'BTTN';

	// An element that records what reaches it and when it dies.
	class LogElement : public Element
	{
		public:

			std::string		name;
			// Borrowed, and still written to by the destructor, so the log must outlive every
			// element that uses it.
			EventLog		*log;

			LogElement(const char *elementName, EventLog *eventLog, Type type = 'TEST') : Element(type, 10.0F, 10.0F)
			{
				name = elementName;
				log = eventLog;
			}

			~LogElement() override
			{
				// This body runs before the base destructor deletes the subelements, so an
				// element's name comes ahead of those below it.
				log->push_back("~" + name);
			}

			void SetElementState(uint32 state) override
			{
				// Logged even when the state does not change. Tests that want no entry call
				// Element::SetElementState by its qualified name.
				log->push_back(name);
				Element::SetElementState(state);
			}

			void Activate(void) override
			{
				// The sign tells activation from deactivation within one log.
				log->push_back("+" + name);
				Element::Activate();
			}

			void Deactivate(void) override
			{
				log->push_back("-" + name);
				Element::Deactivate();
			}
	};

	// A drawing element with one quad: it counts its builds and is picked anywhere in its rectangle.
	class QuadBox : public RenderableElement
	{
		public:

			// Four vertices of three coordinates. Tests read it directly: position[6] is the x of
			// the third corner, which equals the width.
			float		position[12] = {};
			// Shows whether RenderTree rebuilt the box or used the vertices it had.
			int32		buildCount = 0;

			QuadBox(float width, float height) : RenderableElement('QBOX', kRenderQuads, width, height)
			{
			}

			// Writes the rectangle at the element's current size, so a size change reaches the
			// vertices only with the next build.
			void Build(void) override
			{
				float w = GetElementWidth();
				float h = GetElementHeight();
				// Goes around the rectangle from the origin: a box of 10 by 5 gives (0, 0), (0,
				// 5), (10, 5), (10, 0).
				const float corner[12] = {0.0F, 0.0F, 0.0F, 0.0F, h, 0.0F, w, h, 0.0F, w, 0.0F, 0.0F};
				for (int32 a = 0; a < 12; a++)
				{
					position[a] = corner[a];
				}

				Renderable *renderable = GetRenderable();
				renderable->SetVertexCount(4);
				renderable->SetVertexArray(kArrayPosition, position, 3);
				buildCount++;
				RenderableElement::Build();
			}

			Type TestPickPoint(const Point3D& p) const override
			{
				// Takes a point in the element's own coordinates. All four edges count as inside.
				return (((p.x >= 0.0F) && (p.x <= GetElementWidth()) && (p.y >= 0.0F) && (p.y <= GetElementHeight())) ? kButtonPart : 0);
			}
	};

	// The super element owns the returned box. No Invalidate() is needed, because a new element
	// starts with its updates pending.
	QuadBox *AddBox(Element *super, float x, float y, float width, float height)
	{
		QuadBox *box = new QuadBox(width, height);
		box->SetElementPosition(Point3D(x, y, 0.0F));
		super->AppendSubnode(box);
		return (box);
	}

	// A subelement scaled by scale and then placed at (x, y).
	Element *AddScaledGroup(Element *super, float scale, float x, float y)
	{
		// With scale 2 at (10, 0), a point (3, 4) of the group lands at (16, 8): the offset itself
		// is not scaled.
		Element *group = new Element('TEST');
		Transform4D transform;
		transform.SetScale(scale);
		transform.SetTranslation(x, y, 0.0F);
		group->SetElementTransform(transform);
		super->AppendSubnode(group);
		return (group);
	}

	void ExpectBox(const Box2D *box, float minX, float minY, float maxX, float maxY)
	{
		// Ends the helper before a null box is read; the calling test still continues.
		ASSERT_NE(box, nullptr);
		EXPECT_FLOAT_EQ(box->min.x, minX);
		EXPECT_FLOAT_EQ(box->min.y, minY);
		EXPECT_FLOAT_EQ(box->max.x, maxX);
		EXPECT_FLOAT_EQ(box->max.y, maxY);
	}

	// A render list that only borrows what the elements append.
	std::vector<const Renderable *> Collect(Element *root)
	{
		BorrowedList<Renderable> list;
		// Building happens here too, so each call can raise buildCount.
		root->RenderTree(&list);

		// The list ends with this function, while the pointers stay good as long as their elements
		// live.
		std::vector<const Renderable *> order;
		for (const Renderable *renderable = list.First(); renderable; renderable = renderable->Next())
		{
			order.push_back(renderable);
		}

		return (order);
	}

	// The cookie is the int32 counter that was registered with the procedure.
	void CountTrigger(Element *, void *cookie)
	{
		(*static_cast<int32 *>(cookie))++;
	}
}

TEST(ElementTest, StartsDetachedWithIdentityTransformAndNoPickBox)
{
	Element element('TEST', 30.0F, 40.0F);
	EXPECT_EQ(element.GetElementType(), Type('TEST'));
	EXPECT_EQ(element.GetElementState(), 0U);
	EXPECT_FLOAT_EQ(element.GetElementWidth(), 30.0F);
	EXPECT_FLOAT_EQ(element.GetElementHeight(), 40.0F);
	Transform4D identity;
	identity.SetIdentity();
	EXPECT_TRUE(element.GetElementTransform() == identity);
	EXPECT_EQ(element.GetElementPosition(), Point3D(0.0F, 0.0F, 0.0F));
	EXPECT_EQ(element.GetSuperNode(), nullptr);
	EXPECT_EQ(element.GetPickBox(), nullptr);
	EXPECT_EQ(element.GetTriggerProc(), nullptr);
	EXPECT_EQ(element.GetToolTipText(), nullptr);
	EXPECT_EQ(element.GetToolTipElement(), nullptr);
	// Both updates are pending from the start, so the first Update() calculates the transform and
	// the box without an Invalidate().
	EXPECT_EQ(element.GetPendingUpdateFlags(), UpdateTree::kUpdateTransform | Element::kUpdatePickBox);
	EXPECT_EQ(element.GetSubtreeUpdateFlags(), 0U);

	// The renderable draws at the element's world transform, blended, and is built before its first draw.
	RenderableElement drawing('TEST', kRenderTriangleStrip, 8.0F, 9.0F);
	const Renderable *renderable = drawing.GetRenderable();
	EXPECT_EQ(renderable->GetRenderType(), kRenderTriangleStrip);
	// The renderable refers to the element itself, so it follows the element's world transform.
	EXPECT_EQ(renderable->GetTransformable(), static_cast<const Transformable *>(&drawing));
	EXPECT_EQ(renderable->GetAmbientBlendState(), 0xB5U);
	EXPECT_EQ(renderable->GetRenderableFlags(), 0U);
	EXPECT_EQ(renderable->GetVertexCount(), 0);
	EXPECT_TRUE(drawing.GetBuildFlag());
}

TEST(ElementTest, WorldTransformIsProductOfNestedLocalTransforms)
{
	Element root(0);
	root.SetElementPosition(Point3D(100.0F, 50.0F, 0.0F));

	Element *scaled = AddScaledGroup(&root, 2.0F, 10.0F, 0.0F);

	Element *leaf = new Element('TEST');
	leaf->SetElementPosition(Point3D(3.0F, 4.0F, 0.0F));
	scaled->AppendSubnode(leaf);

	root.Update();
	// (3, 4) doubled is (6, 8), plus (10, 0) is (16, 8), plus the root's (100, 50) is (116, 58).
	EXPECT_EQ(leaf->GetWorldPosition(), Point3D(116.0F, 58.0F, 0.0F));
	// Two display units from the leaf are one unit in its own coordinates, because of the scale of
	// 2.
	EXPECT_EQ(leaf->GetInverseWorldTransform() * Point3D(118.0F, 60.0F, 0.0F), Point3D(1.0F, 1.0F, 0.0F));

	// Nothing is left pending, so an unchanged tree costs one flag test.
	EXPECT_EQ(root.GetPendingUpdateFlags() | root.GetSubtreeUpdateFlags(), 0U);
	EXPECT_EQ(leaf->GetPendingUpdateFlags() | leaf->GetSubtreeUpdateFlags(), 0U);

	// A moved element counts once it is invalidated, and its subtree follows it.
	root.SetElementPosition(Point3D(0.0F, 0.0F, 0.0F));
	// Without Invalidate() the new position has no effect yet, and the leaf stays where it was.
	root.Update();
	EXPECT_EQ(leaf->GetWorldPosition(), Point3D(116.0F, 58.0F, 0.0F));

	root.Invalidate();
	root.Update();
	// With the root at the origin, only the group's (16, 8) remains.
	EXPECT_EQ(leaf->GetWorldPosition(), Point3D(16.0F, 8.0F, 0.0F));
	EXPECT_EQ(leaf->GetInverseWorldTransform() * Point3D(16.0F, 8.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F));
}

TEST(ElementTest, UpdateRecalculatesOnlyMarkedElements)
{
	Element root(0);
	QuadBox *marked = AddBox(&root, 0.0F, 0.0F, 10.0F, 10.0F);
	QuadBox *unmarked = AddBox(&root, 20.0F, 0.0F, 10.0F, 10.0F);
	root.Update();

	marked->SetElementPosition(Point3D(5.0F, 5.0F, 0.0F));
	marked->Invalidate();
	// Moved on purpose without being marked, to show that Update() passes it by even while its
	// neighbour is recalculated.
	unmarked->SetElementPosition(Point3D(50.0F, 50.0F, 0.0F));
	root.Update();

	EXPECT_EQ(marked->GetWorldPosition(), Point3D(5.0F, 5.0F, 0.0F));
	ExpectBox(marked->GetPickBox(), 5.0F, 5.0F, 15.0F, 15.0F);
	EXPECT_EQ(unmarked->GetWorldPosition(), Point3D(20.0F, 0.0F, 0.0F));
	ExpectBox(unmarked->GetPickBox(), 20.0F, 0.0F, 30.0F, 10.0F);
	// The union uses the box the unmarked element had before: x from 5 to 30, y from 0 to 15.
	ExpectBox(root.GetPickBox(), 5.0F, 0.0F, 30.0F, 15.0F);
}

TEST(ElementTest, PickBoxIsUnionOfOwnAndSubtreeBoxesInDisplayCoordinates)
{
	Element root(0);
	root.SetElementPosition(Point3D(10.0F, 10.0F, 0.0F));

	// Far larger than its contents, so its size would show at once if it entered the box.
	Element *group = new Element('TEST', 500.0F, 500.0F);
	group->SetElementPosition(Point3D(5.0F, 5.0F, 0.0F));
	root.AppendSubnode(group);
	QuadBox *first = AddBox(group, 0.0F, 0.0F, 20.0F, 10.0F);
	QuadBox *second = AddBox(group, 30.0F, 40.0F, 5.0F, 5.0F);
	// Lies partly outside its super element, which makes the super element's box wider than its
	// own quad.
	QuadBox *inner = AddBox(first, -8.0F, 2.0F, 4.0F, 4.0F);

	Element *bare = new Element('TEST', 50.0F, 50.0F);
	root.AppendSubnode(bare);
	bare->AppendSubnode(new Element('TEST', 50.0F, 50.0F));

	root.Update();
	// x is 10 + 5 - 8 = 7 and y is 10 + 5 + 2 = 17; the size of 4 adds to both.
	ExpectBox(inner->GetPickBox(), 7.0F, 17.0F, 11.0F, 21.0F);
	// Its own quad covers (15, 15) to (35, 25); the inner box stretches the left edge to 7.
	ExpectBox(first->GetPickBox(), 7.0F, 15.0F, 35.0F, 25.0F);
	ExpectBox(second->GetPickBox(), 45.0F, 55.0F, 50.0F, 60.0F);

	// A plain element's size is no box: only its subelements give it one.
	ExpectBox(group->GetPickBox(), 7.0F, 15.0F, 50.0F, 60.0F);
	ExpectBox(root.GetPickBox(), 7.0F, 15.0F, 50.0F, 60.0F);
	// No element in this branch draws, so there is no box at all rather than an empty one.
	EXPECT_EQ(bare->GetPickBox(), nullptr);
	EXPECT_EQ(bare->GetFirstSubnode()->GetPickBox(), nullptr);

	// A box grows with a larger size once the element is invalidated.
	second->SetElementSize(15.0F, 5.0F);
	second->Invalidate();
	root.Update();
	// The second box now runs from x = 45 to 60, which moves the right edge of the root.
	ExpectBox(root.GetPickBox(), 7.0F, 15.0F, 60.0F, 60.0F);
}

TEST(ElementTest, MovedSubelementUpdatesBothOldAndNewSuperElement)
{
	Element root(0);
	Element *left = new Element('TEST');
	Element *right = new Element('TEST');
	right->SetElementPosition(Point3D(200.0F, 0.0F, 0.0F));
	root.AppendSubnode(left);
	root.AppendSubnode(right);
	QuadBox *box = AddBox(left, 1.0F, 2.0F, 10.0F, 10.0F);
	root.Update();
	ExpectBox(left->GetPickBox(), 1.0F, 2.0F, 11.0F, 12.0F);
	EXPECT_EQ(right->GetPickBox(), nullptr);

	// Appending takes the box out of its old super element as well; no separate removal is needed.
	EXPECT_TRUE(right->AppendSubnode(box));
	EXPECT_EQ(box->GetSuperNode(), right);
	EXPECT_EQ(left->GetFirstSubnode(), nullptr);

	// Neither side was invalidated by hand: the move alone has to mark both.
	root.Update();
	EXPECT_EQ(left->GetPickBox(), nullptr);
	// The box keeps its local position (1, 2), now measured from x = 200.
	ExpectBox(right->GetPickBox(), 201.0F, 2.0F, 211.0F, 12.0F);
	EXPECT_EQ(box->GetWorldPosition(), Point3D(201.0F, 2.0F, 0.0F));
}

TEST(ElementTest, SubelementThatLeavesNoLongerCountsInPickBox)
{
	enum Removal {kRemoveSubnode, kDetach, kDelete};

	// The same tree is built anew for each way of leaving, and all three must end in the same box.
	for (Removal removal : {kRemoveSubnode, kDetach, kDelete})
	{
		Element root(0);
		AddBox(&root, 0.0F, 0.0F, 10.0F, 10.0F);
		// Alone responsible for the outer part of the union, so the box shrinks to 10 by 10 when
		// it leaves.
		QuadBox *far = AddBox(&root, 90.0F, 90.0F, 10.0F, 10.0F);
		root.Update();
		ExpectBox(root.GetPickBox(), 0.0F, 0.0F, 100.0F, 100.0F);

		switch (removal)
		{
			case kRemoveSubnode:
				EXPECT_TRUE(root.RemoveSubnode(far));
				break;
			case kDetach:
				far->Detach();
				break;
			case kDelete:
				delete far;
				// Cleared so that the block below does not touch the deleted element.
				far = nullptr;
				break;
		}

		if (far)
		{
			EXPECT_EQ(far->GetSuperNode(), nullptr);
			// Once it has left the tree, the root no longer deletes it, so the test must.
			delete far;
		}

		EXPECT_EQ(root.GetSubnodeCount(), 1) << removal;
		root.Update();
		ExpectBox(root.GetPickBox(), 0.0F, 0.0F, 10.0F, 10.0F);
	}
}

TEST(ElementTest, PickPointReachesElementInItsOwnCoordinates)
{
	Element root(0);
	// The button's (10, 10) becomes (5, 5) at half scale, and with the offset (45, 25).
	Element *group = AddScaledGroup(&root, 0.5F, 40.0F, 20.0F);
	QuadBox *button = AddBox(group, 10.0F, 10.0F, 20.0F, 10.0F);
	root.Update();

	struct PickCase
	{
		float	x, y;
		Type	part;
	};

	// The button covers (45, 25) to (55, 30) on the display; its edges count.
	const PickCase kPickCases[] = {{45.0F, 25.0F, kButtonPart}, {55.0F, 30.0F, kButtonPart}, {50.0F, 27.0F, kButtonPart}, {44.5F, 27.0F, 0}, {50.0F, 30.5F, 0}};
	for (const PickCase& c : kPickCases)
	{
		// The display point goes back through the transforms: (50, 27) is (20, 14) in the group
		// and (10, 4) in the button.
		Point3D local = button->GetInverseWorldTransform() * Point3D(c.x, c.y, 0.0F);
		EXPECT_EQ(button->TestPickPoint(local), c.part) << c.x << ", " << c.y;
	}

	// Drawing alone does not make an element pickable: a plain renderable element has a box but no part.
	RenderableElement plain('TEST', kRenderQuads, 10.0F, 10.0F);
	plain.Update();
	ASSERT_NE(plain.GetPickBox(), nullptr);
	EXPECT_EQ(plain.TestPickPoint(Point3D(5.0F, 5.0F, 0.0F)), 0U);
	// The root is not picked in place of its button; a hit on a subelement is not passed up.
	EXPECT_EQ(root.TestPickPoint(root.GetInverseWorldTransform() * Point3D(50.0F, 27.0F, 0.0F)), 0U);
}

TEST(ElementTest, ShowHideEnableDisableSetBitAcrossSubtreeInOrder)
{
	struct StateCase
	{
		// A pointer to a member function, so that one loop can run all four operations.
		void	(Element::*operation)(void);
		uint32	before;
		uint32	after;
	};

	// Bits other than the one an operation owns are kept.
	const StateCase kStateCases[] =
	{
		{&Element::Hide, kElementFocusable, kElementFocusable | kElementHidden},
		{&Element::Show, kElementHidden | kElementDisabled, kElementDisabled},
		{&Element::Disable, kElementHidden, kElementHidden | kElementDisabled},
		{&Element::Enable, kElementDisabled | kElementSelected, kElementSelected}
	};

	for (const StateCase& c : kStateCases)
	{
		EventLog log;
		LogElement *root = new LogElement("root", &log);
		LogElement *a = new LogElement("a", &log);
		LogElement *a1 = new LogElement("a1", &log);
		LogElement *b = new LogElement("b", &log);
		root->AppendSubnode(a);
		a->AppendSubnode(a1);
		root->AppendSubnode(b);
		for (LogElement *e : {root, a, a1, b})
		{
			// The qualified call skips the logging override, which keeps the log empty until the
			// operation runs.
			e->Element::SetElementState(c.before);
		}

		// One subelement already in the final state still gets the call.
		b->Element::SetElementState(c.after);

		(root->*c.operation)();
		// Each element is called exactly once, a super element before its subelements and those in
		// order.
		EXPECT_EQ(log, EventLog({"root", "a", "a1", "b"}));
		for (LogElement *e : {root, a, a1, b})
		{
			EXPECT_EQ(e->GetElementState(), c.after) << e->name;
		}

		// Deleted while the log still exists, since the destructors write to it.
		delete root;
	}
}

TEST(ElementTest, ActivateAndDeactivateReachEverySubelementAndKeepState)
{
	EventLog log;
	LogElement root("root", &log);
	LogElement *a = new LogElement("a", &log);
	LogElement *a1 = new LogElement("a1", &log);
	LogElement *b = new LogElement("b", &log);
	root.AppendSubnode(a);
	a->AppendSubnode(a1);
	root.AppendSubnode(b);
	b->Disable();
	// Disable() has logged a state change, which does not belong to the sequence under test.
	log.clear();

	root.Activate();
	root.Deactivate();
	EXPECT_EQ(log, EventLog({"+root", "+a", "+a1", "+b", "-root", "-a", "-a1", "-b"}));
	// The disabled element was reached like the others, and its state bit stayed as it was.
	EXPECT_EQ(b->GetElementState(), uint32(kElementDisabled));
	EXPECT_EQ(a1->GetElementState(), 0U);
}

TEST(ElementTest, TriggerCallsProcedureOnlyWhileEnabled)
{
	Window window(0.0F, 0.0F, "", 0);
	Element *button = new Element('TEST');
	window.AppendSubnode(button);

	int32 count = 0;
	// No procedure is set yet, so this must simply do nothing.
	button->TriggerElement();
	EXPECT_EQ(count, 0);

	button->SetTriggerProc(&CountTrigger, &count);
	button->TriggerElement();
	EXPECT_EQ(count, 1);

	// A disabled super element disables its subtree, and with it the trigger.
	window.Disable();
	button->TriggerElement();
	EXPECT_EQ(count, 1);

	window.Enable();
	button->TriggerElement();
	EXPECT_EQ(count, 2);

	button->SetTriggerProc(nullptr);
	button->Disable();
	// Here the procedure is missing and the element is disabled as well.
	button->TriggerElement();
	EXPECT_EQ(count, 2);
}

TEST(ElementTest, OwningWindowIsNearestWindowAbove)
{
	Window outer(0.0F, 0.0F, "", 0);
	Window *inner = new Window(0.0F, 0.0F, "", 0);
	Element *group = new Element('TEST');
	Element *leaf = new Element('TEST');
	outer.AppendSubnode(inner);
	inner->AppendSubnode(group);
	group->AppendSubnode(leaf);

	EXPECT_EQ(leaf->GetOwningWindow(), inner);
	EXPECT_EQ(group->GetOwningWindow(), inner);
	// The search starts above the element, so a window is not its own owner.
	EXPECT_EQ(inner->GetOwningWindow(), &outer);
	EXPECT_EQ(outer.GetOwningWindow(), nullptr);

	Element loose('TEST');
	EXPECT_EQ(loose.GetOwningWindow(), nullptr);
}

TEST(ElementTest, RenderTreeCollectsVisibleRenderablesSuperFirstThenSubelementsInOrder)
{
	Element root(0);
	QuadBox *b = AddBox(&root, 0.0F, 0.0F, 4.0F, 4.0F);
	QuadBox *a = new QuadBox(4.0F, 4.0F);
	// Added after b but placed ahead of it, so list order and order of creation differ.
	root.PrependSubnode(a);
	QuadBox *a1 = AddBox(a, 0.0F, 0.0F, 2.0F, 2.0F);

	// A hidden element keeps its subtree out even when the subelements are not hidden themselves.
	QuadBox *hidden = new QuadBox(4.0F, 4.0F);
	root.InsertSubnodeBefore(hidden, b);
	// Sets the bit on this element only, whereas Hide() would set it on the subelement too.
	hidden->Element::SetElementState(kElementHidden);
	AddBox(hidden, 0.0F, 0.0F, 2.0F, 2.0F);

	// A plain element draws nothing itself but passes on to its subelements; an empty renderable adds nothing.
	Element *group = new Element('TEST');
	// The order under the root is now a, group, hidden, b.
	root.InsertSubnodeAfter(group, a);
	QuadBox *g1 = AddBox(group, 0.0F, 0.0F, 2.0F, 2.0F);
	RenderableElement *empty = new RenderableElement('TEST', kRenderQuads, 4.0F, 4.0F);
	group->AppendSubnode(empty);

	std::vector<const Renderable *> order = Collect(&root);
	EXPECT_EQ(order, std::vector<const Renderable *>({a->GetRenderable(), a1->GetRenderable(), g1->GetRenderable(), b->GetRenderable()}));
	// It was built like any other; it just came out without vertices and was left off the list.
	EXPECT_FALSE(empty->GetBuildFlag());
	// Hidden elements are not even built, so the cost falls due when they are shown.
	EXPECT_EQ(hidden->buildCount, 0);

	// Shown again, it is built and drawn in its place.
	hidden->Show();
	order = Collect(&root);
	// The four from before plus the shown box and its subelement, which take places 3 and 4.
	ASSERT_EQ(order.size(), 6U);
	EXPECT_EQ(order[3], hidden->GetRenderable());
	EXPECT_EQ(order[5], b->GetRenderable());
}

TEST(RenderableElementTest, RebuildsOnlyAfterSizeOrLookStateChanges)
{
	QuadBox box(10.0F, 5.0F);
	Collect(&box);
	// The second pass finds the build flag cleared and uses the vertices again.
	Collect(&box);
	EXPECT_EQ(box.buildCount, 1);
	EXPECT_FALSE(box.GetBuildFlag());

	box.SetElementSize(20.0F, 5.0F);
	Collect(&box);
	EXPECT_EQ(box.buildCount, 2);
	// The third corner's x shows that the rebuild used the new width.
	EXPECT_FLOAT_EQ(box.position[6], 20.0F);

	struct BitCase
	{
		uint32	bit;
		bool	rebuild;
	};

	// True marks the bits that must cause a rebuild when they change; the others must not cost
	// one.
	const BitCase kBitCases[] =
	{
		{kElementDisabled, true}, {kElementSelected, true}, {kElementAlternate, true}, {kElementDefault, true}, {kElementFocus, true},
		{kElementHidden, false}, {kElementWheelTracking, false}, {kElementFocusable, false}, {kElementPassivePress, false},
		{kElementRadioGroup, false}, {kElementHilite, false}, {kElementHover, false}
	};

	for (const BitCase& c : kBitCases)
	{
		// The first turn sets the bit and the second clears it, so both directions are checked and
		// the next case starts from the same state.
		for (int32 turn = 0; turn < 2; turn++)
		{
			int32 count = box.buildCount;
			box.SetElementState(box.GetElementState() ^ c.bit);
			Collect(&box);
			EXPECT_EQ(box.buildCount - count, (c.rebuild) ? 1 : 0) << std::hex << c.bit;
		}
	}

	// Storing the same state again changes nothing.
	box.SetElementState(kElementSelected);
	Collect(&box);
	// Counted after the state has settled, so only the repeated call could raise it.
	int32 count = box.buildCount;
	box.SetElementState(kElementSelected);
	Collect(&box);
	EXPECT_EQ(box.buildCount, count);
}

TEST(ElementTest, DeletingElementDeletesSubtreeLastFirstAndToolTipAndClearsLinks)
{
	EventLog log;
	LogElement *root = new LogElement("root", &log);
	LogElement *a = new LogElement("a", &log);
	LogElement *b = new LogElement("b", &log);
	root->AppendSubnode(a);
	root->AppendSubnode(b);
	b->AppendSubnode(new LogElement("b1", &log));
	b->AppendSubnode(new LogElement("b2", &log));

	// The tool tip lives in another tree, as it does in the active window.
	Window window(0.0F, 0.0F, "", kWindowPlain | kWindowNoBackground);
	QuadBox *tip = AddBox(&window, 0.0F, 0.0F, 30.0F, 12.0F);
	root->SetToolTipElement(tip);
	window.Update();
	ASSERT_NE(window.GetPickBox(), nullptr);

	// Attached to a subelement, to show that links are cleared below the deleted element too.
	Link link(a);
	delete root;
	// The last subelement goes first at each level: b with b2 and b1, then a.
	EXPECT_EQ(log, EventLog({"~root", "~b", "~b2", "~b1", "~a"}));
	EXPECT_EQ(link.GetTarget(), nullptr);
	// The tip was deleted along with the element that refers to it, although the window is its
	// super element.
	EXPECT_EQ(window.GetFirstSubnode(), nullptr);
	// The window must notice by itself that the tip is gone; its box came from the tip alone.
	window.Update();
	EXPECT_EQ(window.GetPickBox(), nullptr);
}

TEST(ElementTest, DeletedElementLeavesRenderList)
{
	Element root(0);
	QuadBox *first = AddBox(&root, 0.0F, 0.0F, 4.0F, 4.0F);
	QuadBox *second = AddBox(&root, 0.0F, 0.0F, 4.0F, 4.0F);

	// Declared after the root, so it is destroyed before the renderables it refers to.
	BorrowedList<Renderable> list;
	root.RenderTree(&list);
	ASSERT_EQ(list.GetElementCount(), 2);

	// The list is not told about this: the dying renderable has to unlink itself, or the list
	// would keep a dangling entry.
	delete first;
	EXPECT_EQ(list.GetElementCount(), 1);
	EXPECT_EQ(list.First(), second->GetRenderable());
}

TEST(Box2DTest, UnionTakesSmallerMinimaAndLargerMaxima)
{
	// The arguments are minimum x and y, then maximum x and y.
	Box2D box(0.0F, 5.0F, 10.0F, 6.0F);
	box.Union(Box2D(-2.0F, 7.0F, 3.0F, 20.0F));
	// Each side is decided by itself: the left, -2, and bottom value, 20, come from the second
	// box, 5 and 10 from the first.
	ExpectBox(&box, -2.0F, 5.0F, 10.0F, 20.0F);

	// A box that lies wholly inside must leave all four sides unchanged.
	box.Union(Box2D(1.0F, 6.0F, 2.0F, 7.0F));
	ExpectBox(&box, -2.0F, 5.0F, 10.0F, 20.0F);

	// Points on the edges are inside.
	EXPECT_TRUE(box.Contains(-2.0F, 5.0F));
	EXPECT_TRUE(box.Contains(10.0F, 20.0F));
	// Just past the right edge in x while y is well inside, so one failing axis is enough.
	EXPECT_FALSE(box.Contains(10.01F, 6.0F));
	EXPECT_FALSE(box.Contains(0.0F, 4.99F));
}
