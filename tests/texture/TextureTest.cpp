/*
 * Checks how textures are made from files and from headers in memory, by running the engine's
 * loader against a live GL context. A test has TextureFileBuilder lay out a file, writes it under
 * Data/Test/Tex, fetches it as Tex/name and compares sizes, formats, parameters and texels read
 * back from GL with the content it built. Damaged files go through LoadFailure, which expects no
 * texture and hands back the reason. Settings and managers must be in the wanted state before a
 * load, and a texture obtained carries a reference that the test has to release.
 */
#include "texture/TextureFile.h"
#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "core/Packing.h"
#include "core/Text.h"
#include "core/Variables.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/GraphicsMgr.h"
#include "platform/PlatformWindow.h"
#include "support/DataFolderTest.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace Kz;
using namespace KzTest;

namespace
{
	// A working folder with "Data/", the engine, its window, the resource manager and a display with its
	// graphics manager, made in the engine's order.
	class TextureTest : public DataFolderTest
	{
		protected:

			void SetUp(void) override
			{
				// A failure here returns from SetUp at once, so the graphics are not started
				// without the data folder.
				ASSERT_NO_FATAL_FAILURE(StartData("texture", {"Tex"}));
				ASSERT_NO_FATAL_FAILURE(StartGraphics());
			}

			static void WriteTexture(const char *name, const Bytes& data)
			{
				// Truncates, so a shorter file keeps no tail of an earlier one with the same name.
				std::ofstream stream(std::string("Data/Test/Tex/") + name + ".tex", std::ios::binary | std::ios::trunc);
				stream.write(reinterpret_cast<const char *>(data.data()), (std::streamsize) data.size());
			}

			static void WriteTexture(const char *name, const std::vector<TextureContent>& contents, bool foreign = false)
			{
				WriteTexture(name, TextureFileBuilder().Build(contents, foreign));
			}

			// Returns a reference that the caller must release. A failure is recorded without
			// ending the test, so callers check for null before they use the texture.
			static Texture *Load(const char *name, int32 index = 0)
			{
				EngineResult result = kEngineOkay;
				Texture *texture = Texture::Get((std::string("Tex/") + name).c_str(), index, &result);
				EXPECT_EQ(result, kEngineOkay) << name;
				return (texture);
			}

			static EngineResult LoadFailure(const char *name)
			{
				EngineResult result = kEngineOkay;
				Texture *texture = Texture::Get((std::string("Tex/") + name).c_str(), 0, &result);
				EXPECT_EQ(texture, nullptr) << name;
				// A texture that loads against expectation is given back, so it does not disturb
				// later checks.
				if (texture)
				{
					texture->Release();
				}

				return (result);
			}

			static void SetVariable(const char *name, const char *value)
			{
				// SetValue follows InitVariable, so the result does not rest on what InitVariable
				// does with a variable that exists already.
				TheEngine->InitVariable(name, value)->SetValue(value);
			}

			// Runs a whole frame, since rebuilding textures after a changed setting or display
			// mode waits for the next one.
			static void RunFrame(void)
			{
				TheGraphicsMgr->BeginFrame();
				TheGraphicsMgr->EndFrame();
			}
	};

	GLenum GetTarget(const Texture *texture)
	{
		return (texture->GetTextureObject()->GetTextureTarget());
	}

	// Unbinding first makes unit 0 the active one, whatever the frame bound last.
	void BindOnUnitZero(const Texture *texture)
	{
		Render::UnbindTexture(0, texture->GetTextureObject());
		Render::BindTexture(0, texture->GetTextureObject());
	}

	GLint GetLevelValue(const Texture *texture, GLenum target, int32 level, GLenum name)
	{
		BindOnUnitZero(texture);
		// GL leaves value alone when the query fails, so a failed query shows as -1, which matches
		// none of the expected values.
		GLint value = -1;
		glGetTexLevelParameteriv(target, level, name, &value);
		return (value);
	}

	GLint GetLevelValue(const Texture *texture, int32 level, GLenum name)
	{
		return (GetLevelValue(texture, GetTarget(texture), level, name));
	}

	GLint GetParameter(const Texture *texture, GLenum name)
	{
		BindOnUnitZero(texture);
		GLint value = -1;
		glGetTexParameteriv(GetTarget(texture), name, &value);
		return (value);
	}

	float GetFloatParameter(const Texture *texture, GLenum name)
	{
		Render::BindTexture(0, texture->GetTextureObject());
		GLfloat value = -1.0F;
		glGetTexParameterfv(GetTarget(texture), name, &value);
		return (value);
	}

	Bytes ReadLevel(const Texture *texture, GLenum target, int32 level, GLenum format, GLenum type, size_t size)
	{
		Render::BindTexture(0, texture->GetTextureObject());
		// glGetTexImage writes the whole level without knowing the buffer's length, so size must
		// cover it. Bytes past the level keep 0xEE, which lets two textures be compared with one
		// generous size.
		Bytes image(size, 0xEE);
		glGetTexImage(target, level, format, type, image.data());
		return (image);
	}

	// An 8 x 4 'RGBA' texture with alpha and its full chain of four levels.
	TextureContent MakePlainContent(void)
	{
		TextureContent content;
		// The levels are 8 x 4, 4 x 2, 2 x 1 and 1 x 1 texels, or 128, 32, 8 and 4 bytes. Their
		// seeds are 0, 16, 32 and 48, so no two levels start alike and a mixed-up level shows.
		content.header = MakeHeader('2D2D', 'RGBA', 8, 4, 4, 'ALFA');
		AddChain(content, 4);
		return (content);
	}
}

TEST_F(TextureTest, LoadsA2DTextureWithEveryLevel)
{
	TextureContent content = MakePlainContent();
	WriteTexture("plain", {content});

	Texture *texture = Load("plain");
	ASSERT_NE(texture, nullptr);
	EXPECT_TRUE(texture->Active());
	EXPECT_EQ(GetTarget(texture), (GLenum) GL_TEXTURE_2D);
	EXPECT_EQ(texture->GetTextureWidth(), 8);
	EXPECT_EQ(texture->GetAlphaSemantic(), (Type) 'ALFA');

	const int32 sizes[4][2] = {{8, 4}, {4, 2}, {2, 1}, {1, 1}};
	for (int32 level = 0; level < 4; level++)
	{
		EXPECT_EQ(GetLevelValue(texture, level, GL_TEXTURE_WIDTH), sizes[level][0]) << level;
		EXPECT_EQ(GetLevelValue(texture, level, GL_TEXTURE_HEIGHT), sizes[level][1]) << level;
		EXPECT_EQ(GetLevelValue(texture, level, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8) << level;
		// The bytes must come back unchanged, as the stored texels, the internal format and the
		// format read are all 8-bit RGBA.
		EXPECT_EQ(ReadLevel(texture, GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, content.images[level].size()), content.images[level]) << level;
	}

	EXPECT_EQ(GetParameter(texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
	EXPECT_EQ(GetParameter(texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);

	// The whole chain was read, and it is charged while the texture is active.
	uint32 chain = 128 + 32 + 8 + 4;
	EXPECT_EQ(texture->GetChargedBytes(), chain);
	// The total equals this one texture's charge, so no other charged texture may be active here.
	EXPECT_EQ(Texture::GetTextureMemoryTotal(), (uint64) chain);
	EXPECT_EQ(GetTestTextureCount(), 1);

	// Release returns the references that are left. At 0 the texture is gone and the pointer must
	// not be used again.
	EXPECT_EQ(texture->Release(), 0);
	EXPECT_EQ(GetTestTextureCount(), 0);
}

TEST_F(TextureTest, NamesFromOutsideFallBackWhenTheyCannotBeOpened)
{
	WriteTexture("plain", {MakePlainContent()});
	// Both files hold the same content, so only the pointers tell which of them a name gave.
	WriteTexture("spare", {MakePlainContent()});

	Texture *plain = Texture::GetWithFallback("Tex/plain", 0, "Tex/spare");
	Texture *spare = Texture::Get("Tex/spare");
	ASSERT_NE(plain, nullptr);
	ASSERT_NE(spare, nullptr);
	EXPECT_NE(plain, spare);

	// A name that would leave the data, an empty one and a missing one all give the fallback.
	for (const char *name : {"../Test/Tex/plain", "/Tex/plain", "", "Tex/absent"})
	{
		// The first name would lead back to an existing file if it were followed, so getting spare
		// shows that the name itself is refused. Every call adds a reference to spare, which is
		// given back below.
		Texture *texture = Texture::GetWithFallback(name, 0, "Tex/spare");
		EXPECT_EQ(texture, spare) << name;
		if (texture)
		{
			texture->Release();
		}
	}

	// Without a fallback the failure comes through as null, and a null name counts as one that
	// cannot be opened.
	EXPECT_EQ(Texture::GetWithFallback("Tex/absent", 0, nullptr), nullptr);
	EXPECT_EQ(Texture::GetWithFallback(nullptr, 0, nullptr), nullptr);

	plain->Release();
	spare->Release();
}

TEST_F(TextureTest, LoadsACubeMapFaceByFace)
{
	TextureContent content;
	content.header = MakeHeader('CUBE', 'BGRA', 4, 4, 3);
	// Six faces on each of three levels make 18 images. The faces of a level lie side by side, so
	// face 2 of level 1 is image 8.
	AddChain(content, 4, 6);
	WriteTexture("cube", {content});

	Texture *texture = Load("cube");
	ASSERT_NE(texture, nullptr);
	EXPECT_EQ(GetTarget(texture), (GLenum) GL_TEXTURE_CUBE_MAP);

	// Without alpha the texels are stored as B, G, R, x and uploaded as RGB.
	for (int32 level = 0; level < 3; level++)
	{
		for (int32 face = 0; face < 6; face++)
		{
			// The six face targets have consecutive values in the order +X, -X, +Y, -Y, +Z, -Z.
			GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
			EXPECT_EQ(GetLevelValue(texture, target, level, GL_TEXTURE_WIDTH), 4 >> level);
			EXPECT_EQ(GetLevelValue(texture, target, level, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB8);
			const Bytes& stored = content.images[level * 6 + face];
			Bytes read = ReadLevel(texture, target, level, GL_BGRA, GL_UNSIGNED_BYTE, stored.size());
			for (size_t texel = 0; texel < stored.size(); texel += 4)
			{
				// The fourth byte is left out: an RGB texture reads back full alpha, whatever x
				// was stored.
				ASSERT_EQ(0, memcmp(&read[texel], &stored[texel], 3)) << level << " " << face << " " << texel;
			}
		}
	}

	texture->Release();
}

TEST_F(TextureTest, LoadsAVolumeWithItsDepthHalving)
{
	TextureContent content;
	content.header = MakeHeader('3D3D', 'LUMI', 4, 2, 3);
	// Must be set before AddChain, which reads it. The levels become 4 x 2 x 8, 2 x 1 x 4 and 1 x
	// 1 x 2.
	content.header.textureDepth = 8;
	content.header.wrapMode[2] = 'CLMP';
	AddChain(content, 1);
	WriteTexture("volume", {content});

	Texture *texture = Load("volume");
	ASSERT_NE(texture, nullptr);
	EXPECT_EQ(GetTarget(texture), (GLenum) GL_TEXTURE_3D);
	EXPECT_EQ(GetLevelValue(texture, 2, GL_TEXTURE_DEPTH), 2);
	EXPECT_EQ(GetLevelValue(texture, 2, GL_TEXTURE_WIDTH), 1);
	EXPECT_EQ(GetParameter(texture, GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
	// Level 1 has rows of two bytes, so it matches the stored image only while GL packs rows
	// without padding.
	EXPECT_EQ(ReadLevel(texture, GL_TEXTURE_3D, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, content.images[1].size()), content.images[1]);
	texture->Release();
}

TEST_F(TextureTest, DetailLevelUploadsFromALowerLevelAndReadsOnlyFromThere)
{
	TextureContent content;
	content.header = MakeHeader('2D2D', 'LUMI', 16, 16, 5);
	AddChain(content, 1);

	// A single-level texture keeps its size whatever the detail level.
	TextureContent single;
	single.header = MakeHeader('2D2D', 'LUMI', 16, 16, 1);
	AddChain(single, 1);

	WriteTexture("levels", {content});
	WriteTexture("single", {single});
	// Has to come before the loads, as the number of skipped levels is worked out when a texture
	// is built.
	SetVariable("textureDetailLevel", "2");

	Texture *texture = Load("levels");
	Texture *fixed = Load("single");
	ASSERT_NE(texture, nullptr);
	ASSERT_NE(fixed, nullptr);
	EXPECT_EQ(texture->GetSkipLevel(), 2);
	// GL's level 0 is now level 2 of the file: 16 >> 2 is 4. Three of the five levels remain,
	// numbered 0 to 2.
	EXPECT_EQ(GetLevelValue(texture, 0, GL_TEXTURE_WIDTH), 4);
	EXPECT_EQ(GetParameter(texture, GL_TEXTURE_MAX_LEVEL), 2);
	EXPECT_EQ(ReadLevel(texture, GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, 16), content.images[2]);
	// Only the 4 x 4, 2 x 2 and 1 x 1 levels are charged, 21 bytes; the 256 and 64 bytes of the
	// two levels above them are not.
	EXPECT_EQ(texture->GetChargedBytes(), 16U + 4U + 1U);
	EXPECT_EQ(fixed->GetSkipLevel(), 0);
	EXPECT_EQ(GetLevelValue(fixed, 0, GL_TEXTURE_WIDTH), 16);

	texture->Release();
	fixed->Release();
}

TEST_F(TextureTest, ChangingATextureSettingRebuildsTexturesAtTheNextFrame)
{
	WriteTexture("levels", {MakePlainContent()});
	Texture *texture = Load("levels");
	ASSERT_NE(texture, nullptr);
	// A frame without a changed setting leaves the texture active.
	RunFrame();
	EXPECT_TRUE(texture->Active());

	// The change drops the GL texture and its charge at once. The object stays, and a render flag
	// asks the next frame to build it again.
	SetVariable("textureDetailLevel", "1");
	EXPECT_FALSE(texture->Active());
	EXPECT_EQ(Texture::GetActiveTextureCount(), 0);
	EXPECT_EQ(Texture::GetTextureMemoryTotal(), 0U);
	EXPECT_NE(TheGraphicsMgr->GetRenderFlags() & kRenderReactivateTextures, 0U);

	RunFrame();
	ASSERT_TRUE(texture->Active());
	EXPECT_EQ(TheGraphicsMgr->GetRenderFlags() & kRenderReactivateTextures, 0U);
	// The width is 8 >> 1, so the rebuilt texture follows the new setting.
	EXPECT_EQ(GetLevelValue(texture, 0, GL_TEXTURE_WIDTH), 4);

	// A new display mode means a new context: the texture survives and is built again in it.
	ASSERT_EQ(TheDisplayMgr->SetDisplayMode(800, 600, 1, 0), kEngineOkay);
	EXPECT_FALSE(texture->Active());
	RunFrame();
	EXPECT_TRUE(texture->Active());
	// The detail level is still 1, so GL's level 1 is the file's 2 x 1 level.
	EXPECT_EQ(GetLevelValue(texture, 1, GL_TEXTURE_WIDTH), 2);

	texture->Release();
}

TEST_F(TextureTest, SkipLevelFollowsDetailAndSizeLimits)
{
	// The arguments of one CalculateSkipLevel call and the number of top levels it should leave
	// out.
	struct SkipCase
	{
		Type		type;
		uint32		flags;
		int32		size;
		int32		levels;
		int32		detail;
		int32		paletteDetail;
		int32		expected;
	};

	// Detail gives the number of skipped levels, and a size over the limit needs skips until it
	// fits: 8192 becomes 4096 after one. A single level is kept even when it is over the limit.
	// kTextureDetailFixed takes out the detail but not the limit. For a palette texture either
	// detail value can cause skips, but a 2D one of 2048 ignores a palette detail of 2 that makes
	// one of 4096 skip two levels; a cube map of 1024 skips them too.
	const SkipCase cases[] =
	{
		{'2D2D', 0, 1024, 10, 2, 0, 2},
		{'2D2D', 0, 8192, 14, 0, 0, 1},									// over a 4096 limit
		{'2D2D', 0, 8192, 1, 2, 0, 0},									// the only level stays
		{'2D2D', kTextureDetailFixed, 1024, 10, 2, 2, 0},
		{'2D2D', kTextureDetailFixed, 8192, 14, 2, 0, 1},				// the limit still applies
		{'2D2D', kTexturePalette, 2048, 12, 0, 2, 0},					// palettes below 4096 keep their size
		{'2D2D', kTexturePalette, 4096, 13, 0, 2, 2},
		{'2D2D', kTexturePalette, 4096, 13, 1, 0, 1},
		{'CUBE', kTexturePalette, 1024, 11, 0, 2, 2},
		{'CUBE', 0, 2048, 12, 0, 0, 1},									// over a 1024 cube limit
		{'3D3D', 0, 512, 10, 0, 0, 1},									// over a 256 volume limit
		{'RECT', 0, 8192, 1, 2, 0, 0}
	};

	// The test brings its own limits, so the results do not depend on the graphics hardware. The
	// other fields stay zero.
	GraphicsLimits limits = {};
	limits.maxTextureSize = 4096;
	limits.maxCubeTextureSize = 1024;
	limits.max3DTextureSize = 256;
	for (const SkipCase& c : cases)
	{
		TextureHeader header = MakeHeader(c.type, 'RGBA', c.size, c.size, c.levels);
		header.textureFlags = c.flags;
		EXPECT_EQ(Texture::CalculateSkipLevel(&header, c.detail, c.paletteDetail, &limits), c.expected) << c.size << " " << c.flags;
	}
}

TEST_F(TextureTest, PaletteTexturesCountTheirLevelsInTiles)
{
	struct PaletteCase
	{
		int32		palette[2];
		float		bias;
	};

	// The smaller number of a pair decides: {6, 3} gets the 9 of {3, 3}, not the 8 of {6, 6}.
	const PaletteCase cases[] = {{{6, 6}, 8.0F}, {{3, 3}, 9.0F}, {{6, 3}, 9.0F}, {{2, 2}, 9.0F}};
	for (const PaletteCase& c : cases)
	{
		EXPECT_EQ(Texture::CalculatePaletteLodBias(2048, c.palette), c.bias) << c.palette[0] << " " << c.palette[1];
	}

	// The three results match log2(size) - 5, held at 0 from below: 11 - 5 is 6, 6 - 5 is 1, and
	// 16 would give -1.
	EXPECT_EQ(Texture::CalculatePaletteMaxLevel(2048), 6);
	EXPECT_EQ(Texture::CalculatePaletteMaxLevel(64), 1);
	EXPECT_EQ(Texture::CalculatePaletteMaxLevel(16), 0);

	// A strip 2048 texels wide is enough to see the settings on a real texture.
	TextureContent content;
	// From 2048 down to 1 there are twelve levels, which at a height of 1 take just 4095 bytes.
	content.header = MakeHeader('2D2D', 'LUMI', 2048, 1, 12);
	content.header.textureFlags = kTexturePalette;
	content.chunks = {{'PLTS', {6, 6}}};
	AddChain(content, 1);
	WriteTexture("palette", {content});

	Texture *texture = Load("palette");
	ASSERT_NE(texture, nullptr);
	EXPECT_EQ(texture->GetPaletteValue(0), 6);
	EXPECT_EQ(texture->GetPaletteValue(1), 6);
	EXPECT_EQ(GetFloatParameter(texture, GL_TEXTURE_LOD_BIAS), 8.0F);
	// The file goes on to level 11, but sampling has to stop at the palette limit for 2048, which
	// is 6.
	EXPECT_EQ(GetParameter(texture, GL_TEXTURE_MAX_LEVEL), 6);
	texture->Release();
}

TEST_F(TextureTest, AuxiliaryChunksSetParallaxAndPaletteValues)
{
	TextureContent plax = MakePlainContent();
	float scale = 0.5F;
	uint32 scaleWord;
	// Chunks hold 32-bit words, so the float goes in as its bit pattern.
	memcpy(&scaleWord, &scale, 4);
	// The unknown chunk comes first, so the loader has to step over its 12 bytes of payload to
	// reach 'PLAX'.
	plax.chunks = {{'ZZZZ', {7, 7, 7}}, {'PLAX', {scaleWord}}};

	TextureContent cent = MakePlainContent();
	float pair[2] = {0.25F, 0.75F};
	uint32 pairWords[2];
	memcpy(pairWords, pair, 8);
	cent.chunks = {{'CENT', {pairWords[0], pairWords[1]}}, {'PLTS', {3, 2}}};

	WriteTexture("aux", {plax, cent});
	Texture *first = Load("aux", 0);
	Texture *second = Load("aux", 1);
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	// 'PLAX' is divided by the texture's size, giving 0.5 / 8 = 0.0625 and 0.5 / 4 = 0.125, while
	// the pair in 'CENT' is taken as it stands.
	EXPECT_EQ(first->GetParallaxScale()[0], 0.5F / 8.0F);
	EXPECT_EQ(first->GetParallaxScale()[1], 0.5F / 4.0F);
	// This header has no 'PLTS' chunk, which leaves its palette values at 0.
	EXPECT_EQ(first->GetPaletteValue(0), 0);
	EXPECT_EQ(second->GetParallaxScale()[0], 0.25F);
	EXPECT_EQ(second->GetParallaxScale()[1], 0.75F);
	EXPECT_EQ(second->GetPaletteValue(0), 3);
	EXPECT_EQ(second->GetPaletteValue(1), 2);
	first->Release();
	second->Release();
}

TEST_F(TextureTest, ByteReversedFileReadsTheSameAsItsNativeForm)
{
	// Two headers share one auxiliary block, which must be turned around once only.
	TextureContent color = MakePlainContent();
	color.chunks = {{'PLTS', {6, 3}}};
	TextureContent depth;
	depth.header = MakeHeader('2D2D', 'DEP2', 4, 2, 2);
	// These words are not written a second time; the builder needs them only to see that this
	// header has chunks.
	depth.chunks = color.chunks;
	depth.shareChunks = true;
	AddChain(depth, 2);

	WriteTexture("native", {color, depth}, false);
	WriteTexture("foreign", {color, depth}, true);

	// Index 0 and then index 1 are loaded from one file, so the second header meets a block that
	// the first has already used. Turned around twice, the 6 would read as 0x06000000.
	for (int32 index = 0; index < 2; index++)
	{
		Texture *native = Load("native", index);
		Texture *foreign = Load("foreign", index);
		ASSERT_NE(native, nullptr);
		ASSERT_NE(foreign, nullptr);
		EXPECT_EQ(foreign->GetTextureWidth(), native->GetTextureWidth());
		EXPECT_EQ(foreign->GetPaletteValue(0), 6);
		EXPECT_EQ(foreign->GetPaletteValue(1), 3);
		EXPECT_EQ(foreign->GetChargedBytes(), native->GetChargedBytes());

		// The 'DEP2' texels are read as 16-bit depth, where a missed byte swap would show.
		GLenum format = (index == 0) ? GL_RGBA : GL_DEPTH_COMPONENT;
		GLenum type = (index == 0) ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT;
		// The depth texture has just two levels, which sets the bound for both.
		for (int32 level = 0; level < 2; level++)
		{
			EXPECT_EQ(GetLevelValue(foreign, level, GL_TEXTURE_INTERNAL_FORMAT), GetLevelValue(native, level, GL_TEXTURE_INTERNAL_FORMAT));
			// 128 bytes are exactly level 0 of the color texture. Smaller levels leave a tail of
			// 0xEE, the same in both buffers.
			EXPECT_EQ(ReadLevel(foreign, GL_TEXTURE_2D, level, format, type, 128), ReadLevel(native, GL_TEXTURE_2D, level, format, type, 128)) << index << " " << level;
		}

		native->Release();
		foreign->Release();
	}
}

TEST_F(TextureTest, WholeLoadTurnsTheHeadersAround)
{
	TextureContent content = MakePlainContent();
	content.chunks = {{'PLTS', {6, 3}}};
	TextureLayout layout;
	// The layout is kept to find the fields again in the loaded data.
	WriteTexture("whole", TextureFileBuilder().Build({content}, true, &layout));

	TextureResource *resource = TextureResource::Get("Tex/whole");
	ASSERT_NE(resource, nullptr);
	// The layout's positions count from the first byte of the file, and the resource's data starts
	// there too.
	const uint8 *data = static_cast<const uint8 *>(resource->GetData());
	TextureHeader header;
	memcpy(&header, data + layout.headerPosition[0], sizeof(TextureHeader));
	EXPECT_EQ(header.textureType, (Type) '2D2D');
	EXPECT_EQ(header.textureWidth, 8);
	EXPECT_EQ(header.mipmapCount, 4);

	TextureMipmapData entry;
	// This is the second table entry, for the 4 x 2 level: 8 texels of 4 bytes are 32.
	memcpy(&entry, data + layout.tablePosition[0] + kTextureMipmapDataSize, sizeof(TextureMipmapData));
	EXPECT_EQ(entry.imageSize, 32U);
	int32 palette[2];
	// The 8 steps over the chunk's type and size words to its payload.
	memcpy(palette, data + layout.chunkPosition[0] + 8, 8);
	EXPECT_EQ(palette[0], 6);
	EXPECT_EQ(palette[1], 3);
	resource->Release();
}

TEST_F(TextureTest, SameNameAndIndexShareOneTexture)
{
	WriteTexture("shared", {MakePlainContent()});

	Texture *first = Load("shared");
	Texture *second = Load("shared");
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(second, first);
	EXPECT_EQ(first->GetReferenceCount(), 2);
	EXPECT_EQ(first->GetTextureResource()->GetReferenceCount(), 2);

	// Index 1 of a file with one header is header 0 again, as a texture of its own.
	Texture *other = Load("shared", 1);
	ASSERT_NE(other, nullptr);
	EXPECT_NE(other, first);
	EXPECT_EQ(other->GetTextureWidth(), 8);
	// The count was 2 with one texture requested twice and is 3 with two textures, so a texture
	// holds one reference on its resource, however often it is shared itself.
	EXPECT_EQ(first->GetTextureResource()->GetReferenceCount(), 3);
	EXPECT_EQ(GetTestTextureCount(), 2);

	// With one header in the file, index 1 is still accepted, but 2 and negative indices are not.
	EXPECT_EQ(Texture::Get("Tex/shared", 2), nullptr);
	EXPECT_EQ(Texture::Get("Tex/shared", -1), nullptr);

	// Both pointers name the same texture, so the first call leaves one reference and the second
	// ends it.
	EXPECT_EQ(second->Release(), 1);
	EXPECT_EQ(first->Release(), 0);
	EXPECT_EQ(other->Release(), 0);

	// Once released, the next request builds a new texture.
	Texture *again = Load("shared");
	ASSERT_NE(again, nullptr);
	EXPECT_EQ(again->GetReferenceCount(), 1);
	again->Release();
}

TEST_F(TextureTest, ArrayHeadersFallBackToTheNextHeaderWithoutArraySupport)
{
	TextureContent array;
	array.header = MakeHeader('AR2D', 'RGBA', 4, 4, 1, 'ALFA');
	array.header.textureDepth = 3;
	AddChain(array, 4);
	// The widths differ, 4 against 8, so a width of 8 further down shows that the second header
	// was taken.
	TextureContent plain = MakePlainContent();
	WriteTexture("array", {array, plain});
	WriteTexture("arrayonly", {array});

	// This part runs only where GL offers array textures; the rest of the test does not need them.
	if (TheGraphicsMgr->FeatureAvailable(kFeatureTextureArray))
	{
		Texture *texture = Load("array");
		ASSERT_NE(texture, nullptr);
		EXPECT_EQ(GetTarget(texture), (GLenum) GL_TEXTURE_2D_ARRAY);
		EXPECT_EQ(GetLevelValue(texture, 0, GL_TEXTURE_DEPTH), 3);
		texture->Release();
	}

	// The extension window switches arrays off the same way.
	uint8& enabled = GraphicsCapabilities::extensionData[kExtensionTextureArray].enabledFlag;
	// The flag takes effect while a graphics manager is being made, so it has to be off before
	// New, and the existing manager has to go first.
	enabled = 0;
	Manager<GraphicsMgr>::Delete();
	EngineResult result = Manager<GraphicsMgr>::New();
	// Set back before the assertions: a failed one leaves the test at once, and the static table
	// would keep arrays off for the tests that follow. The new manager stays without them all the
	// same.
	enabled = 1;
	ASSERT_EQ(result, kEngineOkay);
	ASSERT_FALSE(TheGraphicsMgr->FeatureAvailable(kFeatureTextureArray));

	Texture *texture = Load("array");
	ASSERT_NE(texture, nullptr);
	EXPECT_EQ(GetTarget(texture), (GLenum) GL_TEXTURE_2D);
	EXPECT_EQ(texture->GetTextureWidth(), 8);
	texture->Release();

	// No header follows the array in this file, so there is nothing to fall back to.
	EXPECT_EQ(LoadFailure("arrayonly"), kTextureFormatUnsupported);
}

TEST_F(TextureTest, BlockCompressedLevelsGoToGLAsTheyAre)
{
	ASSERT_TRUE(TheGraphicsMgr->FeatureAvailable(kFeatureTextureCompressionS3TC));

	// 8 x 8 texels are 2 x 2 blocks; the 2 x 2 and 1 x 1 levels take one block each.
	TextureContent dxt1;
	dxt1.header = MakeHeader('2D2D', 'S3TC', 8, 8, 4);
	// Given by hand, because AddChain sizes images by texel and not by block. Blocks without alpha
	// take 8 bytes, so the levels hold 32, 8, 8 and 8.
	dxt1.images = {MakeImage(4, 1, 1, 8, 1), MakeImage(1, 1, 1, 8, 2), MakeImage(1, 1, 1, 8, 3), MakeImage(1, 1, 1, 8, 4)};
	TextureContent dxt5;
	dxt5.header = MakeHeader('2D2D', 'S3TC', 4, 4, 1, 'ALFA');
	// With alpha the format is DXT5, whose one block for 4 x 4 texels takes 16 bytes.
	dxt5.images = {MakeImage(1, 1, 1, 16, 5)};
	WriteTexture("dxt", {dxt1, dxt5});

	Texture *opaque = Load("dxt", 0);
	Texture *alpha = Load("dxt", 1);
	ASSERT_NE(opaque, nullptr);
	ASSERT_NE(alpha, nullptr);
	EXPECT_EQ(GetLevelValue(opaque, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
	EXPECT_EQ(GetLevelValue(opaque, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 32);
	EXPECT_EQ(GetLevelValue(opaque, 3, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 8);
	EXPECT_EQ(GetLevelValue(alpha, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);

	Bytes block(16);
	Render::BindTexture(0, alpha->GetTextureObject());
	gl::glGetCompressedTexImage(GL_TEXTURE_2D, 0, block.data());
	// A block that had been decoded and compressed again would be unlikely to come back byte for
	// byte.
	EXPECT_EQ(block, dxt5.images[0]);

	opaque->Release();
	alpha->Release();
}

TEST_F(TextureTest, WrapModesAndFiltersFollowTheHeader)
{
	struct WrapCase
	{
		Type		mode;
		GLint		expected;
	};

	// 'XXXX' is no known mode and has to fall back to repeating.
	const WrapCase cases[] =
	{
		{'CLMP', GL_CLAMP_TO_EDGE}, {'CBDR', GL_CLAMP_TO_BORDER}, {'MRPT', GL_MIRRORED_REPEAT},
		{'MCLP', GL_MIRROR_CLAMP_TO_EDGE_EXT}, {'MCBD', GL_MIRROR_CLAMP_TO_BORDER_EXT}, {'REPT', GL_REPEAT}, {'XXXX', GL_REPEAT}
	};

	bool mirrorClamp = TheGraphicsMgr->ExtensionUsable(kExtensionTextureMirrorClamp);
	for (const WrapCase& c : cases)
	{
		// Without the extension, GL does not know the two modes these stand for.
		if (((c.mode == 'MCLP') || (c.mode == 'MCBD')) && (!mirrorClamp))
		{
			continue;
		}

		// Each texture gets a header of its own: in-memory textures are told apart by header address.
		TextureHeader header = MakeHeader('2D2D', 'LUMI', 2, 2, 1);
		header.wrapMode[0] = c.mode;
		// T stays clamped throughout, so a mode applied to the wrong axis would show.
		header.wrapMode[1] = 'CLMP';
		header.textureFlags = kTextureFilterNearest;
		uint8 image[4] = {1, 2, 3, 4};
		Texture *texture = Texture::Get(&header, image);
		ASSERT_NE(texture, nullptr);
		EXPECT_EQ(GetParameter(texture, GL_TEXTURE_WRAP_S), c.expected) << (const char *) Text::TypeToString(c.mode);
		EXPECT_EQ(GetParameter(texture, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
		EXPECT_EQ(GetParameter(texture, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
		EXPECT_EQ(GetParameter(texture, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
		// Has to happen before header and image leave their scope. The next round may place them
		// at the same addresses, and a texture still in the map would then be returned with the
		// old wrap mode.
		texture->Release();
	}
}

TEST_F(TextureTest, AnisotropyAndDepthComparisonFollowSettingsAndFlags)
{
	SetVariable("textureAnisotropy", "4");
	TextureHeader header = MakeHeader('2D2D', 'RGBA', 2, 2, 2);
	// Room for 2 x 2 and 1 x 1 texels of four bytes, 16 + 4, with the second level directly behind
	// the first.
	uint8 image[20] = {};
	Texture *texture = Texture::Get(&header, image);
	ASSERT_NE(texture, nullptr);
	// The texture has two levels, hence the mipmap filter.
	EXPECT_EQ(GetParameter(texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
	if (TheGraphicsMgr->ExtensionUsable(kExtensionTextureFilterAnisotropic))
	{
		// The setting of 4 is held to what GL allows.
		float expected = (TheGraphicsMgr->GetLimits()->maxTextureAnisotropy < 4.0F) ? TheGraphicsMgr->GetLimits()->maxTextureAnisotropy : 4.0F;
		EXPECT_EQ(GetFloatParameter(texture, GL_TEXTURE_MAX_ANISOTROPY_EXT), expected);
	}

	texture->Release();

	TextureHeader depthHeader = MakeHeader('2D2D', 'DEP4', 2, 2, 1);
	// The anisotropy setting is still 4, so the 1.0 expected below shows that the flag overrides
	// it.
	depthHeader.textureFlags = kTextureDepthCompare | kTextureAnisotropyOff;
	// Uses the first 16 bytes of the array, four texels of four bytes.
	Texture *depth = Texture::Get(&depthHeader, image);
	ASSERT_NE(depth, nullptr);
	EXPECT_EQ(GetLevelValue(depth, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_DEPTH_COMPONENT24);
	EXPECT_EQ(GetParameter(depth, GL_TEXTURE_COMPARE_MODE), GL_COMPARE_R_TO_TEXTURE);
	EXPECT_EQ(GetParameter(depth, GL_TEXTURE_COMPARE_FUNC), GL_LEQUAL);
	if (TheGraphicsMgr->ExtensionUsable(kExtensionTextureFilterAnisotropic))
	{
		EXPECT_EQ(GetFloatParameter(depth, GL_TEXTURE_MAX_ANISOTROPY_EXT), 1.0F);
	}

	depth->Release();
}

TEST_F(TextureTest, InMemoryTexturesAreSharedByHeaderAndImage)
{
	// The image follows the header directly when none is given.
	struct
	{
		TextureHeader	header;
		// Bytes need no alignment, so the array starts right where the header ends.
		uint8			image[16];
	} block;

	block.header = MakeHeader('2D2D', 'LUMI', 4, 4, 1);
	for (int32 a = 0; a < 16; a++)
	{
		block.image[a] = (uint8) (a * 3);
	}

	Texture *following = Texture::Get(&block.header);
	ASSERT_NE(following, nullptr);
	EXPECT_EQ(ReadLevel(following, GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, 16), Bytes(block.image, block.image + 16));
	// The image lies in the caller's memory and is not charged.
	EXPECT_EQ(following->GetChargedBytes(), 0U);
	// This call adds a reference as well, so following is released twice below.
	EXPECT_EQ(Texture::Get(&block.header), following);
	EXPECT_EQ(following->GetReferenceCount(), 2);

	// A different image pointer is a different texture.
	uint8 other[16] = {};
	Texture *separate = Texture::Get(&block.header, other);
	ASSERT_NE(separate, nullptr);
	EXPECT_NE(separate, following);
	EXPECT_EQ(ReadLevel(separate, GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, 16), Bytes(16, 0));

	EXPECT_EQ(following->Release(), 1);
	EXPECT_EQ(following->Release(), 0);
	EXPECT_EQ(separate->Release(), 0);

	// Released textures left the map: the same key builds a new one.
	Texture *fresh = Texture::Get(&block.header);
	ASSERT_NE(fresh, nullptr);
	EXPECT_EQ(fresh->GetReferenceCount(), 1);
	fresh->Release();

	// The cast picks the overload that takes a header; a bare nullptr would fit a name just as
	// well.
	EXPECT_EQ(Texture::Get(static_cast<const TextureHeader *>(nullptr)), nullptr);
}

TEST_F(TextureTest, InMemoryHeaderFindsItsImageThroughItsMipmapTable)
{
	// A cube map of two levels with its images behind a mipmap entry.
	struct
	{
		TextureHeader		header;
		TextureMipmapData	entry;
		// Six faces of 2 x 2 bytes and then six of one byte: 30 in all.
		uint8				image[6 * 4 + 6];
	} block = {};

	block.header = MakeHeader('CUBE', 'LUMI', 2, 2, 2);
	// The table offset counts from the header and the image offset from its entry, so here each is
	// the size of the struct it starts from. One entry is enough for both levels, since the later
	// faces and levels follow the first image without a gap.
	block.header.mipmapDataOffset = sizeof(TextureHeader);
	block.entry.imageOffset = sizeof(TextureMipmapData);
	for (int32 a = 0; a < 30; a++)
	{
		block.image[a] = (uint8) (a + 1);
	}

	Texture *texture = Texture::Get(&block.header);
	ASSERT_NE(texture, nullptr);
	// +Y is face 2, so it starts at 2 * 4 = 8. -Z is face 5, so on level 1 it is byte 24 + 5 = 29.
	EXPECT_EQ(ReadLevel(texture, GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, 4), Bytes(block.image + 8, block.image + 12));
	EXPECT_EQ(ReadLevel(texture, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1), Bytes(1, block.image[29]));
	texture->Release();
}

TEST_F(TextureTest, RectangleTexturesUpdateARectangleOfTheirImage)
{
	// A render-target header without an image makes an empty texture of its size.
	TextureHeader target = MakeHeader('RECT', 'RGBA', 16, 8, 1, 'ALFA');
	target.textureFlags = kTextureRenderTarget | kTextureAnisotropyOff;
	target.wrapMode[0] = target.wrapMode[1] = target.wrapMode[2] = 'CLMP';
	Texture *empty = Texture::Get(&target);
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(GetTarget(empty), (GLenum) GL_TEXTURE_RECTANGLE);
	EXPECT_EQ(GetLevelValue(empty, 0, GL_TEXTURE_WIDTH), 16);
	EXPECT_EQ(GetLevelValue(empty, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
	empty->Release();

	TextureHeader header = MakeHeader('RECT', 'RGBA', 4, 4, 1, 'ALFA');
	header.wrapMode[0] = header.wrapMode[1] = 'CLMP';
	// Update reads this array again, so it has to stay alive for as long as the texture is
	// updated. The zeros are what the first upload sees.
	uint32 image[16] = {};
	Texture *texture = Texture::Get(&header, image);
	ASSERT_NE(texture, nullptr);

	for (int32 a = 0; a < 16; a++)
	{
		// All four bytes of a texel are equal, so neither byte order nor channel order can affect
		// the comparison.
		image[a] = 0x01010101U * (uint32) (a + 1);
	}

	// Texels 1 and 2 of rows 2 and 3 change; the rectangle past the edge is cut there.
	texture->Update(Rect{1, 2, 3, 9});
	Bytes read = ReadLevel(texture, GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_UNSIGNED_BYTE, 64);
	for (int32 a = 0; a < 16; a++)
	{
		int32 x = a & 3;
		int32 y = a >> 2;
		// Right and bottom are exclusive, which leaves columns 1 and 2 of rows 2 and 3. Texels 9,
		// 10, 13 and 14 must read 10, 11, 14 and 15, and the others keep the zeros, although the
		// whole array has changed.
		uint8 expected = ((x >= 1) && (x < 3) && (y >= 2)) ? (uint8) (a + 1) : 0;
		EXPECT_EQ(read[a * 4], expected) << a;
	}

	texture->Release();
}

TEST_F(TextureTest, UnknownTextureTypeMakesAnEmpty2DTexture)
{
	TextureContent content = MakePlainContent();
	content.header.textureType = 'ABCD';
	WriteTexture("unknown", {content});

	Texture *texture = Load("unknown");
	ASSERT_NE(texture, nullptr);
	EXPECT_EQ(GetTarget(texture), (GLenum) GL_TEXTURE_2D);
	// The load itself succeeds, but GL was given no image for level 0, so the width is 0.
	EXPECT_EQ(GetLevelValue(texture, 0, GL_TEXTURE_WIDTH), 0);
	texture->Release();
}

TEST_F(TextureTest, DamagedFilesAreRefusedWithAReason)
{
	struct DamageCase
	{
		const char		*name;
		EngineResult	expected;
		// Changes the finished file in place, with the layout to find its parts. As a plain
		// function pointer it takes only lambdas without captures.
		void			(*damage)(Bytes& file, const TextureLayout& layout);
	};

	// Positions of fields in the first header and its first mipmap entry.
	static constexpr uint32 kWidth = kTexturePrologueSize + 20;
	static constexpr uint32 kFormat = kTexturePrologueSize + 16;
	static constexpr uint32 kMipmapCount = kTexturePrologueSize + 44;
	static constexpr uint32 kTableOffset = kTexturePrologueSize + 48;
	static constexpr uint32 kAuxiliarySize = kTexturePrologueSize + 52;

	// Several values sit close to what the content allows. An 8 x 4 chain ends after four levels,
	// so 5 is one too many. Its images take 172 bytes, so a chain of 160 is short, and level 0
	// needs 128, so 100 is too small. An auxiliary size of 12 cuts the 16-byte 'PLTS' chunk. In 32
	// bits, a width of 0x40000000 times 4 rows and 4 bytes comes to 0, and an offset of 0xFFFFFFF0
	// lands 16 bytes before its entry, so a check on wrapped results would miss them.
	const DamageCase cases[] =
	{
		{"short", kPackDataTruncated, [](Bytes& f, const TextureLayout&) { f.resize(10); }},
		{"blockpastend", kPackDataTruncated, [](Bytes& f, const TextureLayout&) { Poke(f, 4, (uint32) f.size()); }},
		{"noheaders", kPackDataInvalid, [](Bytes& f, const TextureLayout&) { Poke(f, 8, 0); }},
		{"toomanyheaders", kPackDataInvalid, [](Bytes& f, const TextureLayout&) { Poke(f, 8, 40); }},
		{"tableoutside", kPackDataTruncated, [](Bytes& f, const TextureLayout& l) { Poke(f, kTableOffset, l.headerDataSize); }},
		{"nolevels", kPackDataInvalid, [](Bytes& f, const TextureLayout&) { Poke(f, kMipmapCount, 0); }},
		{"manylevels", kPackDataInvalid, [](Bytes& f, const TextureLayout&) { Poke(f, kMipmapCount, 40); }},
		{"levelsbeyond1x1", kPackDataInvalid, [](Bytes& f, const TextureLayout&) { Poke(f, kMipmapCount, 5); }},
		{"notable", kPackDataInvalid, [](Bytes& f, const TextureLayout&) { Poke(f, kTableOffset, 0); }},
		{"chunkpastblock", kPackDataInvalid, [](Bytes& f, const TextureLayout& l) { Poke(f, l.chunkPosition[0] + 4, 400); }},
		{"auxoutside", kPackDataTruncated, [](Bytes& f, const TextureLayout&) { Poke(f, kAuxiliarySize, 4000); }},
		{"shortchunk", kPackDataInvalid, [](Bytes& f, const TextureLayout&) { Poke(f, kAuxiliarySize, 12); }},
		{"zerowidth", kPackDataInvalid, [](Bytes& f, const TextureLayout&) { Poke(f, kWidth, 0); }},
		{"hugewidth", kPackDataInvalid, [](Bytes& f, const TextureLayout&) { Poke(f, kWidth, 0x40000000); }},
		{"badformat", kTextureFormatUnsupported, [](Bytes& f, const TextureLayout&) { Poke(f, kFormat, 'JPEG'); }},
		{"runlength", kPackDataInvalid, [](Bytes& f, const TextureLayout& l) { Poke(f, l.tablePosition[0] + 12, 1); }},
		{"smalllevel", kPackDataInvalid, [](Bytes& f, const TextureLayout& l) { Poke(f, l.tablePosition[0] + 4, 100); }},
		{"shortchain", kPackDataInvalid, [](Bytes& f, const TextureLayout& l) { Poke(f, l.tablePosition[0] + 8, 160); }},
		{"imagepastend", kPackDataTruncated, [](Bytes& f, const TextureLayout&) { f.resize(f.size() - 1); }},
		{"imageoffset", kPackDataTruncated, [](Bytes& f, const TextureLayout& l) { Poke(f, l.tablePosition[0], 0xFFFFFFF0U); }}
	};

	for (const DamageCase& c : cases)
	{
		// Built anew for every case, so damage does not pile up and the layout starts empty. The
		// names differ as well, so a case cannot be given a file that an earlier one loaded.
		TextureContent content = MakePlainContent();
		content.chunks = {{'PLTS', {1, 1}}};
		TextureLayout layout;
		Bytes file = TextureFileBuilder().Build({content}, false, &layout);
		c.damage(file, layout);
		WriteTexture(c.name, file);
		EXPECT_EQ(LoadFailure(c.name), c.expected) << c.name;
	}

	TextureContent cube;
	// The six images fit this header, so faces that are not square are the only thing wrong with
	// it.
	cube.header = MakeHeader('CUBE', 'LUMI', 4, 2, 1);
	AddChain(cube, 1, 6);
	WriteTexture("flatcube", {cube});
	EXPECT_EQ(LoadFailure("flatcube"), kPackDataInvalid);

	TextureContent volume;
	// The format is accepted for 2D textures; together with a volume it is refused as unsupported,
	// not as invalid data.
	volume.header = MakeHeader('3D3D', 'S3TC', 4, 4, 1);
	volume.images = {MakeImage(1, 1, 1, 8, 0)};
	WriteTexture("dxtvolume", {volume});
	EXPECT_EQ(LoadFailure("dxtvolume"), kTextureFormatUnsupported);

	// A missing file and a name that leaves the data are told apart by their results.
	EXPECT_EQ(LoadFailure("absent"), kResourceNotFound);
	EXPECT_EQ(LoadFailure("../escape"), kResourceNameInvalid);
}

TEST_F(TextureTest, ForeignBlockDamageIsCaughtBeforeItIsTurnedAround)
{
	// The same damage in a byte-reversed file: a table offset that leaves the block.
	TextureContent content = MakePlainContent();
	TextureLayout layout;
	Bytes file = TextureFileBuilder().Build({content}, true, &layout);
	// Poke writes native words, so the value is turned around first. The offset counts from the
	// only header, which starts right behind the prologue, so headerDataSize leads exactly to the
	// end of the block and the table would begin outside it.
	Poke(file, kTexturePrologueSize + 48, __builtin_bswap32(layout.headerDataSize));
	WriteTexture("foreigntable", file);
	EXPECT_EQ(LoadFailure("foreigntable"), kPackDataTruncated);

	// A whole load refuses it too, and the resource does not survive.
	EXPECT_EQ(TextureResource::Get("Tex/foreigntable"), nullptr);
}

TEST_F(TextureTest, TexturesNeedAGraphicsManagerAndOutliveTheirCatalog)
{
	WriteTexture("plain", {MakePlainContent()});
	Texture *texture = Load("plain");
	ASSERT_NE(texture, nullptr);

	// The GL side of the texture goes with the manager, while the object and its reference stay.
	Manager<GraphicsMgr>::Delete();
	EXPECT_FALSE(texture->Active());
	TextureHeader header = MakeHeader('2D2D', 'LUMI', 1, 1, 1);
	uint8 texel = 0;
	EXPECT_EQ(Texture::Get(&header, &texel), nullptr);
	EngineResult result = kEngineOkay;
	// Index 1 asks for a texture that does not exist yet; index 0 is the one still held above.
	EXPECT_EQ(Texture::Get("Tex/plain", 1, &result), nullptr);
	EXPECT_EQ(result, kTextureGraphicsMissing);

	// The catalog deletes its resources even while textures hold them; the texture lets go of it.
	Manager<ResourceMgr>::Delete();
	EXPECT_EQ(texture->GetTextureResource(), nullptr);
	ASSERT_EQ(Manager<GraphicsMgr>::New(), kEngineOkay);
	// A new graphics manager is not enough, as the images would have to come from the resource,
	// which is gone.
	EXPECT_EQ(texture->Activate(), kResourceNotFound);
	// The failed activation leaves the reference count alone, so this is still the last release.
	EXPECT_EQ(texture->Release(), 0);
}
