#pragma once

#include "geometry/GeometryObject.h"
#include "geometry/StencilShadow.h"
#include "graphics/Renderable.h"
#include "world/Node.h"
#include "world/Zone.h"

namespace Kz
{
	class Light;
	class MaterialObject;

	enum : uint32
	{
		kNodeGeometry			= 'GEOM'
	};

	// Render exclusion flags: the low 16 bits keep the geometry out of kinds of view, the high 16 bits keep its
	// shadow out of them. A pass skips the geometry when its mask shares a bit with them.
	enum : uint32
	{
		kExcludeDirectView			= 0x00000001,
		kExcludeReflectionView		= 0x00000002,
		kExcludeRefractionView		= 0x00000004,
		kExcludeCameraView			= 0x00000008,
		kExcludeAmbientView			= 0x00000100,
		kExcludeDirectShadow		= 0x00010000,
		kExcludeReflectionShadow	= 0x00020000,
		kExcludeRefractionShadow	= 0x00040000,
		kExcludeCameraShadow		= 0x00080000
	};

	// The scene node that shows a geometry object, its object. The kinds (meshes, primitives, terrain, plants)
	// derive from it; the node keeps what is per instance: the renderable that draws the object's levels, the
	// materials of its surfaces, the shader parameters, the level of detail in use and the views it stays out of.
	//
	// A geometry is at the same time a node, a renderable in the world's render lists and an element of the
	// world's list of the geometries found visible in the current view.
	class Geometry : public Node, public Renderable, public ListElement<Geometry>
	{
		public:

			// Terrain uses all of them.
			static constexpr int32 kMaxShaderParameterCount = 6;

			// Surfaces name their material slot with 16 bits.
			static constexpr int32 kMaxMaterialCount = 65536;

		private:

			Type					geometryType;

			// The level of detail last selected; the world never selects one finer than the minimum level, which
			// the application may raise. With level blending the world also sets a blend level (0 or 1) and
			// how much of it is seen.
			int32					geometryLevel;
			int32					minGeometryLevel;
			int32					blendLevel;
			float					blendFactor;

			uint32					exclusionFlags;

			// Slot 0 is drawn by the renderable's own segment; each further slot by a segment of its own, chained
			// after it by the level's segment array.
			int32					materialCount;
			MaterialObject			*materialObject;
			MaterialObject			**furtherMaterial;
			RenderSegment			*furtherSegment;

			// The arrays of the selected level, by slot, as the renderable and the shadow code read them.
			const void				*geometryArray[kMaxGeometryArrayCount];

			// Arrays the controller writes for the selected level and lends in place of the level's, and the
			// controller that lent them: they count only while it is still the node's controller.
			const ArraySlot			*lentArray[kMaxGeometryArrayCount];
			const Controller		*arrayLender;

			int32					shaderParameterCount;
			ConstVector4D			shaderParameter[kMaxShaderParameterCount];

			// The element by which a camera region lists the geometry it lights.
			ZoneLink<Geometry>		casterLink;

			// The stencil shadow rebuilt on every use, with the front array its storage holds, and the shadows
			// that two static lights keep for this geometry.
			StencilShadow			stencilShadow;
			uint8					*shadowFrontArray;
			Link					staticShadowSlot[2];

			void InitializeGeometry(void);

			// Front bytes from the triangles' own planes, for a level whose planes move or that has none; light is
			// a direction (w 0) or a position (w 1).
			void CalculateTriangleFronts(const GeometryLevel *level, int32 count, const Vector4D& light);
			void ReleaseFurtherMaterials(void);

			// Each further segment of a selected level's segment array is chained after the previous one.
			void ChainRenderSegments(const GeometryLevel *level);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		protected:

			explicit Geometry(Type type);

			// Shares or copies the object as the node does; keeps the kind, the minimum level, the exclusions, the
			// materials (one more reference each) and the shader parameters.
			Geometry(const Geometry& geometry);

		public:

			using Node::Previous;
			using Node::Next;
			using Node::Detach;
			using Node::GetOwningList;

			~Geometry() override;

			Type GetGeometryType(void) const
			{
				return (geometryType);
			}

			// The node's object when it is a geometry object; null without one, or when the data paired the node
			// with an object of another kind.
			GeometryObject *GetGeometryObject(void) const
			{
				Object *object = GetObject();
				return (((object) && (object->GetObjectType() == kObjectGeometry)) ? static_cast<GeometryObject *>(object) : nullptr);
			}

			int32 GetGeometryLevel(void) const
			{
				return (geometryLevel);
			}

			// A box in world space that holds what the node draws: its centre and three half axes. The node's
			// drawn positions give it when they are few; false, writing nothing, when no box is at hand.
			virtual bool GetWorldBox(Point3D *center, Vector3D *axis) const;

			// The level of detail the geometry renders, chosen by the world from its size on the display: the
			// renderable takes the level's arrays (except those the object leaves to a controller), its
			// triangles and its segments. The node's controller hears of it, since what it supplies depends on
			// the level. A level the object does not have is only stored.
			void SelectGeometryLevel(int32 level);

			int32 GetMinGeometryLevel(void) const
			{
				return (minGeometryLevel);
			}

			void SetMinGeometryLevel(int32 level)
			{
				minGeometryLevel = level;
			}

			int32 GetBlendLevel(void) const
			{
				return (blendLevel);
			}

			float GetBlendFactor(void) const
			{
				return (blendFactor);
			}

			void SetBlendLevel(int32 level, float factor)
			{
				blendLevel = level;
				blendFactor = factor;
			}

			uint32 GetExclusionFlags(void) const
			{
				return (exclusionFlags);
			}

			void SetExclusionFlags(uint32 flags)
			{
				exclusionFlags = flags;
			}

			// The selected level's array of a slot as drawn: the array the controller lent for it, else the
			// level's own; null when there is neither.
			const void *GetGeometryArray(int32 index) const
			{
				const ArraySlot *lent = GetLentArray(index);
				return ((lent) ? lent->arrayPointer : geometryArray[index]);
			}

			// The controller's array lent for a slot, with its element count; null when the slot is the level's.
			const ArraySlot *GetLentArray(int32 index) const
			{
				return ((arrayLender == GetController()) ? lentArray[index] : nullptr);
			}

			// The node's controller lends an array that it writes for the selected level (a vertex attribute
			// slot is also drawn from it): the geometry reads the slot's data and count through the controller's
			// own slot, and never frees or packs it. Null gives the slot back to the level. Preprocess returns
			// every slot, for the controller to lend them again when the level is selected.
			void LendGeometryArray(int32 index, const ArraySlot *slot);

			int32 GetMaterialCount(void) const
			{
				return (materialCount);
			}

			// Null for a slot without a material or beyond the count.
			MaterialObject *GetMaterialObject(int32 index) const;

			// The render segment that draws a material slot.
			RenderSegment *GetMaterialSegment(int32 index);

			// Below 2 keeps only the first material. Slots carried over keep their materials, new ones are
			// empty. False, changing nothing, beyond kMaxMaterialCount or when memory runs out.
			bool SetMaterialCount(int32 count);

			// Takes a reference on the new material (null for none) and releases the old one; the segment of the
			// slot builds its programs again. An index beyond the count is ignored.
			void SetMaterialObject(int32 index, MaterialObject *material);

			// Keeps only the material slots that surfaces use, merges slots that hold the same material and
			// renumbers the surfaces; the levels' segments are rebuilt and level 0 selected. Needs the object's
			// surface records; without them nothing changes.
			void OptimizeMaterials(void);

			int32 GetShaderParameterCount(void) const
			{
				return (shaderParameterCount);
			}

			const Vector4D& GetShaderParameter(int32 index) const
			{
				return (shaderParameter[index]);
			}

			// Counts beyond kMaxShaderParameterCount are lowered to it; the parameters past the count read as zero.
			void SetShaderParameters(int32 count, const Vector4D *parameter);

			ZoneLink<Geometry> *GetCasterLink(void)
			{
				return (&casterLink);
			}

			// The own stencil shadow, its storage (with the front array) allocated on first use for the current
			// level 0.
			StencilShadow *GetStencilShadow(void);

			// The front array of the own shadow's storage (null before GetStencilShadow), and how many of its
			// bytes the selected level uses.
			uint8 *GetShadowFrontArray(void) const
			{
				return (shadowFrontArray);
			}

			int32 GetShadowFrontCount(void) const;

			// The planes (triangles for a skinned level or one without planes) of the selected level that its
			// front array classifies: half the front count with kGeometryDoubleShadowFront, where the second half
			// holds the back faces.
			int32 GetShadowPlaneCount(void) const;

			// The cache slot that holds the light's shadow; else the last empty one; null when both hold shadows
			// of other lights.
			Link *FindStaticShadowSlot(const Light *light);

			LightStencilShadow *GetStaticShadow(int32 index) const
			{
				return (static_cast<LightStencilShadow *>(staticShadowSlot[index].GetTarget()));
			}

			// Deletes the cached shadows of both slots, so that the lights build them again.
			void InvalidateStaticShadowVolumes(void);

			// Sets the front byte of each plane of the selected level (each triangle of a skinned level) to 1 when
			// it faces the light: an infinite light in the object-space direction toward it, a point light at the
			// object-space position.
			virtual void CalculateInfiniteShadowFrontArray(const Vector3D& direction);
			virtual void CalculatePointShadowFrontArray(const Point3D& position);

			// The node type, then the geometry type.
			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;

			// Materials arrive through object links once the tree's objects exist; a link to an object that is
			// no material leaves the slot empty. A material count beyond kMaxMaterialCount, a second count, a slot
			// beyond the count and more than kMaxShaderParameterCount parameters are invalid data.
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// The node's objects, then every material.
			void GetLinkObjects(List<Object> *linkList) const override;

			// Points the renderable at the node's transform (unless the object's vertices are in world space),
			// sets its states from the object's flags, prepares the subtree and the object's buffers (none while
			// a manipulator edits the node) and selects level 0. The own shadow's storage goes, to be sized again
			// for level 0 on its next use.
			void Preprocess(void) override;

			// The renderable takes the zone's ambient environment, and lets go of it on leaving: the zone may die
			// before the geometry enters another.
			void EnterZone(Zone *zone) override;
			void ExitZone(Zone *zone) override;

			// The node's category holds the exclusion flags after the node's own settings.
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;

			// An empty geometry node of the kind whose geometry type is at the cursor, which stays there (a
			// primitive's cursor moves on to its primitive type); null for a type that names no kind, or when
			// memory runs out.
			static Geometry *Construct(Unpacker& data, uint32 unpackFlags);
	};

	// The geometry kinds whose objects carry their own bounds (meshes, terrain, plants): the node reports the
	// object's bounding sphere and keeps the object's box in world space for the box visibility tests.
	class BoundedGeometry : public Geometry
	{
		private:

			const AlignedBox	*objectBox;
			Point3D				worldCenter;
			Vector3D			worldAxis[3];

		protected:

			explicit BoundedGeometry(Type type);
			BoundedGeometry(const BoundedGeometry& geometry);

			// Tests the world box instead of the bounding sphere, in the SIMD forms when the engine has them.
			void InstallBoxTests(const AlignedBox *box);

		public:

			const Point3D& GetWorldCenter(void) const
			{
				return (worldCenter);
			}

			const Vector3D *GetWorldAxisArray(void) const
			{
				return (worldAxis);
			}

			// The world box from the object box: the centre transformed, each half axis a column of the transform
			// scaled by half the box's extent.
			void CalculatePostTransform1(void) override;

			// The bounded object's sphere; false without one.
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;

			// The object's box in world space, once the box tests are installed.
			bool GetWorldBox(Point3D *center, Vector3D *axis) const override;
	};
}
