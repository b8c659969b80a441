#include "ScriptKinds.h"

#include "support/PackedStream.h"
#include "world/NodeTree.h"

#include <random>

using namespace Kz;
using KzTest::PackedStream;
using KzTest::ScriptBuilder;

namespace
{
	constexpr uint32 kVersion = 21;

	class ScriptObjectTest : public testing::Test
	{
		protected:

			MethodReg<KzTest::RecordMethod>		recordRegistration{KzTest::kRecordMethodType, "Record", 0, 0};

			void SetUp(void) override
			{
				Method::RegisterStandardMethods();
			}

			// A method known by its output name.
			static Method *Named(const char *name)
			{
				Method *method = new KzTest::RecordMethod;
				method->SetOutputValueName(name);
				return (method);
			}

			// The graph as "A B; A>B" (methods by output name, then fibers with their flags after a colon when set).
			static std::string Describe(const MethodGraph *graph)
			{
				std::string methods;
				std::string fibers;
				for (const Method *method = graph->GetFirstNode(); method; method = method->Next())
				{
					std::string name = (method->GetMethodType() == kMethodSection) ? "S" : method->GetOutputValueName();
					methods += (methods.empty()) ? name : " " + name;
					for (const Fiber *fiber = method->GetFirstIncomingEdge(); fiber; fiber = fiber->GetNextIncomingEdge())
					{
						std::string link = std::string(fiber->GetStartNode()->GetOutputValueName()) + ">" + name;
						if (fiber->GetFiberFlags() != 0)
						{
							link += ":" + std::to_string(fiber->GetFiberFlags());
						}

						fibers += (fibers.empty()) ? link : " " + link;
					}
				}

				return (methods + "; " + fibers);
			}

			static std::vector<uint8> PackGraph(const MethodGraph *graph, uint32 packFlags)
			{
				Packer measure;
				ScriptObject::PackGraph(measure, graph, packFlags);
				std::vector<uint8> bytes(measure.GetSize());
				Packer packer(bytes.data(), (uint32) bytes.size());
				ScriptObject::PackGraph(packer, graph, packFlags);
				return (bytes);
			}

			// The graph read from the data, or "error" when the data is refused.
			static std::string ReadGraph(const std::vector<uint8>& bytes, int32 marker, uint32 version, uint32 unpackFlags)
			{
				Unpacker data(bytes.data(), (uint32) bytes.size(), marker, version);
				MethodGraph graph;
				if (ScriptObject::UnpackGraph(data, &graph, unpackFlags) != kEngineOkay)
				{
					EXPECT_EQ(graph.GetNodeCount(), 0);
					return ("error");
				}

				return (Describe(&graph));
			}

			static std::string ReadGraph(const PackedStream& s, uint32 version = kVersion)
			{
				int32 marker = (s.foreign) ? (int32) ReverseBytes((uint32) kPackNativeOrder) : kPackNativeOrder;
				return (ReadGraph(s.bytes, marker, (s.foreign) ? ReverseBytes(version) : version, 0));
			}

			// A method record: size, type, the chunk list with the output name (and, for the old form, the link).
			static void LayMethod(PackedStream& s, Type type, const char *name, int32 link = -2)
			{
				PackedStream record(s.foreign);
				record.Word(type).Chunk('STAT', 4).Word(0);
				record.Chunk('OVAL', Packer::GetStringSize(name)).Text(name);
				if (link != -2)
				{
					record.Chunk('DATA', 8).Word((uint32) link).Word(0);
				}

				record.Terminator();
				s.Word(record.Size());
				s.bytes.insert(s.bytes.end(), record.bytes.begin(), record.bytes.end());
			}

			static void LayFiber(PackedStream& s, uint32 start, uint32 finish, uint32 flags)
			{
				s.Word(start).Word(finish).Word(32).Chunk('FLAG', 4).Word(flags).Chunk('STAT', 4).Word(0).Terminator();
			}
	};
}

TEST_F(ScriptObjectTest, SectionsAreWrittenOnlyForTheEditor)
{
	ScriptBuilder b;
	b.Add(new SectionMethod);
	Method *a = b.Add(Named("A"));
	Method *m = b.Add(Named("B"));
	b.Link(a, m, Fiber::kFiberTrue);
	b.Link(m, a, Fiber::kFiberLoop);

	// Without the section, A and B are methods 0 and 1; the fibers are grouped by finish method.
	std::vector<uint8> game = PackGraph(b.script->GetMethodGraph(), 0);
	PackedStream head;
	head.Word(2).Word(2);
	ASSERT_GE(game.size(), 8U);
	EXPECT_EQ(std::vector<uint8>(game.begin(), game.begin() + 8), head.bytes);
	PackedStream fibers;
	LayFiber(fibers, 1, 0, Fiber::kFiberLoop);
	LayFiber(fibers, 0, 1, Fiber::kFiberTrue);
	EXPECT_EQ(std::vector<uint8>(game.end() - (long) fibers.Size(), game.end()), fibers.bytes);

	std::vector<uint8> editor = PackGraph(b.script->GetMethodGraph(), kPackEditor);
	EXPECT_EQ(ReadGraph(game, kPackNativeOrder, kVersion, 0), "A B; B>A:1 A>B:2");
	EXPECT_EQ(ReadGraph(editor, kPackNativeOrder, kVersion, kPackEditor), "S A B; B>A:1 A>B:2");
	EXPECT_EQ(ReadGraph(editor, kPackNativeOrder, kVersion, 0), "A B; B>A:1 A>B:2");

	// The object's chunk holds exactly the graph: a reader that skips it lands on the values.
	b.AddValue(new IntegerValue(3), "count");
	std::vector<uint8> bytes = KzTest::PackBytes(b.script.get());
	Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, kVersion);
	data.Skip(4);
	ChunkHeader chunk;
	data >> chunk;
	EXPECT_EQ(chunk.chunkType, (uint32) 'SCPT');
	EXPECT_EQ(chunk.chunkSize, (uint32) game.size());
	data.Skip(chunk.chunkSize);
	data >> chunk;
	EXPECT_EQ(chunk.chunkType, (uint32) 'VALU');
}

TEST_F(ScriptObjectTest, UnknownMethodsAreSkippedWithTheirFibers)
{
	// Method 1 is of a type nothing builds: its fibers go, and B, which it led into, becomes a root.
	PackedStream s(true);
	s.Word(3).Word(3);
	LayMethod(s, KzTest::kRecordMethodType, "A");
	LayMethod(s, 'ZZZZ', "X");
	LayMethod(s, KzTest::kRecordMethodType, "B");
	LayFiber(s, 0, 1, 0);
	LayFiber(s, 1, 2, 0);
	LayFiber(s, 0, 2, Fiber::kFiberFalse);
	EXPECT_EQ(ReadGraph(s), "A B; A>B:4");

	PackedStream alone(true);
	alone.Word(3).Word(1);
	LayMethod(alone, KzTest::kRecordMethodType, "A");
	LayMethod(alone, 'ZZZZ', "X");
	LayMethod(alone, KzTest::kRecordMethodType, "B");
	LayFiber(alone, 1, 2, 0);
	EXPECT_EQ(ReadGraph(alone), "A B; ");
}

TEST_F(ScriptObjectTest, OldFormLinksEachMethodToTheOneBeforeIt)
{
	PackedStream s;
	s.Word(4);
	LayMethod(s, KzTest::kRecordMethodType, "A", -1);
	LayMethod(s, KzTest::kRecordMethodType, "B", 0);
	LayMethod(s, KzTest::kRecordMethodType, "C", 0);
	LayMethod(s, KzTest::kRecordMethodType, "D", 9);
	EXPECT_EQ(ReadGraph(s, 15), "A B C; A>B A>C");

	// Method 2 names method 1, which names method 0, whose type is unknown: both go.
	PackedStream lost(true);
	lost.Word(3);
	LayMethod(lost, 'ZZZZ', "X", -1);
	LayMethod(lost, KzTest::kRecordMethodType, "B", 0);
	LayMethod(lost, KzTest::kRecordMethodType, "C", 1);
	EXPECT_EQ(ReadGraph(lost, 15), "; ");

	// An old script object is its graph alone, without values.
	ScriptObject object;
	Unpacker data(s.bytes.data(), s.Size(), kPackNativeOrder, 15);
	object.Unpack(data, 0);
	ASSERT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_EQ(Describe(object.GetMethodGraph()), "A B C; A>B A>C");
}

TEST_F(ScriptObjectTest, ObjectReadsBackAndACopySharesNothing)
{
	ScriptBuilder b;
	Method *a = b.Add(Named("A"));
	DelayMethod *delay = b.Add(new DelayMethod(500));
	delay->SetOutputValueName("D");
	b.Link(a, delay, Fiber::kFiberTrue);
	b.AddValue(new IntegerValue(3), "count");
	b.AddValue(new StringValue, "shared", Value::kScopeObject)->SetValue("x");

	std::vector<uint8> bytes = KzTest::PackBytes(b.script.get());
	Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, kVersion);
	EXPECT_EQ(data.PeekType(), (uint32) kObjectScript);
	ScriptObject object;
	data.Skip(4);
	object.Unpack(data, 0);
	ASSERT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_EQ(Describe(object.GetMethodGraph()), "A D; A>D:2");
	EXPECT_EQ(static_cast<DelayMethod *>(object.GetMethodGraph()->GetLastNode())->GetDelayTime(), 500);
	ASSERT_TRUE(object.GetValue("COUNT"));
	EXPECT_EQ(static_cast<IntegerValue *>(object.GetValue("count"))->GetValue(), 3);
	EXPECT_EQ(object.GetValue("shared")->GetValueScope(), (Type) Value::kScopeObject);
	EXPECT_EQ(object.GetValue(""), nullptr);

	KzTest::ScriptPointer copy(new ScriptObject(*b.script));
	static_cast<IntegerValue *>(copy->GetValue("count"))->SetValue(9);
	static_cast<DelayMethod *>(copy->GetMethodGraph()->GetLastNode())->SetDelayTime(7);
	copy->GetMethodGraph()->GetFirstNode()->GetFirstOutgoingEdge()->SetFiberFlags(0);
	EXPECT_EQ(static_cast<IntegerValue *>(b.script->GetValue("count"))->GetValue(), 3);
	EXPECT_EQ(delay->GetDelayTime(), 500);
	EXPECT_EQ(Describe(b.script->GetMethodGraph()), "A D; A>D:2");
	EXPECT_EQ(copy->Replicate(), nullptr);

	// A value whose name is taken, and one of a kind nothing builds, are left out.
	PackedStream s;
	s.Chunk('SCPT', 8).Word(0).Word(0);
	for (Type type : {(Type) 'INTG', (Type) 'INTG', (Type) 'XXXX'})
	{
		s.Chunk('VALU', 44).Word(type).Chunk('SCOP', 4).Word('SCPT').Chunk('NAME', 8).Text("n").Terminator().Word(4);
	}

	s.Terminator();
	ScriptObject values;
	Unpacker valueData = s.Read(~0U, kVersion);
	values.Unpack(valueData, 0);
	ASSERT_EQ(valueData.GetResult(), kEngineOkay);
	EXPECT_EQ(values.GetValueMap()->GetElementCount(), 1);
}

TEST_F(ScriptObjectTest, DamagedGraphsAreRefusedWhole)
{
	PackedStream good;
	good.Word(2).Word(1);
	LayMethod(good, KzTest::kRecordMethodType, "A");
	LayMethod(good, KzTest::kRecordMethodType, "B");
	LayFiber(good, 0, 1, 0);
	ASSERT_EQ(ReadGraph(good), "A B; A>B");

	auto patched = [&](size_t offset, uint32 value) -> PackedStream
	{
		PackedStream s = good;
		memcpy(&s.bytes[offset], &value, 4);
		return (s);
	};

	// Counts beyond what the data holds, a record longer than the data or shorter than its type, and a fiber
	// record past the end.
	EXPECT_EQ(ReadGraph(patched(0, 0x40000000)), "error");
	EXPECT_EQ(ReadGraph(patched(4, 0x7FFFFFFF)), "error");
	EXPECT_EQ(ReadGraph(patched(8, 0xFFFFFFF0)), "error");
	EXPECT_EQ(ReadGraph(patched(8, 2)), "error");
	EXPECT_EQ(ReadGraph(patched(good.Size() - 36, 0x1000)), "error");

	// A fiber between indices that name no method is skipped.
	EXPECT_EQ(ReadGraph(patched(good.Size() - 44, 77)), "A B; ");

	// Every prefix is refused, and random damage never gets past the reader's checks.
	for (uint32 size = 0; size < good.Size(); size++)
	{
		EXPECT_EQ(ReadGraph(std::vector<uint8>(good.bytes.begin(), good.bytes.begin() + size), kPackNativeOrder, kVersion, 0), "error") << size;
	}

	std::mt19937 random(125);
	for (int round = 0; round < 3000; round++)
	{
		std::vector<uint8> damaged = good.bytes;
		damaged[random() % damaged.size()] = (uint8) random();
		ReadGraph(damaged, kPackNativeOrder, kVersion, 0);
	}
}
