#include "application/GameCameras.h"
#include "application/GameApplication.h"

using namespace Kz;

ModelCamera::ModelCamera() : FrustumCamera(GameApplication::CalculateFocalLength(), 1.0F)
{
	SetNodeFlags(kNodeCloneInhibit | kNodeAnimateInhibit);
}

void ModelCamera::SetFocalLength(float focal)
{
	CameraObject *object = GetObject();
	if (object)
	{
		static_cast<FrustumCameraObject *>(object)->SetFocalLength(focal);
	}
}

void LookAtCamera::SetCameraPosition(const Point3D& position)
{
	SetNodePosition(position);
	Invalidate();
}
