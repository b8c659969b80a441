#pragma once

#include "world/Node.h"
#include "world/Object.h"
#include "world/Volume.h"

namespace Kz
{
	enum : uint32
	{
		kNodeShape			= 'SHAP',
		kObjectShape		= 'SHAP'
	};

	enum : uint32
	{
		kShapeBox			= 'BOX ',
		kShapeCylinder		= 'CYLD',
		kShapeSphere		= 'SPHR',
		kShapeCapsule		= 'CPSL'
	};

	enum : int32
	{
		// The most sample points of a shape (a capsule's).
		kMaxShapeSamplePoints	= 34
	};

	// A symmetric inertia tensor: the six values of its upper triangle.
	struct InertiaTensor
	{
		float		xx;
		float		xy;
		float		xz;
		float		yy;
		float		yz;
		float		zz;
	};

	// The solid volume of a rigid body's part: its kind, its density and its size (held by the volume class of
	// its kind), from which it computes its mass, centroid and inertia tensor in its own space. Shape objects are
	// shared by the copies of a shape node, never copied.
	class ShapeObject : public Object, public MainMemory
	{
		private:

			uint32		shapeType;
			float		shapeDensity;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			explicit ShapeObject(uint32 type);

		public:

			uint32 GetShapeType(void) const
			{
				return (shapeType);
			}

			float GetShapeDensity(void) const
			{
				return (shapeDensity);
			}

			void SetShapeDensity(float density)
			{
				shapeDensity = density;
			}

			virtual Volume *GetVolume(void) = 0;
			virtual const Volume *GetVolume(void) const = 0;

			virtual float CalculateMass(void) const = 0;
			virtual Point3D CalculateCentroid(void) const = 0;

			// About the centroid, in the shape's space.
			virtual void CalculateInertiaTensor(InertiaTensor *tensor) const = 0;

			// The sample points of the surface in the shape's space; returns their count.
			virtual int32 CalculateSamplePoints(Point3D *point) const = 0;

			// For a point of the shape's space inside the shape: how deep it lies and the outward normal of the
			// nearest surface; false for a point outside.
			virtual bool FindPenetration(const Point3D& p, float *depth, Vector3D *normal) const = 0;

			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			void PackType(Packer& data) const override;

			// The density chunk list, then the size as the volume packs it.
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// One category, 'SHAP': a heading and the density.
			int32 GetCategoryCount(void) const override;
			Type GetCategoryType(int32 index, const char **title) const override;
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;

			// The density is raised to 0.0001 when the text gives less.
			void SetCategorySetting(Type category, const Setting *setting) override;

			// An empty object of the shape kind at the cursor, which stays there; null for other kinds.
			static ShapeObject *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	// A box from the origin to its size.
	class BoxShapeObject : public ShapeObject, public BoxVolume
	{
		public:

			BoxShapeObject();
			explicit BoxShapeObject(const Vector3D& size);

			Volume *GetVolume(void) override
			{
				return (this);
			}

			const Volume *GetVolume(void) const override
			{
				return (this);
			}

			float CalculateMass(void) const override;
			Point3D CalculateCentroid(void) const override;
			void CalculateInertiaTensor(InertiaTensor *tensor) const override;
			int32 CalculateSamplePoints(Point3D *point) const override;
			bool FindPenetration(const Point3D& p, float *depth, Vector3D *normal) const override;
	};

	// An elliptic cylinder standing on its base at the origin, rising along +z.
	class CylinderShapeObject : public ShapeObject, public CylinderVolume
	{
		public:

			CylinderShapeObject();
			CylinderShapeObject(const Vector2D& size, float height);

			Volume *GetVolume(void) override
			{
				return (this);
			}

			const Volume *GetVolume(void) const override
			{
				return (this);
			}

			float CalculateMass(void) const override;
			Point3D CalculateCentroid(void) const override;
			void CalculateInertiaTensor(InertiaTensor *tensor) const override;
			int32 CalculateSamplePoints(Point3D *point) const override;
			bool FindPenetration(const Point3D& p, float *depth, Vector3D *normal) const override;
	};

	// An ellipsoid centred at the origin.
	class SphereShapeObject : public ShapeObject, public SphereVolume
	{
		public:

			SphereShapeObject();
			explicit SphereShapeObject(const Vector3D& size);

			Volume *GetVolume(void) override
			{
				return (this);
			}

			const Volume *GetVolume(void) const override
			{
				return (this);
			}

			float CalculateMass(void) const override;
			Point3D CalculateCentroid(void) const override;
			void CalculateInertiaTensor(InertiaTensor *tensor) const override;
			int32 CalculateSamplePoints(Point3D *point) const override;
			bool FindPenetration(const Point3D& p, float *depth, Vector3D *normal) const override;
	};

	// An elliptic cylinder from z = 0 to its height, capped by half-ellipsoids below and above.
	class CapsuleShapeObject : public ShapeObject, public CapsuleVolume
	{
		public:

			CapsuleShapeObject();
			CapsuleShapeObject(const Vector3D& size, float height);

			Volume *GetVolume(void) override
			{
				return (this);
			}

			const Volume *GetVolume(void) const override
			{
				return (this);
			}

			float CalculateMass(void) const override;
			Point3D CalculateCentroid(void) const override;
			void CalculateInertiaTensor(InertiaTensor *tensor) const override;
			int32 CalculateSamplePoints(Point3D *point) const override;
			bool FindPenetration(const Point3D& p, float *depth, Vector3D *normal) const override;
	};

	// A shape node, a direct subnode of a rigid body's geometry node (or, outside any body, a fixed obstacle of
	// the physics world). It keeps two sets of world-space sample points of its surface: the set being written
	// and the one before.
	class Shape : public Node, public ListElement<Shape>
	{
		private:

			uint32		shapeType;
			int32		currentSet;
			int32		samplePointCount;
			Point3D		samplePoint[2][kMaxShapeSamplePoints];

		protected:

			explicit Shape(uint32 type);
			Shape(const Shape& shape);

			// The node with a new object of the kind.
			void AttachObject(ShapeObject *object);

		public:

			~Shape() override;

			ShapeObject *GetObject(void) const
			{
				return (static_cast<ShapeObject *>(Node::GetObject()));
			}

			uint32 GetShapeType(void) const
			{
				return (shapeType);
			}

			int32 GetCurrentSet(void) const
			{
				return (currentSet);
			}

			void SetCurrentSet(int32 set)
			{
				currentSet = set;
			}

			int32 GetSamplePointCount(void) const
			{
				return (samplePointCount);
			}

			const Point3D *GetSamplePointArray(int32 set) const
			{
				return (samplePoint[set]);
			}

			// The sample points by the world transform, into the current set.
			virtual void CalculateSamplePoints(const Transform4D& transform);

			// The node type, then the shape type.
			void PackType(Packer& data) const override;

			// Fills set 0 with the node's world transform and makes set 1 current.
			void Preprocess(void) override;

			// An empty shape node of the kind at the cursor, which stays there (its object comes from the
			// file); null for other kinds.
			static Shape *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	class BoxShape : public Shape
	{
		private:

			BoxShape(const BoxShape& shape) = default;

		public:

			BoxShape();
			explicit BoxShape(const Vector3D& size);

			Node *Replicate(void) const override;
	};

	class CylinderShape : public Shape
	{
		private:

			CylinderShape(const CylinderShape& shape) = default;

		public:

			CylinderShape();
			CylinderShape(const Vector2D& size, float height);

			Node *Replicate(void) const override;
	};

	class SphereShape : public Shape
	{
		private:

			SphereShape(const SphereShape& shape) = default;

		public:

			SphereShape();
			explicit SphereShape(const Vector3D& size);

			Node *Replicate(void) const override;
	};

	class CapsuleShape : public Shape
	{
		private:

			CapsuleShape(const CapsuleShape& shape) = default;

		public:

			CapsuleShape();
			CapsuleShape(const Vector3D& size, float height);

			Node *Replicate(void) const override;
	};
}
