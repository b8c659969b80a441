/*
 * Checks the texture tools by round trips: images made in memory are written to .tex files, loaded
 * through Texture::Get, read back from GL and compared byte for byte, or within a tolerance for
 * block coding. The recipe tests skip GL and compare the parsed description, the drawn texels or
 * the error text of a short source. The lamp test parses shipped icon recipes and measures their
 * colours. Throughout, a texel is a 32-bit value with red in the lowest byte and alpha in the
 * highest. Tests that load textures use the fixture, which must have started the data folder and
 * the graphics first.
 */
#include "PngFile.h"
#include "TextureRecipe.h"
#include "TextureWriter.h"
#include "graphics/GLEntryPoints.h"
#include "graphics/Texture.h"
#include "SourceText.h"
#include "support/DataFolderTest.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace Kz;
using namespace KzTools;

namespace
{
	class TextureToolsTest : public KzTest::DataFolderTest
	{
		protected:

			void SetUp(void) override
			{
				// A fatal failure inside a helper returns from the helper alone. The wrapper makes
				// SetUp stop here as well, so graphics are not started on a data folder that
				// failed.
				ASSERT_NO_FATAL_FAILURE(StartData("texturetools", {"Tex"}));
				ASSERT_NO_FATAL_FAILURE(StartGraphics());
			}

			// Writes the texture and loads it through the engine's reader.
			static Texture *WriteAndLoad(const char *name, const TextureDescription& description, const TextureImage& image, bool foreign = false)
			{
				// The checks here are EXPECT because gtest's ASSERT needs a function returning
				// void. A failed write therefore still goes on to the load, and the caller has to
				// test the returned pointer. The caller also holds a reference and gives it back
				// with Release.
				Bytes file;
				std::string error;
				EXPECT_TRUE(WriteTextureFile(description, image, foreign, file, error)) << error;
				EXPECT_TRUE(WriteFileBytes(std::string("Data/Test/Tex/") + name + ".tex", file));
				EngineResult result = kEngineOkay;
				// The resource name is the file's path without the data folder and the extension:
				// Data/Test/Tex/raw.tex is asked for as Tex/raw.
				Texture *texture = Texture::Get((std::string("Tex/") + name).c_str(), 0, &result);
				EXPECT_EQ(result, kEngineOkay) << name;
				return (texture);
			}
	};

	// Distinct texels with a few runs, so that run-length coding takes effect on part of the image.
	TextureImage MakePattern(int width, int height, int faces = 1)
	{
		TextureImage image;
		image.Resize(width, height, 1, faces);
		for (size_t a = 0; a < image.texels.size(); a++)
		{
			// Three neighbouring texels share a value. Texels 3, 4 and 5 get v = 37, so red 37,
			// green 111, blue 259 & 0xFF = 3 and alpha 255 - 37 = 218, packed as 0xDA036F25. Alpha
			// stays between 128 and 255.
			uint32 v = (uint32) ((a / 3) * 37);
			image.texels[a] = (v & 0xFF) | (((v * 3) & 0xFF) << 8) | (((v * 7) & 0xFF) << 16) | ((0xFF - (v & 0x7F)) << 24);
		}

		return (image);
	}

	// The caller's size must cover the whole level in the given format, since glGetTexImage takes
	// no buffer size and would write past the end. The 0xEE filling makes bytes that GL left alone
	// differ from most expected data.
	std::vector<uint8> ReadLevel(const Texture *texture, GLenum target, int level, GLenum format, GLenum type, size_t size)
	{
		Render::BindTexture(0, texture->GetTextureObject());
		std::vector<uint8> data(size, 0xEE);
		glGetTexImage(target, level, format, type, data.data());
		return (data);
	}

	GLint LevelValue(const Texture *texture, GLenum target, int level, GLenum name)
	{
		Render::BindTexture(0, texture->GetTextureObject());
		// A query that GL refuses leaves the value as it was, and -1 matches none of the sizes the
		// tests expect.
		GLint value = -1;
		glGetTexLevelParameteriv(target, level, name, &value);
		return (value);
	}

	// Gives one face in the byte order that GL_RGBA with GL_UNSIGNED_BYTE reads back, so the
	// result compares directly with ReadLevel. Texels lie face after face, so face 2 of a 4 by 4
	// cube starts at texel 32. 0xDA036F25 becomes 25 6F 03 DA.
	std::vector<uint8> ToBytes(const TextureImage& image, int face = 0)
	{
		std::vector<uint8> bytes;
		size_t count = (size_t) image.width * image.height * image.depth;
		for (size_t a = 0; a < count; a++)
		{
			uint32 texel = image.texels[(size_t) face * count + a];
			for (int c = 0; c < 4; c++)
			{
				bytes.push_back((uint8) (texel >> (c * 8)));
			}
		}

		return (bytes);
	}

	// One file format with the way to read it back. readSize is the bytes a texel takes under
	// readFormat and readType, and must equal the number of bytes Expected returns for that
	// format, or the comparison would step into the next texel.
	struct FormatCase
	{
		Type		format;
		Type		alpha;
		GLenum		readFormat;
		GLenum		readType;
		int			readSize;
		int			tolerance;			// per byte: block coding is lossy, and its grey blocks leave one texel of a block free
	};

	uint8 Gray(uint32 texel)
	{
		// The weights 77, 150 and 29 add up to 256, so the shift by 8 divides by their sum and the
		// 128 rounds to nearest. Pure red gives (255 * 77 + 128) >> 8 = 77, and white stays 255.
		return ((uint8) (((texel & 0xFF) * 77 + ((texel >> 8) & 0xFF) * 150 + ((texel >> 16) & 0xFF) * 29 + 128) >> 8));
	}

	// What GL should hand back for a texel of the source.
	std::vector<uint8> Expected(const FormatCase& c, uint32 texel)
	{
		uint8 r = (uint8) texel;
		uint8 g = (uint8) (texel >> 8);
		uint8 b = (uint8) (texel >> 16);
		uint8 a = (uint8) (texel >> 24);
		switch (c.format)
		{
			case 'LMAL':
				return {Gray(texel), a};
			case 'LUMI':
			case 'INTS':
				return {Gray(texel)};
			case 'DEP2':
			{
				// Multiplying by 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535
				// and 37 becomes 0x2525. Both bytes are equal, so the comparison does not depend
				// on the machine's byte order.
				uint16 depth = (uint16) (r * 257);
				return {(uint8) depth, (uint8) (depth >> 8)};
			}
			case 'DEP4':
				return {r, r, r, r};
		}

		// The remaining formats read back as four channels. Without an alpha semantic the source's
		// alpha is expected to be dropped and to read as 255, which is the difference between the
		// two RGBA cases.
		return {r, g, b, (c.alpha != 0) ? a : (uint8) 255};
	}
}

TEST_F(TextureToolsTest, EveryFormatReadsBackThroughTheEngine)
{
	const FormatCase cases[] = {
		{'RGBA', 'OPAC', GL_RGBA, GL_UNSIGNED_BYTE, 4, 0},
		{'RGBA', 0, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0},
		{'BGRA', 'OPAC', GL_RGBA, GL_UNSIGNED_BYTE, 4, 0},
		{'ARGB', 'OPAC', GL_RGBA, GL_UNSIGNED_BYTE, 4, 0},
		{'LMAL', 'OPAC', GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2, 0},
		{'LUMI', 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, 0},
		{'INTS', 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, 0},
		{'DEP2', 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 0},
		{'S3TC', 0, GL_RGBA, GL_UNSIGNED_BYTE, 4, 16},
		{'S3TC', 'OPAC', GL_RGBA, GL_UNSIGNED_BYTE, 4, 24},
	};

	// A smooth image for the block coder, a busy one for the rest.
	TextureImage busy = MakePattern(8, 4);
	TextureImage smooth;
	smooth.Resize(8, 8, 1, 1);
	for (int y = 0; y < 8; y++)
	{
		for (int x = 0; x < 8; x++)
		{
			// The colours of a block lie on one line, as block coding needs them.
			uint32 v = (uint32) (x * 20 + y * 10);
			// The largest v is 7 * 20 + 7 * 10 = 210, so no channel overflows into the next. That
			// corner texel has red and green 210, blue 105 and alpha 45.
			smooth.At(0, 0, x, y) = v | (v << 8) | ((v / 2) << 16) | ((255 - v) << 24);
		}
	}

	for (const FormatCase& c : cases)
	{
		// The suffix keeps the file and resource names apart where a format is tested both with
		// and without alpha: RGBA and RGBAa.
		std::string name = TypeCodeText(c.format) + ((c.alpha) ? "a" : "");
		const TextureImage& image = (c.format == 'S3TC') ? smooth : busy;
		TextureDescription description;
		description.imageFormat = c.format;
		description.alphaSemantic = c.alpha;
		description.mipmaps = (c.format != 'DEP2');
		Texture *texture = WriteAndLoad(name.c_str(), description, image);
		ASSERT_NE(texture, nullptr) << name;
		EXPECT_EQ(texture->GetTextureWidth(), image.width) << name;

		std::vector<uint8> read = ReadLevel(texture, GL_TEXTURE_2D, 0, c.readFormat, c.readType, image.texels.size() * (size_t) c.readSize);
		for (size_t a = 0; a < image.texels.size(); a++)
		{
			std::vector<uint8> expected = Expected(c, image.texels[a]);
			for (size_t b = 0; b < expected.size(); b++)
			{
				EXPECT_NEAR(read[a * (size_t) c.readSize + b], expected[b], c.tolerance) << name << " texel " << a << " byte " << b;
			}
		}

		// The chain runs down to one texel.
		if (description.mipmaps)
		{
			// Both images are 8 texels wide, so the widths run 8, 4, 2, 1 and level 3 is the last.
			EXPECT_EQ(LevelValue(texture, GL_TEXTURE_2D, 3, GL_TEXTURE_WIDTH), 1) << name;
		}

		// The test held the one reference, so the count returned must be 0 and nothing stays
		// loaded for the next case.
		EXPECT_EQ(texture->Release(), 0);
	}
}

TEST_F(TextureToolsTest, ForeignOrderAndRunLengthCodingReadTheSame)
{
	TextureImage image = MakePattern(16, 16);
	for (int x = 0; x < 16; x++)
	{
		// A full row of 16 equal texels gives the coder a long run besides the pattern's runs of
		// three, so the coded file can come out smaller than the raw one.
		image.At(0, 0, x, 3) = 0xFF102030;
	}

	TextureDescription raw;
	raw.alphaSemantic = 'OPAC';
	raw.runLength = false;
	TextureDescription coded;
	coded.alphaSemantic = 'OPAC';
	Texture *plain = WriteAndLoad("raw", raw, image);
	Texture *packed = WriteAndLoad("coded", coded, image);
	Texture *foreign = WriteAndLoad("foreign", coded, image, true);
	ASSERT_NE(plain, nullptr);
	ASSERT_NE(packed, nullptr);
	ASSERT_NE(foreign, nullptr);

	// Coding makes the file smaller, and every texture holds the same levels.
	EXPECT_LT(std::filesystem::file_size("Data/Test/Tex/coded.tex"), std::filesystem::file_size("Data/Test/Tex/raw.tex"));
	for (int level = 0; level < 5; level++)
	{
		// The five levels are 16, 8, 4, 2 and 1 texels square, so the sizes are 1024, 256, 64, 16
		// and 4 bytes.
		size_t size = (size_t) (16 >> level) * (16 >> level) * 4;
		std::vector<uint8> expected = ReadLevel(plain, GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, size);
		EXPECT_EQ(ReadLevel(packed, GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, size), expected) << level;
		EXPECT_EQ(ReadLevel(foreign, GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, size), expected) << level;
	}

	// The loop shows that the three textures agree with each other. This comparison with the
	// source rules out that they agree on wrong texels.
	EXPECT_EQ(ReadLevel(plain, GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, 1024), ToBytes(image));
	plain->Release();
	packed->Release();
	foreign->Release();
}

TEST_F(TextureToolsTest, CubeMapsKeepTheirFacesAndCursorsTheirHotspot)
{
	TextureImage cube = MakePattern(4, 4, 6);
	TextureDescription description;
	description.textureType = 'CUBE';
	description.alphaSemantic = 'OPAC';
	description.wrapMode[0] = description.wrapMode[1] = description.wrapMode[2] = 'CLMP';
	Texture *texture = WriteAndLoad("cube", description, cube);
	ASSERT_NE(texture, nullptr);
	for (int face = 0; face < 6; face++)
	{
		// GL numbers the six face targets consecutively from positive X, so adding the face index
		// picks the matching one. A face is 4 * 4 * 4 = 64 bytes, and level 2 is its last.
		EXPECT_EQ(ReadLevel(texture, GL_TEXTURE_CUBE_MAP_POSITIVE_X + (GLenum) face, 0, GL_RGBA, GL_UNSIGNED_BYTE, 64), ToBytes(cube, face)) << face;
		EXPECT_EQ(LevelValue(texture, GL_TEXTURE_CUBE_MAP_POSITIVE_X + (GLenum) face, 2, GL_TEXTURE_WIDTH), 1) << face;
	}

	texture->Release();

	TextureDescription cursor;
	cursor.hasHotspot = true;
	cursor.hotspot[0] = 3;
	cursor.hotspot[1] = 5;
	cursor.mipmaps = false;
	Texture *arrow = WriteAndLoad("arrow", cursor, MakePattern(16, 16));
	// A default description sets no hotspot, and the texture must then report 0, 0. It is written
	// with the foreign flag, so this path is read that way too.
	Texture *plain = WriteAndLoad("plain", TextureDescription(), MakePattern(16, 16), true);
	ASSERT_NE(arrow, nullptr);
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(arrow->GetHotspot()[0], 3);
	EXPECT_EQ(arrow->GetHotspot()[1], 5);
	EXPECT_EQ(plain->GetHotspot()[0], 0);
	EXPECT_EQ(plain->GetHotspot()[1], 0);
	arrow->Release();
	plain->Release();
}

TEST(TextureRecipeTest, DrawsStepsIntoTheirAreas)
{
	const char *source =
		"size 8 4\n"
		"format LMAL\n"
		"alpha OPAC\n"
		"wrap CLMP\n"
		"flags nearest fixed-detail\n"
		"hotspot 1 2\n"
		"fill 000000FF\n"
		"in 4 0 4 4 checker 1 FF0000 00FF0000   # right half: checks\n"
		"key X FFFFFF\n"
		"in 0 1 3 2 pixels\n"
		"X.X\n"
		".X\n"
		"end\n";
	TextureDescription description;
	TextureImage image;
	std::string error;
	ASSERT_TRUE(ParseTextureRecipe(source, "", description, image, error)) << error;
	EXPECT_EQ(description.imageFormat, (Type) 'LMAL');
	EXPECT_EQ(description.alphaSemantic, (Type) 'OPAC');
	// The recipe gives one wrap word; checking the third entry shows that it reaches the last
	// axis.
	EXPECT_EQ(description.wrapMode[2], (Type) 'CLMP');
	EXPECT_EQ(description.textureFlags, (uint32) (kTextureFilterNearest | kTextureDetailFixed));
	EXPECT_TRUE(description.hasHotspot);
	EXPECT_EQ(description.hotspot[1], 2);
	// The colours are written RRGGBBAA, so the fill 000000FF is opaque black, 0xFF000000. The
	// pixels' area starts at 0, 1: its row X.X whitens x = 0 and 2 of row 1, and .X whitens x = 1
	// of row 2. A dot keeps what was drawn before. The checks start at x = 4 and alternate with
	// each texel, so 5, 0 has the second colour, a transparent green, and 5, 1 the first again.
	EXPECT_EQ(image.At(0, 0, 0, 0), 0xFF000000U);
	EXPECT_EQ(image.At(0, 0, 0, 1), 0xFFFFFFFFU);
	EXPECT_EQ(image.At(0, 0, 1, 1), 0xFF000000U);
	EXPECT_EQ(image.At(0, 0, 1, 2), 0xFFFFFFFFU);
	EXPECT_EQ(image.At(0, 0, 4, 0), 0xFF0000FFU);
	EXPECT_EQ(image.At(0, 0, 5, 0), 0x0000FF00U);
	EXPECT_EQ(image.At(0, 0, 5, 1), 0xFF0000FFU);
}

TEST(TextureRecipeTest, LinesBlendEveryTexelOfTheirArea)
{
	// Left half opaque blue, right half transparent white; a red line across the top of both. Texels the line
	// does not touch keep their colour, except transparent ones, which a blend with no coverage clears.
	const char *source = "size 32 16\nformat RGBA\nfill 0000FFFF\nin 16 0 16 16 fill FFFFFF00\nline 2 2.5 29 2.5 1 FF0000FF\n";
	TextureDescription description;
	TextureImage image;
	std::string error;
	ASSERT_TRUE(ParseTextureRecipe(source, "", description, image, error)) << error;
	const struct { int x, y; uint32 texel; } expected[] = {
		{4, 2, 0xFF0000FFU}, {20, 2, 0xFF0000FFU}, {4, 12, 0xFFFF0000U}, {20, 12, 0x00000000U}, {31, 2, 0x00000000U},
		{0, 2, 0xFFFF0000U}};
	for (const auto& e : expected)
	{
		EXPECT_EQ(image.At(0, 0, e.x, e.y), e.texel) << e.x << " " << e.y;
	}

	// The line's own texels near its end: half covered by the round cap.
	EXPECT_EQ(image.At(0, 0, 1, 2) >> 24, 0xFFU);
	// Alpha stays full because the blue below was opaque, while the partial red changes the
	// colour.
	EXPECT_NE(image.At(0, 0, 1, 2), 0xFFFF0000U);
}

TEST(TextureRecipeTest, TilesLayJointsInShiftedRows)
{
	// 4 by 2 bricks with 1-texel joints; the second row is shifted by 2.
	const char *source = "size 8 4\nformat RGBA\nfill 804020\ntiles 4 2 2 1 C0C0C0\n";
	TextureDescription description;
	TextureImage image;
	std::string error;
	ASSERT_TRUE(ParseTextureRecipe(source, "", description, image, error)) << error;
	// Six digits mean an opaque colour: 804020 is red 0x80, green 0x40, blue 0x20, stored with red
	// lowest as 0xFF204080.
	const uint32 brick = 0xFF204080U;
	const uint32 joint = 0xFFC0C0C0U;
	// The joints take the first row and first column of each tile. Rows 0 and 2 are joint
	// throughout; row 1 has joints at x = 0 and 4, and row 3, shifted by 2, at x = 2 and 6.
	const struct { int x, y; uint32 texel; } expected[] = {
		{1, 0, joint}, {1, 1, brick}, {0, 1, joint}, {4, 1, joint}, {3, 1, brick},
		{2, 3, joint}, {0, 3, brick}, {6, 3, joint}, {5, 2, joint}};
	for (const auto& e : expected)
	{
		EXPECT_EQ(image.At(0, 0, e.x, e.y), e.texel) << e.x << " " << e.y;
	}
}

TEST(TextureRecipeTest, RefusesBadSourcesWithTheirLine)
{
	struct BadCase
	{
		const char		*source;
		const char		*error;
	};

	// The texel limit counts depth and faces: 2048 * 2048 is 4194304 texels and fits, but six such
	// faces make 25165824. It is reported at the first drawing step and not at the size, because
	// the type may still follow. Blank lines count in the line numbers. A row of pixels that is
	// too long is named by its own line, a missing end by the line of the pixels word.
	const BadCase cases[] = {
		{"fill FF0000\n", "line 1: the size comes before the image"},
		{"size 4 4\nformat ABCD\n", "line 2: 'ABCD' is no image format"},
		{"size 4 4\nfill FFGG00\n", "line 2: 'FFGG00' is no colour"},
		{"size 4 4\nin 2 2 4 4 fill FF0000\n", "line 2: the area lies outside the image"},
		{"size 4 4\nface +X\n", "line 2: faces are +X -X +Y -Y +Z -Z, of a cube map"},
		{"size 4 4\nkey X FFFFFF\npixels\nXXXXX\nend\n", "line 4: the pixels run outside the area"},
		{"size 4 4\npixels\n", "line 2: the pixels have no end"},
		{"size 4 4\npng ../secret.png\n", "line 2: '../secret.png' is not a file beside the source"},
		{"size 4 4\nswirl\n", "line 2: 'swirl' is not understood"},
		{"size 4 4\ntiles 0 2 0 1 FFFFFF\n", "line 2: 'tiles' takes a tile width and height, a shift of every other row and a joint width first"},
		{"size 0 4\n", "line 1: a size is from 1 to 32768"},
		{"size 32768 32768 32768\ntype 3D\n\nfill FF0000\n", "line 4: the image has at most 16777216 texels"},
		{"size 2048 2048\ntype CUBE\nfill FF0000\n", "line 3: the image has at most 16777216 texels"},
	};

	for (const BadCase& c : cases)
	{
		TextureDescription description;
		TextureImage image;
		std::string error;
		EXPECT_FALSE(ParseTextureRecipe(c.source, "", description, image, error)) << c.source;
		EXPECT_EQ(error, c.error) << c.source;
	}
}

TEST(TextureRecipeTest, ReadsPngImagesBesideTheSource)
{
	std::string folder = KzTest::MakeTemporaryFolder("png");
	TextureImage picture = MakePattern(5, 3);
	std::string error;
	ASSERT_TRUE(WritePngFile(folder + "/picture.png", picture, error)) << error;

	// PNG stores straight alpha, so drawn over a clear image it comes back as it was.
	TextureDescription description;
	TextureImage image;
	ASSERT_TRUE(ParseTextureRecipe("size 5 3\nfill 00000000\npng picture.png\n", folder, description, image, error)) << error;
	EXPECT_EQ(image.texels, picture.texels);

	// The same description and image are passed again; just the result and the file name in the
	// error matter here.
	EXPECT_FALSE(ParseTextureRecipe("size 5 3\npng absent.png\n", folder, description, image, error));
	EXPECT_NE(error.find("absent.png"), std::string::npos);
	std::filesystem::remove_all(folder);
}

TEST(TextureRecipeTest, WriterRefusesWhatTheEngineCannotRead)
{
	TextureDescription description;
	TextureImage image;
	Bytes file;
	std::string error;

	// The cases share one description and image, each changing what the one before left. First
	// come cube faces of 4 by 2, which are not square.
	image.Resize(4, 2, 1, 6);
	description.textureType = 'CUBE';
	EXPECT_FALSE(WriteTextureFile(description, image, false, file, error));

	// Next is a volume in a block-coded format.
	image.Resize(4, 4, 4, 1);
	description.textureType = '3D3D';
	description.imageFormat = 'S3TC';
	EXPECT_FALSE(WriteTextureFile(description, image, false, file, error));

	// The image still has depth 4 here, which a 2D texture cannot hold, although the format is now
	// a plain one.
	description.textureType = '2D2D';
	description.imageFormat = 'RGBA';
	EXPECT_FALSE(WriteTextureFile(description, image, false, file, error));
}

TEST_F(TextureToolsTest, VolumeArrayAndRectangleTexturesKeepTheirTexels)
{
	struct KindCase
	{
		Type		type;
		int			depth;
		GLenum		target;
		int			levels;			// 3D depth halves with the levels, array layers stay, rectangles have one
		int			lastDepth;
	};

	const KindCase cases[] = {{'3D3D', 4, GL_TEXTURE_3D, 3, 1}, {'AR2D', 3, GL_TEXTURE_2D_ARRAY, 3, 3}, {'RECT', 1, GL_TEXTURE_RECTANGLE, 1, 1}};
	for (const KindCase& c : cases)
	{
		std::string name = TypeCodeText(c.type);
		TextureImage image;
		image.Resize(4, 4, c.depth, 1);
		for (size_t a = 0; a < image.texels.size(); a++)
		{
			// The lowest byte is 7 * a modulo 256, which differs for each of the at most 64
			// texels, so a swapped layer or row shows up. The added alpha keeps the texels opaque.
			image.texels[a] = (uint32) (a * 0x01030507U) | 0xFF000000U;
		}

		TextureDescription description;
		description.textureType = c.type;
		description.alphaSemantic = 'OPAC';
		Texture *texture = WriteAndLoad(name.c_str(), description, image);
		ASSERT_NE(texture, nullptr) << name;
		EXPECT_EQ(texture->GetTextureObject()->GetTextureTarget(), c.target) << name;
		EXPECT_EQ(ReadLevel(texture, c.target, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.texels.size() * 4), ToBytes(image)) << name;
		// The width of the last level: 4 >> 2 = 1 for the volume and the array, 4 >> 0 = 4 for the
		// rectangle.
		EXPECT_EQ(LevelValue(texture, c.target, c.levels - 1, GL_TEXTURE_WIDTH), 4 >> (c.levels - 1)) << name;
		EXPECT_EQ(LevelValue(texture, c.target, c.levels - 1, GL_TEXTURE_DEPTH), c.lastDepth) << name;
		texture->Release();
	}
}

namespace
{
	// The colour (0 to 255 a channel) a lamp's pictogram shows: the mean of the brightest quarter of its solid
	// texels, those at least half opaque, which leaves out the halo and the dark inside of a ring.
	struct LampColour
	{
		double	red = 0.0;
		double	green = 0.0;
		double	blue = 0.0;
		int		count = 0;

		double Brightest(void) const
		{
			return (std::max(red, std::max(green, blue)));
		}

		double Luminance(void) const
		{
			// These are the Rec. 709 weights, applied to the stored channel values. They add up to
			// 1, so white gives 255.
			return (0.2126 * red + 0.7152 * green + 0.0722 * blue);
		}
	};

	LampColour PictogramColour(const TextureImage& image)
	{
		std::vector<uint32> solid;
		for (uint32 texel : image.texels)
		{
			if ((texel >> 24) >= 0x80)
			{
				solid.push_back(texel);
			}
		}

		auto brightest = [](uint32 t) { return (std::max(t & 0xFF, std::max((t >> 8) & 0xFF, (t >> 16) & 0xFF))); };
		std::sort(solid.begin(), solid.end(), [&brightest](uint32 a, uint32 b) { return (brightest(a) > brightest(b)); });

		LampColour colour;
		colour.count = int(solid.size());
		// At least 1, so that the mean does not divide by zero: three solid texels would give 3 /
		// 4 = 0. With no solid texel the loop ends at once and the colour stays black with count
		// 0. With 400 solid texels the brightest 100 each add a hundredth.
		size_t quarter = std::max<size_t>(solid.size() / 4, 1);
		for (size_t a = 0; (a < quarter) && (a < solid.size()); a++)
		{
			colour.red += double(solid[a] & 0xFF) / double(quarter);
			colour.green += double((solid[a] >> 8) & 0xFF) / double(quarter);
			colour.blue += double((solid[a] >> 16) & 0xFF) / double(quarter);
		}

		return (colour);
	}
}

// Every lamp of the cockpit display's bar is told on from off at a glance: lit, its pictogram is bright in its own
// colour; unlit, the same pictogram is the same colour, dim.
TEST(GameLampIconTest, EveryLampIsBrightInItsColourWhenOnAndDimWhenOff)
{
	const char *lamps[] = {"leftBlink", "rightBlink", "warnblink", "headlamps", "blendlamps", "handbrake", "kneeling", "lift", "door", "exit", "stop"};
	for (const char *lamp : lamps)
	{
		LampColour colour[2];
		for (int on = 0; on < 2; on++)
		{
			std::string path = std::string(KZ_SOURCE_DIR) + "/Data-source/Game/texture/interface/display/icons/" + lamp + ((on) ? "On" : "Off") + ".texture";
			std::ifstream file(path);
			ASSERT_TRUE(file.good()) << path;
			std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
			TextureDescription description;
			TextureImage image;
			std::string error;
			ASSERT_TRUE(ParseTextureRecipe(source, "", description, image, error)) << path << ": " << error;
			colour[on] = PictogramColour(image);
			EXPECT_GT(colour[on].count, 200) << lamp << " draws a pictogram";
		}

		const LampColour& off = colour[0];
		const LampColour& lit = colour[1];
		EXPECT_GE(lit.Brightest(), 200.0) << lamp << " is bright when on";
		EXPECT_LE(off.Brightest(), 100.0) << lamp << " is dim when off";
		EXPECT_GE(lit.Luminance(), 3.0 * off.Luminance()) << lamp;

		// The same hue both ways: the colour vectors point the same way.
		double dot = off.red * lit.red + off.green * lit.green + off.blue * lit.blue;
		// For vectors the dot product is the lengths times the cosine of the angle between them,
		// so the check allows about 11 degrees. An unlit lamp that is plain black gives 0 on both
		// sides and fails, so dim must still carry the hue.
		double lengths = std::sqrt(off.red * off.red + off.green * off.green + off.blue * off.blue) * std::sqrt(lit.red * lit.red + lit.green * lit.green + lit.blue * lit.blue);
		EXPECT_GT(dot, 0.98 * lengths) << lamp << " keeps its colour when off";
	}
}
