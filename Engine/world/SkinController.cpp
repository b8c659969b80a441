/*
 * Skins a mesh on the CPU: weighted bone matrices move the vertices of the current detail level,
 * and normals, tangents, planes and a bounding sphere are rebuilt from the result. Preprocess must
 * come first, as it sizes one storage block from level 0 and fills the bone table; SetDetailLevel
 * then sets the element counts that a pass works to. Update runs Skin, as a world job or directly,
 * and Skin writes only the controller's own data. CompleteSkin follows it, swaps the two position
 * buffers, points the geometry at the new arrays and refills an active vertex buffer.
 */
#include "world/SkinController.h"
#include "geometry/Geometry.h"
#include "geometry/MeshGeometry.h"
#include "world/Bone.h"
#include "world/Model.h"
#include "world/World.h"

#include <cmath>
#include <cstring>

using namespace Kz;

namespace
{
	// The vertex arrays the controller supplies in place of the object's.
	constexpr uint16 kSkinVertexArrays = (1U << kArrayPosition) | (1U << kArrayPrevious) | (1U << kArrayNormal) | (1U << kArrayTangent);

	// Bytes of storage per bone: its table entry and its skin matrix.
	constexpr machine_size kSkinBoneSize = sizeof(Bone *) + sizeof(Transform4D);

	// Bytes of storage per vertex: two positions, a normal and a tangent.
	constexpr machine_size kSkinStorageVertexSize = sizeof(Point3D) * 2 + sizeof(Vector3D) + sizeof(Vector4D);

	// The element count starts at zero, so nothing counts as skinned until SetDetailLevel sets it.
	void SetSlot(ArraySlot *slot, uint32 index, uint16 size, uint16 components, void *data)
	{
		slot->descriptor.arrayIndex = index;
		slot->descriptor.elementCount = 0;
		slot->descriptor.elementSize = size;
		slot->descriptor.componentCount = components;
		slot->arrayPointer = data;
	}

	// Zero for an array the level lacks, so loops over it do not run and its descriptor is not
	// read.
	int32 ArrayCount(const GeometryLevel *level, int32 index)
	{
		return ((level->GetArray(index)) ? (int32) level->GetArrayDescriptor(index)->elementCount : 0);
	}

	// The first bone with the index in a pre-order walk of the root's subtree.
	Bone *FindBoneBelow(const Node *root, int32 index)
	{
		for (Node *node = root->GetFirstSubnode(); node; node = root->GetNextNode(node))
		{
			if ((node->GetNodeType() == kNodeBone) && (static_cast<Bone *>(node)->GetBoneIndex() == index))
			{
				return (static_cast<Bone *>(node));
			}
		}

		return (nullptr);
	}

	// A linear search for each bone, made while Preprocess builds the bone table so that a pass
	// can index the table directly.
	Bone *FindBoneInTable(const Model *model, int32 index)
	{
		Node *const *table = model->GetAnimatedNodeTable();
		for (int32 position = 0; position < model->GetAnimatedNodeCount(); position++)
		{
			Node *node = table[position];
			if ((node->GetNodeType() == kNodeBone) && (static_cast<Bone *>(node)->GetBoneIndex() == index))
			{
				return (static_cast<Bone *>(node));
			}
		}

		return (nullptr);
	}
}

SkinController::SkinController() : Controller(kControllerSkin), skinJob(&SkinJob, this, &CompleteSkin, this), vertexBuffer(kVertexBufferAttributeDynamic)
{
	InitializeSkin();
}

// The copy takes no storage, bones or pose from its source, and its job is bound to the new
// object. It needs its own Preprocess before it can skin.
SkinController::SkinController(const SkinController& controller) : Controller(controller), skinJob(&SkinJob, this, &CompleteSkin, this), vertexBuffer(kVertexBufferAttributeDynamic)
{
	InitializeSkin();
}

void SkinController::InitializeSkin(void)
{
	skinStorage = nullptr;
	skinStorageSize = 0;
	boneTable = nullptr;
	skinMatrix = nullptr;
	skinBoneCount = 0;
	vertexCapacity = 0;
	triangleCapacity = 0;

	SetSlot(&positionArray[0], kArrayPosition, sizeof(Point3D), 3, nullptr);
	SetSlot(&positionArray[1], kArrayPosition, sizeof(Point3D), 3, nullptr);
	SetSlot(&normalArray, kArrayNormal, sizeof(Vector3D), 3, nullptr);
	SetSlot(&tangentArray, kArrayTangent, sizeof(Vector4D), 4, nullptr);
	SetSlot(&planeArray, kArrayPlane, sizeof(Vector4D), 4, nullptr);

	currentPositionBuffer = 0;
	previousValid = false;
	levelChanged = false;
	currentPosition = nullptr;
	previousPosition = nullptr;
	skinBoundingSphere.center.Set(0.0F, 0.0F, 0.0F);
	skinBoundingSphere.radius = 0.0F;
}

// The job must be finished before the release below, since its cookie is this object and it writes
// into that block.
SkinController::~SkinController()
{
	// The job may still be writing the storage on a worker.
	JobMgr::FinishJob(&skinJob);
	Heap::Release(skinStorage, true);
}

Controller *SkinController::Replicate(void) const
{
	return (new SkinController(*this));
}

// The node type is tested before the cast to Geometry, and the level count before level 0 is
// fetched.
bool SkinController::ValidNode(const Node *node)
{
	if ((node->GetNodeType() != kNodeGeometry) || (static_cast<const Geometry *>(node)->GetGeometryType() != kGeometryMesh))
	{
		return (false);
	}

	const GeometryObject *object = static_cast<const Geometry *>(node)->GetGeometryObject();
	return ((object) && (object->GetGeometryLevelCount() != 0) && (object->GetGeometryLevel(0)->GetSkinData()));
}

Geometry *SkinController::GetTargetGeometry(void) const
{
	Node *node = GetTargetNode();
	return (((node) && (node->GetNodeType() == kNodeGeometry)) ? static_cast<Geometry *>(node) : nullptr);
}

const GeometryLevel *SkinController::GetCurrentLevel(void) const
{
	const Geometry *geometry = GetTargetGeometry();
	const GeometryObject *object = (geometry) ? geometry->GetGeometryObject() : nullptr;
	int32 level = (geometry) ? geometry->GetGeometryLevel() : 0;
	return (((object) && (level >= 0) && (level < object->GetGeometryLevelCount())) ? object->GetGeometryLevel(level) : nullptr);
}

// Makes one block in this order: bone pointers, skin matrices, two position arrays, normals,
// tangents, planes. With 12-byte points and vectors and a 16-byte Vector4D, a vertex takes 12 * 2
// + 12 + 16 = 52 bytes, so 100 vertices take 5200. Returns false when there is nothing to store or
// the allocation fails.
bool SkinController::AllocateSkinStorage(const GeometryLevel *level, bool planes)
{
	int32 bones = ArrayCount(level, kArrayBoneTransform);
	int32 vertices = level->GetVertexCount();
	int32 triangles = (planes) ? ArrayCount(level, kArrayTriangle) : 0;

	machine_size size = (machine_size) bones * kSkinBoneSize + (machine_size) vertices * kSkinStorageVertexSize + (machine_size) triangles * sizeof(Vector4D);
	void *storage = (size != 0) ? MemoryMgr::mainHeap.Allocate(size, kMemBlockArray) : nullptr;
	Heap::Release(skinStorage, true);
	skinStorage = storage;
	skinStorageSize = (storage) ? size : 0;
	if (!storage)
	{
		// The old block is already released, so every pointer into it is dropped. With zero
		// capacities SetDetailLevel accepts no vertices, and Update stops at the null storage.
		skinBoneCount = 0;
		vertexCapacity = 0;
		triangleCapacity = 0;
		boneTable = nullptr;
		skinMatrix = nullptr;
		positionArray[0].arrayPointer = nullptr;
		positionArray[1].arrayPointer = nullptr;
		normalArray.arrayPointer = nullptr;
		tangentArray.arrayPointer = nullptr;
		planeArray.arrayPointer = nullptr;
		return (false);
	}

	skinBoneCount = bones;
	vertexCapacity = vertices;
	triangleCapacity = triangles;

	// These steps must add up to the size computed above; an array added to the block has to
	// appear in both places.
	char *cursor = static_cast<char *>(storage);
	boneTable = reinterpret_cast<Bone **>(cursor);
	cursor += (machine_size) bones * sizeof(Bone *);
	skinMatrix = reinterpret_cast<Transform4D *>(cursor);
	cursor += (machine_size) bones * sizeof(Transform4D);

	positionArray[0].arrayPointer = cursor;
	cursor += (machine_size) vertices * sizeof(Point3D);
	positionArray[1].arrayPointer = cursor;
	cursor += (machine_size) vertices * sizeof(Point3D);
	normalArray.arrayPointer = cursor;
	cursor += (machine_size) vertices * sizeof(Vector3D);
	tangentArray.arrayPointer = cursor;
	cursor += (machine_size) vertices * sizeof(Vector4D);
	planeArray.arrayPointer = (planes) ? cursor : nullptr;

	// Nothing is drawn from the storage before the first pass; it starts as zeros rather than garbage.
	MemoryMgr::ClearMemory(storage, size);
	return (true);
}

void SkinController::FindBones(const GeometryLevel *level)
{
	// Entries stay null when there is no skeleton root, no index array or no matching bone. Skin
	// then uses the bind transform alone for them.
	for (int32 index = 0; index < skinBoneCount; index++)
	{
		boneTable[index] = nullptr;
	}

	// The skeleton is searched from the nearest node above the mesh that is not a bone: in its model's
	// animated-node table when it is a model.
	const Node *root = GetTargetNode()->GetSuperNode();
	while ((root) && (root->GetNodeType() == kNodeBone))
	{
		root = root->GetSuperNode();
	}

	const uint16 *boneIndex = level->GetArray<uint16>(kArrayBoneIndex);
	int32 count = ArrayCount(level, kArrayBoneIndex);
	if ((!root) || (!boneIndex))
	{
		return;
	}

	// The index array and the transform array are counted separately, so the smaller count bounds
	// both the read and the write.
	count = (count < skinBoneCount) ? count : skinBoneCount;
	for (int32 index = 0; index < count; index++)
	{
		boneTable[index] = (root->GetNodeType() == kNodeModel) ? FindBoneInTable(static_cast<const Model *>(root), boneIndex[index]) : FindBoneBelow(root, boneIndex[index]);
	}
}

void SkinController::Preprocess(void)
{
	Controller::Preprocess();

	Geometry *geometry = GetTargetGeometry();
	GeometryObject *object = (geometry) ? geometry->GetGeometryObject() : nullptr;
	if ((!object) || (object->GetGeometryLevelCount() == 0))
	{
		return;
	}

	// The normals are left unnormalised, the mesh keeps its own sphere current, the shadows of a deformed mesh
	// cannot be cached per light, and the mesh draws the controller's arrays from its buffer.
	geometry->SetRenderableFlags(geometry->GetRenderableFlags() | kRenderableNormalizeNormal);
	if (geometry->GetGeometryType() == kGeometryMesh)
	{
		static_cast<MeshGeometry *>(geometry)->SetMeshFlags(kMeshOwnBoundingSphere);
	}

	object->SetGeometryFlags(object->GetGeometryFlags() | kGeometryShadowCacheInhibit);
	object->SetVertexExclusionMask(object->GetVertexExclusionMask() | kSkinVertexArrays);
	geometry->SetVertexBuffer(1, &vertexBuffer);
	// Read back after the exclusion mask was extended, so the geometry's mask includes the four
	// skinned arrays.
	geometry->SetVertexBufferArrayMask(object->GetVertexExclusionMask());

	const GeometryLevel *level = object->GetGeometryLevel(0);
	// Sized for level 0, like the storage: 100 vertices at 52 bytes each make 5200 bytes.
	vertexBuffer.Initialize((uint32) level->GetVertexCount() * kSkinVertexSize, kSkinVertexSize, &FillVertexBuffer, this);
	if (AllocateSkinStorage(level, !(object->GetGeometryFlags() & kGeometryStencilShadowInhibit)))
	{
		FindBones(level);
	}

	// This has to follow the allocation, which sets these pointers. In a buffer vertex the
	// position is at byte 0, the previous position at 12, the normal at 24 and the tangent at 36,
	// ending at 52. The two position arrays are left to ShowPositions, because they change with
	// each pass.
	geometry->SetVertexArray(kArrayNormal, normalArray.arrayPointer, 3);
	geometry->SetVertexArrayOffset(kArrayNormal, 24);
	geometry->SetVertexArray(kArrayTangent, tangentArray.arrayPointer, 4);
	geometry->SetVertexArrayOffset(kArrayTangent, 36);

	// Whichever came first, the geometry's choice of its level or this, the arrays fit the level it shows.
	SetDetailLevel(geometry->GetGeometryLevel());
}

void SkinController::SetDetailLevel(int32 level)
{
	currentPositionBuffer = 0;
	previousValid = false;
	levelChanged = true;

	const Geometry *geometry = GetTargetGeometry();
	const GeometryObject *object = (geometry) ? geometry->GetGeometryObject() : nullptr;
	const GeometryLevel *detail = ((object) && (level >= 0) && (level < object->GetGeometryLevelCount())) ? object->GetGeometryLevel(level) : nullptr;

	// The storage keeps the size of level 0; a level that does not fit it is not skinned.
	int32 vertices = (detail) ? detail->GetVertexCount() : 0;
	int32 triangles = (detail) ? ArrayCount(detail, kArrayTriangle) : 0;
	// With a capacity of 500, a level of 600 vertices gets a count of 0, and Skin returns before
	// it writes anything.
	vertices = (vertices <= vertexCapacity) ? vertices : 0;
	// A count of 0 here, from a level that is too large or storage made without planes, differs
	// from the level's real triangle count. Skin then leaves the planes out but still computes
	// normals and tangents.
	triangles = (triangles <= triangleCapacity) ? triangles : 0;
	for (ArraySlot *slot : {&positionArray[0], &positionArray[1], &normalArray, &tangentArray})
	{
		slot->descriptor.elementCount = (uint32) vertices;
	}

	planeArray.descriptor.elementCount = (uint32) triangles;
	Controller::SetDetailLevel(level);
}

void SkinController::StopMotion(void)
{
	// The pose last computed, as its own previous pose.
	previousValid = false;
	// CompleteSkin has already flipped the index, so the other buffer is the last one written:
	// after a pass into buffer 0 the index is 1, and 1 ^ 1 = 0. Offset 0 makes the previous
	// position read the current one.
	const Point3D *last = static_cast<const Point3D *>(positionArray[currentPositionBuffer ^ 1].arrayPointer);
	ShowPositions(last, last, 0);
}

void SkinController::Update(void)
{
	Controller::Update();

	const GeometryLevel *level = GetCurrentLevel();
	if ((!level) || (!level->GetSkinData()) || (!skinStorage))
	{
		return;
	}

	// The world finishes the job, and runs its completion, before anything is drawn.
	World *world = GetTargetNode()->GetWorld();
	if ((world) && (TheJobMgr))
	{
		world->AddWorldJob(&skinJob);
		TheJobMgr->SubmitJob(&skinJob);
		return;
	}

	// Without a world or a job manager the pass runs here, with its completion straight after it,
	// in the same order as the job.
	Skin();
	CompleteSkin(&skinJob, this);
}

void SkinController::SkinJob(Job *, void *cookie)
{
	static_cast<SkinController *>(cookie)->Skin();
}

// Turns the level's source arrays and the bone transforms into a new pose in the storage. It does
// not touch the geometry; CompleteSkin does that once the pass is over.
void SkinController::Skin(void)
{
	const GeometryLevel *level = GetCurrentLevel();
	int32 vertexCount = (int32) normalArray.descriptor.elementCount;
	// The arrays are counted for the level last given to SetDetailLevel. If the geometry's level
	// has another vertex count, the pass is dropped rather than run over arrays set up for a
	// different level.
	if ((!level) || (!level->GetSkinData()) || (level->GetVertexCount() != vertexCount) || (vertexCount == 0))
	{
		return;
	}

	// Skin matrices: each bone's transform in the skeleton's space after its bind transform.
	const Transform4D *bind = level->GetArray<Transform4D>(kArrayBoneTransform);
	int32 boneCount = ArrayCount(level, kArrayBoneTransform);
	// The table was sized from level 0, while this level may have more or fewer transforms, so
	// only bones present in both are used.
	boneCount = (boneCount < skinBoneCount) ? boneCount : skinBoneCount;
	for (int32 index = 0; index < boneCount; index++)
	{
		const Bone *bone = boneTable[index];
		skinMatrix[index] = (bone) ? bone->GetBoneTransform() * bind[index] : bind[index];
	}

	// Positions: the weights as stored, not renormalised. A level read without positions has nothing to skin.
	const Point3D *source = level->GetArray<Point3D>(kArrayPosition);
	if (!source)
	{
		return;
	}

	Point3D *position = static_cast<Point3D *>(positionArray[currentPositionBuffer].arrayPointer);
	// The skin data is a packed stream: for each vertex a 4-byte weight count, then that many
	// SkinWeight records. Since vertices differ in length, the stream can only be walked from the
	// start. The end checks stop reads past the data, and a vertex left without weights lands at
	// the origin.
	const uint8 *skin = static_cast<const uint8 *>(level->GetSkinData());
	const uint8 *skinEnd = skin + level->GetSkinSize();
	for (int32 vertex = 0; vertex < vertexCount; vertex++)
	{
		int32 weightCount = 0;
		if (skin + 4 <= skinEnd)
		{
			memcpy(&weightCount, skin, 4);
			skin += 4;
		}

		Vector3D sum(0.0F, 0.0F, 0.0F);
		for (int32 k = 0; (k < weightCount) && (skin + sizeof(SkinWeight) <= skinEnd); k++, skin += sizeof(SkinWeight))
		{
			SkinWeight weight;
			memcpy(&weight, skin, sizeof(SkinWeight));
			// A record with an unknown bone adds nothing but is still stepped over, which keeps
			// the stream aligned with the vertices.
			if (weight.boneIndex < (uint32) boneCount)
			{
				Point3D p = skinMatrix[weight.boneIndex] * source[vertex];
				// Weights 0.75 and 0.25 on bones that put the vertex at x = 4 and x = 8 give 3 + 2
				// = 5.
				sum += Vector3D(p.x, p.y, p.z) * weight.weight;
			}
		}

		position[vertex] = Point3D(sum.x, sum.y, sum.z);
	}

	Vector3D *normal = static_cast<Vector3D *>(normalArray.arrayPointer);
	Vector4D *tangent = static_cast<Vector4D *>(tangentArray.arrayPointer);
	// Both arrays are summed over the triangles below, so they start from zero in each pass. The
	// tangent's w is left alone, because it holds the handedness, which is written only after a
	// level change.
	for (int32 vertex = 0; vertex < vertexCount; vertex++)
	{
		normal[vertex].Set(0.0F, 0.0F, 0.0F);
		tangent[vertex].x = 0.0F;
		tangent[vertex].y = 0.0F;
		tangent[vertex].z = 0.0F;
	}

	// Area-weighted face normals go to the vertices that share a position's normal; tangents to every vertex.
	const uint16 *remap = level->GetArray<uint16>(kArrayNormalRemap);
	const Vector2D *texcoord = level->GetArray<Vector2D>(kArrayTexcoord);
	const uint16 *triangle = level->GetArray<uint16>(kArrayTriangle);
	int32 triangleCount = ArrayCount(level, kArrayTriangle);
	// The element size is in bytes and the indices are 16-bit, so a 6-byte triangle gives a stride
	// of 3. Only the first three indices of an element are read.
	int32 stride = (triangle) ? level->GetArrayDescriptor(kArrayTriangle)->elementSize / 2 : 0;
	Vector4D *plane = (triangleCount == (int32) planeArray.descriptor.elementCount) ? static_cast<Vector4D *>(planeArray.arrayPointer) : nullptr;
	// An entry outside the vertex range falls back to the vertex itself, so the result can index
	// the normal array.
	auto representative = [remap, vertexCount](int32 v) -> int32
	{
		int32 r = (remap) ? remap[v] : v;
		return ((r < vertexCount) ? r : v);
	};

	for (int32 t = 0; t < triangleCount; t++, triangle += stride)
	{
		int32 i0 = triangle[0];
		int32 i1 = triangle[1];
		int32 i2 = triangle[2];
		if ((i0 >= vertexCount) || (i1 >= vertexCount) || (i2 >= vertexCount))
		{
			// The loop header still advances t and the index pointer, so later planes keep their
			// places.
			continue;
		}

		const Point3D& p0 = position[i0];
		Vector3D e1 = position[i1] - p0;
		Vector3D e2 = position[i2] - p0;

		if (texcoord)
		{
			// A triangle whose texture coordinates are degenerate has no tangent direction to give.
			float s1 = texcoord[i1].x - texcoord[i0].x;
			float s2 = texcoord[i2].x - texcoord[i0].x;
			float q1 = texcoord[i1].y - texcoord[i0].y;
			float q2 = texcoord[i2].y - texcoord[i0].y;
			// Solves e1 = s1 * T + q1 * B and e2 = s2 * T + q2 * B for T. With e1 = (2, 0, 0), e2
			// = (0, 2, 0), s1 = q2 = 1 and s2 = q1 = 0, d is 1 and T is (2, 0, 0). The sums are
			// not normalised.
			float d = q2 * s1 - q1 * s2;
			if (d != 0.0F)
			{
				Vector3D direction = (e1 * q2 - e2 * q1) * (1.0F / d);
				for (int32 v : {i0, i1, i2})
				{
					tangent[v].x += direction.x;
					tangent[v].y += direction.y;
					tangent[v].z += direction.z;
				}
			}
		}

		// The cross product is twice the triangle's area long, which provides the weighting: edges
		// (2, 0, 0) and (0, 3, 0) give (0, 0, 6) for an area of 3.
		Vector3D n = Cross(e1, e2);
		normal[representative(i0)] += n;
		normal[representative(i1)] += n;
		normal[representative(i2)] += n;
		if (plane)
		{
			// Points on the triangle give zero: with p0 = (0, 0, 5) and n = (0, 0, 6), w is -30,
			// and (1, 1, 5) gives 30 - 30. As n is not unit length, other results are distances
			// scaled by its length.
			plane[t].Set(n.x, n.y, n.z, -(p0.x * n.x + p0.y * n.y + p0.z * n.z));
		}
	}

	const float *handedness = level->GetArray<float>(kArrayTangentSign);
	Point3D minimum = position[0];
	Point3D maximum = position[0];
	for (int32 vertex = 0; vertex < vertexCount; vertex++)
	{
		int32 r = representative(vertex);
		if (r != vertex)
		{
			// Sums went only to the representatives, so the other vertices copy theirs now. This
			// relies on a representative mapping to itself.
			normal[vertex] = normal[r];
		}

		// Handedness belongs to the level, not the pose, so one copy lasts until the level
		// changes.
		if (levelChanged)
		{
			tangent[vertex].w = (handedness) ? handedness[vertex] : 1.0F;
		}

		const Point3D& p = position[vertex];
		minimum.Set(std::fmin(minimum.x, p.x), std::fmin(minimum.y, p.y), std::fmin(minimum.z, p.z));
		maximum.Set(std::fmax(maximum.x, p.x), std::fmax(maximum.y, p.y), std::fmax(maximum.z, p.z));
	}

	// Cleared only by a full pass; one that returned early leaves the flag set for the next.
	levelChanged = false;

	// The sphere encloses the bounding box: a box from (0, 0, 0) to (2, 4, 4) has half size (1, 2,
	// 2), so its radius is 3.
	Vector3D half = (maximum - minimum) * 0.5F;
	skinBoundingSphere.center = minimum + half;
	skinBoundingSphere.radius = Magnitude(half);
}

// Must run once after each pass, as the flip below decides which buffer the next pass overwrites.
// Passes write buffers 0, 1, 0 and so on, so the pose just written and the one before it are both
// kept.
void SkinController::CompleteSkin(ExtendedJob *, void *cookie)
{
	SkinController *controller = static_cast<SkinController *>(cookie);
	int32 written = controller->currentPositionBuffer;
	controller->currentPositionBuffer ^= 1;

	const Point3D *position = static_cast<const Point3D *>(controller->positionArray[written].arrayPointer);
	const Point3D *previous = position;
	if (controller->previousValid)
	{
		previous = static_cast<const Point3D *>(controller->positionArray[written ^ 1].arrayPointer);
	}

	// The first pass after a reset has no earlier pose, so the previous position reads offset 0,
	// the position itself. The flag is set only afterwards, since both choices above depend on its
	// old value.
	controller->ShowPositions(position, previous, (controller->previousValid) ? 12 : 0);
	controller->previousValid = true;

	// The sphere around the new positions, which the mesh reports from its next update on.
	Geometry *geometry = controller->GetTargetGeometry();
	if ((geometry) && (geometry->GetGeometryType() == kGeometryMesh))
	{
		static_cast<MeshGeometry *>(geometry)->SetMeshSphere(controller->skinBoundingSphere);
	}
	// Comes after ShowPositions, because the fill copies the arrays that it records.
	if (controller->vertexBuffer.Active())
	{
		FillVertexBuffer(&controller->vertexBuffer, controller);
	}
}

// The pointers are recorded even without a geometry, since FillVertexBuffer reads them from the
// controller.
void SkinController::ShowPositions(const Point3D *position, const Point3D *previous, uint32 previousOffset)
{
	currentPosition = position;
	previousPosition = previous;

	Geometry *geometry = GetTargetGeometry();
	if (geometry)
	{
		geometry->SetVertexArray(kArrayPosition, position, 3);
		geometry->SetVertexArrayOffset(kArrayPosition, 0);
		geometry->SetVertexArray(kArrayPrevious, previous, 3);
		geometry->SetVertexArrayOffset(kArrayPrevious, previousOffset);
	}
}

void SkinController::FillVertexBuffer(VertexBuffer *buffer, void *cookie)
{
	const SkinController *controller = static_cast<const SkinController *>(cookie);
	int32 vertexCount = controller->GetVertexCount();
	const Point3D *position = controller->currentPosition;
	const Point3D *previous = controller->previousPosition;
	// Both pointers are null until the first ShowPositions, and the buffer is then left unmapped.
	if ((!position) || (!previous) || (vertexCount == 0))
	{
		return;
	}

	float *vertex = static_cast<float *>(buffer->MapBuffer());
	if (!vertex)
	{
		return;
	}

	const Vector3D *normal = controller->GetNormalArray();
	const Vector4D *tangent = controller->GetTangentArray();
	// The pointer counts floats, so a vertex is 52 / 4 = 13 of them, and the steps 3, 6 and 9 are
	// the byte offsets 12, 24 and 36 given to the geometry.
	for (int32 v = 0; v < vertexCount; v++, vertex += kSkinVertexSize / 4)
	{
		memcpy(vertex, &position[v], 12);
		memcpy(vertex + 3, &previous[v], 12);
		memcpy(vertex + 6, &normal[v], 12);
		memcpy(vertex + 9, &tangent[v], 16);
	}

	buffer->UnmapBuffer();
}

// Only the base controller's state is written; storage and bones are rebuilt by Preprocess. The
// terminator ends the chunk list that Unpack reads.
void SkinController::Pack(Packer& data, uint32 packFlags) const
{
	Controller::Pack(data, packFlags);
	data << TerminatorChunk;
}

void SkinController::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Controller::Unpack(data, unpackFlags);
	UnpackChunkList(this, &SkinController::UnpackChunk, data, unpackFlags);
}

// The controller has no chunks of its own, so each one is reported as not handled.
bool SkinController::UnpackChunk(const ChunkHeader *, Unpacker&, uint32)
{
	return (false);
}
