#pragma once

#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "core/Variables.h"
#include "platform/PlatformWindow.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace KzTest
{
	// The engine (for its variables) and its window with a display manager on it, and so a graphics
	// manager in the window's mode.
	class DisplayFixture : public testing::Test
	{
		protected:

			Kz::EngineResult	displayResult = Kz::kEngineOkay;

			// Runs once the engine exists and before the display starts: a place to set variables.
			virtual void PrepareEngine(void)
			{
			}

			// A fixture whose display is meant to fail checks displayResult itself.
			virtual bool DisplayMustStart(void) const
			{
				return (true);
			}

			void SetUp(void) override
			{
				Kz::Manager<Kz::Engine>::New();
				ASSERT_TRUE(Kz::Platform::InitializeVideo());
				ASSERT_TRUE(Kz::Platform::CreateMainWindow("Kz Engine", 640, 480));
				PrepareEngine();
				displayResult = Kz::Manager<Kz::DisplayMgr>::New();
				if (DisplayMustStart())
				{
					ASSERT_EQ(displayResult, Kz::kEngineOkay);
				}
			}

			void TearDown(void) override
			{
				Kz::Manager<Kz::DisplayMgr>::Delete();
				Kz::Platform::DestroyMainWindow();
				Kz::Platform::TerminateVideo();
				Kz::Manager<Kz::Engine>::Delete();
			}

			static void SetVariable(const char *name, const char *value)
			{
				Kz::TheEngine->InitVariable(name, value)->SetValue(value);
			}

			static const char *GetVariableValue(const char *name)
			{
				const Kz::Variable *variable = Kz::TheEngine->GetVariable(name);
				return ((variable) ? variable->GetValue() : nullptr);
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
