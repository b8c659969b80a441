#include "SoundRecipe.h"
#include "SourceText.h"
#include "ToolFile.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <dlfcn.h>
#include <espeak-ng/speak_lib.h>
#include <link.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Kz;
using namespace KzTools;

namespace
{
	constexpr float kTwoPi = 6.28318530717958647692F;
	constexpr float kLoopFadeSeconds = 0.05F;

	// The longest time a source gives: what the engine plays at the lowest rate. Beyond it a sound could
	// only ask for more memory than a machine has.
	constexpr float kMaxSoundSeconds = (float) kSoundMaxFrameCount / 1000.0F;

	enum
	{
		kSourceWave = 1,
		kSourceNoise = 2,
		kSourceSpeech = 3
	};

	std::vector<int16> *speechOutput = nullptr;

	int CollectSpeech(short *samples, int count, espeak_EVENT *)
	{
		if (samples)
		{
			speechOutput->insert(speechOutput->end(), samples, samples + count);
		}

		return (0);
	}

	// The call repeated until every byte has moved: a socket moves fewer bytes than asked at times, and a signal
	// can interrupt it before it moved any.
	template <typename Byte, typename Move> bool MoveAll(Byte *bytes, size_t size, Move move)
	{
		while (size > 0)
		{
			ssize_t count = move(bytes, size);
			if ((count < 0) && (errno == EINTR))
			{
				continue;
			}

			if (count <= 0)
			{
				return (false);
			}

			bytes += count;
			size -= (size_t) count;
		}

		return (true);
	}

	// Sockets, so that a helper that is gone gives an error instead of a signal.
	bool WriteAll(int file, const void *data, size_t size)
	{
		return (MoveAll(static_cast<const uint8 *>(data), size, [file](const uint8 *bytes, size_t left) { return (send(file, bytes, left, MSG_NOSIGNAL)); }));
	}

	bool ReadAll(int file, void *data, size_t size)
	{
		return (MoveAll(static_cast<uint8 *>(data), size, [file](uint8 *bytes, size_t left) { return (read(file, bytes, left)); }));
	}

	struct SpeechRequest
	{
		int32		speed;
		int32		pitch;
		uint32		voiceLength;
		uint32		textLength;
	};

	struct SpeechReply
	{
		uint32		status;			// 0: spoken
		uint32		rate;
		uint32		byteCount;		// 16-bit samples follow
	};

	// The synthesizer's own writable data (its globals and the statics of its functions): saved once it is
	// loaded, put back before each text. The pages that the loader made read-only after relocation are left
	// alone.
	class SynthesizerImage
	{
		private:

			struct Part
			{
				uint8				*start;
				std::vector<uint8>	bytes;
			};

			std::vector<Part>	parts;
			const void			*base = nullptr;

			static int Collect(dl_phdr_info *info, size_t, void *data)
			{
				SynthesizerImage *image = static_cast<SynthesizerImage *>(data);
				if ((const void *) info->dlpi_addr != image->base)
				{
					return (0);
				}

				uintptr_t fixedEnd = 0;
				for (int a = 0; a < info->dlpi_phnum; a++)
				{
					const ElfW(Phdr)& header = info->dlpi_phdr[a];
					if (header.p_type == PT_GNU_RELRO)
					{
						uintptr_t page = (uintptr_t) sysconf(_SC_PAGESIZE);
						fixedEnd = (info->dlpi_addr + header.p_vaddr + header.p_memsz) & ~(page - 1);
					}
				}

				for (int a = 0; a < info->dlpi_phnum; a++)
				{
					const ElfW(Phdr)& header = info->dlpi_phdr[a];
					if ((header.p_type != PT_LOAD) || ((header.p_flags & PF_W) == 0))
					{
						continue;
					}

					uintptr_t start = info->dlpi_addr + header.p_vaddr;
					uintptr_t end = start + header.p_memsz;
					start = std::max(start, std::min(fixedEnd, end));
					if (start < end)
					{
						uint8 *bytes = reinterpret_cast<uint8 *>(start);
						image->parts.push_back({bytes, std::vector<uint8>(bytes, bytes + (end - start))});
					}
				}

				return (1);
			}

		public:

			// False when the library's writable data cannot be found. The file name is checked: a function's
			// address, taken in this program, may be its call stub here rather than the library's code.
			bool Save()
			{
				Dl_info library;
				if ((dladdr(reinterpret_cast<void *>(&espeak_Synth), &library) == 0) || (!library.dli_fbase) || (!library.dli_fname) || (!strstr(library.dli_fname, "libespeak-ng")))
				{
					return (false);
				}

				base = library.dli_fbase;
				parts.clear();
				dl_iterate_phdr(&Collect, this);
				return (!parts.empty());
			}

			// The library as it was saved, and the C library's random numbers (which some voices' breath
			// draws) from their first seed, as a process that drew none has them.
			void Restore() const
			{
				for (const Part& part : parts)
				{
					memcpy(part.start, part.bytes.data(), part.bytes.size());
				}

				srand(1);
			}
	};

	// One text on the synthesizer as it was loaded: false when it spoke nothing.
	bool SpeakFromImage(const SynthesizerImage& image, const std::string& text, const std::string& voice, int speed, int pitch, std::vector<int16>& samples)
	{
		image.Restore();
		if (espeak_SetVoiceByName(voice.c_str()) != EE_OK)
		{
			return (false);
		}

		speechOutput = &samples;
		espeak_SetSynthCallback(&CollectSpeech);
		espeak_SetParameter(espeakRATE, speed, 0);
		espeak_SetParameter(espeakPITCH, pitch, 0);
		bool spoken = (espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr) == EE_OK);
		speechOutput = nullptr;
		return ((spoken) && (!samples.empty()));
	}

	// The synthesizer loaded and its image saved: its sample rate, 0 when it cannot speak.
	int LoadSynthesizer(SynthesizerImage& image)
	{
		int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);

		// A voice named by its language ("en-us") is looked up in the list of every voice file, which the
		// first lookup reads and keeps: read before the image is saved, so that no text reads it again.
		if ((rate <= 0) || (espeak_ListVoices(nullptr), !image.Save()))
		{
			return (0);
		}

		return (rate);
	}

	// The helper's loop: it loads the synthesizer at the first request and answers requests until the tool
	// closes the socket.
	[[noreturn]] void ServeSpeech(int file)
	{
		// What each text leaves behind lands in large pages, as the tools' own work does.
		PrepareToolHeap();

		SynthesizerImage image;
		int rate = -1;
		std::vector<int16> samples;
		for (;;)
		{
			SpeechRequest request;
			if (!ReadAll(file, &request, sizeof(request)))
			{
				_exit(0);
			}

			std::string voice(request.voiceLength, 0);
			std::string text(request.textLength, 0);
			if ((!ReadAll(file, voice.data(), voice.size())) || (!ReadAll(file, text.data(), text.size())))
			{
				_exit(0);
			}

			if (rate < 0)
			{
				rate = LoadSynthesizer(image);
			}

			samples.clear();
			SpeechReply reply = {1, 0, 0};
			if ((rate > 0) && (SpeakFromImage(image, text, voice, request.speed, request.pitch, samples)))
			{
				reply = {0, (uint32) rate, (uint32) (samples.size() * 2)};
			}

			if ((!WriteAll(file, &reply, sizeof(reply))) || (!WriteAll(file, samples.data(), reply.byteCount)))
			{
				_exit(0);
			}
		}
	}

	// The synthesizer carries state from one text into the next (its voice's phase, flutter and gain, and the
	// random numbers of breathy voices), which its interface offers no way to reset, and starting it again in
	// one process hangs. So a helper process loads it once a tool run and puts the library's writable data back
	// as it was loaded before each text: the same source gives the same samples whatever was spoken before, and
	// only the helper pays for loading the voices and dictionaries.
	class SpeechHelper
	{
		private:

			// What choosing a voice allocates stays with the helper (some 200 KB a text): after this many texts
			// another helper takes over, so that a long run stays within bounds.
			static constexpr int kTextsPerHelper = 64;

			std::mutex		lock;				// one request at a time: the channel and the synthesizer are not shared
			int				channel = -1;
			pid_t			helper = -1;
			int				spoken = 0;			// texts the helper has spoken

			bool Start()
			{
				int ends[2];
				if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
				{
					return (false);
				}

				helper = fork();
				if (helper == 0)
				{
					close(ends[0]);
					ServeSpeech(ends[1]);
				}

				close(ends[1]);
				if (helper < 0)
				{
					close(ends[0]);
					return (false);
				}

				channel = ends[0];
				spoken = 0;
				return (true);
			}

			void Stop()
			{
				if (channel >= 0)
				{
					close(channel);
					channel = -1;
				}

				while ((helper > 0) && (waitpid(helper, nullptr, 0) < 0) && (errno == EINTR))
				{
				}

				helper = -1;
			}

		public:

			~SpeechHelper()
			{
				Stop();
			}

			void Prepare()
			{
				std::lock_guard<std::mutex> guard(lock);
				if (channel < 0)
				{
					Start();
				}
			}

			// False when the helper is gone or could not start; a later call starts another.
			bool Speak(const std::string& text, const std::string& voice, int speed, int pitch, SpeechReply& reply, std::vector<uint8>& bytes)
			{
				std::lock_guard<std::mutex> guard(lock);
				if (spoken >= kTextsPerHelper)
				{
					Stop();
				}

				if ((channel < 0) && (!Start()))
				{
					return (false);
				}

				spoken++;

				SpeechRequest request = {speed, pitch, (uint32) voice.size(), (uint32) text.size()};
				if ((WriteAll(channel, &request, sizeof(request))) && (WriteAll(channel, voice.data(), voice.size())) && (WriteAll(channel, text.data(), text.size())) && (ReadAll(channel, &reply, sizeof(reply))))
				{
					bytes.resize(reply.byteCount);
					if (ReadAll(channel, bytes.data(), bytes.size()))
					{
						return (true);
					}
				}

				Stop();
				return (false);
			}
	};

	SpeechHelper speechHelper;

	class SoundRecipeParser
	{
		private:

			SoundRecipe&		recipe;
			std::string&		error;
			int					lineNumber = 0;
			std::vector<int>	layerLines;			// where each layer starts

			bool Fail(const std::string& what)
			{
				error = LineError(lineNumber, what);
				return (false);
			}

			bool ReadNumbers(const std::vector<std::string>& words, size_t count, float *values)
			{
				if (words.size() != count + 1)
				{
					return (Fail("'" + words[0] + "' takes " + std::to_string(count) + " number" + ((count == 1) ? "" : "s")));
				}

				for (size_t a = 0; a < count; a++)
				{
					if (!ParseFloat(words[a + 1], values[a]))
					{
						return (Fail("'" + words[a + 1] + "' is not a number"));
					}
				}

				return (true);
			}

			bool ReadSoundLine(const std::vector<std::string>& words, bool& handled);
			bool ReadLayerLine(const std::vector<std::string>& words);

		public:

			SoundRecipeParser(SoundRecipe& r, std::string& e) : recipe(r), error(e)
			{
			}

			bool Parse(const std::string& text);
	};

	bool SoundRecipeParser::ReadSoundLine(const std::vector<std::string>& words, bool& handled)
	{
		handled = true;
		const std::string& key = words[0];
		float value[2];
		if (key == "rate")
		{
			if ((!ReadNumbers(words, 1, value)) || (!SoundSampleRateSupported((uint32) value[0])) || (value[0] != floorf(value[0])))
			{
				return ((error.empty()) ? Fail("the rate is a whole number from 1000 to 192000") : false);
			}

			recipe.rate = (uint32) value[0];
			return (true);
		}

		if (key == "channels")
		{
			if ((!ReadNumbers(words, 1, value)) || ((value[0] != 1.0F) && (value[0] != 2.0F)))
			{
				return ((error.empty()) ? Fail("a sound has 1 or 2 channels") : false);
			}

			recipe.channels = (int) value[0];
			return (true);
		}

		if ((key == "format") && (words.size() >= 2) && (words[1] == "pcm") && (words.size() == 2))
		{
			recipe.adpcm = false;
			return (true);
		}

		if ((key == "format") && (words.size() == 3) && (words[1] == "adpcm"))
		{
			int32 frames = 0;
			if ((!ParseInteger(words[2], frames)) || (frames < 4) || (frames > 4096) || (frames & 1))
			{
				return (Fail("ADPCM blocks hold an even number of frames from 4 to 4096"));
			}

			recipe.adpcm = true;
			recipe.samplesPerBlock = frames;
			return (true);
		}

		if (((key == "length") || (key == "volume")) && (ReadNumbers(words, 1, value)))
		{
			if (value[0] <= 0.0F)
			{
				return (Fail("the " + key + " is above 0"));
			}

			if ((key == "length") && (value[0] > kMaxSoundSeconds))
			{
				return (Fail("the length is at most " + std::to_string((int) kMaxSoundSeconds) + " s"));
			}

			((key == "length") ? recipe.length : recipe.volume) = value[0];
			return (true);
		}

		if (!error.empty())
		{
			return (false);
		}

		if ((key == "loop") && (words.size() == 1))
		{
			recipe.loop = true;
			return (true);
		}

		if ((key == "layer") && (words.size() == 1))
		{
			recipe.layers.emplace_back();
			layerLines.push_back(lineNumber);
			return (true);
		}

		handled = false;
		return (true);
	}

	bool SoundRecipeParser::ReadLayerLine(const std::vector<std::string>& words)
	{
		static const char *const waveNames[4] = {"sine", "square", "saw", "triangle"};
		if (recipe.layers.empty())
		{
			return (Fail("'" + words[0] + "' belongs to a layer"));
		}

		SoundLayer& layer = recipe.layers.back();
		const std::string& key = words[0];
		if (((key == "wave") || (key == "noise") || (key == "speak")) && (layer.source != 0))
		{
			return (Fail("a layer has one source"));
		}

		if ((key == "wave") && ((words.size() == 3) || (words.size() == 4)))
		{
			for (int a = 0; a < 4; a++)
			{
				layer.waveform = (words[1] == waveNames[a]) ? a : layer.waveform;
			}

			bool named = (words[1] == waveNames[layer.waveform]);
			bool read = (ParseFloat(words[2], layer.frequency[0])) && (ParseFloat(words[words.size() - 1], layer.frequency[1]));
			if ((!named) || (!read) || (layer.frequency[0] <= 0.0F) || (layer.frequency[1] <= 0.0F))
			{
				return (Fail("a wave is sine, square, saw or triangle, and one or two frequencies above 0"));
			}

			layer.source = kSourceWave;
			return (true);
		}

		if ((key == "noise") && (words.size() == 2))
		{
			int32 seed = 0;
			if (!ParseInteger(words[1], seed))
			{
				return (Fail("the noise takes a whole seed"));
			}

			layer.source = kSourceNoise;
			layer.seed = (uint32) seed;
			return (true);
		}

		if ((key == "speak") && (words.size() == 2) && (!words[1].empty()))
		{
			layer.source = kSourceSpeech;
			layer.text = words[1];
			return (true);
		}

		if ((key == "voice") && (words.size() == 2))
		{
			// Voice names are letters, digits and dashes, nothing the synthesizer could take for a path.
			for (char c : words[1])
			{
				if ((!isalnum((unsigned char) c)) && (c != '-') && (c != '+'))
				{
					return (Fail("'" + words[1] + "' is no voice name"));
				}
			}

			layer.voice = words[1];
			return (true);
		}

		float value[4];
		if (((key == "speed") || (key == "pitch")) && (ReadNumbers(words, 1, value)))
		{
			bool speed = (key == "speed");
			if ((value[0] < ((speed) ? 80.0F : 0.0F)) || (value[0] > ((speed) ? 450.0F : 99.0F)))
			{
				return (Fail((speed) ? "the speed is 80 to 450 words a minute" : "the pitch is 0 to 99"));
			}

			((speed) ? layer.speed : layer.pitch) = (int) value[0];
			return (true);
		}

		if (((key == "start") || (key == "duration") || (key == "gain")) && (ReadNumbers(words, 1, value)))
		{
			if (value[0] < 0.0F)
			{
				return (Fail("the " + key + " is not below 0"));
			}

			if ((key != "gain") && (value[0] > kMaxSoundSeconds))
			{
				return (Fail("the " + key + " is at most " + std::to_string((int) kMaxSoundSeconds) + " s"));
			}

			((key == "start") ? layer.start : ((key == "duration") ? layer.duration : layer.gain)) = value[0];
			return (true);
		}

		if ((key == "pan") && (ReadNumbers(words, 1, value)))
		{
			if ((value[0] < -1.0F) || (value[0] > 1.0F))
			{
				return (Fail("the pan is from -1 to 1"));
			}

			layer.pan = value[0];
			return (true);
		}

		if (((key == "lowpass") || (key == "highpass")) && (ReadNumbers(words, 1, value)))
		{
			if (value[0] <= 0.0F)
			{
				return (Fail("a cut-off is above 0 Hz"));
			}

			layer.filters.push_back((key == "lowpass") ? value[0] : -value[0]);
			return (true);
		}

		if ((key == "envelope") && (ReadNumbers(words, 4, value)))
		{
			if ((value[0] < 0.0F) || (value[1] < 0.0F) || (value[2] < 0.0F) || (value[2] > 1.0F) || (value[3] < 0.0F))
			{
				return (Fail("an envelope's times are not below 0 and its level is from 0 to 1"));
			}

			for (int a = 0; a < 4; a++)
			{
				layer.envelope[a] = value[a];
			}

			return (true);
		}

		if ((key == "tremolo") && (ReadNumbers(words, 2, value)))
		{
			if ((value[0] < 0.0F) || (value[1] < 0.0F) || (value[1] > 1.0F))
			{
				return (Fail("a tremolo's rate is not below 0 and its depth is from 0 to 1"));
			}

			layer.tremolo[0] = value[0];
			layer.tremolo[1] = value[1];
			return (true);
		}

		return ((error.empty()) ? Fail("'" + key + "' is not understood") : false);
	}

	bool SoundRecipeParser::Parse(const std::string& text)
	{
		std::vector<SourceLine> lines;
		if (!SplitSourceLines(text, lines, error))
		{
			return (false);
		}

		for (const SourceLine& line : lines)
		{
			lineNumber = line.number;
			bool handled = false;
			if (!ReadSoundLine(line.words, handled))
			{
				return (false);
			}

			if ((!handled) && (!ReadLayerLine(line.words)))
			{
				return (false);
			}
		}

		for (size_t a = 0; a < recipe.layers.size(); a++)
		{
			if (recipe.layers[a].source == 0)
			{
				error = LineError(layerLines[a], "a layer has no wave, noise or speech");
				return (false);
			}
		}

		if (recipe.layers.empty())
		{
			error = LineError(GetLastLineNumber(text), "the sound has no layer");
			return (false);
		}

		return (true);
	}

	float WaveValue(int waveform, float phase)
	{
		switch (waveform)
		{
			case 1:
				return ((phase < 0.5F) ? 1.0F : -1.0F);
			case 2:
				return (phase * 2.0F - 1.0F);
			case 3:
				return (fabsf(phase - 0.5F) * 4.0F - 1.0F);
		}

		return (sinf(phase * kTwoPi));
	}

	// The layer's own samples, mono, before its placement.
	bool RenderSource(const SoundLayer& layer, uint32 rate, size_t count, std::vector<float>& output, std::string& error)
	{
		if (layer.source == kSourceSpeech)
		{
			std::vector<float> speech;
			uint32 speechRate = 0;
			if (!SpeakText(layer.text, layer.voice, layer.speed, layer.pitch, speech, speechRate, error))
			{
				return (false);
			}

			// Linear interpolation to the sound's rate.
			double step = (double) speechRate / (double) rate;
			size_t length = (size_t) ((double) speech.size() / step);
			output.assign((count != 0) ? count : length, 0.0F);
			for (size_t a = 0; (a < output.size()) && (a < length); a++)
			{
				double position = (double) a * step;
				size_t index = (size_t) position;
				float fraction = (float) (position - (double) index);
				float next = (index + 1 < speech.size()) ? speech[index + 1] : speech[index];
				output[a] = speech[index] + (next - speech[index]) * fraction;
			}

			return (true);
		}

		output.assign(count, 0.0F);
		uint32 state = layer.seed * 2654435761U + 0x9E3779B9U;
		double phase = 0.0;
		for (size_t a = 0; a < count; a++)
		{
			if (layer.source == kSourceNoise)
			{
				state ^= state << 13;
				state ^= state >> 17;
				state ^= state << 5;
				output[a] = (float) (state >> 8) / 8388608.0F - 1.0F;
				continue;
			}

			float t = (count > 1) ? (float) a / (float) (count - 1) : 0.0F;
			double frequency = (double) layer.frequency[0] + (double) (layer.frequency[1] - layer.frequency[0]) * t;
			output[a] = WaveValue(layer.waveform, (float) phase);
			phase += frequency / (double) rate;
			phase -= floor(phase);
		}

		return (true);
	}

	void ShapeLayer(const SoundLayer& layer, uint32 rate, std::vector<float>& samples)
	{
		float seconds = 1.0F / (float) rate;
		size_t count = samples.size();
		float attack = layer.envelope[0] * (float) rate;
		float decay = layer.envelope[1] * (float) rate;
		float release = layer.envelope[3] * (float) rate;
		for (float cutoff : layer.filters)
		{
			float alpha = 1.0F - expf(-kTwoPi * fabsf(cutoff) * seconds);
			float low = 0.0F;
			for (float& sample : samples)
			{
				low += alpha * (sample - low);
				sample = (cutoff > 0.0F) ? low : sample - low;
			}
		}

		for (size_t a = 0; a < count; a++)
		{
			float i = (float) a;
			float level = layer.envelope[2];
			if (i < attack)
			{
				level = i / attack;
			}
			else if (i < attack + decay)
			{
				level = 1.0F - (1.0F - layer.envelope[2]) * (i - attack) / decay;
			}

			float left = (float) (count - a);
			if (left < release)
			{
				level *= left / release;
			}

			float wobble = 1.0F - layer.tremolo[1] * (0.5F - 0.5F * cosf(kTwoPi * layer.tremolo[0] * i * seconds));
			samples[a] *= level * wobble * layer.gain;
		}
	}
}

bool KzTools::ParseSoundRecipe(const std::string& text, SoundRecipe& recipe, std::string& error)
{
	recipe = SoundRecipe();
	error.clear();
	return (SoundRecipeParser(recipe, error).Parse(text));
}

void KzTools::StartSpeechHelper(void)
{
	speechHelper.Prepare();
}

bool KzTools::SpeakText(const std::string& text, const std::string& voice, int speed, int pitch, std::vector<float>& samples, uint32& rate, std::string& error)
{
	samples.clear();
	SpeechReply reply;
	std::vector<uint8> bytes;
	if (!speechHelper.Speak(text, voice, speed, pitch, reply, bytes))
	{
		error = "no process for the speech";
		return (false);
	}

	if (reply.status != 0)
	{
		error = "espeak-ng could not speak '" + text + "' with the voice '" + voice + "'";
		return (false);
	}

	rate = reply.rate;
	samples.reserve(bytes.size() / 2);
	for (size_t a = 0; a + 1 < bytes.size(); a += 2)
	{
		int16 sample;
		memcpy(&sample, &bytes[a], 2);
		samples.push_back((float) sample / 32768.0F);
	}

	return (true);
}

bool KzTools::RenderSound(const SoundRecipe& recipe, std::vector<float>& samples, std::string& error)
{
	// Each layer's samples and where it starts.
	std::vector<std::vector<float>> layerSamples;
	std::vector<size_t> layerStart;
	size_t end = 0;
	size_t length = (recipe.length > 0.0F) ? (size_t) lroundf(recipe.length * (float) recipe.rate) : 0;
	size_t fade = (recipe.loop) ? (size_t) ((float) length * 0.25F < kLoopFadeSeconds * (float) recipe.rate ? (float) length * 0.25F : kLoopFadeSeconds * (float) recipe.rate) : 0;
	for (const SoundLayer& layer : recipe.layers)
	{
		// At a high rate the times a source allows still come to more frames than the engine plays: refused
		// before anything of that size is made.
		double last = ((double) layer.start + std::max((double) layer.duration, 0.0)) * (double) recipe.rate;
		if (((double) length >= (double) kSoundMaxFrameCount) || (last >= (double) kSoundMaxFrameCount))
		{
			error = "the sound is empty or longer than the engine plays";
			return (false);
		}

		size_t start = (size_t) lroundf(layer.start * (float) recipe.rate);
		size_t count = 0;
		if (layer.duration >= 0.0F)
		{
			count = (size_t) lroundf(layer.duration * (float) recipe.rate);
		}
		else if (layer.source != kSourceSpeech)
		{
			if (length <= start)
			{
				error = "a layer without a duration needs a length of the sound beyond its start";
				return (false);
			}

			// A looping sound renders its fade's worth further, to blend into its start.
			count = length + fade - start;
		}

		std::vector<float> source;
		if (!RenderSource(layer, recipe.rate, count, source, error))
		{
			return (false);
		}

		ShapeLayer(layer, recipe.rate, source);
		end = (start + source.size() > end) ? start + source.size() : end;
		layerSamples.push_back(std::move(source));
		layerStart.push_back(start);
	}

	length = (length != 0) ? length : end;
	if ((length == 0) || (length >= (size_t) kSoundMaxFrameCount))
	{
		error = "the sound is empty or longer than the engine plays";
		return (false);
	}

	size_t channels = (size_t) recipe.channels;
	std::vector<float> mix((length + fade) * channels, 0.0F);
	for (size_t l = 0; l < layerSamples.size(); l++)
	{
		const SoundLayer& layer = recipe.layers[l];
		float weight[2] = {1.0F, 1.0F};
		if (channels == 2)
		{
			weight[0] = (layer.pan > 0.0F) ? 1.0F - layer.pan : 1.0F;
			weight[1] = (layer.pan < 0.0F) ? 1.0F + layer.pan : 1.0F;
		}

		for (size_t a = 0; (a < layerSamples[l].size()) && (layerStart[l] + a < length + fade); a++)
		{
			for (size_t c = 0; c < channels; c++)
			{
				mix[(layerStart[l] + a) * channels + c] += layerSamples[l][a] * weight[c];
			}
		}
	}

	// The tail past the end fades into the head, so the last sample runs on into the first.
	for (size_t a = 0; a < fade; a++)
	{
		float t = ((float) a + 0.5F) / (float) fade;
		for (size_t c = 0; c < channels; c++)
		{
			float& head = mix[a * channels + c];
			head = head * t + mix[(length + a) * channels + c] * (1.0F - t);
		}
	}

	mix.resize(length * channels);
	if (recipe.volume > 0.0F)
	{
		float peak = 0.0F;
		for (float sample : mix)
		{
			peak = (fabsf(sample) > peak) ? fabsf(sample) : peak;
		}

		for (float& sample : mix)
		{
			sample = (peak > 0.0F) ? sample * recipe.volume / peak : sample;
		}
	}

	samples = std::move(mix);
	return (true);
}

bool KzTools::WriteSoundFile(const SoundRecipe& recipe, Bytes& file, std::vector<int16> *decoded, std::string& error)
{
	std::vector<float> mix;
	if (!RenderSound(recipe, mix, error))
	{
		return (false);
	}

	std::vector<int16> samples(mix.size());
	for (size_t a = 0; a < mix.size(); a++)
	{
		float v = (mix[a] < -1.0F) ? -1.0F : ((mix[a] > 1.0F) ? 1.0F : mix[a]);
		samples[a] = (int16) lroundf(v * 32767.0F);
	}

	if (!recipe.adpcm)
	{
		file = WritePcmWave(recipe.channels, recipe.rate, samples);
		if (decoded)
		{
			*decoded = samples;
		}

		return (true);
	}

	AdpcmWave wave = EncodeAdpcmWave(recipe.channels, recipe.rate, recipe.samplesPerBlock, samples);
	file = std::move(wave.file);
	if (decoded)
	{
		*decoded = std::move(wave.decoded);
	}

	return (true);
}
