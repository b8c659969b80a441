#include "world/Camera.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"

using namespace Kz;

namespace
{
	enum : uint32
	{
		kCameraChunkView			= 'VIEW',
		kCameraChunkFlags			= 'FLAG',
		kCameraChunkClear			= 'CLER',
		kCameraChunkFrustum			= 'FRUS',
		kCameraChunkOrtho			= 'ORTH',
		kCameraChunkRemote			= 'RMOT'
	};

	enum : uint32
	{
		kCameraSettingFlags			= 'FLAG',
		kCameraSettingFindZone		= 'EXTN'
	};

	constexpr uint32 kViewChunkSize = 24;
	constexpr uint32 kFlagsChunkSize = 4;
	constexpr uint32 kClearChunkSize = 20;
	constexpr uint32 kFrustumChunkSize = 12;
	constexpr uint32 kOrthoChunkSize = 16;
	constexpr uint32 kRemoteChunkSize = 64;

	// A handler reads its values into locals and keeps them only when the whole read succeeded; a chunk longer
	// than its values (from a later writer) keeps the rest to itself.
	bool FinishCameraChunk(Unpacker& data)
	{
		if (data.GetResult() == kEngineOkay)
		{
			data.Skip(data.GetRemainingSize());
		}

		return (true);
	}

	// The smaller of two floats: a tie or a NaN gives the first.
	float CameraFmin(float a, float b)
	{
		return ((b < a) ? b : a);
	}

	// Narrows [*low, *high] by a tangent plane's screen coordinate s: a plane with a positive normal component
	// bounds the low side. Comparisons keep a NaN from a degenerate plane out of the rectangle.
	void NarrowProjection(float n, float s, float *low, float *high)
	{
		if (n > 0.0F)
		{
			if (s > *low)
			{
				*low = s;
			}
		}
		else if (s < *high)
		{
			*high = s;
		}
	}

	// The tangent planes through the eye of a sphere at (u, z) in one screen axis u, for radius r: each whose
	// point of tangency lies in front of the eye narrows [*low, *high] at scale * m / n.
	void ProjectSphereAxis(float u, float z, float r, float scale, float *low, float *high)
	{
		float uz = u * u + z * z;
		float d = r * r * u * u - uz * (r * r - z * z);
		if (!(d > 0.0F))
		{
			return;
		}

		float root = Sqrt(d);
		for (float sign : {1.0F, -1.0F})
		{
			float n = (r * u + sign * root) / uz;
			float m = (r - n * u) / z;
			if (z - m * r < 0.0F)
			{
				NarrowProjection(n, scale * m / n, low, high);
			}
		}
	}
}

CameraObject::CameraObject(uint32 type) : Object(kObjectCamera)
{
	cameraType = type;
	viewRect = {0, 0, 0, 0};
	nearDepth = 0.0F;
	farDepth = 0.0F;
	cameraFlags = 0;
	clearFlags = 0;
	clearColor.Set(0.0F, 0.0F, 0.0F, 0.0F);
}

CameraObject::~CameraObject()
{
	// The manager object outlives every start-up and keeps the current camera across them.
	Manager<GraphicsMgr>::GetManagerObject()->ForgetCamera(this);
}

void CameraObject::PackType(Packer& data) const
{
	Object::PackType(data);
	data << cameraType;
}

void CameraObject::Pack(Packer& data, uint32 packFlags) const
{
	Object::Pack(data, packFlags);

	data << ChunkHeader{kCameraChunkView, kViewChunkSize};
	data << viewRect.left << viewRect.top << viewRect.right << viewRect.bottom << nearDepth << farDepth;

	data << ChunkHeader{kCameraChunkFlags, kFlagsChunkSize} << cameraFlags;
	data << ChunkHeader{kCameraChunkClear, kClearChunkSize} << clearFlags << clearColor;
	data << TerminatorChunk;
}

// Each class level reads its own list after this one; once a list failed, the unpacker's kept error ends the
// lists that follow at their first header.
void CameraObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Object::Unpack(data, unpackFlags);
	UnpackChunkList(this, &CameraObject::UnpackChunk, data, unpackFlags);
}

bool CameraObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	switch (chunk->chunkType)
	{
		case kCameraChunkView:
		{
			int32 rect[4];
			float depth[2];
			data.ReadArray(4, rect);
			data.ReadArray(2, depth);
			if (data.GetResult() == kEngineOkay)
			{
				viewRect = {rect[0], rect[1], rect[2], rect[3]};
				nearDepth = depth[0];
				farDepth = depth[1];
			}

			return (FinishCameraChunk(data));
		}

		case kCameraChunkFlags:
		{
			uint32 flags;
			data >> flags;
			if (data.GetResult() == kEngineOkay)
			{
				cameraFlags = flags;
			}

			return (FinishCameraChunk(data));
		}

		case kCameraChunkClear:
		{
			uint32 flags;
			ColorRGBA color;
			data >> flags >> color;
			if (data.GetResult() == kEngineOkay)
			{
				clearFlags = flags;
				clearColor = color;
			}

			return (FinishCameraChunk(data));
		}
	}

	return (false);
}

int32 CameraObject::GetCategoryCount(void) const
{
	return (1);
}

Type CameraObject::GetCategoryType(int32 index, const char **title) const
{
	if (index != 0)
	{
		return (0);
	}

	*title = InterfaceMgr::GetEngineString(StringID(kObjectCamera));
	return (kObjectCamera);
}

int32 CameraObject::GetCategorySettingCount(Type category) const
{
	return ((category == kObjectCamera) ? 2 : 0);
}

Setting *CameraObject::GetCategorySetting(Type category, int32 index, uint32 flags) const
{
	if (category != kObjectCamera)
	{
		return (nullptr);
	}

	if (index == 0)
	{
		return (new HeadingSetting(kCameraSettingFlags, InterfaceMgr::GetEngineString(StringID(kObjectCamera, kCameraSettingFlags))));
	}

	if ((index == 1) && ((flags & kConfigureMultiple) == 0))
	{
		const char *title = InterfaceMgr::GetEngineString(StringID(kObjectCamera, kCameraSettingFlags, kCameraSettingFindZone));
		return (new BooleanSetting(kCameraSettingFindZone, (cameraFlags & kCameraFindZoneByPosition) != 0, title));
	}

	return (nullptr);
}

void CameraObject::SetCategorySetting(Type category, const Setting *setting)
{
	if ((category != kObjectCamera) || (setting->GetSettingIdentifier() != kCameraSettingFindZone) || (setting->GetSettingType() != 'BOOL'))
	{
		return;
	}

	if (static_cast<const BooleanSetting *>(setting)->GetBooleanValue())
	{
		cameraFlags |= kCameraFindZoneByPosition;
	}
	else
	{
		cameraFlags &= ~kCameraFindZoneByPosition;
	}
}

CameraObject *CameraObject::Construct(Unpacker& data)
{
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kCameraFrustum:

			return (new FrustumCameraObject(kCameraFrustum));

		case kCameraOrtho:

			return (new OrthoCameraObject);

		case kCameraRemote:

			return (new RemoteCameraObject);
	}

	return (nullptr);
}

// Unit focal length and aspect ratio keep the projection finite when the data lacks the frustum chunk.
FrustumCameraObject::FrustumCameraObject(uint32 type) : FrustumCameraObject(type, 1.0F, 1.0F)
{
}

FrustumCameraObject::FrustumCameraObject(uint32 type, float focal, float aspect) : CameraObject(type)
{
	projectionFlags = 0;
	focalLength = focal;
	aspectRatio = aspect;
}

FrustumCameraObject::FrustumCameraObject(float focal, float aspect) : FrustumCameraObject(kCameraFrustum, focal, aspect)
{
}

int32 FrustumCameraObject::GetObjectSize(float *size) const
{
	size[0] = GetFarDepth();
	size[1] = focalLength;
	return (2);
}

void FrustumCameraObject::SetObjectSize(const float *size)
{
	SetFarDepth(size[0]);
	focalLength = size[1];
}

void FrustumCameraObject::SetupProjection(void) const
{
	TheGraphicsMgr->SetFrustumProjection(projectionFlags, GetViewRect(), focalLength, aspectRatio, GetNearDepth(), GetFarDepth());
}

void FrustumCameraObject::Pack(Packer& data, uint32 packFlags) const
{
	CameraObject::Pack(data, packFlags);
	data << ChunkHeader{kCameraChunkFrustum, kFrustumChunkSize} << projectionFlags << focalLength << aspectRatio;
	data << TerminatorChunk;
}

void FrustumCameraObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	CameraObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &FrustumCameraObject::UnpackChunk, data, unpackFlags);
}

bool FrustumCameraObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kCameraChunkFrustum)
	{
		return (false);
	}

	uint32 flags;
	float focal, aspect;
	data >> flags >> focal >> aspect;
	if (data.GetResult() == kEngineOkay)
	{
		projectionFlags = flags;
		focalLength = focal;
		aspectRatio = aspect;
	}

	return (FinishCameraChunk(data));
}

int32 FrustumCameraObject::ProjectSphere(const Point3D& center, float radius, ProjectionRect *rect) const
{
	float x = center.x;
	float y = center.y;
	float z = center.z;
	float r2 = radius * radius;
	if (x * x + y * y + z * z <= r2)
	{
		return (kSphereContainsEye);
	}

	// The tangent planes of a sphere wholly behind the eye touch it behind the eye too, so they would leave the
	// whole screen; such a sphere covers none of it.
	if (z >= radius)
	{
		return (kSphereNotOnScreen);
	}

	float left = -1.0F;
	float right = 1.0F;
	float bottom = -1.0F;
	float top = 1.0F;
	ProjectSphereAxis(x, z, radius, focalLength, &left, &right);
	ProjectSphereAxis(y, z, radius, focalLength / aspectRatio, &bottom, &top);

	if ((left < right) && (bottom < top))
	{
		*rect = {left, right, bottom, top};
		return (kSphereProjected);
	}

	return (kSphereNotOnScreen);
}

OrthoCameraObject::OrthoCameraObject() : CameraObject(kCameraOrtho)
{
	orthoLeft = 0.0F;
	orthoRight = 0.0F;
	orthoBottom = 0.0F;
	orthoTop = 0.0F;
}

void OrthoCameraObject::SetupProjection(void) const
{
	TheGraphicsMgr->SetOrthoProjection(GetViewRect(), orthoLeft, orthoRight, orthoBottom, orthoTop, GetNearDepth(), GetFarDepth());
}

void OrthoCameraObject::Pack(Packer& data, uint32 packFlags) const
{
	CameraObject::Pack(data, packFlags);
	data << ChunkHeader{kCameraChunkOrtho, kOrthoChunkSize} << orthoLeft << orthoRight << orthoBottom << orthoTop;
	data << TerminatorChunk;
}

void OrthoCameraObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	CameraObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &OrthoCameraObject::UnpackChunk, data, unpackFlags);
}

bool OrthoCameraObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kCameraChunkOrtho)
	{
		return (false);
	}

	float extent[4];
	data.ReadArray(4, extent);
	if (data.GetResult() == kEngineOkay)
	{
		SetOrthoRect(extent[0], extent[1], extent[2], extent[3]);
	}

	return (FinishCameraChunk(data));
}

RemoteCameraObject::RemoteCameraObject() : FrustumCameraObject(kCameraRemote)
{
	// Until its node sets them: no clip plane, and the whole screen.
	SetRemoteTransform(K::identity_4D);
	clipPlane.Set(0.0F, 0.0F, 0.0F, 0.0F);
	projectionRect = {-1.0F, 1.0F, -1.0F, 1.0F};
}

RemoteCameraObject::RemoteCameraObject(float focal, float aspect, const Transform4D& transform, const Vector4D& plane) : FrustumCameraObject(kCameraRemote, focal, aspect)
{
	SetRemoteTransform(transform);
	SetClipPlane(plane);
	projectionRect = {-1.0F, 1.0F, -1.0F, 1.0F};
}

void RemoteCameraObject::SetRemoteTransform(const Transform4D& transform)
{
	remoteTransform = transform;
	inverseRemoteTransform = Inverse(transform);
	handedness = (Determinant(transform) < 0.0F) ? -1.0F : 1.0F;
}

void RemoteCameraObject::SetClipPlane(const Vector4D& plane)
{
	clipPlane = -(plane * inverseRemoteTransform);
}

void RemoteCameraObject::SetProjectionRect(float xmin, float xmax, float ymin, float ymax)
{
	// Screen y runs down in the camera's axes and up in device units.
	float s = -1.0F / GetAspectRatio();
	projectionRect.left = Fmax(-1.0F, xmin);
	projectionRect.right = CameraFmin(1.0F, xmax);
	projectionRect.bottom = Fmax(-1.0F, s * ymax);
	projectionRect.top = CameraFmin(1.0F, s * ymin);
}

void RemoteCameraObject::SetupProjection(void) const
{
	TheGraphicsMgr->SetObliqueProjection(GetProjectionFlags(), GetViewRect(), projectionRect, GetFocalLength(), GetAspectRatio(), GetNearDepth(), GetFarDepth(), clipPlane);
}

void RemoteCameraObject::Pack(Packer& data, uint32 packFlags) const
{
	FrustumCameraObject::Pack(data, packFlags);
	data << ChunkHeader{kCameraChunkRemote, kRemoteChunkSize} << remoteTransform;
	data << TerminatorChunk;
}

void RemoteCameraObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	FrustumCameraObject::Unpack(data, unpackFlags);
	UnpackChunkList(this, &RemoteCameraObject::UnpackChunk, data, unpackFlags);
}

bool RemoteCameraObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kCameraChunkRemote)
	{
		return (false);
	}

	Transform4D transform;
	data >> transform;
	if (data.GetResult() == kEngineOkay)
	{
		SetRemoteTransform(transform);
	}

	return (FinishCameraChunk(data));
}
