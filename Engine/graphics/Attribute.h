#pragma once

#include "core/Containers.h"
#include "core/Heap.h"
#include "core/Packing.h"

namespace Kz
{
	class ColorRGBA;

	// An ingredient of a material's shading (a colour, a map, a shading model), named by its type code. A
	// material owns an ordered list of them; each belongs to one list at a time.
	class Attribute : public ListElement<Attribute>, public Packable, public MainMemory
	{
		private:

			Type		attributeType;

		protected:

			explicit Attribute(Type type);

			// Copies the type, never the list membership.
			Attribute(const Attribute& attribute);

		public:

			~Attribute() override;

			Attribute& operator =(const Attribute&) = delete;

			Type GetAttributeType(void) const
			{
				return (attributeType);
			}

			// A new attribute of the same class with the same data; null when memory ran out.
			virtual Attribute *Replicate(void) const = 0;

			// Whether the other attribute describes the same shading; the base knows no data to compare.
			virtual bool operator ==(const Attribute& attribute) const;

			// Attributes with a colour take it; the others ignore it.
			virtual void SetAttributeColor(const ColorRGBA& color);

			void PackType(Packer& data) const override;
			void Pack(Packer& data, uint32 packFlags) const override;
			void Unpack(Unpacker& data, uint32 unpackFlags) override;
	};
}
