/*
 * Computes surface maps from height fields packed in 32-bit texels, and fills mipmap chains by box
 * filtering. The map functions wrap at the edges by masking coordinates, so width and height must
 * be powers of two, and they reread neighbours while writing, so the output must not overlap the
 * heights. Occlusion and horizon maps walk a table of neighbour offsets made on first use, keep
 * the steepest rise per angular bin and turn the bins into sines. Mipmap levels are written
 * straight behind the base images, so the buffer must already have the room that the chain-size
 * functions count.
 */
#include "graphics/Image.h"

#include <cmath>

using namespace Kz;

namespace
{
	// Must stay a power of two for WrapBin, and agree with the 32 written out in the two factors
	// below and in the occlusion average.
	constexpr int32 kHorizonBinCount = 32;
	constexpr float kBinsPerRadian = 0.15915494F * 32.0F;
	constexpr float kRadiansPerBin = 6.2831853F / 32.0F;

	// A neighbour offset and the bins its disc of half a texel's diagonal covers, seen from the centre.
	struct HorizonOffset
	{
		int32		dx;
		int32		dy;
		// Not wrapped yet: offset (1, 0) has angle 0 and half-width 0.6155, which times 5.093 is
		// 3.13, so it covers bins -3 to 3. WrapBin later turns -3 into 29.
		int32		firstBin;
		int32		lastBin;
		float		angle;
		float		halfWidth;
	};

	// The offsets within the radius, rows outermost, made once per run.
	struct HorizonTable
	{
		int32			count = 0;
		HorizonOffset	*offset = nullptr;

		explicit HorizonTable(int32 radius)
		{
			int32 side = radius * 2 + 1;
			offset = new HorizonOffset[side * side];
			for (int32 dy = -radius; dy <= radius; dy++)
			{
				for (int32 dx = -radius; dx <= radius; dx++)
				{
					int32 d2 = dx * dx + dy * dy;
					// The centre is left out because its distance of 0 would become a divisor,
					// here and in the map loops.
					if ((d2 == 0) || (d2 >= radius * radius))
					{
						continue;
					}

					float theta = std::atan2((float) dy, (float) dx);
					float delta = std::atan(0.70710677F / std::sqrt((float) d2));
					offset[count++] = HorizonOffset{dx, dy, (int32) ((theta - delta) * kBinsPerRadian), (int32) ((theta + delta) * kBinsPerRadian), theta, delta};
				}
			}
		}

		~HorizonTable()
		{
			delete[] offset;
		}
	};

	const HorizonTable& GetOcclusionTable(void)
	{
		static const HorizonTable table(16);
		return (table);
	}

	const HorizonTable& GetHorizonTable(void)
	{
		static const HorizonTable table(32);
		return (table);
	}

	int32 WrapBin(int32 bin)
	{
		return (bin & (kHorizonBinCount - 1));
	}

	// The sine of a horizon angle whose squared tangent is the bin's value.
	float HorizonSine(float bin)
	{
		// This is sin² = t / (1 + t) with t the squared tangent, so t = 1 gives 0.707. Zero is
		// split off because of the division by t.
		return ((bin != 0.0F) ? 1.0F / std::sqrt(1.0F + 1.0F / bin) : 0.0F);
	}

	int32 ClampSigned(float value)
	{
		// The limits are symmetric, so adding 128 afterwards gives bytes 1 to 255 with zero at
		// 128; a flat spot becomes 128, 128, 255.
		int32 v = (int32) value;
		return ((v < -127) ? -127 : ((v > 127) ? 127 : v));
	}

	float HeightByte0(const uint32 *heights, int32 width, int32 x, int32 y, int32 xmask, int32 ymask)
	{
		return ((float) (heights[(y & ymask) * width + (x & xmask)] & 0xFF) * (1.0F / 255.0F));
	}

	// Bytes 0 to 2 of a normal-map texel; m receives 127 / the unnormalised length.
	uint32 NormalTexel(int32 width, int32 height, float scale, const uint32 *heights, int32 x, int32 y, float *m)
	{
		int32 xmask = width - 1;
		int32 ymask = height - 1;
		float a = scale * 0.5F;
		float dx = a * (HeightByte0(heights, width, x + 1, y, xmask, ymask) - HeightByte0(heights, width, x - 1, y, xmask, ymask));
		float dy = a * (HeightByte0(heights, width, x, y + 1, xmask, ymask) - HeightByte0(heights, width, x, y - 1, xmask, ymask));
		*m = 127.0F / std::sqrt(dx * dx + dy * dy + 1.0F);

		uint32 nx = (uint32) (ClampSigned(-dx * *m) + 128);
		uint32 ny = (uint32) (ClampSigned(-dy * *m) + 128);
		uint32 nz = (uint32) (ClampSigned(*m) + 128);
		return (nx | (ny << 8) | (nz << 16));
	}

	template <typename T> uint32 GetChannel(T texel, int32 channel)
	{
		return ((uint32) (texel >> (channel * 8)) & 0xFF);
	}

	int32 Log2(int32 value)
	{
		int32 shift = 0;
		while ((1 << shift) < value)
		{
			shift++;
		}

		return (shift);
	}

	int32 Half(int32 size)
	{
		return ((size > 1) ? size >> 1 : 1);
	}

	// Averages the block of base texels of each level texel, per byte channel; levels after the first
	// take their blocks from the base as well.
	template <typename T> void BoxLevel(const T *base, int32 width, int32 height, int32 depth, T *level, int32 levelWidth, int32 levelHeight, int32 levelDepth, uint32 flags, int32 levelIndex)
	{
		int32 bw = width / levelWidth;
		int32 bh = height / levelHeight;
		int32 bd = depth / levelDepth;
		// The shift stands in for a division by the block's texel count and matches it only for
		// powers of two. The 2 by 1 level of an 8 by 2 base has blocks of 4 by 2, so the shift is
		// 3.
		int32 shift = Log2(bw * bh * bd);
		constexpr int32 channelCount = (int32) sizeof(T);

		for (int32 z = 0; z < levelDepth; z++)
		{
			for (int32 y = 0; y < levelHeight; y++)
			{
				for (int32 x = 0; x < levelWidth; x++)
				{
					uint64 sum[channelCount] = {};
					for (int32 k = 0; k < bd; k++)
					{
						for (int32 j = 0; j < bh; j++)
						{
							const T *row = base + ((z * bd + k) * height + (y * bh + j)) * width + x * bw;
							for (int32 i = 0; i < bw; i++)
							{
								for (int32 c = 0; c < channelCount; c++)
								{
									sum[c] += GetChannel(row[i], c);
								}
							}
						}
					}

					uint32 channel[4] = {};
					for (int32 c = 0; c < channelCount; c++)
					{
						channel[c] = (uint32) (sum[c] >> shift);
					}

					if constexpr (channelCount == 4)
					{
						// Averaging shortens normals, so bytes 0 to 2 are read as a vector around
						// 128 and stretched back to length 127.
						if (flags & 1)
						{
							float n[3];
							for (int32 c = 0; c < 3; c++)
							{
								n[c] = ((float) channel[c] - 128.0F) * 0.007874015718698502F;
							}

							// A block whose normals cancel keeps its averaged bytes.
							float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
							if (length > 0.0F)
							{
								for (int32 c = 0; c < 3; c++)
								{
									channel[c] = (uint32) ((int32) (n[c] * 127.0F / length + 0.5F) + 128) & 0xFF;
								}
							}
						}

						if (flags & 2)
						{
							// The first level keeps its average and each further one halves it
							// again: an average of 200 is stored as 200, 100, then 50. The index
							// starts at 1, so the shift is never negative.
							channel[3] >>= levelIndex - 1;
						}
					}

					uint64 texel = 0;
					for (int32 c = 0; c < channelCount; c++)
					{
						texel |= (uint64) channel[c] << (c * 8);
					}

					level[(z * levelHeight + y) * levelWidth + x] = (T) texel;
				}
			}
		}
	}

	template <typename T> void Mipmaps2D(int32 imageCount, int32 width, int32 height, T *data, uint32 flags)
	{
		int32 imageSize = width * height;
		// All images of one level lie together before the next level. Two images of 4 by 4 fill
		// texels 0 to 31, their 2 by 2 levels start at 32 and 36, and their last texels are 40 and
		// 41.
		T *level = data + imageCount * imageSize;
		int32 w = width;
		int32 h = height;
		for (int32 index = 1; (w > 1) || (h > 1); index++)
		{
			w = Half(w);
			h = Half(h);
			for (int32 image = 0; image < imageCount; image++)
			{
				BoxLevel(data + image * imageSize, width, height, 1, level, w, h, 1, flags, index);
				level += w * h;
			}
		}
	}

	template <typename T> void Mipmaps3D(int32 width, int32 height, int32 depth, T *data)
	{
		T *level = data + width * height * depth;
		int32 w = width;
		int32 h = height;
		int32 d = depth;
		for (int32 index = 1; (w > 1) || (h > 1) || (d > 1); index++)
		{
			w = Half(w);
			h = Half(h);
			d = Half(d);
			BoxLevel(data, width, height, depth, level, w, h, d, 0, index);
			level += w * h * d;
		}
	}
}

void Image::CalculateNormalMap(int32 width, int32 height, float scale, const uint32 *heights, uint32 *normals)
{
	for (int32 y = 0; y < height; y++)
	{
		for (int32 x = 0; x < width; x++)
		{
			float m;
			int32 index = y * width + x;
			normals[index] = NormalTexel(width, height, scale, heights, x, y, &m) | (heights[index] & 0xFF000000);
		}
	}
}

void Image::CalculateParallaxMap(int32 width, int32 height, float scale, const uint32 *heights, uint32 *output)
{
	for (int32 y = 0; y < height; y++)
	{
		for (int32 x = 0; x < width; x++)
		{
			float m;
			int32 index = y * width + x;
			uint32 normal = NormalTexel(width, height, scale, heights, x, y, &m);
			float h = (float) (heights[index] & 0xFF) * (1.0F / 255.0F);
			// The height moves from 0..1 to -1..1 and is scaled by the normal's own factor, so all
			// four bytes share one divisor. On flat ground height 0 gives byte 1 and height 255
			// gives byte 255.
			output[index] = normal | ((uint32) (ClampSigned(m * (h * 2.0F - 1.0F)) + 128) << 24);
		}
	}
}

void Image::CalculateAmbientOcclusionChannel(int32 width, int32 height, float scale, const uint32 *heights, uint32 *output)
{
	const HorizonTable& table = GetOcclusionTable();
	int32 xmask = width - 1;
	int32 ymask = height - 1;
	float heightScale = scale * (1.0F / 255.0F);

	for (int32 y = 0; y < height; y++)
	{
		for (int32 x = 0; x < width; x++)
		{
			float bin[kHorizonBinCount] = {};
			// The height is byte 3 here, not byte 0 as in the other maps, and the result replaces
			// that same byte.
			float h0 = (float) (heights[y * width + x] >> 24) * heightScale;

			for (int32 a = 0; a < table.count; a++)
			{
				const HorizonOffset& offset = table.offset[a];
				float h = (float) (heights[((y + offset.dy) & ymask) * width + ((x + offset.dx) & xmask)] >> 24) * heightScale;
				if (h > h0)
				{
					// Squared tangent of the rise: 3 up over 3 texels gives 9 / 9 = 1. Squares
					// sort like the tangents because h is above h0, so no root is needed before
					// HorizonSine.
					float v = (h - h0) * (h - h0) / (float) (offset.dx * offset.dx + offset.dy * offset.dy);
					for (int32 b = offset.firstBin; b <= offset.lastBin; b++)
					{
						float& value = bin[WrapBin(b)];
						value = (v > value) ? v : value;
					}
				}
			}

			float s = 0.0F;
			for (float value : bin)
			{
				s += HorizonSine(value);
			}

			// Open ground sums to 0 and gives 255. With a horizon of 45 degrees all round the sum
			// is 22.63 and the byte 74.
			int32 occlusion = (int32) (255.0F - 255.0F * s / 32.0F);
			int32 index = y * width + x;
			output[index] = (heights[index] & 0x00FFFFFF) | ((uint32) ((occlusion > 0) ? occlusion : 0) << 24);
		}
	}
}

void Image::CalculateHorizonMap(int32 width, int32 height, float scale, int32 second, const uint32 *heights, uint32 *output)
{
	const HorizonTable& table = GetHorizonTable();
	int32 xmask = width - 1;
	int32 ymask = height - 1;
	float heightScale = scale * (1.0F / 255.0F);
	// Each output byte takes four bins around a multiple of 45 degrees, the first group starting
	// four below base. From 2 these are bins -2 to 1, 2 to 5, 6 to 9 and 10 to 13, for 0 to 135
	// degrees; from 18 they serve 180 to 315 degrees.
	int32 base = (second == 0) ? 2 : 18;

	for (int32 y = 0; y < height; y++)
	{
		for (int32 x = 0; x < width; x++)
		{
			float bin[kHorizonBinCount] = {};
			float h0 = (float) (heights[y * width + x] & 0xFF) * heightScale;

			for (int32 a = 0; a < table.count; a++)
			{
				const HorizonOffset& offset = table.offset[a];
				float h = (float) (heights[((y + offset.dy) & ymask) * width + ((x + offset.dx) & xmask)] & 0xFF) * heightScale;
				if (h > h0)
				{
					float v = (h - h0) * (h - h0) / (float) (offset.dx * offset.dx + offset.dy * offset.dy);
					for (int32 b = offset.firstBin; b <= offset.lastBin; b++)
					{
						// The weight falls off from the offset's own direction to the edge of its disc.
						float weight = (1.0F - std::fabs((float) b * kRadiansPerBin - offset.angle) / offset.halfWidth) * v;
						float& value = bin[WrapBin(b)];
						// Truncation can put an end bin outside the disc, where the weight is
						// negative; bins start at 0, so it is dropped. For offset (-1, 0), bin 12
						// gets about -0.28 v.
						value = (weight > value) ? weight : value;
					}
				}
			}

			float s[4] = {};
			for (int32 k = base; k < base + 4; k++)
			{
				s[0] += HorizonSine(bin[WrapBin(k - 4)]);
				s[1] += HorizonSine(bin[WrapBin(k)]);
				s[2] += HorizonSine(bin[WrapBin(k + 4)]);
				s[3] += HorizonSine(bin[WrapBin(k + 8)]);
			}

			uint32 texel = 0;
			for (int32 n = 0; n < 4; n++)
			{
				// 63.75 is 255 / 4, so the byte holds the mean of four sines; four of 0.707 give
				// 180.
				texel |= (uint32) ((int32) (s[n] * 63.75F) & 0xFF) << (n * 8);
			}

			output[y * width + x] = texel;
		}
	}
}

int32 Image::CalculateMipmapChainSize2D(int32 width, int32 height, int32 *texelCount)
{
	int32 levelCount = 1;
	int32 count = width * height;
	// The halving must match Mipmaps2D, or its levels would overrun a buffer of the counted size.
	// For one image of 8 by 2 the count is 16 + 4 + 2 + 1 = 23 texels in 4 levels.
	while ((width > 1) || (height > 1))
	{
		width = Half(width);
		height = Half(height);
		count += width * height;
		levelCount++;
	}

	*texelCount = count;
	return (levelCount);
}

int32 Image::CalculateMipmapChainSize3D(int32 width, int32 height, int32 depth, int32 *texelCount)
{
	int32 levelCount = 1;
	int32 count = width * height * depth;
	while ((width > 1) || (height > 1) || (depth > 1))
	{
		width = Half(width);
		height = Half(height);
		depth = Half(depth);
		count += width * height * depth;
		levelCount++;
	}

	*texelCount = count;
	return (levelCount);
}

void Image::GenerateMipmaps2D(int32 imageCount, int32 width, int32 height, uint32 *data, uint32 flags)
{
	Mipmaps2D(imageCount, width, height, data, flags);
}

void Image::GenerateMipmaps2D(int32 imageCount, int32 width, int32 height, uint16 *data)
{
	// The flags act on 32-bit texels only, so 0 is passed; the two bytes of each texel are
	// averaged separately.
	Mipmaps2D(imageCount, width, height, data, 0);
}

void Image::GenerateMipmaps2D(int32 imageCount, int32 width, int32 height, uint8 *data)
{
	Mipmaps2D(imageCount, width, height, data, 0);
}

void Image::GenerateMipmaps3D(int32 width, int32 height, int32 depth, uint32 *data)
{
	Mipmaps3D(width, height, depth, data);
}

void Image::GenerateMipmaps3D(int32 width, int32 height, int32 depth, uint16 *data)
{
	Mipmaps3D(width, height, depth, data);
}

void Image::GenerateMipmaps3D(int32 width, int32 height, int32 depth, uint8 *data)
{
	Mipmaps3D(width, height, depth, data);
}
