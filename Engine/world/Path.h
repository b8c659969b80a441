#pragma once

#include "core/Bounding.h"
#include "core/Packing.h"

namespace Kz
{
	enum : uint32
	{
		kPathComponentLinear		= 'LINE',
		kPathComponentElliptical	= 'ELLP',
		kPathComponentBezier		= 'BEZR'
	};

	// One segment of a path, evaluated by a parameter t from 0 at its beginning to 1 at its end. Tangents are
	// directions, not unit vectors. The base answers what the kinds share: the begin position is the first
	// control point, the end position the second, the begin tangent their difference, and the bounding box
	// that of the control points.
	class PathComponent : public ListElement<PathComponent>, public Packable
	{
		public:

			static constexpr int32 kMaxControlPointCount = 4;

		private:

			uint32		componentType;
			int32		controlPointCount;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			Point3D		controlPoint[kMaxControlPointCount];

			PathComponent(uint32 type, int32 count);

		public:

			~PathComponent() override;

			uint32 GetComponentType(void) const
			{
				return (componentType);
			}

			const Point3D& GetControlPoint(int32 index) const
			{
				return (controlPoint[index]);
			}

			void SetControlPoint(int32 index, const Point3D& p)
			{
				controlPoint[index] = p;
			}

			// A new component of the same type with the same points, in no path.
			virtual PathComponent *Replicate(void) const;

			virtual Point3D GetPosition(float t) const = 0;
			virtual Vector3D GetTangent(float t) const = 0;
			virtual Point3D GetBeginPosition(void) const;
			virtual Vector3D GetBeginTangent(void) const;
			virtual Point3D GetEndPosition(void) const;
			virtual Vector3D GetEndTangent(void) const = 0;
			virtual int32 GetControlPointCount(void) const;
			virtual void GetBoundingBox(AlignedBox *box) const;

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// A new component for the type at the cursor, whose points are then unpacked; null for a type that
			// is not a path component. The cursor stays on the type.
			static PathComponent *Construct(Unpacker& data);

			// A new component of the type with its points at the origin; null for another type.
			static PathComponent *New(uint32 type);
	};

	// A straight line from p0 to p1.
	class LinearPathComponent final : public PathComponent
	{
		public:

			LinearPathComponent();
			LinearPathComponent(const Point3D& begin, const Point3D& end);

			Point3D GetPosition(float t) const override;
			Vector3D GetTangent(float t) const override;
			Vector3D GetEndTangent(void) const override;
	};

	// A quarter ellipse from p0 to p1 that leaves p0 toward p2 and arrives at p1 across that direction.
	class EllipticalPathComponent final : public PathComponent
	{
		private:

			// The parts of p1 - p0 along the leaving direction (u) and across it (v).
			void GetAxes(Vector3D *u, Vector3D *v) const;

		public:

			EllipticalPathComponent();
			EllipticalPathComponent(const Point3D& begin, const Point3D& end, const Point3D& third);

			Point3D GetPosition(float t) const override;
			Vector3D GetTangent(float t) const override;
			Vector3D GetBeginTangent(void) const override;
			Vector3D GetEndTangent(void) const override;
			void GetBoundingBox(AlignedBox *box) const override;
	};

	// A cubic Bezier curve; its tangent is the derivative divided by 3.
	class BezierPathComponent final : public PathComponent
	{
		public:

			BezierPathComponent();
			BezierPathComponent(const Point3D& p0, const Point3D& p1, const Point3D& p2, const Point3D& p3);

			Point3D GetPosition(float t) const override;
			Vector3D GetTangent(float t) const override;
			Point3D GetEndPosition(void) const override;
			Vector3D GetEndTangent(void) const override;
	};

	// A curve of components joined in order, with a normal that gives it a side. The parameter range 0..1 is
	// shared evenly by the components, whatever their lengths. The path owns its components.
	class Path : public Packable
	{
		private:

			List<PathComponent>		componentList;
			Vector3D				pathNormal;

			void CopyComponents(const Path& path);
			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			// The normal starts as +z.
			Path();
			explicit Path(const Vector3D& normal);
			Path(const Path& path);
			virtual ~Path();

			Path& operator =(const Path& path);

			PathComponent *GetFirstComponent(void) const
			{
				return (componentList.First());
			}

			int32 GetComponentCount(void) const
			{
				return (componentList.GetElementCount());
			}

			void AppendComponent(PathComponent *component)
			{
				componentList.Append(component);
			}

			const Vector3D& GetNormal(void) const
			{
				return (pathNormal);
			}

			void SetNormal(const Vector3D& normal)
			{
				pathNormal = normal;
			}

			// The position at t, and optionally the tangent and, with the tangent, the side (tangent x normal).
			// t is clamped to 0..1; an empty path gives the origin and zero vectors.
			Point3D GetPathState(float t, Vector3D *tangent = nullptr, Vector3D *side = nullptr) const;

			// An empty path gives the empty box.
			void GetBoundingBox(AlignedBox *box) const;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};
}
