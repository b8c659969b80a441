/*
 * Compresses blocks of up to 4 by 4 texels by trying endpoint pairs and keeping the one with the
 * least error. For each pair a palette is built as a decoder would derive it, ChooseIndices
 * matches the texels to it, and TryColors or TryGrays replaces the best attempt if the new one is
 * better. Colour endpoints come from points near the ends of the principal axis, grey endpoints
 * from the values present in the block. Indices are kept in gathering order during the search and
 * moved to their places in the full block only when it is written.
 */
#include "graphics/Image.h"
#include "core/LinearSystem.h"
#include "core/Vector.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace Kz;

namespace
{
	constexpr int32 kBlockTexelCount = 16;
	constexpr int32 kMaxEndpointCandidates = 5;

	// The texels of a block in row order, with their place among the 16 of a full block.
	struct BlockTexels
	{
		// Only the first count entries of place are set. A place is row * 4 + column, so a 2 by 2
		// block has places 0, 1, 4 and 5, and place >> 2 and place & 3 give the row and column
		// back.
		int32		count = 0;
		int32		place[kBlockTexelCount];
	};

	int32 ClampBlockSize(int32 size)
	{
		return ((size < 1) ? 1 : ((size > 4) ? 4 : size));
	}

	// A size outside 1 to 4 is taken as the nearest that fits a block.
	BlockTexels GatherPlaces(int32 width, int32 height)
	{
		width = ClampBlockSize(width);
		height = ClampBlockSize(height);
		BlockTexels texels;
		for (int32 y = 0; y < height; y++)
		{
			for (int32 x = 0; x < width; x++)
			{
				texels.place[texels.count++] = y * 4 + x;
			}
		}

		return (texels);
	}

	// The least squared distance of each texel to a palette entry picks its index (the lower index on a
	// tie). The error leaves out the worst texel, so that one outlier does not decide the endpoints.
	template <class Distance> float ChooseIndices(int32 count, int32 paletteSize, Distance distance, uint8 *index)
	{
		float sum = 0.0F;
		float worst = 0.0F;
		for (int32 k = 0; k < count; k++)
		{
			float best = distance(k, 0);
			int32 choice = 0;
			for (int32 e = 1; e < paletteSize; e++)
			{
				float d = distance(k, e);
				if (d < best)
				{
					best = d;
					choice = e;
				}
			}

			index[k] = (uint8) choice;
			sum += best;
			worst = (best > worst) ? best : worst;
		}

		// Errors of 0.01, 0.02 and 0.5 give about 0.03. The worst texel still receives its nearest
		// index; it just has no say in comparing attempts.
		return (sum - worst);
	}

	// Unpacks 5-6-5 to the range 0 to 1, red in the top bits. Red is not masked, so the colour
	// must fit in 16 bits.
	Vector3D ExpandColor(uint32 color)
	{
		return (Vector3D((float) (color >> 11) / 31.0F, (float) ((color >> 5) & 63) / 63.0F, (float) (color & 31) / 31.0F));
	}

	// Two parts of a and one of b, rounded down to a step of 1/255: 1 and 0 give 170/255. Swapping
	// the arguments gives the other third, 85/255.
	float ThirdOf(float a, float b)
	{
		return (std::floor((a + a + b) * 0.33333334F * 255.0F) / 255.0F);
	}

	float HalfOf(float a, float b)
	{
		return (std::floor((a + b) * 127.5F) / 255.0F);
	}

	// The palette of colour 0 and colour 1: four colours, or three and black. The mode goes with the
	// attempt rather than the order of the colours, since equal colours can be meant either way (the
	// colour half of a DXT5 block is always read with four).
	void MakeColorPalette(uint32 color0, uint32 color1, bool fourColor, Vector3D *palette)
	{
		Vector3D c0 = ExpandColor(color0);
		Vector3D c1 = ExpandColor(color1);
		palette[0] = c0;
		palette[1] = c1;
		if (fourColor)
		{
			palette[2].Set(ThirdOf(c0.x, c1.x), ThirdOf(c0.y, c1.y), ThirdOf(c0.z, c1.z));
			palette[3].Set(ThirdOf(c1.x, c0.x), ThirdOf(c1.y, c0.y), ThirdOf(c1.z, c0.z));
		}
		else
		{
			palette[2].Set(HalfOf(c0.x, c1.x), HalfOf(c0.y, c1.y), HalfOf(c0.z, c1.z));
			palette[3].Set(0.0F, 0.0F, 0.0F);
		}
	}

	int32 Quantize(float value, int32 maximum)
	{
		// Rounds to the nearest step, then clamps, because an endpoint moved along the axis can
		// leave the range 0 to 1. With maximum 31, 0.5 gives 16, while 1 + 1/32 gives 32 and is
		// cut to 31.
		int32 q = (int32) (0.5F + (float) maximum * value);
		return ((q < 0) ? 0 : ((q > maximum) ? maximum : q));
	}

	// Candidates near one end of the axis, packed 5-6-5, each once.
	int32 MakeCandidates(const Point3D& end, const Vector3D& axis, uint32 *candidate)
	{
		// Distances along a unit axis; 1/32 is about one step of a 5-bit channel. The number of
		// offsets bounds the candidates, so the caller's arrays need kMaxEndpointCandidates
		// entries.
		static const float offset[kMaxEndpointCandidates] = {-1.0F / 32.0F, -1.0F / 64.0F, 0.0F, 1.0F / 64.0F, 1.0F / 32.0F};
		int32 count = 0;
		for (float o : offset)
		{
			Point3D p = end + axis * o;
			uint32 packed = (uint32) ((Quantize(p.x, 31) << 11) | (Quantize(p.y, 63) << 5) | Quantize(p.z, 31));
			// Small moves often round to the same packed colour, and a repeat would only cost
			// another search with the same result.
			bool known = false;
			for (int32 k = 0; k < count; k++)
			{
				known |= (candidate[k] == packed);
			}

			if (!known)
			{
				candidate[count++] = packed;
			}
		}

		return (count);
	}

	struct ColorBlockTry
	{
		// The colours stay in the order they will be written, since that order tells a DXT1
		// decoder which mode applies. Only as many indices are set as the block has texels.
		uint32		color[2];
		uint8		index[kBlockTexelCount];
		float		error;
	};

	void TryColors(uint32 color0, uint32 color1, bool fourColor, const Point3D *colors, int32 count, ColorBlockTry *best)
	{
		Vector3D palette[4];
		MakeColorPalette(color0, color1, fourColor, palette);

		ColorBlockTry attempt;
		attempt.color[0] = color0;
		attempt.color[1] = color1;
		attempt.error = ChooseIndices(count, 4, [colors, &palette](int32 k, int32 e) -> float
		{
			return (SquaredMagnitude(colors[k] - Point3D(palette[e].x, palette[e].y, palette[e].z)));
		}, attempt.index);

		// Strictly less, so the earlier attempt stays on a tie.
		if (attempt.error < best->error)
		{
			*best = attempt;
		}
	}

	struct GrayBlockTry
	{
		uint8		value[2];
		uint8		index[kBlockTexelCount];
		float		error;
	};

	// Eight values when value 0 is the larger, else six with 0 and 1 at the end.
	void MakeGrayPalette(uint32 value0, uint32 value1, float *palette)
	{
		float a = (float) value0 / 255.0F;
		float b = (float) value1 / 255.0F;
		palette[0] = a;
		palette[1] = b;
		if (value0 > value1)
		{
			for (int32 k = 1; k <= 6; k++)
			{
				// Even steps of one seventh from value 0 to value 1: with 70 and 0, entries 2 to 7
				// stand for 60, 50, 40, 30, 20 and 10.
				palette[k + 1] = ((float) (7 - k) * a + (float) k * b) * 0.14285715F;
			}
		}
		else
		{
			for (int32 k = 1; k <= 4; k++)
			{
				palette[k + 1] = ((float) (5 - k) * a + (float) k * b) * 0.2F;
			}

			// The six-value mode spends its last two indices on exact 0 and 255, whatever the
			// endpoints are.
			palette[6] = 0.0F;
			palette[7] = 1.0F;
		}
	}

	void TryGrays(uint32 value0, uint32 value1, const float *values, int32 count, GrayBlockTry *best)
	{
		float palette[8];
		MakeGrayPalette(value0, value1, palette);

		GrayBlockTry attempt;
		attempt.value[0] = (uint8) value0;
		attempt.value[1] = (uint8) value1;
		attempt.error = ChooseIndices(count, 8, [values, &palette](int32 k, int32 e) -> float
		{
			float d = values[k] - palette[e];
			return (d * d);
		}, attempt.index);

		if (attempt.error < best->error)
		{
			*best = attempt;
		}
	}

	void WriteGrayBlock(uint32 value0, uint32 value1, const BlockTexels& texels, const uint8 *index, uint8 *block)
	{
		// Starts at zero so that places outside a smaller block get index 0.
		uint8 placed[kBlockTexelCount] = {};
		for (int32 k = 0; k < texels.count; k++)
		{
			placed[texels.place[k]] = index[k];
		}

		block[0] = (uint8) value0;
		block[1] = (uint8) value1;
		for (int32 group = 0; group < 2; group++)
		{
			// Eight 3-bit indices fill 24 bits, stored as three bytes with the lowest first. Index
			// 5 at place 9 belongs to group 1 with k = 1, so it becomes 5 << 3 = 0x28 in block[5].
			uint32 bits = 0;
			for (int32 k = 0; k < 8; k++)
			{
				bits |= (uint32) placed[group * 8 + k] << (k * 3);
			}

			block[2 + group * 3] = (uint8) bits;
			block[3 + group * 3] = (uint8) (bits >> 8);
			block[4 + group * 3] = (uint8) (bits >> 16);
		}
	}
}

void Image::CompressColorBlock(int32 width, int32 height, int32 rowLength, bool fourColorOnly, const uint32 *texels, uint8 *block)
{
	BlockTexels places = GatherPlaces(width, height);
	Point3D colors[kBlockTexelCount];
	for (int32 k = 0; k < places.count; k++)
	{
		// The place is turned back into row and column, then stepped by the image's own row
		// length: place 6 reads texels[rowLength + 2].
		uint32 texel = texels[(places.place[k] >> 2) * rowLength + (places.place[k] & 3)];
		colors[k].Set((float) (texel & 0xFF) / 255.0F, (float) ((texel >> 8) & 0xFF) / 255.0F, (float) ((texel >> 16) & 0xFF) / 255.0F);
	}

	Point3D center;
	Vector3D axes[3];
	Math::CalculatePrincipalAxes(places.count, colors, &center, axes);
	Vector3D axis = axes[0];
	// A zero axis has no direction to normalise. All projections are then zero, both ends stay at
	// the first texel, and each end yields a single candidate.
	if (SquaredMagnitude(axis) > 0.0F)
	{
		axis.Normalize();
	}

	// The ends of the colours along the axis; the first texel stands in for an end that has no colour.
	int32 low = 0;
	int32 high = 0;
	float lowest = 0.0F;
	float highest = 0.0F;
	for (int32 k = 0; k < places.count; k++)
	{
		float projection = Dot(colors[k] - center, axis);
		if (projection < lowest)
		{
			lowest = projection;
			low = k;
		}

		if (projection > highest)
		{
			highest = projection;
			high = k;
		}
	}

	uint32 lowCandidate[kMaxEndpointCandidates];
	uint32 highCandidate[kMaxEndpointCandidates];
	int32 lowCount = MakeCandidates(colors[low], axis, lowCandidate);
	int32 highCount = MakeCandidates(colors[high], axis, highCandidate);

	ColorBlockTry best;
	best.error = std::numeric_limits<float>::infinity();
	for (int32 a = 0; a < lowCount; a++)
	{
		for (int32 b = 0; b < highCount; b++)
		{
			// The order of the two colours selects the mode in DXT1: the larger first means four
			// colours, otherwise three and black. Each attempt is therefore made with its pair
			// already in the matching order. At most 25 pairs are tried, once or twice each.
			uint32 larger = (lowCandidate[a] > highCandidate[b]) ? lowCandidate[a] : highCandidate[b];
			uint32 smaller = (lowCandidate[a] > highCandidate[b]) ? highCandidate[b] : lowCandidate[a];
			// If the two colours are equal, a DXT1 decoder reads three colours and black even for
			// this attempt. That does no harm: entries 2 and 3 of the palette are then alike, the
			// tie goes to 2, and the black index 3 is not used.
			TryColors(larger, smaller, true, colors, places.count, &best);
			if (!fourColorOnly)
			{
				TryColors(smaller, larger, false, colors, places.count, &best);
			}
		}
	}

	uint8 row[4] = {};
	for (int32 k = 0; k < places.count; k++)
	{
		// One byte per row, two bits per texel with the leftmost lowest: index 3 at place 6 sets 3
		// << 4 = 0x30 in row 1.
		row[places.place[k] >> 2] |= (uint8) (best.index[k] << ((places.place[k] & 3) * 2));
	}

	block[0] = (uint8) best.color[0];
	block[1] = (uint8) (best.color[0] >> 8);
	block[2] = (uint8) best.color[1];
	block[3] = (uint8) (best.color[1] >> 8);
	memcpy(block + 4, row, 4);
}

void Image::CompressGrayBlock(int32 width, int32 height, int32 rowLength, const uint8 *values, uint8 *block)
{
	BlockTexels places = GatherPlaces(width, height);
	uint8 value[kBlockTexelCount];
	float fraction[kBlockTexelCount];
	uint8 distinct[kBlockTexelCount];
	int32 distinctCount = 0;
	for (int32 k = 0; k < places.count; k++)
	{
		value[k] = values[(places.place[k] >> 2) * rowLength + (places.place[k] & 3)];
		fraction[k] = (float) value[k] / 255.0F;
		// With distinctCount still 0 the search covers no bytes, so the unset array is not read.
		if (memchr(distinct, value[k], (machine_size) distinctCount) == nullptr)
		{
			distinct[distinctCount++] = value[k];
		}
	}

	uint8 index[kBlockTexelCount] = {};
	if (distinctCount == 1)
	{
		// All indices are 0 and entry 0 is the value itself in either mode, so the second endpoint
		// does not matter.
		WriteGrayBlock(distinct[0], 0, places, index, block);
		return;
	}

	// Two values are the endpoints themselves, so indices 0 and 1 reproduce the block exactly and
	// no search is needed.
	if (distinctCount == 2)
	{
		uint8 larger = (distinct[0] > distinct[1]) ? distinct[0] : distinct[1];
		uint8 smaller = (distinct[0] > distinct[1]) ? distinct[1] : distinct[0];
		for (int32 k = 0; k < places.count; k++)
		{
			index[k] = (value[k] == smaller) ? 1 : 0;
		}

		WriteGrayBlock(larger, smaller, places, index, block);
		return;
	}

	GrayBlockTry best;
	best.error = std::numeric_limits<float>::infinity();
	for (int32 a = 0; a < distinctCount; a++)
	{
		for (int32 b = 0; b < distinctCount; b++)
		{
			if (a == b)
			{
				continue;
			}

			uint32 larger = (distinct[a] > distinct[b]) ? distinct[a] : distinct[b];
			uint32 smaller = (distinct[a] > distinct[b]) ? distinct[b] : distinct[a];
			// Each pair is tried in both orders, as the order selects the palette. Values 0, 100,
			// 110 and 255 favour the second: endpoints 100 and 110 with the fixed 0 and 255 match
			// all four.
			TryGrays(larger, smaller, fraction, places.count, &best);
			TryGrays(smaller, larger, fraction, places.count, &best);
		}
	}

	// At least three distinct values reach this point, so some pair was tried and best has been
	// filled.
	WriteGrayBlock(best.value[0], best.value[1], places, best.index, block);
}
