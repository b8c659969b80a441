#pragma once

#include "geometry/Geometry.h"

#include <algorithm>

// Geometry kinds for the tests: an object with a real shape, a box from the origin to its size in object space,
// and a node kind that shows it.
namespace KzTest
{
	class BoxGeometryObject : public Kz::GeometryObject
	{
		public:

			Kz::Vector3D		boxSize;
			mutable int			exteriorQueries = 0;

			explicit BoxGeometryObject(const Kz::Vector3D& size = Kz::Vector3D(1.0F, 1.0F, 1.0F)) : GeometryObject('TBOX')
			{
				boxSize = size;
			}

			// The sphere is exterior when its centre is farther from the box than its radius.
			bool ExteriorSphere(const Kz::Point3D& center, float radius) const override
			{
				exteriorQueries++;
				float dx = std::max({0.0F, -center.x, center.x - boxSize.x});
				float dy = std::max({0.0F, -center.y, center.y - boxSize.y});
				float dz = std::max({0.0F, -center.z, center.z - boxSize.z});
				return (dx * dx + dy * dy + dz * dz > radius * radius);
			}
	};

	// Bounded by the sphere around its object's box.
	class TestGeometry : public Kz::Geometry
	{
		public:

			explicit TestGeometry(BoxGeometryObject *object = nullptr, Kz::Type type = 'TGEO') : Geometry(type)
			{
				if (object)
				{
					SetObject(object);
					object->Release();
				}
			}

			TestGeometry(const TestGeometry& geometry) = default;

			Node *Replicate(void) const override
			{
				return (new TestGeometry(*this));
			}

			BoxGeometryObject *GetBoxObject(void) const
			{
				return (static_cast<BoxGeometryObject *>(GetGeometryObject()));
			}

			bool CalculateBoundingSphere(Kz::BoundingSphere *sphere) const override
			{
				const BoxGeometryObject *object = GetBoxObject();
				if (!object)
				{
					return (false);
				}

				Kz::Vector3D half = object->boxSize * 0.5F;
				sphere->Set(Kz::Point3D(half.x, half.y, half.z), Magnitude(half));
				return (true);
			}
	};
}
