#pragma once

#include "controllers/Collision.h"
#include "geometry/GeometryLevel.h"

#include <cmath>
#include <vector>

// Swept-sphere and swept-capsule answers found by testing every triangle, edge and vertex of a level in turn,
// without the collision trees, and the distance from a point to the surface. The queries walk trees and cut their
// segment as they go; these walk nothing, so the two must agree.
namespace KzTest
{
	using Kz::Point3D;
	using Kz::Vector3D;
	using Kz::Vector4D;

	struct ReferenceHit
	{
		bool		hit = false;
		float		parameter = 1.0F;
		Point3D		center;
		Vector3D	normal;
	};

	// The level's triangles and the edges a sphere can meet first, read once.
	struct ReferenceMesh
	{
		struct Triangle
		{
			Point3D		corner[3];
			Vector3D	normal;
			float		offset;
		};

		struct Edge
		{
			Point3D		a;
			Point3D		b;
		};

		std::vector<Triangle>	triangle;
		std::vector<Edge>		edge;
		std::vector<Point3D>	vertex;

		explicit ReferenceMesh(const Kz::GeometryLevel *level)
		{
			const Point3D *position = level->GetArray<Point3D>(Kz::kArrayPosition);
			const Kz::uint16 *index = level->GetArray<Kz::uint16>(Kz::kArrayTriangle);
			const Vector4D *plane = level->GetArray<Vector4D>(Kz::kArrayPlane);
			const Kz::uint16 *planeIndex = level->GetArray<Kz::uint16>(Kz::kArrayPlaneIndex);
			Kz::uint32 count = level->GetArrayDescriptor(Kz::kArrayTriangle)->elementCount;
			for (Kz::uint32 t = 0; t < count; t++)
			{
				Triangle tri;
				for (int k = 0; k < 3; k++)
				{
					tri.corner[k] = position[index[t * 3 + k]];
				}

				Vector4D p = plane[planeIndex[t]];
				tri.normal = p.GetVector3D();
				tri.offset = p.w;
				triangle.push_back(tri);
			}

			// Open edges, and edges whose faces do not meet at a reflex angle; with them their end points.
			std::vector<bool> marked(level->GetVertexCount(), false);
			const Kz::uint16 *e = level->GetArray<Kz::uint16>(Kz::kArrayEdge);
			Kz::uint32 edgeCount = level->GetArrayDescriptor(Kz::kArrayEdge)->elementCount;
			for (Kz::uint32 k = 0; k < edgeCount; k++, e += 4)
			{
				Vector3D d = position[e[1]] - position[e[0]];
				bool keep = (e[2] == e[3]);
				if ((!keep) && (Kz::SquaredMagnitude(d) > 0.0F))
				{
					Vector3D n1 = plane[e[2]].GetVector3D();
					Vector3D n2 = plane[e[3]].GetVector3D();
					keep = (Kz::Dot(n1, Kz::Cross(n2, Kz::Normalize(d))) > -0.001F);
				}

				if (keep)
				{
					edge.push_back({position[e[0]], position[e[1]]});
					marked[e[0]] = marked[e[1]] = true;
				}
			}

			for (Kz::int32 v = 0; v < level->GetVertexCount(); v++)
			{
				if (marked[v])
				{
					vertex.push_back(position[v]);
				}
			}
		}
	};

	// Whether the point's projection on the triangle's plane lies inside it, by the side of each edge.
	inline bool InsideTriangle(const ReferenceMesh::Triangle& tri, const Point3D& p)
	{
		for (int k = 0; k < 3; k++)
		{
			const Point3D& a = tri.corner[k];
			const Point3D& b = tri.corner[(k + 1) % 3];
			Vector3D side = Kz::Cross(b - a, p - a);
			if (Kz::Dot(side, tri.normal) < -1.0e-5F * Kz::Magnitude(b - a))
			{
				return (false);
			}
		}

		return (true);
	}

	// The smaller root of a t^2 + 2 b t + c = 0 when the quantity is falling (b < 0) and the roots are real.
	inline bool EnteringRoot(float a, float b, float c, float *t)
	{
		float d = b * b - a * c;
		if ((a <= 0.0F) || (b >= 0.0F) || (d <= 0.0F))
		{
			return (false);
		}

		*t = (-b - std::sqrt(d)) / a;
		return (true);
	}

	// The earliest contact with a face, an edge or a vertex.
	inline ReferenceHit ReferenceSphereSweep(const ReferenceMesh& mesh, const Point3D& p, const Point3D& q, float r)
	{
		ReferenceHit best;
		Vector3D motion = q - p;
		for (const ReferenceMesh::Triangle& tri : mesh.triangle)
		{
			float d0 = Kz::Dot(tri.normal, p) + tri.offset - r;
			float d1 = Kz::Dot(tri.normal, q) + tri.offset - r;
			if ((d0 > -0.001F) && (d1 < 0.0F) && (d0 > d1))
			{
				float t = d0 / (d0 - d1);
				Point3D c = p + motion * t;
				if ((t >= 0.0F) && (t < best.parameter) && (InsideTriangle(tri, c)))
				{
					best = {true, t, c, tri.normal};
				}
			}
		}

		if (r <= 0.0F)
		{
			return (best);
		}

		for (const ReferenceMesh::Edge& e : mesh.edge)
		{
			Vector3D u = Kz::Normalize(e.b - e.a);
			Vector3D w = p - e.a;
			Vector3D mPerp = motion - u * Kz::Dot(motion, u);
			Vector3D wPerp = w - u * Kz::Dot(w, u);
			float t;
			if (EnteringRoot(Kz::Dot(mPerp, mPerp), Kz::Dot(mPerp, wPerp), Kz::Dot(wPerp, wPerp) - r * r, &t) && (t >= 0.0F) && (t < best.parameter))
			{
				Point3D c = p + motion * t;
				float along = Kz::Dot(c - e.a, u);
				if ((along > -1.0e-5F) && (along < Kz::Magnitude(e.b - e.a) + 1.0e-5F))
				{
					best = {true, t, c, Kz::Normalize((c - e.a) - u * along)};
				}
			}
		}

		for (const Point3D& v : mesh.vertex)
		{
			Vector3D w = p - v;
			float t;
			if (EnteringRoot(Kz::Dot(motion, motion), Kz::Dot(motion, w), Kz::Dot(w, w) - r * r, &t) && (t >= 0.0F) && (t < best.parameter))
			{
				Point3D c = p + motion * t;
				best = {true, t, c, Kz::Normalize(c - v)};
			}
		}

		return (best);
	}

	// The end spheres against the faces, the capsule's side against the edges and vertices; the earliest wins.
	inline ReferenceHit ReferenceCapsuleSweep(const ReferenceMesh& mesh, const Point3D& a, const Vector3D& axis, float r, const Vector3D& motion)
	{
		ReferenceHit best;
		for (const ReferenceMesh::Triangle& tri : mesh.triangle)
		{
			float nm = Kz::Dot(tri.normal, motion);
			if (nm >= 0.0F)
			{
				continue;
			}

			for (const Point3D& end : {a, a + axis})
			{
				float d0 = Kz::Dot(tri.normal, end) + tri.offset - r;
				float d1 = d0 + nm;
				if ((d0 > -r) && (d1 < 0.0F))
				{
					float t = d0 / (d0 - d1);
					Point3D c = end + motion * t;
					if ((t >= 0.0F) && (t < best.parameter) && (InsideTriangle(tri, c)))
					{
						best = {true, t, c, tri.normal};
					}
				}
			}
		}

		Kz::ContactData contact;
		for (const ReferenceMesh::Edge& e : mesh.edge)
		{
			if (Kz::Collision::CollideSweptSegmentAndCylinder(a, axis, motion, e.a, e.b - e.a, r, &contact, best.parameter))
			{
				best = {true, contact.parameter, contact.position, contact.normal};
			}
		}

		for (const Point3D& v : mesh.vertex)
		{
			if (Kz::Collision::CollideSweptSegmentAndSphere(a, axis, motion, v, r, &contact, best.parameter))
			{
				best = {true, contact.parameter, contact.position, contact.normal};
			}
		}

		return (best);
	}

	// The closest point of a triangle to p, by the region of the triangle that p projects into.
	inline Point3D ClosestPointOnTriangle(const Point3D& p, const Point3D& a, const Point3D& b, const Point3D& c)
	{
		Vector3D ab = b - a;
		Vector3D ac = c - a;
		Vector3D ap = p - a;
		float d1 = Kz::Dot(ab, ap);
		float d2 = Kz::Dot(ac, ap);
		if ((d1 <= 0.0F) && (d2 <= 0.0F))
		{
			return (a);
		}

		Vector3D bp = p - b;
		float d3 = Kz::Dot(ab, bp);
		float d4 = Kz::Dot(ac, bp);
		if ((d3 >= 0.0F) && (d4 <= d3))
		{
			return (b);
		}

		float vc = d1 * d4 - d3 * d2;
		if ((vc <= 0.0F) && (d1 >= 0.0F) && (d3 <= 0.0F))
		{
			return (a + ab * (d1 / (d1 - d3)));
		}

		Vector3D cp = p - c;
		float d5 = Kz::Dot(ab, cp);
		float d6 = Kz::Dot(ac, cp);
		if ((d6 >= 0.0F) && (d5 <= d6))
		{
			return (c);
		}

		float vb = d5 * d2 - d1 * d6;
		if ((vb <= 0.0F) && (d2 >= 0.0F) && (d6 <= 0.0F))
		{
			return (a + ac * (d2 / (d2 - d6)));
		}

		float va = d3 * d6 - d5 * d4;
		if ((va <= 0.0F) && (d4 - d3 >= 0.0F) && (d5 - d6 >= 0.0F))
		{
			return (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6))));
		}

		float denominator = 1.0F / (va + vb + vc);
		return (a + ab * (vb * denominator) + ac * (vc * denominator));
	}

	inline float DistanceToMesh(const ReferenceMesh& mesh, const Point3D& p)
	{
		float best = 1.0e30F;
		for (const ReferenceMesh::Triangle& tri : mesh.triangle)
		{
			float d = Kz::Magnitude(p - ClosestPointOnTriangle(p, tri.corner[0], tri.corner[1], tri.corner[2]));
			best = (d < best) ? d : best;
		}

		return (best);
	}
}
