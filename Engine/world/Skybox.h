#pragma once

#include "graphics/Attribute.h"
#include "graphics/Renderable.h"
#include "world/Node.h"

namespace Kz
{
	class FrustumCamera;
	class MaterialObject;
	class Region;

	enum : uint32
	{
		kNodeSkybox			= 'SKYB'
	};

	enum : uint32
	{
		// The four side faces reach from the top down to the horizon only.
		kSkyboxHorizon		= 1 << 0,
		// The sky takes part in the glow effect.
		kSkyboxGlow			= 1 << 1
	};

	// The sky: the six faces of a unit cube about the node's origin, each with its own texture and divided into a
	// grid of quads, drawn at infinite distance. Faces are numbered +x, -x, +y, -y, +z (top), -z (bottom). Each
	// frame the world asks which faces the camera can see, marks the quads its zones show the sky through, and
	// draws only those quads.
	class Skybox : public Node
	{
		public:

			static constexpr int32 kFaceCount = 6;
			static constexpr int32 kMaxSubdivision = 32;

		private:

			uint32					skyboxFlags;
			int32					subdivision;
			MaterialObject			*materialObject;

			void					*vertexStorage;
			uint8					*visibilityStorage;
			int32					totalQuadCount;

			bool					faceVisible[kFaceCount];
			int32					faceRowCount[kFaceCount];
			uint8					*faceVisibility[kFaceCount];
			uint16					*faceQuadIndex[kFaceCount];

			Renderable				*faceRenderable[kFaceCount];
			BorrowedList<Attribute>	faceAttributeList[kFaceCount];
			TextureMapAttribute		faceTextureAttribute[kFaceCount];

			void InitializeSkybox(void);
			void FreeStorage(void);

			// The faces' grids: positions, texture coordinates and the quads' corners in the renderables.
			void BuildFace(int32 face, float *position, float *texcoord);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

			Skybox(const Skybox& skybox);

		public:

			// The subdivision is rounded up to an even number.
			Skybox(int32 subdivision, uint32 flags);

			// For the node factory: flags and subdivision come from the data.
			Skybox();

			~Skybox() override;

			uint32 GetSkyboxFlags(void) const
			{
				return (skyboxFlags);
			}

			void SetSkyboxFlags(uint32 flags)
			{
				skyboxFlags = flags;
			}

			int32 GetSubdivision(void) const
			{
				return (subdivision);
			}

			void SetSubdivision(int32 value)
			{
				subdivision = value;
			}

			MaterialObject *GetMaterialObject(void) const
			{
				return (materialObject);
			}

			// Holds a reference on the new material (null for none), shared by all faces, and releases the old one.
			void SetMaterialObject(MaterialObject *material);

			// The face's texture name, empty when the face is not drawn.
			const char *GetFaceTextureName(int32 face) const
			{
				return (faceTextureAttribute[face].GetTextureName());
			}

			// Null or an empty name leaves the face without texture, and it is not drawn.
			void SetFaceTexture(int32 face, const char *name);

			int32 GetTotalQuadCount(void) const
			{
				return (totalQuadCount);
			}

			// The quads of a face: rows of the subdivision's columns; 0 rows for a face without texture.
			int32 GetFaceRowCount(int32 face) const
			{
				return (faceRowCount[face]);
			}

			bool GetFaceVisible(int32 face) const
			{
				return (faceVisible[face]);
			}

			// A face's visibility byte per quad, row by row; null for a face without texture.
			const uint8 *GetFaceVisibility(int32 face) const
			{
				return (faceVisibility[face]);
			}

			Renderable *GetFaceRenderable(int32 face) const
			{
				return (faceRenderable[face]);
			}

			void InvalidateShaderData(void);

			// Per frame, in this order. Begin finds the faces the camera may see and clears the quads' marks;
			// Mark marks the quads of the visible faces whose directions the region may show (its planes' normals
			// alone count: the sky is infinitely far); Collect appends the faces with marked quads, drawing those
			// quads only, and returns whether it appended any.
			void BeginFrame(const FrustumCamera *camera);
			void MarkVisibleQuads(const Region *region);
			bool CollectFaces(List<Renderable> *renderList);

			// Copies keep the flags, the subdivision and the material; their faces have no textures.
			Node *Replicate(void) const override;

			void Pack(Packer& data, uint32 packFlags) const override;

			// A subdivision outside 1 to kMaxSubdivision or a face number outside 0 to 5 is invalid data.
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			void GetLinkObjects(List<Object> *linkList) const override;

			// Builds the faces' grids anew from the textures, flags and subdivision.
			void Preprocess(void) override;

			// The node's category, then 'SKYB': flags, subdivision and the faces' textures; none for several
			// skyboxes at once.
			int32 GetCategoryCount(void) const override;
			Type GetCategoryType(int32 index, const char **title) const override;
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;
	};
}
