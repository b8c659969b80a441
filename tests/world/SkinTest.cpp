#include "AnimationWorld.h"

#include "controllers/AnimationController.h"
#include "core/JobMgr.h"
#include "graphics/Renderable.h"
#include "support/SkinnedMesh.h"
#include "support/WorldTrees.h"
#include "world/Camera.h"
#include "world/SkinController.h"
#include "world/World.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace Kz;
using KzTest::BuildSkeleton;
using KzTest::SkinVertex;

namespace
{
	// The skeleton's bones in the bind pose, in model space: hips at (0, 0, 1), the others 1 above it and
	// their index along x.
	std::vector<Transform4D> SkeletonPose(void)
	{
		std::vector<Transform4D> pose;
		for (int32 index = 0; index < 5; index++)
		{
			Transform4D transform;
			transform.SetIdentity();
			transform.SetTranslation((index == 0) ? Point3D(0.0F, 0.0F, 1.0F) : Point3D((float) index, 0.0F, 2.0F));
			pose.push_back(transform);
		}

		return (pose);
	}

	Transform4D TurnAboutZ(float degrees, const Point3D& position)
	{
		Matrix3D rotation;
		rotation.SetRotationAboutZ(degrees * 0.017453292F);
		return (Transform4D(rotation, position));
	}

	void ExpectPoint(const Point3D& actual, const Point3D& expected, const char *what)
	{
		EXPECT_NEAR(actual.x, expected.x, 1e-4F) << what;
		EXPECT_NEAR(actual.y, expected.y, 1e-4F) << what;
		EXPECT_NEAR(actual.z, expected.z, 1e-4F) << what;
	}

	// A model of the five-bone skeleton and a mesh on its hips and left leg, in a world with job workers.
	class SkinTest : public KzTest::AnimationWorldTest
	{
		protected:

			std::unique_ptr<World>	world;
			Model					*model = nullptr;
			MeshGeometry			*mesh = nullptr;
			SkinController			*skin = nullptr;
			FrustumCamera			*camera = nullptr;

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(AnimationWorldTest::SetUp());
				ASSERT_EQ(Manager<JobMgr>::New(), kEngineOkay);
				TheJobMgr->StopWorkers();
				TheJobMgr->StartWorkers(2);
				Controller::RegisterStandardControllers();
				WriteAnimation("turn", KzTest::kTurnSource);
			}

			void TearDown(void) override
			{
				world.reset();
				Manager<JobMgr>::Delete();
				AnimationWorldTest::TearDown();
			}

			// A: hips alone; B: left leg alone; C: half each; D: half the hips and nothing else.
			static GeometryObject *BuildMeshObject(void)
			{
				const std::vector<SkinVertex> vertex = {
					{Point3D(0.5F, 0.0F, 1.5F), Vector2D(0.0F, 0.0F), 1, {0, 0}, {1.0F, 0.0F}},
					{Point3D(1.0F, 0.0F, 2.5F), Vector2D(1.0F, 0.0F), 1, {1, 0}, {1.0F, 0.0F}},
					{Point3D(0.5F, 0.0F, 2.0F), Vector2D(1.0F, 1.0F), 2, {0, 1}, {0.5F, 0.5F}},
					{Point3D(0.5F, 0.0F, 1.5F), Vector2D(0.0F, 1.0F), 1, {0, 0}, {0.5F, 0.0F}}};
				return (KzTest::BuildSkinnedObject(vertex, {0, 1, 2, 0, 2, 3}, {0, 1, 2, 3, 4}, SkeletonPose()));
			}

			void StartWorld(Node *skeletonHolder = nullptr)
			{
				InfiniteZone *root = KzTest::NewRootZone();
				model = BuildSkeleton();
				mesh = KzTest::NewSkinnedMesh(BuildMeshObject());
				skin = new SkinController;
				mesh->SetController(skin);
				if (skeletonHolder)
				{
					skeletonHolder->AppendSubnode(model->GetFirstSubnode());
					skeletonHolder->AppendSubnode(mesh);
					root->AppendSubnode(skeletonHolder);
					delete model;
					model = nullptr;
				}
				else
				{
					model->AppendSubnode(mesh);
					root->AppendSubnode(model);
				}

				camera = new FrustumCamera(2.0F, 0.75F);
				camera->SetNodePosition(Point3D(0.0F, -10.0F, 1.0F));
				root->AppendSubnode(camera);

				world = std::make_unique<World>(root);
				ASSERT_EQ(world->Preprocess(), kEngineOkay);

				// The frame of a camera change moves no controllers.
				world->SetCamera(camera);
				world->Move();
			}

			// A frame: the clock, the world's motion and update, then the render pass's processing of the
			// visible mesh and the finish of the world's jobs before anything would be drawn.
			void Frame(int32 ms)
			{
				AnimationWorldTest::Frame(ms);
				world->Move();
				world->Update();
				world->ProcessGeometry(mesh, camera);
				world->FinishWorldJobs();
			}
	};
}

TEST_F(SkinTest, SkinnedModelPlaysItsAnimationAndTheVerticesFollowTheKeys)
{
	ASSERT_NO_FATAL_FAILURE(StartWorld());
	AnimationController *animation = new AnimationController;
	animation->SetAnimationName("Anim/turn");
	animation->SetAnimationMode(kAnimationPlayForward);
	model->SetController(animation);
	model->Preprocess();
	ASSERT_EQ(skin->GetSkinBoneCount(), 5);
	EXPECT_EQ(skin->GetSkinBone(1), model->FindNode("leftLeg"));

	// At 60 ms the hips are halfway between the frames at 22.5 and 45 degrees, at (1.5, 0, 0.75).
	struct TimeCase
	{
		int32	ms;
		float	angle;
		Point3D	hips;
	};

	const TimeCase cases[] = {{60, 33.75F, Point3D(1.5F, 0.0F, 0.75F)}, {100, 90.0F, Point3D(4.0F, 0.0F, 2.0F)}};
	std::vector<Point3D> previous;
	for (const TimeCase& c : cases)
	{
		Frame(c.ms);
		ASSERT_TRUE(skin->GetSkinJob()->Finished());
		Transform4D hips = TurnAboutZ(c.angle, c.hips);
		Point3D a = hips * Point3D(0.5F, 0.0F, 0.5F);
		Point3D b = hips * Point3D(1.0F, 1.0F, 1.5F);
		const Point3D *position = skin->GetPositionArray();
		ASSERT_TRUE(position);
		ExpectPoint(position[0], a, "hips alone");
		ExpectPoint(position[1], b, "leg alone");
		// The vertex of both bones is taken through each, from where it lies in each bone's space.
		Point3D c0 = hips * Point3D(0.5F, 0.0F, 1.0F);
		Point3D c1 = hips * Point3D(0.5F, 1.0F, 1.0F);
		ExpectPoint(position[2], Point3D((c0.x + c1.x) * 0.5F, (c0.y + c1.y) * 0.5F, (c0.z + c1.z) * 0.5F), "half each");
		ExpectPoint(position[3], Point3D(a.x * 0.5F, a.y * 0.5F, a.z * 0.5F), "half a weight");

		// The previous positions are the last pass's; the first pass has none but its own.
		const Point3D *expectedPrevious = (previous.empty()) ? position : previous.data();
		for (int32 v = 0; v < 4; v++)
		{
			ExpectPoint(skin->GetPreviousPositionArray()[v], expectedPrevious[v], "previous");
		}

		previous.assign(position, position + 4);

		const BoundingSphere& sphere = skin->GetSkinBoundingSphere();
		for (int32 v = 0; v < 4; v++)
		{
			EXPECT_LE(Magnitude(position[v] - sphere.center), sphere.radius + 1e-4F) << v;
		}

		EXPECT_EQ(mesh->GetMeshSphere().center, sphere.center);
		EXPECT_EQ(mesh->GetMeshSphere().radius, sphere.radius);
	}

	// Without a new animation step the mesh is not skinned again.
	EXPECT_FALSE(skin->GetControllerFlags() & Controller::kControllerUpdate);

	// The pass is a job for the workers, in the world's list until the world finishes it before drawing.
	model->Animate();
	world->ProcessGeometry(mesh, camera);
	ExtendedJob *job = skin->GetSkinJob();
	EXPECT_TRUE(job->ListElement<ExtendedJob>::GetOwningList());
	world->FinishWorldJobs();
	EXPECT_FALSE(job->ListElement<ExtendedJob>::GetOwningList());
	EXPECT_TRUE(job->Finished());
}

TEST_F(SkinTest, NormalsTangentsAndPlanesFollowTheDeformedTriangles)
{
	ASSERT_NO_FATAL_FAILURE(StartWorld());
	model->SetRootAnimator(nullptr);
	skin->SetControllerFlags(skin->GetControllerFlags() | Controller::kControllerUpdate);
	Frame(16);

	// In the bind pose the triangles lie in the plane y = 0, wound to face -y; their area weights the normals.
	const Point3D *position = skin->GetPositionArray();
	const Vector3D *normal = skin->GetNormalArray();
	const Vector4D *tangent = skin->GetTangentArray();
	const Vector4D *plane = skin->GetPlaneArray();
	ASSERT_TRUE(plane);
	ExpectPoint(position[1], Point3D(1.0F, 0.0F, 2.5F), "bind pose");
	for (int32 v = 0; v < 3; v++)
	{
		EXPECT_NEAR(normal[v].x, 0.0F, 1e-5F);
		EXPECT_LT(normal[v].y, 0.0F) << v;
		EXPECT_GT(tangent[v].x, 0.0F) << v;
	}

	// The fourth vertex shares the first one's position, and with it its normal.
	EXPECT_EQ(normal[3], normal[0]);
	EXPECT_NEAR(plane[0].y * position[1].y + plane[0].x * position[1].x + plane[0].z * position[1].z + plane[0].w, 0.0F, 1e-4F);

	// Handedness comes from the level when the level is new, and stays otherwise.
	EXPECT_EQ(tangent[0].w, 1.0F);
	EXPECT_EQ(tangent[1].w, -1.0F);
	float *handedness = mesh->GetGeometryObject()->GetGeometryLevel(0)->GetArray<float>(kArrayTangentSign);
	handedness[0] = -1.0F;
	skin->SetControllerFlags(skin->GetControllerFlags() | Controller::kControllerUpdate);
	Frame(16);
	EXPECT_EQ(skin->GetTangentArray()[0].w, 1.0F);
	EXPECT_NE(skin->GetPreviousPositionArray(), skin->GetPositionArray());
	EXPECT_EQ(mesh->GetVertexArray(kArrayPosition), skin->GetPositionArray());
	EXPECT_EQ(mesh->GetVertexArray(kArrayPrevious), skin->GetPreviousPositionArray());
	EXPECT_EQ(mesh->GetVertexArrayOffset(kArrayPrevious), 12U);

	// After a change of level the first pass shows no motion and takes the level's handedness.
	mesh->SelectGeometryLevel(0);
	Frame(16);
	EXPECT_EQ(skin->GetTangentArray()[0].w, -1.0F);
	EXPECT_EQ(skin->GetPreviousPositionArray(), skin->GetPositionArray());

	EXPECT_EQ(mesh->GetVertexArrayOffset(kArrayPrevious), 0U);

	// Stopping motion shows the last pose as its own previous pose.
	skin->StopMotion();
	EXPECT_EQ(skin->GetPreviousPositionArray(), skin->GetPositionArray());
	EXPECT_EQ(mesh->GetVertexArray(kArrayPrevious), mesh->GetVertexArray(kArrayPosition));
	EXPECT_EQ(mesh->GetVertexArrayOffset(kArrayPrevious), 0U);
}

TEST_F(SkinTest, BonesAreFoundBelowTheNearestNodeThatIsNotABone)
{
	// The skeleton under a plain node: the bones are searched in pre-order; a skin bone without its bone
	// (index 2 is absent) keeps its bind transform alone, which the fourth vertex now follows.
	Node *holder = new Node;
	ASSERT_NO_FATAL_FAILURE(StartWorld(holder));
	uint8 *skinData = static_cast<uint8 *>(mesh->GetGeometryObject()->GetGeometryLevel(0)->GetSkinData());
	const SkinWeight third = {2, 1.0F};
	memcpy(skinData + 48, &third, sizeof(SkinWeight));
	Bone *hips = static_cast<Bone *>(holder->GetFirstSubnode());
	delete hips->GetFirstSubnode()->Next();
	skin->Preprocess();
	EXPECT_EQ(skin->GetSkinBone(0), hips);
	EXPECT_EQ(skin->GetSkinBone(1), hips->GetFirstSubnode());
	EXPECT_EQ(skin->GetSkinBone(2), nullptr);
	EXPECT_TRUE(skin->GetSkinBone(3));

	skin->SetControllerFlags(skin->GetControllerFlags() | Controller::kControllerUpdate);
	Frame(16);
	ExpectPoint(skin->GetPositionArray()[0], Point3D(0.5F, 0.0F, 1.5F), "bind pose");
	ExpectPoint(skin->GetPositionArray()[3], Point3D(-1.5F, 0.0F, -0.5F), "bind transform alone");
}

TEST_F(SkinTest, OnlySkinnedMeshesTakeTheControllerAndOnlyDirectMeshesAreMarkedByAnimation)
{
	ASSERT_NO_FATAL_FAILURE(StartWorld());
	const ControllerRegistration *registration = Registrable<Controller, ControllerRegistration>::FindRegistration(kControllerSkin);
	ASSERT_TRUE(registration);
	EXPECT_TRUE(SkinController::ValidNode(mesh));
	EXPECT_FALSE(SkinController::ValidNode(model));

	MeshGeometry rigid;
	MeshGeometryObject *object = new MeshGeometryObject;
	ASSERT_TRUE(object->SetGeometryLevelCount(1));
	rigid.SetObject(object);
	object->Release();
	EXPECT_FALSE(SkinController::ValidNode(&rigid));

	// The deformed mesh keeps its shadows out of the light caches and takes its arrays from the controller.
	const GeometryObject *skinned = mesh->GetGeometryObject();
	EXPECT_TRUE(skinned->GetGeometryFlags() & kGeometryShadowCacheInhibit);
	EXPECT_EQ(skinned->GetVertexExclusionMask() & 0x47, 0x47);
	EXPECT_EQ(skin->GetVertexBuffer()->GetBufferSize(), 4U * 52U);
	EXPECT_TRUE(mesh->GetRenderableFlags() & kRenderableNormalizeNormal);
	EXPECT_EQ(mesh->GetMeshFlags(), (uint32) kMeshOwnBoundingSphere);
	for (int32 index : {(int32) kArrayPosition, (int32) kArrayPrevious, (int32) kArrayNormal, (int32) kArrayTangent})
	{
		EXPECT_EQ(mesh->GetArrayVertexBuffer(index), skin->GetVertexBuffer()) << index;
	}

	EXPECT_EQ(mesh->GetVertexArray(kArrayNormal), skin->GetNormalArray());
	EXPECT_EQ(mesh->GetVertexArrayOffset(kArrayNormal), 24U);
	EXPECT_EQ(mesh->GetVertexArray(kArrayTangent), skin->GetTangentArray());
	EXPECT_EQ(mesh->GetVertexArrayOffset(kArrayTangent), 36U);

	std::unique_ptr<Controller> copy(skin->Replicate());
	EXPECT_EQ(copy->GetControllerType(), (Type) kControllerSkin);
	EXPECT_EQ(static_cast<SkinController *>(copy.get())->GetSkinBoneCount(), 0);

	// Animating marks the mesh below the model, not one below a bone.
	MeshGeometry *deeper = KzTest::NewSkinnedMesh(BuildMeshObject());
	SkinController *deeperSkin = new SkinController;
	deeper->SetController(deeperSkin);
	model->GetFirstSubnode()->AppendSubnode(deeper);
	model->SetRootAnimator(new MergeAnimator(model));
	skin->SetControllerFlags(0);
	model->Animate();
	EXPECT_TRUE(skin->GetControllerFlags() & Controller::kControllerUpdate);
	EXPECT_FALSE(deeperSkin->GetControllerFlags() & Controller::kControllerUpdate);
}
