/*
 * Steers cameras by azimuth and altitude and sweeps them against the world. The derived Move
 * methods update their own state, then call OrientedCamera::Move to turn the two angles into a
 * view direction. The spectator flies by its movement flags and remembers up to two contact planes
 * between frames, so that it slides along them. The benchmark camera turns at one marker after
 * another, then queues a report that restores the former camera and deletes the benchmark camera.
 */
#include "world/OrientedCamera.h"
#include "controllers/Collision.h"
#include "core/DisplayMgr.h"
#include "devices/InputMgr.h"
#include "geometry/GeometryObject.h"
#include "world/Marker.h"
#include "world/Space.h"
#include "world/World.h"
#include "world/Zone.h"

#include <cmath>

using namespace Kz;

namespace
{
	// The spectator's acceleration, per millisecond of flight, and its top speed, in metres per millisecond.
	constexpr float kSpectatorAcceleration = 0.00001F;
	constexpr float kSpectatorMaxSpeed = 0.02F;

	// How far the spectator keeps off a contact plane, and how far behind its sphere it looks for it.
	constexpr float kPushOffDistance = 0.002F;
	constexpr float kContactProbeDistance = 0.02F;

	// The altitude stays short of vertical, where looking along the angles has no right vector.
	constexpr float kMaxAltitude = 1.45F;

	constexpr float kPi = 3.1415927F;
	constexpr float kTwoPi = 6.2831855F;

	// One 256th of a turn per benchmark step; eight fast warm-up steps of 32 come first.
	constexpr int32 kBenchmarkStartStep = -256;
	constexpr int32 kBenchmarkTurnSteps = 256;
	constexpr int32 kBenchmarkWarmUpStep = 32;

	// The vector must not be zero. CalculatePushOff rules that out before each call.
	Vector3D ScaledTo(const Vector3D& v, float length)
	{
		return (v * (length * InverseMagnitude(v)));
	}
}

namespace
{
	bool IsBarrierFog(const Node *node)
	{
		// The type tests must come before the cast to FogSpaceObject, which holds only for fog
		// spaces.
		if ((!node) || (node->GetNodeType() != kNodeSpace) || (static_cast<const Space *>(node)->GetSpaceType() != kSpaceFog))
		{
			return (false);
		}

		const FogSpaceObject *object = static_cast<const FogSpaceObject *>(static_cast<const Space *>(node)->GetObject());
		return ((object) && (object->GetFogFlags() & kFogCameraBarrier));
	}

	// The zone's fog connector names the fog that serves it; without one there, a barrier fog space that
	// entered the zone itself stops the camera as well.
	const Space *FindBarrierFog(Zone *zone)
	{
		if (!zone)
		{
			return (nullptr);
		}

		const Node *connected = zone->GetConnectedNode(kZoneConnectorFog);
		if (IsBarrierFog(connected))
		{
			return (static_cast<const Space *>(connected));
		}

		for (const ZoneLink<FogSpace> *link = zone->GetFogSpaceList()->First(); link; link = link->Next())
		{
			if (IsBarrierFog(link->GetNode()))
			{
				return (link->GetNode());
			}
		}

		return (nullptr);
	}
}

bool Camera::DetectCollision(const Point3D& start, const Point3D& end, float radius, CollisionData *data, const Node *excludedTree) const
{
	const World *world = GetWorld();
	if (!world)
	{
		return (false);
	}

	bool hit = world->DetectCollision(start, end, radius, kCollisionCamera, data, excludedTree);

	// A fog space marked as a camera barrier stops the camera at its plane, pulled in by the radius, when the
	// camera would cross it from above.
	const Space *fog = FindBarrierFog(world->FindZone(start));
	if (!fog)
	{
		return (hit);
	}

	// Row 2 of the inverse transform gives a point's height above the fog's local xy plane. Taking
	// the radius off w puts zero where the sphere just touches that plane.
	Vector4D plane = fog->GetInverseWorldTransform().GetRow(2);
	plane.w -= radius;
	float e = Dot(plane, end);
	float s = Dot(plane, start);
	// A camera that starts below the shifted plane is not stopped, so it can move freely there and
	// come back up.
	if ((e < 0.0F) && (s >= 0.0F))
	{
		// The heights change linearly along the path: from s = 3 to e = -1 the crossing is at t =
		// 3 / 4 = 0.75.
		float t = s / (s - e);
		// The parameter is read only after a world hit. The fog replaces that hit only when it is
		// strictly nearer.
		if ((!hit) || (data->parameter > t))
		{
			data->parameter = t;
			data->normal = plane.GetVector3D();
			data->position = start + (end - start) * t;
			data->geometryWord = kNoContactTriangle;
			data->hitNode = nullptr;
			data->hitCollider = nullptr;
			data->hitZone = nullptr;
			return (true);
		}
	}

	return (hit);
}

OrientedCamera::OrientedCamera(float focal, float aspect) : FrustumCamera(focal, aspect)
{
	azimuth = 0.0F;
	altitude = 0.0F;
}

void OrientedCamera::Move(void)
{
	Vector3D direction = Vector3D(std::cos(altitude), 0.0F, std::sin(altitude)).RotateAboutZ(azimuth);
	LookInDirection(direction);
	Invalidate();
}

SpectatorCamera::SpectatorCamera(float focal, float aspect, float radius) : OrientedCamera(focal, aspect)
{
	movementFlags = 0;
	collisionRadius = radius;
	spectatorSpeed = 0.0F;
	speedScale = 1.0F;
	contactNormal[0].Set(0.0F, 0.0F, 0.0F);
	contactNormal[1].Set(0.0F, 0.0F, 0.0F);
	// The collision sphere is centred on the node position plus this offset, which holds the
	// push-off apart from the camera's own position.
	contactOffset.Set(0.0F, 0.0F, 0.0F);
}

Vector3D SpectatorCamera::CalculatePushOff(void) const
{
	const Vector3D& a = contactNormal[0];
	const Vector3D& b = contactNormal[1];
	bool first = ((movementFlags & kSpectatorPlanarContact1) != 0);
	bool second = ((movementFlags & kSpectatorPlanarContact2) != 0);
	if (!second)
	{
		return ((first) ? a * kPushOffDistance : Vector3D(0.0F, 0.0F, 0.0F));
	}

	if (!first)
	{
		return (b * kPushOffDistance);
	}

	// The normals are taken as unit vectors, so c is the cosine of the angle between them.
	float c = Dot(a, b);
	if (c < 0.0F)
	{
		// The sum equals (a + b) * (1 - c) and shrinks to nothing as the planes come to face each
		// other, hence the fallback to the first normal. The fixed length is the push-off distance
		// times the square root of 2.
		Vector3D s = (a - b * c) + (b - a * c);
		return ((Dot(s, s) > 0.001F) ? ScaledTo(s, 0.0028284272F) : a * kPushOffDistance);
	}

	// The factor runs from 1.414 for perpendicular planes, which gives 0.002 along each normal,
	// down to 1 for equal normals. With c at least 0, a + b cannot vanish.
	return (ScaledTo(a + b, (1.4142135F - 0.41421354F * c) * kPushOffDistance));
}

bool SpectatorCamera::ProbeContact(int32 index) const
{
	const Vector3D& n = contactNormal[index];
	// The probe starts one radius out from the plane and sweeps back past the sphere's present
	// place by the probe distance.
	Point3D start = GetNodePosition() + contactOffset + n * collisionRadius;
	Vector3D q = n * -(collisionRadius + kContactProbeDistance);
	uint32 other = (index == 0) ? kSpectatorPlanarContact2 : kSpectatorPlanarContact1;
	if (movementFlags & other)
	{
		// Without its part along the other normal, the probe does not run into the other contact
		// plane and take it for this one.
		q -= Math::ProjectOnto(contactNormal[index ^ 1], q);
	}

	CollisionData data;
	return (DetectCollision(start, start + q, collisionRadius, &data));
}

void SpectatorCamera::Move(void)
{
	// Contacts that are no longer there are dropped first, so that they neither push nor block the
	// motion below.
	for (int32 i = 0; i < 2; i++)
	{
		uint32 bit = kSpectatorPlanarContact1 << i;
		if ((movementFlags & bit) && (!ProbeContact(i)))
		{
			movementFlags &= ~bit;
		}
	}

	if (!(movementFlags & kSpectatorMoveMask))
	{
		spectatorSpeed = 0.0F;
	}
	else
	{
		float dt = (TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F;
		// From rest the top speed is reached after 0.02 / 0.00001 = 2000 ms. The limit applies
		// before speedScale, which can therefore raise it.
		spectatorSpeed = std::fmin(spectatorSpeed + kSpectatorAcceleration * dt, kSpectatorMaxSpeed);
		float step = speedScale * spectatorSpeed * dt;

		const Transform4D& transform = GetNodeTransform();
		Vector3D x = transform[0];
		Vector3D z = transform[2];
		Vector3D m(0.0F, 0.0F, 0.0F);
		m += (movementFlags & kSpectatorMoveForward) ? z * step : Vector3D(0.0F, 0.0F, 0.0F);
		m -= (movementFlags & kSpectatorMoveBackward) ? z * step : Vector3D(0.0F, 0.0F, 0.0F);
		m += (movementFlags & kSpectatorMoveRight) ? x * step : Vector3D(0.0F, 0.0F, 0.0F);
		m -= (movementFlags & kSpectatorMoveLeft) ? x * step : Vector3D(0.0F, 0.0F, 0.0F);
		m.z += (movementFlags & kSpectatorMoveUp) ? step : 0.0F;
		m.z -= (movementFlags & kSpectatorMoveDown) ? step : 0.0F;

		// Motion into a contact plane slides along it; into both, along their crease.
		Vector3D o(0.0F, 0.0F, 0.0F);
		// With no contact left, the old offset is worked off during this step.
		Vector3D delta = -contactOffset;
		bool first = ((movementFlags & kSpectatorPlanarContact1) != 0);
		bool second = ((movementFlags & kSpectatorPlanarContact2) != 0);
		if ((first) || (second))
		{
			o = CalculatePushOff();
			delta = o - contactOffset;
			bool block1 = ((first) && (Dot(contactNormal[0], m) < 0.0F));
			bool block2 = ((second) && (Dot(contactNormal[1], m) < 0.0F));
			if ((block1) && (block2))
			{
				Vector3D e = Cross(contactNormal[0], contactNormal[1]);
				float ee = Dot(e, e);
				// Nearly parallel planes have no usable crease, so the motion is left whole and
				// the sweep has to stop it.
				if (ee > 0.001F)
				{
					m = e * (Dot(e, m) / ee);
				}
			}
			else if ((block1) || (block2))
			{
				// Only the part along the normal goes: with normal (1, 0, 0), motion (-3, 0, 4)
				// becomes (0, 0, 4).
				m -= Math::ProjectOnto(contactNormal[(block1) ? 0 : 1], m);
			}
		}

		Point3D position = GetNodePosition();
		CollisionData data;
		if (!DetectCollision(position + contactOffset, position + m + o, collisionRadius, &data))
		{
			position += m;
			contactOffset = o;
		}
		else
		{
			float t = std::fmax(data.parameter, 0.0F);
			float length = Magnitude(m);
			const Vector3D& n = data.normal;
			// True when the motion leaves a stored plane and the new normal leans to the same
			// side, so the new plane may take its place. A plane the camera has just slid along
			// gives a dot product near zero and is kept. Scaling by the length makes the test
			// independent of step size.
			auto holds = [&](const Vector3D& plane) { return ((Dot(plane, n) > 0.001F) && (Dot(plane, m) > 0.001F * length)); };
			bool valid1 = ((movementFlags & kSpectatorPlanarContact1) != 0);
			bool valid2 = ((movementFlags & kSpectatorPlanarContact2) != 0);
			if (!valid1)
			{
				if ((valid2) && (holds(contactNormal[1])))
				{
					contactNormal[1] = n;
				}
				else
				{
					contactNormal[0] = n;
					movementFlags |= kSpectatorPlanarContact1;
				}
			}
			else if (holds(contactNormal[0]))
			{
				contactNormal[0] = n;
			}
			else if (!valid2)
			{
				contactNormal[1] = n;
				movementFlags |= kSpectatorPlanarContact2;
			}
			else if (holds(contactNormal[1]))
			{
				contactNormal[1] = n;
			}
			else
			{
				// A third plane: the camera stays where it is this frame.
				t = 0.0F;
			}

			// The sweep covered m plus delta, so both advance by the same fraction and the sphere
			// ends exactly at the contact.
			position += m * t;
			contactOffset += delta * t;
		}

		SetNodePosition(position);
	}

	if (TheInputMgr)
	{
		float azimuth = GetAzimuth() + TheInputMgr->mouseDelta.x * TheInputMgr->mouseMultiplier.x;
		// One correction is enough for mouse steps below a full turn: 3.2 becomes about -3.083.
		if (azimuth < -kPi)
		{
			azimuth += kTwoPi;
		}
		else if (azimuth > kPi)
		{
			azimuth -= kTwoPi;
		}

		float altitude = GetAltitude() + TheInputMgr->mouseDelta.y * TheInputMgr->mouseMultiplier.y;
		SetAzimuth(azimuth);
		SetAltitude(std::fmin(std::fmax(altitude, -kMaxAltitude), kMaxAltitude));
	}

	// This comes last so that the new angles show in this frame. The flight above used the earlier
	// orientation.
	OrientedCamera::Move();
}

BenchmarkCamera::BenchmarkCamera(float focal, float aspect) : OrientedCamera(focal, aspect), reportEvent(&ReportResult, this)
{
	reportEvent.SetKeepFlag(true);
	benchmarkWorld = nullptr;
	savedCamera = nullptr;
	currentMarker = nullptr;
	stepCounter = 0;
	frameCount = 0;
	totalTime = 0;
}

BenchmarkCamera::~BenchmarkCamera()
{
}

// The camera must be allocated with new, because the report deletes it. With a null marker nothing
// starts, no report follows, and the caller keeps the camera.
void BenchmarkCamera::BeginBenchmark(World *world, Marker *marker)
{
	if (!marker)
	{
		return;
	}

	benchmarkWorld = world;
	// Read before SetCamera replaces it, since the report hands it back to the world.
	savedCamera = world->GetCamera();
	world->SetCamera(this);
	SetMarker(marker);
	frameCount = 0;
	totalTime = 0;
}

void BenchmarkCamera::SetMarker(Marker *marker)
{
	currentMarker = marker;
	if (marker)
	{
		stepCounter = kBenchmarkStartStep;
		marker->AppendSubnode(this);
	}
}

void BenchmarkCamera::Move(void)
{
	if (!currentMarker)
	{
		// The report runs on a following frame, outside the world's update.
		if (TheTimeMgr)
		{
			TheTimeMgr->deferredEventList.Append(&reportEvent);
		}

		return;
	}

	int32 k = stepCounter;
	SetAzimuth((float) k * kTwoPi / (float) kBenchmarkTurnSteps);
	// Warm-up runs from -256 to -32 in eight steps and ends at 0. The steps from 0 to 256 then
	// give 257 counted frames per marker.
	k = (k < 0) ? k + kBenchmarkWarmUpStep : k + 1;
	stepCounter = k;
	if (k > 0)
	{
		frameCount++;
		totalTime += (TheTimeMgr) ? TheTimeMgr->GetSystemDeltaTime() : 0;
	}

	if (k > kBenchmarkTurnSteps)
	{
		const MarkerLink *next = currentMarker->GetZoneLink()->Next();
		// After the last marker this stores null, which makes the next Move queue the report.
		SetMarker((next) ? next->GetMarker() : nullptr);
	}

	OrientedCamera::Move();
}

void BenchmarkCamera::ReportResult(DeferredEvent *, void *cookie)
{
	BenchmarkCamera *camera = static_cast<BenchmarkCamera *>(cookie);
	World *world = camera->benchmarkWorld;
	if (world)
	{
		// The world gets its former camera back before this one is deleted, so it is not left
		// pointing at a destroyed camera.
		world->SetCamera(camera->savedCamera);
	}

	int32 width = (TheDisplayMgr) ? TheDisplayMgr->GetDisplayWidth() : ((world) ? world->GetDisplayWidth() : 0);
	int32 height = (TheDisplayMgr) ? TheDisplayMgr->GetDisplayHeight() : ((world) ? world->GetDisplayHeight() : 0);
	// Times are in milliseconds: 257 frames in 4112 ms give 62.5 per second. A total of zero
	// reports 0 instead of dividing by it.
	float rate = (camera->totalTime > 0) ? (float) camera->frameCount / (float) camera->totalTime * 1000.0F : 0.0F;
	String<15> fps(rate);

	String<159> text("<B>Benchmark:</B> ");
	text += String<15>(width);
	text += "&nbsp;&times;&nbsp;";
	text += String<15>(height);
	text += "&nbsp;&nbsp;<span style=\"background-color: #22EE66;\">&nbsp;";
	text += fps;
	text += " fps&nbsp;</span><br/><br/>\r\n";
	Engine::Report(text, kReportLog);
	Engine::Report(fps, 0);

	delete camera;
}
