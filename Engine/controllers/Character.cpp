#include "controllers/Character.h"
#include "core/TimeMgr.h"
#include "devices/Compressor.h"
#include "geometry/GeometryObject.h"
#include "world/Node.h"
#include "world/World.h"

#include <cmath>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kCharacterChunkFlags		= 'PARM',
		kCharacterChunkForces		= 'FORC',
		kCharacterChunkDamping		= 'COEF',
		kCharacterChunkGround		= 'GRND',
		kCharacterChunkNormals		= 'NORM',
		kCharacterChunkOffset		= 'COFS',
		kCharacterChunkState		= 'STAT'
	};

	constexpr uint32 kCharacterContactFlags = kCharacterGround | kCharacterPlane1 | kCharacterPlane2;

	// How far the frame's push-out keeps the capsule off what it touches.
	constexpr float kPushOutDistance = 0.002F;

	// How far below the capsule the ground probe reaches, and beyond a plane the plane probe.
	constexpr float kGroundProbeDistance = 0.008F;
	constexpr float kPlaneProbeDistance = 0.02F;

	float GameFrameTime(void)
	{
		return ((TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F);
	}

	// The unit vector along v, or false when v has no direction.
	bool UnitVector(const Vector3D& v, Vector3D *unit)
	{
		float m2 = SquaredMagnitude(v);
		if (!(m2 > 1.0e-12F))
		{
			return (false);
		}

		*unit = v * InverseSqrt(m2);
		return (true);
	}

	Vector3D ScaledTo(const Vector3D& v, float length)
	{
		return (v * (length * InverseMagnitude(v)));
	}

	// v without its part along the unit vector of u (nothing is taken when u has no direction).
	Vector3D RemoveAlong(const Vector3D& v, const Vector3D& u)
	{
		Vector3D e;
		return ((UnitVector(u, &e)) ? v - e * Dot(e, v) : v);
	}

	void CompressVector(Compressor& data, const Vector3D& v)
	{
		data << v.x << v.y << v.z;
	}

	void DecompressVector(Decompressor& data, Vector3D *v)
	{
		data >> v->x >> v->y >> v->z;
	}

	void ReadVectors(Unpacker& data, int32 count, Vector3D *v)
	{
		Vector3D read[3];
		for (int32 a = 0; a < count; a++)
		{
			data >> read[a];
		}

		if (data.GetResult() == kEngineOkay)
		{
			for (int32 a = 0; a < count; a++)
			{
				v[a] = read[a];
			}
		}
	}
}

CharacterStateMessage::CharacterStateMessage(uint32 type, int32 index) : ControllerMessage(type, index), position(0.0F, 0.0F, 0.0F), velocity(0.0F, 0.0F, 0.0F)
{
}

CharacterStateMessage::CharacterStateMessage(uint32 type, int32 index, const Point3D& p, const Vector3D& v) : ControllerMessage(type, index), position(p), velocity(v)
{
}

void CharacterStateMessage::Compress(Compressor& data) const
{
	ControllerMessage::Compress(data);
	CompressVector(data, position);
	CompressVector(data, velocity);
}

bool CharacterStateMessage::Decompress(Decompressor& data)
{
	if (!ControllerMessage::Decompress(data))
	{
		return (false);
	}

	DecompressVector(data, &position);
	DecompressVector(data, &velocity);
	return (!data.Failed());
}

CharacterContactMessage::CharacterContactMessage(uint32 type, int32 index) : CharacterStateMessage(type, index), normal(0.0F, 0.0F, 1.0F)
{
}

CharacterContactMessage::CharacterContactMessage(uint32 type, int32 index, const Point3D& p, const Vector3D& v, const Vector3D& n) : CharacterStateMessage(type, index, p, v), normal(n)
{
}

void CharacterContactMessage::Compress(Compressor& data) const
{
	CharacterStateMessage::Compress(data);
	CompressVector(data, normal);
}

bool CharacterContactMessage::Decompress(Decompressor& data)
{
	if (!CharacterStateMessage::Decompress(data))
	{
		return (false);
	}

	DecompressVector(data, &normal);
	return (!data.Failed());
}

CharacterController::CharacterController(Type type, float radius, float height) : CapsuleCollider(type, kCollisionCharacter, radius, Vector3D(0.0F, 0.0F, height - 2.0F * radius))
{
	characterFlags = kCharacterGravity;
	referencePosition.Set(0.0F, 0.0F, 0.0F);
	currentPosition.Set(0.0F, 0.0F, 0.0F);
	referenceVelocity.Set(0.0F, 0.0F, 0.0F);
	elapsedTime = 0.0F;
	gravity.Set(0.0F, 0.0F, K::gravity);
	appliedForce.Set(0.0F, 0.0F, 0.0F);
	airDamping = K::one_over_64;
	groundDamping = K::one_over_64;
	standingLimit = 0.75F;
	walkableLimit = 0.5F;
	groundNormal.Set(0.0F, 0.0F, 1.0F);
	planeNormal[0].Set(0.0F, 0.0F, 0.0F);
	planeNormal[1].Set(0.0F, 0.0F, 0.0F);
	colliderOffset.Set(0.0F, 0.0F, radius);
	pushOffset.Set(0.0F, 0.0F, 0.0F);
	contactVelocity.Set(0.0F, 0.0F, 0.0F);
	walkableContact = false;
	correctionWeight = 0.0F;
	correctionOffset.Set(0.0F, 0.0F, 0.0F);
}

CharacterController::CharacterController(Type type, float radius, float height, uint32 flags, const Point3D& position) : CharacterController(type, radius, height)
{
	characterFlags = flags;
	referencePosition = position;
	currentPosition = position;
	groundDamping = 0.0F;
}

CharacterController::CharacterController(const CharacterController& character) : CapsuleCollider(character)
{
	characterFlags = character.characterFlags;
	referencePosition = character.referencePosition;
	currentPosition = character.currentPosition;
	referenceVelocity.Set(0.0F, 0.0F, 0.0F);
	elapsedTime = 0.0F;
	gravity.Set(0.0F, 0.0F, K::gravity);
	appliedForce.Set(0.0F, 0.0F, 0.0F);
	airDamping = character.airDamping;
	groundDamping = character.groundDamping;
	standingLimit = 0.75F;
	walkableLimit = 0.5F;
	groundNormal.Set(0.0F, 0.0F, 1.0F);
	planeNormal[0].Set(0.0F, 0.0F, 0.0F);
	planeNormal[1].Set(0.0F, 0.0F, 0.0F);
	colliderOffset.Set(0.0F, 0.0F, GetColliderRadius());
	pushOffset.Set(0.0F, 0.0F, 0.0F);
	contactVelocity.Set(0.0F, 0.0F, 0.0F);
	walkableContact = false;
	correctionWeight = 0.0F;
	correctionOffset.Set(0.0F, 0.0F, 0.0F);
}

float CharacterController::GetGroundSlope(void) const
{
	return (-Dot(gravity, groundNormal) * InverseMagnitude(gravity));
}

Vector3D CharacterController::ProjectMotion(const Vector3D& a) const
{
	uint32 flags = characterFlags;
	if (!(flags & kCharacterContactFlags))
	{
		return (a);
	}

	bool into1 = ((flags & kCharacterPlane1) && (Dot(a, planeNormal[0]) < 0.0F));
	bool into2 = ((flags & kCharacterPlane2) && (Dot(a, planeNormal[1]) < 0.0F));
	if (!(flags & kCharacterGround))
	{
		if ((into1) && (into2))
		{
			Vector3D c = Cross(planeNormal[1], planeNormal[0]);
			float cc = Dot(c, c);
			return ((cc > 0.001F) ? c * (Dot(c, a) / cc) : a - planeNormal[0] * Dot(planeNormal[0], a));
		}

		if ((into1) || (into2))
		{
			const Vector3D& p = planeNormal[(into1) ? 0 : 1];
			return (a - p * Dot(p, a));
		}

		return (a);
	}

	const Vector3D& g = groundNormal;
	Vector3D along = a - g * Dot(g, a);
	if ((into1) && (into2))
	{
		return (Vector3D(0.0F, 0.0F, 0.0F));
	}

	if ((into1) || (into2))
	{
		const Vector3D& p = planeNormal[(into1) ? 0 : 1];
		return (RemoveAlong(along, p - g * Dot(g, p)));
	}

	return (along);
}

bool CharacterController::GetAcceleration(Vector3D *acceleration) const
{
	uint32 flags = characterFlags;
	bool ground = ((flags & kCharacterGround) != 0);
	float slope = GetGroundSlope();
	bool supported = (((ground) && (slope > walkableLimit)) || (flags & kCharacterDamped));

	Vector3D a(0.0F, 0.0F, 0.0F);
	bool any = false;
	if ((flags & kCharacterGravity) && (!((ground) && (slope >= standingLimit))))
	{
		// Off the ground, or on ground too steep to stand on, gravity acts.
		a = gravity;
		any = true;
	}

	if (supported)
	{
		a += appliedForce;
		any = true;
	}

	if ((GetDamping() < 0.0F) && (flags & kCharacterAirForce))
	{
		a += ProjectMotion(appliedForce);
		any = true;
	}

	*acceleration = ProjectMotion(a);
	return (any);
}

float CharacterController::GetDamping(void) const
{
	uint32 flags = characterFlags;
	if (!(flags & (kCharacterGround | kCharacterDamped)))
	{
		return (-1.0F);
	}

	return (((flags & kCharacterGround) ? groundDamping : 0.0F) + ((flags & kCharacterDamped) ? airDamping : 0.0F));
}

Point3D CharacterController::GetTrajectoryPosition(float time) const
{
	Vector3D a;
	bool accelerated = GetAcceleration(&a);
	float k = GetDamping();

	// Without friction the damped form has no value: its limit as the rate goes to zero is the undamped one.
	if (k > 0.0F)
	{
		float f = (1.0F - std::exp(-k * time)) / k;
		Point3D p = referencePosition + referenceVelocity * f;
		return ((accelerated) ? p + a * ((time - f) / k) : p);
	}

	Point3D p = referencePosition + referenceVelocity * time;
	return ((accelerated) ? p + a * (time * time * 0.5F) : p);
}

Vector3D CharacterController::GetVelocity(float time) const
{
	Vector3D a;
	bool accelerated = GetAcceleration(&a);
	float k = GetDamping();
	if (k > 0.0F)
	{
		float e = std::exp(-k * time);
		Vector3D v = referenceVelocity * e;
		return ((accelerated) ? v + a * ((1.0F - e) / k) : v);
	}

	return ((accelerated) ? referenceVelocity + a * time : referenceVelocity);
}

Vector3D CharacterController::CalculatePushOut(void) const
{
	uint32 flags = characterFlags;
	const Vector3D& p1 = planeNormal[0];
	const Vector3D& p2 = planeNormal[1];
	Vector3D push(0.0F, 0.0F, 0.0F);
	if ((flags & kCharacterPlane1) && (flags & kCharacterPlane2))
	{
		float c = Dot(p1, p2);
		if (c >= 0.0F)
		{
			push = ScaledTo(p1 + p2, kPushOutDistance * (1.4142135F - 0.41421354F * c));
		}
		else
		{
			Vector3D w = (p1 - p2 * c) + (p2 - p1 * c);
			push = (Dot(w, w) > 0.001F) ? ScaledTo(w, 0.002828427F) : p1 * kPushOutDistance;
		}
	}
	else if (flags & (kCharacterPlane1 | kCharacterPlane2))
	{
		push = planeNormal[(flags & kCharacterPlane1) ? 0 : 1] * kPushOutDistance;
	}

	if (flags & kCharacterGround)
	{
		const Vector3D& g = groundNormal;
		push = push - g * Dot(g, push) + g * kPushOutDistance;
	}

	return (push);
}

void CharacterController::SetCorrectionState(const Point3D& position, const Vector3D& velocity)
{
	correctionOffset = currentPosition - position;
	correctionWeight = 1.0F;
	referencePosition = position;
	currentPosition = position;
	referenceVelocity = velocity;
	elapsedTime = 0.0F;
}

void CharacterController::StartTrajectory(const Point3D& position, const Vector3D& velocity)
{
	referencePosition = position;
	currentPosition = position;
	referenceVelocity = velocity;
	elapsedTime = 0.0F;
	correctionWeight = 0.0F;
}

void CharacterController::SendStateMessage(const ControllerMessage& message)
{
	if (TheMessageMgr)
	{
		TheMessageMgr->SendMessageClients(message);
	}

	ReceiveMessage(&message);
}

void CharacterController::Preprocess(void)
{
	CapsuleCollider::Preprocess();
	SetProbeDistance(GetColliderRadius() * 0.125F);
	correctionWeight = 0.0F;
	correctionOffset.Set(0.0F, 0.0F, 0.0F);
	if (CollisionHost())
	{
		EnableCollisions();
	}
}

void CharacterController::Move(void)
{
	Vector3D up(0.0F, 0.0F, GetColliderRadius());
	Vector3D push = CalculatePushOut();
	SetColliderPosition(currentPosition + colliderOffset);
	pushOffset = (push + up) - colliderOffset;
	elapsedTime += GameFrameTime();

	Point3D target = GetTrajectoryPosition(elapsedTime) + push + up;
	SetColliderMotion(target - GetColliderPosition());
	if (!CollisionHost())
	{
		Travel();
	}
}

void CharacterController::Travel(void)
{
	Node *node = GetTargetNode();
	bool contact = (GetCollisionState() != kCollisionStateNone);
	if (characterFlags & kCharacterImmobile)
	{
		if (contact)
		{
			if (node)
			{
				node->Invalidate();
			}

			currentPosition = GetColliderPosition() - colliderOffset;
			contactVelocity.Set(0.0F, 0.0F, 0.0F);
			walkableContact = false;
		}

		return;
	}

	if (node)
	{
		node->Invalidate();
	}

	float radius = GetColliderRadius();
	if (!contact)
	{
		SetProbeDistance(radius * 0.125F);
		colliderOffset += pushOffset;
		SetColliderPosition(GetColliderPosition() + GetColliderMotion());
		currentPosition = GetColliderPosition() - colliderOffset;
		if ((!CollisionHost()) && (TheTimeMgr))
		{
			float fade = TheTimeMgr->GetFloatSystemDeltaTime() * TheMessageMgr->GetInverseSnapshotInterval() * 0.5F;
			correctionWeight = std::fmax(correctionWeight - fade, 0.0F);
		}

		return;
	}

	SetProbeDistance(radius * 0.03125F);
	const CollisionData *data = GetCollisionData();
	float f = std::fmax(data->parameter, 0.0F);
	colliderOffset += pushOffset * f;
	SetColliderPosition(GetColliderPosition() + GetColliderMotion() * f);
	currentPosition = GetColliderPosition() - colliderOffset;
	contactVelocity = GetVelocity(elapsedTime - (1.0F - f) * GameFrameTime());
	walkableContact = ((characterFlags & kCharacterGravity) && (-Dot(gravity, data->normal) * InverseMagnitude(gravity) > walkableLimit));
}

void CharacterController::HandleCollision(const CollisionData *data)
{
	const Vector3D& n = data->normal;
	Vector3D vt = contactVelocity - n * Dot(n, contactVelocity);
	bool into1 = ((characterFlags & kCharacterPlane1) && (Dot(vt, planeNormal[0]) < 0.0F));
	bool into2 = ((characterFlags & kCharacterPlane2) && (Dot(vt, planeNormal[1]) < 0.0F));
	uint32 type;
	if (walkableContact)
	{
		characterFlags |= kCharacterWalkableContact;
		if ((into1) && (into2))
		{
			vt.Set(0.0F, 0.0F, 0.0F);
		}
		else if ((into1) || (into2))
		{
			const Vector3D& p = planeNormal[(into1) ? 0 : 1];
			vt = RemoveAlong(vt, p - n * Dot(n, p));
		}

		type = kCharacterMessageGroundContact;
	}
	else
	{
		const Vector3D& g = groundNormal;
		if ((characterFlags & kCharacterGround) && (Dot(vt, g) < 0.0F))
		{
			vt = RemoveAlong(vt, g - n * Dot(n, g));
		}

		into1 = ((characterFlags & kCharacterPlane1) && (Dot(vt, planeNormal[0]) < 0.0F));
		into2 = ((characterFlags & kCharacterPlane2) && (Dot(vt, planeNormal[1]) < 0.0F));
		if ((into1) || (into2))
		{
			// Against a plane it is already touching: along the crease of the two.
			Vector3D c = Cross(n, planeNormal[(into1) ? 0 : 1]);
			float cc = Dot(c, c);
			vt = (cc > 0.001F) ? c * (Dot(c, vt) / cc) : Vector3D(0.0F, 0.0F, 0.0F);
		}

		type = kCharacterMessagePlaneContact;
	}

	SendStateMessage(CharacterContactMessage(type, GetControllerIndex(), currentPosition, vt, n));
}

void CharacterController::Premove(void)
{
	Node *node = GetTargetNode();
	const World *world = (node) ? node->GetWorld() : nullptr;
	if ((!world) || (!CollisionHost()))
	{
		return;
	}

	float radius = GetColliderRadius();
	Point3D center = currentPosition + colliderOffset;
	CollisionData data;
	if (characterFlags & kCharacterGround)
	{
		if (!world->DetectCollision(center + Vector3D(0.0F, 0.0F, radius), center - Vector3D(0.0F, 0.0F, kGroundProbeDistance), radius, kCollisionCharacter, &data))
		{
			Vector3D v = GetVelocity(elapsedTime);
			if ((characterFlags & kCharacterWalkableContact) && (v.z >= 0.0F))
			{
				v.z = 0.0F;
			}

			SendStateMessage(CharacterStateMessage(kCharacterMessageGroundLost, GetControllerIndex(), currentPosition, v));
		}
	}

	for (int32 i = 0; i < 2; i++)
	{
		if (!(characterFlags & (kCharacterPlane1 << i)))
		{
			continue;
		}

		Vector3D d = planeNormal[i];
		if (characterFlags & kCharacterGround)
		{
			Vector3D flat;
			d = (UnitVector(d - groundNormal * Dot(groundNormal, d), &flat)) ? flat : d;
		}

		if (!world->DetectCapsuleCollision(center + d * radius, GetColliderAxis(), radius, d * -(radius + kPlaneProbeDistance), kCollisionCharacter, &data))
		{
			uint32 type = (i == 0) ? kCharacterMessagePlane1Lost : kCharacterMessagePlane2Lost;
			SendStateMessage(CharacterStateMessage(type, GetControllerIndex(), currentPosition, GetVelocity(elapsedTime)));
		}
	}
}

void CharacterController::SendUpdateMessage(void) const
{
}

ControllerMessage *CharacterController::ConstructMessage(uint32 type) const
{
	switch (type)
	{
		case kCharacterMessageGroundContact:
		case kCharacterMessagePlaneContact:

			return (new CharacterContactMessage(type, GetControllerIndex()));

		case kCharacterMessageGroundLost:
		case kCharacterMessagePlane1Lost:
		case kCharacterMessagePlane2Lost:

			return (new CharacterStateMessage(type, GetControllerIndex()));
	}

	return (CapsuleCollider::ConstructMessage(type));
}

void CharacterController::ReceiveMessage(const ControllerMessage *message)
{
	uint32 type = message->GetControllerMessageType();
	if (type > kCharacterMessagePlane2Lost)
	{
		CapsuleCollider::ReceiveMessage(message);
		return;
	}

	const CharacterStateMessage *state = static_cast<const CharacterStateMessage *>(message);
	StartTrajectory(state->GetPosition(), state->GetVelocity());

	switch (type)
	{
		case kCharacterMessageGroundContact:

			characterFlags |= kCharacterGround;
			groundNormal = static_cast<const CharacterContactMessage *>(message)->GetNormal();
			break;

		case kCharacterMessagePlaneContact:
		{
			const Vector3D& n = static_cast<const CharacterContactMessage *>(message)->GetNormal();
			const Vector3D& v = state->GetVelocity();
			float least = -0.001F * Magnitude(v);
			auto matches = [&](const Vector3D& p) { return ((Dot(p, n) > 0.001F) && (Dot(v, p) > least)); };
			if (characterFlags & kCharacterPlane1)
			{
				if (matches(planeNormal[0]))
				{
					planeNormal[0] = n;
				}
				else if (!(characterFlags & kCharacterPlane2))
				{
					characterFlags |= kCharacterPlane2;
					planeNormal[1] = n;
				}
				else if (matches(planeNormal[1]))
				{
					planeNormal[1] = n;
				}
			}
			else if ((characterFlags & kCharacterPlane2) && (matches(planeNormal[1])))
			{
				planeNormal[1] = n;
			}
			else
			{
				characterFlags |= kCharacterPlane1;
				planeNormal[0] = n;
			}

			break;
		}

		case kCharacterMessageGroundLost:

			characterFlags &= ~kCharacterGround;
			break;

		case kCharacterMessagePlane1Lost:

			characterFlags &= ~kCharacterPlane1;
			break;

		case kCharacterMessagePlane2Lost:

			characterFlags &= ~kCharacterPlane2;
			break;
	}

	Node *node = GetTargetNode();
	if (node)
	{
		const Node *super = node->GetSuperNode();
		node->SetNodePosition((super) ? super->GetInverseWorldTransform() * currentPosition : currentPosition);
		node->Invalidate();
	}
}

void CharacterController::Pack(Packer& data, uint32 packFlags) const
{
	CapsuleCollider::Pack(data, packFlags);
	data << ChunkHeader{kCharacterChunkFlags, 4} << characterFlags;
	data << ChunkHeader{kCharacterChunkForces, 24} << gravity << appliedForce;
	data << ChunkHeader{kCharacterChunkDamping, 8} << airDamping << groundDamping;
	data << ChunkHeader{kCharacterChunkGround, 8} << standingLimit << walkableLimit;
	data << ChunkHeader{kCharacterChunkNormals, 36} << groundNormal << planeNormal[0] << planeNormal[1];
	data << ChunkHeader{kCharacterChunkOffset, 12} << colliderOffset;
	data << ChunkHeader{kCharacterChunkState, 40} << referencePosition << currentPosition << referenceVelocity << elapsedTime;
	data << TerminatorChunk;
}

void CharacterController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	CapsuleCollider::Unpack(data, unpackFlags);
	UnpackChunkList(this, &CharacterController::UnpackChunk, data, unpackFlags);
}

bool CharacterController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kCharacterChunkFlags:

			ReadWhole(data, &characterFlags);
			return (true);

		case kCharacterChunkForces:
		{
			Vector3D v[2] = {gravity, appliedForce};
			ReadVectors(data, 2, v);
			gravity = v[0];
			appliedForce = v[1];
			return (true);
		}

		case kCharacterChunkDamping:

			ReadWhole(data, &airDamping);
			ReadWhole(data, &groundDamping);
			return (true);

		case kCharacterChunkGround:

			ReadWhole(data, &standingLimit);
			ReadWhole(data, &walkableLimit);
			return (true);

		case kCharacterChunkNormals:
		{
			Vector3D v[3] = {groundNormal, planeNormal[0], planeNormal[1]};
			ReadVectors(data, 3, v);
			groundNormal = v[0];
			planeNormal[0] = v[1];
			planeNormal[1] = v[2];
			return (true);
		}

		case kCharacterChunkOffset:

			ReadVectors(data, 1, &colliderOffset);
			return (true);

		case kCharacterChunkState:
		{
			Vector3D v[3] = {referencePosition, currentPosition, referenceVelocity};
			ReadVectors(data, 3, v);
			ReadWhole(data, &elapsedTime);
			referencePosition = v[0];
			currentPosition = v[1];
			referenceVelocity = v[2];
			return (true);
		}
	}

	return (false);
}
