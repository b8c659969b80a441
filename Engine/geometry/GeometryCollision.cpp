#include "controllers/Collision.h"
#include "core/Clipping.h"
#include "geometry/CollisionTree.h"
#include "geometry/GeometryObject.h"
#include "world/Node.h"

#include <algorithm>
#include <cmath>

using namespace Kz;

namespace
{
	// How far a node's box is grown beyond the query radius, so that rounding never loses a contact.
	constexpr float kNodeMargin = 0.001F;

	// A sphere whose start lies this little behind a face's offset plane still meets the face.
	constexpr float kFaceStartTolerance = -0.001F;

	// Barycentric weights may fall this little below zero at a triangle's edges.
	constexpr float kBarycentricTolerance = -0.00001F;

	// An edge is met this little beyond its end points along it.
	constexpr float kEdgeEndTolerance = 0.00001F;

	// At most the four corners of the swept quadrilateral and one more per clipping plane.
	constexpr int32 kMaxQuadCorners = 10;

	// Whether the point, off the triangle's plane or not, lies over the triangle.
	bool OverTriangle(const Point3D *corner, const Point3D& p)
	{
		Vector3D v0 = corner[1] - corner[0];
		Vector3D v1 = corner[2] - corner[0];
		Vector3D v2 = p - corner[0];
		float d00 = Dot(v0, v0);
		float d01 = Dot(v0, v1);
		float d11 = Dot(v1, v1);
		float d20 = Dot(v2, v0);
		float d21 = Dot(v2, v1);
		float denominator = d00 * d11 - d01 * d01;
		if (!(denominator > 0.0F))
		{
			return (false);
		}

		float v = (d11 * d20 - d01 * d21) / denominator;
		float w = (d00 * d21 - d01 * d20) / denominator;
		return ((v >= kBarycentricTolerance) && (w >= kBarycentricTolerance) && (1.0F - v - w >= kBarycentricTolerance));
	}

	// Cuts the segment to the node's box grown by the margin, slab by slab; false when it misses the box.
	bool ClipSegmentToNode(const CollisionTreeNode *node, float grow, Point3D *p, Point3D *q)
	{
		for (int32 k = 0; k < 3; k++)
		{
			float lo = node->bounds[k * 2] - grow;
			float hi = node->bounds[k * 2 + 1] + grow;
			float a = (*p)[k];
			float b = (*q)[k];
			if (((a < lo) && (b < lo)) || ((a > hi) && (b > hi)))
			{
				return (false);
			}

			float face = (a < lo) ? lo : hi;
			if ((a < lo) || (a > hi))
			{
				*p += (*q - *p) * ((face - a) / (b - a));
				(*p)[k] = face;
			}

			a = (*p)[k];
			face = (b < lo) ? lo : hi;
			if ((b < lo) || (b > hi))
			{
				*q = *p + (*q - *p) * ((face - a) / (b - a));
				(*q)[k] = face;
			}
		}

		return (true);
	}

	// A sphere swept through one tree: the shortened end point, and what the latest contact found.
	struct SphereSweep
	{
		const CollisionLevel	*level;
		float					radius;
		float					grow;
		Vector3D				normal;
		int32					triangle;
	};

	typedef bool ElementTest(SphereSweep *sweep, uint32 element, const Point3D& p, Point3D *q);

	bool TestFace(SphereSweep *sweep, uint32 element, const Point3D& p, Point3D *q)
	{
		const CollisionLevel *level = sweep->level;
		if (element >= (uint32) level->triangleCount)
		{
			return (false);
		}

		Vector4D plane = level->GetTrianglePlane((int32) element);
		Vector3D n = plane.GetVector3D();
		float h = Dot(n, p) + plane.w - sweep->radius;
		if (!(h > kFaceStartTolerance))
		{
			return (false);
		}

		float e = Dot(n, *q) + plane.w - sweep->radius;
		if ((!(e < 0.0F)) || (!(h - e > 0.0F)))
		{
			return (false);
		}

		float s = h / (h - e);
		if (!(s >= 0.0F))
		{
			return (false);
		}

		Point3D c = p + (*q - p) * s;
		Point3D corner[3];
		level->GetTriangle((int32) element, corner);
		if (!OverTriangle(corner, c))
		{
			return (false);
		}

		*q = c;
		sweep->normal = n;
		sweep->triangle = (int32) element;
		return (true);
	}

	bool TestEdge(SphereSweep *sweep, uint32 element, const Point3D& p, Point3D *q)
	{
		const CollisionLevel *level = sweep->level;
		if (element >= (uint32) level->edgeCount)
		{
			return (false);
		}

		const uint16 *edge = level->edge + element * 4;
		const Point3D& a = level->position[edge[0]];
		Vector3D e = level->position[edge[1]] - a;
		float L2 = Dot(e, e);
		Vector3D motion = *q - p;
		float D2 = Dot(motion, motion);
		if ((!(L2 > 0.0F)) || (!(D2 > 0.0F)))
		{
			return (false);
		}

		Vector3D u = e * InverseSqrt(L2);
		float D = std::sqrt(D2);
		Vector3D m = motion / D;
		Vector3D w = p - a;
		float mu = Dot(u, m);
		float wu = Dot(w, u);
		float beta = Dot(w, m) - mu * wu;
		float alpha = 1.0F - mu * mu;
		if ((!(beta < 0.0F)) || (!(alpha > 0.0F)))
		{
			return (false);
		}

		float gamma = Dot(w, w) - wu * wu - sweep->radius * sweep->radius;
		float delta = beta * beta - alpha * gamma;
		if (!(delta > 0.0F))
		{
			return (false);
		}

		float t = (-beta - std::sqrt(delta)) / alpha;
		if ((!(t >= 0.0F)) || (!(t < D)))
		{
			return (false);
		}

		Point3D c = p + m * t;
		float sigma = Dot(c - a, e);
		if ((!(sigma > -kEdgeEndTolerance)) || (!(sigma < L2 + kEdgeEndTolerance)))
		{
			return (false);
		}

		*q = c;
		sweep->normal = (c - a) - u * Dot(c - a, u);
		return (true);
	}

	bool TestVertex(SphereSweep *sweep, uint32 element, const Point3D& p, Point3D *q)
	{
		const CollisionLevel *level = sweep->level;
		if (element >= (uint32) level->vertexCount)
		{
			return (false);
		}

		const Point3D& vertex = level->position[element];
		Vector3D d = *q - p;
		Vector3D w = p - vertex;
		float beta = Dot(d, w);
		float alpha = Dot(d, d);
		if ((!(beta < 0.0F)) || (!(alpha > 0.0F)))
		{
			return (false);
		}

		float delta = beta * beta - alpha * (Dot(w, w) - sweep->radius * sweep->radius);
		if (!(delta > 0.0F))
		{
			return (false);
		}

		float t = (-beta - std::sqrt(delta)) / alpha;
		if ((!(t >= 0.0F)) || (!(t < 1.0F)))
		{
			return (false);
		}

		*q = p + d * t;
		sweep->normal = *q - vertex;
		return (true);
	}

	// The node's elements against the segment from p to *q (both clipped to the node), then its children with
	// copies clipped to each; every contact moves *q back to it, so the earliest contact wins.
	bool SweepNode(SphereSweep *sweep, ElementTest *test, const CollisionTreeNode *node, const Point3D& p, Point3D *q)
	{
		bool hit = false;
		const uint16 *element = node->GetElementArray();
		for (uint32 a = 0; a < node->elementCount; a++)
		{
			hit |= (*test)(sweep, element[a], p, q);
		}

		for (int32 k = 0; k < 8; k++)
		{
			const CollisionTreeNode *child = node->GetChild(k);
			if (child)
			{
				Point3D cp = p;
				Point3D cq = *q;
				if ((ClipSegmentToNode(child, sweep->grow, &cp, &cq)) && (SweepNode(sweep, test, child, cp, &cq)))
				{
					*q = cq;
					hit = true;
				}
			}
		}

		return (hit);
	}

	bool SweepTree(SphereSweep *sweep, ElementTest *test, const CollisionTreeNode *root, const Point3D& p, Point3D *q)
	{
		Point3D cp = p;
		Point3D cq = *q;
		if ((!root) || (!ClipSegmentToNode(root, sweep->grow, &cp, &cq)) || (!SweepNode(sweep, test, root, cp, &cq)))
		{
			return (false);
		}

		*q = cq;
		return (true);
	}

	// Where the segment from p along d, up to the parameter limit, enters the node's box grown by the margin;
	// false when it misses it. inverse holds 1 / d per axis (unused where d is 0).
	bool SegmentEntersBox(const float *bounds, float grow, const Point3D& p, const Vector3D& d, const Vector3D& inverse, float limit, float *entry)
	{
		float t0 = 0.0F;
		float t1 = limit;
		for (int32 k = 0; k < 3; k++)
		{
			float lo = bounds[k * 2] - grow;
			float hi = bounds[k * 2 + 1] + grow;
			if (d[k] == 0.0F)
			{
				if ((p[k] < lo) || (p[k] > hi))
				{
					return (false);
				}

				continue;
			}

			float a = (lo - p[k]) * inverse[k];
			float b = (hi - p[k]) * inverse[k];
			t0 = std::max(t0, std::min(a, b));
			t1 = std::min(t1, std::max(a, b));
		}

		*entry = t0;
		return (t0 <= t1);
	}

	// The segment from p to *q through a search tree, the nearer child first, each node only while it lies
	// before the earliest contact found so far. The elements are tested against the whole segment rather than
	// its part in their box: the contact is the same point.
	bool SweepSearchTree(SphereSweep *sweep, ElementTest *test, const CollisionSearchTree *tree, const Point3D& p, Point3D *q)
	{
		Vector3D d = *q - p;
		float d2 = Dot(d, d);
		Vector3D inverse;
		for (int32 k = 0; k < 3; k++)
		{
			inverse[k] = (d[k] != 0.0F) ? 1.0F / d[k] : 0.0F;
		}

		struct Pending
		{
			const CollisionSearchNode	*node;
			float						entry;
		};

		Pending stack[CollisionSearchTree::kMaxDepth + 1];
		int32 top = 0;
		float limit = 1.0F;
		float entry;
		if (!SegmentEntersBox(tree->GetRoot()->bounds, sweep->grow, p, d, inverse, limit, &entry))
		{
			return (false);
		}

		bool hit = false;
		stack[top++] = {tree->GetRoot(), entry};
		while (top > 0)
		{
			const Pending pending = stack[--top];
			if (pending.entry > limit)
			{
				continue;
			}

			const CollisionSearchNode *node = pending.node;
			for (;;)
			{
				if (node->IsLeaf())
				{
					const uint16 *element = tree->GetElementArray() + node->first;
					for (uint32 a = 0; a < node->count; a++)
					{
						if ((*test)(sweep, element[a], p, q))
						{
							hit = true;
							limit = (d2 > 0.0F) ? Dot(*q - p, d) / d2 : 0.0F;
						}
					}

					break;
				}

				const CollisionSearchNode *first = node + 1;
				const CollisionSearchNode *second = tree->GetNode(node->first);
				float firstEntry, secondEntry;
				bool firstMet = SegmentEntersBox(first->bounds, sweep->grow, p, d, inverse, limit, &firstEntry);
				bool secondMet = SegmentEntersBox(second->bounds, sweep->grow, p, d, inverse, limit, &secondEntry);
				if ((firstMet) && (secondMet))
				{
					if (secondEntry < firstEntry)
					{
						stack[top++] = {first, firstEntry};
						node = second;
					}
					else
					{
						stack[top++] = {second, secondEntry};
						node = first;
					}
				}
				else if (firstMet)
				{
					node = first;
				}
				else if (secondMet)
				{
					node = second;
				}
				else
				{
					break;
				}
			}
		}

		return (hit);
	}

	// One tree of the sphere sweep, through its search tree when it has one.
	bool SweepTrees(SphereSweep *sweep, ElementTest *test, const CollisionTreeStorage *trees, int32 index, const Point3D& p, Point3D *q)
	{
		const CollisionSearchTree *search = trees->GetSearchTree(index);
		if (search)
		{
			return (SweepSearchTree(sweep, test, search, p, q));
		}

		return (SweepTree(sweep, test, trees->GetTree(index), p, q));
	}

	// A capsule swept through the trees: the best parameter so far and its contact.
	struct CapsuleSweep
	{
		const CollisionLevel	*level;
		Point3D					start;
		Vector3D				axis;
		Vector3D				motion;
		float					radius;
		float					best;
		ContactData				contact;
	};

	// Whether the quadrilateral that the segment sweeps up to the best parameter reaches the node's grown box.
	bool QuadReachesNode(const CapsuleSweep *sweep, const float *bounds)
	{
		Point3D buffer[2][kMaxQuadCorners];
		int8 location[kMaxQuadCorners];
		Point3D *corner = buffer[0];
		Point3D *result = buffer[1];
		corner[0] = sweep->start;
		corner[1] = sweep->start + sweep->axis;
		corner[2] = corner[1] + sweep->motion * sweep->best;
		corner[3] = sweep->start + sweep->motion * sweep->best;
		int32 count = 4;

		float grow = sweep->radius + kNodeMargin;

		// Most boxes lie clear of the quadrilateral's own box, which is cheaper to tell than clipping.
		for (int32 k = 0; k < 3; k++)
		{
			float lo = std::min(std::min(corner[0][k], corner[1][k]), std::min(corner[2][k], corner[3][k]));
			float hi = std::max(std::max(corner[0][k], corner[1][k]), std::max(corner[2][k], corner[3][k]));
			if ((hi < bounds[k * 2] - grow) || (lo > bounds[k * 2 + 1] + grow))
			{
				return (false);
			}
		}

		for (int32 k = 0; k < 3; k++)
		{
			Vector3D axis(0.0F, 0.0F, 0.0F);
			axis[k] = 1.0F;
			const Vector4D plane[2] = {Vector4D(axis, grow - bounds[k * 2]), Vector4D(-axis, bounds[k * 2 + 1] + grow)};
			for (const Vector4D& p : plane)
			{
				count = Math::ClipPolygonAgainstPlane(count, corner, p, location, result);
				if (count == 0)
				{
					return (false);
				}

				Point3D *swap = corner;
				corner = result;
				result = swap;
			}
		}

		return (true);
	}

	// The end spheres against one face.
	void TestCapsuleFace(CapsuleSweep *sweep, uint32 element)
	{
		const CollisionLevel *level = sweep->level;
		if (element >= (uint32) level->triangleCount)
		{
			return;
		}

		Vector4D plane = level->GetTrianglePlane((int32) element);
		Vector3D n = plane.GetVector3D();
		float nm = Dot(n, sweep->motion);
		if (!(nm < 0.0F))
		{
			return;
		}

		Point3D corner[3];
		level->GetTriangle((int32) element, corner);
		const Point3D end[2] = {sweep->start, sweep->start + sweep->axis};
		for (const Point3D& e : end)
		{
			float d0 = Dot(n, e) + plane.w - sweep->radius;
			if (!(-sweep->radius < d0))
			{
				continue;
			}

			float d1 = d0 + nm;
			if (!(d1 < 0.0F))
			{
				continue;
			}

			float t = d0 / (d0 - d1);
			if ((t >= 0.0F) && (t < sweep->best))
			{
				Point3D c = e + sweep->motion * t;
				if (OverTriangle(corner, c))
				{
					sweep->best = t;
					sweep->contact.parameter = t;
					sweep->contact.position = c;
					sweep->contact.normal = n;
					sweep->contact.geometryWord = element;
				}
			}
		}
	}

	// The segment against an edge's cylinder (kind 0) or a vertex's sphere (kind 1).
	void TestCapsuleElement(CapsuleSweep *sweep, uint32 element, int32 kind)
	{
		const CollisionLevel *level = sweep->level;
		ContactData contact;
		bool hit = false;
		if (kind == 0)
		{
			if (element < (uint32) level->edgeCount)
			{
				const uint16 *edge = level->edge + element * 4;
				const Point3D& base = level->position[edge[0]];
				hit = Collision::CollideSweptSegmentAndCylinder(sweep->start, sweep->axis, sweep->motion, base, level->position[edge[1]] - base, sweep->radius, &contact, sweep->best);
			}
		}
		else if (element < (uint32) level->vertexCount)
		{
			hit = Collision::CollideSweptSegmentAndSphere(sweep->start, sweep->axis, sweep->motion, level->position[element], sweep->radius, &contact, sweep->best);
		}

		if (hit)
		{
			sweep->best = contact.parameter;
			sweep->contact = contact;
		}
	}

	// Kind -1 for the faces, else as TestCapsuleElement.
	void TestCapsule(CapsuleSweep *sweep, uint32 element, int32 kind)
	{
		if (kind < 0)
		{
			TestCapsuleFace(sweep, element);
		}
		else
		{
			TestCapsuleElement(sweep, element, kind);
		}
	}

	void SweepCapsuleNode(CapsuleSweep *sweep, const CollisionTreeNode *node, int32 kind)
	{
		if (!QuadReachesNode(sweep, node->bounds))
		{
			return;
		}

		const uint16 *element = node->GetElementArray();
		for (uint32 a = 0; a < node->elementCount; a++)
		{
			TestCapsule(sweep, element[a], kind);
		}

		for (int32 k = 0; k < 8; k++)
		{
			const CollisionTreeNode *child = node->GetChild(k);
			if (child)
			{
				SweepCapsuleNode(sweep, child, kind);
			}
		}
	}

	void SweepCapsuleSearchNode(CapsuleSweep *sweep, const CollisionSearchTree *tree, const CollisionSearchNode *node, int32 kind)
	{
		if (!QuadReachesNode(sweep, node->bounds))
		{
			return;
		}

		if (node->IsLeaf())
		{
			const uint16 *element = tree->GetElementArray() + node->first;
			for (uint32 a = 0; a < node->count; a++)
			{
				TestCapsule(sweep, element[a], kind);
			}
		}
		else
		{
			SweepCapsuleSearchNode(sweep, tree, node + 1, kind);
			SweepCapsuleSearchNode(sweep, tree, tree->GetNode(node->first), kind);
		}
	}

	// One tree of the capsule sweep, through its search tree when it has one.
	void SweepCapsuleTree(CapsuleSweep *sweep, const CollisionTreeStorage *trees, int32 index, int32 kind)
	{
		const CollisionSearchTree *search = trees->GetSearchTree(index);
		if (search)
		{
			SweepCapsuleSearchNode(sweep, search, search->GetRoot(), kind);
		}
		else
		{
			SweepCapsuleNode(sweep, trees->GetTree(index), kind);
		}
	}
}

bool GeometryObject::BuildCollisionData(void)
{
	collisionTrees.Free();
	if ((collisionExclusionMask == kCollisionExcludeAll) || (collisionLevel >= geometryLevelCount))
	{
		return (true);
	}

	return (collisionTrees.Build(&geometryLevel[collisionLevel]));
}

void GeometryObject::ScaleCollisionData(float factor)
{
	collisionTrees.Scale(factor);
}

void GeometryObject::OffsetCollisionData(const Vector3D& v)
{
	collisionTrees.Offset(v);
}

bool GeometryObject::DetectCollision(const Point3D& p1, const Point3D& p2, float radius, const Transformable *transformable, ContactData *contact, int32 *triangleIndex) const
{
	const CollisionTreeNode *root = collisionTrees.GetTree(CollisionTreeStorage::kTriangleTree);
	CollisionLevel level;
	if ((!root) || (collisionLevel >= geometryLevelCount) || (!level.Read(&geometryLevel[collisionLevel])))
	{
		return (false);
	}

	Point3D p = p1;
	Point3D q = p2;
	if (transformable)
	{
		const Transform4D& inverse = transformable->GetInverseWorldTransform();
		p = inverse * p1;
		q = inverse * p2;
	}

	SphereSweep sweep;
	sweep.level = &level;
	sweep.radius = radius;
	sweep.grow = radius + kNodeMargin;
	sweep.triangle = -1;

	// The edges and vertices are swept after the faces, each up to the earliest contact so far: a sphere can
	// meet a vertex or an edge before it meets a face or an edge beyond it, and stopping at the later one would
	// let it sink into the geometry.
	bool hit = SweepTrees(&sweep, &TestFace, &collisionTrees, CollisionTreeStorage::kTriangleTree, p, &q);
	if (radius > 0.0F)
	{
		if (SweepTrees(&sweep, &TestEdge, &collisionTrees, CollisionTreeStorage::kEdgeTree, p, &q))
		{
			hit = true;
			sweep.triangle = -1;
		}

		if (SweepTrees(&sweep, &TestVertex, &collisionTrees, CollisionTreeStorage::kVertexTree, p, &q))
		{
			hit = true;
			sweep.triangle = -1;
		}
	}

	if (!hit)
	{
		return (false);
	}

	Point3D position = q;
	Vector3D normal = sweep.normal;
	if (transformable)
	{
		position = transformable->GetWorldTransform() * q;
		normal = normal * transformable->GetInverseWorldTransform();
	}

	Vector3D motion = p2 - p1;
	float m2 = Dot(motion, motion);
	contact->parameter = (m2 > 0.0F) ? Dot(position - p1, motion) / m2 : 0.0F;
	contact->position = position;
	contact->normal = normal;
	contact->geometryWord = (sweep.triangle >= 0) ? (uint32) sweep.triangle : kNoContactTriangle;
	if ((triangleIndex) && (sweep.triangle >= 0))
	{
		*triangleIndex = sweep.triangle;
	}

	return (true);
}

bool GeometryObject::DetectCapsuleCollision(const Point3D& p, const Vector3D& axis, float radius, const Vector3D& motion, const Transformable *transformable, ContactData *contact) const
{
	const CollisionTreeNode *root = collisionTrees.GetTree(CollisionTreeStorage::kTriangleTree);
	CollisionLevel level;
	if ((!root) || (collisionLevel >= geometryLevelCount) || (!level.Read(&geometryLevel[collisionLevel])))
	{
		return (false);
	}

	CapsuleSweep sweep;
	sweep.level = &level;
	sweep.start = p;
	sweep.axis = axis;
	sweep.motion = motion;
	if (transformable)
	{
		const Transform4D& inverse = transformable->GetInverseWorldTransform();
		sweep.start = inverse * p;
		sweep.axis = inverse * axis;
		sweep.motion = inverse * motion;
	}

	sweep.radius = radius;
	sweep.best = 1.0F;
	if (!QuadReachesNode(&sweep, root->bounds))
	{
		return (false);
	}

	SweepCapsuleTree(&sweep, &collisionTrees, CollisionTreeStorage::kTriangleTree, -1);

	// Edges and vertices are always tried: a face met by an end sphere does not rule out the side of the
	// capsule meeting an edge earlier.
	if (collisionTrees.GetTree(CollisionTreeStorage::kEdgeTree))
	{
		SweepCapsuleTree(&sweep, &collisionTrees, CollisionTreeStorage::kEdgeTree, 0);
		if (collisionTrees.GetTree(CollisionTreeStorage::kVertexTree))
		{
			SweepCapsuleTree(&sweep, &collisionTrees, CollisionTreeStorage::kVertexTree, 1);
		}
	}

	if (!(sweep.best < 1.0F))
	{
		return (false);
	}

	*contact = sweep.contact;
	if (transformable)
	{
		contact->position = transformable->GetWorldTransform() * sweep.contact.position;
		contact->normal = sweep.contact.normal * transformable->GetInverseWorldTransform();
	}

	return (true);
}
