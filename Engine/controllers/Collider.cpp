/*
 * Sweeps the planned motion of spheres and capsules through the world geometry and against one
 * another, and keeps the contact found in each collider. The geometry test has to come first in a
 * frame: it resets the contact, and its parameter then limits how late a pair contact may be. Pair
 * tests hold one collider still, move the other by the difference of the motions, and write the
 * result into both. DetectCollision stands apart from this: it answers a query against the
 * collider at rest and leaves the recorded contact alone.
 */
#include "controllers/Collider.h"
#include "devices/MessageMgr.h"
#include "world/Node.h"
#include "world/World.h"

#include <cmath>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kColliderChunkMask		= 'MASK'
	};

	float Min(float a, float b)
	{
		return ((a < b) ? a : b);
	}

	float Max(float a, float b)
	{
		return ((a > b) ? a : b);
	}

	void SetNoContact(CollisionData *data)
	{
		// Parameter 1 is the end of the motion, so an empty contact also serves as the limit for
		// later pair tests. Position and normal keep their old values and mean nothing until a
		// contact is recorded.
		data->parameter = 1.0F;
		data->geometryWord = kNoContactTriangle;
		data->hitNode = nullptr;
		data->hitCollider = nullptr;
		data->hitZone = nullptr;
	}

	// Where the sweep of a motion starts when it reaches back by the probe distance: the fraction f of the
	// motion behind the position.
	float ProbeFraction(float probeDistance, const Vector3D& motion)
	{
		// A probe distance of 0.5 and a motion of length 2 give 0.25. The motion must not be zero;
		// the caller returns before this for one that is.
		return (probeDistance * InverseMagnitude(motion));
	}
}

bool Kz::CollisionHost(void)
{
	return ((!TheMessageMgr) || (TheMessageMgr->Server()));
}

Collider::Collider(Type type, int32 shape, uint32 kind) : Controller(type)
{
	SetBaseControllerType(kControllerCollider);
	colliderShape = shape;
	collisionKind = kind;
	collisionExclusionMask = 0;
	collisionEnabled = false;
	colliderPosition.Set(0.0F, 0.0F, 0.0F);
	colliderMotion.Set(0.0F, 0.0F, 0.0F);
	probeDistance = 0.0F;
	colliderMinimum.Set(0.0F, 0.0F, 0.0F);
	colliderMaximum.Set(0.0F, 0.0F, 0.0F);
	collisionState = kCollisionStateNone;
	SetNoContact(&collisionData);
}

// The copy starts with a fresh list element and collisionEnabled false, so it takes part in
// collisions only after its own EnableCollisions. Planned motion and contact are not carried over.
Collider::Collider(const Collider& collider) : Controller(collider), ListElement<Collider>()
{
	colliderShape = collider.colliderShape;
	collisionKind = collider.collisionKind;
	collisionExclusionMask = collider.collisionExclusionMask;
	collisionEnabled = false;
	colliderPosition.Set(0.0F, 0.0F, 0.0F);
	colliderMotion.Set(0.0F, 0.0F, 0.0F);
	probeDistance = collider.probeDistance;
	colliderMinimum.Set(0.0F, 0.0F, 0.0F);
	colliderMaximum.Set(0.0F, 0.0F, 0.0F);
	collisionState = kCollisionStateNone;
	SetNoContact(&collisionData);
}

Collider::~Collider()
{
}

void Collider::Detach(void)
{
	// Both list bases have a Detach, so each is named. collisionEnabled stays set, which lets Wake
	// put the collider back.
	ListElement<Controller>::Detach();
	ListElement<Collider>::Detach();
}

void Collider::Wake(void)
{
	// The base goes first because EnableCollisions joins the list only if the asleep flag is
	// clear.
	Controller::Wake();

	// Sleeping took the collider out of the collider pass too.
	if (collisionEnabled)
	{
		EnableCollisions();
	}
}

void Collider::EnableCollisions(void)
{
	Node *node = GetTargetNode();
	World *world = (node) ? node->GetWorld() : nullptr;
	if (!world)
	{
		// Without a world nothing is remembered either: collisionEnabled stays as it was, so the
		// call has to be repeated once the node is in a world.
		return;
	}

	// Set before the sleep test, so that a collider enabled while asleep joins the list when it
	// wakes.
	collisionEnabled = true;
	if (!(GetControllerFlags() & kControllerAsleep))
	{
		world->AddCollider(this);
	}
}

// Overwrites both contacts without comparing them, so the caller must already have limited the
// parameter by both. The geometry fields are cleared because an earlier geometry contact may be
// replaced here.
void Collider::RecordColliderContact(Collider *other, const ContactData& contact, const Vector3D& normal)
{
	Collider *collider[2] = {this, other};
	for (int32 k = 0; k < 2; k++)
	{
		CollisionData *data = &collider[k]->collisionData;
		collider[k]->collisionState = kCollisionStateCollider;
		data->parameter = contact.parameter;
		data->position = contact.position;
		data->normal = (k == 0) ? normal : -normal;
		data->geometryWord = kNoContactTriangle;
		data->hitNode = nullptr;
		data->hitCollider = collider[k ^ 1];
		data->hitZone = nullptr;
	}
}

void Collider::DetectGeometryContact(const World *world, float radius, const Vector3D *axis)
{
	collisionState = kCollisionStateNone;
	SetNoContact(&collisionData);
	const Vector3D& motion = colliderMotion;
	// The contact is already reset, so a still or inhibited collider goes on with parameter 1 and
	// can still be met by others.
	if ((collisionExclusionMask & kColliderGeometryInhibit) || (SquaredMagnitude(motion) == 0.0F))
	{
		return;
	}

	float f = ProbeFraction(probeDistance, motion);
	Point3D start = colliderPosition - motion * f;
	// The capsule sweep takes a motion and the sphere sweep an end point. Both end at position +
	// motion, since the extra f in the length makes up for the step back.
	bool hit = (axis) ? world->DetectCapsuleCollision(start, *axis, radius, motion * (1.0F + f), collisionKind, &collisionData) : world->DetectCollision(start, colliderPosition + motion, radius, collisionKind, &collisionData);
	if (!hit)
	{
		// The query was handed collisionData to write to, so a miss sets it back to a known state.
		SetNoContact(&collisionData);
		return;
	}

	// The parameter is a fraction of this frame's motion from the position.
	collisionState = kCollisionStateGeometry;
	// With f = 0.25, a sweep parameter of 0.6 becomes 0.6 * 1.25 - 0.25 = 0.5, 0.2 becomes 0, and
	// 0.1 becomes -0.125, behind the position.
	collisionData.parameter = collisionData.parameter * (1.0F + f) - f;
}

void Collider::Travel(void)
{
}

void Collider::Pack(Packer& data, uint32 packFlags) const
{
	Controller::Pack(data, packFlags);
	// The 4 is the size in bytes of the mask that follows and must change with it.
	data << ChunkHeader{kColliderChunkMask, 4} << collisionExclusionMask;
	data << TerminatorChunk;
}

void Collider::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);
	UnpackChunkList(this, &Collider::UnpackChunk, data, unpackFlags);
}

bool Collider::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kColliderChunkMask)
	{
		return (false);
	}

	ReadWhole(data, &collisionExclusionMask);
	return (true);
}

SphereCollider::SphereCollider(Type type, uint32 kind, float radius) : Collider(type, kColliderSphere, kind)
{
	colliderRadius = radius;
}

void SphereCollider::CalculateExtents(void)
{
	const Point3D& p = GetColliderPosition();
	Point3D q = p + GetColliderMotion();
	float r = colliderRadius;
	// For x = 0, a motion of 3 and radius 1 the box runs from -1 to 4. The probe distance is left
	// out; pair tests sweep from the position itself.
	SetExtents(Point3D(Min(p.x, q.x) - r, Min(p.y, q.y) - r, Min(p.z, q.z) - r), Point3D(Max(p.x, q.x) + r, Max(p.y, q.y) + r, Max(p.z, q.z) + r));
}

void SphereCollider::DetectGeometryCollision(const World *world)
{
	DetectGeometryContact(world, colliderRadius, nullptr);
}

void SphereCollider::DetectColliderCollision(Collider *other)
{
	float tmax = Min(GetCollisionData()->parameter, other->GetCollisionData()->parameter);
	ContactData contact;
	if (other->GetColliderShape() == kColliderSphere)
	{
		const SphereCollider *sphere = static_cast<const SphereCollider *>(other);
		Vector3D d = GetColliderMotion() - other->GetColliderMotion();
		if ((SquaredMagnitude(d) == 0.0F) || (!Collision::CollideSweptPointAndSphere(GetColliderPosition(), d, other->GetColliderPosition(), colliderRadius + sphere->colliderRadius, &contact, tmax)))
		{
			return;
		}

		contact.position = other->GetColliderPosition() + contact.normal * sphere->colliderRadius;
		RecordColliderContact(other, contact, contact.normal);
		return;
	}

	// The capsule's segment moving relative to this sphere; the normal it gives points from here to the other.
	const CapsuleCollider *capsule = static_cast<const CapsuleCollider *>(other);
	float r = colliderRadius + capsule->GetColliderRadius();
	if (Collision::CollideSweptSegmentAndSphere(other->GetColliderPosition(), capsule->GetColliderAxis(), other->GetColliderMotion() - GetColliderMotion(), GetColliderPosition(), r, &contact, tmax))
	{
		contact.position -= contact.normal * capsule->GetColliderRadius();
		RecordColliderContact(other, contact, -contact.normal);
	}
}

bool SphereCollider::DetectCollision(const Point3D& start, const Point3D& end, float radius, ContactData *contact) const
{
	ContactData c;
	const Point3D& center = GetColliderPosition();
	// Adding the radii reduces the moving sphere to a point. Written as a negated comparison, the
	// test also turns away a parameter that is not a number.
	if ((!Collision::CollideSweptPointAndSphere(start, end - start, center, colliderRadius + radius, &c)) || (!(c.parameter > 0.0F)))
	{
		return (false);
	}

	contact->parameter = c.parameter;
	contact->position = c.position;
	contact->normal = c.position - center;
	contact->geometryWord = kNoContactTriangle;
	return (true);
}

CapsuleCollider::CapsuleCollider(Type type, uint32 kind, float radius, const Vector3D& axis) : Collider(type, kColliderCapsule, kind)
{
	colliderRadius = radius;
	colliderAxis = axis;
}

void CapsuleCollider::CalculateExtents(void)
{
	Point3D m = GetColliderPosition() + colliderAxis * 0.5F;
	Point3D n = m + GetColliderMotion();
	Point3D minimum, maximum;
	for (int32 k = 0; k < 3; k++)
	{
		// An axis of (0, 0, 2) with radius 0.5 gives half sizes 0.5, 0.5 and 1.5 around the
		// middle. The absolute value allows an axis pointing either way.
		float half = colliderRadius + std::fabs(colliderAxis[k] * 0.5F);
		minimum[k] = Min(m[k], n[k]) - half;
		maximum[k] = Max(m[k], n[k]) + half;
	}

	SetExtents(minimum, maximum);
}

void CapsuleCollider::DetectGeometryCollision(const World *world)
{
	DetectGeometryContact(world, colliderRadius, &colliderAxis);
}

void CapsuleCollider::DetectColliderCollision(Collider *other)
{
	float tmax = Min(GetCollisionData()->parameter, other->GetCollisionData()->parameter);
	ContactData contact;
	if (other->GetColliderShape() == kColliderSphere)
	{
		// This capsule's segment moving relative to the sphere; the normal points from the sphere to here.
		const SphereCollider *sphere = static_cast<const SphereCollider *>(other);
		float r = colliderRadius + sphere->GetColliderRadius();
		if (Collision::CollideSweptSegmentAndSphere(GetColliderPosition(), colliderAxis, GetColliderMotion() - other->GetColliderMotion(), other->GetColliderPosition(), r, &contact, tmax))
		{
			contact.position -= contact.normal * colliderRadius;
			RecordColliderContact(other, contact, contact.normal);
		}

		return;
	}

	// The other capsule's segment moving relative to this one: against this side, then the two end spheres,
	// each only for a contact earlier than the best so far. The normals point from here to the other.
	const CapsuleCollider *capsule = static_cast<const CapsuleCollider *>(other);
	float r = colliderRadius + capsule->colliderRadius;
	const Point3D& p = other->GetColliderPosition();
	const Vector3D& a = capsule->colliderAxis;
	Vector3D v = other->GetColliderMotion() - GetColliderMotion();
	const Point3D& base = GetColliderPosition();
	bool hit = Collision::CollideSweptSegmentAndCylinder(p, a, v, base, colliderAxis, r, &contact, tmax);
	float best = (hit) ? contact.parameter : tmax;
	// The |= runs the test even after a hit, as || would not; an end sphere may be met before the
	// side. With the side at 0.6, the bottom sphere must beat 0.6, and if it is met at 0.4, the
	// top one must beat 0.4.
	hit |= Collision::CollideSweptSegmentAndSphere(p, a, v, base, r, &contact, best);
	best = (hit) ? contact.parameter : tmax;
	hit |= Collision::CollideSweptSegmentAndSphere(p, a, v, base + colliderAxis, r, &contact, best);
	if (hit)
	{
		contact.position -= contact.normal * capsule->colliderRadius;
		RecordColliderContact(other, contact, -contact.normal);
	}
}

bool CapsuleCollider::DetectCollision(const Point3D& start, const Point3D& end, float radius, ContactData *contact) const
{
	const Point3D& p = GetColliderPosition();
	float r = colliderRadius + radius;
	Vector3D d = end - start;
	Vector3D q = start - p;
	const Vector3D& a = colliderAxis;

	// The interior of the segment: the query centre comes within r of a point strictly inside it.
	float aa = Dot(a, a);
	float ad = Dot(a, d);
	float aq = Dot(a, q);
	// A t^2 + 2 B t + C = 0 is where the squared distance from the centre to the axis line equals
	// r * r, multiplied through by aa to avoid a division. A is zero for a motion along the axis
	// or none at all, which leaves only the end spheres.
	float A = aa * Dot(d, d) - ad * ad;
	float B = aa * Dot(q, d) - aq * ad;
	float C = aa * (Dot(q, q) - r * r) - aq * aq;
	if ((A > 0.0F) && (B * B - A * C > 0.0F))
	{
		// The smaller root is the entry. For a = (0, 0, 2), q = (-3, 0, 1), d = (4, 0, 0) and r =
		// 1: A = 64, B = -48, C = 32, so t = (48 - 16) / 64 = 0.5 and s = 2 / 4 = 0.5.
		float t = (-B - std::sqrt(B * B - A * C)) / A;
		float s = (aq + t * ad) / aa;
		// An s outside 0 to 1 meets the endless cylinder beyond the segment and is left to the
		// spheres. A hit inside can return at once: the capsule lies within that cylinder, so
		// neither sphere is entered earlier.
		if ((t > 0.0F) && (t < 1.0F) && (s > 0.0F) && (s < 1.0F))
		{
			contact->parameter = t;
			contact->position = start + d * t;
			contact->normal = contact->position - (p + a * s);
			contact->geometryWord = kNoContactTriangle;
			return (true);
		}
	}

	// Then the bottom sphere, then the top one: the first that is met, not the earlier of the two.
	const Point3D end0[2] = {p, p + a};
	for (const Point3D& center : end0)
	{
		ContactData c;
		if ((Collision::CollideSweptPointAndSphere(start, d, center, r, &c)) && (c.parameter > 0.0F))
		{
			contact->parameter = c.parameter;
			contact->position = c.position;
			contact->normal = c.position - center;
			contact->geometryWord = kNoContactTriangle;
			return (true);
		}
	}

	return (false);
}
