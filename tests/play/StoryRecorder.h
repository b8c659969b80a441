#pragma once

#include "PlayFixture.h"

#include "story/StoryChapter.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace KzTest
{
	// A line the running chapter queued: its key "scene/speaker" (e.g. "1010/J001") when its voice is the one the
	// chapter's table holds under {TALK, scene, speaker}, else its voice name.
	struct RecordedLine
	{
		std::string		key;
		std::string		voice;
		std::string		subtitle;
		Kz::uint64		time = 0;
		Kz::int32		state = 0;
		bool			started = false;

		// Game times at which it began to be spoken and was done with (0 while not).
		Kz::uint64		spokenFrom = 0;
		Kz::uint64		spokenUntil = 0;
	};

	struct RecordedSubtitle
	{
		std::string		text;
		Kz::uint64		time = 0;
	};

	// Watches the story after every frame of a play fixture, from its construction to its end: the states the
	// running chapter passes (in order, a state held over frames once), the lines it queues and whether they
	// started, and the subtitles shown. Only state is read. A state set and left within one frame is not seen,
	// so the order checks take the expected states as a subsequence.
	class StoryRecorder
	{
		private:

			struct QueuedLine
			{
				const Kz::DialogueLine	*line;
				std::string				voice;
				size_t					index;
			};

			int							observerId = 0;
			const Kz::Chapter			*chapter = nullptr;
			std::vector<QueuedLine>		queued;
			std::string					lastSubtitle;

			static bool Shown(const Kz::Element *element)
			{
				for (; element; element = element->GetSuperNode())
				{
					if (element->GetElementState() & Kz::kElementHidden)
					{
						return (false);
					}
				}

				return (true);
			}

			static Kz::Type Code(const std::string& text)
			{
				Kz::Type code = 0;
				for (size_t a = 0; a < 4; a++)
				{
					code = (code << 8) | (unsigned char) ((a < text.size()) ? text[a] : ' ');
				}

				return (code);
			}

			// The key whose voice the chapter's table gives: the voice's last eight characters are tried as
			// scene and speaker, which is how the game's tables name their voices.
			static std::string KeyOf(const Kz::Chapter *chapter, const std::string& voice)
			{
				if (voice.size() >= 8)
				{
					std::string scene = voice.substr(voice.size() - 8, 4);
					std::string speaker = voice.substr(voice.size() - 4, 4);
					if (voice == chapter->GetString(Kz::StringID('TALK', Code(scene), Code(speaker))))
					{
						return (scene + "/" + speaker);
					}
				}

				return (voice);
			}

			void Observe(Kz::uint64 time)
			{
				const Kz::Chapter *running = Kz::StoryChapters::GetRunningChapter();
				if (running != chapter)
				{
					if (chapter)
					{
						chapterEnds++;
					}

					chapter = running;
					queued.clear();
					if (running)
					{
						chapterStarts++;
					}
				}

				if (running)
				{
					Kz::int32 state = running->GetStoryState();
					if ((states.empty()) || (states.back() != state) || (stateChapter.back() != chapterStarts))
					{
						states.push_back(state);
						stateChapter.push_back(chapterStarts);
						stateTimes.push_back(time);
					}

					ObserveLines(running, time);
				}

				const Kz::TextElement *element = (Kz::TheGameApplication) ? Kz::TheGameApplication->GetSubtitleElement() : nullptr;
				std::string text = ((element) && (element->GetText()) && (Shown(element))) ? element->GetText() : "";
				if (text != lastSubtitle)
				{
					lastSubtitle = text;
					if (!text.empty())
					{
						subtitles.push_back({text, time});
					}
				}
			}

			// A line is new when it was not in the queue of the frame before; a deleted line's memory can hold
			// the next line queued in the same frame, so the voice is compared too.
			void ObserveLines(const Kz::Chapter *running, Kz::uint64 time)
			{
				std::vector<QueuedLine> now;
				for (const Kz::DialogueLine *line = running->GetDialogueQueue()->First(); line; line = line->Next())
				{
					std::string voice = static_cast<const char *>(line->voiceName);
					size_t index = lines.size();
					for (const QueuedLine& old : queued)
					{
						if ((old.line == line) && (old.voice == voice))
						{
							index = old.index;
							break;
						}
					}

					if (index == lines.size())
					{
						lines.push_back({KeyOf(running, voice), voice, static_cast<const char *>(line->subtitleText), time, running->GetStoryState(), false});
					}

					if ((line->lineState != Kz::kLineWaiting) && (!lines[index].started))
					{
						lines[index].started = true;
						lines[index].spokenFrom = time;
					}

					if ((line->lineState == Kz::kLineFinished) && (lines[index].spokenUntil == 0))
					{
						lines[index].spokenUntil = time;
					}

					now.push_back({line, voice, index});
				}

				// A line that left the queue is done with as well.
				for (const QueuedLine& old : queued)
				{
					if ((lines[old.index].started) && (lines[old.index].spokenUntil == 0) && (std::none_of(now.begin(), now.end(), [&old](const QueuedLine& q) { return (q.index == old.index); })))
					{
						lines[old.index].spokenUntil = time;
					}
				}

				queued = std::move(now);
			}

		public:

			std::vector<Kz::int32>			states;
			std::vector<int>				stateChapter;
			std::vector<Kz::uint64>			stateTimes;
			std::vector<RecordedLine>		lines;
			std::vector<RecordedSubtitle>	subtitles;
			int								chapterStarts = 0;
			int								chapterEnds = 0;

			StoryRecorder()
			{
				observerId = PlayFixture::AddFrameObserver([this](Kz::uint64 time) { Observe(time); });
			}

			~StoryRecorder()
			{
				PlayFixture::RemoveFrameObserver(observerId);
			}

			StoryRecorder(const StoryRecorder&) = delete;
			StoryRecorder& operator =(const StoryRecorder&) = delete;

			// The state of the running chapter as last seen, 0 without one.
			Kz::int32 State(void) const
			{
				return ((chapter) ? states.back() : 0);
			}

			bool Passed(Kz::int32 state) const
			{
				return (std::find(states.begin(), states.end(), state) != states.end());
			}

			// Marks to check only what came after: the number of states and of lines recorded so far.
			size_t StateMark(void) const
			{
				return (states.size());
			}

			size_t LineMark(void) const
			{
				return (lines.size());
			}

			std::string StatesText(size_t from = 0) const
			{
				std::string text;
				for (size_t a = from; a < states.size(); a++)
				{
					text += std::to_string(states[a]) + " ";
				}

				return (text);
			}

			std::string LinesText(size_t from = 0) const
			{
				std::string text;
				for (size_t a = from; a < lines.size(); a++)
				{
					char time[32];
					std::snprintf(time, sizeof(time), "%.2f s ", double(lines[a].time) / 1000.0);
					text += time + lines[a].key + ((lines[a].started) ? "" : " (not started)") + " \"" + lines[a].subtitle + "\"\n";
				}

				return (text);
			}

			// The states were passed in this order (others may lie between them), after the mark.
			testing::AssertionResult PassedInOrder(std::initializer_list<Kz::int32> expected, size_t from = 0) const
			{
				size_t next = from;
				for (Kz::int32 state : expected)
				{
					while ((next < states.size()) && (states[next] != state))
					{
						next++;
					}

					if (next == states.size())
					{
						return (testing::AssertionFailure() << "state " << state << " not passed in order; passed: " << StatesText(from));
					}

					next++;
				}

				return (testing::AssertionSuccess());
			}

			// The states passed after the mark were exactly these, in this order, none between or after them.
			testing::AssertionResult PassedExactly(std::initializer_list<Kz::int32> expected, size_t from = 0) const
			{
				std::vector<Kz::int32> passed((from < states.size()) ? states.begin() + std::ptrdiff_t(from) : states.end(), states.end());
				if (passed != std::vector<Kz::int32>(expected))
				{
					return (testing::AssertionFailure() << "passed: " << StatesText(from));
				}

				return (testing::AssertionSuccess());
			}

			// How often the line of the key started after the mark.
			int SpokenCount(const std::string& key, size_t from = 0) const
			{
				int count = 0;
				for (size_t a = from; a < lines.size(); a++)
				{
					count += ((lines[a].key == key) && (lines[a].started));
				}

				return (count);
			}

			testing::AssertionResult Spoke(const std::string& key, size_t from = 0) const
			{
				if (SpokenCount(key, from) > 0)
				{
					return (testing::AssertionSuccess());
				}

				return (testing::AssertionFailure() << "line " << key << " not spoken; lines:\n" << LinesText(from));
			}

			// The lines started in this order (others may lie between them), after the mark.
			testing::AssertionResult SpokeInOrder(std::initializer_list<const char *> expected, size_t from = 0) const
			{
				size_t next = from;
				for (const char *key : expected)
				{
					while ((next < lines.size()) && ((lines[next].key != key) || (!lines[next].started)))
					{
						next++;
					}

					if (next == lines.size())
					{
						return (testing::AssertionFailure() << "line " << key << " not spoken in order; lines:\n" << LinesText(from));
					}

					next++;
				}

				return (testing::AssertionSuccess());
			}

			// Whether the subtitle text was shown (a part of it is enough).
			bool Showed(const std::string& text) const
			{
				for (const RecordedSubtitle& subtitle : subtitles)
				{
					if (subtitle.text.find(text) != std::string::npos)
					{
						return (true);
					}
				}

				return (false);
			}
	};
}
