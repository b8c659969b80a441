/*
 * Measures how long skinning takes with different numbers of job workers. SkinMeshes builds a
 * chain of bones under one model and hangs the skinned grids beside it, each with a controller of
 * its own. Every timed pass updates the controllers and then has the world finish the jobs. The
 * job manager is made before the world and deleted after it.
 */
#include "core/JobMgr.h"
#include "support/SkinnedMesh.h"
#include "support/WorldTrees.h"
#include "world/Bone.h"
#include "world/Model.h"
#include "world/SkinController.h"
#include "world/World.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Kz;

// Skinning meshes of 1000 vertices, two weights each, through the job workers: one pass of all of them is
// each skin controller's Update (which submits its job) and the world's finish of its jobs.
namespace
{
	constexpr int32 kMeshCount = 16;
	constexpr int32 kBoneCount = 32;
	constexpr int32 kGridWidth = 50;
	constexpr int32 kGridHeight = 20;
	constexpr int32 kMeshVertexCount = kGridWidth * kGridHeight;

	// A grid in the xz plane over a chain of bones a unit apart in z, each vertex between two of them.
	GeometryObject *BuildGridObject(void)
	{
		std::vector<KzTest::SkinVertex> vertex;
		std::vector<uint16> triangle;
		for (int32 z = 0; z < kGridHeight; z++)
		{
			for (int32 x = 0; x < kGridWidth; x++)
			{
				// Spreads 20 rows over 32 bones: row 10 gets bones 16 and 17, the last row 30 and
				// 31. The two weights add up to 1.
				uint32 bone = (uint32) ((z * kBoneCount) / kGridHeight);
				KzTest::SkinVertex v = {Point3D((float) x * 0.1F, 0.0F, (float) z * 0.1F), Vector2D((float) x, (float) z), 2, {bone, (bone + 1) % kBoneCount}, {0.75F, 0.25F}};
				vertex.push_back(v);
				// The first row and column have no cell behind them. At x = 1, z = 1, a is 0 and b
				// is 50, giving triangles 0, 1, 51 and 0, 51, 50.
				if ((x > 0) && (z > 0))
				{
					uint16 a = (uint16) ((z - 1) * kGridWidth + x - 1);
					uint16 b = (uint16) (a + kGridWidth);
					triangle.insert(triangle.end(), {a, (uint16) (a + 1), (uint16) (b + 1), a, (uint16) (b + 1), b});
				}
			}
		}

		std::vector<uint16> boneIndex;
		std::vector<Transform4D> pose;
		for (int32 index = 0; index < kBoneCount; index++)
		{
			Transform4D transform;
			transform.SetIdentity();
			transform.SetTranslation(Point3D(0.0F, 0.0F, (float) index));
			boneIndex.push_back((uint16) index);
			pose.push_back(transform);
		}

		return (KzTest::BuildSkinnedObject(vertex, triangle, boneIndex, pose));
	}

	void SkinMeshes(benchmark::State& state)
	{
		Manager<JobMgr>::New();
		// Workers that already run are stopped first, so that the count comes from the benchmark's
		// argument.
		TheJobMgr->StopWorkers();
		TheJobMgr->StartWorkers((int32) state.range(0));

		InfiniteZone *root = KzTest::NewRootZone();
		Model *model = new Model;
		Node *super = model;
		for (int32 index = 0; index < kBoneCount; index++)
		{
			Bone *bone = new Bone(index);
			// Each bone is placed relative to its parent, so bone 5 ends up at z = 5, matching the
			// absolute pose in BuildGridObject.
			bone->SetNodePosition(Point3D(0.0F, 0.0F, (index == 0) ? 0.0F : 1.0F));
			super->AppendSubnode(bone);
			super = bone;
		}

		std::vector<SkinController *> skin;
		for (int32 mesh = 0; mesh < kMeshCount; mesh++)
		{
			MeshGeometry *node = KzTest::NewSkinnedMesh(BuildGridObject());
			skin.push_back(new SkinController);
			node->SetController(skin.back());
			model->AppendSubnode(node);
		}

		root->AppendSubnode(model);
		{
			World world(root);
			world.Preprocess();
			world.Update();

			for (auto _ : state)
			{
				for (SkinController *controller : skin)
				{
					controller->Update();
				}

				// Inside the loop, since the updates alone would time little more than submitting
				// the jobs.
				world.FinishWorldJobs();
			}
		}

		int64_t vertices = (int64_t) state.iterations() * kMeshCount * kMeshVertexCount;
		state.SetItemsProcessed(vertices);
		// A pass skins 16 * 1000 vertices, which is 16 units; the inverted rate is the seconds for
		// one unit.
		state.counters["time per 1000 vertices"] = benchmark::Counter((double) vertices / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
		state.counters["workers"] = (double) TheJobMgr->GetWorkerCount();
		Manager<JobMgr>::Delete();
	}

	// Real time is needed because the skinning runs on worker threads, whose work the main
	// thread's CPU time would miss.
	BENCHMARK(SkinMeshes)->Arg(1)->Arg(2)->Arg(8)->ArgName("workers")->UseRealTime();
}
