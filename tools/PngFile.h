#pragma once

#include "TextureWriter.h"

#include <string>

// PNG images through libpng, as 8-bit RGBA texels (red in the lowest byte).
namespace KzTools
{
	// Reads any PNG (palette, grey, 16-bit and interlaced forms included) into a one-face image.
	bool ReadPngFile(const std::string& path, TextureImage& image, std::string& error);

	// Writes face 0, slice 0 of an image; for previews and test sources.
	bool WritePngFile(const std::string& path, const TextureImage& image, std::string& error);
}
