/*
 * Draws another geometry's mesh a second time as a shell in one colour. Preprocess sets what stays
 * fixed for the renderable: blend state, flags, parameter table and transform. Render then borrows
 * the geometry's current buffers, arrays and index data each time it is called, so the shell
 * follows a mesh that changes, and appends the renderable to the late list. The node holds a plain
 * pointer to the geometry and never deletes it, so the geometry must stay alive as long as the
 * shell is used.
 */
#include "effects/ShellEffect.h"
#include "geometry/Geometry.h"
#include "world/World.h"

using namespace Kz;

namespace
{
	constexpr uint32 kShellRenderState = kRenderStateDepthTest | kRenderStateDepthWritesOff;
	// The same value as kQuadBlendAdd in QuadEffects.h.
	constexpr uint32 kShellBlendState = 0x11;

	// The geometry's bit 1 is carried over to its shell.
	constexpr uint32 kShellCopiedFlags = kRenderableNormalizeNormal;
}

ShellEffect::ShellEffect() : Effect(kEffectShell, kRenderIndexedTriangles, kShellRenderState)
{
	shellGeometry = nullptr;
	shellParameter[0] = {0.0F, 0.0F, 0.0F, 0.0F};
	InitializeShell();
}

ShellEffect::ShellEffect(Geometry *geometry, float distance, const ColorRGBA& color) : Effect(kEffectShell, kRenderIndexedTriangles, kShellRenderState), diffuseAttribute(color)
{
	shellGeometry = geometry;
	// The distance travels in x of the one parameter vector; GetShellDistance reads it back from
	// there.
	shellParameter[0] = {distance, 0.0F, 0.0F, 0.0F};
	InitializeShell();
}

// The copy shares the geometry pointer but builds an attribute list of its own, so it links to its
// own colour attribute and not to the source's.
ShellEffect::ShellEffect(const ShellEffect& shellEffect) : Effect(shellEffect), diffuseAttribute(shellEffect.diffuseAttribute.GetAttributeColor())
{
	shellGeometry = shellEffect.shellGeometry;
	shellParameter[0] = shellEffect.shellParameter[0];
	InitializeShell();
}

void ShellEffect::InitializeShell(void)
{
	attributeList.Append(&diffuseAttribute);
	GetRenderable()->GetFirstRenderSegment()->SetAttributeList(&attributeList);
	SetRenderListIndex(kEffectListLate);
}

ShellEffect::~ShellEffect()
{
	// The list holds a member of this node, so it is emptied before the members are destroyed.
	attributeList.RemoveAll();
}

Node *ShellEffect::Replicate(void) const
{
	return (new ShellEffect(*this));
}

void ShellEffect::Preprocess(void)
{
	Node::Preprocess();
	SetRenderListIndex(kEffectListLate);
	if (!shellGeometry)
	{
		return;
	}

	Renderable *renderable = GetRenderable();
	renderable->SetAmbientBlendState(kShellBlendState);
	renderable->SetRenderableFlags(kRenderableShell | kRenderableBasicAmbient | (shellGeometry->GetRenderableFlags() & kShellCopiedFlags));
	renderable->SetRenderParameterTable(shellParameter);
	// The vertices are the geometry's, so they need its transform and not this node's.
	renderable->SetTransformable(shellGeometry->GetTransformable());
	renderable->InvalidateShaderData();
}

bool ShellEffect::CalculateBoundingSphere(BoundingSphere *sphere) const
{
	// The node's own sphere is the geometry's, grown by the distance, taken into the node's space.
	const BoundingSphere *geometrySphere = (shellGeometry) ? shellGeometry->GetBoundingSphere() : nullptr;
	if (!geometrySphere)
	{
		return (false);
	}

	sphere->center = GetInverseWorldTransform() * geometrySphere->center;
	// A geometry radius of 2 and a distance of 0.25 give 2.25.
	sphere->radius = geometrySphere->radius + shellParameter[0].x;
	return (true);
}

void ShellEffect::Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList)
{
	if (!shellGeometry)
	{
		return;
	}

	World *world = shellGeometry->GetWorld();
	// A geometry missing from the visible list is processed here first, since its buffers and
	// arrays are read just below.
	if ((world) && (!world->GetVisibleGeometryList()->Member(shellGeometry)))
	{
		world->ProcessGeometry(shellGeometry, camera);
	}

	Renderable *renderable = GetRenderable();
	const Renderable *source = shellGeometry;
	renderable->SetVertexBuffer(0, source->GetVertexBuffer(0));
	renderable->SetVertexBuffer(1, source->GetVertexBuffer(1));
	renderable->SetVertexBufferArrayMask(source->GetVertexBufferArrayMask());
	renderable->SetIndexBuffer(source->GetIndexBuffer());
	renderable->SetVertexCount(source->GetVertexCount());
	for (int32 index : {(int32) kArrayPosition, (int32) kArrayNormal})
	{
		renderable->SetVertexArray(index, source->GetVertexArray(index), source->GetVertexComponentCount(index));
		renderable->SetVertexArrayOffset(index, source->GetVertexArrayOffset(index));
	}

	renderable->SetIndexArray(source->GetIndexArray(), source->GetIndexArrayOffset());
	// One range over every segment of the geometry: the shell draws the whole mesh in one colour.
	int32 end = 0;
	for (const RenderSegment *segment = source->GetFirstRenderSegment(); segment; segment = segment->GetNextRenderSegment())
	{
		int32 segmentEnd = segment->GetPrimitiveStart() + segment->GetPrimitiveCount();
		// The furthest end wins, whatever the segment order: 100 primitives from 0 and 50 from 100
		// give 150.
		end = (segmentEnd > end) ? segmentEnd : end;
	}

	renderable->GetFirstRenderSegment()->SetPrimitiveRange(0, end);
	renderList[kEffectListLate].Append(renderable);
}
