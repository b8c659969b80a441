/*
 * Holds a world description as source text, together with the number of nodes it should build. The
 * text is one root node around a single outer zone, and the sample nodes sit inside that zone.
 * Names tie parts together: connectors name their target node, and an object can be labelled by
 * one node and reused by another. Text and count belong together, so a node added to one must be
 * added to the other.
 */
#pragma once

// A world source with every node kind and subtype of the engine, each with its object where it has one.
namespace KzTest
{
	// Some lines cover more than a kind. Lamp2 has no object of its own but names "bulb", the one
	// Lamp defines, and Stop connects to Gate, which only comes later in the text. The generate
	// lines make several nodes each: a row of 3 posts and a grid of 2 by 2 = 4 crossings. With the
	// root, the zone, its 37 direct subnodes and the bone inside Bus, that comes to 47 nodes.
	inline const char kEveryKindWorld[] =
		"node \"Root\" {\n"
		"  node ZONE INFT \"Outside\" {\n"
		"    object ZONE INFT { setting ZONE AMBT 405060 }\n"
		"    node ZONE BOX \"Hall\" { position 10 0 0\n object ZONE BOX { } }\n"
		"    node ZONE CYLD \"Tower\" { object ZONE CYLD { } }\n"
		"    node ZONE DOME \"Dome\" { object ZONE DOME { } }\n"
		"    node ZONE POLY \"Yard\" { object ZONE POLY { } }\n"
		"    node PORT DRCT \"Door\" { position 5 0 0\n rotation z 90\n object PORT DRCT { }\n connect ZONE \"Hall\" }\n"
		"    node PORT REMO \"Mirror\" { object PORT REMO { } }\n"
		"    node PORT CAMR \"Screen\" { object PORT CAMR { } }\n"
		"    node PORT OCCL \"Wall\" { object PORT OCCL { } }\n"
		"    node CAMR FRUS \"Eye\" { position 0 -5 2\n object CAMR FRUS { } }\n"
		"    node CAMR ORTH \"Map\" { object CAMR ORTH { } }\n"
		"    node LITE INFT \"Sun\" { object LITE INFT { setting LITE COLR FFE0C0 } }\n"
		"    node LITE DPTH \"Moon\" { object LITE DPTH { } }\n"
		"    node LITE PONT \"Lamp\" { position 0 0 4\n object LITE PONT \"bulb\" { } }\n"
		"    node LITE PONT \"Lamp2\" { position 4 0 4\n object \"bulb\" }\n"
		"    node LITE CUBE \"Bulb\" { object LITE CUBE { } }\n"
		"    node LITE SPOT \"Spot\" { object LITE SPOT { } }\n"
		"    node SPAC FOG \"Mist\" { object SPAC FOG { } }\n"
		"    node SPAC SHAD \"Shade\" { object SPAC SHAD { } }\n"
		"    node SPAC AMBT \"Glow\" { object SPAC AMBT { } }\n"
		"    node SPAC ACST \"Echo\" { object SPAC ACST { } }\n"
		"    node MARK LOCA \"Stop\" { position 20 0 0\n connect NEXT \"Gate\"\n setting NODE DSBL true }\n"
		"    node MARK CONN \"Link\" { }\n"
		"    node MARK CUBE \"Probe\" { }\n"
		"    node MARK PATH \"Route\" { }\n"
		"    node MARK RFER \"Copy\" { }\n"
		"    node MARK SECT \"Block\" { }\n"
		"    node TRIG BOX \"Gate\" { object TRIG BOX { } }\n"
		"    node TRIG CYLD \"Ring\" { object TRIG CYLD { } }\n"
		"    node TRIG SPHR \"Ball\" { object TRIG SPHR { } }\n"
		"    node MODL \"Bus\" { node BONE \"Axle\" { } }\n"
		"    node SORC AMBT \"Wind\" { object SORC AMBT { setting SORC LIST \"Kz/missing\" } }\n"
		"    node SORC OMNI \"Bell\" { position 2 0 1\n object SORC OMNI { size 4\n setting SORC SNAM \"Kz/missing\" } }\n"
		"    node SORC DRCT \"Horn\" { object SORC DRCT { size 4 1\n setting SORC CONV 25 } }\n"
		"    node GEOM PRIM BOX \"Crate\" { object GEOM PRIM BOX { size 2 1 0.5 } }\n"
		"    node GEOM PRIM SPHR \"Globe\" { position 0 0 3\n object GEOM PRIM SPHR { size 1 1 1 } }\n"
		"    node \"Lamps\" { generate row MARK LOCA 3 4 0 0 \"Post\" }\n"
		"    node \"Streets\" { generate grid MARK LOCA 2 2 50 \"Crossing\" }\n"
		"  }\n"
		"}\n";

	// The nodes it builds: root, zone, its 35 kinds and 2 groups, a bone, 3 posts and 4 crossings.
	constexpr int kEveryKindNodeCount = 1 + 1 + 37 + 1 + 3 + 4;
}
