/*
 * Cuts a source text into statements of words and turns single words into numbers, type codes,
 * colours and paths. SplitSourceLines comes first and keeps each statement's line number, which
 * LineError can put before a message. The word parsers hold no state and answer false on bad
 * input, leaving the wording of the error to the caller.
 */
#include "SourceText.h"

#include <cmath>
#include <cstdlib>

using namespace Kz;
using namespace KzTools;

int KzTools::GetHexDigit(char c)
{
	if ((c >= '0') && (c <= '9'))
	{
		return (c - '0');
	}

	if ((c >= 'a') && (c <= 'f'))
	{
		return (c - 'a' + 10);
	}

	if ((c >= 'A') && (c <= 'F'))
	{
		return (c - 'A' + 10);
	}

	return (-1);
}

std::string KzTools::LineError(int line, const std::string& what)
{
	return ("line " + std::to_string(line) + ": " + what);
}

int KzTools::GetLastLineNumber(const std::string& text)
{
	int line = 1;
	// Stops before the last character, so a final newline opens no further line: "a\nb\n" gives 2.
	for (size_t a = 0; a + 1 < text.size(); a++)
	{
		line += (text[a] == '\n');
	}

	return (line);
}

bool KzTools::SplitSourceLines(const std::string& text, std::vector<SourceLine>& lines, std::string& error)
{
	lines.clear();
	SourceLine line;
	line.number = 1;
	std::string word;
	bool inWord = false;
	bool quoted = false;
	// Outlives the closing quote, so ab"c d"e is one word, abc de, marked as quoted.
	bool wasQuoted = false;
	auto endWord = [&]()
	{
		line.words.push_back(word);
		line.quoted.push_back(wasQuoted);
		word.clear();
		inWord = false;
		wasQuoted = false;
	};

	bool comment = false;
	// Runs one step past the end with a pretended newline, so a last line without one is finished
	// by the same path.
	for (size_t a = 0; a <= text.size(); a++)
	{
		char c = (a < text.size()) ? text[a] : '\n';
		if (c == '\n')
		{
			if (quoted)
			{
				error = LineError(line.number, "the quote is not closed");
				return (false);
			}

			if (inWord)
			{
				endWord();
			}

			if (!line.words.empty())
			{
				lines.push_back(line);
			}

			line.words.clear();
			line.quoted.clear();
			line.number++;
			comment = false;
			continue;
		}

		if (comment)
		{
			continue;
		}

		if (quoted)
		{
			if (c == '"')
			{
				quoted = false;
			}
			else
			{
				word += c;
			}

			continue;
		}

		if ((c == ' ') || (c == '\t') || (c == '\r'))
		{
			if (inWord)
			{
				endWord();
			}
		}
		else if (c == '#')
		{
			// The word before is ended by the newline, so abc#x still yields abc.
			comment = true;
		}
		else if (c == '"')
		{
			quoted = true;
			wasQuoted = true;
			// Set at the quote itself, so that "" counts as an empty word.
			inWord = true;
		}
		else
		{
			word += c;
			inWord = true;
		}
	}

	return (true);
}

bool KzTools::ParseFloat(const std::string& word, float& value)
{
	char *end = nullptr;
	value = strtof(word.c_str(), &end);
	// The number must use up the whole word: 1.5x fails, and so does a value that overflows to
	// infinity.
	return ((!word.empty()) && (*end == 0) && (std::isfinite(value)));
}

bool KzTools::ParseFloats(const std::vector<std::string>& words, size_t first, size_t count, float *value)
{
	for (size_t a = 0; a < count; a++)
	{
		if ((first + a >= words.size()) || (!ParseFloat(words[first + a], value[a])))
		{
			return (false);
		}
	}

	return (true);
}

bool KzTools::ParseInteger(const std::string& word, int32& value)
{
	char *end = nullptr;
	// Base 0 also takes 0x for hexadecimal and a leading 0 for octal, so 010 is 8. The range
	// covers signed and unsigned 32-bit values; 4294967295 is stored as -1.
	long long number = strtoll(word.c_str(), &end, 0);
	if ((word.empty()) || (*end != 0) || (number < -2147483648LL) || (number > 4294967295LL))
	{
		return (false);
	}

	value = (int32) (uint32) number;
	return (true);
}

bool KzTools::ParseTypeCode(const std::string& word, uint32& code)
{
	if ((word.empty()) || (word.size() > 4))
	{
		return (false);
	}

	code = 0;
	for (size_t a = 0; a < 4; a++)
	{
		// The first character lands in the highest byte. The cast to uint8 keeps a character above
		// 127 from sign-extending over the bytes already placed.
		code = (code << 8) | (uint8) ((a < word.size()) ? word[a] : ' ');
	}

	return (true);
}

std::string KzTools::TypeCodeText(uint32 code)
{
	std::string text;
	for (int a = 3; a >= 0; a--)
	{
		text += (char) (code >> (a * 8));
	}

	return (text);
}

bool KzTools::ParseColor(const std::string& word, uint32& color)
{
	if ((word.size() != 6) && (word.size() != 8))
	{
		return (false);
	}

	uint32 channel[4] = {0, 0, 0, 255};
	for (size_t a = 0; a < word.size(); a += 2)
	{
		int high = GetHexDigit(word[a]);
		int low = GetHexDigit(word[a + 1]);
		if ((high < 0) || (low < 0))
		{
			return (false);
		}

		channel[a / 2] = (uint32) (high * 16 + low);
	}

	// FF8000 becomes 0xFF0080FF, its alpha coming from the preset 255.
	color = channel[0] | (channel[1] << 8) | (channel[2] << 16) | (channel[3] << 24);
	return (true);
}

bool KzTools::ResolveSourcePath(const std::string& folder, const std::string& name, std::string& path)
{
	if ((name.empty()) || (name[0] == '/'))
	{
		return (false);
	}

	size_t start = 0;
	while (start <= name.size())
	{
		size_t end = name.find('/', start);
		if (end == std::string::npos)
		{
			end = name.size();
		}

		// Whole components are compared, so a..b passes while a/../b is refused.
		if (name.compare(start, end - start, "..") == 0)
		{
			return (false);
		}

		start = end + 1;
	}

	path = (folder.empty()) ? name : folder + "/" + name;
	return (true);
}
