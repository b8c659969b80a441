/*
 * Tests how texture map processes and their normal map variant find a texture by name, and how the
 * kind of that texture decides process data, signature and generated code. The fixture starts the
 * graphics manager and writes one small file per kind, along with the missing texture that stands
 * in when a name gives none. Several tests then change render options or hardware capabilities in
 * place, which the fixture saves beforehand and restores afterwards. The later tests carry texture
 * names through packed graphs and settings.
 */
#include "TestProcesses.h"
#include "texture/TextureFile.h"
#include "graphics/GraphicsMgr.h"
#include "interface/SettingInterface.h"
#include "shaders/BasicProcesses.h"
#include "shaders/TextureProcesses.h"
#include "support/DataFolderTest.h"
#include "world/NodeTree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Kz;
using namespace KzTest;

namespace
{
	typedef std::unique_ptr<Process> ProcessPointer;

	// The first three fields make the file; the last two are what a process must report for it.
	// WriteTexture ignores those two, so the missing texture can pass zeros.
	struct TextureCase
	{
		const char		*name;
		Type			textureType;
		uint32			textureFlags;
		int32			target;
		int32			texcoordCount;
	};

	// "Tex/brick" and "Tex/palette" differ only in the flag, so a difference between their
	// signatures or code comes from the flag alone. An array takes three coordinates like a
	// volume, though its images are flat.
	const TextureCase kTextureCases[] =
	{
		{"Tex/brick", '2D2D', 0, kProcessTexture2D, 2},
		{"Tex/volume", '3D3D', 0, kProcessTexture3D, 3},
		{"Tex/cube", 'CUBE', 0, kProcessTextureCube, 3},
		{"Tex/rect", 'RECT', 0, kProcessTextureRectangle, 2},
		{"Tex/array", 'AR2D', 0, kProcessTextureArray2D, 3},
		{"Tex/palette", '2D2D', kTexturePalette, kProcessTexture2D, 2}
	};

	// A working folder with textures of every kind, and a display with its graphics manager to make them.
	class TextureProcessesTest : public DataFolderTest
	{
		private:

			GraphicsCapabilities	savedCapabilities;
			uint32					savedOptions = 0;

		protected:

			void SetUp(void) override
			{
				// The folders have to come first, since the file streams in WriteTexture create
				// none.
				ASSERT_NO_FATAL_FAILURE(StartData("shaders", {"Tex", "Kz"}));
				ASSERT_NO_FATAL_FAILURE(StartGraphics());
				// The tests make processes by type code through Process::New, which needs the
				// types registered.
				RegisterTestProcesses();

				for (const TextureCase& c : kTextureCases)
				{
					WriteTexture(c);
				}

				WriteTexture({"Kz/missing", '2D2D', 0, 0, 0});
				// A copy of the whole structure, because tests overwrite single fields of the
				// manager's own record.
				savedCapabilities = *TheGraphicsMgr->GetCapabilities();
				savedOptions = TheGraphicsMgr->GetRenderOptionFlags();
			}

			void TearDown(void) override
			{
				// TearDown also runs after a failed SetUp, when there may be no manager to restore
				// anything to.
				if (TheGraphicsMgr)
				{
					Capabilities() = savedCapabilities;
					TheGraphicsMgr->SetRenderOptionFlags(savedOptions);
				}

				DataFolderTest::TearDown();
			}

			// The driver's answers, changed in place to stand for other hardware.
			static GraphicsCapabilities& Capabilities(void)
			{
				// Writes through this reference reach the record that the manager itself reads, so
				// they last until TearDown copies the saved one back.
				return (const_cast<GraphicsCapabilities&>(*TheGraphicsMgr->GetCapabilities()));
			}

			static void WriteTexture(const TextureCase& c)
			{
				TextureContent content;
				// A volume gets 4 slices and an array 2 layers; the other kinds have a depth of 1.
				int32 depth = (c.textureType == '3D3D') ? 4 : ((c.textureType == 'AR2D') ? 2 : 1);
				content.header = MakeHeader(c.textureType, 'RGBA', 4, 4, 1);
				content.header.textureDepth = depth;
				content.header.textureFlags = c.textureFlags;
				// A cube needs an image chain for each of its six faces.
				AddChain(content, 4, (c.textureType == 'CUBE') ? 6 : 1);
				Bytes data = TextureFileBuilder().Build({content}, false);
				std::ofstream stream(std::string("Data/Test/") + c.name + ".tex", std::ios::binary | std::ios::trunc);
				stream.write(reinterpret_cast<const char *>(data.data()), (std::streamsize) data.size());
			}

			// The texture of a name, without keeping a reference.
			static Texture *Find(const char *name)
			{
				// Get adds a reference, which is given back at once so that the counts checked by
				// the tests are those of the processes. The result is fit for use only while
				// something else holds the texture.
				Texture *texture = Texture::Get(name, 0);
				if (texture)
				{
					texture->Release();
				}

				return (texture);
			}
	};

	ShaderCompileState State(bool arb)
	{
		return (ShaderCompileState{kShaderAmbient, kShaderVariantNoFog, arb, nullptr, nullptr, nullptr});
	}

	std::string Code(const Process *process, bool arb)
	{
		// The joined text still has its placeholders, such as #, %0 and %IMG0, because nothing has
		// fitted the snippets into a program yet. Expected strings in the tests are written in
		// that form.
		const char *code[kMaxProcessSnippetCount];
		int32 count = (arb) ? process->GenerateArbCode(State(true), code) : process->GenerateGlslCode(State(false), code);
		std::string text;
		for (int32 a = 0; a < count; a++)
		{
			text += code[a];
		}

		return (text);
	}

	// Hands the same process back, so that naming it can be part of an initialiser. Ownership does
	// not change.
	TextureMapProcess *Named(TextureMapProcess *process, const char *name)
	{
		process->SetTextureName(name);
		return (process);
	}
}

TEST_F(TextureProcessesTest, TexturesComeByNameWithTheMissingTextureInPlaceOfNone)
{
	TextureMapProcess process;
	EXPECT_EQ(process.GetPortCount(), 1);
	EXPECT_STREQ(process.GetPortName(0), "TEXC");
	EXPECT_EQ(process.GetPortFlags(0), 0U);

	process.SetTextureName("Tex/brick");
	Texture *brick = Find("Tex/brick");
	ASSERT_NE(brick, nullptr);
	EXPECT_EQ(process.GetTexture(), brick);
	EXPECT_STREQ(process.GetTextureName(), "Tex/brick");
	// The one reference is the process's own, as Find has returned the one it took.
	EXPECT_EQ(brick->GetReferenceCount(), 1);

	// The process's own name again: the texture is found again, the name stays whole.
	process.SetTextureName(process.GetTextureName());
	EXPECT_EQ(process.GetTexture(), brick);
	// Setting a name again must give up the old reference as the new one is taken, or the count
	// would climb to 2.
	EXPECT_EQ(brick->GetReferenceCount(), 1);

	// A replica holds the same texture with one more reference.
	ProcessPointer replica(process.Replicate());
	EXPECT_EQ(static_cast<TextureMapProcess *>(replica.get())->GetTexture(), brick);
	EXPECT_STREQ(static_cast<TextureMapProcess *>(replica.get())->GetTextureName(), "Tex/brick");
	EXPECT_EQ(brick->GetReferenceCount(), 2);
	replica.reset();
	EXPECT_EQ(brick->GetReferenceCount(), 1);

	// Names that cannot load, or may not become a path, leave the process to sample the missing texture.
	Texture *missing = Find("Kz/missing");
	ASSERT_NE(missing, nullptr);
	for (const char *name : {"Tex/none", "../Test/Tex/brick", "/Tex/brick", ""})
	{
		// Made anew for each name, so its reference to the missing texture is gone before the next
		// name is tried and the count below can be 1 each time.
		TextureMapProcess absent;
		absent.SetTextureName(name);
		// The name is kept as given even though it led to no texture; only the texture is
		// replaced.
		EXPECT_STREQ(absent.GetTextureName(), name);
		EXPECT_EQ(absent.GetTexture(), missing) << name;
		EXPECT_EQ(absent.GetTexture(), missing) << "kept after the first question";
		// GetTexture was called twice by now, yet holds one reference: asking does not add to the
		// count.
		EXPECT_EQ(missing->GetReferenceCount(), 1);
	}

	// A texture given directly clears the name; giving the held one again changes nothing.
	Texture *stone = Texture::Get("Tex/volume", 0);
	ASSERT_NE(stone, nullptr);
	// The test keeps the reference from Get while the process adds its own, and the brick loses
	// its last holder here.
	process.SetTexture(stone);
	EXPECT_STREQ(process.GetTextureName(), "");
	EXPECT_EQ(process.GetTexture(), stone);
	EXPECT_EQ(Texture::GetActiveTextureCount(), 1) << "the brick went with its last reference";
	process.SetTexture(stone);
	// One reference belongs to the test and one to the process; setting the same texture twice did
	// not make a third.
	EXPECT_EQ(stone->GetReferenceCount(), 2);
	stone->Release();

	// Names are cut to 95 characters; a null name clears both.
	std::string longName = "Tex/" + std::string(120, 'a');
	// The name has 4 + 120 = 124 characters, so the cut leaves "Tex/" and 91 letters. The stone
	// also loses its last holder here, which lets the active count reach zero below.
	process.SetTextureName(longName.c_str());
	EXPECT_EQ(std::string(process.GetTextureName()), longName.substr(0, 95));
	process.SetTextureName(nullptr);
	EXPECT_STREQ(process.GetTextureName(), "");
	EXPECT_EQ(Texture::GetActiveTextureCount(), 0);
}

TEST_F(TextureProcessesTest, TextureKindShapesDataSignatureAndCode)
{
	VertexColorProcess source;
	// An index that is easy to recognise when it turns up as the second word of the signature.
	source.SetEmissionIndex(5);

	for (const TextureCase& c : kTextureCases)
	{
		TextureMapProcess process;
		process.SetTextureName(c.name);
		Texture *texture = process.GetTexture();
		ASSERT_NE(texture, nullptr) << c.name;
		ASSERT_EQ(texture, Find(c.name));
		EXPECT_EQ(texture->GetTextureType(), c.textureType);

		ProcessData data;
		process.GenerateProcessData(State(true), &data);
		EXPECT_TRUE(data.lateRegisterFlag) << c.name;
		EXPECT_FALSE(data.earlyRegisterFlag);
		EXPECT_EQ(data.textureCount, 1);
		EXPECT_EQ(data.textureReference[0].textureObject, texture->GetTextureObject());
		EXPECT_EQ(data.textureReference[0].textureTarget, c.target) << c.name;
		EXPECT_EQ(data.resultComponentCount, 4);
		EXPECT_EQ(data.inputComponentCount[0], c.texcoordCount) << c.name;

		// The coordinates' source, then the kind, with bit 31 for a palette texture.
		Route route(&source, &process, 0);
		uint32 words[8];
		ASSERT_EQ(process.GenerateSignature(State(true), words), 3);
		EXPECT_EQ(words[0], (uint32) 'TEXM');
		EXPECT_EQ(words[1], 5U);
		// Bit 31 is free because the characters of a type code are below 128. For the palette,
		// '2D2D' is 0x32443244 and becomes 0xB2443244, so it cannot share a signature with a plain
		// 2D texture.
		EXPECT_EQ(words[2], c.textureType | ((c.textureFlags) ? 0x80000000U : 0U)) << c.name;

		// Palette textures are read at their base level.
		bool palette = (c.textureFlags != 0);
		// TXB takes its bias from the w component, so the coordinates move to temp first; GLSL
		// passes the bias as an argument. The strong negative bias keeps the read at the largest
		// level, and the target is written out as 2D instead of being left to %TRG0.
		EXPECT_EQ(Code(&process, true), (palette) ? "MOV\t\ttemp.xy, %0;\nMOV\t\ttemp.w, -10.0;\nTXB\t\t#, temp, %IMG0, 2D;\n" : "TEX\t\t#, %0, %IMG0, %TRG0;\n") << c.name;
		EXPECT_EQ(Code(&process, false), (palette) ? "# = texture2D(%IMG0, %0, -10.0);\n" : "# = %TRG0(%IMG0, %0);\n") << c.name;
	}

	// Without a texture of its own the process reads, and signs, the missing texture.
	TextureMapProcess unnamed;
	uint32 words[8];
	// With no route there is no word for a source, so the kind moves up from the third word to the
	// second.
	ASSERT_EQ(unnamed.GenerateSignature(State(true), words), 2);
	EXPECT_EQ(words[1], (uint32) '2D2D');
	EXPECT_EQ(unnamed.GetTexture(), Find("Kz/missing"));
}

TEST_F(TextureProcessesTest, NormalMapsExpandAndNormaliseAsTheOptionsSay)
{
	struct NormalCase
	{
		const char		*name;
		bool			normalize;
		// Stands for the fragment program 2 extension, which allows the short MADH and NRMH
		// instructions.
		bool			halfPrecision;
		const char		*arb;
		const char		*glsl;
	};

	// Times 2.0 less 1.0 turns a stored 0..1 into -1..1, so 0.5 becomes 0. A palette texture is
	// expanded but not normalised, even with the option on. Without half precision the assembly
	// normalises in three steps: dot product, reciprocal square root and multiply. The GLSL text
	// is the same with or without the extension, as the two brick rows show.
	const NormalCase cases[] =
	{
		{"Tex/palette", true, true,
			"MOV\t\ttemp.xy, %0;\nMOV\t\ttemp.w, -10.0;\nTXB\t\t#, temp, %IMG0, 2D;\nMAD\t\t#.xyz, ##, 2.0, -1.0;\n",
			"# = texture2D(%IMG0, %0, -10.0);\n#.xyz = #.xyz * 2.0 - 1.0;\n"},
		{"Tex/brick", true, true,
			"TEX\t\t#, %0, %IMG0, %TRG0;\nMADH\t\t#.xyz, ##, 2.0, -1.0;\nNRMH\t\t#.xyz, ##;\n",
			"# = %TRG0(%IMG0, %0);\n#.xyz = normalize(#.xyz * 2.0 - 1.0);\n"},
		{"Tex/brick", true, false,
			"TEX\t\t#, %0, %IMG0, %TRG0;\nMAD\t\t#.xyz, ##, 2.0, -1.0;\nDP3\t\ttemp.x, ##, ##;\nRSQ\t\ttemp.x, temp.x;\nMUL\t\t#.xyz, ##, temp.x;\n",
			"# = %TRG0(%IMG0, %0);\n#.xyz = normalize(#.xyz * 2.0 - 1.0);\n"},
		{"Tex/cube", false, true,
			"TEX\t\t#, %0, %IMG0, %TRG0;\nMAD\t\t#.xyz, ##, 2.0, -1.0;\n",
			"# = %TRG0(%IMG0, %0);\n#.xyz = #.xyz * 2.0 - 1.0;\n"}
	};

	for (const NormalCase& c : cases)
	{
		// Replaces the whole set of flags, so no other option can influence the code; TearDown
		// brings the saved set back.
		TheGraphicsMgr->SetRenderOptionFlags((c.normalize) ? kRenderOptionNormalizeBumps : 0);
		Capabilities().extensionFlags[kExtensionFragmentProgram2] = c.halfPrecision;

		ProcessPointer normal(Process::New('NRMM'));
		ASSERT_NE(normal, nullptr);
		// The cast on the next line relies on this: the process has to be a kind of texture map.
		EXPECT_EQ(normal->GetBaseProcessType(), (Type) kProcessBaseTextureMap);
		static_cast<TextureMapProcess *>(normal.get())->SetTextureName(c.name);
		EXPECT_EQ(Code(normal.get(), true), c.arb) << c.name << c.normalize << c.halfPrecision;
		EXPECT_EQ(Code(normal.get(), false), c.glsl) << c.name << c.normalize << c.halfPrecision;

		ProcessData data;
		normal->GenerateProcessData(State(true), &data);
		EXPECT_TRUE(data.lateRegisterFlag);
		EXPECT_EQ(data.resultComponentCount, 4);
	}
}

TEST_F(TextureProcessesTest, SomeTexturesNeedGlsl)
{
	struct CompatibleCase
	{
		const char		*name;
		bool			gpuProgram4;
		uint16			vendor;
		bool			expect;
	};

	// An array depends on GPU program 4 and a palette on the vendor. The palette rows give each
	// vendor the less helpful setting of the other field, and the brick passes with both against
	// it, so neither field matters outside its own kind.
	const CompatibleCase cases[] =
	{
		{"Tex/array", false, kVendorNvidia, false},
		{"Tex/array", true, kVendorNvidia, true},
		{"Tex/palette", true, kVendorATI, false},
		{"Tex/palette", false, kVendorIntel, true},
		{"Tex/brick", false, kVendorATI, true}
	};

	for (const CompatibleCase& c : cases)
	{
		// Both fields are written for every case, so no case inherits an answer from the one
		// before.
		Capabilities().featureFlags[kFeatureGpuProgram4] = c.gpuProgram4;
		Capabilities().hardwareVendor = c.vendor;

		TextureMapProcess process;
		process.SetTextureName(c.name);
		EXPECT_EQ(process.ArbCompatible(State(true)), c.expect) << c.name << " " << c.gpuProgram4 << " " << c.vendor;
	}
}

TEST_F(TextureProcessesTest, TextureNamesReadBackFromAGraphInBothByteOrders)
{
	GraphLayout layout;
	// The lambdas write class data for GraphStream only. The last process has an empty name and no
	// route, which covers a texture map with nothing set.
	layout.processes =
	{
		{'VCOL', 0.0F, 0, 0, ""},
		{'TEXM', 0.0F, 0, 0, "", [](PackedStream& s) { s.Text("Tex/brick"); }},
		{'NRMM', 0.0F, 0, 0, "", [](PackedStream& s) { s.Text("Tex/rect"); }},
		{'TEXM', 0.0F, 0, 0, "", [](PackedStream& s) { s.Text(""); }}
	};

	layout.routes = {{0, 1, 0, false, 'xyzw'}, {1, 2, 0, false, 'yxzw'}};

	ShaderGraph built;
	BuildGraph(layout, &built);
	// BuildGraph does not run the classData functions, so the names are set here by position in
	// the list. They must match the names in the layout, or the byte comparison below fails; the
	// fourth process stays unnamed.
	Named(static_cast<TextureMapProcess *>(built.GetFirstNode()->Next()), "Tex/brick");
	Named(static_cast<TextureMapProcess *>(built.GetFirstNode()->Next()->Next()), "Tex/rect");

	// A packer without a buffer only counts. The same graph is then packed again into a buffer of
	// exactly that size, so both passes must use the same flags.
	Packer measure;
	ShaderAttribute::PackGraph(&built, measure, 0);
	std::vector<uint8> bytes(measure.GetSize());
	Packer packer(bytes.data(), (uint32) bytes.size());
	ShaderAttribute::PackGraph(&built, packer, 0);
	EXPECT_EQ(bytes, GraphStream(layout, false, false).bytes);

	for (bool foreign : {false, true})
	{
		ShaderGraph graph;
		PackedStream stream = GraphStream(layout, foreign, false);
		Unpacker data = stream.Read();
		ASSERT_EQ(ShaderAttribute::UnpackGraph(&graph, data, 0), kEngineOkay);
		// The text shows types, values, positions and routes but no class data, so the texture
		// names need the separate checks that follow.
		EXPECT_EQ(ToString(DescribeGraph(&graph)), ToString(layout));

		const TextureMapProcess *map = static_cast<const TextureMapProcess *>(graph.GetFirstNode()->Next());
		const TextureMapProcess *normal = static_cast<const TextureMapProcess *>(map->Next());
		const TextureMapProcess *unnamed = static_cast<const TextureMapProcess *>(normal->Next());
		EXPECT_STREQ(map->GetTextureName(), "Tex/brick");
		EXPECT_EQ(map->GetTexture(), Find("Tex/brick"));
		EXPECT_EQ(normal->GetTexture(), Find("Tex/rect"));
		EXPECT_EQ(unnamed->GetTexture(), Find("Kz/missing"));
	}

	// A name longer than a process holds fails the graph, which then holds no texture.
	GraphLayout longer;
	// 4 + 92 = 96 characters, one more than a process holds. SetTextureName cuts such a name,
	// whereas reading it from a graph is an error.
	std::string longName = "Tex/" + std::string(92, 'b');
	longer.processes = {{'TEXM', 0.0F, 0, 0, "", [&longName](PackedStream& s) { s.Text(longName.c_str()); }}};
	ShaderGraph graph;
	PackedStream stream = GraphStream(longer, true, false);
	Unpacker data = stream.Read();
	EXPECT_EQ(ShaderAttribute::UnpackGraph(&graph, data, 0), kPackDataInvalid);
	EXPECT_EQ(graph.GetNodeCount(), 0);
}

TEST_F(TextureProcessesTest, TextureNameSettingLoadsTheTexture)
{
	for (Type type : {'TEXM', 'NRMM'})
	{
		ProcessPointer process(Process::New(type));
		TextureMapProcess *map = Named(static_cast<TextureMapProcess *>(process.get()), "Tex/brick");
		ASSERT_EQ(map->GetSettingCount(), 2);

		// The caller owns the setting that GetSetting returns, hence the smart pointer. Index 1 is
		// the last of the two, and index 2 gives null further down.
		std::unique_ptr<Setting> setting(map->GetSetting(1));
		// Fatal on a mismatch, because the casts below are valid only for a resource setting.
		ASSERT_EQ(setting->GetSettingType(), (Type) 'RSRC');
		EXPECT_EQ(setting->GetSettingIdentifier(), (Type) 'TNAM');
		EXPECT_STREQ(static_cast<const ResourceSetting *>(setting.get())->GetResourceName(), "Tex/brick");
		const ResourceSettingInterface *picker = static_cast<const ResourceSettingInterface *>(setting->GetSettingInterface());
		EXPECT_EQ(picker->GetResourceDescriptor(), &Resource<TextureResource>::descriptor);
		EXPECT_EQ(picker->GetPickerFlags(), 0U);
		EXPECT_EQ(map->GetSetting(2), nullptr);

		// Built apart from the process, with the same identifier but another name, as if a user
		// had picked a new texture. Applying it must replace the brick as well as the stored name.
		ResourceSetting applied('TNAM', "Tex/cube", "", "", &Resource<TextureResource>::descriptor);
		map->SetSetting(&applied);
		EXPECT_STREQ(map->GetTextureName(), "Tex/cube");
		EXPECT_EQ(map->GetTexture(), Find("Tex/cube"));
	}
}
