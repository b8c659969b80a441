/*
 * Checks how a MaterialObject is packed, unpacked, compared, copied and searched. One example
 * material exists twice, as hand-laid chunks in ExampleStream and as setter calls in
 * ExampleMaterial; the two must be changed together, because the tests compare one with the other.
 * PackMaterial followed by UnpackInto makes a round trip, and UnpackInto hands back the reader's
 * result so that a test can expect success or refusal. Chunk sizes are worked out by hand: a chunk
 * header and a terminator take 8 bytes each, and a size counts only what follows the header.
 */
#include "graphics/Material.h"
#include "support/ObjectPointer.h"
#include "shaders/ShaderAttribute.h"
#include "support/PackedStream.h"
#include "world/WorldMgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace Kz;
using KzTest::PackedStream;

namespace
{
	typedef std::unique_ptr<MaterialObject, KzTest::ReleaseObject> MaterialPointer;

	const ColorRGBA kRed(1.0F, 0.0F, 0.0F, 1.0F);
	const ColorRGBA kBlue(0.0F, 0.0F, 1.0F, 0.5F);

	PackedStream& PutDiffuse(PackedStream& s, const ColorRGBA& c)
	{
		// The size 36 is the type word (4), the COLR header (8), four floats (16) and the
		// terminator (8) that ends the attribute's own list of chunks.
		s.Chunk('ATTR', 36).Word('DIFF').Chunk('COLR', 16);
		return (s.Float(c.red).Float(c.green).Float(c.blue).Float(c.alpha).Terminator());
	}

	// A texture map with a five-character name on set 1.
	PackedStream& PutTexture(PackedStream& s, const char *name)
	{
		// 44 is the type (4), NAME with its header (8 + 12), TEXC with its header (8 + 4) and the
		// terminator (8). A name takes (length & ~3) + 8 bytes, so 12 holds for four to seven
		// characters; any other length needs both sizes changed.
		return (s.Chunk('ATTR', 44).Word('TEXT').Chunk('NAME', 12).Text(name).Chunk('TEXC', 4).Word(1).Terminator());
	}

	// The set is signed so that a test can write an index such as -1; the cast keeps its bits. The
	// 12 bytes are the index and two floats.
	PackedStream& PutTexcoord(PackedStream& s, uint32 type, int32 set, float x, float y)
	{
		return (s.Chunk(type, 12).Word((uint32) set).Float(x).Float(y));
	}

	// A material with every part of the format, laid out as a writer of either order does.
	PackedStream ExampleStream(bool foreign)
	{
		// The chunks stand in the order in which the material packs them, since the native form is
		// compared byte for byte. Only values that differ from the defaults get a texture
		// coordinate chunk, and TANM is there for set 1 because the flags animate that set.
		PackedStream s(foreign);
		PutDiffuse(s, kRed);
		PutTexture(s, "Tex/a");
		s.Chunk('FLAG', 4).Word(kMaterialAlphaTest | kMaterialAnimateTexcoord1);
		s.Chunk('BLND', 4).Word('MULT');
		PutTexcoord(s, 'OFST', 0, 0.5F, 0.25F);
		PutTexcoord(s, 'SCAL', 1, 2.0F, 3.0F);
		PutTexcoord(s, 'TANM', 1, -1.0F, 0.125F);
		return (s.Terminator());
	}

	MaterialPointer ExampleMaterial(void)
	{
		MaterialPointer material(new MaterialObject);
		// The material takes over the attributes it is given, so nothing here deletes them.
		material->AddAttribute(new DiffuseAttribute(kRed));
		TextureMapAttribute *map = new TextureMapAttribute("Tex/a");
		map->SetTexcoordIndex(1);
		material->AddAttribute(map);
		material->SetMaterialFlags(kMaterialAlphaTest | kMaterialAnimateTexcoord1);
		material->SetBlendMode('MULT');
		material->SetTexcoordOffset(0, Vector2D(0.5F, 0.25F));
		material->SetTexcoordScale(1, Vector2D(2.0F, 3.0F));
		material->SetTexcoordVelocity(1, Vector2D(-1.0F, 0.125F));
		return (material);
	}

	// Yields what Unpack expects to find, so the result can go straight into UnpackInto.
	std::vector<uint8> PackMaterial(const MaterialObject *material)
	{
		// Without the object type, which the tree writer puts in front.
		std::vector<uint8> bytes = KzTest::PackBytes(material);
		return (std::vector<uint8>(bytes.begin() + 4, bytes.end()));
	}

	// Takes raw bytes, which are not converted here: foreign only tells the reader which order to
	// assume. A size below the length of the data makes the reader see a cut stream.
	EngineResult UnpackInto(MaterialObject *material, const std::vector<uint8>& bytes, bool foreign = false, uint32 size = ~0U)
	{
		PackedStream stream(foreign);
		stream.bytes = bytes;
		Unpacker data = stream.Read(size);
		material->Unpack(data, 0);
		return (data.GetResult());
	}

	EngineResult UnpackInto(MaterialObject *material, const PackedStream& stream, uint32 size = ~0U)
	{
		Unpacker data = stream.Read(size);
		material->Unpack(data, 0);
		return (data.GetResult());
	}

	// Lists the types in list order, so one comparison checks which attributes are present, how
	// many, and their sequence.
	std::vector<Type> AttributeTypes(const MaterialObject *material)
	{
		std::vector<Type> types;
		for (const Attribute *attribute = material->GetAttributeList()->First(); attribute; attribute = attribute->Next())
		{
			types.push_back(attribute->GetAttributeType());
		}

		return (types);
	}
}

TEST(MaterialTest, DefaultMaterialPacksFlagsAndBlendModeOnly)
{
	MaterialObject material;
	PackedStream expected;
	expected.Word('MATL').Chunk('FLAG', 4).Word(0).Chunk('BLND', 4).Word('ADD ').Terminator();
	EXPECT_EQ(KzTest::PackBytes(&material), expected.bytes);

	// Scaling set 1 adds one chunk for it alone.
	material.SetTexcoordScale(1, Vector2D(2.0F, 2.0F));
	PackedStream scaled;
	scaled.Word('MATL').Chunk('FLAG', 4).Word(0).Chunk('BLND', 4).Word('ADD ');
	PutTexcoord(scaled, 'SCAL', 1, 2.0F, 2.0F).Terminator();
	EXPECT_EQ(KzTest::PackBytes(&material), scaled.bytes);

	// A velocity is written only for an animated set.
	material.SetTexcoordVelocity(0, Vector2D(1.0F, 1.0F));
	// Set 0 has no animation flag, so its velocity leaves the bytes as they were and would be lost
	// in a round trip.
	EXPECT_EQ(KzTest::PackBytes(&material), scaled.bytes);
}

TEST(MaterialTest, PacksItsLayoutAndLoadsFromEitherByteOrder)
{
	MaterialPointer material = ExampleMaterial();
	EXPECT_EQ(PackMaterial(material.get()), ExampleStream(false).bytes);

	for (bool foreign : {false, true})
	{
		MaterialObject read;
		ASSERT_EQ(UnpackInto(&read, ExampleStream(foreign)), kEngineOkay) << foreign;
		// Equality passes over the blend mode and the offsets, which is why they are checked one
		// by one below.
		EXPECT_TRUE(read == *material);
		EXPECT_EQ(AttributeTypes(&read), (std::vector<Type>{'DIFF', 'TEXT'}));
		EXPECT_EQ(read.GetBlendMode(), (Type) 'MULT');
		EXPECT_EQ(read.GetTexcoordOffset(0), Vector2D(0.5F, 0.25F));
		EXPECT_EQ(read.GetTexcoordOffset(1), Vector2D(0.0F, 0.0F));
		EXPECT_EQ(read.GetTexcoordScale(0), Vector2D(1.0F, 1.0F));
		EXPECT_EQ(read.GetTexcoordVelocity(1), Vector2D(-1.0F, 0.125F));
		// Packing gives native order even when the material was read from foreign data.
		EXPECT_EQ(PackMaterial(&read), ExampleStream(false).bytes);
	}
}

TEST(MaterialTest, HoldsShaderAttributesAmongTheOthers)
{
	MaterialObject material;
	material.AddAttribute(new ShaderAttribute);
	material.AddAttribute(new SpecularAttribute(kBlue, 20.0F));

	MaterialObject read;
	ASSERT_EQ(UnpackInto(&read, PackMaterial(&material)), kEngineOkay);
	EXPECT_EQ(AttributeTypes(&read), (std::vector<Type>{'SHDR', 'SPEC'}));
	// The bytes are compared because == cannot hold between materials with a shader attribute.
	EXPECT_EQ(PackMaterial(&read), PackMaterial(&material));

	// A shader attribute whose graph does not read fails the material, which keeps nothing of it.
	std::vector<uint8> bytes = PackMaterial(&material);
	PackedStream broken;
	broken.Chunk('ATTR', 4 + 8 + 4 + 8).Word('SHDR').Chunk('SHD0', 4).Word(0xFFFFFFFF).Terminator();
	// Valid chunks follow the broken one. The list can stay empty only if the failure also keeps
	// these from being added.
	broken.bytes.insert(broken.bytes.end(), bytes.begin(), bytes.end());
	MaterialObject refused;
	EXPECT_NE(UnpackInto(&refused, broken), kEngineOkay);
	EXPECT_TRUE(refused.GetAttributeList()->Empty());
}

TEST(MaterialTest, FindsTheIndexedAttributeOfAType)
{
	MaterialObject material;
	TextureMapAttribute *map[3];
	for (int32 a = 0; a < 3; a++)
	{
		map[a] = new TextureMapAttribute("Tex/a");
		material.AddAttribute(map[a]);
		// Interleaving the types shows that the index counts only attributes of the type asked
		// for: 'TEXT' number 2 is the fifth element of the list.
		material.AddAttribute(new DiffuseAttribute(kRed));
	}

	EXPECT_EQ(material.FindAttribute('TEXT', 0), map[0]);
	EXPECT_EQ(material.FindAttribute('TEXT', 1), map[1]);
	EXPECT_EQ(material.FindAttribute('TEXT', 2), map[2]);
	EXPECT_EQ(material.FindAttribute('TEXT', 3), nullptr);
	EXPECT_EQ(material.FindAttribute('DIFF', 2)->GetAttributeType(), (Type) 'DIFF');
	EXPECT_EQ(material.FindAttribute('SPEC', 0), nullptr);
}

TEST(MaterialTest, ComparesFlagsScalesAnimatedVelocitiesAndAttributesInAnyOrder)
{
	struct EqualityCase
	{
		const char							*title;
		std::function<void (MaterialObject *)>	change;
		bool								equal;
	};

	// Each case changes one thing in a fresh example, whose flags animate set 1 but not set 0. The
	// cases marked true record what equality leaves out: offsets, blend mode, the velocity of a
	// still set, attribute order and repeats. A second identical diffuse attribute still compares
	// equal, so the number of attributes does not decide.
	const EqualityCase cases[] = {
		{"nothing", [](MaterialObject *) {}, true},
		{"offset", [](MaterialObject *m) { m->SetTexcoordOffset(1, Vector2D(3.0F, 3.0F)); }, true},
		{"blend mode", [](MaterialObject *m) { m->SetBlendMode('AVG '); }, true},
		{"velocity of a still set", [](MaterialObject *m) { m->SetTexcoordVelocity(0, Vector2D(9.0F, 9.0F)); }, true},
		{"velocity of an animated set", [](MaterialObject *m) { m->SetTexcoordVelocity(1, Vector2D(9.0F, 9.0F)); }, false},
		{"flags", [](MaterialObject *m) { m->SetMaterialFlags(m->GetMaterialFlags() | kMaterialGlow); }, false},
		{"scale", [](MaterialObject *m) { m->SetTexcoordScale(0, Vector2D(1.0F, 2.0F)); }, false},
		{"attribute order", [](MaterialObject *m) { m->GetAttributeList()->Append(m->GetAttributeList()->First()); }, true},
		{"extra attribute", [](MaterialObject *m) { m->AddAttribute(new EmissionAttribute(kRed)); }, false},
		{"missing attribute", [](MaterialObject *m) { delete m->GetAttributeList()->First(); }, false},
		{"repeated attribute", [](MaterialObject *m) { m->AddAttribute(new DiffuseAttribute(kRed)); }, true},
		{"colour", [](MaterialObject *m) { m->FindAttribute('DIFF')->SetAttributeColor(kBlue); }, false}
	};

	for (const EqualityCase& c : cases)
	{
		MaterialPointer reference = ExampleMaterial();
		MaterialPointer changed = ExampleMaterial();
		c.change(changed.get());
		EXPECT_EQ(*changed == *reference, c.equal) << c.title;
		// Asked both ways round, because a comparison that only looked for one side's attributes
		// in the other would miss an extra one on the second side.
		EXPECT_EQ(*reference == *changed, c.equal) << c.title;
	}

	// A shader attribute equals no other, so materials holding one compare unequal.
	MaterialObject first;
	MaterialObject second;
	EXPECT_TRUE(first == second);
	first.AddAttribute(new ShaderAttribute);
	second.AddAttribute(new ShaderAttribute);
	EXPECT_FALSE(first == second);
}

TEST(MaterialTest, ChangesTheColorOfTheFirstAttributeOfATypeOnRequest)
{
	MaterialPointer material = ExampleMaterial();
	// The list now holds two red diffuse attributes, so the checks below can tell a change to the
	// first from a change to both.
	material->AddAttribute(new DiffuseAttribute(kRed));

	// What a material colour message does: the first attribute of the type takes the colour.
	Attribute *diffuse = material->FindAttribute(kAttributeDiffuse, 0);
	ASSERT_NE(diffuse, nullptr);
	diffuse->SetAttributeColor(kBlue);
	material->SetModifiedFlag(true);

	EXPECT_EQ(static_cast<DiffuseAttribute *>(material->FindAttribute('DIFF', 0))->GetAttributeColor(), kBlue);
	EXPECT_EQ(static_cast<DiffuseAttribute *>(material->FindAttribute('DIFF', 1))->GetAttributeColor(), kRed);

	// A map has no colour to change.
	MaterialPointer before = ExampleMaterial();
	material->FindAttribute('TEXT')->SetAttributeColor(kBlue);
	// A fresh example supplies the untouched map to compare with.
	EXPECT_TRUE(*static_cast<TextureMapAttribute *>(material->FindAttribute('TEXT')) == *before->FindAttribute('TEXT'));

	// The new colour is what the material packs.
	MaterialObject read;
	ASSERT_EQ(UnpackInto(&read, PackMaterial(material.get())), kEngineOkay);
	EXPECT_EQ(static_cast<DiffuseAttribute *>(read.FindAttribute('DIFF', 0))->GetAttributeColor(), kBlue);
}

TEST(MaterialTest, CopiesTakeSettingsButNotAttributesAndEveryMaterialIsCounted)
{
	// Counts are taken relative to this value, so materials alive elsewhere do not matter.
	int32 count = MaterialObject::GetMaterialObjectCount();
	MaterialPointer material = ExampleMaterial();
	EXPECT_EQ(MaterialObject::GetMaterialObjectCount(), count + 1);

	{
		// The inner scope ends the copy's life before the original is released, so that the final
		// count can return to where it began.
		MaterialObject copy(*material);
		EXPECT_EQ(MaterialObject::GetMaterialObjectCount(), count + 2);
		EXPECT_TRUE(copy.GetAttributeList()->Empty());
		EXPECT_EQ(copy.GetMaterialFlags(), material->GetMaterialFlags());
		EXPECT_EQ(copy.GetBlendMode(), (Type) 'MULT');
		EXPECT_EQ(copy.GetTexcoordOffset(0), material->GetTexcoordOffset(0));
		EXPECT_EQ(copy.GetTexcoordScale(1), material->GetTexcoordScale(1));
		EXPECT_EQ(copy.GetTexcoordVelocity(1), material->GetTexcoordVelocity(1));

		for (const Attribute *attribute = material->GetAttributeList()->First(); attribute; attribute = attribute->Next())
		{
			// Each attribute is replicated because the original keeps its own; with the replicas
			// added, the copy equals the original.
			copy.AddAttribute(attribute->Replicate());
		}

		EXPECT_TRUE(copy == *material);
		EXPECT_EQ(material->Replicate(), nullptr);
	}

	material.reset();
	EXPECT_EQ(MaterialObject::GetMaterialObjectCount(), count);
}

TEST(MaterialTest, SkipsWhatItDoesNotKnow)
{
	PackedStream s(true);
	s.Chunk('ATTR', 8).Word('XXXX').Word(5);
	// An attribute chunk with only a type and no terminator is passed over too, without failing
	// the material.
	s.Chunk('ATTR', 4).Word('REFR');
	PutDiffuse(s, kRed);
	s.Chunk('ZZZZ', 4).Word(1);
	// Only sets 0 and 1 exist, so 2 and -1 lie just outside on either side. Their chunks must be
	// dropped without touching a neighbouring set, which the checks of both sets below confirm.
	PutTexcoord(s, 'SCAL', 2, 5.0F, 5.0F);
	PutTexcoord(s, 'OFST', -1, 5.0F, 5.0F);
	s.Chunk('FLAG', 4).Word(kMaterialTwoSided).Terminator();

	MaterialObject material;
	ASSERT_EQ(UnpackInto(&material, s), kEngineOkay);
	EXPECT_EQ(AttributeTypes(&material), (std::vector<Type>{'DIFF'}));
	EXPECT_EQ(material.GetMaterialFlags(), (uint32) kMaterialTwoSided);
	EXPECT_EQ(material.GetTexcoordScale(0), Vector2D(1.0F, 1.0F));
	EXPECT_EQ(material.GetTexcoordScale(1), Vector2D(1.0F, 1.0F));
	EXPECT_EQ(material.GetTexcoordOffset(1), Vector2D(0.0F, 0.0F));

	// An attribute that leaves part of its chunk unread does not throw off the chunks after it.
	PackedStream padded;
	// The chunk claims 40 bytes, but the attribute ends after 36. The reader has to continue from
	// the chunk's stated end, or it would take the extra word for the next chunk header.
	padded.Chunk('ATTR', 40).Word('DIFF').Chunk('COLR', 16).Float(1.0F).Float(1.0F).Float(1.0F).Float(1.0F).Terminator().Word(0x12345678);
	padded.Chunk('BLND', 4).Word('AVG ').Terminator();
	MaterialObject paddedMaterial;
	ASSERT_EQ(UnpackInto(&paddedMaterial, padded), kEngineOkay);
	EXPECT_EQ(paddedMaterial.GetBlendMode(), (Type) 'AVG ');
	EXPECT_EQ(paddedMaterial.GetAttributeList()->GetElementCount(), 1);
}

TEST(MaterialTest, RefusesCutOrDamagedDataAndStaysAsItWas)
{
	for (bool foreign : {false, true})
	{
		PackedStream stream = ExampleStream(foreign);
		// Tries every length short of the whole, so even a stream that lacks only part of its
		// final terminator must be refused.
		for (uint32 size = 0; size < stream.Size(); size++)
		{
			// The material starts with values that differ from both the defaults and the stream,
			// so a partly applied read or a reset to defaults would show.
			MaterialObject material;
			material.AddAttribute(new EmissionAttribute(kBlue));
			material.SetMaterialFlags(kMaterialBloom);
			material.SetTexcoordScale(0, Vector2D(4.0F, 4.0F));

			EXPECT_NE(UnpackInto(&material, stream, size), kEngineOkay) << size;
			EXPECT_EQ(AttributeTypes(&material), (std::vector<Type>{'EMIS'})) << size;
			EXPECT_EQ(material.GetMaterialFlags(), (uint32) kMaterialBloom) << size;
			EXPECT_EQ(material.GetBlendMode(), (Type) 'ADD ') << size;
			EXPECT_EQ(material.GetTexcoordScale(0), Vector2D(4.0F, 4.0F)) << size;
			EXPECT_EQ(material.GetTexcoordOffset(0), Vector2D(0.0F, 0.0F)) << size;
		}
	}

	// An attribute chunk that claims more than there is, and one too small for the attribute inside it.
	PackedStream oversized;
	oversized.Chunk('ATTR', 1000).Word('DIFF').Terminator();
	MaterialObject first;
	EXPECT_EQ(UnpackInto(&first, oversized), kPackDataTruncated);

	PackedStream undersized;
	// Twelve bytes cover the type and the COLR header, so the chunk ends just before the colour.
	// The floats do follow in the stream, but the attribute must not read past its own chunk to
	// reach them.
	undersized.Chunk('ATTR', 12).Word('DIFF').Chunk('COLR', 16).Float(1.0F).Float(1.0F).Float(1.0F).Float(1.0F).Terminator().Terminator();
	MaterialObject second;
	EXPECT_EQ(UnpackInto(&second, undersized), kPackDataTruncated);
	EXPECT_TRUE(second.GetAttributeList()->Empty());
}

TEST(MaterialTest, RandomDamageNeverBreaksTheReader)
{
	std::vector<uint8> bytes = ExampleStream(false).bytes;
	// A fixed seed repeats the same damage on each run, so a failing round can be reproduced.
	std::mt19937 random(42);
	for (int32 round = 0; round < 3000; round++)
	{
		std::vector<uint8> damaged = bytes;
		int32 changes = 1 + (int32) (random() % 4);
		for (int32 a = 0; a < changes; a++)
		{
			damaged[random() % damaged.size()] = (uint8) random();
		}

		MaterialObject material;
		// The bytes are always laid out in native order, so a set bit here also tries reading them
		// in the wrong order. A refusal is a fine outcome; only accepted data is checked further.
		if (UnpackInto(&material, damaged, (random() & 1) != 0) == kEngineOkay)
		{
			// Whatever was read packs again and reads back the same.
			MaterialObject again;
			ASSERT_EQ(UnpackInto(&again, PackMaterial(&material)), kEngineOkay);
			// Bytes are compared rather than materials: damage can produce a NaN, which is unequal
			// to itself, and == would overlook the blend mode and offsets.
			EXPECT_EQ(PackMaterial(&again), PackMaterial(&material));
		}
	}
}

TEST(MaterialTest, WorldManagerBuildsMaterialObjects)
{
	// The manager has to exist before Object::Construct is called, and it is deleted only after
	// the constructed objects are released.
	ASSERT_EQ(WorldMgr::New(), kEngineOkay);

	for (bool foreign : {false, true})
	{
		PackedStream stream(foreign);
		stream.Word('MATL');
		PackedStream body = ExampleStream(foreign);
		stream.bytes.insert(stream.bytes.end(), body.bytes.begin(), body.bytes.end());

		Unpacker data = stream.Read();
		Object *object = Object::Construct(data);
		ASSERT_NE(object, nullptr);
		EXPECT_EQ(object->GetObjectType(), (uint32) kObjectMaterial);
		EXPECT_EQ(data.GetRemainingSize(), stream.Size()) << "the cursor stays on the type";

		// Construct leaves the type word unread, while Unpack starts at the first chunk, so the
		// caller steps over those four bytes in between.
		data.Skip(4);
		object->Unpack(data, 0);
		EXPECT_EQ(data.GetResult(), kEngineOkay);
		EXPECT_TRUE(*static_cast<MaterialObject *>(object) == *ExampleMaterial());
		// A result of 0 shows that the caller held the only reference.
		EXPECT_EQ(object->Release(), 0);
	}

	WorldMgr::Delete();
}
