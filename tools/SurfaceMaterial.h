#pragma once

#include "core/Vector.h"

#include <string>
#include <vector>

namespace Kz
{
	class MaterialObject;
}

// The materials of the content sources, made of the engine's material attributes, so that the renderer builds
// their programs for the ambient pass and for every light that reaches them.
//
//     material "brick" { color C8B89A texture texture/city/brick repeat 4 3 }
//     material "paint" { color C8281E microfacet FFFFFF 0.3 0.3 0.6 }
//     material "lamp" { color FFE0A0 glow 1.2 }
//     material "glass" { color 98B4C040 specular FFFFFF 60 drops texture/bus/rainFront repeat 2.4 1.6 }
//     material "brick"                                   a material named before
//
//     color RRGGBB[AA]              the diffuse colour; alpha below FF: the node is drawn transparent
//     texture NAME                  a texture the colour is multiplied by
//     repeat W H                    the texture repeats every W by H metres of the surface (1 by 1)
//     specular RRGGBB EXPONENT      a highlight of that colour and sharpness
//     microfacet RRGGBB SX SY W     a microfacet highlight: its colour, slopes and weight (paint, metal)
//     glow AMOUNT                   the surface gives off its colour times this by itself (lamps, the sky)
//     drops NAME                    glass the game draws raindrops on: a graph of its own whose texture map
//                                   names the texture that the game replaces while it rains
//     twosided                      both sides of its faces are drawn
namespace KzTools
{
	struct SurfaceLook
	{
		Kz::ColorRGBA		color = Kz::ColorRGBA(0.7F, 0.7F, 0.7F, 1.0F);
		std::string			texture;
		Kz::Vector2D		repeat = Kz::Vector2D(1.0F, 1.0F);
		Kz::ColorRGBA		specular = Kz::ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F);
		float				exponent = 0.0F;
		Kz::ColorRGBA		microfacet = Kz::ColorRGBA(0.0F, 0.0F, 0.0F, 1.0F);
		Kz::Vector2D		slope = Kz::Vector2D(0.0F, 0.0F);
		float				weight = 0.0F;
		float				glow = 0.0F;
		std::string			drops;
		bool				twoSided = false;

		bool Transparent(void) const
		{
			return (color.alpha < 1.0F);
		}
	};

	// Reads the words of a material's block; false with the error.
	bool ReadSurfaceLook(const std::vector<std::string>& words, SurfaceLook& look, std::string& error);

	// A new material (the caller's reference) with the attributes of the look.
	Kz::MaterialObject *NewSurfaceMaterial(const SurfaceLook& look);
}
