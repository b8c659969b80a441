#pragma once

#include "core/Vector.h"
#include "devices/MessageMgr.h"

namespace Kz
{
	// A controller message that carries one point or vector: a walk target or a facing direction of a figure, a
	// gust of wind. Its meaning comes from the controller class and the message type.
	class PositionMessage : public ControllerMessage
	{
		private:

			Point3D		messagePosition;

		public:

			// At the origin, for Decompress.
			PositionMessage(uint32 type, int32 index);
			PositionMessage(uint32 type, int32 index, const Point3D& position);

			const Point3D& GetPosition(void) const
			{
				return (messagePosition);
			}

			void Compress(Compressor& data) const override;

			// False for data cut short and for a coordinate that is not a finite number.
			bool Decompress(Decompressor& data) override;
	};

	// A controller message that carries one float: a target angle of a figure, the phase of a swaying portal.
	class FloatValueMessage : public ControllerMessage
	{
		private:

			float		messageValue;

		public:

			// With the value 0, for Decompress.
			FloatValueMessage(uint32 type, int32 index);
			FloatValueMessage(uint32 type, int32 index, float value);

			float GetValue(void) const
			{
				return (messageValue);
			}

			void Compress(Compressor& data) const override;

			// False for data cut short and for a value that is not a finite number.
			bool Decompress(Decompressor& data) override;
	};
}
