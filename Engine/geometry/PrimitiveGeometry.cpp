/*
 * Provides the scene nodes of the parametric shapes, each of which takes its sizes from an
 * attached PrimitiveGeometryObject. The constructors with sizes create that object and build its
 * mesh through AttachPrimitiveObject, while the default ones leave the node without an object.
 * GetPrimitiveObject checks the attached object before a shape reads it, and without a match the
 * bounding sphere is refused. Plates, boxes and cylinders also keep world-space copies of their
 * shape, refreshed in CalculatePostTransform1 and read by the visibility and occlusion tests that
 * Preprocess installs. The shapes that follow a path add a connector to a path marker and store
 * its link.
 */
#include "geometry/PrimitiveGeometry.h"
#include "effects/Cloth.h"
#include "effects/FluidSurface.h"
#include "geometry/PrimitivePath.h"
#include "geometry/PrimitiveShapes.h"
#include "geometry/Vegetation.h"
#include "world/Marker.h"
#include "world/Region.h"
#include "world/Registration.h"

#include <cmath>

using namespace Kz;

namespace
{
	// The first value tags the stored link chunk and the second is the key given to the connector;
	// both end up in use by PathPrimitiveGeometry alone.
	enum : uint32
	{
		kPathPrimitiveChunkLink			= 'LINK',
		kPathPrimitiveConnectorKey		= 'PATH'
	};

	// The version from which stored path shapes carry their marker link in a list of their own.
	constexpr uint32 kPathLinkVersion = 14;

	float Max(float a, float b)
	{
		return ((a > b) ? a : b);
	}

	float Min(float a, float b)
	{
		return ((a < b) ? a : b);
	}

	// The sphere around an upright shape on a base circle of radius c (centred at x, y) that narrows to a point or
	// a top at height h: through the base rim and the apex when the shape is taller than its base is wide,
	// otherwise centred on the base.
	void SetApexSphere(BoundingSphere *sphere, float x, float y, float c, float h)
	{
		// The centre lies on the axis at h - radius, which puts the apex at distance radius, and
		// the formula makes the rim equally far. With c = 3 and h = 9 the radius is 90 / 18 = 5
		// and the centre is at z = 4, so the rim is at sqrt(9 + 16) = 5. At h = c both branches
		// give the same sphere, and a height of zero takes the other one, which does not divide.
		if (h > c)
		{
			float radius = (c * c + h * h) / (2.0F * h);
			sphere->Set(Point3D(x, y, h - radius), radius);
		}
		else
		{
			// The apex is no higher than c here, so the sphere around the base circle already
			// reaches it.
			sphere->Set(Point3D(x, y, 0.0F), c);
		}
	}

	// The region's test is a template argument, so one body yields both the plain and the SIMD
	// procedure with the signature the node expects. The cast relies on PlateGeometry::Preprocess
	// being the place that installs it.
	template <bool (Region::*visible)(int32, const Point3D *) const> bool PlateVisibleTo(const Node *node, const Region *region)
	{
		return ((region->*visible)(4, static_cast<const PlateGeometry *>(node)->GetWorldCorners()));
	}

	// Walks the linked list of occluders and stops at the first one that hides the whole plate.
	// Occluders are tested one by one, so two that hide the plate only together do not count, and
	// an empty list hides nothing.
	template <bool (Region::*occluded)(int32, const Point3D *) const> bool PlateOccludedBy(const Node *node, const Region *occluder)
	{
		const Point3D *corner = static_cast<const PlateGeometry *>(node)->GetWorldCorners();
		for (; occluder; occluder = occluder->Next())
		{
			if ((occluder->*occluded)(4, corner))
			{
				return (true);
			}
		}

		return (false);
	}

	// Passes the cached centre and the three half-length axes, so the region is tested against the
	// oriented box and not against its sphere.
	template <bool (Region::*visible)(const Point3D&, const Vector3D *) const> bool BoxVisibleTo(const Node *node, const Region *region)
	{
		const BoxGeometry *box = static_cast<const BoxGeometry *>(node);
		return ((region->*visible)(box->GetWorldCenter(), box->GetWorldAxes()));
	}

	// Follows the same pattern as the plate's test: one occluder must hide the box by itself.
	template <bool (Region::*occluded)(const Point3D&, const Vector3D *) const> bool BoxOccludedBy(const Node *node, const Region *occluder)
	{
		const BoxGeometry *box = static_cast<const BoxGeometry *>(node);
		for (; occluder; occluder = occluder->Next())
		{
			if ((occluder->*occluded)(box->GetWorldCenter(), box->GetWorldAxes()))
			{
				return (true);
			}
		}

		return (false);
	}

	// The node's world position serves as the centre of the base, so the top and the radius are
	// the values the node has to cache.
	template <bool (Region::*visible)(const Point3D&, const Point3D&, float) const> bool CylinderVisibleTo(const Node *node, const Region *region)
	{
		const CylinderGeometry *cylinder = static_cast<const CylinderGeometry *>(node);
		return ((region->*visible)(cylinder->GetWorldPosition(), cylinder->GetWorldTop(), cylinder->GetWorldRadius()));
	}

	// As with the plate and the box, the first occluder that hides the cylinder alone settles the
	// answer.
	template <bool (Region::*occluded)(const Point3D&, const Point3D&, float) const> bool CylinderOccludedBy(const Node *node, const Region *occluder)
	{
		const CylinderGeometry *cylinder = static_cast<const CylinderGeometry *>(node);
		for (; occluder; occluder = occluder->Next())
		{
			if ((occluder->*occluded)(cylinder->GetWorldPosition(), cylinder->GetWorldTop(), cylinder->GetWorldRadius()))
			{
				return (true);
			}
		}

		return (false);
	}

	// Puts the shape's own tests in place of the bounding-sphere ones, in their SIMD forms when the processor
	// has them, and has the shape recomputed after every transform update.
	void InstallShapeTests(Node *node, NodeVisibilityProc *visible, NodeVisibilityProc *visibleSIMD, NodeOcclusionProc *occluded, NodeOcclusionProc *occludedSIMD)
	{
		// One query decides both procedures, so visibility and occlusion are in the same form.
		bool simd = Region::SIMDEnabled();
		node->SetVisibilityProc((simd) ? visibleSIMD : visible);
		node->SetOcclusionProc((simd) ? occludedSIMD : occluded);
		// The bit is added to the mask so that the updates already asked for stay on. Without it
		// the tests would go on reading corners, axes or tops from before the node moved.
		node->SetUpdateMask(node->GetUpdateMask() | Node::kUpdatePostTransform1);
	}
}

PrimitiveGeometry::PrimitiveGeometry(uint32 type) : Geometry(kGeometryPrimitive)
{
	primitiveType = type;
}

// Copies the type and leaves the rest to the base class; no mesh is built here, unlike in the
// constructors that take sizes.
PrimitiveGeometry::PrimitiveGeometry(const PrimitiveGeometry& primitiveGeometry) : Geometry(primitiveGeometry)
{
	primitiveType = primitiveGeometry.primitiveType;
}

// The node takes the object before the creator's reference is released, so the object is still
// held when Build runs. Build receives this node both for its placement and to detach the arrays
// it draws from. A null object leaves the node as it was.
void PrimitiveGeometry::AttachPrimitiveObject(PrimitiveGeometryObject *object)
{
	if (object)
	{
		SetObject(object);
		object->Release();
		object->Build(this);
	}
}

PrimitiveGeometryObject *PrimitiveGeometry::GetPrimitiveObject(void) const
{
	// The tree reader attaches whatever object the data names; only a primitive object of this node's own type
	// has the sizes the node reads.
	Object *object = GetObject();
	// The tests run from the general to the specific because each cast is valid only after the
	// test before it: first that the object is a geometry object, then that it is a primitive one.
	if ((!object) || (object->GetObjectType() != kObjectGeometry) || (static_cast<GeometryObject *>(object)->GetGeometryType() != kGeometryPrimitive))
	{
		return (nullptr);
	}

	PrimitiveGeometryObject *primitiveObject = static_cast<PrimitiveGeometryObject *>(object);
	// The type comparison is what permits the shapes below to cast the result to their own object
	// class. A box node that was given a sphere object gets null here.
	return ((primitiveObject->GetPrimitiveType() == primitiveType) ? primitiveObject : nullptr);
}

// The answer for shapes without a path; PathPrimitiveGeometry overrides it.
bool PrimitiveGeometry::PathPrimitive(void) const
{
	return (false);
}

// The type goes after whatever the base class writes, and Construct looks for it at that point.
void PrimitiveGeometry::PackType(Packer& data) const
{
	Geometry::PackType(data);
	data << primitiveType;
}

// Creates an empty node from the type at the cursor without consuming it. The cases name the same
// types as PrimitiveGeometryObject::Construct, so a shape added to one needs adding to the other.
PrimitiveGeometry *PrimitiveGeometry::Construct(Unpacker& data, uint32 unpackFlags)
{
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kPrimitivePlate:

			return (new PlateGeometry);

		case kPrimitiveDisk:

			return (new DiskGeometry);

		case kPrimitiveHole:

			return (new HoleGeometry);

		case kPrimitiveAnnulus:

			return (new AnnulusGeometry);

		case kPrimitiveBox:

			return (new BoxGeometry);

		case kPrimitivePyramid:

			return (new PyramidGeometry);

		case kPrimitiveCylinder:

			return (new CylinderGeometry);

		case kPrimitiveCone:

			return (new ConeGeometry);

		case kPrimitiveTruncatedCone:

			return (new TruncatedConeGeometry);

		case kPrimitiveSphere:

			return (new SphereGeometry);

		case kPrimitiveDome:

			return (new DomeGeometry);

		case kPrimitiveTorus:

			return (new TorusGeometry);

		case kPrimitiveTube:

			return (new TubeGeometry);

		case kPrimitiveExtrusion:

			return (new ExtrusionGeometry);

		case kPrimitiveRevolution:

			return (new RevolutionGeometry);

		case kPrimitiveTree:

			return (new TreeGeometry);

		case kPrimitiveCloth:

			return (new ClothGeometry);

		case kPrimitiveFluid:

			return (new FluidGeometry);
	}

	// A type not listed above goes to the constructors registered for this class, whereas the
	// object's Construct returns null for it.
	return (Constructable<PrimitiveGeometry, Unpacker&>::Construct(data, unpackFlags));
}

// Used by Construct. The node has its type but no object yet, so its bounding sphere is
// unavailable until one is attached.
PlateGeometry::PlateGeometry() : PrimitiveGeometry(kPrimitivePlate)
{
}

PlateGeometry::PlateGeometry(const Vector2D& size) : PrimitiveGeometry(kPrimitivePlate)
{
	AttachPrimitiveObject(new PlateGeometryObject(size));
}

// Copying through the shape's own class keeps its type; the other shapes replicate themselves in
// the same way.
Node *PlateGeometry::Replicate(void) const
{
	return (new PlateGeometry(*this));
}

void PlateGeometry::Preprocess(void)
{
	PrimitiveGeometry::Preprocess();
	// Installed after the base class's Preprocess, so that the plate's own tests are the ones in
	// place when it ends.
	InstallShapeTests(this, &PlateVisibleTo<&Region::PolygonVisible>, &PlateVisibleTo<&Region::PolygonVisibleSIMD>, &PlateOccludedBy<&Region::PolygonOccluded>, &PlateOccludedBy<&Region::PolygonOccludedSIMD>);
}

void PlateGeometry::CalculatePostTransform1(void)
{
	const PlateGeometryObject *object = static_cast<const PlateGeometryObject *>(GetPrimitiveObject());
	// Without a matching object the size is zero and the four corners fall together on the node's
	// position, so the tests still read defined values.
	Vector2D size = (object) ? object->GetPlateSize() : Vector2D(0.0F, 0.0F);
	const Transform4D& transform = GetWorldTransform();
	const Point3D& p = transform.GetTranslation();
	Vector3D x = transform[0] * size.x;
	Vector3D y = transform[1] * size.y;
	// The plate starts at its corner and extends along the node's x and y axes. The corners go
	// around the outline, as a polygon test needs: an unrotated 4 by 2 plate at the origin gives
	// (0, 0), (4, 0), (4, 2) and (0, 2).
	worldCorner[0] = p;
	worldCorner[1] = p + x;
	worldCorner[2] = p + x + y;
	worldCorner[3] = p + y;
}

// Works in the node's own space, with no world transform applied. Returning false, here and in the
// shapes below, means that no matching object supplies the sizes.
bool PlateGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const PlateGeometryObject *object = static_cast<const PlateGeometryObject *>(GetPrimitiveObject());
	if (!object)
	{
		return (false);
	}

	// The centre is half the size away from the corner, and the radius is half the diagonal: a 6
	// by 8 plate gives centre (3, 4) and radius 5.
	Vector2D half = object->GetPlateSize() * 0.5F;
	sphere->Set(Point3D(half.x, half.y, 0.0F), Magnitude(half));
	return (true);
}

DiskGeometry::DiskGeometry() : PrimitiveGeometry(kPrimitiveDisk)
{
}

DiskGeometry::DiskGeometry(const Vector2D& size) : PrimitiveGeometry(kPrimitiveDisk)
{
	AttachPrimitiveObject(new DiskGeometryObject(size));
}

Node *DiskGeometry::Replicate(void) const
{
	return (new DiskGeometry(*this));
}

bool DiskGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const DiskGeometryObject *object = static_cast<const DiskGeometryObject *>(GetPrimitiveObject());
	if (!object)
	{
		return (false);
	}

	Vector2D size = object->GetDiskSize();
	// The disk is centred on the origin with the size as its two radii, so the larger one reaches
	// the farthest point of an ellipse.
	sphere->Set(Point3D(0.0F, 0.0F, 0.0F), Max(size.x, size.y));
	return (true);
}

HoleGeometry::HoleGeometry() : PrimitiveGeometry(kPrimitiveHole)
{
}

HoleGeometry::HoleGeometry(const Vector2D& innerSize, const Vector2D& outerSize) : PrimitiveGeometry(kPrimitiveHole)
{
	AttachPrimitiveObject(new HoleGeometryObject(innerSize, outerSize));
}

Node *HoleGeometry::Replicate(void) const
{
	return (new HoleGeometry(*this));
}

bool HoleGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const HoleGeometryObject *object = static_cast<const HoleGeometryObject *>(GetPrimitiveObject());
	if (!object)
	{
		return (false);
	}

	// The outer size counts as half extents of a rectangle, whose corners lie farther out than
	// either extent: (3, 4) gives 5, where the larger extent alone would give 4.
	sphere->Set(Point3D(0.0F, 0.0F, 0.0F), Magnitude(object->GetOuterSize()));
	return (true);
}

AnnulusGeometry::AnnulusGeometry() : PrimitiveGeometry(kPrimitiveAnnulus)
{
}

AnnulusGeometry::AnnulusGeometry(const Vector2D& innerSize, const Vector2D& outerSize) : PrimitiveGeometry(kPrimitiveAnnulus)
{
	AttachPrimitiveObject(new AnnulusGeometryObject(outerSize, innerSize));
}

Node *AnnulusGeometry::Replicate(void) const
{
	return (new AnnulusGeometry(*this));
}

bool AnnulusGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const AnnulusGeometryObject *object = static_cast<const AnnulusGeometryObject *>(GetPrimitiveObject());
	if (!object)
	{
		return (false);
	}

	// The inner size cuts the middle out and cannot move the farthest point, so the outer ellipse
	// is enough.
	Vector2D size = object->GetOuterSize();
	sphere->Set(Point3D(0.0F, 0.0F, 0.0F), Max(size.x, size.y));
	return (true);
}

BoxGeometry::BoxGeometry() : PrimitiveGeometry(kPrimitiveBox)
{
}

BoxGeometry::BoxGeometry(const Vector3D& size) : PrimitiveGeometry(kPrimitiveBox)
{
	AttachPrimitiveObject(new BoxGeometryObject(size));
}

Node *BoxGeometry::Replicate(void) const
{
	return (new BoxGeometry(*this));
}

// The procedures cast the node to BoxGeometry, so they must match the class that installs them.
void BoxGeometry::Preprocess(void)
{
	PrimitiveGeometry::Preprocess();
	InstallShapeTests(this, &BoxVisibleTo<&Region::BoxVisible>, &BoxVisibleTo<&Region::BoxVisibleSIMD>, &BoxOccludedBy<&Region::BoxOccluded>, &BoxOccludedBy<&Region::BoxOccludedSIMD>);
}

void BoxGeometry::CalculatePostTransform1(void)
{
	const BoxGeometryObject *object = static_cast<const BoxGeometryObject *>(GetPrimitiveObject());
	// Falls back to a zero size without a matching object, which shrinks the box to the node's
	// position.
	Vector3D half = ((object) ? object->GetBoxSize() : Vector3D(0.0F, 0.0F, 0.0F)) * 0.5F;
	const Transform4D& transform = GetWorldTransform();
	// The box starts at its corner, so its centre is half the size along each axis. The half
	// vector is turned by the transform and the translation is added separately. For an unrotated
	// 2 by 4 by 6 box at the origin the centre is (1, 2, 3).
	worldCenter = transform.GetTranslation() + transform * half;
	// Each axis runs from the centre to a face, so its length holds the half extent and no
	// separate size is needed by the tests.
	worldAxis[0] = transform[0] * half.x;
	worldAxis[1] = transform[1] * half.y;
	worldAxis[2] = transform[2] * half.z;
}

bool BoxGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const BoxGeometryObject *object = static_cast<const BoxGeometryObject *>(GetPrimitiveObject());
	if (!object)
	{
		return (false);
	}

	// The same construction as the plate's with a third dimension: a 2 by 4 by 4 box has half size
	// (1, 2, 2) and radius 3.
	Vector3D half = object->GetBoxSize() * 0.5F;
	sphere->Set(Point3D(half.x, half.y, half.z), Magnitude(half));
	return (true);
}

PyramidGeometry::PyramidGeometry() : PrimitiveGeometry(kPrimitivePyramid)
{
}

PyramidGeometry::PyramidGeometry(const Vector2D& size, float height) : PrimitiveGeometry(kPrimitivePyramid)
{
	AttachPrimitiveObject(new PyramidGeometryObject(size, height));
}

Node *PyramidGeometry::Replicate(void) const
{
	return (new PyramidGeometry(*this));
}

bool PyramidGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const PyramidGeometryObject *object = static_cast<const PyramidGeometryObject *>(GetPrimitiveObject());
	if (!object)
	{
		return (false);
	}

	// The base starts at a corner like the plate, so the circle through its four corners is
	// centred at half the size, with half the diagonal as radius. A 6 by 8 base with height 4
	// gives c = 5, and as the height is smaller the sphere is centred on the base with radius 5.
	Vector2D half = object->GetPyramidSize() * 0.5F;
	SetApexSphere(sphere, half.x, half.y, Magnitude(half), object->GetPyramidHeight());
	return (true);
}

CylinderGeometry::CylinderGeometry() : PrimitiveGeometry(kPrimitiveCylinder)
{
}

CylinderGeometry::CylinderGeometry(const Vector2D& size, float height) : PrimitiveGeometry(kPrimitiveCylinder)
{
	AttachPrimitiveObject(new CylinderGeometryObject(size, height));
}

Node *CylinderGeometry::Replicate(void) const
{
	return (new CylinderGeometry(*this));
}

// The cylinder has its own tests because a long thin one fills little of its bounding sphere.
void CylinderGeometry::Preprocess(void)
{
	PrimitiveGeometry::Preprocess();
	InstallShapeTests(this, &CylinderVisibleTo<&Region::CylinderVisible>, &CylinderVisibleTo<&Region::CylinderVisibleSIMD>, &CylinderOccludedBy<&Region::CylinderOccluded>, &CylinderOccludedBy<&Region::CylinderOccludedSIMD>);
}

void CylinderGeometry::CalculatePostTransform1(void)
{
	const CylinderGeometryObject *object = static_cast<const CylinderGeometryObject *>(GetPrimitiveObject());
	// Missing sizes become zero, which puts the top on the node's position with no radius.
	Vector2D size = (object) ? object->GetCylinderSize() : Vector2D(0.0F, 0.0F);
	float height = (object) ? object->GetCylinderHeight() : 0.0F;
	const Transform4D& transform = GetWorldTransform();
	// The base is centred on the node's position and the axis follows the node's z axis, so the
	// top is one height along it.
	worldTop = transform.GetTranslation() + transform[2] * height;
	// The tests take a round cylinder, and the larger radius makes it enclose an elliptical one.
	worldRadius = Max(size.x, size.y);
}

bool CylinderGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const CylinderGeometryObject *object = static_cast<const CylinderGeometryObject *>(GetPrimitiveObject());
	if (!object)
	{
		return (false);
	}

	Vector2D size = object->GetCylinderSize();
	float r = Max(size.x, size.y);
	// The centre sits halfway up the axis, equally far from both rims: radius 3 and height 8 give
	// h = 4 and a sphere of radius 5.
	float h = object->GetCylinderHeight() * 0.5F;
	sphere->Set(Point3D(0.0F, 0.0F, h), sqrtf(r * r + h * h));
	return (true);
}

ConeGeometry::ConeGeometry() : PrimitiveGeometry(kPrimitiveCone)
{
}

ConeGeometry::ConeGeometry(const Vector2D& size, float height) : PrimitiveGeometry(kPrimitiveCone)
{
	AttachPrimitiveObject(new ConeGeometryObject(size, height));
}

Node *ConeGeometry::Replicate(void) const
{
	return (new ConeGeometry(*this));
}

bool ConeGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const ConeGeometryObject *object = static_cast<const ConeGeometryObject *>(GetPrimitiveObject());
	if (!object)
	{
		return (false);
	}

	Vector2D size = object->GetConeSize();
	// The cone's base is centred on the origin, unlike the pyramid's, and the larger radius stands
	// in for an elliptical base.
	SetApexSphere(sphere, 0.0F, 0.0F, Max(size.x, size.y), object->GetConeHeight());
	return (true);
}

TruncatedConeGeometry::TruncatedConeGeometry() : PrimitiveGeometry(kPrimitiveTruncatedCone)
{
}

TruncatedConeGeometry::TruncatedConeGeometry(const Vector2D& size, float height, float ratio) : PrimitiveGeometry(kPrimitiveTruncatedCone)
{
	AttachPrimitiveObject(new TruncatedConeGeometryObject(size, height, ratio));
}

Node *TruncatedConeGeometry::Replicate(void) const
{
	return (new TruncatedConeGeometry(*this));
}

bool TruncatedConeGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const TruncatedConeGeometryObject *object = static_cast<const TruncatedConeGeometryObject *>(GetPrimitiveObject());
	if (!object)
	{
		return (false);
	}

	// The sphere through both rims has its centre on the axis at z, where a^2 + z^2 = b^2 + (h - z)^2; when that
	// point lies below the base or above the top, the larger rim alone bounds the shape.
	Vector2D size = object->GetConeSize();
	// Here a is the base radius and b the top radius, with the sign of the ratio dropped. For a =
	// 4, b = 3 and h = 7, z is (9 + 49 - 16) / 14 = 3 and the radius is 5, which also reaches the
	// top rim at sqrt(9 + 16).
	float a = Max(size.x, size.y);
	float b = std::fabs(object->GetConeRatio()) * a;
	float h = object->GetConeHeight();
	// A height of zero would divide by zero, so z is set to 0 and the first branch handles the
	// flat shape.
	float z = (h != 0.0F) ? (b * b + h * h - a * a) / (2.0F * h) : 0.0F;
	if (z <= 0.0F)
	{
		// With a positive height a is the larger value here, since z <= 0 means b * b + h * h <= a
		// * a. The comparison matters for a flat shape that widens: a = 2, b = 4 and h = 0 need
		// radius 4.
		sphere->Set(Point3D(0.0F, 0.0F, 0.0F), Max(a, sqrtf(b * b + h * h)));
	}
	else if (z >= h)
	{
		// This is the case of a top much wider than the base, where z >= h means a * a + h * h <=
		// b * b for a positive height.
		sphere->Set(Point3D(0.0F, 0.0F, h), Max(b, sqrtf(a * a + h * h)));
	}
	else
	{
		sphere->Set(Point3D(0.0F, 0.0F, z), sqrtf(a * a + z * z));
	}

	return (true);
}

SphereGeometry::SphereGeometry() : PrimitiveGeometry(kPrimitiveSphere)
{
}

SphereGeometry::SphereGeometry(const Vector3D& size) : PrimitiveGeometry(kPrimitiveSphere)
{
	AttachPrimitiveObject(new SphereGeometryObject(size));
}

Node *SphereGeometry::Replicate(void) const
{
	return (new SphereGeometry(*this));
}

bool SphereGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const SphereGeometryObject *object = static_cast<const SphereGeometryObject *>(GetPrimitiveObject());
	if (!object)
	{
		return (false);
	}

	Vector3D size = object->GetSphereSize();
	// The size gives the three semi-axes around the origin, so the largest one bounds the
	// ellipsoid.
	sphere->Set(Point3D(0.0F, 0.0F, 0.0F), Max(Max(size.x, size.y), size.z));
	return (true);
}

DomeGeometry::DomeGeometry() : PrimitiveGeometry(kPrimitiveDome)
{
}

DomeGeometry::DomeGeometry(const Vector3D& size) : PrimitiveGeometry(kPrimitiveDome)
{
	AttachPrimitiveObject(new DomeGeometryObject(size));
}

Node *DomeGeometry::Replicate(void) const
{
	return (new DomeGeometry(*this));
}

bool DomeGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const DomeGeometryObject *object = static_cast<const DomeGeometryObject *>(GetPrimitiveObject());
	if (!object)
	{
		return (false);
	}

	Vector3D size = object->GetDomeSize();
	// Bounded as the full ellipsoid with these semi-axes, centred on the origin, so the sphere
	// also covers the side below the base.
	sphere->Set(Point3D(0.0F, 0.0F, 0.0F), Max(Max(size.x, size.y), size.z));
	return (true);
}

TorusGeometry::TorusGeometry() : PrimitiveGeometry(kPrimitiveTorus)
{
}

TorusGeometry::TorusGeometry(const Vector2D& primarySize, float secondaryRadius) : PrimitiveGeometry(kPrimitiveTorus)
{
	AttachPrimitiveObject(new TorusGeometryObject(primarySize, secondaryRadius));
}

Node *TorusGeometry::Replicate(void) const
{
	return (new TorusGeometry(*this));
}

bool TorusGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const TorusGeometryObject *object = static_cast<const TorusGeometryObject *>(GetPrimitiveObject());
	if (!object)
	{
		return (false);
	}

	Vector2D size = object->GetPrimarySize();
	// The ring's centre line is at most the larger primary radius from the origin, and the tube
	// adds its own radius: a primary size of (5, 3) with radius 1 gives 6.
	sphere->Set(Point3D(0.0F, 0.0F, 0.0F), Max(size.x, size.y) + object->GetSecondaryRadius());
	return (true);
}

// The connector is a member of the node and accepts a path marker; it has to be added to the node
// explicitly.
PathPrimitiveGeometry::PathPrimitiveGeometry(uint32 type) : PrimitiveGeometry(type), pathConnector(kPathPrimitiveConnectorKey, kNodeMarker, kMarkerPath, Connector::kConnectorMember)
{
	AddConnector(&pathConnector);
}

PathPrimitiveGeometry::PathPrimitiveGeometry(const PathPrimitiveGeometry& pathPrimitiveGeometry) : PrimitiveGeometry(pathPrimitiveGeometry), pathConnector(pathPrimitiveGeometry.pathConnector)
{
	// Copying the connector does not register it, so the new node adds its own member and not the
	// original's.
	AddConnector(&pathConnector);
}

// Lets code holding a PrimitiveGeometry tell that it has a path connector without testing for the
// separate types.
bool PathPrimitiveGeometry::PathPrimitive(void) const
{
	return (true);
}

// Writes a second chunk list after the base class's own, with its own terminator; Unpack reads the
// two in the same order.
void PathPrimitiveGeometry::Pack(Packer& data, uint32 packFlags) const
{
	PrimitiveGeometry::Pack(data, packFlags);

	pathConnector.PackLinkChunk(data, kPathPrimitiveChunkLink);
	data << TerminatorChunk;
}

void PathPrimitiveGeometry::Unpack(Unpacker& data, uint32 unpackFlags)
{
	PrimitiveGeometry::Unpack(data, unpackFlags);
	// Data from before that version has no second list here, and looking for one would take the
	// bytes that follow as chunk headers.
	if (data.GetVersion() >= kPathLinkVersion)
	{
		UnpackChunkList(this, &PathPrimitiveGeometry::UnpackChunk, data, unpackFlags);
	}
}

bool PathPrimitiveGeometry::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	// The link is the one chunk this list defines; false reports another type as unhandled.
	if (chunk->chunkType != kPathPrimitiveChunkLink)
	{
		return (false);
	}

	pathConnector.UnpackLinkChunk(data);
	return (true);
}

TubeGeometry::TubeGeometry() : PathPrimitiveGeometry(kPrimitiveTube)
{
}

// The path goes to the object that builds the mesh. The connector is not set here, so linking the
// node to a marker is a separate step.
TubeGeometry::TubeGeometry(const Path *path, const Vector2D& size) : PathPrimitiveGeometry(kPrimitiveTube)
{
	AttachPrimitiveObject(new TubeGeometryObject(path, size));
}

Node *TubeGeometry::Replicate(void) const
{
	return (new TubeGeometry(*this));
}

bool TubeGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const TubeGeometryObject *object = static_cast<const TubeGeometryObject *>(GetPrimitiveObject());
	if (!object)
	{
		return (false);
	}

	const AlignedBox& box = object->GetPathBox();
	Vector2D size = object->GetTubeSize();
	// The sphere around the path's box is widened by the larger radius of the cross-section, since
	// the tube's surface lies that far from the path. A path box of 6 by 8 by 0 with size (1, 2)
	// gives 5 + 2 = 7, centred on the box.
	sphere->Set((box.min + box.max) * 0.5F, Magnitude(box.max - box.min) * 0.5F + Max(size.x, size.y));
	return (true);
}

ExtrusionGeometry::ExtrusionGeometry() : PathPrimitiveGeometry(kPrimitiveExtrusion)
{
}

ExtrusionGeometry::ExtrusionGeometry(const Path *path, const Vector2D& size, float height) : PathPrimitiveGeometry(kPrimitiveExtrusion)
{
	AttachPrimitiveObject(new ExtrusionGeometryObject(path, size, height));
}

Node *ExtrusionGeometry::Replicate(void) const
{
	return (new ExtrusionGeometry(*this));
}

bool ExtrusionGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const ExtrusionGeometryObject *object = static_cast<const ExtrusionGeometryObject *>(GetPrimitiveObject());
	if (!object)
	{
		return (false);
	}

	// The walls rise by the height from the path's own z, which is kept as it is.
	const AlignedBox& box = object->GetPathBox();
	Vector2D size = object->GetExtrusionSize();
	// In x and y the shape fills its size from the origin, so the path's box contributes just its
	// depth in z. A size of (4, 8), a path depth of 2 and a height of 6 give the half size (2, 4,
	// 4) and radius 6.
	Vector3D half(size.x * 0.5F, size.y * 0.5F, (box.max.z - box.min.z + object->GetExtrusionHeight()) * 0.5F);
	sphere->Set(Point3D(half.x, half.y, half.z), Magnitude(half));
	return (true);
}

RevolutionGeometry::RevolutionGeometry() : PathPrimitiveGeometry(kPrimitiveRevolution)
{
}

RevolutionGeometry::RevolutionGeometry(const Path *path, const Vector2D& size, float height) : PathPrimitiveGeometry(kPrimitiveRevolution)
{
	AttachPrimitiveObject(new RevolutionGeometryObject(path, size, height));
}

Node *RevolutionGeometry::Replicate(void) const
{
	return (new RevolutionGeometry(*this));
}

bool RevolutionGeometry::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	const RevolutionGeometryObject *object = static_cast<const RevolutionGeometryObject *>(GetPrimitiveObject());
	if (!object)
	{
		return (false);
	}

	// A profile point lies at the base ellipse's radius plus its x from the axis, at its y scaled to the height.
	const AlignedBox& box = object->GetPathBox();
	Vector2D size = object->GetRevolutionSize();
	float profileHeight = box.max.y - box.min.y;
	// A profile with no extent in y has nothing to scale and would divide by zero, so it is placed
	// flat at z = 0.
	float scale = (profileHeight > 0.0F) ? object->GetRevolutionHeight() / profileHeight : 0.0F;
	// The second term covers a profile that reaches across the axis to the other side. With size
	// (2, 2) and x from -6 to 1 the terms are 3 and 4, so the crossing part decides the radius.
	float radius = Max(std::fabs(Max(size.x, size.y) + box.max.x), std::fabs(Min(size.x, size.y) + box.min.x));
	float bottom = box.min.y * scale;
	float top = box.max.y * scale;
	// The absolute value keeps the half height positive when a negative height puts the top below
	// the bottom.
	float half = std::fabs(top - bottom) * 0.5F;
	// Bounds the cylinder that encloses the turned profile. With y from 1 to 5 and height 8 the
	// scale is 2, so it runs from 2 to 10 with its centre at 6 and half height 4; a radius of 3
	// then gives a sphere of radius 5.
	sphere->Set(Point3D(0.0F, 0.0F, (bottom + top) * 0.5F), sqrtf(radius * radius + half * half));
	return (true);
}
