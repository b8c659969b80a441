#pragma once

#include "effects/Effect.h"
#include "graphics/Attribute.h"

namespace Kz
{
	class Geometry;
	class MaterialObject;

	enum : uint32
	{
		// The marking is drawn with a material object, lit, in the lit render list.
		kMarkingLit			= 1 << 0
	};

	// What a caller gives to lay a marking onto geometry. Positions and directions are in world space.
	struct MarkingData
	{
		uint32				markingFlags;
		Point3D				center;
		Vector3D			normal;			// the direction the marking faces, unit length
		Vector3D			tangent;		// the image's u axis; made perpendicular to the normal
		float				radius;			// half the side of the square
		union
		{
			const char		*textureName;		// unlit
			MaterialObject	*materialObject;	// lit
		};
		ColorRGBA			color;			// its alpha is the starting alpha
		int32				lifeTime;		// milliseconds; negative: one frame, without fading
	};

	// A decal laid onto the surface of a geometry: the geometry's triangles that face it, clipped to a cube
	// around its centre, drawn slightly in front of the surface. It lives for its lifetime and fades during the
	// last three quarters of it; a fading marking that nobody sees for a while goes early. It is a subnode of
	// the geometry it marks.
	class MarkingEffect final : public Effect, public Memory<MarkingEffect>
	{
		public:

			static constexpr int32 kBuiltInVertexCount = 64;
			static constexpr int32 kBuiltInTriangleCount = 192;

			using Memory<MarkingEffect>::operator new;
			using Memory<MarkingEffect>::operator delete;

		private:

			List<Attribute>			attributeList;
			DiffuseAttribute		diffuseAttribute;
			TextureMapAttribute		textureAttribute;
			MaterialObject			*materialObject;

			uint32					markingFlags;
			float					startAlpha;
			int32					remainingTime;
			int32					fadeTime;
			int32					hiddenLimit;
			int32					hiddenTime;

			Point3D					sphereCenter;
			float					sphereRadius;
			float					depthOffset;

			int32					vertexCount;
			int32					triangleCount;
			int32					vertexCapacity;
			int32					triangleCapacity;
			char					*storage;

			Point3D					*positionArray;
			Vector3D				*normalArray;
			ColorRGBA				*colorArray;
			Vector3D				*tangentArray;
			Vector2D				*texcoordArray;
			uint16					*triangleArray;

			Point3D					builtInPosition[kBuiltInVertexCount];
			Vector3D				builtInNormal[kBuiltInVertexCount];
			ColorRGBA				builtInColor[kBuiltInVertexCount];
			Vector3D				builtInTangent[kBuiltInVertexCount];
			Vector2D				builtInTexcoord[kBuiltInVertexCount];
			uint16					builtInTriangle[kBuiltInTriangleCount * 3];

			void InitializeMarking(void);
			void UseBuiltInArrays(void);

			// Room for the vertices and triangles in one block; false, keeping the old arrays, without memory.
			bool AllocateStorage(int32 vertices, int32 triangles, bool keep);

			bool AddPolygon(int32 count, const Point3D *position, const Vector3D *normal, const Vector3D& tangent, const Vector3D& direction, int32 growCount);
			void SetMaterial(MaterialObject *material);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);
			static void LinkMaterial(Object *object, void *cookie);

			static bool MarkGeometry(Geometry *geometry, const Point3D& center, float radius, void *cookie);

		public:

			// Empty, for unpacking.
			MarkingEffect();

			// Builds the marking on the geometry; one that finds no surface has a remaining time of 0.
			MarkingEffect(const Geometry *geometry, const MarkingData *data);

			~MarkingEffect() override;

			uint32 GetMarkingFlags(void) const
			{
				return (markingFlags);
			}

			int32 GetRemainingTime(void) const
			{
				return (remainingTime);
			}

			int32 GetFadeTime(void) const
			{
				return (fadeTime);
			}

			int32 GetHiddenLimit(void) const
			{
				return (hiddenLimit);
			}

			int32 GetHiddenTime(void) const
			{
				return (hiddenTime);
			}

			float GetStartAlpha(void) const
			{
				return (startAlpha);
			}

			const ColorRGBA& GetMarkingColor(void) const
			{
				return (diffuseAttribute.GetAttributeColor());
			}

			MaterialObject *GetMaterial(void) const
			{
				return (materialObject);
			}

			int32 GetVertexCount(void) const
			{
				return (vertexCount);
			}

			int32 GetTriangleCount(void) const
			{
				return (triangleCount);
			}

			// Whether the arrays moved to an allocated block.
			bool Grown(void) const
			{
				return (storage != nullptr);
			}

			const Point3D *GetPositionArray(void) const
			{
				return (positionArray);
			}

			const ColorRGBA *GetColorArray(void) const
			{
				return (colorArray);
			}

			const Vector2D *GetTexcoordArray(void) const
			{
				return (texcoordArray);
			}

			const uint16 *GetTriangleArray(void) const
			{
				return (triangleArray);
			}

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
			void GetLinkObjects(List<Object> *linkList) const override;

			void Preprocess(void) override;
			void EnterZone(Zone *zone) override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;

			// Counts the time down and deletes the marking when it ends, or when it fades unseen too long.
			void Move(void) override;
			void Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList) override;

			// Lays a marking onto every geometry under the root whose bounds the marking's sphere reaches, except
			// geometry whose object refuses markings.
			static void MarkGeometries(Node *root, const MarkingData *data);
	};
}
