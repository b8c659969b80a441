#pragma once

#include "effects/Effect.h"
#include "graphics/Attribute.h"
#include "world/Path.h"

namespace Kz
{
	// The ribbon of a tube along its path, built once by Build and saved with the object: vertices in pairs at
	// one point, half-widths -radius then +radius.
	class TubeEffectObject : public EffectObject
	{
		private:

			float			tubeRadius;
			Path			tubePath;
			AlignedBox		pathBounds;
			ColorRGBA		tubeColor;
			char			textureName[kMaxAttributeTextureNameLength + 1];
			float			textureScale;
			int32			subdivisionCount;

			int32			vertexCount;
			char			*vertexStorage;
			Point3D			*positionArray;
			Vector4D		*tangentArray;
			Vector2D		*texcoordArray;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			TubeEffectObject(uint32 type, const Path *path, float radius, const ColorRGBA& color, const char *texture);

			// Writes a pair of vertices at the index; returns the index after them.
			int32 SetVertexPair(int32 index, const Point3D& position, const Vector3D& tangent, float v);

		public:

			// Empty, for unpacking.
			explicit TubeEffectObject(uint32 type = kEffectTube);
			TubeEffectObject(const Path *path, float radius, const ColorRGBA& color, const char *texture);
			~TubeEffectObject() override;

			float GetTubeRadius(void) const
			{
				return (tubeRadius);
			}

			const Path *GetTubePath(void) const
			{
				return (&tubePath);
			}

			const AlignedBox& GetPathBounds(void) const
			{
				return (pathBounds);
			}

			// A copy of the path; the vertices stay as they are until the next Build.
			void SetTubePath(const Path *path);

			const ColorRGBA& GetTubeColor(void) const
			{
				return (tubeColor);
			}

			const char *GetTextureName(void) const
			{
				return (textureName);
			}

			float GetTextureScale(void) const
			{
				return (textureScale);
			}

			int32 GetSubdivisionCount(void) const
			{
				return (subdivisionCount);
			}

			void SetSubdivisionCount(int32 count)
			{
				subdivisionCount = count;
			}

			int32 GetVertexCount(void) const
			{
				return (vertexCount);
			}

			const Point3D *GetPositionArray(void) const
			{
				return (positionArray);
			}

			const Vector4D *GetTangentArray(void) const
			{
				return (tangentArray);
			}

			const Vector2D *GetTexcoordArray(void) const
			{
				return (texcoordArray);
			}

			// Keeps the storage when it already holds exactly the count; false when it could not be had.
			bool SetVertexCount(int32 count);

			// Computes the vertices from the path.
			virtual void Build(void);

			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			Type GetCategoryType(int32 index, const char **title) const override;
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	// A tube along a jagged version of its path, each interior point pushed sideways by a random amount.
	class BoltEffectObject final : public TubeEffectObject
	{
		private:

			float		boltDeviation;
			int32		branchDepth;
			int32		branchCount;
			float		branchScale;
			float		minBranchLength;
			float		maxBranchLength;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			BoltEffectObject();
			BoltEffectObject(const Path *path, float radius, float deviation, const ColorRGBA& color, const char *texture);

			float GetBoltDeviation(void) const
			{
				return (boltDeviation);
			}

			int32 GetBranchDepth(void) const
			{
				return (branchDepth);
			}

			int32 GetBranchCount(void) const
			{
				return (branchCount);
			}

			float GetBranchScale(void) const
			{
				return (branchScale);
			}

			float GetMinBranchLength(void) const
			{
				return (minBranchLength);
			}

			float GetMaxBranchLength(void) const
			{
				return (maxBranchLength);
			}

			void Build(void) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};

	// A glowing ribbon of constant width along its object's path that faces the camera. Its 'PATH' connector
	// names a path marker, saved and restored with the node.
	class TubeEffect : public Effect
	{
		private:

			Connector				pathConnector;

			List<Attribute>			attributeList;
			DiffuseAttribute		diffuseAttribute;
			TextureMapAttribute		textureAttribute;

			void InitializeTube(void);
			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			TubeEffect(const TubeEffect& tubeEffect);

		public:

			explicit TubeEffect(uint32 type = kEffectTube);
			TubeEffect(const Path *path, float radius, const ColorRGBA& color, const char *texture);
			~TubeEffect() override;

			// The object when the node has a tube or bolt object.
			TubeEffectObject *GetObject(void) const;

			// The colour drawn, which may change every frame (a flashing bolt); processing the object's settings
			// puts the object's colour back.
			const ColorRGBA& GetTubeColor(void) const
			{
				return (diffuseAttribute.GetAttributeColor());
			}

			void SetTubeColor(const ColorRGBA& color)
			{
				diffuseAttribute.SetAttributeColor(color);
			}

			Node *Replicate(void) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// Points the renderable at the object's vertices; run again after a new Build.
			void Preprocess(void) override;
			void ProcessObjectSettings(void) override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
			void Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList) override;
	};

	class BoltEffect final : public TubeEffect
	{
		private:

			BoltEffect(const BoltEffect& boltEffect) = default;

		public:

			BoltEffect();
			BoltEffect(const Path *path, float radius, float deviation, const ColorRGBA& color, const char *texture);

			Node *Replicate(void) const override;
	};
}
