/*
 * Exercises how controllers are built by type, packed, copied, given slots in a world's table and
 * moved once per frame. The registration, pack and copy tests run without managers; the tests that
 * need a world use a fixture that starts the message manager, then the world manager, and installs
 * a root zone whose nodes carry recording controllers. Those controllers count their moves, sleeps
 * and updates, so a test runs WorldTask or ProcessGeometry and then compares the counters. A
 * registration counts only while its object lives, so what a type builds depends on which
 * registration objects exist at that moment and which was made first.
 */
#include "ControllerKinds.h"

#include "geometry/GeometryKinds.h"
#include "support/PackedStream.h"
#include "world/Camera.h"
#include "world/Manipulator.h"
#include "world/NodeTree.h"

#include <gtest/gtest.h>

using namespace Kz;
using KzTest::AddRecorder;
using KzTest::CodeWorld;
using KzTest::PackedStream;
using KzTest::RecorderRegistration;
using KzTest::RecordingController;
using KzTest::kRecorderType;

namespace
{
	// Gives direct access to FindRegistration and Construct, which take a type or a reader where
	// Controller::New takes just a type.
	typedef Registrable<Controller, ControllerRegistration> ControllerFamily;

	// Tells the class that built a controller of the recorder's type apart by a flag of its own.
	class OtherController : public Controller
	{
		public:

			OtherController() : Controller(kRecorderType)
			{
				// A recorder starts with flags 0, so this bit shows which class was built even
				// though both report the same type.
				SetControllerFlags(0x100);
			}
	};

	// Peeks at the type without moving the cursor and returns null for a type it does not know, so
	// the caller can tell that nothing was built. The caller owns the controller it gets.
	Controller *BuildApplicationController(Unpacker& data, uint32)
	{
		return ((data.PeekType() == 'APPL') ? new Controller('APPL') : nullptr);
	}

	// The message manager and the world manager, and worlds built in code.
	class ControllerWorldTest : public testing::Test
	{
		protected:

			// Registered for the whole test: it is constructed before SetUp runs and destroyed
			// after TearDown.
			RecorderRegistration			recorder;
			// Held by pointer because it is built after the managers exist and destroyed before
			// they go, which a plain member could not do.
			std::unique_ptr<CodeWorld>		worlds;

			void SetUp(void) override
			{
				// A failed ASSERT leaves SetUp at once, and the test body is then skipped.
				ASSERT_EQ(Manager<MessageMgr>::New(), kEngineOkay);
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);
				worlds = std::make_unique<CodeWorld>();
			}

			void TearDown(void) override
			{
				// Undoes SetUp in reverse, so the worlds go while both managers still exist.
				worlds.reset();
				WorldMgr::Delete();
				Manager<MessageMgr>::Delete();
			}
	};
}

TEST(ControllerRegistrationTest, ControllersAreBuiltByTypeFromEitherByteOrder)
{
	RecorderRegistration recorder;
	Constructor<Controller> application(&BuildApplicationController);
	Constructable<Controller>::constructorList.Append(&application);

	for (bool foreign : {false, true})
	{
		PackedStream data(foreign);
		// Two words are written, the type and a 0, so eight bytes remaining after Construct means
		// that it consumed none.
		data.Word(kRecorderType).Word(0);
		Unpacker reader = data.Read();
		std::unique_ptr<Controller> controller(ControllerFamily::Construct(reader, 0));
		ASSERT_TRUE(controller) << foreign;
		EXPECT_EQ(controller->GetControllerType(), kRecorderType);
		// Index -1 means that no slot has been given yet; it changes when stored data sets it or
		// when the controller enters a world.
		EXPECT_EQ(controller->GetControllerIndex(), -1);
		EXPECT_EQ(controller->GetTargetNode(), nullptr);
		EXPECT_EQ(reader.GetRemainingSize(), 8U) << "the cursor stays on the type";

		// A type no registration knows goes to the application's constructors.
		PackedStream other(foreign);
		other.Word('APPL');
		Unpacker otherReader = other.Read();
		std::unique_ptr<Controller> applicationController(ControllerFamily::Construct(otherReader, 0));
		ASSERT_TRUE(applicationController);
		EXPECT_EQ(applicationController->GetControllerType(), Type('APPL'));
	}

	std::unique_ptr<Controller> built(Controller::New(kRecorderType));
	ASSERT_TRUE(built);
	EXPECT_EQ(built->GetControllerFlags(), 0U) << "a registered type starts awake";
	// New takes the same fallback as Construct: 'APPL' has no registration, so the application's
	// constructor builds it. The temporary unique_ptr deletes the controller at the end of the
	// line.
	EXPECT_TRUE(std::unique_ptr<Controller>(Controller::New('APPL')));
	EXPECT_FALSE(std::unique_ptr<Controller>(Controller::New('NONE')));

	PackedStream cut;
	cut.Word(kRecorderType);
	// The reader gets two bytes, half of the four-byte type, so there is no whole type to look up
	// and nothing may be built.
	Unpacker cutReader = cut.Read(2);
	EXPECT_FALSE(std::unique_ptr<Controller>(ControllerFamily::Construct(cutReader, 0)));

	// With the constructor off the list nothing builds 'APPL' any more, which shows that the
	// earlier success came from this list.
	Constructable<Controller>::constructorList.Remove(&application);
	EXPECT_FALSE(std::unique_ptr<Controller>(Controller::New('APPL')));
}

TEST(ControllerRegistrationTest, FirstRegistrationWinsAndNamesDecideValidNodes)
{
	// The two nodes differ in their type alone; the recorder's registration accepts 'TNOD' and
	// refuses 'XXXX'.
	Node testNode('TNOD');
	Node otherNode('XXXX');
	{
		// Kept on the heap so that it can be destroyed in the middle of the test while the second
		// registration still exists.
		std::unique_ptr<RecorderRegistration> first = std::make_unique<RecorderRegistration>();
		ControllerReg<OtherController> second(kRecorderType, "Other");
		EXPECT_EQ(ControllerFamily::FindRegistration(kRecorderType), &first->registration);
		std::unique_ptr<Controller> built(Controller::New(kRecorderType));
		ASSERT_TRUE(built);
		EXPECT_EQ(built->GetControllerFlags() & 0x100, 0U) << "built by the first registration";
		EXPECT_STREQ(ControllerFamily::FindRegistration(kRecorderType)->GetDisplayName(), "Recorder");

		EXPECT_TRUE(first->registration.ValidNode(&testNode));
		EXPECT_FALSE(first->registration.ValidNode(&otherNode));

		// Without a display name the type is built but offered for no node.
		ControllerReg<RecordingController> unnamed('UNNM', nullptr);
		EXPECT_TRUE(std::unique_ptr<Controller>(Controller::New('UNNM')));
		EXPECT_FALSE(unnamed.ValidNode(&testNode));

		// The functions come with their registration.
		std::unique_ptr<Function> function(first->registration.ConstructFunction(KzTest::kRecorderFunction));
		ASSERT_TRUE(function);
		EXPECT_EQ(function->GetControllerType(), kRecorderType);
		EXPECT_EQ(first->registration.FindFunctionRegistration(KzTest::kRecorderFunction)->GetFunctionFlags(), 3U);
		EXPECT_FALSE(first->registration.ConstructFunction('NONE'));

		// A second function of the same type stays out, and its creator deletes it.
		FunctionReg<KzTest::TestFunction> again(&first->registration, KzTest::kRecorderFunction, "Again", 0);
		// The flags tell the two functions apart: the first was registered with 3 and this one
		// with 0, so 3 means that the first still answers.
		EXPECT_EQ(first->registration.FindFunctionRegistration(KzTest::kRecorderFunction)->GetFunctionFlags(), 3U);

		// If a refused registration were kept in reserve, it would now take over. Null shows that
		// it is turned away for good when it is made.
		first.reset();
		EXPECT_EQ(ControllerFamily::FindRegistration(kRecorderType), nullptr) << "the second never entered";
	}

	// The generic controller: registered once, asleep from the start, valid everywhere.
	Controller::RegisterStandardControllers();
	Controller::RegisterStandardControllers();
	std::unique_ptr<Controller> generic(Controller::New(0));
	ASSERT_TRUE(generic);
	EXPECT_EQ(generic->GetControllerType(), 0U);
	EXPECT_EQ(generic->GetControllerFlags(), Controller::kControllerAsleep);
	EXPECT_TRUE(ControllerFamily::FindRegistration(0)->ValidNode(&otherNode));
}

TEST(ControllerPackTest, BaseChunksRoundTripInEitherByteOrder)
{
	RecordingController controller;
	controller.SetControllerIndex(12);
	controller.SetControllerFlags(Controller::kControllerAsleep);
	// Setting the detail level raises the update flag beside the asleep flag, which gives the
	// packing below something to leave out.
	controller.SetDetailLevel(1);
	EXPECT_EQ(controller.GetControllerFlags(), Controller::kControllerAsleep | Controller::kControllerUpdate);

	PackedStream expected;
	// After the type come chunks, each headed by its tag and payload size, and a terminator ends
	// the list.
	expected.Word(kRecorderType).Chunk('INDX', 4).Word(12).Chunk('FLAG', 4).Word(Controller::kControllerAsleep).Terminator();
	EXPECT_EQ(KzTest::PackBytes(&controller), expected.bytes) << "the pending update is never stored";

	for (bool foreign : {false, true})
	{
		// Unpack flag 2 asks for a new instance: the stored 9 is then ignored and the index stays
		// -1, while the stored flags are still taken.
		for (uint32 flags : {0U, 2U})
		{
			// An 'XTRA' chunk goes first. The reader has to step over it by its size of 4, or it
			// would miss the index and the flags behind it.
			PackedStream data(foreign);
			// A stored update bit (never written by the engine) is not believed.
			data.Chunk('XTRA', 4).Word(99).Chunk('INDX', 4).Word(9).Chunk('FLAG', 4).Word(Controller::kControllerAsleep | Controller::kControllerUpdate).Terminator();
			Unpacker reader = data.Read();
			RecordingController read;
			read.Unpack(reader, flags);
			EXPECT_EQ(reader.GetResult(), kEngineOkay);
			EXPECT_EQ(read.GetControllerIndex(), (flags & 2) ? -1 : 9) << "a new instance takes a new index";
			EXPECT_EQ(read.GetControllerFlags(), Controller::kControllerAsleep);
		}
	}

	PackedStream cut;
	// The 'FLAG' chunk announces four bytes that never come. The index before it is whole, yet the
	// reader's result must still report the failure.
	cut.Chunk('INDX', 4).Word(9).Chunk('FLAG', 4);
	Unpacker cutReader = cut.Read();
	RecordingController damaged;
	damaged.Unpack(cutReader, 0);
	EXPECT_NE(cutReader.GetResult(), kEngineOkay);
}

TEST(ControllerPackTest, AStoredIndexBeyondTheTableBoundIsRefused)
{
	// Read outside a node tree, the index is all a world would size its table by.
	struct IndexCase { int32 index; bool valid; };
	// The value -1 is accepted because it stands for no index, while -2 is not. The table holds
	// kMaxControllerCount slots at most, so the last valid index is one less. A refused index
	// leaves the controller at -1.
	const IndexCase kCases[] = {{-1, true}, {kMaxControllerCount - 1, true}, {kMaxControllerCount, false}, {0x7FFFFFFF, false}, {-2, false}};
	for (const IndexCase& c : kCases)
	{
		PackedStream data;
		// The cast keeps the bits, so -2 is stored as 0xFFFFFFFE and becomes -2 again when read as
		// signed.
		data.Chunk('INDX', 4).Word((uint32) c.index).Chunk('FLAG', 4).Word(0).Terminator();
		Unpacker reader = data.Read();
		RecordingController read;
		read.Unpack(reader, 0);
		EXPECT_EQ(reader.GetResult(), (c.valid) ? kEngineOkay : kPackDataInvalid) << c.index;
		EXPECT_EQ(read.GetControllerIndex(), (c.valid) ? c.index : -1) << c.index;
	}
}

TEST(ControllerPackTest, TreesReadRegisteredControllers)
{
	Node root;
	Node *child = new Node;
	root.AppendSubnode(child);
	RecordingController *controller = new RecordingController;
	controller->SetControllerIndex(2);
	controller->SetControllerFlags(Controller::kControllerAsleep);
	child->SetController(controller);

	// The buffer is sized by GetTreeSize and then filled by PackTree, so both calls must get the
	// same flags.
	std::vector<uint8> data(root.GetTreeSize(0));
	ASSERT_EQ(root.PackTree(data.data(), (uint32) data.size(), 0), kEngineOkay);

	{
		// Packing above needed no registration, but reading does, because the stored type has to
		// be turned into an object. This one ends with the block, so the second read below finds
		// none.
		RecorderRegistration recorder;
		std::unique_ptr<Node> read(Node::UnpackTree(data.data(), (uint32) data.size(), 0));
		ASSERT_TRUE(read);
		const Controller *readController = read->GetFirstSubnode()->GetController();
		ASSERT_TRUE(readController);
		EXPECT_EQ(readController->GetControllerType(), kRecorderType);
		EXPECT_EQ(readController->GetControllerIndex(), 2);
		EXPECT_EQ(readController->GetControllerFlags(), Controller::kControllerAsleep);
		EXPECT_EQ(readController->GetTargetNode(), read->GetFirstSubnode());
	}

	// A type nothing builds leaves the node without a controller.
	std::unique_ptr<Node> read(Node::UnpackTree(data.data(), (uint32) data.size(), 0));
	ASSERT_TRUE(read);
	ASSERT_TRUE(read->GetFirstSubnode());
	EXPECT_EQ(read->GetFirstSubnode()->GetController(), nullptr);
}

TEST(ControllerCopyTest, CopyStartsWithoutIndexNodeOrJournal)
{
	Node node;
	RecordingController *controller = new RecordingController;
	node.SetController(controller);
	// The original gets an index, a detail level and a journal entry on top of its node, so that
	// the reset values in the copy differ from what it was copied from.
	controller->SetControllerIndex(4);
	controller->SetDetailLevel(0);
	controller->GetMessageJournal()->Append(new WakeSleepMessage(kControllerMessageWake, 4));

	std::unique_ptr<Controller> copy(controller->Replicate());
	EXPECT_EQ(copy->GetControllerType(), kRecorderType);
	EXPECT_EQ(copy->GetControllerIndex(), -1);
	EXPECT_EQ(copy->GetTargetNode(), nullptr);
	EXPECT_TRUE(copy->GetMessageJournal()->Empty());
	EXPECT_EQ(copy->GetControllerFlags() & Controller::kControllerUpdate, 0U);

	// A controller deleted by someone other than its node leaves the node without it.
	delete controller;
	// The node outlives its controller here, so a pointer left behind would dangle.
	EXPECT_EQ(node.GetController(), nullptr);
}

TEST_F(ControllerWorldTest, StoredIndicesKeepTheirSlotsAndNewOnesFollow)
{
	InfiniteZone *root = KzTest::NewRootZone();
	RecordingController *c0 = AddRecorder(root, 0);
	RecordingController *c5 = AddRecorder(root, 5);
	RecordingController *c1 = AddRecorder(root, 1);
	World *world = worlds->Install(root);
	ASSERT_TRUE(world);

	ASSERT_EQ(world->GetControllerCount(), 6);
	// The highest stored index, 5, makes the table six slots long. Indices 2 to 4 were not stored
	// and stay null; nothing is moved down to fill them.
	const Controller *expected[6] = {c0, c1, nullptr, nullptr, nullptr, c5};
	for (int32 i = 0; i < 6; i++)
	{
		EXPECT_EQ(world->GetController(i), expected[i]) << i;
	}

	// A controller made at run time takes the next index when it enters the world.
	RecordingController *added = AddRecorder(root, -1);
	// The world is already installed, so the new node is preprocessed by hand. That is the step
	// which replaces -1 with 6.
	added->GetTargetNode()->Preprocess();
	EXPECT_EQ(added->GetControllerIndex(), 6);
	EXPECT_EQ(world->GetController(6), added);

	// Taken from its node, a controller leaves the table asleep, and its index is free again.
	Node *node = added->GetTargetNode();
	// This detaches the controller without deleting it, so the test can still read its counters
	// and has to delete it itself.
	node->SetController(nullptr);
	EXPECT_EQ(added->sleepCount, 1);
	EXPECT_EQ(added->GetControllerFlags() & Controller::kControllerAsleep, uint32(Controller::kControllerAsleep));
	EXPECT_EQ(world->GetController(6), nullptr);
	// The freed 6 is handed out again, not one of the holes at 2 to 4.
	EXPECT_EQ(world->NewControllerIndex(), 6);
	delete added;

	// A node being edited keeps its controller out of the world, even one that carries a taken index.
	Node *edited = new Node('TNOD');
	edited->SetManipulator(new Manipulator(edited));
	RecordingController *outside = AddRecorder(root, 1, edited);
	edited->Preprocess();
	EXPECT_EQ(world->GetController(1), c1);
	TheWorldMgr->WorldTask();
	EXPECT_EQ(outside->moveCount, 0);
	delete edited;
	EXPECT_EQ(world->GetController(1), c1) << "leaving the world frees only its own slot";
}

TEST_F(ControllerWorldTest, NewInstanceControllersTakeNewIndices)
{
	InfiniteZone source;
	ZoneObject *object = new InfiniteZoneObject;
	source.SetObject(object);
	// Drops the creator's reference once the zone holds its own. Done before SetObject, it would
	// leave the object without a holder.
	object->Release();
	AddRecorder(&source, 7, new Node);

	std::vector<uint8> data(source.GetTreeSize(0));
	ASSERT_EQ(source.PackTree(data.data(), (uint32) data.size(), 0), kEngineOkay);
	for (uint32 flags : {0U, 2U})
	{
		Node *root = Node::UnpackTree(data.data(), (uint32) data.size(), flags);
		// The static cast to Zone below relies on this check of the node type; ASSERT_TRUE leaves
		// the test if it fails.
		ASSERT_TRUE((root) && (root->GetNodeType() == kNodeZone));
		World *world = worlds->Install(static_cast<Zone *>(root));
		ASSERT_TRUE(world);
		// With flags 0 the stored 7 is kept and the table has 8 slots. With flag 2 the index is
		// dropped and the empty world gives out 0, so the count is 1.
		int32 index = (flags & 2) ? 0 : 7;
		ASSERT_TRUE(world->GetController(index)) << flags;
		EXPECT_EQ(world->GetController(index)->GetTargetNode(), root->GetFirstSubnode());
		EXPECT_EQ(world->GetControllerCount(), index + 1);
	}
}

TEST_F(ControllerWorldTest, WorldMovesAwakeControllersOncePerFrame)
{
	InfiniteZone *root = KzTest::NewRootZone();
	RecordingController *mover = AddRecorder(root, -1);
	RecordingController *sleeper = AddRecorder(root, -1);
	sleeper->SetControllerFlags(Controller::kControllerAsleep);
	RecordingController *waker = AddRecorder(root, -1);
	RecordingController *woken = AddRecorder(root, -1);
	woken->SetControllerFlags(Controller::kControllerAsleep);
	Node *genericNode = new Node;
	Controller *generic = Controller::New(0);
	genericNode->SetController(generic);
	root->AppendSubnode(genericNode);

	World *world = worlds->Install(root);
	ASSERT_TRUE(world);
	// Of the five controllers just mover and waker are awake, so the list holds 2.
	EXPECT_EQ(world->GetMovingControllerList()->GetElementCount(), 2);
	EXPECT_FALSE(generic->GetOwningList()) << "a generic controller starts asleep";

	TheWorldMgr->WorldTask();
	EXPECT_EQ(mover->moveCount, 1);
	EXPECT_EQ(sleeper->moveCount, 0);
	EXPECT_EQ(waker->moveCount, 1);

	// Woken during the pass, a controller moves in that same frame; falling asleep in its own move, it stays.
	waker->onMove = [woken] { woken->Wake(); };
	mover->onMove = [mover] { mover->Sleep(); };
	TheWorldMgr->WorldTask();
	EXPECT_EQ(mover->moveCount, 2);
	EXPECT_EQ(woken->moveCount, 1);
	// The waker's hook runs again and calls Wake on a controller that is already awake. Its count
	// rises from 1 to 2, so the repeated call adds no second move.
	TheWorldMgr->WorldTask();
	EXPECT_EQ(mover->moveCount, 2);
	EXPECT_EQ(woken->moveCount, 2);
	EXPECT_EQ(waker->moveCount, 3);

	// A paused world moves nothing; neither does the frame after a camera is set.
	waker->onMove = nullptr;
	world->SetWorldFlags(world->GetWorldFlags() | kWorldPaused);
	TheWorldMgr->WorldTask();
	EXPECT_EQ(waker->moveCount, 3);
	world->SetWorldFlags(world->GetWorldFlags() & ~kWorldPaused);

	FrustumCamera *camera = new FrustumCamera(2.0F, 1.0F);
	root->AppendSubnode(camera);
	// Setting the camera costs one frame: the first WorldTask leaves the count at 3 and the second
	// brings it to 4.
	world->SetCamera(camera);
	TheWorldMgr->WorldTask();
	EXPECT_EQ(waker->moveCount, 3);
	TheWorldMgr->WorldTask();
	EXPECT_EQ(waker->moveCount, 4);

	// Waking puts the controller on the moving list at once, without waiting for a frame.
	generic->Wake();
	EXPECT_EQ(generic->GetOwningList(), world->GetMovingControllerList());
}

TEST_F(ControllerWorldTest, GeometryControllerUpdatesWhenDrawnAfterALevelChange)
{
	InfiniteZone *root = KzTest::NewRootZone();
	KzTest::TestGeometry *geometry = new KzTest::TestGeometry(new KzTest::BoxGeometryObject);
	RecordingController *controller = AddRecorder(root, -1, geometry);
	World *world = worlds->Install(root);
	ASSERT_TRUE(world);

	// Preprocessing selected level 0: the first draw refreshes the geometry, the next ones do not.
	FrustumCamera camera(2.0F, 1.0F);
	// Drawing is what uses up the update flag: the controller updates once and the flag is
	// cleared, so a second draw finds nothing to do.
	world->ProcessGeometry(geometry, &camera);
	EXPECT_EQ(controller->updateCount, 1);
	world->ProcessGeometry(geometry, &camera);
	EXPECT_EQ(controller->updateCount, 1);

	// Selecting level 0 again raises the flag although that level is already in use, so the
	// selection itself triggers the update, not a different level.
	geometry->SelectGeometryLevel(0);
	EXPECT_TRUE(controller->GetControllerFlags() & Controller::kControllerUpdate);
	world->ProcessGeometry(geometry, &camera);
	EXPECT_EQ(controller->updateCount, 2);
	EXPECT_FALSE(controller->GetControllerFlags() & Controller::kControllerUpdate);
	world->ProcessGeometry(geometry, &camera);
	EXPECT_EQ(controller->updateCount, 2);
}
