// The ADPCM decoder step on its own, so that the data tools' encoder links it without the sound manager.
#include "devices/SoundMgr.h"

using namespace Kz;

// Indexed by the raw four-bit code, in units of 1/256: 230 narrows the step, 307 and above widen
// it. Code 7 turns a delta of 100 into 100 * 614 >> 8 = 239.
const int32 Kz::kAdpcmAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

void AdpcmChannel::Start(const int16 (*coefficient)[2], int32 coefficientCount, int32 predictor, int16 initialDelta, int16 first, int16 second)
{
	// A predictor past the end of the table gets zero coefficients, so Predict returns 0.
	bool known = (predictor < coefficientCount);
	coefficient1 = (known) ? coefficient[predictor][0] : 0;
	coefficient2 = (known) ? coefficient[predictor][1] : 0;
	delta = initialDelta;
	sample1 = first;
	sample2 = second;
}

int32 AdpcmChannel::Predict(void) const
{
	return ((sample1 * coefficient1 + sample2 * coefficient2) >> 8);
}

int16 AdpcmChannel::Decode(int32 code)
{
	int32 signedCode = (code & 8) ? code - 16 : code;
	// Uses the old history and the old delta, so both are replaced only afterwards.
	int32 sample = Predict() + signedCode * delta;
	sample = (sample < -32768) ? -32768 : ((sample > 32767) ? 32767 : sample);
	sample2 = sample1;
	sample1 = sample;

	int32 d = (delta * kAdpcmAdaptation[code]) >> 8;
	delta = (d < kMinAdpcmDelta) ? kMinAdpcmDelta : ((d > kMaxAdpcmDelta) ? kMaxAdpcmDelta : d);
	return (int16(sample));
}
