#pragma once

#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "platform/PlatformWindow.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace KzTest
{
	// The engine's window with a display manager on it, and so a graphics manager in the window's mode.
	class DisplayFixture : public testing::Test
	{
		protected:

			void SetUp(void) override
			{
				ASSERT_TRUE(Kz::Platform::InitializeVideo());
				ASSERT_TRUE(Kz::Platform::CreateMainWindow("Kz Engine", 640, 480));
				ASSERT_EQ(Kz::Manager<Kz::DisplayMgr>::New(), Kz::kEngineOkay);
			}

			void TearDown(void) override
			{
				Kz::Manager<Kz::DisplayMgr>::Delete();
				Kz::Platform::DestroyMainWindow();
				Kz::Platform::TerminateVideo();
			}
	};

	// Keeps every text reported with the log flag.
	struct ReportRecord
	{
		std::vector<std::string>	texts;
		Kz::ReportHandler			handler;

		ReportRecord() : handler(&Record, this)
		{
			Kz::Engine::AddReportHandler(&handler);
		}

		static void Record(const char *text, Kz::uint32 flags, void *cookie)
		{
			if (flags & Kz::kReportLog)
			{
				static_cast<ReportRecord *>(cookie)->texts.emplace_back(text);
			}
		}

		int Count(const std::string& text) const
		{
			int count = 0;
			for (const std::string& t : texts)
			{
				count += (t == text);
			}

			return (count);
		}

		std::string Joined(void) const
		{
			std::string all;
			for (const std::string& t : texts)
			{
				all += t;
			}

			return (all);
		}
	};
}
