#include "TestProcesses.h"
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "core/StringTable.h"
#include "interface/InterfaceMgr.h"
#include "interface/SettingInterface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace Kz;

namespace
{
	typedef Registrable<Process, ProcessRegistration> ProcessRegistrable;

	// The engine's own string table from the built data, as the program starts with it.
	class StandardProcessesTest : public testing::Test
	{
		protected:

			void SetUp(void) override
			{
				ASSERT_TRUE(std::filesystem::exists("Data/Engine.pak")) << "run from the build folder";
				ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
				ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
				ASSERT_EQ(Manager<InterfaceMgr>::New(), kEngineOkay);
				Process::RegisterStandardProcesses();
			}

			void TearDown(void) override
			{
				Manager<InterfaceMgr>::Delete();
				Manager<ResourceMgr>::Delete();
				Manager<Engine>::Delete();
			}
	};

	void ExpectTitled(const char *title, Type type, int32 index)
	{
		ASSERT_NE(title, nullptr);
		EXPECT_STRNE(title, "<missing>") << type << " setting " << index;
		EXPECT_STRNE(title, "") << type << " setting " << index;
	}
}

TEST_F(StandardProcessesTest, EveryProcessAndSettingIsTitled)
{
	const Type types[] = {'SECT', 'SCLR', 'VCTR', 'COLR', 'TEXM', 'NRMM', 'MRG2', 'MRG3', 'MRG4', 'VCOL'};
	for (Type type : types)
	{
		const ProcessRegistration *registration = ProcessRegistrable::FindRegistration(type);
		ASSERT_NE(registration, nullptr);
		if (type != 'SECT')
		{
			EXPECT_STRNE(registration->GetDisplayName(), "<missing>") << type;
		}

		std::unique_ptr<Process> process(Process::New(type));
		for (int32 index = 0; index < process->GetSettingCount(); index++)
		{
			std::unique_ptr<Setting> setting(process->GetSetting(index));
			const SettingInterface *settingInterface = setting->GetSettingInterface();
			ASSERT_NE(settingInterface, nullptr);
			ExpectTitled(settingInterface->GetTitle(), type, index);

			switch (setting->GetSettingType())
			{
				case 'MENU':
				{
					const MenuSettingInterface *menu = static_cast<const MenuSettingInterface *>(settingInterface);
					for (int32 item = 0; item < menu->GetItemCount(); item++)
					{
						ExpectTitled(menu->GetItemTitle(item), type, index);
					}

					break;
				}

				case 'COLR':

					ExpectTitled(static_cast<const ColorSettingInterface *>(settingInterface)->GetPickerTitle(), type, index);
					break;

				case 'RSRC':

					ExpectTitled(static_cast<const ResourceSettingInterface *>(settingInterface)->GetPickerTitle(), type, index);
					break;
			}
		}
	}

	EXPECT_STREQ(ProcessRegistrable::FindRegistration('SECT')->GetDisplayName(), "");
	EXPECT_STREQ(ProcessRegistrable::FindRegistration('SCLR')->GetDisplayName(), "Scalar");
	EXPECT_STREQ(ProcessRegistrable::FindRegistration('TEXM')->GetDisplayName(), "Texture Map");
}
