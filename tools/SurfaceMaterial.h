#pragma once

#include "core/Vector.h"

#include <string>
#include <vector>

namespace Kz
{
	class MaterialObject;
}

// The materials of the content sources: one colour, shaded by a hand-made graph. The ambient output takes
// the colour (the engine multiplies it by the zone's ambient light); the emission output adds the colour lit
// by the day's sun from a fixed direction, as the world's light passes will once they exist, and a glow of
// its own for lamps, displays and the sky.
//
//     material "brick" { color A0583C }                  a block in a node, which then draws with it
//     material "glass" { color 30404C60 sun 0.3 }        alpha below FF: the node is drawn transparent
//     material "lamp" { color FFE0A0 sun 0 glow 1 }
//     material "sky" { color 86B0E0 sun 0.3 0 0 -1 glow 0.8 twosided }
//     material "brick"                                   a material named before
//
//     color RRGGBB[AA]       the surface's colour
//     sun STRENGTH [X Y Z]   how strongly the sun lights it (0.75), and the direction toward the sun
//     glow AMOUNT            the share of its colour it gives off by itself (0)
//     twosided               both sides of its faces are drawn
namespace KzTools
{
	struct SurfaceLook
	{
		Kz::ColorRGBA		color = Kz::ColorRGBA(0.7F, 0.7F, 0.7F, 1.0F);
		float				sun = 0.75F;
		Kz::Vector3D		sunDirection = Kz::Vector3D(0.45F, -0.35F, 0.82F);
		float				glow = 0.0F;
		bool				twoSided = false;

		bool Transparent(void) const
		{
			return (color.alpha < 1.0F);
		}
	};

	// Reads the words of a material's block; false with the error.
	bool ReadSurfaceLook(const std::vector<std::string>& words, SurfaceLook& look, std::string& error);

	// A new material (the caller's reference) whose first attribute holds the graphs of the look.
	Kz::MaterialObject *NewSurfaceMaterial(const SurfaceLook& look);
}
