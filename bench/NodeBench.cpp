#include "world/Node.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace Kz;

namespace
{
	// A node with bounds of its own, as geometry and effects have.
	class BallNode : public Node
	{
		public:

			bool CalculateBoundingSphere(BoundingSphere *sphere) const override
			{
				sphere->Set(Point3D(0.0F, 0.0F, 0.0F), 1.0F);
				return (true);
			}
	};

	// N nodes, eight subnodes to a node, breadth first; the leaves are the nodes that move.
	struct Scene
	{
		std::unique_ptr<Node>		root;
		std::vector<Node *>			nodes;

		explicit Scene(int32 count)
		{
			root.reset(new BallNode);
			nodes.push_back(root.get());
			for (int32 k = 1; k < count; k++)
			{
				Node *node = new BallNode;
				node->SetNodePosition(Point3D((float) (k % 17), (float) (k % 5), 0.0F));
				nodes[(k - 1) / 8]->AppendSubnode(node);
				nodes.push_back(node);
			}

			root->Update();
		}
	};

	// K nodes spread over the tree move each frame; the update follows the flags.
	void MovingNodes(benchmark::State& state)
	{
		Scene scene((int32) state.range(0));
		int32 moving = (int32) state.range(1);
		int32 stride = (int32) scene.nodes.size() / moving;
		float offset = 0.0F;
		for (auto _ : state)
		{
			offset = (offset < 1.0F) ? offset + 0.01F : 0.0F;
			for (int32 k = 0; k < moving; k++)
			{
				Node *node = scene.nodes[scene.nodes.size() - 1 - k * stride];
				node->SetNodePosition(Point3D(offset, 0.0F, 0.0F));
				node->Invalidate();
			}

			scene.root->Update();
			benchmark::DoNotOptimize(scene.root->GetBoundingSphere());
		}

		state.SetItemsProcessed(state.iterations() * moving);
	}

	// The same frame done by recomputing every node of the tree.
	void WholeTree(benchmark::State& state)
	{
		Scene scene((int32) state.range(0));
		for (auto _ : state)
		{
			scene.root->Invalidate();
			scene.root->Update();
			benchmark::DoNotOptimize(scene.root->GetBoundingSphere());
		}

		state.SetItemsProcessed(state.iterations() * (int64_t) scene.nodes.size());
	}
}

BENCHMARK(MovingNodes)->ArgsProduct({{1000, 10000, 100000}, {10, 100}});
BENCHMARK(WholeTree)->Arg(1000)->Arg(10000)->Arg(100000);
