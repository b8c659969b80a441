#include "graphics/ChunkReaders.h"

using namespace Kz;

Unpacker& Kz::operator >>(Unpacker& data, String<0>& text)
{
	// One rule for every reader of the packed form: a field without its terminator fails the unpacker.
	text.Clear();
	data.ReadString(text);
	return (data);
}
