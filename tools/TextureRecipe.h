#pragma once

#include "TextureWriter.h"

#include <string>

// Turns the readable source of a texture (".texture") into its description and level 0.
//
//     # Kz/missing: magenta and black checks
//     size 64 64              width height [depth or layers]
//     type 2D                 2D, 3D, CUBE, RECT or ARRAY
//     format RGBA             RGBA BGRA ARGB LMAL LUMI INTS S3TC DEP2 DEP4
//     color DIFF              colour semantic; alpha OPAC (or none: no alpha)
//     wrap REPT REPT REPT     CLMP CBDR MRPT MCLP MCBD REPT for s, t and r
//     flags nearest no-anisotropy fixed-detail palette
//     mipmaps off             (on by default); rle off (on by default)
//     hotspot 0 0             cursor hotspot; parallax 0.04; tiles 3 3 (palette tiles)
//     origin bottom           the picture's bottom row is stored first (texture coordinate t 0 at the
//                             bottom, as the interface addresses its art); top by default
//     face +X                 cube face (+X -X +Y -Y +Z -Z) or "layer N" that the next steps draw into
//     fill FF00FF             a step; "in X Y W H" before a step limits it to that rectangle
//
// Steps, in drawing order (colours as RRGGBB or RRGGBBAA; the first five replace, the rest draw over):
//     fill C                                  gradient horizontal|vertical|radial C0 C1
//     checker SIZE C0 C1                      noise SEED CELL OCTAVES C0 C1 (tiles across the area)
//     tiles W H SHIFT JOINT C (joints of W by H tiles, every other row shifted by SHIFT; in texels)
//     falloff C0 C1 (smooth radial light)     frame WIDTH C      bevel WIDTH LIGHT DARK
//     sky ZENITH HORIZON GROUND (by the direction of each texel of a cube face; vertical otherwise)
//     disc C [BOTTOM] (antialiased, shaded down to BOTTOM)    png FILE (relative to the source's folder)
//     line X0 Y0 X1 Y1 WIDTH C (antialiased, round ends, in the area's texels)
//     key CHAR C, then "pixels" and rows of key characters up to "end" (unlisted characters leave
//     the texel as it is)
namespace KzTools
{
	// folder is where the source lies, for its PNG files. On failure, error holds "line N: what".
	bool ParseTextureRecipe(const std::string& text, const std::string& folder, TextureDescription& description, TextureImage& image, std::string& error);
}
