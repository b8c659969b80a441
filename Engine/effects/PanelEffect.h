#pragma once

#include "effects/Effect.h"
#include "graphics/Attribute.h"
#include "interface/Widgets.h"

namespace Kz
{
	class Cursor;

	enum : uint32
	{
		kPanelDepthOffset	= 1 << 0,
		kPanelTwoSided		= 1 << 1,
		kPanelRenderFog		= 1 << 2
	};

	class PanelEffectObject final : public EffectObject
	{
		private:

			uint32		panelFlags;
			Vector2D	panelSize;
			char		imageName[kMaxAttributeTextureNameLength + 1];
			float		imageNearDistance;
			float		imageFarDistance;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			PanelEffectObject();
			explicit PanelEffectObject(const Vector2D& size);

			uint32 GetPanelFlags(void) const
			{
				return (panelFlags);
			}

			void SetPanelFlags(uint32 flags)
			{
				panelFlags = flags;
			}

			const Vector2D& GetPanelSize(void) const
			{
				return (panelSize);
			}

			void SetPanelSize(const Vector2D& size)
			{
				panelSize = size;
			}

			const char *GetImageName(void) const
			{
				return (imageName);
			}

			void SetImageName(const char *name);

			float GetImageNearDistance(void) const
			{
				return (imageNearDistance);
			}

			float GetImageFarDistance(void) const
			{
				return (imageFarDistance);
			}

			void SetImageDistances(float nearDistance, float farDistance)
			{
				imageNearDistance = nearDistance;
				imageFarDistance = farDistance;
			}

			int32 GetObjectSize(float *size) const override;
			void SetObjectSize(const float *size) override;

			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;

			// The segment in the panel's space crosses the rectangle from its front (z > 0) to its back, strictly
			// inside; t receives where along the segment.
			bool IntersectSegment(const Point3D& end, const Point3D& start, float *t) const;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};

	// An interactive screen standing in the world: a tree of interface elements drawn on a rectangle of the
	// node's xy plane, fed by the items of the node's panel controller.
	class PanelEffect final : public Effect
	{
		private:

			float				scaleX;
			float				scaleY;
			int32				animationCounter;
			uint32				contentsRenderState;
			uint32				twoSided;
			Cursor				*panelCursor;
			Point3D				cursorPosition;

			Element				rootElement;
			ImageElement		imageElement;

			// The root element's transform and inverse, in which the cursor is drawn.
			Transformable		cursorTransformable;

			// The panel's own rectangle, drawn so that the zone's fog shades the panel.
			List<Attribute>		attributeList;
			DiffuseAttribute	diffuseAttribute;
			Point3D				rectangleVertex[4];

			bool				imageEnabled;
			bool				contentsEnabled;

			void InitializeRectangle(void);
			void BuildRectangle(void);
			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			// Default, as read from a world: object and controller come from the data.
			PanelEffect();

			// Makes its own object and a panel controller for the node.
			explicit PanelEffect(const Vector2D& size);

			PanelEffect(const PanelEffect& panelEffect);
			~PanelEffect() override;

			PanelEffectObject *GetPanelObject(void) const
			{
				return (static_cast<PanelEffectObject *>(GetEffectObject(kEffectPanel)));
			}

			void SetPanelScale(float x, float y)
			{
				scaleX = x;
				scaleY = y;
			}

			float GetPanelScaleX(void) const
			{
				return (scaleX);
			}

			float GetPanelScaleY(void) const
			{
				return (scaleY);
			}

			int32 GetAnimationCounter(void) const
			{
				return (animationCounter);
			}

			void SetAnimationCounter(int32 counter)
			{
				animationCounter = counter;
			}

			Cursor *GetPanelCursor(void) const
			{
				return (panelCursor);
			}

			void SetPanelCursor(Cursor *cursor)
			{
				panelCursor = cursor;
			}

			const Point3D& GetCursorPosition(void) const
			{
				return (cursorPosition);
			}

			void SetCursorPosition(const Point3D& position)
			{
				cursorPosition = position;
			}

			Element *GetRootElement(void)
			{
				return (&rootElement);
			}

			ImageElement *GetImageElement(void)
			{
				return (&imageElement);
			}

			const Point3D *GetRectangleVertices(void) const
			{
				return (rectangleVertex);
			}

			uint32 GetContentsRenderState(void) const
			{
				return (contentsRenderState);
			}

			// What the last Render drew: the contents and the substitute image.
			bool ContentsEnabled(void) const
			{
				return (contentsEnabled);
			}

			bool ImageEnabled(void) const
			{
				return (imageEnabled);
			}

			Node *Replicate(void) const override;
			void Preprocess(void) override;
			void ProcessObjectSettings(void) override;
			void CalculatePostTransform1(void) override;
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;
			void Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList) override;

			// The hit point of the world segment on the panel, in the node's space; false when it misses.
			bool IntersectWorldSegment(const Point3D& start, const Point3D& end, float *t) const;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};
}
