#pragma once

#include "controllers/Controller.h"
#include "controllers/Shape.h"
#include "core/Matrix.h"

namespace Kz
{
	class BodyController;
	class Contact;
	class Joint;
	class PhysicsController;

	enum : uint32
	{
		kNodePhysics				= 'PHYS',
		kControllerPhysics			= 'PHYS',
		kControllerRigidBody		= 'BODY',
		kContactJoint				= 'JONT',
		kContactFixedJoint			= 'FJNT'
	};

	// The length of one physics step, in milliseconds and seconds, and the most steps one frame runs.
	constexpr int32 kPhysicsStepTime = 8;
	constexpr float kPhysicsStepSeconds = 0.008F;
	constexpr int32 kMaxPhysicsStepCount = 6;

	// The node that carries a world's physics controller; a zone names it through its 'PHYS' connector.
	class PhysicsNode final : public Node
	{
		private:

			PhysicsNode(const PhysicsNode& node) = default;

		public:

			PhysicsNode();

			Node *Replicate(void) const override;
	};

	// A body in the physics controller's graph, or, without a body controller, the fixed world that single-body
	// joints hold on to. Contacts are its edges.
	class BodyGraphNode : public GraphNode<BodyGraphNode, Contact>
	{
		private:

			BodyController		*bodyController;

		public:

			explicit BodyGraphNode(BodyController *body = nullptr)
			{
				bodyController = body;
			}

			BodyController *GetBodyController(void) const
			{
				return (bodyController);
			}
	};

	// An edge of the body graph: what binds two bodies, or a body and the fixed world, for the solver. Its joint
	// node forgets it when it dies.
	class Contact : public GraphEdge<BodyGraphNode, Contact>, public Memory<Contact>
	{
		private:

			uint32		contactType;
			Joint		*jointNode;

		protected:

			Contact(uint32 type, BodyGraphNode *start, BodyGraphNode *finish, Joint *joint);

		public:

			~Contact() override;

			uint32 GetContactType(void) const
			{
				return (contactType);
			}

			Joint *GetJointNode(void) const
			{
				return (jointNode);
			}

			void Detach(void) override;

			// Applies the contact's constraint for one step of the given length; false when it did nothing.
			virtual bool Evaluate(float timeStep) = 0;
	};

	// A joint between two bodies; evaluating it runs the joint's two-body constraint.
	class JointContact final : public Contact
	{
		public:

			JointContact(BodyGraphNode *start, BodyGraphNode *finish, Joint *joint);

			bool Evaluate(float timeStep) override;
	};

	// A joint between one body and the physics controller's static anchor; evaluating it runs the joint's
	// single-body constraint.
	class FixedJointContact final : public Contact
	{
		public:

			FixedJointContact(BodyGraphNode *body, BodyGraphNode *anchor, Joint *joint);

			bool Evaluate(float timeStep) override;
	};

	// The rigid bodies of a world: their graph (with the fixed world's anchor first), the awake bodies in two
	// lists taken in turns, fixed obstacle shapes, the gravity (per second squared) and a clock that runs the
	// world in steps of 8 ms, at most six per frame.
	//
	// Each step applies gravity, keeps the sample points of every body's shapes out of the other shapes and out
	// of the world's geometry, holds the joints at their lengths, and moves the bodies: impulses on each contact
	// point and joint, repeated a fixed number of times, with the overlap pushed out over a few steps.
	class PhysicsController final : public Controller
	{
		friend class BodyController;

		private:

			Graph<BodyGraphNode, Contact>	bodyGraph;
			BodyGraphNode					staticAnchor;

			int32							stepRemainder;
			int32							currentBodyList;
			List<BodyController>			bodyList[2];

			// Shapes outside any body; they belong to their nodes.
			List<Shape>						staticShapeList;

			Vector3D						gravity;

			PhysicsController(const PhysicsController& controller);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

			void RunStep(float timeStep);

		public:

			PhysicsController();
			~PhysicsController() override;

			const Vector3D& GetGravity(void) const
			{
				return (gravity);
			}

			void SetGravity(const Vector3D& g)
			{
				gravity = g;
			}

			int32 GetStepRemainder(void) const
			{
				return (stepRemainder);
			}

			BodyGraphNode *GetStaticAnchor(void)
			{
				return (&staticAnchor);
			}

			const Graph<BodyGraphNode, Contact> *GetBodyGraph(void) const
			{
				return (&bodyGraph);
			}

			const List<BodyController> *GetCurrentBodyList(void) const
			{
				return (&bodyList[currentBodyList]);
			}

			// A shape outside any body takes part as a fixed obstacle.
			void AddStaticShape(Shape *shape)
			{
				staticShapeList.Append(shape);
			}

			Controller *Replicate(void) const override;

			// Runs the steps that the frame's game time makes due; the rest carries to the next frame.
			void Move(void) override;

			// The controller's list, then one with the gravity.
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// One setting: the downward gravity as text.
			int32 GetSettingCount(void) const override;
			Setting *GetSetting(int32 index) const override;
			void SetSetting(const Setting *setting) override;

			// Only on a physics node.
			static bool ValidNode(const Node *node);

			// The physics controller of the world the node belongs to: the controller of the node that the
			// world's root zone names through its 'PHYS' connector; null when there is none.
			static PhysicsController *FindPhysicsController(const Node *node);
	};

	// A rigid body: a geometry node whose mass, centre of mass and inertia tensor come from its shape subnodes.
	// The body moves under its world's physics controller, which writes the node's transform.
	class BodyController final : public Controller, public ListElement<BodyController>
	{
		friend class PhysicsController;

		private:

			BodyGraphNode			bodyGraphNode;
			PhysicsController		*physicsController;

			float					bodyMass;
			float					inverseMass;
			Point3D					centerOfMass;
			InertiaTensor			inertiaTensor;

			// The body's shapes; they belong to their nodes.
			List<Shape>				shapeList;

			// The solver's state: the centre of mass in world space, the orientation, the velocities (world
			// space, per second) and the inverse inertia in world space.
			Point3D					bodyPosition;
			Matrix3D				bodyOrientation;
			Vector3D				linearVelocity;
			Vector3D				angularVelocity;
			Matrix3D				inverseInertia;
			Matrix3D				inverseLocalInertia;
			bool					stateReady;

			// Set while the world probes pass over the body's node.
			bool					probeHidden;

			// No mass, no motion and no physics controller: a new body or a copy.
			void ResetBody(void);

			BodyController(const BodyController& controller);

			void CalculateMassProperties(void);
			void LeavePhysics(void);
			void UpdateInverseInertia(void);

			// The body's node transform from its position and orientation.
			void WriteNodeTransform(void);

		public:

			BodyController();
			~BodyController() override;

			PhysicsController *GetPhysicsController(void) const
			{
				return (physicsController);
			}

			BodyGraphNode *GetBodyGraphNode(void)
			{
				return (&bodyGraphNode);
			}

			float GetBodyMass(void) const
			{
				return (bodyMass);
			}

			float GetInverseMass(void) const
			{
				return (inverseMass);
			}

			const Point3D& GetCenterOfMass(void) const
			{
				return (centerOfMass);
			}

			const InertiaTensor& GetInertiaTensor(void) const
			{
				return (inertiaTensor);
			}

			const List<Shape> *GetShapeList(void) const
			{
				return (&shapeList);
			}

			// The body's transform, from its space to world space, as the solver moves it.
			Transform4D GetBodyTransform(void) const;

			const Point3D& GetBodyPosition(void) const
			{
				return (bodyPosition);
			}

			const Vector3D& GetLinearVelocity(void) const
			{
				return (linearVelocity);
			}

			void SetLinearVelocity(const Vector3D& v)
			{
				linearVelocity = v;
			}

			const Vector3D& GetAngularVelocity(void) const
			{
				return (angularVelocity);
			}

			void SetAngularVelocity(const Vector3D& w)
			{
				angularVelocity = w;
			}

			// The velocity of the body's material at a world point.
			Vector3D GetPointVelocity(const Point3D& p) const
			{
				return (linearVelocity + Cross(angularVelocity, p - bodyPosition));
			}

			// The inverse of the mass a push along the direction meets at the world point.
			float GetInverseEffectiveMass(const Point3D& p, const Vector3D& direction) const;

			// An impulse (newton seconds, world space) at a world point; a body without mass does not move.
			void ApplyImpulse(const Point3D& p, const Vector3D& impulse);

			Controller *Replicate(void) const override;

			// Finds the world's physics controller, prepares the controller, computes the mass properties once
			// from the shapes, and, when awake, joins the physics controller's bodies.
			void Preprocess(void) override;

			void Wake(void) override;

			// Also stops the motion of the node's subtree.
			void Sleep(void) override;

			// Only on geometry nodes.
			static bool ValidNode(const Node *node);
	};
}
