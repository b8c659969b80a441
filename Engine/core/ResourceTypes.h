#pragma once

#include "core/ResourceMgr.h"

// The resource types of the engine and their descriptors. The descriptors are defined together in
// ResourceTypes.cpp, so the table of extensions and cache budgets lives in one place; each class is
// defined with the code that reads its data.
namespace Kz
{
	class ConfigResource;
	class SoundResource;
	class StringTableResource;
	class TextureResource;
	class AnimationResource;
	class ModelResource;
	class WorldResource;
	class SaveResource;
	class FontResource;
	class TargaResource;

	enum : uint32
	{
		kSoundResourceCacheSize		= 1048576,
		kAnimationResourceCacheSize	= 2049152
	};

	template <> ResourceDescriptor Resource<ConfigResource>::descriptor;
	template <> ResourceDescriptor Resource<SoundResource>::descriptor;
	template <> ResourceDescriptor Resource<StringTableResource>::descriptor;
	template <> ResourceDescriptor Resource<TextureResource>::descriptor;
	template <> ResourceDescriptor Resource<AnimationResource>::descriptor;
	template <> ResourceDescriptor Resource<ModelResource>::descriptor;
	template <> ResourceDescriptor Resource<WorldResource>::descriptor;
	template <> ResourceDescriptor Resource<SaveResource>::descriptor;
	template <> ResourceDescriptor Resource<FontResource>::descriptor;
	template <> ResourceDescriptor Resource<TargaResource>::descriptor;

	// A configuration script ("cfg"): its data is the script text.
	class ConfigResource : public Resource<ConfigResource>
	{
		public:

			ConfigResource(const char *name, ResourceCatalog *catalog);
			~ConfigResource();

			// The whole file as one terminated text; empty when nothing is loaded.
			const char *GetText(void) const;
	};
}
