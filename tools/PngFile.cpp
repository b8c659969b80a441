/*
 * Moves images between PNG files and 32-bit texels through libpng's simplified interface, which
 * converts the pixel formats. Both directions pass through a tightly packed array of four bytes a
 * texel, assembled by shifts, so the machine's byte order does not matter. A failed read leaves
 * the caller's image untouched.
 */
#include "PngFile.h"

#include <cstring>
#include <png.h>

using namespace Kz;
using namespace KzTools;

namespace
{
	// The bytes R, G, B, A of each texel are the little-endian words of the image.
	void BytesToTexels(const std::vector<uint8>& bytes, std::vector<uint32>& texels)
	{
		for (size_t a = 0; a < texels.size(); a++)
		{
			const uint8 *b = &bytes[a * 4];
			// Bytes 11 22 33 44 (hex) give 0x44332211; the casts keep a high alpha out of a signed
			// int's sign bit.
			texels[a] = (uint32) b[0] | ((uint32) b[1] << 8) | ((uint32) b[2] << 16) | ((uint32) b[3] << 24);
		}
	}
}

bool KzTools::ReadPngFile(const std::string& path, TextureImage& image, std::string& error)
{
	png_image png;
	memset(&png, 0, sizeof(png));
	png.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&png, path.c_str()))
	{
		error = path + ": " + png.message;
		return (false);
	}

	// Only the header has been read here, so an oversized image is refused before its bytes are
	// allocated.
	if ((png.width < 1) || (png.height < 1) || (png.width > (png_uint_32) kMaxTextureDimension) || (png.height > (png_uint_32) kMaxTextureDimension))
	{
		png_image_free(&png);
		error = path + ": the size is outside 1 to " + std::to_string(kMaxTextureDimension);
		return (false);
	}

	// Set before PNG_IMAGE_SIZE, which depends on it: 3 by 2 texels need 24 bytes.
	png.format = PNG_FORMAT_RGBA;
	std::vector<uint8> bytes(PNG_IMAGE_SIZE(png));
	if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr))
	{
		error = path + ": " + png.message;
		png_image_free(&png);
		return (false);
	}

	image.Resize((int) png.width, (int) png.height, 1, 1);
	BytesToTexels(bytes, image.texels);
	return (true);
}

bool KzTools::WritePngFile(const std::string& path, const TextureImage& image, std::string& error)
{
	std::vector<uint8> bytes((size_t) image.width * image.height * 4);
	for (size_t a = 0; a < bytes.size() / 4; a++)
	{
		uint32 texel = image.texels[a];
		for (int c = 0; c < 4; c++)
		{
			bytes[a * 4 + (size_t) c] = (uint8) (texel >> (c * 8));
		}
	}

	png_image png;
	memset(&png, 0, sizeof(png));
	png.version = PNG_IMAGE_VERSION;
	png.width = (png_uint_32) image.width;
	png.height = (png_uint_32) image.height;
	png.format = PNG_FORMAT_RGBA;
	if (!png_image_write_to_file(&png, path.c_str(), 0, bytes.data(), 0, nullptr))
	{
		error = path + ": " + png.message;
		return (false);
	}

	return (true);
}
