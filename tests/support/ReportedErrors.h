#pragma once

// The errors the engine reports while one of these lives, in `lines`, in turn.
#include "core/Engine.h"

#include <string>
#include <vector>

namespace KzTest
{
	class ReportedErrors
	{
		public:

			std::vector<std::string>	lines;

			ReportedErrors() : handler(&Collect, this)
			{
				Kz::Engine::AddReportHandler(&handler);
			}

			~ReportedErrors()
			{
				handler.Detach();
			}

		private:

			Kz::ReportHandler			handler;

			static void Collect(const char *text, Kz::uint32 flags, void *cookie)
			{
				if (flags & Kz::kReportError)
				{
					static_cast<ReportedErrors *>(cookie)->lines.push_back(text);
				}
			}
	};
}
