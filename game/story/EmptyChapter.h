#pragma once

#include "story/StoryChapter.h"

namespace Kz
{
	// Chapters 6 to 9: they read their table and their node group but have no script; one finishes once the
	// screen has gone dark while it is still at its first state.
	class EmptyChapter final : public Chapter
	{
		private:

			bool		cameraToggleRequest = false;

		public:

			// 6 to 9.
			explicit EmptyChapter(int32 chapterNumber);

			bool GetCameraToggleRequest(void) const
			{
				return (cameraToggleRequest);
			}

			// The next update switches the walking camera between the first-person and the third-person view.
			void SetCameraToggleRequest(bool request)
			{
				cameraToggleRequest = request;
			}

			void Update(void) override;
	};
}
