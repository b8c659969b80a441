#include "graphics/Texture.h"
#include "core/ResourceMgr.h"
#include "graphics/GraphicsMgr.h"

using namespace Kz;

int32 Texture::activeTextureCount = 0;
uint64 Texture::textureMemoryTotal = 0;

namespace
{
	// Every texture that was ever activated, and the in-memory textures by key. Both only borrow their
	// members: a texture leaves them when it is destroyed.
	struct TextureRegistry
	{
		BorrowedList<Texture>	textureList;
		Map<Texture>			textureMap;

		~TextureRegistry()
		{
			textureMap.RemoveAll();
		}
	};

	TextureRegistry textureRegistry;
}

bool Texture::KeyType::operator <(const KeyType& key) const
{
	// Compared as integers: the order of unrelated pointers is not defined.
	uintptr a = reinterpret_cast<uintptr>(header);
	uintptr b = reinterpret_cast<uintptr>(key.header);
	if (a != b)
	{
		return (a < b);
	}

	return (reinterpret_cast<uintptr>(image) < reinterpret_cast<uintptr>(key.image));
}

Texture::Texture(TextureResource *resource, int32 index)
{
	Initialize();
	textureResource = resource;
	textureIndex = index;
}

Texture::Texture(const TextureHeader *header, const void *image)
{
	Initialize();
	textureHeader = header;
	textureImage = image;
}

void Texture::Initialize(void)
{
	referenceCount = 1;
	MemoryMgr::ClearMemory(&textureObject, sizeof(Render::TextureObject));
	textureType = 0;
	textureFlags = 0;
	textureWidth = 0;
	textureHeight = 0;
	skipLevel = 0;
	alphaSemantic = 0;
	parallaxScale[0] = 0.0F;
	parallaxScale[1] = 0.0F;
	paletteValue[0] = 0;
	paletteValue[1] = 0;
	hotspot[0] = 0;
	hotspot[1] = 0;
	activeFlag = false;
	textureResource = nullptr;
	textureIndex = 0;
	textureHeader = nullptr;
	textureImage = nullptr;
	chargedBytes = 0;
}

Texture::~Texture()
{
	Deactivate();
	if (textureResource)
	{
		if (textureResource->textureSlot[textureIndex] == this)
		{
			textureResource->textureSlot[textureIndex] = nullptr;
		}

		textureResource->Release();
	}
}

int32 Texture::Release(void)
{
	int32 count = --referenceCount;
	if (count <= 0)
	{
		delete this;
		return (0);
	}

	return (count);
}

Texture *Texture::GetWithFallback(const char *name, int32 index, const char *fallback)
{
	if ((name) && (name[0] != 0) && (ResourceMgr::CheckResourceName(name) == kEngineOkay))
	{
		Texture *texture = Get(name, index);
		if (texture)
		{
			return (texture);
		}
	}

	return ((fallback) ? Get(fallback, 0) : nullptr);
}

Texture *Texture::Get(const char *name, int32 index, EngineResult *result)
{
	EngineResult ignored;
	if (!result)
	{
		result = &ignored;
	}

	// A texture file's resource has one slot for each of the first two headers.
	*result = kResourceNameInvalid;
	if ((index < 0) || (index >= kTextureResourceSlotCount))
	{
		return (nullptr);
	}

	TextureResource *resource = TextureResource::Get(name, kResourceNoLoad);
	if (!resource)
	{
		return (nullptr);
	}

	*result = kEngineOkay;
	Texture *texture = resource->textureSlot[index];
	if (texture)
	{
		texture->referenceCount++;
		resource->Release();
		return (texture);
	}

	texture = new Texture(resource, index);
	if (!texture)
	{
		*result = kTextureMemoryFailed;
		resource->Release();
		return (nullptr);
	}

	resource->textureSlot[index] = texture;
	*result = texture->Activate();
	if (*result != kEngineOkay)
	{
		delete texture;
		return (nullptr);
	}

	return (texture);
}

Texture *Texture::Get(const TextureHeader *header, void *image)
{
	if (!header)
	{
		return (nullptr);
	}

	Texture *texture = textureRegistry.textureMap.Find(KeyType{header, image});
	if (texture)
	{
		texture->referenceCount++;
		return (texture);
	}

	texture = new Texture(header, image);
	if (!texture)
	{
		return (nullptr);
	}

	if (texture->Activate() != kEngineOkay)
	{
		delete texture;
		return (nullptr);
	}

	textureRegistry.textureMap.Insert(texture);
	return (texture);
}

EngineResult Texture::Activate(void)
{
	if (activeFlag)
	{
		return (kEngineOkay);
	}

	if (!TheGraphicsMgr)
	{
		return (kTextureGraphicsMissing);
	}

	// A resource texture whose resource went away with its catalog has nothing to be built from.
	EngineResult result = kResourceNotFound;
	if (textureResource)
	{
		result = ActivateFile();
	}
	else if (textureHeader)
	{
		result = Activate(textureHeader, textureImage);
	}

	if (result != kEngineOkay)
	{
		return (result);
	}

	activeFlag = true;
	activeTextureCount++;
	textureMemoryTotal += chargedBytes;
	if (!textureRegistry.textureList.Member(this))
	{
		textureRegistry.textureList.Append(this);
	}

	return (kEngineOkay);
}

void Texture::Deactivate(void)
{
	if (!activeFlag)
	{
		return;
	}

	activeFlag = false;
	activeTextureCount--;
	textureMemoryTotal -= chargedBytes;
	chargedBytes = 0;

	// Without a graphics manager the context is gone, and its texture names with it.
	if (TheGraphicsMgr)
	{
		textureObject.Destruct();
	}
}

void Texture::DeactivateAll(void)
{
	for (Texture *texture = textureRegistry.textureList.First(); texture; texture = texture->ListElement<Texture>::Next())
	{
		texture->Deactivate();
	}
}

void Texture::ActivateAll(void)
{
	// A texture that cannot be built now stays inactive; its owner keeps it all the same.
	for (Texture *texture = textureRegistry.textureList.First(); texture; texture = texture->ListElement<Texture>::Next())
	{
		texture->Activate();
	}
}
