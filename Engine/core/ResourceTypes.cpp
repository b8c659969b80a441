/*
 * Defines the descriptor that Resource<>::Get hands to the manager for each resource type, and the
 * members of the configuration script class, whose text accessor yields an empty string rather
 * than null before a load.
 */
#include "core/ResourceTypes.h"

using namespace Kz;

namespace Kz
{
	template <> ResourceDescriptor Resource<ConfigResource>::descriptor("cfg");
	// The middle argument is the flags word, given as 0 just to reach the cache size; descriptors
	// with one argument take 0 for both.
	template <> ResourceDescriptor Resource<SoundResource>::descriptor("wav", 0, kSoundResourceCacheSize);
	template <> ResourceDescriptor Resource<StringTableResource>::descriptor("str");
	template <> ResourceDescriptor Resource<TextureResource>::descriptor("tex");
	template <> ResourceDescriptor Resource<AnimationResource>::descriptor("anm", 0, kAnimationResourceCacheSize);
	template <> ResourceDescriptor Resource<ModelResource>::descriptor("mdl");
	template <> ResourceDescriptor Resource<WorldResource>::descriptor("wld");
	template <> ResourceDescriptor Resource<SaveResource>::descriptor("sav");
	template <> ResourceDescriptor Resource<FontResource>::descriptor("fnt");
	template <> ResourceDescriptor Resource<TargaResource>::descriptor("tga");
}

ConfigResource::ConfigResource(const char *name, ResourceCatalog *catalog) : Resource<ConfigResource>(name, catalog)
{
}

ConfigResource::~ConfigResource()
{
}

const char *ConfigResource::GetText(void) const
{
	const void *data = GetData();
	return ((data) ? static_cast<const char *>(data) : "");
}
