#pragma once

#include "controllers/Method.h"
#include "world/Object.h"

namespace Kz
{
	enum : Type
	{
		kObjectScript		= 'SCPT'
	};

	enum : uint32
	{
		// Stored script graphs older than this have no fiber records: each method names the one method before it.
		kScriptGraphVersion		= 16
	};

	// A script stored once and run any number of times at once: its method graph and its named values. Values
	// of scope 'SCPT' are templates that every run copies; values of scope 'OBJC' live here only and are shared
	// by every run of every controller that uses the object. Shared by reference, never copied with a node.
	class ScriptObject : public Object, public MainMemory
	{
		private:

			MethodGraph		methodGraph;
			Map<Value>		valueMap;

			bool UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags);

		public:

			ScriptObject();

			// A copy of the other's graph and of every one of its values, of both scopes; it shares nothing.
			explicit ScriptObject(const ScriptObject& scriptObject);

			~ScriptObject() override;

			ScriptObject& operator =(const ScriptObject&) = delete;

			MethodGraph *GetMethodGraph(void)
			{
				return (&methodGraph);
			}

			const MethodGraph *GetMethodGraph(void) const
			{
				return (&methodGraph);
			}

			Map<Value> *GetValueMap(void)
			{
				return (&valueMap);
			}

			const Map<Value> *GetValueMap(void) const
			{
				return (&valueMap);
			}

			// The value of the name, compared without regard to letter case; null when there is none.
			Value *GetValue(const char *name) const;

			// False, leaving the value outside, when the map holds one of the name already.
			bool AddValue(Value *value)
			{
				return (valueMap.Insert(value));
			}

			// Script objects are shared, never copied with a node: null.
			Object *Replicate(void) const override;

			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;

			// Appends to the destination a replica of every source method, in order, and a copy of every fiber between
			// them. False when memory ran out; the methods copied so far stay in the destination.
			static bool CloneScript(const MethodGraph *source, MethodGraph *destination);

			// The packed graph: counts, method records, then the fibers grouped by finish method. Without
			// kPackEditor, section methods are left out and the indices count only the written methods.
			static void PackGraph(Packer& data, const MethodGraph *graph, uint32 packFlags);

			// Reads a packed graph in the form of the data's version and appends its methods to graph. Records of
			// types nothing builds, and section methods without kPackEditor, are skipped; the table, when given,
			// receives each record's method (null for a skipped one). Counts and sizes that break the data fail
			// the unpacker and append nothing.
			static EngineResult UnpackGraph(Unpacker& data, MethodGraph *graph, uint32 unpackFlags, Array<Method *> *table = nullptr);
	};
}
