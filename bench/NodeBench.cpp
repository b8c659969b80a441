#include "BenchRatio.h"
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

	// The same tree in flat arrays, in the scene's breadth-first order: every super node comes before its
	// subnodes, so one pass forwards computes the transforms and one pass backwards gathers the spheres.
	struct FlatScene
	{
		std::vector<int32>				superIndex;
		std::vector<Transform4D>		nodeTransform;
		std::vector<Transform4D>		worldTransform;
		std::vector<Transform4D>		inverseTransform;
		std::vector<Transform4D>		previousTransform;
		std::vector<BoundingSphere>		sphere;

		explicit FlatScene(const Scene& scene)
		{
			int32 count = (int32) scene.nodes.size();
			superIndex.resize(count);
			nodeTransform.resize(count);
			worldTransform.resize(count);
			inverseTransform.resize(count);
			previousTransform.resize(count);
			sphere.resize(count);
			for (int32 k = 0; k < count; k++)
			{
				superIndex[k] = (k == 0) ? -1 : (k - 1) / 8;
				nodeTransform[k] = scene.nodes[k]->GetNodeTransform();
			}
		}

		void Recompute(void)
		{
			int32 count = (int32) superIndex.size();
			for (int32 k = 0; k < count; k++)
			{
				previousTransform[k] = worldTransform[k];
				int32 super = superIndex[k];
				worldTransform[k] = (super >= 0) ? worldTransform[super] * nodeTransform[k] : nodeTransform[k];
				inverseTransform[k] = Inverse(worldTransform[k]);
				sphere[k].Set(worldTransform[k] * Point3D(0.0F, 0.0F, 0.0F), 1.0F);
			}

			for (int32 k = count - 1; k > 0; k--)
			{
				sphere[superIndex[k]].Union(&sphere[k]);
			}
		}
	};

	// The whole-tree recompute against the flat arrays, in turns: the ratio is the cost of the nodes' memory
	// layout and of the walk.
	void WholeTreeVsFlat(benchmark::State& state)
	{
		Scene scene((int32) state.range(0));
		FlatScene flat(scene);
		RatioTimer timer;
		for (auto _ : state)
		{
			timer.TimeProduct([&]()
			{
				scene.root->Invalidate();
				scene.root->Update();
				benchmark::DoNotOptimize(scene.root->GetBoundingSphere());
			});

			timer.TimeBaseline([&]()
			{
				flat.Recompute();
				benchmark::DoNotOptimize(flat.sphere[0]);
			});
		}

		timer.Report(state);
	}
}

BENCHMARK(MovingNodes)->ArgsProduct({{1000, 10000, 100000}, {10, 100}});
BENCHMARK(WholeTree)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(WholeTreeVsFlat)->Arg(1000)->Arg(10000)->Arg(100000);
