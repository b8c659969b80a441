#include "geometry/CollisionTree.h"
#include "core/Bounding.h"
#include "geometry/GeometryLevel.h"
#include "geometry/GeometryOctree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Kz;

namespace
{
	constexpr uint32 kOffsetUnit = 4;

	// An edge is kept unless its faces meet at a reflex angle, with this much tolerance for flat ones.
	constexpr float kConvexEdgeTolerance = -0.001F;

	// A node of a tree being laid out: the indices it lists and its children, before the bytes are written. A
	// child that would start beyond the reach of a 16-bit offset is folded into its parent, whose index list
	// then holds what the child's subtree held: every element stays in the tree, only less finely sorted.
	class LayoutNode : public MainMemory
	{
		public:

			const GeometryOctree	*octree;
			Array<uint16>			element;
			LayoutNode				*child[8];
			uint32					subtreeSize;

			explicit LayoutNode(const GeometryOctree *node)
			{
				octree = node;
				subtreeSize = 0;
				for (LayoutNode *&c : child)
				{
					c = nullptr;
				}
			}

			~LayoutNode()
			{
				for (LayoutNode *c : child)
				{
					delete c;
				}
			}

			LayoutNode(const LayoutNode&) = delete;
			LayoutNode& operator =(const LayoutNode&) = delete;

			bool AddElement(uint16 index)
			{
				return (element.SetElementCount(element.GetElementCount() + 1, &index));
			}

			// Takes every index of the subtree into this node's own list.
			bool Absorb(const LayoutNode *node)
			{
				const uint16 *index = node->element;
				for (int32 a = 0; a < node->element.GetElementCount(); a++)
				{
					if (!AddElement(index[a]))
					{
						return (false);
					}
				}

				for (const LayoutNode *c : node->child)
				{
					if ((c) && (!Absorb(c)))
					{
						return (false);
					}
				}

				return (true);
			}
	};

	// The layout of an octree subtree, null for a subtree that lists nothing (unless it is the root) or when
	// memory runs out (*failed set).
	LayoutNode *LayOut(const GeometryOctree *octree, bool root, bool *failed)
	{
		LayoutNode *node = new LayoutNode(octree);
		if (!node)
		{
			*failed = true;
			return (nullptr);
		}

		const uint32 *index = octree->GetIndexArray();
		for (int32 a = 0; a < octree->GetIndexCount(); a++)
		{
			if (!node->AddElement((uint16) index[a]))
			{
				*failed = true;
			}
		}

		bool empty = (octree->GetIndexCount() == 0);
		for (int32 k = 0; (k < 8) && (!*failed); k++)
		{
			const GeometryOctree *sub = octree->GetSubnode(k);
			if (sub)
			{
				node->child[k] = LayOut(sub, false, failed);
				empty &= (node->child[k] == nullptr);
			}
		}

		if ((*failed) || ((empty) && (!root)))
		{
			delete node;
			return (nullptr);
		}

		// Each child follows its parent and its earlier siblings; one that would lie out of a 16-bit offset's
		// reach is folded in, which grows the parent, so the layout is measured again until everything fits.
		for (;;)
		{
			uint32 offset = CollisionTreeNode::GetNodeSize((uint32) node->element.GetElementCount());
			int32 unreachable = -1;
			for (int32 k = 0; k < 8; k++)
			{
				if (node->child[k])
				{
					if (offset > CollisionTreeStorage::kMaxChildOffset * kOffsetUnit)
					{
						unreachable = k;
						break;
					}

					offset += node->child[k]->subtreeSize;
				}
			}

			if (unreachable < 0)
			{
				node->subtreeSize = offset;
				return (node);
			}

			bool absorbed = node->Absorb(node->child[unreachable]);
			delete node->child[unreachable];
			node->child[unreachable] = nullptr;
			if (!absorbed)
			{
				*failed = true;
				delete node;
				return (nullptr);
			}
		}
	}

	// Writes the subtree at the position and returns the position after it.
	uint32 WriteLayout(const LayoutNode *node, uint8 *base, uint32 position)
	{
		CollisionTreeNode *out = reinterpret_cast<CollisionTreeNode *>(base + position);
		const Point3D& c = node->octree->GetCenter();
		const Vector3D& s = node->octree->GetSize();
		for (int32 k = 0; k < 3; k++)
		{
			out->bounds[k * 2] = c[k] - s[k];
			out->bounds[k * 2 + 1] = c[k] + s[k];
		}

		uint32 count = (uint32) node->element.GetElementCount();
		out->elementCount = (uint16) count;
		out->offsetUnit = (uint16) kOffsetUnit;
		uint16 *element = reinterpret_cast<uint16 *>(out + 1);
		if (count != 0)
		{
			memcpy(element, static_cast<const uint16 *>(node->element), count * 2);
		}

		if (count & 1)
		{
			element[count] = 0;
		}

		uint32 cursor = position + CollisionTreeNode::GetNodeSize(count);
		for (int32 k = 0; k < 8; k++)
		{
			const LayoutNode *child = node->child[k];
			out->childOffset[k] = (child) ? (uint16) ((cursor - position) / kOffsetUnit) : 0;
			if (child)
			{
				cursor = WriteLayout(child, base, cursor);
			}
		}

		return (cursor);
	}

	// Every index names an existing vertex and every edge face an existing plane or triangle.
	bool ConsistentLevel(const CollisionLevel& data)
	{
		uint32 vertexCount = (uint32) data.vertexCount;
		for (int32 t = 0; t < data.triangleCount; t++)
		{
			const uint16 *v = data.triangle + t * data.triangleStride;
			if ((v[0] >= vertexCount) || (v[1] >= vertexCount) || (v[2] >= vertexCount))
			{
				return (false);
			}

			if ((data.planeIndex) && (data.planeIndex[t] >= (uint32) data.planeCount))
			{
				return (false);
			}
		}

		uint32 faceCount = (uint32) ((data.planeIndex) ? data.planeCount : data.triangleCount);
		for (int32 e = 0; e < data.edgeCount; e++)
		{
			const uint16 *edge = data.edge + e * 4;
			if ((edge[0] >= vertexCount) || (edge[1] >= vertexCount) || (edge[2] >= faceCount) || (edge[3] >= faceCount))
			{
				return (false);
			}
		}

		return (true);
	}

	// Open edges, and edges whose faces meet at a convex or flat angle; a sphere meets a reflex edge only after
	// one of its faces.
	bool ContactEdge(const CollisionLevel& data, const uint16 *edge)
	{
		if (edge[2] == edge[3])
		{
			return (true);
		}

		Vector3D direction = data.position[edge[1]] - data.position[edge[0]];
		float m2 = SquaredMagnitude(direction);
		if (!(m2 > 0.0F))
		{
			return (false);
		}

		Vector3D n1 = data.GetFacePlane(edge[2]).GetVector3D();
		Vector3D n2 = data.GetFacePlane(edge[3]).GetVector3D();
		return (Dot(n1, Cross(n2, direction * InverseSqrt(m2))) > kConvexEdgeTolerance);
	}

	// The three octrees of one build, on one root box.
	struct BuildOctrees
	{
		GeometryOctree		tree[CollisionTreeStorage::kTreeCount];

		BuildOctrees(const Point3D& c, const Vector3D& s) : tree{{c, s}, {c, s}, {c, s}}
		{
		}
	};

	bool Insert(GeometryOctree *node, uint32 index)
	{
		return ((node) && (node->AddIndex(index)));
	}

	bool FillOctrees(const CollisionLevel& data, BuildOctrees *octrees, uint8 *mark)
	{
		for (int32 t = 0; t < data.triangleCount; t++)
		{
			Point3D corner[3];
			data.GetTriangle(t, corner);
			if (!Insert(octrees->tree[0].FindNode(corner[0], corner[1], corner[2]), (uint32) t))
			{
				return (false);
			}
		}

		for (int32 e = 0; e < data.edgeCount; e++)
		{
			const uint16 *edge = data.edge + e * 4;
			if (ContactEdge(data, edge))
			{
				mark[edge[0]] = 1;
				mark[edge[1]] = 1;
				if (!Insert(octrees->tree[1].FindNode(data.position[edge[0]], data.position[edge[1]]), (uint32) e))
				{
					return (false);
				}
			}
		}

		for (int32 v = 0; v < data.vertexCount; v++)
		{
			if ((mark[v]) && (!Insert(octrees->tree[2].FindNode(data.position[v]), (uint32) v)))
			{
				return (false);
			}
		}

		return (true);
	}

	bool FiniteBounds(const CollisionTreeNode *node)
	{
		for (float b : node->bounds)
		{
			if (!std::isfinite(b))
			{
				return (false);
			}
		}

		return (true);
	}

	// Converts (when foreign) and checks the subtree at the offset; *end receives the end of its last byte.
	bool CheckNode(uint8 *tree, uint32 size, uint32 offset, int32 depth, bool foreign, uint32 limit, uint32 *end)
	{
		if ((depth > CollisionTreeStorage::kMaxTreeDepth) || (size < sizeof(CollisionTreeNode)) || (offset > size - sizeof(CollisionTreeNode)))
		{
			return (false);
		}

		CollisionTreeNode *node = reinterpret_cast<CollisionTreeNode *>(tree + offset);
		if (foreign)
		{
			ReverseWords(node->bounds, 6);
			node->elementCount = ReverseBytes(node->elementCount);
			node->offsetUnit = ReverseBytes(node->offsetUnit);
		}

		uint32 count = node->elementCount;
		uint32 nodeSize = CollisionTreeNode::GetNodeSize(count);
		if ((node->offsetUnit != kOffsetUnit) || (nodeSize > size - offset) || (!FiniteBounds(node)))
		{
			return (false);
		}

		uint16 *element = reinterpret_cast<uint16 *>(node + 1);
		for (uint32 a = 0; a < count; a++)
		{
			if (foreign)
			{
				element[a] = ReverseBytes(element[a]);
			}

			if (element[a] >= limit)
			{
				return (false);
			}
		}

		// Children follow their parent and one another, so that no byte belongs to two nodes.
		uint32 cursor = offset + nodeSize;
		for (int32 k = 0; k < 8; k++)
		{
			if (foreign)
			{
				node->childOffset[k] = ReverseBytes(node->childOffset[k]);
			}

			uint32 childOffset = node->childOffset[k];
			if (childOffset != 0)
			{
				uint32 start = offset + childOffset * kOffsetUnit;
				if ((start < cursor) || (!CheckNode(tree, size, start, depth + 1, foreign, limit, &cursor)))
				{
					return (false);
				}
			}
		}

		*end = cursor;
		return (true);
	}

	template <class F> void VisitNodes(uint8 *tree, uint32 offset, F visit)
	{
		CollisionTreeNode *node = reinterpret_cast<CollisionTreeNode *>(tree + offset);
		visit(node);
		for (int32 k = 0; k < 8; k++)
		{
			if (node->childOffset[k] != 0)
			{
				VisitNodes(tree, offset + node->childOffset[k] * node->offsetUnit, visit);
			}
		}
	}

	// An element's box and centre while a search tree is made.
	struct SearchElement
	{
		Point3D		min;
		Point3D		max;
		Point3D		center;
		uint16		index;
	};

	constexpr int32 kSearchBinCount = 12;

	float HalfArea(const Point3D& min, const Point3D& max)
	{
		Vector3D s = max - min;
		return (s.x * s.y + s.y * s.z + s.z * s.x);
	}

	void Enclose(const SearchElement *element, int32 count, Point3D *min, Point3D *max)
	{
		*min = element[0].min;
		*max = element[0].max;
		for (int32 a = 1; a < count; a++)
		{
			for (int32 k = 0; k < 3; k++)
			{
				(*min)[k] = std::min((*min)[k], element[a].min[k]);
				(*max)[k] = std::max((*max)[k], element[a].max[k]);
			}
		}
	}

	// Where to split a run of elements: the count that goes to the first child after the run has been
	// reordered, or 0 to make a leaf. Splits by the surface-area rule over bins of the centres along the longest
	// axis of their spread, or at the median where the rule finds nothing or the tree is already deep.
	int32 SplitElements(SearchElement *element, int32 count, int32 depth, float parentArea)
	{
		Point3D cmin = element[0].center;
		Point3D cmax = element[0].center;
		for (int32 a = 1; a < count; a++)
		{
			for (int32 k = 0; k < 3; k++)
			{
				cmin[k] = std::min(cmin[k], element[a].center[k]);
				cmax[k] = std::max(cmax[k], element[a].center[k]);
			}
		}

		Vector3D spread = cmax - cmin;
		int32 axis = ((spread.x >= spread.y) && (spread.x >= spread.z)) ? 0 : ((spread.y >= spread.z) ? 1 : 2);
		if (!(spread[axis] > 0.0F))
		{
			// Elements with one centre cannot be told apart: a leaf unless there are too many of them.
			if (count <= CollisionSearchTree::kMaxLeafCount)
			{
				return (0);
			}

			return (count / 2);
		}

		auto byAxis = [axis](const SearchElement& a, const SearchElement& b)
		{
			return (a.center[axis] < b.center[axis]);
		};

		if (depth < CollisionSearchTree::kMaxBalancedDepth)
		{
			int32 binCount[kSearchBinCount] = {};
			Point3D binMin[kSearchBinCount];
			Point3D binMax[kSearchBinCount];
			float scale = (float) kSearchBinCount / spread[axis];
			// Clamped as a float: a tiny spread of damaged data scales a centre beyond any integer.
			auto binOf = [&](const SearchElement& e)
			{
				float f = (e.center[axis] - cmin[axis]) * scale;
				return ((f >= (float) (kSearchBinCount - 1)) ? kSearchBinCount - 1 : ((f > 0.0F) ? (int32) f : 0));
			};

			for (int32 a = 0; a < count; a++)
			{
				int32 b = binOf(element[a]);
				if (binCount[b]++ == 0)
				{
					binMin[b] = element[a].min;
					binMax[b] = element[a].max;
				}
				else
				{
					for (int32 k = 0; k < 3; k++)
					{
						binMin[b][k] = std::min(binMin[b][k], element[a].min[k]);
						binMax[b][k] = std::max(binMax[b][k], element[a].max[k]);
					}
				}
			}

			// The cost of the elements below each split, from the left and from the right.
			float leftCost[kSearchBinCount];
			int32 leftCount = 0;
			Point3D lmin, lmax;
			for (int32 b = 0; b < kSearchBinCount - 1; b++)
			{
				if (binCount[b] != 0)
				{
					if (leftCount == 0)
					{
						lmin = binMin[b];
						lmax = binMax[b];
					}
					else
					{
						for (int32 k = 0; k < 3; k++)
						{
							lmin[k] = std::min(lmin[k], binMin[b][k]);
							lmax[k] = std::max(lmax[k], binMax[b][k]);
						}
					}

					leftCount += binCount[b];
				}

				leftCost[b] = (leftCount != 0) ? HalfArea(lmin, lmax) * (float) leftCount : 0.0F;
			}

			int32 bestBin = -1;
			float bestCost = 0.0F;
			int32 rightCount = 0;
			Point3D rmin, rmax;
			for (int32 b = kSearchBinCount - 1; b > 0; b--)
			{
				if (binCount[b] != 0)
				{
					if (rightCount == 0)
					{
						rmin = binMin[b];
						rmax = binMax[b];
					}
					else
					{
						for (int32 k = 0; k < 3; k++)
						{
							rmin[k] = std::min(rmin[k], binMin[b][k]);
							rmax[k] = std::max(rmax[k], binMax[b][k]);
						}
					}

					rightCount += binCount[b];
				}

				if ((rightCount != 0) && (rightCount != count))
				{
					float cost = leftCost[b - 1] + HalfArea(rmin, rmax) * (float) rightCount;
					if ((bestBin < 0) || (cost < bestCost))
					{
						bestBin = b;
						bestCost = cost;
					}
				}
			}

			if (bestBin > 0)
			{
				// A leaf when testing its few elements costs no more than a split would.
				if ((count <= CollisionSearchTree::kMaxLeafCount) && (bestCost >= parentArea * (float) count))
				{
					return (0);
				}

				SearchElement *middle = std::partition(element, element + count, [&](const SearchElement& e)
				{
					return (binOf(e) < bestBin);
				});

				int32 split = (int32) (middle - element);
				if ((split > 0) && (split < count))
				{
					return (split);
				}
			}
		}

		if (count <= CollisionSearchTree::kMaxLeafCount)
		{
			return (0);
		}

		std::nth_element(element, element + count / 2, element + count, byAxis);
		return (count / 2);
	}

	// Lays out the subtree of a run of elements from node index *nodeCount on, depth first with the first
	// child right after its parent.
	void BuildSearchNode(SearchElement *element, int32 first, int32 count, int32 depth, CollisionSearchNode *node, uint32 *nodeCount)
	{
		uint32 index = (*nodeCount)++;
		Point3D min, max;
		Enclose(element + first, count, &min, &max);
		CollisionSearchNode *out = node + index;
		for (int32 k = 0; k < 3; k++)
		{
			out->bounds[k * 2] = min[k];
			out->bounds[k * 2 + 1] = max[k];
		}

		int32 split = SplitElements(element + first, count, depth, HalfArea(min, max));
		if (split == 0)
		{
			out->first = (uint32) first;
			out->count = (uint32) count;
			return;
		}

		out->count = 0;
		BuildSearchNode(element, first, split, depth + 1, node, nodeCount);
		node[index].first = *nodeCount;
		BuildSearchNode(element, first + split, count - split, depth + 1, node, nodeCount);
	}

	void CollectElements(const CollisionTreeNode *node, uint16 *element, uint32 *count)
	{
		const uint16 *index = node->GetElementArray();
		for (uint32 a = 0; a < node->elementCount; a++)
		{
			element[(*count)++] = index[a];
		}

		for (int32 k = 0; k < 8; k++)
		{
			const CollisionTreeNode *child = node->GetChild(k);
			if (child)
			{
				CollectElements(child, element, count);
			}
		}
	}

	uint32 CountElements(const CollisionTreeNode *node)
	{
		uint32 count = node->elementCount;
		for (int32 k = 0; k < 8; k++)
		{
			const CollisionTreeNode *child = node->GetChild(k);
			if (child)
			{
				count += CountElements(child);
			}
		}

		return (count);
	}

	void SetElementBox(const CollisionLevel& level, int32 kind, SearchElement *e)
	{
		Point3D corner[3];
		int32 cornerCount = 1;
		if (kind == CollisionTreeStorage::kTriangleTree)
		{
			level.GetTriangle(e->index, corner);
			cornerCount = 3;
		}
		else if (kind == CollisionTreeStorage::kEdgeTree)
		{
			const uint16 *edge = level.edge + e->index * 4;
			corner[0] = level.position[edge[0]];
			corner[1] = level.position[edge[1]];
			cornerCount = 2;
		}
		else
		{
			corner[0] = level.position[e->index];
		}

		e->min = corner[0];
		e->max = corner[0];
		for (int32 c = 1; c < cornerCount; c++)
		{
			for (int32 k = 0; k < 3; k++)
			{
				e->min[k] = std::min(e->min[k], corner[c][k]);
				e->max[k] = std::max(e->max[k], corner[c][k]);
			}
		}

		// Centres only order the elements: one that is not a number would break the ordering.
		e->center = (e->min + e->max) * 0.5F;
		for (int32 k = 0; k < 3; k++)
		{
			if (std::isnan(e->center[k]))
			{
				e->center[k] = 0.0F;
			}
		}
	}
}

bool CollisionLevel::Read(const GeometryLevel *level)
{
	position = level->GetArray<Point3D>(kArrayPosition);
	vertexCount = level->GetVertexCount();
	if ((!position) || (level->GetSkinData()) || (level->GetArrayDescriptor(kArrayPosition)->elementCount != (uint32) vertexCount))
	{
		return (false);
	}

	triangle = level->GetArray<uint16>(kArrayTriangle);
	triangleStride = (triangle) ? level->GetArrayDescriptor(kArrayTriangle)->elementSize / 2 : 3;
	triangleCount = (triangle) ? (int32) level->GetArrayDescriptor(kArrayTriangle)->elementCount : 0;

	plane = level->GetArray<Vector4D>(kArrayPlane);
	planeCount = (plane) ? (int32) level->GetArrayDescriptor(kArrayPlane)->elementCount : 0;
	planeIndex = ((plane) && (triangleCount != 0)) ? level->GetArray<uint16>(kArrayPlaneIndex) : nullptr;
	if ((planeIndex) && (level->GetArrayDescriptor(kArrayPlaneIndex)->elementCount != (uint32) triangleCount))
	{
		planeIndex = nullptr;
	}

	edge = level->GetArray<uint16>(kArrayEdge);
	edgeCount = (edge) ? (int32) level->GetArrayDescriptor(kArrayEdge)->elementCount : 0;
	return (true);
}

Vector4D CollisionLevel::GetTrianglePlane(int32 index) const
{
	if (planeIndex)
	{
		return (plane[planeIndex[index]]);
	}

	Point3D corner[3];
	GetTriangle(index, corner);
	Vector3D n = Cross(corner[1] - corner[0], corner[2] - corner[0]);
	float m2 = SquaredMagnitude(n);
	if (!(m2 > 0.0F))
	{
		return (Vector4D(0.0F, 0.0F, 0.0F, 0.0F));
	}

	n *= InverseSqrt(m2);
	return (Vector4D(n, -Dot(n, corner[0])));
}

Vector4D CollisionLevel::GetFacePlane(uint32 face) const
{
	return ((planeIndex) ? plane[face] : GetTrianglePlane((int32) face));
}

CollisionSearchTree::CollisionSearchTree()
{
	treeBlock = nullptr;
	treeNode = nullptr;
	treeElement = nullptr;
	treeNodeCount = 0;
}

CollisionSearchTree::~CollisionSearchTree()
{
	Heap::Release(treeBlock, true);
}

void CollisionSearchTree::Free(void)
{
	Heap::Release(treeBlock, true);
	treeBlock = nullptr;
	treeNode = nullptr;
	treeElement = nullptr;
	treeNodeCount = 0;
}

bool CollisionSearchTree::Build(const CollisionLevel& level, int32 kind, const CollisionTreeNode *root)
{
	Free();

	uint32 count = CountElements(root);
	MemoryBlock scratch((machine_size) count * (sizeof(SearchElement) + 2) + 2);
	SearchElement *element = static_cast<SearchElement *>(scratch.GetData());
	if (!element)
	{
		return (false);
	}

	uint16 *listed = reinterpret_cast<uint16 *>(element + count);
	uint32 listedCount = 0;
	CollectElements(root, listed, &listedCount);
	for (uint32 a = 0; a < count; a++)
	{
		element[a].index = listed[a];
		SetElementBox(level, kind, &element[a]);
	}

	// A binary tree with at least one element a leaf has fewer than twice as many nodes as elements.
	uint32 nodeCapacity = (count != 0) ? count * 2 - 1 : 1;
	machine_size nodeBytes = (machine_size) nodeCapacity * sizeof(CollisionSearchNode);
	treeBlock = MemoryMgr::mainHeap.Allocate(nodeBytes + (machine_size) count * 2 + 2, kMemBlockArray);
	if (!treeBlock)
	{
		return (false);
	}

	treeNode = static_cast<CollisionSearchNode *>(treeBlock);
	treeElement = reinterpret_cast<uint16 *>(static_cast<uint8 *>(treeBlock) + nodeBytes);
	if (count == 0)
	{
		// Nothing listed: one empty leaf in the packed root's box.
		memcpy(treeNode->bounds, root->bounds, sizeof(root->bounds));
		treeNode->first = 0;
		treeNode->count = 0;
		treeNodeCount = 1;
		return (true);
	}

	BuildSearchNode(element, 0, (int32) count, 1, treeNode, &treeNodeCount);
	for (uint32 a = 0; a < count; a++)
	{
		treeElement[a] = element[a].index;
	}

	return (true);
}

void CollisionSearchTree::Scale(float factor)
{
	if (!treeNode)
	{
		return;
	}

	for (uint32 n = 0; n < treeNodeCount; n++)
	{
		float *bounds = treeNode[n].bounds;
		for (int32 a = 0; a < 3; a++)
		{
			float b0 = bounds[a * 2] * factor;
			float b1 = bounds[a * 2 + 1] * factor;
			bounds[a * 2] = std::min(b0, b1);
			bounds[a * 2 + 1] = std::max(b0, b1);
		}
	}
}

void CollisionSearchTree::Offset(const Vector3D& v)
{
	if (!treeNode)
	{
		return;
	}

	for (uint32 n = 0; n < treeNodeCount; n++)
	{
		float *bounds = treeNode[n].bounds;
		for (int32 a = 0; a < 3; a++)
		{
			bounds[a * 2] += v[a];
			bounds[a * 2 + 1] += v[a];
		}
	}
}

CollisionTreeStorage::CollisionTreeStorage()
{
	treeStorage = nullptr;
	for (uint32& size : treeSize)
	{
		size = 0;
	}

	uncheckedFlag = false;
	foreignFlag = false;
}

CollisionTreeStorage::~CollisionTreeStorage()
{
	Heap::Release(treeStorage, true);
}

void CollisionTreeStorage::Free(void)
{
	Heap::Release(treeStorage, true);
	treeStorage = nullptr;
	for (CollisionSearchTree& tree : searchTree)
	{
		tree.Free();
	}

	for (uint32& size : treeSize)
	{
		size = 0;
	}

	uncheckedFlag = false;
}

const CollisionTreeNode *CollisionTreeStorage::GetTree(int32 index) const
{
	if ((!treeStorage) || (treeSize[index] == 0) || (uncheckedFlag))
	{
		return (nullptr);
	}

	uint32 offset = 0;
	for (int32 k = 0; k < index; k++)
	{
		offset += treeSize[k];
	}

	return (reinterpret_cast<const CollisionTreeNode *>(treeStorage + offset));
}

const CollisionSearchTree *CollisionTreeStorage::GetSearchTree(int32 index) const
{
	return (((GetTree(index)) && (searchTree[index].GetRoot())) ? &searchTree[index] : nullptr);
}

void CollisionTreeStorage::BuildSearchTrees(const CollisionLevel& level)
{
	for (int32 k = 0; k < kTreeCount; k++)
	{
		const CollisionTreeNode *root = GetTree(k);
		if (root)
		{
			// Without memory for it a tree is searched through its packed form.
			searchTree[k].Build(level, k, root);
		}
	}
}

bool CollisionTreeStorage::Build(const GeometryLevel *level)
{
	Free();

	CollisionLevel data;
	if ((!data.Read(level)) || (data.vertexCount == 0) || (!ConsistentLevel(data)))
	{
		return (true);
	}

	if ((data.vertexCount > kMaxElementCount) || (data.triangleCount > kMaxElementCount) || (data.edgeCount > kMaxElementCount))
	{
		return (true);
	}

	AlignedBox box;
	box.Calculate(data.vertexCount, data.position);
	BuildOctrees octrees((box.min + box.max) * 0.5F, (box.max - box.min) * 0.5F);

	MemoryBlock markBlock((machine_size) data.vertexCount);
	uint8 *mark = static_cast<uint8 *>(markBlock.GetData());
	if (!mark)
	{
		return (false);
	}

	memset(mark, 0, (machine_size) data.vertexCount);
	if (!FillOctrees(data, &octrees, mark))
	{
		return (false);
	}

	LayoutNode *layout[kTreeCount];
	bool failed = false;
	uint64 total = 0;
	for (int32 k = 0; k < kTreeCount; k++)
	{
		layout[k] = LayOut(&octrees.tree[k], true, &failed);
		if (layout[k])
		{
			total += layout[k]->subtreeSize;
		}
	}

	if ((!failed) && (total <= 0xFFFFFFF0))
	{
		treeStorage = static_cast<uint8 *>(MemoryMgr::mainHeap.Allocate((machine_size) total, kMemBlockArray));
	}

	uint32 position = 0;
	for (int32 k = 0; k < kTreeCount; k++)
	{
		if ((treeStorage) && (layout[k]))
		{
			treeSize[k] = WriteLayout(layout[k], treeStorage, position) - position;
			position += treeSize[k];
		}

		delete layout[k];
	}

	BuildSearchTrees(data);
	return (treeStorage != nullptr);
}

uint32 CollisionTreeStorage::GetPackSize(void) const
{
	return (12 + treeSize[0] + treeSize[1] + treeSize[2]);
}

void CollisionTreeStorage::Pack(Packer& data) const
{
	data << treeSize[0] << treeSize[1] << treeSize[2];
	data.WriteData(treeStorage, treeSize[0] + treeSize[1] + treeSize[2]);
}

void CollisionTreeStorage::Unpack(Unpacker& data)
{
	Free();

	uint32 size[kTreeCount];
	data >> size[0] >> size[1] >> size[2];
	if (data.GetResult() != kEngineOkay)
	{
		return;
	}

	// Every field of a tree is 4-byte aligned within it, so each tree's size is a multiple of 4.
	uint64 total = (uint64) size[0] + size[1] + size[2];
	if (((size[0] | size[1] | size[2]) & 3) || (total != data.GetRemainingSize()))
	{
		data.Invalidate();
		return;
	}

	if (total == 0)
	{
		return;
	}

	uint8 *storage = static_cast<uint8 *>(MemoryMgr::mainHeap.Allocate((machine_size) total, kMemBlockArray));
	if (!storage)
	{
		data.Invalidate();
		return;
	}

	data.ReadData(storage, (uint32) total);
	if (data.GetResult() != kEngineOkay)
	{
		Heap::Release(storage, true);
		return;
	}

	treeStorage = storage;
	for (int32 k = 0; k < kTreeCount; k++)
	{
		treeSize[k] = size[k];
	}

	uncheckedFlag = true;
	foreignFlag = data.Foreign();
}

bool CollisionTreeStorage::Check(const GeometryLevel *level)
{
	if (!uncheckedFlag)
	{
		return (true);
	}

	uncheckedFlag = false;
	CollisionLevel data;
	uint32 limit[kTreeCount] = {0, 0, 0};
	if ((level) && (data.Read(level)))
	{
		limit[kTriangleTree] = (uint32) data.triangleCount;
		limit[kEdgeTree] = (uint32) data.edgeCount;
		limit[kVertexTree] = (uint32) data.vertexCount;
	}

	uint32 offset = 0;
	for (int32 k = 0; k < kTreeCount; k++)
	{
		uint32 end;
		if ((treeSize[k] != 0) && (!CheckNode(treeStorage + offset, treeSize[k], 0, 1, foreignFlag, limit[k], &end)))
		{
			Free();
			return (false);
		}

		offset += treeSize[k];
	}

	// A level whose indices run past its arrays keeps the queries on the packed trees, as read.
	if ((level) && (data.Read(level)) && (ConsistentLevel(data)))
	{
		BuildSearchTrees(data);
	}

	return (true);
}

void CollisionTreeStorage::Scale(float factor)
{
	if (uncheckedFlag)
	{
		return;
	}

	for (CollisionSearchTree& tree : searchTree)
	{
		tree.Scale(factor);
	}

	uint32 offset = 0;
	for (int32 k = 0; k < kTreeCount; k++)
	{
		if ((treeStorage) && (treeSize[k] != 0))
		{
			VisitNodes(treeStorage + offset, 0, [factor](CollisionTreeNode *node)
			{
				// A negative factor mirrors the boxes: their minimum and maximum trade places.
				for (int32 a = 0; a < 3; a++)
				{
					float b0 = node->bounds[a * 2] * factor;
					float b1 = node->bounds[a * 2 + 1] * factor;
					node->bounds[a * 2] = (b0 < b1) ? b0 : b1;
					node->bounds[a * 2 + 1] = (b0 < b1) ? b1 : b0;
				}
			});
		}

		offset += treeSize[k];
	}
}

void CollisionTreeStorage::Offset(const Vector3D& v)
{
	if (uncheckedFlag)
	{
		return;
	}

	for (CollisionSearchTree& tree : searchTree)
	{
		tree.Offset(v);
	}

	uint32 offset = 0;
	for (int32 k = 0; k < kTreeCount; k++)
	{
		if ((treeStorage) && (treeSize[k] != 0))
		{
			VisitNodes(treeStorage + offset, 0, [&v](CollisionTreeNode *node)
			{
				for (int32 a = 0; a < 3; a++)
				{
					node->bounds[a * 2] += v[a];
					node->bounds[a * 2 + 1] += v[a];
				}
			});
		}

		offset += treeSize[k];
	}
}
