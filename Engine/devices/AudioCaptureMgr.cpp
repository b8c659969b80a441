#include "devices/AudioCaptureMgr.h"

KZ_DEFINE_MANAGER(AudioCaptureMgr, TheAudioCaptureMgr)

using namespace Kz;

AudioCaptureMgr::AudioCaptureMgr()
{
}

AudioCaptureMgr::~AudioCaptureMgr()
{
}

EngineResult AudioCaptureMgr::Construct(void)
{
	return (kEngineOkay);
}

void AudioCaptureMgr::Destruct(void)
{
}

void AudioCaptureMgr::AudioCaptureTask(void)
{
}
