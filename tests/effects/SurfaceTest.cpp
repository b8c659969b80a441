#include "effects/Cloth.h"
#include "effects/FluidSurface.h"
#include "effects/SimulatedSurface.h"

#include "EffectFixture.h"
#include "controllers/Collision.h"
#include "geometry/PrimitiveShapes.h"
#include "support/PackedStream.h"

#include <cmath>
#include <limits>

using namespace Kz;

namespace
{
	class SurfaceTest : public KzTest::EffectFixture
	{
		protected:

			// One frame in which the surface is drawn: the clock, the move, then the update before drawing.
			static void DrawnFrame(Controller *controller, int32 ms)
			{
				Tick(ms);
				controller->Move();
				if (controller->GetControllerFlags() & Controller::kControllerUpdate)
				{
					controller->Update();
				}
			}

			// Runs drawn frames of 20 ms, long enough for a cloth to settle.
			static void Settle(Controller *controller, int32 frames)
			{
				for (int32 a = 0; a < frames; a++)
				{
					DrawnFrame(controller, 20);
				}
			}
	};

	// A cloth of 2 m by 2 m, 9 by 9 nodes, lying in the plane z = 0 with its local z axis up.
	std::unique_ptr<ClothGeometry> NewCloth(uint32 attachments = kClothCorners, int32 levels = 1)
	{
		std::unique_ptr<ClothGeometry> cloth(new ClothGeometry(Vector2D(2.0F, 2.0F), 9, 9));
		ClothGeometryObject *object = cloth->GetClothObject();
		object->SetAttachmentFlags(attachments);
		object->ResetFlexibility();
		object->SetPrimitiveLevelCount(levels);
		EXPECT_TRUE(object->Build(cloth.get()));
		cloth->Invalidate();
		cloth->Update();
		cloth->Preprocess();
		return (cloth);
	}

	ClothController *Cloth(const ClothGeometry *cloth)
	{
		return (cloth->GetClothController());
	}

	float Speed(const ClothController *controller, int32 k)
	{
		return (Magnitude(controller->GetPositionArray()[k] - controller->GetPreviousPositionArray()[k]));
	}

	bool AllFinite(const Point3D *p, int32 count)
	{
		for (int32 k = 0; k < count; k++)
		{
			if ((!std::isfinite(p[k].x)) || (!std::isfinite(p[k].y)) || (!std::isfinite(p[k].z)))
			{
				return (false);
			}
		}

		return (true);
	}

	// A plate of 2 m by 2 m with 8 by 8 cells, so that a vertex lies under every node of the cloth, at the height.
	std::unique_ptr<PlateGeometry> NewBlocker(float z)
	{
		std::unique_ptr<PlateGeometry> plate(new PlateGeometry(Vector2D(2.0F, 2.0F)));
		PrimitiveGeometryObject *object = plate->GetPrimitiveObject();
		object->SetSubdivision(8, 8);
		EXPECT_TRUE(object->Build(plate.get()));
		plate->SetNodePosition(Point3D(0.0F, 0.0F, z));
		plate->Invalidate();
		plate->Update();
		plate->Preprocess();
		return (plate);
	}

	// A water surface of 10 m by 10 m, 41 by 41 nodes, drawn from the start.
	std::unique_ptr<FluidGeometry> NewFluid(float speed = 0.006F, float visc = 0.000025F, int32 nodes = 41)
	{
		std::unique_ptr<FluidGeometry> fluid(new FluidGeometry(Vector2D(10.0F, 10.0F), nodes, nodes));
		FluidController *controller = static_cast<FluidController *>(fluid->GetController());
		controller->SetWaveParameters(speed, visc);
		fluid->Invalidate();
		fluid->Update();
		fluid->Preprocess();
		controller->Update();
		return (fluid);
	}

	FluidController *Fluid(const FluidGeometry *fluid)
	{
		return (static_cast<FluidController *>(fluid->GetController()));
	}

	float Height(const FluidController *controller, int32 i, int32 j)
	{
		return (controller->GetHeightArray(controller->GetCurrentArray())[j * 41 + i]);
	}
}

TEST_F(SurfaceTest, ClockRunsWholeStepsDropsExtrasAndRestsWhenNotDrawn)
{
	struct ClockCase
	{
		int32	frameTime;
		int32	steps;
		int32	remainder;
	};

	// 25 + 25 ms give 2 then 3 steps; 45 ms gives 3 steps, its fourth dropped and 5 ms kept; a frame past the
	// resting time only rests.
	const ClockCase kCases[] = {{25, 2, 5}, {25, 3, 0}, {45, 3, 5}, {0, 0, 5}, {-40, 0, 5}, {std::numeric_limits<int32>::max(), kSurfaceResting, 2}};
	int32 remainder = 0;
	int32 idle = 0;
	for (const ClockCase& c : kCases)
	{
		idle = 0;
		EXPECT_EQ(AdvanceSurfaceClock(c.frameTime, 4000, 3, &remainder, &idle), c.steps) << c.frameTime;
		EXPECT_EQ(remainder, c.remainder) << c.frameTime;
	}

	idle = 3990;
	EXPECT_EQ(AdvanceSurfaceClock(9, 4000, 3, &remainder, &idle), 1);
	EXPECT_EQ(AdvanceSurfaceClock(1, 4000, 3, &remainder, &idle), kSurfaceResting);
	EXPECT_EQ(idle, 4000);
}

TEST_F(SurfaceTest, ClothGridPinsItsAttachmentsAndBuildsBothSides)
{
	ClothGeometryObject object(Vector2D(2.0F, 1.0F), 100, 3);
	EXPECT_EQ(object.GetXSubdivision(), 43);
	EXPECT_EQ(object.GetYSubdivision(), 2);

	// The first and last rows pinned, the rest free.
	object.SetAttachmentFlags(kClothEdge1 | kClothEdge3);
	object.ResetFlexibility();
	const float *flexibility = object.GetFlexibilityArray();
	for (int32 k = 0; k < 44 * 3; k++)
	{
		EXPECT_EQ(flexibility[k], ((k < 44) || (k >= 88)) ? 0.0F : 1.0F) << k;
	}

	// One level, or two for any larger count; double-sided, no segments with one material.
	for (int32 levels : {1, 2, 4})
	{
		ClothGeometryObject cloth(Vector2D(2.0F, 2.0F), 5, 4);
		cloth.SetPrimitiveLevelCount(levels);
		ASSERT_TRUE(cloth.Build(nullptr));
		int32 count = cloth.GetGeometryLevelCount();
		EXPECT_EQ(count, (levels == 1) ? 1 : 2);
		const GeometryLevel *last = cloth.GetGeometryLevel(count - 1);
		EXPECT_EQ(last->GetVertexCount(), 2 * 5 * 4);
		EXPECT_EQ(last->GetArrayDescriptor(kArrayTriangle)->elementCount, 2U * 2 * 4 * 3);
		EXPECT_EQ(last->GetArrayDescriptor(kArrayPlane)->elementCount, 2U * 4 * 3);
		EXPECT_EQ(last->GetArray(kArraySegment), nullptr);
		EXPECT_EQ(last->GetArray<Vector3D>(kArrayNormal)[20].z, -1.0F);
		EXPECT_EQ(cloth.GetGeometryLevel(0)->GetVertexCount(), (levels == 1) ? 40 : 2 * 9 * 7);
	}

	// Applying the last attachment rebuilds the flexibility from the flags, over loaded values too.
	ClothGeometryObject edited(Vector2D(2.0F, 2.0F), 3, 3);
	edited.GetFlexibilityArray()[4] = 0.25F;
	edited.SetCategorySetting('GEOM', std::unique_ptr<Setting>(new BooleanSetting('EDG4', false, nullptr)).get());
	EXPECT_EQ(edited.GetFlexibilityArray()[4], 1.0F);
	EXPECT_EQ(edited.GetFlexibilityArray()[0], 0.0F);
}

// A cloth made empty and shaped by its settings, as a world source makes it, is the cloth a sized one is: its
// stencil shadow keeps a front for each side, which the front calculation fills.
TEST_F(SurfaceTest, AClothShapedByItsSettingsIsTheClothASizedOneIs)
{
	ClothGeometryObject sized(Vector2D(2.0F, 1.0F), 5, 4);
	ClothGeometryObject shaped;
	float size[2] = {2.0F, 1.0F};
	shaped.SetObjectSize(size);
	shaped.SetCategorySetting('GEOM', std::unique_ptr<Setting>(new TextSetting('XSUB', "4", nullptr, 2)).get());
	shaped.SetCategorySetting('GEOM', std::unique_ptr<Setting>(new TextSetting('YSUB', "3", nullptr, 2)).get());
	shaped.SetCategorySetting('GEOM', std::unique_ptr<Setting>(new BooleanSetting('EDG4', false, nullptr)).get());
	EXPECT_EQ(shaped.GetGeometryFlags(), sized.GetGeometryFlags());
	EXPECT_NE(shaped.GetGeometryFlags() & kGeometryDoubleShadowFront, 0U);
	EXPECT_EQ(shaped.GetXSubdivision(), sized.GetXSubdivision());
	EXPECT_EQ(shaped.GetYSubdivision(), sized.GetYSubdivision());
	ASSERT_TRUE(sized.Build(nullptr));
	ASSERT_TRUE(shaped.Build(nullptr));
	EXPECT_EQ(shaped.GetGeometryLevel(0)->GetVertexCount(), sized.GetGeometryLevel(0)->GetVertexCount());
}

TEST_F(SurfaceTest, ClothSagsBetweenPinnedCornersOnlyAfterItIsDrawn)
{
	std::unique_ptr<ClothGeometry> cloth = NewCloth();
	ClothController *controller = Cloth(cloth.get());
	ASSERT_EQ(controller->GetNodeCount(), 81);
	EXPECT_EQ(controller->GetSpringCount(0), 2 * 8 * 9);
	EXPECT_EQ(controller->GetSpringCount(2), 2 * 8 * 8 - 2);

	// Loaded and never drawn, it hangs still; drawn once, it moves from the next frame on.
	Point3D middle = controller->GetPositionArray()[40];
	Tick(20);
	controller->Move();
	EXPECT_EQ(controller->GetPositionArray()[40], middle);
	controller->Update();
	Tick(20);
	controller->Move();
	EXPECT_LT(controller->GetPositionArray()[40].z, 0.0F);

	Settle(controller, 2000);
	const Point3D *p = controller->GetPositionArray();
	EXPECT_EQ(p[0], Point3D(0.0F, 0.0F, 0.0F));
	EXPECT_EQ(p[8], Point3D(2.0F, 0.0F, 0.0F));
	EXPECT_EQ(p[80], Point3D(2.0F, 2.0F, 0.0F));
	EXPECT_LT(p[40].z, -0.1F);
	EXPECT_LT(Speed(controller, 40), 1.0e-5F);
	for (int32 k = 0; k < 81; k++)
	{
		EXPECT_LE(p[k].z, 1.0e-6F) << k;
	}

	// The sphere follows the middle node.
	BoundingSphere sphere;
	ASSERT_TRUE(cloth->CalculateBoundingSphere(&sphere));
	EXPECT_EQ(sphere.center, p[40]);

	// Off screen for 4 s of frames, it stops; drawn again, it moves on the frame after.
	controller->SetWindVector(Vector3D(0.0F, 0.0F, 0.01F));
	for (int32 a = 0; a < 200; a++)
	{
		Tick(20);
		controller->Move();
	}

	Point3D resting = p[40];
	Tick(20);
	controller->Move();
	EXPECT_EQ(p[40], resting);
	controller->Update();
	Tick(20);
	controller->Move();
	EXPECT_NE(p[40], resting);
}

TEST_F(SurfaceTest, CurtainHangsFromItsTopRowAndBlowsInTheWind)
{
	// Upright: local y up, local z toward -y in the world, the top row pinned.
	std::unique_ptr<ClothGeometry> cloth(new ClothGeometry(Vector2D(2.0F, 2.0F), 9, 9));
	cloth->GetClothObject()->SetAttachmentFlags(kClothEdge3);
	cloth->GetClothObject()->ResetFlexibility();
	cloth->SetNodeTransform(Transform4D(Vector3D(1.0F, 0.0F, 0.0F), Vector3D(0.0F, 0.0F, 1.0F), Vector3D(0.0F, -1.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F)));
	cloth->Invalidate();
	cloth->Update();
	cloth->Preprocess();
	ClothController *controller = Cloth(cloth.get());
	controller->Update();

	// A half flexible node falls half as fast as a free one in the first step.
	cloth->GetClothObject()->GetFlexibilityArray()[4] = 0.5F;
	Tick(10);
	controller->Move();
	const Point3D *p = controller->GetPositionArray();
	EXPECT_NEAR((p[4].y - 0.0F) / (p[5].y - 0.0F), 0.5F, 1.0e-4F);

	controller->SetWindVector(Vector3D(0.0F, 0.0F, 0.002F));
	Settle(controller, 2000);
	for (int32 i = 0; i < 9; i++)
	{
		EXPECT_EQ(p[72 + i].y, 2.0F) << i;
		EXPECT_EQ(p[72 + i].z, 0.0F) << i;
	}

	// Still hanging below its top, blown along the wind.
	EXPECT_LT(p[4].y, 0.5F);
	EXPECT_GT(p[4].z, 0.05F);
	EXPECT_LT(Speed(controller, 4), 1.0e-4F);
}

TEST_F(SurfaceTest, BlockerHoldsTheClothUpAndPushesItWhenItRises)
{
	std::unique_ptr<ClothGeometry> free = NewCloth();
	Settle(Cloth(free.get()), 1000);
	float sag = Cloth(free.get())->GetPositionArray()[40].z;
	ASSERT_LT(sag, -0.15F);

	std::unique_ptr<PlateGeometry> blocker = NewBlocker(-0.1F);
	std::unique_ptr<ClothGeometry> cloth(new ClothGeometry(Vector2D(2.0F, 2.0F), 9, 9));
	cloth->AddConnector(new Connector('STOP', kNodeGeometry, blocker.get()));
	cloth->Invalidate();
	cloth->Update();
	cloth->Preprocess();
	ClothController *controller = Cloth(cloth.get());
	ASSERT_EQ(controller->GetBlockerNode(), blocker.get());
	Settle(controller, 1000);

	const Point3D *p = controller->GetPositionArray();
	EXPECT_EQ(controller->GetHeightLimitArray()[40], -0.1F);
	for (int32 k = 0; k < 81; k++)
	{
		EXPECT_GT(p[k].z, -0.1F - 0.01F) << k;
	}

	// Raised under the cloth, the blocker lifts it: each step closes a fifth of the depth.
	blocker->SetNodePosition(Point3D(0.0F, 0.0F, 0.3F));
	blocker->Invalidate();
	blocker->Update();
	Settle(controller, 100);
	EXPECT_GT(p[40].z, 0.29F);
	EXPECT_LT(Speed(controller, 40), 1.0e-3F);
}

TEST_F(SurfaceTest, ClothDrawsBothSidesFromItsOwnArrays)
{
	for (int32 levels : {1, 2})
	{
		SCOPED_TRACE(levels);
		std::unique_ptr<ClothGeometry> cloth = NewCloth(kClothCorners, levels);
		ClothController *controller = Cloth(cloth.get());
		Settle(controller, 200);

		cloth->SelectGeometryLevel(0);
		controller->Update();
		const GeometryLevel *level = cloth->GetGeometryObject()->GetGeometryLevel(0);
		int32 count = level->GetVertexCount();
		int32 half = count / 2;
		ASSERT_EQ((int32) controller->GetDrawArray(ClothController::kClothPositionArray)->descriptor.elementCount, count);
		EXPECT_EQ(cloth->GetVertexArray(kArrayPosition), controller->GetDrawArray(ClothController::kClothPositionArray)->arrayPointer);
		EXPECT_EQ(cloth->GetVertexArrayOffset(kArrayTangent), 36U);

		const Point3D *position = static_cast<const Point3D *>(controller->GetDrawArray(ClothController::kClothPositionArray)->arrayPointer);
		const Vector3D *normal = static_cast<const Vector3D *>(controller->GetDrawArray(ClothController::kClothNormalArray)->arrayPointer);
		const Vector4D *tangent = static_cast<const Vector4D *>(controller->GetDrawArray(ClothController::kClothTangentArray)->arrayPointer);
		int32 d = (levels == 1) ? 9 : 17;
		int32 middle = (d / 2) * d + d / 2;

		// The grid's nodes land on the drawn vertices; the front faces up out of the sag, the back down.
		EXPECT_EQ(position[middle], controller->GetPositionArray()[40]);
		EXPECT_EQ(position[middle + half], position[middle]);
		EXPECT_GT(normal[middle].z, 0.0F);
		EXPECT_EQ(normal[middle + half], -normal[middle]);
		EXPECT_EQ(tangent[middle].w, 1.0F);
		EXPECT_EQ(tangent[middle + half].w, -1.0F);

		// Between two nodes the finer level lies on the cubic through them, below the straight line of a sag.
		if (levels == 2)
		{
			const Point3D& a = position[middle - 1 - d];
			const Point3D& b = position[middle + 1 - d];
			EXPECT_LE(position[middle - d].z, (a.z + b.z) * 0.5F + 1.0e-6F);
		}

		// Face planes pass through their triangles' corners.
		const Vector4D *plane = static_cast<const Vector4D *>(controller->GetDrawArray(ClothController::kClothPlaneArray)->arrayPointer);
		const Triangle *triangle = level->GetArray<Triangle>(kArrayTriangle);
		const Point3D& c = position[triangle[7].index[2]];
		EXPECT_NEAR(plane[7].x * c.x + plane[7].y * c.y + plane[7].z * c.z + plane[7].w, 0.0F, 1.0e-5F);

		// The shadow code reads the controller's arrays in place of the level's.
		EXPECT_EQ(cloth->GetGeometryArray(kArrayPosition), position);
		EXPECT_EQ(cloth->GetGeometryArray(kArrayPlane), plane);

		// Lit from above, the sagging front faces the light and the back turns away; from below, the reverse.
		int32 planeCount = (int32) controller->GetDrawArray(ClothController::kClothPlaneArray)->descriptor.elementCount;
		ASSERT_TRUE(cloth->GetStencilShadow()->HasStorage());
		ASSERT_EQ(cloth->GetShadowPlaneCount(), planeCount);
		ASSERT_EQ(cloth->GetShadowFrontCount(), planeCount * 2);
		const uint8 *front = cloth->GetShadowFrontArray();
		cloth->CalculateInfiniteShadowFrontArray(Vector3D(0.0F, 0.0F, 1.0F));
		EXPECT_EQ(front[7], 1);
		EXPECT_EQ(front[7 + planeCount], 0);
		cloth->CalculatePointShadowFrontArray(Point3D(1.0F, 1.0F, -10.0F));
		EXPECT_EQ(front[7], 0);
		EXPECT_EQ(front[7 + planeCount], 1);
	}
}

TEST_F(SurfaceTest, WaterCarriesARippleOutwardAndDampsIt)
{
	std::unique_ptr<FluidGeometry> fluid = NewFluid(0.006F, 0.0005F);
	FluidController *controller = Fluid(fluid.get());

	// e = c^2 t^2 / h^2 with cells of 0.25 m.
	float k1, k2, k3;
	controller->GetCoefficients(&k1, &k2, &k3);
	float f = 0.0005F * 5.0F;
	EXPECT_NEAR(k3, 0.0576F / (1.0F + f), 1.0e-6F);
	EXPECT_NEAR(k2, (f - 1.0F) / (1.0F + f), 1.0e-6F);

	controller->Displace(Point2D(5.0F, 5.0F), 1.0F);
	EXPECT_EQ(controller->GetHeightArray(0)[20 * 41 + 20], 1.0F);
	EXPECT_EQ(controller->GetHeightArray(0)[20 * 41 + 21], 0.5F);
	EXPECT_NEAR(controller->GetHeightArray(0)[21 * 41 + 21], 0.35355F, 1.0e-5F);
	EXPECT_EQ(controller->GetHeightArray(1)[20 * 41 + 20], 0.5F);

	// 2 m out (8 cells) the ripple arrives after about 2 / 0.006 = 333 ms, not before.
	float early = 0.0F;
	float arrived = 0.0F;
	float first = 0.0F;
	for (int32 frame = 1; frame <= 3000; frame++)
	{
		DrawnFrame(controller, 10);
		float h = std::fabs(Height(controller, 28, 20));
		(frame <= 15) ? early = std::fmax(early, h) : arrived = std::fmax(arrived, (frame <= 60) ? h : arrived);
		if (frame == 100)
		{
			for (int32 j = 1; j < 40; j++)
			{
				for (int32 i = 1; i < 40; i++)
				{
					first = std::fmax(first, std::fabs(Height(controller, i, j)));
				}
			}
		}
	}

	EXPECT_LT(early, 0.005F);
	EXPECT_GT(arrived, 0.02F);

	float last = 0.0F;
	for (int32 j = 0; j < 41; j++)
	{
		for (int32 i = 0; i < 41; i++)
		{
			last = std::fmax(last, std::fabs(Height(controller, i, j)));
			if ((i == 0) || (j == 0) || (i == 40) || (j == 40))
			{
				EXPECT_EQ(Height(controller, i, j), 0.0F);
			}
		}
	}

	EXPECT_LT(last, first * 0.2F);
}

TEST_F(SurfaceTest, WaterMaskDampsAndDrawsNormalsFromTheSlopes)
{
	std::unique_ptr<FluidGeometry> fluid(new FluidGeometry(Vector2D(10.0F, 10.0F), 41, 41));
	FluidGeometryObject *object = fluid->GetFluidObject();
	object->EnableFluidFlexibility();
	float *mask = object->GetFlexibilityMask();
	for (int32 k = 0; k < 41 * 41; k++)
	{
		mask[k] = 0.9F;
	}

	mask[20 * 41 + 23] = 0.0F;
	fluid->Invalidate();
	fluid->Update();
	fluid->Preprocess();
	FluidController *controller = Fluid(fluid.get());
	controller->Update();
	controller->Displace(Point2D(5.0F, 5.0F), 1.0F);
	for (int32 frame = 0; frame < 30; frame++)
	{
		DrawnFrame(controller, 10);
		EXPECT_EQ(Height(controller, 23, 20), 0.0F);
	}

	// Damped by a tenth a step, 30 steps leave almost nothing.
	EXPECT_LT(std::fabs(Height(controller, 20, 20)), 0.05F);

	// At the corner of the grid the position (0, 0) acts on node (2, 2).
	controller->Displace(Point2D(0.0F, 0.0F), 2.0F);
	float before = controller->GetHeightArray(0)[2 * 41 + 2];
	EXPECT_GT(before, 1.9F);

	// The drawn normal leans away from the rise.
	controller->Update();
	const GeometryLevel *level = object->GetGeometryLevel(0);
	const Vector3D *normal = level->GetArray<Vector3D>(kArrayNormal);
	EXPECT_GT(normal[2 * 41 + 3].x, 0.0F);
	EXPECT_LT(normal[2 * 41 + 1].x, 0.0F);
	EXPECT_EQ(normal[2 * 41 + 3].z, 1.0F);

	// A flat surface keeps its mesh in the plane and turns only its normals.
	std::unique_ptr<FluidGeometry> flat(new FluidGeometry(Vector2D(10.0F, 10.0F), 41, 41));
	FluidController *flatController = Fluid(flat.get());
	flatController->SetFluidFlags(kFluidFlat);
	flat->Preprocess();
	flatController->Displace(Point2D(5.0F, 5.0F), 1.0F);
	flatController->Update();
	const GeometryLevel *flatLevel = flat->GetFluidObject()->GetGeometryLevel(0);
	EXPECT_EQ(flatLevel->GetArray<Point3D>(kArrayPosition)[20 * 41 + 20].z, 0.0F);
	EXPECT_EQ(flatLevel->GetArray<Vector3D>(kArrayNormal)[20 * 41 + 21].x, 1.0F);
	EXPECT_EQ(flat->GetFluidObject()->GetVertexExclusionMask() & (1U << kArrayPosition), 0U);
}

TEST_F(SurfaceTest, WaterCollidesAsItsPlaneAndBoundsItsAmplitude)
{
	struct SegmentCase
	{
		Point3D		p1;
		Point3D		p2;
		bool		hit;
		float		t;
	};

	// Radius 0.5 over a 4 by 4 surface: a hit at t = 0.375; ending on z = radius misses, starting there hits;
	// the rectangle's edge and a parallel segment miss.
	const SegmentCase kCases[] =
	{
		{Point3D(1.0F, 1.0F, 2.0F), Point3D(1.0F, 1.0F, -2.0F), true, 0.375F},
		{Point3D(1.0F, 1.0F, 2.0F), Point3D(1.0F, 1.0F, 0.5F), false, 0.0F},
		{Point3D(1.0F, 1.0F, 0.5F), Point3D(1.0F, 1.0F, -2.0F), true, 0.0F},
		{Point3D(0.0F, 1.0F, 2.0F), Point3D(0.0F, 1.0F, -2.0F), false, 0.0F},
		{Point3D(1.0F, 1.0F, 2.0F), Point3D(3.0F, 1.0F, 2.0F), false, 0.0F}
	};

	FluidGeometryObject object(Vector2D(4.0F, 4.0F), 5, 5);
	for (const SegmentCase& c : kCases)
	{
		ContactData contact;
		int32 word = -1;
		ASSERT_EQ(object.DetectCollision(c.p1, c.p2, 0.5F, nullptr, &contact, &word), c.hit) << c.p1.x << " " << c.p1.z;
		if (c.hit)
		{
			EXPECT_EQ(contact.parameter, c.t);
			EXPECT_EQ(contact.position, Point3D(1.0F, 1.0F, 0.0F));
			EXPECT_EQ(contact.normal, Vector3D(0.0F, 0.0F, 1.0F));
			EXPECT_EQ(word, 0);
		}
	}

	FluidGeometry fluid(Vector2D(4.0F, 2.0F), 5, 3);
	fluid.GetFluidObject()->SetAmplitude(0.25F);
	fluid.SetNodePosition(Point3D(1.0F, 0.0F, 3.0F));
	fluid.Invalidate();
	fluid.Update();
	fluid.CalculatePostTransform1();
	EXPECT_EQ(fluid.GetWorldCenter(), Point3D(3.0F, 1.0F, 3.0F));
	EXPECT_EQ(fluid.GetWorldAxes()[2], Vector3D(0.0F, 0.0F, 0.25F));
}

TEST_F(SurfaceTest, SurfacesStayFiniteOverTenThousandStepsOfAnyFrameTime)
{
	// Zero, short, long and absurd frames; the stiffest cloth and fastest water the settings allow, on small cells.
	const int32 kFrameTimes[] = {0, 1, 10, 16, 45, 0, 1000, 1000000, 7, 0};
	std::unique_ptr<ClothGeometry> cloth = NewCloth(kClothCorner1);
	ClothController *clothController = Cloth(cloth.get());
	clothController->SetParameters(0.01F, 0.01F, 0.01F, 0.01F);
	clothController->SetWindVector(Vector3D(0.05F, -0.02F, 0.1F));
	std::unique_ptr<FluidGeometry> fluid = NewFluid(0.02F, 0.0F, 41);
	FluidController *fluidController = Fluid(fluid.get());

	int32 clothSteps = 0;
	for (int32 frame = 0; frame < 10000; frame++)
	{
		int32 ms = kFrameTimes[frame % 10];
		DrawnFrame(clothController, ms);
		fluidController->Move();
		fluidController->Update();
		if (frame % 500 == 0)
		{
			fluidController->Displace(Point2D(3.0F, 7.0F), 5.0F);
		}

		clothSteps += (ms >= 10) ? 1 : 0;
	}

	ASSERT_GT(clothSteps, 3000);
	EXPECT_TRUE(AllFinite(clothController->GetPositionArray(), 81 * 2));
	const Point3D *drawn = static_cast<const Point3D *>(clothController->GetDrawArray(ClothController::kClothPositionArray)->arrayPointer);
	EXPECT_TRUE(AllFinite(drawn, 162));
	EXPECT_TRUE(FiniteValues(fluidController->GetHeightArray(0), 41 * 41 * 2));

	float k1, k2, k3;
	fluidController->GetCoefficients(&k1, &k2, &k3);
	EXPECT_LE(k3, FluidController::kMaxCourantSquared);
}

TEST_F(SurfaceTest, PackedSurfacesResumeWhereTheyWere)
{
	std::unique_ptr<ClothGeometry> cloth = NewCloth(kClothEdge1 | kClothCorner3, 2);
	ClothController *clothController = Cloth(cloth.get());
	clothController->SetParameters(0.002F, 0.003F, 0.004F, 0.005F);
	Settle(clothController, 10);

	std::unique_ptr<FluidGeometry> fluid = NewFluid();
	FluidController *fluidController = Fluid(fluid.get());
	fluidController->Displace(Point2D(5.0F, 5.0F), 1.0F);
	DrawnFrame(fluidController, 30);

	std::unique_ptr<Node> root(new Node);
	root->AppendSubnode(cloth.release());
	root->AppendSubnode(fluid.release());
	std::unique_ptr<Node> read = KzTest::RoundTrip(root.get());
	ASSERT_TRUE(read);

	ClothGeometry *readCloth = static_cast<ClothGeometry *>(read->GetFirstSubnode());
	FluidGeometry *readFluid = static_cast<FluidGeometry *>(readCloth->Next());
	ASSERT_TRUE(ClothController::ValidNode(readCloth));
	ASSERT_TRUE(FluidController::ValidNode(readFluid));
	const ClothController *c = readCloth->GetClothController();
	ASSERT_TRUE(c);
	EXPECT_EQ(c->GetShearStiffness(), 0.004F);
	EXPECT_EQ(c->GetWindVector(), Vector3D(0.0F, 0.0F, 0.0F));
	ASSERT_EQ(c->GetNodeCount(), 81);
	for (int32 k = 0; k < 81; k++)
	{
		EXPECT_EQ(c->GetPositionArray()[k], clothController->GetPositionArray()[k]);
		EXPECT_EQ(c->GetPreviousPositionArray()[k], clothController->GetPreviousPositionArray()[k]);
	}

	ClothGeometryObject *object = readCloth->GetClothObject();
	ASSERT_TRUE(object);
	EXPECT_EQ(object->GetAttachmentFlags(), kClothEdge1 | kClothCorner3);
	EXPECT_EQ(object->GetGeometryLevelCount(), 2);
	EXPECT_EQ(object->GetFlexibilityArray()[80], 0.0F);

	const FluidController *f = static_cast<const FluidController *>(readFluid->GetController());
	EXPECT_EQ(f->GetCurrentArray(), fluidController->GetCurrentArray());
	for (int32 a = 0; a < 2; a++)
	{
		for (int32 k = 0; k < 41 * 41; k++)
		{
			ASSERT_EQ(f->GetHeightArray(a)[k], fluidController->GetHeightArray(a)[k]);
		}
	}

	// A fluid without a mask packs none and reads none.
	EXPECT_EQ(readFluid->GetFluidObject()->GetFlexibilityMask(), nullptr);

	// The read tree carries on: preprocessed, drawn and moved.
	read->Preprocess();
	const_cast<ClothController *>(c)->Update();
	Tick(20);
	const_cast<ClothController *>(c)->Move();
	EXPECT_TRUE(AllFinite(c->GetPositionArray(), 162));
}

TEST_F(SurfaceTest, OversizedOrDamagedSurfacesAreRefused)
{
	// A cloth whose grid is larger than 16-bit indices allow: its flexibility cannot match and the tree is refused.
	std::unique_ptr<ClothGeometry> cloth(new ClothGeometry(Vector2D(2.0F, 2.0F), 9, 9));
	cloth->GetClothObject()->SetSubdivision(100, 100);
	EXPECT_FALSE(cloth->GetClothObject()->Build(cloth.get()));
	std::vector<uint8> data(cloth->GetTreeSize(0));
	ASSERT_EQ(cloth->PackTree(data.data(), (uint32) data.size(), 0), kEngineOkay);
	EngineResult result = kEngineOkay;
	std::unique_ptr<Node> read(Node::UnpackTree(data.data(), (uint32) data.size(), 0, &result));
	EXPECT_EQ(result, kPackDataInvalid);

	// Controller fields beyond the largest grid, of the wrong size or not numbers.
	struct FieldCase
	{
		uint32		type;
		int32		count;
		uint32		size;
		float		value;
	};

	const FieldCase kCases[] =
	{
		{kControllerCloth, 44 * 44 + 1, (44 * 44 + 1) * 24 + 4, 0.0F},
		{kControllerCloth, 4, 4 * 24, 0.0F},
		{kControllerCloth, 4, 4 * 24 + 4, std::numeric_limits<float>::infinity()},
		{kControllerCloth, -1, 4, 0.0F},
		{kControllerFluid, 65537, 65537 * 8 + 4, 0.0F},
		{kControllerFluid, 4, 4 * 8 + 4, std::numeric_limits<float>::quiet_NaN()}
	};

	for (const FieldCase& c : kCases)
	{
		KzTest::PackedStream stream;
		stream.Terminator().Chunk('FELD', c.size).Word((uint32) c.count);
		for (uint32 a = 4; a < c.size; a += 4)
		{
			stream.Float(c.value);
		}

		stream.Terminator();
		std::unique_ptr<Controller> controller((c.type == kControllerCloth) ? static_cast<Controller *>(new ClothController) : new FluidController);
		Unpacker reader = stream.Read();
		controller->Unpack(reader, 0);
		EXPECT_EQ(reader.GetResult(), kPackDataInvalid) << c.count;
		EXPECT_EQ((c.type == kControllerCloth) ? static_cast<ClothController *>(controller.get())->GetNodeCount() : static_cast<FluidController *>(controller.get())->GetNodeCount(), 0);
	}

	// A cloth field that does not match its grid is dropped for the rest positions at Preprocess.
	ClothGeometry other(Vector2D(2.0F, 2.0F), 3, 3);
	KzTest::PackedStream stream;
	stream.Terminator().Chunk('FELD', 4 * 24 + 4).Word(4);
	for (int32 a = 0; a < 24; a++)
	{
		stream.Float(7.0F);
	}

	stream.Terminator();
	Unpacker reader = stream.Read();
	other.GetClothController()->Unpack(reader, 0);
	ASSERT_EQ(reader.GetResult(), kEngineOkay);
	other.Preprocess();
	EXPECT_EQ(other.GetClothController()->GetNodeCount(), 9);
	EXPECT_EQ(other.GetClothController()->GetPositionArray()[4], Point3D(1.0F, 1.0F, 0.0F));

	// A water grid beyond 16-bit indices builds nothing and its controller stays still.
	FluidGeometry water(Vector2D(10.0F, 10.0F), 5, 5);
	water.GetFluidObject()->SetSubdivision(300, 300);
	EXPECT_FALSE(water.GetFluidObject()->Build(&water));
	water.Preprocess();
	FluidController *controller = static_cast<FluidController *>(water.GetController());
	controller->Displace(Point2D(5.0F, 5.0F), 1.0F);
	controller->Update();
	Tick(20);
	controller->Move();
	EXPECT_EQ(controller->GetHeightArray(0), nullptr);
}
