/*
 * Exercises the marker nodes of the world tree: how they are written, read back in both byte
 * orders, copied, edited through settings, and how they respond to damaged data. A table of cases
 * drives most of it; each case makes a marker, lays out the chunks expected for it and checks a
 * marker that was read or copied. Single records go through the factory and Unpack, while whole
 * trees go through a buffer filled by PackTree and read by UnpackTree. Both routes end in the same
 * check, so a new kind needs one table entry to be covered by the table-driven tests. Settings and
 * locator registrations have tests of their own, apart from the table.
 */
#include "world/Marker.h"
#include "interface/SettingInterface.h"

#include "math/MathExpect.h"
#include "support/PackedStream.h"
#include "world/NodeTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Kz;
using KzTest::Near;
using KzTest::PackedStream;

namespace
{
	typedef std::vector<uint8> Bytes;

	// A marker of a type no kind answers to, as a newer writer might leave in a file.
	class StrangeMarker : public Marker
	{
		public:

			StrangeMarker() : Marker('ZZZZ')
			{
			}
	};

	// Component i runs from (0, i, 0) to (1, i, 0), so a position tells the component (y) and its parameter (x).
	void AddLadder(Path *path, int32 count)
	{
		for (int32 i = 0; i < count; i++)
		{
			path->AppendComponent(new LinearPathComponent(Point3D(0.0F, (float) i, 0.0F), Point3D(1.0F, (float) i, 0.0F)));
		}
	}

	// One kind: a marker with data of its own, its own chunk list as a writer of either order lays it out, and a
	// check that a marker read back holds the data.
	struct MarkerCase
	{
		const char								*label;
		Type									markerType;
		// Returns a new marker on each call. The caller either holds it in a unique_ptr or appends
		// it to a tree, which then has charge of it.
		std::function<Marker *(void)>			make;
		// Lays only the kind's own list, with its terminator. A connection lays nothing at all,
		// not even a terminator, because it has no list of its own.
		std::function<void(PackedStream&)>		layChunks;
		// Casts without looking at the type, so callers assert the node type and compare the
		// marker type before calling it.
		std::function<void(const Marker *)>		check;
	};

	// Built on the first call and shared by the tests. The order of the entries matters only in
	// that the tree test appends and reads back in the same order.
	const std::vector<MarkerCase>& GetMarkerCases(void)
	{
		static const std::vector<MarkerCase> cases =
		{
			{"connection", kMarkerConnection,
				[]() -> Marker * { return (new ConnectionMarker); },
				[](PackedStream&) {},
				[](const Marker *) {}},

			{"locator", kMarkerLocator,
				[]() -> Marker * { return (new LocatorMarker('SPWN')); },
				[](PackedStream& s) { s.Chunk('TYPE', 4).Word('SPWN').Terminator(); },
				[](const Marker *m) { EXPECT_EQ(static_cast<const LocatorMarker *>(m)->GetLocatorType(), 'SPWN'); }},

			{"sector", kMarkerSector,
				[]() -> Marker * { return (new SectorMarker(42.5F)); },
				[](PackedStream& s) { s.Chunk('RANG', 4).Float(42.5F).Terminator(); },
				[](const Marker *m) { EXPECT_EQ(static_cast<const SectorMarker *>(m)->GetSectorRange(), 42.5F); }},

			// A name of 9 characters: the chunk is (9 rounded down to 8) + 20 bytes.
			{"cube", kMarkerCube,
				[]() -> Marker *
				{
					// The chunk of 28 bytes is three words, 12 bytes, and 16 bytes for the name: 9
					// characters filled up with zeros.
					CubeMarker *cube = new CubeMarker("sky/cube1", 'INTS', 256);
					cube->SetCubeFlags(kCubeFilter);
					return (cube);
				},
				[](PackedStream& s) { s.Chunk('DATA', 28).Word(kCubeFilter).Word(256).Word('INTS').Text("sky/cube1").Terminator(); },
				[](const Marker *m)
				{
					const CubeMarker *cube = static_cast<const CubeMarker *>(m);
					EXPECT_EQ(cube->GetCubeFlags(), kCubeFilter);
					EXPECT_EQ(cube->GetCubeSize(), 256);
					EXPECT_EQ(cube->GetTextureFormat(), 'INTS');
					EXPECT_STREQ(cube->GetTextureName(), "sky/cube1");
				}},

			// A name of 8 characters: the chunk is 8 + 8 bytes.
			{"reference", kMarkerReference,
				[]() -> Marker * { return (new ReferenceMarker("town/inn")); },
				[](PackedStream& s) { s.Chunk('WRLD', 16).Text("town/inn").Terminator(); },
				[](const Marker *m)
				{
					const ReferenceMarker *reference = static_cast<const ReferenceMarker *>(m);
					EXPECT_STREQ(reference->GetWorldName(), "town/inn");
					// Reading a reference takes the name only; the world it names is not brought
					// in by unpacking.
					EXPECT_FALSE(reference->Expanded());
				}},

			{"path", kMarkerPath,
				[]() -> Marker *
				{
					PathMarker *marker = new PathMarker(Vector3D(0.0F, 0.0F, 1.0F));
					marker->GetPath()->AppendComponent(new LinearPathComponent(Point3D(0.0F, 0.0F, 0.0F), Point3D(1.0F, 2.0F, 3.0F)));
					return (marker);
				},
				[](PackedStream& s)
				{
					// A chunk header is 8 bytes, and so is a terminator. The 80 bytes are the
					// whole normal chunk (8 + 12), the component's header (8), its body (44) and
					// the terminator of the path's list (8).
					s.Chunk('PATH', 20 + 8 + 44 + 8);
					s.Chunk('NRML', 12).Float(0.0F).Float(0.0F).Float(1.0F);
					// The body of 44 bytes is the component type (4), the control point chunk (8 +
					// 24) and the terminator of the component's list (8).
					s.Chunk('COMP', 44).Word('LINE').Chunk('CPNT', 24);
					s.Float(0.0F).Float(0.0F).Float(0.0F).Float(1.0F).Float(2.0F).Float(3.0F).Terminator();
					// The first terminator closes the path's list and is counted in its 80 bytes;
					// the second closes the marker's own list and lies outside them.
					s.Terminator().Terminator();
				},
				[](const Marker *m)
				{
					const Path *path = static_cast<const PathMarker *>(m)->GetPath();
					EXPECT_TRUE(Near(path->GetNormal(), Vector3D(0.0F, 0.0F, 1.0F)));
					// Stops here on an empty path, since the lines below dereference the first
					// component.
					ASSERT_EQ(path->GetComponentCount(), 1);
					EXPECT_EQ(path->GetFirstComponent()->GetComponentType(), kPathComponentLinear);
					EXPECT_TRUE(Near(path->GetFirstComponent()->GetEndPosition(), Point3D(1.0F, 2.0F, 3.0F)));
				}}
		};

		return (cases);
	}

	// A marker record as a writer of the given order lays it out: the type data, an empty node list, then the
	// kind's own chunks.
	PackedStream LayMarker(const MarkerCase& c, bool foreign)
	{
		PackedStream s(foreign);
		// The lone terminator stands for the node's list with nothing in it. Without it the kind's
		// chunks would be read as the node's.
		s.Word(kNodeMarker).Word(c.markerType).Terminator();
		c.layChunks(s);
		return (s);
	}

	// The node the factory builds for the record at the cursor, unpacked; null when nothing builds it.
	std::unique_ptr<Node> CreateAndUnpack(Unpacker& data)
	{
		std::unique_ptr<Node> node(Node::Create(data));
		if (node)
		{
			// One word of four bytes separates the place where Create leaves the cursor from the
			// place where Unpack has to start. When Create returns null the cursor is left there,
			// and the caller must test the node.
			data.Skip(4);
			node->Unpack(data, 0);
		}

		return (node);
	}

	// The buffer is sized by GetTreeSize and filled by PackTree, so both calls must be given the
	// same flags, here 0, for the size to fit.
	Bytes PackMemoryForm(Node *root)
	{
		Bytes data(root->GetTreeSize(0));
		EXPECT_EQ(root->PackTree(data.data(), (uint32) data.size(), 0), kEngineOkay);
		return (data);
	}

	// The size is passed apart from the buffer so that a test can offer just the first bytes of a
	// full one. The caller owns the returned tree.
	Node *UnpackMemoryForm(const Bytes& data, uint32 size, EngineResult *result = nullptr)
	{
		return (Node::UnpackTree(data.data(), size, 0, result));
	}
}

// Writing is checked against bytes laid by hand and reading starts from such bytes too, so a
// mistake made alike in the writer and the reader would still show.
TEST(MarkerTest, EachKindWritesItsChunksAndReadsThemInEitherByteOrder)
{
	for (const MarkerCase& c : GetMarkerCases())
	{
		SCOPED_TRACE(c.label);
		std::unique_ptr<Marker> marker(c.make());
		EXPECT_EQ(marker->GetNodeType(), kNodeMarker);
		EXPECT_EQ(marker->GetMarkerType(), c.markerType);
		// Markers leave the bounding sphere out of what they update; the copy test checks the same
		// bit on clones.
		EXPECT_EQ(marker->GetUpdateMask() & UpdateTree::kUpdateBoundingSphere, 0U);

		// The type data is the node type and the marker type; the kind's list follows the node's.
		Bytes written = KzTest::PackBytes(marker.get());
		PackedStream ownChunks;
		c.layChunks(ownChunks);
		// Guards the slices below: with fewer bytes, begin() + 8 or end() - Size() would step
		// outside the vector.
		ASSERT_GE(written.size(), 8 + ownChunks.Size());
		Bytes typeData = LayMarker(c, false).bytes;
		// Only the first 8 bytes and the tail are compared. What the node itself writes between
		// them is left open, so a change to the node's chunks does not break this test.
		EXPECT_EQ(Bytes(written.begin(), written.begin() + 8), Bytes(typeData.begin(), typeData.begin() + 8));
		EXPECT_EQ(Bytes(written.end() - ownChunks.Size(), written.end()), ownChunks.bytes);

		for (bool foreign : {false, true})
		{
			SCOPED_TRACE(foreign ? "foreign" : "native");
			PackedStream laid = LayMarker(c, foreign);
			Unpacker data = laid.Read();
			std::unique_ptr<Node> node = CreateAndUnpack(data);
			ASSERT_TRUE(node);
			EXPECT_EQ(data.GetResult(), kEngineOkay);
			// An okay result alone would not show a reader that stopped early; no bytes may be
			// left over either.
			EXPECT_EQ(data.GetRemainingSize(), 0U);
			ASSERT_EQ(node->GetNodeType(), kNodeMarker);
			const Marker *read = static_cast<const Marker *>(node.get());
			EXPECT_EQ(read->GetMarkerType(), c.markerType);
			c.check(read);
		}
	}
}

// Packs every kind into one tree, with an unknown marker among them, and expects the known ones
// back in order with position and data intact.
TEST(MarkerTest, TreeKeepsEveryKindAndSkipsUnknownMarkerTypes)
{
	Node root;
	for (const MarkerCase& c : GetMarkerCases())
	{
		Marker *marker = c.make();
		marker->SetNodePosition(Point3D(1.0F, 2.0F, 3.0F));
		root.AppendSubnode(marker);
	}

	// The unknown marker and its subnode are left out; the kinds after it are kept.
	StrangeMarker *strange = new StrangeMarker;
	// The subnode is of a known kind on purpose. If the reader dropped only its parent, it would
	// turn up in the copy as an extra connection or as some marker's subnode.
	strange->AppendSubnode(new ConnectionMarker);
	// Placed second, between the connection and the locator, so the reader has to step over its
	// data exactly to find the locator and all that follows.
	root.InsertSubnodeAfter(strange, root.GetFirstSubnode());

	PackedStream unknown;
	unknown.Word(kNodeMarker).Word('ZZZZ').Terminator();
	Unpacker unknownData = unknown.Read();
	// The factory gives null for the unknown type by itself, which is the case the tree reader has
	// to get past.
	EXPECT_EQ(Node::Create(unknownData), nullptr);

	Bytes data = PackMemoryForm(&root);
	std::unique_ptr<Node> copy(UnpackMemoryForm(data, (uint32) data.size()));
	ASSERT_TRUE(copy);

	// The copy is walked in step with the table. A lost marker shows as a wrong type or an early
	// null, and a surplus one as a node left after the loop.
	const Node *node = copy->GetFirstSubnode();
	for (const MarkerCase& c : GetMarkerCases())
	{
		SCOPED_TRACE(c.label);
		ASSERT_TRUE(node);
		ASSERT_EQ(node->GetNodeType(), kNodeMarker);
		EXPECT_EQ(node->GetFirstSubnode(), nullptr);
		const Marker *marker = static_cast<const Marker *>(node);
		EXPECT_EQ(marker->GetMarkerType(), c.markerType);
		EXPECT_TRUE(Near(marker->GetNodePosition(), Point3D(1.0F, 2.0F, 3.0F)));
		c.check(marker);
		node = node->Next();
	}

	EXPECT_EQ(node, nullptr);
}

// Clone must carry the subnodes as well as the kind's data, so each marker gets a connection
// beneath it before it is copied.
TEST(MarkerTest, CopiesKeepTheKindAndItsData)
{
	for (const MarkerCase& c : GetMarkerCases())
	{
		SCOPED_TRACE(c.label);
		std::unique_ptr<Marker> marker(c.make());
		marker->AppendSubnode(new ConnectionMarker);
		std::unique_ptr<Node> clone(marker->Clone());
		ASSERT_TRUE(clone);
		ASSERT_EQ(clone->GetNodeType(), kNodeMarker);
		const Marker *copy = static_cast<const Marker *>(clone.get());
		EXPECT_EQ(copy->GetMarkerType(), c.markerType);
		EXPECT_EQ(copy->GetUpdateMask() & UpdateTree::kUpdateBoundingSphere, 0U);
		c.check(copy);

		const Node *subnode = copy->GetFirstSubnode();
		ASSERT_TRUE(subnode);
		EXPECT_EQ(static_cast<const Marker *>(subnode)->GetMarkerType(), kMarkerConnection);
	}
}

// Four components in a row show that a path keeps their order through packing, and that a replica
// shares none of them with its original.
TEST(MarkerTest, PathMarkerCarriesItsPathThroughTheTreeAndOwnsItsCopy)
{
	Node root;
	PathMarker *marker = new PathMarker(Vector3D(0.0F, 0.0F, 1.0F));
	AddLadder(marker->GetPath(), 4);
	root.AppendSubnode(marker);

	Bytes data = PackMemoryForm(&root);
	std::unique_ptr<Node> copy(UnpackMemoryForm(data, (uint32) data.size()));
	ASSERT_TRUE(copy);
	const Path *path = static_cast<const PathMarker *>(copy->GetFirstSubnode())->GetPath();
	ASSERT_EQ(path->GetComponentCount(), 4);

	// Each component takes a quarter of the range: 0.5 starts component 2 and 1 ends component 3.
	Vector3D tangent, side;
	// With four components, 0.5 * 4 = 2.0 gives component 2 at parameter 0. The end of component
	// 1, (1, 1, 0), would be the wrong side of the joint. The side vector is tangent cross normal:
	// (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
	EXPECT_TRUE(Near(path->GetPathState(0.5F, &tangent, &side), Point3D(0.0F, 2.0F, 0.0F)));
	EXPECT_TRUE(Near(tangent, Vector3D(1.0F, 0.0F, 0.0F)));
	EXPECT_TRUE(Near(side, Vector3D(0.0F, -1.0F, 0.0F)));
	// Here 1.0 * 4 = 4 would name a component past the last, so the top of the range has to map to
	// component 3 at parameter 1.
	EXPECT_TRUE(Near(path->GetPathState(1.0F), Point3D(1.0F, 3.0F, 0.0F)));
	// 0.99 * 4 = 3.96, which is component 3 at 0.96. The wider tolerance allows for the rounding
	// that the scaling magnifies.
	EXPECT_TRUE(Near(path->GetPathState(0.99F), Point3D(0.96F, 3.0F, 0.0F), 1.0e-4F));

	// The replica has components of its own: changing the original leaves it alone.
	std::unique_ptr<Node> replica(marker->Replicate());
	const Path *replicaPath = static_cast<const PathMarker *>(replica.get())->GetPath();
	ASSERT_EQ(replicaPath->GetComponentCount(), 4);
	EXPECT_NE(replicaPath->GetFirstComponent(), marker->GetPath()->GetFirstComponent());
	// Control point 1 is the end of a linear component, so a shared component would report (9, 9,
	// 9) as the replica's end instead of (1, 0, 0).
	marker->GetPath()->GetFirstComponent()->SetControlPoint(1, Point3D(9.0F, 9.0F, 9.0F));
	EXPECT_TRUE(Near(replicaPath->GetFirstComponent()->GetEndPosition(), Point3D(1.0F, 0.0F, 0.0F)));
}

// First come single records with one fault each, then a sound tree cut off at every length.
TEST(MarkerTest, DamagedMarkerChunksAreRefusedCleanly)
{
	struct DamageCase
	{
		const char		*label;
		Type			markerType;
		std::function<void(PackedStream&)>	layChunks;
		// What the unpacker must report. Truncated means that sizes and bytes do not add up;
		// invalid means that the bytes are there but the name in them is refused.
		EngineResult	expect;
	};

	// For example, a range chunk of 2 bytes cannot hold a float of 4, while the name of 96
	// characters fits its chunk (96 + 8 = 104) and is refused for its length. In the last case the
	// path's 20 bytes end inside its list: the normal chunk announces 12 bytes but only one float
	// precedes the terminator.
	const DamageCase cases[] =
	{
		{"range chunk shorter than its value", kMarkerSector, [](PackedStream& s) { s.Chunk('RANG', 2).Word(0).Terminator(); }, kPackDataTruncated},
		{"range chunk past the end", kMarkerSector, [](PackedStream& s) { s.Chunk('RANG', 8).Word(0); }, kPackDataTruncated},
		{"locator list without its terminator", kMarkerLocator, [](PackedStream& s) { s.Chunk('TYPE', 4).Word('SPWN'); }, kPackDataTruncated},
		{"cube name past its chunk", kMarkerCube, [](PackedStream& s) { s.Chunk('DATA', 12).Word(0).Word(64).Word('RGBA').Text("a/b").Terminator(); }, kPackDataTruncated},
		{"cube name climbing out", kMarkerCube, [](PackedStream& s) { s.Chunk('DATA', 24).Word(0).Word(64).Word('RGBA').Text("../../x").Terminator(); }, kPackDataInvalid},
		{"world name climbing out", kMarkerReference, [](PackedStream& s) { s.Chunk('WRLD', 16).Text("../world").Terminator(); }, kPackDataInvalid},
		{"absolute world name", kMarkerReference, [](PackedStream& s) { s.Chunk('WRLD', 16).Text("/etc/pwd").Terminator(); }, kPackDataInvalid},
		{"world name too long", kMarkerReference, [](PackedStream& s) { s.Chunk('WRLD', 104).Text(std::string(96, 'w').c_str()).Terminator(); }, kPackDataInvalid},
		{"path chunk cut short", kMarkerPath, [](PackedStream& s) { s.Chunk('PATH', 20).Chunk('NRML', 12).Float(1.0F).Terminator(); }, kPackDataTruncated}
	};

	for (const DamageCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		PackedStream s;
		s.Word(kNodeMarker).Word(c.markerType).Terminator();
		c.layChunks(s);
		Unpacker data = s.Read();
		std::unique_ptr<Node> node = CreateAndUnpack(data);
		// The type data is intact in every case, so the marker is still built; the failure shows
		// only in the unpacker's result.
		ASSERT_TRUE(node);
		EXPECT_EQ(data.GetResult(), c.expect);

		// What a refused chunk held is not taken.
		const Marker *marker = static_cast<const Marker *>(node.get());
		if (c.markerType == kMarkerReference)
		{
			EXPECT_STREQ(static_cast<const ReferenceMarker *>(marker)->GetWorldName(), "");
		}
		else if (c.markerType == kMarkerCube)
		{
			// The size of 64 comes before the name and could be read, yet it must not be kept when
			// the name is refused: the chunk is taken as a whole or not at all.
			EXPECT_EQ(static_cast<const CubeMarker *>(marker)->GetCubeSize(), 0);
		}
		else if (c.markerType == kMarkerPath)
		{
			EXPECT_EQ(static_cast<const PathMarker *>(marker)->GetPath()->GetComponentCount(), 0);
		}
	}

	// Every cut of a tree of markers is refused or read whole, never half.
	Node root;
	for (const MarkerCase& c : GetMarkerCases())
	{
		root.AppendSubnode(c.make());
	}

	Bytes data = PackMemoryForm(&root);
	// Stops one short of the full size, so every length tried must give both a null tree and an
	// error. The buffer keeps all its bytes, so the reader has to go by the size it is given.
	for (uint32 size = 0; size < data.size(); size++)
	{
		EngineResult result = kEngineOkay;
		std::unique_ptr<Node> copy(UnpackMemoryForm(data, size, &result));
		EXPECT_FALSE(copy) << size;
		EXPECT_NE(result, kEngineOkay) << size;
	}
}

// Covers how categories are counted and named, then edits settings in three steps: fetch one from
// the marker, change it, and hand it back with SetCategorySetting.
TEST(MarkerTest, SettingsFollowTheNodeCategory)
{
	Node root;
	LocatorMarker *locator = new LocatorMarker('SPWN');
	SectorMarker *sector = new SectorMarker(12.5F);
	CubeMarker *cube = new CubeMarker("sky/a", 'RGBA', 64);
	ReferenceMarker *reference = new ReferenceMarker("town/inn");
	ConnectionMarker *connection = new ConnectionMarker;
	PathMarker *path = new PathMarker;
	for (Node *node : std::initializer_list<Node *>{locator, sector, cube, reference, connection, path})
	{
		root.AppendSubnode(node);
	}

	// The kinds with settings have one category after the node's, named by the marker type.
	for (Marker *marker : std::initializer_list<Marker *>{locator, sector, cube, reference})
	{
		// Starts with a known text so that the check below can tell whether the call for category
		// 1 set a title.
		const char *title = "untouched";
		ASSERT_EQ(marker->GetCategoryCount(), 2);
		EXPECT_EQ(marker->GetCategoryType(0, &title), 'NODE');
		EXPECT_EQ(marker->GetCategoryType(1, &title), marker->GetMarkerType());
		EXPECT_STREQ(title, "<missing>");	// titled from the engine string table, absent here
		// An index past the last category gives type 0.
		EXPECT_EQ(marker->GetCategoryType(2, &title), 0U);
		EXPECT_EQ(marker->GetCategorySettingCount('NODE'), 9);
	}

	EXPECT_EQ(connection->GetCategoryCount(), 1);
	EXPECT_EQ(path->GetCategoryCount(), 1);

	// Panels that edit several nodes at once get no settings of the reference, cube and sector categories.
	EXPECT_TRUE(std::unique_ptr<Setting>(locator->GetCategorySetting(kMarkerLocator, 1, 0x01)));
	for (Marker *marker : std::initializer_list<Marker *>{sector, cube, reference})
	{
		// Even the heading at index 0 is withheld when the flag is set, while the same call with
		// flags 0 returns it. The unique_ptr frees what the call hands over.
		EXPECT_FALSE(std::unique_ptr<Setting>(marker->GetCategorySetting(marker->GetMarkerType(), 0, 0x01)));
		EXPECT_TRUE(std::unique_ptr<Setting>(marker->GetCategorySetting(marker->GetMarkerType(), 0, 0)));
	}

	// Index 0 is the heading of a category; the settings that can be edited start at 1.
	std::unique_ptr<Setting> heading(sector->GetCategorySetting(kMarkerSector, 0, 0));
	EXPECT_EQ(heading->GetSettingIdentifier(), 'RADI');

	std::unique_ptr<Setting> type(locator->GetCategorySetting(kMarkerLocator, 1, 0));
	EXPECT_STREQ(static_cast<TextSetting *>(type.get())->GetText(), "SPWN");
	// The locator type is edited as text, so the four characters must turn back into the same type
	// code.
	static_cast<TextSetting *>(type.get())->SetText("EXIT");
	locator->SetCategorySetting(kMarkerLocator, type.get());
	EXPECT_EQ(locator->GetLocatorType(), 'EXIT');

	std::unique_ptr<Setting> range(sector->GetCategorySetting(kMarkerSector, 1, 0));
	static_cast<TextSetting *>(range.get())->SetText("80.25");
	sector->SetCategorySetting(kMarkerSector, range.get());
	EXPECT_EQ(sector->GetSectorRange(), 80.25F);

	std::unique_ptr<Setting> form(cube->GetCategorySetting(kMarkerCube, 2, 0));
	// Menu item 0 stands for 'RGBA', the format the cube was made with, and item 1 for 'INTS'.
	EXPECT_EQ(static_cast<MenuSetting *>(form.get())->GetMenuSelection(), 0);
	const MenuSettingInterface *formRow = static_cast<const MenuSettingInterface *>(form->GetSettingInterface());
	ASSERT_TRUE(formRow);
	EXPECT_TRUE(formRow->GetItemTitle(0));	// both items are titled
	EXPECT_TRUE(formRow->GetItemTitle(1));
	static_cast<MenuSetting *>(form.get())->SetMenuSelection(1);
	cube->SetCategorySetting(kMarkerCube, form.get());
	EXPECT_EQ(cube->GetTextureFormat(), 'INTS');

	// A size off the panel's steps or a name that leaves the resource folders is not taken.
	std::unique_ptr<Setting> size(cube->GetCategorySetting(kMarkerCube, 1, 0));
	// 128 goes first and is taken, which shows that the setting works; 2048 and 48 must then leave
	// it at 128.
	for (int32 value : {128, 2048, 48})
	{
		static_cast<PowerTwoSetting *>(size.get())->SetIntegerValue(value);
		cube->SetCategorySetting(kMarkerCube, size.get());
	}

	EXPECT_EQ(cube->GetCubeSize(), 128);

	std::unique_ptr<Setting> filter(cube->GetCategorySetting(kMarkerCube, 3, 0));
	static_cast<BooleanSetting *>(filter.get())->SetBooleanValue(true);
	cube->SetCategorySetting(kMarkerCube, filter.get());
	EXPECT_EQ(cube->GetCubeFlags(), kCubeFilter);

	std::unique_ptr<Setting> world(reference->GetCategorySetting(kMarkerReference, 1, 0));
	EXPECT_STREQ(static_cast<ResourceSetting *>(world.get())->GetResourceName(), "town/inn");
	// The refused name must leave the old one in place. The good name that follows shows that the
	// refusal came from the name and not from the setting.
	static_cast<ResourceSetting *>(world.get())->SetResourceName("../outside");
	reference->SetCategorySetting(kMarkerReference, world.get());
	EXPECT_STREQ(reference->GetWorldName(), "town/inn");
	static_cast<ResourceSetting *>(world.get())->SetResourceName("town/hall");
	reference->SetCategorySetting(kMarkerReference, world.get());
	EXPECT_STREQ(reference->GetWorldName(), "town/hall");

	// The node's own category still reaches the node.
	std::unique_ptr<Setting> name(new TextSetting('NAME', "door", nullptr, 127));
	// Kinds that handle a category of their own must still pass others on to the node, or names
	// could no longer be set on them.
	reference->SetCategorySetting('NODE', name.get());
	EXPECT_STREQ(reference->GetNodeName(), "door");
}

TEST(MarkerTest, LocatorTypesAreRegisteredOnceWhileTheirRegistrationLives)
{
	Map<LocatorRegistration> *map = LocatorMarker::GetRegistrationMap();
	// The map is shared by the whole program and may already hold entries, so the test compares
	// against this count rather than zero.
	int32 count = map->GetElementCount();
	{
		LocatorRegistration spawn('SPWN', "Spawn point");
		// A second registration of the same type adds nothing and does not replace the first,
		// hence count + 2 for three objects.
		LocatorRegistration again('SPWN', "Other");
		LocatorRegistration exit('EXIT', "Exit");
		EXPECT_EQ(map->GetElementCount(), count + 2);
		ASSERT_EQ(map->Find(uint32('SPWN')), &spawn);
		EXPECT_STREQ(map->Find(uint32('SPWN'))->GetLocatorName(), "Spawn point");
	}

	// Leaving the block destroyed all three objects, the refused duplicate included, and the count
	// must return exactly to where it began.
	EXPECT_EQ(map->GetElementCount(), count);
	EXPECT_EQ(map->Find(uint32('SPWN')), nullptr);
}
