/*
 * Runs engine tests inside a temporary working folder. StartData must come first, since it enters
 * that folder and creates the managers; StartGraphics then adds the window and display, and
 * TearDown undoes both in reverse.
 */
#include "support/DataFolderTest.h"
#include "support/TestSupport.h"
#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Texture.h"
#include "platform/PlatformWindow.h"

#include <filesystem>
#include <unistd.h>

using namespace Kz;

void KzTest::DataFolderTest::StartData(const char *name, std::initializer_list<const char *> subfolders)
{
	// Saved before the chdir below; TearDown takes a non-empty value as the sign that there is a
	// folder to return to.
	previousFolder = std::filesystem::current_path().string();
	workFolder = MakeTemporaryFolder(name);
	ASSERT_FALSE(workFolder.empty());
	for (const char *subfolder : subfolders)
	{
		std::filesystem::create_directories(workFolder + "/Data/Test/" + subfolder);
	}

	ASSERT_EQ(chdir(workFolder.c_str()), 0);
	PrepareDataFolder(previousFolder);
	ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
	ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
}

void KzTest::DataFolderTest::StartGraphics(void)
{
	ASSERT_TRUE(Platform::InitializeVideo());
	ASSERT_TRUE(Platform::CreateMainWindow("Kz Engine", 640, 480));
	// Set before the display manager starts, so TearDown still closes the window and video if a
	// later assertion ends this method.
	graphics = true;
	ASSERT_EQ(Manager<DisplayMgr>::New(), kEngineOkay);
	ASSERT_NE(TheGraphicsMgr, nullptr);
	// Baseline for GetTestTextureCount: with 3 here and 5 active later, it returns 2.
	managerTextureCount = Texture::GetActiveTextureCount();
}

int KzTest::DataFolderTest::GetTestTextureCount(void) const
{
	return (Texture::GetActiveTextureCount() - managerTextureCount);
}

void KzTest::DataFolderTest::TearDown(void)
{
	if (graphics)
	{
		EXPECT_LE(Texture::GetActiveTextureCount(), managerTextureCount);
		EXPECT_EQ(Texture::GetTextureMemoryTotal(), 0U);
		Manager<DisplayMgr>::Delete();
		Platform::DestroyMainWindow();
		Platform::TerminateVideo();
	}

	Manager<ResourceMgr>::Delete();
	Manager<Engine>::Delete();

	if (!previousFolder.empty())
	{
		EXPECT_EQ(chdir(previousFolder.c_str()), 0);
		// With an error code, a failed removal doesn't throw.
		std::error_code code;
		std::filesystem::remove_all(workFolder, code);
	}
}
