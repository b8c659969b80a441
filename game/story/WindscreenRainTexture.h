#pragma once

#include "core/Text.h"
#include "graphics/Texture.h"

namespace Kz
{
	class TextureMapProcess;

	// Raindrops on the bus's glass: two textures made at run time, one for the front screen and one for the
	// side glass, into which drops are stamped as it rains; they fade slowly, and the two wiper blades wipe a
	// band of the front screen as they sweep. The owner deletes it while the two processes still live: the
	// processes get their own textures back then.
	class WindscreenRainTexture
	{
		public:

			enum : int32
			{
				kMaxTextureSize = 2048
			};

		private:

			struct GlassTexture
			{
				TextureMapProcess	*process;
				Texture				*texture;
				uint32				*pixels;
				TextureHeader		header;
				Texture				*originalTexture;		// a reference of our own
				String<95>			originalName;
			};

			GlassTexture	glass[2];
			int32			textureWidth;
			int32			textureHeight;

			float			restAngle;
			bool			movingDown;
			bool			updatedFlag;
			int32			timeAccumulator;
			float			wiperAngle;
			bool			wiperRunning;

			void CreateTexture(GlassTexture *target);
			void StampDrop(uint32 *pixels, const uint8 (*stamp)[3], int32 column, int32 row);
			void ClearPixel(int32 column, int32 row);
			void Wipe(float previousAngle);
			void Fade(void);

		public:

			// The stamp of a drop, per row from r - 1 to r + 2, for columns c - 1 to c + 1.
			static const uint8 kFrontStamp[4][3];
			static const uint8 kSideStamp[4][3];

			WindscreenRainTexture(TextureMapProcess *front, TextureMapProcess *side);
			~WindscreenRainTexture();

			WindscreenRainTexture(const WindscreenRainTexture&) = delete;
			WindscreenRainTexture& operator =(const WindscreenRainTexture&) = delete;

			int32 GetWidth(void) const
			{
				return (textureWidth);
			}

			int32 GetHeight(void) const
			{
				return (textureHeight);
			}

			float GetWiperAngle(void) const
			{
				return (wiperAngle);
			}

			bool GetWiperRunning(void) const
			{
				return (wiperRunning);
			}

			void SetWiperRunning(bool running)
			{
				wiperRunning = running;
			}

			int32 GetTimeAccumulator(void) const
			{
				return (timeAccumulator);
			}

			// Pixel values: red, green, blue, alpha bytes in memory, alpha in the top byte. Null before
			// CreateTextures.
			const uint32 *GetFrontPixels(void) const
			{
				return (glass[0].pixels);
			}

			const uint32 *GetSidePixels(void) const
			{
				return (glass[1].pixels);
			}

			const Texture *GetFrontTexture(void) const
			{
				return (glass[0].texture);
			}

			const Texture *GetSideTexture(void) const
			{
				return (glass[1].texture);
			}

			// Makes both textures, clear, and gives them to the processes.
			void CreateTextures(void);

			// Stamps a drop into both textures; pixels outside them are skipped.
			void AddDrop(int32 column, int32 row);

			// Once a frame: the wiper, new drops at the rain's current intensity, the wipe, the fading and the
			// upload. Nothing but the wiper and the clock changes while the glass is dry.
			void Update(void);
	};
}
