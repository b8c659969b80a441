#pragma once

#include "core/ResourceTypes.h"
#include "world/Node.h"

// The three stored forms of a node tree: the node-tree file of worlds ('wld') and models ('mdl') with the
// objects its nodes use, the memory form of the same records (copies of selections), and the delta world of
// saved games ('sav'), which holds the nodes and only the objects that changed since the base world loaded.
namespace Kz
{
	// Pack flags: one word passed through every Pack, GetPackSize and Unpack call of a tree.
	enum : uint32
	{
		// Manipulators are written with their nodes, and built again when read.
		kPackEditor			= 1 << 0,

		// Writing the memory form: only the selected nodes. Reading: every node is made not persistent, and the
		// objects keep their own indices.
		kPackSelected		= 1 << 1,

		// Writing: controller indices are reset and the controllers counted. Reading (models): the objects keep
		// their own indices.
		kPackInitialize		= 1 << 2
	};

	enum : EngineResult
	{
		// The data breaks a rule of trees: an index out of range or naming a later node, a second root, a
		// controller beyond the count, an offset table that does not match the records.
		kNodeTreeInvalid		= MakeResult('WD', 2),

		// No record of the data could be built into a root node.
		kNodeTreeEmpty			= MakeResult('WD', 3),

		// The memory form does not fit the buffer, or the tree is too large for 32-bit positions.
		kNodeTreeTooLarge		= MakeResult('WD', 4),

		// A chain of nodes deeper than kMaxNodeTreeDepth.
		kNodeTreeTooDeep		= MakeResult('WD', 5)
	};

	// The deepest tree a reader accepts: far beyond what a world or a model needs, and shallow enough that the
	// passes that descend a tree stay quick and within their stack.
	constexpr int32 kMaxNodeTreeDepth = 1024;

	constexpr uint32 kNodeTreeVersion = 21;

	// Marker, version, controller count, object count, node count, offset-table entry count.
	constexpr uint32 kNodeTreeHeaderSize = 24;

	// Marker, version, controller count, object index bound, written object count, node count, name field size.
	constexpr uint32 kDeltaTreeHeaderSize = 28;

	// A world resource: its data is a node-tree file. The delta reader opens it to read single object records.
	class WorldResource : public Resource<WorldResource>
	{
		public:

			WorldResource(const char *name, ResourceCatalog *catalog);
			~WorldResource();
	};

	// A saved game: its data is a delta world.
	class SaveResource : public Resource<SaveResource>
	{
		public:

			SaveResource(const char *name, ResourceCatalog *catalog);
			~SaveResource();
	};
}
