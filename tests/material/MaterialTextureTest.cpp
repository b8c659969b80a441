#include "texture/TextureFile.h"
#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Material.h"
#include "platform/PlatformWindow.h"
#include "support/PackedStream.h"
#include "support/DataFolderTest.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

using namespace Kz;
using namespace KzTest;

namespace
{
	typedef std::unique_ptr<Attribute> AttributePointer;

	// A working folder with "Data/", the engine, its window, the resource manager and a display with its
	// graphics manager, so that map attributes load real textures.
	class MaterialTextureTest : public DataFolderTest
	{
		protected:

			void SetUp(void) override
			{
				ASSERT_NO_FATAL_FAILURE(StartData("material", {"Tex", "Kz"}));
				ASSERT_NO_FATAL_FAILURE(StartGraphics());
				WriteTexture("Tex/brick", 4);
				WriteTexture("Tex/stone", 8);
			}

			// A one-level RGBA texture of the given width under "Data/Test/".
			static void WriteTexture(const char *name, int32 width)
			{
				TextureContent content;
				content.header = MakeHeader('2D2D', 'RGBA', width, 4, 1);
				AddChain(content, 4);
				Bytes data = TextureFileBuilder().Build({content}, false);
				std::ofstream stream(std::string("Data/Test/") + name + ".tex", std::ios::binary | std::ios::trunc);
				stream.write(reinterpret_cast<const char *>(data.data()), (std::streamsize) data.size());
			}

			static Texture *Find(const char *name)
			{
				Texture *texture = Texture::Get(name, 0);
				if (texture)
				{
					texture->Release();
				}

				return (texture);
			}

			static MapAttribute *GetMap(const AttributePointer& attribute)
			{
				return (static_cast<MapAttribute *>(attribute.get()));
			}
	};

	MaterialObject *ReadMaterial(const PackedStream& stream)
	{
		MaterialObject *material = new MaterialObject;
		Unpacker data = stream.Read();
		material->Unpack(data, 0);
		EXPECT_EQ(data.GetResult(), kEngineOkay);
		return (material);
	}
}

TEST_F(MaterialTextureTest, MapsInALoadedMaterialHoldTheirTextures)
{
	for (bool foreign : {false, true})
	{
		PackedStream stream(foreign);
		stream.Chunk('ATTR', 36).Word('TEXT').Chunk('NAME', 16).Text("Tex/brick").Terminator();
		stream.Chunk('ATTR', 56).Word('BUMP').Chunk('NAME', 16).Text("Tex/stone").Terminator().Chunk('SCAL', 4).Float(3.0F).Terminator();
		stream.Terminator();

		MaterialObject *material = ReadMaterial(stream);
		MapAttribute *map = static_cast<MapAttribute *>(material->FindAttribute('TEXT'));
		NormalMapAttribute *bump = static_cast<NormalMapAttribute *>(material->FindAttribute('BUMP'));
		ASSERT_NE(map, nullptr);
		ASSERT_NE(bump, nullptr);
		EXPECT_EQ(bump->GetNormalScale(), 3.0F);

		// The same textures that asking by name gives, each with the attribute's reference.
		Texture *brick = Find("Tex/brick");
		ASSERT_NE(brick, nullptr);
		EXPECT_EQ(map->GetTexture(), brick);
		EXPECT_EQ(bump->GetTexture(), Find("Tex/stone"));
		EXPECT_EQ(brick->GetReferenceCount(), 1);
		EXPECT_EQ(brick->GetTextureWidth(), 4);
		EXPECT_EQ(bump->GetTexture()->GetTextureWidth(), 8);
		EXPECT_EQ(GetTestTextureCount(), 2);

		// A replica shares the texture; the last holder lets it go.
		AttributePointer replica(map->Replicate());
		EXPECT_EQ(GetMap(replica)->GetTexture(), brick);
		EXPECT_STREQ(GetMap(replica)->GetTextureName(), "Tex/brick");
		EXPECT_EQ(brick->GetReferenceCount(), 2);

		EXPECT_EQ(material->Release(), 0);
		EXPECT_EQ(brick->GetReferenceCount(), 1);
		replica.reset();
		EXPECT_EQ(GetTestTextureCount(), 0);
	}
}

TEST_F(MaterialTextureTest, TexturesThatCannotLoadBecomeTheMissingTexture)
{
	// Without the missing texture there is nothing to draw with, and nothing fails.
	TextureMapAttribute absent("Tex/none");
	EXPECT_EQ(absent.GetTexture(), nullptr);
	EXPECT_STREQ(absent.GetTextureName(), "Tex/none");

	WriteTexture("Kz/missing", 2);
	Texture *missing = Find("Kz/missing");
	ASSERT_NE(missing, nullptr);

	// A name that is no resource name is never opened, even where a file would answer it.
	const char *const names[] = {"Tex/none", "", "../Test/Tex/brick", "/Tex/brick", "Tex\\brick"};
	for (const char *name : names)
	{
		TextureMapAttribute map(name);
		EXPECT_EQ(map.GetTexture(), missing) << name;
		EXPECT_STREQ(map.GetTextureName(), name);

		// It packs the name it was given.
		PackedStream expected;
		uint32 length = (uint32) strlen(name);
		expected.Word('TEXT').Chunk('NAME', (length & ~3U) + 8).Text(name).Terminator();
		EXPECT_EQ(PackBytes(&map), expected.bytes) << name;
	}

	EXPECT_EQ(GetTestTextureCount(), 0);
}

TEST_F(MaterialTextureTest, SettingTheHeldTextureAgainKeepsItsReferences)
{
	TextureMapAttribute map("Tex/brick");
	Texture *brick = map.GetTexture();
	ASSERT_NE(brick, nullptr);
	ASSERT_EQ(brick->GetReferenceCount(), 1);

	// By the attribute's own name buffer: the texture is taken again, the name stays whole.
	map.SetTexture(map.GetTextureName());
	EXPECT_EQ(map.GetTexture(), brick);
	EXPECT_STREQ(map.GetTextureName(), "Tex/brick");
	EXPECT_EQ(brick->GetReferenceCount(), 1);

	// By the texture itself: nothing changes, the name included.
	map.SetTexture(brick);
	EXPECT_EQ(brick->GetReferenceCount(), 1);
	EXPECT_STREQ(map.GetTextureName(), "Tex/brick");

	// Another texture clears the name and lets the old one go.
	Texture *stone = Texture::Get("Tex/stone", 0);
	ASSERT_NE(stone, nullptr);
	map.SetTexture(stone);
	EXPECT_EQ(map.GetTexture(), stone);
	EXPECT_STREQ(map.GetTextureName(), "");
	EXPECT_EQ(stone->GetReferenceCount(), 2);
	EXPECT_EQ(GetTestTextureCount(), 1) << "the brick texture went with its last reference";
	stone->Release();

	// A null name clears both.
	map.SetTexture((const char *) nullptr);
	EXPECT_EQ(map.GetTexture(), nullptr);
	EXPECT_EQ(GetTestTextureCount(), 0);
}

TEST_F(MaterialTextureTest, MapsTakeInMemoryImagesWithoutAName)
{
	TextureHeader header = MakeHeader('2D2D', 'RGBA', 2, 2, 1);
	uint8 image[16] = {};

	TextureMapAttribute fromHeader(&header, image);
	Texture *texture = fromHeader.GetTexture();
	ASSERT_NE(texture, nullptr);
	EXPECT_EQ(texture->GetKey().header, &header);
	EXPECT_STREQ(fromHeader.GetTextureName(), "");

	// The five-way form prefers a name and falls back on the image.
	TextureMapAttribute named("Tex/brick", &header, image);
	EXPECT_EQ(named.GetTexture(), Find("Tex/brick"));
	TextureMapAttribute unnamed("", &header, image);
	EXPECT_EQ(unnamed.GetTexture(), texture);
	EXPECT_EQ(texture->GetReferenceCount(), 2);

	// Unnamed maps compare by their empty names.
	EXPECT_TRUE(unnamed == fromHeader);
	EXPECT_FALSE(named == fromHeader);

	EmissionMapAttribute emission(&header, image);
	EXPECT_EQ(emission.GetTexture(), texture);
	EXPECT_EQ(texture->GetReferenceCount(), 3);

	fromHeader.SetTexture((const TextureHeader *) nullptr, nullptr);
	EXPECT_EQ(fromHeader.GetTexture(), nullptr);
	EXPECT_EQ(texture->GetReferenceCount(), 2);
}

TEST_F(MaterialTextureTest, FireScrollsTheNoiseTexture)
{
	WriteTexture("Kz/noise", 16);
	FireAttribute fire(1.0F, Vector2D(0.0F, -1.0F), Vector2D(0.0F, -2.0F), Vector2D(0.0F, -3.0F));
	ASSERT_NE(fire.GetTexture(), nullptr);
	EXPECT_EQ(fire.GetTexture(), Find("Kz/noise"));
	EXPECT_STREQ(fire.GetTextureName(), "Kz/noise");
	EXPECT_EQ(fire.GetNoiseVelocity(2), Vector2D(0.0F, -3.0F));
}
