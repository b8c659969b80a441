#pragma once

#include "core/ResourceTypes.h"

namespace Kz
{
	class Font;
	class Texture;

	enum : uint32
	{
		kFontHeaderSize			= 28,
		kFontGlyphDataSize		= 24,

		// The marker, then the header.
		kFontFileHeaderSize		= 4 + kFontHeaderSize,

		// One record for each 8-bit character code.
		kFontMaxGlyphCount		= 256
	};

	// The header of a font file, just past its byte-order marker.
	struct FontHeader
	{
		uint32		headerWord0;			// not read
		float		glyphHeight;			// height of a glyph quad and of a line before spacing
		float		baseline;				// from the top of a line; underlines are placed from it
		float		characterSpacing;		// added after every glyph advance
		float		lineGap;				// added to the glyph height between lines
		int32		glyphCount;				// records that follow, one per character code from 0
		uint32		headerWord6;			// not read
	};

	static_assert(sizeof(FontHeader) == kFontHeaderSize);

	// One character: its advance in pixels and the texture rectangle of its glyph.
	struct GlyphData
	{
		uint32		glyphWord;				// not read
		float		advance;
		float		left;
		float		top;
		float		right;
		float		bottom;
	};

	static_assert(sizeof(GlyphData) == kFontGlyphDataSize);

	// A font file ("fnt"): the marker, the header and its glyph records. Its glyph texture is the texture
	// resource of the same name.
	class FontResource : public Resource<FontResource>
	{
		friend class Font;

		private:

			Font		*fontObject;

		public:

			FontResource(const char *name, ResourceCatalog *catalog);
			~FontResource();

			// Checks the file and turns it to this machine's byte order.
			EngineResult Preprocess(void) override;

			// Checks a font file of size bytes and, when its marker is foreign, reverses its header and glyph
			// records in place; the marker then reads native. Refused with ('RS', 2): a file shorter than its
			// header or its glyph records, a glyph count outside 0 to 256, and a metric or glyph value that is
			// not a finite number.
			static EngineResult PrepareFont(void *data, uint32 size);

			const FontHeader *GetFontHeader(void) const
			{
				return (reinterpret_cast<const FontHeader *>(static_cast<const uint8 *>(GetData()) + 4));
			}
	};

	// A bitmap font, shared by all users of one font resource and reference counted. Texts are 8-bit and
	// NUL-terminated; a count stops early at a NUL. A character code at or above the font's glyph count has
	// no glyph and measures 0 wide. Widths never come out negative.
	class Font : public MainMemory
	{
		friend class FontResource;

		private:

			int32					referenceCount;
			FontResource			*fontResource;
			const FontHeader		*fontHeader;
			const GlyphData			*glyphData;
			Texture					*glyphTexture;

			explicit Font(FontResource *resource);

			Font(const Font&) = delete;
			Font& operator =(const Font&) = delete;

			float GetRunWidth(const char *text, int32 count, float spacing) const;
			int32 FitWidth(const char *text, int32 count, float width, float spacing, float *resultWidth) const;

		protected:

			virtual ~Font();

		public:

			// The font of the resource name, with one more reference: the font of "font/Gui" when the named one
			// cannot be had, and null when that cannot be had either. Call Release once for every Get.
			static Font *Get(const char *name);

			// Drops a reference and returns the count left; the last one deletes the font.
			virtual int32 Release(void);

			// One more reference for a holder that was given the font rather than getting it by name; it
			// calls Release once for it.
			void AddReference(void)
			{
				referenceCount++;
			}

			int32 GetReferenceCount(void) const
			{
				return (referenceCount);
			}

			// The resource's name: "font/Gui" for a font that fell back to it.
			const char *GetName(void) const;

			const FontHeader *GetFontHeader(void) const
			{
				return (fontHeader);
			}

			float GetGlyphHeight(void) const
			{
				return (fontHeader->glyphHeight);
			}

			float GetBaseline(void) const
			{
				return (fontHeader->baseline);
			}

			float GetCharacterSpacing(void) const
			{
				return (fontHeader->characterSpacing);
			}

			float GetLineGap(void) const
			{
				return (fontHeader->lineGap);
			}

			int32 GetGlyphCount(void) const
			{
				return (fontHeader->glyphCount);
			}

			// The record of an 8-bit character code; an empty record (no advance, no rectangle) for a code the
			// font has none for.
			const GlyphData *GetGlyphData(uint32 code) const;

			float GetGlyphAdvance(uint32 code) const
			{
				return ((code < (uint32) fontHeader->glyphCount) ? glyphData[code].advance : 0.0F);
			}

			// The glyph texture (the texture resource of the font's name), or null when it could not be made,
			// as without a graphics manager. The font still measures without it.
			Texture *GetTexture(void) const
			{
				return (glyphTexture);
			}

			// The advances plus a spacing between every two characters.
			float GetTextWidth(const char *text) const;

			// The same over at most count characters, with the spacing cut to a whole number of pixels.
			float GetTextWidth(const char *text, int32 count) const;

			// How many characters from the start fit the width; a character that exactly reaches it fits. The
			// width they take goes to resultWidth. The first form cuts the spacing to a whole number of pixels.
			int32 GetTextLengthFitWidth(const char *text, float width, float *resultWidth = nullptr) const;
			int32 GetTextLengthFitWidth(const char *text, int32 count, float width, float *resultWidth = nullptr) const;

			// How many characters at the end of the first length characters fit the width.
			int32 GetReverseTextLengthFitWidth(const char *text, int32 length, float width, float *resultWidth = nullptr) const;

			// The length of the first line of the text when it is broken at the width: the line ends after
			// a carriage return, a line feed or the pair of them (a hard break, which it holds), or before the width is passed
			// after a space, '-' or '/'. A word wider than the width is cut when breakWords is set, and
			// otherwise gives 0. The spaces after a line belong to it, so that the next line starts at a
			// character; resultWidth leaves out the spaces at the end of the line.
			int32 GetBrokenTextLengthFitWidth(const char *text, float width, bool breakWords, float *resultWidth = nullptr, bool *hardBreak = nullptr) const;
			int32 GetBrokenTextLengthFitWidth(const char *text, int32 count, float width, bool breakWords, float *resultWidth = nullptr, bool *hardBreak = nullptr) const;

			// The number of lines the text breaks into at the width, cutting words that do not fit. A width
			// too narrow for any character takes one character to a line.
			int32 CountBrokenTextLines(const char *text, float width) const;
	};
}
