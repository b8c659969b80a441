/*
 * Turns camera nodes into answers about what they see: rays through image points, visibility tests
 * of shapes, and the plane sets of regions. Each method fetches its projection through GetObject,
 * and when that gives null the shape tests accept everything. The orthographic camera works out
 * its slabs afresh on each call, while the perspective camera keeps side normals and corners that
 * CalculatePostTransform1 derives from the world transform and the object. A change of focal
 * length, aspect ratio or placement therefore reaches the perspective tests only after the node
 * updates. The remote camera moves its world transform through the portal first, so that the same
 * derivation then describes the view from the far side.
 */
#include "world/Camera.h"
#include "core/Clipping.h"

#include <cmath>
#include <utility>

using namespace Kz;

namespace
{
	// The region of a camera without a projection: no planes, so it holds everything.
	void ClearCameraRegion(CameraRegion *region)
	{
		region->SetPlanes(0, nullptr, 0, 0, 0);
	}

	void CastAxisRay(Ray *ray)
	{
		ray->origin.Set(0.0F, 0.0F, 0.0F);
		ray->direction.Set(0.0F, 0.0F, 1.0F);
	}

	// What a shape reaches along a unit normal from its centre.
	struct SphereExtent
	{
		float	radius;

		float operator ()(const Vector3D&) const
		{
			return (radius);
		}
	};

	// The axes are semi-axis vectors, length included, and the reach is the root of the summed
	// squares of their projections. Semi-axes 3, 2 and 1 along x, y and z with n = (0.6, 0.8, 0)
	// project to 1.8, 1.6 and 0, a reach of about 2.41.
	struct EllipsoidExtent
	{
		const Vector3D	*axis;

		float operator ()(const Vector3D& n) const
		{
			float d0 = Dot(n, axis[0]);
			float d1 = Dot(n, axis[1]);
			float d2 = Dot(n, axis[2]);
			return (Sqrt(d0 * d0 + d1 * d1 + d2 * d2));
		}
	};

	// The axes are half-edge vectors. The farthest corner takes each with the sign that helps,
	// hence the absolute values: half-edges 3, 2 and 1 along x, y and z with n = (0.6, 0.8, 0)
	// reach 1.8 + 1.6 = 3.4.
	struct BoxExtent
	{
		const Vector3D	*axis;

		float operator ()(const Vector3D& n) const
		{
			return (std::fabs(Dot(n, axis[0])) + std::fabs(Dot(n, axis[1])) + std::fabs(Dot(n, axis[2])));
		}
	};

	// The frustum test of a shape at d from the eye: rejected by the near plane at depth n along the view axis z,
	// or by a side plane through the eye. The far plane is never tested.
	template <class extentType> bool FrustumAccepts(const Vector3D& d, const Vector3D& z, float n, const Vector3D *sideNormal, const extentType& extent)
	{
		// A shape is dropped only when it lies wholly behind a single plane. One that is outside
		// near an edge, yet reaches across each plane taken alone, is still accepted, so true
		// means "may be visible".
		if (Dot(z, d) - n < -extent(z))
		{
			return (false);
		}

		for (int32 k = 0; k < 4; k++)
		{
			// The side planes pass through the eye and d starts there, so the dot product is
			// already the signed distance, with no constant to add.
			if (Dot(sideNormal[k], d) < -extent(sideNormal[k]))
			{
				return (false);
			}
		}

		return (true);
	}

	// The orthographic test of a shape at d from the camera: along each axis it must reach into the interval.
	template <class extentType> bool SlabsAccept(const Vector3D& d, const Transform4D& transform, const float *interval, const extentType& extent)
	{
		for (int32 k = 0; k < 3; k++)
		{
			const Vector3D& axis = transform[k];
			float value = Dot(axis, d);
			float reach = extent(axis);
			// The interval is widened by the reach at both ends. For -2 to 2 and a reach of 0.5, a
			// centre at 2.4 passes and one at 2.6 is rejected.
			if ((value < interval[k * 2] - reach) || (value > interval[k * 2 + 1] + reach))
			{
				return (false);
			}
		}

		return (true);
	}
}

Camera::Camera(uint32 type) : Node(kNodeCamera)
{
	cameraType = type;
	SetUpdateMask(GetUpdateMask() & ~kUpdateBoundingSphere);
}

Camera::Camera(const Camera& camera) : Node(camera)
{
	cameraType = camera.cameraType;
	// Cleared here as well, so that a copy keeps the rule of the other constructor whatever mask
	// the base copy leaves.
	SetUpdateMask(GetUpdateMask() & ~kUpdateBoundingSphere);
}

Camera::~Camera()
{
}

void Camera::AdoptObject(CameraObject *object)
{
	if (object)
	{
		// The node must take its own reference before the creator's is released; in the other
		// order the release could destroy the object while it is being attached.
		SetObject(object);
		object->Release();
	}
}

// Hides Node::GetObject and is the guard behind the unchecked casts in GetOrthoObject,
// GetFrustumObject and GetRemoteObject. The object type is tested first because GetCameraType can
// be asked only of a camera object. A remote camera passes as a frustum camera too, since its
// object class derives from FrustumCameraObject.
CameraObject *Camera::GetObject(void) const
{
	Object *object = Node::GetObject();
	if ((!object) || (object->GetObjectType() != kObjectCamera))
	{
		return (nullptr);
	}

	CameraObject *cameraObject = static_cast<CameraObject *>(object);
	return ((cameraObject->GetCameraType() == cameraType) ? cameraObject : nullptr);
}

void Camera::PackType(Packer& data) const
{
	Node::PackType(data);
	data << cameraType;
}

bool Camera::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	if (!GetManipulator())
	{
		return (false);
	}

	sphere->Set(Point3D(0.0F, 0.0F, 0.0F), 1.0F);
	return (true);
}

void Camera::LookInDirection(const Vector3D& direction)
{
	// The direction turned a quarter about the vertical and scaled to unit length. Looking along
	// (1, 0, 0) gives right = (0, -1, 0), and the cross product below gives (0, 0, -1), the
	// image's downward axis. A vertical direction would leave a zero length to invert.
	Vector3D right = Vector3D(direction.y, -direction.x, 0.0F) * InverseSqrt(direction.x * direction.x + direction.y * direction.y);
	Transform4D transform = GetNodeTransform();
	transform.SetMatrix3D(right, Cross(direction, right), direction);
	SetNodeTransform(transform);
}

void Camera::LookInDirection(const Vector3D& direction, const Vector3D& up)
{
	// The up vector needs neither unit length nor a right angle to the direction, but it must not
	// be parallel to it, or the cross product is zero and has no direction to normalize.
	Vector3D right = Normalize(Cross(direction, up));
	Transform4D transform = GetNodeTransform();
	transform.SetMatrix3D(right, Cross(direction, right), direction);
	SetNodeTransform(transform);
}

void Camera::LookAtPoint(const Point3D& point)
{
	// The node position is used, not the world position, so the point must be given in the space
	// of the node transform. It must also differ from that position.
	LookInDirection(Normalize(point - GetNodePosition()));
}

void Camera::LookAtPoint(const Point3D& point, const Vector3D& up)
{
	LookInDirection(Normalize(point - GetNodePosition()), up);
}

void Camera::Move(void)
{
}

Camera *Camera::Construct(Unpacker& data, uint32)
{
	uint32 type = data.PeekType();
	// Checked before the value is used, because after a failed peek the type means nothing.
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kCameraFrustum:

			return (new FrustumCamera(kCameraFrustum));

		case kCameraOrtho:

			// The null argument picks the constructor that makes no object; the default
			// constructor would create one that unpacking then has to replace. RemoteCamera
			// differs: its default constructor is the one without an object.
			return (new OrthoCamera(nullptr));

		case kCameraRemote:

			return (new RemoteCamera);
	}

	return (nullptr);
}

OrthoCamera::OrthoCamera(std::nullptr_t) : Camera(kCameraOrtho)
{
}

OrthoCamera::OrthoCamera() : Camera(kCameraOrtho)
{
	AdoptObject(new OrthoCameraObject);
}

Node *OrthoCamera::Replicate(void) const
{
	return (new OrthoCamera(*this));
}

bool OrthoCamera::GetInterval(float *interval) const
{
	const OrthoCameraObject *object = GetOrthoObject();
	if (!object)
	{
		return (false);
	}

	interval[0] = object->GetOrthoLeft();
	interval[1] = object->GetOrthoRight();
	interval[2] = object->GetOrthoBottom();
	interval[3] = object->GetOrthoTop();
	interval[4] = object->GetNearDepth();
	interval[5] = object->GetFarDepth();
	return (true);
}

bool OrthoCamera::CalculateSlabPlanes(Vector4D *plane) const
{
	float interval[6];
	if (!GetInterval(interval))
	{
		return (false);
	}

	// Both planes of a pair face inward, so a point inside all six gives no negative value. If the
	// camera sits at 10 along an axis with the interval -2 to 2, the constants are -8 and 12, and
	// the planes vanish at 8 and at 12.
	const Transform4D& transform = GetWorldTransform();
	const Point3D& position = transform.GetTranslation();
	for (int32 k = 0; k < 3; k++)
	{
		const Vector3D& axis = transform[k];
		float offset = Dot(axis, position);
		plane[k * 2].Set(axis, -offset - interval[k * 2]);
		plane[k * 2 + 1].Set(-axis, offset + interval[k * 2 + 1]);
	}

	return (true);
}

void OrthoCamera::CastRay(float u, float v, Ray *ray) const
{
	float interval[6];
	if (!GetInterval(interval))
	{
		CastAxisRay(ray);
		return;
	}

	ray->origin.Set(interval[0] + (interval[1] - interval[0]) * u, interval[2] + (interval[3] - interval[2]) * v, 0.0F);
	ray->direction.Set(0.0F, 0.0F, 1.0F);
}

bool OrthoCamera::SphereVisible(const Point3D& center, float radius) const
{
	float interval[6];
	return ((!GetInterval(interval)) || (SlabsAccept(center - GetWorldPosition(), GetWorldTransform(), interval, SphereExtent{radius})));
}

bool OrthoCamera::EllipsoidVisible(const Point3D& center, const Vector3D *axis) const
{
	float interval[6];
	return ((!GetInterval(interval)) || (SlabsAccept(center - GetWorldPosition(), GetWorldTransform(), interval, EllipsoidExtent{axis})));
}

bool OrthoCamera::BoxVisible(const Point3D& center, const Vector3D *axis) const
{
	float interval[6];
	return ((!GetInterval(interval)) || (SlabsAccept(center - GetWorldPosition(), GetWorldTransform(), interval, BoxExtent{axis})));
}

bool OrthoCamera::CylinderVisible(const Point3D& p1, const Point3D& p2, float radius) const
{
	Vector4D plane[6];
	// The separate slab test needs one reach per axis from a centre; a cylinder is given by its
	// end points, so it goes to the general plane test in world space instead.
	return ((!CalculateSlabPlanes(plane)) || (Region::PlanesCylinderVisible(6, plane, p1, p2, radius)));
}

void OrthoCamera::BuildRegion(CameraRegion *region) const
{
	Vector4D plane[6];
	if (!CalculateSlabPlanes(plane))
	{
		ClearCameraRegion(region);
		return;
	}

	// The slab order leaves near and far at the end, which the trailing count of 2 relies on.
	region->SetPlanes(6, plane, 2, 0, 3);
}

FrustumCamera::FrustumCamera(uint32 type) : Camera(type)
{
	InitializeFrustum();
}

FrustumCamera::FrustumCamera(const FrustumCamera& camera) : Camera(camera)
{
	// The derived values are reset, not copied; the copy works them out from its own world
	// transform at its first update.
	InitializeFrustum();
}

FrustumCamera::FrustumCamera(float focal, float aspect) : Camera(kCameraFrustum)
{
	InitializeFrustum();
	AdoptObject(new FrustumCameraObject(focal, aspect));
}

void FrustumCamera::InitializeFrustum(void)
{
	// Until the first update every side normal is zero, so that the sides reject nothing.
	coneSine = 0.0F;
	nearCenter.Set(0.0F, 0.0F, 0.0F);
	for (int32 k = 0; k < 4; k++)
	{
		sidePlaneNormal[k].Set(0.0F, 0.0F, 0.0F);
		nearCorner[k].Set(0.0F, 0.0F, 0.0F);
		farCorner[k].Set(0.0F, 0.0F, 0.0F);
	}

	horizontalCoefficient[0] = horizontalCoefficient[1] = 0.0F;
	verticalCoefficient[0] = verticalCoefficient[1] = 0.0F;

	// Without this bit the update would not call CalculatePostTransform1, and the normals would
	// stay zero.
	SetUpdateMask(GetUpdateMask() | kUpdatePostTransform1);
}

Node *FrustumCamera::Replicate(void) const
{
	return (new FrustumCamera(*this));
}

void FrustumCamera::CalculatePostTransform1(void)
{
	const FrustumCameraObject *object = GetFrustumObject();
	if (!object)
	{
		return;
	}

	float g = object->GetFocalLength();
	float s = object->GetAspectRatio();
	float n = object->GetNearDepth();
	float f = object->GetFarDepth();

	const Transform4D& transform = GetWorldTransform();
	const Vector3D& x = transform[0];
	const Vector3D& y = transform[1];
	const Vector3D& z = transform[2];

	// These factors give the side normals unit length, provided the world axes are unit vectors.
	// With g = 1 and s = 0.75, v is 0.8 and the top normal is (0, 0.8, 0.6) in camera space; the
	// top edge point (0, -0.75, 1) gives -0.6 + 0.6 = 0, so it lies on the plane.
	float h = InverseSqrt(g * g + 1.0F);
	float v = InverseSqrt(g * g + s * s);
	horizontalCoefficient[0] = h;
	horizontalCoefficient[1] = g * h;
	verticalCoefficient[0] = s * v;
	verticalCoefficient[1] = g * v;

	sidePlaneNormal[kFrustumLeft] = (x * g + z) * h;
	sidePlaneNormal[kFrustumRight] = (z - x * g) * h;
	sidePlaneNormal[kFrustumTop] = (z * s + y * g) * v;
	sidePlaneNormal[kFrustumBottom] = (z * s - y * g) * v;

	// A corner ray runs along (1, s, g), so the sine is its sideways length over its full length.
	// For g = 1.25 and s = 0.75 that is the root of 1.5625 / 3.125, about 0.707, a half-angle of
	// 45 degrees.
	coneSine = Sqrt((s * s + 1.0F) / (g * g + s * s + 1.0F));

	// The far corners scale the near ones by f / n; taken from f directly, they stay finite at n = 0.
	float nu = n / g;
	float fu = f / g;
	const float cornerSign[4][2] = {{1.0F, -1.0F}, {-1.0F, -1.0F}, {-1.0F, 1.0F}, {1.0F, 1.0F}};
	for (int32 k = 0; k < 4; k++)
	{
		nearCorner[k] = transform * Point3D(cornerSign[k][0] * nu, cornerSign[k][1] * nu * s, n);
		farCorner[k] = transform * Point3D(cornerSign[k][0] * fu, cornerSign[k][1] * fu * s, f);
	}

	nearCenter = transform.GetTranslation() + z * n;
}

bool FrustumCamera::ProjectPolygon(int32 vertexCount, const Point3D *vertex, ProjectionRect *bounds) const
{
	const FrustumCameraObject *object = GetFrustumObject();
	if ((!object) || (vertexCount < 1) || (vertexCount > kMaxProjectedVertexCount))
	{
		return (false);
	}

	// Cut at the near plane first: a vertex behind the eye would project to the wrong side.
	const Transform4D& transform = GetWorldTransform();
	const Vector3D& z = transform[2];
	// Cutting a convex polygon with one plane adds at most one vertex, hence the extra place.
	Point3D clipped[kMaxProjectedVertexCount + 1];
	int8 location[kMaxProjectedVertexCount];
	int32 count = Math::ClipPolygonAgainstPlane(vertexCount, vertex, Vector4D(z, -Dot(z, nearCenter)), location, clipped);
	if (count < 1)
	{
		return (false);
	}

	float g = object->GetFocalLength();
	float gy = g / object->GetAspectRatio();
	// Clipped vertices should lie at the near depth or beyond; the floor of half that depth
	// absorbs rounding and keeps the division finite when the near depth is 0.
	float depthLimit = Fmax(object->GetNearDepth(), 1.0e-4F) * 0.5F;
	const Point3D& eye = transform.GetTranslation();
	// Starts inside out, so that the first vertices set the bounds. A polygon wholly to the right,
	// with u from 2 to 3, ends with left and right both 1: an empty strip at the screen edge,
	// still reported as true.
	ProjectionRect rect = {1.0F, -1.0F, 1.0F, -1.0F};
	for (int32 a = 0; a < count; a++)
	{
		Vector3D d = clipped[a] - eye;
		float depth = Fmax(Dot(z, d), depthLimit);
		float u = g * Dot(transform[0], d) / depth;
		// Dividing by the aspect ratio brings the half-height to 1, and the sign turns the
		// camera's downward y into an upward one. With g = 1 and s = 0.75, the camera-space point
		// (1, -0.75, 2) lands at (0.5, 0.5).
		float v = -gy * Dot(transform[1], d) / depth;
		rect.left = Fmin(rect.left, u);
		rect.right = Fmax(rect.right, u);
		rect.bottom = Fmin(rect.bottom, v);
		rect.top = Fmax(rect.top, v);
	}

	bounds->left = Fmax(rect.left, -1.0F);
	bounds->right = Fmin(rect.right, 1.0F);
	bounds->bottom = Fmax(rect.bottom, -1.0F);
	bounds->top = Fmin(rect.top, 1.0F);
	return (true);
}

int32 FrustumCamera::ProjectSphere(const Point3D& center, float radius, ProjectionRect *bounds) const
{
	const FrustumCameraObject *object = GetFrustumObject();
	if (!object)
	{
		return (kSphereContainsEye);
	}

	const Transform4D& transform = GetWorldTransform();
	Vector3D d = center - transform.GetTranslation();
	// The camera looks along +z with y down and the graphics eye space along -z with y up, so y
	// and z change sign.
	return (object->ProjectSphere(Point3D(Dot(transform[0], d), -Dot(transform[1], d), -Dot(transform[2], d)), radius, bounds));
}

void FrustumCamera::MirrorCorners(void)
{
	std::swap(nearCorner[1], nearCorner[3]);
	std::swap(farCorner[1], farCorner[3]);
}

void FrustumCamera::CastRay(float u, float v, Ray *ray) const
{
	const FrustumCameraObject *object = GetFrustumObject();
	if (!object)
	{
		CastAxisRay(ray);
		return;
	}

	ray->origin.Set(0.0F, 0.0F, 0.0F);
	// The point on the projection plane at depth g, not normalized: the image centre gives (0, 0,
	// g) and the top left corner (-1, -s, g). Callers that need distances must allow for the
	// length.
	ray->direction.Set(u * 2.0F - 1.0F, (v * 2.0F - 1.0F) * object->GetAspectRatio(), object->GetFocalLength());
}

bool FrustumCamera::SphereVisible(const Point3D& center, float radius) const
{
	const FrustumCameraObject *object = GetFrustumObject();
	// The near depth is read from the object on each call, so a new one counts at once, unlike a
	// new focal length or aspect ratio, which waits in the stored normals.
	return ((!object) || (FrustumAccepts(center - GetWorldPosition(), GetWorldTransform()[2], object->GetNearDepth(), sidePlaneNormal, SphereExtent{radius})));
}

bool FrustumCamera::EllipsoidVisible(const Point3D& center, const Vector3D *axis) const
{
	const FrustumCameraObject *object = GetFrustumObject();
	return ((!object) || (FrustumAccepts(center - GetWorldPosition(), GetWorldTransform()[2], object->GetNearDepth(), sidePlaneNormal, EllipsoidExtent{axis})));
}

bool FrustumCamera::BoxVisible(const Point3D& center, const Vector3D *axis) const
{
	const FrustumCameraObject *object = GetFrustumObject();
	return ((!object) || (FrustumAccepts(center - GetWorldPosition(), GetWorldTransform()[2], object->GetNearDepth(), sidePlaneNormal, BoxExtent{axis})));
}

bool FrustumCamera::CylinderVisible(const Point3D& p1, const Point3D& p2, float radius) const
{
	const FrustumCameraObject *object = GetFrustumObject();
	if (!object)
	{
		return (true);
	}

	// In camera space the planes are fixed: near first, so that a cylinder reaching from behind the eye is cut
	// at the near limit before the side planes see it.
	float a = horizontalCoefficient[0];
	float b = horizontalCoefficient[1];
	float c = verticalCoefficient[0];
	float d = verticalCoefficient[1];
	const Vector4D plane[5] =
	{
		{0.0F, 0.0F, 1.0F, -object->GetNearDepth()},
		{b, 0.0F, a, 0.0F},
		{-b, 0.0F, a, 0.0F},
		{0.0F, d, c, 0.0F},
		{0.0F, -d, c, 0.0F}
	};

	const Transform4D& inverse = GetInverseWorldTransform();
	// The ends move into camera space but the radius is passed unchanged, which holds as long as
	// the world transform does not scale.
	return (Region::PlanesCylinderVisible(5, plane, inverse * p1, inverse * p2, radius));
}

bool FrustumCamera::DirectionVisible(const Vector3D& direction, float tolerance) const
{
	for (int32 k = 0; k < 4; k++)
	{
		// For a unit direction the dot product is the sine of its angle to the plane, so a
		// tolerance of 0.1 admits directions up to about 5.7 degrees outside. There is no near
		// test, as a point at infinity has no depth to compare.
		if (Dot(sidePlaneNormal[k], direction) < -tolerance)
		{
			return (false);
		}
	}

	return (true);
}

void FrustumCamera::BuildRegion(CameraRegion *region) const
{
	const FrustumCameraObject *object = GetFrustumObject();
	if (!object)
	{
		ClearCameraRegion(region);
		return;
	}

	const Point3D& position = GetWorldPosition();
	const Vector3D& z = GetWorldTransform()[2];
	Vector4D plane[5];
	// The sides go round the frustum, so that neighbours in the list meet in an edge; this is not
	// the order of the kFrustum constants. The near plane must stay last, as the single trailing
	// plane.
	plane[0].Set(sidePlaneNormal[kFrustumLeft], position);
	plane[1].Set(sidePlaneNormal[kFrustumBottom], position);
	plane[2].Set(sidePlaneNormal[kFrustumRight], position);
	plane[3].Set(sidePlaneNormal[kFrustumTop], position);
	plane[4].Set(z, -Dot(z, position) - object->GetNearDepth());
	region->SetPlanes(5, plane, 1, 0, 1);
}

RemoteCamera::RemoteCamera() : FrustumCamera(kCameraRemote)
{
	// The count of zero marks that no region has been built; only the vertices below the count
	// have meaning.
	portalVertexCount = 0;
	portalCentroid.Set(0.0F, 0.0F, 0.0F);
}

// Delegates to the empty constructor rather than to FrustumCamera's focal length constructor,
// which would set the wrong camera type and attach a plain frustum object.
RemoteCamera::RemoteCamera(float focal, float aspect, const Transform4D& remoteTransform, const Vector4D& clipPlane) : RemoteCamera()
{
	AdoptObject(new RemoteCameraObject(focal, aspect, remoteTransform, clipPlane));
}

Node *RemoteCamera::Replicate(void) const
{
	return (new RemoteCamera(*this));
}

void RemoteCamera::CalculateWorldTransform(void)
{
	FrustumCamera::CalculateWorldTransform();

	const RemoteCameraObject *object = GetRemoteObject();
	if (object)
	{
		// The remote transform stands on the left because it acts in world space, after the node's
		// own placement. It is applied to the result of the base call, so that call must come
		// first.
		SetWorldTransform(object->GetRemoteTransform() * GetWorldTransform());
	}
}

void RemoteCamera::CalculatePostTransform1(void)
{
	FrustumCamera::CalculatePostTransform1();

	const RemoteCameraObject *object = GetRemoteObject();
	if ((object) && (object->GetHandedness() < 0.0F))
	{
		// The base call has just rewritten the corners in the plain order, so one swap per update
		// is right; a second would undo it.
		MirrorCorners();
	}
}

bool RemoteCamera::BuildPortalRegion(const Point3D *vertex, int32 vertexCount, CameraRegion *region)
{
	// Cast here without const, since the projection rectangle is written below. Copies of a camera
	// share the object, so it holds the rectangle of whichever of them built its region last.
	RemoteCameraObject *object = static_cast<RemoteCameraObject *>(GetObject());
	if ((!object) || (vertexCount < 3) || (vertexCount > CameraRegion::kMaxPortalPlaneVertexCount))
	{
		return (false);
	}

	// The polygon carried to the far side of the remote portal, and its extent on the projection plane.
	const Transform4D& remoteTransform = object->GetRemoteTransform();
	const Transform4D& inverse = GetInverseWorldTransform();
	float g = object->GetFocalLength();
	float xmin = K::infinity;
	float xmax = K::minus_infinity;
	float ymin = K::infinity;
	float ymax = K::minus_infinity;
	Vector3D sum(0.0F, 0.0F, 0.0F);

	portalVertexCount = vertexCount;
	for (int32 i = 0; i < vertexCount; i++)
	{
		Point3D w = remoteTransform * vertex[i];
		portalVertex[i] = w;
		sum += w;

		// The world transform contains the remote transform, so the two cancel and this is the
		// original vertex as seen from the camera's place before the portal. Nothing is clipped
		// here, so vertices must lie in front of the eye, where z is positive.
		Point3D c = inverse * w;
		float x = g * c.x / c.z;
		// Left with y down and not divided by the aspect ratio, as SetProjectionRect expects. With
		// g = 2, the point (1, 0.5, 4) gives x = 0.5 and y = 0.25.
		float y = g * c.y / c.z;
		xmin = std::fmin(xmin, x);
		xmax = std::fmax(xmax, x);
		ymin = std::fmin(ymin, y);
		ymax = std::fmax(ymax, y);
	}

	object->SetProjectionRect(xmin, xmax, ymin, ymax);
	// The mean of the vertices, not the centre of the area.
	portalCentroid = Point3D(0.0F, 0.0F, 0.0F) + sum / (float) vertexCount;

	// A mirroring remote transform reverses the polygon's winding; the handedness turns the normals back in.
	const Point3D& position = GetWorldPosition();
	const Vector3D& z = GetWorldTransform()[2];
	float handedness = object->GetHandedness();
	Vector4D plane[CameraRegion::kMaxPortalPlaneVertexCount + 2];
	// Starting from the last vertex makes plane 0 cover the closing edge; plane i then holds the
	// eye and the edge from vertex i - 1 to vertex i.
	Vector3D a = portalVertex[vertexCount - 1] - position;
	for (int32 i = 0; i < vertexCount; i++)
	{
		Vector3D b = portalVertex[i] - position;
		// Faces inward when the given polygon runs counterclockwise as the camera sees it. For the
		// top edge from a = (1, -1, 1) to b = (-1, -1, 1) in camera axes, the product is (0, 2,
		// 2), pointing down into the view.
		plane[i].Set(Normalize(Cross(b, a)) * handedness, position);
		a = b;
	}

	// Near plane first, clip plane second: the counts and the mask given to SetPlanes go by this
	// order.
	plane[vertexCount].Set(z, -Dot(z, position) - object->GetNearDepth());
	plane[vertexCount + 1] = object->GetClipPlane();

	// The clip plane is exempt from clipping and stays out of the shadow region.
	region->SetPlanes(vertexCount + 2, plane, 2, 1, 1);
	return (true);
}
