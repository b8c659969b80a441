/*
 * Compiles a string table in three steps: SourceParser reads the text into a tree of entries,
 * GetListSize measures the tree, and WriteList packs it into a buffer of exactly that size.
 * Offsets are worked out from the same size functions, so the measuring and the writing must
 * change together. For the other byte order the finished table is patched in place, using the
 * header positions that WriteList collected.
 */
#include "StringTableCompiler.h"
#include "SourceText.h"
#include "core/Packing.h"

#include <memory>

using namespace Kz;
using namespace KzTools;

namespace
{
	// A string identifier holds at most this many codes, so deeper entries could never be found.
	constexpr int32 kMaxTableDepth = 5;

	// Three 32-bit words: the code, the offset to the next sibling and the offset to the first
	// child.
	constexpr uint32 kEntryHeaderSize = 12;

	struct SourceEntry
	{
		uint32										code = 0;
		std::string									text;
		std::vector<std::unique_ptr<SourceEntry>>	children;
		// Where the entry's code stands, for the message about a duplicate.
		int32										line = 0;
	};

	typedef std::vector<std::unique_ptr<SourceEntry>> EntryList;

	// A cursor over the source, shared by all levels of the recursion. It keeps references to the
	// source and the error text, so both must outlive it.
	class SourceParser
	{
		private:

			const std::string&	source;
			size_t				position = 0;
			int32				line = 1;
			std::string&		error;

			bool Fail(const std::string& what)
			{
				// The first message is kept. The text must therefore be empty when parsing starts,
				// which CompileStringTable sees to.
				if (error.empty())
				{
					error = "line " + std::to_string(line) + ": " + what;
				}

				return (false);
			}

			int Peek(void) const
			{
				// The cast keeps bytes from 0x80 up positive, so that none is mistaken for the -1
				// that marks the end.
				return ((position < source.size()) ? (uint8) source[position] : -1);
			}

			void SkipSpace(void);
			bool ReadCode(uint32& code);
			bool ReadText(std::string& text);
			bool ReadCharacter(std::string& text);

		public:

			SourceParser(const std::string& text, std::string& message) : source(text), error(message)
			{
			}

			bool ReadEntries(EntryList& list, int32 depth, bool nested);
	};

	// Newlines are counted here and nowhere else. That is enough because codes and texts both
	// refuse a raw newline.
	void SourceParser::SkipSpace(void)
	{
		for (;;)
		{
			int c = Peek();
			if (c == '\n')
			{
				line++;
				position++;
			}
			else if ((c == ' ') || (c == '\t') || (c == '\r'))
			{
				position++;
			}
			else if ((c == '#') || ((c == '/') && (position + 1 < source.size()) && (source[position + 1] == '/')))
			{
				while ((Peek() != -1) && (Peek() != '\n'))
				{
					position++;
				}
			}
			else
			{
				return;
			}
		}
	}

	bool SourceParser::ReadCode(uint32& code)
	{
		// Six characters are needed: two quotes and four between them. ReadEntries has already
		// seen the opening quote.
		if ((position + 6 > source.size()) || (source[position + 5] != '\''))
		{
			return (Fail("a code is four characters in single quotes"));
		}

		code = 0;
		for (size_t a = 1; a <= 4; a++)
		{
			uint8 c = (uint8) source[position + a];
			if ((c < 32) || (c > 126))
			{
				return (Fail("a code holds printable characters only"));
			}

			code = (code << 8) | c;
		}

		position += 6;
		return (true);
	}

	bool SourceParser::ReadCharacter(std::string& text)
	{
		uint8 c = (uint8) source[position++];
		if (c == '\\')
		{
			int e = Peek();
			position++;
			switch (e)
			{
				case '"': text += '"'; return (true);
				case '\\': text += '\\'; return (true);
				case 'n': text += '\n'; return (true);
				case 't': text += '\t'; return (true);
				case 'x':
				{
					// The second digit is read only if the first was valid, and the length check
					// covers both. \x00 is refused because a zero byte would end the text early.
					int high = (position + 2 <= source.size()) ? GetHexDigit(source[position]) : -1;
					int low = (high >= 0) ? GetHexDigit(source[position + 1]) : -1;
					if ((low < 0) || ((high | low) == 0))
					{
						return (Fail("\\x needs two hexadecimal digits and is never the terminator"));
					}

					position += 2;
					text += (char) ((high << 4) | low);
					return (true);
				}
			}

			return (Fail("unknown escape in a text"));
		}

		if ((c == '\n') || (c == 0))
		{
			return (Fail("a text ends on its own line with a double quote"));
		}

		if (c < 0x80)
		{
			text += (char) c;
			return (true);
		}

		// Two-byte UTF-8 below U+0100 becomes the engine's single 8-bit character.
		int next = Peek();
		// 0xC2 and 0xC3 are the lead bytes of U+0080 to U+00FF. For example, C3 A9 gives (3 << 6)
		// | 0x29 = 0xE9.
		if (((c == 0xC2) || (c == 0xC3)) && (next >= 0x80) && (next <= 0xBF))
		{
			position++;
			text += (char) (((c & 0x03) << 6) | (next & 0x3F));
			return (true);
		}

		return (Fail("a character outside the engine's 8-bit text (use \\xHH)"));
	}

	bool SourceParser::ReadText(std::string& text)
	{
		if (Peek() != '"')
		{
			return (Fail("an entry's code is followed by its text in double quotes"));
		}

		position++;
		while (Peek() != '"')
		{
			if (Peek() == -1)
			{
				return (Fail("a text is not closed"));
			}

			if (!ReadCharacter(text))
			{
				return (false);
			}
		}

		position++;
		return (true);
	}

	// Reads siblings until the end of the source or a closing brace, which it consumes, and calls
	// itself for the children of each entry. An entry joins the list only after its children have
	// been read without error.
	bool SourceParser::ReadEntries(EntryList& list, int32 depth, bool nested)
	{
		for (;;)
		{
			SkipSpace();
			int c = Peek();
			if ((c == -1) || (c == '}'))
			{
				if ((c == -1) && (nested))
				{
					return (Fail("a '{' is not closed"));
				}

				if ((c == '}') && (!nested))
				{
					return (Fail("a '}' closes nothing"));
				}

				if (c == '}')
				{
					position++;
				}

				return (true);
			}

			if (c != '\'')
			{
				return (Fail("an entry starts with its code in single quotes"));
			}

			// The top level is depth 0, so depths 0 to 4 may hold entries. The test comes after
			// the one for '}', so empty braces on a fifth-level entry still pass.
			if (depth >= kMaxTableDepth)
			{
				return (Fail("entries nest at most " + std::to_string(kMaxTableDepth) + " deep"));
			}

			auto entry = std::make_unique<SourceEntry>();
			entry->line = line;
			if (!ReadCode(entry->code))
			{
				return (false);
			}

			// Only this list is searched; the same code may appear under another parent.
			for (const auto& sibling : list)
			{
				if (sibling->code == entry->code)
				{
					return (Fail("a code appears twice among siblings (first on line " + std::to_string(sibling->line) + ")"));
				}
			}

			SkipSpace();
			if (!ReadText(entry->text))
			{
				return (false);
			}

			SkipSpace();
			if (Peek() == '{')
			{
				position++;
				if (!ReadEntries(entry->children, depth + 1, true))
				{
					return (false);
				}
			}

			list.push_back(std::move(entry));
		}
	}

	uint32 GetEntrySize(const SourceEntry& entry)
	{
		// Adding 4 and clearing the low two bits makes room for the terminator and rounds up to a
		// multiple of four: "Node" takes 12 + 8 = 20 bytes, "100" takes 12 + 4 = 16.
		return (kEntryHeaderSize + (((uint32) entry.text.size() + 4) & ~3U));
	}

	uint32 GetListSize(const EntryList& list)
	{
		uint32 size = 0;
		for (const auto& entry : list)
		{
			size += GetEntrySize(*entry) + GetListSize(entry->children);
		}

		return (size);
	}

	// Each entry is followed by its children, then by its next sibling, so every offset points forward.
	void WriteList(const EntryList& list, Packer& packer, std::vector<uint32>& headerOffsets)
	{
		for (size_t a = 0; a < list.size(); a++)
		{
			const SourceEntry& entry = *list[a];
			uint32 entrySize = GetEntrySize(entry);
			// Both offsets count from the start of this entry, and 0 means there is none. With the
			// text "Node" and a single child "100", the child is at 20 and the next sibling at 20
			// + 16 = 36.
			uint32 childOffset = (entry.children.empty()) ? 0 : entrySize;
			uint32 siblingOffset = (a + 1 < list.size()) ? entrySize + GetListSize(entry.children) : 0;

			headerOffsets.push_back(packer.GetSize());
			packer << entry.code << siblingOffset << childOffset;
			packer.WriteData(entry.text.data(), (uint32) entry.text.size());
			// Between one and four zero bytes, so the text is terminated whatever its length.
			packer.WriteZero(entrySize - kEntryHeaderSize - (uint32) entry.text.size());
			WriteList(entry.children, packer, headerOffsets);
		}
	}
}

bool KzTools::CompileStringTable(const std::string& source, bool foreign, Bytes& table, std::string& error)
{
	error.clear();
	EntryList entries;
	SourceParser parser(source, error);
	if (!parser.ReadEntries(entries, 0, false))
	{
		return (false);
	}

	// The 4 bytes in front hold the byte-order mark.
	Bytes output(4 + GetListSize(entries));
	Packer packer(output.data(), (uint32) output.size());
	packer << kPackNativeOrder;

	std::vector<uint32> headerOffsets;
	WriteList(entries, packer, headerOffsets);
	// Guards against GetListSize and WriteList disagreeing, which would also make the offsets
	// wrong.
	if ((packer.Overflowed()) || (packer.GetSize() != output.size()))
	{
		error = "the table's size was miscounted";
		return (false);
	}

	// Only the mark and the three words of each header are reversed; the texts are single bytes
	// and read the same in either order.
	if (foreign)
	{
		ReverseWords(output.data(), 1);
		for (uint32 offset : headerOffsets)
		{
			ReverseWords(output.data() + offset, 3);
		}
	}

	table = std::move(output);
	return (true);
}
