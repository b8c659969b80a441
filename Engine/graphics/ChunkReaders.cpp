#include "graphics/ChunkReaders.h"

#include <string.h>

using namespace Kz;

Unpacker& Kz::operator >>(Unpacker& data, String<0>& text)
{
	text.Clear();

	uint32 fieldSize = 0;
	data >> fieldSize;
	if (fieldSize > 0x7FFFFFFF)
	{
		data.Invalidate();
		return (data);
	}

	if (!data.CheckArraySize((int32) fieldSize, 1))
	{
		return (data);
	}

	// The text ends at its terminator, or at the field's end when a writer left none.
	const char *field = static_cast<const char *>(data.GetCursor());
	const void *terminator = memchr(field, 0, fieldSize);
	int32 length = (terminator) ? (int32) (static_cast<const char *>(terminator) - field) : (int32) fieldSize;
	text.Set(field, length);
	data.Skip(fieldSize);
	return (data);
}
