/*
 * Checks the concrete effect kinds from their objects' data up to what they hand to a camera. The
 * first test packs a world with one of each, reads it back, compares the objects and renders them
 * into the effect lists. The others take a kind at a time: they change an object through its
 * setters or settings, call Build or ProcessObjectSettings to carry the change into the vertices,
 * and compare with values worked out by hand. Packed sizes are compared as differences between two
 * objects, so that only the optional parts count.
 */
#include "effects/FireEffect.h"
#include "effects/QuadEffects.h"
#include "effects/TubeEffects.h"

#include "EffectFixture.h"
#include "graphics/Texture.h"
#include "interface/Setting.h"
#include "support/ObjectPointer.h"
#include "support/WorldTrees.h"
#include "world/Camera.h"
#include "world/Marker.h"

#include <cmath>

using namespace Kz;

namespace
{
	// TEST_F takes its suite name from a class name, so the alias gives the shared fixture a suite
	// name for these tests.
	typedef KzTest::EffectFixture EffectKindsTest;

	// The four components all differ, so exchanged channels would show in a comparison.
	const ColorRGBA kOrange(1.0F, 0.5F, 0.0F, 0.75F);

	// A camera at the position looking along +z.
	std::unique_ptr<FrustumCamera> MakeCamera(const Point3D& position = Point3D(0.0F, 0.0F, 0.0F))
	{
		// The first argument is the focal length; the flare test relies on its being 2 when it
		// works out the probe size.
		std::unique_ptr<FrustumCamera> camera(new FrustumCamera(2.0F, 0.75F));
		camera->GetObject()->SetNearDepth(0.1F);
		camera->GetObject()->SetFarDepth(1000.0F);
		camera->SetNodePosition(position);
		camera->Update();
		return (camera);
	}

	Path LinePath(const Point3D& a, const Point3D& b)
	{
		Path path;
		path.AppendComponent(new LinearPathComponent(a, b));
		return (path);
	}

	// One curved component from x = 0 to x = 3. Unlike a line, it is divided by the tube builder,
	// so vertex counts depend on the subdivision count.
	Path CurvePath(void)
	{
		Path path;
		path.AppendComponent(new BezierPathComponent(Point3D(0.0F, 0.0F, 0.0F), Point3D(1.0F, 1.0F, 0.0F), Point3D(2.0F, 1.0F, 0.0F), Point3D(3.0F, 0.0F, 0.0F)));
		return (path);
	}

	// Walks the tree from the root and returns the first effect of the given type, or null if
	// there is none. The cast to the template type is unchecked, so the caller must name a class
	// that fits effectType.
	template <class type> type *FindEffect(Node *root, uint32 effectType)
	{
		for (Node *node = root; node; node = root->GetNextNode(node))
		{
			if ((node->GetNodeType() == kNodeEffect) && (static_cast<Effect *>(node)->GetEffectType() == effectType))
			{
				return (static_cast<type *>(node));
			}
		}

		return (nullptr);
	}

	// The caller owns the setting that the object returns, so it is wrapped at once. The result is
	// null when the object offers no setting for this index and these flags, which some tests
	// expect.
	std::unique_ptr<Setting> GetSetting(const Object *object, Type category, int32 index, uint32 flags = 0)
	{
		return (std::unique_ptr<Setting>(object->GetCategorySetting(category, index, flags)));
	}
}

TEST_F(EffectKindsTest, EachKindReadsBackFromAWorldAndDraws)
{
	InfiniteZone *root = KzTest::NewRootZone();
	QuadEffect *quad = new QuadEffect(1.5F, kOrange, "texture/quad");
	quad->GetObject()->SetQuadBlendState(kQuadBlendInterpolate);
	root->AppendSubnode(KzTest::Placed(quad, Point3D(0.0F, 0.0F, 10.0F)));
	root->AppendSubnode(KzTest::Placed(new FlareEffect(2.0F, 0.25F, 0.5F, "texture/flare"), Point3D(1.0F, 0.0F, 10.0F)));
	root->AppendSubnode(KzTest::Placed(new BeamEffect(0.5F, 8.0F, kOrange, ""), Point3D(2.0F, 0.0F, 10.0F)));
	root->AppendSubnode(KzTest::Placed(new FireEffect(0.5F, 2.0F, 0.3F, 7, "texture/fire"), Point3D(3.0F, 0.0F, 10.0F)));

	Path line = LinePath(Point3D(0.0F, 0.0F, 10.0F), Point3D(4.0F, 0.0F, 10.0F));
	TubeEffect *tube = new TubeEffect(&line, 0.25F, kOrange, "texture/tube");
	// Without this call the tube would have no vertices to write, and the vertex checks after
	// reading would find none.
	tube->GetObject()->Build();
	root->AppendSubnode(tube);
	Path curve = CurvePath();
	BoltEffect *bolt = new BoltEffect(&curve, 0.1F, 0.5F, kOrange, nullptr);
	bolt->GetObject()->SetSubdivisionCount(4);
	bolt->GetObject()->Build();
	root->AppendSubnode(KzTest::Placed(bolt, Point3D(0.0F, 0.0F, 10.0F)));

	std::unique_ptr<Node> owner(root);
	std::unique_ptr<Node> read = KzTest::RoundTrip(root);
	ASSERT_TRUE(read);
	// The unique pointer gives up the tree because the world takes it over. The source tree stays
	// with owner, since its bolt is compared with the one read back.
	Zone *readRoot = static_cast<Zone *>(read.release());
	World world(readRoot);
	ASSERT_EQ(world.Preprocess(), kEngineOkay);
	readRoot->Update();

	const QuadEffectObject *quadObject = FindEffect<QuadEffect>(readRoot, kEffectQuad)->GetObject();
	ASSERT_TRUE(quadObject);
	EXPECT_EQ(quadObject->GetQuadRadius(), 1.5F);
	EXPECT_EQ(quadObject->GetQuadColor().green, 0.5F);
	EXPECT_EQ(quadObject->GetQuadBlendState(), (uint32) kQuadBlendInterpolate);
	EXPECT_STREQ(quadObject->GetTextureName(), "texture/quad");

	const FlareEffectObject *flareObject = FindEffect<FlareEffect>(readRoot, kEffectFlare)->GetObject();
	ASSERT_TRUE(flareObject);
	EXPECT_EQ(flareObject->GetOcclusionRadius(), 0.25F);
	EXPECT_EQ(flareObject->GetProbeOffset(), 0.5F);
	EXPECT_STREQ(flareObject->GetTextureName(), "texture/flare");

	const BeamEffectObject *beamObject = FindEffect<BeamEffect>(readRoot, kEffectBeam)->GetObject();
	ASSERT_TRUE(beamObject);
	EXPECT_EQ(beamObject->GetBeamHeight(), 8.0F);
	EXPECT_EQ(beamObject->GetTextureScale(), 1.0F);

	const FireEffectObject *fireObject = FindEffect<FireEffect>(readRoot, kEffectFire)->GetObject();
	ASSERT_TRUE(fireObject);
	EXPECT_EQ(fireObject->GetSpeedClass(), 7);
	EXPECT_EQ(fireObject->GetFireIntensity(), 0.3F);
	EXPECT_STREQ(fireObject->GetTextureName(), "texture/fire");

	const TubeEffectObject *tubeObject = FindEffect<TubeEffect>(readRoot, kEffectTube)->GetObject();
	ASSERT_TRUE(tubeObject);
	// One straight component gives a vertex pair at each end, so index 3 belongs to the far end at
	// x = 4.
	EXPECT_EQ(tubeObject->GetVertexCount(), 4);
	EXPECT_EQ(tubeObject->GetPositionArray()[3].x, 4.0F);
	EXPECT_EQ(tubeObject->GetTubePath()->GetComponentCount(), 1);

	// The bolt is fetched as a TubeEffect, so its object has to be cast before the deviation and
	// the branch count can be read.
	TubeEffect *readBolt = FindEffect<TubeEffect>(readRoot, kEffectBolt);
	const BoltEffectObject *boltObject = static_cast<const BoltEffectObject *>(readBolt->GetObject());
	ASSERT_TRUE(boltObject);
	EXPECT_EQ(boltObject->GetBoltDeviation(), 0.5F);
	EXPECT_EQ(boltObject->GetBranchCount(), 2);
	// Four subdivisions of one component give 5 points with 2 vertices each, which is 10.
	ASSERT_EQ(boltObject->GetVertexCount(), 10);
	for (int32 a = 0; a < 10; a++)
	{
		// Build places the interior points at random, so the expected positions come from the
		// source bolt instead of constants.
		EXPECT_EQ(boltObject->GetPositionArray()[a].x, static_cast<const BoltEffectObject *>(bolt->GetObject())->GetPositionArray()[a].x) << a;
	}

	// Every kind files its renderable into the transparent list of a camera that sees it, except the flare,
	// whose probe goes first to the pre-light list.
	std::unique_ptr<FrustumCamera> camera = MakeCamera();
	// One list for each kind of effect list, indexed by the kEffectList values. The lists only
	// borrow the renderables, which remain part of their effects.
	BorrowedList<Renderable> lists[kEffectListCount];
	int32 effectCount = 0;
	for (Node *node = readRoot; node; node = readRoot->GetNextNode(node))
	{
		if (node->GetNodeType() == kNodeEffect)
		{
			static_cast<Effect *>(node)->Render(camera.get(), lists);
			effectCount++;
		}
	}

	// Quad, flare, beam, fire, tube and bolt make six; the flare accounts for the single pre-light
	// entry and the other five are transparent.
	EXPECT_EQ(effectCount, 6);
	EXPECT_EQ(lists[kEffectListTransparent].GetElementCount(), 5);
	EXPECT_EQ(lists[kEffectListPreLight].GetElementCount(), 1);
	for (BorrowedList<Renderable>& list : lists)
	{
		for (const Renderable *renderable = list.First(); renderable; renderable = renderable->Next())
		{
			EXPECT_GT(renderable->GetVertexCount(), 0);
		}
	}
}

TEST_F(EffectKindsTest, QuadBlendMenuAndRadiusFollowTheSettings)
{
	QuadEffect quad(1.0F, kOrange, nullptr);
	QuadEffectObject *object = quad.GetObject();
	EXPECT_EQ(object->GetQuadBlendState(), (uint32) kQuadBlendAddAlpha);
	quad.Preprocess();

	struct BlendCase
	{
		uint32		state;
		int32		item;
	};

	// The four named states map to the menu items in order. The last case is a raw value instead
	// of a named state, and it shows item 0.
	const BlendCase cases[] = {{kQuadBlendAdd, 0}, {kQuadBlendAddAlpha, 1}, {kQuadBlendInterpolate, 2}, {kQuadBlendReplace, 3}, {0x55, 0}};
	for (const BlendCase& c : cases)
	{
		object->SetQuadBlendState(c.state);
		std::unique_ptr<Setting> setting = GetSetting(object, kEffectQuad, 3);
		ASSERT_TRUE(setting);
		EXPECT_EQ(static_cast<MenuSetting *>(setting.get())->GetMenuSelection(), c.item) << c.state;
	}

	// The same index yields no setting once flag 1 is passed.
	EXPECT_FALSE(GetSetting(object, kEffectQuad, 3, 1));
	// The opposite direction of the table above: choosing item 3 of 4 must store the replace
	// state.
	MenuSetting replace('BLND', 3, "", 4);
	object->SetCategorySetting(kEffectQuad, &replace);
	EXPECT_EQ(object->GetQuadBlendState(), (uint32) kQuadBlendReplace);

	// A new radius reaches the corners without a new Preprocess.
	const float radius = 3.0F;
	object->SetObjectSize(&radius);
	// Carries the object's current values into the node: the corner offsets take the new radius,
	// and the renderable takes the blend state that the menu stored above.
	quad.ProcessObjectSettings();
	EXPECT_EQ(quad.GetOffsetArray()[2].x, 3.0F);
	EXPECT_EQ(quad.GetRenderable()->GetAmbientBlendState(), (uint32) kQuadBlendReplace);
}

TEST_F(EffectKindsTest, BeamWithoutTextureWritesNeitherScaleNorName)
{
	// The two objects differ in the texture name alone, so the difference of their packed sizes is
	// exactly what a texture adds.
	BeamEffectObject plain(0.5F, 4.0F, kOrange, nullptr);
	BeamEffectObject named(0.5F, 4.0F, kOrange, "texture/beam");
	Packer plainSize;
	plain.Pack(plainSize, 0);
	Packer namedSize;
	named.Pack(namedSize, 0);
	// Together 40 bytes. The last 16 hold the 12 characters of the name and its terminator, 13
	// bytes rounded up to a multiple of four.
	EXPECT_EQ(namedSize.GetSize() - plainSize.GetSize(), 12U + 8U + 4U + 16U);

	// A name of more than 95 characters is cut.
	char longName[200];
	// Fills 199 characters and leaves the last byte for the terminator, which strlen and the
	// constructor need.
	memset(longName, 'a', sizeof(longName) - 1);
	longName[199] = 0;
	BeamEffectObject cut(0.5F, 4.0F, kOrange, longName);
	EXPECT_EQ(strlen(cut.GetTextureName()), 95U);
}

TEST_F(EffectKindsTest, TubesBuildPairsAlongTheirPath)
{
	Path line = LinePath(Point3D(0.0F, 0.0F, 0.0F), Point3D(0.0F, 4.0F, 0.0F));
	TubeEffectObject straight(&line, 0.5F, kOrange, nullptr);
	straight.Build();
	ASSERT_EQ(straight.GetVertexCount(), 4);
	// The w of a tangent holds the radius, negative for one vertex of a pair and positive for the
	// other, while x, y and z hold the direction of the path.
	EXPECT_EQ(straight.GetTangentArray()[0].w, -0.5F);
	EXPECT_EQ(straight.GetTangentArray()[1].w, 0.5F);
	EXPECT_EQ(straight.GetTangentArray()[0].y, 1.0F);
	// The texture coordinate reaches 1 at the end of the path although the line is 4 units long.
	EXPECT_EQ(straight.GetTexcoordArray()[3].y, 1.0F);
	EXPECT_EQ(straight.GetTexcoordArray()[3].x, 1.0F);

	Path curve = CurvePath();
	TubeEffectObject curved(&curve, 0.5F, kOrange, nullptr);
	curved.Build();
	// No subdivision count was set, and the curve is divided into 16 parts: 17 points with 2
	// vertices each make 34.
	EXPECT_EQ(curved.GetVertexCount(), 34);

	// Subdivisions below 1 build as 1; the setting stores at least 1.
	curved.SetSubdivisionCount(0);
	curved.Build();
	EXPECT_EQ(curved.GetVertexCount(), 4);
	TextSetting zero('SBDV', "0", "", 2);
	curved.SetCategorySetting(kEffectTube, &zero);
	EXPECT_EQ(curved.GetSubdivisionCount(), 1);
	EXPECT_EQ(curved.GetCategorySettingCount(kEffectTube), 5);

	// A closed path ends on its first point with its first tangent.
	Path loop;
	loop.AppendComponent(new LinearPathComponent(Point3D(0.0F, 0.0F, 0.0F), Point3D(1.0F, 0.0F, 0.0F)));
	loop.AppendComponent(new LinearPathComponent(Point3D(1.0F, 0.0F, 0.0F), Point3D(0.0F, 1.0F, 0.0F)));
	loop.AppendComponent(new LinearPathComponent(Point3D(0.0F, 1.0F, 0.0F), Point3D(0.0F, 0.0F, 0.0F)));
	TubeEffectObject closed(&loop, 0.5F, kOrange, nullptr);
	closed.Build();
	// Neighbouring components share the pair at their joint, so three lines give 4 points and 8
	// vertices.
	ASSERT_EQ(closed.GetVertexCount(), 8);
	EXPECT_EQ(closed.GetPositionArray()[7].x, 0.0F);
	EXPECT_EQ(closed.GetPositionArray()[7].y, 0.0F);
	// The last line runs toward -y; an x of 1 can only come from the first component, whose
	// tangent is repeated so that the ends meet without a seam.
	EXPECT_EQ(closed.GetTangentArray()[7].x, 1.0F);
	EXPECT_EQ(closed.GetTexcoordArray()[7].y, 1.0F);

	// Without storage the object writes no vertices, and a node built from it has none until Build.
	TubeEffectObject unbuilt(&line, 0.5F, kOrange, nullptr);
	Packer withoutSize;
	unbuilt.Pack(withoutSize, 0);
	Packer withSize;
	straight.Pack(withSize, 0);
	// Each vertex takes 36 bytes: 12 for the position, 16 for the tangent with its w and 8 for the
	// texture coordinates. With 4 vertices and the 12 bytes before them the difference is 156.
	EXPECT_EQ(withSize.GetSize() - withoutSize.GetSize(), 8U + 4U + 4U * 36U);
}

TEST_F(EffectKindsTest, BoltsPushTheirInteriorPointsAsideAtRandom)
{
	Path path;
	path.AppendComponent(new LinearPathComponent(Point3D(0.0F, 0.0F, 0.0F), Point3D(10.0F, 0.0F, 0.0F)));
	path.AppendComponent(new LinearPathComponent(Point3D(10.0F, 0.0F, 0.0F), Point3D(10.0F, 10.0F, 0.0F)));
	BoltEffectObject bolt(&path, 0.1F, 1.0F, kOrange, nullptr);
	// A bolt lists its settings under the tube category, 12 of them against the 5 of a plain tube.
	EXPECT_EQ(bolt.GetCategorySettingCount(kEffectTube), 12);

	bolt.SetSubdivisionCount(1);
	bolt.Build();
	// With one subdivision each of the two components adds a single step, giving 3 points and 6
	// vertices. No interior points exist, so the corner in vertices 2 and 3 lies exactly on the
	// path.
	ASSERT_EQ(bolt.GetVertexCount(), 6);
	EXPECT_EQ(bolt.GetPositionArray()[2].x, 10.0F);
	EXPECT_EQ(bolt.GetPositionArray()[2].y, 0.0F);

	bolt.SetSubdivisionCount(8);
	bolt.Build();
	// Bolts divide straight components too: 2 components of 8 steps give 17 points and 34
	// vertices.
	ASSERT_EQ(bolt.GetVertexCount(), 34);
	// A copy is needed because the second Build below is compared with this one.
	std::vector<Point3D> first(bolt.GetPositionArray(), bolt.GetPositionArray() + 34);

	// Interior points stay within the deviation of the straight line; end points stay on it.
	float largest = 0.0F;
	for (int32 i = 1; i < 8; i++)
	{
		// Both vertices of a pair belong to the same point, so every second one is enough. The
		// first component runs along the x axis, which makes the distance in y and z the sideways
		// push.
		const Point3D& p = first[i * 2];
		float off = sqrtf(p.y * p.y + p.z * p.z);
		EXPECT_LE(off, 1.0F + 1.0e-5F) << i;
		largest = fmaxf(largest, off);
		EXPECT_EQ(bolt.GetTexcoordArray()[i * 2].y, 0.0F);
	}

	EXPECT_GT(largest, 0.0F);
	// Vertex 16 begins pair 8, the joint of the two components, which must not be pushed aside.
	EXPECT_EQ(first[16].x, 10.0F);
	EXPECT_EQ(first[16].y, 0.0F);

	// The random generator is seeded once in SetUp and not again here, so this build draws new
	// numbers and must give another shape. One differing coordinate is enough.
	bolt.Build();
	bool differs = false;
	for (int32 i = 0; i < 34; i++)
	{
		differs |= (bolt.GetPositionArray()[i].y != first[i].y) || (bolt.GetPositionArray()[i].z != first[i].z);
	}

	EXPECT_TRUE(differs);
}

TEST_F(EffectKindsTest, FireFacesTheCameraAndIsSkippedOnItsAxis)
{
	// An intensity of 0.004 and a speed class of 0 lie at the low end, so that the settings
	// further down show their minimum.
	FireEffect fire(0.5F, 2.0F, 0.004F, 0, nullptr);
	fire.SetNodePosition(Point3D(0.0F, 0.0F, 10.0F));
	fire.Update();
	fire.Preprocess();

	BorrowedList<Renderable> lists[kEffectListCount];
	// The camera stands 3 units along x from the fire at the same height, so the sheet has to
	// spread along y.
	std::unique_ptr<FrustumCamera> camera = MakeCamera(Point3D(3.0F, 0.0F, 10.0F));
	fire.Render(camera.get(), lists);
	ASSERT_EQ(lists[kEffectListTransparent].GetElementCount(), 1);

	// The sheet is vertical and crosswise to the direction toward the camera.
	const Point3D *p = fire.GetPositionArray();
	EXPECT_EQ(p[0].z, 2.0F);
	EXPECT_EQ(p[1].z, 0.0F);
	EXPECT_EQ(p[0].x, 0.0F);
	// Only the half width of 0.5 is checked, not which side comes first; the next comparison makes
	// sure that the two sides are opposite.
	EXPECT_FLOAT_EQ(fabsf(p[0].y), 0.5F);
	EXPECT_EQ(p[2].y, -p[1].y);

	// The sheet from the first view would otherwise still be counted after the second.
	lists[kEffectListTransparent].RemoveAll();
	// Straight above the fire, the direction to the camera has no horizontal part from which a
	// crosswise direction could be taken, so nothing is filed.
	std::unique_ptr<FrustumCamera> above = MakeCamera(Point3D(0.0F, 0.0F, 20.0F));
	fire.Render(above.get(), lists);
	EXPECT_EQ(lists[kEffectListTransparent].GetElementCount(), 0);

	// Settings: intensity in hundredths, at least 1; speed class shown from 1.
	const FireEffectObject *object = fire.GetObject();
	// 0.004 is 0.4 hundredths and is raised to 1. The temporary setting lives until the end of the
	// statement, so the pointer from get stays valid for the call.
	EXPECT_EQ(static_cast<IntegerSetting *>(GetSetting(object, kEffectFire, 2).get())->GetIntegerValue(), 1);
	EXPECT_EQ(static_cast<IntegerSetting *>(GetSetting(object, kEffectFire, 3).get())->GetIntegerValue(), 1);
	EXPECT_FALSE(GetSetting(object, kEffectFire, 1, 1));
	IntegerSetting intensity('INTS', 25, "", 1, 60, 1);
	fire.GetObject()->SetCategorySetting(kEffectFire, &intensity);
	EXPECT_FLOAT_EQ(object->GetFireIntensity(), 0.25F);

	// The noise scrolls upward at the speeds of the class.
	fire.ProcessObjectSettings();
	for (int32 a = 0; a < 3; a++)
	{
		EXPECT_LT(fire.GetFireAttribute()->GetNoiseVelocity(a).y, 0.0F);
	}

	EXPECT_FLOAT_EQ(fire.GetFireAttribute()->GetFireIntensity(), 0.25F);
}

TEST_F(EffectKindsTest, NoiseVelocitiesComeFromTheClampedSpeedClass)
{
	struct SpeedCase
	{
		int32		sizeClass;
		float		vertical[3];
	};

	// Class -5 must give the speeds of class 0, and 99 is held to the highest class. Class 12 lies
	// inside the range and is used as it is.
	const SpeedCase cases[] = {{-5, {3.0F, 7.0F, 13.0F}}, {0, {3.0F, 7.0F, 13.0F}}, {12, {43.0F, 89.0F, 173.0F}}, {99, {101.0F, 199.0F, 401.0F}}};
	for (const SpeedCase& c : cases)
	{
		Vector2D velocity[3];
		FireAttribute::CalculateNoiseVelocities(c.sizeClass, velocity);
		for (int32 a = 0; a < 3; a++)
		{
			// The factor is 1/120000, so a table value of 3 gives a velocity of -0.000025. The
			// horizontal part is only required not to be zero.
			EXPECT_FLOAT_EQ(velocity[a].y, -c.vertical[a] * 8.333333e-6F) << c.sizeClass;
			EXPECT_NE(velocity[a].x, 0.0F);
		}
	}
}

TEST_F(EffectKindsTest, FlareProbeKeepsAMinimumSizeAndSetsTheBrightness)
{
	FlareEffect flare(1.0F, 0.1F, 0.5F, nullptr);
	// The probe offset of 0.5 brings the probe toward the camera at the origin, from depth 100 to
	// 99.5.
	flare.SetNodePosition(Point3D(0.0F, 0.0F, 100.0F));
	flare.Update();
	flare.Preprocess();

	BorrowedList<Renderable> lists[kEffectListCount];
	std::unique_ptr<FrustumCamera> camera = MakeCamera();
	flare.Render(camera.get(), lists);
	ASSERT_EQ(lists[kEffectListPreLight].First(), flare.GetProbeRenderable());
	EXPECT_EQ(lists[kEffectListTransparent].GetElementCount(), 0);

	// Depth 99.5 and focal length 2 give 0.1 * 2 / 99.5, just above the floor of 0.002.
	float size = 0.2F / 99.5F;
	// The factor is the reciprocal of the projected size, here 497.5.
	EXPECT_FLOAT_EQ(flare.GetBrightnessFactor(), 1.0F / size);
	const Point3D *probe = flare.GetProbePositionArray();
	EXPECT_FLOAT_EQ(probe[0].z, 99.5F);
	// Above the floor the probe keeps its real width, twice the occlusion radius of 0.1.
	EXPECT_FLOAT_EQ(probe[2].x - probe[0].x, 0.2F);

	// A far flare keeps the floor.
	flare.SetNodePosition(Point3D(0.0F, 0.0F, 500.0F));
	flare.Invalidate();
	flare.Update();
	flare.Render(camera.get(), lists);
	// At depth 499.5 the projected size would be about 0.0004, so the floor of 0.002 is used and
	// its reciprocal is 500.
	EXPECT_FLOAT_EQ(flare.GetBrightnessFactor(), 500.0F);

	// The query's area sets the brightness, at most 1, and files the flare for drawing at once.
	BorrowedList<Renderable> drawList;
	// The area is multiplied by the square of the brightness factor: 0.000002 times 250000 is 0.5.
	// Alpha stays at 1 whatever the area.
	flare.HandleVisibleArea(0.002F * 0.002F * 0.5F, &drawList);
	EXPECT_FLOAT_EQ(flare.GetFlareColor().red, 0.5F);
	EXPECT_EQ(flare.GetFlareColor().alpha, 1.0F);
	EXPECT_EQ(drawList.First(), flare.GetRenderable());
	drawList.RemoveAll();
	// The same product would be 250000 here, so the limit of 1 applies.
	flare.HandleVisibleArea(1.0F, &drawList);
	EXPECT_FLOAT_EQ(flare.GetFlareColor().green, 1.0F);
}

TEST_F(EffectKindsTest, ColorAndTextureSettingsReachEveryKind)
{
	Path line = LinePath(Point3D(0.0F, 0.0F, 0.0F), Point3D(1.0F, 0.0F, 0.0F));
	KzTest::ObjectPointer<QuadEffectObject> quad(new QuadEffectObject(1.0F, kOrange, "a"));
	KzTest::ObjectPointer<BeamEffectObject> beam(new BeamEffectObject(1.0F, 2.0F, kOrange, "a"));
	KzTest::ObjectPointer<TubeEffectObject> tube(new TubeEffectObject(&line, 1.0F, kOrange, "a"));
	KzTest::ObjectPointer<FlareEffectObject> flare(new FlareEffectObject(1.0F, 0.1F, 0.1F, "a"));
	KzTest::ObjectPointer<FireEffectObject> fire(new FireEffectObject(1.0F, 1.0F, 0.5F, 3, "a"));

	const ColorRGBA blue(0.0F, 0.0F, 1.0F, 1.0F);
	ColorSetting color('COLR', blue, "", "");
	ResourceSetting texture('TNAM', "texture/new", "", "", &TextureResource::descriptor);
	Object *objects[5] = {quad.get(), beam.get(), tube.get(), flare.get(), fire.get()};
	// The same two settings go to each object under its own effect type as the category. Blue
	// differs from kOrange in red, green and blue, so whichever of these a check reads must have
	// changed.
	for (Object *object : objects)
	{
		Type category = static_cast<EffectObject *>(object)->GetEffectType();
		object->SetCategorySetting(category, &color);
		object->SetCategorySetting(category, &texture);
	}

	EXPECT_EQ(quad->GetQuadColor().blue, 1.0F);
	EXPECT_EQ(beam->GetBeamColor().red, 0.0F);
	EXPECT_EQ(tube->GetTubeColor().green, 0.0F);
	EXPECT_EQ(flare->GetFlareColor().red, 0.0F);
	EXPECT_STREQ(quad->GetTextureName(), "texture/new");
	EXPECT_STREQ(beam->GetTextureName(), "texture/new");
	EXPECT_STREQ(tube->GetTextureName(), "texture/new");
	EXPECT_STREQ(flare->GetTextureName(), "texture/new");
	EXPECT_STREQ(fire->GetTextureName(), "texture/new");
}
