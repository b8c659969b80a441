/*
 * Treats a joint as a distance to be held between two points. Preprocess climbs from the connected
 * nodes to at most two rigid bodies, records the anchors and rest lengths, and creates a contact
 * that the joint owns. The two Apply methods then pass the current anchor positions to
 * HoldDistance, which corrects the velocities. They act only on the bodies that Preprocess stored,
 * so it has to run first. The joint types here differ only in their type code.
 */
#include "controllers/Joint.h"
#include "controllers/Physics.h"
#include "world/Zone.h"

using namespace Kz;

namespace
{
	// The share of a joint's stretch taken back per step.
	constexpr float kJointCorrection = 0.2F;
}

JointObject::JointObject(uint32 type) : Object(kObjectJoint)
{
	jointType = type;
}

void JointObject::PackType(Packer& data) const
{
	Object::PackType(data);
	data << jointType;
}

void JointObject::Pack(Packer& data, uint32 packFlags) const
{
	Object::Pack(data, packFlags);
	data << TerminatorChunk;
}

void JointObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Object::Unpack(data, unpackFlags);
	// The handler accepts no chunk, since Pack writes nothing but the terminator after the base
	// data.
	data.ReadChunkList([](void *, const void *, const ChunkHeader *, Unpacker&, uint32) { return (false); }, this, nullptr, unpackFlags);
}

JointObject *JointObject::Construct(Unpacker& data, uint32)
{
	uint32 type = data.PeekType();
	if ((type == kJointSpherical) || (type == kJointCylindrical) || (type == kJointRevolute) || (type == kJointPrismatic))
	{
		return (new JointObject(type));
	}

	return (nullptr);
}

Joint::Joint(uint32 type) : Node(kNodeJoint)
{
	jointType = type;
	jointContact = nullptr;
	jointBody[0] = jointBody[1] = nullptr;
	jointAnchor[0].Set(0.0F, 0.0F, 0.0F);
	jointAnchor[1].Set(0.0F, 0.0F, 0.0F);
	jointDistance[0] = jointDistance[1] = 0.0F;
	jointLength = 0.0F;
}

// Bodies, anchors and lengths are left unset, so a copy needs its own Preprocess. Sharing the
// contact would have both destructors delete it.
Joint::Joint(const Joint& joint) : Node(joint)
{
	jointType = joint.jointType;
	jointContact = nullptr;
	jointBody[0] = jointBody[1] = nullptr;
	jointAnchor[0].Set(0.0F, 0.0F, 0.0F);
	jointAnchor[1].Set(0.0F, 0.0F, 0.0F);
	jointDistance[0] = jointDistance[1] = 0.0F;
	jointLength = 0.0F;
}

Joint::~Joint()
{
	DeleteContact();
}

void Joint::DeleteContact(void)
{
	// The field is cleared before the delete, so nothing reached from the contact's destructor can
	// find a dying contact here.
	Contact *contact = jointContact;
	jointContact = nullptr;
	delete contact;
}

void Joint::PackType(Packer& data) const
{
	Node::PackType(data);
	data << jointType;
}

void Joint::Preprocess(void)
{
	Node::Preprocess();
	if (GetManipulator())
	{
		return;
	}

	// Preprocessing again starts afresh: the old contact was built for the earlier bodies.
	DeleteContact();
	jointBody[0] = jointBody[1] = nullptr;

	int32 count = 0;
	// A connector that leads to no body uses up no slot, so a later one can still fill it.
	for (const Connector *connector = GetFirstConnector(); (connector) && (count < 2); connector = connector->Next())
	{
		// Up from the connected node to the first body, carrying its origin into each space on the way.
		Node *node = static_cast<Node *>(connector->GetTarget());
		Point3D anchor(0.0F, 0.0F, 0.0F);
		while (node)
		{
			const Controller *controller = node->GetController();
			if ((controller) && (controller->GetControllerType() == kControllerRigidBody))
			{
				BodyController *body = static_cast<BodyController *>(node->GetController());
				jointBody[count] = body;
				// The anchor is now in the body's own space. For a connected node placed at (0, 1,
				// 0) directly under an unrotated body, the origin becomes (0, 1, 0) after one step
				// up.
				jointAnchor[count] = anchor;
				// Rest distance to the joint's own position; only the one-body case uses it.
				jointDistance[count] = Magnitude(node->GetWorldTransform() * anchor - GetWorldPosition());
				count++;
				break;
			}

			if (node->GetNodeType() == kNodeZone)
			{
				break;
			}

			anchor = node->GetNodeTransform() * anchor;
			node = node->GetSuperNode();
		}
	}

	if (count == 2)
	{
		// The pose at preprocessing defines the rest length.
		jointLength = Magnitude(jointBody[0]->GetTargetNode()->GetWorldTransform() * jointAnchor[0] - jointBody[1]->GetTargetNode()->GetWorldTransform() * jointAnchor[1]);
		jointContact = new JointContact(jointBody[0]->GetBodyGraphNode(), jointBody[1]->GetBodyGraphNode(), this);
	}
	else if (count == 1)
	{
		// The body may come after the joint in the tree and not have found its physics yet.
		PhysicsController *physics = jointBody[0]->GetPhysicsController();
		physics = (physics) ? physics : PhysicsController::FindPhysicsController(this);
		if (physics)
		{
			jointContact = new FixedJointContact(jointBody[0]->GetBodyGraphNode(), physics->GetStaticAnchor(), this);
		}
	}
}

namespace
{
	// Pushes the velocities of the points p1 (of body1) and p2 (of body2, or of the fixed world without one) so
	// that their distance stops changing and drifts back toward the length.
	bool HoldDistance(BodyController *body1, const Point3D& p1, BodyController *body2, const Point3D& p2, float length, float timeStep)
	{
		Vector3D d = p1 - p2;
		float distance = Magnitude(d);
		// Points this close give no usable direction, and the division below needs a nonzero
		// distance.
		if (distance <= 1.0e-6F)
		{
			return (false);
		}

		Vector3D n = d / distance;
		// Velocity change along n per unit of impulse, summed over both bodies; the fixed world
		// adds nothing. Zero means that no impulse can help.
		float k = body1->GetInverseEffectiveMass(p1, n) + ((body2) ? body2->GetInverseEffectiveMass(p2, n) : 0.0F);
		if (k <= 0.0F)
		{
			return (false);
		}

		// Positive when the points are moving apart.
		float speed = Dot(body1->GetPointVelocity(p1) - ((body2) ? body2->GetPointVelocity(p2) : Vector3D(0.0F, 0.0F, 0.0F)), n);
		// Cancels the speed and adds a pull toward the length; the time step must not be zero.
		// With length 2, distance 2.1, step 0.02, speed 0 and k 0.5, the correction is 0.2 * 0.1 /
		// 0.02 = 1 and the impulse -2. The points then close at speed 1, taking back 0.02 of the
		// 0.1 stretch in that step.
		float impulse = -(speed + kJointCorrection * (distance - length) / timeStep) / k;
		body1->ApplyImpulse(p1, n * impulse);
		if (body2)
		{
			// The opposite impulse keeps the pair's total momentum unchanged.
			body2->ApplyImpulse(p2, n * -impulse);
		}

		return (true);
	}
}

bool Joint::ApplyBodyConstraint(BodyController *body1, BodyController *body2, float timeStep)
{
	// The order matters, as each anchor belongs to the body of the same index; a swapped pair is
	// refused.
	if ((body1 != jointBody[0]) || (body2 != jointBody[1]))
	{
		return (false);
	}

	return (HoldDistance(body1, body1->GetBodyTransform() * jointAnchor[0], body2, body2->GetBodyTransform() * jointAnchor[1], jointLength, timeStep));
}

bool Joint::ApplyFixedConstraint(BodyController *body, float timeStep)
{
	if (body != jointBody[0])
	{
		return (false);
	}

	// The joint's own world position serves as the fixed second point.
	return (HoldDistance(body, body->GetBodyTransform() * jointAnchor[0], nullptr, GetWorldPosition(), jointDistance[0], timeStep));
}

Joint *Joint::Construct(Unpacker& data, uint32)
{
	// The type is only peeked at here to choose the class; an unknown one yields null.
	switch (data.PeekType())
	{
		case kJointSpherical:

			return (new SphericalJoint);

		case kJointCylindrical:

			return (new CylindricalJoint);

		case kJointRevolute:

			return (new RevoluteJoint);

		case kJointPrismatic:

			return (new PrismaticJoint);
	}

	return (nullptr);
}

SphericalJoint::SphericalJoint() : Joint(kJointSpherical)
{
}

Node *SphericalJoint::Replicate(void) const
{
	return (new SphericalJoint(*this));
}

CylindricalJoint::CylindricalJoint() : Joint(kJointCylindrical)
{
}

Node *CylindricalJoint::Replicate(void) const
{
	return (new CylindricalJoint(*this));
}

RevoluteJoint::RevoluteJoint() : Joint(kJointRevolute)
{
}

Node *RevoluteJoint::Replicate(void) const
{
	return (new RevoluteJoint(*this));
}

PrismaticJoint::PrismaticJoint() : Joint(kJointPrismatic)
{
}

Node *PrismaticJoint::Replicate(void) const
{
	// The type code comes across through the copy constructor of Joint, not through the default
	// constructor.
	return (new PrismaticJoint(*this));
}
