/*
 * Draws rain on two panes of bus glass in run-time pixel buffers and hands them to the display as
 * textures. CreateTextures must come before Update has any effect. Each Update moves the wiper
 * angle, stamps new drops, wipes the front pane, lowers the alpha now and then and refreshes the
 * textures. Pixel 0 of the front pane doubles as a marker: once its alpha is zero, Update stops
 * after the wiper and clock. The destructor gives the processes back what they had before.
 */
#include "story/WindscreenRainTexture.h"

#include "application/WeatherMgr.h"
#include "core/Random.h"
#include "shaders/TextureProcesses.h"
#include "story/GameParticles.h"

#include <math.h>

using namespace Kz;

namespace
{
	// Pixels stay white and differ only in alpha, so a new alpha is shifted into the top byte and
	// combined with this value.
	constexpr uint32 kTransparentWhite = 0x00FFFFFF;
	// A full sweep from 45 to 135 degrees takes 90 / 0.093, or about 968 ms.
	constexpr float kWiperSpeed = 0.093F;			// degrees per ms
	// A drop's strongest alpha, 80, therefore needs at least 80 * 400 ms = 32 s to fade out.
	constexpr int32 kFadeInterval = 400;			// ms per alpha step

	inline uint32 Alpha(uint32 pixel)
	{
		return (pixel >> 24);
	}

	// Truncated toward zero, as the blade coordinates are.
	inline int32 Truncate(float f)
	{
		return ((int32) f);
	}

	struct BladeTip
	{
		int32	x;
		int32	y;
	};

	// Rows grow with the sine, so a blade at 90 degrees points toward higher rows. With a pivot
	// row of -10 and a length of 60, its tip lies in row 50.
	BladeTip Tip(int32 pivotX, int32 pivotY, int32 length, float degrees)
	{
		float radians = degrees * K::radians;
		return {Truncate((float) pivotX + (float) length * cosf(radians)), Truncate((float) pivotY + (float) length * sinf(radians))};
	}
}

const uint8 WindscreenRainTexture::kFrontStamp[4][3] = {{20, 40, 20}, {26, 80, 26}, {20, 80, 20}, {13, 40, 13}};
const uint8 WindscreenRainTexture::kSideStamp[4][3] = {{20, 40, 20}, {40, 80, 40}, {20, 80, 20}, {13, 40, 13}};

WindscreenRainTexture::WindscreenRainTexture(TextureMapProcess *front, TextureMapProcess *side)
{
	glass[0].process = front;
	glass[1].process = side;
	for (GlassTexture& g : glass)
	{
		g.texture = nullptr;
		g.pixels = nullptr;
		g.originalName = (g.process) ? g.process->GetTextureName() : "";
		g.originalTexture = (g.process) ? g.process->GetTexture() : nullptr;
		if (g.originalTexture)
		{
			// Our own reference keeps the original texture alive while the process uses the rain
			// texture instead.
			g.originalTexture->AddReference();
		}
	}

	// Both textures take the front screen's size; sizes beyond what a texture may have are cut.
	const Texture *texture = (front) ? front->GetTexture() : nullptr;
	int32 width = (texture) ? texture->GetTextureWidth() : 0;
	int32 height = (texture) ? texture->GetTextureHeight() : 0;
	// Without a front texture the size stays 0, and CreateTexture then makes nothing for either
	// pane.
	textureWidth = (width < kMaxTextureSize) ? width : kMaxTextureSize;
	textureHeight = (height < kMaxTextureSize) ? height : kMaxTextureSize;

	restAngle = 45.0F;
	movingDown = true;
	updatedFlag = false;
	timeAccumulator = 0;
	wiperAngle = 45.0F;
	wiperRunning = false;
}

// The processes get their own textures back before the image memory goes: a texture left with them would
// read freed memory when the display is rebuilt.
WindscreenRainTexture::~WindscreenRainTexture()
{
	for (GlassTexture& g : glass)
	{
		// A process that was given another texture meanwhile keeps it. A set g.texture also means
		// that g.process is not null, because CreateTexture turns away a pane without a process.
		if ((g.pixels) && (g.texture) && (g.process->GetTexture() == g.texture))
		{
			// A texture that had a name is restored by that name, an unnamed one by the pointer
			// kept in the constructor.
			if (g.originalName[0] != 0)
			{
				g.process->SetTextureName(g.originalName);
			}
			else
			{
				g.process->SetTexture(g.originalTexture);
			}
		}

		if (g.texture)
		{
			g.texture->Release();
		}

		if (g.originalTexture)
		{
			g.originalTexture->Release();
		}

		delete[] g.pixels;
	}
}

void WindscreenRainTexture::CreateTexture(GlassTexture *target)
{
	if ((!target->process) || (textureWidth <= 0) || (textureHeight <= 0))
	{
		return;
	}

	TextureHeader& header = target->header;
	header = TextureHeader{};
	header.textureType = '2D2D';
	header.textureFlags = 1;
	header.colorSemantic = 'DIFF';
	header.alphaSemantic = 'ALFA';
	header.imageFormat = 'RGBA';
	header.textureWidth = textureWidth;
	header.textureHeight = textureHeight;
	header.textureDepth = 1;
	header.wrapMode[0] = 'REPT';
	header.wrapMode[1] = 'REPT';
	header.mipmapCount = 1;

	// Sides of at most 2048 give at most 4194304 pixels, so the product fits an int32.
	int32 count = textureWidth * textureHeight;
	target->pixels = new uint32[count];
	for (int32 a = 0; a < count; a++)
	{
		target->pixels[a] = kTransparentWhite;
	}

	// The texture reads target->pixels, which this object still owns and must keep until the
	// texture is out of use.
	target->texture = Texture::Get(&header, target->pixels);
	if (target->texture)
	{
		target->process->SetTexture(target->texture);
	}
}

void WindscreenRainTexture::CreateTextures(void)
{
	for (GlassTexture& g : glass)
	{
		// A pane that already has pixels is skipped, so calling this again does not allocate a
		// second buffer.
		if (!g.pixels)
		{
			CreateTexture(&g);
		}
	}
}

void WindscreenRainTexture::StampDrop(uint32 *pixels, const uint8 (*stamp)[3], int32 column, int32 row)
{
	for (int32 j = 0; j < 4; j++)
	{
		int32 y = row - 1 + j;
		// Drops at the edge are clipped pixel by pixel. For row 0 the first stamp row falls at -1
		// and is skipped, while the other three are drawn if the texture is tall enough.
		if ((y < 0) || (y >= textureHeight))
		{
			continue;
		}

		for (int32 i = 0; i < 3; i++)
		{
			int32 x = column - 1 + i;
			if ((x < 0) || (x >= textureWidth))
			{
				continue;
			}

			uint32& pixel = pixels[y * textureWidth + x];
			// The larger alpha wins, so overlapping drops do not add up: 26 under a stamp of 80
			// becomes 80, and 80 under a stamp of 20 stays 80.
			uint32 alpha = (Alpha(pixel) > stamp[j][i]) ? Alpha(pixel) : stamp[j][i];
			pixel = (alpha << 24) | kTransparentWhite;
		}
	}
}

void WindscreenRainTexture::AddDrop(int32 column, int32 row)
{
	if (glass[0].pixels)
	{
		StampDrop(glass[0].pixels, kFrontStamp, column, row);
	}

	if (glass[1].pixels)
	{
		StampDrop(glass[1].pixels, kSideStamp, column, row);
	}
}

// Clears the front pane only. The bounds test is needed because the blades' band can run past the
// texture, and the caller must have made sure that the front pixels exist.
void WindscreenRainTexture::ClearPixel(int32 column, int32 row)
{
	if ((column >= 0) && (column < textureWidth) && (row >= 0) && (row < textureHeight))
	{
		glass[0].pixels[row * textureWidth + column] = kTransparentWhite;
	}
}

// Each blade clears a band as tall as the blade along the path its tip took since the last frame.
void WindscreenRainTexture::Wipe(float previousAngle)
{
	int32 length = Truncate((float) textureHeight * 0.6F);
	// The pivots lie a tenth of the height outside row 0, at a quarter of the width from each
	// side. The right blade mirrors the left by using 180 degrees minus the angle.
	int32 pivotY = -textureHeight / 10;
	int32 leftPivotX = textureWidth / 4;
	int32 rightPivotX = textureWidth - textureWidth / 4;

	BladeTip leftNew = Tip(leftPivotX, pivotY, length, wiperAngle);
	BladeTip leftOld = Tip(leftPivotX, pivotY, length, previousAngle);
	BladeTip rightNew = Tip(rightPivotX, pivotY, length, 180.0F - wiperAngle);
	BladeTip rightOld = Tip(rightPivotX, pivotY, length, 180.0F - previousAngle);

	// The path is walked column by column, so a tip that stays in its column wipes nothing. This
	// return also keeps the divisor of leftSlope from being zero.
	int32 steps = abs(leftNew.x - leftOld.x);
	if (steps == 0)
	{
		return;
	}

	int32 leftStep = (leftOld.x > leftNew.x) ? 1 : -1;
	// Truncation can leave the right tip in its column while the left one moves, so its slope
	// needs a guard of its own.
	bool rightMoves = (rightNew.x != rightOld.x);
	float leftSlope = (float) (leftOld.y - leftNew.y) / (float) (leftOld.x - leftNew.x);
	float rightSlope = (rightMoves) ? (float) (rightOld.y - rightNew.y) / (float) (rightOld.x - rightNew.x) : 0.0F;

	int32 half = length / 2;
	// A length of 60 gives offsets -30 to 29, a band of 60 rows around the tip's path.
	for (int32 offset = -half; offset < half; offset++)
	{
		for (int32 k = 0; k < steps; k++)
		{
			int32 x = leftNew.x + k * leftStep;
			ClearPixel(x, Truncate((float) leftNew.y + leftSlope * (float) (x - leftNew.x) + (float) offset));

			if (rightMoves)
			{
				// The right blade moves against the left one, hence the opposite sign of the step.
				int32 rx = rightNew.x - k * leftStep;
				ClearPixel(rx, Truncate((float) rightNew.y + rightSlope * (float) (rx - rightNew.x) + (float) offset));
			}
		}
	}
}

void WindscreenRainTexture::Fade(void)
{
	int32 count = textureWidth * textureHeight;
	for (GlassTexture& g : glass)
	{
		if (!g.pixels)
		{
			continue;
		}

		for (int32 a = 0; a < count; a++)
		{
			uint32 alpha = Alpha(g.pixels[a]);
			g.pixels[a] = (((alpha > 0) ? alpha - 1 : 0) << 24) | kTransparentWhite;
		}
	}
}

void WindscreenRainTexture::Update(void)
{
	if ((!glass[0].process) || (!glass[1].process) || (!glass[0].pixels) || (!glass[1].pixels))
	{
		return;
	}

	int32 dt = GameParticles::FrameTime();
	float fdt = (float) dt;
	timeAccumulator += dt;

	float upperAngle = 180.0F - restAngle;
	// The blade turns upward at rest only while switched on. Switched off in mid-sweep, it still
	// finishes the sweep, returns to 45 degrees and stays there.
	if ((wiperAngle <= restAngle) && (wiperRunning))
	{
		movingDown = false;
	}

	if (wiperAngle >= upperAngle)
	{
		movingDown = true;
	}

	float previousAngle = wiperAngle;
	float angle = wiperAngle + ((movingDown) ? -kWiperSpeed : kWiperSpeed) * fdt;
	// Clamping drops any overshoot, so a long frame ends exactly on the limit and the next call's
	// test turns the blade round.
	wiperAngle = (angle < restAngle) ? restAngle : ((angle > upperAngle) ? upperAngle : angle);

	const RainParticleSystem *rain = (TheWeatherMgr) ? TheWeatherMgr->GetRainSystem() : nullptr;
	float intensity = (rain) ? rain->GetCurrentIntensity() : 0.0F;
	if (intensity != 0.0F)
	{
		// The marker keeps the updates going while it rains.
		AddDrop(0, 0);
	}

	// The first complete pass runs even on dry glass, because updatedFlag is set only at its end.
	if ((Alpha(glass[0].pixels[0]) == 0) && (updatedFlag))
	{
		return;
	}

	// More drops than pixels in one frame change nothing more.
	float drops = intensity * 3.0F * fdt;
	float pixelCount = (float) (textureWidth * textureHeight);
	// Limiting the number before the cast keeps a huge value out of the int32. An intensity of 1
	// over 16 ms gives 48 drops, and a fraction such as 0.48 is rounded up to 1.
	int32 count = (drops > 0.0F) ? (int32) ceilf((drops < pixelCount) ? drops : pixelCount) : 0;
	for (int32 a = 0; a < count; a++)
	{
		// Drawn in its own statement so that the column comes before the row; C++ does not fix the
		// order in which arguments are evaluated.
		int32 column = (int32) Math::Random(textureWidth);
		AddDrop(column, (int32) Math::Random(textureHeight));
	}

	Wipe(previousAngle);

	if (timeAccumulator >= kFadeInterval)
	{
		// The remainder is dropped, so a frame of 1000 ms still lowers the alpha by one step only.
		timeAccumulator = 0;
		Fade();
	}

	for (GlassTexture& g : glass)
	{
		if (g.texture)
		{
			g.texture->Deactivate();
			g.process->SetTexture(g.texture);
		}
	}

	for (GlassTexture& g : glass)
	{
		if (g.texture)
		{
			g.texture->Activate();
		}
	}

	updatedFlag = true;
}
