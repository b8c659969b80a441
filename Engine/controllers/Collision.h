#pragma once

#include "core/Vector.h"

namespace Kz
{
	class Collider;
	class Node;
	class Zone;

	// Where a swept shape first touches something. The parameter is the fraction of the motion at the contact;
	// what the position and normal are depends on the test.
	struct ContactData
	{
		float		parameter;
		Point3D		position;
		Vector3D	normal;

		// The triangle of a geometry's collision level whose face was met; kNoContactTriangle for an edge or a
		// vertex, and for contacts that are not with geometry.
		uint32		geometryWord;
	};

	constexpr uint32 kNoContactTriangle = 0xFFFFFFFF;

	enum CollisionState : int32
	{
		kCollisionStateNone,
		kCollisionStateGeometry,
		kCollisionStateCollider
	};

	// The contact a world sweep found, and the collision record of every collider. After a world sweep the
	// normal has unit length and the position lies on the surface that was met.
	struct CollisionData : ContactData
	{
		// The geometry node that was met, or the model node whose collider a query met; null for a contact
		// between two colliders.
		Node		*hitNode;

		// The other collider of a collider contact, or the collider a query met; else null.
		Collider	*hitCollider;

		// The zone in which the geometry that was met was found.
		Zone		*hitZone;
	};

	// Swept tests: a shape moves by t times its motion vector, t from 0 to 1, and the earliest contact with
	// 0 <= t < tmax is written to the contact with t as its parameter. Each returns false, leaving the contact as
	// it was, when there is none.
	namespace Collision
	{
		// A point against a sphere: the position is the point at contact, the normal the unit vector from the
		// centre to it.
		bool CollideSweptPointAndSphere(const Point3D& p, const Vector3D& v, const Point3D& c, float r, ContactData *contact, float tmax = 1.0F);

		// The segment from p to p + a against a sphere. The position is the point of the segment that touches,
		// the normal the unit vector from the centre to it. Of two end points touching at once, p + a is taken.
		bool CollideSweptSegmentAndSphere(const Point3D& p, const Vector3D& a, const Vector3D& v, const Point3D& c, float r, ContactData *contact, float tmax = 1.0F);

		// The segment from p to p + a against the side of the cylinder of radius r around the axis from b to
		// b + h, without end caps. The position is the point of the segment that touches, the normal the unit
		// vector from the axis to it. A motion along the axis never touches the side.
		bool CollideSweptSegmentAndCylinder(const Point3D& p, const Vector3D& a, const Vector3D& v, const Point3D& b, const Vector3D& h, float r, ContactData *contact, float tmax = 1.0F);
	}
}
