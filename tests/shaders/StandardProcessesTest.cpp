/*
 * Checks the catalogue of process types against the engine's real string table and against a table
 * of expected properties. The fixture starts the engine, resource and interface managers in that
 * order and registers the processes; the tests then look types up in the registry and build
 * instances with Process::New. One test walks the settings of the listed types to find titles that
 * are absent, the other compares category, base type, ports and availability row by row. Types
 * that have no registration are tried as well.
 */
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
				// The path is relative to the working folder. Checking it first gives a readable
				// message instead of a manager that fails to start.
				ASSERT_TRUE(std::filesystem::exists("Data/Engine.pak")) << "run from the build folder";
				ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
				ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
				ASSERT_EQ(Manager<InterfaceMgr>::New(), kEngineOkay);
				Process::RegisterStandardProcesses();
			}

			void TearDown(void) override
			{
				// Reverse of the starting order: the interface manager goes while the two started
				// before it still exist.
				Manager<InterfaceMgr>::Delete();
				Manager<ResourceMgr>::Delete();
				Manager<Engine>::Delete();
			}
	};

	// The ASSERT returns from this helper alone, so a null title is never compared as text and the
	// caller still moves on to the next title.
	void ExpectTitled(const char *title, Type type, int32 index)
	{
		ASSERT_NE(title, nullptr);
		EXPECT_STRNE(title, "<missing>") << type << " setting " << index;
		EXPECT_STRNE(title, "") << type << " setting " << index;
	}
}

TEST_F(StandardProcessesTest, EveryProcessAndSettingIsTitled)
{
	const Type types[] =
	{
		'SECT', 'SCLR', 'VCTR', 'COLR', 'TEXM', 'NRMM', 'MRG2', 'MRG3', 'MRG4',
		'VCOL', 'TEX0', 'TEX1', 'NRML', 'TANG', 'BTNG', 'WNRM', 'WTAN', 'WBTN', 'LDIR', 'VDIR', 'HDIR', 'OLDR', 'OVDR', 'OHDR',
		'ABS ', 'INV ', 'RCP ', 'RSQ ', 'SQR ', 'NRM ', 'FLR ', 'RND ', 'FRC ', 'SAT ', 'SIN ', 'COS ', 'EX2 ', 'LG2 ',
		'ADD ', 'SUB ', 'AVG ', 'MUL ', 'DIV ', 'DP3 ', 'DP4 ', 'XPD ', 'MIN ', 'MAX ', 'SLT ', 'SGE ', 'POW ', 'MAD ', 'LRP ',
		'AMBT', 'ALFA', 'EMIS', 'REFL', 'REFR', 'ENVR', 'GLOW', 'LITE', 'BLOM', 'ATST'
	};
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
			// GetSetting hands over an object that is owned here. The interface pointer taken from
			// it is used only within this pass, while the setting lives.
			std::unique_ptr<Setting> setting(process->GetSetting(index));
			const SettingInterface *settingInterface = setting->GetSettingInterface();
			ASSERT_NE(settingInterface, nullptr);
			ExpectTitled(settingInterface->GetTitle(), type, index);

			// The setting's type decides which interface class the cast may assume. These three
			// kinds carry texts beyond the title; other kinds are done.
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

	// Exact names catch a string that exists but belongs to another entry, which the loop above
	// would accept.
	EXPECT_STREQ(ProcessRegistrable::FindRegistration('SECT')->GetDisplayName(), "");
	EXPECT_STREQ(ProcessRegistrable::FindRegistration('SCLR')->GetDisplayName(), "Scalar");
	EXPECT_STREQ(ProcessRegistrable::FindRegistration('TEXM')->GetDisplayName(), "Texture Map");
}

TEST_F(StandardProcessesTest, InterpolantMathAndOutputFamiliesAreRegistered)
{
	struct FamilyCase
	{
		Type		type;
		Type		category;
		Type		baseType;
		int32		portCount;
		uint32		optionalPorts;		// bit n: port n may stay open
		bool		ambientGraph;		// offered in graph kind 0
		bool		lightGraph;			// offered in graph kind 1
	};

	// In the AMBT row the mask 2 is binary 10: port 0 has to be connected and port 1 may stay
	// open. Mask 3 on REFL frees both ports, and 0 on LITE frees none. The direction rows share
	// the category TERP with the other interpolants but have base type DERV, and LDIR, for one, is
	// offered in graph kind 1 only.
	const FamilyCase cases[] =
	{
		{'TEX0', 'TERP', 'TERP', 0, 0, true, true}, {'TEX1', 'TERP', 'TERP', 0, 0, true, true}, {'NRML', 'TERP', 'TERP', 0, 0, true, true},
		{'TANG', 'TERP', 'TERP', 0, 0, true, true}, {'BTNG', 'TERP', 'TERP', 0, 0, true, true}, {'WNRM', 'TERP', 'TERP', 0, 0, true, true},
		{'WTAN', 'TERP', 'TERP', 0, 0, true, true}, {'WBTN', 'TERP', 'TERP', 0, 0, true, true},
		{'LDIR', 'TERP', 'DERV', 0, 0, false, true}, {'VDIR', 'TERP', 'DERV', 0, 0, true, true}, {'HDIR', 'TERP', 'DERV', 0, 0, false, true},
		{'OLDR', 'TERP', 'DERV', 0, 0, false, true}, {'OVDR', 'TERP', 'DERV', 0, 0, true, true}, {'OHDR', 'TERP', 'DERV', 0, 0, false, true},
		{'ABS ', 'MATH', 0, 1, 0, true, true}, {'INV ', 'MATH', 0, 1, 0, true, true}, {'RCP ', 'MATH', 0, 1, 0, true, true},
		{'RSQ ', 'MATH', 0, 1, 0, true, true}, {'SQR ', 'MATH', 0, 1, 0, true, true}, {'NRM ', 'MATH', 0, 1, 0, true, true},
		{'FLR ', 'MATH', 0, 1, 0, true, true}, {'RND ', 'MATH', 0, 1, 0, true, true}, {'FRC ', 'MATH', 0, 1, 0, true, true},
		{'SAT ', 'MATH', 0, 1, 0, true, true}, {'SIN ', 'MATH', 0, 1, 0, true, true}, {'COS ', 'MATH', 0, 1, 0, true, true},
		{'EX2 ', 'MATH', 0, 1, 0, true, true}, {'LG2 ', 'MATH', 0, 1, 0, true, true}, {'ADD ', 'MATH', 0, 2, 0, true, true},
		{'SUB ', 'MATH', 0, 2, 0, true, true}, {'AVG ', 'MATH', 0, 2, 0, true, true}, {'MUL ', 'MATH', 0, 2, 0, true, true},
		{'DIV ', 'MATH', 0, 2, 0, true, true}, {'DP3 ', 'MATH', 0, 2, 0, true, true}, {'DP4 ', 'MATH', 0, 2, 0, true, true},
		{'XPD ', 'MATH', 0, 2, 0, true, true}, {'MIN ', 'MATH', 0, 2, 0, true, true}, {'MAX ', 'MATH', 0, 2, 0, true, true},
		{'SLT ', 'MATH', 0, 2, 0, true, true}, {'SGE ', 'MATH', 0, 2, 0, true, true}, {'POW ', 'MATH', 0, 2, 0, true, true},
		{'MAD ', 'MATH', 0, 3, 0, true, true}, {'LRP ', 'MATH', 0, 3, 0, true, true},
		{'AMBT', 0, 'OUTP', 2, 2, false, false}, {'ALFA', 0, 'OUTP', 1, 1, false, false}, {'EMIS', 0, 'OUTP', 1, 1, false, false},
		{'REFL', 0, 'OUTP', 2, 3, false, false}, {'REFR', 0, 'OUTP', 2, 3, false, false}, {'ENVR', 0, 'OUTP', 2, 3, false, false},
		{'GLOW', 0, 'OUTP', 1, 1, false, false}, {'LITE', 0, 'OUTP', 1, 0, false, false}, {'BLOM', 0, 'OUTP', 1, 1, false, false},
		{'ATST', 0, 'OUTP', 1, 1, false, false}
	};

	for (const FamilyCase& c : cases)
	{
		const ProcessRegistration *registration = ProcessRegistrable::FindRegistration(c.type);
		ASSERT_NE(registration, nullptr) << c.type;
		EXPECT_EQ(registration->GetProcessCategory(), c.category) << c.type;
		EXPECT_EQ(registration->Available(0), c.ambientGraph) << c.type;
		EXPECT_EQ(registration->Available(1), c.lightGraph) << c.type;

		std::unique_ptr<Process> process(Process::New(c.type));
		ASSERT_NE(process, nullptr) << c.type;
		EXPECT_EQ(process->GetProcessType(), c.type);
		EXPECT_EQ(process->GetBaseProcessType(), c.baseType) << c.type;
		// Fatal, since the loop below indexes ports by the expected count.
		ASSERT_EQ(process->GetPortCount(), c.portCount) << c.type;
		for (int32 port = 0; port < c.portCount; port++)
		{
			// Compares the whole flag value: for AMBT port 1, (2 >> 1) & 1 gives 1, so a further
			// flag bit on the port would fail too.
			EXPECT_EQ(process->GetPortFlags(port), (c.optionalPorts >> port) & 1) << c.type << " port " << port;
			EXPECT_NE(process->GetPortName(port), nullptr) << c.type << " port " << port;
		}
	}

	// Codes shorter than four letters are padded with a space, and the space is part of the value.
	EXPECT_STREQ(ProcessRegistrable::FindRegistration('LRP ')->GetDisplayName(), "Interpolate");
	std::unique_ptr<Process> lerp(Process::New('LRP '));
	EXPECT_STREQ(lerp->GetPortName(2), "t");

	// The kinds without a registration that a graph may name are built by type; those the builders and the
	// compiler make are not.
	for (Type type : {'RTEX', 'TLDR', 'THDR'})
	{
		std::unique_ptr<Process> process(Process::New(type));
		ASSERT_NE(process, nullptr) << type;
		EXPECT_EQ(process->GetProcessType(), type);
		EXPECT_EQ(ProcessRegistrable::FindRegistration(type), nullptr);
	}

	for (Type type : {'FIRE', 'ADDO', 'VELO', 'CFOG', 'AMBF'})
	{
		// A null result is the expected answer here, not a failure: New refuses these types.
		EXPECT_EQ(Process::New(type), nullptr) << type;
	}
}
