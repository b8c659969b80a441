#include "controllers/Collider.h"
#include "geometry/Geometry.h"
#include "geometry/PrimitiveGeometry.h"
#include "world/World.h"
#include "world/Zone.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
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
	void ColliderPass(benchmark::State& state)
	{
		int32 count = (int32) state.range(0);
		bool geometry = (state.range(1) != 0);
		float side = std::sqrt((float) count) * 4.0F;
		InfiniteZone *root = new InfiniteZone;
		ZoneObject *zoneObject = new InfiniteZoneObject;
		root->SetObject(zoneObject);
		zoneObject->Release();
		PlateGeometry *floor = new PlateGeometry(Vector2D(side + 20.0F, side + 20.0F));
		floor->SetNodePosition(Point3D(-10.0F, -10.0F, 0.0F));
		root->AppendSubnode(floor);

		World world(root);
		world.Preprocess();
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

		for (auto _ : state)
		{
			world.Move();
		}

		state.SetItemsProcessed((int64_t) state.iterations() * count);
	}

	BENCHMARK(ColliderPass)->ArgsProduct({{10, 100, 1000}, {1, 0}})->ArgNames({"colliders", "geometry"});
}
