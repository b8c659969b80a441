/*
 * Computes the mass, centroid, inertia tensor, sample points and point penetration of four kinds
 * of solid, and places them in the world as nodes. The object holds the density and, through its
 * volume base class, the size; the geometry methods read these on each call and cache nothing. A
 * node asks its object for sample points in local space and transforms them into one of two
 * buffers. On loading, Construct peeks at the kind to choose a class, and Unpack then fills the
 * object. A node needs its object before Preprocess, or it starts with no sample points.
 */
#include "controllers/Shape.h"
#include "controllers/Physics.h"
#include "core/StringTable.h"
#include "core/Text.h"
#include "interface/InterfaceMgr.h"

using namespace Kz;

namespace
{
	enum : uint32
	{
		// Serves both as the chunk type in packed data and as the identifier of the density
		// setting, so a new value would leave density chunks already written unrecognised.
		kShapeChunkDensity		= 'DENS'
	};

	// The floor for a density entered as a setting; UnpackChunk does not apply it and accepts
	// smaller positive values.
	constexpr float kMinShapeDensity = 0.0001F;

	// The single-precision values the mass properties are defined with.
	constexpr float kShapePi = 3.1415927F;
	// 1/12, the divisor in a solid box's moments of inertia.
	constexpr float kShapeBoxFactor = 0.083333336F;
	// Pi / 12: the volume factor and the divisor 12 in one product.
	constexpr float kShapeCylinderFactor = 0.2617994F;
	constexpr float kShapeSphereVolume = 4.1887903F;
	// A fifth of kShapeSphereVolume, since an ellipsoid's moments are mass / 5 times two squared
	// semi-axes.
	constexpr float kShapeSphereFactor = 0.83775806F;
	// Half of kShapeSphereVolume: the volume factor of one capsule cap.
	constexpr float kShapeCapFactor = 2.0943952F;
	// The sine and cosine of 45 degrees.
	constexpr float kShapeRingFactor = 0.70710677F;

	// Eight points (a cos phi, b sin phi, z) for phi = 0, 45, ... 315 degrees.
	Point3D *WriteRing(Point3D *point, float a, float b, float z)
	{
		static const float kCos[8] = {1.0F, kShapeRingFactor, 0.0F, -kShapeRingFactor, -1.0F, -kShapeRingFactor, 0.0F, kShapeRingFactor};
		for (int32 k = 0; k < 8; k++)
		{
			// The sine is the cosine 90 degrees earlier, which is six entries on, modulo 8: for k
			// = 2 the index is 0, giving sin 90 = 1.
			point[k].Set(a * kCos[k], b * kCos[(k + 6) & 7], z);
		}

		// Returning the next free slot lets callers chain rings in one array.
		return (point + 8);
	}

	// Depth and normal of a point inside an ellipsoid of the semi-axes centred at the origin: measured along the
	// ray from the centre, the normal being the gradient of the ellipsoid's equation.
	bool FindEllipsoidPenetration(const Point3D& p, const Vector3D& axes, float *depth, Vector3D *normal)
	{
		// Scaling by the semi-axes turns the ellipsoid into a unit sphere, so f is below 1 only
		// inside. No semi-axis may be zero.
		Vector3D q(p.x / axes.x, p.y / axes.y, p.z / axes.z);
		float f = SquaredMagnitude(q);
		if (f >= 1.0F)
		{
			return (false);
		}

		// The centre has no ray direction and would make the division by s below fail, so it gets
		// the shortest semi-axis and a fixed normal.
		if (f <= 0.0F)
		{
			*depth = Fmin(axes.x, Fmin(axes.y, axes.z));
			normal->Set(0.0F, 0.0F, 1.0F);
			return (true);
		}

		// p / s lies on the surface, so the depth is its distance from the centre less that of p.
		// With semi-axes of 2 and p = (1, 0, 0), f = 0.25, s = 0.5 and the depth is 1 * (2 - 1) =
		// 1.
		float s = Sqrt(f);
		*depth = Magnitude(p) * (1.0F / s - 1.0F);
		*normal = Normalize(Vector3D(p.x / (axes.x * axes.x), p.y / (axes.y * axes.y), p.z / (axes.z * axes.z)));
		return (true);
	}

	// Depth and normal toward the side of an elliptic cylinder around the z axis; false outside it.
	bool FindSidePenetration(const Point3D& p, float rx, float ry, float *depth, Vector3D *normal)
	{
		// The same ray method in the xy plane. The height is not tested here, so callers must
		// bound z themselves.
		float f = (p.x * p.x) / (rx * rx) + (p.y * p.y) / (ry * ry);
		if (f >= 1.0F)
		{
			return (false);
		}

		// On the axis there is no direction to measure along, hence a fixed normal here too.
		if (f <= 0.0F)
		{
			*depth = Fmin(rx, ry);
			normal->Set(1.0F, 0.0F, 0.0F);
			return (true);
		}

		float s = Sqrt(f);
		*depth = Sqrt(p.x * p.x + p.y * p.y) * (1.0F / s - 1.0F);
		*normal = Normalize(Vector3D(p.x / (rx * rx), p.y / (ry * ry), 0.0F));
		return (true);
	}
}

ShapeObject::ShapeObject(uint32 type) : Object(kObjectShape)
{
	shapeType = type;
	shapeDensity = 1.0F;
}

ShapeObject *ShapeObject::Construct(Unpacker& data, uint32)
{
	// This is the value PackType writes after the base class's part. The new object has density 1
	// and its volume's initial size until Unpack runs.
	switch (data.PeekType())
	{
		case kShapeBox:

			return (new BoxShapeObject);

		case kShapeCylinder:

			return (new CylinderShapeObject);

		case kShapeSphere:

			return (new SphereShapeObject);

		case kShapeCapsule:

			return (new CapsuleShapeObject);
	}

	return (nullptr);
}

int32 ShapeObject::GetObjectSize(float *size) const
{
	// Each concrete shape object is also the volume that GetVolume returns, so the size is held in
	// one place.
	return (GetVolume()->GetVolumeSize(size));
}

void ShapeObject::SetObjectSize(const float *size)
{
	GetVolume()->SetVolumeSize(size);
}

void ShapeObject::PackType(Packer& data) const
{
	Object::PackType(data);
	data << shapeType;
}

void ShapeObject::Pack(Packer& data, uint32 packFlags) const
{
	Object::Pack(data, packFlags);
	// The 4 is the byte size of the float that follows; the two must change together.
	data << ChunkHeader{kShapeChunkDensity, 4} << shapeDensity;
	// Marks where the chunks end and the volume's own data begins.
	data << TerminatorChunk;
	GetVolume()->Pack(data, packFlags);
}

void ShapeObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	// The three reads must keep the order in which Pack writes.
	Object::Unpack(data, unpackFlags);
	UnpackChunkList(this, &ShapeObject::UnpackChunk, data, unpackFlags);
	GetVolume()->Unpack(data, unpackFlags);
}

bool ShapeObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kShapeChunkDensity)
	{
		return (false);
	}

	float density = 0.0F;
	data >> density;
	// A failed read keeps the density already held. NaN fails both comparisons below, so it is
	// rejected along with zero, negative values and infinity.
	if (data.GetResult() == kEngineOkay)
	{
		// A density that is no positive number would give a body no mass or an infinite one.
		if ((density > 0.0F) && (density < 1.0e30F))
		{
			shapeDensity = density;
		}
		else
		{
			data.Invalidate();
		}
	}

	// True means the chunk was recognised, even if its value was bad; that error travels in the
	// unpacker's result.
	return (true);
}

int32 ShapeObject::GetCategoryCount(void) const
{
	return (1);
}

Type ShapeObject::GetCategoryType(int32 index, const char **title) const
{
	// The title is left unwritten for any other index.
	if (index != 0)
	{
		return (0);
	}

	*title = InterfaceMgr::GetEngineString(StringID(kObjectShape));
	return (kObjectShape);
}

int32 ShapeObject::GetCategorySettingCount(Type category) const
{
	// Must match the indices GetCategorySetting answers, 0 and 1.
	return ((category == kObjectShape) ? 2 : 0);
}

Setting *ShapeObject::GetCategorySetting(Type category, int32 index, uint32) const
{
	if (category != kObjectShape)
	{
		return (nullptr);
	}

	if (index == 0)
	{
		return (new HeadingSetting(kObjectShape, InterfaceMgr::GetEngineString(StringID(kObjectShape, kObjectShape))));
	}

	if (index == 1)
	{
		return (new TextSetting(kShapeChunkDensity, shapeDensity, InterfaceMgr::GetEngineString(StringID(kObjectShape, kObjectShape, kShapeChunkDensity))));
	}

	return (nullptr);
}

void ShapeObject::SetCategorySetting(Type category, const Setting *setting)
{
	// The type is tested before the cast to TextSetting below.
	if ((category == kObjectShape) && (setting->GetSettingIdentifier() == kShapeChunkDensity) && (setting->GetSettingType() == 'TEXT'))
	{
		float density = Text::StringToFloat(static_cast<const TextSetting *>(setting)->GetText());
		// NaN fails this comparison and so also becomes the minimum.
		shapeDensity = (density >= kMinShapeDensity) ? density : kMinShapeDensity;
	}
}

BoxShapeObject::BoxShapeObject() : ShapeObject(kShapeBox)
{
}

BoxShapeObject::BoxShapeObject(const Vector3D& size) : ShapeObject(kShapeBox), BoxVolume(size)
{
}

float BoxShapeObject::CalculateMass(void) const
{
	const Vector3D& s = GetBoxSize();
	return (s.x * s.y * s.z * GetShapeDensity());
}

Point3D BoxShapeObject::CalculateCentroid(void) const
{
	const Vector3D& s = GetBoxSize();
	// The box has a corner at the origin, so its centre is at half its size.
	return (Point3D(s.x * 0.5F, s.y * 0.5F, s.z * 0.5F));
}

void BoxShapeObject::CalculateInertiaTensor(InertiaTensor *tensor) const
{
	const Vector3D& s = GetBoxSize();
	// A twelfth of the mass. With edges 1, 2, 3 and density 12 the mass is 72, d = 6 and xx = 6 *
	// (4 + 9) = 78.
	float d = s.x * s.y * s.z * GetShapeDensity() * kShapeBoxFactor;
	*tensor = {d * (s.y * s.y + s.z * s.z), 0.0F, 0.0F, d * (s.x * s.x + s.z * s.z), 0.0F, d * (s.x * s.x + s.y * s.y)};
}

int32 BoxShapeObject::CalculateSamplePoints(Point3D *point) const
{
	const Vector3D& s = GetBoxSize();
	for (int32 k = 0; k < 8; k++)
	{
		// The bits of k choose the near or far face on x, y and z: k = 5 gives (s.x, 0, s.z).
		point[k].Set((k & 1) ? s.x : 0.0F, (k & 2) ? s.y : 0.0F, (k & 4) ? s.z : 0.0F);
	}

	return (8);
}

bool BoxShapeObject::FindPenetration(const Point3D& p, float *depth, Vector3D *normal) const
{
	const Vector3D& s = GetBoxSize();
	// Negative means that no axis has been measured yet.
	float best = -1.0F;
	for (int32 k = 0; k < 3; k++)
	{
		float low = p[k];
		float high = s[k] - p[k];
		// A point on a face counts as outside. The normal may already have been written by an
		// earlier axis when this returns false.
		if ((low <= 0.0F) || (high <= 0.0F))
		{
			return (false);
		}

		// The nearest face wins, and the earlier axis on a tie. For size (4, 2, 2) and p = (1,
		// 1.5, 1), x gives 1, y gives 0.5 toward its high face and z gives 1, so the result is 0.5
		// along +y.
		if ((best < 0.0F) || (Fmin(low, high) < best))
		{
			best = Fmin(low, high);
			normal->Set(0.0F, 0.0F, 0.0F);
			(*normal)[k] = (low < high) ? -1.0F : 1.0F;
		}
	}

	*depth = best;
	return (true);
}

CylinderShapeObject::CylinderShapeObject() : ShapeObject(kShapeCylinder)
{
}

CylinderShapeObject::CylinderShapeObject(const Vector2D& size, float height) : ShapeObject(kShapeCylinder), CylinderVolume(size, height)
{
}

float CylinderShapeObject::CalculateMass(void) const
{
	const Vector2D& r = GetCylinderSize();
	return (kShapePi * r.x * r.y * GetCylinderHeight() * GetShapeDensity());
}

Point3D CylinderShapeObject::CalculateCentroid(void) const
{
	return (Point3D(0.0F, 0.0F, GetCylinderHeight() * 0.5F));
}

void CylinderShapeObject::CalculateInertiaTensor(InertiaTensor *tensor) const
{
	const Vector2D& r = GetCylinderSize();
	float h = GetCylinderHeight();
	// A twelfth of the mass; the factor 3 in zz makes that a quarter of the mass.
	float d = r.x * r.y * h * GetShapeDensity() * kShapeCylinderFactor;
	*tensor = {d * (h * h + 3.0F * r.y * r.y), 0.0F, 0.0F, d * (h * h + 3.0F * r.x * r.x), 0.0F, 3.0F * d * (r.x * r.x + r.y * r.y)};
}

int32 CylinderShapeObject::CalculateSamplePoints(Point3D *point) const
{
	const Vector2D& r = GetCylinderSize();
	point = WriteRing(point, r.x, r.y, 0.0F);
	WriteRing(point, r.x, r.y, GetCylinderHeight());
	return (16);
}

bool CylinderShapeObject::FindPenetration(const Point3D& p, float *depth, Vector3D *normal) const
{
	float h = GetCylinderHeight();
	// Tested here because FindSidePenetration ignores z.
	if ((p.z <= 0.0F) || (p.z >= h))
	{
		return (false);
	}

	const Vector2D& r = GetCylinderSize();
	if (!FindSidePenetration(p, r.x, r.y, depth, normal))
	{
		return (false);
	}

	// The side's depth stands unless an end is strictly nearer. On the axis, with radii 1, height
	// 4 and z = 0.25, the side gives 1 and the base replaces it with 0.25.
	if (p.z < *depth)
	{
		*depth = p.z;
		normal->Set(0.0F, 0.0F, -1.0F);
	}

	if (h - p.z < *depth)
	{
		*depth = h - p.z;
		normal->Set(0.0F, 0.0F, 1.0F);
	}

	return (true);
}

SphereShapeObject::SphereShapeObject() : ShapeObject(kShapeSphere)
{
}

SphereShapeObject::SphereShapeObject(const Vector3D& size) : ShapeObject(kShapeSphere), SphereVolume(size)
{
}

float SphereShapeObject::CalculateMass(void) const
{
	const Vector3D& s = GetSphereSize();
	return (kShapeSphereVolume * s.x * s.y * s.z * GetShapeDensity());
}

Point3D SphereShapeObject::CalculateCentroid(void) const
{
	return (Point3D(0.0F, 0.0F, 0.0F));
}

void SphereShapeObject::CalculateInertiaTensor(InertiaTensor *tensor) const
{
	const Vector3D& s = GetSphereSize();
	float d = s.x * s.y * s.z * GetShapeDensity() * kShapeSphereFactor;
	*tensor = {d * (s.y * s.y + s.z * s.z), 0.0F, 0.0F, d * (s.x * s.x + s.z * s.z), 0.0F, d * (s.x * s.x + s.y * s.y)};
}

int32 SphereShapeObject::CalculateSamplePoints(Point3D *point) const
{
	const Vector3D& s = GetSphereSize();
	point = WriteRing(point, s.x, s.y, 0.0F);
	// Rings at 45 degrees above and below the equator: both the radius and the height shrink by
	// the same factor.
	point = WriteRing(point, kShapeRingFactor * s.x, kShapeRingFactor * s.y, kShapeRingFactor * s.z);
	point = WriteRing(point, kShapeRingFactor * s.x, kShapeRingFactor * s.y, -kShapeRingFactor * s.z);
	point[0].Set(0.0F, 0.0F, s.z);
	point[1].Set(0.0F, 0.0F, -s.z);
	return (26);
}

bool SphereShapeObject::FindPenetration(const Point3D& p, float *depth, Vector3D *normal) const
{
	return (FindEllipsoidPenetration(p, GetSphereSize(), depth, normal));
}

CapsuleShapeObject::CapsuleShapeObject() : ShapeObject(kShapeCapsule)
{
}

CapsuleShapeObject::CapsuleShapeObject(const Vector3D& size, float height) : ShapeObject(kShapeCapsule), CapsuleVolume(size, height)
{
}

float CapsuleShapeObject::CalculateMass(void) const
{
	const Vector3D& s = GetCapsuleSize();
	return ((kShapePi * s.x * s.y * GetCapsuleHeight() + kShapeSphereVolume * s.x * s.y * s.z) * GetShapeDensity());
}

Point3D CapsuleShapeObject::CalculateCentroid(void) const
{
	// The two caps are equal, so they balance about the middle of the cylinder.
	return (Point3D(0.0F, 0.0F, GetCapsuleHeight() * 0.5F));
}

void CapsuleShapeObject::CalculateInertiaTensor(InertiaTensor *tensor) const
{
	const Vector3D& s = GetCapsuleSize();
	float h = GetCapsuleHeight();
	float rho = GetShapeDensity();
	// The mass of one cap; g is a twelfth of the cylinder's mass.
	float f = kShapeCapFactor * s.x * s.y * s.z * rho;
	float g = kShapeCylinderFactor * s.x * s.y * h * rho;
	// Moves both caps from their flat faces to the capsule's centroid by the parallel axis
	// theorem. A cap's own centroid lies 3/8 s.z beyond its face, which gives the term in s.z * h.
	float l = 0.75F * s.z * h + 0.5F * h * h;
	float xx = f * (l + 0.4F * (s.y * s.y + s.z * s.z)) + g * (h * h + 3.0F * s.y * s.y);
	float yy = f * (l + 0.4F * (s.x * s.x + s.z * s.z)) + g * (h * h + 3.0F * s.x * s.x);
	// The caps are shifted along z only, so l has no part in this moment.
	float zz = (0.4F * f + 3.0F * g) * (s.x * s.x + s.y * s.y);
	*tensor = {xx, 0.0F, 0.0F, yy, 0.0F, zz};
}

int32 CapsuleShapeObject::CalculateSamplePoints(Point3D *point) const
{
	const Vector3D& s = GetCapsuleSize();
	float h = GetCapsuleHeight();
	point = WriteRing(point, s.x, s.y, 0.0F);
	point = WriteRing(point, s.x, s.y, h);
	point = WriteRing(point, kShapeRingFactor * s.x, kShapeRingFactor * s.y, h + kShapeRingFactor * s.z);
	point = WriteRing(point, kShapeRingFactor * s.x, kShapeRingFactor * s.y, -kShapeRingFactor * s.z);
	point[0].Set(0.0F, 0.0F, h + s.z);
	point[1].Set(0.0F, 0.0F, -s.z);
	// Four rings of 8 and two poles, which exactly fills kMaxShapeSamplePoints; another point here
	// needs a larger limit.
	return (34);
}

bool CapsuleShapeObject::FindPenetration(const Point3D& p, float *depth, Vector3D *normal) const
{
	const Vector3D& s = GetCapsuleSize();
	float h = GetCapsuleHeight();
	// Beyond either end the point is measured against the full ellipsoid centred on that end.
	// Between the ends only the side counts, as the flat ends are inside the solid.
	if (p.z < 0.0F)
	{
		return (FindEllipsoidPenetration(p, s, depth, normal));
	}

	if (p.z > h)
	{
		return (FindEllipsoidPenetration(Point3D(p.x, p.y, p.z - h), s, depth, normal));
	}

	return (FindSidePenetration(p, s.x, s.y, depth, normal));
}

Shape::Shape(uint32 type) : Node(kNodeShape)
{
	shapeType = type;
	currentSet = 0;
	samplePointCount = 0;
}

Shape::Shape(const Shape& shape) : Node(shape), ListElement<Shape>()
{
	shapeType = shape.shapeType;
	// The copy joins no list and takes no sample points; its count stays 0 until
	// CalculateSamplePoints runs.
	currentSet = 0;
	samplePointCount = 0;
}

Shape::~Shape()
{
}

void Shape::AttachObject(ShapeObject *object)
{
	// The node must take hold of the object before the creator's reference is released.
	SetObject(object);
	object->Release();
}

void Shape::CalculateSamplePoints(const Transform4D& transform)
{
	const ShapeObject *object = GetObject();
	if (!object)
	{
		samplePointCount = 0;
		return;
	}

	// The points are written in local space and transformed in place. The other set is untouched,
	// but the count is shared by both.
	Point3D *point = samplePoint[currentSet];
	samplePointCount = object->CalculateSamplePoints(point);
	for (int32 a = 0; a < samplePointCount; a++)
	{
		point[a] = transform * point[a];
	}
}

void Shape::PackType(Packer& data) const
{
	Node::PackType(data);
	data << shapeType;
}

void Shape::Preprocess(void)
{
	Node::Preprocess();
	currentSet = 0;
	CalculateSamplePoints(GetWorldTransform());
	// The next calculation then writes set 1 and leaves set 0 as the earlier positions.
	currentSet = 1;

	// Outside any body the shape is a fixed obstacle of the world's physics.
	const Node *super = GetSuperNode();
	const Controller *controller = (super) ? super->GetController() : nullptr;
	// Only the direct super node is examined, so a rigid body higher up does not stop the shape
	// from being registered as static.
	if ((!controller) || (controller->GetControllerType() != kControllerRigidBody))
	{
		PhysicsController *physics = PhysicsController::FindPhysicsController(this);
		if (physics)
		{
			physics->AddStaticShape(this);
		}
	}
}

Shape *Shape::Construct(Unpacker& data, uint32)
{
	switch (data.PeekType())
	{
		case kShapeBox:

			return (new BoxShape);

		case kShapeCylinder:

			return (new CylinderShape);

		case kShapeSphere:

			return (new SphereShape);

		case kShapeCapsule:

			return (new CapsuleShape);
	}

	return (nullptr);
}

BoxShape::BoxShape() : Shape(kShapeBox)
{
}

BoxShape::BoxShape(const Vector3D& size) : Shape(kShapeBox)
{
	// Unlike the default constructor, this gives the node its object at once.
	AttachObject(new BoxShapeObject(size));
}

Node *BoxShape::Replicate(void) const
{
	// The kind's copy constructor is private, so outside code copies a node through Replicate.
	return (new BoxShape(*this));
}

CylinderShape::CylinderShape() : Shape(kShapeCylinder)
{
}

CylinderShape::CylinderShape(const Vector2D& size, float height) : Shape(kShapeCylinder)
{
	AttachObject(new CylinderShapeObject(size, height));
}

Node *CylinderShape::Replicate(void) const
{
	return (new CylinderShape(*this));
}

SphereShape::SphereShape() : Shape(kShapeSphere)
{
}

SphereShape::SphereShape(const Vector3D& size) : Shape(kShapeSphere)
{
	AttachObject(new SphereShapeObject(size));
}

Node *SphereShape::Replicate(void) const
{
	return (new SphereShape(*this));
}

CapsuleShape::CapsuleShape() : Shape(kShapeCapsule)
{
}

CapsuleShape::CapsuleShape(const Vector3D& size, float height) : Shape(kShapeCapsule)
{
	AttachObject(new CapsuleShapeObject(size, height));
}

Node *CapsuleShape::Replicate(void) const
{
	return (new CapsuleShape(*this));
}
