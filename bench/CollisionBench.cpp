#include "controllers/Collider.h"
#include "geometry/Geometry.h"
#include "geometry/PrimitiveGeometry.h"
#include "world/World.h"
#include "world/Zone.h"

#include <benchmark/benchmark.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace Kz;

namespace
{
	// A geometry node for a mesh object made here.
	class TileGeometry final : public Geometry
	{
		private:

			BoundingSphere		sphere;

		public:

			TileGeometry(GeometryObject *object, const BoundingSphere& bounds) : Geometry(kGeometryMesh), sphere(bounds)
			{
				SetObject(object);
				object->Release();
			}

			bool CalculateBoundingSphere(BoundingSphere *bounds) const override
			{
				*bounds = sphere;
				return (true);
			}
	};

	constexpr int32 kTileCells = 112;
	constexpr float kCellSize = 0.5F;
	constexpr int32 kTileCount = 4;

	// City blocks 20 m apart with buildings of different heights on them and streets between.
	float CityHeight(float x, float y)
	{
		float bx = std::fmod(x, 20.0F);
		float by = std::fmod(y, 20.0F);
		if ((bx < 4.0F) || (by < 4.0F))
		{
			return (0.0F);
		}

		int32 block = (int32) (x / 20.0F) * 31 + (int32) (y / 20.0F) * 17;
		return (6.0F + (float) (block % 7) * 4.0F);
	}

	// One tile of the city: a height field of kTileCells squared cells, 2 triangles each, with its trees.
	GeometryObject *MakeTile(float x0, float y0, BoundingSphere *bounds)
	{
		GeometryObject *object = new GeometryObject(kGeometryMesh, 1);
		GeometryLevel *level = object->GetGeometryLevel(0);
		int32 side = kTileCells + 1;
		int32 vertexCount = side * side;
		int32 triangleCount = kTileCells * kTileCells * 2;
		const ArrayDescriptor descriptor[2] = {{kArrayPosition, (uint32) vertexCount, 12, 3}, {kArrayTriangle, (uint32) triangleCount, 6, 3}};
		level->AllocateStorage(vertexCount, 2, descriptor);
		Point3D *position = level->GetArray<Point3D>(kArrayPosition);
		for (int32 j = 0; j < side; j++)
		{
			for (int32 i = 0; i < side; i++)
			{
				float x = x0 + (float) i * kCellSize;
				float y = y0 + (float) j * kCellSize;
				position[j * side + i].Set(x, y, CityHeight(x, y));
			}
		}

		uint16 *triangle = level->GetArray<uint16>(kArrayTriangle);
		for (int32 j = 0; j < kTileCells; j++)
		{
			for (int32 i = 0; i < kTileCells; i++)
			{
				uint16 a = (uint16) (j * side + i);
				uint16 b = (uint16) (a + 1);
				uint16 c = (uint16) (a + side);
				uint16 d = (uint16) (c + 1);
				const uint16 t[6] = {a, b, d, a, d, c};
				memcpy(triangle, t, sizeof(t));
				triangle += 6;
			}
		}

		level->BuildPlaneArray(level);
		level->BuildEdgeArray(level);
		object->BuildCollisionData();

		float size = (float) kTileCells * kCellSize;
		bounds->center.Set(x0 + size * 0.5F, y0 + size * 0.5F, 15.0F);
		bounds->radius = size;
		return (object);
	}

	// About 10^5 triangles in four tiles: a level indexes its triangles in 16 bits.
	Zone *BuildCity(void)
	{
		InfiniteZone *root = new InfiniteZone;
		ZoneObject *zoneObject = new InfiniteZoneObject;
		root->SetObject(zoneObject);
		zoneObject->Release();
		float size = (float) kTileCells * kCellSize;
		for (int32 k = 0; k < kTileCount; k++)
		{
			BoundingSphere bounds;
			GeometryObject *object = MakeTile((float) (k & 1) * size, (float) (k >> 1) * size, &bounds);
			root->AppendSubnode(new TileGeometry(object, bounds));
		}

		return (root);
	}

	struct Query
	{
		Point3D		start;
		Point3D		end;
		float		radius;
	};

	// Sweeps down onto the city and across it, a quarter of them rays, the others spheres or capsules.
	std::vector<Query> MakeQueries(void)
	{
		std::mt19937 random(3);
		float size = (float) kTileCells * kCellSize * 2.0F;
		std::uniform_real_distribution<float> across(0.0F, size);
		std::uniform_real_distribution<float> length(1.0F, 10.0F);
		std::vector<Query> query;
		for (int32 k = 0; k < 4096; k++)
		{
			Point3D start(across(random), across(random), (k & 1) ? 40.0F : 2.0F);
			Vector3D direction = (k & 1) ? Vector3D(0.0F, 0.0F, -60.0F) : Vector3D(length(random), length(random), 0.0F);
			query.push_back({start, start + direction, (k & 3) ? 0.4F : 0.0F});
		}

		return (query);
	}

	void SweepAgainstCity(benchmark::State& state)
	{
		World world(BuildCity());
		world.Preprocess();
		std::vector<Query> query = MakeQueries();
		bool capsule = (state.range(0) != 0);
		size_t k = 0;
		int64_t hits = 0;
		for (auto _ : state)
		{
			const Query& q = query[k++ & 4095];
			CollisionData data;
			bool hit = (capsule) ? world.DetectCapsuleCollision(q.start, Vector3D(0.0F, 0.0F, 1.0F), q.radius + 0.1F, q.end - q.start, kCollisionCharacter, &data) : world.DetectCollision(q.start, q.end, q.radius, kCollisionCharacter, &data);
			hits += hit;
			benchmark::DoNotOptimize(data);
		}

		state.SetItemsProcessed((int64_t) state.iterations());
		state.counters["hit fraction"] = (double) hits / (double) state.iterations();
	}

	BENCHMARK(SweepAgainstCity)->Arg(0)->Arg(1)->ArgNames({"capsule"});

	// Rays (radius 0) down onto the city, along its streets into the buildings and slanting across it.
	std::vector<Query> MakeRays(void)
	{
		std::mt19937 random(7);
		float size = (float) kTileCells * kCellSize * 2.0F;
		std::uniform_real_distribution<float> across(0.0F, size);
		std::uniform_real_distribution<float> spread(-30.0F, 30.0F);
		std::vector<Query> ray;
		for (int32 k = 0; k < 4096; k++)
		{
			Point3D start(across(random), across(random), 40.0F);
			Point3D end(start.x, start.y, -20.0F);
			if (k % 3 == 1)
			{
				start.z = 2.0F;
				end.Set(start.x + spread(random), start.y + spread(random), 2.0F);
			}
			else if (k % 3 == 2)
			{
				end.Set(start.x + spread(random), start.y + spread(random), -5.0F);
			}

			ray.push_back({start, end, 0.0F});
		}

		return (ray);
	}

	// The same triangles in the physics library's quantized triangle-mesh tree, one static object per tile.
	class BulletCity
	{
		private:

			std::vector<std::vector<float>>						vertexData;
			std::vector<std::vector<int>>						indexData;
			std::vector<std::unique_ptr<btTriangleIndexVertexArray>>	meshes;
			std::vector<std::unique_ptr<btBvhTriangleMeshShape>>	shapes;
			std::vector<std::unique_ptr<btCollisionObject>>		objects;
			btDefaultCollisionConfiguration						configuration;
			btCollisionDispatcher								dispatcher;
			btDbvtBroadphase									broadphase;
			btCollisionWorld									world;

		public:

			explicit BulletCity(const Zone *root) : dispatcher(&configuration), world(&dispatcher, &broadphase, &configuration)
			{
				for (const Node *node = root->GetFirstSubnode(); node; node = node->Next())
				{
					const GeometryLevel *level = static_cast<const Geometry *>(node)->GetGeometryObject()->GetGeometryLevel(0);
					const Point3D *position = level->GetArray<Point3D>(kArrayPosition);
					const uint16 *triangle = level->GetArray<uint16>(kArrayTriangle);
					int32 vertexCount = level->GetVertexCount();
					int32 triangleCount = (int32) level->GetArrayDescriptor(kArrayTriangle)->elementCount;

					std::vector<float>& vertex = vertexData.emplace_back();
					for (int32 v = 0; v < vertexCount; v++)
					{
						vertex.insert(vertex.end(), {position[v].x, position[v].y, position[v].z});
					}

					std::vector<int>& index = indexData.emplace_back(triangle, triangle + triangleCount * 3);
					meshes.push_back(std::make_unique<btTriangleIndexVertexArray>(triangleCount, index.data(), 12, vertexCount, vertex.data(), 12));
					shapes.push_back(std::make_unique<btBvhTriangleMeshShape>(meshes.back().get(), true));
					btCollisionObject *object = objects.emplace_back(std::make_unique<btCollisionObject>()).get();
					object->setCollisionShape(shapes.back().get());
					world.addCollisionObject(object);
				}

				world.updateAabbs();
			}

			bool CastRay(const Point3D& start, const Point3D& end, float *parameter)
			{
				btVector3 from(start.x, start.y, start.z);
				btVector3 to(end.x, end.y, end.z);
				btCollisionWorld::ClosestRayResultCallback callback(from, to);

				// The world's faces are met from their front only.
				callback.m_flags = btTriangleRaycastCallback::kF_FilterBackfaces;
				world.rayTest(from, to, callback);
				*parameter = callback.m_closestHitFraction;
				return (callback.hasHit());
			}
	};

	// The city's rays through the world's query (argument 0) or through the physics library (argument 1).
	void RayAgainstCity(benchmark::State& state)
	{
		World world(BuildCity());
		world.Preprocess();
		BulletCity bullet(world.GetRootNode());
		std::vector<Query> ray = MakeRays();
		bool baseline = (state.range(0) != 0);
		size_t k = 0;
		int64_t hits = 0;
		for (auto _ : state)
		{
			const Query& q = ray[k++ & 4095];
			CollisionData data;
			float parameter = 1.0F;
			bool hit = (baseline) ? bullet.CastRay(q.start, q.end, &parameter) : world.DetectCollision(q.start, q.end, 0.0F, kCollisionCharacter, &data);
			hits += hit;
			benchmark::DoNotOptimize(data);
			benchmark::DoNotOptimize(parameter);
		}

		state.SetItemsProcessed((int64_t) state.iterations());
		state.counters["hit fraction"] = (double) hits / (double) state.iterations();
	}

	BENCHMARK(RayAgainstCity)->Arg(0)->Arg(1)->ArgNames({"bullet"});

	double Median(std::vector<double> v)
	{
		std::sort(v.begin(), v.end());
		return ((v.empty()) ? 0.0 : v[v.size() / 2]);
	}

	template <class F> double Seconds(F f)
	{
		auto start = std::chrono::steady_clock::now();
		f();
		return (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
	}

	// The world's rays against the physics library's, batch by batch in turn so that both see the same load on
	// the machine: "ratio" is the median time of the world's batch over the median of the library's. A ray
	// that the two answer differently (beyond rounding) makes the benchmark fail.
	void RayRatioToBullet(benchmark::State& state)
	{
		World world(BuildCity());
		world.Preprocess();
		BulletCity bullet(world.GetRootNode());
		std::vector<Query> ray = MakeRays();
		for (const Query& q : ray)
		{
			CollisionData data;
			float parameter = 1.0F;
			bool hit = world.DetectCollision(q.start, q.end, 0.0F, kCollisionCharacter, &data);
			if ((hit != bullet.CastRay(q.start, q.end, &parameter)) || ((hit) && (std::fabs(parameter - data.parameter) > 1.0e-3F)))
			{
				state.SkipWithError("the world's ray and the library's disagree");
				return;
			}
		}

		constexpr size_t kBatch = 256;
		std::vector<double> engineTime;
		std::vector<double> bulletTime;
		size_t k = 0;
		for (auto _ : state)
		{
			size_t first = (k++ * kBatch) & 4095;
			engineTime.push_back(Seconds([&]()
			{
				for (size_t a = first; a < first + kBatch; a++)
				{
					CollisionData data;
					benchmark::DoNotOptimize(world.DetectCollision(ray[a].start, ray[a].end, 0.0F, kCollisionCharacter, &data));
				}
			}));

			bulletTime.push_back(Seconds([&]()
			{
				for (size_t a = first; a < first + kBatch; a++)
				{
					float parameter;
					benchmark::DoNotOptimize(bullet.CastRay(ray[a].start, ray[a].end, &parameter));
				}
			}));
		}

		state.counters["ratio"] = Median(engineTime) / Median(bulletTime);
	}

	BENCHMARK(RayRatioToBullet);

	// A ball that wanders over the ground, a fixed step a frame, turning now and then.
	class Wanderer final : public SphereCollider
	{
		private:

			Vector3D	step;

		public:

			explicit Wanderer(const Vector3D& v) : SphereCollider('WAND', kCollisionProjectile, 0.5F), step(v)
			{
			}

			void Preprocess(void) override
			{
				SphereCollider::Preprocess();
				EnableCollisions();
			}

			void Move(void) override
			{
				SetColliderPosition(GetTargetNode()->GetNodePosition());
				SetColliderMotion(step);
			}

			void Travel(void) override
			{
				Node *node = GetTargetNode();
				float t = GetCollisionData()->parameter;
				node->SetNodePosition(GetColliderPosition() + GetColliderMotion() * ((t > 0.0F) ? t : 0.0F));
				if (GetCollisionState() != kCollisionStateNone)
				{
					step = -step;
				}
			}
	};

	// N balls over a floor at a constant density (the floor grows with N), each moving every frame: one world
	// Move is their geometry sweeps (unless left out), the broad phase over them and their pair tests.
	class BallScene
	{
		public:

			std::unique_ptr<World>		world;

			BallScene(int32 count, bool geometry)
			{
				float side = std::sqrt((float) count) * 4.0F;
				InfiniteZone *root = new InfiniteZone;
				ZoneObject *zoneObject = new InfiniteZoneObject;
				root->SetObject(zoneObject);
				zoneObject->Release();
				PlateGeometry *floor = new PlateGeometry(Vector2D(side + 20.0F, side + 20.0F));
				floor->SetNodePosition(Point3D(-10.0F, -10.0F, 0.0F));
				root->AppendSubnode(floor);

				world = std::make_unique<World>(root);
				world->Preprocess();
				std::mt19937 random(9);
				std::uniform_real_distribution<float> across(0.0F, side);
				std::uniform_real_distribution<float> turn(-0.05F, 0.05F);
				for (int32 k = 0; k < count; k++)
				{
					Node *node = new Node;
					node->SetNodePosition(Point3D(across(random), across(random), 0.6F));
					Wanderer *wanderer = new Wanderer(Vector3D(turn(random), turn(random), -0.01F));
					wanderer->SetCollisionExclusionMask((geometry) ? 0U : (uint32) kColliderGeometryInhibit);
					node->SetController(wanderer);
					root->AppendSubnode(node);
					node->Preprocess();
				}
			}
	};

	void ColliderPass(benchmark::State& state)
	{
		int32 count = (int32) state.range(0);
		BallScene scene(count, state.range(1) != 0);
		for (auto _ : state)
		{
			scene.world->Move();
		}

		state.SetItemsProcessed((int64_t) state.iterations() * count);
	}

	BENCHMARK(ColliderPass)->ArgsProduct({{10, 100, 1000}, {1, 0}})->ArgNames({"colliders", "geometry"});

	// How the pass grows with the number of colliders: frames of 100 and of 1000 balls in turn, and the slope of
	// log time over log count between them (1 for a pass that grows linearly, 2 for one that grows with the
	// pairs).
	void ColliderPassSlope(benchmark::State& state)
	{
		BallScene few(100, true);
		BallScene many(1000, true);
		std::vector<double> fewTime;
		std::vector<double> manyTime;
		for (auto _ : state)
		{
			// Each scene runs once untimed first: timed straight after the other, the small scene would pay for
			// the caches the large one took, and the slope would look flatter than the pass is.
			few.world->Move();
			fewTime.push_back(Seconds([&]() { few.world->Move(); }));
			many.world->Move();
			manyTime.push_back(Seconds([&]() { many.world->Move(); }));
		}

		state.counters["slope"] = std::log(Median(manyTime) / Median(fewTime)) / std::log(10.0);
	}

	BENCHMARK(ColliderPassSlope);
}
