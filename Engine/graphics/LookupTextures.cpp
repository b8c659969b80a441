/*
 * Computes small lookup images in code and makes textures of them, and fills a vertex grid. The
 * constructor only clears the pointers and builds the grid; Construct allocates each image, fills
 * it through a static builder and then makes the texture, which goes on reading that memory.
 * Destruct undoes this and also runs at the start of Construct, so a rebuild begins with nothing
 * left over. The image size, second offset, headers and builder must all be given the same
 * mirrorClamp setting, since it decides the layout.
 */
#include "graphics/LookupTextures.h"
#include "core/Heap.h"

#include <cmath>
#include <cstring>

using namespace Kz;

namespace
{
	// Mirror-clamped volumes hold one octant of 32 texels a side; the others the whole sphere in 64.
	constexpr int32 kOctantSize = 32;
	// BuildAttenuationVolumes writes out the last indices 31 and 63, so these sizes cannot change
	// alone.
	constexpr int32 kVolumeSize = 64;

	TextureHeader MakeHeader(Type type, uint32 flags, Type semantic, Type format, int32 width, int32 height, int32 depth)
	{
		TextureHeader header = {};
		header.textureType = type;
		header.textureFlags = flags;
		header.colorSemantic = semantic;
		header.alphaSemantic = semantic;
		header.imageFormat = format;
		header.textureWidth = width;
		header.textureHeight = height;
		header.textureDepth = depth;
		header.wrapMode[0] = 'CLMP';
		header.wrapMode[1] = 'CLMP';
		header.wrapMode[2] = 'CLMP';
		header.mipmapCount = 1;
		return (header);
	}

	uint8 DirectionWeightByte(float w)
	{
		// Zero lands on 128, -1 on 1 and 1 on 255. The cast drops fractions towards zero, so 0.5
		// gives 191 and -0.5 gives 65.
		return ((uint8) (128 + (int32) (127.0F * w)));
	}

	// The direction of texel (s, t) of a face in the standard cube-map orientation.
	void GetFaceDirection(int32 face, float s, float t, float *direction)
	{
		switch (face)
		{
			case 0:
				direction[0] = 1.0F; direction[1] = -t; direction[2] = -s;
				break;
			case 1:
				direction[0] = -1.0F; direction[1] = -t; direction[2] = s;
				break;
			case 2:
				direction[0] = s; direction[1] = 1.0F; direction[2] = t;
				break;
			case 3:
				direction[0] = s; direction[1] = -1.0F; direction[2] = -t;
				break;
			case 4:
				direction[0] = s; direction[1] = -t; direction[2] = 1.0F;
				break;
			default:
				direction[0] = -s; direction[1] = -t; direction[2] = -1.0F;
				break;
		}
	}
}

LookupTextures::LookupTextures()
{
	// The pointers must be null before the first Construct, which starts with Destruct and would
	// release anything else.
	attenuationImage = nullptr;
	directionImage = nullptr;
	directionTexture = nullptr;
	for (int32 a = 0; a < kAttenuationVolumeCount; a++)
	{
		attenuationTexture[a] = nullptr;
	}

	BuildDistortionGrid(distortionGrid);
}

LookupTextures::~LookupTextures()
{
	Destruct();
}

uint8 LookupTextures::CalculateAttenuation(float r2)
{
	const double e4 = exp(-4.0);
	// Subtracting e^-4 and rescaling brings the curve to 0 at r2 = 1, where it would otherwise
	// still be about 4.7 of 255. At r2 = 0.25 the byte is 90.
	double value = 255.0 * (exp(-4.0 * (double) r2) - e4) / (1.0 - e4);
	int32 byte = (int32) value;
	// Volume corners reach r2 = 3, where the value is below 0 and is cut off.
	return ((uint8) ((byte < 0) ? 0 : ((byte > 255) ? 255 : byte)));
}

uint32 LookupTextures::GetAttenuationImageSize(bool mirrorClamp)
{
	// The second volume is 32 texels deep in both layouts: together they take 65536 bytes as
	// octants and 393216 otherwise.
	return ((mirrorClamp) ? kOctantSize * kOctantSize * kOctantSize * 2 : kVolumeSize * kVolumeSize * (kVolumeSize + kVolumeSize / 2));
}

uint32 LookupTextures::GetSecondVolumeOffset(bool mirrorClamp)
{
	return ((mirrorClamp) ? kOctantSize * kOctantSize * kOctantSize : kVolumeSize * kVolumeSize * kVolumeSize);
}

void LookupTextures::BuildAttenuationVolumes(bool mirrorClamp, uint8 *image)
{
	uint8 *second = image + GetSecondVolumeOffset(mirrorClamp);
	if (mirrorClamp)
	{
		const float scale = 1.0F / (31.0F * 31.0F);
		for (int32 k = 0; k < kOctantSize; k++)
		{
			for (int32 j = 0; j < kOctantSize; j++)
			{
				for (int32 i = 0; i < kOctantSize; i++)
				{
					int32 index = (k * kOctantSize + j) * kOctantSize + i;
					uint8 value = 0;
					if ((i != 31) && (j != 31) && (k != 31))
					{
						value = CalculateAttenuation((float) (i * i + j * j + k * k) * scale);
					}

					image[index] = value;
					// The second volume's header mirrors only the first two axes, so a negative
					// third coordinate clamps to slice 0; keeping that slice at 0 gives no light
					// behind.
					second[index] = (k != 0) ? value : 0;
				}
			}
		}

		return;
	}

	// The outermost texels of every axis are 0, so that clamping outside the range gives no light.
	for (int32 k = 0; k < kVolumeSize; k++)
	{
		float z1 = (float) k * (2.0F / 63.0F) - 1.0F;
		// The second volume spans 0 to 1 over its 32 slices rather than -1 to 1; from slice 32 on
		// this value is not used.
		float z2 = (float) k / 31.0F;
		for (int32 j = 0; j < kVolumeSize; j++)
		{
			float y = (float) j * (2.0F / 63.0F) - 1.0F;
			for (int32 i = 0; i < kVolumeSize; i++)
			{
				float x = (float) i * (2.0F / 63.0F) - 1.0F;
				bool edge = ((i == 0) || (i == 63) || (j == 0) || (j == 63));
				int32 index = (k * kVolumeSize + j) * kVolumeSize + i;
				image[index] = ((edge) || (k == 0) || (k == 63)) ? 0 : CalculateAttenuation(x * x + y * y + z1 * z1);
				if (k < kVolumeSize / 2)
				{
					second[index] = ((edge) || (k == 0) || (k == 31)) ? 0 : CalculateAttenuation(x * x + y * y + z2 * z2);
				}
			}
		}
	}
}

void LookupTextures::BuildDirectionCubeMap(uint8 *image)
{
	// An eighth of a turn in radians, so that a runs from -4 to 4 in units of 45 degrees.
	const float eighth = 0.78539816339744831F;
	for (int32 face = 0; face < kTextureCubeFaceCount; face++)
	{
		for (int32 j = 0; j < kDirectionCubeSize; j++)
		{
			// Texel centres: j = 0 gives -0.96875. No centre falls on 0, so atan2f never gets two
			// zeros, even on the Z faces.
			float t = ((float) j + 0.5F) / 16.0F - 1.0F;
			for (int32 k = 0; k < kDirectionCubeSize; k++)
			{
				float s = ((float) k + 0.5F) / 16.0F - 1.0F;
				float direction[3];
				GetFaceDirection(face, s, t, direction);
				float inverse = 1.0F / sqrtf(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
				float a = atan2f(direction[1] * inverse, direction[0] * inverse) / eighth;

				// Hat functions of width 1 around each multiple of 45 degrees; channel c stands for direction c
				// with +w and for direction c + 4 with -w.
				float w[4] = {0.0F, 0.0F, 0.0F, 0.0F};
				if (a >= 3.0F)
				{
					// At a = 3.25 direction 3 gets 0.75 and direction 4, which is channel 0
					// negated, gets 0.25; they are stored as bytes 223 and 97.
					w[3] = 4.0F - a;
					w[0] = 3.0F - a;
				}
				else if (a >= 2.0F)
				{
					w[2] = 3.0F - a;
					w[3] = a - 2.0F;
				}
				else if (a >= 1.0F)
				{
					w[1] = 2.0F - a;
					w[2] = a - 1.0F;
				}
				else if (a >= 0.0F)
				{
					w[0] = 1.0F - a;
					w[1] = a;
				}
				else if (a >= -1.0F)
				{
					w[0] = a + 1.0F;
					w[3] = a;
				}
				else if (a >= -2.0F)
				{
					w[3] = -2.0F - a;
					w[2] = a + 1.0F;
				}
				else if (a >= -3.0F)
				{
					w[2] = -3.0F - a;
					w[1] = a + 2.0F;
				}
				else
				{
					// Directions 5 and 4, both negated. At a = -4 this gives w[0] = -1, the same
					// as a = 4 does above, so the weights meet at 180 degrees.
					w[1] = -4.0F - a;
					w[0] = a + 3.0F;
				}

				uint8 *texel = image + ((face * kDirectionCubeSize + j) * kDirectionCubeSize + k) * 4;
				for (int32 c = 0; c < 4; c++)
				{
					texel[c] = DirectionWeightByte(w[c]);
				}
			}
		}
	}
}

void LookupTextures::BuildDistortionGrid(float *grid)
{
	for (int32 j = 0; j < kDistortionGridRowCount; j++)
	{
		// Thirteen rows leave twelve steps of 1/6, so row 3 lies at -0.5; the last row and column
		// are set to 1 outright.
		float y = (j < kDistortionGridRowCount - 1) ? (float) j / 6.0F - 1.0F : 1.0F;
		for (int32 i = 0; i < kDistortionGridColumnCount; i++)
		{
			float *vertex = grid + (j * kDistortionGridColumnCount + i) * 2;
			vertex[0] = (i < kDistortionGridColumnCount - 1) ? (float) i / 8.0F - 1.0F : 1.0F;
			vertex[1] = y;
		}
	}
}

void LookupTextures::Construct(bool mirrorClamp)
{
	Destruct();

	uint32 size = GetAttenuationImageSize(mirrorClamp);
	attenuationImage = static_cast<uint8 *>(MemoryMgr::mainHeap.Allocate(size));
	// If one allocation fails, only the textures of that image stay null; the other image is still
	// attempted.
	if (attenuationImage)
	{
		BuildAttenuationVolumes(mirrorClamp, attenuationImage);

		const uint32 flags = kTextureAnisotropyOff | kTextureDetailFixed;
		int32 width = (mirrorClamp) ? kOctantSize : kVolumeSize;
		attenuationHeader[0] = MakeHeader('3D3D', flags, 'ATTN', 'INTS', width, width, width);
		attenuationHeader[1] = MakeHeader('3D3D', flags, 'ATTN', 'INTS', width, width, (mirrorClamp) ? kOctantSize : kVolumeSize / 2);
		if (mirrorClamp)
		{
			for (int32 axis = 0; axis < 3; axis++)
			{
				attenuationHeader[0].wrapMode[axis] = 'MCLP';
			}

			attenuationHeader[1].wrapMode[0] = 'MCLP';
			attenuationHeader[1].wrapMode[1] = 'MCLP';
		}

		attenuationTexture[0] = Texture::Get(&attenuationHeader[0], attenuationImage);
		attenuationTexture[1] = Texture::Get(&attenuationHeader[1], attenuationImage + GetSecondVolumeOffset(mirrorClamp));
	}

	directionImage = static_cast<uint8 *>(MemoryMgr::mainHeap.Allocate(kDirectionCubeSize * kDirectionCubeSize * 4 * kTextureCubeFaceCount));
	if (directionImage)
	{
		BuildDirectionCubeMap(directionImage);
		directionHeader = MakeHeader('CUBE', kTextureDetailFixed, 'DATA', 'RGBA', kDirectionCubeSize, kDirectionCubeSize, 1);
		directionTexture = Texture::Get(&directionHeader, directionImage);
	}
}

void LookupTextures::Destruct(void)
{
	// The textures go first: they read their images until they are destroyed.
	for (int32 a = 0; a < kAttenuationVolumeCount; a++)
	{
		if (attenuationTexture[a])
		{
			attenuationTexture[a]->Release();
			// Clearing the pointer keeps a later Destruct, such as the destructor's, from
			// releasing the texture twice.
			attenuationTexture[a] = nullptr;
		}
	}

	if (directionTexture)
	{
		directionTexture->Release();
		directionTexture = nullptr;
	}

	Heap::Release(attenuationImage);
	attenuationImage = nullptr;
	Heap::Release(directionImage);
	directionImage = nullptr;
}
