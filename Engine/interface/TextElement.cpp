/*
 * Lays out a text with embedded six-character format codes as coloured, textured glyph quads, plus
 * untextured quads for underlines. The setters only store values and mark what is stale; SetText
 * also keeps the text and the room for its glyph vertices in one block. Build then splits wrapped
 * text into lines through FitLine and sends each drawn line to BuildLine, which looks for codes,
 * applies them to a shared working format and writes the vertices. That format passes from line to
 * line, so lines must be built in order. Render hands over the underline quads and the glyphs.
 */
#include "interface/TextElement.h"
#include "interface/Font.h"

#include <cmath>
#include <cstring>
#include <new>

using namespace Kz;

namespace
{
	// The four inner characters of each code, letters in upper case; a colour code is told by its '#'.
	enum : uint32
	{
		// This value is only a token: IdentifyFormatCode returns it for a '#' and never compares
		// it with the text. The others are compared with four packed characters, the first in the
		// highest byte.
		kFormatCodeColor			= '#RGB',
		kFormatCodeUnderlineOn		= '+UND',
		kFormatCodeUnderlineOff		= '-UND',
		kFormatCodeLeft				= 'LEFT',
		kFormatCodeCenter			= 'CENT',
		kFormatCodeRight			= 'RGHT',
		kFormatCodeInit				= 'INIT',
		kFormatCodeSave				= 'SAVE',
		kFormatCodeRestore			= 'RSTR'
	};

	// Four glyph vertices hold 12 position, 16 colour and 8 texture coordinate floats: 1152 bytes per 32.
	constexpr machine_size kGlyphVertexSize = (3 + 4 + 2) * sizeof(float);
	// Must stay a power of two, because SetText rounds up to it with a bit mask.
	constexpr int32 kGlyphVertexGranularity = 32;

	// Four underline vertices of 3 position and 4 colour floats for each character of the text.
	constexpr machine_size kUnderlineCharacterSize = 4 * (3 + 4) * sizeof(float);

	// 16 stays 16 and 17 becomes 32; the mask works only because 16 is a power of two.
	constexpr machine_size RoundUp16(machine_size size)
	{
		return ((size + 15) & ~machine_size(15));
	}

	// The underline renderable starts its block; its positions and then its colours follow.
	constexpr machine_size kUnderlineHeadSize = RoundUp16(sizeof(Renderable));

	float *GetUnderlineVertices(Renderable *renderable)
	{
		return (reinterpret_cast<float *>(reinterpret_cast<uint8 *>(renderable) + kUnderlineHeadSize));
	}

	// The text and its NUL, taken up to a multiple of 16 bytes; the glyph vertices follow.
	machine_size GetTextBytes(int32 length)
	{
		// The added 1 is the NUL: 15 characters take 16 bytes, but 16 characters take 32.
		return (RoundUp16(machine_size(length) + 1));
	}

	char UpperCase(char c)
	{
		return (((c >= 'a') && (c <= 'z')) ? char(c - 32) : c);
	}

	// The code of six characters whose first is an opening bracket, or 0 when they form none.
	uint32 IdentifyFormatCode(const char *text)
	{
		// The three digits are not checked here, so "[#XYZ]" is a colour code too, and
		// GetColorDigit reads X, Y and Z as 0.
		if (text[1] == '#')
		{
			return (kFormatCodeColor);
		}

		uint32 code = 0;
		for (int32 a = 1; a <= 4; a++)
		{
			// The cast to uint8 keeps a character above 127 from extending its sign over the bytes
			// already packed.
			code = (code << 8) | uint8(UpperCase(text[a]));
		}

		switch (code)
		{
			case kFormatCodeUnderlineOn:
			case kFormatCodeUnderlineOff:
			case kFormatCodeLeft:
			case kFormatCodeCenter:
			case kFormatCodeRight:
			case kFormatCodeInit:
			case kFormatCodeSave:
			case kFormatCodeRestore:
				return (code);
		}

		// With 0 the caller leaves the brackets in the text, and they are drawn like other
		// characters.
		return (0);
	}

	// The class is a bit that ExcludedFormatCode tests against the exclusion mask. The initial,
	// save and restore codes share the state class.
	uint32 GetFormatCodeClass(uint32 code)
	{
		switch (code)
		{
			case kFormatCodeColor:
				return (kTextFormatColor);
			case kFormatCodeUnderlineOn:
			case kFormatCodeUnderlineOff:
				return (kTextFormatUnderline);
			case kFormatCodeLeft:
			case kFormatCodeCenter:
			case kFormatCodeRight:
				return (kTextFormatAlignment);
		}

		return (kTextFormatState);
	}

	// A colour digit in sixteenths; what is not a hexadecimal digit counts as 0.
	float GetColorDigit(char c)
	{
		c = UpperCase(c);
		if ((c >= '0') && (c <= '9'))
		{
			return (float(c - '0') * 0.0625F);
		}

		if ((c >= 'A') && (c <= 'F'))
		{
			// F gives 15 * 0.0625 = 0.9375, so a colour code never reaches the full 1.0 that
			// SetTextColor can set.
			return (float(c - 'A' + 10) * 0.0625F);
		}

		return (0.0F);
	}

	bool IsTrailingBlank(char c)
	{
		return ((c == ' ') || (c == '\r') || (c == '\n'));
	}

	// Everything but the alignment, which only the alignment codes change.
	void CopyFormatStyle(const TextFormat& source, TextFormat *destination)
	{
		// The whole structure is assigned, so the destination's alignment has to be put aside
		// first and put back afterwards.
		TextAlignment alignment = destination->textAlignment;
		*destination = source;
		destination->textAlignment = alignment;
	}

	void WriteColor(float *destination, const ColorRGBA& color)
	{
		destination[0] = color.red;
		destination[1] = color.green;
		destination[2] = color.blue;
		destination[3] = color.alpha;
	}
}

// Where Build writes the vertices of the glyph and underline quads, and the working format that the codes change.
struct TextElement::BuildState
{
	// The format in force at the current character; it is not reset between lines, so a colour set
	// in one line holds in the next.
	TextFormat		format;
	// The single slot of [SAVE]: a second save overwrites the first, and a restore does not empty
	// it.
	TextFormat		saved;

	float			*glyphPosition;
	float			*glyphColor;
	float			*glyphTexcoord;
	// Counts quads, not vertices: it is multiplied by 4 for the vertex index and for the
	// renderable's vertex count.
	int32			glyphQuadCount;
	int32			underlineQuadCount;
};

TextElement::TextElement(const char *text, Font *font) : RenderableElement(kElementText, kRenderQuads)
{
	Construct(text, font);
}

TextElement::TextElement(Type type, const char *text, Font *font) : RenderableElement(type, kRenderQuads)
{
	Construct(text, font);
}

void TextElement::Construct(const char *text, Font *font)
{
	textFlags = 0;
	textFont = font;
	if (font)
	{
		// The element holds its own reference to the font, which the destructor or SetFont gives
		// back.
		font->AddReference();
	}

	renderOffset.Set(0.0F, 0.0F, 0.0F);
	firstRenderLine = 0;
	renderLineCount = 0;
	// Alignment codes have no effect until SetTextFormatExclusionMask admits them; they are still
	// taken out of the drawn text.
	formatExclusionMask = kTextFormatAlignment;

	initialFormat.textAlignment = kTextAlignLeft;
	initialFormat.textColor.Set(0.0F, 0.0F, 0.0F, 1.0F);
	initialFormat.underlineColor.Set(0.0F, 0.0F, 0.0F, 1.0F);
	initialFormat.underlineOffset = 1.0F;
	initialFormat.underlineThickness = 1.0F;
	initialFormat.underlineDepth = 0;

	textScale = 1.0F;
	textLeading = 0.0F;

	textStorage = nullptr;
	textStorageSize = 0;
	textLength = 0;
	glyphVertexCapacity = 0;

	underlineRenderable = nullptr;
	underlineCapacity = 0;

	linesChanged = true;

	attributeList.Append(&textureAttribute);
	GetRenderable()->GetFirstRenderSegment()->SetAttributeList(&attributeList);

	// Must come last: SetText compares with textStorageSize and may release textStorage, so both
	// have to be set before it runs.
	SetText(text);
}

TextElement::~TextElement()
{
	ReleaseTextStorage();
	DeleteUnderlineRenderable();

	if (textFont)
	{
		textFont->Release();
	}
}

void TextElement::ReleaseTextStorage(void)
{
	// The glyph vertices lie in this block too, so the capacity has to fall to 0 along with the
	// text.
	Heap::Release(textStorage, true);
	textStorage = nullptr;
	textStorageSize = 0;
	textLength = 0;
	glyphVertexCapacity = 0;
}

void TextElement::DeleteUnderlineRenderable(void)
{
	if (underlineRenderable)
	{
		// The renderable was placed at the start of its block.
		underlineRenderable->~Renderable();
		Heap::Release(underlineRenderable, true);
		underlineRenderable = nullptr;
		underlineCapacity = 0;
	}
}

// Makes one block for the renderable, 12 position floats per quad and then 16 colour floats per
// quad. The old block goes first, so after a failure there is no underline renderable and the
// capacity is 0.
bool TextElement::MakeUnderlineRenderable(void)
{
	DeleteUnderlineRenderable();

	// At least one quad, so that the arrays are never empty.
	int32 capacity = (textLength > 0) ? textLength : 1;
	void *block = MemoryMgr::mainHeap.Allocate(kUnderlineHeadSize + machine_size(capacity) * kUnderlineCharacterSize, kMemBlockArray);
	if (!block)
	{
		return (false);
	}

	Renderable *renderable = new(block) Renderable(kRenderQuads, 0);
	renderable->SetTransformable(this);
	renderable->SetAmbientBlendState(kElementBlendState);

	float *position = GetUnderlineVertices(renderable);
	renderable->SetVertexArray(kArrayPosition, position, 3);
	renderable->SetVertexArray(kArrayColor, position + capacity * 12, 4);

	underlineRenderable = renderable;
	underlineCapacity = capacity;
	return (true);
}

void TextElement::SetText(const char *text)
{
	MarkLinesChanged();

	if (!text)
	{
		// The underline renderable stays; the next Build sets its vertex count to 0.
		ReleaseTextStorage();
		return;
	}

	// Vertex indices stay within 32 bits; a longer text is cut.
	int32 length = Text::GetTextLength(text);
	length = (length < kMaxTextElementLength) ? length : kMaxTextElementLength;

	int64 visible = 0;
	for (int32 a = 0; a < length; a++)
	{
		// Only characters above 32 get a quad in BuildLine. Those inside format codes are counted
		// as well, so the result is an upper bound.
		visible += (uint8(text[a]) > 32);
	}

	// Four vertices per visible character, rounded up: 10 characters need 40 vertices and get 64.
	int64 capacity = (visible * 4 + (kGlyphVertexGranularity - 1)) & ~int64(kGlyphVertexGranularity - 1);
	machine_size size = GetTextBytes(length) + machine_size(capacity) * kGlyphVertexSize;

	// The block is replaced only when it is too small, so a shorter text reuses it. Without a
	// block the stored size is 0 and the needed size is at least 16, so the first text allocates.
	if (size > textStorageSize)
	{
		char *storage = static_cast<char *>(MemoryMgr::mainHeap.Allocate(size, kMemBlockArray));
		if (!storage)
		{
			// When memory runs out the old text is dropped too, and the element is left without
			// text.
			ReleaseTextStorage();
			return;
		}

		// Copied before the old block goes, since the text may be the element's own.
		memcpy(storage, text, machine_size(length));
		ReleaseTextStorage();
		textStorage = storage;
		textStorageSize = size;
	}
	else
	{
		// The source may lie inside this same block, where memcpy would not allow the overlap.
		memmove(textStorage, text, machine_size(length));
	}

	textStorage[length] = 0;
	textLength = length;
	// The capacity follows the new text, not the size of the block; Build places the vertex arrays
	// by it.
	glyphVertexCapacity = int32(capacity);
}

void TextElement::SetFont(Font *font)
{
	if (font == textFont)
	{
		return;
	}

	if (font)
	{
		font->AddReference();
	}

	if (textFont)
	{
		textFont->Release();
	}

	textFont = font;
	GetRenderable()->InvalidateShaderData();
	MarkLinesChanged();
}

void TextElement::SetTextFlags(uint32 flags)
{
	textFlags = flags;
	MarkLinesChanged();
}

void TextElement::SetTextRenderOffset(const Vector3D& offset)
{
	renderOffset = offset;
	MarkLinesChanged();
}

void TextElement::SetTextAlignment(TextAlignment alignment)
{
	initialFormat.textAlignment = alignment;
	MarkLinesChanged();
}

void TextElement::SetTextColor(const ColorRGBA& color)
{
	initialFormat.textColor = color;
	// The underline takes the text's colour, so a different underline colour must be set after
	// this call.
	initialFormat.underlineColor = color;
	MarkLinesChanged();
}

void TextElement::SetTextAlpha(float alpha)
{
	initialFormat.textColor.alpha = alpha;
	initialFormat.underlineColor.alpha = alpha;
	MarkLinesChanged();
}

void TextElement::SetUnderlineColor(const ColorRGBA& color)
{
	initialFormat.underlineColor = color;
	MarkLinesChanged();
}

void TextElement::SetTextScale(float scale)
{
	// FitLine divides the element's width by the scale, so the scale of a wrapped text must not be
	// 0.
	textScale = scale;
	MarkLinesChanged();
}

void TextElement::SetTextLeading(float leading)
{
	textLeading = leading;
	MarkLinesChanged();
}

void TextElement::SetFirstRenderLine(int32 line)
{
	firstRenderLine = line;
	// Which lines are drawn does not change where they break, so the line table stays valid and
	// only the vertices are rebuilt.
	SetBuildFlag();
}

void TextElement::SetRenderLineCount(int32 count)
{
	renderLineCount = count;
	SetBuildFlag();
}

void TextElement::SetTextFormatExclusionMask(uint32 mask)
{
	formatExclusionMask = mask;
	// FitLine does not consult the mask, so the line table is kept here too.
	SetBuildFlag();
}

void TextElement::SetElementSize(float width, float height)
{
	RenderableElement::SetElementSize(width, height);
	// Lines break at the element's width, so a new size makes the line table stale.
	linesChanged = true;
}

// Returns the count of ordinary characters before the next code, and the code itself. In
// "ab[LEFT]cd" a search from 0 gives 2 and the left code; the caller skips the code, and a search
// from 8 gives 2 and code 0, which means the end was reached. Literal text is one run without
// codes.
int32 TextElement::FindFormatCode(int32 position, int32 end, uint32 *code) const
{
	*code = 0;
	if (!(textFlags & kTextLiteral))
	{
		// The end never lies past the text, so no NUL is met before it.
		int32 a = position;
		while (a + kTextFormatCodeLength <= end)
		{
			if (textStorage[a] == '[')
			{
				int32 inner = 1;
				// In "[[LEFT]" the second bracket is met at inner 1, so the search resumes there
				// and finds the code. Jumping ahead is possible because no bracket lies between
				// the two.
				while ((inner <= 4) && (textStorage[a + inner] != '['))
				{
					inner++;
				}

				// A bracket inside starts the search again there.
				if (inner <= 4)
				{
					a += inner;
					continue;
				}

				if (textStorage[a + 5] == ']')
				{
					uint32 found = IdentifyFormatCode(textStorage + a);
					if (found != 0)
					{
						*code = found;
						return (a - position);
					}
				}
			}

			a++;
		}
	}

	return (end - position);
}

bool TextElement::ExcludedFormatCode(uint32 code) const
{
	return ((GetFormatCodeClass(code) & formatExclusionMask) != 0);
}

// The position is that of the code's opening bracket. Callers test ExcludedFormatCode first, since
// nothing here looks at the mask.
void TextElement::ApplyFormatCode(uint32 code, int32 position, TextFormat *format, TextFormat *saved) const
{
	switch (code)
	{
		case kFormatCodeColor:
		{
			// Skips "[#" to reach the three digits.
			const char *digit = textStorage + position + 2;
			// Text and underline both take the colour, while their alpha stays as it was.
			for (ColorRGBA *color : {&format->textColor, &format->underlineColor})
			{
				color->red = GetColorDigit(digit[0]);
				color->green = GetColorDigit(digit[1]);
				color->blue = GetColorDigit(digit[2]);
			}

			break;
		}

		case kFormatCodeUnderlineOn:
			// A depth rather than a switch, so codes nest: after two opening codes and one closing
			// code the text is still underlined.
			format->underlineDepth++;
			break;

		// More closing codes than opening ones must not turn underlining on again.
		case kFormatCodeUnderlineOff:
			if (format->underlineDepth > 0)
			{
				format->underlineDepth--;
			}

			break;

		case kFormatCodeLeft:
			format->textAlignment = kTextAlignLeft;
			break;

		case kFormatCodeCenter:
			format->textAlignment = kTextAlignCenter;
			break;

		case kFormatCodeRight:
			format->textAlignment = kTextAlignRight;
			break;

		case kFormatCodeInit:
			CopyFormatStyle(initialFormat, format);
			break;

		case kFormatCodeSave:
			CopyFormatStyle(*format, saved);
			break;

		case kFormatCodeRestore:
			CopyFormatStyle(*saved, format);
			break;
	}
}

// Measures from start to the end of the span without its trailing blanks, in scaled units. Format
// codes add no width.
float TextElement::GetSpanWidth(int32 start, int32 end) const
{
	// The spacing of a measure with a count, cut to whole pixels.
	float spacing = std::trunc(textFont->GetCharacterSpacing());
	// Starting one spacing below 0 leaves n characters with n - 1 spacings: two advances of 8 with
	// spacing 1 give -1 + 9 + 9 = 17.
	float run = -spacing;
	float trailing = 0.0F;
	bool measured = false;

	int32 position = start;
	while (position < end)
	{
		uint32 code;
		int32 length = FindFormatCode(position, end, &code);
		for (int32 stop = position + length; position < stop; position++)
		{
			char c = textStorage[position];
			float step = textFont->GetGlyphAdvance(uint8(c)) + spacing;
			run += step;
			// Collects the width of blanks since the last other character, even across codes. If a
			// blank of advance 4 follows the 17 above, run is 22 and trailing is 5, so the width
			// is 17 again.
			trailing = (IsTrailingBlank(c)) ? trailing + step : 0.0F;
			measured = true;
		}

		// An alignment code places what follows it, so it ends the span; one that has no effect does not,
		// and neither does one before any text, which only sets the alignment of the text it is measured for.
		if ((code == 0) || ((measured) && (GetFormatCodeClass(code) == kTextFormatAlignment) && (!ExcludedFormatCode(code))))
		{
			break;
		}

		position += kTextFormatCodeLength;
	}

	// An empty or wholly blank span comes out at minus one spacing, which the next line raises to
	// 0 when it is negative.
	float width = run - trailing;
	return (((width > 0.0F) ? width : 0.0F) * textScale);
}

float TextElement::GetAlignmentOffset(TextAlignment alignment, int32 start, int32 end) const
{
	if (alignment == kTextAlignCenter)
	{
		// Rounded down to a whole position: a span of 33 in a width of 100 starts at 33, not 33.5.
		// A span wider than the element gives a negative offset.
		return (std::floor((GetElementWidth() - GetSpanWidth(start, end)) * 0.5F));
	}

	if (alignment == kTextAlignRight)
	{
		return (GetElementWidth() - GetSpanWidth(start, end));
	}

	return (0.0F);
}

float TextElement::GetFormattedTextWidth(void) const
{
	if ((!textStorage) || (!textFont))
	{
		return (0.0F);
	}

	return (GetSpanWidth(0, textLength));
}

// Returns how many characters, codes included, belong to the line that starts at position. It
// measures one run between codes at a time and goes on while each run fits whole.
int32 TextElement::FitLine(int32 position) const
{
	if (!textFont)
	{
		return (0);
	}

	// The font measures unscaled text, so the width is brought to its units: 200 at scale 2 is
	// 100.
	float fullWidth = GetElementWidth() / textScale;
	uint32 code;
	int32 segment = FindFormatCode(position, textLength, &code);

	float used;
	bool hardBreak;
	int32 length = textFont->GetBrokenTextLengthFitWidth(textStorage + position, segment, fullWidth, true, &used, &hardBreak);
	int32 lineLength = length;

	// A segment that fits whole lets the line go on past the code after it; a word of the next segment
	// that does not fit the rest of the width moves to the next line instead of being cut.
	float available = fullWidth;
	while ((code != 0) && (length == segment) && (!hardBreak))
	{
		// The code stays on this line even if none of the next run fits. BuildLine then applies it
		// at the line's end, and the format carries over to the next line.
		lineLength += kTextFormatCodeLength;
		// With 100 available, 30 used and a spacing of 1, the next run has 69 left. After an
		// alignment code it has the full width again.
		available = (GetFormatCodeClass(code) == kTextFormatAlignment) ? fullWidth : available - (textFont->GetCharacterSpacing() + used);

		int32 next = position + lineLength;
		segment = FindFormatCode(next, textLength, &code);
		length = textFont->GetBrokenTextLengthFitWidth(textStorage + next, segment, available, false, &used, &hardBreak);
		lineLength += length;
	}

	return (lineLength);
}

// Fills the table with the end of each line, which is also the start of the next; the first line
// starts at 0. Does nothing while the table is current.
void TextElement::SplitLines(void)
{
	if (!linesChanged)
	{
		return;
	}

	linesChanged = false;
	lineTable.SetElementCount(0);

	if (!textStorage)
	{
		// Without text there is one line, ending at 0. An empty string that is stored gives no
		// lines, since the loop below does not run.
		int32 zero = 0;
		lineTable.SetElementCount(1, &zero);
		return;
	}

	int32 position = 0;
	while (position < textLength)
	{
		int32 length = FitLine(position);
		// A length of 0 would repeat the same position forever, so the rest of the text becomes
		// one line.
		position += (length > 0) ? length : textLength - position;

		if (!lineTable.SetElementCount(lineTable.GetElementCount() + 1, &position))
		{
			// Out of memory: the lines found so far are drawn, and the next build tries again.
			linesChanged = true;
			break;
		}
	}
}

// Adds the underline of one character as its own quad, so every character can have its own colour.
void TextElement::BuildUnderline(float left, float right, float y, BuildState *state)
{
	if (textFlags & kTextClipped)
	{
		float width = GetElementWidth();
		if ((right <= 0.0F) || (left >= width))
		{
			return;
		}

		// Cuts the quad to the element, from 0 to its width.
		left = (left > 0.0F) ? left : 0.0F;
		right = (right < width) ? right : width;
	}

	// A block for every character of the text, so that it is made at most once in a build.
	if ((!underlineRenderable) || (underlineCapacity < textLength))
	{
		if (!MakeUnderlineRenderable())
		{
			// The underline is left out when memory is short; the glyphs are still drawn.
			return;
		}
	}

	if (state->underlineQuadCount >= underlineCapacity)
	{
		return;
	}

	const TextFormat& format = state->format;
	// The offset below the baseline is scaled but the thickness is not: with y 0, baseline 12,
	// offset 1, scale 2 and thickness 1 the quad runs from 26 to 27.
	float top = y + (textFont->GetBaseline() + format.underlineOffset) * textScale;
	float bottom = top + format.underlineThickness;

	int32 vertex = state->underlineQuadCount * 4;
	float *position = GetUnderlineVertices(underlineRenderable) + vertex * 3;
	// Colours start behind the positions of the full capacity, not behind those written. For quad
	// 3 of 10, positions start at float 36 and colours at 120 + 48 = 168.
	float *color = GetUnderlineVertices(underlineRenderable) + underlineCapacity * 12 + vertex * 4;

	const float corner[12] = {left, top, 0.0F, left, bottom, 0.0F, right, bottom, 0.0F, right, top, 0.0F};
	memcpy(position, corner, sizeof(corner));
	for (int32 a = 0; a < 4; a++)
	{
		WriteColor(color + a * 4, format.underlineColor);
	}

	state->underlineQuadCount++;
}

// Writes the quads of one line and leaves the format as its last code set it. The alignment in
// force at the start places the first characters.
void TextElement::BuildLine(int32 start, int32 end, float x0, float y, BuildState *state)
{
	float spacing = textFont->GetCharacterSpacing() * textScale;
	float height = textFont->GetGlyphHeight() * textScale;
	float width = GetElementWidth();
	bool clipped = ((textFlags & kTextClipped) != 0);

	float x = x0 + GetAlignmentOffset(state->format.textAlignment, start, end);

	int32 position = start;
	while (position < end)
	{
		uint32 code;
		int32 length = FindFormatCode(position, end, &code);
		for (int32 stop = position + length; position < stop; position++)
		{
			uint32 c = uint8(textStorage[position]);
			float advance = textFont->GetGlyphAdvance(c) * textScale;

			// Blanks and control characters move x but get no quad. The capacity test keeps the
			// writes inside the block, and with clipping a glyph wholly outside the element is
			// skipped.
			if ((c > 32) && (state->glyphQuadCount * 4 < glyphVertexCapacity) && ((!clipped) || ((x > -advance) && (x < width))))
			{
				const GlyphData *glyph = textFont->GetGlyphData(c);
				float left = glyph->left;
				float right = glyph->right;
				float x1 = x;
				float x2 = x + advance;

				if (clipped)
				{
					float span = glyph->right - glyph->left;
					if (x1 < 0.0F)
					{
						// The texture is cut by the same share as the quad, so the glyph is not
						// squeezed: at x -4 with advance 10, four tenths of its span go and the
						// quad runs from 0 to 6.
						left += span * (-x1 / advance);
						x1 = 0.0F;
					}

					if (x2 > width)
					{
						right -= span * ((x2 - width) / advance);
						x2 = width;
					}
				}

				int32 vertex = state->glyphQuadCount * 4;
				// Corners run top left, bottom left, bottom right, top right; the texture
				// coordinates below must keep the same order.
				const float corner[12] = {x1, y, 0.0F, x1, y + height, 0.0F, x2, y + height, 0.0F, x2, y, 0.0F};
				const float texcoord[8] = {left, glyph->top, left, glyph->bottom, right, glyph->bottom, right, glyph->top};
				memcpy(state->glyphPosition + vertex * 3, corner, sizeof(corner));
				memcpy(state->glyphTexcoord + vertex * 2, texcoord, sizeof(texcoord));
				for (int32 a = 0; a < 4; a++)
				{
					WriteColor(state->glyphColor + (vertex + a) * 4, state->format.textColor);
				}

				state->glyphQuadCount++;
			}

			if (state->format.underlineDepth > 0)
			{
				// Half a spacing is added on each side so that the underlines of neighbouring
				// characters meet. Blanks are underlined too.
				BuildUnderline(x - spacing * 0.5F, x + advance + spacing * 0.5F, y, state);
			}

			x += advance + spacing;
		}

		if (code == 0)
		{
			break;
		}

		TextAlignment alignment = state->format.textAlignment;
		if (!ExcludedFormatCode(code))
		{
			// Must come before position moves on, because a colour code reads its digits from
			// there.
			ApplyFormatCode(code, position, &state->format, &state->saved);
		}

		position += kTextFormatCodeLength;
		if (state->format.textAlignment != alignment)
		{
			// Position is already past the code, so only the text after it is measured for the new
			// alignment.
			x = x0 + GetAlignmentOffset(state->format.textAlignment, position, end);
		}
	}
}

void TextElement::Build(void)
{
	BuildState state;
	// Without text or font both counts stay 0, and the vertex counts below then make nothing
	// drawn.
	state.glyphQuadCount = 0;
	state.underlineQuadCount = 0;

	Renderable *renderable = GetRenderable();
	if ((textStorage) && (textFont))
	{
		// A [RSTR] before any [SAVE] goes back to the initial format.
		state.format = initialFormat;
		state.saved = initialFormat;

		// The arrays are placed anew in each build because SetText may have moved the block or
		// changed the capacity. With 20 characters and a capacity of 64, positions start at byte
		// 32, colours 192 floats later and texture coordinates 448 floats later.
		float *vertex = reinterpret_cast<float *>(textStorage + GetTextBytes(textLength));
		state.glyphPosition = vertex;
		state.glyphColor = vertex + glyphVertexCapacity * 3;
		state.glyphTexcoord = state.glyphColor + glyphVertexCapacity * 4;
		renderable->SetVertexArray(kArrayPosition, state.glyphPosition, 3);
		renderable->SetVertexArray(kArrayColor, state.glyphColor, 4);
		renderable->SetVertexArray(kArrayTexcoord0, state.glyphTexcoord, 2);

		if (textFlags & kTextWrapped)
		{
			SplitLines();

			// The codes of the lines above the first drawn one are not applied.
			int32 lineCount = lineTable.GetElementCount();
			int32 first = (firstRenderLine > 0) ? firstRenderLine : 0;
			int64 end = lineCount;
			// A count of 0 means all lines from the first one on.
			if (renderLineCount != 0)
			{
				// Added in 64 bits, so a very large first line or count cannot overflow.
				int64 stop = int64(first) + renderLineCount;
				end = (stop < end) ? stop : end;
			}

			int64 last = (end - 1 > first) ? end - 1 : first;
			float lineHeight = (textFont->GetGlyphHeight() + textFont->GetLineGap() + textLeading) * textScale;
			// The first drawn line sits at the offset whatever its number, so changing the first
			// line scrolls the text.
			float y = renderOffset.y;
			const int32 *lineEnd = lineTable;
			for (int32 line = first; (line <= last) && (line < lineCount); line++)
			{
				BuildLine((line > 0) ? lineEnd[line - 1] : 0, lineEnd[line], renderOffset.x, y, &state);
				y += lineHeight;
			}
		}
		else
		{
			BuildLine(0, textLength, renderOffset.x, renderOffset.y, &state);
		}
	}

	textureAttribute.SetTexture((textFont) ? textFont->GetTexture() : nullptr);
	renderable->SetVertexCount(state.glyphQuadCount * 4);
	// Set even when this build made no underline, so that quads from an earlier build are not
	// drawn again.
	if (underlineRenderable)
	{
		underlineRenderable->SetVertexCount(state.underlineQuadCount * 4);
	}

	RenderableElement::Build();
}

void TextElement::Render(List<Renderable> *renderList)
{
	// The underlines enter the list ahead of the glyphs, and only when there are some.
	if ((underlineRenderable) && (underlineRenderable->GetVertexCount() != 0))
	{
		renderList->Append(underlineRenderable);
	}

	RenderableElement::Render(renderList);
}
