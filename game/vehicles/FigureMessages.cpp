/*
 * Writes and reads the payload of two controller messages, one a point and the other a single
 * float, behind the base message's own data. Compress and Decompress must keep the same field
 * order, because the reader takes the values by position.
 */
#include "vehicles/FigureMessages.h"

#include "devices/Compressor.h"

#include <cmath>

using namespace Kz;

PositionMessage::PositionMessage(uint32 type, int32 index) : ControllerMessage(type, index), messagePosition(0.0F, 0.0F, 0.0F)
{
}

PositionMessage::PositionMessage(uint32 type, int32 index, const Point3D& position) : ControllerMessage(type, index), messagePosition(position)
{
}

void PositionMessage::Compress(Compressor& data) const
{
	ControllerMessage::Compress(data);
	data << messagePosition.x << messagePosition.y << messagePosition.z;
}

bool PositionMessage::Decompress(Decompressor& data)
{
	if (!ControllerMessage::Decompress(data))
	{
		return (false);
	}

	Point3D p;
	data >> p.x >> p.y >> p.z;
	// The failure test comes first, so coordinates that were never read are not examined.
	if ((data.Failed()) || (!std::isfinite(p.x)) || (!std::isfinite(p.y)) || (!std::isfinite(p.z)))
	{
		return (false);
	}

	// Stored only after every check, so rejected data leaves the former point in place.
	messagePosition = p;
	return (true);
}

FloatValueMessage::FloatValueMessage(uint32 type, int32 index) : ControllerMessage(type, index), messageValue(0.0F)
{
}

FloatValueMessage::FloatValueMessage(uint32 type, int32 index, float value) : ControllerMessage(type, index), messageValue(value)
{
}

void FloatValueMessage::Compress(Compressor& data) const
{
	ControllerMessage::Compress(data);
	data << messageValue;
}

bool FloatValueMessage::Decompress(Decompressor& data)
{
	if (!ControllerMessage::Decompress(data))
	{
		return (false);
	}

	float value = 0.0F;
	data >> value;
	// A NaN or infinity can be read without a stream failure, so it needs its own test.
	if ((data.Failed()) || (!std::isfinite(value)))
	{
		return (false);
	}

	messageValue = value;
	return (true);
}
