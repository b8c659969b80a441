/*
 * Checks collision shapes, rigid bodies and joints against values worked out by hand. The first
 * tests call shapes and bodies directly for mass, density, sample points and factory results. The
 * later ones use a fixture that assembles a world with a physics node, has it saved and loaded,
 * and then advances it frame by frame. Their order is fixed: BuildRoot first, then bodies and
 * joints, then StartWithWorld, after which nodes are looked up by name in the running world.
 * Motion is compared within tolerances, since it comes from stepped simulation.
 */
#include "controllers/Joint.h"
#include "controllers/Physics.h"
#include "geometry/PrimitiveGeometry.h"
#include "support/ObjectPointer.h"
#include "support/PackedStream.h"
#include "support/WorldFolderTest.h"
#include "support/WorldTrees.h"
#include "world/Connector.h"
#include "world/World.h"
#include "world/WorldMgr.h"
#include "world/Zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace Kz;

namespace
{
	// One shape object with its expected mass properties; inertia holds the diagonal xx, yy and
	// zz, taken about the centroid rather than the shape's origin.
	struct MassCase
	{
		const char		*name;
		ShapeObject		*object;
		float			mass;
		Point3D			centroid;
		float			inertia[3];
	};

	// The tolerance grows with the expected value, from 0.0001 near zero to 0.0014 at 13, because
	// float error does too. The products of inertia must be exactly zero, which suits only bodies
	// symmetric about their axes.
	void ExpectInertia(const InertiaTensor& t, float xx, float yy, float zz)
	{
		EXPECT_NEAR(t.xx, xx, 1.0e-4F * (1.0F + xx));
		EXPECT_NEAR(t.yy, yy, 1.0e-4F * (1.0F + yy));
		EXPECT_NEAR(t.zz, zz, 1.0e-4F * (1.0F + zz));
		EXPECT_EQ(t.xy, 0.0F);
		EXPECT_EQ(t.xz, 0.0F);
		EXPECT_EQ(t.yz, 0.0F);
	}
}

// The mass, centroid and inertia of each kind; a cylinder matches the textbook formulas and a capsule of height
// 0 is the sphere of its caps.
TEST(PhysicsTest, ShapesHaveTheirMassProperties)
{
	// A box extends from its corner, so its centroid is half its size. Density 2 times volume 6
	// gives mass 12, and 12 / 12 * (2 * 2 + 3 * 3) = 13 is the first moment; the others are 1 + 9
	// = 10 and 1 + 4 = 5.
	BoxShapeObject *box = new BoxShapeObject(Vector3D(1.0F, 2.0F, 3.0F));
	box->SetShapeDensity(2.0F);
	const float pi = 3.1415927F;
	// With density 1 the unit sphere has mass 4/3 pi = 4.18879 and moment 2/5 of that, 1.67552.
	// The cylinder of radius 1 and height 2 has mass 2 pi, moments 2 pi * (3 + 4) / 12 across its
	// axis and pi along it, and a centroid at half its height.
	MassCase cases[] =
	{
		{"box", box, 12.0F, {0.5F, 1.0F, 1.5F}, {13.0F, 10.0F, 5.0F}},
		{"sphere", new SphereShapeObject(Vector3D(1.0F, 1.0F, 1.0F)), 4.1887903F, {0.0F, 0.0F, 0.0F}, {1.6755161F, 1.6755161F, 1.6755161F}},
		{"cylinder", new CylinderShapeObject(Vector2D(1.0F, 1.0F), 2.0F), 2.0F * pi, {0.0F, 0.0F, 1.0F}, {2.0F * pi * 7.0F / 12.0F, 2.0F * pi * 7.0F / 12.0F, pi}},
		{"flat capsule", new CapsuleShapeObject(Vector3D(1.0F, 1.0F, 1.0F), 0.0F), 4.1887903F, {0.0F, 0.0F, 0.0F}, {1.6755161F, 1.6755161F, 1.6755161F}}
	};

	for (const MassCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_NEAR(c.object->CalculateMass(), c.mass, 1.0e-4F);
		Point3D centroid = c.object->CalculateCentroid();
		EXPECT_EQ(centroid, c.centroid);
		InertiaTensor tensor;
		c.object->CalculateInertiaTensor(&tensor);
		ExpectInertia(tensor, c.inertia[0], c.inertia[1], c.inertia[2]);
		// Gives up the reference each object was created with; the table itself frees nothing.
		c.object->Release();
	}
}

TEST(PhysicsTest, DensitySettingIsKeptAboveItsMinimum)
{
	KzTest::ObjectPointer<SphereShapeObject> object(new SphereShapeObject(Vector3D(1.0F, 1.0F, 1.0F)));
	// Zero and negative input are raised to 0.0001, so a shape never ends up without mass. The
	// expected value is chosen by the first character, so another valid density in this list would
	// have to start with '2' and equal 2.5.
	for (const char *text : {"0", "-3", "2.5"})
	{
		TextSetting setting('DENS', text, "", 15);
		object->SetCategorySetting(kObjectShape, &setting);
		EXPECT_EQ(object->GetShapeDensity(), (text[0] == '2') ? 2.5F : 0.0001F) << text;
	}

	// The caller owns the returned setting, hence the unique_ptr; 'DENS' is at index 1.
	std::unique_ptr<Setting> density(object->GetCategorySetting(kObjectShape, 1, 0));
	ASSERT_TRUE(density);
	EXPECT_EQ(density->GetSettingIdentifier(), (Type) 'DENS');
}

// Sample points: corners, rings of eight and poles, in the shape's frame and then by the world transform.
TEST(PhysicsTest, ShapesSampleTheirSurfaces)
{
	struct SampleCase
	{
		Shape		*shape;
		int32		count;
	};

	// The counts follow from the layout: 8 box corners, 2 rings of 8 for the cylinder, 3 rings and
	// 2 poles for the sphere (26), and 4 rings and 2 poles for the capsule (34).
	SampleCase cases[] =
	{
		{new BoxShape(Vector3D(1.0F, 2.0F, 3.0F)), 8}, {new CylinderShape(Vector2D(1.0F, 2.0F), 3.0F), 16},
		{new SphereShape(Vector3D(2.0F, 2.0F, 2.0F)), 26}, {new CapsuleShape(Vector3D(1.0F, 1.0F, 0.5F), 2.0F), 34}
	};

	Transform4D transform;
	transform.SetIdentity();
	transform.SetTranslation(10.0F, 0.0F, 0.0F);
	for (const SampleCase& c : cases)
	{
		c.shape->CalculateSamplePoints(transform);
		EXPECT_EQ(c.shape->GetSamplePointCount(), c.count);
		// Points are stored in sets, so the current one has to be asked for after the calculation.
		const Point3D *point = c.shape->GetSamplePointArray(c.shape->GetCurrentSet());
		float lowest = 1.0e6F;
		for (int32 a = 0; a < c.count; a++)
		{
			// The sphere of radius 2 reaches back furthest, to x = 10 - 2 = 8, so a point below
			// 7.9 would have missed the translation.
			EXPECT_GE(point[a].x, 7.9F);
			lowest = (point[a].z < lowest) ? point[a].z : lowest;
		}

		// Each shape must have samples at its bottom: the box and cylinder stand on z = 0, and the
		// round shapes reach below it.
		EXPECT_LE(lowest, 0.0F);
		delete c.shape;
	}

	// A diagonal point of the sphere's 45-degree ring lies at 0.70710677 squared of the radius.
	SphereShape sphere(Vector3D(2.0F, 2.0F, 2.0F));
	sphere.CalculateSamplePoints(Transform4D().SetIdentity());
	// Index 9 is the second point of the second ring of eight. It comes to (1, 1, 1.4142), whose
	// length is the square root of 1 + 1 + 2, exactly the radius 2.
	EXPECT_EQ(sphere.GetSamplePointArray(0)[9], Point3D(0.70710677F * 0.70710677F * 2.0F, 0.70710677F * 0.70710677F * 2.0F, 0.70710677F * 2.0F));
	// Three rings take indices 0 to 23, so the poles start at 24.
	EXPECT_EQ(sphere.GetSamplePointArray(0)[24], Point3D(0.0F, 0.0F, 2.0F));
}

// Two equal boxes side by side: the centre of mass lies between them and the tensor has no products of inertia.
TEST(PhysicsTest, BodiesCombineTheMassOfTheirShapes)
{
	std::unique_ptr<Node> node(new Node);
	node->AppendSubnode(KzTest::Placed(new BoxShape(Vector3D(1.0F, 1.0F, 1.0F)), Point3D(-2.0F, 0.0F, 0.0F)));
	node->AppendSubnode(KzTest::Placed(new BoxShape(Vector3D(1.0F, 1.0F, 1.0F)), Point3D(1.0F, 0.0F, 0.0F)));
	// A subnode that is no shape; the element count of 2 below shows that it is passed over.
	node->AppendSubnode(new Node);
	BodyController *body = new BodyController;
	node->SetController(body);
	node->Preprocess();

	EXPECT_EQ(body->GetBodyMass(), 2.0F);
	// The box centres lie at x = -1.5 and 1.5 with equal mass, so x averages to 0.
	EXPECT_EQ(body->GetCenterOfMass(), Point3D(0.0F, 0.5F, 0.5F));
	// Each unit box has moment 1/6 about its own centre. Along x the two simply add to 1/3; for y
	// and z each mass also lies 1.5 from the common centre, which adds 1.5 * 1.5 = 2.25 per box.
	ExpectInertia(body->GetInertiaTensor(), 1.0F / 3.0F, 2.0F / 6.0F + 2.0F * 2.25F, 2.0F / 6.0F + 2.0F * 2.25F);
	EXPECT_EQ(body->GetShapeList()->GetElementCount(), 2);

	// A second preparation keeps the first mass properties, even after a shape changed.
	static_cast<Shape *>(node->GetFirstSubnode())->GetObject()->SetShapeDensity(5.0F);
	// Recomputing would give 5 + 1 = 6 for the mass, so 2 shows that the first result is kept, and
	// the list must not collect the shapes twice.
	node->Preprocess();
	EXPECT_EQ(body->GetBodyMass(), 2.0F);
	EXPECT_EQ(body->GetShapeList()->GetElementCount(), 2);

	// A copied controller doesn't inherit the mass properties; it reports 0 until it is prepared
	// on a node of its own.
	std::unique_ptr<Controller> copy(body->Replicate());
	EXPECT_EQ(static_cast<BodyController *>(copy.get())->GetBodyMass(), 0.0F);
}

TEST(PhysicsTest, UnknownShapeAndJointKindsBuildNothing)
{
	KzTest::PackedStream stream;
	stream.Word('XXXX');
	Unpacker data = stream.Read();
	EXPECT_EQ(Shape::Construct(data), nullptr);
	EXPECT_EQ(ShapeObject::Construct(data), nullptr);
	EXPECT_EQ(Joint::Construct(data), nullptr);
	EXPECT_EQ(JointObject::Construct(data), nullptr);

	KzTest::PackedStream shape;
	// A known kind, so that the null results above are down to the type and not to the way the
	// stream is read.
	shape.Word(kShapeCapsule);
	Unpacker shapeData = shape.Read();
	KzTest::ObjectPointer<ShapeObject> object(ShapeObject::Construct(shapeData));
	ASSERT_TRUE(object);
	EXPECT_EQ(object->GetShapeType(), kShapeCapsule);
}

namespace
{
	// Worlds with a physics node named by the root zone, saved and loaded, so that every node, object and
	// controller of the physics comes back through the factories.
	class PhysicsWorldTest : public KzTest::WorldFolderTest
	{
		protected:

			InfiniteZone	*root = nullptr;
			PhysicsNode		*physicsNode = nullptr;

			// Has to come before AddJoint, which appends to root. The connector from the root zone
			// is what names the physics node, so a node that is merely a child would not be
			// enough.
			void BuildRoot(const Vector3D& gravity)
			{
				root = KzTest::NewRootZone();
				physicsNode = new PhysicsNode;
				PhysicsController *controller = new PhysicsController;
				controller->SetGravity(gravity);
				physicsNode->SetController(controller);
				root->AppendSubnode(physicsNode);
				root->SetConnectedNode(kZoneConnectorPhysics, physicsNode);
			}

			// A geometry node with a body whose one shape fills it; the node's origin is the shape's.
			Node *AddBody(Node *super, const char *name, const Point3D& position, Shape *shape)
			{
				Node *node = KzTest::Placed(new BoxGeometry(Vector3D(0.5F, 0.5F, 0.5F)), position);
				node->SetNodeName(name);
				node->SetController(new BodyController);
				node->AppendSubnode(shape);
				super->AppendSubnode(node);
				return (node);
			}

			Joint *AddJoint(const Point3D& position, Node *first, Node *second = nullptr, Node *third = nullptr)
			{
				Joint *joint = KzTest::Placed(new SphericalJoint, position);
				JointObject *object = new JointObject(kJointSpherical);
				joint->SetObject(object);
				// SetObject keeps its own reference, so the one from creation is dropped here and
				// the joint is left as the holder.
				object->Release();
				// Every joint starts with the same name, so a world with several must rename them
				// before Find can tell them apart.
				joint->SetNodeName("joint");
				for (Node *node : {first, second, third})
				{
					// Absent bodies are skipped. The connectors share the type 'BODY', so only
					// their order, that of the arguments, tells first from second.
					if (node)
					{
						joint->AddConnector(new Connector('BODY', Connector::kAnyType, node));
					}
				}

				root->AppendSubnode(joint);
				return (joint);
			}

			// Needs a node of that name in the running world with a BodyController on it; neither
			// is checked, and the cast would be wrong for another controller.
			BodyController *Body(const char *name) const
			{
				return (static_cast<BodyController *>(Find(name)->GetController()));
			}

			PhysicsController *Physics(void) const
			{
				return (PhysicsController::FindPhysicsController(world->GetRootNode()));
			}

			// Each frame is 16 ms, two physics steps of 8 ms, so no remainder builds up between
			// frames.
			void Run(int frames)
			{
				for (int a = 0; a < frames; a++)
				{
					Frame(16);
				}
			}
	};
}

// 53 ms run six steps and keep 5; 100 ms are twelve steps, of which six run and six are dropped, keeping 4.
TEST_F(PhysicsWorldTest, ClockRunsEightMillisecondStepsAndDropsTheExcess)
{
	BuildRoot(Vector3D(0.0F, 0.0F, -10.0F));
	AddBody(root, "body", Point3D(0.0F, 0.0F, 50.0F), new SphereShape(Vector3D(0.5F, 0.5F, 0.5F)));
	ASSERT_NO_FATAL_FAILURE(StartWithWorld("clock", root));

	PhysicsController *physics = Physics();
	ASSERT_TRUE(physics);
	BodyController *body = Body("body");
	EXPECT_EQ(body->GetPhysicsController(), physics);
	EXPECT_EQ(physics->GetGravity().z, -10.0F);

	Frame(53);
	EXPECT_EQ(physics->GetStepRemainder(), 5);
	// One step adds 10 * 0.008 = 0.08 to the falling speed, so the velocity counts the steps run:
	// six give -0.48.
	EXPECT_NEAR(body->GetLinearVelocity().z, -6 * 0.08F, 1.0e-4F);

	// The kept 5 ms and these 3 make exactly one step, the seventh.
	Frame(3);
	EXPECT_EQ(physics->GetStepRemainder(), 0);
	Frame(100);
	EXPECT_EQ(physics->GetStepRemainder(), 4);
	// Seven steps and the six allowed from the long frame make 13; had the dropped six run as
	// well, the speed would match 19.
	EXPECT_NEAR(body->GetLinearVelocity().z, -13 * 0.08F, 1.0e-4F);
}

// A box dropped onto a fixed box shape comes to rest on its top, flat and still; a ball dropped onto a plate of
// world geometry rests on it.
TEST_F(PhysicsWorldTest, BodiesFallAndRestOnShapesAndGeometry)
{
	BuildRoot(Vector3D(0.0F, 0.0F, -9.8F));
	// One unit thick and placed at z = -1, so its top is at z = 0. It has no body and therefore
	// stays put.
	root->AppendSubnode(KzTest::Placed(new BoxShape(Vector3D(10.0F, 10.0F, 1.0F)), Point3D(-5.0F, -5.0F, -1.0F)));
	AddBody(root, "box", Point3D(-0.5F, -0.5F, 3.0F), new BoxShape(Vector3D(1.0F, 1.0F, 1.0F)));
	root->AppendSubnode(KzTest::Placed(new PlateGeometry(Vector2D(10.0F, 10.0F)), Point3D(20.0F, -5.0F, 0.0F)));
	AddBody(root, "ball", Point3D(25.0F, 0.0F, 2.0F), new SphereShape(Vector3D(0.5F, 0.5F, 0.5F)));
	ASSERT_NO_FATAL_FAILURE(StartWithWorld("fall", root));

	Node *box = Find("box");
	Node *ball = Find("ball");
	// 30 frames are 0.48 s, in which free fall covers about 1.13 units: the box should be near
	// 1.87, well under 2.5 and still above the floor.
	Run(30);
	EXPECT_LT(box->GetWorldPosition().z, 2.5F);
	Run(220);

	// The box's origin is its lower corner, so at rest it has z = 0, while the ball's is its
	// centre and rests at its radius, 0.5.
	EXPECT_NEAR(box->GetWorldPosition().z, 0.0F, 0.01F);
	EXPECT_NEAR(box->GetWorldPosition().x, -0.5F, 0.01F);
	// The z axis of the box still points straight up, so it landed flat and not on an edge.
	EXPECT_NEAR(box->GetWorldTransform()[2].z, 1.0F, 1.0e-3F);
	EXPECT_LT(Magnitude(Body("box")->GetLinearVelocity()), 0.02F);
	EXPECT_LT(Magnitude(Body("box")->GetAngularVelocity()), 0.05F);

	EXPECT_NEAR(ball->GetWorldPosition().z, 0.5F, 0.02F);
	EXPECT_LT(Magnitude(Body("ball")->GetLinearVelocity()), 0.02F);
}

// A ball on a joint swings around the joint at its distance; two bodies flying apart are held at theirs.
TEST_F(PhysicsWorldTest, JointsHoldTheirBodiesAtTheirDistance)
{
	BuildRoot(Vector3D(0.0F, 0.0F, -9.8F));
	Node *bob = AddBody(root, "bob", Point3D(2.0F, 0.0F, 10.0F), new SphereShape(Vector3D(0.2F, 0.2F, 0.2F)));
	// With only one body the joint holds it to the joint's own fixed position, which is why the
	// contact is of the fixed kind below. The distance, 2, is taken from the placement.
	AddJoint(Point3D(0.0F, 0.0F, 10.0F), bob);
	ASSERT_NO_FATAL_FAILURE(StartWithWorld("pendulum", root));

	const Joint *joint = static_cast<const Joint *>(Find("joint"));
	ASSERT_TRUE(joint->GetJointContact());
	EXPECT_EQ(joint->GetJointContact()->GetContactType(), kContactFixedJoint);
	EXPECT_FLOAT_EQ(joint->GetJointDistance(0), 2.0F);

	float lowest = 10.0F;
	for (int a = 0; a < 120; a++)
	{
		Frame(16);
		Point3D p = Find("bob")->GetWorldPosition();
		lowest = (p.z < lowest) ? p.z : lowest;
		EXPECT_NEAR(Magnitude(p - Point3D(0.0F, 0.0F, 10.0F)), 2.0F, 0.03F) << "frame " << a;
	}

	// The bob starts level with the joint and its lowest point is z = 10 - 2 = 8. The 1.92 s run
	// is long enough to pass it, so 8.3 proves a real swing and not a bob that hangs still.
	EXPECT_LT(lowest, 8.3F);
}

TEST_F(PhysicsWorldTest, JointsBetweenTwoBodiesKeepTheirLength)
{
	// Without gravity only the given velocities and the joint act on the pair.
	BuildRoot(Vector3D(0.0F, 0.0F, 0.0F));
	Node *left = AddBody(root, "left", Point3D(0.0F, 0.0F, 5.0F), new SphereShape(Vector3D(0.3F, 0.3F, 0.3F)));
	Node *right = AddBody(root, "right", Point3D(3.0F, 0.0F, 5.0F), new SphereShape(Vector3D(0.3F, 0.3F, 0.3F)));
	AddJoint(Point3D(1.5F, 0.0F, 5.0F), left, right);
	ASSERT_NO_FATAL_FAILURE(StartWithWorld("pair", root));

	const Joint *joint = static_cast<const Joint *>(Find("joint"));
	ASSERT_TRUE(joint->GetJointContact());
	EXPECT_EQ(joint->GetJointContact()->GetContactType(), kContactJoint);
	EXPECT_FLOAT_EQ(joint->GetJointLength(), 3.0F);

	// The bodies part at 2 units per second along x and would be almost 5 apart after the 0.96 s
	// below if nothing held them. The sideways parts make the pair turn as well, so the length is
	// tested in changing directions.
	Body("left")->SetLinearVelocity(Vector3D(-1.0F, 0.5F, 0.0F));
	Body("right")->SetLinearVelocity(Vector3D(1.0F, 0.0F, 0.3F));
	for (int a = 0; a < 60; a++)
	{
		Frame(16);
		EXPECT_NEAR(Magnitude(Find("right")->GetWorldPosition() - Find("left")->GetWorldPosition()), 3.0F, 0.03F) << "frame " << a;
	}
}

// A joint takes the first two bodies its connectors reach; a connector that reaches no body adds nothing.
TEST_F(PhysicsWorldTest, JointsBindAtMostTwoBodies)
{
	BuildRoot(Vector3D(0.0F, 0.0F, 0.0F));
	Node *a = AddBody(root, "a", Point3D(0.0F, 0.0F, 0.0F), new SphereShape(Vector3D(0.3F, 0.3F, 0.3F)));
	Node *b = AddBody(root, "b", Point3D(3.0F, 0.0F, 0.0F), new SphereShape(Vector3D(0.3F, 0.3F, 0.3F)));
	Node *c = AddBody(root, "c", Point3D(6.0F, 0.0F, 0.0F), new SphereShape(Vector3D(0.3F, 0.3F, 0.3F)));
	Joint *three = AddJoint(Point3D(1.0F, 0.0F, 0.0F), a, b, c);
	three->SetNodeName("three");
	Node *plain = KzTest::Placed(new Node, Point3D(9.0F, 0.0F, 0.0F));
	// Neither this node nor its parent carries a controller, so the joint connected to it finds no
	// body.
	plain->AppendSubnode(KzTest::Placed(new Node, Point3D(0.0F, 1.0F, 0.0F)));
	root->AppendSubnode(plain);
	Joint *none = AddJoint(Point3D(9.0F, 0.0F, 0.0F), plain->GetFirstSubnode());
	none->SetNodeName("none");
	ASSERT_NO_FATAL_FAILURE(StartWithWorld("three", root));

	const Joint *first = static_cast<const Joint *>(Find("three"));
	ASSERT_TRUE(first->GetJointContact());
	EXPECT_EQ(first->GetJointBody(0), Body("a"));
	EXPECT_EQ(first->GetJointBody(1), Body("b"));
	// A joint without a body creates no contact at all, so code that uses GetJointContact must
	// expect null.
	EXPECT_EQ(static_cast<const Joint *>(Find("none"))->GetJointContact(), nullptr);
}
