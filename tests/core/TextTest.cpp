/*
 * Checks the text functions and both kinds of String, the fixed one that cuts and the one on the
 * heap that grows. Most tests run a table of cases through a function and compare the text, the
 * length or the count of characters consumed. Limits given to the functions count characters
 * without the terminator, so a buffer needs one more. The heap tests also make requests fail on
 * purpose, and the last test feeds random bytes to the parsers.
 */
#include "core/HeapRequests.h"
#include "core/Text.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <math.h>
#include <limits>
#include <random>
#include <string>

using namespace Kz;

namespace
{
	// The largest limit is 63, which with the terminator fills the buffer. The returned length is
	// checked against the text on each call.
	std::string FloatText(float value, int32 max = 63)
	{
		char text[64];
		int32 length = Text::FloatToString(value, text, max);
		EXPECT_EQ(length, Text::GetTextLength(text)) << value;
		return (text);
	}
}

TEST(TextTest, CaselessOrderFoldsLettersToUpperCase)
{
	struct OrderCase { const char *s1; const char *s2; bool lessThan; bool lessEqual; };
	// The direction of folding matters for characters between the two alphabets: '_' is 0x5F,
	// above 'B' (0x42) but below 'b' (0x62).
	const OrderCase cases[] =
	{
		{"abc", "ABD", true, true},
		{"AB", "A_", true, true},			// '_' lies above the letters once they fold up
		{"A_", "AB", false, false},
		{"abc", "abc", false, true},
		{"abc", "ABC", false, true},
		{"ab", "abc", true, true},
		{"abc", "ab", false, false},
		{"", "", false, true},
		{"\xE9", "z", false, false}		// bytes above 127 compare unsigned
	};

	for (const OrderCase& c : cases)
	{
		EXPECT_EQ(Text::CompareTextLessThan(c.s1, c.s2), c.lessThan) << c.s1 << " < " << c.s2;
		EXPECT_EQ(Text::CompareTextLessEqual(c.s1, c.s2), c.lessEqual) << c.s1 << " <= " << c.s2;
	}

	// With a limit of 3 the texts are equal, so less than fails and less or equal holds. The
	// fourth character, X against y, then decides.
	EXPECT_FALSE(Text::CompareTextLessThan("abcX", "ABCy", 3));
	EXPECT_TRUE(Text::CompareTextLessEqual("abcX", "ABCy", 3));
	EXPECT_TRUE(Text::CompareTextLessThan("abcX", "ABCy", 4));
}

TEST(TextTest, ComparisonsAndSearches)
{
	EXPECT_TRUE(Text::CompareText("abc", "abc"));
	EXPECT_FALSE(Text::CompareText("abc", "abC"));
	EXPECT_TRUE(Text::CompareText("abcd", "abce", 3));
	// The comparison ends at a common terminator, even if the limit allows more characters.
	EXPECT_TRUE(Text::CompareText("ab", "ab", 5));
	EXPECT_FALSE(Text::CompareText("ab", "abc", 5));
	EXPECT_TRUE(Text::CompareText("x", "y", 0));
	EXPECT_TRUE(Text::CompareTextCaseless("Hello_World", "hELLO_wORLD"));
	// These two differ by 0x20 like the two cases of a letter, but they are not letters and must
	// not be folded.
	EXPECT_FALSE(Text::CompareTextCaseless("[", "{"));
	EXPECT_TRUE(Text::CompareTextCaseless("ABx", "abY", 2));

	EXPECT_EQ(Text::FindChar("abcabc", 'c'), 2);
	// The terminator does not count as part of the text. In the next line the code is not cut to 8
	// bits, or 'a' + 256 would match 'a'.
	EXPECT_EQ(Text::FindChar("abc", 0), -1);
	EXPECT_EQ(Text::FindChar("abc", 'a' + 256), -1);
	EXPECT_EQ(Text::FindChar("abcabc", 'c', 2), -1);
	// Bytes are compared unsigned; as a signed char this one would be -1 and not 255.
	EXPECT_EQ(Text::FindChar("\xFF", 255), 0);

	EXPECT_TRUE(Text::ContainsText("engine variables", "var"));
	EXPECT_FALSE(Text::ContainsText("engine", "Eng"));
	// An empty text counts as not contained.
	EXPECT_FALSE(Text::ContainsText("engine", ""));

	char text[16];
	Text::CopyText("MiXeD 1_z", text);
	Text::ConvertToUpperCase(text);
	EXPECT_STREQ(text, "MIXED 1_Z");
	Text::ConvertToLowerCase(text);
	EXPECT_STREQ(text, "mixed 1_z");
	EXPECT_EQ(Text::CopyText("abcdef", text, 3), 3);
	EXPECT_STREQ(text, "abc");
}

TEST(TextTest, FindUnquotedCharSkipsQuotedParts)
{
	struct QuoteCase { const char *text; uint32 c; int32 expect; };
	// Positions count every character, quotes and backslashes included: in the first case the
	// quoted ';' is at 3 and the free one at 6. A quote that is not closed hides the rest of the
	// text.
	const QuoteCase cases[] =
	{
		{"a \";\" ;", ';', 6},
		{"\"\\\";\";", ';', 5},			// the escaped quote does not close the quoted part
		{"\"\\\\\";", ';', 4},			// an escaped backslash does not escape the quote after it
		{"\"abc\"", '"', 4},			// the closing quote can be found, the opening one cannot
		{"\"a;b", ';', -1},
		{"abc", ';', -1}
	};

	for (const QuoteCase& c : cases)
	{
		EXPECT_EQ(Text::FindUnquotedChar(c.text, c.c), c.expect) << c.text;
	}
}

TEST(TextTest, WhitespaceSkipsCommentsToTheLineBreak)
{
	// The length is 2 spaces, 6 for the comment, 1 for the line break and 2 more spaces.
	EXPECT_EQ(Text::GetWhitespaceLength("  //note\n  x"), 11);
	EXPECT_EQ(Text::GetWhitespaceLength("//only a comment"), 16);
	// A lone carriage return also ends a comment: 3 + 4 + 1 + 4 + 1 = 13.
	EXPECT_EQ(Text::GetWhitespaceLength("\t\r\n// a\r// b\nx"), 13);
	EXPECT_EQ(Text::GetWhitespaceLength("/x"), 0);
	EXPECT_EQ(Text::GetWhitespaceLength(""), 0);
}

TEST(TextTest, ReadStringHandlesQuotesEscapesAndBareWords)
{
	struct ReadCase { const char *text; int32 max; const char *expect; int32 consumed; };
	// The consumed count refers to the source, so quotes and backslashes are included: the first
	// case takes 6 characters to give 3. When the limit stops the reading, the rest is left
	// unread, closing quote included: "abcdef" with a limit of 3 consumes the opening quote and 3
	// letters.
	const ReadCase cases[] =
	{
		{"\"a\\\"b\" r", 255, "a\"b", 6},
		{"word//c", 255, "word", 4},
		{"\"abc", 255, "abc", 4},
		{"\"a\\\\b\"", 255, "a\\b", 6},
		{"\"a\\xb\"", 255, "axb", 6},			// a backslash before another character vanishes
		{"\"a\\r\\nb\"", 255, "a\r\nb", 8},		// written scripts escape line breaks
		{"\"a;b // c\" d", 255, "a;b // c", 10},
		{"\"abcdef\"", 3, "abc", 4},
		{"\"abc\"", 0, "", 1},
		{"abcdef ", 4, "abcd", 4},
		{"\xC4\xD6 x", 255, "\xC4\xD6", 2},
		{"", 255, "", 0}
	};

	for (const ReadCase& c : cases)
	{
		char string[256];
		EXPECT_EQ(Text::ReadString(c.text, string, c.max), c.consumed) << c.text;
		EXPECT_STREQ(string, c.expect) << c.text;
	}

	char identifier[8];
	EXPECT_EQ(Text::ReadIdentifier("$ab_9 = 1", identifier, 7), 5);
	EXPECT_STREQ(identifier, "$ab_9");
	EXPECT_EQ(Text::ReadIdentifier("abcdefghij", identifier, 7), 7);
	EXPECT_STREQ(identifier, "abcdefg");
}

TEST(TextTest, IntegerConversions)
{
	struct IntCase { int64 value; int32 max; const char *expect; };
	// The sign counts towards the limit, so -42 cut to 2 gives "-4". The first digits are kept,
	// not the last.
	const IntCase cases[] =
	{
		{-42, 2, "-4"},
		{0, 10, "0"},
		{12345, 3, "123"},
		{12345, 0, ""},
		{-2147483647 - 1, 11, "-2147483648"},
		{2147483647, 11, "2147483647"}
	};

	for (const IntCase& c : cases)
	{
		char text[32];
		int32 length = Text::IntegerToString((int32) c.value, text, c.max);
		EXPECT_STREQ(text, c.expect) << c.value;
		EXPECT_EQ(length, Text::GetTextLength(text));
	}

	char text[32];
	// The smallest value has no positive counterpart in 64 bits, so a conversion that simply
	// negates it would overflow.
	Text::Integer64ToString(std::numeric_limits<int64>::min(), text, 31);
	EXPECT_STREQ(text, "-9223372036854775808");

	struct ParseCase { const char *text; int32 expect; };
	// Characters other than digits are skipped, and a minus sign anywhere makes the result
	// negative, once only. 4294967297 is 2^32 + 1, which leaves 1 in 32 bits.
	const ParseCase parses[] =
	{
		{"--12", -12}, {"1,000", 1000}, {"12a3", 123}, {"5-", -5}, {"", 0}, {"x", 0},
		{"4294967297", 1},		// wraps in 32 bits
		{"2147483648", -2147483647 - 1}
	};

	for (const ParseCase& c : parses)
	{
		EXPECT_EQ(Text::StringToInteger(c.text), c.expect) << c.text;
	}

	EXPECT_EQ(Text::StringToInteger64("-9223372036854775807"), -9223372036854775807LL);
	EXPECT_EQ(Text::StringToInteger64("4294967297"), 4294967297LL);
}

TEST(TextTest, FloatToStringFollowsTheFractionBits)
{
	struct FloatCase { float value; int32 max; const char *expect; };
	// Digits are cut off and not rounded, so 2/3 ends in 6. Negative zero loses its sign, but a
	// cut -0.5 keeps it. Infinity with a limit of 3 gives an empty text instead of a partial one.
	const FloatCase cases[] =
	{
		{0.0F, 63, "0.0"},
		{-0.0F, 63, "0.0"},
		{0.0F, 2, "0"},
		{1.0e-40F, 63, "0.0"},			// subnormal
		{1.0F, 63, "1.0"},
		{0.1F, 63, "0.1"},
		{-2.5F, 63, "-2.5"},
		{123.0F, 63, "123.0"},
		{3.14159F, 63, "3.1415901"},
		{2.0F / 3.0F, 63, "0.6666666"},
		{1.0e-5F, 63, "10.0e-6"},
		{1.0e5F, 63, "1.0e5"},
		{2.5e-7F, 63, "2.5e-7"},
		{0.4999F, 63, "0.4999"},
		{-std::numeric_limits<float>::infinity(), 63, "-INF"},
		{std::numeric_limits<float>::infinity(), 3, ""},
		{std::numeric_limits<float>::quiet_NaN(), 63, "NAN"},
		{-0.5F, 2, "-0"},
		{-0.5F, 1, "-"},
		{123.5F, 3, "123"},
		{123.5F, 4, "123."},
		{1.0F, 0, ""}
	};

	for (const FloatCase& c : cases)
	{
		EXPECT_EQ(FloatText(c.value, c.max), c.expect) << c.value << " max " << c.max;
	}
}

TEST(TextTest, StringToFloatAccumulatesInFloats)
{
	struct FloatCase { const char *text; float expect; };
	// Spaces between digits are skipped, and a text without digits before the exponent gives zero.
	// A zero with a huge exponent must stay zero: multiplying it by an infinite power of ten would
	// give NaN.
	const FloatCase cases[] =
	{
		{"1.5e2", 150.0F}, {"-2.5E-1", -0.25F}, {"e5", 0.0F}, {"", 0.0F}, {"+7", 7.0F},
		{"0e999999999999", 0.0F}, {"1 000.5", 1000.5F}
	};

	for (const FloatCase& c : cases)
	{
		EXPECT_EQ(Text::StringToFloat(c.text), c.expect) << c.text;
	}

	EXPECT_TRUE(isinf(Text::StringToFloat("1e999999")));
}

TEST(TextTest, FloatTextReadsBackClose)
{
	// Seven fraction digits at most, taken from the 23 fraction bits, and writing stops after four
	// zeros or nines (1.0000099 gives 1.0, 0.0100034 gives 0.01). Between 0.0001 and 0.001 the three
	// leading zeros leave one more digit before that stop (0.0005069 gives 0.0005): left out.
	std::mt19937 random(7);
	// The largest magnitude is about 10 * 10^30, well inside the range of a float.
	std::uniform_real_distribution<float> mantissa(-10.0F, 10.0F);
	std::uniform_int_distribution<int> exponent(-30, 30);
	for (int a = 0; a < 20000; a++)
	{
		float value = mantissa(random) * powf(10.0F, (float) exponent(random));
		if ((value == 0.0F) || ((fabsf(value) > 1.0e-4F) && (fabsf(value) < 1.0e-3F)))
		{
			continue;
		}

		std::string text = FloatText(value);
		float back = Text::StringToFloat(text.c_str());
		// The relative part rules from 0.5 upwards, where 0.5 * 2.0e-5 is 1.0e-5; below that the
		// fixed part applies. A value of 500 may be off by 0.01.
		float tolerance = fmaxf(fabsf(value) * 2.0e-5F, 1.0e-5F);
		EXPECT_NEAR(back, value, tolerance) << value << " -> " << text;
	}
}

TEST(TextTest, HexAndTypeCodes)
{
	// A value too large for the digits loses its upper ones.
	EXPECT_STREQ(Text::IntegerToHexString2(0x1AB), "AB");
	EXPECT_STREQ(Text::IntegerToHexString4(0x1AB), "01AB");
	EXPECT_STREQ(Text::IntegerToHexString8(0xDEADBEEF), "DEADBEEF");
	EXPECT_STREQ(Text::Integer64ToHexString16(0x0123456789ABCDEFULL), "0123456789ABCDEF");

	EXPECT_EQ(Text::StringToType("MODL"), (Type) 'MODL');
	// The first character goes into the highest byte, and a short text leaves the low bytes zero:
	// "AB" gives 0x41420000. TypeToString drops those zeros again.
	EXPECT_EQ(Text::StringToType("AB"), (Type) 'AB' << 16);
	EXPECT_EQ(Text::StringToType("ABCDE"), (Type) 'ABCD');
	EXPECT_EQ(Text::StringToType(""), 0U);
	EXPECT_STREQ(Text::TypeToString('MODL'), "MODL");
	EXPECT_STREQ(Text::TypeToString((Type) 'ABC' << 8), "ABC");
	// The byte FF must be widened unsigned, or its sign bits would spill over the other
	// characters.
	EXPECT_STREQ(Text::TypeToString(Text::StringToType("\xFFx")), "\xFFx");
}

TEST(TextTest, ResourceNameParts)
{
	// The length runs to the last dot of the whole text, even when that dot is in a folder name.
	// With "a/b.c.tex" it is the second dot, at 5.
	EXPECT_EQ(Text::GetResourceNameLength("dir.old/file"), 3);
	EXPECT_EQ(Text::GetResourceNameLength("file"), 4);
	EXPECT_EQ(Text::GetResourceNameLength("a/b.c.tex"), 5);
	// The directory part includes its final slash: "a/b/".
	EXPECT_EQ(Text::GetDirectoryPathLength("a/b/c.tex"), 4);
	EXPECT_EQ(Text::GetDirectoryPathLength("c.tex"), 0);
}

TEST(TextTest, FixedStringsCutWhatDoesNotFit)
{
	// The template number counts characters, with the terminator on top.
	String<15> s("abcdefghijklmnopqrst");
	EXPECT_STREQ(s, "abcdefghijklmno");
	EXPECT_EQ(s.Length(), 15);

	String<7> t("abc");
	t += "defgh";
	EXPECT_STREQ(t, "abcdefg");
	t += 'x';
	EXPECT_STREQ(t, "abcdefg");
	t = "ab";
	t += 'c';
	EXPECT_STREQ(t, "abc");

	EXPECT_STREQ(String<4>(12345), "1234");
	// Converted as unsigned; this value would be negative as an int32.
	EXPECT_STREQ(String<15>(3000000000U), "3000000000");
	EXPECT_STREQ(String<15>(-7), "-7");
	EXPECT_STREQ(String<7>(0.5F), "0.5");
}

TEST(TextTest, HeapStringGrowsByHalfAndFitsOnAssignment)
{
	String<0> s;
	EXPECT_EQ(s.GetCapacity(), 0);
	EXPECT_EQ(s.Length(), 0);
	EXPECT_STREQ(s, "");

	// Capacity includes the terminator. Each growth adds half the old capacity but at least 64: 64
	// + 64, 128 + 64, 192 + 96, 288 + 144, 432 + 216. The 601 bytes needed at the end fit in 648,
	// so there is no seventh step.
	const int32 expected[] = {64, 128, 192, 288, 432, 648};
	int32 step = 0;
	int32 lastCapacity = 0;
	for (int32 a = 0; a < 600; a++)
	{
		s += (char) ('a' + a % 26);
		if (s.GetCapacity() != lastCapacity)
		{
			lastCapacity = s.GetCapacity();
			// Stops the test before the next line could index past the table.
			ASSERT_LT(step, 6);
			EXPECT_EQ(lastCapacity, expected[step++]);
		}
	}

	EXPECT_EQ(step, 6);
	EXPECT_EQ(s.Length(), 600);
	EXPECT_EQ(Text::GetTextLength(s), 600);

	String<0> big;
	big.SetLength(255);
	EXPECT_EQ(big.GetCapacity(), 256);
	big = "0123456789";
	// Assignment fits the block to the new text, so the 256 bytes shrink to 64 for the 11 needed.
	EXPECT_EQ(big.GetCapacity(), 64);
	EXPECT_STREQ(big, "0123456789");

	big.SetLength(0);
	// An empty string owns no block, and neither does a copy of it.
	EXPECT_EQ(big.GetCapacity(), 0);
	EXPECT_STREQ(big, "");

	String<0> copy(big);
	EXPECT_EQ(copy.GetCapacity(), 0);
	big = "";
	EXPECT_EQ(big.GetCapacity(), 0);
}

TEST(TextTest, HeapStringEditing)
{
	String<0> s("abc");
	EXPECT_EQ(s.GetCapacity(), 64);
	// The source is the string's own block, so its length must be taken before the text grows.
	s += s;
	EXPECT_STREQ(s, "abcabc");
	s.Append((const char *) s + 2, 3);
	EXPECT_STREQ(s, "abcabccab");

	String<0> self("xyz");
	for (int32 a = 0; a < 6; a++)
	{
		self += self;					// growing past the block while reading from it
	}

	// Six doublings of 3 characters give 192.
	EXPECT_EQ(self.Length(), 3 * 64);
	EXPECT_TRUE(Text::CompareText((const char *) self + 189, "xyz"));

	// Assigns a part of the string to itself, so the text must be copied before its old block is
	// given up. The cast makes the + pointer arithmetic; without it, a + 3 would append the
	// number.
	s = (const char *) s + 3;
	EXPECT_STREQ(s, "abccab");

	s.SetLength(3);
	EXPECT_STREQ(s, "abc");
	// The new fourth character has no agreed value until the next line writes it.
	s.SetLength(4);
	((char *) s)[3] = 'd';
	EXPECT_STREQ(s, "abcd");

	s.Set("hello world", 5);
	EXPECT_STREQ(s, "hello");
	s += 3000000000U;
	EXPECT_STREQ(s, "hello3000000000");
	s += -12;
	EXPECT_STREQ(s, "hello3000000000-12");

	String<0> number(3000000000U);
	EXPECT_STREQ(number, "3000000000");
	EXPECT_EQ(number.GetCapacity(), 64);
	number = -5;
	EXPECT_STREQ(number, "-5");
	number = 1.0e5F;
	EXPECT_STREQ(number, "1.0e5");
	EXPECT_STREQ(String<0>((int64) -9000000000LL), "-9000000000");

	String<0> joined = String<0>("ab") + "cd";
	EXPECT_STREQ(joined, "abcd");
	EXPECT_STREQ(joined + 12, "abcd12");
	// Joining nothing to nothing, or taking 0 characters of a text, requests no block.
	EXPECT_EQ((String<0>() + "").GetCapacity(), 0);
	EXPECT_EQ(String<0>("abcdef", 0).GetCapacity(), 0);
	EXPECT_STREQ(String<0>("abcdef", 4), "abcd");
}

TEST(TextTest, AHeapStringWithoutMemoryIsLeftEmptyOrAsItWas)
{
	// Without a block an assignment leaves the string empty, and a growth leaves it as it was.
	String<0> s("abc");
	// From here on heap requests of this thread fail, until -1 lifts the limit again. The texts
	// are compared only after that.
	SetThreadRequestLimit(0);
	String<0> none("a text that needs a block");
	// The block of s holds 64 bytes, so this append has to grow it and cannot.
	s += " and more text than the first block holds, well over sixty-four characters of it";
	String<0> kept(s);
	String<0> joined = String<0>("ab") + "cd";
	String<0> number(123);
	String<0> assigned("x");
	SetThreadRequestLimit(-1);
	EXPECT_STREQ(none, "");
	EXPECT_EQ(none.Length(), 0);
	EXPECT_STREQ(s, "abc");
	EXPECT_STREQ(kept, "");
	EXPECT_STREQ(joined, "");
	EXPECT_STREQ(number, "");

	String<0> self("xyz");
	// Gives 3 * 32 = 96 characters, so the 60 taken from offset 3 below lie inside the string's
	// own text.
	for (int32 a = 0; a < 5; a++)
	{
		self += self;
	}

	// Appending a part of its own block copies it first; without memory for the copy nothing is read.
	String<0> before(self);
	SetThreadRequestLimit(0);
	self.Append((const char *) self + 3, 60);
	SetThreadRequestLimit(-1);
	EXPECT_STREQ(self, before);

	s.SetLength(200);
	EXPECT_EQ(s.Length(), 200);
	SetThreadRequestLimit(0);
	// Going from 200 to 10 needs a smaller block. When that cannot be had the string ends up
	// empty, unlike a failed append, which changes nothing.
	s.SetLength(10);
	SetThreadRequestLimit(-1);
	EXPECT_EQ(s.Length(), 0);

	// A string that failed to get memory earlier can be assigned again.
	assigned = "back";
	EXPECT_STREQ(assigned, "back");
}

TEST(TextTest, ParsersSurviveArbitraryBytes)
{
	// The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
	std::mt19937 random(11);
	for (int a = 0; a < 20000; a++)
	{
		std::string text = KzTest::RandomText(random, 80, (a & 1) != 0, "\"\\;/ \r\n$=.-eE0123456789abc");
		int32 length = (int32) text.size();

		char buffer[256];
		int32 consumed = Text::ReadString(text.c_str(), buffer, 255);
		ASSERT_LE(consumed, length);
		ASSERT_LE(Text::GetWhitespaceLength(text.c_str()), length);
		// The result is an index or -1, so it must be strictly less than the length, even for an
		// empty text.
		ASSERT_LT(Text::FindUnquotedChar(text.c_str(), ';'), length);
		ASSERT_LE(Text::ReadIdentifier(text.c_str(), buffer, 255), length);
		// The integer results are not compared: any value will do, as long as the calls return.
		Text::StringToInteger(text.c_str());
		Text::StringToInteger64(text.c_str());
		float value = Text::StringToFloat(text.c_str());

		// Random bits cover values that parsing rarely gives, such as NaN, infinities and
		// subnormals.
		uint32 bits = (uint32) random();
		float any;
		memcpy(&any, &bits, 4);
		// The short limits cut the text at the sign, the point and the exponent, where a missing
		// length check would show.
		for (int32 max : {0, 1, 2, 3, 5, 9, 63})
		{
			int32 written = Text::FloatToString(any, buffer, max);
			ASSERT_EQ(written, Text::GetTextLength(buffer));
			ASSERT_LE(written, max);
			Text::FloatToString(value, buffer, max);
			ASSERT_LE(Text::GetTextLength(buffer), max);
		}
	}
}
