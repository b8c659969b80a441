// Reading a world: UnpackTree of a synthetic world of 10^4 and 10^5 nodes against building the same tree in code
// and against a plain copy of its bytes.
#include "BenchRatio.h"
#include "world/NodeTree.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace Kz;

namespace
{
	// Shared data with one value, standing for the objects of geometry, lights and sound sources.
	class BenchObject : public Object
	{
		public:

			int32	value;

			explicit BenchObject(int32 v = 0) : Object('BOBJ')
			{
				value = v;
			}

			void Pack(Packer& data, uint32) const override
			{
				data << ChunkHeader{'VALU', 4} << value << TerminatorChunk;
			}

			void Unpack(Unpacker& data, uint32 unpackFlags) override
			{
				UnpackChunkList(this, &BenchObject::UnpackChunk, data, unpackFlags);
			}

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32)
			{
				if (chunk->chunkType != 'VALU')
				{
					return (false);
				}

				data >> value;
				return (true);
			}

			static Object *Build(Unpacker& data, uint32)
			{
				return ((data.PeekType() == 'BOBJ') ? new BenchObject : nullptr);
			}
	};

	void InstallKinds(void)
	{
		static Constructor<Object> objectConstructor(&BenchObject::Build);
		if (!objectConstructor.GetOwningList())
		{
			Property::RegisterStandardProperties();
			Constructable<Object>::constructorList.Append(&objectConstructor);
		}
	}

	// A world of count nodes in groups of 16 below the root: every node placed by its own transform, each group
	// sharing one object, every 4th node named and every 16th connected to the one before it.
	Node *BuildWorld(int32 count)
	{
		Node *root = new Node;
		Node *group = nullptr;
		Node *previous = nullptr;
		BenchObject *object = nullptr;
		for (int32 i = 1; i < count; i++)
		{
			if ((i - 1) % 16 == 0)
			{
				group = new Node;
				root->AppendSubnode(group);
				object = new BenchObject(i);
				group->SetObject(object);
				object->Release();
				continue;
			}

			Node *node = new Node;
			Transform4D transform;
			transform.SetIdentity();
			transform.SetTranslation(Point3D((float) i, (float) (i % 7), 0.0F));
			node->SetNodeTransform(transform);
			node->SetObject(object);
			if (i % 4 == 0)
			{
				node->SetNodeName("lamp post");
			}

			if ((i % 16 == 0) && (previous))
			{
				node->AddConnector(new Connector('PREV', 0, previous));
			}

			group->AppendSubnode(node);
			previous = node;
		}

		return (root);
	}

	// The memory form of the world.
	std::vector<uint8> MakeWorld(int32 count)
	{
		Node *root = BuildWorld(count);
		std::vector<uint8> data(root->GetTreeSize(0));
		root->PackTree(data.data(), (uint32) data.size(), 0);
		delete root;
		return (data);
	}

	void UnpackTree(benchmark::State& state)
	{
		InstallKinds();
		std::vector<uint8> data = MakeWorld((int32) state.range(0));
		for (auto _ : state)
		{
			// A const pointer, so the barrier only reads it: the read-write form can hand back a clobbered value.
			Node *const root = Node::UnpackTree(data.data(), (uint32) data.size(), 0);
			benchmark::DoNotOptimize(root);

			state.PauseTiming();
			if (!root)
			{
				state.SkipWithError("the world did not read back");
			}

			delete root;
			state.ResumeTiming();
		}

		state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) data.size());
	}

	void CopyBytes(benchmark::State& state)
	{
		InstallKinds();
		std::vector<uint8> data = MakeWorld((int32) state.range(0));
		std::vector<uint8> copy(data.size());
		for (auto _ : state)
		{
			memcpy(copy.data(), data.data(), data.size());
			benchmark::ClobberMemory();
		}

		state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) data.size());
	}

	// Reading the world against building it in code, in turns: the ratio is what reading costs over the nodes,
	// objects and properties themselves.
	void UnpackTreeVsBuild(benchmark::State& state)
	{
		InstallKinds();
		int32 count = (int32) state.range(0);
		std::vector<uint8> data = MakeWorld(count);
		RatioTimer timer;
		for (auto _ : state)
		{
			Node *root = nullptr;
			timer.TimeProduct([&]() { root = Node::UnpackTree(data.data(), (uint32) data.size(), 0); });
			if (!root)
			{
				state.SkipWithError("the world did not read back");
				break;
			}

			delete root;
			timer.TimeBaseline([&]() { root = BuildWorld(count); });
			benchmark::DoNotOptimize(root);
			delete root;
		}

		timer.Report(state);
	}
}

BENCHMARK(UnpackTreeVsBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(UnpackTree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyBytes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
