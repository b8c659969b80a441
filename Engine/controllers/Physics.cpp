/*
 * Advances rigid bodies in fixed time steps and solves their contacts and joints with repeated
 * impulses. PhysicsController::Move turns game time into steps, and RunStep adds gravity, gathers
 * contacts from the shapes' sample points, iterates on the velocities and only then moves the
 * bodies and writes their nodes. A BodyController joins the physics controller of its world in
 * Preprocess, where it also takes its mass from its shape subnodes and its pose from its node. The
 * graph holds sleeping and awake bodies alike, with joints as edges; the body lists hold the awake
 * ones, so a sleeping body remains an obstacle.
 */
#include "controllers/Physics.h"
#include "controllers/Collision.h"
#include "controllers/Joint.h"
#include "core/MathQueries.h"
#include "core/StringTable.h"
#include "core/Text.h"
#include "core/TimeMgr.h"
#include "geometry/Geometry.h"
#include "interface/InterfaceMgr.h"
#include "world/World.h"
#include "world/Zone.h"

using namespace Kz;

namespace
{
	enum : uint32
	{
		kPhysicsChunkGravity	= 'GRAV'
	};

	// Solver settings: passes over the constraints per step, the share of an overlap pushed out per step, the
	// overlap left alone (so resting bodies do not jitter) and the friction of every contact.
	constexpr int32 kSolverIterationCount = 16;
	constexpr float kSolverCorrection = 0.2F;
	constexpr float kSolverSlop = 0.002F;
	constexpr float kSolverFriction = 0.6F;

	// World geometry is probed from a little behind each sample point along its motion, so that a point resting
	// on a surface still finds it; the probe is a small sphere.
	constexpr float kGeometryProbeBack = 0.05F;
	// Reach along gravity that is added to the motion, so a point at rest is still probed from
	// 0.05 behind it to 0.01 ahead.
	constexpr float kGeometryProbeAhead = 0.01F;
	constexpr float kGeometryProbeRadius = 0.005F;

	// A point of one body touching a shape or the world: normal from the other side toward the body.
	struct SolverContact
	{
		BodyController		*body;
		BodyController		*other;
		Point3D				point;
		Vector3D			normal;
		// Positive for an overlap, negative for a gap that is still open, which only the world
		// probes record.
		float				depth;
		// Running totals over the iterations of one step; the solver clamps these, not the single
		// corrections.
		float				normalImpulse;
		float				tangentImpulse[2];
		Vector3D			tangent[2];
	};

	Matrix3D InertiaMatrix(const InertiaTensor& t)
	{
		return (Matrix3D(t.xx, t.xy, t.xz, t.xy, t.yy, t.yz, t.xz, t.yz, t.zz));
	}

	// Keeps the orientation a rotation after it was advanced by small steps.
	Matrix3D Orthonormalize(const Matrix3D& m)
	{
		Vector3D x = Normalize(m[0]);
		// The first column keeps its direction, the second loses its part along the first, and the
		// third is rebuilt as their cross product, so its old value does not matter. The first two
		// columns must not be zero or parallel.
		Vector3D y = m[1] - x * Dot(x, m[1]);
		y.Normalize();
		return (Matrix3D(x, y, Cross(x, y)));
	}

	// Speed gained at the point along the direction for a unit of impulse; dividing a wanted speed
	// change by it gives the impulse. A null other counts as immovable and adds nothing, and 0
	// means that neither side can move, which callers must test before dividing.
	float ImpulseDenominator(const BodyController *body, const BodyController *other, const Point3D& p, const Vector3D& direction)
	{
		float k = body->GetInverseEffectiveMass(p, direction);
		if (other)
		{
			k += other->GetInverseEffectiveMass(p, direction);
		}

		return (k);
	}

	Vector3D RelativeVelocity(const BodyController *body, const BodyController *other, const Point3D& p)
	{
		Vector3D v = body->GetPointVelocity(p);
		return ((other) ? v - other->GetPointVelocity(p) : v);
	}

	// Equal and opposite impulses at the same point, so the pair's total momentum is unchanged.
	void ApplyPair(BodyController *body, BodyController *other, const Point3D& p, const Vector3D& impulse)
	{
		body->ApplyImpulse(p, impulse);
		if (other)
		{
			other->ApplyImpulse(p, -impulse);
		}
	}
}

PhysicsNode::PhysicsNode() : Node(kNodePhysics)
{
}

Node *PhysicsNode::Replicate(void) const
{
	return (new PhysicsNode(*this));
}

Contact::Contact(uint32 type, BodyGraphNode *start, BodyGraphNode *finish, Joint *joint) : GraphEdge(start, finish)
{
	contactType = type;
	jointNode = joint;
}

Contact::~Contact()
{
	// The joint is told before the edge goes away, so that it does not keep a pointer to it.
	if (jointNode)
	{
		jointNode->ForgetContact(this);
	}
}

void Contact::Detach(void)
{
	GraphEdgeBase::Detach();
}

JointContact::JointContact(BodyGraphNode *start, BodyGraphNode *finish, Joint *joint) : Contact(kContactJoint, start, finish, joint)
{
}

bool JointContact::Evaluate(float timeStep)
{
	// The joint can be null, in which case the edge constrains nothing.
	Joint *joint = GetJointNode();
	return ((joint) && (joint->ApplyBodyConstraint(GetStartNode()->GetBodyController(), GetFinishNode()->GetBodyController(), timeStep)));
}

FixedJointContact::FixedJointContact(BodyGraphNode *body, BodyGraphNode *anchor, Joint *joint) : Contact(kContactFixedJoint, body, anchor, joint)
{
}

bool FixedJointContact::Evaluate(float timeStep)
{
	Joint *joint = GetJointNode();
	return ((joint) && (joint->ApplyFixedConstraint(GetStartNode()->GetBodyController(), timeStep)));
}

PhysicsController::PhysicsController() : Controller(kControllerPhysics), gravity(0.0F, 0.0F, -9.8F)
{
	stepRemainder = 0;
	currentBodyList = 0;
	// The anchor sits in the graph beside the bodies' nodes, so walks of the graph must test for a
	// node without a body controller.
	bodyGraph.AddNode(&staticAnchor);
}

PhysicsController::PhysicsController(const PhysicsController& controller) : Controller(controller), gravity(controller.gravity)
{
	// Only the gravity is copied. The lists and the graph start without bodies, since a body
	// enters through its own Preprocess.
	stepRemainder = 0;
	currentBodyList = 0;
	bodyGraph.AddNode(&staticAnchor);
}

PhysicsController::~PhysicsController()
{
	// The graph nodes belong to the bodies, the shapes to their nodes: the bodies forget this controller.
	BodyGraphNode *node = bodyGraph.GetFirstNode();
	while (node)
	{
		// The next node is read first because Detach takes this one out of the graph.
		BodyGraphNode *next = node->Next();
		BodyController *body = node->GetBodyController();
		if (body)
		{
			body->physicsController = nullptr;
		}

		node->Detach();
		node = next;
	}

	bodyList[0].RemoveAll();
	bodyList[1].RemoveAll();
	staticShapeList.RemoveAll();
}

Controller *PhysicsController::Replicate(void) const
{
	return (new PhysicsController(*this));
}

bool PhysicsController::ValidNode(const Node *node)
{
	return (node->GetNodeType() == kNodePhysics);
}

PhysicsController *PhysicsController::FindPhysicsController(const Node *node)
{
	// The physics node hangs on a connector of the world's root zone; a missing link anywhere
	// along the way gives null, and the body is then simulated by no one.
	const World *world = node->GetWorld();
	const Zone *root = (world) ? world->GetRootNode() : nullptr;
	const Node *physics = (root) ? root->GetConnectedNode(kZoneConnectorPhysics) : nullptr;
	Controller *controller = (physics) ? physics->GetController() : nullptr;
	return (((controller) && (controller->GetControllerType() == kControllerPhysics)) ? static_cast<PhysicsController *>(controller) : nullptr);
}

void PhysicsController::Move(void)
{
	int32 time = (TheTimeMgr) ? TheTimeMgr->GetGameDeltaTime() : 0;
	// Time too short for a step is carried to the next frame. If a step were 10 ms, a frame of 24
	// ms with 3 left over would give 27: two steps, and 7 carried on.
	int32 n = ((time > 0) ? time : 0) + stepRemainder;
	stepRemainder = n % kPhysicsStepTime;
	int32 steps = n / kPhysicsStepTime;

	// Steps beyond the last six are dropped, not carried: a long frame must not start a spiral.
	steps = (steps < kMaxPhysicsStepCount) ? steps : kMaxPhysicsStepCount;
	for (int32 s = 0; s < steps; s++)
	{
		List<BodyController>& current = bodyList[currentBodyList];
		List<BodyController>& other = bodyList[currentBodyList ^ 1];
		while (BodyController *body = current.First())
		{
			// Appending moves the body out of the current list, which is what ends this loop. It
			// comes before Move so that a body that goes to sleep in its own Move is detached from
			// the new list and stays out of the step.
			other.Append(body);
			body->Move();
		}

		// The filled list becomes the current one, the list RunStep reads and Wake appends to.
		currentBodyList ^= 1;
		RunStep(kPhysicsStepSeconds);
	}
}

void PhysicsController::RunStep(float timeStep)
{
	List<BodyController>& bodies = bodyList[currentBodyList];
	for (BodyController *body = bodies.First(); body; body = body->ListElement<BodyController>::Next())
	{
		if (!body->stateReady)
		{
			continue;
		}

		if (body->inverseMass > 0.0F)
		{
			body->linearVelocity += gravity * timeStep;
		}

		// The last step turned the body, so its world-space inverse inertia must be renewed before
		// an impulse uses it.
		body->UpdateInverseInertia();
	}

	// The points of each awake body's shapes that lie in another shape, or are about to meet the world's
	// geometry.
	Array<SolverContact> contacts(64);
	World *world = GetTargetNode()->GetWorld();
	Vector3D gravityDirection = (SquaredMagnitude(gravity) > 0.0F) ? Normalize(gravity) : Vector3D(0.0F, 0.0F, -1.0F);

	// The bodies' own geometry is no obstacle to the world probes: bodies meet one another through their
	// shapes. Their nodes are passed over while the probes run.
	for (BodyGraphNode *node = bodyGraph.GetFirstNode(); node; node = node->Next())
	{
		BodyController *body = node->GetBodyController();
		if ((body) && (body->GetTargetNode()))
		{
			Node *target = body->GetTargetNode();
			// Remembers only nodes that were enabled, so that the restoring loop below does not
			// enable one that was disabled already. Nothing may leave the function between the two
			// loops, or the bodies' nodes would stay disabled.
			body->probeHidden = !(target->GetNodeFlags() & Node::kNodeDisabled);
			target->SetNodeFlags(target->GetNodeFlags() | Node::kNodeDisabled);
		}
	}
	for (BodyController *body = bodies.First(); body; body = body->ListElement<BodyController>::Next())
	{
		if ((!body->stateReady) || (body->inverseMass <= 0.0F))
		{
			continue;
		}

		Transform4D bodyTransform = body->GetBodyTransform();
		for (Shape *shape = body->shapeList.First(); shape; shape = shape->ListElement<Shape>::Next())
		{
			// The points are placed from the body's own simulated pose, not from the node's world
			// transform.
			shape->CalculateSamplePoints(bodyTransform * shape->GetNodeTransform());
			const Point3D *point = shape->GetSamplePointArray(shape->GetCurrentSet());
			for (int32 a = 0; a < shape->GetSamplePointCount(); a++)
			{
				const Point3D& p = point[a];
				auto addContact = [&](BodyController *other, const Vector3D& normal, float depth)
				{
					int32 count = contacts.GetElementCount();
					// If the array cannot grow, the contact is dropped. The element is looked up
					// after growing, since growth can move the storage.
					if (contacts.SetElementCount(count + 1))
					{
						SolverContact& c = static_cast<SolverContact *>(contacts)[count];
						c = {body, other, p, normal, depth, 0.0F, {0.0F, 0.0F}, {Math::CreatePerpendicular(normal), Vector3D(0.0F, 0.0F, 0.0F)}};
						// The two tangents and the normal are mutually perpendicular, so friction
						// along both tangents covers the whole contact plane.
						c.tangent[0].Normalize();
						c.tangent[1] = Cross(normal, c.tangent[0]);
					}
				};

				auto testShape = [&](const Shape *obstacle, const Transform4D& transform, BodyController *other)
				{
					const ShapeObject *object = obstacle->GetObject();
					float depth;
					Vector3D normal;
					// The point is taken into the obstacle's space for the test, and the normal
					// found there is turned back into world space.
					if ((object) && (object->FindPenetration(Inverse(transform) * p, &depth, &normal)))
					{
						addContact(other, Normalize(transform * normal), depth);
					}
				};

				for (const Shape *obstacle = staticShapeList.First(); obstacle; obstacle = obstacle->ListElement<Shape>::Next())
				{
					testShape(obstacle, obstacle->GetWorldTransform(), nullptr);
				}

				for (BodyGraphNode *node = bodyGraph.GetFirstNode(); node; node = node->Next())
				{
					BodyController *other = node->GetBodyController();
					if ((!other) || (other == body) || (!other->stateReady))
					{
						continue;
					}

					// A body that is not being moved stands still like a fixed obstacle.
					BodyController *mover = (other->ListElement<BodyController>::GetOwningList() == &bodies) ? other : nullptr;
					Transform4D otherTransform = other->GetBodyTransform();
					for (const Shape *obstacle = other->shapeList.First(); obstacle; obstacle = obstacle->ListElement<Shape>::Next())
					{
						testShape(obstacle, otherTransform * obstacle->GetNodeTransform(), mover);
					}
				}

				if (world)
				{
					// The probe reaches along the point's motion and a little down along gravity, so that a point
					// resting on or sliding along a surface still finds it.
					Vector3D probe = body->GetPointVelocity(p) * timeStep + gravityDirection * kGeometryProbeAhead;
					float length = Magnitude(probe);
					CollisionData data;
					// Dividing by the length makes the backward part 0.05 long whatever the speed,
					// while the forward part grows with the motion.
					if ((length > 0.0F) && (world->DetectCollision(p - probe * (kGeometryProbeBack / length), p + probe, kGeometryProbeRadius, kCollisionVehicle, &data)))
					{
						// Negative depth: the distance still to go, which the step may close but not pass.
						addContact(nullptr, data.normal, -Dot(p - data.position, data.normal));
					}
				}
			}
		}
	}

	for (BodyGraphNode *node = bodyGraph.GetFirstNode(); node; node = node->Next())
	{
		BodyController *body = node->GetBodyController();
		if ((body) && (body->probeHidden))
		{
			Node *target = body->GetTargetNode();
			target->SetNodeFlags(target->GetNodeFlags() & ~Node::kNodeDisabled);
			body->probeHidden = false;
		}
	}

	// Taken only now that no more contacts are added, so the pointer stays valid through the
	// iterations.
	SolverContact *contact = contacts;
	int32 contactCount = contacts.GetElementCount();
	for (int32 iteration = 0; iteration < kSolverIterationCount; iteration++)
	{
		for (int32 a = 0; a < contactCount; a++)
		{
			SolverContact& c = contact[a];
			Vector3D v = RelativeVelocity(c.body, c.other, c.point);
			float vn = Dot(v, c.normal);
			// The normal speed the contact aims for. With a step of 0.01 s, a depth of 0.012 gives
			// 0.2 * 0.01 / 0.01 = 0.2, a gentle push apart; a depth of -0.01 gives -1, so the body
			// may approach at 1 and just close the gap. From 0 to the slop it is 0.
			float bias = (c.depth > kSolverSlop) ? kSolverCorrection * (c.depth - kSolverSlop) / timeStep : ((c.depth < 0.0F) ? c.depth / timeStep : 0.0F);
			float k = ImpulseDenominator(c.body, c.other, c.point, c.normal);
			if (k <= 0.0F)
			{
				continue;
			}

			// The total is kept from going below zero, not each correction, so a later pass can
			// take back too large a push without the contact ever pulling. With a total of 3 and a
			// correction of -5 the new total is 0 and -3 is applied.
			float accumulated = Fmax(c.normalImpulse + (bias - vn) / k, 0.0F);
			ApplyPair(c.body, c.other, c.point, c.normal * (accumulated - c.normalImpulse));
			c.normalImpulse = accumulated;

			for (int32 t = 0; t < 2; t++)
			{
				float kt = ImpulseDenominator(c.body, c.other, c.point, c.tangent[t]);
				if (kt <= 0.0F)
				{
					continue;
				}

				// Friction is bounded by the normal impulse gathered so far: a total of 10 allows
				// from -6 to 6 along each tangent. The velocity is read again because the normal
				// impulse has just changed it.
				float limit = kSolverFriction * c.normalImpulse;
				float vt = Dot(RelativeVelocity(c.body, c.other, c.point), c.tangent[t]);
				float tangential = c.tangentImpulse[t] - vt / kt;
				tangential = (tangential > limit) ? limit : ((tangential < -limit) ? -limit : tangential);
				ApplyPair(c.body, c.other, c.point, c.tangent[t] * (tangential - c.tangentImpulse[t]));
				c.tangentImpulse[t] = tangential;
			}
		}

		for (BodyGraphNode *node = bodyGraph.GetFirstNode(); node; node = node->Next())
		{
			// Walking only outgoing edges evaluates each joint edge once per pass. Joints share
			// the passes with the contacts, so each sees the velocities the other has left.
			for (Contact *edge = node->GetFirstOutgoingEdge(); edge; edge = edge->GetNextOutgoingEdge())
			{
				edge->Evaluate(timeStep);
			}
		}
	}

	for (BodyController *body = bodies.First(); body; body = body->ListElement<BodyController>::Next())
	{
		if ((!body->stateReady) || (body->inverseMass <= 0.0F))
		{
			continue;
		}

		// Positions move with the solved velocities; moving them earlier would carry bodies
		// through the contacts just found.
		body->bodyPosition += body->linearVelocity * timeStep;
		const Vector3D& w = body->angularVelocity;
		// Multiplying by this matrix is the cross product with the angular velocity, so each
		// column of the orientation moves as an axis fixed in the body. For w = (0, 0, 1) the x
		// axis moves toward y.
		Matrix3D spin(0.0F, -w.z, w.y, w.z, 0.0F, -w.x, -w.y, w.x, 0.0F);
		Matrix3D turned = body->bodyOrientation;
		Matrix3D change = spin * body->bodyOrientation;
		for (int32 j = 0; j < 3; j++)
		{
			turned[j] += change[j] * timeStep;
		}

		body->bodyOrientation = Orthonormalize(turned);
		body->WriteNodeTransform();
	}
}

void PhysicsController::Pack(Packer& data, uint32 packFlags) const
{
	Controller::Pack(data, packFlags);
	// The size is that of the three floats of the gravity vector.
	data << ChunkHeader{kPhysicsChunkGravity, 12} << gravity;
	data << TerminatorChunk;
}

void PhysicsController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);
	UnpackChunkList(this, &PhysicsController::UnpackChunk, data, unpackFlags);
}

bool PhysicsController::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kPhysicsChunkGravity)
	{
		return (false);
	}

	ReadWhole(data, &gravity);
	return (true);
}

int32 PhysicsController::GetSettingCount(void) const
{
	return (1);
}

Setting *PhysicsController::GetSetting(int32 index) const
{
	if (index != 0)
	{
		return (nullptr);
	}

	// Shown as a positive downward pull: a z of -9.8 appears as 9.8, and SetSetting turns the sign
	// back. The x and y parts are not offered and keep their values.
	return (new TextSetting(kPhysicsChunkGravity, -gravity.z, InterfaceMgr::GetEngineString(StringID('CTRL', kControllerPhysics, kPhysicsChunkGravity))));
}

void PhysicsController::SetSetting(const Setting *setting)
{
	if ((setting->GetSettingIdentifier() == kPhysicsChunkGravity) && (setting->GetSettingType() == 'TEXT'))
	{
		gravity.z = -Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText());
	}
}

BodyController::BodyController() : Controller(kControllerRigidBody), bodyGraphNode(this)
{
	ResetBody();
}

BodyController::BodyController(const BodyController& controller) : Controller(controller), ListElement<BodyController>(), bodyGraphNode(this)
{
	// A copy starts without mass, pose or physics controller; its own Preprocess gathers them from
	// its own node.
	ResetBody();
}

void BodyController::ResetBody(void)
{
	physicsController = nullptr;
	bodyMass = 0.0F;
	inverseMass = 0.0F;
	centerOfMass.Set(0.0F, 0.0F, 0.0F);
	inertiaTensor = {};
	bodyPosition.Set(0.0F, 0.0F, 0.0F);
	bodyOrientation.Set(1.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 1.0F);
	linearVelocity.Set(0.0F, 0.0F, 0.0F);
	angularVelocity.Set(0.0F, 0.0F, 0.0F);
	inverseInertia = bodyOrientation;
	inverseLocalInertia = bodyOrientation;
	stateReady = false;
	probeHidden = false;
}

BodyController::~BodyController()
{
	// The shapes belong to their nodes, so the list only lets go of them.
	shapeList.RemoveAll();
}

Controller *BodyController::Replicate(void) const
{
	return (new BodyController(*this));
}

bool BodyController::ValidNode(const Node *node)
{
	return (node->GetNodeType() == kNodeGeometry);
}

void BodyController::LeavePhysics(void)
{
	// Both memberships must end together: the list has the body stepped, the graph makes it an
	// obstacle and carries its joints.
	ListElement<BodyController>::Detach();
	bodyGraphNode.Detach();
	physicsController = nullptr;
}

void BodyController::Preprocess(void)
{
	Node *node = GetTargetNode();
	if ((node) && (node->GetWorld()))
	{
		PhysicsController *physics = PhysicsController::FindPhysicsController(node);
		// Running Preprocess again under the same controller leaves the graph node and its edges
		// alone; a change of world moves the body over.
		if (physics != physicsController)
		{
			LeavePhysics();
			physicsController = physics;
			if (physics)
			{
				physics->bodyGraph.AddNode(&bodyGraphNode);
			}
		}
	}

	Controller::Preprocess();

	// The mass is gathered once; the sums below rely on starting from zero.
	if (bodyMass == 0.0F)
	{
		CalculateMassProperties();
	}

	if (node)
	{
		const Transform4D& world = node->GetWorldTransform();
		bodyOrientation = Orthonormalize(world.GetMatrix3D());
		// The body's position is its centre of mass in world space, not the node's origin, so the
		// mass properties must be known first.
		bodyPosition = world * centerOfMass;
		stateReady = true;
		UpdateInverseInertia();
	}

	if (!(GetControllerFlags() & kControllerAsleep))
	{
		// Comes last, since Wake can list the body only once its physics controller is set.
		Wake();
	}
}

void BodyController::CalculateMassProperties(void)
{
	Node *node = GetTargetNode();
	if (!node)
	{
		return;
	}

	Vector3D moment(0.0F, 0.0F, 0.0F);
	for (Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		if (subnode->GetNodeType() != kNodeShape)
		{
			continue;
		}

		Shape *shape = static_cast<Shape *>(subnode);
		const ShapeObject *object = shape->GetObject();
		if (!object)
		{
			continue;
		}

		// Listed even when it adds no mass: a body of total mass 0 keeps an inverse mass of 0 and
		// cannot be pushed, yet others still collide with its shapes.
		shapeList.Append(shape);
		float m = object->CalculateMass();
		bodyMass += m;
		moment += (shape->GetNodeTransform() * object->CalculateCentroid()) * m;
	}

	if (bodyMass <= 0.0F)
	{
		bodyMass = 0.0F;
		return;
	}

	inverseMass = 1.0F / bodyMass;
	centerOfMass = moment * inverseMass;

	// Each shape's tensor turned into the body's space and moved to the common centre.
	Matrix3D sum(0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F);
	for (const Shape *shape = shapeList.First(); shape; shape = shape->ListElement<Shape>::Next())
	{
		const ShapeObject *object = shape->GetObject();
		InertiaTensor tensor;
		object->CalculateInertiaTensor(&tensor);
		Matrix3D r = shape->GetNodeTransform().GetMatrix3D();
		Matrix3D turned = r * InertiaMatrix(tensor) * Transpose(r);
		float m = object->CalculateMass();
		Vector3D d = centerOfMass - shape->GetNodeTransform() * object->CalculateCentroid();
		// The parallel axis theorem, with d the offset between the shape's centroid and the common
		// centre. For m = 2 and d = (0, 0, 3), xx and yy gain 18 and zz gains nothing.
		turned(0, 0) += m * (d.y * d.y + d.z * d.z);
		turned(1, 1) += m * (d.x * d.x + d.z * d.z);
		turned(2, 2) += m * (d.x * d.x + d.y * d.y);
		turned(0, 1) -= m * d.x * d.y;
		turned(1, 0) -= m * d.x * d.y;
		turned(0, 2) -= m * d.x * d.z;
		turned(2, 0) -= m * d.x * d.z;
		turned(1, 2) -= m * d.y * d.z;
		turned(2, 1) -= m * d.y * d.z;
		for (int32 j = 0; j < 3; j++)
		{
			sum[j] += turned[j];
		}
	}

	inertiaTensor = {sum(0, 0), sum(0, 1), sum(0, 2), sum(1, 1), sum(1, 2), sum(2, 2)};
	// Inverted once in the body's space; each step then only has to rotate it.
	inverseLocalInertia = Inverse(sum);
}

void BodyController::UpdateInverseInertia(void)
{
	inverseInertia = (inverseMass > 0.0F) ? bodyOrientation * inverseLocalInertia * Transpose(bodyOrientation) : Matrix3D(0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F);
}

Transform4D BodyController::GetBodyTransform(void) const
{
	// Undoes the shift to the centre of mass. With no rotation, a centre at (0, 0, 1) and a body
	// position of (0, 0, 5), the node's origin is at (0, 0, 4).
	return (Transform4D(bodyOrientation, bodyPosition - bodyOrientation * centerOfMass));
}

float BodyController::GetInverseEffectiveMass(const Point3D& p, const Vector3D& direction) const
{
	if (inverseMass <= 0.0F)
	{
		return (0.0F);
	}

	Vector3D r = p - bodyPosition;
	// The second term is the speed the point gains through rotation. It vanishes when the line of
	// the impulse passes through the centre of mass, leaving the inverse mass alone.
	return (inverseMass + Dot(direction, Cross(inverseInertia * Cross(r, direction), r)));
}

void BodyController::ApplyImpulse(const Point3D& p, const Vector3D& impulse)
{
	if (inverseMass <= 0.0F)
	{
		return;
	}

	linearVelocity += impulse * inverseMass;
	angularVelocity += inverseInertia * Cross(p - bodyPosition, impulse);
}

void BodyController::WriteNodeTransform(void)
{
	Node *node = GetTargetNode();
	const Node *super = node->GetSuperNode();
	Transform4D world = GetBodyTransform();
	// The node's transform is relative to its super node, so the world pose is first taken into
	// that node's space.
	node->SetNodeTransform((super) ? super->GetInverseWorldTransform() * world : world);
	node->Invalidate();
}

void BodyController::Wake(void)
{
	SetControllerFlags(GetControllerFlags() & ~kControllerAsleep);
	// A body already in a list stays where it is, so waking twice is harmless. Without a physics
	// controller only the flag changes, and Preprocess lists the body later.
	if ((physicsController) && (!ListElement<BodyController>::GetOwningList()))
	{
		physicsController->bodyList[physicsController->currentBodyList].Append(this);
	}
}

void BodyController::Sleep(void)
{
	Controller::Sleep();
	// Leaves only the body list; the graph node stays, so other bodies still rest on this one as a
	// fixed obstacle.
	ListElement<BodyController>::Detach();
	Node *node = GetTargetNode();
	if (node)
	{
		node->StopMotion();
	}
}
