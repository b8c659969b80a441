#pragma once

#include "world/Node.h"
#include "world/Object.h"
#include "world/Volume.h"

namespace Kz
{
	enum : uint32
	{
		kNodeEmitter		= 'EMIT',
		kObjectEmitter		= 'EMIT'
	};

	enum : uint32
	{
		kEmitterBox			= 'BOX ',
		kEmitterCylinder	= 'CYLD',
		kEmitterSphere		= 'SPHR'
	};

	// The shared volume of emitter nodes, from which particle systems take their starting points. The points
	// are in the emitter node's local space.
	class EmitterObject : public Object, public MainMemory
	{
		private:

			Volume		*emitterVolume;
			uint32		emitterType;
			uint32		emitterData;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			EmitterObject(uint32 type, Volume *volume);

		public:

			uint32 GetEmitterType(void) const
			{
				return (emitterType);
			}

			// Stored and read for the application; the emitter gives it no meaning.
			uint32 GetEmitterData(void) const
			{
				return (emitterData);
			}

			void SetEmitterData(uint32 data)
			{
				emitterData = data;
			}

			const Volume *GetVolume(void) const
			{
				return (emitterVolume);
			}

			// Shared, never copied.
			Object *Replicate(void) const override;

			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// The area of the volume's base.
			virtual float GetEmitterArea(void) const = 0;

			// Each writes a random point of the volume, of its top or of its bottom, and returns it.
			virtual Point3D *GetRandomVolumePoint(Point3D *point) const = 0;
			virtual Point3D *GetRandomTopPoint(Point3D *point) const = 0;
			virtual Point3D *GetRandomBottomPoint(Point3D *point) const = 0;

			// An empty object of the emitter type at the cursor, which stays there; null for other types.
			static EmitterObject *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	// A box from the origin along the positive axes.
	class BoxEmitterObject final : public EmitterObject
	{
		private:

			BoxVolume		boxVolume;

		public:

			BoxEmitterObject();
			explicit BoxEmitterObject(const Vector3D& size);

			const Vector3D& GetBoxSize(void) const
			{
				return (boxVolume.GetBoxSize());
			}

			float GetEmitterArea(void) const override;
			Point3D *GetRandomVolumePoint(Point3D *point) const override;
			Point3D *GetRandomTopPoint(Point3D *point) const override;
			Point3D *GetRandomBottomPoint(Point3D *point) const override;
	};

	// An elliptic cylinder around the z axis from z = 0 to its height.
	class CylinderEmitterObject final : public EmitterObject
	{
		private:

			CylinderVolume		cylinderVolume;

		public:

			CylinderEmitterObject();
			CylinderEmitterObject(const Vector2D& size, float height);

			const Vector2D& GetCylinderSize(void) const
			{
				return (cylinderVolume.GetCylinderSize());
			}

			float GetCylinderHeight(void) const
			{
				return (cylinderVolume.GetCylinderHeight());
			}

			float GetEmitterArea(void) const override;
			Point3D *GetRandomVolumePoint(Point3D *point) const override;
			Point3D *GetRandomTopPoint(Point3D *point) const override;
			Point3D *GetRandomBottomPoint(Point3D *point) const override;
	};

	// An ellipsoid centred on the origin. Its volume points are denser toward the centre than a uniform spread.
	class SphereEmitterObject final : public EmitterObject
	{
		private:

			SphereVolume		sphereVolume;

		public:

			SphereEmitterObject();
			explicit SphereEmitterObject(const Vector3D& size);

			const Vector3D& GetSphereSize(void) const
			{
				return (sphereVolume.GetSphereSize());
			}

			float GetEmitterArea(void) const override;
			Point3D *GetRandomVolumePoint(Point3D *point) const override;
			Point3D *GetRandomTopPoint(Point3D *point) const override;
			Point3D *GetRandomBottomPoint(Point3D *point) const override;
	};

	// A node that marks a volume from which particles are emitted. It draws nothing and has no bounds of its own.
	class Emitter : public Node
	{
		private:

			uint32		emitterType;

		protected:

			explicit Emitter(uint32 type);
			Emitter(const Emitter& emitter) = default;

		public:

			uint32 GetEmitterType(void) const
			{
				return (emitterType);
			}

			EmitterObject *GetObject(void) const
			{
				return (static_cast<EmitterObject *>(Node::GetObject()));
			}

			// The node type, then the emitter type.
			void PackType(Packer& data) const override;

			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;

			// An empty emitter of the emitter type at the cursor, which stays there; null for other types.
			static Emitter *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	class BoxEmitter final : public Emitter
	{
		private:

			BoxEmitter(const BoxEmitter& emitter) = default;

		public:

			BoxEmitter();
			explicit BoxEmitter(const Vector3D& size);

			Node *Replicate(void) const override;
	};

	class CylinderEmitter final : public Emitter
	{
		private:

			CylinderEmitter(const CylinderEmitter& emitter) = default;

		public:

			CylinderEmitter();
			CylinderEmitter(const Vector2D& size, float height);

			Node *Replicate(void) const override;
	};

	class SphereEmitter final : public Emitter
	{
		private:

			SphereEmitter(const SphereEmitter& emitter) = default;

		public:

			SphereEmitter();
			explicit SphereEmitter(const Vector3D& size);

			Node *Replicate(void) const override;
	};
}
