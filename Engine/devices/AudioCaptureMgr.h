#pragma once

#include "core/Manager.h"

namespace Kz
{
	class AudioCaptureMgr : public Manager<AudioCaptureMgr>
	{
		public:

			AudioCaptureMgr();
			~AudioCaptureMgr();

			EngineResult Construct(void);
			void Destruct(void);
			void AudioCaptureTask(void);
	};

	KZ_DECLARE_MANAGER(AudioCaptureMgr)

	KZ_EXPORT extern AudioCaptureMgr *TheAudioCaptureMgr;
}
