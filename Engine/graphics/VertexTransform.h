#pragma once

#include "graphics/ProgramCache.h"

// The first snippets of every generated vertex program: the position transform that the renderable's flags
// choose, and the texture-coordinate transforms. Also the parameter callbacks that load the vertex program
// environment with camera, transform and renderable values just before a renderable is drawn.

namespace Kz
{
	class Renderable;

	// What a program needs loaded before it draws; the shader compiler adds the matching callbacks.
	enum
	{
		kParameterCameraPosition		= 1 << 0,		// environment 32
		kParameterCameraVector			= 1 << 1,		// environment 33
		kParameterCameraAxes			= 1 << 2,		// environment 34 and 35
		kParameterWorldTransform		= 1 << 3,		// environment 4 to 6
		kParameterRenderParameter		= 1 << 4,		// environment 53
		kParameterTexcoordParameter		= 1 << 5,		// environment 45
		kParameterTexcoordTransform0	= 1 << 6,		// environment 46
		kParameterTexcoordTransform1	= 1 << 7,		// environment 47
		kParameterTexcoordVelocity0		= 1 << 8,		// environment 48
		kParameterTexcoordVelocity1		= 1 << 9		// environment 49
	};

	// Vertex program environment parameters that the callbacks write.
	enum
	{
		kVertexParameterMatrixMVP			= 0,
		kVertexParameterMatrixWorld			= 4,
		kVertexParameterMatrixLight			= 8,
		kVertexParameterMatrixShadow		= 16,
		kVertexParameterCameraPosition		= 32,
		kVertexParameterCameraVector		= 33,
		kVertexParameterCameraRight			= 34,
		kVertexParameterCameraDown			= 35,
		kVertexParameterLightVector			= 37,
		kVertexParameterTexcoordParameter	= 45,
		kVertexParameterTexcoordTransform0	= 46,		// 47 for set 1
		kVertexParameterTexcoordVelocity0	= 48,		// 49 for set 1
		kVertexParameterRenderParameter		= 53
	};

	// The snippet of a code: position transforms, texture-coordinate transforms, 'VCOL', the shadow volume
	// transforms 'SIET', 'SPET' and 'SBCT', and 'NULL'. Null for a code that is none of them. A snippet
	// whose code begins with a lower-case letter leaves the transformed position in the temporary opos.
	const VertexSnippet *FindTransformSnippet(uint32 code);

	// Appends a code to a code list whose first word counts the codes.
	inline void AppendSnippetCode(uint32 *codeList, uint32 code)
	{
		codeList[++codeList[0]] = code;
	}

	// Parameter callbacks. The world forms use the current camera as it is; the object forms first take
	// the values into the renderable's object space, and use world values for a renderable without a
	// transformable. None of them takes a cookie.
	void CameraPositionCallback(const Renderable *renderable, const void *cookie);
	void ObjectCameraPositionCallback(const Renderable *renderable, const void *cookie);
	void CameraAxesCallback(const Renderable *renderable, const void *cookie);
	void ObjectCameraAxesCallback(const Renderable *renderable, const void *cookie);
	void CameraPositionAxesCallback(const Renderable *renderable, const void *cookie);
	void ObjectCameraPositionAxesCallback(const Renderable *renderable, const void *cookie);
	void CameraVectorCallback(const Renderable *renderable, const void *cookie);
	void ObjectCameraVectorCallback(const Renderable *renderable, const void *cookie);
	void TexcoordParameterCallback(const Renderable *renderable, const void *cookie);

	// The texture-coordinate scale, offset and velocity of a set, from the material that is the cookie; the
	// generated forms multiply the scale by the renderable's texture-coordinate parameters, and their
	// velocity forms also load those parameters.
	void TexcoordTransformCallback(const Renderable *renderable, const void *cookie);
	void TexcoordVelocityCallback(const Renderable *renderable, const void *cookie);
	void TexcoordTransformVelocityCallback(const Renderable *renderable, const void *cookie);
	void Texcoord2TransformCallback(const Renderable *renderable, const void *cookie);
	void Texcoord2VelocityCallback(const Renderable *renderable, const void *cookie);
	void Texcoord2TransformVelocityCallback(const Renderable *renderable, const void *cookie);
	void GeneratedTexcoordTransformCallback(const Renderable *renderable, const void *cookie);
	void GeneratedTexcoordVelocityCallback(const Renderable *renderable, const void *cookie);
	void GeneratedTexcoordTransformVelocityCallback(const Renderable *renderable, const void *cookie);
	void GeneratedTexcoord2TransformCallback(const Renderable *renderable, const void *cookie);
	void GeneratedTexcoord2VelocityCallback(const Renderable *renderable, const void *cookie);
	void GeneratedTexcoord2TransformVelocityCallback(const Renderable *renderable, const void *cookie);
	void IdentityTransformCallback(const Renderable *renderable, const void *cookie);
	void WorldTransformCallback(const Renderable *renderable, const void *cookie);
	void RenderParameterCallback(const Renderable *renderable, const void *cookie);

	// The current light's values, by shader type: the direction of an infinite light (37), with the shadow
	// map's projection for a depth light (16 to 18); the position of a point light (37), with the world-to-light
	// transform (8 to 10) for projecting lights and the spot light's texture projection (16, 17). The object
	// forms take them into the renderable's object space.
	void InfiniteLightCallback(const Renderable *renderable, const void *cookie);
	void ObjectInfiniteLightCallback(const Renderable *renderable, const void *cookie);
	void InfiniteShadowLightCallback(const Renderable *renderable, const void *cookie);
	void ObjectInfiniteShadowLightCallback(const Renderable *renderable, const void *cookie);
	void PointLightCallback(const Renderable *renderable, const void *cookie);
	void ObjectPointLightCallback(const Renderable *renderable, const void *cookie);
	void LightTransformCallback(const Renderable *renderable, const void *cookie);
	void ObjectLightTransformCallback(const Renderable *renderable, const void *cookie);
	void SpotLightCallback(const Renderable *renderable, const void *cookie);
	void ObjectSpotLightCallback(const Renderable *renderable, const void *cookie);

	// Begins a samples-passed query with the renderable's occlusion query; the graphics manager ends it
	// after the renderable is drawn and reads it in ProcessOcclusionQueries.
	void OcclusionQueryCallback(const Renderable *renderable, const void *cookie);
}
