// libFuzzer target: node-tree files and their memory form as the world, model and reference loaders read them,
// with node, object, controller and manipulator kinds of every layer built. Run it with inputs of up to a
// megabyte (see README): deep or wide trees are only found with room for tens of thousands of records.
#include "../world/TreeKinds.h"

#include <vector>

using namespace Kz;

extern "C" int LLVMFuzzerTestOneInput(const uint8 *data, size_t size)
{
	static KzTest::TreeKindConstructors constructors;
	if (size > 0x1000000)
	{
		return (0);
	}

	// An exact-size copy: the sanitizer sees every read past the end.
	std::vector<uint8> copy(data, data + size);
	for (uint32 flags : {0U, (uint32) (kPackEditor | kPackSelected), (uint32) kPackInitialize})
	{
		delete Node::UnpackTree(copy.data(), (uint32) size, flags);
	}

	return (0);
}
