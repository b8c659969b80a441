/*
 * Provides text search, caseless comparison, number conversion in both directions, script scanning
 * and the growing heap string. In the bounded writers max counts the characters before the
 * terminator, so a buffer needs max + 1 bytes. The scanners return how many source characters they
 * consumed, which lets a caller step on through a script. String<0> counts the terminator in its
 * length and has capacity 0 while it points at a shared empty text. Its members replace text
 * through FitForOverwrite and extend it through Grow, and detect a failed allocation from the
 * length or capacity these leave.
 */
#include "core/Text.h"
#include "core/Heap.h"

#include <math.h>
#include <string.h>
#include <type_traits>

using namespace Kz;

const char Text::hexDigit[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

namespace
{
	// Folds 'a'-'z' to 'A'-'Z': the map key order puts '[' to '`' after the letters.
	inline uint32 FoldUpper(char c)
	{
		uint32 b = (uint8) c;
		// The subtraction is unsigned, so one comparison tests both ends of the range: anything
		// below 'a' wraps to a huge value. Bytes above 127 pass unchanged.
		return (((b - 'a') < 26U) ? b - 32 : b);
	}

	inline uint32 FoldLower(char c)
	{
		uint32 b = (uint8) c;
		return (((b - 'A') < 26U) ? b + 32 : b);
	}

	constexpr int32 kUnlimited = 0x7FFFFFFF;

	// The caseless order of the first max characters: negative, zero or positive. Letters fold to
	// upper case, so '[' to '`' sort after them; for equality the direction does not matter.
	int32 CompareCaseless(const char *s1, const char *s2, int32 max)
	{
		for (int32 a = 0; a < max; a++)
		{
			int32 c1 = (int32) FoldUpper(s1[a]);
			int32 c2 = (int32) FoldUpper(s2[a]);
			// Reaching a zero with both sides equal means both texts ended, so nothing is read
			// past either terminator.
			if ((c1 != c2) || (c1 == 0))
			{
				return (c1 - c2);
			}
		}

		return (0);
	}

	inline bool IsWhitespace(char c)
	{
		// A zero byte wraps to 0xFFFFFFFF and fails the test, so scanning loops stop at the
		// terminator; bytes 1 to 32 pass.
		return ((uint32) ((uint8) c - 1) < 32U);
	}

	inline bool IsIdentifierChar(char c)
	{
		return (((c >= '0') && (c <= '9')) || ((c >= 'A') && (c <= 'Z')) || ((c >= 'a') && (c <= 'z')) || (c == '_') || (c == '$'));
	}

	// Digits are made least significant first and written most significant first while room remains,
	// so a number that does not fit keeps its leading digits. The magnitude is unsigned so that the
	// most negative value prints whole.
	int32 WriteDecimal(uint64 magnitude, bool negative, char *text, int32 max)
	{
		if (max <= 0)
		{
			text[0] = 0;
			return (0);
		}

		// Twenty digits are enough for the largest 64-bit value, 18446744073709551615.
		char digit[20];
		int32 count = 0;
		do
		{
			digit[count++] = (char) ('0' + magnitude % 10);
			magnitude /= 10;
		} while (magnitude != 0);

		int32 length = 0;
		if (negative)
		{
			text[length++] = '-';
		}

		// The sign uses up room too: -1234 with max 3 is written as "-12".
		while ((count > 0) && (length < max))
		{
			text[length++] = digit[--count];
		}

		text[length] = 0;
		return (length);
	}

	// The low digits of a number, most significant first, with leading zeros.
	template <int32 len> String<len> HexString(uint64 num, int32 digitCount)
	{
		String<len> result;
		char *text = result;
		for (int32 a = 0; a < digitCount; a++)
		{
			// Digits above digitCount are dropped: 0x12345 with four digits gives "2345", the
			// first one from a shift by 12.
			text[a] = Text::hexDigit[(num >> ((digitCount - 1 - a) * 4)) & 15];
		}

		text[digitCount] = 0;
		return (result);
	}

	template <typename type> type ReadDecimal(const char *text)
	{
		// Unsigned accumulation wraps without undefined behaviour.
		typedef std::make_unsigned_t<type> utype;

		utype value = 0;
		bool negative = false;
		for (;; text++)
		{
			char c = *text;
			if (c == 0)
			{
				break;
			}

			if ((c >= '0') && (c <= '9'))
			{
				// Characters other than digits and '-' are skipped and a minus counts wherever it
				// stands, so "1,024" reads as 1024 and "5-" as -5.
				value = value * 10 + (utype) (c - '0');
			}
			else if (c == '-')
			{
				negative = true;
			}
		}

		return ((type) ((negative) ? (utype) 0 - value : value));
	}

	uint32 FloatBits(float f)
	{
		uint32 bits;
		memcpy(&bits, &f, 4);
		return (bits);
	}

	int32 RoundUp64(int32 size)
	{
		// Multiples of 64 stay as they are: 64 gives 64, 65 gives 128.
		return ((size + 63) & ~63);
	}
}

int32 Text::GetTextLength(const char *text)
{
	const char *start = text;
	while (*text != 0)
	{
		text++;
	}

	return ((int32) (text - start));
}

int32 Text::FindChar(const char *text, uint32 c)
{
	for (int32 a = 0;; a++)
	{
		uint32 b = (uint8) text[a];
		if (b == 0)
		{
			return (-1);
		}

		if (b == c)
		{
			return (a);
		}
	}
}

int32 Text::FindChar(const char *text, uint32 c, int32 max)
{
	for (int32 a = 0; a < max; a++)
	{
		uint32 b = (uint8) text[a];
		if (b == 0)
		{
			break;
		}

		if (b == c)
		{
			return (a);
		}
	}

	return (-1);
}

int32 Text::FindUnquotedChar(const char *text, uint32 c)
{
	bool quoted = false;
	bool escape = false;
	for (int32 a = 0;; a++)
	{
		uint32 b = (uint8) text[a];
		if (b == 0)
		{
			return (-1);
		}

		// The quote state changes before the match test, so a search for the quote character
		// itself finds the closing quote, not the opening one. A backslash matters only inside
		// quotes.
		if (b == '"')
		{
			if (!quoted)
			{
				quoted = true;
			}
			else if (!escape)
			{
				quoted = false;
			}
		}

		if ((b == c) && (!quoted))
		{
			return (a);
		}

		// A backslash that is itself escaped does not escape the next character, so a quote after
		// two backslashes closes the string.
		escape = ((b == '\\') && (!escape));
	}
}

int32 Text::CopyText(const char *source, char *dest)
{
	int32 length = GetTextLength(source);
	memmove(dest, source, length + 1);
	return (length);
}

int32 Text::CopyText(const char *source, char *dest, int32 max)
{
	int32 length = 0;
	while ((length < max) && (source[length] != 0))
	{
		length++;
	}

	// The length is measured before anything moves, and memmove lets source and dest overlap.
	memmove(dest, source, length);
	dest[length] = 0;
	return (length);
}

void Text::ConvertToLowerCase(char *text)
{
	for (; *text != 0; text++)
	{
		*text = (char) FoldLower(*text);
	}
}

void Text::ConvertToUpperCase(char *text)
{
	for (; *text != 0; text++)
	{
		*text = (char) FoldUpper(*text);
	}
}

bool Text::CompareText(const char *s1, const char *s2)
{
	return (strcmp(s1, s2) == 0);
}

bool Text::CompareText(const char *s1, const char *s2, int32 max)
{
	for (int32 a = 0; a < max; a++)
	{
		if (s1[a] != s2[a])
		{
			return (false);
		}

		if (s1[a] == 0)
		{
			break;
		}
	}

	// Equal through max characters, or ended together earlier; a max of 0 also compares equal.
	return (true);
}

bool Text::CompareTextCaseless(const char *s1, const char *s2)
{
	return (CompareCaseless(s1, s2, kUnlimited) == 0);
}

bool Text::CompareTextCaseless(const char *s1, const char *s2, int32 max)
{
	return (CompareCaseless(s1, s2, max) == 0);
}

bool Text::CompareTextLessThan(const char *s1, const char *s2)
{
	return (CompareCaseless(s1, s2, kUnlimited) < 0);
}

bool Text::CompareTextLessThan(const char *s1, const char *s2, int32 max)
{
	return (CompareCaseless(s1, s2, max) < 0);
}

bool Text::CompareTextLessEqual(const char *s1, const char *s2)
{
	return (CompareCaseless(s1, s2, kUnlimited) <= 0);
}

bool Text::CompareTextLessEqual(const char *s1, const char *s2, int32 max)
{
	return (CompareCaseless(s1, s2, max) <= 0);
}

bool Text::ContainsText(const char *text, const char *part)
{
	// An empty part counts as not contained; without this test it would match at the first
	// character of a nonempty text.
	if (part[0] == 0)
	{
		return (false);
	}

	for (; *text != 0; text++)
	{
		int32 a = 0;
		// A text that ends early differs from part at its terminator, so the loop cannot run past
		// the end.
		while ((part[a] != 0) && (text[a] == part[a]))
		{
			a++;
		}

		if (part[a] == 0)
		{
			return (true);
		}
	}

	return (false);
}

int32 Text::IntegerToString(int32 num, char *text, int32 max)
{
	// Widening before the negation gives the most negative value its magnitude: -2147483648
	// becomes 2147483648.
	return (WriteDecimal((num < 0) ? 0 - (uint64) num : (uint64) num, num < 0, text, max));
}

int32 Text::Integer64ToString(int64 num, char *text, int32 max)
{
	return (WriteDecimal((num < 0) ? 0 - (uint64) num : (uint64) num, num < 0, text, max));
}

int32 Text::StringToInteger(const char *text)
{
	return (ReadDecimal<int32>(text));
}

int64 Text::StringToInteger64(const char *text)
{
	return (ReadDecimal<int64>(text));
}

int32 Text::FloatToString(float num, char *text, int32 max)
{
	if (max < 1)
	{
		text[0] = 0;
		return (0);
	}

	uint32 bits = FloatBits(num);
	uint32 biased = (bits >> 23) & 0xFF;
	// An exponent field of 0 covers both zeros and the denormals, which print alike and without a
	// sign. With room for fewer than three characters only "0" is written.
	if (biased == 0)
	{
		return (CopyText("0.0", text, (max >= 3) ? 3 : 1));
	}

	if (biased == 255)
	{
		// Four characters are demanded even without a sign, so the unbounded copy below fits
		// "-INF" as well as "NAN".
		if (max < 4)
		{
			text[0] = 0;
			return (0);
		}

		int32 length = 0;
		if (bits & 0x80000000)
		{
			text[length++] = '-';
		}

		return (length + CopyText((bits & 0x007FFFFF) ? "NAN" : "INF", &text[length]));
	}

	// Outside a comfortable range the value is scaled to one leading digit and an exponent. The
	// logarithm is taken from the float's exact value, so the float nearest 1e-5 comes out as 10.0e-6.
	float a = fabsf(num);
	int32 exponent10 = 0;
	if ((a <= 0.0001F) || (a >= 100000.0F))
	{
		// For 250000 the logarithm is about 5.4, so f is 5, p is 100000 and a becomes 2.5; the
		// text ends up as "2.5e5".
		float f = (float) floor(log10((double) a));
		float p = (float) pow(10.0, (double) f);
		a = (float) ((double) a / (double) p);
		exponent10 = (int32) f;
	}

	int32 length = 0;
	if (num < 0.0F)
	{
		text[length++] = '-';
	}

	// The fraction is a 23-bit fixed-point value taken straight from the significand.
	uint32 abits = FloatBits(a);
	int32 exponent = (int32) ((abits >> 23) & 0xFF) - 127;
	uint32 significand = (abits & 0x007FFFFF) | 0x00800000;
	uint32 fraction = 0;
	if (exponent >= 0)
	{
		// The value is below 100000 here, so exponent is at most 16 and the shift that extracts
		// the whole part stays positive. For 2.5 the exponent is 1: the whole part is 2 and the
		// fraction 0x400000, half of 2^23.
		fraction = (exponent < 32) ? (significand << exponent) & 0x007FFFFF : 0;
		length += IntegerToString((int32) (significand >> (23 - exponent)), &text[length], max - length);
		if (length < max)
		{
			text[length++] = '.';
		}

		if (length >= max)
		{
			text[length] = 0;
			return (length);
		}
	}
	else
	{
		// Below one, the significand with its leading bit restored is shifted down into the
		// fixed-point fraction: 0.25 has exponent -2 and gives 0x200000, a quarter of 2^23.
		fraction = (exponent > -32) ? significand >> -exponent : 0;
		if (length + 2 > max)
		{
			if (length < max)
			{
				text[length++] = '0';
			}

			text[length] = 0;
			return (length);
		}

		text[length++] = '0';
		text[length++] = '.';
		if (length >= max)
		{
			text[length] = 0;
			return (length);
		}
	}

	int32 digitCount = 0;
	int32 zeroCount = 0;
	int32 nineCount = 0;
	while (length < max)
	{
		// The fraction is below 2^23, so ten times it fits in 32 bits. The bits from 23 up are the
		// next digit and the rest carries on.
		fraction *= 10;
		uint32 digit = fraction >> 23;
		fraction &= 0x007FFFFF;
		text[length++] = (char) ('0' + digit);
		digitCount++;
		zeroCount += (digit == 0);
		nineCount += (digit == 9);

		// The counts are totals, not runs: four zeros or four nines among at least five digits end
		// the fraction.
		if (((zeroCount >= 4) || (nineCount >= 4)) && (digitCount >= 5))
		{
			break;
		}

		// A remainder below 2 is treated as nothing left, and seven digits are the limit.
		if ((fraction < 2) || (digitCount == 7))
		{
			break;
		}
	}

	// The fraction was cut off, not rounded, so the float nearest 0.3 arrives here as "0.29999".
	// The scan stops at the 2, raises it to 3 and drops the nines, which gives "0.3".
	if ((text[length - 1] == '9') && (text[length - 2] == '9'))
	{
		// A tail of nines rounds up the digit before it; a fraction of nines alone stays as it is.
		int32 a = length - 3;
		while (text[a] == '9')
		{
			a--;
		}

		if (text[a] != '.')
		{
			text[a]++;
			length = a + 1;
		}
	}
	else
	{
		while (text[length - 1] == '0')
		{
			length--;
		}

		// The point can be last only after a zero behind it was removed, so there is room to put
		// one back: 2.0 prints as "2.0", not "2.".
		if (text[length - 1] == '.')
		{
			text[length++] = '0';
		}
	}

	if ((exponent10 != 0) && (length < max))
	{
		text[length++] = 'e';
		length += IntegerToString(exponent10, &text[length], max - length);
	}

	text[length] = 0;
	return (length);
}

float Text::StringToFloat(const char *text)
{
	// Every step is rounded to a float, so results match the engine's own written values.
	float mantissa = 0.0F;
	float exponent = 0.0F;
	float scale = 0.1F;
	bool inExponent = false;
	bool seenPoint = false;
	bool negativeMantissa = false;
	bool negativeExponent = false;

	// For "2.5e-1" the mantissa goes 2, then 2 + 5 * 0.1 = 2.5, the exponent becomes 1 with its
	// own sign, and the result is 0.25. Characters not tested for here, such as '+', are skipped.
	for (; *text != 0; text++)
	{
		char c = *text;
		if (c == '-')
		{
			if (inExponent)
			{
				negativeExponent = true;
			}
			else
			{
				negativeMantissa = true;
			}
		}
		else if (c == '.')
		{
			seenPoint = true;
		}
		else if ((c == 'e') || (c == 'E'))
		{
			inExponent = true;
		}
		else if ((c >= '0') && (c <= '9'))
		{
			float d = (float) (c - '0');
			if (inExponent)
			{
				exponent = exponent * 10.0F + d;
			}
			else if (seenPoint)
			{
				mantissa = mantissa + d * scale;
				scale = scale * 0.1F;
			}
			else
			{
				mantissa = mantissa * 10.0F + d;
			}
		}
	}

	// A zero mantissa stays zero: a huge exponent would otherwise make 0 times infinity.
	if ((inExponent) && (mantissa != 0.0F))
	{
		mantissa = (float) (mantissa * pow(10.0, (double) ((negativeExponent) ? -exponent : exponent)));
	}

	return ((negativeMantissa) ? -mantissa : mantissa);
}

String<3> Text::IntegerToHexString2(uint32 num)
{
	return (HexString<3>(num, 2));
}

String<7> Text::IntegerToHexString4(uint32 num)
{
	return (HexString<7>(num, 4));
}

String<15> Text::IntegerToHexString8(uint32 num)
{
	return (HexString<15>(num, 8));
}

String<31> Text::Integer64ToHexString16(uint64 num)
{
	return (HexString<31>(num, 16));
}

String<4> Text::TypeToString(Type type)
{
	String<4> result;
	char *c = result;
	for (int32 a = 0; a < 4; a++)
	{
		c[a] = (char) (type >> (24 - a * 8));
	}

	c[4] = 0;
	return (result);
}

Type Text::StringToType(const char *text)
{
	Type type = 0;
	for (int32 a = 0; (a < 4) && (text[a] != 0); a++)
	{
		// The first character lands in the highest byte and a short text leaves the low bytes
		// zero: "AB" gives 0x41420000. The cast through uint8 keeps bytes above 127 from
		// sign-extending over the others.
		type |= (Type) (uint8) text[a] << (24 - a * 8);
	}

	return (type);
}

int32 Text::GetResourceNameLength(const char *name)
{
	int32 length = GetTextLength(name);
	for (int32 a = length - 1; a >= 0; a--)
	{
		// The search runs from the end, so only the last extension is cut: "a.b.tex" gives 3.
		if (name[a] == '.')
		{
			return (a);
		}
	}

	return (length);
}

int32 Text::GetDirectoryPathLength(const char *path)
{
	int32 length = 0;
	for (int32 a = 0; path[a] != 0; a++)
	{
		if (path[a] == '/')
		{
			// The slash is included in the length: "Data/a/b" gives 7, and a path without a slash
			// gives 0.
			length = a + 1;
		}
	}

	return (length);
}

int32 Text::GetWhitespaceLength(const char *text)
{
	int32 a = 0;
	for (;;)
	{
		while (IsWhitespace(text[a]))
		{
			a++;
		}

		// The second character is read only when the first is a slash, so the test does not look
		// past the terminator.
		if ((text[a] != '/') || (text[a + 1] != '/'))
		{
			return (a);
		}

		for (a += 2;; a++)
		{
			char c = text[a];
			if (c == 0)
			{
				return (a);
			}

			if ((c == '\n') || (c == '\r'))
			{
				// The outer loop then skips whitespace again, which takes the '\n' of a "\r\n"
				// pair and lets comment lines follow one another.
				a++;
				break;
			}
		}
	}
}

int32 Text::ReadIdentifier(const char *text, char *identifier, int32 max)
{
	int32 count = 0;
	// An identifier longer than max is cut, and the count returned is where its remainder starts;
	// 0 means there was none.
	while ((count < max) && (IsIdentifierChar(text[count])))
	{
		identifier[count] = text[count];
		count++;
	}

	identifier[count] = 0;
	return (count);
}

int32 Text::ReadString(const char *text, char *string, int32 max)
{
	int32 stored = 0;
	if (text[0] != '"')
	{
		while (stored < max)
		{
			char c = text[stored];
			// Any byte below 33 ends an unquoted string, the terminator included, and so does the
			// start of a comment.
			if (((uint8) c < 33) || ((c == '/') && (text[stored + 1] == '/')))
			{
				break;
			}

			string[stored++] = c;
		}

		string[stored] = 0;
		return (stored);
	}

	// In quotes a backslash makes the next character literal; \r and \n stand for the line breaks
	// that written scripts never hold raw.
	int32 count = 1;
	bool escape = false;
	// The opening quote is already counted and each pass stores at most one character, so stored
	// cannot exceed max. The result counts source characters, quotes and backslashes included:
	// "a\"b" in its quotes stores three characters and returns 6.
	while (count <= max)
	{
		char c = text[count];
		if (c == 0)
		{
			break;
		}

		count++;
		if ((c == '\\') && (!escape))
		{
			escape = true;
			continue;
		}

		if ((c == '"') && (!escape))
		{
			break;
		}

		if (escape)
		{
			if (c == 'r')
			{
				c = '\r';
			}
			else if (c == 'n')
			{
				c = '\n';
			}
		}

		string[stored++] = c;
		escape = false;
	}

	string[stored] = 0;
	return (count);
}

// Heap strings

char String<0>::emptyText[1] = {0};

String<0>::String()
{
	length = 1;
	capacity = 0;
	text = emptyText;
}

String<0>::String(const String& s) : String()
{
	Append(s.text, s.length - 1);
}

String<0>::String(const char *s) : String()
{
	Append(s, Text::GetTextLength(s));
}

String<0>::String(const char *s, int32 max) : String()
{
	Set(s, max);
}

String<0>::String(const char *s1, const char *s2) : String()
{
	int32 length1 = Text::GetTextLength(s1);
	int32 length2 = Text::GetTextLength(s2);
	if (length1 + length2 == 0)
	{
		return;
	}

	// Reserving room for both parts first means one allocation, and a failure leaves the string
	// empty rather than holding only s1.
	Grow(length1 + length2 + 1);
	if (capacity < length1 + length2 + 1)
	{
		return;
	}

	Append(s1, length1);
	Append(s2, length2);
}

String<0>::String(int64 num, const char *s) : String()
{
	int32 count = Text::GetTextLength(s);
	// The 64 extra bytes are 63 characters for the number and one for the terminator.
	char *block = NewBlock(RoundUp64(count + 64));
	if (!block)
	{
		return;
	}

	capacity = RoundUp64(count + 64);
	text = block;
	memcpy(text, s, count);
	// The number follows the text although it is the first parameter: (7, "Item") gives "Item7".
	length = count + Text::Integer64ToString(num, &text[count], 63) + 1;
}

String<0>::String(int32 num) : String()
{
	*this = num;
}

String<0>::String(uint32 num) : String()
{
	*this = num;
}

String<0>::String(int64 num) : String()
{
	*this = num;
}

String<0>::String(float num) : String()
{
	*this = num;
}

String<0>::~String()
{
	Release();
}

void String<0>::Release(void)
{
	// Capacity 0 means text is the static empty text, which does not come from the heap. The
	// fields still name the old block afterwards, so a caller that goes on using the string must
	// set them at once.
	if (capacity != 0)
	{
		ReleaseBlock(text);
	}
}

String<0>& String<0>::Clear(void)
{
	Release();
	length = 1;
	capacity = 0;
	text = emptyText;
	return (*this);
}

// Assignment keeps a block that is at most twice the need; the old text is not kept.
void String<0>::FitForOverwrite(int32 size, const char *source, int32 count)
{
	if ((capacity >= size) && (size >= capacity / 2))
	{
		// The source may lie inside this string's own block, hence memmove here, and on the other
		// path the release only after the copy.
		memmove(text, source, count);
	}
	else
	{
		int32 newCapacity = RoundUp64(size);
		char *block = NewBlock(newCapacity);
		if (!block)
		{
			// Without a block the string is left empty; the callers see it by its length.
			Clear();
			return;
		}

		memcpy(block, source, count);
		Release();
		text = block;
		capacity = newCapacity;
	}

	length = size;
}

// Appending grows by at least half, so repeated appends cost amortised constant time.
void String<0>::Grow(int32 size)
{
	if (capacity >= size)
	{
		return;
	}

	int32 roundedSize = RoundUp64(size);
	int32 halfMore = capacity + capacity / 2;
	// With capacity 256 and a need of 260, rounding gives 320 but half more gives 384, so 384 is
	// taken.
	int32 newCapacity = (roundedSize > halfMore) ? roundedSize : halfMore;
	char *block = NewBlock(newCapacity);
	if (!block)
	{
		// Without a block the string stays as it was; the callers see it by its capacity.
		return;
	}

	memcpy(block, text, length);
	Release();
	text = block;
	capacity = newCapacity;
}

String<0>& String<0>::Set(const char *s, int32 max)
{
	int32 count = 0;
	while ((count < max) && (s[count] != 0))
	{
		count++;
	}

	if (count == 0)
	{
		return (Clear());
	}

	FitForOverwrite(count + 1, s, count);
	// A failed allocation leaves length at 1, while count + 1 is at least 2 here, so this tells
	// whether there is a block to terminate.
	if (length == count + 1)
	{
		text[count] = 0;
	}

	return (*this);
}

String<0>& String<0>::SetLength(int32 count)
{
	if (count <= 0)
	{
		return (Clear());
	}

	int32 size = count + 1;
	if (size == length)
	{
		return (*this);
	}

	if ((capacity < size) || (size < capacity / 2))
	{
		int32 newCapacity = RoundUp64(size);
		char *block = NewBlock(newCapacity);
		if (!block)
		{
			return (Clear());
		}

		// Copies what both lengths share, without the old terminator. When the string gets longer,
		// the characters up to the new end are not filled in, so the caller has to write them.
		memcpy(block, text, (length - 1 < count) ? length - 1 : count);
		Release();
		text = block;
		capacity = newCapacity;
	}

	length = size;
	text[count] = 0;
	return (*this);
}

String<0>& String<0>::Append(const char *s, int32 count)
{
	if (count <= 0)
	{
		return (*this);
	}

	// Growing frees the old block, so a source inside it is copied first.
	if ((capacity != 0) && ((uintptr) s >= (uintptr) text) && ((uintptr) s < (uintptr) text + capacity))
	{
		// The copy has its own block, so the nested call does not come through this branch again.
		String copy(s, count);
		return (Append(copy.text, copy.length - 1));
	}

	Grow(length + count);
	// Grow leaves the capacity unchanged when it fails, and the old text then stays whole without
	// the addition.
	if (capacity < length + count)
	{
		return (*this);
	}

	// The new text starts on the old terminator: "ab" has length 3, so "cd" goes to index 2,
	// length becomes 5 and the new terminator sits at 4.
	memcpy(&text[length - 1], s, count);
	length += count;
	text[length - 1] = 0;
	return (*this);
}

String<0>& String<0>::operator =(const String& s)
{
	if (&s != this)
	{
		Set(s.text, s.length - 1);
	}

	return (*this);
}

String<0>& String<0>::operator =(const char *s)
{
	return (Set(s, Text::GetTextLength(s)));
}

String<0>& String<0>::operator =(int32 num)
{
	// Copies nothing and only secures 63 bytes, enough for 62 characters and the terminator. The
	// length becomes 63 on success and 1 on failure, which the next test tells apart before the
	// real length is set.
	FitForOverwrite(63, text, 0);
	if (length == 63)
	{
		length = Text::IntegerToString(num, text, 62) + 1;
	}

	return (*this);
}

String<0>& String<0>::operator =(uint32 num)
{
	// Widened to 64 bits because values from 2147483648 up would turn negative as int32.
	return (*this = (int64) num);
}

String<0>& String<0>::operator =(int64 num)
{
	FitForOverwrite(63, text, 0);
	if (length == 63)
	{
		length = Text::Integer64ToString(num, text, 62) + 1;
	}

	return (*this);
}

String<0>& String<0>::operator =(float num)
{
	FitForOverwrite(63, text, 0);
	if (length == 63)
	{
		length = Text::FloatToString(num, text, 62) + 1;
	}

	return (*this);
}

String<0>& String<0>::operator +=(const String& s)
{
	return (Append(s.text, s.length - 1));
}

String<0>& String<0>::operator +=(const char *s)
{
	return (Append(s, Text::GetTextLength(s)));
}

String<0>& String<0>::operator +=(char k)
{
	return (Append(&k, 1));
}

String<0>& String<0>::operator +=(int32 num)
{
	return (*this += (int64) num);
}

String<0>& String<0>::operator +=(uint32 num)
{
	return (*this += (int64) num);
}

String<0>& String<0>::operator +=(int64 num)
{
	// The length already counts a terminator, so 63 more bytes leave room for 63 characters after
	// the old text.
	Grow(length + 63);
	if (capacity >= length + 63)
	{
		length += Text::Integer64ToString(num, &text[length - 1], 63);
	}

	return (*this);
}

char *String<0>::NewBlock(int32 size)
{
	return (static_cast<char *>(MemoryMgr::mainHeap.Allocate(size)));
}

void String<0>::ReleaseBlock(char *block)
{
	Heap::Release(block);
}
