#pragma once

#include "WaveWriter.h"

#include <string>
#include <vector>

// Turns the readable source of a sound (".sound") into a WAV file: layers of oscillators, noise or speech,
// each shaped by an envelope and filters, mixed, and written as 16-bit PCM or Microsoft ADPCM.
//
//     rate 22050              samples a second (default 22050)
//     channels 1              1 or 2
//     format adpcm 512        pcm (default), or adpcm with its frames per block (even)
//     length 0.5              seconds (default: where the last layer ends)
//     volume 0.9              the mix's peak is scaled to this (default: the mix as it is, clipped)
//     loop                    the end joins the start without a click (the tail is cross-faded into the head)
//
//     layer                   starts a layer; the lines after it shape that layer
//     wave sine 440 880       sine, square, saw or triangle, gliding from the first frequency to the second
//     noise 7                 white noise from a seed
//     speak "Next stop."      speech by espeak-ng; voice en-us, speed 160 (words a minute), pitch 50 set it
//     start 0.1               seconds into the sound (default 0)
//     duration 0.3            seconds (default: to the end of the sound, or the speech's own length)
//     envelope 0.01 0.1 0.6 0.2   attack, decay, sustain level and release (the release ends the layer)
//     lowpass 2000            one-pole filters in Hz, in the order given; highpass 200
//     tremolo 6 0.5           amplitude wobble: rate in Hz and depth 0 to 1
//     gain 0.5                linear; pan -1 (left) to 1 (right) for stereo
namespace KzTools
{
	struct SoundLayer
	{
		int							source = 0;			// 1 wave, 2 noise, 3 speech
		int							waveform = 0;		// 0 sine, 1 square, 2 saw, 3 triangle
		float						frequency[2] = {0.0F, 0.0F};
		Kz::uint32					seed = 0;
		std::string					text;
		std::string					voice = "en-us";
		int							speed = 160;
		int							pitch = 50;
		float						start = 0.0F;
		float						duration = -1.0F;	// negative: the default
		float						envelope[4] = {0.0F, 0.0F, 1.0F, 0.0F};
		std::vector<float>			filters;			// positive low-pass, negative high-pass cut-offs
		float						tremolo[2] = {0.0F, 0.0F};
		float						gain = 1.0F;
		float						pan = 0.0F;
	};

	struct SoundRecipe
	{
		Kz::uint32					rate = 22050;
		int							channels = 1;
		bool						adpcm = false;
		int							samplesPerBlock = 512;
		float						length = -1.0F;
		float						volume = -1.0F;		// negative: no scaling
		bool						loop = false;
		std::vector<SoundLayer>		layers;
	};

	bool ParseSoundRecipe(const std::string& text, SoundRecipe& recipe, std::string& error);

	// Starts the process that speaks the texts now, while this one has touched little memory: each page that
	// both would share costs a copy when either writes it. Without it, the first text starts the process.
	void StartSpeechHelper();

	// Speech of a text (UTF-8) at the synthesizer's own rate, which goes to rate.
	bool SpeakText(const std::string& text, const std::string& voice, int speed, int pitch, std::vector<float>& samples, Kz::uint32& rate, std::string& error);

	// The interleaved samples of the mix, in -1 to 1.
	bool RenderSound(const SoundRecipe& recipe, std::vector<float>& samples, std::string& error);

	// The WAV file of the recipe; decoded receives the samples the engine will play.
	bool WriteSoundFile(const SoundRecipe& recipe, Bytes& file, std::vector<Kz::int16> *decoded, std::string& error);
}
