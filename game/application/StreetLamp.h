#pragma once

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Vector.h"

namespace Kz
{
	class Light;
	class Node;

	// One street lamp of the game world: the last light below its 'lamp' locator and every effect there (its
	// flares). At night the lamps' effects are on and each light fades in over a second while the camera is
	// near and looks its way, and fades out again when the camera leaves it behind, so that few lights are
	// active at a time. By day lights and effects are off.
	class StreetLamp : public ListElement<StreetLamp>, public MainMemory
	{
		private:

			Light			*lightNode;
			ColorRGB		baseColor;
			Array<Node *>	effectArray;
			float			intensity;

			void SetIntensityColor(void) const;

		public:

			// Finds the light and the effects below the locator and switches them off. A light that shares its
			// object with other lamps gets a copy of its own, so that fading one lamp leaves the others alone.
			explicit StreetLamp(Node *locator);
			~StreetLamp();

			StreetLamp(const StreetLamp&) = delete;
			StreetLamp& operator =(const StreetLamp&) = delete;

			// Null when the locator holds no light.
			Light *GetLightNode(void) const
			{
				return (lightNode);
			}

			const ColorRGB& GetBaseColor(void) const
			{
				return (baseColor);
			}

			int32 GetEffectCount(void) const
			{
				return (effectArray.GetElementCount());
			}

			Node *GetEffectNode(int32 index) const
			{
				return (effectArray[index]);
			}

			// 0 dark to 1 fully lit.
			float GetIntensity(void) const
			{
				return (intensity);
			}

			// Once a frame while the lamps are on: fades the light toward the camera's wish.
			void Update(void);

			void SwitchLightOff(void);
			void EnableEffects(void);
			void DisableEffects(void);
	};

	// The street lamps of a world and whether they are on; the game world keeps one, the daylight switches it.
	class StreetLampList
	{
		private:

			List<StreetLamp>	lampList;
			bool				lampsOn = false;

		public:

			StreetLampList() = default;
			~StreetLampList();

			StreetLampList(const StreetLampList&) = delete;
			StreetLampList& operator =(const StreetLampList&) = delete;

			StreetLamp *GetFirstLamp(void) const
			{
				return (lampList.First());
			}

			int32 GetLampCount(void) const
			{
				return (lampList.GetElementCount());
			}

			bool GetLampsOn(void) const
			{
				return (lampsOn);
			}

			// A new lamp, off, for the 'lamp' locator; false when memory runs out.
			bool AddLamp(Node *locator);

			void Purge(void);

			// Effects on at once; each light fades in by itself in the following updates.
			void SwitchOn(void);

			// Lights and effects off at once.
			void SwitchOff(void);

			// Every lamp's update while the lamps are on.
			void Update(void);
	};
}
