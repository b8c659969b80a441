#include "AnimationWorld.h"

#include "ToolFile.h"
#include "WorldSource.h"
#include "controllers/AnimationController.h"
#include "core/JobMgr.h"
#include "graphics/Renderable.h"
#include "support/SkinnedMesh.h"
#include "support/WorldTrees.h"
#include "world/Camera.h"
#include "world/SkinController.h"
#include "world/World.h"
#include "world/WorldMgr.h"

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

	// The tool-built test model (tests/world/data/tubes.model): two tubes on a base, each skinned to a low
	// and a high bone. Skin bones: 0 leftLow, 1 leftHigh, 2 rightLow, 3 rightHigh.
	const char *const kTubeBone[4] = {"leftLow", "leftHigh", "rightLow", "rightHigh"};

	// The skin bones in model space: the low bones at rest, the tops turned by the given rotations.
	struct TubePose
	{
		Transform4D		bone[4];

		TubePose(const Quaternion& leftTop, const Quaternion& rightTop)
		{
			Matrix3D identity;
			identity.SetIdentity();
			bone[0] = Transform4D(identity, Point3D(-1.0F, 0.0F, 0.0F));
			bone[1] = Transform4D(leftTop.GetRotationMatrix(), Point3D(-1.0F, 0.0F, 1.0F));
			bone[2] = Transform4D(identity, Point3D(1.0F, 0.0F, 0.0F));
			bone[3] = Transform4D(rightTop.GetRotationMatrix(), Point3D(1.0F, 0.0F, 1.0F));
		}

		// Where a vertex of the bind pose goes: a tube's bottom ring follows its low bone, its middle ring
		// (z = 1) half each, its top ring its high bone.
		Point3D Skin(const Point3D& p) const
		{
			static const TubePose rest(Quaternion(0.0F, 0.0F, 0.0F, 1.0F), Quaternion(0.0F, 0.0F, 0.0F, 1.0F));
			int32 low = (p.x < 0.0F) ? 0 : 2;
			float highWeight = p.z * 0.5F;
			Point3D a = bone[low] * (Inverse(rest.bone[low]) * p);
			Point3D b = bone[low + 1] * (Inverse(rest.bone[low + 1]) * p);
			return (Point3D(a.x + (b.x - a.x) * highWeight, a.y + (b.y - a.y) * highWeight, a.z + (b.z - a.z) * highWeight));
		}
	};

	Quaternion Turn(float degrees, const Vector3D& axis)
	{
		Quaternion q;
		q.SetRotationAboutAxis(degrees * 0.017453292F, axis);
		return (q);
	}

	// Weighted quaternions, normalised: what a blend of two poses turns by.
	Quaternion Blend(float w1, const Quaternion& q1, float w2, const Quaternion& q2)
	{
		Quaternion q = q1 * w1 + q2 * w2;
		return (q.Normalize());
	}

	std::string ReadTestData(const char *name)
	{
		KzTools::Bytes bytes;
		EXPECT_TRUE(KzTools::ReadFileBytes(std::string(KZ_SOURCE_DIR) + "/tests/world/data/" + name, bytes)) << name;
		return (std::string(bytes.begin(), bytes.end()));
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

				// The tube model and its animations, written by the content tools from their sources; the world
				// manager registers the object kinds that the model's source names and its file holds.
				ASSERT_EQ(Manager<WorldMgr>::New(), kEngineOkay);
				std::string error;
				ASSERT_TRUE(KzTools::WriteWorldFile(ReadTestData("tubes.model"), "Data/Test/Model/tubes.mdl", error)) << error;
				WriteAnimation("bend", ReadTestData("bend.anim").c_str());
				WriteAnimation("sway", ReadTestData("sway.anim").c_str());

				ASSERT_EQ(Manager<JobMgr>::New(), kEngineOkay);
				TheJobMgr->StopWorkers();
				TheJobMgr->StartWorkers(2);
				Controller::RegisterStandardControllers();
				WriteAnimation("turn", KzTest::kTurnSource);
			}

			void TearDown(void) override
			{
				world.reset();
				if (TheResourceMgr)
				{
					TheResourceMgr->FlushCache(&ModelResource::descriptor);
				}

				Manager<JobMgr>::Delete();
				Manager<WorldMgr>::Delete();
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
				model = BuildSkeleton();
				mesh = KzTest::NewSkinnedMesh(BuildMeshObject());
				skin = new SkinController;
				mesh->SetController(skin);
				if (skeletonHolder)
				{
					skeletonHolder->AppendSubnode(model->GetFirstSubnode());
					skeletonHolder->AppendSubnode(mesh);
					delete model;
					model = nullptr;
					StartWorldOf(skeletonHolder);
					return;
				}

				model->AppendSubnode(mesh);
				StartWorldOf(model);
			}

			// The tube model as the engine loads it, in a world of its own.
			void StartTubes(void)
			{
				model = Model::New("Model/tubes", 0, 0);
				ASSERT_TRUE(model);
				Node *node = model->GetLastSubnode();
				ASSERT_TRUE((node) && (node->GetNodeType() == kNodeGeometry));
				mesh = static_cast<MeshGeometry *>(node);
				ASSERT_TRUE(mesh->GetController());
				ASSERT_EQ(mesh->GetController()->GetControllerType(), (Type) kControllerSkin);
				skin = static_cast<SkinController *>(mesh->GetController());
				StartWorldOf(model);
			}

			void StartWorldOf(Node *node)
			{
				InfiniteZone *root = KzTest::NewRootZone();
				root->AppendSubnode(node);
				camera = new FrustumCamera(2.0F, 0.75F);
				camera->SetNodePosition(Point3D(0.0F, -10.0F, 1.0F));
				root->AppendSubnode(camera);

				world = std::make_unique<World>(root);
				ASSERT_EQ(world->Preprocess(), kEngineOkay);

				// The frame of a camera change moves no controllers.
				world->SetCamera(camera);
				world->Move();
			}

			FrameAnimator *Play(const char *name, const char *node, float ms)
			{
				FrameAnimator *animator = new FrameAnimator(model, (node) ? model->FindNode(node) : nullptr);
				animator->SetAnimation(name);
				animator->GetFrameInterpolator()->SetValue(ms);
				return (animator);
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

			// Every skinned vertex against where the pose takes its bind position.
			void ExpectSkinned(const TubePose& pose, const char *what) const
			{
				const GeometryLevel *level = mesh->GetGeometryObject()->GetGeometryLevel(0);
				const Point3D *bind = level->GetArray<Point3D>(kArrayPosition);
				const Point3D *position = skin->GetPositionArray();
				ASSERT_TRUE(position);
				for (int32 v = 0; v < level->GetVertexCount(); v++)
				{
					ExpectPoint(position[v], pose.Skin(bind[v]), what);
				}
			}
	};
}

TEST_F(SkinTest, ToolBuiltTubesCarryTheirSkinAndMaterialsThroughTheFile)
{
	ASSERT_NO_FATAL_FAILURE(StartTubes());

	// Bones are numbered in the source's order (base 0), and the skin finds each of its bones by that number.
	ASSERT_EQ(skin->GetSkinBoneCount(), 4);
	const GeometryLevel *level = mesh->GetGeometryObject()->GetGeometryLevel(0);
	for (int32 b = 0; b < 4; b++)
	{
		EXPECT_EQ(skin->GetSkinBone(b), model->FindNode(kTubeBone[b])) << b;
		EXPECT_EQ(level->GetArray<uint16>(kArrayBoneIndex)[b], b + 1);
	}

	// The sides share their 24 corners, and the caps, a surface of their own, have 16 of theirs; the skin
	// controller makes normals, tangents and planes, so the level keeps the normal remap and the handedness.
	EXPECT_EQ(level->GetVertexCount(), 40);
	EXPECT_EQ(level->GetArrayDescriptor(kArrayTriangle)->elementCount, 40U);
	for (int32 slot : {(int32) kArrayNormal, (int32) kArrayTangent, (int32) kArrayPlane})
	{
		EXPECT_EQ(level->GetArray(slot), nullptr) << slot;
	}

	EXPECT_TRUE(level->GetArray(kArrayNormalRemap));
	EXPECT_TRUE(level->GetArray(kArrayTangentSign));

	// Sides and caps draw with their own materials, one segment each.
	EXPECT_EQ(mesh->GetMaterialCount(), 2);
	EXPECT_NE(mesh->GetMaterialObject(0), mesh->GetMaterialObject(1));
	EXPECT_EQ(level->GetArrayDescriptor(kArraySegment)->elementCount, 2U);

	// In the bind pose every vertex stays where it was given.
	Quaternion still(0.0F, 0.0F, 0.0F, 1.0F);
	model->SetRootAnimator(nullptr);
	skin->SetControllerFlags(skin->GetControllerFlags() | Controller::kControllerUpdate);
	Frame(16);
	ExpectSkinned(TubePose(still, still), "bind pose");
}

TEST_F(SkinTest, SkinnedModelPlaysItsAnimationAndTheVerticesFollowTheKeys)
{
	ASSERT_NO_FATAL_FAILURE(StartTubes());
	AnimationController *animation = new AnimationController;
	animation->SetAnimationName("Anim/bend");
	animation->SetAnimationMode(kAnimationPlayForward);
	model->SetController(animation);
	model->Preprocess();

	// The keys turn the left top from 0 to 90 degrees over frames 0 to 4, 40 ms apart: at 60 ms it is halfway
	// between the frames at 22.5 and 45 degrees; past the end it stays on the last frame.
	struct TimeCase
	{
		int32	ms;
		float	angle;
	};

	const TimeCase cases[] = {{60, 33.75F}, {40, 56.25F}, {100, 90.0F}};
	const Vector3D xAxis(1.0F, 0.0F, 0.0F);
	std::vector<Point3D> previous;
	int32 vertexCount = mesh->GetGeometryObject()->GetGeometryLevel(0)->GetVertexCount();
	for (const TimeCase& c : cases)
	{
		Frame(c.ms);
		ASSERT_TRUE(skin->GetSkinJob()->Finished());
		ExpectSkinned(TubePose(Turn(c.angle, xAxis), Quaternion(0.0F, 0.0F, 0.0F, 1.0F)), "bend");

		// The previous positions are the last pass's; the first pass has none but its own.
		const Point3D *position = skin->GetPositionArray();
		const Point3D *expectedPrevious = (previous.empty()) ? position : previous.data();
		for (int32 v = 0; v < vertexCount; v++)
		{
			ExpectPoint(skin->GetPreviousPositionArray()[v], expectedPrevious[v], "previous");
		}

		previous.assign(position, position + vertexCount);

		const BoundingSphere& sphere = skin->GetSkinBoundingSphere();
		for (int32 v = 0; v < vertexCount; v++)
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

TEST_F(SkinTest, BlendedAndMergedAnimationsDeformTheSkin)
{
	ASSERT_NO_FATAL_FAILURE(StartTubes());
	const Vector3D xAxis(1.0F, 0.0F, 0.0F);
	const Vector3D yAxis(0.0F, 1.0F, 0.0F);
	const Quaternion still(0.0F, 0.0F, 0.0F, 1.0F);

	// Both animations at their ends, blended a quarter of the bend with three quarters of the sway.
	BlendAnimator *blend = new BlendAnimator(model);
	FrameAnimator *bend = Play("Anim/bend", nullptr, 160.0F);
	FrameAnimator *sway = Play("Anim/sway", nullptr, 160.0F);
	blend->AppendSubnode(bend);
	blend->AppendSubnode(sway);
	bend->GetWeightInterpolator()->SetValue(0.25F);
	sway->GetWeightInterpolator()->SetValue(0.75F);
	model->SetRootAnimator(blend);
	model->Animate();
	Frame(16);
	ExpectSkinned(TubePose(Blend(0.25F, Turn(90.0F, xAxis), 0.75F, still), Blend(0.25F, still, 0.75F, Turn(90.0F, yAxis))), "blend");

	// Each tube plays its own animation at its own time: the bend halfway on the left, the sway at its end on
	// the right; the base is no one's.
	MergeAnimator *merge = new MergeAnimator(model);
	merge->AppendSubnode(Play("Anim/bend", "leftLow", 80.0F));
	merge->AppendSubnode(Play("Anim/sway", "rightLow", 160.0F));
	model->SetRootAnimator(merge);
	model->Animate();
	EXPECT_EQ(merge->GetFirstIndex(), 1);
	EXPECT_EQ(merge->GetNodeCount(), 4);
	Frame(16);
	ExpectSkinned(TubePose(Turn(45.0F, xAxis), Turn(90.0F, yAxis)), "merge");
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
