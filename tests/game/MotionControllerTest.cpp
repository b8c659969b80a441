/*
 * Runs pendulum, portal, wind, lightning and distance fog controllers through scripted frames and
 * compares the transforms, colours and messages they produce with values worked out by hand. A
 * test first builds a small scene under the root zone, then calls Install, which gives the
 * controllers their indices and prepares them; messages and frames come only after that. Step
 * drives a single controller by a chosen number of milliseconds, so the expected motion follows
 * from the elapsed time alone. Settings, packed data and messages are sent out and read back,
 * including malformed forms that must be refused. The last test uses a fixture of its own that
 * creates the application, because registrations and setting titles come from there.
 */
#include "application/AtmosphereControllers.h"
#include "application/ControllerLinkProperty.h"
#include "application/GameApplication.h"
#include "application/MotionControllers.h"
#include "vehicles/FigureMessages.h"

#include "controllers/ControllerKinds.h"
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "core/Text.h"
#include "effects/Cloth.h"
#include "effects/EffectFixture.h"
#include "effects/TubeEffects.h"
#include "geometry/PrimitiveShapes.h"
#include "interface/EditableText.h"
#include "interface/SettingInterface.h"
#include "support/PackedStream.h"
#include "world/Camera.h"
#include "world/Light.h"
#include "world/Marker.h"
#include "world/Portal.h"
#include "world/Source.h"
#include "world/SourceObject.h"
#include "world/Space.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace Kz;

// The last test looks controllers up here by type code, both while the application exists and
// after it has gone.
typedef Registrable<Controller, ControllerRegistration> ControllerRegistry;

namespace
{
	// A single-player game on a world built in code, with a clock whose frames last as long as a test says.
	class MotionControllerTest : public KzTest::EffectFixture
	{
		protected:

			// Until Install succeeds the root belongs to the fixture, and afterwards to the
			// installed world. A null world is how TearDown tells the two apart.
			std::unique_ptr<KzTest::CodeWorld>		worlds;
			InfiniteZone							*root = nullptr;
			World									*world = nullptr;

			void SetUp(void) override
			{
				EffectFixture::SetUp();
				// A fatal failure in SetUp skips the test body but TearDown still runs. Root and
				// world are null at this point, so its delete does nothing.
				ASSERT_EQ(Manager<MessageMgr>::New(), kEngineOkay);
				TheMessageMgr->BeginSinglePlayerGame();
				worlds = std::make_unique<KzTest::CodeWorld>();
				root = KzTest::NewRootZone();
				// The thunder counter is shared by all lightning controllers and would carry over
				// from an earlier test. Reset, the first strike of a test plays Thunder1.
				LightningController::ResetThunderCounter();
			}

			void TearDown(void) override
			{
				// The world's tree goes before the message manager that its controllers send through.
				if (!world)
				{
					// A root that was never installed has no other owner.
					delete root;
				}

				worlds.reset();
				WorldMgr::Delete();
				Manager<MessageMgr>::Delete();
				EffectFixture::TearDown();
			}

			// Loads the root as the current world: its controllers get their indices and are prepared.
			void Install(void)
			{
				world = worlds->Install(root);
				ASSERT_TRUE(world);
				// Brings the world transforms up to date once, so a test can read world positions
				// before its first frame.
				world->Update();
			}

			// One frame of the controller alone, then the transforms it changed.
			void Step(Controller *controller, int32 ms)
			{
				// The clock must advance before Move, which reads the length of the current frame,
				// and the update must follow Move, or a test would read the world positions of the
				// frame before.
				Tick(ms);
				controller->Move();
				world->Update();
			}
	};

	Node *AddNode(Node *super, Node *node, const Point3D& position = Point3D(0.0F, 0.0F, 0.0F))
	{
		// The position is relative to the super node. The node is returned so that creating,
		// placing and keeping it fit in one expression; callers that need the concrete class cast
		// it back.
		node->SetNodePosition(position);
		super->AppendSubnode(node);
		return (node);
	}

	template <class type> type *Attach(Node *node, type *controller)
	{
		// Returning the pointer with its own class lets a scene keep it typed, without a cast from
		// Controller.
		node->SetController(controller);
		return (controller);
	}

	Node *NewPlate(void)
	{
		PlateGeometry *plate = new PlateGeometry(Vector2D(1.0F, 1.0F));
		// EXPECT and not ASSERT, because gtest's fatal assertions can only be used in functions
		// that return void.
		EXPECT_TRUE(plate->GetPrimitiveObject()->Build(plate));
		return (plate);
	}

	// The controller's data written and read back into a fresh controller of its class, as a world file of the
	// version holds it.
	template <class type> std::unique_ptr<type> PackedCopy(const type *controller, uint32 version = kNodeTreeVersion)
	{
		std::vector<uint8> bytes = KzTest::PackBytes<Controller>(controller);
		// Reading starts four bytes in, past what PackBytes writes ahead of the controller's own
		// data. The size shrinks by the same four, or the check for leftover bytes below would not
		// come out at zero.
		Unpacker data(bytes.data() + 4, (uint32) bytes.size() - 4, kPackNativeOrder, version);
		std::unique_ptr<type> copy(new type);
		copy->Unpack(data, 0);
		EXPECT_EQ(data.GetResult(), kEngineOkay);
		// Nothing may be left over: a reader that stops early, or a writer that adds a field the
		// reader does not know, shows up here even when the values compared later agree.
		EXPECT_EQ(data.GetRemainingSize(), 0U);
		return (copy);
	}

	// The controller's own chunks after a valid base list, as a reader sees them.
	struct ChunkCase
	{
		// The size is the byte count announced in the chunk header, while floatCount is how many
		// values really follow. The cases keep them consistent at four bytes a float, so 'parm'
		// with size 8 carries 2 floats. The result is what the unpacker must report afterwards.
		uint32			type;
		uint32			size;
		int32			floatCount;
		float			value;
		EngineResult	result;
	};

	template <class type> EngineResult UnpackOwnChunk(type *controller, const ChunkCase& c)
	{
		KzTest::PackedStream stream;
		// The first terminator closes an empty base list and the one after the values closes the
		// controller's own list. Unpack reads the two lists in that order, so without the first
		// the chunk would be taken for base data.
		stream.Terminator().Chunk(c.type, c.size);
		for (int32 a = 0; a < c.floatCount; a++)
		{
			stream.Float(c.value);
		}

		stream.Terminator();
		Unpacker data = stream.Read(~0U, kNodeTreeVersion);
		controller->Unpack(data, 0);
		return (data.GetResult());
	}

	std::string Compressed(const Message& message)
	{
		return (KzTest::Compress(message));
	}

	// The single message queued for a remote player, read back as its controller would read it; null when none
	// was queued.
	std::unique_ptr<ControllerMessage> QueuedMessage(const Player *player)
	{
		// Exactly one message is expected, so a test has to ask before anything else is queued for
		// that player. Two messages in the packet give null just as none does.
		const MessagePacket *packet = player->GetFirstPacket();
		if ((!packet) || (packet->messageCount != 1))
		{
			return (nullptr);
		}

		// Two bytes precede the message in the packet. Skipping them leaves the same form of bytes
		// that Compressed returns, which is what Receive takes.
		return (KzTest::Receive(std::string(reinterpret_cast<const char *>(packet->packetData) + 2, packet->packetSize - 2)));
	}

	Setting *TextSettingOf(Type identifier, const char *text)
	{
		// The caller owns the result; the tests hold it in a unique_ptr and hand SetSetting the
		// plain pointer.
		return (new TextSetting(identifier, text, nullptr, 15));
	}

	std::string SettingText(const Setting *setting)
	{
		// The static_cast below verifies nothing itself, so a setting of another type is reported
		// here first.
		EXPECT_EQ(setting->GetSettingType(), 'TEXT');
		return (static_cast<const TextSetting *>(setting)->GetText());
	}

	void ExpectNear(const Vector3D& v, const Vector3D& expected, float tolerance, const char *what)
	{
		// The tolerance is absolute and applies to each axis alone, so with 1e-3 two points may
		// lie up to about 1.7e-3 apart. The label tells apart several checks made in one loop.
		EXPECT_NEAR(v.x, expected.x, tolerance) << what;
		EXPECT_NEAR(v.y, expected.y, tolerance) << what;
		EXPECT_NEAR(v.z, expected.z, tolerance) << what;
	}

	// The swing angle about the node's y axis, from its x axis.
	float SwingAngleY(const Node *node)
	{
		// Column 0 is where the node's x axis points. A turn by t about y sends it to (cos t, 0,
		// -sin t), hence the minus sign: for t = 0.3 the column is about (0.955, 0, -0.296) and
		// the result is 0.3.
		const Vector3D& x = node->GetNodeTransform()[0];
		return (atan2f(-x.z, x.x));
	}
}

// ---- pendulum -------------------------------------------------------------------------------------------------

namespace
{
	// A pendulum hung at (0, 0, 10): pivot 'cent' one metre above the node's origin, 'mass' at the given depth
	// below it, and a geometry that walking figures meet.
	struct PendulumScene
	{
		Node					*node = nullptr;
		PendulumController		*pendulum = nullptr;
		Node					*center = nullptr;
		Node					*mass = nullptr;
		Node					*plate = nullptr;

		PendulumScene(Zone *root, bool withCenter, float length)
		{
			node = AddNode(root, new Node, Point3D(0.0F, 0.0F, 10.0F));
			pendulum = Attach(node, new PendulumController);
			if (withCenter)
			{
				center = AddNode(node, new LocatorMarker('cent'), Point3D(0.0F, 0.0F, 1.0F));
			}

			if (length > 0.0F)
			{
				// The centre is at height 1, so 1 - length puts the mass exactly that far below
				// it: length 2 gives z = -1, length 12 gives z = -11. A length of zero leaves the
				// mass out altogether.
				mass = AddNode(node, new LocatorMarker('mass'), Point3D(0.0F, 0.0F, 1.0F - length));
			}

			plate = AddNode(node, NewPlate());
		}
	};

	void Swing(PendulumController *pendulum, float phaseX, float amplitudeX, float phaseY = 0.0F, float amplitudeY = 0.0F)
	{
		const float phase[2] = {phaseX, phaseY};
		const float amplitude[2] = {amplitudeX, amplitudeY};
		// The state travels as a message to the controller's index, the way a server would
		// announce it, and not through SetSwingState. The index exists only after Install.
		TheMessageMgr->SendMessageAll(PendulumStateMessage(pendulum->GetControllerIndex(), phase, amplitude));
	}
}

TEST_F(MotionControllerTest, PendulumSwingsAboutItsCentreAtTheFrequencyOfItsLength)
{
	PendulumScene scene(root, true, 2.0F);
	Install();

	PendulumController *pendulum = scene.pendulum;
	EXPECT_FLOAT_EQ(pendulum->GetPendulumLength(), 2.0F);
	// Time runs in milliseconds, so gravity is 9.8e-6 metres per square millisecond. For 2 m the
	// frequency is sqrt(4.9e-6), about 0.00221 radians per millisecond, which makes a period of
	// about 2838 ms.
	EXPECT_FLOAT_EQ(pendulum->GetAngularFrequency(), sqrtf(9.8e-6F / 2.0F));
	EXPECT_FLOAT_EQ(pendulum->GetMaxAngle(), 1.2F);
	EXPECT_TRUE(pendulum->GetPendulumFlags() & PendulumController::kPendulumRestCaptured);

	// Still until a state arrives.
	Step(pendulum, 100);
	EXPECT_EQ(scene.node->GetNodeTransform(), pendulum->GetRestTransform());

	Swing(pendulum, 0.0F, 0.3F);
	// Read before the first swinging frame, so this is the rest position: the node at height 10
	// plus the centre's offset of 1, that is (0, 0, 11).
	Point3D pivot = scene.center->GetWorldPosition();
	float period = K::two_pi / pendulum->GetAngularFrequency();
	int32 time = 0;
	int32 lastCrossing = -1;
	float previous = 0.0F;
	float peak = 0.0F;
	std::vector<int32> halfPeriods;
	for (int32 frame = 0; frame < 600; frame++)
	{
		Step(pendulum, 10);
		time += 10;

		// A rotation about the pivot: the centre stays where it hangs and the mass keeps its distance from it.
		ExpectNear(scene.center->GetWorldPosition(), pivot, 1e-4F, "centre");
		EXPECT_NEAR(Magnitude(scene.mass->GetWorldPosition() - pivot), 2.0F, 1e-4F);

		float angle = SwingAngleY(scene.node);
		peak = fmaxf(peak, fabsf(angle));
		// A crossing is a change of sign between two frames. The angle before the first frame is
		// zero, and without the first condition the first positive angle would already count as
		// one.
		if ((previous != 0.0F) && ((angle > 0.0F) != (previous > 0.0F)))
		{
			// The first crossing only starts the measurement, since there is no earlier one to
			// measure from. In 6000 ms crossings fall near 1419, 2838, 4258 and 5677, which gives
			// three half periods.
			if (lastCrossing >= 0)
			{
				halfPeriods.push_back(time - lastCrossing);
			}

			lastCrossing = time;
		}

		previous = angle;
	}

	ASSERT_GE(halfPeriods.size(), 2U);
	for (int32 half : halfPeriods)
	{
		// A crossing is noticed up to one 10 ms frame late, so the distance between two can be off
		// by nearly 10 ms either way. The 20 ms allowed cover that with some margin.
		EXPECT_NEAR((float) half, period * 0.5F, 20.0F);
	}

	// The peak may fall slightly short of the amplitude sent, but it must not exceed it.
	EXPECT_GT(peak, 0.28F);
	EXPECT_LE(peak, 0.3F);

	// The rotation about x follows the second phase and amplitude.
	Swing(pendulum, K::pi_over_2, 0.0F, K::pi_over_2, 0.2F);
	Step(pendulum, 1);
	// A turn by t about x sends the y axis to (0, cos t, sin t), so this column gives the angle
	// directly. One millisecond adds only about 0.0022 to a phase of a quarter turn, so the sine
	// is almost 1 and the angle almost 0.2.
	const Vector3D& y = scene.node->GetNodeTransform()[1];
	EXPECT_NEAR(atan2f(y.z, y.y), 0.2F * sinf(K::pi_over_2 + pendulum->GetAngularFrequency()), 1e-3F);
}

TEST_F(MotionControllerTest, PendulumLimitsLongSwingsAndDecaysWithoutAMass)
{
	// The three pendulums hang in one world but are stepped one at a time, so each sees only the
	// frames and the state meant for it.
	PendulumScene longScene(root, true, 12.0F);
	PendulumScene massless(root, true, 0.0F);
	PendulumScene centreless(root, false, 2.0F);
	Install();

	// Longer than 10 m: at most 0.4 radians, the state pinned at the limit.
	EXPECT_FLOAT_EQ(longScene.pendulum->GetMaxAngle(), 0.4F);
	// The sine is at its top, so the angle asked for is -1, far past the limit. It is cut to 0.4
	// with the sign kept, and the phase stays at a quarter turn; running freely it would have
	// gained about 0.009 in these 10 ms.
	Swing(longScene.pendulum, K::pi_over_2, -1.0F);
	Step(longScene.pendulum, 10);
	EXPECT_NEAR(SwingAngleY(longScene.node), -0.4F, 1e-5F);
	EXPECT_FLOAT_EQ(longScene.pendulum->GetPhase()[0], K::pi_over_2);
	EXPECT_FLOAT_EQ(longScene.pendulum->GetAmplitude()[0], -0.4F);

	// No mass: no frequency, so a restored swing leaves it tilted, losing 2 % of the amplitude a second.
	EXPECT_EQ(massless.pendulum->GetAngularFrequency(), 0.0F);
	// A length of 1 is reported even without a mass, so it is the zero frequency, not the length,
	// that marks this case.
	EXPECT_FLOAT_EQ(massless.pendulum->GetPendulumLength(), 1.0F);
	Swing(massless.pendulum, K::pi_over_2, 0.5F);
	for (int32 frame = 0; frame < 100; frame++)
	{
		Step(massless.pendulum, 10);
	}

	// Each 10 ms frame multiplies the amplitude by 1 - 0.0002 = 0.9998. After 100 frames that is
	// about 0.9802 of the start, so 0.5 has become about 0.490. With no frequency the phase stays
	// where the sine is 1, so the angle equals the amplitude.
	EXPECT_NEAR(massless.pendulum->GetAmplitude()[0], 0.5F * powf(1.0F - 10.0F * 0.00002F, 100.0F), 1e-5F);
	EXPECT_NEAR(massless.pendulum->GetAmplitude()[0], 0.49F, 0.001F);
	EXPECT_NEAR(SwingAngleY(massless.node), massless.pendulum->GetAmplitude()[0], 1e-5F);

	// No centre: it never moves.
	Swing(centreless.pendulum, 0.0F, 0.5F);
	Step(centreless.pendulum, 100);
	// The comparison is exact: although there is a mass and a swing of 0.5 was received, the
	// transform must not have been touched at all.
	EXPECT_EQ(centreless.node->GetNodeTransform(), centreless.pendulum->GetRestTransform());
}

TEST_F(MotionControllerTest, PendulumLinksItsGeometryAndTellsJoiningPlayersItsSwing)
{
	PendulumScene scene(root, true, 2.0F);
	Install();

	const ControllerLinkProperty *link = static_cast<const ControllerLinkProperty *>(scene.plate->GetProperty('pend'));
	ASSERT_NE(link, nullptr);
	EXPECT_EQ(link->GetLinkController(), scene.pendulum);
	// The link is made again whenever the pendulum is prepared, so it has no place in saved data.
	EXPECT_TRUE(link->GetPropertyFlags() & Property::kPropertyNonpersistent);

	// Prepared again, the geometry keeps its one link.
	scene.pendulum->Preprocess();
	// Comparing pointers shows that the old property is still there and was not replaced by an
	// equal new one.
	EXPECT_EQ(scene.plate->GetProperty('pend'), link);

	// A pendulum at rest sends a joining player nothing; a swinging one its state.
	Player *joining = TheMessageMgr->NewPlayer(7);
	ASSERT_NE(joining, nullptr);
	scene.pendulum->SendInitialStateMessages(joining);
	EXPECT_EQ(joining->GetPacketCount(), 0);

	const float phase[2] = {0.5F, -1.0F};
	// Only the second amplitude is non-zero, which is enough for the pendulum to count as
	// swinging. All four values are exact in binary, so they can be compared for equality after
	// the trip through the message.
	const float amplitude[2] = {0.0F, 0.25F};
	scene.pendulum->SetSwingState(phase, amplitude);
	scene.pendulum->SendInitialStateMessages(joining);
	std::unique_ptr<ControllerMessage> sent = QueuedMessage(joining);
	ASSERT_NE(sent, nullptr);
	ASSERT_EQ(sent->GetControllerMessageType(), kPendulumMessageState);
	const PendulumStateMessage *state = static_cast<const PendulumStateMessage *>(sent.get());
	EXPECT_EQ(state->GetPhase()[0], 0.5F);
	EXPECT_EQ(state->GetPhase()[1], -1.0F);
	EXPECT_EQ(state->GetAmplitude()[1], 0.25F);

	// Cut short or not a number, the state is refused.
	std::string bytes = Compressed(*state);
	EXPECT_EQ(KzTest::Receive(bytes.substr(0, bytes.size() - 1)), nullptr);
	// The amplitudes sent with it are valid, so it is the phase alone that causes the refusal.
	const float bad[2] = {NAN, 0.0F};
	EXPECT_EQ(KzTest::Receive(Compressed(PendulumStateMessage(scene.pendulum->GetControllerIndex(), bad, amplitude))), nullptr);
}

TEST_F(MotionControllerTest, PendulumPacksItsRestAndSwingAndCopiesStartStill)
{
	// The 12 m length makes the largest angle 0.4, different from the 1.2 of a fresh controller. A
	// copy that shows 0.4 must therefore have read it.
	PendulumScene scene(root, true, 12.0F);
	Install();
	const float phase[2] = {0.25F, 0.5F};
	const float amplitude[2] = {0.125F, -0.375F};
	scene.pendulum->SetSwingState(phase, amplitude);

	std::unique_ptr<PendulumController> copy = PackedCopy(scene.pendulum);
	EXPECT_EQ(copy->GetPendulumFlags(), scene.pendulum->GetPendulumFlags());
	EXPECT_EQ(copy->GetMaxAngle(), 0.4F);
	EXPECT_EQ(copy->GetReservedValue(), 1.0F);
	EXPECT_EQ(copy->GetRestTransform(), scene.pendulum->GetRestTransform());
	EXPECT_EQ(copy->GetPhase()[1], 0.5F);
	EXPECT_EQ(copy->GetAmplitude()[1], -0.375F);

	// Before its rest is taken, only the flags and parameters are written.
	PendulumController fresh;
	std::unique_ptr<PendulumController> freshCopy = PackedCopy(&fresh);
	EXPECT_EQ(freshCopy->GetPendulumFlags(), 0U);
	// The difference is 64 bytes for the 16 floats of the rest transform, 16 bytes for two phases
	// and two amplitudes, and 16 bytes for the two chunk headers, each a type and a size of four
	// bytes.
	EXPECT_EQ(KzTest::PackBytes<Controller>(&fresh).size() + 64 + 16 + 16, KzTest::PackBytes<Controller>(scene.pendulum).size());

	std::unique_ptr<Controller> replica(scene.pendulum->Replicate());
	const PendulumController *twin = static_cast<const PendulumController *>(replica.get());
	// A replica keeps the parameters but not the captured rest, because the transform held there
	// is that of the source's node.
	EXPECT_EQ(twin->GetPendulumFlags(), 0U);
	EXPECT_EQ(twin->GetMaxAngle(), 0.4F);
	EXPECT_EQ(twin->GetAmplitude()[0], 0.0F);
	EXPECT_EQ(twin->GetAmplitude()[1], 0.0F);

	// Chunks of the wrong size or with values that are not numbers are refused; unknown ones skipped.
	const ChunkCase cases[] =
	{
		{'parm', 8, 2, 0.75F, kEngineOkay},
		{'parm', 4, 1, 0.75F, kPackDataInvalid},
		{'xfrm', 60, 15, 1.0F, kPackDataInvalid},
		{'stat', 16, 4, NAN, kPackDataInvalid},
		{'zzzz', 12, 3, 1.0F, kEngineOkay}
	};

	for (const ChunkCase& c : cases)
	{
		// A fresh reader for each case, so a value accepted earlier cannot pass for one left
		// unchanged.
		PendulumController reader;
		EXPECT_EQ(UnpackOwnChunk(&reader, c), c.result) << static_cast<const char *>(Text::TypeToString(c.type));
		// Only an accepted 'parm' may change the angle. A refused chunk, or a skipped one, leaves
		// the default of 1.2.
		EXPECT_EQ(reader.GetMaxAngle(), (c.result == kEngineOkay) && (c.type == 'parm') ? 0.75F : 1.2F);
	}
}

// ---- portal ---------------------------------------------------------------------------------------------------

namespace
{
	// A swaying window: the geometry, the remote portal beside it and, when asked, the 'cent' locator; the view is
	// placed at the 'wayp' locator at (5, 6, 7) of the root, which the portal leads to.
	struct PortalScene
	{
		Node				*group = nullptr;
		PortalController	*controller = nullptr;
		RemotePortal		*portal = nullptr;
		Node				*locator = nullptr;

		PortalScene(Zone *root, bool withCenter, uint32 locatorType = 'wayp')
		{
			// Window, portal and centre are siblings in a group of their own, so that two scenes
			// under one root do not mix up their portals and centres.
			group = AddNode(root, new Node);
			Node *window = AddNode(group, NewPlate());
			controller = Attach(window, new PortalController);
			portal = static_cast<RemotePortal *>(AddNode(group, new RemotePortal(Vector2D(2.0F, 2.0F))));
			// A type that no locator in the scene carries, such as 'none', leaves the controller
			// without a place for its view.
			static_cast<RemotePortalObject *>(portal->GetObject())->SetLocatorType(locatorType);
			// The portal leads back into the same zone, so the locator that fixes the view can
			// stand directly under the root.
			portal->SetConnectedZone(root);
			if (withCenter)
			{
				AddNode(group, new LocatorMarker('cent'), Point3D(1.0F, 0.0F, 0.0F));
			}

			locator = AddNode(root, new LocatorMarker('wayp'), Point3D(5.0F, 6.0F, 7.0F));
		}
	};
}

TEST_F(MotionControllerTest, PortalPlacesTheRemoteViewAtItsLocatorAndSwaysIt)
{
	PortalScene scene(root, true);
	Install();
	ASSERT_EQ(scene.controller->GetRemotePortal(), scene.portal);
	ASSERT_NE(scene.controller->GetCenterLocator(), nullptr);

	// The view looks from the locator along its -x axis; the centre one metre along x moves it along the view's y,
	// and the sway follows a sine of the period, up 0.3 m at a quarter and down at three quarters.
	int32 time = 0;
	// The samples are multiples of the 25 ms step, and time runs on from one sample to the next. A
	// quarter of 6250 ms is 1562.5 and three quarters 4687.5, so 1575 and 4675 lie half a step
	// from the extremes, where the sine is still above 0.9999 in size.
	for (int32 sample : {1000, 1575, 3125, 4675, 6250, 6750})
	{
		for (; time < sample; time += 25)
		{
			Step(scene.controller, 25);
		}

		float sway = 0.3F * sinf(K::two_pi * (float) time / 6250.0F);
		const Transform4D& remote = scene.portal->GetRemoteTransform();
		ExpectNear(remote[0], Vector3D(0.0F, -1.0F, 0.0F), 1e-6F, "x column");
		ExpectNear(remote[1], Vector3D(0.0F, 0.0F, 1.0F), 1e-6F, "y column");
		ExpectNear(remote[2], Vector3D(-1.0F, 0.0F, 0.0F), 1e-6F, "z column");
		// The height along y is the locator's 6, plus 1 from the centre, plus the sway: about 7.3
		// at 1575 ms, 7 at 3125 ms and 6.7 at 4675 ms.
		ExpectNear(remote.GetTranslation(), Vector3D(5.0F, 7.0F + sway, 7.0F), 1e-3F, "translation");
		if ((sample == 1575) || (sample == 4675))
		{
			EXPECT_NEAR(fabsf(sway), 0.3F, 1e-3F);
		}
	}

	// The elapsed time wrapped past the period.
	EXPECT_NEAR(scene.controller->GetElapsedTime(), 500.0F, 1e-2F);
}

TEST_F(MotionControllerTest, PortalWithoutItsCentreOrLocatorLeavesTheViewAlone)
{
	PortalScene noCenter(root, false);
	PortalScene noLocator(root, true, 'none');
	Install();

	// A position that neither scene could produce, since their locators stand at (5, 6, 7), so any
	// write to the remote transform would show.
	Transform4D kept(Vector3D(1.0F, 0.0F, 0.0F), Vector3D(0.0F, 1.0F, 0.0F), Vector3D(0.0F, 0.0F, 1.0F), Point3D(9.0F, 9.0F, 9.0F));
	for (const PortalScene *scene : {&noCenter, &noLocator})
	{
		scene->portal->SetRemoteTransform(kept);
		Step(scene->controller, 100);
		EXPECT_EQ(scene->portal->GetRemoteTransform(), kept);
	}
}

TEST_F(MotionControllerTest, PortalSettingsPackingAndState)
{
	PortalScene scene(root, true);
	Install();

	std::unique_ptr<Setting> amplitude(scene.controller->GetSetting(0));
	// The period is shown and typed in seconds but held in milliseconds: 6.25 stands for 6250, and
	// the 2 entered below becomes 2000.
	std::unique_ptr<Setting> period(scene.controller->GetSetting(1));
	EXPECT_EQ(amplitude->GetSettingIdentifier(), 'AMPL');
	EXPECT_FLOAT_EQ(Text::StringToFloat(SettingText(amplitude.get()).c_str()), 0.3F);
	EXPECT_EQ(SettingText(period.get()), "6.25");
	EXPECT_EQ(scene.controller->GetSetting(2), nullptr);

	std::unique_ptr<Setting> newAmplitude(TextSettingOf('AMPL', "0.5"));
	std::unique_ptr<Setting> newPeriod(TextSettingOf('TIME', "2"));
	// 1e99 is beyond the range of a 32-bit float. It is applied last, so the period staying at
	// 2000 shows that such an entry is ignored and does not overwrite the valid one.
	std::unique_ptr<Setting> notANumber(TextSettingOf('TIME', "1e99"));
	scene.controller->SetSetting(newAmplitude.get());
	scene.controller->SetSetting(newPeriod.get());
	scene.controller->SetSetting(notANumber.get());
	EXPECT_EQ(scene.controller->GetSwayAmplitude(), 0.5F);
	EXPECT_EQ(scene.controller->GetSwayPeriod(), 2000.0F);

	// Below the period of 2000 ms, so it is a time the sway can really hold.
	scene.controller->SetElapsedTime(1234.0F);
	std::unique_ptr<PortalController> copy = PackedCopy(scene.controller);
	EXPECT_EQ(copy->GetSwayAmplitude(), 0.5F);
	EXPECT_EQ(copy->GetSwayPeriod(), 2000.0F);
	EXPECT_EQ(copy->GetElapsedTime(), 1234.0F);

	// A joining player gets the sway's phase.
	Player *joining = TheMessageMgr->NewPlayer(7);
	scene.controller->SendInitialStateMessages(joining);
	std::unique_ptr<ControllerMessage> sent = QueuedMessage(joining);
	ASSERT_NE(sent, nullptr);
	EXPECT_EQ(static_cast<const FloatValueMessage *>(sent.get())->GetValue(), 1234.0F);
	// The same controller plays both sender and receiver. Clearing its time first ensures that the
	// 1234 found afterwards came from the message.
	scene.controller->SetElapsedTime(0.0F);
	scene.controller->ReceiveMessage(sent.get());
	EXPECT_EQ(scene.controller->GetElapsedTime(), 1234.0F);

	// A period of zero holds the sway still instead of dividing by it.
	std::unique_ptr<Setting> zero(TextSettingOf('TIME', "0"));
	scene.controller->SetSetting(zero.get());
	scene.controller->Preprocess();
	Step(scene.controller, 100);
	// Without a sway only the locator's 6 and the centre's 1 remain.
	EXPECT_NEAR(scene.portal->GetRemoteTransform().GetTranslation().y, 7.0F, 1e-4F);
}

// ---- wind -----------------------------------------------------------------------------------------------------

namespace
{
	// A wind node over a 2 m cloth of 9 by 9 nodes, its corners pinned.
	struct WindScene
	{
		Node				*node = nullptr;
		WindController		*wind = nullptr;
		ClothGeometry		*cloth = nullptr;

		explicit WindScene(Zone *root, const Point3D& position = Point3D(0.0F, 0.0F, 0.0F))
		{
			node = AddNode(root, new Node, position);
			wind = Attach(node, new WindController);
			cloth = new ClothGeometry(Vector2D(2.0F, 2.0F), 9, 9);
			ClothGeometryObject *object = cloth->GetClothObject();
			// Held at its corners, the cloth cannot drift off with the wind. It can only bulge,
			// and its centre shows how far.
			object->SetAttachmentFlags(kClothCorners);
			object->ResetFlexibility();
			EXPECT_TRUE(object->Build(cloth));
			AddNode(node, cloth);
		}
	};

	bool InsideWindBox(const Vector3D& v, const float *box)
	{
		// The box holds a minimum and a maximum for x, then y, then z, and both ends count as
		// inside.
		return ((v.x >= box[0]) && (v.x <= box[1]) && (v.y >= box[2]) && (v.y <= box[3]) && (v.z >= box[4]) && (v.z <= box[5]));
	}
}

TEST_F(MotionControllerTest, WindGustsChangeEveryHalfToOneAndAHalfSecondsInsideTheBox)
{
	WindScene scene(root);
	Install();
	ClothController *cloth = scene.cloth->GetClothController();
	ASSERT_EQ(scene.wind->GetCloth(), cloth);

	Vector3D previous = cloth->GetWindVector();
	int32 lastChange = 0;
	int32 changes = 0;
	for (int32 time = 10; time <= 30000; time += 10)
	{
		Step(scene.wind, 10);
		const Vector3D& wind = cloth->GetWindVector();
		// A gust is recognised by a changed vector, as the wind stays constant between gusts.
		if (wind != previous)
		{
			EXPECT_TRUE(InsideWindBox(wind, scene.wind->GetWindBox())) << time;
			if (changes > 0)
			{
				// The first gust is left out because it does not follow another one. After that
				// the gap is 500 to 1500 ms, and as a change is seen only at a frame, the upper
				// bound allows one more frame of 10 ms.
				EXPECT_GE(time - lastChange, 500) << time;
				EXPECT_LE(time - lastChange, 1510) << time;
			}

			lastChange = time;
			previous = wind;
			changes++;
		}
	}

	// The first gust comes at once; about one a second after that.
	EXPECT_GE(changes, 20);
	// In 30 seconds the longest gaps, 1510 ms, still allow 19 gusts after the first, 20 in all.
	// The shortest, 500 ms, allow 59 after it, 60 in all.
	EXPECT_LE(changes, 61);

	// A client leaves the gusts to the server.
	TheMessageMgr->SetServer(false);
	// These 200 frames last two seconds, longer than the longest gap, so a server would have
	// changed the wind at least once.
	for (int32 frame = 0; frame < 200; frame++)
	{
		Step(scene.wind, 10);
	}

	EXPECT_EQ(cloth->GetWindVector(), previous);
}

TEST_F(MotionControllerTest, WindBlowsTheClothDownwind)
{
	WindScene windy(root);
	WindScene calm(root, Point3D(10.0F, 0.0F, 0.0F));
	Install();
	ClothController *windyCloth = windy.cloth->GetClothController();
	ClothController *calmCloth = calm.cloth->GetClothController();

	// Only the first wind node blows, along +x at 4 to 12 m/s; the cloths lie alike in their own spaces.
	windyCloth->Update();
	calmCloth->Update();
	for (int32 frame = 0; frame < 100; frame++)
	{
		// The clock advances once per frame for all the controllers. Calling Step for each would
		// advance it separately and give the two cloths different amounts of time.
		Tick(20);
		// The wind moves before the cloths, so a new gust acts in the frame it begins. The calm
		// scene's wind controller is never moved, which keeps its cloth at zero wind.
		windy.wind->Move();
		for (ClothController *cloth : {windyCloth, calmCloth})
		{
			cloth->Move();
			cloth->Update();
		}
	}

	float windyX = windyCloth->GetCenterPosition()->x;
	float calmX = calmCloth->GetCenterPosition()->x;
	EXPECT_EQ(calmCloth->GetWindVector(), Vector3D(0.0F, 0.0F, 0.0F));
	// The cloths differ only in the wind, so taking the calm centre away removes the sag and
	// settling that both share. What remains after two seconds must point along +x.
	EXPECT_GT(windyX - calmX, 0.01F);
}

TEST_F(MotionControllerTest, WindSettingsPackingAndGustMessages)
{
	WindScene scene(root);
	Install();

	// Entered in thousandths: 4, 12, 1, 5, -7, 7 is the default box.
	const char *entered[WindController::kWindBoxValueCount] = {"4", "12", "1", "5", "-7", "7"};
	// The box is held per millisecond and entered per second, so the text 4 becomes 0.004.
	WindController typed;
	for (int32 a = 0; a < WindController::kWindBoxValueCount; a++)
	{
		std::unique_ptr<Setting> shown(scene.wind->GetSetting(a));
		EXPECT_NEAR(Text::StringToFloat(SettingText(shown.get()).c_str()), Text::StringToFloat(entered[a]), 1e-4F) << a;

		// Taking the identifier from the setting shown at the same index ties each of the six
		// identifiers to its place in the box.
		std::unique_ptr<Setting> setting(TextSettingOf(shown->GetSettingIdentifier(), entered[a]));
		typed.SetSetting(setting.get());
		EXPECT_FLOAT_EQ(typed.GetWindBox()[a], scene.wind->GetWindBox()[a]) << a;
	}

	EXPECT_EQ(scene.wind->GetSetting(6), nullptr);

	// Unlike the values entered so far, this one differs from the default, so finding 0.02 in the
	// copy shows both that it was set and that it was packed.
	std::unique_ptr<Setting> wide(TextSettingOf('XMAX', "20"));
	typed.SetSetting(wide.get());
	std::unique_ptr<WindController> copy = PackedCopy(&typed);
	EXPECT_FLOAT_EQ(copy->GetWindBox()[1], 0.02F);

	// Data older than version 15 holds no wind chunks and keeps the default box.
	KzTest::PackedStream old;
	// One terminator, for the base list, is all such data contains. A reader that looked for the
	// second list of newer data would run past the end, which the result would report.
	old.Terminator();
	Unpacker data = old.Read(~0U, 14);
	WindController oldWind;
	oldWind.Unpack(data, 0);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_FLOAT_EQ(oldWind.GetWindBox()[1], 0.012F);

	// The chunk needs six floats, 24 bytes. The first case is one float short; the second has the
	// right size but infinite values. Both must leave the default box untouched.
	const ChunkCase cases[] = {{'rang', 20, 5, 1.0F, kPackDataInvalid}, {'rang', 24, 6, INFINITY, kPackDataInvalid}};
	for (const ChunkCase& c : cases)
	{
		WindController reader;
		EXPECT_EQ(UnpackOwnChunk(&reader, c), c.result);
		EXPECT_FLOAT_EQ(reader.GetWindBox()[1], 0.012F);
	}

	// A gust from the server reaches the cloth; a joining player gets the current one.
	ClothController *cloth = scene.cloth->GetClothController();
	// The gust is packed and unpacked before it is delivered, so the values checked on the cloth
	// are those a client would get over the network.
	std::unique_ptr<ControllerMessage> gust = KzTest::Receive(Compressed(PositionMessage(kWindMessageGust, scene.wind->GetControllerIndex(), Point3D(0.01F, 0.002F, -0.003F))));
	ASSERT_NE(gust, nullptr);
	scene.wind->ReceiveMessage(gust.get());
	EXPECT_EQ(cloth->GetWindVector(), Vector3D(0.01F, 0.002F, -0.003F));

	Player *joining = TheMessageMgr->NewPlayer(7);
	scene.wind->SendInitialStateMessages(joining);
	std::unique_ptr<ControllerMessage> sent = QueuedMessage(joining);
	ASSERT_NE(sent, nullptr);
	EXPECT_EQ(static_cast<const PositionMessage *>(sent.get())->GetPosition(), Point3D(0.01F, 0.002F, -0.003F));

	std::string bytesOfGust = Compressed(PositionMessage(kWindMessageGust, scene.wind->GetControllerIndex(), Point3D(NAN, 0.0F, 0.0F)));
	EXPECT_EQ(KzTest::Receive(bytesOfGust), nullptr);
	EXPECT_EQ(KzTest::Receive(Compressed(*gust).substr(0, 10)), nullptr);
}

// ---- lightning ------------------------------------------------------------------------------------------------

namespace
{
	// A light in the root zone connected to one or two markers high above, in a zone of ambient 0.2.
	struct LightningScene
	{
		Light					*light = nullptr;
		LightningController		*lightning = nullptr;

		LightningScene(Zone *root, int32 markerCount)
		{
			// Red and green start equal and blue higher, which lets the flash test see whether the
			// same amount is added to each and whether blue is held at 1.
			root->GetObject()->SetAmbientColor(ColorRGBA(0.2F, 0.2F, 0.3F, 1.0F));
			light = static_cast<Light *>(AddNode(root, new PointLight(ColorRGB(1.0F, 1.0F, 1.0F), 10.0F)));
			lightning = Attach(light, new LightningController);
			for (int32 a = 0; a < markerCount; a++)
			{
				Node *marker = AddNode(root, new ConnectionMarker, Point3D(100.0F * (float) a, 0.0F, 200.0F));
				// Adding to the character code changes its last letter, so the connectors are
				// 'MRK1' and 'MRK2'. The markers stand at (0, 0, 200) and (100, 0, 200).
				light->AddConnector(new Connector('MRK1' + a, Connector::kAnyType, marker));
			}
		}
	};

	std::vector<Node *> SubnodesOfType(Node *node, Type type)
	{
		std::vector<Node *> found;
		// Only direct subnodes are visited, so the branches below a bolt are not counted when the
		// root is searched. The result keeps the order of the tree.
		for (Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			if (subnode->GetNodeType() == type)
			{
				found.push_back(subnode);
			}
		}

		return (found);
	}

	const char *SoundName(const Node *source)
	{
		const SoundData *data = static_cast<const Source *>(source)->GetObject()->GetFirstSoundData();
		// The name belongs to the source's data and is usable only while the source exists. A
		// source without a sound gives an empty name, so that comparisons fail cleanly and not on
		// a null pointer.
		return ((data) ? data->GetSoundName() : "");
	}
}

TEST_F(MotionControllerTest, LightningStrikesAfterItsCountdownWithBoltBranchesAndThunder)
{
	LightningScene scene(root, 2);
	Install();
	LightningController *lightning = scene.lightning;
	ASSERT_NE(lightning->GetSecondMarker(), nullptr);
	EXPECT_EQ(lightning->GetBaseAmbientColor(), ColorRGB(0.2F, 0.2F, 0.3F));

	// The first strike comes after ten seconds.
	for (int32 time = 100; time <= 10000; time += 100)
	{
		Step(lightning, 100);
	}

	// One hundred frames of 100 ms use up the countdown exactly, but nothing strikes yet. The
	// strike comes with the next call of Move, which finds the countdown run out.
	EXPECT_EQ(lightning->GetRemainingFlashes(), 0);
	EXPECT_EQ(lightning->GetBolt(), nullptr);
	Step(lightning, 100);
	EXPECT_GE(lightning->GetRemainingFlashes(), 5);
	EXPECT_LE(lightning->GetRemainingFlashes(), 7);
	// The strike also draws the time until the next one, from 10 up to but not including 30
	// seconds.
	EXPECT_GE(lightning->GetStrikeCountdown(), 10000);
	EXPECT_LT(lightning->GetStrikeCountdown(), 30000);

	// The bolt hangs from a point between the markers with three branches; the thunder plays there.
	BoltEffect *bolt = lightning->GetBolt();
	ASSERT_NE(bolt, nullptr);
	EXPECT_EQ(bolt->GetSuperNode(), root);
	EXPECT_TRUE(bolt->GetNodeFlags() & Node::kNodeNonpersistent);
	// Both markers are 200 high and differ only in x, so any point between them has this height
	// and an x from 0 to 100.
	EXPECT_NEAR(bolt->GetNodePosition().z, 200.0F, 1e-3F);
	EXPECT_GE(bolt->GetNodePosition().x, 0.0F);
	EXPECT_LE(bolt->GetNodePosition().x, 100.0F);
	EXPECT_EQ(SubnodesOfType(bolt, kNodeEffect).size(), 3U);
	EXPECT_GT(bolt->GetObject()->GetVertexCount(), 12);

	std::vector<Node *> thunder = SubnodesOfType(root, kNodeSource);
	ASSERT_EQ(thunder.size(), 1U);
	EXPECT_STREQ(SoundName(thunder[0]), "sound/Thunder1");
	EXPECT_EQ(thunder[0]->GetNodePosition(), bolt->GetNodePosition());
	EXPECT_TRUE(static_cast<Source *>(thunder[0])->GetObject()->GetSourceFlags() & kSourceStream);
}

TEST_F(MotionControllerTest, LightningFlashesTheZoneLightAndTheBoltThenClearsUp)
{
	LightningScene scene(root, 2);
	Install();
	LightningController *lightning = scene.lightning;
	ZoneObject *zone = root->GetObject();
	const ColorRGBA base(0.2F, 0.2F, 0.3F, 1.0F);

	TheMessageMgr->SendMessageAll(ControllerMessage(kLightningMessageStrike, lightning->GetControllerIndex()));
	// The message starts the strike at once, without a countdown. The number of flashes is random,
	// so it is noted before the first frame uses any up.
	int32 flashes = lightning->GetRemainingFlashes();
	BoltEffect *bolt = lightning->GetBolt();
	ASSERT_NE(bolt, nullptr);

	int32 pulses = 0;
	bool lit = false;
	float brightest = 0.0F;
	// The limit of 2000 frames, ten seconds, makes a strike that never ends fail the checks below
	// instead of hanging the run.
	for (int32 frame = 0; (frame < 2000) && (lightning->GetRemainingFlashes() > 0); frame++)
	{
		// The frames are short so that the moment between two flashes when the light is back at
		// its base is seen. A long frame could step over it and join two pulses into one.
		Step(lightning, 5);
		const ColorRGBA& ambient = zone->GetAmbientColor();
		EXPECT_LE(ambient.blue, 1.0F);
		EXPECT_EQ(ambient.red, ambient.green);
		// The bolt goes away with the strike, so it has to be looked up anew each frame. While it
		// exists, it and its branches take the brightened ambient colour of the zone.
		if (lightning->GetBolt())
		{
			EXPECT_EQ(lightning->GetBolt()->GetTubeColor(), ambient);
			Node *branch = lightning->GetBolt()->GetFirstSubnode();
			ASSERT_NE(branch, nullptr);
			EXPECT_EQ(static_cast<BoltEffect *>(branch)->GetTubeColor(), ambient);
		}

		brightest = fmaxf(brightest, ambient.red);
		// A pulse counts only when the light has risen and come back. On its return the colour
		// must equal the base exactly, as small remainders would otherwise add up over many
		// strikes.
		if (ambient.red > base.red)
		{
			lit = true;
		}
		else if (lit)
		{
			EXPECT_EQ(ambient, base);
			lit = false;
			pulses++;
		}
	}

	// Every flash but the first becomes a pulse, and the light ends where it started.
	EXPECT_EQ(pulses, flashes - 1);
	// With 5 flashes there are 4 pulses. At least one of them has to brighten red from 0.2 to
	// above 0.35, so that a barely visible flicker does not pass.
	EXPECT_GT(brightest, base.red + 0.15F);
	EXPECT_EQ(lightning->GetRemainingFlashes(), 0);
	EXPECT_EQ(lightning->GetBolt(), nullptr);
	EXPECT_TRUE(SubnodesOfType(root, kNodeEffect).empty());
	EXPECT_EQ(zone->GetAmbientColor(), base);
}

TEST_F(MotionControllerTest, LightningWithOneMarkerOnlyFlashesAndClientsWaitForTheServer)
{
	LightningScene scene(root, 1);
	Install();
	LightningController *lightning = scene.lightning;
	ASSERT_NE(lightning->GetFirstMarker(), nullptr);
	EXPECT_EQ(lightning->GetSecondMarker(), nullptr);

	// A client's countdown does not run.
	TheMessageMgr->SetServer(false);
	// One frame of 20 seconds, twice the countdown, would bring a server's controller to strike.
	Step(lightning, 20000);
	EXPECT_EQ(lightning->GetRemainingFlashes(), 0);
	EXPECT_EQ(lightning->GetStrikeCountdown(), 10000);

	// The server's strike reaches it: flashes, but neither bolt nor thunder.
	std::unique_ptr<ControllerMessage> strike = KzTest::Receive(Compressed(ControllerMessage(kLightningMessageStrike, lightning->GetControllerIndex())));
	ASSERT_NE(strike, nullptr);
	// Delivered straight to the controller, as the message manager would do with a message from
	// the server.
	lightning->ReceiveMessage(strike.get());
	EXPECT_GE(lightning->GetRemainingFlashes(), 5);
	Step(lightning, 10);
	EXPECT_GT(root->GetObject()->GetAmbientColor().red, 0.2F);
	EXPECT_EQ(lightning->GetBolt(), nullptr);
	EXPECT_TRUE(SubnodesOfType(root, kNodeEffect).empty());
	EXPECT_TRUE(SubnodesOfType(root, kNodeSource).empty());
}

TEST_F(MotionControllerTest, ThunderWalksItsSequenceAcrossAllLightning)
{
	// The digit at each position is the number of the sound for that step: the five play in order
	// first, then in changed order, so that step 5 gives Thunder2 and step 6 Thunder4.
	const char expected[] = "123452413512";
	for (int32 a = 0; a < 12; a++)
	{
		char name[32];
		LightningController::GetThunderName(a, name);
		EXPECT_EQ(std::string(name), std::string("sound/Thunder") + expected[a]) << a;
	}

	// Two controllers share the walk.
	LightningScene first(root, 2);
	LightningScene second(root, 2);
	Install();
	// The first controller strikes again after the second. With a counter of its own for each, the
	// sounds would be 1, 1 and 2 instead of 1, 2 and 3.
	for (LightningController *lightning : {first.lightning, second.lightning, first.lightning})
	{
		TheMessageMgr->SendMessageAll(ControllerMessage(kLightningMessageStrike, lightning->GetControllerIndex()));
	}

	std::vector<std::string> names;
	// No frame has run since the strikes, so the three sources are still under the root, in the
	// order in which they were added.
	for (Node *source : SubnodesOfType(root, kNodeSource))
	{
		names.push_back(SoundName(source));
	}

	EXPECT_EQ(names, (std::vector<std::string>{"sound/Thunder1", "sound/Thunder2", "sound/Thunder3"}));
}

// ---- distance fog ---------------------------------------------------------------------------------------------

namespace
{
	// A camera at (10, 20, 2) looking along the given heading in the horizontal plane (x to its right, y down, z
	// forward), and the fog under a group turned a quarter about z and moved, so that the super node's space
	// counts.
	struct FogScene
	{
		FrustumCamera			*camera = nullptr;
		Node					*group = nullptr;
		Node					*node = nullptr;
		DistanceFogController	*fog = nullptr;
		FogSpace				*space = nullptr;

		FogScene(Zone *root, bool withFog)
		{
			camera = static_cast<FrustumCamera *>(AddNode(root, new FrustumCamera(2.0F, 1.0F)));
			group = AddNode(root, new Node, Point3D(-3.0F, 4.0F, 1.0F));
			Transform4D turn;
			turn.SetRotationAboutZ(K::pi_over_2);
			turn.SetTranslation(-3.0F, 4.0F, 1.0F);
			// Replaces the whole transform that AddNode set, so the position has to be given again
			// along with the turn.
			group->SetNodeTransform(turn);

			node = AddNode(group, new Node);
			fog = Attach(node, new DistanceFogController);
			if (withFog)
			{
				space = new FogSpace(Vector2D(100.0F, 100.0F));
				FogSpaceObject *object = static_cast<FogSpaceObject *>(space->GetObject());
				object->SetFogColor(ColorRGBA(0.5F, 0.6F, 0.7F, 1.0F));
				object->SetFogDensity(0.01F);
				AddNode(node, space);
			}
		}

		void Look(float heading)
		{
			float c = cosf(heading);
			float s = sinf(heading);
			// The columns are right, down and forward. At heading 0 the camera looks along +x, its
			// right is -y and its down is -z; right crossed with down gives forward, so the axes
			// form a proper rotation.
			camera->SetNodeTransform(Transform4D(Vector3D(s, -c, 0.0F), Vector3D(0.0F, 0.0F, -1.0F), Vector3D(c, s, 0.0F), Point3D(10.0F, 20.0F, 2.0F)));
			// Marks the camera for the next world update, without which the fog would follow the
			// old view.
			camera->Invalidate();
		}
	};
}

TEST_F(MotionControllerTest, DistanceFogStaysAheadOfTheCameraFacingIt)
{
	FogScene scene(root, true);
	Install();
	world->SetCamera(scene.camera);
	EXPECT_EQ(scene.fog->GetFogNode(), scene.space);
	EXPECT_EQ(scene.fog->GetKeptColor(), ColorRGBA(0.5F, 0.6F, 0.7F, 1.0F));
	EXPECT_EQ(scene.fog->GetKeptDensity(), 0.01F);
	EXPECT_EQ(scene.fog->GetRunningDistance(), 220.0F);

	struct LookCase { float heading; float distance; };
	// The last case has a negative heading and a short distance, to show that the running distance
	// is read every frame and not fixed when the fog is prepared.
	const LookCase cases[] = {{0.0F, 220.0F}, {K::pi_over_2, 220.0F}, {0.75F, 220.0F}, {-2.0F, 10.0F}};
	for (const LookCase& c : cases)
	{
		scene.Look(c.heading);
		// The camera's world transform has to be current before the fog moves, since the update
		// inside Step comes only after Move.
		world->Update();
		scene.fog->SetRunningDistance(c.distance);
		Step(scene.fog, 10);

		Vector3D forward(cosf(c.heading), sinf(c.heading), 0.0F);
		const Transform4D& placed = scene.node->GetWorldTransform();
		// For heading 0 and 220 m the place is (230, 20, 2). The result is checked in world space,
		// so the controller has to undo the group's turn and offset when it sets the node's own
		// transform.
		ExpectNear(placed.GetTranslation(), Point3D(10.0F, 20.0F, 2.0F) + forward * c.distance, 1e-3F, "position");
		ExpectNear(placed[0], Vector3D(forward.y, -forward.x, 0.0F), 1e-5F, "side");
		ExpectNear(placed[1], forward, 1e-5F, "forward");
		ExpectNear(placed[2], Vector3D(0.0F, 0.0F, 1.0F), 1e-5F, "up");
	}

	// Looking straight down it keeps its orientation rather than dividing by nothing.
	Transform4D before = scene.node->GetNodeTransform();
	// The view direction is now (0, 0, -1), whose horizontal part has length zero and gives no
	// heading to turn to.
	scene.camera->SetNodeTransform(Transform4D(Vector3D(1.0F, 0.0F, 0.0F), Vector3D(0.0F, -1.0F, 0.0F), Vector3D(0.0F, 0.0F, -1.0F), Point3D(10.0F, 20.0F, 2.0F)));
	scene.camera->Invalidate();
	world->Update();
	Step(scene.fog, 10);
	EXPECT_EQ(scene.node->GetNodeTransform().GetMatrix3D(), before.GetMatrix3D());
	// The running distance is still the 10 m of the last case, so the node ends up at height 2 -
	// 10 = -8.
	ExpectNear(scene.node->GetWorldPosition(), Point3D(10.0F, 20.0F, -8.0F), 1e-3F, "below");
}

TEST_F(MotionControllerTest, DistanceFogWithoutAFogSpaceStillFollowsAndItsSettingsPack)
{
	FogScene scene(root, false);
	Install();
	world->SetCamera(scene.camera);
	EXPECT_EQ(scene.fog->GetFogNode(), nullptr);
	// Without a fog space there is no colour or density to control, but the node must still be
	// placed ahead of the camera.
	EXPECT_EQ(scene.fog->GetFogObject(), nullptr);
	scene.Look(0.0F);
	world->Update();
	Step(scene.fog, 10);
	ExpectNear(scene.node->GetWorldPosition(), Point3D(230.0F, 20.0F, 2.0F), 1e-3F, "position");

	std::unique_ptr<Setting> shown(scene.fog->GetSetting(0));
	EXPECT_EQ(shown->GetSettingIdentifier(), 'DIST');
	EXPECT_FLOAT_EQ(Text::StringToFloat(SettingText(shown.get()).c_str()), 220.0F);
	EXPECT_EQ(scene.fog->GetSetting(1), nullptr);

	std::unique_ptr<Setting> nearer(TextSettingOf('DIST', "150"));
	scene.fog->SetSetting(nearer.get());
	EXPECT_EQ(scene.fog->GetFogDistance(), 150.0F);
	// Preparing again carries the distance from the setting over to the running distance, which is
	// the one the frames use.
	scene.fog->Preprocess();
	EXPECT_EQ(scene.fog->GetRunningDistance(), 150.0F);

	std::unique_ptr<DistanceFogController> copy = PackedCopy(scene.fog);
	EXPECT_EQ(copy->GetFogDistance(), 150.0F);
	std::unique_ptr<Controller> replica(scene.fog->Replicate());
	EXPECT_EQ(static_cast<DistanceFogController *>(replica.get())->GetFogDistance(), 150.0F);

	DistanceFogController reader;
	// The chunk holds a single float, so one of 8 bytes is refused and the default of 220 stays.
	EXPECT_EQ(UnpackOwnChunk(&reader, ChunkCase{'dist', 8, 2, 1.0F, kPackDataInvalid}), kPackDataInvalid);
	EXPECT_EQ(reader.GetFogDistance(), 220.0F);
}

// ---- registration ---------------------------------------------------------------------------------------------

namespace
{
	// The application as the engine makes it, against the shipped tables of the data build.
	class MotionRegistrationTest : public testing::Test
	{
		protected:

			// Null both before it is created and after a test has deleted it, so TearDown can
			// delete it in either case.
			GameApplication		*application = nullptr;

			void SetUp(void) override
			{
				// The path is relative, so the test depends on the folder it is started from.
				// Checking it first gives a clear message before any manager is created.
				ASSERT_TRUE(std::filesystem::exists("Data/Game.pak")) << "run from the build folder";
				ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
				// The engine comes first, then the resources, then the application that uses both.
				// TearDown takes them down in the opposite order.
				ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
				application = GameApplication::New();
				ASSERT_NE(application, nullptr);
			}

			void TearDown(void) override
			{
				delete application;
				Manager<ResourceMgr>::Delete();
				Manager<Engine>::Delete();
			}
	};
}

TEST_F(MotionRegistrationTest, ControllersAreOfferedOnlyForTheirNodes)
{
	std::unique_ptr<Node> plain(new Node);
	std::unique_ptr<Node> reference(new ReferenceMarker);
	std::unique_ptr<Node> locator(new LocatorMarker('cent'));
	std::unique_ptr<Node> plate(NewPlate());
	std::unique_ptr<Node> light(new PointLight(ColorRGB(1.0F, 1.0F, 1.0F), 5.0F));
	std::unique_ptr<Node> camera(new FrustumCamera(2.0F, 1.0F));
	// The order has to match the six columns of the table below, because both are read with the
	// same index.
	const Node *nodes[] = {plain.get(), reference.get(), locator.get(), plate.get(), light.get(), camera.get()};

	// The columns stand for a plain node, a reference marker, a locator, a plate, a light and a
	// camera. The pendulum's row, for example, accepts the first two and refuses the rest.
	struct ValidCase { Type type; bool valid[6]; };
	const ValidCase cases[] =
	{
		{'pend', {true, true, false, false, false, false}},
		{'port', {false, false, false, true, false, false}},
		{'wind', {true, false, false, false, false, false}},
		{'ltng', {false, false, false, false, true, false}},
		{'dfog', {true, true, true, true, true, true}}
	};

	for (const ValidCase& c : cases)
	{
		const ControllerRegistration *registration = ControllerRegistry::FindRegistration(c.type);
		ASSERT_NE(registration, nullptr);
		EXPECT_NE(registration->GetDisplayName(), nullptr);
		// Creating the controller from its type code alone shows that the registration can build
		// the class it stands for, as loading a world needs.
		std::unique_ptr<Controller> controller(Controller::New(c.type));
		ASSERT_NE(controller, nullptr);
		EXPECT_EQ(controller->GetControllerType(), c.type);
		for (int32 a = 0; a < 6; a++)
		{
			EXPECT_EQ(registration->ValidNode(nodes[a]), c.valid[a]) << static_cast<const char *>(Text::TypeToString(c.type)) << " " << a;
		}
	}

	// Setting titles come from the game's table; the boxes take float numbers of 11 characters, 7 for the fog.
	WindController wind;
	DistanceFogController fog;
	std::unique_ptr<Setting> gust(wind.GetSetting(0));
	std::unique_ptr<Setting> distance(fog.GetSetting(0));
	const TextSettingInterface *gustBox = static_cast<const TextSettingInterface *>(gust->GetSettingInterface());
	const TextSettingInterface *distanceBox = static_cast<const TextSettingInterface *>(distance->GetSettingInterface());
	EXPECT_STREQ(gustBox->GetTitle(), "Gust x minimum");
	EXPECT_EQ(gustBox->GetMaxTextLength(), 11);
	EXPECT_EQ(gustBox->GetKeyFilterProc(), &EditableTextElement::FloatNumberKeyFilter);
	EXPECT_STREQ(distanceBox->GetTitle(), "Fog distance (m)");
	EXPECT_EQ(distanceBox->GetMaxTextLength(), 7);

	// Deleted here and not in TearDown, to check that the registrations go with the application.
	// The pointer is cleared so that TearDown does not delete it a second time.
	delete application;
	application = nullptr;
	EXPECT_EQ(ControllerRegistry::FindRegistration('pend'), nullptr);
}
