#pragma once

#include "core/Types.h"

#include <string>
#include <vector>

// The line form shared by the readable sources of textures, sounds, worlds and animations: one statement a
// line, words apart by blanks, "double quotes" around a word with blanks, '#' to the end of the line a
// comment, and numbers, colours and type codes in the forms below.
namespace KzTools
{
	struct SourceLine
	{
		int							number = 0;
		std::vector<std::string>	words;
		std::vector<bool>			quoted;			// per word: it was written in quotes
	};

	// Splits a whole source into its statements; blank and comment lines are left out. False, with error
	// "line N: what", for an unclosed quote.
	bool SplitSourceLines(const std::string& text, std::vector<SourceLine>& lines, std::string& error);

	// A finite number in C's decimal form.
	bool ParseFloat(const std::string& word, float& value);
	bool ParseInteger(const std::string& word, Kz::int32& value);

	// count numbers from the word at first on; false when there are fewer or one is not a number.
	bool ParseFloats(const std::vector<std::string>& words, size_t first, size_t count, float *value);

	// A four-character type code written as its characters ("DIFF", "BOX "), or up to four characters
	// padded with blanks.
	bool ParseTypeCode(const std::string& word, Kz::uint32& code);
	std::string TypeCodeText(Kz::uint32 code);

	// The value of a hexadecimal digit, or -1.
	int GetHexDigit(char c);

	// A colour as six or eight hexadecimal digits, red first; without alpha it is opaque. The result has
	// red in the lowest byte.
	bool ParseColor(const std::string& word, Kz::uint32& color);

	// A file named by a source, relative to the source's folder: no absolute path, no ".." component.
	bool ResolveSourcePath(const std::string& folder, const std::string& name, std::string& path);

	std::string LineError(int line, const std::string& what);

	// The number of a text's last line (1 for an empty text): where a refusal about what is missing points.
	int GetLastLineNumber(const std::string& text);
}
