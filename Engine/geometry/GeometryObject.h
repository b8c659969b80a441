#pragma once

#include "core/Bounding.h"
#include "core/Heap.h"
#include "core/Vector.h"
#include "geometry/CollisionTree.h"
#include "geometry/GeometryLevel.h"
#include "graphics/VertexBuffer.h"
#include "world/Object.h"

namespace Kz
{
	struct ContactData;

	enum : uint32
	{
		kObjectGeometry			= 'GEOM'
	};

	// Geometry kinds, shared by the geometry nodes and their objects.
	enum : uint32
	{
		kGeometryMesh			= 'MESH',
		kGeometryPrimitive		= 'PRIM',
		kGeometryTerrain		= 'TERR',
		kGeometryBranch			= 'BRCH',
		kGeometryLeaf			= 'LEAF',
		kGeometryVine			= 'VINE'
	};

	// Geometry flags: how the world and the renderer treat the object's geometry.
	enum : uint32
	{
		// Never rendered.
		kGeometryInvisible				= 1U << 1,
		// Rendered in the ambient pass only: lights do not collect it.
		kGeometryAmbientOnly			= 1U << 2,
		kGeometryShadowMapCaster		= 1U << 4,
		kGeometryDark					= 1U << 5,
		// Cube lights light it as plain point lights.
		kGeometryCubeLightInhibit		= 1U << 6,
		// Keeps no triangle planes and casts no stencil shadows.
		kGeometryStencilShadowInhibit	= 1U << 11,
		// Markings are not applied to it.
		kGeometryMarkingInhibit			= 1U << 13,
		// The level of detail blends into the next one with distance, shifted by the detail bias.
		kGeometryLevelBlend				= 1U << 18,
		// Its stencil shadow is rebuilt for every light pass instead of cached per static light.
		kGeometryShadowCacheInhibit		= 1U << 19,
		kGeometryMotionBlur				= 1U << 23,
		// Drawn before the rest of the ambient pass, blended by its alpha.
		kGeometryRenderFirst			= 1U << 24,
		// Drawn late: transparent, or with kGeometryRenderDecal in the late list.
		kGeometryRenderEffect			= 1U << 25,
		kGeometryRenderDecal			= 1U << 26,
		// The stencil shadow storage reserves a front array twice the usual size.
		kGeometryDoubleShadowFront		= 1U << 29,

		// The flags that stored data may carry; the others are working bits.
		kGeometryStoredFlagMask			= 0xBFAC697E
	};

	// Effect flags, read when kGeometryRenderEffect is set.
	enum : uint32
	{
		kGeometryEffectBasicAmbient		= 1U << 0,
		kGeometryEffectAdditive			= 1U << 1
	};

	// The space the vertex data is in.
	enum : uint32
	{
		kGeometrySpaceObject			= 'OBJC',
		kGeometrySpaceWorld				= 'WRLD'
	};

	// Collision kinds: a query of kind k tests the geometry only when its collision exclusion mask has no bit of k.
	enum : uint32
	{
		kCollisionCharacter				= 0x0002,
		kCollisionProjectile			= 0x0004,
		kCollisionVehicle				= 0x0008,
		kCollisionCamera				= 0x0100,
		kCollisionInteraction			= 0x0200,
		kCollisionSight					= 0x2000,
		kCollisionSound					= 0x8000,

		kCollisionKindMask				= 0xA30E,
		// The geometry takes part in no collision at all.
		kCollisionExcludeAll			= 0xFFFFFFFF
	};

	// How one texture coordinate of a surface is generated.
	enum : uint32
	{
		kTextureAlignNatural			= 'NATL',
		kTextureAlignObjectPlane		= 'OPLN',
		kTextureAlignGlobalObjectPlane	= 'GOPL',
		kTextureAlignWorldPlane			= 'WPLN'
	};

	struct TextureAlignment
	{
		uint32		alignMode;
		Vector4D	alignPlane;		// its value at a vertex gives the coordinate
	};

	// One surface of a geometry object: its material slot in the geometry node and the mapping of its s and t
	// coordinates. The stored record has this exact layout.
	struct SurfaceData
	{
		uint16				surfaceFlags;
		uint16				materialIndex;
		TextureAlignment	textureAlignment[2];
	};

	static_assert(sizeof(SurfaceData) == 44);

	// The shared data of geometry nodes: the kind, the flags the world and the renderer read, the biases of the
	// level-of-detail choice, which kinds of collision query see it, its levels of detail and the records of its
	// surfaces. The kinds (mesh, primitives, terrain, plants) derive from it.
	class GeometryObject : public Object, public MainMemory
	{
		private:

			// Set once the vertex and index buffers are prepared.
			static constexpr uint16 kGeometryBuildBuffers = 1U << 0;

			// Set while the surface records belong to the kind, which never has them freed or reallocated here.
			static constexpr uint16 kGeometryBuildStaticSurfaces = 1U << 1;

			uint32			geometryType;
			uint32			geometryFlags;
			uint32			effectFlags;
			uint32			geometrySpace;

			// Added by the world to the level of detail it computes and to the distance of level blending.
			float			levelBias;
			float			detailBias;

			uint16			buildFlags;

			// Bit n keeps vertex array n out of the object's vertex buffer: its controller supplies it.
			uint16			vertexExclusionMask;

			// Every level's vertices interleaved, one level after another, all with the largest vertex size of
			// any level as the stride; every level's triangles, three indices each.
			VertexBuffer	vertexBuffer;
			VertexBuffer	indexBuffer;

			uint32			collisionExclusionMask;
			int32			collisionLevel;

			int32			geometryLevelCount;
			GeometryLevel	*geometryLevel;

			int32			surfaceCount;
			SurfaceData		*surfaceData;

			// Built from the collision level, or read with the object and checked against it.
			CollisionTreeStorage	collisionTrees;

			void FreeSurfaceData(void);

			// The vertex size of the level's arrays that go into the vertex buffer.
			uint32 CalculateVertexSize(const GeometryLevel *level) const;

			static void FillVertexBuffer(VertexBuffer *buffer, void *cookie);
			static void FillIndexBuffer(VertexBuffer *buffer, void *cookie);

			// Takes the levels in place of the current ones; the collision level stays among them.
			void ReplaceGeometryLevels(int32 count, GeometryLevel *level);
			void LimitCollisionLevel(void);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);
			void UnpackGeometryLevels(Unpacker& data, uint32 unpackFlags);
			void UnpackSurfaceData(Unpacker& data);

			Setting *GetGeometrySetting(int32 index, uint32 flags) const;
			Setting *GetCollisionSetting(int32 index) const;
			void SetGeometrySetting(const Setting *setting);
			void SetCollisionSetting(const Setting *setting);

		protected:

			// An object of the geometry type with no surfaces; collision by every kind but sound.
			explicit GeometryObject(uint32 type);

			// Surface records that the kind owns, count of them; with initialize their flags and material
			// indices are cleared. Unpacking reads into them and never changes the count.
			void SetStaticSurfaceData(int32 count, SurfaceData *data, bool initialize = false);

		public:

			// An object of the geometry type with count empty levels (none when memory runs out).
			GeometryObject(uint32 type, int32 count);

			~GeometryObject() override;

			GeometryObject(const GeometryObject&) = delete;
			GeometryObject& operator =(const GeometryObject&) = delete;

			uint32 GetGeometryType(void) const
			{
				return (geometryType);
			}

			uint32 GetGeometryFlags(void) const
			{
				return (geometryFlags);
			}

			void SetGeometryFlags(uint32 flags)
			{
				geometryFlags = flags;
			}

			uint32 GetEffectFlags(void) const
			{
				return (effectFlags);
			}

			void SetEffectFlags(uint32 flags)
			{
				effectFlags = flags;
			}

			uint32 GetGeometrySpace(void) const
			{
				return (geometrySpace);
			}

			void SetGeometrySpace(uint32 space)
			{
				geometrySpace = space;
			}

			float GetLevelBias(void) const
			{
				return (levelBias);
			}

			void SetLevelBias(float bias)
			{
				levelBias = bias;
			}

			float GetDetailBias(void) const
			{
				return (detailBias);
			}

			void SetDetailBias(float bias)
			{
				detailBias = bias;
			}

			uint16 GetVertexExclusionMask(void) const
			{
				return (vertexExclusionMask);
			}

			void SetVertexExclusionMask(uint16 mask)
			{
				vertexExclusionMask = mask;
			}

			uint32 GetCollisionExclusionMask(void) const
			{
				return (collisionExclusionMask);
			}

			void SetCollisionExclusionMask(uint32 mask)
			{
				collisionExclusionMask = mask;
			}

			// The level the collision queries run against; 0 also when there are no levels.
			int32 GetCollisionLevel(void) const
			{
				return (collisionLevel);
			}

			int32 GetGeometryLevelCount(void) const
			{
				return (geometryLevelCount);
			}

			GeometryLevel *GetGeometryLevel(int32 index)
			{
				return (&geometryLevel[index]);
			}

			const GeometryLevel *GetGeometryLevel(int32 index) const
			{
				return (&geometryLevel[index]);
			}

			// Replaces the levels with count empty ones (none for 0), drops the collision trees built from the old
			// ones and lowers the collision level to the last of them. Returns false, changing nothing, when memory
			// runs out.
			bool SetGeometryLevelCount(int32 count);

			int32 GetSurfaceCount(void) const
			{
				return (surfaceCount);
			}

			SurfaceData *GetSurfaceData(void) const
			{
				return (surfaceData);
			}

			// Replaces the surface records with count new ones, uninitialised; false, leaving none, when the
			// memory runs out. Not for kinds with static surface records.
			bool SetSurfaceCount(int32 count);

			const VertexBuffer *GetVertexBuffer(void) const
			{
				return (&vertexBuffer);
			}

			const VertexBuffer *GetIndexBuffer(void) const
			{
				return (&indexBuffer);
			}

			// Whether Preprocess has run since the buffers were last released.
			bool BuffersPrepared(void) const
			{
				return ((buildFlags & kGeometryBuildBuffers) != 0);
			}

			// Gives every level the offsets of its arrays and triangles in the buffers and initialises the
			// buffers, once. With noBuffers the object is only marked prepared: geometry being edited changes
			// too often to keep buffers.
			void Preprocess(bool noBuffers = false);

			// Terminates both buffers, so that the next Preprocess builds them for the current levels.
			void ReleaseBuffers(void);

			// The contents the fill callbacks write, into memory of the buffer's size: the interleaved vertices
			// of every level, and the triangles of every level, three 16-bit indices each.
			void WriteVertexData(void *data) const;
			void WriteIndexData(void *data) const;

			const CollisionTreeStorage *GetCollisionTrees(void) const
			{
				return (&collisionTrees);
			}

			// Rebuilds the collision trees from the collision level; an object that takes part in no collision,
			// or whose level cannot (no positions, skin data), has none. False when memory runs out.
			bool BuildCollisionData(void);

			// Scales or moves the boxes of the trees, after the levels were scaled or moved the same way.
			void ScaleCollisionData(float factor);
			void OffsetCollisionData(const Vector3D& v);

			// A sphere of the radius swept from p1 to p2, against the collision level: the earliest contact, with
			// the sphere's centre as the position, a normal of any length pointing away from what was met, and
			// the fraction of the motion: the earliest of the faces, the edges and the vertices that can be met
			// first; a radius of 0 meets faces only. With a transformable the points are in world space and so is the contact, else
			// everything is in object space. The triangle of a face contact goes to *triangleIndex.
			virtual bool DetectCollision(const Point3D& p1, const Point3D& p2, float radius, const Transformable *transformable, ContactData *contact, int32 *triangleIndex = nullptr) const;

			// The capsule of the radius around the segment from p to p + axis, moving by the motion: the earliest
			// contact of its end spheres with the faces, or of its side with the edges and vertices. The position
			// is the point of the capsule's segment that touches, the normal points away from what was met.
			virtual bool DetectCapsuleCollision(const Point3D& p, const Vector3D& axis, float radius, const Vector3D& motion, const Transformable *transformable, ContactData *contact) const;

			// True when the sphere, in object space, lies wholly outside the shape. The base knows no shape and
			// answers false; the kinds with a closed shape answer for it.
			virtual bool ExteriorSphere(const Point3D& center, float radius) const;

			// The object type, then the geometry type.
			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;

			// Surface records are read into static records, or with kPackEditor into new ones; otherwise they
			// are skipped, as a plain world load does. Levels are replaced only when all of them read soundly.
			// The collision level read is lowered to the last level.
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// Two categories: 'GEOM' (render flags, detail and shadows) and 'COLL' (collision, with the level it
			// runs against).
			int32 GetCategoryCount(void) const override;
			Type GetCategoryType(int32 index, const char **title) const override;
			int32 GetCategorySettingCount(Type category) const override;
			Setting *GetCategorySetting(Type category, int32 index, uint32 flags) const override;
			void SetCategorySetting(Type category, const Setting *setting) override;

			// An empty object of the kind whose geometry type is at the cursor, which stays there (a primitive's
			// cursor moves on to its primitive type); null for a type that names no kind, or when memory runs
			// out. Object factories call it with the cursor past 'GEOM'.
			static GeometryObject *Construct(Unpacker& data, uint32 unpackFlags = 0);
	};

	// The object of the geometry kinds that carry their own bounds: a sphere about their level-0 vertices, in
	// node space, stored after the object's chunk list as four raw values.
	class BoundedGeometryObject : public GeometryObject
	{
		private:

			BoundingSphere		boundingSphere;

		protected:

			explicit BoundedGeometryObject(uint32 type);

		public:

			const BoundingSphere *GetBoundingSphere(void) const
			{
				return (&boundingSphere);
			}

			void SetBoundingSphere(const BoundingSphere& sphere)
			{
				boundingSphere = sphere;
			}

			void Pack(Packer& data, uint32 packFlags) const override;

			// A radius that is not a non-negative number is invalid data.
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// A stored sphere, centre and radius: false, with the unpacker failed and the sphere unchanged, when
			// the data ends or does not give a sphere that can bound anything.
			static bool ReadBoundingSphere(Unpacker& data, BoundingSphere *sphere);
	};
}
