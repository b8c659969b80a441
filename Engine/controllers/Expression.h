#pragma once

#include "controllers/Method.h"
#include "world/Tree.h"

namespace Kz
{
	// The node kinds of an expression tree: literals, value names, and operators.
	enum : Type
	{
		kExpressionBoolean			= 'BOOL',
		kExpressionInteger			= 'INTG',
		kExpressionFloat			= 'FLOT',
		kExpressionString			= 'STRG',
		kExpressionValue			= 'VALU',
		kExpressionArray			= 'ARAY',
		kExpressionNegate			= 'NEGA',
		kExpressionInvert			= 'IVRT',
		kExpressionMultiply			= 'MULT',
		kExpressionDivide			= 'DIVD',
		kExpressionModulo			= 'MODU',
		kExpressionAdd				= 'ADD ',
		kExpressionSubtract			= 'SUB ',
		kExpressionShiftLeft		= 'SLFT',
		kExpressionShiftRight		= 'SRGT',
		kExpressionLess				= 'LESS',
		kExpressionGreater			= 'GRTR',
		kExpressionLessEqual		= 'LEQU',
		kExpressionGreaterEqual		= 'GEQU',
		kExpressionEqual			= 'EQUA',
		kExpressionNotEqual			= 'NEQU',
		kExpressionAnd				= 'AND ',
		kExpressionXor				= 'XOR ',
		kExpressionOr				= 'OR  '
	};

	// A node of an expression tree; its operands are its subnodes, left first. Evaluation walks the tree
	// recursively, so trees are kept shallow: no tree made from text or read from data is deeper than
	// kMaxExpressionDepth. Nodes come from the script states' heap.
	class ExpressionNode : public Tree<ExpressionNode>, public Packable, public HeapMemory
	{
		public:

			enum : int32
			{
				kMaxExpressionDepth = 256
			};

		private:

			Type		nodeType;

			// The node's position while its tree is packed; its parent's position while the tree is read.
			uint32		nodeIndex;

		protected:

			explicit ExpressionNode(Type type);

			// The type alone: no operands, no result.
			ExpressionNode(const ExpressionNode& node);

			// What follows the parent index in the packed node.
			virtual void PackData(Packer& data) const;
			virtual void UnpackData(Unpacker& data);

		public:

			static void *operator new(machine_size size) noexcept;
			static void *operator new[](machine_size size) = delete;
			using HeapMemory::operator new;

			~ExpressionNode() override;

			ExpressionNode& operator =(const ExpressionNode&) = delete;

			Type GetNodeType(void) const
			{
				return (nodeType);
			}

			uint32 GetNodeIndex(void) const
			{
				return (nodeIndex);
			}

			void SetNodeIndex(uint32 index)
			{
				nodeIndex = index;
			}

			// A copy of the node alone; null when memory ran out.
			virtual ExpressionNode *Replicate(void) const = 0;

			// The node's value in the state: a literal, a value of the state or its script, or the operator's result,
			// which stays valid until the node is evaluated again or destroyed. Null when there is none.
			virtual Value *Evaluate(ScriptState *state) = 0;

			// A copy of the node and its subtree; null when memory ran out.
			ExpressionNode *Clone(void) const;

			void PackType(Packer& data) const override;

			// The parent's position (0xFFFFFFFF for the root), then the node's data.
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// A new empty node of the type at the cursor, which stays there; null for any other type.
			static ExpressionNode *Construct(Unpacker& data);

			// The tree of a text, or null for a text that is empty or breaks the syntax.
			static ExpressionNode *Parse(const char *text);
	};

	// A boolean, integer, float or string literal.
	class LiteralExpressionNode final : public ExpressionNode
	{
		private:

			Value		*literalValue;

			LiteralExpressionNode(const LiteralExpressionNode& node);

			void PackData(Packer& data) const override;
			void UnpackData(Unpacker& data) override;

		public:

			// Takes ownership of the value, whose type code is the node's.
			explicit LiteralExpressionNode(Value *value);
			~LiteralExpressionNode() override;

			const Value *GetLiteralValue(void) const
			{
				return (literalValue);
			}

			ExpressionNode *Replicate(void) const override;
			Value *Evaluate(ScriptState *state) override;
	};

	// A script value by name; with an index ('ARAY'), the value of the name once the index has a simple value.
	class ValueExpressionNode final : public ExpressionNode
	{
		public:

			enum : int32
			{
				kMaxValueNameLength = 15
			};

		private:

			String<kMaxValueNameLength>		valueName;

			ValueExpressionNode(const ValueExpressionNode& node) = default;

			void PackData(Packer& data) const override;
			void UnpackData(Unpacker& data) override;

		public:

			ValueExpressionNode(Type type, const char *name);

			const char *GetValueName(void) const
			{
				return (valueName);
			}

			ExpressionNode *Replicate(void) const override;
			Value *Evaluate(ScriptState *state) override;
	};

	// A unary or binary operator and its latest result.
	class OperatorExpressionNode final : public ExpressionNode
	{
		private:

			Value		*resultValue;

			OperatorExpressionNode(const OperatorExpressionNode& node);

			// The result value of the kind, made anew when the node holds one of another kind; null when memory ran
			// out.
			Value *GetResult(Type kind);

			Value *EvaluateUnary(const Value *operand);
			Value *EvaluateBinary(const Value *left, const Value *right);

		public:

			explicit OperatorExpressionNode(Type type);
			~OperatorExpressionNode() override;

			// 1 for the negation and inversion, else 2.
			int32 GetOperandCount(void) const;

			ExpressionNode *Replicate(void) const override;
			Value *Evaluate(ScriptState *state) override;
	};

	// Computes a value from an expression text over the script's values: the result becomes the method's
	// result and goes into its output value. The tree, not the text, is what runs; the text is kept for editing.
	class ExpressionMethod final : public Method
	{
		private:

			String<0>			expressionText;
			ExpressionNode		*rootNode;

			ExpressionMethod(const ExpressionMethod& expressionMethod);

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);
			void UnpackTree(Unpacker& data);

		public:

			ExpressionMethod();
			explicit ExpressionMethod(const char *text);
			~ExpressionMethod() override;

			const char *GetExpressionText(void) const
			{
				return (expressionText);
			}

			ExpressionNode *GetRootNode(void) const
			{
				return (rootNode);
			}

			// Stores the text and builds its tree; false, leaving no tree, for a text that is empty or breaks the
			// syntax.
			bool SetExpressionText(const char *text);

			Method *Replicate(void) const override;

			// Stores the value of the tree, when it has one; completes in every case.
			void Execute(ScriptState *state) override;

			// The method's chunk list, then a second list: the text for the editor and the tree.
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};
}
