#include "effects/MarkingEffect.h"

#include "EffectFixture.h"
#include "geometry/GeometryObject.h"
#include "geometry/PrimitiveGeometry.h"
#include "geometry/Primitive.h"
#include "support/WorldTrees.h"

#include <cmath>

using namespace Kz;

namespace
{
	// A 4 x 4 plate on z = 0, facing +z, cut into cells of the given count.
	class MarkingEffectTest : public KzTest::EffectFixture
	{
		protected:

			InfiniteZone		*root = nullptr;
			PlateGeometry		*plate = nullptr;

			void MakePlate(int32 cells)
			{
				root = KzTest::NewRootZone();
				plate = new PlateGeometry(Vector2D(4.0F, 4.0F));
				PrimitiveGeometryObject *object = plate->GetPrimitiveObject();
				object->SetSubdivision(cells, cells);
				ASSERT_TRUE(object->Build(plate));
				root->AppendSubnode(plate);
				root->Update();
			}

			void TearDown(void) override
			{
				delete root;
				KzTest::EffectFixture::TearDown();
			}

			static MarkingData Data(float radius, int32 life, const Vector3D& normal = Vector3D(0.0F, 0.0F, 1.0F))
			{
				MarkingData data = {};
				data.center.Set(2.0F, 2.0F, 0.0F);
				data.normal = normal;
				data.tangent.Set(1.0F, 0.0F, 0.0F);
				data.radius = radius;
				data.textureName = "texture/scorch";
				data.color.Set(1.0F, 1.0F, 1.0F, 0.8F);
				data.lifeTime = life;
				return (data);
			}

			MarkingEffect *FindMarking(void) const
			{
				Node *node = plate->GetFirstSubnode();
				return (((node) && (node->GetNodeType() == kNodeEffect)) ? static_cast<MarkingEffect *>(node) : nullptr);
			}
	};

	float TriangleArea(const Point3D& a, const Point3D& b, const Point3D& c)
	{
		return (Magnitude(Math::CrossProduct(b - a, c - a)) * 0.5F);
	}
}

TEST_F(MarkingEffectTest, MarkingIsClippedToTheSquareOnTheSurface)
{
	MakePlate(4);
	MarkingData data = Data(0.75F, 1000);
	MarkingEffect::MarkGeometries(root, &data);
	MarkingEffect *marking = FindMarking();
	ASSERT_NE(marking, nullptr);
	EXPECT_FALSE(marking->Grown());

	// The pieces cover exactly the square of side twice the radius, and lie on the plate.
	float area = 0.0F;
	const Point3D *position = marking->GetPositionArray();
	const uint16 *triangle = marking->GetTriangleArray();
	for (int32 i = 0; i < marking->GetTriangleCount(); i++)
	{
		area += TriangleArea(position[triangle[i * 3]], position[triangle[i * 3 + 1]], position[triangle[i * 3 + 2]]);
	}

	EXPECT_NEAR(area, 2.25F, 1.0e-4F);
	for (int32 i = 0; i < marking->GetVertexCount(); i++)
	{
		const Point3D& p = position[i];
		EXPECT_NEAR(p.z, 0.0F, 1.0e-6F);
		EXPECT_GE(p.x, 1.25F - 1.0e-5F);
		EXPECT_LE(p.x, 2.75F + 1.0e-5F);
		EXPECT_GE(p.y, 1.25F - 1.0e-5F);
		EXPECT_LE(p.y, 2.75F + 1.0e-5F);

		// Texture coordinates span the square from 0 to 1, v along tangent x normal; faces toward the marking
		// are opaque.
		const Vector2D& t = marking->GetTexcoordArray()[i];
		EXPECT_NEAR(t.x, 0.5F + (p.x - 2.0F) / 1.5F, 1.0e-5F);
		EXPECT_NEAR(t.y, 0.5F - (p.y - 2.0F) / 1.5F, 1.0e-5F);
		EXPECT_FLOAT_EQ(marking->GetColorArray()[i].alpha, 1.0F);
	}

	// A marking facing away from the surface finds nothing and is not kept.
	delete marking;
	MarkingData away = Data(0.75F, 1000, Vector3D(0.0F, 0.0F, -1.0F));
	MarkingEffect::MarkGeometries(root, &away);
	EXPECT_EQ(FindMarking(), nullptr);
}

TEST_F(MarkingEffectTest, MarkingFadesWithItsLifetimeAndGoesWhenUnseen)
{
	MakePlate(2);
	// The world deletes its root.
	InfiniteZone *worldRoot = root;
	root = nullptr;
	World world(worldRoot);
	ASSERT_EQ(world.Preprocess(), kEngineOkay);
	worldRoot->Update();

	MarkingData data = Data(0.5F, 1000);
	MarkingEffect::MarkGeometries(worldRoot, &data);
	MarkingEffect *marking = FindMarking();
	ASSERT_NE(marking, nullptr);
	EXPECT_EQ(marking->GetFadeTime(), 750);
	EXPECT_EQ(marking->GetHiddenLimit(), 93);
	EXPECT_EQ(marking->GetRenderListIndex(), kEffectListLate);
	EXPECT_EQ(marking->GetZoneEffectLink()->GetOwningList(), worldRoot->GetMovingEffectList(world.GetZoneEffectParity()));

	BorrowedList<Renderable> lists[kEffectListCount];
	auto frame = [&](int32 ms, bool seen)
	{
		Frame(&world, ms);
		if ((seen) && (FindMarking()))
		{
			marking->Render(nullptr, lists);
			lists[kEffectListLate].RemoveAll();
		}
	};

	frame(100, true);
	EXPECT_FLOAT_EQ(marking->GetMarkingColor().alpha, 0.8F);

	// Past a quarter of its life it fades in proportion to what is left.
	frame(150, true);
	frame(150, true);
	EXPECT_EQ(marking->GetRemainingTime(), 600);
	EXPECT_FLOAT_EQ(marking->GetMarkingColor().alpha, 0.8F * 600.0F / 750.0F);

	// Unseen for longer than the limit while fading, it goes early: 100 ms unseen after three frames.
	frame(50, false);
	frame(50, false);
	frame(50, false);
	ASSERT_EQ(FindMarking(), marking);
	frame(50, false);
	EXPECT_EQ(FindMarking(), nullptr);
}

TEST_F(MarkingEffectTest, TimesFollowTheLifetime)
{
	MakePlate(2);
	struct TimeCase
	{
		int32		life;
		int32		fade;
		int32		hidden;
	};

	const TimeCase cases[] = {{1000, 750, 93}, {1, 1, 0}, {7, 5, 0}, {100000, 75000, 9375}};
	for (const TimeCase& c : cases)
	{
		MarkingData data = Data(0.5F, c.life);
		MarkingEffect marking(plate, &data);
		EXPECT_EQ(marking.GetRemainingTime(), c.life);
		EXPECT_EQ(marking.GetFadeTime(), c.fade) << c.life;
		EXPECT_EQ(marking.GetHiddenLimit(), c.hidden) << c.life;
	}

	// A negative lifetime lasts the current frame and does not fade.
	Tick(30);
	MarkingData brief = Data(0.5F, -1);
	MarkingEffect marking(plate, &brief);
	EXPECT_EQ(marking.GetRemainingTime(), 31);
	EXPECT_EQ(marking.GetFadeTime(), 0);
}

TEST_F(MarkingEffectTest, LargeMarkingMovesToAnAllocatedBlockOnce)
{
	MakePlate(32);
	MarkingData data = Data(1.0F, 1000);
	MarkingEffect marking(plate, &data);
	EXPECT_TRUE(marking.Grown());
	EXPECT_GT(marking.GetVertexCount(), MarkingEffect::kBuiltInVertexCount);

	// Much larger than the grown arrays, it keeps what fitted.
	MarkingData huge = Data(2.0F, 1000);
	MarkingEffect capped(plate, &huge);
	EXPECT_TRUE(capped.Grown());
	EXPECT_LE(capped.GetVertexCount(), plate->GetGeometryObject()->GetGeometryLevel(0)->GetVertexCount() * 4);
}

TEST_F(MarkingEffectTest, MarkingTravelsWithItsGeometry)
{
	// A radius whose marking has an odd count of triangles, which the file completes to an even one.
	MakePlate(3);
	MarkingEffect *marking = nullptr;
	for (float radius = 0.3F; radius < 1.5F; radius += 0.05F)
	{
		MarkingData data = Data(radius, 5000);
		MarkingEffect::MarkGeometries(root, &data);
		marking = FindMarking();
		ASSERT_NE(marking, nullptr);
		if (marking->GetTriangleCount() & 1)
		{
			break;
		}

		delete marking;
		marking = nullptr;
	}

	ASSERT_NE(marking, nullptr);

	std::unique_ptr<Node> read = KzTest::RoundTrip(root);
	ASSERT_TRUE(read);
	Node *geometry = read->GetFirstSubnode();
	ASSERT_TRUE(geometry);
	MarkingEffect *copy = static_cast<MarkingEffect *>(geometry->GetFirstSubnode());
	ASSERT_TRUE(copy);
	ASSERT_EQ(copy->GetEffectType(), kEffectMarking);
	EXPECT_EQ(copy->GetTriangleCount(), marking->GetTriangleCount());
	ASSERT_EQ(copy->GetVertexCount(), marking->GetVertexCount());
	EXPECT_EQ(copy->GetRemainingTime(), 5000);
	EXPECT_EQ(copy->GetFadeTime(), 3750);
	EXPECT_FLOAT_EQ(copy->GetStartAlpha(), 0.8F);
	for (int32 i = 0; i < copy->GetTriangleCount() * 3; i++)
	{
		EXPECT_EQ(copy->GetTriangleArray()[i], marking->GetTriangleArray()[i]) << i;
	}

	for (int32 i = 0; i < copy->GetVertexCount(); i++)
	{
		EXPECT_EQ(copy->GetPositionArray()[i].x, marking->GetPositionArray()[i].x) << i;
		EXPECT_EQ(copy->GetColorArray()[i].alpha, marking->GetColorArray()[i].alpha) << i;
	}
}
