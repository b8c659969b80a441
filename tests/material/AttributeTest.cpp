/*
 * Checks that material attributes survive packing, unpacking, replication and comparison. One
 * table pairs a builder for each packed kind with a separate description of the bytes it should
 * produce, and several tests loop over that table. PackedStream writes the expected bytes in
 * native or foreign byte order, and an Unpacker made from it feeds the factory and then the
 * attribute's own reader. Errors are read from the Unpacker's result rather than from the returned
 * pointer. The remaining tests use small hand-built streams or attribute pairs for the edge cases.
 */
#include "graphics/Attribute.h"
#include "shaders/ShaderAttribute.h"
#include "support/PackedStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Kz;
using KzTest::PackedStream;

namespace
{
	// Builders, Replicate and the factory hand back raw pointers that the caller must delete, so
	// the tests wrap them in this type at once.
	typedef std::unique_ptr<Attribute> AttributePointer;

	// Writes four floats, 16 bytes, in the order red, green, blue, alpha. The chunk header is left
	// to the caller, because some kinds put more values after the colour in the same chunk.
	PackedStream& PutColor(PackedStream& s, const ColorRGBA& c)
	{
		return (s.Float(c.red).Float(c.green).Float(c.blue).Float(c.alpha));
	}

	// The map list of a named texture on a coordinate set.
	PackedStream& PutMapList(PackedStream& s, const char *name, int32 set)
	{
		// The payload is a four-byte count followed by the name and its zero terminator, padded to
		// whole words. "Tex/brick" has 9 letters: 9 & ~3 is 8, plus 8 gives 16, which is 4 for the
		// count and 12 for the padded text.
		uint32 length = (uint32) strlen(name);
		s.Chunk('NAME', (length & ~3U) + 8).Text(name);
		// Set 0 is the default and is left out of the packed data, so a 'TEXC' chunk appears only
		// for another set.
		if (set != 0)
		{
			s.Chunk('TEXC', 4).Word((uint32) set);
		}

		// This closes the map list only. Kinds with values of their own, such as 'BUMP', follow it
		// with a second list that needs its own terminator.
		return (s.Terminator());
	}

	// The four channels differ, so a swapped or dropped channel shows up. All are exact binary
	// fractions, which lets the tests compare them without a tolerance.
	const ColorRGBA kColor(0.125F, 0.25F, 0.5F, 0.75F);

	// One attribute of each packed kind with its data, and how a writer of either byte order lays it out.
	struct KindCase
	{
		// Names the kind in failure messages. The colour test also compares it to decide which
		// kinds must take a new colour.
		const char									*title;
		// Returns a new attribute on every call, owned by the caller, so tests can build several
		// equal but separate objects from one case.
		std::function<Attribute *(void)>			make;
		// Appends the expected data, starting with the type word, to a stream whose byte order was
		// already chosen. One description therefore serves both orders.
		std::function<void (PackedStream&)>			layout;
	};

	template <class type> Attribute *MakeMap(const char *name, int32 set)
	{
		type *attribute = new type(name);
		attribute->SetTexcoordIndex(set);
		return (attribute);
	}

	// The table is built on the first call and shared by the tests, which only read it. A new
	// packed kind added here is picked up by every loop over the table. Chunk sizes count payload
	// bytes only: 'SPEC' has 16 for the colour and 4 for the exponent, giving 20, and the 'VELO'
	// chunk of 'FIRE' has three vectors of two floats, giving 24.
	const std::vector<KindCase>& GetKindCases(void)
	{
		static const std::vector<KindCase> cases = {
			{"DIFF", [] { return (new DiffuseAttribute(kColor)); },
				[](PackedStream& s) { PutColor(s.Word('DIFF').Chunk('COLR', 16), kColor).Terminator(); }},
			{"SPEC", [] { return (new SpecularAttribute(kColor, 40.0F)); },
				[](PackedStream& s) { PutColor(s.Word('SPEC').Chunk('DATA', 20), kColor).Float(40.0F).Terminator(); }},
			{"EMIS", [] { return (new EmissionAttribute(kColor)); },
				[](PackedStream& s) { PutColor(s.Word('EMIS').Chunk('COLR', 16), kColor).Terminator(); }},
			{"ENVR", [] { return (new EnvironmentAttribute(kColor)); },
				[](PackedStream& s) { PutColor(s.Word('ENVR').Chunk('COLR', 16), kColor).Terminator(); }},
			{"RFLC", [] { return (new ReflectionAttribute(kColor, 0.04F, 0.5F)); },
				[](PackedStream& s) { PutColor(s.Word('RFLC').Chunk('DATA', 24), kColor).Float(0.04F).Float(0.5F).Terminator(); }},
			{"RFRC", [] { return (new RefractionAttribute(kColor, 0.25F)); },
				[](PackedStream& s) { PutColor(s.Word('RFRC').Chunk('DATA', 20), kColor).Float(0.25F).Terminator(); }},
			{"MFCT", [] { return (new MicrofacetAttribute(kColor, Vector2D(0.3F, 0.4F), 0.5F)); },
				[](PackedStream& s) { PutColor(s.Word('MFCT').Chunk('DATA', 28), kColor).Float(0.3F).Float(0.4F).Float(0.5F).Terminator(); }},
			{"TEXT", [] { return (MakeMap<TextureMapAttribute>("Tex/brick", 1)); },
				[](PackedStream& s) { PutMapList(s.Word('TEXT'), "Tex/brick", 1); }},
			{"EMAP", [] { return (MakeMap<EmissionMapAttribute>("Tex/glow", 0)); },
				[](PackedStream& s) { PutMapList(s.Word('EMAP'), "Tex/glow", 0); }},
			{"GLOS", [] { return (MakeMap<GlossMapAttribute>("Tex/gloss", 1)); },
				[](PackedStream& s) { PutMapList(s.Word('GLOS'), "Tex/gloss", 1); }},
			{"OPAC", [] { return (MakeMap<OpacityMapAttribute>("Tex/cut", 0)); },
				[](PackedStream& s) { PutMapList(s.Word('OPAC'), "Tex/cut", 0); }},
			{"ENVM", [] { return (MakeMap<EnvironmentMapAttribute>("Tex/sky", 0)); },
				[](PackedStream& s) { PutMapList(s.Word('ENVM'), "Tex/sky", 0); }},
			{"BUMP", []
				{
					NormalMapAttribute *bump = new NormalMapAttribute("Tex/bump");
					// The scale must differ from 1, since a scale of 1 is not written and the
					// 'SCAL' chunk would go untested.
					bump->SetNormalScale(2.0F);
					return (bump);
				},
				[](PackedStream& s) { PutMapList(s.Word('BUMP'), "Tex/bump", 0).Chunk('SCAL', 4).Float(2.0F).Terminator(); }},
			{"HRZN", []
				{
					HorizonMapAttribute *horizon = new HorizonMapAttribute("Tex/horizon");
					horizon->SetHorizonFlags(kHorizonExcludePointLight);
					horizon->SetTexcoordIndex(1);
					return (horizon);
				},
				[](PackedStream& s) { PutMapList(s.Word('HRZN'), "Tex/horizon", 1).Chunk('FLAG', 4).Word(kHorizonExcludePointLight).Terminator(); }},
			{"FIRE", [] { return (new FireAttribute(2.5F, Vector2D(1.0F, -2.0F), Vector2D(3.0F, -4.0F), Vector2D(-5.0F, -6.0F))); },
				[](PackedStream& s)
				{
					// The texture name is not passed to the constructor above; the attribute is
					// expected to supply "Kz/noise" itself and to pack it like any other map name.
					PutMapList(s.Word('FIRE'), "Kz/noise", 0).Chunk('INTS', 4).Float(2.5F).Chunk('VELO', 24);
					s.Float(1.0F).Float(-2.0F).Float(3.0F).Float(-4.0F).Float(-5.0F).Float(-6.0F).Terminator();
				}}
		};

		return (cases);
	}

	PackedStream Layout(const KindCase& c, bool foreign)
	{
		PackedStream stream(foreign);
		c.layout(stream);
		return (stream);
	}

	// The attribute that the factory and the attribute's own reader build from the data, or null.
	AttributePointer Read(Unpacker& data)
	{
		return (KzTest::ConstructAndUnpack<Attribute>(data));
	}
}

// Packs a built attribute and compares it with the native layout, then reads the layout back in
// both byte orders. Packing the result once more must give the native bytes even when the source
// was foreign, which shows that values were converted on reading.
TEST(AttributeTest, EveryKindPacksItsLayoutAndReadsBackFromEitherByteOrder)
{
	for (const KindCase& c : GetKindCases())
	{
		AttributePointer attribute(c.make());
		EXPECT_EQ(KzTest::PackBytes(attribute.get()), Layout(c, false).bytes) << c.title;

		for (bool foreign : {false, true})
		{
			PackedStream stream = Layout(c, foreign);
			Unpacker data = stream.Read();
			AttributePointer read = Read(data);
			ASSERT_TRUE(read) << c.title;
			EXPECT_EQ(data.GetResult(), kEngineOkay) << c.title;
			// Leftover bytes would mean the reader stopped early and whatever follows in a larger
			// stream would be read from the wrong place.
			EXPECT_EQ(data.GetRemainingSize(), 0U) << c.title;
			EXPECT_EQ(read->GetAttributeType(), attribute->GetAttributeType()) << c.title;
			EXPECT_TRUE(*read == *attribute) << c.title << (foreign ? " foreign" : " native");
			EXPECT_EQ(KzTest::PackBytes(read.get()), Layout(c, false).bytes) << c.title;
		}
	}
}

// Compares type, equality and packed bytes, so a value that the equality operator overlooked would
// still show up in the bytes.
TEST(AttributeTest, ReplicasKeepClassTypeAndData)
{
	for (const KindCase& c : GetKindCases())
	{
		AttributePointer attribute(c.make());
		AttributePointer replica(attribute->Replicate());
		ASSERT_TRUE(replica) << c.title;
		EXPECT_EQ(replica->GetAttributeType(), attribute->GetAttributeType()) << c.title;
		EXPECT_TRUE(*replica == *attribute) << c.title;
		EXPECT_EQ(KzTest::PackBytes(replica.get()), KzTest::PackBytes(attribute.get())) << c.title;
	}

	// References have no packed form and so are not in the table. The replica must point at the
	// same target object, not at a copy of it.
	DiffuseAttribute target(kColor);
	ReferenceAttribute reference(&target);
	AttributePointer replica(reference.Replicate());
	EXPECT_EQ(static_cast<ReferenceAttribute *>(replica.get())->GetReferenceAttribute(), &target);
	EXPECT_TRUE(*replica == reference);
}

// Compares every kind with every other in both orders. On the diagonal the two objects are built
// separately, so equality there has to come from their values and not from a shared address.
TEST(AttributeTest, KindsNeverEqualEachOther)
{
	const std::vector<KindCase>& cases = GetKindCases();
	for (size_t a = 0; a < cases.size(); a++)
	{
		AttributePointer first(cases[a].make());
		for (size_t b = 0; b < cases.size(); b++)
		{
			AttributePointer second(cases[b].make());
			EXPECT_EQ(*first == *second, a == b) << cases[a].title << " " << cases[b].title;
		}
	}

	// Same colour, different kind.
	EXPECT_FALSE(DiffuseAttribute(kColor) == EmissionAttribute(kColor));
	EXPECT_FALSE(TextureMapAttribute("Tex/a") == EmissionMapAttribute("Tex/a"));
}

TEST(AttributeTest, EqualityComparesEveryValueOfTheKind)
{
	auto map = [](const char *name, int32 set)
	{
		TextureMapAttribute *attribute = new TextureMapAttribute(name);
		attribute->SetTexcoordIndex(set);
		return (attribute);
	};

	auto bump = [](float scale)
	{
		NormalMapAttribute *attribute = new NormalMapAttribute("Tex/bump");
		attribute->SetNormalScale(scale);
		return (attribute);
	};

	auto horizon = [](uint32 flags)
	{
		HorizonMapAttribute *attribute = new HorizonMapAttribute("Tex/h");
		attribute->SetHorizonFlags(flags);
		return (attribute);
	};

	// These two targets hold equal colours but are different objects, which lets the last case
	// show that references compare by address. They must outlive the attributes that point to
	// them.
	const Vector2D v(1.0F, 2.0F);
	DiffuseAttribute target(kColor);
	DiffuseAttribute other(kColor);

	struct PairCase
	{
		const char		*title;
		Attribute		*first;
		Attribute		*second;
		bool			equal;
	};

	// Apart from the cases expected to be equal, the two sides of a pair differ in a single value,
	// so a failure names the comparison that missed it. The cast on nullptr picks the texture
	// constructor over the one that takes a name.
	const PairCase cases[] = {
		{"same diffuse", new DiffuseAttribute(kColor), new DiffuseAttribute(kColor), true},
		{"diffuse alpha", new DiffuseAttribute(kColor), new DiffuseAttribute(ColorRGBA(0.125F, 0.25F, 0.5F, 1.0F)), false},
		{"specular exponent", new SpecularAttribute(kColor, 4.0F), new SpecularAttribute(kColor, 8.0F), false},
		{"reflectivity", new ReflectionAttribute(kColor, 0.1F, 0.5F), new ReflectionAttribute(kColor, 0.2F, 0.5F), false},
		{"reflection offset", new ReflectionAttribute(kColor, 0.1F, 0.5F), new ReflectionAttribute(kColor, 0.1F, 0.6F), false},
		{"refraction offset", new RefractionAttribute(kColor, 0.5F), new RefractionAttribute(kColor, 0.6F), false},
		{"microfacet slope", new MicrofacetAttribute(kColor, Vector2D(0.3F, 0.3F), 1.0F), new MicrofacetAttribute(kColor, Vector2D(0.3F, 0.4F), 1.0F), false},
		{"microfacet weight", new MicrofacetAttribute(kColor, Vector2D(0.3F, 0.3F), 1.0F), new MicrofacetAttribute(kColor, Vector2D(0.3F, 0.3F), 0.5F), false},
		{"names in other case", map("Tex/Brick", 1), map("tex/BRICK", 1), true},
		{"other set", map("Tex/brick", 0), map("Tex/brick", 1), false},
		{"other name", map("Tex/brick", 0), map("Tex/brack", 0), false},
		{"unnamed textures", new TextureMapAttribute((Texture *) nullptr), new TextureMapAttribute((Texture *) nullptr), true},
		{"bump scale", bump(1.0F), bump(0.5F), false},
		{"horizon flags", horizon(0), horizon(kHorizonExcludeInfiniteLight), false},
		{"fire intensity", new FireAttribute(1.0F, v, v, v), new FireAttribute(2.0F, v, v, v), false},
		{"fire velocity", new FireAttribute(1.0F, v, v, v), new FireAttribute(1.0F, v, v, Vector2D(1.0F, 2.5F)), false},
		{"same fire", new FireAttribute(1.0F, v, v, v), new FireAttribute(1.0F, v, v, v), true},
		{"same reference", new ReferenceAttribute(&target), new ReferenceAttribute(&target), true},
		{"equal targets, other reference", new ReferenceAttribute(&target), new ReferenceAttribute(&other), false}
	};

	for (const PairCase& c : cases)
	{
		// The table holds bare pointers, and each pair is freed only when its turn comes. Leaving
		// the loop early, for example through an ASSERT, would leak the pairs after it.
		AttributePointer first(c.first);
		AttributePointer second(c.second);
		EXPECT_EQ(*first == *second, c.equal) << c.title;
		// Equality must give the same answer whichever operand's operator runs.
		EXPECT_EQ(*second == *first, c.equal) << c.title;
	}
}

TEST(AttributeTest, ColorKindsTakeANewColorAndTheOthersIgnoreIt)
{
	const ColorRGBA red(1.0F, 0.0F, 0.0F, 1.0F);
	for (const KindCase& c : GetKindCases())
	{
		AttributePointer attribute(c.make());
		// The replica keeps the old state, so comparing against it shows whether the new colour
		// had any effect.
		AttributePointer before(attribute->Replicate());
		attribute->SetAttributeColor(red);

		// The titles are C strings, so they are turned into std::string to compare their text
		// instead of their addresses.
		bool colorKind = (c.title == std::string("DIFF")) || (c.title == std::string("SPEC")) || (c.title == std::string("EMIS"))
			|| (c.title == std::string("ENVR")) || (c.title == std::string("RFLC")) || (c.title == std::string("RFRC")) || (c.title == std::string("MFCT"));
		EXPECT_EQ(*attribute == *before, !colorKind) << c.title;
		if (colorKind)
		{
			// The cast is unchecked and is valid only for kinds derived from ColorAttribute, hence
			// the test on colorKind around it.
			EXPECT_EQ(static_cast<ColorAttribute *>(attribute.get())->GetAttributeColor(), red) << c.title;
		}
	}

	// The other values stay.
	SpecularAttribute specular(kColor, 16.0F);
	specular.SetAttributeColor(red);
	EXPECT_TRUE(specular == SpecularAttribute(red, 16.0F));
}

TEST(AttributeTest, FactoryBuildsThePackedKindsOnly)
{
	for (const KindCase& c : GetKindCases())
	{
		PackedStream stream = Layout(c, true);
		Unpacker data = stream.Read();
		AttributePointer attribute(Attribute::Construct(data));
		ASSERT_TRUE(attribute) << c.title;
		// The factory looks at the type word without consuming it, so the whole stream is still
		// there for the attribute's own reader.
		EXPECT_EQ(data.GetRemainingSize(), stream.Size()) << "the cursor stays on the type";
	}

	PackedStream shader;
	shader.Word('SHDR');
	Unpacker shaderData = shader.Read();
	AttributePointer shaderAttribute(Attribute::Construct(shaderData));
	ASSERT_TRUE(shaderAttribute);
	EXPECT_EQ(shaderAttribute->GetAttributeType(), (Type) kAttributeShader);

	// References are never packed; unknown kinds and data too short for a type give nothing.
	for (uint32 type : {(uint32) 'REFR', (uint32) 'XXXX', 0U})
	{
		PackedStream stream;
		stream.Word(type);
		Unpacker data = stream.Read();
		EXPECT_FALSE(AttributePointer(Attribute::Construct(data)));
	}

	PackedStream empty;
	Unpacker emptyData = empty.Read();
	EXPECT_FALSE(AttributePointer(Attribute::Construct(emptyData)));
}

TEST(AttributeTest, MapWithoutTexcoordOrExtraValuesPacksNoOptionalChunk)
{
	// A scale of 1 writes no 'SCAL', yet the second list is still closed.
	NormalMapAttribute bump("Tex/bump");
	PackedStream expected;
	// The first terminator, written by PutMapList, closes the map list and the second closes the
	// empty list of extra values.
	PutMapList(expected.Word('BUMP'), "Tex/bump", 0).Terminator();
	EXPECT_EQ(KzTest::PackBytes(&bump), expected.bytes);

	HorizonMapAttribute horizon("Tex/h");
	PackedStream expectedHorizon;
	PutMapList(expectedHorizon.Word('HRZN'), "Tex/h", 0).Terminator();
	EXPECT_EQ(KzTest::PackBytes(&horizon), expectedHorizon.bytes);

	// A name whose length is a multiple of four still gets its terminator in a padded word.
	TextureMapAttribute map("Tx/a");
	PackedStream expectedMap;
	// The bytes are spelled out here instead of going through Text. Four letters and four zero
	// bytes make the count 8, and the count word brings the chunk to 12.
	expectedMap.Word('TEXT').Chunk('NAME', 12).Word(8);
	expectedMap.bytes.insert(expectedMap.bytes.end(), {'T', 'x', '/', 'a', 0, 0, 0, 0});
	expectedMap.Terminator();
	EXPECT_EQ(KzTest::PackBytes(&map), expectedMap.bytes);
}

TEST(AttributeTest, ReadersSkipUnknownChunksAndRefuseBadData)
{
	// Unknown chunks in either list are stepped over.
	PackedStream extra;
	extra.Word('BUMP').Chunk('ZZZZ', 4).Word(7).Chunk('NAME', 12).Text("Tex/b").Terminator();
	// A chunk of size 0 has no payload, so the next header follows directly and the reader must
	// step over the header alone.
	extra.Chunk('QQQQ', 0).Chunk('SCAL', 4).Float(0.5F).Terminator();
	Unpacker extraData = extra.Read();
	AttributePointer bump = Read(extraData);
	ASSERT_TRUE(bump);
	EXPECT_EQ(extraData.GetResult(), kEngineOkay);
	EXPECT_STREQ(static_cast<NormalMapAttribute *>(bump.get())->GetTextureName(), "Tex/b");
	EXPECT_EQ(static_cast<NormalMapAttribute *>(bump.get())->GetNormalScale(), 0.5F);

	// A coordinate set the programs do not have.
	PackedStream set;
	// The chunk itself is well formed, so the refusal can only come from the value 2.
	set.Word('TEXT').Chunk('NAME', 12).Text("Tex/b").Chunk('TEXC', 4).Word(2).Terminator();
	Unpacker setData = set.Read();
	Read(setData);
	EXPECT_EQ(setData.GetResult(), kPackDataInvalid);

	// A name longer than a resource name is refused rather than cut into another name.
	std::string longName(120, 'a');
	PackedStream name;
	// 120 letters and four zero bytes make 124, plus the count word. The sizes agree with each
	// other, so it is the length of the name that is refused.
	name.Word('TEXT').Chunk('NAME', 4 + 124).Text(longName.c_str()).Terminator();
	Unpacker nameData = name.Read();
	Read(nameData);
	EXPECT_EQ(nameData.GetResult(), kPackDataInvalid);

	// A colour chunk too short for its colour.
	PackedStream shortColor;
	// The chunk declares 8 bytes and holds two floats, while a colour needs four floats, or 16
	// bytes. The reader has to stop at the end of the chunk and not take the missing channels from
	// the data behind it.
	shortColor.Word('DIFF').Chunk('COLR', 8).Float(1.0F).Float(1.0F).Terminator();
	Unpacker shortData = shortColor.Read();
	Read(shortData);
	EXPECT_EQ(shortData.GetResult(), kPackDataTruncated);
}

TEST(AttributeTest, EveryCutOfPackedDataIsRefused)
{
	for (const KindCase& c : GetKindCases())
	{
		for (bool foreign : {false, true})
		{
			PackedStream stream = Layout(c, foreign);
			// Starts at 4 so that the type word is complete and a reader gets to run. The size
			// grows by single bytes, so cuts inside a word are covered too, and the last cut lacks
			// just one byte of the final terminator.
			for (uint32 size = 4; size < stream.Size(); size++)
			{
				Unpacker data = stream.Read(size);
				Read(data);
				EXPECT_NE(data.GetResult(), kEngineOkay) << c.title << " cut at " << size;
			}
		}
	}
}

// The threshold falls as the slope rises. With two different slopes the larger one decides, in
// either position, and the result matches exactly what that slope gives for both axes.
TEST(AttributeTest, MicrofacetThresholdFollowsTheRougherSlope)
{
	auto threshold = [](float x, float y)
	{
		return (MicrofacetAttribute(kColor, Vector2D(x, y), 1.0F).GetMicrofacetThreshold());
	};

	// Rougher surfaces spread their highlight over wider angles.
	float smooth = threshold(0.1F, 0.1F);
	float medium = threshold(0.3F, 0.3F);
	float rough = threshold(0.5F, 0.5F);
	EXPECT_NEAR(medium, 0.8239F, 1.0e-3F);
	EXPECT_GT(smooth, medium);
	EXPECT_GT(medium, rough);
	EXPECT_GT(rough, 0.0F);
	EXPECT_EQ(threshold(0.1F, 0.3F), medium);
	EXPECT_EQ(threshold(0.3F, 0.1F), medium);

	// A mirror reflects along the normal only; where the steps diverge the whole range is used. Either way the
	// threshold is a cosine.
	EXPECT_EQ(threshold(0.0F, 0.0F), 1.0F);
	// Slopes on both sides of 0.70710678 must give exactly 0, so neither a negative value nor a
	// NaN may come out near that point.
	for (float slope : {0.7F, 0.70710678F, 0.75F, 1.0F, 2.0F})
	{
		EXPECT_EQ(threshold(slope, slope), 0.0F) << slope;
	}

	// Unpacking computes it again.
	PackedStream stream(true);
	// The 28 bytes hold the colour, two slopes and one more float, but no threshold. The reader
	// must derive it from 0.3 and 0.1, and the larger slope gives the value of medium.
	PutColor(stream.Word('MFCT').Chunk('DATA', 28), kColor).Float(0.3F).Float(0.1F).Float(1.0F).Terminator();
	Unpacker data = stream.Read();
	AttributePointer read = Read(data);
	ASSERT_TRUE(read);
	EXPECT_EQ(static_cast<MicrofacetAttribute *>(read.get())->GetMicrofacetThreshold(), medium);
}
