/*
 * Collects the lines of a mesh block in a MeshSource, then turns that into a geometry object on
 * the mesh's node. ReadMeshLine and AddMeshMaterial append in source order, and triangles go to
 * the last surface, so a material or level line works by starting a new one. BuildMesh comes last,
 * when the whole node tree exists: it finds the bones by name, spreads the surfaces over the
 * levels and fills the node's material slots. NumberBones has to run before it, because a skin
 * bone whose index is still negative is refused.
 */
#include "MeshSource.h"
#include "geometry/MeshGeometry.h"
#include "graphics/Material.h"
#include "world/Bone.h"
#include "world/Model.h"
#include "world/SkinController.h"

#include <cmath>
#include <set>

using namespace Kz;
using namespace KzTools;

namespace
{
	// Reads the position, then steps through the optional parts by their length. In "vertex 0 0 1
	// texcoord 0 0 weight 0 1" the parts start at words 4 and 7, and the loop ends at 10. The
	// vertex joins the mesh only after the whole line has passed.
	bool ReadVertex(const SourceLine& line, MeshSource& mesh, std::string& error)
	{
		const std::vector<std::string>& words = line.words;
		MeshVertex vertex;
		float v[3];
		if ((mesh.vertex.size() == (size_t) kMaxMeshVertices) || (!ParseFloats(words, 1, 3, v)))
		{
			error = "a vertex is: vertex X Y Z [normal X Y Z] [texcoord U V] [weight BONE W]..., at most " + std::to_string(kMaxMeshVertices);
			return (false);
		}

		vertex.position.Set(v[0], v[1], v[2]);
		for (size_t at = 4; at < words.size();)
		{
			// A zero normal has no direction to normalize, so it fails this test and falls through
			// to the error below.
			if ((words[at] == "normal") && (ParseFloats(words, at + 1, 3, v)) && (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 0.0F))
			{
				vertex.hasNormal = true;
				vertex.normal = Normalize(Vector3D(v[0], v[1], v[2]));
				at += 4;
				continue;
			}

			if ((words[at] == "texcoord") && (ParseFloats(words, at + 1, 2, v)))
			{
				vertex.texcoord.Set(v[0], v[1]);
				at += 3;
				continue;
			}

			if ((words[at] != "weight") || (at + 2 >= words.size()))
			{
				error = "'" + words[at] + "' is not a part of a vertex: normal X Y Z (not zero), texcoord U V, weight BONE W";
				return (false);
			}

			// A skin bone by its place in the bones line or by its name there.
			int32 bone = -1;
			// Quotes decide how the bone is read: "0" in quotes is a bone's name, a bare 0 is the
			// first place in the bones line.
			if (line.quoted[at + 1])
			{
				for (size_t b = 0; b < mesh.bone.size(); b++)
				{
					bone = (mesh.bone[b] == words[at + 1]) ? (int32) b : bone;
				}
			}
			else if ((!ParseInteger(words[at + 1], bone)) || (bone >= (int32) mesh.bone.size()))
			{
				// Text that is no number and a place past the end both become -1, so the one test
				// below reports them along with negative places.
				bone = -1;
			}

			float weight = 0.0F;
			// Written as !(weight > 0) so that a NaN is refused too. A rigid mesh has no bones, so
			// any weight given in it ends here.
			if ((bone < 0) || (!ParseFloat(words[at + 2], weight)) || (!(weight > 0.0F)) || (weight > 1.0F) || (vertex.weightCount == kMaxVertexWeights))
			{
				error = "a weight is: weight BONE W, BONE one of the bones line (its place or its name in quotes), W above 0 and at most 1, at most " + std::to_string(kMaxVertexWeights) + " a vertex";
				return (false);
			}

			vertex.weight[vertex.weightCount++] = {(uint32) bone, weight};
			at += 3;
		}

		// The bones line can only come before the vertices, so the bone list is already complete
		// when this is tested.
		if ((!mesh.bone.empty()) && (vertex.weightCount == 0))
		{
			error = "every vertex of a skinned mesh has a weight";
			return (false);
		}

		mesh.vertex.push_back(vertex);
		return (true);
	}

	// Appends to the last surface. "triangles 0 1 2 2 1 3" has seven words, so count is 6 and two
	// triangles are added. The limit is on the sum over all surfaces and levels.
	bool ReadTriangles(const SourceLine& line, MeshSource& mesh, std::string& error)
	{
		const std::vector<std::string>& words = line.words;
		size_t count = words.size() - 1;
		if ((count == 0) || (count % 3 != 0) || (mesh.triangleCount + (int) (count / 3) > kMaxMeshTriangles))
		{
			error = "triangles are three vertex indices each, at most " + std::to_string(kMaxMeshTriangles) + " a mesh";
			return (false);
		}

		std::vector<uint16>& triangle = mesh.surface.back().triangle;
		for (size_t a = 1; a < words.size(); a++)
		{
			int32 index = -1;
			// Only vertices read so far can be named. There are at most 65535 of them, so the
			// highest index, 65534, fits the uint16 it is stored in.
			if ((!ParseInteger(words[a], index)) || (index < 0) || (index >= (int32) mesh.vertex.size()))
			{
				error = "'" + words[a] + "' is not a vertex given before";
				return (false);
			}

			triangle.push_back((uint16) index);
		}

		mesh.triangleCount += (int) (count / 3);
		return (true);
	}

	// Everything above a node in the source, down to the node itself.
	Transform4D SourceTransform(const Node *node)
	{
		// Each ancestor is multiplied on the left: for a node N below A below R the result is R *
		// A * N, which takes N's space to that of the topmost node.
		Transform4D transform = node->GetNodeTransform();
		for (const Node *super = node->GetSuperNode(); super; super = super->GetSuperNode())
		{
			transform = super->GetNodeTransform() * transform;
		}

		return (transform);
	}

	// Compares the three rows of rotation and translation entry by entry. An offset of 0.00005
	// passes, one of 0.001 does not.
	bool NearIdentity(const Transform4D& transform)
	{
		for (int32 row = 0; row < 3; row++)
		{
			for (int32 column = 0; column < 4; column++)
			{
				if (std::fabs(transform(row, column) - ((row == column) ? 1.0F : 0.0F)) > 1.0e-4F)
				{
					return (false);
				}
			}
		}

		return (true);
	}

	// Null when there are only bones, or nothing, above the node.
	const Node *NearestNonBone(const Node *node)
	{
		const Node *super = node->GetSuperNode();
		while ((super) && (super->GetNodeType() == kNodeBone))
		{
			super = super->GetSuperNode();
		}

		return (super);
	}

	// As the bone finds it: the nearest model above it, else the nearest node above it that is not a bone.
	const Node *SkeletonRoot(const Node *bone)
	{
		// A model at any height wins, even when a plain node lies between it and the bone.
		for (const Node *super = bone->GetSuperNode(); super; super = super->GetSuperNode())
		{
			if (super->GetNodeType() == kNodeModel)
			{
				return (super);
			}
		}

		return (NearestNonBone(bone));
	}

	// The bones of the mesh's data, found where the skin controller looks for them: below the nearest node
	// above the mesh that is not a bone, in a model's animated-node table when that node is a model. The bind
	// transforms take the vertices, given in the skeleton root's space, into each bone's.
	bool ResolveBones(const MeshGeometry *node, const MeshSource& mesh, std::vector<uint16>& boneIndex, std::vector<Transform4D>& bind, std::string& error)
	{
		// The search for bones starts here, while their transforms are measured from SkeletonRoot,
		// which can be a node further up.
		const Node *holder = NearestNonBone(node);
		if (!holder)
		{
			error = "a skinned mesh lies below the node that holds its bones";
			return (false);
		}

		for (const std::string& name : mesh.bone)
		{
			const Bone *found = nullptr;
			for (const Node *n = holder->GetFirstSubnode(); (n) && (!found); n = holder->GetNextNode(n))
			{
				// A node may have no name, so that is tested before the comparison. The first
				// match in the walk is taken.
				if ((n->GetNodeType() == kNodeBone) && (n->GetNodeName()) && (name == n->GetNodeName()))
				{
					found = static_cast<const Bone *>(n);
				}
			}

			if (!found)
			{
				error = "no bone \"" + name + "\" beside the mesh";
				return (false);
			}

			// A bone is missing from the holder's table when it is flagged out of animation or
			// lies inside another model below the holder. This matters only if the holder is
			// itself a model; below a plain node such bones are accepted.
			bool hidden = ((found->GetNodeFlags() & Node::kNodeAnimateInhibit) != 0);
			for (const Node *super = found->GetSuperNode(); super != holder; super = super->GetSuperNode())
			{
				hidden |= (super->GetNodeType() == kNodeModel);
			}

			if ((hidden) && (holder->GetNodeType() == kNodeModel))
			{
				error = "the bone \"" + name + "\" is not in its model's table of animated nodes";
				return (false);
			}

			// The controller takes the first bone of an index: two of one index would be one bone to it.
			for (const Node *n = holder->GetFirstSubnode(); n; n = holder->GetNextNode(n))
			{
				if ((n != found) && (n->GetNodeType() == kNodeBone) && (static_cast<const Bone *>(n)->GetBoneIndex() == found->GetBoneIndex()))
				{
					error = "the bone \"" + name + "\" shares its index with another bone";
					return (false);
				}
			}

			// Skin data stores the index in 16 bits. A negative one means that the bone has not
			// been numbered.
			if ((found->GetBoneIndex() < 0) || (found->GetBoneIndex() > 65535))
			{
				error = "the bone \"" + name + "\" has an index outside 0 to 65535";
				return (false);
			}

			// The root's inverse cancels what the mesh and the root have in common, so a mesh at
			// the root's origin gives the identity. Vertices could not serve as root-space
			// positions otherwise.
			Transform4D root = Inverse(SourceTransform(SkeletonRoot(found)));
			if (!NearIdentity(root * SourceTransform(node)))
			{
				error = "a skinned mesh lies at its skeleton root's origin, unturned";
				return (false);
			}

			// Both lists grow in the order of the bones line, so the bone place stored in a
			// vertex's weight indexes them directly.
			boneIndex.push_back((uint16) found->GetBoneIndex());
			// The bone's place in the root's space, inverted. With a bone 2 up the z axis, a
			// vertex at z = 3 comes out at z = 1 in the bone's space.
			bind.push_back(Inverse(root * SourceTransform(found)));
		}

		return (true);
	}
}

bool KzTools::ReadMeshLine(const SourceLine& line, MeshSource& mesh, std::string& error)
{
	const std::vector<std::string>& words = line.words;
	if (words[0] == "bones")
	{
		// Vertices look up their weights in this list as they are read, so it cannot be given
		// after them or changed later.
		if ((!mesh.bone.empty()) || (!mesh.vertex.empty()) || (words.size() < 2) || (words.size() - 1 > (size_t) kMaxSkinBones))
		{
			error = "bones names up to " + std::to_string(kMaxSkinBones) + " bones once, before the vertices";
			return (false);
		}

		for (size_t a = 1; a < words.size(); a++)
		{
			if (!line.quoted[a])
			{
				error = "a bone is named in quotes";
				return (false);
			}

			mesh.bone.push_back(words[a]);
		}

		return (true);
	}

	if (words[0] == "vertex")
	{
		return (ReadVertex(line, mesh, error));
	}

	if (words[0] == "triangles")
	{
		return (ReadTriangles(line, mesh, error));
	}

	if (words[0] == "level")
	{
		// Levels come in order, each once its finer one has triangles.
		int32 level = -1;
		bool filled = false;
		for (const MeshSurface& surface : mesh.surface)
		{
			filled |= ((surface.level == mesh.levelCount - 1) && (!surface.triangle.empty()));
		}

		// levelCount starts at 1, so the first level line has to say 1, the next 2, and so on up
		// to kMaxMeshLevels - 1.
		if ((words.size() != 2) || (!ParseInteger(words[1], level)) || (level != mesh.levelCount) || (level >= kMaxMeshLevels) || (!filled))
		{
			error = "a level is: level N, the next level (1 to " + std::to_string(kMaxMeshLevels - 1) + ") after the triangles of the one before";
			return (false);
		}

		// The new surface has a null material, which returns to the node's own whatever the level
		// before ended with.
		mesh.surface.emplace_back();
		mesh.surface.back().level = level;
		mesh.levelCount++;
		return (true);
	}

	error = "'" + words[0] + "' is not understood in a mesh";
	return (false);
}

void KzTools::AddMeshMaterial(MeshSource& mesh, MaterialObject *material)
{
	// The level is copied first: once the new surface is added, back() is that one, with level 0.
	// A material line that gets no triangles leaves an empty surface, which BuildMesh skips.
	int level = mesh.surface.back().level;
	mesh.surface.emplace_back();
	mesh.surface.back().material = material;
	mesh.surface.back().level = level;
}

// Two passes, because an index given late in the tree must be known before an earlier bone is
// numbered. Bones with the indices 0, none, 2, none get 1 and 3.
void KzTools::NumberBones(Node *root)
{
	std::set<int32> taken;
	for (const Node *node = root; node; node = root->GetNextNode(node))
	{
		if (node->GetNodeType() == kNodeBone)
		{
			taken.insert(static_cast<const Bone *>(node)->GetBoneIndex());
		}
	}

	int32 next = 0;
	for (Node *node = root; node; node = root->GetNextNode(node))
	{
		if ((node->GetNodeType() == kNodeBone) && (static_cast<Bone *>(node)->GetBoneIndex() < 0))
		{
			while (taken.count(next) != 0)
			{
				next++;
			}

			// Moving next past the number just given keeps it from being used again, so it need
			// not be added to the set.
			static_cast<Bone *>(node)->SetBoneIndex(next++);
		}
	}
}

bool KzTools::BuildMesh(MeshGeometry *node, const MeshSource& mesh, std::string& error)
{
	if (mesh.triangleCount == 0)
	{
		error = "a mesh has triangles";
		return (false);
	}

	std::vector<uint16> boneIndex;
	std::vector<Transform4D> bind;
	bool skinned = !mesh.bone.empty();
	if ((skinned) && (!ResolveBones(node, mesh, boneIndex, bind, error)))
	{
		return (false);
	}

	// The weight list of vertex v is the weights from start[v] up to start[v + 1].
	std::vector<int32> weightStart(1, 0);
	// All weights lie in one array. Vertices with 1 and 2 weights give the starts 0, 1, 3, one
	// entry more than there are vertices.
	std::vector<SkinWeight> weight;
	bool normals = true;
	for (const MeshVertex& vertex : mesh.vertex)
	{
		weight.insert(weight.end(), vertex.weight, vertex.weight + vertex.weightCount);
		weightStart.push_back((int32) weight.size());
		// A single vertex without a normal clears this for the whole mesh, and then no surface
		// claims valid normals.
		normals &= vertex.hasNormal;
	}

	// Material slots: the node's own first, then each other material once, by first use. Every level has a
	// surface for each surface of every level, in the same order; those of the other levels stay empty.
	std::vector<MaterialObject *> slot(1, node->GetMaterialObject(0));
	std::vector<int32> materialIndex;
	std::vector<List<GeometrySurface>> surfaceList(mesh.levelCount);
	std::vector<bool> filled(mesh.levelCount, false);
	for (const MeshSurface& source : mesh.surface)
	{
		if (source.triangle.empty())
		{
			continue;
		}

		filled[source.level] = true;

		size_t index = 0;
		// A null material keeps index 0, the node's own slot, and so does a material line naming
		// that same material.
		if (source.material)
		{
			while ((index < slot.size()) && (slot[index] != source.material))
			{
				index++;
			}

			if (index == slot.size())
			{
				slot.push_back(source.material);
			}
		}

		materialIndex.push_back((int32) index);
		GeometrySurface *surface = nullptr;
		// In a mesh of two levels, a surface of level 1 adds an empty surface to level 0 and the
		// filled one to level 1. That lets one materialIndex list serve every level.
		for (int level = 0; level < mesh.levelCount; level++)
		{
			GeometrySurface *levelSurface = new GeometrySurface;
			levelSurface->surfaceFlags = (normals) ? kSurfaceValidNormals : 0;
			surfaceList[level].Append(levelSurface);
			surface = (level == source.level) ? levelSurface : surface;
		}

		for (size_t a = 0; a < source.triangle.size(); a += 3)
		{
			GeometryPolygon *polygon = new GeometryPolygon;
			for (size_t k = 0; k < 3; k++)
			{
				const MeshVertex& v = mesh.vertex[source.triangle[a + k]];
				GeometryVertex *vertex = new GeometryVertex;
				vertex->position = v.position;
				vertex->normal = v.normal;
				vertex->texcoord[0] = v.texcoord;
				vertex->texcoord[1] = v.texcoord;
				// Each triangle corner is a vertex of its own here, so it carries the source index
				// by which its weights are found.
				vertex->skinIndex = source.triangle[a + k];
				polygon->vertexList.Append(vertex);
			}

			surface->polygonList.Append(polygon);
		}
	}

	for (int level = 0; level < mesh.levelCount; level++)
	{
		// ReadMeshLine checks a level only when the next one begins, so the last level can still
		// be empty here.
		if (!filled[level])
		{
			error = "level " + std::to_string(level) + " of the mesh has no triangles";
			return (false);
		}
	}

	// The levels share the vertices, and so their weights.
	const SkinData skin = {(int32) boneIndex.size(), boneIndex.data(), bind.data(), (int32) mesh.vertex.size(), weightStart.data(), weight.data()};
	std::vector<const SkinData *> skinList(mesh.levelCount, (skinned) ? &skin : nullptr);
	std::vector<const List<GeometrySurface> *> lists;
	for (const List<GeometrySurface>& list : surfaceList)
	{
		lists.push_back(&list);
	}

	MeshGeometryObject *object = new MeshGeometryObject(mesh.levelCount, lists.data(), (int32) materialIndex.size(), materialIndex.data(), skinList.data());
	for (int level = 0; level < mesh.levelCount; level++)
	{
		// The level count is compared first, so that no level is asked for that the object does
		// not have.
		if ((object->GetGeometryLevelCount() != mesh.levelCount) || (!object->GetGeometryLevel(level)->GetArray(kArrayTriangle)))
		{
			object->Release();
			error = "the mesh cannot be built from its triangles";
			return (false);
		}
	}

	// What an object block set for the mesh (never drawn, no shadow, what it collides with, how its levels
	// are chosen) stays with the object built here.
	const GeometryObject *given = node->GetGeometryObject();
	if (given)
	{
		// Only the settable bits come from the given object. All others keep the values the new
		// object was built with.
		object->SetGeometryFlags((object->GetGeometryFlags() & ~kSettableGeometryFlags) | (given->GetGeometryFlags() & kSettableGeometryFlags));
		object->SetCollisionExclusionMask(given->GetCollisionExclusionMask());
		object->SetLevelBias(given->GetLevelBias());
	}

	node->SetObject(object);
	object->Release();
	node->SetMaterialCount((int32) slot.size());
	// Slot 0 already holds the node's own material, so setting starts at 1.
	for (size_t a = 1; a < slot.size(); a++)
	{
		node->SetMaterialObject((int32) a, slot[a]);
	}

	if (!skinned)
	{
		return (true);
	}

	Controller *controller = node->GetController();
	if (!controller)
	{
		node->SetController(new SkinController);
	}
	else if (controller->GetControllerType() != kControllerSkin)
	{
		error = "a skinned mesh is moved by its skin controller";
		return (false);
	}

	return (true);
}
