/*
 * Checks the built game data against the names and node wiring the game relies on. Manifest lines
 * are split into words, and the first word selects the check: a file on disk, a text in a string
 * table, or a node, locator or kind inside an unpacked tree. The fixture starts the engine
 * managers and keeps each tree and string table it loads, so many lines about one world share one
 * load. Free helper functions search trees and return null or an empty text when something is
 * absent, which the tests turn into failures that name the manifest line. Built data is found
 * relative to the working directory, the manifests through KZ_SOURCE_DIR.
 */
#include "SourceText.h"
#include "WorldSource.h"
#include "application/GameApplication.h"
#include "controllers/Controller.h"
#include "core/Engine.h"
#include "core/ResourceMgr.h"
#include "core/StringTable.h"
#include "effects/ParticleSystem.h"
#include "effects/QuadEffects.h"
#include "geometry/Geometry.h"
#include "graphics/Material.h"
#include "shaders/ShaderAttribute.h"
#include "shaders/TextureProcesses.h"
#include "world/Light.h"
#include "world/LightObject.h"
#include "world/Source.h"
#include "world/Space.h"
#include "world/SourceObject.h"
#include "world/Marker.h"
#include "world/Model.h"
#include "world/Node.h"
#include "world/Portal.h"
#include "world/Zone.h"
#include "world/NodeTree.h"
#include "world/Property.h"
#include "world/WorldMgr.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>

using namespace Kz;

// The game's data against the manifests of every name the game's code asks for (Data-source/*.manifest).
namespace
{
	// Relative to the working directory. The slash at the end lets Built append a resource name
	// directly.
	const char kGameStage[] = "DataStage/Game/";

	// One line of a manifest. Those from ReadManifests have at least one word, which is why the
	// tests read words[0] without a check.
	struct ManifestLine
	{
		std::string					where;			// file and line, for the messages
		std::vector<std::string>	words;
	};

	// Reads the manifests directly inside Data-source, without going into subfolders. The order of
	// a directory iteration is unspecified, so no test may depend on which manifest comes first.
	std::vector<ManifestLine> ReadManifests(void)
	{
		std::vector<ManifestLine> lines;
		for (const auto& entry : std::filesystem::directory_iterator(std::string(KZ_SOURCE_DIR) + "/Data-source"))
		{
			if (entry.path().extension() != ".manifest")
			{
				continue;
			}

			std::ifstream stream(entry.path());
			std::string text;
			// The number goes up for blank and comment lines too, so that it matches the line an
			// editor shows.
			for (int number = 1; std::getline(stream, text); number++)
			{
				std::istringstream split(text);
				ManifestLine line{entry.path().filename().string() + ":" + std::to_string(number), {}};
				// Words are split at white space alone and quotes have no meaning, so a name with
				// a blank in it would become two words and change the count the tests go by.
				for (std::string word; split >> word;)
				{
					line.words.push_back(word);
				}

				// Only a '#' that starts the first word makes a comment. One further along the
				// line stays as a word.
				if ((!line.words.empty()) && (line.words[0][0] != '#'))
				{
					lines.push_back(line);
				}
			}
		}

		return (lines);
	}

	// Maps the first word of a resource line to its built file's extension: "world world/menu"
	// asks for DataStage/Game/world/menu.wld.
	const std::map<std::string, std::string> kResourceExtension =
	{
		{"world", "wld"}, {"model", "mdl"}, {"anim", "anm"}, {"sound", "wav"}, {"texture", "tex"}, {"font", "fnt"}, {"strings", "str"}, {"script", "cfg"}
	};

	// False for a missing file and for a folder of that name alike. It looks at the staged file
	// only and doesn't load it.
	bool Built(const std::string& name, const std::string& extension)
	{
		return (std::filesystem::is_regular_file(kGameStage + name + "." + extension));
	}

	// A key written as codes apart by slashes ("MAIN/SNGL/BACK"; a code shorter than four characters is
	// padded with blanks).
	bool ParseKey(const std::string& text, std::vector<Type>& codes)
	{
		std::istringstream split(text);
		codes.clear();
		// Each pass takes the part up to the next slash. A slash at the very end adds no part,
		// while a doubled one hands an empty part to ParseTypeCode.
		for (std::string part; std::getline(split, part, '/');)
		{
			Type code = 0;
			if (!KzTools::ParseTypeCode(part, code))
			{
				return (false);
			}

			codes.push_back(code);
		}

		// Lookup handles one to five codes, so this range is what keeps its index into the list
		// valid.
		return ((!codes.empty()) && (codes.size() <= 5));
	}

	// The number of codes picks the StringID constructor. The default case reads five codes, so
	// the list must have passed ParseKey first; an empty one would be read out of range.
	const char *Lookup(const StringTable& table, const std::vector<Type>& c)
	{
		switch (c.size())
		{
			case 1: return (table.GetString(StringID(c[0])));
			case 2: return (table.GetString(StringID(c[0], c[1])));
			case 3: return (table.GetString(StringID(c[0], c[1], c[2])));
			case 4: return (table.GetString(StringID(c[0], c[1], c[2], c[3])));
			default: return (table.GetString(StringID(c[0], c[1], c[2], c[3], c[4])));
		}
	}

	// Depth first, the node itself included.
	const Node *FindNamed(const Node *root, const std::string& name)
	{
		// A null root skips the loop and gives null, which lets callers pass on the result of
		// another search.
		for (const Node *node = root; node; node = root->GetNextNode(node))
		{
			// Nodes may be unnamed, and comparing a std::string with a null pointer is undefined,
			// so the name is tested first.
			if ((node->GetNodeName()) && (name == node->GetNodeName()))
			{
				return (node);
			}
		}

		return (nullptr);
	}

	// "A/B": the node B below the first node A.
	const Node *FindPath(const Node *root, const std::string& path)
	{
		// Only the first slash divides: "A/B/C" looks for a node called "B/C" below A. B may be at
		// any depth, but only the first A is tried, so a B below a second A is not found.
		size_t slash = path.find('/');
		if (slash == std::string::npos)
		{
			return (FindNamed(root, path));
		}

		const Node *parent = FindNamed(root, path.substr(0, slash));
		return ((parent) ? FindNamed(parent, path.substr(slash + 1)) : nullptr);
	}

	// Takes null, so it can wrap FindPath directly. Both type checks come before the cast, because
	// static_cast checks nothing at run time.
	const LocatorMarker *AsLocator(const Node *node)
	{
		if ((node) && (node->GetNodeType() == kNodeMarker) && (static_cast<const Marker *>(node)->GetMarkerType() == kMarkerLocator))
		{
			return (static_cast<const LocatorMarker *>(node));
		}

		return (nullptr);
	}

	// The lines that name a game kind that a node carries: its controller, a property, the particle system it
	// is, or the registered model it is an instance of.
	bool IsKindLine(const std::vector<std::string>& w)
	{
		// The four words are the kind, the resource, the type code and the node path, in that
		// order.
		return ((w.size() == 4) && ((w[0] == "controller") || (w[0] == "property") || (w[0] == "particles") || (w[0] == "modeltype")));
	}

	// The node must not be null. Any kind other than the first three falls through to the model
	// check, so callers filter with IsKindLine or pass a fixed word.
	bool CarriesKind(const Node *node, const std::string& kind, Type type)
	{
		if (kind == "controller")
		{
			return ((node->GetController()) && (node->GetController()->GetControllerType() == type));
		}

		if (kind == "property")
		{
			return (node->GetProperty(type) != nullptr);
		}

		if (kind == "particles")
		{
			// Each test makes the next cast valid: first that the node is an effect, then that the
			// effect is a particle system, and only then is its type read.
			return ((node->GetNodeType() == kNodeEffect) && (static_cast<const Effect *>(node)->GetEffectType() == kEffectParticleSystem) && (static_cast<const ParticleSystem *>(node)->GetParticleSystemType() == type));
		}

		return ((node->GetNodeType() == kNodeModel) && (static_cast<const Model *>(node)->GetModelType() == type));
	}

	// Googletest makes a new fixture for every test, so the managers start afresh and nothing
	// cached carries over from one test to the next.
	class ContentManifestTest : public testing::Test
	{
		protected:

			// Keyed by the full resource name and owning the roots. A null entry records a load
			// that failed.
			std::map<std::string, std::unique_ptr<Node>>			trees;
			std::map<std::string, std::unique_ptr<StringTable>>	tables;

			// The game's kinds, with their display names from the built tables, as the world tool makes them.
			GameApplication											*game = nullptr;

			// The game's kinds come after the managers and before any tree is unpacked. A failed
			// ASSERT here skips the test body, but TearDown still runs, with game still null if it
			// was not reached.
			void SetUp(void) override
			{
				ASSERT_TRUE(std::filesystem::exists("Data/Game.pak")) << "run from the build folder";
				ASSERT_EQ(Manager<Engine>::New(), kEngineOkay);
				ASSERT_EQ(Manager<ResourceMgr>::New(), kEngineOkay);
				ASSERT_EQ(Manager<WorldMgr>::New(), kEngineOkay);
				game = GameApplication::NewKindsOnly();
				ASSERT_NE(game, nullptr);
			}

			void TearDown(void) override
			{
				// Trees and tables go first, while the kinds and managers they were made with
				// still exist. Left to the fixture's destructor, they would be destroyed after the
				// managers.
				trees.clear();
				tables.clear();
				delete game;
				// The managers go in the reverse of the order SetUp made them.
				Manager<WorldMgr>::Delete();
				Manager<ResourceMgr>::Delete();
				Manager<Engine>::Delete();
			}

			// A world or model of the Game pack, loaded once.
			const Node *Tree(const std::string& name)
			{
				// A failed load is found here as well, so a missing resource is tried once and
				// gives null each time. The map keeps ownership; the pointer is valid until
				// TearDown.
				auto found = trees.find(name);
				if (found != trees.end())
				{
					return (found->second.get());
				}

				Node *root = nullptr;
				EngineResult result = kEngineOkay;
				// True only when the name starts with "world/". Every other name is loaded as a
				// model.
				if (name.rfind("world/", 0) == 0)
				{
					WorldResource *world = WorldResource::Get(name.c_str());
					if (world)
					{
						root = Node::UnpackTree(world->GetData(), world->GetSize(), 0, &result);
						// Gives back the reference from Get once the tree is unpacked. The tree is
						// a separate object that the map takes over below.
						world->Release();
					}
				}
				else
				{
					ModelResource *model = ModelResource::Get(name.c_str());
					if (model)
					{
						root = Node::UnpackTree(model->GetData(), model->GetSize(), 0, &result);
						model->Release();
					}
				}

				return ((trees[name] = std::unique_ptr<Node>(root)).get());
			}

			const StringTable& Table(const std::string& name)
			{
				// A new name gets an empty slot, which is filled through this reference. Adding
				// further names to a std::map does not move the tables already handed out.
				std::unique_ptr<StringTable>& table = tables[name];
				if (!table)
				{
					table = std::make_unique<StringTable>(name.c_str());
				}

				return (*table);
			}

			// The text of a key, or an empty text with a failure.
			std::string Text(const ManifestLine& line, const std::string& table, const std::string& key)
			{
				std::vector<Type> codes;
				if (!ParseKey(key, codes))
				{
					ADD_FAILURE() << line.where << ": no key '" << key << "'";
					return (std::string());
				}

				std::string text = Lookup(Table(table), codes);
				// A missing text shows in three ways: the marker "<missing>", the last code of the
				// key given back as text, or nothing. With MAIN/QUIT the text "QUIT" therefore
				// counts as missing, while "Quit" passes.
				if ((text == "<missing>") || (text == KzTools::TypeCodeText(codes.back())) || (text.empty()))
				{
					ADD_FAILURE() << line.where << ": " << table << " has no text at " << key << " (\"" << text << "\")";
					return (std::string());
				}

				return (text);
			}

			// The table describes the group: NODE holds the group node's name, NODE/COUN the
			// number of members, and NODE/0001 onwards their names. An ASSERT leaves only this
			// method, so the calling test goes on with its next line.
			void CheckGroup(const ManifestLine& line)
			{
				const std::string& table = line.words[1];
				const Node *world = Tree(line.words[2]);
				ASSERT_NE(world, nullptr) << line.where;
				const Node *story = world;
				// Walks the whole world, root included, to the first locator of type 'stor'. The
				// group is then looked for below it only, so a node of the same name elsewhere
				// does not count.
				while ((story) && ((!AsLocator(story)) || (AsLocator(story)->GetLocatorType() != 'stor')))
				{
					story = world->GetNextNode(story);
				}

				ASSERT_NE(story, nullptr) << line.where << ": no story locator";
				std::string groupName = Text(line, table, "NODE");
				const Node *group = FindNamed(story, groupName);
				ASSERT_NE(group, nullptr) << line.where << ": no group " << groupName;
				int count = std::stoi(Text(line, table, "NODE/COUN"));
				EXPECT_GT(count, 0) << line.where;
				for (int i = 1; i <= count; i++)
				{
					char code[16];
					// Codes have four characters, so the number is padded with zeros: member 7 is
					// read from NODE/0007.
					snprintf(code, sizeof(code), "%04d", i);
					std::string name = Text(line, table, std::string("NODE/") + code);
					// A member may sit at any depth below the group. EXPECT keeps the loop going,
					// so one run reports every member that is lacking.
					EXPECT_NE(FindNamed(group, name), nullptr) << line.where << ": " << table << " names " << name << ", which " << groupName << " lacks";
				}
			}
	};
}

TEST_F(ContentManifestTest, EveryNameTheGameAsksForIsInTheBuiltData)
{
	std::vector<ManifestLine> lines = ReadManifests();
	// Without a lower bound the loop would pass on manifests that are empty or were not found.
	ASSERT_GT(lines.size(), 1000U);
	for (const ManifestLine& line : lines)
	{
		const std::vector<std::string>& w = line.words;
		auto resource = kResourceExtension.find(w[0]);
		// The word count is part of the match. A "world" line with three words fits no branch and
		// ends as "not understood".
		if ((resource != kResourceExtension.end()) && (w.size() == 2))
		{
			EXPECT_TRUE(Built(w[1], resource->second)) << line.where << ": " << w[1] << "." << resource->second << " is not built";
		}
		else if ((w[0] == "key") && (w.size() == 3))
		{
			// Text records the failure itself, so the result is not needed here.
			Text(line, w[1], w[2]);
		}
		else if ((w[0] == "soundkey") && (w.size() == 3))
		{
			// The text at this key is itself a resource name, so two things have to hold: the key
			// has a text, and the sound it names is built.
			std::string name = Text(line, w[1], w[2]);
			EXPECT_TRUE(Built(name, "wav")) << line.where << ": " << w[2] << " names the sound " << name << ", which is not built";
		}
		else if ((w[0] == "talk") && (w.size() == 3))
		{
			// A spoken line has its sound at TALK/x and its subtitle one code deeper at
			// TALK/x/SUBT. The two added codes leave at most three for the manifest's own part.
			std::string key = "TALK/" + w[2];
			std::string name = Text(line, w[1], key);
			EXPECT_TRUE(Built(name, "wav")) << line.where << ": the line's sound " << name << " is not built";
			Text(line, w[1], key + "/SUBT");
		}
		else if ((w[0] == "group") && (w.size() == 3))
		{
			CheckGroup(line);
		}
		else if ((w[0] == "collision") && (w.size() == 2))
		{
			// A loose file beside the packs, where the game's physics reads it.
			EXPECT_TRUE(std::filesystem::is_regular_file("Data/Game/" + w[1] + ".col")) << line.where << ": the collision file of " << w[1] << " is not built";
		}
		else if ((w[0] != "node") && (w[0] != "locator") && (!IsKindLine(w)))
		{
			// Lines about nodes, locators and kinds belong to the next test. An unknown first
			// word, or a resource or key line of the wrong length, fails here instead of being
			// passed over.
			ADD_FAILURE() << line.where << ": not understood";
		}
	}
}

TEST_F(ContentManifestTest, EveryWorldAndModelLoadsWithItsNamedNodesAndLocators)
{
	for (const ManifestLine& line : ReadManifests())
	{
		const std::vector<std::string>& w = line.words;
		if ((w[0] == "world") || (w[0] == "model"))
		{
			EXPECT_NE(Tree(w[1]), nullptr) << line.where << ": " << w[1] << " does not load";
			if (w[0] == "world")
			{
				// The way the game loads it: a world's tree starts at its root zone.
				EXPECT_EQ(TheWorldMgr->LoadWorld(w[1].c_str()), kEngineOkay) << line.where << ": the world manager refuses " << w[1];
				// The world manager's copy is separate from the tree cached by Tree. It is
				// unloaded before the next line so that each world is loaded on its own.
				TheWorldMgr->UnloadWorld();
			}
		}
		else if ((w[0] == "node") && (w.size() == 3))
		{
			const Node *root = Tree(w[1]);
			// Keeps a resource that does not load apart from one that merely lacks the node. It
			// ends the test at the first such line.
			ASSERT_NE(root, nullptr) << line.where << ": " << w[1] << " does not load";
			EXPECT_NE(FindPath(root, w[2]), nullptr) << line.where << ": " << w[1] << " has no node " << w[2];
		}
		else if ((w[0] == "locator") && (w.size() == 4))
		{
			const Node *root = Tree(w[1]);
			ASSERT_NE(root, nullptr) << line.where << ": " << w[1] << " does not load";
			// Null both when the path leads nowhere and when the node is no locator, so the
			// expectation below covers both cases.
			const LocatorMarker *locator = AsLocator(FindPath(root, w[3]));
			Type type = 0;
			ASSERT_TRUE(KzTools::ParseTypeCode(w[2], type)) << line.where;
			EXPECT_TRUE((locator) && (locator->GetLocatorType() == type)) << line.where << ": " << w[1] << " has no '" << w[2] << "' locator " << w[3];
		}
		else if (IsKindLine(w))
		{
			const Node *root = Tree(w[1]);
			ASSERT_NE(root, nullptr) << line.where << ": " << w[1] << " does not load";
			const Node *node = FindPath(root, w[3]);
			Type type = 0;
			ASSERT_TRUE(KzTools::ParseTypeCode(w[2], type)) << line.where;
			// The node is tested before CarriesKind, which reads it without a check.
			EXPECT_TRUE((node) && (CarriesKind(node, w[0], type))) << line.where << ": " << w[1] << " has no " << w[3] << " with the " << w[0] << " '" << w[2] << "'";
		}
	}
}

namespace
{
	// The texture names of the texture maps in the hand-made graphs of the materials in a subtree.
	std::vector<std::string> DropsTextures(const Node *root)
	{
		std::vector<std::string> names;
		for (const Node *node = root; node; node = root->GetNextNode(node))
		{
			// Only the geometry's first material counts, and of that only the first attribute,
			// which has to be a shader. Other nodes are passed over.
			const MaterialObject *material = (node->GetNodeType() == kNodeGeometry) ? static_cast<const Geometry *>(node)->GetMaterialObject(0) : nullptr;
			const Attribute *attribute = (material) ? material->GetAttributeList()->First() : nullptr;
			if ((!attribute) || (attribute->GetAttributeType() != kAttributeShader))
			{
				continue;
			}

			// Goes through the processes of the ambient graph. The const_cast is there only for
			// Cast's parameter; nothing in the graph is changed.
			for (const GraphNodeBase *process = static_cast<const ShaderAttribute *>(attribute)->GetAmbientGraph()->GetFirstNode(); process; process = process->Next())
			{
				const Process *p = GraphNode<Process, Route>::Cast(const_cast<GraphNodeBase *>(process));
				if (p->GetProcessType() == 'TEXM')
				{
					// Repeated names are kept, one for each texture map, so the result also tells
					// how many there are.
					names.push_back(static_cast<const TextureMapProcess *>(p)->GetTextureName());
				}
			}
		}

		return (names);
	}

	// Gives 0 for a null node, a node that is no light, a light without an object and an infinite
	// light. A test for a range above some minimum thus fails in all these cases.
	float PointLightRange(const Node *node)
	{
		if ((!node) || (node->GetNodeType() != kNodeLight))
		{
			return (0.0F);
		}

		const LightObject *object = static_cast<const Light *>(node)->GetObject();
		return (((object) && (object->GetLightType() != kLightInfinite)) ? static_cast<const PointLightObject *>(object)->GetLightRange() : 0.0F);
	}
}

// What the game finds in the data by kind as well as by name: the sun under its pivot and arm, the street
// lamps' lights and flares, the rain's sound sources, the bus's lamps and the glass the rain draws on.
TEST_F(ContentManifestTest, TheGameFindsItsLightsSourcesEffectsAndGlass)
{
	for (const char *name : {"world/m42World", "world/m42Tutorial"})
	{
		const Node *world = Tree(name);
		ASSERT_NE(world, nullptr) << name;
		const Node *sun = FindPath(world, "SunArm/Sun");
		ASSERT_NE(sun, nullptr) << name;
		// FindPath accepts Sun at any depth below SunArm. Going up exactly two nodes and expecting
		// SunPivot also checks that the arm is the sun's direct parent.
		const Node *pivot = sun->GetSuperNode()->GetSuperNode();
		EXPECT_EQ(std::string(pivot->GetNodeName() ? pivot->GetNodeName() : ""), "SunPivot") << name;
		EXPECT_EQ(sun->GetNodeType(), kNodeLight) << name;
		EXPECT_EQ(static_cast<const Light *>(sun)->GetLightType(), kLightInfinite) << name;

		for (const char *rain : {"SkyDome/rain", "SkyDome/rainBus"})
		{
			const Node *node = FindPath(world, rain);
			ASSERT_NE(node, nullptr) << name << " " << rain;
			ASSERT_EQ(node->GetNodeType(), kNodeSource) << name << " " << rain;
			const SourceObject *object = static_cast<const Source *>(node)->GetObject();
			ASSERT_NE(object, nullptr) << name << " " << rain;
			EXPECT_EQ(object->GetSourceType(), kSourceOmni) << name << " " << rain;
			ASSERT_NE(object->GetFirstSoundData(), nullptr) << name << " " << rain;
			// "SkyDome/" has eight characters, so rain + 8 is the bare node name:
			// "SkyDome/rainBus" must play "sound/ambience/rainBus".
			EXPECT_EQ(std::string(object->GetFirstSoundData()->GetSoundName()), std::string("sound/ambience/") + (rain + 8)) << name;
			EXPECT_NE(object->GetSourceFlags() & kSourceLoop, 0U) << name << " " << rain;
			EXPECT_EQ(object->GetSourceFlags() & kSourcePlay, 0U) << name << " " << rain << ": the weather starts it";
		}

		// Each lamp: its last light reaches the street, and its flares have their texture.
		int32 lamps = 0;
		for (const Node *node = world; node; node = world->GetNextNode(node))
		{
			const LocatorMarker *locator = AsLocator(node);
			if ((!locator) || (locator->GetLocatorType() != 'lamp'))
			{
				continue;
			}

			lamps++;
			const Node *light = nullptr;
			int32 flares = 0;
			// Visits everything below the lamp's locator, not just its direct subnodes.
			for (const Node *sub = node->GetFirstSubnode(); sub; sub = node->GetNextNode(sub))
			{
				// Each light found replaces the one before, so the last in tree order remains.
				// With none, light stays null and its range of 0 fails the check below.
				light = (sub->GetNodeType() == kNodeLight) ? sub : light;
				if ((sub->GetNodeType() == kNodeEffect) && (static_cast<const Effect *>(sub)->GetEffectType() == kEffectFlare))
				{
					const FlareEffectObject *flare = static_cast<const FlareEffect *>(sub)->GetObject();
					EXPECT_TRUE((flare) && (std::string(flare->GetTextureName()) == "texture/FireFlare")) << name << " " << node->GetNodeName();
					flares++;
				}
			}

			EXPECT_GT(PointLightRange(light), 10.0F) << name << " " << node->GetNodeName();
			EXPECT_GT(flares, 0) << name << " " << node->GetNodeName();
		}

		// A world without a single lamp would otherwise pass, since the checks above would not run
		// at all.
		EXPECT_GT(lamps, 0) << name;
	}

	const Node *bus = Tree("model/bus/playerBus");
	ASSERT_NE(bus, nullptr);
	// Comparing whole lists fixes the number of texture maps as well as their names. A missing
	// node gives an empty list and fails too.
	EXPECT_EQ(DropsTextures(FindPath(bus, "chassis/frontGlass")), std::vector<std::string>{"texture/bus/rainFront"});
	// The left side's glass, and the right side's on either side of the rear door.
	EXPECT_EQ(DropsTextures(FindPath(bus, "chassis/GLASS_PIVOT")), (std::vector<std::string>{"texture/bus/rainSide", "texture/bus/rainSide", "texture/bus/rainSide"}));
	for (const char *beam : {"headlamps/LowBeam", "blendlamps/HighBeam"})
	{
		EXPECT_GT(PointLightRange(FindPath(bus, beam)), 20.0F) << beam;
	}
}

// The manifest test would pass on nothing: a name that is missing has to fail it.
TEST_F(ContentManifestTest, AMissingNameFails)
{
	ManifestLine line{"here", {"key", "game/Game", "MAIN/ZZZZ"}};
	testing::TestPartResultArray failures;
	{
		// While this object lives, failures on this thread go into the array and do not fail the
		// test. The inner block ends its life, so the checks after it report normally again.
		testing::ScopedFakeTestPartResultReporter reporter(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
		// The missing key adds one failure inside Text and returns an empty text, so this
		// expectation itself holds.
		EXPECT_EQ(Text(line, "game/Game", "MAIN/ZZZZ"), "");
		EXPECT_EQ(Text(line, "game/Game", "MAIN/QUIT"), "Quit");
	}

	// Exactly one: the missing key's. Had either expectation in the block failed, it would have
	// been caught and counted here too.
	EXPECT_EQ(failures.size(), 1);
	const Node *bus = Tree("model/bus/playerBus");
	ASSERT_NE(bus, nullptr);
	EXPECT_EQ(FindPath(bus, "chassis/nothing"), nullptr);
	// The counterpart to the line above: the same parent with a name that exists, so the null
	// there comes from the name and not from a search that finds nothing.
	EXPECT_NE(FindPath(bus, "chassis/chassisBounding"), nullptr);
}

namespace
{
	// The game's controller and property types that a level designer places; the others are made by code.
	const Type kPlacedControllers[] = {'pend', 'door', 'flck', 'trch', 'port', 'wind', 'ltng', 'dfog', 'dome', 'dcol', 'rdor', 'blnk', 'pybd', 'pyjt'};
	// A code has four characters, so 'wet ' needs its blank; without it the constant is a
	// different number and Listed would not match.
	const Type kPlacedProperties[] = {'jump', 'wet ', 'wlks', 'humn', 'info', 'carp', 'tire', 'traf', 'capt'};

	// The array's length is deduced from the argument, so a list can grow without a count to keep
	// in step.
	template <int count> bool Listed(const Type (&list)[count], Type type)
	{
		return (std::find(list, list + count, type) != list + count);
	}

	// The root itself is not considered and must not be null. With subnodesOnly the search stays
	// among its direct subnodes; otherwise it covers everything below.
	const LocatorMarker *FindLocator(const Node *root, Type type, bool subnodesOnly)
	{
		for (const Node *node = root->GetFirstSubnode(); node; node = (subnodesOnly) ? node->Next() : root->GetNextNode(node))
		{
			const LocatorMarker *locator = AsLocator(node);
			if ((locator) && (locator->GetLocatorType() == type))
			{
				return (locator);
			}
		}

		return (nullptr);
	}

	bool IsParticleSystem(const Node *node, Type type)
	{
		return ((node) && (CarriesKind(node, "particles", type)));
	}

	// What a placed kind needs of the nodes around it to do anything, as the controllers look for it when
	// they are set up: an empty text when it is there. A world that never rains (the menu's, whose weather
	// stays clear) needs no rain under its sky dome.
	std::string MissingWiring(const Node *node, bool rains = true)
	{
		// A node without a controller gets type 0, which matches none of the codes below. The jump
		// and particle checks at the end still apply to it. Only the first lack found is returned.
		const Controller *controller = node->GetController();
		Type type = (controller) ? controller->GetControllerType() : 0;
		if ((type == 'door') && ((!node->GetConnectedNode('OPEN')) || (!node->GetConnectedNode('CLOS'))))
		{
			return ("a door without its open and closed markers");
		}

		if (type == 'ltng')
		{
			int32 markers = 0;
			for (const Connector *connector = node->GetFirstConnector(); connector; connector = connector->Next())
			{
				const Node *target = static_cast<const Node *>(connector->GetTarget());
				// Counts connectors that lead to a marker, not different markers. One without a
				// target, or with a target of another kind, adds nothing.
				markers += ((target) && (target->GetNodeType() == kNodeMarker)) ? 1 : 0;
			}

			if (markers < 2)
			{
				return ("lightning without two markers to strike between");
			}
		}

		const Node *first = node->GetFirstSubnode();
		// The fog has to be the very first subnode; a fog space further along does not count.
		if ((type == 'dfog') && ((!first) || (first->GetNodeType() != kNodeSpace) || (static_cast<const Space *>(first)->GetSpaceType() != kSpaceFog)))
		{
			return ("distance fog whose first subnode is no fog");
		}

		if ((type == 'dome') && (rains))
		{
			bool rain = false;
			for (const Node *sub = first; sub; sub = sub->Next())
			{
				// Only direct subnodes of the dome are looked at, so rain nested deeper is not
				// found.
				rain |= IsParticleSystem(sub, 'rain');
			}

			if (!rain)
			{
				return ("a sky dome without its rain");
			}
		}

		// The fire locator is a sibling of the torch, so the search runs over the direct subnodes
		// of its parent.
		if ((type == 'trch') && ((!node->GetSuperNode()) || (!FindLocator(node->GetSuperNode(), 'fire', true))))
		{
			return ("a torch without a fire locator beside it");
		}

		if ((type == 'pend') && ((!FindLocator(node, 'cent', false)) || (!FindLocator(node, 'mass', false))))
		{
			return ("a pendulum without its centre and mass locators");
		}

		if (type == 'port')
		{
			const Node *super = node->GetSuperNode();
			const RemotePortal *portal = nullptr;
			for (const Node *sub = (super) ? super->GetFirstSubnode() : nullptr; sub; sub = sub->Next())
			{
				if ((sub->GetNodeType() == kNodePortal) && (static_cast<const Portal *>(sub)->GetPortalType() == kPortalRemote))
				{
					portal = static_cast<const RemotePortal *>(sub);
				}
			}

			// A portal can only have been found through a parent, so super is not null by the time
			// FindLocator gets it.
			if ((!portal) || (!FindLocator(super, 'cent', true)))
			{
				return ("a portal view without its remote portal and centre locator beside it");
			}

			// The second half of the wiring lies at the other end: the portal's object holds a
			// locator type, and the connected zone must have a locator of that type at some depth.
			const Zone *zone = portal->GetConnectedZone();
			const RemotePortalObject *object = static_cast<const RemotePortalObject *>(portal->GetObject());
			if ((!zone) || (!object) || (!FindLocator(zone, object->GetLocatorType(), false)))
			{
				return ("a portal view whose far zone has no locator of its portal's type");
			}
		}

		if (type == 'wind')
		{
			const Node *cloth = first;
			// Stops at the first direct subnode whose controller is 'CLTH', or runs off the end
			// with null.
			while ((cloth) && ((!cloth->GetController()) || (cloth->GetController()->GetControllerType() != 'CLTH')))
			{
				cloth = cloth->Next();
			}

			if (!cloth)
			{
				return ("wind without a cloth below it");
			}
		}

		if ((node->GetProperty('jump')) && (!node->GetConnectedNode('JUMP')))
		{
			return ("a jump without the place it lands");
		}

		bool spray = (IsParticleSystem(node, 'rain')) || (IsParticleSystem(node, 'mist')) || (IsParticleSystem(node, 'spla'));
		// The cast is valid because spray is true only after IsParticleSystem has checked the
		// node's kind.
		if ((spray) && (!static_cast<const ParticleSystem *>(node)->GetEmitter()))
		{
			return ("a particle system without its emitter");
		}

		return (std::string());
	}
}

// Every placed controller and property of the game's worlds and models sits on a node its registration
// accepts (as the world editor offers it), with the nodes it works with beside it.
TEST_F(ContentManifestTest, TheGamesKindsSitWhereTheyWorkWithWhatTheyNeed)
{
	// Counts listed controllers and properties, whether or not their node is accepted. The total
	// must exceed 64 * 5 + 42 = 362, so the test cannot pass by finding next to nothing.
	int32 placed = 0;
	for (const ManifestLine& line : ReadManifests())
	{
		const std::vector<std::string>& w = line.words;
		if (((w[0] != "world") && (w[0] != "model")) || (w.size() != 2))
		{
			continue;
		}

		const Node *root = Tree(w[1]);
		ASSERT_NE(root, nullptr) << line.where;
		for (const Node *node = root; node; node = root->GetNextNode(node))
		{
			std::string where = w[1] + " " + ((node->GetNodeName()) ? node->GetNodeName() : "(unnamed)");
			const Controller *controller = node->GetController();
			if ((controller) && (Listed(kPlacedControllers, controller->GetControllerType())))
			{
				// Null when the type was never registered. The expectation reports this in the
				// same way as a node that ValidNode turns down.
				const ControllerRegistration *registration = Registrable<Controller, ControllerRegistration>::FindRegistration(controller->GetControllerType());
				EXPECT_TRUE((registration) && (registration->ValidNode(node))) << where << ": its controller does not belong on it";
				placed++;
			}

			for (const Property *property = node->GetFirstProperty(); property; property = property->Next())
			{
				if (Listed(kPlacedProperties, property->GetPropertyType()))
				{
					const PropertyRegistration *registration = Registrable<Property, PropertyRegistration>::FindRegistration(property->GetPropertyType());
					EXPECT_TRUE((registration) && (registration->ValidNode(node))) << where << ": its property " << KzTools::TypeCodeText(property->GetPropertyType()) << " does not belong on it";
					placed++;
				}
			}

			// Runs for every node, not just those with a listed kind, because jumps and particle
			// systems have needs of their own. Only world/menu is excused from the rain.
			std::string missing = MissingWiring(node, w[1] != "world/menu");
			EXPECT_TRUE(missing.empty()) << where << ": " << missing;
		}
	}

	// The traffic cars' car and tire properties and the people's human properties alone, and the worlds' more.
	EXPECT_GT(placed, 64 * 5 + 42);
}

// The check finds what a controller lacks: a door whose markers are gone, and lightning whose two markers
// were collapsed onto one connector.
TEST_F(ContentManifestTest, AKindWithoutWhatItNeedsIsFound)
{
	std::string error;
	// Builds the tree straight from source text, with no built data involved. When that fails the
	// root is null and error holds the reason, which the ASSERT prints.
	std::unique_ptr<Node> root(KzTools::BuildWorldSource(
		"node \"Root\" {\n"
		"  node \"Door\" { controller door { } }\n"
		"  node LITE PONT \"Bolt\" { object LITE PONT { }\n controller ltng { }\n connect BOLT \"A\"\n connect BOLT \"B\" }\n"
		"  node MARK LOCA \"A\" { }\n"
		"  node MARK LOCA \"B\" { }\n"
		"  node \"Sign\" { controller pend { }\n node MARK LOCA \"Centre\" { setting LOCA TYPE \"cent\" } }\n"
		"}\n", error));
	ASSERT_NE(root, nullptr) << error;
	EXPECT_EQ(MissingWiring(FindNamed(root.get(), "Door")), "a door without its open and closed markers");
	EXPECT_EQ(MissingWiring(FindNamed(root.get(), "Bolt")), "lightning without two markers to strike between");
	// Sign has its 'cent' locator but no 'mass', so this shows that one of the two is not enough.
	EXPECT_EQ(MissingWiring(FindNamed(root.get(), "Sign")), "a pendulum without its centre and mass locators");
	// A plain marker needs nothing, which shows that the check does not complain about every node.
	EXPECT_EQ(MissingWiring(FindNamed(root.get(), "A")), "");
}
