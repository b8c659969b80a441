/*
 * Stores a material's flags, blend mode, texture coordinate transforms and attributes, compares
 * materials and moves them to and from chunked data. Pack writes sized chunks and closes the list
 * with a terminator; Unpack walks such a list through UnpackChunk and, on an error, undoes what
 * the chunks changed. Default scales and offsets are not written, so loading counts on the values
 * set by the constructor. An atomic counter shared by all objects follows how many exist.
 */
#include "graphics/Material.h"

#include <atomic>

using namespace Kz;

namespace
{
	enum : Type
	{
		// These codes are part of the stored data; changing one makes existing chunks unknown to
		// UnpackChunk.
		kMaterialChunkAttribute		= 'ATTR',
		kMaterialChunkFlags			= 'FLAG',
		kMaterialChunkBlend			= 'BLND',
		kMaterialChunkScale			= 'SCAL',
		kMaterialChunkOffset		= 'OFST',
		kMaterialChunkAnimation		= 'TANM'
	};

	// Atomic, so that objects made and destroyed on several threads at once lose no count.
	std::atomic<int32> materialObjectCount(0);

	void PackTexcoordChunk(Packer& data, Type type, int32 index, const Vector2D& value)
	{
		// 12 is four bytes of index and two floats; UnpackChunk reads them in the same order.
		data << ChunkHeader{type, 12} << index << value.x << value.y;
	}

	bool ContainsEqualAttribute(const List<Attribute> *list, const Attribute *attribute)
	{
		for (const Attribute *element = list->First(); element; element = element->Next())
		{
			if (*element == *attribute)
			{
				return (true);
			}
		}

		return (false);
	}

	// Whether every attribute of the first list has an equal one somewhere in the second.
	bool AttributesCovered(const List<Attribute> *list, const List<Attribute> *other)
	{
		for (const Attribute *attribute = list->First(); attribute; attribute = attribute->Next())
		{
			if (!ContainsEqualAttribute(other, attribute))
			{
				return (false);
			}
		}

		return (true);
	}
}

MaterialObject::MaterialObject() : Object(kObjectMaterial)
{
	materialFlags = 0;
	blendMode = 'ADD ';
	for (int32 a = 0; a < kMaterialTexcoordSetCount; a++)
	{
		texcoordScale[a].Set(1.0F, 1.0F);
		texcoordOffset[a].Set(0.0F, 0.0F);
		texcoordVelocity[a].Set(0.0F, 0.0F);
	}

	materialObjectCount++;
}

MaterialObject::MaterialObject(const MaterialObject& materialObject) : Object(kObjectMaterial)
{
	materialFlags = materialObject.materialFlags;
	blendMode = materialObject.blendMode;
	for (int32 a = 0; a < kMaterialTexcoordSetCount; a++)
	{
		texcoordScale[a] = materialObject.texcoordScale[a];
		texcoordOffset[a] = materialObject.texcoordOffset[a];
		texcoordVelocity[a] = materialObject.texcoordVelocity[a];
	}

	materialObjectCount++;
}

MaterialObject::~MaterialObject()
{
	materialObjectCount--;
}

int32 MaterialObject::GetMaterialObjectCount(void)
{
	return (materialObjectCount);
}

bool MaterialObject::operator ==(const MaterialObject& materialObject) const
{
	if (materialFlags != materialObject.materialFlags)
	{
		return (false);
	}

	for (int32 a = 0; a < kMaterialTexcoordSetCount; a++)
	{
		if (texcoordScale[a] != materialObject.texcoordScale[a])
		{
			return (false);
		}

		// The flags are equal by now, so this object's bit speaks for both. The velocity of a set
		// that is not animated does not count.
		if ((materialFlags & (kMaterialAnimateTexcoord0 << a)) && (texcoordVelocity[a] != materialObject.texcoordVelocity[a]))
		{
			return (false);
		}
	}

	// Covering both ways makes the order irrelevant, and a repeated attribute is met by a single
	// equal one.
	return ((AttributesCovered(&attributeList, &materialObject.attributeList)) && (AttributesCovered(&materialObject.attributeList, &attributeList)));
}

Attribute *MaterialObject::FindAttribute(Type type, int32 index) const
{
	for (Attribute *attribute = attributeList.First(); attribute; attribute = attribute->Next())
	{
		// The index counts down only on a matching type, because && stops before it otherwise:
		// index 1 returns the second match, and a negative index finds nothing.
		if ((attribute->GetAttributeType() == type) && (index-- == 0))
		{
			return (attribute);
		}
	}

	return (nullptr);
}

void MaterialObject::Pack(Packer& data, uint32 packFlags) const
{
	Object::Pack(data, packFlags);

	for (const Attribute *attribute = attributeList.First(); attribute; attribute = attribute->Next())
	{
		// The size must be exactly what the next two calls write, since the reader uses it to jump
		// to the next chunk.
		data << ChunkHeader{kMaterialChunkAttribute, attribute->GetPackTypeSize() + attribute->GetPackSize(packFlags)};
		attribute->PackType(data);
		attribute->Pack(data, packFlags);
	}

	data << ChunkHeader{kMaterialChunkFlags, 4} << materialFlags;
	data << ChunkHeader{kMaterialChunkBlend, 4} << blendMode;

	for (int32 a = 0; a < kMaterialTexcoordSetCount; a++)
	{
		if (texcoordScale[a] != Vector2D(1.0F, 1.0F))
		{
			PackTexcoordChunk(data, kMaterialChunkScale, a, texcoordScale[a]);
		}

		if (texcoordOffset[a] != Vector2D(0.0F, 0.0F))
		{
			PackTexcoordChunk(data, kMaterialChunkOffset, a, texcoordOffset[a]);
		}

		// As in operator ==, the velocity matters only while the set's flag is on; otherwise it is
		// not stored.
		if (materialFlags & (kMaterialAnimateTexcoord0 << a))
		{
			PackTexcoordChunk(data, kMaterialChunkAnimation, a, texcoordVelocity[a]);
		}
	}

	data << TerminatorChunk;
}

void MaterialObject::Unpack(Unpacker& data, uint32 unpackFlags)
{
	Object::Unpack(data, unpackFlags);

	// Marks where newly read attributes will begin, or is null if the list is empty. The base
	// class has been read by now and lies outside this snapshot.
	Attribute *previousLast = attributeList.Last();
	uint32 previousFlags = materialFlags;
	Type previousBlendMode = blendMode;
	Vector2D previousCoordinates[3][kMaterialTexcoordSetCount];
	for (int32 a = 0; a < kMaterialTexcoordSetCount; a++)
	{
		previousCoordinates[0][a] = texcoordScale[a];
		previousCoordinates[1][a] = texcoordOffset[a];
		previousCoordinates[2][a] = texcoordVelocity[a];
	}

	if (UnpackChunkList(this, &MaterialObject::UnpackChunk, data, unpackFlags) == kEngineOkay)
	{
		return;
	}

	// Put everything back as it was before this read.
	Attribute *attribute = (previousLast) ? previousLast->Next() : attributeList.First();
	while (attribute)
	{
		// The link is taken before the deletion ends the attribute's life. With three attributes
		// before the read and two new ones, the fourth and fifth are deleted.
		Attribute *next = attribute->Next();
		delete attribute;
		attribute = next;
	}

	materialFlags = previousFlags;
	blendMode = previousBlendMode;
	for (int32 a = 0; a < kMaterialTexcoordSetCount; a++)
	{
		texcoordScale[a] = previousCoordinates[0][a];
		texcoordOffset[a] = previousCoordinates[1][a];
		texcoordVelocity[a] = previousCoordinates[2][a];
	}
}

bool MaterialObject::UnpackChunk(const ChunkHeader *chunk, Unpacker& data, uint32 unpackFlags)
{
	switch (chunk->chunkType)
	{
		case kMaterialChunkAttribute:
		{
			// A kind this program does not know is skipped; the rest of the material loads.
			Attribute *attribute = Attribute::Construct(data, unpackFlags);
			if (!attribute)
			{
				return (false);
			}

			data.Skip(4);
			attribute->Unpack(data, unpackFlags);
			if (data.GetResult() != kEngineOkay)
			{
				// The attribute is not in the list yet, so the cleanup in Unpack would not reach
				// it.
				delete attribute;
				return (true);
			}

			// The next chunk starts where this one ends, whatever the attribute left unread.
			data.SetCursor(static_cast<const uint8 *>(data.GetChunkStart()) + chunk->chunkSize);
			// Appending at the end keeps new attributes behind the last old one, which is how
			// Unpack finds them after an error.
			attributeList.Append(attribute);
			return (true);
		}

		case kMaterialChunkFlags:

			data >> materialFlags;
			return (true);

		case kMaterialChunkBlend:

			data >> blendMode;
			return (true);

		case kMaterialChunkScale:
		case kMaterialChunkOffset:
		case kMaterialChunkAnimation:
		{
			// Starts out of range, so an index that was never read cannot pass the check.
			int32 index = -1;
			Vector2D value;
			data >> index >> value.x >> value.y;
			if ((data.GetResult() != kEngineOkay) || (index < 0) || (index >= kMaterialTexcoordSetCount))
			{
				// There are two sets only: a chunk for another is skipped like an unknown chunk.
				return (false);
			}

			// The three chunk types share one layout and differ only in the array they fill.
			Vector2D *field = (chunk->chunkType == kMaterialChunkScale) ? texcoordScale : ((chunk->chunkType == kMaterialChunkOffset) ? texcoordOffset : texcoordVelocity);
			field[index] = value;
			return (true);
		}
	}

	return (false);
}
