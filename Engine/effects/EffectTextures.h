#pragma once

#include "graphics/Texture.h"

namespace Kz
{
	// The images the effects draw with when no texture is named: a 16 x 16 soft spot for particles and a
	// 16 x 1 line bright in its middle, clamped, across beams and tubes. Both are 8-bit luminance, one level.
	const TextureHeader *GetParticleTextureHeader(void **image);
	const TextureHeader *GetBeamTextureHeader(void **image);
}
