#include "TestProcesses.h"
#include "world/NodeTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>

using namespace Kz;
using KzTest::GraphLayout;
using KzTest::PackedStream;

namespace
{
	typedef std::vector<uint8> Bytes;

	class ShaderAttributeTest : public testing::Test
	{
		protected:

			void SetUp(void) override
			{
				KzTest::RegisterTestProcesses();
			}

			static Bytes PackGraph(const ShaderGraph *graph, uint32 packFlags)
			{
				Packer measure;
				ShaderAttribute::PackGraph(graph, measure, packFlags);

				Bytes bytes(measure.GetSize());
				Packer packer(bytes.data(), (uint32) bytes.size());
				ShaderAttribute::PackGraph(graph, packer, packFlags);
				EXPECT_FALSE(packer.Overflowed());
				EXPECT_EQ(packer.GetSize(), measure.GetSize());
				return (bytes);
			}

			// Reads a packed graph into a graph that already holds one process, which must be all it holds
			// whenever the reading fails.
			static EngineResult ReadGraph(const PackedStream& stream, uint32 unpackFlags, GraphLayout *result, uint32 size = ~0U)
			{
				ShaderGraph graph;
				graph.AddNode(new KzTest::ValueProcess(9.0F));

				Unpacker data = stream.Read(size);
				EngineResult code = ShaderAttribute::UnpackGraph(&graph, data, unpackFlags);
				GraphLayout read = KzTest::DescribeGraph(&graph);
				if (code != kEngineOkay)
				{
					EXPECT_EQ(graph.GetNodeCount(), 1) << "a refused graph leaves nothing behind";
					return (code);
				}

				// Drop the process that was there before.
				read.processes.erase(read.processes.begin());
				for (KzTest::RouteLayout& route : read.routes)
				{
					route.start--;
					route.finish--;
				}

				*result = read;
				EXPECT_EQ(data.GetRemainingSize(), 0U) << "the reader consumes exactly the graph data";
				return (code);
			}
	};
}

TEST_F(ShaderAttributeTest, PackedGraphHasTheLayoutOfEitherForm)
{
	GraphLayout layout = KzTest::ExampleGraph();
	ShaderGraph graph;
	KzTest::BuildGraph(layout, &graph);

	// The editor form keeps sections, positions and comments; the plain form drops them and renumbers.
	EXPECT_EQ(PackGraph(&graph, kPackEditor), KzTest::GraphStream(layout, false, true).bytes);
	EXPECT_EQ(PackGraph(&graph, 0), KzTest::GraphStream(KzTest::WithoutEditingData(layout), false, false).bytes);

	ShaderGraph empty;
	EXPECT_EQ(PackGraph(&empty, kPackEditor), PackedStream().Word(0).Word(0).bytes);
}

TEST_F(ShaderAttributeTest, GraphReadsBackInBothByteOrders)
{
	GraphLayout layout = KzTest::ExampleGraph();
	GraphLayout plain = KzTest::WithoutEditingData(layout);

	struct ReadCase
	{
		bool		foreign;
		bool		editorData;
		uint32		readFlags;
		GraphLayout	expect;
	};

	// Comments are read only by a reader that keeps editing data; positions always.
	GraphLayout noComments = layout;
	for (KzTest::ProcessLayout& p : noComments.processes)
	{
		p.comment.clear();
	}

	GraphLayout positionsOnly = KzTest::WithoutEditingData(noComments);
	const int32 positions[4][2] = {{10, 20}, {30, 40}, {50, 60}, {70, 80}};
	for (int32 a = 0; a < 4; a++)
	{
		positionsOnly.processes[a].x = positions[a][0];
		positionsOnly.processes[a].y = positions[a][1];
	}

	const ReadCase cases[] =
	{
		{false, true, kPackEditor, layout}, {true, true, kPackEditor, layout},
		{false, false, 0, plain}, {true, false, 0, plain},
		{false, false, kPackEditor, plain}, {true, false, kPackEditor, plain},
		{false, true, 0, positionsOnly}, {true, true, 0, positionsOnly}
	};

	for (const ReadCase& c : cases)
	{
		const GraphLayout& written = (c.editorData) ? layout : plain;
		GraphLayout read;
		ASSERT_EQ(ReadGraph(KzTest::GraphStream(written, c.foreign, c.editorData), c.readFlags, &read), kEngineOkay);
		EXPECT_EQ(KzTest::ToString(read), KzTest::ToString(c.expect)) << "foreign " << c.foreign << ", editor data " << c.editorData << ", flags " << c.readFlags;
	}
}

TEST_F(ShaderAttributeTest, GraphsThatCannotBeReadBackLoseOnlyThoseProcesses)
{
	// A fire process (never read back) and a type nobody knows feeding the mix, a section read without editing
	// data, and routes whose indices name no process.
	GraphLayout layout;
	layout.processes = {{'TVAL', 1.0F, 0, 0, ""}, {'FIRE', 0.0F, 0, 0, ""}, {'SECT', 0.0F, 0, 0, ""}, {'ZZZZ', 0.0F, 0, 0, ""}, {'TMIX', 0.0F, 0, 0, ""}};
	layout.routes = {{9, 4, 2, false, 'xyzw'}, {0, 4, 0, false, 'xyzw'}, {1, 4, 1, true, 'wwww'}, {3, 4, 2, false, 'xyzw'}, {4, 0xFFFFFFFF, 0, false, 'xyzw'}};

	GraphLayout expect;
	expect.processes = {{'TVAL', 1.0F, 0, 0, ""}, {'TMIX', 0.0F, 0, 0, ""}};
	expect.routes = {{0, 1, 0, false, 'xyzw'}};

	for (bool foreign : {false, true})
	{
		GraphLayout read;
		ASSERT_EQ(ReadGraph(KzTest::GraphStream(layout, foreign, true), 0, &read), kEngineOkay);
		EXPECT_EQ(KzTest::ToString(read), KzTest::ToString(expect));
	}
}

TEST_F(ShaderAttributeTest, CorruptedGraphsAreRefusedWhole)
{
	struct CorruptCase
	{
		const char							*name;
		std::function<void(GraphLayout&)>		corrupt;
		EngineResult						expect;
	};

	const CorruptCase cases[] =
	{
		{"port the finish lacks", [](GraphLayout& s) { s.routes[1].port = 3; }, kProcessGraphInvalid},
		{"negative port", [](GraphLayout& s) { s.routes[1].port = -1; }, kProcessGraphInvalid},
		{"two routes into one port", [](GraphLayout& s) { s.routes[1].port = 0; }, kProcessGraphInvalid},
		{"route into a process without ports", [](GraphLayout& s) { s.routes[0].finish = 1; }, kProcessGraphInvalid},
		{"swizzle letter outside the alphabet", [](GraphLayout& s) { s.routes[2].swizzle = 'xyzk'; }, kPackDataInvalid},
		{"route from a process to itself", [](GraphLayout& s) { s.routes.push_back({2, 2, 2, false, 'xyzw'}); }, kProcessGraphCycle},
		{"two processes feeding each other", [](GraphLayout& s)
			{
				s.processes.push_back({'TMIX', 0.0F, 0, 0, ""});
				s.routes.push_back({2, 4, 0, false, 'xyzw'});
				s.routes.push_back({4, 2, 2, false, 'xyzw'});
			}, kProcessGraphCycle}
	};

	for (const CorruptCase& c : cases)
	{
		// Value 0, value 1, mix 2, output 3.
		GraphLayout layout = KzTest::WithoutEditingData(KzTest::ExampleGraph());
		c.corrupt(layout);
		for (bool foreign : {false, true})
		{
			GraphLayout read;
			EXPECT_EQ(ReadGraph(KzTest::GraphStream(layout, foreign, false), 0, &read), c.expect) << c.name << ", foreign " << foreign;
		}
	}
}

TEST_F(ShaderAttributeTest, CommentLongerThanAProcessHoldsIsRefused)
{
	GraphLayout layout = KzTest::ExampleGraph();
	layout.processes[3].comment = std::string(256, 'c');
	GraphLayout read;
	EXPECT_EQ(ReadGraph(KzTest::GraphStream(layout, false, true), kPackEditor, &read), kPackDataInvalid);

	// Without the editing flag the comment is skipped unread.
	EXPECT_EQ(ReadGraph(KzTest::GraphStream(layout, true, true), 0, &read), kEngineOkay);

	layout.processes[3].comment.pop_back();
	ASSERT_EQ(ReadGraph(KzTest::GraphStream(layout, true, true), kPackEditor, &read), kEngineOkay);
	EXPECT_EQ(read.processes[3].comment, layout.processes[3].comment);
}

TEST_F(ShaderAttributeTest, RecordSizesThatLieAreRefused)
{
	PackedStream stream = KzTest::GraphStream(KzTest::ExampleGraph(), false, true);
	const uint32 firstRecordSize = 8;
	uint32 actual;
	memcpy(&actual, &stream.bytes[firstRecordSize], 4);

	struct SizeCase
	{
		uint32			size;
		EngineResult	expect;
	};

	// Too small for its type, too small for the data its process reads, and beyond the data.
	const SizeCase cases[] = {{2, kProcessGraphInvalid}, {actual - 4, kProcessGraphInvalid}, {0x7FFFFFF0, kPackDataTruncated}};
	for (const SizeCase& c : cases)
	{
		PackedStream lying = stream;
		memcpy(&lying.bytes[firstRecordSize], &c.size, 4);
		GraphLayout read;
		EXPECT_EQ(ReadGraph(lying, kPackEditor, &read), c.expect) << c.size;
	}

	// A count that the data cannot hold fails before anything is allocated for it.
	PackedStream counts = stream;
	const uint32 hugeCount = 0x40000000;
	memcpy(&counts.bytes[0], &hugeCount, 4);
	GraphLayout read;
	EXPECT_EQ(ReadGraph(counts, kPackEditor, &read), kPackDataTruncated);
}

TEST_F(ShaderAttributeTest, TruncatedGraphsAreRefusedAtEveryLength)
{
	PackedStream stream = KzTest::GraphStream(KzTest::ExampleGraph(), true, true);
	for (uint32 size = 0; size < stream.Size(); size++)
	{
		GraphLayout read;
		EXPECT_NE(ReadGraph(stream, kPackEditor, &read, size), kEngineOkay) << size;
	}
}

TEST_F(ShaderAttributeTest, AttributePacksBothGraphsAsChunks)
{
	GraphLayout ambient = KzTest::ExampleGraph();
	GraphLayout light = KzTest::WithoutEditingData(ambient);
	light.routes.pop_back();

	ShaderAttribute attribute;
	KzTest::BuildGraph(ambient, attribute.GetAmbientGraph());
	KzTest::BuildGraph(light, attribute.GetLightGraph());

	for (bool foreign : {false, true})
	{
		PackedStream ambientData = KzTest::GraphStream(ambient, foreign, true);
		PackedStream lightData = KzTest::GraphStream(light, foreign, true);
		PackedStream expect(foreign);
		expect.Word('SHDR').Chunk('SHD0', ambientData.Size());
		expect.bytes.insert(expect.bytes.end(), ambientData.bytes.begin(), ambientData.bytes.end());
		expect.Chunk('SHD1', lightData.Size());
		expect.bytes.insert(expect.bytes.end(), lightData.bytes.begin(), lightData.bytes.end());
		expect.Terminator();

		if (!foreign)
		{
			EXPECT_EQ(KzTest::PackBytes(&attribute, kPackEditor), expect.bytes);
		}

		Unpacker data = expect.Read();
		ASSERT_EQ(data.PeekType(), (uint32) 'SHDR');
		data.Skip(4);
		ShaderAttribute read;
		read.Unpack(data, kPackEditor);
		ASSERT_EQ(data.GetResult(), kEngineOkay);
		EXPECT_EQ(KzTest::ToString(KzTest::DescribeGraph(read.GetAmbientGraph())), KzTest::ToString(ambient)) << foreign;
		EXPECT_EQ(KzTest::ToString(KzTest::DescribeGraph(read.GetLightGraph())), KzTest::ToString(light)) << foreign;
	}
}

TEST_F(ShaderAttributeTest, AttributeWithARefusedGraphFailsItsRead)
{
	GraphLayout bad = KzTest::WithoutEditingData(KzTest::ExampleGraph());
	bad.routes[1].port = 3;
	PackedStream graphData = KzTest::GraphStream(bad, false, false);

	PackedStream stream;
	stream.Chunk('SHD1', graphData.Size());
	stream.bytes.insert(stream.bytes.end(), graphData.bytes.begin(), graphData.bytes.end());
	stream.Terminator();

	ShaderAttribute attribute;
	Unpacker data = stream.Read();
	attribute.Unpack(data, 0);
	EXPECT_EQ(data.GetResult(), kPackDataInvalid);
	EXPECT_EQ(attribute.GetAmbientGraph()->GetNodeCount(), 0);
	EXPECT_EQ(attribute.GetLightGraph()->GetNodeCount(), 0);
}

TEST_F(ShaderAttributeTest, ReplicaHoldsIndependentCopiesOfBothGraphs)
{
	ShaderAttribute attribute;
	KzTest::BuildGraph(KzTest::ExampleGraph(), attribute.GetAmbientGraph());
	KzTest::BuildGraph(KzTest::WithoutEditingData(KzTest::ExampleGraph()), attribute.GetLightGraph());
	static_cast<KzTest::ValueProcess *>(attribute.GetAmbientGraph()->GetFirstNode())->SetRuntimeValue(7);

	std::unique_ptr<Attribute> replica(attribute.Replicate());
	ASSERT_NE(replica, nullptr);
	EXPECT_EQ(replica->GetAttributeType(), (Type) 'SHDR');
	EXPECT_FALSE(*replica == attribute);

	const ShaderAttribute *copy = static_cast<const ShaderAttribute *>(replica.get());
	EXPECT_EQ(KzTest::ToString(KzTest::DescribeGraph(copy->GetAmbientGraph())), KzTest::ToString(KzTest::DescribeGraph(attribute.GetAmbientGraph())));
	EXPECT_EQ(KzTest::ToString(KzTest::DescribeGraph(copy->GetLightGraph())), KzTest::ToString(KzTest::DescribeGraph(attribute.GetLightGraph())));
	EXPECT_EQ(static_cast<const KzTest::ValueProcess *>(copy->GetAmbientGraph()->GetFirstNode())->GetRuntimeValue(), 0) << "a replica takes no run-time settings";

	// Deleting the original leaves the copy whole.
	attribute.GetAmbientGraph()->Purge();
	EXPECT_EQ(copy->GetAmbientGraph()->GetNodeCount(), 5);
	EXPECT_EQ(KzTest::DescribeGraph(copy->GetAmbientGraph()).routes.size(), 3U);
}

TEST_F(ShaderAttributeTest, CloneShaderAppendsAndCopiesSettingsOnRequest)
{
	ShaderGraph source;
	KzTest::BuildGraph(KzTest::ExampleGraph(), &source);
	static_cast<KzTest::ValueProcess *>(source.GetFirstNode())->SetRuntimeValue(7);

	ShaderGraph target;
	target.AddNode(new KzTest::ValueProcess(3.0F));
	ShaderAttribute::CloneShader(&source, &target, true);

	GraphLayout cloned = KzTest::DescribeGraph(&target);
	ASSERT_EQ(cloned.processes.size(), 6U);
	EXPECT_EQ(cloned.processes[0].value, 3.0F);
	cloned.processes.erase(cloned.processes.begin());
	for (KzTest::RouteLayout& route : cloned.routes)
	{
		route.start--;
		route.finish--;
	}

	EXPECT_EQ(KzTest::ToString(cloned), KzTest::ToString(KzTest::ExampleGraph()));
	EXPECT_EQ(static_cast<const KzTest::ValueProcess *>(target.GetFirstNode()->Next())->GetRuntimeValue(), 7);
}

TEST_F(ShaderAttributeTest, MutatedGraphsNeverBreakTheReader)
{
	// Seeded, so a failure repeats. Whatever the bytes, reading either builds a whole graph or leaves nothing.
	std::mt19937 random(101);
	for (bool foreign : {false, true})
	{
		PackedStream stream = KzTest::GraphStream(KzTest::ExampleGraph(), foreign, true);
		for (int32 round = 0; round < 2000; round++)
		{
			PackedStream mutated = stream;
			int32 changes = 1 + (int32) (random() % 4);
			for (int32 a = 0; a < changes; a++)
			{
				mutated.bytes[random() % mutated.Size()] = (uint8) random();
			}

			GraphLayout read;
			EngineResult result = ReadGraph(mutated, kPackEditor, &read);
			if (result == kEngineOkay)
			{
				EXPECT_LE(read.processes.size(), 5U);
				EXPECT_LE(read.routes.size(), 3U);
			}
		}
	}
}
