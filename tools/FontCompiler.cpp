/*
 * Turns glyph images into the bytes of a font resource and its glyph texture. ParseFontSource runs
 * a line-by-line parser that fills a FontSource and stops at the first error. BuildFont takes a
 * FontSource, places the glyphs in a texture of fixed width, copies their ink and records their
 * rectangles, then hands the results to WriteFontFile and WriteGlyphTexture. The texture's height
 * is known only after placement, so placing and copying are two passes that must skip the same
 * characters.
 */
#include "FontCompiler.h"
#include "core/Packing.h"
#include "TextureWriter.h"

#include <cstdlib>
#include <sstream>

using namespace Kz;
using namespace KzTools;

namespace
{
	// Wide enough for a line of a small font's glyphs; the height grows to fit them.
	constexpr int kGlyphTextureWidth = 256;

	// Text drawn smaller than its size samples the reduced levels, where a thin stroke still leaves its
	// share of ink; nearest texels would drop whole rows, so an F drawn at three quarters could lose its bar.
	// Glyph cells start on this grid and keep a cell of it empty around them, so that no level down to the
	// last one kept mixes two glyphs, nor does filtering reach a neighbour.
	constexpr int kGlyphCellGrid = 4;
	// The three levels shrink by 1, 2 and 4, so on the last one a grid step of 4 texels is exactly
	// one texel. Raising this needs a larger grid too, or the added level would mix neighbours.
	constexpr int kGlyphMipmapLevels = 3;

	// Rounds up to a multiple of the grid: 5 gives (5 + 3) / 4 * 4 = 8, while 8 stays 8.
	int AlignToGrid(int value)
	{
		return ((value + kGlyphCellGrid - 1) / kGlyphCellGrid * kGlyphCellGrid);
	}

	std::string Trim(const std::string& line)
	{
		size_t begin = line.find_first_not_of(" \t\r");
		if (begin == std::string::npos)
		{
			return (std::string());
		}

		size_t end = line.find_last_not_of(" \t\r");
		return (line.substr(begin, end - begin + 1));
	}

	bool ReadNumber(const std::string& text, float& value)
	{
		char *end = nullptr;
		value = strtof(text.c_str(), &end);
		// The whole text must be consumed, so "7px" fails at the p. Empty text would also stop on
		// the terminator, hence its own test.
		return ((!text.empty()) && (*end == 0));
	}

	// A character in single quotes, or a decimal code.
	bool ReadCode(const std::string& text, int& code)
	{
		// The quoted form is tested first: a quoted 5 is code 53, a bare 5 is code 5.
		if ((text.size() == 3) && (text[0] == '\'') && (text[2] == '\''))
		{
			// Going through uint8 turns a byte above 127 into 128 to 255 even where char is
			// signed, so it stays a valid index.
			code = (uint8) text[1];
			return (true);
		}

		char *end = nullptr;
		long value = strtol(text.c_str(), &end, 10);
		if ((text.empty()) || (*end != 0) || (value < 0) || (value >= (long) kFontMaxGlyphCount))
		{
			return (false);
		}

		code = (int) value;
		return (true);
	}

	int NextPowerOfTwo(int value)
	{
		int power = 1;
		while (power < value)
		{
			power <<= 1;
		}

		return (power);
	}

	class FontSourceParser
	{
		private:

			FontSource		*fontSource;
			std::string		*errorText;
			int				lineNumber = 0;
			// Stays -1 until the first glyph starts, then holds the code of the glyph that takes
			// the rows.
			int				glyphCode = -1;
			// Rows read so far of the current glyph, and so the index of its next row.
			int				glyphRow = 0;

			bool Fail(const std::string& what)
			{
				*errorText = "line " + std::to_string(lineNumber) + ": " + what;
				return (false);
			}

			bool ReadMetric(const std::string& key, const std::string& value);
			bool StartGlyph(const std::string& value);
			bool ReadRow(const std::string& row);

		public:

			FontSourceParser(FontSource& font, std::string& error)
			{
				fontSource = &font;
				errorText = &error;
			}

			bool Parse(const std::string& text);
	};

	bool FontSourceParser::ReadMetric(const std::string& key, const std::string& value)
	{
		// Rows already read were counted against the height, so changing it later would leave
		// glyphs of different heights.
		if (glyphCode >= 0)
		{
			return (Fail("metrics come before the glyphs"));
		}

		float number;
		if (!ReadNumber(value, number))
		{
			return (Fail("'" + value + "' is not a number"));
		}

		if (key == "height")
		{
			if ((number < 1.0F) || (number > 64.0F) || (number != (float) (int) number))
			{
				return (Fail("the height is a whole number from 1 to 64"));
			}

			fontSource->glyphHeight = (int) number;
		}
		else if (key == "baseline")
		{
			fontSource->baseline = number;
		}
		else if (key == "spacing")
		{
			fontSource->spacing = number;
		}
		else
		{
			// Parse passes only four keys, so what remains here is "gap".
			fontSource->lineGap = number;
		}

		return (true);
	}

	bool FontSourceParser::StartGlyph(const std::string& value)
	{
		// Zero means not yet set, since ReadMetric accepts no height below 1.
		if (fontSource->glyphHeight == 0)
		{
			return (Fail("the height comes before the glyphs"));
		}

		// A glyph's completeness is tested when the next one begins; the last glyph has no
		// successor, so Parse tests it at the end.
		if ((glyphCode >= 0) && (glyphRow < fontSource->glyphHeight))
		{
			return (Fail("the glyph before has too few rows"));
		}

		int code;
		if (!ReadCode(value, code))
		{
			return (Fail("'" + value + "' is no character code"));
		}

		if (fontSource->defined[code])
		{
			return (Fail("character " + std::to_string(code) + " has a glyph already"));
		}

		fontSource->defined[code] = true;
		fontSource->glyph[code] = FontGlyphImage();
		glyphCode = code;
		glyphRow = 0;
		return (true);
	}

	bool FontSourceParser::ReadRow(const std::string& row)
	{
		// This also catches a row too many: with a height of 9, glyphRow is 9 after the ninth row
		// and a tenth is refused.
		if ((glyphCode < 0) || (glyphRow >= fontSource->glyphHeight))
		{
			return (Fail("a row outside a glyph"));
		}

		FontGlyphImage& glyph = fontSource->glyph[glyphCode];
		if (glyphRow == 0)
		{
			// BuildFont can move a glyph to a new row of cells but not split it, so a wider one
			// would run past the texture's right edge.
			if ((int) row.size() > kGlyphTextureWidth)
			{
				return (Fail("the glyph is wider than its texture"));
			}

			glyph.width = (int) row.size();
		}
		else if ((int) row.size() != glyph.width)
		{
			return (Fail("the rows of a glyph differ in width"));
		}

		for (char c : row)
		{
			glyph.ink.push_back((c == 'X') ? 255 : 0);
		}

		glyphRow++;
		return (true);
	}

	bool FontSourceParser::Parse(const std::string& text)
	{
		std::istringstream stream(text);
		std::string line;
		while (std::getline(stream, line))
		{
			lineNumber++;
			line = Trim(line);
			if ((line.empty()) || (line[0] == '#'))
			{
				continue;
			}

			// A line of nothing but X and dots is a glyph row whatever its length, so this comes
			// before the split into key and value. Empty texels at either end must be written as
			// dots, because Trim has removed the blanks.
			if (line.find_first_not_of("X.") == std::string::npos)
			{
				if (!ReadRow(line))
				{
					return (false);
				}

				continue;
			}

			size_t space = line.find_first_of(" \t");
			std::string key = line.substr(0, space);
			// A key alone gets an empty value, which ReadNumber and ReadCode refuse; calling
			// substr with npos as its start would throw.
			std::string value = (space == std::string::npos) ? std::string() : Trim(line.substr(space));
			bool read = false;
			if (key == "glyph")
			{
				read = StartGlyph(value);
			}
			else if ((key == "height") || (key == "baseline") || (key == "spacing") || (key == "gap"))
			{
				read = ReadMetric(key, value);
			}
			else
			{
				return (Fail("'" + key + "' is not understood"));
			}

			if (!read)
			{
				return (false);
			}
		}

		// Reached without a height by a source that is empty or holds only comments, or one that
		// sets other metrics alone.
		if (fontSource->glyphHeight == 0)
		{
			return (Fail("the font has no height"));
		}

		if ((glyphCode >= 0) && (glyphRow < fontSource->glyphHeight))
		{
			return (Fail("the last glyph has too few rows"));
		}

		return (true);
	}
}

bool KzTools::ParseFontSource(const std::string& text, FontSource& font, std::string& error)
{
	error.clear();
	// Nothing of an earlier parse remains. After a failure the font holds what was read up to the
	// error.
	font = FontSource();
	return (FontSourceParser(font, error).Parse(text));
}

Bytes KzTools::WriteFontFile(const FontHeader& header, const std::vector<GlyphData>& glyphs, bool foreign)
{
	// The buffer gets its full size first because the packer writes into it; fields added below
	// need the size constants to grow with them.
	Bytes output(kFontFileHeaderSize + glyphs.size() * kFontGlyphDataSize);
	Packer packer(output.data(), (uint32) output.size());
	packer << kPackNativeOrder;
	packer << header.headerWord0 << header.glyphHeight << header.baseline << header.characterSpacing << header.lineGap;
	packer << header.glyphCount << header.headerWord6;
	for (const GlyphData& glyph : glyphs)
	{
		packer << glyph.glyphWord << glyph.advance << glyph.left << glyph.top << glyph.right << glyph.bottom;
	}

	// Every stored value is a 32-bit word.
	if (foreign)
	{
		ReverseWords(output.data(), output.size() / 4);
	}

	return (output);
}

Bytes KzTools::WriteGlyphTexture(int width, int height, const std::vector<uint8>& alpha)
{
	TextureDescription description;
	description.textureFlags = kTextureAnisotropyOff | kTextureDetailFixed;
	description.alphaSemantic = 'OPAC';
	description.imageFormat = 'LMAL';
	description.wrapMode[0] = description.wrapMode[1] = description.wrapMode[2] = 'CLMP';
	description.mipmaps = true;
	description.mipmapLimit = kGlyphMipmapLevels;

	// White ink, its coverage in alpha.
	TextureImage image;
	image.Resize(width, height, 1, 1);
	for (size_t a = 0; a < alpha.size(); a++)
	{
		// Texels without ink are white too, only with alpha 0, so filtering at a glyph's edge
		// blends coverage and never darkens the colour. Coverage 128 gives 0x80FFFFFF.
		image.texels[a] = 0x00FFFFFFU | ((uint32) alpha[a] << 24);
	}

	Bytes output;
	std::string error;
	WriteTextureFile(description, image, false, output, error);
	return (output);
}

bool KzTools::BuildFont(const FontSource& font, bool foreign, Bytes& fontFile, Bytes& textureFile, std::string& error)
{
	error.clear();
	int height = font.glyphHeight;
	if ((height < 1) || (height + 1 > kGlyphTextureWidth))
	{
		error = "the font has no height";
		return (false);
	}

	// Glyphs go left to right in rows of cells on the grid, an empty grid cell apart.
	int rowStep = AlignToGrid(height) + kGlyphCellGrid;
	// The top left texel of each placed glyph, kept for the copying pass.
	int position[kFontMaxGlyphCount][2] = {};
	int x = 0;
	int y = 0;
	for (uint32 code = 0; code < kFontMaxGlyphCount; code++)
	{
		int width = font.glyph[code].width;
		if ((!font.defined[code]) || (width == 0))
		{
			continue;
		}

		// The glyph's own width is tested, not its cell: at x = 248 a glyph 8 wide still fits, as
		// 248 + 8 is exactly 256.
		if (x + width > kGlyphTextureWidth)
		{
			x = 0;
			y += rowStep;
		}

		position[code][0] = x;
		position[code][1] = y;
		// A glyph 5 wide advances x by 8 + 4 = 12, one 8 wide by the same, leaving 7 and 4 empty
		// texels.
		x += AlignToGrid(width) + kGlyphCellGrid;
	}

	// Here y is the top of the last row of cells. With a height of 9 and two rows, y is 16, and 16
	// + 9 = 25 grows to 32.
	int textureHeight = NextPowerOfTwo(y + height);
	std::vector<uint8> alpha((size_t) (kGlyphTextureWidth * textureHeight), 0);
	// Records are indexed by character code, so those of skipped characters stay in place, all
	// zero.
	std::vector<GlyphData> glyphs(kFontMaxGlyphCount, GlyphData{});
	float w = (float) kGlyphTextureWidth;
	float h = (float) textureHeight;
	for (uint32 code = 0; code < kFontMaxGlyphCount; code++)
	{
		const FontGlyphImage& image = font.glyph[code];
		if ((!font.defined[code]) || (image.width == 0))
		{
			continue;
		}

		int left = position[code][0];
		int top = position[code][1];
		for (int row = 0; row < height; row++)
		{
			for (int column = 0; column < image.width; column++)
			{
				alpha[(size_t) ((top + row) * kGlyphTextureWidth + left + column)] = image.ink[(size_t) (row * image.width + column)];
			}
		}

		GlyphData& glyph = glyphs[code];
		glyph.advance = (float) image.width;
		// Coordinates are fractions of the texture: a glyph at x = 12, y = 16 in a 256 by 32
		// texture has left 12 / 256 = 0.046875 and top 16 / 32 = 0.5.
		glyph.left = (float) left / w;
		glyph.top = (float) top / h;
		glyph.right = (float) (left + image.width) / w;
		glyph.bottom = (float) (top + height) / h;
	}

	FontHeader header = {};
	header.glyphHeight = (float) height;
	header.baseline = font.baseline;
	header.characterSpacing = font.spacing;
	header.lineGap = font.lineGap;
	// Must equal the number of records in glyphs, as WriteFontFile writes this field without
	// comparing the two.
	header.glyphCount = (int32) kFontMaxGlyphCount;
	fontFile = WriteFontFile(header, glyphs, foreign);
	textureFile = WriteGlyphTexture(kGlyphTextureWidth, textureHeight, alpha);
	return (true);
}
