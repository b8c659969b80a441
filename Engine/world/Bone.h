#pragma once

#include "world/Node.h"

namespace Kz
{
	enum : uint32
	{
		kNodeBone			= 'BONE'
	};

	// A joint of a skeleton. Skin data names bones by their bone index; the skin controller reads each bone's
	// transform in the space of the skeleton root, which is kept up to date with the world transform.
	class Bone final : public Node
	{
		private:

			int32		boneIndex;
			Node		*skeletonRoot;
			Transform4D	boneTransform;

			Bone(const Bone& bone);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			// The node factory makes bones with index -1; their data gives the index.
			explicit Bone(int32 index = -1);

			int32 GetBoneIndex(void) const
			{
				return (boneIndex);
			}

			void SetBoneIndex(int32 index)
			{
				boneIndex = index;
			}

			// The nearest model above the bone, else the nearest node above it that is not a bone; set by
			// Preprocess.
			Node *GetSkeletonRoot(void) const
			{
				return (skeletonRoot);
			}

			// The world transform in the skeleton root's space.
			const Transform4D& GetBoneTransform(void) const
			{
				return (boneTransform);
			}

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			void CalculatePostTransform1(void) override;

			Node *Replicate(void) const override;

			// Finds the skeleton root; the bone then keeps its transform current, and its bounds only while
			// edited.
			void Preprocess(void) override;
	};
}
