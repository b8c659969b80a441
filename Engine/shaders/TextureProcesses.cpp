#include "shaders/TextureProcesses.h"
#include "core/ResourceMgr.h"
#include "core/StringTable.h"
#include "graphics/ChunkReaders.h"
#include "graphics/GraphicsMgr.h"
#include "graphics/Texture.h"
#include "interface/InterfaceMgr.h"

using namespace Kz;

namespace
{
	static_assert(kExtensionFragmentProgram2 == 45);
	// GetTextureTarget casts a texture kind straight to a process target, so the two enumerations
	// must keep the same values.
	static_assert((int32) Render::kTexture2D == (int32) kProcessTexture2D);
	static_assert((int32) Render::kTextureArray2D == (int32) kProcessTextureArray2D);

	const char kMissingTextureName[] = "Kz/missing";

	// Texture coordinates each target kind reads.
	const int32 kTexcoordComponentCount[5] = {2, 3, 3, 2, 3};

	// Palette textures hold a tile atlas in their base level: the bias keeps sampling there.
	const char kPaletteArbCode[] = "MOV\t\ttemp.xy, %0;\nMOV\t\ttemp.w, -10.0;\nTXB\t\t#, temp, %IMG0, 2D;\n";
	const char kPaletteGlslCode[] = "# = texture2D(%IMG0, %0, -10.0);\n";
	const char kTextureArbCode[] = "TEX\t\t#, %0, %IMG0, %TRG0;\n";
	const char kTextureGlslCode[] = "# = %TRG0(%IMG0, %0);\n";

	// Maps a stored 0..1 component to -1..1: 0.5 becomes 0 and 0.75 becomes 0.5. It works on the
	// result of the sampling piece, so it has to follow that piece.
	const char kExpandArbCode[] = "MAD\t\t#.xyz, ##, 2.0, -1.0;\n";
	const char kExpandHalfArbCode[] = "MADH\t\t#.xyz, ##, 2.0, -1.0;\nNRMH\t\t#.xyz, ##;\n";
	// Divides the direction by its length: the dot product with itself gives the squared length,
	// RSQ its inverse root, and the multiplication scales xyz. The shared temporary is
	// overwritten.
	const char kNormalizeArbCode[] = "DP3\t\ttemp.x, ##, ##;\nRSQ\t\ttemp.x, temp.x;\nMUL\t\t#.xyz, ##, temp.x;\n";
	const char kExpandGlslCode[] = "#.xyz = #.xyz * 2.0 - 1.0;\n";
	const char kExpandNormalizeGlslCode[] = "#.xyz = normalize(#.xyz * 2.0 - 1.0);\n";

	// Without a graphics manager the option counts as off.
	bool NormalizeBumps(void)
	{
		return ((TheGraphicsMgr) && (TheGraphicsMgr->GetRenderOptionFlags() & kRenderOptionNormalizeBumps));
	}

	// Names come from packed graphs and settings: one that may not become a path is never opened.
	Texture *LoadProcessTexture(const char *name)
	{
		return (Texture::GetWithFallback(name, 0, nullptr));
	}
}

ProcessTextureReference::ProcessTextureReference()
{
	textureObject = nullptr;
}

ProcessTextureReference::ProcessTextureReference(const ProcessTextureReference& reference) : textureName(reference.textureName)
{
	textureObject = reference.textureObject;
	if (textureObject)
	{
		textureObject->AddReference();
	}
}

ProcessTextureReference::~ProcessTextureReference()
{
	if (textureObject)
	{
		textureObject->Release();
	}
}

void ProcessTextureReference::SetTexture(Texture *texture)
{
	// The new reference first: the texture given may be the one held.
	if (texture)
	{
		texture->AddReference();
	}

	if (textureObject)
	{
		textureObject->Release();
	}

	textureObject = texture;
	// The old name must not outlive the old texture, or Pack would write a name that no longer
	// matches. A texture given this way is packed with an empty name.
	textureName[0] = 0;
}

// Unlike SetTexture this adds no reference, since the caller's becomes the holder's. Adding one
// here would leave the texture with a reference that nobody releases.
void ProcessTextureReference::SetStandIn(Texture *texture)
{
	if (textureObject)
	{
		textureObject->Release();
	}

	textureObject = texture;
}

void ProcessTextureReference::SetName(const char *name)
{
	Texture *previous = textureObject;
	if (!name)
	{
		textureName[0] = 0;
		textureObject = nullptr;
	}
	else
	{
		// The caller may pass the pointer that GetName returned; copying the buffer onto itself is
		// skipped and the texture is just loaded again.
		if (name != static_cast<const char *>(textureName))
		{
			textureName = name;
		}

		// Loads from the stored copy, not the argument, so a name that was cut and the texture
		// held agree.
		textureObject = LoadProcessTexture(textureName);
	}

	// Released last: loading the same name again finds the texture still alive.
	if (previous)
	{
		previous->Release();
	}
}

void ProcessTextureReference::Pack(Packer& data) const
{
	data << textureName;
}

void ProcessTextureReference::Unpack(Unpacker& data)
{
	// A name longer than the process holds would name another texture when cut: the data is refused.
	String<kMaxProcessTextureNameLength> name;
	data >> name;
	// After a failed read the name and texture held before stay in place.
	if (data.GetResult() == kEngineOkay)
	{
		SetName(name);
	}
}

TextureMapProcess::TextureMapProcess() : TextureMapProcess('TEXM')
{
}

TextureMapProcess::TextureMapProcess(Type type) : Process(type, kProcessBaseTextureMap)
{
}

TextureMapProcess::TextureMapProcess(const TextureMapProcess& textureMapProcess) : Process(textureMapProcess), textureReference(textureMapProcess.textureReference)
{
}

TextureMapProcess::~TextureMapProcess()
{
}

Process *TextureMapProcess::Replicate(void) const
{
	return (new TextureMapProcess(*this));
}

// Const because the compiler's questions are const; the mutable reference is filled on the first
// call that finds it empty. The reference obtained by Texture::Get passes to the holder. If that
// yields null as well, the next call tries again, so callers still have to test for null.
Texture *TextureMapProcess::GetTexture(void) const
{
	if (!textureReference.GetTexture())
	{
		textureReference.SetStandIn(Texture::Get(kMissingTextureName, 0));
	}

	return (textureReference.GetTexture());
}

void TextureMapProcess::SetTexture(Texture *texture)
{
	textureReference.SetTexture(texture);
}

void TextureMapProcess::SetTextureName(const char *name)
{
	textureReference.SetName(name);
}

int32 TextureMapProcess::GetTextureTarget(const Texture *texture)
{
	return ((texture) ? (int32) Texture::GetTextureKind(texture->GetTextureType()) : kProcessTexture2D);
}

// Both code generators choose their sampling text through this. A palette texture of another kind,
// such as an array, takes the plain fetch.
bool TextureMapProcess::PaletteSampled(void) const
{
	const Texture *texture = GetTexture();
	return ((texture) && (texture->GetTextureFlags() & kTexturePalette) && (GetTextureTarget(texture) == kProcessTexture2D));
}

int32 TextureMapProcess::GetPortCount(void) const
{
	return (1);
}

const char *TextureMapProcess::GetPortName(int32 port) const
{
	return ((port == 0) ? "TEXC" : nullptr);
}

bool TextureMapProcess::ArbCompatible(const ShaderCompileState&) const
{
	const Texture *texture = GetTexture();
	if (!texture)
	{
		return (true);
	}

	// Array textures need the GPU program 4 assembly; ATI's assembly has no bias for palette sampling.
	bool gpuProgram4 = ((TheGraphicsMgr) && (TheGraphicsMgr->FeatureAvailable(kFeatureGpuProgram4)));
	// With no graphics manager the feature counts as missing, so array textures are refused while
	// a 2D texture still passes.
	if ((GetTextureTarget(texture) == kProcessTextureArray2D) && (!gpuProgram4))
	{
		return (false);
	}

	bool vendorATI = ((TheGraphicsMgr) && (TheGraphicsMgr->GetCapabilities()->hardwareVendor == kVendorATI));
	return (!((texture->GetTextureFlags() & kTexturePalette) && (vendorATI)));
}

// Appends one word to those of the base class and returns the new count, so the caller's array
// needs room for it.
int32 TextureMapProcess::GenerateSignature(const ShaderCompileState& state, uint32 *signature) const
{
	int32 count = Process::GenerateSignature(state, signature);

	const Texture *texture = GetTexture();
	uint32 word = 0;
	if (texture)
	{
		// The texture type and the palette flag decide target and sampling text, so both enter the
		// signature: the type as it is, the palette flag in bit 31. Two processes that differ in
		// either get different words. Without a texture the word stays 0.
		word = texture->GetTextureType() | ((texture->GetTextureFlags() & kTexturePalette) ? 0x80000000U : 0);
	}

	signature[count++] = word;
	return (count);
}

void TextureMapProcess::GenerateProcessData(const ShaderCompileState&, ProcessData *data) const
{
	const Texture *texture = GetTexture();
	int32 target = GetTextureTarget(texture);

	data->lateRegisterFlag = true;
	data->textureCount = 1;
	data->textureReference[0] = ProcessTexture{(texture) ? texture->GetTextureObject() : nullptr, target};
	data->resultComponentCount = 4;
	// The target is the index into the five-entry table, so a new target kind needs an entry
	// there. A 2D texture reads two coordinates, a 2D array three, the third choosing the layer.
	data->inputComponentCount[0] = kTexcoordComponentCount[target];
}

int32 TextureMapProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	code[0] = (PaletteSampled()) ? kPaletteArbCode : kTextureArbCode;
	return (1);
}

int32 TextureMapProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	code[0] = (PaletteSampled()) ? kPaletteGlslCode : kTextureGlslCode;
	return (1);
}

void TextureMapProcess::Pack(Packer& data, uint32 packFlags) const
{
	Process::Pack(data, packFlags);
	textureReference.Pack(data);
}

void TextureMapProcess::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Process::Unpack(data, unpackFlags);
	textureReference.Unpack(data);
}

int32 TextureMapProcess::GetSettingCount(void) const
{
	return (Process::GetSettingCount() + 1);
}

Setting *TextureMapProcess::GetSetting(int32 index) const
{
	// The texture setting comes right after those of the base class: if the base has two, indices
	// 0 and 1 go to it and index 2 is the texture.
	if (index == Process::GetSettingCount())
	{
		// Every texture-sampling process shares the texture map's titles.
		const char *title = InterfaceMgr::GetEngineString(StringID('PROC', 'TEXM', 'TNAM'));
		const char *pickerTitle = InterfaceMgr::GetEngineString(StringID('PROC', 'TEXM', 'PICK'));
		return (new ResourceSetting('TNAM', textureReference.GetName(), title, pickerTitle, &Resource<TextureResource>::descriptor));
	}

	return (Process::GetSetting(index));
}

void TextureMapProcess::SetSetting(const Setting *setting)
{
	// The type is tested along with the identifier because the cast below is valid for a resource
	// setting alone; other settings go on to the base class.
	if ((setting->GetSettingIdentifier() == 'TNAM') && (setting->GetSettingType() == 'RSRC'))
	{
		SetTextureName(static_cast<const ResourceSetting *>(setting)->GetResourceName());
		return;
	}

	Process::SetSetting(setting);
}

NormalMapProcess::NormalMapProcess() : TextureMapProcess('NRMM')
{
}

NormalMapProcess::NormalMapProcess(const NormalMapProcess& normalMapProcess) : TextureMapProcess(normalMapProcess)
{
}

NormalMapProcess::~NormalMapProcess()
{
}

Process *NormalMapProcess::Replicate(void) const
{
	return (new NormalMapProcess(*this));
}

// Returns one sampling piece followed by one or two that expand and normalise, in the order they
// must run. The code array needs room for three entries.
int32 NormalMapProcess::GenerateArbCode(const ShaderCompileState&, const char **code) const
{
	// The palette form is never normalised.
	if (PaletteSampled())
	{
		code[0] = kPaletteArbCode;
		code[1] = kExpandArbCode;
		return (2);
	}

	code[0] = kTextureArbCode;
	if (!NormalizeBumps())
	{
		code[1] = kExpandArbCode;
		return (2);
	}

	// With this extension usable, the half-precision piece expands and normalises in one entry;
	// otherwise the three-instruction normalisation follows as a piece of its own.
	if ((TheGraphicsMgr) && (TheGraphicsMgr->ExtensionUsable(kExtensionFragmentProgram2)))
	{
		code[1] = kExpandHalfArbCode;
		return (2);
	}

	code[1] = kExpandArbCode;
	code[2] = kNormalizeArbCode;
	return (3);
}

int32 NormalMapProcess::GenerateGlslCode(const ShaderCompileState&, const char **code) const
{
	if (PaletteSampled())
	{
		code[0] = kPaletteGlslCode;
		code[1] = kExpandGlslCode;
		return (2);
	}

	code[0] = kTextureGlslCode;
	// GLSL has normalize built in, so expansion and normalisation fit in one piece and the count
	// is two either way.
	code[1] = (NormalizeBumps()) ? kExpandNormalizeGlslCode : kExpandGlslCode;
	return (2);
}
