#pragma once

#include "WorldSource.h"

#include <map>

// The generators of the game's worlds and models, which the world source reaches by "generate NAME ...":
//
//     city COLUMNS ROWS BLOCK STREET SEED STOPS
//         a street grid: COLUMNS by ROWS blocks of BLOCK metres with streets STREET wide between and around
//         them; ground, lanes, pavements, houses and landmarks from SEED, street lamps ('lamp' locators
//         "Lamp-N" with a light), a traffic light at every inner junction ("Signal-I-J" with its lamps
//         red1 .. walk2), the signal trigger groups "TriggersS" and "TriggersA" (an unnamed stop trigger over
//         each lane that enters a signalled junction, before it), a traffic path along every lane ("Lane-N",
//         straight, a segment from junction to junction) and STOPS bus stops "BS_1" .. ("stop" locators
//         with their trigger, "info" sign and 'pass' places), each followed by its place "BS_NPlace" (the
//         place where the bus stands at it, with the wayMarker look, hidden); the streets and pavements walk as asphalt and
//         get wet in the rain, the earth as grass, the signals are traffic lights ('traf'), the stops carry
//         their passenger range ('info') and their signs a caption; beside each solid the game's vehicles meet
//         (the ground, pavements with their kerbs, houses, landmarks, posts and shelters) its static collision,
//         a "phy" stand-in that is not drawn
//     citySectors COLUMNS ROWS BLOCK STREET
//         the sectors of the city of the same plan, for the world's root (the only place the engine takes
//         them): a sector marker "Sector-I-J" around each junction, its box zone first, a street pitch square
//     edge HEIGHT THICKNESS X0 Y0 X1 Y1 ...
//         a wall HEIGHT above the ground (from 0.5 below it) along the outline through the points, one piece
//         "Edge-N" a side, standing outside the outline (to the right going from point to point: an outline
//         run counter-clockwise keeps the ground inside); where the outline turns left the pieces reach past
//         the corner by THICKNESS, so that it closes; each piece is drawn, answers the engine's collision and
//         has its "phy" stand-in
//     wayMarker WIDTH DEPTH X Y
//         the game's look for a place the player is to reach, in one plain node "wayMarker": a self-lit yellow
//         plate WIDTH by DEPTH on the ground from the node's origin ("wayMarker-Plate"), and at X Y a yellow
//         column 14 m high ("wayMarker-Column") with a beacon on top ("wayMarker-Beacon"); none of it casts a
//         shadow or collides, and it is drawn from 2 km off
//     car LENGTH WIDTH HEIGHT SEED [taxi] [blinkers] [traffic]
//         a car's nodes: "chassis", the body with the car's property ('carp') and the cabin on it,
//         the wheels steer_left .. rear_right with their tire property, the lamps brake, light, left_blink,
//         right_blink (and taxi); with "blinkers" the blinker nodes carry blinker controllers ('blnk'); a
//         "traffic" car drives along its y axis, its right toward +x, holds the chassis in a first node "body"
//         on its centre line, and hangs each wheel in a pivot of its own ("steer_left_pivot" ..) that the
//         traffic steers, while the wheel spins about its x axis
//     person HEIGHT BUILD SEED [male|female VOICE "NAME" | own]
//         a walking figure's nodes: the bones hips with leftLeg, rightLeg, leftArm, rightArm under it (the
//         order of the animations' node table), the "talk" locator after them, and the skinned mesh "Body"
//         whose torso and head follow the hips and whose limbs follow their bones; with a gender, a voice and
//         a name, the body carries them as the person's human property ('humn'); "own", the player's own
//         figure, gives the body a last level of its legs alone, which the distance never chooses
namespace KzTools
{
	void AddContentGenerators(std::map<std::string, WorldGenerator>& generators);
}
