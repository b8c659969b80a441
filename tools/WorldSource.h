#pragma once

#include "ToolFile.h"

#include <functional>
#include <string>
#include <vector>

namespace Kz
{
	class Node;
}

// The readable source of worlds (".world") and models (".model"): one block a node, nested as the tree.
// Kinds and settings are named by the engine's own type codes, so every registered node, object,
// controller and property kind, and every setting it offers, can be written without the format knowing it.
//
//     # a comment
//     node ZONE INFT "Outside" {          node KIND [SUBTYPE ...] ["name"] {: up to four codes as the
//                                         kind's factory reads them (GEOM PRIM BOX); plain: "node"
//         position 0 0 0                  metres
//         rotation z 90                   degrees about x, y or z, applied after the ones before
//         object ZONE INFT {              the node's object, made by the object factory from its codes
//             setting ZONE AMBT 404040    a setting: category, identifier, value (a number, true or false,
//         }                               a colour RRGGBB[AA], or text in quotes)
//         object LITE PONT "lamp" { }     a named object, which later nodes share with: object "lamp"
//         node GEOM PRIM BOX "Crate" {    a primitive, built from its object's size and settings
//             object GEOM PRIM BOX { size 2 1 0.5 } }    size: the object kind's own numbers
//         node PORT DRCT "Door" {         a portal's size is its rectangle's width (local x) and height
//             object PORT DRCT { size 4 3 }     (local y); it is seen through from its local +z side
//             connect ZONE "Hall" }
//         controller door {               a controller by its registered type (the engine's or the game's),
//             setting OTIM 5              with its own settings: identifier and value (a menu: item index)
//         }
//         property jump { setting HITE 2 }    a property by its registered type, with its own settings
//         script bstp                     a script controller that runs these methods one after another
//         node EFCT PART rain "Rain" {    a particle system by its registered type, its settings in its
//             setting rain INTS 0.5       categories
//             connect EMIT "Emitter" }
//         setting NODE DSBL true          the node's own settings too
//         connect ZONE "Hall"             a connector by key to the first node of that name
//         node MARK LOCA "Stop" { position 10 0 0 }
//         node MARK PATH "Lane" { segment LINE 0 0 0 50 0 0 }     a path's pieces: LINE and two points,
//                                         or BEZR and four
//         generate row MARK LOCA 5 4 0 0 "Lamp"   a C++ generator: its nodes are built here
//         node BONE "hip" { index 0 }     a bone, by the index skin data names it (numbered in order without)
//         node MODL "Bus" { model pbus }  an instance of a registered model, made when the world loads
//         node GEOM MESH "Body" { mesh { ... } }   a free-form mesh, rigid or skinned (MeshSource.h)
//     }
//
// Generators: "row KIND SUBTYPE COUNT DX DY DZ PREFIX" places COUNT nodes DX DY DZ apart named PREFIX1..;
// "grid KIND SUBTYPE COLUMNS ROWS SPACING PREFIX" places a square grid of nodes (street crossings) named
// PREFIX-column-row. The game's generators (city, car, person) are described in ContentGenerators.h.
namespace KzTools
{
	// Builds the tree; the caller owns the root. On failure, null and error holds "line N: what".
	Kz::Node *BuildWorldSource(const std::string& text, std::string& error);

	// The node-tree file of a source, written by the engine's own tree writer.
	bool WriteWorldFile(const std::string& text, const std::string& path, std::string& error);

	// A generator: from its words (after the name) to source text of the nodes it makes.
	typedef std::function<bool (const std::vector<std::string>& words, std::string& source, std::string& error)> WorldGenerator;
	void RegisterWorldGenerator(const std::string& name, WorldGenerator generator);
}
