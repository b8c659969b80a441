#pragma once

#include "core/Manager.h"

namespace Kz
{
	// Measures each frame with the high-resolution counter; deltas are whole milliseconds.
	class TimeMgr : public Manager<TimeMgr>
	{
		private:

			uint64		counterFrequency;
			uint64		counterBase;
			uint64		previousBase;

			float		timeScale;
			int32		gameDeltaTime;
			float		floatGameDeltaTime;
			float		carriedFraction;
			int32		gameTime;
			int32		systemDeltaTime;
			float		floatSystemDeltaTime;
			int32		systemTime;

		public:

			TimeMgr();
			~TimeMgr();

			EngineResult Construct(void);
			void Destruct(void);

			int32 GetGameDeltaTime(void) const
			{
				return (gameDeltaTime);
			}

			float GetFloatGameDeltaTime(void) const
			{
				return (floatGameDeltaTime);
			}

			int32 GetGameTime(void) const
			{
				return (gameTime);
			}

			int32 GetSystemDeltaTime(void) const
			{
				return (systemDeltaTime);
			}

			float GetFloatSystemDeltaTime(void) const
			{
				return (floatSystemDeltaTime);
			}

			int32 GetSystemTime(void) const
			{
				return (systemTime);
			}

			float GetTimeScale(void) const
			{
				return (timeScale);
			}

			void SetTimeScale(float scale)
			{
				timeScale = scale;
			}

			void ResetTime(void);
			void TimeTask(void);
	};

	KZ_DECLARE_MANAGER(TimeMgr)

	KZ_EXPORT extern TimeMgr *TheTimeMgr;
}
