/*
 * Tests the box, cylinder and ellipsoid emitters: where their random points fall, how those points
 * are spread, how emitters pack and share an object, and how unknown types are refused. A table
 * pairs a factory for each shape with checks of its volume, top and bottom, so that one loop can
 * sample them in the same way. The spread tests are statistical: they count the samples that land
 * in a known part of the shape and compare that fraction with its expected value.
 */
#include "effects/Emitter.h"

#include "EffectFixture.h"
#include "support/ObjectPointer.h"
#include "support/PackedStream.h"
#include "support/WorldTrees.h"

#include <cmath>
#include <functional>

using namespace Kz;

namespace
{
	typedef KzTest::EffectFixture EmitterTest;

	// For a counted fraction near one half the standard deviation is sqrt(0.25 / 4000), about
	// 0.008, so the 0.03 tolerances below are more than three deviations wide. A smaller count
	// would need wider tolerances.
	constexpr int32 kPointCount = 4000;

	struct ShapeCase
	{
		const char							*label;
		// Returns a new emitter that the caller must delete.
		std::function<Emitter *(void)>		make;
		// Whether a point lies in the volume, and the z of its top and bottom points (NAN: a surface).
		std::function<bool(const Point3D&)>	inside;
		std::function<bool(const Point3D&)>	onTop;
		std::function<bool(const Point3D&)>	onBottom;
		// Area of the horizontal cross-section: 2 * 4 = 8 for the box, pi * 1 * 2 for the cylinder
		// and pi * 2 * 3 for the ellipsoid at its middle.
		float								area;
	};

	// Looks at x and y alone, so callers test z themselves. The small slack admits rim points that
	// rounding pushes just outside.
	bool InEllipse(const Point3D& p, float rx, float ry)
	{
		return ((p.x * p.x) / (rx * rx) + (p.y * p.y) / (ry * ry) <= 1.0F + 1.0e-5F);
	}

	// Gives 1 on the surface, less inside and more outside: with radii (2, 3, 4) the point (0, 0,
	// 4) gives 16 / 16 = 1.
	float EllipsoidValue(const Point3D& p, const Vector3D& r)
	{
		return ((p.x * p.x) / (r.x * r.x) + (p.y * p.y) / (r.y * r.y) + (p.z * p.z) / (r.z * r.z));
	}

	const Vector3D kEllipsoid(2.0F, 3.0F, 4.0F);

	const ShapeCase kShapeCases[] =
	{
		{"box", [] { return (new BoxEmitter(Vector3D(2.0F, 4.0F, 6.0F))); },
			[](const Point3D& p) { return ((p.x >= 0.0F) && (p.x < 2.0F) && (p.y >= 0.0F) && (p.y < 4.0F) && (p.z >= 0.0F) && (p.z < 6.0F)); },
			[](const Point3D& p) { return ((p.x >= 0.0F) && (p.x < 2.0F) && (p.y >= 0.0F) && (p.y < 4.0F) && (p.z == 6.0F)); },
			[](const Point3D& p) { return ((p.x >= 0.0F) && (p.x < 2.0F) && (p.y >= 0.0F) && (p.y < 4.0F) && (p.z == 0.0F)); },
			8.0F},
		{"cylinder", [] { return (new CylinderEmitter(Vector2D(1.0F, 2.0F), 3.0F)); },
			[](const Point3D& p) { return ((InEllipse(p, 1.0F, 2.0F)) && (p.z >= 0.0F) && (p.z < 3.0F)); },
			[](const Point3D& p) { return ((InEllipse(p, 1.0F, 2.0F)) && (p.z == 3.0F)); },
			[](const Point3D& p) { return ((InEllipse(p, 1.0F, 2.0F)) && (p.z == 0.0F)); },
			K::pi * 2.0F},
		{"ellipsoid", [] { return (new SphereEmitter(kEllipsoid)); },
			[](const Point3D& p) { return (EllipsoidValue(p, kEllipsoid) <= 1.0F + 1.0e-4F); },
			[](const Point3D& p) { return ((fabsf(EllipsoidValue(p, kEllipsoid) - 1.0F) < 1.0e-4F) && (p.z >= 0.0F)); },
			[](const Point3D& p) { return ((fabsf(EllipsoidValue(p, kEllipsoid) - 1.0F) < 1.0e-4F) && (p.z <= 0.0F)); },
			K::pi * 6.0F}
	};
}

TEST_F(EmitterTest, RandomPointsOfEachShapeFallInsideIt)
{
	for (const ShapeCase& c : kShapeCases)
	{
		std::unique_ptr<Emitter> emitter(c.make());
		const EmitterObject *object = emitter->GetObject();
		ASSERT_NE(object, nullptr) << c.label;
		EXPECT_FLOAT_EQ(object->GetEmitterArea(), c.area) << c.label;

		Point3D p;
		int32 outside = 0;
		for (int32 a = 0; a < kPointCount; a++)
		{
			EXPECT_EQ(object->GetRandomVolumePoint(&p), &p);
			// Misses are counted rather than asserted, so a misplaced shape reports one failure
			// instead of up to 12000.
			outside += !c.inside(p);
			object->GetRandomTopPoint(&p);
			outside += !c.onTop(p);
			object->GetRandomBottomPoint(&p);
			outside += !c.onBottom(p);
		}

		EXPECT_EQ(outside, 0) << c.label;
	}
}

TEST_F(EmitterTest, CylinderPointsSpreadEvenlyOverTheBaseAndHeight)
{
	CylinderEmitter emitter(Vector2D(1.0F, 1.0F), 2.0F);
	const EmitterObject *object = emitter.GetObject();

	// Even over the area: the inner disc of half the radius holds a quarter of the points; even in height:
	// the lower half holds half of them.
	int32 inner = 0;
	int32 lower = 0;
	for (int32 a = 0; a < kPointCount; a++)
	{
		Point3D p;
		object->GetRandomVolumePoint(&p);
		// Compares squared distances: 0.25 is the square of half the radius. A radius drawn
		// uniformly, without the square root, would put half of the points here instead of a
		// quarter.
		inner += (p.x * p.x + p.y * p.y < 0.25F);
		lower += (p.z < 1.0F);
	}

	EXPECT_NEAR((float) inner / kPointCount, 0.25F, 0.03F);
	EXPECT_NEAR((float) lower / kPointCount, 0.5F, 0.03F);
}

TEST_F(EmitterTest, EllipsoidVolumePointsCrowdTowardTheCentre)
{
	// The radius factor is the square root of a uniform number: half of the points lie within 0.7071 of the
	// radius, against about 35 % for an even spread over the volume.
	SphereEmitter emitter(Vector3D(1.0F, 1.0F, 1.0F));
	int32 inner = 0;
	for (int32 a = 0; a < kPointCount; a++)
	{
		Point3D p;
		emitter.GetObject()->GetRandomVolumePoint(&p);
		// The root of u is below 0.7071 exactly when u is below 0.5, whatever the direction of the
		// point.
		inner += (Magnitude(p) < 0.70710678F);
	}

	EXPECT_NEAR((float) inner / kPointCount, 0.5F, 0.03F);
}

TEST_F(EmitterTest, EmittersTravelInTreesAndShareTheirObject)
{
	InfiniteZone *root = KzTest::NewRootZone();
	CylinderEmitter *first = new CylinderEmitter(Vector2D(1.0F, 2.0F), 3.0F);
	first->GetObject()->SetEmitterData(77);
	root->AppendSubnode(first);
	Node *second = first->Replicate();
	root->AppendSubnode(second);
	root->AppendSubnode(new SphereEmitter(Vector3D(1.0F, 2.0F, 3.0F)));
	root->AppendSubnode(new BoxEmitter(Vector3D(4.0F, 5.0F, 6.0F)));
	EXPECT_EQ(second->GetObject(), first->GetObject());

	// Takes ownership before the first ASSERT, which can return early; the EXPECT checks above do
	// not return.
	std::unique_ptr<Node> owner(root);
	std::unique_ptr<Node> read = KzTest::RoundTrip(root);
	ASSERT_TRUE(read);

	Node *node[4] = {};
	int32 count = 0;
	for (Node *n = read->GetFirstSubnode(); (n) && (count < 4); n = n->Next())
	{
		node[count++] = n;
	}

	// The lines below dereference all four entries, so a shorter list has to stop the test here.
	ASSERT_EQ(count, 4);
	for (Node *n : node)
	{
		EXPECT_EQ(n->GetNodeType(), kNodeEmitter);
	}

	const Emitter *cylinder = static_cast<Emitter *>(node[0]);
	EXPECT_EQ(cylinder->GetEmitterType(), kEmitterCylinder);
	// Sharing has to survive the file: the two nodes must read back one object, not two equal
	// ones.
	EXPECT_EQ(node[1]->GetObject(), node[0]->GetObject());
	const CylinderEmitterObject *object = static_cast<const CylinderEmitterObject *>(cylinder->GetObject());
	EXPECT_EQ(object->GetEmitterData(), 77U);
	EXPECT_EQ(object->GetCylinderSize().y, 2.0F);
	EXPECT_EQ(object->GetCylinderHeight(), 3.0F);
	EXPECT_EQ(static_cast<Emitter *>(node[2])->GetEmitterType(), kEmitterSphere);
	EXPECT_EQ(static_cast<const BoxEmitterObject *>(static_cast<Emitter *>(node[3])->GetObject())->GetBoxSize().z, 6.0F);

	// One object serves both nodes: a new size reaches both.
	const float size[3] = {5.0F, 6.0F, 7.0F};
	node[0]->GetObject()->SetObjectSize(size);
	float read1[3];
	EXPECT_EQ(node[1]->GetObject()->GetObjectSize(read1), 3);
	EXPECT_EQ(read1[2], 7.0F);

	// Emitters have no bounds of their own.
	BoundingSphere sphere;
	EXPECT_FALSE(cylinder->CalculateBoundingSphere(&sphere));
}

TEST_F(EmitterTest, FactoriesRefuseUnknownEmitterTypes)
{
	KzTest::PackedStream stream;
	stream.Word(kNodeEmitter).Word('CONE');
	Unpacker nodeData = stream.Read();
	EXPECT_EQ(Node::Create(nodeData), nullptr);

	KzTest::PackedStream objectStream;
	objectStream.Word(kObjectEmitter).Word('CONE');
	Unpacker objectData = objectStream.Read();
	EXPECT_EQ(Object::Construct(objectData), nullptr);

	// Before version 20 the size sits in an old chunk header followed by a terminator.
	KzTest::PackedStream old;
	// The chunk sizes count payload bytes: 4 for the single data word, 12 for the three floats of
	// the size.
	old.Chunk('DATA', 4).Word(5).Terminator().Chunk('SIZE', 12).Float(1.0F).Float(2.0F).Float(3.0F).Terminator();
	BoxEmitterObject box;
	// Version 19 is the last one with the old layout, so this reads at the edge of the switch.
	Unpacker oldData = old.Read(~0U, 19);
	box.Unpack(oldData, 0);
	EXPECT_EQ(oldData.GetResult(), kEngineOkay);
	EXPECT_EQ(box.GetEmitterData(), 5U);
	EXPECT_EQ(box.GetBoxSize().y, 2.0F);
}
