/*
 * Checks the staged data of the build against the engine code that loads it, and the engine's
 * string keys and setting titles against the built string tables. The fixture starts the engine,
 * resource and world managers for each test; a test that needs textures adds the display through
 * StartGraphics, and TearDown undoes it all in reverse. ListBuiltResources feeds the load test and
 * the sound level test, while the title helpers walk configurables, node trees and registrations.
 * The sound tests decode or mix real files and measure their samples, the last one through
 * AddSpectrumEnergy.
 */
#include "AnimationFile.h"
#include "EveryKind.h"
#include "SourceText.h"
#include "WorldSource.h"
#include "controllers/Controller.h"
#include "interface/InterfaceMgr.h"
#include "interface/Setting.h"
#include "shaders/Process.h"
#include "interface/SettingInterface.h"
#include "world/Property.h"
#include "core/StringTable.h"
#include "devices/SoundMgr.h"
#include "graphics/Texture.h"
#include "interface/Font.h"
#include "world/Animation.h"
#include "world/Model.h"
#include "world/NodeTree.h"
#include "world/WorldMgr.h"
#include "core/DisplayMgr.h"
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "core/ResourceTypes.h"
#include "core/Text.h"
#include "platform/PlatformWindow.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace Kz;

// The data of the build (Data/*.pak, staged in DataStage/<pack>/) and the engine's sources.
namespace
{
	const char kStageFolder[] = "DataStage";

	// A file that cannot be opened gives an empty string and no error, so callers notice it only
	// when their search finds nothing.
	std::string ReadText(const std::filesystem::path& path)
	{
		std::ifstream stream(path);
		std::stringstream text;
		text << stream.rdbuf();
		return (text.str());
	}

	// For a file DataStage/Game/sound/bus/motor.wav the fields are "Game", "sound/bus/motor" and
	// "wav"; the name is in the form that the Get functions take.
	struct BuiltResource
	{
		std::string		pack;
		std::string		name;			// without extension
		std::string		extension;
	};

	// Every resource of the built packs.
	std::vector<BuiltResource> ListBuiltResources(void)
	{
		std::vector<BuiltResource> resources;
		// Each entry directly under the stage folder is opened as a pack folder, so a loose file
		// there would throw.
		for (const auto& pack : std::filesystem::directory_iterator(kStageFolder))
		{
			for (const auto& entry : std::filesystem::recursive_directory_iterator(pack.path()))
			{
				if (entry.is_regular_file())
				{
					std::filesystem::path relative = std::filesystem::relative(entry.path(), pack.path());
					// The extension has to be taken before replace_extension strips it from the
					// path in place. substr(1) drops the dot and throws on an empty string, so
					// each staged file needs an extension.
					std::string extension = relative.extension().string().substr(1);
					resources.push_back({pack.path().filename().string(), relative.replace_extension().string(), extension});
				}
			}
		}

		return (resources);
	}

	// Every category and setting title that a configurable shows, by where it was found.
	void CheckTitles(const Configurable *configurable, const std::string& where)
	{
		for (int32 index = 0; index < configurable->GetCategoryCount(); index++)
		{
			const char *title = nullptr;
			Type category = configurable->GetCategoryType(index, &title);
			std::string place = where + " " + KzTools::TypeCodeText(category);
			// The title stays null if the call sets none, and a key that the table lacks reads
			// "<missing>"; both count as failures.
			EXPECT_TRUE((title) && (std::string(title) != "<missing>")) << place;
			for (int32 a = 0; a < configurable->GetCategorySettingCount(category); a++)
			{
				// The setting belongs to this loop, which deletes it after the check. Null
				// settings and settings without an interface have no title to look at and are
				// passed over.
				Setting *setting = configurable->GetCategorySetting(category, a, 0);
				if ((setting) && (setting->GetSettingInterface()))
				{
					EXPECT_STRNE(setting->GetSettingInterface()->GetTitle(), "<missing>") << place << " " << KzTools::TypeCodeText(setting->GetSettingIdentifier());
				}

				delete setting;
			}
		}
	}

	void CheckTreeTitles(const Node *node)
	{
		// A node may have no name, and a std::string must not be built from a null pointer.
		std::string where = std::string("node ") + ((node->GetNodeName()) ? node->GetNodeName() : "");
		CheckTitles(node, where);
		if (node->GetObject())
		{
			CheckTitles(node->GetObject(), where + " object");
		}

		// The subnodes are visited depth first after their parent, so one call on the root covers
		// the whole tree.
		for (const Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			CheckTreeTitles(subnode);
		}
	}

	// The display name and the titles of every registered kind of a family.
	template <class Kind, class KindRegistration> void CheckRegisteredKinds(const char *family)
	{
		// Walks the linked list of registrations, so a kind added to the family is checked without
		// a change here. A failed construction returns from this function only: the rest of the
		// family is skipped, and the test goes on with the next family.
		for (const KindRegistration *registration = Registrable<Kind, KindRegistration>::GetFirstRegistration(); registration; registration = registration->Next())
		{
			std::string where = std::string(family) + " " + KzTools::TypeCodeText(registration->GetType());
			EXPECT_TRUE((registration->GetDisplayName()) && (std::string(registration->GetDisplayName()) != "<missing>")) << where;
			Kind *kind = registration->Construct();
			ASSERT_NE(kind, nullptr) << where;
			CheckTitles(kind, where);
			delete kind;
		}
	}

	// The energy of a block's spectrum (through a Hann window) below and above a frequency, by a radix-2 FFT.
	void AddSpectrumEnergy(const std::vector<float>& block, float rate, float split, double *below, double *above)
	{
		// The size must be a power of two, or the reordering and the doubling lengths below do not
		// fit the block. The energies are added to the two totals, so the caller sets them to zero
		// once and may pass many blocks.
		size_t size = block.size();
		std::vector<std::complex<double>> x(size);
		for (size_t n = 0; n < size; n++)
		{
			// The window fades the block to zero at its ends. Without it the hard cut at the edges
			// would spread energy of the low band into the high bins and hide what is measured
			// there.
			x[n] = block[n] * (0.5 - 0.5 * cos(2.0 * M_PI * double(n) / double(size)));
		}

		// Puts the samples in bit-reversed order, with j counting upwards from its top bit. For
		// size 8, j runs 4, 2, 6, 1, 5, 3, 7 while i runs 1 to 7; the test i < j swaps each pair
		// once, here 1 with 4 and 3 with 6, instead of swapping it back.
		for (size_t i = 1, j = 0; i < size; i++)
		{
			size_t bit = size >> 1;
			for (; j & bit; bit >>= 1)
			{
				j ^= bit;
			}

			j ^= bit;
			if (i < j)
			{
				std::swap(x[i], x[j]);
			}
		}

		// Joins transforms of half the length in pairs, in place, until one spans the block. Both
		// inputs of a pair are read into u and v before either is overwritten.
		for (size_t length = 2; length <= size; length <<= 1)
		{
			std::complex<double> step = std::polar(1.0, -2.0 * M_PI / double(length));
			for (size_t i = 0; i < size; i += length)
			{
				std::complex<double> w = 1.0;
				for (size_t k = 0; k < length / 2; k++)
				{
					std::complex<double> u = x[i + k];
					std::complex<double> v = x[i + k + length / 2] * w;
					x[i + k] = u + v;
					x[i + k + length / 2] = u - v;
					w *= step;
				}
			}
		}

		// Bin 0 is the constant offset, and the bins above size / 2 mirror the lower ones for real
		// input, so both are left out. Bin k lies at k * rate / size: at 44100 Hz and 1024
		// samples, bin 256 is exactly 11025 Hz and counts as above a split of 11025.
		for (size_t k = 1; k < size / 2; k++)
		{
			((float(k) * rate / float(size) < split) ? *below : *above) += std::norm(x[k]);
		}
	}

	// Built data is read from the build folder itself; the tests run there.
	class BuiltDataTest : public testing::Test
	{
		protected:

			// Set by StartGraphics once the window exists, so TearDown leaves the display alone in
			// tests that never open one.
			bool graphics = false;

			// The textures the graphics manager keeps for itself.
			int managerTextureCount = 0;

			void SetUp(void) override
			{
				// The paths are relative, so the working folder is checked before any manager
				// starts.
				ASSERT_TRUE(std::filesystem::exists("Data/Engine.pak")) << "run from the build folder";
				ASSERT_TRUE(std::filesystem::exists(kStageFolder));
				ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
				ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
				ASSERT_EQ(Manager<WorldMgr>::New(), kEngineOkay);
			}

			void StartGraphics(void)
			{
				// Video comes first, then the window, then the display manager. A fatal failure in
				// here returns only from this function, which is why the caller wraps it in
				// ASSERT_NO_FATAL_FAILURE.
				ASSERT_TRUE(Platform::InitializeVideo());
				ASSERT_TRUE(Platform::CreateMainWindow("Kz Engine", 640, 480));
				graphics = true;
				ASSERT_EQ(Manager<DisplayMgr>::New(), kEngineOkay);
				// Taken before a test loads anything, as the baseline for the leak check in
				// TearDown.
				managerTextureCount = Texture::GetActiveTextureCount();
			}

			void TearDown(void) override
			{
				if (graphics)
				{
					// A count above the baseline means that a test kept a texture it should have
					// released. This has to be read while the display manager still exists.
					EXPECT_LE(Texture::GetActiveTextureCount(), managerTextureCount);
					Manager<DisplayMgr>::Delete();
					Platform::DestroyMainWindow();
					Platform::TerminateVideo();
				}

				Manager<WorldMgr>::Delete();
				Manager<ResourceMgr>::Delete();
				Manager<Engine>::Delete();
			}
	};
}

TEST_F(BuiltDataTest, EveryBuiltFileLoadsThroughItsResourceType)
{
	ASSERT_NO_FATAL_FAILURE(StartGraphics());
	std::vector<BuiltResource> resources = ListBuiltResources();
	ASSERT_FALSE(resources.empty());
	std::set<std::string> seen;
	for (const auto& [pack, name, extension] : resources)
	{
		seen.insert(extension);
		if (extension == "tex")
		{
			EngineResult result = kEngineOkay;
			Texture *texture = Texture::Get(name.c_str(), 0, &result);
			ASSERT_NE(texture, nullptr) << name << " " << std::hex << result;
			EXPECT_GT(texture->GetTextureWidth(), 0) << name;
			texture->Release();
		}
		else if (extension == "fnt")
		{
			Font *font = Font::Get(name.c_str());
			ASSERT_NE(font, nullptr) << name;
			// Font::Get may answer with another font when the named one fails, so a non-null
			// result alone proves nothing.
			EXPECT_EQ(font->GetName(), name) << "fell back instead";
			EXPECT_GT(font->GetGlyphHeight(), 0.0F) << name;
			EXPECT_GT(font->GetGlyphAdvance('A'), 0.0F) << name;
			EXPECT_NE(font->GetTexture(), nullptr) << name;
			font->Release();
		}
		else if (extension == "wav")
		{
			SoundResource *sound = SoundResource::Get(name.c_str());
			ASSERT_NE(sound, nullptr) << name;
			ASSERT_NE(sound->GetWaveHeader(), nullptr) << name;
			// Format tag 1 is plain PCM, whose samples can be counted in the resource itself. Any
			// other format is tested by opening it as a stream component.
			if (sound->GetWaveHeader()->formatTag == 1)
			{
				EXPECT_GT(sound->GetSampleCount(), 0) << name;
			}
			else
			{
				WaveComponent component;
				EXPECT_EQ(component.Open(name.c_str()), kEngineOkay) << name;
			}

			sound->Release();
		}
		else if (extension == "str")
		{
			// A table that loads answers its first entry with text of its own.
			StringTable table(name.c_str());
			// The expected key comes from the table's source text: the first four-character code
			// in single quotes. An unreadable source fails the search below.
			std::string source = ReadText(std::string(KZ_SOURCE_DIR) + "/Data-source/" + pack + "/" + name + ".strings");
			std::smatch first;
			ASSERT_TRUE(std::regex_search(source, first, std::regex("'(....)'")));
			Type code = 0;
			ASSERT_TRUE(KzTools::ParseTypeCode(first[1].str(), code));
			EXPECT_STRNE(table.GetString(StringID(code)), "<missing>") << name;
		}
		else if (extension == "mdl")
		{
			Model *model = Model::New(name.c_str());
			EXPECT_NE(model, nullptr) << name;
			delete model;
		}
		else if (extension == "anm")
		{
			AnimationResource *animation = AnimationResource::Get(name.c_str());
			ASSERT_NE(animation, nullptr) << name;
			EXPECT_NE(animation->GetAnimationHeader()->FindLastTrack(kAnimationTrackTransform), nullptr) << name;
			animation->Release();
		}
		else if (extension == "wld")
		{
			WorldResource *world = WorldResource::Get(name.c_str());
			ASSERT_NE(world, nullptr) << name;
			EngineResult result = kEngineOkay;
			// The tree is built from the resource's data, so it is unpacked and deleted before the
			// world resource is released.
			Node *root = Node::UnpackTree(world->GetData(), world->GetSize(), 0, &result);
			EXPECT_NE(root, nullptr) << name << " " << std::hex << result;
			delete root;
			world->Release();
		}
		else if (extension == "anm")
		{
			KzTools::Bytes file;
			KzTest::AnimationFile animation;
			ASSERT_TRUE(KzTools::ReadFileBytes(std::string(kStageFolder) + "/" + pack + "/" + name + ".anm", file));
			EXPECT_TRUE(KzTest::ReadAnimationFile(file, animation)) << name;
			EXPECT_GT(animation.nodeCount, 0) << name;
		}
		else if (extension == "cfg")
		{
			ConfigResource *script = ConfigResource::Get(name.c_str());
			ASSERT_NE(script, nullptr) << name;
			EXPECT_GT(Text::GetTextLength(script->GetText()), 0) << name;
			script->Release();
		}
		else
		{
			// A new kind of file in the packs fails here until a branch above loads it.
			ADD_FAILURE() << name << "." << extension << ": no test loads this kind of file";
		}
	}

	// Guards against a stage that lacks a whole kind of file, which the loop alone would not
	// notice.
	EXPECT_TRUE(seen.count("tex") && seen.count("fnt") && seen.count("wav") && seen.count("str") && seen.count("mdl"));
}

TEST_F(BuiltDataTest, EveryEngineStringKeyInTheCodeIsInTheTable)
{
	// Type-code constants of the engine ("kNodeCamera = 'CAMR'"), so keys written with them resolve; and the
	// small helpers that forward their codes to the table ("SpaceString(a, b)"), whose calls are keys too.
	std::map<std::string, std::string> constants;
	// By helper name: its parameter names, then the expressions it passes to StringID.
	std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> helpers;
	std::vector<std::pair<std::string, std::string>> texts;
	std::regex constant("\\b(k[A-Za-z0-9]+)\\s*=\\s*'(....)'");
	// Matches only functions whose parameters are all of type Type and whose body is a single
	// return of GetEngineString.
	std::regex helper("const char \\*(\\w+)\\(((?:Type \\w+(?:, )?)+)\\)\\s*\\{\\s*return \\(InterfaceMgr::GetEngineString\\(StringID\\(([^()]*)\\)\\)\\);");
	auto split = [](const std::string& text)
	{
		std::vector<std::string> parts;
		std::stringstream list(text);
		std::string part;
		while (std::getline(list, part, ','))
		{
			// Strips the spaces and a leading "Type", so "Type a, Type b" and "a, b" both give "a"
			// and "b", and the names of parameters and key expressions can be compared.
			parts.push_back(std::regex_replace(part, std::regex("^\\s*(Type\\s+)?|\\s+$"), ""));
		}

		return (parts);
	};

	for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(KZ_SOURCE_DIR) + "/Engine"))
	{
		std::string extension = entry.path().extension().string();
		if ((extension == ".cpp") || (extension == ".h"))
		{
			std::string text = ReadText(entry.path());
			for (std::sregex_iterator m(text.begin(), text.end(), constant), end; m != end; ++m)
			{
				constants[(*m)[1].str()] = (*m)[2].str();
			}

			for (std::sregex_iterator m(text.begin(), text.end(), helper), end; m != end; ++m)
			{
				helpers[(*m)[1].str()] = {split((*m)[2].str()), split((*m)[3].str())};
			}

			texts.emplace_back(entry.path().filename().string(), text);
		}
	}

	// Each call as the list of code expressions of its key.
	std::vector<std::pair<std::string, std::vector<std::string>>> keys;
	// This also matches the return inside a helper, but its parameter names resolve to no code, so
	// that key is dropped further down unless a constant has the same name.
	std::regex direct("GetEngineString\\s*\\(\\s*StringID\\(([^()]*)\\)");
	for (const auto& [file, text] : texts)
	{
		for (std::sregex_iterator m(text.begin(), text.end(), direct), end; m != end; ++m)
		{
			keys.emplace_back(file, split((*m)[1].str()));
		}

		for (const auto& [name, form] : helpers)
		{
			std::regex call("\\b" + name + "\\s*\\(([^()]*)\\)");
			for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m)
			{
				std::vector<std::string> arguments = split((*m)[1].str());
				// Skips the helper's own declaration, recognized by "Type ", and calls with a
				// different number of arguments.
				if (((*m)[1].str().find("Type ") != std::string::npos) || (arguments.size() != form.first.size()))
				{
					continue;
				}

				std::vector<std::string> key;
				for (const std::string& code : form.second)
				{
					auto parameter = std::find(form.first.begin(), form.first.end(), code);
					// Replaces the helper's parameters with the call's arguments and keeps the
					// other codes. With parameters a and b and the key 'ABCD', b, a call with
					// 'EFGH', 'IJKL' gives 'ABCD', 'IJKL'.
					key.push_back((parameter != form.first.end()) ? arguments[(size_t) (parameter - form.first.begin())] : code);
				}

				keys.emplace_back(file, key);
			}
		}
	}

	StringTable table("Kz/engine");
	int checked = 0;
	for (const auto& [file, expressions] : keys)
	{
		// Keys made of literals and named codes; those computed at run time are left to the kinds' tests.
		std::vector<Type> codes;
		for (const std::string& expression : expressions)
		{
			// A literal is exactly six characters, quotes included: 'CAMR' gives CAMR. Anything
			// else is looked up among the constants.
			std::string code = ((expression.size() == 6) && (expression.front() == '\'') && (expression.back() == '\'')) ? expression.substr(1, 4) : "";
			if ((code.empty()) && (constants.count(expression)))
			{
				code = constants[expression];
			}

			Type value = 0;
			if ((!code.empty()) && (KzTools::ParseTypeCode(code, value)))
			{
				codes.push_back(value);
			}
		}

		// One unresolved expression leaves fewer codes than expressions, and the key is skipped,
		// not failed. The switch below builds keys of up to five codes.
		if ((codes.size() != expressions.size()) || (codes.empty()) || (codes.size() > 5))
		{
			continue;
		}

		StringID identifier(codes[0]);
		switch (codes.size())
		{
			case 2: identifier = StringID(codes[0], codes[1]); break;
			case 3: identifier = StringID(codes[0], codes[1], codes[2]); break;
			case 4: identifier = StringID(codes[0], codes[1], codes[2], codes[3]); break;
			case 5: identifier = StringID(codes[0], codes[1], codes[2], codes[3], codes[4]); break;
		}

		// Counts only the keys that reach the table, so the final check also notices when most
		// keys stop resolving.
		checked++;
		std::string shown;
		for (Type code : codes)
		{
			shown += "'" + KzTools::TypeCodeText(code) + "' ";
		}

		EXPECT_STRNE(table.GetString(identifier), "<missing>") << file << ": " << shown;
	}

	// Most keys are written out; a scan that finds few has lost its way in the sources.
	EXPECT_GT(checked, 60);
}

TEST_F(BuiltDataTest, EverySettingOfEveryKindHasItsTitle)
{
	// As the engine starts them: the interface, with its table, before the world manager registers its kinds.
	Manager<WorldMgr>::Delete();
	ASSERT_EQ(Manager<InterfaceMgr>::New(), kEngineOkay);
	ASSERT_EQ(Manager<WorldMgr>::New(), kEngineOkay);

	std::string error;
	Node *root = KzTools::BuildWorldSource(KzTest::kEveryKindWorld, error);
	ASSERT_NE(root, nullptr) << error;
	CheckTreeTitles(root);
	delete root;

	// The registrations are walked as well as the tree, so a kind that the world source does not
	// use is still checked.
	CheckRegisteredKinds<Property, PropertyRegistration>("property");
	CheckRegisteredKinds<Controller, ControllerRegistration>("controller");
	CheckRegisteredKinds<Process, ProcessRegistration>("process");

	// The managers go in reverse order, and a new world manager is left for TearDown to delete.
	Manager<WorldMgr>::Delete();
	Manager<InterfaceMgr>::Delete();
	ASSERT_EQ(Manager<WorldMgr>::New(), kEngineOkay);
}

// The mixer adds the sounds at their own level and clamps at full scale, so the game's sounds leave room for
// each other at the default volumes: none takes more than half the range, the engine's layers that sound
// together (its start, idle, pull and revving) take half between them, and the loops that run under
// everything (steps, rain) a quarter.
TEST_F(BuiltDataTest, GameSoundsLeaveTheMixHeadroom)
{
	constexpr float kFullScale = 32767.0F;
	// One sample step of slack: a peak of 16384 gives 16384 / 32767 = 0.500015 and passes the
	// limit of a half, while 16385 does not.
	constexpr float kRounding = 1.0F / kFullScale;
	std::map<std::string, float> peak;
	for (const auto& [pack, name, extension] : ListBuiltResources())
	{
		if ((pack != "Game") || (extension != "wav"))
		{
			continue;
		}

		SoundResource *sound = SoundResource::Get(name.c_str());
		ASSERT_NE(sound, nullptr) << name;
		std::vector<int16> samples;
		if (sound->GetWaveHeader()->formatTag == 1)
		{
			samples.assign(sound->GetSampleData(), sound->GetSampleData() + sound->GetSampleCount());
		}
		else
		{
			WaveStreamer streamer;
			ASSERT_EQ(streamer.AddComponent(name.c_str()), kEngineOkay) << name;
			ASSERT_EQ(streamer.StartStream(), kEngineOkay) << name;
			// The buffer size is in bytes, and a sample takes two.
			std::vector<int16> buffer(streamer.GetStreamBufferSize() / 2);
			bool more = true;
			// The guard ends the loop if a stream never reports its end.
			for (int guard = 0; (more) && (guard < 1000); guard++)
			{
				int32 frames = 0;
				more = streamer.FillBuffer(streamer.GetStreamBufferSize(), buffer.data(), &frames);
				// Only the frames that were filled are kept, one sample for each channel. The
				// frames of the last call are added too, since the loop tests its flag afterwards.
				samples.insert(samples.end(), buffer.begin(), buffer.begin() + frames * streamer.GetChannelCount());
			}
		}

		sound->Release();
		int32 loudest = 0;
		for (int16 s : samples)
		{
			// Widened because the magnitude of -32768 is 32768, which an int16 cannot hold.
			loudest = std::max(loudest, std::abs(int32(s)));
		}

		peak[name] = float(loudest) / kFullScale;
		EXPECT_LE(peak[name], 0.5F + kRounding) << name;
	}

	// Without enough sounds the loop over the peaks below would pass with little or nothing
	// checked.
	ASSERT_GT(peak.size(), 400U);
	const char *const engineLayers[][4] =
	{
		{"sound/bus/startMotor", "sound/bus/motorStand", "sound/bus/motor", "sound/bus/accelerate"},
		{"sound/bus/startMotor", "sound/serviceCar/motorStand", "sound/serviceCar/motor", "sound/bus/accelerate"}
	};

	for (const auto& layers : engineLayers)
	{
		float sum = 0.0F;
		for (const char *name : layers)
		{
			ASSERT_TRUE(peak.count(name)) << name;
			sum += peak[name];
		}

		// Peaks are summed as if all four layers reached them at the same moment, the worst case;
		// each layer brings its own rounding step.
		EXPECT_LE(sum, 0.5F + 4.0F * kRounding) << layers[1];
	}

	for (const auto& [name, level] : peak)
	{
		if ((name.find("sound/footsteps/") == 0) || (name.find("sound/ambience/") == 0))
		{
			EXPECT_LE(level, 0.25F + kRounding) << name;
		}
	}
}

// Speech keeps the synthesizer's rate, whose band reaches 11025 Hz, and a sound raises it to the output rate
// through a low-pass filter when it loads it: a spoken line as the phone plays it leaves next to no energy in the
// mirrored copies above its band.
TEST_F(BuiltDataTest, ASpokenLineMixesWithoutImagesOfItsBand)
{
	*Manager<SoundMgr>::GetManagerGlobal() = Manager<SoundMgr>::GetManagerObject();
	// The manager object is put in place by hand, without New, and the test itself asks for the
	// blocks through MixBlock.
	ASSERT_TRUE(TheSoundMgr->ConstructMixer());
	Sound *sound = new Sound;
	ASSERT_EQ(sound->Load("sound/speak/tutorial/1010J001"), kEngineOkay);
	sound->SetSoundFlags(kSoundPersistent);
	// A ratio of 1 shows that the loaded samples are already at the output rate, so the filtering
	// on load is what gets measured.
	EXPECT_FLOAT_EQ(sound->GetRateRatio(), 1.0F);
	ASSERT_EQ(sound->Play(), kEngineOkay);

	double band = 0.0;
	double images = 0.0;
	std::vector<int16> output(kSoundBlockFrames * 2);
	std::vector<float> left(kSoundBlockFrames);
	for (int32 guard = 0; (sound->GetSoundState() == kSoundStatePlaying) && (guard < 1000); guard++)
	{
		TheSoundMgr->MixBlock(output.data());
		for (int32 n = 0; n < kSoundBlockFrames; n++)
		{
			// The output holds two interleaved samples a frame; the even ones are measured as one
			// channel.
			left[n] = output[n * 2];
		}

		// The totals run over the whole line, so the result is a ratio of energies for all of it
		// and not for its worst block.
		AddSpectrumEnergy(left, float(kSoundOutputRate), 11025.0F, &band, &images);
	}

	// A silent line would leave nothing to compare and make the ratio below 0 / 0. The limit there
	// of 1.0e-5 is 10 * log10(1.0e-5) = -50 dB.
	EXPECT_GT(band, 0.0);
	// Linear interpolation would leave the images of the line's top octave, which is quiet, about 30 dB down.
	EXPECT_LT(images / band, 1.0e-5) << 10.0 * log10(images / band) << " dB";
	TheSoundMgr->DestructMixer();
	*Manager<SoundMgr>::GetManagerGlobal() = nullptr;
}
