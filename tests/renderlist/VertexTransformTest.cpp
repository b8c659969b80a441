/*
 * Tests the vertex side of shader assembly: which snippet a renderable or material gets, whether
 * its text compiles, which values its callbacks load and where the vertices land. The selection
 * tests set flags and arrays on a Renderable, call a ShaderData function and compare the appended
 * code, the array bindings and the returned bit mask. The drawing tests go through TheGraphicsMgr
 * and read pixels back, while the callback tests call the callbacks directly and read the program
 * parameters. Those parameters are shared state that lasts from call to call, so the order of
 * calls within a callback test matters.
 */
#include "renderlist/RenderFixture.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/Material.h"
#include "graphics/VertexBuffer.h"
#include "world/Node.h"

#include <gtest/gtest.h>
#include <string>

using namespace Kz;
using namespace KzTest;

namespace
{
	// Unpacks the code from its highest byte down, so 'TEX0' prints as TEX0 in failure messages
	// rather than as a number.
	std::string CodeName(uint32 code)
	{
		return (std::string{(char) (code >> 24), (char) (code >> 16), (char) (code >> 8), (char) code});
	}

	// Loads the text as an ARB vertex program; the error text when the driver refuses it.
	std::string CompileVertexProgram(const std::string& text)
	{
		GLuint name = 0;
		gl::glGenProgramsARB(1, &name);
		gl::glBindProgramARB(GL_VERTEX_PROGRAM_ARB, name);
		// The string goes to whichever program is bound, so the bind has to come first. The length
		// leaves out the terminating null.
		gl::glProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, (GLsizei) text.size(), text.c_str());

		// GL reports -1 here when the program loaded, and otherwise the offset of the error. Only
		// a position of 0 or more therefore leads to reading the error string.
		GLint position = -1;
		glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
		std::string error = (position < 0) ? "" : reinterpret_cast<const char *>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
		gl::glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
		gl::glDeleteProgramsARB(1, &name);
		// A refused program also raises a GL error. Emptying the queue here keeps it from showing
		// up in a later, unrelated check.
		while (glGetError() != GL_NO_ERROR)
		{
		}

		return (error);
	}

	std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
	{
		// The search resumes behind the inserted text, so a replacement that contains the pattern
		// is not replaced again. The pattern must not be empty, because an empty one matches at
		// every position and the loop would not end.
		for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
		{
			text.replace(at, from.size(), to);
		}

		return (text);
	}

	// One row of the selection table: the renderable flags that go in, and the snippet, array and
	// mask that must come out.
	struct TransformCase
	{
		uint32		flags;
		uint32		code;
		int32		arrayIndex;			// bound to the generic attribute, -1 for none
		// Expected return value of AddPositionTransform, a mask in which bits combine: 'sbll'
		// expects 0x14, the 0x4 of 'bill' together with the 0x10 of the scaled forms.
		uint32		needs;
	};

	// Rows with several flags fix the precedence. Billboard wins over polyboard and shell, and an
	// infinite billboard ignores scaling: the row with all five flags expects 'ibil' and 0x4,
	// without the 0x10 bit. Shell gives 'NEPT' with or without the infinite flag. The camera
	// vector flag turns the polyboard's 0x1 into 0x2.
	const TransformCase kTransformCases[] =
	{
		{0, 'MODL', -1, 0},
		{kRenderableInfinite, 'IMDL', -1, 0},
		{kRenderableBillboard, 'bill', kArrayBillboard, 0x4},
		{kRenderableBillboard | kRenderableInfinite, 'ibil', kArrayBillboard, 0x4},
		{kRenderableBillboard | kRenderableScaled, 'sbll', kArrayBillboard, 0x14},
		{kRenderableBillboard | kRenderableInfinite | kRenderableScaled | kRenderablePolyboard | kRenderableShell, 'ibil', kArrayBillboard, 0x4},
		{kRenderablePostboard, 'post', kArrayTangent, 0x2},
		{kRenderablePostboard | kRenderableScaled, 'spst', kArrayTangent, 0x12},
		{kRenderablePolyboard, 'poly', kArrayTangent, 0x1},
		{kRenderablePolyboard | kRenderablePolyboardUnclamped, 'lpol', kArrayTangent, 0x1},
		{kRenderablePolyboard | kRenderableInfinite, 'ipol', kArrayTangent, 0x1},
		{kRenderablePolyboard | kRenderableInfinite | kRenderablePolyboardUnclamped, 'ilpo', kArrayTangent, 0x1},
		{kRenderablePolyboard | kRenderablePolyboardCameraVector, 'opol', kArrayTangent, 0x2},
		{kRenderablePolyboard | kRenderablePolyboardCameraVector | kRenderablePolyboardUnclamped, 'lopb', kArrayTangent, 0x2},
		{kRenderablePolyboard | kRenderablePolyboardCameraVector | kRenderableScaled, 'spol', kArrayTangent, 0x12},
		{kRenderablePolyboard | kRenderablePolyboardCameraVector | kRenderableScaled | kRenderablePolyboardUnclamped, 'sopb', kArrayTangent, 0x12},
		{kRenderableScaled, 'SOPT', -1, 0x10},
		{kRenderableScaled | kRenderableScaledAttribute, 'SOPA', kArrayTangent, 0x10},
		{kRenderableShell, 'NEPT', -1, 0x10},
		{kRenderableShell | kRenderableInfinite, 'NEPT', -1, 0x10}
	};

	// Kept by hand, so a snippet is compiled by the test below only if its code is listed here.
	// The list includes the codes expected by both selection tables.
	const uint32 kAllSnippetCodes[] =
	{
		'MODL', 'IMDL', 'bill', 'ibil', 'sbll', 'post', 'spst', 'poly', 'lpol', 'ipol', 'ilpo', 'opol', 'lopb', 'spol', 'sopb',
		'SOPT', 'SOPA', 'NEPT', 'TEX0', 'TTX0', 'ATX0', 'TAT0', 'GEX0', 'GTX0', 'GAX0', 'GAT0', 'DEX0', 'DTX0', 'DAX0', 'DAT0',
		'GEX1', 'GTX1', 'GAX1', 'GAT1', 'TEX1', 'TTX1', 'ATX1', 'TAT1', 'VCOL', 'NULL', 'SIET', 'SPET', 'SBCT'
	};

	// Takes the axes and the position as columns, while Set receives its values row by row; hence
	// the x components of all four arguments come first.
	Transform4D MakeTransform(const Vector3D& x, const Vector3D& y, const Vector3D& z, const Point3D& p)
	{
		Transform4D t;
		t.Set(x.x, y.x, z.x, p.x, x.y, y.y, z.y, p.y, x.z, y.z, z.z, p.z);
		return (t);
	}

	// Reads the parameter back from GL, so it checks what a program would see. The small tolerance
	// absorbs rounding in the inverse and the products.
	void ExpectParameter(int32 index, float x, float y, float z, float w, const char *label)
	{
		const std::vector<float> actual = GetVertexParameter(index);
		const float expect[4] = {x, y, z, w};
		for (int32 a = 0; a < 4; a++)
		{
			EXPECT_NEAR(actual[a], expect[a], 1.0e-5F) << label << " env[" << index << "]." << "xyzw"[a];
		}
	}

	class VertexTransformTest : public RenderFixture
	{
	};
}

TEST_F(VertexTransformTest, FlagsChooseThePositionTransformAndItsArray)
{
	// Only the addresses matter, as nothing is drawn. The kArray constants serve as row numbers,
	// so those used must stay below 16, and each array gets an address of its own.
	const float arrays[16][4] = {};
	Renderable renderable(kRenderTriangles, 0);
	for (int32 index : {kArrayPosition, kArrayTangent, kArrayBillboard})
	{
		renderable.SetVertexArray(index, arrays[index], 4);
	}

	for (const TransformCase& c : kTransformCases)
	{
		renderable.SetRenderableFlags(c.flags);
		ShaderData data(renderable.GetFirstRenderSegment()->GetShaderDataSlot(kShaderAmbient, 0));
		// The first element counts the codes that follow. Starting with one code in place shows
		// that the position transform is appended at index 2 and does not overwrite 'TEX0'.
		uint32 codes[4] = {1, 'TEX0', 0, 0};

		uint32 needs = ShaderData::AddPositionTransform(&renderable, codes, &data);
		std::string label = CodeName(c.code);
		EXPECT_EQ(needs, c.needs) << label;
		// Fatal on failure, because codes[2] holds a snippet code only if the count has reached 2.
		ASSERT_EQ(codes[0], 2U) << label;
		EXPECT_EQ(CodeName(codes[2]), label);
		// The binding holds the address of the renderable's array field, not the array itself, so
		// the comparison is between field addresses.
		EXPECT_EQ(data.GetArrayBinding(kAttributePosition)->arrayPointer, renderable.GetVertexArrayField(kArrayPosition)) << label;

		const ArrayBinding *generic = data.GetArrayBinding(kAttributeGeneric);
		// Snippets without an extra array must leave the generic attribute unbound, with a null
		// pointer and a component count of 0.
		const void *const *expect = (c.arrayIndex >= 0) ? renderable.GetVertexArrayField(c.arrayIndex) : nullptr;
		EXPECT_EQ(generic->arrayPointer, expect) << label;
		EXPECT_EQ(generic->componentCount, (c.arrayIndex >= 0) ? 4 : 0) << label;
		EXPECT_EQ(data.GetIndexBuffer(), nullptr);
	}
}

TEST_F(VertexTransformTest, PositionTransformTakesOnlyAnIndexBufferWithStorage)
{
	const float positions[3][3] = {};
	VertexBuffer indexBuffer(kVertexBufferIndex);
	Renderable renderable(kRenderIndexedTriangles, 0);
	renderable.SetVertexArray(kArrayPosition, positions, 3);
	renderable.SetIndexBuffer(&indexBuffer);

	// The renderable already refers to the index buffer, but the buffer has not been initialized,
	// so the shader data must not take it.
	ShaderData before(renderable.GetFirstRenderSegment()->GetShaderDataSlot(kShaderAmbient, 0));
	uint32 codes[2] = {0, 0};
	ShaderData::AddPositionTransform(&renderable, codes, &before);
	EXPECT_EQ(before.GetIndexBuffer(), nullptr);

	indexBuffer.Initialize(6, 2);
	ShaderData after(renderable.GetFirstRenderSegment()->GetShaderDataSlot(kShaderAmbient, 1));
	// The first call raised the count to 1. Without this reset the second call would append at
	// codes[2], past the end of the two-element array.
	codes[0] = 0;
	ShaderData::AddPositionTransform(&renderable, codes, &after);
	EXPECT_EQ(after.GetIndexBuffer(), &indexBuffer);
}

TEST_F(VertexTransformTest, EverySnippetIsAValidVertexProgram)
{
	for (uint32 code : kAllSnippetCodes)
	{
		const VertexSnippet *snippet = FindTransformSnippet(code);
		ASSERT_NE(snippet, nullptr) << CodeName(code);
		EXPECT_EQ(snippet->signature, code);

		// The program assembler replaces the interpolant names; the shell transform reads the normal
		// temporary of an earlier snippet.
		std::string text = ReplaceAll(ReplaceAll(snippet->text, "$TEX0", "result.texcoord[0]"), "$TEX1", "result.texcoord[1]");
		// 'NEPT' does not compile by itself, since it uses nrml without declaring it. The prologue
		// stands in for the snippet that would normally supply it.
		std::string prologue = (code == 'NEPT') ? "TEMP\t\tnrml;\nMOV\t\tnrml, vertex.normal;\n" : "";
		// The header declares temp once for the snippets to share. ARB programs reject a name
		// declared twice, so a snippet that declared temp itself would fail here.
		EXPECT_EQ(CompileVertexProgram("!!ARBvp1.0\nTEMP temp;\n" + prologue + text + "END"), "") << CodeName(code) << "\n" << text;
	}

	// Texture-coordinate snippets come before the position transform and may be followed by any of them.
	std::string text = std::string("!!ARBvp1.0\nTEMP temp;\n") + FindTransformSnippet('TAT0')->text + FindTransformSnippet('spol')->text + "END";
	// Compiling two snippets as one program also catches temporaries that both declare, which the
	// single compilations above cannot show.
	EXPECT_EQ(CompileVertexProgram(ReplaceAll(text, "$TEX0", "result.texcoord[0]")), "");
	EXPECT_EQ(FindTransformSnippet('XXXX'), nullptr);
}

TEST_F(VertexTransformTest, BillboardsSpreadAlongTheCameraAxes)
{
	// The quad's corners share the centre and differ in their billboard offsets; the camera's node axes
	// have y pointing down the screen.
	const float centers[4][3] = {{150.0F, -150.0F, 2.0F}, {150.0F, -150.0F, 2.0F}, {150.0F, -150.0F, 2.0F}, {150.0F, -150.0F, 2.0F}};
	// Offsets of 50 either way around the centre at pixel (150, 150) give a square from 100 to 200
	// on both axes, covering pixels 100 to 199.
	const float offsets[4][2] = {{-50.0F, 50.0F}, {50.0F, 50.0F}, {50.0F, -50.0F}, {-50.0F, -50.0F}};

	QuadRenderable quad(0.0F, 0.0F, 0.0F, 0.0F);
	quad.SetDrawFlags(0);
	quad.SetRenderableFlags(kRenderableBillboard);
	quad.SetVertexArray(kArrayPosition, centers, 3);
	quad.SetVertexArray(kArrayBillboard, offsets, 2);
	quad.SetColor(1.0F, 0.0F, 0.0F);
	// The vertex array gives every corner the same position, so the spread depends on the camera
	// axes that the callback supplies to the program.
	MakeShaderData(&quad, quad.GetFirstRenderSegment(), kShaderAmbient, GetVertexProgram({'bill', 'PCOL'}), GetVertexColorProgram())
		->AddParameterCallback(&CameraAxesCallback, nullptr);

	BorrowedList<Renderable> renderList;
	renderList.Append(&quad);
	TheGraphicsMgr->DrawRenderList(&renderList);
	// The quad is a local object, so it is taken out of the list before either of them goes out of
	// scope.
	renderList.RemoveAll();

	EXPECT_EQ(ReadPixel(150, 150), kRed);
	EXPECT_EQ(ReadPixel(100, 100), kRed);
	// Pixels 100 and 199 are the outermost covered ones, while 99 and 200 lie just outside. An
	// error of one pixel in the size or position therefore fails.
	EXPECT_EQ(ReadPixel(199, 199), kRed);
	EXPECT_EQ(ReadPixel(99, 150), kBlack);
	EXPECT_EQ(ReadPixel(200, 150), kBlack);
}

TEST_F(VertexTransformTest, ExtrusionMovesAcrossTheViewAndNotAlongIt)
{
	// One point at (150.5, -150.5, 2), which the camera at the origin sees at the centre of pixel (150, 150),
	// pushed 40 along the normalised cross product of the view and the tangent.
	struct ExtrusionCase
	{
		// The first three components are the direction and the fourth is the distance to push the
		// point.
		float		tangent[4];
		int32		x;
		int32		y;
	};

	const float position[3] = {150.5F, -150.5F, 2.0F};
	const ConstVector4D white[1] = {{1.0F, 1.0F, 1.0F, 1.0F}};
	// In the first row, view (150.5, -150.5, 2) cross tangent (0, 0, 1) is (-150.5, -150.5, 0).
	// Normalised and multiplied by 40 it is about (-28.3, -28.3), which moves the point to (122.2,
	// -178.8), inside pixel (122, 178). In the second row the cross product is zero and has no
	// direction to normalise.
	const ExtrusionCase kExtrusionCases[] =
	{
		{{0.0F, 0.0F, 1.0F, 40.0F}, 122, 178},			// across the view: (-28.3, -28.3) in the world
		{{150.5F, -150.5F, 2.0F, 40.0F}, 150, 150},		// along the view: the bound keeps it in place
		{{0.0F, 0.0F, 1.0F, 0.0F}, 150, 150}			// no width
	};

	for (const ExtrusionCase& c : kExtrusionCases)
	{
		Renderable point(kRenderPoints, kRenderStateDepthTest);
		point.SetRenderableFlags(kRenderablePolyboard);
		point.SetVertexArray(kArrayPosition, position, 3);
		point.SetVertexArray(kArrayTangent, c.tangent, 4);
		point.SetVertexCount(1);
		point.SetRenderParameterTable(white);
		MakeShaderData(&point, point.GetFirstRenderSegment(), kShaderAmbient, GetVertexProgram({'poly', 'PCOL', 'PSZ1'}), GetVertexColorProgram())
			->AddParameterCallback(&CameraPositionCallback, nullptr);

		BorrowedList<Renderable> renderList;
		renderList.Append(&point);
		TheGraphicsMgr->SetCamera(&orthoCamera, nullptr);
		TheGraphicsMgr->DrawRenderList(&renderList);
		renderList.RemoveAll();

		EXPECT_EQ(ReadPixel(c.x, c.y), kWhite) << c.x << ", " << c.y;
		// Exactly one white pixel means that no copy stays at the unmoved position and that the
		// point of the previous case is gone from the image.
		EXPECT_EQ(CountPixels(kWhite), 1);
	}
}

TEST_F(VertexTransformTest, CallbacksLoadWorldOrObjectSpaceValues)
{
	// A camera at (1, 2, 3) turned a quarter about z, and an object at (10, 0, 0) turned a quarter about x.
	Transform4D camera = MakeTransform(Vector3D(0.0F, 1.0F, 0.0F), Vector3D(-1.0F, 0.0F, 0.0F), Vector3D(0.0F, 0.0F, 1.0F), Point3D(1.0F, 2.0F, 3.0F));
	TheGraphicsMgr->SetCamera(&frustumCamera, &camera);

	Transformable object;
	// These axes take an object point (x, y, z) to (x + 10, -z, y) in the world. The rows expected
	// from WorldTransformCallback and the inverse used for the object values both follow from
	// this.
	object.SetWorldTransform(MakeTransform(Vector3D(1.0F, 0.0F, 0.0F), Vector3D(0.0F, 0.0F, 1.0F), Vector3D(0.0F, -1.0F, 0.0F), Point3D(10.0F, 0.0F, 0.0F)));

	const ConstVector4D renderParameter[1] = {{0.5F, 0.25F, 2.0F, 8.0F}};
	const ConstVector4D texcoordParameter[1] = {{3.0F, 4.0F, 0.0F, 1.0F}};
	Renderable placed(kRenderTriangles, 0);
	placed.SetTransformable(&object);
	placed.SetRenderParameterTable(renderParameter);
	placed.SetTexcoordParameterTable(texcoordParameter);
	// Has neither a transformable nor parameter tables, so it exercises the fallback values.
	Renderable unplaced(kRenderTriangles, 0);

	// World values.
	CameraPositionAxesCallback(&placed, nullptr);
	// The world forms receive the placed renderable too and must ignore its transform. Positions
	// carry w = 1 and axes w = 0.
	ExpectParameter(32, 1.0F, 2.0F, 3.0F, 1.0F, "world position");
	ExpectParameter(34, 0.0F, 1.0F, 0.0F, 0.0F, "world right");
	ExpectParameter(35, -1.0F, 0.0F, 0.0F, 0.0F, "world down");
	CameraVectorCallback(&placed, nullptr);
	ExpectParameter(33, 1.0F, 2.0F, 3.0F, 1.0F, "world vector");
	IdentityTransformCallback(&placed, nullptr);
	ExpectParameter(5, 0.0F, 1.0F, 0.0F, 0.0F, "identity row 1");

	// Object values: the inverse takes (x, y, z) to (x - 10, z, -y).
	ObjectCameraPositionCallback(&placed, nullptr);
	// The camera position (1, 2, 3) becomes (1 - 10, 3, -2). Axes are turned without the
	// translation, so right (0, 1, 0) becomes (0, 0, -1).
	ExpectParameter(32, -9.0F, 3.0F, -2.0F, 1.0F, "object position");
	ObjectCameraAxesCallback(&placed, nullptr);
	ExpectParameter(34, 0.0F, 0.0F, -1.0F, 0.0F, "object right");
	ExpectParameter(35, -1.0F, 0.0F, 0.0F, 0.0F, "object down");
	ObjectCameraVectorCallback(&placed, nullptr);
	ExpectParameter(33, -9.0F, 3.0F, -2.0F, 1.0F, "object vector");
	WorldTransformCallback(&placed, nullptr);
	ExpectParameter(4, 1.0F, 0.0F, 0.0F, 10.0F, "world row 0");
	ExpectParameter(5, 0.0F, 0.0F, -1.0F, 0.0F, "world row 1");
	ExpectParameter(6, 0.0F, 1.0F, 0.0F, 0.0F, "world row 2");

	// Without a transformable the object forms give world values.
	ObjectCameraPositionAxesCallback(&unplaced, nullptr);
	ExpectParameter(32, 1.0F, 2.0F, 3.0F, 1.0F, "unplaced position");
	ExpectParameter(34, 0.0F, 1.0F, 0.0F, 0.0F, "unplaced right");
	WorldTransformCallback(&unplaced, nullptr);
	// The previous world transform left 10 in w, so a callback that wrote nothing for an unplaced
	// renderable would fail here.
	ExpectParameter(4, 1.0F, 0.0F, 0.0F, 0.0F, "unplaced row 0");

	// The renderable's tables.
	RenderParameterCallback(&placed, nullptr);
	ExpectParameter(53, 0.5F, 0.25F, 2.0F, 8.0F, "render parameter");
	TexcoordParameterCallback(&placed, nullptr);
	ExpectParameter(45, 3.0F, 4.0F, 0.0F, 1.0F, "texcoord parameter");
	TexcoordParameterCallback(&unplaced, nullptr);
	// Without a table the factors default to 1, which leaves a scale unchanged. The 3 and 4 loaded
	// just before must be overwritten.
	ExpectParameter(45, 1.0F, 1.0F, 0.0F, 0.0F, "default texcoord parameter");

	// An orthographic camera's vector is its negated view direction, turned as a direction.
	TheGraphicsMgr->SetCamera(&orthoCamera, &camera);
	ObjectCameraVectorCallback(&placed, nullptr);
	// The camera looks along world +z, so the negated direction is (0, 0, -1), which the object's
	// inverse rotation turns into (0, -1, 0). With w = 0 the translation by 10 has no effect.
	ExpectParameter(33, 0.0F, -1.0F, 0.0F, 0.0F, "object orthographic vector");
}

TEST_F(VertexTransformTest, MaterialAndFlagsChooseTheTexcoordTransforms)
{
	// One row gives the material and renderable settings, with the expected results for texture
	// coordinate set 0 and set 1 side by side.
	struct TexcoordCase
	{
		bool		material;
		Vector2D	scale;
		Vector2D	offset;
		uint32		materialFlags;
		uint32		renderableFlags;
		bool		secondArray;
		uint32		code[2];			// set 0, set 1
		uint32		needs[2];
	};

	const Vector2D one(1.0F, 1.0F);
	const Vector2D zero(0.0F, 0.0F);
	const uint32 animate = kMaterialAnimateTexcoord0 | kMaterialAnimateTexcoord1;
	const uint32 generated = kRenderableGeneratedTexcoords;
	// The masks add up by feature: 0x20 for generated coordinates, 0x40 or 0x80 for a scale or
	// offset, and 0x100 or 0x200 for animation, in set 0 or set 1. So 0x2A0 is all three in set 1.
	// A scale of one with a zero offset counts as no transform. Without a second array set 1 takes
	// a 'D' or 'G' code; with one it takes 'TEX1' or 'TAT1', even when generated coordinates are
	// on.
	const TexcoordCase kTexcoordCases[] =
	{
		{false, one, zero, 0, 0, false, {'TEX0', 'DEX0'}, {0, 0}},
		{true, one, zero, 0, 0, false, {'TEX0', 'DEX0'}, {0, 0}},
		{true, Vector2D(2.0F, 1.0F), zero, 0, 0, false, {'TTX0', 'DTX0'}, {0x40, 0x80}},
		{true, one, Vector2D(0.0F, 0.5F), 0, 0, false, {'TTX0', 'DTX0'}, {0x40, 0x80}},
		{true, one, zero, animate, 0, false, {'ATX0', 'DAX0'}, {0x100, 0x200}},
		{true, Vector2D(2.0F, 2.0F), zero, animate, 0, false, {'TAT0', 'DAT0'}, {0x140, 0x280}},
		{false, one, zero, 0, generated, false, {'GEX0', 'GEX1'}, {0x20, 0x20}},
		{true, Vector2D(2.0F, 2.0F), zero, 0, generated, false, {'GTX0', 'GTX1'}, {0x60, 0xA0}},
		{true, one, zero, animate, generated, false, {'GAX0', 'GAX1'}, {0x120, 0x220}},
		{true, Vector2D(2.0F, 2.0F), zero, animate, generated, false, {'GAT0', 'GAT1'}, {0x160, 0x2A0}},
		{true, one, zero, 0, generated, true, {'GEX0', 'TEX1'}, {0x20, 0}},
		{true, Vector2D(2.0F, 2.0F), zero, animate, 0, true, {'TAT0', 'TAT1'}, {0x140, 0x280}}
	};

	const float texcoords[2][2] = {};
	MaterialObject *material = new MaterialObject;
	// The segment is given the address of this variable, so it is declared outside the loop and
	// outlives each renderable. Pointing it at null makes a case without a material.
	MaterialObject *pointer = nullptr;

	for (const TexcoordCase& c : kTexcoordCases)
	{
		Renderable renderable(kRenderTriangles, 0);
		renderable.SetRenderableFlags(c.renderableFlags);
		renderable.SetVertexArray(kArrayTexcoord0, texcoords[0], 2);
		if (c.secondArray)
		{
			renderable.SetVertexArray(kArrayTexcoord1, texcoords[1], 2);
		}

		for (int32 set = 0; set < 2; set++)
		{
			// The same material serves all cases, so scale, offset and flags are set anew each
			// time to keep one case from affecting the next.
			material->SetTexcoordScale(set, c.scale);
			material->SetTexcoordOffset(set, c.offset);
		}

		material->SetMaterialFlags(c.materialFlags);
		pointer = (c.material) ? material : nullptr;
		RenderSegment *segment = renderable.GetFirstRenderSegment();
		segment->SetMaterialObjectPointer(&pointer);

		for (int32 set = 0; set < 2; set++)
		{
			// Each set works on its own slot, so bindings made for set 0 cannot satisfy the checks
			// for set 1.
			ShaderData data(segment->GetShaderDataSlot(kShaderAmbient, set));
			uint32 codes[3] = {0, 0, 0};
			uint32 needs = (set == 0) ? ShaderData::AddTexcoordTransform(&data, &renderable, segment, codes)
				: ShaderData::AddDualTexcoordTransform(&data, &renderable, segment, codes);

			std::string label = CodeName(c.code[set]);
			ASSERT_EQ(codes[0], 1U) << label;
			EXPECT_EQ(CodeName(codes[1]), label);
			EXPECT_EQ(needs, c.needs[set]) << label;
			EXPECT_EQ(data.GetArrayBinding(kAttributeTexcoord0)->arrayPointer, renderable.GetVertexArrayField(kArrayTexcoord0)) << label;
			// Set 0 must leave the second attribute unbound even when the renderable has a second
			// array.
			const void *const *second = ((set == 1) && (c.secondArray)) ? renderable.GetVertexArrayField(kArrayTexcoord1) : nullptr;
			EXPECT_EQ(data.GetArrayBinding(kAttributeTexcoord1)->arrayPointer, second) << label;
		}
	}

	// Drops the test's own reference, after the last renderable that could reach the material is
	// gone.
	material->Release();
}

TEST_F(VertexTransformTest, TexcoordCallbacksLoadTheMaterialSettings)
{
	// Every setting has a different value, so a callback that mixed up the two sets, or scale with
	// offset or velocity, would load a visibly wrong number.
	MaterialObject *material = new MaterialObject;
	material->SetTexcoordScale(0, Vector2D(2.0F, 3.0F));
	material->SetTexcoordOffset(0, Vector2D(0.25F, 0.5F));
	material->SetTexcoordVelocity(0, Vector2D(4.0F, 5.0F));
	material->SetTexcoordScale(1, Vector2D(6.0F, 7.0F));
	material->SetTexcoordOffset(1, Vector2D(0.75F, 1.0F));
	material->SetTexcoordVelocity(1, Vector2D(8.0F, 9.0F));

	const ConstVector4D texcoordParameter[1] = {{10.0F, 100.0F, 0.0F, 1.0F}};
	Renderable renderable(kRenderTriangles, 0);
	renderable.SetTexcoordParameterTable(texcoordParameter);

	TexcoordTransformVelocityCallback(&renderable, material);
	// Scale fills x and y and offset fills z and w of one parameter. Velocity has its own
	// parameter, with z and w zero.
	ExpectParameter(46, 2.0F, 3.0F, 0.25F, 0.5F, "transform 0");
	ExpectParameter(48, 4.0F, 5.0F, 0.0F, 0.0F, "velocity 0");
	Texcoord2TransformVelocityCallback(&renderable, material);
	ExpectParameter(47, 6.0F, 7.0F, 0.75F, 1.0F, "transform 1");
	ExpectParameter(49, 8.0F, 9.0F, 0.0F, 0.0F, "velocity 1");

	// Generated coordinates take the renderable's factors into the scale.
	GeneratedTexcoordTransformCallback(&renderable, material);
	// The scale is multiplied by the renderable's factors, 2 x 10 = 20 and 3 x 100 = 300, while
	// the offset stays as it was.
	ExpectParameter(46, 20.0F, 300.0F, 0.25F, 0.5F, "generated transform 0");
	GeneratedTexcoord2TransformVelocityCallback(&renderable, material);
	ExpectParameter(47, 60.0F, 700.0F, 0.75F, 1.0F, "generated transform 1");

	// Earlier calls left the expected velocity in parameter 49. Clearing both parameters first
	// proves that the next callback writes them itself.
	Render::SetVertexProgramParameter(45, 0.0F, 0.0F, 0.0F, 0.0F);
	Render::SetVertexProgramParameter(49, 0.0F, 0.0F, 0.0F, 0.0F);
	GeneratedTexcoord2VelocityCallback(&renderable, material);
	ExpectParameter(49, 8.0F, 9.0F, 0.0F, 0.0F, "generated velocity 1");
	ExpectParameter(45, 10.0F, 100.0F, 0.0F, 1.0F, "generated parameter");

	// Each single form writes only its own parameter.
	Render::SetVertexProgramParameter(48, 0.0F, 0.0F, 0.0F, 0.0F);
	TexcoordTransformCallback(&renderable, material);
	// Parameter 48 was set to zero just before, so a nonzero value here would mean that the
	// transform-only form had also loaded the velocity.
	ExpectParameter(48, 0.0F, 0.0F, 0.0F, 0.0F, "untouched velocity 0");
	TexcoordVelocityCallback(&renderable, material);
	ExpectParameter(48, 4.0F, 5.0F, 0.0F, 0.0F, "velocity 0 alone");

	material->Release();
}
