#include "world/Volume.h"

using namespace Kz;

namespace
{
	// The wrapper of the old form: a chunk header before the size and a terminator after it.
	constexpr uint32 kOldVolumeVersion = 20;
	constexpr uint32 kOldVolumeWrapSize = 8;

	int32 GetVectorSize(const Vector3D& v, float *size)
	{
		size[0] = v.x;
		size[1] = v.y;
		size[2] = v.z;
		return (3);
	}
}

void Volume::Pack(Packer& data, uint32) const
{
	float size[kMaxVolumeSize];
	int32 count = GetVolumeSize(size);
	for (int32 i = 0; i < count; i++)
	{
		data << size[i];
	}
}

void Volume::Unpack(Unpacker& data, uint32)
{
	UnpackSize(data, data.GetVersion() < kOldVolumeVersion);
}

void Volume::UnpackSize(Unpacker& data, bool wrapped)
{
	float size[kMaxVolumeSize];
	int32 count = GetVolumeSize(size);

	if (wrapped)
	{
		data.Skip(kOldVolumeWrapSize);
	}

	data.ReadArray(count, size);

	if (wrapped)
	{
		data.Skip(kOldVolumeWrapSize);
	}

	if (data.GetResult() == kEngineOkay)
	{
		SetVolumeSize(size);
	}
}

int32 Volume::GetVolumeSize(float *) const
{
	return (0);
}

void Volume::SetVolumeSize(const float *)
{
}

PlateVolume::PlateVolume() : plateSize(0.0F, 0.0F)
{
}

PlateVolume::PlateVolume(const Vector2D& size) : plateSize(size)
{
}

int32 PlateVolume::GetVolumeSize(float *size) const
{
	size[0] = plateSize.x;
	size[1] = plateSize.y;
	return (2);
}

void PlateVolume::SetVolumeSize(const float *size)
{
	plateSize.Set(size[0], size[1]);
}

void PlateVolume::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	float x = plateSize.x * 0.5F;
	float y = plateSize.y * 0.5F;
	sphere->Set(Point3D(x, y, 0.0F), Sqrt(x * x + y * y));
}

BoxVolume::BoxVolume() : boxSize(0.0F, 0.0F, 0.0F)
{
}

BoxVolume::BoxVolume(const Vector3D& size) : boxSize(size)
{
}

int32 BoxVolume::GetVolumeSize(float *size) const
{
	return (GetVectorSize(boxSize, size));
}

void BoxVolume::SetVolumeSize(const float *size)
{
	boxSize.Set(size[0], size[1], size[2]);
}

void BoxVolume::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	Vector3D half = boxSize * 0.5F;
	sphere->Set(Point3D(half), Magnitude(half));
}

CylinderVolume::CylinderVolume() : cylinderSize(0.0F, 0.0F)
{
	cylinderHeight = 0.0F;
}

CylinderVolume::CylinderVolume(const Vector2D& size, float height) : cylinderSize(size)
{
	cylinderHeight = height;
}

int32 CylinderVolume::GetVolumeSize(float *size) const
{
	size[0] = cylinderSize.x;
	size[1] = cylinderSize.y;
	size[2] = cylinderHeight;
	return (3);
}

void CylinderVolume::SetVolumeSize(const float *size)
{
	cylinderSize.Set(size[0], size[1]);
	cylinderHeight = size[2];
}

void CylinderVolume::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	float r = Fmax(cylinderSize.x, cylinderSize.y);
	float h = cylinderHeight * 0.5F;
	sphere->Set(Point3D(0.0F, 0.0F, h), Sqrt(r * r + h * h));
}

SphereVolume::SphereVolume() : sphereSize(0.0F, 0.0F, 0.0F)
{
}

SphereVolume::SphereVolume(const Vector3D& size) : sphereSize(size)
{
}

int32 SphereVolume::GetVolumeSize(float *size) const
{
	return (GetVectorSize(sphereSize, size));
}

void SphereVolume::SetVolumeSize(const float *size)
{
	sphereSize.Set(size[0], size[1], size[2]);
}

void SphereVolume::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	sphere->Set(Point3D(0.0F, 0.0F, 0.0F), Fmax(Fmax(sphereSize.x, sphereSize.y), sphereSize.z));
}

CapsuleVolume::CapsuleVolume() : capsuleSize(0.0F, 0.0F, 0.0F)
{
	capsuleHeight = 0.0F;
}

CapsuleVolume::CapsuleVolume(const Vector3D& size, float height) : capsuleSize(size)
{
	capsuleHeight = height;
}

void CapsuleVolume::Unpack(Unpacker& data, uint32)
{
	UnpackSize(data, false);
}

int32 CapsuleVolume::GetVolumeSize(float *size) const
{
	size[3] = capsuleHeight;
	return (GetVectorSize(capsuleSize, size) + 1);
}

void CapsuleVolume::SetVolumeSize(const float *size)
{
	capsuleSize.Set(size[0], size[1], size[2]);
	capsuleHeight = size[3];
}

void CapsuleVolume::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	// From the centre, the farthest point is the tip of a cap (h/2 + rz away) unless the caps are flat
	// compared with the radius: then it lies on a cap near its rim, and a sphere of the tip distance
	// would cut the rim off. With d the height above the cylinder's end, the squared distance of the cap's
	// outline is r^2 (1 - d^2 / rz^2) + (h/2 + d)^2; take its largest value for d in [0, rz].
	float r = Fmax(capsuleSize.x, capsuleSize.y);
	float rz = capsuleSize.z;
	float h = capsuleHeight * 0.5F;

	float tip = h + rz;
	float squaredRadius = Fmax(tip * tip, r * r + h * h);
	if ((r > rz) && (rz > 0.0F))
	{
		float k = r * r / (rz * rz) - 1.0F;
		float d = h / k;
		if (d < rz)
		{
			squaredRadius = Fmax(squaredRadius, r * r + h * h + h * h / k);
		}
	}

	sphere->Set(Point3D(0.0F, 0.0F, h), Sqrt(squaredRadius));
}
