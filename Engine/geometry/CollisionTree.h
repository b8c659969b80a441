#pragma once

#include "core/Packing.h"
#include "core/Vector.h"

namespace Kz
{
	class GeometryLevel;

	// A node of a packed collision tree: its box (x min, x max, y min, y max, z min, z max), the distance to each
	// octant's child in units of offsetUnit bytes (0: none), then elementCount 16-bit indices of the triangles,
	// edges or vertices listed here, padded with one 0 to an even count. Trees are stored as they lie in memory.
	struct CollisionTreeNode
	{
		float		bounds[6];
		uint16		childOffset[8];
		uint16		elementCount;
		uint16		offsetUnit;

		const uint16 *GetElementArray(void) const
		{
			return (reinterpret_cast<const uint16 *>(this + 1));
		}

		const CollisionTreeNode *GetChild(int32 octant) const
		{
			uint32 offset = childOffset[octant];
			return ((offset != 0) ? reinterpret_cast<const CollisionTreeNode *>(reinterpret_cast<const uint8 *>(this) + offset * offsetUnit) : nullptr);
		}

		// The node's own size: the header and the padded index list.
		static uint32 GetNodeSize(uint32 count)
		{
			return (sizeof(CollisionTreeNode) + ((count + 1) & ~1U) * 2);
		}
	};

	static_assert(sizeof(CollisionTreeNode) == 44);

	// What the collision trees and queries read of a level, and the planes of its faces. Triangles and edges
	// index at most 65535 elements in 16 bits.
	struct CollisionLevel
	{
		const Point3D		*position;
		int32				vertexCount;

		const uint16		*triangle;
		uint32				triangleStride;
		int32				triangleCount;

		const Vector4D		*plane;
		int32				planeCount;

		// With it, an edge names the planes of its faces; without it, the triangles.
		const uint16		*planeIndex;

		const uint16		*edge;
		int32				edgeCount;

		// False for a level that cannot take part in collision: no positions, or skin data.
		bool Read(const GeometryLevel *level);

		// The plane of the triangle: its stored plane, else computed from its corners.
		Vector4D GetTrianglePlane(int32 index) const;

		// The plane of one of an edge's faces.
		Vector4D GetFacePlane(uint32 face) const;

		void GetTriangle(int32 index, Point3D *corner) const
		{
			const uint16 *t = triangle + index * triangleStride;
			corner[0] = position[t[0]];
			corner[1] = position[t[1]];
			corner[2] = position[t[2]];
		}
	};

	// A node of a search tree: its box (laid out as a packed node's), then for a leaf the first of its elements
	// and their count, for an inner node the index of its second child (the first follows it) and a count of 0.
	struct CollisionSearchNode
	{
		float		bounds[6];
		uint32		first;
		uint32		count;

		// An inner node's second child never has index 0: a node without elements there is the one leaf of a
		// tree over nothing.
		bool IsLeaf(void) const
		{
			return ((count != 0) || (first == 0));
		}
	};

	static_assert(sizeof(CollisionSearchNode) == 32);

	// A bounding volume hierarchy over the elements that one packed tree lists, made in memory when the trees
	// are built or loaded and never stored. The packed octree keeps every element that crosses a split plane in
	// the node where it crosses, so a query would test the many that cross near the root every time; here each
	// box fits its elements and each split halves the cost of what lies below.
	class CollisionSearchTree
	{
		public:

			// Leaves hold at most this many elements.
			static constexpr int32 kMaxLeafCount = 4;

			// Deeper than this, splits are made at the median, so that a query's stack has a fixed bound: below
			// it, halving a count of at most 2^32 takes 33 more levels.
			static constexpr int32 kMaxBalancedDepth = 48;
			static constexpr int32 kMaxDepth = kMaxBalancedDepth + 33;

		private:

			void					*treeBlock;
			CollisionSearchNode		*treeNode;
			uint16					*treeElement;
			uint32					treeNodeCount;

		public:

			CollisionSearchTree();
			~CollisionSearchTree();

			CollisionSearchTree(const CollisionSearchTree&) = delete;
			CollisionSearchTree& operator =(const CollisionSearchTree&) = delete;

			// The root, null when the tree is not built.
			const CollisionSearchNode *GetRoot(void) const
			{
				return (treeNode);
			}

			const CollisionSearchNode *GetNode(uint32 index) const
			{
				return (treeNode + index);
			}

			const uint16 *GetElementArray(void) const
			{
				return (treeElement);
			}

			void Free(void);

			// Builds over the elements listed in the packed tree, of the kind of that tree (kTriangleTree and so
			// on of CollisionTreeStorage), whose indices are known to be valid for the level. False, leaving the
			// tree empty, when memory runs out.
			bool Build(const CollisionLevel& level, int32 kind, const CollisionTreeNode *root);

			void Scale(float factor);
			void Offset(const Vector3D& v);
	};

	// The three packed collision trees of a geometry object (triangles, then the edges and the vertices that
	// can be met first) in one block, each empty or a tree with at least a root.
	class CollisionTreeStorage
	{
		public:

			enum
			{
				kTriangleTree,
				kEdgeTree,
				kVertexTree,
				kTreeCount
			};

			// Indices are 16 bits wide.
			static constexpr int32 kMaxElementCount = 65535;

			// An octree never grows deeper than this many levels, the root included.
			static constexpr int32 kMaxTreeDepth = 12;

			// A child offset is 16 bits in units of 4 bytes.
			static constexpr uint32 kMaxChildOffset = 65535;

		private:

			uint8		*treeStorage;
			uint32		treeSize[kTreeCount];

			// What the queries walk, made from the packed trees and the level.
			CollisionSearchTree		searchTree[kTreeCount];

			void BuildSearchTrees(const CollisionLevel& level);

			// Set by Unpack until Check has converted and checked what was read.
			bool		uncheckedFlag;
			bool		foreignFlag;

		public:

			CollisionTreeStorage();
			~CollisionTreeStorage();

			CollisionTreeStorage(const CollisionTreeStorage&) = delete;
			CollisionTreeStorage& operator =(const CollisionTreeStorage&) = delete;

			bool Empty(void) const
			{
				return (!treeStorage);
			}

			uint32 GetTreeSize(int32 index) const
			{
				return (treeSize[index]);
			}

			// The root of a tree, or null when it is empty.
			const CollisionTreeNode *GetTree(int32 index) const;

			// The search tree made from a packed tree, or null when there is none (the packed tree is empty, or
			// memory ran out making it): the queries then walk the packed tree.
			const CollisionSearchTree *GetSearchTree(int32 index) const;

			void Free(void);

			// Builds the trees of the level; with nothing to build from (no positions, skin data, too many
			// triangles or edges for 16-bit indices) the storage stays empty. False when memory runs out.
			bool Build(const GeometryLevel *level);

			// The three sizes, then the trees.
			uint32 GetPackSize(void) const;
			void Pack(Packer& data) const;

			// Takes the trees of a chunk as they are; Check must pass before they are used. The sizes must be
			// multiples of 4 and fill the chunk.
			void Unpack(Unpacker& data);

			// Converts trees just read from the other byte order and checks them against the level: every node
			// and index list inside its tree, offset units of 4, children after their parents and earlier
			// siblings, at most kMaxTreeDepth levels, finite bounds and indices below the level's counts. False,
			// leaving the storage empty, when a tree breaks a rule.
			bool Check(const GeometryLevel *level);

			// Multiplies (moves) the bounds of every node of the three trees.
			void Scale(float factor);
			void Offset(const Vector3D& v);
	};
}
