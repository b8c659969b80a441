/*
 * Compiles the text of a script expression into a tree of nodes, evaluates that tree against a
 * script's state, and packs and unpacks it. Text passes through ExpressionTokenizer into a flat
 * token list, and ExpressionParser turns the list into literal, value and operator nodes.
 * ExpressionMethod owns the root: Execute evaluates it bottom-up and hands the result to the
 * script's output. Values returned by Evaluate are borrowed, belonging to a literal, to the state
 * or to an operator node that overwrites its own on the next evaluation. A null pointer is the one
 * failure signal throughout, both for a rejected text and for operands that an operator does not
 * accept. Packed trees bypass the parser, so UnpackTree and Evaluate check depth and operand
 * counts again.
 */
#include "controllers/Expression.h"
#include "controllers/ScriptController.h"
#include "core/Engine.h"
#include "world/NodeTree.h"

using namespace Kz;

namespace
{
	// Literals have no entry here: their tokens carry the kExpression types directly, so the
	// parser can pass a token type straight to Value::New. The value 0 must stay unused, because
	// Peek returns it for the end of the tokens.
	enum : Type
	{
		kTokenIdentifier	= 'IDNT',
		kTokenLeft			= 'LEFT',
		kTokenRight			= 'RGHT',
		kTokenLeftBracket	= 'LBRC',
		kTokenRightBracket	= 'RBRC',
		kTokenPlus			= 'PLUS',
		kTokenMinus			= 'MINU',
		kTokenMultiply		= 'MULT',
		kTokenDivide		= 'DIVD',
		kTokenModulo		= 'MODU',
		kTokenShiftLeft		= 'SLFT',
		kTokenShiftRight	= 'SRGT',
		kTokenLess			= 'LESS',
		kTokenGreater		= 'GRTR',
		kTokenLessEqual		= 'LEQU',
		kTokenGreaterEqual	= 'GEQU',
		kTokenEqual			= 'EQUA',
		kTokenNotEqual		= 'NEQU',
		kTokenAnd			= 'BAND',
		kTokenXor			= 'BXOR',
		kTokenOr			= 'BWOR',
		kTokenNot			= 'BNOT'
	};

	// Parentheses and brackets inside each other, as deep as the parser recurses for them.
	constexpr int32 kMaxExpressionNesting = 64;

	// Buffers of this length need one more character for the terminator.
	constexpr int32 kMaxTokenTextLength = 255;
	// Longer names are cut without an error, so two names that agree in their first 15 characters
	// mean the same value.
	constexpr int32 kMaxIdentifierLength = 15;
	// Stands in a packed record where the parent's position would be. As the highest uint32 it can
	// never pass the "parent < i" test in UnpackTree, so it is not mistaken for a real position.
	constexpr uint32 kRootParentIndex = 0xFFFFFFFF;

	// A token of the text; the text of a string or an identifier lies in the tokenizer's text pool.
	struct ExpressionToken
	{
		Type		tokenType;
		// Holds the value of an integer token, and 0 or 1 for a boolean token.
		int32		integerValue;
		float		floatValue;
		// An index into the pool and not a pointer, since the pool may move while later tokens
		// still add text to it.
		int32		textStart;
		int32		textLength;
	};

	// The classifiers accept plain ASCII ranges only and ignore the locale. A byte above 127 is
	// neither digit nor letter, so outside a string it fails the text.
	bool Digit(uint32 c)
	{
		return ((c >= '0') && (c <= '9'));
	}

	bool Letter(uint32 c)
	{
		return (((c >= 'A') && (c <= 'Z')) || ((c >= 'a') && (c <= 'z')));
	}

	// Returns 0 to 15, or -1 for a character that is no hexadecimal digit; both cases of the
	// letters count.
	int32 HexDigit(uint32 c)
	{
		if (Digit(c))
		{
			return ((int32) (c - '0'));
		}

		if ((c >= 'a') && (c <= 'f'))
		{
			return ((int32) (c - 'a' + 10));
		}

		if ((c >= 'A') && (c <= 'F'))
		{
			return ((int32) (c - 'A' + 10));
		}

		return (-1);
	}

	// Turns a text into tokens; any character outside the language fails the whole text. Tokens and their texts
	// are temporary and live in the main heap.
	class ExpressionTokenizer
	{
		private:

			// Points at the next unread byte. Each reader that succeeds leaves it just behind its
			// token, which is where Tokenize continues. The bytes are unsigned so that values
			// above 127 do not turn negative in the comparisons.
			const uint8			*cursor;

			bool AddToken(Type type, int32 integer = 0, float number = 0.0F, int32 start = 0, int32 length = 0);
			bool AddText(const char *text, int32 length, int32 *start);

			bool ReadNumber(void);
			bool ReadHexNumber(void);
			bool ReadIdentifier(void);
			bool ReadString(void);
			bool ReadOperator(void);

		public:

			Array<ExpressionToken>		tokenArray;
			Array<char>					textPool;

			bool Tokenize(const char *text);
	};

	bool ExpressionTokenizer::AddToken(Type type, int32 integer, float number, int32 start, int32 length)
	{
		int32 count = tokenArray.GetElementCount();
		if (!tokenArray.SetElementCount(count + 1))
		{
			return (false);
		}

		tokenArray[count] = {type, integer, number, start, length};
		return (true);
	}

	// Appends the characters and a terminator, and returns the index of the first one. The
	// terminator matters because the parser later uses the pool's texts as ordinary C strings.
	bool ExpressionTokenizer::AddText(const char *text, int32 length, int32 *start)
	{
		int32 count = textPool.GetElementCount();
		if (!textPool.SetElementCount(count + length + 1))
		{
			return (false);
		}

		for (int32 a = 0; a < length; a++)
		{
			textPool[count + a] = text[a];
		}

		textPool[count + length] = 0;
		*start = count;
		return (true);
	}

	bool ExpressionTokenizer::ReadHexNumber(void)
	{
		// Digits shift in four bits at a time; those past 32 bits fall off the top.
		uint32 value = 0;
		for (;; cursor++)
		{
			uint32 c = *cursor;
			int32 digit = HexDigit(c);
			if (digit >= 0)
			{
				// For FF the value goes 0, 15, 255. Eight digits fill all the bits, so FFFFFFFF
				// becomes the integer -1.
				value = (value << 4) | (uint32) digit;
			}
			else if ((Letter(c)) || (c == '_'))
			{
				// A number that runs into a letter or underscore is an error rather than a number
				// followed by an identifier.
				return (false);
			}
			else
			{
				break;
			}
		}

		return (AddToken(kExpressionInteger, (int32) value));
	}

	// Reads an unsigned number; a leading sign is a separate token that ParseUnary handles. A
	// point or a lower-case e makes it a float, while any other letter, an upper-case E included,
	// fails the text. So 15 is an integer, 1.5 and 1e5 are floats, and 12ab is refused.
	bool ExpressionTokenizer::ReadNumber(void)
	{
		if ((cursor[0] == '0') && ((cursor[1] == 'x') || (cursor[1] == 'X')))
		{
			cursor += 2;
			return (ReadHexNumber());
		}

		char text[kMaxTokenTextLength + 1];
		int32 length = 0;
		bool floatNumber = false;
		for (;;)
		{
			uint32 c = *cursor;
			if ((c == '.') || (c == 'e'))
			{
				floatNumber = true;
			}
			else if ((Letter(c)) || (c == '_'))
			{
				return (false);
			}
			else if (!Digit(c))
			{
				break;
			}

			// Characters past the buffer are consumed but not stored, so an overlong number still
			// ends where its digits end.
			if (length < kMaxTokenTextLength)
			{
				text[length++] = (char) c;
			}

			cursor++;
			// A sign belongs to the number only directly after the e: 1e-5 is a single float
			// token, but 1-5 is three tokens.
			if ((c == 'e') && ((*cursor == '+') || (*cursor == '-')))
			{
				if (length < kMaxTokenTextLength)
				{
					text[length++] = (char) *cursor;
				}

				cursor++;
			}
		}

		text[length] = 0;
		if (floatNumber)
		{
			return (AddToken(kExpressionFloat, 0, Text::StringToFloat(text)));
		}

		return (AddToken(kExpressionInteger, Text::StringToInteger(text)));
	}

	bool ExpressionTokenizer::ReadIdentifier(void)
	{
		const char *start = reinterpret_cast<const char *>(cursor);
		int32 length = 0;
		while ((Letter(*cursor)) || (Digit(*cursor)) || (*cursor == '_'))
		{
			cursor++;
			length++;
		}

		// The length is tested first because the comparison covers just the first four characters;
		// without it a name such as trueColor would become a boolean.
		if ((length == 4) && (Text::CompareText(start, "true", 4)))
		{
			return (AddToken(kExpressionBoolean, 1));
		}

		if ((length == 5) && (Text::CompareText(start, "false", 5)))
		{
			return (AddToken(kExpressionBoolean, 0));
		}

		int32 textStart = 0;
		// The cursor has already passed the whole name, so the characters cut off here are not
		// read again as another token.
		int32 kept = (length < kMaxIdentifierLength) ? length : kMaxIdentifierLength;
		return ((AddText(start, kept, &textStart)) && (AddToken(kTokenIdentifier, 0, 0.0F, textStart, kept)));
	}

	bool ExpressionTokenizer::ReadString(void)
	{
		// The closing quote, or the end of the text, ends the string. Past 255 characters the rest of the text is
		// read as tokens again.
		cursor++;
		char text[kMaxTokenTextLength + 1];
		int32 length = 0;
		while (length < kMaxTokenTextLength)
		{
			uint32 c = *cursor;
			if (c == '"')
			{
				cursor++;
				break;
			}

			if (c == '\\')
			{
				c = cursor[1];
				if (c == 0)
				{
					cursor++;
					break;
				}

				cursor++;
			}

			if (c == 0)
			{
				// The terminator is not consumed, so Tokenize still finds it and stops there.
				break;
			}

			text[length++] = (char) c;
			cursor++;
		}

		// A string of exactly the most characters still ends at its own closing quote.
		if ((length == kMaxTokenTextLength) && (*cursor == '"'))
		{
			cursor++;
		}

		int32 textStart = 0;
		return ((AddText(text, length, &textStart)) && (AddToken(kExpressionString, 0, 0.0F, textStart, length)));
	}

	// Takes the longest operator that fits, one or two characters. Looking at cursor[1] stays
	// within the text or its terminator, because Tokenize does not call this on the terminator
	// itself.
	bool ExpressionTokenizer::ReadOperator(void)
	{
		uint32 c = cursor[0];
		uint32 next = cursor[1];
		Type type = 0;
		int32 length = 1;
		switch (c)
		{
			case '(':	type = kTokenLeft; break;
			case ')':	type = kTokenRight; break;
			case '[':	type = kTokenLeftBracket; break;
			case ']':	type = kTokenRightBracket; break;
			case '+':	type = kTokenPlus; break;
			case '-':	type = kTokenMinus; break;
			case '*':	type = kTokenMultiply; break;
			case '/':	type = kTokenDivide; break;
			case '%':	type = kTokenModulo; break;
			case '&':	type = kTokenAnd; break;
			case '^':	type = kTokenXor; break;
			case '|':	type = kTokenOr; break;
			case '~':	type = kTokenNot; break;

			case '<':

				type = (next == '<') ? kTokenShiftLeft : ((next == '=') ? kTokenLessEqual : kTokenLess);
				length = (type == kTokenLess) ? 1 : 2;
				break;

			case '>':

				type = (next == '>') ? kTokenShiftRight : ((next == '=') ? kTokenGreaterEqual : kTokenGreater);
				length = (type == kTokenGreater) ? 1 : 2;
				break;

			case '=':
			case '!':

				// Both characters exist only as the start of == and !=; a single one fails the
				// text, as the language has no assignment and writes its inversion as ~.
				if (next != '=')
				{
					return (false);
				}

				type = (c == '=') ? kTokenEqual : kTokenNotEqual;
				length = 2;
				break;

			default:

				return (false);
		}

		cursor += length;
		return (AddToken(type));
	}

	// Picks a reader by the first character of each token. The space is the only separator: a tab
	// or line break reaches ReadOperator and fails the text, as does a number that starts with its
	// point, such as .5. An empty text succeeds with no tokens, and the parser refuses it
	// afterwards.
	bool ExpressionTokenizer::Tokenize(const char *text)
	{
		cursor = reinterpret_cast<const uint8 *>(text);
		for (;;)
		{
			uint32 c = *cursor;
			if (c == 0)
			{
				return (true);
			}

			bool read = true;
			if (c == ' ')
			{
				cursor++;
			}
			else if (Digit(c))
			{
				read = ReadNumber();
			}
			else if ((Letter(c)) || (c == '_'))
			{
				read = ReadIdentifier();
			}
			else if (c == '"')
			{
				read = ReadString();
			}
			else
			{
				read = ReadOperator();
			}

			if (!read)
			{
				return (false);
			}
		}
	}

	// Recursive descent over the tokens, one function per level from the weakest binding; every two-operand
	// level is left-associative. Any failure rejects the whole text.
	class ExpressionParser
	{
		private:

			const ExpressionToken	*tokenTable;
			int32					tokenCount;
			const char				*textPool;
			int32					position;
			// Counts the parentheses and brackets open at the moment. A failed parse may leave it
			// raised, which does not matter because the failure ends the parser's work.
			int32					nesting;

			Type Peek(void) const
			{
				return ((position < tokenCount) ? tokenTable[position].tokenType : 0);
			}

			// The operator node of a token at a level, or 0 when the token belongs to no operator of the level.
			static Type LevelOperator(int32 level, Type token);

			ExpressionNode *ParseLevel(int32 level, int32 *height);
			ExpressionNode *ParseUnary(int32 *height);
			ExpressionNode *ParsePrimary(int32 *height);
			ExpressionNode *ParseNested(Type closing, int32 *height);

		public:

			ExpressionParser(const ExpressionToken *table, int32 count, const char *pool)
			{
				tokenTable = table;
				tokenCount = count;
				textPool = pool;
				position = 0;
				nesting = 0;
			}

			// The tree of the whole token list, or null.
			ExpressionNode *Parse(void);
	};

	// Level 0 binds weakest and level 7 strongest. The two tables run in parallel, so a token and
	// its node type must keep the same row and column. The order puts the bitwise operators below
	// the comparisons, as in C: a & b == c means a & (b == c).
	Type ExpressionParser::LevelOperator(int32 level, Type token)
	{
		static const Type kLevelToken[8][4] =
		{
			{kTokenOr}, {kTokenXor}, {kTokenAnd}, {kTokenEqual, kTokenNotEqual},
			{kTokenLess, kTokenGreater, kTokenLessEqual, kTokenGreaterEqual}, {kTokenShiftLeft, kTokenShiftRight},
			{kTokenPlus, kTokenMinus}, {kTokenMultiply, kTokenDivide, kTokenModulo}
		};

		static const Type kLevelNode[8][4] =
		{
			{kExpressionOr}, {kExpressionXor}, {kExpressionAnd}, {kExpressionEqual, kExpressionNotEqual},
			{kExpressionLess, kExpressionGreater, kExpressionLessEqual, kExpressionGreaterEqual}, {kExpressionShiftLeft, kExpressionShiftRight},
			{kExpressionAdd, kExpressionSubtract}, {kExpressionMultiply, kExpressionDivide, kExpressionModulo}
		};

		for (int32 a = 0; a < 4; a++)
		{
			// Short rows are filled up with zeros, and the test for 0 keeps the end of the tokens
			// from matching that filling.
			if ((kLevelToken[level][a] == token) && (token != 0))
			{
				return (kLevelNode[level][a]);
			}
		}

		return (0);
	}

	// Reads one operand from the next stronger level, then folds each further operator of this
	// level into a new node whose left side is everything read so far. For 8 - 3 - 2 the first
	// pass builds 8 - 3 with height 2, the second puts it on the left of a node with height 3, and
	// the result is 3. The caller's height always describes the current left tree.
	ExpressionNode *ExpressionParser::ParseLevel(int32 level, int32 *height)
	{
		ExpressionNode *left = (level < 7) ? ParseLevel(level + 1, height) : ParseUnary(height);
		if (!left)
		{
			return (nullptr);
		}

		for (;;)
		{
			Type type = LevelOperator(level, Peek());
			if (type == 0)
			{
				return (left);
			}

			position++;
			int32 rightHeight = 0;
			ExpressionNode *right = (level < 7) ? ParseLevel(level + 1, &rightHeight) : ParseUnary(&rightHeight);
			int32 nodeHeight = ((rightHeight > *height) ? rightHeight : *height) + 1;
			// The limit is needed here although the loop does not recurse: a long chain such as 1
			// + 1 + 1 grows one level with each operator, and Clone and Evaluate recurse through
			// all of them. Too much height, a missing right side and a failed allocation share the
			// same exit.
			ExpressionNode *node = ((right) && (nodeHeight <= ExpressionNode::kMaxExpressionDepth)) ? new OperatorExpressionNode(type) : nullptr;
			if (!node)
			{
				// Neither side belongs to a node yet, so both have to be freed here; right may be
				// null.
				delete right;
				delete left;
				return (nullptr);
			}

			node->AppendSubnode(left);
			node->AppendSubnode(right);
			left = node;
			*height = nodeHeight;
		}
	}

	// Binds tighter than all two-operand levels, so -a * b is (-a) * b, and a * -b works because
	// the right side of level 7 is read here too. --a is refused while -(-a) is accepted.
	ExpressionNode *ExpressionParser::ParseUnary(int32 *height)
	{
		// One unary operator applies to a primary; a second one in a row is not a primary.
		Type token = Peek();
		if ((token != kTokenMinus) && (token != kTokenNot) && (token != kTokenPlus))
		{
			return (ParsePrimary(height));
		}

		position++;
		ExpressionNode *primary = ParsePrimary(height);
		// A plus adds no node and checks nothing, so it may stand before any operand, even a
		// string.
		if ((!primary) || (token == kTokenPlus))
		{
			return (primary);
		}

		ExpressionNode *node = (*height < ExpressionNode::kMaxExpressionDepth) ? new OperatorExpressionNode((token == kTokenMinus) ? kExpressionNegate : kExpressionInvert) : nullptr;
		if (!node)
		{
			delete primary;
			return (nullptr);
		}

		node->AppendSubnode(primary);
		*height += 1;
		return (node);
	}

	// Parses the inside of a pair whose opening token has already been consumed, and consumes the
	// closing one. The separate nesting count is necessary because parentheses create no nodes:
	// ((((1)))) has height 1 but recurses four times, so the height limit alone would not bound
	// the stack.
	ExpressionNode *ExpressionParser::ParseNested(Type closing, int32 *height)
	{
		if (++nesting > kMaxExpressionNesting)
		{
			return (nullptr);
		}

		ExpressionNode *node = ParseLevel(0, height);
		nesting--;
		if ((node) && (Peek() == closing))
		{
			position++;
			return (node);
		}

		delete node;
		return (nullptr);
	}

	// Consumes one token and whatever belongs to it, and sets the height of what it returns: 1 for
	// a literal or plain name, one more than the index for name[index], and the inner height for
	// parentheses. A token that cannot start an operand, such as the * in 2 + * 3, gives null.
	ExpressionNode *ExpressionParser::ParsePrimary(int32 *height)
	{
		if (position >= tokenCount)
		{
			return (nullptr);
		}

		const ExpressionToken& token = tokenTable[position++];
		*height = 1;
		switch (token.tokenType)
		{
			case kExpressionBoolean:
			case kExpressionInteger:
			case kExpressionFloat:
			case kExpressionString:
			{
				Value *value = Value::New(token.tokenType);
				if (!value)
				{
					return (nullptr);
				}

				if (token.tokenType == kExpressionBoolean)
				{
					value->SetValue(token.integerValue != 0);
				}
				else if (token.tokenType == kExpressionInteger)
				{
					value->SetValue(token.integerValue);
				}
				else if (token.tokenType == kExpressionFloat)
				{
					value->SetValue(token.floatValue);
				}
				else
				{
					value->SetValue(&textPool[token.textStart]);
				}

				ExpressionNode *node = new LiteralExpressionNode(value);
				if (!node)
				{
					// The node takes ownership of the value only when it is constructed, so after
					// a failed allocation the value is still this function's to delete.
					delete value;
				}

				return (node);
			}

			case kTokenIdentifier:
			{
				const char *name = &textPool[token.textStart];
				if (Peek() != kTokenLeftBracket)
				{
					return (new ValueExpressionNode(kExpressionValue, name));
				}

				position++;
				int32 indexHeight = 0;
				ExpressionNode *index = ParseNested(kTokenRightBracket, &indexHeight);
				// The index must be strictly lower than the limit, because the array node adds one
				// level above it.
				ExpressionNode *node = ((index) && (indexHeight < ExpressionNode::kMaxExpressionDepth)) ? new ValueExpressionNode(kExpressionArray, name) : nullptr;
				if (!node)
				{
					delete index;
					return (nullptr);
				}

				node->AppendSubnode(index);
				*height = indexHeight + 1;
				return (node);
			}

			case kTokenLeft:

				return (ParseNested(kTokenRight, height));
		}

		return (nullptr);
	}

	ExpressionNode *ExpressionParser::Parse(void)
	{
		int32 height = 0;
		ExpressionNode *root = (tokenCount > 0) ? ParseLevel(0, &height) : nullptr;
		// Tokens left over after a complete expression reject it, as in 1 2 or 1 ), where the
		// levels simply stop at a token that they do not know.
		if ((root) && (position != tokenCount))
		{
			delete root;
			return (nullptr);
		}

		return (root);
	}

	// What an operator reads of a value: its kind and contents, booleans also as the integer 0 or 1.
	enum OperandKind
	{
		kOperandBoolean,
		kOperandInteger,
		kOperandFloat,
		kOperandString,
		kOperandColor,
		kOperandVector,
		kOperandPoint,
		kOperandNone
	};

	// A snapshot taken before the operator touches its result value. Numbers, colours and vectors
	// are copied, but text still points into the operand's StringValue and is valid only as long
	// as that value is.
	struct Operand
	{
		OperandKind		kind;
		int32			integer;
		float			number;
		const char		*text;
		ColorRGBA		color;
		Vector3D		vector;

		explicit Operand(const Value *value);

		bool IntegerLike(void) const
		{
			return (kind <= kOperandInteger);
		}

		bool Numeric(void) const
		{
			return (kind <= kOperandFloat);
		}

		bool VectorLike(void) const
		{
			return ((kind == kOperandVector) || (kind == kOperandPoint));
		}

		// Valid for numeric kinds. A large integer is rounded on the way: 16777217 becomes
		// 16777216.0.
		float Float(void) const
		{
			return ((kind == kOperandFloat) ? number : (float) integer);
		}

		Type VectorType(void) const
		{
			return ((kind == kOperandPoint) ? 'PONT' : 'VECT');
		}

		// The text a number or string adds to a string.
		String<StringValue::kMaxStringValueLength> Text(void) const;
	};

	Operand::Operand(const Value *value) : integer(0), number(0.0F), text(""), color(0.0F, 0.0F, 0.0F, 0.0F), vector(0.0F, 0.0F, 0.0F)
	{
		switch (value->GetKindType())
		{
			case 'BOOL':
				kind = kOperandBoolean;
				integer = (static_cast<const BooleanValue *>(value)->GetValue()) ? 1 : 0;
				return;
			case 'INTG':
				kind = kOperandInteger;
				integer = static_cast<const IntegerValue *>(value)->GetValue();
				return;
			case 'FLOT':
				kind = kOperandFloat;
				number = static_cast<const FloatValue *>(value)->GetValue();
				return;
			case 'STRG':
				kind = kOperandString;
				text = static_cast<const StringValue *>(value)->GetValue();
				return;
			case 'COLR':
				kind = kOperandColor;
				color = static_cast<const ColorValue *>(value)->GetValue();
				return;
			case 'VECT':
			case 'PONT':
				kind = (value->GetKindType() == 'PONT') ? kOperandPoint : kOperandVector;
				vector = static_cast<const VectorValue *>(value)->GetValue();
				return;
		}

		kind = kOperandNone;
	}

	// Meant for the kinds up to kOperandString. A boolean is written through its integer, as 1 or
	// 0.
	String<StringValue::kMaxStringValueLength> Operand::Text(void) const
	{
		String<StringValue::kMaxStringValueLength> result;
		if (kind == kOperandString)
		{
			result = text;
		}
		else if (kind == kOperandFloat)
		{
			Text::FloatToString(number, result, StringValue::kMaxStringValueLength);
		}
		else
		{
			Text::IntegerToString(integer, result, StringValue::kMaxStringValueLength);
		}

		return (result);
	}

	// 32-bit integer arithmetic wraps around; the quotient and remainder of the lowest value by -1 are the lowest
	// value and 0, and division by 0 gives 0.
	int32 WrapAdd(int32 a, int32 b)
	{
		return ((int32) ((uint32) a + (uint32) b));
	}

	int32 WrapSubtract(int32 a, int32 b)
	{
		return ((int32) ((uint32) a - (uint32) b));
	}

	int32 WrapMultiply(int32 a, int32 b)
	{
		return ((int32) ((uint32) a * (uint32) b));
	}

	int32 IntegerDivide(int32 a, int32 b)
	{
		if (b == 0)
		{
			return (0);
		}

		// Dividing the lowest value by -1 has no int32 result and can trap, so a divisor of -1 is
		// turned into a wrapping negation, which gives the same answer for all other dividends.
		return ((b == -1) ? WrapSubtract(0, a) : a / b);
	}

	int32 IntegerModulo(int32 a, int32 b)
	{
		// Any remainder by -1 is 0, so answering directly avoids the same overflow. Otherwise the
		// result takes the sign of the dividend: -7 % 3 is -1.
		return (((b == 0) || (b == -1)) ? 0 : a % b);
	}

	ColorRGBA ScaleColor(const ColorRGBA& c, float s)
	{
		return (ColorRGBA(c.red * s, c.green * s, c.blue * s, c.alpha * s));
	}
}

// Nodes live in the heap of ScriptState. Because the operator is noexcept, a null from the heap
// makes the whole new expression null without running the constructor, and the null checks after
// each new of a node rely on that.
void *ExpressionNode::operator new(machine_size size) noexcept
{
	return (Memory<ScriptState>::heap.Allocate(size, 0));
}

ExpressionNode::ExpressionNode(Type type)
{
	nodeType = type;
	nodeIndex = 0;
}

// Copies the node alone, unlinked: the tree base is freshly constructed, and Clone attaches the
// copies of the subnodes.
ExpressionNode::ExpressionNode(const ExpressionNode& node) : Tree<ExpressionNode>(), Packable(), HeapMemory()
{
	nodeType = node.nodeType;
	nodeIndex = 0;
}

ExpressionNode::~ExpressionNode()
{
}

void ExpressionNode::PackData(Packer&) const
{
}

void ExpressionNode::UnpackData(Unpacker&)
{
}

// Copies the subtree depth first and keeps the order of the subnodes, which decides what is the
// left operand. It succeeds completely or returns null.
ExpressionNode *ExpressionNode::Clone(void) const
{
	ExpressionNode *copy = Replicate();
	if (!copy)
	{
		return (nullptr);
	}

	for (const ExpressionNode *subnode = GetFirstSubnode(); subnode; subnode = subnode->Next())
	{
		ExpressionNode *subcopy = subnode->Clone();
		if (!subcopy)
		{
			delete copy;
			return (nullptr);
		}

		copy->AppendSubnode(subcopy);
	}

	return (copy);
}

void ExpressionNode::PackType(Packer& data) const
{
	data << nodeType;
}

// Writes the position of the parent, not the node's own, so ExpressionMethod::Pack must have
// numbered the whole tree beforehand.
void ExpressionNode::Pack(Packer& data, uint32) const
{
	const ExpressionNode *super = GetSuperNode();
	data << ((super) ? super->nodeIndex : kRootParentIndex);
	PackData(data);
}

// After this the index holds the position of the parent, which UnpackTree uses to link the node.
// The next Pack replaces it with the node's own position.
void ExpressionNode::Unpack(Unpacker& data, uint32)
{
	ReadWhole(data, &nodeIndex);
	UnpackData(data);
}

// Creates an empty node for the type at the reading position, which it only peeks at; the caller
// still has to skip the type. Values and names are filled in later by UnpackData. Null for an
// unknown type.
ExpressionNode *ExpressionNode::Construct(Unpacker& data)
{
	Type type = data.PeekType();
	if (data.GetResult() != kEngineOkay)
	{
		return (nullptr);
	}

	switch (type)
	{
		case kExpressionBoolean:
		case kExpressionInteger:
		case kExpressionFloat:
		case kExpressionString:
		{
			Value *value = Value::New(type);
			ExpressionNode *node = (value) ? new LiteralExpressionNode(value) : nullptr;
			if (!node)
			{
				delete value;
			}

			return (node);
		}

		case kExpressionValue:
		case kExpressionArray:

			return (new ValueExpressionNode(type, ""));

		case kExpressionNegate:
		case kExpressionInvert:
		case kExpressionMultiply:
		case kExpressionDivide:
		case kExpressionModulo:
		case kExpressionAdd:
		case kExpressionSubtract:
		case kExpressionShiftLeft:
		case kExpressionShiftRight:
		case kExpressionLess:
		case kExpressionGreater:
		case kExpressionLessEqual:
		case kExpressionGreaterEqual:
		case kExpressionEqual:
		case kExpressionNotEqual:
		case kExpressionAnd:
		case kExpressionXor:
		case kExpressionOr:

			return (new OperatorExpressionNode(type));
	}

	return (nullptr);
}

ExpressionNode *ExpressionNode::Parse(const char *text)
{
	ExpressionTokenizer tokenizer;
	if ((!text) || (!tokenizer.Tokenize(text)))
	{
		return (nullptr);
	}

	const char *pool = tokenizer.textPool;
	ExpressionParser parser(tokenizer.tokenArray, tokenizer.tokenArray.GetElementCount(), pool);
	return (parser.Parse());
}

// Takes ownership of the value, which must not be null because its type is read to initialise the
// base class.
LiteralExpressionNode::LiteralExpressionNode(Value *value) : ExpressionNode(value->GetValueType())
{
	literalValue = value;
}

LiteralExpressionNode::LiteralExpressionNode(const LiteralExpressionNode& node) : ExpressionNode(node)
{
	literalValue = node.literalValue->Replicate();
}

LiteralExpressionNode::~LiteralExpressionNode()
{
	delete literalValue;
}

ExpressionNode *LiteralExpressionNode::Replicate(void) const
{
	LiteralExpressionNode *node = new LiteralExpressionNode(*this);
	// A literal without its value would crash in Evaluate and PackData, so a copy whose value
	// could not be replicated is discarded.
	if ((node) && (!node->literalValue))
	{
		delete node;
		return (nullptr);
	}

	return (node);
}

Value *LiteralExpressionNode::Evaluate(ScriptState *)
{
	return (literalValue);
}

void LiteralExpressionNode::PackData(Packer& data) const
{
	literalValue->Pack(data, 0);
}

void LiteralExpressionNode::UnpackData(Unpacker& data)
{
	literalValue->Unpack(data, 0);
}

ValueExpressionNode::ValueExpressionNode(Type type, const char *name) : ExpressionNode(type)
{
	valueName = name;
}

ExpressionNode *ValueExpressionNode::Replicate(void) const
{
	return (new ValueExpressionNode(*this));
}

// Looks the name up at each evaluation, so the node itself keeps no value and follows changes in
// the state.
Value *ValueExpressionNode::Evaluate(ScriptState *state)
{
	if (GetNodeType() == kExpressionArray)
	{
		// The index must have a simple value, but it selects nothing further.
		ExpressionNode *index = GetFirstSubnode();
		// The parser always gives an array node one index, but an unpacked one may have none or
		// several.
		if ((!index) || (GetSubnodeCount() != 1))
		{
			return (nullptr);
		}

		const Value *value = index->Evaluate(state);
		Type kind = (value) ? value->GetKindType() : 0;
		if ((kind != 'BOOL') && (kind != 'INTG') && (kind != 'FLOT') && (kind != 'STRG'))
		{
			return (nullptr);
		}
	}

	return (state->GetValue(valueName));
}

void ValueExpressionNode::PackData(Packer& data) const
{
	data.WriteString(valueName);
}

void ValueExpressionNode::UnpackData(Unpacker& data)
{
	ReadCutString(data, &valueName);
}

OperatorExpressionNode::OperatorExpressionNode(Type type) : ExpressionNode(type)
{
	resultValue = nullptr;
}

// The result is working storage of each node and is not copied; sharing it would delete it twice.
OperatorExpressionNode::OperatorExpressionNode(const OperatorExpressionNode& node) : ExpressionNode(node)
{
	resultValue = nullptr;
}

OperatorExpressionNode::~OperatorExpressionNode()
{
	delete resultValue;
}

ExpressionNode *OperatorExpressionNode::Replicate(void) const
{
	return (new OperatorExpressionNode(*this));
}

int32 OperatorExpressionNode::GetOperandCount(void) const
{
	Type type = GetNodeType();
	return (((type == kExpressionNegate) || (type == kExpressionInvert)) ? 1 : 2);
}

// Reuses the previous result when the kind matches, so repeated evaluation of the same kinds
// allocates nothing. Otherwise the old value is destroyed, and pointers obtained from an earlier
// evaluation of this node become invalid. Null when the new value cannot be made.
Value *OperatorExpressionNode::GetResult(Type kind)
{
	if ((resultValue) && (resultValue->GetKindType() == kind))
	{
		return (resultValue);
	}

	delete resultValue;
	resultValue = Value::New(kind);
	return (resultValue);
}

// Evaluates the operands from left to right, without short-circuiting, and gives null as soon as
// one of them has no value. A single invalid part therefore leaves the whole expression without a
// result.
Value *OperatorExpressionNode::Evaluate(ScriptState *state)
{
	// Data may give an operator any number of operands; only the right number has a meaning.
	int32 count = GetOperandCount();
	if (GetSubnodeCount() != count)
	{
		return (nullptr);
	}

	ExpressionNode *leftNode = GetFirstSubnode();
	const Value *left = leftNode->Evaluate(state);
	if (!left)
	{
		return (nullptr);
	}

	if (count == 1)
	{
		return (EvaluateUnary(left));
	}

	const Value *right = leftNode->Next()->Evaluate(state);
	return ((right) ? EvaluateBinary(left, right) : nullptr);
}

Value *OperatorExpressionNode::EvaluateUnary(const Value *operand)
{
	Operand x(operand);
	Value *result = nullptr;
	// Inverts a boolean logically and an integer bit by bit, so ~true is false and ~5 is -6. Other
	// kinds have no inversion.
	if (GetNodeType() == kExpressionInvert)
	{
		if (x.kind == kOperandBoolean)
		{
			result = GetResult('BOOL');
			if (result)
			{
				result->SetValue(x.integer == 0);
			}
		}
		else if (x.kind == kOperandInteger)
		{
			result = GetResult('INTG');
			if (result)
			{
				result->SetValue(~x.integer);
			}
		}

		return (result);
	}

	switch (x.kind)
	{
		case kOperandBoolean:
		case kOperandInteger:

			result = GetResult('INTG');
			if (result)
			{
				// Negating a boolean gives an integer, so -true is -1. The lowest integer wraps
				// back to itself.
				result->SetValue(WrapSubtract(0, x.integer));
			}

			break;

		case kOperandFloat:

			result = GetResult('FLOT');
			if (result)
			{
				result->SetValue(-x.number);
			}

			break;

		case kOperandColor:

			result = GetResult('COLR');
			if (result)
			{
				result->SetValue(ScaleColor(x.color, -1.0F));
			}

			break;

		case kOperandVector:
		case kOperandPoint:

			result = GetResult(x.VectorType());
			if (result)
			{
				result->SetValue(-x.vector);
			}

			break;

		default:

			break;
	}

	return (result);
}

// Picks the operation by the node type and then by the kinds of both operands; a pair that no
// branch accepts gives null. Each of the small functions below stores its argument in the node's
// result value and passes on null when that value cannot be allocated.
Value *OperatorExpressionNode::EvaluateBinary(const Value *leftValue, const Value *rightValue)
{
	Operand x(leftValue);
	Operand y(rightValue);

	auto integer = [this](int32 n) -> Value *
	{
		Value *result = GetResult('INTG');
		if (result)
		{
			result->SetValue(n);
		}

		return (result);
	};

	auto number = [this](float f) -> Value *
	{
		Value *result = GetResult('FLOT');
		if (result)
		{
			result->SetValue(f);
		}

		return (result);
	};

	auto boolean = [this](bool b) -> Value *
	{
		Value *result = GetResult('BOOL');
		if (result)
		{
			result->SetValue(b);
		}

		return (result);
	};

	auto color = [this](const ColorRGBA& c) -> Value *
	{
		Value *result = GetResult('COLR');
		if (result)
		{
			result->SetValue(c);
		}

		return (result);
	};

	auto vector = [this](Type kind, const Vector3D& v) -> Value *
	{
		Value *result = GetResult(kind);
		if (result)
		{
			result->SetValue(v);
		}

		return (result);
	};

	// One float operand makes the arithmetic and the comparisons run in float. Without any,
	// booleans count as integers, so true + true is the integer 2.
	bool floats = ((x.kind == kOperandFloat) || (y.kind == kOperandFloat));
	switch (GetNodeType())
	{
		case kExpressionMultiply:

			if ((x.Numeric()) && (y.Numeric()))
			{
				return ((floats) ? number(x.Float() * y.Float()) : integer(WrapMultiply(x.integer, y.integer)));
			}

			if ((x.Numeric()) && (y.kind == kOperandColor))
			{
				return (color(ScaleColor(y.color, x.Float())));
			}

			if ((x.kind == kOperandColor) && (y.Numeric()))
			{
				return (color(ScaleColor(x.color, y.Float())));
			}

			if ((x.kind == kOperandColor) && (y.kind == kOperandColor))
			{
				return (color(ColorRGBA(x.color.red * y.color.red, x.color.green * y.color.green, x.color.blue * y.color.blue, x.color.alpha * y.color.alpha)));
			}

			if ((x.Numeric()) && (y.VectorLike()))
			{
				return (vector(y.VectorType(), y.vector * x.Float()));
			}

			if ((x.VectorLike()) && (y.Numeric()))
			{
				return (vector(x.VectorType(), x.vector * y.Float()));
			}

			if ((x.VectorLike()) && (y.VectorLike()))
			{
				// Multiplies component by component, and the left operand decides whether the
				// result is a point or a vector.
				return (vector(x.VectorType(), Vector3D(x.vector.x * y.vector.x, x.vector.y * y.vector.y, x.vector.z * y.vector.z)));
			}

			return (nullptr);

		case kExpressionDivide:
		{
			// A boolean is accepted on neither side of a division, unlike in the other arithmetic:
			// this test refuses it as divisor, and as dividend it falls through to the null at the
			// end.
			if ((y.kind != kOperandInteger) && (y.kind != kOperandFloat))
			{
				return (nullptr);
			}

			if ((x.kind == kOperandInteger) && (y.kind == kOperandInteger))
			{
				// Two integers divide towards zero, so 7 / 2 is 3; with a float on either side, as
				// in 7 / 2.0, the result is 3.5.
				return (integer(IntegerDivide(x.integer, y.integer)));
			}

			if ((x.kind == kOperandInteger) || (x.kind == kOperandFloat))
			{
				return (number(x.Float() / y.Float()));
			}

			float inverse = 1.0F / y.Float();
			if (x.kind == kOperandColor)
			{
				return (color(ScaleColor(x.color, inverse)));
			}

			if (x.VectorLike())
			{
				return (vector(x.VectorType(), x.vector * inverse));
			}

			return (nullptr);
		}

		case kExpressionModulo:

			if ((x.kind == kOperandInteger) && (y.kind == kOperandInteger))
			{
				return (integer(IntegerModulo(x.integer, y.integer)));
			}

			return (nullptr);

		case kExpressionAdd:

			if ((x.Numeric()) && (y.Numeric()))
			{
				return ((floats) ? number(x.Float() + y.Float()) : integer(WrapAdd(x.integer, y.integer)));
			}

			// A string joins with a string or a number on either side. Since addition is
			// left-associative, 2 + 3 + "x" adds first and gives 5x, while "x" + 2 + 3 gives x23.
			if (((x.kind == kOperandString) || (y.kind == kOperandString)) && (x.kind <= kOperandString) && (y.kind <= kOperandString))
			{
				String<StringValue::kMaxStringValueLength> text = x.Text();
				text += y.Text();
				Value *result = GetResult('STRG');
				if (result)
				{
					result->SetValue(static_cast<const char *>(text));
				}

				return (result);
			}

			if ((x.kind == kOperandColor) && (y.kind == kOperandColor))
			{
				return (color(ColorRGBA(x.color.red + y.color.red, x.color.green + y.color.green, x.color.blue + y.color.blue, x.color.alpha + y.color.alpha)));
			}

			if ((x.VectorLike()) && (y.VectorLike()))
			{
				// A point moved by a vector is a point, whichever side it is on.
				Type kind = ((x.kind == kOperandPoint) || (y.kind == kOperandPoint)) ? 'PONT' : 'VECT';
				return (vector(kind, x.vector + y.vector));
			}

			return (nullptr);

		case kExpressionSubtract:

			if ((x.Numeric()) && (y.Numeric()))
			{
				return ((floats) ? number(x.Float() - y.Float()) : integer(WrapSubtract(x.integer, y.integer)));
			}

			if ((x.kind == kOperandColor) && (y.kind == kOperandColor))
			{
				return (color(ColorRGBA(x.color.red - y.color.red, x.color.green - y.color.green, x.color.blue - y.color.blue, x.color.alpha - y.color.alpha)));
			}

			if ((x.VectorLike()) && (y.VectorLike()))
			{
				// Only a point less a vector stays a point; the difference of two points is a vector.
				Type kind = ((x.kind == kOperandPoint) && (y.kind == kOperandVector)) ? 'PONT' : 'VECT';
				return (vector(kind, x.vector - y.vector));
			}

			return (nullptr);

		case kExpressionAnd:
		case kExpressionXor:
		case kExpressionOr:
		{
			if ((!x.IntegerLike()) || (!y.IntegerLike()))
			{
				return (nullptr);
			}

			int32 value = (GetNodeType() == kExpressionAnd) ? (x.integer & y.integer) : ((GetNodeType() == kExpressionOr) ? (x.integer | y.integer) : (x.integer ^ y.integer));
			// Two booleans stay boolean, so these operators serve as the logical ones too. A mixed
			// pair gives an integer: true & 3 is 1.
			if ((x.kind == kOperandBoolean) && (y.kind == kOperandBoolean))
			{
				return (boolean(value != 0));
			}

			return (integer(value));
		}

		case kExpressionShiftLeft:
		case kExpressionShiftRight:
		{
			if ((!x.IntegerLike()) || (!y.IntegerLike()))
			{
				return (nullptr);
			}

			// Only the low five bits count, since shifting an int32 by 32 or more, or by a
			// negative amount, is undefined in C++. A shift by 33 acts as 1, and one by -1 as 31.
			uint32 shift = (uint32) y.integer & 31;
			if (GetNodeType() == kExpressionShiftLeft)
			{
				return (integer((int32) ((uint32) x.integer << shift)));
			}

			// Keeps the sign.
			return (integer(x.integer >> shift));
		}

		case kExpressionLess:
		case kExpressionGreater:
		case kExpressionLessEqual:
		case kExpressionGreaterEqual:
		{
			if ((!x.Numeric()) || (!y.Numeric()))
			{
				return (nullptr);
			}

			// The three relations are computed separately, not by negating one another, because
			// with a NaN operand all of them are false and so are all four comparisons.
			bool less = (floats) ? (x.Float() < y.Float()) : (x.integer < y.integer);
			bool greater = (floats) ? (x.Float() > y.Float()) : (x.integer > y.integer);
			bool equal = (floats) ? (x.Float() == y.Float()) : (x.integer == y.integer);
			switch (GetNodeType())
			{
				case kExpressionLess:
					return (boolean(less));
				case kExpressionGreater:
					return (boolean(greater));
				case kExpressionLessEqual:
					return (boolean((less) || (equal)));
			}

			return (boolean((greater) || (equal)));
		}

		case kExpressionEqual:
		case kExpressionNotEqual:
		{
			bool equal = false;
			if ((x.Numeric()) && (y.Numeric()))
			{
				equal = (floats) ? (x.Float() == y.Float()) : (x.integer == y.integer);
			}
			else if (GetNodeType() == kExpressionNotEqual)
			{
				// Inequality is defined for numbers only; with a string on either side it gives no
				// value, although equality does.
				return (nullptr);
			}
			else if ((x.Numeric()) && (y.kind == kOperandString))
			{
				// A number on the left is written as text; a string on the left is read as a number.
				String<15> text;
				if (x.kind == kOperandFloat)
				{
					Text::FloatToString(x.number, text, 15);
				}
				else
				{
					Text::IntegerToString(x.integer, text, 15);
				}

				// Compares characters, so the sides are not interchangeable: 5 == "05" compares 5
				// with 05 as texts and is false, whereas "05" == 5 takes the numeric branch.
				equal = Text::CompareText(text, y.text);
			}
			else if ((x.kind == kOperandString) && (y.kind == kOperandInteger))
			{
				equal = (Text::StringToInteger(x.text) == y.integer);
			}
			else if ((x.kind == kOperandString) && (y.kind == kOperandFloat))
			{
				equal = (Text::StringToFloat(x.text) == y.number);
			}
			else if ((x.kind == kOperandString) && (y.kind == kOperandString))
			{
				equal = Text::CompareText(x.text, y.text);
			}
			else
			{
				// Colours, vectors and points have no equality, and neither does a string on the
				// left with a boolean on the right.
				return (nullptr);
			}

			return (boolean((GetNodeType() == kExpressionEqual) ? equal : !equal));
		}
	}

	return (nullptr);
}

ExpressionMethod::ExpressionMethod() : Method(kMethodExpression)
{
	rootNode = nullptr;
}

ExpressionMethod::ExpressionMethod(const char *text) : Method(kMethodExpression)
{
	// Has to be null first, because SetExpressionText deletes the current tree.
	rootNode = nullptr;
	SetExpressionText(text);
}

ExpressionMethod::ExpressionMethod(const ExpressionMethod& expressionMethod) : Method(expressionMethod)
{
	expressionText = expressionMethod.expressionText;
	// Clones the tree instead of parsing the text again, since a method unpacked without
	// kPackEditor has a tree but no text.
	rootNode = (expressionMethod.rootNode) ? expressionMethod.rootNode->Clone() : nullptr;
}

ExpressionMethod::~ExpressionMethod()
{
	delete rootNode;
}

// Replaces both the text and the tree. When the text does not parse, false is returned, the text
// is kept and the method has no tree.
bool ExpressionMethod::SetExpressionText(const char *text)
{
	delete rootNode;
	expressionText = text;
	rootNode = ExpressionNode::Parse(expressionText);
	return (rootNode != nullptr);
}

Method *ExpressionMethod::Replicate(void) const
{
	ExpressionMethod *copy = new ExpressionMethod(*this);
	// A method without a tree is copied as it is; only a tree that existed and failed to clone
	// makes the copy fail.
	if ((copy) && (rootNode) && (!copy->rootNode))
	{
		delete copy;
		return (nullptr);
	}

	return (copy);
}

// An expression without a value leaves the output untouched, but completion is reported in either
// case, so that the script is not left waiting for this method.
void ExpressionMethod::Execute(ScriptState *state)
{
	const Value *value = (rootNode) ? rootNode->Evaluate(state) : nullptr;
	if (value)
	{
		SetOutputValue(state, value);
	}

	CallCompletionProc();
}

void ExpressionMethod::Pack(Packer& data, uint32 packFlags) const
{
	Method::Pack(data, packFlags);

	if ((packFlags & kPackEditor) && (expressionText[0] != 0))
	{
		data << ChunkHeader{'TEXT', Packer::GetStringSize(expressionText)};
		data.WriteString(expressionText);
	}

	// The nodes in depth-first order, each knowing its parent by its position.
	uint32 count = 0;
	// Begins with the four bytes of the node count; each node then adds eight for its record size
	// and type, plus its own data. The total must equal what the last loop writes.
	uint32 treeSize = 4;
	for (ExpressionNode *node = rootNode; node; node = rootNode->GetNextNode(node))
	{
		// Numbers the whole tree before anything is written, because a record refers to its parent
		// by this number. For a + b * 2 the order is +, a, *, b, 2 with the parents root, 0, 0, 2,
		// 2; a parent always has a lower number than its subnodes, which UnpackTree depends on.
		node->SetNodeIndex(count++);
	}

	for (const ExpressionNode *node = rootNode; node; node = rootNode->GetNextNode(node))
	{
		treeSize += 8 + node->GetPackSize(packFlags);
	}

	data << ChunkHeader{'TREE', treeSize} << count;
	for (const ExpressionNode *node = rootNode; node; node = rootNode->GetNextNode(node))
	{
		data << node->GetPackTypeSize() + node->GetPackSize(packFlags);
		node->PackType(data);
		node->Pack(data, packFlags);
	}

	data << TerminatorChunk;
}

void ExpressionMethod::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Method::Unpack(data, unpackFlags);
	UnpackChunkList(this, &ExpressionMethod::UnpackChunk, data, unpackFlags);
}

bool ExpressionMethod::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	switch (chunk->chunkType)
	{
		case 'TEXT':
		{
			if (!(unpackFlags & kPackEditor))
			{
				// Outside the editor the source text is not kept; the tree is enough to execute
				// the method.
				return (false);
			}

			String<0> text;
			data.ReadString(text);
			if (data.GetResult() == kEngineOkay)
			{
				expressionText = static_cast<const char *>(text);
			}

			return (true);
		}

		case 'TREE':

			UnpackTree(data);
			return (true);
	}

	return (false);
}

// Works in two passes: first all records become separate nodes in a table, then the nodes are
// linked by their parents' positions. The existing tree is replaced only at the end, so data that
// fails on the way leaves it as it was.
void ExpressionMethod::UnpackTree(Unpacker& data)
{
	uint32 count = 0;
	data >> count;
	// Eight bytes is the least a record can take, its size and its type, so a count is checked
	// against that before memory is reserved for it.
	if (!data.CheckArraySize((int32) count, 8))
	{
		return;
	}

	Array<ExpressionNode *> table;
	Array<int32> depth;
	if ((!table.SetElementCount((int32) count)) || (!depth.SetElementCount((int32) count)))
	{
		data.Invalidate();
		return;
	}

	for (uint32 i = 0; i < count; i++)
	{
		// Cleared up front so that discard can delete every entry, including those not yet read.
		table[i] = nullptr;
	}

	// Used only during the first pass, while no node is linked to another; deleting entry by entry
	// would otherwise free subnodes twice.
	auto discard = [&table, count]()
	{
		for (uint32 i = 0; i < count; i++)
		{
			delete table[i];
		}
	};

	for (uint32 i = 0; i < count; i++)
	{
		uint32 recordSize = 0;
		data >> recordSize;
		// The size includes the four bytes of the type. A smaller one would make recordSize - 4
		// wrap around to a huge length.
		if ((data.GetResult() == kEngineOkay) && ((recordSize < 4) || (recordSize > data.GetRemainingSize())))
		{
			data.Invalidate();
		}

		if (data.GetResult() != kEngineOkay)
		{
			discard();
			return;
		}

		// A node of a type this program does not know is passed over, and with it its subtree.
		ExpressionNode *node = ExpressionNode::Construct(data);
		if (!node)
		{
			// Construct has only peeked at the type, so the full record is skipped here. The entry
			// stays null, which keeps the positions of the later records right.
			data.Skip(recordSize);
			continue;
		}

		data.Skip(4);
		table[i] = node;
		if (!UnpackRecord(node, recordSize - 4, data, 0))
		{
			data.Invalidate();
			discard();
			return;
		}
	}

	// A parent comes before its subnodes, so every node that stays joins a tree that has a root; the rest, a
	// second root among them, is destroyed before it has subnodes.
	ExpressionNode *root = nullptr;
	bool cut = false;
	for (uint32 i = 0; i < count; i++)
	{
		ExpressionNode *node = table[i];
		if (!node)
		{
			continue;
		}

		// Still the position of the parent, as Unpack stored it.
		uint32 parent = node->GetNodeIndex();
		if ((parent == kRootParentIndex) && (!root))
		{
			root = node;
			depth[i] = 1;
		}
		else if ((parent < i) && (table[parent]) && (depth[parent] < ExpressionNode::kMaxExpressionDepth))
		{
			// The records come in depth-first order, so appending restores the original order of
			// the operands.
			table[parent]->AppendSubnode(node);
			depth[i] = depth[parent] + 1;
		}
		else
		{
			// With a parent present, only the depth limit can have led here, and only that is
			// reported. Nodes whose parent is absent, or that would be a second root, are dropped
			// without a message.
			cut |= ((parent < i) && (table[parent]));
			delete node;
			// Clearing the entry makes the subnodes of this node find no parent, so they are
			// removed in their turn.
			table[i] = nullptr;
		}
	}

	if (cut)
	{
		Engine::Report("Expression cut: its packed tree is deeper than expressions may be", kReportError);
	}

	delete rootNode;
	rootNode = root;
}
