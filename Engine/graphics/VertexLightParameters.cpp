/*
 * Loads the vertex program parameters that describe the current light: a light vector, the rows of
 * a light-space matrix and the rows of a shadow or spot projection. The light is read from the
 * graphics manager during the call, so it has to be current there first. The public callbacks come
 * in pairs over shared helpers: one passes null for world-space values, the other passes its
 * renderable for object-space values. The light vector's w tells a direction (0) from a position
 * (1).
 */
#include "graphics/VertexTransform.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Render.h"
#include "graphics/Renderable.h"
#include "world/LightObject.h"
#include "world/Node.h"

using namespace Kz;

namespace
{
	// Null stands for vertices already in world space, either because no renderable was passed or
	// because it has no transformable.
	const Transformable *GetObjectTransformable(const Renderable *renderable)
	{
		return ((renderable) ? renderable->GetTransformable() : nullptr);
	}

	// The light's z axis, w = 0: the direction toward an infinite light.
	void SetLightDirection(const Renderable *renderable)
	{
		Vector3D direction = TheGraphicsMgr->GetLightTransform()[2];
		const Transformable *transformable = GetObjectTransformable(renderable);
		if (transformable)
		{
			direction = transformable->GetInverseWorldTransform() * direction;
		}

		Render::SetVertexProgramParameter(kVertexParameterLightVector, direction.x, direction.y, direction.z, 0.0F);
	}

	void SetLightPosition(const Renderable *renderable)
	{
		Point3D position = TheGraphicsMgr->GetLightTransform().GetTranslation();
		const Transformable *transformable = GetObjectTransformable(renderable);
		if (transformable)
		{
			position = transformable->GetInverseWorldTransform() * position;
		}

		Render::SetVertexProgramParameter(kVertexParameterLightVector, position.x, position.y, position.z, 1.0F);
	}

	// World to light space, or object to light space for a transformed renderable.
	Transform4D GetLightSpaceTransform(const Renderable *renderable)
	{
		const Transform4D& inverseLight = TheGraphicsMgr->GetInverseLightTransform();
		const Transformable *transformable = GetObjectTransformable(renderable);
		return ((transformable) ? inverseLight * transformable->GetWorldTransform() : inverseLight);
	}

	Transform4D SetLightTransform(const Renderable *renderable)
	{
		SetLightPosition(renderable);
		Transform4D transform = GetLightSpaceTransform(renderable);
		// Three rows are enough, as the last row of an affine transform is 0, 0, 0, 1.
		for (int32 row = 0; row < 3; row++)
		{
			Vector4D v = transform.GetRow(row);
			Render::SetVertexProgramParameter(kVertexParameterMatrixLight + row, &v.x);
		}

		return (transform);
	}

	// Light space to shadow-map texture coordinates and depth: the shadow camera looks down the light's -z
	// with its x axis reversed.
	void SetShadowProjection(const Renderable *renderable)
	{
		SetLightDirection(renderable);
		const LightShadowData *shadowData = TheGraphicsMgr->GetLightShadowData();
		// Without shadow data the direction is still loaded, but the matrix registers keep what
		// they held.
		if (!shadowData)
		{
			return;
		}

		Transform4D transform = GetLightSpaceTransform(renderable);
		const Vector3D& h = shadowData->shadowScale;
		const Point3D& c = shadowData->shadowCenter;
		const float center[3] = {c.x, c.y, c.z};
		const float scale[3] = {h.x, h.y, h.z};
		for (int32 row = 0; row < 3; row++)
		{
			Vector4D r = transform.GetRow(row);
			// With center 4 and scale 20, x = 14 maps to 0 and x = -6 to 1. Depth has no offset,
			// so it runs from 0 at the center to 1 at center - scale. A zero scale makes the row
			// constant instead of dividing by zero.
			float k = (scale[row] != 0.0F) ? -1.0F / scale[row] : 0.0F;
			float offset = (row < 2) ? 0.5F : 0.0F;
			Render::SetVertexProgramParameter(kVertexParameterMatrixShadow + row, r.x * k, r.y * k, r.z * k, (r.w - center[row]) * k + offset);
		}
	}

	void SetSpotProjection(const Renderable *renderable)
	{
		Transform4D transform = SetLightTransform(renderable);
		const LightObject *light = TheGraphicsMgr->GetLightObject();
		// Only a spot light may be cast below; for others the light matrix is loaded but the
		// projection is not.
		if ((!light) || (light->GetLightType() != kLightSpot))
		{
			return;
		}

		const SpotLightObject *spot = static_cast<const SpotLightObject *>(light);
		float f = spot->GetApexValue();
		float g = spot->GetTextureAspect();
		float fy = (g != 0.0F) ? -f / g : 0.0F;
		Vector4D r0 = transform.GetRow(0);
		Vector4D r1 = transform.GetRow(1);
		Vector4D r2 = transform.GetRow(2);
		// These rows still need dividing by light-space z: with f = 2, x = 1 and z = 4, s is 3 and
		// 3 / 4 = 0.75, while x = 0 gives 0.5, the middle. The negative fy flips t.
		Vector4D s = (r0 * f + r2) * 0.5F;
		Vector4D t = (r1 * fy + r2) * 0.5F;
		Render::SetVertexProgramParameter(kVertexParameterMatrixShadow, &s.x);
		Render::SetVertexProgramParameter(kVertexParameterMatrixShadow + 1, &t.x);
	}
}

// The world forms ignore the renderable, so that the object forms can reuse them with null.
void Kz::InfiniteLightCallback(const Renderable *, const void *)
{
	SetLightDirection(nullptr);
}

void Kz::ObjectInfiniteLightCallback(const Renderable *renderable, const void *)
{
	SetLightDirection(renderable);
}

void Kz::InfiniteShadowLightCallback(const Renderable *, const void *)
{
	SetShadowProjection(nullptr);
}

void Kz::ObjectInfiniteShadowLightCallback(const Renderable *renderable, const void *)
{
	SetShadowProjection(renderable);
}

void Kz::PointLightCallback(const Renderable *, const void *)
{
	SetLightPosition(nullptr);
}

void Kz::ObjectPointLightCallback(const Renderable *renderable, const void *)
{
	SetLightPosition(renderable);
}

void Kz::LightTransformCallback(const Renderable *, const void *)
{
	// The returned transform is of use only to SetSpotProjection.
	SetLightTransform(nullptr);
}

void Kz::ObjectLightTransformCallback(const Renderable *renderable, const void *)
{
	SetLightTransform(renderable);
}

void Kz::SpotLightCallback(const Renderable *, const void *)
{
	SetSpotProjection(nullptr);
}

void Kz::ObjectSpotLightCallback(const Renderable *renderable, const void *)
{
	SetSpotProjection(renderable);
}
