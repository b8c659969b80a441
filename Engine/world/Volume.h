#pragma once

#include "core/Bounding.h"
#include "core/Packing.h"

namespace Kz
{
	// The size of an object that has a spatial extent (space, trigger, emitter and shape objects): the object
	// embeds one and forwards its size queries to it. Sizes are exchanged as floats in packing order.
	class Volume
	{
		protected:

			Volume() = default;

			// Reads the size floats; data of versions before 20 wraps them in a chunk header and a terminator.
			// The volume keeps its size when the data is bad.
			void UnpackSize(Unpacker& data, bool wrapped);

		public:

			// The most floats any volume has.
			static constexpr int32 kMaxVolumeSize = 4;

			virtual ~Volume() = default;

			virtual void Pack(Packer& data, uint32 packFlags) const;
			virtual void Unpack(Unpacker& data, uint32 unpackFlags);

			virtual int32 GetVolumeSize(float *size) const;
			virtual void SetVolumeSize(const float *size);

			// In object space.
			virtual void CalculateBoundingSphere(BoundingSphere *sphere) const = 0;
	};

	// A rectangle from the origin along +x and +y.
	class PlateVolume : public Volume
	{
		private:

			Vector2D	plateSize;

		public:

			PlateVolume();
			explicit PlateVolume(const Vector2D& size);

			const Vector2D& GetPlateSize(void) const
			{
				return (plateSize);
			}

			void SetPlateSize(const Vector2D& size)
			{
				plateSize = size;
			}

			int32 GetVolumeSize(float *size) const override;
			void SetVolumeSize(const float *size) override;
			void CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	// A box from the origin along the positive axes.
	class BoxVolume : public Volume
	{
		private:

			Vector3D	boxSize;

		public:

			BoxVolume();
			explicit BoxVolume(const Vector3D& size);

			const Vector3D& GetBoxSize(void) const
			{
				return (boxSize);
			}

			void SetBoxSize(const Vector3D& size)
			{
				boxSize = size;
			}

			int32 GetVolumeSize(float *size) const override;
			void SetVolumeSize(const float *size) override;
			void CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	// An elliptic cylinder around the z axis, standing on the origin.
	class CylinderVolume : public Volume
	{
		private:

			Vector2D	cylinderSize;
			float		cylinderHeight;

		public:

			CylinderVolume();
			CylinderVolume(const Vector2D& size, float height);

			const Vector2D& GetCylinderSize(void) const
			{
				return (cylinderSize);
			}

			float GetCylinderHeight(void) const
			{
				return (cylinderHeight);
			}

			void SetCylinderSize(const Vector2D& size, float height)
			{
				cylinderSize = size;
				cylinderHeight = height;
			}

			int32 GetVolumeSize(float *size) const override;
			void SetVolumeSize(const float *size) override;
			void CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	// An ellipsoid centred on the origin, given by its semi-axes.
	class SphereVolume : public Volume
	{
		private:

			Vector3D	sphereSize;

		public:

			SphereVolume();
			explicit SphereVolume(const Vector3D& size);

			const Vector3D& GetSphereSize(void) const
			{
				return (sphereSize);
			}

			void SetSphereSize(const Vector3D& size)
			{
				sphereSize = size;
			}

			int32 GetVolumeSize(float *size) const override;
			void SetVolumeSize(const float *size) override;
			void CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};

	// An elliptic cylinder of the given height around the z axis, standing on the origin, capped above and
	// below by half-ellipsoids of the same radii and a z semi-axis of its own. Capsules came after the
	// old wrapped form and are never wrapped.
	class CapsuleVolume : public Volume
	{
		private:

			Vector3D	capsuleSize;
			float		capsuleHeight;

		public:

			CapsuleVolume();
			CapsuleVolume(const Vector3D& size, float height);

			const Vector3D& GetCapsuleSize(void) const
			{
				return (capsuleSize);
			}

			float GetCapsuleHeight(void) const
			{
				return (capsuleHeight);
			}

			void SetCapsuleSize(const Vector3D& size, float height)
			{
				capsuleSize = size;
				capsuleHeight = height;
			}

			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetVolumeSize(float *size) const override;
			void SetVolumeSize(const float *size) override;
			void CalculateBoundingSphere(BoundingSphere *sphere) const override;
	};
}
