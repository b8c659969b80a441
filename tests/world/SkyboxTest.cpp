/*
 * Exercises the Skybox node from building its face grids to culling, copying, packing and editing
 * its settings. The helpers return a skybox that is already updated and preprocessed, and a camera
 * with a known cone, so a test can go straight to the order a frame needs. BeginFrame picks the
 * faces the camera reaches and clears the quad marks, MarkVisibleQuads then adds the quads a
 * region shows, and CollectFaces lists the visible faces that have marks. Marks add up over
 * several regions until the next BeginFrame. The packing and settings tests work on skyboxes that
 * were never preprocessed.
 */
#include "graphics/Material.h"
#include "support/ObjectPointer.h"
#include "support/PackedStream.h"
#include "world/Camera.h"
#include "world/PackedTree.h"
#include "world/Region.h"
#include "world/Skybox.h"
#include "world/WorldMgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::PackedStream;

namespace
{
	// A name's position is its face number, in the order +x, -x, +y, -y, +z, -z. The visibility
	// strings and the 'FAC0' to 'FAC5' settings below count the faces the same way.
	const char *const kFaceNames[Skybox::kFaceCount] = {"Sky/east", "Sky/west", "Sky/north", "Sky/south", "Sky/up", "Sky/down"};

	// A prepared skybox with every face textured (names only: no texture needs to load).
	std::unique_ptr<Skybox> NewSkybox(int32 subdivision, uint32 flags, int faceCount = Skybox::kFaceCount)
	{
		// A faceCount below six leaves the later faces untextured, which is how the tests get a
		// partial skybox (2) or an empty one (0).
		std::unique_ptr<Skybox> skybox(new Skybox(subdivision, flags));
		for (int32 face = 0; face < faceCount; face++)
		{
			skybox->SetFaceTexture(face, kFaceNames[face]);
		}

		// The textures have to be set before this point, because Preprocess lays out grids for
		// textured faces: a skybox without any ends up with a quad count of 0.
		skybox->Update();
		skybox->Preprocess();
		return (skybox);
	}

	// A camera whose cone through the frustum's corners has a half-angle of 30 degrees, looking along the
	// direction.
	std::unique_ptr<FrustumCamera> NewCamera(const Vector3D& direction)
	{
		// The focal length is the square root of 6. With an aspect of 1 a corner of the frustum
		// lies sqrt(2) off the axis at that depth, and sqrt(2) / sqrt(6) = 0.577 is the tangent of
		// 30 degrees.
		std::unique_ptr<FrustumCamera> camera(new FrustumCamera(2.4494897F, 1.0F));
		// The up vector must not be parallel to the view, or the camera would have no sideways
		// axis. A view along z therefore takes y as up.
		Vector3D up = (std::fabs(direction.z) > 0.9F) ? Vector3D(0.0F, 1.0F, 0.0F) : Vector3D(0.0F, 0.0F, 1.0F);
		camera->LookInDirection(direction, up);
		camera->Update();
		return (camera);
	}

	// Writes one character for each face, its digit if visible and a dash if not, so that a failed
	// comparison shows the whole set at once: "01----" means that faces 0 and 1 are seen.
	std::string VisibleFaces(const Skybox *skybox)
	{
		std::string faces;
		for (int32 face = 0; face < Skybox::kFaceCount; face++)
		{
			faces += (skybox->GetFaceVisible(face)) ? (char) ('0' + face) : '-';
		}

		return (faces);
	}

	int32 MarkedQuads(const Skybox *skybox, int32 face)
	{
		// A marked quad holds 1, so the sum is the count: 16 for a whole face of subdivision 4.
		// The row count is asked of the face, since the horizon option gives the sides fewer rows.
		int32 count = 0;
		const uint8 *visibility = skybox->GetFaceVisibility(face);
		for (int32 a = 0; a < skybox->GetSubdivision() * skybox->GetFaceRowCount(face); a++)
		{
			count += visibility[a];
		}

		return (count);
	}
}

TEST(SkyboxTest, FacesAreGridsOfTheSubdivisionAndTheHorizonHalvesTheSides)
{
	// An odd subdivision is raised to the next even one, here 7 to 8, so that the horizon can cut
	// a side face into whole rows: 4 rows of 8 quads make the 32 counted below.
	std::unique_ptr<Skybox> skybox = NewSkybox(7, kSkyboxHorizon);
	ASSERT_EQ(skybox->GetSubdivision(), 8);
	EXPECT_EQ(skybox->GetTotalQuadCount(), 4 * 32 + 2 * 64);
	for (int32 face = 0; face < Skybox::kFaceCount; face++)
	{
		SCOPED_TRACE(face);
		const Renderable *renderable = skybox->GetFaceRenderable(face);
		EXPECT_EQ(skybox->GetFaceRowCount(face), (face < 4) ? 4 : 8);
		// A grid has one more vertex than quads in each direction: 9 * 5 = 45 for a halved side
		// and 9 * 9 = 81 for the top and bottom.
		EXPECT_EQ(renderable->GetVertexCount(), (face < 4) ? 45 : 81);
		EXPECT_EQ(renderable->GetRenderType(), kRenderIndexedQuads);
		EXPECT_EQ(renderable->GetRenderState(), 0x11U);
		EXPECT_EQ(renderable->GetDrawFlags(), (uint32) kDrawNoVelocity);
		EXPECT_EQ(renderable->GetRenderableFlags(), (uint32) kRenderableInfinite);
		EXPECT_EQ(renderable->GetTransformable(), skybox.get());
		EXPECT_EQ(renderable->GetFirstRenderSegment()->GetSegmentFlags(), 0U);
	}

	// The +x face runs from the top edge (z = 1) down to the horizon, its texture from t = 1 to 0; vertices
	// are stored row by row.
	const Renderable *east = skybox->GetFaceRenderable(0);
	const Point3D *position = static_cast<const Point3D *>(east->GetVertexArray(kArrayPosition));
	const Vector2D *texcoord = static_cast<const Vector2D *>(east->GetVertexArray(kArrayTexcoord0));
	// With 9 vertices to a row, index 8 ends the first row and index 44 is the last corner of the
	// fifth, at the horizon's z = 0.
	EXPECT_EQ(position[0], Point3D(1.0F, 1.0F, 1.0F));
	EXPECT_EQ(position[8], Point3D(1.0F, -1.0F, 1.0F));
	EXPECT_EQ(position[44], Point3D(1.0F, -1.0F, 0.0F));
	EXPECT_FLOAT_EQ(texcoord[0].y, 1.0F);
	EXPECT_FLOAT_EQ(texcoord[44].y, 0.0F);
	EXPECT_FLOAT_EQ(texcoord[8].x, 1.0F);

	// The top face keeps its whole grid and the glow option reaches the segments.
	const Point3D *top = static_cast<const Point3D *>(skybox->GetFaceRenderable(4)->GetVertexArray(kArrayPosition));
	EXPECT_EQ(top[80], Point3D(-1.0F, -1.0F, 1.0F));
	// Setting the flags replaces them, so the horizon option is gone. The grids follow at the next
	// Preprocess, which gives the sides their 8 rows back.
	skybox->SetSkyboxFlags(kSkyboxGlow);
	skybox->Preprocess();
	EXPECT_EQ(skybox->GetFaceRowCount(0), 8);
	EXPECT_EQ(skybox->GetFaceRenderable(3)->GetFirstRenderSegment()->GetSegmentFlags(), (uint32) kShaderFlagGlow);
}

TEST(SkyboxTest, CameraSeesTheFacesItsConeReaches)
{
	std::unique_ptr<Skybox> skybox = NewSkybox(4, 0);
	struct ViewCase
	{
		Vector3D	direction;
		const char	*faces;
	};

	// A face is left out when the whole cone points away from it. Side faces at right angles to
	// the view still count, because the cone leans 30 degrees towards them, so each view loses
	// just the face opposite to it.
	const ViewCase cases[] =
	{
		{Vector3D(0.0F, 0.0F, 1.0F), "01234-"},
		{Vector3D(1.0F, 0.0F, 0.0F), "0-2345"},
		{Vector3D(0.0F, -1.0F, 0.0F), "01-345"}
	};

	for (const ViewCase& c : cases)
	{
		std::unique_ptr<FrustumCamera> camera = NewCamera(c.direction);
		EXPECT_NEAR(camera->GetConeSine(), 0.5F, 1.0e-4F);
		skybox->BeginFrame(camera.get());
		EXPECT_EQ(VisibleFaces(skybox.get()), c.faces);
	}

	// A turned skybox is seen in its own space.
	skybox->SetNodeTransform(Transform4D(Vector3D(0.0F, 1.0F, 0.0F), Vector3D(-1.0F, 0.0F, 0.0F), Vector3D(0.0F, 0.0F, 1.0F), Point3D(0.0F, 0.0F, 0.0F)));
	// The transform turns the skybox a quarter turn about z, so that its own +x axis points along
	// the world's +y. A camera looking along +y must then give the same string as the +x case
	// above. Invalidate and Update come before BeginFrame so that it sees the new transform.
	skybox->Invalidate();
	skybox->Update();
	// The camera is destroyed at the end of this statement, so the visibility read afterwards is
	// what BeginFrame stored.
	skybox->BeginFrame(NewCamera(Vector3D(0.0F, 1.0F, 0.0F)).get());
	EXPECT_EQ(VisibleFaces(skybox.get()), "0-2345");

	// Only textured faces are ever drawn.
	std::unique_ptr<Skybox> partial = NewSkybox(4, 0, 2);
	partial->BeginFrame(NewCamera(Vector3D(0.0F, 0.0F, 1.0F)).get());
	EXPECT_EQ(VisibleFaces(partial.get()), "01----");
}

TEST(SkyboxTest, RegionsMarkTheQuadsTheyShowAndOnlyThoseAreDrawn)
{
	std::unique_ptr<Skybox> skybox = NewSkybox(4, 0);
	skybox->BeginFrame(NewCamera(Vector3D(0.0F, 0.0F, 1.0F)).get());

	// Half of space: the +x face is wholly in it, the -x face wholly behind it. Of the others, the quads whose
	// centres lie at most half a diagonal behind the plane count as seen: three columns of four.
	Region east;
	// At subdivision 4 the quad centres lie at x = -0.75, -0.25, 0.25 and 0.75, and half a
	// diagonal is 0.354. The column at -0.25 still counts and the one at -0.75 does not, which
	// leaves 3 * 4 = 12 quads.
	east.AddPlane(Vector4D(1.0F, 0.0F, 0.0F, 0.0F));
	skybox->MarkVisibleQuads(&east);
	EXPECT_EQ(MarkedQuads(skybox.get(), 0), 16);
	EXPECT_EQ(MarkedQuads(skybox.get(), 1), 0);
	EXPECT_EQ(MarkedQuads(skybox.get(), 4), 12);

	BorrowedList<Renderable> list;
	EXPECT_TRUE(skybox->CollectFaces(&list));
	// Faces 0, 2, 3 and 4 are listed. Face 1 has no marked quad, and face 5 is out of the camera's
	// sight.
	EXPECT_EQ(list.GetElementCount(), 4);
	EXPECT_EQ(skybox->GetFaceRenderable(0)->GetFirstRenderSegment()->GetPrimitiveCount(), 16);
	EXPECT_EQ(skybox->GetFaceRenderable(2)->GetFirstRenderSegment()->GetPrimitiveCount(), 12);
	EXPECT_FALSE(skybox->GetFaceRenderable(1)->GetOwningList());

	// The quads of the top face's first marked row: rows of 5 vertices, corners counter-clockwise.
	const uint16 *index = skybox->GetFaceRenderable(4)->GetIndexArray();
	// Vertex 5 * row + column puts the first quad's corners at 0 and 1 in one row and at 5 and 6
	// in the next.
	EXPECT_EQ(index[0], 0);
	EXPECT_EQ(index[1], 5);
	EXPECT_EQ(index[2], 6);
	EXPECT_EQ(index[3], 1);
	list.RemoveAll();

	// A second region adds what it shows.
	Region west;
	west.AddPlane(Vector4D(-1.0F, 0.0F, 0.0F, 0.0F));
	skybox->MarkVisibleQuads(&west);
	// The west region alone would show three columns of the top face. Together with the three
	// already marked they cover all four, hence 16 and not 24: a quad shown twice is marked once.
	EXPECT_EQ(MarkedQuads(skybox.get(), 1), 16);
	EXPECT_EQ(MarkedQuads(skybox.get(), 4), 16);

	// A new frame starts unmarked.
	skybox->BeginFrame(NewCamera(Vector3D(0.0F, 0.0F, 1.0F)).get());
	EXPECT_EQ(MarkedQuads(skybox.get(), 0), 0);
	// The camera still sees five faces here, but without a marked quad none of them is collected.
	EXPECT_FALSE(skybox->CollectFaces(&list));
}

TEST(SkyboxTest, SkyboxWithoutTexturesAllocatesAndDrawsNothing)
{
	std::unique_ptr<Skybox> skybox = NewSkybox(8, 0, 0);
	EXPECT_EQ(skybox->GetTotalQuadCount(), 0);
	skybox->BeginFrame(NewCamera(Vector3D(1.0F, 0.0F, 0.0F)).get());
	Region region;
	skybox->MarkVisibleQuads(&region);
	BorrowedList<Renderable> list;
	EXPECT_FALSE(skybox->CollectFaces(&list));

	// A copy keeps the flags, the subdivision and the material, but not the textures.
	KzTest::ObjectPointer<MaterialObject> material(new MaterialObject);
	std::unique_ptr<Skybox> textured = NewSkybox(6, kSkyboxHorizon | kSkyboxGlow);
	textured->SetMaterialObject(material.get());
	std::unique_ptr<Node> copy(textured->Replicate());
	Skybox *replica = static_cast<Skybox *>(copy.get());
	EXPECT_EQ(replica->GetSubdivision(), 6);
	EXPECT_EQ(replica->GetSkyboxFlags(), kSkyboxHorizon | kSkyboxGlow);
	EXPECT_EQ(replica->GetMaterialObject(), material.get());
	// The three references are the test's own pointer, the textured skybox and its copy, which
	// shares the material instead of duplicating it.
	EXPECT_EQ(material->GetReferenceCount(), 3);
	replica->Preprocess();
	EXPECT_EQ(replica->GetTotalQuadCount(), 0);
	EXPECT_STREQ(replica->GetFaceTextureName(3), "");
}

TEST(SkyboxTest, SkyboxTravelsInTreesWithItsMaterialAndFaces)
{
	ASSERT_EQ(WorldMgr::New(), kEngineOkay);
	{
		// The inner block destroys both trees before WorldMgr::Delete() runs below.
		Node root;
		Skybox *skybox = new Skybox(12, kSkyboxHorizon);
		KzTest::ObjectPointer<MaterialObject> material(new MaterialObject);
		skybox->SetMaterialObject(material.get());
		skybox->SetFaceTexture(1, kFaceNames[1]);
		skybox->SetFaceTexture(4, "Sky/a-rather-longer-name");
		root.AppendSubnode(skybox);

		std::unique_ptr<Node> copy = KzTest::ReadMemoryForm(KzTest::PackMemoryForm(&root), false);
		ASSERT_TRUE(copy);
		const Skybox *read = static_cast<const Skybox *>(copy->GetFirstSubnode());
		ASSERT_EQ(read->GetNodeType(), kNodeSkybox);
		EXPECT_EQ(read->GetSubdivision(), 12);
		EXPECT_EQ(read->GetSkyboxFlags(), (uint32) kSkyboxHorizon);
		ASSERT_TRUE(read->GetMaterialObject());
		EXPECT_EQ(read->GetMaterialObject()->GetObjectType(), kObjectMaterial);
		EXPECT_STREQ(read->GetFaceTextureName(0), "");
		EXPECT_STREQ(read->GetFaceTextureName(1), kFaceNames[1]);
		EXPECT_STREQ(read->GetFaceTextureName(4), "Sky/a-rather-longer-name");

		// Among these words 6 is the first face number that does not exist and 33 is a subdivision
		// the cases below see refused; the last two are the types of the skybox's own chunks.
		KzTest::ExpectDamageHandled(KzTest::PackMemoryForm(&root), {0U, 1U, 5U, 6U, 33U, 0xFFFFFFFFU, 'FACE', 'DATA'});
	}

	WorldMgr::Delete();

	// The skybox's list as either byte order lays it; a subdivision the grids cannot take or a face that does
	// not exist is refused.
	struct ListCase
	{
		const char		*label;
		int32			subdivision;
		int32			face;
		EngineResult	result;
	};

	const ListCase cases[] =
	{
		{"sound", 16, 5, kEngineOkay},
		{"no subdivision", 0, 5, kPackDataInvalid},
		{"subdivision too fine", 33, 5, kPackDataInvalid},
		{"seventh face", 16, 6, kPackDataInvalid}
	};

	Node plain;
	std::vector<uint8> nodeChunks = KzTest::PackBytes(&plain);
	// Drops the first word of the packed node, so that the bytes begin with the chunks
	// Skybox::Unpack reads before its own.
	nodeChunks.erase(nodeChunks.begin(), nodeChunks.begin() + 4);
	for (bool foreign : {false, true})
	{
		for (const ListCase& c : cases)
		{
			SCOPED_TRACE(c.label);
			PackedStream s(foreign);
			s.bytes = nodeChunks;
			if (foreign)
			{
				// The node's chunks were packed in native order, so they are swapped here, word by
				// word, to match what the foreign stream appends after them.
				ReverseWords(s.bytes.data(), s.Size() / 4);
			}

			s.Chunk('DATA', 8).Word((uint32) c.subdivision).Word(kSkyboxGlow);
			// The size is 4 bytes for the face number and 12 for the text. It has to agree with
			// what is written, because a reader finds the next chunk by it.
			s.Chunk('FACE', 4 + 12).Word((uint32) c.face).Text("Sky/up");
			s.Terminator();

			Skybox skybox;
			Unpacker data = s.Read();
			skybox.Unpack(data, 0);
			EXPECT_EQ(data.GetResult(), c.result);
			if (c.result == kEngineOkay)
			{
				EXPECT_EQ(skybox.GetSubdivision(), 16);
				EXPECT_EQ(skybox.GetSkyboxFlags(), (uint32) kSkyboxGlow);
				EXPECT_STREQ(skybox.GetFaceTextureName(5), "Sky/up");
			}
		}
	}
}

TEST(SkyboxTest, SettingsEditTheFlagsSubdivisionAndFaces)
{
	Node root;
	Skybox *skybox = new Skybox(8, 0);
	root.AppendSubnode(skybox);
	ASSERT_EQ(skybox->GetCategoryCount(), 2);
	const char *title = nullptr;
	EXPECT_EQ(skybox->GetCategoryType(1, &title), kNodeSkybox);
	ASSERT_EQ(skybox->GetCategorySettingCount(kNodeSkybox), 12);

	const Type identifiers[12] = {'SKYB', 'HORZ', 'GLOW', 'SBDV', 'RTXT', 'FAC0', 'FAC1', 'FAC2', 'FAC3', 'FAC4', 'FAC5'};
	for (int32 index = 0; index < 11; index++)
	{
		// The caller owns the setting it gets, so each one is held by a unique_ptr. When several
		// objects are configured at once, these settings are withheld and the call returns null.
		std::unique_ptr<Setting> setting(skybox->GetCategorySetting(kNodeSkybox, index, 0));
		ASSERT_TRUE(setting) << index;
		EXPECT_EQ(setting->GetSettingIdentifier(), identifiers[index]) << index;
		EXPECT_FALSE(std::unique_ptr<Setting>(skybox->GetCategorySetting(kNodeSkybox, index, Configurable::kConfigureMultiple))) << index;
	}

	BooleanSetting horizon('HORZ', true, nullptr);
	skybox->SetCategorySetting(kNodeSkybox, &horizon);
	EXPECT_EQ(skybox->GetSkyboxFlags(), (uint32) kSkyboxHorizon);

	// The index is a position in the identifiers above: 3 is 'SBDV', and 7 further down is 'FAC2',
	// the texture of face 2.
	std::unique_ptr<Setting> subdivision(skybox->GetCategorySetting(kNodeSkybox, 3, 0));
	static_cast<IntegerSetting *>(subdivision.get())->SetIntegerValue(14);
	skybox->SetCategorySetting(kNodeSkybox, subdivision.get());
	EXPECT_EQ(skybox->GetSubdivision(), 14);

	std::unique_ptr<Setting> face(skybox->GetCategorySetting(kNodeSkybox, 7, 0));
	static_cast<ResourceSetting *>(face.get())->SetResourceName("Sky/north");
	skybox->SetCategorySetting(kNodeSkybox, face.get());
	EXPECT_STREQ(skybox->GetFaceTextureName(2), "Sky/north");
	static_cast<ResourceSetting *>(face.get())->SetResourceName("");
	skybox->SetCategorySetting(kNodeSkybox, face.get());
	EXPECT_STREQ(skybox->GetFaceTextureName(2), "");

	// The node's own category is still the node's.
	BooleanSetting disable('DSBL', true, nullptr);
	skybox->SetCategorySetting('NODE', &disable);
	EXPECT_TRUE(skybox->GetNodeFlags() & Node::kNodeDisabled);
}
