/*
 * Declares three effects drawn from four vertices each: a quad, a lens flare and a beam. Each is a
 * pair of classes: an object that stores the settings and packs, unpacks and edits them, and a
 * node that holds the vertex arrays and surface attributes and submits a renderable. The objects'
 * setters write the objects' own fields, while the nodes keep attributes of their own, so a
 * changed colour has to be carried over, as TubeEffect::ProcessObjectSettings does for its node.
 * The flare adds a second renderable and an occlusion query, whose visible area comes back through
 * HandleVisibleArea.
 */
#pragma once

#include "effects/Effect.h"
#include "graphics/Attribute.h"

namespace Kz
{
	// Blend states of the quad's blend modes.
	enum : uint32
	{
		kQuadBlendAdd			= 0x11,
		kQuadBlendAddAlpha		= 0x15,
		kQuadBlendInterpolate	= 0xB5,
		kQuadBlendReplace		= 0x01
	};

	// Stores a quad's settings by value. The radius has a getter but no setter of its own here;
	// colour and blend state can be replaced later, which touches the object alone.
	class QuadEffectObject final : public EffectObject
	{
		private:

			float		quadRadius;
			ColorRGBA	quadColor;
			// Holds whatever state it is given: the setter does not limit it to the four values
			// named above.
			uint32		quadBlendState;
			// One char more than the longest name, for the terminating zero. The name is stored in
			// the object, so the pointer from GetTextureName is good while the object lives.
			char		textureName[kMaxAttributeTextureNameLength + 1];

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			QuadEffectObject();
			// Takes no blend state; SetQuadBlendState chooses another one after construction.
			QuadEffectObject(float radius, const ColorRGBA& color, const char *texture);

			float GetQuadRadius(void) const
			{
				return (quadRadius);
			}

			// Returns a reference to the field, so a later SetQuadColor shows through a reference
			// that was kept.
			const ColorRGBA& GetQuadColor(void) const
			{
				return (quadColor);
			}

			void SetQuadColor(const ColorRGBA& color)
			{
				quadColor = color;
			}

			uint32 GetQuadBlendState(void) const
			{
				return (quadBlendState);
			}

			void SetQuadBlendState(uint32 state)
			{
				quadBlendState = state;
			}

			const char *GetTextureName(void) const
			{
				return (textureName);
			}

			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	// Stores three separate lengths: the flare's radius, the occlusion radius and the probe's
	// offset. None of them has a setter of its own here.
	class FlareEffectObject final : public EffectObject
	{
		private:

			float		flareRadius;
			float		occlusionRadius;
			float		probeOffset;
			// Three components, unlike the quad's and the beam's colour: there is no alpha to
			// store.
			ColorRGB	flareColor;
			char		textureName[kMaxAttributeTextureNameLength + 1];

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			FlareEffectObject();
			// Takes no colour; SetFlareColor gives one afterwards.
			FlareEffectObject(float radius, float occlusion, float offset, const char *texture);

			float GetFlareRadius(void) const
			{
				return (flareRadius);
			}

			float GetOcclusionRadius(void) const
			{
				return (occlusionRadius);
			}

			// How far the probe square moves from the flare toward the camera.
			float GetProbeOffset(void) const
			{
				return (probeOffset);
			}

			const ColorRGB& GetFlareColor(void) const
			{
				return (flareColor);
			}

			void SetFlareColor(const ColorRGB& color)
			{
				flareColor = color;
			}

			const char *GetTextureName(void) const
			{
				return (textureName);
			}

			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	// Once constructed, a beam's settings change through SetObjectSize, Unpack and
	// SetCategorySetting, as the class has no plain setters.
	class BeamEffectObject final : public EffectObject
	{
		private:

			float		beamRadius;
			float		beamHeight;
			ColorRGBA	beamColor;
			char		textureName[kMaxAttributeTextureNameLength + 1];
			// Not a constructor argument, unlike the radius, height, colour and texture.
			float		textureScale;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			BeamEffectObject();
			BeamEffectObject(float radius, float height, const ColorRGBA& color, const char *texture);

			float GetBeamRadius(void) const
			{
				return (beamRadius);
			}

			float GetBeamHeight(void) const
			{
				return (beamHeight);
			}

			const ColorRGBA& GetBeamColor(void) const
			{
				return (beamColor);
			}

			const char *GetTextureName(void) const
			{
				return (textureName);
			}

			float GetTextureScale(void) const
			{
				return (textureScale);
			}

			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	// A camera-facing square at the node's origin.
	class QuadEffect final : public Effect
	{
		private:

			// Declared before the two attributes, so it is destroyed after them, since C++
			// destroys members in reverse order.
			List<Attribute>			attributeList;
			DiffuseAttribute		diffuseAttribute;
			TextureMapAttribute		textureAttribute;

			// One entry per corner in each array. The arrays are part of the node, so pointers to
			// them are good while the node lives.
			Point3D					quadPosition[4];
			Vector2D				quadTexcoord[4];
			Vector2D				quadOffset[4];

			void InitializeQuad(void);
			// Private, so code outside the class copies a node through Replicate.
			QuadEffect(const QuadEffect& quadEffect);

		public:

			QuadEffect();
			QuadEffect(float radius, const ColorRGBA& color, const char *texture);
			~QuadEffect() override;

			// The object when the node has one of its own kind.
			QuadEffectObject *GetObject(void) const;

			// Points at four entries inside the node; no count comes with it.
			const Vector2D *GetOffsetArray(void) const
			{
				return (quadOffset);
			}

			Node *Replicate(void) const override;
			void Preprocess(void) override;
			void ProcessObjectSettings(void) override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
			// The last argument is an array of lists, not a single list: ShellEffect::Render picks
			// its list from it by index.
			void Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList) override;
	};

	// A lens flare whose brightness follows how much of a small probe square at its position an occlusion
	// query finds visible. A wholly hidden probe hides the flare.
	class FlareEffect final : public Effect
	{
		private:

			List<Attribute>			attributeList;
			DiffuseAttribute		diffuseAttribute;
			TextureMapAttribute		textureAttribute;

			// A renderable besides the one the node gets from Effect, so the probe and the flare
			// can be drawn separately.
			Renderable				probeRenderable;
			OcclusionQuery			occlusionQuery;
			float					brightnessFactor;

			Point3D					flarePosition[4];
			Vector2D				flareTexcoord[4];
			Point3D					probePosition[4];

			void InitializeFlare(void);
			FlareEffect(const FlareEffect& flareEffect);

			// Static, so it has no flare of its own: what it needs must arrive through the query,
			// the list or the cookie.
			static void QueryVisibility(OcclusionQuery *query, List<Renderable> *renderList, void *cookie);

		public:

			FlareEffect();
			FlareEffect(float radius, float occlusion, float offset, const char *texture);
			~FlareEffect() override;

			// The object when the node has one of its own kind.
			FlareEffectObject *GetObject(void) const;

			Renderable *GetProbeRenderable(void)
			{
				return (&probeRenderable);
			}

			OcclusionQuery *GetOcclusionQuery(void)
			{
				return (&occlusionQuery);
			}

			// 1 over the probe's projected half-size.
			float GetBrightnessFactor(void) const
			{
				return (brightnessFactor);
			}

			// The colour in the node's attribute, which is RGBA, while the object stores an RGB
			// one. Setting the object's colour does not change this one by itself.
			const ColorRGBA& GetFlareColor(void) const
			{
				return (diffuseAttribute.GetAttributeColor());
			}

			const Point3D *GetProbePositionArray(void) const
			{
				return (probePosition);
			}

			// Takes the query's visible area: sets the flare's brightness and files the flare for drawing.
			void HandleVisibleArea(float area, List<Renderable> *renderList);

			Node *Replicate(void) const override;
			void Preprocess(void) override;
			void ProcessObjectSettings(void) override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
			void Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList) override;
	};

	// A ribbon from the node's origin along its z axis that turns about its axis to face the camera.
	class BeamEffect final : public Effect
	{
		private:

			List<Attribute>			attributeList;
			DiffuseAttribute		diffuseAttribute;
			TextureMapAttribute		textureAttribute;

			Point3D					beamPosition[4];
			Vector4D				beamTangent[4];
			Vector2D				beamTexcoord[4];

			void InitializeBeam(void);
			void SetBeamTexture(void);
			BeamEffect(const BeamEffect& beamEffect);

		public:

			BeamEffect();
			BeamEffect(float radius, float height, const ColorRGBA& color, const char *texture);
			~BeamEffect() override;

			// The object when the node has one of its own kind.
			BeamEffectObject *GetObject(void) const;

			Node *Replicate(void) const override;
			void Preprocess(void) override;
			void ProcessObjectSettings(void) override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
			void Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList) override;
	};

	// The built-in beam texture when the name is empty, else the named one.
	void SetBeamTextureAttribute(TextureMapAttribute *attribute, const char *name);
}
