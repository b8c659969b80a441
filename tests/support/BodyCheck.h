#pragma once

#include "controllers/Collider.h"
#include "geometry/MeshGeometry.h"
#include "geometry/PrimitiveGeometry.h"
#include "geometry/PrimitiveShapes.h"
#include "world/Node.h"

#include <cmath>
#include <cstring>

namespace KzTest
{
	// An upright figure standing at its feet: an upright capsule of the radius, as tall as the height. What lies
	// below the lift is not in its way, as a person steps up onto a kerb or into a bus.
	struct Body
	{
		Kz::Point3D		feet;
		float			radius = 0.25F;
		float			height = 1.7F;
		float			lift = 0.3F;
	};

	// Whether the body reaches into the box, given in the node's space (unscaled nodes).
	inline bool BodyMeetsBox(const Kz::Node *node, const Kz::Point3D& low, const Kz::Point3D& high, const Body& body)
	{
		const Kz::Transform4D& inverse = node->GetInverseWorldTransform();
		float bottom = body.lift + body.radius;
		float top = body.height - body.radius;
		int steps = (top > bottom) ? (int) ((top - bottom) / 0.05F) + 1 : 1;
		for (int a = 0; a <= steps; a++)
		{
			float z = (top > bottom) ? bottom + (top - bottom) * (float) a / (float) steps : bottom;
			Kz::Point3D p = inverse * (body.feet + Kz::Vector3D(0.0F, 0.0F, z));
			float dx = std::fmax(std::fmax(low.x - p.x, p.x - high.x), 0.0F);
			float dy = std::fmax(std::fmax(low.y - p.y, p.y - high.y), 0.0F);
			float dz = std::fmax(std::fmax(low.z - p.z, p.z - high.z), 0.0F);
			if (dx * dx + dy * dy + dz * dz < body.radius * body.radius)
			{
				return (true);
			}
		}

		return (false);
	}

	// The first solid below the root that the body stands in: a drawn box, or a drawn mesh by its bounds, that
	// figures of the collision kind meet; a vehicle's hull ("chassis") counts whatever it collides with and
	// although it is not drawn. Disabled nodes, volumes that are not drawn (rain shelters, triggers) and figures
	// (nodes moved by colliders) are passed over, and so is the node given as the exception.
	inline const Kz::Node *FindSolidAround(const Kz::Node *root, const Body& body, Kz::uint32 kind, const Kz::Node *exception = nullptr)
	{
		using namespace Kz;

		const Node *node = root;
		while (node)
		{
			const Controller *controller = node->GetController();
			bool skip = ((node == exception) || (node->GetNodeFlags() & Node::kNodeDisabled) || ((controller) && (controller->GetBaseControllerType() == kControllerCollider)));
			if ((!skip) && (node->GetNodeType() == kNodeGeometry))
			{
				const Geometry *geometry = static_cast<const Geometry *>(node);
				const GeometryObject *object = geometry->GetGeometryObject();
				const char *name = node->GetNodeName();
				bool hull = ((name) && (std::strcmp(name, "chassis") == 0));
				bool drawn = ((object) && (!(object->GetGeometryFlags() & kGeometryInvisible)));
				if ((object) && ((hull) || ((drawn) && (!(object->GetCollisionExclusionMask() & kind)))))
				{
					if (geometry->GetGeometryType() == kGeometryPrimitive)
					{
						const PrimitiveGeometryObject *primitive = static_cast<const PrimitiveGeometry *>(geometry)->GetPrimitiveObject();
						if ((primitive) && (primitive->GetPrimitiveType() == kPrimitiveBox))
						{
							const SizedPrimitiveGeometryObject *box = static_cast<const SizedPrimitiveGeometryObject *>(primitive);
							if (BodyMeetsBox(node, Point3D(0.0F, 0.0F, 0.0F), Point3D(box->GetShapeSize(0), box->GetShapeSize(1), box->GetShapeSize(2)), body))
							{
								return (node);
							}
						}
					}
					else if (geometry->GetGeometryType() == kGeometryMesh)
					{
						const AlignedBox *bounds = static_cast<const MeshGeometryObject *>(object)->GetBoundingBox();
						if (BodyMeetsBox(node, bounds->min, bounds->max, body))
						{
							return (node);
						}
					}
				}
			}

			node = (skip) ? root->GetNextLevelNode(node) : root->GetNextNode(node);
		}

		return (nullptr);
	}
}
