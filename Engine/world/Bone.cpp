/*
 * Keeps a joint's transform relative to its skeleton root and stores its index in a chunk list
 * after the node's own. Preprocess picks the root from the super nodes, and
 * CalculatePostTransform1 then uses that pointer, so a bone moved under another root needs
 * Preprocess again.
 */
#include "world/Bone.h"
#include "world/Model.h"

using namespace Kz;

namespace
{
	enum : uint32
	{
		kBoneChunkIndex		= 'INDX'
	};

	// Bones have no bounds of their own.
	constexpr uint32 kBoneUpdateMask = UpdateTree::kUpdateDefault & ~UpdateTree::kUpdateBoundingSphere;

	constexpr uint32 kBoneWorldUpdateMask = UpdateTree::kUpdateTransform | UpdateTree::kUpdatePostTransform1;
}

Bone::Bone(int32 index) : Node(kNodeBone)
{
	boneIndex = index;
	skeletonRoot = nullptr;
	boneTransform.SetIdentity();
	SetUpdateMask(kBoneUpdateMask);
}

Bone::Bone(const Bone& bone) : Node(bone)
{
	boneIndex = bone.boneIndex;
	// The root belongs to the source's place in its tree, so the copy starts without one until its
	// own Preprocess.
	skeletonRoot = nullptr;
	boneTransform.SetIdentity();
	SetUpdateMask(kBoneUpdateMask);
}

Node *Bone::Replicate(void) const
{
	return (new Bone(*this));
}

void Bone::Pack(Packer& data, uint32 packFlags) const
{
	Node::Pack(data, packFlags);
	data << ChunkHeader{kBoneChunkIndex, 4} << boneIndex << TerminatorChunk;
}

void Bone::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Node::Unpack(data, unpackFlags);
	UnpackChunkList(this, &Bone::UnpackChunk, data, unpackFlags);
}

bool Bone::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kBoneChunkIndex)
	{
		return (false);
	}

	ReadWhole(data, &boneIndex);
	return (true);
}

void Bone::Preprocess(void)
{
	Node::Preprocess();

	skeletonRoot = nullptr;
	Node *firstOther = nullptr;
	for (Node *node = GetSuperNode(); node; node = node->GetSuperNode())
	{
		if (node->GetNodeType() == kNodeModel)
		{
			skeletonRoot = node;
			break;
		}

		// The walk goes on past this candidate, because a model higher up still takes precedence
		// over it.
		if ((!firstOther) && (node->GetNodeType() != kNodeBone))
		{
			firstOther = node;
		}
	}

	if (!skeletonRoot)
	{
		skeletonRoot = firstOther;
	}

	SetUpdateMask((GetManipulator()) ? kBoneWorldUpdateMask | kUpdateBoundingSphere : kBoneWorldUpdateMask);
}

void Bone::CalculatePostTransform1(void)
{
	// With unrotated, unscaled transforms, a root at x = 10 and a bone at x = 12 give x = 2.
	boneTransform = (skeletonRoot) ? skeletonRoot->GetInverseWorldTransform() * GetWorldTransform() : GetWorldTransform();
}
