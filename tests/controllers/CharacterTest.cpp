/*
 * Walks capsule characters and throws balls through a course of ramps, walls and kerbs, then tests
 * contact messages, packing and trajectory restarts without a world. Walker and Ball are the
 * smallest controllers that place their own nodes, and each world case spawns one, runs frames and
 * compares where it ends up. The cases share one course but use separate lanes, told apart by y.
 * Time is in milliseconds, 16 to a frame, so velocities are in metres per millisecond and gravity
 * is about -9.8e-6.
 */
#include "controllers/Character.h"
#include "controllers/Projectile.h"
#include "devices/Compressor.h"
#include "geometry/PrimitiveGeometry.h"
#include "support/PackedStream.h"
#include "support/WorldFolderTest.h"
#include "support/WorldTrees.h"
#include "world/World.h"
#include "world/Zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Kz;

namespace
{
	// The expected positions follow from this radius: a wall at x = 4 stops the character's centre
	// at 3.6, and half the radius, 0.2, lies between the two kerb heights.
	constexpr float kRadius = 0.4F;
	constexpr float kHeight = 1.8F;

	// Walking force and ground friction: a top speed of 2 m/s, reached in a few tenths of a second.
	constexpr float kWalkForce = 2.0e-5F;
	// Force over friction is the top speed: 0.00002 / 0.01 = 0.002 m/ms. The 250 frames of most
	// walks last 4 s, so open ground allows just under 8 m.
	constexpr float kFriction = 0.01F;

	// A walking figure as a game makes one: it pushes in its direction, places its node where it stands and
	// reports each contact.
	class Walker final : public CharacterController
	{
		public:

			Vector3D	force;
			int			contacts = 0;

			Walker(const Point3D& position, const Vector3D& push) : CharacterController('WALK', kRadius, kHeight, kCharacterGravity, position), force(push)
			{
				SetDamping(K::one_over_64, kFriction);
			}

			void Move(void) override
			{
				Premove();
				// Given again at each Move and ahead of the base class's step, so that the step
				// works with the push.
				SetAppliedForce(force);
				CharacterController::Move();
			}

			void Travel(void) override
			{
				CharacterController::Travel();
				// The base class has moved the character but not the node; copying the position
				// here is what lets the test compare the two exactly.
				GetTargetNode()->SetNodePosition(GetCurrentPosition());
				if (GetCollisionState() != kCollisionStateNone)
				{
					contacts++;
					HandleCollision(GetCollisionData());
				}
			}
	};

	// A thrown ball that stops where it first hits.
	class Ball final : public ProjectileController
	{
		public:

			CollisionData	hit = {};
			bool			stopped = false;

			Ball(uint32 flags, const Point3D& position, const Vector3D& velocity) : ProjectileController('BALL', 0.05F, flags, position, velocity)
			{
			}

			void Travel(void) override
			{
				ProjectileController::Travel();
				GetTargetNode()->SetNodePosition(GetTravelPosition());
				// Only the first hit on geometry is kept. Without the stopped test a later contact
				// could overwrite the data that the test reads.
				if ((!stopped) && (GetCollisionState() == kCollisionStateGeometry))
				{
					hit = *GetCollisionData();
					stopped = true;
					SetProjectileFlags(GetProjectileFlags() | kProjectileStopped);
				}
			}
	};

	// A box tilted up about the y axis by the angle, its top face rising along +x from the ground at x0.
	Node *MakeRamp(float x0, float y0, float angle)
	{
		const float thickness = 1.0F;
		BoxGeometry *ramp = new BoxGeometry(Vector3D(12.0F, 6.0F, thickness));
		Transform4D transform;
		// The negative angle lifts the +x end. The turn carries the top edge at (0, 0, 1) to
		// (-sin, 0, cos), and the translation cancels that, so the edge lands on the ground at x0.
		// At 30 degrees the translation is (2.5, y0, -0.866).
		transform.SetRotationAboutY(-angle);
		transform.SetTranslation(Point3D(x0 + thickness * std::sin(angle), y0, -thickness * std::cos(angle)));
		ramp->SetNodeTransform(transform);
		return (ramp);
	}

	// Lanes 10 m apart along y, each with one thing to walk into from x = 0 toward +x.
	Node *BuildCourse(void)
	{
		InfiniteZone *root = KzTest::NewRootZone();
		root->AppendSubnode(KzTest::Placed(new PlateGeometry(Vector2D(200.0F, 200.0F)), Point3D(-100.0F, -100.0F, 0.0F)));
		// The ramps are 6 m wide, so starting at y = 7 centres this one on the lane at 10. The
		// three angles are 30, 55 and 65 degrees in radians.
		root->AppendSubnode(MakeRamp(2.0F, 7.0F, 0.5235988F));
		root->AppendSubnode(MakeRamp(2.0F, 17.0F, 0.9599311F));
		root->AppendSubnode(MakeRamp(2.0F, 27.0F, 1.1344640F));
		root->AppendSubnode(KzTest::Placed(new BoxGeometry(Vector3D(1.0F, 8.0F, 3.0F)), Point3D(4.0F, 36.0F, 0.0F)));
		// Longer than the other wall, from y = 46 to 60, so that a character sliding from y = 50
		// doesn't run off its end. At 1.41 m/s along the wall it covers less than 6 m in 4 s.
		root->AppendSubnode(KzTest::Placed(new BoxGeometry(Vector3D(1.0F, 14.0F, 3.0F)), Point3D(4.0F, 46.0F, 0.0F)));
		// The two kerbs, 0.1 and 0.3 high, lie on either side of half the radius, 0.2.
		root->AppendSubnode(KzTest::Placed(new BoxGeometry(Vector3D(6.0F, 8.0F, 0.1F)), Point3D(3.0F, 66.0F, 0.0F)));
		root->AppendSubnode(KzTest::Placed(new BoxGeometry(Vector3D(6.0F, 8.0F, 0.3F)), Point3D(3.0F, 76.0F, 0.0F)));
		return (root);
	}

	class CharacterTest : public KzTest::WorldFolderTest
	{
		protected:

			void SetUp(void) override
			{
				// A fatal failure inside a helper only leaves the helper; the macro makes it end
				// SetUp as well.
				ASSERT_NO_FATAL_FAILURE(StartWithWorld("course", BuildCourse()));
			}
	};

	struct WalkCase
	{
		const char							*what;
		Point3D								start;
		Vector3D							direction;
		int									frames;
		// Run once, after all the frames, so it judges the final state and not the path taken.
		std::function<void (const Walker *)>	expect;
	};
}

TEST_F(CharacterTest, WalksClimbsStopsSlidesStepsAndFalls)
{
	const Vector3D east(1.0F, 0.0F, 0.0F);
	const WalkCase kCases[] =
	{
		{"walks on the plane", {0.0F, 0.0F, 0.0F}, east, 250, [](const Walker *w)
		{
			EXPECT_GT(w->GetCurrentPosition().x, 6.0F);
			EXPECT_NEAR(w->GetCurrentPosition().z, 0.0F, 0.01F);
			EXPECT_NEAR(w->GetCurrentPosition().y, 0.0F, 0.01F);
			EXPECT_TRUE(w->GetCharacterFlags() & kCharacterGround);
		}},
		{"climbs a 30 degree slope", {0.0F, 10.0F, 0.0F}, east, 250, [](const Walker *w)
		{
			// The foot of a capsule on a slope stands r (1 / cos - 1) above the slope.
			const float angle = 0.5235988F;
			EXPECT_GT(w->GetCurrentPosition().z, 1.5F);
			// At x = 5 this gives 1.732 for the slope and 0.062 for the rounded foot, 1.794 in
			// all.
			EXPECT_NEAR(w->GetCurrentPosition().z, (w->GetCurrentPosition().x - 2.0F) * std::tan(angle) + kRadius * (1.0F / std::cos(angle) - 1.0F), 0.01F);
		}},
		{"climbs a 55 degree slope, below the walkable limit", {0.0F, 20.0F, 0.0F}, east, 400, [](const Walker *w)
		{
			EXPECT_GT(w->GetCurrentPosition().z, 1.0F);
		}},
		{"is held by a 65 degree slope, beyond the walkable limit", {0.0F, 30.0F, 0.0F}, east, 400, [](const Walker *w)
		{
			EXPECT_LT(w->GetCurrentPosition().z, 0.5F);
			EXPECT_LT(w->GetCurrentPosition().x, 2.5F);
		}},
		{"stops at a wall", {0.0F, 40.0F, 0.0F}, east, 250, [](const Walker *w)
		{
			// The lower bound shows that the walker reached the wall and did not get stuck on the
			// way.
			EXPECT_GT(w->GetCurrentPosition().x, 3.0F);
			EXPECT_LE(w->GetCurrentPosition().x, 4.0F - kRadius + 0.01F);
			EXPECT_NEAR(w->GetCurrentPosition().y, 40.0F, 0.01F);
		}},
		{"slides along a wall", {0.0F, 50.0F, 0.0F}, Normalize(Vector3D(1.0F, 1.0F, 0.0F)), 250, [](const Walker *w)
		{
			EXPECT_LE(w->GetCurrentPosition().x, 4.0F - kRadius + 0.01F);
			EXPECT_GT(w->GetCurrentPosition().y, 54.0F);
		}},
		{"steps up a kerb lower than half its radius", {0.0F, 70.0F, 0.0F}, east, 250, [](const Walker *w)
		{
			// The kerb spans x = 3 to 9, so past 5 the whole foot is on top of it.
			EXPECT_GT(w->GetCurrentPosition().x, 5.0F);
			EXPECT_NEAR(w->GetCurrentPosition().z, 0.1F, 0.01F);
		}},
		{"is held by a higher kerb", {0.0F, 80.0F, 0.0F}, east, 250, [](const Walker *w)
		{
			// Its rounded foot leans on the kerb's edge, short of the kerb.
			EXPECT_LT(w->GetCurrentPosition().x, 3.0F - 0.3F);
			// The foot's centre is 0.4 up and the edge 0.3, so they touch when the centre is
			// sqrt(0.16 - 0.01) = 0.387 short of the kerb, at x = 2.613. The low height shows that
			// it did not climb.
			EXPECT_LT(w->GetCurrentPosition().z, 0.05F);
		}},
		{"falls to the ground", {0.0F, 90.0F, 3.0F}, Vector3D(0.0F, 0.0F, 0.0F), 150, [](const Walker *w)
		{
			// A fall of 3 m takes about 0.78 s, and the 150 frames last 2.4 s.
			EXPECT_NEAR(w->GetCurrentPosition().z, 0.0F, 0.01F);
			EXPECT_TRUE(w->GetCharacterFlags() & kCharacterGround);
		}}
	};

	for (const WalkCase& c : kCases)
	{
		Walker *walker = new Walker(c.start, c.direction * kWalkForce);
		Node *node = Spawn(new Node, walker, c.start);
		for (int f = 0; f < c.frames; f++)
		{
			Frame();
		}

		// Names the case in each failure reported before the end of this pass of the loop.
		SCOPED_TRACE(c.what);
		c.expect(walker);
		EXPECT_EQ(node->GetWorldPosition(), walker->GetCurrentPosition());
		// Takes the walker's node out of the world before the next case starts; the walker is not
		// used after this.
		delete node;
	}
}

TEST_F(CharacterTest, FallFollowsGravityUntilTheGroundTakesIt)
{
	Walker *walker = new Walker(Point3D(0.0F, 90.0F, 3.0F), Vector3D(0.0F, 0.0F, 0.0F));
	Spawn(new Node, walker, walker->GetCurrentPosition());

	// In the air the path is the closed form: z = 3 + g t^2 / 2.
	int time = 0;
	// 30 frames are 480 ms, a drop of about 1.13 m, so the character is still well above the
	// ground when the loop ends.
	for (int f = 0; f < 30; f++)
	{
		Frame();
		time += 16;
		EXPECT_NEAR(walker->GetCurrentPosition().z, 3.0F + 0.5F * K::gravity * (float) (time * time), 1.0e-4F) << time;
	}

	EXPECT_FALSE(walker->GetCharacterFlags() & kCharacterGround);
	// The ground is reached about 782 ms after the start, early in these 1600 ms; the rest lets
	// the contact settle.
	for (int f = 0; f < 100; f++)
	{
		Frame();
	}

	EXPECT_TRUE(walker->GetCharacterFlags() & kCharacterGround);
	EXPECT_NEAR(walker->GetCurrentPosition().z, 0.0F, 0.01F);
	EXPECT_EQ(walker->GetGroundNormal(), Vector3D(0.0F, 0.0F, 1.0F));

	// Standing still on flat ground it stays at rest.
	Point3D rest = walker->GetCurrentPosition();
	// Almost a second of standing, during which the total drift must stay below a tenth of a
	// millimetre.
	for (int f = 0; f < 60; f++)
	{
		Frame();
	}

	EXPECT_LT(Magnitude(walker->GetCurrentPosition() - rest), 1.0e-4F);
}

TEST_F(CharacterTest, ProjectilesStopAtWhatTheyHit)
{
	struct ThrowCase
	{
		const char		*what;
		uint32			flags;
		Point3D			start;
		Vector3D		velocity;
		Point3D			stop;
		Vector3D		normal;
	};

	// A ball's centre stops its radius, 0.05, short of the surface, hence 3.95 for the wall at x =
	// 4. At 0.01 m/ms that takes about 395 ms, or 25 frames.
	const ThrowCase kCases[] =
	{
		{"straight into the wall", 0, {0.0F, 40.0F, 1.0F}, {0.01F, 0.0F, 0.0F}, {4.0F - 0.05F, 40.0F, 1.0F}, {-1.0F, 0.0F, 0.0F}},
		{"dropping to the ground", kProjectileGravity, {0.0F, 100.0F, 2.0F}, {0.002F, 0.0F, 0.0F}, {0.0F, 100.0F, 0.05F}, {0.0F, 0.0F, 1.0F}}
	};

	for (const ThrowCase& c : kCases)
	{
		SCOPED_TRACE(c.what);
		Ball *ball = new Ball(c.flags, c.start, c.velocity);
		Node *node = Spawn(new Node, ball, c.start);
		// The frame limit lets a ball that hits nothing fail the test instead of looping forever.
		for (int f = 0; (f < 200) && (!ball->stopped); f++)
		{
			Frame();
		}

		// Has to be fatal: without a hit, hitNode is still null and the next line would read
		// through it.
		ASSERT_TRUE(ball->stopped);
		EXPECT_EQ(ball->hit.hitNode->GetNodeType(), kNodeGeometry);
		EXPECT_LT(Magnitude(ball->hit.normal - c.normal), 1.0e-4F);
		if (c.flags == 0)
		{
			EXPECT_LT(Magnitude(ball->GetTravelPosition() - c.stop), 1.0e-3F);
			// Without gravity or damping the velocity at the contact is exactly the one thrown.
			EXPECT_EQ(ball->GetContactVelocity(), c.velocity);
		}
		else
		{
			// Dropped from 2 m, it lands after sqrt(2 h / g) and has been falling that long.
			float t = std::sqrt(2.0F * 1.95F / 9.8e-6F);
			EXPECT_NEAR(ball->GetTravelPosition().z, 0.05F, 1.0e-3F);
			// The tolerance of 0.02 is 10 ms of travel at this speed, less than one frame.
			EXPECT_NEAR(ball->GetTravelPosition().x, 0.002F * t, 0.02F);
			EXPECT_NEAR(ball->GetContactVelocity().z, -9.8e-6F * t, 2.0e-4F);
		}

		// Stopped, it stays where it is.
		Point3D stop = ball->GetTravelPosition();
		Frame();
		EXPECT_EQ(node->GetNodePosition(), stop);
		delete node;
	}
}

TEST(CharacterStateTest, MessagesCarryTheStateAndPlanesMatchByNormal)
{
	// Has no node, which is enough for messages and packing; Travel would need one.
	Walker walker(Point3D(1.0F, 2.0F, 3.0F), Vector3D(0.0F, 0.0F, 0.0F));
	walker.SetControllerIndex(5);

	// Big-endian after the header: position, velocity, normal.
	const CharacterContactMessage contact(kCharacterMessagePlaneContact, 5, Point3D(1.0F, 2.0F, 3.0F), Vector3D(0.5F, 0.0F, 0.0F), Vector3D(-1.0F, 0.0F, 0.0F));
	uint8 buffer[64];
	Compressor out(buffer, sizeof(buffer));
	contact.Compress(out);
	// Three bytes of header, then three vectors of three 4-byte floats.
	ASSERT_EQ(out.GetSize(), 3U + 36U);
	// The length is given because the bytes contain zeros, which would otherwise end the string
	// early. The last four are 1.0, the x of the position.
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer), 7), std::string("\x01\x00\x05\x3F\x80\x00\x00", 7));
	std::unique_ptr<ControllerMessage> copy(walker.ConstructMessage(kCharacterMessagePlaneContact));
	// The header is skipped: the type has already chosen the class to construct, and Decompress
	// reads only what follows.
	Decompressor in(buffer + 3, out.GetSize() - 3);
	ASSERT_TRUE(copy->Decompress(in));
	EXPECT_EQ(static_cast<const CharacterContactMessage *>(copy.get())->GetNormal(), Vector3D(-1.0F, 0.0F, 0.0F));
	std::unique_ptr<ControllerMessage> state(walker.ConstructMessage(kCharacterMessageGroundLost));
	EXPECT_EQ(state->GetControllerMessageType(), kCharacterMessageGroundLost);

	// The first plane; a second one of a matching normal replaces it; one that does not match fills plane 2.
	const Vector3D still(0.0F, 0.0F, 0.0F);
	walker.ReceiveMessage(copy.get());
	EXPECT_EQ(walker.GetCharacterFlags() & (kCharacterPlane1 | kCharacterPlane2), (uint32) kCharacterPlane1);
	// About 6 degrees off the first normal, a dot product of 0.995, so it counts as the same
	// plane. The later (0, -1, 0) is almost perpendicular to it and does not.
	const Vector3D bent = Normalize(Vector3D(-1.0F, 0.1F, 0.0F));
	const CharacterContactMessage matching(kCharacterMessagePlaneContact, 5, Point3D(1.0F, 2.0F, 3.0F), Vector3D(0.0F, 0.1F, 0.0F), bent);
	walker.ReceiveMessage(&matching);
	EXPECT_EQ(walker.GetPlaneNormal(0), bent);
	EXPECT_FALSE(walker.GetCharacterFlags() & kCharacterPlane2);
	const CharacterContactMessage other(kCharacterMessagePlaneContact, 5, Point3D(1.0F, 2.0F, 3.0F), still, Vector3D(0.0F, -1.0F, 0.0F));
	walker.ReceiveMessage(&other);
	EXPECT_TRUE(walker.GetCharacterFlags() & kCharacterPlane2);
	EXPECT_EQ(walker.GetPlaneNormal(1), Vector3D(0.0F, -1.0F, 0.0F));

	// Each message starts a new path from its position and velocity.
	const CharacterContactMessage ground(kCharacterMessageGroundContact, 5, Point3D(4.0F, 5.0F, 6.0F), Vector3D(0.1F, 0.0F, 0.0F), Vector3D(0.0F, 0.6F, 0.8F));
	// The normal (0, 0.6, 0.8) has length 1 and is no plain default, so reading it back shows that
	// it came from the message.
	walker.ReceiveMessage(&ground);
	EXPECT_TRUE(walker.GetCharacterFlags() & kCharacterGround);
	EXPECT_EQ(walker.GetGroundNormal(), Vector3D(0.0F, 0.6F, 0.8F));
	EXPECT_EQ(walker.GetReferencePosition(), Point3D(4.0F, 5.0F, 6.0F));
	EXPECT_EQ(walker.GetElapsedTime(), 0.0F);
	const CharacterStateMessage lost(kCharacterMessagePlane1Lost, 5, Point3D(4.0F, 5.0F, 6.0F), still);
	walker.ReceiveMessage(&lost);
	EXPECT_FALSE(walker.GetCharacterFlags() & kCharacterPlane1);

	// Packed and read back, the state is the same.
	std::vector<uint8> bytes = KzTest::PackBytes(static_cast<const Controller *>(&walker));
	// Starts from different values, so the matches below can only come from the unpacked data.
	Walker read(Point3D(0.0F, 0.0F, 0.0F), Vector3D(0.0F, 0.0F, 0.0F));
	// Reading begins 4 bytes in, and the size is reduced by the same 4 so that the reader's end
	// stays at the end of the data.
	Unpacker data(bytes.data() + 4, (uint32) bytes.size() - 4, kPackNativeOrder, 0);
	read.Unpack(data, 0);
	ASSERT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_EQ(read.GetCharacterFlags(), walker.GetCharacterFlags());
	EXPECT_EQ(read.GetGroundNormal(), walker.GetGroundNormal());
	EXPECT_EQ(read.GetPlaneNormal(1), walker.GetPlaneNormal(1));
	EXPECT_EQ(read.GetReferencePosition(), walker.GetReferencePosition());
	EXPECT_EQ(read.GetReferenceVelocity(), walker.GetReferenceVelocity());
	EXPECT_EQ(read.GetControllerIndex(), 5);
	// Packing the copy again also compares whatever packed state the getters above do not reach.
	EXPECT_EQ(KzTest::PackBytes(static_cast<const Controller *>(&read)), bytes);
}

TEST(CharacterStateTest, NewTrajectoryKeepsTheContactsAndDropsTheCorrection)
{
	// The using declarations make public the members that the test calls directly. Unlike Walker
	// it sets no damping, which the coasting check at the end depends on.
	class Restarter final : public CharacterController
	{
		public:

			Restarter() : CharacterController('REST', kRadius, kHeight, kCharacterGravity | kCharacterGround, Point3D(0.0F, 0.0F, 0.0F))
			{
			}

			using CharacterController::GetTrajectoryPosition;
			using CharacterController::SetCorrectionState;
			using CharacterController::StartTrajectory;
	};

	Restarter character;
	character.SetCorrectionState(Point3D(1.0F, 0.0F, 0.0F), Vector3D(0.0F, 0.0F, 0.0F));
	// Makes sure that a correction is really pending; otherwise the later check for 0 would prove
	// nothing.
	ASSERT_EQ(character.GetCorrectionWeight(), 1.0F);

	character.StartTrajectory(Point3D(2.0F, 3.0F, 0.0F), Vector3D(0.001F, 0.0F, 0.0F));
	EXPECT_EQ(character.GetReferencePosition(), Point3D(2.0F, 3.0F, 0.0F));
	EXPECT_EQ(character.GetCurrentPosition(), Point3D(2.0F, 3.0F, 0.0F));
	EXPECT_EQ(character.GetReferenceVelocity(), Vector3D(0.001F, 0.0F, 0.0F));
	EXPECT_EQ(character.GetElapsedTime(), 0.0F);
	EXPECT_EQ(character.GetCorrectionWeight(), 0.0F);
	// A restart replaces the path but not the contacts, so the ground flag given at construction
	// must survive.
	EXPECT_EQ(character.GetCharacterFlags(), (uint32) (kCharacterGravity | kCharacterGround));

	// Undamped on the ground (ground damping 0): it coasts at its velocity.
	EXPECT_NEAR(character.GetTrajectoryPosition(1000.0F).x, 3.0F, 1.0e-4F);
}
