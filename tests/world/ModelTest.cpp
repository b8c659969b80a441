#include "PackedTree.h"
#include "TreeKinds.h"

#include "support/DataFolderTest.h"
#include "support/PackedStream.h"
#include "world/Marker.h"
#include "world/Model.h"
#include "support/ObjectPointer.h"
#include "world/World.h"
#include "world/Zone.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::PackedStream;
using KzTest::TestNode;
using KzTest::TreeBytes;
using KzTest::TreeKindCounts;

namespace
{
	constexpr uint32 kCarType = 'CAR ';
	constexpr uint32 kNestType = 'NEST';
	constexpr uint32 kSeatLocator = 'SEAT';

	typedef Registrable<Model, ModelRegistration> ModelFamily;

	// A node with bounds of its own, so that a model holding it has a bounding sphere.
	class BallNode final : public Node
	{
		private:

			float		radius;

		public:

			explicit BallNode(float r) : Node('BALL')
			{
				radius = r;
			}

			Node *Replicate(void) const override
			{
				return (new BallNode(*this));
			}

			bool CalculateBoundingSphere(BoundingSphere *sphere) const override
			{
				sphere->center = Point3D(0.0F, 0.0F, 0.0F);
				sphere->radius = radius;
				return (true);
			}
	};

	Node *NamedNode(const char *name, uint32 flags = 0)
	{
		Node *node = new Node;
		node->SetNodeName(name);
		node->SetNodeFlags(flags);
		return (node);
	}

	// The car: a counted body with a wheel, a node left out of animation whose subnode is listed, a seat
	// locator, and a nested model whose nodes belong to it alone.
	Model *BuildCar(void)
	{
		Model *car = new Model;
		TestNode *body = new TestNode(7);
		body->SetNodeName("body");
		body->AppendSubnode(NamedNode("wheel"));
		car->AppendSubnode(body);

		Node *pivot = NamedNode("pivot", Node::kNodeAnimateInhibit);
		pivot->AppendSubnode(NamedNode("inner"));
		car->AppendSubnode(pivot);

		car->AppendSubnode(new LocatorMarker(kSeatLocator));

		Model *nested = new Model(kNestType);
		nested->AppendSubnode(NamedNode("hidden"));
		nested->AppendSubnode(new LocatorMarker('HOOK'));
		car->AppendSubnode(nested);
		return (car);
	}

	std::vector<std::string> TableNames(const Model *model)
	{
		std::vector<std::string> names;
		Node *const *table = model->GetAnimatedNodeTable();
		for (int32 a = 0; a < model->GetAnimatedNodeCount(); a++)
		{
			const char *name = table[a]->GetNodeName();
			names.push_back((name) ? std::string(name) : std::string(Text::TypeToString(table[a]->GetNodeType())));
		}

		return (names);
	}

	const std::vector<std::string> kCarTable = {"body", "wheel", "inner", "MARK"};

	bool AllNonpersistent(const Model *model)
	{
		for (const Node *node = model->GetFirstSubnode(); node; node = node->Next())
		{
			if (!(node->GetNodeFlags() & Node::kNodeNonpersistent))
			{
				return (false);
			}
		}

		return (true);
	}

	// Model files in "Data/Test/Mdl", the fallback model in "Data/Test/Kz".
	class ModelTest : public KzTest::DataFolderTest
	{
		protected:

			KzTest::TreeKindConstructors	constructors;

			void SetUp(void) override
			{
				TreeKindCounts::liveNodes = 0;
				ASSERT_NO_FATAL_FAILURE(StartData("model", {"Mdl", "Kz"}));
				std::unique_ptr<Model> car(BuildCar());
				ASSERT_EQ(car->SaveTree("Data/Test/Mdl/car.mdl", 0), kEngineOkay);

				Model missing;
				missing.AppendSubnode(NamedNode("question"));
				ASSERT_EQ(missing.SaveTree("Data/Test/Kz/missing.mdl", 0), kEngineOkay);
			}

			void TearDown(void) override
			{
				DataFolderTest::TearDown();
				EXPECT_EQ(TreeKindCounts::liveNodes, 0);
			}
	};
}

TEST_F(ModelTest, RegistrationIsFoundByTypeAndConstructsEmptyModels)
{
	{
		ModelRegistration car(kCarType, "Car", "Mdl/car", 2, 99);
		ModelRegistration again(kCarType, "Other", "Mdl/other");
		EXPECT_EQ(ModelFamily::FindRegistration(kCarType), &car);
		EXPECT_STREQ(car.GetModelName(), "Car");
		EXPECT_STREQ(car.GetResourceName(), "Mdl/car");
		EXPECT_EQ(car.GetModelFlags(), 2U);
		EXPECT_EQ(car.GetApplicationData(), 99U);
		EXPECT_EQ(car.GetPrototype(), nullptr);

		std::unique_ptr<Model> model(car.Construct());
		EXPECT_EQ(model->GetNodeType(), kNodeModel);
		EXPECT_EQ(model->GetModelType(), kCarType);
		EXPECT_EQ(model->GetFirstSubnode(), nullptr);
		EXPECT_EQ(model->GetUpdateMask(), (uint32) UpdateTree::kUpdateTransform);

		// Packed model data names its type first, in either byte order.
		for (bool foreign : {false, true})
		{
			PackedStream laid(foreign);
			laid.Word(kCarType).Word(0);
			Unpacker data = laid.Read();
			std::unique_ptr<Model> built(ModelFamily::Construct(data));
			ASSERT_TRUE(built) << foreign;
			EXPECT_EQ(built->GetModelType(), kCarType);
			EXPECT_EQ(data.GetRemainingSize(), 8U);
		}
	}

	EXPECT_EQ(ModelFamily::FindRegistration(kCarType), nullptr);
	EXPECT_EQ(Model::Get(kCarType), nullptr);
}

TEST_F(ModelTest, PreprocessedModelReceivesItsSubtreeOnce)
{
	ModelRegistration registration(kCarType, nullptr, "Mdl/car");
	Model model(kCarType);
	model.Preprocess();

	// The file's subtree, not persistent, and the animated-node table without the nested model's nodes or the
	// node marked not animated.
	ASSERT_EQ(model.GetSubnodeCount(), 4);
	EXPECT_TRUE(AllNonpersistent(&model));
	EXPECT_EQ(TableNames(&model), kCarTable);
	EXPECT_EQ(model.GetModelType(), kCarType);
	ASSERT_TRUE(registration.GetFirstInstance());
	EXPECT_EQ(registration.GetFirstInstance()->GetModel(), &model);

	ASSERT_TRUE(model.FindNode("wheel"));
	EXPECT_EQ(model.FindNode("wheel")->GetSuperNode()->GetNodeName(), std::string("body"));
	EXPECT_EQ(model.FindNode("inner")->GetSuperNode()->GetNodeName(), std::string("pivot"));
	EXPECT_EQ(model.FindNode("pivot"), nullptr);
	EXPECT_EQ(model.FindNode("hidden"), nullptr);
	EXPECT_EQ(model.FindNode("whee"), nullptr);

	// Locators are found in nested models too.
	LocatorMarker *seat = model.FindLocator(kSeatLocator);
	ASSERT_TRUE(seat);
	EXPECT_EQ(seat->GetSuperNode(), &model);
	LocatorMarker *hook = model.FindLocator('HOOK');
	ASSERT_TRUE(hook);
	EXPECT_EQ(hook->GetSuperNode()->GetNodeType(), kNodeModel);
	EXPECT_EQ(model.FindLocator('NONE'), nullptr);

	// A model that has its subtree is not filled again, but its table is rebuilt.
	delete model.FindNode("wheel");
	model.Preprocess();
	EXPECT_EQ(model.GetSubnodeCount(), 4);
	EXPECT_EQ(TableNames(&model), std::vector<std::string>({"body", "inner", "MARK"}));

	// Saved, the model keeps only its type.
	TreeBytes data = KzTest::PackMemoryForm(&model);
	std::unique_ptr<Node> read(Node::UnpackTree(data.data(), (uint32) data.size(), 0));
	ASSERT_TRUE(read);
	ASSERT_EQ(read->GetNodeType(), kNodeModel);
	EXPECT_EQ(static_cast<Model *>(read.get())->GetModelType(), kCarType);
	EXPECT_EQ(read->GetFirstSubnode(), nullptr);
}

TEST_F(ModelTest, WorldModelIsFilledWhileTheWorldIsPrepared)
{
	ModelRegistration registration(kCarType, nullptr, "Mdl/car");
	InfiniteZone *root = new InfiniteZone;
	Model *model = new Model(kCarType);
	model->SetNodePosition(Point3D(4.0F, 5.0F, 6.0F));
	root->AppendSubnode(model);

	World world(root);
	ASSERT_EQ(world.Preprocess(), kEngineOkay);
	EXPECT_EQ(TableNames(model), kCarTable);
	Node *wheel = model->FindNode("wheel");
	ASSERT_TRUE(wheel);
	EXPECT_EQ(wheel->GetWorld(), &world);
	EXPECT_EQ(wheel->GetWorldPosition(), Point3D(4.0F, 5.0F, 6.0F));
	EXPECT_EQ(model->FindLocator('HOOK')->GetWorld(), &world);
}

TEST_F(ModelTest, ModelBeingEditedIsNeverFilled)
{
	ModelRegistration registration(kCarType, nullptr, "Mdl/car");
	Model model(kCarType);
	model.SetManipulator(new Manipulator(&model));
	model.Preprocess();
	EXPECT_EQ(model.GetFirstSubnode(), nullptr);
	EXPECT_EQ(model.GetAnimatedNodeCount(), 0);
	EXPECT_EQ(model.GetAnimatedNodeTable(), nullptr);
	EXPECT_EQ(registration.GetFirstInstance(), nullptr);
}

TEST_F(ModelTest, LaterInstancesAreClonedFromTheFirstLiveOne)
{
	ModelRegistration registration(kCarType, nullptr, "Mdl/car");
	std::unique_ptr<Model> first(Model::Get(kCarType));
	ASSERT_TRUE(first);
	EXPECT_EQ(first->GetModelType(), kCarType);

	// With the file gone, instances still come from the live one, and a given model gets copies of its subnodes.
	ASSERT_EQ(std::remove("Data/Test/Mdl/car.mdl"), 0);
	first->SetNodePosition(Point3D(1.0F, 2.0F, 3.0F));
	std::unique_ptr<Model> second(Model::Get(kCarType));
	ASSERT_TRUE(second);
	EXPECT_EQ(second->GetNodePosition(), Point3D(1.0F, 2.0F, 3.0F));
	EXPECT_EQ(second->GetSubnodeCount(), 4);

	Model given(kCarType);
	given.Preprocess();
	EXPECT_EQ(TableNames(&given), kCarTable);
	EXPECT_TRUE(AllNonpersistent(&given));
	EXPECT_NE(given.FindNode("body"), first->FindNode("body"));
	EXPECT_EQ(static_cast<TestNode *>(given.FindNode("body"))->value, 7);

	// Deleting the first makes the next live instance the source.
	first.reset();
	EXPECT_EQ(registration.GetFirstInstance()->GetModel(), second.get());
	std::unique_ptr<Model> third(Model::Get(kCarType));
	ASSERT_TRUE(third);
	EXPECT_EQ(third->GetSubnodeCount(), 4);

	// A detached model is no longer a source; with none left, the missing file gives the fallback.
	second.reset();
	third.reset();
	given.Detach();
	EXPECT_EQ(registration.GetFirstInstance(), nullptr);
	std::unique_ptr<Model> fallback(Model::Get(kCarType));
	ASSERT_TRUE(fallback);
	EXPECT_EQ(fallback->GetModelType(), 0U);
	ASSERT_TRUE(fallback->GetFirstSubnode());
	EXPECT_STREQ(fallback->GetFirstSubnode()->GetNodeName(), "question");
}

TEST_F(ModelTest, EmptyOnlyInstanceIsFilledFromTheResourceAgain)
{
	ModelRegistration registration(kCarType, nullptr, "Mdl/car");
	Model model(kCarType);
	model.Preprocess();
	while (model.GetFirstSubnode())
	{
		delete model.GetFirstSubnode();
	}

	model.Preprocess();
	EXPECT_EQ(TableNames(&model), kCarTable);
	EXPECT_EQ(registration.GetFirstInstance()->Next(), nullptr);
}

TEST_F(ModelTest, PreloadedPrototypeServesEveryInstanceUntilReloaded)
{
	ModelRegistration registration(kCarType, nullptr, "Mdl/car", kModelPrecache);
	const Model *prototype = registration.GetPrototype();
	ASSERT_TRUE(prototype);
	EXPECT_EQ(prototype->GetModelType(), kCarType);
	EXPECT_EQ(registration.GetFirstInstance(), nullptr);

	ASSERT_EQ(std::remove("Data/Test/Mdl/car.mdl"), 0);
	std::unique_ptr<Model> model(Model::Get(kCarType));
	ASSERT_TRUE(model);
	EXPECT_EQ(model->GetSubnodeCount(), 4);
	EXPECT_EQ(registration.GetFirstInstance()->GetModel(), model.get());

	// Reloading without the file leaves no prototype; the live instance is the source now.
	registration.Reload();
	EXPECT_EQ(registration.GetPrototype(), nullptr);
	Model given(kCarType);
	given.Preprocess();
	EXPECT_EQ(TableNames(&given), kCarTable);
}

TEST_F(ModelTest, MissingResourceFallsBackToTheMissingModel)
{
	ModelRegistration registration('NONE', nullptr, "Mdl/none");

	// A given model keeps its type; one made by Get has type 0.
	Model given('NONE');
	given.Preprocess();
	ASSERT_EQ(given.GetSubnodeCount(), 1);
	EXPECT_STREQ(given.GetFirstSubnode()->GetNodeName(), "question");
	EXPECT_TRUE(AllNonpersistent(&given));
	EXPECT_EQ(given.GetModelType(), (uint32) 'NONE');
	given.Detach();

	std::unique_ptr<Model> made(Model::Get('NONE'));
	ASSERT_TRUE(made);
	EXPECT_EQ(made->GetModelType(), 0U);
	made.reset();

	// Without the fallback either, nothing is made and nothing is listed.
	ASSERT_EQ(std::remove("Data/Test/Kz/missing.mdl"), 0);
	Model empty('NONE');
	empty.Preprocess();
	EXPECT_EQ(empty.GetFirstSubnode(), nullptr);
	EXPECT_EQ(Model::Get('NONE'), nullptr);
	EXPECT_EQ(registration.GetFirstInstance(), nullptr);

	// A type without a registration stays empty.
	Model unknown('UNKN');
	unknown.Preprocess();
	EXPECT_EQ(unknown.GetFirstSubnode(), nullptr);
	EXPECT_EQ(Model::Get('UNKN'), nullptr);
}

TEST_F(ModelTest, InstancesOutliveTheirRegistration)
{
	auto registration = std::make_unique<ModelRegistration>(kCarType, nullptr, "Mdl/car");
	std::unique_ptr<Model> model(Model::Get(kCarType));
	ASSERT_TRUE(model);
	registration.reset();
	EXPECT_EQ(model->GetSubnodeCount(), 4);
	model->Detach();
}

TEST_F(ModelTest, BadNamesAndDataGiveNoModel)
{
	// Files that a name escaping the data folders would reach, and files that hold no model.
	std::unique_ptr<Model> car(BuildCar());
	ASSERT_EQ(car->SaveTree("Data/escape.mdl", 0), kEngineOkay);
	ASSERT_EQ(car->SaveTree("Data/Test/escape.mdl", 0), kEngineOkay);
	Node plain;
	ASSERT_EQ(plain.SaveTree("Data/Test/Mdl/plain.mdl", 0), kEngineOkay);
	std::ofstream("Data/Test/Mdl/short.mdl", std::ios::binary) << "KZ";

	for (const char *name : {"../escape", "../../escape", "/escape", "Mdl\\car", "Mdl/../Mdl/car", "", "Mdl/plain", "Mdl/short", "Mdl/absent"})
	{
		EXPECT_EQ(Model::New(name), nullptr) << name;
	}

	EXPECT_EQ(Model::New(nullptr), nullptr);

	// A registration with a bad name gets the fallback model, never the file behind the name.
	ModelRegistration registration('ESCP', nullptr, "../escape", kModelPrecache);
	EXPECT_EQ(registration.GetPrototype(), nullptr);
	Model model('ESCP');
	model.Preprocess();
	ASSERT_EQ(model.GetSubnodeCount(), 1);
	EXPECT_STREQ(model.GetFirstSubnode()->GetNodeName(), "question");
	model.Detach();

	std::unique_ptr<Model> loaded(Model::New("Mdl/car", 'TYPD'));
	ASSERT_TRUE(loaded);
	EXPECT_EQ(loaded->GetModelType(), (uint32) 'TYPD');
}

TEST(ModelPackingTest, ModelTypeTravelsInEitherByteOrder)
{
	Node root;
	Model *model = new Model(kCarType);
	root.AppendSubnode(model);

	TreeBytes data = KzTest::PackMemoryForm(&root);
	for (bool foreign : {false, true})
	{
		std::unique_ptr<Node> read = KzTest::ReadMemoryForm(data, foreign);
		ASSERT_TRUE(read) << foreign;
		Node *copy = read->GetFirstSubnode();
		ASSERT_TRUE(copy);
		ASSERT_EQ(copy->GetNodeType(), kNodeModel);
		EXPECT_EQ(static_cast<Model *>(copy)->GetModelType(), kCarType);
	}

	KzTest::ExpectDamageHandled(data, {0, 0xFFFFFFFFU, kNodeModel, 'TYPE'});

	// The older node type is read as a model; the copy keeps only the type.
	for (bool foreign : {false, true})
	{
		PackedStream laid(foreign);
		laid.Word(kNodeEntity).Terminator().Chunk('TYPE', 4).Word('JEEP').Terminator();
		Unpacker stream = laid.Read();
		std::unique_ptr<Node> node(Node::Create(stream));
		ASSERT_TRUE(node) << foreign;
		stream.Skip(4);
		node->Unpack(stream, 0);
		EXPECT_EQ(stream.GetResult(), kEngineOkay);
		EXPECT_EQ(stream.GetRemainingSize(), 0U);
		ASSERT_EQ(node->GetNodeType(), kNodeModel);
		EXPECT_EQ(static_cast<Model *>(node.get())->GetModelType(), (uint32) 'JEEP');

		node->AppendSubnode(new Node);
		std::unique_ptr<Node> copy(node->Clone());
		EXPECT_EQ(static_cast<Model *>(copy.get())->GetModelType(), (uint32) 'JEEP');
		EXPECT_EQ(copy->GetSubnodeCount(), 1);
		EXPECT_EQ(copy->GetUpdateMask(), (uint32) UpdateTree::kUpdateTransform);
	}
}

namespace
{
	// Two adjacent box rooms of 10 metres in a root zone, and a model of radius 1 in the first, in a world.
	class ModelBondTest : public KzTest::DataFolderTest
	{
		protected:

			std::unique_ptr<World>	world;
			BoxZone					*room = nullptr;
			BoxZone					*hall = nullptr;
			BoxZone					*far = nullptr;
			Model					*model = nullptr;

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(StartData("modelbond", {}));
				InfiniteZone *root = new InfiniteZone;
				KzTest::ObjectPointer<InfiniteZoneObject> rootObject(new InfiniteZoneObject);
				root->SetObject(rootObject.get());
				room = new BoxZone(Vector3D(10.0F, 10.0F, 10.0F));
				hall = new BoxZone(Vector3D(10.0F, 10.0F, 10.0F));
				hall->SetNodePosition(Point3D(10.0F, 0.0F, 0.0F));
				far = new BoxZone(Vector3D(10.0F, 10.0F, 10.0F));
				far->SetNodePosition(Point3D(30.0F, 0.0F, 0.0F));
				root->AppendSubnode(room);
				root->AppendSubnode(hall);
				root->AppendSubnode(far);

				model = new Model;
				model->AppendSubnode(new BallNode(1.0F));
				room->AppendSubnode(model);

				world = std::make_unique<World>(root);
				ASSERT_EQ(world->Preprocess(), kEngineOkay);
			}

			void TearDown(void) override
			{
				world.reset();
				DataFolderTest::TearDown();
			}

			void AddBond(Zone *zone)
			{
				zone->GetGeometryBondList()->Append(new Bond(model, zone, model->GetBondList()));
			}

			void MoveModel(const Point3D& position)
			{
				model->SetNodePosition(position);
				model->Invalidate();
				world->GetRootNode()->Update();
			}
	};
}

TEST_F(ModelBondTest, BondsToZonesTheModelLeftArePruned)
{
	constexpr uint32 kWorldBits = UpdateTree::kUpdatePostTransform1 | UpdateTree::kUpdatePostBounding;
	EXPECT_EQ(model->GetUpdateMask() & kWorldBits, kWorldBits);
	EXPECT_EQ(model->GetUpdateMask() & UpdateTree::kUpdateBoundingSphere, 0U);

	// Reaching over the wall keeps the hall's bond and drops the far zone's.
	AddBond(hall);
	AddBond(far);
	MoveModel(Point3D(9.5F, 5.0F, 5.0F));
	ASSERT_TRUE(model->GetBoundingSphere());
	EXPECT_EQ(model->GetBondList()->GetElementCount(), 1);
	EXPECT_TRUE(model->FindBondReference(hall));
	EXPECT_EQ(far->GetGeometryBondList()->GetElementCount(), 0);

	// Wholly inside its own room, it drops every bond, from both sides.
	AddBond(far);
	MoveModel(Point3D(5.0F, 5.0F, 5.0F));
	EXPECT_TRUE(model->GetBondList()->Empty());
	EXPECT_TRUE(hall->GetGeometryBondList()->Empty());
	EXPECT_TRUE(far->GetGeometryBondList()->Empty());

	// Detached, it runs neither pass any more.
	model->Detach();
	EXPECT_EQ(model->GetUpdateMask() & kWorldBits, 0U);
	delete model;
}

TEST_F(ModelBondTest, AModelFollowsItsPositionIntoTheNextZone)
{
	// Just over the wall into the hall: it moves under the hall without moving in the world, and stays bonded
	// to the room it still reaches into.
	MoveModel(Point3D(10.5F, 5.0F, 5.0F));
	EXPECT_EQ(model->GetSuperNode(), hall);
	EXPECT_EQ(model->GetOwningZone(), hall);
	EXPECT_NEAR(model->GetNodePosition().x, 0.5F, 1.0e-5F);
	EXPECT_NEAR(model->GetWorldPosition().x, 10.5F, 1.0e-5F);
	ASSERT_EQ(room->GetGeometryBondList()->GetElementCount(), 1);
	EXPECT_EQ(room->GetGeometryBondList()->First()->GetNode(), model);
	EXPECT_EQ(model->GetBondList()->GetElementCount(), 1);

	// Back into the room: the room's bond goes (the model is its own again) and the hall's is made.
	MoveModel(Point3D(-0.5F, 5.0F, 5.0F));
	EXPECT_EQ(model->GetSuperNode(), room);
	EXPECT_NEAR(model->GetWorldPosition().x, 9.5F, 1.0e-5F);
	EXPECT_TRUE(room->GetGeometryBondList()->Empty());
	EXPECT_EQ(hall->GetGeometryBondList()->GetElementCount(), 1);
}

TEST_F(ModelBondTest, ModelsAfterOneThatChangesZoneStillFollowTheirsInTheSameUpdate)
{
	// The walk meets the room's model first; it moves to the far zone, past the hall and its model.
	Model *other = new Model;
	other->AppendSubnode(new BallNode(1.0F));
	other->SetNodePosition(Point3D(5.0F, 5.0F, 5.0F));
	hall->AppendSubnode(other);
	other->Preprocess();

	model->SetNodePosition(Point3D(35.0F, 5.0F, 5.0F));
	model->Invalidate();
	other->SetNodePosition(Point3D(-5.0F, 5.0F, 5.0F));
	other->Invalidate();
	world->GetRootNode()->Update();

	EXPECT_EQ(model->GetSuperNode(), far);
	EXPECT_NEAR(model->GetWorldPosition().x, 35.0F, 1.0e-5F);
	EXPECT_EQ(other->GetSuperNode(), room);
	EXPECT_NEAR(other->GetWorldPosition().x, 5.0F, 1.0e-5F);
}

TEST_F(ModelBondTest, ModelOutsideAWorldOrBeingEditedRunsNoWorldPasses)
{
	Model alone;
	alone.Preprocess();
	EXPECT_EQ(alone.GetUpdateMask(), (uint32) UpdateTree::kUpdateTransform);

	Model *edited = new Model;
	edited->SetManipulator(new Manipulator(edited));
	room->AppendSubnode(edited);
	edited->Preprocess();
	EXPECT_EQ(edited->GetWorld(), world.get());
	EXPECT_EQ(edited->GetUpdateMask(), (uint32) UpdateTree::kUpdateTransform);
}
