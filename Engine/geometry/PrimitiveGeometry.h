#pragma once

#include "geometry/Geometry.h"
#include "geometry/Primitive.h"

namespace Kz
{
	class Path;

	// The node of a parametric shape: a geometry of type 'PRIM' whose object is the primitive object of the same
	// primitive type. The node keeps no sizes of its own; it reads them from its object for its bounding sphere
	// (and, for the plate, box and cylinder, for exact visibility and occlusion tests). The public constructors of
	// the kinds make the object from the sizes and build it; the default constructors serve unpacking.
	class PrimitiveGeometry : public Geometry
	{
		private:

			uint32		primitiveType;

		protected:

			explicit PrimitiveGeometry(uint32 type);
			PrimitiveGeometry(const PrimitiveGeometry& primitiveGeometry);

			// Takes the new object (null when it could not be made) and builds it placed at this node.
			void AttachPrimitiveObject(PrimitiveGeometryObject *object);

		public:

			uint32 GetPrimitiveType(void) const
			{
				return (primitiveType);
			}

			// The object when it is a primitive object of this node's type, else null.
			PrimitiveGeometryObject *GetPrimitiveObject(void) const;

			// The shapes swept along a path say so.
			virtual bool PathPrimitive(void) const;

			// The node and geometry types, then the primitive type.
			void PackType(Packer& data) const override;

			// An empty node of the primitive type at the cursor, which stays there; any other type goes to the
			// application's constructors. Null when none builds it.
			static PrimitiveGeometry *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	class PlateGeometry final : public PrimitiveGeometry
	{
		private:

			// The world-space corners, in the order the plate runs around them.
			Point3D		worldCorner[4];

			PlateGeometry(const PlateGeometry& plateGeometry) = default;

		public:

			PlateGeometry();
			explicit PlateGeometry(const Vector2D& size);

			const Point3D *GetWorldCorners(void) const
			{
				return (worldCorner);
			}

			Node *Replicate(void) const override;
			void Preprocess(void) override;
			void CalculatePostTransform1(void) override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	class DiskGeometry final : public PrimitiveGeometry
	{
		private:

			DiskGeometry(const DiskGeometry& diskGeometry) = default;

		public:

			DiskGeometry();
			explicit DiskGeometry(const Vector2D& size);

			Node *Replicate(void) const override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	class HoleGeometry final : public PrimitiveGeometry
	{
		private:

			HoleGeometry(const HoleGeometry& holeGeometry) = default;

		public:

			HoleGeometry();

			// The hole's radii, then the outer half sizes.
			HoleGeometry(const Vector2D& innerSize, const Vector2D& outerSize);

			Node *Replicate(void) const override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	class AnnulusGeometry final : public PrimitiveGeometry
	{
		private:

			AnnulusGeometry(const AnnulusGeometry& annulusGeometry) = default;

		public:

			AnnulusGeometry();

			// The inner radii, then the outer ones.
			AnnulusGeometry(const Vector2D& innerSize, const Vector2D& outerSize);

			Node *Replicate(void) const override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	class BoxGeometry final : public PrimitiveGeometry
	{
		private:

			// The world-space centre and half extents.
			Point3D		worldCenter;
			Vector3D	worldAxis[3];

			BoxGeometry(const BoxGeometry& boxGeometry) = default;

		public:

			BoxGeometry();
			explicit BoxGeometry(const Vector3D& size);

			const Point3D& GetWorldCenter(void) const
			{
				return (worldCenter);
			}

			const Vector3D *GetWorldAxes(void) const
			{
				return (worldAxis);
			}

			Node *Replicate(void) const override;
			void Preprocess(void) override;
			void CalculatePostTransform1(void) override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	class PyramidGeometry final : public PrimitiveGeometry
	{
		private:

			PyramidGeometry(const PyramidGeometry& pyramidGeometry) = default;

		public:

			PyramidGeometry();
			PyramidGeometry(const Vector2D& size, float height);

			Node *Replicate(void) const override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	class CylinderGeometry final : public PrimitiveGeometry
	{
		private:

			// The world-space centre of the top; the bottom's is the node's world position.
			Point3D		worldTop;
			float		worldRadius;

			CylinderGeometry(const CylinderGeometry& cylinderGeometry) = default;

		public:

			CylinderGeometry();
			CylinderGeometry(const Vector2D& size, float height);

			const Point3D& GetWorldTop(void) const
			{
				return (worldTop);
			}

			float GetWorldRadius(void) const
			{
				return (worldRadius);
			}

			Node *Replicate(void) const override;
			void Preprocess(void) override;
			void CalculatePostTransform1(void) override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	class ConeGeometry final : public PrimitiveGeometry
	{
		private:

			ConeGeometry(const ConeGeometry& coneGeometry) = default;

		public:

			ConeGeometry();
			ConeGeometry(const Vector2D& size, float height);

			Node *Replicate(void) const override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	class TruncatedConeGeometry final : public PrimitiveGeometry
	{
		private:

			TruncatedConeGeometry(const TruncatedConeGeometry& truncatedConeGeometry) = default;

		public:

			TruncatedConeGeometry();
			TruncatedConeGeometry(const Vector2D& size, float height, float ratio);

			Node *Replicate(void) const override;

			// The smallest sphere around the base and top ellipses' bounding circles.
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	class SphereGeometry final : public PrimitiveGeometry
	{
		private:

			SphereGeometry(const SphereGeometry& sphereGeometry) = default;

		public:

			SphereGeometry();
			explicit SphereGeometry(const Vector3D& size);

			Node *Replicate(void) const override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	class DomeGeometry final : public PrimitiveGeometry
	{
		private:

			DomeGeometry(const DomeGeometry& domeGeometry) = default;

		public:

			DomeGeometry();
			explicit DomeGeometry(const Vector3D& size);

			Node *Replicate(void) const override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	class TorusGeometry final : public PrimitiveGeometry
	{
		private:

			TorusGeometry(const TorusGeometry& torusGeometry) = default;

		public:

			TorusGeometry();
			TorusGeometry(const Vector2D& primarySize, float secondaryRadius);

			Node *Replicate(void) const override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	// A shape swept along a path, with a connector to the path marker the path came from. The connector is packed
	// here, in a list of its own; a copy of the node starts without a target. Nothing here rebuilds the shape when
	// the marker's path changes: the object takes a new path and is built again.
	class PathPrimitiveGeometry : public PrimitiveGeometry
	{
		private:

			Connector		pathConnector;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			explicit PathPrimitiveGeometry(uint32 type);
			PathPrimitiveGeometry(const PathPrimitiveGeometry& pathPrimitiveGeometry);

		public:

			// The path marker, or null.
			Node *GetPathMarker(void) const
			{
				return (static_cast<Node *>(pathConnector.GetTarget()));
			}

			void SetPathMarker(Node *marker)
			{
				pathConnector = marker;
			}

			bool PathPrimitive(void) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	class TubeGeometry final : public PathPrimitiveGeometry
	{
		private:

			TubeGeometry(const TubeGeometry& tubeGeometry) = default;

		public:

			TubeGeometry();
			TubeGeometry(const Path *path, const Vector2D& size);

			Node *Replicate(void) const override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	class ExtrusionGeometry final : public PathPrimitiveGeometry
	{
		private:

			ExtrusionGeometry(const ExtrusionGeometry& extrusionGeometry) = default;

		public:

			ExtrusionGeometry();
			ExtrusionGeometry(const Path *path, const Vector2D& size, float height);

			Node *Replicate(void) const override;

			// The box the walls fill: the size, and the height above the path's own depth in z.
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	class RevolutionGeometry final : public PathPrimitiveGeometry
	{
		private:

			RevolutionGeometry(const RevolutionGeometry& revolutionGeometry) = default;

		public:

			RevolutionGeometry();
			RevolutionGeometry(const Path *path, const Vector2D& size, float height);

			Node *Replicate(void) const override;

			// Around the distances from the axis and the heights the profile reaches.
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};
}
