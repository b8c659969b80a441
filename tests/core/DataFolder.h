#pragma once

#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "support/TestSupport.h"

#include "PackWriter.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace KzTest
{
	typedef KzTools::Bytes Bytes;

	inline Bytes MakeBytes(const std::string& text)
	{
		return (Bytes(text.begin(), text.end()));
	}

	// A fresh working folder holding "Data/", made current for the test. Files are laid down first;
	// StartResources then starts the engine and the resource manager, which open the packs.
	class PackFolderTest : public testing::Test
	{
		protected:

			std::string		previousFolder;
			std::string		workFolder;
			bool			started = false;

			void SetUp(void) override
			{
				previousFolder = std::filesystem::current_path().string();
				workFolder = MakeTemporaryFolder("data");
				ASSERT_FALSE(workFolder.empty());
				std::filesystem::create_directory(workFolder + "/Data");
				ASSERT_EQ(chdir(workFolder.c_str()), 0);
			}

			void TearDown(void) override
			{
				StopResources();
				EXPECT_EQ(chdir(previousFolder.c_str()), 0);
				std::error_code code;
				std::filesystem::remove_all(workFolder, code);
			}

			void StartResources(void)
			{
				ASSERT_EQ(Kz::Manager<Kz::Engine>::New(), Kz::kEngineOkay);
				ASSERT_EQ(Kz::Manager<Kz::ResourceMgr>::New(), Kz::kEngineOkay);
				started = true;
			}

			void StopResources(void)
			{
				if (started)
				{
					Kz::Manager<Kz::ResourceMgr>::Delete();
					Kz::Manager<Kz::Engine>::Delete();
					started = false;
				}
			}

			// Writes a file below the working folder, making its folders.
			static void WriteFile(const std::string& path, const Bytes& data)
			{
				std::filesystem::create_directories(std::filesystem::path(path).parent_path());
				std::ofstream stream(path, std::ios::binary | std::ios::trunc);
				stream.write(reinterpret_cast<const char *>(data.data()), (std::streamsize) data.size());
			}

			static void WriteFile(const std::string& path, const std::string& text)
			{
				WriteFile(path, MakeBytes(text));
			}
	};
}
