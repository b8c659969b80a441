/*
 * Draws an owner's scene inside a rectangle of the interface, through a camera the element owns.
 * Render flushes what the interface has collected, fits and updates the camera, lets the owner's
 * procedure fill the list, flushes again and puts the previous camera back. The two subclasses
 * differ in how PrepareCamera fits the projection to the element's size.
 */
#include "interface/Viewport.h"
#include "graphics/GraphicsMgr.h"
#include "world/Camera.h"

#include <cmath>

using namespace Kz;

namespace
{
	// How close to straight up or down a frustum viewport may look.
	constexpr float kMaxViewportAltitude = 1.5697963F;		// a right angle less a thousandth of a radian

	// The list is emptied even with no graphics manager. Render calls this twice on one list, and
	// items left in it would be drawn again.
	void DrawAndEmpty(List<Renderable> *renderList)
	{
		if ((TheGraphicsMgr) && (!renderList->Empty()))
		{
			TheGraphicsMgr->DrawRenderList(renderList);
		}

		renderList->RemoveAll();
	}
}

ViewportElement::ViewportElement(int32 kind, Camera *camera, float width, float height) : Element(kElementViewport, width, height)
{
	viewportKind = kind;
	viewportCamera = camera;
	mouseProc = nullptr;
	mouseCookie = nullptr;
	trackProc = nullptr;
	trackCookie = nullptr;
	renderProc = nullptr;
	renderCookie = nullptr;

	SetElementState(GetElementState() | kElementWheelTracking);
}

ViewportElement::~ViewportElement()
{
	// This comes before the delete because the camera object is reached through the camera.
	if ((TheGraphicsMgr) && (viewportCamera))
	{
		TheGraphicsMgr->ForgetCamera(viewportCamera->GetObject());
	}

	delete viewportCamera;
}

bool ViewportElement::CalculatePickBox(Box2D *box) const
{
	box->Set(0.0F, 0.0F, GetElementWidth(), GetElementHeight());
	return (true);
}

Type ViewportElement::TestPickPoint(const Point3D&) const
{
	return (1);
}

void ViewportElement::HandleMouseEvent(EventType eventType, Type, const Point3D& position)
{
	if (mouseProc)
	{
		(*mouseProc)(eventType, position, this, mouseCookie);
	}
}

void ViewportElement::TrackTask(Type, const Point3D& position)
{
	if (trackProc)
	{
		(*trackProc)(position, this, trackCookie);
	}
}

void ViewportElement::Render(List<Renderable> *renderList)
{
	DrawAndEmpty(renderList);

	const CameraObject *savedCamera = (TheGraphicsMgr) ? TheGraphicsMgr->GetCameraObject() : nullptr;
	const Transform4D *savedTransform = (TheGraphicsMgr) ? TheGraphicsMgr->GetCameraTransformable() : nullptr;

	CameraObject *object = viewportCamera->GetObject();
	if (object)
	{
		const Point3D& position = GetWorldPosition();
		int32 left = (int32) position.x;
		int32 top = (int32) position.y;
		// Both edges are truncated from their sums: at x 10.6 and width 20.5 the rectangle runs
		// from 10 to 31, so elements that touch share an edge.
		object->SetViewRect(left, top, (int32) (position.x + GetElementWidth()), (int32) (position.y + GetElementHeight()));
		PrepareCamera();
	}

	// The world transform is brought up to date before SetCamera receives its address.
	viewportCamera->Invalidate();
	viewportCamera->Update();

	if ((TheGraphicsMgr) && (object))
	{
		TheGraphicsMgr->SetCamera(object, &viewportCamera->GetWorldTransform());
	}

	if (renderProc)
	{
		(*renderProc)(renderList, this, renderCookie);
	}

	DrawAndEmpty(renderList);

	if ((TheGraphicsMgr) && (savedCamera))
	{
		TheGraphicsMgr->SetCamera(savedCamera, savedTransform);
	}
}

OrthoViewportElement::OrthoViewportElement(float width, float height, const Vector2D& scale) :
		ViewportElement(kViewportOrtho, new OrthoCamera, width, height),
		viewportScale(scale)
{
}

OrthoCamera *OrthoViewportElement::GetOrthoCamera(void) const
{
	return (static_cast<OrthoCamera *>(GetViewportCamera()));
}

void OrthoViewportElement::PrepareCamera(void)
{
	OrthoCameraObject *object = static_cast<OrthoCameraObject *>(GetViewportCamera()->GetObject());
	float w = GetElementWidth();
	float h = GetElementHeight();
	float sx = viewportScale.x;
	float sy = viewportScale.y;
	// The halves are floored so that the origin falls on a whole pixel: at width 5 and scale 1 the
	// rectangle runs from -2 to 3.
	float hw = std::floor(w * 0.5F);
	float hh = std::floor(h * 0.5F);
	object->SetOrthoRect(-sx * hw, sx * w - sx * hw, -sy * hh, sy * h - sy * hh);
}

// A width of 0 cannot be divided by, so the ratio starts at 1 and PrepareCamera leaves it until
// there is a width.
FrustumViewportElement::FrustumViewportElement(float width, float height, float focalLength) :
		ViewportElement(kViewportFrustum, new FrustumCamera(focalLength, (width > 0.0F) ? height / width : 1.0F), width, height)
{
	cameraAzimuth = 0.0F;
	cameraAltitude = 0.0F;
}

FrustumCamera *FrustumViewportElement::GetFrustumCamera(void) const
{
	return (static_cast<FrustumCamera *>(GetViewportCamera()));
}

void FrustumViewportElement::PrepareCamera(void)
{
	float w = GetElementWidth();
	if (w > 0.0F)
	{
		static_cast<FrustumCameraObject *>(GetViewportCamera()->GetObject())->SetAspectRatio(GetElementHeight() / w);
	}
}

void FrustumViewportElement::SetCameraTransform(float azimuth, float altitude, const Point3D& position)
{
	altitude = Fmin(Fmax(altitude, -kMaxViewportAltitude), kMaxViewportAltitude);
	cameraAzimuth = azimuth;
	cameraAltitude = altitude;

	float ca = std::cos(altitude);
	Vector3D d(ca * std::cos(azimuth), ca * std::sin(azimuth), -std::sin(altitude));
	// Straight up or down this product would vanish and leave no direction, hence the clamp above.
	// At azimuth 0 and altitude 0, d is (1, 0, 0), x is (0, 1, 0) and y is (0, 0, -1).
	Vector3D x = Normalize(Cross(d, Vector3D(0.0F, 0.0F, -1.0F)));
	Vector3D y = Cross(x, d);

	Transform4D transform;
	transform.Set(x, y, d, position);
	GetViewportCamera()->SetNodeTransform(transform);
	GetViewportCamera()->Invalidate();
}
