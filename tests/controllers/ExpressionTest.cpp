/*
 * Checks a small expression language from its text to its result: parsing, evaluation against the
 * named values of a script state, execution into an output value, and packing of the parsed tree.
 * Results are turned into short strings such as "I:7", so that long tables of cases can be
 * compared in one loop. The fixture registers the standard methods, which reading a method back
 * from packed data depends on, and fills the state in which names are looked up. The last tests
 * feed the reader trees written by hand or damaged at random, so that its own checks are tested
 * without the parser in front of them.
 */
#include "ScriptKinds.h"

#include "support/PackedStream.h"
#include "world/NodeTree.h"

#include <cstdio>
#include <random>

using namespace Kz;
using KzTest::PackedStream;

namespace
{
	// A state holding one value of every kind.
	class ExpressionTest : public testing::Test
	{
		protected:

			// The test framework builds a new fixture for each test, so values that one test
			// changes or replaces do not reach the next.
			ScriptState		state;

			template <class type> type *AddValue(const char *name, type *value)
			{
				// The name is set before the insertion because the map finds values by it. The
				// pointer comes back in its own type, so that SetUp can go on to the SetValue of
				// that type.
				value->SetValueName(name);
				state.GetValueMap()->Insert(value);
				return (value);
			}

			void SetUp(void) override
			{
				Method::RegisterStandardMethods();
				AddValue("n", new IntegerValue(5));
				AddValue("f", new FloatValue(1.5F));
				AddValue("b", new BooleanValue(true));
				// The leading zero tells a comparison of numbers from one of texts: s == 5 reads
				// the string as 5 and is true, while 5 == s compares "5" with "05" and is false.
				AddValue("s", new StringValue)->SetValue("05");
				AddValue("c", new ColorValue)->SetValue(ColorRGBA(0.5F, 0.25F, 1.0F, 1.0F));
				AddValue("v", new VectorValue)->SetValue(Vector3D(1.0F, 2.0F, 3.0F));
				AddValue("p", new PointValue)->SetValue(Vector3D(4.0F, 5.0F, 6.0F));
				AddValue("q", new PointValue)->SetValue(Vector3D(1.0F, 1.0F, 1.0F));
				// This name has exactly 15 characters, the length that names are cut to, so a
				// longer name starting with these letters finds it.
				AddValue("abcdefghijklmno", new IntegerValue(15));
			}

			// "syntax" when the text has no tree, "none" when it has no value, else the kind and the value.
			std::string Evaluate(const char *text)
			{
				ExpressionMethod method;
				if (!method.SetExpressionText(text))
				{
					// A failed parse must leave no tree at all, not even the part read before the
					// error.
					EXPECT_EQ(method.GetRootNode(), nullptr);
					return ("syntax");
				}

				// The value belongs to the tree, which goes away with the method at the end of
				// this function, so it is turned into text first.
				return (Describe(method.GetRootNode()->Evaluate(&state)));
			}

			// The letter in front names the kind, so an integer 1, a float 1 and a true boolean
			// give different strings.
			static std::string Describe(const Value *value)
			{
				if (!value)
				{
					return ("none");
				}

				char text[256];
				switch (value->GetValueType())
				{
					case 'BOOL':
						return ((static_cast<const BooleanValue *>(value)->GetValue()) ? "B:true" : "B:false");
					case 'INTG':
						return ("I:" + std::to_string(static_cast<const IntegerValue *>(value)->GetValue()));
					case 'FLOT':
						// The format %g drops trailing zeros and writes infinity as inf; the
						// expected strings, such as "F:7.5" and "F:inf", depend on that.
						snprintf(text, sizeof(text), "F:%g", static_cast<const FloatValue *>(value)->GetValue());
						return (text);
					case 'STRG':
						return (std::string("S:") + static_cast<const StringValue *>(value)->GetValue());
					case 'COLR':
					{
						const ColorRGBA& c = static_cast<const ColorValue *>(value)->GetValue();
						snprintf(text, sizeof(text), "C:%g,%g,%g,%g", c.red, c.green, c.blue, c.alpha);
						return (text);
					}
				}

				// Vectors and points both arrive here and are read through the vector class. A new
				// kind of value needs a case of its own above, or it would be read as a vector.
				const Vector3D& v = static_cast<const VectorValue *>(value)->GetValue();
				snprintf(text, sizeof(text), "%c:%g,%g,%g", (value->GetValueType() == 'PONT') ? 'P' : 'V', v.x, v.y, v.z);
				return (text);
			}
	};

	// The result is written in the notation of Describe, or as "none" for a text that parses
	// without giving a value, or as "syntax" for one that does not parse.
	struct ExpressionCase
	{
		const char		*text;
		const char		*result;
	};

	// Some rows traced: in 1 << 2 + 1 the sum binds first, giving 1 << 3 = 8. In 1 | 6 ^ 3 & 5 the
	// order is & then ^ then |: 3 & 5 = 1, 6 ^ 1 = 7, 1 | 7 = 7. A shift by 33 acts as a shift by
	// 1, giving 2. The literal 0x123456789 keeps its low 32 bits, 0x23456789, which is 591751049.
	// The difference of two points is a vector, while a point minus a vector stays a point.
	const ExpressionCase kExpressionCases[] =
	{
		// Precedence and associativity.
		{"1 + 2 * 3", "I:7"}, {"(1 + 2) * 3", "I:9"}, {"8 - 3 - 2", "I:3"}, {"1 << 2 + 1", "I:8"},
		{"1 | 6 ^ 3 & 5", "I:7"}, {"1 + 1 == 2", "B:true"}, {"2 < 3 == true", "B:true"},

		// Integer and float arithmetic; division by 0 and the lowest value by -1 are defined.
		{"7 / 2", "I:3"}, {"7 / 2.0", "F:3.5"}, {"7.0 / 2", "F:3.5"}, {"7 / 0", "I:0"}, {"7 % 0", "I:0"}, {"-7 % 3", "I:-1"},
		{"(-2147483647 - 1) / -1", "I:-2147483648"}, {"(-2147483647 - 1) % -1", "I:0"}, {"2147483647 + 1", "I:-2147483648"},
		{"1.0 / 0", "F:inf"}, {"n * f", "F:7.5"}, {"f - n", "F:-3.5"},

		// Booleans count as 0 and 1; the bitwise operators stay logical between booleans.
		{"true + true", "I:2"}, {"~true", "B:false"}, {"-true", "I:-1"}, {"true & false", "B:false"},
		{"true | 4", "I:5"}, {"~5", "I:-6"}, {"-16 >> 2", "I:-4"}, {"1 << 33", "I:2"}, {"b ^ 1", "I:0"},

		// Strings join with numbers written as text.
		{"\"a\" + 1", "S:a1"}, {"1 + \"a\"", "S:1a"}, {"\"x\" + 1.5", "S:x1.5"}, {"\"a\" + true", "S:a1"},
		{"\"a\\\"b\\\\\"", "S:a\"b\\"}, {"\"open", "S:open"},

		// Colours, vectors and points.
		{"c * 2", "C:1,0.5,2,2"}, {"c / 2", "C:0.25,0.125,0.5,0.5"}, {"c * c", "C:0.25,0.0625,1,1"}, {"-c", "C:-0.5,-0.25,-1,-1"},
		{"v * 2", "V:2,4,6"}, {"2 * p", "P:8,10,12"}, {"v * p", "V:4,10,18"}, {"p / 2.0", "P:2,2.5,3"},
		{"p - q", "V:3,4,5"}, {"q + v", "P:2,3,4"}, {"v + q", "P:2,3,4"}, {"p - v", "P:3,3,3"}, {"-p", "P:-4,-5,-6"},

		// Comparisons: a string on the left is read as a number, a number on the left is written as text.
		{"\"5\" == 5", "B:true"}, {"s == 5", "B:true"}, {"5 == s", "B:false"}, {"5 == \"5\"", "B:true"},
		{"1.5 == \"1.5\"", "B:true"}, {"s == 5.0", "B:true"}, {"\"a\" == \"a\"", "B:true"}, {"1 < 2.5", "B:true"},
		{"f >= 1.5", "B:true"}, {"n != 5", "B:false"}, {"true == 1", "B:true"},

		// Literals.
		{"0x1F + 1", "I:32"}, {"0x1F+1", "I:32"}, {"0xFFFFFFFF", "I:-1"}, {"0x123456789", "I:591751049"}, {"1e5", "F:100000"},
		{"2.5e-1", "F:0.25"}, {"  1 +   2  ", "I:3"}, {"-(-1)", "I:1"}, {"+5", "I:5"},

		// Names: cut to 15 characters; an index must have a simple value and selects nothing.
		{"abcdefghijklmnopqrst", "I:15"}, {"N", "I:5"}, {"n[0]", "I:5"}, {"n[\"x\"]", "I:5"}, {"n[v]", "none"}, {"n[zz]", "none"},

		// Unknown names.
		{"zz", "none"}, {"zz + 1", "none"}, {"1 + zz * 2", "none"},

		// Kinds without a rule.
		{"\"a\" * 2", "none"}, {"\"a\" - 1", "none"}, {"c + 1", "none"}, {"v * c", "none"}, {"v + c", "none"}, {"true % 2", "none"},
		{"1.5 << 1", "none"}, {"n / true", "none"}, {"s / 2", "none"}, {"\"a\" != \"b\"", "none"}, {"~f", "none"},
		{"-s", "none"}, {"c < 1", "none"}, {"v == v", "none"}, {"\"5\" == true", "none"},

		// Syntax errors.
		{"", "syntax"}, {"   ", "syntax"}, {"1E5", "syntax"}, {".5", "syntax"}, {"1\t+ 2", "syntax"}, {"(1 + 2", "syntax"},
		{"1 + 2)", "syntax"}, {"1 +", "syntax"}, {"-", "syntax"}, {"--1", "syntax"}, {"-~1", "syntax"}, {"n[1", "syntax"},
		{"n[]", "syntax"}, {"1 = 1", "syntax"}, {"!1", "syntax"}, {"1 2", "syntax"}, {"0x1G", "syntax"}, {"12ab", "syntax"},
		{"a.b", "syntax"}, {"$", "syntax"}, {"1 == == 2", "syntax"}, {"()", "syntax"}, {"\xE9", "syntax"}
	};
}

TEST_F(ExpressionTest, EveryTextGivesItsValueOrItsError)
{
	for (const ExpressionCase& c : kExpressionCases)
	{
		// The text is added to the message because all the cases fail on this same line.
		EXPECT_EQ(Evaluate(c.text), c.result) << c.text;
	}
}

TEST_F(ExpressionTest, HostileNestingIsRefused)
{
	// Parentheses nest 64 deep, and no tree is deeper than 256 nodes.
	auto nested = [](int depth) -> std::string
	{
		return (std::string(size_t(depth), '(') + "1" + std::string(size_t(depth), ')'));
	};

	// Addition groups to the left, so each further term puts the tree one level deeper: 256 terms
	// make 255 additions above a leaf, which is 256 levels and just fits.
	auto chain = [](int terms) -> std::string
	{
		std::string text = "1";
		for (int a = 1; a < terms; a++)
		{
			text += "+1";
		}

		return (text);
	};

	EXPECT_EQ(Evaluate(nested(64).c_str()), "I:1");
	EXPECT_EQ(Evaluate(nested(65).c_str()), "syntax");
	// A parser that recursed first and checked the depth later could run out of stack here, so the
	// limit has to act on the way down.
	EXPECT_EQ(Evaluate(nested(100000).c_str()), "syntax");
	EXPECT_EQ(Evaluate(chain(256).c_str()), "I:256");
	EXPECT_EQ(Evaluate(chain(257).c_str()), "syntax");
	EXPECT_EQ(Evaluate((std::string(300, '-') + "1").c_str()), "syntax");

	// A string holds 255 characters; what follows them is read as text of the expression again.
	EXPECT_EQ(Evaluate(("\"" + std::string(255, 'x') + "\"").c_str()), "S:" + std::string(255, 'x'));
	// The string ends after 255 characters, and the next x is then read as a name right behind a
	// value, with no operator between them.
	EXPECT_EQ(Evaluate(("\"" + std::string(260, 'x') + "\"").c_str()), "syntax");
	// A joined string is held to 255 characters as well, so the appended 1 finds no room and is
	// dropped.
	EXPECT_EQ(Evaluate(("\"" + std::string(255, 'x') + "\" + 1").c_str()), "S:" + std::string(255, 'x'));
}

TEST_F(ExpressionTest, ResultsReuseTheirValueUntilTheKindChanges)
{
	ExpressionMethod method("n * f");
	ExpressionNode *root = method.GetRootNode();
	ASSERT_TRUE(root);
	Value *first = root->Evaluate(&state);
	static_cast<FloatValue *>(state.GetValue("f"))->SetValue(2.0F);
	EXPECT_EQ(root->Evaluate(&state), first);
	// The pointer was fetched when the result was 7.5, and now reads 5 * 2 = 10 through it. The
	// result is overwritten in place, so a caller has to copy what it wants to keep.
	EXPECT_EQ(Describe(first), "F:10");

	Value *old = state.GetValue("f");
	old->Detach();
	delete old;
	AddValue("f", new IntegerValue(3));
	// Two integers now give an integer, 5 * 3 = 15, so the float result no longer fits. The old
	// pointer is not used after this point, because a change of kind may replace the value behind
	// it.
	EXPECT_EQ(Describe(root->Evaluate(&state)), "I:15");
}

TEST_F(ExpressionTest, ExecuteStoresTheResultAndKeepsItWhenThereIsNone)
{
	IntegerValue *out = AddValue("out", new IntegerValue(9));
	int completions = 0;
	// A lambda without captures converts to a plain function pointer, so the counter's address has
	// to travel through the cookie.
	auto complete = [](Method *, void *cookie) { ++*static_cast<int *>(cookie); };

	ExpressionMethod method("n - 5");
	method.SetOutputValueName("out");
	method.SetCompletionProc(complete, &completions);
	// The running state is set by hand before Execute. It is cleared to 0 after this run, while
	// the runs without a result below leave it set.
	method.SetMethodState(kMethodStateRunning);
	method.Execute(&state);
	EXPECT_EQ(out->GetValue(), 0);
	EXPECT_EQ(method.GetMethodState(), 0U);

	// An error leaves the result and the output value as they were; the method still completes.
	for (const char *text : {"zz", "(("})
	{
		// The name zz parses but has no value, while (( does not parse at all; both have to end in
		// the same way.
		method.SetExpressionText(text);
		method.SetMethodState(kMethodStateRunning);
		out->SetValue(9);
		method.Execute(&state);
		EXPECT_EQ(out->GetValue(), 9) << text;
		EXPECT_EQ(method.GetMethodState(), kMethodStateRunning) << text;
	}

	// The output takes the value in its own kind; a missing output still sets the result.
	method.SetExpressionText("f + 1");
	method.Execute(&state);
	// The sum 1.5 + 1 is the float 2.5, which the integer output stores as 2.
	EXPECT_EQ(out->GetValue(), 2);
	method.SetOutputValueName("missing");
	method.SetExpressionText("false");
	method.SetMethodState(kMethodStateRunning);
	method.Execute(&state);
	EXPECT_EQ(method.GetMethodState(), 0U);
	// One completion for the first run, two for the failing texts, one for f + 1 and one for
	// false.
	EXPECT_EQ(completions, 5);
}

TEST_F(ExpressionTest, TreeAndTextPackAndReadBackInEitherByteOrder)
{
	// With n = 5, f = 1.5 and b = true this is 10 + 1.5 - 5 * (1 - 3) = 21.5, so the comparison is
	// true. One text thus takes an index, a negative literal, mixed kinds and nested operators
	// through packing.
	ExpressionMethod method("(n * 2 + f - n[\"x\"] * (b + -3)) == 21.5 & true");
	method.SetOutputValueName("out");

	for (uint32 flags : {0U, (uint32) kPackEditor})
	{
		std::vector<uint8> bytes = KzTest::PackBytes(&method, flags);
		Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, 21);
		std::unique_ptr<Method> copy(Method::Construct(data));
		ASSERT_TRUE(copy);
		// Construct leaves the cursor on the type, so its four bytes are skipped before Unpack
		// reads what follows.
		data.Skip(4);
		copy->Unpack(data, flags);
		ASSERT_EQ(data.GetResult(), kEngineOkay);
		EXPECT_EQ(data.GetRemainingSize(), 0U);

		// The tree is what runs; the text comes along only for the editor.
		const ExpressionMethod *read = static_cast<const ExpressionMethod *>(copy.get());
		EXPECT_STREQ(read->GetExpressionText(), (flags) ? method.GetExpressionText() : "");
		ASSERT_TRUE(read->GetRootNode());
		EXPECT_EQ(Describe(read->GetRootNode()->Evaluate(&state)), Describe(method.GetRootNode()->Evaluate(&state)));
		// Packing the copy again must give the same bytes, which also catches differences that do
		// not show in the evaluated result.
		EXPECT_EQ(KzTest::PackBytes(copy.get(), flags), bytes);
	}

	// The same kind of tree written in the other byte order by hand: 1 + n.
	auto record = [](PackedStream& tree, const PackedStream& node)
	{
		// The size in front of each record lets a reader find the next one without understanding
		// the node inside.
		tree.Word(node.Size());
		tree.bytes.insert(tree.bytes.end(), node.bytes.begin(), node.bytes.end());
	};

	PackedStream tree(true);
	// Three records follow, the parent first. The parent field of the addition is 0xFFFFFFFF,
	// which marks the root; the two operands give 0, the position of the addition in the list.
	tree.Word(3);
	record(tree, PackedStream(true).Word(kExpressionAdd).Word(0xFFFFFFFF));
	record(tree, PackedStream(true).Word(kExpressionInteger).Word(0).Chunk('SCOP', 4).Word('SCPT').Chunk('NAME', 8).Text("").Terminator().Word(1));
	record(tree, PackedStream(true).Word(kExpressionValue).Word(0).Text("n"));

	// The tree is built in a stream of its own because the header of the 'TREE' chunk needs its
	// size before its bytes.
	PackedStream s(true);
	s.Chunk('STAT', 4).Word(0).Terminator().Chunk('TREE', tree.Size());
	s.bytes.insert(s.bytes.end(), tree.bytes.begin(), tree.bytes.end());
	s.Terminator();

	// This stream has no type word in front, so a method is made directly and Unpack starts at the
	// first byte.
	ExpressionMethod read;
	Unpacker data = s.Read(~0U, 21);
	read.Unpack(data, 0);
	ASSERT_EQ(data.GetResult(), kEngineOkay);
	ExpressionNode *root = read.GetRootNode();
	ASSERT_TRUE(root);
	EXPECT_EQ(Describe(root->Evaluate(&state)), "I:6");
}

TEST_F(ExpressionTest, BrokenTreesLoseTheNodesThatBreakThem)
{
	// Records: [type, parent]; a parent must come before its subnodes, only the first root counts, and a node
	// of an unknown type takes its subtree with it.
	struct TreeCase
	{
		const char						*label;
		std::vector<std::pair<Type, uint32>>	nodes;
		// Here "tree" means that no root was left, unlike "none", where a root exists but gives no
		// value.
		const char						*result;
	};

	const uint32 kRoot = 0xFFFFFFFF;
	// In "whole" n is subtracted from itself, giving 0. In "parent after" node 1 names node 2,
	// which has not been read yet, so it is dropped; node 2 still hangs under the negation and
	// gives -5. In "second root" the first n stays the root, and the later negation goes together
	// with its operand.
	const TreeCase kCases[] =
	{
		{"whole", {{kExpressionSubtract, kRoot}, {kExpressionValue, 0}, {kExpressionValue, 0}}, "I:0"},
		{"parent after", {{kExpressionNegate, kRoot}, {kExpressionValue, 2}, {kExpressionValue, 0}}, "I:-5"},
		{"self parent", {{kExpressionNegate, kRoot}, {kExpressionValue, 1}}, "none"},
		{"out of range", {{kExpressionNegate, kRoot}, {kExpressionValue, 7}}, "none"},
		{"second root", {{kExpressionValue, kRoot}, {kExpressionNegate, kRoot}, {kExpressionValue, 1}}, "I:5"},
		{"unknown type", {{kExpressionNegate, kRoot}, {'XXXX', 0}, {kExpressionValue, 1}}, "none"},
		{"too many operands", {{kExpressionNegate, kRoot}, {kExpressionValue, 0}, {kExpressionValue, 0}}, "none"},
		{"no root", {{kExpressionValue, 1}, {kExpressionValue, 0}}, "tree"}
	};

	for (const TreeCase& c : kCases)
	{
		PackedStream tree;
		tree.Word((uint32) c.nodes.size());
		for (const std::pair<Type, uint32>& node : c.nodes)
		{
			// The 16 bytes are the type, the parent and eight bytes of text. Operators get a text
			// too, which they do not need; the record size carries the reader past it.
			tree.Word(16).Word(node.first).Word(node.second).Text("n");
		}

		PackedStream s;
		s.Chunk('STAT', 4).Word(0).Terminator().Chunk('TREE', tree.Size());
		s.bytes.insert(s.bytes.end(), tree.bytes.begin(), tree.bytes.end());
		s.Terminator();

		ExpressionMethod method;
		Unpacker data = s.Read(~0U, 21);
		method.Unpack(data, 0);
		// A bad node is dropped without failing the read, so the result stays okay and the loss
		// shows in the tree alone.
		ASSERT_EQ(data.GetResult(), kEngineOkay) << c.label;
		std::string result = (method.GetRootNode()) ? Describe(method.GetRootNode()->Evaluate(&state)) : "tree";
		EXPECT_EQ(result, c.result) << c.label;
	}

	// A chain of nodes deeper than any tree may be is cut at the limit, so evaluating it gives nothing.
	PackedStream deep;
	const uint32 kDeepCount = 5000;
	// Each record takes 12 bytes, for its size, type and parent, and the count in front takes 4
	// more.
	deep.Chunk('STAT', 4).Word(0).Terminator().Chunk('TREE', 4 + kDeepCount * 12);
	deep.Word(kDeepCount);
	for (uint32 a = 0; a < kDeepCount; a++)
	{
		deep.Word(8).Word(kExpressionNegate).Word((a == 0) ? kRoot : a - 1);
	}

	deep.Terminator();
	ExpressionMethod method;
	Unpacker data = deep.Read(~0U, 21);
	method.Unpack(data, 0);
	ASSERT_TRUE(method.GetRootNode());
	// The chain consists of negations with no value at its end. What counts is that a root exists
	// and that evaluating it returns null.
	EXPECT_EQ(method.GetRootNode()->Evaluate(&state), nullptr);
}

TEST_F(ExpressionTest, DamagedDataIsRefusedWithoutHarm)
{
	ExpressionMethod method("(n + 1) * \"abc\" == f [b] << 3");
	// The editor flag packs the text beside the tree, so the damage below can strike either.
	std::vector<uint8> bytes = KzTest::PackBytes(&method, kPackEditor);

	// Every prefix, and every byte changed, fails or reads something harmless.
	for (size_t size = 0; size < bytes.size(); size++)
	{
		Unpacker data(bytes.data(), (uint32) size, kPackNativeOrder, 21);
		std::unique_ptr<Method> copy(Method::Construct(data));
		// A prefix too short for the type builds no method. Once one is built, the read has to
		// fail, even when just the last byte is missing.
		if (copy)
		{
			data.Skip(4);
			copy->Unpack(data, kPackEditor);
			EXPECT_NE(data.GetResult(), kEngineOkay) << size;
		}
	}

	// The fixed seed gives the same 2000 rounds on each run, so a failure can be repeated.
	std::mt19937 random(25);
	for (int round = 0; round < 2000; round++)
	{
		std::vector<uint8> damaged = bytes;
		for (int a = 0; a < 3; a++)
		{
			// A byte may be hit twice or get back its old value, so a round can leave the data
			// whole; that is why no error is expected here.
			damaged[random() % damaged.size()] = (uint8) random();
		}

		Unpacker data(damaged.data(), (uint32) damaged.size(), kPackNativeOrder, 21);
		std::unique_ptr<Method> copy(Method::Construct(data));
		if (copy)
		{
			data.Skip(4);
			copy->Unpack(data, kPackEditor);
			const ExpressionNode *root = static_cast<ExpressionMethod *>(copy.get())->GetRootNode();
			if (root)
			{
				// A bad tree might come through reading and fail only when it runs, so whatever is
				// left is evaluated too. The value does not matter, only that the call returns.
				const_cast<ExpressionNode *>(root)->Evaluate(&state);
			}
		}
	}
}
