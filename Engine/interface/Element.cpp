/*
 * Keeps the interface's element trees working: ownership and teardown, state changes that spread
 * to subelements, triggers, the two update passes and rendering. Transforms are passed down from
 * super element to subelement, then pick boxes are gathered back up from the world positions, so
 * the passes must run in that order. Rendering walks the same tree and appends borrowed
 * renderables to one list. Elements with vertex arrays rebuild them during that walk, and only
 * when a size or state change has marked them.
 */
#include "interface/Element.h"
#include "interface/InterfaceMgr.h"
#include "interface/Window.h"

using namespace Kz;

Box2D& Box2D::Union(const Box2D& box)
{
	if (box.min.x < min.x)
	{
		min.x = box.min.x;
	}

	if (box.min.y < min.y)
	{
		min.y = box.min.y;
	}

	if (box.max.x > max.x)
	{
		max.x = box.max.x;
	}

	if (box.max.y > max.y)
	{
		max.y = box.max.y;
	}

	return (*this);
}

Element::Element(Type type, float width, float height)
{
	triggerProc = nullptr;
	triggerCookie = nullptr;

	elementType = type;
	elementState = 0;

	elementTransform.SetIdentity();
	elementWidth = width;
	elementHeight = height;

	pickBox.Set(0.0F, 0.0F, 0.0F, 0.0F);
	// Stays null until an update finds a box, so the zero rectangle above is not taken for a real
	// one.
	pickBoxPointer = nullptr;

	toolTipText = nullptr;
}

Element::~Element()
{
	if ((TheInterfaceMgr) && (TheInterfaceMgr->GetTrackingElement() == this))
	{
		TheInterfaceMgr->SetTrackingElement(nullptr);
	}

	// Must happen while the element is still in the tree, because the window is found by walking
	// up the super elements.
	GiveUpFocus();
	delete GetToolTipElement();

	// The subelements go while this element is still whole, so that what they read of their super
	// elements on the way out is valid.
	for (;;)
	{
		// Fetched anew each time: deleting a subelement takes it out of the tree, which is what
		// makes this loop end.
		Element *subnode = GetLastSubnode();
		if (!subnode)
		{
			break;
		}

		delete subnode;
	}
}

Window *Element::GetOwningWindow(void) const
{
	// The search starts above the element, so a window gets the window around it and not itself.
	for (Element *element = GetSuperNode(); element; element = element->GetSuperNode())
	{
		if (element->elementType == kElementWindow)
		{
			return (static_cast<Window *>(element));
		}
	}

	return (nullptr);
}

void Element::GiveUpFocus(void)
{
	if (elementState & kElementFocus)
	{
		Window *window = GetOwningWindow();
		if ((window) && (window->GetFocusElement() == this))
		{
			window->SetFocusElement(nullptr);
		}
	}
}

void Element::TriggerElement(void)
{
	if (elementState & kElementDisabled)
	{
		return;
	}

	if (triggerProc)
	{
		(*triggerProc)(this, triggerCookie);
		// Nothing of the element is read after the call, and the window does not hear of a trigger
		// that a procedure has taken.
		return;
	}

	Window *window = GetOwningWindow();
	if (window)
	{
		window->HandleElementTrigger(this);
	}
}

void Element::Update(void)
{
	UpdateTransform();
	UpdatePickBox();
}

void Element::UpdateTransform(void)
{
	if (pendingUpdateFlags & kUpdateTransform)
	{
		pendingUpdateFlags &= ~kUpdateTransform;

		const Element *super = GetSuperNode();
		if (super)
		{
			// Relies on the super element's world transform being current, which the downward walk
			// ensures within the updated subtree.
			SetWorldTransform(super->GetWorldTransform() * elementTransform);
		}
		else
		{
			SetWorldTransform(elementTransform);
		}
	}

	if (subtreeUpdateFlags & kUpdateTransform)
	{
		subtreeUpdateFlags &= ~kUpdateTransform;
		for (Element *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			subnode->UpdateTransform();
		}
	}
}

// The pending bit means this element's own box is stale, the subtree bit that some box below is.
// With only the latter, the marked subelements are updated and this box stays as it is.
void Element::UpdatePickBox(void)
{
	bool subtreePending = ((subtreeUpdateFlags & kUpdatePickBox) != 0);
	subtreeUpdateFlags &= ~kUpdatePickBox;

	if (!(pendingUpdateFlags & kUpdatePickBox))
	{
		if (subtreePending)
		{
			for (Element *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
			{
				subnode->UpdatePickBox();
			}
		}

		return;
	}

	pendingUpdateFlags &= ~kUpdatePickBox;

	bool hasBox = CalculatePickBox(&pickBox);
	if (hasBox)
	{
		const Point3D& position = GetWorldPosition();
		// For example, a 100 by 20 element at (50, 30) gets the box (50, 30) to (150, 50). A
		// subelement box of (140, 40) to (180, 60) then widens it to (50, 30) to (180, 60).
		pickBox.Offset(position.x, position.y);
	}

	for (Element *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		if (subtreePending)
		{
			// Comes before the pointer is read, since the update may set it, clear it or change
			// the box behind it.
			subnode->UpdatePickBox();
		}

		const Box2D *box = subnode->pickBoxPointer;
		if (box)
		{
			if (hasBox)
			{
				pickBox.Union(*box);
			}
			else
			{
				// Without a box of its own the element still holds old values in pickBox, so the
				// first subelement box replaces them instead of being merged.
				pickBox = *box;
				hasBox = true;
			}
		}
	}

	pickBoxPointer = (hasBox) ? &pickBox : nullptr;
}

bool Element::CalculatePickBox(Box2D *) const
{
	return (false);
}

void Element::CallSubnodes(void (Element::*operation)(void))
{
	// The operation must leave the subelement in place, because the next one is read from it
	// afterwards. The call through the member pointer still reaches overrides.
	for (Element *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		(subnode->*operation)();
	}
}

void Element::Show(void)
{
	SetElementState(elementState & ~kElementHidden);
	// Clears the hidden bit throughout the subtree, including on subelements that had been hidden
	// individually.
	CallSubnodes(&Element::Show);
}

void Element::Hide(void)
{
	GiveUpFocus();
	// The state is read only after the focus was given up, so a bit changed on the way is not
	// written back.
	SetElementState(elementState | kElementHidden);
	CallSubnodes(&Element::Hide);
}

void Element::Enable(void)
{
	SetElementState(elementState & ~kElementDisabled);
	CallSubnodes(&Element::Enable);
}

void Element::Disable(void)
{
	GiveUpFocus();
	SetElementState(elementState | kElementDisabled);
	CallSubnodes(&Element::Disable);
}

void Element::Activate(void)
{
	CallSubnodes(&Element::Activate);
}

void Element::Deactivate(void)
{
	CallSubnodes(&Element::Deactivate);
}

void Element::SetElementState(uint32 state)
{
	elementState = state;
}

void Element::SetElementSize(float width, float height)
{
	elementWidth = width;
	elementHeight = height;
}

Type Element::TestPickPoint(const Point3D&) const
{
	return (0);
}

void Element::HandleMouseEvent(EventType, Type, const Point3D&)
{
}

bool Element::HandleKeyboardEvent(EventType, int32, uint32)
{
	return (false);
}

void Element::TrackTask(Type, const Point3D&)
{
}

void Element::FocusTask(void)
{
}

void Element::Render(List<Renderable> *)
{
}

void Element::RenderTree(List<Renderable> *renderList)
{
	Render(renderList);
	for (Element *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		// Skipping a hidden subelement skips its whole subtree. The hidden bit of the element that
		// the walk starts from is not tested here.
		if (!(subnode->elementState & kElementHidden))
		{
			subnode->RenderTree(renderList);
		}
	}
}

RenderableElement::RenderableElement(Type type, RenderType renderType) : RenderableElement(type, renderType, 0.0F, 0.0F)
{
}

RenderableElement::RenderableElement(Type type, RenderType renderType, float width, float height) :
		Element(type, width, height),
		renderable(renderType, 0)
{
	renderable.SetTransformable(this);
	renderable.SetAmbientBlendState(kElementBlendState);
	buildFlag = true;
}

void RenderableElement::SetElementState(uint32 state)
{
	// The hover bit is given only to elements that show a highlight, and changes their look.
	uint32 changed = state ^ GetElementState();
	// Compares with the old state, so it must run before the base stores the new one. Going from
	// 0x0800 to 0x1800 changes only the hover bit and rebuilds, as the highlight bit is set; going
	// from 0 to 0x1000 does not.
	if (((changed & kElementRebuildStateMask) != 0) || ((changed & kElementHover) && (state & kElementHilite)))
	{
		buildFlag = true;
	}

	Element::SetElementState(state);
}

void RenderableElement::SetElementSize(float width, float height)
{
	Element::SetElementSize(width, height);
	buildFlag = true;
}

bool RenderableElement::CalculatePickBox(Box2D *box) const
{
	box->Set(0.0F, 0.0F, GetElementWidth(), GetElementHeight());
	return (true);
}

void RenderableElement::Render(List<Renderable> *renderList)
{
	if (renderable.GetVertexCount() != 0)
	{
		renderList->Append(&renderable);
	}
}

void RenderableElement::RenderTree(List<Renderable> *renderList)
{
	// Building comes first because Render looks at the vertex count that a build may change.
	if (buildFlag)
	{
		Build();
	}

	Element::RenderTree(renderList);
}

void RenderableElement::Build(void)
{
	// An override that does not reach this line leaves the mark set and is built again on every
	// render.
	buildFlag = false;
}
