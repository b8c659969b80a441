#pragma once

#include "core/Heap.h"
#include "core/Vector.h"
#include "world/Object.h"

namespace Kz
{
	enum : uint32
	{
		kObjectSpace		= 'SPAC'
	};

	enum : uint32
	{
		kSpaceFog			= 'FOG '
	};

	enum : uint32
	{
		kFogFunctionConstant	= 'CNST',
		kFogFunctionLinear		= 'LINR'
	};

	// The shared data of a space node; the space type tells the kinds apart.
	class SpaceObject : public Object
	{
		private:

			uint32		spaceType;

		protected:

			explicit SpaceObject(uint32 type) : Object(kObjectSpace)
			{
				spaceType = type;
			}

		public:

			uint32 GetSpaceType(void) const
			{
				return (spaceType);
			}
	};

	// Fog fills the negative side of its node's z = 0 plane.
	class FogSpaceObject : public SpaceObject, public MainMemory
	{
		private:

			uint32		fogFlags;
			ColorRGBA	fogColor;
			float		fogDensity;
			uint32		fogFunction;
			uint32		exclusionMask;

		public:

			FogSpaceObject() : SpaceObject(kSpaceFog)
			{
				fogFlags = 0;
				fogFunction = kFogFunctionConstant;
				exclusionMask = 0;
			}

			uint32 GetFogFlags(void) const
			{
				return (fogFlags);
			}

			void SetFogFlags(uint32 flags)
			{
				fogFlags = flags;
			}

			const ColorRGBA& GetFogColor(void) const
			{
				return (fogColor);
			}

			void SetFogColor(const ColorRGBA& color)
			{
				fogColor = color;
			}

			float GetFogDensity(void) const
			{
				return (fogDensity);
			}

			void SetFogDensity(float density)
			{
				fogDensity = density;
			}

			// kFogFunctionLinear, or any other value for constant fog.
			uint32 GetFogFunction(void) const
			{
				return (fogFunction);
			}

			void SetFogFunction(uint32 function)
			{
				fogFunction = function;
			}

			uint32 GetExclusionMask(void) const
			{
				return (exclusionMask);
			}

			void SetExclusionMask(uint32 mask)
			{
				exclusionMask = mask;
			}
	};
}
