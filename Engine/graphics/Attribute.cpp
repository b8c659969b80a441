/*
 * Supplies the default behaviour of material attributes and the factory that rebuilds one from
 * packed data. PackType writes the type code apart from the data, so that Construct can choose the
 * class from it before the new object's Unpack reads the rest. The default Pack and Unpack handle
 * no data, which leaves that to derived classes.
 */
#include "graphics/Attribute.h"
#include "shaders/ShaderAttribute.h"

using namespace Kz;

Attribute::Attribute(Type type)
{
	attributeType = type;
}

Attribute::Attribute(const Attribute& attribute) : ListElement<Attribute>(), Packable(), MainMemory()
{
	attributeType = attribute.attributeType;
}

Attribute::~Attribute()
{
}

// Even an attribute compared with itself is unequal here, so a derived class matches only through
// its own override.
bool Attribute::operator ==(const Attribute&) const
{
	return (false);
}

void Attribute::SetAttributeColor(const ColorRGBA&)
{
}

void Attribute::PackType(Packer& data) const
{
	data << attributeType;
}

void Attribute::Pack(Packer&, uint32) const
{
}

void Attribute::Unpack(Unpacker&, uint32)
{
}

Attribute *Attribute::Construct(Unpacker& data, uint32)
{
	// 'REFR' has no case and gives null like an unknown code; a new packed kind needs a case here.
	switch (data.PeekType())
	{
		case kAttributeDiffuse:			return (new DiffuseAttribute);
		case kAttributeSpecular:		return (new SpecularAttribute);
		case kAttributeEmission:		return (new EmissionAttribute);
		case kAttributeEnvironment:		return (new EnvironmentAttribute);
		case kAttributeReflection:		return (new ReflectionAttribute);
		case kAttributeRefraction:		return (new RefractionAttribute);
		case kAttributeMicrofacet:		return (new MicrofacetAttribute);
		case kAttributeTextureMap:		return (new TextureMapAttribute);
		case kAttributeEmissionMap:		return (new EmissionMapAttribute);
		case kAttributeGlossMap:		return (new GlossMapAttribute);
		case kAttributeOpacityMap:		return (new OpacityMapAttribute);
		case kAttributeEnvironmentMap:	return (new EnvironmentMapAttribute);
		case kAttributeNormalMap:		return (new NormalMapAttribute);
		case kAttributeHorizonMap:		return (new HorizonMapAttribute);
		case kAttributeFire:			return (new FireAttribute);
		case kAttributeShader:			return (new ShaderAttribute);
	}

	// A failed peek reads as 0, which names no kind.
	return (nullptr);
}
