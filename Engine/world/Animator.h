#pragma once

#include "core/Packing.h"
#include "core/Quaternion.h"
#include "core/TimeMgr.h"
#include "world/Tree.h"

namespace Kz
{
	class AnimationResource;
	struct AnimationHeader;
	struct AnimationTrack;
	class Model;
	class Node;

	enum : uint32
	{
		kAnimatorFrame			= 'FRAM',
		kAnimatorBlend			= 'BLND',
		kAnimatorMerge			= 'MERG'
	};

	// A node's transform as an animator gives it: a rotation and a position relative to the super node.
	struct AnimatorTransform
	{
		Quaternion	transformRotation;
		Point3D		transformPosition;
	};

	static_assert(sizeof(AnimatorTransform) == 28);

	// Computes transforms for a contiguous range of a model's animated-node table. For each node of its range an
	// animator offers a pointer to a transform (null leaves the node as it is). Leaf animators play animations;
	// inner animators combine their subanimators, which are configured before them. The model owns the root of
	// the tree, and each animator its subanimators.
	class Animator : public Tree<Animator>, public Packable, public MainMemory
	{
		private:

			uint32				updateMask;
			uint32				pendingFlags;
			uint32				subtreeFlags;

			Type				animatorType;
			Model				*animatorModel;
			Node				*targetNode;

			// The range of the target's subtree in the table, found by Preprocess; what Configure may cover.
			int32				targetFirstIndex;
			int32				targetNodeCount;

			// The range the outputs cover, set by Configure.
			int32				firstIndex;
			int32				nodeCount;

			machine_size		storageSize;
			void				*animatorStorage;
			AnimatorTransform	**outputTable;
			AnimatorTransform	*ownTransform;

			Interpolator		weightInterpolator;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

			// Marks the animator and its ancestors for configuration.
			void MarkPending(void);

		protected:

			explicit Animator(Type type);

			// The model itself is the target when the node is null.
			Animator(Type type, Model *model, Node *node);

			void LeaveSuperNode(void) override;
			void EnterSuperNode(void) override;

			// Sets the range the outputs cover and makes room for its output table and ownCount transforms of
			// the animator's own. The block is replaced only when its size changes; the contents are not set.
			// False, with nothing covered, when the memory runs out.
			bool AllocateStorage(int32 first, int32 count, int32 ownCount);

			void SetOutputTransform(int32 index, AnimatorTransform *transform)
			{
				outputTable[index] = transform;
			}

			// The own transforms of the nodes from first, set to the nodes' transforms as they are now.
			void InitializeOwnTransforms(int32 first, int32 count, AnimatorTransform *transform) const;

		public:

			~Animator() override;

			Animator(const Animator&) = delete;
			Animator& operator =(const Animator&) = delete;

			Type GetAnimatorType(void) const
			{
				return (animatorType);
			}

			Model *GetModel(void) const
			{
				return (animatorModel);
			}

			Node *GetTargetNode(void) const
			{
				return (targetNode);
			}

			// An animator made by type gets its model and target before it is preprocessed.
			void SetTarget(Model *model, Node *node);

			uint32 GetPendingFlags(void) const
			{
				return (pendingFlags);
			}

			uint32 GetSubtreeFlags(void) const
			{
				return (subtreeFlags);
			}

			int32 GetTargetFirstIndex(void) const
			{
				return (targetFirstIndex);
			}

			int32 GetTargetNodeCount(void) const
			{
				return (targetNodeCount);
			}

			int32 GetFirstIndex(void) const
			{
				return (firstIndex);
			}

			int32 GetNodeCount(void) const
			{
				return (nodeCount);
			}

			// The transform for the node at table position first index + index, or null.
			AnimatorTransform *GetOutputTransform(int32 index) const
			{
				return (outputTable[index]);
			}

			AnimatorTransform *GetOwnTransform(int32 index) const
			{
				return (&ownTransform[index]);
			}

			Interpolator *GetWeightInterpolator(void)
			{
				return (&weightInterpolator);
			}

			float GetWeight(void) const
			{
				return (weightInterpolator.GetValue());
			}

			// The node's place in the covered range, or -1 when it lies outside it or outside the model's table.
			int32 GetNodeIndex(const Node *node) const;

			// Marks this animator and its subtree for configuration, and its ancestors for the walk to it.
			virtual void Invalidate(void);

			// Configures the pending animators of the subtree, subanimators before the animators above them.
			virtual void Update(void);

			// Animators are not copied: null.
			virtual Animator *Replicate(void) const;

			// Finds the target's range in the model's table, then prepares the subanimators.
			virtual void Preprocess(void);

			// Lays out the outputs for the current subanimators; the base does nothing.
			virtual void Configure(void);

			// The subanimators' Premove, then the weight advances.
			virtual void Premove(void);

			// The subanimators move; kinds then compute their own transforms.
			virtual void Move(void);

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// A new animator of the type, without model, or null when neither the engine nor an application
			// constructor builds it.
			static Animator *New(Type type);
	};

	// Plays an animation resource: the frame interpolator's value is the time in milliseconds, and the pose
	// between two frames interpolates positions linearly and rotations along the shorter arc.
	class FrameAnimator final : public Animator
	{
		friend class Animator;

		private:

			AnimationResource			*animationResource;
			const AnimationHeader		*animationHeader;
			const AnimationTrack		*transformTrack;
			const AnimationTrack		*kind3Track;

			float						animationDuration;
			float						currentFramePosition;
			float						frameRateFactor;

			// Changes whenever the animation does, so that Move sees a change made by a completion callback.
			uint32						animationSerial;

			Interpolator				frameInterpolator;

			FrameAnimator();

			void ReleaseAnimation(void);
			void CalculatePose(float position);

		public:

			FrameAnimator(Model *model, Node *node = nullptr);
			~FrameAnimator() override;

			const AnimationHeader *GetAnimationHeader(void) const
			{
				return (animationHeader);
			}

			float GetAnimationDuration(void) const
			{
				return (animationDuration);
			}

			// The frame position of the last pose, -1 before the first.
			float GetCurrentFramePosition(void) const
			{
				return (currentFramePosition);
			}

			Interpolator *GetFrameInterpolator(void)
			{
				return (&frameInterpolator);
			}

			const Interpolator *GetFrameInterpolator(void) const
			{
				return (&frameInterpolator);
			}

			// Plays the named animation from time 0, stopped; null or a name that cannot be had leaves the
			// animator without one, which leaves its nodes as they are.
			void SetAnimation(const char *name);

			// Plays checked animation data (as an animation resource holds it), which must outlive its use;
			// null for none.
			void SetAnimationHeader(const AnimationHeader *header);

			// Each node gets its own transform while the animation's transform track has an entry for it.
			void Configure(void) override;
			void Move(void) override;
	};

	// Blends the first two subanimators by their weights where both cover a node; elsewhere a node takes the
	// transform of the one that covers it. Weights that sum to zero leave the blended transforms as they were.
	class BlendAnimator final : public Animator
	{
		friend class Animator;

		private:

			int32		overlapFirstIndex;
			int32		overlapNodeCount;

			BlendAnimator();

		public:

			BlendAnimator(Model *model, Node *node = nullptr);
			~BlendAnimator() override;

			int32 GetOverlapFirstIndex(void) const
			{
				return (overlapFirstIndex);
			}

			int32 GetOverlapNodeCount(void) const
			{
				return (overlapNodeCount);
			}

			void Configure(void) override;
			void Move(void) override;
	};

	// Joins the ranges of all its subanimators; where they overlap, the later one wins.
	class MergeAnimator final : public Animator
	{
		friend class Animator;

		private:

			MergeAnimator();

		public:

			MergeAnimator(Model *model, Node *node = nullptr);
			~MergeAnimator() override;

			void Configure(void) override;
	};
}
