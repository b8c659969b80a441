#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"
#include "world/Node.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

using namespace Kz;

namespace
{
	// Starts the engine, the resource manager and the interface manager in a working folder: the build
	// folder, whose Data/ holds the built Engine.pak, or a fresh folder with an empty Data/.
	class InterfaceMgrTest : public testing::Test
	{
		protected:

			std::string		previousFolder;
			std::string		workFolder;

			void Start(bool builtData)
			{
				previousFolder = std::filesystem::current_path().string();
				if (!builtData)
				{
					workFolder = KzTest::MakeTemporaryFolder("interface");
					ASSERT_FALSE(workFolder.empty());
					std::filesystem::create_directory(workFolder + "/Data");
					ASSERT_EQ(chdir(workFolder.c_str()), 0);
				}
				else
				{
					ASSERT_TRUE(std::filesystem::exists("Data/Engine.pak")) << "run from the build folder";
				}

				ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
				ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
				ASSERT_EQ(Manager<InterfaceMgr>::New(), kEngineOkay);
				ASSERT_TRUE(TheInterfaceMgr->GetStringTable());
			}

			void TearDown(void) override
			{
				Manager<InterfaceMgr>::Delete();
				Manager<ResourceMgr>::Delete();
				Manager<Engine>::Delete();
				if (!previousFolder.empty())
				{
					EXPECT_EQ(chdir(previousFolder.c_str()), 0);
				}

				if (!workFolder.empty())
				{
					std::error_code code;
					std::filesystem::remove_all(workFolder, code);
				}
			}

			static const char *CategoryTitle(void)
			{
				Node root;
				Node *node = new Node;
				root.AppendSubnode(node);

				const char *title = nullptr;
				EXPECT_EQ(node->GetCategoryType(0, &title), Type('NODE'));
				return (title);
			}

			static const PropertyRegistration *FindRegistration(Type type)
			{
				return (Registrable<Property, PropertyRegistration>::FindRegistration(type));
			}
	};

	struct TitleCase
	{
		StringID	identifier;
		const char	*text;
	};
}

TEST_F(InterfaceMgrTest, EngineTableTitlesNodesAndProperties)
{
	Start(true);
	Property::RegisterStandardProperties();

	EXPECT_STREQ(CategoryTitle(), "Node");

	const PropertyRegistration *clear = FindRegistration('CLER');
	ASSERT_TRUE(clear);
	EXPECT_STREQ(clear->GetDisplayName(), "Clear Color");
	EXPECT_STREQ(FindRegistration('VISB')->GetDisplayName(), "Visibility Range");

	// Named, the engine's types are offered by their rules.
	Node rootZone('ZONE');
	Node *innerZone = new Node('ZONE');
	Node *geometry = new Node('GEOM');
	rootZone.AppendSubnode(innerZone);
	rootZone.AppendSubnode(geometry);
	EXPECT_TRUE(clear->ValidNode(&rootZone));
	EXPECT_FALSE(clear->ValidNode(innerZone));
	EXPECT_TRUE(FindRegistration('ACST')->ValidNode(geometry));
	EXPECT_TRUE(FindRegistration('SCAL')->ValidNode(innerZone));

	// Every title the world's settings name, and the controller test range the world reads.
	const TitleCase kTitles[] =
	{
		{StringID('NODE', 'NODE'), "Node"},
		{StringID('NODE', 'NODE', 'NAME'), "Name"},
		{StringID('NODE', 'NODE', 'DSBL'), "Disabled"},
		{StringID('NODE', 'NODE', 'ANIM'), "Animated"},
		{StringID('NODE', 'NODE', 'CTRG'), "Controller woken by camera distance"},
		{StringID('NODE', 'NODE', 'CTVS'), "Camera distance test requires visibility"},
		{StringID('NODE', 'NODE', 'SALL'), "Update all subnodes"},
		{StringID('NODE', 'NODE', 'FNVP'), "Forced visible in portals"},
		{StringID('NODE', 'NODE', 'EXRP'), "Excluded from reflection and refraction"},
		{StringID('NODE', 'NODE', 'CTRG', 'RANG'), "100"},
		{StringID('PROP', 'INTR'), "Interaction"},
		{StringID('PROP', 'ACST'), "Acoustics"},
		{StringID('PROP', 'SCAL'), "Scale"},
		{StringID('PROP', 'CLER', 'COLR'), "Clear color"},
		{StringID('PROP', 'CLER', 'PICK'), "Clear Color"},
		{StringID('PROP', 'ACST', 'DRCT'), "Direct volume (%)"},
		{StringID('PROP', 'ACST', 'DRCH'), "Direct high-frequency volume (%)"},
		{StringID('PROP', 'ACST', 'REFL'), "Reflection volume (%)"},
		{StringID('PROP', 'ACST', 'REFH'), "Reflection high-frequency volume (%)"},
		{StringID('PROP', 'VISB', 'RANG'), "Range"},
		{StringID('PROP', 'SCAL', 'FACT'), "Factor"},
	};

	const StringTable *table = TheInterfaceMgr->GetStringTable();
	for (const TitleCase& title : kTitles)
	{
		EXPECT_STREQ(table->GetString(title.identifier), title.text);
		EXPECT_STREQ(InterfaceMgr::GetEngineString(title.identifier), title.text);
	}

	// The registrations keep their names when the table goes with the interface manager.
	Manager<InterfaceMgr>::Delete();
	EXPECT_STREQ(clear->GetDisplayName(), "Clear Color");
	EXPECT_STREQ(InterfaceMgr::GetEngineString(StringID('NODE')), "<missing>");
}

TEST_F(InterfaceMgrTest, MissingTableAnswersMissing)
{
	Start(false);

	EXPECT_STREQ(TheInterfaceMgr->GetStringTable()->GetString(StringID('NODE')), "<missing>");
	EXPECT_STREQ(InterfaceMgr::GetEngineString(StringID('PROP', 'ACST', 'DRCT')), "<missing>");
	EXPECT_STREQ(CategoryTitle(), "<missing>");

	// A setting is still made, titled or not.
	AcousticsProperty acoustics;
	std::unique_ptr<Setting> setting(acoustics.GetSetting(0));
	ASSERT_TRUE(setting);
	EXPECT_EQ(setting->GetSettingIdentifier(), Type('DRCT'));

	Property::RegisterStandardProperties();
	EXPECT_STREQ(FindRegistration('INTR')->GetDisplayName(), "<missing>");
}
