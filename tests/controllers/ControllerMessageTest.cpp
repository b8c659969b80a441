/*
 * Checks how controller messages are written to bytes, read back, applied to a world and kept in
 * journals. The fixture builds a small tree in code and installs it as the current world, so a
 * message finds its target by controller index. Some tests go through the byte form with Compress
 * and Receive, others send a message and then look at the nodes, objects and recorders it reached.
 * The journal tests look at two lists, the one each controller keeps and the message manager's
 * own. The fixture's raw pointers point into the installed world, so they are valid only until
 * their node is deleted or the world is unloaded.
 */
#include "ControllerKinds.h"

#include "geometry/GeometryKinds.h"
#include "graphics/Material.h"
#include "shaders/ShaderAttribute.h"
#include "support/ObjectPointer.h"
#include "world/Property.h"
#include "world/Skybox.h"

#include <gtest/gtest.h>

#include <random>

using namespace Kz;
using KzTest::AddRecorder;
using KzTest::CodeWorld;
using KzTest::Compress;
using KzTest::RecorderRegistration;
using KzTest::RecordingController;
using KzTest::TestFunction;

namespace
{
	// A single-player game on a world built in code:
	//   root -- group (recorder 0, 'INTR') -- geometry (recorder 1) -- plain (disabled) -- inner geometry
	//        -- setter (recorder 2, object that takes settings)
	//        -- bare (controller 3 of a type without registration)
	class ControllerMessageTest : public testing::Test
	{
		protected:

			// A member rather than a local of SetUp, so the registration exists before any
			// controller is made and outlasts the managers deleted in TearDown.
			RecorderRegistration			recorder;
			// Held by pointer because its constructor uses TheWorldMgr, which exists only once
			// SetUp has made it.
			std::unique_ptr<CodeWorld>		worlds;

			World							*world = nullptr;
			Node							*group = nullptr;
			KzTest::TestGeometry			*geometry = nullptr;
			KzTest::TestGeometry			*innerGeometry = nullptr;
			Node							*plain = nullptr;
			KzTest::SettingNode				*setter = nullptr;
			KzTest::SettingObject			*settingObject = nullptr;
			// Indexed by stored controller index, so controller[2] is the target of a message sent
			// to 2. Index 3 belongs to the unregistered controller and has no entry.
			RecordingController				*controller[3] = {};

			void SetUp(void) override
			{
				// A fatal failure here or at the later assertions of SetUp makes the framework
				// skip the test body, while TearDown still runs.
				ASSERT_EQ(Manager<MessageMgr>::New(), kEngineOkay);
				ASSERT_EQ(WorldMgr::New(), kEngineOkay);
				TheMessageMgr->BeginSinglePlayerGame();
				worlds = std::make_unique<CodeWorld>();

				// The tree is complete, with its controller indexes set, before Install hands the
				// root to the world manager. The order of appending matters too: the deletion test
				// expects setter to follow group under the root.
				InfiniteZone *root = KzTest::NewRootZone();
				group = new Node('TNOD');
				group->AddProperty(new InteractionProperty);
				controller[0] = AddRecorder(root, 0, group);
				geometry = new KzTest::TestGeometry(new KzTest::BoxGeometryObject);
				controller[1] = AddRecorder(group, 1, geometry);
				plain = new Node;
				// Starts disabled and is no geometry, so the tests can tell whether a change
				// passes through such a node to the geometry below it.
				plain->SetNodeFlags(Node::kNodeDisabled);
				geometry->AppendSubnode(plain);
				innerGeometry = new KzTest::TestGeometry(new KzTest::BoxGeometryObject);
				plain->AppendSubnode(innerGeometry);

				setter = new KzTest::SettingNode;
				settingObject = new KzTest::SettingObject;
				setter->SetObject(settingObject);
				// The node keeps the object alive from here. The pointer in the fixture is only
				// for looking at it and holds no reference.
				settingObject->Release();
				controller[2] = AddRecorder(root, 2, setter);

				Node *bare = new Node;
				// Its type has no registration, hence no published functions. The malformed
				// message with index 3 relies on this.
				Controller *unregistered = new Controller('NREG');
				unregistered->SetControllerIndex(3);
				bare->SetController(unregistered);
				root->AppendSubnode(bare);

				world = worlds->Install(root);
				ASSERT_TRUE(world);
			}

			void TearDown(void) override
			{
				// The reverse of SetUp: the CodeWorld takes its constructor callback out of the
				// world manager while that manager still exists, and the message manager goes
				// last.
				worlds.reset();
				WorldMgr::Delete();
				Manager<MessageMgr>::Delete();
			}

			static void Send(const ControllerMessage& message)
			{
				// Applies the message without journalling it. In a single-player game the effect
				// is there when the call returns, so a test can check it on the next line.
				TheMessageMgr->SendMessageAll(message, true);
			}

			// The journal of the controller as (type, detail) pairs, detail being what tells messages of a type apart.
			static std::vector<std::pair<uint32, int32>> Journal(const Controller *controller)
			{
				std::vector<std::pair<uint32, int32>> list;
				// A journalled message is also in the message manager's list, so Next is qualified
				// to walk the controller's list.
				for (const ControllerMessage *message = controller->GetMessageJournal()->First(); message; message = message->ListElement<ControllerMessage>::Next())
				{
					uint32 type = message->GetControllerMessageType();
					// Stays 0 for types that need nothing more to tell them apart, so a kept wake
					// message reads as (253, 0).
					int32 detail = 0;
					switch (type)
					{
						case kControllerMessageShaderParameter:
							detail = static_cast<const ShaderParameterMessage *>(message)->GetParameterSlot();
							break;
						case kControllerMessageMaterialColor:
							detail = (int32) static_cast<const MaterialColorMessage *>(message)->GetAttributeType();
							break;
						case kControllerMessageFunction:
							detail = static_cast<const TestFunction *>(static_cast<const FunctionMessage *>(message)->GetFunction())->value;
							break;
						case kControllerMessageSetting:
						{
							const SettingMessage *setting = static_cast<const SettingMessage *>(message);
							// One number has to cover both fields, so they are added: identifier
							// 100 in category 3 gives 103. Tests that compare it must choose
							// values whose sums differ.
							detail = (int32) (setting->GetSetting()->GetSettingIdentifier() + setting->GetSettingCategory());
							break;
						}
					}

					list.emplace_back(type, detail);
				}

				return (list);
			}
	};

	IntegerSetting MakeSetting(Type identifier, int32 value)
	{
		return (IntegerSetting(identifier, value, "Value", 0, 100, 1));
	}
}

TEST_F(ControllerMessageTest, EveryBaseMessageRoundTripsThroughTheController)
{
	TestFunction function(42);
	IntegerSetting setting = MakeSetting('IDNT', 7);
	const ShaderParameterMessage shader(0, 2, Vector4D(1.0F, 2.0F, 3.0F, 4.0F));
	const MaterialColorMessage color(0, 'DIFF', ColorRGBA(0.25F, 0.5F, 0.75F, 1.0F));
	const SourcePlayStopMessage stop(kControllerMessageStopSource, 0), play(kControllerMessagePlaySource, 0);
	const GeometryVisibilityMessage hide(kControllerMessageHideGeometry, 0), show(kControllerMessageShowGeometry, 0);
	const NodeInteractivityMessage disable(kControllerMessageDisableInteractivity, 0), enable(kControllerMessageEnableInteractivity, 0);
	const ControllerMessage remove(kControllerMessageDeleteNode, 0);
	const NodeEnableDisableMessage off(kControllerMessageDisableNode, 0), on(kControllerMessageEnableNode, 0);
	const WakeSleepMessage sleep(kControllerMessageSleep, 0), wake(kControllerMessageWake, 0);
	const FunctionMessage call(0, &function);
	const SettingMessage change(0, 'TEST', &setting);

	// Must stay in the order of the type numbers, without gaps: the loop counts up from 241 for
	// the shader parameter to 255 for the setting and checks each entry against the count.
	const ControllerMessage *const table[] = {&shader, &color, &stop, &play, &hide, &show, &disable, &enable, &remove, &off, &on, &sleep, &wake, &call, &change};
	uint32 type = kControllerMessageShaderParameter;
	for (const ControllerMessage *message : table)
	{
		ASSERT_EQ(message->GetControllerMessageType(), type);
		std::string bytes = Compress(*message);
		std::unique_ptr<ControllerMessage> copy = KzTest::Receive(bytes);
		ASSERT_TRUE(copy) << type;
		EXPECT_EQ(copy->GetControllerMessageType(), type);
		EXPECT_EQ(copy->GetControllerIndex(), 0);
		// Writing the copy again and comparing bytes covers all the data a message sends without a
		// comparison for each class.
		EXPECT_EQ(Compress(*copy), bytes) << type;
		type++;
	}

	// Big-endian fields after the header; a function's own data repeats its type.
	EXPECT_EQ(Compress(shader), std::string("\xF1\x00\x00" "\x00\x00\x00\x02" "\x3F\x80\x00\x00" "\x40\x00\x00\x00" "\x40\x40\x00\x00" "\x40\x80\x00\x00", 23));
	// The length is passed because the zero bytes would otherwise end the string. Here it is 3 for
	// the header, 4 for each of the two types and 4 for the value, 0x2A being 42: 15 bytes.
	EXPECT_EQ(Compress(call), std::string("\xFE\x00\x00" "TFUN" "TFUN" "\x00\x00\x00\x2A", 15));
	// Only the header, the setting's type and its category are compared. The rest is written by
	// the setting and is checked through the copy below.
	EXPECT_EQ(Compress(change).substr(0, 11), std::string("\xFF\x00\x00" "INT " "TEST", 11));

	std::unique_ptr<ControllerMessage> callCopy = KzTest::Receive(Compress(call));
	EXPECT_EQ(static_cast<const TestFunction *>(static_cast<FunctionMessage *>(callCopy.get())->GetFunction())->value, 42);
	// Kept in a variable because the setting is read through the message over several statements.
	std::unique_ptr<ControllerMessage> changeCopy = KzTest::Receive(Compress(change));
	const Setting *changed = static_cast<SettingMessage *>(changeCopy.get())->GetSetting();
	EXPECT_EQ(static_cast<const IntegerSetting *>(changed)->GetIntegerValue(), 7);
	EXPECT_EQ(changed->GetSettingIdentifier(), Type('IDNT'));
}

TEST_F(ControllerMessageTest, MalformedMessagesAreDropped)
{
	struct Case
	{
		std::string		bytes;
		const char		*what;
	};

	// Each header is one byte for the message type and two, high byte first, for the controller
	// index: FC 00 09 is type 252 for slot 9, and the fixture fills slots 0 to 3. Literals are
	// split after an escape because a hex escape takes in all the hex digits that follow: the D of
	// "DIFF" would become part of the zero before it.
	const Case cases[] =
	{
		{std::string("\xFC\x00\x09", 3), "an empty slot"},
		{std::string("\xFC\x7F\xFF", 3), "beyond the table"},
		{std::string("\xC8\x00\x00", 3), "a type the controller does not know"},
		{std::string("\xFC\x00", 2), "a cut header"},
		{std::string("\xF1\x00\x00\x00\x00\x00\x01\x3F\x80", 9), "a cut shader parameter"},
		{std::string("\xF2\x00\x00" "DIFF" "\x3F\x80\x00\x00", 11), "a cut colour"},
		{std::string("\xFE\x00\x00" "XXXX" "XXXX", 11), "a function the type does not publish"},
		{std::string("\xFE\x00\x00" "TFUN" "XFUN" "\x00\x00\x00\x01", 15), "a function whose two types differ"},
		{std::string("\xFE\x00\x00" "TFUN" "TFUN" "\x00\x01", 13), "a cut function"},
		{std::string("\xFE\x00\x03" "TFUN" "TFUN" "\x00\x00\x00\x01", 15), "a function of an unregistered type"},
		{std::string("\xFF\x00\x00" "ZZZZ" "TEST" "IDNT", 15), "a setting type no class has"},
		{std::string("\xFF\x00\x00" "INT " "TEST" "IDNT" "\x00", 16), "a cut setting value"},
		{std::string("\xFF\x00\x00" "INT ", 7), "a setting without its category"}
	};

	// Receive gives null whether no message could be built, its body was cut or bytes were left
	// over, so these cases check that a message is dropped, not at which step.
	for (const Case& c : cases)
	{
		EXPECT_FALSE(KzTest::Receive(c.bytes)) << c.what;
	}

	// Without a world, a function call has no controller to be built for.
	TheWorldMgr->UnloadWorld();
	// Built by hand because unloading the world also clears the hook that Receive needs. For the
	// same reason the body has no header: just the type twice and the value, 12 bytes.
	FunctionMessage call(0);
	std::string body("TFUN" "TFUN" "\x00\x00\x00\x01", 12);
	Decompressor data(body.data(), (uint32) body.size());
	EXPECT_FALSE(call.Decompress(data));
}

TEST_F(ControllerMessageTest, RandomBodiesEitherFailOrReadBackExactly)
{
	// Real headers of the base types for the controllers present, then random bytes; often the start of a real
	// body, so that the readers of the values are reached too.
	std::mt19937 random(241);
	TestFunction function(3);
	IntegerSetting setting = MakeSetting('IDNT', 7);
	// Cutting off the first 3 bytes leaves the body without its header, which the loop replaces
	// with one of its own.
	const std::string bodies[] = {Compress(FunctionMessage(0, &function)).substr(3), Compress(SettingMessage(0, 'TEST', &setting)).substr(3)};
	// The generator has a fixed seed and is used without a distribution, so the i shown on failure
	// names the same bytes on every run.
	for (int32 i = 0; i < 20000; i++)
	{
		// 241 + 0 to 14 covers the base types 241 to 255. The two index bytes that follow pick
		// controllers 0 to 3, the unregistered one included.
		std::string bytes(1, (char) (241 + random() % 15));
		bytes += '\0';
		bytes += (char) (random() % 4);
		if (random() % 2)
		{
			const std::string& body = bodies[random() % 2];
			// The + 1 lets the whole body be chosen as well as any shorter start, down to nothing.
			// The body need not belong to the type in the header.
			bytes += body.substr(0, random() % (body.size() + 1));
		}

		int32 extra = (int32) (random() % 24);
		for (int32 a = 0; a < extra; a++)
		{
			bytes += (char) random();
		}

		Decompressor data(bytes.data(), (uint32) bytes.size());
		std::unique_ptr<Message> message(TheMessageMgr->ConstructEngineMessage(kMessageController, data));
		// Unlike Receive, this accepts bytes left over at the end, since the random tail is often
		// longer than the message.
		if ((message) && (message->Decompress(data)) && (!data.Failed()))
		{
			// The position counts from the start of the header, so the message must write exactly
			// the bytes it consumed. A reader that took in a value its writer puts out differently
			// would fail here.
			EXPECT_EQ(Compress(*message), bytes.substr(0, data.GetPosition())) << i;
		}
	}
}

TEST_F(ControllerMessageTest, MessagesChangeTheTargetSubtree)
{
	GeometryObject *outer = geometry->GetGeometryObject();
	GeometryObject *inner = innerGeometry->GetGeometryObject();

	// Hiding reaches geometry below nodes of other kinds.
	Send(GeometryVisibilityMessage(kControllerMessageHideGeometry, 0));
	EXPECT_TRUE(outer->GetGeometryFlags() & kGeometryInvisible);
	EXPECT_TRUE(inner->GetGeometryFlags() & kGeometryInvisible);
	// The flag has to be raised on the object as well, not just the invisible bit changed.
	EXPECT_TRUE((outer->GetModifiedFlag()) && (inner->GetModifiedFlag()));
	// Sent to the geometry's own controller this time, which shows that the target node itself is
	// changed along with what lies below it.
	Send(GeometryVisibilityMessage(kControllerMessageShowGeometry, 1));
	EXPECT_FALSE(outer->GetGeometryFlags() & kGeometryInvisible);
	EXPECT_FALSE(inner->GetGeometryFlags() & kGeometryInvisible);

	Property *interaction = group->GetProperty('INTR');
	Send(NodeInteractivityMessage(kControllerMessageDisableInteractivity, 0));
	EXPECT_EQ(interaction->GetPropertyFlags() & Property::kPropertyDisabled, uint32(Property::kPropertyDisabled));
	Send(NodeInteractivityMessage(kControllerMessageEnableInteractivity, 0));
	EXPECT_EQ(interaction->GetPropertyFlags() & Property::kPropertyDisabled, 0U);
	// Controller 1 sits on the geometry below group. The property on group must stay as it was, so
	// the message does not climb to a parent.
	Send(NodeInteractivityMessage(kControllerMessageDisableInteractivity, 1));
	EXPECT_EQ(interaction->GetPropertyFlags() & Property::kPropertyDisabled, 0U) << "a node without the property";

	// Enabling enables the whole subtree, also what was disabled before.
	Send(NodeEnableDisableMessage(kControllerMessageDisableNode, 0));
	// The casts give all the entries one type, without which the list's element type cannot be
	// deduced.
	for (const Node *node : {group, (Node *) geometry, plain, (Node *) innerGeometry})
	{
		EXPECT_TRUE(node->GetNodeFlags() & Node::kNodeDisabled);
	}

	// A sibling of group, so outside the subtree the message was sent to.
	EXPECT_FALSE(setter->GetNodeFlags() & Node::kNodeDisabled);
	Send(NodeEnableDisableMessage(kControllerMessageEnableNode, 0));
	for (const Node *node : {group, (Node *) geometry, plain, (Node *) innerGeometry})
	{
		EXPECT_FALSE(node->GetNodeFlags() & Node::kNodeDisabled);
	}

	Send(WakeSleepMessage(kControllerMessageSleep, 2));
	EXPECT_TRUE(controller[2]->GetControllerFlags() & Controller::kControllerAsleep);
	// A sleeping controller is in no list at all. Waking has to put it back into the world's
	// moving list, which is checked below along with the flag.
	EXPECT_FALSE(controller[2]->GetOwningList());
	Send(WakeSleepMessage(kControllerMessageWake, 2));
	EXPECT_FALSE(controller[2]->GetControllerFlags() & Controller::kControllerAsleep);
	EXPECT_EQ(controller[2]->GetOwningList(), world->GetMovingControllerList());

	TestFunction function(5);
	Send(FunctionMessage(2, &function));
	EXPECT_EQ(controller[2]->functionValues, std::vector<int32>{5});

	IntegerSetting setting = MakeSetting('IDNT', 9);
	Send(SettingMessage(2, 'TEST', &setting));
	EXPECT_EQ(settingObject->value, 9);
	EXPECT_EQ(settingObject->lastCategory, Type('TEST'));
	EXPECT_TRUE(settingObject->GetModifiedFlag());
	// The node is told once, after one setting has reached its object. The next message goes to
	// group, which has no object, and must leave this count alone.
	EXPECT_EQ(setter->processCount, 1);
	Send(SettingMessage(0, 'TEST', &setting));
	EXPECT_EQ(setter->processCount, 1) << "a node without an object";

	// Deleting takes the node's subtree and its controllers, never the world's root.
	Send(ControllerMessage(kControllerMessageDeleteNode, 0));
	EXPECT_EQ(world->GetController(0), nullptr);
	// Controller 1 was on a node below group and goes with it. From here on group, geometry,
	// plain, innerGeometry and the first two recorders must not be used.
	EXPECT_EQ(world->GetController(1), nullptr);
	EXPECT_EQ(world->GetRootNode()->GetFirstSubnode(), setter);

	Controller *rootController = new RecordingController;
	world->GetRootNode()->SetController(rootController);
	// The world is already running, so Preprocess is what enters the controller in its table. The
	// index is read only after that.
	rootController->Preprocess();
	int32 rootIndex = rootController->GetControllerIndex();
	Send(ControllerMessage(kControllerMessageDeleteNode, rootIndex));
	EXPECT_EQ(world->GetController(rootIndex), rootController);
}

TEST_F(ControllerMessageTest, MaterialMessagesReachEveryMaterialOfTheGeometryAndTheSkybox)
{
	// Two materials on the geometry: the first with a shader graph and a diffuse colour, the second a colour only.
	KzTest::ObjectPointer<MaterialObject> shaded(new MaterialObject);
	shaded->AddAttribute(new ShaderAttribute);
	shaded->AddAttribute(new DiffuseAttribute(ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F)));
	KzTest::ObjectPointer<MaterialObject> plainColor(new MaterialObject);
	plainColor->AddAttribute(new DiffuseAttribute(ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F)));
	// Slot 1 is given no material, so a message has to get past it to reach the one in slot 2.
	ASSERT_TRUE(geometry->SetMaterialCount(3));
	geometry->SetMaterialObject(0, shaded.get());
	geometry->SetMaterialObject(2, plainColor.get());

	Send(ShaderParameterMessage(1, 2, Vector4D(1.0F, 2.0F, 3.0F, 4.0F)));
	EXPECT_TRUE(shaded->GetModifiedFlag());
	// Has to be checked before the colour is sent, because that message raises the flag on this
	// material too.
	EXPECT_FALSE(plainColor->GetModifiedFlag()) << "no shader graph";

	const ColorRGBA color(0.25F, 0.5F, 0.75F, 1.0F);
	Send(MaterialColorMessage(1, kAttributeDiffuse, color));
	for (const MaterialObject *material : {shaded.get(), plainColor.get()})
	{
		EXPECT_EQ(static_cast<const DiffuseAttribute *>(material->FindAttribute(kAttributeDiffuse))->GetAttributeColor(), color);
	}

	EXPECT_TRUE(plainColor->GetModifiedFlag());

	// A skybox takes colours in its material.
	KzTest::ObjectPointer<MaterialObject> sky(new MaterialObject);
	sky->AddAttribute(new DiffuseAttribute(ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F)));
	Skybox *skybox = new Skybox(4, 0);
	skybox->SetMaterialObject(sky.get());
	// The recorder gets -1 instead of a slot of its own. Preprocess then enters it in the running
	// world, and the message takes the index from the controller.
	RecordingController *skyController = AddRecorder(world->GetRootNode(), -1, skybox);
	skybox->Preprocess();
	Send(MaterialColorMessage(skyController->GetControllerIndex(), kAttributeDiffuse, color));
	EXPECT_EQ(static_cast<const DiffuseAttribute *>(sky->FindAttribute(kAttributeDiffuse))->GetAttributeColor(), color);
	EXPECT_TRUE(sky->GetModifiedFlag());

	// Nodes of other kinds have no materials to change.
	Send(MaterialColorMessage(2, kAttributeDiffuse, ColorRGBA(1.0F, 1.0F, 1.0F, 1.0F)));
	// Nothing is compared after these two messages: the test is that sending them to a plain
	// object's node and to a group does no harm.
	Send(ShaderParameterMessage(0, 0, Vector4D(0.0F, 0.0F, 0.0F, 0.0F)));
}

TEST_F(ControllerMessageTest, JournalKeepsOnlyTheLatestStateOfEachKind)
{
	MessageMgr *messages = TheMessageMgr;
	// Applies the message and also records it. Messages are made with new and not deleted here
	// because the journals hold on to them.
	auto journal = [&](ControllerMessage *message) { messages->SendMessageJournal(message); };

	journal(new WakeSleepMessage(kControllerMessageSleep, 2));
	journal(new WakeSleepMessage(kControllerMessageWake, 2));
	EXPECT_EQ(Journal(controller[2]), (std::vector<std::pair<uint32, int32>>{{kControllerMessageWake, 0}}));

	journal(new ShaderParameterMessage(1, 0, Vector4D(1.0F, 0.0F, 0.0F, 0.0F)));
	journal(new ShaderParameterMessage(1, 1, Vector4D(2.0F, 0.0F, 0.0F, 0.0F)));
	EXPECT_EQ(Journal(controller[1]).size(), 2U) << "two slots";
	journal(new ShaderParameterMessage(1, 0, Vector4D(3.0F, 0.0F, 0.0F, 0.0F)));
	// A replaced message is taken out and the new one goes to the end, so slot 0, though sent
	// first, now comes after slot 1.
	EXPECT_EQ(Journal(controller[1]), (std::vector<std::pair<uint32, int32>>{{241, 1}, {241, 0}}));

	journal(new MaterialColorMessage(1, 'SPEC', ColorRGBA(1.0F, 1.0F, 1.0F)));
	journal(new MaterialColorMessage(1, 'DIFF', ColorRGBA(1.0F, 0.0F, 0.0F)));
	// The second colour replaces the first although their attribute types differ, while the two
	// shader parameters stay.
	EXPECT_EQ(Journal(controller[1]), (std::vector<std::pair<uint32, int32>>{{241, 1}, {241, 0}, {242, (int32) 'DIFF'}}));

	// Settings are told apart by identifier, not category; functions by what the older one says.
	IntegerSetting a = MakeSetting(100, 1), b = MakeSetting(200, 2);
	journal(new SettingMessage(2, 1, &a));
	journal(new SettingMessage(2, 2, &b));
	journal(new SettingMessage(2, 3, &a));
	TestFunction one(1), two(2);
	journal(new FunctionMessage(2, &one));
	journal(new FunctionMessage(2, &two));
	journal(new FunctionMessage(2, &one));
	// Identifier 100 came with categories 1 and 3, so the older 101 is gone and 202 and 103
	// remain. Function values came as 1, 2, 1: the last call removes the first, leaving 2 and then
	// 1. The wake message from the start is still in front.
	const std::vector<std::pair<uint32, int32>> expect = {{253, 0}, {255, 202}, {255, 103}, {254, 2}, {254, 1}};
	EXPECT_EQ(Journal(controller[2]), expect);
	// Pruning affects only what is kept for later. The call that was removed had already run.
	EXPECT_EQ(controller[2]->functionValues, (std::vector<int32>{1, 2, 1})) << "every call is applied";

	// What is pruned leaves the journal that joining players get; a message sent once is in neither.
	EXPECT_EQ(messages->GetJournal()->GetElementCount(), 8);
	// The journal's 8 messages were 5 for controller 2 and 3 for controller 1. This one takes
	// effect but must not add to either list or push out the wake message.
	messages->SendMessageAll(WakeSleepMessage(kControllerMessageSleep, 2), true);
	EXPECT_EQ(Journal(controller[2]).size(), 5U);

	// The deletion is applied and the node's journal goes with it; the deletion itself stays for late joiners.
	journal(new ControllerMessage(kControllerMessageDeleteNode, 1));
	EXPECT_EQ(world->GetController(1), nullptr);
	ASSERT_EQ(messages->GetJournal()->GetElementCount(), 6);
	// The count of 6 is 8 less the 3 messages of controller 1, plus the deletion, which comes last
	// as the newest.
	const ControllerMessage *last = static_cast<const ControllerMessage *>(messages->GetJournal()->Last());
	EXPECT_EQ(last->GetControllerMessageType(), uint32(kControllerMessageDeleteNode));

	// Messages for an empty slot are applied nowhere and kept by no controller.
	journal(new WakeSleepMessage(kControllerMessageWake, 9));
	// The message manager still keeps it, hence one more than before, though slot 9 holds no
	// controller whose journal could take it.
	EXPECT_EQ(messages->GetJournal()->GetElementCount(), 7);
}

TEST_F(ControllerMessageTest, HooksFollowTheCurrentWorldAndJoinersGetTheState)
{
	// The cookie is how the hooks find their world, so it has to be the one just installed.
	EXPECT_EQ(TheMessageMgr->controllerMessageCookie, world);
	EXPECT_TRUE((TheMessageMgr->controllerMessageConstructor) && (TheMessageMgr->controllerMessageReceiver));

	// The wake message that follows replaces this one, so the joining player should be sent just
	// one controller message.
	TheMessageMgr->SendMessageJournal(new WakeSleepMessage(kControllerMessageSleep, 0));
	TheMessageMgr->SendMessageJournal(new WakeSleepMessage(kControllerMessageWake, 0));

	// A player completing its join gets the journal, then every controller's own state.
	Player *player = TheMessageMgr->NewPlayer(5);
	ASSERT_TRUE(player);
	NetworkAddress address{0x7F000001, 4000};
	player->SetPlayerAddress(address);
	ClientInfoMessage info("Bob");
	// Handled as if it had come from the network. The address is the only link to the player, so
	// it must be the one set above.
	TheMessageMgr->ProcessMessage(address, &info);
	for (const RecordingController *c : controller)
	{
		// Comparing the whole list also catches a controller that was asked twice.
		EXPECT_EQ(c->statePlayers, std::vector<Player *>{player});
	}

	std::vector<uint32> sent;
	for (const MessagePacket *packet = player->GetFirstPacket(); packet; packet = packet->Next())
	{
		// Messages start after the first byte of the packet. Each is one byte for its type
		// followed by its data.
		uint32 position = 1;
		for (int32 a = 0; a < packet->messageCount; a++)
		{
			uint32 type = packet->packetData[position++];
			// No length is stored with a message, so the reader gets the rest of the packet and
			// the next message starts where this one stopped reading. Messages of other types are
			// decoded too, just to get past them.
			Decompressor data(packet->packetData + position, packet->packetSize - position);
			std::unique_ptr<Message> message(TheMessageMgr->ConstructEngineMessage(type, data));
			ASSERT_TRUE((message) && (message->Decompress(data)));
			position += data.GetPosition();
			if (type == kMessageController)
			{
				sent.push_back(static_cast<ControllerMessage *>(message.get())->GetControllerMessageType());
			}
		}
	}

	// The recorders only note the player in their state callback and send nothing, so what is left
	// is the journal, with the sleep message already pruned.
	EXPECT_EQ(sent, std::vector<uint32>{kControllerMessageWake});

	// Takes the recorders with it, so controller[] must not be used below.
	TheWorldMgr->UnloadWorld();
	EXPECT_EQ(TheMessageMgr->controllerMessageConstructor, nullptr);
	EXPECT_EQ(TheMessageMgr->controllerMessageReceiver, nullptr);
	EXPECT_EQ(TheMessageMgr->controllerMessageCookie, nullptr);

	// A world that cannot be built leaves the hooks clear.
	EXPECT_EQ(worlds->Install(nullptr), nullptr);
	// With no root the constructor callback returns null and the load fails. The hooks must not be
	// set for a world that never came to be.
	EXPECT_EQ(TheMessageMgr->controllerMessageReceiver, nullptr);
	World *next = worlds->Install(KzTest::NewRootZone());
	ASSERT_TRUE(next);
	// A failed load does not stand in the way of the next one, and the hooks now point to the new
	// world.
	EXPECT_EQ(TheMessageMgr->controllerMessageCookie, next);
}
