#include "GamePlay.h"

#include "devices/SoundMgr.h"
#include "world/World.h"
#include "world/WorldMgr.h"
#include "world/Zone.h"
#include "world/ZoneObject.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

using namespace Kz;
using KzTest::GamePlayFixture;

namespace
{
	// The level of one source, or of the mix, over a stretch of play: full scale is 1.
	struct SourceLevel
	{
		double	peak = 0.0;
		double	sumSquares = 0.0;
		double	samples = 0.0;

		void Add(const float *stereo, size_t count)
		{
			for (size_t a = 0; a < count; a++)
			{
				double v = double(stereo[a]) / 32768.0;
				peak = std::max(peak, std::fabs(v));
				sumSquares += v * v;
			}

			samples += double(count);
		}

		double Rms(void) const
		{
			return ((samples > 0.0) ? std::sqrt(sumSquares / samples) : 0.0);
		}

		static double Decibels(double level)
		{
			return ((level > 0.0) ? 20.0 * std::log10(level) : -200.0);
		}
	};

	// The sounds that make a source: a resource's name without the number that tells its variants apart.
	std::string SourceName(const char *resource)
	{
		std::string name(resource);
		while ((!name.empty()) && (name.back() >= '0') && (name.back() <= '9'))
		{
			name.pop_back();
		}

		return (name);
	}

	// Follows every playing sound through the frames and plays it again on its own, as the mixer plays it: its
	// frames from where it starts, at its pitch, through its low-pass and at the gains the sound manager gave the
	// mixer. Each source's share of the mix is measured so, without touching what the game plays; the mixer's
	// reverb and limiter are left out, and what the recording of the whole mix holds beyond the sum is theirs.
	class SourceFollower
	{
		private:

			struct Track
			{
				std::string		source;
				const int16		*data = nullptr;
				int32			frames = 0;
				int32			channels = 1;
				bool			looping = false;
				bool			stream = false;
				double			position = 0.0;
				float			history[kSoundLowPassHistory] = {};
				float			historySum = 0.0F;
				int32			historyIndex = 0;
			};

			// The streamed thunder, decoded once a recording: the resource's frames at their own rate.
			struct Decoded
			{
				std::vector<int16>	frames;
				int32				rate = 0;
			};

			std::map<const Sound *, Track>			tracks;
			std::map<std::string, Decoded>			decoded;
			int32									thunderCount = 0;

			const Decoded *DecodeThunder(void)
			{
				// The strikes play the five recordings in this order (see the lightning's controller).
				static const char kSequence[] = "1234524135";
				std::string name = std::string("sound/Thunder") + kSequence[thunderCount % 10];
				thunderCount++;
				auto found = decoded.find(name);
				if (found != decoded.end())
				{
					return (&found->second);
				}

				Decoded result;
				std::unique_ptr<WaveStreamer> streamer(new WaveStreamer);
				if ((streamer->AddComponent(name.c_str()) == kEngineOkay) && (streamer->StartStream() == kEngineOkay))
				{
					result.rate = streamer->GetSampleRate();
					std::vector<int16> buffer(8192);
					for (int32 pass = 0; pass < 10000; pass++)
					{
						int32 count = 0;
						bool more = streamer->FillBuffer(uint32(buffer.size() * sizeof(int16)), buffer.data(), &count);
						result.frames.insert(result.frames.end(), buffer.begin(), buffer.begin() + count);
						if (!more)
						{
							break;
						}
					}
				}

				return (&(decoded[name] = std::move(result)));
			}

			bool StartTrack(const Sound *sound, Track *track)
			{
				if (sound->GetSoundResource())
				{
					track->source = SourceName(sound->GetSoundResource()->GetName());
					track->data = sound->GetSampleData();
					track->frames = sound->GetFrameCount();
					track->channels = sound->GetChannelCount();
					track->looping = (sound->GetLoopCount() < 0) || (sound->GetLoopCount() > 1);
					track->position = (track->looping) ? double(std::max(sound->GetPlayPosition(), 0)) : 0.0;
					return ((track->data) && (track->frames > 0));
				}

				if (sound->GetSoundStreamer())
				{
					const Decoded *thunder = DecodeThunder();
					track->source = "sound/Thunder (stream)";
					track->data = thunder->frames.data();
					track->frames = int32(thunder->frames.size());
					track->stream = true;
					return (track->frames > 0);
				}

				return (false);
			}

			// One sound's frames for the next count output frames, added to output (interleaved stereo).
			static void Play(const Sound *sound, Track *track, float *output, int32 count)
			{
				const MixerVoice& voice = sound->GetMixerVoice();
				double step = voice.targetPitch;
				if (track->stream)
				{
					// The decoded stream is at its own rate; the mixer plays it raised to the output rate.
					step *= 22050.0 / double(kSoundOutputRate);
				}

				for (int32 n = 0; n < count; n++)
				{
					if (track->position >= double(track->frames))
					{
						if (!track->looping)
						{
							return;
						}

						track->position = std::fmod(track->position, double(track->frames));
					}

					int32 i = int32(track->position);
					int32 j = (i + 1 < track->frames) ? i + 1 : ((track->looping) ? 0 : i);
					float f = float(track->position - double(i));
					if (track->channels == 2)
					{
						output[n * 2] += float(track->data[i * 2]) * voice.targetLeft;
						output[n * 2 + 1] += float(track->data[i * 2 + 1]) * voice.targetRight;
					}
					else
					{
						float x = std::round(float(track->data[i]) + float(track->data[j] - track->data[i]) * f);
						track->historySum += x - track->history[track->historyIndex];
						track->history[track->historyIndex] = x;
						track->historyIndex = (track->historyIndex + 1) & (kSoundLowPassHistory - 1);
						float average = track->historySum / float(kSoundLowPassHistory);
						float y = average + (x - average) * voice.lowPassCoefficient;
						output[n * 2] += y * voice.targetLeft;
						output[n * 2 + 1] += y * voice.targetRight;
					}

					track->position += step;
				}
			}

		public:

			// Each source's frames for the frame just run, keyed by the source's name.
			std::map<std::string, std::vector<float>> Follow(int32 count)
			{
				std::map<std::string, std::vector<float>> heard;
				std::map<const Sound *, Track> playing;
				for (const Sound *sound = TheSoundMgr->GetFirstSound(); sound; sound = sound->Next())
				{
					if (sound->GetSoundState() != kSoundStatePlaying)
					{
						continue;
					}

					Track track;
					auto found = tracks.find(sound);
					if ((found != tracks.end()) && ((found->second.stream) || (found->second.data == sound->GetSampleData())))
					{
						track = std::move(found->second);
					}
					else if (!StartTrack(sound, &track))
					{
						continue;
					}

					std::vector<float>& output = heard[track.source];
					output.resize(size_t(count) * 2, 0.0F);
					Play(sound, &track, output.data(), count);
					playing[sound] = std::move(track);
				}

				tracks = std::move(playing);
				return (heard);
			}
	};

	// A minute on foot in the depot's hall and a minute driving the streets of a rainy free tour: the level of each
	// source heard, and of the whole mix as recorded from the sound output.
	class MixLevelsPlayTest : public GamePlayFixture
	{
		protected:

			struct Place
			{
				std::map<std::string, SourceLevel>	sources;
				std::map<std::string, std::vector<int16>>	tracks;
				SourceLevel							followed;
				SourceLevel							recorded;
				size_t								recordStart = 0;
			};

			static inline Place *place = nullptr;
			static inline SourceFollower *follower = nullptr;

			MixLevelsPlayTest()
			{
				recordAudio = true;
				commandLine = "$weatherMode = 1; load world/m42World";
			}

			static void Listen(uint64)
			{
				int32 count = frameTime * kSoundOutputRate / 1000;
				std::map<std::string, std::vector<float>> heard = follower->Follow(count);
				if (!place)
				{
					return;
				}

				// A source first heard now starts its track where the others stand.
				size_t offset = size_t(place->followed.samples);
				std::vector<float> sum(size_t(count) * 2, 0.0F);
				for (auto& [name, samples] : heard)
				{
					place->sources[name].Add(samples.data(), samples.size());
					std::vector<int16>& track = place->tracks[name];
					track.resize(offset, 0);
					for (size_t a = 0; a < samples.size(); a++)
					{
						sum[a] += samples[a];
						track.push_back(int16(std::clamp(samples[a], -32768.0F, 32767.0F)));
					}
				}

				place->followed.Add(sum.data(), sum.size());
				for (auto& [name, track] : place->tracks)
				{
					track.resize(offset + sum.size(), 0);
				}
			}

			void Begin(Place *p)
			{
				place = p;
				p->recordStart = RecordedAudio().size();
			}

			void End(Place *p, const char *name)
			{
				place = nullptr;
				const std::vector<int16>& audio = RecordedAudio();
				std::vector<float> mix(audio.begin() + ptrdiff_t(p->recordStart), audio.end());
				p->recorded.Add(mix.data(), mix.size());
				WriteWave(std::string(name) + "-mix", std::vector<int16>(audio.begin() + ptrdiff_t(p->recordStart), audio.end()));
				for (auto& [source, track] : p->tracks)
				{
					std::string file = source.substr(source.find('/') + 1);
					std::replace_if(file.begin(), file.end(), [](char c) { return ((c == '/') || (c == ' ') || (c == '(') || (c == ')')); }, '_');
					WriteWave(std::string(name) + "-" + file, track);
				}

				Report(*p, name);
			}

			void WriteWave(const std::string& name, const std::vector<int16>& samples) const
			{
				std::filesystem::create_directories(startFolder + "/Recordings");
				std::ofstream file(startFolder + "/Recordings/" + name + ".wav", std::ios::binary);
				auto word = [&file](uint32 v, int bytes) { for (int a = 0; a < bytes; a++) file.put(char((v >> (a * 8)) & 0xFF)); };
				uint32 bytes = uint32(samples.size() * 2);
				file.write("RIFF", 4); word(36 + bytes, 4); file.write("WAVEfmt ", 8);
				word(16, 4); word(1, 2); word(2, 2); word(kSoundOutputRate, 4); word(kSoundOutputRate * 4, 4); word(4, 2); word(16, 2);
				file.write("data", 4); word(bytes, 4);
				file.write(reinterpret_cast<const char *>(samples.data()), std::streamsize(bytes));
			}

			void Report(const Place& p, const char *name) const
			{
				std::string text;
				char line[256];
				auto row = [&](const std::string& source, const SourceLevel& level)
				{
					snprintf(line, sizeof(line), "%-8s %-40s peak %8.5f (%7.2f dBFS)  RMS %8.5f (%7.2f dBFS)\n", name, source.c_str(), level.peak,
							SourceLevel::Decibels(level.peak), level.Rms(), SourceLevel::Decibels(level.Rms()));
					text += line;
				};

				for (const auto& [source, level] : p.sources)
				{
					if (level.peak > 0.0)
					{
						row(source, level);
					}
				}

				row("sum of the sources", p.followed);
				row("recorded mix", p.recorded);
				printf("%s", text.c_str());
				std::ofstream(startFolder + "/Recordings/levels.txt", std::ios::app) << text;
			}
	};
}

// The sources heard on foot in the hall and at the wheel in the street, each measured on its own: each stays below
// full scale, the thunder's roll stays under the motor and the voices in the street, and the sources together make
// the recorded mix (within what the reverb and the limiter add or take).
TEST_F(MixLevelsPlayTest, EachSourcesLevelOnFootInTheHallAndDrivingInTheStreet)
{
	std::filesystem::remove(startFolder + "/Recordings/levels.txt");
	SourceFollower sources;
	follower = &sources;
	int observer = AddFrameObserver(&Listen);

	ASSERT_TRUE(RunUntil([] { return (TourRunning()); }, 30.0F)) << log.Errors();
	Wait(3.0F);

	// A minute on foot in the hall: to the driver's door and back, over and over.
	const Zone *hall = GameWorld::Get()->GetHallZone();
	ASSERT_NE(hall, nullptr);
	Place inHall;
	Point3D start = FigureNode()->GetWorldPosition();
	Point3D door = DriverDoor();
	Begin(&inHall);
	uint64 until = fakeTime + 60000;
	for (int a = 0; fakeTime < until; a++)
	{
		WalkTo(((a & 1) == 0) ? door : start, 0.6F);
		if (((a & 1) == 1) && (fakeTime < until))
		{
			Wait(std::min(3.0F, float(until - fakeTime) * 0.001F));
		}
	}

	End(&inHall, "hall");

	// Into the bus, out of the hall and a minute through the streets, the driver greeting now and then.
	ASSERT_NO_FATAL_FAILURE(GetIn());
	ASSERT_NO_FATAL_FAILURE(ReadyToDrive());
	Key(SDLK_2);
	const Node *body = Bus()->GetTargetNode();
	float hallSide = (hall->GetWorldTransform() * Point3D(static_cast<const BoxZoneObject *>(hall->GetObject())->GetBoxSize().x, 0.0F, 0.0F)).x;
	DrivingKeys keys;
	Place inStreet;
	bool begun = false;
	std::vector<Point3D> route = {{-75.0F, 18.0F, 0.0F}, {-50.0F, 18.0F, 0.0F}, {-25.0F, -20.0F, 0.0F}, {50.0F, -20.0F, 0.0F}, {60.0F, -20.0F, 0.0F}, {68.5F, -16.5F, 0.0F},
			{72.0F, -8.0F, 0.0F}, {68.5F, 0.5F, 0.0F}, {60.0F, 3.5F, 0.0F}, {-20.0F, 3.5F, 0.0F}};
	size_t next = 0;
	uint64 greeting = 0;
	for (int step = 0; step < 20000; step++)
	{
		if ((!begun) && ((body->GetWorldTransform() * Point3D(12.0F, 1.27F, 0.0F)).x > hallSide + 1.0F))
		{
			Begin(&inStreet);
			begun = true;
			until = fakeTime + 60000;
			greeting = fakeTime + 5000;
		}

		if ((begun) && (fakeTime >= until))
		{
			break;
		}

		if ((begun) && (fakeTime >= greeting))
		{
			Key(SDLK_5);
			greeting = fakeTime + 12000;
		}

		Point3D here = BusNode()->GetWorldPosition();
		if ((next < route.size()) && (Across(here, route[next]) < 3.5F))
		{
			next++;
		}

		float speed = (next < route.size()) ? 8.0F : 0.0F;
		float angle = (next < route.size()) ? TurnAngle(BusHeading(), here, route[next]) : 0.0F;
		keys.Steer(angle);
		keys.Speed(std::fabs(Bus()->GetSpeed()), (std::fabs(angle) > 0.4F) ? speed * 0.6F : speed);
		Frame();
	}

	ASSERT_TRUE(begun) << "the bus left the hall " << Where();
	End(&inStreet, "street");
	keys.Release();
	Key(SDLK_DOWN);

	// The driver's voice alone, the other groups turned down, as the mixer plays it at the output rate.
	for (Type group : {Type('envi'), Type('efct'), Type('musi')})
	{
		TheGameApplication->GetSoundGroup(group)->SetVolume(0.0F);
	}

	Wait(2.0F);
	Place voice;
	Begin(&voice);
	Key(SDLK_5);
	Wait(4.0F);
	End(&voice, "voice");

	RemoveFrameObserver(observer);
	follower = nullptr;

	for (const Place *p : {&inHall, &inStreet})
	{
		EXPECT_LT(p->recorded.peak, 1.0);
		for (const auto& [source, level] : p->sources)
		{
			EXPECT_LT(level.peak, 1.0) << source;
		}

		// What the follower misses (the reverb, the limiter) is small beside the sources themselves.
		EXPECT_NEAR(SourceLevel::Decibels(p->followed.Rms()), SourceLevel::Decibels(p->recorded.Rms()), 3.0);
	}

	auto level = [](const Place& p, const char *source) { auto found = p.sources.find(source); return ((found != p.sources.end()) ? found->second : SourceLevel()); };
	SourceLevel thunder = level(inStreet, "sound/Thunder (stream)");
	SourceLevel motor = level(inStreet, "sound/bus/motor");
	EXPECT_GT(thunder.peak, 0.0) << "a strike in the street's minute";
	EXPECT_LT(thunder.Rms(), motor.Rms());
	EXPECT_EQ(log.Errors(), "");
}
