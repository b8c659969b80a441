/*
 * Evaluates curves made of straight, quarter-ellipse and cubic Bezier pieces, and saves and loads
 * them as tagged chunks. GetPathState turns one parameter for the whole curve into a piece and a
 * local parameter, and the piece works out position and tangent from its control points. A piece's
 * type fixes its number of points, and New maps the type to a class for both copying and loading.
 * Loading has two levels: the path reads a type and makes the piece, which then reads its own
 * chunk list.
 */
#include "world/Path.h"

using namespace Kz;

namespace
{
	enum : uint32
	{
		kChunkControlPoints		= 'CPNT',
		kChunkPathNormal		= 'NRML',
		kChunkPathComponent		= 'COMP'
	};

	// The quarter turn of an elliptical component, as the single-precision value its files were made with.
	constexpr float kQuarterTurn = 1.5707964F;

	// The Bezier formulas weight four points, and their partial sums are not positions, so the
	// sums are done on vectors.
	inline Vector3D PointVector(const Point3D& p)
	{
		return (Vector3D(p.x, p.y, p.z));
	}
}

PathComponent::PathComponent(uint32 type, int32 count)
{
	componentType = type;
	controlPointCount = count;
	// All four slots are cleared, including those beyond the count that the type does not use.
	for (Point3D& p : controlPoint)
	{
		p.Set(0.0F, 0.0F, 0.0F);
	}
}

PathComponent::~PathComponent()
{
}

PathComponent *PathComponent::Replicate(void) const
{
	// The type fixes the point count, so the copy's count already matches and only the points are
	// left to carry over.
	PathComponent *component = New(componentType);
	for (int32 i = 0; i < controlPointCount; i++)
	{
		component->controlPoint[i] = controlPoint[i];
	}

	return (component);
}

Point3D PathComponent::GetBeginPosition(void) const
{
	return (controlPoint[0]);
}

Vector3D PathComponent::GetBeginTangent(void) const
{
	return (controlPoint[1] - controlPoint[0]);
}

Point3D PathComponent::GetEndPosition(void) const
{
	return (controlPoint[1]);
}

int32 PathComponent::GetControlPointCount(void) const
{
	return (controlPointCount);
}

// Enough for a line and a Bezier curve, which stay inside the convex hull of their control points
// for t in 0..1. The quarter ellipse can leave that hull and overrides this.
void PathComponent::GetBoundingBox(AlignedBox *box) const
{
	box->Calculate(controlPointCount, controlPoint);
}

void PathComponent::PackType(Packer& data) const
{
	data << componentType;
}

void PathComponent::Pack(Packer& data, uint32) const
{
	// With 12-byte points the chunk takes 24 bytes for a line, 36 for an ellipse and 48 for a
	// Bezier curve; UnpackChunk demands exactly that size.
	data << ChunkHeader{kChunkControlPoints, (uint32) (controlPointCount * sizeof(Point3D))};
	for (int32 i = 0; i < controlPointCount; i++)
	{
		data << controlPoint[i];
	}

	data << TerminatorChunk;
}

void PathComponent::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &PathComponent::UnpackChunk, data, unpackFlags);
}

bool PathComponent::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kChunkControlPoints)
	{
		return (false);
	}

	// The type fixes the number of points: any other size is damage, not a newer form.
	if (chunk->chunkSize != controlPointCount * sizeof(Point3D))
	{
		data.Invalidate();
		return (false);
	}

	// The points are read into a local array first, so a failed read leaves the old ones
	// untouched.
	Point3D point[kMaxControlPointCount];
	data.ReadArray(controlPointCount, static_cast<Vector3D *>(point));
	if (data.GetResult() == kEngineOkay)
	{
		for (int32 i = 0; i < controlPointCount; i++)
		{
			controlPoint[i] = point[i];
		}
	}

	return (true);
}

PathComponent *PathComponent::Construct(Unpacker& data)
{
	uint32 type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	return (New(type));
}

PathComponent *PathComponent::New(uint32 type)
{
	switch (type)
	{
		case kPathComponentLinear:
			return (new LinearPathComponent);
		case kPathComponentElliptical:
			return (new EllipticalPathComponent);
		case kPathComponentBezier:
			return (new BezierPathComponent);
	}

	return (nullptr);
}

LinearPathComponent::LinearPathComponent() : PathComponent(kPathComponentLinear, 2)
{
}

LinearPathComponent::LinearPathComponent(const Point3D& begin, const Point3D& end) : PathComponent(kPathComponentLinear, 2)
{
	controlPoint[0] = begin;
	controlPoint[1] = end;
}

Point3D LinearPathComponent::GetPosition(float t) const
{
	return (controlPoint[0] * (1.0F - t) + controlPoint[1] * t);
}

Vector3D LinearPathComponent::GetTangent(float) const
{
	return (controlPoint[1] - controlPoint[0]);
}

Vector3D LinearPathComponent::GetEndTangent(void) const
{
	return (controlPoint[1] - controlPoint[0]);
}

EllipticalPathComponent::EllipticalPathComponent() : PathComponent(kPathComponentElliptical, 3)
{
}

EllipticalPathComponent::EllipticalPathComponent(const Point3D& begin, const Point3D& end, const Point3D& third) : PathComponent(kPathComponentElliptical, 3)
{
	controlPoint[0] = begin;
	controlPoint[1] = end;
	controlPoint[2] = third;
}

// Projects p1 - p0 on the unit vector toward p2, so the distance of p2 does not matter, only its
// direction. With p0 = (0, 0, 0), p1 = (2, 1, 0) and p2 = (5, 0, 0), u is (2, 0, 0) and v is (0,
// 1, 0).
void EllipticalPathComponent::GetAxes(Vector3D *u, Vector3D *v) const
{
	Vector3D d = controlPoint[1] - controlPoint[0];
	Vector3D n = Normalize(controlPoint[2] - controlPoint[0]);
	*u = n * Dot(n, d);
	*v = d - *u;
}

Point3D EllipticalPathComponent::GetPosition(float t) const
{
	Vector3D u, v;
	GetAxes(&u, &v);
	float angle = t * kQuarterTurn;
	// Both factors run from 0 to 1, so the curve ends at p0 + u + v, which is p1. With u = (2, 0,
	// 0), v = (0, 1, 0) and t = 0.5 the angle is 45 degrees and the offset about (1.414, 0.293,
	// 0).
	return (controlPoint[0] + u * std::sin(angle) + v * (1.0F - std::cos(angle)));
}

Vector3D EllipticalPathComponent::GetTangent(float t) const
{
	Vector3D u, v;
	GetAxes(&u, &v);
	float angle = t * kQuarterTurn;
	// The derivative of the position without its constant factor kQuarterTurn, which changes the
	// length but not the direction.
	return (v * std::sin(angle) + u * std::cos(angle));
}

Vector3D EllipticalPathComponent::GetBeginTangent(void) const
{
	// Taken from the control points rather than from u, because u is zero when p1 - p0 is square
	// to the leaving direction.
	return (controlPoint[2] - controlPoint[0]);
}

Vector3D EllipticalPathComponent::GetEndTangent(void) const
{
	Vector3D u, v;
	GetAxes(&u, &v);
	return (v);
}

void EllipticalPathComponent::GetBoundingBox(AlignedBox *box) const
{
	Vector3D u, v;
	GetAxes(&u, &v);
	// The arc lies in the rectangle p0, p0 + u, p0 + v, p1, since both factors in GetPosition stay
	// within 0..1. The third control point is added so that the box holds it too.
	const Point3D point[5] = {controlPoint[0], controlPoint[1], controlPoint[0] + u, controlPoint[0] + v, controlPoint[2]};
	box->Calculate(5, point);
}

BezierPathComponent::BezierPathComponent() : PathComponent(kPathComponentBezier, 4)
{
}

BezierPathComponent::BezierPathComponent(const Point3D& p0, const Point3D& p1, const Point3D& p2, const Point3D& p3) : PathComponent(kPathComponentBezier, 4)
{
	controlPoint[0] = p0;
	controlPoint[1] = p1;
	controlPoint[2] = p2;
	controlPoint[3] = p3;
}

Point3D BezierPathComponent::GetPosition(float t) const
{
	float s = 1.0F - t;
	return (Point3D(PointVector(controlPoint[0]) * (s * s * s) + PointVector(controlPoint[1]) * (3.0F * t * s * s)
		+ PointVector(controlPoint[2]) * (3.0F * t * t * s) + PointVector(controlPoint[3]) * (t * t * t)));
}

Vector3D BezierPathComponent::GetTangent(float t) const
{
	float s = 1.0F - t;
	// The weights are -1, 1, 0, 0 at t = 0 and 0, 0, -1, 1 at t = 1, which agrees with
	// GetBeginTangent and GetEndTangent.
	return (PointVector(controlPoint[0]) * (-s * s) + PointVector(controlPoint[1]) * (s * (1.0F - 3.0F * t))
		+ PointVector(controlPoint[2]) * (t * (2.0F - 3.0F * t)) + PointVector(controlPoint[3]) * (t * t));
}

Point3D BezierPathComponent::GetEndPosition(void) const
{
	return (controlPoint[3]);
}

Vector3D BezierPathComponent::GetEndTangent(void) const
{
	return (controlPoint[3] - controlPoint[2]);
}

Path::Path() : pathNormal(0.0F, 0.0F, 1.0F)
{
}

Path::Path(const Vector3D& normal) : pathNormal(normal)
{
}

Path::Path(const Path& path) : Packable(), pathNormal(path.pathNormal)
{
	CopyComponents(path);
}

Path::~Path()
{
}

Path& Path::operator =(const Path& path)
{
	// Assigning a path to itself must do nothing, since the purge would empty the source before it
	// is copied.
	if (&path != this)
	{
		componentList.Purge();
		pathNormal = path.pathNormal;
		CopyComponents(path);
	}

	return (*this);
}

void Path::CopyComponents(const Path& path)
{
	for (const PathComponent *component = path.componentList.First(); component; component = component->Next())
	{
		componentList.Append(component->Replicate());
	}
}

Point3D Path::GetPathState(float t, Vector3D *tangent, Vector3D *side) const
{
	int32 count = componentList.GetElementCount();
	if (count == 0)
	{
		if (tangent)
		{
			tangent->Set(0.0F, 0.0F, 0.0F);
			if (side)
			{
				side->Set(0.0F, 0.0F, 0.0F);
			}
		}

		return (Point3D(0.0F, 0.0F, 0.0F));
	}

	// Written so that a NaN parameter lands on 0 as well.
	t = (t > 0.0F) ? t : 0.0F;
	t = (t < 1.0F) ? t : 1.0F;

	// The whole part of x picks the component and the rest is its local parameter. With three
	// components, t = 0.5 gives x = 1.5, so component 1 at 0.5; t = 1 gives x = 3, which is pulled
	// back to component 2 and leaves s = 1, its end.
	float x = (float) count * t;
	int32 index = (int32) x;
	if (index > count - 1)
	{
		index = count - 1;
	}

	const PathComponent *component = componentList[index];
	float s = x - (float) index;

	if (tangent)
	{
		*tangent = component->GetTangent(s);
		if (side)
		{
			*side = Cross(*tangent, pathNormal);
		}
	}

	return (component->GetPosition(s));
}

void Path::GetBoundingBox(AlignedBox *box) const
{
	const PathComponent *component = componentList.First();
	if (!component)
	{
		box->Calculate(0, nullptr);
		return;
	}

	component->GetBoundingBox(box);
	for (component = component->Next(); component; component = component->Next())
	{
		AlignedBox componentBox;
		component->GetBoundingBox(&componentBox);
		box->Union(&componentBox);
	}
}

void Path::Pack(Packer& data, uint32 packFlags) const
{
	data << ChunkHeader{kChunkPathNormal, sizeof(Vector3D)} << pathNormal;

	for (const PathComponent *component = componentList.First(); component; component = component->Next())
	{
		// The chunk covers the component's type as well as its data, so both sizes are added.
		data << ChunkHeader{kChunkPathComponent, component->GetPackTypeSize() + component->GetPackSize(packFlags)};
		component->PackType(data);
		component->Pack(data, packFlags);
	}

	data << TerminatorChunk;
}

// Loaded components go behind those already in the list, in the order of their chunks.
void Path::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &Path::UnpackChunk, data, unpackFlags);
}

bool Path::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	switch (chunk->chunkType)
	{
		case kChunkPathNormal:

			data >> pathNormal;
			return (true);

		case kChunkPathComponent:
		{
			PathComponent *component = PathComponent::Construct(data);
			if (!component)
			{
				return (false);
			}

			// Construct only peeked at the type, so its four bytes are passed here; the
			// component's own chunks follow them.
			data.Skip(4);
			component->Unpack(data, unpackFlags);
			if (data.GetResult() != kEngineOkay)
			{
				// The component is not in the list yet, so it has to be deleted here. The error
				// stays in the result of data.
				delete component;
				return (true);
			}

			componentList.Append(component);
			return (true);
		}
	}

	return (false);
}
