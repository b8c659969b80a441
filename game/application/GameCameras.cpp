#include "application/GameCameras.h"
#include "application/GameApplication.h"
#include "application/GameWorld.h"

#include "controllers/Controller.h"
#include "devices/InputMgr.h"
#include "controllers/Collision.h"

#include <cmath>

using namespace Kz;

namespace
{
	constexpr float kPi = 3.14159265F;
	constexpr float kTwoPi = 6.28318531F;

	constexpr float kEyeHeight = 1.7F;
	constexpr float kShoulderHeight = 1.5F;
	constexpr float kShoulderDistance = 4.0F;
	constexpr float kChaseHeight = 4.0F;
	constexpr float kCollisionRadius = 0.3F;

	constexpr float kOrbitIdleTime = 2.0F;
	constexpr float kOrbitGlideRate = 0.001F;
	constexpr float kOrbitReturnSpeed = 0.5F;
	constexpr float kDoorLookAzimuth = 1.25F;
	constexpr float kDoorLookAltitude = 0.15F;

	constexpr float kChaseMaxAltitude = 1.45F;
	constexpr float kChaseZoomDip = 0.03F;

	float FrameSeconds(void)
	{
		return ((TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() * 0.001F : 0.0F);
	}

	float Clamp(float value, float limit)
	{
		return (std::fmin(std::fmax(value, -limit), limit));
	}

	Vector3D ViewDirection(float azimuth, float altitude)
	{
		float c = std::cos(altitude);
		return (Vector3D(std::cos(azimuth) * c, std::sin(azimuth) * c, std::sin(altitude)));
	}

	// How far the walking views keep from the player's vehicle: more than the near plane's reach, so that no
	// view ever shows the vehicle from within its body.
	constexpr float kVehicleViewMargin = 0.3F;

	// The walking views never look out from inside the player's vehicle. An eye within the vehicle's box, widened
	// by the margin, moves out of it sideways by the shorter way (the view position with it), and a view pulled
	// back from the eye stops where it would enter the box.
	void KeepOutOfVehicle(const GameWorld *world, Point3D *eye, Point3D *position)
	{
		Transform4D box;
		Vector3D size;
		if ((!world) || (!world->GetLocalVehicleBox(&box, &size)))
		{
			return;
		}

		const Vector3D low(-kVehicleViewMargin, -kVehicleViewMargin, -kVehicleViewMargin);
		const Vector3D high = size + Vector3D(kVehicleViewMargin, kVehicleViewMargin, kVehicleViewMargin);
		Transform4D inverse = Inverse(box);
		Point3D p = inverse * *eye;
		if ((p.x > low.x) && (p.x < high.x) && (p.y > low.y) && (p.y < high.y) && (p.z > low.z) && (p.z < high.z))
		{
			const float way[4] = {p.x - low.x, high.x - p.x, p.y - low.y, high.y - p.y};
			int32 shortest = 0;
			for (int32 a = 1; a < 4; a++)
			{
				if (way[a] < way[shortest])
				{
					shortest = a;
				}
			}

			float shift = (shortest & 1) ? way[shortest] : -way[shortest];
			Point3D q = p;
			if (shortest < 2)
			{
				q.x += shift;
			}
			else
			{
				q.y += shift;
			}

			Vector3D moved = box * q - *eye;
			*eye += moved;
			*position += moved;
			p = q;
		}

		// Where the segment from the eye first enters the box, by its slabs.
		Point3D e = inverse * *position;
		const float start[3] = {p.x, p.y, p.z};
		const float end[3] = {e.x, e.y, e.z};
		const float lower[3] = {low.x, low.y, low.z};
		const float upper[3] = {high.x, high.y, high.z};
		float enter = 0.0F;
		float leave = 1.0F;
		for (int32 a = 0; a < 3; a++)
		{
			float d = end[a] - start[a];
			if (std::fabs(d) < 1.0e-6F)
			{
				if ((start[a] <= lower[a]) || (start[a] >= upper[a]))
				{
					return;
				}

				continue;
			}

			float t0 = (lower[a] - start[a]) / d;
			float t1 = (upper[a] - start[a]) / d;
			enter = std::fmax(enter, std::fmin(t0, t1));
			leave = std::fmin(leave, std::fmax(t0, t1));
		}

		if ((enter < leave) && (enter < 1.0F))
		{
			*position = *eye + (*position - *eye) * enter;
		}
	}

	// The heading about z and the pitch about x of the node's world orientation.
	void GetHeadingPitch(const Node *node, float *heading, float *pitch)
	{
		float y;
		node->GetWorldTransform().GetEulerAngles(pitch, &y, heading);
	}
}

bool LinearMove::Begin(const Point3D& end, const Point3D& start, float time)
{
	if (!(time > 0.0F))
	{
		// A refused move leaves nothing for Step to land on.
		duration = 0.0F;
		remainingTime = 0.0F;
		return (false);
	}

	currentPoint = start;
	endPoint = end;
	velocity = (end - start) / time;
	duration = time;
	remainingTime = time;
	return (true);
}

bool LinearMove::Step(float dt)
{
	lastStep = dt;
	remainingTime -= dt;
	currentPoint += velocity * dt;
	if (remainingTime <= 0.0F)
	{
		currentPoint = endPoint;
		remainingTime = 0.0F;
	}

	return (remainingTime > 0.0F);
}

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

GameWorld *ModelCamera::GetGameWorld(void) const
{
	// Only game worlds hold these cameras.
	return (static_cast<GameWorld *>(GetWorld()));
}

void ModelCamera::SetFrame(const Point3D& position, float azimuth, float altitude)
{
	Vector3D view = ViewDirection(azimuth, altitude);
	Vector3D right(std::sin(azimuth), -std::cos(azimuth), 0.0F);
	SetNodeTransform(Transform4D(right, Cross(view, right), view, position));
	Invalidate();
	Update();
}

void FirstPersonCamera::Move(void)
{
	const Node *target = GetTargetNode();
	const Controller *controller = (target) ? target->GetController() : nullptr;
	const GameWorld *world = GetGameWorld();
	float azimuth, altitude;
	if ((!controller) || (!world) || (!world->GetCharacterViewAngles(controller, &azimuth, &altitude)))
	{
		return;
	}

	Point3D eye = target->GetWorldPosition() + Vector3D(0.0F, 0.0F, kEyeHeight);
	Point3D position = eye;
	KeepOutOfVehicle(world, &eye, &position);
	SetFrame(position, azimuth, altitude);
}

void ThirdPersonCamera::Move(void)
{
	const Node *target = GetTargetNode();
	if (!target)
	{
		return;
	}

	const Controller *controller = target->GetController();
	const GameWorld *world = GetGameWorld();
	float azimuth, altitude;
	if ((controller) && (controller->GetControllerType() == 'driv') && (world) && (world->GetCharacterViewAngles(controller, &azimuth, &altitude)))
	{
		// Over the walker's shoulder, pulled in where the world stands between.
		Point3D pivot = target->GetWorldPosition() + Vector3D(0.0F, 0.0F, kShoulderHeight);
		Point3D wanted = pivot - ViewDirection(azimuth, altitude) * kShoulderDistance;
		KeepOutOfVehicle(world, &pivot, &wanted);
		CollisionData data;
		if (DetectCollision(pivot, wanted, kCollisionRadius, &data))
		{
			wanted = pivot + (wanted - pivot) * data.parameter;
		}

		SetFrame(wanted, azimuth, altitude);
		return;
	}

	// A node of the vehicle: stand at it and look along it.
	GetHeadingPitch(target, &azimuth, &altitude);
	SetFrame(target->GetWorldPosition(), azimuth, altitude);
	if (mirrored)
	{
		const Transform4D& frame = GetNodeTransform();
		SetNodeTransform(Transform4D(-frame[0], frame[1], frame[2], frame.GetTranslation()));
		Invalidate();
		Update();
	}
}

void ThirdPersonCamera::CalculatePostTransform1(void)
{
	ModelCamera::CalculatePostTransform1();
	if (mirrored)
	{
		MirrorCorners();
	}
}

void OrbitCamera::BeginGlide(float targetAzimuth, float targetAltitude)
{
	// A range that runs downward makes the interpolator count down toward its maximum.
	azimuthInterpolator.SetRange(azimuth, targetAzimuth);
	azimuthInterpolator.Set(azimuth, kOrbitGlideRate, kInterpolatorForward);
	altitudeInterpolator.SetRange(altitude, targetAltitude);
	altitudeInterpolator.Set(altitude, kOrbitGlideRate, kInterpolatorForward);
	orbitState = kOrbitGliding;
}

void OrbitCamera::Move(void)
{
	const Node *target = GetTargetNode();
	if (!target)
	{
		return;
	}

	float heading, pitch;
	GetHeadingPitch(target, &heading, &pitch);

	float dx = 0.0F;
	float dy = 0.0F;
	if (TheInputMgr)
	{
		dx = TheInputMgr->mouseDelta.x * TheInputMgr->mouseMultiplier.x;
		dy = TheInputMgr->mouseDelta.y * TheInputMgr->mouseMultiplier.y;
	}

	if (orbitState == kOrbitFree)
	{
		azimuth += dx;
		altitude += dy;
	}

	idleTime = std::fmax(idleTime - FrameSeconds(), 0.0F);
	azimuth = Clamp(azimuth, azimuthLimit);
	altitude = Clamp(altitude, altitudeLimit);

	if ((dx == 0.0F) && (dy == 0.0F))
	{
		// While driving, a view left turned drifts back to the road, considered every couple of seconds.
		if ((idleTime <= 0.0F) && (orbitState == kOrbitFree))
		{
			const GameWorld *world = GetGameWorld();
			if ((world) && (std::fabs(world->GetLocalVehicleSpeed()) > kOrbitReturnSpeed) && ((azimuth != restAzimuth) || (altitude != restAltitude)))
			{
				BeginGlide(restAzimuth, restAltitude);
			}
		}

		if (orbitState == kOrbitDoorLook)
		{
			BeginGlide(restAzimuth - kDoorLookAzimuth, restAltitude - kDoorLookAltitude);
		}
	}

	if (orbitState == kOrbitGliding)
	{
		azimuth = azimuthInterpolator.UpdateValueEx();
		altitude = altitudeInterpolator.UpdateValueEx();
		if ((azimuthInterpolator.GetMode() == kInterpolatorStop) && (altitudeInterpolator.GetMode() == kInterpolatorStop))
		{
			orbitState = kOrbitFree;
		}
	}

	SetFrame(target->GetWorldPosition(), azimuth + heading, pitch + altitude);

	if (idleTime <= 0.0F)
	{
		idleTime = kOrbitIdleTime;
	}
}

void ChaseCamera::Move(void)
{
	const Node *target = GetTargetNode();
	if (!target)
	{
		return;
	}

	float dt = FrameSeconds();
	float heading, pitch;
	GetHeadingPitch(target, &heading, &pitch);

	float wheel = 0.0F;
	float turn = 0.0F;
	float sensitivity = 0.0F;
	if (TheInputMgr)
	{
		wheel = TheInputMgr->mouseDelta.z * TheInputMgr->mouseMultiplier.z;
		turn = TheInputMgr->mouseDelta.x * TheInputMgr->mouseMultiplier.x;
		sensitivity = (float) TheInputMgr->mouseSensitivity;
	}

	if (wheel != 0.0F)
	{
		zoomStep = 0.0F;
		zoomSpeed = dt * wheel * sensitivity;
	}

	zoomStep += dt * zoomSpeed;
	if (std::fabs(zoomStep) >= std::fabs(zoomSpeed))
	{
		zoomSpeed = 0.0F;
	}

	if (zoomSpeed != 0.0F)
	{
		zoomDistance += zoomStep;
	}

	zoomDistance = std::fmin(std::fmax(zoomDistance, minZoomDistance), maxZoomDistance);

	azimuth += dt * turn * sensitivity;
	if (azimuth < -kPi)
	{
		azimuth += kTwoPi;
	}
	else if (azimuth > kPi)
	{
		azimuth -= kTwoPi;
	}

	altitude = Clamp(altitude, kChaseMaxAltitude);

	// The farther out, the more the view looks down on the vehicle.
	float viewAzimuth = heading + azimuth;
	float viewAltitude = pitch + altitude - kChaseZoomDip * zoomDistance;
	// The view turns about the middle of the vehicle's body, not its model's origin (the bus's is its front
	// corner): pulled in by the world behind, the camera still has the vehicle below it.
	Point3D pivot = target->GetWorldPosition() + Vector3D(0.0F, 0.0F, kChaseHeight);
	Transform4D box;
	Vector3D size;
	GameWorld *world = GameWorld::Get();
	if ((world) && (world->GetLocalVehicleBox(&box, &size)))
	{
		Point3D middle = box * Point3D(size.x * 0.5F, size.y * 0.5F, 0.0F);
		pivot.x = middle.x;
		pivot.y = middle.y;
	}

	Point3D wanted = pivot - ViewDirection(viewAzimuth, viewAltitude) * zoomDistance;
	CollisionData data;
	// The vehicle's own body is what the view looks at: only the world around it pulls the camera in.
	if (DetectCollision(pivot, wanted, kCollisionRadius, &data, target))
	{
		wanted = pivot + (wanted - pivot) * data.parameter;
	}

	SetFrame(wanted, viewAzimuth, viewAltitude);
}

void LookAtCamera::SetCameraPosition(const Point3D& position)
{
	SetNodePosition(position);
	Invalidate();
	Move();
}

void LookAtCamera::MoveCameraTo(const Point3D& position, float time)
{
	positionMove.Begin(position, GetNodePosition(), time);
	moving = true;
}

void LookAtCamera::Move(void)
{
	const World *world = GetWorld();
	const Node *target = GetTargetNode();
	if ((!world) || (world->GetWorldFlags() & kWorldPaused) || (!target))
	{
		return;
	}

	if (moving)
	{
		// A refused move has no duration and leaves the camera where it stands.
		moving = positionMove.Step(FrameSeconds());
		if (positionMove.GetDuration() > 0.0F)
		{
			SetNodePosition(positionMove.GetCurrentPoint());
		}
	}

	Point3D position = GetNodePosition();
	Vector3D view = target->GetWorldPosition() + Vector3D(0.0F, 0.0F, heightOffset) - position;
	Vector3D right = Cross(view, Vector3D(0.0F, 0.0F, 1.0F));

	// Straight above or below the camera the view has no sideways direction: keep the last turn.
	if (SquaredMagnitude(right) > 1.0e-12F)
	{
		view.Normalize();
		right.Normalize();
		SetNodeTransform(Transform4D(right, Normalize(Cross(view, right)), view, position));
	}

	Invalidate();
	Update();
}
