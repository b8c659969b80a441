#include "interface/Font.h"
#include "core/Packing.h"
#include "graphics/Texture.h"

#include <cmath>
#include <cstring>

using namespace Kz;

namespace
{
	// What a font reads once its resource went away with its catalog: no glyphs, no metrics.
	const FontHeader emptyFontHeader = {};
	const GlyphData emptyGlyphData = {};

	const char kFallbackFontName[] = "font/Gui";

	// A count that only the text's NUL ends.
	constexpr int32 kWholeText = 0x7FFFFFFF;

	bool IsLineEnd(char c)
	{
		return ((c == '\r') || (c == '\n'));
	}

	bool IsBreakCharacter(char c)
	{
		return ((c == ' ') || (c == '-') || (c == '/'));
	}

	bool FontValuesFinite(const float *value, int32 count)
	{
		for (int32 a = 0; a < count; a++)
		{
			if (!std::isfinite(value[a]))
			{
				return (false);
			}
		}

		return (true);
	}
}

FontResource::FontResource(const char *name, ResourceCatalog *catalog) : Resource<FontResource>(name, catalog)
{
	fontObject = nullptr;
}

FontResource::~FontResource()
{
	// A catalog deletes its resources also while they are in use; the font must not reach back then.
	if (fontObject)
	{
		fontObject->fontResource = nullptr;
		fontObject->fontHeader = &emptyFontHeader;
		fontObject->glyphData = nullptr;
	}
}

EngineResult FontResource::Preprocess(void)
{
	return (PrepareFont(GetData(), GetSize()));
}

EngineResult FontResource::PrepareFont(void *data, uint32 size)
{
	uint8 *file = static_cast<uint8 *>(data);
	if ((!file) || (size < kFontFileHeaderSize))
	{
		return (kResourceLoadFailed);
	}

	int32 marker;
	memcpy(&marker, file, 4);
	bool foreign = (marker != kPackNativeOrder);

	FontHeader header;
	memcpy(&header, file + 4, kFontHeaderSize);
	if (foreign)
	{
		ReverseWords(&header, kFontHeaderSize / 4);
	}

	// Only 8-bit codes can reach a record, so a longer table is no font of this kind.
	if ((header.glyphCount < 0) || (header.glyphCount > (int32) kFontMaxGlyphCount) || (!FontValuesFinite(&header.glyphHeight, 4)))
	{
		return (kResourceLoadFailed);
	}

	uint32 glyphBytes = (uint32) header.glyphCount * kFontGlyphDataSize;
	if (size - kFontFileHeaderSize < glyphBytes)
	{
		return (kResourceLoadFailed);
	}

	uint8 *glyph = file + kFontFileHeaderSize;
	for (int32 a = 0; a < header.glyphCount; a++, glyph += kFontGlyphDataSize)
	{
		GlyphData record;
		memcpy(&record, glyph, kFontGlyphDataSize);
		if (foreign)
		{
			ReverseWords(&record, kFontGlyphDataSize / 4);
		}

		if (!FontValuesFinite(&record.advance, 5))
		{
			return (kResourceLoadFailed);
		}
	}

	// Checked whole; only now is anything written, so a refused file is left as it came.
	if (foreign)
	{
		ReverseWords(file + 4, (kFontHeaderSize + glyphBytes) / 4);
		int32 native = kPackNativeOrder;
		memcpy(file, &native, 4);
	}

	return (kEngineOkay);
}

Font::Font(FontResource *resource)
{
	referenceCount = 1;
	fontResource = resource;
	fontHeader = resource->GetFontHeader();
	glyphData = reinterpret_cast<const GlyphData *>(fontHeader + 1);

	// The glyph texture has the font's name. Without one the font still measures, and draws nothing.
	glyphTexture = Texture::Get(resource->GetName());
}

Font::~Font()
{
	if (glyphTexture)
	{
		glyphTexture->Release();
	}

	if (fontResource)
	{
		fontResource->fontObject = nullptr;
		fontResource->Release();
	}
}

Font *Font::Get(const char *name)
{
	FontResource *resource = (name) ? FontResource::Get(name) : nullptr;
	if (!resource)
	{
		resource = FontResource::Get(kFallbackFontName);
		if (!resource)
		{
			return (nullptr);
		}
	}

	Font *font = resource->fontObject;
	if (font)
	{
		font->referenceCount++;
		resource->Release();
		return (font);
	}

	font = new Font(resource);
	if (!font)
	{
		resource->Release();
		return (nullptr);
	}

	resource->fontObject = font;
	return (font);
}

int32 Font::Release(void)
{
	int32 count = --referenceCount;
	if (count <= 0)
	{
		delete this;
		return (0);
	}

	return (count);
}

const char *Font::GetName(void) const
{
	return ((fontResource) ? fontResource->GetName() : "");
}

const GlyphData *Font::GetGlyphData(uint32 code) const
{
	return ((code < (uint32) fontHeader->glyphCount) ? &glyphData[code] : &emptyGlyphData);
}

float Font::GetRunWidth(const char *text, int32 count, float spacing) const
{
	float width = -spacing;
	for (int32 a = 0; (a < count) && (text[a] != 0); a++)
	{
		width += GetGlyphAdvance((uint8) text[a]) + spacing;
	}

	return ((width > 0.0F) ? width : 0.0F);
}

int32 Font::FitWidth(const char *text, int32 count, float width, float spacing, float *runWidth) const
{
	float w = -spacing;
	int32 length = 0;
	for (; (length < count) && (text[length] != 0); length++)
	{
		float next = w + GetGlyphAdvance((uint8) text[length]) + spacing;
		if (next > width)
		{
			break;
		}

		w = next;
	}

	// Unclamped, so that a caller can take characters off again.
	*runWidth = w;
	return (length);
}

float Font::GetTextWidth(const char *text) const
{
	return (GetRunWidth(text, kWholeText, fontHeader->characterSpacing));
}

float Font::GetTextWidth(const char *text, int32 count) const
{
	return (GetRunWidth(text, count, std::trunc(fontHeader->characterSpacing)));
}

int32 Font::GetTextLengthFitWidth(const char *text, float width, float *resultWidth) const
{
	float w;
	int32 length = FitWidth(text, kWholeText, width, std::trunc(fontHeader->characterSpacing), &w);
	if (resultWidth)
	{
		*resultWidth = (w > 0.0F) ? w : 0.0F;
	}

	return (length);
}

int32 Font::GetTextLengthFitWidth(const char *text, int32 count, float width, float *resultWidth) const
{
	float w;
	int32 length = FitWidth(text, count, width, fontHeader->characterSpacing, &w);
	if (resultWidth)
	{
		*resultWidth = (w > 0.0F) ? w : 0.0F;
	}

	return (length);
}

int32 Font::GetReverseTextLengthFitWidth(const char *text, int32 length, float width, float *resultWidth) const
{
	// The walk starts at the end, so a NUL inside the length must be found first.
	int32 end = 0;
	while ((end < length) && (text[end] != 0))
	{
		end++;
	}

	float spacing = fontHeader->characterSpacing;
	float w = -spacing;
	int32 start = end;
	while (start > 0)
	{
		float next = w + GetGlyphAdvance((uint8) text[start - 1]) + spacing;
		if (next > width)
		{
			break;
		}

		w = next;
		start--;
	}

	if (resultWidth)
	{
		*resultWidth = (w > 0.0F) ? w : 0.0F;
	}

	return (end - start);
}

int32 Font::GetBrokenTextLengthFitWidth(const char *text, float width, bool breakWords, float *resultWidth, bool *hardBreak) const
{
	return (GetBrokenTextLengthFitWidth(text, kWholeText, width, breakWords, resultWidth, hardBreak));
}

int32 Font::GetBrokenTextLengthFitWidth(const char *text, int32 count, float width, bool breakWords, float *resultWidth, bool *hardBreak) const
{
	float ignoredWidth;
	bool ignoredBreak;
	if (!resultWidth)
	{
		resultWidth = &ignoredWidth;
	}

	if (!hardBreak)
	{
		hardBreak = &ignoredBreak;
	}

	*resultWidth = 0.0F;
	*hardBreak = false;

	int32 content = 0;
	while ((content < count) && (text[content] != 0) && (!IsLineEnd(text[content])))
	{
		content++;
	}

	// A carriage return with its line feed ends one line, not two.
	int32 terminator = 0;
	if ((content < count) && (IsLineEnd(text[content])))
	{
		terminator = ((text[content] == '\r') && (content + 1 < count) && (text[content + 1] == '\n')) ? 2 : 1;
	}

	float spacing = fontHeader->characterSpacing;
	float w;
	int32 length = FitWidth(text, content, width, spacing, &w);

	int32 line = length;
	int32 lineEnd = length;
	if (length == content)
	{
		lineEnd = content + terminator;
		*hardBreak = (terminator != 0);
	}
	else
	{
		if (length == 0)
		{
			return (0);
		}

		// A space right after what fits is a break as good as one inside it.
		if (text[length] != ' ')
		{
			float cut = w;
			int32 k = length;
			while ((k > 0) && (!IsBreakCharacter(text[k - 1])))
			{
				k--;
				cut -= GetGlyphAdvance((uint8) text[k]) + spacing;
			}

			if (k > 0)
			{
				line = k;
				w = cut;
			}
			else if (!breakWords)
			{
				return (0);
			}
		}

		lineEnd = line;
	}

	// The spaces after the line go with it, so that the next line starts at a character.
	while ((lineEnd < count) && (text[lineEnd] == ' '))
	{
		lineEnd++;
	}

	float spaceWidth = GetGlyphAdvance(' ') + spacing;
	for (int32 a = line; (a > 0) && (text[a - 1] == ' '); a--)
	{
		w -= spaceWidth;
	}

	*resultWidth = (w > 0.0F) ? w : 0.0F;
	return (lineEnd);
}

int32 Font::CountBrokenTextLines(const char *text, float width) const
{
	int32 total = Text::GetTextLength(text);
	int32 position = 0;
	int32 lineCount = 0;
	while (position < total)
	{
		int32 length = GetBrokenTextLengthFitWidth(text + position, total - position, width, true);

		// Not even one character fits: it takes a line of its own, so the count always ends.
		position += (length > 0) ? length : 1;
		lineCount++;
	}

	return (lineCount);
}
