/*
 * Tests sliding and revolving doors: movement, portals, sounds, packing, messages and settings.
 * Most tests build a tree of nodes, put a controller on one of them, tie it to marker nodes by
 * connectors and pass the root to Install; markers and flags must be in place by then, because the
 * door's set-up reads them. After that a test sends requests and counts frames of fixed length, so
 * that every position can be worked out by hand. The packing and settings tests use bare
 * controllers without a world.
 */
#include "application/ControllerLinkProperty.h"
#include "application/DoorController.h"
#include "application/GameApplication.h"

#include "GameFixture.h"
#include "controllers/ScriptKinds.h"
#include "devices/SoundMgr.h"
#include "geometry/PrimitiveGeometry.h"
#include "interface/SettingInterface.h"
#include "support/PackedStream.h"
#include "world/Portal.h"
#include "world/Source.h"
#include "world/SourceObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

using namespace Kz;
using KzTest::PackedStream;

namespace
{
	// A power of two, so that every step of the tests' 128 ms frames is exact: 0.25 m a frame.
	constexpr float kSpeed = 1.0F / 512.0F;
	// In milliseconds. At kSpeed a frame moves a door 128 / 512 = 0.25 m, so the usual 2 m path
	// takes 8 frames.
	constexpr int32 kFrame = 128;

	// The caller's line is passed in, since a failure would otherwise be reported at the same
	// place in here for every check. The position is the one relative to the super node.
	void ExpectPosition(const Node *node, float x, float y, float z, int line)
	{
		const Point3D& p = node->GetNodePosition();
		EXPECT_NEAR(p.x, x, 1e-5F) << "line " << line;
		EXPECT_NEAR(p.y, y, 1e-5F) << "line " << line;
		EXPECT_NEAR(p.z, z, 1e-5F) << "line " << line;
	}

	#define EXPECT_AT(node, x, y, z) ExpectPosition(node, x, y, z, __LINE__)

	// The 3x3 part is a turn about z by the angle and nothing else.
	void ExpectTurnedAboutZ(const Node *node, float angle, int line)
	{
		const Transform4D& t = node->GetNodeTransform();
		// All nine elements are compared, so a leftover tilt or a scale fails and not just a wrong
		// angle.
		const float expect[3][3] = {{cosf(angle), -sinf(angle), 0.0F}, {sinf(angle), cosf(angle), 0.0F}, {0.0F, 0.0F, 1.0F}};
		for (int i = 0; i < 3; i++)
		{
			for (int j = 0; j < 3; j++)
			{
				EXPECT_NEAR(t(i, j), expect[i][j], 1e-5F) << "line " << line << " element " << i << j;
			}
		}
	}

	// What AddSlidingDoor built, for the test to reach. shift is null for a door with a single
	// leg.
	struct SlidingDoor
	{
		Node				*node;
		DoorController		*controller;
		Node				*open;
		Node				*close;
		Node				*shift;
	};

	Node *AddMarker(Node *super, const Point3D& position)
	{
		Node *marker = KzTest::Placed(new Node, position);
		super->AppendSubnode(marker);
		return (marker);
	}

	void Connect(Node *node, Type key, Node *target)
	{
		// The door finds its markers by the connector's key: 'OPEN', 'CLOS' and, if there is a
		// first leg, 'SHFT'.
		node->AddConnector(new Connector(key, Connector::kAnyType, target));
	}

	// A door 0.5 m above its markers: closed at the origin, open 2 m along x. With a shift marker the door first
	// moves 0.5 m along y and then 2 m along x.
	SlidingDoor AddSlidingDoor(Node *super, bool twoLegs, Node *node = nullptr)
	{
		SlidingDoor door;
		// A test may bring its own node, such as a geometry, to be the door. The 0.5 m of height
		// is the offset from the markers that the door has to keep all along its path.
		door.node = KzTest::Placed((node) ? node : new Node, Point3D(0.0F, 0.0F, 0.5F));
		door.controller = new DoorController;
		door.controller->SetSpeeds(kSpeed, kSpeed);
		door.node->SetController(door.controller);
		super->AppendSubnode(door.node);

		// The open marker and the shift marker share this y, so that the second leg runs along x
		// alone.
		float side = (twoLegs) ? 0.5F : 0.0F;
		door.close = AddMarker(super, Point3D(0.0F, 0.0F, 0.0F));
		door.open = AddMarker(super, Point3D(2.0F, side, 0.0F));
		door.shift = (twoLegs) ? AddMarker(super, Point3D(0.0F, side, 0.0F)) : nullptr;
		Connect(door.node, 'OPEN', door.open);
		Connect(door.node, 'CLOS', door.close);
		if (door.shift)
		{
			Connect(door.node, 'SHFT', door.shift);
		}

		return (door);
	}

	void Request(const Controller *door, uint32 type)
	{
		// The door is addressed by its controller index, so its world must be installed first. The
		// message takes effect before the call returns; several tests check the state without
		// running a frame.
		TheMessageMgr->SendMessageAll(ControllerMessage(type, door->GetControllerIndex()));
	}

	// The chunk sizes of the list at the cursor, by type; the cursor ends after its terminator.
	std::map<std::string, uint32> ChunkSizes(Unpacker& data)
	{
		std::map<std::string, uint32> sizes;
		for (;;)
		{
			ChunkHeader header;
			data >> header;
			// A chunk type of 0 ends the list. The result is checked too, so that damaged data
			// cannot keep the loop going.
			if ((data.GetResult() != kEngineOkay) || (header.chunkType == 0))
			{
				return (sizes);
			}

			sizes[static_cast<const char *>(Text::TypeToString(header.chunkType))] = header.chunkSize;
			// The contents are skipped by the size in the header, so an incorrect size would make
			// the next header come out wrong.
			data.Skip(header.chunkSize);
		}
	}

	// The size of each chunk a controller packs for its own class level.
	std::map<std::string, uint32> DoorChunkSizes(const Controller *controller)
	{
		std::vector<uint8> bytes = KzTest::PackBytes(controller);
		Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, 0);
		// Passes over the four bytes that stand before the first chunk list.
		data.Skip(4);
		// The first list belongs to the base class and is read only to move the cursor past it;
		// the second holds the door's own chunks.
		ChunkSizes(data);
		return (ChunkSizes(data));
	}

	template <class type> void RoundTrip(const type *from, type *to)
	{
		std::vector<uint8> bytes = KzTest::PackBytes(from);
		Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, 0);
		data.Skip(4);
		to->Unpack(data, 0);
		EXPECT_EQ(data.GetResult(), kEngineOkay);
		// Nothing may be left over: the reader has to take exactly as much as the writer put out.
		EXPECT_EQ(data.GetRemainingSize(), 0U);
	}

	// A single-player game whose worlds are built in code, with a clock the test moves by 128 ms frames.
	class DoorTest : public KzTest::ScriptWorldTest
	{
		protected:

			static void Frames(int count)
			{
				for (int i = 0; i < count; i++)
				{
					// Single frames and not one long one, since a door changes state only at a
					// frame and the tests count these steps.
					Frame(kFrame);
				}
			}
	};
}

TEST_F(DoorTest, OneLegDoorOpensClosesByItselfAndActivationRestartsOrReverses)
{
	Zone *root = KzTest::NewRootZone();
	SlidingDoor door = AddSlidingDoor(root, false);
	DoorController *controller = door.controller;
	controller->SetOpenTime(300);
	ASSERT_TRUE(Install(root));
	// Closed but not yet settled: the first frame turns this into kDoorClosed.
	EXPECT_EQ(controller->GetDoorState(), kDoorClosedPending);

	Frames(1);
	EXPECT_EQ(controller->GetDoorState(), kDoorClosed);
	EXPECT_AT(door.node, 0.0F, 0.0F, 0.5F);

	controller->Activate(nullptr, nullptr);
	EXPECT_EQ(controller->GetDoorState(), kDoorOpening);
	Frames(4);
	// Four frames make 1 m of the 2 m path, and the position is the fraction covered.
	EXPECT_FLOAT_EQ(controller->GetDoorPosition(), 0.5F);
	EXPECT_AT(door.node, 1.0F, 0.0F, 0.5F);
	Frames(4);
	EXPECT_EQ(controller->GetDoorState(), kDoorOpen);
	EXPECT_AT(door.node, 2.0F, 0.0F, 0.5F);
	// The frame that brings the door to its open place does not yet take anything from the
	// countdown.
	EXPECT_EQ(controller->GetRemainingOpenTime(), 300);

	// Activating the open door restarts its countdown.
	Frames(1);
	// One frame gone: 300 - 128 = 172.
	EXPECT_EQ(controller->GetRemainingOpenTime(), 172);
	controller->Activate(nullptr, nullptr);
	EXPECT_EQ(controller->GetRemainingOpenTime(), 300);
	// After the restart, two frames leave 300 - 256 = 44 ms. The third uses them up and starts the
	// closing, but the door does not move before the frame after that.
	Frames(2);
	EXPECT_EQ(controller->GetDoorState(), kDoorOpen);
	Frames(1);
	EXPECT_EQ(controller->GetDoorState(), kDoorClosing);
	EXPECT_AT(door.node, 2.0F, 0.0F, 0.5F);

	// Activating the closing door sends it back from where it is.
	Frames(4);
	EXPECT_AT(door.node, 1.0F, 0.0F, 0.5F);
	controller->Activate(nullptr, nullptr);
	EXPECT_EQ(controller->GetDoorState(), kDoorOpening);
	Frames(1);
	EXPECT_AT(door.node, 1.25F, 0.0F, 0.5F);

	// The door is at 1.25 m, which is five frames from closed, so it is still closing after four
	// and shut after the fifth.
	Request(controller, kDoorMessageClose);
	Frames(4);
	EXPECT_EQ(controller->GetDoorState(), kDoorClosing);
	Frames(1);
	EXPECT_EQ(controller->GetDoorState(), kDoorClosed);
	EXPECT_AT(door.node, 0.0F, 0.0F, 0.5F);

	// Closed, a close request changes nothing.
	Request(controller, kDoorMessageClose);
	EXPECT_EQ(controller->GetDoorState(), kDoorClosed);
}

TEST_F(DoorTest, TwoLegDoorSlidesOutThenAlongAndReversesWithinALeg)
{
	Zone *root = KzTest::NewRootZone();
	SlidingDoor door = AddSlidingDoor(root, true);
	DoorController *controller = door.controller;
	ASSERT_TRUE(Install(root));
	Frames(1);

	// Each step: a request (if any), frames, then the state and where the door is (always 0.5 m up).
	constexpr uint32 kNoRequest = ~0U;
	// kNoRequest lets a row just run frames on. The rows build on each other: each starts where
	// the one before left the door.
	struct Step { uint32 request; int frames; int32 state; float x; float y; };
	// The first leg of 0.5 m takes two frames and the second of 2 m takes eight. The state changes
	// in the frame that reaches the end of a leg, and the new leg starts moving in the next one;
	// that is why the door is at x 0 and y 0.5 both at the end of the long leg and at the start of
	// the last.
	const Step steps[] =
	{
		{kDoorMessageOpen, 1, kDoorOpeningFirstLeg, 0.0F, 0.25F},
		{kNoRequest, 1, kDoorOpening, 0.0F, 0.5F},
		{kNoRequest, 1, kDoorOpening, 0.25F, 0.5F},
		{kNoRequest, 7, kDoorOpen, 2.0F, 0.5F},
		{kDoorMessageClose, 7, kDoorClosing, 0.25F, 0.5F},
		{kNoRequest, 1, kDoorClosingLastLeg, 0.0F, 0.5F},
		{kNoRequest, 1, kDoorClosingLastLeg, 0.0F, 0.25F},

		// Reversed halfway along the last leg, the door goes back out from there, and back in again.
		{kDoorMessageOpen, 1, kDoorOpening, 0.0F, 0.5F},
		{kDoorMessageClose, 1, kDoorClosingLastLeg, 0.0F, 0.5F},
		{kNoRequest, 2, kDoorClosed, 0.0F, 0.0F}
	};

	for (const Step& step : steps)
	{
		// Adds the index of the row to a failure message, since all rows share the same checks.
		SCOPED_TRACE(&step - steps);
		if (step.request != kNoRequest)
		{
			Request(controller, step.request);
		}

		Frames(step.frames);
		EXPECT_EQ(controller->GetDoorState(), step.state);
		EXPECT_AT(door.node, step.x, step.y, 0.5F);
	}
}

TEST_F(DoorTest, LegOfNoLengthIsCoveredAtOnce)
{
	Zone *root = KzTest::NewRootZone();
	SlidingDoor door = AddSlidingDoor(root, false);
	// Both markers now lie at the origin, so the path has length 0.
	door.open->SetNodePosition(Point3D(0.0F, 0.0F, 0.0F));
	ASSERT_TRUE(Install(root));
	Frames(1);

	// Even a frame that takes no time finishes it, where dividing by the length gave no position at all.
	Request(door.controller, kDoorMessageOpen);
	Frame(0);
	EXPECT_EQ(door.controller->GetDoorState(), kDoorOpen);
	EXPECT_AT(door.node, 0.0F, 0.0F, 0.5F);
}

TEST_F(DoorTest, DoorThatStartsOpenCountsDownOnlyOnceActivated)
{
	struct Case { int32 openTime; bool closesByItself; };
	// 256 ms are exactly two frames, after which the door starts to close. An open time of 0 means
	// that it stays open until it is asked to close.
	const Case cases[] = {{256, true}, {0, false}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.openTime);
		Zone *root = KzTest::NewRootZone();
		SlidingDoor door = AddSlidingDoor(root, false);
		// A door that starts open has to stand at its open marker, because its offset is measured
		// from there.
		door.node->SetNodePosition(Point3D(2.0F, 0.0F, 0.5F));
		door.controller->SetInitialState(kDoorOpen);
		door.controller->SetOpenTime(c.openTime);
		ASSERT_TRUE(Install(root));
		EXPECT_EQ(door.controller->GetDoorState(), kDoorOpen);
		EXPECT_FLOAT_EQ(door.controller->GetDoorPosition(), 1.0F);

		// Ten frames are 1280 ms, five times the longer open time. Without an activation the
		// countdown has not even begun.
		Frames(10);
		EXPECT_EQ(door.controller->GetDoorState(), kDoorOpen);

		door.controller->Activate(nullptr, nullptr);
		Frames(2);
		EXPECT_EQ(door.controller->GetDoorState(), (c.closesByItself) ? kDoorClosing : kDoorOpen);

		// The offset was taken at the open marker, and the door closes onto the close marker with it.
		Request(door.controller, kDoorMessageClose);
		// Eight frames are enough in both cases: the door that had begun to close by itself had
		// changed its state but not yet moved.
		Frames(8);
		EXPECT_EQ(door.controller->GetDoorState(), kDoorClosed);
		EXPECT_AT(door.node, 0.0F, 0.0F, 0.5F);
	}
}

TEST_F(DoorTest, BlockingDoorDisablesEveryPortalOfItsZoneWhileClosed)
{
	// The second pass, without the flag, has the same movements but must never disable a portal.
	for (bool blocking : {true, false})
	{
		SCOPED_TRACE(blocking);
		Zone *root = KzTest::NewRootZone();
		BoxZone *room = new BoxZone(Vector3D(8.0F, 8.0F, 4.0F));
		root->AppendSubnode(room);
		DirectPortal *doorway = KzTest::Placed(new DirectPortal(Vector2D(2.0F, 3.0F)), Point3D(1.0F, 0.0F, 0.0F));
		// Far from the door, unlike the doorway. Both are disabled alike, because belonging to the
		// zone counts and not the distance.
		DirectPortal *window = KzTest::Placed(new DirectPortal(Vector2D(1.0F, 1.0F)), Point3D(6.0F, 6.0F, 2.0F));
		// Leads into the room but belongs to the root zone, so the door must leave it alone.
		DirectPortal *outside = KzTest::Placed(new DirectPortal(Vector2D(1.0F, 1.0F)), Point3D(-4.0F, 0.0F, 0.0F));
		room->AppendSubnode(doorway);
		room->AppendSubnode(window);
		root->AppendSubnode(outside);
		doorway->SetConnectedZone(root);
		window->SetConnectedZone(root);
		outside->SetConnectedZone(room);

		SlidingDoor door = AddSlidingDoor(room, false);
		door.controller->SetDoorFlags((blocking) ? (uint32) DoorController::kDoorBlockPortals : 0U);
		ASSERT_TRUE(Install(root));
		// The two portals of the room must be in its list before the door is judged by them; the
		// one in the root zone must not.
		ASSERT_EQ(room->GetPortalList()->GetElementCount(), 2);

		auto disabled = [](const Node *portal) { return ((portal->GetNodeFlags() & Node::kNodeDisabled) != 0); };
		Frames(1);
		EXPECT_EQ(disabled(doorway), blocking);
		EXPECT_EQ(disabled(window), blocking);
		EXPECT_FALSE(disabled(outside));

		Request(door.controller, kDoorMessageOpen);
		// No frame has run since the request. The portals have to be open before the door moves,
		// or the first gap would show nothing behind it.
		EXPECT_FALSE(disabled(doorway));
		EXPECT_FALSE(disabled(window));
		Frames(8);
		Request(door.controller, kDoorMessageClose);
		// Seven of the eight frames needed: the portals stay enabled until the door is really
		// shut.
		Frames(7);
		EXPECT_FALSE(disabled(window)) << "still closing";
		Frames(1);
		EXPECT_EQ(door.controller->GetDoorState(), kDoorClosed);
		EXPECT_EQ(disabled(doorway), blocking);
		EXPECT_EQ(disabled(window), blocking);
		EXPECT_FALSE(disabled(outside));
	}
}

TEST_F(DoorTest, SetUpTagsTheGeometryBelowAndWithoutMarkersTheDoorStaysInert)
{
	Zone *root = KzTest::NewRootZone();
	BoxGeometry *panel = new BoxGeometry(Vector3D(1.0F, 0.1F, 2.0F));
	SlidingDoor door = AddSlidingDoor(root, false, panel);
	BoxGeometry *handle = new BoxGeometry(Vector3D(0.1F, 0.1F, 0.1F));
	// Added before Install, because the tagging reaches only what is below the door's node at
	// set-up.
	panel->AppendSubnode(handle);
	door.controller->SetDoorFlags(DoorController::kDoorLinkProperties);

	Node *lone = new Node;
	DoorController *inert = new DoorController;
	lone->SetController(inert);
	// This door has an open marker but no close marker, and a sliding door needs both.
	Connect(lone, 'OPEN', door.open);
	root->AppendSubnode(lone);
	ASSERT_TRUE(Install(root));

	EXPECT_NE(handle->GetGeometryObject()->GetGeometryFlags() & kGeometryShadowCacheInhibit, 0U);
	const Property *link = handle->GetProperty('scrt');
	ASSERT_NE(link, nullptr);
	EXPECT_EQ(static_cast<const ControllerLinkProperty *>(link)->GetLinkController(), door.controller);
	// The link is made by the set-up itself, so it is marked not to be saved.
	EXPECT_EQ(link->GetPropertyFlags() & Property::kPropertyNonpersistent, (uint32) Property::kPropertyNonpersistent);
	EXPECT_EQ(panel->GetGeometryObject()->GetGeometryFlags() & kGeometryShadowCacheInhibit, 0U) << "the door's own node is left out";
	EXPECT_EQ(panel->GetProperty('scrt'), nullptr);

	// Set up again, the geometry keeps the one property it has.
	door.controller->Preprocess();
	// The same pointer shows that the property was neither replaced nor given a second time.
	EXPECT_EQ(handle->GetProperty('scrt'), link);

	EXPECT_EQ(inert->GetDoorState(), kDoorInert);
	// An inert door has to ignore all three ways of moving it: an activation, a request and a
	// state message. Without markers there is no path to place it on.
	inert->Activate(nullptr, nullptr);
	Request(inert, kDoorMessageOpen);
	TheMessageMgr->SendMessageAll(DoorStateMessage(inert->GetControllerIndex(), kDoorOpening, 0.5F));
	Frames(2);
	EXPECT_EQ(inert->GetDoorState(), kDoorInert);
	EXPECT_AT(lone, 0.0F, 0.0F, 0.0F);
}

TEST_F(DoorTest, RevolvingDoorSwingsAboutZAndSlidesWithAShiftMarker)
{
	for (bool sliding : {false, true})
	{
		SCOPED_TRACE(sliding);
		Zone *root = KzTest::NewRootZone();
		Node *node = new Node;
		Transform4D tilted;
		// A tilt that is not about z, so that the test can tell an untouched transform from one
		// the door has written.
		tilted.SetRotationAboutX(0.5F);
		tilted.SetTranslation(Point3D(1.0F, 1.0F, 0.0F));
		node->SetNodeTransform(tilted);
		RevolvingDoorController *door = new RevolvingDoorController;
		// For this door a speed is a fraction of the swing per millisecond. Opening covers 128 /
		// 512 = a quarter a frame and takes four frames; closing is twice as fast and takes two.
		door->SetSpeeds(kSpeed, kSpeed * 2.0F);
		node->SetController(door);
		root->AppendSubnode(node);
		if (sliding)
		{
			// The only marker this kind uses here. It lies 4 m along x, so the slide goes 1 m a
			// frame, in step with the quarter of the swing.
			Connect(node, 'SHFT', AddMarker(root, Point3D(5.0F, 1.0F, 0.0F)));
		}

		ASSERT_TRUE(Install(root));
		EXPECT_EQ(door->GetDoorState(), kDoorClosed);
		Frames(3);
		// Element (1,1) of a turn by 0.5 about x is cos 0.5, so the frames spent closed have not
		// rewritten the transform.
		EXPECT_FLOAT_EQ(node->GetNodeTransform()(1, 1), cosf(0.5F)) << "untouched until it swings";

		// The tilt about x is lost at the first step of the swing.
		Request(door, kDoorMessageOpen);
		EXPECT_EQ(door->GetDoorState(), kDoorOpening);
		Frames(1);
		ExpectTurnedAboutZ(node, K::pi_over_2 * 0.25F, __LINE__);
		EXPECT_AT(node, (sliding) ? 2.0F : 1.0F, 1.0F, 0.0F);

		// A request during a swing is ignored.
		Request(door, kDoorMessageClose);
		// Unlike the sliding door, which turns round where it is, this one finishes its swing
		// first.
		EXPECT_EQ(door->GetDoorState(), kDoorOpening);
		Frames(3);
		EXPECT_EQ(door->GetDoorState(), kDoorOpen);
		ExpectTurnedAboutZ(node, K::pi_over_2, __LINE__);
		EXPECT_AT(node, (sliding) ? 5.0F : 1.0F, 1.0F, 0.0F);

		Request(door, kDoorMessageClose);
		Frames(1);
		// One frame at the doubled speed takes back half of the 90 degrees.
		ExpectTurnedAboutZ(node, K::pi_over_2 * 0.5F, __LINE__);
		Frames(1);
		EXPECT_EQ(door->GetDoorState(), kDoorClosed);
		ExpectTurnedAboutZ(node, 0.0F, __LINE__);
		EXPECT_AT(node, 1.0F, 1.0F, 0.0F);
		EXPECT_FLOAT_EQ(door->GetSwingAngle(), 90.0F) << "the stored angle keeps its degrees";
	}
}

TEST_F(DoorTest, RevolvingDoorThatStartsOpenTakesItsOpenPoseAtOnce)
{
	Zone *root = KzTest::NewRootZone();
	Node *node = KzTest::Placed(new Node, Point3D(1.0F, 0.0F, 0.0F));
	RevolvingDoorController *door = new RevolvingDoorController;
	door->SetInitialState(kDoorOpen);
	// In degrees, and negative for a swing the other way. The turn expected below is the same
	// angle in radians, minus a quarter of pi.
	door->SetSwingAngle(-45.0F);
	node->SetController(door);
	root->AppendSubnode(node);
	Connect(node, 'SHFT', AddMarker(root, Point3D(1.0F, 3.0F, 0.0F)));
	ASSERT_TRUE(Install(root));

	EXPECT_EQ(door->GetDoorState(), kDoorOpen);
	ExpectTurnedAboutZ(node, -K::pi_over_4, __LINE__);
	// No frame has run since Install, and the full 3 m of the slide are already covered.
	EXPECT_AT(node, 1.0F, 3.0F, 0.0F);

	// Packed after set-up, the angle is still in degrees and a door read from it is set up the same way.
	std::unique_ptr<RevolvingDoorController> copy(new RevolvingDoorController);
	RoundTrip(door, copy.get());
	EXPECT_FLOAT_EQ(copy->GetSwingAngle(), -45.0F);
	// The copy has no node and was never set up, so its open state comes from the packed data
	// alone.
	EXPECT_EQ(copy->GetDoorState(), kDoorOpen);
}

TEST_F(DoorTest, RestoredMovingDoorContinuesFromItsPackedStateWithANewMoveSound)
{
	Zone *root = KzTest::NewRootZone();
	SlidingDoor door = AddSlidingDoor(root, false);
	door.controller->SetSoundNames("sound/open", "sound/close", "sound/move");
	ASSERT_TRUE(Install(root));
	Frames(1);
	Request(door.controller, kDoorMessageOpen);
	ASSERT_NE(door.controller->GetMoveSource(), nullptr);
	Frames(2);
	// Packed in mid-movement: two frames have brought the door 0.5 m along, a position of 0.25.
	std::vector<uint8> bytes = KzTest::PackBytes(door.controller);

	// The same layout, with the door where it was saved, in a new world.
	Zone *restoredRoot = KzTest::NewRootZone();
	Node *super = new Node;
	restoredRoot->AppendSubnode(super);
	SlidingDoor restored = AddSlidingDoor(super, false);
	// The saved place of the moving door. An offset measured here from the close marker would be
	// wrong by 0.5 m along x, so the packed offset has to be kept.
	restored.node->SetNodePosition(Point3D(0.5F, 0.0F, 0.5F));
	// Moves the whole layout by 10 m, to tell positions in the super node's space from positions
	// in the world.
	super->SetNodePosition(Point3D(10.0F, 0.0F, 0.0F));
	Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, 0);
	data.Skip(4);
	// Has to come before Install, so that the set-up finds the moving state and carries on from
	// it.
	restored.controller->Unpack(data, 0);
	ASSERT_EQ(data.GetResult(), kEngineOkay);
	ASSERT_TRUE(Install(restoredRoot));

	DoorController *controller = restored.controller;
	EXPECT_EQ(controller->GetDoorState(), kDoorOpening);
	EXPECT_FLOAT_EQ(controller->GetDoorPosition(), 0.25F);
	EXPECT_FLOAT_EQ(controller->GetPositionOffset().z, 0.5F);

	// The moving sound plays between the end markers, in the door's super node, and is never saved.
	OmniSource *source = controller->GetMoveSource();
	ASSERT_NE(source, nullptr);
	EXPECT_EQ(source->GetSuperNode(), super);
	// Halfway between the markers at x 0 and 2, in the super node's space; in the world it is at
	// 11.
	EXPECT_AT(source, 1.0F, 0.0F, 0.0F);
	EXPECT_NE(source->GetNodeFlags() & Node::kNodeNonpersistent, 0U);
	const OmniSourceObject *object = source->GetObject();
	EXPECT_STREQ(object->GetFirstSoundData()->GetSoundName(), "sound/move");
	EXPECT_EQ(object->GetSoundGroup(), (uint32) 'efct');
	EXPECT_EQ(object->GetSourceFlags() & (kSourceDoppler | kSourceDistance), 0U);
	EXPECT_FLOAT_EQ(object->GetSourceRange(), 64.0F);

	Frames(1);
	EXPECT_AT(restored.node, 0.75F, 0.0F, 0.5F);
	// From 0.75 m another five frames of 0.25 m reach the open marker at 2 m.
	Frames(5);
	EXPECT_EQ(controller->GetDoorState(), kDoorOpen);
	// The moving sound is removed when the door arrives, and the sound of the stop takes its
	// place.
	EXPECT_EQ(controller->GetMoveSource(), nullptr);

	// The end of the movement sounds once at the open marker.
	const Node *stop = restored.open->GetFirstSubnode();
	ASSERT_NE(stop, nullptr);
	// Checked before the casts below, which would not notice a node of another kind.
	ASSERT_EQ(stop->GetNodeType(), kNodeSource);
	const OmniSourceObject *stopObject = static_cast<const OmniSource *>(stop)->GetObject();
	EXPECT_STREQ(stopObject->GetFirstSoundData()->GetSoundName(), "sound/open");
	EXPECT_FLOAT_EQ(stopObject->GetSourceRange(), 32.0F);
	EXPECT_EQ(static_cast<const Source *>(stop)->GetSourceState() & kSourceStatePersistent, 0U);
}

TEST_F(DoorTest, StateMessageHasItsWireFormAndRefusesDamage)
{
	Zone *root = KzTest::NewRootZone();
	SlidingDoor door = AddSlidingDoor(root, false);
	RevolvingDoorController *swing = new RevolvingDoorController;
	Node *swingNode = new Node;
	swingNode->SetController(swing);
	root->AppendSubnode(swingNode);
	ASSERT_TRUE(Install(root));
	int32 index = door.controller->GetControllerIndex();
	ASSERT_GE(index, 0);

	std::string bytes = KzTest::Compress(DoorStateMessage(index, kDoorOpening, 0.75F));
	// One byte for the type, two for the controller's index and one for the state, then the
	// position as a four-byte float. Index and float go high byte first: 0.75 is 3F 40 00 00.
	const std::string expect = {char(2), char(index >> 8), char(index), char(3), char(0x3F), char(0x40), char(0), char(0)};
	EXPECT_EQ(bytes, expect);

	std::unique_ptr<ControllerMessage> read = KzTest::Receive(bytes);
	ASSERT_TRUE(read);
	ASSERT_EQ(read->GetControllerMessageType(), kDoorMessageState);
	EXPECT_EQ(static_cast<const DoorStateMessage *>(read.get())->GetDoorState(), kDoorOpening);
	EXPECT_EQ(static_cast<const DoorStateMessage *>(read.get())->GetDoorPosition(), 0.75F);

	EXPECT_FALSE(KzTest::Receive(bytes.substr(0, bytes.size() - 1))) << "cut short";
	EXPECT_FALSE(KzTest::Receive(KzTest::Compress(DoorStateMessage(index, 7, 0.0F)))) << "no such state";
	EXPECT_FALSE(KzTest::Receive(KzTest::Compress(DoorStateMessage(index, kDoorOpen, 1.5F)))) << "past the end";
	// Every comparison with NaN is false, so a test for values outside the range would let it
	// through; it has to be refused as well.
	EXPECT_FALSE(KzTest::Receive(KzTest::Compress(DoorStateMessage(index, kDoorOpen, NAN))));

	// Both kinds build the same messages and leave the others to the base.
	for (const Controller *controller : {static_cast<const Controller *>(door.controller), static_cast<const Controller *>(swing)})
	{
		// ConstructMessage hands over a new message, which the caller has to delete.
		std::unique_ptr<ControllerMessage> open(controller->ConstructMessage(kDoorMessageOpen));
		std::unique_ptr<ControllerMessage> state(controller->ConstructMessage(kDoorMessageState));
		std::unique_ptr<ControllerMessage> hide(controller->ConstructMessage(kControllerMessageHideGeometry));
		ASSERT_TRUE(open && state && hide);
		EXPECT_EQ(open->GetControllerMessageType(), kDoorMessageOpen);
		// Just the type byte and the two bytes of the index, as at the start of the state message
		// above.
		EXPECT_EQ(KzTest::Compress(*open).size(), 3U) << "no payload";
		EXPECT_EQ(state->GetControllerMessageType(), kDoorMessageState);
		EXPECT_EQ(hide->GetControllerMessageType(), kControllerMessageHideGeometry);
		// Neither the doors nor the base know type 9, and the answer is null.
		EXPECT_FALSE(std::unique_ptr<ControllerMessage>(controller->ConstructMessage(9)));
	}
}

TEST_F(DoorTest, StateMessagesBringAJoiningMachinesDoorIntoStep)
{
	Zone *root = KzTest::NewRootZone();
	SlidingDoor door = AddSlidingDoor(root, true);
	door.controller->SetDoorFlags(DoorController::kDoorBlockPortals);
	ASSERT_TRUE(Install(root));
	Player *local = TheMessageMgr->GetLocalPlayer();
	ASSERT_NE(local, nullptr);

	// An open door elsewhere puts this closed one into its open place at once.
	TheMessageMgr->SendMessageAll(DoorStateMessage(door.controller->GetControllerIndex(), kDoorOpen, 1.0F));
	EXPECT_EQ(door.controller->GetDoorState(), kDoorOpen);
	// No frame has run, so the message itself has put the door in place, across both legs.
	EXPECT_AT(door.node, 2.0F, 0.5F, 0.5F);

	// What this door tells a joining player is what it is; before its first move it tells closed.
	door.controller->SendInitialStateMessages(local);
	EXPECT_EQ(door.controller->GetDoorState(), kDoorOpen);

	TheMessageMgr->SendMessageAll(DoorStateMessage(door.controller->GetControllerIndex(), kDoorOpening, 0.5F));
	EXPECT_EQ(door.controller->GetDoorState(), kDoorOpening);
	Frames(1);
	// A position of 0.5 while opening counts along the second leg alone: 1 m of its 2 m, and one
	// frame later 1.25 m.
	EXPECT_AT(door.node, 1.25F, 0.5F, 0.5F);

	Zone *otherRoot = KzTest::NewRootZone();
	SlidingDoor fresh = AddSlidingDoor(otherRoot, false);
	ASSERT_TRUE(Install(otherRoot));
	EXPECT_EQ(fresh.controller->GetDoorState(), kDoorClosedPending);
	fresh.controller->SendInitialStateMessages(TheMessageMgr->GetLocalPlayer());
	// No frame has run in this world. The door reported closed and took up that state when its own
	// message came back.
	EXPECT_EQ(fresh.controller->GetDoorState(), kDoorClosed);
}

TEST_F(DoorTest, HostTakesOpenAndCloseRequestsOfClientsForDoorsOnly)
{
	Zone *root = KzTest::NewRootZone();
	SlidingDoor door = AddSlidingDoor(root, false);
	RevolvingDoorController *swing = new RevolvingDoorController;
	Node *swingNode = new Node;
	swingNode->SetController(swing);
	root->AppendSubnode(swingNode);
	// A controller that is no door, to show that the message type alone does not decide.
	KzTest::RecordingController *other = KzTest::AddRecorder(root, -1);
	ASSERT_TRUE(Install(root));

	struct Case { const Controller *controller; uint32 type; bool accepted; };
	// Clients may ask a door to open or close, but may not set its state or send it a general
	// message such as the one that deletes its node.
	const Case cases[] =
	{
		{door.controller, kDoorMessageOpen, true}, {door.controller, kDoorMessageClose, true}, {swing, kDoorMessageOpen, true},
		{door.controller, kDoorMessageState, false}, {door.controller, kControllerMessageDeleteNode, false}, {other, kDoorMessageOpen, false}
	};

	for (const Case& c : cases)
	{
		// The message is only judged here and never sent, so the doors stay as they are.
		ControllerMessage message(c.type, c.controller->GetControllerIndex());
		EXPECT_EQ(DoorRequestAccepted(&message), c.accepted) << c.type;
	}

	// An index that no controller has must be refused, not looked up blindly.
	ControllerMessage nowhere(kDoorMessageOpen, 999);
	EXPECT_FALSE(DoorRequestAccepted(&nowhere));
}

TEST(DoorPackingTest, ChunksHaveTheirSizesAndRoundTrip)
{
	DoorController door;
	door.SetInitialState(kDoorOpen);
	door.SetDoorFlags(DoorController::kDoorBlockPortals | DoorController::kDoorLinkProperties);
	door.SetOpenTime(1234);
	door.SetSpeeds(0.003F, 0.004F);
	door.SetSoundNames("sound/open", "sound/close1", nullptr);

	// Sizes without the chunk headers. The data chunk holds ten values of 4 bytes. A name takes 4
	// bytes for its length and its characters with the closing zero, filled up to a multiple of 4:
	// "sound/open" is 4 + 12 = 16 and "sound/close1" is 4 + 16 = 20. The missing move sound writes
	// no chunk.
	const std::map<std::string, uint32> expect = {{"data", 40}, {"flag", 4}, {"open", 16}, {"clos", 20}};
	EXPECT_EQ(DoorChunkSizes(&door), expect);

	DoorController read;
	RoundTrip(&door, &read);
	EXPECT_EQ(read.GetInitialState(), kDoorOpen);
	EXPECT_EQ(read.GetDoorFlags(), door.GetDoorFlags());
	EXPECT_EQ(read.GetOpenTime(), 1234);
	EXPECT_EQ(read.GetOpenSpeed(), 0.003F);
	EXPECT_EQ(read.GetCloseSpeed(), 0.004F);
	EXPECT_STREQ(read.GetOpenSound(), "sound/open");
	EXPECT_STREQ(read.GetCloseSound(), "sound/close1");
	// A name without a chunk reads as an empty string and not as null.
	EXPECT_STREQ(read.GetMoveSound(), "");

	RevolvingDoorController swing;
	swing.SetSwingAngle(120.0F);
	swing.SetSoundNames(nullptr, "s");
	// Six values of 4 bytes, no flag chunk, and for the name "s" 4 + 4 bytes.
	const std::map<std::string, uint32> swingExpect = {{"data", 24}, {"clos", 8}};
	EXPECT_EQ(DoorChunkSizes(&swing), swingExpect);
	RevolvingDoorController swingRead;
	RoundTrip(&swing, &swingRead);
	EXPECT_EQ(swingRead.GetSwingAngle(), 120.0F);
	EXPECT_STREQ(swingRead.GetCloseSound(), "s");

	// A copy keeps what the designer set and starts afresh.
	std::unique_ptr<Controller> copy(door.Replicate());
	const DoorController *copied = static_cast<const DoorController *>(copy.get());
	EXPECT_EQ(copied->GetControllerType(), (Type) kControllerDoor);
	EXPECT_EQ(copied->GetOpenTime(), 1234);
	EXPECT_STREQ(copied->GetCloseSound(), "sound/close1");
	EXPECT_EQ(copied->GetDoorState(), kDoorInert);
}

TEST(DoorPackingTest, ReaderTakesChunksInAnyOrderCutsLongNamesAndKeepsValuesOfACutChunk)
{
	const std::string longName(120, 'm');
	// Both kinds of stream have to give the same values.
	for (bool foreign : {false, true})
	{
		SCOPED_TRACE(foreign);
		PackedStream data(foreign);
		// An empty list for the base class, which the reader expects before the door's own chunks.
		data.Terminator();
		// A chunk of unknown type at the front: it has to be skipped by its size for the others to
		// be found.
		data.Chunk('zzzz', 4).Word(7);
		// 4 bytes for the length and 124 for the 120 characters with their closing zero, filled up
		// to a multiple of 4.
		data.Chunk('move', 4 + 124).Text(longName.c_str());
		data.Chunk('flag', 4).Word(DoorController::kDoorBlockPortals);
		// In order: state, initial state, open time, open speed, close speed, the three parts of
		// the offset, position and remaining open time. That makes ten values, the 40 bytes of the
		// chunk.
		data.Chunk('data', 40).Word(3).Word(1).Word(2500).Float(0.001F).Float(0.002F).Float(1.0F).Float(2.0F).Float(3.0F).Float(0.5F).Word(400);
		data.Terminator();

		DoorController door;
		Unpacker reader = data.Read();
		door.Unpack(reader, 0);
		EXPECT_EQ(reader.GetResult(), kEngineOkay);
		EXPECT_EQ(door.GetDoorState(), kDoorOpening);
		EXPECT_EQ(door.GetInitialState(), kDoorOpen);
		EXPECT_EQ(door.GetOpenTime(), 2500);
		EXPECT_EQ(door.GetCloseSpeed(), 0.002F);
		EXPECT_EQ(door.GetPositionOffset().y, 2.0F);
		EXPECT_EQ(door.GetDoorPosition(), 0.5F);
		EXPECT_EQ(door.GetRemainingOpenTime(), 400);
		EXPECT_EQ(door.GetDoorFlags(), (uint32) DoorController::kDoorBlockPortals);
		// A name is cut to its first 95 characters, and the cut is no error.
		EXPECT_EQ(std::string(door.GetMoveSound()), longName.substr(0, 95));

		// A data chunk too short for its contents is an error and changes nothing.
		PackedStream cut(foreign);
		cut.Terminator();
		// Half of the 40 bytes. The first values are there, but the door must take none of them:
		// its open time stays at the default 5000 and does not become 9.
		cut.Chunk('data', 20).Word(1).Word(1).Word(9).Word(9).Word(9);
		cut.Terminator();
		DoorController untouched;
		Unpacker cutReader = cut.Read();
		untouched.Unpack(cutReader, 0);
		EXPECT_NE(cutReader.GetResult(), kEngineOkay);
		EXPECT_EQ(untouched.GetDoorState(), kDoorInert);
		EXPECT_EQ(untouched.GetOpenTime(), 5000);
	}
}

TEST(DoorSettingsTest, SettingsReadBackWhatTheyShowAndStoreWhatIsEntered)
{
	DoorController door;
	door.SetInitialState(kDoorOpen);
	door.SetDoorFlags(DoorController::kDoorLinkProperties);
	door.SetOpenTime(2500);
	door.SetSpeeds(0.0015F, 0.004F);
	door.SetSoundNames("a", "b", "c");

	ASSERT_EQ(door.GetSettingCount(), 9);
	// Indices run from 0 to 8, and the first one past them gives null.
	EXPECT_EQ(door.GetSetting(9), nullptr);
	DoorController copy;
	const Type codes[9] = {'INOP', 'BLCK', 'SCRT', 'OTIM', 'OSPD', 'CSPD', 'OPEN', 'CLOS', 'MOVE'};
	for (int32 i = 0; i < 9; i++)
	{
		// Each call makes a new setting, which belongs to the caller.
		std::unique_ptr<Setting> setting(door.GetSetting(i));
		ASSERT_TRUE(setting) << i;
		EXPECT_EQ(setting->GetSettingIdentifier(), codes[i]) << i;
		// Carries the values of one door to another through the settings alone, so a setting shown
		// in one unit and read in another would be found out.
		copy.SetSetting(setting.get());
	}

	EXPECT_EQ(copy.GetInitialState(), kDoorOpen);
	EXPECT_EQ(copy.GetDoorFlags(), (uint32) DoorController::kDoorLinkProperties);
	EXPECT_EQ(copy.GetOpenTime(), 2500);
	// Compared with a tolerance, because the speeds pass through text on the way.
	EXPECT_NEAR(copy.GetOpenSpeed(), 0.0015F, 1e-9F);
	EXPECT_NEAR(copy.GetCloseSpeed(), 0.004F, 1e-9F);
	EXPECT_STREQ(copy.GetMoveSound(), "c");
	std::unique_ptr<Setting> shown(door.GetSetting(3));
	// Shown in seconds, though the door keeps milliseconds.
	EXPECT_STREQ(static_cast<const TextSetting *>(shown.get())->GetText(), "2.5");

	struct Case { Type code; const char *text; int32 time; float speed; };
	// Times are rounded and not cut: 2.4996 s is 2499.6 ms and becomes 2500. Negative times become
	// 0. Speeds are entered per second and kept per millisecond, and 0 or less becomes 0.000001,
	// so that a sliding door never stands still on its way. Each row uses only the column of its
	// code.
	const Case cases[] =
	{
		{'OTIM', "2.4996", 2500, 0.0F}, {'OTIM', "-3", 0, 0.0F}, {'OTIM', "0", 0, 0.0F},
		{'OSPD', "0", 0, 0.000001F}, {'OSPD', "-2", 0, 0.000001F}, {'OSPD', "1.5", 0, 0.0015F}
	};

	for (const Case& c : cases)
	{
		TextSetting entered(c.code, c.text, "", 11);
		copy.SetSetting(&entered);
		if (c.code == 'OTIM')
		{
			EXPECT_EQ(copy.GetOpenTime(), c.time) << c.text;
		}
		else
		{
			EXPECT_NEAR(copy.GetOpenSpeed(), c.speed, 1e-9F) << c.text;
		}
	}

	// Unknown codes and kinds that do not match the code change nothing.
	BooleanSetting unknown('ZZZZ', true, "");
	// The code is known but calls for a text, so the kind has to be checked before the value is
	// read.
	BooleanSetting wrongKind('OTIM', true, "");
	copy.SetSetting(&unknown);
	copy.SetSetting(&wrongKind);
	// Still the 0 left by the last time entered in the table.
	EXPECT_EQ(copy.GetOpenTime(), 0);
	BooleanSetting closed('INOP', false, "");
	copy.SetSetting(&closed);
	EXPECT_EQ(copy.GetInitialState(), kDoorClosed);

	RevolvingDoorController swing;
	ASSERT_EQ(swing.GetSettingCount(), 6);
	EXPECT_EQ(swing.GetSetting(6), nullptr);
	std::unique_ptr<Setting> angle(swing.GetSetting(1));
	EXPECT_STREQ(static_cast<const TextSetting *>(angle.get())->GetText(), "90.0");
	// More than a full turn backwards is kept as entered, neither wrapped nor limited.
	TextSetting enteredAngle('ANGL', "-450", "", 7);
	TextSetting enteredSpeed('CSPD', "0", "", 7);
	ResourceSetting enteredSound('OPEN', "sound/swing", "", "", &SoundResource::descriptor);
	swing.SetSetting(&enteredAngle);
	swing.SetSetting(&enteredSpeed);
	swing.SetSetting(&enteredSound);
	EXPECT_EQ(swing.GetSwingAngle(), -450.0F);
	// The revolving door keeps a speed of 0, where the sliding door raises it to its smallest one.
	EXPECT_EQ(swing.GetCloseSpeed(), 0.0F);
	EXPECT_STREQ(swing.GetOpenSound(), "sound/swing");
}

namespace
{
	// Gives the plain game fixture a test suite name of its own.
	typedef KzTest::GameFixture DoorRegistrationTest;
}

TEST_F(DoorRegistrationTest, GameApplicationRegistersBothDoorsWithTheirNamesAndTitles)
{
	typedef Registrable<Controller, ControllerRegistration> ControllerFamily;
	const ControllerRegistration *sliding = ControllerFamily::FindRegistration(kControllerDoor);
	const ControllerRegistration *revolving = ControllerFamily::FindRegistration(kControllerRevolvingDoor);
	ASSERT_TRUE(sliding && revolving);
	EXPECT_STREQ(sliding->GetDisplayName(), "Sliding Door");
	EXPECT_STREQ(revolving->GetDisplayName(), "Revolving Door");

	Node plain;
	// A door may go on a plain node and needs no geometry.
	EXPECT_TRUE(sliding->ValidNode(&plain));
	EXPECT_TRUE(revolving->ValidNode(&plain));
	// Made from the type alone, which works only while the registration is in place.
	std::unique_ptr<Controller> built(Controller::New(kControllerRevolvingDoor));
	ASSERT_TRUE(built);
	EXPECT_EQ(built->GetControllerType(), (Type) kControllerRevolvingDoor);

	DoorController door;
	// Index 3 is the open time, as in the list of codes above.
	std::unique_ptr<Setting> setting(door.GetSetting(3));
	ASSERT_TRUE(setting->GetSettingInterface());
	EXPECT_STREQ(setting->GetSettingInterface()->GetTitle(), "Time open (s)");

	// The registrations end with the application, so the two pointers found above must not be used
	// from here on. The global is cleared so that nobody uses or deletes the old object again.
	delete application;
	application = nullptr;
	EXPECT_EQ(ControllerFamily::FindRegistration(kControllerDoor), nullptr);
}
