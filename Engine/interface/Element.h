#pragma once

#include "core/Engine.h"
#include "graphics/Renderable.h"
#include "world/Link.h"
#include "world/Node.h"
#include "world/Tree.h"

namespace Kz
{
	// An axis-aligned rectangle in display pixels, y downward.
	class Box2D
	{
		public:

			Point2D		min;
			Point2D		max;

			Box2D() = default;

			Box2D(float minX, float minY, float maxX, float maxY) : min(minX, minY), max(maxX, maxY)
			{
			}

			Box2D& Set(float minX, float minY, float maxX, float maxY)
			{
				min.Set(minX, minY);
				max.Set(maxX, maxY);
				return (*this);
			}

			Box2D& Offset(float dx, float dy)
			{
				min.x += dx;
				min.y += dy;
				max.x += dx;
				max.y += dy;
				return (*this);
			}

			// Grows the box to contain box as well.
			Box2D& Union(const Box2D& box);

			// Points on the edges count as inside.
			bool Contains(float x, float y) const
			{
				return ((x >= min.x) && (x <= max.x) && (y >= min.y) && (y <= max.y));
			}
	};

	class Element;
	class Window;

	// Called when an element is triggered, with the element and the cookie given with the procedure.
	typedef void ElementTriggerProc(Element *element, void *cookie);

	// Type codes of the element kinds that the interface tells apart.
	enum : Type
	{
		kElementText			= 'TEXT',
		kElementEditableText	= 'EDIT',
		kElementWindow			= 'WIND',
		kElementViewport		= 'VWPT',
		kElementInterface		= 'INTR'
	};

	// Bits of an element's state, changed only through SetElementState.
	enum : uint32
	{
		kElementDisabled		= 0x0001,		// not picked, not triggered, skipped by Tab
		kElementHidden			= 0x0002,		// not rendered, not picked, skipped by Tab
		kElementSelected		= 0x0004,		// pressed or selected look of a button
		kElementAlternate		= 0x0008,		// alternative image of an interface button
		kElementDefault			= 0x0010,		// default button of a window
		kElementWheelTracking	= 0x0020,		// receives mouse-wheel events
		kElementFocus			= 0x0040,		// has the keyboard focus of its window
		kElementFocusable		= 0x0080,		// a click gives it the focus and Tab stops at it
		kElementPassivePress	= 0x0200,		// gets a button press without tracking the mouse afterwards
		kElementRadioGroup		= 0x0400,		// member of a radio-button group
		kElementHilite			= 0x0800,		// shows a hover highlight
		kElementHover			= 0x1000,		// the mouse rests on it

		// The bits whose change alters how a renderable element looks.
		kElementRebuildStateMask	= kElementDisabled | kElementSelected | kElementAlternate | kElementDefault | kElementFocus
	};

	// The blend state of every interface renderable: source alpha, one minus source alpha.
	constexpr uint32 kElementBlendState = 0xB5;

	// The base of every interface object. Elements form trees: an element owns its subelements, placed by
	// their local transforms relative to it, and its tool tip element. Coordinates are display pixels,
	// x to the right and y downward, z always 0. Main thread only.
	//
	// Update keeps two calculations current along the paths that Invalidate marks: the world transform
	// (the super element's world transform times the local transform) and the pick box, the union of the
	// element's own box and those of its subtree in display coordinates. The pick box uses the update
	// tree's bounds bit, so that a subelement that comes, goes or changes marks the boxes above it.
	class Element : public Tree<Element, UpdateTree>, public LinkTarget, public Transformable, public MainMemory
	{
		private:

			ElementTriggerProc		*triggerProc;
			void					*triggerCookie;

			Type					elementType;
			uint32					elementState;

			Transform4D				elementTransform;
			float					elementWidth;
			float					elementHeight;

			Box2D					pickBox;
			Box2D					*pickBoxPointer;

			const char				*toolTipText;
			Link					toolTipLink;

			void UpdateTransform(void);

			// Calls a virtual operation on every subelement, first to last.
			void CallSubnodes(void (Element::*operation)(void));

			// Clears the owning window's focus when this element holds it.
			void GiveUpFocus(void);

		public:

			static constexpr uint32 kUpdatePickBox = kUpdateBoundingSphere;

			// Detached, state 0, identity local transform, no trigger procedure and no pick box.
			explicit Element(Type type, float width = 0.0F, float height = 0.0F);

			// Stops the mouse tracking that it receives, gives up its window's focus, deletes the tool tip
			// element and the subelements, last to first, and leaves the super element, whose pick box is
			// then recalculated at its next update.
			~Element() override;

			Type GetElementType(void) const
			{
				return (elementType);
			}

			uint32 GetElementState(void) const
			{
				return (elementState);
			}

			float GetElementWidth(void) const
			{
				return (elementWidth);
			}

			float GetElementHeight(void) const
			{
				return (elementHeight);
			}

			// The local transform, relative to the super element. Changing it takes effect at the next
			// update after Invalidate.
			const Transform4D& GetElementTransform(void) const
			{
				return (elementTransform);
			}

			void SetElementTransform(const Transform4D& transform)
			{
				elementTransform = transform;
			}

			const Point3D& GetElementPosition(void) const
			{
				return (elementTransform.GetTranslation());
			}

			void SetElementPosition(const Point3D& position)
			{
				elementTransform.SetTranslation(position);
			}

			// Null when neither the element nor any subelement has a box.
			const Box2D *GetPickBox(void) const
			{
				return (pickBoxPointer);
			}

			ElementTriggerProc *GetTriggerProc(void) const
			{
				return (triggerProc);
			}

			void *GetTriggerCookie(void) const
			{
				return (triggerCookie);
			}

			void SetTriggerProc(ElementTriggerProc *proc, void *cookie = nullptr)
			{
				triggerProc = proc;
				triggerCookie = cookie;
			}

			// The text is not copied: it must outlive the element or be replaced first.
			const char *GetToolTipText(void) const
			{
				return (toolTipText);
			}

			void SetToolTipText(const char *text)
			{
				toolTipText = text;
			}

			// The tool tip shown for this element; it is deleted with the element.
			Element *GetToolTipElement(void) const
			{
				return (static_cast<Element *>(toolTipLink.GetTarget()));
			}

			void SetToolTipElement(Element *element)
			{
				toolTipLink.SetTarget(element);
			}

			// The nearest super element of type 'WIND', or null.
			Window *GetOwningWindow(void) const;

			// Unless the element is disabled, calls the trigger procedure, or without one passes the trigger
			// to the owning window's HandleElementTrigger.
			void TriggerElement(void);

			// Runs the transform pass and then the pick-box pass over the marked paths of the subtree.
			void Update(void) override;

			// Recalculates the pick box of this element when it is marked, after its marked subelements.
			virtual void UpdatePickBox(void);

			// The element's own box in its coordinates; false when it has none. The pick box moves it by the
			// world position alone, so it is a coarse bound for TestPickPoint, which decides.
			virtual bool CalculatePickBox(Box2D *box) const;

			// Each changes the element's state and then calls itself on every subelement, first to last.
			// Hide and Disable first take the focus of the owning window from the element.
			virtual void Show(void);
			virtual void Hide(void);
			virtual void Enable(void);
			virtual void Disable(void);

			// Reach every subelement; windows and text boxes give them a meaning.
			virtual void Activate(void);
			virtual void Deactivate(void);

			virtual void SetElementState(uint32 state);
			virtual void SetElementSize(float width, float height);

			// The part code under a point in element coordinates; 0 where the element is not pickable.
			virtual Type TestPickPoint(const Point3D& position) const;

			virtual void HandleMouseEvent(EventType eventType, Type part, const Point3D& position);
			virtual bool HandleKeyboardEvent(EventType eventType, int32 key, uint32 modifiers);
			virtual void TrackTask(Type part, const Point3D& position);
			virtual void FocusTask(void);

			// Appends the element's own renderables to the list.
			virtual void Render(List<Renderable> *renderList);

			// Renders this element and then each subelement that is not hidden, with its subtree, first to
			// last, so that later subelements draw over earlier ones. The list only borrows the renderables.
			virtual void RenderTree(List<Renderable> *renderList);
	};

	// An element that draws one renderable of its own. Its vertex arrays are built by Build, which runs
	// in RenderTree only after something marked the element: construction, a size change, a change of the
	// state bits in kElementRebuildStateMask, or a setter of a derived class.
	class RenderableElement : public Element
	{
		private:

			Renderable		renderable;
			bool			buildFlag;

		public:

			RenderableElement(Type type, RenderType renderType);
			RenderableElement(Type type, RenderType renderType, float width, float height);

			Renderable *GetRenderable(void)
			{
				return (&renderable);
			}

			const Renderable *GetRenderable(void) const
			{
				return (&renderable);
			}

			bool GetBuildFlag(void) const
			{
				return (buildFlag);
			}

			// Makes the next RenderTree build the vertex arrays again.
			void SetBuildFlag(void)
			{
				buildFlag = true;
			}

			void SetElementState(uint32 state) override;
			void SetElementSize(float width, float height) override;

			// The rectangle (0, 0) to (width, height).
			bool CalculatePickBox(Box2D *box) const override;

			// Appends the renderable when it has vertices.
			void Render(List<Renderable> *renderList) override;
			void RenderTree(List<Renderable> *renderList) override;

			// Derived classes fill their vertex arrays and then call this, which clears the mark.
			virtual void Build(void);
	};
}

namespace Kz
{
	// A small base of objects that tell their creator when they finish (menus, dialogs, pickers): the
	// procedure, when set, receives the finished object and the cookie.
	template <class type> class CompletionNotifier
	{
		public:

			typedef void CompletionProc(type *object, void *cookie);

		private:

			CompletionProc		*completionProc = nullptr;
			void				*completionCookie = nullptr;

		public:

			CompletionNotifier() = default;
			virtual ~CompletionNotifier() = default;

			CompletionProc *GetCompletionProc(void) const
			{
				return (completionProc);
			}

			void *GetCompletionCookie(void) const
			{
				return (completionCookie);
			}

			void SetCompletionProc(CompletionProc *proc, void *cookie = nullptr)
			{
				completionProc = proc;
				completionCookie = cookie;
			}

			void CallCompletionProc(void)
			{
				if (completionProc)
				{
					(*completionProc)(static_cast<type *>(this), completionCookie);
				}
			}
	};
}
