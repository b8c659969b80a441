#include "graphics/Attribute.h"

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
