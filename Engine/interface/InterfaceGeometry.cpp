/*
 * Fills in the plain geometry that interface elements draw: corner positions, texture coordinates,
 * colours and the set-up of a renderable's first segment. The caller supplies the arrays, with
 * room for four corners or for count colours. SetQuad and SetQuadTexcoords share one corner order;
 * SetBox uses another, so its corners do not pair with those texture coordinates.
 */
#include "interface/InterfaceGeometry.h"
#include "interface/InterfaceMgr.h"

using namespace Kz;

// Two triangles fill each side: 0, 4, 1 and 1, 4, 5 cover the strip between inner edge 0-1 and
// outer edge 4-5. The last six indexes wrap round from corner 3 to corner 0.
const uint16 InterfaceGeometry::kFrameIndex[24] = {0, 4, 1, 1, 4, 5, 1, 5, 2, 2, 5, 6, 2, 6, 3, 3, 6, 7, 3, 7, 0, 0, 7, 4};

void InterfaceGeometry::PrepareRenderable(Renderable *renderable, const Element *element, const List<Attribute> *attributeList, bool textured)
{
	renderable->SetTransformable(element);
	renderable->SetAmbientBlendState(kElementBlendState);

	RenderSegment *segment = renderable->GetFirstRenderSegment();
	segment->SetAttributeList(attributeList);
	if (textured)
	{
		segment->SetMaterialObjectPointer(InterfaceMgr::GetMaterialPointer());
	}
}

void InterfaceGeometry::SetQuad(Point3D *position, float left, float top, float right, float bottom)
{
	position[0].Set(left, bottom, 0.0F);
	position[1].Set(right, bottom, 0.0F);
	position[2].Set(right, top, 0.0F);
	position[3].Set(left, top, 0.0F);
}

void InterfaceGeometry::SetQuadTexcoords(Point2D *texcoord, float s1, float s2, float bottom, float top)
{
	texcoord[0].Set(s1, bottom);
	texcoord[1].Set(s2, bottom);
	texcoord[2].Set(s2, top);
	texcoord[3].Set(s1, top);
}

void InterfaceGeometry::SetBox(Point3D *position, float left, float top, float right, float bottom)
{
	position[0].Set(left, top, 0.0F);
	position[1].Set(left, bottom, 0.0F);
	position[2].Set(right, bottom, 0.0F);
	position[3].Set(right, top, 0.0F);
}

void InterfaceGeometry::SetColors(ColorRGBA *color, int32 count, const ColorRGBA& value)
{
	for (int32 a = 0; a < count; a++)
	{
		color[a] = value;
	}
}

void InterfaceGeometry::SetTriangleCount(Renderable *renderable, int32 count)
{
	renderable->GetFirstRenderSegment()->SetPrimitiveRange(0, count);
}
