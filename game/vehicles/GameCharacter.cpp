#include "vehicles/GameCharacter.h"

#include "application/GameWorld.h"
#include "core/TimeMgr.h"
#include "devices/Compressor.h"
#include "vehicles/FigureMessages.h"
#include "world/Animator.h"
#include "world/Model.h"
#include "world/Source.h"
#include "world/World.h"

#include <cmath>

using namespace Kz;

namespace
{
	// The COEF values of every game figure.
	constexpr float kFigureAirDamping = 0.03F;
	constexpr float kFigureGroundDamping = 0.015F;

	// A figure's own force is this much weaker while it is off the ground.
	constexpr float kAirForceFactor = 0.02F;

	// A step up takes 100 ms; kerbs up to 0.3 high are climbed, 0.3 forward and 0.1 above the kerb. A rise
	// below a centimetre is the ground itself, met below a face too tall to climb.
	constexpr float kStepTime = 100.0F;
	constexpr float kMinStepRise = 0.01F;
	constexpr float kMaxStepRise = 0.3F;
	constexpr float kStepLength = 0.3F;
	constexpr float kStepClearance = 0.1F;

	// The way of a step is swept with a body this much slimmer, so that the kerb it stands against is not met.
	constexpr float kStepSweepInset = 0.02F;

	// The probe for the top of what a figure runs into: a small sphere dropped just beyond the contact.
	constexpr float kRiseProbeInset = 0.02F;
	constexpr float kRiseProbeRadius = 0.01F;

	// A new animation takes over in 250 ms.
	constexpr float kCrossFadeRate = 0.004F;

	constexpr uint32 kVoiceSoundGroup = 'voic';

	CharacterHost neutralHost;
	CharacterHost *characterHost = &neutralHost;

	// Reads a NUL-terminated text and keeps at most max characters of it; false when the NUL is missing.
	bool ReadCutText(Decompressor& data, char *text, int32 max)
	{
		int32 length = 0;
		for (;;)
		{
			uint8 c = 0;
			data >> c;
			if (data.Failed())
			{
				text[0] = 0;
				return (false);
			}

			if (c == 0)
			{
				break;
			}

			if (length < max)
			{
				text[length++] = (char) c;
			}
		}

		text[length] = 0;
		return (true);
	}

	bool Finite(const Vector3D& v)
	{
		return ((std::isfinite(v.x)) && (std::isfinite(v.y)) && (std::isfinite(v.z)));
	}
}

TalkMessage::TalkMessage(uint32 type, int32 index) : ControllerMessage(type, index), textColor(1.0F, 1.0F, 1.0F, 1.0F), talkState(0)
{
}

TalkMessage::TalkMessage(uint32 type, int32 index, const char *voice, const char *text, const ColorRGBA& color, int32 state) : ControllerMessage(type, index), voiceName(voice), talkText(text), textColor(color), talkState(state)
{
}

void TalkMessage::Compress(Compressor& data) const
{
	ControllerMessage::Compress(data);
	data.WriteText(voiceName, kMaxVoiceNameLength);
	data.WriteText(talkText, kMaxTalkTextLength);
	data << textColor.red << textColor.green << textColor.blue << textColor.alpha;
	data << talkState;
}

bool TalkMessage::Decompress(Decompressor& data)
{
	if (!ControllerMessage::Decompress(data))
	{
		return (false);
	}

	char voice[kMaxVoiceNameLength + 1];
	char text[kMaxTalkTextLength + 1];
	if ((!ReadCutText(data, voice, kMaxVoiceNameLength)) || (!ReadCutText(data, text, kMaxTalkTextLength)))
	{
		return (false);
	}

	float color[4];
	int32 state = 0;
	data >> color[0] >> color[1] >> color[2] >> color[3] >> state;
	if (data.Failed())
	{
		return (false);
	}

	for (float c : color)
	{
		if (!std::isfinite(c))
		{
			return (false);
		}
	}

	voiceName = voice;
	talkText = text;
	textColor = ColorRGBA(color[0], color[1], color[2], color[3]);
	talkState = state;
	return (true);
}

SeatMessage::SeatMessage(uint32 type, int32 index) : ControllerMessage(type, index), seatDirection(0.0F, 0.0F, 0.0F)
{
}

SeatMessage::SeatMessage(uint32 type, int32 index, const char *name, const Vector3D& direction) : ControllerMessage(type, index), seatName(name), seatDirection(direction)
{
}

void SeatMessage::Compress(Compressor& data) const
{
	ControllerMessage::Compress(data);
	data.WriteText(seatName, kMaxSeatNameLength);
	data << seatDirection.x << seatDirection.y << seatDirection.z;
}

bool SeatMessage::Decompress(Decompressor& data)
{
	if (!ControllerMessage::Decompress(data))
	{
		return (false);
	}

	char name[kMaxSeatNameLength + 1];
	if (!ReadCutText(data, name, kMaxSeatNameLength))
	{
		return (false);
	}

	Vector3D direction;
	data >> direction.x >> direction.y >> direction.z;
	if ((data.Failed()) || (!Finite(direction)))
	{
		return (false);
	}

	seatName = name;
	seatDirection = direction;
	return (true);
}

PassengerPhaseMessage::PassengerPhaseMessage(uint32 type, int32 index) : ControllerMessage(type, index), passengerPhase(0)
{
}

PassengerPhaseMessage::PassengerPhaseMessage(uint32 type, int32 index, int32 phase) : ControllerMessage(type, index), passengerPhase(phase)
{
}

void PassengerPhaseMessage::Compress(Compressor& data) const
{
	ControllerMessage::Compress(data);
	data << passengerPhase << (int32) 0;
}

bool PassengerPhaseMessage::Decompress(Decompressor& data)
{
	if (!ControllerMessage::Decompress(data))
	{
		return (false);
	}

	int32 phase = 0;
	int32 unused = 0;
	data >> phase >> unused;
	if (data.Failed())
	{
		return (false);
	}

	passengerPhase = phase;
	return (true);
}

int32 CharacterHost::GetCameraMode(const Player *) const
{
	return (kCameraModeWalking);
}

CharacterVehicle *CharacterHost::GetVehicle(const Player *) const
{
	return (nullptr);
}

const Node *CharacterHost::GetFigureNode(const Player *) const
{
	return (nullptr);
}

void CharacterHost::SendOrientation(float, float)
{
}

void CharacterHost::ShowSubtitle(const char *, const ColorRGBA&)
{
}

const char *CharacterHost::GetSubtitle(void) const
{
	return ("");
}

bool CharacterHost::SubtitleKept(void) const
{
	return (false);
}

void CharacterHost::RestoreSubtitle(void)
{
	ShowSubtitle("", ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F));
}

bool CharacterHost::ChapterRunning(void) const
{
	return (false);
}

bool CharacterHost::DialogueActive(void) const
{
	return (false);
}

void CharacterHost::ClearSpeakerMark(const Controller *)
{
}

void CharacterHost::BeginPayment(bool)
{
}

void CharacterHost::EndPayment(void)
{
}

bool CharacterHost::PaymentShown(void) const
{
	return (false);
}

void CharacterHost::ChangePassengerCounts(int32, int32, int32)
{
}

void CharacterHost::PassengerAlighted(void)
{
}

CharacterHost *Kz::GetCharacterHost(void)
{
	return (characterHost);
}

void Kz::SetCharacterHost(CharacterHost *host)
{
	characterHost = (host) ? host : &neutralHost;
}

void CharacterAnimation::Build(Model *model)
{
	animationModel = model;
	frameAnimator[0] = nullptr;
	frameAnimator[1] = nullptr;
	nextIndex = 0;
	otherIndex = 1;
	if (!model)
	{
		return;
	}

	MergeAnimator *merge = new MergeAnimator(model);
	BlendAnimator *blend = new BlendAnimator(model);
	merge->AppendSubnode(blend);
	for (FrameAnimator *&animator : frameAnimator)
	{
		animator = new FrameAnimator(model);
		blend->AppendSubnode(animator);
	}

	model->SetRootAnimator(merge);
}

void CharacterAnimation::PlayBoth(const char *name, uint32 mode)
{
	if (!animationModel)
	{
		return;
	}

	for (int32 a = 0; a < 2; a++)
	{
		frameAnimator[a]->SetAnimation(name);
		frameAnimator[a]->GetFrameInterpolator()->Set(0.0F, 1.0F, mode);
		animationName[a] = name;
	}

	// The other animator shows; the next one waits at no weight for the next animation.
	frameAnimator[otherIndex]->GetWeightInterpolator()->Set(1.0F, kCrossFadeRate, kInterpolatorStop);
	frameAnimator[nextIndex]->GetWeightInterpolator()->Set(0.0F, kCrossFadeRate, kInterpolatorStop);
}

void CharacterAnimation::Play(const char *name, uint32 mode, float value, bool fade)
{
	if (!animationModel)
	{
		return;
	}

	FrameAnimator *next = frameAnimator[nextIndex];
	FrameAnimator *other = frameAnimator[otherIndex];
	next->SetAnimation(name);
	next->GetFrameInterpolator()->Set(value, 1.0F, mode);
	animationName[nextIndex] = name;

	Interpolator *rising = next->GetWeightInterpolator();
	Interpolator *falling = other->GetWeightInterpolator();
	rising->SetRange(0.0F, 1.0F);
	falling->SetRange(0.0F, 1.0F);
	if (fade)
	{
		rising->Set(rising->GetValue(), kCrossFadeRate, kInterpolatorForward);
		falling->Set(1.0F - rising->GetValue(), kCrossFadeRate, kInterpolatorBackward);
	}
	else
	{
		rising->Set(1.0F, kCrossFadeRate, kInterpolatorStop);
		falling->Set(0.0F, kCrossFadeRate, kInterpolatorStop);
	}
}

void CharacterAnimation::SetCompletion(int32 index, CompletionProc *proc, void *cookie)
{
	if (frameAnimator[index])
	{
		frameAnimator[index]->GetFrameInterpolator()->SetCompletionProc(proc, cookie);
	}
}

void CharacterAnimation::Animate(void) const
{
	if (animationModel)
	{
		animationModel->Animate();
	}
}

GameCharacterController::GameCharacterController(Type type, Type kind, float radius, float height) : CharacterController(type, radius, height), characterKind(kind), stepVector(0.0F, 0.0F, 0.0F), stepProgress(1.0F), stepStart(0.0F, 0.0F, 0.0F)
{
	SetDamping(kFigureAirDamping, kFigureGroundDamping);
}

GameCharacterController::GameCharacterController(Type type, Type kind, float radius, float height, const Point3D& position) : CharacterController(type, radius, height, kCharacterGravity | kCharacterAirForce, position), characterKind(kind), stepVector(0.0F, 0.0F, 0.0F), stepProgress(1.0F), stepStart(position)
{
	SetDamping(kFigureAirDamping, kFigureGroundDamping);
}

void GameCharacterController::AdvanceStep(void)
{
	float dt = (TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F;
	stepProgress = std::fmin(stepProgress + dt / kStepTime, 1.0F);
	SetCharacterState(stepStart + stepVector * stepProgress, GetVelocity(GetElapsedTime()));
}

float GameCharacterController::MeasureRise(const CollisionData *data) const
{
	// The contact point against a face taller than the capsule's foot lies at the foot's centre, whatever the
	// height of the face, so the rise is the height of the top found just beyond the contact.
	const Node *node = GetTargetNode();
	const World *world = (node) ? node->GetWorld() : nullptr;
	Vector3D inward(-data->normal.x, -data->normal.y, 0.0F);
	float m = Magnitude(inward);
	if ((!world) || (!(m > 0.0F)))
	{
		return (0.0F);
	}

	Point3D q = data->position + inward * (kRiseProbeInset / m);
	float floor = GetCurrentPosition().z;
	CollisionData top;
	if (!world->DetectCollision(Point3D(q.x, q.y, floor + kMaxStepRise + kRiseProbeRadius), Point3D(q.x, q.y, floor - kRiseProbeRadius), kRiseProbeRadius, kCollisionCharacter, &top, node))
	{
		return (0.0F);
	}

	return (top.position.z - floor);
}

void GameCharacterController::BeginStep(const CollisionData *data)
{
	const Node *node = GetTargetNode();
	if ((!node) || (GetWalkableContact()) || (StepInProgress()))
	{
		return;
	}

	TryStep(data);
}

void GameCharacterController::RetryStep(void)
{
	// A step refused where the body first met the kerb is tried again wherever it slides along it: held by the
	// kerb's plane, the body no longer strikes it, so the plane stands in for the contact.
	if ((StepInProgress()) || (!GetTargetNode()))
	{
		return;
	}

	const Vector3D& force = GetAppliedForce();
	for (int32 a = 0; a < 2; a++)
	{
		if (!(GetCharacterFlags() & (kCharacterPlane1 << a)))
		{
			continue;
		}

		const Vector3D& normal = GetPlaneNormal(a);
		Vector3D across(normal.x, normal.y, 0.0F);
		float m = Magnitude(across);
		if ((m > 0.0F) && (force.x * across.x + force.y * across.y < 0.0F))
		{
			across /= m;
			CollisionData data;
			data.normal = across;
			data.position = GetCurrentPosition() + Vector3D(0.0F, 0.0F, GetColliderRadius()) - across * GetColliderRadius();
			TryStep(&data);
			return;
		}
	}
}

void GameCharacterController::TryStep(const CollisionData *data)
{
	const Node *node = GetTargetNode();

	float rise = MeasureRise(data);
	if ((!(rise > kMinStepRise)) || (!(rise < kMaxStepRise)))
	{
		return;
	}

	Vector3D x = node->GetWorldTransform()[0];
	x.z = 0.0F;
	float m = Magnitude(x);
	if (m > 0.0F)
	{
		x *= kStepLength / m;
		Vector3D step(x.x, x.y, rise + kStepClearance);
		if (StepIsClear(step))
		{
			stepVector = step;
			stepProgress = 0.0F;
			stepStart = GetCurrentPosition();
		}
	}
}

bool GameCharacterController::StepIsClear(const Vector3D& step) const
{
	// The step places the body without a sweep: up, then forward, the way must be free. Taken at an angle beside
	// something tall (a bus's dashboard beside its door), the step would set the body into it, where it sticks;
	// refused, the body slides along the kerb until the step is free.
	const Node *node = GetTargetNode();
	const World *world = (node) ? node->GetWorld() : nullptr;
	if (!world)
	{
		return (false);
	}

	// Swept as the body's own kind, as its moves are, and past the body's own model and what it carries (a
	// wheelchair's seat and back, and its rider), which rise with it.
	float radius = GetColliderRadius() - kStepSweepInset;
	Point3D bottom = GetCurrentPosition() + Vector3D(0.0F, 0.0F, GetColliderRadius());
	const Vector3D& axis = GetColliderAxis();
	Vector3D up(0.0F, 0.0F, step.z);
	uint32 kind = GetCollisionKind();
	CollisionData data;
	if (world->DetectCapsuleCollision(bottom, axis, radius, up, kind, &data, node))
	{
		return (false);
	}

	return (!world->DetectCapsuleCollision(bottom + up, axis, radius, Vector3D(step.x, step.y, 0.0F), kind, &data, node));
}

void GameCharacterController::SetCharacterState(const Point3D& point, const Vector3D& velocity)
{
	StartTrajectory(point, velocity);
}

void GameCharacterController::SetCharacterPosition(const Point3D& point)
{
	StartTrajectory(point, Vector3D(0.0F, 0.0F, 0.0F));
}

Model *GameCharacterController::GetTargetModel(void) const
{
	Node *node = GetTargetNode();
	return (((node) && (node->GetNodeType() == kNodeModel)) ? static_cast<Model *>(node) : nullptr);
}

void GameCharacterController::PlaceNode(void)
{
	Node *node = GetTargetNode();
	if (!node)
	{
		return;
	}

	Point3D p = GetCurrentPosition() + GetCorrectionOffset() * GetCorrectionWeight();
	const Node *super = node->GetSuperNode();
	node->SetNodePosition((super) ? super->GetInverseWorldTransform() * p : p);
	node->Invalidate();
}

void GameCharacterController::ApplyForce(Vector3D force)
{
	if (!(GetCharacterFlags() & kCharacterGround))
	{
		force.Set(force.x * kAirForceFactor, force.y * kAirForceFactor, 0.0F);
	}

	if (force != GetAppliedForce())
	{
		SetCharacterState(GetCurrentPosition(), GetVelocity(GetElapsedTime()));
		SetAppliedForce(force);
	}
}

void GameCharacterController::SendToAll(const ControllerMessage& message)
{
	if (TheMessageMgr)
	{
		TheMessageMgr->SendMessageClients(message);
	}

	ReceiveMessage(&message);
}

Point3D GameCharacterController::GetModelPosition(void) const
{
	const Node *node = GetTargetNode();
	return ((node) ? node->GetWorldPosition() : GetCurrentPosition());
}

CharacterVehicle *GameCharacterController::GetLocalVehicle(void)
{
	return ((TheMessageMgr) ? GetCharacterHost()->GetVehicle(TheMessageMgr->GetLocalPlayer()) : nullptr);
}

int32 GameCharacterController::ReceiveCarriage(int32 carriage, const ControllerMessage *message, float *heading)
{
	CharacterVehicle *vehicle = GetLocalVehicle();
	bool lift = ((carriage == kCarriageLiftOn) || (carriage == kCarriageLiftOff));
	if ((!vehicle) || ((lift) && (!vehicle->HasLift())))
	{
		return (0);
	}

	if ((carriage == kCarriageSeatOff) || (carriage == kCarriageLiftOff))
	{
		vehicle->DetachFromLift(this);
		return (-1);
	}

	Vector3D direction;
	if (lift)
	{
		vehicle->AttachToLift(this);
		direction = static_cast<const PositionMessage *>(message)->GetPosition();
	}
	else
	{
		const SeatMessage *seat = static_cast<const SeatMessage *>(message);
		vehicle->AttachCharacter(vehicle->FindSeatNode(seat->GetSeatName()), this);
		direction = seat->GetSeatDirection();
	}

	if ((direction.x != 0.0F) || (direction.y != 0.0F) || (direction.z != 0.0F))
	{
		*heading = std::atan2(direction.y, direction.x);
		TurnNode(*heading);
	}

	Node *node = GetTargetNode();
	if (node)
	{
		node->Update();
	}

	return (1);
}

void GameCharacterController::AlignNodeWithParent(void)
{
	Node *node = GetTargetNode();
	if (node)
	{
		Transform4D transform = node->GetNodeTransform();
		transform.SetMatrix3D(Matrix3D().SetIdentity());
		node->SetNodeTransform(transform);
		node->Invalidate();
	}
}

bool GameCharacterController::AdvanceTurn(float *heading, float rate, float target)
{
	float dt = (TheTimeMgr) ? TheTimeMgr->GetFloatGameDeltaTime() : 0.0F;
	*heading += rate * 2.0F * dt * 0.001F;
	bool reached = (rate >= 0.0F) ? (*heading >= target) : (*heading <= target);
	if (reached)
	{
		*heading = target;
	}

	return (reached);
}

void GameCharacterController::TravelAsPerson(void)
{
	if (StepInProgress())
	{
		AdvanceStep();
	}

	PlaceNode();

	// An immobile figure learns nothing of its contacts (the base leaves their data unset): turned into
	// messages they would make the ground it stands on a wall.
	CollisionState state = (GetCharacterFlags() & kCharacterImmobile) ? kCollisionStateNone : GetCollisionState();
	const CollisionData *data = GetCollisionData();
	bool host = ((!TheMessageMgr) || (TheMessageMgr->Server()));
	if (state == kCollisionStateCollider)
	{
		// Held at the contact with a person or a wheelchair: no new course, no plane to slide along.
		const Collider *other = data->hitCollider;
		if ((host) && ((!other) || (!(other->GetCollisionKind() & kCollisionPerson))))
		{
			HandleCollision(data);
		}
	}
	else if (state == kCollisionStateGeometry)
	{
		BeginStep(data);
		if (host)
		{
			HandleCollision(data);
		}
	}
	else if ((state == kCollisionStateNone) && (!(GetCharacterFlags() & kCharacterImmobile)))
	{
		RetryStep();
	}
}

void GameCharacterController::TurnNode(float angle, float scale)
{
	Node *node = GetTargetNode();
	if (!node)
	{
		return;
	}

	Matrix3D turn;
	turn.SetRotationAboutZ(angle);
	const Node *super = node->GetSuperNode();
	Matrix3D local = (super) ? super->GetInverseWorldTransform().GetMatrix3D() * (turn * scale) : turn * scale;
	Transform4D transform = node->GetNodeTransform();
	transform.SetMatrix3D(local);
	node->SetNodeTransform(transform);
	node->Invalidate();
}

float CharacterMath::WrapAngle(float angle)
{
	if (angle > K::pi)
	{
		angle -= K::two_pi;
	}
	else if (angle < -K::pi)
	{
		angle += K::two_pi;
	}

	return (angle);
}

OmniSource *CharacterMath::PlayVoice(Node *node, const char *name, float range)
{
	OmniSource *source = new OmniSource(name, range, true);
	if (!source)
	{
		return (nullptr);
	}

	SourceObject *object = source->GetObject();
	if (object)
	{
		object->SetSourceFlags(object->GetSourceFlags() & ~(kSourceDoppler | kSourceDistance));
		object->SetSoundGroup(kVoiceSoundGroup);
	}

	source->SetNodeFlags(source->GetNodeFlags() | Node::kNodeNonpersistent);
	node->AppendSubnode(source);
	source->Preprocess();
	source->Play();
	return (source);
}

namespace
{
	// Whether the segment from a to b (in the box's plane) passes through the open rectangle lo..hi.
	bool SegmentCrossesRectangle(const Vector2D& a, const Vector2D& b, const Vector2D& lo, const Vector2D& hi)
	{
		float enter = 0.0F;
		float leave = 1.0F;
		const float start[2] = {a.x, a.y};
		const float delta[2] = {b.x - a.x, b.y - a.y};
		const float low[2] = {lo.x, lo.y};
		const float high[2] = {hi.x, hi.y};
		for (int32 k = 0; k < 2; k++)
		{
			if (std::fabs(delta[k]) < 1.0e-6F)
			{
				if ((start[k] <= low[k]) || (start[k] >= high[k]))
				{
					return (false);
				}

				continue;
			}

			float t0 = (low[k] - start[k]) / delta[k];
			float t1 = (high[k] - start[k]) / delta[k];
			enter = std::fmax(enter, std::fmin(t0, t1));
			leave = std::fmin(leave, std::fmax(t0, t1));
		}

		return (enter < leave);
	}
}

int32 CharacterMath::WayRoundBox(const Transform4D& box, const Vector3D& size, float margin, const Point3D& from, const Point3D& to, const Point3D& centre, float reach, Point3D *corner)
{
	// In the box's space, seen from above: the ends, the four corners pushed out, and the rectangle a way must
	// not pass through (a little inside the corners, so that a way along a side from corner to corner is clear).
	constexpr float kInside = 0.02F;
	Transform4D inverse = Inverse(box);
	Point3D f = inverse * from;
	Point3D t = inverse * to;
	Vector2D lo(-margin + kInside, -margin + kInside);
	Vector2D hi(size.x + margin - kInside, size.y + margin - kInside);
	auto inside = [&lo, &hi](const Point3D& p) { return ((p.x > lo.x) && (p.x < hi.x) && (p.y > lo.y) && (p.y < hi.y)); };
	if ((inside(f)) || (inside(t)) || (!SegmentCrossesRectangle(Vector2D(f.x, f.y), Vector2D(t.x, t.y), lo, hi)))
	{
		return (0);
	}

	// The shortest way from the point (0) to the target (5) over the corners (1 to 4) that lie within reach.
	Vector2D point[6] = {Vector2D(f.x, f.y), Vector2D(-margin, -margin), Vector2D(size.x + margin, -margin), Vector2D(size.x + margin, size.y + margin), Vector2D(-margin, size.y + margin), Vector2D(t.x, t.y)};
	bool usable[6] = {true, true, true, true, true, true};
	for (int32 a = 1; a <= 4; a++)
	{
		Point3D world = box * Point3D(point[a].x, point[a].y, f.z);
		float dx = world.x - centre.x;
		float dy = world.y - centre.y;
		usable[a] = (dx * dx + dy * dy <= reach * reach);
	}

	float distance[6];
	int32 previous[6];
	bool done[6] = {};
	for (int32 a = 0; a < 6; a++)
	{
		distance[a] = (a == 0) ? 0.0F : -1.0F;
		previous[a] = -1;
	}

	for (;;)
	{
		int32 nearest = -1;
		for (int32 a = 0; a < 6; a++)
		{
			if ((!done[a]) && (usable[a]) && (distance[a] >= 0.0F) && ((nearest < 0) || (distance[a] < distance[nearest])))
			{
				nearest = a;
			}
		}

		if ((nearest < 0) || (nearest == 5))
		{
			break;
		}

		done[nearest] = true;
		for (int32 a = 1; a < 6; a++)
		{
			if ((done[a]) || (!usable[a]) || (SegmentCrossesRectangle(point[nearest], point[a], lo, hi)))
			{
				continue;
			}

			float length = distance[nearest] + Magnitude(point[a] - point[nearest]);
			if ((distance[a] < 0.0F) || (length < distance[a]))
			{
				distance[a] = length;
				previous[a] = nearest;
			}
		}
	}

	if (distance[5] < 0.0F)
	{
		return (-1);
	}

	int32 way[4];
	int32 count = 0;
	for (int32 a = previous[5]; (a > 0) && (count < 4); a = previous[a])
	{
		way[count++] = a;
	}

	for (int32 a = 0; a < count; a++)
	{
		const Vector2D& p = point[way[count - 1 - a]];
		corner[a] = box * Point3D(p.x, p.y, f.z);
	}

	return (count);
}

bool CharacterMath::VoiceEnded(const OmniSource *source)
{
	return ((source->GetSourceState() & kSourceStatePlaying) == 0);
}
