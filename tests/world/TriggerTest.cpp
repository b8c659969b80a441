/*
 * Checks triggers from their packed records up to their firing inside a world. The record tests
 * compare packed objects with streams laid out by hand and read those streams back in both byte
 * orders and cut short. The shape tests query objects directly, and the node tests log controller
 * calls to show who is activated. In the world test a sweep fires the triggers it meets and Move()
 * then ages the active ones, so the order of these calls decides the outcome. Tests that build
 * triggers through the general factories run on the fixture, which keeps the world manager alive
 * around them.
 */
#include "world/Trigger.h"

#include "controllers/Controller.h"
#include "PackedTree.h"
#include "support/ObjectPointer.h"
#include "support/PackedStream.h"
#include "world/Manipulator.h"
#include "world/World.h"
#include "world/WorldMgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::PackedStream;

namespace
{
	typedef KzTest::ObjectPointer<TriggerObject> TriggerPointer;

	// Passed to the reader for records in the present layout, in which the size stands without a
	// chunk header. Versions below 20 wrap it.
	constexpr uint32 kCurrentVersion = 21;

	// The world manager builds the trigger objects of the records and trees.
	class TriggerTest : public testing::Test
	{
		protected:

			void SetUp(void) override
			{
				// A fatal failure here makes the test framework skip the test body, so no test
				// runs without the manager.
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				WorldMgr::Delete();
			}
	};

	// Reads one object record the way a tree reader would. The result is null if no object could
	// be built; after a failed Unpack the object is still returned, so callers must look at the
	// result held by the unpacker.
	TriggerPointer ConstructAndUnpack(Unpacker& data)
	{
		Object *object = Object::Construct(data);
		if (!object)
		{
			return (nullptr);
		}

		EXPECT_EQ(object->GetObjectType(), kObjectTrigger);
		// Construct has consumed the object type but only looked at the trigger type, so that word
		// is passed over before the object reads its own data.
		data.Skip(4);
		object->Unpack(data, 0);
		return (TriggerPointer(static_cast<TriggerObject *>(object)));
	}

	struct TriggerCase
	{
		const char								*label;
		// Also decides whether the record ends with a story number.
		uint32									triggerType;
		// Makes a new object on each call, which the caller has to take over.
		std::function<TriggerObject *(void)>	make;
		// In the order of the record and of GetObjectSize; for the cylinder that is the two radii
		// and then the height.
		float									size[3];
	};

	const std::vector<TriggerCase>& GetTriggerCases(void)
	{
		// Built on the first call and shared by later ones, so the returned reference stays valid.
		static const std::vector<TriggerCase> cases =
		{
			{"box", kTriggerBox, []() -> TriggerObject * { return (new BoxTriggerObject(Vector3D(1.0F, 2.0F, 3.0F))); }, {1.0F, 2.0F, 3.0F}},
			{"cylinder", kTriggerCylinder, []() -> TriggerObject * { return (new CylinderTriggerObject(Vector2D(4.0F, 5.0F), 6.0F)); }, {4.0F, 5.0F, 6.0F}},
			{"sphere", kTriggerSphere, []() -> TriggerObject * { return (new SphereTriggerObject(Vector3D(7.0F, 8.0F, 9.0F))); }, {7.0F, 8.0F, 9.0F}},
			{"signal", kTriggerSignal, []() -> TriggerObject * { return (new SignalTriggerObject(Vector3D(1.0F, 1.0F, 2.0F))); }, {1.0F, 1.0F, 2.0F}},
			{"story", kTriggerStory,
				[]() -> TriggerObject *
				{
					StoryTriggerObject *story = new StoryTriggerObject(Vector3D(3.0F, 2.0F, 1.0F));
					// A negative number shows that the sign survives being packed as a 32-bit
					// word.
					story->SetStoryNumber(-42);
					return (story);
				},
				{3.0F, 2.0F, 1.0F}}
		};

		return (cases);
	}

	// Lays out the expected bytes without calling Pack, so that an error made alike in packing and
	// unpacking cannot hide. With foreign set, the same record is laid in the other byte order.
	PackedStream LayTrigger(const TriggerCase& c, bool foreign)
	{
		PackedStream s(foreign);
		s.Word(kObjectTrigger).Word(c.triggerType);
		s.Chunk('DATA', 4).Word(kTriggerContinuous).Terminator();
		// The three sizes stand bare after the terminator of the flags; a reader must take them by
		// position.
		s.Float(c.size[0]).Float(c.size[1]).Float(c.size[2]);
		if (c.triggerType == kTriggerStory)
		{
			// A second chunk list that only the story kind has. The cast turns -42 into
			// 0xFFFFFFD6, the same 32 bits.
			s.Chunk('stat', 4).Word((uint32) -42).Terminator();
		}

		return (s);
	}

	void CheckTrigger(const TriggerCase& c, const TriggerObject *object)
	{
		EXPECT_EQ(object->GetTriggerType(), c.triggerType);
		EXPECT_EQ(object->GetTriggerFlags(), kTriggerContinuous);
		// Room for the largest volume, since GetObjectSize fills in as many values as the shape
		// has and returns their count.
		float size[Volume::kMaxVolumeSize];
		// Stops only this function on failure, which is enough to keep the loop from reading
		// values that were not filled in.
		ASSERT_EQ(object->GetObjectSize(size), 3);
		for (int32 i = 0; i < 3; i++)
		{
			// Exact comparison is right here: the values are stored and read back without any
			// calculation.
			EXPECT_EQ(size[i], c.size[i]);
		}

		if (c.triggerType == kTriggerStory)
		{
			// The cast is valid only because the trigger type was compared first.
			EXPECT_EQ(static_cast<const StoryTriggerObject *>(object)->GetStoryNumber(), -42);
		}
	}

	// Records the calls a trigger makes.
	class RecordingController : public Controller
	{
		public:

			std::string					name;
			// Not owned. Several controllers share one log so that the order of their calls shows;
			// the log must outlive the calls made to them.
			std::vector<std::string>	*events;

			RecordingController(const char *label, std::vector<std::string> *log) : Controller('TEST')
			{
				name = label;
				events = log;
			}

			void Activate(Node *trigger, Node *initiator) override
			{
				// The suffix records that an initiator was passed: "activate first by" with one,
				// "activate first" without.
				events->push_back("activate " + name + ((initiator) ? " by" : ""));
				// The controller may sit on the target or on one of its subnodes, yet the node it
				// is handed must still be the trigger.
				EXPECT_EQ(trigger->GetNodeType(), kNodeTrigger);
			}

			void Deactivate(Node *trigger) override
			{
				events->push_back("deactivate " + name);
				EXPECT_EQ(trigger->GetNodeType(), kNodeTrigger);
			}
	};
}

TEST_F(TriggerTest, EachKindWritesItsRecordAndReadsItInEitherByteOrder)
{
	for (const TriggerCase& c : GetTriggerCases())
	{
		SCOPED_TRACE(c.label);
		TriggerPointer object(c.make());
		// Must match the flag word that LayTrigger writes.
		object->SetTriggerFlags(kTriggerContinuous);
		EXPECT_EQ(KzTest::PackBytes(object.get()), LayTrigger(c, false).bytes);

		for (bool foreign : {false, true})
		{
			SCOPED_TRACE(foreign ? "foreign" : "native");
			PackedStream laid = LayTrigger(c, foreign);
			// The largest size means the whole stream; the loop further down passes smaller sizes
			// to cut it.
			Unpacker data = laid.Read(~0U, kCurrentVersion);
			TriggerPointer read = ConstructAndUnpack(data);
			ASSERT_TRUE(read);
			EXPECT_EQ(data.GetResult(), kEngineOkay);
			// Nothing may be left over, otherwise the next record in a tree would be read from the
			// wrong place.
			EXPECT_EQ(data.GetRemainingSize(), 0U);
			CheckTrigger(c, read.get());

			// The copy must carry the flags, the size and, for a story trigger, the number as
			// well.
			TriggerPointer copy(static_cast<TriggerObject *>(read->Replicate()));
			ASSERT_TRUE(copy);
			CheckTrigger(c, copy.get());
		}

		// Every cut of the record is refused.
		PackedStream laid = LayTrigger(c, false);
		// Runs from an empty stream to one byte short of the full record, so cuts fall between
		// fields as well as inside them.
		for (uint32 size = 0; size < laid.Size(); size++)
		{
			Unpacker data = laid.Read(size, kCurrentVersion);
			TriggerPointer cut = ConstructAndUnpack(data);
			EXPECT_NE(data.GetResult(), kEngineOkay) << size;
		}
	}

	PackedStream unknown;
	// The object type is known but the trigger type is not, so the refusal has to come from the
	// trigger kinds.
	unknown.Word(kObjectTrigger).Word('XXXX');
	Unpacker data = unknown.Read(~0U, kCurrentVersion);
	EXPECT_EQ(Object::Construct(data), nullptr);
}

TEST(TriggerObjectTest, SizeIsWrappedInChunkHeadersBeforeVersion20)
{
	PackedStream s;
	// Begins with the trigger type and leaves out the object type, because the record goes
	// straight to TriggerObject::Construct. That also spares this test the world manager.
	s.Word(kTriggerCylinder).Chunk('DATA', 4).Word(kTriggerActivateOnce).Terminator();
	// Twelve bytes for three floats, in a chunk list closed by a terminator of its own.
	s.Chunk('SIZE', 12).Float(1.0F).Float(2.0F).Float(3.0F).Terminator();
	// One version below the change, so the reader must expect the wrapped size.
	Unpacker data = s.Read(~0U, 19);
	std::unique_ptr<TriggerObject> object(TriggerObject::Construct(data));
	ASSERT_TRUE(object);
	data.Skip(4);
	object->Unpack(data, 0);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_EQ(data.GetRemainingSize(), 0U);
	const CylinderTriggerObject *cylinder = static_cast<const CylinderTriggerObject *>(object.get());
	// The second and third floats: the radius along y, then the height.
	EXPECT_EQ(cylinder->GetCylinderSize().y, 2.0F);
	EXPECT_EQ(cylinder->GetCylinderHeight(), 3.0F);
	EXPECT_EQ(cylinder->GetTriggerFlags(), kTriggerActivateOnce);
}

TEST(TriggerObjectTest, SweptSpheresMeetEachShape)
{
	struct SegmentCase
	{
		const char	*label;
		Point3D		start;
		Point3D		end;
		float		radius;
		bool		hit;
	};

	// Reaches from the origin to (1, 1, 1) and is not centred on the origin.
	BoxTriggerObject box(Vector3D(1.0F, 1.0F, 1.0F));
	// A radius of 0.5 grows the box to the range -0.5 to 1.5 on each axis, so a segment ending at
	// x = -0.6 misses and one ending at -0.4 hits. The diagonals run along x + y = 0.4, which cuts
	// the corner, and x + y = -0.9, which does not, although that segment overlaps the box on each
	// axis taken alone.
	const SegmentCase boxCases[] =
	{
		{"stops short", Point3D(-2.0F, 0.5F, 0.5F), Point3D(-0.6F, 0.5F, 0.5F), 0.5F, false},
		{"ends inside the grown box", Point3D(-2.0F, 0.5F, 0.5F), Point3D(-0.4F, 0.5F, 0.5F), 0.5F, true},
		{"passes through", Point3D(-2.0F, 0.5F, 0.5F), Point3D(3.0F, 0.5F, 0.5F), 0.0F, true},
		{"passes beside", Point3D(-2.0F, 2.5F, 0.5F), Point3D(3.0F, 2.5F, 0.5F), 0.5F, false},
		{"crosses a corner diagonally", Point3D(-0.5F, 0.9F, 0.5F), Point3D(0.9F, -0.5F, 0.5F), 0.0F, true},
		{"misses a corner diagonally", Point3D(-1.0F, 0.1F, 0.5F), Point3D(0.1F, -1.0F, 0.5F), 0.0F, false},
		// Starting on the grown face is outside; clipping lets the segment through.
		{"starts on the face", Point3D(-0.5F, 0.5F, 0.5F), Point3D(-0.5F, 0.5F, 3.0F), 0.5F, true},
		{"slides along the face", Point3D(-0.5F, -3.0F, 0.5F), Point3D(-0.5F, 3.0F, 0.5F), 0.5F, true}
	};

	// Radius 1 along x and 2 along y, standing on z = 0 and reaching up to z = 4.
	CylinderTriggerObject cylinder(Vector2D(1.0F, 2.0F), 4.0F);
	// A radius of 1 extends the z range to -1 to 5, which puts an end at -0.9 inside and one at
	// -1.1 outside. Segments parallel to z do not move in x and y, so their distance from the axis
	// alone decides about the side. With a radius of 0.5 the top lies at 4.5 and the side at x =
	// -1.5.
	const SegmentCase cylinderCases[] =
	{
		{"along z into the range", Point3D(0.0F, 0.0F, -5.0F), Point3D(0.0F, 0.0F, -0.9F), 1.0F, true},
		{"along z below the range", Point3D(0.0F, 0.0F, -5.0F), Point3D(0.0F, 0.0F, -1.1F), 1.0F, false},
		{"along z across the range", Point3D(0.5F, 0.5F, -5.0F), Point3D(0.5F, 0.5F, 9.0F), 0.0F, true},
		{"along z outside the radius", Point3D(3.0F, 0.0F, -5.0F), Point3D(3.0F, 0.0F, 9.0F), 0.0F, false},
		{"through the side", Point3D(-5.0F, 0.0F, 2.0F), Point3D(5.0F, 0.0F, 2.0F), 0.0F, true},
		{"through the long radius", Point3D(0.0F, -5.0F, 2.0F), Point3D(0.0F, 5.0F, 2.0F), 0.0F, true},
		{"above the top", Point3D(-5.0F, 0.0F, 6.0F), Point3D(5.0F, 0.0F, 6.0F), 0.5F, false},
		{"short of the side", Point3D(-5.0F, 0.0F, 2.0F), Point3D(-2.0F, 0.0F, 2.0F), 0.5F, false}
	};

	// An ellipsoid around the origin with the half axes 1, 2 and 3.
	SphereTriggerObject sphere(Vector3D(1.0F, 2.0F, 3.0F));
	// With a radius of 0.5 the long axis ends at z = -3.5, between the two ends -3.4 and -3.6. The
	// segment leading away lies on a line that does cross the shape, but behind its start, which
	// must not count. The last segment has no length and so no direction to solve for.
	const SegmentCase sphereCases[] =
	{
		{"through the centre", Point3D(-5.0F, 0.0F, 0.0F), Point3D(5.0F, 0.0F, 0.0F), 0.0F, true},
		{"along the long axis", Point3D(0.0F, 0.0F, -9.0F), Point3D(0.0F, 0.0F, -3.4F), 0.5F, true},
		{"short of the long axis", Point3D(0.0F, 0.0F, -9.0F), Point3D(0.0F, 0.0F, -3.6F), 0.5F, false},
		{"beside", Point3D(-5.0F, 2.5F, 0.0F), Point3D(5.0F, 2.5F, 0.0F), 0.0F, false},
		{"away from it", Point3D(2.0F, 0.0F, 0.0F), Point3D(5.0F, 0.0F, 0.0F), 0.0F, false},
		{"standing still outside", Point3D(2.0F, 0.0F, 0.0F), Point3D(2.0F, 0.0F, 0.0F), 0.0F, false}
	};

	// Generic because the case arrays differ in length; each is passed by reference and so keeps
	// the size that the loop needs.
	auto run = [](const TriggerObject& object, const auto& cases)
	{
		for (const SegmentCase& c : cases)
		{
			EXPECT_EQ(object.IntersectSegment(c.start, c.end, c.radius), c.hit) << c.label;
			// Swapping the ends sweeps the same space, so the answer must not depend on the
			// direction.
			EXPECT_EQ(object.IntersectSegment(c.end, c.start, c.radius), c.hit) << c.label << " reversed";
		}
	};

	run(box, boxCases);
	run(cylinder, cylinderCases);
	run(sphere, sphereCases);
	// Repeats the box case that ends inside the grown box, as the signal kind has the same box
	// shape.
	EXPECT_TRUE(SignalTriggerObject(Vector3D(1.0F, 1.0F, 1.0F)).IntersectSegment(Point3D(-2.0F, 0.5F, 0.5F), Point3D(-0.4F, 0.5F, 0.5F), 0.5F));
}

TEST(TriggerObjectTest, SettingsShowAndStoreTheFlagsAndStoryNumber)
{
	StoryTriggerObject story(Vector3D(1.0F, 1.0F, 1.0F));
	BoxTriggerObject box(Vector3D(1.0F, 1.0F, 1.0F));
	EXPECT_EQ(box.GetCategorySettingCount(kObjectTrigger), 3);
	// One more than the box: the story number, at index 3.
	EXPECT_EQ(story.GetCategorySettingCount(kObjectTrigger), 4);
	// The box has only the indices 0 to 2, and an index past the end yields null.
	EXPECT_EQ(box.GetCategorySetting(kObjectTrigger, 3, 0), nullptr);

	BooleanSetting once('ONCE', true, "");
	BooleanSetting cont('CONT', true, "");
	story.SetCategorySetting(kObjectTrigger, &once);
	// Each setting touches only its own flag, so both are set after the two calls.
	story.SetCategorySetting(kObjectTrigger, &cont);
	EXPECT_EQ(story.GetTriggerFlags(), kTriggerActivateOnce | kTriggerContinuous);
	BooleanSetting notOnce('ONCE', false, "");
	story.SetCategorySetting(kObjectTrigger, &notOnce);
	// Clearing one flag must leave the other alone.
	EXPECT_EQ(story.GetTriggerFlags(), kTriggerContinuous);

	// The setting is made for the caller, who has to delete it.
	std::unique_ptr<Setting> shown(story.GetCategorySetting(kObjectTrigger, 1, Configurable::kConfigureMultiple));
	ASSERT_TRUE(shown);
	EXPECT_FALSE(static_cast<const BooleanSetting *>(shown.get())->GetBooleanValue());

	// The story number is edited as text, under the trigger type as its identifier, and converted
	// to a number when stored.
	TextSetting number(kTriggerStory, "1234", "", StoryTriggerObject::kMaxStoryTextLength);
	story.SetCategorySetting(kObjectTrigger, &number);
	EXPECT_EQ(story.GetStoryNumber(), 1234);
	std::unique_ptr<Setting> text(story.GetCategorySetting(kObjectTrigger, 3, 0));
	ASSERT_TRUE(text);
	EXPECT_STREQ(static_cast<const TextSetting *>(text.get())->GetText(), "1234");
}

TEST_F(TriggerTest, TriggerNodesAndTheirTargetsTravelInTreesInEitherByteOrder)
{
	Node root;
	Node *target = new Node;
	root.AppendSubnode(target);
	BoxTrigger *box = new BoxTrigger(Vector3D(1.0F, 2.0F, 3.0F));
	// The target is an earlier sibling, so the link crosses the tree and does not follow the
	// subnode structure.
	box->SetTarget(target);
	root.AppendSubnode(box);
	root.AppendSubnode(new CylinderTrigger(Vector2D(1.0F, 2.0F), 3.0F));
	root.AppendSubnode(new SphereTrigger(Vector3D(1.0F, 2.0F, 3.0F)));
	root.AppendSubnode(new SignalTrigger(Vector3D(1.0F, 2.0F, 3.0F)));
	root.AppendSubnode(new StoryTrigger(Vector3D(1.0F, 2.0F, 3.0F)));
	// The trigger keeps its target through a connector under this key, not in a plain pointer.
	EXPECT_EQ(box->GetFirstConnector()->GetConnectorKey(), 'TARG');

	KzTest::TreeBytes data = KzTest::PackMemoryForm(&root);
	const uint32 expectType[5] = {kTriggerBox, kTriggerCylinder, kTriggerSphere, kTriggerSignal, kTriggerStory};
	for (bool foreign : {false, true})
	{
		SCOPED_TRACE(foreign ? "foreign" : "native");
		std::unique_ptr<Node> read = KzTest::ReadMemoryForm(data, foreign);
		ASSERT_TRUE(read);

		std::vector<Node *> nodes = KzTest::PreOrder(read.get());
		// The root, the target and five triggers. In pre-order the triggers therefore begin at
		// index 2.
		ASSERT_EQ(nodes.size(), 7U);
		for (int32 i = 0; i < 5; i++)
		{
			ASSERT_EQ(nodes[i + 2]->GetNodeType(), kNodeTrigger);
			Trigger *trigger = static_cast<Trigger *>(nodes[i + 2]);
			EXPECT_EQ(trigger->GetTriggerType(), expectType[i]);
			// The object must have been read and attached, not just the node.
			ASSERT_TRUE(trigger->GetObject());
			// Only the box had a target, and its link must lead to the node at index 1 of the tree
			// just read, not to the one in the original.
			EXPECT_EQ(trigger->GetTarget(), (i == 0) ? nodes[1] : nullptr);
		}
	}

	// A copy keeps its kind and object but not its target.
	std::unique_ptr<Node> copy(box->Replicate());
	ASSERT_TRUE(copy);
	EXPECT_EQ(static_cast<Trigger *>(copy.get())->GetTriggerType(), kTriggerBox);
	// The same pointer: copying a node shares its object and does not duplicate it.
	EXPECT_EQ(copy->GetObject(), box->GetObject());
	EXPECT_EQ(static_cast<Trigger *>(copy.get())->GetTarget(), nullptr);

	KzTest::ExpectDamageHandled(data, {0U, 1U, 0xFFFFFFFFU, (uint32) kTriggerBox, (uint32) 'LINK'});
}

TEST_F(TriggerTest, NodeFactoryRefusesUnknownTriggerTypes)
{
	PackedStream unknown;
	// A valid node type followed by a trigger type that no kind claims.
	unknown.Word(kNodeTrigger).Word('XXXX');
	Unpacker data = unknown.Read();
	EXPECT_EQ(Node::Create(data), nullptr);

	PackedStream known;
	known.Word(kNodeTrigger).Word(kTriggerStory);
	Unpacker knownData = known.Read();
	std::unique_ptr<Node> node(Node::Create(knownData));
	ASSERT_TRUE(node);
	EXPECT_EQ(static_cast<Trigger *>(node.get())->GetTriggerType(), kTriggerStory);
	// Create goes by the type words alone; the object comes later, with the data of the node.
	EXPECT_EQ(node->GetObject(), nullptr);
}

TEST_F(TriggerTest, TriggersJoinTheirZoneAndLeaveItWhenDetached)
{
	InfiniteZone root;
	BoxZone *zone = new BoxZone(Vector3D(10.0F, 10.0F, 10.0F));
	root.AppendSubnode(zone);
	BoxTrigger *box = new BoxTrigger(Vector3D(1.0F, 1.0F, 1.0F));
	SphereTrigger *sphere = new SphereTrigger(Vector3D(1.0F, 1.0F, 1.0F));
	zone->AppendSubnode(box);
	zone->AppendSubnode(sphere);

	// Triggers enter the list of their zone here, in subnode order.
	root.Preprocess();
	ASSERT_EQ(zone->GetTriggerList()->First(), box->GetTriggerLink());
	EXPECT_EQ(zone->GetTriggerList()->First()->Next(), sphere->GetTriggerLink());
	// A trigger belongs to the zone directly above it, not also to the zones further up.
	EXPECT_EQ(root.GetTriggerList()->First(), nullptr);

	box->Detach();
	EXPECT_EQ(zone->GetTriggerList()->First(), sphere->GetTriggerLink());
	// Detached from the tree, so deleting the zone would no longer delete it.
	delete box;

	// Deleting a trigger takes it out of the list.
	delete sphere;
	EXPECT_EQ(zone->GetTriggerList()->First(), nullptr);
}

TEST(TriggerNodeTest, ActivationChoosesTheTriggerTheTargetOrTheTargetsSubnodes)
{
	// Declared ahead of the nodes and so destroyed after them, as their controllers keep a pointer
	// to it.
	std::vector<std::string> events;
	Node activator;

	// Without controller and target nothing happens.
	BoxTrigger trigger(Vector3D(1.0F, 1.0F, 1.0F));
	trigger.Activate(&activator);
	trigger.Deactivate();
	EXPECT_TRUE(events.empty());

	// The target's direct subnodes with controllers, in order; not deeper nodes.
	Node target;
	Node *first = new Node;
	Node *bare = new Node;
	Node *second = new Node;
	target.AppendSubnode(first);
	target.AppendSubnode(bare);
	target.AppendSubnode(second);
	first->SetController(new RecordingController("first", &events));
	second->SetController(new RecordingController("second", &events));
	Node *deep = new Node;
	// The node above it has no controller. The search passes over that node and must not go down
	// into it.
	bare->AppendSubnode(deep);
	deep->SetController(new RecordingController("deep", &events));

	trigger.SetTarget(&target);
	trigger.Activate(&activator);
	trigger.Deactivate();
	// Activation finishes for both subnodes before Deactivate starts, and each call visits them in
	// list order.
	EXPECT_EQ(events, (std::vector<std::string>{"activate first by", "activate second by", "deactivate first", "deactivate second"}));

	// The target's own controller stands for its subnodes.
	events.clear();
	// The subnodes keep their controllers, so their absence from the log shows that the target has
	// been preferred.
	target.SetController(new RecordingController("target", &events));
	// A null activator is allowed and handed on as null, hence no " by" in the log.
	trigger.Activate(nullptr);
	EXPECT_EQ(events, (std::vector<std::string>{"activate target"}));

	// The trigger's own controller stands for the target.
	events.clear();
	trigger.SetController(new RecordingController("trigger", &events));
	trigger.Activate(&activator);
	trigger.Deactivate();
	EXPECT_EQ(events, (std::vector<std::string>{"activate trigger by", "deactivate trigger"}));

	// The target is declared after the trigger and therefore destroyed before it; the link between
	// them is dropped first.
	trigger.SetTarget(nullptr);
}

TEST(TriggerNodeTest, SignalInteriorPointCountsTheFacesAndTheMargin)
{
	// At the position set below, the box covers 10 to 12 along x and 0 to 2 along y and z.
	SignalTrigger signal(Vector3D(2.0F, 2.0F, 2.0F));
	signal.SetNodePosition(Point3D(10.0F, 0.0F, 0.0F));
	// The new position counts in the point tests only after the update.
	signal.Update();

	const Vector3D none(0.0F, 0.0F, 0.0F);
	EXPECT_TRUE(signal.InteriorPoint(Point3D(10.0F, 0.0F, 0.0F), none));
	EXPECT_TRUE(signal.InteriorPoint(Point3D(12.0F, 2.0F, 2.0F), none));
	EXPECT_TRUE(signal.InteriorPoint(Point3D(11.0F, 1.0F, 1.0F), none));
	EXPECT_FALSE(signal.InteriorPoint(Point3D(12.1F, 1.0F, 1.0F), none));
	// Inside the box in its own space but outside at its place in the world, so the point must be
	// transformed before it is compared.
	EXPECT_FALSE(signal.InteriorPoint(Point3D(1.0F, 1.0F, 1.0F), none));
	// The margin widens each axis separately: x = 12.5 and z = -0.5 both lie exactly 0.5 outside
	// and still count.
	EXPECT_TRUE(signal.InteriorPoint(Point3D(12.5F, 1.0F, -0.5F), Vector3D(0.5F, 0.0F, 0.5F)));
	// The margin along y is 0, so y = -0.5 is outside.
	EXPECT_FALSE(signal.InteriorPoint(Point3D(12.5F, -0.5F, 1.0F), Vector3D(0.5F, 0.0F, 0.5F)));

	// Without an object there is no shape, and no point is inside.
	SignalTrigger empty;
	EXPECT_FALSE(empty.InteriorPoint(Point3D(0.0F, 0.0F, 0.0F), none));
}

TEST_F(TriggerTest, WorldFiresTriggersByTheirFlagsAndAgesTheActiveOnes)
{
	InfiniteZone *root = new InfiniteZone;
	ZoneObject *rootObject = new InfiniteZoneObject;
	root->SetObject(rootObject);
	// SetObject takes a reference of its own, so the one from the creation is given back.
	rootObject->Release();

	std::vector<std::string> events;
	// Adds a unit box at the given x under the root, with a controller that logs under its name.
	// The box spans x to x + 1.
	auto add = [&](const char *name, uint32 flags, float x) -> BoxTrigger *
	{
		BoxTrigger *trigger = new BoxTrigger(Vector3D(1.0F, 1.0F, 1.0F));
		trigger->GetObject()->SetTriggerFlags(flags);
		trigger->SetController(new RecordingController(name, &events));
		trigger->SetNodePosition(Point3D(x, 0.0F, 0.0F));
		root->AppendSubnode(trigger);
		return (trigger);
	};

	BoxTrigger *plain = add("plain", 0, 0.0F);
	BoxTrigger *once = add("once", kTriggerActivateOnce, 10.0F);
	BoxTrigger *cont = add("cont", kTriggerContinuous, 20.0F);

	// Subzones are searched; a trigger lying outside its zone's shape is never reached.
	BoxZone *zone = new BoxZone(Vector3D(10.0F, 10.0F, 10.0F));
	zone->SetNodePosition(Point3D(30.0F, -5.0F, -5.0F));
	root->AppendSubnode(zone);
	// First hung under the root, then moved by the append to the zone, where its position counts
	// in the space of the zone: (1, 5, 5) from (30, -5, -5) gives (31, 0, 0) in the world.
	BoxTrigger *inner = add("inner", kTriggerContinuous, 1.0F);
	inner->SetNodePosition(Point3D(1.0F, 5.0F, 5.0F));
	zone->AppendSubnode(inner);
	BoxTrigger *stray = add("stray", kTriggerContinuous, 1.0F);
	// Ends up at (25, 0, 0) in the world, while its zone begins at x = 30.
	stray->SetNodePosition(Point3D(-5.0F, 5.0F, 5.0F));
	zone->AppendSubnode(stray);

	World world(root);
	// Fills the trigger lists of the zones; the update after it brings the transforms up to date.
	// The sweeps need both.
	ASSERT_EQ(world.Preprocess(), kEngineOkay);
	root->Update();

	Node activator;
	auto sweep = [&](float x)
	{
		// Runs down through z at a fixed x and y = 0.5, so x alone selects which boxes are met.
		world.ActivateTriggers(Point3D(x, 0.5F, 5.0F), Point3D(x, 0.5F, -5.0F), 0.1F, &activator);
	};

	sweep(31.5F);
	// Goes through the box of the stray trigger, but outside the zone that holds it, so the search
	// does not get that far.
	sweep(25.5F);
	EXPECT_EQ(events, (std::vector<std::string>{"activate inner by"}));
	events.clear();

	// Frame 1: each is met once.
	sweep(0.5F);
	sweep(10.5F);
	sweep(20.5F);
	EXPECT_EQ(events, (std::vector<std::string>{"activate plain by", "activate once by", "activate cont by"}));
	// A trigger that activates once is disabled as soon as it has fired.
	EXPECT_NE(once->GetNodeFlags() & Node::kNodeDisabled, 0U);
	// A trigger without flags leaves the list of its zone when it fires, while a continuous one
	// stays there and can fire on every sweep.
	EXPECT_NE(plain->GetTriggerLink()->GetOwningList(), root->GetTriggerList());
	EXPECT_EQ(cont->GetTriggerLink()->GetOwningList(), root->GetTriggerList());
	world.Move();
	EXPECT_EQ(world.GetActiveTriggerList()->First(), plain->GetTriggerLink());

	// Frame 2: met again, nothing fires but the continuous one; the disabled one is skipped.
	events.clear();
	// Meeting the plain trigger again logs nothing, but it keeps Move from deactivating it.
	sweep(0.5F);
	sweep(10.5F);
	sweep(20.5F);
	world.Move();
	EXPECT_EQ(events, (std::vector<std::string>{"activate cont by"}));

	// Frame 3: no sweep meets the plain trigger; Move returns it to its zone and deactivates it.
	events.clear();
	// Lies between the plain trigger, which ends at x = 1, and the next one at x = 10.
	sweep(5.0F);
	world.Move();
	EXPECT_EQ(events, (std::vector<std::string>{"deactivate plain"}));
	// Back in its zone, the trigger can fire again, which the last part relies on.
	EXPECT_EQ(plain->GetTriggerLink()->GetOwningList(), root->GetTriggerList());
	EXPECT_EQ(world.GetActiveTriggerList()->First(), nullptr);

	// Deleting an active trigger takes it out of the world's list.
	sweep(0.5F);
	world.Move();
	ASSERT_EQ(world.GetActiveTriggerList()->First(), plain->GetTriggerLink());
	// The destructor must unlink it, or the world would go on to age a deleted trigger.
	delete plain;
	EXPECT_EQ(world.GetActiveTriggerList()->First(), nullptr);
}

TEST_F(TriggerTest, SelectionWritesTheTargetLinkOnlyForASelectedTarget)
{
	for (bool targetSelected : {true, false})
	{
		SCOPED_TRACE(targetSelected ? "target selected" : "target not selected");
		Node root;
		Node *target = new Node;
		BoxTrigger *trigger = new BoxTrigger(Vector3D(1.0F, 1.0F, 1.0F));
		root.AppendSubnode(target);
		root.AppendSubnode(trigger);
		trigger->SetTarget(target);
		// The list type is spelled out because the elements differ in type, Node and BoxTrigger
		// pointers, and could not be deduced from bare braces.
		for (Node *node : std::initializer_list<Node *>{&root, target, trigger})
		{
			Manipulator *manipulator = new Manipulator(node);
			// The root and the trigger are selected in both rounds; only the state of the target
			// changes.
			manipulator->SetManipulatorState(((node != target) || (targetSelected)) ? (uint32) Manipulator::kManipulatorSelected : 0U);
			node->SetManipulator(manipulator);
		}

		KzTest::TreeBytes data = KzTest::PackMemoryForm(&root, kPackSelected);
		std::unique_ptr<Node> read(Node::UnpackTree(data.data(), (uint32) data.size(), kPackSelected));
		ASSERT_TRUE(read);
		std::vector<Node *> nodes = KzTest::PreOrder(read.get());
		// An unselected target is not written at all, which leaves the root and the trigger.
		ASSERT_EQ(nodes.size(), (targetSelected) ? 3U : 2U);
		// The trigger was appended last, so it ends the pre-order whether or not the target is
		// there.
		Trigger *readTrigger = static_cast<Trigger *>(nodes.back());
		ASSERT_EQ(readTrigger->GetNodeType(), kNodeTrigger);
		// With the target left out, its link must be left out too: the tree still reads without
		// error and the trigger has no target.
		EXPECT_EQ(readTrigger->GetTarget(), (targetSelected) ? nodes[1] : nullptr);
	}
}
