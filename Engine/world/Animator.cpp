/*
 * Computes the poses of a model's nodes with a tree of animators: frame animators read poses from
 * an animation, blend animators mix two subanimators by weight, and merge animators lay several
 * over one another. Each covers a run of the model's animated node table and offers a table of
 * transform pointers, where null means no transform for that node. Preprocess finds the target's
 * run, Update lets changed animators configure their tables, Premove advances the weights and Move
 * computes the poses, subanimators first. Output pointers may lead into a subanimator's storage,
 * so a change below must reach the animators above through Invalidate before their tables are used
 * again.
 */
#include "world/Animator.h"
#include "world/Animation.h"
#include "world/Model.h"
#include "world/NodeTree.h"

#include <cmath>

using namespace Kz;

namespace
{
	enum : uint32
	{
		kAnimatorChunkWeight	= 'WGHT'
	};

	constexpr uint32 kAnimatorConfigure = 1;

	// The blend of two rotations along the shorter arc, and of two positions, normalised; a rotation of zero
	// length (from data that holds no rotation) becomes the identity rather than a division by zero.
	void BlendTransforms(const AnimatorTransform& a, const AnimatorTransform& b, float wa, float wb, AnimatorTransform *result)
	{
		const Quaternion& qa = a.transformRotation;
		const Quaternion& qb = b.transformRotation;
		// A quaternion and its negative are the same rotation, so a dot product not above zero
		// flips the second one. Halving identity (0, 0, 0, 1) with (0, 0, 0, -1) then gives
		// identity instead of zero length.
		Quaternion q = (Dot(qa, qb) > 0.0F) ? qa * wa + qb * wb : qa * wa - qb * wb;
		float length = Magnitude(q);
		result->transformRotation = (length > 0.0F) ? q / length : Quaternion(0.0F, 0.0F, 0.0F, 1.0F);
		// The position is not divided by anything, so the two weights have to sum to one; both
		// callers see to that.
		result->transformPosition = a.transformPosition * wa + b.transformPosition * wb;
	}

	// The subanimator's transform for the node at a table position, null outside what it covers.
	AnimatorTransform *SubanimatorTransform(const Animator *animator, int32 position)
	{
		// Turns a table position into an index of that animator: with a first index of 10 and five
		// nodes, position 12 is index 2, while 9 and 15 give null.
		int32 index = position - animator->GetFirstIndex();
		return (((index >= 0) && (index < animator->GetNodeCount())) ? animator->GetOutputTransform(index) : nullptr);
	}

	int32 MinInteger(int32 a, int32 b)
	{
		return ((a < b) ? a : b);
	}

	int32 MaxInteger(int32 a, int32 b)
	{
		return ((a > b) ? a : b);
	}
}

Animator::Animator(Type type) : weightInterpolator(1.0F, 0.0F, kInterpolatorStop, &Interpolator::Linear)
{
	// The configure flag starts out pending, so the first Update builds the output table.
	updateMask = kAnimatorConfigure;
	pendingFlags = kAnimatorConfigure;
	subtreeFlags = 0;

	animatorType = type;
	animatorModel = nullptr;
	targetNode = nullptr;
	targetFirstIndex = 0;
	targetNodeCount = 0;
	firstIndex = 0;
	nodeCount = 0;

	storageSize = 0;
	animatorStorage = nullptr;
	outputTable = nullptr;
	ownTransform = nullptr;

	weightInterpolator.SetRange(0.0F, 1.0F);
}

Animator::Animator(Type type, Model *model, Node *node) : Animator(type)
{
	SetTarget(model, node);
}

Animator::~Animator()
{
	// The subanimators mark this animator as they leave, so they die while its flags still exist.
	if (GetSuperNode())
	{
		LeaveSuperNode();
	}

	PurgeSubnodes();
	Heap::Release(animatorStorage, true);
}

// A null node targets the whole model. The run of table positions is not worked out here but in
// Preprocess, which has to follow before Configure can use the new target.
void Animator::SetTarget(Model *model, Node *node)
{
	animatorModel = model;
	targetNode = (node) ? node : model;
}

void Animator::MarkPending(void)
{
	for (Animator *animator = this; animator; animator = animator->GetSuperNode())
	{
		animator->pendingFlags |= kAnimatorConfigure;
	}
}

void Animator::LeaveSuperNode(void)
{
	GetSuperNode()->MarkPending();
}

void Animator::EnterSuperNode(void)
{
	Invalidate();
}

// Marks this animator, its ancestors and its whole subtree for configuration. The ancestors hold
// pointers and ranges taken from below, so they have to rebuild theirs too.
void Animator::Invalidate(void)
{
	pendingFlags |= updateMask;
	for (Animator *super = GetSuperNode(); super; super = super->GetSuperNode())
	{
		// An ancestor already marked had its own ancestors marked at the same time, so the climb
		// can stop here.
		if (super->subtreeFlags & updateMask)
		{
			break;
		}

		super->subtreeFlags |= updateMask;
		super->pendingFlags |= updateMask;
	}

	for (Animator *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		subnode->Invalidate();
	}
}

void Animator::Update(void)
{
	// The flags are taken and cleared before any work, so a mark set while subanimators update or
	// configure survives until the next Update.
	uint32 pending = pendingFlags;
	pendingFlags = 0;
	if (subtreeFlags != 0)
	{
		subtreeFlags = 0;
		for (Animator *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			// Subanimators go first: Configure of a blend or merge reads their ranges and copies
			// their output pointers, which their own Configure may have just replaced.
			subnode->Update();
		}
	}

	if (pending != 0)
	{
		Configure();
	}
}

Animator *Animator::Replicate(void) const
{
	return (nullptr);
}

void Animator::Preprocess(void)
{
	targetFirstIndex = 0;
	targetNodeCount = 0;

	// The target's subtree is one run of the table, which lists the model's nodes in pre-order.
	int32 tableCount = (animatorModel) ? animatorModel->GetAnimatedNodeCount() : 0;
	Node *const *table = (animatorModel) ? animatorModel->GetAnimatedNodeTable() : nullptr;
	for (int32 position = 0; position < tableCount; position++)
	{
		const Node *node = table[position];
		// Since a subtree is contiguous, the first match and a count describe it: matches at
		// positions 3, 4 and 5 give first index 3 and count 3. With no match both stay 0.
		if ((targetNode == animatorModel) || (node == targetNode) || (node->IsDescendantOf(targetNode)))
		{
			if (targetNodeCount == 0)
			{
				targetFirstIndex = position;
			}

			targetNodeCount++;
		}
	}

	for (Animator *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		subnode->Preprocess();
	}
}

void Animator::Configure(void)
{
}

// Weights advance in a pass of their own, to be run before Move, so that a blend sees the current
// weights of its subanimators.
void Animator::Premove(void)
{
	for (Animator *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		subnode->Premove();
	}

	weightInterpolator.UpdateValue();
}

// Overrides call this before their own work, because a parent's pose is computed from what its
// subanimators have just written.
void Animator::Move(void)
{
	for (Animator *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		subnode->Move();
	}
}

// Lays out one block: a table of count output pointers, then ownCount transforms. With 8-byte
// pointers, a count of 5 puts the first transform at byte 40. Contents are not cleared, so the
// caller must set every output. A size of zero succeeds and leaves no block.
bool Animator::AllocateStorage(int32 first, int32 count, int32 ownCount)
{
	machine_size tableSize = (machine_size) count * sizeof(AnimatorTransform *);
	machine_size size = tableSize + (machine_size) ownCount * sizeof(AnimatorTransform);
	firstIndex = first;
	// A block of the same byte size is reused even if it is divided differently; the pointers
	// below are set again in either case.
	if (size != storageSize)
	{
		Heap::Release(animatorStorage, true);
		animatorStorage = (size != 0) ? MemoryMgr::mainHeap.Allocate(size, kMemBlockArray) : nullptr;
		storageSize = (animatorStorage) ? size : 0;
	}

	// On failure the animator covers no nodes, so readers find an empty range rather than old
	// pointers. The stored size is 0 by now, which makes the next call try again.
	if ((size != 0) && (!animatorStorage))
	{
		nodeCount = 0;
		outputTable = nullptr;
		ownTransform = nullptr;
		return (false);
	}

	nodeCount = count;
	outputTable = static_cast<AnimatorTransform **>(animatorStorage);
	ownTransform = reinterpret_cast<AnimatorTransform *>(static_cast<char *>(animatorStorage) + tableSize);
	return (true);
}

// Copies the nodes' current transforms, starting at table position first. The model must be set,
// even for a count of zero, and the run must lie within its table.
void Animator::InitializeOwnTransforms(int32 first, int32 count, AnimatorTransform *transform) const
{
	Node *const *table = animatorModel->GetAnimatedNodeTable();
	for (int32 index = 0; index < count; index++)
	{
		const Transform4D& nodeTransform = table[first + index]->GetNodeTransform();
		transform[index].transformRotation.SetRotationMatrix(nodeTransform.GetMatrix3D());
		transform[index].transformPosition = nodeTransform.GetTranslation();
	}
}

// Searches the model's table for the node and converts its position to an index for the output
// table. Gives -1 for a node that is not in the table or lies outside the run this animator
// covers.
int32 Animator::GetNodeIndex(const Node *node) const
{
	int32 tableCount = (animatorModel) ? animatorModel->GetAnimatedNodeCount() : 0;
	Node *const *table = (animatorModel) ? animatorModel->GetAnimatedNodeTable() : nullptr;
	for (int32 position = 0; position < tableCount; position++)
	{
		if (table[position] == node)
		{
			int32 index = position - firstIndex;
			return (((index >= 0) && (index < nodeCount)) ? index : -1);
		}
	}

	return (-1);
}

void Animator::PackType(Packer& data) const
{
	data << animatorType;
}

void Animator::Pack(Packer& data, uint32) const
{
	// Writes the current weight alone, as a chunk of four bytes; a change of weight in progress is
	// not stored.
	data << ChunkHeader{kAnimatorChunkWeight, 4} << weightInterpolator.GetValue();
	data << TerminatorChunk;
}

void Animator::Unpack(Unpacker& data, uint32 unpackFlags)
{
	UnpackChunkList(this, &Animator::UnpackChunk, data, unpackFlags);
}

bool Animator::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
{
	if (chunk->chunkType != kAnimatorChunkWeight)
	{
		return (false);
	}

	float weight;
	data >> weight;
	if (data.GetResult() == kEngineOkay)
	{
		weightInterpolator.SetValue(weight);
	}

	// True means the chunk was recognised, not that the read succeeded; after a failed read the
	// weight keeps its value.
	return (true);
}

Animator *Animator::New(Type type)
{
	switch (type)
	{
		case kAnimatorFrame:
			return (new FrameAnimator);

		case kAnimatorBlend:
			return (new BlendAnimator);

		case kAnimatorMerge:
			return (new MergeAnimator);
	}

	// The application's constructors read the type at the cursor, which they leave there.
	Unpacker data(&type, 4, kPackNativeOrder, kNodeTreeVersion);
	return (Constructable<Animator>::Construct(data, 0));
}

FrameAnimator::FrameAnimator() : Animator(kAnimatorFrame), frameInterpolator(0.0F, 1.0F, kInterpolatorStop, &Interpolator::Linear)
{
	animationResource = nullptr;
	animationHeader = nullptr;
	transformTrack = nullptr;
	kind3Track = nullptr;
	animationDuration = 0.0F;
	// A negative position means that no pose has been computed yet; Move tests for it.
	currentFramePosition = -1.0F;
	frameRateFactor = 0.0F;
	animationSerial = 0;
	frameInterpolator.SetRange(0.0F, 0.0F);
}

FrameAnimator::FrameAnimator(Model *model, Node *node) : FrameAnimator()
{
	SetTarget(model, node);
}

FrameAnimator::~FrameAnimator()
{
	ReleaseAnimation();
}

void FrameAnimator::ReleaseAnimation(void)
{
	if (animationResource)
	{
		animationResource->Release();
		animationResource = nullptr;
	}
}

void FrameAnimator::SetAnimation(const char *name)
{
	// The header and track pointers lead into the resource's data, so they are stale from here
	// until SetAnimationHeader replaces them. A null or empty name, or a load that fails, ends
	// with no animation.
	ReleaseAnimation();
	if ((name) && (name[0] != 0))
	{
		animationResource = AnimationResource::Get(name);
	}

	SetAnimationHeader((animationResource) ? animationResource->GetAnimationHeader() : nullptr);
}

// Takes a header without owning it: the data must outlive its use here. The frame duration has to
// be above 0, as it is divided by below.
void FrameAnimator::SetAnimationHeader(const AnimationHeader *header)
{
	animationHeader = header;
	transformTrack = (header) ? header->FindLastTrack(kAnimationTrackTransform) : nullptr;
	kind3Track = (header) ? header->FindLastTrack(kAnimationTrackKind3) : nullptr;

	float frameDuration = (header) ? (float) header->frameDuration : 0.0F;
	// Time runs from the first frame to the last, so there is one interval fewer than frames: 31
	// frames of 33 ms last 990 ms, and 990 times the rate factor 1/33 is frame position 30.
	animationDuration = (header) ? (float) (header->frameCount - 1) * frameDuration : 0.0F;
	frameRateFactor = (header) ? 1.0F / frameDuration : 0.0F;
	currentFramePosition = -1.0F;
	// Lets Move notice that a callback replaced the animation while the interpolator was being
	// updated.
	animationSerial++;

	frameInterpolator.Set(0.0F, 1.0F, kInterpolatorStop);
	frameInterpolator.SetRange(0.0F, animationDuration);

	// Which nodes the track reaches may have changed, and with it what the animators above pass on.
	Invalidate();
}

void FrameAnimator::Configure(void)
{
	int32 count = GetTargetNodeCount();
	if (!AllocateStorage(GetTargetFirstIndex(), count, count))
	{
		return;
	}

	// A node beyond the track's entries is not part of what the animation was made for: it stays as it is.
	int32 trackEntries = (transformTrack) ? transformTrack->entryCount : 0;
	for (int32 index = 0; index < count; index++)
	{
		// Track entries are matched to nodes by table position. With 20 entries, a first index of
		// 18 and five nodes, positions 18 and 19 get a transform and 20 to 22 get null.
		SetOutputTransform(index, (GetFirstIndex() + index < trackEntries) ? GetOwnTransform(index) : nullptr);
	}

	// The own transforms are new or stale: the next Move computes the pose whatever the weight.
	currentFramePosition = -1.0F;
}

void FrameAnimator::Move(void)
{
	Animator::Move();
	if (!animationHeader)
	{
		return;
	}

	// The completion callback of the interpolator may change the animation.
	uint32 serial = animationSerial;
	frameInterpolator.UpdateValue();
	// After a replacement the comparison with the last position is skipped, and the values used
	// below are those of the new animation.
	if (serial != animationSerial)
	{
		if (!animationHeader)
		{
			return;
		}
	}
	else if (frameInterpolator.GetValue() * frameRateFactor == currentFramePosition)
	{
		return;
	}

	// A weight of zero saves the work, except when no pose exists yet, since the own transforms
	// would otherwise hold nothing valid. The skipped position is not recorded, so the pose
	// catches up at the next Move with a weight above zero.
	if ((GetWeight() > 0.0F) || (currentFramePosition < 0.0F))
	{
		CalculatePose(frameInterpolator.GetValue() * frameRateFactor);
	}
}

void FrameAnimator::CalculatePose(float position)
{
	// Stored before clamping, in the form that Move compares with, and also without a track, so
	// that an unchanged time is recognised.
	currentFramePosition = position;
	if (!transformTrack)
	{
		return;
	}

	float lastFrame = (float) (animationHeader->frameCount - 1);
	// Clamps to the frames that exist, then blends the two around the position: 2.25 takes frame 2
	// with weight 0.75 and frame 3 with 0.25. At a whole position both frames are the same and t
	// is 0.
	float x = (position > 0.0F) ? ((position < lastFrame) ? position : lastFrame) : 0.0F;
	int32 frame0 = (int32) std::floor(x);
	int32 frame1 = MinInteger((int32) std::ceil(x), animationHeader->frameCount - 1);
	float t = x - (float) frame0;

	int32 count = GetNodeCount();
	int32 trackEntries = transformTrack->entryCount;
	for (int32 index = 0; index < count; index++)
	{
		int32 entry = GetFirstIndex() + index;
		// Reading on would be wrong, not just useless: an entry index at or past the count lands
		// in the next frame's entries, or beyond the track after the last frame. Configure gave
		// these nodes null outputs.
		if (entry >= trackEntries)
		{
			break;
		}

		const AnimationTransformEntry *a = transformTrack->GetTransformEntry(frame0, entry);
		const AnimationTransformEntry *b = transformTrack->GetTransformEntry(frame1, entry);

		AnimatorTransform ta;
		AnimatorTransform tb;
		ta.transformRotation.SetRotationMatrix(a->rotationScale);
		ta.transformPosition = a->position;
		tb.transformRotation.SetRotationMatrix(b->rotationScale);
		tb.transformPosition = b->position;
		BlendTransforms(ta, tb, 1.0F - t, t, GetOwnTransform(index));
	}
}

BlendAnimator::BlendAnimator() : Animator(kAnimatorBlend)
{
	overlapFirstIndex = 0;
	overlapNodeCount = 0;
}

BlendAnimator::BlendAnimator(Model *model, Node *node) : BlendAnimator()
{
	SetTarget(model, node);
}

BlendAnimator::~BlendAnimator()
{
}

// Works with the first two subanimators, their ranges cut to the target. Where both cover a node
// the blend needs a transform of its own; elsewhere it passes on the subanimator's pointer, so
// weights have no effect there.
void BlendAnimator::Configure(void)
{
	overlapFirstIndex = 0;
	overlapNodeCount = 0;

	const Animator *first = GetFirstSubnode();
	int32 ownStart = GetTargetFirstIndex();
	int32 ownEnd = ownStart + GetTargetNodeCount();
	if (!first)
	{
		// Nothing is left to pass on; the outputs must not keep pointing into a subanimator that is gone.
		AllocateStorage(ownStart, 0, 0);
		return;
	}

	int32 a1 = MaxInteger(first->GetFirstIndex(), ownStart);
	// The lower bound turns a range that lies outside the target into an empty one instead of a
	// negative count.
	int32 a2 = MaxInteger(MinInteger(first->GetFirstIndex() + first->GetNodeCount(), ownEnd), a1);

	const Animator *second = first->Next();
	if (!second)
	{
		if (AllocateStorage(a1, a2 - a1, 0))
		{
			for (int32 index = 0; index < a2 - a1; index++)
			{
				SetOutputTransform(index, SubanimatorTransform(first, a1 + index));
			}
		}

		return;
	}

	int32 b1 = MaxInteger(second->GetFirstIndex(), ownStart);
	int32 b2 = MaxInteger(MinInteger(second->GetFirstIndex() + second->GetNodeCount(), ownEnd), b1);

	int32 overlapStart = MaxInteger(a1, b1);
	// If the first covers 0 to 9 and the second 6 to 14, the overlap starts at 6 with four nodes,
	// and the table runs from 0 to 14. Disjoint ranges give an overlap of 0.
	int32 overlapCount = MaxInteger(MinInteger(a2, b2) - overlapStart, 0);
	int32 start = MinInteger(a1, b1);
	int32 end = MaxInteger(a2, b2);
	if (!AllocateStorage(start, end - start, overlapCount))
	{
		return;
	}

	// Set after the allocation has succeeded: with the count still 0 after a failure, Move leaves
	// the own transforms alone.
	overlapFirstIndex = overlapStart;
	overlapNodeCount = overlapCount;

	// Blended transforms start as the nodes are, so weights that sum to zero leave the nodes alone.
	InitializeOwnTransforms(overlapStart, overlapCount, GetOwnTransform(0));

	for (int32 position = start; position < end; position++)
	{
		// Stays null for positions in a gap between the two ranges.
		AnimatorTransform *transform = nullptr;
		if ((position >= overlapStart) && (position < overlapStart + overlapCount))
		{
			transform = GetOwnTransform(position - overlapStart);
		}
		else if ((position >= a1) && (position < a2))
		{
			transform = SubanimatorTransform(first, position);
		}
		else if ((position >= b1) && (position < b2))
		{
			transform = SubanimatorTransform(second, position);
		}

		SetOutputTransform(position - start, transform);
	}
}

// Rewrites the overlap's own transforms in place; the output table already points at them and
// needs no change.
void BlendAnimator::Move(void)
{
	Animator::Move();

	const Animator *first = GetFirstSubnode();
	const Animator *second = (first) ? first->Next() : nullptr;
	if ((overlapNodeCount == 0) || (!second))
	{
		return;
	}

	float w1 = first->GetWeight();
	float w2 = second->GetWeight();
	float sum = w1 + w2;
	// Avoids a division by zero; the transforms keep what they held, which is the nodes' own pose
	// if nothing has been blended since Configure.
	if (sum == 0.0F)
	{
		return;
	}

	// Scales the weights to sum to one: 1.0 and 0.5 become 2/3 and 1/3.
	float a1 = w1 / sum;
	float a2 = w2 / sum;
	for (int32 index = 0; index < overlapNodeCount; index++)
	{
		int32 position = overlapFirstIndex + index;
		const AnimatorTransform *e1 = SubanimatorTransform(first, position);
		const AnimatorTransform *e2 = SubanimatorTransform(second, position);
		AnimatorTransform *own = GetOwnTransform(index);
		// A subanimator may cover a position and still have a null output there, as a frame
		// animator does beyond its track. The other one then counts in full, and with neither the
		// transform is left as it was.
		if ((e1) && (e2))
		{
			BlendTransforms(*e1, *e2, a1, a2, own);
		}
		else if (e1)
		{
			*own = *e1;
		}
		else if (e2)
		{
			*own = *e2;
		}
	}
}

MergeAnimator::MergeAnimator() : Animator(kAnimatorMerge)
{
}

MergeAnimator::MergeAnimator(Model *model, Node *node) : MergeAnimator()
{
	SetTarget(model, node);
}

MergeAnimator::~MergeAnimator()
{
}

void MergeAnimator::Configure(void)
{
	// The extremes start reversed, so without subanimators the range comes out empty and the test
	// below catches it.
	int32 smallest = (GetModel()) ? GetModel()->GetAnimatedNodeCount() : 0;
	int32 largest = 0;
	for (const Animator *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		smallest = MinInteger(smallest, subnode->GetFirstIndex());
		largest = MaxInteger(largest, subnode->GetFirstIndex() + subnode->GetNodeCount());
	}

	// The span of the subanimators is cut to the target: with 2 to 6 and 10 to 12 covered and a
	// target of 4 to 11, the table runs from 4 to 11 and positions 7 to 9 stay null.
	int32 start = MaxInteger(smallest, GetTargetFirstIndex());
	int32 end = MinInteger(largest, GetTargetFirstIndex() + GetTargetNodeCount());
	if (end - start <= 0)
	{
		// Nothing is covered; no output may keep pointing into a subanimator that has left.
		AllocateStorage(GetTargetFirstIndex(), 0, 0);
		return;
	}

	if (!AllocateStorage(start, end - start, 0))
	{
		return;
	}

	for (int32 index = 0; index < end - start; index++)
	{
		// The block may be new or reused, and positions that no subanimator covers are not written
		// below.
		SetOutputTransform(index, nullptr);
	}

	for (const Animator *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		for (int32 index = 0; index < subnode->GetNodeCount(); index++)
		{
			int32 position = subnode->GetFirstIndex() + index;
			if ((position >= start) && (position < end))
			{
				// The last subanimator to cover a position wins, so their order matters. The
				// pointer is passed on, not a copy, so later poses of the subanimator show through
				// without another Configure.
				SetOutputTransform(position - start, subnode->GetOutputTransform(index));
			}
		}
	}
}
