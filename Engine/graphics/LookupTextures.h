#pragma once

#include "graphics/Texture.h"

// Textures and the vertex grid that the graphics manager computes at every start-up: two attenuation volumes
// that turn a light-space position into a radial falloff, a cube map that turns a tangent-space direction into
// weights of eight directions 45 degrees apart (horizon mapping), and the grid of the post-processing pass.
namespace Kz
{
	enum : int32
	{
		kAttenuationVolumeCount			= 2,
		kDirectionCubeSize				= 32,
		kDistortionGridColumnCount		= 17,
		kDistortionGridRowCount			= 13,
		kDistortionGridVertexCount		= kDistortionGridColumnCount * kDistortionGridRowCount,

		// The fixed texture units of generated light programs: the light's projection or shadow map, then
		// the two attenuation volumes.
		kLightTextureUnit				= 13,
		kAttenuationTextureUnit			= 14
	};

	class LookupTextures
	{
		private:

			// The headers and images must outlive the textures made from them.
			TextureHeader	attenuationHeader[kAttenuationVolumeCount];
			uint8			*attenuationImage;
			Texture			*attenuationTexture[kAttenuationVolumeCount];

			TextureHeader	directionHeader;
			uint8			*directionImage;
			Texture			*directionTexture;

			float			distortionGrid[kDistortionGridVertexCount * 2];

		public:

			LookupTextures();
			~LookupTextures();

			LookupTextures(const LookupTextures&) = delete;
			LookupTextures& operator =(const LookupTextures&) = delete;

			// Computes the images and makes the textures; with mirrorClamp the volumes hold one octant and
			// rely on the mirror-clamp wrap. A texture that cannot be made stays null.
			void Construct(bool mirrorClamp);
			void Destruct(void);

			Texture *GetAttenuationTexture(int32 index) const
			{
				return (attenuationTexture[index]);
			}

			Texture *GetDirectionTexture(void) const
			{
				return (directionTexture);
			}

			// 221 vertices of two floats, 13 rows of 17.
			const float *GetDistortionGrid(void) const
			{
				return (distortionGrid);
			}

			// The falloff byte at the squared normalised distance r2 from the centre: 255 at the centre, 0 at 1.
			static uint8 CalculateAttenuation(float r2);

			// Bytes of both volumes together; the second starts at GetSecondVolumeOffset.
			static uint32 GetAttenuationImageSize(bool mirrorClamp);
			static uint32 GetSecondVolumeOffset(bool mirrorClamp);
			static void BuildAttenuationVolumes(bool mirrorClamp, uint8 *image);

			// Six faces of 32 by 32 RGBA texels in the order +X, -X, +Y, -Y, +Z, -Z.
			static void BuildDirectionCubeMap(uint8 *image);

			static void BuildDistortionGrid(float *grid);
	};
}
