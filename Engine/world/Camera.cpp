#include "world/Camera.h"
#include "graphics/GraphicsMgr.h"

using namespace Kz;

CameraObject::CameraObject(uint32 type) : Object(kObjectCamera)
{
	cameraType = type;
	cameraFlags = 0;
	clearFlags = 0;
}

CameraObject::~CameraObject()
{
	// The manager object outlives every start-up and keeps the current camera across them.
	Manager<GraphicsMgr>::GetManagerObject()->ForgetCamera(this);
}

FrustumCameraObject::FrustumCameraObject(uint32 type, float focal, float aspect) : CameraObject(type)
{
	projectionFlags = 0;
	focalLength = focal;
	aspectRatio = aspect;
}

FrustumCameraObject::FrustumCameraObject(float focal, float aspect) : FrustumCameraObject(kCameraFrustum, focal, aspect)
{
}

void FrustumCameraObject::SetupProjection(void) const
{
	TheGraphicsMgr->SetFrustumProjection(projectionFlags, GetViewRect(), focalLength, aspectRatio, GetNearDepth(), GetFarDepth());
}

OrthoCameraObject::OrthoCameraObject() : CameraObject(kCameraOrtho)
{
}

void OrthoCameraObject::SetupProjection(void) const
{
	TheGraphicsMgr->SetOrthoProjection(GetViewRect(), orthoLeft, orthoRight, orthoBottom, orthoTop, GetNearDepth(), GetFarDepth());
}
