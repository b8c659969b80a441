#pragma once

#include "world/Node.h"
#include "world/Object.h"

namespace Kz
{
	class BodyController;
	class Contact;

	enum : uint32
	{
		kNodeJoint				= 'JONT',
		kObjectJoint			= 'JONT'
	};

	enum : uint32
	{
		kJointSpherical			= 'SPHR',
		kJointCylindrical		= 'CYLD',
		kJointRevolute			= 'RVLT',
		kJointPrismatic			= 'PRSM'
	};

	// The shared data of a joint: its kind only.
	class JointObject final : public Object, public MainMemory
	{
		private:

			uint32		jointType;

		public:

			explicit JointObject(uint32 type);

			uint32 GetJointType(void) const
			{
				return (jointType);
			}

			void PackType(Packer& data) const override;

			// An empty chunk list.
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// An empty object of the joint kind at the cursor, which stays there; null for other kinds.
			static JointObject *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	// A joint node: its connectors name the nodes it binds. Each connector leads up through super nodes to the
	// first node with a rigid body; the first two bodies found are bound, with anchors at the connected nodes'
	// origins (in the bodies' spaces). Two bodies keep their anchors as far apart as they were; one body keeps
	// its anchor as far from the joint's position as it was.
	class Joint : public Node
	{
		private:

			uint32				jointType;
			Contact				*jointContact;
			BodyController		*jointBody[2];
			Point3D				jointAnchor[2];
			float				jointDistance[2];
			float				jointLength;

			void DeleteContact(void);

		protected:

			explicit Joint(uint32 type);
			Joint(const Joint& joint);

		public:

			~Joint() override;

			uint32 GetJointType(void) const
			{
				return (jointType);
			}

			Contact *GetJointContact(void) const
			{
				return (jointContact);
			}

			// The contact tells its joint when it dies.
			void ForgetContact(const Contact *contact)
			{
				if (jointContact == contact)
				{
					jointContact = nullptr;
				}
			}

			BodyController *GetJointBody(int32 index) const
			{
				return (jointBody[index]);
			}

			const Point3D& GetJointAnchor(int32 index) const
			{
				return (jointAnchor[index]);
			}

			float GetJointDistance(int32 index) const
			{
				return (jointDistance[index]);
			}

			// The distance between the two anchors that a two-body joint holds.
			float GetJointLength(void) const
			{
				return (jointLength);
			}

			// The constraints: two bodies (called by a joint contact) and one body held to the fixed world
			// (called by a fixed joint contact), for one step. Each pushes the bodies' velocities so that the held
			// distance is kept, drifting back when it was not; true when it acted.
			virtual bool ApplyBodyConstraint(BodyController *body1, BodyController *body2, float timeStep);
			virtual bool ApplyFixedConstraint(BodyController *body, float timeStep);

			// The node type, then the joint type.
			void PackType(Packer& data) const override;

			// Finds the bodies and makes the contact anew, unless the node is being edited.
			void Preprocess(void) override;

			// An empty joint node of the kind at the cursor, which stays there; null for other kinds.
			static Joint *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	class SphericalJoint final : public Joint
	{
		private:

			SphericalJoint(const SphericalJoint& joint) = default;

		public:

			SphericalJoint();

			Node *Replicate(void) const override;
	};

	class CylindricalJoint final : public Joint
	{
		private:

			CylindricalJoint(const CylindricalJoint& joint) = default;

		public:

			CylindricalJoint();

			Node *Replicate(void) const override;
	};

	class RevoluteJoint final : public Joint
	{
		private:

			RevoluteJoint(const RevoluteJoint& joint) = default;

		public:

			RevoluteJoint();

			Node *Replicate(void) const override;
	};

	class PrismaticJoint final : public Joint
	{
		private:

			PrismaticJoint(const PrismaticJoint& joint) = default;

		public:

			PrismaticJoint();

			Node *Replicate(void) const override;
	};
}
