#pragma once

#include "core/Packing.h"
#include "core/Text.h"

// Strings in packed data: a 32-bit length b, then b bytes holding the characters, a terminator and zeros
// up to a multiple of 4. Shader process comments, texture names and the packed names of nodes,
// controllers and interface elements all use this form.

namespace Kz
{
	template <int32 len> Packer& operator <<(Packer& data, const String<len>& text)
	{
		data.WriteString(text);
		return (data);
	}

	// A stored text longer than the string holds is bad data: it fails the unpacker rather than being
	// cut into another text. Either way the cursor moves past the whole field.
	template <int32 len> requires (len > 0) Unpacker& operator >>(Unpacker& data, String<len>& text)
	{
		data.ReadString(text, len);
		return (data);
	}

	// Takes the text whole, however long; the field is checked against the data's end and must hold its
	// terminator. The text is empty after a failure.
	KZ_EXPORT Unpacker& operator >>(Unpacker& data, String<0>& text);
}
