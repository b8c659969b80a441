/*
 * Draws the velocity and distortion passes of the main view from render lists filled earlier in
 * the frame. Both passes do nothing without a graphics manager or outside the main view, and both
 * close a pass only when its begin call succeeded.
 */
#include "world/World.h"
#include "core/TimeMgr.h"
#include "graphics/GraphicsMgr.h"
#include "world/Camera.h"

using namespace Kz;

void World::RenderVelocity(const FrustumCamera *camera, bool clearVelocity)
{
	GraphicsMgr *graphics = TheGraphicsMgr;
	if ((!graphics) || (frameRenderFlags != kRenderMainView))
	{
		return;
	}

	uint32 flags = (clearVelocity) ? (uint32) kVelocityClearColor : 0;
	if (worldFlags & kWorldDistortionOnlyVelocity)
	{
		flags |= kVelocityDistortionOnly;
	}

	// Motions are measured per frame interval, whatever this frame took.
	float frameTime = (TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F;
	// Dividing by at least 1 keeps a zero frame time, or a missing time manager, from dividing by
	// zero. With a frameInterval of 16, a frame time of 32 gives 0.5, halving motions gathered
	// over twice the interval.
	float velocityScale = frameInterval / ((frameTime > 1.0F) ? frameTime : 1.0F);
	float backgroundScale = (worldFlags & kWorldStillBackground) ? 0.0F : velocityScale;

	// A camera just placed or stopped has no motion yet.
	const Transform4D& previousTransform = (camera->PreviousWorldTransformValid()) ? camera->GetPreviousWorldTransform() : camera->GetWorldTransform();
	if (graphics->BeginVelocityRendering(previousTransform, flags, velocityScale, backgroundScale))
	{
		graphics->DrawVelocityRenderList(&ambientRenderList);
		graphics->DrawVelocityRenderList(&renderList[kRenderListEffect]);
		graphics->DrawVelocityRenderList(&renderList[kRenderListLate2]);
		graphics->EndVelocityRendering();
	}
}

void World::RenderDistortion(void)
{
	GraphicsMgr *graphics = TheGraphicsMgr;
	List<Renderable> *list = &renderList[kRenderListDistortion];
	if ((!graphics) || (list->Empty()) || (frameRenderFlags != kRenderMainView))
	{
		return;
	}

	if (graphics->BeginDistortionRendering())
	{
		graphics->DrawDistortionRenderList(list);
		graphics->EndDistortionRendering();
	}
}
