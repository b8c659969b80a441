/*
 * Turns the text form of a world into a node tree, and a tree into a world file. The text is split
 * into statements at line ends and braces, and a recursive parser walks them with one shared
 * position, making nodes, objects, controllers and properties through the engine's factories as it
 * meets them. What may refer to nodes further on (connections, meshes with bones, merge groups) is
 * only noted, and is worked off in a fixed order once the root is closed. Generators produce more
 * source text, which goes through a parser of its own. A failure frees the tree and leaves one
 * message.
 */
#include "WorldSource.h"
#include "ContentGenerators.h"
#include "MeshSource.h"
#include "SourceText.h"
#include "SurfaceMaterial.h"
#include "controllers/Controller.h"
#include "controllers/Expression.h"
#include "controllers/Method.h"
#include "controllers/ScriptController.h"
#include "controllers/ScriptObject.h"
#include "geometry/Geometry.h"
#include "geometry/MeshGeometry.h"
#include "geometry/Primitive.h"
#include "graphics/Material.h"
#include "core/Packing.h"
#include "interface/Setting.h"
#include "world/Bone.h"
#include "world/Connector.h"
#include "world/Marker.h"
#include "world/Model.h"
#include "world/Path.h"
#include "world/Portal.h"
#include "world/Node.h"
#include "world/NodeTree.h"
#include "world/Object.h"
#include "world/Property.h"
#include "world/Registration.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

using namespace Kz;
using namespace KzTools;

namespace
{
	// Declared early because the parser looks generators up, while the map can only be filled
	// after the generator functions at the end.
	std::map<std::string, WorldGenerator>& GetGenerators(void);

	// The factories read their kinds from packed codes (a kind, then the subtypes its factory looks for), so
	// the source packs the codes it names.
	constexpr size_t kMaxKindCodes = 4;

	// More than any object kind has: a box's three, a truncated cone's four.
	constexpr int32 kMaxObjectSizeCount = 8;

	// The type codes of a block's first line, in order. Only the first count entries hold codes;
	// the rest stay 0.
	struct KindCodes
	{
		uint32		code[kMaxKindCodes] = {};
		size_t		count = 0;

		// The factories see the end of the data right after the codes.
		std::unique_ptr<Unpacker> Open(void) const
		{
			// The length covers just the codes in use: two codes give 8 bytes, so a factory
			// looking for a third finds the end. The unpacker is given a pointer into this object,
			// so the codes must outlive it.
			return (std::make_unique<Unpacker>(code, (uint32) (count * 4), kPackNativeOrder, kNodeTreeVersion));
		}

		std::string Text(void) const
		{
			std::string text;
			for (size_t a = 0; a < count; a++)
			{
				text += ((a != 0) ? " " : "") + TypeCodeText(code[a]);
			}

			return (text);
		}
	};

	// The settings of one category of a configurable, or its own settings (controllers and properties) when
	// the category is 0.
	class SettingList
	{
		private:

			// Borrowed, not owned: the configurable must stay alive as long as the list is used.
			Configurable	*configurable;
			Type			category;

		public:

			SettingList(Configurable *c, Type k) : configurable(c), category(k)
			{
			}

			int32 GetCount(void) const
			{
				return ((category != 0) ? configurable->GetCategorySettingCount(category) : configurable->GetSettingCount());
			}

			// The caller deletes the setting it gets. It may be null, which ApplySetting allows
			// for.
			Setting *Get(int32 index) const
			{
				return ((category != 0) ? configurable->GetCategorySetting(category, index, 0) : configurable->GetSetting(index));
			}

			// Changing a setting obtained from Get is not enough: the configurable takes the new
			// value only when the setting is handed back here.
			void Set(const Setting *setting) const
			{
				if (category != 0)
				{
					configurable->SetCategorySetting(category, setting);
				}
				else
				{
					configurable->SetSetting(setting);
				}
			}

			std::string Name(Type identifier) const
			{
				return (((category != 0) ? TypeCodeText(category) + " " : std::string()) + TypeCodeText(identifier));
			}
	};

	// Gives a setting the value in the form it takes: a menu an item index, a box true or false, the others
	// a number, a colour or text.
	bool SetSettingValue(Setting *setting, const std::string& value)
	{
		float number = 0.0F;
		int32 integer = 0;
		uint32 color = 0;
		// Menus are dealt with first, so that their index goes to the selection and never through
		// the SetValue calls below.
		if (setting->GetSettingType() == 'MENU')
		{
			// The items' titles come from string tables, so the count is not checked here.
			bool item = (ParseInteger(value, integer)) && (integer >= 0);
			if (item)
			{
				static_cast<MenuSetting *>(setting)->SetMenuSelection(integer);
			}

			return (item);
		}

		// From here on the forms are tried from the narrowest to the widest, and a setting that
		// declines one gets the next. The text "5" is offered as an integer, then as a float, and
		// in the end as plain text.
		if (((value == "true") || (value == "false")) && (setting->SetValue(value == "true")))
		{
			return (true);
		}

		if ((ParseInteger(value, integer)) && (setting->SetValue(integer)))
		{
			return (true);
		}

		if ((ParseFloat(value, number)) && (setting->SetValue(number)))
		{
			return (true);
		}

		if (ParseColor(value, color))
		{
			// Red is the lowest byte and alpha the highest, so 0xFF0000FF becomes red 1, green 0,
			// blue 0 and alpha 1.
			ColorRGBA rgba((float) (color & 0xFF) / 255.0F, (float) ((color >> 8) & 0xFF) / 255.0F, (float) ((color >> 16) & 0xFF) / 255.0F, (float) (color >> 24) / 255.0F);
			if (setting->SetValue(rgba))
			{
				return (true);
			}
		}

		// Text comes last because any value is text; tried earlier, it could take what was meant
		// as a number.
		return (setting->SetValue(value.c_str()));
	}

	// Applies a setting: finds the setting of the identifier in the list, gives it the value and hands it back.
	bool ApplySetting(const SettingList& list, Type identifier, const std::string& value, std::string& error)
	{
		int32 count = list.GetCount();
		for (int32 index = 0; index < count; index++)
		{
			// The first setting with the identifier decides the result, and later ones are not
			// looked at. Each setting fetched on the way is deleted here, matching or not.
			Setting *setting = list.Get(index);
			if ((!setting) || (setting->GetSettingIdentifier() != identifier))
			{
				delete setting;
				continue;
			}

			bool taken = SetSettingValue(setting, value);
			// A value that is not taken never reaches the configurable, which keeps what it had.
			if (taken)
			{
				list.Set(setting);
			}
			else
			{
				error = "the setting " + list.Name(identifier) + " does not take '" + value + "'";
			}

			delete setting;
			return (taken);
		}

		error = "there is no setting " + list.Name(identifier);
		return (false);
	}

	// Whether a property other than the node's name (which a node keeps as a property) sets the node apart.
	bool HasOwnProperty(const Node *node)
	{
		for (const Property *property = node->GetFirstProperty(); property; property = property->Next())
		{
			if (property->GetPropertyType() != Type('NAME'))
			{
				return (true);
			}
		}

		return (false);
	}

	// Geometry that may be drawn as part of a merged mesh: a single-material primitive, drawn opaque, that nothing
	// moves, names for a property or holds below it, hanging from the group through plain nodes only.
	bool Mergeable(const Node *node, const Node *group)
	{
		// Merging deletes the node, so anything hanging on it would be lost with it. A name alone
		// does not prevent merging, and the name then goes too.
		if ((node->GetNodeType() != kNodeGeometry) || (node->GetFirstSubnode()) || (node->GetController()) || (HasOwnProperty(node)) || (node->GetFirstConnector()))
		{
			return (false);
		}

		const Geometry *geometry = static_cast<const Geometry *>(node);
		const GeometryObject *object = geometry->GetGeometryObject();
		// Transparent geometry is turned away by kGeometryRenderEffect, which FinishGeometry sets.
		// The level count is above 0 only after the primitive is built, so this test needs
		// FinishGeometry to have run.
		if ((geometry->GetGeometryType() != kGeometryPrimitive) || (!object) || (object->GetGeometryLevelCount() < 1) || (geometry->GetMaterialCount() != 1)
				|| (geometry->GetExclusionFlags() != 0) || (geometry->GetShaderParameterCount() != 0) || (object->GetGeometryFlags() & (kGeometryInvisible | kGeometryRenderEffect)))
		{
			return (false);
		}

		// Only level 0 is looked at, as it is the one whose arrays are copied into the merged
		// mesh. Texture coordinates are optional; positions, normals and triangles are not.
		const GeometryLevel *level = object->GetGeometryLevel(0);
		if ((!level->GetArray(kArrayPosition)) || (!level->GetArray(kArrayNormal)) || (!level->GetArray(kArrayTriangle)) || (level->GetSkinData()))
		{
			return (false);
		}

		// The walk stops below the group, so the group itself may be of any kind or have a
		// controller. A controller on a node in between could move the geometry on its own, which
		// a merged mesh could not follow.
		for (const Node *super = node->GetSuperNode(); super != group; super = super->GetSuperNode())
		{
			if ((!super) || (super->GetNodeType() != 0) || (super->GetController()) || (HasOwnProperty(super)))
			{
				return (false);
			}
		}

		return (true);
	}

	// The node's transform relative to the group above it.
	Transform4D TransformInGroup(const Node *node, const Node *group)
	{
		// Each node above multiplies from the left. A node at (1, 0, 0) inside a node at (0, 0, 2)
		// ends at (1, 0, 2). The group's own transform stays out, because the merged mesh becomes
		// the group's subnode.
		Transform4D transform = node->GetNodeTransform();
		for (const Node *super = node->GetSuperNode(); (super) && (super != group); super = super->GetSuperNode())
		{
			transform = super->GetNodeTransform() * transform;
		}

		return (transform);
	}

	// Parses one source and is then discarded. Block readers share a rule: they start with
	// position on the block's opening line and, on success, leave it on the closing brace, from
	// where the caller's loop steps on.
	class WorldSourceParser
	{
		private:

			// A connector waits for the whole tree: its target may come later in the source.
			struct Connection
			{
				// A plain pointer into the tree being built. It is used only when the whole parse
				// of the root succeeded, since a failure on the way deletes nodes.
				Node			*node;
				Type			key;
				std::string		target;
				int				line;
			};

			// A mesh waits for the whole tree too: its bones may come later.
			struct PendingMesh
			{
				MeshGeometry	*node;
				MeshSource		source;
			};

			// Not changed once parsing has begun, so references to single lines stay valid while
			// nested blocks are read.
			std::vector<SourceLine>		lines;
			std::vector<Connection>		connections;
			std::vector<PendingMesh>	meshes;

			// Nodes whose static geometry is drawn merged, one mesh a material, once the tree is built.
			std::vector<std::pair<Node *, int>>		mergeGroups;

			// Objects given a name, which later nodes share; each holds a reference until the parse ends.
			std::map<std::string, Object *>		namedObjects;

			// Materials by name, and the one that geometry naming none draws with; references as above.
			std::map<std::string, MaterialObject *>		namedMaterials;
			// Made when the first geometry without a material turns up, and shared by all such
			// geometry of this source.
			MaterialObject								*plainMaterial = nullptr;
			std::set<const MaterialObject *>			transparentMaterials;
			// Index in lines of the statement being read.
			size_t						position = 0;
			// The caller's string. It has to be empty at the start, because Fail treats any text
			// in it as an earlier message.
			std::string&				error;
			int							depth = 0;

			bool Fail(int line, const std::string& what)
			{
				// The first message wins. An inner reader reports the exact cause, and the more
				// general failure its caller may add is dropped.
				if (error.empty())
				{
					error = LineError(line, what);
				}

				return (false);
			}

			bool ReadCodes(const SourceLine& line, size_t first, KindCodes& codes, std::string& name);
			bool ReadObjectSize(Object *object, const SourceLine& line);
			bool ReadSettingBlock(Configurable *configurable, const SourceLine& opening, Object *object = nullptr, std::vector<uint8> *chunks = nullptr);
			bool ReadStateChunk(const SourceLine& line, std::vector<uint8>& chunks);
			Controller *AddStateChunks(Controller *controller, const KindCodes& codes, const std::vector<uint8>& chunks, int line);
			MaterialObject *ReadMaterialObject(const SourceLine& line);
			bool ReadMaterial(Node *node, const SourceLine& line);
			bool ReadMesh(Node *node, const SourceLine& opening);
			bool ReadBoneIndex(Node *node, const SourceLine& line);
			bool ReadModelType(Node *node, const SourceLine& line);
			bool ReadScript(Node *node, const SourceLine& line);
			bool BuildMeshes(Node *root);
			bool ReadSetting(Configurable *configurable, const SourceLine& line);
			Node *ReadNode(const SourceLine& opening);
			bool ReadNodeLine(Node *node, const SourceLine& line, Transform4D& transform);
			bool Generate(Node *node, const SourceLine& line);
			bool ReadPathSegment(Node *node, const SourceLine& line);
			bool Connect(Node *root);
			bool FinishGeometry(Node *node);
			bool MergeStaticGeometry(Node *group, int line);

			bool MergeGroups(void)
			{
				for (const auto& group : mergeGroups)
				{
					if (!MergeStaticGeometry(group.first, group.second))
					{
						return (false);
					}
				}

				return (true);
			}

		public:

			explicit WorldSourceParser(std::string& e) : error(e)
			{
			}

			~WorldSourceParser()
			{
				// Only the parser's own references go here; nodes that use these objects and
				// materials keep theirs, so the finished tree outlives the parser.
				for (auto& named : namedObjects)
				{
					named.second->Release();
				}

				for (auto& named : namedMaterials)
				{
					named.second->Release();
				}

				if (plainMaterial)
				{
					plainMaterial->Release();
				}
			}

			Node *Parse(const std::string& text);
	};

	// Reads from the word at index first. For node GEOM MESH "Hull" { the codes are GEOM and MESH
	// and the name is Hull; for node { there are no codes and the name is empty. Callers that need
	// a kind must check for a count of 0.
	bool WorldSourceParser::ReadCodes(const SourceLine& line, size_t first, KindCodes& codes, std::string& name)
	{
		// KIND [SUBTYPE ...] ["name"] {: the name is the word in quotes.
		const std::vector<std::string>& words = line.words;
		if ((words.size() < first + 1) || (words.back() != "{") || (line.quoted.back()))
		{
			return (Fail(line.number, "a block ends its first line with {"));
		}

		size_t end = words.size() - 1;
		name.clear();
		if ((end > first) && (line.quoted[end - 1]))
		{
			name = words[end - 1];
			end--;
		}

		codes = KindCodes();
		for (size_t a = first; a < end; a++)
		{
			// The count is tested before the code is parsed, since parsing writes straight into
			// the next entry of the fixed array.
			if ((codes.count == kMaxKindCodes) || (line.quoted[a]) || (!ParseTypeCode(words[a], codes.code[codes.count])))
			{
				return (Fail(line.number, "a kind is up to four type codes of at most four characters"));
			}

			codes.count++;
		}

		return (true);
	}

	// "setting CATEGORY IDENTIFIER value" for a category of settings, "setting IDENTIFIER value" for a
	// controller's or property's own.
	bool WorldSourceParser::ReadSetting(Configurable *configurable, const SourceLine& line)
	{
		const std::vector<std::string>& words = line.words;
		uint32 category = 0;
		uint32 identifier = 0;
		// Four words mean a category. With three, category stays 0, which SettingList takes as the
		// configurable's own settings.
		bool categoryForm = (words.size() == 4) && (!line.quoted[1]) && (ParseTypeCode(words[1], category));
		// The identifier is the word before the value in both forms. The word count is tested
		// first, so a line with too few words is refused before that index is used.
		if (((!categoryForm) && (words.size() != 3)) || (line.quoted[words.size() - 2]) || (!ParseTypeCode(words[words.size() - 2], identifier)))
		{
			return (Fail(line.number, "a setting is: setting CATEGORY IDENTIFIER value, or setting IDENTIFIER value for a controller's or property's own"));
		}

		std::string message;
		return ((ApplySetting(SettingList(configurable, category), identifier, words.back(), message)) ? true : Fail(line.number, message));
	}

	bool WorldSourceParser::ReadObjectSize(Object *object, const SourceLine& line)
	{
		float size[kMaxObjectSizeCount] = {};

		// A portal reports no size of its own, but without a polygon it is never seen through: its size is the
		// rectangle's width and height.
		bool portal = (object->GetObjectType() == 'PORT');
		// The object fills the array and says how many numbers it has; the source must then give
		// exactly that many. Two sizes need three words, the keyword included. A count below 1
		// means that this kind takes no size line.
		int32 count = (portal) ? 2 : object->GetObjectSize(size);
		if ((count < 1) || ((int32) line.words.size() != count + 1))
		{
			return (Fail(line.number, "this object's size is " + std::to_string(count) + " numbers"));
		}

		for (int32 a = 0; a < count; a++)
		{
			if ((!ParseFloat(line.words[(size_t) a + 1], size[a])) || (size[a] < 0.0F))
			{
				return (Fail(line.number, "a size is a number not below 0"));
			}
		}

		if (portal)
		{
			static_cast<PortalObject *>(object)->SetPortalSize(Vector2D(size[0], size[1]));
			return (true);
		}

		object->SetObjectSize(size);
		return (true);
	}

	// "chunk CODE VALUE ...": a chunk of the controller's own state, as its class packs it, of 32-bit values
	// (a value with a point or an exponent is a float, any other an integer).
	bool WorldSourceParser::ReadStateChunk(const SourceLine& line, std::vector<uint8>& chunks)
	{
		const std::vector<std::string>& words = line.words;
		uint32 code = 0;
		if ((words.size() < 3) || (line.quoted[1]) || (!ParseTypeCode(words[1], code)))
		{
			return (Fail(line.number, "a chunk is: chunk CODE VALUE ..."));
		}

		std::vector<uint32> values;
		for (size_t a = 2; a < words.size(); a++)
		{
			const std::string& word = words[a];
			// The spelling picks the type: 3 is an integer, while 3.0 and 3e0 are floats.
			bool real = (word.find_first_of(".eE") != std::string::npos);
			float f = 0.0F;
			char *end = nullptr;
			long n = std::strtol(word.c_str(), &end, 10);
			// For an integer, a character left over after the digits refuses the word, so 12a
			// fails.
			if ((line.quoted[a]) || ((real) && (!ParseFloat(word, f))) || ((!real) && ((word.empty()) || (*end != 0))))
			{
				return (Fail(line.number, "a chunk value is a number"));
			}

			// A float is copied bit for bit, not converted: 1.5 is stored as 0x3FC00000.
			uint32 bits = (uint32) (int32) n;
			if (real)
			{
				std::memcpy(&bits, &f, 4);
			}

			values.push_back(bits);
		}

		// The header's size counts the values alone: two values give 8, and the header and values
		// are appended to whatever earlier chunk lines left.
		ChunkHeader header{code, (uint32) (values.size() * 4)};
		const uint8 *h = reinterpret_cast<const uint8 *>(&header);
		chunks.insert(chunks.end(), h, h + sizeof(ChunkHeader));
		const uint8 *v = reinterpret_cast<const uint8 *>(values.data());
		chunks.insert(chunks.end(), v, v + values.size() * 4);
		return (true);
	}

	// The controller packed, its last chunk list given the chunks before its end, and read back as a new
	// controller of the kind, which replaces it; null after a failure.
	Controller *WorldSourceParser::AddStateChunks(Controller *controller, const KindCodes& codes, const std::vector<uint8>& chunks, int line)
	{
		// The first pass has no buffer and only measures; the second writes into a buffer of that
		// size.
		Packer measure;
		controller->Pack(measure, 0);
		std::vector<uint8> bytes(measure.GetSize());
		Packer packer(bytes.data(), (uint32) bytes.size());
		controller->Pack(packer, 0);
		if ((packer.Overflowed()) || (bytes.size() < sizeof(ChunkHeader)))
		{
			Fail(line, "the controller cannot be packed");
			return (nullptr);
		}

		// The packed state ends with a terminator chunk of one header. It is cut off so that the
		// new chunks join the same list, and put back after them; otherwise reading would stop
		// before reaching them.
		bytes.resize(bytes.size() - sizeof(ChunkHeader));
		bytes.insert(bytes.end(), chunks.begin(), chunks.end());
		const uint8 *end = reinterpret_cast<const uint8 *>(&TerminatorChunk);
		bytes.insert(bytes.end(), end, end + sizeof(ChunkHeader));

		// A fresh controller is made from the same codes, because the packed data holds the state
		// and not the kind. The old controller is left to the caller, which deletes it whether or
		// not this succeeds.
		std::unique_ptr<Unpacker> kind = codes.Open();
		Controller *restored = Registrable<Controller, ControllerRegistration>::Construct(*kind);
		if (!restored)
		{
			Fail(line, "no controller kind " + codes.Text());
			return (nullptr);
		}

		Unpacker data(bytes.data(), (uint32) bytes.size(), kPackNativeOrder, kNodeTreeVersion);
		restored->Unpack(data, 0);
		// The result is known only after unpacking, so a controller that rejects a chunk has to be
		// deleted here.
		if (data.GetResult() != kEngineOkay)
		{
			delete restored;
			Fail(line, "the controller does not read its chunks");
			return (nullptr);
		}

		return (restored);
	}

	// The optional arguments say what the block may hold besides settings: size lines with an
	// object, chunk lines with a chunk list. Without them, such a line is an error like any other
	// word.
	bool WorldSourceParser::ReadSettingBlock(Configurable *configurable, const SourceLine& opening, Object *object, std::vector<uint8> *chunks)
	{
		for (position++; position < lines.size(); position++)
		{
			const SourceLine& line = lines[position];
			if ((line.words.size() == 1) && (line.words[0] == "}"))
			{
				return (true);
			}

			if ((line.words[0] == "size") && (object))
			{
				if (!ReadObjectSize(object, line))
				{
					return (false);
				}

				continue;
			}

			if ((line.words[0] == "chunk") && (chunks))
			{
				if (!ReadStateChunk(line, *chunks))
				{
					return (false);
				}

				continue;
			}

			if (line.words[0] != "setting")
			{
				return (Fail(line.number, "only settings go in this block"));
			}

			if (!ReadSetting(configurable, line))
			{
				return (false);
			}
		}

		return (Fail(opening.number, "the block is not closed"));
	}

	// "material "name" { ... }" makes a material, "material "name"" takes one made before; null after a
	// failure. The parser keeps the reference.
	MaterialObject *WorldSourceParser::ReadMaterialObject(const SourceLine& line)
	{
		const std::vector<std::string>& words = line.words;
		// The form is decided by the words alone: material "Glass" { opens a block, and material
		// "Glass" looks the name up.
		bool block = ((words.size() == 3) && (line.quoted[1]) && (words[2] == "{") && (!line.quoted[2]));
		if (((words.size() != 2) && (!block)) || (!line.quoted[1]))
		{
			Fail(line.number, "a material is: material \"name\" { ... }, or material \"name\" for one made before");
			return (nullptr);
		}

		if (!block)
		{
			auto found = namedMaterials.find(words[1]);
			if (found == namedMaterials.end())
			{
				Fail(line.number, "no material named \"" + words[1] + "\" before");
				return (nullptr);
			}

			return (found->second);
		}

		std::vector<std::string> statements;
		// The block's lines are joined into one run of words, so ReadSurfaceLook sees no line ends
		// and its errors are reported at the opening line.
		for (position++; (position < lines.size()) && ((lines[position].words.size() != 1) || (lines[position].words[0] != "}")); position++)
		{
			statements.insert(statements.end(), lines[position].words.begin(), lines[position].words.end());
		}

		SurfaceLook look;
		std::string message;
		if (position == lines.size())
		{
			Fail(line.number, "the block is not closed");
			return (nullptr);
		}

		if (!ReadSurfaceLook(statements, look, message))
		{
			Fail(line.number, message);
			return (nullptr);
		}

		MaterialObject *material = NewSurfaceMaterial(look);
		if (look.Transparent())
		{
			transparentMaterials.insert(material);
		}

		// The map takes over the reference from NewSurfaceMaterial. When the name is taken, no one
		// else holds the new material, so it is released at once.
		if (!namedMaterials.emplace(words[1], material).second)
		{
			material->Release();
			Fail(line.number, "a material named \"" + words[1] + "\" is there already");
			return (nullptr);
		}

		return (material);
	}

	// A geometry node draws with its material, and a transparent material makes its geometry drawn late,
	// blended; a material made in another node is only named for later use.
	bool WorldSourceParser::ReadMaterial(Node *node, const SourceLine& line)
	{
		// Determined before the material is read, as ReadMaterialObject moves position to the end
		// of the block.
		bool block = (line.words.back() == "{");
		MaterialObject *material = ReadMaterialObject(line);
		if (!material)
		{
			return (false);
		}

		if (node->GetNodeType() != kNodeGeometry)
		{
			// Outside geometry a block is useful, since it names a material for later nodes, but a
			// bare reference would have no effect and is refused.
			return ((block) ? true : Fail(line.number, "only geometry draws with a material"));
		}

		static_cast<Geometry *>(node)->SetMaterialObject(0, material);
		return (true);
	}

	// The statements of a mesh block, kept until the tree is whole.
	bool WorldSourceParser::ReadMesh(Node *node, const SourceLine& opening)
	{
		if ((opening.words.size() != 2) || (opening.words[1] != "{") || (node->GetNodeType() != kNodeGeometry) || (static_cast<Geometry *>(node)->GetGeometryType() != kGeometryMesh))
		{
			return (Fail(opening.number, "a mesh block (mesh {) belongs to a node GEOM MESH"));
		}

		PendingMesh mesh{static_cast<MeshGeometry *>(node), MeshSource()};
		mesh.source.line = opening.number;
		for (position++; position < lines.size(); position++)
		{
			const SourceLine& line = lines[position];
			if ((line.words.size() == 1) && (line.words[0] == "}"))
			{
				meshes.push_back(mesh);
				return (true);
			}

			if (line.words[0] == "material")
			{
				MaterialObject *material = ReadMaterialObject(line);
				if (!material)
				{
					return (false);
				}

				// The place among the mesh lines matters, so the material is added to the source
				// as soon as it is met.
				AddMeshMaterial(mesh.source, material);
				continue;
			}

			std::string message;
			if (!ReadMeshLine(line, mesh.source, message))
			{
				return (Fail(line.number, message));
			}
		}

		return (Fail(opening.number, "the block is not closed"));
	}

	bool WorldSourceParser::ReadBoneIndex(Node *node, const SourceLine& line)
	{
		int32 index = -1;
		// The range is that of an unsigned 16-bit number. The index starts at -1, so a word that
		// fails to parse cannot pass as bone 0.
		if ((node->GetNodeType() != kNodeBone) || (line.words.size() != 2) || (!ParseInteger(line.words[1], index)) || (index < 0) || (index > 65535))
		{
			return (Fail(line.number, "a bone's index is: index N, from 0 to 65535"));
		}

		static_cast<Bone *>(node)->SetBoneIndex(index);
		return (true);
	}

	// The registered model a model node is an instance of, which the world makes it from when it is loaded.
	bool WorldSourceParser::ReadModelType(Node *node, const SourceLine& line)
	{
		uint32 type = 0;
		if ((node->GetNodeType() != kNodeModel) || (line.words.size() != 2) || (line.quoted[1]) || (!ParseTypeCode(line.words[1], type)))
		{
			return (Fail(line.number, "a model node's type is: model TYPE"));
		}

		static_cast<Model *>(node)->SetModelType(type);
		return (true);
	}

	// A script controller whose script runs the methods in the order named, each after the one before. A quoted
	// word is an expression: the method after it runs only when it is true. Each name an expression reads is
	// an integer value of the script, 0 until a method writes it.
	bool WorldSourceParser::ReadScript(Node *node, const SourceLine& line)
	{
		if ((line.words.size() < 2) || (node->GetController()))
		{
			return (Fail(line.number, "a script is: script METHOD or \"EXPRESSION\" ..., on a node without a controller"));
		}

		ScriptObject *object = new ScriptObject;
		ScriptController *controller = new ScriptController;
		controller->SetScriptObject(object);
		object->Release();
		// The controller goes on the node before the methods are read. On a later failure nothing
		// needs freeing here, because ReadNode deletes the node with all it holds.
		node->SetController(controller);

		Method *previous = nullptr;
		for (size_t i = 1; i < line.words.size(); i++)
		{
			Method *method = nullptr;
			if (line.quoted[i])
			{
				ExpressionMethod *expression = new ExpressionMethod;
				// Added to the graph before its text is checked, so that a bad expression is freed
				// along with the script.
				object->GetMethodGraph()->AddNode(expression);
				if (!expression->SetExpressionText(line.words[i].c_str()))
				{
					return (Fail(line.number, "not an expression: " + line.words[i]));
				}

				for (const ExpressionNode *part = expression->GetRootNode(); part; part = expression->GetRootNode()->GetNextNode(part))
				{
					// A name is declared once per script: later uses, in this expression or
					// another, find the value already there.
					if ((part->GetNodeType() == kExpressionValue) && (!object->GetValue(static_cast<const ValueExpressionNode *>(part)->GetValueName())))
					{
						Value *value = new IntegerValue(0);
						value->SetValueName(static_cast<const ValueExpressionNode *>(part)->GetValueName());
						object->AddValue(value);
					}
				}

				method = expression;
			}
			else
			{
				uint32 type = 0;
				method = (ParseTypeCode(line.words[i], type)) ? Method::New(type) : nullptr;
				if (!method)
				{
					return (Fail(line.number, "no method kind " + line.words[i]));
				}

				object->GetMethodGraph()->AddNode(method);
			}

			if (previous)
			{
				// A fiber leaving an expression is followed only on a true result; one leaving any
				// other method has no condition. Two expressions in a row therefore work as an
				// "and": the second is evaluated only when the first is true.
				new Fiber(previous, method, (previous->GetMethodType() == kMethodExpression) ? (uint32) Fiber::kFiberTrue : 0U);
			}

			previous = method;
		}

		return (true);
	}

	bool WorldSourceParser::BuildMeshes(Node *root)
	{
		// Bones are numbered over the whole tree first, so that the meshes built next can refer to
		// them.
		NumberBones(root);
		for (PendingMesh& mesh : meshes)
		{
			std::string message;
			if (!BuildMesh(mesh.node, mesh.source, message))
			{
				return (Fail(mesh.source.line, message));
			}
		}

		return (true);
	}

	bool WorldSourceParser::Generate(Node *node, const SourceLine& line)
	{
		auto found = GetGenerators().find((line.words.size() > 1) ? line.words[1] : std::string());
		if (found == GetGenerators().end())
		{
			return (Fail(line.number, "no generator '" + ((line.words.size() > 1) ? line.words[1] : std::string()) + "'"));
		}

		std::string source;
		std::string message;
		if (!found->second(std::vector<std::string>(line.words.begin() + 2, line.words.end()), source, message))
		{
			return (Fail(line.number, message));
		}

		// The generated nodes are read as a source of their own and moved under the node.
		std::string inner;
		// The inner parser is separate: names of objects and materials in this source are unknown
		// to it, and its connections are resolved among the generated nodes only. It gets its own
		// error string because BuildWorldSource clears the one it is given.
		Node *generated = BuildWorldSource("node {\n" + source + "}\n", inner);
		if (!generated)
		{
			return (Fail(line.number, "generator " + line.words[1] + ": " + inner));
		}

		// The loop ends because appending a subnode elsewhere takes it away from the generated
		// root, so each pass finds the next one first.
		while (Node *subnode = generated->GetFirstSubnode())
		{
			node->AppendSubnode(subnode);
		}

		delete generated;
		return (true);
	}

	// A piece of a path marker's path: "segment LINE" and two points, "segment BEZR" and four.
	bool WorldSourceParser::ReadPathSegment(Node *node, const SourceLine& line)
	{
		const std::vector<std::string>& words = line.words;
		if ((node->GetNodeType() != kNodeMarker) || (static_cast<Marker *>(node)->GetMarkerType() != kMarkerPath))
		{
			return (Fail(line.number, "only a path marker has segments"));
		}

		// An unknown kind gives 0 points and is refused below. LINE needs 2 + 2 * 3 = 8 words and
		// BEZR 2 + 4 * 3 = 14.
		size_t pointCount = (words.size() > 1) ? ((words[1] == "LINE") ? 2 : ((words[1] == "BEZR") ? 4 : 0)) : 0;
		if ((pointCount == 0) || (words.size() != 2 + pointCount * 3))
		{
			return (Fail(line.number, "a segment is LINE and two points or BEZR and four, each three numbers"));
		}

		Point3D p[4];
		for (size_t a = 0; a < pointCount * 3; a++)
		{
			float value = 0.0F;
			if (!ParseFloat(words[a + 2], value))
			{
				return (Fail(line.number, "a point is three numbers"));
			}

			// Numbers run point by point: number 7, counted from 0, goes to p[2][1], the y of the
			// third point.
			p[a / 3][(int32) (a % 3)] = value;
		}

		Path *path = static_cast<PathMarker *>(node)->GetPath();
		path->AppendComponent((pointCount == 2) ? static_cast<PathComponent *>(new LinearPathComponent(p[0], p[1])) : new BezierPathComponent(p[0], p[1], p[2], p[3]));
		return (true);
	}

	// Handles one statement of a node, with any block it opens. The position and rotation lines
	// only change the caller's transform. A keyword with the wrong number of words may match no
	// case and ends at the message at the bottom, as position 1 2 does.
	bool WorldSourceParser::ReadNodeLine(Node *node, const SourceLine& line, Transform4D& transform)
	{
		const std::vector<std::string>& words = line.words;
		const std::string& key = words[0];
		if ((key == "position") && (words.size() == 4))
		{
			float v[3];
			for (int a = 0; a < 3; a++)
			{
				if (!ParseFloat(words[(size_t) a + 1], v[a]))
				{
					return (Fail(line.number, "a position is three numbers"));
				}
			}

			transform.SetTranslation(Point3D(v[0], v[1], v[2]));
			return (true);
		}

		if ((key == "rotation") && (words.size() == 3))
		{
			float degrees = 0.0F;
			if ((!ParseFloat(words[2], degrees)) || ((words[1] != "x") && (words[1] != "y") && (words[1] != "z")))
			{
				return (Fail(line.number, "a rotation is an axis x, y or z and degrees"));
			}

			// Degrees to radians: 90 becomes about 1.5708.
			float r = degrees * 0.017453292519943295F;
			float c = cosf(r);
			float s = sinf(r);
			Matrix3D m;
			if (words[1] == "x")
			{
				m.Set(1.0F, 0.0F, 0.0F, 0.0F, c, -s, 0.0F, s, c);
			}
			else if (words[1] == "y")
			{
				m.Set(c, 0.0F, s, 0.0F, 1.0F, 0.0F, -s, 0.0F, c);
			}
			else
			{
				m.Set(c, -s, 0.0F, s, c, 0.0F, 0.0F, 0.0F, 1.0F);
			}

			Point3D translation = transform.GetTranslation();
			// The new rotation multiplies from the left, so rotations apply in the order written,
			// about the fixed axes of the parent. The translation is put back unrotated, which
			// makes the order of position and rotation lines irrelevant.
			transform = Transform4D(m * transform.GetMatrix3D(), translation);
			return (true);
		}

		if (key == "setting")
		{
			return (ReadSetting(node, line));
		}

		if (key == "generate")
		{
			return (Generate(node, line));
		}

		if (key == "segment")
		{
			return (ReadPathSegment(node, line));
		}

		if (key == "material")
		{
			return (ReadMaterial(node, line));
		}

		if (key == "mesh")
		{
			return (ReadMesh(node, line));
		}

		if (key == "merge")
		{
			if (line.words.size() != 1)
			{
				return (Fail(line.number, "merge stands alone"));
			}

			// Only noted: the primitives have no triangles yet, and later lines may still add
			// nodes to the group.
			mergeGroups.emplace_back(node, line.number);
			return (true);
		}

		if (key == "index")
		{
			return (ReadBoneIndex(node, line));
		}

		if (key == "model")
		{
			return (ReadModelType(node, line));
		}

		if (key == "script")
		{
			return (ReadScript(node, line));
		}

		if (key == "connect")
		{
			Type connectorKey = 0;
			if ((words.size() != 3) || (!ParseTypeCode(words[1], connectorKey)) || (!line.quoted[2]))
			{
				return (Fail(line.number, "a connection is: connect KEY \"node name\""));
			}

			connections.push_back({node, connectorKey, words[2], line.number});
			return (true);
		}

		if (key == "node")
		{
			Node *subnode = ReadNode(line);
			if (subnode)
			{
				node->AppendSubnode(subnode);
			}

			return (subnode != nullptr);
		}

		// A quoted word right after the keyword, with no brace, shares an object made earlier.
		// This has to be tested before the block form, which expects a kind there.
		if ((key == "object") && (words.size() == 2) && (line.quoted[1]))
		{
			auto found = namedObjects.find(words[1]);
			if (found == namedObjects.end())
			{
				return (Fail(line.number, "no object named \"" + words[1] + "\" before"));
			}

			node->SetObject(found->second);
			return (true);
		}

		KindCodes codes;
		std::string name;
		if ((key == "object") || (key == "controller") || (key == "property"))
		{
			if ((!ReadCodes(line, 1, codes, name)) || (codes.count == 0))
			{
				return (Fail(line.number, "'" + key + "' names its kind"));
			}

			std::unique_ptr<Unpacker> data = codes.Open();
			if (key == "object")
			{
				Object *object = Object::Construct(*data);
				if (!object)
				{
					return (Fail(line.number, "no object kind " + codes.Text()));
				}

				node->SetObject(object);
				// Construct leaves one reference with the caller. For an unnamed object it is
				// given up at once and the node's remains; for a named one it passes to the map.
				if (name.empty())
				{
					object->Release();
				}
				else if (!namedObjects.emplace(name, object).second)
				{
					object->Release();
					return (Fail(line.number, "an object named \"" + name + "\" is there already"));
				}

				return (ReadSettingBlock(object, line, object));
			}

			if (key == "controller")
			{
				Controller *controller = Registrable<Controller, ControllerRegistration>::Construct(*data);
				if (!controller)
				{
					return (Fail(line.number, "no controller kind " + codes.Text()));
				}

				std::vector<uint8> chunks;
				// The controller is not on the node yet, because chunk lines may replace it with
				// another instance. Until it is attached, each failure has to delete it here.
				if (!ReadSettingBlock(controller, line, nullptr, &chunks))
				{
					delete controller;
					return (false);
				}

				if (!chunks.empty())
				{
					Controller *restored = AddStateChunks(controller, codes, chunks, line.number);
					delete controller;
					controller = restored;
					if (!controller)
					{
						return (false);
					}
				}

				node->SetController(controller);
				return (true);
			}

			Property *property = Property::Construct(*data);
			if (!property)
			{
				return (Fail(line.number, "no property kind " + codes.Text()));
			}

			// Attached before its settings are read, so a failure in the block needs no cleanup:
			// the property goes with the node.
			node->AddProperty(property);
			return (ReadSettingBlock(property, line));
		}

		return (Fail(line.number, "'" + key + "' is not understood in a node"));
	}

	Node *WorldSourceParser::ReadNode(const SourceLine& opening)
	{
		KindCodes codes;
		std::string name;
		if (!ReadCodes(opening, 1, codes, name))
		{
			return (nullptr);
		}

		std::unique_ptr<Unpacker> data = codes.Open();
		// A block without codes is a plain node, made directly since there is no code for the
		// factory to read.
		Node *node = (codes.count == 0) ? new Node : Node::Create(*data);
		if (!node)
		{
			Fail(opening.number, "no node kind " + codes.Text());
			return (nullptr);
		}

		if (!name.empty())
		{
			node->SetNodeName(name.c_str());
		}

		// Collected while the lines are read and given to the node once, at its closing brace. A
		// node with no such lines gets the identity.
		Transform4D transform;
		transform.SetIdentity();
		for (position++; position < lines.size(); position++)
		{
			const SourceLine& line = lines[position];
			if ((line.words.size() == 1) && (line.words[0] == "}"))
			{
				node->SetNodeTransform(transform);
				return (node);
			}

			if (!ReadNodeLine(node, line, transform))
			{
				// Subnodes are attached as soon as they are complete, so deleting this node frees
				// what was read below it. The failure then climbs through each enclosing node in
				// the same way.
				delete node;
				return (nullptr);
			}
		}

		Fail(opening.number, "the node is not closed");
		delete node;
		return (nullptr);
	}

	// Searches depth first, a node before its subnodes, so among equal names the one that comes
	// first in the source is found. The root counts too.
	const Node *FindNamedNode(const Node *node, const std::string& name)
	{
		if ((node->GetNodeName()) && (name == node->GetNodeName()))
		{
			return (node);
		}

		for (const Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			const Node *found = FindNamedNode(subnode, name);
			if (found)
			{
				return (found);
			}
		}

		return (nullptr);
	}

	// Each connection goes to the first node of its name in the tree: through the kind's own connector of the
	// key, or a connector of its own that takes any kind.
	bool WorldSourceParser::Connect(Node *root)
	{
		for (const Connection& connection : connections)
		{
			Node *target = const_cast<Node *>(FindNamedNode(root, connection.target));
			if (!target)
			{
				return (Fail(connection.line, "no node \"" + connection.target + "\" to connect to"));
			}

			// A connector the kind already has is used with its own rules on what it accepts; only
			// without one is a free connector added.
			if (connection.node->FindConnector(connection.key))
			{
				// The target is read back as well, so a connector that ends up with another node
				// is reported and not silently kept.
				if ((!connection.node->SetConnectedNode(connection.key, target)) || (connection.node->GetConnectedNode(connection.key) != target))
				{
					return (Fail(connection.line, "the " + TypeCodeText(connection.key) + " connector does not take \"" + connection.target + "\""));
				}

				continue;
			}

			connection.node->AddConnector(new Connector(connection.key, Connector::kAnyType, target));
		}

		return (true);
	}

	// A primitive's levels are made from its shape and settings once they are all set, as an editor makes
	// them when a shape is drawn or edited. Geometry that names no material draws in plain grey, and geometry
	// of a transparent material is drawn late, blended.
	// Each draw costs a call however few its triangles: the group's static geometry becomes one mesh a material
	// (and a kind of object and node), in the order the materials are first met, standing at the group's origin.
	bool WorldSourceParser::MergeStaticGeometry(Node *group, int line)
	{
		// One mesh in the making. Everything but the source is its key: geometry joins only when
		// all four values match, since a mesh can hold just one of each. Materials are compared by
		// pointer, so two with equal looks under different names stay apart.
		struct MergedMesh
		{
			MaterialObject		*material;
			uint32				geometryFlags;
			uint32				collisionMask;
			uint32				nodeFlags;
			MeshSource			source;
		};

		std::vector<MergedMesh> mergedMesh;
		std::vector<Node *> mergedNode;
		for (Node *node = group->GetFirstSubnode(); node; node = group->GetNextNode(node))
		{
			if (!Mergeable(node, group))
			{
				continue;
			}

			const Geometry *geometry = static_cast<const Geometry *>(node);
			const GeometryObject *object = geometry->GetGeometryObject();
			const GeometryLevel *level = object->GetGeometryLevel(0);
			int32 vertexCount = level->GetVertexCount();
			const ArrayDescriptor *triangleDescriptor = level->GetArrayDescriptor(kArrayTriangle);
			int32 triangleCount = (int32) triangleDescriptor->elementCount;
			// The stride in 16-bit units: 6 bytes a triangle give 3 and 8 bytes give 4, of which
			// the first three are used.
			int32 triangleStride = triangleDescriptor->elementSize / 2;

			// A mesh takes 16-bit indices: a full one leaves the rest to the next mesh of the same kind.
			MaterialObject *material = geometry->GetMaterialObject(0);
			MergedMesh *mesh = nullptr;
			for (MergedMesh& candidate : mergedMesh)
			{
				if ((candidate.material == material) && (candidate.geometryFlags == object->GetGeometryFlags()) && (candidate.collisionMask == object->GetCollisionExclusionMask())
						&& (candidate.nodeFlags == node->GetNodeFlags()) && (candidate.source.vertex.size() + (size_t) vertexCount <= (size_t) kMaxMeshVertices)
						&& (candidate.source.triangleCount + triangleCount <= kMaxMeshTriangles))
				{
					// The search goes on after a match, so the last mesh with room is taken.
					mesh = &candidate;
				}
			}

			if (!mesh)
			{
				mergedMesh.push_back({material, object->GetGeometryFlags(), object->GetCollisionExclusionMask(), node->GetNodeFlags(), MeshSource()});
				mesh = &mergedMesh.back();
			}

			Transform4D transform = TransformInGroup(node, group);
			const Point3D *position = level->GetArray<Point3D>(kArrayPosition);
			const Vector3D *normal = level->GetArray<Vector3D>(kArrayNormal);
			const float *texcoord = level->GetArray<float>(kArrayTexcoord0);
			int32 texcoordStride = (texcoord) ? level->GetArrayDescriptor(kArrayTexcoord0)->componentCount : 0;
			// The copied triangles count from 0 in their own primitive. In a mesh that already
			// holds 24 vertices, 0 1 2 becomes 24 25 26.
			uint16 first = (uint16) mesh->source.vertex.size();
			for (int32 v = 0; v < vertexCount; v++)
			{
				MeshVertex vertex;
				vertex.position = transform * position[v];
				vertex.hasNormal = true;
				// Node transforms come from position and rotation lines alone, so the matrix has
				// no scale and may turn a normal directly.
				vertex.normal = Normalize(transform * normal[v]);
				if (texcoord)
				{
					vertex.texcoord.Set(texcoord[v * texcoordStride], texcoord[v * texcoordStride + 1]);
				}

				mesh->source.vertex.push_back(vertex);
			}

			const uint16 *triangle = level->GetArray<uint16>(kArrayTriangle);
			for (int32 t = 0; t < triangleCount; t++)
			{
				for (int32 k = 0; k < 3; k++)
				{
					mesh->source.surface[0].triangle.push_back((uint16) (first + triangle[t * triangleStride + k]));
				}
			}

			mesh->source.triangleCount += triangleCount;
			mergedNode.push_back(node);
		}

		for (size_t a = 0; a < mergedMesh.size(); a++)
		{
			MergedMesh& mesh = mergedMesh[a];
			MeshGeometry *node = new MeshGeometry;
			node->SetNodeName(("Merged-" + std::to_string(a + 1)).c_str());
			node->SetNodeFlags(mesh.nodeFlags);
			node->SetMaterialObject(0, mesh.material);
			// Added only after the walk over the group, which would otherwise meet the new meshes,
			// and before the build, so that a failure leaves the node to be freed with the tree.
			group->AppendSubnode(node);

			std::string message;
			if (!BuildMesh(node, mesh.source, message))
			{
				return (Fail(line, "the merged mesh cannot be built: " + message));
			}

			GeometryObject *object = node->GetGeometryObject();
			// Only the settable flags come from the merged primitives; the others stay as building
			// the mesh left them.
			object->SetGeometryFlags((object->GetGeometryFlags() & ~kSettableGeometryFlags) | (mesh.geometryFlags & kSettableGeometryFlags));
			object->SetCollisionExclusionMask(mesh.collisionMask);
		}

		// Deleted last: the walk needs each node to find the next, and the new meshes must have
		// taken the materials before their old users go. Plain nodes left empty by this remain in
		// the tree.
		for (Node *node : mergedNode)
		{
			delete node;
		}

		return (true);
	}

	// Goes through the whole tree, building primitives and settling materials. A failure here
	// names the primitive and gives no line, as nodes do not record where they were read.
	bool WorldSourceParser::FinishGeometry(Node *node)
	{
		if (node->GetNodeType() == kNodeGeometry)
		{
			Geometry *geometry = static_cast<Geometry *>(node);
			GeometryObject *object = geometry->GetGeometryObject();
			if ((object) && (object->GetGeometryType() == kGeometryPrimitive) && (!static_cast<PrimitiveGeometryObject *>(object)->Build(geometry)))
			{
				error = std::string("the primitive \"") + ((node->GetNodeName()) ? node->GetNodeName() : "") + "\" cannot be built from its size and settings";
				return (false);
			}

			if (!geometry->GetMaterialObject(0))
			{
				if (!plainMaterial)
				{
					plainMaterial = NewSurfaceMaterial(SurfaceLook());
				}

				geometry->SetMaterialObject(0, plainMaterial);
			}

			// Done after the plain material is filled in, so that slot 0 is set whenever it is
			// looked up.
			if ((object) && (transparentMaterials.count(geometry->GetMaterialObject(0)) != 0))
			{
				object->SetGeometryFlags(object->GetGeometryFlags() | kGeometryRenderEffect);
			}
		}

		for (Node *subnode = node->GetFirstSubnode(); subnode; subnode = subnode->Next())
		{
			if (!FinishGeometry(subnode))
			{
				return (false);
			}
		}

		return (true);
	}

	// Braces end statements, so that a short block may stand on one line.
	std::vector<SourceLine> SplitAtBraces(const std::vector<SourceLine>& input)
	{
		std::vector<SourceLine> output;
		for (const SourceLine& line : input)
		{
			SourceLine part;
			part.number = line.number;
			for (size_t a = 0; a < line.words.size(); a++)
			{
				bool brace = (!line.quoted[a]) && ((line.words[a] == "{") || (line.words[a] == "}"));
				// An unquoted closing brace ends the statement before it and then forms one alone;
				// an opening brace ends its own. So node { position 0 0 1 } becomes node {,
				// position 0 0 1 and }. The block readers rely on this, as they look for a
				// statement that is just a closing brace. Quoted braces are ordinary words.
				if ((brace) && (line.words[a] == "}") && (!part.words.empty()))
				{
					output.push_back(part);
					part.words.clear();
					part.quoted.clear();
				}

				part.words.push_back(line.words[a]);
				part.quoted.push_back(line.quoted[a]);
				if (brace)
				{
					output.push_back(part);
					part.words.clear();
					part.quoted.clear();
				}
			}

			// Empty parts are never stored, which lets the readers use the first word of a
			// statement without a check.
			if (!part.words.empty())
			{
				output.push_back(part);
			}
		}

		return (output);
	}

	Node *WorldSourceParser::Parse(const std::string& text)
	{
		std::vector<SourceLine> split;
		if (!SplitSourceLines(text, split, error))
		{
			return (nullptr);
		}

		lines = SplitAtBraces(split);

		if ((lines.empty()) || (lines[0].words[0] != "node"))
		{
			Fail((lines.empty()) ? 1 : lines[0].number, "a source is one root node");
			return (nullptr);
		}

		Node *root = ReadNode(lines[0]);
		// ReadNode leaves position on the root's closing brace, so one more statement means a
		// second root or stray text.
		if ((root) && (position + 1 < lines.size()))
		{
			Fail(lines[position + 1].number, "a source is one root node");
			delete root;
			return (nullptr);
		}

		// The order matters. Merging comes last: it needs the connectors, which exclude a node,
		// and the triangles, materials and transparency flags from FinishGeometry. It also deletes
		// nodes, to which the noted connections still point. The first step that fails stops the
		// rest.
		if ((root) && ((!Connect(root)) || (!BuildMeshes(root)) || (!FinishGeometry(root)) || (!MergeGroups())))
		{
			delete root;
			return (nullptr);
		}

		return (root);
	}

	// Opens a node block in source form: the words GEOM and - with the name A1 give node GEOM "A1"
	// {. The caller writes the contents and the closing brace.
	std::string NodeHeader(const std::vector<std::string>& words, const std::string& name)
	{
		return ("node " + words[0] + " " + ((words[1] != "-") ? words[1] + " " : std::string()) + "\"" + name + "\" {\n");
	}

	bool GenerateRow(const std::vector<std::string>& words, std::string& source, std::string& error)
	{
		int32 count = 0;
		float step[3];
		if ((words.size() != 7) || (!ParseInteger(words[2], count)) || (count < 1) || (count > 10000) || (!ParseFloat(words[3], step[0])) || (!ParseFloat(words[4], step[1])) || (!ParseFloat(words[5], step[2])))
		{
			error = "row takes KIND SUBTYPE (or -) COUNT DX DY DZ PREFIX";
			return (false);
		}

		// Names count from 1 and positions from 0: three nodes with DX 2.5 and prefix P are P1 at
		// x 0, P2 at 2.5 and P3 at 5. Positions pass through text with six decimals.
		for (int32 a = 0; a < count; a++)
		{
			source += NodeHeader(words, words[6] + std::to_string(a + 1));
			source += "position " + std::to_string(step[0] * (float) a) + " " + std::to_string(step[1] * (float) a) + " " + std::to_string(step[2] * (float) a) + "\n}\n";
		}

		return (true);
	}

	bool GenerateGrid(const std::vector<std::string>& words, std::string& source, std::string& error)
	{
		int32 columns = 0;
		int32 rows = 0;
		float spacing = 0.0F;
		if ((words.size() != 6) || (!ParseInteger(words[2], columns)) || (!ParseInteger(words[3], rows)) || (columns < 1) || (rows < 1) || (columns * rows > 10000) || (!ParseFloat(words[4], spacing)))
		{
			error = "grid takes KIND SUBTYPE (or -) COLUMNS ROWS SPACING PREFIX";
			return (false);
		}

		// Nodes are written row by row, columns along x and rows along y. Here both indices in the
		// name start at 0: with prefix T and spacing 4, T-2-1 stands at (8, 4, 0).
		for (int32 j = 0; j < rows; j++)
		{
			for (int32 i = 0; i < columns; i++)
			{
				source += NodeHeader(words, words[5] + "-" + std::to_string(i) + "-" + std::to_string(j));
				source += "position " + std::to_string(spacing * (float) i) + " " + std::to_string(spacing * (float) j) + " 0\n}\n";
			}
		}

		return (true);
	}

	std::map<std::string, WorldGenerator>& GetGenerators(void)
	{
		static std::map<std::string, WorldGenerator> generators = {{"row", &GenerateRow}, {"grid", &GenerateGrid}};
		// The initializer of a static runs once, so the content generators are added on the first
		// call and not again. Keeping the map inside the function also lets a registration made
		// during program start find it ready.
		static bool content = (AddContentGenerators(generators), true);
		(void) content;
		return (generators);
	}
}

void KzTools::RegisterWorldGenerator(const std::string& name, WorldGenerator generator)
{
	// A name already present, built-in ones included, gets the new generator.
	GetGenerators()[name] = std::move(generator);
}

Node *KzTools::BuildWorldSource(const std::string& text, std::string& error)
{
	// Cleared because the parser keeps the first message it finds, and one left from an earlier
	// call would hide the new one. The caller owns the returned tree.
	error.clear();
	return (WorldSourceParser(error).Parse(text));
}

bool KzTools::WriteWorldFile(const std::string& text, const std::string& path, std::string& error)
{
	Node *root = BuildWorldSource(text, error);
	if (!root)
	{
		return (false);
	}

	EngineResult result = root->SaveTree(path.c_str(), 0);
	// The tree is deleted before the result is looked at, so both outcomes free it.
	delete root;
	if (result != kEngineOkay)
	{
		error = "the tree cannot be written (" + std::to_string(result & 0xFFFF) + ")";
		return (false);
	}

	return (true);
}
