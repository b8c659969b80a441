#pragma once

#include "graphics/Attribute.h"
#include "interface/Element.h"

namespace Kz
{
	class Font;

	enum TextAlignment : int32
	{
		kTextAlignLeft,
		kTextAlignCenter,
		kTextAlignRight
	};

	// Text flags of a text element.
	enum : uint32
	{
		kTextLiteral		= 1 << 0,		// formatting codes are not interpreted
		kTextWrapped		= 1 << 1,		// broken into lines at the element's width
		kTextClipped		= 1 << 2		// glyphs cut at x = 0 and x = element width
	};

	// Classes of formatting codes, the bits of a text element's format exclusion mask.
	enum : uint32
	{
		kTextFormatColor		= 1 << 0,		// [#RGB]
		kTextFormatUnderline	= 1 << 1,		// [+UND] and [-UND]
		kTextFormatAlignment	= 1 << 2,		// [LEFT], [CENT] and [RGHT]
		kTextFormatState		= 1 << 3		// [INIT], [SAVE] and [RSTR]
	};

	enum
	{
		// A formatting code is an opening bracket, four characters and a closing bracket.
		kTextFormatCodeLength	= 6,

		// Longer texts are cut to this many characters.
		kMaxTextElementLength	= 0x00FFFFFF
	};

	// The look of the text at one point of it; the formatting codes change a working copy while it is built.
	struct TextFormat
	{
		TextAlignment	textAlignment;
		ColorRGBA		textColor;
		ColorRGBA		underlineColor;
		float			underlineOffset;		// below the baseline, before the text scale
		float			underlineThickness;		// pixels, never scaled
		int32			underlineDepth;			// underline-on codes still open
	};

	// A text drawn in a font as one quad per visible character. Unless the text is literal, six-character
	// codes in it change the colour, the underline and the alignment of what follows; they are never drawn.
	// The text can be broken into lines at the element's width, cut at its left and right edges, scaled and
	// spread with extra leading. Positions are pixels in the element's coordinates, y downward.
	//
	// One block holds the copy of the text and the glyph vertex arrays (positions, colours, texture
	// coordinates), built again only when a setter, the size or a look state bit marked the element.
	// Underlines are a second renderable, made at the first underlined character and drawn under the glyphs.
	class TextElement : public RenderableElement
	{
		private:

			struct BuildState;

			uint32					textFlags;
			Font					*textFont;
			Vector3D				renderOffset;
			int32					firstRenderLine;
			int32					renderLineCount;
			uint32					formatExclusionMask;
			TextFormat				initialFormat;
			float					textScale;
			float					textLeading;

			char					*textStorage;			// null without text
			machine_size			textStorageSize;
			int32					textLength;
			int32					glyphVertexCapacity;

			Renderable				*underlineRenderable;	// at the start of its own block, its vertices after it
			int32					underlineCapacity;		// characters

			bool					linesChanged;
			Array<int32>			lineTable;

			TextureMapAttribute			textureAttribute;
			BorrowedList<Attribute>		attributeList;

			void Construct(const char *text, Font *font);

			void MarkLinesChanged(void)
			{
				linesChanged = true;
				SetBuildFlag();
			}

			void ReleaseTextStorage(void);
			void DeleteUnderlineRenderable(void);
			bool MakeUnderlineRenderable(void);

			// The characters from position to the next formatting code that lies wholly before end, and that
			// code; the rest up to end and no code when there is none.
			int32 FindFormatCode(int32 position, int32 end, uint32 *code) const;

			bool ExcludedFormatCode(uint32 code) const;
			void ApplyFormatCode(uint32 code, int32 position, TextFormat *format, TextFormat *saved) const;

			// The scaled width of the characters from start to end without the codes, up to an alignment code
			// that takes effect after some text, and without the spaces and line ends at its end.
			float GetSpanWidth(int32 start, int32 end) const;
			float GetAlignmentOffset(TextAlignment alignment, int32 start, int32 end) const;

			// The length of the line that starts at position, when the codes are stepped over and the text is
			// broken at the element's width; 0 when not even its first character fits.
			int32 FitLine(int32 position) const;

			void BuildLine(int32 start, int32 end, float x0, float y, BuildState *state);
			void BuildUnderline(float left, float right, float y, BuildState *state);

		public:

			// The text is copied (at most kMaxTextElementLength characters); the element takes a reference
			// on the font, which may be null (nothing is drawn).
			TextElement(const char *text, Font *font);
			TextElement(Type type, const char *text, Font *font);

			~TextElement() override;

			TextElement(const TextElement&) = delete;
			TextElement& operator =(const TextElement&) = delete;

			// Null without text.
			const char *GetText(void) const
			{
				return (textStorage);
			}

			int32 GetTextLength(void) const
			{
				return (textLength);
			}

			Font *GetFont(void) const
			{
				return (textFont);
			}

			uint32 GetTextFlags(void) const
			{
				return (textFlags);
			}

			const Vector3D& GetTextRenderOffset(void) const
			{
				return (renderOffset);
			}

			int32 GetFirstRenderLine(void) const
			{
				return (firstRenderLine);
			}

			int32 GetRenderLineCount(void) const
			{
				return (renderLineCount);
			}

			uint32 GetTextFormatExclusionMask(void) const
			{
				return (formatExclusionMask);
			}

			// The format at the start of the text.
			const TextFormat& GetInitialFormat(void) const
			{
				return (initialFormat);
			}

			TextAlignment GetTextAlignment(void) const
			{
				return (initialFormat.textAlignment);
			}

			const ColorRGBA& GetTextColor(void) const
			{
				return (initialFormat.textColor);
			}

			const ColorRGBA& GetUnderlineColor(void) const
			{
				return (initialFormat.underlineColor);
			}

			float GetTextScale(void) const
			{
				return (textScale);
			}

			float GetTextLeading(void) const
			{
				return (textLeading);
			}

			// The renderable of the underlines; null until an underlined character was built.
			Renderable *GetUnderlineRenderable(void) const
			{
				return (underlineRenderable);
			}

			// The texture map that draws the glyphs with the font's texture.
			const TextureMapAttribute *GetTextureAttribute(void) const
			{
				return (&textureAttribute);
			}

			// The lines that SplitLines found: the end offset of each line in the text, ascending.
			int32 GetLineCount(void) const
			{
				return (lineTable.GetElementCount());
			}

			const int32 *GetLineTable(void) const
			{
				return (lineTable);
			}

			// Copies the text, which may be the element's own.
			void SetText(const char *text);

			// The same font changes nothing.
			void SetFont(Font *font);

			void SetTextFlags(uint32 flags);
			void SetTextRenderOffset(const Vector3D& offset);

			// Each changes the initial format: the colour sets that of the underlines too, the alpha both alphas.
			void SetTextAlignment(TextAlignment alignment);
			void SetTextColor(const ColorRGBA& color);
			void SetTextAlpha(float alpha);
			void SetUnderlineColor(const ColorRGBA& color);

			void SetTextScale(float scale);

			// Extra distance between lines, before the scale.
			void SetTextLeading(float leading);

			// The lines drawn when the text is broken into lines: from the first (a negative one counts as 0),
			// and as many as the count, 0 for all.
			void SetFirstRenderLine(int32 line);
			void SetRenderLineCount(int32 count);

			// Codes of the classes in the mask are left out of the drawing and have no effect.
			void SetTextFormatExclusionMask(uint32 mask);

			// Finds the line ends again after a change that can move them; otherwise does nothing.
			void SplitLines(void);

			// The width of the text with the codes removed; 0 without text or font.
			float GetFormattedTextWidth(void) const;

			void SetElementSize(float width, float height) override;

			// The underlines first, so that the glyphs lie over them.
			void Render(List<Renderable> *renderList) override;
			void Build(void) override;
	};
}
