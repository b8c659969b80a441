#pragma once

#include "controllers/Controller.h"
#include "core/Bounding.h"
#include "core/JobMgr.h"
#include "geometry/GeometryLevel.h"
#include "graphics/VertexBuffer.h"

namespace Kz
{
	class Bone;
	class Geometry;

	enum : uint32
	{
		kControllerSkin			= 'SKIN'
	};

	// Deforms a mesh by the bones of its skeleton. Each time the mesh is about to be drawn after its model
	// animated, a job on a worker thread computes the positions, normals, tangents and triangle planes of its
	// current level of detail from the bones' transforms and the level's skin weights; the world finishes the
	// job before it draws, and the completion on the main thread hands the new arrays to the renderer. The
	// positions are kept twice, so that the renderer also has each vertex's position of the pass before.
	class SkinController final : public Controller
	{
		public:

			// Each vertex in the vertex buffer: position, previous position, normal, tangent.
			static constexpr uint32 kSkinVertexSize = 52;

		private:

			void					*skinStorage;
			machine_size			skinStorageSize;

			// In the storage: a bone per skin bone (null where none was found), then a skin matrix per skin
			// bone, then the arrays below.
			Bone					**boneTable;
			Transform4D				*skinMatrix;
			int32					skinBoneCount;
			int32					vertexCapacity;
			int32					triangleCapacity;

			ArraySlot				positionArray[2];
			ArraySlot				normalArray;
			ArraySlot				tangentArray;
			ArraySlot				planeArray;

			// The buffer the next pass writes, whether the other one holds the previous pass, and whether the
			// next pass must also take the tangent handedness of a new level.
			uint8					currentPositionBuffer;
			bool					previousValid;
			bool					levelChanged;

			// The arrays the renderer reads as positions and as previous positions.
			const Point3D			*currentPosition;
			const Point3D			*previousPosition;

			// Written by the pass, around the new positions.
			BoundingSphere			skinBoundingSphere;

			ExtendedJob				skinJob;
			VertexBuffer			vertexBuffer;

			SkinController(const SkinController& controller);

			void InitializeSkin(void);

			Geometry *GetTargetGeometry(void) const;

			// The level the geometry renders, or null when the object has none such.
			const GeometryLevel *GetCurrentLevel(void) const;

			bool AllocateSkinStorage(const GeometryLevel *level, bool planes);
			void FindBones(const GeometryLevel *level);
			// Hands the renderer the positions and the previous ones, the latter at the offset in the buffer's
			// vertices that holds them (0 where they are the positions themselves).
			void ShowPositions(const Point3D *position, const Point3D *previous, uint32 previousOffset);

			static void SkinJob(Job *job, void *cookie);
			static void CompleteSkin(ExtendedJob *job, void *cookie);
			static void FillVertexBuffer(VertexBuffer *buffer, void *cookie);

			// The skinning pass: what the job runs on a worker.
			void Skin(void);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			SkinController();

			// Waits for a pass still running before the storage goes.
			~SkinController() override;

			Bone *GetSkinBone(int32 index) const
			{
				return (boneTable[index]);
			}

			int32 GetSkinBoneCount(void) const
			{
				return (skinBoneCount);
			}

			// The positions the renderer draws, and those of the pass before (the same right after a change of
			// level or a stop of motion).
			const Point3D *GetPositionArray(void) const
			{
				return (currentPosition);
			}

			const Point3D *GetPreviousPositionArray(void) const
			{
				return (previousPosition);
			}

			const Vector3D *GetNormalArray(void) const
			{
				return (static_cast<const Vector3D *>(normalArray.arrayPointer));
			}

			const Vector4D *GetTangentArray(void) const
			{
				return (static_cast<const Vector4D *>(tangentArray.arrayPointer));
			}

			// Null when the object keeps no triangle planes.
			const Vector4D *GetPlaneArray(void) const
			{
				return (static_cast<const Vector4D *>(planeArray.arrayPointer));
			}

			int32 GetVertexCount(void) const
			{
				return ((int32) normalArray.descriptor.elementCount);
			}

			const BoundingSphere& GetSkinBoundingSphere(void) const
			{
				return (skinBoundingSphere);
			}

			const VertexBuffer *GetVertexBuffer(void) const
			{
				return (&vertexBuffer);
			}

			ExtendedJob *GetSkinJob(void)
			{
				return (&skinJob);
			}

			Controller *Replicate(void) const override;

			// Marks the mesh as deformed, sizes the storage from level 0 and finds the bones.
			void Preprocess(void) override;

			// The next pass starts without motion.
			void StopMotion(void) override;

			// Starts the skinning job of the current level, in the world's job list.
			void Update(void) override;

			// A new level is skinned from scratch: no previous positions, its own handedness.
			void SetDetailLevel(int32 level) override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// A mesh whose level 0 has skin weights.
			static bool ValidNode(const Node *node);
	};
}
