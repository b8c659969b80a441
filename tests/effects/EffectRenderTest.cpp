#include "effects/ShellEffect.h"

#include "EffectFixture.h"
#include "support/MeshBuilder.h"
#include "support/WorldTrees.h"
#include "world/Camera.h"
#include "world/Portal.h"

#include <map>

using namespace Kz;

namespace
{
	typedef KzTest::EffectFixture EffectRenderTest;

	// An effect that records which views asked it to render, and into which list it filed itself.
	class RecordingEffect : public Effect
	{
		public:

			int32		renderCount = 0;
			float		radius;

			RecordingEffect(float r, int32 listIndex) : Effect('rcrd', kRenderQuads, 0), radius(r)
			{
				SetRenderListIndex(listIndex);
			}

			bool CalculateBoundingSphere(BoundingSphere *sphere) const override
			{
				sphere->center.Set(0.0F, 0.0F, 0.0F);
				sphere->radius = radius;
				return (true);
			}

			void Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList) override
			{
				renderCount++;
				Effect::Render(camera, renderList);
				EXPECT_EQ(GetRenderable()->GetOwningList(), &renderList[GetRenderListIndex()]);
			}
	};

	// Two rooms along x, west [0, 10] and east [10, 20], 10 deep and 4 high, joined by a door in the plane
	// x = 10 that faces west; the camera stands in the west room.
	struct TwoRooms
	{
		InfiniteZone			*root;
		BoxZone					*west;
		BoxZone					*east;
		FrustumCamera			*camera;
		std::unique_ptr<World>	world;

		TwoRooms()
		{
			root = KzTest::NewRootZone();
			west = new BoxZone(Vector3D(10.0F, 10.0F, 4.0F));
			east = new BoxZone(Vector3D(10.0F, 10.0F, 4.0F));
			east->SetNodePosition(Point3D(10.0F, 0.0F, 0.0F));
			root->AppendSubnode(west);
			root->AppendSubnode(east);

			DirectPortal *door = new DirectPortal(Vector2D(4.0F, 4.0F));
			Vector3D z(-1.0F, 0.0F, 0.0F);
			Vector3D x(0.0F, 0.0F, 1.0F);
			door->SetNodeTransform(Transform4D(x, Cross(z, x), z, Point3D(10.0F, 3.0F, 0.0F)));
			door->SetConnectedZone(east);
			west->AppendSubnode(door);

			camera = new FrustumCamera(2.0F, 0.75F);
			west->AppendSubnode(camera);
		}

		void Start(void)
		{
			world.reset(new World(root));
			EXPECT_EQ(world->Preprocess(), kEngineOkay);
			world->SetCamera(camera);
			root->Update();
		}

		void Look(const Point3D& position, const Vector3D& direction)
		{
			camera->SetNodePosition(position);
			camera->LookInDirection(direction);
			camera->Invalidate();
			root->Update();
		}

		void Render(void)
		{
			world->BeginRendering();
			world->Render();
			world->EndRendering();
		}
	};
}

TEST_F(EffectRenderTest, ViewAsksTheEffectsBondedToTheZonesItSeesOnce)
{
	TwoRooms rooms;
	RecordingEffect *ahead = KzTest::Placed(new RecordingEffect(0.5F, kEffectListTransparent), Point3D(15.0F, 5.0F, 2.0F));
	RecordingEffect *behind = KzTest::Placed(new RecordingEffect(0.5F, kEffectListLate), Point3D(1.0F, 5.0F, 2.0F));
	RecordingEffect *spanning = KzTest::Placed(new RecordingEffect(3.0F, kEffectListLit), Point3D(9.0F, 5.0F, 2.0F));
	RecordingEffect *hidden = KzTest::Placed(new RecordingEffect(0.5F, kEffectListTransparent), Point3D(15.0F, 5.0F, 2.0F));
	hidden->Disable();
	rooms.east->AppendSubnode(ahead);
	rooms.west->AppendSubnode(behind);
	rooms.west->AppendSubnode(spanning);
	rooms.east->AppendSubnode(hidden);
	rooms.Start();

	// The spanning effect reaches through the door and is bonded to both rooms.
	EXPECT_TRUE(spanning->FindBondReference(rooms.east));

	rooms.Look(Point3D(3.0F, 5.0F, 2.0F), Vector3D(1.0F, 0.0F, 0.0F));
	rooms.Render();
	EXPECT_EQ(ahead->renderCount, 1);
	EXPECT_EQ(behind->renderCount, 0);
	EXPECT_EQ(spanning->renderCount, 1);
	EXPECT_EQ(hidden->renderCount, 0);

	// The lists are emptied after each view, so the next frame asks again.
	EXPECT_FALSE(ahead->GetRenderable()->GetOwningList());
	rooms.Render();
	EXPECT_EQ(ahead->renderCount, 2);

	// Turned round, the view sees the west room only.
	rooms.Look(Point3D(8.0F, 5.0F, 2.0F), Vector3D(-1.0F, 0.0F, 0.0F));
	rooms.Render();
	EXPECT_EQ(ahead->renderCount, 2);
	EXPECT_EQ(behind->renderCount, 1);
}

TEST_F(EffectRenderTest, ShellDrawsItsGeometrysCurrentMeshGrown)
{
	TwoRooms rooms;
	MeshGeometry *box = KzTest::NewBoxMesh(Vector3D(1.0F, 1.0F, 1.0F), Point3D(6.0F, 5.0F, 1.0F));
	rooms.west->AppendSubnode(box);
	ShellEffect *shell = new ShellEffect(box, 0.25F, ColorRGBA(0.0F, 0.5F, 1.0F, 1.0F));
	rooms.west->AppendSubnode(shell);
	ShellEffect *loaded = new ShellEffect;
	rooms.west->AppendSubnode(KzTest::Placed(loaded, Point3D(6.0F, 5.0F, 1.0F)));
	rooms.Start();

	// Its sphere is the geometry's grown by the distance.
	const BoundingSphere *boxSphere = box->GetBoundingSphere();
	const BoundingSphere *shellSphere = shell->GetBoundingSphere();
	ASSERT_TRUE(boxSphere);
	ASSERT_TRUE(shellSphere);
	EXPECT_FLOAT_EQ(shellSphere->radius, boxSphere->radius + 0.25F);
	EXPECT_FLOAT_EQ(shellSphere->center.x, boxSphere->center.x);
	EXPECT_EQ(shell->GetRenderListIndex(), kEffectListLate);
	EXPECT_EQ(shell->GetRenderable()->GetRenderableFlags() & kRenderableShell, (uint32) kRenderableShell);

	rooms.Look(Point3D(2.0F, 5.0F, 1.5F), Vector3D(1.0F, 0.0F, 0.0F));
	rooms.Render();
	const Renderable *renderable = shell->GetRenderable();
	EXPECT_EQ(renderable->GetVertexCount(), box->GetVertexCount());
	EXPECT_EQ(renderable->GetVertexArray(kArrayPosition), box->GetVertexArray(kArrayPosition));
	EXPECT_EQ(renderable->GetIndexArray(), box->GetIndexArray());
	EXPECT_GT(renderable->GetFirstRenderSegment()->GetPrimitiveCount(), 0);
	EXPECT_EQ(renderable->GetRenderParameterTable()[0].x, 0.25F);

	// A shell without a geometry, as one read from a file is, never draws.
	EXPECT_EQ(loaded->GetRenderable()->GetVertexCount(), 0);
	std::unique_ptr<Effect> fromFile(Effect::New(kEffectShell));
	ASSERT_TRUE(fromFile);
	EXPECT_EQ(static_cast<ShellEffect *>(fromFile.get())->GetShellGeometry(), nullptr);
}
