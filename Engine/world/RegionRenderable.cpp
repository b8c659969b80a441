/*
 * Builds the drawing once, in the constructor, from the region's planes as they are then; the
 * region itself is not kept. Each plane's polygon is cut in a pair of scratch buffers, and what
 * survives is appended to vertex and triangle arrays shared by all faces. The base class gets the
 * arrays and counts after the last plane.
 */
#include "world/RegionRenderable.h"
#include "core/Clipping.h"
#include "core/MathQueries.h"
#include "world/Region.h"

using namespace Kz;

namespace
{
	// The square and what the other planes leave of it: each cut adds at most one vertex.
	constexpr int32 kMaxFaceVertexCount = 4 + Region::kMaxRegionPlaneCount;
}

RegionRenderable::RegionRenderable(const Region *region, const Point3D& point, float size) :
		Renderable(kRenderIndexedTriangles, kRenderStateDepthTest | kRenderStateDepthWritesOff),
		diffuseAttribute(ColorRGBA(0.0F, 0.125F, 0.0F, 0.0F)),
		wireframeColor(0.0F, 1.0F, 0.0F, 1.0F)
{
	attributeList.Append(&diffuseAttribute);
	GetFirstRenderSegment()->SetAttributeList(&attributeList);
	SetWireframeColor(&wireframeColor);

	vertexCount = 0;
	triangleCount = 0;

	int32 planeCount = region->GetPlaneCount();
	const Vector4D *plane = region->GetPlaneArray();
	for (int32 i = 0; i < planeCount; i++)
	{
		Vector3D n = plane[i].GetVector3D();
		// Lands on the plane only for a unit normal: plane (0, 0, 1, -2) and a point at z = 5 give
		// 3, so q has z = 2.
		Point3D q = point - n * Dot(plane[i], point);
		Vector3D t = Normalize(Math::CreatePerpendicular(n)) * size;
		Vector3D b = Cross(n, t);

		// Counter-clockwise about -n: the face looks out of the region.
		Point3D face[2][kMaxFaceVertexCount];
		face[0][0] = q + t - b;
		face[0][1] = q - t - b;
		face[0][2] = q - t + b;
		face[0][3] = q + t + b;
		int32 count = 4;
		int32 current = 0;
		for (int32 j = 0; (j < planeCount) && (count > 0); j++)
		{
			if (j != i)
			{
				int8 location[kMaxFaceVertexCount];
				// Input and output swap buffers after each cut, so face[current] holds the latest
				// polygon.
				count = Math::ClipPolygonAgainstPlane(count, face[current], plane[j], location, face[current ^ 1]);
				current ^= 1;
			}
		}

		// A face that vanished or would not fit is dropped whole; later planes still get their
		// turn.
		if ((count < 3) || (vertexCount + count > kMaxVertexCount) || (triangleCount + count - 2 > kMaxTriangleCount))
		{
			continue;
		}

		// Must precede the copy loop: vertexCount is still the index of this face's first vertex.
		triangleCount += Math::TriangulatePolygon(count, face[current], -n, &triangle[triangleCount], vertexCount);
		for (int32 k = 0; k < count; k++)
		{
			vertex[vertexCount++] = face[current][k];
		}
	}

	SetVertexCount(vertexCount);
	SetVertexArray(kArrayPosition, vertex, 3);
	SetIndexArray(&triangle[0].index[0]);
	GetFirstRenderSegment()->SetPrimitiveRange(0, triangleCount);
}

RegionRenderable::~RegionRenderable()
{
	// The attribute is a member.
	attributeList.RemoveAll();
}
